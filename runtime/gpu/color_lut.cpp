// color_lut.cpp - the television colour models behind the display-pixel path.
//
// For a modelled kind every 15-bit colour is linearised with the kind's
// gamma, scaled, taken from the television's primaries to the screen's
// through XYZ, clamped, lifted to the kind's black level and encoded with the
// sRGB curve (for either target: Display P3 screens use the same transfer
// curve). The fixed primaries are never singular, so the inverse needs no
// test.
#include "gpu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds a colour table from a screen kind, strength and target, and answers lookups from it.
// color_lut_create takes the television's constants from tv_model, joins two rgb_to_xyz matrices
// into one television-to-screen matrix, and runs all 32,768 colours through it. All the costly
// arithmetic happens there, so color_lut_map555 only indexes. The caller owns the table and
// releases it with color_lut_destroy.
const ColorPrimaries kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const ColorPrimaries kDisplayP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

struct ColorLut {
    uint8_t bytes[COLOR_LUT_BYTES];
};

bool screen_kind_from_name(const char* text, int32_t* out)
{
    if (!text || !out) return false;
    // The position of a name is its screen kind, so this order must follow the enum.
    static const char* const k_names[4] = {"raw", "crt", "composite", "trinitron"};
    for (int32_t i = 0; i < 4; i++) {
        if (std::strcmp(text, k_names[i]) == 0) {
            *out = i;
            return true;
        }
    }
    return false;
}

