// guest_services_test.cpp - the plug-in services that act on the console,
// on the interpreter machine: guest calls (charged and uncharged) of a
// callee poked into RAM that clobbers every register, host RAM writes,
// sound RAM and VRAM uploads; and the texture-bank store with its packet
// arenas and precision blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../interp/interp_support.h"
#include "devices/spu.h"
#include "gpu/gpu.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks.h"
#include "psx_devices.h"
#include "psx_mod_api.h"
#include "psx_mods.h"

using namespace interp_test;

namespace {

// The clobbering routine is 34 words (30 loads, MTHI, MTLO, JR and its delay slot), 0x88 bytes, so
// it ends well below kLoop.
constexpr uint32_t kClobber = 0x80100000;   // registers 1-30 but sp (a function restores it), HI, LO; v0 = 1234
constexpr uint32_t kLoop = 0x80100200;      // counts t0 down from 20000, then returns
constexpr uint32_t kExit = 0x80100400;
constexpr uint32_t MTHI(uint32_t rs) { return R(17, rs, 0, 0); }
constexpr uint32_t MTLO(uint32_t rs) { return R(19, rs, 0, 0); }
// The offset counts words from the delay slot. In kLoop the delay slot is word 3, so -2 lands on
// word 1, the decrement. An offset of -3 would reload 20000 on every pass and never end.
constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t off) { return I(5, rs, rt, static_cast<uint32_t>(off)); }

// Slot n counts writes of n bytes. Widths above 4 share slot 0, so an unexpected width cannot
// index past the array.
uint32_t g_widths[5];
void note_write(uint32_t, uint32_t width, uint32_t) { g_widths[width <= 4 ? width : 0]++; }
PsxStoreWatchers g_counting;

struct GuestServices : testing::Test {
    CPUState ctx;
    void SetUp() override
    {
        interp_machine_reset(&ctx);
        mod_texture_banks_clear_for_tests();
        uint32_t phys = kClobber & 0x1FFFFFFF;
        // Each register gets a value different from the 0x1000 + r that ctx holds below, so one
        // left unrestored shows up. Register 31 is left out because JR needs the return address in
        // it.
        for (uint32_t r = 1; r <= 30; r++, phys += 4) core_poke(phys, r == 29 ? NOP : ADDIU(r, 0, r == 2 ? 1234 : 0x700 + r));
        // phys carries on from the loop above, so these words follow the register loads directly.
        // HI receives r9 = 0x709 and LO receives r10 = 0x70A, neither equal to the 0xAAAA and
        // 0xBBBB set below.
        for (uint32_t w : {MTHI(9), MTLO(10), JR(31), NOP}) core_poke(phys, w), phys += 4;
        poke_words(kLoop & 0x1FFFFFFF, {ADDIU(8, 0, 20000), ADDIU(8, 8, static_cast<uint32_t>(-1)), BNE(8, 0, -2),
                                        NOP, JR(31), NOP});
        poke_words(kExit & 0x1FFFFFFF, {NOP});
        for (uint32_t r = 1; r < 32; r++) ctx.gpr[r] = 0x1000 + r;
        ctx.hi = 0xAAAA, ctx.lo = 0xBBBB, ctx.pc = 0x80012345;
    }
    void TearDown() override
    {
        // Runs even when an ASSERT ends the test early, so the counting table cannot stay
        // installed for the next test.
        psx_store_set_watchers(nullptr);
        mod_texture_banks_clear_for_tests();
    }
};

}  // namespace

TEST_F(GuestServices, GuestCallRestoresEveryRegisterAndReturnsV0)
{
    const CPUState before = ctx;
    // The callee's v0 comes back only as the return value: ctx.gpr[2] must still be 0x1002
    // afterwards, which the memcmp over the whole register array covers together with $ra and the
    // argument registers.
    EXPECT_EQ(psx_mod_call_guest(&ctx, kClobber, kExit, 1, 2, 3, 4), 1234u);
    EXPECT_EQ(std::memcmp(ctx.gpr, before.gpr, sizeof ctx.gpr), 0);
    EXPECT_EQ(ctx.pc, before.pc);
    EXPECT_EQ(ctx.hi, before.hi);
    EXPECT_EQ(ctx.lo, before.lo);
    EXPECT_EQ(psx_mod_call_guest(nullptr, kClobber, kExit, 0, 0, 0, 0), 0u);
}

