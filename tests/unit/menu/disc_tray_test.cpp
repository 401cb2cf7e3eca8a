// The disc tray, the fallback game menu and its image. The drive's roster
// and the rewind and save-state services are fakes (linked first).
#include <gtest/gtest.h>

#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/vram_png.h"
#include "menu/disc_tray.h"
#include "menu/runtime_ui.h"
#include "menu_fakes.h"
#include "osd/osd.h"
#include "startup/machine.h"
#include "user_settings.h"

// Runs the disc tray and the game menu against a scripted drive. A test sets these globals, the
// replacement functions below read them or count calls into them, and the assertions then read the
// counts back. They have external linkage because the menu bridge tests use the same objects
// through menu_fakes.h, so whatever one test leaves behind the next one sees unless its fixture
// resets it.
FakeDrive g_drive;
int32_t g_netplay;
PsxHostVideoSettings g_video_now, g_video_at_boot;

namespace {
// Disc numbers start at 1, so slot 0 is a filler and a disc number indexes directly. The lookup
// checks against g_drive.count, not the array length, so a test must keep count at 3 or below.
const char* const k_paths[] = {"", "disc1.cue", "disc2.cue", "disc3.cue"};
}  // namespace

int32_t     cdrom_disc_roster_count(void) { return g_drive.count; }
int32_t     cdrom_disc_selected(void) { return g_drive.selected; }
const char* cdrom_disc_roster_path(int32_t d) { return d >= 1 && d <= g_drive.count ? k_paths[d] : nullptr; }
int cdrom_disc_select(int32_t d)
{
    // A failed open empties the drive instead of keeping the old disc. A test that goes on
    // afterwards has to set selected again if it needs a known starting disc.
    if (g_drive.open_fails) {
        g_drive.selected = 0;
        return 0;
    }
    g_drive.selected = d;
    return 1;
}
void    debug_force_cd_reinsert(void) { g_drive.reinserts++; }
// The comma operator counts the call and then returns a fixed 7. As 7 differs from the call counts
// the tests expect, a log record holding 7 shows that the return value was carried through.
int     psx_rewind_discard_history(void) { return ++g_drive.discards, 7; }
void    psx_savestate_menu_note_slots_changed(void) { g_drive.slot_notes++; }
int32_t psx_netplay_active(void) { return g_netplay; }
void psx_video_current(PsxHostVideoSettings* out) { *out = g_video_now; }
void psx_video_boot(PsxHostVideoSettings* out) { *out = g_video_at_boot; }
void psx_video_last_applied(int32_t* res, int32_t* ss)
{
    *res = g_video_at_boot.internal_resolution;
    *ss = g_video_at_boot.supersample;
}

namespace {
void hook(void*, int32_t disc, const char* path, int32_t previous)
{
    // For a change from disc 1 to disc 2 with path "disc2.cue" this stores "1->2 disc2.cue".
    g_drive.hooks.push_back(std::to_string(previous) + "->" + std::to_string(disc) + " " + path);
}

class DiscTray : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_drive = FakeDrive{};
        g_netplay = 0;
        // Sequence numbers start again from 0 here, which lets the tests address ring slots
        // directly.
        psx_disc_tray_log_reset();
        // Set for every test, because the start-up test installs a host hook of its own.
        psx_disc_tray_set_host_hook(hook, nullptr);
    }
    void TearDown() override
    {
        g_drive.count = 1;
        psx_runtime_menu_init();   // no model with one disc
    }
};
}  // namespace

