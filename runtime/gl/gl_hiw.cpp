// gl_hiw.cpp - the high-resolution window's tiles: allocation and merging,
// the tile side of uploads, fills and copies, the tile blit and the
// capture size.
//
// When the full 1024 x 512 surface cannot be kept at the requested scale,
// the scaled surface stays at 1x and up to four tiles hold the displayed
// columns at the output scale s_out_scale. Every VRAM change reaches the
// tiles too: draws through the deferred queue (gl_hiw_queue.cpp), uploads,
// fills and copies through the functions here.
//
// Design notes
//  (1) Tiles are packed in slot order; a new tile goes after the tiles that
//      stay. A tile is never shrunk while the context lives.
//  (2) A new tile is filled from the 1x surface first, then from every old
//      tile over their overlap, texel for texel, so detail already drawn at
//      the output scale survives a merge; its stencil is then rebuilt.
//  (3) Each refusal line is printed once per context (s_hiw_refused_logged).
//  (4) Tile draws use the window blit program: positions in native VRAM
//      columns, u_xoff = -x0 and u_xhalf = (x1 - x0) / 2 map them into the
//      tile's viewport.
// Sections: allocation, coverage, uploads fills and copies, capture size.
#include <cstring>

#include "gl_internal.h"

int32_t s_hiw_refused_logged;

static int32_t hiw_scale(void) { return s_out_scale > 0 ? s_out_scale : 1; }

static void tile_objects_delete(HiresWindowTile* t)
{
    if (t->fbo != 0) p_glDeleteFramebuffers(1, &t->fbo);
    if (t->tex != 0) p_glDeleteTextures(1, &t->tex);
    if (t->rb != 0) p_glDeleteRenderbuffers(1, &t->rb);
    t->fbo = t->tex = t->rb = 0;
}

void hiw_release(bool with_gl)
{
    if (with_gl)
        for (int32_t i = 0; i < s_hiw_n; i++) tile_objects_delete(&s_hiw_t[i]);
    std::memset(s_hiw_t, 0, sizeof s_hiw_t);
    s_hiw_n = s_hiw_grows = 0;
    s_hiw_last_x0 = s_hiw_last_x1 = 0;
    s_hiw_refused_logged = 0;
    hiw_queue_release();
}

static void tile_spans(int32_t (*out)[2])
{
    for (int32_t i = 0; i < s_hiw_n; i++) {
        out[i][0] = s_hiw_t[i].x0;
        out[i][1] = s_hiw_t[i].x1;
    }
}

//---- allocation --------------------------------------------------------------------------------------

// Makes the tile's texture, renderbuffer and framebuffer; false (nothing
// left behind) on a GL error or an incomplete framebuffer.
static bool tile_make(HiresWindowTile* t, int32_t tw, int32_t th)
{
    gl_drain_errors();
    p_glGenTextures(1, &t->tex);
    gl_tex_params(t->tex, GL_NEAREST);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glGenRenderbuffers(1, &t->rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, t->rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, tw, th);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool ok = p_glGetError() == GL_NO_ERROR && make_fbo(&t->fbo, t->tex, t->rb) &&
                    p_glGetError() == GL_NO_ERROR;
    if (!ok) tile_objects_delete(t);
    return ok;
}

