// views_mods_xvfb_test.cpp - the Mods page in a real window on a virtual X
// server: the pictures of the features view (groups, an EXP badge and a
// selected feature's Files) and of the packages view with its removal
// modal, over the fake mod table; option controls and buttons that stay
// inside a narrow pane; and, keys only, a player's walk over the
// mod runtime's own table on a copy of the fixture catalog: the header's
// "Mods", a feature's switch, then PLAY, which commits the selection
// through the table before the launcher ends; the same walk in the built
// program, whose PLAY activates the switched bundled package; and the
// README's own bezel package made isolated, whose PLAY plays with save
// states of its own, or, beside a folder that cannot be verified, stays on
// the Mods page with the reason; and its picked image cleared with the
// page's "Clear selection", after which PLAY and the next start draw the
// package's own; and the package switched off and removed, which leaves no
// folder, pin or inactive selection behind.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/launcher_debug.h"
#include "core/launcher_gl.h"
#include "core/launcher_model.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "core/native_dialogs.h"
#include "fake_mod_provider.h"
#include "gpu/vram_png.h"
#include "gl_test_support.h"
#include "host_test_support.h"
#include "launcher_test_support.h"
#include "psx_mods.h"
#include "readme_package.h"
#include "shot_check.h"
#include "startup/launcher_handoff.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"

using host_test::ScopedEnv;
using host_test::TempDir;
namespace fs = std::filesystem;

namespace {

int no_dialog() { return 0; }
int no_show(LauncherDialogKind, const char*, const char*, const char* const*, int, const char*, char*, size_t) { return -1; }
void no_warn(const char*, const char*) {}
const LauncherDialogBackend kNoDesktopDialog = {no_dialog, no_show, no_warn};

class ModsWindow : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_platform_set_quit_sdl(false);
        ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
        ASSERT_EQ(launcher_platform_open(&p_, "mods test", 1100, 880), 1);
        launcher_profile_apply(&info_, "psx");
        info_.title = "Views Test";
        theme_ = launcher_theme_for("psx");
        launcher_debug_reset();
        launcher_dialogs_set_backend(&kNoDesktopDialog);
        launcher_asset_set_base((launcher_test::build_bin().string() + "/").c_str());   // the shipped fonts
    }
    void TearDown() override
    {
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        launcher_debug_reset();
        launcher_dialogs_set_backend(nullptr);
        g_picker = BuiltinPickerState{};
        launcher_asset_set_base(nullptr);
        if (p_.window != nullptr) launcher_platform_close(&p_);
        launcher_platform_set_quit_sdl(true);
        GlHarness::TearDown();
    }
    void init(const MorvexLauncherCModProvider* table)
    {
        info_.mod_provider = table;
        launcher_model_init(&m_, nullptr, &info_, nullptr);
    }
    // Runs the view loop with each called after every frame (false ends it);
    // the probe holds the next frame's items only.
    int run(std::function<bool(int frame)> each)
    {
        struct Ctx {
            std::function<bool(int)> fn;
            int                      frame = 0;
        } ctx{std::move(each)};
        m_.exit_action = LAUNCHER_EXIT_STAY;
        launcher_view_loop_set_frame_hook(
            [](LauncherPlatform*, LauncherModel* m, void* user) {
                auto* c = static_cast<Ctx*>(user);
                if (!c->fn(c->frame++)) m->exit_action = LAUNCHER_EXIT_CLOSE;
                settings_probe_start();
            },
            &ctx);
        settings_probe_start();
        const int r = launcher_backend_run(&p_, &m_, &theme_);
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        return r;
    }
    // Shoots path after wait_frames frames (each, when given, runs after
    // every frame); returns the GL renderer's name.
    std::string shoot(const std::string& path, int wait_frames, std::function<void(int)> each = nullptr)
    {
        ScopedEnv script("DOD_SCRIPT", ("wait:" + std::to_string(wait_frames) + ";shot:" + path).c_str());
        launcher_debug_reset();
        std::string renderer;
        run([&](int frame) {
            ImGui::GetIO().ConfigInputTextCursorBlink = false;
            ImGui::GetCurrentContext()->DimBgRatio = 1.0f;
            using GetString = const unsigned char* (*)(unsigned);
            auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            const unsigned char* r = get != nullptr ? get(0x1F01 /* GL_RENDERER */) : nullptr;
            renderer = r != nullptr ? reinterpret_cast<const char*>(r) : "";
            if (each) each(frame);
            return true;
        });
        launcher_debug_reset();
        return renderer;
    }
    void golden(const std::string& name, const std::string& shot, const std::string& renderer)
    {
        uint32_t crc = 0;
        int w = 0, h = 0;
        ASSERT_TRUE(shot_check::rgb_crc(shot, &crc, &w, &h));
        std::string why;
        if (!shot_check::goldens_apply(renderer, &why)) {
            std::fprintf(stderr, "golden not compared: %s\n", why.c_str());
            return;
        }
        EXPECT_EQ(shot_check::compare(name, crc), "");
    }
    // Pixels near colour c in the rectangle [x0, x1) x [y0, y1) of a shot.
    static int near_colour(const std::string& png, const LauncherRgba& c, int x0, int y0, int x1, int y1)
    {
        int w = 0, h = 0;
        uint8_t* px = launcher_image_load_rgba(png.c_str(), &w, &h);
        if (px == nullptr) return -1;
        const int r = static_cast<int>(c.x * 255), g = static_cast<int>(c.y * 255), b = static_cast<int>(c.z * 255);
        int n = 0;
        for (int y = y0; y < y1 && y < h; y++)
            for (int x = x0; x < x1 && x < w; x++) {
                const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
                n += std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
            }
        launcher_image_free(px);
        return n;
    }
    static const SettingsProbeItem* probed(const char* id)
    {
        const SettingsProbe* p = settings_probe();
        for (int i = 0; i < p->count; i++)
            if (std::strcmp(p->items[i].id, id) == 0) return &p->items[i];
        return nullptr;
    }
    LauncherPlatform        p_;
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
};

