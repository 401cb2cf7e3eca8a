// gl_rt_life.cpp - starting and stopping the render thread, the VRAM it
// draws into, and its statistics as JSON.
//
// While a render thread runs there are two CPU-visible VRAM copies: the GPU
// core's (public) and the render thread's (private). Whoever owns the GL
// context draws into the one s_vram names: the private copy while the render
// thread owns it, the public one after a take-back. Every hand-over copies
// public into private (gl_rt_exec.cpp) and every take-back private into
// public (gl_rt_record.cpp): the recorded uploads reach only the private copy.
// Sections: VRAM, start and stop, JSON.
#include <SDL3/SDL_hints.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "gl_internal.h"
#include "psx_gl.h"
#include "gl_rt.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_hd_textures.h"
#include "psx_render_thread.h"

static constexpr uint64_t GL_RTH_RING_BYTES = 33554432;
static constexpr size_t   GL_RTH_VRAM_BYTES = static_cast<size_t>(GL_VRAM_W) * GL_VRAM_H * sizeof(uint16_t);
static int32_t s_rth_frames;   // frames in flight of the running render thread

// Batch-site keys of the start's flushes.
enum : int32_t {
    GL_SITE_RTH_START_FLAT = 14659,
    GL_SITE_RTH_START_TEX = 14660,
};

//---- VRAM ----------------------------------------------------------------------------------------------

// Points s_vram at vram, and the software rasteriser and the HD-texture
// module with it: every re-pointing goes through here.
void rth_vram_point(uint16_t* vram)
{
    s_vram = vram;
    sw_renderer_rebind_vram(vram);
    gpu_hd_textures_bind_vram(vram);
}

int32_t gl_rth_frames_clamp(int32_t frames) { return frames < 1 ? 1 : (frames > 8 ? 8 : frames); }

//---- start and stop ------------------------------------------------------------------------------------

int32_t gl_rth_start(int32_t frames_in_flight)
{
    if (s_rth_on) return 1;
    if (s_ctx == nullptr || !s_raster_ok || s_vram == nullptr || !gl_rth_eligible()) return 0;
    auto* priv = static_cast<uint16_t*>(std::malloc(GL_RTH_VRAM_BYTES));
    if (priv == nullptr) return 0;
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");

    if (s_fb_n != 0) {
        batch_site_note_half(1, GL_SITE_RTH_START_FLAT);
        flush_flat_batch_impl();
    }
    if (s_tb_n != 0) {
        batch_site_note_half(0, GL_SITE_RTH_START_TEX);
        flush_tex_batch_impl();
    }
    flush_uploads_if_any();

    std::memcpy(priv, s_vram, GL_RTH_VRAM_BYTES);
    rth_mirrors_seed(1);
    s_rth_vram_pub = s_vram;
    s_rth_vram_priv = priv;
    rth_vram_point(priv);
    s_rth_on = 1;

    RtConfig cfg{};
    cfg.ring_bytes = GL_RTH_RING_BYTES;
    cfg.frames_in_flight = gl_rth_frames_clamp(frames_in_flight);
    cfg.exec = gl_rth_exec;
    cfg.make_current = gl_rth_ctx;
    cfg.user = nullptr;
    cfg.tick = fg_tick;   // frame generation's pacing

    // Frame generation starts with no history: no list valid, no buffer, no
    // last flip, nothing broken.
    fg_lists_reset();
    s_fg_have_last = 0;
    s_fg_broken = 0;

    pt_begin();
    if (rt_start(&cfg)) {
        s_rth_frames = cfg.frames_in_flight;
        gr_refresh_backend();
        return 1;
    }
    pt_end();
    s_rth_on = 0;
    rth_vram_point(s_rth_vram_pub);
    s_rth_vram_priv = nullptr;
    std::free(priv);
    return 0;
}

