// pgxp_gte.cpp - where the GTE meets the precision layer: the SXY FIFO
// shadows that RTPS and RTPT push, the precise projection computed from the
// MACs before the GTE truncates them, projection records and unclamped
// depths, guest writes to GTE registers, the MVMVA scalars, the precise
// NCLIP and the copy of an SXY shadow to memory by SWC2.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/pgxp_internal.h"

namespace {

// Keeps 16.16 fixed-point shadows beside the GTE registers, stamped with the generation in which
// they were written. A projection pushes its point into shadow 14 and may then mark it unclamped
// or attach a record; shadow 15 is copied from 14 after each step so the two stay equal. The
// NCLIP, query and store functions read shadows 12 to 15 back and refuse one whose stamp is not
// current; some also demand certain flags or a matching native word. Matrix results travel
// separately, as doubles in the scalar arrays, each paired with its native word.
PgxpModule& M = g_pgxp;

// Moves the two newer entries down, oldest first so neither is lost. Entry 14 still holds its old
// value afterwards, so the caller has to overwrite it and refresh 15.
inline void sxy_shift(void)
{
    M.gd[12] = M.gd[13];
    M.gd[13] = M.gd[14];
}

inline bool in43(int64_t v) { return v >= -(int64_t{1} << 43) && v <= (int64_t{1} << 43) - 1; }
inline int64_t clamp16s(int64_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }

// Clamps to -2^28 .. 2^28-1 before the cast, which would be undefined for a double outside int32.
// Rounding goes down, so -1.5 becomes -2, and a NaN ends at the upper limit because fmin returns
// its other argument.
int32_t to_fixed(double v)
{
    if (v < -268435456.0) return static_cast<int32_t>(0xF0000000u);
    return static_cast<int32_t>(std::floor(std::fmin(v, 268435455.0)));
}

// A precise half agrees with its native half for NCLIP, with its deviation
// in pixels (distance outside 0..1 for an off-grid half).
bool nclip_half(int32_t p, int32_t h, bool offgrid, bool skip_agree, double* dev)
{
    // Widened to 64 bits because h * 65536 minus p can leave the int32 range.
    const int64_t d = int64_t{p} - int64_t{h} * 65536;
    if (!skip_agree) {
        bool ok;
        // Off-grid halves may lie more than -1 and less than 2 pixels from h. The preserve window
        // below runs from just above -4 to just under 5 pixels.
        if (offgrid) ok = d >= -0xFFFF && d <= 0x1FFFF;
        else if (M.preserve && h >= -1023 && h <= 1022) ok = d >= -0x3FFFF && d <= 0x4FFFF;
        else ok = (p >> 16) == h;
        if (!ok) return false;
    }
    // The deviation is measured even when the agreement test was skipped. With h = 10 and p at
    // 10.75, d is 49152 and the deviation 0.75, or 0 for an off-grid half.
    const double px = d / 65536.0;
    if (offgrid) *dev = px < 0.0 ? -px : px > 1.0 ? px - 1.0 : 0.0;
    else *dev = std::fabs(px);
    return true;
}

} // namespace

//---- SXY FIFO --------------------------------------------------------------------------------------
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t depth, uint32_t native)
{
    if (!g_pgxp_active) return;
    sxy_shift();
    PGXPValue& s = M.gd[14];
    // Starting from an empty value drops the flags and projection record of the previous point.
    s = PGXPValue{};
    s.x = x;
    s.y = y;
    s.depth = depth;
    // Both halves are valid; bit 4 is added only for a nonzero depth, and
    // pgxp_store_flagged_gte_sxy insists on it.
    s.flags = depth != 0 ? 0x07 : 0x03;
    s.native = native;
    s.generation = M.generation;
    M.gd[15] = s;
    ++M.stats.sxy_pushes;
}

