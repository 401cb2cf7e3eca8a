// gte_regs.cpp - the GTE register file: the MTC2/MFC2/CTC2/CFC2 rules, the
// canonical form of the CPUState words and the working copy commands run on.
//
// Design notes
//  (1) The 64 CPUState words are canonical whenever control leaves this
//      module: 16-bit signed registers sign-extended, unsigned ones
//      zero-extended, SXYP = SXY2, IRGB = ORGB = the colour packed from IR1..3,
//      LZCR = the leading-bit count of LZCS. Generated code reads and writes
//      the plain registers directly and relies on it.
//  (2) Every write first brings all 64 words into that form, so a word some
//      other path left raw (a snapshot, a direct store) cannot leak through a
//      later read rule.
//  (3) Reads apply their rule to the word as stored and never write.
//  (4) FLAG bits 0..11 read as 0; a FLAG write sets bit 31 from 0x7F87E000.
// Sections: helpers, canonical form, context accessors, working copy.
#include "gte_internal.h"
#include "psx_cpu.h"
#include "psx_gte_services.h"

//---- helpers ----------------------------------------------------------------------------------------
static inline uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
static inline int16_t lo16(uint32_t v) { return static_cast<int16_t>(v); }
// The shift is done on the unsigned word, so bits 16 to 31 land in the low half first and the cast
// then gives them their sign.
static inline int16_t hi16(uint32_t v) { return static_cast<int16_t>(v >> 16); }
static inline uint32_t pair(int16_t lo, int16_t hi)
{
    // Both halves go through uint16_t before they are joined; a negative lo would otherwise
    // sign-extend over the upper half. pair(-1, 2) gives 0x0002FFFF.
    return static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

// Each component is IRn >> 7 when positive, at most 31; zero or negative gives 0.
static inline uint32_t pack5(int32_t ir)
{
    if (ir <= 0) return 0;
    const int32_t c = ir >> 7;
    // The cap matters from 0x1000 upward: 0x1000 >> 7 is 32, which needs six bits and would spill
    // into the next colour field.
    return static_cast<uint32_t>(c > 31 ? 31 : c);
}
// IR1 lands in bits 0..4, IR2 in 5..9 and IR3 in 10..14. For 0x80, 0x1000 and -5 the fields are 1,
// 31 and 0, so the result is 0x03E1.
uint32_t gte_pack_irgb(int32_t ir1, int32_t ir2, int32_t ir3)
{
    return (pack5(ir3) << 10) | (pack5(ir2) << 5) | pack5(ir1);
}

// Leading bits equal to bit 31: 32 for 0 and -1.
uint32_t gte_leading_bits(int32_t lzcs)
{
    // XOR with the sign mask complements negative values, so leading ones can be counted as
    // leading zeros: 0xFFFF0000 becomes 0x0000FFFF and gives 16. Zero is answered separately
    // because __builtin_clz is undefined for it.
    const uint32_t x = static_cast<uint32_t>(lzcs ^ (lzcs >> 31));
    return x == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(x));
}

static inline uint32_t flag_write_rule(uint32_t v)
{
    // The caller's bit 31 is thrown away here with bits 0..11, then rebuilt from the error bits
    // that remain. 0x80000FFF therefore ends as 0.
    v &= 0x7FFFF000u;
    return (v & GTE_FLAG_ERROR_MASK) ? (v | 0x80000000u) : v;
}

//---- canonical form --------------------------------------------------------------------------------------
static void canonicalize_words(CPUState* ctx)
{
    uint32_t* d = ctx->gte_data;
    uint32_t* c = ctx->gte_ctrl;
    d[1] = sext16(d[1]);
    d[3] = sext16(d[3]);
    d[5] = sext16(d[5]);
    d[7] &= 0xFFFF;
    // IR0..IR3. The colour packed below takes only the low halves of words 9..11, so it comes out
    // the same whether or not they were already extended.
    for (int i = 8; i <= 11; i++) d[i] = sext16(d[i]);
    // Word 14 is the authority for the pair; whatever stood in word 15 is overwritten.
    d[15] = d[14];
    for (int i = 16; i <= 19; i++) d[i] &= 0xFFFF;
    d[28] = d[29] = gte_pack_irgb(lo16(d[9]), lo16(d[10]), lo16(d[11]));
    // Computed from LZCS each time, so a value stored directly into word 31 does not survive.
    d[31] = gte_leading_bits(static_cast<int32_t>(d[30]));
    c[4] = sext16(c[4]);
    c[12] = sext16(c[12]);
    c[20] = sext16(c[20]);
    c[26] = sext16(c[26]);
    c[27] = sext16(c[27]);
    c[29] = sext16(c[29]);
    c[30] = sext16(c[30]);
}

