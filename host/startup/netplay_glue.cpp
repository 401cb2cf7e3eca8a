// netplay_glue.cpp - the host's side of netplay: the mods of a match, a
// failed start, the soft exit, the admission barrier, the held-frame
// re-present, the present gaps, the local viewport and two probes.
//
// Design notes
//  (1) Every way a match ends goes through netplay_soft_exit with a reason
//      code: from the lobby it asks for the return and returns; otherwise the
//      host shuts down and the process ends with code 0. A start that fails
//      outside the lobby ends with code 1 (netplay_start_failed).
//  (2) The barrier holds the guest until the frame is admitted. It pauses
//      the freeze watchdog's heartbeat so a long wait for the peer is not a
//      freeze, and gives up after 90 s without a link or a shared-state
//      load, or after the admit stall limit without progress.
//  (3) Host services come through NetplayGlueHost (s_host), so tests run the
//      glue against fakes; the defaults below are the real host.
// Sections: host services, state, commit and start, soft exit, barrier,
// presents, viewport and probes.
#include "startup/netplay_glue.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/frame_pacer.h"
#include "platform/plat_time.h"
#include "frame/host_frame.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "input/controller_slots.h"
#include "input/mod_pad_transform.h"
#include "input/psx_keybinds.h"
#include "psx_diag.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_mod_netplay.h"
#include "psx_netplay.h"
#include "psx_netplay_front.h"
#include "psx_netplay_mods.h"
#include "psx_scheduler.h"
#include "psx_vk.h"
#include "psx_widescreen.h"
#include "startup/host_paths.h"
#include "startup/host_state.h"
#include "startup/host_terminate.h"
#include "startup/machine.h"

//---- host services ----------------------------------------------------------------------------------------
static uint64_t real_sdl_ms(void) { return SDL_GetTicks(); }
static int real_netplay_active(void) { return psx_netplay_active(); }
// The runtime is shut down before the process ends. In the real host table this is the call behind
// shutdown_and_exit, so a match outside the lobby does not come back from it.
static void real_shutdown_and_exit(int code)
{
    shutdown_runtime();
    host_terminate(code);
}
static double real_frame_period_ms(void) { return g_frame_period_ms; }
static int real_gl_active(void) { return g_gl_active ? 1 : 0; }
static int real_vk_active(void) { return g_vk_active ? 1 : 0; }
// Shows the texture's present contents again without uploading anything. A 0 means there is no
// window renderer or texture, and the hold tick then records no present.
static int real_sw_present_held(void)
{
    if (sdl_renderer == nullptr || sdl_texture == nullptr) return 0;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderTexture(sdl_renderer, sdl_texture, nullptr, nullptr);
    SDL_RenderPresent(sdl_renderer);
    return 1;
}
static int real_headless(void) { return g_headless ? 1 : 0; }
// Pumping first moves waiting system events into SDL's queue, so a quit that is already pending is
// dropped with the rest. Only a quit that arrives later, during the wait, reaches
// real_drain_events.
static void real_pump_discard_quit(void)
{
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_EVENT_QUIT);
}
// Stops at the first quit or Escape and leaves the events behind it queued for the next call. Key
// presses other than Escape are consumed here without effect; gamepads coming or going refresh the
// player devices, so a pad can be plugged in during the wait.
static int real_drain_events(void)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_EVENT_QUIT) return NETPLAY_EVENTS_QUIT;
        if (e.type == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_ESCAPE) return NETPLAY_EVENTS_ESCAPE;
        if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) refresh_player_devices();
    }
    if (!psx_start_bisect_no_gc_update_in_admit()) SDL_UpdateGamepads();
    return NETPLAY_EVENTS_NONE;
}
static void real_sample_player1(PsxNetPad* pad)
{
    // Keyboard through the key map; a gamepad's buttons reach the pad through
    // the host frame's sampler, so the barrier sends its idle sticks here.
    const PlayerInput& p = g_players[0];
    // Pad words are active low: 0xFFFF is no button held, which is what a player without a
    // keyboard sends from here.
    pad->buttons = p.kind == PLAYER_KIND_KEYBOARD ? psx_keybinds_pad_word(psx_keybinds_keyboard_state(), 0) : 0xFFFF;
    pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
    pad->type = p.mode == PLAYER_MODE_ANALOG ? NETPAD_ANALOG : NETPAD_DIGITAL;
}
static int real_player1_analog(void) { return g_players[0].mode == PLAYER_MODE_ANALOG ? 1 : 0; }
// Player 1 is set up as a JogCon: a plug-in pad transform that starts the
// pad as one, or, without a transform, a steering wheel on the slot.
static int real_player1_jogcon(void)
{
    // A negative type means no transform is set. When there is one, its answer is final, even if
    // the slot also has a wheel.
    const int32_t transform_type = mod_pad_transform_initial_type(0);
    if (transform_type >= 0) return transform_type == NETPAD_JOGCON ? 1 : 0;
    return g_players[0].wheel != 0 ? 1 : 0;
}
static int real_start_held_player1(void)
{
    const PlayerInput& p = g_players[0];
    if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad != nullptr)
        return SDL_GetGamepadButton(p.gamepad, SDL_GAMEPAD_BUTTON_START) ? 1 : 0;
    // Start is bit 0x0008 and active low: the word 0xFFF7 gives 0 under the mask and counts as
    // held, 0xFFFF gives 8 and does not.
    if (p.kind == PLAYER_KIND_KEYBOARD)
        return (psx_keybinds_pad_word(psx_keybinds_keyboard_state(), 0) & 0x0008u) == 0 ? 1 : 0;
    return 0;
}
static void real_set_fixed_aspect(int num, int den) { psx_mod_set_fixed_display_aspect(num, den); }
static void real_set_adaptive_aspect(int num, int den) { psx_mod_set_adaptive_display_aspect(num, den); }
static void real_video_aspect(int32_t* num, int32_t* den)
{
    *num = g_video_aspect_num;
    *den = g_video_aspect_den;
}

