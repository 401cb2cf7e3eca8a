// gl_pass.cpp - the OpenGL side of a render transaction: a pass, a stereo
// eye or a local view re-runs guest drawing, and this module makes the GPU
// copies of VRAM and their coherence state come out exactly as they went in.
//
// Design notes
//  (1) A transaction runs exactly while s_pass_active is 1. Begin backs up
//      the pass rectangle of the scaled surface (colour and stencil), of the
//      raw surface, of the native-wide surface x selects and of the CPU copy,
//      and saves the coherence records; restore puts all of it back, after
//      undoing the write guard's journal newest entry first.
//  (2) The backup set is one and reused. s_pb.valid means it still equals
//      VRAM: a begin with reuse set over the same rectangle, scale and wide
//      surface skips the copies (counted in s_pb.reused). A restore that
//      keeps the pass's colour leaves VRAM different from the backup, so it
//      clears s_pb.valid.
//  (3) Targets persist between passes and are re-made only when their size
//      changes, so a repeated pass creates no GL object (s_pass_allocs
//      unchanged); the cost model tells warm passes from cold ones by it.
//  (4) Every refusal leaves no transaction open and names its reason and the
//      step that failed in the begin diagnostics.
//  (5) With PSX_RENDER_PASS_VERIFY on, begin reads the rectangle of both
//      surfaces and hashes the whole CPU copy; a restore without keep reads
//      and hashes again and s_pv_ok says whether everything matched.
// Sections: state, availability, backup, begin, restore, entry points.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gl_wide.h"
#include "gpu/gpu_color.h"
#include "psx_passes.h"

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_PASS_BEGIN = 2301,
    GL_SITE_PASS_END = 2303,
    GL_SITE_LOCAL_END = 2305,
};

enum : int32_t { PASS_KIND_PASS = 0, PASS_KIND_STEREO = 1, PASS_KIND_LOCAL = 2 };

//---- state ---------------------------------------------------------------------------------------------

static int32_t  s_pass_local;           // the running transaction is a local view
static uint64_t s_local_commits;        // local views ended with commit
static uint64_t s_pass_begins;          // begins asked for, refused ones too

static int32_t s_pass_verify = -1;        // -1 until PSX_RENDER_PASS_VERIFY is read
static int32_t s_pv_ok = 1;               // the last verified restore matched
static int32_t s_pass_force_refuse = -1;   // -1 until PSX_RENDER_PASS_REFUSE is read

static GlPassBeginDiag s_pass_begin_diag;

// On for a variable that is set, non-empty and does not begin with "0".
static int32_t env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

//---- availability --------------------------------------------------------------------------------------

int32_t pass_force_refused(void)
{
    if (s_pass_force_refuse < 0) {
        s_pass_force_refuse = env_on("PSX_RENDER_PASS_REFUSE");
        if (s_pass_force_refuse) {
            std::fputs("vandrosel: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n", stderr);
            std::fflush(stderr);
        }
    }
    return s_pass_force_refuse;
}

int32_t gl_renderer_pass_unavailable(void)
{
    gl_context_take("pass_unavailable");
    if (s_ctx == nullptr || !s_raster_ok || !s_interp_enabled || s_interp_suspended || s_interp_source != 1 ||
        !(s_interp_source_hz > 0.0))
        return 1;
    if (s_hd_native_authority || (s_cpu_auth_dual && !render_pass_netplay_enabled()) || pass_force_refused() || s_hiw)
        return 2;
    if (s_interp_valid == 0) return 6;
    return 0;
}

int32_t gl_renderer_pass_ready(void)
{
    gl_context_take("pass_ready");
    return gl_renderer_pass_unavailable() == 0 ? 1 : 0;
}

int32_t gl_renderer_local_view_unavailable(void)
{
    if (s_ctx == nullptr || !s_raster_ok || s_hr_fbo == 0 || gpu_display_is_depth24()) return 1;
    if (!s_cpu_auth_dual || s_hiw || pass_force_refused()) return 2;
    return 0;
}

void pass_refuse_env_forget(void) { s_pass_force_refuse = -1; }

int32_t gl_renderer_pass_force_refuse(int32_t on)
{
    s_pass_force_refuse = on ? 1 : 0;
    return s_pass_force_refuse;
}

//---- backup --------------------------------------------------------------------------------------------

// The native-wide surface whose base is x, as its framebuffer; 0 for none.
static uint32_t wide_src_for(int32_t x)
{
    const int32_t slot = wide_slot_of_base(x);
    return slot >= 0 ? s_wide_fbo[slot] : 0;
}