void gl_rth_stop(void)
{
    if (!s_rth_on) return;
    const int held = rt_held();
    rt_stop();   // drains first unless held; the context is current here afterwards
    pt_end();
    if (!held && s_rth_vram_priv != nullptr && s_rth_vram_pub != nullptr)   // as a take-back does
        std::memcpy(s_rth_vram_pub, s_rth_vram_priv, GL_RTH_VRAM_BYTES);
    s_rth_on = 0;
    if (s_rth_vram_pub != nullptr) rth_vram_point(s_rth_vram_pub);
    std::free(s_rth_vram_priv);
    s_rth_vram_priv = nullptr;
    s_rth_frames = 0;
    gr_refresh_backend();
}

int32_t gl_renderer_render_thread_start(int32_t frames_in_flight) { return gl_rth_start(frames_in_flight); }

void gl_renderer_render_thread_stop(void) { gl_rth_stop(); }

int32_t gl_renderer_render_thread_active(void) { return s_rth_on ? 1 : 0; }

//---- JSON ----------------------------------------------------------------------------------------------

static double ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

int32_t gl_renderer_render_thread_json(char* buf, int32_t size)
{
    if (buf == nullptr || size <= 0) return 0;
    RtStats st{};
    rt_get_stats(&st);
    RtAcquireEvent ev[16];
    const int nev = rt_acquire_events(ev, 16);
    PsxBoundedText t = psx_text_open(buf, static_cast<size_t>(size));
    psx_text_put(&t, "\"active\":%d,\"held\":%d,\"max_frames\":%d,", s_rth_on ? 1 : 0, rt_held(),
                  s_rth_on ? s_rth_frames : 0);
    psx_text_put(&t, "\"records\":%llu,\"bytes\":%llu,\"frames_produced\":%llu,\"frames_consumed\":%llu,"
                   "\"presents\":%llu,\"presents_stale\":%llu,\"acquires\":%llu,\"releases\":%llu,"
                   "\"oversize\":%llu,\"backpressure_waits\":%llu,\"backpressure_ms\":%.3f,"
                   "\"ring_full_waits\":%llu,\"ring_full_ms\":%.3f,\"acquire_ms\":%.3f,\"render_busy_ms\":%.3f,"
                   "\"render_idle_ms\":%.3f,\"ring_high_water\":%llu,\"recent_acquires\":[",
                   static_cast<unsigned long long>(st.records_committed),
                   static_cast<unsigned long long>(st.bytes_committed),
                   static_cast<unsigned long long>(st.frames_submitted),
                   static_cast<unsigned long long>(st.frames_finished),
                   static_cast<unsigned long long>(s_rth_presents),
                   static_cast<unsigned long long>(s_rth_presents_stale.load()),
                   static_cast<unsigned long long>(st.acquires), static_cast<unsigned long long>(st.releases),
                   static_cast<unsigned long long>(st.oversized), static_cast<unsigned long long>(st.frame_waits),
                   ms(st.frame_wait_ns), static_cast<unsigned long long>(st.ring_full_waits),
                   ms(st.ring_full_wait_ns), ms(st.acquire_wait_ns), ms(st.render_busy_ns), ms(st.render_idle_ns),
                   static_cast<unsigned long long>(st.high_water_bytes));
    for (int i = 0; !t.cut && i < nev; i++)
        psx_text_put(&t, "%s{\"frame\":%llu,\"wait_us\":%.1f,\"reason\":\"%s\"}", i == 0 ? "" : ",",
                 static_cast<unsigned long long>(ev[i].frame), static_cast<double>(ev[i].wait_ns) / 1000.0,
                 ev[i].reason != nullptr ? ev[i].reason : "?");
    psx_text_put(&t, "],");
    if (!t.cut) {
        const int32_t n = gl_renderer_present_thread_json(buf + t.len, size - static_cast<int32_t>(t.len));
        if (n > 0) t.len += static_cast<size_t>(n);
        else t.cut = true;
    }
    if (t.cut) {   // cut JSON is never handed out
        buf[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(t.len);
}
