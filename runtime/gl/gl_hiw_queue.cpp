// gl_hiw_queue.cpp - the deferred draw queue: batches recorded for the
// high-resolution window's tiles and for native-wide targets, replayed
// tile by tile and target by target at the next flush.
//
// Design notes
//  (1) An entry copies its batch's vertices verbatim (6 words per
//      untextured vertex, 27 per textured one) into one growable store, so
//      the whole queue is streamed from one place and nothing refers to the
//      batch arrays once they are reused.
//  (2) Every entry is replayed into every tile its drawing area meets;
//      entries with a wide framebuffer are also replayed into that target.
//      The program and vertex array change only when the entry kind does.
//  (3) No entry survives a flush: hiw_flush_tail always empties the queue.
//  (4) A draw the queue cannot take is not lost: the queue is flushed and
//      the draw queued again into the emptied queue; should even that fail
//      it is replayed into the tiles at once from the caller's vertices.
// Sections: state, growth, queuing, replay.
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"

//---- state -------------------------------------------------------------------------------------------
HiresQueuedDraw* s_hq;
// Entries in use and entries allocated. Other parts of the renderer test s_hq_n before they flush,
// so it must be nonzero exactly while draws are pending.
int32_t          s_hq_n, s_hq_cap;
uint32_t*        s_hq_v;
// Both count 32-bit words, not bytes or vertices. Entries refer to the store by word offset, so
// their references survive a realloc that moves it.
uint64_t         s_hq_vn, s_hq_vcap;
// Copied into each draw as it is queued, so a later change does not affect draws already waiting.
int32_t          s_hq_depth_cur;
uint64_t         s_hq_flushes;
// One-shot switch: the next hiw_enqueue with a positive count clears it and returns null, which
// sends callers down their fallback path.
int32_t          s_hq_fail_next;

// Drops pending draws without replaying them and makes no GL call. With both capacities at 0, the
// next enqueue allocates afresh.
void hiw_queue_release(void)
{
    std::free(s_hq);
    std::free(s_hq_v);
    s_hq = nullptr;
    s_hq_v = nullptr;
    s_hq_n = s_hq_cap = 0;
    s_hq_vn = s_hq_vcap = 0;
}

//---- growth ------------------------------------------------------------------------------------------

static bool grow_entries(void)
{
    if (s_hq_n < s_hq_cap) return true;
    // Capacity runs 256, 512, 1024 and so on. The result stays in a local until it is known to be
    // good, so a failed realloc leaves the old array and its entries usable. A successful one may
    // move the array, which invalidates entry pointers handed out earlier.
    const int32_t cap = s_hq_cap > 0 ? s_hq_cap * 2 : 256;
    void* p = std::realloc(s_hq, static_cast<size_t>(cap) * sizeof(HiresQueuedDraw));
    if (p == nullptr) return false;
    s_hq = static_cast<HiresQueuedDraw*>(p);
    s_hq_cap = cap;
    return true;
}

// Makes room for need more words by doubling. An empty store starts at 65536 words, or at the
// first doubling that holds the request: 70000 words give 131072. With 60000 words used of 65536,
// a request for 10000 also gives 131072. On failure the store is unchanged.
static bool grow_words(uint64_t need)
{
    if (s_hq_vn + need <= s_hq_vcap) return true;
    uint64_t cap = s_hq_vcap;
    if (cap == 0) {
        cap = 65536;
        if (need > cap) {
            cap = 131072;
            while (cap < need) cap *= 2;
        }
    }
    while (cap < s_hq_vn + need) cap *= 2;
    void* p = std::realloc(s_hq_v, static_cast<size_t>(cap) * sizeof(uint32_t));
    if (p == nullptr) return false;
    s_hq_v = static_cast<uint32_t*>(p);
    s_hq_vcap = cap;
    return true;
}

//---- queuing -----------------------------------------------------------------------------------------