// The entries are matched to the fields of NetplayGlueHost by position alone. A field added to or
// moved in that struct needs the same change here, and two neighbours of the same signature can be
// swapped without a compile error.
static const NetplayGlueHost k_real_host = {
    real_sdl_ms,          psx_host_mono_ms,        real_netplay_active,     psx_netplay_rb_boot_dig0_mismatch_since_ms,
    psx_request_return_to_lobby,
    psx_return_to_lobby_requested, apply_present_cadence, real_shutdown_and_exit, real_frame_period_ms,
    real_gl_active,       real_vk_active,          gl_renderer_present_hold_last, real_sw_present_held,
    freeze_heartbeat_set_paused, real_headless,    real_pump_discard_quit,  real_drain_events,
    real_sample_player1,  real_player1_analog,     real_player1_jogcon,     real_start_held_player1,
    real_set_fixed_aspect, real_set_adaptive_aspect, real_video_aspect,
};
static const NetplayGlueHost* s_host = &k_real_host;

const NetplayGlueHost* netplay_glue_default_host(void) { return &k_real_host; }
// Only the pointer is kept, so the caller's table must outlive its use. Null brings the real host
// back.
void netplay_glue_set_host(const NetplayGlueHost* host) { s_host = host != nullptr ? host : &k_real_host; }

//---- state --------------------------------------------------------------------------------------------------
struct NetplayGlueState {
    int32_t     from_lobby;           // decides between the lobby and the process exit
    const char* exit_reason_text;     // the lobby shows it
    int32_t     viewport_split;       // [netplay] local_viewport is "vertical_split"
    int32_t     viewport_aspect;      // 0 none, 1 16:9, 2 21:9, 3 adaptive, 4 fixed
    uint64_t    hold_stamp_ms;        // last re-present of a held frame; 0 none
    // Milliseconds between successive presents, filled from the start; once the array is full,
    // further gaps are not recorded until a take or a reset empties it.
    uint32_t    gaps[NETPLAY_PRESENT_GAPS_CAP];
    uint32_t    gap_count;
    uint64_t    last_present_ms;      // 0 none
    int32_t     desync_logged;        // the input-desync line was written for this stall
    int32_t     timing;               // PSX_NETPLAY_TIMING: -1 not read
    uint32_t    stall_limit_ms;       // PSX_NET_ADMIT_STALL_MS: 0 not read
    uint64_t    timing_frames, timing_guest, timing_admit, timing_last_admit_end;   // performance-counter ticks
};
static NetplayGlueState s_np = {0, nullptr, 0, 0, 0, {}, 0, 0, 0, -1, 0, 0, 0, 0, 0};
// Holds the text of the last failed start. exit_reason_text may point into it, so the text shown
// by the lobby lasts only until the next failed start or a reset.
static char s_failure_text[192];

