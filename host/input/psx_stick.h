// psx_stick.h - host stick to DualShock stick bytes, and the force-feedback
// records a controller slot carries.
//
// The conversion is pure and may run on any thread; the slot records are
// owned by the controller slot (controller_slots.h) on the emulation thread.
#pragma once
#include <cstdint>

struct SDL_Haptic;

// A steering wheel's haptic device and the effect ids made on it.
struct PsxJogconHaptic {
    SDL_Haptic* device = nullptr;
    int32_t     constant_id = -1;    // constant-force effect, -1 when none
    int32_t     spring_id = -1;      // spring effect, -1 when none
};

// One force-feedback command.
struct PsxJogconFfb {
    int16_t constant = 0;            // -32767..32767, 0 = none
    int16_t spring = 0;              // 0..32767, 0 = none
};

// Turns a host stick (signed 16-bit axes, negative left and up) into two
// stick bytes (0 left or up, 0x80 centred, 0xFF right or down). Only the
// stick's length is remapped: lengths up to deadzone read centred, the rest
// is stretched from anti_deadzone to full scale, the direction is kept.
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y);
