// ws_present.cpp - whether the current frame is presented wide or as plain
// 4:3.
//
// Title screens, menus, stills and full-motion video were composed for 4:3;
// every widescreen function asks gpu_ws_present_native_43 before it acts.
// The answer combines the host's and plug-ins' scene predicates, the
// title's gates and options, the PSX_WS_FORCE_2D environment variable and
// what the runtime saw: projected vertices, sprite tags, geometry hanging
// over the screen edges, the backdrop coverage latch, MDEC activity and a
// 24-bit display.
//
// Design notes
//  (1) The decision is made afresh at every call from state that changes at
//      most once a frame, so every caller within a frame agrees. Only the
//      scene latch, the hold and the FMV cache are written, and each write is
//      idempotent within a frame.
//  (2) Frame stamps are compared by unsigned differences: an unset stamp
//      (-1000 frames) or one from the future never counts as recent.
//  (3) A scene enters wide presentation through sustained overhang, stays
//      wide while 3D world frames keep coming (each renews the hold) and falls
//      back to 4:3 seven frames after the last overhang or 3D world frame.
//  (4) A retained scene keeps the presentation of the last frame before it
//      was retained while its predicate answers 1, or 2 with the display
//      buffer unchanged.
// Sections: state, helpers, retained scenes, decision.
#include <cstdlib>
#include <cstring>

#include "devices/mdec.h"
#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
// The GPU core's overhang statistics and the stamps it keeps (initially -1000).
int32_t ws_last_3d_stamp = -1000, ws_sust_ovh_stamp = -1000, ws_last_ovh_stamp = -1000;
int32_t ws_ovh_frame = -1;
int32_t ws_ovh_prev, ws_ovh_count;

// Scene latch and hold, kept as the GPU core resets them: 16 bytes each.
uint8_t ws_scene_latch[16];
uint8_t s_ws_scene_hold[16];
int32_t s_ws_fmv_frame_cache = -1, s_ws_fmv_cached;

int32_t s_ws_env_force_2d = -1;   // PSX_WS_FORCE_2D: -1 not read yet, else 0 or 1

struct WsSceneLatch {
    int32_t  last_frame;
    uint32_t hold_start;
    uint8_t  initialised, holding, pad[6];
};
struct WsSceneHold {
    int32_t  valid, result, retained;
    uint32_t display_key;
};
static_assert(sizeof(WsSceneLatch) == sizeof ws_scene_latch && sizeof(WsSceneHold) == sizeof s_ws_scene_hold,
              "the GPU core resets both records as 16 bytes");

//---- helpers -------------------------------------------------------------------------------------
static uint32_t now_frame(void) { return static_cast<uint32_t>(s_frame_count); }
static uint32_t since(int32_t stamp) { return now_frame() - static_cast<uint32_t>(stamp); }

static WsSceneLatch latch_get(void)
{
    WsSceneLatch l;
    std::memcpy(&l, ws_scene_latch, sizeof l);
    return l;
}
static void latch_put(const WsSceneLatch& l) { std::memcpy(ws_scene_latch, &l, sizeof l); }
static void clear_holding(void)
{
    WsSceneLatch l = latch_get();
    l.holding = 0;
    latch_put(l);
}

static bool force_2d(void)
{
    if (s_ws_env_force_2d < 0) {
        const char* v = std::getenv("PSX_WS_FORCE_2D");
        s_ws_env_force_2d = v != nullptr && v[0] == '1' ? 1 : 0;
    }
    return s_ws_env_force_2d == 1 || ws_full_2d;
}

static bool gate_matches(uint32_t addr, int32_t count, const int32_t* values)
{
    const int32_t word = static_cast<int32_t>(psx_read_word(addr));
    const int32_t n = count < WS_GATE_VALUES ? count : WS_GATE_VALUES;
    for (int32_t i = 0; i < n; i++)
        if (values[i] == word) return true;
    return false;
}

// FMV(): cached per frame; refreshed24 tells the caller that this call
// refreshed the cache on a 24-bit display.
static bool fmv_frame(bool* refreshed24)
{
    if (refreshed24 != nullptr) *refreshed24 = false;
    const int32_t now = static_cast<int32_t>(now_frame());
    if (now != s_ws_fmv_frame_cache) {
        s_ws_fmv_frame_cache = now;
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        if (d.is_24bit) {
            s_ws_fmv_cached = 1;
            if (refreshed24 != nullptr) *refreshed24 = true;
        } else {
            s_ws_fmv_cached = mdec_recently_active(30) ? 1 : 0;
        }
    }
    return s_ws_fmv_cached != 0;
}

