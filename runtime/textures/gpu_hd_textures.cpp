// gpu_hd_textures.cpp - the HD texture session and the GPU-side hooks: the
// VRAM it reads, every guest write to VRAM the GPU core reports, handed to
// both packs' trackers, and the textured draws it dumps.
//
// Design notes
//  (1) Without a session every hook returns after one pointer test and
//      every query answers 0, so the GPU core may call them at any time.
//  (2) Sizes beyond the 1024 x 512 VRAM in an upload, a copy or a write are
//      not clipped: the session forgets all tracking instead, so no stale
//      replacement survives a write it does not follow.
//  (3) One thread at a time: the one that owns the OpenGL context. Every
//      hand-over rebinds VRAM here (gpu_hd_textures_bind_vram), which also
//      forgets which thread owned the session; debug builds then check that
//      all later calls come from the first thread that calls in.
//  (4) A pack's dump error copied into the session's last_error also clears
//      the pack's latch (duck_texture_pack_reset_dump): dumping stays stopped
//      until it is switched again, and switching it off and on works then,
//      instead of every later dump and flush failing until shutdown.
#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "gpu/gpu_render.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "textures/duck_texture_pack.h"
#include "textures/gpu_hd_internal.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_query.h"

//---- state ------------------------------------------------------------------------------------------------
HdTextureSession* g_hd_session = nullptr;
uint16_t* g_hd_native_vram = nullptr;
uint64_t g_hd_generation = 1;
uint64_t g_hd_composition_serial = 0;
bool g_hd_dumps_suppressed = false;

static constexpr HdRendererCalls k_gl_calls = {gl_renderer_set_hd_texture_mode, gl_renderer_clear_hd_texture_cache,
                                               gl_renderer_render_thread_sync, gl_renderer_hd_texture_cached};
static HdRendererCalls s_renderer = k_gl_calls;
HdRendererCalls* hd_renderer_calls(void) { return &s_renderer; }
void hd_renderer_calls_reset(void) { s_renderer = k_gl_calls; }

static std::atomic<std::thread::id> s_owner{};   // see (3); debug checks only

void hd_session_owner_check(void)
{
#ifndef NDEBUG
    std::thread::id none{}, me = std::this_thread::get_id();
    if (!s_owner.compare_exchange_strong(none, me)) assert(none == me && "HD texture session called off the GL owner");
#endif
}

static constexpr uint64_t VRAM_WORDS = 1024u * 512u;

//---- the tracking reset -------------------------------------------------------------------------------------
void hd_session_reset_tracking(HdTextureSession* s)
{
    s_renderer.clear_hd_texture_cache();
    s->compositions.clear();
    s->composition_bytes = 0;
    s->copy_open = false;
    hd_texture_pack_reset_tracking(s->beetle);
    duck_texture_pack_reset_tracking(s->duck);
}

void hd_session_destroy(HdTextureSession* s)
{
    if (s == nullptr) return;
    hd_texture_pack_destroy(s->beetle);
    duck_texture_pack_destroy(s->duck);
    delete s;
}

// The pack's failure into last_error, and its latch cleared, see (4).
static void take_dump_error(HdTextureSession* s, const char* message)
{
    s->last_error = message;
    duck_texture_pack_reset_dump(s->duck);
}

void hd_session_dump_query(HdTextureSession* s, const HdTextureDrawQuery* q, int32_t semi_transparent)
{
    if (!s->dump_enabled || s->dump_failed || g_hd_dumps_suppressed) return;
    char message[256] = {0};
    if (duck_texture_pack_dump_draw(s->duck, q, semi_transparent, message, sizeof message) < 0) {
        s->dump_failed = true;
        take_dump_error(s, message);
    }
}

//---- queries (any thread) ---------------------------------------------------------------------------------
int32_t gpu_hd_textures_active(void)
{
    const HdTextureSession* s = g_hd_session;
    return s != nullptr && (s->replacements_enabled || s->dump_enabled) ? 1 : 0;
}