void gte_canonicalize_cpu_state(CPUState* ctx)
{
    canonicalize_words(ctx);
    // Only this entry point invalidates the precision timeline. The register writes call
    // canonicalize_words directly, so an ordinary write does not trigger it.
    gte_precision_timeline_invalidate();
}

//---- context accessors ---------------------------------------------------------------------------------
uint32_t gte_read_data(CPUState* ctx, uint32_t reg)
{
    // Only the low byte selects the register; values 32..255 read as 0.
    reg &= 0xFF;
    if (reg >= 32) return 0;
    const uint32_t* d = ctx->gte_data;
    switch (reg) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: return sext16(d[reg]);
    case 7: case 16: case 17: case 18: case 19: return d[reg] & 0xFFFF;
    case 15: return d[14];
    // Computed from IR1..IR3 instead of read from words 28 and 29, so a direct store to an IR word
    // shows up here at once.
    case 28: case 29: return gte_pack_irgb(lo16(d[9]), lo16(d[10]), lo16(d[11]));
    case 31: return gte_leading_bits(static_cast<int32_t>(d[30]));
    default: return d[reg];
    }
}

static inline void report_sxy(uint32_t reg, uint32_t value)
{
    // The raw written value and the register number are passed on, so a push through 15 stays
    // distinguishable from an overwrite of 14. Replays in the sandbox send nothing.
    if (!gte_replay_sandbox_active()) pgxp_gte_reg_written(reg, value);
}

void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value)
{
    // Leaving here means an out-of-range index changes nothing, not even the canonical form or the
    // nclip state cleared below.
    if (reg >= 32) return;
    gte_nclip_clear_zero_safe();
    // This must come before the switch: the FIFO push and the colour packing below build on
    // neighbouring words, which have to be in their final form already.
    canonicalize_words(ctx);
    uint32_t* d = ctx->gte_data;
    switch (reg) {
    case 1: case 3: case 5: case 8: d[reg] = sext16(value); break;
    case 9: case 10: case 11:
        d[reg] = sext16(value);
        // The canonical pass packed the colour from the old IR values, so it is packed again after
        // the new one is stored.
        d[28] = d[29] = gte_pack_irgb(lo16(d[9]), lo16(d[10]), lo16(d[11]));
        break;
    case 7: case 16: case 17: case 18: case 19: d[reg] = value & 0xFFFF; break;
    case 12: case 13: d[reg] = value; report_sxy(reg, value); break;
    case 14: d[14] = d[15] = value; report_sxy(reg, value); break;
    case 15:   // FIFO push
        // The shift runs from the oldest entry to the newest, so no value is overwritten before it
        // is copied. With A, B, C in words 12..14, pushing D leaves B, C, D, and D in word 15.
        d[12] = d[13];
        d[13] = d[14];
        d[14] = d[15] = value;
        report_sxy(reg, value);
        break;
    case 28:
        // Each 5-bit field is scaled by 128, which pack5 undoes exactly: 31 becomes 0xF80 and
        // packs back to 31. That is why the low 15 bits of value can be stored directly as the
        // packed colour.
        d[9] = (value & 31) << 7;
        d[10] = ((value >> 5) & 31) << 7;
        d[11] = ((value >> 10) & 31) << 7;
        d[28] = d[29] = value & 0x7FFF;
        break;
    case 29: case 31: break;   // computed registers: already canonical
    case 30: d[30] = value; d[31] = gte_leading_bits(static_cast<int32_t>(value)); break;
    default: d[reg] = value; break;
    }
}

uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg)
{
    reg &= 0xFF;
    if (reg >= 32) return 0;
    const uint32_t v = ctx->gte_ctrl[reg];
    switch (reg) {
    // The ninth element of each matrix, then H, DQA, ZSF3 and ZSF4. H is extended by sign here
    // too, although gte_state_load takes it as unsigned.
    case 4: case 12: case 20: case 26: case 27: case 29: case 30: return sext16(v);
    default: return v;
    }
}

