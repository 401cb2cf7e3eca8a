// motion.cpp - motion tracking and matrix blending: transforms recorded once
// per guest frame from guest memory, paired with the same object's record of
// an earlier frame, blended at a fraction and written back for a render pass.
//
// Design notes
//  (1) A set alternates two entry buffers: psx_motion_begin switches to the
//      other one, so the buffer left behind is the previous frame.
//  (2) A buffer is sorted by (address, type, sequence) once before pairing or
//      a bisection lookup; runs of one address and type merge into their last
//      (newest) entry, so a transform tracked twice keeps the later values.
//  (3) Rotations blend by spherical interpolation of unit quaternions when
//      both are orthonormal (rows within 4 % of 4096 in length, within 0.04 of
//      orthogonal); a reflection (negative determinant) has its third row
//      negated for the blend and back after it. Rotations that are not
//      orthonormal blend element by element when no element moves by more
//      than 4096.
//  (4) Guest memory is reached only through the mod memory services, so the
//      writes of a render pass land in its memory image.
// Sections: identity, guest memory, rotations, sets, pairing, blending.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_mods.h"
#include "psx_passes.h"

static constexpr double MOTION_PI = 3.14159265358979323846;
// The angle measured between two rotations here is at most pi, so a full turn passed as the limit
// switches the angle test off.
static constexpr double MOTION_TWO_PI = 2 * MOTION_PI;

//---- identity ---------------------------------------------------------------------------------------
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c)
{
    // FNV-1a in 32 bits over the twelve bytes of a, b and c, each word low byte first, so the
    // result does not depend on host byte order. The order of the arguments matters: swapping two
    // different words feeds the bytes in another sequence.
    uint32_t h = 0x811C9DC5u;
    const uint32_t words[3] = {a, b, c};
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) h = (h ^ ((w >> (8 * i)) & 0xFF)) * 16777619u;
    return h;
}

//---- guest memory -----------------------------------------------------------------------------------
static int32_t motion_half(uint32_t address) { return static_cast<int16_t>(psx_mod_read_half(address) & 0xFFFF); }
static int32_t motion_word(uint32_t address) { return static_cast<int32_t>(psx_mod_read_word(address)); }

// Fills d with the raw values of one transform. A matrix is nine signed halves at offsets 0 to 16,
// two bytes that are skipped, then three words at 20, 24 and 28. The shorter types set only their
// own leading elements, so the caller has to clear d first if the rest matters, as
// psx_motion_track does.
static void motion_read(uint32_t type, uint32_t address, int32_t* d)
{
    switch (type) {
    // A translation entry records the rotation as well, so that psx_motion_blend_at can hand out a
    // complete matrix for it.
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_TRANSLATION:
        for (uint32_t i = 0; i < 9; i++) d[i] = motion_half(address + 2 * i);
        for (uint32_t i = 0; i < 3; i++) d[9 + i] = motion_word(address + 20 + 4 * i);
        break;
    case PSX_MOTION_VECTOR32:
        for (uint32_t i = 0; i < 3; i++) d[i] = motion_word(address + 4 * i);
        break;
    case PSX_MOTION_VECTOR16:
    case PSX_MOTION_ANGLES:
        for (uint32_t i = 0; i < 3; i++) d[i] = motion_half(address + 2 * i);
        break;
    case PSX_MOTION_WORD: d[0] = motion_word(address); break;
    case PSX_MOTION_ROTATION:
        for (uint32_t i = 0; i < 9; i++) d[i] = motion_half(address + 2 * i);
        break;
    default: break;
    }
}

