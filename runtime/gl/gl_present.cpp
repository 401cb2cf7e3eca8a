// gl_present.cpp - the present stage every presenter draws with, the rule
// that fits the picture into the window, the generic quad, the CPU-composed
// and blank presents, the display settings, and the host's presenter table.
//
// Design notes
//  (1) The present program draws one full-window triangle; u_uv_rect maps
//      the viewport's left, top, right and bottom edges to texture
//      coordinates, so a picture stored top row first (VRAM order) and one
//      stored bottom row first (a window capture) differ only in the rect.
//  (2) Minification: past 1.25 source texels per window pixel (at scale 2
//      and up) the quad averages up to 8 x 8 taps per pixel instead of
//      sampling once, so a 4x surface shown small is not aliased; at scale
//      1 it never does.
//  (3) Every setting that changes the look of an unchanged picture (aspect,
//      FMV filter, chroma smoothing, scanlines, gamma) forces the next two
//      presents and marks every tile, so a still screen shows the change.
//  (4) A CPU frame that cannot be uploaded (no pixels, an empty size, a side
//      past the GPU's limit) is not drawn, but the window is still cleared
//      and swapped, so the host sees one present per vblank.
// Sections: pure arithmetic, the stage, CPU and blank presents, settings,
// the presenter table.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gl_internal.h"
#include "gl_shaders.h"

//---- state ---------------------------------------------------------------------------------------------
int32_t  s_aspect_num = 4, s_aspect_den = 3;
// Zero samples CPU frames with nearest, 1 with plain linear, and 2 and 3 use linear plus sharp
// mode 1 or 2 of the present program. It counts only for presents that pass smooth.
int32_t  s_fmv_filter_cfg;
int32_t  s_fmv_chroma;
// Chroma smoothing runs only while this and s_fmv_chroma are both set.
int32_t  s_present_d24;
uint64_t s_fmv_chroma_frames;
int32_t  s_scanline_on;
float    s_scanline_strength = 0.5f;
float    s_present_gamma = 1.0f;

//---- pure arithmetic -----------------------------------------------------------------------------------

GlViewport present_fit(int32_t win_w, int32_t win_h, int32_t num, int32_t den)
{
    // A non-positive ratio falls back to 4:3, which also keeps the divisions below from dividing
    // by zero.
    if (num <= 0 || den <= 0) num = 4, den = 3;
    // Tries the full window width first. The product is taken in 64 bits so that a large ratio
    // cannot overflow. For 4:3 in a 1920 x 1080 window this gives 1440 rows, which is too tall, so
    // the full height is used instead: 1440 columns with a 240 pixel bar on each side.
    const int64_t fit_h = static_cast<int64_t>(win_w) * den / num;
    // An exact fit lands here too and gets y = 0, so it has no bars.
    if (fit_h <= win_h)
        return GlViewport{0, static_cast<int32_t>((win_h - fit_h) >> 1), win_w, static_cast<int32_t>(fit_h)};
    const int32_t fit_w = static_cast<int32_t>(static_cast<int64_t>(num) * win_h / den);
    return GlViewport{(win_w - fit_w) / 2, 0, fit_w, win_h};
}

// Tells whether either axis packs more than 1.25 real texels into a window pixel. At scale 4, 320
// source columns are 1280 texels; across 960 pixels that is 1.33, so the answer is 1, while across
// 1280 pixels it is 1.0 and the answer is 0 unless the height exceeds the limit.
int32_t present_uses_area_resolve(int32_t scale, int32_t src_w, int32_t src_h, int32_t vp_w, int32_t vp_h)
{
    if (scale < 2 || src_w <= 0 || src_h <= 0 || vp_w <= 0 || vp_h <= 0) return 0;
    const float rx = static_cast<float>(scale) * static_cast<float>(src_w) / static_cast<float>(vp_w);
    const float ry = static_cast<float>(scale) * static_cast<float>(src_h) / static_cast<float>(vp_h);
    return (rx > 1.25f || ry > 1.25f) ? 1 : 0;
}