void netplay_glue_reset(void)
{
    s_np = NetplayGlueState{};
    // A cleared state has timing 0, which would read as "looked up and off"; -1 makes the next
    // query read the environment again. The stall limit needs no such step, as its 0 already means
    // not read.
    s_np.timing = -1;
    s_failure_text[0] = '\0';
}
void netplay_glue_set_from_lobby(int from_lobby) { s_np.from_lobby = from_lobby != 0; }
int netplay_glue_from_lobby(void) { return s_np.from_lobby ? 1 : 0; }
void netplay_glue_set_local_viewport(int vertical_split, int aspect_code)
{
    s_np.viewport_split = vertical_split != 0;
    // An unknown code becomes 0, which later turns the split viewport off even when vertical_split
    // was set.
    s_np.viewport_aspect = aspect_code >= 0 && aspect_code <= 4 ? aspect_code : 0;
}
const char* netplay_glue_exit_reason_text(void) { return s_np.exit_reason_text; }

static bool netplay_timing_on(void)
{
    if (s_np.timing < 0) {
        const char* v = std::getenv("PSX_NETPLAY_TIMING");
        // Only the first character is looked at: unset, empty and anything starting with 0 are
        // off, the rest is on. The answer is kept until netplay_glue_reset.
        s_np.timing = v != nullptr && v[0] != '\0' && v[0] != '0' ? 1 : 0;
    }
    return s_np.timing != 0;
}

uint32_t netplay_admit_stall_limit_ms(void)
{
    if (s_np.stall_limit_ms == 0) {
        const char* v = std::getenv("PSX_NET_ADMIT_STALL_MS");
        const long n = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
        // Values outside 2000 to 600000 fall back to 20000 and are not clamped: "1500" gives
        // 20000, "5000" gives 5000. The result is thus never 0, which keeps 0 free to mean not
        // read.
        s_np.stall_limit_ms = n >= 2000 && n <= 600000 ? static_cast<uint32_t>(n) : 20000u;
    }
    return s_np.stall_limit_ms;
}

//---- commit and start ---------------------------------------------------------------------------------------
// "21:9" is both the exact ratio and the 64:27 that wide displays really
// have (2.370 against 2.333): the player's setting may hold either.
static bool aspect_is_21_9(int32_t num, int32_t den)
{
    // Cross-multiplied in 64 bits, so there is no rounding and no overflow. 2560x1080 passes as
    // 64:27 (2560*27 = 1080*64 = 69120); 3440x1440 matches neither ratio.
    return num >= 1 && den >= 1 &&
           (int64_t{num} * 9 == int64_t{den} * 21 || int64_t{num} * 27 == int64_t{den} * 64);
}

// Returns the codes that the viewport also uses: 1 for 16:9, 2 for 21:9, 0 for no match or a value
// below 1. 1920x1080 gives 1, since 1920*9 and 1080*16 are both 17280.
int netplay_aspect_code(int32_t num, int32_t den)
{
    if (num < 1 || den < 1) return 0;
    if (aspect_is_21_9(num, den)) return 2;
    if (int64_t{num} * 9 == int64_t{den} * 16) return 1;
    return 0;
}

// Picks one of the runtime's commits. A netplay profile comes first, with its aspect set
// beforehand; without content negotiation the view commit is used; otherwise valid lobby caps
// decide between the lobby's commit and the direct one.
bool netplay_commit_mods(const char* image, char* err, size_t err_cap)
{
    using namespace VandroselV4;
    const std::string path = image != nullptr ? image : "";
    std::string e;
    bool ok;
    if (psx_mod_netplay_profile() != nullptr) {
        const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
        int32_t num = 0, den = 0;
        // Valid match caps from the lobby take precedence over this machine's own video setting,
        // which serves only when there are none.
        if (caps != nullptr && caps->valid != 0) {
            num = caps->aspect_num;
            den = caps->aspect_den;
        } else {
            s_host->video_aspect(&num, &den);
        }
        const int code = netplay_aspect_code(num, den);
        // A code the profile refuses is replaced by 0, and the commit goes ahead; a refused aspect
        // alone does not fail the start.
        if (!psx_mod_netplay_set_aspect(static_cast<uint32_t>(code))) psx_mod_netplay_set_aspect(0);
        ok = mod_runtime_commit_netplay(path, &e);
    } else if (!mod_runtime_netplay_content_negotiation()) {
        ok = mod_runtime_commit_netplay_view(path, &e);
    } else {
        const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
        ok = caps != nullptr && caps->valid != 0 ? mod_runtime_commit_for_netplay(path, &e)
                                                 : mod_runtime_commit_for_direct_netplay(path, &e);
    }
    // On success the buffer is set to an empty string, so the caller does not find an old message
    // in it.
    if (err != nullptr && err_cap > 0) std::snprintf(err, err_cap, "%s", ok ? "" : e.c_str());
    return ok;
}

