// psx_jogcon_ffb_sdl.h - the pad's vibration motors to the host gamepad's
// rumble, and a JogCon's motor to a steering wheel's force feedback.
//
// The host frame calls update_controller_rumble once per frame after the pad
// was sampled. Force feedback reaches the wheel through SDL's haptic
// functions, which go through a small table (PsxHapticApi) that tests
// replace with a fake. The JogCon part is experimental. Emulation thread only.
#pragma once
#include <cstdint>

#include "input/controller_slots.h"
#include "psx_host_startup.h"

struct SDL_Joystick;
union SDL_HapticEffect;

//---- the haptic seam ----------------------------------------------------------------------------------
struct PsxHapticApi {
    bool (*subsystem_up)(void);                           // starts SDL's haptic subsystem when needed
    SDL_Haptic* (*open_from_joystick)(SDL_Joystick* joystick);
    uint32_t (*features)(SDL_Haptic* haptic);             // SDL_HAPTIC_* bits
    int (*create_effect)(SDL_Haptic* haptic, const SDL_HapticEffect* effect);   // id, or negative
    bool (*update_effect)(SDL_Haptic* haptic, int id, const SDL_HapticEffect* effect);
    bool (*run_effect)(SDL_Haptic* haptic, int id, uint32_t iterations);
    bool (*stop_effect)(SDL_Haptic* haptic, int id);
    bool (*stop_effects)(SDL_Haptic* haptic);
    void (*close)(SDL_Haptic* haptic);
};
// Installs a table (null restores SDL's own functions).
void psx_haptic_set_api(const PsxHapticApi* api);

//---- JogCon force feedback -------------------------------------------------------------------------------
// What the rumble update plays a force-feedback command through.
struct PsxJogconBackend {
    PsxJogconHaptic* user;
    void (*play)(PsxJogconHaptic* user, const PsxJogconFfb* command, uint32_t duration_ms);
    void (*stop)(PsxJogconHaptic* user);
};

// 1 when a haptic device with at least one effect is ready, else 0 (state reset either way).
int  psx_jogcon_haptic_open(PsxJogconHaptic* state, SDL_Joystick* joystick);
// Stops every effect and closes the device; both ids -1.
void psx_jogcon_haptic_close(PsxJogconHaptic* state);
void psx_jogcon_haptic_backend(PsxJogconBackend* out, PsxJogconHaptic* state);
// g_jogcon_ffb and g_jogcon_ffb_invert and the run-time switch are declared in psx_host_frame.h.
int  psx_jogcon_ffb_player_enabled(void);

//---- rumble -------------------------------------------------------------------------------------------
// A plug-in's host-rumble request (g_mod_rumble, front-end state in
// psx_host_startup.h), honoured while g_rumble_vblank - stamp <= 7.
extern uint32_t     g_rumble_vblank;   // frames in which rumble was updated

// What the game last sent the pad's motors (the serial port's view).
struct PsxPadMotors {
    uint8_t type;                      // the pad's current type (2: JogCon)
    uint8_t small, large;              // vibration motors
    uint8_t jog_command, jog_strength; // the JogCon's motor command and strength (0..15 each)
};

// Reads the serial port's pad 0, then update_controller_rumble_from.
void update_controller_rumble(void);
// One frame of rumble and force feedback for slot 0 with the given motors.
void update_controller_rumble_from(const PsxPadMotors& motors);
// Forgets the plug-in request, the counter and PSX_RUMBLE_TRACE (tests).
void controller_rumble_reset(void);
