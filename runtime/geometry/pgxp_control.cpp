// pgxp_control.cpp - whether the precision layer runs and how strict it is:
// the switches, the suppression counter (the GTE's speculative scopes and
// replay sandbox), the projective scope of one draw, the checkpoint that a
// render pass rolls back, the statistics and the arming at game start.
//
// "active" is enabled and not suppressed; every hook and the interpreter
// test it (g_pgxp_active). A switch that changes what shadows mean bumps the
// generation, deferred to the last suppression's end while suppressed.
//
// The checkpoint copies the small stores whole at its outermost begin and
// logs each memory or scratchpad shadow once, before its first change, so a
// rollback costs what the pass touched. A log that cannot grow makes the
// checkpoint lossy: its rollback then discards every shadow instead, which
// loses precision but never leaves a wrong shadow current.
#include <cstdlib>
#include <cstring>

#include "geometry/pgxp_internal.h"
#include "gpu/gpu_precise.h"

// One bit for each shadow that can be logged: the memory shadows first, plus 256 more. The bitmap
// takes a eighth of this in bytes, so bit 10 is mask 4 in byte 1.
static constexpr uint64_t k_ck_bits = PGXP_MEM_SHADOWS + 256;

//---- switches ------------------------------------------------------------------------------------
void pgxp_set_enabled(int32_t on)
{
    on = on != 0;
    if (on) {
        // Asked for on each enable request, even when the layer is already on, because it comes
        // before the early return. Its outcome is not tested here; only the memory store decides
        // whether the layer may run.
        pgxp_alloc_store_ring();
        // Already running with a store: returning here avoids a generation bump that would throw
        // away shadows that are still good.
        if (g_pgxp.mem && g_pgxp.enabled) return;
        if (!pgxp_alloc_mem()) {
            if (!g_pgxp.enabled) return;   // stays off
            on = 0;                        // cannot stay on without its memory store
        }
    } else if (!g_pgxp.enabled) {
        return;
    }
    g_pgxp.enabled = on;
    // Shadows made before the switch must not count as current after it. Under suppression the
    // bump is only noted, and pgxp_suppress_end carries it out when the depth returns to zero.
    if (g_pgxp.suppress != 0) {
        g_pgxp.deferred = 1;
    } else {
        pgxp_bump_generation();
    }
    // g_pgxp_active is a cached result, so it has to be refreshed after each change to enabled or
    // suppress.
    pgxp_refresh_active();
}

int32_t pgxp_enabled(void) { return g_pgxp.enabled; }
int32_t pgxp_active(void) { return g_pgxp_active; }

// Unlike the projection switch below, this leaves the generation alone, so existing shadows stay
// current across a change of mode.
void pgxp_set_cpu_mode(int32_t on) { g_pgxp.cpu_mode = on != 0; }
int32_t pgxp_cpu_mode(void) { return g_pgxp.cpu_mode; }
void pgxp_set_projection_tracking(int32_t on)
{
    on = on != 0;
    // Setting the same value again must cost nothing, since a real change invalidates all shadows.
    if (on == g_pgxp.tracking) return;
    g_pgxp.tracking = on;
    pgxp_invalidate_all();
}
int32_t pgxp_projection_tracking(void) { return g_pgxp.tracking; }
void pgxp_set_tolerance(float pixels) { g_pgxp.tolerance = pixels; }
float pgxp_tolerance(void) { return g_pgxp.tolerance; }
void pgxp_set_position_fallback(int32_t on) { g_pgxp.fallback = on != 0; }
int32_t pgxp_position_fallback(void) { return g_pgxp.fallback; }
void pgxp_set_preserve_projection(int32_t on) { g_pgxp.preserve = on != 0; }
int32_t pgxp_preserve_projection(void) { return g_pgxp.preserve; }
void pgxp_set_culling(int32_t on) { g_pgxp.culling = on != 0; }
int32_t pgxp_culling(void) { return g_pgxp.culling; }

