// bios_mode_test.cpp - the recompiler's BIOS mode: the test BIOS's own layout
// (every call-table entry has a record, every kernel key a body inside the
// window the image describes), an image without windows refused, and the
// keys of a profile's copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "recomp.h"

using namespace Recomp;
namespace fs = std::filesystem;

namespace {

// Assembles a little-endian word, so bytes 08 00 E0 03 give 0x03E00008. The top byte is widened to
// unsigned first, because a uint8_t promotes to int and a value of 0x80 or more shifted by 24
// would reach the sign bit. The caller keeps off + 3 inside the ROM.
uint32_t word_at(const std::vector<uint8_t>& rom, uint32_t off)
{
    return rom[off] | (rom[off + 1] << 8) | (rom[off + 2] << 16) | (static_cast<uint32_t>(rom[off + 3]) << 24);
}

// The inverse of word_at: byte i receives bits 8i to 8i + 7. The vector must already cover off +
// 3, since nothing is grown here.
void put_word(std::vector<uint8_t>* rom, uint32_t off, uint32_t w)
{
    for (int i = 0; i < 4; i++) (*rom)[off + i] = static_cast<uint8_t>(w >> (8 * i));
}

// The records (key -> function name) and kernel bodies (entry -> [start, end)) of a dispatch file.
struct Tables {
    std::map<uint32_t, std::string> records;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> bodies;
};

Tables parse(const std::string& text)
{
    Tables t;
    // The second field keeps the two patterns apart: a record has a bare 0 there, a body a full
    // 0x...u number. Hex digits must be upper case and exactly eight, so a change in the emitter's
    // number format would leave these maps empty.
    const std::regex rec(R"(\{0x([0-9A-F]{8})u, 0, (\w+)\},)"), body(R"(\{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u\},)");
    for (std::sregex_iterator i(text.begin(), text.end(), rec), e; i != e; ++i)
        t.records[std::stoul((*i)[1], nullptr, 16)] = (*i)[2];
    for (std::sregex_iterator i(text.begin(), text.end(), body), e; i != e; ++i)
        t.bodies[std::stoul((*i)[1], nullptr, 16)] = {std::stoul((*i)[2], nullptr, 16), std::stoul((*i)[3], nullptr, 16)};
    return t;
}

// Runs layout, discovery and emission in that order, since each takes the result of the one
// before. The layout is handed out only once discovery has returned, so *out stays untouched if
// either of the first two steps throws.
std::string translate(const std::vector<uint8_t>& rom, const std::string& profile, BiosLayout* out = nullptr)
{
    const BiosLayout l = bios_layout(rom, profile);
    std::vector<Image> imgs;
    const std::vector<Program> progs = bios_discover(rom, l, &imgs);
    if (out) *out = l;
    return emit_bios_dispatch(rom, l, imgs, progs, "OpenBIOS", "OPENBIOS", true);
}

}  // namespace

class TestBios : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef VANDROSEL_TEST_BIOS_IMAGE
        GTEST_SKIP() << "the test BIOS is not built (no guest toolchain)";
#else
        std::ifstream in(VANDROSEL_TEST_BIOS_IMAGE, std::ios::binary);
        ASSERT_TRUE(in) << "cannot open " << VANDROSEL_TEST_BIOS_IMAGE;
        rom_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A fatal failure or a skip in SetUp keeps the test body from running, so the tests can
        // index rom_ without checking its size.
        ASSERT_EQ(rom_.size(), 0x80000u);
#endif
    }
    // TbRomInfo word i (ROM offset 0x200 + 4 i).
    uint32_t info(uint32_t i) const { return word_at(rom_, 0x200 + 4 * i); }
    std::vector<uint8_t> rom_;
};

TEST_F(TestBios, EveryCallTableEntryHasARecordAndEveryKernelKeyABodyInTheWindow)
{
    BiosLayout l;
    const Tables t = parse(translate(rom_, "", &l));
    // Masking with 0x1FFFFFFF drops the segment bits, so 0x80000500 and 0xA0000500 both become
    // 0x500. vma, kt_lo and kt_hi stay unmasked because they are subtracted from one another
    // below.
    const uint32_t lma = info(3) & 0x1FFFFFFF, vma = info(4), kt_lo = info(21), kt_hi = info(22);
    EXPECT_EQ(l.kernel_ram_lo, kt_lo & 0x1FFFFFFF);
    EXPECT_EQ(l.kernel_len, kt_hi - kt_lo);
    EXPECT_EQ(l.kernel_rom_off, lma - 0x1FC00000 + (kt_lo - vma));
    // A0, B0, C0: table address and count at words 10/11, 12/13, 14/15.
    size_t entries = 0;
    for (uint32_t table = 0; table < 3; table++) {
        const uint32_t base = info(10 + 2 * table), count = info(11 + 2 * table);
        for (uint32_t i = 0; i < count; i++) {
            // The table's base is a run-time address, so it is moved back to its place in the ROM.
            // For example, with lma 0x1FC10000, vma 0x80000500 and base 0x80000540, entry 2 is
            // read at 0x10000 + 0x40 + 8 = 0x10048.
            const uint32_t target = word_at(rom_, lma - 0x1FC00000 + (base - vma) + 4 * i);
            SCOPED_TRACE(testing::Message() << "table " << table << " entry " << i);
            ASSERT_TRUE(t.records.count(target & 0x1FFFFFFF)) << std::hex << target;
            ++entries;
        }
    }
    // Without this total, counts of zero in the image would let the loops above pass with nothing
    // checked.
    EXPECT_EQ(entries, 0xC0u + 0x60u + 0x20u);
    EXPECT_TRUE(t.records.count(0x1FC00000)) << "the reset vector";
    EXPECT_TRUE(t.records.count(info(19) & 0x1FFFFFFF)) << "the exception handler";
    size_t kernel_keys = 0;
    for (const auto& [key, fn] : t.records) {
        // The subtraction is unsigned, so one comparison checks both ends of the ROM: key 0x10000
        // wraps to 0xE0410000 and fails.
        ASSERT_TRUE(key < 0x10000 || key - 0x1FC00000 < 0x80000) << std::hex << key;
        if (key >= 0x10000) {
            EXPECT_FALSE(t.bodies.count(key));
            continue;
        }
        ++kernel_keys;
        ASSERT_GE(key, kt_lo & 0x1FFFFFFF);
        ASSERT_LT(key, kt_hi & 0x1FFFFFFF);
        ASSERT_TRUE(t.bodies.count(key)) << std::hex << key;
        const auto [lo, hi] = t.bodies.at(key);
        EXPECT_LE(lo, key);
        EXPECT_LT(key, hi);
        EXPECT_GE(lo, kt_lo & 0x1FFFFFFF);
        EXPECT_LE(hi, kt_hi & 0x1FFFFFFF);
    }
    // Each kernel key was found in bodies above and map keys are unique, so equal counts prove
    // that no body lacks a record.
    EXPECT_EQ(kernel_keys, t.bodies.size());
    EXPECT_GT(kernel_keys, 50u);
}

