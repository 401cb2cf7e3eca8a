// gl_fg_lists.cpp - frame-generation primitive lists: while frame generation
// is on, every drawing command of a guest frame is recorded into the list of
// the display buffer it draws into, and each closed list keeps one primitive
// record per triangle for redraw and reprojection.
//
// Design notes
//  (1) Four lists rotate: s_fg_cur is recorded, s_fg_newer and s_fg_older are
//      the last two closed frames, and while a plan is pending its two lists
//      are kept too. A list is closed at a change of display buffer or at the
//      present of its buffer.
//  (2) A list is valid only when it holds a complete frame: a list begun in
//      the middle of a frame is partial and invalidated when closed, and a
//      command or triangle that could not be recorded (allocation failure)
//      invalidates the list, so a redraw never replays a frame with gaps.
//  (3) Buffers only grow (doubling), so recording allocates only on growth.
//  (4) The executor decodes a command and hands over what the lists need of
//      it: the opcode, its payload, the point that selects the display buffer
//      and, for a triangle, its vertices and appearance hash.
//  (5) Opening a list snapshots the drawing state, so that a replay of the
//      list starts from the state the guest's frame started from.
// Render thread only.
// Sections: state, display buffers, open and rotate, recording, triangles.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_wide.h"

//---- state ---------------------------------------------------------------------------------------------

GlFgList        s_fg_l[GL_FG_LISTS];
int32_t         s_fg_cur = 2, s_fg_newer = 1, s_fg_older = 0;
GlFgRect        s_fg_buf[GL_FG_BUFS];
int32_t         s_fg_nbuf;
int32_t         s_fg_cur_buf = -1;
int32_t         s_fg_partial;
uint64_t        s_fg_plan_forced_ends;
uint64_t        s_fg_rotations;
static GlFgSource s_fg_src;        // the last projection-source record
static int32_t  s_fg_src_valid;
uint64_t        s_fg_src_seen;
GlFgRawTri*     s_fg_raw;
uint32_t        s_fg_nraw;
static uint32_t s_fg_rawcap;
static int32_t  s_fg_dz_valid;       // depths of the next triangle (opcode 39)
static float    s_fg_dz[3];
static int32_t  s_fg_pc_valid;       // 16.16 positions of the next triangle (opcode 5)
static int32_t  s_fg_pc[6];
int32_t         s_fg_fail_alloc;   // tests: the next allocation of the lists fails

static void* fg_realloc(void* p, size_t bytes)
{
    if (s_fg_fail_alloc) {
        s_fg_fail_alloc = 0;
        return nullptr;
    }
    return std::realloc(p, bytes);
}

//---- display buffers -----------------------------------------------------------------------------------

void fg_buffers_note(int32_t x, int32_t y, int32_t w, int32_t h)
{
    for (int32_t i = 0; i < s_fg_nbuf; i++) {
        GlFgRect& b = s_fg_buf[i];
        if (b.x == x && b.y == y && b.w == w && b.h == h) return;
        if (b.x == x && b.y == y) {
            b.w = w;
            b.h = h;
            return;
        }
    }
    if (s_fg_nbuf == GL_FG_BUFS) {
        std::memmove(s_fg_buf, s_fg_buf + 1, sizeof(GlFgRect) * (GL_FG_BUFS - 1));
        s_fg_nbuf--;
        s_fg_cur_buf = -1;
    }
    s_fg_buf[s_fg_nbuf++] = GlFgRect{x, y, w, h};
}

static int32_t buffer_at(int32_t x, int32_t y)
{
    for (int32_t i = 0; i < s_fg_nbuf; i++) {
        const GlFgRect& b = s_fg_buf[i];
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return i;
    }
    return -1;
}

//---- open and rotate -----------------------------------------------------------------------------------

void fg_state_snapshot(GlFgDrawState* out)
{
    *out = GlFgDrawState{s_semi_en,   s_semi_mode, s_mask_set,   s_mask_check,   s_tw_mask_x,    s_tw_mask_y,
                         s_tw_off_x,  s_tw_off_y,  s_mod_r,      s_mod_g,        s_mod_b,        s_mod_raw,
                         s_area_x1,   s_area_y1,   s_area_x2,    s_area_y2,      s_off_x,        s_off_y,
                         g_wide_cur != 0 ? 1 : 0,  g_wide_cur_base, view_enabled, view_shift, view_pad_left,
                         view_pad_right, s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full};
}

void fg_list_open(void)
{
    GlFgList& l = s_fg_l[s_fg_cur];
    fg_state_snapshot(&l.state);
    l.used = 0;
    l.ncmd = 0;
    l.valid = 0;
    l.prims.count = 0;
    s_fg_nraw = 0;
    s_fg_pc_valid = 0;
    s_fg_src_valid = 0;
}