const char* netplay_start_failure(int code, const PsxNetplayConfig* cfg)
{
    // The transport is not linked: no library, no system text.
    const char* system_text = "";
    netplay_start_failure_text(code, 0, cfg != nullptr ? cfg->bind : "", cfg != nullptr ? cfg->peer : "", 0, 0,
                               system_text, s_failure_text, sizeof s_failure_text);
    const bool sys = system_text[0] != '\0';
    std::fprintf(stderr, "vandrosel: netplay start failed (%d) \xE2\x80\x94 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code,
                 s_failure_text, sys ? " [system: " : "", sys ? system_text : "", sys ? "]" : "",
                 cfg != nullptr ? cfg->slot : 0, cfg != nullptr ? cfg->bind : "", cfg != nullptr ? cfg->peer : "");
    return s_failure_text;
}

// Returns 1 when the process should end with that code, and -1 when the lobby takes over again.
int netplay_start_failed(int code, const PsxNetplayConfig* cfg)
{
    const char* text = netplay_start_failure(code, cfg);
    if (!s_np.from_lobby) return 1;   // requested by options or the environment, see (1)
    // The soft exit writes its own text for the reason code, so the more exact failure text has to
    // be stored after it; the other way round it would be lost.
    netplay_soft_exit("netplay_start_failed");
    s_np.exit_reason_text = text;     // what the lobby shows
    return -1;
}

//---- soft exit ----------------------------------------------------------------------------------------------
void netplay_soft_exit(const char* reason)
{
    // The reason goes to strcmp and printf below, which must not get null.
    if (reason == nullptr) reason = "";
    if (std::strcmp(reason, "netplay_peer_disconnect") == 0 && s_host->boot_mismatch_since_ms() != 0)
        reason = "netplay_boot_mismatch";   // the peer left because the consoles booted differently
    s_np.exit_reason_text = netplay_exit_reason_text(reason);
    psx_crash_trace_set_exit_origin(reason);
    // The flag is cleared as it is used, so vsync is restored once, and only if netplay had turned
    // it off.
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = false;
        s_host->restore_vsync();
    }
    psx_netplay_shutdown();
    // The session is already shut down at this point. The lobby path only files a request and
    // returns, so the caller must leave its own loop; the barrier does this through
    // soft_exit_returns.
    if (s_np.from_lobby) {
        std::printf("vandrosel: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", reason);
        std::fflush(stdout);
        s_host->request_lobby_return();
        return;
    }
    if (s_np.exit_reason_text != nullptr) std::fprintf(stderr, "vandrosel: %s\n", s_np.exit_reason_text);
    s_host->shutdown_and_exit(0);
}

//---- barrier ------------------------------------------------------------------------------------------------
// The local pad for a frame, see the forced-word rules: buttons forced, the
// sticks following the d-pad on an analog pad.
static void barrier_local_pad(int forced, PsxNetPad* pad)
{
    *pad = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, NETPAD_ANALOG, 1};
    // A negative word means live input. A headless run keeps the neutral pad set above: no
    // buttons, centred sticks.
    if (forced < 0) {
        pad->type = NETPAD_ANALOG;
        if (!s_host->headless()) s_host->sample_player1(pad);
        return;
    }
    pad->buttons = static_cast<uint16_t>(forced);
    const bool jogcon = s_host->player1_jogcon() != 0;
    if (s_host->player1_analog()) {
        pad->type = jogcon ? NETPAD_JOGCON : NETPAD_ANALOG;
        const uint16_t b = pad->buttons;   // active low: Up 0x10, Right 0x20, Down 0x40, Left 0x80
        // Right wins over Left and Down over Up when both are held. Up with Right is the word
        // 0xFFCF: bits 0x10 and 0x20 are clear, so lx is 255 and ly is 0.
        pad->lx = (b & 0x20u) == 0 ? 255 : (b & 0x80u) == 0 ? 0 : 128;
        pad->ly = (b & 0x40u) == 0 ? 255 : (b & 0x10u) == 0 ? 0 : 128;
    } else {
        pad->type = jogcon ? NETPAD_JOGCON : NETPAD_DIGITAL;
    }
}

// Ends the match and tells the barrier whether to leave its loop. It is true once a return to the
// lobby has been requested; outside the lobby the real host ends the process inside the call.
static bool soft_exit_returns(const char* reason)
{
    netplay_soft_exit(reason);
    return s_host->lobby_return_requested() != 0;
}

// One of the barrier's time limits ran out, see (2).
static bool give_up(const char* what, const char* reason, uint32_t sim, const char* stall, int32_t lead)
{
    std::fprintf(stderr, "vandrosel: netplay %s timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby\n",
                 what, sim, stall, lead);
    return soft_exit_returns(reason);
}