void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value)
{
    if (reg >= 32) return;
    gte_nclip_clear_zero_safe();
    canonicalize_words(ctx);
    uint32_t* c = ctx->gte_ctrl;
    switch (reg) {
    case 4: case 12: case 20: case 26: case 27: case 29: case 30: c[reg] = sext16(value); break;
    // FLAG has its own rule because the canonical pass leaves this word alone.
    case 31: c[31] = flag_write_rule(value); break;
    default: c[reg] = value; break;
    }
}

//---- working copy ---------------------------------------------------------------------------------------
// A matrix occupies five control words: pairs row-major, the ninth element alone.
static inline void load_matrix(const uint32_t* c, int16_t m[3][3])
{
    // The pairs ignore row ends: the word c[1] holds the last element of row 0 in its low half and
    // the first of row 1 in its high half.
    m[0][0] = lo16(c[0]), m[0][1] = hi16(c[0]), m[0][2] = lo16(c[1]);
    m[1][0] = hi16(c[1]), m[1][1] = lo16(c[2]), m[1][2] = hi16(c[2]);
    m[2][0] = lo16(c[3]), m[2][1] = hi16(c[3]), m[2][2] = lo16(c[4]);
}
static inline void store_matrix(const int16_t m[3][3], uint32_t* c)
{
    c[0] = pair(m[0][0], m[0][1]);
    c[1] = pair(m[0][2], m[1][0]);
    c[2] = pair(m[1][1], m[1][2]);
    c[3] = pair(m[2][0], m[2][1]);
    // The lone element is sign-extended over the whole word, as the canonical form requires.
    c[4] = static_cast<uint32_t>(static_cast<int32_t>(m[2][2]));
}

void gte_state_load(const CPUState* ctx, GTEState* s)
{
    const uint32_t* d = ctx->gte_data;
    const uint32_t* c = ctx->gte_ctrl;
    for (int i = 0; i < 3; i++) {
        // Each vertex takes two data words: X and Y packed in the even one, Z alone in the odd
        // one.
        s->V[i][0] = lo16(d[2 * i]);
        s->V[i][1] = hi16(d[2 * i]);
        s->V[i][2] = lo16(d[2 * i + 1]);
        s->SXY[i] = d[12 + i];
        s->RGB[i] = d[20 + i];
        s->IR[i + 1] = lo16(d[9 + i]);
        s->MAC[i + 1] = static_cast<int32_t>(d[25 + i]);
        s->TR[i] = static_cast<int32_t>(c[5 + i]);
        s->BK[i] = static_cast<int32_t>(c[13 + i]);
        s->FC[i] = static_cast<int32_t>(c[21 + i]);
    }
    s->SXYP = d[14];
    for (int i = 0; i < 4; i++) s->SZ[i] = static_cast<uint16_t>(d[16 + i]);
    s->RGBC = d[6];
    s->OTZ = static_cast<uint16_t>(d[7]);
    s->IR[0] = lo16(d[8]);
    s->RES1 = d[23];
    s->MAC[0] = static_cast<int32_t>(d[24]);
    s->LZCS = static_cast<int32_t>(d[30]);
    // Recomputed from LZCS, so word 31 is not trusted to be current.
    s->LZCR = gte_leading_bits(s->LZCS);
    load_matrix(c + 0, s->RT);
    load_matrix(c + 8, s->L);
    load_matrix(c + 16, s->LR);
    s->OFX = static_cast<int32_t>(c[24]);
    s->OFY = static_cast<int32_t>(c[25]);
    // The low half is taken as unsigned, so the stored word 0xFFFF8000 gives a projection distance
    // of 32768. gte_state_store extends it by sign again.
    s->H = static_cast<uint16_t>(c[26]);
    s->DQA = lo16(c[27]);
    s->DQB = static_cast<int32_t>(c[28]);
    s->ZSF3 = lo16(c[29]);
    s->ZSF4 = lo16(c[30]);
    // The working FLAG starts without bit 31 and without the bits that read as 0.
    s->FLAG = c[31] & 0x7FFFF000u;
}

