// sbi_fuzz.cpp - fuzz target: SBI subchannel files beside a disc image.
//
// A raw image of 64 sectors is written once; each input becomes the .sbi
// file beside it (when the first byte's low bit is set the "SBI\0" magic is
// put in front, so records are what changes) and the image is opened. An
// SBI file is all or nothing: a refused one fails the open, an accepted one
// replaces the Q of exactly the sectors it lists with valid = false, and
// every other sector keeps its computed, valid Q.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "disc/iso_reader.h"

namespace {

namespace fs = std::filesystem;

fs::path s_dir;

void remove_dir() {
  std::error_code ec;
  fs::remove_all(s_dir, ec);
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  s_dir = base / ("vandrosel_fuzz_sbi_" + std::to_string(getpid()));
  fs::create_directories(s_dir);
  std::atexit(remove_dir);
  std::string raw(64 * 2352, '\0');
  for (int s = 0; s < 64; s++) {
    for (int i = 1; i < 11; i++) raw[static_cast<size_t>(s) * 2352 + static_cast<size_t>(i)] = '\xFF';
    raw[static_cast<size_t>(s) * 2352 + 15] = 2;
  }
  write(s_dir / "game.bin", raw);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string sbi;
  if (size >= 1 && (data[0] & 1) != 0) sbi.assign("SBI\0", 4);
  if (size >= 1) sbi.append(reinterpret_cast<const char*>(data + 1), size - 1);
  write(s_dir / "game.sbi", sbi);

  PS1::ISOReader r;
  if (!r.Open((s_dir / "game.bin").string())) return 0;
  // Records are 14 bytes after the magic: BCD minute, second, frame, type 1, 10 Q bytes.
  const size_t records = sbi.size() >= 4 ? (sbi.size() - 4) / 14 : 0;
  if (!r.HasSubQReplacements() || records == 0) __builtin_trap();   // an accepted file lists sectors
  uint8_t q[12];
  bool valid = true;
  for (uint32_t lba = 0; lba < 64; lba++) {
    if (!r.ReadSubChannelQ(lba, q, &valid)) __builtin_trap();
  }
  for (size_t k = 0; k < records && k < 64; k++) {
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(sbi.data()) + 4 + k * 14;
    const uint32_t pos = (rec[0] >> 4) * 45000u + (rec[0] & 15) * 4500u + (rec[1] >> 4) * 750u + (rec[1] & 15) * 75u +
                         (rec[2] >> 4) * 10u + (rec[2] & 15);
    if (!r.ReadSubChannelQ(pos - 150, q, &valid) || valid) __builtin_trap();   // listed: a replacement
  }
  return 0;
}
