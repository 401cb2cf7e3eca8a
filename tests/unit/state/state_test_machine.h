// state_test_machine.h - a whole machine for the snapshot and digest tests:
// the execution core, every device and no disc, brought into a state where
// every snapshot section carries something (RAM, registers and VRAM of
// noise, SPU voices playing, CD audio buffered, counters and interrupts
// armed, the pipeline busy), plus helpers that save, load, split and
// rebuild snapshots.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "../core_support/core_machine.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vram_dirty.h"
#include "pst_bytes.h"
#include "psx_gte.h"
#include "psx_icache.h"
#include "psx_savestate.h"
#include "state/boot_state_format.h"

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t STATE_TEST_ENTRY = 0x80010000;

struct StateMachineOptions {
    bool     ram_8mb = false;
    uint32_t mod_bytes = 0;     // mod-arena bytes in use (0: none)
    uint32_t cycle_scale = 1;   // configured guest cycle scale
    uint32_t seed = 0x51A7E;
};

inline void state_gp0(uint32_t w) { psx_write_word(0x1F801810, w); }
inline void state_gp1(uint32_t w) { psx_write_word(0x1F801814, w); }

inline void state_advance(uint32_t cycles)
{
    for (uint32_t left = cycles; left != 0;) {
        const uint32_t step = left < 1000 ? left : 1000;
        psx_advance_cycles(step);
        left -= step;
    }
    psx_devices_service_to_now();
}

// Builds the machine afresh; the same options give the same machine.
inline void state_machine_build(CPUState* ctx, const StateMachineOptions& o = {})
{
    std::mt19937 rng(o.seed);
    core_machine_reset(ctx, o.ram_8mb);
    gpu_vram_dirty_set_tracking(0);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    sio_init();
    sio_connect_pad(0);
    sio_set_pad_state_slot(0, 0xFFFE);
    spu_init();
    spu_cd_audio_reset();
    cdrom_init(nullptr);
    psx_icache_reset();
    psx_guest_cycle_scale_reset();
    psx_guest_cycle_scale_set(o.cycle_scale);
    fntrace_restore_game_started(1);
    boot_state_vram_mirror_reset();

    for (int r = 1; r < 32; r++) ctx->gpr[r] = rng();
    ctx->pc = STATE_TEST_ENTRY;
    ctx->hi = rng(), ctx->lo = rng();
    for (int r = 0; r < 30; r++) ctx->gte_data[r] = rng() & 0xFFFF;
    ctx->gte_data[30] = 0xC0000000;   // LZCS
    for (int r = 0; r < 32; r++) ctx->gte_ctrl[r] = rng() & 0x7FFF;
    gte_canonicalize_cpu_state(ctx);

    uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0x10000; i < 0x80000; i++) ram[i] = static_cast<uint8_t>(rng() & 0x0F);
    uint8_t* spad = memory_get_scratchpad_ptr();
    for (uint32_t i = 0; i < PSX_SCRATCHPAD_BYTES; i++) spad[i] = static_cast<uint8_t>(rng());
    if (o.mod_bytes != 0) {
        ASSERT_NE(psx_mod_memory_alloc(o.mod_bytes, 1), 0u);
        for (uint32_t i = 0; i < o.mod_bytes; i++) mod_memory[i] = static_cast<uint8_t>(rng());
    }
    dirty_ram_mark_executable_range(0x10000, 0x3000);

    // Interrupts and counters.
    psx_write_word(0x1F801074, 0x7FF);
    psx_write_word(0x1F801104, 0x0058), psx_write_word(0x1F801108, 0x0400);
    psx_write_word(0x1F801124, 0x0258), psx_write_word(0x1F801128, 0x3000);

    // GPU: a display, a drawing environment and VRAM noise.
    uint16_t* vram = gpu_get_vram();
    for (uint32_t i = 0; i < 1024 * 512; i++) vram[i] = static_cast<uint16_t>(rng());
    state_gp1(0x08000001);
    state_gp1(0x05000000 | 64 | 16 << 10);
    state_gp1(0x03000000);
    for (uint32_t w : {0xE1000608u, 0xE3000000u, 0xE4000000u | 255u << 10 | 319u, 0xE5000000u | 8u | 4u << 11})
        state_gp0(w);

    // SPU: on, four voices keyed on over noise in sound RAM, CD audio queued.
    uint8_t* sram = spu_get_ram();
    for (uint32_t i = 0x1000; i < spu_get_ram_bytes(); i++) sram[i] = static_cast<uint8_t>(rng());
    psx_write_half(0x1F801DAA, 0xC0C1);
    psx_write_half(0x1F801D80, 0x3FFF), psx_write_half(0x1F801D82, 0x3FFF);
    for (uint32_t v = 0; v < 4; v++) {
        const uint32_t base = 0x1F801C00 + 0x10 * v;
        psx_write_half(base + 0, 0x3FFF), psx_write_half(base + 2, 0x2000);
        psx_write_half(base + 4, 0x0800 + 0x200 * v);
        psx_write_half(base + 6, static_cast<uint16_t>((0x1000 + 0x2000 * v) / 8));
        psx_write_half(base + 8, 0x80FF), psx_write_half(base + 10, 0x1FC0);
    }
    psx_write_half(0x1F801D88, 0x000F);

    for (uint32_t a = 0x80010000; a < 0x80010100; a += 4) psx_icache_fetch(ctx, a);
    state_advance(5000);
    int16_t cd[2 * 300];
    for (int16_t& s : cd) s = static_cast<int16_t>(rng());
    spu_cd_audio_push(cd, 300);

    // The pipeline busy past now.
    const uint64_t now = psx_get_cycle_count();
    ctx->gte_ready_cycle = now + 17;
    ctx->muldiv_ready_cycle = now + 5;
    ctx->ld_cur = 3;
    ctx->ld_pending = 9;
    ctx->ld_last = 4;
    ctx->ld_pending_stall = 2;
}

