// digests.cpp - machine-state digests: CRC-32 values over parts of the
// machine and their combinations, for telling two runs of the machine apart
// frame by frame without comparing whole snapshots.
//
// Emulation thread only. Every digest is the standard CRC-32 (reflected
// 0xEDB88320, register from 0xFFFFFFFF, final complement) of the bytes
// listed at its function; a compound digest hashes earlier digests as
// little-endian u32.
//
// Design notes
//  (1) Device sections are hashed as their modules write them for a machine
//      snapshot, into scratch buffers that only grow and are never freed. A
//      section of zero length, or one whose buffer cannot grow, digests to 0;
//      the old buffer stays valid.
//  (2) PSX_RB_SPU_DIG_REGS_ONLY is read once, at the first spu digest:
//      exactly "1" keeps SPU RAM out of the spu (and so the aux) digest for
//      the rest of the run.
// Sections: state, helpers, core digests, device digests, compounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "disc/crc32.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "pst_bytes.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_savestate.h"

//---- state ------------------------------------------------------------------------------------------
struct DigestScratch {
    uint8_t* data;
    uint64_t capacity;
};
struct DigestState {
    DigestScratch sio_parts, sio, shared, gpu, cdrom;   // see (1); shared: SPU, MDEC, DMA
    int32_t       spu_regs_only;                        // -1 until read, see (2)
};
static DigestState s_dig = {{}, {}, {}, {}, {}, -1};

//---- helpers ----------------------------------------------------------------------------------------
static uint32_t crc_u32s(const uint32_t* v, uint32_t n)
{
    uint8_t bytes[4 * 8];
    PstWriter w = pst_writer(bytes, sizeof bytes);
    for (uint32_t i = 0; i < n; i++) pst_w_u32(&w, v[i]);
    return crc32_compute(bytes, w.count);
}

// Grows s to at least n bytes; false (s unchanged) when it cannot.
static bool scratch_fit(DigestScratch* s, uint64_t n)
{
    if (n <= s->capacity) return true;
    if (n > SIZE_MAX) return false;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(s->data, static_cast<size_t>(n)));
    if (grown == nullptr) return false;
    s->data = grown;
    s->capacity = n;
    return true;
}

// A device section written into s: its bytes, or null (and 0) when it is
// empty or does not fit, see (1).
typedef uint64_t (*SectionBytes)(void);
typedef int (*SectionWrite)(uint8_t* dst, uint64_t size);

static uint8_t* section(DigestScratch* s, SectionBytes bytes, SectionWrite write, uint64_t* size)
{
    *size = bytes();
    if (*size == 0 || !scratch_fit(s, *size) || !write(s->data, *size)) {
        *size = 0;
        return nullptr;
    }
    return s->data;
}

static uint32_t section_crc(DigestScratch* s, SectionBytes bytes, SectionWrite write)
{
    uint64_t n = 0;
    const uint8_t* p = section(s, bytes, write, &n);
    return p != nullptr ? crc32_compute(p, n) : 0;
}

static uint64_t gpu_bytes(void) { return gpu_snapshot_bytes(); }
static int gpu_write(uint8_t* d, uint64_t) { return gpu_snapshot_write(d) == 1; }
static uint64_t spu_bytes(void) { return spu_snapshot_bytes(); }
// A frame grid not yet started digests as one started at this moment
// (phase 0), as it did when taking the digest started the grid.
static int spu_write(uint8_t* d, uint64_t n)
{
    if (spu_snapshot_write(d) == SPU_PHASE_NOT_STARTED && n >= 4) std::memset(d + n - 4, 0, 4);
    return 1;
}
static uint64_t mdec_bytes(void) { return mdec_snapshot_bytes(); }
static int mdec_write(uint8_t* d, uint64_t) { return mdec_snapshot_write(d) == 1; }
static uint64_t cdrom_bytes(void) { return cdrom_snapshot_bytes(); }
static int cdrom_write(uint8_t* d, uint64_t n) { return cdrom_snapshot_write(d, n) == 1; }
static uint64_t dma_bytes(void) { return dma_snapshot_bytes(); }
static int dma_write(uint8_t* d, uint64_t)
{
    dma_snapshot_write(d);
    return 1;
}
static uint64_t sio_bytes(void) { return sio_snapshot_bytes(); }
static int sio_write(uint8_t* d, uint64_t)
{
    sio_snapshot_write(d);
    return 1;
}

