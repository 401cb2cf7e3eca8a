// psx_jogcon_ffb_sdl.cpp - rumble to the host gamepad, JogCon force feedback
// to a steering wheel.
//
// Design notes
//  (1) SDL's rumble requests last 100 ms, so while the motors run the same
//      request is sent again every frame; a change to both motors off sends
//      the one stop request, and unchanged zeros send nothing.
//  (2) A plug-in's rumble request adds to the game's for seven rumble
//      updates after it was made, so a plug-in that stops asking stops the
//      motors within about an eighth of a second.
//  (3) The JogCon's motor becomes 120 ms haptic effects, refreshed every
//      frame like rumble: a constant force for commands 1 and 2 (left,
//      right), a spring for 3..15. A wheel without haptics or whose effects
//      cannot be made just gets none, silently.
//  (4) SDL's haptic functions are reached only through s_api, so tests can
//      watch the effects without a wheel.
// Sections: the haptic seam, JogCon force feedback, rumble.
#include "input/psx_jogcon_ffb_sdl.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_haptic.h>
#include <SDL3/SDL_init.h>

#include <cstdio>
#include <cstdlib>

#include "devices/sio.h"
#include "psx_host_frame.h"
#include "startup/host_paths.h"

//---- the haptic seam ----------------------------------------------------------------------------------
namespace {

bool sdl_subsystem_up(void)
{
    // SDL counts SDL_InitSubSystem calls, so the SDL_WasInit test keeps repeated opens from
    // raising that count.
    return SDL_WasInit(SDL_INIT_HAPTIC) != 0 || SDL_InitSubSystem(SDL_INIT_HAPTIC);
}
uint32_t sdl_features(SDL_Haptic* h) { return SDL_GetHapticFeatures(h); }
bool sdl_run(SDL_Haptic* h, int id, uint32_t iterations) { return SDL_RunHapticEffect(h, id, iterations); }

const PsxHapticApi k_sdl_api = {sdl_subsystem_up,      SDL_OpenHapticFromJoystick, sdl_features,
                                SDL_CreateHapticEffect, SDL_UpdateHapticEffect,    sdl_run,
                                SDL_StopHapticEffect,  SDL_StopHapticEffects,      SDL_CloseHaptic};
const PsxHapticApi* s_api = &k_sdl_api;   // see (4)

// Longer than a frame (about 17 ms at 60 Hz), so an effect restarted every frame has no gaps, and
// one that is no longer refreshed ends by itself.
constexpr uint32_t k_effect_ms = 120;

SDL_HapticEffect constant_effect(uint32_t length, int16_t level)
{
    SDL_HapticEffect e;
    // Zeroing the union also leaves delay and envelope at 0, so the force starts at full level
    // with no fade.
    SDL_zero(e);
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    // The direction is fixed along x; the sign of level alone turns the force the other way.
    e.constant.direction.dir[0] = 1;
    e.constant.length = length;
    e.constant.level = level;
    return e;
}

SDL_HapticEffect spring_effect(uint32_t length, int16_t coefficient)
{
    SDL_HapticEffect e;
    SDL_zero(e);
    e.type = SDL_HAPTIC_SPRING;
    e.condition.type = SDL_HAPTIC_SPRING;
    e.condition.length = length;
    // Saturation is at its maximum, so the coefficient alone sets the strength; the zeroed centre
    // and deadband make the spring pull towards the middle.
    e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
    e.condition.right_coeff[0] = e.condition.left_coeff[0] = coefficient;
    return e;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. An open device is later driven
// and closed through whichever table is installed then.
void psx_haptic_set_api(const PsxHapticApi* api) { s_api = api != nullptr ? api : &k_sdl_api; }

//---- JogCon force feedback -------------------------------------------------------------------------------
bool g_jogcon_ffb;
// Swaps left and right for the constant force only; the spring has no side to swap.
bool g_jogcon_ffb_invert;

// Creates the effects once at zero strength, without running them, so that ffb_play only has to
// update and run them. The state is overwritten, not closed, so it must not hold an open device on
// entry.
int psx_jogcon_haptic_open(PsxJogconHaptic* state, SDL_Joystick* joystick)
{
    if (state == nullptr) return 0;
    *state = PsxJogconHaptic{};
    if (joystick == nullptr || !s_api->subsystem_up()) return 0;
    SDL_Haptic* h = s_api->open_from_joystick(joystick);
    if (h == nullptr) return 0;
    const uint32_t features = s_api->features(h);
    if ((features & SDL_HAPTIC_CONSTANT) != 0) {
        const SDL_HapticEffect e = constant_effect(k_effect_ms, 0);
        const int id = s_api->create_effect(h, &e);
        state->constant_id = id >= 0 ? id : -1;
    }
    if ((features & SDL_HAPTIC_SPRING) != 0) {
        const SDL_HapticEffect e = spring_effect(k_effect_ms, 0);
        const int id = s_api->create_effect(h, &e);
        state->spring_id = id >= 0 ? id : -1;
    }
    // The device is not yet in the state, so psx_jogcon_haptic_close could not reach it; it is
    // closed here.
    if (state->constant_id < 0 && state->spring_id < 0) {
        s_api->close(h);
        return 0;
    }
    // Stored last: a non-null device therefore means at least one valid effect id.
    state->device = h;
    return 1;
}

// May be called again on a closed state: the reset leaves no device to stop or close.
void psx_jogcon_haptic_close(PsxJogconHaptic* state)
{
    if (state == nullptr) return;
    if (state->device != nullptr) {
        s_api->stop_effects(state->device);
        s_api->close(state->device);
    }
    *state = PsxJogconHaptic{};
}

namespace {

// Sets both effects on each call. The kind with value 0 is stopped explicitly, or a change from
// constant force to spring would leave the old force running for the rest of its 120 ms.
void ffb_play(PsxJogconHaptic* state, const PsxJogconFfb* command, uint32_t duration_ms)
{
    if (state == nullptr || state->device == nullptr || command == nullptr) return;
    SDL_Haptic* h = state->device;
    if (state->constant_id >= 0) {
        if (command->constant != 0) {
            const SDL_HapticEffect e = constant_effect(duration_ms, command->constant);
            s_api->update_effect(h, state->constant_id, &e);
            s_api->run_effect(h, state->constant_id, 1);
        } else {
            s_api->stop_effect(h, state->constant_id);
        }
    }
    if (state->spring_id >= 0) {
        if (command->spring != 0) {
            const SDL_HapticEffect e = spring_effect(duration_ms, command->spring);
            s_api->update_effect(h, state->spring_id, &e);
            s_api->run_effect(h, state->spring_id, 1);
        } else {
            s_api->stop_effect(h, state->spring_id);
        }
    }
}

// Silences the wheel but keeps the device and its effects for the next command.
void ffb_stop(PsxJogconHaptic* state)
{
    if (state != nullptr && state->device != nullptr) s_api->stop_effects(state->device);
}

// PSX_RUMBLE_TRACE: -1 not read yet.
int s_trace = -1;

// The environment is read once and remembered until controller_rumble_reset. Unset, empty or
// starting with 0 means off.
bool trace_on(void)
{
    if (s_trace < 0) {
        const char* v = std::getenv("PSX_RUMBLE_TRACE");
        s_trace = v != nullptr && v[0] != '\0' && v[0] != '0' ? 1 : 0;
    }
    return s_trace != 0;
}

}  // namespace

void psx_jogcon_haptic_backend(PsxJogconBackend* out, PsxJogconHaptic* state)
{
    if (out == nullptr) return;
    *out = PsxJogconBackend{state, ffb_play, ffb_stop};
}

int psx_jogcon_ffb_player_enabled(void) { return g_jogcon_ffb ? 1 : 0; }

// Switching off stops the wheel at once instead of at the next update. The device stays open and
// ffb_open_tried stays set, so switching on again reuses it.
void psx_jogcon_ffb_set_player_enabled(int enabled)
{
    const bool was = g_jogcon_ffb;
    g_jogcon_ffb = enabled != 0;
    if (was && !g_jogcon_ffb) {
        PlayerInput& p = g_players[0];
        if (p.ffb_active != 0) ffb_stop(&p.jogcon_haptic);
        p.ffb_last = PsxJogconFfb{};
        p.ffb_active = 0;
        std::printf("vandrosel: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", "off");
    } else if (was != g_jogcon_ffb) {
        std::printf("vandrosel: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n",
                    g_jogcon_ffb ? "on" : "off");
    }
}

//---- rumble -------------------------------------------------------------------------------------------
uint32_t     g_rumble_vblank;

namespace {

constexpr uint32_t k_mod_rumble_frames = 7;   // see (2)

// The force for this frame, {0, 0} when there is none; see (3).
PsxJogconFfb jogcon_command(PlayerInput& p, const PsxPadMotors& m)
{
    // Tested before the open below, so no wheel is opened until the setting is on and the pad is a
    // JogCon.
    if (!g_jogcon_ffb || m.type != SIO_PAD_JOGCON) return PsxJogconFfb{};
    if (p.ffb_open_tried == 0 && p.gamepad != nullptr) {
        // Set before the attempt, so a wheel that cannot be opened is not tried again every frame.
        p.ffb_open_tried = 1;
        if (psx_jogcon_haptic_open(&p.jogcon_haptic, SDL_GetGamepadJoystick(p.gamepad)) != 0)
            std::printf("vandrosel runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n", 1,
                        p.jogcon_haptic.constant_id >= 0 ? "yes" : "no", p.jogcon_haptic.spring_id >= 0 ? "yes" : "no");
    }
    // Scales 0..15 to 0..32767, multiplying first to keep precision: 15 gives 32767, 8 gives
    // 17475, 1 gives 2184.
    const int32_t magnitude = (m.jog_strength & 15) * 32767 / 15;
    const uint32_t command = m.jog_command & 15u;
    if (command == 0 || magnitude == 0) return PsxJogconFfb{};
    PsxJogconFfb f;
    if (command == 1 || command == 2) {
        // The magnitude is at most 32767, so its negative also fits int16_t.
        int32_t c = command == 1 ? magnitude : -magnitude;
        if (g_jogcon_ffb_invert) c = -c;
        f.constant = static_cast<int16_t>(c);
    } else {
        f.spring = static_cast<int16_t>(magnitude);
    }
    return f;
}

void update_jogcon(PlayerInput& p, const PsxPadMotors& m)
{
    PsxJogconBackend backend;
    // The backend holds a pointer to the haptic state, so a device that jogcon_command opens on
    // the next line is already seen by play.
    psx_jogcon_haptic_backend(&backend, &p.jogcon_haptic);
    const PsxJogconFfb f = jogcon_command(p, m);
    // An unchanged force is played again too, because the effect expires; the stop is sent only
    // once, when ffb_active falls.
    if (f.constant != 0 || f.spring != 0) {
        backend.play(backend.user, &f, k_effect_ms);
        p.ffb_active = 1;
    } else if (p.ffb_active != 0) {
        backend.stop(backend.user);
        p.ffb_active = 0;
    }
    const bool changed = f.constant != p.ffb_last.constant || f.spring != p.ffb_last.spring;
    p.ffb_last = f;
    if (trace_on() && changed)
        std::printf("vandrosel ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", 1,
                    static_cast<unsigned>(m.jog_command), static_cast<unsigned>(m.jog_strength), f.constant,
                    static_cast<unsigned>(f.spring), p.jogcon_haptic.device != nullptr ? "wheel" : "none");
}

void update_rumble(PlayerInput& p, const PsxPadMotors& m)
{
    uint8_t small = m.small, large = m.large;
    // A stamp of 100 counts while the counter is 100..107 and is ignored from 108. The unsigned
    // difference stays right when the counter wraps.
    if (g_mod_rumble.active && g_rumble_vblank - g_mod_rumble.stamp <= k_mod_rumble_frames) {
        if (g_mod_rumble.small && small == 0) small = 0xFF;
        // The stronger request wins, they are not summed: game 100 with plug-in 180 gives 180,
        // game 200 stays 200.
        if (g_mod_rumble.large > large) large = g_mod_rumble.large;
    }
    const bool changed = small != p.rumble_small_sent || large != p.rumble_large_sent;
    const bool running = small != 0 || large != 0;
    if (p.gamepad != nullptr) {
        const bool first = p.rumble_sent == 0;
        // On the first update there is nothing to stop, so zeros are not sent even if they differ
        // from the remembered values.
        const bool send = first ? running : (changed || running);   // see (1)
        if (send) {
            // Widens 8 bits to the full 16: 255 * 257 = 65535. The large motor is SDL's
            // low-frequency one; the small motor is either off or at full strength.
            const uint16_t low = static_cast<uint16_t>(large * 257);
            const bool ok = small != 0   ? SDL_RumbleGamepad(p.gamepad, low, 0xFFFF, 100)
                            : large != 0 ? SDL_RumbleGamepad(p.gamepad, low, 0, 100)
                                         : SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
            // Requests repeat every frame, so a rejection is reported once, not each time.
            if (!ok && p.rumble_warned == 0) {
                std::fprintf(stderr, "vandrosel runtime: controller for slot %d rejected rumble: %s\n", 1, SDL_GetError());
                p.rumble_warned = 1;
            }
        }
        if (trace_on() && (changed || (first && send)))
            std::printf("vandrosel rumble: slot=%d small=%u large=%u\n", 1, static_cast<unsigned>(small),
                        static_cast<unsigned>(large));
    } else if (trace_on() && changed) {
        std::printf("vandrosel rumble: slot=%d small=%u large=%u host=none\n", 1, static_cast<unsigned>(small),
                    static_cast<unsigned>(large));
    }
    // Remembered without a gamepad too; one that appears while the motors run still gets the
    // request, since running motors are always sent.
    p.rumble_small_sent = small;
    p.rumble_large_sent = large;
    p.rumble_sent = 1;
}

}  // namespace

void update_controller_rumble_from(const PsxPadMotors& motors)
{
    // Advances before update_rumble compares it with the plug-in's stamp, and also in frames
    // without a gamepad.
    ++g_rumble_vblank;
    PlayerInput& p = g_players[0];
    update_jogcon(p, motors);
    update_rumble(p, motors);
}

void update_controller_rumble(void)
{
    // Only the variable's presence counts here: with the value 0 a headless run still updates, but
    // trace_on prints nothing.
    if (g_headless && std::getenv("PSX_RUMBLE_TRACE") == nullptr) return;   // headless: only to trace it
    PsxPadMotors m{};
    m.type = sio_get_pad_analog(0);
    sio_get_pad_rumble(0, &m.small, &m.large);
    sio_get_pad_jogcon_motor(0, &m.jog_command, &m.jog_strength);
    update_controller_rumble_from(m);
}

// Leaves g_players alone: the remembered motor values and an open wheel survive.
void controller_rumble_reset(void)
{
    g_mod_rumble = PsxModRumble{};
    g_rumble_vblank = 0;
    s_trace = -1;
}
