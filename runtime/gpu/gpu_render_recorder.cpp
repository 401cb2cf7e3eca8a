// gpu_render_recorder.cpp - the recording backend table (see the header).
#include "gpu/gpu_render_recorder.h"

#include <cstring>
#include <initializer_list>

// Implements a renderer that writes each call into a fixed log instead of drawing. Every slot
// function passes its slot number and integer arguments to one shared append routine, and the
// query functions search what that routine kept. A few slots also touch a small state (bound VRAM,
// scale, filter, draw area), so values set through the table can be read back. Init must bind the
// VRAM before pixel slots have any effect beyond their log entry. Resetting the log leaves that
// state alone.
static GrRecordedCall s_log[GR_REC_CAPACITY];
static uint32_t s_count;   // calls since the reset

// Minimal renderer state read back through the table.
static uint16_t* s_vram;
// Neither r_init nor gr_rec_reset touches these two, so a scale or filter set by one test is still
// there in the next.
static int32_t s_scale = 1, s_filter;
static int32_t s_area[4];

// Returns the new entry so that a caller can add float arguments, or null once the log is full;
// callers that use the result must test it.
static GrRecordedCall* rec(int32_t slot, std::initializer_list<int32_t> args)
{
    // The count advances before the capacity check, so dropped calls still show up in
    // gr_rec_count.
    const uint32_t i = s_count++;
    if (i >= GR_REC_CAPACITY) return nullptr;
    GrRecordedCall& c = s_log[i];
    // Clears what an earlier run left in this entry, since a reset only zeroes the count;
    // otherwise old arguments and floats would show through.
    c = GrRecordedCall{};
    c.slot = slot;
    for (int32_t v : args) {
        if (c.argc < GR_REC_MAX_ARGS) c.a[c.argc++] = v;
    }
    return &c;
}

// Keeps the bit pattern, so 0xFFFFFFFF is logged as -1. The cast is needed because a braced
// int32_t list rejects a narrowing uint32_t; 16-bit colours widen without it.
static int32_t I(uint32_t v) { return static_cast<int32_t>(v); }
// Masking wraps both axes, negatives included: x = 1025, y = 513 gives index (1 << 10) | 1 = 1025,
// and x = -1 gives column 1023. s_vram must be non-null here.
static uint16_t* px(int32_t x, int32_t y) { return &s_vram[((y & 511) << 10) | (x & 1023)]; }

void gr_rec_reset(void) { s_count = 0; }
uint32_t gr_rec_count(void) { return s_count; }
// The pointer refers to the log itself, so its contents change when a call after a reset reuses
// the entry.
const GrRecordedCall* gr_rec_at(uint32_t index)
{
    return index < s_count && index < GR_REC_CAPACITY ? &s_log[index] : nullptr;
}
uint32_t gr_rec_count_slot(int32_t slot)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < s_count && i < GR_REC_CAPACITY; i++) n += s_log[i].slot == slot;
    return n;
}
const GrRecordedCall* gr_rec_last_slot(int32_t slot)
{
    // Starts at the number of kept entries and decrements after the test, so the body sees the
    // last index down to 0 and an empty log skips it without unsigned wraparound.
    for (uint32_t i = (s_count < GR_REC_CAPACITY ? s_count : GR_REC_CAPACITY); i-- > 0;)
        if (s_log[i].slot == slot) return &s_log[i];
    return nullptr;
}

//---- slots ---------------------------------------------------------------------------------