void pgxp_mod_request(int32_t enabled, int32_t cpu_mode, int32_t culling)
{
    g_pgxp.req = enabled != 0;
    // The two extras count only together with the main request: a call with (0, 1, 1) stores three
    // zeros.
    g_pgxp.req_cpu = g_pgxp.req && cpu_mode != 0;
    g_pgxp.req_cull = g_pgxp.req && culling != 0;
}

int32_t pgxp_mod_requested(int32_t* cpu_mode, int32_t* culling)
{
    if (cpu_mode) *cpu_mode = g_pgxp.req_cpu;
    if (culling) *culling = g_pgxp.req_cull;
    return g_pgxp.req;
}

int32_t pgxp_mod_request_take(int32_t* cpu_mode, int32_t* culling)
{
    // Read before the clearing below. The request is used up by this call, so a second take
    // without a new request returns zero in all three places.
    const int32_t r = pgxp_mod_requested(cpu_mode, culling);
    g_pgxp.req = g_pgxp.req_cpu = g_pgxp.req_cull = 0;
    return r;
}

//---- suppression ---------------------------------------------------------------------------------
int32_t pgxp_suppress_begin(void)
{
    // Scopes nest by counting, so each begin needs its own end. The return value is the state
    // after the refresh, not the one before the scope.
    ++g_pgxp.suppress;
    pgxp_refresh_active();
    return g_pgxp_active;
}

int32_t pgxp_suppress_end(void)
{
    // An end without a begin is ignored, which keeps the counter from going negative.
    if (g_pgxp.suppress == 0) return 0;
    // Only the step from 1 to 0 pays the owed bump. However many switches changed inside the
    // scopes, the generation moves once; a step from 2 to 1 leaves the debt standing.
    if (--g_pgxp.suppress == 0 && g_pgxp.deferred) {
        g_pgxp.deferred = 0;
        pgxp_bump_generation();
    }
    pgxp_refresh_active();
    return g_pgxp_active;
}

int32_t pgxp_test_suppress_depth(void) { return g_pgxp.suppress; }
int32_t pgxp_test_active(void) { return g_pgxp_active; }

//---- projective scope ----------------------------------------------------------------------------
int32_t pgxp_projective_scope_begin(PgxpProjectiveScope* scope)
{
    // A scope that is already active is refused, because a second begin would overwrite the saved
    // state that its end has to restore.
    if (!scope || scope->active) return 0;
    scope->previous_enabled = static_cast<uint32_t>(g_pgxp.enabled);
    scope->previous_cpu_mode = static_cast<uint32_t>(g_pgxp.cpu_mode);
    if (!g_pgxp.enabled) {
        pgxp_alloc_store_ring();
        // On failure enabled, cpu_mode and scope->active are all still untouched, so the matching
        // end call does nothing.
        if (!g_pgxp.store_ring || !pgxp_alloc_mem()) return 0;
        g_pgxp.enabled = 1;
        // Shadows left from before the layer was switched on were not kept up to date while it was
        // off, so they are dropped.
        pgxp_invalidate_all();
        pgxp_refresh_active();
    }
    // CPU mode is forced for the whole scope, also when the layer was already enabled by the user.
    g_pgxp.cpu_mode = 1;
    scope->active = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope)
{
    if (!scope || !scope->active) return;
    g_pgxp.cpu_mode = static_cast<int32_t>(scope->previous_cpu_mode);
    // The layer is switched off only if this scope switched it on and nothing else has switched it
    // off since.
    if (!scope->previous_enabled && g_pgxp.enabled) {
        g_pgxp.enabled = 0;
        pgxp_invalidate_all();
        pgxp_refresh_active();
    }
    scope->active = 0;
}

