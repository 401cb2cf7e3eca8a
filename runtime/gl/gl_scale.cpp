// gl_scale.cpp - the internal scale: the settings that bound it, the clamp
// of the requested scale, the choice of the high-resolution window, the
// scale record and scale requests.
//
// Design notes
//  (1) A full surface at scale S costs 4 MiB x S squared (RGBA8 colour plus
//      depth-24/stencil-8, 8 bytes per scaled texel) and needs 1024 x S
//      texels across; a high-resolution window at scale W needs 512 x W
//      rows and costs W squared x 1,310,720 bytes (a 320-column band). These
//      are the only figures the budget tests use.
//  (2) The arithmetic is pure (gl_scale_decide, gl_scale_gpu_allows,
//      gl_scale_info_fill): bring-up feeds it the GPU's limits and the
//      settings, tests feed it any limits they like.
// Sections: settings, clamp and window, scale record, requests.
#include <cstdio>
#include <cstring>

#include "gl_internal.h"

//---- settings ------------------------------------------------------------------------------------

// Digits are taken while the running value is at most this many MiB; a
// character after the value has passed it rejects the whole text.
static constexpr uint64_t GL_BUDGET_CUTOFF_MIB = 16777216;

uint64_t gl_scale_parse_budget(const char* text, int32_t* rejected)
{
    if (rejected) *rejected = 0;
    if (text == nullptr) return GL_SCALE_DEFAULT_BUDGET_BYTES;
    uint64_t mib = 0;
    bool ok = text[0] != '\0';
    for (const char* c = text; ok && *c != '\0'; c++) {
        if (mib > GL_BUDGET_CUTOFF_MIB || *c < '0' || *c > '9') ok = false;
        else mib = mib * 10 + static_cast<uint64_t>(*c - '0');
    }
    if (!ok) {
        if (rejected) *rejected = 1;
        return GL_SCALE_DEFAULT_BUDGET_BYTES;
    }
    return mib * 1048576ull;
}

int32_t gl_scale_parse_max_dim(const char* text, int32_t gpu_dim, int32_t* rejected)
{
    if (rejected) *rejected = 0;
    if (text == nullptr) return gpu_dim;
    int64_t v = 0;
    bool ok = text[0] != '\0';
    for (const char* c = text; ok && *c != '\0'; c++) {
        if (*c < '0' || *c > '9') ok = false;
        else if (v < INT32_MAX) v = v * 10 + (*c - '0');
    }
    if (!ok || v <= 0) {
        if (rejected) *rejected = 1;
        return gpu_dim;
    }
    const int32_t dim = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    return (gpu_dim <= 0 || dim < gpu_dim) ? dim : gpu_dim;   // it can only lower a known limit
}

int32_t gl_scale_parse_hires_window(const char* text)
{
    if (text != nullptr && text[0] == '1') return GL_HIRES_WINDOW_FORCED;
    if (text != nullptr && text[0] == '0') return GL_HIRES_WINDOW_OFF;
    return GL_HIRES_WINDOW_AUTO;
}

//---- clamp and window ------------------------------------------------------------------------------

static bool full_fits_texture(int32_t s, int32_t max_dim) { return max_dim <= 0 || 1024ll * s <= max_dim; }
static bool full_fits_budget(int32_t s, uint64_t budget)
{
    return budget == 0 || static_cast<uint64_t>(s) * static_cast<uint64_t>(s) * GL_SCALE_SURFACE_BYTES <= budget;
}

GlScaleDecision gl_scale_decide(int32_t req_scale, int32_t max_dim, uint64_t budget_bytes, int32_t hiw_mode)
{
    GlScaleDecision d{};
    int32_t s = req_scale, reason = 0;
    if (s > GL_SCALE_MAX) {
        s = GL_SCALE_MAX;
        reason |= GL_SCALE_CLAMP_CEILING;
    }
    if (s <= 1) s = 1;
    while (s > 1) {
        const bool tex_ok = full_fits_texture(s, max_dim), mem_ok = full_fits_budget(s, budget_bytes);
        if (tex_ok && mem_ok) break;
        if (!tex_ok) reason |= GL_SCALE_CLAMP_TEXTURE;
        if (!mem_ok) reason |= GL_SCALE_CLAMP_BUDGET;
        s--;
    }
    d.full_scale = d.hr_scale = d.out_scale = s;
    d.clamp_reason = reason;

    int32_t w = 1;
    if (req_scale > 1) {
        w = req_scale < GL_SCALE_MAX ? req_scale : GL_SCALE_MAX;
        while (w > 1 && ((max_dim > 0 && 512ll * w > max_dim) ||
                         (budget_bytes != 0 &&
                          static_cast<uint64_t>(w) * static_cast<uint64_t>(w) * GL_SCALE_WINDOW_BYTES > budget_bytes)))
            w--;
    }
    d.window_scale = w;
    if (hiw_mode != GL_HIRES_WINDOW_OFF && w >= 2 && (hiw_mode == GL_HIRES_WINDOW_FORCED || w > s)) {
        d.hiw = 1;
        d.out_scale = w;
        d.hr_scale = 1;
        d.clamp_reason = w < req_scale ? GL_SCALE_CLAMP_TEXTURE : 0;
    }
    return d;
}

