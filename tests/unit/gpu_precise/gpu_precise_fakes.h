// gpu_precise_fakes.h - the precision-geometry shadow and OpenGL renderer
// answers the precise-triangle tests steer, and what they record.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "gpu/gpu_precise.h"

struct FakePrecise {
    int32_t x16, y16;
    uint16_t depth;
};

struct PreciseFakes {
    int32_t geometry_correction = 0;
    std::map<std::pair<uint32_t, uint32_t>, FakePrecise> pgxp;        // (address, word) -> vertex
    std::map<std::pair<uint32_t, uint32_t>, FakePrecise> precision;   // (key or address, word) -> value
    std::map<std::pair<uint32_t, uint32_t>, float> unclamped;
    // OpenGL
    int32_t frame_generation = 0;
    int32_t fg_enabled = 0;
    int32_t pgxp_render_wanted = 0;
    std::map<uint32_t, std::vector<std::vector<uint32_t>>> fg_records;   // vertex word -> records
    std::vector<std::vector<uint32_t>> fg_ids;                           // ids of each gl_renderer_fg_source
    std::vector<int32_t> wide_notes;
    // recorded
    std::vector<int32_t> enabled_calls, tracking_calls, notes;
    int32_t scope_begins = 0, scope_ends = 0, scope_begin_result = 1;
};
extern PreciseFakes g_fakes;