// The counterpart of motion_read, but not its mirror for every type: a translation writes back
// less than was read, and angles are reduced to 12 bits. The offsets must stay in step with
// motion_read.
static void motion_write(uint32_t type, uint32_t address, const int32_t* d)
{
    switch (type) {
    case PSX_MOTION_MATRIX:
        for (uint32_t i = 0; i < 9; i++) psx_mod_write_half(address + 2 * i, static_cast<uint32_t>(d[i]) & 0xFFFF);
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_word(address + 20 + 4 * i, static_cast<uint32_t>(d[9 + i]));
        break;
    // Just the three words go back; the rotation halves in guest memory keep whatever they hold
    // now.
    case PSX_MOTION_TRANSLATION:
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_word(address + 20 + 4 * i, static_cast<uint32_t>(d[9 + i]));
        break;
    case PSX_MOTION_VECTOR32:
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_word(address + 4 * i, static_cast<uint32_t>(d[i]));
        break;
    case PSX_MOTION_VECTOR16:
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_half(address + 2 * i, static_cast<uint32_t>(d[i]) & 0xFFFF);
        break;
    case PSX_MOTION_ANGLES:
        // 4096 units make a full turn, so the mask brings a blended angle back into one turn: 4098
        // becomes 2 and -100 becomes 3996.
        for (uint32_t i = 0; i < 3; i++) psx_mod_write_half(address + 2 * i, static_cast<uint32_t>(d[i]) & 0xFFF);
        break;
    case PSX_MOTION_WORD: psx_mod_write_word(address, static_cast<uint32_t>(d[0])); break;
    case PSX_MOTION_ROTATION:
        for (uint32_t i = 0; i < 9; i++) psx_mod_write_half(address + 2 * i, static_cast<uint32_t>(d[i]) & 0xFFFF);
        break;
    default: break;
    }
}

void psx_motion_read_matrix(uint32_t address, GteMatrix* out)
{
    if (out == nullptr) return;
    *out = GteMatrix{};
    for (uint32_t i = 0; i < 9; i++) out->m[i] = static_cast<int16_t>(motion_half(address + 2 * i));
    for (uint32_t i = 0; i < 3; i++) out->t[i] = motion_word(address + 20 + 4 * i);
}

// With write_rotation zero the nine halves in memory stay untouched and only the translation is
// replaced. The two bytes at offset 18 are not written in either case.
void psx_motion_write_matrix(uint32_t address, const GteMatrix* m, int32_t write_rotation)
{
    if (m == nullptr) return;
    if (write_rotation)
        for (uint32_t i = 0; i < 9; i++) psx_mod_write_half(address + 2 * i, static_cast<uint16_t>(m->m[i]));
    for (uint32_t i = 0; i < 3; i++) psx_mod_write_word(address + 20 + 4 * i, static_cast<uint32_t>(m->t[i]));
}

//---- rotations --------------------------------------------------------------------------------------
struct MotionQuat {
    double w, x, y, z;
};

// Tests one rotation of nine Q12 values, row by row. The products are taken in double because
// three squared 16-bit values can exceed 32 bits.
static bool motion_orthonormal(const int32_t* m)   // see (3)
{
    for (int r = 0; r < 3; r++) {
        const double len = std::sqrt(static_cast<double>(m[3 * r]) * m[3 * r] +
                                     static_cast<double>(m[3 * r + 1]) * m[3 * r + 1] +
                                     static_cast<double>(m[3 * r + 2]) * m[3 * r + 2]);
        // 163.84 is 4 % of 4096. A row (4096, 0, 0) passes, while one scaled to 4300 is off by 204
        // and fails.
        if (std::fabs(len - 4096.0) > 163.84) return false;
    }
    for (int a = 0; a < 3; a++)
        for (int b = a + 1; b < 3; b++) {
            const double dot = static_cast<double>(m[3 * a]) * m[3 * b] + static_cast<double>(m[3 * a + 1]) * m[3 * b + 1] +
                               static_cast<double>(m[3 * a + 2]) * m[3 * b + 2];
            // The dot product of two rows carries the scale twice, so 0.04 becomes 0.04 x 4096 x
            // 4096 = 671088.64.
            if (std::fabs(dot) > 671088.64) return false;
        }
    return true;
}