// Edits the newest entry in place, so it has to follow the push of the same point. The depth goes
// into element 2 of the record as float bits, and a later pgxp_gte_set_projection overwrites it
// with the rest of the record.
void pgxp_gte_mark_unclamped(uint32_t depth)
{
    if (!g_pgxp_active) return;
    PGXPValue& s = M.gd[14];
    s.flags |= PGXP_UNCLAMPED;
    const float f = static_cast<float>(depth);
    std::memcpy(&s.projection[2], &f, 4);
    M.gd[15] = s;
}

void pgxp_gte_set_projection(const float record[4])
{
    if (!g_pgxp_active || !M.tracking || !record) return;
    PGXPValue& s = M.gd[14];
    s.flags |= PGXP_PROJECTION;
    std::memcpy(s.projection, record, sizeof s.projection);
    M.gd[15] = s;
}

// Replaces the register's shadow by one that is current but has no precise halves. It is gated by
// suppress alone, not by enabled.
void pgxp_gte_reg_written(uint32_t reg, uint32_t value)
{
    if (M.suppress != 0 || reg > 31) return;
    // A write to register 15 pushes the FIFO, whereas writes to 12, 13 or 14 replace just that
    // entry.
    if (reg == 15) {
        sxy_shift();
        pgxp_clear_to(M.gd[14], value);
        M.gd[15] = M.gd[14];
        return;
    }
    pgxp_clear_to(M.gd[reg], value);
    if (reg == 14) M.gd[15] = M.gd[14];
}

// Drops the scalars an operation has made stale; generation 0 marks them, since the counter starts
// at 1 and skips 0 on wrapping.
void pgxp_gte_op_end(uint32_t command)
{
    M.sgd[24].generation = 0;
    // NCLIP (6), AVSZ3 (45) and AVSZ4 (46) leave IR and MAC1 to MAC3 alone, and MVMVA (18) has its
    // scalars set by pgxp_gte_mvmva, so these four keep registers 8 to 11 and 25 to 27.
    if (command == 6 || command == 18 || command == 45 || command == 46) return;
    for (int r = 8; r <= 11; r++) M.sgd[r].generation = 0;
    for (int r = 25; r <= 27; r++) M.sgd[r].generation = 0;
}

//---- precise projection ----------------------------------------------------------------------------
int32_t pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int32_t shift, int32_t ir1, int32_t ir2,
                             int32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t num, int64_t den, int32_t* x,
                             int32_t* y)
{
    // The depth test also keeps the later division by mac3 away from zero.
    if (shift != 12 || den <= 0 || (mac3 >> 12) <= 0) return 0;
    int32_t result;
    // Result 1 means that neither IR nor the depth was saturated. Result 2, given only in preserve
    // mode, means that saturation explains every difference from the native values.
    if (ir1 == (mac1 >> 12) && ir2 == (mac2 >> 12) && (mac3 >> 12) <= 0xFFFF) {
        result = 1;
    } else {
        if (!M.preserve || !in43(mac1) || !in43(mac2) || !in43(mac3)) return 0;
        if (clamp16s(mac1 >> 12) != ir1 || clamp16s(mac2 >> 12) != ir2) return 0;
        result = 2;
    }
    const int64_t z = std::min<int64_t>(mac3 >> 12, 0xFFFF);
    // The second test mirrors the GTE's divide overflow rule, H < 2 * SZ3, but uses the depth
    // before it is capped at 0xFFFF.
    if (z != sz3 || !(int64_t{h} < 2 * (mac3 >> 12))) return 0;
    // The 12 fraction bits of mac1 and mac3 cancel, leaving 16.16. With mac1 = 100 * 4096, mac3 =
    // 1000 * 4096, h = 200 and num = den, px is 20 * 65536 plus ofx. The num / den ratio scales x
    // only.
    const double k = static_cast<double>(h) * 65536.0 / static_cast<double>(mac3);
    const double px = static_cast<double>(mac1) * k * static_cast<double>(num) / static_cast<double>(den) + ofx;
    const double py = static_cast<double>(mac2) * k + ofy;
    if (x) *x = to_fixed(px);
    if (y) *y = to_fixed(py);
    return result;
}

