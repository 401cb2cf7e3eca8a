// Memory map and bus: region decode, mirrors, I/O routing by width and lane,
// the registers the bus holds, and the BIOS loader.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "../core_support/core_machine.h"

namespace {

// Shared by all tests in this file. SetUp resets the machine around it, and the interrupt tests
// read the Cause register from it after bus writes.
CPUState g_ctx;

// A device table that answers every register access with a fixed pattern and
// logs the call, so that the routing can be checked call by call.
std::string g_log;
// Entries are joined by single spaces, so an access that turns into a read followed by a write
// appears as two calls in order. An entry longer than 127 characters would be cut.
void logf(const char* fmt, ...)
{
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (!g_log.empty()) g_log += ' ';
    g_log += buf;
}
// All four bytes differ, so a result shows which lane was picked: from the lowest address up they
// are D4, C3, B2, A1, and the upper halfword is A1B2.
constexpr uint32_t kDevWord = 0xA1B2C3D4;
// This logs the address the bus hands to the device, which may be the aligned form of the one the
// test used.
uint32_t dev_read(const char* n, uint32_t a) { logf("%s_read(%08X)", n, a); return kDevWord; }
void dev_write(const char* n, uint32_t a, uint32_t v) { logf("%s_write(%08X,%08X)", n, a, v); }

PsxDeviceOps recording_ops()
{
    // Starting from the default table leaves every entry that is not replaced below with its
    // default behaviour.
    PsxDeviceOps ops = k_psx_device_ops_default;
    ops.sio_read = [](uint32_t a) { return dev_read("sio", a); };
    ops.sio_write = [](uint32_t a, uint32_t v) { dev_write("sio", a, v); };
    ops.sio_tick = [](int32_t c) { logf("sio_tick(%d)", c); };
    ops.sio_card_handoff_on_imask = [](uint32_t o, uint32_t n) { logf("handoff(%03X,%03X)", o, n); };
    ops.cdrom_read = [](uint32_t a) { return dev_read("cdrom", a); };
    ops.cdrom_write = [](uint32_t a, uint32_t v) { dev_write("cdrom", a, v); };
    ops.dma_read = [](uint32_t a) { return dev_read("dma", a); };
    ops.dma_write = [](uint32_t a, uint32_t v) { dev_write("dma", a, v); };
    ops.dma_write_masked = [](uint32_t a, uint32_t v, uint32_t m) { logf("dma_masked(%08X,%08X,%08X)", a, v, m); };
    ops.timers_read = [](uint32_t a) { return dev_read("timers", a); };
    ops.timers_write = [](uint32_t a, uint32_t v) { dev_write("timers", a, v); };
    // The GPU entries take no address and are logged with 0, so the port shows only in the logged
    // name.
    ops.gpu_read_gpuread = [] { return dev_read("gpuread", 0); };
    ops.gpu_read_gpustat = [] { return dev_read("gpustat", 0); };
    // The source address arrives in a call of its own; the routing table expects it just before
    // the GP0 write.
    ops.gpu_set_gp0_source = [](uint32_t s) { logf("gp0_source(%08X)", s); };
    ops.gpu_write_gp0 = [](uint32_t v) { dev_write("gp0", 0, v); };
    ops.gpu_write_gp1 = [](uint32_t v) { dev_write("gp1", 0, v); };
    ops.mdec_read = [](uint32_t a) { return dev_read("mdec", a); };
    ops.mdec_write = [](uint32_t a, uint32_t v) { dev_write("mdec", a, v); };
    ops.spu_read = [](uint32_t a) { return dev_read("spu", a); };
    ops.spu_write = [](uint32_t a, uint32_t v) { dev_write("spu", a, v); };
    return ops;
}

class Bus : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        // Cleared after the reset, so that calls logged while resetting cannot end up in a test's
        // expected text.
        g_log.clear();
    }
    // TearDown runs even when a test stops at a failed ASSERT. That matters because
    // DeviceRoutingByWidth passes in the address of a table that is a local of its test body.
    void TearDown() override { psx_devices_install(nullptr); }
};