// Expansion along the first row of a row-major 3 x 3 matrix. Only the sign is used: negative means
// the matrix contains a reflection.
static double motion_det(const double* m)
{
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Both rotations as doubles (elements / 4096), made proper; the improper count.
static int motion_proper_pair(const int32_t* a, const int32_t* b, double* da, double* db)
{
    for (int i = 0; i < 9; i++) {
        da[i] = a[i] / 4096.0;
        db[i] = b[i] / 4096.0;
    }
    int improper = 0;
    // Negating one row flips the sign of the determinant, which leaves a proper rotation that a
    // quaternion can express. A count of 2 can be undone after the blend; a count of 1 means the
    // two differ in handedness, and no rotation leads from one to the other.
    for (double* m : {da, db})
        if (motion_det(m) < 0) {
            improper++;
            m[6] = -m[6];
            m[7] = -m[7];
            m[8] = -m[8];
        }
    return improper;
}

// Each branch computes the component that is safely away from zero first and divides by four times
// that value, so s does not approach zero. The identity has trace 3, giving s = 4 and w = 1; a
// half turn about the first axis has trace -1, takes the second branch with s = 4 and gives x = 1,
// w = 0.
static MotionQuat motion_quat(const double* m)   // Shepperd's method
{
    MotionQuat q;
    const double trace = m[0] + m[4] + m[8];
    if (trace > 0) {
        const double s = 2 * std::sqrt(trace + 1);
        q = {s / 4, (m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s};
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double s = 2 * std::sqrt(1 + m[0] - m[4] - m[8]);
        q = {(m[7] - m[5]) / s, s / 4, (m[1] + m[3]) / s, (m[2] + m[6]) / s};
    } else if (m[4] > m[8]) {
        const double s = 2 * std::sqrt(1 + m[4] - m[0] - m[8]);
        q = {(m[2] - m[6]) / s, (m[1] + m[3]) / s, s / 4, (m[5] + m[7]) / s};
    } else {
        const double s = 2 * std::sqrt(1 + m[8] - m[0] - m[4]);
        q = {(m[3] - m[1]) / s, (m[2] + m[6]) / s, (m[5] + m[7]) / s, s / 4};
    }
    // The input is orthonormal only within the tolerance, so the result is scaled back to unit
    // length; the arc cosine and the blend weights rely on that.
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n > 0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
    return q;
}

static double motion_qdot(const MotionQuat& a, const MotionQuat& b)
{
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

// Converts to Q12 with rounding, 1.0 giving 4096, and clamps to the signed 16-bit range before the
// conversion to an integer.
static int32_t motion_q12(double v)
{
    const double s = v * 4096.0;
    if (s > 32767) return 32767;
    return static_cast<int32_t>(std::lround(s < -32768 ? -32768 : s));
}

// A difference of 4096 is 1.0 in Q12. The elements come from 16-bit values, so the subtraction
// cannot overflow.
static bool motion_elementwise_close(const int32_t* a, const int32_t* b)
{
    for (int i = 0; i < 9; i++)
        if (std::abs(b[i] - a[i]) > 4096) return false;
    return true;
}

// The rotation test of pairing: true when the two rotations may be one motion.
static bool motion_rotation_pairs(const int32_t* a, const int32_t* b, double max_angle)
{
    if (!motion_orthonormal(a) || !motion_orthonormal(b)) return motion_elementwise_close(a, b);
    double da[9], db[9];
    const int improper = motion_proper_pair(a, b, da, db);
    // Rotations of different handedness pair only when the caller allows a full turn or more.
    // blend_rotation then copies the newer one, since it has no path between them.
    if (improper == 1) return max_angle > 0 && max_angle >= MOTION_TWO_PI;
    // q and -q are the same rotation, so the sign of the dot product is dropped. The dot is the
    // cosine of half the angle: two rotations 90 degrees apart give 0.7071, whose arc cosine
    // 0.7854 doubles to 1.5708.
    const double d = std::fabs(motion_qdot(motion_quat(da), motion_quat(db)));
    // Rounding can push the dot product slightly above 1, where acos would return NaN.
    const double angle = 2 * std::acos(d < 1 ? d : 1);
    return angle <= (max_angle > 0 ? max_angle : MOTION_PI);
}

// Nine Q12 values into out; 1 when blended, 0 with b copied.
static int32_t blend_rotation(const int32_t* a, const int32_t* b, double t, double max_angle, int32_t* out)
{
    // Three outcomes: spherical blend, element blend, or b copied. An orthonormal pair that
    // differs in handedness or exceeds the angle limit goes straight to the copy; the element
    // blend is tried only when at least one of the two is not orthonormal.
    if (motion_orthonormal(a) && motion_orthonormal(b)) {
        double da[9], db[9];
        const int improper = motion_proper_pair(a, b, da, db);
        if (improper != 1) {
            const MotionQuat qa = motion_quat(da);
            MotionQuat qb = motion_quat(db);
            double dot = motion_qdot(qa, qb);
            // A negative dot means the quaternions lie on opposite halves of the sphere. Negating
            // qb keeps its rotation but makes the blend turn by at most half a turn.
            if (dot < 0) {   // the shorter way round
                qb = {-qb.w, -qb.x, -qb.y, -qb.z};
                dot = -dot;
            }
            const double theta = std::acos(dot < 1 ? dot : 1);
            if (2 * theta <= (max_angle > 0 ? max_angle : MOTION_PI)) {
                // Plain linear weights serve when the angle is almost nothing, where the division
                // by sin(theta) would break down. For rotations 90 degrees apart, theta is 0.7854,
                // and t = 0.5 gives both weights 0.3827 / 0.7071 = 0.5412.
                double wa = 1 - t, wb = t;
                if (theta > 1e-6) {
                    wa = std::sin((1 - t) * theta) / std::sin(theta);
                    wb = std::sin(t * theta) / std::sin(theta);
                }
                const MotionQuat q = {wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y,
                                      wa * qa.z + wb * qb.z};
                // The standard matrix of a unit quaternion, row-major, matching the signs used in
                // motion_quat; changing one of the two without the other would turn the blend the
                // wrong way.
                const double r[9] = {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.w * q.z),
                                     2 * (q.x * q.z + q.w * q.y),     2 * (q.x * q.y + q.w * q.z),
                                     1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.w * q.x),
                                     2 * (q.x * q.z - q.w * q.y),     2 * (q.y * q.z + q.w * q.x),
                                     1 - 2 * (q.x * q.x + q.y * q.y)};
                for (int i = 0; i < 9; i++) out[i] = motion_q12(r[i]);
                // Both inputs were reflections, so the third row that motion_proper_pair negated
                // is turned back.
                if (improper == 2)
                    for (int i = 6; i < 9; i++) out[i] = -out[i];
                return 1;
            }
        }
    } else if (motion_elementwise_close(a, b)) {
        for (int i = 0; i < 9; i++) out[i] = static_cast<int32_t>(std::lround(a[i] + (b[i] - a[i]) * t));
        return 1;
    }
    std::memcpy(out, b, 9 * sizeof(int32_t));
    return 0;
}

// The difference is taken in double because b - a can exceed 32 bits. The result is rounded to
// nearest and clamped, which matters when t lies outside 0..1. From 100 to 200 at t = 0.25 it
// gives 125.
static int32_t motion_lerp(int32_t a, int32_t b, double t)
{
    const long long v = std::llround(a + (static_cast<double>(b) - a) * t);
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483648LL) return static_cast<int32_t>(-2147483647 - 1);
    return static_cast<int32_t>(v);
}