// Runs between guest frames and returns when the frame is admitted or a lobby return is pending.
// Each pass pumps the network, checks the ways a match can end, stages the local pad if one is
// wanted, asks for admission, and then handles window events before it waits again. A negative
// argument samples the player; any other supplies the button word.
void netplay_barrier_admit(int forced_buttons)
{
    s_host->pump_discard_quit();
    const uint64_t entry = s_host->sdl_ms();
    if (netplay_timing_on()) {
        const uint64_t now = plat_perf_counter();
        // The guest's share of a frame runs from the end of the last admission to this entry. The
        // first frame has no such end and is not counted.
        if (s_np.timing_last_admit_end != 0 && s_np.timing_last_admit_end < now) {
            s_np.timing_frames++;
            s_np.timing_guest += now - s_np.timing_last_admit_end;
        }
    }
    s_host->heartbeat_paused(1);
    // Masking to 16 bits keeps a forced word from turning negative, so -1 stays the one mark for
    // live input: 0x1FFF0 becomes 0xFFF0.
    const int forced = forced_buttons < 0 ? -1 : forced_buttons & 0xFFFF;
    uint64_t progress = entry, last_wait_line = entry;
    // Starts at the lowest value so that the first lead read after the link comes up counts as
    // progress. The stall limit then runs from that moment, not from the time spent linking.
    int32_t best_lead = INT32_MIN;
    for (bool first = true;; first = false) {
        const uint64_t now = s_host->sdl_ms();
        const bool running = psx_netplay_is_running() != 0;
        char tag[32] = "";
        uint32_t sim = 0;
        int32_t lead = 0;
        if (running) {
            psx_netplay_admit_wait_info(tag, sizeof tag, &sim, &lead);
            // Only a new highest lead is progress. Leads of 3, 2, 3 leave the stall clock running;
            // a 4 restarts it. A lead that swings back and forth therefore cannot hold off the
            // limit.
            if (first || lead > best_lead) {
                best_lead = std::max(best_lead, lead);
                progress = now;
            }
        }
        psx_netplay_pump();
        if (first) psx_netplay_touch_peer_liveness();
        const char* stall = tag[0] != '\0' ? tag : "?";

        // The soft exit runs only when the first condition holds, because && stops early. The
        // other endings of this loop use the same pattern.
        if (psx_netplay_peer_disconnected() && soft_exit_returns("netplay_peer_disconnect")) break;
        // This test uses the host's monotonic clock, cut to 32 bits like the mismatch stamp, and
        // not the SDL time in now.
        if (netplay_boot_mismatch_final(static_cast<uint32_t>(s_host->boot_mismatch_since_ms()),
                                        static_cast<uint32_t>(s_host->mono_ms()), NETPLAY_BOOT_MISMATCH_HOLD_MS)) {
            std::fprintf(stderr, "vandrosel: netplay boot digest mismatch held %u ms \xE2\x80\x94 returning to lobby\n",
                         NETPLAY_BOOT_MISMATCH_HOLD_MS);
            if (soft_exit_returns("netplay_boot_mismatch")) break;
        }
        if (psx_netplay_consume_load_apply_failed() && soft_exit_returns("netplay_load_failed")) break;
        const bool barrier = psx_netplay_in_load_barrier() != 0;
        // The order decides which limit applies. A shared-state load is measured from entry
        // whether or not the link runs, and it shuts out the admit limit below, so a long load is
        // not taken for a stall.
        if (barrier && now - entry >= 90000) {
            if (give_up("state barrier", "netplay_load_stall", sim, stall, lead)) break;
        } else if (!running && now - entry >= 90000) {
            if (give_up("link stall", "netplay_link_stall", sim, stall, lead)) break;
        } else if (running && !barrier && now - progress >= netplay_admit_stall_limit_ms()) {
            // With the default limit of 20000, a last gain in lead at 5000 ms gives up at 25000
            // ms, however long ago the barrier was entered.
            if (give_up("admit stall", "netplay_admit_stall", sim, stall, lead)) break;
        } else if (now - last_wait_line > 1999) {
            // About one line every two seconds, even though the loop passes far more often. The
            // time printed counts from the last progress, or from entry while still linking.
            last_wait_line = now;
            const auto waited = static_cast<unsigned long long>(now - (running ? progress : entry));
            std::fprintf(stderr, "vandrosel: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", sim, stall,
                         lead, waited, running ? "" : ", linking");
            if (!running) {
                char diag[321];
                psx_netplay_link_diag(diag, sizeof diag);
                std::fprintf(stderr, "vandrosel: netplay link not up: %s\n", diag);
            }
        }
        psx_lobby_pump();

        PsxNetplayInputDesync desync{};
        if (psx_netplay_input_desync(&desync)) {
            // Logged once per stall; an admission clears the mark. While the desync lasts no pad
            // is staged here, and the loop goes on until a time limit or an event ends the match.
            if (!s_np.desync_logged) {
                std::printf("vandrosel: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n",
                            desync.tick, desync.local_word, desync.remote_word);
                std::fflush(stdout);
                s_np.desync_logged = 1;
            }
            SDL_Delay(16);
        } else if (psx_netplay_needs_local_sample() ||
                   (psx_netplay_rb_tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
            PsxNetPad pad;
            barrier_local_pad(forced, &pad);
            // Normalised before it is staged, so the session receives the normalised pad and not
            // the raw sample.
            psx_netplay_normalize_pad(&pad);
            psx_netplay_stage_local(&pad);
        } else if (psx_start_bisect_spin_log() && !s_host->headless()) {
            psx_start_bisect_log("spin", sim, -1, -1, -1, -1, 0, 0, 0);
        }

        if (psx_netplay_poll_admit()) {
            s_np.desync_logged = 0;
            if (netplay_timing_on()) {
                const uint64_t end = plat_perf_counter();
                s_np.timing_admit += end - entry;
                // This stamp is where the next frame's guest time begins.
                s_np.timing_last_admit_end = end;
            }
            break;
        }
        // The freeze watchdog is live again during this call, so only the waiting is exempt from
        // it. The pause must be taken back straight after, or the next wait would count as a
        // freeze.
        s_host->heartbeat_paused(0);
        psx_netplay_rb_flush_resume();
        s_host->heartbeat_paused(1);
        if (!s_host->headless()) {
            const int ev = s_host->drain_events();
            if (ev == NETPLAY_EVENTS_QUIT && soft_exit_returns("sdl_window_close")) break;
            if (ev == NETPLAY_EVENTS_ESCAPE && soft_exit_returns("netplay_barrier_escape")) break;
        }
        // Catches a return that was requested by something other than this loop's own checks.
        if (s_host->lobby_return_requested()) break;
        // In these states the wait can be long while no new picture is made. The call limits its
        // own rate, so making it on every pass is fine.
        if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
            (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_rb_is_resimulating()))
            netplay_hold_last_present_tick();
        psx_netplay_wait_recv(1);
        starvation_watchdog_heartbeat();
    }
    // Each break above lands here. Leaving the loop by a return instead would keep the watchdog
    // paused for the rest of the run.
    s_host->heartbeat_paused(0);
}

