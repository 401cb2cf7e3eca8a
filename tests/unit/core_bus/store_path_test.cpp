// Store path: the fixed watcher order, cache isolation, the compatibility
// guards, the text image bit, the executed-page rows and the render-pass
// journal of the mod arenas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <cstring>

#include "../core_support/core_machine.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_generated.h"

namespace {

CPUState g_ctx;

// What one watcher saw of the store in progress.
struct Seen {
    const char* name;
    uint32_t a, b;
    uint32_t ram;      // the RAM word being stored to
    uint32_t dirty;    // its dirty-map page bit
    uint32_t text;     // its text-modified page bit
    uint32_t exec;     // its executed-page bit
    uint32_t gen;      // its overlay page generation
};
Seen g_seen[16];
int g_nseen;
uint32_t g_watch_r;

void see(const char* name, uint32_t a, uint32_t b)
{
    const uint32_t page = g_watch_r >> 12;
    Seen& s = g_seen[g_nseen++];
    s = {name, a, b, core_peek(g_watch_r), 0, 0, 0, overlay_page_gen[page]};
    s.dirty = static_cast<uint32_t>(psx_page_bit_test(dirty_ram_bitmap, page));
    s.text = static_cast<uint32_t>(psx_page_bit_test(text_modified_bitmap, page));
    s.exec = static_cast<uint32_t>(psx_page_bit_test(g_dirty_ram_exec_page_bitmap, page));
}

const PsxStoreWatchers k_recording = {
    [](uint32_t r, uint32_t, uint32_t pc) { see("parity", r, pc); },
    [](uint32_t r, uint32_t v, uint32_t) { see("card", r, v); return 0; },
    [](uint32_t r) { see("kbless", r, 0); },
    [] { see("overlay_gen", 0, 0); },
    [](uint32_t r, uint32_t w) { see("overlay_check", r, w); },
    [](uint32_t a) { see("pgxp", a, 0); },
    [](uint32_t, uint32_t, uint32_t, uint32_t) {},   // the write trace records nothing here
};

uint8_t g_text_image[0x1000];

const PsxKernelBody k_bodies[] = {{0x1000, 0x0F00, 0x1100}};
PsxBiosImage g_image = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0, 0, "", "TEST", 0};
PsxBiosBackend g_backend = {&g_image, nullptr, nullptr, k_bodies, 1, nullptr, 0, "", "TEST", nullptr};

class StorePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        g_image.crc32 = 0;
        psx_bios_activate(&g_backend);
        g_nseen = 0;
        g_debug_last_store_pc = 0;
        g_dma_exec_depth = 0;
        g_dma_initiator_pc = 0;
        psx_store_gates_refresh();
    }
    void TearDown() override
    {
        psx_store_set_watchers(nullptr);
        g_psx_render_pass_active = 0;
        psx_store_gates_refresh();
        g_ctx.cop0[PSX_COP0_SR] = 0;
    }
};