//---- checkpoint ----------------------------------------------------------------------------------
void pgxp_ck_log(PGXPValue* shadow, uint64_t bit)
{
    // Once lossy, further entries gain nothing, since the rollback gives up on the exact state
    // anyway.
    if (g_pgxp.ck_lossy) return;
    // Log entries hold raw pointers into the store that was current at the outermost begin. With
    // no bitmap, or with another store in place, the log cannot describe the changes.
    if (!g_pgxp.ck_bits || g_pgxp.ck_mem != g_pgxp.mem) {
        g_pgxp.ck_lossy = 1;
        return;
    }
    uint8_t& byte = g_pgxp.ck_bits[bit >> 3];
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    // A set bit means the value from before the pass is already in the log. Logging again would
    // record a value the pass itself produced.
    if (byte & mask) return;
    if (g_pgxp.ck_count == g_pgxp.ck_cap) {
        // Capacity starts at 65536 entries and doubles when full, to 131072 and so on. The buffer
        // is kept between checkpoints, so later passes reuse its size.
        const uint64_t cap = g_pgxp.ck_cap ? g_pgxp.ck_cap * 2 : 65536;
        auto* grown = static_cast<PgxpLogEntry*>(geometry_alloc_zeroed(sizeof(PgxpLogEntry) * cap));
        if (!grown) {
            // The old log stays intact, so the entries it holds are still written back on
            // rollback.
            g_pgxp.ck_lossy = 1;
            return;
        }
        if (g_pgxp.ck_log) std::memcpy(grown, g_pgxp.ck_log, sizeof(PgxpLogEntry) * g_pgxp.ck_count);
        std::free(g_pgxp.ck_log);
        g_pgxp.ck_log = grown;
        g_pgxp.ck_cap = cap;
    }
    // Marked only once there is room for the entry, so bit and entry exist together and the
    // rollback can clear every bit it finds in the log.
    byte |= mask;
    // The old value is copied here, so the caller must log before it writes to the shadow.
    g_pgxp.ck_log[g_pgxp.ck_count++] = PgxpLogEntry{shadow, bit, *shadow};
}

void pgxp_checkpoint_begin(void)
{
    // Inner begins only count; the state saved is that of the outermost one.
    if (g_pgxp.ck_depth++ != 0) return;
    if (!g_pgxp.ck_bits) {
        g_pgxp.ck_bits = static_cast<uint8_t*>(geometry_alloc_zeroed(k_ck_bits / 8));
        // The pointer stays null after a failure, so the next outermost begin tries the allocation
        // again.
        if (!g_pgxp.ck_bits) g_pgxp.ck_lossy = 1;
    }
    // The bitmap is not wiped here. It relies on being zeroed when allocated and on the rollback
    // clearing the bit of each entry.
    g_pgxp.ck_count = 0;
    g_pgxp.ck_mem = g_pgxp.mem;
    std::memcpy(g_pgxp.ck_reg, g_pgxp.reg, sizeof g_pgxp.reg);
    std::memcpy(g_pgxp.ck_gd, g_pgxp.gd, sizeof g_pgxp.gd);
    std::memcpy(g_pgxp.ck_gc, g_pgxp.gc, sizeof g_pgxp.gc);
    std::memcpy(g_pgxp.ck_sreg, g_pgxp.sreg, sizeof g_pgxp.sreg);
    std::memcpy(g_pgxp.ck_sgd, g_pgxp.sgd, sizeof g_pgxp.sgd);
    std::memcpy(g_pgxp.ck_sgc, g_pgxp.sgc, sizeof g_pgxp.sgc);
    // Saved as well, so that a bump made during the pass can be undone and the restored shadows
    // match the generation again.
    g_pgxp.ck_generation = g_pgxp.generation;
    g_pgxp.ck_suppress = static_cast<uint32_t>(g_pgxp.suppress);
    g_pgxp.ck_deferred = g_pgxp.deferred;
}

