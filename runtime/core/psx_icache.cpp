// psx_icache.cpp - the instruction-cache model: refills, uncached fetch
// timing, stores made while the cache is isolated, the shadow copy used by
// replayed runs, and the tag snapshot.
//
// Charges are scaled by the guest cycle scale and folded into the clock at
// once. A lockstep replay that is not replaying the shadow copy leaves both
// the tags and the clock alone, so the replay does not perturb the live cache.
#include "psx_icache.h"

#include <cstdlib>
#include <cstring>

#include "pst_bytes.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_lockstep.h"

uint32_t g_psx_icache_tv[PSX_ICACHE_ENTRIES];
int32_t  g_psx_icache_active = -1;
uint64_t g_psx_icache_epoch = 1;

static int32_t s_icache_env = -1;   // PSX_ICACHE, read once per process
static uint32_t s_icache_shadow_state;   // 0 idle, 1 recorded, 2 replaying
static uint32_t s_icache_shadow_entry[PSX_ICACHE_ENTRIES];
static uint32_t s_icache_shadow_live[PSX_ICACHE_ENTRIES];

int psx_icache_enabled(void)
{
    if (s_icache_env < 0) {
        const char* e = std::getenv("PSX_ICACHE");
        s_icache_env = (e != nullptr && e[0] == '0') ? 0 : 1;
    }
    return s_icache_env;
}

// First of every fetch and isolated store: is the model in play now?
static inline bool model_live(void)
{
    if (g_ls_replay_active && s_icache_shadow_state != 2) return false;
    if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
    return g_psx_icache_active != 0;
}

static void charge(uint32_t n)
{
    if (g_psx_gcs_recip_q16 != 0x10000) {
        const uint64_t v = static_cast<uint64_t>(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = static_cast<uint32_t>(v & 0xFFFF);
        n = static_cast<uint32_t>(v >> 16);
        if (n == 0) return;
    }
    psx_advance_cycles(n);
}

void psx_icache_fetch_miss(CPUState* ctx, uint32_t a)
{
    if (!model_live()) return;
    uint32_t* line = &g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1) & ~3u];
    const uint32_t k = (a >> 2) & 3;
    if (line[k] == a) return;
    ctx->ld_slots[ctx->ld_cur] = 0;   // a refill ends any load overlap
    ctx->ld_cur = 0;
    if (a > 0x9FFFFFFF) {             // KSEG1 and above: uncached
        charge(4);
        return;
    }
    const uint32_t base = a & ~0xFu;
    for (uint32_t i = 0; i < 4; i++) line[i] = (base | (4 * i)) | (i < k ? 2u : 0u);
    ++g_psx_icache_epoch;
    charge(7 - k);
}

void psx_icache_fetch_fn(CPUState* ctx, uint32_t address) { psx_icache_fetch(ctx, address); }

void psx_icache_isc_store(uint32_t k, uint32_t a, uint32_t v)
{
    if (!model_live()) return;
    if (!(k & 0x800) || !(k & 7)) return;
    const uint32_t f = (k & 4) ? (v << (8 * (a & 3))) & 0xF : 0;
    uint32_t* line = &g_psx_icache_tv[(a >> 2) & (PSX_ICACHE_ENTRIES - 1) & ~3u];
    const uint32_t base = a & ~0xFu;
    for (uint32_t i = 0; i < 4; i++) line[i] = (base | (4 * i)) | (((f >> i) & 1) ? 0u : 2u);
    ++g_psx_icache_epoch;
}

void psx_icache_reset(void)
{
    g_psx_icache_active = psx_icache_enabled();
    for (uint32_t& e : g_psx_icache_tv) e = 1;
    ++g_psx_icache_epoch;
}

//---- shadow copy ---------------------------------------------------------------------------------
int psx_icache_shadow_record_begin(void)
{
    if (s_icache_shadow_state != 0) return 0;
    std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 1;
    return 1;
}

int psx_icache_shadow_replay_begin(void)
{
    if (s_icache_shadow_state != 1) return 0;
    std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    ++g_psx_icache_epoch;
    s_icache_shadow_state = 2;
    return 1;
}

void psx_icache_shadow_replay_end(void)
{
    if (s_icache_shadow_state == 2) std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    ++g_psx_icache_epoch;
    s_icache_shadow_state = 0;
}

void psx_icache_shadow_abort(void)
{
    if (s_icache_shadow_state == 2) std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    ++g_psx_icache_epoch;
    s_icache_shadow_state = 0;
}

//---- snapshot ------------------------------------------------------------------------------------
int psx_icache_snapshot_write(uint8_t* dst)
{
    PstWriter w = pst_writer(dst, PSX_ICACHE_SNAPSHOT_BYTES);
    int ok = 1;
    for (uint32_t e : g_psx_icache_tv) ok &= pst_w_u32(&w, e);
    return ok && w.count == PSX_ICACHE_SNAPSHOT_BYTES;
}

int psx_icache_snapshot_read(const uint8_t* src, uint32_t size)
{
    if (src == nullptr || size != PSX_ICACHE_SNAPSHOT_BYTES) return 0;
    PstReader r = pst_reader(src, size);
    uint32_t tags[PSX_ICACHE_ENTRIES];
    for (uint32_t& e : tags)
        if (!pst_r_u32(&r, &e)) return 0;
    std::memcpy(g_psx_icache_tv, tags, sizeof tags);
    ++g_psx_icache_epoch;
    return 1;
}