TEST_F(DiscTray, SingleDiscReinsertsAndRefusesOthers)
{
    // Disc 0 asks for the present disc to be reinserted. That works without a roster, while naming
    // disc 2 below is refused with result 1.
    EXPECT_EQ(psx_disc_tray_cycle(0, DISC_ORIGIN_HOTKEY_REINSERT), 0);
    EXPECT_EQ(g_drive.reinserts, 1);
    EXPECT_EQ(psx_disc_tray_cycle(2, DISC_ORIGIN_MENU), 1);
    // A single disc does not count as a roster: the drive reports 1 and the tray still reports 0.
    EXPECT_EQ(psx_disc_tray_disc_count(), 0);
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_model(), nullptr);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
    const PsxDiscTrayRecord* ring = nullptr;
    ASSERT_EQ(psx_disc_tray_log(&ring), 2u);
    EXPECT_STREQ(psx_disc_tray_result_name(ring[1].result), "no_roster");
    EXPECT_STREQ(psx_disc_tray_origin_name(ring[1].origin), "menu");
    EXPECT_STREQ(psx_disc_tray_result_name(9), "unknown");
}

TEST_F(DiscTray, ChangesWithARoster)
{
    g_drive.count = 3;
    // Results: 0 is done, 2 past the roster, 3 netplay, 4 open failed. The last row matters most:
    // a failed open still costs the rewind history (one discard), but the hook is not called.
    const struct { const char* why; int32_t req; int netplay; bool fails; int32_t result; int discards; size_t hooks; }
        cases[] = {
            {"the disc already in keeps the rewind history", 1, 0, false, 0, 0, 0},
            {"a new disc discards it and calls the hook", 2, 0, false, 0, 1, 1},
            {"past the roster", 4, 0, false, 2, 0, 0},
            {"netplay refuses", 3, 1, false, 3, 0, 0},
            {"an image that fails to open", 3, 0, true, 4, 1, 0},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The second case leaves disc 2 in the drive and the failing one leaves 0, so each case
        // starts again from disc 1; the check of r.before relies on it.
        g_drive.selected = 1;
        g_drive.discards = 0;
        g_drive.hooks.clear();
        g_drive.open_fails = c.fails;
        g_netplay = c.netplay;
        EXPECT_EQ(psx_disc_tray_cycle(c.req, DISC_ORIGIN_DEBUG_SELECT), c.result);
        EXPECT_EQ(g_drive.discards, c.discards);
        EXPECT_EQ(g_drive.hooks.size(), c.hooks);
        const PsxDiscTrayRecord* ring = nullptr;
        uint64_t total = psx_disc_tray_log(&ring);
        // The log returns the number of records ever written, not the number held, so the newest
        // lies at (total - 1) modulo the ring size.
        const PsxDiscTrayRecord& r = ring[(total - 1) % DISC_TRAY_LOG_RING];
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.requested, c.req);
        EXPECT_EQ(r.before, 1);
        EXPECT_EQ(r.rewind_discarded, c.discards != 0 ? 7 : 0);
    }
    EXPECT_EQ(g_drive.hooks.size(), 0u);
}

TEST_F(DiscTray, LogRingWrapsAndAutoPollTriesOncePerEpisode)
{
    // One more than the ring's 32 slots. Sequences count from 0, so the last record is number 32
    // and lands in slot 32 % 32 = 0, while slot 1 still holds number 1.
    for (int i = 0; i < 33; i++) psx_disc_tray_cycle(0, DISC_ORIGIN_HOTKEY_REINSERT);
    const PsxDiscTrayRecord* ring = nullptr;
    EXPECT_EQ(psx_disc_tray_log(&ring), 33u);
    EXPECT_EQ(ring[0].sequence, 32u);   // the 33rd record overwrote slot 0
    EXPECT_EQ(ring[1].sequence, 1u);

    g_drive.count = 3;
    g_drive.open_fails = true;   // even a failing try is not repeated
    int tries = 0;
    // The poll returns -1 when it tries nothing and a result code otherwise, so a failed try
    // counts too. Five polls for disc 2 must give one try.
    for (int frame = 0; frame < 5; frame++)
        if (psx_disc_tray_auto_poll(2, 1) >= 0) tries++;
    EXPECT_EQ(tries, 1);
    g_drive.open_fails = false;
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), 0);   // a new disc restarts the episode
    EXPECT_EQ(psx_disc_tray_auto_poll(3, 1), -1);
    // Disc 2 differs from the disc polled just before, so it would start a new episode; the zero
    // in the second argument holds it back.
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 0), -1);  // not ready
}

