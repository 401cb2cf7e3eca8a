// mdec.cpp - the MDEC motion decoder: run-length coded DCT blocks in, pixels out.
//
// Design notes
//  (1) A command is busy exactly while it collects parameters: busy implies
//      input_count < expected_halfwords <= MDEC_MAX_EXPECTED and
//      expected_halfwords <= input_cap, so appending a parameter halfword
//      never leaves the input buffer. When the last one arrives the command
//      runs at once and busy, expected_halfwords and input_count return to 0.
//  (2) Output is pending exactly while output_pos < output_size; reading the
//      last byte (or reading with nothing pending) sets both to 0.
//      output_size <= output_cap <= MDEC_MAX_OUTPUT always; a block that would
//      pass the limit is skipped, as when the host refuses memory. The limit
//      is the largest output the snapshot accepts, and one decode of the
//      largest command (0xFFFF words) never reaches it.
//  (3) DMA input never overtakes unread output: mdec_dma_write_ready is 0 and
//      mdec_dma_write_words stops while output is pending. Port writes are
//      not held back; a decode then appends behind the unread bytes.
//  (4) The vectorised kernels are proven equal to the scalar reference at
//      start-up (mdec_self_test); the decoder itself only ever calls the
//      active table, plus the DC-only short form, which equals the full
//      transform whenever every AC coefficient is 0.
//  (5) The buffers are plain malloc blocks: nothing here has a destructor, so
//      a restart jump across these frames loses nothing.
//
// Sections (search for "//----"): state, reference kernels, block decode,
// commands, ports and DMA, activity, self-test, snapshot, diagnostics.
#include "devices/mdec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mdec_kernels.h"
#include "platform/plat_memory.h"
#include "pst_bytes.h"
#include "psx_cycles.h"
#include "psx_diag.h"

//---- state ------------------------------------------------------------------------
static constexpr uint32_t MDEC_INPUT_FIRST_CAP  = 256;        // halfwords
static constexpr uint32_t MDEC_OUTPUT_FIRST_CAP = 4096;       // bytes
static constexpr uint32_t MDEC_MAX_EXPECTED     = 0xFFFF * 2; // the largest decode, halfwords
static constexpr uint32_t MDEC_MAX_OUTPUT       = 0x800000;   // bytes, see (2)
static constexpr uint32_t MDEC_SNAP_MAX_INPUT   = 0x400000;   // halfwords a snapshot may carry
static constexpr uint64_t MDEC_COLOR_NONE       = static_cast<uint64_t>(-1000);  // no colour decode yet

enum : uint8_t { MDEC_DEPTH_4 = 0, MDEC_DEPTH_8 = 1, MDEC_DEPTH_24 = 2, MDEC_DEPTH_15 = 3 };

struct MdecState {
    uint32_t command;             // the last command word
    uint32_t expected_halfwords;  // parameters the current command needs, see (1)
    uint32_t input_count;         // parameters received so far
    uint16_t* input;              // parameter halfwords
    uint32_t input_cap;           // halfwords; 0 until first needed, then 256, doubling
    uint8_t* output;              // decoded bytes
    uint32_t output_size;         // bytes decoded, see (2)
    uint32_t output_pos;          // bytes already read
    uint32_t output_cap;          // bytes; 0 until first needed, then 4096, doubling
    uint8_t  quant_luma[64];
    uint8_t  quant_chroma[64];
    int16_t  scale[64];           // IDCT matrix M, transposed and divided by 8
    uint8_t  output_bit15, output_signed, output_depth, current_block;
    uint8_t  busy, input_full, enable_dma_in, enable_dma_out;
    uint32_t last_status;         // the last status word read
    // Statistics of the last decode and of the DMA traffic.
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason;
    uint32_t decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
};

static MdecState mdec;                                        // everything a snapshot carries
static uint64_t  mdec_last_color_decode_cycle = MDEC_COLOR_NONE;
static PsxMdecTraceEvent mdec_trace[MDEC_TRACE_EVENTS];      // nothing records in this build
static uint64_t  mdec_trace_seq;
uint32_t g_mdec_decode_count;

// Derived from mdec.scale; rebuilt whenever the matrix changes, never stored.
static MdecIdctPlan s_mdec_plan;
static const MdecKernels* s_mdec_kernels = &k_mdec_kernels_sse2;

// Block index of the n-th coefficient in stream order.
static const uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
    33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
    28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// The clock and the fatal stop live in the execution core; reached through
// these two so the MDEC's view of them is one line each.
static uint64_t mdec_now_cycles() { return psx_cycle_count; }
[[noreturn]] static void mdec_fatal(const char* message) { psx_fatal_halt(message); }

