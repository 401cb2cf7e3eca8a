// gl_authority.cpp - which copy of VRAM is the truth, and the debug
// read-back of the GPU copy: the dual CPU and HD-native authority switches,
// the re-staging of VRAM after a save-state load, the rectangle peek, the
// whole-VRAM comparison of the two copies and the coherence summary.
//
// Design notes
//  (1) Under either authority the CPU copy is exact (the software
//      rasteriser draws every primitive too), so nothing is read back and
//      the GPU-dirty state stays clear. Entering an authority therefore
//      first reads back what only the GPU copy holds: afterwards nobody
//      would. HD-native authority also drops the texture bank selection,
//      since banks and replacements never mix.
//  (2) Leaving HD-native authority re-uploads the whole CPU copy, so the
//      scaled surface loses every replacement texture it was drawn with.
//  (3) Switching HD-native authority on while a CPU-to-VRAM stream is open
//      is deferred until the stream closes: the stream's pixels must land
//      under one authority.
//  (4) The peek and the comparison pack the scaled surface over what they
//      read first, so they see the GPU copy as drawn so far (pending
//      batches included), not a stale raw surface.
//  (5) Every authority switch sets s_fg_broken: history that frame
//      generation built under the old authority is void.
// Sections: state, authority switches, re-staging, read-back, summary.
#include <cstdlib>
#include <cstring>

#include "gl_internal.h"
#include "gpu/gpu_color.h"
#include "psx_hd_textures.h"
#include "psx_render_thread.h"

// Site numbers of this file's flushes.
enum : int32_t {
    GL_SITE_HD_AUTH_ON = 2231,
    GL_SITE_HD_AUTH_OFF = 2233,
    GL_SITE_PEEK = 2235,
    GL_SITE_DIFF = 2237,
};

//---- state -----------------------------------------------------------------------------------------

int32_t s_hd_authority_pending;
int32_t s_rth_a0_open;
int32_t s_fg_broken;

static void clear_gpu_dirty(void)
{
    s_gpu_dirty = 0;
    s_cpu_dirty.set = 0;
}

// Everything queued reaches the GPU copies: both batches, the uploads, the window queue.
static void flush_all(int32_t site)
{
    flush_batches(site);
    flush_uploads_if_any();
    hiw_flush_queue();
}

// The whole CPU copy into the GPU copies, at once.
static void restage_whole_vram(void)
{
    up_add(0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);
    flush_cpu_upload();
}

//---- authority switches ----------------------------------------------------------------------------

void gl_renderer_set_cpu_auth_dual(int32_t on)
{
    const int32_t v = on ? 1 : 0;
    if (v && !s_cpu_auth_dual) ensure_cpu();   // see (1): what the GPU drew is kept
    if (v != s_cpu_auth_dual) s_fg_broken = 1;
    s_cpu_auth_dual = v;
    if (v) clear_gpu_dirty();
}

int32_t gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

void gl_renderer_set_hd_texture_mode(int32_t on)
{
    s_hd_authority_pending = 0;
    if (on && !s_hd_native_authority) {
        if (s_rth_a0_open && s_raster_ok) {
            s_hd_authority_pending = 1;   // see (3)
            return;
        }
        if (s_raster_ok) {
            flush_all(GL_SITE_HD_AUTH_ON);
            ensure_cpu();
        }
        s_hd_native_authority = 1;
        s_fg_broken = 1;
        clear_gpu_dirty();
        s_selected_bank_tex = 0;
        s_selected_bank_live_clut = 0;
    } else if (!on && s_hd_native_authority) {
        if (s_raster_ok) {
            flush_all(GL_SITE_HD_AUTH_OFF);
            restage_whole_vram();   // see (2)
        }
        s_hd_native_authority = 0;
        s_fg_broken = 1;
        clear_gpu_dirty();
    }
}

