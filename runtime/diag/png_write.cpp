// png_write.cpp - the debug captures' PNG writing: one chunk, a whole 8-bit
// RGB picture with stored (uncompressed) deflate blocks, and the capture of
// the native-wide frame as the widescreen path displays it.
//
// The picture's encoding is the tree's one stored-PNG encoder
// (vram_png_encode_stored); files are written as the debug server writes
// every file (dbg_write_output: a relative name under the working directory,
// no link followed, a temporary renamed into place), so a failed write
// leaves no partial file. Emulation thread only.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diag/debug_server.h"
#include "disc/crc32.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/vram_png.h"
#include "psx_diag.h"
#include "psx_widescreen.h"

static void put_be32(std::FILE* f, uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::fwrite(b, 1, 4, f);
}

void png_chunk(std::FILE* f, const char type[4], const unsigned char* data, uint32_t len)
{
    put_be32(f, len);
    std::fwrite(type, 1, 4, f);
    if (len > 0) std::fwrite(data, 1, len, f);
    uint32_t reg = crc32_update(0xFFFFFFFFu, type, 4);
    if (len > 0) reg = crc32_update(reg, data, len);
    put_be32(f, ~reg);
}

int png_write_channels(std::FILE* f, const unsigned char* rgb, int width, int height)
{
    std::vector<unsigned char> png;
    if (f == nullptr || !vram_png_encode_stored(rgb, width, height, &png)) return 0;
    std::fwrite(png.data(), 1, png.size(), f);
    return std::ferror(f) ? 0 : 1;
}

const char* write_wide_png(const char* path, int* out_w, int* out_h)
{
    const int32_t extra = ws_nw_extra();
    if (extra <= 0) return "native-wide not engaged (extra=0; need a wide game frame)";
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.display_disabled || d.width == 0 || d.height == 0) return "display disabled";
    int32_t scale = gr_scale();
    if (scale <= 0) scale = 1;
    int32_t w = static_cast<int32_t>(d.width) + extra, x = static_cast<int32_t>(d.x);
    if (gpu_ws_netplay_local_viewport_width() > 0) {
        w = gpu_ws_netplay_local_viewport_width();
        x = gpu_ws_netplay_local_viewport_base_x();
    }
    w *= scale;
    const int32_t h = static_cast<int32_t>(d.height) * scale;
    std::vector<uint32_t> px;
    std::vector<unsigned char> rgb, png;
    try {
        px.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        rgb.resize(px.size() * 3);
    } catch (...) {
        return "alloc failed";
    }
    if (gr_render_wide_display(px.data(), w * 4, x, static_cast<int32_t>(d.y), static_cast<int32_t>(d.height)) <= 0)
        return "no wide surface for displayed buffer";
    for (size_t i = 0; i < px.size(); i++) {
        rgb[3 * i] = static_cast<unsigned char>(px[i] >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(px[i] >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(px[i]);
    }
    if (!vram_png_encode_stored(rgb.data(), w, h, &png)) return "png encode failed";
    // Written as every debug file is: a relative name, no link followed.
    char err[256];
    if (const char* failed = dbg_write_output(path, nullptr, png.data(), png.size(), err, sizeof err))
        return dbg_write_failure(failed, "cannot open file");
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
    return nullptr;
}
