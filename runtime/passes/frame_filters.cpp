// frame_filters.cpp - the frame blend and the flash guard, two CPU filters
// on a finished 32-bit frame, in place.
//
// Design notes
//  (1) Both keep the previous frame packed (width x height pixels, no row
//      padding) in a buffer that only grows; the first frame, and the first
//      after a size change, is stored and passed through unchanged.
//  (2) The blend averages per byte on the packed word: (a & b) plus half of
//      (a ^ b) with each byte's carry masked off, i.e. floor((a + b) / 2).
//  (3) The flash guard eases a brightness step of more than the limit over
//      at most two frames; while large steps keep reversing direction
//      (flicker) a 44-frame countdown keeps the easing on.
// Sections: frames, blend, flash guard.
#include <cstdlib>
#include <cstring>

#include "psx_frame_filters.h"

//---- frames -----------------------------------------------------------------------------------------
static bool frame_ok(const void* pixels, int width, int height, int stride)
{
    return pixels != nullptr && width > 0 && height > 0 && static_cast<int64_t>(stride) >= static_cast<int64_t>(width) * 4;
}

static uint8_t* row_of(void* pixels, int stride, int y)
{
    return static_cast<uint8_t*>(pixels) + static_cast<size_t>(stride) * static_cast<size_t>(y);
}

// Grows *buf to at least want pixels; false (buffer kept) when it cannot.
static bool grow(uint32_t** buf, uint64_t* capacity, uint64_t want)
{
    if (*buf != nullptr && *capacity >= want) return true;
    uint32_t* grown = static_cast<uint32_t*>(std::realloc(*buf, want * sizeof(uint32_t)));
    if (grown == nullptr) return false;
    *buf = grown;
    *capacity = want;
    return true;
}

static void store_frame(uint32_t* dst, void* pixels, int width, int height, int stride)
{
    for (int y = 0; y < height; y++)
        std::memcpy(dst + static_cast<size_t>(y) * width, row_of(pixels, stride, y), static_cast<size_t>(width) * 4);
}

static uint32_t blend_px(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }   // see (2)

//---- blend ------------------------------------------------------------------------------------------
struct MorvexFrameBlend {
    uint32_t* prev;
    uint64_t capacity;   // pixels
    int32_t width, height;
    int32_t valid;       // prev holds a frame of this size
};

MorvexFrameBlend* morvex_frame_blend_create(void)
{
    return static_cast<MorvexFrameBlend*>(std::calloc(1, sizeof(MorvexFrameBlend)));
}

void morvex_frame_blend_destroy(MorvexFrameBlend* fb)
{
    if (fb == nullptr) return;
    std::free(fb->prev);
    std::free(fb);
}

void morvex_frame_blend_reset(MorvexFrameBlend* fb)
{
    if (fb != nullptr) fb->valid = 0;
}

// Stored size and buffer: true. Otherwise grows the buffer and takes the new
// size with nothing valid; *failed when the buffer cannot grow.
static bool blend_same_size(MorvexFrameBlend* fb, int width, int height, bool* failed)
{
    *failed = false;
    if (fb->prev != nullptr && fb->width == width && fb->height == height) return true;
    if (!grow(&fb->prev, &fb->capacity, static_cast<uint64_t>(width) * static_cast<uint64_t>(height))) {
        *failed = true;
        return false;
    }
    fb->width = width;
    fb->height = height;
    fb->valid = 0;
    return false;
}

static int blend_apply(MorvexFrameBlend* fb, void* pixels, int width, int height, int stride, bool hold)
{
    if (fb == nullptr || !frame_ok(pixels, width, height, stride)) return 0;
    bool failed;
    const bool same = blend_same_size(fb, width, height, &failed);
    if (failed) return 0;
    if (same && fb->valid) {
        for (int y = 0; y < height; y++) {
            uint8_t* row = row_of(pixels, stride, y);
            uint32_t* prev = fb->prev + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; x++) {
                uint32_t cur;
                std::memcpy(&cur, row + 4 * x, 4);
                const uint32_t out = blend_px(cur, prev[x]);
                std::memcpy(row + 4 * x, &out, 4);
                if (!hold) prev[x] = cur;
            }
        }
        return 1;
    }
    if (hold) return 0;   // holding never takes a frame in
    store_frame(fb->prev, pixels, width, height, stride);
    fb->valid = 1;
    return 0;
}

int morvex_frame_blend_apply(MorvexFrameBlend* fb, void* pixels, int width, int height, int stride)
{
    return blend_apply(fb, pixels, width, height, stride, false);
}

int morvex_frame_blend_apply_holding(MorvexFrameBlend* fb, void* pixels, int width, int height, int stride)
{
    return blend_apply(fb, pixels, width, height, stride, true);
}

//---- flash guard ------------------------------------------------------------------------------------
static constexpr int32_t FLASH_DEFAULT_LIMIT = 12;
static constexpr int32_t FLASH_FLICKER_FRAMES = 44;

struct MorvexFlashGuard {
    uint32_t* prev;
    uint64_t capacity;   // pixels
    int32_t width, height;
    int32_t have_prev;
    int32_t limit;       // 0..255
    int32_t shown[3];    // average of the frame last shown, per channel
    int32_t last[3];     // average last measured
    int32_t streak;      // frames limited in a row
    int32_t last_dir;    // +1 brighter, -1 darker, 0 none
    int32_t countdown;   // flicker frames left, see (3)
    uint64_t frames, limited_frames, reversals;
    int32_t largest_step;
};