TEST_F(StorePath, WatchersRunInTheFixedOrderBeforeTheBytesAreWritten)
{
    const uint32_t r = 0x1000;   // kernel area, page 1
    g_watch_r = r;
    core_poke(r, 0x11111111);
    std::memset(g_text_image, 0, sizeof g_text_image);
    text_ref_image = g_text_image;
    text_ref_lo = 0x1000;
    text_ref_hi = 0x2000;
    g_dirty_ram_exec_page_bitmap[0] |= 1u << 1;
    g_dirty_ram_exec_pc_bitmap[1 * PSX_WORD_BITMAP_ROW_WORDS] = 0xFFFFFFFF;
    g_dirty_ram_dispatch_seg_bitmap[2][1 * PSX_WORD_BITMAP_ROW_WORDS + 31] = 1;
    overlay_watch_bitmap[0] |= 1u << 1;
    kbless_enabled = 1;
    const uint32_t gen0 = g_dirty_ram_code_gen;
    g_debug_last_store_pc = 0x80012345;
    psx_store_set_watchers(&k_recording);

    psx_host_write_word(0x80001000, 0xDEADBEEF);

    const struct {
        const char* name;
        uint32_t a, b, dirty, text, exec, gen;
    } want[] = {
        {"parity", r, 0x80012345, 0, 0, 1, 0},
        {"card", r, 0xDEADBEEF, 0, 0, 1, 0},
        {"kbless", r, 0, 1, 0, 1, 0},
        {"overlay_gen", 0, 0, 1, 1, 0, 1},
        {"overlay_check", r, 4, 1, 1, 0, 1},
        {"pgxp", r, 0, 1, 1, 0, 1},
    };
    ASSERT_EQ(g_nseen, 6);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(g_seen[i].name, want[i].name);
        EXPECT_EQ(g_seen[i].a, want[i].a);
        EXPECT_EQ(g_seen[i].b, want[i].b);
        EXPECT_EQ(g_seen[i].ram, 0x11111111u);   // no watcher sees the new bytes
        EXPECT_EQ(g_seen[i].dirty, want[i].dirty);
        EXPECT_EQ(g_seen[i].text, want[i].text);
        EXPECT_EQ(g_seen[i].exec, want[i].exec);
        EXPECT_EQ(g_seen[i].gen, want[i].gen);
    }
    EXPECT_EQ(core_peek(r), 0xDEADBEEFu);
    EXPECT_EQ(g_dirty_ram_code_gen, gen0 + 1);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[PSX_WORD_BITMAP_ROW_WORDS], 0u);
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[2][PSX_WORD_BITMAP_ROW_WORDS + 31], 0u);

    // A guest store: no precision-shadow invalidation; the page bits were
    // already handled, so only the attribution watchers run.
    g_nseen = 0;
    g_dirty_ram_exec_pc_bitmap[PSX_WORD_BITMAP_ROW_WORDS] = 1;   // row bit without the page bit
    overlay_watch_bitmap[0] = 0;
    psx_write_word(0x80001004, 0x22222222);
    ASSERT_EQ(g_nseen, 3);
    EXPECT_STREQ(g_seen[2].name, "kbless");
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[PSX_WORD_BITMAP_ROW_WORDS], 1u);   // no row work without the page bit
    EXPECT_EQ(g_dirty_ram_code_gen, gen0 + 1);
}

TEST_F(StorePath, AttributionUsesTheDmaInitiatorWhileATransferRuns)
{
    g_watch_r = 0x20000;
    psx_store_set_watchers(&k_recording);
    g_debug_last_store_pc = 0x80011111;
    g_dma_exec_depth = 1;
    g_dma_initiator_pc = 0x80022222;
    psx_write_word(0x80020000, 1);
    g_dma_initiator_pc = 0;
    psx_write_word(0x80020004, 2);
    g_dma_exec_depth = 0;
    ASSERT_EQ(g_nseen, 6);   // parity, card, pgxp for each DMA store
    EXPECT_EQ(g_seen[0].b, 0x80022222u);
    EXPECT_STREQ(g_seen[2].name, "pgxp");
    EXPECT_EQ(g_seen[3].b, 0x80011111u);
}

TEST_F(StorePath, CacheIsolationKeepsGuestStoresOutOfMemory)
{
    g_ctx.cop0[PSX_COP0_SR] = 0x10000;
    core_poke(0x2000, 0xAAAAAAAA);
    psx_write_word(0x80002000, 0x12345678);
    psx_write_byte(0x80002001, 0x55);
    EXPECT_EQ(core_peek(0x2000), 0xAAAAAAAAu);
    psx_host_write_word(0x80002000, 0x12345678);
    EXPECT_EQ(core_peek(0x2000), 0x12345678u);

    cache_ctrl = 0x80;   // scratchpad enabled as data cache: the bytes land there
    psx_write_word(0x800023FE, 0xCAFEBABE);
    const uint8_t* sp = memory_get_scratchpad_ptr();
    EXPECT_EQ(sp[0x3FE], 0xBE);
    EXPECT_EQ(sp[0x3FF], 0xBA);
    EXPECT_EQ(sp[0x000], 0xFE);   // wraps inside the 1 KiB
    EXPECT_EQ(sp[0x001], 0xCA);
    cache_ctrl = 0x81;
    psx_write_word(0x80002100, 0x01010101);
    EXPECT_EQ(sp[0x100], 0);
    EXPECT_EQ(core_peek(0x2100), 0u);
}

