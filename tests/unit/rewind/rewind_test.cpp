// rewind_test.cpp - rewind on a whole machine: the settings from the
// environment and the player, captures every few frames (sooner while video
// plays), the depth limit, loading an entry (history truncated, machine as
// captured, frame counting resumed from the entry), loads refused with the
// machine and history untouched, and the strip's keys, slide and image.
#include <cstdlib>
#include <string>
#include <vector>

#include "../savestate/savestate_fakes.h"
#include "disc/crc32.h"
#include "gpu/gpu_color.h"
#include "psx_host_frame.h"
#include "state/rewind_internal.h"
#include "state/snap_ring.h"

std::vector<std::string> g_osd;
void host_osd_push(const char* text, int32_t ms) { g_osd.push_back(std::string(text) + " @" + std::to_string(ms)); }

namespace {

constexpr uint32_t kHint = 0x80010040;
jmp_buf s_jmp;

void clear_env()
{
    for (const char* v : {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL", "PSX_REWIND_DEPTH"}) unsetenv(v);
}

// One rewind poll; true when it resumed the guest (a load).
bool rewind_poll_once(CPUState* ctx, uint32_t hint)
{
    if (setjmp(s_jmp) != 0) return true;
    psx_rewind_poll(ctx, hint);
    return false;
}

class RewindTest : public SavestateTest {
protected:
    void SetUp() override
    {
        SavestateTest::SetUp();
        clear_env();
        rewind_reset();
        g_osd.clear();
        SavestatePollHooks h = *savestate_poll_hooks();
        h.resume_at = [](uint32_t pc) {
            g_poll.resumed_pc = pc;
            g_poll.resumes++;
            longjmp(s_jmp, 1);
        };
        savestate_set_poll_hooks(&h);
    }
    void TearDown() override
    {
        rewind_reset();
        clear_env();
        SavestateTest::TearDown();
    }
    void start(const char* interval, const char* depth)
    {
        setenv("PSX_REWIND", "1", 1);
        setenv("PSX_REWIND_INTERVAL", interval, 1);
        setenv("PSX_REWIND_DEPTH", depth, 1);
        psx_rewind_configure(memory_get_bios_checksum(), STATE_TEST_ENTRY);
        ASSERT_EQ(psx_rewind_enabled(), 1);
    }
    // Frames until the next capture, which is taken; returns its tick. The
    // machine's RAM carries the tick so that every entry differs.
    uint32_t capture_next()
    {
        for (int guard = 0; guard < 100 && !rewind_capture_due(); guard++) psx_rewind_note_frame();
        psx_write_word(0x80001000, rewind_frame());
        const uint32_t tick = rewind_frame();
        EXPECT_FALSE(rewind_poll_once(&ctx_, kHint));
        EXPECT_FALSE(rewind_capture_due());
        return tick;
    }
};

uint32_t machine_digest(const CPUState* ctx) { return netplay_master_digest(ctx); }

// Brings the pending charges and the devices to the clock, as every snapshot
// writer does first, so that a digest compares like with like.
void settle(const CPUState* ctx) { (void)state_save(ctx, true); }

//---- settings ------------------------------------------------------------------------------------
TEST_F(RewindTest, OffWithoutSettingOrEnvironment)
{
    psx_rewind_configure(1, 2);
    EXPECT_EQ(psx_rewind_enabled(), 0);
    psx_rewind_toggle();
    ASSERT_EQ(g_osd.size(), 1u);
    EXPECT_EQ(g_osd[0], "Rewind is off \xE2\x80\x94 enable it in Settings @1800");
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

TEST_F(RewindTest, SettingsSnapAndClamp)
{
    const struct { const char* var; const char* value; uint32_t RewindSettingsView::*field; uint32_t want; } cases[] = {
        {"PSX_REWIND_INTERVAL", "10", &RewindSettingsView::interval, 8},
        {"PSX_REWIND_INTERVAL", "14", &RewindSettingsView::interval, 15},
        {"PSX_REWIND_INTERVAL", "2", &RewindSettingsView::interval, 1},
        {"PSX_REWIND_INTERVAL", "6", &RewindSettingsView::interval, 4},
        {"PSX_REWIND_INTERVAL", "0", &RewindSettingsView::interval, 1},
        {"PSX_REWIND_INTERVAL", "-3", &RewindSettingsView::interval, 15},
        {"PSX_REWIND_DEPTH", "1000", &RewindSettingsView::depth, 200},
        {"PSX_REWIND_DEPTH", "3", &RewindSettingsView::depth, 50},
        {"PSX_REWIND_DEPTH", "75", &RewindSettingsView::depth, 50},
        {"PSX_REWIND_DEPTH", "125", &RewindSettingsView::depth, 100},
        {"PSX_REWIND_DEPTH", "175", &RewindSettingsView::depth, 150},
        {"PSX_REWIND_FMV_INTERVAL", "0", &RewindSettingsView::fmv_interval, 1},
        {"PSX_REWIND_FMV_INTERVAL", "99", &RewindSettingsView::fmv_interval, 16},
        {"PSX_REWIND_FMV_INTERVAL", "junk", &RewindSettingsView::fmv_interval, 4},
    };
    for (const auto& c : cases) {
        rewind_reset();
        clear_env();
        setenv(c.var, c.value, 1);
        RewindSettingsView v;
        rewind_get_settings(&v);
        EXPECT_EQ(v.*c.field, c.want) << c.var << "=" << c.value;
    }
    // The player's settings, and the environment over them.
    rewind_reset();
    clear_env();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(13);
    psx_rewind_set_depth(160);
    RewindSettingsView v;
    rewind_get_settings(&v);
    EXPECT_EQ(v.enabled, 1);
    EXPECT_EQ(v.interval, 12u);
    EXPECT_EQ(v.depth, 150u);
    psx_rewind_set_interval(0);   // no setting: the default again
    psx_rewind_set_depth(0);
    rewind_get_settings(&v);
    EXPECT_EQ(v.interval, 15u);
    EXPECT_EQ(v.depth, 50u);
    setenv("PSX_REWIND", "0", 1);
    setenv("PSX_REWIND_INTERVAL", "4", 1);
    psx_rewind_set_enabled(1);
    rewind_get_settings(&v);
    EXPECT_EQ(v.enabled, 0);
    EXPECT_EQ(v.interval, 4u);
}

//---- captures ------------------------------------------------------------------------------------
TEST_F(RewindTest, VideoShortensTheInterval)
{
    start("15", "50");
    const uint32_t first = capture_next();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(capture_next(), 16u);
    state_gp1(0x08000010);   // a 24-bit display
    ASSERT_TRUE(gpu_display_is_depth24());
    EXPECT_EQ(rewind_effective_interval(), 4u);
    EXPECT_EQ(capture_next(), 20u);
    EXPECT_EQ(capture_next(), 24u);
    state_gp1(0x08000000);
    EXPECT_EQ(capture_next(), 39u);
}

TEST_F(RewindTest, DepthLimitEvictsTheOldest)
{
    start("4", "50");
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 51; i++) ticks.push_back(capture_next());
    EXPECT_EQ(psx_rewind_snap_count(), 50);
    EXPECT_EQ(rbe_snap_ring_count(rewind_ring()), 50u);
    EXPECT_FALSE(rbe_snap_ring_has(rewind_ring(), ticks[0]));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(rewind_ring()), ticks[1]);
    EXPECT_EQ(rewind_history_tick(0), ticks[1]);
    EXPECT_EQ(rewind_history_tick(49), ticks[50]);
    EXPECT_EQ(rewind_selected(), 49);
}

TEST_F(RewindTest, LoadingAnEntryDropsNewerHistory)
{
    start("4", "50");
    std::vector<uint32_t> ticks, sums;
    for (int i = 0; i < 20; i++) {
        ticks.push_back(capture_next());
        settle(&ctx_);
        sums.push_back(machine_digest(&ctx_));
    }
    psx_rewind_toggle();
    ASSERT_EQ(psx_rewind_is_open(), 1);
    EXPECT_EQ(rewind_selected(), 19);
    psx_rewind_move(-10);
    EXPECT_EQ(rewind_selected(), 9);
    psx_rewind_accept();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_write_word(0x80001000, 0xDEAD);
    ASSERT_TRUE(rewind_poll_once(&ctx_, kHint));
    EXPECT_EQ(g_poll.resumed_pc, kHint);
    EXPECT_EQ(psx_rewind_snap_count(), 10);
    EXPECT_EQ(rbe_snap_ring_count(rewind_ring()), 10u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(rewind_ring()), ticks[9]);
    settle(&ctx_);
    ctx_.pc = STATE_TEST_ENTRY;   // the capture's copy carried the resume PC
    EXPECT_EQ(machine_digest(&ctx_), sums[9]);
    EXPECT_EQ(g_osd.back(), "Rewind loaded @1200");
    EXPECT_EQ(rewind_frame(), ticks[9]);
    EXPECT_EQ(capture_next(), ticks[9] + 4);
}

TEST_F(RewindTest, RefusedLoadsChangeNothing)
{
    start("4", "50");
    for (int i = 0; i < 3; i++) capture_next();
    const uint32_t t = rewind_history_tick(1);
    // A damaged entry (its first section's compressed flag neither 0 nor 1):
    // the reader refuses it before applying anything.
    size_t len = 0;
    uint8_t* snap = const_cast<uint8_t*>(rbe_snap_ring_peek(rewind_ring(), t, &len));
    ASSERT_NE(snap, nullptr);
    snap[BOOT_STATE_HEADER_BYTES + 4] = 7;
    settle(&ctx_);
    const uint32_t before = machine_digest(&ctx_);
    rewind_choose_load(t);
    EXPECT_FALSE(rewind_poll_once(&ctx_, kHint));
    settle(&ctx_);
    EXPECT_EQ(machine_digest(&ctx_), before);
    EXPECT_EQ(psx_rewind_snap_count(), 3);
    EXPECT_EQ(rbe_snap_ring_count(rewind_ring()), 3u);

    // An entry whose resume PC cannot be dispatched is applied, then rolled back.
    CPUState odd = ctx_;
    odd.pc = 0x80000080;
    uint8_t* bad = nullptr;
    ASSERT_EQ(boot_state_save_buffer_raw(&odd, memory_get_bios_checksum(), STATE_TEST_ENTRY, &bad, &len), 1);
    ASSERT_EQ(rbe_snap_ring_store(rewind_ring(), rewind_history_tick(2), bad, len), 1);
    settle(&ctx_);
    const uint32_t before2 = machine_digest(&ctx_);
    rewind_choose_load(rewind_history_tick(2));
    EXPECT_FALSE(rewind_poll_once(&ctx_, kHint));
    settle(&ctx_);
    EXPECT_EQ(ctx_.pc, STATE_TEST_ENTRY);
    EXPECT_EQ(machine_digest(&ctx_), before2);
    EXPECT_EQ(psx_rewind_snap_count(), 3);

    // A device refusing its payload after earlier sections were applied: the
    // backup puts the machine back. The entry comes from another machine
    // state, so a half-applied load would show in the digests.
    {
        CPUState other = ctx_;
        psx_write_word(0x80001000, 0x0BADF00D);
        Bytes head;
        std::vector<StateSection> secs = state_split(state_save(&other, false), &head);
        for (StateSection& sec : secs)
            if (sec.tag == BS_TAG_CPU_TIMING) sec.stored[41] = 33;   // scoreboard cursor past its 33 slots
        const Bytes bad3 = state_join(head, secs);
        psx_write_word(0x80001000, 0);
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(bad3.size()));
        std::memcpy(copy, bad3.data(), bad3.size());
        ASSERT_EQ(rbe_snap_ring_store(rewind_ring(), rewind_history_tick(0), copy, bad3.size()), 1);
        settle(&ctx_);
        const uint32_t before3 = machine_digest(&ctx_);
        rewind_choose_load(rewind_history_tick(0));
        EXPECT_FALSE(rewind_poll_once(&ctx_, kHint));
        settle(&ctx_);
        EXPECT_EQ(machine_digest(&ctx_), before3);
        EXPECT_EQ(psx_rewind_snap_count(), 3);
    }

    // Without a backup nothing is loaded at all.
    g_poll.backup_fails = true;
    rewind_choose_load(rewind_history_tick(0));
    EXPECT_FALSE(rewind_poll_once(&ctx_, kHint));
    EXPECT_EQ(psx_rewind_snap_count(), 3);
}

//---- the strip -----------------------------------------------------------------------------------
TEST_F(RewindTest, StripKeysRepeatAndSlide)
{
    start("1", "50");
    for (int i = 0; i < 12; i++) capture_next();
    psx_rewind_toggle();
    EXPECT_EQ(g_osd.back(), "Rewind @1200");
    // The hotkey's key is still down: nothing steps.
    psx_rewind_nav_held(1, 0, 0, 0, 1000);
    EXPECT_EQ(rewind_selected(), 11);
    psx_rewind_nav_held(0, 0, 0, 0, 1010);
    psx_rewind_nav_held(1, 0, 0, 0, 1020);   // pressed: one step, repeat at 1300
    EXPECT_EQ(rewind_selected(), 10);
    psx_rewind_nav_held(1, 0, 0, 0, 1299);
    EXPECT_EQ(rewind_selected(), 10);
    psx_rewind_nav_held(1, 0, 0, 0, 1300);
    EXPECT_EQ(rewind_selected(), 9);
    psx_rewind_nav_held(1, 0, 0, 0, 1369);
    EXPECT_EQ(rewind_selected(), 9);
    psx_rewind_nav_held(1, 0, 0, 0, 1370);
    EXPECT_EQ(rewind_selected(), 8);
    psx_rewind_nav_held(0, 1, 0, 0, 1380);
    EXPECT_EQ(rewind_selected(), 9);
    psx_rewind_nav_held(0, 0, 0, 1, 1390);   // cancel closes
    EXPECT_EQ(psx_rewind_is_open(), 0);

    rewind_strip_reset();
    psx_rewind_toggle();
    psx_rewind_present_tick(5000);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    psx_rewind_present_tick(5090);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.75f);
    psx_rewind_present_tick(5180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    psx_rewind_toggle();
    psx_rewind_present_tick(6000);
    psx_rewind_present_tick(6180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
    const uint32_t* px = nullptr;
    int w = 1, h = 1;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
}

uint32_t strip_crc()
{
    const uint32_t* px = rewind_strip_draw_now();
    return crc32_compute(reinterpret_cast<const uint8_t*>(px), REWIND_STRIP_W * REWIND_STRIP_H * 4);
}

// Golden images: the band, texts and key help alone; one entry selected;
// twelve with the newest selected and older ones to its left.
TEST_F(RewindTest, StripImages)
{
    start("4", "50");
    const uint32_t empty = strip_crc();
    capture_next();
    const uint32_t one = strip_crc();
    for (int i = 0; i < 11; i++) capture_next();
    const uint32_t twelve = strip_crc();
    EXPECT_EQ(empty, 0x025C6CC7u) << std::hex << empty;
    EXPECT_EQ(one, 0xC3436113u) << std::hex << one;
    EXPECT_EQ(twelve, 0x31B7B0F2u) << std::hex << twelve;
}

}  // namespace
