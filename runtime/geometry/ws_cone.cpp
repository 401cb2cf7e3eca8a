// ws_cone.cpp - angle widening and the aspect cone: guest culling done in
// world space, by a view half-angle or by a cone around the camera's forward
// vector, admitted over the wider horizontal field of the wide picture.
//
// The interpreter calls psx_ws_angle_site and psx_ws_aspect_cone_site at
// their rows (ADDI/ADDIU, SLTI and SLT); overlay shards call
// psx_ws_angle_widen and psx_ws_aspect_cone_result. Start-up configures the
// cone once. Emulation thread only.
//
// Design notes
//  (1) Angles are Q12 fractions of a turn (4096 = 360 degrees). A half-angle
//      is widened so that its tangent grows by (160 + M160) / 160, M160 being
//      the widening margin in 320-pixel units.
//  (2) The cone keeps an object the guest would reject only while it lies
//      in the widened cone; objects in the outer band (between the cone
//      widened by M minus the guard and by M) are kept only while the game's
//      object queue for their type has room beyond the reserve, so the extra
//      objects never crowd out ones the guest keeps itself.
//  (3) Per object and site, a state slot remembers whether it was kept: a
//      kept object stays kept while it is within the hysteresis band. Slots
//      live in a 512-slot table probed eight slots deep from a hash; a slot
//      unused for 120 frames, or the least recently used of the eight, is
//      taken. The table is cleared once whenever widening stops.
//  (4) Frames are the low 32 bits of the host frame counter, compared as
//      unsigned differences.
// Sections: state, angle widening, cone maths, cone decision, setter and
// debug copy.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "geometry/ws_internal.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
namespace {

// Per-row and global counters, in the order of WsAspectConeSiteDebug.
enum WsConeCounter : int32_t {
    CONE_CALLS, CONE_IDENTITY_43, CONE_VANILLA_KEEP, CONE_VISIBLE_KEEP, CONE_GUARD_KEEP, CONE_HYSTERESIS_KEEP,
    CONE_OUTSIDE_REJECT, CONE_QUEUE_REJECT, CONE_COUNTERS
};

struct WsConeRow {
    uint32_t address;                   // 29-bit
    uint32_t expected;
    uint32_t cosine;                    // Q10 cosine of the half-angle, 1..1023
    uint8_t  object_reg, x_reg, z_reg, y_reg;
    uint32_t queue_guard;               // 1 = refuse outer-band objects when their queue is nearly full
    uint64_t counters[CONE_COUNTERS];
};
static_assert(offsetof(WsConeRow, address) == 0 && sizeof(WsConeRow) % 4 == 0, "rows indexable by address");

struct WsConeSlot {
    uint32_t site, object;
    uint32_t frame;                     // last use
    uint8_t  keep;
};

constexpr int32_t CONE_ROWS = 256;
constexpr uint32_t CONE_SLOTS = 512;
constexpr uint32_t CONE_PROBES = 8;
constexpr uint32_t CONE_SLOT_AGE_FRAMES = 120;
constexpr int32_t CONE_QUEUES = 3;

}  // namespace

static WsConeRow ws_aspect_cone_sites[CONE_ROWS];
static int32_t ws_aspect_cone_n;
static WsRowIndex s_cone_ix;
static uint32_t ws_aspect_cone_forward_addr;
static int32_t ws_aspect_cone_forward_offsets[3] = {0, 2, 4};   // X, Z, Y halfwords
static int32_t ws_aspect_cone_object_type_offset;
static int32_t ws_aspect_cone_hysteresis_pixels, ws_aspect_cone_queue_reserve;
static uint32_t ws_aspect_cone_queue_count_addrs[CONE_QUEUES];
static int32_t ws_aspect_cone_queue_capacities[CONE_QUEUES];
static uint32_t ws_aspect_cone_queue_type_masks[CONE_QUEUES];
static uint64_t s_cone_counters[CONE_COUNTERS];
static uint32_t ws_aspect_cone_queue_highwater[CONE_QUEUES];
static WsConeSlot ws_aspect_cone_state[CONE_SLOTS];
static int32_t ws_aspect_cone_wide_latched;

static uint64_t ws_angle_calls, ws_angle_43_identity;
static int32_t ws_angle_max_vanilla, ws_angle_max_widened;

int32_t ws_cone_row_count(void) { return ws_aspect_cone_n; }
uint32_t ws_cone_row_address(int32_t row) { return ws_aspect_cone_sites[row].address; }

static uint32_t ws_frame_now(void) { return static_cast<uint32_t>(s_frame_count); }

