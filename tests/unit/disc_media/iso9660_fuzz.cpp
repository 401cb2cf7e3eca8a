// Fuzz target: any bytes as an ISO 9660 volume or its root directory.  The
// reader lists the root and each directory in it and reads every file it
// finds; directory sizes and identifiers come from the input, so this is
// where their bounds are tried.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc/iso_reader.h"

namespace {

namespace fs = std::filesystem;

fs::path s_image;

void remove_image() {
  std::error_code ec;
  fs::remove(s_image, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (s_image.empty()) {
    s_image = fs::temp_directory_path() / ("vandrosel_fuzz_iso_" + std::to_string(getpid()) + ".iso");
    std::atexit(remove_image);
  }
  // Sectors 0..15 are the system area.  Odd first bytes: the rest of the
  // input is the volume from its descriptor at sector 16 on (with the primary
  // signature filled in, so the walk below is reached quickly).  Even first
  // bytes: a primary descriptor is made here with its root at LBA 18, the
  // next four bytes are the root's length, and the rest of the input is the
  // volume from LBA 18 on, so the directory walk gets the whole input.
  std::vector<uint8_t> image(16 * 2048, 0);
  if (size > 0 && (data[0] & 1) != 0) {
    image.insert(image.end(), data + 1, data + size);
    if (image.size() < 17 * 2048) image.resize(17 * 2048, 0);
    std::memcpy(image.data() + 16 * 2048, "\x01" "CD001", 6);
  } else if (size >= 5) {
    image.resize(18 * 2048, 0);
    uint8_t* pvd = image.data() + 16 * 2048;
    std::memcpy(pvd, "\x01" "CD001\x01", 7);
    pvd[156] = 34;
    pvd[158] = 18;
    std::memcpy(pvd + 166, data + 1, 4);
    pvd[181] = 0x02;
    pvd[188] = 1;
    image.insert(image.end(), data + 5, data + size);
  }
  image.resize((image.size() + 2047) / 2048 * 2048, 0);  // a short last sector would be dropped
  {
    std::ofstream out(s_image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }

  static std::vector<uint8_t> buf(256 * 1024);
  PS1::ISOReader r;
  if (!r.Open(s_image.string())) return 0;
  const std::vector<PS1::ISOFileEntry> root = r.ListFiles("");
  for (size_t i = 0; i < root.size() && i < 64; i++) {
    const PS1::ISOFileEntry& e = root[i];
    if (!e.directory) {
      (void)r.ReadFile(e.name, buf.data(), buf.size());
      continue;
    }
    const std::vector<PS1::ISOFileEntry> sub = r.ListFiles(e.name);
    for (size_t k = 0; k < sub.size() && k < 64; k++) {
      PS1::ISOFileEntry f;
      const std::string path = e.name + "/" + sub[k].name;
      if (r.FindFile(path, f)) (void)r.ReadFile(path, buf.data(), buf.size());
    }
  }
  (void)r.GetVolumeID();
  return 0;
}
