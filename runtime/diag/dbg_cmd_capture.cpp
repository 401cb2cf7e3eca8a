// dbg_cmd_capture.cpp - the debug commands that write what the console
// displays, or what the renderers hold, as PNG files: the displayed area at
// native resolution and at the internal scale, the native-wide surface (as
// presented, its display band, whole, or its alpha as grey), a fixed
// 512 x 240 window of VRAM, and the host's on-screen-display text image.
//
// Design notes
//  (1) Every path passes the server's output rule (dbg_open_output) before
//      anything is read or allocated, and every picture is written through a
//      temporary file that is renamed onto the name (dbg_write_output): a
//      refused path writes nothing, and a failed encode or write leaves the
//      previous file as it was.
//  (2) Pictures are 8-bit RGB PNGs with stored deflate blocks, the bytes the
//      captures' PNG writer produces (vram_png_encode_stored).
//  (3) A 32-bit pixel 0x??RRGGBB becomes the bytes R, G, B; the wide dump
//      carries the surface's alpha in the top byte.
//  (4) Buffers live in this frame only and are freed on every path; nothing
//      is kept between commands. The wide dumps take at most 256 MiB.
// Sections: helpers, native and scaled display, native-wide, VRAM window
// and OSD, rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_render.h"
#include "gpu/vram_png.h"
#include "psx_diag.h"
#include "psx_gl_renderer.h"
#include "psx_host_frame.h"
#include "psx_vk.h"
#include "psx_widescreen.h"

//---- helpers -------------------------------------------------------------------------------------
static constexpr int CAPTURE_MAX_W = 640, CAPTURE_MAX_H = 512;
static constexpr size_t WIDE_HIRES_MAX_PIXELS = 0x4000000;   // 256 MiB of 32-bit pixels, see (4)
static constexpr size_t WIDE_FULL_MAX_PIXELS = 0x400000;     // 16 MiB

static void fail(int id, const char* error) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error); }

// The accepted relative path of the request's "path" (or default_name) into
// rel; the refusal text otherwise (1).
static const char* capture_path(const char* line, const char* default_name, char rel[256])
{
    char path[512];
    const char* given = json_get_str(line, "path", path, sizeof path);
    return dbg_open_output(given, default_name, rel, 256);
}

// Encodes w x h packed RGB pixels and writes them to rel (1, 2); null on
// success, else encode_failed, the refusal of a link where the folder must
// be, or write_failed.
static const char* capture_save(const char* rel, const unsigned char* rgb, int32_t w, int32_t h,
                                const char* encode_failed, const char* write_failed)
{
    std::vector<unsigned char> png;
    if (!vram_png_encode_stored(rgb, w, h, &png)) return encode_failed;
    char err[256];
    if (const char* failed = dbg_write_output(rel, nullptr, png.data(), png.size(), err, sizeof err))
        return dbg_write_failure(failed, write_failed);
    return nullptr;
}

// n 32-bit pixels to packed RGB (3); null when the buffer cannot be had.
static unsigned char* argb_to_rgb(const uint32_t* px, size_t n)
{
    unsigned char* rgb = static_cast<unsigned char*>(std::malloc(n * 3 > 0 ? n * 3 : 1));
    if (rgb == nullptr) return nullptr;
    for (size_t i = 0; i < n; i++) {
        rgb[3 * i] = static_cast<unsigned char>(px[i] >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(px[i] >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(px[i]);
    }
    return rgb;
}

static int32_t capture_scale(void)
{
    const int32_t scale = gr_scale();
    return scale > 0 ? scale : 1;
}

//---- native and scaled display -------------------------------------------------------------------
static void screenshot_file(int id, const char* line, const char* default_name)
{
    char rel[256];
    if (const char* refused = capture_path(line, default_name, rel)) return fail(id, refused);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.display_disabled || d.width == 0 || d.height == 0) return fail(id, "display disabled");
    if (!d.is_24bit) {   // a 24-bit frame is read as the CPU copy holds it
        gl_renderer_sync_cpu();
        vk_renderer_sync_cpu();
    }
    const uint32_t w = d.width < CAPTURE_MAX_W ? d.width : CAPTURE_MAX_W;
    const uint32_t h = d.height < CAPTURE_MAX_H ? d.height : CAPTURE_MAX_H;
    unsigned char* rgb = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * h * 3));
    if (rgb == nullptr) return fail(id, "alloc failed");
    for (uint32_t row = 0; row < h; row++)
        for (uint32_t col = 0; col < w; col++) {
            unsigned char* p = rgb + (static_cast<size_t>(row) * w + col) * 3;
            gpu_display_pixel_rgb(&d, col, row, &p[0], &p[1], &p[2]);
        }
    const char* failed = capture_save(rel, rgb, static_cast<int32_t>(w), static_cast<int32_t>(h), "png encode failed",
                                      "cannot open file");
    std::free(rgb);
    if (failed != nullptr) return fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, rel, w, h);
}