HiresQueuedDraw* hiw_enqueue(int32_t kind, const void* verts, int32_t count, int32_t words_per_vertex)
{
    if (count <= 0) return nullptr;
    const uint64_t words = static_cast<uint64_t>(count) * static_cast<uint64_t>(words_per_vertex);
    if (s_hq_fail_next) {
        s_hq_fail_next = 0;
        return nullptr;
    }
    // Nothing is counted until both arrays have room. If only the entries grow, the queue is still
    // consistent, just with spare capacity.
    if (!grow_entries() || !grow_words(words)) return nullptr;
    HiresQueuedDraw* e = &s_hq[s_hq_n++];
    // The slot may hold an entry from before the last flush. Zeroing it also makes wide_fbo 0,
    // which marks the draw as meant for tiles only until hiw_wide_set says otherwise.
    std::memset(e, 0, sizeof *e);
    e->kind = static_cast<uint8_t>(kind);
    // The drawing area is taken now because it may differ by the time of the replay. Both corners
    // are inclusive.
    e->area[0] = s_area_x1;
    e->area[1] = s_area_y1;
    e->area[2] = s_area_x2;
    e->area[3] = s_area_y2;
    e->mask_check = s_mask_check ? 1 : 0;
    e->depth = static_cast<uint8_t>(s_hq_depth_cur);
    e->vofs = s_hq_vn;
    e->vcount = count;
    // Neutral stretch; the 0 left by the memset would be a real scale factor, not "none".
    e->xscale = 1.0f;
    std::memcpy(s_hq_v + s_hq_vn, verts, static_cast<size_t>(words) * sizeof(uint32_t));
    s_hq_vn += words;
    return e;
}

// The flush resets the counts but keeps the storage, so the second try needs room for this draw
// alone. The returned entry is valid only until the next enqueue or flush, and the caller still
// has to fill in the blend, mask and texture fields it needs.
HiresQueuedDraw* hiw_enqueue_or_flush(int32_t kind, const void* verts, int32_t count, int32_t words_per_vertex)
{
    HiresQueuedDraw* e = hiw_enqueue(kind, verts, count, words_per_vertex);
    if (e == nullptr) {
        hiw_flush_queue();   // see (4)
        e = hiw_enqueue(kind, verts, count, words_per_vertex);
    }
    return e;
}

// The area's right edge is inclusive and the tile's is exclusive, hence the + 1. For a tile [320,
// 640), an area ending at column 319 does not meet it (320 > 320 fails), while one ending at 320
// does.
int32_t hiw_area_meets_tile(void)
{
    if (s_area_x2 < s_area_x1 || s_area_y2 < s_area_y1) return 0;
    for (int32_t i = 0; i < s_hiw_n; i++)
        if (s_area_x1 < s_hiw_t[i].x1 && s_area_x2 + 1 > s_hiw_t[i].x0) return 1;
    return 0;
}

static void replay_direct(const HiresQueuedDraw& e, const uint32_t* verts);

// Returns for_wide only when the draw was queued for the wide target, which tells the caller that
// side is taken care of. It returns 0 in the other cases, including draws queued or replayed for
// tiles only.
int32_t hiw_enqueue_geo(const void* verts, int32_t count, int32_t blend, int32_t mask_set, int32_t for_wide,
                        int32_t bd_kind)
{
    const int32_t wpv = static_cast<int32_t>(sizeof(GlGeoVertex) / 4);
    const bool wide = for_wide && g_wide_cur != 0 && s_ws_ablate == 0;
    // A wide draw is queued even when it meets no tile; the tile replay then skips it through
    // entry_in_tile.
    if (!wide && !hiw_area_meets_tile()) return 0;
    HiresQueuedDraw* e = hiw_enqueue_or_flush(HIQ_KIND_GEO, verts, count, wpv);
    if (e == nullptr) {
        if (wide) return 0;   // the caller draws into the wide target itself
        // A stand-alone entry built on the stack. The failed attempt has already flushed the
        // queue, so earlier draws are in the tiles before this one and the drawing order holds.
        HiresQueuedDraw one{};
        one.kind = HIQ_KIND_GEO;
        one.blend = static_cast<int8_t>(blend);
        one.mask_set = mask_set ? 1 : 0;
        one.mask_check = s_mask_check ? 1 : 0;
        one.area[0] = s_area_x1;
        one.area[1] = s_area_y1;
        one.area[2] = s_area_x2;
        one.area[3] = s_area_y2;
        one.vcount = count;
        one.xscale = 1.0f;
        one.depth = static_cast<uint8_t>(s_hq_depth_cur);
        replay_direct(one, static_cast<const uint32_t*>(verts));
        return 0;
    }
    e->blend = static_cast<int8_t>(blend);
    e->mask_set = mask_set ? 1 : 0;
    if (wide) {
        hiw_wide_set(e, bd_kind);
        return for_wide;
    }
    return 0;
}