TEST_F(GuestServices, UnchargedCallsWithinAndOverTheirBudget)
{
    const uint64_t start = psx_get_cycle_count();
    // Starts at 7 so that the 0 expected below proves the service wrote the flag and did not just
    // leave it alone.
    int32_t overran = 7;
    uint64_t cycles = 0;
    psx_mod_call_guest_uncharged_counted(&ctx, kLoop, kExit, 0, 0, 0, 0, 10000000, &overran, &cycles);
    EXPECT_EQ(overran, 0);
    EXPECT_GT(cycles, 20000u);
    EXPECT_EQ(psx_get_cycle_count(), start) << "within budget: the clock is back";

    // The same loop has just measured more than 20000 cycles, so a budget of 1000 must be
    // exceeded. start still serves as the base because the first call gave its cycles back.
    psx_mod_call_guest_uncharged(&ctx, kLoop, kExit, 0, 0, 0, 0, 1000, &overran);
    EXPECT_EQ(overran, 1);
    EXPECT_GT(psx_get_cycle_count(), start + 1000) << "over budget: the cycles stay charged";
}

TEST_F(GuestServices, HostRamWritesAlignThenStopAtTheEndOfRam)
{
    const PsxStoreWatchers* current = psx_store_set_watchers(nullptr);
    ASSERT_NE(current, nullptr);
    // The table in force is copied and only the write note is swapped, so the other callbacks keep
    // working during the test.
    g_counting = *current;
    g_counting.parity_note_write = note_write;
    psx_store_set_watchers(&g_counting);
    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    std::memset(g_widths, 0, sizeof g_widths);
    // From offset 1, three single bytes reach the word boundary at 0x20004, then the last four go
    // as one word. That gives three writes of width 1 and one of width 4. The byte below the start
    // stays 0, hence 0x03020100.
    ASSERT_EQ(psx_mod_host_write_ram(0x80020001, bytes, 7), 1);
    EXPECT_EQ(core_peek(0x20000), 0x03020100u);
    EXPECT_EQ(core_peek(0x20004), 0x07060504u);
    EXPECT_EQ(core_peek(0x20008), 0u);
    EXPECT_EQ(g_widths[1], 3u);
    EXPECT_EQ(g_widths[4], 1u);

    const uint32_t end = 0x80000000u + g_psx_ram_size;
    // A marker in the last word of RAM: a write that does not fit must be refused as a whole, not
    // cut short after the four bytes that would fit.
    core_poke(g_psx_ram_size - 4, 0x11111111);
    EXPECT_EQ(psx_mod_host_write_ram(end - 4, bytes, 5), 0) << "one byte past RAM";
    EXPECT_EQ(core_peek(g_psx_ram_size - 4), 0x11111111u);
    EXPECT_EQ(psx_mod_host_write_ram(end - 4, bytes, 4), 1);
    // 0xC0000000 is not an address of main RAM. A null source is refused as soon as there is a
    // byte to copy, but a length of 0 succeeds without one.
    EXPECT_EQ(psx_mod_host_write_ram(0xC0000000, bytes, 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(0x80020000, nullptr, 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(0x80020000, nullptr, 0), 1);
}

TEST_F(GuestServices, SoundRamUploadChecksAndLeavesDmaWriteMode)
{
    spu_init();
    for (uint32_t i = 0; i < 4; i++) core_poke(0x30000 + 4 * i, 0x01020304u * (i + 1));
    EXPECT_EQ(psx_mod_spu_upload(4, 0x80030000, 16, 1), 0) << "sound address 4";
    EXPECT_EQ(psx_mod_spu_upload(8, 0x80030000, 2, 1), 0) << "count 2";
    // 0x80000 is 512 KiB, the first address past sound RAM.
    EXPECT_EQ(psx_mod_spu_upload(0x80000, 0x80030000, 16, 1), 0);
    ASSERT_EQ(psx_mod_spu_upload(0x1000, 0x80030000, 16, 0), 1);
    // Bits 4-5 of the SPU control register select the transfer mode: 0x20 is mode 2, DMA write.
    // With restore 1 the next upload must put the field back to 0.
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0x20u) << "restore 0 leaves DMA-write mode";
    ASSERT_EQ(psx_mod_spu_upload(0x1000, 0x80030000, 16, 1), 1);
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0u);
}