int32_t gl_scale_decision_line(const GlScaleDecision* d, int32_t req_scale, int32_t max_dim, uint64_t budget_bytes,
                               char* out, size_t out_cap)
{
    if (out_cap > 0) out[0] = '\0';
    if (d == nullptr || out == nullptr || out_cap == 0) return 0;
    const unsigned long long mib = budget_bytes >> 20;
    if (d->hiw) {
        std::snprintf(out, out_cap,
                      "vandrosel: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                      "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                      req_scale, d->full_scale, max_dim, mib, d->out_scale);
        return 1;
    }
    if (d->full_scale == req_scale || d->clamp_reason == 0) return 0;   // a request below 1 is no clamp
    std::snprintf(out, out_cap, "vandrosel: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
                  req_scale, d->full_scale, (d->clamp_reason & GL_SCALE_CLAMP_TEXTURE) ? "texture limit " : "",
                  (d->clamp_reason & GL_SCALE_CLAMP_BUDGET) ? "memory budget " : "",
                  (d->clamp_reason & GL_SCALE_CLAMP_CEILING) ? "ceiling " : "", max_dim, mib);
    return 1;
}

int32_t gl_scale_gpu_allows(int32_t max_dim, uint64_t budget_bytes)
{
    int32_t n = 1;
    for (int32_t s = GL_SCALE_MAX; s >= 1; s--) {
        if (full_fits_texture(s, max_dim) && full_fits_budget(s, budget_bytes)) {
            n = s;
            break;
        }
    }
    // The window needs only the displayed columns: a 512-row band allows more.
    if (max_dim > 0 && max_dim / 512 > n) n = max_dim / 512 < GL_SCALE_MAX ? max_dim / 512 : GL_SCALE_MAX;
    return n;
}

//---- scale record ----------------------------------------------------------------------------------

void gl_scale_info_fill(const GlScaleState* st, GlScaleInfo* out)
{
    std::memset(out, 0, sizeof *out);
    const bool up = st->raster_ok != 0;
    out->req_scale = st->req_scale;
    out->out_scale = up ? st->out_scale : 0;
    out->gpu_max_scale = gl_scale_gpu_allows(st->max_dim, st->budget);
    out->gl_max_dim = st->max_dim;
    out->clamp_reason = st->clamp_reason;
    out->alloc_retries = st->alloc_retries;
    out->budget_mib = static_cast<int32_t>(st->budget >> 20);
    out->surface_w = up ? 1024 * st->hr_alloc : 0;
    out->surface_h = up ? 512 * st->hr_alloc : 0;
    out->window_w = st->window_w;
    out->window_h = st->window_h;
    out->hr_scale = up ? st->hr_scale : 0;
    out->hiw = st->hiw;
    out->hiw_grows = st->hiw_grows;
    out->hiw_tiles = st->hiw_n;
    out->dyn_ceiling = up ? st->alloc_scale : 0;
    if (st->hiw_n <= 0 || st->tiles == nullptr) return;

    const HiresWindowTile* shown = &st->tiles[0];
    for (int32_t i = 0; i < st->hiw_n; i++) {
        if (st->tiles[i].x0 <= st->last_x0 && st->last_x1 <= st->tiles[i].x1) {
            shown = &st->tiles[i];
            break;
        }
    }
    const int32_t s = st->out_scale > 1 ? st->out_scale : 1;
    out->hiw_tile_x = shown->x0;
    out->hiw_tile_w = shown->x1 - shown->x0;
    out->hiw_tile_tex_w = out->hiw_tile_w * st->out_scale;
    out->hiw_tile_tex_h = 512 * st->out_scale;
    uint64_t bytes = 0;
    for (int32_t i = 0; i < st->hiw_n; i++)
        bytes += static_cast<uint64_t>(st->tiles[i].x1 - st->tiles[i].x0) * static_cast<uint64_t>(s) *
                 static_cast<uint64_t>(s) * 4096ull;
    out->hiw_mib = static_cast<int32_t>(bytes >> 20);
}

int32_t gl_renderer_scale_info(GlScaleInfo* out)
{
    gl_context_take("scale_info");
    if (out == nullptr) return 0;
    GlScaleState st{};
    st.req_scale = s_req_scale;
    st.out_scale = s_out_scale;
    st.hr_scale = s_hr_scale;
    st.hr_alloc = s_hr_alloc;
    st.max_dim = s_gl_max_dim;
    st.clamp_reason = s_scale_clamp_reason;
    st.alloc_retries = s_scale_alloc_retries;
    st.budget = s_vram_budget;
    if (s_ctx != nullptr && s_win != nullptr && !SDL_GetWindowSizeInPixels(s_win, &st.window_w, &st.window_h))
        st.window_w = st.window_h = 0;
    st.raster_ok = s_raster_ok;
    st.hiw = s_hiw;
    st.tiles = s_hiw_t;
    st.hiw_n = s_hiw_n;
    st.last_x0 = s_hiw_last_x0;
    st.last_x1 = s_hiw_last_x1;
    st.hiw_grows = s_hiw_grows;
    st.alloc_scale = s_alloc_scale;
    gl_scale_info_fill(&st, out);
    return s_raster_ok;
}

//---- requests --------------------------------------------------------------------------------------

int32_t gl_renderer_request_internal_scale(int32_t scale)
{
    if (!s_raster_ok || s_alloc_scale == 0) return 0;
    int32_t target = scale < 1 ? 1 : scale;
    if (target > s_alloc_scale) target = s_alloc_scale;
    // The switch itself runs after the next present, where the context's
    // owner applies s_dyn_pending.
    __atomic_store_n(&s_dyn_pending, target == s_hr_scale ? 0 : target, __ATOMIC_RELEASE);
    return 1;
}

int32_t gl_renderer_internal_scale_live_capable(void)
{
    return (s_ctx != nullptr && s_raster_ok && !s_hiw && !s_cpu_auth_dual) ? 1 : 0;
}