void pgxp_checkpoint_rollback(void)
{
    if (g_pgxp.ck_depth == 0) return;
    // An inner rollback only lowers the depth. Its changes stay in place until the outermost
    // rollback undoes them all.
    if (--g_pgxp.ck_depth != 0) return;
    for (uint64_t i = g_pgxp.ck_count; i-- > 0;) {
        const PgxpLogEntry& e = g_pgxp.ck_log[i];
        *e.shadow = e.old;
        // Clearing bit by bit leaves the bitmap empty for the next checkpoint at a cost that
        // follows the log, not the size of memory.
        g_pgxp.ck_bits[e.bit >> 3] &= static_cast<uint8_t>(~(1u << (e.bit & 7)));
    }
    g_pgxp.ck_count = 0;
    std::memcpy(g_pgxp.reg, g_pgxp.ck_reg, sizeof g_pgxp.reg);
    std::memcpy(g_pgxp.gd, g_pgxp.ck_gd, sizeof g_pgxp.gd);
    std::memcpy(g_pgxp.gc, g_pgxp.ck_gc, sizeof g_pgxp.gc);
    std::memcpy(g_pgxp.sreg, g_pgxp.ck_sreg, sizeof g_pgxp.sreg);
    std::memcpy(g_pgxp.sgd, g_pgxp.ck_sgd, sizeof g_pgxp.sgd);
    std::memcpy(g_pgxp.sgc, g_pgxp.ck_sgc, sizeof g_pgxp.sgc);
    g_pgxp.deferred = g_pgxp.ck_deferred;
    g_pgxp.generation = g_pgxp.ck_generation;
    g_pgxp.suppress = static_cast<int32_t>(g_pgxp.ck_suppress);
    // The log was complete and belongs to the present store, so the saved generation can stand and
    // no precision is lost.
    if (!g_pgxp.ck_lossy && g_pgxp.mem == g_pgxp.ck_mem) {
        pgxp_refresh_active();
        return;
    }
    g_pgxp.ck_lossy = 0;
    // Applied on top of the restored suppression state: if the pass began under suppression, the
    // bump waits for its end.
    if (g_pgxp.suppress != 0) g_pgxp.deferred = 1;
    else pgxp_bump_generation();
    pgxp_refresh_active();
}

int32_t pgxp_checkpoint_depth(void) { return static_cast<int32_t>(g_pgxp.ck_depth); }

//---- statistics ----------------------------------------------------------------------------------
void pgxp_get_stats(PgxpStats* out)
{
    if (out) *out = g_pgxp.stats;
}

void pgxp_note_triangle(int32_t found)
{
    // Three or more precise vertices, one or two, and none each have their own counter.
    if (found >= 3) ++g_pgxp.stats.tri_precise3;
    else if (found >= 1) ++g_pgxp.stats.tri_precise12;
    else ++g_pgxp.stats.tri_precise0;
}

void pgxp_note_rect_bypass(int32_t all_precise)
{
    if (all_precise) ++g_pgxp.stats.rect_all_precise;
    else ++g_pgxp.stats.rect_some_precise;
}

void pgxp_note_nclip(int32_t disagreed, int32_t culled)
{
    // nclip_applied therefore counts a subset of nclip_disagreed; a cull without disagreement is
    // not recorded.
    if (!disagreed) return;
    ++g_pgxp.stats.nclip_disagreed;
    if (culled) ++g_pgxp.stats.nclip_applied;
}

//---- arming --------------------------------------------------------------------------------------
void psx_pgxp_session_reset(void) { pgxp_mod_request(0, 0, 0); }

// -1 unset, 1 when the first character is present and not '0', else 0.
static int32_t env_switch(const char* name)
{
    const char* v = std::getenv(name);
    if (!v) return -1;
    // Only the first character counts: "0" and "01" give 0, an empty value gives 0, and "off"
    // gives 1.
    return (v[0] != '\0' && v[0] != '0') ? 1 : 0;
}