TEST_F(StorePath, NullPageGuardsDropOnlyAfterGameStart)
{
    core_poke(0, 0x0000BEEF);
    g_debug_last_store_pc = 0x80012434;
    psx_write_word(0x80000000, 1);
    EXPECT_EQ(core_peek(0), 1u);   // before the game started: written

    fntrace_restore_game_started(1);
    core_poke(0, 0x0000BEEF);
    psx_write_word(0x80000000, 2);
    EXPECT_EQ(core_peek(0), 0x0000BEEFu);
    psx_write_half(0x80000000, 3);   // word stores only
    EXPECT_EQ(core_peek(0) & 0xFFFF, 3u);
    g_debug_last_store_pc = 0x80012438;
    psx_write_word(0x80000000, 4);
    EXPECT_EQ(core_peek(0), 4u);

    // The SCPH-1001 rows need the image and its shell copy in RAM.
    g_image.crc32 = 0x37157331;
    psx_bios_activate(&g_backend);
    g_debug_last_store_pc = 0x80056EB4;
    core_poke(0x56EB4, core_test_rom_word(0x3EEB4 / 4));
    psx_write_word(0x80000000, 5);
    EXPECT_EQ(core_peek(0), 4u);
    core_poke(0x56EB4, 0);
    psx_write_word(0x80000000, 6);
    EXPECT_EQ(core_peek(0), 6u);

    g_debug_last_store_pc = 0xF00;
    core_poke(0xF00, core_test_rom_word(0x10A00 / 4));
    psx_write_word(0x8000000C, 7);
    psx_write_word(0x80000010, 8);
    EXPECT_EQ(core_peek(0xC), 0u);
    EXPECT_EQ(core_peek(0x10), 8u);
}

// The switch is read once per process, so each case runs in a fresh child.
void card_event_case(const char* value)
{
    if (value) setenv("PSX_QUARN_CARD_EVCB_PROTECT", value, 1);
    else unsetenv("PSX_QUARN_CARD_EVCB_PROTECT");
    g_image.crc32 = 0x37157331;
    psx_bios_activate(&g_backend);
    fntrace_restore_game_started(1);
    core_poke(0x1CE4, core_test_rom_word(0x117E4 / 4));
    const uint32_t r = 0x3000;
    core_poke(r - 4, 0xF0000011);
    core_poke(r, 0x4000);
    core_poke(r + 4, 0x8000);
    core_poke(r + 8, 0x2000);
    g_debug_last_store_pc = 0x1CE4;
    psx_write_word(0x80000000 + r, 0x2000);
    std::exit(core_peek(r) == 0x4000 ? 10 : 11);
}

TEST_F(StorePath, CardEventGuardFollowsItsSwitch)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(card_event_case("1"), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(card_event_case("0"), ::testing::ExitedWithCode(11), "");
    EXPECT_EXIT(card_event_case(nullptr), ::testing::ExitedWithCode(11), "");
}

TEST_F(StorePath, TextImageBitOnlyForDifferingBytes)
{
    for (uint32_t i = 0; i < sizeof g_text_image; i++) g_text_image[i] = static_cast<uint8_t>(i * 7);
    std::memcpy(g_psx_ram + 0x40000, g_text_image, sizeof g_text_image);
    text_ref_image = g_text_image;
    text_ref_lo = 0x40000;
    text_ref_hi = 0x41000;
    const uint32_t page = 0x40;
    const uint16_t same = static_cast<uint16_t>(g_text_image[0x10] | (g_text_image[0x11] << 8));
    psx_write_half(0x80040010, same);
    EXPECT_FALSE(psx_page_bit_test(text_modified_bitmap, page));
    psx_write_byte(0x80040FFF, g_text_image[0xFFF] ^ 1);
    EXPECT_TRUE(psx_page_bit_test(text_modified_bitmap, page));
    psx_write_word(0x80040FFE, 0);   // runs past the image end: not compared
    EXPECT_FALSE(psx_page_bit_test(text_modified_bitmap, 0x41));
}

TEST_F(StorePath, WatchRingAndLastStoreTracker)
{
    core_poke(0x79D44, 0x55);
    const uint64_t seq = g_d44_seq;
    g_debug_last_store_pc = 0x80031234;
    psx_write_word(0x80079D44, 0x66);
    ASSERT_EQ(g_d44_seq, seq + 1);
    const PsxD44Entry& e = g_d44_ring[seq & 31];
    EXPECT_EQ(e.value, 0x66u);
    EXPECT_EQ(e.before, 0x55u);
    EXPECT_EQ(e.store_pc, 0x80031234u);

    g_psx_track_last_store = 1;
    psx_write_word(0x80010000, 0x77);
    EXPECT_EQ(g_guest_last_store_addr, 0x80010000u);
    EXPECT_EQ(g_guest_last_store_val, 0x77u);
    psx_write_byte(0x80010000, 1);
    EXPECT_EQ(g_guest_last_store_addr, 0xFFFFFFFFu);
    g_psx_track_last_store = 0;
}

