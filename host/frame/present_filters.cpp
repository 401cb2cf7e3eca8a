// present_filters.cpp - the 24-bit cut-over, 60 FPS smoothing, frame blend and
// the staging size rule.
//
// Design notes
//  (1) Smoothing recognises a repeated frame by a 64-bit signature over about
//      4096 sampled pixels (FNV-style multiply 0x100000001B3) and only then
//      compares the whole frame, so a present that repeats costs little.
//  (2) A scene cut is a change where more than three quarters of the samples
//      moved by more than 320 (sum of |dR|+|dG|+|dB|, 0..765) and the mean
//      change exceeds 360; such a frame is never mixed with the one before.
//  (3) The staging buffer holds at most 16 x W x H pixels (scale 4); any
//      composition at a larger scale runs at min(scale, 4) so that it cannot
//      write past the buffer, whatever scale a live change left in force.
// Sections: state, 24-bit cut-over, smoothing, blend, staging.
#include "frame/present_filters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "psx_host_startup.h"   // g_smooth_60fps

//---- state ----------------------------------------------------------------------------------------------
struct Smooth60State {
    std::vector<uint32_t> prev;   // the previous picture
    uint64_t sig;
    unsigned w, h;
    bool     valid, repeat;
    bool     announced;           // the first blend of the run was logged
};
static Smooth60State g_smooth_60_state;

struct FrameBlendState {
    int32_t blend_cfg = -1;        // -1 until PSX_FRAME_BLEND is read, then 0/1
    std::vector<uint32_t> prev_buf;
    uint64_t prev_px = 0;
};
static FrameBlendState s_blend;

static constexpr uint64_t k_smooth_seed = 0x14650FB0739D0383ull;
static constexpr uint64_t k_smooth_prime = 0x100000001B3ull;
static constexpr uint64_t k_blend_max_px = 0x50000;   // 327,680

static inline uint32_t mix50(uint32_t a, uint32_t b)
{
    return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

//---- 24-bit cut-over ------------------------------------------------------------------------------------
void present_d24_note(PresentD24State* st, bool is_24bit, bool r3, bool r30)
{
    if (!is_24bit) {
        *st = PRESENT_D24_INITIAL;
        return;
    }
    bool start;
    if (!r30) {
        st->saw_gap = true;
        start = r3;
    } else {
        start = r3 && st->saw_gap;
    }
    if (start && !st->prev_mdec) {
        st->cutover_blank = 2;
        st->saw_gap = false;
    }
    st->prev_mdec = r3;
}

void present_d24_black_out(PresentD24State* st, uint32_t* dst, uint32_t width, uint32_t lines)
{
    if (dst == nullptr || width < 8 || st->cutover_blank <= 0) return;
    --st->cutover_blank;
    const uint64_t n = static_cast<uint64_t>(width) * lines;
    for (uint64_t i = 0; i < n; ++i) dst[i] = 0xFF000000u;
}

//---- smoothing, see (1) and (2) ---------------------------------------------------------------------------
static uint64_t sample_stride(uint64_t count) { return count >> 12 != 0 ? count >> 12 : 1; }

uint64_t smooth_60_signature(const uint32_t* px, uint64_t count)
{
    uint64_t sig = k_smooth_seed;
    const uint64_t stride = sample_stride(count);
    for (uint64_t i = 0; i < count; i += stride) sig = (sig ^ px[i]) * k_smooth_prime;
    return (sig ^ count) * k_smooth_prime;
}

void smooth_60_reset(void)
{
    Smooth60State& s = g_smooth_60_state;
    if (!s.valid && s.prev.empty()) return;
    s.prev.clear();
    s.sig = 0;
    s.w = s.h = 0;
    s.valid = s.repeat = false;
}

bool smooth_60_repeat_pending(void) { return g_smooth_60_state.repeat; }

static bool is_scene_cut(const uint32_t* cur, const uint32_t* old, uint64_t count)
{
    const uint64_t stride = sample_stride(count);
    uint64_t n = 0, big = 0, sum = 0;
    for (uint64_t i = 0; i < count; i += stride) {
        const uint32_t a = cur[i], b = old[i];
        const int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
        const int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
        const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
        const uint64_t d = static_cast<uint64_t>(std::abs(dr) + std::abs(dg) + std::abs(db));
        ++n;
        if (d > 320) ++big;
        sum += d;
    }
    return !(4 * big <= 3 * n || sum <= 360 * n);
}

void smooth_60_present(uint32_t* px, unsigned w, unsigned h, bool eligible)
{
    Smooth60State& s = g_smooth_60_state;
    if (!eligible || px == nullptr || !g_smooth_60fps) {
        if (s.valid) smooth_60_reset();
        return;
    }
    const uint64_t count = static_cast<uint64_t>(w) * h;
    if (count == 0) return;
    const uint64_t sig = smooth_60_signature(px, count);
    if (!s.valid || s.w != w || s.h != h) {
        s.prev.assign(px, px + count);
        s.sig = sig;
        s.w = w;
        s.h = h;
        s.valid = true;
        s.repeat = false;
        return;
    }
    if (sig == s.sig && std::memcmp(px, s.prev.data(), count * sizeof(uint32_t)) == 0) {
        s.repeat = true;   // shown unchanged
        return;
    }
    const bool blend = s.repeat && !is_scene_cut(px, s.prev.data(), count);
    s.repeat = false;
    s.sig = sig;
    if (!blend) {
        std::memcpy(s.prev.data(), px, count * sizeof(uint32_t));
        return;
    }
    if (!s.announced) {
        s.announced = true;
        std::printf("vandrosel: 60 FPS smoothing active (guest timing preserved)\n");
    }
    uint32_t* old = s.prev.data();
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t cur = px[i];
        px[i] = mix50(old[i], cur);
        old[i] = cur;
    }
}