// Two groups over two packages, an experimental feature, and a selected
// feature with a required file not chosen yet and an optional folder that is.
// The paths are text the fake table reports, not files: the picture never
// shows a temporary folder.
void fill_features(fake_mods::FakeModProvider* fake)
{
    using namespace fake_mods;
    fake->packages = {package("test.red-corner", "Red corner"), package("test.look", "Look pack")};
    fake->features = {feature("test.red-corner", "corner", "Red corner"), feature("test.look", "crt", "CRT glow"),
                      feature("test.look", "hd", "HD textures"), feature("test.red-corner", "tint", "Tint")};
    fake->features[0].enabled = true;
    fake->features[0].description = "Paints the top left corner red.";
    fake->features[1].group = "Visual";
    fake->features[1].channel = 1;
    fake->features[2].group = "Visual";
    fake->features[2].enabled = true;
    fake->features[2].description = "Replaces the game's textures with a pack of your choice.";
    Resource donor;
    donor.package = "test.look", donor.feature = "hd", donor.id = "donor", donor.label = "Donor file";
    donor.required = true;
    Resource pack;
    pack.package = "test.look", pack.feature = "hd", pack.id = "pack", pack.label = "Extra textures";
    pack.format = "folder";
    pack.path = "/srv/mods/extra-textures";
    pack.status = "Ready";
    pack.ready = true;
    fake->resources = {donor, pack};
}

}  // namespace

