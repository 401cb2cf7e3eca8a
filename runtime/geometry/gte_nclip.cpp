// gte_nclip.cpp - NCLIP: the console's doubled screen-triangle area, and the
// back-face decisions this system takes beside it from the precise sub-pixel
// positions of the precision layer.
//
// Integer screen positions get the sign of thin, far or edge-saturated
// triangles wrong. Each NCLIP therefore also keeps the precise sign of the
// same triangle (when the precision layer has all three vertices) for the
// guest's next branch, which the widescreen back-face evaluator and overlay
// code ask about through the sign queries; statistics are kept per guest site
// and per guest function. Emulation thread only.
//
// Design notes
//  (1) "last" describes the latest NCLIP, "previous" the one before; every
//      NCLIP rolls last into previous first.
//  (2) A precise answer applies only to the value that NCLIP produced
//      (value == last native) and only in the timeline generation it was
//      computed in; a generation bump clears the precise marks.
//  (3) Zero safe: the native area was 0 and every vertex sits exactly on the
//      pixel it was rounded to, inside the screen and in front, so the
//      precise sign may decide the zero. Any register write or command
//      clears the mark.
//  (4) Inside a speculative scope or the replay sandbox nothing precise is
//      computed and nothing is counted.
// Sections: state, statistics tables, the command, queries.
#include <cstring>

#include "gte_internal.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_gte_services.h"

//---- state ------------------------------------------------------------------------------------------
struct NclipRecord {
    int32_t  native;          // MAC0 of that NCLIP
    bool     precise_valid;   // a precise sign was computed
    int8_t   precise_sign;    // -1, 0 or 1
    bool     hsat;            // a vertex sat on the left or right limit with its precise x beyond it
    uint32_t generation;      // timeline generation of the precise sign
};

struct NclipTable {
    GteNclipStat slot[GTE_NCLIP_STAT_SLOTS];
    uint32_t dropped;         // records that found no slot
};

static struct {
    NclipRecord last, previous;
    bool        last_zero_safe;
    uint64_t    precise_hits, fallbacks, disagreements;
    NclipTable  sites, funcs;
} s_nclip;
static int32_t s_nclip_exact_enabled = 1;

void gte_nclip_reset(void)
{
    std::memset(&s_nclip, 0, sizeof s_nclip);
    s_nclip_exact_enabled = 1;
}

void gte_nclip_clear_zero_safe(void) { s_nclip.last_zero_safe = false; }

void gte_nclip_generation_bumped(void)
{
    s_nclip.last.precise_valid = false;
    s_nclip.last_zero_safe = false;
    s_nclip.previous.precise_valid = false;
}

static inline bool quiet_scope(void) { return gte_precision_speculative_active() || gte_replay_sandbox_active(); }
static inline int32_t sign_of(int64_t v) { return (v > 0) - (v < 0); }
static inline int32_t sx_of(uint32_t sxy) { return static_cast<int16_t>(sxy); }
static inline int32_t sy_of(uint32_t sxy) { return static_cast<int16_t>(sxy >> 16); }
static inline uint32_t frame_low(void) { return static_cast<uint32_t>(s_frame_count); }

//---- statistics tables -----------------------------------------------------------------------------------
// Open addressing from a multiplicative hash, at most one pass over the
// table. Key 0 marks an empty slot, so a record for address 0 is kept as 1.
static GteNclipStat* stat_slot(NclipTable* t, uint32_t key)
{
    if (key == 0) key = 1;
    uint32_t i = (key * 0x9E3779B1u) >> 24;
    for (int32_t probe = 0; probe < GTE_NCLIP_STAT_SLOTS; probe++, i = (i + 1) & (GTE_NCLIP_STAT_SLOTS - 1)) {
        GteNclipStat& e = t->slot[i];
        if (e.key == key) return &e;
        if (e.key == 0) {
            e.key = key;
            return &e;
        }
    }
    t->dropped++;
    return nullptr;
}

static int32_t stat_copy(const NclipTable* t, GteNclipStat* out, int32_t capacity)
{
    if (!out || capacity < 1) return 0;
    int32_t n = 0;
    for (const GteNclipStat& e : t->slot) {
        if (e.key == 0) continue;
        if (n == capacity) break;
        out[n++] = e;
    }
    return n;
}