// Adds the wide target's side to a queued entry, capturing the current framebuffer, offset and
// stretch. The scissor is stored as x, y, width and height in native units and multiplied by the
// output scale at replay. A null entry passes straight through.
HiresQueuedDraw* hiw_wide_set(HiresQueuedDraw* e, int32_t bd_kind)
{
    if (e == nullptr) return e;
    e->wide_fbo = g_wide_cur;
    e->xoff = wide_x_offset();
    float sc = 1.0f, ce = 0.0f;
    wide_bd_scale(bd_kind, &sc, &ce);
    e->xscale = sc;
    e->xcenter = ce;
    int32_t y1 = e->area[1], y2 = e->area[3];
    if (s_hiw) {
        e->scissor[0] = 0;
        e->scissor[2] = g_wide_w;
    } else {
        // Outside the window mode the side pads are cut off, and an active pass also limits the
        // rows to its own.
        e->scissor[0] = view_pad_left;
        e->scissor[2] = g_wide_w - view_pad_left - view_pad_right;
        if (s_pass_active) {
            if (y1 < s_pass_y) y1 = s_pass_y;
            if (y2 > s_pass_y + s_pass_h - 1) y2 = s_pass_y + s_pass_h - 1;
        }
    }
    // Turns inclusive rows into a start and a height inside VRAM: rows -8 to 239 give y 0 and
    // height 240. Rows 520 to 600 give 512 - 520 = -8, raised to 0 because GL rejects a negative
    // scissor height.
    const int32_t y = y1 > 0 ? y1 : 0;
    int32_t h = y2 >= GL_VRAM_H ? GL_VRAM_H - y : y2 - y + 1;
    if (h < 0) h = 0;
    e->scissor[1] = y;
    e->scissor[3] = h;
    return e;
}

//---- replay ------------------------------------------------------------------------------------------

// Both programs' window uniforms.
static void programs_window(float shift, float xoff, float xhalf)
{
    // glUniform writes to the program in use, so each program is selected in turn. The textured
    // program stays selected on return, and callers rely on that to set its sampler uniforms next.
    p_glUseProgram(s_geo_prog);
    p_glUniform1f(s_geo_uShift, shift);
    p_glUniform1f(s_geo_uXoff, xoff);
    p_glUniform1f(s_geo_uXhalf, xhalf);
    p_glUseProgram(s_tex_prog);
    p_glUniform1f(s_tex_uShift, shift);
    p_glUniform1f(s_tex_uXoff, xoff);
    p_glUniform1f(s_tex_uXhalf, xhalf);
}

static void programs_stretch(float scale, float centre)
{
    // Only wide entries change the stretch. The tile replay never sets it and depends on it being
    // back at scale 1, centre 0.
    p_glUseProgram(s_geo_prog);
    p_glUniform1f(s_geo_uXscale, scale);
    p_glUniform1f(s_geo_uXcenter, centre);
    p_glUseProgram(s_tex_prog);
    p_glUniform1f(s_tex_uXscale, scale);
    p_glUniform1f(s_tex_uXcenter, centre);
}