//---- angle widening ------------------------------------------------------------------------------
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t m160)
{
    if (m160 <= 0 || angle == 0) return angle;
    if (static_cast<uint32_t>(angle) > 1023) return 1023;   // a negative angle too: widened to the right angle
    const double turn = 2.0 * M_PI / 4096.0;
    const double t = std::tan(angle * turn) * (m160 + 160.0) / 160.0;
    const double r = std::round(std::atan(t) / turn);   // half away from zero
    if (r <= 0) return 1;
    if (r >= 1024) return 1023;
    return static_cast<int32_t>(r);
}

void ws_angle_counters_clear(void)
{
    ws_angle_calls = ws_angle_43_identity = 0;
    ws_angle_max_vanilla = ws_angle_max_widened = 0;
}

static int32_t ws_angle_widen_counted(int32_t angle, int32_t m160)
{
    ++ws_angle_calls;
    if (m160 <= 0) {
        ++ws_angle_43_identity;
        return angle;
    }
    const int32_t widened = psx_ws_widen_angle_q12(angle, m160);
    if (angle > ws_angle_max_vanilla) ws_angle_max_vanilla = angle;
    if (widened > ws_angle_max_widened) ws_angle_max_widened = widened;
    return widened;
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out)
{
    const uint32_t site = pc & WS_SITE_MASK;
    if (!ws_filter_has(site) || ws_angle_row_find(site, word) < 0) return 0;
    if (out == nullptr) return 1;
    const int32_t angle = static_cast<int16_t>(word & 0xFFFF);
    *out = static_cast<uint32_t>(ws_angle_widen_counted(angle, ws_margin_160(psx_ws_x_margin())));
    return 1;
}

int32_t psx_ws_angle_widen(int32_t angle) { return ws_angle_widen_counted(angle, psx_ws_x_margin_320()); }

//---- cone maths ----------------------------------------------------------------------------------
int32_t psx_ws_aspect_cone_contains(int32_t px, int32_t pz, int32_t py, int32_t fx, int32_t fz, int32_t fy,
                                    int32_t cos_q10, int32_t widen)
{
    if (cos_q10 < 1 || cos_q10 > 1023 || widen < 0) return 0;
    const double h = std::hypot(static_cast<double>(fx), static_cast<double>(fz));
    if (h < 1.0) return 0;
    const double depth = (static_cast<double>(fx) * px + static_cast<double>(fz) * pz + static_cast<double>(fy) * py) / 4096.0;
    if (depth <= 0) return 0;   // behind the camera
    const double c = cos_q10 / 1024.0;
    const double radius = std::sqrt((1.0 - c * c) / (c * c)) * depth;
    const double vertical =
        std::fabs((static_cast<double>(fx) * fy * px - h * h * py + static_cast<double>(fz) * fy * pz) / (4096.0 * h));
    if (vertical > radius) return 0;
    const double lateral = std::fabs((static_cast<double>(fz) * px - static_cast<double>(fx) * pz) / h);
    return (widen + 160.0) / 160.0 * radius >= lateral ? 1 : 0;
}

//---- cone decision -------------------------------------------------------------------------------
static void ws_cone_count(WsConeRow& row, int32_t which)
{
    ++row.counters[which];
    ++s_cone_counters[which];
}

static void ws_cone_state_clear(void)
{
    std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
    ws_aspect_cone_wide_latched = 0;
}