TEST_F(Bus, RamMirrorsIn2MiBModeAndNotIn8MiBMode)
{
    // With 2 MiB of RAM the address wraps every 0x200000 bytes, so physical 0x600000 comes back to
    // 0. Storage is little-endian: 0x12345678 holds 0x1234 at offset 2 and 0x56 at offset 1.
    psx_write_word(0x80000000, 0x12345678);
    EXPECT_EQ(psx_read_word(0x80200000), 0x12345678u);
    EXPECT_EQ(psx_read_word(0xA0600000), 0x12345678u);
    EXPECT_EQ(psx_read_word(0x00000000), 0x12345678u);
    EXPECT_EQ(psx_read_half(0x80600002), 0x1234u);
    EXPECT_EQ(psx_read_byte(0x00400001), 0x56u);

    core_machine_reset(&g_ctx, /*ram_8mb=*/true);
    EXPECT_EQ(g_psx_ram_size, 0x800000u);
    // The mask is the size minus one, which works as a wrap only because the size is a power of
    // two.
    EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
    EXPECT_TRUE(psx_ram_8mb_active());
    psx_write_word(0x80000000, 0x12345678);
    // 0x200000 is now memory of its own, and the 0 shows that the value mirrored there before the
    // reset is gone.
    EXPECT_EQ(psx_read_word(0x80200000), 0u);
    psx_write_word(0x80200000, 0xCAFEF00D);
    EXPECT_EQ(psx_read_word(0x80000000), 0x12345678u);
    EXPECT_EQ(psx_read_word(0x00200000), 0xCAFEF00Du);
    // Back to the 2 MiB layout, to check that the larger size does not outlast the next reset.
    core_machine_reset(&g_ctx);
    EXPECT_EQ(memory_get_ram_bytes(), 0x200000u);
}

// One row per region of the map: what a word, halfword and byte read give.
TEST_F(Bus, RegionMapReads)
{
    // Fills the word that the scratchpad row reads.
    psx_write_word(0x1F800010, 0x11223344);
    // Each row reads one address at three widths. In the ROM rows a word reads as its own physical
    // address: offset 0x104 gives 0x1FC00104, whose low half is 0x0104 and low byte 0x04.
    struct Row {
        uint32_t addr;
        uint32_t word, half, byte;
    } rows[] = {
        {0xBFC00000, 0x1FC00000, 0x0000, 0x00},   // BIOS ROM word 0
        {0x9FC00104, 0x1FC00104, 0x0104, 0x04},   // ROM through KSEG0
        {0x1FC80000, 0, 0, 0},                    // above the ROM
        {0x1F800010, 0x11223344, 0x3344, 0x44},   // scratchpad
        {0x1F800400, 0, 0, 0},                    // past the scratchpad
        {0x1F000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},   // expansion region 1, empty arena
        {0x1F7FFFFC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x00800000, 0, 0, 0},                    // GPU-DMA arena window, empty
        {0x01000000, 0, 0, 0},                    // unmapped
        {0x1F804000, 0, 0, 0},                    // between I/O and ROM
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.addr);
        EXPECT_EQ(psx_read_word(r.addr), r.word);
        // The narrow results are compared at full width, so an empty expansion region must return
        // 0xFFFFFFFF for a byte as well, not 0xFF.
        EXPECT_EQ(psx_read_half(r.addr), r.half);
        EXPECT_EQ(psx_read_byte(r.addr), r.byte);
    }
    // 0x1FFFF is the index of the last word of the 512 KiB ROM: 0x80000 / 4 - 1.
    EXPECT_EQ(psx_read_word(0xBFC7FFFC), core_test_rom_word(0x1FFFF));
    // A write to ROM is dropped, and word 0 keeps its value.
    psx_write_word(0xBFC00000, 0);
    EXPECT_EQ(psx_read_word(0xBFC00000), 0x1FC00000u);
}

