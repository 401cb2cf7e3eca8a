// psx_netplay.h - the four interfaces through which the runtime talks to
// netplay: the transport (psx_netplay_), the rollback engine (psx_netplay_rb_),
// the input scheduler (np_sched_) and the lobby client (psx_lobby_).
//
// This build carries no transport, engine, scheduler or lobby client: the
// neutral implementations in runtime/state/netplay_neutral.cpp answer every
// query as a machine that never plays online. The rest of the runtime calls
// these unconditionally and relies on exactly those answers (netplay is never
// active, rollback never runs, ticks pass through, there is no lobby). A real
// implementation replaces them behind the same names. Every text output is
// cut to its size - 1 and terminated; a null buffer or size 0 writes nothing.
// Every pointer output may be null. Emulation thread only, except that the
// answers are constants and safe from any thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;
struct PsxNetplayConfig;   // psx_netplay_front.h
struct PsxNetPad;          // psx_netplay_front.h: the 8-byte pad record peers exchange

//---- transport --------------------------------------------------------------------------------------
// A reported input desync: the tick and the two pad words that disagreed.
struct PsxNetplayInputDesync {
    uint32_t tick, local_word, remote_word;
};

int32_t     psx_netplay_start(const PsxNetplayConfig* cfg);   // 0 started; -1 here (no transport)
int32_t     psx_netplay_active(void);
int32_t     psx_netplay_is_running(void);
int         psx_netplay_is_resimulating(void);
int32_t     psx_netplay_is_spectator(void);
int32_t     psx_netplay_is_host(void);
int32_t     psx_netplay_host_spectates(void);
int32_t     psx_netplay_ice_failed(void);
int32_t     psx_netplay_rollback_mode(void);
const char* psx_netplay_transport_name(void);                 // "none"
int32_t     psx_netplay_local_slot(void);                     // -1: no seat
int32_t     psx_netplay_local_port(void);                     // -1: no port
int32_t     psx_netplay_input_player(void);
uint32_t    psx_netplay_sim_tick(void);
uint32_t    psx_netplay_resolved_through(void);
uint32_t    psx_netplay_hash_confirm_through(void);
int32_t     psx_netplay_remote_lead(void);
int32_t     psx_netplay_seat_count(void);
uint32_t    psx_netplay_peer_seats(void);
uint32_t    psx_netplay_sim_pad(void);
int32_t     psx_netplay_content_note(void);
int32_t     psx_netplay_catchup_budget(void);
int32_t     psx_netplay_input_delay(void);                    // frames; 2
uint32_t    psx_netplay_running_liveness_timeout_ms(void);    // 1,500
int32_t     psx_netplay_poll_admit(void);                     // 1: the frame is admitted at once
int32_t     psx_netplay_needs_local_sample(void);
int32_t     psx_netplay_peer_disconnected(void);
int32_t     psx_netplay_in_load_barrier(void);
int32_t     psx_netplay_consume_load_apply_failed(void);
int         psx_netplay_cd_bisect_active(void);
// The local view's rectangle under a split-screen match; 0 (nothing written) here.
int32_t     psx_netplay_local_view(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
int32_t     psx_netplay_local_view_shed(void);
int32_t     psx_netplay_ice_stash_from_lobby(void);
int32_t     psx_netplay_ice_stash_held(void);
// 1 with the record filled when a desync stalled the match; 0 here (record untouched).
int32_t     psx_netplay_input_desync(PsxNetplayInputDesync* out);
int32_t     psx_netplay_request_save(int32_t slot);           // 0: no synchronised save
int32_t     psx_netplay_request_load(int32_t slot);           // 0: no synchronised load
// Leaves the match in an orderly way (origin: "sdl_window_close",
// "netplay_escape"); host/startup/netplay_glue.cpp.
void        netplay_soft_exit(const char* origin);
int32_t     psx_netplay_live_pad_buttons(uint16_t* buttons);  // writes 0xFFFF (released); returns 0
void        psx_netplay_link_diag(char* text, size_t size);   // "off"
// Stall tag "off", tick 0, lead 0.
void        psx_netplay_admit_wait_info(char* tag, size_t size, uint32_t* tick, int32_t* lead);
// Architecture text "off", both counts 0; returns 0.
int32_t     psx_netplay_diag_snapshot(char* text, size_t size, int32_t* max_players, int32_t* players);
void        psx_netplay_stage_local(const PsxNetPad* pad);
void        psx_netplay_pad_trace_dev(const PsxNetPad* pad, int32_t port);
void        psx_netplay_shutdown(void);
void        psx_netplay_cold_reset(void);
void        psx_netplay_pump(void);
void        psx_netplay_finish_frame(void);
void        psx_netplay_catchup_consume_frame(void);
void        psx_netplay_touch_peer_liveness(void);
void        psx_netplay_bind_guest_saves(void);
void        psx_netplay_on_rb_snap_loaded(void);
void        psx_netplay_local_view_clear(void);
void        psx_netplay_present_local_view(void);
void        psx_netplay_diag_tick(void);
void        psx_netplay_ice_stash_discard(void);
void        psx_netplay_hc_fork_recovery_restart(void);
void        psx_netplay_hc_fork_recovery_clear(void);
void        psx_netplay_cd_bisect_arm(void);
void        psx_netplay_wait_recv(uint32_t wait_ms);          // returns at once
void        psx_netplay_bind_cpu(CPUState* ctx);
void        psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);

