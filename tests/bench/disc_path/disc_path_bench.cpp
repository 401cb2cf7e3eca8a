// disc_path_bench.cpp - resolving a picked .bin in a folder of 2,000 cue
// sheets, none of which owns it, so every sheet is looked at. Two crafted
// folders: sheets that name 60 files that are not there (each missing name
// once cost a listing of the whole folder), and sheets that name 60 files
// present under another letter case before a missing one (each found
// through the case-insensitive look-up). The target is well under a second
// per resolution.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "disc/disc_path.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSheets = 2000;
constexpr int kFilesPerSheet = 60;

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

/* A scratch folder holding game.bin and the crafted sheets; removed at exit. */
struct Folder {
  fs::path dir;
  explicit Folder(bool present_names) {
    std::string tmpl = (fs::temp_directory_path() / "vandrosel_bench_cue_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    write_text(dir / "game.bin", std::string(2352, '\0'));
    for (int k = 0; k < kFilesPerSheet; k++) write_text(dir / ("track" + std::to_string(k) + ".bin"), "");
    for (int s = 0; s < kSheets; s++) {
      std::string cue;
      for (int k = 0; k < kFilesPerSheet; k++) {
        const std::string name =
            present_names ? "TRACK" + std::to_string(k) + ".BIN" : "gone_" + std::to_string(s) + "_" + std::to_string(k) + ".bin";
        cue += "FILE \"" + name + "\" BINARY\n  TRACK " + std::to_string(k + 1) + " MODE2/2352\n    INDEX 01 00:00:00\n";
      }
      if (present_names) cue += "FILE \"gone.bin\" BINARY\n  TRACK 99 AUDIO\n    INDEX 01 00:00:00\n";
      write_text(dir / ("sheet" + std::to_string(s) + ".cue"), cue);
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_OwnerSearch(benchmark::State& st) {
  const Folder folder(st.range(0) != 0);
  const fs::path picked = folder.dir / "game.bin";
  for (auto _ : st) {
    const VandroselV4::DiscPathResolution r = VandroselV4::resolve_disc_path(picked);
    if (r.switched_to_cue) st.SkipWithError("a crafted sheet owned the image");
    benchmark::DoNotOptimize(r.mount_path);
  }
  st.SetItemsProcessed(st.iterations() * kSheets);
}
BENCHMARK(BM_OwnerSearch)->ArgName("present_names")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