TEST_F(Bus, OpenBusCountsAndLanes)
{
    // Lanes are taken from the word by address: 0x87654321 at 0x1F801060 gives 0x87 for the byte
    // at offset 3 and 0x8765 for the halfword at offset 2. A word read at offset 1 matches no
    // register and counts as open.
    struct Row {
        uint32_t addr;
        int width;
        uint32_t value;
        int open;   // open-bus reads counted
    } rows[] = {
        {0x1F801812, 2, 0, 1},   // GPU halfword: open
        {0x1F801C00, 1, 0, 1},   // SPU byte: open
        {0x1F802000, 4, 0, 0},   // expansion region 2 word: 0, not counted
        {0x1F802001, 1, 0, 0},
        {0x1F802002, 2, 0, 1},   // ... its halfwords are open
        {0x1F801064, 4, 0, 1},   // past the RAM-size register
        {0x1F801061, 4, 0, 1},
        {0x1F801063, 1, 0x87, 0},   // top byte of the RAM-size register
        {0x1F801062, 2, 0x8765, 0},
        {0x1F801004, 4, 0x0BADCAFE, 0},   // memory control word 1
        {0x1F801006, 2, 0x0BAD, 0},
        {0x1F801007, 1, 0x0B, 0},
        {0x1F803000, 4, 0, 1},   // the rest of the I/O window
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.addr);
        // Both registers are written again for each row, so no row depends on what ran before it.
        psx_write_word(0x1F801060, 0x87654321);
        psx_write_word(0x1F801004, 0x0BADCAFE);
        // The counters run on between accesses, so only differences are checked.
        const uint64_t before = g_io_openbus_reads;
        // Narrow reads are masked first; this test says nothing about the bits above the access
        // width.
        const uint32_t v = r.width == 4 ? psx_read_word(r.addr) : r.width == 2 ? psx_read_half(r.addr) & 0xFFFF
                                                                               : psx_read_byte(r.addr) & 0xFF;
        EXPECT_EQ(v, r.value);
        EXPECT_EQ(g_io_openbus_reads - before, static_cast<uint64_t>(r.open));
    }
    const uint64_t writes = g_io_openbus_writes;
    psx_write_half(0x1F801810, 1);        // GP0 halfword: open
    psx_write_byte(0x1F801C00, 1);        // SPU byte: open
    psx_write_word(0x1F802000, 1);        // expansion 2 word: dropped, not counted
    // Three writes, two counts: the expansion word is dropped without being counted.
    EXPECT_EQ(g_io_openbus_writes - writes, 2u);
}

TEST_F(Bus, IStatAcknowledgeByLane)
{
    g_ctx.cop0[PSX_COP0_CAUSE] = 0;
    // With all eleven sources enabled, the interrupt line follows I_STAT alone.
    i_mask = 0x7FF;
    // A write ANDs into I_STAT: a 0 bit acknowledges and a 1 bit keeps. Lanes the access does not
    // cover act as ones, so byte 0xFE at offset 1 stands for 0xFEFF and turns 0x01FF into 0x00FF.
    // A full word 0xFFFFFFFA turns 0x0405 into 0x0400.
    struct Row {
        uint32_t before;
        uint32_t addr;
        int width;
        uint32_t value;
        uint32_t after;
    } rows[] = {
        {0x0005, 0x1F801070, 2, 0x0001, 0x0001},
        {0x01FF, 0x1F801071, 1, 0x00FE, 0x00FF},   // clears bit 8 only; nothing in the low byte
        {0x0405, 0x1F801070, 4, 0xFFFFFFFA, 0x0400},
        {0x0405, 0x1F801070, 4, 0x00000000, 0x0000},
        {0x0405, 0x1F801072, 2, 0x0000, 0x0405},   // a lane above the register
        {0x0405, 0x1F801073, 1, 0x0000, 0x0405},
        {0x0405, 0x1F801071, 4, 0x0000, 0x0405},   // misaligned word: open
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.addr << " " << r.value);
        // Set directly and not through the bus, where a write could only clear bits.
        i_stat = r.before;
        if (r.width == 4) psx_write_word(r.addr, r.value);
        else if (r.width == 2) psx_write_half(r.addr, r.value);
        else psx_write_byte(r.addr, r.value);
        EXPECT_EQ(i_stat, r.after);
        // Bit 10 of Cause is IP2, the line shared by all these interrupts. The row at 0x1F801072
        // changes no I_STAT bit but follows one that left the line low, so the line must have been
        // brought up to date by the time it is checked.
        EXPECT_EQ((g_ctx.cop0[PSX_COP0_CAUSE] >> 10) & 1, (r.after & 0x7FF) != 0 ? 1u : 0u);
    }
    i_stat = 1;
    const uint64_t acks = g_vblank_ack_count;
    // `~1u` has only bit 0 clear, so it acknowledges the vertical blank and leaves the other
    // sources alone. The counter moves only when the bit goes from 1 to 0.
    psx_write_word(0x1F801070, ~1u);
    EXPECT_EQ(g_vblank_ack_count - acks, 1u);
    psx_write_word(0x1F801070, ~1u);   // already clear: not another acknowledge
    EXPECT_EQ(g_vblank_ack_count - acks, 1u);
}