// Selects the entry kind's program, array and buffer when it changed, see (2).
static void kind_select(int32_t kind, int32_t* cur)
{
    if (*cur == kind) return;
    *cur = kind;
    if (kind == HIQ_KIND_TEX) {
        p_glUseProgram(s_tex_prog);
        p_glBindVertexArray(s_tex_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    } else {
        p_glUseProgram(s_geo_prog);
        p_glBindVertexArray(s_geo_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    }
}

// One entry's draw with its kind's program bound, as the batch flush draws it.
static void entry_draw(const HiresQueuedDraw& e, const uint32_t* verts)
{
    const int32_t n = e.vcount;
    if (e.kind == HIQ_KIND_TEX) {
        // Each entry's vertices replace the buffer's contents, so every draw starts at vertex 0.
        p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * static_cast<GLsizeiptr>(sizeof(GlTexVertex)),
                       verts, GL_STREAM_DRAW);
        bind_textured_resources(e.tex[0], e.tex[1], e.tex[2]);
        p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uMaskset, "u_maskset"), e.mask_set);
        depth_apply_ex(e.depth, 1);
        tex_draw_passes_ex(n, e.blend, e.mask_set, e.mask_check, 0, -1);
        if (e.depth != 0) depth_restore_ex(e.depth, 1, n);
        return;
    }
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * static_cast<GLsizeiptr>(sizeof(GlGeoVertex)), verts,
                   GL_STREAM_DRAW);
    // A negative blend means an opaque draw.
    if (e.blend < 0) p_glDisable(GL_BLEND);
    else apply_psx_blend(e.blend);
    mask_stencil_apply(e.mask_set, e.mask_check);
    depth_apply_ex(e.depth, 0);
    p_glDrawArrays(GL_TRIANGLES, 0, n);
    if (e.depth != 2) geo_bloom_passes(GL_TRIANGLES, n, e.blend, e.mask_set, -1);
    if (e.depth != 0) depth_restore_ex(e.depth, 0, n);
}

// The entry's columns and rows inside a tile; false when either is empty.
static bool entry_in_tile(const HiresQueuedDraw& e, const HiresWindowTile& t, int32_t* c0, int32_t* c1, int32_t* r0,
                          int32_t* r1)
{
    *c0 = e.area[0] > t.x0 ? e.area[0] : t.x0;
    *c1 = e.area[2] + 1 < t.x1 ? e.area[2] + 1 : t.x1;
    *r0 = e.area[1] > 0 ? e.area[1] : 0;
    *r1 = e.area[3] < GL_VRAM_H - 1 ? e.area[3] : GL_VRAM_H - 1;
    // Columns are half-open and rows inclusive, hence the two different comparisons. An area of
    // columns 100 to 400 in a tile [320, 640) gives c0 = 320 and c1 = 401, which is 81 columns.
    return *c0 < *c1 && *r0 <= *r1;
}

static void tile_bind(const HiresWindowTile& t)
{
    const int32_t s = s_out_scale > 0 ? s_out_scale : 1;
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    p_glViewport(0, 0, (t.x1 - t.x0) * s, GL_VRAM_H * s);
    p_glEnable(GL_SCISSOR_TEST);
    // Must come before the u_vram line, which needs the textured program it leaves selected. A
    // tile [320, 640) gets offset -320 and half width 160.
    programs_window(s_shift_hi, static_cast<float>(-t.x0), static_cast<float>(t.x1 - t.x0) * 0.5f);
    p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uVram, "u_vram"), 0);
    p_glActiveTexture(GL_TEXTURE0);
}

// Restores what the replays changed, see gl_batch.cpp (3).
static void replay_restore(void)
{
    // Back to the whole 1024-column surface: no offset, half width 512.
    programs_window(s_shift_hr, 0.0f, 512.0f);
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_draw_state_restore();
    if (!s_hiw) p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}