// Gives a frame of 1 to 191 lines only its h/240 share of the viewport height, centred, instead of
// stretching it to full height. With 160 lines in a 1080 row viewport, the height becomes 720 and
// y moves down by 180. The width is left alone, and other heights return the viewport unchanged.
GlViewport present_short_frame(GlViewport vp, int32_t h)
{
    if (h < 1 || h > 191) return vp;
    const int64_t p = static_cast<int64_t>(h) * vp.h;
    // Keeps at least one row when the share would round down to zero.
    const int32_t nh = p >= 240 ? static_cast<int32_t>(p / 240) : 1;
    vp.y += (vp.h - nh) / 2;
    vp.h = nh;
    return vp;
}

//---- the stage -----------------------------------------------------------------------------------------

void present_window_size(int32_t* w, int32_t* h)
{
    int iw = 0, ih = 0;
    // A missing window, a failed query or a negative side all yield 0 x 0, so callers never see a
    // half-valid size.
    if (s_win == nullptr || !SDL_GetWindowSizeInPixels(s_win, &iw, &ih) || iw < 0 || ih < 0) iw = ih = 0;
    *w = iw;
    *h = ih;
}

bool present_window_begin(const GlViewport& vp, int32_t ww, int32_t wh)
{
    // Only the draw binding changes, so a framebuffer bound for reading stays bound.
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // A clear obeys the scissor box, so a leftover scissor would leave parts of the bars
    // uncleared.
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, ww, wh);
    // The clear is needed only when the picture leaves some of the window uncovered. The viewport
    // is left covering the whole window, not vp, and the result tells the caller whether there is
    // a border.
    const bool border = vp.x != 0 || vp.y != 0 || vp.w != ww || vp.h != wh;
    if (border) {
        p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
    }
    return border;
}

// Writes to whichever program is current, so the program owning these locations must be bound
// first. A location of -1 means the program lacks that uniform; without the on switch nothing is
// written at all.
void present_set_scanline(GLint on_loc, GLint strength_loc, GLint lines_loc, GLint scale_loc, float lines,
                          int32_t src_lines, int32_t vp_h)
{
    if (on_loc < 0) return;
    if (!s_scanline_on || lines <= 0.0f || src_lines <= 0 || vp_h <= 0) {
        p_glUniform1i(on_loc, 0);
        return;
    }
    p_glUniform1i(on_loc, 1);
    if (strength_loc >= 0) p_glUniform1f(strength_loc, s_scanline_strength);
    if (lines_loc >= 0) p_glUniform1f(lines_loc, lines);
    // Window pixels per source line: 240 lines shown 960 rows high give 4.
    if (scale_loc >= 0) p_glUniform1f(scale_loc, static_cast<float>(vp_h) / static_cast<float>(src_lines));
}

//---- program variants -----------------------------------------------------------------------------------
// Key: sharp mode (2 bits), chroma, scanlines, gamma.
static GlPresentProgram s_pv[32];
// Kept apart from the program name because a failed build also leaves 0 there. Without it a
// variant that cannot build would be compiled again on every present.
static uint8_t          s_pv_tried[32];

static GlPresentProgram general_program(void)
{
    return GlPresentProgram{s_present_prog,         s_present_uTex,     s_present_uUvRect,      s_present_uTexSize,
                            s_present_uSharpScale,  s_present_uSharp,   s_present_uGamma,       s_present_uChroma,
                            s_present_uScanline,    s_present_uScanStrength, s_present_uScanLines, s_present_uScanScale};
}

