// The menu host bridge's mailbox and pause service, and the built-in
// provider's attach rule, model, callbacks and event routing. No GPU: the
// provider is driven through its events and the bridge's services.
#include <gtest/gtest.h>

#include <SDL3/SDL_events.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "menu/host_overlay.h"
#include "menu/menu_bridge.h"
#include "menu/psx_menu_provider.h"
#include "menu/runtime_ui.h"
#include "input/controller_slots.h"
#include "menu_fakes.h"
#include "psx_launcher.h"
#include "startup/host_paths.h"

// The mod runtime's side of the posts, recorded.
static std::vector<std::string> g_mod_calls;
int psx_mod_feature_enable(const char* p, const char* f, int on)
{
    // The tests compare these strings whole and in order, so a change of wording or spacing here
    // needs the same change in the expected lists.
    g_mod_calls.push_back(std::string("enable ") + p + "/" + f + (on ? " on" : " off"));
    return 1;
}
int psx_mod_feature_set_option(const char* p, const char* f, const char* o, const char* v)
{
    g_mod_calls.push_back(std::string("option ") + p + "/" + f + " " + o + "=" + v);
    return 1;
}
int psx_mod_set_option_live(const char*, const char*, const char*, const char*)
{
    g_mod_calls.push_back("live");
    return 1;
}
int psx_mod_save_selection(void)
{
    g_mod_calls.push_back("save");
    return 1;
}
int psx_mod_option_live_capable(const char*, const char*, const char*) { return 0; }   // no plug-in takes live changes
int psx_mod_option_live_host_only(const char*, const char*, const char*) { return 0; }

// The live video settings the service applies, recorded.
static std::vector<PsxHostVideoSettings> g_applied;
int psx_video_apply_live(const PsxHostVideoSettings* wanted)
{
    // Stores a copy, so a test can look at each applied record later. The fake does not touch
    // g_video_now: a test that wants the change to have taken effect must set that itself.
    g_applied.push_back(*wanted);
    return 0;
}

namespace {
// A provider that only reports itself open or closed.
struct FakeProvider {
    // Tests write open directly to act as a menu that opened or closed by itself. The set_open
    // list holds only the calls that came through the provider interface, which is how a close
    // ordered by the bridge is told apart.
    int open = 0;
    std::vector<int> set_open;
};
FakeProvider g_fake;
int fake_attach(void*, SDL_Window*, void*, const PsxMenuHost*) { return 1; }
int fake_is_open(void*) { return g_fake.open; }
void fake_set_open(void*, int o) { g_fake.set_open.push_back(o); g_fake.open = o; }
// The initialiser is positional, so the order must follow PsxMenuProvider. The null slots are
// callbacks this fake does not offer.
const PsxMenuProvider k_fake = {1, "fake", nullptr, fake_attach, nullptr, fake_is_open, fake_set_open, nullptr, nullptr};

std::vector<int32_t> g_ends;
void record_end(int32_t ex) { g_ends.push_back(ex); }

class MenuBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        menu_bridge_reset();
        menu_bridge_set_end(record_end);
        host_overlay_reset();
        g_fake = FakeProvider{};
        g_ends.clear();
        g_mod_calls.clear();
        g_applied.clear();
        // The drive, netplay and video globals are shared with the disc tray tests, so they are
        // put back to defaults here. g_players is not reset, and a test that changes it restores
        // it itself.
        g_drive = FakeDrive{};
        g_netplay = 0;
        g_video_now = g_video_at_boot = PsxHostVideoSettings{};
    }
    void TearDown() override
    {
        menu_bridge_reset();
        menu_bridge_set_end(nullptr);
        host_overlay_reset();
    }
    static MenuBridgeView view()
    {
        // The result is a copy of the bridge's state at this moment, so the tests call this again
        // after each step instead of keeping one view.
        MenuBridgeView v{};
        menu_bridge_view(&v);
        return v;
    }
};

SDL_Event key(SDL_Keycode k, bool repeat = false, SDL_Keymod mod = SDL_KMOD_NONE)
{
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = k;
    e.key.repeat = repeat;
    e.key.mod = mod;
    e.key.down = true;
    return e;
}

SDL_Event pad(SDL_GamepadButton b, bool down)
{
    SDL_Event e{};
    // The event type and the down flag are set from the same argument, so they agree whichever of
    // the two the receiver reads.
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.button = static_cast<Uint8>(b);
    e.gbutton.down = down;
    return e;
}
}  // namespace