//---- the command ---------------------------------------------------------------------------------------
// The precise sign of the triangle from its 16.16 positions, with the
// per-vertex tests of (3); false when a position is missing.
static bool precise_sign(const GTEState* s)
{
    int32_t x[3], y[3];
    for (uint32_t i = 0; i < 3; i++)
        if (!pgxp_get_gte_sxy_checked(i, s->SXY[i], 1, &x[i], &y[i])) return false;

    s_nclip.precise_hits++;
    const __int128 cross = static_cast<__int128>(int64_t{x[1]} - x[0]) * (int64_t{y[2]} - y[0]) -
                           static_cast<__int128>(int64_t{x[2]} - x[0]) * (int64_t{y[1]} - y[0]);
    NclipRecord& last = s_nclip.last;
    last.precise_sign = static_cast<int8_t>((cross > 0) - (cross < 0));
    last.precise_valid = true;
    last.generation = gte_geometry_generation();

    const int64_t h = gte_h_scaled(s->H);
    bool match = true, inside = true, any_hsat = false, on_limit = false;
    for (int i = 0; i < 3; i++) {
        const int32_t sx = sx_of(s->SXY[i]), sy = sy_of(s->SXY[i]);
        const int32_t px = x[i] >> 16, py = y[i] >> 16;
        const int64_t z = s->SZ[i + 1];
        if (py != sy || px < -0xFFF || px > 0xFFF || z == 0 || z < h / 2) match = false;
        if (sx >= -0x3FF && sx <= 0x3FE) {
            if (sy < -0x3FF || sy > 0x3FE || h >= 2 * z) inside = false;
            if (px != sx) match = false;
        } else if ((sx == 0x3FF && px > 0x3FF) || (sx == -0x400 && px < -0x400)) {
            any_hsat = true;
            inside = false;
        } else {
            inside = false;
            if (px != sx) match = false;
        }
        if (sx == -0x400 || sx == 0x3FF || sy == -0x400 || sy == 0x3FF) on_limit = true;
    }
    last.hsat = any_hsat && match;
    s_nclip.last_zero_safe = s->MAC[0] == 0 && match && inside && !any_hsat;

    const bool disagree = (cross > 0 && s->MAC[0] <= 0) || (cross < 0 && s->MAC[0] >= 0);
    if (disagree) s_nclip.disagreements++;
    if (GteNclipStat* e = stat_slot(&s_nclip.funcs, g_debug_last_store_pc)) {
        e->count++;
        e->first += disagree;
        e->second += on_limit;
        e->last_frame = frame_low();
    }
    return true;
}

// Projective views: the sign of the determinant of the three projection records.
static void projective_override(GTEState* s)
{
    float r[3][4];
    for (uint32_t i = 0; i < 3; i++)
        if (!pgxp_get_gte_projection(i, s->SXY[i], r[i])) return;
    const float d = r[0][0] * (r[1][1] * r[2][2] - r[2][1] * r[1][2]) - r[0][1] * (r[1][0] * r[2][2] - r[2][0] * r[1][2]) +
                    r[0][2] * (r[1][0] * r[2][1] - r[2][0] * r[1][1]);
    const int32_t sd = (d > 0.0f) - (d < 0.0f);
    if (sd != 0 && sd != sign_of(s->MAC[0])) s->MAC[0] = sd;
}

void gte_nclip(GTEState* s, uint32_t)
{
    // The console's area.
    const int64_t sx0 = sx_of(s->SXY[0]), sy0 = sy_of(s->SXY[0]);
    const int64_t sx1 = sx_of(s->SXY[1]), sy1 = sy_of(s->SXY[1]);
    const int64_t sx2 = sx_of(s->SXY[2]), sy2 = sy_of(s->SXY[2]);
    const int64_t native = (sy1 - sy2) * sx0 + (sy2 - sy0) * sx1 + (sy0 - sy1) * sx2;
    s->FLAG = native > 0x7FFFFFFFLL ? GTE_FLAG_MAC0_POS : native < -0x80000000LL ? GTE_FLAG_MAC0_NEG : 0;
    s->MAC[0] = static_cast<int32_t>(native);

    const bool quiet = quiet_scope();

    // Geometry correction may replace a sign the precise area contradicts.
    if (gte_geometry_correction_enabled() && !quiet && !psx_overlay_shadow_diff_active()) {
        int64_t p = 0;
        if (pgxp_gte_nclip_precise(s->SXY[0], s->SXY[1], s->SXY[2], &p) == 1 && sign_of(p) != 0 &&
            sign_of(p) != sign_of(s->MAC[0])) {
            const int32_t culling = pgxp_culling();
            if (culling) {
                // The area in 16.16 x 16.16 units back to pixels, rounded, at least 1.
                const uint64_t a = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
                uint64_t mag = (a >> 32) + (((a & 0xFFFFFFFFu) + 0x80000000u) >> 32);
                if (mag < 1) mag = 1;
                if (mag > 0x7FFFFFFF) mag = 0x7FFFFFFF;
                s->MAC[0] = sign_of(p) * static_cast<int32_t>(mag);
            }
            pgxp_note_nclip(1, culling);
        }
    }

    // Roll the bookkeeping (1).
    s_nclip.previous = s_nclip.last;
    s_nclip.previous.precise_valid = s_nclip.last.precise_valid && !quiet;
    s_nclip.last.precise_valid = false;
    s_nclip.last.hsat = false;
    s_nclip.last_zero_safe = false;
    s_nclip.last.native = s->MAC[0];

    // The precise sign.
    const bool wanted = gpu_ws_precise_nclip_enabled() != 0;
    if (wanted && !quiet) {
        if (!precise_sign(s)) s_nclip.fallbacks++;
    }

    // Projective views.
    if (g_gte_proj.pose.projective != 0 && gpu_render_projective_enabled()) projective_override(s);

    // FLAG's error summary bit over whatever the steps above set.
    gte_flag_summarise(s);
}