void fg_lists_reset(void)
{
    for (GlFgList& l : s_fg_l) l.valid = 0;
    s_fg_cur = 2;
    s_fg_newer = 1;
    s_fg_older = 0;
    s_fg_cur_buf = -1;
    s_fg_partial = 0;
    s_fg_pending = 0;
    fg_list_open();
}

// Closing a list: primitive records for the triangles that meet the buffer.
static void close_prims(GlFgList& l)
{
    if (l.mapcap < l.ncmd) {
        void* m = fg_realloc(l.map, sizeof(int32_t) * l.ncmd);
        if (m == nullptr) {
            l.valid = 0;
            return;
        }
        l.map = static_cast<int32_t*>(m);
        l.mapcap = l.ncmd;
    }
    for (uint32_t i = 0; i < l.ncmd; i++) l.map[i] = -1;
    const GlFgRect& b = l.display;
    for (uint32_t i = 0; i < s_fg_nraw; i++) {
        const GlFgRawTri& r = s_fg_raw[i];
        if (!(r.area[2] >= b.x && r.area[0] < b.x + b.w && r.area[3] >= b.y && r.area[1] < b.y + b.h)) continue;
        const int32_t rel[4] = {r.area[0] - b.x, r.area[1] - b.y, r.area[2] - b.x, r.area[3] - b.y};
        uint32_t words[4];
        std::memcpy(words, rel, sizeof words);
        FgPrim p{};
        p.draw_word = r.cmd;
        p.identity = fg_hash(r.hash, words, 4);
        p.view_key = fg_hash(2166136261u, words, 4);
        for (int k = 0; k < 4; k++) p.rect[k] = static_cast<float>(rel[k]);
        for (int v = 0; v < 3; v++) {
            p.src[v] = r.src[v];
            p.sx[v] = r.x[v] - static_cast<float>(b.x);
            p.sy[v] = r.y[v] - static_cast<float>(b.y);
            p.vx[v] = r.view[v * 3];
            p.vy[v] = r.view[v * 3 + 1];
            p.vz[v] = r.view[v * 3 + 2];
            p.h[v] = r.h[v];
            std::memcpy(&p.vertex_word[v], &r.depth[v], sizeof(float));
        }
        if (!fg_prims_add(&l.prims, &p)) {
            l.valid = 0;
            return;
        }
        if (r.cmd < l.ncmd) l.map[r.cmd] = static_cast<int32_t>(l.prims.count - 1);
    }
}

void fg_rotate(void)
{
    GlFgList& l = s_fg_l[s_fg_cur];
    // A list that lost a command stays invalid, see (2).
    l.valid = l.lost ? 0 : 1;
    l.lost = 0;
    l.display = s_fg_cur_buf >= 0 ? s_fg_buf[s_fg_cur_buf] : GlFgRect{};
    l.wide_w = g_wide_w;
    l.wide_off = g_wide_off;
    l.scale = s_hr_scale;
    if (l.valid) close_prims(l);
    if (s_fg_partial) {
        s_fg_partial = 0;
        l.valid = 0;
    }
    s_fg_older = s_fg_newer;
    s_fg_newer = s_fg_cur;
    s_fg_rotations++;

    int32_t next = -1;
    for (int32_t i = 0; i < GL_FG_LISTS && next < 0; i++) {
        if (i == s_fg_newer || i == s_fg_older) continue;
        if (s_fg_pending && (i == s_fg_pa || i == s_fg_pb)) continue;
        next = i;
    }
    if (next < 0) {
        // Every list is held: the plan ends, its kept real frame shown.
        if (s_fg_k <= s_fg_n) s_fg_flushed++;
        fg_plan_end();
        s_fg_plan_forced_ends++;
        for (int32_t i = 0; i < GL_FG_LISTS && next < 0; i++)
            if (i != s_fg_newer && i != s_fg_older) next = i;
    }
    s_fg_cur = next;
    fg_list_open();
}

void fg_present_buffer(int32_t x, int32_t y, int32_t w, int32_t h)
{
    fg_buffers_note(x, y, w, h);
    const int32_t b = buffer_at(x, y);
    if (b >= 0 && b == s_fg_cur_buf) fg_rotate();
}

//---- recording -----------------------------------------------------------------------------------------

int32_t fg_opcode_recorded(int32_t op)
{
    return (op >= 1 && op <= 7) || (op >= 9 && op <= 17) || op == 20 || op == 21 || (op >= 23 && op <= 28) ||
           op == 33 || op == 39 || op == 41;
}

// Grows the current list for one more record of bytes; false when it cannot.
static bool list_grow(GlFgList& l, uint64_t bytes)
{
    if (l.used + bytes > l.cap) {
        uint64_t cap = l.cap ? l.cap : (uint64_t{1} << 20);
        while (cap < l.used + bytes) cap *= 2;
        void* d = fg_realloc(l.data, cap);
        if (d == nullptr) return false;
        l.data = static_cast<uint8_t*>(d);
        l.cap = cap;
    }
    if (l.ncmd == l.icap) {
        const uint32_t cap = l.icap ? l.icap * 2 : 8192;
        void* ix = fg_realloc(l.index, sizeof(uint32_t) * cap);
        if (ix == nullptr) return false;
        l.index = static_cast<uint32_t*>(ix);
        l.icap = cap;
    }
    return true;
}