//---- presents -----------------------------------------------------------------------------------------------
uint32_t netplay_hold_interval_ms(double period_ms)
{
    // Rounds to the nearest millisecond and keeps the result within 8 to 33: 16.67 gives 17, 40
    // gives 33, and a period of 0 gives 8.
    const double r = std::floor(period_ms + 0.5);
    return static_cast<uint32_t>(std::clamp(r, 8.0, 33.0));
}

static void note_present_at(uint64_t now)
{
    // No gap is recorded for the first present or when the clock went backwards. Presents at 100,
    // 117 and 150 ms record 17 and 33.
    if (s_np.last_present_ms != 0 && s_np.last_present_ms <= now && s_np.gap_count < NETPLAY_PRESENT_GAPS_CAP)
        s_np.gaps[s_np.gap_count++] = static_cast<uint32_t>(now - s_np.last_present_ms);
    // 0 stands for no present yet, so a present at time 0 is stored as 1.
    s_np.last_present_ms = now != 0 ? now : 1;
}

void netplay_note_present(void)
{
    if (!s_host->netplay_active() || !netplay_timing_on()) return;
    note_present_at(s_host->sdl_ms());
}

uint32_t netplay_present_gaps(uint32_t* out, uint32_t cap)
{
    // At most cap values are copied, but the return value is the full number recorded. Passing
    // null for out asks for the number alone.
    if (out != nullptr) std::memcpy(out, s_np.gaps, sizeof(uint32_t) * std::min(cap, s_np.gap_count));
    return s_np.gap_count;
}
void netplay_present_gaps_reset(void)
{
    s_np.gap_count = 0;
    // Forgetting the last present keeps the next gap from spanning the reset. netplay_timing_take
    // leaves it in place, so there the first gap of the new batch reaches back to the last present
    // of the old one.
    s_np.last_present_ms = 0;
}