//---- core digests -----------------------------------------------------------------------------------
// General registers, HI, LO, Status, Cause, EPC, the GTE data and control
// registers. The pc word is left out: translated code uses it as a hand-off
// (0 once a check let the code go on, else the pc it checked), so between
// checks it says how the last check was reached, not where the guest is,
// and two runs in one state (sampled at another period, or interpreted)
// would digest apart. A save state records the pc it resumes at itself.
static uint32_t cpu_digest(const CPUState* c)
{
    uint8_t bytes[4 * (32 + 2 + 3 + 64)];
    PstWriter w = pst_writer(bytes, sizeof bytes);
    for (uint32_t r : c->gpr) pst_w_u32(&w, r);
    pst_w_u32(&w, c->hi);
    pst_w_u32(&w, c->lo);
    pst_w_u32(&w, c->cop0[PSX_COP0_SR]);
    pst_w_u32(&w, c->cop0[PSX_COP0_CAUSE]);
    pst_w_u32(&w, c->cop0[PSX_COP0_EPC]);
    for (uint32_t r : c->gte_data) pst_w_u32(&w, r);
    for (uint32_t r : c->gte_ctrl) pst_w_u32(&w, r);
    return crc32_compute(bytes, w.count);
}

// The clock, I_STAT, I_MASK, the cycles since vblank, then the instruction-cache tags.
static uint32_t clk_digest(void)
{
    uint8_t head[8 + 12];
    PstWriter w = pst_writer(head, sizeof head);
    pst_w_u64(&w, psx_get_cycle_count());   // with the open batch
    pst_w_u32(&w, i_stat);
    pst_w_u32(&w, i_mask);
    pst_w_u32(&w, interrupts_get_cycles_since_vblank());
    uint8_t tags[PSX_ICACHE_SNAPSHOT_BYTES];
    psx_icache_snapshot_write(tags);
    return ~crc32_update(crc32_update(0xFFFFFFFFu, head, sizeof head), tags, sizeof tags);
}

static uint32_t tim_digest(void)
{
    uint8_t bytes[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(bytes);
    return crc32_compute(bytes, sizeof bytes);
}

static uint32_t ram_digest(void)
{
    const uint8_t* ram = memory_get_ram_ptr();
    return ram != nullptr ? crc32_compute(ram, memory_get_ram_bytes()) : 0;
}

static uint32_t dirty_digest(void)
{
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    uint32_t reg = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t b[4];
        PstWriter w = pst_writer(b, sizeof b);
        pst_w_u32(&w, dirty_ram_get_bitmap_word(i));
        reg = crc32_update(reg, b, sizeof b);
    }
    return ~reg;
}

void netplay_core_digest_parts(const CPUState* ctx, NetplayCoreDigests* out)
{
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    if (ctx == nullptr) return;
    out->cpu = cpu_digest(ctx);
    out->clk = clk_digest();
    out->tim = tim_digest();
    out->ram = ram_digest();
    out->dirty = dirty_digest();
    const bool plugin = psx_mod_netplay_has_state_digest() != 0;
    out->mod = plugin ? psx_mod_netplay_state_digest() : 0;
    const uint32_t parts[6] = {out->cpu, out->clk, out->tim, out->ram, out->dirty, out->mod};
    out->core = crc_u32s(parts, plugin ? 6 : 5);
}

uint32_t netplay_core_digest(const CPUState* ctx)
{
    if (ctx == nullptr) return 0;
    NetplayCoreDigests d;
    netplay_core_digest_parts(ctx, &d);
    return d.core;
}