//---- rollback engine --------------------------------------------------------------------------------
int32_t  psx_netplay_rb_active(void);
int32_t  psx_netplay_rb_is_resimulating(void);
int32_t  psx_netplay_rb_tip_holding(void);
int32_t  psx_netplay_rb_media_kf_busy(void);
int32_t  psx_netplay_rb_fmv_media_active(void);
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
uint32_t psx_netplay_rb_episode_target(void);
int32_t  psx_netplay_rb_confirmed_remaining(void);
uint64_t psx_netplay_rb_take_replay_ticks(void);
// The scheduler's last chance when the guest program ended: a pc to resume at.
bool     psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
void     psx_netplay_rb_flush_resume(void);
int32_t  psx_netplay_rb_top_level_resume_active(void);
int32_t  psx_netplay_rb_begin_rewind(void);
int32_t  psx_netplay_rb_tip_extend(void);
int32_t  psx_netplay_rb_rewind_suppressed(void);
int32_t  psx_netplay_rb_fmv_defer_rewind(void);
int32_t  psx_netplay_rb_lockstep_no_invent(void);
int32_t  psx_netplay_rb_fmv_settle_active(void);
int32_t  psx_netplay_rb_fmv_desync_hold(void);
int32_t  psx_netplay_rb_post_fmv_heal_eligible(void);
int32_t  psx_netplay_rb_fmv_episode_unsafe(void);
int32_t  psx_netplay_rb_media_kf_probe_match(void);
int32_t  psx_netplay_rb_media_kf_on_ready(void);
int32_t  psx_netplay_rb_take_promote_sweep(void);
int32_t  psx_netplay_rb_fmv_unlock_grace_active(void);
int32_t  psx_netplay_rb_boot_dig0_gate(void);
int32_t  psx_netplay_rb_tip_hold_invent_slack(void);
int32_t  psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
int32_t  psx_netplay_rb_tip_runway(void);
int32_t  psx_netplay_rb_ignore_peer_frame_commit(void);
int32_t  psx_netplay_rb_abort_resim_core_mismatch(void);
int32_t  psx_netplay_rb_load_pending(void);
int32_t  psx_netplay_rb_baseline_fork_cap(void);
int32_t  psx_netplay_rb_try_admit(void);
uint32_t psx_netplay_rb_confirmed_frontier(void);
uint32_t psx_netplay_rb_episode_count(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);
int32_t  psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_snap_count(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);
void     psx_netplay_rb_bind(CPUState* ctx);
void     psx_netplay_rb_start(void);
void     psx_netplay_rb_shutdown(void);
void     psx_netplay_rb_cold_reset(void);
void     psx_netplay_rb_poll(CPUState* ctx, uint32_t pc);
void     psx_netplay_rb_request_snap(void);
void     psx_netplay_rb_clear_fmv_desync_hold(void);
void     psx_netplay_rb_request_post_fmv_heal_kf(void);
void     psx_netplay_rb_poll_replay_stall(void);
void     psx_netplay_rb_pump(void);
void     psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
void     psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
void     psx_netplay_rb_tip_hold_block_quiet(void);
void     psx_netplay_rb_finish_frame(void);
void     psx_netplay_rb_ownership_step(void);
// The context a present digest is taken over: a whole copy of in with the
// copy's pc hand-off word cleared; nothing happens unless both are given.
void     psx_netplay_rb_cpu_for_present_digest(CPUState* out, const CPUState* in);

//---- input scheduler --------------------------------------------------------------------------------
uint32_t    np_sched_wire_for_sim(uint32_t sim_tick);   // the wire tick: the tick itself
int32_t     np_sched_real_delay_enabled(void);          // 1
int32_t     np_sched_pre_admit(void);                   // 0
// Stores "stub" in the reason; returns 1.
int32_t     np_sched_on_remote_miss(uint32_t tick, uint32_t port, uint32_t lead, uint32_t delay, uint32_t flags,
                                    char* reason, size_t reason_size);