static int32_t r_init(uint16_t* vram)
{
    s_vram = vram;
    s_area[0] = s_area[1] = s_area[2] = s_area[3] = 0;
    rec(1, {});
    return 1;
}
static int32_t r_set_scale(int32_t f)
{
    // Logs the requested factor even when it is refused: with scale 3 set, a request for 0 is
    // logged as 0 and returns 3.
    rec(2, {f});
    if (f >= 1) s_scale = f;
    return s_scale;
}
static int32_t r_scale(void) { rec(3, {}); return s_scale; }
static int32_t r_set_texture_filter(int32_t m) { rec(4, {m}); s_filter = m; return m; }
static int32_t r_texture_filter(void) { rec(5, {}); return s_filter; }
static void r_set_semi(int32_t e, int32_t m) { rec(6, {e, m}); }
static void r_set_mask(int32_t s, int32_t c) { rec(7, {s, c}); }
static void r_set_texwin(uint32_t v) { rec(8, {I(v)}); }
static void r_set_mod(int32_t r, int32_t g, int32_t b, int32_t raw) { rec(9, {r, g, b, raw}); }
static void r_precise(int32_t e, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    rec(10, {e, x0, y0, x1, y1, x2, y2});
}
static void r_persp(int32_t e, float q0, float q1, float q2)
{
    // Only the enable flag counts towards argc; the three floats go to f[] and are skipped when
    // the log is full.
    if (GrRecordedCall* c = rec(11, {e})) {
        c->f[0] = q0;
        c->f[1] = q1;
        c->f[2] = q2;
    }
}
static void r_dither(int32_t e) { rec(12, {e}); }
static void r_fill(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) { rec(13, {x, y, w, h, c}); }
static void r_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    rec(14, {sx, sy, dx, dy, w, h});
}
static void r_flat_tri(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t c)
{
    rec(15, {x0, y0, x1, y1, x2, y2, c});
}
static void r_gouraud_tri(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                          int32_t y2, uint16_t c2)
{
    rec(16, {x0, y0, c0, x1, y1, c1, x2, y2, c2});
}
static void r_tex_tri(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1, int32_t v1,
                      int32_t x2, int32_t y2, int32_t u2, int32_t v2, int32_t cx, int32_t cy, uint32_t tp)
{
    rec(17, {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, I(tp)});
}
static void r_shaded_tex_tri(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1, int32_t y1,
                             int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                             uint32_t c2, int32_t cx, int32_t cy, uint32_t tp, int32_t raw)
{
    // The longest argument list: three vertices of five values plus four more make 19, just within
    // GR_REC_MAX_ARGS. Anything beyond that limit would be dropped silently by rec.
    rec(18, {x0, y0, u0, v0, I(c0), x1, y1, u1, v1, I(c1), x2, y2, u2, v2, I(c2), cx, cy, I(tp), raw});
}
static void r_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c) { rec(19, {x, y, w, h, c}); }
static void r_tex_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t cx, int32_t cy,
                       uint32_t tp)
{
    rec(20, {x, y, w, h, u, v, cx, cy, I(tp)});
}
static void r_tex_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                              int32_t v1, int32_t cx, int32_t cy, uint32_t tp)
{
    rec(21, {x, y, w, h, u0, v0, u1, v1, cx, cy, I(tp)});
}
static void r_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t c) { rec(22, {x0, y0, x1, y1, c}); }
static void r_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1)
{
    rec(23, {x0, y0, c0, x1, y1, c1});
}
static int32_t r_render_display(uint32_t*, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The output pointer is left out, so a[0] is the stride and x is a[1]; the output buffer is
    // never written.
    rec(24, {stride, x, y, w, h});
    return 0;
}
static int32_t r_render_display_hires(uint32_t*, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h)
{
    rec(25, {stride, x, y, w, h});
    return 0;
}
static void r_vram_write(int32_t x, int32_t y, uint16_t p)
{
    rec(26, {x, y, p});
    if (s_vram) *px(x, y) = p;
}
static uint16_t r_vram_read(int32_t x, int32_t y)
{
    // Reads are logged too, so a caller's own readback through the table raises the call count.
    rec(27, {x, y});
    return s_vram ? *px(x, y) : 0;
}
static void r_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* p)
{
    rec(28, {x, y, w, h});
    if (!s_vram || !p) return;
    // Source rows are packed w pixels apart, while the destination wraps per pixel: x = 1020 with
    // w = 8 fills columns 1020 to 1023, then 0 to 3 of the same row. Mask bits are only logged and
    // do not affect the write.
    for (int32_t r = 0; r < h; r++)
        for (int32_t c = 0; c < w; c++) *px(x + c, y + r) = p[static_cast<size_t>(r) * w + c];
}
static void r_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* out)
{
    rec(29, {x, y, w, h});
    // With no VRAM bound the caller's buffer stays untouched, though the call is already logged.
    if (!s_vram || !out) return;
    for (int32_t r = 0; r < h; r++)
        for (int32_t c = 0; c < w; c++) out[static_cast<size_t>(r) * w + c] = *px(x + c, y + r);
}
static void r_set_area(int32_t l, int32_t t, int32_t r, int32_t b)
{
    rec(30, {l, t, r, b});
    s_area[0] = l;
    s_area[1] = t;
    s_area[2] = r;
    s_area[3] = b;
}
static void r_get_area(int32_t* l, int32_t* t, int32_t* r, int32_t* b)
{
    rec(31, {});
    if (l) *l = s_area[0];
    if (t) *t = s_area[1];
    if (r) *r = s_area[2];
    if (b) *b = s_area[3];
}
static void r_set_offset(int32_t x, int32_t y) { rec(32, {x, y}); }
static void r_wide_configure(int32_t a, int32_t b) { rec(33, {a, b}); }
static int32_t r_wide_set_view(int32_t e, int32_t a, int32_t b, int32_t c) { rec(34, {e, a, b, c}); return 0; }
static GpuWideSurface* r_wide_set_target(int32_t base) { rec(35, {base}); return nullptr; }
static void r_wide_disable_target(void) { rec(36, {}); }
static int32_t r_wide_clear(int32_t base, int32_t first, int32_t n, uint16_t c) { rec(37, {base, first, n, c}); return 0; }
static int32_t r_wide_clear_margins(int32_t base, int32_t first, int32_t n, uint16_t c, int32_t sides)
{
    rec(38, {base, first, n, c, sides});
    return 0;
}
static int32_t r_render_wide(uint32_t*, int32_t stride, int32_t a, int32_t b, int32_t c)
{
    rec(39, {stride, a, b, c});
    return 0;
}
static int32_t r_wide_dump(uint32_t*, int32_t cap, int32_t* w, int32_t* h, int32_t base)
{
    rec(40, {cap, base});
    // Reports an empty image so that the caller's size variables hold defined values.
    if (w) *w = 0;
    if (h) *h = 0;
    return 0;
}
static int32_t r_depth(int32_t e, float z0, float z1, float z2)
{
    if (GrRecordedCall* c = rec(41, {e})) {
        c->f[0] = z0;
        c->f[1] = z1;
        c->f[2] = z2;
    }
    return 0;
}
static void r_hd_note(int32_t k, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    rec(42, {k, a, b, c, d, e, f});
}
static int32_t r_upload_open(int32_t o) { rec(43, {o}); return 0; }
static int32_t r_feedback(int32_t key, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t r,
                          int32_t g, int32_t b, int32_t raw, int32_t mode)
{
    rec(44, {key, sx, sy, dx, dy, w, h, r, g, b, raw, mode});
    return 0;
}

// The initialiser is positional and must follow the member order of GpuRenderBackend. Slots with
// equal signatures, such as r_set_semi and r_set_mask, would compile if swapped, and the number
// each function passes to rec must match its place here.
const GpuRenderBackend GR_RECORDING_BACKEND = {
    "recording",
    r_init, r_set_scale, r_scale, r_set_texture_filter, r_texture_filter, r_set_semi, r_set_mask, r_set_texwin,
    r_set_mod, r_precise, r_persp, r_dither, r_fill, r_copy, r_flat_tri, r_gouraud_tri, r_tex_tri,
    r_shaded_tex_tri, r_flat_rect, r_tex_rect, r_tex_rect_scaled, r_line, r_shaded_line, r_render_display,
    r_render_display_hires, r_vram_write, r_vram_read, r_transfer_in, r_transfer_out, r_set_area, r_get_area,
    r_set_offset, r_wide_configure, r_wide_set_view, r_wide_set_target, r_wide_disable_target, r_wide_clear,
    r_wide_clear_margins, r_render_wide, r_wide_dump, r_depth, r_hd_note, r_upload_open, r_feedback,
};