// All or nothing: when the rotations cannot be blended, out receives b whole, translation
// included, and the result is 0. This differs from motion_blend_entry, which still moves the
// translation. out is written last, so it may be the same object as a or b.
int32_t psx_motion_blend_matrix(const GteMatrix* a, const GteMatrix* b, double t, double max_angle, GteMatrix* out)
{
    if (a == nullptr || b == nullptr || out == nullptr) return 0;
    int32_t ra[9], rb[9], ro[9];
    for (int i = 0; i < 9; i++) {
        ra[i] = a->m[i];
        rb[i] = b->m[i];
    }
    GteMatrix r = *b;
    if (!blend_rotation(ra, rb, t, max_angle, ro)) {
        *out = r;
        return 0;
    }
    // Element blending is not clamped in blend_rotation, so with t outside 0..1 a value could
    // leave the 16-bit range and wrap in the cast.
    for (int i = 0; i < 9; i++) r.m[i] = static_cast<int16_t>(ro[i] > 32767 ? 32767 : ro[i] < -32768 ? -32768 : ro[i]);
    for (int i = 0; i < 3; i++) r.t[i] = motion_lerp(a->t[i], b->t[i], t);
    *out = r;
    return 1;
}

//---- sets -------------------------------------------------------------------------------------------
MotionSet* psx_motion_set_create(uint32_t capacity)
{
    if (capacity == 0) return nullptr;
    MotionSet* s = static_cast<MotionSet*>(std::calloc(1, sizeof(MotionSet)));
    if (s == nullptr) return nullptr;
    s->capacity = capacity;
    s->entries[0] = static_cast<MotionEntry*>(std::calloc(capacity, sizeof(MotionEntry)));
    s->entries[1] = static_cast<MotionEntry*>(std::calloc(capacity, sizeof(MotionEntry)));
    s->pairs = static_cast<uint32_t*>(std::calloc(capacity, 2 * sizeof(uint32_t)));
    // calloc left the missing pointers null, and free accepts null, so the destroy function can
    // also release a half-built set.
    if (s->entries[0] == nullptr || s->entries[1] == nullptr || s->pairs == nullptr) {
        psx_motion_set_destroy(s);
        return nullptr;
    }
    return s;
}