bool netplay_timing_take(NetplayTiming* out)
{
    // Without a counted frame nothing is taken and nothing is cleared, so gaps recorded so far
    // stay for a later call.
    if (out == nullptr || !netplay_timing_on() || s_np.timing_frames == 0) return false;
    out->frames = s_np.timing_frames;
    out->guest_ticks = s_np.timing_guest;
    out->admit_ticks = s_np.timing_admit;
    out->gap_count = std::min(s_np.gap_count, NETPLAY_PRESENT_GAPS_CAP);
    std::memcpy(out->gaps, s_np.gaps, sizeof(uint32_t) * out->gap_count);
    s_np.timing_frames = s_np.timing_guest = s_np.timing_admit = 0;
    s_np.gap_count = 0;
    return true;
}

void netplay_hold_last_present_tick(void)
{
    const uint64_t now = s_host->sdl_ms();
    // Presents at once when nothing was held before or when the clock went backwards; otherwise it
    // waits out the interval, 17 ms at a 16.67 ms frame period.
    if (s_np.hold_stamp_ms != 0 && s_np.hold_stamp_ms <= now &&
        now - s_np.hold_stamp_ms < netplay_hold_interval_ms(s_host->frame_period_ms()))
        return;
    bool presented = false;
    // OpenGL is asked first. Under Vulkan the tick returns without presenting, and the software
    // path is the last choice.
    if (s_host->gl_active()) presented = s_host->gl_present_hold_last() != 0;
    else if (s_host->vk_active()) return;
    else presented = s_host->sw_present_held() != 0;
    // A failed present leaves the stamp alone, so the next tick tries again without waiting for
    // the interval.
    if (!presented) return;
    netplay_note_present();
    s_np.hold_stamp_ms = now != 0 ? now : 1;
}

//---- viewport and probes ------------------------------------------------------------------------------------
void apply_netplay_local_viewport_aspect(bool netplay)
{
    // Only the split is switched off here; an aspect set by an earlier call is not undone.
    if (!netplay || !s_np.viewport_split || s_np.viewport_aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_port());
    switch (s_np.viewport_aspect) {
    case 1: s_host->set_fixed_aspect(16, 9); break;
    case 2: s_host->set_fixed_aspect(21, 9); break;
    case 3:
        s_host->set_fixed_aspect(16, 9);
        s_host->set_adaptive_aspect(21, 9);
        break;
    case 4: {
        int32_t num = 0, den = 0;
        s_host->video_aspect(&num, &den);
        // The player's setting is reduced to two outcomes: 21:9 or 64:27 gives 21:9, and
        // everything else, 4:3 or an unset 0:0 included, gives 16:9.
        if (aspect_is_21_9(num, den)) s_host->set_fixed_aspect(21, 9);
        else s_host->set_fixed_aspect(16, 9);
        break;
    }
    default: break;
    }
}

bool netplay_sdl_start_held(int player)
{
    return player == 0 && s_host->start_held_player1() != 0;
}

//---- the match profile ------------------------------------------------------------------------------------------
// Fixed on every peer: the profile a scale is folded into when there is no
// plan fingerprint, and the two tag words of the scale's encoding.
static const char k_profile_template[] = "5c2e9a41d07b3f6e8a1c4d92b7e05f3a6d18c9e2f4a70b5d3e6c1a8f92d40b7e";
// The tags share the word with the scale by OR: scale 2 becomes 5c000002, or 5cb00002 with batch.
// A scale below 0x100000 stays clear of both tags.
static constexpr uint32_t k_scale_tag = 0x5C000000u, k_scale_tag_batch = 0x5CB00000u;

static int hex_value(char c)
{
    // Any other character counts as 0, so an odd fingerprint still folds to valid hex digits.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
}

std::string netplay_match_profile(bool negotiate, bool lan, bool lobby_caps_valid, const std::string& plan_fp,
                                  uint32_t cycle_scale, bool batch)
{
    std::string profile;
    // In the remaining cases the profile stays empty, and with a scale of 1 it is returned that
    // way.
    if (negotiate && (lan || !lobby_caps_valid)) profile = plan_fp;
    // The default scale leaves the profile untouched, and batch then has no influence on it.
    if (cycle_scale == 1) return profile;
    if (profile.size() != 64) profile = k_profile_template;
    char code[9];
    std::snprintf(code, sizeof code, "%08x", cycle_scale | (batch ? k_scale_tag_batch : k_scale_tag));
    static const char k_digits[] = "0123456789abcdef";
    // Folds the code into the first eight digits by XOR; the other 56 stay. On the template, scale
    // 2 turns 5c2e9a41 into 002e9a43, and with batch into 009e9a43. Over the same base, different
    // codes give different profiles.
    for (size_t i = 0; i < 8; i++) profile[i] = k_digits[(hex_value(profile[i]) ^ hex_value(code[i])) & 15];
    return profile;
}

