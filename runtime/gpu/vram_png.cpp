// vram_png.cpp - PNG pictures of VRAM and of the scan-out (stb_image_write
// encodes into memory; the file replaces the target whole, through
// plat_replace_file).
#include "gpu/vram_png.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/gpu_render.h"
#include "platform/plat_fs.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

static void set_err(char* err, size_t err_len, const char* fmt, ...)
{
    if (!err || err_len == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, err_len, fmt, ap);
    va_end(ap);
}

static void append_bytes(void* ctx, void* data, int size)
{
    auto* out = static_cast<std::vector<unsigned char>*>(ctx);
    const auto* p = static_cast<const unsigned char*>(data);
    out->insert(out->end(), p, p + size);
}

// Encodes w x h RGB bytes and publishes them at path.
static bool write_rgb(const char* path, const unsigned char* rgb, int32_t w, int32_t h, char* err, size_t err_len)
{
    if (!path || !*path) {
        set_err(err, err_len, "PNG: no file name given");
        return false;
    }
    std::vector<unsigned char> png;
    if (!stbi_write_png_to_func(append_bytes, &png, w, h, 3, rgb, w * 3) || png.empty()) {
        set_err(err, err_len, "PNG \"%s\": encoding failed", path);
        return false;
    }
    PlatReplaceResult r;
    if (!plat_replace_file_bytes(path, png.data(), png.size(), &r)) {
        set_err(err, err_len, "PNG \"%s\": %s: %s", path,
                r.step == PLAT_REPLACE_MOVE     ? "cannot move the new file into place"
                : r.step == PLAT_REPLACE_CREATE ? "cannot create its temporary file"
                : r.step == PLAT_REPLACE_LINK   ? "its symbolic link cannot be followed"
                : r.step == PLAT_REPLACE_NOT_REGULAR ? "not a regular file"
                                                     : "writing failed",
                r.err_no != 0 ? std::strerror(r.err_no) : "no further detail");
        return false;
    }
    return true;
}

static inline unsigned char widen5(uint32_t c) { return static_cast<unsigned char>((c << 3) | (c >> 2)); }

bool vram_png_write_vram(const char* path, const uint16_t* vram, char* err, size_t err_len)
{
    if (!vram) {
        set_err(err, err_len, "PNG \"%s\": no VRAM", path ? path : "");
        return false;
    }
    std::vector<unsigned char> rgb(1024 * 512 * 3);
    for (size_t i = 0; i < 1024 * 512; ++i) {
        const uint16_t p = vram[i];
        rgb[i * 3 + 0] = widen5(p & 31);
        rgb[i * 3 + 1] = widen5((p >> 5) & 31);
        rgb[i * 3 + 2] = widen5((p >> 10) & 31);
    }
    return write_rgb(path, rgb.data(), 1024, 512, err, err_len);
}

bool vram_png_write_argb(const char* path, const uint32_t* pixels, int32_t w, int32_t h, int32_t pitch_bytes,
                         char* err, size_t err_len)
{
    if (!pixels || w <= 0 || h <= 0 || pitch_bytes < w * 4) {
        set_err(err, err_len, "PNG \"%s\": invalid picture %dx%d (pitch %d)", path ? path : "", w, h, pitch_bytes);
        return false;
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (int32_t r = 0; r < h; ++r) {
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                            static_cast<size_t>(r) * pitch_bytes);
        unsigned char* dst = rgb.data() + static_cast<size_t>(r) * w * 3;
        for (int32_t c = 0; c < w; ++c) {
            dst[c * 3 + 0] = static_cast<unsigned char>(row[c] >> 16);
            dst[c * 3 + 1] = static_cast<unsigned char>(row[c] >> 8);
            dst[c * 3 + 2] = static_cast<unsigned char>(row[c]);
        }
    }
    return write_rgb(path, rgb.data(), w, h, err, err_len);
}

bool vram_png_write_display(const char* path, int32_t x, int32_t y, int32_t w, int32_t h, char* err,
                            size_t err_len)
{
    if (w <= 0 || w > 1024 || h <= 0 || h > 512) {
        set_err(err, err_len, "PNG \"%s\": display area %dx%d is outside 1..1024 x 1..512", path ? path : "", w, h);
        return false;
    }
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    if (gr_render_display(px.data(), w * 4, x, y, w, h) != w * h) {
        set_err(err, err_len, "PNG \"%s\": the renderer produced no picture", path ? path : "");
        return false;
    }
    return vram_png_write_argb(path, px.data(), w, h, w * 4, err, err_len);
}