// Grows the input buffer to hold `need` halfwords (256, doubling; never shrinks).
static bool mdec_input_reserve(uint32_t need)
{
    if (need <= mdec.input_cap) return true;
    uint64_t cap = mdec.input_cap ? mdec.input_cap : MDEC_INPUT_FIRST_CAP;
    while (cap < need) cap *= 2;
    void* p = std::realloc(mdec.input, cap * sizeof(uint16_t));
    if (!p) return false;
    mdec.input = static_cast<uint16_t*>(p);
    mdec.input_cap = static_cast<uint32_t>(cap);
    return true;
}

// Grows the output buffer to hold `need` bytes (4096, doubling; never
// shrinks), within MDEC_MAX_OUTPUT, see (2).
static bool mdec_output_reserve(uint64_t need)
{
    if (need <= mdec.output_cap) return true;
    if (need > MDEC_MAX_OUTPUT) return false;
    uint64_t cap = mdec.output_cap ? mdec.output_cap : MDEC_OUTPUT_FIRST_CAP;
    while (cap < need) cap *= 2;
    void* p = std::realloc(mdec.output, cap);
    if (!p) return false;
    mdec.output = static_cast<uint8_t*>(p);
    mdec.output_cap = static_cast<uint32_t>(cap);
    return true;
}

static void mdec_set_scale(const int16_t m[64])
{
    std::memcpy(mdec.scale, m, sizeof mdec.scale);
    mdec_idct_plan_build(&s_mdec_plan, mdec.scale);
}

//---- reference kernels ------------------------------------------------------------------
static inline int32_t mdec_sext(int32_t v, int bits)
{
    const int32_t sign = 1 << (bits - 1);
    return ((v & ((1 << bits) - 1)) ^ sign) - sign;
}

static inline int16_t mdec_clamp_s8(int32_t v) { return static_cast<int16_t>(v < -128 ? -128 : v > 127 ? 127 : v); }

void mdec_idct_plan_build(MdecIdctPlan* plan, const int16_t m[64])
{
    std::memcpy(plan->m, m, sizeof plan->m);
    for (int kp = 0; kp < 4; kp++)
        for (int half = 0; half < 2; half++)
            for (int xi = 0; xi < 4; xi++)
                for (int j = 0; j < 2; j++)
                    plan->pairs[(kp * 2 + half) * 8 + 2 * xi + j] = m[8 * (half * 4 + xi) + 2 * kp + j];
}

void mdec_idct_scalar(const int16_t coef[64], const MdecIdctPlan* plan, int16_t out[64])
{
    const int16_t* m = plan->m;
    int16_t t[64];
    for (int a = 0; a < 8; a++)
        for (int x = 0; x < 8; x++) {
            int32_t sum = 0;
            for (int k = 0; k < 8; k++) sum += coef[8 * a + k] * m[8 * x + k];
            t[8 * x + a] = static_cast<int16_t>((sum + 0x4000) >> 15);   // truncated to 16 bits
        }
    for (int r = 0; r < 8; r++)
        for (int x = 0; x < 8; x++) {
            int32_t sum = 0;
            for (int k = 0; k < 8; k++) sum += t[8 * r + k] * m[8 * x + k];
            out[8 * r + x] = mdec_clamp_s8(mdec_sext((sum + 0x4000) >> 15, 9));
        }
}

// Only the k = 0 terms: every other product has a zero coefficient.
void mdec_idct_dc_only(int16_t dc, const MdecIdctPlan* plan, int16_t out[64])
{
    const int16_t* m = plan->m;
    int16_t col[8];
    for (int x = 0; x < 8; x++) col[x] = static_cast<int16_t>((dc * m[8 * x] + 0x4000) >> 15);
    for (int r = 0; r < 8; r++)
        for (int x = 0; x < 8; x++)
            out[8 * r + x] = mdec_clamp_s8(mdec_sext((col[r] * m[8 * x] + 0x4000) >> 15, 9));
}

void mdec_color_pixel(int32_t y, int32_t cb, int32_t cr, uint8_t rgb[3])
{
    const int32_t r = y + ((cr * 359 + 128) >> 8);
    const int32_t g = y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8);
    const int32_t b = y + ((cb * 454 + 128) >> 8);
    rgb[0] = static_cast<uint8_t>(mdec_clamp_s8(mdec_sext(r, 9)) + 128);
    rgb[1] = static_cast<uint8_t>(mdec_clamp_s8(mdec_sext(g, 9)) + 128);
    rgb[2] = static_cast<uint8_t>(mdec_clamp_s8(mdec_sext(b, 9)) + 128);
}

void mdec_color_row8_scalar(const int16_t y[8], const int16_t cb[8], const int16_t cr[8],
                            uint8_t xor_mask, uint8_t rgb[24])
{
    for (int i = 0; i < 8; i++) {
        mdec_color_pixel(y[i], cb[i], cr[i], rgb + 3 * i);
        for (int c = 0; c < 3; c++) rgb[3 * i + c] ^= xor_mask;
    }
}

