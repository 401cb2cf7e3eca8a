// debug_commands.cpp - the debug server's command table: every command name
// in its fixed order, each paired with the handler its family provides.
//
// A family (phase sampler, run control, memory, write traces...) keeps its
// rows in its own file as a table ended by a null row; the table here is
// assembled from them on first use, in the fixed order below, which clients
// and the tests rely on. Every name has its family's handler; a name outside
// the table answers "unknown command". Emulation thread only.
#include <cstring>

#include "diag/debug_server.h"

//---- the names, in order ---------------------------------------------------------------------------
static const char* const k_names[DEBUG_SERVER_COMMANDS] = {
    "phase_profile", "starv_ring", "data_shards", "vsync_query_hle", "warm_cd_route", "phase_hot",
    "gcp_ring", "idle_skip", "lockstep", "lockstep_func", "ping", "xlate",
    "parity_dump", "parity_ctl", "devtrace_dump", "devtrace_ctl", "latency", "vk_perf",
    "game_options", "stack_profile", "xprobe", "xprobe_arm", "xprobe_watch", "ce_profile",
    "frame", "frame_fingerprint", "record_frame", "record_frame_dump", "record_reads_dump", "get_registers",
    "read_ram", "dump_ram", "write_ram", "gpu_state", "geom_correction", "pgxp",
    "pgxp_tri_ring", "pgxp_store_ring", "pgxp_shadow", "host_profile", "host_span_ring", "frame_wall_ring",
    "pgxp_miss_ring", "ws_aspect_cone_site", "ws_margin", "ws_hud_mode", "ws_tag_stats", "mod_counters",
    "mod_cmd", "host_launch_timings", "resident_status", "netplay_status", "resident_events", "capture_mark",
    "present_image_ring_stats", "render_thread", "frame_gen", "present_image_ring_get", "kernel_bless", "ws_aspect",
    "display_aspect", "perf", "hd_uploads", "window_size", "ws_nw", "debug_key",
    "host_pause", "host_key", "host_button", "menu_host", "host_mouse", "scanline",
    "ws_backdrop_ring", "ws_ui_groups", "ws_backdrop_margin", "ws_backdrop_stretch", "ws_dbg_stretch", "ws_far_threshold",
    "ws_dome", "ws_dome_probe", "ws_census", "qel5_freshfix", "mem_words", "vram_peek",
    "func_override", "gl_coh_ring", "gl_present_ring", "present_ring", "gpu_timeline", "nclip_stats",
    "frame_perf", "batch_sites", "post_aa", "post_shader", "fmv_chroma", "texture_lod",
    "accurate_blending", "texture_filter", "bloom", "dithering", "gl_ws_ablate", "gl_interp",
    "render_pass_stats", "openxr_stats", "openxr_views", "openxr_control", "openxr_input", "openxr_hands",
    "stereo_stats", "frame_trace", "stereo_dump", "render_pass_dump", "render_pass_refuse", "gl_wide_fast",
    "gl_texwin_batch", "synth_recurse", "gl_fbo_peek", "gl_vram_diff", "irq_state", "vblank_rate",
    "cycles_to_next_event", "timers_state", "cdrom_state", "cdrom_sector_dump", "cdrom_sector_history", "cdrom_sector_history_clear",
    "cdrom_command_history", "cdrom_command_history_clear", "cdrom_trace_dump", "cdrom_trace_clear", "dma_state", "dma_trace_dump",
    "dma_trace_clear", "dma_cdrom_history", "sio_state", "mc_status", "spu_status", "spu_voices",
    "spu_ram", "spu_events", "spu_events_reset", "audio_stats", "audio_wav", "audio_events",
    "card_buffer_dump", "sio_arm_audit", "sio_burst_stats", "pace_state", "chain_trace", "sio_trace",
    "sio_trace_window", "sio_pc_trace", "sio_pc_window", "sio_ctrl_reg_trace", "sio_ctrl_reg_window", "sio_ctrl_reg_clear",
    "restore_trace", "restore_trace_window", "restore_trace_clear", "thread_trace", "thread_trace_clear", "thread_ctx_ring",
    "sreg_trace_dump", "sreg_trace_find", "sreg_trace_stats", "sreg_trace_clear", "probe_trace", "probe_clear",
    "dirty_ram_stats", "dirty_ram_unsupported", "dirty_block_log", "dirty_flow_log", "dirty_insn_log", "dirty_insn_dump_file",
    "dirty_block_dump_file", "fntrace_arm", "fntrace_arm_clear", "fntrace_armed", "fntrace_clear", "fntrace_dump",
    "unknown_dispatch_log", "bioscall_dump", "guest_tty_dump", "bios_info", "hle_dump", "card_trace_dump",
    "card_txn_dump", "card_read_summary", "card_read_summary_reset", "card_data_writes", "card_data_writes_reset", "sio_irq_dump",
    "sio_irq_window", "evcb_snapshot", "evcb_walk_dump", "evcb_walk_stats", "imask_trace", "card_handoff",
    "watch", "unwatch", "wtrace_arm", "wtrace_disarm", "wtrace_disarm_all", "wtrace_reset",
    "wtrace_ranges", "wtrace_dump", "cdrom_timing_dump", "wtrace_stats", "wtrace_boot_dump", "wtrace_boot_summary",
    "wtrace_boot_stats", "wtrace_boot_reset", "wtrace_all_dump", "wtrace_all_stats", "wtrace_all_reset", "wtrace_trans_dump",
    "wtrace_trans_stats", "wtrace_trans_reset", "call_focus_dump", "call_focus_stats", "call_focus_reset", "wtrace_range",
    "wtrace_add", "wtrace_del", "wtrace_clear", "freeze_check", "d44_ring", "irqctx_ring",
    "irq_exc_stats", "dma_hold_stats", "dma_hold_ring", "sp_ring", "disp_ring", "cyc_watch",
    "cyc_watch_dump", "cyc_watch_clear", "pc_probe_arm", "pc_probe_dump", "pc_probe_clear", "mmio_dump",
    "mmio_clear", "capture_freeze", "rtrace_dump", "rtrace_clear", "rtrace_arm", "rtrace_ranges",
    "rtrace_stats", "gp1_dump", "mdec_state", "mdec_trace", "fmv_state", "mdec_trace_clear",
    "set_input", "press", "pad_status", "rewind_status", "clear_input", "input_route_clear",
    "input_route_append", "input_route_start", "input_route_stop", "input_route_status", "savestate", "savestate_status",
    "snapshot_status", "turbo", "turbo_state", "pause", "continue", "step",
    "run_to_frame", "dirty_break_range", "dirty_break_clear", "dirty_break_state", "history", "get_frame",
    "frame_range", "frame_timeseries", "first_failure", "read_frame_ram", "set_snapshot", "get_snapshots",
    "screenshot", "screenshot_file", "screenshot_hires", "present_shot", "present_shot_seq", "host_osd_shot",
    "display_ring_get", "display_ring_aux", "display_ring_stats", "dump_buffer", "wide_full", "video_info",
    "video_set", "display_timing", "hd_textures", "dynres", "dynres_force", "dynres_check",
    "screenshot_wide_hires", "wide_shot", "gpu_opcodes", "gpu_ring_stats", "gpu_frame_dump", "a0_history",
    "c0_history", "capture_quads", "get_quads", "gte_state", "gte_ring_dump", "gte_intpl_dump",
    "gte_frame_stats", "gte_latch_dump", "quit", "dispatch_stats", "segment_misses", "dispatch_check",
    "dispatch_tail", "card_mgr_trace", "card_mgr_clear", "fn_filter", "fn_disable", "fn_clear",
    "fn_stats", "fn_entry_dump", "fn_entry_tail", "fn_exit_dump", "overlay_dump", "cd_read_log",
    "runtime_menu", "disc_tray_log", "disc_select", "cd_reinsert", "overlay_loader_status", "overlay_candidates",
    "overlay_static_entries", "overlay_native_ring", "overlay_irq_suppress_on", "overlay_irq_suppress_off", "overlay_irq_ratelimit", "overlay_native_event_granularity",
    "event_ring_dump", "event_ring_tail", "event_ring_clear", "overlay_diff_on", "overlay_diff_off", "overlay_shadow_dump",
    "overlay_shadow_detail", "overlay_fp_dump", "dirty_insn_gate", "insn_freeze", "insn_freeze_status", "insn_freeze_target",
    "s3_smear_watch", "callret_watch", "insn_freeze_snapshot", "ra_load_watch", "overlay_native_on", "overlay_native_off",
    "overlay_native_block", "overlay_cps_probe", "overlay_capture_dump", "cdrom_instant_rate", "cd_overwrite", "cdrom_bursts",
    "cdrom_timing", "turbo_loads", "turbo_audio_sink", "load_transitions", "autocompile_status", "autocompile_run",
    "overlay_rescan",
};