TEST_F(Bus, IMaskLaneWritesAndTrace)
{
    psx_devices_install(nullptr);
    i_mask = 0x5FF;
    psx_write_byte(0x1F801075, 0x02);
    EXPECT_EQ(i_mask, 0x2FFu);   // bit 9 set, bits 8 and 10 cleared, bits 0-7 unchanged
    uint32_t next = 0, total = 0;
    const PsxImaskTraceEntry* ring = memory_get_imask_trace(&next, &total);
    // `next` is the slot to be filled next, so the newest entry is the one before it. Adding the
    // ring size before the modulo keeps the index valid when `next` is 0.
    const PsxImaskTraceEntry& e = ring[(next + PSX_IMASK_TRACE_ENTRIES - 1) % PSX_IMASK_TRACE_ENTRIES];
    EXPECT_EQ(e.before, 0x5FFu);
    EXPECT_EQ(e.after, 0x2FFu);
    EXPECT_EQ(e.width_bits, 8);

    // The mask is 0x2FF at this point, so bit 7 is set: writing 0 clears it once, and writing all
    // ones afterwards sets it once.
    const uint32_t set7 = memory_get_imask_bit7_set_count(), clr7 = memory_get_imask_bit7_clear_count();
    psx_write_half(0x1F801074, 0x0000);
    // A halfword at offset 0 covers every implemented bit, so nothing of the old mask remains.
    EXPECT_EQ(i_mask, 0u);
    EXPECT_EQ(memory_get_imask_bit7_clear_count() - clr7, 1u);
    psx_write_word(0x1F801074, 0xFFFFFFFF);
    EXPECT_EQ(i_mask, 0x7FFu);   // bits above 10 never stick
    EXPECT_EQ(psx_read_word(0x1F801074), 0x7FFu);
    EXPECT_EQ(memory_get_imask_bit7_set_count() - set7, 1u);

    // A mask write that makes I_STAT & I_MASK zero clears Cause IP2 at once.
    i_stat = 0x4;
    // Bit 2 is pending and this mask enables it, so the line must be up before the next write can
    // show it dropping.
    psx_write_word(0x1F801074, 0x4);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u);
    psx_write_word(0x1F801074, 0x0);
    EXPECT_EQ(g_ctx.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
}