void psx_motion_set_destroy(MotionSet* set)
{
    if (set == nullptr) return;
    std::free(set->entries[0]);
    std::free(set->entries[1]);
    std::free(set->pairs);
    std::free(set);
}

// Forgets both frames but keeps the buffers. The next psx_motion_begin finds no open previous
// frame, so pairing resumes only with the second frame after this call.
void psx_motion_invalidate(MotionSet* set)
{
    if (set == nullptr) return;
    set->previous_open = 0;
    set->open[0] = set->open[1] = 0;
    set->count[0] = set->count[1] = 0;
    set->pair_count = 0;
    set->distance = 0;
}

void psx_motion_begin(MotionSet* set, uint32_t frame_stamp)
{
    if (set == nullptr) return;
    // Must be read before current flips: it records whether the buffer being left behind holds a
    // frame worth pairing against.
    set->previous_open = set->open[set->current];
    set->current ^= 1;
    const uint32_t c = set->current;
    // This buffer held the frame before the previous one; its entries are overwritten from here
    // on.
    set->count[c] = 0;
    set->stamp[c] = frame_stamp;
    set->open[c] = 1;
    set->sorted[c] = 0;
    set->pair_count = 0;
    set->distance = 0;
}

// Records the values in guest memory at the moment of the call. Returns 0 without recording when
// the type is outside 1..7, no frame has begun or the buffer is full.
int32_t psx_motion_track(MotionSet* set, uint32_t type, uint32_t address, uint32_t key)
{
    if (set == nullptr || type < 1 || type > 7) return 0;
    const uint32_t c = set->current;
    if (!set->open[c] || set->count[c] >= set->capacity) return 0;
    MotionEntry& e = set->entries[c][set->count[c]];
    // Clearing the entry keeps the elements a short type does not read at zero, which blending and
    // motion_output rely on.
    e = MotionEntry{};
    e.address = address;
    e.key = key;
    e.sequence = set->count[c];
    e.type = static_cast<uint8_t>(type);
    motion_read(type, address, e.data);
    set->count[c]++;
    // The new entry sits at the end, out of order, so lookups fall back to the linear scan until
    // psx_motion_prepare sorts again.
    set->sorted[c] = 0;
    return 1;
}