void gte_state_store(const GTEState* s, CPUState* ctx)
{
    // All 64 words are written below, each already in canonical form, so no canonical pass is
    // needed before or after.
    uint32_t* d = ctx->gte_data;
    uint32_t* c = ctx->gte_ctrl;
    for (int i = 0; i < 3; i++) {
        d[2 * i] = pair(s->V[i][0], s->V[i][1]);
        d[2 * i + 1] = static_cast<uint32_t>(static_cast<int32_t>(s->V[i][2]));
        d[12 + i] = s->SXY[i];
        d[20 + i] = s->RGB[i];
        d[9 + i] = static_cast<uint32_t>(static_cast<int32_t>(s->IR[i + 1]));
        d[25 + i] = static_cast<uint32_t>(s->MAC[i + 1]);
        c[5 + i] = static_cast<uint32_t>(s->TR[i]);
        c[13 + i] = static_cast<uint32_t>(s->BK[i]);
        c[21 + i] = static_cast<uint32_t>(s->FC[i]);
    }
    d[6] = s->RGBC;
    d[7] = s->OTZ;
    d[8] = static_cast<uint32_t>(static_cast<int32_t>(s->IR[0]));
    // Taken from SXY2, as word 14 is, so the two words agree whatever the working SXYP holds.
    d[15] = s->SXY[2];
    for (int i = 0; i < 4; i++) d[16 + i] = s->SZ[i];
    d[23] = s->RES1;
    d[24] = static_cast<uint32_t>(s->MAC[0]);
    d[28] = d[29] = gte_pack_irgb(s->IR[1], s->IR[2], s->IR[3]);
    d[30] = static_cast<uint32_t>(s->LZCS);
    d[31] = gte_leading_bits(s->LZCS);
    store_matrix(s->RT, c + 0);
    store_matrix(s->L, c + 8);
    store_matrix(s->LR, c + 16);
    c[24] = static_cast<uint32_t>(s->OFX);
    c[25] = static_cast<uint32_t>(s->OFY);
    c[26] = sext16(s->H);
    c[27] = static_cast<uint32_t>(static_cast<int32_t>(s->DQA));
    c[28] = static_cast<uint32_t>(s->DQB);
    c[29] = static_cast<uint32_t>(static_cast<int32_t>(s->ZSF3));
    c[30] = static_cast<uint32_t>(static_cast<int32_t>(s->ZSF4));
    c[31] = s->FLAG;
}

// The same rules on a working copy, without canonicalisation or reports.
void gte_mtc2(GTEState* s, uint32_t reg, uint32_t value)
{
    if (reg >= 32) return;
    switch (reg) {
    // Integer division maps registers 0..5 to vertices 0..2: 4 and 5 both select V[2].
    case 0: case 2: case 4: s->V[reg / 2][0] = lo16(value), s->V[reg / 2][1] = hi16(value); break;
    case 1: case 3: case 5: s->V[reg / 2][2] = lo16(value); break;
    case 6: s->RGBC = value; break;
    case 7: s->OTZ = static_cast<uint16_t>(value); break;
    case 8: case 9: case 10: case 11: s->IR[reg - 8] = lo16(value); break;
    case 12: case 13: s->SXY[reg - 12] = value; break;
    case 14: s->SXY[2] = s->SXYP = value; break;
    case 15:
        s->SXY[0] = s->SXY[1];
        s->SXY[1] = s->SXY[2];
        s->SXY[2] = s->SXYP = value;
        break;
    case 16: case 17: case 18: case 19: s->SZ[reg - 16] = static_cast<uint16_t>(value); break;
    case 20: case 21: case 22: s->RGB[reg - 20] = value; break;
    case 23: s->RES1 = value; break;
    case 24: case 25: case 26: case 27: s->MAC[reg - 24] = static_cast<int32_t>(value); break;
    case 28:
        // The working copy has no field for the packed colour; gte_mfc2 packs it from IR1..IR3
        // when 28 or 29 is read.
        s->IR[1] = static_cast<int16_t>((value & 31) << 7);
        s->IR[2] = static_cast<int16_t>(((value >> 5) & 31) << 7);
        s->IR[3] = static_cast<int16_t>(((value >> 10) & 31) << 7);
        break;
    case 30: s->LZCS = static_cast<int32_t>(value), s->LZCR = gte_leading_bits(s->LZCS); break;
    default: break;   // 29 ORGB and 31 LZCR are computed
    }
}

