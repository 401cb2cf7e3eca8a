// psx_stick.cpp - host stick to DualShock stick bytes.
//
// The remap is radial: a stick pushed diagonally to the rim gives about 0.707
// of full scale on each axis, as a DualShock's own gate does, and a stick at
// the deadzone's length reads exactly centred.
#include "input/psx_stick.h"

#include <algorithm>
#include <cmath>

static uint8_t stick_byte(double v)
{
    // Halves round away from zero; then the signed 16-bit value's top byte, offset.
    long r = std::lround(v);
    r = std::clamp(r, -32768L, 32767L);
    return static_cast<uint8_t>((r + 32768) >> 8);
}

void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y)
{
    uint8_t bx = 0x80, by = 0x80;
    if (deadzone <= 32766) {
        const double dz = std::max(deadzone, 0);
        const double length = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
        if (dz < length) {
            const double t = std::clamp((std::min(length, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
            const double adz = std::clamp(anti_deadzone, 0, 32767);
            const double scale = (adz + (32767.0 - adz) * t) / length;
            bx = stick_byte(x * scale);
            by = stick_byte(y * scale);
        }
    }
    if (out_x != nullptr) *out_x = bx;
    if (out_y != nullptr) *out_y = by;
}