// Builds the present shader with its stages fixed by defines. On failure the returned prog is 0,
// which present_program_bind takes as the signal to use the general program.
static GlPresentProgram compile_variant(int32_t sharp, int32_t chroma, int32_t scan, int32_t gamma)
{
    GlPresentProgram v{};
    // The defines go after the first line, because GLSL requires a version directive to precede
    // everything but comments and blanks.
    const char* nl = std::strchr(GL_FS_PRESENT, '\n');
    if (nl == nullptr) return v;
    char defs[160];
    std::snprintf(defs, sizeof defs, "\n#define PV_SHARP %d\n#define PV_CHROMA %d\n#define PV_SCAN %d\n#define PV_GAMMA %d",
                  sharp, chroma, scan, gamma);
    // The copied first line ends before its newline. The defines open with a newline and end
    // without one, and the rest of the source starts with the original newline, so no two lines
    // run together.
    std::string fs(GL_FS_PRESENT, static_cast<size_t>(nl - GL_FS_PRESENT));
    fs += defs;
    fs += nl;
    v.prog = build_program(GL_VS_PRESENT, fs.c_str());
    if (v.prog == 0) return v;
    const GLuint p = v.prog;
    v.tex = p_glGetUniformLocation(p, "u_tex");
    v.uv_rect = p_glGetUniformLocation(p, "u_uv_rect");
    v.tex_size = p_glGetUniformLocation(p, "u_tex_size");
    v.sharp_scale = p_glGetUniformLocation(p, "u_sharp_scale");
    v.sharp = p_glGetUniformLocation(p, "u_sharp");
    v.gamma = p_glGetUniformLocation(p, "u_gamma");
    v.chroma = p_glGetUniformLocation(p, "u_chroma");
    v.scan = p_glGetUniformLocation(p, "u_scanline");
    v.scan_strength = p_glGetUniformLocation(p, "u_scanline_strength");
    v.scan_lines = p_glGetUniformLocation(p, "u_scanline_lines");
    v.scan_scale = p_glGetUniformLocation(p, "u_scanline_scale");
    return v;
}

// Picks the variant for these settings, building it on first use, and leaves it current with
// texture unit 0 and the common uniforms set. The caller sets the sizes, the rectangle and any
// scanline values before drawing.
const GlPresentProgram* present_program_bind(int32_t sharp, int32_t chroma, int32_t scan, float gamma)
{
    // Static because its address is returned; each fallback refills it.
    static GlPresentProgram general;
    // A gamma of 1 changes nothing, and one of 0 or below counts as off, so both select variants
    // without the gamma stage.
    const int32_t g = (gamma > 0.0f && gamma != 1.0f) ? 1 : 0;
    // Sharp mode 2 with chroma and gamma but no scanlines gives 2 + 4 + 16 = 22. The largest key
    // is 31, which is why the tables hold 32 entries.
    const int32_t key = (sharp & 3) | (chroma ? 4 : 0) | (scan ? 8 : 0) | (g ? 16 : 0);
    const GlPresentProgram* p = &s_pv[key];
    if (!s_pv_tried[key]) {
        s_pv_tried[key] = 1;
        s_pv[key] = compile_variant(sharp & 3, chroma ? 1 : 0, scan ? 1 : 0, g);
    }
    if (p->prog == 0) {   // a variant that does not build: the general program does every stage
        general = general_program();
        p = &general;
    }
    p_glUseProgram(p->prog);
    if (p->tex >= 0) p_glUniform1i(p->tex, 0);
    if (p->gamma >= 0) p_glUniform1f(p->gamma, gamma);
    if (p->sharp >= 0) p_glUniform1i(p->sharp, sharp);
    if (p->chroma >= 0) p_glUniform1i(p->chroma, chroma ? 1 : 0);
    // Uniform values stay with a program between draws, so an earlier "on" must be cleared here.
    // Switching scanlines on is left to present_set_scanline, which has the line counts.
    if (p->scan >= 0 && !scan) p_glUniform1i(p->scan, 0);
    return p;
}

// Forgets every variant, including failed ones, so the next bind builds again. Pass with_gl as
// false when no context is current: the names are then dropped without a GL call.
void present_variants_release(bool with_gl)
{
    for (int32_t i = 0; i < 32; i++) {
        if (with_gl && s_pv[i].prog != 0 && p_glDeleteProgram) p_glDeleteProgram(s_pv[i].prog);
        s_pv[i] = GlPresentProgram{};
        s_pv_tried[i] = 0;
    }
}

int32_t present_scanline_active(float lines, int32_t src_lines, int32_t vp_h)
{
    return s_scanline_on && lines > 0.0f && src_lines > 0 && vp_h > 0 ? 1 : 0;
}

