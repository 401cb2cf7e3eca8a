// pgxp_cpu.cpp - the five interpreter hooks that carry shadows through guest
// instructions: loads, stores, ALU operations, multiplies and divides, and
// the COP2 moves. Each runs after the instruction wrote its result and
// receives the values the instruction used, so a destination that is also
// an operand is no problem: shadows change only here.
//
// Without CPU mode only whole-word transport is exact (loads, stores, moves,
// bitwise operations, LUI). CPU mode adds additions, subtractions, 16-bit
// shifts and the HI/LO moves, and keeps a scalar (a double) per register for
// 16-bit quantities such as a multiply of two precise coordinates.
#include <cmath>
#include <cstring>

#include "geometry/pgxp_internal.h"
#include "psx_cpu.h"

namespace {

// HI and LO sit behind the 32 general registers in the same shadow and scalar arrays, so the code
// for moves can index them like any register.
constexpr uint32_t k_hi = 32, k_lo = 33;

// The four helpers cut the fields from a MIPS instruction word: 0x8C820004 gives op 0x23, rs 4 and
// rt 2.
inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline int32_t  lo16s(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int32_t  hi16s(uint32_t v) { return static_cast<int16_t>(v >> 16); }
// Lifts the low half into the 16.16 form the shadows use: 3 becomes 0x00030000, an exact 3 with no
// fraction.
inline int32_t  shl16(uint32_t v) { return static_cast<int32_t>(v << 16); }
// True when the word is its own low half sign-extended: 0xFFFFFFFE passes as -2, 0x0000FFFE does
// not.
inline bool     fits_s16(uint32_t v) { return static_cast<int32_t>(v) == lo16s(v); }

PgxpModule& M = g_pgxp;

inline bool usable_x(const PGXPValue& s, uint32_t v)
{
    // The x half must be valid, without the 0x40 mark, and made for the same low 16 bits. The high
    // half may differ: a shadow for 0x00050010 still serves x when the register holds 0x00090010.
    return pgxp_current(s) && (s.flags & 0x41) == 0x01 && ((s.native ^ v) & 0xFFFF) == 0;
}
inline bool usable_y(const PGXPValue& s, uint32_t v)
{
    // The same test for y, looking at the upper 16 bits only.
    return pgxp_current(s) && (s.flags & 0x42) == 0x02 && ((s.native ^ v) >> 16) == 0;
}
inline bool low_agrees(const PGXPValue& s, uint32_t v)
{
    return pgxp_half_agrees(s.x, lo16s(v), v & 0xFFFF, (s.flags & PGXP_X_OFFGRID) != 0);
}
inline bool high_agrees(const PGXPValue& s, uint32_t v)
{
    return pgxp_half_agrees(s.y, hi16s(v), v >> 16, (s.flags & PGXP_Y_OFFGRID) != 0);
}

// Generation 0 stands for dead, which relies on the live generation never being 0.
inline void scalar_kill(PgxpScalar& s) { s.generation = 0; }
inline void scalar_set(PgxpScalar& s, double value, uint32_t native)
{
    s.value = value;
    s.native = native;
    // The scalar is tied to both the generation and the integer it was made for; scalar_current
    // rejects it as soon as either differs.
    s.generation = M.generation;
}
inline bool scalar_current(const PgxpScalar& s, uint32_t v) { return s.generation == M.generation && s.native == v; }

// The real value of register r holding v, see the data model: its scalar,
// else an exact 16-bit shadow.
bool real_of(uint32_t r, uint32_t v, double* out)
{
    // The scalar comes first because a double keeps more than the 16 fraction bits of a shadow.
    if (scalar_current(M.sreg[r], v)) {
        *out = M.sreg[r].value;
        return true;
    }
    const PGXPValue& s = M.reg[r];
    if (!pgxp_current(s) || s.native != v || (s.flags & 3) != 3) return false;
    // Only a sign-extended or zero-extended 16-bit number can be read from x alone; a word such as
    // 0x00012345 uses both halves and is refused.
    if (!(fits_s16(v) || v <= 0xFFFF)) return false;
    // The upper half must be exactly the extension bits. A fraction or another value there means
    // the word is a packed pair, not one number.
    if (static_cast<uint32_t>(s.y) != (v & 0xFFFF0000u)) return false;
    double r16 = s.x / 65536.0;
    // x is signed, but a zero-extended word is not: for v 0x0000FFFE an x of -2.0 has to become
    // 65534.0.
    if ((v & 0x8000) && v <= 0xFFFF) r16 += 65536.0;
    *out = r16;
    return true;
}

// A copy of src, reconciled with v, when current; else known imprecise.
PGXPValue copied(const PGXPValue& src, uint32_t v)
{
    PGXPValue t;
    if (pgxp_current(src)) {
        t = src;
        // Done on the copy, so the source shadow stays as it was.
        pgxp_reconcile(t, v);
    } else {
        pgxp_clear_to(t, v);
    }
    return t;
}

PGXPValue cleared(uint32_t v)
{
    PGXPValue t;
    pgxp_clear_to(t, v);
    return t;
}

//---- ALU pieces ----------------------------------------------------------------------------------
// ADDIU/ADDI with a non-zero immediate, CPU mode.
PGXPValue offset_add(const PGXPValue& s, uint32_t a, int32_t imm, uint32_t result)
{
    // The sum of the low halves must stay in 0 to 65535, or a carry or borrow would change the
    // high half as well. 0x0010 plus -4 gives 12 and passes; 0xFFFE plus 3 gives 65537 and does
    // not.
    const int32_t low = static_cast<int32_t>(a & 0xFFFF) + imm;
    const bool ux = usable_x(s, a), uy = usable_y(s, a);
    // With neither half precise there is nothing to carry forward, so the result is marked
    // imprecise.
    if (!pgxp_current(s) || low < 0 || low > 0xFFFF || !(ux || uy)) return cleared(result);
    PGXPValue t = cleared(result);
    // Adds the immediate as a whole number in 16.16, in unsigned arithmetic so that it may wrap.
    // An x of 10.25 (0x000A4000) with -4 (0xFFFC0000) gives 0x00064000, which is 6.25.
    t.x = static_cast<int32_t>(static_cast<uint32_t>(ux ? s.x : shl16(a)) + (static_cast<uint32_t>(imm) << 16));
    // The high half is untouched by the addition, so a precise y passes through; otherwise the
    // plain integer half stands in.
    t.y = ((s.flags & PGXP_Y) && high_agrees(s, a)) ? s.y : static_cast<int32_t>(a & 0xFFFF0000u);
    uint32_t f = 0x03;
    if ((s.flags & 0x11) == 0x11 && low_agrees(s, a)) f |= PGXP_X_OFFGRID;
    if ((s.flags & 0x22) == 0x22 && high_agrees(s, a)) f |= PGXP_Y_OFFGRID;
    // Depth belongs to the vertex as a whole, so it needs both halves valid and the full word
    // unchanged, not just one matching half.
    if ((s.flags & 0x47) == 0x07 && s.native == a && s.depth != 0) {
        t.depth = s.depth;
        f |= PGXP_DEPTH;
    }
    t.flags = static_cast<uint16_t>(f);
    return t;
}

bool has_depth(const PGXPValue& s, uint32_t v)
{
    // Stricter than the usable tests: the entire word must match, since depth describes the x and
    // y pair together.
    return pgxp_current(s) && (s.flags & 0x47) == 0x07 && s.native == v && s.depth != 0;
}

// ADD/ADDU/SUB/SUBU with both operands in play, CPU mode.
PGXPValue combine(const PGXPValue& sa, uint32_t a, const PGXPValue& sb, uint32_t b, bool sub, uint32_t result)
{
    // The halves can be treated apart only if nothing crosses bit 16. Adding 1 to 0x0001FFFF
    // carries into the high half, so it is refused.
    const bool carry_ok = sub ? (a & 0xFFFF) >= (b & 0xFFFF) : (a & 0xFFFF) + (b & 0xFFFF) <= 0xFFFF;
    const bool ax = usable_x(sa, a), ay = usable_y(sa, a), bx = usable_x(sb, b), by = usable_y(sb, b);
    if (!carry_ok || !(ax || ay || bx || by)) return cleared(result);
    // Each half falls back to its integer by itself, so a precise coordinate keeps its fraction
    // when a plain offset is added.
    const uint32_t xa = static_cast<uint32_t>(ax ? sa.x : shl16(a)), xb = static_cast<uint32_t>(bx ? sb.x : shl16(b));
    const uint32_t ya = ay ? static_cast<uint32_t>(sa.y) : (a & 0xFFFF0000u);
    const uint32_t yb = by ? static_cast<uint32_t>(sb.y) : (b & 0xFFFF0000u);
    PGXPValue t = cleared(result);
    t.x = static_cast<int32_t>(sub ? xa - xb : xa + xb);
    t.y = static_cast<int32_t>(sub ? ya - yb : ya + yb);
    uint32_t f = 0x03;
    // The result is off-grid in a half as soon as either operand was, provided that operand still
    // agrees with its integer.
    for (int i = 0; i < 2; i++) {
        const PGXPValue& s = i ? sb : sa;
        const uint32_t v = i ? b : a;
        if (!pgxp_current(s) || (s.flags & PGXP_UNCLAMPED)) continue;
        if ((s.flags & 0x11) == 0x11 && low_agrees(s, v)) f |= PGXP_X_OFFGRID;
        if ((s.flags & 0x22) == 0x22 && high_agrees(s, v)) f |= PGXP_Y_OFFGRID;
    }
    const bool da = has_depth(sa, a), db = has_depth(sb, b);
    // Depth survives only when its origin is clear. Two operands with depth give none, and in a
    // subtraction only the left operand can pass its depth on.
    if (da && !db) {
        t.depth = sa.depth;
        f |= PGXP_DEPTH;
    } else if (!sub && db && !da) {
        t.depth = sb.depth;
        f |= PGXP_DEPTH;
    }
    t.flags = static_cast<uint16_t>(f);
    return t;
}

// AND, OR, XOR, NOR and the immediate forms (sb null for those).
PGXPValue bitwise(const PGXPValue* sa, uint32_t a, const PGXPValue* sb, uint32_t b, uint32_t result)
{
    PGXPValue t = cleared(result);
    const PGXPValue* ops[2] = {sa, sb};
    const uint32_t vals[2] = {a, b};
    auto depthy = [](const PGXPValue* s) {
        return s && pgxp_current(*s) && (s->flags & PGXP_DEPTH) && s->depth != 0;
    };
    int order[2] = {0, 1};
    // Puts the operand that carries depth first, so that it is preferred when both could supply a
    // half.
    if (!depthy(sa) && depthy(sb)) order[0] = 1, order[1] = 0;
    int from_x = -1, from_y = -1;
    uint32_t f = 0;
    for (int k = 0; k < 2 && from_x < 0; k++) {
        const int i = order[k];
        const PGXPValue* s = ops[i];
        const uint32_t v = vals[i];
        if (!s || !pgxp_current(*s) || (s->flags & PGXP_UNCLAMPED) || !(s->flags & PGXP_X)) continue;
        // The result must keep the low 11 bits of the operand, so only bits from 11 up may have
        // been changed by the mask. Anything lower would break the link between the integer and
        // its fraction.
        if (((s->native ^ v) & 0xFFFF) != 0 || !low_agrees(*s, v) || ((result ^ v) & 0x7FF) != 0) continue;
        // Moves the precise value by the same whole amount as the integer. With v 0x1123 and
        // result 0x0123 the difference is -0x1000, so an x of 0x11238000 becomes 0x01238000 and
        // keeps its half.
        t.x = static_cast<int32_t>(static_cast<uint32_t>(s->x) + ((result - v) << 16));
        f |= PGXP_X | (s->flags & PGXP_X_OFFGRID);
        from_x = i;
    }
    for (int k = 0; k < 2 && from_y < 0; k++) {
        const int i = order[k];
        const PGXPValue* s = ops[i];
        const uint32_t v = vals[i];
        if (!s || !pgxp_current(*s) || (s->flags & PGXP_UNCLAMPED) || !(s->flags & PGXP_Y)) continue;
        // The same rule for the upper half, so bits 16 to 26 must be unchanged.
        if (((s->native ^ v) >> 16) != 0 || !high_agrees(*s, v) || ((result ^ v) & 0x07FF0000u) != 0) continue;
        t.y = static_cast<int32_t>(static_cast<uint32_t>(s->y) + (((result >> 16) - (v >> 16)) << 16));
        f |= PGXP_Y | (s->flags & PGXP_Y_OFFGRID);
        from_y = i;
    }
    // A half that came out as zero is exact even without a precise source, as after a mask that
    // removes it. This lets a later OR merge two halves.
    if (from_x < 0 && (result & 0xFFFF) == 0) t.x = 0, f |= PGXP_X;
    if (from_y < 0 && (result >> 16) == 0) t.y = 0, f |= PGXP_Y;
    // The pair must come from one operand; x of one vertex joined with y of another has no common
    // depth.
    if (from_x >= 0 && from_x == from_y && depthy(ops[from_x])) {
        const PGXPValue* other = ops[from_x ^ 1];
        // If the other operand also carries depth, the origin is ambiguous and none is passed on.
        // For the immediate forms other is null.
        if (!other || !pgxp_current(*other) || !(other->flags & PGXP_DEPTH) || other->depth == 0) {
            t.depth = ops[from_x]->depth;
            f |= PGXP_DEPTH;
        }
    }
    t.flags = static_cast<uint16_t>(f);
    return t;
}

// SLL/SRL/SRA by 16, CPU mode: one half moves into the other.
PGXPValue half_move(const PGXPValue& s, uint32_t v, bool right, uint32_t result)
{
    PGXPValue t = cleared(result);
    if (right) {
        if (usable_y(s, v)) {
            // The y half becomes x with its fraction, and its off-grid mark moves to the x
            // position with it.
            t.x = s.y;
            t.flags |= PGXP_X | ((s.flags & PGXP_Y_OFFGRID) ? PGXP_X_OFFGRID : 0);
        }
        // After a right shift by 16 the upper half is only sign or zero bits, so it is exact
        // whether or not y was usable.
        t.y = static_cast<int32_t>(result & 0xFFFF0000u);
        t.flags |= PGXP_Y;
    } else {
        if (usable_x(s, v)) {
            t.y = s.x;
            t.flags |= PGXP_Y | ((s.flags & PGXP_X_OFFGRID) ? PGXP_Y_OFFGRID : 0);
        }
        // A left shift by 16 fills the low half with zeros, so x is exactly 0.
        t.x = 0;
        t.flags |= PGXP_X;
    }
    return t;
}

} // namespace

//---- loads ---------------------------------------------------------------------------------------
void psx_pgxp_load(CPUState*, uint32_t w, uint32_t address, uint32_t value)
{
    if (!g_pgxp_active) return;
    const uint32_t rt = rt_of(w);
    // Register 0 is fixed at zero, so a load into it must leave no shadow.
    if (rt == 0) return;
    // The register has been overwritten, and no load path below sets a new scalar.
    scalar_kill(M.sreg[rt]);
    const uint32_t op = op_of(w);
    PGXPValue& d = M.reg[rt];
    // LWL at byte offset 3 and LWR at offset 0 move all four bytes on a little-endian machine, so
    // they count as a full LW.
    const bool whole = op == 0x23 || (op == 0x22 && (address & 3) == 3) || (op == 0x26 && (address & 3) == 0);
    if (whole) {
        uint64_t bit = 0;
        PGXPValue* m = pgxp_shadow_of(address & ~3u, &bit);
        if (!m) {
            pgxp_clear_to(d, value);
            return;
        }
        // A load can change memory shadows too, because the reconcile below works on the stored
        // one. The old value must be logged first for the checkpoint.
        pgxp_log_if_open(m, bit);
        if (pgxp_current(*m)) {
            pgxp_reconcile(*m, value);
            d = *m;
        } else {
            pgxp_clear_to(d, value);
        }
        return;
    }
    if (op == 0x21 || op == 0x25) {   // LH, LHU
        PGXPValue t = cleared(value);
        // The upper half is sign or zero extension and thus exact, so y is valid even if the
        // memory shadow turns out unusable.
        t.y = static_cast<int32_t>(value & 0xFFFF0000u);
        t.flags = PGXP_Y;
        // No bit is requested because this path only reads the memory shadow, which leaves nothing
        // to log.
        const PGXPValue* m = pgxp_shadow_of(address & ~3u, nullptr);
        if (m && pgxp_current(*m) && !(m->flags & PGXP_UNCLAMPED)) {
            const bool high = (address & 2) != 0;
            const uint32_t half = high ? m->native >> 16 : m->native & 0xFFFF;
            // Only the half that was read has to match the loaded value; the other half of the
            // word plays no part.
            if ((m->flags & (high ? PGXP_Y : PGXP_X)) && half == (value & 0xFFFF)) {
                // Either memory half lands in x, since the loaded number sits in the low 16 bits
                // of the register. Loading from offset 2 takes y, and its off-grid mark becomes
                // the x mark.
                t.x = high ? m->y : m->x;
                t.flags = 0x03 | ((m->flags & (high ? PGXP_Y_OFFGRID : PGXP_X_OFFGRID)) ? PGXP_X_OFFGRID : 0);
            }
        }
        d = t;
        return;
    }
    pgxp_clear_to(d, value);   // LB, LBU, the partial LWL/LWR
}

//---- stores --------------------------------------------------------------------------------------
static void half_store(PGXPValue& m, uint32_t rt, uint32_t address, uint32_t rt_value)
{
    const uint32_t h = rt_value & 0xFFFF;
    const bool high = (address & 2) != 0;
    // A stale shadow says nothing about the other half, so the word starts empty and just the
    // stored half can become valid.
    if (!pgxp_current(m)) {
        m = PGXPValue{};
        m.generation = M.generation;
        m.native = high ? h << 16 : h;
    } else {
        // Replaces the stored half only: 0x0020 written at offset 2 turns 0x00500010 into
        // 0x00200010.
        m.native = high ? (m.native & 0xFFFF) | (h << 16) : (m.native & 0xFFFF0000u) | h;
        // Drops the marks of the overwritten half and those that describe the word as a whole,
        // while the validity of the other half stays.
        m.flags &= high ? ~uint32_t{0x02 | 0x04 | 0x08 | 0x20 | 0x40} : ~uint32_t{0x01 | 0x04 | 0x08 | 0x10 | 0x40};
    }
    m.depth = 0;
    const uint16_t valid = high ? PGXP_Y : PGXP_X, offgrid = high ? PGXP_Y_OFFGRID : PGXP_X_OFFGRID;
    int32_t* half = high ? &m.y : &m.x;
    const PgxpScalar& sc = M.sreg[rt];
    // Only the low 16 bits have to match, because SH stores no more than that, whatever the upper
    // half of the register holds.
    if (M.cpu_mode && rt != 0 && sc.generation == M.generation && lo16s(sc.native) == lo16s(h)) {
        const double diff = sc.value - lo16s(h);
        // The scalar must lie near the stored integer. For a stored 101, 100.75 is accepted with a
        // difference of -0.25, while 103.0 is too far off.
        if (diff > -1.0 && diff < 2.0) {
            *half = static_cast<int32_t>(std::floor(sc.value * 65536.0));
            m.flags |= valid;
            // 100.75 stored as 101 has the floor 100, so the half is marked off-grid: its whole
            // part is not the integer in memory.
            if (std::floor(sc.value) != lo16s(h)) m.flags |= offgrid;
            return;
        }
    }
    const PGXPValue& r = M.reg[rt];
    // Without a usable scalar the x half of the register serves, under the same conditions as
    // usable_x.
    if (rt != 0 && pgxp_current(r) && (r.flags & 0x41) == 0x01 && (r.native & 0xFFFF) == h) {
        *half = r.x;
        m.flags |= valid;
        if (r.flags & PGXP_X_OFFGRID) m.flags |= offgrid;
    }
}

static void word_store(PGXPValue& m, uint32_t rt, uint32_t v)
{
    PGXPValue& r = M.reg[rt];
    if (rt != 0 && pgxp_current(r)) {
        // Reconciles the register's own shadow as well as the copy that goes to memory.
        pgxp_reconcile(r, v);
        m = r;
    } else {
        pgxp_clear_to(m, v);
    }
    const PgxpScalar& sc = M.sreg[rt];
    // Runs after the copy and replaces it: when the word is one 16-bit number with a real value,
    // the scalar is the better source.
    if (M.cpu_mode && rt != 0 && fits_s16(v) && scalar_current(sc, v)) {
        const double diff = sc.value - static_cast<int32_t>(v);
        if (diff > -1.0 && diff < 2.0) {
            pgxp_clear_to(m, v);
            m.x = static_cast<int32_t>(std::floor(sc.value * 65536.0));
            // The stored word is one sign-extended number, so y holds just the extension bits, and
            // clearing the shadow first drops any depth.
            m.y = static_cast<int32_t>(v & 0xFFFF0000u);
            m.flags = 0x03 | (std::floor(sc.value) != static_cast<int32_t>(v) ? PGXP_X_OFFGRID : 0);
        }
    }
}

void psx_pgxp_store(CPUState*, uint32_t w, uint32_t address, uint32_t value)
{
    if (!g_pgxp_active) return;
    uint64_t bit = 0;
    PGXPValue* m = pgxp_shadow_of(address & ~3u, &bit);
    // An address without a shadow needs no update here.
    if (!m) return;
    // Logged before the switch, because each case below may change the shadow.
    pgxp_log_if_open(m, bit);
    const uint32_t op = op_of(w), rt = rt_of(w);
    switch (op) {
    case 0x28:   // SB
        // A stale shadow can stay stale, so a byte store has work to do only on a current one.
        if (pgxp_current(*m)) {
            const uint32_t sh = (address & 3) * 8;
            m->native = (m->native & ~(0xFFu << sh)) | ((value & 0xFF) << sh);
            m->depth = 0;
            // One changed byte spoils the precision of its half and the word-wide marks, but the
            // other half remains usable.
            m->flags &= (address & 2) ? ~uint32_t{0x02 | 0x04 | 0x08 | 0x20 | 0x40}
                                      : ~uint32_t{0x01 | 0x04 | 0x08 | 0x10 | 0x40};
        }
        return;
    case 0x29:   // SH
        half_store(*m, rt, address, value);
        // The first argument is the opcode in decimal: 41 is 0x29.
        pgxp_store_note(41, address, value, rt, &M.reg[rt], m);
        return;
    case 0x2B:   // SW
    word:
        word_store(*m, rt, value);
        pgxp_store_note(43, address, value, rt, &M.reg[rt], m);
        return;
    case 0x2A:   // SWL
        // At this offset SWL writes the complete word and can share the SW path; SWR does so at
        // offset 0.
        if ((address & 3) == 3) goto word;
        break;
    case 0x2E:   // SWR
        if ((address & 3) == 0) goto word;
        break;
    default: break;
    }
    // Partial words and other opcodes end here. The shadow's integer is no longer known, so the
    // entry is made stale.
    m->generation = 0;
}

//---- ALU -----------------------------------------------------------------------------------------
void psx_pgxp_alu(CPUState*, uint32_t w, uint32_t result, uint32_t a, uint32_t b)
{
    if (!g_pgxp_active) return;
    const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w);
    const bool cpu = M.cpu_mode != 0;
    uint32_t dest;
    // The result is built here and written to the register at the end, so the source shadows stay
    // readable when the destination is also an operand.
    PGXPValue t;
    bool have_scalar = false;
    double sv = 0.0;
    double ra = 0.0, rb = 0.0;