void mat_inverse(double out[9], const double m[9])
{
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    const double inv = 1.0 / det;
    // The result is built locally and copied last, so out may be the same array as m.
    double r[9];
    r[0] = c00 * inv;
    r[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
    r[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
    r[3] = c01 * inv;
    r[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
    r[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
    r[6] = c02 * inv;
    r[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
    r[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
    std::memcpy(out, r, sizeof r);
}

static void mat_mul(double out[9], const double a[9], const double b[9])
{
    double r[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    std::memcpy(out, r, sizeof r);
}

// Each column of P is a primary scaled to Y = 1, and S holds the weights that make equal full
// channels add up to white. As P's middle row is all ones, the middle row of out is S itself, the
// luminance shares, which sum to 1. Every y chromaticity must be nonzero, since it is a divisor.
void rgb_to_xyz(double out[9], const ColorPrimaries& p)
{
    const double xs[3] = {p.rx, p.gx, p.bx}, ys[3] = {p.ry, p.gy, p.by};
    double P[9];
    for (int i = 0; i < 3; i++) {
        P[0 + i] = xs[i] / ys[i];
        P[3 + i] = 1.0;
        P[6 + i] = (1.0 - xs[i] - ys[i]) / ys[i];
    }
    const double W[3] = {p.wx / p.wy, 1.0, (1.0 - p.wx - p.wy) / p.wy};
    double Pi[9];
    mat_inverse(Pi, P);
    double S[3];
    for (int i = 0; i < 3; i++) S[i] = Pi[i * 3] * W[0] + Pi[i * 3 + 1] * W[1] + Pi[i * 3 + 2] * W[2];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[r * 3 + c] = P[r * 3 + c] * S[c];
}

// One television model: primaries (white is D65 for all), gamma, scale, black lift.
struct TvModel {
    ColorPrimaries primaries;
    double gamma, scale, lift;
};

// A negative s picks the default gamma. Otherwise 0 to 1 spans 2.4 to 2.8, so 0.5 gives 2.6 and 3
// is capped at 2.8. The last model ignores s.
static TvModel tv_model(int32_t kind, double s)
{
    TvModel m;
    switch (kind) {
    case SCREEN_KIND_CRT:
        m.primaries = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
        m.gamma = s < 0 ? 2.4 : 2.4 + 0.4 * std::fmin(s, 1.0);
        m.scale = 0.92;
        m.lift = 0.004;
        break;
    case SCREEN_KIND_COMPOSITE:
        m.primaries = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
        m.gamma = s < 0 ? 2.5 : 2.4 + 0.4 * std::fmin(s, 1.0);
        m.scale = 0.90;
        m.lift = 0.012;
        break;
    default:   // trinitron
        m.primaries = {0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329};
        m.gamma = 2.35;
        m.scale = 0.95;
        m.lift = 0.002;
        break;
    }
    return m;
}

// The straight segment near black meets the power curve at about 0.0405.
static double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

ColorLut* color_lut_create(const ColorLutParams* params)
{
    ColorLut* lut = static_cast<ColorLut*>(std::malloc(sizeof(ColorLut)));
    if (!lut) return nullptr;
    uint8_t* e = lut->bytes;
    const int32_t kind = params ? params->kind : SCREEN_KIND_RAW;
    // Unknown kinds also get the plain table. Null params count as raw and return here, so the
    // code below can dereference params.
    if (kind < SCREEN_KIND_CRT || kind > SCREEN_KIND_TRINITRON) {
        for (uint32_t i = 0; i < 32768; i++) {
            const uint32_t r = i & 31, g = (i >> 5) & 31, b = (i >> 10) & 31;
            // Repeating the top bits in the low ones spans the full range: 31 gives 248 | 7 = 255
            // and 16 gives 128 | 4 = 132.
            e[i * 3 + 0] = static_cast<uint8_t>(r << 3 | r >> 2);
            e[i * 3 + 1] = static_cast<uint8_t>(g << 3 | g >> 2);
            e[i * 3 + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
        }
        e[32768 * 3] = 1;
        return lut;
    }
    const TvModel tv = tv_model(kind, params->strength);
    double src[9], dst[9], dst_inv[9], M[9];
    rgb_to_xyz(src, tv.primaries);
    rgb_to_xyz(dst, params->target == 1 ? kDisplayP3 : kSrgb);
    mat_inverse(dst_inv, dst);
    // The rightmost matrix applies first: television RGB to XYZ, then XYZ to screen RGB. Both
    // sides share one white point, so greys stay neutral.
    mat_mul(M, dst_inv, src);
    // Each 5-bit level linearises to the same value in every channel.
    double lin[32];
    for (int c = 0; c < 32; c++) lin[c] = std::fmin(1.0, std::pow(c / 31.0, tv.gamma) * tv.scale);
    for (uint32_t i = 0; i < 32768; i++) {
        const double in[3] = {lin[i & 31], lin[(i >> 5) & 31], lin[(i >> 10) & 31]};
        for (int k = 0; k < 3; k++) {
            double x = M[k * 3] * in[0] + M[k * 3 + 1] * in[1] + M[k * 3 + 2] * in[2];
            // Colours outside the screen's gamut come out below 0 or above 1 and are cut per
            // channel.
            x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
            // The lift squeezes the range instead of shifting it, so 1 stays 1. With a lift of
            // 0.004, black encodes to 13 rather than 0.
            x = x * (1.0 - tv.lift) + tv.lift;
            // Adding 0.5 rounds to nearest, and the clamped input keeps the result within a byte.
            e[i * 3 + k] = static_cast<uint8_t>(static_cast<int>(srgb_encode(x) * 255.0 + 0.5));
        }
    }
    e[32768 * 3] = 0;
    return lut;
}

// Pairs with the malloc in color_lut_create; null is accepted.
void color_lut_destroy(ColorLut* lut) { std::free(lut); }

int32_t color_lut_is_passthrough(const ColorLut* lut) { return lut ? lut->bytes[32768 * 3] : 0; }

void color_lut_map555(const ColorLut* lut, uint32_t colour, uint8_t* r, uint8_t* g, uint8_t* b)
{
    // The mask drops bit 15, so the highest entry starts at 98,301 and a lookup never reaches the
    // flag byte at 98,304. The table must not be null here.
    const uint8_t* e = lut->bytes + (colour & 0x7FFF) * 3;
    *r = e[0];
    *g = e[1];
    *b = e[2];
}
