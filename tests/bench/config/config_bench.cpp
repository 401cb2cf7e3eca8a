// config_bench.cpp - the largest TOML files the readers accept, read the way
// start-up reads them: settings.toml and game.toml at the size limit, in the
// shapes that cost the parser most (many short keys; lines at the line limit
// holding the most list items a line may; one list spread over a line per
// item). Each must start in well under a second; a run past one second is
// reported as an error. The shapes are just inside the limits: one byte, one
// item or one line more is refused before parsing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config_loader.h"
#include "config_readers.h"
#include "user_settings.h"

namespace {

namespace fs = std::filesystem;
using VandroselV4::cfg::TOML_MAX_FILE_BYTES;
using VandroselV4::cfg::TOML_MAX_LINE_BYTES;
using VandroselV4::cfg::TOML_MAX_LINE_COMMAS;

/* Lines produced by next(i) after head, while the file stays within the limit. */
template <typename Next>
std::string fill(std::string head, Next next) {
  for (int i = 0;; i++) {
    const std::string line = next(i);
    if (head.size() + line.size() > TOML_MAX_FILE_BYTES) return head;
    head += line;
  }
}

// Many short keys in one table.
std::string many_keys(const std::string& head) {
  return fill(head, [](int i) { return "k" + std::to_string(i) + " = 1\n"; });
}

// Lines of the most string items a line may hold, each line near the line limit.
std::string long_lines(const std::string& head) {
  const size_t items = TOML_MAX_LINE_COMMAS + 1;
  const size_t item_bytes = (TOML_MAX_LINE_BYTES - 32) / items;   // with its quotes and comma
  const std::string item = "\"" + std::string(item_bytes - 3, 'a') + "\"";
  return fill(head, [&](int i) {
    std::string line = "l" + std::to_string(i) + " = [" + item;
    for (size_t k = 1; k < items; k++) line += "," + item;
    return line + "]\n";
  });
}

// One list with an item on every line.
std::string spread_list(const std::string& head) {
  std::string text = fill(head + "x = [\n", [](int) { return "1,\n"; });
  text.resize(text.size() - 3);   // room for the closing bracket
  return text + "]\n";
}

const std::string kGame =
    "[game]\nname = \"Bench\"\nexe = \"GAME.EXE\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010100\"\n"
    "text_size = \"0x1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n[extra]\n";

struct Folder {
  fs::path dir;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "vandrosel_bench_toml_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    std::ofstream(dir / ".git");
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path write(const char* name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }
};

std::string shaped(int shape, const std::string& head) {
  return shape == 0 ? many_keys(head) : shape == 1 ? long_lines(head) : spread_list(head);
}

// Times each read itself and reports the slowest, so the one-second target is
// judged on the worst start, not on an average.
template <typename Read>
void run(benchmark::State& st, const fs::path& file, Read read) {
  double slowest_s = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!read(file)) {
      st.SkipWithError("the file was refused: it is meant to be just inside the limits");
      return;
    }
    slowest_s = std::max(slowest_s, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  st.counters["bytes"] = static_cast<double>(fs::file_size(file));
  st.counters["slowest_s"] = slowest_s;
  if (slowest_s >= 1.0) st.SkipWithError("the largest accepted file took a second or more to read");
}

void BM_SettingsAtTheLimit(benchmark::State& st) {
  const Folder folder;
  const fs::path file = folder.write("settings.toml", shaped(static_cast<int>(st.range(0)), "[video]\nwindow_width = 1920\n"));
  run(st, file, [](const fs::path& f) {
    const VandroselV4::UserSettings s = VandroselV4::load_user_settings(f);
    return !s.parse_failed && s.window_width == 1920;
  });
}
BENCHMARK(BM_SettingsAtTheLimit)->ArgName("shape")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_GameConfigAtTheLimit(benchmark::State& st) {
  const Folder folder;
  const fs::path file = folder.write("game.toml", shaped(static_cast<int>(st.range(0)), kGame));
  run(st, file, [](const fs::path& f) {
    try {
      return VandroselV4::load_game_config(f).name == "Bench";
    } catch (const std::exception&) {
      return false;
    }
  });
}
BENCHMARK(BM_GameConfigAtTheLimit)->ArgName("shape")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
