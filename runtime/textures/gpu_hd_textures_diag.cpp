// gpu_hd_textures_diag.cpp - the HD texture session's diagnostics record:
// its folder, its counters and its last diagnostic, read after the render
// thread has caught up. Kept apart from the residency block so that readers
// of the record do not pull the save-state block into their programs.
#include <cstdlib>
#include <cstring>

#include "textures/duck_texture_pack.h"
#include "textures/gpu_hd_internal.h"
#include "textures/hd_texture_pack.h"

void gpu_hd_textures_get_diag(GpuHdTextureDiag* diag)
{
    if (diag == nullptr) return;
    *diag = GpuHdTextureDiag{};
    diag->root = "";
    diag->diagnostic = "";
    HdTextureSession* s = g_hd_session;
    if (s == nullptr) return;
    hd_renderer_calls()->render_thread_sync("hd_diag");
    const HdSessionCounters& c = s->counters;
    diag->draw_queries = c.draw_queries;
    diag->matched_draws = c.matched_draws;
    diag->ready_draws = c.ready_draws;
    diag->applied_draws = c.applied_draws;
    diag->composition_hits = c.composition_hits;
    diag->composition_builds = c.composition_builds;
    diag->composition_pixels = c.composition_pixels;
    diag->gl_uploads = c.gl_uploads;
    diag->gl_evictions = c.gl_evictions;
    diag->root = s->root.c_str();
    diag->replacements = s->replacements_enabled ? 1 : 0;
    diag->active = s->replacements_enabled || s->dump_enabled ? 1 : 0;
    diag->dump = s->dump_enabled && !s->dump_failed ? 1 : 0;
    diag->format = s->beetle != nullptr ? 1 : 2;
    DuckTexturePackInfo di;
    duck_texture_pack_get_info(s->duck, &di);
    diag->dumped_textures = di.dumped_textures;
    diag->pending_dump_sources = di.pending_dump_sources;
    diag->decoded_images = di.decoded_images;
    diag->decode_evictions = di.decode_evictions;
    diag->decoded_bytes = di.decoded_bytes;
    if (s->beetle != nullptr) {
        HdTexturePackInfo bi;
        hd_texture_pack_get_info(s->beetle, &bi);
        diag->replacement_count = bi.replacements;
    } else {
        diag->replacement_count = di.replacement_count;
    }
    std::string text = di.diagnostic != nullptr ? di.diagnostic : "";
    if (!s->last_error.empty()) {
        if (!text.empty()) text += "; ";
        text += s->last_error;
    }
    try {
        if (s->diagnostic_texts.empty() || s->diagnostic_texts.back() != text) s->diagnostic_texts.push_back(text);
        diag->diagnostic = s->diagnostic_texts.back().c_str();
    } catch (...) {
        diag->diagnostic = "";
    }
}
