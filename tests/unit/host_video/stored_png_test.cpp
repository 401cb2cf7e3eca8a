// The stored-deflate PNG form: what Python's zlib (no image library) reads
// back is exactly the picture written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "gpu/vram_png.h"

namespace {

// Parses the PNG with the standard library alone: chunk CRCs, IHDR, the zlib
// stream, every scanline's filter byte; prints the RGB bytes as hex.
const char* k_reader = R"PY(
import sys, struct, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
i, idat, ihdr = 8, b'', None
while i < len(d):
    n, = struct.unpack('>I', d[i:i+4]); t = d[i+4:i+8]; body = d[i+8:i+8+n]
    crc, = struct.unpack('>I', d[i+8+n:i+12+n])
    assert zlib.crc32(t + body) & 0xffffffff == crc, t
    if t == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if t == b'IDAT': idat += body
    i += 12 + n
w, h, depth, colour = ihdr[:4]
assert (depth, colour) == (8, 2)
assert idat[:2] == b'\x78\x01'
raw = zlib.decompress(idat)
out = bytearray()
for y in range(h):
    row = raw[y * (3 * w + 1):(y + 1) * (3 * w + 1)]
    assert row[0] == 0
    out += row[1:]
print(w, h, out.hex())
)PY";

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(StoredPng, PythonZlibReadsBackTheSamePixels)
{
    // One folder per process: builds side by side run this test at once.
    const std::string dir = testing::TempDir() + "stored_png." + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string script = dir + "/read_png.py";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(k_reader, f);
    std::fclose(f);
    // One block, exactly one full block plus one byte, and several blocks.
    const struct { int32_t w, h; } sizes[] = {{3, 2}, {21845, 1}, {200, 130}};
    for (const auto& sz : sizes) {
        SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
        std::vector<unsigned char> rgb(static_cast<size_t>(sz.w) * sz.h * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7 + i / 3);
        const std::string path = dir + "/shot.png";
        char err[256] = "";
        ASSERT_TRUE(vram_png_write_rgb_stored_in(nullptr, path.c_str(), rgb.data(), sz.w, sz.h, err, sizeof err))
            << err;
        static const char hex[] = "0123456789abcdef";
        std::string want = std::to_string(sz.w) + " " + std::to_string(sz.h) + " ";
        for (unsigned char c : rgb) {
            want += hex[c >> 4];
            want += hex[c & 15];
        }
        want += "\n";
        EXPECT_EQ(run("python3 " + script + " " + path), want);
    }
    std::filesystem::remove_all(dir);
}

TEST(StoredPng, RefusesAnEmptyPictureAndNamesTheFile)
{
    char err[256] = "";
    const unsigned char px[3] = {1, 2, 3};
    EXPECT_FALSE(vram_png_write_rgb_stored_in(nullptr, "/tmp/x.png", px, 0, 1, err, sizeof err));
    EXPECT_NE(std::string(err).find("/tmp/x.png"), std::string::npos) << err;
    EXPECT_FALSE(vram_png_write_rgb_stored_in(nullptr, "", px, 1, 1, err, sizeof err));
}

}  // namespace
