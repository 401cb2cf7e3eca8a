// netplay_neutral.cpp - the netplay transport, rollback engine, input
// scheduler and lobby client of a build without netplay.
//
// Every entry answers as a machine that never plays online: the transport
// never starts, rollback never runs, the scheduler's wire tick is the
// simulation tick, and there is no lobby. Nothing here keeps state; the
// lobby's records are file-static zeros that are never written, and the
// lobby endpoint is read from the environment once.
//
// Design notes
//  (1) Every text output goes through the bounded appender: it is cut to the
//      buffer's size - 1 and terminated, and a null buffer or a size of 0
//      writes nothing, so no caller's buffer can be overrun.
//  (2) Pointer outputs are written only where an answer names a value for
//      them, and only when given.
// Sections: transport, rollback engine, input scheduler, lobby client.
#include "psx_netplay.h"

#include <cstdlib>
#include <cstring>

#include "core/bounded_text.h"
#include "psx_cpu.h"

// Puts text into buf, see (1).
static void put_text(char* buf, size_t size, const char* text)
{
    PsxBoundedText t = psx_text_open(buf, size);
    // The text is passed as an argument to "%s" and not as the format itself, so a percent sign in
    // it would be copied as it stands.
    psx_text_put(&t, "%s", text);
}

//---- transport --------------------------------------------------------------------------------------
int32_t     psx_netplay_start(const PsxNetplayConfig*) { return -1; }
int32_t     psx_netplay_active(void) { return 0; }
int32_t     psx_netplay_is_running(void) { return 0; }
int         psx_netplay_is_resimulating(void) { return 0; }
int32_t     psx_netplay_is_spectator(void) { return 0; }
int32_t     psx_netplay_is_host(void) { return 0; }
int32_t     psx_netplay_host_spectates(void) { return 0; }
int32_t     psx_netplay_ice_failed(void) { return 0; }
int32_t     psx_netplay_rollback_mode(void) { return 0; }
// A string literal: never null, valid for the whole run, and not the caller's to free.
const char* psx_netplay_transport_name(void) { return "none"; }
// -1 and not 0 here and for the port below, because 0 could be read as the first slot or port.
// psx_netplay_input_player still answers 0.
int32_t     psx_netplay_local_slot(void) { return -1; }
int32_t     psx_netplay_local_port(void) { return -1; }
int32_t     psx_netplay_input_player(void) { return 0; }
// This tick and the two marks below all answer 0, so a caller that subtracts one from another gets
// 0 and sees no backlog of unresolved or unconfirmed ticks.
uint32_t    psx_netplay_sim_tick(void) { return 0; }
uint32_t    psx_netplay_resolved_through(void) { return 0; }
uint32_t    psx_netplay_hash_confirm_through(void) { return 0; }
int32_t     psx_netplay_remote_lead(void) { return 0; }
int32_t     psx_netplay_seat_count(void) { return 0; }
uint32_t    psx_netplay_peer_seats(void) { return 0; }
uint32_t    psx_netplay_sim_pad(void) { return 0; }
int32_t     psx_netplay_content_note(void) { return 0; }
int32_t     psx_netplay_catchup_budget(void) { return 0; }
// Not 0 even though no session runs: a caller that shows or stores the delay gets 2 whatever was
// configured, since psx_netplay_start ignores its configuration.
int32_t     psx_netplay_input_delay(void) { return 2; }
// In milliseconds, so 1.5 seconds. It is a plain constant; psx_netplay_touch_peer_liveness does
// nothing and no timer here is measured against it.
uint32_t    psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
// The one poll in this group that answers 1: admission is granted on every call, without waiting
// for a peer. psx_netplay_rb_try_admit answers 0, so the two must not be swapped for one another.
int32_t     psx_netplay_poll_admit(void) { return 1; }
int32_t     psx_netplay_needs_local_sample(void) { return 0; }
int32_t     psx_netplay_peer_disconnected(void) { return 0; }
int32_t     psx_netplay_in_load_barrier(void) { return 0; }
int32_t     psx_netplay_consume_load_apply_failed(void) { return 0; }
int         psx_netplay_cd_bisect_active(void) { return 0; }
// None of the four outputs is written, so a caller has to test the result or set its variables
// beforehand.
int32_t     psx_netplay_local_view(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t     psx_netplay_local_view_shed(void) { return 0; }
int32_t     psx_netplay_ice_stash_from_lobby(void) { return 0; }
int32_t     psx_netplay_ice_stash_held(void) { return 0; }
// The record is left as the caller had it; with a result of 0 its fields mean nothing.
int32_t     psx_netplay_input_desync(PsxNetplayInputDesync*) { return 0; }
int32_t     psx_netplay_request_save(int32_t) { return 0; }
int32_t     psx_netplay_request_load(int32_t) { return 0; }

// Gives a usable pad word and still returns 0, so a caller that ignores the result reads an idle
// pad and not an uninitialised one.
int32_t psx_netplay_live_pad_buttons(uint16_t* buttons)
{
    // A clear bit is a pressed button, so 0 here would read as all sixteen buttons held down at
    // once.
    if (buttons != nullptr) *buttons = 0xFFFF;   // active low: nothing pressed
    return 0;
}

void psx_netplay_link_diag(char* text, size_t size) { put_text(text, size, "off"); }

// All three outputs are filled, each behind its own null check, so a caller may ask for just the
// ones it wants.
void psx_netplay_admit_wait_info(char* tag, size_t size, uint32_t* tick, int32_t* lead)
{
    put_text(tag, size, "off");
    if (tick != nullptr) *tick = 0;
    if (lead != nullptr) *lead = 0;
}

// The outputs are filled even though the result is 0, so text and counts can be printed without
// testing the result first.
int32_t psx_netplay_diag_snapshot(char* text, size_t size, int32_t* max_players, int32_t* players)
{
    // "off" needs 4 bytes with its terminator; a buffer of 3 receives "of".
    put_text(text, size, "off");
    if (max_players != nullptr) *max_players = 0;
    if (players != nullptr) *players = 0;
    return 0;
}

// From here to the end of the section the calls have empty bodies. Their pointer arguments are not
// read, so null is accepted, and they may come in any order and any number of times.
void psx_netplay_stage_local(const PsxNetPad*) {}
void psx_netplay_pad_trace_dev(const PsxNetPad*, int32_t) {}
// psx_netplay_start acquires nothing, so there is nothing to release, and calling this without a
// start or twice in a row changes nothing.
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_local_view_clear(void) {}
void psx_netplay_present_local_view(void) {}
void psx_netplay_diag_tick(void) {}
void psx_netplay_ice_stash_discard(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
// Returns at once whatever the argument, so it gives a caller's loop no pause.
void psx_netplay_wait_recv(uint32_t) {}
// The pointer is not kept, so this call puts no demand on how long the CPUState lives.
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}

//---- rollback engine --------------------------------------------------------------------------------
int32_t  psx_netplay_rb_active(void) { return 0; }
int32_t  psx_netplay_rb_is_resimulating(void) { return 0; }
int32_t  psx_netplay_rb_tip_holding(void) { return 0; }
int32_t  psx_netplay_rb_media_kf_busy(void) { return 0; }
int32_t  psx_netplay_rb_fmv_media_active(void) { return 0; }
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return 0; }
uint32_t psx_netplay_rb_episode_target(void) { return 0; }
int32_t  psx_netplay_rb_confirmed_remaining(void) { return 0; }
// Zero on each call; there is no counter behind it to clear, and psx_netplay_rb_replay_ticks_total
// agrees with it.
uint64_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
// False means nothing was recovered: neither the CPU state nor the second argument is touched, so
// the caller still holds the PC it came with.
bool     psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return false; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
void     psx_netplay_rb_flush_resume(void) {}
int32_t  psx_netplay_rb_top_level_resume_active(void) { return 0; }
int32_t  psx_netplay_rb_begin_rewind(void) { return 0; }
int32_t  psx_netplay_rb_tip_extend(void) { return 0; }
int32_t  psx_netplay_rb_rewind_suppressed(void) { return 0; }
int32_t  psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int32_t  psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int32_t  psx_netplay_rb_fmv_settle_active(void) { return 0; }
int32_t  psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int32_t  psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int32_t  psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int32_t  psx_netplay_rb_media_kf_probe_match(void) { return 0; }
int32_t  psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int32_t  psx_netplay_rb_take_promote_sweep(void) { return 0; }
int32_t  psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int32_t  psx_netplay_rb_boot_dig0_gate(void) { return 0; }
int32_t  psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int32_t  psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
// Tick 0 is not a request to replay from the start: psx_netplay_rb_tip_hold_rereplay_pending, just
// above, answers that nothing is pending.
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
int32_t  psx_netplay_rb_tip_runway(void) { return 0; }
int32_t  psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int32_t  psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int32_t  psx_netplay_rb_load_pending(void) { return 0; }
int32_t  psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int32_t  psx_netplay_rb_try_admit(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_frontier(void) { return 0; }
uint32_t psx_netplay_rb_episode_count(void) { return 0; }
uint64_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
int32_t  psx_netplay_rb_phase(void) { return 0; }
uint32_t psx_netplay_rb_snap_count(void) { return 0; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return 0; }
void     psx_netplay_rb_bind(CPUState*) {}
void     psx_netplay_rb_start(void) {}
void     psx_netplay_rb_shutdown(void) {}
void     psx_netplay_rb_cold_reset(void) {}
// Neither reads nor changes the CPU state, so execution goes on after the call just as it stood
// before.
void     psx_netplay_rb_poll(CPUState*, uint32_t) {}
void     psx_netplay_rb_request_snap(void) {}
void     psx_netplay_rb_clear_fmv_desync_hold(void) {}
void     psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void     psx_netplay_rb_poll_replay_stall(void) {}
void     psx_netplay_rb_pump(void) {}
// The value is dropped here and in the peer's counterpart below. No pair is ever compared, which
// is why psx_netplay_rb_boot_dig0_mismatch_since_ms can stay at 0.
void     psx_netplay_rb_boot_dig0_note_local(uint32_t) {}
void     psx_netplay_rb_boot_dig0_note_peer(uint32_t) {}
void     psx_netplay_rb_tip_hold_block_quiet(void) {}
void     psx_netplay_rb_finish_frame(void) {}
void     psx_netplay_rb_ownership_step(void) {}

// Unlike the rest of the section this does real work: it makes a copy of the CPU state that peers
// can compare, and leaves the running state in `in` unchanged. The two must be separate objects,
// since memcpy does not allow its ranges to overlap.
void psx_netplay_rb_cpu_for_present_digest(CPUState* out, const CPUState* in)
{
    // With either pointer null nothing is written and nothing is reported, so `out` keeps its
    // earlier contents.
    if (out == nullptr || in == nullptr) return;
    // Copies the struct byte for byte, padding included. A pointer held in it would be copied as a
    // pointer, not what it points to.
    std::memcpy(out, in, sizeof *out);
    // Has to follow the copy, which would otherwise bring the PC back. Two peers that differ just
    // in pc, say 0x80010000 and 0x80010040, both end with 0 here and so with equal copies.
    out->pc = 0;   // the hand-off word differs between peers at the same state
}

//---- input scheduler --------------------------------------------------------------------------------
uint32_t np_sched_wire_for_sim(uint32_t sim_tick) { return sim_tick; }
// Answers 1 although no delay is applied: np_sched_wire_for_sim hands the tick back unchanged, so
// tick 100 stays 100 and is not moved by the 2 that psx_netplay_input_delay reports.
int32_t  np_sched_real_delay_enabled(void) { return 1; }
int32_t  np_sched_pre_admit(void) { return 0; }

// The five numbers are ignored, so each miss gets the same answer, 1 with the reason "stub", and
// nothing is counted or remembered between calls.
int32_t np_sched_on_remote_miss(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, char* reason, size_t reason_size)
{
    put_text(reason, reason_size, "stub");
    return 1;
}

// Empty and not null, so it can be printed directly. It stays empty after
// np_sched_set_admit_stall, which drops the tag it is given.
const char* np_sched_admit_stall_tag(void) { return ""; }
void        np_sched_bind(void) {}
void        np_sched_reset_session(void) {}
void        np_sched_sync_delay_from_session(void) {}
void        np_sched_note_remote_hit(uint32_t) {}
void        np_sched_post_admit(uint32_t) {}
void        np_sched_set_admit_stall(const char*) {}
void        np_sched_clear_admit_stall(void) {}
void        np_sched_note_mispredict(uint32_t) {}
void        np_sched_note_episode_boundary(uint32_t) {}
void        psx_netplay_timesync_on_episode_boundary(uint32_t) {}
void        np_sched_arm_absurd_invent_catchup(void) {}

//---- lobby client -----------------------------------------------------------------------------------
// The endpoint a lobby client would connect to without PSX_NET_LOBBY_URL.
static const char* const LOBBY_DEFAULT_URL = "ws://127.0.0.1:8765";

// The empty braces zero every member without an initialiser of its own. The records are const and
// live for the whole run, so the pointers handed out below stay valid and may be kept by callers.
static const PsxLobbyMatchCaps       s_match_caps{};
static const PsxLobbyJoinInfo        s_join_info{};
static const PsxLobbyModOffer        s_mod_offer{};
static const PsxLobbyTurnCredentials s_turn_credentials{};
static const PsxLobbyBiosOffer       s_bios_offer{};
static const PsxLobbyMemcardOffer    s_memcard_offer{};
static const char*                   s_lobby_url;   // null until read

// The first call settles the endpoint and later calls return the same pointer. A change to
// PSX_NET_LOBBY_URL after that first call is not picked up.
const char* psx_lobby_default_url(void)
{
    // A static pointer starts out null, so null can stand for "not settled yet"; both outcomes
    // below store a non-null pointer, so the branch is entered just once.
    if (s_lobby_url == nullptr) {
        // What is kept is the pointer getenv returns, not a copy of the text, so the variable must
        // not be altered or removed while the answer is in use.
        const char* e = std::getenv("PSX_NET_LOBBY_URL");
        // A variable that is set but empty counts as unset. The null test must come first, as e[0]
        // reads through the pointer.
        s_lobby_url = (e != nullptr && e[0] != '\0') ? e : LOBBY_DEFAULT_URL;
    }
    return s_lobby_url;
}

// This getter and the five after it return the address of a static record, so the result is never
// null and is the same on each call. A caller cannot use null to detect that nothing was offered;
// it has to look at the zeroed fields.
const PsxLobbyMatchCaps*       psx_lobby_match_caps(void) { return &s_match_caps; }
const PsxLobbyJoinInfo*        psx_lobby_join_info(void) { return &s_join_info; }
const PsxLobbyModOffer*        psx_lobby_mod_offer(void) { return &s_mod_offer; }
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void) { return &s_turn_credentials; }
const PsxLobbyBiosOffer*       psx_lobby_bios_offer(void) { return &s_bios_offer; }
const PsxLobbyMemcardOffer*    psx_lobby_memcard_offer(void) { return &s_memcard_offer; }
// These strings are empty and not null, so callers can compare or print them without a check.
const char* psx_lobby_display_name(void) { return ""; }
const char* psx_lobby_player_id(void) { return ""; }
const char* psx_lobby_disc_fp(void) { return ""; }
const char* psx_lobby_host_player_id(void) { return ""; }
const char* psx_lobby_ice_launch_error(void) { return ""; }
const char* psx_lobby_automatch_error(void) { return ""; }
const char* psx_lobby_game_version(void) { return "0.2.0"; }
// Lies well above the seats psx_lobby_seat_valid accepts, so a spectator slot number cannot be
// mistaken for a player's seat.
uint32_t    psx_lobby_spectator_slot_base(void) { return 64; }
// Seats 0 to 7 pass: 7 gives 1 and 8 gives 0. The parameter is unsigned, so a caller's -1 arrives
// as 4294967295 and is refused without a test for negatives.
int32_t     psx_lobby_seat_valid(uint32_t seat) { return seat < 8 ? 1 : 0; }

