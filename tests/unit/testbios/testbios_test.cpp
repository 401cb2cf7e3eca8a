// testbios_test.cpp - static checks of the built test BIOS image: its size, the
// ROM information table, the reset path and vectors, the kernel tables the
// runtime reads, the A0/B0/C0 call tables, and that all of its code is MIPS I
// that keeps the load delay (the runtime interprets ROM and low-RAM code with
// it). What the BIOS does when it runs is tested by the guest runs.
//
// The image layout (TbRomInfo) comes from the BIOS's own header; the values
// the runtime relies on (0x108, 0x110/0x114, TCB size, vector forms) are
// written out here so that a change on the BIOS side shows up as a failure.
#include "../../bios/testbios.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRomBase = 0xBFC00000;
constexpr uint32_t kRomSize = 512 * 1024;
constexpr uint32_t kKernelBase = 0x80000000;
constexpr uint32_t kKernelLimit = 0x8000F800;  // the EXE header's place

class TestBiosImage : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef VANDROSEL_TEST_BIOS_IMAGE
        GTEST_SKIP() << "the test BIOS is not built (no guest toolchain)";
#else
        std::ifstream in(VANDROSEL_TEST_BIOS_IMAGE, std::ios::binary);
        ASSERT_TRUE(in) << "cannot open " << VANDROSEL_TEST_BIOS_IMAGE;
        rom_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_EQ(rom_.size(), kRomSize);
        std::memcpy(&info_, rom_.data() + ROM_INFO_OFFSET, sizeof info_);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(info_.magic), 8), "TBIOSINF");
#endif
    }

    uint32_t rom_word(uint32_t addr) const
    {
        uint32_t off = addr - kRomBase;
        EXPECT_LE(off + 4, kRomSize) << std::hex << addr;
        if (off + 4 > kRomSize) return 0;
        uint32_t w;
        std::memcpy(&w, rom_.data() + off, 4);
        return w;
    }

    bool in_kernel_image(uint32_t vma) const
    {
        return vma >= info_.kernel_vma && vma + 4 <= info_.kernel_vma_end;
    }

    // A word of the kernel as copied to RAM; BSS and stack read as zero.
    uint32_t kernel_word(uint32_t vma) const
    {
        if (vma >= info_.kbss_start && vma < info_.kstack_top) return 0;
        EXPECT_TRUE(in_kernel_image(vma)) << std::hex << vma;
        if (!in_kernel_image(vma)) return 0;
        return rom_word(info_.kernel_lma + (vma - info_.kernel_vma));
    }

    // Any address in ROM or the kernel image.
    uint32_t word(uint32_t addr) const
    {
        return addr >= kRomBase ? rom_word(addr) : kernel_word(addr);
    }

    bool in_ktext(uint32_t a) const { return a >= info_.ktext_start && a < info_.ktext_end; }

    std::vector<uint8_t> rom_;
    TbRomInfo info_{};
};

// ---- A small MIPS I decoder: what an instruction reads, loads, and where it goes.
struct Insn {
    bool valid = false;
    bool control = false;      // has a delay slot
    bool indirect = false;     // JR / JALR
    bool conditional = false;
    uint32_t target = 0;       // static target of J, JAL and branches
    int load_reg = 0;          // register written one instruction late (loads, MFC0), 0 = none
    bool merge_load = false;   // LWL / LWR
    uint32_t reads = 0;        // bit r: reads register r
};