// Which device call each access becomes.
TEST_F(Bus, DeviceRoutingByWidth)
{
    // `ops` has to stay alive for as long as the routing below may call into it, hence a local of
    // the whole test and not a temporary.
    const PsxDeviceOps ops = recording_ops();
    psx_devices_install(&ops);
    // Narrow accesses differ by device. An SIO byte read aligns the address and returns the low
    // byte, D4, even for offset 1. DMA shifts, so offset 1 gives C3, and its narrow writes carry a
    // mask. A timer byte write and an MDEC halfword write read the register first and merge: 0x77
    // at offset 1 makes A1B277D4, and 0x9999 in the upper half makes 9999C3D4.
    struct Row {
        char op;   // 'r' read, 'w' write
        int width;
        uint32_t addr, value;
        // An empty string means that the access must not reach any device.
        const char* calls;
        uint32_t result;   // reads
    } rows[] = {
        {'r', 4, 0x1F801044, 0, "sio_read(1F801044)", kDevWord},
        {'r', 1, 0x1F801041, 0, "sio_read(1F801040)", 0xD4},   // low byte, no lane shift
        {'r', 1, 0x1F801050, 0, "", 0},                         // open
        {'w', 2, 0x1F80104A, 0x12345678, "sio_write(1F80104A,00005678)", 0},
        {'w', 1, 0x1F801049, 0x1FF, "sio_write(1F801048,000000FF)", 0},
        {'r', 2, 0x1F8010F6, 0, "dma_read(1F8010F4)", kDevWord >> 16},
        {'r', 1, 0x1F8010F5, 0, "dma_read(1F8010F4)", kDevWord >> 8},
        {'w', 2, 0x1F8010F6, 0xBEEF, "dma_masked(1F8010F4,BEEF0000,FFFF0000)", 0},
        {'w', 1, 0x1F8010F5, 0xAB, "dma_masked(1F8010F4,0000AB00,0000FF00)", 0},
        {'w', 4, 0x1F8010F0, 0x1, "dma_write(1F8010F0,00000001)", 0},
        {'r', 2, 0x1F801102, 0, "timers_read(1F801102)", kDevWord},
        {'r', 1, 0x1F801100, 0, "", 0},
        {'w', 2, 0x1F801106, 0x12345, "timers_write(1F801106,00002345)", 0},   // unaligned, no merge
        {'w', 1, 0x1F801105, 0x77, "timers_read(1F801104) timers_write(1F801104,A1B277D4)", 0},
        {'r', 4, 0x1F801801, 0, "cdrom_read(1F801801)", kDevWord},
        {'r', 2, 0x1F801800, 0, "", 0},
        {'w', 1, 0x1F801803, 0x1FF, "cdrom_write(1F801803,000000FF)", 0},
        {'w', 2, 0x1F801802, 1, "", 0},
        {'r', 4, 0x1F801810, 0, "gpuread_read(00000000)", kDevWord},
        {'r', 4, 0x1F801814, 0, "gpustat_read(00000000)", kDevWord},
        {'w', 4, 0x1F801810, 0xE1000000, "gp0_source(1F801810) gp0_write(00000000,E1000000)", 0},
        {'w', 4, 0x1F801814, 0x08000000, "gp1_write(00000000,08000000)", 0},
        {'r', 2, 0x1F801826, 0, "mdec_read(1F801824)", kDevWord >> 16},
        {'r', 4, 0x1F801822, 0, "", 0},
        {'w', 2, 0x1F801822, 0x9999, "mdec_read(1F801820) mdec_write(1F801820,9999C3D4)", 0},
        {'r', 2, 0x1F801C0E, 0, "spu_read(1F801C0E)", kDevWord},
        {'w', 2, 0x1F801DAA, 0x1C000, "spu_write(1F801DAA,0000C000)", 0},
        {'r', 1, 0x1F801070, 0, "sio_tick(0)", 0},   // every I_STAT read ticks the serial port
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.op << r.width << " " << std::hex << r.addr);
        g_log.clear();
        if (r.op == 'r') {
            const uint32_t v = r.width == 4 ? psx_read_word(r.addr) : r.width == 2 ? psx_read_half(r.addr)
                                                                                   : psx_read_byte(r.addr);
            // Only the bits of the access width count, for the result and for the table alike. A
            // row can therefore give `kDevWord >> 8` for a byte and have it reduced to C3.
            const uint32_t low = r.width == 4 ? v : r.width == 2 ? (v & 0xFFFF) : (v & 0xFF);
            const uint32_t want = r.width == 4 ? r.result : r.width == 2 ? (r.result & 0xFFFF) : (r.result & 0xFF);
            EXPECT_EQ(low, want);
        } else {
            if (r.width == 4) psx_write_word(r.addr, r.value);
            else if (r.width == 2) psx_write_half(r.addr, r.value);
            else psx_write_byte(r.addr, r.value);
        }
        // The whole log is compared, so an extra call or a changed order fails too.
        EXPECT_EQ(g_log, r.calls);
    }
    g_log.clear();
    // The serial port is told the old and the new mask, in that order, even when only a byte is
    // written.
    psx_write_byte(0x1F801074, 0x04);
    EXPECT_EQ(g_log, "handoff(000,004)");
}

