// gl_vram_rects.cpp - the rectangle arithmetic of VRAM coherence, with no GL:
// the upload queue's joining rules, the split of wrapping areas at the VRAM
// edges, the 24-bit scan-out band and its video-frame test, the present tile
// map and the coherence event ring.
//
// Design notes
//  (1) The upload queue holds at most GL_UP_MAX inclusive rectangles in
//      insertion order. A new rectangle joins the first entry it may join
//      and the grown entry is not merged again, so a stream of single-pixel
//      writes along a row grows one entry and a rectangle of equal column
//      span added directly below an entry extends it downward; anything
//      else takes a new entry. There is no overlap test at flush time: the
//      whole queue is drained.
//  (2) Areas that wrap (transfers, fills, copies) are split into at most
//      four pieces that do not cross the right or the bottom VRAM edge, in
//      the order: at (x, y), wrapped to column 0, wrapped to row 0, both.
//  (3) The event ring keeps the latest GL_COH_RING_ENTRIES events; event n
//      lives in slot n mod GL_COH_RING_ENTRIES, so it can be read until
//      GL_COH_RING_ENTRIES further events have been recorded. The ring
//      (1 MiB) is allocated by the first record.
// Sections: rectangles, upload queue, wrap split, 24-bit band, present
// tiles, event ring.
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "psx_diag.h"

//---- rectangles ------------------------------------------------------------------------------------

int32_t gl_rect_clamp(GlRect* r)
{
    if (r->x0 < 0) r->x0 = 0;
    if (r->y0 < 0) r->y0 = 0;
    if (r->x1 > GL_VRAM_W - 1) r->x1 = GL_VRAM_W - 1;
    if (r->y1 > GL_VRAM_H - 1) r->y1 = GL_VRAM_H - 1;
    return r->x0 <= r->x1 && r->y0 <= r->y1;
}

void gl_dirty_grow(GlDirtyRect* d, const GlRect& r)
{
    if (!d->set) {
        *d = GlDirtyRect{r.x0, r.y0, r.x1, r.y1, 1};
        return;
    }
    if (r.x0 < d->x0) d->x0 = r.x0;
    if (r.y0 < d->y0) d->y0 = r.y0;
    if (r.x1 > d->x1) d->x1 = r.x1;
    if (r.y1 > d->y1) d->y1 = r.y1;
}

static GlRect bounding_box(const GlRect& a, const GlRect& b)
{
    return GlRect{a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
                  a.y1 > b.y1 ? a.y1 : b.y1};
}

//---- upload queue ----------------------------------------------------------------------------------

// Whether a may join r, see (1).
static bool may_join(const GlRect& a, const GlRect& r)
{
    if (a.x0 >= r.x0 && a.x1 <= r.x1 && a.y0 >= r.y0 && a.y1 <= r.y1) return true;   // inside
    if (a.x0 <= r.x0 && a.x1 >= r.x1 && a.y0 <= r.y0 && a.y1 >= r.y1) return true;   // contains
    if (a.y0 == r.y0 && a.y1 == r.y1 && a.x0 <= r.x1 + 1 && a.x1 >= r.x0 - 1) return true;   // same rows, touching
    if (a.x0 == r.x0 && a.x1 == r.x1 && a.y0 <= r.y1 + 1 && a.y1 >= r.y0 - 1) return true;   // same columns, touching
    return false;
}

int32_t gl_upq_add(GlRect* q, int32_t* n, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t can_flush)
{
    GlRect a{x0, y0, x1, y1};
    if (!gl_rect_clamp(&a)) return 0;
    for (int32_t i = 0; i < *n; i++) {
        if (may_join(a, q[i])) {
            q[i] = bounding_box(q[i], a);
            return 0;
        }
    }
    if (*n >= GL_UP_MAX) {
        if (can_flush) return 1;
        GlRect all = a;
        for (int32_t i = 0; i < *n; i++) all = bounding_box(all, q[i]);
        q[0] = all;
        *n = 1;
        return 0;
    }
    q[(*n)++] = a;
    return 0;
}

//---- wrap split ------------------------------------------------------------------------------------

int32_t gl_wrap_split(int32_t x, int32_t y, int32_t w, int32_t h, GlRect out[4])
{
    if (w < 1 || h < 1) return 0;
    x &= GL_VRAM_W - 1;
    y &= GL_VRAM_H - 1;
    if (w > GL_VRAM_W) w = GL_VRAM_W;
    if (h > GL_VRAM_H) h = GL_VRAM_H;
    const int32_t w1 = w < GL_VRAM_W - x ? w : GL_VRAM_W - x;
    const int32_t h1 = h < GL_VRAM_H - y ? h : GL_VRAM_H - y;
    int32_t n = 0;
    out[n++] = GlRect{x, y, x + w1 - 1, y + h1 - 1};
    if (w > w1) out[n++] = GlRect{0, y, w - w1 - 1, y + h1 - 1};
    if (h > h1) out[n++] = GlRect{x, 0, x + w1 - 1, h - h1 - 1};
    if (w > w1 && h > h1) out[n++] = GlRect{0, 0, w - w1 - 1, h - h1 - 1};
    return n;
}

//---- 24-bit band -------------------------------------------------------------------------------------

