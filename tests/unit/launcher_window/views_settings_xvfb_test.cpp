// views_settings_xvfb_test.cpp - the Settings page and the memory-card
// tiles in a real window on a virtual X server: their pictures (goldens and
// pixel rules), and a new card made through the built-in browser's save
// flow, checked by the host's own card inspection.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/launcher_debug.h"
#include "core/launcher_gl.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "core/native_dialogs.h"
#include "gl_test_support.h"
#include "host_test_support.h"
#include "launcher_test_support.h"
#include "shot_check.h"
#include "startup/launcher_callbacks.h"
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

class SettingsWindow : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_platform_set_quit_sdl(false);
        ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
        ASSERT_EQ(launcher_platform_open(&p_, "settings test", 1100, 880), 1);
        launcher_profile_apply(&info_, "psx");
        info_.title = "Views Test";
        info_.memcard_inspect = ae_memcard_inspect;
        theme_ = launcher_theme_for("psx");
        launcher_debug_reset();
        launcher_dialogs_set_backend(&kNoDesktopDialog);   // every file request goes to the built-in browser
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
    void init() { launcher_model_init(&m_, nullptr, &info_, nullptr); }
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
                settings_probe_start();   // the next frame's items only
            },
            &ctx);
        settings_probe_start();
        const int r = launcher_backend_run(&p_, &m_, &theme_);
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        return r;
    }
    std::string shoot(const std::string& path, int wait_frames = 3)
    {
        ScopedEnv script("DOD_SCRIPT", ("wait:" + std::to_string(wait_frames) + ";shot:" + path).c_str());
        launcher_debug_reset();
        std::string renderer;
        run([&](int) {
            ImGui::GetIO().ConfigInputTextCursorBlink = false;
            ImGui::GetCurrentContext()->DimBgRatio = 1.0f;
            using GetString = const unsigned char* (*)(unsigned);
            auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            const unsigned char* r = get != nullptr ? get(0x1F01 /* GL_RENDERER */) : nullptr;
            renderer = r != nullptr ? reinterpret_cast<const char*>(r) : "";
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
    // Pixels near colour c in the rectangle [x0, x1) x [y0, y1) of an RGBA picture.
    static int near_colour(const uint8_t* px, int w, const LauncherRgba& c, int x0, int y0, int x1, int y1)
    {
        const int r = static_cast<int>(c.x * 255), g = static_cast<int>(c.y * 255), b = static_cast<int>(c.z * 255);
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
                n += std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
            }
        return n;
    }
    LauncherPlatform        p_;
    MorvexLauncherCGameInfo info_{};
    MorvexLauncherCSettings settings_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
};

// A formatted card with directory blocks in use as given (1-based).
void write_card(const std::string& path, std::initializer_list<int> blocks)
{
    ASSERT_EQ(morvexui_memcard_format_file(path.c_str()), 0) << path;
    std::string bytes = host_test::slurp(path);
    ASSERT_EQ(bytes.size(), 131072u);
    for (int b : blocks) {
        char* frame = bytes.data() + 128 * b;
        frame[0] = 0x51;
        uint8_t x = 0;
        for (int i = 0; i < 127; i++) x ^= static_cast<uint8_t>(frame[i]);
        frame[127] = static_cast<char>(x);
    }
    host_test::write_file(path, bytes);
}

}  // namespace

//---- pictures ----------------------------------------------------------------------------------------------
TEST_F(SettingsWindow, TheSettingsPageInTwoColumnsMatchesItsGolden)
{
    init();
    launcher_model_set_view(&m_, 1);
    TempDir dir;
    const std::string shot = (dir / "settings.png").string();
    const std::string renderer = shoot(shot);
    EXPECT_TRUE(g_settings_two_col);
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 1100);
    // Pixel rule: the accent bar of a heading in each column (DISPLAY left, AUDIO and SYSTEM right).
    EXPECT_GT(near_colour(px, w, theme_.accent, 24, 120, 80, 180), 20) << "no heading in the left column";
    EXPECT_GT(near_colour(px, w, theme_.accent, 560, 120, 620, 180), 20) << "no heading in the right column";
    EXPECT_GT(near_colour(px, w, theme_.accent, 560, 380, 620, 440), 20) << "no system heading under the audio card";
    launcher_image_free(px);
    golden("settings_two_columns", shot, renderer);
}