TEST_F(GuestServices, VramUploadSendsItsWordsAndRestoresTheDmaDirection)
{
    gpu_init();
    // Word i holds 2 + 2i in its low half and 1 + 2i in its high half, so every pixel tells which
    // word and which half it came from.
    for (uint32_t i = 0; i < 16; i++) core_poke(0x40000 + 4 * i, 0x00010002u + 0x00020002u * i);
    ASSERT_EQ(psx_mod_psyq_load_image(100, 50, 3, 3, 0x80040000), 1);
    const uint16_t* vram = gpu_get_vram();
    EXPECT_EQ(vram[50 * 1024 + 100], 0x0002);
    // Column 2 of row 2 in a 3-wide image is pixel 8, the low half of word 4: 2 + 2 * 4 = 10 =
    // 0x000A.
    EXPECT_EQ(vram[52 * 1024 + 102], 0x000A) << "the fifth word's low half is the ninth pixel";
    EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, 0u) << "nine pixels, five words: the direction stays off";

    ASSERT_EQ(psx_mod_psyq_load_image(0, 10, 32, 1, 0x80040000), 1);
    // Pixel 31 is the high half of word 15: 1 + 2 * 15 = 31. The vram pointer taken before this
    // upload still shows its result.
    EXPECT_EQ(vram[10 * 1024 + 31], static_cast<uint16_t>((0x00010002u + 0x00020002u * 15) >> 16));
    EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, 2u) << "sixteen words, then GP1 0x04000002";

    // One refusal each for a width above 1024, a start column past the last one (1023) and a
    // source address that is not word aligned.
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1025, 1, 0x80040000), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(1024, 0, 1, 1, 0x80040000), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1, 1, 0x80040002), 0);
}

//---- texture banks --------------------------------------------------------------------------------