// Makes a target for the backup and records the step and its GL status;
// 0 refuses the begin with the step's name.
static int32_t backup_target(const char* step, GLuint* tex, GLuint* rb, GLuint* fbo, int32_t* cw, int32_t* ch,
                             int32_t w, int32_t h, GLint internal, GLenum format, GLenum type, bool with_rb)
{
    s_pass_begin_diag.resource = step;
    const int32_t ok = pass_make_color_fbo(tex, rb, fbo, cw, ch, w, h, internal, format, type, with_rb);
    s_pass_begin_diag.gl_error = static_cast<uint64_t>(s_last_fbo_status);
    if (!ok) s_pass_begin_diag.reason = step;
    return ok;
}

// A begin's backup: copies the rectangle into the backup set; 0 with the
// reason set when a target or the CPU buffer cannot be had.
static int32_t backup_take(int32_t x, int32_t y, int32_t w, int32_t h, int32_t s)
{
    s_pb.valid = 0;
    if (!backup_target("backup_hr", &s_pb.hr_tex, &s_pb.hr_rb, &s_pb.hr_fbo, &s_pb.hr_w, &s_pb.hr_h, w * s, h * s,
                       GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true))
        return 0;
    if (!backup_target("backup_raw", &s_pb.raw_tex, nullptr, &s_pb.raw_fbo, &s_pb.raw_w, &s_pb.raw_h, w, h, GL_R16UI,
                       GL_RED_INTEGER, GL_UNSIGNED_SHORT, false))
        return 0;
    pass_blit(s_hr_fbo, s_pb.hr_fbo, x * s, y * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_raw_fbo, s_pb.raw_fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);

    s_pb.wide_src = wide_src_for(x);
    if (s_pb.wide_src != 0) {
        const int32_t ww = g_wide_w * s;
        if (!backup_target("backup_wide", &s_pb.wide_tex, &s_pb.wide_rb, &s_pb.wide_fbo, &s_pb.wide_w, &s_pb.wide_h,
                           ww, h * s, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true)) {
            s_pb.wide_src = 0;
            return 0;
        }
        pass_blit(s_pb.wide_src, s_pb.wide_fbo, 0, y * s, 0, 0, ww, h * s,
                  GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    const uint64_t need = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (need > s_pb.cpu_cap) {
        void* grown = std::realloc(s_pb.cpu, need * sizeof(uint16_t));
        if (grown == nullptr) {
            s_pass_begin_diag.reason = "backup_cpu";
            return 0;
        }
        s_pb.cpu = static_cast<uint16_t*>(grown);
        s_pb.cpu_cap = need;
    }
    for (int32_t r = 0; r < h; r++)
        std::memcpy(s_pb.cpu + static_cast<size_t>(r) * w, s_vram + static_cast<size_t>(y + r) * GL_VRAM_W + x,
                    static_cast<size_t>(w) * sizeof(uint16_t));

    s_pb.cpu_dirty = s_cpu_dirty;
    s_pb.pack_dirty = s_pack_dirty;
    std::memcpy(s_pb.up_rects, s_up_rects, sizeof s_pb.up_rects);
    s_pb.up_n = s_up_nrects;
    std::memcpy(s_pb.present_dirty, s_present_dirty, sizeof s_pb.present_dirty);
    s_pb.gpu_dirty = s_gpu_dirty;
    s_pb.stencil_valid = s_stencil_valid;
    // A present drawn inside the pass must not change what the next real
    // present skips or redraws.
    s_pb.force_present = s_force_present_remaining;
    s_pb.last_path = s_last_present_path;
    s_pb.last_dx = s_last_dx;
    s_pb.last_dy = s_last_dy;
    s_pb.last_dw = s_last_dw;
    s_pb.last_dh = s_last_dh;
    s_pb.x = x;
    s_pb.y = y;
    s_pb.w = w;
    s_pb.h = h;
    s_pb.scale = s;
    s_pb.valid = 1;
    return 1;
}

//---- verification --------------------------------------------------------------------------------------

// FNV-1a over the CPU copy as 131,072 little-endian 64-bit words; 0 without one.
static uint64_t cpu_hash(void)
{
    if (s_vram == nullptr) return 0;
    uint64_t h = 0xcbf29ce484222325ull;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s_vram);
    for (size_t i = 0; i < static_cast<size_t>(GL_VRAM_W) * GL_VRAM_H * 2 / 8; i++) {
        uint64_t word = 0;
        for (int b = 7; b >= 0; b--) word = (word << 8) | p[i * 8 + static_cast<size_t>(b)];
        h = (h ^ word) * 0x100000001b3ull;
    }
    return h;
}

// Grows *buf to bytes; false when it cannot.
static bool grow(void** buf, uint64_t* cap, uint64_t bytes)
{
    if (bytes <= *cap) return true;
    void* grown = std::realloc(*buf, bytes);
    if (grown == nullptr) return false;
    *buf = grown;
    *cap = bytes;
    return true;
}

// Reads the pass rectangle of both surfaces into hr and raw (sized for it).
static void read_rect(uint8_t* hr, uint16_t* raw)
{
    const int32_t s = s_hr_scale;
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glReadPixels(s_pass_x * s, s_pass_y * s, s_pass_w * s, s_pass_h * s, GL_RGBA, GL_UNSIGNED_BYTE, hr);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    p_glReadPixels(s_pass_x, s_pass_y, s_pass_w, s_pass_h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, raw);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

static uint64_t hr_bytes(void)
{
    const uint64_t s = static_cast<uint64_t>(s_hr_scale);
    return s * s * static_cast<uint64_t>(s_pass_w) * static_cast<uint64_t>(s_pass_h) * 4;
}

static uint64_t raw_bytes(void) { return static_cast<uint64_t>(s_pass_w) * static_cast<uint64_t>(s_pass_h) * 2; }

// At begin: the rectangle of both surfaces and the CPU hash. A buffer that
// cannot grow makes the later comparison fail rather than the begin.
static void verify_take(void)
{
    if (!grow(reinterpret_cast<void**>(&s_pb.pv_hr), &s_pb.pv_hr_cap, hr_bytes()) ||
        !grow(reinterpret_cast<void**>(&s_pb.pv_raw), &s_pb.pv_raw_cap, raw_bytes())) {
        s_pb.pv_hr_cap = s_pb.pv_raw_cap = 0;
        s_pb.pv_cpu_hash = ~cpu_hash();
        return;
    }
    read_rect(s_pb.pv_hr, s_pb.pv_raw);
    s_pb.pv_cpu_hash = cpu_hash();
}

// At a restore without keep: 1 when both surfaces and the CPU copy match begin.
static int32_t verify_check(void)
{
    const uint64_t hb = hr_bytes(), rb = raw_bytes();
    if (s_pb.pv_hr_cap < hb || s_pb.pv_raw_cap < rb) return 0;
    uint8_t* hr = static_cast<uint8_t*>(std::malloc(hb));
    uint16_t* raw = static_cast<uint16_t*>(std::malloc(rb));
    int32_t ok = 0;
    if (hr != nullptr && raw != nullptr) {
        read_rect(hr, raw);
        ok = std::memcmp(hr, s_pb.pv_hr, hb) == 0 && std::memcmp(raw, s_pb.pv_raw, rb) == 0 && cpu_hash() == s_pb.pv_cpu_hash;
    }
    std::free(hr);
    std::free(raw);
    return ok;
}

//---- begin ---------------------------------------------------------------------------------------------

// Refuses a begin: the reason stays in the diagnostics, nothing is open.
static int32_t refuse(const char* reason)
{
    s_pass_begin_diag.reason = reason;
    return 0;
}

// The one begin of every kind (pass 0, stereo eye 1, local view 2).
int32_t transaction_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t generation, int32_t phase,
                          int32_t reuse, int32_t kind)
{
    GlPassBeginDiag& d = s_pass_begin_diag;
    d = GlPassBeginDiag{};
    d.kind = kind;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    d.reuse = reuse;
    d.open_generation = generation;
    d.plan_period = phase;
    d.scale = s_hr_scale;
    d.leaks = static_cast<uint64_t>(s_pass_leaks);
    d.serial = ++s_pass_begins;
    d.reserved[0] = static_cast<uint64_t>(s_pass_active);
    d.status = kind == PASS_KIND_LOCAL    ? gl_renderer_local_view_unavailable()
               : kind == PASS_KIND_STEREO ? gl_renderer_stereo_unavailable()
                                          : gl_renderer_pass_unavailable();
    int32_t slot = -1;
    if (kind != PASS_KIND_STEREO && generation != 0) {   // the slot this pass's generation goes to
        slot = pass_gen_choose_write();
        if (slot >= 0) {
            s_pgen_write = slot;
            d.reserved[1] = static_cast<uint64_t>(slot) | static_cast<uint64_t>(s_pgen[slot].valid) << 8 |
                            static_cast<uint64_t>(s_pgen[slot].promoted) << 16;
        }
    }
    if (d.status != 0) return refuse("gl_status");
    if (s_pass_active) return refuse("gl_active");
    if (x < 0 || y < 0 || w < 1 || h < 1 || x > GL_VRAM_W - w || y > GL_VRAM_H - h) return refuse("rect_range");

    s_pass_allocs_begin = s_pass_allocs;
    flush_batches(GL_SITE_PASS_BEGIN);
    flush_uploads_if_any();

    const int32_t s = s_hr_scale;
    const bool wide = kind != PASS_KIND_LOCAL && s_interp_source_path == 1 && wide_src_for(x) != 0;
    d.target_w = (wide ? g_wide_w : w) * s;
    d.target_h = h * s;
    // A pass captures what the present shows: the present crop, which must
    // lie inside the pass rectangle, else the whole rectangle.
    int32_t cap[4] = {x, y, w, h};
    if (kind == PASS_KIND_PASS && !wide && s_present_crop_w > 0 && s_present_crop_h > 0) {
        const int32_t cx = x + s_present_crop_dx, cy = y + s_present_crop_dy;
        if (cx < x || cy < y || cx + s_present_crop_w > x + w || cy + s_present_crop_h > y + h)
            return refuse("present_crop");
        cap[0] = cx;
        cap[1] = cy;
        cap[2] = s_present_crop_w;
        cap[3] = s_present_crop_h;
        d.target_w = s_present_crop_w * s;
        d.target_h = s_present_crop_h * s;
    }
    if (kind == PASS_KIND_PASS && generation != 0) {
        if (d.target_w != s_interp_w || d.target_h != s_interp_h) return refuse("capture_size");
        const int32_t rect[4] = {x, y, w, h};
        const char* step = nullptr;
        if (slot < 0 || !pass_gen_open(slot, cap, rect, d.target_w, d.target_h, wide ? 1 : 0, phase, &step)) {
            d.resource = step;
            return refuse(step != nullptr && std::strcmp(step, "generation_slot_cap") == 0 ? step
                                                                                        : "generation_reserve");
        }
    } else if (kind == PASS_KIND_PASS) {
        const GlPassGen* g = s_pgen_write >= 0 && s_pgen_write < GL_PGEN_SLOTS ? &s_pgen[s_pgen_write] : nullptr;
        if (g == nullptr || !g->valid || g->promoted || g->pass_x != x || g->pass_y != y || g->pass_w != w ||
            g->pass_h != h)
            return refuse("generation_state");
    }

    const bool reusable = reuse && s_pb.valid && s_pb.x == x && s_pb.y == y && s_pb.w == w && s_pb.h == h &&
                          s_pb.scale == s && s_pb.wide_src == wide_src_for(x);
    if (reusable) {
        s_pb.reused++;
    } else if (!backup_take(x, y, w, h, s)) {
        return 0;
    }
    d.resource = nullptr;

    s_pass_x = x;
    s_pass_y = y;
    s_pass_w = w;
    s_pass_h = h;
    if (s_pass_verify < 0) s_pass_verify = env_on("PSX_RENDER_PASS_VERIFY");
    if (s_pass_verify) verify_take();
    s_pass_local = kind == PASS_KIND_LOCAL;
    s_pj_cpu.count = 0;
    s_pass_active = 1;
    return 1;
}

//---- restore -------------------------------------------------------------------------------------------

// Rolls the transaction back; keep leaves the pass's colour on the scaled
// surface (and the wide surface) and only restores the stencil there.
void transaction_restore_ex(int32_t keep)
{
    if (!s_pass_active) return;
    const int32_t s = s_pb.scale;
    for (int32_t i = s_pj_cpu.count - 1; i >= 0; i--) {
        const GlPassJournalEntry& e = s_pj[i];
        pass_blit(e.hr_fbo, s_hr_fbo, 0, 0, s_pj_cpu.x[i] * s, s_pj_cpu.y[i] * s, s_pj_cpu.width[i] * s,
                  s_pj_cpu.height[i] * s, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        pass_blit(e.raw_fbo, s_raw_fbo, 0, 0, s_pj_cpu.x[i], s_pj_cpu.y[i], s_pj_cpu.width[i], s_pj_cpu.height[i],
                  GL_COLOR_BUFFER_BIT);
    }
    render_pass_journal_rollback(&s_pj_cpu, s_vram, GL_VRAM_W);

    const GLbitfield mask = keep ? GL_STENCIL_BUFFER_BIT : (GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_pb.hr_fbo, s_hr_fbo, 0, 0, s_pb.x * s, s_pb.y * s, s_pb.w * s, s_pb.h * s, mask);
    pass_blit(s_pb.raw_fbo, s_raw_fbo, 0, 0, s_pb.x, s_pb.y, s_pb.w, s_pb.h, GL_COLOR_BUFFER_BIT);
    if (s_pb.wide_src != 0 && wide_src_for(s_pb.x) == s_pb.wide_src) {
        pass_blit(s_pb.wide_fbo, s_pb.wide_src, 0, 0, 0, s_pb.y * s, s_pb.wide_w, s_pb.wide_h, mask);
        // The rows copied back no longer match what the slot's stencil tracking knows.
        wst_add(wide_slot_of_base(s_pb.x), 0, s_pb.y, g_wide_w, s_pb.y + s_pb.h);
    }
    for (int32_t r = 0; r < s_pb.h; r++)
        std::memcpy(s_vram + static_cast<size_t>(s_pb.y + r) * GL_VRAM_W + s_pb.x,
                    s_pb.cpu + static_cast<size_t>(r) * s_pb.w, static_cast<size_t>(s_pb.w) * sizeof(uint16_t));

    s_cpu_dirty = s_pb.cpu_dirty;
    s_pack_dirty = s_pb.pack_dirty;
    std::memcpy(s_up_rects, s_pb.up_rects, sizeof s_up_rects);
    s_up_nrects = s_pb.up_n;
    std::memcpy(s_present_dirty, s_pb.present_dirty, sizeof s_present_dirty);
    s_gpu_dirty = s_pb.gpu_dirty;
    s_stencil_valid = s_pb.stencil_valid;
    s_force_present_remaining = s_pb.force_present;
    s_last_present_path = s_pb.last_path;
    s_last_dx = s_pb.last_dx;
    s_last_dy = s_pb.last_dy;
    s_last_dw = s_pb.last_dw;
    s_last_dh = s_pb.last_dh;
    s_pass_active = 0;
    s_pass_local = 0;
    s_pb.valid = keep ? 0 : 1;

    if (keep) {
        present_tiles_mark(s_pass_x, s_pass_y, s_pass_x + s_pass_w - 1, s_pass_y + s_pass_h - 1);
        s_pv_ok = 1;
    } else if (s_pass_verify > 0) {
        s_pv_ok = verify_check();
    }
}

//---- entry points --------------------------------------------------------------------------------------

int32_t gl_renderer_pass_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t open_generation,
                               int32_t plan_period, int32_t reuse)
{
    gl_context_take("pass_begin");
    return transaction_begin(x, y, w, h, open_generation, plan_period, reuse, PASS_KIND_PASS);
}

void gl_renderer_pass_end(int32_t phase_key, int32_t capture)
{
    gl_context_take("pass_end");
    if (!s_pass_active) return;
    flush_batches(GL_SITE_PASS_END);
    flush_uploads_if_any();
    if (capture && phase_key != 0) pass_gen_add_image(static_cast<uint32_t>(phase_key));
    transaction_restore_ex(0);
}

int32_t gl_renderer_local_view_begin(int32_t x, int32_t y, int32_t w, int32_t h)
{
    gl_context_take("local_view_begin");
    return transaction_begin(x, y, w, h, 0, 0, 0, PASS_KIND_LOCAL);
}

int32_t gl_renderer_local_view_end(int32_t commit)
{
    gl_context_take("local_view_end");
    if (!s_pass_active || !s_pass_local) return 0;
    flush_batches(GL_SITE_LOCAL_END);
    flush_uploads_if_any();
    transaction_restore_ex(commit);
    if (commit) s_local_commits++;
    return 1;
}

void gl_renderer_pass_begin_diag(GlPassBeginDiag* out)
{
    if (out != nullptr) *out = s_pass_begin_diag;
}

uint32_t gl_renderer_pass_leaks(void) { return static_cast<uint32_t>(s_pass_leaks); }
int32_t  gl_renderer_pass_verify_vram(void) { return s_pv_ok; }
uint64_t gl_renderer_pass_journaled(void) { return s_pj_total; }
uint64_t gl_renderer_pass_backups_reused(void) { return s_pb.reused; }
uint64_t gl_renderer_local_view_commits(void) { return s_local_commits; }