TEST_F(DiscTray, GameMenuChoosesAndInsertsADisc)
{
    g_drive.count = 2;
    // With an empty drive the menu has no current disc to preselect and falls back to disc 1.
    g_drive.selected = 0;
    psx_runtime_menu_init();
    ASSERT_NE(psx_runtime_menu_model(), nullptr);
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    EXPECT_STREQ(psx_runtime_menu_model()->desc.subtitle, "No disc inserted");
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    psx_runtime_menu_input(MORVEX_UI_IN_ACCEPT, 0);   // into "Disc"
    psx_runtime_menu_input(MORVEX_UI_IN_RIGHT, 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    psx_runtime_menu_input(MORVEX_UI_IN_RIGHT, 0);   // clamped at the disc count
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    g_drive.open_fails = true;
    // Down leaves the disc row for the insert row, and Accept runs it. The failure keeps the menu
    // open on that row, so the single Accept after clearing open_fails is the retry.
    psx_runtime_menu_input(MORVEX_UI_IN_DOWN, 0);
    psx_runtime_menu_input(MORVEX_UI_IN_ACCEPT, 0);
    EXPECT_TRUE(psx_runtime_menu_is_open());
    EXPECT_STREQ(psx_runtime_menu_status(), "Could not open that disc. Check its image files and try again.");
    g_drive.open_fails = false;
    psx_runtime_menu_input(MORVEX_UI_IN_ACCEPT, 0);
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_EQ(g_drive.selected, 2);
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
}

// The start-up's host hook: inserting disc 2 from the game menu remembers it
// in settings.toml (the player's other settings kept) and shows "Disc 2
// inserted" for 2.5 s; a settings file that cannot be read is not replaced.
TEST_F(DiscTray, TheStartUpHookRemembersTheDiscAndShowsIt)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("disc_tray_hook_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path settings = dir / "settings.toml";
    {
        VandroselV4::UserSettings u;
        // The width is a witness: the hook rewrites this file, and 1600 must still be there
        // afterwards.
        u.has_window_width = true;
        u.window_width = 1600;
        ASSERT_TRUE(VandroselV4::save_user_settings(settings, u));
    }
    // Static, so the clock lambda can read it without a capture and the test can move time by
    // assignment.
    static uint32_t now_ms;
    host_osd_reset();
    host_osd_set_clock([]() -> uint32_t { return now_ms; });
    now_ms = 1000;
    host_install_disc_tray_hook(1, "disc1.cue", settings);
    g_drive.count = 2;
    g_drive.selected = 1;
    psx_runtime_menu_init();
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    ASSERT_EQ(psx_runtime_menu_select_disc(2), 1);
    ASSERT_EQ(psx_runtime_menu_insert(), 1);   // "Insert disc and resume"

    const VandroselV4::UserSettings u = VandroselV4::load_user_settings(settings);
    EXPECT_TRUE(u.has_disc_path);
    // Compares the file name alone, leaving the directory part of the stored path open.
    EXPECT_EQ(u.disc_path.filename(), fs::path("disc2.cue"));
    EXPECT_TRUE(u.has_disc_selected);
    EXPECT_EQ(u.disc_selected, 2);
    EXPECT_EQ(u.window_width, 1600u);
    // The toast is the text "Disc 2 inserted", shown until 2.5 s have passed.
    auto image = []() {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        host_osd_image(&px, &w, &h);
        // Copies the pixels, so an earlier picture can still be compared after the OSD is reset.
        // No image gives an empty vector.
        return px != nullptr ? std::vector<uint32_t>(px, px + static_cast<size_t>(w) * h) : std::vector<uint32_t>();
    };
    const std::vector<uint32_t> shown = image();
    ASSERT_FALSE(shown.empty());
    // The toast's text cannot be read back, so the expected toast is drawn afresh at the same
    // clock time and compared pixel by pixel. The expiry checks below then time this second push:
    // 1000 + 2499 is still shown, 1000 + 2500 is gone.
    host_osd_reset();
    host_osd_set_clock([]() -> uint32_t { return now_ms; });
    host_osd_push("Disc 2 inserted", 2500);
    EXPECT_EQ(image(), shown);
    now_ms = 1000 + 2499;
    EXPECT_TRUE(host_osd_needs_present());
    now_ms = 1000 + 2500;
    EXPECT_TRUE(image().empty());

    // A file the reader cannot parse stays as it was.
    std::ofstream(settings) << "[video\nwindow_width = ";
    // The temporary stream above closes at the end of its statement, so the broken text is on disk
    // before this insert calls the hook.
    psx_disc_tray_cycle(1, DISC_ORIGIN_MENU);
    std::ifstream in(settings);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[video\nwindow_width = ");
    host_osd_set_clock(nullptr);
    host_osd_reset();
    fs::remove_all(dir);
}

TEST_F(DiscTray, GameMenuImageMatchesTheGolden)
{
    g_drive.count = 2;
    g_drive.selected = 1;
    psx_runtime_menu_init();
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    psx_runtime_menu_input(MORVEX_UI_IN_ACCEPT, 0);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_host_menu_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(VANDROSEL_SOURCE_DIR) / "tests/unit/menu/golden/game_menu.png";
    const fs::path out = fs::temp_directory_path() / ("game_menu_" + std::to_string(::getpid()) + ".png");
    char err[256];
    // The pitch is in bytes: 640 pixels of 4 bytes make 2560 per row.
    ASSERT_TRUE(vram_png_write_argb(out.c_str(), px, w, h, w * 4, err, sizeof err)) << err;
    // With the variable set, the golden is replaced before it is loaded, so that run compares the
    // new image with itself.
    if (std::getenv("VANDROSEL_UPDATE_GOLDEN") != nullptr) fs::copy_file(out, golden, fs::copy_options::overwrite_existing);
    int gw, gh, gn, ow, oh, on;
    // Both images go through a PNG file and are loaded as 3 channels, so alpha takes no part in
    // the comparison.
    unsigned char* g = stbi_load(golden.c_str(), &gw, &gh, &gn, 3);
    unsigned char* o = stbi_load(out.c_str(), &ow, &oh, &on, 3);
    // Removed before the assertions, which would otherwise leave the function with the file still
    // there.
    fs::remove(out);
    ASSERT_NE(g, nullptr) << golden;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(gw, ow);
    EXPECT_EQ(gh, oh);
    int diff = 0;
    // The size test in the loop condition keeps the index inside both buffers. On a size mismatch
    // diff stays 0 and the two checks above report the failure.
    for (int i = 0; i < ow * oh * 3 && gw == ow && gh == oh; i++) diff += g[i] != o[i];
    EXPECT_EQ(diff, 0);
    stbi_image_free(g);
    stbi_image_free(o);
}

TEST_F(DiscTray, MenuLoopTakesKeysUntilTheMenuCloses)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS));
    g_drive.count = 2;
    psx_runtime_menu_init();
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    // All keys are queued before the loop starts, because it returns only once the menu is closed.
    // The sequence therefore has to end with the key that closes it.
    for (SDL_Keycode key : {SDLK_RETURN,    // into "Disc"
                            SDLK_RIGHT,     // disc 2
                            SDLK_ESCAPE,    // back to the top
                            SDLK_ESCAPE}) { // and out of the menu
        e.key.key = key;
        SDL_PushEvent(&e);
    }
    runtime_menu_host_loop();
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    EXPECT_EQ(g_drive.selected, 1);   // closing inserts nothing
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