int32_t gpu_hd_textures_replacements_enabled(void)
{
    return g_hd_session != nullptr && g_hd_session->replacements_enabled ? 1 : 0;
}

int32_t gpu_hd_textures_dump_enabled(void) { return g_hd_session != nullptr && g_hd_session->dump_enabled ? 1 : 0; }

//---- VRAM --------------------------------------------------------------------------------------------------
void gpu_hd_textures_set_vram(uint16_t* vram)
{
    g_hd_native_vram = vram;
    if (g_hd_session != nullptr) {
        hd_session_owner_check();
        hd_session_reset_tracking(g_hd_session);
    }
}

void gpu_hd_textures_bind_vram(uint16_t* vram)
{
    g_hd_native_vram = vram;
    s_owner.store(std::thread::id{});   // a hand-over: the next caller owns the session
}

//---- hooks -------------------------------------------------------------------------------------------------
void gpu_hd_textures_reset_tracking(void)
{
    if (g_hd_session == nullptr) return;
    hd_session_owner_check();
    hd_session_reset_tracking(g_hd_session);
}

// Begin upload and invalidate: the same steps.
static void write_area(int32_t x, int32_t y, int32_t w, int32_t h)
{
    HdTextureSession* s = g_hd_session;
    if (s == nullptr || w <= 0 || h <= 0) return;
    hd_session_owner_check();
    if (w > 1024 || h > 512) {
        hd_session_reset_tracking(s);
        return;
    }
    const auto x0 = static_cast<uint16_t>(x & 1023), y0 = static_cast<uint16_t>(y & 511);
    hd_texture_pack_invalidate(s->beetle, x0, y0, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    duck_texture_pack_invalidate(s->duck, x0, y0, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

void gpu_hd_textures_invalidate(int32_t x, int32_t y, int32_t w, int32_t h) { write_area(x, y, w, h); }
void gpu_hd_textures_begin_upload(int32_t x, int32_t y, int32_t w, int32_t h) { write_area(x, y, w, h); }

// Copies w x h words of VRAM from (x, y) on, wrapping, into a new array; null when it cannot be allocated.
static uint16_t* copy_out(const uint16_t* vram, int32_t x, int32_t y, int32_t w, int32_t h)
{
    auto* out = new (std::nothrow) uint16_t[static_cast<size_t>(w) * static_cast<size_t>(h)];
    if (out == nullptr) return nullptr;
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j) out[i * w + j] = vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
    return out;
}

// Remembers an upload the CRC-keyed pack has a replacement for, for the restage.
static void remember(HdTextureSession* s, uint64_t packed)
{
    for (const uint64_t r : s->restage_rects)
        if (r == packed) return;
    s->restage_rects.push_back(packed);
    const auto area = [](uint64_t r) { return ((r >> 32) & 0xFFFF) * (r >> 48); };
    uint64_t total = 0;
    for (const uint64_t r : s->restage_rects) total += area(r);
    while (s->restage_rects.size() > 1 && (s->restage_rects.size() > 256 || total > VRAM_WORDS)) {
        total -= area(s->restage_rects.front());
        s->restage_rects.erase(s->restage_rects.begin());
    }
}

// The pixel pointer of the GPU core is not read: the session copies the
// upload out of the VRAM it has bound (the render thread's replay passes none).
void gpu_hd_textures_track_upload(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t*)
{
    HdTextureSession* s = g_hd_session;
    const uint16_t* vram = g_hd_native_vram;
    if (s == nullptr || vram == nullptr || w < 1 || w > 1024 || h < 1 || h > 512) return;
    hd_session_owner_check();
    if (w == 1024 && h == 512) {
        hd_session_reset_tracking(s);
        return;
    }
    uint16_t* copy = copy_out(vram, x, y, w, h);
    if (copy == nullptr) {
        hd_session_reset_tracking(s);
        return;
    }
    const auto x0 = static_cast<uint16_t>(x & 1023), y0 = static_cast<uint16_t>(y & 511);
    uint32_t hash = 0;
    hd_texture_pack_track_upload(s->beetle, x0, y0, static_cast<uint16_t>(w), static_cast<uint16_t>(h), copy,
                                 static_cast<size_t>(w) * h, &hash);
    duck_texture_pack_track_upload(s->duck, x0, y0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), vram,
                                   VRAM_WORDS);
    if (s->beetle != nullptr && hd_texture_pack_has_texture(s->beetle, hash) == 1) {
        try {
            remember(s, uint64_t{x0} | uint64_t{y0} << 16 | uint64_t(w) << 32 | uint64_t(h) << 48);
        } catch (const std::bad_alloc&) {
            // the restage simply will not know this one
        }
    }
    delete[] copy;
}

void gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    HdTextureSession* s = g_hd_session;
    if (s == nullptr || g_hd_native_vram == nullptr) return;
    hd_session_owner_check();
    s->copy_open = false;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        hd_session_reset_tracking(s);
        return;
    }
    const auto dx0 = static_cast<uint16_t>(dx & 1023), dy0 = static_cast<uint16_t>(dy & 511);
    hd_texture_pack_invalidate(s->beetle, dx0, dy0, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    const int r = duck_texture_pack_begin_copy(s->duck, static_cast<uint32_t>(sx & 1023), static_cast<uint32_t>(sy & 511),
                                               dx0, dy0, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                               g_hd_native_vram, VRAM_WORDS);
    s->copy_open = r > 0;
    if (r <= 0) duck_texture_pack_invalidate(s->duck, dx0, dy0, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

void gpu_hd_textures_end_copy(void)
{
    HdTextureSession* s = g_hd_session;
    if (s == nullptr || !s->copy_open) return;
    hd_session_owner_check();
    s->copy_open = false;
    (void)duck_texture_pack_end_copy(s->duck, g_hd_native_vram, VRAM_WORDS);
}

void gpu_hd_textures_observe_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, const HdUvRange* uv,
                                  int32_t texture_window, int32_t semi)
{
    HdTextureSession* s = g_hd_session;
    if (s == nullptr || !s->dump_enabled || s->dump_failed || uv == nullptr) return;
    hd_session_owner_check();
    const int32_t rect[4] = {uv->u_min, uv->v_min, uv->u_max, uv->v_max};
    HdTextureDrawQuery q;
    if (!hd_texture_build_query(texpage, clut_x, clut_y, rect, static_cast<uint32_t>(texture_window), g_hd_native_vram,
                                &q))
        return;
    s->counters.draw_queries++;
    hd_session_dump_query(s, &q, semi);
}

void gpu_hd_textures_suppress_dumps(int32_t on) { g_hd_dumps_suppressed = on != 0; }

//---- dumping switch ----------------------------------------------------------------------------------------
void gpu_hd_textures_set_dump_enabled(int32_t enabled)
{
    HdTextureSession* s = g_hd_session;
    const bool on = enabled != 0;
    if (s == nullptr || s->dump_enabled == on) return;
    s_renderer.render_thread_sync("hd_set_dump");
    hd_session_owner_check();
    int32_t mode;
    if (on) {
        if (!s->replacements_enabled) hd_session_reset_tracking(s);   // the trackers idled while inactive
        mode = 1;
    } else {
        char message[256] = {0};
        if (duck_texture_pack_flush_dumps(s->duck, message, sizeof message) < 0) {
            take_dump_error(s, message);
            s->dump_failed = true;
            return;
        }
        mode = s->replacements_enabled ? 1 : 0;
    }
    s_renderer.set_hd_texture_mode(mode);
    s->dump_enabled = on;
    s->dump_failed = false;
}

unsigned gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char* text, size_t size)
{
    if (text != nullptr && size != 0) text[0] = '\0';
    if (g_hd_session == nullptr) return 0;
    const int n = hd_texture_pack_debug_uploads_at(g_hd_session->beetle, x, y, text, size);
    return n > 0 ? static_cast<unsigned>(n) : 0u;
}