const char* np_sched_admit_stall_tag(void);             // ""
void        np_sched_bind(void);
void        np_sched_reset_session(void);
void        np_sched_sync_delay_from_session(void);
void        np_sched_note_remote_hit(uint32_t tick);
void        np_sched_post_admit(uint32_t tick);
void        np_sched_set_admit_stall(const char* tag);
void        np_sched_clear_admit_stall(void);
void        np_sched_note_mispredict(uint32_t tick);
void        np_sched_note_episode_boundary(uint32_t tick);
void        psx_netplay_timesync_on_episode_boundary(uint32_t tick);
void        np_sched_arm_absurd_invent_catchup(void);

//---- lobby client -----------------------------------------------------------------------------------
// One package of the host's mod offer.
struct PsxLobbyOfferEntry {
    char package_id[96];
    char package_version[96];
    char feature_text[392];
};
// What the lobby agreed for a match; the fields before and after lobby_private
// are the ones mod negotiation reads.
struct PsxLobbyMatchCaps {
    uint32_t           valid;
    int32_t            aspect_num, aspect_den;
    uint8_t            lobby_private[52];
    char               plan_fingerprint[72];
    int32_t            package_count;
    PsxLobbyOfferEntry offers[12];
};
// How a match was joined; the ICE hub probe reads valid and ice_hub.
struct PsxLobbyJoinInfo {
    uint32_t valid;
    uint32_t ice_hub;
    uint8_t  lobby_private[56];
};
// Records whose contents belong to a lobby client; here always zero.
struct PsxLobbyModOffer { uint32_t valid; uint8_t lobby_private[60]; };
struct PsxLobbyTurnCredentials { uint32_t valid; uint8_t lobby_private[60]; };
struct PsxLobbyBiosOffer { uint32_t valid; uint8_t lobby_private[60]; };
struct PsxLobbyMemcardOffer { uint32_t valid; uint8_t lobby_private[60]; };
// Entries of the lobby's lists: a lobby client defines them; here never handed out.
struct PsxLobbyRoom;
struct PsxLobbyMember;
struct PsxLobbyChatLine;
struct PsxLobbyNeedMod;
struct PsxLobbyRuleset;
struct PsxLobbyAutomatchFound;

// PSX_NET_LOBBY_URL when set and not empty (read once), else the built-in endpoint.
const char* psx_lobby_default_url(void);
const PsxLobbyMatchCaps*       psx_lobby_match_caps(void);
const PsxLobbyJoinInfo*        psx_lobby_join_info(void);
const PsxLobbyModOffer*        psx_lobby_mod_offer(void);
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void);
const PsxLobbyBiosOffer*       psx_lobby_bios_offer(void);
const PsxLobbyMemcardOffer*    psx_lobby_memcard_offer(void);
const char* psx_lobby_display_name(void);      // ""
const char* psx_lobby_player_id(void);         // ""
const char* psx_lobby_disc_fp(void);           // ""
const char* psx_lobby_host_player_id(void);    // ""
const char* psx_lobby_ice_launch_error(void);  // ""
const char* psx_lobby_automatch_error(void);   // ""
const char* psx_lobby_game_version(void);      // "0.2.0"
uint32_t    psx_lobby_spectator_slot_base(void);   // 64
int32_t     psx_lobby_seat_valid(uint32_t seat);   // seats 0..7
// The session's BIOS as the lobby settled it: with a token buffer of at least
// 9 bytes "openbios", CRC 0, the reason emptied, result 0; else -1 and nothing written.
int32_t psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* reason,
                                      size_t reason_size);
// "this build has no lobby client" into the text; -1.
int32_t psx_lobby_replay_room(const char* room, char* text, size_t size, int32_t flags);
int32_t psx_lobby_ingest_record(const char* record, char* text, size_t size, int32_t flags);
int32_t psx_lobby_json_str(const char* json, const char* key, char* text, size_t size);   // "" and 0
int32_t psx_lobby_mod_xfer_failed(char* text, size_t size);                               // "" and 0

// Requests: -1, nothing sent.
int32_t psx_lobby_connect(const char* url);
int32_t psx_lobby_create(const char* room_name);
int32_t psx_lobby_join(const char* room_id);
int32_t psx_lobby_leave(void);
int32_t psx_lobby_kick(const char* player_id);
int32_t psx_lobby_move_member(const char* player_id, int32_t seat);
int32_t psx_lobby_set_ready(int32_t ready);
int32_t psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);
int32_t psx_lobby_ice_take_hub(void);
int32_t psx_lobby_spectator_slot(void);
int32_t psx_lobby_local_wire_slot(void);
int32_t psx_lobby_member_latency_ms(int32_t index);
int32_t psx_lobby_mod_xfer_start(const char* package_id);
int32_t psx_lobby_mod_xfer_progress(void);
int32_t psx_lobby_send_server_chat(const char* text);
int32_t psx_lobby_send_signal(const char* peer, const char* payload);
int32_t psx_lobby_request_turn_credentials(void);
int32_t psx_lobby_send_chat(const char* text);
int32_t psx_lobby_report_chat(const char* player_id, const char* text);
int32_t psx_lobby_set_blocks(const char* player_ids);
int32_t psx_lobby_automatch_request_rulesets(void);
int32_t psx_lobby_automatch_queue(const char* ruleset);
int32_t psx_lobby_automatch_cancel(void);
int32_t psx_lobby_automatch_accept(void);
int32_t psx_lobby_seat_move_self(int32_t seat);
int32_t psx_lobby_seat_swap_request(int32_t seat);
int32_t psx_lobby_seat_swap_respond(int32_t accept);
int32_t psx_lobby_request_start(void);
int32_t psx_lobby_ready_message(void);
int32_t psx_lobby_start_message(void);