//---- retained scenes -----------------------------------------------------------------------------
static int32_t retained(int32_t d)
{
    WsSceneHold h;
    std::memcpy(&h, s_ws_scene_hold, sizeof h);
    bool refreshed24;
    const bool fmv = fmv_frame(&refreshed24);
    int32_t result;
    if (refreshed24) {
        (void)s_ws_retained_scene_predicate();
        h.valid = 1, h.result = 1, h.retained = 0;
        result = 1;
    } else {
        GpuDisplayInfo di;
        gpu_get_display_info(&di);
        const uint32_t key = (di.y << 10) | di.x;
        const int r = s_ws_retained_scene_predicate();
        bool keep;
        if (fmv) {
            h.valid = 1, h.result = 1, h.retained = 0;
            keep = false;
            result = 1;
        } else if (r == 1) {
            h.retained = 1;
            h.display_key = key;
            keep = true;
        } else if (r == 2 && h.retained && h.display_key == key) {
            keep = true;
        } else {
            h.retained = 0;
            h.result = d, h.valid = 1;
            keep = false;
            result = d;
        }
        if (keep) {
            if (!h.valid) h.result = d, h.valid = 1;
            result = h.result;
        }
    }
    std::memcpy(s_ws_scene_hold, &h, sizeof h);
    return result;
}

static int32_t present_wide(void)
{
    if (ws_mode == 2 && s_ws_retained_scene_predicate != nullptr) return retained(0);
    return fmv_frame(nullptr) ? 1 : 0;   // FMV frames are shown 4:3
}

static int32_t present_43(void)
{
    if (ws_mode == 2 && s_ws_retained_scene_predicate != nullptr) return retained(1);
    return 1;
}

//---- decision ------------------------------------------------------------------------------------
int32_t gpu_ws_present_decide(void)
{
    const uint32_t now = now_frame();
    const bool world = ws_mode == 2 && s_ws_world_scene_predicate != nullptr && s_ws_world_scene_predicate() != 0;
    const bool lv = ws_local_viewport_cfg && ws_local_viewport_native && split_recent_left_age <= 8 &&
                    split_recent_right_age <= 8;
    const bool lv_open = ws_local_viewport_state_addr == 0 || ws_local_viewport_state_value_count <= 0;
    const bool force = force_2d();

    // Is the frame a candidate for wide presentation at all?
    bool candidate;
    bool decided = false;
    if (world) {
        candidate = true;
        decided = true;
    } else if (lv && lv_open) {
        return present_wide();
    } else if (lv && gate_matches(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                                  ws_local_viewport_state_values)) {
        candidate = true;
        decided = true;
    } else {
        candidate = false;
    }
    if (!decided) {
        if (ws_gameplay_state_addr != 0 && ws_gameplay_state_value_count > 0) {
            candidate =
                gate_matches(ws_gameplay_state_addr, ws_gameplay_state_value_count, ws_gameplay_state_values);
        } else {
            candidate = force || (ws_gte_game_mode_cfg && since(ws_last_gte_stamp) <= 45) ||
                        since(ws_last_tag_stamp) <= 2;
        }
    }
    if (!candidate) {
        clear_holding();
        return present_43();
    }

    // A candidate is wide when a rule says so.
    if (world) return present_wide();
    if (lv && (lv_open || gate_matches(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                                       ws_local_viewport_state_values)))
        return present_wide();
    if (ws_gte_game_mode_cfg || force) return present_wide();

    uint32_t last_extension = 0, latch_frame = 0;
    if (ws_backdrop_coverage_latch(&last_extension, &latch_frame) && latch_frame == last_extension &&
        now - latch_frame <= 6) {
        clear_holding();
        return present_43();
    }

    WsSceneLatch l = latch_get();
    if (l.initialised && static_cast<int32_t>(now) < l.last_frame) l.holding = 0;   // the counter went back
    l.initialised = 1;
    l.last_frame = static_cast<int32_t>(now);

    int32_t result;
    if (since(ws_sust_ovh_stamp) <= 6) {
        l.holding = 1;
        l.hold_start = now;
        latch_put(l);
        return present_wide();
    }
    if (since(ws_last_world3d_stamp) > 2) {
        if (l.holding && now - l.hold_start <= 6) {
            latch_put(l);
            return present_wide();
        }
        l.holding = 0;
        latch_put(l);
        return present_43();
    }
    if (l.holding) {
        l.hold_start = now;
        latch_put(l);
        return present_wide();
    }
    latch_put(l);
    result = present_43();
    return result;
}

int32_t ws_present_candidate(void)
{
    const bool world = ws_mode == 2 && s_ws_world_scene_predicate != nullptr && s_ws_world_scene_predicate() != 0;
    if (world) return 1;
    const bool lv = ws_local_viewport_cfg && ws_local_viewport_native && split_recent_left_age <= 8 &&
                    split_recent_right_age <= 8;
    const bool lv_open = ws_local_viewport_state_addr == 0 || ws_local_viewport_state_value_count <= 0;
    if (lv && lv_open) return 1;
    if (lv && gate_matches(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                           ws_local_viewport_state_values))
        return 1;
    if (ws_gameplay_state_addr != 0 && ws_gameplay_state_value_count > 0)
        return gate_matches(ws_gameplay_state_addr, ws_gameplay_state_value_count, ws_gameplay_state_values) ? 1 : 0;
    return force_2d() || (ws_gte_game_mode_cfg && since(ws_last_gte_stamp) <= 45) || since(ws_last_tag_stamp) <= 2
               ? 1
               : 0;
}

int32_t gpu_ws_present_native_43(void)
{
    if (ws_mode == 0) return 0;
    if (s_ws_native_scene_predicate != nullptr && s_ws_native_scene_predicate() != 0) return 1;
    return gpu_ws_present_decide();
}