static void cmd_screenshot_file(int id, const char* line) { screenshot_file(id, line, "psx_screenshot.png"); }

static void cmd_screenshot_hires(int id, const char* line)
{
    char rel[256];
    if (const char* refused = capture_path(line, "psx_screenshot_hires.png", rel)) return fail(id, refused);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.display_disabled || d.width == 0 || d.height == 0) return fail(id, "display disabled");
    if (d.is_24bit) return fail(id, "24bpp scanout (unsupported)");
    int32_t scale = capture_scale();
    const int32_t w = static_cast<int32_t>(d.width < CAPTURE_MAX_W ? d.width : CAPTURE_MAX_W);
    const int32_t h = static_cast<int32_t>(d.height < CAPTURE_MAX_H ? d.height : CAPTURE_MAX_H);
    const size_t total = static_cast<size_t>(scale * w) * static_cast<size_t>(scale * h);
    uint32_t* px = static_cast<uint32_t*>(std::calloc(total, sizeof(uint32_t)));
    if (px == nullptr) return fail(id, "alloc failed");
    const int32_t x = static_cast<int32_t>(d.x), y = static_cast<int32_t>(d.y);
    bool got = false;
    if (gr_backend() == GR_KIND_OPENGL && scale >= 2) {   // the scene read back first
        int32_t ow = 0, oh = 0;
        got = gl_renderer_read_display_hires(x, y, w, h, px, static_cast<int32_t>(total), &ow, &oh) > 0 &&
              ow == scale * w && oh == scale * h;
    }
    const int64_t wanted = static_cast<int64_t>(total);
    if (!got && gr_render_display_hires(px, 4 * scale * w, x, y, w, h) < wanted) {
        scale = 1;   // the native scan-out fills the head of the buffer
        if (gr_render_display(px, 4 * w, x, y, w, h) < w * h) {
            std::free(px);
            return fail(id, "no display surface");
        }
    }
    const int32_t ow = scale * w, oh = scale * h;
    unsigned char* rgb = argb_to_rgb(px, static_cast<size_t>(ow) * static_cast<size_t>(oh));
    std::free(px);
    if (rgb == nullptr) return fail(id, "alloc failed");
    const char* failed = capture_save(rel, rgb, ow, oh, "png encode failed", "cannot open file");
    std::free(rgb);
    if (failed != nullptr) return fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id, rel,
                          static_cast<unsigned>(ow), static_cast<unsigned>(oh), scale);
}

//---- native-wide ---------------------------------------------------------------------------------
static void cmd_screenshot_wide_hires(int id, const char* line)
{
    char rel[256];
    if (const char* refused = capture_path(line, "psx_screenshot_wide_hires.png", rel)) return fail(id, refused);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.display_disabled || d.height == 0) return fail(id, "display disabled");
    const int32_t scale = capture_scale();
    const int32_t base_x = json_get_int(line, "base_x", static_cast<int32_t>(d.x));
    uint32_t* px = static_cast<uint32_t*>(std::calloc(WIDE_HIRES_MAX_PIXELS, sizeof(uint32_t)));
    if (px == nullptr) return fail(id, "alloc failed");
    int32_t sw = 0, sh = 0;
    const int32_t dumped = gr_wide_dump_full(px, static_cast<int32_t>(WIDE_HIRES_MAX_PIXELS), &sw, &sh, base_x);
    if (dumped <= 0 || sw <= 0 || sh <= 0 || static_cast<size_t>(sw) * static_cast<size_t>(sh) > WIDE_HIRES_MAX_PIXELS) {
        std::free(px);
        return fail(id, "no wide surface (native-wide not engaged?)");
    }
    const int64_t y0 = static_cast<int64_t>(d.y) * scale;
    const int64_t band = static_cast<int64_t>(scale) * d.height;
    const int64_t rows = sh - y0 < band ? sh - y0 : band;
    if (rows <= 0) {
        std::free(px);
        return fail(id, "display band outside the surface");
    }
    unsigned char* rgb = argb_to_rgb(px + static_cast<size_t>(y0) * static_cast<size_t>(sw),
                                     static_cast<size_t>(rows) * static_cast<size_t>(sw));
    std::free(px);
    if (rgb == nullptr) return fail(id, "alloc failed");
    const char* failed = capture_save(rel, rgb, sw, static_cast<int32_t>(rows), "png encode failed", "cannot open file");
    std::free(rgb);
    if (failed != nullptr) return fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, rel, sw,
                          static_cast<int>(rows), scale);
}

