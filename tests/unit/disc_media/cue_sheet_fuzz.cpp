// Fuzz target: any text as a cue sheet.  The parse must keep its promises
// (every file_index names a file), and the reader and the disc path
// resolution over the same sheet must neither crash nor overflow.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "disc/cue_sheet.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path s_dir;

void remove_dir() {
  std::error_code ec;
  fs::remove_all(s_dir, ec);
}

/* A folder with a few track files for FILE lines to find: a raw one with the
** sync pattern, a cooked one, one in a sub-folder, and a folder named .bin. */
const fs::path& fuzz_dir() {
  if (s_dir.empty()) {
    s_dir = fs::temp_directory_path() / ("vandrosel_fuzz_cue_" + std::to_string(getpid()));
    fs::create_directories(s_dir / "Sub");
    fs::create_directories(s_dir / "dir.bin");
    std::string raw(4 * 2352, '\x11');
    for (int s = 0; s < 4; s++) {
      raw[s * 2352] = 0;
      for (int i = 1; i < 11; i++) raw[s * 2352 + i] = '\xFF';
      raw[s * 2352 + 11] = 0;
    }
    write(s_dir / "a.bin", raw);
    write(s_dir / "b.bin", std::string(3 * 2048, '\x22'));
    write(s_dir / "Sub" / "c.bin", std::string(2352, '\x33'));
    std::atexit(remove_dir);
  }
  return s_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& dir = fuzz_dir();
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::istringstream in(text);
  const VandroselV4::CueSheet sheet = VandroselV4::parse_cue_stream(in, dir);
  for (const VandroselV4::CueTrack& t : sheet.tracks)
    if (t.file_index >= sheet.files.size()) __builtin_trap();
  const uint64_t d = sheet.data_file_index();
  if (d != 0 && d >= sheet.files.size()) __builtin_trap();
  (void)sheet.usable();
  (void)sheet.has_non_binary_file();

  const fs::path cue = dir / "f.cue";
  write(cue, text);
  PS1::ISOReader r;
  if (r.Open(cue.string())) {
    if (r.TrackCount() == 0) __builtin_trap();
    uint8_t buf[2352];
    uint8_t q[12];
    bool valid = false;
    const uint32_t n = r.GetSectorCount();
    const uint32_t probes[] = {0, n / 2, n ? n - 1 : 0, n, r.TrackStartLBA(1), r.TrackPregapLBA(2)};
    for (uint32_t lba : probes) {
      (void)r.ReadSector(lba, buf);
      (void)r.ReadRawSector(lba, buf);
      (void)r.ReadSubChannelQ(lba, q, &valid);
    }
  }
  bool raw = false;
  (void)PS1::ISOReader::FirstFileIsRaw(cue.string(), &raw);
  (void)VandroselV4::resolve_disc_path(cue);
  return 0;
}