TEST_F(Bus, CacheControlAndKseg2)
{
    const uint64_t reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes;
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(cache_ctrl, 0x804u);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
    EXPECT_EQ(psx_read_word(0xFFFE0134), 0u);
    EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);   // only the word form is the register
    psx_write_half(0xFFFE0130, 0);
    psx_write_word(0xC0000000, 1);
    EXPECT_EQ(cache_ctrl, 0x804u);
    // The two reads are the word at 0xFFFE0134 and the halfword at 0xFFFE0130; the two writes are
    // the halfword there and the word at 0xC0000000. The read at the end of the test comes after
    // these checks and would change the count if moved up.
    EXPECT_EQ(g_kseg2_ignored_reads - reads, 2u);
    EXPECT_EQ(g_kseg2_ignored_writes - writes, 2u);
    EXPECT_EQ(psx_read_word(0xC0000000), 0u);   // KSEG2 never aliases RAM
}

TEST_F(Bus, ModArenasAppearOnlyInTheirUsedPart)
{
    EXPECT_EQ(psx_read_word(0x1F000000), 0xFFFFFFFFu);
    // Sixteen bytes are now in use, from physical 0x1F000000. The address returned is the KSEG0
    // form of it.
    ASSERT_EQ(psx_mod_memory_alloc(16, 16), 0x9F000000u);
    // Allocated bytes read as 0, where the same address gave all ones a moment ago.
    EXPECT_EQ(psx_read_word(0x1F000000), 0u);
    psx_write_word(0x9F000000, 0x01020304);
    psx_write_byte(0x1F00000F, 0xEE);
    EXPECT_EQ(psx_read_word(0x1F000000), 0x01020304u);
    EXPECT_EQ(psx_read_byte(0xBF00000F), 0xEEu);
    EXPECT_EQ(psx_read_word(0x1F000010), 0xFFFFFFFFu);
    // The word would need bytes 0x0E to 0x11, and only 16 bytes exist, so the whole read counts as
    // outside.
    EXPECT_EQ(psx_read_word(0x1F00000E), 0xFFFFFFFFu);   // runs past the used part

    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(8, 4), 0x80800000u);
    psx_write_word(0x80800004, 0xABCD1234);
    EXPECT_EQ(psx_read_word(0x00800004), 0xABCD1234u);
    // Past its used part this arena reads 0, unlike the expansion arena, which reads all ones.
    EXPECT_EQ(psx_read_word(0x00800008), 0u);
    // The marker goes straight into the backing array. Had the bus write below landed, this byte
    // would be 5.
    mod_gpu_dma_memory[8] = 0x5A;
    psx_write_word(0x00800008, 5);   // outside the used part: dropped
    EXPECT_EQ(mod_gpu_dma_memory[8], 0x5A);
}