// std::sort does not keep equal elements in order; the sequence number as last criterion does, so
// among duplicates the latest comes last.
static bool motion_less(const MotionEntry& a, const MotionEntry& b)
{
    if (a.address != b.address) return a.address < b.address;
    if (a.type != b.type) return a.type < b.type;
    return a.sequence < b.sequence;
}

// Must order address and type exactly as motion_less does, because the pairing walk and the
// bisection both assume that order.
static int motion_cmp_key(uint32_t addr_a, uint32_t type_a, uint32_t addr_b, uint32_t type_b)
{
    if (addr_a != addr_b) return addr_a < addr_b ? -1 : 1;
    if (type_a != type_b) return type_a < type_b ? -1 : 1;
    return 0;
}

static void motion_sort(MotionSet* set, uint32_t b)   // see (2)
{
    if (set->sorted[b]) return;
    MotionEntry* e = set->entries[b];
    const uint32_t n = set->count[b];
    std::sort(e, e + n, motion_less);
    // w is the count of entries kept and never passes i, so merging in place is possible. Three
    // entries A, A, B become two, the second A replacing the first.
    uint32_t w = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (w > 0 && e[w - 1].address == e[i].address && e[w - 1].type == e[i].type) e[w - 1] = e[i];
        else e[w++] = e[i];
    }
    set->count[b] = w;
    set->sorted[b] = 1;
}