// Unbinds the program at the end, so every uniform must be set before this call.
static void present_draw_triangle(void)
{
    p_glBindVertexArray(s_present_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

// Draws the rectangle sx, sy, sw, sh of a texture into a window viewport. The rectangle and tex_w,
// tex_h are in unscaled units; the texture itself holds scale times as many texels on each axis.
void present_target_quad(GLuint tex, float tex_w, float tex_h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                         int32_t smooth, int32_t vx, int32_t vy, int32_t vw, int32_t vh, int32_t top_first,
                         int32_t apply_gamma, int32_t scale)
{
    if (s_present_prog == 0 || tex_w <= 0.0f || tex_h <= 0.0f) return;
    const int32_t area = present_uses_area_resolve(scale, sw, sh, vw, vh);
    // Area averaging forces linear filtering even when the caller did not ask for smoothing.
    const GLint filter = (smooth || area) ? GL_LINEAR : GL_NEAREST;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glViewport(vx, vy, vw, vh);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Scanlines are drawn only for pictures stored top row first.
    const int32_t scan = top_first && present_scanline_active(tex_h, sh, vh);
    // Sharp mode 3 selects the averaging path. Gamma is passed as 1 unless the caller asks for it,
    // so a picture that already carries it is not corrected twice.
    const GlPresentProgram* p = present_program_bind(area ? 3 : 0, 0, scan, apply_gamma ? s_present_gamma : 1.0f);
    if (area) {
        const float s = static_cast<float>(scale);
        if (p->tex_size >= 0) p_glUniform2f(p->tex_size, s * tex_w, s * tex_h);
        if (p->sharp_scale >= 0)
            p_glUniform2f(p->sharp_scale, static_cast<float>(vw) / (s * static_cast<float>(sw)),
                          static_cast<float>(vh) / (s * static_cast<float>(sh)));
    }
    if (scan) present_set_scanline(p->scan, p->scan_strength, p->scan_lines, p->scan_scale, tex_h, sh, vh);
    // Half of one real texel in unscaled units, 0.125 at scale 4. Insetting the edges by it puts
    // them on texel centres, so linear filtering at the border does not blend in texels from
    // outside the rectangle.
    const float r = scale > 1 ? 0.5f / static_cast<float>(scale) : 0.5f;
    const float u0 = (static_cast<float>(sx) + r) / tex_w, u1 = (static_cast<float>(sx + sw) - r) / tex_w;
    const float vt = (static_cast<float>(sy) + r) / tex_h, vb = (static_cast<float>(sy + sh) - r) / tex_h;
    if (p->uv_rect >= 0) {
        // Top and bottom swap for a picture stored bottom row first, which turns it upright
        // without changing the geometry.
        if (top_first) p_glUniform4f(p->uv_rect, u0, vt, u1, vb);
        else p_glUniform4f(p->uv_rect, u0, vb, u1, vt);
    }
    present_draw_triangle();
}

// Scissor off, whole-window viewport, opaque black.
static void clear_window(int32_t w, int32_t h)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, w, h);
    p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
}

void present_force(int32_t presents)
{
    s_last_present_path = GL_PRESENT_PATH_NONE;
    // Only ever raises the count, so a longer run already requested is not cut short.
    if (s_force_present_remaining < presents) s_force_present_remaining = presents;
    present_tiles_mark_all();
}

// Ends a present: uses up one forced present, if any is pending, and records the path taken.
void present_done(int32_t path)
{
    if (s_force_present_remaining > 0) s_force_present_remaining--;
    s_last_present_path = path;
}

//---- CPU-composed and blank presents -----------------------------------------------------------------------

// Whether a w x h frame can be uploaded, see (4).
static bool cpu_frame_uploadable(const uint32_t* pixels, int32_t w, int32_t h)
{
    if (pixels == nullptr || w <= 0 || h <= 0) return false;
    // A limit of 0 or below disables the size check.
    return s_gl_max_dim <= 0 || (w <= s_gl_max_dim && h <= s_gl_max_dim);
}

