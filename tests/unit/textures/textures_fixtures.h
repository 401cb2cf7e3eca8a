// textures_fixtures.h - what the HD texture tests make their packs and
// images from: a private temporary folder, files written in it, encoded
// PNG and WebP images, and hand-made headers that no encoder writes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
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
// A PNG whose IHDR declares w x h, followed by no image data: enough for a
// header query.
Bytes tex_png_header(uint32_t w, uint32_t h);
// A w x h PNG of one grey value, deflated by zlib at its fastest level:
// large images in a moment (stb_image_write takes seconds for 64 MiB).
Bytes tex_png_grey(uint32_t w, uint32_t h, uint8_t value);
// A deterministic RGBA pattern (alpha 128 and above).
Bytes tex_pattern(int w, int h, uint32_t seed);
