// netplay_neutral_test.cpp - every answer of the netplay transport, rollback
// engine, input scheduler and lobby client of a build without netplay, and
// their text outputs at every buffer size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "psx_cpu.h"
#include "psx_netplay.h"

namespace {

// Pins down what the netplay, rollback, scheduler and lobby calls return and write when no online
// play is compiled in. The simple queries sit in a table of Answer rows, each pairing a label with
// a call and the number it must give, and one loop runs them in table order. The other tests cover
// what such a table can't show: which output arguments are written, how text is cut to its buffer,
// the smallest token buffer accepted, and the lobby address taken from the environment. Outputs
// are filled with marker values before the calls, so an untouched one can be told from one that
// was written.
struct Answer {
    const char* name;
    // Takes no arguments, so a row whose function needs some, or needs locals to point at, wraps
    // them in its own lambda.
    std::function<int64_t()> call;
    // Results are widened to 64 bits before the comparison, so signedness counts: a signed -1
    // stays -1, while an unsigned 32-bit 0xFFFFFFFF would arrive as 4294967295 and fail against
    // -1.
    int64_t want;
};

// Fits only functions callable without arguments whose result converts to an integer. The
// function's own name becomes the failure label through #fn.
#define A(fn, want) {#fn, [] { return static_cast<int64_t>(fn()); }, want}
// For getters that take an index and return a pointer. The pointer is reduced to 0 or 1 and the
// wanted value is fixed at 0, so the row passes only if entry 0 comes back null, in line with the
// list counts of 0.
#define P(fn) {#fn, [] { return static_cast<int64_t>(fn(0) != nullptr); }, 0}

// Most rows want 0, and the commands that can't be carried out want -1. The rows to watch are
// those with another value, such as an input delay of 2, a liveness timeout of 1500, a poll_admit
// of 1 and a spectator slot base of 64: a stub that returned 0 throughout would fail them.
TEST(NetplayNeutral, EveryQueryAnswersAsAMachineThatNeverPlaysOnline)
{
    // Rows run from top to bottom, so the queries after the first row are asked after a start that
    // was refused with -1. A new query needs only a new row here.
    const Answer answers[] = {
        {"psx_netplay_start", [] { return static_cast<int64_t>(psx_netplay_start(nullptr)); }, -1},
        A(psx_netplay_active, 0), A(psx_netplay_is_running, 0), A(psx_netplay_is_resimulating, 0),
        A(psx_netplay_is_spectator, 0), A(psx_netplay_is_host, 0), A(psx_netplay_host_spectates, 0),
        A(psx_netplay_ice_failed, 0), A(psx_netplay_rollback_mode, 0), A(psx_netplay_local_slot, -1),
        A(psx_netplay_local_port, -1), A(psx_netplay_input_player, 0), A(psx_netplay_sim_tick, 0),
        A(psx_netplay_resolved_through, 0), A(psx_netplay_hash_confirm_through, 0), A(psx_netplay_remote_lead, 0),
        A(psx_netplay_seat_count, 0), A(psx_netplay_peer_seats, 0), A(psx_netplay_sim_pad, 0),
        A(psx_netplay_content_note, 0), A(psx_netplay_catchup_budget, 0), A(psx_netplay_input_delay, 2),
        A(psx_netplay_running_liveness_timeout_ms, 1500), A(psx_netplay_poll_admit, 1),
        A(psx_netplay_needs_local_sample, 0), A(psx_netplay_peer_disconnected, 0), A(psx_netplay_in_load_barrier, 0),
        A(psx_netplay_consume_load_apply_failed, 0), A(psx_netplay_cd_bisect_active, 0),
        {"psx_netplay_local_view",
         [] { return static_cast<int64_t>(psx_netplay_local_view(nullptr, nullptr, nullptr, nullptr)); }, 0},
        A(psx_netplay_local_view_shed, 0), A(psx_netplay_ice_stash_from_lobby, 0), A(psx_netplay_ice_stash_held, 0),
        {"psx_netplay_request_save", [] { return static_cast<int64_t>(psx_netplay_request_save(3)); }, 0},
        {"psx_netplay_request_load", [] { return static_cast<int64_t>(psx_netplay_request_load(3)); }, 0},
        // rollback engine
        A(psx_netplay_rb_active, 0), A(psx_netplay_rb_is_resimulating, 0), A(psx_netplay_rb_tip_holding, 0),
        A(psx_netplay_rb_media_kf_busy, 0), A(psx_netplay_rb_fmv_media_active, 0),
        A(psx_netplay_rb_boot_dig0_mismatch_since_ms, 0), A(psx_netplay_rb_episode_target, 0),
        A(psx_netplay_rb_confirmed_remaining, 0), A(psx_netplay_rb_take_replay_ticks, 0),
        A(psx_netplay_rb_sticky_bb_pc, 0), A(psx_netplay_rb_top_level_resume_active, 0),
        A(psx_netplay_rb_begin_rewind, 0), A(psx_netplay_rb_tip_extend, 0), A(psx_netplay_rb_rewind_suppressed, 0),
        A(psx_netplay_rb_fmv_defer_rewind, 0), A(psx_netplay_rb_lockstep_no_invent, 0),
        A(psx_netplay_rb_fmv_settle_active, 0), A(psx_netplay_rb_fmv_desync_hold, 0),
        A(psx_netplay_rb_post_fmv_heal_eligible, 0), A(psx_netplay_rb_fmv_episode_unsafe, 0),
        A(psx_netplay_rb_media_kf_probe_match, 0), A(psx_netplay_rb_media_kf_on_ready, 0),
        A(psx_netplay_rb_take_promote_sweep, 0), A(psx_netplay_rb_fmv_unlock_grace_active, 0),
        A(psx_netplay_rb_boot_dig0_gate, 0), A(psx_netplay_rb_tip_hold_invent_slack, 0),
        A(psx_netplay_rb_tip_hold_rereplay_pending, 0), A(psx_netplay_rb_tip_hold_rereplay_from, 0),
        A(psx_netplay_rb_tip_runway, 0), A(psx_netplay_rb_ignore_peer_frame_commit, 0),
        A(psx_netplay_rb_abort_resim_core_mismatch, 0), A(psx_netplay_rb_load_pending, 0),
        A(psx_netplay_rb_baseline_fork_cap, 0), A(psx_netplay_rb_try_admit, 0),
        A(psx_netplay_rb_confirmed_frontier, 0), A(psx_netplay_rb_episode_count, 0),
        A(psx_netplay_rb_replay_ticks_total, 0), A(psx_netplay_rb_phase, 0), A(psx_netplay_rb_snap_count, 0),
        A(psx_netplay_rb_rtt_estimate_ms, 0),
        {"psx_netplay_rb_recover_null_pc",
         [] {
             // The start value is arbitrary but must not be 0, so that a pc of 0 counts as a
             // change.
             uint32_t pc = 77;
             // Two facts share one number: a true return counts 1 and a pc read as other than 77
             // counts 10. A failing row therefore shows which one was off, with 11 meaning both.
             return static_cast<int64_t>(psx_netplay_rb_recover_null_pc(nullptr, &pc) ? 1 : 0) + (pc == 77 ? 0 : 10);
         },
         0},
        // input scheduler
        {"np_sched_wire_for_sim", [] { return static_cast<int64_t>(np_sched_wire_for_sim(123456)); }, 123456},
        A(np_sched_real_delay_enabled, 1), A(np_sched_pre_admit, 0),
        {"np_sched_admit_stall_tag", [] { return static_cast<int64_t>(std::strlen(np_sched_admit_stall_tag())); }, 0},
        // lobby client
        A(psx_lobby_spectator_slot_base, 64),
        {"psx_lobby_match_caps", [] { return static_cast<int64_t>(psx_lobby_match_caps()->valid); }, 0},
        {"psx_lobby_join_info",
         [] { return static_cast<int64_t>(psx_lobby_join_info()->valid | psx_lobby_join_info()->ice_hub); }, 0},
        {"psx_lobby_mod_offer", [] { return static_cast<int64_t>(psx_lobby_mod_offer()->valid); }, 0},
        {"psx_lobby_turn_credentials", [] { return static_cast<int64_t>(psx_lobby_turn_credentials()->valid); }, 0},
        {"psx_lobby_bios_offer", [] { return static_cast<int64_t>(psx_lobby_bios_offer()->valid); }, 0},
        {"psx_lobby_memcard_offer", [] { return static_cast<int64_t>(psx_lobby_memcard_offer()->valid); }, 0},
        {"psx_lobby_connect", [] { return static_cast<int64_t>(psx_lobby_connect("ws://peer:1")); }, -1},
        {"psx_lobby_create", [] { return static_cast<int64_t>(psx_lobby_create("room")); }, -1},
        {"psx_lobby_join", [] { return static_cast<int64_t>(psx_lobby_join("room")); }, -1},
        A(psx_lobby_leave, -1),
        {"psx_lobby_kick", [] { return static_cast<int64_t>(psx_lobby_kick("p")); }, -1},
        {"psx_lobby_move_member", [] { return static_cast<int64_t>(psx_lobby_move_member("p", 1)); }, -1},
        {"psx_lobby_set_ready", [] { return static_cast<int64_t>(psx_lobby_set_ready(1)); }, -1},
        {"psx_lobby_set_match_caps", [] { return static_cast<int64_t>(psx_lobby_set_match_caps(nullptr)); }, -1},
        A(psx_lobby_ice_take_hub, -1), A(psx_lobby_spectator_slot, -1), A(psx_lobby_local_wire_slot, -1),
        {"psx_lobby_member_latency_ms", [] { return static_cast<int64_t>(psx_lobby_member_latency_ms(0)); }, -1},
        {"psx_lobby_mod_xfer_start", [] { return static_cast<int64_t>(psx_lobby_mod_xfer_start("pkg")); }, -1},
        A(psx_lobby_mod_xfer_progress, -1),
        {"psx_lobby_send_server_chat", [] { return static_cast<int64_t>(psx_lobby_send_server_chat("hi")); }, -1},
        {"psx_lobby_send_signal", [] { return static_cast<int64_t>(psx_lobby_send_signal("p", "x")); }, -1},
        A(psx_lobby_request_turn_credentials, -1),
        {"psx_lobby_send_chat", [] { return static_cast<int64_t>(psx_lobby_send_chat("hi")); }, -1},
        {"psx_lobby_report_chat", [] { return static_cast<int64_t>(psx_lobby_report_chat("p", "hi")); }, -1},
        {"psx_lobby_set_blocks", [] { return static_cast<int64_t>(psx_lobby_set_blocks("p")); }, -1},
        A(psx_lobby_automatch_request_rulesets, -1),
        {"psx_lobby_automatch_queue", [] { return static_cast<int64_t>(psx_lobby_automatch_queue("r")); }, -1},
        A(psx_lobby_automatch_cancel, -1), A(psx_lobby_automatch_accept, -1),
        {"psx_lobby_seat_move_self", [] { return static_cast<int64_t>(psx_lobby_seat_move_self(2)); }, -1},
        {"psx_lobby_seat_swap_request", [] { return static_cast<int64_t>(psx_lobby_seat_swap_request(2)); }, -1},
        {"psx_lobby_seat_swap_respond", [] { return static_cast<int64_t>(psx_lobby_seat_swap_respond(1)); }, -1},
        A(psx_lobby_request_start, -1), A(psx_lobby_ready_message, -1), A(psx_lobby_start_message, -1),
        A(psx_lobby_connected, 0), A(psx_lobby_connecting, 0), A(psx_lobby_list_count, 0), P(psx_lobby_list_get),
        A(psx_lobby_online_count, 0), P(psx_lobby_online_get), A(psx_lobby_relay_host_pref, 0),
        A(psx_lobby_host_relay_status, 0), A(psx_lobby_relay_via_ice_pref, 0), A(psx_lobby_ice_available, 0),
        A(psx_lobby_host_ice_status, 0),
        {"psx_lobby_ice_take_guest_agent", [] { return static_cast<int64_t>(psx_lobby_ice_take_guest_agent() != nullptr); }, 0},
        A(psx_lobby_allow_spectators_pref, 0), A(psx_lobby_allow_spectators, 0), A(psx_lobby_max_spectators, 0),
        A(psx_lobby_spectator_count, 0), A(psx_lobby_local_is_spectator, 0), A(psx_lobby_in_lobby, 0),
        A(psx_lobby_is_host, 0), A(psx_lobby_need_mods_count, 0), P(psx_lobby_need_mods_get),
        A(psx_lobby_need_mods_can_transfer, 0),
        {"psx_lobby_encode_match_caps",
         [] {
             char t[8] = "keep";
             return static_cast<int64_t>(psx_lobby_encode_match_caps(nullptr, t, sizeof t)) + (t[0] == 'k' ? 0 : 10);
         },
         0},
        {"psx_lobby_decode_match_caps", [] { return static_cast<int64_t>(psx_lobby_decode_match_caps("x", nullptr)); }, 0},
        A(psx_lobby_member_count, 0), P(psx_lobby_member_get), A(psx_lobby_server_chat_count, 0),
        P(psx_lobby_server_chat_get),
        {"psx_lobby_member_is_host", [] { return static_cast<int64_t>(psx_lobby_member_is_host(0)); }, 0},
        {"psx_lobby_poll_signal", [] { return static_cast<int64_t>(psx_lobby_poll_signal(nullptr, 0, nullptr, 0)); }, 0},
        A(psx_lobby_local_ready, 0), A(psx_lobby_all_ready, 0), A(psx_lobby_automatch_available, 0),
        A(psx_lobby_automatch_ruleset_count, 0), P(psx_lobby_automatch_ruleset_get), A(psx_lobby_automatch_state, 0),
        A(psx_lobby_automatch_queued_secs, 0), A(psx_lobby_automatch_pool, 0),
        {"psx_lobby_automatch_found_get", [] { return static_cast<int64_t>(psx_lobby_automatch_found_get() != nullptr); }, 0},
        {"psx_lobby_automatch_room", [] { return static_cast<int64_t>(std::strlen(psx_lobby_automatch_room())); }, 0},
        A(psx_lobby_seat_swap_incoming, 0), A(psx_lobby_seat_swap_outgoing, 0), A(psx_lobby_chat_count, 0),
        P(psx_lobby_chat_get), A(psx_lobby_launch_pending, 0), A(psx_lobby_handoff_active, 0),
        // seats
        {"psx_lobby_seat_valid(7)", [] { return static_cast<int64_t>(psx_lobby_seat_valid(7)); }, 1},
        {"psx_lobby_seat_valid(0)", [] { return static_cast<int64_t>(psx_lobby_seat_valid(0)); }, 1},
        {"psx_lobby_seat_valid(8)", [] { return static_cast<int64_t>(psx_lobby_seat_valid(8)); }, 0},
        {"psx_lobby_seat_valid(-1)",
         [] { return static_cast<int64_t>(psx_lobby_seat_valid(static_cast<uint32_t>(-1))); }, 0},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each
    // wrong row by its name.
    for (const Answer& a : answers) EXPECT_EQ(a.call(), a.want) << a.name;

    // The lobby's records are zeros throughout.
    const PsxLobbyMatchCaps zero{};
    // The table row looks at the valid field alone, while this compares the whole record. Since
    // the length is taken from the type, a field added to the struct is covered without a change
    // here.
    EXPECT_EQ(std::memcmp(psx_lobby_match_caps(), &zero, sizeof zero), 0);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    // The version is spelled out, so a change to the string the lobby stub returns must be made
    // here as well.
    EXPECT_STREQ(psx_lobby_game_version(), "0.2.0");
    // EXPECT_STREQ tells a null pointer from an empty string, so these getters must return a real,
    // empty text. Callers may then print or measure the result without a null check.
    for (const char* t : {psx_lobby_display_name(), psx_lobby_player_id(), psx_lobby_disc_fp(),
                          psx_lobby_host_player_id(), psx_lobby_ice_launch_error(), psx_lobby_automatch_error()})
        EXPECT_STREQ(t, "");
}

#undef A
#undef P

// Stubs differ in how they treat output arguments when they answer 0: some leave them alone and
// others fill in neutral values. Each block first stores values that differ from the neutral ones,
// so the two behaviours can't be confused.
TEST(NetplayNeutral, OutputsAreWrittenOnlyWhereAnAnswerNamesThem)
{
    // The fields add up to 6, so one sum checks all three at once; zeroing any of them would bring
    // it below 6.
    PsxNetplayInputDesync desync{1, 2, 3};
    EXPECT_EQ(psx_netplay_input_desync(&desync), 0);
    EXPECT_EQ(desync.tick + desync.local_word + desync.remote_word, 6u);
    // The output is optional: a null pointer gets the same answer.
    EXPECT_EQ(psx_netplay_input_desync(nullptr), 0);

    // Starts at 0 because the expected word is 0xFFFF. Pad bits are active low, so all ones means
    // that no button is held, whereas a word left at 0 would read as every button pressed. The
    // word is filled in even though the call returns 0.
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    EXPECT_EQ(psx_netplay_live_pad_buttons(nullptr), 0);

    // Unlike the pad word, the view rectangle must stay as the caller set it: four fives still add
    // up to 20, where zeroed outputs would give 0.
    int32_t x = 5, y = 5, w = 5, h = 5;
    EXPECT_EQ(psx_netplay_local_view(&x, &y, &w, &h), 0);
    EXPECT_EQ(x + y + w + h, 20);

    // Both start at 9 so that the zeros expected below prove a write.
    uint32_t tick = 9;
    int32_t lead = 9;
    char tag[8];
    psx_netplay_admit_wait_info(tag, sizeof tag, &tick, &lead);
    EXPECT_STREQ(tag, "off");
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(lead, 0);
    // Text, size and both numbers can be left out together.
    psx_netplay_admit_wait_info(nullptr, 0, nullptr, nullptr);

    // Untouched, these two would add up to 18, so the sum of 0 checked below shows that they were
    // written.
    int32_t max_players = 9, players = 9;
    char arch[32];
    EXPECT_EQ(psx_netplay_diag_snapshot(arch, sizeof arch, &max_players, &players), 0);
    EXPECT_STREQ(arch, "off");
    EXPECT_EQ(max_players + players, 0);

    // The present digest's context: a whole copy with pc cleared.
    CPUState in, out;
    // The fill gives every byte of the source, padding included, a value the zeroed destination
    // lacks. A field missed by the copy then shows up in the memcmp, and pc is known to be
    // non-zero before the call.
    std::memset(&in, 0x5A, sizeof in);
    std::memset(&out, 0, sizeof out);
    psx_netplay_rb_cpu_for_present_digest(&out, &in);
    EXPECT_EQ(out.pc, 0u);
    // Clearing pc in the source takes away the one permitted difference, so the byte comparison
    // can demand equality over the whole struct. It has to come after the call, or the clearing of
    // pc in the copy would go untested.
    in.pc = 0;
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    // With either side null there is no result to check; the call only has to return.
    psx_netplay_rb_cpu_for_present_digest(nullptr, &in);
    psx_netplay_rb_cpu_for_present_digest(&out, nullptr);

    // Everything that answers nothing can be called in any order.
    psx_netplay_stage_local(nullptr), psx_netplay_pad_trace_dev(nullptr, 0), psx_netplay_shutdown();
    // No expectation follows these calls: the test passes by getting through them. Shutdown and
    // reset come before any bind or start, so none of them may rely on earlier setup.
    psx_netplay_cold_reset(), psx_netplay_pump(), psx_netplay_finish_frame(), psx_netplay_catchup_consume_frame();
    psx_netplay_touch_peer_liveness(), psx_netplay_bind_guest_saves(), psx_netplay_on_rb_snap_loaded();
    psx_netplay_local_view_clear(), psx_netplay_present_local_view(), psx_netplay_diag_tick();
    psx_netplay_ice_stash_discard(), psx_netplay_hc_fork_recovery_restart(), psx_netplay_hc_fork_recovery_clear();
    // The context passed here still holds the 0x5A fill with pc at 0, which is no meaningful
    // machine state. It is also a local variable, so a bind that kept its address would be left
    // with a dangling pointer once this test returns.
    psx_netplay_cd_bisect_arm(), psx_netplay_wait_recv(1000), psx_netplay_bind_cpu(&in), psx_netplay_poll_snap(&in, 0);
    psx_netplay_rb_flush_resume(), psx_netplay_rb_bind(&in), psx_netplay_rb_start(), psx_netplay_rb_shutdown();
    psx_netplay_rb_cold_reset(), psx_netplay_rb_poll(&in, 0), psx_netplay_rb_request_snap();
    psx_netplay_rb_clear_fmv_desync_hold(), psx_netplay_rb_request_post_fmv_heal_kf();
    psx_netplay_rb_poll_replay_stall(), psx_netplay_rb_pump(), psx_netplay_rb_boot_dig0_note_local(1);
    psx_netplay_rb_boot_dig0_note_peer(1), psx_netplay_rb_tip_hold_block_quiet(), psx_netplay_rb_finish_frame();
    psx_netplay_rb_ownership_step();
    // The scheduler calls run with no session and no CPU bound through a real start. The stall tag
    // set here is cleared again in the next call.
    np_sched_bind(), np_sched_reset_session(), np_sched_sync_delay_from_session(), np_sched_note_remote_hit(1);
    np_sched_post_admit(1), np_sched_set_admit_stall("x"), np_sched_clear_admit_stall(), np_sched_note_mispredict(1);
    np_sched_note_episode_boundary(1), psx_netplay_timesync_on_episode_boundary(1), np_sched_arm_absurd_invent_catchup();
    // These setters share a process with the query test, which wants an empty disc fingerprint and
    // display name and preferences of 0. When the tests are shuffled or repeated, that holds only
    // if the setters keep nothing, so a stub that starts to store its argument can break the other
    // test.
    psx_lobby_disconnect(), psx_lobby_pump(), psx_lobby_set_disc_fp("fp"), psx_lobby_clear_launch_pending();
    psx_lobby_set_display_name("n"), psx_lobby_request_list(), psx_lobby_set_game_identity("g", "v");
    psx_lobby_set_max_slots(2), psx_lobby_set_relay_host_pref(1), psx_lobby_host_relay_release_port();
    psx_lobby_set_relay_via_ice_pref(1), psx_lobby_ice_discard(), psx_lobby_ice_destroy_agent(nullptr);
    psx_lobby_set_allow_spectators(1), psx_lobby_set_mod_offer(nullptr), psx_lobby_mod_xfer_cancel();
    psx_lobby_set_local_match_caps(nullptr), psx_lobby_resume_waiting_room_rtt(), psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(1), psx_lobby_set_bios_offer(nullptr), psx_lobby_set_memcard_offer(nullptr);
    psx_lobby_automatch_refuse_local(), psx_lobby_seat_swap_clear(), psx_lobby_chat_clear();
    psx_lobby_set_last_error("e");
}

// The rule for text outputs: at most size - 1 characters, then a terminator, and not a byte beyond
// it. A size of 0 or a null buffer writes nothing.
TEST(NetplayNeutral, TextOutputsAreCutToTheirBuffer)
{
    using Writer = std::function<void(char*, size_t)>;
    // Each lambda brings a function down to the same (buffer, size) shape, and full is its text
    // before any cutting. Where the function returns a value, the lambda checks it too, so the
    // return value must be the same at every size and with a null buffer.
    const struct {
        const char* name;
        Writer write;
        const char* full;
    } writers[] = {
        {"psx_netplay_link_diag", [](char* b, size_t n) { psx_netplay_link_diag(b, n); }, "off"},
        {"psx_netplay_admit_wait_info",
         [](char* b, size_t n) { psx_netplay_admit_wait_info(b, n, nullptr, nullptr); }, "off"},
        {"psx_netplay_diag_snapshot", [](char* b, size_t n) { psx_netplay_diag_snapshot(b, n, nullptr, nullptr); },
         "off"},
        {"np_sched_on_remote_miss",
         [](char* b, size_t n) { EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, b, n), 1); }, "stub"},
        {"psx_lobby_replay_room", [](char* b, size_t n) { EXPECT_EQ(psx_lobby_replay_room("r", b, n, 0), -1); },
         "this build has no lobby client"},
        {"psx_lobby_ingest_record", [](char* b, size_t n) { EXPECT_EQ(psx_lobby_ingest_record("r", b, n, 0), -1); },
         "this build has no lobby client"},
        {"psx_lobby_json_str", [](char* b, size_t n) { EXPECT_EQ(psx_lobby_json_str("{}", "k", b, n), 0); }, ""},
        {"psx_lobby_mod_xfer_failed", [](char* b, size_t n) { EXPECT_EQ(psx_lobby_mod_xfer_failed(b, n), 0); }, ""},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        // The sizes cover each case: 0 has no room at all, 1 has room for the terminator only, 3
        // cuts "off" to "of", and 48 holds the longest text here, 30 characters and its
        // terminator. All stay below the 64 bytes of buf, which leaves marked bytes to reveal an
        // overrun.
        for (size_t size : {size_t{0}, size_t{1}, size_t{3}, size_t{48}}) {
            SCOPED_TRACE(size);
            char buf[64];
            // Filled anew for each size, since text left from the previous size could pass for
            // output of this one.
            std::memset(buf, '#', sizeof buf);
            w.write(buf, size);
            // Must be handled before the lines below: size - 1 would wrap around to a huge number,
            // and the unwritten buffer has no terminator for std::string to stop at.
            if (size == 0) {
                EXPECT_EQ(buf[0], '#') << "a size of 0 writes nothing";
                continue;
            }
            // With size 3, "stub" becomes "st". With size 48, substr stops at the end of the text,
            // so the whole of it is wanted.
            const std::string want = std::string(w.full).substr(0, size - 1);
            EXPECT_EQ(std::string(buf), want);
            // Starts just past the terminator and runs to the end of buf, so it catches writes
            // beyond size and also zero padding within it. For "off" at size 3 the terminator is
            // byte 2 and bytes 3 to 63 must still be marked. ASSERT leaves the test at the first
            // bad byte instead of reporting dozens.
            for (size_t i = want.size() + 1; i < sizeof buf; i++) ASSERT_EQ(buf[i], '#') << "byte " << i;
        }
        // The size is not 0 here, so a check of the size alone would not stop the write; the
        // pointer needs its own check.
        w.write(nullptr, 16);   // no buffer: nothing to write
    }
    // The array is exactly as long as the size passed, with no spare bytes behind it. "off" needs
    // 4 bytes with its terminator, so "of" is what fits.
    char three[3];
    psx_netplay_admit_wait_info(three, sizeof three, nullptr, nullptr);
    EXPECT_STREQ(three, "of");
}

