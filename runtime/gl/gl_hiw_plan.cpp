// gl_hiw_plan.cpp - the high-resolution window's tile planner: which tile
// covers a column range, which tiles to merge when none does, and whether a
// tile fits the GPU limit and the memory budget. Pure code, no GL.
//
// Design notes
//  (1) Tiles are full-height bands whose columns are multiples of 64; a
//      tile of w columns at scale s costs w * s * s * 4096 bytes (RGBA8
//      colour and depth-stencil over 512 * s rows).
//  (2) A range no tile covers is aligned outward to 64 columns and tried as
//      (i) one tile over it and every tile, replacing them all; (ii) when
//      some tiles but not all overlap it, one tile over it and those;
//      (iii) a separate tile. The first that fits is taken.
#include "gl_internal.h"

uint64_t hiw_tile_bytes(int32_t w, int32_t s)
{
    if (s < 1) s = 1;
    return static_cast<uint64_t>(w) * static_cast<uint64_t>(s) * static_cast<uint64_t>(s) * 4096u;
}

int32_t hiw_plan(const int32_t (*t)[2], int32_t n, int32_t x0, int32_t x1, int32_t* hit, HiwAttempt out[3])
{
    if (x0 < 0) x0 = 0;
    if (x1 > GL_VRAM_W) x1 = GL_VRAM_W;
    if (x0 >= x1) return 0;
    for (int32_t i = 0; i < n; i++)
        if (t[i][0] <= x0 && t[i][1] >= x1) {
            *hit = i;
            return -1;
        }
    const int32_t a = x0 / GL_HIW_ALIGN * GL_HIW_ALIGN;
    const int32_t b = (x1 + GL_HIW_ALIGN - 1) / GL_HIW_ALIGN * GL_HIW_ALIGN;
    if (n <= 0) {
        out[0] = HiwAttempt{a, b, 0};
        return 1;
    }
    int32_t k = 0;
    HiwAttempt all{a, b, 0}, some{a, b, 0};
    int32_t overlapping = 0;
    for (int32_t i = 0; i < n; i++) {
        if (t[i][0] < all.x0) all.x0 = t[i][0];
        if (t[i][1] > all.x1) all.x1 = t[i][1];
        all.merge |= 1u << i;
        if (t[i][0] < b && a < t[i][1]) {
            if (t[i][0] < some.x0) some.x0 = t[i][0];
            if (t[i][1] > some.x1) some.x1 = t[i][1];
            some.merge |= 1u << i;
            overlapping++;
        }
    }
    out[k++] = all;
    if (overlapping > 0 && overlapping < n) out[k++] = some;
    out[k++] = HiwAttempt{a, b, 0};
    return k;
}

int32_t hiw_attempt_fits(const int32_t (*t)[2], int32_t n, const HiwAttempt& a, int32_t s, int32_t max_dim,
                         uint64_t budget)
{
    if (s < 1) s = 1;
    uint64_t cost = hiw_tile_bytes(a.x1 - a.x0, s);
    int32_t stay = 0;
    for (int32_t i = 0; i < n; i++) {
        if (a.merge & (1u << i)) continue;
        stay++;
        cost += hiw_tile_bytes(t[i][1] - t[i][0], s);
    }
    if (stay >= GL_HIW_TILES) return 0;
    const int64_t w_px = static_cast<int64_t>(a.x1 - a.x0) * s, h_px = int64_t{512} * s;
    if (max_dim > 0 && (w_px > max_dim || h_px > max_dim)) return 0;
    if (budget != 0 && cost > budget) return 0;
    return 1;
}

void hiw_capture_fit(int32_t w, int32_t h, int32_t four_three, int32_t win_w, int32_t win_h, int32_t num,
                     int32_t den, int32_t* out_w, int32_t* out_h)
{
    *out_w = w;
    *out_h = h;
    if (win_w <= 0 || win_h <= 0) return;
    // The picture the present would draw: the full width when the window is
    // tall enough for it, else the full height.
    const GlViewport vp = present_fit(win_w, win_h, four_three ? 4 : num, four_three ? 3 : den);
    if (int64_t{vp.w} * vp.h < int64_t{w} * h) {
        *out_w = vp.w;
        *out_h = vp.h;
    }
}