// One of the few lobby calls here that can succeed: it settles on a fixed token with a checksum of
// 0. A result of -1 means the token buffer was null or too small, and then none of the outputs has
// been written.
int32_t psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* reason,
                                      size_t reason_size)
{
    // An array and not a pointer, so that sizeof in the test below gives the length of the text
    // with its terminator, 9 bytes, and not the size of a pointer.
    static const char k_token[] = "openbios";
    // put_text would cut the token to fit, and a shortened token would be a different name, so a
    // small buffer is refused instead: 8 bytes fail, 9 are enough. The check stands before every
    // write so that a refusal leaves the outputs alone.
    if (token == nullptr || token_size < sizeof k_token) return -1;
    put_text(token, token_size, k_token);
    if (crc != nullptr) *crc = 0;
    // Clears the reason on success, so that text left in the buffer from an earlier failure is not
    // shown with this result.
    put_text(reason, reason_size, "");
    return 0;
}

// The room argument is not read. The caller gets both the -1 and a sentence it can show; the whole
// sentence needs 31 bytes, and a smaller buffer gets its beginning.
int32_t psx_lobby_replay_room(const char*, char* text, size_t size, int32_t)
{
    put_text(text, size, "this build has no lobby client");
    return -1;
}

// Refuses as psx_lobby_replay_room does, with the same text, and does not look at the record.
int32_t psx_lobby_ingest_record(const char*, char* text, size_t size, int32_t)
{
    put_text(text, size, "this build has no lobby client");
    return -1;
}