Insn decode(uint32_t pc, uint32_t w)
{
    Insn d;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, fn = w & 63;
    const uint32_t branch_target = pc + 4 + (static_cast<uint32_t>(static_cast<int16_t>(w & 0xFFFF)) << 2);
    auto reg = [](uint32_t r) { return r == 0 ? 0u : 1u << r; };
    d.valid = true;
    switch (op) {
    case 0:
        if (fn == 0 || fn == 2 || fn == 3) d.reads = reg(rt);
        else if (fn == 4 || fn == 6 || fn == 7) d.reads = reg(rs) | reg(rt);
        else if (fn == 8 || fn == 9) { d.reads = reg(rs); d.control = d.indirect = true; }
        else if (fn == 12 || fn == 13 || fn == 16 || fn == 18) d.reads = 0;
        else if (fn == 17 || fn == 19) d.reads = reg(rs);
        else if ((fn >= 24 && fn <= 27) || (fn >= 32 && fn <= 39) || fn == 42 || fn == 43)
            d.reads = reg(rs) | reg(rt);
        else d.valid = false;
        break;
    case 1:
        d.valid = rt == 0 || rt == 1 || rt == 16 || rt == 17;
        d.reads = reg(rs);
        d.control = d.conditional = true;
        d.target = branch_target;
        break;
    case 2:
    case 3:
        d.control = true;
        d.target = ((pc + 4) & 0xF0000000) | ((w & 0x03FFFFFF) << 2);
        break;
    case 4:
    case 5:
        d.reads = reg(rs) | reg(rt);
        d.control = d.conditional = true;
        d.target = branch_target;
        break;
    case 6:
    case 7:
        d.valid = rt == 0;
        d.reads = reg(rs);
        d.control = d.conditional = true;
        d.target = branch_target;
        break;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14:
        d.reads = reg(rs);
        break;
    case 15:
        break;
    case 16:  // COP0: MFC0, MTC0, RFE
        if (rs == 0) d.load_reg = static_cast<int>(rt);
        else if (rs == 4) d.reads = reg(rt);
        else d.valid = rs == 16 && fn == 16;
        break;
    case 32: case 33: case 34: case 35: case 36: case 37: case 38:
        d.reads = reg(rs);
        d.load_reg = static_cast<int>(rt);
        if (op == 34 || op == 38) { d.merge_load = true; d.reads |= reg(rt); }
        break;
    case 40: case 41: case 42: case 43: case 46:
        d.reads = reg(rs) | reg(rt);
        break;
    default:
        d.valid = false;  // COP1-3, GTE loads and stores, unassigned
        break;
    }
    return d;
}

TEST_F(TestBiosImage, LayoutAndCopySymbolsAreConsistent)
{
    EXPECT_EQ(info_.version, 1u);
    EXPECT_EQ(info_.kernel_vma, kKernelBase);
    // The kernel image sits in ROM after the ROM code, word aligned, and fits.
    EXPECT_EQ(info_.kernel_lma % 16, 0u);
    EXPECT_GE(info_.kernel_lma, info_.rom_text_end);
    EXPECT_GT(info_.kernel_vma_end, info_.ktext_end);
    EXPECT_LE(info_.kernel_lma - kRomBase + (info_.kernel_vma_end - info_.kernel_vma), kRomSize - 16);
    // RAM order: image, BSS, stack, all below the EXE header.
    EXPECT_LE(info_.kernel_vma_end, info_.kbss_start);
    EXPECT_LE(info_.kbss_start, info_.kbss_end);
    EXPECT_LE(info_.kbss_end, info_.kstack_bottom);
    EXPECT_EQ(info_.kstack_top - info_.kstack_bottom, 16384u);
    EXPECT_EQ(info_.kstack_top, kKernelLimit);
    EXPECT_EQ(info_.kstack_top % 16, 0u);
    EXPECT_EQ(info_.ktext_start, kKernelBase + 0x500);
    // Nothing but fill after the kernel image: the copy covers all there is.
    uint32_t end = info_.kernel_lma - kRomBase + (info_.kernel_vma_end - info_.kernel_vma);
    for (uint32_t off = end; off < kRomSize; ++off)
        ASSERT_EQ(rom_[off], 0xFF) << "ROM offset 0x" << std::hex << off;
    // The first 0x80 bytes of RAM are cleared by the copy.
    for (uint32_t a = kKernelBase; a < kKernelBase + 0x80; a += 4)
        EXPECT_EQ(kernel_word(a), 0u) << std::hex << a;
}