HiresWindowTile* hiw_alloc_tile(int32_t x0, int32_t x1, uint32_t merge)
{
    const int32_t s = hiw_scale();
    int32_t spans[GL_HIW_TILES][2];
    tile_spans(spans);
    const HiwAttempt a{x0, x1, merge};
    if (x0 >= x1 || !hiw_attempt_fits(spans, s_hiw_n, a, s, s_gl_max_dim, s_vram_budget)) return nullptr;
    const int32_t tw = (x1 - x0) * s, th = GL_VRAM_H * s;
    HiresWindowTile nt{x0, x1, 0, 0, 0};
    if (!tile_make(&nt, tw, th)) {
        if (!s_hiw_refused_logged)
            gl_log("vandrosel: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n", tw,
                   th);
        s_hiw_refused_logged = 1;
        return nullptr;
    }
    // Fill, see (2).
    const int32_t h = s_hr_scale;
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, nt.fbo);
    p_glBlitFramebuffer(x0 * h, 0, x1 * h, GL_VRAM_H * h, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    for (int32_t i = 0; i < s_hiw_n; i++) {
        const HiresWindowTile& o = s_hiw_t[i];
        const int32_t c0 = o.x0 > x0 ? o.x0 : x0, c1 = o.x1 < x1 ? o.x1 : x1;
        if (c0 >= c1) continue;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, o.fbo);
        p_glBlitFramebuffer((c0 - o.x0) * s, 0, (c1 - o.x0) * s, th, (c0 - x0) * s, 0, (c1 - x0) * s, th,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Merge, see (1).
    int32_t k = 0;
    for (int32_t i = 0; i < s_hiw_n; i++) {
        if (merge & (1u << i)) {
            tile_objects_delete(&s_hiw_t[i]);
            continue;
        }
        s_hiw_t[k++] = s_hiw_t[i];
    }
    s_hiw_t[k] = nt;
    s_hiw_n = k + 1;
    for (int32_t i = s_hiw_n; i < GL_HIW_TILES; i++) s_hiw_t[i] = HiresWindowTile{};
    s_hiw_grows++;
    p_glBindFramebuffer(GL_FRAMEBUFFER, nt.fbo);
    p_glStencilMask(0xFF);
    p_glClearStencil(0);
    p_glClear(GL_STENCIL_BUFFER_BIT);
    rebuild_target_stencil_tiled(nt.fbo, tw, th, 0, 0, tw, th);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const int32_t n = s_hiw_n;
    gl_log("vandrosel: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, s, tw, th,
           static_cast<unsigned long long>(hiw_tile_bytes(x1 - x0, s) >> 20), n, n == 1 ? "" : "s");
    return &s_hiw_t[s_hiw_n - 1];
}

//---- coverage ----------------------------------------------------------------------------------------

HiresWindowTile* hiw_ensure(int32_t x0, int32_t x1)
{
    if (s_hq_n > 0) hiw_flush_queue();
    int32_t spans[GL_HIW_TILES][2];
    tile_spans(spans);
    HiwAttempt at[3];
    int32_t hit = -1;
    const int32_t k = hiw_plan(spans, s_hiw_n, x0, x1, &hit, at);
    if (k < 0) return &s_hiw_t[hit];
    for (int32_t i = 0; i < k; i++) {
        HiresWindowTile* t = hiw_alloc_tile(at[i].x0, at[i].x1, at[i].merge);
        if (t != nullptr) return t;
    }
    if (k > 0 && !s_hiw_refused_logged) {
        const int32_t a = at[k - 1].x0, b = at[k - 1].x1, n = s_hiw_n;
        gl_log("vandrosel: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
               "%llu MiB budget); that display presents at 1x\n",
               a, b, hiw_scale(), n, n == 1 ? "" : "s", s_gl_max_dim,
               static_cast<unsigned long long>(s_vram_budget >> 20));
        s_hiw_refused_logged = 1;
    }
    return nullptr;
}

//---- uploads, fills and copies -----------------------------------------------------------------------

void hiw_blit_begin(const HiresWindowTile* t, uint32_t src_tex, int32_t src_div, int32_t src_x, int32_t src_y,
                    int32_t mask_set)
{
    const int32_t s = hiw_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    p_glViewport(0, 0, (t->x1 - t->x0) * s, GL_VRAM_H * s);
    p_glEnable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_blit_hi_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, src_tex);
    p_glUniform1i(s_uBhSrc, 0);
    p_glUniform1i(s_uBhMaskset, mask_set ? 1 : 0);
    p_glUniform1i(s_uBhSrcDiv, src_div);
    p_glUniform2i(s_uBhSrcOff, src_x, src_y);
    p_glUniform1f(s_uBhShift, s_shift_hi);
    p_glUniform1f(s_uBhXoff, static_cast<float>(-t->x0));
    p_glUniform1f(s_uBhXhalf, static_cast<float>(t->x1 - t->x0) * 0.5f);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
}