// Three bytes per 24-bit pixel are 1.5 VRAM pixels; at least 8 columns.
int32_t gl_d24_band_width(uint32_t display_width)
{
    const int64_t w = (static_cast<int64_t>(display_width) * 3 + 1) / 2;
    return w < 8 ? 8 : (w > GL_VRAM_W ? GL_VRAM_W : static_cast<int32_t>(w));
}

static int32_t d24_band_height(const GpuDisplayInfo* d)
{
    return d->height < 1 ? 1 : (d->height > 512 ? 512 : static_cast<int32_t>(d->height));
}

GlRect gl_d24_band(const GpuDisplayInfo* d)
{
    const int32_t x = static_cast<int32_t>(d->x & 1023), y = static_cast<int32_t>(d->y & 511);
    GlRect r{x, y, x + gl_d24_band_width(d->width) - 1, y + d24_band_height(d) - 1};
    gl_rect_clamp(&r);
    return r;
}

// A frame for the displayed band: larger than a texture page on one side,
// overlapping the band, and either about a frame's height and most of its
// width, or at least half its area.
int32_t gl_d24_is_video_frame(const GpuDisplayInfo* d, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return 0;
    const int64_t bw = gl_d24_band_width(d->width), dh = d24_band_height(d);
    const int64_t dx = d->x & 1023, dy = d->y & 511;
    const int64_t ux = x & 1023, uy = y & 511;
    if (!(dx < ux + w && ux < dx + bw)) return 0;
    if (!(dy < uy + h && uy < dy + dh)) return 0;
    const bool frame_sized = dh - 8 <= h && h <= dh + 16 && w >= (3 * bw) / 4;
    const bool half_area = static_cast<int64_t>(w) * h >= (bw * dh) / 2;
    return (frame_sized || half_area) ? 1 : 0;
}

//---- present tiles -------------------------------------------------------------------------------------

void present_tiles_mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    GlRect r{x0, y0, x1, y1};
    if (!gl_rect_clamp(&r)) return;
    const int32_t c0 = r.x0 >> 4, c1 = r.x1 >> 4;
    const uint64_t bits = (c1 - c0 == 63) ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0);
    for (int32_t row = r.y0 >> 4; row <= (r.y1 >> 4); row++) s_present_dirty[row] |= bits;
    s_probe_dirty_marks.fetch_add(1, std::memory_order_relaxed);
}

void present_tiles_mark_all(void)
{
    for (uint64_t& word : s_present_dirty) word = ~0ull;
}

// The last pixel of a run of len from start, at most limit (no overflow).
static int32_t last_of(int32_t start, int32_t len, int32_t limit)
{
    const int64_t e = static_cast<int64_t>(start) + len - 1;
    return e > limit ? limit : static_cast<int32_t>(e);
}

int32_t gl_renderer_present_rect_dirty(int32_t x, int32_t y, int32_t w, int32_t h)
{
    gl_context_take("present_rect_dirty");
    if (!s_raster_ok || w <= 0 || h <= 0) return 0;
    GlRect r{x, y, last_of(x, w, GL_VRAM_W - 1), last_of(y, h, GL_VRAM_H - 1)};
    if (!gl_rect_clamp(&r)) return 0;
    const int32_t c0 = r.x0 >> 4, c1 = r.x1 >> 4;
    const uint64_t bits = (c1 - c0 == 63) ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0);
    for (int32_t row = r.y0 >> 4; row <= (r.y1 >> 4); row++)
        if (s_present_dirty[row] & bits) return 1;
    return 0;
}

//---- event ring ----------------------------------------------------------------------------------------

static int16_t clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

void coh_record(int32_t kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (s_coh_ring == nullptr)
        s_coh_ring = static_cast<GlCohEvent*>(std::calloc(GL_COH_RING_ENTRIES, sizeof(GlCohEvent)));
    if (s_coh_ring != nullptr) {
        GlCohEvent& e = s_coh_ring[s_coh_seq % GL_COH_RING_ENTRIES];
        e = GlCohEvent{};
        e.frame = static_cast<uint32_t>(s_frame_count);
        e.kind = static_cast<uint8_t>(kind);
        e.x0 = clamp16(x0);
        e.y0 = clamp16(y0);
        e.x1 = clamp16(x1);
        e.y1 = clamp16(y1);
    }
    s_coh_seq++;
    if (kind == GL_COH_FLUSH || kind == GL_COH_FILL || kind == GL_COH_COPY || kind == GL_COH_DRAW)
        present_tiles_mark(x0, y0, x1, y1);
}

uint64_t gl_renderer_coh_total(void)
{
    gl_context_take("coh_total");
    return s_coh_seq;
}

int32_t gl_renderer_coh_get(uint64_t n, GlCohEvent* out)
{
    if (out == nullptr || s_coh_ring == nullptr || n >= s_coh_seq || s_coh_seq - n > GL_COH_RING_ENTRIES) return 0;
    *out = s_coh_ring[n % GL_COH_RING_ENTRIES];
    return 1;
}

const char* gl_renderer_coh_kind_name(uint32_t kind)
{
    static const char* const k_names[] = {"?",      "flush",  "fill",    "copy_src", "copy",  "draw",
                                          "pack",   "ensure", "present", "upload",   "peek",  "diff"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}