    if (op != 0) {   // I-type
        dest = rt;
        if (dest == 0) return;
        const PGXPValue& s = M.reg[rs];
        const int32_t imm = static_cast<int32_t>(b);
        switch (op) {
        case 0x08:
        case 0x09:   // ADDI, ADDIU
            // Adding zero is a plain move, so it keeps the full shadow even without CPU mode.
            if (imm == 0) t = copied(s, result);
            else t = cpu ? offset_add(s, a, imm, result) : cleared(result);
            // The 64-bit sum must equal the signed result; after a wrap, as with 0x7FFFFFFF plus
            // 1, the real sum would no longer describe the register.
            if (cpu && real_of(rs, a, &ra) && int64_t{static_cast<int32_t>(a)} + imm == static_cast<int32_t>(result)) {
                have_scalar = true;
                sv = ra + imm;
            }
            break;
        case 0x0C:
        case 0x0E: t = bitwise(&s, a, nullptr, 0, result); break;   // ANDI, XORI
        case 0x0D:                                                   // ORI
            t = bitwise(&s, a, nullptr, 0, result);
            // Completes a constant built by LUI and ORI: with a zero low half, the result's low
            // half is exactly the immediate. bitwise alone misses this, since ORing 0x1234 into
            // zero changes bits below bit 11.
            if (!(t.flags & PGXP_X) && (a & 0xFFFF) == 0) {
                t.x = shl16(b);
                t.flags |= PGXP_X;
            }
            break;
        case 0x0F:   // LUI
            t = cleared(result);
            t.y = static_cast<int32_t>(result & 0xFFFF0000u);
            // The word is a constant, so both halves are exact.
            t.flags = 0x03;
            break;
        default: t = cleared(result); break;   // SLTI, SLTIU
        }
    } else {
        const uint32_t fn = w & 63;
        const uint32_t rd = rd_of(w);
        // MTHI and MTLO write HI or LO rather than the rd field, so the zero test below must see
        // the real destination.
        dest = fn == 0x11 ? k_hi : fn == 0x13 ? k_lo : rd;
        if (dest == 0) return;
        const PGXPValue& sa = M.reg[rs];
        const PGXPValue& sb = M.reg[rt];
        switch (fn) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: {   // shifts of rt (value a)
            const uint32_t n = b & 31;
            // Only a shift by exactly 16 moves one half onto the other; other amounts mix the
            // halves and lose the shadow, though the scalar below may survive.
            if (cpu && n == 16 && pgxp_current(sb)) t = half_move(sb, a, fn != 0x00 && fn != 0x04, result);
            else t = cleared(result);
            if (cpu && real_of(rt, a, &rb)) {
                if (fn == 0x00 || fn == 0x04) {
                    // Requires that no significant bit was shifted out. 0x4000 shifted by 16
                    // passes; 0x8000 does not, as the signed result turns negative.
                    if ((int64_t{static_cast<int32_t>(a)} << n) == static_cast<int32_t>(result)) {
                        have_scalar = true;
                        sv = std::ldexp(rb, static_cast<int>(n));
                    }
                } else if (fn == 0x03 || fn == 0x07 || static_cast<int32_t>(a) >= 0) {
                    // A logical shift equals a division only for a number that is not negative,
                    // while an arithmetic shift does for both signs.
                    have_scalar = true;
                    // Keeps the fraction that the integer loses: 5.0 shifted right by 1 gives 2.5
                    // while the register holds 2.
                    sv = std::ldexp(rb, -static_cast<int>(n));
                }
            }
            break;
        }
        case 0x10:
        case 0x12: {   // MFHI, MFLO
            const uint32_t src = fn == 0x10 ? k_hi : k_lo;
            t = cpu ? copied(M.reg[src], a) : cleared(a);
            if (cpu && scalar_current(src == k_hi ? M.sreg[k_hi] : M.sreg[k_lo], a)) {
                have_scalar = true;
                sv = M.sreg[src].value;
            }
            break;
        }
        case 0x11:
        case 0x13:   // MTHI, MTLO
            // For these moves the moved value is in a, not in result.
            t = (cpu && rs != 0) ? copied(sa, a) : cleared(a);
            if (cpu && real_of(rs, a, &ra)) {
                have_scalar = true;
                sv = ra;
            }
            break;
        case 0x20: case 0x21: case 0x22: case 0x23: {   // ADD, ADDU, SUB, SUBU
            const bool sub = fn >= 0x22;
            // Adding or subtracting register 0 is the usual way to write a move, so it keeps the
            // shadow in both modes. Register 0 minus rt is a negation and goes on to combine.
            if (rs == 0 && rt == 0) t = cleared(result);
            else if (rt == 0) t = copied(sa, result);
            else if (rs == 0 && !sub) t = copied(sb, result);
            else t = cpu ? combine(sa, a, sb, b, sub, result) : cleared(result);
            if (cpu) {
                const bool ha = rs != 0 && real_of(rs, a, &ra), hb = rt != 0 && real_of(rt, b, &rb);
                // An operand without a real value takes part as its signed integer, so one precise
                // operand is enough to keep a fraction.
                if (!ha) ra = static_cast<int32_t>(a);
                if (!hb) rb = static_cast<int32_t>(b);
                const int64_t exact = sub ? int64_t{static_cast<int32_t>(a)} - static_cast<int32_t>(b)
                                          : int64_t{static_cast<int32_t>(a)} + static_cast<int32_t>(b);
                // As with ADDI, a sum that wrapped gets no scalar.
                if (exact == static_cast<int32_t>(result)) {
                    have_scalar = true;
                    sv = sub ? ra - rb : ra + rb;
                }
            }
            break;
        }
        case 0x25:   // OR
            // OR with register 0 is the other common move, and it is copied whole instead of going
            // through the bit tests of bitwise.
            if (rs == 0 || rt == 0) {
                const uint32_t other = rs == 0 ? rt : rs;
                t = (other == 0) ? cleared(result) : copied(M.reg[other], result);
                if (cpu && other != 0 && real_of(other, rs == 0 ? b : a, &ra)) {
                    have_scalar = true;
                    sv = ra;
                }
                break;
            }
            t = bitwise(&sa, a, &sb, b, result);
            break;
        case 0x24:
        case 0x26:
        case 0x27: t = bitwise(&sa, a, &sb, b, result); break;   // AND, XOR, NOR
        default: t = cleared(result); break;                      // SLT, SLTU
        }
    }
    M.reg[dest] = t;
    // For HI and LO the register now holds the moved value a, so the scalar has to be tied to that
    // instead of result.
    if (have_scalar) scalar_set(M.sreg[dest], sv, dest >= 32 ? a : result);
    else scalar_kill(M.sreg[dest]);
}