// The CPU-frame present's upload and its draw into vp.
static void cpu_frame_draw(const uint32_t* pixels, int32_t w, int32_t h, int32_t smooth, int32_t crop_width,
                           GlViewport vp)
{
    float u1 = 1.0f;
    // Cropping narrows the viewport and the texture range together, so the picture keeps its
    // horizontal scale and the cut part stays black. With w = 640, a crop of 320 and a 1440 pixel
    // viewport, 720 pixels show u from 0 to 0.5. The whole frame is still uploaded.
    if (crop_width > 0 && crop_width < w) {
        const int64_t cw = static_cast<int64_t>(crop_width) * vp.w / w;
        vp.w = cw < 1 ? 1 : static_cast<int32_t>(cw);
        u1 = static_cast<float>(crop_width) / static_cast<float>(w);
    }
    p_glViewport(vp.x, vp.y, vp.w, vp.h);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_present_tex);
    // Maps the filter setting to -1 for nearest, 0 for plain linear, and 1 or 2 for a sharp mode.
    const int32_t f = smooth ? s_fmv_filter_cfg - 1 : -1;
    const GLint filter = f >= 0 ? GL_LINEAR : GL_NEAREST;
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Pixels are four bytes each, so rows are tightly packed at this alignment. A leftover value
    // of 8 would make GL expect padding after rows of odd width and skew the picture.
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage is allocated again only when the frame size changes. s_present_w and s_present_h
    // must therefore match what the texture really holds, or the partial update would not fit it.
    if (w != s_present_w || h != s_present_h) {
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_present_w = w;
        s_present_h = h;
    } else {
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const int32_t chroma = s_fmv_chroma && s_present_d24;
    const int32_t scan = present_scanline_active(fh, h, vp.h);
    const GlPresentProgram* p = present_program_bind(f >= 1 ? f : 0, chroma, scan, s_present_gamma);
    if (f >= 1 || chroma) {
        if (p->tex_size >= 0) p_glUniform2f(p->tex_size, fw, fh);
        if (p->sharp_scale >= 0)
            p_glUniform2f(p->sharp_scale, static_cast<float>(vp.w) / fw, static_cast<float>(vp.h) / fh);
    }
    if (scan) present_set_scanline(p->scan, p->scan_strength, p->scan_lines, p->scan_scale, fh, h, vp.h);
    // Row 0 of the frame is the top, so v runs downwards. The half texel inset also keeps the
    // cropped edge on the last visible column.
    if (p->uv_rect >= 0) p_glUniform4f(p->uv_rect, 0.5f / fw, 0.5f / fh, u1 - 0.5f / fw, 1.0f - 0.5f / fh);
    if (chroma) s_fmv_chroma_frames++;
    present_draw_triangle();
    p_glBindTexture(GL_TEXTURE_2D, 0);
}

// Shows a CPU-composed frame. An unusable frame skips only the draw; recording, capture, swap and
// bookkeeping still run.
void gl_renderer_present(const uint32_t* pixels, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3,
                         int32_t crop_width)
{
    gl_context_take("present");
    if (s_ctx == nullptr) return;
    interp_reset_history();
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    // Cleared before anything is drawn, because the fitted, shortened or cropped picture may not
    // cover the window.
    clear_window(ww, wh);
    // force_4_3 overrides the configured aspect for this present only and leaves the setting
    // unchanged.
    GlViewport vp = present_fit(ww, wh, force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den);
    vp = present_short_frame(vp, h);
    if (cpu_frame_uploadable(pixels, w, h) && s_present_prog != 0) cpu_frame_draw(pixels, w, h, smooth, crop_width, vp);
    pres_record(GL_PRESENT_PATH_CPU, 0, 0, w, h, vp.x, vp.y, vp.w, vp.h);
    // Comes before the swap, since the back buffer's contents are undefined afterwards.
    hold_capture_drawable();
    present_swap_tail();
    present_done(GL_PRESENT_PATH_CPU);
}

// Follows the same order as gl_renderer_present with no picture, recording the whole window as its
// area.
void gl_renderer_present_blank(void)
{
    gl_context_take("present_blank");
    if (s_ctx == nullptr) return;
    interp_reset_history();
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    clear_window(ww, wh);
    pres_record(GL_PRESENT_PATH_BLANK, 0, 0, 0, 0, 0, 0, ww, wh);
    hold_capture_drawable();
    present_swap_tail();
    present_done(GL_PRESENT_PATH_BLANK);
}

//---- settings, see (3) ---------------------------------------------------------------------------------------

// A changed setting shows at once: two presents forced, every tile marked.
// The held picture stays (a menu changing the aspect still shows it), but
// for a gamma change, which the held window picture carries baked in.
static void setting_changed(void) { present_force(2); }