static void wide_shot(int id, const char* line, const char* default_name)
{
    char rel[256];
    if (const char* refused = capture_path(line, default_name, rel)) return fail(id, refused);
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return fail(id, "active backend has no wide compositor");
    int w = 0, h = 0;
    if (const char* failed = write_wide_png(rel, &w, &h)) return fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, rel, w, h);
}

static void cmd_wide_shot(int id, const char* line) { wide_shot(id, line, "psx_wide.png"); }

static void cmd_screenshot(int id, const char* line)
{
    if (gr_wide_supported() && ws_nw_extra() > 0) return wide_shot(id, line, "psx_wide.png");
    screenshot_file(id, line, "psx_screenshot.png");
}

static void cmd_wide_full(int id, const char* line)
{
    char rel[256];
    if (const char* refused = capture_path(line, "psx_wide_full.png", rel)) return fail(id, refused);
    const int32_t base_x = json_get_int(line, "base_x", 0), alpha = json_get_int(line, "alpha", 0);
    gl_renderer_sync_cpu();
    uint32_t* px = static_cast<uint32_t*>(std::calloc(WIDE_FULL_MAX_PIXELS, sizeof(uint32_t)));
    if (px == nullptr) return fail(id, "alloc failed");
    int32_t w = 0, h = 0;
    const int32_t dumped = gr_wide_dump_full(px, static_cast<int32_t>(WIDE_FULL_MAX_PIXELS), &w, &h, base_x);
    if (dumped <= 0 || w <= 0 || h <= 0 || static_cast<size_t>(w) * static_cast<size_t>(h) > WIDE_FULL_MAX_PIXELS) {
        std::free(px);
        return fail(id, "no wide surface (SW backend? native-wide engaged?)");
    }
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (alpha != 0)   // the alpha byte into all three channels: a grey mask
        for (size_t i = 0; i < n; i++) {
            const uint32_t a = px[i] >> 24;
            px[i] = a << 16 | a << 8 | a;
        }
    unsigned char* rgb = argb_to_rgb(px, n);
    std::free(px);
    if (rgb == nullptr) return fail(id, "alloc failed");
    const char* failed = capture_save(rel, rgb, w, h, "png encode failed", "cannot open file");
    std::free(rgb);
    if (failed != nullptr) return fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, rel, w, h);
}

//---- VRAM window and OSD -------------------------------------------------------------------------
static void cmd_dump_buffer(int id, const char* line)
{
    static constexpr uint32_t W = 512, H = 240;
    char rel[256];
    if (const char* refused = capture_path(line, "psx_buffer.png", rel)) return fail(id, refused);
    const int32_t y = json_get_int(line, "y", 0);
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
    GpuDisplayInfo d{};
    d.x = 0;
    d.y = static_cast<uint32_t>(y);   // rows wrap modulo 512 in the display read
    d.width = W;
    d.height = H;
    unsigned char* rgb = static_cast<unsigned char*>(std::malloc(W * H * 3));
    if (rgb == nullptr) return fail(id, "png encode failed");
    for (uint32_t row = 0; row < H; row++)
        for (uint32_t col = 0; col < W; col++) {
            unsigned char* p = rgb + (row * W + col) * 3;
            gpu_display_pixel_rgb(&d, col, row, &p[0], &p[1], &p[2]);
        }
    const char* failed = capture_save(rel, rgb, W, H, "png encode failed", "png encode failed");
    std::free(rgb);
    if (failed != nullptr) return fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, rel, y);
}

static void cmd_host_osd_shot(int id, const char* line)
{
    char path[512], rel[256];
    const char* given = json_get_str(line, "path", path, sizeof path);
    if (given == nullptr || given[0] == '\0') return fail(id, "need path");
    if (const char* refused = dbg_open_output(given, nullptr, rel, sizeof rel)) return fail(id, refused);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!host_osd_image(&px, &w, &h) || px == nullptr || w <= 0 || h <= 0) return fail(id, "no host OSD text image");
    unsigned char* rgb = argb_to_rgb(px, static_cast<size_t>(w) * static_cast<size_t>(h));
    if (rgb == nullptr) return fail(id, "alloc failed");
    const char* failed = capture_save(rel, rgb, w, h, "png write failed", "png write failed");
    std::free(rgb);
    if (failed != nullptr) return fail(id, failed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

//---- rows ----------------------------------------------------------------------------------------
extern const DebugServerCommand g_dbg_rows_capture[] = {
    {"screenshot", cmd_screenshot},
    {"screenshot_file", cmd_screenshot_file},
    {"screenshot_hires", cmd_screenshot_hires},
    {"host_osd_shot", cmd_host_osd_shot},
    {"dump_buffer", cmd_dump_buffer},
    {"wide_full", cmd_wide_full},
    {"screenshot_wide_hires", cmd_screenshot_wide_hires},
    {"wide_shot", cmd_wide_shot},
    {nullptr, nullptr},
};