TEST_F(MenuBridge, ExitRequestKinds)
{
    // Kinds outside 0 to 2 fall back to quit, as 5 and -1 show. The bridge is not reset between
    // the cases, so each request also has to replace the one stored before it.
    const struct { int kind; int32_t stored; } cases[] = {{0, OVL_EXIT_QUIT}, {1, OVL_EXIT_LAUNCHER},
                                                          {2, OVL_EXIT_RELAUNCH}, {5, OVL_EXIT_QUIT},
                                                          {-1, OVL_EXIT_QUIT}};
    for (const auto& c : cases) {
        g_menu_host.mh_request_exit(c.kind);
        EXPECT_EQ(view().exit_request, c.stored) << c.kind;
    }
}

TEST_F(MenuBridge, DiscInsertChecksTheNumberAndNetplay)
{
    g_drive.count = 2;
    // With two discs, 0 and 3 lie just outside the valid range 1 to 2. Both are refused with -1
    // and leave the mailbox empty.
    EXPECT_EQ(g_menu_host.mh_disc_insert(0), -1);
    EXPECT_EQ(g_menu_host.mh_disc_insert(3), -1);
    EXPECT_EQ(view().disc_request, 0);
    // Returning 0 means the request was posted, not that the disc is in: the drive changes only
    // when the pause service runs.
    EXPECT_EQ(g_menu_host.mh_disc_insert(2), 0);
    EXPECT_EQ(view().disc_request, 2);
    ASSERT_EQ(menu_bridge_attach(&k_fake), 1);
    host_pause_service();   // the request goes to the tray
    EXPECT_EQ(view().disc_request, 0);
    EXPECT_EQ(g_drive.selected, 2);
    g_netplay = 1;
    host_pause_service();   // refreshes the netplay flag
    // The same code 3 that the tray gives for a netplay refusal. Pausing is refused as well, with
    // 0.
    EXPECT_EQ(g_menu_host.mh_disc_insert(1), 3);
    EXPECT_EQ(g_menu_host.mh_set_paused(1), 0);
}

TEST_F(MenuBridge, ModPostsApplyInOrderAndOnlyTrueSwitchesOn)
{
    ASSERT_EQ(menu_bridge_attach(&k_fake), 1);
    // Only the exact text "true" switches a feature on; "True" is queued as an off.
    EXPECT_EQ(g_menu_host.mh_mod_set("pkg", "feat", nullptr, "True"), 0);
    // An empty option name means the same as a null one, namely the feature switch itself. A
    // non-empty name, as in the next post, sets that option.
    g_menu_host.mh_mod_set("pkg", "feat", "", "true");
    g_menu_host.mh_mod_set("pkg", "feat", "speed", "2");
    // A post without a package is dropped, yet it returns 0 just like a queued one. The difference
    // shows in the count, which stays at 3.
    EXPECT_EQ(g_menu_host.mh_mod_set(nullptr, "feat", nullptr, "true"), 0);
    EXPECT_EQ(view().mod_posts, 3);
    host_pause_service();
    // The posts come out in the order they went in, the option is followed by its live call, and
    // the whole batch is saved once.
    EXPECT_EQ(g_mod_calls, (std::vector<std::string>{"enable pkg/feat off", "enable pkg/feat on",
                                                     "option pkg/feat speed=2", "live", "save"}));
    EXPECT_EQ(view().mod_posts, 0);
}

TEST_F(MenuBridge, OneOverlayPauseEntryWhileTheMenuStaysOpen)
{
    ASSERT_EQ(menu_bridge_attach(&k_fake), 1);
    g_fake.open = 1;
    EXPECT_EQ(g_menu_host.mh_set_paused(1), 1);
    // The service runs every frame while the menu is open, and repeated runs must not stack
    // further pauses: the depth is 1 after twenty of them.
    for (int frame = 0; frame < 20; frame++) host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    // The menu closes by itself, without mh_set_paused(0). The next service run has to notice this
    // and give back both the pause and the input capture.
    g_fake.open = 0;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_ui_capture_active(), 0);
}