// The state slot of (site, object), see (3).
static WsConeSlot& ws_cone_slot(uint32_t site, uint32_t object, uint32_t now)
{
    const uint32_t h = ((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u);
    uint32_t oldest = h & (CONE_SLOTS - 1), oldest_age = 0;
    for (uint32_t p = 0; p < CONE_PROBES; p++) {
        WsConeSlot& s = ws_aspect_cone_state[(h + p) & (CONE_SLOTS - 1)];
        if (s.site == site && s.object == object) {
            s.frame = now;
            return s;
        }
        const uint32_t age = now - s.frame;
        if (s.object == 0 || age > CONE_SLOT_AGE_FRAMES) {
            s = WsConeSlot{site, object, now, 0};
            return s;
        }
        if (p == 0 || age > oldest_age) {
            oldest = (h + p) & (CONE_SLOTS - 1);
            oldest_age = age;
        }
    }
    WsConeSlot& s = ws_aspect_cone_state[oldest];
    s = WsConeSlot{site, object, now, 0};
    return s;
}

static int32_t ws_cone_keep(WsConeRow& row, WsConeSlot& slot, int32_t which)
{
    ws_cone_count(row, which);
    slot.keep = 1;
    return 0;
}

static int32_t ws_cone_reject(WsConeRow& row, WsConeSlot& slot, int32_t which)
{
    ws_cone_count(row, which);
    slot.keep = 0;
    return 1;
}

// Outer-band objects are kept only while their queue has room past the reserve.
static int32_t ws_cone_queue_check(WsConeRow& row, WsConeSlot& slot, uint32_t object, int32_t keep_kind)
{
    if (object == 0) return ws_cone_reject(row, slot, CONE_QUEUE_REJECT);
    const uint32_t type = psx_read_byte(object + static_cast<uint32_t>(ws_aspect_cone_object_type_offset)) & 0xFF;
    if (type > 31) return ws_cone_keep(row, slot, keep_kind);
    int32_t q = 0;
    while (q < CONE_QUEUES && !((ws_aspect_cone_queue_type_masks[q] >> type) & 1)) ++q;
    if (q == CONE_QUEUES) return ws_cone_keep(row, slot, keep_kind);
    const int32_t capacity = ws_aspect_cone_queue_capacities[q];
    const uint32_t count_addr = ws_aspect_cone_queue_count_addrs[q];
    if (capacity <= 0 || count_addr == 0) return ws_cone_keep(row, slot, keep_kind);
    const int32_t count = static_cast<int32_t>(psx_read_half(count_addr) & 0xFFFF);
    if (ws_aspect_cone_queue_reserve >= capacity || count >= capacity - ws_aspect_cone_queue_reserve)
        return ws_cone_reject(row, slot, CONE_QUEUE_REJECT);
    return ws_cone_keep(row, slot, keep_kind);
}

int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t plain, uint32_t object, int32_t px, int32_t pz, int32_t py)
{
    const uint32_t site = pc & WS_SITE_MASK;
    if (ws_aspect_cone_n == 0 || !ws_filter_has(site)) return plain;
    const int32_t p = ws_row_index_first(&s_cone_ix, &ws_aspect_cone_sites[0].address, sizeof(WsConeRow) / 4, site);
    if (p >= s_cone_ix.n || ws_aspect_cone_sites[s_cone_ix.order[p]].address != site) return plain;
    WsConeRow& row = ws_aspect_cone_sites[s_cone_ix.order[p]];
    ws_cone_count(row, CONE_CALLS);

    const int32_t m = ws_margin_160(psx_ws_x_margin());
    if (m <= 0) {
        ++row.counters[CONE_IDENTITY_43];
        ++s_cone_counters[CONE_IDENTITY_43];
        if (ws_aspect_cone_wide_latched) ws_cone_state_clear();   // widening stopped: forget every object
        return plain;
    }
    ws_aspect_cone_wide_latched = 1;
    for (int32_t q = 0; q < CONE_QUEUES; q++) {
        if (ws_aspect_cone_queue_count_addrs[q] == 0) continue;
        const uint32_t count = psx_read_half(ws_aspect_cone_queue_count_addrs[q]) & 0xFFFF;
        if (count > ws_aspect_cone_queue_highwater[q]) ws_aspect_cone_queue_highwater[q] = count;
    }
    WsConeSlot& slot = ws_cone_slot(site, object, ws_frame_now());
    if (plain == 0) return ws_cone_keep(row, slot, CONE_VANILLA_KEEP);

    const int32_t g = ws_margin_160(ws_cull_guard_pixels);
    const int32_t inner = g < m ? m - g : 0;
    int32_t f[3];   // X, Z, Y
    for (int32_t i = 0; i < 3; i++)
        f[i] = static_cast<int16_t>(psx_read_half(ws_aspect_cone_forward_addr +
                                                  static_cast<uint32_t>(ws_aspect_cone_forward_offsets[i])));
    const auto contains = [&](int32_t widen) {
        return psx_ws_aspect_cone_contains(px, pz, py, f[0], f[1], f[2], static_cast<int32_t>(row.cosine), widen) != 0;
    };
    if (contains(inner)) return ws_cone_keep(row, slot, CONE_VISIBLE_KEEP);
    if (contains(m)) {
        if (!row.queue_guard) return ws_cone_keep(row, slot, CONE_GUARD_KEEP);
        return ws_cone_queue_check(row, slot, object, CONE_GUARD_KEEP);
    }
    if (slot.keep && contains(m + ws_margin_160(ws_aspect_cone_hysteresis_pixels))) {
        if (!row.queue_guard) return ws_cone_keep(row, slot, CONE_HYSTERESIS_KEEP);
        return ws_cone_queue_check(row, slot, object, CONE_HYSTERESIS_KEEP);
    }
    return ws_cone_reject(row, slot, CONE_OUTSIDE_REJECT);
}

