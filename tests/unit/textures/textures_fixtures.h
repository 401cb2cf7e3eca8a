// textures_fixtures.h - what the HD texture tests make their packs and
// images from: a private temporary folder, files written in it, encoded
// PNG and WebP images, and hand-made headers that no encoder writes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct TexTempDir {
    std::filesystem::path path;
    TexTempDir();
    ~TexTempDir();
    TexTempDir(const TexTempDir&) = delete;
    TexTempDir& operator=(const TexTempDir&) = delete;
    std::string str() const { return path.string(); }
};

using Bytes = std::vector<uint8_t>;

// Writes bytes to path, creating its parent folders.
void tex_write_file(const std::filesystem::path& path, const Bytes& bytes);
void tex_write_text(const std::filesystem::path& path, const std::string& text);
Bytes tex_read_file(const std::filesystem::path& path);

// w x h RGBA pixels (R G B A bytes) encoded as PNG by stb_image_write.
Bytes tex_png(int w, int h, const Bytes& rgba);
// A w x h image of one colour 0xAABBGGRR as PNG.
Bytes tex_png_solid(int w, int h, uint32_t abgr);
// The same as lossless WebP.
Bytes tex_webp(int w, int h, const Bytes& rgba);
// A PNG whose IHDR declares w x h, followed by an empty IDAT and the IEND:
// enough for a header query, refused by a decode.
Bytes tex_png_header(uint32_t w, uint32_t h);
// A PNG of any depth and colour type from its unfiltered rows (rows.size()
// divisible by h), with the given chunks (type, data) between IHDR and IDAT.
Bytes tex_png_raw(uint32_t w, uint32_t h, uint8_t depth, uint8_t type, const Bytes& rows,
                  const std::vector<std::pair<std::string, Bytes>>& chunks = {});
// w x h RGBA pixels as a baseline JPEG at quality 100 (alpha dropped).
Bytes tex_jpeg(int w, int h, const Bytes& rgba);
// A w x h PNG of one grey value, deflated by zlib at its fastest level:
// large images in a moment (stb_image_write takes seconds for 64 MiB).
Bytes tex_png_grey(uint32_t w, uint32_t h, uint8_t value);
// A deterministic RGBA pattern (alpha 128 and above).
Bytes tex_pattern(int w, int h, uint32_t seed);
