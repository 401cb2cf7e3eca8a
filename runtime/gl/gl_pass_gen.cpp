// gl_pass_gen.cpp - pass generations: the base image of a guest frame and
// the images render passes draw at phases inside its frame span, kept in
// three slots for the interpolation presenter, plus the pass planner's
// inputs and diagnostics and the PNG dumps of generations.
//
// Design notes
//  (1) A slot holds at most pass_gen_capacity images of its capture size:
//      256 MiB of 4-byte pixels shared by three slots, never more than 17.
//  (2) keys[0] is the base image's and is 0; keys[1..count-1] ascend. An
//      image is inserted by its key from the end and never below index 1;
//      the texture array moves with the keys.
//  (3) A slot's textures outlive the generation written into them and are
//      reused while the capture size stays; a new size deletes them first.
//  (4) Planning consumes the tick accumulators of the interval since the
//      last plan; the arithmetic is the pass planner's (render_pass_*).
// Sections: capacity and reservation, capture, writing, planning,
// diagnostics, dumps.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL3/SDL_timer.h>

#include "gl_internal.h"
#include "gl_wide.h"
#include "gpu/vram_png.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_frame_interp.h"

static int32_t        s_pass_budget_pct = -1;   // PSX_RENDER_PASS_BUDGET, read at the first plan
static int32_t        s_intervals_since_plan;   // guest frame intervals since the last plan
// What the accumulators held when the last plan took them; they are zeroed there, so these copies
// are what the rest of the plan works with.
static uint64_t       s_pass_ticks_last, s_idle_ticks_last, s_present_ticks_last;
static GlPassPlanDiag s_pass_plan_diag;
static char           s_pdump_dir[400];
static int32_t        s_pdump_left;
// Number of the next dumped generation in the file names. Arming again does not reset it, so a
// second series in one run continues the numbering and does not overwrite the first.
static uint64_t       s_pdump_gen;

//---- capacity and reservation --------------------------------------------------------------------------

int32_t pass_gen_capacity(int32_t w, int32_t h)
{
    // A negative side counts as 0, so the casts cannot turn it into a huge pixel count.
    const uint64_t px = static_cast<uint64_t>(w > 0 ? w : 0) * static_cast<uint64_t>(h > 0 ? h : 0);
    // Without a size there is nothing to divide by; the full image count is the answer until a
    // size is known.
    if (px == 0) return GL_PGEN_IMAGES;
    // Bytes of one image in all three slots, divided into 2^28. At 1920 x 1080 that is 268435456 /
    // 24883200, so 10 images; at 3840 x 2160 it is 2; at 7680 x 4320 it is 0, and pass_gen_reserve
    // then refuses even the base image.
    const uint64_t n = (uint64_t{1} << 28) / (px * 4 * 3);
    return n < GL_PGEN_IMAGES ? static_cast<int32_t>(n) : GL_PGEN_IMAGES;
}

// Makes sure the slot owns at least count textures of w x h. Returns 0 with *step naming the stage
// that failed, so step must not be null. Textures made before a failure stay counted in
// s_pgen_alloc_n and are found again by the next call.
int32_t pass_gen_reserve(int32_t slot, int32_t count, int32_t w, int32_t h, const char** step)
{
    if (count > pass_gen_capacity(w, h)) {
        *step = "generation_slot_cap";
        return 0;
    }
    if (s_pgen_alloc_w[slot] != w || s_pgen_alloc_h[slot] != h) {   // see (3)
        // Without a context the names can no longer be deleted, only forgotten, which the memset
        // does in either case.
        if (s_ctx != nullptr && s_pgen_alloc_n[slot] > 0) p_glDeleteTextures(s_pgen_alloc_n[slot], s_pgen_tex[slot]);
        std::memset(s_pgen_tex[slot], 0, sizeof s_pgen_tex[slot]);
        s_pgen_alloc_n[slot] = 0;
        s_pgen_alloc_w[slot] = w;
        s_pgen_alloc_h[slot] = h;
    }
    // Only the shortfall is created: a slot that already has 5 textures and is asked for 3 keeps
    // all 5.
    while (s_pgen_alloc_n[slot] < count) {
        *step = "generation_texture";
        GLuint t = 0;
        gl_drain_errors();
        p_glGenTextures(1, &t);
        if (t == 0) return 0;
        // gl_renderer_pass_note_cost compares this counter with its value at the pass's start, to
        // tell the cost model which passes also paid for an allocation.
        s_pass_allocs++;
        gl_tex_params(t, GL_NEAREST);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glBindTexture(GL_TEXTURE_2D, 0);
        // The name is stored and counted only once its storage has been specified, so the first
        // s_pgen_alloc_n names are the ones to delete.
        s_pgen_tex[slot][s_pgen_alloc_n[slot]++] = t;
    }
    return 1;
}

