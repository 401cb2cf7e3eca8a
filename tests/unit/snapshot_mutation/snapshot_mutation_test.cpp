// snapshot_mutation_test.cpp - every machine-snapshot section reader against
// damaged payloads, on one machine brought into a busy state: a linked-list
// DMA walking, a CPU-to-VRAM upload half done, SPU voices playing random
// sound RAM, an MDEC decode half read, a pad byte in flight, a disc read
// with a sector in the data FIFO, counters and interrupts armed.
//
// For each section, from a seeded generator: save the machine, damage a copy
// of the section's payload (bits flipped, bytes and words overwritten with
// edge values, the length cut or grown), load it.
//  - A refused load leaves every section's bytes exactly as they were.
//  - An accepted load is completed with the rest of the snapshot and
//    exercised (the devices stepped, their ports read and written, the
//    screen scanned out) so that an index or count the reader let through
//    out of range trips AddressSanitizer or UndefinedBehaviorSanitizer; the
//    machine it leads to saves and loads again.
// Then the saved machine is put back and must compare equal. VRAM and sound
// RAM have no reader of their own: they are moved whole, as the machine
// snapshot moves them (a transfer through the renderer, a copy).
//
// VANDROSEL_MUTATION_SEED and VANDROSEL_MUTATION_ITERATIONS override the seed
// and the iterations per section; a failure names the section, the seed and
// the iteration, and a run that a fatal guest halt ends names them on exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../core_support/core_machine.h"
#include "../mdec/mdec_test_util.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "disc_fixture.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_snapshot.h"
#include "psx_icache.h"
#include "psx_timing.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define MUTATION_DEATH_CALLBACK 1
#endif