// The token is "openbios", 8 characters and a terminator. Unlike the diagnostic texts it is never
// shortened: a buffer that can't hold it whole makes the call fail.
TEST(NetplayNeutral, SessionBiosNeedsATokenOfNineBytes)
{
    char token[16];
    char why[8];
    uint32_t crc = 7;
    std::memset(token, '#', sizeof token);
    // Copies 7 bytes, the six letters and the terminator, so that why is a valid string to compare
    // after the refused call.
    std::memcpy(why, "reason", 7);
    // One byte short. The refusal must leave all outputs as they were, the reason text included,
    // so a caller gets no explanation from why in this case.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, why, sizeof why), -1);
    EXPECT_EQ(token[0], '#');
    EXPECT_EQ(crc, 7u);
    EXPECT_STREQ(why, "reason");
    // The exact fit. Success overwrites the other outputs as well: crc goes from 7 to 0 and why
    // becomes empty. Byte 9 keeps its mark, so nothing follows the terminator.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, &crc, why, sizeof why), 0);
    EXPECT_STREQ(token, "openbios");
    EXPECT_EQ(token[9], '#');
    EXPECT_EQ(crc, 0u);
    EXPECT_STREQ(why, "");
    // The checksum and the reason are optional; the token is not, as the next call shows by
    // failing despite a size of 64.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, sizeof token, nullptr, nullptr, 0), 0);
    EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 64, &crc, why, sizeof why), -1);
}