//---- pictures ----------------------------------------------------------------------------------------------
TEST_F(ModsWindow, TheFeaturesViewWithGroupsABadgeAndFilesMatchesItsGolden)
{
    fake_mods::FakeModProvider fake;
    fill_features(&fake);
    const MorvexLauncherCModProvider table = fake.table();
    init(&table);
    m_.media_loaded = true;   // a verified disc: the switches are live
    m_.disc_verdict = 1;
    m_.mod_selected_feature = 2;   // "HD textures"
    launcher_model_set_view(&m_, 4);
    TempDir dir;
    const std::string shot = (dir / "features.png").string();
    bool exp_drawn = false, folder_drawn = false;
    const std::string renderer = shoot(shot, 10, [&](int) {
        folder_drawn = folder_drawn || probed("open:pack") != nullptr;
        exp_drawn = exp_drawn || probed("##enabled:test.look/crt") != nullptr;
    });
    EXPECT_TRUE(exp_drawn);
    EXPECT_TRUE(folder_drawn) << "the selected feature's Files section offers its folder";
    EXPECT_EQ(m_.mod_selected_feature, 2);
    // Pixel rule: the EXP badge in the theme's warning colour in the list
    // column.
    EXPECT_GT(near_colour(shot, theme_.warn, 24, 100, 360, 880), 10) << "no EXP badge in the list";
    golden("mods_features_view", shot, renderer);
}

// In a window narrower than the page was laid out for, a feature's option
// controls and its resource buttons end inside the detail pane (which ends
// 24 px before the window's right edge), a long label putting its control
// on the next line.
TEST_F(ModsWindow, OptionControlsAndButtonsStayInsideANarrowPane)
{
    fake_mods::FakeModProvider fake;
    fill_features(&fake);
    fake_mods::Option resolution;
    resolution.package = "test.look", resolution.feature = "hd", resolution.id = "resolution";
    resolution.label = "Resolution", resolution.value = "1440p", resolution.type = 1;
    resolution.choices = {{"1440p", "1440p"}, {"display", "Match display"}};
    fake_mods::Option model = resolution;
    model.id = "screen_model", model.label = "Screen model used for the colours of the picture", model.value = "crt";
    model.choices = {{"crt", "CRT"}};
    fake.options = {resolution, model};
    const MorvexLauncherCModProvider table = fake.table();
    init(&table);
    m_.media_loaded = true;
    m_.disc_verdict = 1;
    m_.mod_selected_feature = 2;
    launcher_model_set_view(&m_, 4);
    SDL_SetWindowSize(p_.window, 760, 880);
    launcher_platform_refresh_metrics(&p_);
    TempDir dir;
    float right[3] = {0, 0, 0};
    shoot((dir / "narrow.png").string(), 10, [&](int) {
        const char* ids[3] = {"option:resolution", "option:screen_model", "open:pack"};
        for (int i = 0; i < 3; i++)
            if (const SettingsProbeItem* it = probed(ids[i])) right[i] = it->x + it->w;
    });
    const float pane_right = static_cast<float>(p_.logical_width) - 24.0f;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_GT(right[i], 0.0f) << "not drawn";
        EXPECT_LE(right[i], pane_right);
    }
}

TEST_F(ModsWindow, ThePackagesViewWithTheRemovalModalMatchesItsGolden)
{
    fake_mods::FakeModProvider fake;
    fill_features(&fake);
    fake.packages[0].author = "Corner Crew";
    fake.packages[0].description = "A red corner, for testing.";
    fake.packages[0].versions = {"1.1.0", "1.0.0"};
    const MorvexLauncherCModProvider table = fake.table();
    init(&table);
    m_.media_loaded = true;
    m_.disc_verdict = 1;
    m_.mod_page = 1;
    launcher_model_set_view(&m_, 4);
    TempDir dir;
    const std::string shot = (dir / "packages.png").string();
    bool pressed = false;
    const std::string renderer = shoot(shot, 12, [&](int frame) {
        const SettingsProbeItem* remove = probed("remove");
        if (!pressed && frame >= 3 && remove != nullptr) {
            ImGui::ActivateItemByID(remove->item_id);
            pressed = true;
        }
    });
    ASSERT_TRUE(pressed) << "no Remove button";
    EXPECT_TRUE(fake.calls.empty()) << "the modal only asks";
    golden("mods_packages_remove", shot, renderer);
}