static void quad(float x0, float y0, float x1, float y1, float v[12])
{
    const float q[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    std::memcpy(v, q, sizeof q);
}

void hiw_tiles_upload(const int32_t* rects, int32_t count)
{
    if (!s_hiw || s_hiw_n == 0 || count <= 0 || s_blit_hi_prog == 0) return;
    if (s_hq_n > 0) hiw_flush_queue();
    const int32_t s = hiw_scale();
    for (int32_t i = 0; i < s_hiw_n; i++) {
        const HiresWindowTile& t = s_hiw_t[i];
        bool begun = false;
        for (int32_t r = 0; r < count; r++) {
            const int32_t* q = rects + 4 * r;   // x0, y0, x1, y1 inclusive
            const int32_t c0 = q[0] > t.x0 ? q[0] : t.x0, c1 = q[2] + 1 < t.x1 ? q[2] + 1 : t.x1;
            if (c0 >= c1) continue;
            if (!begun) hiw_blit_begin(&t, s_up_tex, s, t.x0, 0, 0);
            begun = true;
            p_glScissor((c0 - t.x0) * s, q[1] * s, (c1 - c0) * s, (q[3] - q[1] + 1) * s);
            float v[12];
            quad(static_cast<float>(c0), static_cast<float>(q[1]), static_cast<float>(c1),
                 static_cast<float>(q[3] + 1), v);
            blit_two_passes_at(s_uBhStpPass, v, GL_ALWAYS, 0, GL_REPLACE, 1, GL_REPLACE);
        }
        if (begun) {
            p_glBindBuffer(GL_ARRAY_BUFFER, 0);
            p_glBindTexture(GL_TEXTURE_2D, 0);
            gl_draw_state_restore();
        }
    }
}

void hiw_clear_rect(int32_t x, int32_t y, int32_t w, int32_t h, float r, float g, float b)
{
    if (!s_hiw || s_hiw_n == 0 || w <= 0 || h <= 0) return;
    if (s_hq_n > 0) hiw_flush_queue();
    const int32_t s = hiw_scale();
    for (int32_t i = 0; i < s_hiw_n; i++) {
        const HiresWindowTile& t = s_hiw_t[i];
        const int32_t c0 = x > t.x0 ? x : t.x0, c1 = x + w < t.x1 ? x + w : t.x1;
        if (c0 >= c1) continue;
        p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        p_glEnable(GL_SCISSOR_TEST);
        p_glScissor((c0 - t.x0) * s, y * s, (c1 - c0) * s, h * s);
        p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        p_glClearColor(r, g, b, 0.0f);
        p_glStencilMask(0xFF);
        p_glClearStencil(0);
        p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_tiles_clear(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float r, float g, float b)
{
    hiw_clear_rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1, r, g, b);
}

// The copy's mask passes (as the scaled surface's copy draws them).
static void copy_tile_passes(const float v[12])
{
    if (s_mask_check)
        blit_two_passes_at(s_uBhStpPass, v, GL_EQUAL, 0, s_mask_set ? GL_INVERT : GL_KEEP, 0, GL_INVERT);
    else
        blit_two_passes_at(s_uBhStpPass, v, GL_ALWAYS, s_mask_set ? 1 : 0, GL_REPLACE, 1, GL_REPLACE);
}

// Stages one chunk of the copy's source, copy columns [k0, k1), at the
// output scale where tiles hold it: the high-resolution scratch gets, from
// its column 0, the chunk's source columns that lie in a tile (a source
// wrapping past column 1023 or row 511 in up to four pieces); hi[k] says
// which copy columns did. False when the scratch cannot hold the chunk at the
// output scale (the chunk then takes the 1x source).
static bool stage_hi_source(int32_t sx, int32_t sy, int32_t k0, int32_t k1, int32_t h, uint8_t* hi)
{
    static int32_t refused;
    const int32_t s = hiw_scale();
    const int32_t cw = k1 - k0;
    std::memset(hi + k0, 0, static_cast<size_t>(cw));
    if (s_hiw_scratch_tex == 0) return false;
    if (s_gl_max_dim > 0 && (cw * s > s_gl_max_dim || h * s > s_gl_max_dim)) return false;
    if (!stage_tex_grow(s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, cw * s, h * s,
                        "high-resolution copy scratch", &refused))
        return false;
    // Source pieces that do not wrap: VRAM columns [c0, c1) at copy column
    // c0 + ox (scratch column c0 + ox - k0), rows [r0, r1) at copy row r0 + oy.
    const int32_t a0 = sx + k0, a1 = sx + k1;
    int32_t xs[2][3];
    int32_t nx = 0;
    if (a0 < GL_VRAM_W) {
        xs[nx][0] = -sx;
        xs[nx][1] = a0;
        xs[nx][2] = a1 < GL_VRAM_W ? a1 : GL_VRAM_W;
        nx++;
    }
    if (a1 > GL_VRAM_W) {
        xs[nx][0] = GL_VRAM_W - sx;
        xs[nx][1] = a0 > GL_VRAM_W ? a0 - GL_VRAM_W : 0;
        xs[nx][2] = a1 - GL_VRAM_W;
        nx++;
    }
    const int32_t ys[2][3] = {{0, sy, sy + h < GL_VRAM_H ? sy + h : GL_VRAM_H}, {GL_VRAM_H - sy, 0, sy + h - GL_VRAM_H}};
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hiw_scratch_fbo);
    bool any = false;
    for (int32_t i = 0; i < s_hiw_n; i++) {
        const HiresWindowTile& t = s_hiw_t[i];
        for (int32_t p = 0; p < nx; p++) {
            const int32_t c0 = xs[p][1] > t.x0 ? xs[p][1] : t.x0, c1 = xs[p][2] < t.x1 ? xs[p][2] : t.x1;
            if (c0 >= c1) continue;
            const int32_t ox = xs[p][0];   // copy column = VRAM column + ox
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
            for (const auto& yp : ys) {
                if (yp[1] >= yp[2]) continue;
                const int32_t oy = yp[0] - yp[1];
                p_glBlitFramebuffer((c0 - t.x0) * s, yp[1] * s, (c1 - t.x0) * s, yp[2] * s, (c0 + ox - k0) * s,
                                    (yp[1] + oy) * s, (c1 + ox - k0) * s, (yp[2] + oy) * s, GL_COLOR_BUFFER_BIT,
                                    GL_NEAREST);
            }
            std::memset(hi + (c0 + ox), 1, static_cast<size_t>(c1 - c0));
            any = true;
        }
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    return any;
}

// One piece of a copy's destination that does not wrap, cut to the chunk of
// copy columns [k0, k1) staged: destination columns [x0, x1) and rows
// [y0, y1) inside VRAM, where destination (X, Y) takes the copy's texel
// (X - vdx, Y - vdy) (vdx, vdy: the destination's origin, moved back by
// 1024 or 512 for the part that wrapped), from the high-resolution scratch
// where hi says so (its column 0 is copy column k0), else from the copy
// scratch (the whole copy at 1x).
static void tiles_copy_piece(int32_t vdx, int32_t vdy, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t k0,
                             int32_t k1, bool have_hi, const uint8_t* hi)
{
    const int32_t s = hiw_scale();
    if (x0 < vdx + k0) x0 = vdx + k0;
    if (x1 > vdx + k1) x1 = vdx + k1;
    if (x0 >= x1) return;
    for (int32_t i = 0; i < s_hiw_n; i++) {
        const HiresWindowTile& t = s_hiw_t[i];
        const int32_t c0 = x0 > t.x0 ? x0 : t.x0, c1 = x1 < t.x1 ? x1 : t.x1;
        if (c0 >= c1) continue;
        bool begun = false;
        int32_t run0 = c0;
        while (run0 < c1) {
            const uint8_t kind = have_hi ? hi[run0 - vdx] : 0;
            int32_t run1 = run0 + 1;
            while (run1 < c1 && (have_hi ? hi[run1 - vdx] : 0) == kind) run1++;
            if (kind)
                hiw_blit_begin(&t, s_hiw_scratch_tex, 1, (t.x0 - vdx - k0) * s, -vdy * s, s_mask_set);
            else
                hiw_blit_begin(&t, s_scratch_tex, s, t.x0 - vdx, -vdy, s_mask_set);
            begun = true;
            p_glScissor((run0 - t.x0) * s, y0 * s, (run1 - run0) * s, (y1 - y0) * s);
            float v[12];
            quad(static_cast<float>(run0), static_cast<float>(y0), static_cast<float>(run1), static_cast<float>(y1), v);
            copy_tile_passes(v);
            run0 = run1;
        }
        if (begun) {
            p_glBindBuffer(GL_ARRAY_BUFFER, 0);
            p_glBindTexture(GL_TEXTURE_2D, 0);
            gl_draw_state_restore();
        }
    }
}

// The tiles' side of a copy whose source the scaled surface's copy staged
// whole, copy-relative, in the copy scratch (at 1x here). A destination that
// wraps past column 1023 or row 511 is drawn in up to four pieces. Source
// columns a tile holds are taken at the output scale, in chunks of columns
// the GPU limit allows at that scale. A chunk stages its source from the
// tiles just before it lands, so the chunks go right to left when the
// destination lies right of the source and left to right otherwise: no
// chunk reads columns an earlier chunk of an overlapping copy wrote.
void hiw_tiles_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (!s_hiw || s_hiw_n == 0 || w <= 0 || h <= 0 || s_blit_hi_prog == 0) return;
    if (s_hq_n > 0) hiw_flush_queue();
    static uint8_t hi[GL_VRAM_W];
    const int32_t s = hiw_scale();
    int32_t chunk = w;
    if (s_gl_max_dim > 0 && chunk * s > s_gl_max_dim) chunk = s_gl_max_dim / s > 0 ? s_gl_max_dim / s : 1;
    const int32_t chunks = (w + chunk - 1) / chunk;
    const bool right_first = sx - dx < 0;
    const int32_t xs[2][3] = {{dx, dx, dx + w < GL_VRAM_W ? dx + w : GL_VRAM_W}, {dx - GL_VRAM_W, 0, dx + w - GL_VRAM_W}};
    const int32_t ys[2][3] = {{dy, dy, dy + h < GL_VRAM_H ? dy + h : GL_VRAM_H}, {dy - GL_VRAM_H, 0, dy + h - GL_VRAM_H}};
    for (int32_t n = 0; n < chunks; n++) {
        const int32_t c = right_first ? chunks - 1 - n : n;
        const int32_t k0 = c * chunk, k1 = k0 + chunk < w ? k0 + chunk : w;
        const bool have_hi = stage_hi_source(sx, sy, k0, k1, h, hi);
        for (int32_t j = 0; j < 2; j++)
            for (int32_t i = 0; i < 2; i++)
                if (xs[i][1] < xs[i][2] && ys[j][1] < ys[j][2])
                    tiles_copy_piece(xs[i][0], ys[j][0], xs[i][1], xs[i][2], ys[j][1], ys[j][2], k0, k1, have_hi, hi);
    }
}

//---- capture size --------------------------------------------------------------------------------------

void hiw_capture_size(int32_t w, int32_t h, int32_t four_three, int32_t* out_w, int32_t* out_h)
{
    if (out_w == nullptr || out_h == nullptr) return;
    *out_w = w;
    *out_h = h;
    if (!s_hiw) return;
    int32_t ww = 0, wh = 0;
    if (s_win != nullptr) SDL_GetWindowSizeInPixels(s_win, &ww, &wh);
    hiw_capture_fit(w, h, four_three, ww, wh, s_aspect_num, s_aspect_den, out_w, out_h);
}