TEST_F(TestBios, AnImageWithoutItsInfoTableIsRefused)
{
    std::vector<uint8_t> rom = rom_;
    std::fill(rom.begin() + 0x200, rom.begin() + 0x200 + 31 * 4, 0);
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too.
    try {
        translate(rom, "");
        FAIL() << "a ROM without copy windows was translated";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no copy windows for this image (give --profile)");
    }
}

// A profile's copies: a kernel keyed by RAM, a shell keyed by the ROM it was
// copied from, and the ROM itself keyed physical.
TEST(BiosProfileLayout, CopiesAreKeyedAsTheDispatcherMapsThem)
{
    const fs::path dir = fs::temp_directory_path() / ("bios_mode_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / ".git");
    // A zero word is a NOP, so each jump written below already has its delay slot filled.
    std::vector<uint8_t> rom(0x80000, 0);
    constexpr uint32_t JR_RA = 0x03E00008;
    // J holds only a 26-bit word index, here 0x03F00040, giving the word 0x0BF00040. The top four
    // address bits come from the PC, so the code must run at 0xBFC00000 for the target to be
    // right.
    put_word(&rom, 0x00000, (2u << 26) | ((0xBFC00100u >> 2) & 0x03FFFFFF));   // j 0xBFC00100
    put_word(&rom, 0x00100, JR_RA);
    put_word(&rom, 0x10000, JR_RA);   // kernel 0x500
    put_word(&rom, 0x20000, JR_RA);   // shell 0x30000
    {
        std::ofstream(dir / "seeds.txt") << "0x80000500\n0x80030000\n";
        // ROM addresses are 0xBFC00000 plus the offsets written above, so the kernel's 0xBFC10000
        // is offset 0x10000. Both temporary streams close at the end of their statements, which
        // puts the files on disk before translate reads them.
        std::ofstream(dir / "bios.toml")
            << "[program]\nname = \"Test\"\nid = \"TESTIMG\"\nrom = \"bios.bin\"\nload_address = \"0xBFC00000\"\n"
               "text_size = \"0x80000\"\n[recompiler]\nseeds = \"seeds.txt\"\n"
               "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0xBFC10000\"\nrom_hi = \"0xBFC10100\"\n"
               "ram_lo = \"0x500\"\nruntime_base = \"0x80000500\"\ndispatch_key = \"ram\"\nkernel_bless = true\n"
               "[[recompiler.address_model.copy]]\nname = \"shell\"\nrom_lo = \"0xBFC20000\"\nrom_hi = \"0xBFC20100\"\n"
               "ram_lo = \"0x30000\"\nruntime_base = \"0x80030000\"\ndispatch_key = \"rom\"\n";
    }
    BiosLayout l;
    const Tables t = parse(translate(rom, (dir / "bios.toml").string(), &l));
    fs::remove_all(dir);
    EXPECT_EQ(t.records.at(0x1FC00000), "OpenBIOS_func_1FC00000");
    EXPECT_FALSE(t.records.count(0x1FC00100)) << "a jump inside the ROM's function is followed";
    EXPECT_EQ(t.records.at(0x500), "OpenBIOS_func_00000500");
    // The name carries the RAM address the shell runs at, while the key is its source 0xBFC20000
    // masked to physical.
    EXPECT_EQ(t.records.at(0x1FC20000), "OpenBIOS_func_00030000") << "the shell is keyed by its ROM source";
    EXPECT_EQ(t.bodies.size(), 1u);
    // The end is exclusive: JR at 0x500 and its delay slot at 0x504 make 0x508.
    EXPECT_EQ(t.bodies.at(0x500), std::make_pair(0x500u, 0x508u));
    EXPECT_EQ(l.shell_ram_lo, 0x30000u);
    EXPECT_EQ(l.shell_rom_phys, 0x1FC20000u);
    EXPECT_EQ(l.image_id, "TESTIMG");
}