const MdecKernels k_mdec_kernels_scalar = {"scalar", mdec_idct_scalar, mdec_color_row8_scalar};

const MdecKernels* mdec_kernels_install(const MdecKernels* k)
{
    const MdecKernels* previous = s_mdec_kernels;
    s_mdec_kernels = k ? k : &k_mdec_kernels_sse2;
    return previous;
}

const MdecKernels* mdec_kernels_active() { return s_mdec_kernels; }

//---- block decode -------------------------------------------------------------------------
static inline int16_t mdec_clamp_coef(int32_t v)
{
    return static_cast<int16_t>(v < -0x4000 ? -0x4000 : v > 0x3FFF ? 0x3FFF : v);
}

// A quantised value moved towards zero by 8 after scaling; zero stays zero.
static inline int32_t mdec_round_towards_zero(int32_t v, int32_t c) { return c < 0 ? v + 8 : c > 0 ? v - 8 : v; }

int mdec_rl_decode_block(const uint16_t* in, uint32_t end, uint32_t* pos, const uint8_t q[64],
                         int16_t coef[64])
{
    uint32_t p = *pos;
    while (p < end && in[p] == 0xFE00) p++;        // padding between blocks
    // When the input ends inside the padding, its last word starts the block.
    const uint16_t first = p < end ? in[p++] : 0xFE00;

    std::memset(coef, 0, 64 * sizeof(int16_t));
    const int32_t scale = first >> 10;
    int32_t c = mdec_sext(first & 0x3FF, 10);
    const int32_t dc = q[0] == 0 ? c * 32 : mdec_round_towards_zero(c * q[0] * 16, c);
    coef[0] = mdec_clamp_coef(dc);

    int any_ac = 0;
    uint32_t n = 0;
    while (p < end && n < 63) {
        const uint16_t w = in[p++];
        if (w == 0xFE00) break;                      // end of block
        n += (w >> 10) + 1u;
        if (n > 63) break;                           // a run past the block: the coefficient is lost
        c = mdec_sext(w & 0x3FF, 10);
        const int32_t d = q[n] * scale;
        const int32_t v = d == 0 ? c * 32 : mdec_round_towards_zero(((c * d) >> 3) * 16, c);
        const int16_t stored = mdec_clamp_coef(v);
        coef[zigzag_to_linear[n]] = stored;
        any_ac |= stored != 0;
    }
    *pos = p;
    return any_ac;
}

static void mdec_transform(const int16_t coef[64], int any_ac, int16_t out[64])
{
    if (any_ac)
        s_mdec_kernels->idct(coef, &s_mdec_plan, out);
    else
        mdec_idct_dc_only(coef[0], &s_mdec_plan, out);
}

static inline uint16_t mdec_c5(uint8_t u) { return static_cast<uint16_t>((u + 4) >> 3 > 31 ? 31 : (u + 4) >> 3); }

