// ws_debug.cpp - the widescreen debug record: a snapshot of every widescreen
// decision and counter, for the debug server and the present path.
//
// Each field is computed at the call from the live state; nothing is kept
// here. The candidate test repeats the first test of the wide-or-4:3 decision without
// its side effects. Emulation thread only.
#include "geometry/ws_internal.h"
#include "psx_diag.h"

// The snapshot is built in a zeroed local and copied to *out in one assignment at the end, so a
// null out returns before any state is read.
void gpu_ws_get_debug(WidescreenDebugInfo* out)
{
    if (out == nullptr) return;
    WidescreenDebugInfo d{};
    // The predicate is optional: without one, the scene counts as not native.
    const bool native_scene = s_ws_native_scene_predicate != nullptr && s_ws_native_scene_predicate() != 0;
    const bool shown_43 = gpu_ws_present_native_43() != 0;
    d.stretch_active = ws_xnum != ws_xden ? 1 : 0;
    // Mode 0 needs only a squeeze ratio other than 1:1; the other modes also need both 4:3 tests
    // to be false. At a ratio of 1:1 this stays 0 even if native-wide is widening the view, which
    // x_margin and nw_extra then show.
    d.widescreen_active = d.stretch_active && (ws_mode == 0 || (!native_scene && !shown_43)) ? 1 : 0;
    d.gameplay_candidate = ws_present_candidate();
    d.presented_43 = ws_mode != 0 && (native_scene || shown_43) ? 1 : 0;
    d.x_margin = psx_ws_x_margin();
    // Derived from the margin just stored, so the two fields agree; a zero or negative margin
    // gives 0, without the guard.
    d.activation_margin = d.x_margin > 0 ? d.x_margin + ws_activation_guard_pixels : 0;
    d.xnum = ws_xnum;
    d.xden = ws_xden;
    d.mode = ws_mode;
    // Both sides together: a per-side offset of 53 gives 106. It reads presented_43, so that field
    // must be set first.
    d.nw_extra = ws_mode == 2 && !d.presented_43 ? 2 * ws_nw_configured_offset() : 0;
    int32_t view[5];
    ws_view_current(view);
    d.view_enabled = ws_view_enabled();
    d.view_left = view[0];
    d.view_right = view[1];
    d.view_shift = view[2];
    d.view_left_unfilled = view[3];
    d.frame = static_cast<uint64_t>(s_frame_count);
    d.bg2d_host_generation = static_cast<int32_t>(g_bg2d_host_generation);
    d.last_tag_frame = ws_last_tag_stamp;
    d.last_3d_frame = ws_last_3d_stamp;
    d.gte_prev_verts = ws_gte_prev_verts;
    d.sust_world3d_frame = ws_sust_world3d_stamp;
    d.ovh_prev = ws_ovh_prev;
    d.sust_ovh_frame = ws_sust_ovh_stamp;
    WsUiPrepassStats ui{};
    ws_ui_prepass_stats(&ui);
    d.auto_ui_squash = ws_auto_ui_squash;
    d.auto_ui_in_place = ws_auto_ui_in_place;
    d.auto_ui_dense = ui.dense;
    d.auto_ui_rank = ui.rank;
    d.auto_ui_candidates = ui.candidates;
    // Counts primitives moved by an auto-UI item; those moved by an explicit anchor return before
    // the counter.
    d.auto_ui_transforms = ws_auto_ui_transform_count;
    uint64_t cone[8], angle[2];
    uint32_t high[3];
    int32_t angle_max[2];
    ws_cone_debug_counters(cone, high, angle, angle_max);
    d.cone_calls = cone[0];
    d.cone_identity = cone[1];
    d.cone_vanilla_keep = cone[2];
    d.cone_visible_keep = cone[3];
    d.cone_guard_keep = cone[4];
    d.cone_hysteresis_keep = cone[5];
    d.cone_outside_reject = cone[6];
    d.cone_queue_reject = cone[7];
    d.cone_queue_high0 = high[0];
    d.cone_queue_high1 = high[1];
    d.cone_queue_high2 = static_cast<int32_t>(high[2]);
    d.angle_calls = angle[0];
    d.angle_identity = angle[1];
    d.angle_max_vanilla = angle_max[0];
    d.angle_max_widened = angle_max[1];
    const WsBdx& b = ws_bdx;
    const uint32_t now = static_cast<uint32_t>(s_frame_count);
    // An extension latched at frame 100 is recent up to frame 106 and no longer at 107, provided
    // the last extension was also at frame 100.
    d.bdx_latch_recent =
        b.extension_latched && b.latch_frame == b.last_extension_frame && now - b.latch_frame <= 6 ? 1 : 0;
    d.bdx_eval_frame = b.eval_frame;
    d.bdx_rects = b.eval_rects;
    d.bdx_last_extension_frame = b.last_extension_frame;
    d.bdx_complete = b.complete;
    d.bdx_needs_extension = b.needs_extension;
    // With no rectangles evaluated both extents read 0; bdx_rects tells that from a real 0.
    d.bdx_min_x = b.eval_rects > 0 ? b.eval_min_x : 0;
    d.bdx_max_x = b.eval_rects > 0 ? b.eval_max_x : 0;
    d.bdx_offset = b.eval_offset;
    d.bdx_coverage_pct = b.coverage_pct;
    d.bdx_left_fill_pct = b.left_fill_pct;
    d.bdx_right_fill_pct = b.right_fill_pct;
    d.bdx_evaluations = b.evaluations;
    d.bdx_extensions = b.extensions;
    *out = d;
}