// Neither string argument is read, so every lookup ends as not found. The buffer is still emptied,
// so a caller that skips the result reads an empty string and not old contents.
int32_t psx_lobby_json_str(const char*, const char*, char* text, size_t size)
{
    put_text(text, size, "");
    return 0;
}

// Answers that no transfer has failed, and empties the text so an old message cannot linger.
// psx_lobby_mod_xfer_start refuses each request, so there is no transfer that could fail.
int32_t psx_lobby_mod_xfer_failed(char* text, size_t size)
{
    put_text(text, size, "");
    return 0;
}

// From here on the requests are refused at the call itself: -1 comes straight back, no argument is
// read, and no later event or callback follows that a caller could wait for.
int32_t psx_lobby_connect(const char*) { return -1; }
int32_t psx_lobby_create(const char*) { return -1; }
int32_t psx_lobby_join(const char*) { return -1; }
int32_t psx_lobby_leave(void) { return -1; }
int32_t psx_lobby_kick(const char*) { return -1; }
int32_t psx_lobby_move_member(const char*, int32_t) { return -1; }
int32_t psx_lobby_set_ready(int32_t) { return -1; }
// The caps are not stored, so psx_lobby_match_caps goes on returning its zeroed record.
int32_t psx_lobby_set_match_caps(const PsxLobbyMatchCaps*) { return -1; }
int32_t psx_lobby_ice_take_hub(void) { return -1; }
int32_t psx_lobby_spectator_slot(void) { return -1; }
int32_t psx_lobby_local_wire_slot(void) { return -1; }
// -1 and not 0, since 0 would read as a measured latency of no delay at all.
int32_t psx_lobby_member_latency_ms(int32_t) { return -1; }
int32_t psx_lobby_mod_xfer_start(const char*) { return -1; }
int32_t psx_lobby_mod_xfer_progress(void) { return -1; }
int32_t psx_lobby_send_server_chat(const char*) { return -1; }
int32_t psx_lobby_send_signal(const char*, const char*) { return -1; }
int32_t psx_lobby_request_turn_credentials(void) { return -1; }
int32_t psx_lobby_send_chat(const char*) { return -1; }
int32_t psx_lobby_report_chat(const char*, const char*) { return -1; }
int32_t psx_lobby_set_blocks(const char*) { return -1; }
int32_t psx_lobby_automatch_request_rulesets(void) { return -1; }
int32_t psx_lobby_automatch_queue(const char*) { return -1; }
int32_t psx_lobby_automatch_cancel(void) { return -1; }
int32_t psx_lobby_automatch_accept(void) { return -1; }
int32_t psx_lobby_seat_move_self(int32_t) { return -1; }
int32_t psx_lobby_seat_swap_request(int32_t) { return -1; }
int32_t psx_lobby_seat_swap_respond(int32_t) { return -1; }
int32_t psx_lobby_request_start(void) { return -1; }
int32_t psx_lobby_ready_message(void) { return -1; }
int32_t psx_lobby_start_message(void) { return -1; }