namespace {

CPUState g_ctx;
using Bytes = std::vector<uint8_t>;

//---- the sections --------------------------------------------------------------------------------

struct Section {
    const char* name;
    uint32_t (*bytes)();
    bool (*write)(uint8_t* dst);                        // exactly bytes() bytes
    bool (*read)(const uint8_t* src, uint32_t size);    // true = accepted
    void (*exercise)();                                 // what the section's state feeds
};

void run_machine();
void exercise_gpu();
void exercise_spu();
void exercise_mdec();
void exercise_sio();
void exercise_cdrom();
void exercise_dma();
void exercise_cpu();
void exercise_icache();

std::vector<uint16_t> g_vram_stage(1024 * 512);

// In the machine snapshot's writer order.
const Section k_sections[] = {
    {"cpu", [] { return PSX_CPU_SNAPSHOT_BYTES; }, [](uint8_t* d) { return psx_cpu_snapshot_write(&g_ctx, d) == 1; },
     [](const uint8_t* s, uint32_t n) { return psx_cpu_snapshot_read(&g_ctx, s, n) == 1; }, exercise_cpu},
    {"ram", memory_ram_snapshot_bytes, [](uint8_t* d) { return memory_ram_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return memory_ram_snapshot_read(s, n) == 1; }, exercise_dma},
    {"scratchpad", memory_scratchpad_snapshot_bytes, [](uint8_t* d) { return memory_scratchpad_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return memory_scratchpad_snapshot_read(s, n) == 1; }, run_machine},
    {"mod_memory", psx_mod_memory_snapshot_bytes,
     [](uint8_t* d) {
         psx_mod_memory_snapshot_write(d);
         return true;
     },
     [](const uint8_t* s, uint32_t n) { return psx_mod_memory_snapshot_read(s, n) == 1; }, run_machine},
    {"irq", [] { return PSX_INTERRUPTS_SNAPSHOT_BYTES; }, [](uint8_t* d) { return interrupts_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return interrupts_snapshot_read(s, n) == 1; }, run_machine},
    {"timers", [] { return PSX_TIMERS_SNAPSHOT_BYTES; }, [](uint8_t* d) { return timers_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return timers_snapshot_read(s, n) == 1; }, run_machine},
    {"cycles", [] { return PSX_CYCLES_SNAPSHOT_BYTES; }, [](uint8_t* d) { return psx_cycles_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return psx_cycles_snapshot_read(s, n) == 1; }, run_machine},
    {"gpu", gpu_snapshot_bytes, [](uint8_t* d) { return gpu_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return gpu_snapshot_read(s, n) == 1; }, exercise_gpu},
    {"vram", [] { return uint32_t{1024 * 512 * 2}; },
     [](uint8_t* d) {
         gr_vram_transfer_out(0, 0, 1024, 512, g_vram_stage.data());
         std::memcpy(d, g_vram_stage.data(), 1024 * 512 * 2);
         return true;
     },
     [](const uint8_t* s, uint32_t n) {
         if (s == nullptr || n != 1024 * 512 * 2) return false;
         std::memcpy(g_vram_stage.data(), s, n);
         gr_vram_transfer_in(0, 0, 1024, 512, g_vram_stage.data());
         return true;
     },
     exercise_gpu},
    {"spu", spu_snapshot_bytes,
     [](uint8_t* d) {
         spu_snapshot_write(d);
         return true;
     },
     [](const uint8_t* s, uint32_t n) { return spu_snapshot_read(s, n) == 1; }, exercise_spu},
    {"sound_ram", spu_get_ram_bytes,
     [](uint8_t* d) {
         spu_catch_up();
         std::memcpy(d, spu_get_ram(), spu_get_ram_bytes());
         return true;
     },
     [](const uint8_t* s, uint32_t n) {
         if (s == nullptr || n != spu_get_ram_bytes()) return false;
         spu_catch_up();
         std::memcpy(spu_get_ram(), s, n);
         return true;
     },
     exercise_spu},
    {"cdrom", [] { return static_cast<uint32_t>(cdrom_snapshot_bytes()); },
     [](uint8_t* d) { return cdrom_snapshot_write(d, cdrom_snapshot_bytes()) == 1; },
     [](const uint8_t* s, uint32_t n) { return cdrom_snapshot_read(s, n) == 1; }, exercise_cdrom},
    {"dma", dma_snapshot_bytes,
     [](uint8_t* d) {
         dma_snapshot_write(d);
         return true;
     },
     [](const uint8_t* s, uint32_t n) { return dma_snapshot_read(s, n); }, exercise_dma},
    {"sio", sio_snapshot_bytes,
     [](uint8_t* d) {
         sio_snapshot_write(d);
         return true;
     },
     [](const uint8_t* s, uint32_t n) { return sio_snapshot_read(s, n); }, exercise_sio},
    {"mdec", [] { return static_cast<uint32_t>(mdec_snapshot_bytes()); },
     [](uint8_t* d) { return mdec_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return mdec_snapshot_read(s, n) == 1; }, exercise_mdec},
    {"icache", [] { return PSX_ICACHE_SNAPSHOT_BYTES; }, [](uint8_t* d) { return psx_icache_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return psx_icache_snapshot_read(s, n) == 1; }, exercise_icache},
    {"dirty_ram", dirty_ram_snapshot_bytes, [](uint8_t* d) { return dirty_ram_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return dirty_ram_snapshot_read(s, n) == 1; }, run_machine},
    {"game_started", [] { return uint32_t{4}; }, [](uint8_t* d) { return fntrace_snapshot_write(d) == 1; },
     [](const uint8_t* s, uint32_t n) { return fntrace_snapshot_read(s, n) == 1; }, run_machine},
    {"cd_audio", spu_cd_snapshot_bytes,
     [](uint8_t* d) {
         spu_cd_snapshot_write(d);
         return true;
     },
     [](const uint8_t* s, uint32_t n) { return spu_cd_snapshot_read(s, n) == 1; }, exercise_spu},
    {"cpu_timing", [] { return PSX_CPU_TIMING_SNAPSHOT_BYTES; },
     [](uint8_t* d) { return psx_cpu_timing_snapshot_write(&g_ctx, d) == 1; },
     [](const uint8_t* s, uint32_t n) { return psx_cpu_timing_snapshot_read(&g_ctx, s, n) == 1; }, exercise_cpu},
    {"cycle_scale", [] { return uint32_t{sizeof(PsxCycleScaleSnapshot)}; },
     [](uint8_t* d) {
         PsxCycleScaleSnapshot s;
         psx_guest_cycle_scale_snapshot(&s);
         std::memcpy(d, &s, sizeof s);
         return true;
     },
     [](const uint8_t* s, uint32_t n) {
         if (s == nullptr || n != sizeof(PsxCycleScaleSnapshot)) return false;
         PsxCycleScaleSnapshot in;
         std::memcpy(&in, s, sizeof in);
         psx_guest_cycle_scale_restore(&in);
         return true;
     },
     run_machine},
};

Bytes save(const Section& s)
{
    Bytes b(s.bytes());
    if (!b.empty()) {
        EXPECT_TRUE(s.write(b.data())) << s.name << ": writer failed";
    }
    return b;
}

std::vector<Bytes> save_all()
{
    std::vector<Bytes> all;
    for (const Section& s : k_sections) all.push_back(save(s));
    return all;
}

// Empty when every section's bytes equal, else the sections that differ.
std::string differences(const std::vector<Bytes>& want, const std::vector<Bytes>& got)
{
    std::string out;
    for (size_t i = 0; i < want.size(); i++) {
        if (want[i] == got[i]) continue;
        size_t at = 0;
        while (at < want[i].size() && at < got[i].size() && want[i][at] == got[i][at]) at++;
        char line[160];
        std::snprintf(line, sizeof line, " %s (sizes %zu/%zu, first difference at byte %zu)", k_sections[i].name,
                      want[i].size(), got[i].size(), at);
        out += line;
    }
    return out;
}

//---- the machine ---------------------------------------------------------------------------------

// What a machine-snapshot load does once its sections are in: the clock's
// batch, deadline and device horizon start again from the restored count.
void after_load() { psx_cycles_resync_after_restore(&g_ctx); }

void advance(uint32_t cycles)
{
    for (uint32_t left = cycles; left != 0;) {
        const uint32_t step = left < 1000 ? left : 1000;
        psx_advance_cycles(step);
        left -= step;
    }
    psx_devices_service_to_now();
}

void cd_select(uint8_t index) { psx_write_byte(0x1F801800, index); }
void cd_write(uint32_t port, uint8_t index, uint8_t value)
{
    cd_select(index);
    psx_write_byte(0x1F801800 + port, value);
}
uint8_t cd_read(uint32_t port, uint8_t index)
{
    cd_select(index);
    return static_cast<uint8_t>(psx_read_byte(0x1F801800 + port));
}

// Sends a command and waits (at most 2 M cycles) for its first response, then acknowledges it.
void cd_command(uint8_t command, std::initializer_list<uint8_t> params)
{
    for (uint8_t p : params) cd_write(2, 0, p);
    cd_write(1, 0, command);
    for (int i = 0; i < 2000 && (cd_read(3, 1) & 7) == 0; i++) advance(1000);
    EXPECT_NE(cd_read(3, 1) & 7, 0) << "CD-ROM command 0x" << std::hex << int(command) << " got no response";
    cd_write(3, 1, 0x1F);
}

void gp0(uint32_t w) { psx_write_word(0x1F801810, w); }
void gp1(uint32_t w) { psx_write_word(0x1F801814, w); }

struct Machine {
    disc_fixture::TempDir dir;
    std::string disc;

