// chd_fuzz.cpp - fuzz target: CHD headers, maps and metadata through the
// disc reader (our bounds, then libchdr).
//
// Inputs of two kinds, by the low bit of the first byte.  Set: the rest is a
// damage over one of a few valid images the CHD writer makes at start-up
// (the second byte picks it): the bytes are XORed over the image's first
// bytes, so the header, the map and the metadata chain are what changes;
// bytes past the image's end are appended.  Clear: the rest is the whole
// file.  Each input is written to one scratch file and opened; an image that
// opens is read at its edges and in the middle, and its root listed.  A
// crash, a hang (the -timeout of the run) or an allocation past the run's
// RSS limit is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "chd_writer.h"
#include "disc/iso_reader.h"

namespace {

namespace fs = std::filesystem;
using disc_fixture::Bytes;
using disc_fixture::ChdCodec;
using disc_fixture::ChdTrack;

fs::path s_file;
std::vector<Bytes> s_bases;

void remove_file() {
  std::error_code ec;
  fs::remove(s_file, ec);
}

/* Raw sectors with a sync pattern and a volume descriptor at sector 16, so
** an open goes on to the ISO 9660 reads. */
Bytes sectors(uint32_t n, uint8_t fill) {
  Bytes out(size_t{n} * 2352, fill);
  for (uint32_t i = 0; i < n; i++) {
    uint8_t* s = out.data() + size_t{i} * 2352;
    s[0] = 0;
    for (int k = 1; k < 11; k++) s[k] = 0xFF;
    s[11] = 0;
    s[15] = 2;
  }
  if (n > 16) {
    uint8_t* pvd = out.data() + 16 * 2352 + 24;
    pvd[0] = 1;
    for (int k = 0; k < 5; k++) pvd[1 + k] = static_cast<uint8_t>("CD001"[k]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path dir = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  s_file = dir / ("vandrosel_fuzz_chd_" + std::to_string(getpid()) + ".chd");
  std::atexit(remove_file);
  using disc_fixture::chd_from_tracks;
  s_bases.push_back(disc_fixture::write_chd(chd_from_tracks({ChdTrack{"MODE2_RAW", sectors(24, 0x11)}}, ChdCodec::Zlib)));
  s_bases.push_back(disc_fixture::write_chd(chd_from_tracks({ChdTrack{"MODE1_RAW", sectors(20, 0x22)}}, ChdCodec::None)));
  s_bases.push_back(disc_fixture::write_chd(
      chd_from_tracks({ChdTrack{"MODE2_RAW", sectors(18, 0x33)}, ChdTrack{"AUDIO", sectors(8, 0x44), 4, "VAUDIO"},
                       ChdTrack{"AUDIO", sectors(4, 0x55), 2, "AUDIO", true}},
                      ChdCodec::Zlib)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes file;
  if (size >= 2 && (data[0] & 1) != 0) {
    file = s_bases[data[1] % s_bases.size()];
    for (size_t i = 2; i < size; i++) {
      if (i - 2 < file.size()) file[i - 2] ^= data[i];
      else file.push_back(data[i]);
    }
  } else if (size >= 1) {
    file.assign(data + 1, data + size);
  }
  {
    std::ofstream out(s_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  PS1::ISOReader r;
  if (!r.Open(s_file.string())) return 0;
  if (r.TrackCount() == 0) __builtin_trap();
  uint8_t buf[2352];
  const uint32_t n = r.GetSectorCount();
  const uint32_t probes[] = {0, 16, n / 2, n ? n - 1 : 0, n, r.TrackStartLBA(2), r.TrackPregapLBA(3)};
  for (const uint32_t lba : probes) {
    (void)r.ReadRawSector(lba, buf);
    (void)r.ReadSector(lba, buf);
  }
  (void)r.ListFiles("");
  return 0;
}