TEST_F(TestBiosImage, ResetStubAndRomVectors)
{
    // lui t0,0x0040 ; mtc0 t0,SR ; mtc0 zero,Cause ; j rom_boot ; nop
    EXPECT_EQ(rom_word(kRomBase + 0), 0x3C080040u);
    EXPECT_EQ(rom_word(kRomBase + 4), 0x40886000u);
    EXPECT_EQ(rom_word(kRomBase + 8), 0x40806800u);
    Insn j = decode(kRomBase + 12, rom_word(kRomBase + 12));
    EXPECT_EQ(rom_word(kRomBase + 12) >> 26, 2u);
    EXPECT_EQ(j.target, info_.rom_text_start);
    EXPECT_EQ(rom_word(kRomBase + 16), 0u);
    EXPECT_EQ(info_.rom_reset_end, kRomBase + 20);
    // Both BEV vectors: j rom_panic ; nop, and rom_panic is ROM code.
    for (uint32_t vec : {kRomBase + 0x100, kRomBase + 0x180}) {
        EXPECT_EQ(rom_word(vec) >> 26, 2u) << std::hex << vec;
        EXPECT_EQ(decode(vec, rom_word(vec)).target, info_.rom_panic) << std::hex << vec;
        EXPECT_EQ(rom_word(vec + 4), 0u);
    }
    EXPECT_GE(info_.rom_panic, info_.rom_text_start);
    EXPECT_LT(info_.rom_panic, info_.rom_text_end);
}

TEST_F(TestBiosImage, RamVectorsAndKernelTables)
{
    // Exception vector: lui k0,hi ; addiu k0,k0,lo ; jr k0 ; nop. The runtime
    // finds the handler as (low half of word 0) << 16 + sign-extended low half
    // of word 1, and loads it into the register named in word 1.
    uint32_t w0 = kernel_word(0x80000080), w1 = kernel_word(0x80000084);
    EXPECT_EQ(w0 & 0xFFFF0000u, 0x3C1A0000u);  // lui k0
    EXPECT_EQ(w1 & 0xFFFF0000u, 0x275A0000u);  // addiu k0,k0
    EXPECT_EQ(kernel_word(0x80000088), 0x03400008u);  // jr k0
    EXPECT_EQ(kernel_word(0x8000008C), 0u);
    uint32_t handler = (w0 << 16) + static_cast<uint32_t>(static_cast<int16_t>(w1 & 0xFFFF));
    EXPECT_EQ(handler, info_.exc_handler);
    EXPECT_TRUE(in_ktext(handler));

    // Call vectors: lui t0,hi ; addiu t0,t0,lo ; jr t0 ; nop, into kernel code.
    for (uint32_t vec : {0x800000A0u, 0x800000B0u, 0x800000C0u}) {
        uint32_t a = kernel_word(vec), b = kernel_word(vec + 4);
        EXPECT_EQ(a & 0xFFFF0000u, 0x3C080000u) << std::hex << vec;
        EXPECT_EQ(b & 0xFFFF0000u, 0x25080000u) << std::hex << vec;
        EXPECT_EQ(kernel_word(vec + 8), 0x01000008u) << std::hex << vec;
        EXPECT_EQ(kernel_word(vec + 12), 0u) << std::hex << vec;
        EXPECT_TRUE(in_ktext((a << 16) + static_cast<uint32_t>(static_cast<int16_t>(b & 0xFFFF))));
    }

    // Table of tables.
    EXPECT_EQ(kernel_word(0x80000100), info_.int_chains);
    EXPECT_EQ(kernel_word(0x80000104), 4u * 8);
    EXPECT_EQ(kernel_word(0x80000108), info_.process_block);
    EXPECT_EQ(kernel_word(0x8000010C), 4u);
    EXPECT_EQ(kernel_word(0x80000110), info_.tcbs);
    EXPECT_EQ(kernel_word(0x80000114), 4u * 192);
    EXPECT_EQ(kernel_word(0x80000120), info_.evcbs);
    EXPECT_EQ(kernel_word(0x80000124), 16u * 28);
    // The process block names TCB 0, which is in use; the others are free.
    EXPECT_EQ(kernel_word(info_.process_block), info_.tcbs);
    EXPECT_EQ(kernel_word(info_.tcbs), 0x4000u);
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(kernel_word(info_.tcbs + 192 * i), 0x1000u) << i;
    // Every event block starts free.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(kernel_word(info_.evcbs + 28 * i + 4), 0u) << i;
    EXPECT_EQ(info_.a0_table, 0x80000200u);
    EXPECT_TRUE(in_ktext(info_.exe_returned));
}