//---- multiply and divide -------------------------------------------------------------------------
void psx_pgxp_muldiv(CPUState*, uint32_t w, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b)
{
    if (!g_pgxp_active) return;
    // Clearing comes before the mode test, so old HI and LO shadows go even when no scalar will
    // follow.
    pgxp_clear_to(M.reg[k_hi], hi);
    pgxp_clear_to(M.reg[k_lo], lo);
    scalar_kill(M.sreg[k_hi]);
    scalar_kill(M.sreg[k_lo]);
    if (!M.cpu_mode) return;
    const uint32_t fn = w & 63, rs = rs_of(w), rt = rt_of(w);
    const bool unsigned_op = fn == 0x19 || fn == 0x1B;
    // The code below reads both operands as signed, which matches the unsigned forms only while
    // the top bits are clear.
    if (unsigned_op && ((a | b) & 0x80000000u)) return;
    double ra = 0.0, rb = 0.0;
    const bool ha = rs != 0 && real_of(rs, a, &ra), hb = rt != 0 && real_of(rt, b, &rb);
    // Two plain integers give nothing beyond what the register already holds.
    if (!ha && !hb) return;
    if (!ha) ra = static_cast<int32_t>(a);
    if (!hb) rb = static_cast<int32_t>(b);
    if (fn == 0x18 || fn == 0x19) {
        // LO alone must hold the whole signed product. 0x10000 times 0x10000 leaves 0 in LO, so no
        // scalar is set. HI gets none in either case.
        if (int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b) == int64_t{static_cast<int32_t>(lo)})
            scalar_set(M.sreg[k_lo], ra * rb, lo);
    } else if (fn == 0x1A || fn == 0x1B) {
        // Leaves out a zero divisor, a real divisor of exactly 0.0 behind a non-zero integer, and
        // the one quotient that overflows. Otherwise the quotient keeps its fraction: 7 by 2 gives
        // 3.5 beside an LO of 3.
        if (b != 0 && rb != 0.0 && !(a == 0x80000000u && b == 0xFFFFFFFFu)) scalar_set(M.sreg[k_lo], ra / rb, lo);
    }
}

