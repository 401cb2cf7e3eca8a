// gpu_color.cpp - display pixels through the screen colour model and the
// 24-bit (movie) presentation path.
//
// The colour table is built lazily on the first display pixel after start-up
// or after the configured kind changes, so changing the kind from a menu costs
// nothing until a pixel is asked for. The raw kind keeps no table: pixels
// are then the 5-bit channels shifted left by 3, without the low-bit fill,
// as the host's present path has always shown them. 24-bit pixels never go
// through the colour model.
#include "gpu/gpu_color.h"

#include <cstdlib>

#include "gpu/color_lut.h"
#include "gpu/gpu_internal.h"

static uint32_t  s_screen_kind_cfg;    // configured kind, 0..3
static int32_t   s_screen_lut_init;    // 0: rebuild before the next use
static ColorLut* s_screen_lut;         // current table, or none (raw)

void gpu_set_screen_kind(uint32_t kind)
{
    if (kind >= 4) kind = SCREEN_KIND_RAW;
    if (kind != s_screen_kind_cfg) {
        s_screen_kind_cfg = kind;
        s_screen_lut_init = 0;
    }
}

uint32_t gpu_screen_kind(void) { return s_screen_kind_cfg; }

static void ensure_lut(void)
{
    if (s_screen_lut_init) return;
    s_screen_lut_init = 1;
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int32_t kind = static_cast<int32_t>(s_screen_kind_cfg);
    int32_t from_env = 0;
    if (screen_kind_from_name(std::getenv("PSX_SCREEN"), &from_env)) kind = from_env;
    if (kind == SCREEN_KIND_RAW) return;
    const ColorLutParams p{kind, -1.0, 0};
    s_screen_lut = color_lut_create(&p);
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}