// Queries: 0, none or null.
int32_t                       psx_lobby_connected(void);
int32_t                       psx_lobby_connecting(void);
int32_t                       psx_lobby_list_count(void);
const PsxLobbyRoom*           psx_lobby_list_get(int32_t index);
int32_t                       psx_lobby_online_count(void);
const PsxLobbyMember*         psx_lobby_online_get(int32_t index);
int32_t                       psx_lobby_relay_host_pref(void);
int32_t                       psx_lobby_host_relay_status(void);
int32_t                       psx_lobby_relay_via_ice_pref(void);
int32_t                       psx_lobby_ice_available(void);
int32_t                       psx_lobby_host_ice_status(void);
void*                         psx_lobby_ice_take_guest_agent(void);
int32_t                       psx_lobby_allow_spectators_pref(void);
int32_t                       psx_lobby_allow_spectators(void);
int32_t                       psx_lobby_max_spectators(void);
int32_t                       psx_lobby_spectator_count(void);
int32_t                       psx_lobby_local_is_spectator(void);
int32_t                       psx_lobby_in_lobby(void);
int32_t                       psx_lobby_is_host(void);
int32_t                       psx_lobby_need_mods_count(void);
const PsxLobbyNeedMod*        psx_lobby_need_mods_get(int32_t index);
int32_t                       psx_lobby_need_mods_can_transfer(void);
int32_t                       psx_lobby_encode_match_caps(const PsxLobbyMatchCaps* caps, char* text, size_t size);
int32_t                       psx_lobby_decode_match_caps(const char* text, PsxLobbyMatchCaps* out);
int32_t                       psx_lobby_member_count(void);
const PsxLobbyMember*         psx_lobby_member_get(int32_t index);
int32_t                       psx_lobby_server_chat_count(void);
const PsxLobbyChatLine*       psx_lobby_server_chat_get(int32_t index);
int32_t                       psx_lobby_member_is_host(int32_t index);
int32_t                       psx_lobby_poll_signal(char* peer, size_t peer_size, char* payload, size_t payload_size);
int32_t                       psx_lobby_local_ready(void);
int32_t                       psx_lobby_all_ready(void);
int32_t                       psx_lobby_automatch_available(void);
int32_t                       psx_lobby_automatch_ruleset_count(void);
const PsxLobbyRuleset*        psx_lobby_automatch_ruleset_get(int32_t index);
int32_t                       psx_lobby_automatch_state(void);
uint32_t                      psx_lobby_automatch_queued_secs(void);
int32_t                       psx_lobby_automatch_pool(void);
const PsxLobbyAutomatchFound* psx_lobby_automatch_found_get(void);
const char*                   psx_lobby_automatch_room(void);
int32_t                       psx_lobby_seat_swap_incoming(void);
int32_t                       psx_lobby_seat_swap_outgoing(void);
int32_t                       psx_lobby_chat_count(void);
const PsxLobbyChatLine*       psx_lobby_chat_get(int32_t index);
int32_t                       psx_lobby_launch_pending(void);
int32_t                       psx_lobby_handoff_active(void);

// Settings and notices: nothing happens.
void psx_lobby_disconnect(void);
void psx_lobby_pump(void);
void psx_lobby_set_disc_fp(const char* fingerprint);
void psx_lobby_clear_launch_pending(void);
void psx_lobby_set_display_name(const char* name);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char* game_id, const char* version);
void psx_lobby_set_max_slots(int32_t slots);
void psx_lobby_set_relay_host_pref(int32_t on);
void psx_lobby_host_relay_release_port(void);
void psx_lobby_set_relay_via_ice_pref(int32_t on);
void psx_lobby_ice_discard(void);
void psx_lobby_ice_destroy_agent(void* agent);
void psx_lobby_set_allow_spectators(int32_t on);
void psx_lobby_set_mod_offer(const PsxLobbyModOffer* offer);
void psx_lobby_mod_xfer_cancel(void);
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps* caps);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int32_t on);
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer);
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer* offer);
void psx_lobby_automatch_refuse_local(void);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_set_last_error(const char* text);