TEST_F(MenuBridge, RestartBitsNeedAChangeAgainstBothBootAndNow)
{
    ASSERT_EQ(menu_bridge_attach(&k_fake), 1);
    const PsxHostVideoSettings base{0, 0, 1, 0, 2, 0, 0, 1000};
    // Bit 0x01 stands for the renderer, 0x02 for scale or internal resolution, 0x04 for the render
    // thread. In the "back to" case the asked thread value 0 differs from the present 1 but equals
    // the 0 of the boot record, so no bit is set.
    const struct { const char* why; PsxHostVideoSettings boot, now, asked; int bits; } cases[] = {
        {"equal records", base, base, base, 0},
        {"fullscreen applies live", base, base, {2, 0, 1, 0, 2, 0, 0, 1000}, 0},
        {"renderer", base, base, {0, 0, 0, 0, 2, 0, 0, 1000}, 0x01},
        {"scale", base, base, {0, 0, 1, 0, 3, 0, 0, 1000}, 0x02},
        {"render thread", base, base, {0, 0, 1, 0, 2, 1, 0, 1000}, 0x04},
        {"back to what the run started with", base, {0, 0, 1, 0, 2, 1, 0, 1000}, base, 0},
        {"internal resolution cannot change live", base, base, {0, 0, 1, 4, 2, 0, 0, 1000}, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Set before the service runs, since that run takes the snapshot the asked record is
        // compared with.
        g_video_at_boot = c.boot;
        g_video_now = c.now;
        host_pause_service();   // refresh
        EXPECT_EQ(mh_restart_bits(&c.asked), c.bits);
    }
}

TEST_F(MenuBridge, ReturnToLauncherReleasesThePauseAndClosesTheMenu)
{
    ASSERT_EQ(menu_bridge_attach(&k_fake), 1);
    g_fake.open = 1;
    g_menu_host.mh_set_paused(1);
    host_pause_service();
    ASSERT_EQ(psx_host_pause_depth(), 1);
    // This only posts the request. The service run that follows reports the end, releases the
    // pause and closes the provider with a single set_open(0).
    g_menu_host.mh_request_exit(1);
    host_pause_service();
    EXPECT_EQ(g_ends, (std::vector<int32_t>{OVL_EXIT_LAUNCHER}));
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(g_fake.set_open, (std::vector<int>{0}));
}

// The in-game launcher view: the settings record carries the live video
// settings out and back; a posted record is applied by the next service.
TEST_F(MenuBridge, LauncherSettingsRecordMapsOntoTheLiveVideoSettings)
{
    ASSERT_EQ(menu_bridge_attach(&k_fake), 1);
    const PsxHostVideoSettings base{2, 1, 1, 0, 2, 1, 0, 1000};   // exclusive full screen, frame generation, GL, render thread
    g_video_at_boot = g_video_now = base;
    host_pause_service();   // refresh
    g_players[0].kind = PLAYER_KIND_GAMEPAD;
    static MorvexLauncherCSettings ls;
    // A static record keeps its contents if the test is repeated in one process, so it is cleared
    // by hand.
    std::memset(&ls, 0, sizeof ls);
    g_menu_host.mh_launcher_settings_get(&ls);
    EXPECT_EQ(ls.fullscreen, 2);
    EXPECT_EQ(ls.renderer_index, 1);
    EXPECT_EQ(ls.render_pipeline[0], 1);
    EXPECT_EQ(ls.render_pipeline[1], 0);
    EXPECT_EQ(ls.render_pipeline[2], 1);
    // Player 1 was made a gamepad above, which the launcher record shows as source 2.
    EXPECT_EQ(ls.player_source[0], 2);
    EXPECT_EQ(ls.pad_mode[0], 1);

    // The same choices again: nothing needs a restart; the service applies the
    // record once, the current full-screen mode kept.
    EXPECT_EQ(g_menu_host.mh_launcher_settings_apply(&ls), 0);
    host_pause_service();
    ASSERT_EQ(g_applied.size(), 1u);
    EXPECT_EQ(g_applied[0].fullscreen, 2);
    host_pause_service();
    EXPECT_EQ(g_applied.size(), 1u) << "a taken record is applied once";

    // Windowed and the render thread off: a restart for the thread; from a
    // windowed window, full screen asks for borderless.
    ls.fullscreen = 0;
    ls.render_pipeline[0] = 0;
    // Slot 0 of the pipeline is the render thread. It is on in both the boot and the current
    // record, so turning it off gives bit 0x04, while going windowed adds nothing.
    EXPECT_EQ(g_menu_host.mh_launcher_settings_apply(&ls), 0x04);
    host_pause_service();
    ASSERT_EQ(g_applied.size(), 2u);
    EXPECT_EQ(g_applied[1].fullscreen, 0);
    EXPECT_EQ(g_applied[1].render_thread, 0);
    EXPECT_EQ(g_applied[1].scale, 2) << "scale and resolution stay the current ones";
    // The recording fake did not change the current settings, so the test makes the window
    // windowed itself and lets a service run pick that up.
    g_video_now.fullscreen = 0;
    host_pause_service();
    // A non-zero value counts as a wish for full screen, not as a mode number. From a windowed
    // window it becomes 1; the first apply, made while mode 2 was current, kept 2.
    ls.fullscreen = 7;
    g_menu_host.mh_launcher_settings_apply(&ls);
    host_pause_service();
    ASSERT_EQ(g_applied.size(), 3u);
    EXPECT_EQ(g_applied[2].fullscreen, 1);
    EXPECT_EQ(g_menu_host.mh_launcher_settings_apply(nullptr), 0);
    // The fixture does not reset the players, so a gamepad left here would reach later tests.
    g_players[0].kind = PLAYER_KIND_NONE;
}

TEST_F(MenuBridge, LauncherGameRecordCarriesThePs1ProfileAndTwoRenderers)
{
    static MorvexLauncherCGameInfo info;
    std::memset(&info, 0x5A, sizeof info);   // every field not filled is cleared
    g_menu_host.mh_launcher_game_info(&info);
    ASSERT_NE(info.platform_id, nullptr);
    EXPECT_STREQ(info.platform_id, "psx");
    EXPECT_STREQ(info.platform_name, "PLAYSTATION");
    EXPECT_STREQ(info.media_noun, "Disc");
    // An assertion, so the two labels are read only when the count says they exist.
    ASSERT_EQ(info.renderer_count, 2);
    EXPECT_STREQ(info.renderer_labels[0], "Software");
    EXPECT_STREQ(info.renderer_labels[1], "OpenGL");
    // The fill pattern was non-zero, so a 0 here shows that the call really wrote or cleared the
    // field.
    EXPECT_EQ(info.netplay_supported, 0);
    g_menu_host.mh_launcher_game_info(nullptr);   // nothing to fill
}

// The launcher's game record names config.ini and keybinds.ini beside the
// executable.
TEST_F(MenuBridge, SidecarPathsLieBesideTheExecutable)
{
    // Emptied first, so paths left by an earlier call cannot satisfy the checks.
    g_mui_keybinds_path[0] = g_mui_config_ini_path[0] = '\0';
    ae_mui_set_sidecar_paths("vandrosel");
    const std::filesystem::path dir = exe_dir_from_argv("vandrosel");
    EXPECT_EQ(std::string(g_mui_keybinds_path), (dir / "keybinds.ini").string());
    EXPECT_EQ(std::string(g_mui_config_ini_path), (dir / "config.ini").string());
}

//---- the built-in provider ----------------------------------------------------------------------------------
class MenuProvider : public MenuBridge {
protected:
    const PsxMenuProvider* p = morvex_ui_psx_menu_provider();
    void TearDown() override
    {
        // Some tests attach through the provider directly and not through menu_bridge_attach, so
        // the fixture detaches it itself, before the base class resets the bridge.
        p->detach(nullptr);
        MenuBridge::TearDown();
    }
    bool open() { return p->is_open(nullptr) != 0; }
    // The result is non-zero when the menu consumed the event and 0 when it goes on to the game.
    int send(const SDL_Event& e) { return p->event(nullptr, &e); }
};

TEST_F(MenuProvider, RefusesToBeTheDefaultForAOneDiscGame)
{
    // As the default choice the provider turns down a game with one disc, returning 0 and building
    // no model. With three discs the same call succeeds.
    g_menu_host.default_selection = 1;
    g_drive.count = 1;
    EXPECT_EQ(p->attach(nullptr, nullptr, nullptr, &g_menu_host), 0);
    EXPECT_EQ(mui_psx::model(), nullptr);
    g_drive.count = 3;
    ASSERT_EQ(p->attach(nullptr, nullptr, nullptr, &g_menu_host), 1);
    MorvexRuntimeUi* ui = mui_psx::model();
    ASSERT_EQ(ui->section_count, 4u);
    // The tests below reach a section by counting Down presses from Display, so a change in this
    // order changes their key sequences too.
    const char* want[] = {"Display", "System", "Graphics", "Disc"};
    for (int i = 0; i < 4; i++) EXPECT_STREQ(ui->sections[i], want[i]);
    const MorvexRuntimeUiItem* disc = morvex_runtime_ui_section_item(ui, 3, 0);
    ASSERT_NE(disc, nullptr);
    // The disc item's upper limit follows the roster, here 3 discs.
    EXPECT_EQ(disc->max, 3);
}

TEST_F(MenuProvider, KeysAndPadToggleAndNavigate)
{
    g_drive.count = 2;
    ASSERT_EQ(p->attach(nullptr, nullptr, nullptr, &g_menu_host), 1);
    EXPECT_EQ(send(key(SDLK_DOWN)), 0);   // closed: arrows pass to the game
    EXPECT_EQ(send(pad(SDL_GAMEPAD_BUTTON_SOUTH, true)), 0);
    send(pad(SDL_GAMEPAD_BUTTON_SOUTH, false));
    EXPECT_EQ(send(key(SDLK_F10, true)), 0);   // a repeated F10 does nothing
    EXPECT_FALSE(open());
    EXPECT_EQ(send(key(SDLK_F10)), 1);
    EXPECT_TRUE(open());
    EXPECT_EQ(send(key(SDLK_A)), 1);           // any key is consumed while open
    EXPECT_EQ(send(key(SDLK_ESCAPE)), 1);      // on the section list: closes
    EXPECT_FALSE(open());
    EXPECT_EQ(send(key(SDLK_L, false, SDL_KMOD_LCTRL)), 1);
    EXPECT_TRUE(open());
    send(key(SDLK_ESCAPE));

    // Back, then Left Stick: one toggle; Left Stick again while Back is held: another.
    EXPECT_EQ(send(pad(SDL_GAMEPAD_BUTTON_BACK, true)), 0);
    EXPECT_EQ(send(pad(SDL_GAMEPAD_BUTTON_LEFT_STICK, true)), 1);
    EXPECT_TRUE(open());
    EXPECT_EQ(send(pad(SDL_GAMEPAD_BUTTON_LEFT_STICK, false)), 1);
    EXPECT_TRUE(open());
    EXPECT_EQ(send(pad(SDL_GAMEPAD_BUTTON_LEFT_STICK, true)), 1);
    EXPECT_FALSE(open());
}

TEST_F(MenuProvider, RenderThreadChangeAsksForARelaunchOnClose)
{
    g_drive.count = 2;
    ASSERT_EQ(menu_bridge_attach(p), 1);
    MorvexRuntimeUi* ui = mui_psx::model();
    p->set_open(nullptr, 1);
    // Opening only posts the wish to pause; the depth rises when the service next runs.
    EXPECT_EQ(psx_host_pause_depth(), 0);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);   // pause in menu is on by default
    // Display > Fullscreen alone: no relaunch.
    send(key(SDLK_RETURN));
    send(key(SDLK_RIGHT));
    EXPECT_EQ(ui->status_timer, 90);   // "Saved"
    // The first Escape leaves the items for the section list, the second closes the menu.
    send(key(SDLK_ESCAPE));
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(view().exit_request, 0);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    // Graphics > Render thread, then close: relaunch.
    p->set_open(nullptr, 1);
    // Two Downs go from Display past System to Graphics. The first Return enters the section and
    // the second changes its first row.
    send(key(SDLK_DOWN));
    send(key(SDLK_DOWN));
    send(key(SDLK_RETURN));
    send(key(SDLK_RETURN));
    EXPECT_EQ(view().exit_request, 0);   // not before the menu closes
    send(key(SDLK_F10));
    EXPECT_EQ(view().exit_request, OVL_EXIT_RELAUNCH);
}