TEST_F(TestBiosImage, CallTablesCoverTheKernelCalls)
{
    // The documented function list (tests/bios/tables.c, README.md).
    struct Table {
        const char* name;
        uint32_t base, count, unimpl, expected_count;
        std::set<uint32_t> numbers;
    };
    const Table tables[] = {
        {"A0", info_.a0_table, info_.a0_count, info_.a0_unimpl, 0xC0,
         {0x06, 0x0E, 0x0F, 0x10, 0x11, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
          0x1C, 0x1D, 0x1E, 0x1F, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D,
          0x2E, 0x2F, 0x30, 0x3C, 0x3E, 0x3F, 0x44}},
        {"B0", info_.b0_table, info_.b0_count, info_.b0_unimpl, 0x60,
         {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
          0x10, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x20, 0x3D, 0x3F, 0x56, 0x57,
          0x5B}},
        {"C0", info_.c0_table, info_.c0_count, info_.c0_unimpl, 0x20,
         {0x00, 0x01, 0x02, 0x03, 0x0A}},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(t.count, t.expected_count);
        EXPECT_TRUE(in_ktext(t.unimpl));
        for (uint32_t n = 0; n < t.count; ++n) {
            uint32_t entry = kernel_word(t.base + 4 * n);
            if (t.numbers.count(n)) {
                EXPECT_NE(entry, t.unimpl) << "function " << std::hex << n;
                EXPECT_TRUE(in_ktext(entry)) << "function " << std::hex << n << " -> " << entry;
            } else {
                EXPECT_EQ(entry, t.unimpl) << "function " << std::hex << n;
            }
        }
    }
}

TEST_F(TestBiosImage, CodeIsMipsIAndKeepsTheLoadDelay)
{
    struct Range { uint32_t begin, end; };
    const std::vector<Range> code = {
        {kRomBase, info_.rom_reset_end},
        {kRomBase + 0x100, kRomBase + 0x108},
        {kRomBase + 0x180, kRomBase + 0x188},
        {info_.rom_text_start, info_.rom_text_end},
        {0x80000080, 0x80000090},
        {0x800000A0, 0x800000D0},
        {info_.ktext_start, info_.ktext_end},
    };
    auto is_code = [&](uint32_t a) {
        for (const Range& r : code)
            if (a >= r.begin && a < r.end) return true;
        return false;
    };
    // Does the instruction at a read register r (a must be code)?
    auto reads_at = [&](uint32_t a, int r) { return (decode(a, word(a)).reads >> r) & 1u; };

    size_t checked = 0;
    for (const Range& r : code) {
        ASSERT_LT(r.begin, r.end);
        for (uint32_t pc = r.begin; pc < r.end; pc += 4) {
            const Insn d = decode(pc, word(pc));
            ++checked;
            ASSERT_TRUE(d.valid) << "not an R3000 instruction at " << std::hex << pc << ": " << word(pc);
            const bool in_slot = pc > r.begin && decode(pc - 4, word(pc - 4)).control;
            if (d.control) {
                ASSERT_FALSE(in_slot) << "branch in a delay slot at " << std::hex << pc;
                ASSERT_LT(pc + 4, r.end) << "branch without its delay slot at " << std::hex << pc;
                if (!d.indirect) {
                    EXPECT_TRUE(is_code(d.target)) << "branch at " << std::hex << pc << " to " << d.target;
                }
            }
            if (d.load_reg == 0) continue;
            // The instructions that run next must not read the loaded register.
            std::vector<uint32_t> next;
            if (in_slot) {
                const Insn br = decode(pc - 4, word(pc - 4));
                ASSERT_FALSE(br.indirect) << "load in the delay slot of a jump register at " << std::hex << pc;
                next.push_back(br.target);
                if (br.conditional) next.push_back(pc + 4);
            } else {
                next.push_back(pc + 4);
            }
            for (uint32_t n : next) {
                ASSERT_TRUE(is_code(n)) << "load at " << std::hex << pc << " runs into non-code " << n;
                const Insn nd = decode(n, word(n));
                if (d.merge_load && nd.merge_load && ((word(n) >> 16) & 31) == static_cast<uint32_t>(d.load_reg))
                    continue;  // LWL/LWR pairs merge into the loaded value
                EXPECT_FALSE(reads_at(n, d.load_reg))
                    << "load delay: " << std::hex << n << " reads $" << std::dec << d.load_reg
                    << " loaded at " << std::hex << pc;
            }
        }
    }
    EXPECT_GT(checked, 1000u);
}

}  // namespace