TEST_F(StorePath, RenderPassJournalsEachArenaPageOnceAndRollsBack)
{
    ASSERT_EQ(psx_mod_memory_alloc(0x2000, 4096), 0x9F000000u);
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(0x1000, 4096), 0x80800000u);
    for (uint32_t i = 0; i < 0x2000; i += 4) psx_write_word(0x9F000000 + i, i);
    psx_write_word(0x80800010, 0x1234);
    const uint64_t clean_hash = render_pass_mod_arenas_hash();

    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        g_psx_render_pass_active = 1;
        const uint64_t pages = g_render_pass_mod_pages;
        psx_write_word(0x9F000000, 0xAAAA);
        psx_write_word(0x9F000FFC, 0xBBBB);
        EXPECT_EQ(g_render_pass_mod_pages - pages, 1u);   // one copy for two stores to the page
        psx_write_half(0x9F001000, 0xCCCC);
        psx_write_byte(0x80800010, 0xDD);
        EXPECT_EQ(g_render_pass_mod_pages - pages, 3u);
        EXPECT_EQ(psx_read_word(0x9F000000), 0xAAAAu);
        EXPECT_NE(render_pass_mod_arenas_hash(), clean_hash);

        const uint64_t refused = g_render_pass_dropped_writes[0];
        psx_write_half(0x1F801D80, 1);   // an SPU register: refused by the pass, counted by class
        EXPECT_EQ(g_render_pass_dropped_writes[0] - refused, 1u);

        render_pass_mod_arenas_rollback();
        g_psx_render_pass_active = 0;
        EXPECT_EQ(psx_read_word(0x9F000000), 0u);
        EXPECT_EQ(psx_read_word(0x9F000FFC), 0xFFCu);
        EXPECT_EQ(psx_read_word(0x9F001000), 0x1000u);
        EXPECT_EQ(psx_read_word(0x80800010), 0x1234u);
        EXPECT_EQ(render_pass_mod_arenas_hash(), clean_hash);
    }
}

TEST_F(StorePath, KernelBlessStoreResetsVerdictsOfBodiesContainingTheAddress)
{
    kbless_enabled = 1;
    kbless_state[0] = 1;
    const uint64_t inv = kbless_invalidations;
    psx_write_word(0x80001200, 1);   // outside the body [0xF00, 0x1100)
    EXPECT_EQ(kbless_state[0], 1);
    psx_write_word(0x800010FC, 1);
    EXPECT_EQ(kbless_state[0], 0);
    EXPECT_EQ(kbless_invalidations - inv, 1u);
}

TEST_F(StorePath, OnlyAnExecutedWordOverwrittenClearsItsPageRows)
{
    const uint32_t page = 0x30;   // RAM 0x30000, above the kernel area
    const uint32_t row = page * PSX_WORD_BITMAP_ROW_WORDS;
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    g_dirty_ram_exec_pc_bitmap[row] = 0x1;   // the word at 0x30000 was executed
    const uint32_t epoch = g_dirty_ram_exec_mark_epoch;

    psx_write_word(0x80030040, 0x12345678);   // data beside the code
    psx_write_byte(0x80030005, 0x9A);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[row], 0x1u);
    EXPECT_EQ(g_dirty_ram_exec_mark_epoch, epoch);
    EXPECT_EQ(core_peek(0x30040), 0x12345678u);

    psx_write_half(0x80030002, 0xBEEF);   // over the executed word
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[row], 0u);
    EXPECT_FALSE(psx_page_bit_test(g_dirty_ram_exec_page_bitmap, page));
    EXPECT_EQ(g_dirty_ram_exec_mark_epoch, epoch + 1);
}