// Accepts a projected point only if both halves agree with the native word. In preserve mode a
// native 100 admits a precise 103.5; otherwise the integer parts must be equal. The halves -1024
// and 1023, where the GTE saturates, get no wide window.
int32_t pgxp_ppp_accept(int32_t x, int32_t y, uint32_t native)
{
    const int32_t sx = static_cast<int16_t>(native & 0xFFFF), sy = static_cast<int16_t>(native >> 16);
    auto ok = [](int32_t p, int32_t s) {
        if (M.preserve && s >= -1023 && s <= 1022) {
            const int64_t d = int64_t{p} - int64_t{s} * 65536;
            return d >= -0x3FFFF && d <= 0x4FFFF;
        }
        return (p >> 16) == s;
    };
    const bool accept = ok(x, sx) && ok(y, sy);
    if (accept) ++M.stats.projections_accepted;
    else ++M.stats.projections_rejected;
    return accept ? 1 : 0;
}

//---- MVMVA scalars --------------------------------------------------------------------------------
namespace {

// The real value of one 16-bit half of a shadow that must match `element`.
double half_real(const PGXPValue& s, bool high, int32_t element, bool* precise)
{
    const uint16_t valid = high ? PGXP_Y : PGXP_X, offgrid = high ? PGXP_Y_OFFGRID : PGXP_X_OFFGRID;
    const int32_t native_half = static_cast<int16_t>(high ? s.native >> 16 : s.native & 0xFFFF);
    // A stale shadow, or one whose native half differs from the operand, falls through to the
    // plain integer. The flag in precise is only ever raised, so one variable can collect the
    // outcome of several calls.
    if (pgxp_current(s) && (s.flags & valid) && native_half == element) {
        const int32_t p = high ? s.y : s.x;
        const double r = p / 65536.0;
        if (s.flags & offgrid) {
            if (r - element > -1.0 && r - element < 2.0) {
                *precise = true;
                return r;
            }
        } else if ((p >> 16) == element) {
            *precise = true;
            return r;
        }
    }
    return element;
}

// A whole-register 16-bit value (an IR or translation) from scalar or shadow.
double reg_real(const PgxpScalar& sc, const PGXPValue& s, int32_t element, uint32_t native, bool* precise)
{
    if (sc.generation == M.generation && sc.native == native) {
        *precise = true;
        return sc.value;
    }
    // A sign-extended 16-bit value has 0 or -1 as its upper half, which in 16.16 is 0 or
    // 0xFFFF0000. For -5 the shadow's y must therefore be 0xFFFF0000, and x alone carries the
    // value.
    const uint32_t ext = element < 0 ? 0xFFFF0000u : 0u;
    if (pgxp_current(s) && s.native == native && (s.flags & 3) == 3 && static_cast<uint32_t>(s.y) == ext) {
        *precise = true;
        return s.x / 65536.0;
    }
    return element;
}

} // namespace