PgxpSessionSettings* psx_pgxp_session_arm(PgxpSessionSettings* out, const PgxpArmConfig* cfg, int32_t report[12])
{
    const PgxpArmConfig none{};
    // A null cfg behaves like a default-built one, so the code below needs no further null tests.
    const PgxpArmConfig& c = cfg ? *cfg : none;
    const int32_t e_gc = env_switch("PSX_GEOMETRY_CORRECTION");
    const int32_t e_pt = env_switch("PSX_PERSPECTIVE_TEXTURING");
    const int32_t e_cpu = env_switch("PSX_PGXP_CPU_MODE");
    const int32_t e_cull = env_switch("PSX_PGXP_CULLING");
    int32_t r_cpu = 0, r_cull = 0;
    // Taken even when the environment overrides the result, so a request cannot carry over into
    // the next session.
    const int32_t m = pgxp_mod_request_take(&r_cpu, &r_cull);
    // mod_only silences just the three switches read below. Tolerance, position fallback and
    // projection keeping still come from the config.
    const bool counted = c.mod_only == 0;
    const int32_t c_gc = counted && c.geometry_correction, c_pt = counted && c.perspective_texturing,
                  c_cpu = counted && c.cpu_mode;

    PgxpSessionSettings s{};
    // The environment wins in both directions: with e_gc 0 the result is 0 even if a mod asked for
    // correction. Only -1 falls through to the mod or the config.
    s.geometry_correction = e_gc >= 0 ? e_gc : (m || c_gc);
    s.perspective_texturing = e_pt >= 0 ? e_pt : (m || c_pt);
    s.cpu_mode = e_cpu >= 0 ? e_cpu : ((m && r_cpu) || c_cpu);
    // Netplay, or missing geometry correction, forces culling off ahead of the environment. The
    // config has no say in culling; only the environment or a mod request can turn it on.
    if (c.netplay_configured || !s.geometry_correction) s.culling = 0;
    else s.culling = e_cull >= 0 ? e_cull : (m && r_cull);

    pgxp_set_tolerance(c.tolerance_set ? c.tolerance : 0.5f);
    pgxp_set_position_fallback(c.position_fallback_set ? c.position_fallback : 1);
    pgxp_set_preserve_projection(c.preserve_projection);
    pgxp_set_culling(s.culling);
    gte_geometry_correction_set(s.geometry_correction);
    gpu_texture_correction_set(s.perspective_texturing);
    pgxp_set_cpu_mode(s.cpu_mode);

    if (report) {
        // These are the inputs of the decision, not its outcome. The four environment entries can
        // be -1 for unset, the others are flags.
        const int32_t r[12] = {c.geometry_correction != 0, c.perspective_texturing != 0, c.cpu_mode != 0,
                               e_gc, e_pt, e_cpu, e_cull, m, r_cpu, r_cull, c.mod_only != 0,
                               c.netplay_configured != 0};
        std::memcpy(report, r, sizeof r);
    }
    // The settings are already applied at this point, so a null out loses only the copy, and null
    // is then returned.
    if (out) *out = s;
    return out;
}

//---- tests ---------------------------------------------------------------------------------------
void pgxp_test_reset(void)
{
    // Assigning a fresh module below would lose these buffers, so the pointers and the log
    // capacity are carried across.
    PGXPValue* mem = g_pgxp.mem;
    PgxpStoreRecord* ring = g_pgxp.store_ring;
    PgxpTriRecord* tri = g_pgxp.tri_ring;
    PgxpMissRecord* miss = g_pgxp.miss_ring;
    uint8_t* bits = g_pgxp.ck_bits;
    PgxpLogEntry* log = g_pgxp.ck_log;
    const uint64_t cap = g_pgxp.ck_cap;
    // The generation falls back to its starting value, so old stamps left in the store could match
    // it again.
    if (mem) std::memset(mem, 0, sizeof(PGXPValue) * PGXP_MEM_SHADOWS);
    // The log count also returns to zero, so no rollback would clear these bits any more, and a
    // bit left set would keep its shadow from being logged.
    if (bits) std::memset(bits, 0, k_ck_bits / 8);
    g_pgxp = PgxpModule{};
    g_pgxp.mem = mem;
    g_pgxp.store_ring = ring;
    g_pgxp.tri_ring = tri;
    g_pgxp.miss_ring = miss;
    g_pgxp.ck_bits = bits;
    g_pgxp.ck_log = log;
    g_pgxp.ck_cap = cap;
    // This flag lives outside the module, so the assignment above does not reset it.
    g_pgxp_active = 0;
}

void pgxp_test_release_stores(void)
{
    pgxp_test_reset();
    std::free(g_pgxp.mem);
    std::free(g_pgxp.store_ring);
    std::free(g_pgxp.ck_bits);
    std::free(g_pgxp.ck_log);
    g_pgxp.mem = nullptr;
    g_pgxp.store_ring = nullptr;
    g_pgxp.ck_bits = nullptr;
    g_pgxp.ck_log = nullptr;
    // Capacity must drop with the buffer: count and capacity are then both zero, and the next
    // logged shadow allocates before it writes.
    g_pgxp.ck_cap = 0;
}
