// The code guards: the text image with identical-byte stores, the 256-byte
// entry compare against the exact range check, the changed lines both see,
// sticky diverged pages, the
// image copy the registration keeps, the kernel bless with and without patch
// ranges, the dirty rules, and the dirty map's snapshot section.
#include <memory>

#include "../core_support/core_machine.h"
#include "psx_code_guards.h"
#include "psx_dispatch.h"

namespace {

CPUState g_ctx;
constexpr uint32_t TEXT = 0x20000, TEXT_LEN = 0x4000;

class CodeGuards : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        for (uint32_t i = 0; i < TEXT_LEN; i += 4) core_poke(TEXT + i, 0x24000000 + i);
        uint8_t image[TEXT_LEN];
        std::memcpy(image, g_psx_ram + TEXT, TEXT_LEN);
        dirty_ram_register_text_image(TEXT, image, TEXT_LEN);
    }
};

TEST_F(CodeGuards, IdenticalBytesKeepCompiledCodeWithoutACompare)
{
    psx_write_word(0x80000000 | TEXT, core_peek(TEXT));
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT), 1);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
}

TEST_F(CodeGuards, EntryCompareAgainstTheExactRangeCheck)
{
    const PsxGameCodeRange fn[] = {{0x80000000 | TEXT, 400}};
    psx_write_word(0x80000000 | (TEXT + 300), 0);   // 300 bytes past the entry
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT), 1);   // the entry's 256 bytes match
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(fn, 1), 0);
    uint64_t n = 0;
    PsxTextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&n, &last);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(last.first_diff, TEXT + 300);

    psx_write_word(0x80000000 | TEXT, 0);           // now the entry itself
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
}

TEST_F(CodeGuards, DivergedPagesStayUntilABlessOrResync)
{
    const uint32_t original = core_peek(TEXT);
    psx_write_word(0x80000000 | TEXT, 0);
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT), 0);
    psx_write_word(0x80000000 | TEXT, original);    // the old bytes back
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT), 0);   // still diverged
    const uint8_t zero[4] = {0, 0, 0, 0};
    psx_write_word(0x80000000 | TEXT, 0);
    EXPECT_EQ(dirty_ram_text_bless(TEXT, zero, 4), 1);   // accepts the new code
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT), 1);
    EXPECT_EQ(dirty_ram_text_bless(TEXT, zero, 4), 0);   // already held

    psx_write_word(0x80000000 | (TEXT + 0x1000), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT + 0x1000), 0);
    core_poke(TEXT + 0x1000, 0x24001000);                // RAM as a snapshot load restores it
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT + 0x1000), 1);
}

TEST_F(CodeGuards, RegistrationKeepsItsOwnCopy)
{
    auto bytes = std::make_unique<uint8_t[]>(64);
    std::memcpy(bytes.get(), g_psx_ram + TEXT, 64);
    dirty_ram_register_text_image(TEXT, bytes.get(), 64);
    bytes.reset();   // the caller's buffer is gone
    psx_write_word(0x80000000 | TEXT, core_peek(TEXT) ^ 1);
    EXPECT_EQ(dirty_ram_text_native_ok(TEXT), 0);
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);
}