int psx_ws_aspect_cone_site(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t plain, uint32_t* out)
{
    const uint32_t site = pc & WS_SITE_MASK;
    if (ws_aspect_cone_n == 0 || !ws_filter_has(site)) return 0;
    const WsConeRow* row = nullptr;
    for (int32_t p = ws_row_index_first(&s_cone_ix, &ws_aspect_cone_sites[0].address, sizeof(WsConeRow) / 4, site);
         p < s_cone_ix.n && row == nullptr; p++) {
        const WsConeRow& r = ws_aspect_cone_sites[s_cone_ix.order[p]];
        if (r.address != site) break;
        if (word == 0 || r.expected == word) row = &r;   // word 0: by address alone
    }
    if (row == nullptr) return 0;
    if (out == nullptr) return 1;
    const uint32_t* const gpr = ctx->gpr;
    const auto low16 = [](uint32_t v) { return static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF)); };
    *out = static_cast<uint32_t>(psx_ws_aspect_cone_result(pc, static_cast<int32_t>(plain), gpr[row->object_reg],
                                                           low16(gpr[row->x_reg]), low16(gpr[row->z_reg]),
                                                           low16(gpr[row->y_reg])));
    return 1;
}

//---- setter and debug copy -----------------------------------------------------------------------
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cosines,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* queue_guards, int32_t n, uint32_t forward_addr,
                            const uint32_t forward_offsets[3], int32_t object_type_offset, int32_t hysteresis_pixels,
                            int32_t queue_reserve, const uint32_t queue_count_addrs[3],
                            const uint32_t queue_capacities[3], const uint32_t queue_type_masks[3])
{
    const int32_t count = addresses == nullptr || expected == nullptr || n <= 0 ? 0 : (n < CONE_ROWS ? n : CONE_ROWS);
    ws_aspect_cone_n = 0;
    std::memset(ws_aspect_cone_sites, 0, sizeof ws_aspect_cone_sites);
    const auto reg = [](const int32_t* a, int32_t i) { return static_cast<uint8_t>(a != nullptr ? a[i] & 31 : 0); };
    for (int32_t i = 0; i < count; i++) {
        WsConeRow& r = ws_aspect_cone_sites[i];
        r.address = addresses[i] & WS_SITE_MASK;
        r.expected = expected[i];
        r.cosine = cosines != nullptr ? static_cast<uint32_t>(cosines[i]) : 0;
        r.object_reg = reg(object_regs, i);
        r.x_reg = reg(x_regs, i);
        r.z_reg = reg(z_regs, i);
        r.y_reg = reg(y_regs, i);
        r.queue_guard = queue_guards == nullptr || queue_guards[i] != 0 ? 1 : 0;
    }
    ws_row_index_build(&s_cone_ix, &ws_aspect_cone_sites[0].address, count, sizeof(WsConeRow) / 4);
    ws_aspect_cone_forward_addr = forward_addr;
    for (int32_t i = 0; i < 3; i++) {
        ws_aspect_cone_forward_offsets[i] = forward_offsets != nullptr ? static_cast<int32_t>(forward_offsets[i]) : 2 * i;
        ws_aspect_cone_queue_count_addrs[i] = queue_count_addrs != nullptr ? queue_count_addrs[i] : 0;
        ws_aspect_cone_queue_capacities[i] = queue_capacities != nullptr ? static_cast<int32_t>(queue_capacities[i]) : 0;
        ws_aspect_cone_queue_type_masks[i] = queue_type_masks != nullptr ? queue_type_masks[i] : 0;
        ws_aspect_cone_queue_highwater[i] = 0;
    }
    ws_aspect_cone_object_type_offset = object_type_offset;
    ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    ws_aspect_cone_queue_reserve = queue_reserve;
    std::memset(s_cone_counters, 0, sizeof s_cone_counters);
    ws_cone_state_clear();
    ws_aspect_cone_n = count;
    ws_sites_refresh();
}

int32_t gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out)
{
    const uint32_t site = address & WS_SITE_MASK;
    for (int32_t i = 0; i < ws_aspect_cone_n; i++) {
        const WsConeRow& r = ws_aspect_cone_sites[i];
        if (r.address != site) continue;
        if (out != nullptr) {
            const uint64_t* c = r.counters;
            *out = WsAspectConeSiteDebug{r.address | 0x80000000u, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
        }
        return 1;
    }
    return 0;
}

void ws_cone_debug_counters(uint64_t cone[8], uint32_t high[3], uint64_t angle[2], int32_t angle_max[2])
{
    for (int32_t i = 0; i < CONE_COUNTERS; i++) cone[i] = s_cone_counters[i];
    for (int32_t q = 0; q < CONE_QUEUES; q++) high[q] = ws_aspect_cone_queue_highwater[q];
    angle[0] = ws_angle_calls;
    angle[1] = ws_angle_43_identity;
    angle_max[0] = ws_angle_max_vanilla;
    angle_max[1] = ws_angle_max_widened;
}