// Goes tile by tile and keeps queue order within each, so overlapping draws blend as they were
// issued. GL state is left changed; the caller must see that replay_restore follows.
static void replay_tiles(const HiresQueuedDraw* entries, int32_t n, const uint32_t* store)
{
    const int32_t s = s_out_scale > 0 ? s_out_scale : 1;
    for (int32_t i = 0; i < s_hiw_n; i++) {
        const HiresWindowTile& t = s_hiw_t[i];
        // The tile is bound at its first matching entry, so a tile nothing touches costs no GL
        // calls. The remembered kind starts over for each tile because tile_bind changes the
        // selected program.
        bool bound = false;
        int32_t cur = 0;
        for (int32_t k = 0; k < n; k++) {
            const HiresQueuedDraw& e = entries[k];
            int32_t c0, c1, r0, r1;
            if (!entry_in_tile(e, t, &c0, &c1, &r0, &r1)) continue;
            if (!bound) tile_bind(t);
            bound = true;
            kind_select(e.kind, &cur);
            p_glScissor((c0 - t.x0) * s, r0 * s, (c1 - c0) * s, (r1 - r0 + 1) * s);
            entry_draw(e, store + e.vofs);
        }
    }
}

static void replay_direct(const HiresQueuedDraw& e, const uint32_t* verts)
{
    HiresQueuedDraw one = e;
    // verts points at this draw's own first word, not at the shared store.
    one.vofs = 0;
    replay_tiles(&one, 1, verts);
    replay_restore();
}

// The tile replay leaves the entries and the changed GL state in place; the tail then draws the
// wide side, restores the state and empties the queue.
void hiw_flush_queue(void)
{
    if (s_hq_n > 0 && s_hiw && s_hiw_n > 0 && s_raster_ok) replay_tiles(s_hq, s_hq_n, s_hq_v);
    hiw_flush_tail();
}

// Called on its own, it draws only the wide targets and discards the tile side of the pending
// draws. Without a working rasteriser it just empties the queue.
void hiw_flush_tail(void)
{
    if (s_hq_n == 0) return;
    if (s_raster_ok) {
        const int32_t s = s_out_scale > 0 ? s_out_scale : 1;
        uint32_t bound = 0;
        int32_t cur = 0;
        bool drawn = false;
        for (int32_t k = 0; k < s_hq_n; k++) {
            const HiresQueuedDraw& e = s_hq[k];
            if (e.wide_fbo == 0) continue;
            // Entries are not sorted by target, so the framebuffer is bound again whenever
            // consecutive wide entries differ.
            if (e.wide_fbo != bound) {
                bound = e.wide_fbo;
                p_glBindFramebuffer(GL_FRAMEBUFFER, bound);
                p_glViewport(0, 0, g_wide_w * s, GL_VRAM_H * s);
                p_glEnable(GL_SCISSOR_TEST);
                programs_window(s_shift_hi, 0.0f, static_cast<float>(g_wide_w) * 0.5f);
                p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uVram, "u_vram"), 0);
                p_glUniform1i(gl_uniform_lookup(s_tex_prog, &s_uPalette, "u_palette"), 1);
                // programs_window has just changed the selected program, so an entry of the same
                // kind as the last must select its own again.
                cur = 0;
            }
            kind_select(e.kind, &cur);
            p_glScissor(e.scissor[0] * s, e.scissor[1] * s, e.scissor[2] * s, e.scissor[3] * s);
            // Offset and stretch are set per entry, since draws to one target can differ in them.
            // kind_select has already selected the program that these uniforms belong to.
            const float xoff = static_cast<float>(e.xoff);
            if (e.kind == HIQ_KIND_TEX) {
                p_glUniform1f(s_tex_uXoff, xoff);
                p_glUniform1f(s_tex_uXscale, e.xscale);
                p_glUniform1f(s_tex_uXcenter, e.xcenter);
            } else {
                p_glUniform1f(s_geo_uXoff, xoff);
                p_glUniform1f(s_geo_uXscale, e.xscale);
                p_glUniform1f(s_geo_uXcenter, e.xcenter);
            }
            entry_draw(e, s_hq_v + e.vofs);
            drawn = true;
        }
        if (drawn) programs_stretch(1.0f, 0.0f);
        // Runs even when no entry was wide, because it also undoes what replay_tiles changed
        // before this call.
        replay_restore();
    }
    // Only the counts go back to 0; the storage is kept for the next batches.
    s_hq_n = 0;
    s_hq_vn = 0;
}