    Machine()
    {
        disc_fixture::Bytes cooked(40 * 2048);
        for (size_t i = 0; i < cooked.size(); i++) cooked[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
        disc = (dir / "disc.bin").string();
        disc_fixture::write_file(disc, disc_fixture::raw_from_cooked(cooked));
    }

    // Every device up and busy; the same machine on every call.
    void build()
    {
        std::mt19937 rng(0x5CE1E);
        core_machine_reset(&g_ctx);
        gpu_init();
        dma_init();
        mdec_init();
        timers_init();
        sio_init();
        sio_connect_pad(0);
        sio_set_pad_state_slot(0, 0xFFFE);
        spu_init();
        spu_cd_audio_reset();
        cdrom_init(disc.c_str());
        psx_icache_reset();
        psx_guest_cycle_scale_reset();
        fntrace_restore_game_started(1);
        g_ctx.pc = 0x80010000;
        for (int r = 1; r < 32; r++) g_ctx.gpr[r] = rng();

        // Interrupts and counters.
        psx_write_word(0x1F801074, 0x7FF);
        psx_write_word(0x1F801104, 0x0058), psx_write_word(0x1F801108, 0x0400);
        psx_write_word(0x1F801114, 0x0170);
        psx_write_word(0x1F801124, 0x0258), psx_write_word(0x1F801128, 0x3000);

        // Mod memory in use.
        const uint32_t mod = psx_mod_memory_alloc(256, 16);
        ASSERT_NE(mod, 0u);
        for (uint32_t i = 0; i < 256; i++) mod_memory[i] = static_cast<uint8_t>(rng());

        // GPU: a PAL 320 x 256 display, a drawing environment, VRAM noise and
        // a CPU-to-VRAM upload with three of its sixteen words sent.
        uint16_t* vram = gpu_get_vram();
        for (uint32_t i = 0; i < 1024 * 512; i++) vram[i] = static_cast<uint16_t>(rng());
        gp1(0x08000009);
        gp1(0x05000000 | 64 | 16 << 10);
        gp1(0x06000000 | 0x260 | 0xC60 << 12);
        gp1(0x07000000 | 20 | 276 << 10);
        gp1(0x03000000);
        gp1(0x04000002);
        for (uint32_t w : {0xE1000608u, 0xE2000000u | 0x1234u, 0xE3000000u, 0xE4000000u | 255u << 10 | 319u,
                           0xE5000000u | 8u | 4u << 11, 0xE6000000u})
            gp0(w);
        for (uint32_t w : {0x2C808080u, 0x00100010u, 0x7800F010u, 0x00100060u, 0x0000F040u, 0x00500010u,
                           0x00003010u, 0x00500060u, 0x00003040u})
            gp0(w);   // a textured quad sampling the noise through a CLUT
        for (uint32_t w : {0xA0000000u, 100u | 200u << 16, 8u | 4u << 16, 0x11112222u, 0x33334444u, 0x55556666u})
            gp0(w);

        // SPU: enabled, eight voices keyed on over random sound RAM.
        uint8_t* sram = spu_get_ram();
        for (uint32_t i = 0x1000; i < spu_get_ram_bytes(); i++) sram[i] = static_cast<uint8_t>(rng());
        psx_write_half(0x1F801DAA, 0xC0C1);
        psx_write_half(0x1F801D80, 0x3FFF), psx_write_half(0x1F801D82, 0x3FFF);
        psx_write_half(0x1F801DB0, 0x2000), psx_write_half(0x1F801DB2, 0x2000);
        for (uint32_t v = 0; v < 8; v++) {
            const uint32_t base = 0x1F801C00 + 0x10 * v;
            psx_write_half(base + 0, 0x3FFF), psx_write_half(base + 2, 0x2000);
            psx_write_half(base + 4, 0x0800 + 0x200 * v);
            psx_write_half(base + 6, static_cast<uint16_t>((0x1000 + 0x2000 * v) / 8));
            psx_write_half(base + 8, 0x80FF), psx_write_half(base + 10, 0x1FC0);
        }
        psx_write_half(0x1F801D88, 0x00FF);

        // MDEC: tables, then a decoded macroblock waiting with a few words read.
        mdec_write(MDEC_PORT_STATUS, 0x80000000);
        mdec_load_flat_tables();
        const std::vector<uint32_t> mb = mdec_pack(mdec_flat_macroblock(0x0010, 0x01F0, 0x0100));
        mdec_send(mdec_decode_cmd(MDEC_OUT_15BIT, static_cast<uint32_t>(mb.size())));
        mdec_send(mb);
        for (int i = 0; i < 10; i++) mdec_read(MDEC_PORT_DATA);
        mdec_write(MDEC_PORT_STATUS, 0x60000000);

        // CD-ROM: a read running with a sector in the data FIFO, partly taken,
        // and the next sector's interrupt pending.
        cd_write(2, 1, 0x1F);
        cd_command(0x01, {});
        cd_command(0x02, {0x00, 0x02, 0x05});
        cd_command(0x06, {});
        for (int i = 0; i < 2000 && (cd_read(3, 1) & 7) != 1; i++) advance(1000);
        cd_write(3, 0, 0x80);
        for (int i = 0; i < 10; i++) cd_read(2, 0);
        cd_write(3, 1, 0x1F);

        // Serial port: a pad exchange with its first byte on the wire.
        psx_write_half(0x1F801048, 0x000D);
        psx_write_half(0x1F80104E, 0x0088);
        psx_write_half(0x1F80104A, 0x1003);
        psx_write_byte(0x1F801040, 0x01);

        // Instruction cache lines, then a little time for everything to move.
        for (uint32_t a = 0x80010000; a < 0x80010200; a += 4) psx_icache_fetch(&g_ctx, a);
        advance(300);

        // DMA: every channel enabled, a 512-entry ordering table cleared, one
        // packet linked into it, and channel 2 walking the list (a node a cycle).
        psx_write_word(0x1F8010F0, 0x0FEDCBA9);
        psx_write_word(0x1F8010F4, 0x00FF0000);
        psx_write_word(0x1F8010E0, 0x001007FC);
        psx_write_word(0x1F8010E4, 512);
        psx_write_word(0x1F8010E8, 0x11000002);
        core_poke(0x00110000, 0x04000000u | core_peek(0x00100028));   // a flat triangle after entry 10
        core_poke(0x00110004, 0x2000FF00u);
        core_poke(0x00110008, 0x00200020u);
        core_poke(0x0011000C, 0x00200080u);
        core_poke(0x00110010, 0x00800050u);
        core_poke(0x00100028, 0x00110000u);
        psx_write_word(0x1F8010A0, 0x001007FC);
        psx_write_word(0x1F8010A4, 0);
        g_psx_guest_time_frozen = 1;   // no CPU hold: the walk is left running, as a save can find it
        psx_write_word(0x1F8010A8, 0x01000401);
        g_psx_guest_time_frozen = 0;

        advance(50);
        int16_t cd[2 * 2000];   // CD audio buffered last: the mixer takes a frame per 768 cycles
        for (int16_t& s : cd) s = static_cast<int16_t>(rng());
        spu_cd_audio_push(cd, 2000);
    }
};

// Steps every device through a few scanlines and reads what they show.
void run_machine()
{
    advance(20000);
    spu_catch_up();
    for (uint32_t a = 0x1F801070; a < 0x1F801078; a += 4) psx_read_word(a);
    for (uint32_t a = 0x1F801100; a < 0x1F801130; a += 4) psx_read_word(a);
}

void exercise_gpu()
{
    run_machine();
    for (int i = 0; i < 16; i++) gp0(0);
    gp0(0x55555555), gp0(0x55555555);
    for (int i = 0; i < 4; i++) psx_read_word(0x1F801810);
    psx_read_word(0x1F801814);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    static uint32_t out[640 * 576];
    const int32_t h = info.frame_height < 576 ? static_cast<int32_t>(info.frame_height) : 576;
    gr_render_display(out, 640 * 4, static_cast<int32_t>(info.x), static_cast<int32_t>(info.y),
                      static_cast<int32_t>(info.width), h);
    gp1(0x01000000);
    gp0(0xC0000000), gp0(1000u | 500u << 16), gp0(40u | 20u << 16);
    for (int i = 0; i < 8; i++) psx_read_word(0x1F801810);
}

void exercise_spu()
{
    run_machine();
    for (uint32_t a = 0x1F801C00; a < 0x1F801E60; a += 2) psx_read_half(a);
    psx_write_half(0x1F801D88, 0xFFFF), psx_write_half(0x1F801D8A, 0x00FF);   // key every voice on
    advance(20000);
    spu_catch_up();
    psx_write_half(0x1F801DA6, 0x0200);
    for (int i = 0; i < 16; i++) psx_write_half(0x1F801DA8, static_cast<uint16_t>(i));
}

void exercise_mdec()
{
    run_machine();
    for (int i = 0; i < 64; i++) mdec_read(MDEC_PORT_DATA), mdec_read(MDEC_PORT_STATUS);
    uint32_t words[64] = {};
    mdec_dma_read_words(words, 64);
    mdec_dma_write_words(words, 64);
    mdec_send(mdec_decode_cmd(MDEC_OUT_24BIT, 6));
    for (int i = 0; i < 6; i++) mdec_send(0xFE000100u);
    mdec_dma_read_words(words, 64);
}

void exercise_sio()
{
    run_machine();
    for (uint8_t b : {0x01, 0x42, 0x00, 0x00, 0x81, 0x52}) {
        psx_read_half(0x1F801044);
        psx_write_byte(0x1F801040, b);
        advance(1500);
        psx_read_byte(0x1F801040);
        psx_write_half(0x1F80104A, 0x1013);
    }
}

void exercise_cdrom()
{
    run_machine();
    for (uint8_t index = 0; index < 4; index++)
        for (uint32_t port = 0; port < 4; port++) cd_read(port, index);
    for (int i = 0; i < 8; i++) cdrom_dma_read();
    cd_write(3, 1, 0x1F);
    cd_write(1, 0, 0x01);
    advance(60000);
}

void exercise_dma()
{
    run_machine();
    for (uint32_t a = 0x1F801080; a < 0x1F801100; a += 4) psx_read_word(a);
    advance(100000);
}

void exercise_cpu()
{
    run_machine();
    // Refills clear the scoreboard slot the restored cursor points at.
    for (uint32_t a = 0x80010000; a < 0x80010100; a += 4) psx_icache_fetch_miss(&g_ctx, a + 0x1000);
}

void exercise_icache()
{
    run_machine();
    for (uint32_t a = 0x80010000; a < 0x80014000; a += 4) psx_icache_fetch(&g_ctx, a);
}

//---- damage ---------------------------------------------------------------------------------------

uint32_t env_u32(const char* name, uint32_t fallback)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 0);
    return end && *end == '\0' ? static_cast<uint32_t>(n) : fallback;
}

