// ws_test_support.cpp - see ws_test_support.h.
#include "ws_test_support.h"

#include <cstring>

#include "psx_code_guards.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "ws_guest_machine.h"

namespace ws_test {

// One context serves the whole test program and is built on the first call. After a failed start
// s_up stays false, so each later call tries again and reports again, and the pointer returned is
// never null.
CPUState* machine(void)
{
    static CPUState s_ctx;
    static bool s_up = false;
    if (!s_up) {
        s_up = ws_guest_machine_init(&s_ctx);
        if (!s_up) ADD_FAILURE() << "the guest machine did not come up";
    }
    return &s_ctx;
}

void display(int32_t width, uint32_t x)
{
    // An unknown width records a failure and then carries on as 320.
    uint32_t mode = 1;
    switch (width) {
    case 256: mode = 0; break;
    case 320: mode = 1; break;
    case 368: mode = 0x40; break;
    case 512: mode = 2; break;
    case 640: mode = 3; break;
    default: ADD_FAILURE() << "no display mode of width " << width;
    }
    // The registers are set through GP1 commands, as a game would do it, so whatever the GPU
    // derives from them follows too.
    gpu_write_gp1(0x08000000 | mode);
    gpu_write_gp1(0x06000000);          // empty horizontal range: the nominal width
    gpu_write_gp1(0x07000000);          // empty vertical range: 240 lines
    gpu_write_gp1(0x05000000 | (x & 0x3FF));
    gpu_write_gp1(0x03000000);          // display on
}

void display_range(int32_t width, uint32_t clocks)
{
    // This has to come first, because display() writes an empty horizontal range that would wipe
    // out the one set below.
    display(width);
    const uint32_t x1 = 0x200;
    // Start and end are 12-bit fields, the end shifted up by 12. With the start at 0x200, clocks
    // may be at most 3583; a larger value would run into the command byte.
    gpu_write_gp1(0x06000000 | x1 | ((x1 + clocks) << 12));
}

// The mask maps every segment alias into the 2 MB of RAM and drops the low two bits. The write
// goes past the guest's own store path, so a test that changes code already looked at must raise
// g_dirty_ram_code_gen itself.
void poke32(uint32_t addr, uint32_t value) { std::memcpy(g_psx_ram + (addr & 0x1FFFFC), &value, 4); }
void poke16(uint32_t addr, uint16_t value) { std::memcpy(g_psx_ram + (addr & 0x1FFFFE), &value, 2); }

// The settings are globals that outlive a test, so a new setter or table used by the tests needs
// its default added here, or one test's setup leaks into the next.
void reset(void)
{
    machine();
    gpu_init();
    s_frame_count = 1000;
    // 255 is the age of a half that has not been seen, so no split screen is recognised at the
    // start.
    split_recent_left_age = split_recent_right_age = 255;
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_local_view_only(0);
    gpu_ws_set_local_view_scope(0);
    gpu_ws_set_native_scene_predicate(nullptr);
    gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
    ws_local_viewport_cfg = 0;
    ws_local_viewport_slot = 0;
    gpu_ws_set_view_anchor(0, 0, 0, 0);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_activation_guard_pixels(0);
    gpu_ws_set_precise_nclip(0);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_adaptive_backdrop_preload(0);

    // A null list with a count of 0 empties a table, and with the automatic hooks off this also
    // brings the interpreter flag back to 0.
    gpu_ws_set_cull_screen_x_sites(nullptr, 0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_slti_lower_cull_sites(nullptr, 0);
    gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
    gpu_ws_set_negsub_cull_sites(nullptr, 0);
    gpu_ws_set_vxrange_cull_sites(nullptr, 0);
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    gpu_ws_set_plane_nx_sites(nullptr, 0);
    gpu_ws_set_xclip_load_sites(nullptr, 0);
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
    gpu_ws_set_local_viewport_width_sites(nullptr, 0);
    psx_ws_set_backdrop_sites(nullptr, 0);
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    gpu_ws_set_sxy_cull_sites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
                           0, 0, nullptr, nullptr, nullptr);
    // Tags, prepass and the decision's inputs.
    ws_tags_clear_all();
    ws_backdrop_reset();
    ws_bg2d_reset();
    gpu_ws_set_nw_backdrop(0);
    gpu_ws_set_nw_phase_backdrop(0);
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_set_auto_ui_in_place(0);
    gpu_ws_set_auto_ui_proportional(0);
    ws_ui_stale_counters_clear();
    gp0_ot_rank = 0xFFFF;
    ws_auto_ui_transform_count = 0;
    ws_shared_ui_copy = -1;
    gpu_ws_set_full_2d(1);   // every frame is presented wide unless a test says otherwise
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_hud_tag_rects(0);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    gpu_ws_set_local_viewport_native_wide(0);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    // 0 means the variable was already read and found off, so the environment cannot sway a test.
    // Setting -1 makes the next use read it again.
    s_ws_env_force_2d = 0;
    // Tests write different code to the same addresses, and a new generation keeps cached cull
    // verdicts from carrying over.
    ++g_dirty_ram_code_gen;
    display(320);
}

}  // namespace ws_test