//---- capture -------------------------------------------------------------------------------------------

// A framebuffer over one generation texture, made on first use.
static GLuint s_pgen_read_fbo;

// Leaves the shared framebuffer bound for drawing with tex attached. The caller detaches the
// texture and unbinds, as pass_capture_into and pass_dump_generation both do.
static void bind_tex_draw(GLuint tex)
{
    if (s_pgen_read_fbo == 0) p_glGenFramebuffers(1, &s_pgen_read_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_pgen_read_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
}

// Forgets all slots and their textures. with_gl says that the context owning the names can still
// be called; without it the names are dropped and not deleted.
void pass_gen_release(bool with_gl)
{
    for (int32_t i = 0; i < GL_PGEN_SLOTS; i++) {
        if (with_gl && s_pgen_alloc_n[i] > 0) p_glDeleteTextures(s_pgen_alloc_n[i], s_pgen_tex[i]);
        std::memset(s_pgen_tex[i], 0, sizeof s_pgen_tex[i]);
        s_pgen_alloc_n[i] = s_pgen_alloc_w[i] = s_pgen_alloc_h[i] = 0;
        s_pgen[i] = GlPassGen{};
    }
    // The capture framebuffer's name is the old context's: kept, the next
    // capture would attach its texture to whatever the new context gave
    // that name to.
    if (with_gl && s_pgen_read_fbo != 0) p_glDeleteFramebuffers(1, &s_pgen_read_fbo);
    s_pgen_read_fbo = 0;
    s_pgen_cur = s_pgen_write = 0;
    s_pgen_promote = -1;
}

// Copies the slot's capture rectangle into tex. The rectangle, the capture size and the wide flag
// are read from s_pgen[slot], so they must be filled in before the call.
void pass_capture_into(GLuint tex, int32_t slot)
{
    hiw_flush_queue();
    const GlPassGen& g = s_pgen[slot];
    const int32_t s = s_hr_scale;
    GLuint src = s_hr_fbo;
    // cap_x and cap_y are unscaled and are multiplied here, while capture_w and capture_h are
    // already in framebuffer pixels: cap_x 320 at scale 4 starts the copy at 1280.
    int32_t sx = g.cap_x * s, sy = g.cap_y * s, w = g.capture_w, h = g.capture_h;
    if (g.wide) {
        const int32_t ws = wide_slot_of_base(g.cap_x);
        if (ws < 0) return;
        src = s_wide_fbo[ws];
        // A wide surface has its own framebuffer starting at x 0; cap_x has served its purpose in
        // finding that surface.
        sx = 0;
        sy = g.cap_y * s;
        w = g_wide_w * s;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    bind_tex_draw(tex);
    // The scissor test also clips blits, so a rectangle left over from drawing would cut the copy.
    p_glDisable(GL_SCISSOR_TEST);
    // Source and destination have the same size, so nearest filtering copies pixel for pixel.
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detached so that the shared framebuffer does not keep hold of a texture that
    // pass_gen_reserve may delete later.
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

//---- writing -------------------------------------------------------------------------------------------

void pass_gen_insert(GlPassGen* g, GLuint* tex, uint32_t key, GLuint t)
{
    int32_t i = g->count;
    // With keys 0, 100, 300 and a new 200, the 300 moves to index 3, the 100 stops the loop, and
    // 200 lands at index 2. An equal key stays in front of the new one.
    while (i > 1 && g->keys[i - 1] > key) {   // see (2)
        g->keys[i] = g->keys[i - 1];
        // The first move overwrites tex[count], the very place pass_gen_add_image took t from. t
        // was passed by value, so its name is not lost and the array remains a reordering of the
        // same textures.
        tex[i] = tex[i - 1];
        i--;
    }
    g->keys[i] = key;
    tex[i] = t;
    g->count++;
}

// Adds the picture just drawn to the generation being written. It gives up silently when the
// generation is closed or full or a texture cannot be had; the images already in it stay usable.
void pass_gen_add_image(uint32_t key)
{
    const int32_t slot = s_pgen_write;
    if (slot < 0 || slot >= GL_PGEN_SLOTS) return;
    GlPassGen& g = s_pgen[slot];
    // A promoted generation is what the presenter selects from, so its keys and textures must no
    // longer move.
    if (!g.valid || g.promoted || g.count > GL_PGEN_IMAGES - 1) return;
    if (g.count >= pass_gen_capacity(g.capture_w, g.capture_h)) return;
    const char* step = nullptr;
    if (!pass_gen_reserve(slot, g.count + 1, g.capture_w, g.capture_h, &step)) return;
    // The texture past the last image is free: images never hold more than count textures.
    const GLuint t = s_pgen_tex[slot][g.count];
    pass_capture_into(t, slot);
    pass_gen_insert(&g, s_pgen_tex[slot], key, t);
}

// Bit i of the mask stands for a valid slot i, so valid slots 0 and 2 give 5. The choice itself is
// made by render_pass_generation_write from the current slot, the mask and the opening orders.
int32_t pass_gen_choose_write(void)
{
    uint32_t mask = 0;
    uint64_t orders[GL_PGEN_SLOTS];
    for (int32_t i = 0; i < GL_PGEN_SLOTS; i++) {
        if (s_pgen[i].valid) mask |= 1u << i;
        orders[i] = s_pgen[i].order;
    }
    return render_pass_generation_write(s_pgen_cur, mask, orders, GL_PGEN_SLOTS);
}

// Starts a generation in the slot with the base image as its single image. cap and pass are x, y,
// width, height; cw and ch are the texture size. A return of 0 comes with the failed stage in
// *step.
int32_t pass_gen_open(int32_t slot, const int32_t cap[4], const int32_t pass[4], int32_t cw, int32_t ch,
                      int32_t wide, int32_t span, const char** step)
{
    if (!pass_gen_reserve(slot, 1, cw, ch, step)) return 0;
    GlPassGen& g = s_pgen[slot];
    // The reset also clears keys[0], which nothing below writes: it is the base image's key, see
    // (2).
    g = GlPassGen{};
    g.order = ++s_pgen_order;
    g.cycle = psx_cycle_count;
    g.cap_x = cap[0];
    g.cap_y = cap[1];
    g.cap_w = cap[2];
    g.cap_h = cap[3];
    g.pass_x = pass[0];
    g.pass_y = pass[1];
    g.pass_w = pass[2];
    g.pass_h = pass[3];
    g.capture_w = cw;
    g.capture_h = ch;
    g.wide = wide;
    g.span = span > 0 ? span : 1;
    g.flip_shown = s_pass_flip_shown;
    // Must follow the geometry fields above, because the capture reads them back from the slot.
    pass_capture_into(s_pgen_tex[slot][0], slot);
    g.count = 1;
    // Set last, after the base image is in place; from here on pass_gen_add_image accepts images
    // until promotion.
    g.valid = 1;
    return 1;
}

//---- planning ------------------------------------------------------------------------------------------

int32_t pass_budget_parse(const char* v)
{
    if (v == nullptr || v[0] == '\0') return 80;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The whole text must be a decimal number in 5..100: "50" gives 50, while "50%", "4" and "101"
    // all give 80.
    return *end == '\0' && n >= 5 && n <= 100 ? static_cast<int32_t>(n) : 80;
}

// The parser returns no negative value, so -1 means unread and the environment is asked once;
// later changes to the variable have no effect.
static int32_t budget_pct(void)
{
    if (s_pass_budget_pct < 0) s_pass_budget_pct = pass_budget_parse(std::getenv("PSX_RENDER_PASS_BUDGET"));
    return s_pass_budget_pct;
}

int32_t gl_renderer_pass_budget_pct(void) { return budget_pct(); }

void pass_gen_note_interval(void) { s_intervals_since_plan++; }

int32_t gl_renderer_pass_plan(uint32_t span, uint32_t offset, int32_t* phases, uint32_t capacity, uint32_t* wanted)
{
    gl_context_take("pass_plan");
    // The accumulators are taken and zeroed before any early return, so a refused plan still
    // consumes its interval and the next one does not see old ticks as spare time.
    s_pass_ticks_last = s_pass_ticks_accum;
    s_idle_ticks_last = s_idle_ticks_accum;
    s_present_ticks_last = s_present_ticks_accum;
    s_pass_ticks_accum = s_idle_ticks_accum = s_present_ticks_accum = 0;
    const int32_t intervals = s_intervals_since_plan;
    s_intervals_since_plan = 0;
    if (wanted != nullptr) *wanted = 0;
    gl_context_take("pass_ready");
    const FrameInterpSchedule& sch = s_interp_schedule;
    // Without a finished interval the ticks describe nothing to plan from. The negated comparisons
    // also turn away a NaN step or due time.
    if (gl_renderer_pass_unavailable() != 0 || intervals == 0 || phases == nullptr || capacity == 0 ||
        !(sch.step > 0.0) || !(sch.next_due > 0.0))
        return 0;
    const int32_t n = pass_gen_capacity(s_interp_w, s_interp_h);
    if (n < 2) return 0;
    // One image of the capacity is the base image's: 10 images at 1920 x 1080 leave 9 phases.
    uint32_t limit = static_cast<uint32_t>(n - 1);
    if (limit > capacity) limit = capacity;

    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    const double frame = freq / s_interp_source_hz;
    // A cost measured at another image size says nothing about this one; the plan then runs with a
    // cost of 0.
    const bool cost_ok = s_pass_cost_w == s_interp_w && s_pass_cost_h == s_interp_h;
    RenderPassPlanInput in{};
    in.first_present = sch.next_due;
    in.present_interval = sch.step;
    // Everything in the input is in ticks. At 60 Hz and 10,000,000 ticks a second, offset 1 and
    // span 2 start the window about 166,667 ticks after interval_start and make it about 333,333
    // long.
    in.frame_start = static_cast<double>(offset) * frame + sch.interval_start;
    in.frame_span = static_cast<double>(span) * frame;
    in.pass_cost = cost_ok ? render_pass_cost_estimate(&s_pass_cost) : 0.0;
    // Idle and present time together, less two presents at their smoothed cost: 6 ms idle, 3 ms
    // presenting and a 1 ms present leave 7 ms. Clamped at 0 when presents took more than there
    // was.
    const double spare = std::max(0.0, static_cast<double>(s_idle_ticks_last) +
                                           static_cast<double>(s_present_ticks_last) - 2.0 * s_present_cost_ema);
    in.budget = render_pass_budget(spare, static_cast<double>(s_pass_ticks_last), in.frame_span,
                                   static_cast<double>(budget_pct()) / 100.0);
    in.max_phases = limit;
    uint32_t found = 0;
    int32_t result = render_pass_plan_phases(&in, phases, &found);
    // When the cost model asks for it, the plan is made again with a cost of 0. The second call
    // overwrites both phases and found, so the diagnostics below describe that plan.
    if (result > 0 && cost_ok && render_pass_cost_note_plan(&s_pass_cost)) {
        s_pass_cost_rewarms++;
        in.pass_cost = 0.0;
        result = render_pass_plan_phases(&in, phases, &found);
    }
    if (wanted != nullptr) *wanted = found;

    // Reached by completed plans only; after an early return the diagnostics still show the plan
    // before.
    GlPassPlanDiag& d = s_pass_plan_diag;
    const double ms = 1000.0 / freq;
    d.plans++;
    d.frame = s_frame_count;
    // Starved means that phases were found, none could be planned, and the budget was not
    // positive.
    if (result == 0 && found > 0 && !(in.budget > 0.0)) d.starved++;
    d.idle_ms = static_cast<double>(s_idle_ticks_last) * ms;
    d.present_ms = static_cast<double>(s_present_ticks_last) * ms;
    d.pass_ms = static_cast<double>(s_pass_ticks_last) * ms;
    d.present_cost2_ms = 2.0 * s_present_cost_ema * ms;
    d.spare_ms = spare * ms;
    d.window_ms = in.frame_span * ms;
    d.cost_ms = in.pass_cost * ms;
    d.budget_ms = in.budget * ms;
    d.phases = static_cast<int32_t>(found);
    d.result = result;
    return result;
}

//---- diagnostics ---------------------------------------------------------------------------------------

void gl_renderer_pass_plan_diag(GlPassPlanDiag* out)
{
    if (out != nullptr) *out = s_pass_plan_diag;
}

void gl_renderer_pass_diag(GlPassGenDiag* out)
{
    gl_context_take("pass_diag");
    if (out == nullptr) return;
    out->promotions = s_pgen_promotions;
    out->presents = s_pgen_presents;
    out->blends = s_pgen_blends;
    out->expired = s_pgen_expired;
    out->unmatched = s_pgen_unmatched;
    out->service_presents = s_pgen_early;
    // Ticks to microseconds: 25,000 ticks at 10,000,000 a second are 2,500.
    out->cost_us = static_cast<uint64_t>(render_pass_cost_estimate(&s_pass_cost) * 1e6 /
                                         static_cast<double>(SDL_GetPerformanceFrequency()));
    out->images = s_pgen_cur >= 0 && s_pgen_cur < GL_PGEN_SLOTS ? static_cast<uint64_t>(s_pgen[s_pgen_cur].count) : 0;
    out->late = s_pgen_late;
    out->rewarms = s_pass_cost_rewarms;
}

// Counts what is allocated, not what the generations use, so textures kept for reuse are included.
// Three images of 1920 x 1080 come to 24,883,200 bytes.
uint64_t gl_renderer_pass_image_textures(uint64_t* bytes)
{
    uint64_t n = 0, b = 0;
    for (int32_t i = 0; i < GL_PGEN_SLOTS; i++) {
        n += static_cast<uint64_t>(s_pgen_alloc_n[i]);
        b += static_cast<uint64_t>(s_pgen_alloc_n[i]) * static_cast<uint64_t>(s_pgen_alloc_w[i]) *
             static_cast<uint64_t>(s_pgen_alloc_h[i]) * 4;
    }
    if (bytes != nullptr) *bytes = b;
    return n;
}

// Takes effect with the next generation: pass_gen_open copies the flag into it.
void gl_renderer_pass_set_flip_shown(int32_t on) { s_pass_flip_shown = on ? 1 : 0; }

//---- dumps ---------------------------------------------------------------------------------------------

void gl_renderer_pass_dump_arm(const char* folder, int32_t count)
{
    // A folder that does not fit with its terminator is refused, since a cut name would be another
    // folder. Any refused call also ends a series already armed.
    if (folder == nullptr || folder[0] == '\0' || count <= 0 || std::strlen(folder) >= sizeof s_pdump_dir) {
        s_pdump_left = 0;
        return;
    }
    std::snprintf(s_pdump_dir, sizeof s_pdump_dir, "%s", folder);
    s_pdump_left = count;
}

void pass_dump_generation(int32_t slot)
{
    if (s_pdump_left <= 0 || slot < 0 || slot >= GL_PGEN_SLOTS || s_ctx == nullptr) return;
    const GlPassGen& g = s_pgen[slot];
    if (g.capture_w <= 0 || g.capture_h <= 0) return;
    std::vector<unsigned char> rgb(static_cast<size_t>(g.capture_w) * static_cast<size_t>(g.capture_h) * 3);
    // Rows are 3 bytes a pixel without padding. With the default alignment of 4, a width of 321
    // would take 964 bytes a row instead of 963 and run past the buffer.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int32_t i = 0; i < g.count; i++) {
        bind_tex_draw(s_pgen_tex[slot][i]);
        // glReadPixels reads the read framebuffer, while bind_tex_draw binds for drawing, so the
        // same framebuffer is bound to both.
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_pgen_read_fbo);
        p_glReadPixels(0, 0, g.capture_w, g.capture_h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        char path[512];
        // The third generation's image 1 with key 200 becomes g002_01_a00200.png.
        std::snprintf(path, sizeof path, "%s/g%03llu_%02u_a%05u.png", s_pdump_dir,
                      static_cast<unsigned long long>(s_pdump_gen), static_cast<unsigned>(i),
                      static_cast<unsigned>(g.keys[i]));
        char err[128];
        // Folder and name relative to the working directory, neither followed: unwritable, skipped.
        vram_png_write_rgb_stored_under_cwd(path, rgb.data(), g.capture_w, g.capture_h, err, sizeof err);
    }
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Counted once per generation, whether or not its files could be written.
    s_pdump_gen++;
    s_pdump_left--;
}

void pass_dump_reset_for_tests(void)
{
    s_pdump_dir[0] = '\0';
    s_pdump_left = 0;
    s_pdump_gen = 0;
}