int32_t                       psx_lobby_connected(void) { return 0; }
int32_t                       psx_lobby_connecting(void) { return 0; }
int32_t                       psx_lobby_list_count(void) { return 0; }
// Null for every index, 0 included, in step with the count of 0 above it. A loop bounded by the
// count never gets here; a caller that passes an index directly must check for null. The other
// getters by index below follow the same rule.
const PsxLobbyRoom*           psx_lobby_list_get(int32_t) { return nullptr; }
int32_t                       psx_lobby_online_count(void) { return 0; }
const PsxLobbyMember*         psx_lobby_online_get(int32_t) { return nullptr; }
int32_t                       psx_lobby_relay_host_pref(void) { return 0; }
int32_t                       psx_lobby_host_relay_status(void) { return 0; }
int32_t                       psx_lobby_relay_via_ice_pref(void) { return 0; }
int32_t                       psx_lobby_ice_available(void) { return 0; }
int32_t                       psx_lobby_host_ice_status(void) { return 0; }
// Null, so no agent changes hands and the caller has nothing to pass on to
// psx_lobby_ice_destroy_agent.
void*                         psx_lobby_ice_take_guest_agent(void) { return nullptr; }
int32_t                       psx_lobby_allow_spectators_pref(void) { return 0; }
int32_t                       psx_lobby_allow_spectators(void) { return 0; }
int32_t                       psx_lobby_max_spectators(void) { return 0; }
int32_t                       psx_lobby_spectator_count(void) { return 0; }
int32_t                       psx_lobby_local_is_spectator(void) { return 0; }
int32_t                       psx_lobby_in_lobby(void) { return 0; }
int32_t                       psx_lobby_is_host(void) { return 0; }
int32_t                       psx_lobby_need_mods_count(void) { return 0; }
const PsxLobbyNeedMod*        psx_lobby_need_mods_get(int32_t) { return nullptr; }
int32_t                       psx_lobby_need_mods_can_transfer(void) { return 0; }
// Leaves the buffer unwritten, without even a terminator, unlike psx_lobby_json_str. The result
// must be tested before the buffer is read as a string.
int32_t                       psx_lobby_encode_match_caps(const PsxLobbyMatchCaps*, char*, size_t) { return 0; }
// The record is not written, not even zeroed, so after a result of 0 it holds whatever the caller
// put there.
int32_t                       psx_lobby_decode_match_caps(const char*, PsxLobbyMatchCaps*) { return 0; }
int32_t                       psx_lobby_member_count(void) { return 0; }
const PsxLobbyMember*         psx_lobby_member_get(int32_t) { return nullptr; }
int32_t                       psx_lobby_server_chat_count(void) { return 0; }
const PsxLobbyChatLine*       psx_lobby_server_chat_get(int32_t) { return nullptr; }
int32_t                       psx_lobby_member_is_host(int32_t) { return 0; }
// Nothing is waiting, so a loop that polls until 0 ends on its first call. Neither buffer is
// written.
int32_t                       psx_lobby_poll_signal(char*, size_t, char*, size_t) { return 0; }
int32_t                       psx_lobby_local_ready(void) { return 0; }
int32_t                       psx_lobby_all_ready(void) { return 0; }
int32_t                       psx_lobby_automatch_available(void) { return 0; }
int32_t                       psx_lobby_automatch_ruleset_count(void) { return 0; }
const PsxLobbyRuleset*        psx_lobby_automatch_ruleset_get(int32_t) { return nullptr; }
int32_t                       psx_lobby_automatch_state(void) { return 0; }
uint32_t                      psx_lobby_automatch_queued_secs(void) { return 0; }
int32_t                       psx_lobby_automatch_pool(void) { return 0; }
const PsxLobbyAutomatchFound* psx_lobby_automatch_found_get(void) { return nullptr; }
const char*                   psx_lobby_automatch_room(void) { return ""; }
int32_t                       psx_lobby_seat_swap_incoming(void) { return 0; }
int32_t                       psx_lobby_seat_swap_outgoing(void) { return 0; }
int32_t                       psx_lobby_chat_count(void) { return 0; }
const PsxLobbyChatLine*       psx_lobby_chat_get(int32_t) { return nullptr; }
int32_t                       psx_lobby_launch_pending(void) { return 0; }
int32_t                       psx_lobby_handoff_active(void) { return 0; }

