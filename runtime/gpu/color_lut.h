// color_lut.h - colour models of period televisions for displayed 15-bit
// pixels: a lookup table from every 15-bit PS1 colour to 8-bit RGB, either the
// plain 5-to-8-bit expansion (pass-through) or a model of a television's
// phosphor primaries, gamma, brightness and black level re-encoded for an
// sRGB or Display P3 screen.
//
// A table is one block of 98,305 bytes: 32,768 entries of red, green, blue
// indexed by the colour (red bits 0-4, green 5-9, blue 10-14), then a flag
// byte that is 1 for the pass-through table. Building a modelled table costs
// a few powers per colour, once; a lookup is one index.
#pragma once
#include <cstdint>

// Screen kinds.
enum : int32_t { SCREEN_KIND_RAW = 0, SCREEN_KIND_CRT = 1, SCREEN_KIND_COMPOSITE = 2, SCREEN_KIND_TRINITRON = 3 };

struct ColorLutParams {
    int32_t kind;       // a screen kind; 0 gives the pass-through table
    double  strength;   // negative = the kind's default
    int32_t target;     // 1 = Display P3, anything else sRGB
};

// CIE xy chromaticities of red, green, blue and white.
struct ColorPrimaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};
extern const ColorPrimaries kSrgb;
extern const ColorPrimaries kDisplayP3;

struct ColorLut;   // the 98,305-byte block

inline constexpr uint32_t COLOR_LUT_BYTES = 32768 * 3 + 1;

// "raw", "crt", "composite", "trinitron" (exact case) give 0..3; anything
// else (or null) returns false and leaves *out alone.
bool screen_kind_from_name(const char* text, int32_t* out);

// Null params or kind 0: the pass-through table. Null when memory runs out.
ColorLut* color_lut_create(const ColorLutParams* params);
void      color_lut_destroy(ColorLut* lut);
int32_t   color_lut_is_passthrough(const ColorLut* lut);   // the flag byte; 0 for null
void      color_lut_map555(const ColorLut* lut, uint32_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

// Row-major 3 x 3 matrices.
void mat_inverse(double out[9], const double in[9]);   // adjugate / determinant, no singularity test
void rgb_to_xyz(double out[9], const ColorPrimaries& primaries);