TEST_F(ModsWindow, ThePackagesViewWrapsAnInstallErrorWithinTheWindow)
{
    fake_mods::FakeModProvider fake;
    fill_features(&fake);
    const MorvexLauncherCModProvider table = fake.table();
    init(&table);
    m_.media_loaded = true;
    m_.disc_verdict = 1;
    m_.mod_page = 1;
    launcher_model_set_view(&m_, 4);
    std::snprintf(m_.mod_message, sizeof m_.mod_message, "%s",
                  "\"some-long-package-name.psxmod\": manifest.toml: line 12: \"address\" must be an integer, not a "
                  "string (\"0x800106E8\")");
    TempDir dir;
    SettingsProbeItem status{};
    float line = 0.0f;
    shoot((dir / "status.png").string(), 6, [&](int) {
        if (const SettingsProbeItem* it = probed("mod_status")) status = *it;
        line = ImGui::GetTextLineHeight();
    });
    ASSERT_GT(status.w, 0.0f) << "no status line drawn";
    EXPECT_LE(status.x + status.w, static_cast<float>(p_.logical_width)) << "the line runs past the window";
    EXPECT_GT(status.h, 1.5f * line) << "a long line is wrapped, not cut";
}

//---- a player's walk over the mod runtime's table ------------------------------------------------------------
namespace {
// The fixture host's disc check: every disc is the title's, accepted.
int accept_disc(const char*, MorvexLauncherCDiscVerify* v)
{
    std::snprintf(v->serial, sizeof v->serial, "GAME");
    v->identified = 1;
    v->verdict = 1;
    return 1;
}
}  // namespace

TEST_F(ModsWindow, KeysAloneSwitchAFeatureAndPlayCommitsItThroughTheTable)
{
    // The catalog copy in a temporary mods folder, read for the title "GAME".
    TempDir dir;
    const fs::path mods = dir / "mods", disc = dir / "disc.iso";
    fs::copy(fs::path(VANDROSEL_SOURCE_DIR) / "tests" / "fixtures" / "mods" / "launcher", mods, fs::copy_options::recursive);
    host_test::write_file(disc.string(), std::string(16 * 2048, '\x5a'));
    std::string err;
    testing::internal::CaptureStdout();
    const bool ready = VandroselV4::mod_runtime_initialize(mods, "GAME", 0x80010000, fs::path(), &err);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ready) << err;
    struct EmptyAtEnd {
        ~EmptyAtEnd()
        {
            std::string e;
            VandroselV4::mod_runtime_initialize(fs::path(), "", 0, fs::path(), &e);   // leaves the table empty
        }
    } empty_at_end;
    const MorvexLauncherCModProvider* t = VandroselV4::mod_runtime_launcher_provider();
    info_.disc_verify = accept_disc;
    init(t);
    EXPECT_EQ(launcher_model_can_open_mods(&m_), 0) << "no disc yet";
    launcher_model_set_rom(&m_, disc.c_str());
    ASSERT_TRUE(m_.media_loaded);
    ASSERT_EQ(launcher_model_can_open_mods(&m_), 1);

    // Tab shows the cursor on PLAY, Tab reaches Settings, Tab Mods; Return
    // opens the page. Tab reaches the page, Return enters it on "Features";
    // five Tabs pass "Installed packages", the install button, "Disable all"
    // and the search to the feature list, Return enters it on the "General"
    // header; five Tabs pass "HD textures" and "Legacy package" (switch and
    // row each) to the switch of test.collide-a's "Main". Space switches it;
    // Backspace puts the cursor on PLAY, Return presses it.
    std::string walk = "wait:3;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Return;wait:2;"
                       "key:Tab;wait:1;key:Return;wait:1;";
    for (int i = 0; i < 5; i++) walk += "key:Tab;wait:1;";
    walk += "key:Return;wait:1;";
    for (int i = 0; i < 5; i++) walk += "key:Tab;wait:1;";
    walk += "key:Space;wait:2;key:Backspace;wait:1;key:Return;wait:10";
    ScopedEnv script("DOD_SCRIPT", walk.c_str());
    // The enabled features of the table, as "package/feature" lines.
    auto enabled = [t] {
        std::string out;
        MorvexLauncherCModFeature f{};
        for (int i = 0; t->feature_get(t->user, i, &f) == 1; i++)
            if (f.enabled != 0) out += std::string(f.package_id) + "/" + f.id + "\n";
        return out;
    };
    ASSERT_EQ(enabled(), "");
    bool page_seen = false;
    std::string focused, switched_on;   // the probed item under the keyboard cursor; that item when the switch happened
    run([&](int frame) {
        page_seen = page_seen || m_.view == 4;
        const uint32_t nav = ImGui::GetCurrentContext()->NavId;
        const SettingsProbe* p = settings_probe();
        for (int i = 0; i < p->count; i++)
            if (nav != 0 && p->items[i].item_id == nav) focused = p->items[i].id;
        if (switched_on.empty() && !enabled().empty()) switched_on = focused;
        return frame < 600;
    });
    EXPECT_TRUE(page_seen) << "the header's Mods never opened the page";
    EXPECT_EQ(enabled(), "test.collide-a/main\n");
    EXPECT_EQ(switched_on, "##enabled:test.collide-a/main") << "Space on the feature's own switch";
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_PLAY) << m_.mod_message;
    // The commit happened: test.collide-a isolates save states, so the
    // committed plan has a save-state scope.
    std::string scope;
    ASSERT_TRUE(VandroselV4::mod_runtime_savestate_scope(scope, &err)) << err;
    EXPECT_EQ(scope.size(), 64u) << "PLAY committed no plan with the switched feature";
}