TEST_F(SettingsWindow, TheDashboardWithTwoFixtureCardsMatchesItsGolden)
{
    // The picture shows the cards' file names only, so the folder is a
    // private one: another run of this test at the same time keeps its own.
    TempDir cards;
    const fs::path root = cards.path();
    write_card((root / "first.mcd").string(), {1, 3, 6});
    write_card((root / "second.mcd").string(), {});
    std::snprintf(settings_.memcard_path[0], sizeof settings_.memcard_path[0], "%s", (root / "first.mcd").c_str());
    std::snprintf(settings_.memcard_path[1], sizeof settings_.memcard_path[1], "%s", (root / "second.mcd").c_str());
    launcher_model_init(&m_, &settings_, &info_, nullptr);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m_, 0), 0x25);
    TempDir dir;
    const std::string shot = (dir / "cards.png").string();
    const std::string renderer = shoot(shot, 10);   // the controller panel and the nested tiles settle their heights
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    // Pixel rule: three lit squares of 18 x 18 (less the outline and corners) in the first tile's grid, none in
    // the second; the tiles sit under the controller panel in the right column.
    const int lit_first = near_colour(px, w, theme_.accent, 440, 650, 745, 695);
    const int lit_second = near_colour(px, w, theme_.accent, 748, 650, 1076, 695);
    launcher_image_free(px);
    EXPECT_GT(lit_first, 3 * 60);
    EXPECT_LT(lit_first, 3 * 18 * 18 + 60);
    EXPECT_LT(lit_second, 40);
    EXPECT_EQ(shot_check::dashboard_pictures(shot), "");
    golden("dashboard_two_cards", shot, renderer);
}

//---- a new card through the built-in browser -------------------------------------------------------------
TEST_F(SettingsWindow, NewThroughTheBuiltInSaveFlowMakesAnEmptyValidCard)
{
    TempDir dir;
    const std::string first = (dir / "card1.mcd").string(), second = (dir / "card2.mcd").string();
    write_card(first, {2});
    std::snprintf(settings_.memcard_path[0], sizeof settings_.memcard_path[0], "%s", first.c_str());
    std::snprintf(settings_.memcard_path[1], sizeof settings_.memcard_path[1], "%s", first.c_str());
    launcher_model_init(&m_, &settings_, &info_, nullptr);
    // Presses the slot's "New" through keyboard activation (the pointer of
    // the virtual display plays no part), then answers the browser once it
    // shows: with the proposed name as it stands, or a typed one; a browser
    // still open after two accepts is cancelled. Steps, not frame numbers, so
    // a slow machine only takes more frames.
    struct Seen {
        std::string proposed, message;
        bool        armed = false, still_open = false;
    };
    auto click_new = [&](int slot, const std::string& typed) {
        Seen seen;
        int step = 0;   // 0 press "New", 1 wait for the browser, 2 done
        run([&](int frame) {
            if (step == 0 && frame >= 4) {
                const SettingsProbe* p = settings_probe();
                int n = 0;
                for (int i = 0; i < p->count; i++)
                    if (std::strcmp(p->items[i].id, "card_new") == 0 && n++ == slot) {
                        ImGui::ActivateItemByID(p->items[i].item_id);
                        step = 1;
                    }
            } else if (step == 1 && g_picker.open) {
                EXPECT_EQ(g_picker.kind, 1);
                EXPECT_STREQ(g_picker.title, "Create new memory card");
                seen.proposed = g_picker.selection;
                if (!typed.empty()) std::snprintf(g_picker.selection, sizeof g_picker.selection, "%s", typed.c_str());
                builtin_picker_accept(true);
                if (g_picker.open) builtin_picker_accept(true);
                seen.still_open = g_picker.open;
                seen.message = g_picker.message;
                seen.armed = g_picker.overwrite_armed;
                if (g_picker.open) builtin_picker_finish(nullptr);
                step = 2;
            }
            return step < 2 && frame < 600;
        });
        EXPECT_EQ(step, 2) << "the browser never opened";
        return seen;
    };
    // The proposal is the first free cardN.mcd beside the slot's card, taken as it stands.
    Seen seen = click_new(0, "");
    EXPECT_EQ(seen.proposed, second);
    EXPECT_FALSE(seen.still_open);
    ASSERT_TRUE(fs::exists(second));
    EXPECT_EQ(fs::file_size(second), 131072u);
    MorvexLauncherCMemcard rec{};
    ASSERT_EQ(ae_memcard_inspect(second.c_str(), &rec), 1);
    EXPECT_EQ(rec.valid, 1);
    EXPECT_EQ(rec.blocks_used, 0);
    EXPECT_EQ(std::string(m_.settings.memcard_path[0]), second);
    EXPECT_STREQ(memcard_slot_status(0), "");

    // Onto an existing card: no "Overwrite" is offered, the file stays byte for byte, the slot keeps its card.
    const std::string before = host_test::slurp(first);
    seen = click_new(1, first);
    EXPECT_EQ(seen.proposed, (dir / "card3.mcd").string());
    EXPECT_TRUE(seen.still_open);
    EXPECT_FALSE(seen.armed);
    EXPECT_EQ(seen.message, "card1.mcd already exists and is kept as it is. Type a new name.");
    EXPECT_EQ(host_test::slurp(first), before);
    EXPECT_EQ(std::string(m_.settings.memcard_path[1]), first);
}

