// digests_test.cpp - the machine-state digests: each covers exactly its
// bytes, the GPU section's last 12 bytes stay out of av, SPU RAM leaves spu
// and aux only for PSX_RB_SPU_DIG_REGS_ONLY=1, and the compounds hash the
// part digests as little-endian words.
#include <cstdlib>

#include "devices/sio.h"
#include "disc/crc32.h"
#include "gpu/gpu_snapshot.h"
#include "psx_icache.h"
#include "state_test_machine.h"

namespace {

// The CPU context shared by the tests. The RAM, clock, interrupt and device state sits outside it,
// also global, so changes made by one test are still there for the next. Call state_machine_build
// before relying on any digest value.
CPUState g_ctx;

// Expected value for a digest made of other digests. Shifting spells each word out low byte first
// whatever the host's byte order: 0x11223344 goes in as 44 33 22 11. The order of the list is part
// of the result.
uint32_t crc_words(std::initializer_list<uint32_t> words)
{
    Bytes b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return crc32_compute(b.data(), b.size());
}

TEST(Digests, EachCorePartFollowsItsOwnBytes)
{
    // The lambdas capture nothing, so they convert to plain function pointers and can reach global
    // state only. The member pointer lets the loop below name the affected digest without a
    // switch.
    struct Case {
        const char* why;
        void (*change)();
        uint32_t NetplayCoreDigests::*moves;   // the one part that changes (core changes with it)
    };
    const Case cases[] = {
        {"a general register", [] { g_ctx.gpr[7] ^= 1; }, &NetplayCoreDigests::cpu},
        {"Status", [] { g_ctx.cop0[PSX_COP0_SR] ^= 1; }, &NetplayCoreDigests::cpu},
        {"a GTE control register", [] { g_ctx.gte_ctrl[31] ^= 1; }, &NetplayCoreDigests::cpu},
        {"the clock", [] { psx_cycle_count += 1; }, &NetplayCoreDigests::clk},
        {"I_MASK", [] { i_mask ^= 2; }, &NetplayCoreDigests::clk},
        {"an instruction-cache tag", [] { g_psx_icache_tv[100] ^= 0x10; }, &NetplayCoreDigests::clk},
        {"a root counter's target", [] { psx_write_word(0x1F801118, 0x1234); }, &NetplayCoreDigests::tim},
        {"the last RAM byte", [] { memory_get_ram_ptr()[memory_get_ram_bytes() - 1] ^= 1; },
         &NetplayCoreDigests::ram},
        {"a dirty page", [] { dirty_ram_bitmap[3] ^= 1; }, &NetplayCoreDigests::dirty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Rebuilt for each case so that a and b differ by one change, not by the sum of the
        // earlier ones.
        state_machine_build(&g_ctx);
        NetplayCoreDigests a, b;
        netplay_core_digest_parts(&g_ctx, &a);
        c.change();
        netplay_core_digest_parts(&g_ctx, &b);
        // One expectation checks both directions. For "the clock", clk must differ (false ==
        // false) while cpu, tim, ram and dirty must stay equal (true == true).
        for (auto part : {&NetplayCoreDigests::cpu, &NetplayCoreDigests::clk, &NetplayCoreDigests::tim,
                          &NetplayCoreDigests::ram, &NetplayCoreDigests::dirty})
            EXPECT_EQ(a.*part == b.*part, part != c.moves);
        EXPECT_NE(a.core, b.core);
        EXPECT_EQ(a.mod, 0u);
    }
    // A register outside the listed ones (BadVaddr) is not part of the state,
    // nor is the pc word translated code hands control over in.
    state_machine_build(&g_ctx);
    const uint32_t before = netplay_core_digest(&g_ctx);
    // All three changes are made before the single comparison, so a failure does not tell which of
    // them reached the digest.
    g_ctx.cop0[8] ^= 0xFF;
    g_ctx.ld_cur ^= 1;
    g_ctx.pc += 4;
    EXPECT_EQ(netplay_core_digest(&g_ctx), before);
}

TEST(Digests, CoreIsOverExactly20BytesWithoutAPluginDigest)
{
    state_machine_build(&g_ctx);
    NetplayCoreDigests d;
    netplay_core_digest_parts(&g_ctx, &d);
    // Five words of four bytes make the 20. A sixth word, even a zero one, would give another CRC,
    // so this also pins the length.
    EXPECT_EQ(d.core, crc_words({d.cpu, d.clk, d.tim, d.ram, d.dirty}));
    EXPECT_EQ(netplay_core_digest(&g_ctx), d.core);
    EXPECT_EQ(netplay_master_digest(&g_ctx), crc_words({d.core, netplay_cdrom_digest()}));

    // The byte lists, spelt out for the CPU and the clock.
    Bytes cpu;
    // These lists are read from live state after the digest was taken. That works only while
    // nothing runs the machine in between.
    auto put = [&cpu](uint32_t w) {
        for (int i = 0; i < 4; i++) cpu.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    for (uint32_t r : g_ctx.gpr) put(r);
    // The coprocessor registers are Status (12), Cause (13) and EPC (14), hashed after hi and lo
    // and before the GTE.
    for (uint32_t w : {g_ctx.hi, g_ctx.lo, g_ctx.cop0[12], g_ctx.cop0[13], g_ctx.cop0[14]}) put(w);
    for (uint32_t r : g_ctx.gte_data) put(r);
    for (uint32_t r : g_ctx.gte_ctrl) put(r);
    EXPECT_EQ(d.cpu, crc32_compute(cpu.data(), cpu.size()));
    Bytes clk;
    // n is the field's width in bytes. The cycle count takes 8 and the rest 4; a wrong width would
    // shift every byte after it.
    auto put_to = [&clk](uint64_t v, int n) {
        for (int i = 0; i < n; i++) clk.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put_to(psx_cycle_count, 8);
    put_to(i_stat, 4);
    put_to(i_mask, 4);
    put_to(interrupts_get_cycles_since_vblank(), 4);
    for (uint32_t t : g_psx_icache_tv) put_to(t, 4);
    EXPECT_EQ(d.clk, crc32_compute(clk.data(), clk.size()));
}

TEST(Digests, NoContextNoCoreDigest)
{
    NetplayCoreDigests d;
    // Filled with a non-zero pattern so that a call leaving the record untouched fails the
    // comparison with zero.
    std::memset(&d, 0xAA, sizeof d);
    netplay_core_digest_parts(nullptr, &d);
    const NetplayCoreDigests zero{};
    EXPECT_EQ(std::memcmp(&d, &zero, sizeof d), 0);
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    // Plain 0, not a hash of a zero core and the CD-ROM digest.
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    netplay_core_digest_parts(&g_ctx, nullptr);   // no record: nothing happens
}

TEST(Digests, DirtyCoversTheBitmapWordsOfTheRamSize)
{
    const struct {
        bool ram_8mb;
        // 16 words hold 512 bits, which over 2 MB of RAM is 4 KB a bit; 64 words hold 2048 bits,
        // the same 4 KB over 8 MB.
        uint32_t words;
    } cases[] = {{false, 16}, {true, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        StateMachineOptions o;
        o.ram_8mb = c.ram_8mb;
        state_machine_build(&g_ctx, o);
        ASSERT_EQ(dirty_ram_get_bitmap_word_count(), c.words);
        Bytes b;
        for (uint32_t i = 0; i < c.words; i++) {
            const uint32_t w = dirty_ram_get_bitmap_word(i);
            for (int k = 0; k < 4; k++) b.push_back(static_cast<uint8_t>(w >> (8 * k)));
        }
        NetplayCoreDigests d;
        netplay_core_digest_parts(&g_ctx, &d);
        EXPECT_EQ(d.dirty, crc32_compute(b.data(), b.size()));
        // b still holds the bytes from before this flip of bit 511 or 2047, so its CRC must no
        // longer match.
        dirty_ram_bitmap[c.words - 1] ^= 0x80000000u;   // the last word counted
        netplay_core_digest_parts(&g_ctx, &d);
        EXPECT_NE(d.dirty, crc32_compute(b.data(), b.size()));
    }
}

TEST(Digests, AvLeavesOutTheLastTwelveGpuBytes)
{
    state_machine_build(&g_ctx);
    // Command, source position (0,0), then size with the height in the upper half: 16 by 16
    // pixels.
    state_gp0(0xC0000000), state_gp0(0), state_gp0(16u | 16u << 16);   // a VRAM read under way
    const uint32_t before = netplay_av_digest();
    Bytes gpu(gpu_snapshot_bytes());
    ASSERT_EQ(gpu_snapshot_write(gpu.data()), 1);
    Bytes moved = gpu;
    // Four bytes from the end is inside the excluded twelve, and column 5 is within the 16-pixel
    // row.
    moved[moved.size() - 4] = 5;   // the read's column
    ASSERT_EQ(gpu_snapshot_read(moved.data(), static_cast<uint32_t>(moved.size())), 1);
    EXPECT_EQ(netplay_av_digest(), before);

    gpu_get_vram()[1024 * 511 + 1023] ^= 1;   // VRAM's last pixel counts
    EXPECT_NE(netplay_av_digest(), before);
    gpu_get_vram()[1024 * 511 + 1023] ^= 1;
    // Puts the original column back, and the check after it proves the baseline is restored, so
    // the last difference can come only from the drawing offset.
    ASSERT_EQ(gpu_snapshot_read(gpu.data(), static_cast<uint32_t>(gpu.size())), 1);
    EXPECT_EQ(netplay_av_digest(), before);
    state_gp0(0xE5000000u | 9u);   // a drawing offset is compared state
    EXPECT_NE(netplay_av_digest(), before);
}

TEST(Digests, SpuRamLeavesOnlyForRegsOnlyExactlyOne)
{
    // This style starts the test binary anew for each child instead of only forking, so a child
    // does not inherit what earlier tests left in memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        // "10" starts with a 1 and is non-zero as a number, so a prefix or non-zero comparison
        // would fail here.
        const char* value;
        bool excluded;
        // A regular expression looked for in the child's stderr, hence the escaped parentheses.
        const char* line;
    } cases[] = {
        {"1", true,
         "vandrosel: rb SPU digest REGS-ONLY \\(PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in spu/aux\\)\n"},
        {"10", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The child reports through its exit code: 0 if flipping the last byte of the 512 KB SPU
        // RAM left spu and aux unchanged exactly when excluded is set, and never moved the
        // registers digest; otherwise 3.
        EXPECT_EXIT(
            {
                setenv("PSX_RB_SPU_DIG_REGS_ONLY", c.value, 1);
                state_machine_build(&g_ctx);
                const uint32_t spu = netplay_spu_digest();
                const uint32_t aux = netplay_aux_digest();
                const uint32_t regs = netplay_spu_regs_digest();
                spu_get_ram()[0x7FFFF] ^= 1;
                const bool same = netplay_spu_digest() == spu && netplay_aux_digest() == aux;
                const bool regs_same = netplay_spu_regs_digest() == regs;
                std::exit(same == c.excluded && regs_same ? 0 : 3);
            },
            testing::ExitedWithCode(0), c.line);
    }
}

TEST(Digests, CompoundsHashTheirPartsAsWords)
{
    state_machine_build(&g_ctx);
    const uint32_t spu = netplay_spu_digest(), mdec = netplay_mdec_digest();
    EXPECT_EQ(netplay_aux_digest(), crc_words({spu, mdec}));
    // The aux digest goes in as one finished word, so SPU and MDEC changes reach this value
    // through a CRC of CRCs.
    EXPECT_EQ(netplay_baseline_ext_digest(), crc_words({netplay_aux_digest(), netplay_cdrom_digest(),
                                                        netplay_spad_digest(), netplay_dma_digest(),
                                                        netplay_sio_digest()}));
    EXPECT_EQ(netplay_spad_digest(), crc32_compute(memory_get_scratchpad_ptr(), 1024));
}

TEST(Digests, SioPartsFollowTheModulesBoundaries)
{
    state_machine_build(&g_ctx);
    // The return value depends on the argument: a byte count for null, but the fifth part's CRC
    // when an array is passed, as below.
    EXPECT_EQ(netplay_sio_digest_parts(nullptr), sio_snapshot_bytes());
    Bytes sio(sio_snapshot_bytes());
    sio_snapshot_write(sio.data());
    uint32_t ends[5];
    // These are running end offsets, not lengths: ends of 10 and 25 would make the second part
    // bytes 10 to 24.
    sio_snapshot_section_ends(ends);
    ASSERT_EQ(ends[4], sio.size());
    uint32_t parts[5];
    const uint32_t meta = netplay_sio_digest_parts(parts);
    uint32_t from = 0;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(parts[i], crc32_compute(sio.data() + from, ends[i] - from)) << "part " << i;
        from = ends[i];
    }
    EXPECT_EQ(meta, parts[4]);
    // The whole-SIO digest stops at the fourth end, so a change confined to the fifth section
    // shows only in parts[4].
    EXPECT_EQ(netplay_sio_digest(), crc32_compute(sio.data(), ends[3]));
}

}  // namespace