//---- frame blend ------------------------------------------------------------------------------------------------
bool frame_blend_enabled(void)
{
    if (s_blend.blend_cfg < 0) {
        const char* v = std::getenv("PSX_FRAME_BLEND");
        s_blend.blend_cfg = v != nullptr && v[0] == '1' ? 1 : 0;
    }
    return s_blend.blend_cfg == 1;
}

bool frame_blend_wanted(bool software, bool is_24bit, bool scale_one)
{
    return software && !is_24bit && scale_one && !g_smooth_60fps && frame_blend_enabled();
}

void frame_blend_apply(uint32_t* px, uint64_t count)
{
    if (px == nullptr || count == 0 || count > k_blend_max_px) return;
    if (count != s_blend.prev_px) {
        s_blend.prev_buf.assign(px, px + count);
        s_blend.prev_px = count;
        return;
    }
    uint32_t* prev = s_blend.prev_buf.data();
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t cur = px[i];
        px[i] = mix50(cur, prev[i]);
        prev[i] = cur;
    }
}

void frame_blend_reset(void) { s_blend = FrameBlendState{}; }

//---- staging, see (3) -----------------------------------------------------------------------------------------
uint64_t present_staging_need(int32_t gr_scale, int32_t video_scale, uint32_t W, uint32_t height, uint32_t V)
{
    const int32_t m = gr_scale > video_scale ? gr_scale : video_scale;
    const uint64_t f = m > 4 ? 16 : (m >= 2 ? static_cast<uint64_t>(m) * m : 1);
    return f * W * (height > V ? height : V);
}

int32_t present_compose_scale(int32_t video_scale, uint64_t capacity, uint32_t W, uint32_t V)
{
    int32_t s = video_scale < 1 ? 1 : (video_scale > 4 ? 4 : video_scale);
    while (s > 1 && static_cast<uint64_t>(s) * s * W * V > capacity) --s;
    return s;
}