int32_t fg_record(int32_t op, uint32_t flags, const void* payload, uint32_t size, int32_t px, int32_t py)
{
    if (op == 38) {   // a projection-source record: kept for the next triangle
        if (size >= sizeof(GlFgSource)) {
            std::memcpy(&s_fg_src, payload, sizeof(GlFgSource));
            s_fg_src_valid = 1;
            s_fg_src_seen++;
        }
        return -1;
    }
    if (!fg_opcode_recorded(op)) return -1;
    if (px >= 0) {
        const int32_t b = buffer_at(px, py);
        if (b >= 0 && b != s_fg_cur_buf) {
            if (s_fg_cur_buf < 0) {
                fg_list_open();   // what was drawn before any buffer was known is dropped
                s_fg_partial = 0;
            } else {
                fg_rotate();
            }
            s_fg_cur_buf = b;
        }
    }
    GlFgList& l = s_fg_l[s_fg_cur];
    const uint64_t padded = (static_cast<uint64_t>(size) + 3) & ~uint64_t{3};
    if (!list_grow(l, padded + 8)) {
        l.lost = 1;   // see (2)
        return -1;
    }
    l.index[l.ncmd] = static_cast<uint32_t>(l.used);
    const uint32_t header[2] = {static_cast<uint32_t>(op) | flags << 16, size};
    std::memcpy(l.data + l.used, header, 8);
    if (size > 0) std::memcpy(l.data + l.used + 8, payload, size);
    l.used += padded + 8;
    return static_cast<int32_t>(l.ncmd++);
}

//---- triangles -----------------------------------------------------------------------------------------

void fg_note_depths(int32_t enabled, const float z[3])
{
    s_fg_dz_valid = enabled ? 1 : 0;
    if (enabled)
        for (int v = 0; v < 3; v++) s_fg_dz[v] = z[v];
}

void fg_note_precise(int32_t enabled, const int32_t xy16[6])
{
    s_fg_pc_valid = enabled ? 1 : 0;
    if (enabled) std::memcpy(s_fg_pc, xy16, sizeof s_fg_pc);
}

void fg_record_triangle(int32_t cmd, uint32_t hash, const float x[3], const float y[3], const int32_t area[4])
{
    if (cmd < 0) {   // the command itself was not recorded
        s_fg_pc_valid = s_fg_dz_valid = s_fg_src_valid = 0;
        return;
    }
    if (s_fg_nraw == s_fg_rawcap) {
        const uint32_t cap = s_fg_rawcap ? s_fg_rawcap * 2 : 4096;
        void* r = fg_realloc(s_fg_raw, sizeof(GlFgRawTri) * cap);
        if (r == nullptr) {
            s_fg_l[s_fg_cur].lost = 1;   // a triangle without its record: see (2)
            s_fg_pc_valid = s_fg_dz_valid = s_fg_src_valid = 0;
            return;
        }
        s_fg_raw = static_cast<GlFgRawTri*>(r);
        s_fg_rawcap = cap;
    }
    GlFgRawTri& t = s_fg_raw[s_fg_nraw++];
    t = GlFgRawTri{};
    t.cmd = static_cast<uint32_t>(cmd);
    t.hash = hash;
    for (int v = 0; v < 3; v++) {
        t.x[v] = s_fg_pc_valid ? static_cast<float>(s_fg_pc[v * 2]) / 65536.0f : x[v];
        t.y[v] = s_fg_pc_valid ? static_cast<float>(s_fg_pc[v * 2 + 1]) / 65536.0f : y[v];
        t.depth[v] = s_fg_dz_valid && s_fg_dz[v] >= 1.0f ? s_fg_dz[v] : 0.0f;
    }
    bool match = s_fg_src_valid != 0;
    for (int v = 0; v < 3 && match; v++)
        match = std::fabs(static_cast<float>(s_fg_src.screen[v * 2]) - t.x[v]) <= 1.5f &&
                std::fabs(static_cast<float>(s_fg_src.screen[v * 2 + 1]) - t.y[v]) <= 1.5f;
    if (match) {
        for (int v = 0; v < 3; v++) {
            t.src[v] = s_fg_src.id[v];
            t.h[v] = static_cast<float>(s_fg_src.h[v]);
        }
        for (int k = 0; k < 9; k++) t.view[k] = static_cast<float>(s_fg_src.view[k]);
    }
    std::memcpy(t.area, area, sizeof t.area);
    s_fg_pc_valid = s_fg_dz_valid = s_fg_src_valid = 0;
}