//---- a new player's first run, keys only ---------------------------------------------------------------------
namespace {
// The RGB bytes of a rectangle of a shot (empty when it does not load).
std::string region(const std::string& png, int x0, int y0, int x1, int y1)
{
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(png.c_str(), &w, &h);
    std::string out;
    if (px == nullptr) return out;
    for (int y = y0; y < y1 && y < h; y++)
        for (int x = x0; x < x1 && x < w; x++) out.append(reinterpret_cast<const char*>(px + (static_cast<size_t>(y) * w + x) * 4), 3);
    launcher_image_free(px);
    return out;
}

// Whether two regions of the same size differ by at most 8 levels in every byte.
bool alike(const std::string& a, const std::string& b)
{
    if (a.empty() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])) > 8) return false;
    return true;
}
}  // namespace

TEST(SettingsProduct, KeysAloneTakeDiscBiosAndVsyncOffThenPlayAndTheNextStartReadsItBack)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    // A fresh install in bin/ under a work folder that is the working
    // directory: no settings and no BIOS; the remembered disc is a copy
    // elsewhere, so the first-run wizard stays shut.
    TempDir work;
    const fs::path bin = work / "bin";
    fs::create_directories(bin / "bios");
    fs::create_directories(bin / "testdisc");
    std::error_code ec;
    fs::create_hard_link(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    if (ec) fs::copy_file(launcher_test::build_bin() / "vandrosel", bin / "vandrosel", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::copy_file(launcher_test::build_bin() / "bios" / "openbios.bin", bin / "bios" / "openbios.bin");
    for (const char* n : {"vandrosel-test.cue", "vandrosel-test.bin"})
        fs::copy_file(launcher_test::build_bin() / "testdisc" / n, bin / "testdisc" / n);
    fs::copy(launcher_test::build_bin() / "assets", bin / "assets", fs::copy_options::recursive);
    const fs::path elsewhere = work / "elsewhere";
    fs::create_directories(elsewhere);
    for (const char* n : {"vandrosel-test.cue", "vandrosel-test.bin"})
        fs::copy_file(launcher_test::build_bin() / "testdisc" / n, elsewhere / n);
    host_test::write_file((bin / "disc.cfg").string(), (elsewhere / "vandrosel-test.cue").string());

    auto shot = [&](const char* name) { return "shot:" + (work / name).string(); };
    // The script stays within the automation's 64 commands.
    // Dashboard: Tab shows the cursor on PLAY, Tab reaches Settings, Tab Mods
    // (the mod runtime offers its table; the verified disc enables it), Tab
    // the page, Return enters it on the cover ("Click to enlarge"), Down
    // reaches "Browse For Disc / SBI", Return opens the built-in browser,
    // whose name field takes the typed path; Tab, Return: "Use selected
    // file". Backspace puts the cursor on PLAY, Tab on "Settings".
    // Settings: Tab reaches the page, Return enters it on "Window size"; five
    // Downs (one a frame) reach VSync past the shader row, whose "Clear" is
    // off, so the fourth lands on "Folder"; Return opens VSync's list on
    // "Off", Return takes it. Down reaches the hotkeys card (the system card
    // starts above VSync's row), Up the system card, Return enters it on
    // "Browse", Return opens the browser for the typed BIOS path. Backspace
    // puts the cursor on PLAY, Return plays from the Settings page.
    const std::string script =
        "wait:3;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Tab;wait:1;key:Return;wait:1;key:Down;wait:1;key:Return;wait:2;"
        "text:bin/testdisc/vandrosel-test.cue;wait:1;key:Tab;wait:1;key:Return;wait:2;key:Backspace;wait:1;"
        "key:Tab;wait:1;key:Return;wait:2;" + shot("vsync_on.png") +
        ";key:Tab;wait:1;key:Return;wait:2;key:Down;wait:1;key:Down;wait:1;key:Down;wait:1;key:Down;wait:1;key:Down;wait:1;"
        "key:Return;wait:2;key:Return;wait:2;key:Down;wait:1;key:Up;wait:1;key:Return;wait:1;key:Return;wait:2;"
        "text:bin/bios/openbios.bin;wait:1;key:Tab;wait:1;key:Return;wait:3;key:Backspace;" + shot("vsync_off.png") +
        ";key:Return;wait:30";
    std::vector<std::string> args = {"--launcher"};
    fs::path program = bin / "vandrosel";
    if (std::system("unshare -n -r true >/dev/null 2>&1") == 0) {   // only loopback, where unshare can make it so
        args = {"-n", "-r", (bin / "vandrosel").string(), "--launcher"};
        program = "/usr/bin/unshare";
    }
    const std::vector<std::string> env = {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                                          "DOD_FORCE_USABLE_BOUNDS=1920x1080", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    std::vector<std::string> first = env;
    first.push_back("DOD_SCRIPT=" + script);
    const host_test::RunResult r = host_test::run_exe(program, args, work.path(), first);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel runtime: execution completed"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("vandrosel: launcher closed"), std::string::npos) << r.output;
    const std::string settings = host_test::slurp((bin / "settings.toml").string());
    EXPECT_NE(settings.find("vsync             = \"immediate\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("bios/openbios.bin"), std::string::npos) << settings;

    // The next start shows the Settings page with VSync still Off: its combo
    // looks as it did once it was set, not as it did before.
    std::vector<std::string> second = env;
    second.push_back("DOD_SCRIPT=wait:3;view:settings;wait:3;key:Backspace;wait:2;" + shot("again.png") + ";quit");
    const host_test::RunResult again = host_test::run_exe(program, args, work.path(), second);
    EXPECT_EQ(again.exit_code, 0) << again.output;
    // The VSync row, its label and its combo, where the page opens unscrolled
    // (the first shot and the next start). The shot once it was set follows
    // the walk into the system card, which scrolls the page up: the row is
    // looked for at each height above, the label telling it from the other
    // combos that read "Off", within a few levels for the window's gradient
    // that shows through the card.
    const std::string on = region((work / "vsync_on.png").string(), 40, 384, 518, 416);
    const std::string reread = region((work / "again.png").string(), 40, 384, 518, 416);
    ASSERT_FALSE(reread.empty());
    EXPECT_FALSE(alike(on, reread)) << "VSync reads the same before and after it was set";
    int lift = -1;
    for (int dy = 0; dy < 300 && lift < 0; dy++)
        if (alike(region((work / "vsync_off.png").string(), 40, 384 - dy, 518, 416 - dy), reread)) lift = dy;
    EXPECT_GE(lift, 0) << "the VSync row as set is not the one the next start shows";
}
