// gl_pt.cpp - the present thread's OpenGL side: the frame slots the render
// thread draws the window picture into, the present thread's own context
// and framebuffers, the three callbacks the present thread calls, and its
// statistics as JSON.
//
// Design notes
//  (1) While the present thread runs, framebuffer 0 means the producer's
//      current slot (gl_bind_fb_redirect): a texture at the window size with
//      a depth-stencil renderbuffer. A swap queues the slot with a fence and
//      makes the next free slot current; the present thread blits the slot
//      onto the window from its own context, shared with the render
//      context, and swaps there.
//  (2) Contexts share textures and sync objects but not framebuffers, so
//      the present side keeps one framebuffer of its own per slot, made
//      again whenever the slot's generation changes.
//  (3) Ordering between the two threads is carried by fences only: the
//      producer's fence travels with the slot, the present's fence comes
//      back with it, and each side makes its GPU wait. No CPU waits on a
//      fence.
//  (4) A slot whose framebuffer is not complete would swallow every picture
//      presented through it, so it ends the present thread: the swaps go
//      back to the thread that draws, as after a failed start.
//  (5) The producer touches only its current slot, which is never queued or
//      presenting; slot names, sizes and generations are atomics because the
//      present thread reads them.
// Sections: state, slots, callbacks, start and end, the swap, switches and JSON.
#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_video.h>

#include <atomic>
#include <cassert>
#include <cstdio>

#include "gl_internal.h"
#include "gl_rt.h"
#include "psx_render_thread.h"

//---- state ---------------------------------------------------------------------------------------------

// Producer side (render context).
static std::atomic<GLuint>   s_pts_fbo[GL_PT_SLOTS], s_pts_tex[GL_PT_SLOTS];
static GLuint                s_pts_rb[GL_PT_SLOTS];
std::atomic<int32_t>         s_pts_w[GL_PT_SLOTS], s_pts_h[GL_PT_SLOTS];
static std::atomic<uint32_t> s_pts_gen[GL_PT_SLOTS];
static GLenum s_pt_format = GL_RGBA8;

// Present side (present context).
static GLuint   s_ptp_fbo[GL_PT_SLOTS];
static uint32_t s_ptp_gen[GL_PT_SLOTS];
std::atomic<int64_t> s_ptp_interval_gen{-1};   // -1: apply at the next present
static SDL_GLContext s_pt_ctx;

static int32_t s_pt_want;
int32_t s_pt_slots = 3;
std::atomic<int32_t> s_pt_on;
int32_t s_pt_fail_next_slot;

//---- slots ---------------------------------------------------------------------------------------------

static void slot_delete(int32_t i)
{
    GLuint fbo = s_pts_fbo[i].load(), tex = s_pts_tex[i].load();
    if (fbo != 0) p_glDeleteFramebuffers(1, &fbo);
    if (s_pts_rb[i] != 0) p_glDeleteRenderbuffers(1, &s_pts_rb[i]);
    if (tex != 0) p_glDeleteTextures(1, &tex);
    s_pts_fbo[i].store(0);
    s_pts_tex[i].store(0);
    s_pts_rb[i] = 0;
    s_pts_w[i].store(0);
    s_pts_h[i].store(0);
}

// The current slot's framebuffer at the window size, made (again) when it is
// missing or the window changed size; 0 without a current slot, or when the
// new slot was incomplete and the present thread ended, see (4).
GLuint pt_target_fbo(void)
{
    const int32_t slot = pt_current();
    if (slot < 0 || slot >= GL_PT_SLOTS) return 0;
    GL_OWNER_CHECK();
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    if (ww < 1) ww = 1;
    if (wh < 1) wh = 1;
    const GLuint have = s_pts_fbo[slot].load(std::memory_order_relaxed);
    if (have != 0 && s_pts_w[slot].load() == ww && s_pts_h[slot].load() == wh) return have;

    GLint tex_was = 0, rb_was = 0;
    p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex_was);
    p_glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb_was);
    slot_delete(slot);
    // A test may ask for one incomplete slot: a colour image of no size.
    const int32_t tw = s_pt_fail_next_slot ? 0 : ww, th = s_pt_fail_next_slot ? 0 : wh;
    s_pt_fail_next_slot = 0;
    GLuint tex = 0, rb = 0, fbo = 0;
    p_glGenTextures(1, &tex);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    p_glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(s_pt_format), tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, ww, wh);
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    const bool complete = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex_was));
    p_glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(rb_was));
    s_pts_tex[slot].store(tex);
    s_pts_fbo[slot].store(fbo);
    s_pts_rb[slot] = rb;
    s_pts_w[slot].store(ww);
    s_pts_h[slot].store(wh);
    s_pts_gen[slot].fetch_add(1);
    if (!complete) {
        gl_log("vandrosel: present thread: slot FBO incomplete\n");
        gl_log("vandrosel: present thread off; swaps go back to the render thread\n");
        pt_end();
        return 0;
    }
    return fbo;
}