TEST_F(GuestServices, BanksAreNeverReplaced)
{
    std::vector<uint16_t> texels(4 * 2, 0x1234);
    ASSERT_EQ(psx_mod_define_texture_bank(7, 4, 2, texels.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(7, 4, 2, texels.data()), 1) << "identical: accepted";
    std::vector<uint16_t> other = texels;
    // Texel 5 is column 1 of row 1. A single differing texel makes the definition a conflict, even
    // though the size agrees.
    other[5] = 0x4321;
    EXPECT_EQ(psx_mod_define_texture_bank(7, 4, 2, other.data()), 0);
    // Only the low 16 bits of the number count. It is accepted because the pixels equal those of
    // bank 7, and by the same rule 0x10000 below becomes bank 0, which is refused.
    EXPECT_EQ(psx_mod_define_texture_bank(0x10007, 4, 2, texels.data()), 1) << "0x10007 is bank 7";
    int32_t w = 0, h = 0;
    const uint16_t* p = mod_texture_bank_pixels(7, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(p[5], 0x1234) << "the first pixels stay";
    EXPECT_EQ(psx_mod_define_texture_bank(0x10000, 1, 1, texels.data()), 0) << "bank 0";
    // texels holds just 8 entries, so the width has to be rejected before any pixel is read.
    EXPECT_EQ(psx_mod_define_texture_bank(8, 1025, 1, texels.data()), 0);
    EXPECT_EQ(mod_texture_bank_pixels(9, &w, &h), nullptr);
    // w was 4 from the earlier lookup, so a failed lookup clears the size as well as returning
    // null.
    EXPECT_EQ(w, 0);
}

namespace {
int g_resolves = 0;
void resolver(uint32_t bank)
{
    g_resolves++;
    int32_t w, h;
    // The nested lookup for the same bank must not call the resolver again, or this would recurse
    // without end. The test sees that as g_resolves staying at 1.
    mod_texture_bank_pixels(bank, &w, &h);   // asks again while resolving
    const uint16_t t = 0x7FFF;
    psx_mod_define_texture_bank(bank, 1, 1, &t);
}
}  // namespace

TEST_F(GuestServices, TheResolverRunsOnceAndBatchingFollowsItsSwitch)
{
    g_resolves = 0;
    psx_mod_set_texture_bank_resolver(resolver);
    int32_t w = 0, h = 0;
    ASSERT_NE(mod_texture_bank_pixels(12, &w, &h), nullptr);
    EXPECT_EQ(g_resolves, 1);
    EXPECT_EQ(w, 1);
    psx_mod_set_texture_bank_resolver(nullptr);

    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "batching off";
    // The same arguments gave 0 just above. With the switch at 5 they give 1, so the switch is not
    // limited to the value 1.
    psx_mod_set_texture_bank_batching(5);
    // A bank can be batched when it is selected, the mask is 0 and the mode is 0, 1 or 3. Each row
    // that wants 0 breaks one of these conditions.
    const struct { int32_t selected, mask, mode, want; } cases[] = {
        {1, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 3, 1}, {1, 0, 2, 0}, {1, 0, -1, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(mod_texture_bank_batchable(c.selected, c.mask, c.mode), c.want);
}

TEST_F(GuestServices, PacketArenasAndTheBankOfAPacket)
{
    // 39 bytes is one short of the smallest size accepted below. The refusal uses up no slot: 16
    // arenas can still be allocated after it.
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(128, 16);
    ASSERT_NE(arena, 0u);
    for (int i = 1; i < 16; i++) ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << i;
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "the 17th arena";

    uint32_t packet[9] = {0x36000000};
    packet[3] = 0x05000000;   // byte 15
    packet[6] = 0x02000000;   // byte 27
    // The bank number is split over two bytes of the packet: byte 15 is the low part (0x05) and
    // byte 27 the high part (0x02), giving 0x0205.
    EXPECT_EQ(mod_texture_packet_bank(arena, packet, 9), 0x0205u);
    EXPECT_EQ(mod_texture_packet_bank(arena, packet, 8), 0u);
    EXPECT_EQ(mod_texture_packet_bank(0x80030000, packet, 9), 0u) << "outside every arena";
    // Only 32 bytes are left from this address to the end of the arena, and nine words need 36.
    EXPECT_EQ(mod_texture_packet_bank(arena + 128 - 32, packet, 9), 0u) << "runs past the arena";
    packet[0] = 0x38000000;
    EXPECT_EQ(mod_texture_packet_bank(arena, packet, 9), 0u) << "not a shaded textured triangle";
}

TEST_F(GuestServices, PrecisionBlocksOutOfRangeAreIgnored)
{
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(128, 16);
    ASSERT_NE(arena, 0u);
    uint8_t* base = mod_gpu_dma_memory + (arena - 0x80800000u);
    // Three weights come first, then three x, y pairs, so index 3 is xy[0] and index 8 is xy[5].
    // The values -2048 and 2048 are in range.
    const float good[9] = {1.0f, 0.5f, 0.25f, -2048.0f, 0.0f, 10.5f, 20.0f, 2048.0f, -3.0f};
    const struct { const char* why; int index; float value; bool ok; } cases[] = {
        {"valid", -1, 0, true},
        {"second weight 0", 1, 0.0f, false},
        {"fourth coordinate 4096", 6, 4096.0f, false},
        {"a NaN", 4, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        float values[9];
        std::memcpy(values, good, sizeof values);
        if (c.index >= 0) values[c.index] = c.value;
        const uint32_t tag = 0x48545031;
        // The block follows the nine-word packet: tag at byte 36, floats from byte 40 to 75. It is
        // written afresh on each pass, so no case inherits the bad value of the one before.
        std::memcpy(base + 36, &tag, 4);
        std::memcpy(base + 40, values, sizeof values);
        float w[3] = {-1, -1, -1}, xy[6] = {};
        EXPECT_EQ(mod_texture_packet_precision(arena, w, xy), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(w[1], 0.5f);
            EXPECT_EQ(xy[0], -2048.0f);
            EXPECT_EQ(xy[5], -3.0f);
        } else {
            EXPECT_EQ(w[0], -1.0f) << "nothing written";
        }
    }
    base[36] ^= 1;
    float w[3], xy[6];
    EXPECT_EQ(mod_texture_packet_precision(arena, w, xy), 0) << "another tag";
}

//---- inside a host-output scope -----------------------------------------------------------------------
namespace {

std::vector<uint32_t> g_results;
void host_output_services(CPUState* cpu, uint32_t)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t overran = 7;
    uint64_t cycles = 7;
    // A braced list is evaluated from left to right, so overran and cycles are read after the
    // counted call has written them. Both start at 7, so a 0 in the list means they were cleared.
    g_results = {
        psx_mod_host_output_scope(),
        psx_mod_call_guest(cpu, kClobber, kExit, 0, 0, 0, 0),
        psx_mod_call_guest_uncharged_counted(cpu, kClobber, kExit, 0, 0, 0, 0, 100000, &overran, &cycles),
        static_cast<uint32_t>(overran),
        static_cast<uint32_t>(cycles),
        static_cast<uint32_t>(psx_mod_host_write_ram(0x80020000, bytes, 8)),
        static_cast<uint32_t>(psx_mod_dma_write_ram(0x80020000, bytes, 8, -1)),
        static_cast<uint32_t>(psx_mod_spu_upload(0x1000, 0x80030000, 16, 1)),
        static_cast<uint32_t>(psx_mod_psyq_load_image(0, 0, 2, 1, 0x80030000)),
        psx_mod_alloc_texture_packet_memory(64, 4),
    };
}

}  // namespace

TEST_F(GuestServices, EveryServiceRefusesInsideAHostOutputScope)
{
    setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "1", 1);
    using namespace VandroselV4;
    const uint32_t at = 0x80014000;
    ASSERT_EQ(psx_mod_register_function_entry_plugin("h", at, host_output_services), 1);
    RuntimeMods& s = state();
    s.plan = ModResolution{};
    s.plan.ok = true;
    ModResolution::Plugin p;
    p.id = p.package_id = "h";
    p.host_output = true;
    s.plan.plugins = {p};
    s.initialized = true;
    // This flag together with the plug-in's host_output makes the entry hook run inside a
    // host-output scope.
    s.netplay_view_active = true;
    mod_runtime_build_hook_tables();

    core_poke(0x20000, 0x11111111);
    psx_mod_function_entry(&ctx, at);
    ASSERT_EQ(g_results.size(), 10u);
    EXPECT_EQ(g_results[0], 1u) << "the scope is open";
    // Most of these calls would succeed elsewhere: the guest call returns 1234 and the sound
    // upload 1 in the tests above. The zeros therefore come from the open scope and not from bad
    // arguments.
    for (size_t i = 1; i < g_results.size(); i++) EXPECT_EQ(g_results[i], 0u) << "result " << i;
    EXPECT_EQ(core_peek(0x20000), 0x11111111u);

    // The plan and flags are shared by the whole process, so they are put back and the tables
    // rebuilt before the registrations are cleared.
    s.plan = ModResolution{};
    s.initialized = false;
    s.netplay_view_active = false;
    mod_runtime_build_hook_tables();
    mod_clear_plugins_for_tests();
}