//---- queries ---------------------------------------------------------------------------------------------
static inline bool current(const NclipRecord& r) { return r.generation == gte_geometry_generation(); }

int32_t gte_nclip_exact_sign(int32_t value, uint32_t site)
{
    int32_t result = sign_of(value);
    bool used = false;
    if (s_nclip_exact_enabled && s_nclip.last.precise_valid && value == s_nclip.last.native) {
        result = s_nclip.last.precise_sign;
        used = true;
    }
    if (quiet_scope()) return result;
    if (GteNclipStat* e = stat_slot(&s_nclip.sites, site)) {
        e->count++;
        if (used) e->first += result != sign_of(value);
        else e->second++;
        e->last_frame = frame_low();
    }
    return result;
}

static int32_t wide_sign(const NclipRecord& r, int32_t value, int32_t* sign)
{
    if (!r.precise_valid || !r.hsat || value != r.native || !current(r) || quiet_scope()) return 0;
    if (sign) *sign = r.precise_sign;
    return 1;
}

int32_t gte_nclip_native_wide_sign(int32_t value, int32_t* sign) { return wide_sign(s_nclip.last, value, sign); }

int32_t gte_nclip_native_wide_previous_sign(int32_t value, int32_t* sign)
{
    return wide_sign(s_nclip.previous, value, sign);
}

int32_t gte_nclip_zero_positive(int32_t value, uint32_t site)
{
    if (quiet_scope()) return 0;
    const NclipRecord& last = s_nclip.last;
    const bool trusted = s_nclip.last_zero_safe && current(last) && !psx_overlay_shadow_diff_active();
    const bool answer = trusted && value == 0 && last.native == 0 && s_nclip_exact_enabled &&
                        gpu_ws_precise_nclip_enabled() && last.precise_valid && last.precise_sign > 0;
    if (GteNclipStat* e = stat_slot(&s_nclip.sites, site)) {
        e->count++;
        if (trusted) e->first += answer;
        else e->second++;
        e->last_frame = frame_low();
    }
    return answer ? 1 : 0;
}

void gte_nclip_exact_set_enabled(int32_t on) { s_nclip_exact_enabled = on != 0; }
int32_t gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled; }

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements)
{
    if (hits) *hits = s_nclip.precise_hits;
    if (fallbacks) *fallbacks = s_nclip.fallbacks;
    if (disagreements) *disagreements = s_nclip.disagreements;
}

int32_t gte_nclip_func_stats(GteNclipStat* out, int32_t capacity) { return stat_copy(&s_nclip.funcs, out, capacity); }
int32_t gte_nclip_site_stats(GteNclipStat* out, int32_t capacity) { return stat_copy(&s_nclip.sites, out, capacity); }

void gte_nclip_stats_reset(void)
{
    std::memset(&s_nclip.sites, 0, sizeof s_nclip.sites);
    std::memset(&s_nclip.funcs, 0, sizeof s_nclip.funcs);
}

void gte_nclip_dropped(uint32_t* site_dropped, uint32_t* func_dropped)
{
    if (site_dropped) *site_dropped = s_nclip.sites.dropped;
    if (func_dropped) *func_dropped = s_nclip.funcs.dropped;
}