int32_t rtb_vram_upload_open(int32_t open)
{
    s_rth_a0_open = open ? 1 : 0;
    // Under HD-native authority the CPU-to-VRAM stream runs on the emulation thread.
    if (open && s_hd_native_authority) gl_context_take("hd_upload");
    if (!open && s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
    return 0;
}

//---- re-staging ------------------------------------------------------------------------------------

int32_t gl_renderer_restage_vram_after_savestate(void)
{
    gpu_hd_textures_restage();
    if (s_raster_ok && s_vram != nullptr) {
        s_up_nrects = 0;   // the loaded CPU copy replaces whatever was queued
        s_d24_skip_fb.set = 0;
        s_depth24_skip_up = 0;
        restage_whole_vram();
    }
    if (!rt_on_render_thread() && gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    const int32_t cpu_authority = (s_cpu_auth_dual || s_hd_native_authority) ? 1 : 0;
    if (cpu_authority) clear_gpu_dirty();
    return cpu_authority;
}

//---- read-back -------------------------------------------------------------------------------------

// The raw surface as of now over r (inclusive), see (4).
static void pack_for_read(const GlRect& r, int32_t site)
{
    flush_batches(site);
    flush_uploads_if_any();
    gl_dirty_grow(&s_pack_dirty, r);
    if (!s_fg_drawing) pack_flush();
}

static void read_raw(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst)
{
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

int32_t gl_renderer_fbo_peek(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst)
{
    gl_context_take("fbo_peek");
    if (!s_raster_ok || s_ctx == nullptr || dst == nullptr) return 0;
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return 0;
    if (static_cast<int64_t>(x) + w > GL_VRAM_W || static_cast<int64_t>(y) + h > GL_VRAM_H) return 0;
    pack_for_read(GlRect{x, y, x + w - 1, y + h - 1}, GL_SITE_PEEK);
    coh_record(GL_COH_PEEK, x, y, x + w - 1, y + h - 1);
    read_raw(x, y, w, h, dst);
    return 1;
}

// Without a render thread the context is always here; with one, the take-back
// drains the command stream first, so peeking at once shows the same pixels
// a recorded peek would, and the caller's buffer is never written later.
int32_t gl_renderer_fbo_peek_deferred(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst)
{
    gl_context_take("fbo_peek");
    return gl_renderer_fbo_peek(x, y, w, h, dst);
}

int32_t gl_renderer_vram_diff(uint32_t* count, int32_t bbox[4], int32_t sample_xy[2 * GL_DIFF_SAMPLES],
                              uint32_t sample_value[GL_DIFF_SAMPLES])
{
    if (!s_raster_ok || s_ctx == nullptr || s_vram == nullptr) return 0;
    const size_t words = static_cast<size_t>(GL_VRAM_W) * GL_VRAM_H;
    uint16_t* gpu = static_cast<uint16_t*>(std::malloc(words * sizeof(uint16_t)));
    if (gpu == nullptr) return 0;
    pack_for_read(GlRect{0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1}, GL_SITE_DIFF);
    coh_record(GL_COH_DIFF, 0, 0, GL_VRAM_W - 1, GL_VRAM_H - 1);
    read_raw(0, 0, GL_VRAM_W, GL_VRAM_H, gpu);

    uint32_t n = 0;
    int32_t box[4] = {GL_VRAM_W, GL_VRAM_H, -1, -1};
    int32_t samples = 0;
    for (int32_t y = 0; y < GL_VRAM_H; y++) {
        const uint16_t* c = s_vram + static_cast<size_t>(y) * GL_VRAM_W;
        const uint16_t* g = gpu + static_cast<size_t>(y) * GL_VRAM_W;
        if (std::memcmp(c, g, GL_VRAM_W * sizeof(uint16_t)) == 0) continue;
        for (int32_t x = 0; x < GL_VRAM_W; x++) {
            if (c[x] == g[x]) continue;
            if (n % GL_DIFF_SAMPLE_STEP == 0 && samples < GL_DIFF_SAMPLES) {
                if (sample_xy != nullptr) {
                    sample_xy[2 * samples] = x;
                    sample_xy[2 * samples + 1] = y;
                }
                if (sample_value != nullptr) sample_value[samples] = static_cast<uint32_t>(c[x]) << 16 | g[x];
                samples++;
            }
            n++;
            box[0] = x < box[0] ? x : box[0];
            box[1] = y < box[1] ? y : box[1];
            box[2] = x > box[2] ? x : box[2];
            box[3] = y > box[3] ? y : box[3];
        }
    }
    std::free(gpu);
    if (count != nullptr) *count = n;
    if (bbox != nullptr) std::memcpy(bbox, box, sizeof box);
    return 1 + samples;
}

//---- summary ---------------------------------------------------------------------------------------

void gl_renderer_diag(int32_t* gpu_dirty, int32_t upload[5], int32_t pack[5])
{
    if (gpu_dirty != nullptr) *gpu_dirty = s_gpu_dirty;
    if (upload != nullptr) {
        upload[0] = s_up_nrects;
        upload[1] = upload[2] = upload[3] = upload[4] = 0;
        for (int32_t i = 0; i < s_up_nrects; i++) {
            const GlRect& r = s_up_rects[i];
            upload[1] = (i == 0 || r.x0 < upload[1]) ? r.x0 : upload[1];
            upload[2] = (i == 0 || r.y0 < upload[2]) ? r.y0 : upload[2];
            upload[3] = (i == 0 || r.x1 > upload[3]) ? r.x1 : upload[3];
            upload[4] = (i == 0 || r.y1 > upload[4]) ? r.y1 : upload[4];
        }
    }
    if (pack != nullptr) {
        pack[0] = s_pack_dirty.set;
        pack[1] = s_pack_dirty.x0;
        pack[2] = s_pack_dirty.y0;
        pack[3] = s_pack_dirty.x1;
        pack[4] = s_pack_dirty.y1;
    }
}