uint32_t gte_mfc2(const GTEState* s, uint32_t reg)
{
    reg &= 0xFF;
    if (reg >= 32) return 0;
    switch (reg) {
    case 0: case 2: case 4: return pair(s->V[reg / 2][0], s->V[reg / 2][1]);
    case 1: case 3: case 5: return static_cast<uint32_t>(static_cast<int32_t>(s->V[reg / 2][2]));
    case 6: return s->RGBC;
    case 7: return s->OTZ;
    case 8: case 9: case 10: case 11: return static_cast<uint32_t>(static_cast<int32_t>(s->IR[reg - 8]));
    case 12: case 13: case 14: return s->SXY[reg - 12];
    case 15: return s->SXY[2];
    case 16: case 17: case 18: case 19: return s->SZ[reg - 16];
    case 20: case 21: case 22: return s->RGB[reg - 20];
    case 23: return s->RES1;
    case 24: case 25: case 26: case 27: return static_cast<uint32_t>(s->MAC[reg - 24]);
    case 28: case 29: return gte_pack_irgb(s->IR[1], s->IR[2], s->IR[3]);
    case 30: return static_cast<uint32_t>(s->LZCS);
    // Only register 31 gets here, since the cases above cover 0..30.
    default: return gte_leading_bits(s->LZCS);
    }
}

// Control words 0..23 are three blocks of eight: a matrix in five words, then its vector.
// (S is GTEState or const GTEState.)
template <class S> static inline auto block_matrix(S* s, uint32_t block)
{
    // The address of the first element lets callers index the matrix as nine consecutive values in
    // row order. The deduced return type keeps the const of a const state.
    return block == 0 ? &s->RT[0][0] : block == 1 ? &s->L[0][0] : &s->LR[0][0];
}
template <class S> static inline auto block_vector(S* s, uint32_t block)
{
    return block == 0 ? s->TR : block == 1 ? s->BK : s->FC;
}

void gte_ctc2(GTEState* s, uint32_t reg, uint32_t value)
{
    if (reg >= 32) return;
    if (reg < 24) {
        // The upper bits pick the block and k the word in it. Register 10 is block 1, k = 2, so it
        // sets L[1][1] and L[1][2]; register 13 is block 1, k = 5, so it sets BK[0].
        const uint32_t k = reg & 7;
        if (k >= 5) {
            block_vector(s, reg >> 3)[k - 5] = static_cast<int32_t>(value);
            return;
        }
        int16_t* m = block_matrix(s, reg >> 3);
        m[2 * k] = lo16(value);
        // With k = 4 the low half fills m[8], the last element. The high half is dropped, because
        // m[9] would lie past the matrix.
        if (k < 4) m[2 * k + 1] = hi16(value);
        return;
    }
    switch (reg) {
    case 24: s->OFX = static_cast<int32_t>(value); break;
    case 25: s->OFY = static_cast<int32_t>(value); break;
    case 26: s->H = static_cast<uint16_t>(value); break;
    case 27: s->DQA = lo16(value); break;
    case 28: s->DQB = static_cast<int32_t>(value); break;
    case 29: s->ZSF3 = lo16(value); break;
    case 30: s->ZSF4 = lo16(value); break;
    default: s->FLAG = flag_write_rule(value); break;
    }
}

uint32_t gte_cfc2(const GTEState* s, uint32_t reg)
{
    reg &= 0xFF;
    if (reg >= 32) return 0;
    if (reg < 24) {
        const uint32_t k = reg & 7;
        if (k >= 5) return static_cast<uint32_t>(block_vector(s, reg >> 3)[k - 5]);
        const int16_t* m = block_matrix(s, reg >> 3);
        // Mirrors gte_ctc2: four words return pairs, and the fifth returns the ninth element
        // extended by sign.
        return k < 4 ? pair(m[2 * k], m[2 * k + 1]) : static_cast<uint32_t>(static_cast<int32_t>(m[8]));
    }
    switch (reg) {
    case 24: return static_cast<uint32_t>(s->OFX);
    case 25: return static_cast<uint32_t>(s->OFY);
    // H is held unsigned but read back extended by sign, matching gte_read_ctrl: 0x8000 returns
    // 0xFFFF8000.
    case 26: return sext16(s->H);
    case 27: return static_cast<uint32_t>(static_cast<int32_t>(s->DQA));
    case 28: return static_cast<uint32_t>(s->DQB);
    case 29: return static_cast<uint32_t>(static_cast<int32_t>(s->ZSF3));
    case 30: return static_cast<uint32_t>(static_cast<int32_t>(s->ZSF4));
    default: return s->FLAG;
    }
}