// Each case runs in a child process, so the changed variable never reaches this process or the
// other tests, and a value the lobby might remember from its first call can't carry over from one
// case to the next.
TEST(NetplayNeutral, LobbyUrlComesFromTheEnvironmentWhenSet)
{
    // In this style the child starts the test binary again and runs up to the death test, instead
    // of going on from a bare fork, which is unreliable when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        // An empty value is set in the environment but must give the same result as an unset one,
        // so both cases expect the built-in address.
        const char* value;   // null: unset
        // Null means the built-in address, which is checked only by its scheme and port; the host
        // in between may change without breaking the test.
        const char* url;
    } cases[] = {{"wss://lobby.example:9000/x", "wss://lobby.example:9000/x"}, {"", nullptr}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The child reports through its exit code, because an EXPECT failing there would not be
        // counted in this process: 0 for a match, 3 for a mismatch. The first answer is copied
        // into a string before the second call, so the last comparison is of the text and shows
        // that asking twice gives the same address.
        EXPECT_EXIT(
            {
                if (c.value) setenv("PSX_NET_LOBBY_URL", c.value, 1);
                else unsetenv("PSX_NET_LOBBY_URL");
                const std::string url = psx_lobby_default_url();
                const bool ok = c.url ? url == c.url : (url.rfind("ws://", 0) == 0 && url.ends_with(":8765"));
                std::exit(ok && url == psx_lobby_default_url() ? 0 : 3);
            },
            testing::ExitedWithCode(0), "");
    }
}

}  // namespace