// Misaligned word and halfword accesses at the very end of each storage
// region stay inside the allocation (AddressSanitizer checks the arrays).
TEST_F(Bus, MisalignedAccessesAtRegionEndsStayInBounds)
{
    core_machine_reset(&g_ctx, /*ram_8mb=*/true);
    psx_write_word(0x807FFFFF, 0xA5A5A5A5);
    // Only the first byte of the word lies inside the 8 MiB, so only that one is checked.
    EXPECT_EQ(psx_read_word(0x807FFFFF) & 0xFF, 0xA5u);
    psx_write_half(0x807FFFFF, 0x5A5A);
    EXPECT_EQ(psx_read_half(0x807FFFFF) & 0xFF, 0x5Au);
    core_machine_reset(&g_ctx);
    // Two bytes fit before the end of RAM, and the halfword read at the same address must find
    // them.
    psx_write_word(0x801FFFFE, 0x11223344);
    EXPECT_EQ(psx_read_half(0x801FFFFE), 0x3344u);
    // Three bytes are left before the scratchpad ends at 0x400; the lowest byte of the value,
    // 0x88, goes first.
    psx_write_word(0x1F8003FD, 0x55667788);
    EXPECT_EQ(psx_read_byte(0x1F8003FD), 0x88u);
    (void)psx_read_word(0xBFC7FFFE);
    (void)psx_read_half(0xBFC7FFFF);
}

TEST_F(Bus, PeekAndPacketKey)
{
    uint32_t v = 0;
    psx_write_word(0x80001000, 0x600DF00D);
    EXPECT_TRUE(psx_peek_word(0x00001000, &v));
    EXPECT_EQ(v, 0x600DF00Du);
    EXPECT_TRUE(psx_peek_word(0xBFC00004, &v));
    EXPECT_EQ(v, 0x1FC00004u);
    // The output pointer may be null, which turns the call into a plain test of whether the
    // address can be peeked.
    EXPECT_TRUE(psx_peek_word(0x1F8003FC, nullptr));
    EXPECT_FALSE(psx_peek_word(0x80001002, &v));
    EXPECT_FALSE(psx_peek_word(0x1F801070, &v));   // I/O is never peeked
    EXPECT_FALSE(psx_peek_word(0xFFFE0130, &v));

    // The key drops the segment bits and the low two bits: 0x80123457 becomes 0x123454.
    EXPECT_EQ(psx_gpu_packet_key(0x80123457), 0x123454u);
    // Physical 0x923454 wrapped to 2 MiB is 0x123454, so mirrors share one key.
    EXPECT_EQ(psx_gpu_packet_key(0xA0923454), 0x123454u);   // mirror above 2 MiB
    EXPECT_EQ(psx_gpu_packet_key(0x80800000), 0u);          // empty GPU-DMA arena: RAM key
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(0x100, 4), 0u);
    // Inside the used part of the arena the key keeps its full offset, 0x8000FC, and cannot match
    // a RAM key. One word further the address wraps as RAM again and gives 0x100.
    EXPECT_EQ(psx_gpu_packet_key(0x808000FC), 0x8000FCu);
    EXPECT_EQ(psx_gpu_packet_key(0x80800100), 0x100u);
}

TEST_F(Bus, SnapshotPayloadSizes)
{
    std::string ram(g_psx_ram_size, '\0');
    ASSERT_TRUE(memory_ram_snapshot_write(reinterpret_cast<uint8_t*>(ram.data())));
    // The buffer holds 2 MiB, so a reader that took this size at its word would run past the end.
    // A size that differs from the current RAM must be refused.
    EXPECT_FALSE(memory_ram_snapshot_read(reinterpret_cast<const uint8_t*>(ram.data()), 0x800000));
    // Changed in the saved copy only, so reading 0x7F through the bus proves that the payload was
    // loaded.
    ram[4] = 0x7F;
    EXPECT_TRUE(memory_ram_snapshot_read(reinterpret_cast<const uint8_t*>(ram.data()), g_psx_ram_size));
    EXPECT_EQ(psx_read_byte(0x80000004), 0x7Fu);
    // One byte too long on purpose: the size has to match exactly, and a larger buffer is refused
    // as well.
    uint8_t sp[PSX_SCRATCHPAD_BYTES + 1] = {};
    EXPECT_FALSE(memory_scratchpad_snapshot_read(sp, sizeof sp));
    EXPECT_TRUE(memory_scratchpad_snapshot_read(sp, PSX_SCRATCHPAD_BYTES));
}