void gl_renderer_set_display_aspect(int32_t num, int32_t den)
{
    gl_context_take("set_display_aspect");
    if (num <= 0 || den <= 0) num = 4, den = 3;
    // Ratios are compared as given, not reduced, so going from 4:3 to 8:6 counts as a change.
    if (num == s_aspect_num && den == s_aspect_den) return;
    s_aspect_num = num;
    s_aspect_den = den;
    setting_changed();
}

void gl_renderer_set_fmv_filter(uint32_t kind)
{
    gl_context_take("set_fmv_filter");
    // The range test runs on the unsigned value, so huge kinds are dropped before the cast could
    // turn them negative.
    if (kind > 3 || static_cast<int32_t>(kind) == s_fmv_filter_cfg) return;
    s_fmv_filter_cfg = static_cast<int32_t>(kind);
    setting_changed();
}

void gl_renderer_set_fmv_chroma_smoothing(int32_t on)
{
    gl_context_take("fmv_chroma");
    const int32_t v = on != 0 ? 1 : 0;
    if (v == s_fmv_chroma) return;
    s_fmv_chroma = v;
    setting_changed();
}

int32_t gl_renderer_fmv_chroma_smoothing(void) { return s_fmv_chroma; }

uint64_t gl_renderer_fmv_chroma_frames(void)
{
    gl_context_take("fmv_chroma_stats");
    return s_fmv_chroma_frames;
}

// Describes the frames being presented rather than a user setting, so it does not force a present.
void gl_renderer_note_present_depth24(int32_t on)
{
    gl_context_take("present_d24");
    s_present_d24 = on != 0 ? 1 : 0;
}

void gl_renderer_set_scanlines(int32_t on, float strength)
{
    gl_context_take("set_scanlines");
    const int32_t v = on != 0 ? 1 : 0;
    // NaN is tested first because it fails both range comparisons and would otherwise pass through
    // the clamp. It would also never equal the stored value, so every call would count as a
    // change.
    const float st = std::isnan(strength) ? 0.0f : (strength < 0.0f ? 0.0f : (strength > 1.0f ? 1.0f : strength));
    if (v == s_scanline_on && st == s_scanline_strength) return;
    s_scanline_on = v;
    s_scanline_strength = st;
    setting_changed();
}

int32_t gl_renderer_get_scanlines(float* strength)
{
    if (strength != nullptr) *strength = s_scanline_strength;
    return s_scanline_on;
}

void gl_renderer_set_post_gamma(float gamma)
{
    gl_context_take("set_post_gamma");
    // Infinities and NaN become 1; finite values are then held to 0.5 through 3.
    float g = std::isfinite(gamma) ? gamma : 1.0f;
    g = g < 0.5f ? 0.5f : (g > 3.0f ? 3.0f : g);
    // Values within 0.005 of 1, such as 1.004, snap to exactly 1, so present_program_bind can pick
    // a variant without the gamma stage.
    if (std::fabs(g - 1.0f) <= 0.005f) g = 1.0f;
    if (g == s_present_gamma) return;
    s_present_gamma = g;
    s_hold_kind = 0;
    setting_changed();
}

float gl_renderer_get_post_gamma(void) { return s_present_gamma; }

//---- the presenter table ---------------------------------------------------------------------------------------

static void op_present(const uint32_t* pixels, int32_t w, int32_t h, int32_t smooth, int32_t force_4_3,
                       int32_t flags)
{
    // The table's flags argument is passed on as crop_width: a positive value below w crops the
    // frame, and 0 shows its full width.
    gl_renderer_present(pixels, w, h, smooth, force_4_3, flags);
}

// Filled by position, so the entries must stay in the field order of GlPresenterOps.
static const GlPresenterOps k_presenter = {
    gl_renderer_flush_cpu_uploads,
    gl_renderer_sync_cpu,
    gl_renderer_present_blank,
    gl_renderer_present_vram,
    gl_renderer_present_wide_fbo,
    op_present,
    gl_renderer_set_interpolation_suspended,
    gl_renderer_note_present_depth24,
};

// The table is constant and lives as long as the program, so callers may keep the pointer and must
// not free it.
const GlPresenterOps* gl_presenter_get(void) { return &k_presenter; }