//---- COP2 moves ----------------------------------------------------------------------------------
static void mirror_sxy(uint32_t d)
{
    // Data registers 14 and 15 share one shadow, so whichever was written is copied to the other.
    if (d == 14) M.gd[15] = M.gd[14];
    else if (d == 15) M.gd[14] = M.gd[15];
}

void psx_pgxp_cop2(CPUState*, uint32_t w, uint32_t value, uint32_t address)
{
    if (!g_pgxp_active) return;
    const uint32_t op = op_of(w), rt = rt_of(w);
    const bool cpu = M.cpu_mode != 0;
    if (op == 0x32) {   // LWC2
        uint64_t bit = 0;
        PGXPValue* m = pgxp_shadow_of(address & ~3u, &bit);
        PGXPValue& d = M.gd[rt];
        if (m) {
            // Logged for the same reason as in a CPU load: the reconcile below may change the
            // memory shadow.
            pgxp_log_if_open(m, bit);
            if (pgxp_current(*m)) {
                pgxp_reconcile(*m, value);
                d = *m;
            } else {
                pgxp_clear_to(d, value);
            }
        } else {
            pgxp_clear_to(d, value);
        }
        // Memory shadows carry no scalar, so the old one of this register has to go.
        scalar_kill(M.sgd[rt]);
        mirror_sxy(rt);
        return;
    }
    if (op == 0x3A) {   // SWC2
        uint64_t bit = 0;
        PGXPValue* m = pgxp_shadow_of(address & ~3u, &bit);
        if (!m) return;
        pgxp_log_if_open(m, bit);
        PGXPValue& d = M.gd[rt];
        if (pgxp_current(d)) {
            // The GTE register's shadow is corrected in place first, and memory then receives the
            // corrected one.
            pgxp_reconcile(d, value);
            *m = d;
        } else {
            pgxp_clear_to(*m, value);
        }
        pgxp_store_note(58, address, value, rt, &d, m);
        return;
    }
    // What remains are the register moves under opcode 0x12, told apart by the rs field, with the
    // COP2 register number in rd.
    if (op != 0x12) return;
    const uint32_t n = rd_of(w);
    switch (rs_of(w)) {
    case 0: {   // MFC2
        if (rt == 0) return;
        PGXPValue& d = M.gd[n];
        if (pgxp_current(d)) {
            pgxp_reconcile(d, value);
            M.reg[rt] = d;
        } else {
            pgxp_clear_to(M.reg[rt], value);
        }
        // The scalar follows the move only if it was made for exactly this value; otherwise the
        // old scalar of the CPU register must die.
        if (cpu && scalar_current(M.sgd[n], value)) M.sreg[rt] = M.sgd[n];
        else scalar_kill(M.sreg[rt]);
        return;
    }
    case 2: {   // CFC2
        if (rt == 0) return;
        // Shadows of control registers are followed in CPU mode only; otherwise the CPU register
        // gets just its integer.
        if (!cpu) {
            pgxp_clear_to(M.reg[rt], value);
            scalar_kill(M.sreg[rt]);
            return;
        }
        PGXPValue& c = M.gc[n];
        if (pgxp_current(c)) {
            pgxp_reconcile(c, value);
            M.reg[rt] = c;
        } else {
            pgxp_clear_to(M.reg[rt], value);
        }
        if (scalar_current(M.sgc[n], value)) M.sreg[rt] = M.sgc[n];
        else scalar_kill(M.sreg[rt]);
        return;
    }
    case 4: {   // MTC2
        PGXPValue& r = M.reg[rt];
        if (rt != 0 && pgxp_current(r)) {
            pgxp_reconcile(r, value);
            M.gd[n] = r;
        } else {
            pgxp_clear_to(M.gd[n], value);
        }
        scalar_kill(M.sgd[n]);
        // Scalars enter only data registers 8 to 11, the 16-bit IR0 to IR3, and only if the value
        // fits 16 signed bits. The line above has already removed the old one.
        if (cpu && n >= 8 && n <= 11 && fits_s16(value) && scalar_current(M.sreg[rt], value)) M.sgd[n] = M.sreg[rt];
        // A move into 14 or 15 must reach its twin, as after LWC2.
        mirror_sxy(n);
        return;
    }
    case 6: {   // CTC2
        PGXPValue& r = M.reg[rt];
        if (cpu && rt != 0) {
            if (pgxp_current(r)) {
                pgxp_reconcile(r, value);
                M.gc[n] = r;
            } else {
                pgxp_clear_to(M.gc[n], value);
            }
            if (scalar_current(M.sreg[rt], value)) M.sgc[n] = M.sreg[rt];
            else scalar_kill(M.sgc[n]);
        } else {
            // Without CPU mode, or from register 0, the control register still needs a fresh
            // entry, or an older shadow would stay behind the new value.
            pgxp_clear_to(M.gc[n], value);
            scalar_kill(M.sgc[n]);
        }
        return;
    }
    // Other COP2 operations change no shadow in this hook.
    default: return;
    }
}