//---- as a player of the program ------------------------------------------------------------------------------
TEST(ModsProduct, KeysAloneSwitchTheBezelOnAndPlayActivatesIt)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    // The install in bin/ under a work folder that is the working directory,
    // with one mod package of the program's own (the bezel artwork, whose
    // plug-in says at activation that no image is selected); the remembered
    // disc is a copy elsewhere, so the first-run wizard stays shut.
    TempDir work;
    const fs::path bin = work / "bin", elsewhere = work / "elsewhere";
    fs::create_directories(bin / "bios");
    fs::create_directories(bin / "testdisc");
    fs::create_directories(bin / "mods" / "bundled");
    fs::create_directories(elsewhere);
    std::error_code ec;
    fs::create_hard_link(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    if (ec) fs::copy_file(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(launcher_test::build_bin() / "bios" / "openbios.bin", bin / "bios" / "openbios.bin");
    for (const char* n : {"vandrosel-test.cue", "vandrosel-test.bin"}) {
        fs::copy_file(launcher_test::build_bin() / "testdisc" / n, bin / "testdisc" / n);
        fs::copy_file(launcher_test::build_bin() / "testdisc" / n, elsewhere / n);
    }
    fs::copy(launcher_test::build_bin() / "assets", bin / "assets", fs::copy_options::recursive);
    fs::copy(launcher_test::build_bin() / "mods" / "bundled" / "psx.enhancement.bezel",
             bin / "mods" / "bundled" / "psx.enhancement.bezel", fs::copy_options::recursive);
    host_test::write_file((bin / "disc.cfg").string(), (elsewhere / "vandrosel-test.cue").string());

    // Tab shows the cursor on PLAY, Tab reaches Settings, Tab Mods (the
    // verified disc enables it); Return opens the page. Tab reaches the page,
    // Return enters it on "Features"; five Tabs reach the feature list,
    // Return enters it on the "General" header, Tab reaches the bezel's
    // switch, Space switches it on. Backspace puts the cursor on PLAY,
    // Return plays the test disc to its end.
    std::string script = "wait:3;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Return;wait:2;key:Tab;wait:1;"
                         "key:Return;wait:1;";
    for (int i = 0; i < 5; i++) script += "key:Tab;wait:1;";
    script += "key:Return;wait:1;key:Tab;wait:1;key:Space;wait:2;key:Backspace;wait:1;key:Return;wait:30";
    std::vector<std::string> args = {"--launcher"};
    fs::path program = bin / "vandrosel";
    if (std::system("unshare -n -r true >/dev/null 2>&1") == 0) {   // only loopback, where unshare can make it so
        args = {"-n", "-r", (bin / "vandrosel").string(), "--launcher"};
        program = "/usr/bin/unshare";
    }
    const host_test::RunResult r = host_test::run_exe(
        program, args, work.path(),
        {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "DOD_FORCE_USABLE_BOUNDS=1920x1080",
         "DBUS_SESSION_BUS_ADDRESS=disabled:", "DOD_SCRIPT=" + script});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel: bezel artwork enabled with no image selected"), std::string::npos)
        << "PLAY committed no plan with the bezel: " << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    const std::string state = host_test::slurp((bin / "mods" / "state.toml").string());
    EXPECT_NE(state.find("psx.enhancement.bezel"), std::string::npos) << state;
}

namespace {

// How many pixels of a PNG's band of rows are in the theme's warning colour
// (an orange text: red high, green middling, blue low).
int warning_pixels(const fs::path& png, int y0, int y1)
{
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(png.string().c_str(), &w, &h);
    if (px == nullptr) return -1;
    int n = 0;
    for (int y = y0; y < y1 && y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
            if (p[0] > 180 && p[1] > 100 && p[1] < 200 && p[2] < 110) n++;
        }
    launcher_image_free(px);
    return n;
}

}  // namespace

TEST(ModsProduct, TheReadmesBezelMadeIsolatedPlaysApartOrKeepsTheModsPageWithTheReason)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    // The title's own game.toml beside the program, and the README's package
    // with save_compatibility = "isolated", its image picked as the README
    // has it (the package's default), switched on as the Mods page saves it.
    launcher_test::TempInstall install;
    fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", install / "game.toml");
    std::string manifest = readme_package::bezel_manifest();
    ASSERT_NE(manifest.find("id = \"example.arcade-bezel\""), std::string::npos) << manifest;
    manifest.insert(manifest.find("\n[[target]]"), "save_compatibility = \"isolated\"\n");
    const fs::path pkg = install / "mods" / "installed" / "example.arcade-bezel" / "1.0.0";
    fs::create_directories(pkg);
    host_test::write_file((pkg / "manifest.toml").string(), manifest);
    std::vector<uint32_t> art(64 * 48, 0xFFC03030u);
    char err[256];
    ASSERT_TRUE(vram_png_write_argb((pkg / "arcade.png").c_str(), art.data(), 64, 48, 64 * 4, err, sizeof err)) << err;
    const std::string bezel_on = "format_version = 2\n\n[[package]]\nid = \"example.arcade-bezel\"\n\n[[feature]]\n"
                                 "package_id = \"example.arcade-bezel\"\nid = \"bezel\"\nenabled = true\n";
    host_test::write_file((install / "mods" / "state.toml").string(), bezel_on);

    // PLAY is the footer's button: Backspace puts the cursor on it, Return
    // presses it. PSX_LOAD_SLOT=0 makes the game's start name the slot file
    // its save states have.
    const std::vector<std::string> env = {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                                          "DOD_FORCE_USABLE_BOUNDS=1920x1080", "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                          "LSAN_OPTIONS=detect_leaks=0", "PSX_LOAD_SLOT=0"};
    const auto run = [&](const std::string& script) {
        std::vector<std::string> e = env;
        e.push_back("DOD_SCRIPT=" + script);
        return install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"}, e);
    };
    host_test::RunResult r = run("wait:3;key:Backspace;wait:1;key:Return;wait:30");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("cannot establish save-state scope"), std::string::npos) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("state_[0-9A-F]{8}_mods_[0-9a-f]{64}_slot00\\.pst")))
        << "the session's save states are not the package's own: " << r.output;
    EXPECT_NE(r.output.find("vandrosel: bezel artwork 64x48"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;

    // HD Textures on beside it: its pack is a folder. PLAY stays on the Mods
    // page, whose message line (in the warning colour) gives the reason.
    fs::create_directories(install / "mods" / "bundled");
    fs::copy(launcher_test::build_bin() / "mods" / "bundled" / "psx.enhancement.hd-textures",
             install / "mods" / "bundled" / "psx.enhancement.hd-textures", fs::copy_options::recursive);
    host_test::write_file((install / "mods" / "state.toml").string(),
                          bezel_on + "\n[[package]]\nid = \"psx.enhancement.hd-textures\"\n\n[[feature]]\n"
                                     "package_id = \"psx.enhancement.hd-textures\"\nid = \"hd-textures\"\nenabled = true\n");
    const fs::path before = install / "mods_before.png", after = install / "mods_after.png";
    r = run("wait:3;size:820x960;wait:2;view:mods;wait:3;shot:" + before.string() + ";key:Backspace;wait:1;key:Return;wait:5;shot:" +
            after.string() + ";quit");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel: launcher closed; exiting."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("execution completed"), std::string::npos) << "the game started: " << r.output;
    EXPECT_EQ(warning_pixels(before, 190, 240), 0);
    EXPECT_GT(warning_pixels(after, 190, 240), 500) << "no reason under the Mods page's top row";
}

// The README's bezel package with a file the player picked: PLAY draws the
// pick; "Clear selection", pressed in the window, takes it out of state.toml
// and PLAY draws the package's own image, as does the next start.
TEST(ModsProduct, ClearSelectionPutsTheReadmesBezelImageBackForPlayAndTheNextStart)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    launcher_test::TempInstall install;
    fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", install / "game.toml");
    const std::string manifest = readme_package::bezel_manifest();
    ASSERT_NE(manifest.find("default = \"arcade.png\""), std::string::npos) << manifest;
    const fs::path pkg = install / "mods" / "installed" / "example.arcade-bezel" / "1.0.0";
    fs::create_directories(pkg);
    fs::create_directories(install / "pictures");
    host_test::write_file((pkg / "manifest.toml").string(), manifest);
    std::vector<uint32_t> own(64 * 48, 0xFFC03030u), mine(32 * 16, 0xFF3030C0u);
    char err[256];
    ASSERT_TRUE(vram_png_write_argb((pkg / "arcade.png").c_str(), own.data(), 64, 48, 64 * 4, err, sizeof err)) << err;
    const fs::path picked = install / "pictures" / "mine.png";
    ASSERT_TRUE(vram_png_write_argb(picked.c_str(), mine.data(), 32, 16, 32 * 4, err, sizeof err)) << err;
    const fs::path state = install / "mods" / "state.toml";
    host_test::write_file(state.string(), "format_version = 2\n\n[[package]]\nid = \"example.arcade-bezel\"\n\n"
                                          "[[feature]]\npackage_id = \"example.arcade-bezel\"\nid = \"bezel\"\n"
                                          "enabled = true\n[feature.resources]\n\"artwork\" = \"" +
                                              picked.string() + "\"\n");

    const auto run = [&](const std::string& script) {
        return install.run({"--launcher", "--disc", "testdisc/vandrosel-test.cue"}, launcher_test::window_env(script));
    };
    // PLAY is the footer's button: Backspace puts the cursor on it, Return presses it.
    const std::string play = "key:Backspace;wait:1;key:Return;wait:30";
    const std::string own_drawn = "vandrosel: bezel artwork 64x48 from " + (pkg / "arcade.png").string();
    host_test::RunResult r = run("wait:3;" + play);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    ASSERT_NE(r.output.find("vandrosel: bezel artwork 32x16 from " + picked.string()), std::string::npos)
        << "the pick is not what plays: " << r.output;

    // Tab shows the cursor on PLAY, Tab reaches Settings, Tab Mods; Return
    // opens the page on the one feature, whose Files end in "Change file" and
    // "Clear selection"; the click is on the second, in the 1100 x 880 window.
    const fs::path cleared = install / "cleared.png";
    r = run("wait:3;size:1100x880;wait:2;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Return;wait:5;"
            "click:581,456;wait:3;shot:" + cleared.string() + ";" + play);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(own_drawn), std::string::npos) << "no clearing, or not the package's image: " << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    const std::string saved = host_test::slurp(state.string());
    EXPECT_EQ(saved.find("mine.png"), std::string::npos) << saved;
    EXPECT_NE(saved.find("enabled = true"), std::string::npos) << "the feature stays on: " << saved;
    EXPECT_GT(warning_pixels(cleared, 190, 220), 100) << "no \"Bezel image selection cleared.\" line";

    r = run("wait:3;" + play);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(own_drawn), std::string::npos) << "the next start: " << r.output;
}