//---- the families ----------------------------------------------------------------------------------
static const DebugServerCommand* const k_families[] = {
    g_dbg_rows_phase,
    g_dbg_rows_run,
    g_dbg_rows_input,
    g_dbg_rows_memory,
    g_dbg_rows_wtrace,
    g_dbg_rows_mmio,
    g_dbg_rows_fntrace,
    g_dbg_rows_threads,
    g_dbg_rows_freeze,
    g_dbg_rows_watch,
    g_dbg_rows_cdrom_dma,
    g_dbg_rows_sio,
    g_dbg_rows_memcard,
    g_dbg_rows_spu_mdec,
    g_dbg_rows_dirty,
    g_dbg_rows_overlay,
    g_dbg_rows_recorders,
    g_dbg_rows_bios,
    g_dbg_rows_loading,
    g_dbg_rows_profile,
    g_dbg_rows_mods,
    g_dbg_rows_gpu,
    g_dbg_rows_renderer,
    g_dbg_rows_present,
    g_dbg_rows_gte,
    g_dbg_rows_ws,
    g_dbg_rows_vr,
    g_dbg_rows_capture,
};

// One slot more than there are names, for the null row that ends a walk. The rows follow the order
// of k_names, not that of the families: ws_margin is the second row of g_dbg_rows_ws but
// k_names[44], so it lands in s_commands[44].
static DebugServerCommand s_commands[DEBUG_SERVER_COMMANDS + 1];
// A plain flag without a lock, which suffices because the table is built and read on one thread. A
// call from a second thread during the first build could see a half-filled table.
static bool s_built;