// The exact range check and the entry compare skip the compare only where
// no CPU store changed a 64-byte line inside what they check: every store
// that changes a byte inside must still refuse, at either end of the range
// and across line boundaries, whatever its width, though the range was
// checked and found untouched just before (the check keeps that verdict
// until a line or the dirty map changes).
TEST_F(CodeGuards, ChecksSeeEveryChangedByteInsideAndIgnoreChangesBeside)
{
    uint8_t image[TEXT_LEN];
    std::memcpy(image, g_psx_ram + TEXT, TEXT_LEN);
    const uint32_t lo = TEXT + 0x100;
    const PsxGameCodeRange fn[] = {{0x80000000 | lo, 0x1F0}};   // its last line lies partly outside
    struct Case {
        uint32_t at, width;
        bool restore;   // RAM changed directly, as a state load does, then resynced
        int range_ok, entry_ok;
        bool marked = false;   // RAM changed directly and its page marked as run-time code, as a DMA's is
    } cases[] = {
        {lo - 4, 4, false, 1, 1},        // before the range, in the line before it
        {lo, 4, false, 0, 0},            // its first word
        {lo + 0x3F, 1, false, 0, 0},     // the last byte of its first line
        {lo + 0x40, 2, false, 0, 0},     // the first halfword of the next
        {lo + 0xFF, 1, false, 0, 0},     // the entry compare's last byte
        {lo + 0x100, 4, false, 0, 1},    // past the entry compare
        {lo + 0x1EE, 2, false, 0, 1},    // the range's last halfword
        {lo + 0x1F0, 4, false, 1, 1},    // past its end, in the same line
        {TEXT + 0x800, 4, false, 1, 1},  // elsewhere on the page
        {lo + 0x80, 4, true, 0, 0},
        {TEXT + 0x400, 4, true, 1, 1},
        {lo + 0xC0, 4, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        std::memcpy(g_psx_ram + TEXT, image, TEXT_LEN);
        dirty_ram_register_text_image(TEXT, image, TEXT_LEN);
        dirty_ram_reset_for_boot();   // no page marked by the case before
        EXPECT_EQ(dirty_ram_text_native_ok_ranges(fn, 1), 1);
        const uint32_t word = core_peek(c.at & ~3u);
        const uint32_t shift = (c.at & 3) * 8;
        if (c.marked) {
            core_poke(c.at, ~word);
            dirty_ram_mark_executable_range(c.at, 4);
        } else if (c.restore) {
            core_poke(c.at, ~word);
            dirty_ram_text_guard_resync_after_restore();
        } else if (c.width == 4) {
            psx_write_word(0x80000000 | c.at, ~word);
        } else if (c.width == 2) {
            psx_write_half(0x80000000 | c.at, ~(word >> shift) & 0xFFFF);
        } else {
            psx_write_byte(0x80000000 | c.at, ~(word >> shift) & 0xFF);
        }
        EXPECT_EQ(dirty_ram_text_native_ok_ranges(fn, 1), c.range_ok) << std::hex << c.at << " width " << c.width;
        EXPECT_EQ(dirty_ram_text_native_ok(lo), c.entry_ok) << std::hex << c.at << " width " << c.width;
    }
    // A store of the bytes already there changes nothing.
    std::memcpy(g_psx_ram + TEXT, image, TEXT_LEN);
    dirty_ram_register_text_image(TEXT, image, TEXT_LEN);
    psx_write_word(0x80000000 | (lo + 8), core_peek(lo + 8));
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(fn, 1), 1);
}

TEST_F(CodeGuards, DirtyRules)
{
    EXPECT_EQ(dirty_ram_is_dirty(0xBFC00000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x80000000 | g_overlay_region_floor), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80030000), 0);
    dirty_ram_mark_executable_range(0x30010, 4);
    EXPECT_EQ(dirty_ram_is_dirty(0x80030FFC), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80031000), 0);
}

TEST_F(CodeGuards, SnapshotWordCountFollowsTheRamSize)
{
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    uint8_t big[64 * 4] = {};
    EXPECT_EQ(dirty_ram_snapshot_read(big, sizeof big), 0);
    uint8_t small[16 * 4] = {};
    small[0] = 0x5;
    EXPECT_EQ(dirty_ram_snapshot_read(small, sizeof small), 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 5u);
    EXPECT_EQ(dirty_ram_snapshot_read(small, 7), 0);
}

// A kernel body at 0x500-0x540 copied from ROM, with a patch range
// 0x510-0x520 the game may rewrite.
const PsxKernelBody k_bodies[] = {{0x500, 0x500, 0x540}};
const PsxKernelPatchRange k_patch[] = {{0x510, 0x520}};
const PsxBiosImage k_image = {0x500, 0x600, 0x1000, 0, 0, 0x80000, 0, 0, "", "TEST", 0};
const PsxBiosBackend k_backend = {&k_image, nullptr, nullptr, k_bodies, 1, k_patch, 1, "", "TEST", nullptr};

int bless_after_patch(const char* ranges_env)
{
    if (ranges_env) setenv("PSX_KERNEL_PATCH_RANGES", ranges_env, 1);
    else unsetenv("PSX_KERNEL_PATCH_RANGES");
    psx_bios_activate(&k_backend);
    psx_kernel_bless_reset_for_boot();
    std::memcpy(g_psx_ram + 0x500, memory_get_bios_rom_ptr() + 0x1000, 0x100);
    psx_write_word(0x80000514, 0xDEADBEEF);   // inside the patch range
    return psx_kernel_bless_dispatchable(0x500);
}

TEST_F(CodeGuards, KernelBlessWithAndWithoutPatchRanges)
{
    EXPECT_EQ(bless_after_patch(nullptr), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x520), 1);
    EXPECT_EQ(bless_after_patch("0"), 0);
    EXPECT_EQ(kbless_state[0], 2);
    // A store outside the patch range with the ranges in force refuses too.
    unsetenv("PSX_KERNEL_PATCH_RANGES");
    psx_kernel_bless_reset_for_boot();
    std::memcpy(g_psx_ram + 0x500, memory_get_bios_rom_ptr() + 0x1000, 0x100);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    psx_write_word(0x80000530, 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    unsetenv("PSX_KERNEL_PATCH_RANGES");
}

}  // namespace