// The README's bezel package installed, pinned and switched on, as a PLAY
// leaves state.toml: switched off, then removed on the packages page, it
// leaves no folder and no choices, so PLAY saves no pin of it and the next
// start says nothing of a selection kept inactive.
TEST(ModsProduct, RemovingTheReadmesBezelLeavesNoFolderNoPinAndNoInactiveSelection)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    launcher_test::TempInstall install;
    fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", install / "game.toml");
    const fs::path id_folder = install / "mods" / "installed" / "example.arcade-bezel";
    fs::create_directories(id_folder / "1.0.0");
    host_test::write_file((id_folder / "1.0.0" / "manifest.toml").string(), readme_package::bezel_manifest());
    std::vector<uint32_t> art(64 * 48, 0xFFC03030u);
    char err[256];
    ASSERT_TRUE(vram_png_write_argb((id_folder / "1.0.0" / "arcade.png").c_str(), art.data(), 64, 48, 64 * 4, err,
                                    sizeof err)) << err;
    const fs::path state = install / "mods" / "state.toml";
    host_test::write_file(state.string(), "format_version = 2\n\n[[package]]\nid = \"example.arcade-bezel\"\n"
                                          "version = \"1.0.0\"\n\n[[feature]]\npackage_id = \"example.arcade-bezel\"\n"
                                          "id = \"bezel\"\nenabled = true\n");

    // In the 1100 x 880 window: Tab, Tab, Tab, Return open the Mods page on
    // its one feature; its switch (65,283) off, then "Installed packages"
    // (152,132), Remove (422,326) and the modal's Remove (566,470); PLAY.
    host_test::RunResult r = install.run(
        {"--launcher", "--disc", "testdisc/vandrosel-test.cue"},
        launcher_test::window_env("wait:3;size:1100x880;wait:2;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;"
                                  "key:Return;wait:5;click:65,283;wait:3;click:152,132;wait:3;click:422,326;wait:3;"
                                  "click:566,470;wait:3;key:Backspace;wait:1;key:Return;wait:30"));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(id_folder)) << "the package and its emptied id folder are gone";
    const std::string saved = host_test::slurp(state.string());
    EXPECT_EQ(saved.find("example.arcade-bezel"), std::string::npos) << saved;

    r = install.run({"--no-launcher", "--disc", "testdisc/vandrosel-test.cue"}, launcher_test::window_env(""));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("kept but inactive"), std::string::npos) << r.output;
}