TEST_F(StorePath, PlainRamStoresCountAttributeAndWriteAsTheFullRoadDoes)
{
    psx_store_set_watchers(&k_recording);
    g_debug_last_store_pc = 0x80015555;
    const uint64_t count = g_guest_store_count;
    // A plain store, then the same store to a page each watcher holds: the
    // watchers seen and the bytes are those of the full road in every case.
    struct Row {
        const char* name;
        std::function<void()> arm;
        int seen;   // watchers called
    } rows[] = {
        {"plain", [] {}, 2},
        {"overlay page", [] { overlay_watch_bitmap[0x40 >> 5] |= 1u << (0x40 & 31); }, 4},
        {"text image", [] {
             std::memset(g_text_image, 0, sizeof g_text_image);
             text_ref_image = g_text_image;
             text_ref_lo = 0x40000;
             text_ref_hi = 0x41000;
         }, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_watch_r = 0x40010;
        g_nseen = 0;
        core_poke(0x40010, 0);
        r.arm();
        psx_write_word(0x80040010, 0xCAFEF00D);
        ASSERT_EQ(g_nseen, r.seen);
        EXPECT_STREQ(g_seen[0].name, "parity");
        EXPECT_EQ(g_seen[0].b, 0x80015555u);
        EXPECT_STREQ(g_seen[1].name, "card");
        EXPECT_EQ(g_seen[1].b, 0xCAFEF00Du);
        EXPECT_EQ(core_peek(0x40010), 0xCAFEF00Du);
        overlay_watch_bitmap[0x40 >> 5] = 0;
        text_ref_image = nullptr;
    }
    EXPECT_EQ(g_guest_store_count - count, 3u);
    EXPECT_TRUE(psx_page_bit_test(text_modified_bitmap, 0x40));   // the text image store took the full road
}

// A kernel-area store after the first to its page, outside the words the
// null-page guard and the bless verdicts watch, is made on the plain road
// (psx_write_plain_ram says so) with the full road's effects: the page is
// marked and the code generation moves once, the attribution watchers run
// each time, the bytes land.
TEST_F(StorePath, LaterKernelAreaStoresTakeThePlainRoadWithTheSameEffects)
{
    psx_store_set_watchers(&k_recording);
    const struct {
        uint32_t r;
        int32_t  kbless;
        bool     plain;   // the second store's road
    } cases[] = {
        {0x0010, 0, true},    // just past the null-page guard's words
        {0x0008, 0, false},   // the guard's words
        {0x2000, 0, true},    // inside the blessed range, bless verdicts off
        {0x2000, 1, false},   // and on
        {0x8000, 1, true},    // past the blessed range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        kbless_enabled = c.kbless;
        dirty_ram_bitmap[0] &= ~(1u << (c.r >> 12));
        const uint32_t gen0 = g_dirty_ram_code_gen;
        g_watch_r = c.r;
        for (int k = 0; k < 2; k++) {
            g_nseen = 0;
            const uint32_t v = 0xA0000000u + c.r + static_cast<uint32_t>(k);
            EXPECT_EQ(psx_write_plain_ram(0x80000000u + c.r, v, 4), k == 1 && c.plain ? 1 : 0);
            if (g_nseen == 0) psx_write_word(0x80000000u + c.r, v);   // the full road's turn
            EXPECT_EQ(core_peek(c.r), v);
            EXPECT_GE(g_nseen, 2);
            EXPECT_STREQ(g_seen[0].name, "parity");
            EXPECT_TRUE(dirty_ram_bitmap[0] & (1u << (c.r >> 12)));
            EXPECT_EQ(g_dirty_ram_code_gen, gen0 + 1);
        }
    }
}

// Translated code's inline stores take only what the store path's plain
// RAM case takes, with the same count and bytes; every other store is left
// to the store path untouched, whatever armed it.
TEST_F(StorePath, InlineStoresTakeOnlyPlainRamAndLeaveTheRestUntouched)
{
    static const PsxStoreWatchers s_other = k_psx_store_watchers_default;
    struct Row {
        const char* what;
        std::function<void()> arm;
        uint32_t address, width, value, pc;
        bool inline_taken;
    } rows[] = {
        {"plain word", [] {}, 0x80040010, 4, 0xCAFEF00D, 0x80015554, true},
        {"plain half, KSEG1", [] {}, 0xA0040012, 2, 0xBEEF, 0x80015554, true},
        {"plain byte", [] {}, 0x00040013, 1, 0x5A, 0x80015554, true},
        {"kernel area", [] {}, 0x80001000, 4, 1, 0x80015554, false},
        {"diagnostic word", [] {}, 0x80079D44, 4, 1, 0x80015554, false},
        {"card-event guard's store", [] {}, 0x80040010, 4, 0x2000, 0x1CE4, false},
        {"scratchpad", [] {}, 0x1F800010, 4, 1, 0x80015554, false},
        {"KSEG2", [] {}, 0xC0040010, 4, 1, 0x80015554, false},
        {"parity trace armed", [] { parity_trace_arm(1); }, 0x80040010, 4, 1, 0x80015554, false},
        {"card watch armed", [] { card_data_writes_arm(0x5A, 0, 0, 0); }, 0x80040010, 4, 1, 0x80015554, false},
        {"other watcher table", [] { psx_store_set_watchers(&s_other); }, 0x80040010, 4, 1, 0x80015554, false},
        {"render pass", [] { g_psx_render_pass_active = 1; }, 0x80040010, 4, 1, 0x80015554, false},
        {"last-store tracker", [] { g_psx_track_last_store = 1; }, 0x80040010, 4, 1, 0x80015554, false},
        {"lockstep recording", [] { g_ls_mode = 1; }, 0x80040010, 4, 1, 0x80015554, false},
        {"data-shard recording", [] { g_ds_recording = 1; }, 0x80040010, 4, 1, 0x80015554, false},
        {"DMA transfer", [] { g_dma_exec_depth = 1; }, 0x80040010, 4, 1, 0x80015554, false},
        {"host store", [] { g_host_store_depth = 1; }, 0x80040010, 4, 1, 0x80015554, false},
        {"native overlay running", [] { g_overlay_flush_pending_cycles = [] {}; }, 0x80040010, 4, 1, 0x80015554, false},
        {"cache isolated", [] { g_ctx.cop0[PSX_COP0_SR] = 0x10000; }, 0x80040010, 4, 1, 0x80015554, false},
        {"store function replaced", [] { g_ctx.write32 = psx_write_word_raw; }, 0x80040010, 4, 1, 0x80015554, false},
        {"overlay page", [] { overlay_watch_bitmap[0x40 >> 5] |= 1u << (0x40 & 31); }, 0x80040010, 4, 1, 0x80015554, false},
        {"text image", [] {
             text_ref_image = g_text_image;
             text_ref_lo = 0x40000;
             text_ref_hi = 0x41000;
         }, 0x80040010, 4, 1, 0x80015554, false},
        {"executed word", [] {
             g_dirty_ram_exec_page_bitmap[0x40 >> 5] |= 1u << (0x40 & 31);
             g_dirty_ram_exec_pc_bitmap[0x40 * PSX_WORD_BITMAP_ROW_WORDS] = 1u << 4;
         }, 0x80040010, 4, 1, 0x80015554, false},
        {"beside an executed word", [] {
             g_dirty_ram_exec_page_bitmap[0x40 >> 5] |= 1u << (0x40 & 31);
             g_dirty_ram_exec_pc_bitmap[0x40 * PSX_WORD_BITMAP_ROW_WORDS] = 1u << 3;
         }, 0x80040010, 4, 0x77, 0x80015554, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        core_poke(0x40010, 0x11111111);
        r.arm();
        psx_store_gates_refresh();   // as the owners of the globals do after writing them
        psx_store_pages_rebuild();   // (the rows write the page bitmaps and the text image directly)
        const uint64_t count = g_guest_store_count;
        const uint32_t phys = r.address & 0x1FFFFFFF;
        const uint32_t before = phys < 0x800000 ? core_peek(phys & ~3u) : 0;
        const bool taken = psx_gen_store_inline(&g_ctx, r.address, r.value, r.width, r.pc) != 0;
        EXPECT_EQ(taken, r.inline_taken);
        if (taken) {
            const uint32_t inline_word = core_peek(phys & ~3u);
            EXPECT_EQ(g_guest_store_count, count + 1);
            core_poke(phys & ~3u, before);   // the store path, from the same state, writes the same bytes
            g_debug_last_store_pc = r.pc;
            if (r.width == 4) psx_write_word(r.address, r.value);
            else if (r.width == 2) psx_write_half(r.address, r.value);
            else psx_write_byte(r.address, r.value);
            EXPECT_EQ(core_peek(phys & ~3u), inline_word);
        } else {
            EXPECT_EQ(g_guest_store_count, count);
            if (phys < 0x800000) {
                EXPECT_EQ(core_peek(phys & ~3u), before);
            }
        }
        parity_trace_arm(0);
        card_data_writes_reset();
        psx_store_set_watchers(nullptr);
        g_psx_render_pass_active = 0;
        g_psx_track_last_store = 0;
        g_ls_mode = 0;
        g_ds_recording = 0;
        g_dma_exec_depth = 0;
        g_host_store_depth = 0;
        g_overlay_flush_pending_cycles = nullptr;
        psx_store_gates_refresh();
        g_ctx.cop0[PSX_COP0_SR] = 0;
        overlay_watch_bitmap[0x40 >> 5] = 0;
        g_dirty_ram_exec_page_bitmap[0x40 >> 5] = 0;
        g_dirty_ram_exec_pc_bitmap[0x40 * PSX_WORD_BITMAP_ROW_WORDS] = 0;
        text_ref_image = nullptr;
        psx_store_pages_rebuild();
    }
    EXPECT_EQ(g_psx_store_watch_armed, 0u);
}

// The page gate of translated stores follows each owner of its flags: the
// text image's registration (and its move), the overlay watch ranges and the
// reset; the kernel area stays closed.
TEST_F(StorePath, PageGateFollowsTheTextImageTheOverlayWatchAndTheReset)
{
    static const uint8_t k_image[0x1800] = {};
    const auto gate = [](uint32_t page) { return static_cast<uint32_t>(g_psx_store_page_slow[page]); };
    const auto store_inline = [](uint32_t a) { return psx_gen_store_inline(&g_ctx, a, 1, 4, 0x80020000); };
    dirty_ram_register_text_image(0x40800, k_image, sizeof k_image);   // [0x40800, 0x42000): pages 0x40, 0x41
    EXPECT_EQ(gate(0x3F), 0u);
    EXPECT_EQ(gate(0x40), uint32_t{PSX_STORE_PAGE_TEXT});
    EXPECT_EQ(gate(0x41), uint32_t{PSX_STORE_PAGE_TEXT});
    EXPECT_EQ(gate(0x42), 0u);
    EXPECT_EQ(store_inline(0x80040000), 0);   // below the image, on its first page
    overlay_watch_set_range(0x41000, 0x2000);   // pages 0x41, 0x42
    EXPECT_EQ(gate(0x41), uint32_t{PSX_STORE_PAGE_TEXT | PSX_STORE_PAGE_OVERLAY});
    EXPECT_EQ(gate(0x42), uint32_t{PSX_STORE_PAGE_OVERLAY});
    EXPECT_EQ(store_inline(0x80042000), 0);
    overlay_watch_clear_range(0x41000, 0x2000);
    EXPECT_EQ(gate(0x41), uint32_t{PSX_STORE_PAGE_TEXT});
    EXPECT_EQ(gate(0x42), 0u);
    EXPECT_EQ(store_inline(0x80042000), 1);
    dirty_ram_register_text_image(0x60000, k_image, 0x800);   // the image moved: its old pages open
    EXPECT_EQ(gate(0x40), 0u);
    EXPECT_EQ(gate(0x41), 0u);
    EXPECT_EQ(gate(0x60), uint32_t{PSX_STORE_PAGE_TEXT});
    overlay_watch_set_range(0x50000, 4);
    dirty_ram_reset_for_boot();   // clears the watch, keeps the image
    EXPECT_EQ(gate(0x50), 0u);
    EXPECT_EQ(gate(0x60), uint32_t{PSX_STORE_PAGE_TEXT});
    for (uint32_t p = 0; p < 16; p++) EXPECT_EQ(gate(p), uint32_t{PSX_STORE_PAGE_KERNEL}) << p;
}

// The watch word follows each owner: a card watch that fires disarms itself.
TEST_F(StorePath, StoreWatchWordFollowsArmingAndFiring)
{
    EXPECT_EQ(g_psx_store_watch_armed, 0u);
    card_data_writes_arm(0x5A, 0, 0, 0);
    parity_trace_arm(1);
    EXPECT_EQ(g_psx_store_watch_armed, PSX_STORE_WATCH_CARD | PSX_STORE_WATCH_PARITY);
    psx_write_byte(0x80040010, 0x5A);   // the card watch records it and disarms
    EXPECT_EQ(g_psx_store_watch_armed, PSX_STORE_WATCH_PARITY);
    parity_trace_arm(0);
    psx_store_set_watchers(&k_recording);
    EXPECT_EQ(g_psx_store_watch_armed, PSX_STORE_WATCH_TABLE);
    psx_store_set_watchers(nullptr);
    EXPECT_EQ(g_psx_store_watch_armed, 0u);
    card_data_writes_reset();
}

}  // namespace
