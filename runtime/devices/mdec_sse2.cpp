// mdec_sse2.cpp - the MDEC's inverse DCT and YUV to RGB on eight 16-bit lanes.
//
// Design notes
//  (1) Both IDCT passes are the same operation: out[x] = round(sum_k in[k] *
//      M[x][k]) for one row of eight inputs. A row is loaded once and each
//      input pair (in[2kp], in[2kp+1]) is broadcast into all four 32-bit
//      lanes, so one pmaddwd against the prepared pairs (MdecIdctPlan) adds
//      two products for four outputs at a time; sums stay 32-bit exactly as
//      in the scalar form, and no sum can overflow (|coef| <= 0x8000,
//      |M| <= 0x1000, eight terms).
//  (2) Pass 1 writes its rows transposed (T[8x + a]); an 8 x 8 transpose
//      turns them back into rows for pass 2.
//  (3) Rounding, truncation and clamps are those of the scalar reference,
//      lane by lane: pass 1 truncates to 16 bits (shift left then
//      arithmetic shift right, so the pack cannot saturate), pass 2 keeps
//      the low 9 bits sign-extended and clamps to -128..127.
//  (4) Colour products that leave 16 bits (Cr * 359, Cb * 454, the green
//      sum) are formed with pmaddwd against (factor, 128) pairs, so the
//      rounding constant is added in the same multiply.
// Hosts without SSE2 get the scalar table under the same name.
#include "devices/mdec_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>

//---- inverse DCT --------------------------------------------------------------
// One pass over one row, see (1): returns the eight 32-bit sums + 0x4000, >> 15.
static inline void mdec_sse2_row(__m128i row, const __m128i* pairs, __m128i* lo, __m128i* hi)
{
    const __m128i p0 = _mm_shuffle_epi32(row, 0x00);
    const __m128i p1 = _mm_shuffle_epi32(row, 0x55);
    const __m128i p2 = _mm_shuffle_epi32(row, 0xAA);
    const __m128i p3 = _mm_shuffle_epi32(row, 0xFF);
    __m128i a = _mm_madd_epi16(p0, pairs[0]);
    __m128i b = _mm_madd_epi16(p0, pairs[1]);
    a = _mm_add_epi32(a, _mm_madd_epi16(p1, pairs[2]));
    b = _mm_add_epi32(b, _mm_madd_epi16(p1, pairs[3]));
    a = _mm_add_epi32(a, _mm_madd_epi16(p2, pairs[4]));
    b = _mm_add_epi32(b, _mm_madd_epi16(p2, pairs[5]));
    a = _mm_add_epi32(a, _mm_madd_epi16(p3, pairs[6]));
    b = _mm_add_epi32(b, _mm_madd_epi16(p3, pairs[7]));
    const __m128i round = _mm_set1_epi32(0x4000);
    *lo = _mm_srai_epi32(_mm_add_epi32(a, round), 15);
    *hi = _mm_srai_epi32(_mm_add_epi32(b, round), 15);
}

// Keeps the low `bits` bits of each 32-bit lane, sign-extended.
static inline __m128i mdec_sse2_sext32(__m128i v, int bits)
{
    return _mm_srai_epi32(_mm_slli_epi32(v, 32 - bits), 32 - bits);
}

static void mdec_sse2_transpose(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4); r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5); r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6); r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7); r[7] = _mm_unpackhi_epi64(b3, b7);
}

static void mdec_idct_sse2(const int16_t coef[64], const MdecIdctPlan* plan, int16_t out[64])
{
    const __m128i* pairs = reinterpret_cast<const __m128i*>(plan->pairs);
    __m128i t[8];
    for (int a = 0; a < 8; a++) {                   // pass 1, rows of T transposed, see (2)
        __m128i lo, hi;
        mdec_sse2_row(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * a)), pairs, &lo, &hi);
        t[a] = _mm_packs_epi32(mdec_sse2_sext32(lo, 16), mdec_sse2_sext32(hi, 16));
    }
    mdec_sse2_transpose(t);
    const __m128i lo_clamp = _mm_set1_epi16(-128), hi_clamp = _mm_set1_epi16(127);
    for (int r = 0; r < 8; r++) {                   // pass 2
        __m128i lo, hi;
        mdec_sse2_row(t[r], pairs, &lo, &hi);
        __m128i v = _mm_packs_epi32(mdec_sse2_sext32(lo, 9), mdec_sse2_sext32(hi, 9));
        v = _mm_min_epi16(_mm_max_epi16(v, lo_clamp), hi_clamp);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), v);
    }
}

//---- colour conversion ----------------------------------------------------------
// (c * factor + 128) >> 8 for eight 16-bit c, see (4).
static inline __m128i mdec_sse2_scale(__m128i c, __m128i factor_128)
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, one), factor_128), 8);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, one), factor_128), 8);
    return _mm_packs_epi32(lo, hi);                 // |result| <= 227
}

// y + term kept to 9 bits sign-extended, clamped to -128..127, then + 128.
static inline __m128i mdec_sse2_channel(__m128i y, __m128i term)
{
    __m128i v = _mm_add_epi16(y, term);
    v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
    return _mm_add_epi16(v, _mm_set1_epi16(128));
}

static void mdec_color_row8_sse2(const int16_t y8[8], const int16_t cb8[8], const int16_t cr8[8],
                                 uint8_t xor_mask, uint8_t rgb[24])
{
    const __m128i y  = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y8));
    const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb8));
    const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr8));

    const __m128i r = mdec_sse2_channel(y, mdec_sse2_scale(cr, _mm_set1_epi32((128 << 16) | 359)));
    const __m128i b = mdec_sse2_channel(y, mdec_sse2_scale(cb, _mm_set1_epi32((128 << 16) | 454)));

    // ((Cb * -88) & ~31) + ((Cr * -183) & ~7) + 128: both products fit 16
    // bits, their sum does not, so the pair is added by pmaddwd with (1, 1).
    const __m128i gb = _mm_and_si128(_mm_mullo_epi16(cb, _mm_set1_epi16(-88)), _mm_set1_epi16(~31));
    const __m128i gr = _mm_and_si128(_mm_mullo_epi16(cr, _mm_set1_epi16(-183)), _mm_set1_epi16(~7));
    const __m128i ones = _mm_set1_epi16(1), round = _mm_set1_epi32(128);
    const __m128i glo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(gb, gr), ones), round), 8);
    const __m128i ghi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(gb, gr), ones), round), 8);
    const __m128i g = mdec_sse2_channel(y, _mm_packs_epi32(glo, ghi));

    // Bytes 0-7 R, 8-15 G (one vector), then B; interleaved by the store below.
    alignas(16) uint8_t rg[16], bb[16];
    const __m128i x = _mm_set1_epi8(static_cast<char>(xor_mask));
    _mm_store_si128(reinterpret_cast<__m128i*>(rg), _mm_xor_si128(_mm_packus_epi16(r, g), x));
    _mm_store_si128(reinterpret_cast<__m128i*>(bb), _mm_xor_si128(_mm_packus_epi16(b, b), x));
    for (int i = 0; i < 8; i++) {
        rgb[3 * i + 0] = rg[i];
        rgb[3 * i + 1] = rg[8 + i];
        rgb[3 * i + 2] = bb[i];
    }
}

const MdecKernels k_mdec_kernels_sse2 = {"sse2", mdec_idct_sse2, mdec_color_row8_sse2};

#else

const MdecKernels k_mdec_kernels_sse2 = {"scalar", mdec_idct_scalar, mdec_color_row8_scalar};

#endif