// One damaged copy of p: bits, bytes or aligned words changed, or the length cut or grown.
Bytes damage(const Bytes& p, std::mt19937& rng, const char** how)
{
    Bytes b = p;
    const uint32_t kind = rng() % 8;
    const size_t n = b.size();
    auto pick = [&](size_t limit) { return limit ? rng() % limit : 0; };
    if (n == 0 || kind >= 6) {
        *how = "length grown";
        for (uint32_t i = 1 + rng() % 8; i; i--) b.push_back(static_cast<uint8_t>(rng()));
    } else if (kind == 5) {
        *how = "length cut";
        b.resize(pick(n));
    } else if (kind <= 1) {
        *how = "bits flipped";
        for (uint32_t i = 1 + rng() % 8; i; i--) b[pick(n)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    } else if (kind == 2) {
        *how = "bytes overwritten";
        for (uint32_t i = 1 + rng() % 16; i; i--) b[pick(n)] = static_cast<uint8_t>(rng());
    } else {
        *how = "words overwritten with edge values";
        static const uint32_t edges[] = {0, 1, 2, 3, 0x20, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                         0xFFFFFFFE, 0xFFFFFFFF};
        for (uint32_t i = 1 + rng() % 3; i; i--) {
            const uint32_t v = kind == 3 ? edges[rng() % (sizeof edges / sizeof edges[0])] : rng() % 64;
            const size_t at = pick(n / 4) * 4;   // word-aligned
            for (size_t k = 0; k < 4 && at + k < n; k++) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
    return b;
}

// Names the running case when a fatal guest halt or a sanitizer ends the process.
char g_current_case[256];
void report_current_case()
{
    if (g_current_case[0]) std::fprintf(stderr, "snapshot mutation: the process ended during %s\n", g_current_case);
}

//---- the test ------------------------------------------------------------------------------------

class SnapshotMutation : public ::testing::TestWithParam<size_t> {
protected:
    static Machine* machine;
    static void SetUpTestSuite()
    {
        machine = new Machine();
        std::atexit(report_current_case);
#ifdef MUTATION_DEATH_CALLBACK
        __sanitizer_set_death_callback(report_current_case);
#endif
    }
    static void TearDownTestSuite()
    {
        delete machine;
        machine = nullptr;
    }
};
Machine* SnapshotMutation::machine = nullptr;

TEST_P(SnapshotMutation, DamagedSectionIsRefusedCleanlyOrLoadsSafely)
{
    const Section& sec = k_sections[GetParam()];
    const uint32_t seed = env_u32("VANDROSEL_MUTATION_SEED", 0x0C0FFEE) ^ static_cast<uint32_t>(GetParam() * 0x9E3779B9u);
    const uint32_t iterations = env_u32("VANDROSEL_MUTATION_ITERATIONS", 100);
    machine->build();
    if (HasFatalFailure()) return;
    const std::vector<Bytes> base = save_all();
    const Bytes& payload = base[GetParam()];
    // The machine as saved loads back exactly: the baseline every case returns to.
    auto restore = [&](const char* after) {
        for (size_t i = 0; i < base.size(); i++)
            ASSERT_TRUE(k_sections[i].read(base[i].data(), static_cast<uint32_t>(base[i].size())))
                << k_sections[i].name << ": the saved section was refused " << after;
        after_load();
        const std::string diff = differences(base, save_all());
        ASSERT_TRUE(diff.empty()) << "the saved machine did not come back " << after << ":" << diff;
    };
    restore("right after saving");

    std::mt19937 rng(seed);
    uint32_t accepted = 0;
    for (uint32_t it = 0; it < iterations; it++) {
        const char* how = "";
        const Bytes bad = damage(payload, rng, &how);
        std::snprintf(g_current_case, sizeof g_current_case, "section %s, seed 0x%08X, iteration %u (%s)", sec.name,
                      seed, it, how);
        SCOPED_TRACE(g_current_case);
        if (!sec.read(bad.data(), static_cast<uint32_t>(bad.size()))) {
            const std::string diff = differences(base, save_all());
            ASSERT_TRUE(diff.empty()) << "a refused load changed the machine:" << diff;
            continue;
        }
        // The rest of the snapshot follows, as a whole load applies it: the
        // later sections rebase what they hold on the restored clock.
        accepted++;
        for (size_t i = GetParam() + 1; i < base.size(); i++)
            ASSERT_TRUE(k_sections[i].read(base[i].data(), static_cast<uint32_t>(base[i].size())))
                << k_sections[i].name << ": refused after the damaged section was accepted";
        after_load();
        sec.exercise();
        const std::vector<Bytes> now = save_all();
        for (size_t i = 0; i < now.size(); i++)
            ASSERT_TRUE(k_sections[i].read(now[i].data(), static_cast<uint32_t>(now[i].size())))
                << k_sections[i].name << ": the state an accepted load led to cannot be loaded again";
        restore("after the accepted load");
        if (HasFatalFailure()) return;
    }
    g_current_case[0] = '\0';
    std::printf("snapshot mutation: %s: %u of %u damaged payloads accepted (seed 0x%08X)\n", sec.name, accepted,
                iterations, seed);
}

// The damage lands on a machine in the middle of things, not on an idle one.
TEST_F(SnapshotMutation, TheMachineIsBusyWhenSaved)
{
    machine->build();
    const Bytes gpu = save(k_sections[7]);
    ASSERT_STREQ(k_sections[7].name, "gpu");
    EXPECT_EQ(gpu[140], 2) << "a CPU-to-VRAM upload is under way";
    EXPECT_TRUE(dma_gpu_linked_list_active());
    EXPECT_EQ(g_sio_timing_active, 1);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_TRUE(cdrom_dma_ready()) << "sector bytes wait in the data FIFO";
    EXPECT_NE(psx_read_half(0x1F801C0C), 0u) << "voice 0 sounds";
    EXPECT_GT(spu_cd_snapshot_bytes(), 4u);
    EXPECT_GT(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_NE(psx_read_word(0x1F801104) & 0x3FF, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sections, SnapshotMutation,
                         ::testing::Range(size_t{0}, sizeof k_sections / sizeof k_sections[0]),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(k_sections[info.param].name);
                         });

}  // namespace