void pgxp_gte_mvmva(const PGXPMvmva* op, uint32_t flag)
{
    if (!g_pgxp_active || !op) return;
    // The operands are read before the results replace the IR and MAC shadows.
    auto results_imprecise = [op] {
        for (int i = 0; i < 3; i++) {
            pgxp_clear_to(M.gd[9 + i], op->ir[i]);
            pgxp_clear_to(M.gd[25 + i], static_cast<uint32_t>(op->mac[i]));
        }
    };
    // Without CPU mode, or with matrix 3 or translation 2, no real-valued result is attempted and
    // the result shadows just become imprecise.
    if (!M.cpu_mode || op->matrix > 2 || op->translation == 2) {
        results_imprecise();
        return;
    }
    bool precise = false;
    double m[9], v[3], t[3];
    const uint32_t base = op->matrix * 8;
    // Nine elements are packed two to a control register, low half first: i = 5 reads the high
    // half of base + 2.
    for (int i = 0; i < 9; i++) m[i] = half_real(M.gc[base + i / 2], i & 1, op->m[i], &precise);
    if (op->vector == 3) {
        for (int i = 0; i < 3; i++) {
            const uint32_t native = static_cast<uint32_t>(static_cast<int32_t>(op->v[i]));
            v[i] = reg_real(M.sgd[9 + i], M.gd[9 + i], op->v[i], native, &precise);
        }
    } else {
        const uint32_t r = op->vector * 2;
        v[0] = half_real(M.gd[r], false, op->v[0], &precise);
        v[1] = half_real(M.gd[r], true, op->v[1], &precise);
        v[2] = half_real(M.gd[r + 1], false, op->v[2], &precise);
    }
    for (int i = 0; i < 3; i++) {
        t[i] = static_cast<double>(op->t[i]);
        if (op->translation == 3) continue;
        const uint32_t c = (op->translation == 0 ? 5 : 13) + i;
        // op->t carries the translation multiplied by 4096, so the division recovers the register
        // value that the shadow is compared with.
        const int32_t element = static_cast<int32_t>(op->t[i] / 4096);
        const uint32_t native = static_cast<uint32_t>(element);
        bool p = false;
        const double r = reg_real(M.sgc[c], M.gc[c], element, native, &p);
        // Only translations that fit in 16 signed bits take the real value; 40000 would read back
        // as -25536 and keeps its integer.
        if (p && static_cast<int32_t>(native) == static_cast<int16_t>(native & 0xFFFF)) {
            t[i] = r * 4096.0;
            precise = true;
        }
    }
    // Has to come after the operand reads, because vector 3 takes its input from the IR shadows
    // cleared here.
    results_imprecise();
    if (!precise) return;
    // FLAG bits for positive and negative overflow of MAC1, MAC2 and MAC3.
    static constexpr uint32_t k_mac_over[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
    for (int k = 0; k < 3; k++) {
        if (flag & k_mac_over[k]) continue;
        const int64_t integer = op->t[k] + int64_t{op->m[k * 3]} * op->v[0] + int64_t{op->m[k * 3 + 1]} * op->v[1] +
                                int64_t{op->m[k * 3 + 2]} * op->v[2];
        // Repeats the integer sum as a cross-check: if the operands do not reproduce the native
        // MAC, the real sum would not describe it either.
        if (static_cast<int32_t>(integer >> op->shift) != op->mac[k]) continue;
        double real = m[k * 3] * v[0] + m[k * 3 + 1] * v[1] + m[k * 3 + 2] * v[2] + t[k];
        if (op->shift == 12) real /= 4096.0;
        PgxpScalar& mac = M.sgd[25 + k];
        mac = PgxpScalar{real, static_cast<uint32_t>(op->mac[k]), M.generation};
        // IR inherits the scalar only when its saturation bit (24, 23 or 22) is clear and it
        // equals the MAC.
        if (!(flag & (1u << (24 - k))) && op->ir[k] == static_cast<uint32_t>(op->mac[k]))
            M.sgd[9 + k] = PgxpScalar{real, op->ir[k], M.generation};
    }
}

//---- precise NCLIP ---------------------------------------------------------------------------------
int32_t pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t* out)
{
    if (!g_pgxp_active) return 0;
    const uint32_t words[3] = {sxy0, sxy1, sxy2};
    int64_t x[3], y[3];
    for (int i = 0; i < 3; i++) {
        const PGXPValue& s = M.gd[12 + i];
        // All three entries must still carry the words the native NCLIP used; one mismatch rejects
        // the triangle and leaves out untouched.
        if (!pgxp_current(s) || (s.flags & 3) != 3 || s.native != words[i]) return 0;
        const bool skip = M.preserve && (s.flags & PGXP_UNCLAMPED);
        double dx = 0.0, dy = 0.0;
        if (!nclip_half(s.x, static_cast<int16_t>(words[i] & 0xFFFF), s.flags & PGXP_X_OFFGRID, skip, &dx)) return 0;
        if (!nclip_half(s.y, static_cast<int16_t>(words[i] >> 16), s.flags & PGXP_Y_OFFGRID, skip, &dy)) return 0;
        // A negative tolerance switches this deviation limit off.
        if (M.tolerance >= 0.0f && (dx > M.tolerance || dy > M.tolerance)) return 0;
        x[i] = s.x;
        y[i] = s.y;
    }
    // Same cross product as the native NCLIP, with 32 fraction bits: (0,0), (2,0), (0,3) gives 6 *
    // 2^32.
    if (out) *out = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    ++M.stats.nclip_computed;
    return 1;
}