MorvexFlashGuard* morvex_flash_guard_create(void)
{
    MorvexFlashGuard* fg = static_cast<MorvexFlashGuard*>(std::calloc(1, sizeof(MorvexFlashGuard)));
    if (fg != nullptr) fg->limit = FLASH_DEFAULT_LIMIT;
    return fg;
}

void morvex_flash_guard_destroy(MorvexFlashGuard* fg)
{
    if (fg == nullptr) return;
    std::free(fg->prev);
    std::free(fg);
}

void morvex_flash_guard_set_limit(MorvexFlashGuard* fg, int limit)
{
    if (fg != nullptr) fg->limit = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
}

int morvex_flash_guard_get_limit(const MorvexFlashGuard* fg) { return fg != nullptr ? fg->limit : 0; }

void morvex_flash_guard_reset(MorvexFlashGuard* fg)
{
    if (fg == nullptr) return;
    fg->have_prev = 0;
    fg->streak = 0;
    fg->last_dir = 0;
    fg->countdown = 0;
}

// Channel averages over every second row and every fourth pixel of it.
static void measure(const void* pixels, int width, int height, int stride, int32_t avg[3])
{
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (int y = 0; y < height; y += 2) {
        const uint8_t* row = row_of(const_cast<void*>(pixels), stride, y);
        for (int x = 0; x < width; x += 4, n++)
            for (int c = 0; c < 3; c++) sum[c] += row[4 * x + c];
    }
    if (n == 0) n = 1;
    for (int c = 0; c < 3; c++) avg[c] = static_cast<int32_t>(sum[c] / n);
}

static void countdown_tick(MorvexFlashGuard* fg)
{
    if (fg->countdown > 0) fg->countdown--;
}

// Notes the step against the last measured average; counts reversals.
static void note_step(MorvexFlashGuard* fg, const int32_t m[3])
{
    int32_t step = 0, sum = 0;
    for (int c = 0; c < 3; c++) {
        const int32_t d = m[c] - fg->last[c];
        step = (d < 0 ? -d : d) > step ? (d < 0 ? -d : d) : step;
        sum += d;
    }
    if (step > fg->largest_step) fg->largest_step = step;
    if (sum == 0 || step < fg->limit) {
        countdown_tick(fg);
        return;
    }
    const int32_t dir = sum > 0 ? 1 : -1;
    if (fg->last_dir != 0 && fg->last_dir != dir) {
        if (fg->countdown == 0) fg->reversals++;
        fg->last_dir = dir;
        fg->countdown = FLASH_FLICKER_FRAMES;
    } else {
        fg->last_dir = dir;
        countdown_tick(fg);
    }
}

int morvex_flash_guard_apply(MorvexFlashGuard* fg, void* pixels, int width, int height, int stride)
{
    if (fg == nullptr || !frame_ok(pixels, width, height, stride) || fg->limit == 0) return 0;
    if (fg->prev == nullptr || fg->width != width || fg->height != height) {
        if (!grow(&fg->prev, &fg->capacity, static_cast<uint64_t>(width) * static_cast<uint64_t>(height))) return 0;
        fg->width = width;
        fg->height = height;
        morvex_flash_guard_reset(fg);
    }
    fg->frames++;
    int32_t m[3];
    measure(pixels, width, height, stride, m);
    if (!fg->have_prev) {
        countdown_tick(fg);
        std::memcpy(fg->last, m, sizeof m);
        std::memcpy(fg->shown, m, sizeof m);
        store_frame(fg->prev, pixels, width, height, stride);
        fg->have_prev = 1;
        fg->streak = 0;
        return 0;
    }
    note_step(fg, m);
    std::memcpy(fg->last, m, sizeof m);
    int32_t dev = 0;
    for (int c = 0; c < 3; c++) {
        const int32_t d = m[c] > fg->shown[c] ? m[c] - fg->shown[c] : fg->shown[c] - m[c];
        if (d > dev) dev = d;
    }
    if (dev <= fg->limit || (fg->streak > 1 && fg->countdown == 0)) {
        fg->streak = 0;
        store_frame(fg->prev, pixels, width, height, stride);
        std::memcpy(fg->shown, m, sizeof m);
        return 0;
    }
    int32_t k = (fg->limit * 256) / dev;
    k = k < 1 ? 1 : (k > 255 ? 255 : k);
    for (int y = 0; y < height; y++) {
        uint8_t* row = row_of(pixels, stride, y);
        uint8_t* prev = reinterpret_cast<uint8_t*>(fg->prev + static_cast<size_t>(y) * width);
        for (int x = 0; x < width; x++) {
            for (int c = 0; c < 3; c++) {
                const int32_t cur = row[4 * x + c], was = prev[4 * x + c];
                const int32_t out = was + (((cur - was) * k) >> 8);   // arithmetic shift: darkening rounds down too
                row[4 * x + c] = static_cast<uint8_t>(out);
                prev[4 * x + c] = static_cast<uint8_t>(out);
            }
            prev[4 * x + 3] = row[4 * x + 3];
        }
    }
    measure(pixels, width, height, stride, fg->shown);
    fg->streak++;
    fg->limited_frames++;
    return 1;
}

void morvex_flash_guard_get_stats(const MorvexFlashGuard* fg, MorvexFlashGuardStats* out)
{
    if (out == nullptr) return;
    *out = MorvexFlashGuardStats{};
    if (fg == nullptr) return;
    out->frames = fg->frames;
    out->limited_frames = fg->limited_frames;
    out->reversals = fg->reversals;
    out->largest_step = fg->largest_step;
    out->flicker_active = fg->countdown > 0;
}