//---- saving and loading --------------------------------------------------------------------------
inline Bytes state_save(const CPUState* ctx, bool raw)
{
    uint8_t* buf = nullptr;
    size_t len = 0;
    const int ok = raw ? boot_state_save_buffer_raw(ctx, memory_get_bios_checksum(), STATE_TEST_ENTRY, &buf, &len)
                       : boot_state_save_buffer(ctx, memory_get_bios_checksum(), STATE_TEST_ENTRY, &buf, &len);
    EXPECT_EQ(ok, 1);
    Bytes out(buf, buf + len);
    std::free(buf);
    return out;
}

// A load as its callers do it: the sections, then the clock's resync.
inline int state_load(CPUState* ctx, const Bytes& snap)
{
    const int ok = boot_state_load_buffer(snap.data(), snap.size(), memory_get_bios_checksum(), STATE_TEST_ENTRY, ctx);
    if (ok) {
        psx_cycles_resync_after_restore(ctx);
        interrupts_resync_after_restore();
    }
    return ok;
}

//---- snapshot surgery ----------------------------------------------------------------------------
struct StateSection {
    uint32_t tag;
    uint32_t compressed;
    Bytes    stored;   // the payload as stored (with R in front when compressed)
};

inline uint32_t state_u32(const Bytes& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void state_put_u32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The header and the sections of a well-formed snapshot.
inline std::vector<StateSection> state_split(const Bytes& snap, Bytes* header = nullptr)
{
    std::vector<StateSection> out;
    if (header != nullptr) header->assign(snap.begin(), snap.begin() + BOOT_STATE_HEADER_BYTES);
    const uint32_t count = state_u32(snap, 28);
    size_t at = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t len;
        std::memcpy(&len, snap.data() + at + 8, 8);
        StateSection s{state_u32(snap, at), state_u32(snap, at + 4),
                       Bytes(snap.begin() + at + 16, snap.begin() + at + 16 + len)};
        out.push_back(s);
        at += 16 + len;
    }
    return out;
}

// A snapshot of header (its section count replaced) and sections.
inline Bytes state_join(Bytes header, const std::vector<StateSection>& sections)
{
    state_put_u32(header, 28, static_cast<uint32_t>(sections.size()));
    Bytes out = header;
    for (const StateSection& s : sections) {
        uint8_t rec[16];
        const uint64_t len = s.stored.size();
        std::memcpy(rec, &s.tag, 4);
        std::memcpy(rec + 4, &s.compressed, 4);
        std::memcpy(rec + 8, &len, 8);
        out.insert(out.end(), rec, rec + 16);
        out.insert(out.end(), s.stored.begin(), s.stored.end());
    }
    return out;
}

inline const StateSection* state_find(const std::vector<StateSection>& v, uint32_t tag)
{
    for (const StateSection& s : v)
        if (s.tag == tag) return &s;
    return nullptr;
}