//---- device digests ---------------------------------------------------------------------------------
// The GPU section with its last 12 bytes zeroed (they hold no compared
// state), then the whole VRAM, as one CRC.
uint32_t netplay_av_digest(void)
{
    uint64_t n = 0;
    uint8_t* p = section(&s_dig.gpu, gpu_bytes, gpu_write, &n);
    if (p == nullptr) return 0;
    if (n > 11) std::memset(p + n - 12, 0, 12);
    uint32_t reg = crc32_update(0xFFFFFFFFu, p, n);
    if (const uint16_t* vram = gpu_get_vram()) reg = crc32_update(reg, vram, 1024 * 512 * 2);
    return ~reg;
}

static bool spu_regs_only(void)
{
    if (s_dig.spu_regs_only < 0) {
        const char* e = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        s_dig.spu_regs_only = (e != nullptr && std::strcmp(e, "1") == 0) ? 1 : 0;
        if (s_dig.spu_regs_only)
            std::fputs("vandrosel: rb SPU digest REGS-ONLY "
                       "(PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in spu/aux)\n",
                       stderr);
    }
    return s_dig.spu_regs_only != 0;
}

uint32_t netplay_spu_regs_digest(void) { return section_crc(&s_dig.shared, spu_bytes, spu_write); }

uint32_t netplay_spu_digest(void)
{
    const bool regs_only = spu_regs_only();
    uint8_t b[4];
    PstWriter w = pst_writer(b, sizeof b);
    pst_w_u32(&w, netplay_spu_regs_digest());
    uint32_t reg = crc32_update(0xFFFFFFFFu, b, sizeof b);
    const uint8_t* sram = spu_get_ram_ptr();
    if (!regs_only && sram != nullptr) reg = crc32_update(reg, sram, spu_get_ram_bytes());
    return ~reg;
}

uint32_t netplay_mdec_digest(void) { return section_crc(&s_dig.shared, mdec_bytes, mdec_write); }

uint32_t netplay_aux_digest(void)
{
    const uint32_t v[2] = {netplay_spu_digest(), netplay_mdec_digest()};
    return crc_u32s(v, 2);
}

uint32_t netplay_cdrom_digest(void) { return section_crc(&s_dig.cdrom, cdrom_bytes, cdrom_write); }

uint32_t netplay_spad_digest(void)
{
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad != nullptr ? crc32_compute(spad, PSX_SCRATCHPAD_BYTES) : 0;
}

uint32_t netplay_dma_digest(void) { return section_crc(&s_dig.shared, dma_bytes, dma_write); }

// Up to the end of the pacing part; the whole section when the module's
// boundaries do not describe it.
uint32_t netplay_sio_digest(void)
{
    uint64_t n = 0;
    const uint8_t* p = section(&s_dig.sio, sio_bytes, sio_write, &n);
    if (p == nullptr) return 0;
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    const uint64_t upto = (ends[4] == n && ends[3] <= n) ? ends[3] : n;
    return crc32_compute(p, upto);
}

uint32_t netplay_sio_digest_parts(uint32_t out[5])
{
    if (out == nullptr) return sio_snapshot_bytes();
    std::memset(out, 0, 5 * sizeof out[0]);
    uint64_t n = 0;
    const uint8_t* p = section(&s_dig.sio_parts, sio_bytes, sio_write, &n);
    if (p == nullptr) return 0;
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    if (!(ends[0] <= ends[1] && ends[1] <= ends[2] && ends[2] <= ends[3] && ends[3] <= n && ends[4] == n)) return 0;
    uint32_t parts[5];
    uint64_t from = 0;
    for (int i = 0; i < 5; i++) {
        const uint64_t to = i < 4 ? ends[i] : n;
        parts[i] = crc32_compute(p + from, to - from);
        from = to;
    }
    std::memcpy(out, parts, sizeof parts);
    return parts[4];
}

//---- compounds --------------------------------------------------------------------------------------
uint32_t netplay_baseline_ext_digest(void)
{
    const uint32_t v[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                           netplay_sio_digest()};
    return crc_u32s(v, 5);
}

uint32_t netplay_master_digest(const CPUState* ctx)
{
    if (ctx == nullptr) return 0;
    const uint32_t v[2] = {netplay_core_digest(ctx), netplay_cdrom_digest()};
    return crc_u32s(v, 2);
}