//---- callbacks (present thread, its own context) ------------------------------------------------------

static GLsync as_sync(uint64_t v) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(v)); }
static uint64_t from_sync(GLsync s) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)); }

static int32_t pt_cb_ctx(void*, int32_t on)
{
    if (on) {
        if (s_pt_ctx == nullptr || !SDL_GL_MakeCurrent(s_win, s_pt_ctx)) {
            SDL_CleanupTLS();
            return 0;
        }
        s_ptp_interval_gen = -1;
        return 1;
    }
    for (int32_t i = 0; i < GL_PT_SLOTS; i++) {
        if (s_ptp_fbo[i] != 0) p_glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    p_glFinish();
    SDL_GL_MakeCurrent(s_win, nullptr);
    SDL_CleanupTLS();   // the present thread is not one of SDL's: nothing of it stays behind
    return 1;
}

static uint64_t pt_cb_present(void*, uint32_t slot, uint64_t payload)
{
    assert(SDL_GL_GetCurrentContext() == s_pt_ctx && "present callback without the present thread's context");
    const uint32_t igen = s_pt_interval_gen.load(std::memory_order_relaxed);
    if (static_cast<int64_t>(igen) != s_ptp_interval_gen.load(std::memory_order_relaxed)) {
        s_ptp_interval_gen.store(igen);
        const int32_t want = s_swap_interval.load(std::memory_order_relaxed);
        if (!SDL_GL_SetSwapInterval(want) && want < 0) SDL_GL_SetSwapInterval(1);
    }
    if (payload != 0) {
        p_glWaitSync(as_sync(payload), 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(as_sync(payload));
    }
    if (slot >= static_cast<uint32_t>(GL_PT_SLOTS)) return 0;
    const uint32_t gen = s_pts_gen[slot].load();
    bool attach = false;
    if (s_ptp_fbo[slot] == 0) {
        p_glGenFramebuffers(1, &s_ptp_fbo[slot]);
        attach = true;
    }
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    if (attach || s_ptp_gen[slot] != gen) {
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot].load(), 0);
        s_ptp_gen[slot] = gen;
    }
    int32_t ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const int32_t sw = s_pts_w[slot].load(), sh = s_pts_h[slot].load();
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    if (sw == ww && sh == wh) {
        p_glBlitFramebuffer(0, 0, ww, wh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {   // a slot of the old size until the producer makes it again
        p_glViewport(0, 0, ww, wh);
        p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
        p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    const GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return from_sync(done);
}

static void pt_cb_dispose(void*, uint64_t result)
{
    if (result != 0) p_glDeleteSync(as_sync(result));
}

//---- start and end --------------------------------------------------------------------------------------

// Start step of the render thread: the present thread when asked for, on the
// thread that owns the render context. Every failure leaves the swaps where
// they are and says so on standard output.
void pt_begin(void)
{
    if (!s_pt_want || pt_running() || s_win == nullptr || s_ctx == nullptr) return;
    if (p_glFenceSync == nullptr || p_glWaitSync == nullptr || p_glDeleteSync == nullptr) {
        gl_log("vandrosel: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    // The slot format follows the back buffer: alpha only when it has alpha.
    const auto get_attachment = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
        SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    gl_drain_errors();
    GLint alpha = 8;
    bool failed = false;
    if (get_attachment != nullptr) {
        get_attachment(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
        failed = p_glGetError() != GL_NO_ERROR;
    }
    s_pt_format = failed || alpha > 0 ? GL_RGBA8 : GL_RGB8;

    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = SDL_GL_CreateContext(s_win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (s_pt_ctx == nullptr) {
        gl_log("vandrosel: present thread: shared context failed (%s); swaps stay on the render thread\n",
               SDL_GetError());
        SDL_GL_MakeCurrent(s_win, s_ctx);
        return;
    }
    SDL_GL_MakeCurrent(s_win, nullptr);
    SDL_GL_MakeCurrent(s_win, s_ctx);
    for (int32_t i = 0; i < GL_PT_SLOTS; i++) {
        s_pts_fbo[i].store(0);
        s_pts_tex[i].store(0);
        s_pts_rb[i] = 0;
        s_pts_w[i].store(0);
        s_pts_h[i].store(0);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    PtConfig cfg{};
    cfg.slots = s_pt_slots;
    cfg.ctx = pt_cb_ctx;
    cfg.present = pt_cb_present;
    cfg.dispose = pt_cb_dispose;
    cfg.user = nullptr;
    if (pt_start(&cfg)) {
        s_pt_on.store(1);
        gl_log("vandrosel: present thread on (%d slots)\n", s_pt_slots);
        return;
    }
    gl_log("vandrosel: present thread: start failed; swaps stay on the render thread\n");
    SDL_GL_DestroyContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(s_win, s_ctx);
}

void pt_end(void)
{
    if (s_pt_ctx == nullptr && !s_pt_on.load()) return;
    if (p_glFlush != nullptr) p_glFlush();
    pt_stop();   // presents what is queued first
    s_pt_on.store(0);
    for (int32_t i = 0; i < GL_PT_SLOTS; i++) slot_delete(i);
    if (s_pt_ctx != nullptr) SDL_GL_DestroyContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(s_win, s_ctx);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);   // the real window again
}

//---- the swap -------------------------------------------------------------------------------------------

// Queues the current slot with a fence and makes the GPU wait for the fence
// of the slot that comes back, see (3); then every binding of a slot follows
// the new current slot.
void pt_swap(void)
{
    if (pt_target_fbo() == 0) {   // the present thread just ended: the window is the target
        if (!s_pt_on.load()) gl_window_swap();
        return;
    }
    const GLsync fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    p_glFlush();
    uint64_t back = 0;
    if (pt_submit(from_sync(fence), &back, nullptr) < 0) {
        p_glDeleteSync(fence);
        return;
    }
    if (back != 0) {
        p_glWaitSync(as_sync(back), 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(as_sync(back));
    }
    GLint draw = 0, read = 0;
    p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (int32_t i = 0; i < GL_PT_SLOTS; i++) {
        const GLuint f = s_pts_fbo[i].load(std::memory_order_relaxed);
        if (f == 0) continue;
        if (static_cast<GLuint>(draw) == f) p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (static_cast<GLuint>(read) == f) p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
}

//---- switches and JSON ----------------------------------------------------------------------------------

void gl_renderer_set_present_thread(int32_t want, int32_t slots)
{
    s_pt_want = want != 0 ? 1 : 0;
    s_pt_slots = slots < 2 ? 2 : (slots > GL_PT_SLOTS ? GL_PT_SLOTS : slots);
}

int32_t gl_renderer_present_thread_active(void) { return s_pt_on.load() ? 1 : 0; }

int32_t gl_renderer_present_thread_json(char* buf, int32_t size)
{
    if (buf == nullptr || size <= 0) return 0;
    PtStats st{};
    pt_get_stats(&st);
    const double avg = st.presented != 0 ? static_cast<double>(st.present_ns_total) / static_cast<double>(st.presented) / 1e6
                                         : 0.0;
    const int n = std::snprintf(
        buf, static_cast<size_t>(size),
        "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%llu,"
        "\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
        s_pt_on.load() ? 1 : 0, st.slots, static_cast<unsigned long long>(st.submitted),
        static_cast<unsigned long long>(st.presented), static_cast<unsigned long long>(st.producer_waits),
        static_cast<double>(st.producer_wait_ns) / 1e6, avg, static_cast<double>(st.present_ns_max) / 1e6,
        st.max_queue_depth);
    if (n < 0 || n >= size) {   // cut JSON is never handed out
        buf[0] = '\0';
        return 0;
    }
    return n;
}
