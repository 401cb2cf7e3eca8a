// mdec_kernels.h - the MDEC's arithmetic: run-length block decode, inverse
// DCT and YUV to RGB, in a scalar reference form and a vectorised form.
//
// Internal to the MDEC and its tests. The decoder calls the vectorised
// kernels through one table chosen once; mdec_self_test proves them equal to
// the scalar reference, and mdec_init stops the process when they are not.
// Tests may install another table to see that check fire.
#pragma once
#include <cstddef>
#include <cstdint>

// The IDCT scale matrix M in its stored form (transposed, divided by 8:
// M[x][k] is m[8x + k]) and, derived from it, the pair layout the vector
// IDCT multiplies with: pairs[(kp * 2 + half) * 8 + 2 * xi + j] =
// m[8 * (half * 4 + xi) + 2 * kp + j].
struct MdecIdctPlan {
    alignas(16) int16_t m[64];
    alignas(16) int16_t pairs[64];
};
void mdec_idct_plan_build(MdecIdctPlan* plan, const int16_t m[64]);

struct MdecKernels {
    const char* name;
    // coef: 64 dequantised coefficients in block order; out: 64 values -128..127.
    void (*idct)(const int16_t coef[64], const MdecIdctPlan* plan, int16_t out[64]);
    // Eight pixels: Y, Cb, Cr in -128..127 -> R, G, B bytes (value + 128),
    // each XOR xor_mask (0x80 for signed output).
    void (*color_row8)(const int16_t y[8], const int16_t cb[8], const int16_t cr[8],
                       uint8_t xor_mask, uint8_t rgb[24]);
};

extern const MdecKernels k_mdec_kernels_scalar;   // the reference
extern const MdecKernels k_mdec_kernels_sse2;     // the scalar table on hosts without SSE2

// Installs the table the decoder uses (null restores the vectorised one) and
// returns the previous one. Takes effect at once; mdec_init does not reset it.
const MdecKernels* mdec_kernels_install(const MdecKernels* k);
const MdecKernels* mdec_kernels_active();

// The reference forms.
void mdec_idct_scalar(const int16_t coef[64], const MdecIdctPlan* plan, int16_t out[64]);
void mdec_idct_dc_only(int16_t dc, const MdecIdctPlan* plan, int16_t out[64]);
void mdec_color_pixel(int32_t y, int32_t cb, int32_t cr, uint8_t rgb[3]);   // unsigned bytes
void mdec_color_row8_scalar(const int16_t y[8], const int16_t cb[8], const int16_t cr[8],
                            uint8_t xor_mask, uint8_t rgb[24]);

// Decodes one block's run-length stream from in[*pos .. end) with
// quantisation table q into coef (block order); advances *pos past the
// halfwords consumed and returns 1 when an AC coefficient is non-zero.
// Needs *pos < end.
int mdec_rl_decode_block(const uint16_t* in, uint32_t end, uint32_t* pos, const uint8_t q[64],
                         int16_t coef[64]);

// Runs the start-up comparison of the active table against the reference.
// Returns 1 when equal, else 0 with one sentence in err.
int mdec_self_test(char* err, size_t err_cap);