//---- the software GPU for netplay -----------------------------------------------------------------------------
// The netplay presentation flags (every start of the machine and every
// teardown clears them): the software GPU was made authoritative; OpenGL
// presents on top of it (dual raster) from its own framebuffer; the
// simulation runs at native scale.
struct NetplayPresentation {
    int32_t sw_lock, gl_present, fb_present, native_scale;
};
static NetplayPresentation s_npp;

void netplay_presentation_reset(void) { s_npp = NetplayPresentation{}; }
int  netplay_presentation_flags(int32_t* sw_lock, int32_t* gl_present, int32_t* native_scale)
{
    if (sw_lock != nullptr) *sw_lock = s_npp.sw_lock;
    if (gl_present != nullptr) *gl_present = s_npp.gl_present;
    if (native_scale != nullptr) *native_scale = s_npp.native_scale;
    return s_npp.sw_lock;
}

static int32_t dual_raster_scale(void) { return g_video_scale < 1 ? 1 : g_video_scale > 32 ? 32 : g_video_scale; }

// OpenGL draws on beside the authoritative software rasteriser, at the video
// scale, and presents what it drew.
static void dual_raster_on(void)
{
    gr_set_backend(HOST_RENDERER_OPENGL);
    gl_renderer_set_cpu_auth_dual(1);
    gr_set_scale(dual_raster_scale());
    s_npp.fb_present = 1;
    s_npp.gl_present = 1;
    // This flag speaks of the simulation, so it is 1 even when OpenGL draws at several times the
    // native scale.
    s_npp.native_scale = 1;
}

// May be called repeatedly. Once the lock is set and the present path is still whole, it only
// asserts the scale and flags again; in any other state it falls through and does the full switch.
void psx_frontend_netplay_force_sw_gpu(void)
{
    sw_set_faithful_authority(1);
    const bool gl = g_gl_active;
    if (s_npp.sw_lock) {
        if (gl && s_npp.gl_present && s_npp.fb_present && gl_renderer_cpu_auth_dual() != 0) {
            dual_raster_on();   // asserted again
            return;
        }
        if (gl && !s_npp.fb_present) {
            gr_set_scale(1);
            s_npp.native_scale = 1;
            return;
        }
        if (!gl && !g_vk_active && sdl_renderer != nullptr && sdl_texture != nullptr && sdl_pixel_buf != nullptr) {
            gr_set_scale(1);
            s_npp.native_scale = 1;
            return;
        }
    }
    // The CPU copy becomes the picture: bring it up to date from the GPU first.
    if (gr_backend() == HOST_RENDERER_OPENGL && gl_renderer_cpu_auth_dual() == 0) gl_renderer_sync_cpu();
    if (g_vk_active) {   // its CPU copy is kept exact by the software rasteriser it records beside
        vk_renderer_shutdown();
        g_vk_active = false;
        s_npp.gl_present = 0;
    }
    if (gl) {
        dual_raster_on();
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        // The lock is set only after the switch is made, so a set lock means the short path above
        // may be tried.
        s_npp.sw_lock = 1;
        std::fprintf(stderr, "vandrosel: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                     dual_raster_scale());
    } else {
        gr_set_backend(HOST_RENDERER_SOFTWARE);
        gr_set_scale(1);
        gl_renderer_set_cpu_auth_dual(0);
        s_npp.fb_present = 0;
        s_npp.native_scale = 1;
        s_npp.gl_present = 0;
        // 0 is success. On failure the lock stays off, so the next call misses the short paths and
        // runs the whole switch again, which is the retry the message speaks of.
        if (ensure_sw_sdl_present() == 0) {
            s_npp.sw_lock = 1;
            std::fprintf(stderr, "vandrosel: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
        } else {
            s_npp.sw_lock = 0;
            std::fprintf(stderr, "vandrosel: netplay SW GPU forced but present path failed (expect black/empty "
                                 "window \xE2\x80\x94 will retry)\n");
        }
    }
    std::fflush(stderr);
}

bool ae_np_launch_is_ice_hub(int32_t launch_flag4)
{
    // A zero flag settles the answer without asking the lobby. Otherwise join info must be
    // present, valid and marked as an ICE hub.
    if (launch_flag4 == 0) return false;
    const PsxLobbyJoinInfo* join = psx_lobby_join_info();
    return join != nullptr && join->valid != 0 && join->ice_hub != 0;
}