TEST_F(MenuProvider, TurningPauseInMenuOffReleasesThePauseAtOnce)
{
    g_drive.count = 2;
    ASSERT_EQ(menu_bridge_attach(p), 1);
    p->set_open(nullptr, 1);
    EXPECT_EQ(view().pause_wanted, 1);
    send(key(SDLK_DOWN));     // System
    send(key(SDLK_RETURN));
    send(key(SDLK_DOWN));     // Resume game, Pause in menu
    send(key(SDLK_RETURN));
    // No service run lies between the key and this check: the provider withdraws its wish as soon
    // as the option is switched off.
    EXPECT_EQ(view().pause_wanted, 0);
}

//---- the lock order -----------------------------------------------------------------------------------------------
TEST(MenuLockOrder, ProviderThenMailboxThenVideoResolution)
{
    MenuLock provider(MENU_LOCK_PROVIDER), mailbox(MENU_LOCK_MAILBOX), video(MENU_LOCK_VIDEO_RESOLUTION);
    provider.lock();
    mailbox.lock();
    video.lock();
    video.unlock();
    mailbox.unlock();
    provider.unlock();
    // Rank 0 means this thread holds none of the locks. The death check below starts from there,
    // taking the mailbox (rank 2) and then the provider (rank 1). It runs in a child process, so
    // the locks of this one stay free.
    EXPECT_EQ(menu_lock_held_rank(), 0);
#ifndef NDEBUG
    // Debug builds stop at the first lock taken against the order.
    EXPECT_DEATH(
        {
            mailbox.lock();
            provider.lock();
        },
        "menu lock of rank 1 taken while holding rank 2");
#endif
}