void psx_lobby_disconnect(void) {}
void psx_lobby_pump(void) {}
// Setters in this group drop what they are given: psx_lobby_disc_fp still returns an empty string
// after this call.
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_clear_launch_pending(void) {}
void psx_lobby_set_display_name(const char*) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char*, const char*) {}
void psx_lobby_set_max_slots(int32_t) {}
// Not remembered either: psx_lobby_relay_host_pref answers 0 even after a 1 is set here, so a
// settings screen cannot read its choice back from this module.
void psx_lobby_set_relay_host_pref(int32_t) {}
void psx_lobby_host_relay_release_port(void) {}
void psx_lobby_set_relay_via_ice_pref(int32_t) {}
void psx_lobby_ice_discard(void) {}
// Does not free or touch its argument. It pairs with psx_lobby_ice_take_guest_agent, which hands
// out null and so leaves no agent to destroy.
void psx_lobby_ice_destroy_agent(void*) {}
void psx_lobby_set_allow_spectators(int32_t) {}
// The offer is neither copied nor kept, so the caller may release it right away;
// psx_lobby_mod_offer still points at the zeroed record. The BIOS and memory card setters below
// behave the same way.
void psx_lobby_set_mod_offer(const PsxLobbyModOffer*) {}
void psx_lobby_mod_xfer_cancel(void) {}
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps*) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int32_t) {}
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer*) {}
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer*) {}
void psx_lobby_automatch_refuse_local(void) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_set_last_error(const char*) {}