void gpu_display_pixel_rgb_in(const uint16_t* image, const GpuDisplayInfo* info, uint32_t px, uint32_t py,
                              uint8_t* r, uint8_t* g, uint8_t* b)
{
    const uint32_t row = (info->y + py) & 0x1FF;
    if (info->is_24bit) {
        const uint32_t d = 3 * px + 2 * (info->x & 0x3FF);
        if (d + 2 > 2047) {
            *r = *g = *b = 0;
            return;
        }
        const uint16_t* line = image + row * GPU_VRAM_WIDTH;
        auto byte_at = [line](uint32_t k) { return static_cast<uint8_t>(line[k >> 1] >> ((k & 1) * 8)); };
        *r = byte_at(d);
        *g = byte_at(d + 1);
        *b = byte_at(d + 2);
        return;
    }
    const uint16_t p = image[row * GPU_VRAM_WIDTH + ((info->x + px) & 0x3FF)];
    ensure_lut();
    if (s_screen_lut) {
        color_lut_map555(s_screen_lut, p, r, g, b);
        return;
    }
    *r = static_cast<uint8_t>((p & 31) << 3);
    *g = static_cast<uint8_t>(((p >> 5) & 31) << 3);
    *b = static_cast<uint8_t>(((p >> 10) & 31) << 3);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, uint32_t px, uint32_t py, uint8_t* r, uint8_t* g, uint8_t* b)
{
    gpu_display_pixel_rgb_in(gpu_get_vram(), info, px, py, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, uint32_t px, uint32_t py)
{
    uint8_t r, g, b;
    gpu_display_pixel_rgb(info, px, py, &r, &g, &b);
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

void gpu_display_row_argb(const GpuDisplayInfo* info, uint32_t py, uint32_t* out, uint32_t count)
{
    if (info->is_24bit) {
        for (uint32_t px = 0; px < count; px++) out[px] = gpu_display_pixel_argb(info, px, py);
        return;
    }
    const uint16_t* line = gpu_get_vram() + ((info->y + py) & 0x1FF) * GPU_VRAM_WIDTH;
    const uint32_t x0 = info->x;
    ensure_lut();
    if (s_screen_lut) {
        for (uint32_t px = 0; px < count; px++) {
            uint8_t r, g, b;
            color_lut_map555(s_screen_lut, line[(x0 + px) & 0x3FF], &r, &g, &b);
            out[px] = 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
        }
        return;
    }
    for (uint32_t px = 0; px < count; px++) {
        const uint32_t p = line[(x0 + px) & 0x3FF];
        out[px] = 0xFF000000u | (p & 31) << 19 | ((p >> 5) & 31) << 11 | ((p >> 10) & 31) << 3;
    }
}

int32_t gpu_display_is_depth24(void) { return static_cast<int32_t>(g_gpu.display_depth & 1); }

//---- 24-bit presentation ------------------------------------------------------------------------

void gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, uint32_t count)
{
    const uint32_t x = info->x & 0x3FF;
    // Whole 3-byte pixels from byte 2x to the end of the 2048-byte row.
    const uint32_t whole = 2 * x > 2045 ? 0 : (2045 - 2 * x) / 3 + 1;
    const uint32_t n = count < whole ? count : whole;
    const uint16_t* line = gpu_get_vram() + ((info->y + row) & 0x1FF) * GPU_VRAM_WIDTH;
    auto byte_at = [line](uint32_t k) { return static_cast<uint32_t>((line[k >> 1] >> ((k & 1) * 8)) & 0xFF); };
    uint32_t k = 2 * x;
    for (uint32_t i = 0; i < n; i++, k += 3)
        out[i] = 0xFF000000u | byte_at(k) << 16 | byte_at(k + 1) << 8 | byte_at(k + 2);
    for (uint32_t i = n; i < count; i++) out[i] = 0xFF000000u;
}

uint32_t gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, uint32_t width, uint32_t margin)
{
    if (!out || width == 0 || !info || info->frame_height == 0) return 0;
    const size_t total = static_cast<size_t>(width) * info->frame_height;
    for (size_t i = 0; i < total; i++) out[i] = 0xFF000000u;
    if (info->top_pad >= info->frame_height) return 0;
    const uint32_t room = info->frame_height - info->top_pad;
    const uint32_t lines = info->height < room ? info->height : room;
    for (uint32_t k = 0; k < lines; k++)
        gpu_depth24_present_row(info, info->crop_top + k, out + static_cast<size_t>(info->top_pad + k) * width, width);

    if (width > 7 && margin > 0 && margin < width) {
        uint32_t start = width - margin;
        const uint32_t x = info->x & 0x3FF, x1 = g_gpu.d24_upload_x1;
        if (gpu_display_is_depth24() && x < x1) {
            // The movie frame has only been uploaded this far: hide the rest.
            const uint32_t s = x1 - x;
            if (2 * s > 3 && 2 * s / 3 < width && 2 * s / 3 < width - margin) start = 2 * s / 3;
        }
        for (uint32_t k = 0; k < lines; k++) {
            uint32_t* line = out + static_cast<size_t>(info->top_pad + k) * width;
            for (uint32_t c = start; c < width; c++) line[c] = 0xFF000000u;
        }
    }
    return lines;
}

int32_t gpu_depth24_present_hold_tick(void) { return static_cast<int32_t>(g_gpu.d24_present_skip); }

void gpu_depth24_upload_span_reset(void) { g_gpu.d24_upload_x1 = 0; }

void gpu_depth24_on_savestate_loaded(void)
{
    g_gpu.d24_present_hold = 0;
    g_gpu.d24_present_skip = 0;
}

uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t n)
{
    if (!gpu_display_is_depth24() || n == 0) return n;
    const uint32_t lx = x & 0x3FF, x1 = g_gpu.d24_upload_x1;
    if (lx < x1) {
        const uint32_t d = 2 * (x1 - lx);
        if (d > 3) return n < d / 3 ? n : d / 3;
    }
    return 0;
}