TEST_F(Bus, CpuSnapshotSectionRoundTrips)
{
    CPUState a, b;
    psx_cpu_state_init(&a);
    psx_cpu_state_init(&b);
    for (uint32_t i = 0; i < 32; i++) {
        // Each register bank gets its own range of values, so banks stored in the wrong order
        // would be noticed.
        a.gpr[i] = 0x100 + i;
        a.cop0[i] = 0x200 + i;
        a.gte_data[i] = 0x300 + i;
        a.gte_ctrl[i] = 0x400 + i;
    }
    a.pc = 0x80012345;
    a.hi = 7;
    a.lo = 8;
    a.ld_pending = 5;   // not part of the section
    uint8_t buf[PSX_CPU_SNAPSHOT_BYTES];
    ASSERT_TRUE(psx_cpu_snapshot_write(&a, buf));
    // 32 registers of 4 bytes end at 128. The bytes of 0x80012345 then run from 0x45 at 128 to
    // 0x80 at 131.
    EXPECT_EQ(buf[128], 0x45);   // pc follows the 32 registers, little-endian
    EXPECT_EQ(buf[131], 0x80);
    // One byte short is refused, and `b` must be left as it was, with a pc of 0.
    EXPECT_FALSE(psx_cpu_snapshot_read(&b, buf, PSX_CPU_SNAPSHOT_BYTES - 1));
    EXPECT_EQ(b.pc, 0u);
    ASSERT_TRUE(psx_cpu_snapshot_read(&b, buf, PSX_CPU_SNAPSHOT_BYTES));
    // This compares raw struct memory, so the fields covered by the section must sit at the start
    // of CPUState; moving another field in among them can break it.
    EXPECT_EQ(std::memcmp(&a, &b, PSX_CPU_SNAPSHOT_BYTES), 0);
    // 32 lies past the last register number, 31. The 5 set in `a` does not travel with the
    // snapshot.
    EXPECT_EQ(b.ld_pending, 32);
    // After loading, the state must still point at the bus functions, which the section does not
    // carry.
    EXPECT_EQ(b.read32, &psx_read_word);
}

TEST_F(Bus, BiosChecksumOfALongerFileUsesTheFirst512KiB)
{
    CoreTempDir dir;
    const std::string path = dir.file("long.bin");
    // 600 KiB is 614400 bytes, more than the 524288 the ROM holds. The file is accepted and its
    // tail ignored.
    core_write_bios(path, 600 * 1024);
    memory_init(path.c_str());
    uint32_t sum = 0;
    // The sum wraps at 32 bits and covers 131072 words.
    for (uint32_t i = 0; i < PSX_BIOS_ROM_BYTES / 4; i++) sum += core_test_rom_word(i);
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    EXPECT_EQ(psx_read_word(0xBFC7FFFC), core_test_rom_word(0x1FFFF));
}

using BusDeathTest = Bus;

// EXPECT_EXIT runs the loader in a child process, so its exit does not end the test run or change
// the machine here. The expected message is a regular expression, which is why its parentheses are
// escaped.
TEST_F(BusDeathTest, BiosLoaderRefusesAMissingOrShortFile)
{
    CoreTempDir dir;
    const std::string missing = dir.file("none.bin");
    EXPECT_EXIT(memory_init(missing.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: " + missing);
    const std::string shorter = dir.file("short.bin");
    // 500 * 1024 is the 512000 quoted in the message. Unlike a longer file, a shorter one is
    // fatal.
    core_write_bios(shorter, 500 * 1024);
    EXPECT_EXIT(memory_init(shorter.c_str()), ::testing::ExitedWithCode(1),
                "FATAL: BIOS file " + shorter + " is 512000 bytes \\(expected 524288\\)");
}

}  // namespace