// Blocks in the order Cr, Cb, Y1, Y2, Y3, Y4 -> 16 x 16 pixels, row by row.
static void mdec_emit_macroblock(const int16_t blk[6][64], uint8_t* dst)
{
    const uint8_t xor_mask = mdec.output_signed ? 0x80 : 0x00;
    for (int i = 0; i < 16; i++)
        for (int h = 0; h < 2; h++) {
            const int16_t* y = blk[2 + h + 2 * (i >> 3)] + (i & 7) * 8;
            const int16_t* cr = blk[0] + (i >> 1) * 8 + h * 4;
            const int16_t* cb = blk[1] + (i >> 1) * 8 + h * 4;
            alignas(16) int16_t cr8[8], cb8[8];
            for (int j = 0; j < 8; j++) {
                cr8[j] = cr[j >> 1];
                cb8[j] = cb[j >> 1];
            }
            uint8_t rgb[24];
            if (mdec.output_depth == MDEC_DEPTH_24) {
                s_mdec_kernels->color_row8(y, cb8, cr8, xor_mask, rgb);
                std::memcpy(dst + i * 48 + h * 24, rgb, sizeof rgb);
                continue;
            }
            s_mdec_kernels->color_row8(y, cb8, cr8, 0, rgb);
            const uint16_t flip = static_cast<uint16_t>((mdec.output_bit15 ? 0x8000 : 0) |
                                                        (mdec.output_signed ? 0x4210 : 0));
            uint8_t* px = dst + i * 32 + h * 16;
            for (int j = 0; j < 8; j++) {
                const uint16_t v = static_cast<uint16_t>(
                    (mdec_c5(rgb[3 * j]) | mdec_c5(rgb[3 * j + 1]) << 5 | mdec_c5(rgb[3 * j + 2]) << 10) ^ flip);
                px[2 * j] = static_cast<uint8_t>(v);
                px[2 * j + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
}

//---- commands -----------------------------------------------------------------------------
static void mdec_decode_mono(const uint16_t* in, uint32_t end, uint32_t* pos)
{
    int16_t coef[64], pix[64];
    while (*pos < end) {
        mdec_transform(coef, mdec_rl_decode_block(in, end, pos, mdec.quant_luma, coef), pix);
        mdec.decode_blocks++;
        mdec.decode_macroblocks++;
        if (!mdec_output_reserve(static_cast<uint64_t>(mdec.output_size) + 64)) continue;
        uint8_t* dst = mdec.output + mdec.output_size;
        const int bias = mdec.output_signed ? 0 : 128;
        for (int i = 0; i < 64; i++) dst[i] = static_cast<uint8_t>(pix[i] + bias);
        mdec.output_size += 64;
    }
    mdec.decode_stop_reason = 1;
}

static void mdec_decode_color(const uint16_t* in, uint32_t end, uint32_t* pos)
{
    const uint32_t bytes = mdec.output_depth == MDEC_DEPTH_24 ? 768 : 512;
    int16_t coef[64];
    alignas(16) int16_t blk[6][64];
    mdec.decode_stop_reason = 1;
    while (*pos < end) {
        int have = 0;
        for (; have < 6 && *pos < end; have++) {
            const uint8_t* q = have < 2 ? mdec.quant_chroma : mdec.quant_luma;
            mdec_transform(coef, mdec_rl_decode_block(in, end, pos, q, coef), blk[have]);
            mdec.decode_blocks++;
        }
        if (have < 6) {                              // partial macroblock: discarded
            mdec.decode_stop_reason = 2 + static_cast<uint32_t>(have);
            break;
        }
        if (!mdec_output_reserve(static_cast<uint64_t>(mdec.output_size) + bytes)) continue;
        mdec_emit_macroblock(blk, mdec.output + mdec.output_size);
        mdec.output_size += bytes;
        mdec.decode_macroblocks++;
    }
    mdec_last_color_decode_cycle = mdec_now_cycles();
}

static void mdec_decode()
{
    g_mdec_decode_count++;
    const uint32_t end = mdec.input_count;
    uint32_t pos = 0;
    mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = 0;
    mdec.decode_input_pos = 0;
    mdec.decode_input_end = end;
    if (mdec.output_depth <= MDEC_DEPTH_8)
        mdec_decode_mono(mdec.input, end, &pos);    // 4-bit is produced like 8-bit
    else
        mdec_decode_color(mdec.input, end, &pos);
    mdec.decode_input_pos = pos;
}

static void mdec_execute()
{
    const uint16_t* in = mdec.input;
    switch (mdec.command >> 29) {
    case 1:
        mdec_decode();
        break;
    case 2:                                          // quantisation tables, low byte first
        for (int i = 0; i < 32; i++) {
            mdec.quant_luma[2 * i] = static_cast<uint8_t>(in[i]);
            mdec.quant_luma[2 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
        }
        if (mdec.command & 1)
            for (int i = 0; i < 32; i++) {
                mdec.quant_chroma[2 * i] = static_cast<uint8_t>(in[32 + i]);
                mdec.quant_chroma[2 * i + 1] = static_cast<uint8_t>(in[32 + i] >> 8);
            }
        else
            std::memcpy(mdec.quant_chroma, mdec.quant_luma, sizeof mdec.quant_chroma);
        break;
    case 3: {                                        // scale matrix, stored transposed and / 8
        int16_t m[64];
        for (int i = 0; i < 64; i++) m[(i & 7) * 8 + (i >> 3)] = static_cast<int16_t>(static_cast<int16_t>(in[i]) >> 3);
        mdec_set_scale(m);
        break;
    }
    default:
        break;
    }
    mdec.busy = 0;
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
}

static void mdec_begin_command(uint32_t word)
{
    mdec.command = word;
    mdec.current_block = 4;
    mdec.output_bit15 = (word >> 25) & 1;
    mdec.output_signed = (word >> 26) & 1;
    mdec.output_depth = (word >> 27) & 3;
    mdec.input_count = 0;
    uint32_t need = 0;
    switch (word >> 29) {
    case 1: need = (word & 0xFFFF) * 2; break;       // count 0 ends at once
    case 2: need = (word & 1) ? 64 : 32; break;
    case 3: need = 64; break;
    default: break;                                  // no-op
    }
    if (need == 0 || !mdec_input_reserve(need)) {    // a buffer that cannot grow drops the command
        mdec.busy = 0;
        mdec.expected_halfwords = 0;
        return;
    }
    mdec.busy = 1;
    mdec.expected_halfwords = need;
}

// Parameter words for the waiting command, at most as many as it still
// expects; runs it when complete. Returns the words taken. See (1).
static uint32_t mdec_take_params(const uint32_t* words, uint32_t count)
{
    uint32_t taken = 0;
    uint32_t ic = mdec.input_count;
    const uint32_t expected = mdec.expected_halfwords;
    uint16_t* in = mdec.input;
    while (taken < count && ic < expected) {
        const uint32_t w = words[taken++];
        in[ic++] = static_cast<uint16_t>(w);
        if (ic < expected) in[ic++] = static_cast<uint16_t>(w >> 16);
    }
    mdec.input_count = ic;
    if (ic >= expected) mdec_execute();
    return taken;
}

static void mdec_write_data(uint32_t word)
{
    if (mdec.busy && mdec.input_count < mdec.expected_halfwords)
        mdec_take_params(&word, 1);
    else
        mdec_begin_command(word);
}

//---- ports and DMA ----------------------------------------------------------------------
static inline bool mdec_output_pending() { return mdec.output_pos < mdec.output_size; }

static uint32_t mdec_status()
{
    uint32_t remaining = 0xFFFF;
    if (mdec.busy && mdec.input_count < mdec.expected_halfwords)
        remaining = (((mdec.expected_halfwords + 1 - mdec.input_count) >> 1) - 1) & 0xFFFF;
    uint32_t st = remaining | (mdec.current_block & 7u) << 16 | uint32_t(mdec.output_bit15) << 23 |
                  uint32_t(mdec.output_signed) << 24 | uint32_t(mdec.output_depth) << 25;
    if (mdec_output_pending()) {
        st |= MDEC_STAT_IN_FULL;
        if (mdec.enable_dma_out) st |= MDEC_STAT_OUT_REQ;
        if (mdec.busy || mdec.output_size - mdec.output_pos > 128) st |= MDEC_STAT_BUSY;
    } else {
        st |= MDEC_STAT_OUT_EMPTY;
        if (mdec.busy) st |= MDEC_STAT_BUSY;
        if (mdec.enable_dma_in) st |= MDEC_STAT_IN_REQ;
    }
    return st;
}

// Keeps the buffers, the tables and the matrix; everything else restarts.
static void mdec_reset_port()
{
    MdecState next{};
    next.input = mdec.input;
    next.input_cap = mdec.input_cap;
    next.output = mdec.output;
    next.output_cap = mdec.output_cap;
    std::memcpy(next.quant_luma, mdec.quant_luma, sizeof next.quant_luma);
    std::memcpy(next.quant_chroma, mdec.quant_chroma, sizeof next.quant_chroma);
    std::memcpy(next.scale, mdec.scale, sizeof next.scale);
    next.output_depth = MDEC_DEPTH_15;
    next.current_block = 4;
    mdec = next;
}

void mdec_write(uint32_t address, uint32_t value)
{
    if ((address & 7) == 0) {
        mdec_write_data(value);
        return;
    }
    if (value & (1u << 31)) mdec_reset_port();
    mdec.enable_dma_in = (value >> 30) & 1;
    mdec.enable_dma_out = (value >> 29) & 1;
}

uint32_t mdec_read(uint32_t address)
{
    if ((address & 7) == 0) return mdec_dma_read_word();
    mdec.last_status = mdec_status();
    return mdec.last_status;
}

void mdec_dma_write_word(uint32_t word) { mdec_write_data(word); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count)
{
    uint32_t accepted = 0;
    while (accepted < count && !mdec_output_pending()) {   // see (3)
        if (mdec.busy && mdec.input_count < mdec.expected_halfwords)
            accepted += mdec_take_params(words + accepted, count - accepted);
        else
            mdec_begin_command(words[accepted++]);
    }
    return accepted;
}

uint32_t mdec_dma_read_word()
{
    mdec.dma_out_words++;
    if (!mdec_output_pending()) {
        mdec.dma_read_underflows++;
        mdec.output_size = mdec.output_pos = 0;
        return 0;
    }
    const uint32_t left = mdec.output_size - mdec.output_pos;
    const uint8_t* p = mdec.output + mdec.output_pos;
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4 && i < left; i++) w |= uint32_t(p[i]) << (8 * i);
    mdec.output_pos += left < 4 ? left : 4;
    if (mdec.output_pos >= mdec.output_size) mdec.output_size = mdec.output_pos = 0;
    return w;
}

uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t count)
{
    uint32_t n = 0;
    while (n < count && mdec_output_pending()) dst[n++] = mdec_dma_read_word();
    return n;
}

int mdec_dma_write_ready()
{
    if (mdec_output_pending()) return 0;
    return !mdec.busy || mdec.input_count < mdec.expected_halfwords;
}

int mdec_dma_read_ready() { return mdec_output_pending(); }

//---- activity -------------------------------------------------------------------------------
static constexpr uint64_t MDEC_ACTIVITY_UNIT_CYCLES  = 338688;   // 10 ms of guest time
static constexpr uint64_t MDEC_ACTIVITY_SLACK_CYCLES = 169344;   // 5 ms

uint32_t mdec_get_decode_count() { return g_mdec_decode_count; }

int mdec_recently_active(uint32_t n)
{
    const uint64_t now = mdec_now_cycles();
    if (mdec_last_color_decode_cycle > now) return 0;   // none yet, or in the future
    return now - mdec_last_color_decode_cycle <= n * MDEC_ACTIVITY_UNIT_CYCLES + MDEC_ACTIVITY_SLACK_CYCLES;
}

int64_t mdec_color_age_cycles()
{
    const uint64_t now = mdec_now_cycles();
    if (mdec_last_color_decode_cycle > now) return -1;
    return static_cast<int64_t>(now - mdec_last_color_decode_cycle);
}

//---- self-test ------------------------------------------------------------------------------
static inline uint32_t mdec_lcg(uint32_t* a) { return *a = *a * 1664525u + 1013904223u; }

static int mdec_self_test_idct(const MdecKernels* k, char* err, size_t err_cap)
{
    int16_t m[64];
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) m[8 * r + c] = static_cast<int16_t>(256 * ((((c - r) % 9) + 9) % 9 - 4));
    MdecIdctPlan plan;
    mdec_idct_plan_build(&plan, m);

    uint32_t a = 0xC0FFEE;
    for (int block = 0; block < 512; block++) {
        int16_t coef[64];
        for (int i = 0; i < 64; i++) coef[i] = static_cast<int16_t>(int32_t(mdec_lcg(&a) >> 16) - 0x8000);
        if (block < 8) {
            std::memset(coef, 0, sizeof coef);
            coef[0] = static_cast<int16_t>(100 * block);
        }
        int16_t want[64], got[64], dc[64];
        mdec_idct_scalar(coef, &plan, want);
        k->idct(coef, &plan, got);
        if (block < 8) mdec_idct_dc_only(coef[0], &plan, dc);
        for (int i = 0; i < 64; i++) {
            if (got[i] != want[i] || (block < 8 && dc[i] != want[i])) {
                std::snprintf(err, err_cap,
                              "MDEC self-test: the %s IDCT differs from the scalar IDCT in block %d at "
                              "index %d (%d, expected %d).",
                              got[i] != want[i] ? k->name : "DC-only", block, i,
                              got[i] != want[i] ? got[i] : dc[i], want[i]);
                return 0;
            }
        }
    }
    return 1;
}

static int mdec_self_test_color(const MdecKernels* k, char* err, size_t err_cap)
{
    uint32_t a = 0xBADC0DEE;
    for (int group = 0; group < 256 + 64; group++) {
        const uint8_t xor_mask = group < 256 ? 0x00 : 0x80;   // unsigned, then signed output
        int16_t y[8], cb[8], cr[8];
        for (int i = 0; i < 8; i++) {
            y[i] = static_cast<int16_t>(int32_t(mdec_lcg(&a) % 255) - 128);
            cb[i] = static_cast<int16_t>(int32_t(mdec_lcg(&a) % 255) - 128);
            cr[i] = static_cast<int16_t>(int32_t(mdec_lcg(&a) % 255) - 128);
        }
        uint8_t got[24];
        k->color_row8(y, cb, cr, xor_mask, got);
        for (int i = 0; i < 8; i++) {
            uint8_t want[3];
            mdec_color_pixel(y[i], cb[i], cr[i], want);
            for (int c = 0; c < 3; c++) {
                if (got[3 * i + c] == (want[c] ^ xor_mask)) continue;
                std::snprintf(err, err_cap,
                              "MDEC self-test: the %s colour conversion differs from the scalar one in "
                              "group %d, pixel %d, channel %d (%u, expected %u).",
                              k->name, group, i, c, got[3 * i + c], unsigned(want[c] ^ xor_mask));
                return 0;
            }
        }
    }
    return 1;
}

int mdec_self_test(char* err, size_t err_cap)
{
    return mdec_self_test_idct(s_mdec_kernels, err, err_cap) &&
           mdec_self_test_color(s_mdec_kernels, err, err_cap);
}

void mdec_init()
{
    std::free(mdec.input);
    std::free(mdec.output);
    mdec = MdecState{};
    std::memset(mdec.quant_luma, 1, sizeof mdec.quant_luma);
    std::memset(mdec.quant_chroma, 1, sizeof mdec.quant_chroma);
    const int16_t zero[64] = {};
    mdec_set_scale(zero);
    mdec.output_depth = MDEC_DEPTH_15;
    mdec.current_block = 4;
    g_mdec_decode_count = 0;
    mdec_last_color_decode_cycle = MDEC_COLOR_NONE;
    mdec_debug_clear();

    char err[256];
    if (!mdec_self_test(err, sizeof err)) {
        std::fprintf(stderr, "vandrosel runtime: %s\n", err);
        mdec_fatal(err);
    }
}

//---- snapshot -------------------------------------------------------------------------------
// The field list, once: measuring and writing walk it, reading follows its order.
static bool mdec_put(PstWriter* w, int64_t color_age)
{
    const MdecState& s = mdec;
    const uint8_t flags[8] = {s.output_bit15, s.output_signed, s.output_depth, s.current_block,
                              s.busy,         s.input_full,    s.enable_dma_in, s.enable_dma_out};
    bool ok = pst_w_u32(w, MDEC_SNAPSHOT_VERSION) && pst_w_u32(w, s.command) &&
              pst_w_u32(w, s.expected_halfwords) && pst_w_u32(w, s.last_status) &&
              pst_w_u32(w, s.decode_macroblocks) && pst_w_u32(w, s.decode_blocks) &&
              pst_w_u32(w, s.decode_stop_reason) && pst_w_u32(w, s.decode_input_pos) &&
              pst_w_u32(w, s.decode_input_end) && pst_w_u32(w, s.dma_in_words) &&
              pst_w_u32(w, s.dma_out_words) && pst_w_u32(w, s.dma_read_underflows) &&
              pst_w_u32(w, s.output_pos) && pst_w_u64(w, 0) && pst_w_bytes(w, flags, sizeof flags) &&
              pst_w_bytes(w, s.quant_luma, 64) && pst_w_bytes(w, s.quant_chroma, 64);
    for (int i = 0; ok && i < 64; i++) ok = pst_w_u16(w, static_cast<uint16_t>(s.scale[i]));
    ok = ok && pst_w_u32(w, s.input_count) && pst_w_u32(w, s.output_size) &&
         pst_w_u64(w, static_cast<uint64_t>(color_age));
    for (uint32_t i = 0; ok && i < s.input_count; i++) ok = pst_w_u16(w, s.input[i]);
    return ok && pst_w_bytes(w, s.output, s.output_size);
}

uint64_t mdec_snapshot_bytes()
{
    PstWriter w = pst_writer(nullptr, 0);
    mdec_put(&w, 0);
    return w.count > 0xFFFFFFFFu ? 0 : w.count;
}

int mdec_snapshot_write(uint8_t* dst)
{
    const uint64_t bytes = mdec_snapshot_bytes();
    if (!dst || bytes == 0) return 0;
    PstWriter w = pst_writer(dst, bytes);
    return mdec_put(&w, mdec_color_age_cycles()) ? 1 : 0;
}

// A parsed section: the head fields in table order, then where the buffers start.
struct MdecSnapshotView {
    uint32_t version;
    MdecState s;                  // buffers not filled in
    int64_t color_age;
    const uint8_t* halfwords;     // input_count x 2 bytes
    const uint8_t* bytes;         // output_size bytes
};

// Reads and checks a whole section without touching the live state.
static bool mdec_parse(const uint8_t* src, uint32_t size, MdecSnapshotView* v, char* why = nullptr, size_t why_cap = 0)
{
    const auto refuse = [why, why_cap](const char* rule) {
        if (why != nullptr && why_cap > 0) std::snprintf(why, why_cap, "%s", rule);
        return false;
    };
    if (!src || size < MDEC_SNAPSHOT_HEAD_BYTES) return refuse("shorter than the 340-byte head");
    PstReader r = pst_reader(src, size);
    MdecState& s = v->s;
    s = MdecState{};
    uint64_t zero8 = 0, age = 0;
    uint8_t flags[8];
    bool ok = pst_r_u32(&r, &v->version) && pst_r_u32(&r, &s.command) &&
              pst_r_u32(&r, &s.expected_halfwords) && pst_r_u32(&r, &s.last_status) &&
              pst_r_u32(&r, &s.decode_macroblocks) && pst_r_u32(&r, &s.decode_blocks) &&
              pst_r_u32(&r, &s.decode_stop_reason) && pst_r_u32(&r, &s.decode_input_pos) &&
              pst_r_u32(&r, &s.decode_input_end) && pst_r_u32(&r, &s.dma_in_words) &&
              pst_r_u32(&r, &s.dma_out_words) && pst_r_u32(&r, &s.dma_read_underflows) &&
              pst_r_u32(&r, &s.output_pos) && pst_r_u64(&r, &zero8) && pst_r_bytes(&r, flags, sizeof flags) &&
              pst_r_bytes(&r, s.quant_luma, 64) && pst_r_bytes(&r, s.quant_chroma, 64);
    for (int i = 0; ok && i < 64; i++) {
        uint16_t m = 0;
        ok = pst_r_u16(&r, &m);
        s.scale[i] = static_cast<int16_t>(m);
    }
    ok = ok && pst_r_u32(&r, &s.input_count) && pst_r_u32(&r, &s.output_size) && pst_r_u64(&r, &age);
    if (!ok) return refuse("shorter than the 340-byte head");
    s.output_bit15 = flags[0];
    s.output_signed = flags[1];
    s.output_depth = flags[2];
    s.current_block = flags[3];
    s.busy = flags[4];
    s.input_full = flags[5];
    s.enable_dma_in = flags[6];
    s.enable_dma_out = flags[7];
    v->color_age = static_cast<int64_t>(age);

    const uint64_t n = s.input_count, out = s.output_size;
    if (v->version != 1 && v->version != 2) return refuse("version, want 1 or 2");
    if (n > MDEC_SNAP_MAX_INPUT || out > MDEC_MAX_OUTPUT || out < s.output_pos)
        return refuse("pending input or output count past its buffer, or an output position past the output");
    if (size - MDEC_SNAPSHOT_HEAD_BYTES < 2 * n + out) return refuse("fewer bytes than the pending input and output it counts");
    // The counts later writes rely on, see (1): a waiting command expects no
    // more than the largest command takes, and more than it has received.
    if (s.busy && (s.expected_halfwords > MDEC_MAX_EXPECTED || n >= s.expected_halfwords))
        return refuse("a waiting command expects more than the largest takes, or no more than it has");
    // Flags are single bits and the depth two bits of the status word.
    for (int i = 0; i < 8; i++)
        if (i != 2 && i != 3 && flags[i] > 1) return refuse("a status flag other than 0 or 1");
    if (s.output_depth > MDEC_DEPTH_15) return refuse("output depth, want 0..3");

    v->halfwords = src + MDEC_SNAPSHOT_HEAD_BYTES;
    v->bytes = v->halfwords + 2 * n;
    return true;
}

int mdec_snapshot_validate(const uint8_t* src, uint32_t size, char* why, size_t why_cap)
{
    MdecSnapshotView v;
    return mdec_parse(src, size, &v, why, why_cap) ? 1 : 0;
}

int mdec_snapshot_read(const uint8_t* src, uint32_t size)
{
    MdecSnapshotView v;
    if (!mdec_parse(src, size, &v)) return 0;
    MdecState& next = v.s;
    // Growing only adds capacity, so a failure here leaves the MDEC as it was.
    const uint32_t need_in = next.busy && next.expected_halfwords > next.input_count ? next.expected_halfwords
                                                                                      : next.input_count;
    if (!mdec_input_reserve(need_in) || !mdec_output_reserve(next.output_size)) return 0;

    next.input = mdec.input;
    next.input_cap = mdec.input_cap;
    next.output = mdec.output;
    next.output_cap = mdec.output_cap;
    for (uint32_t i = 0; i < next.input_count; i++)
        next.input[i] = static_cast<uint16_t>(v.halfwords[2 * i] | v.halfwords[2 * i + 1] << 8);
    if (next.output_size) std::memcpy(next.output, v.bytes, next.output_size);
    mdec = next;
    mdec_idct_plan_build(&s_mdec_plan, mdec.scale);

    // The age says how long ago the last colour decode was; a negative age, one
    // from before the boot, or a version-1 section's 1000 (its "none") mean none.
    const uint64_t now = mdec_now_cycles();
    const int64_t age = v.color_age;
    if (age < 0 || static_cast<uint64_t>(age) > now || (v.version == 1 && age == 1000))
        mdec_last_color_decode_cycle = MDEC_COLOR_NONE;
    else
        mdec_last_color_decode_cycle = now - static_cast<uint64_t>(age);
    return 1;
}

//---- diagnostics ----------------------------------------------------------------------------
void mdec_debug_get_state(PsxMdecDebugState* out)
{
    if (!out) return;
    const MdecState& s = mdec;
    *out = PsxMdecDebugState{s.command,        s.expected_halfwords, s.input_count,   s.output_size,
                             s.output_pos,     s.output_depth,       s.output_signed, s.output_bit15,
                             s.busy,           s.input_full,         s.enable_dma_in, s.enable_dma_out,
                             s.last_status,    s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason,
                             s.decode_input_pos, s.decode_input_end, s.dma_in_words,  s.dma_out_words,
                             s.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total() { return mdec_trace_seq; }

uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, PsxMdecTraceEvent* dst, uint32_t max)
{
    if (!dst) return 0;
    const uint64_t total = mdec_trace_seq;
    const uint64_t oldest = total > MDEC_TRACE_EVENTS ? total - MDEC_TRACE_EVENTS : 0;
    uint64_t seq = from > oldest ? from : oldest;
    const uint64_t stop = to < total ? to : total;
    uint32_t n = 0;
    for (; seq < stop && n < max; seq++) dst[n++] = mdec_trace[seq % MDEC_TRACE_EVENTS];
    return n;
}

void mdec_debug_clear()
{
    plat_zero_fill(mdec_trace, sizeof mdec_trace);
    mdec_trace_seq = 0;
}

void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t words) { mdec.dma_in_words += words; }
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