//---- pairing ----------------------------------------------------------------------------------------
static double motion_dist3(const int32_t* a, const int32_t* b)
{
    const double dx = static_cast<double>(b[0]) - a[0], dy = static_cast<double>(b[1]) - a[1],
                 dz = static_cast<double>(b[2]) - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The remainder of a negative number is negative in C++, hence the added 4096 and second
// remainder. From 4000 to 100 the difference -3900 becomes 196, the short way through zero; 3900
// becomes -196.
static int32_t motion_wrap12(int32_t d)   // to -2047..2048
{
    int32_t r = ((d % 4096) + 4096) % 4096;
    if (r > 2048) r -= 4096;
    return r;
}

// Decides whether two records of one address, type and key are close enough to be one motion
// rather than a jump. a is the older entry and d the number of frames between them.
static bool motion_pair_ok(const MotionEntry& a, const MotionEntry& b, uint32_t d, const MotionLimits& lim)
{
    // The translation limit grows with the gap: 100 per frame over 3 frames allows 300. Zero or
    // less means no limit. The angle limit is not scaled by d.
    const double limit = lim.max_translation_per_frame > 0 ? d * lim.max_translation_per_frame : INFINITY;
    switch (a.type) {
    case PSX_MOTION_MATRIX:
        return motion_dist3(a.data + 9, b.data + 9) <= limit && motion_rotation_pairs(a.data, b.data, lim.max_angle_rad);
    case PSX_MOTION_ROTATION: return motion_rotation_pairs(a.data, b.data, lim.max_angle_rad);
    case PSX_MOTION_TRANSLATION: return motion_dist3(a.data + 9, b.data + 9) <= limit;
    case PSX_MOTION_VECTOR32:
    case PSX_MOTION_VECTOR16: return motion_dist3(a.data, b.data) <= limit;
    case PSX_MOTION_ANGLES:
        if (lim.max_angle_rad > 0) {
            // Converts radians to 4096ths of a turn, so a limit of pi / 2 allows 1024 units on
            // each axis.
            const double units = lim.max_angle_rad * 4096.0 / MOTION_TWO_PI;
            for (int i = 0; i < 3; i++)
                if (std::abs(motion_wrap12(b.data[i] - a.data[i])) > units) return false;
        }
        return true;
    case PSX_MOTION_WORD: return std::fabs(static_cast<double>(b.data[0]) - a.data[0]) <= limit;
    default: return false;
    }
}

// Call it after the frame's transforms are tracked and before psx_motion_apply, which works from
// the pairs built here. Null limits mean no translation limit and up to half a turn of rotation.
uint32_t psx_motion_prepare(MotionSet* set, const MotionLimits* limits, MotionPrepareStats* stats)
{
    if (set == nullptr) return 0;
    const MotionLimits lim = limits ? *limits : MotionLimits{0, 0};
    const uint32_t c = set->current, p = c ^ 1;
    if (!set->open[c]) {
        if (stats) *stats = MotionPrepareStats{};
        return 0;
    }
    // Sorted even if no pairing follows, so that psx_motion_blend_at can bisect this frame.
    motion_sort(set, c);
    set->pair_count = 0;
    set->distance = 0;
    const uint32_t entries = set->count[c];
    // Unsigned subtraction survives a wrap of the stamp: 1 - 0xFFFFFFFF is 2. An equal stamp gives
    // 0 and an older one usually a huge number, both refused below together with gaps of more than
    // 8 frames.
    const uint32_t d = set->stamp[c] - set->stamp[p];
    if (!set->previous_open || !set->open[p] || d < 1 || d > 8) {
        if (stats) *stats = MotionPrepareStats{entries, 0, 0, entries, 0};
        return 0;
    }
    set->distance = d;
    motion_sort(set, p);
    const MotionEntry* cur = set->entries[c];
    const MotionEntry* prev = set->entries[p];
    // Both buffers are sorted and free of duplicates, so one forward walk pairs them: j only moves
    // ahead and is never reset for the next i.
    uint32_t j = 0, rejected = 0, unmatched = 0;
    for (uint32_t i = 0; i < entries; i++) {
        while (j < set->count[p] && motion_cmp_key(prev[j].address, prev[j].type, cur[i].address, cur[i].type) < 0) j++;
        // An entry at the same place with another key is a different object, so it counts as
        // unmatched, not as rejected.
        if (j >= set->count[p] || motion_cmp_key(prev[j].address, prev[j].type, cur[i].address, cur[i].type) != 0 ||
            prev[j].key != cur[i].key) {
            unmatched++;
            continue;
        }
        if (!motion_pair_ok(prev[j], cur[i], d, lim)) {
            rejected++;
            continue;
        }
        // Previous index first, then current. i only grows, which keeps the list in the order
        // psx_motion_blend_at bisects. At most one pair arises per current entry, so the list fits
        // the capacity.
        set->pairs[2 * set->pair_count] = j;
        set->pairs[2 * set->pair_count + 1] = i;
        set->pair_count++;
    }
    if (stats) *stats = MotionPrepareStats{entries, set->pair_count, rejected, unmatched, d};
    return set->pair_count;
}

//---- blending ---------------------------------------------------------------------------------------
static void motion_blend_entry(const MotionEntry& a, const MotionEntry& b, double t, int32_t* out)
{
    // Several types fill fewer than twelve elements; the rest must be zero for motion_output.
    std::memset(out, 0, 12 * sizeof(int32_t));
    switch (b.type) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_ROTATION:
        // The caller's angle limit was already applied in psx_motion_prepare, so a full turn is
        // passed to avoid a second refusal. If the rotation still cannot be blended, the newer one
        // is used and the translation below moves on regardless.
        blend_rotation(a.data, b.data, t, MOTION_TWO_PI, out);
        if (b.type == PSX_MOTION_MATRIX)
            for (int i = 9; i < 12; i++) out[i] = motion_lerp(a.data[i], b.data[i], t);
        break;
    case PSX_MOTION_TRANSLATION:
        // The rotation is taken from the newer frame unblended; only the translation moves.
        std::memcpy(out, b.data, 9 * sizeof(int32_t));
        for (int i = 9; i < 12; i++) out[i] = motion_lerp(a.data[i], b.data[i], t);
        break;
    case PSX_MOTION_ANGLES:
        for (int i = 0; i < 3; i++) {
            // From 4000 to 100 at t = 0.5: the wrapped difference is 196, so the result is 4000 +
            // 98 = 4098, which is written as 2.
            const int32_t d = motion_wrap12(b.data[i] - a.data[i]);
            out[i] = static_cast<int32_t>(std::lround(d * t + a.data[i]));   // apply masks it to 12 bits
        }
        break;
    default:
        // A single word passes through here too; its other two elements are zero in both entries
        // and stay zero.
        for (int i = 0; i < 3; i++) out[i] = motion_lerp(a.data[i], b.data[i], t);
        break;
    }
}