// Looks a name up in the family tables in the order of k_families and returns the first match, so
// if two families offered the same name, the earlier one would win without notice. It is used
// while the table is being built; later lookups go through debug_server_find and don't come back
// here.
static DebugServerHandler family_handler(const char* name)
{
    // The families are bare pointers with no length, so the inner loop relies on the null name
    // that ends each table. A family without that last row would be read past its end.
    for (const DebugServerCommand* rows : k_families)
        for (const DebugServerCommand* r = rows; r->name != nullptr; r++)
            if (std::strcmp(r->name, name) == 0) return r->handler;
    // A name that no family provides isn't reported here; the null goes into the table beside the
    // name, and debug_server_find then returns the same null as for a name that isn't listed. A
    // command missing from its family's rows therefore looks unknown to the client.
    return nullptr;
}

// Returns the assembled table, building it on the first call. The storage is static, so the
// pointer stays valid for the life of the program and later calls return the same rows. Walk it
// until a null name; a null handler alone does not mark the end.
const DebugServerCommand* debug_server_commands(void)
{
    // The build compares each name with the family rows, which is why it is done once and kept. A
    // family row whose name is absent from k_names is not copied, so a new command needs both its
    // family row and an entry in the name list.
    if (!s_built) {
        // k_names must hold exactly DEBUG_SERVER_COMMANDS entries. With more, the array doesn't
        // compile; with fewer, its tail is filled with null pointers, and family_handler would
        // hand those to strcmp. The constant and the list therefore have to change together.
        for (int i = 0; i < DEBUG_SERVER_COMMANDS; i++) s_commands[i] = {k_names[i], family_handler(k_names[i])};
        // Written at the index just past the last name. This is the row that stops the loop in
        // debug_server_find.
        s_commands[DEBUG_SERVER_COMMANDS] = {nullptr, nullptr};
        // Set after the last row is in place, so the flag stands for a finished table. Nothing
        // called during the build may ask for the table itself, since it would find the flag still
        // clear and start the build again.
        s_built = true;
    }
    return s_commands;
}

// Finds the handler for a complete name, case included: "ws_dome" does not match "ws_dome_probe",
// and "WS_DOME" matches nothing. The name must not be null, because it goes directly to strcmp.
DebugServerHandler debug_server_find(const char* name)
{
    // Asking for the table here is what triggers its building, so no separate start-up call is
    // needed before the first lookup. The search is linear, which makes a name near the end of
    // k_names cost a few hundred comparisons.
    for (const DebugServerCommand* c = debug_server_commands(); c->name != nullptr; c++)
        if (std::strcmp(c->name, name) == 0) return c->handler;
    // Null is the sign for "no such command", so a caller has to test the result before calling
    // through it.
    return nullptr;
}