//---- GTE register queries --------------------------------------------------------------------------
int32_t pgxp_get_gte_sxy_checked(uint32_t index, uint32_t native, int32_t require_native, int32_t* x, int32_t* y)
{
    if (index > 3) return 0;
    const PGXPValue& s = M.gd[12 + index];
    if (!pgxp_current(s) || (s.flags & 3) != 3) return 0;
    if (require_native && s.native != native) return 0;
    if (x) *x = s.x;
    if (y) *y = s.y;
    return 1;
}

// Passes require_native as 0, so the native word given as 0 is ignored.
int32_t pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y) { return pgxp_get_gte_sxy_checked(index, 0, 0, x, y); }

int32_t pgxp_get_gte_projection(uint32_t index, uint32_t native, float out[4])
{
    if (index > 3 || !M.enabled || !M.tracking) return 0;
    const PGXPValue& s = M.gd[12 + index];
    // Mask 0x0B leaves out bit 4, so a point with zero depth is not refused for that.
    if (!pgxp_current(s) || s.native != native || (s.flags & 0x0B) != 0x0B) return 0;
    if (out) std::memcpy(out, s.projection, 16);
    return 1;
}

//---- SWC2 of an SXY register ----------------------------------------------------------------------
void pgxp_store_gte_reg(uint32_t address, uint32_t reg)
{
    if (!g_pgxp_active || reg > 31) return;
    uint64_t bit = 0;
    PGXPValue* m = pgxp_shadow_of(address & ~3u, &bit);
    if (!m) return;
    // Logged before the copy, so the checkpoint receives the old contents.
    pgxp_log_if_open(m, bit);
    const PGXPValue& s = M.gd[reg];
    if (!pgxp_current(s)) return;
    *m = s;
    ++M.stats.gte_reg_stores;
}

int32_t pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t reg_value, uint32_t stored)
{
    if (!g_pgxp_active || (address & 3) || reg < 12 || reg > 15) return 0;
    // The stored word may differ from the register only in bits 11 to 15 of each half, where the
    // program has placed its flags.
    if (((reg_value ^ stored) & 0x07FF07FFu) != 0) return 0;
    const PGXPValue& s = M.gd[reg];
    if (!pgxp_current(s) || s.native != reg_value || s.depth == 0 || (s.flags & 0x07) != 0x07) return 0;
    // Shifts the precise half by the same amount as the native one. If x goes from 5 to 0x0805,
    // the difference is 2048 and a precise 5.25 becomes 2053.25.
    const int64_t nx = int64_t{s.x} + int64_t{static_cast<int16_t>(stored & 0xFFFF) - static_cast<int16_t>(reg_value & 0xFFFF)} * 65536;
    const int64_t ny = int64_t{s.y} + int64_t{static_cast<int16_t>(stored >> 16) - static_cast<int16_t>(reg_value >> 16)} * 65536;
    // Flag bits can move a half by up to 65535 pixels in this sum, so results that no longer fit
    // in 16.16 are refused.
    if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX) return 0;
    uint64_t bit = 0;
    PGXPValue* m = pgxp_shadow_of(address, &bit);
    if (!m) return 0;
    pgxp_log_if_open(m, bit);
    *m = s;
    m->native = stored;
    m->x = static_cast<int32_t>(nx);
    m->y = static_cast<int32_t>(ny);
    return 1;
}