// Writes the blended values over guest memory for the paired entries; unmatched and rejected ones
// keep what memory holds. It blends from the records, not from memory, so it can run again with
// another t in the same frame.
void psx_motion_apply(MotionSet* set, double t)
{
    if (set == nullptr || set->capacity == 0) return;
    const uint32_t c = set->current, p = c ^ 1;
    for (uint32_t k = 0; k < set->pair_count; k++) {
        const MotionEntry& a = set->entries[p][set->pairs[2 * k]];
        const MotionEntry& b = set->entries[c][set->pairs[2 * k + 1]];
        int32_t out[12];
        motion_blend_entry(a, b, t, out);
        motion_write(b.type, b.address, out);
    }
}

// The type decides how many bytes out must hold: a GteMatrix for the three matrix types, one
// int32_t for a word, three for the vectors and angles. A rotation gets a zero translation.
static void motion_output(uint32_t type, const int32_t* d, void* out)
{
    if (type == PSX_MOTION_MATRIX || type == PSX_MOTION_TRANSLATION || type == PSX_MOTION_ROTATION) {
        GteMatrix m{};
        for (int i = 0; i < 9; i++) m.m[i] = static_cast<int16_t>(d[i]);
        for (int i = 0; i < 3; i++) m.t[i] = d[9 + i];
        std::memcpy(out, &m, sizeof m);
    } else if (type == PSX_MOTION_WORD) {
        std::memcpy(out, d, sizeof(int32_t));
    } else {
        std::memcpy(out, d, 3 * sizeof(int32_t));
    }
}

// Looks up one transform of the current frame without touching guest memory. Returns 1 with
// blended values, 0 with the recorded values when there is no pair to blend, and -1 with out
// untouched when nothing was tracked there.
int32_t psx_motion_blend_at(MotionSet* set, uint32_t type, uint32_t address, double t, void* out)
{
    if (set == nullptr || out == nullptr) return -1;
    const uint32_t c = set->current;
    if (!set->open[c]) return -1;
    const MotionEntry* e = set->entries[c];
    const uint32_t n = set->count[c];
    // Entries are still in tracking order, so the scan runs backwards to meet the latest duplicate
    // first. The pair list is not consulted, so the recorded values come back unblended.
    if (!set->sorted[c]) {
        for (uint32_t i = n; i-- > 0;)
            if (e[i].address == address && e[i].type == type) {
                motion_output(type, e[i].data, out);
                return 0;
            }
        return -1;
    }
    // Finds the first entry not below (address, type); lo ends at n when there is none, which the
    // check after the loop covers before reading e[lo].
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (motion_cmp_key(e[mid].address, e[mid].type, address, type) < 0) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= n || e[lo].address != address || e[lo].type != type) return -1;
    uint32_t plo = 0, phi = set->pair_count;   // pairs are in ascending current index
    while (plo < phi) {
        const uint32_t mid = plo + (phi - plo) / 2;
        if (set->pairs[2 * mid + 1] < lo) plo = mid + 1;
        else phi = mid;
    }
    // A miss here means the entry was unmatched or rejected, or that this frame could not be
    // paired at all.
    if (plo < set->pair_count && set->pairs[2 * plo + 1] == lo) {
        int32_t blended[12];
        motion_blend_entry(set->entries[c ^ 1][set->pairs[2 * plo]], e[lo], t, blended);
        motion_output(type, blended, out);
        return 1;
    }
    motion_output(type, e[lo].data, out);
    return 0;
}
