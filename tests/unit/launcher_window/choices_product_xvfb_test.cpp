// The player's launcher choices in the real program: a host shortcut's key,
// the window size, the fullscreen kind, the volume, linear filtering, the
// fast-forward shortcut mode and the renderer are chosen through the
// launcher's window, shown as chosen at the next start, and take effect in
// the game that start plays.
//
// Runs under its own virtual X server (1920 x 1700, so the launcher window
// can be made tall enough to show the controller page's shortcuts without
// scrolling), with no network, and with SDL's disk audio driver so the
// sound the game played can be read back. Leak checks are off for the
// program's runs: under the sanitizers its exit leaks a few blocks of
// libraries unloaded before the check (X11 and GL through SDL).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/launcher_gl.h"
#include "host_test_support.h"
#include "launcher_test_support.h"

namespace {

namespace fs = std::filesystem;

// The RGB bytes of a PNG's box (x0, y0)-(x1, y1); empty when it cannot be read.
std::string box(const fs::path& png, int x0, int y0, int x1, int y1)
{
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(png.string().c_str(), &w, &h);
    std::string out;
    if (px == nullptr) return out;
    for (int y = y0; y < y1 && y < h; y++)
        for (int x = x0; x < x1 && x < w; x++) out.append(reinterpret_cast<const char*>(px + (static_cast<size_t>(y) * w + x) * 4), 3);
    launcher_image_free(px);
    return out;
}

// How many different colours the box holds: a picture scaled up linearly
// has the blends between its pixels, one scaled by repeating pixels has not.
size_t colours(const std::string& rgb)
{
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        seen.insert(static_cast<uint32_t>(static_cast<uint8_t>(rgb[i])) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(rgb[i + 1])) << 8 | static_cast<uint8_t>(rgb[i + 2]));
    return seen.size();
}

// The largest sample magnitude of 16-bit little-endian PCM.
// The level of 16-bit PCM: the median magnitude of its samples that are not
// silent. The test disc's tone holds one level, which the volume scales; the
// loudest sample does not serve, as the starts of the sound overshoot it by
// a tenth, differently from run to run.
int level(const std::string& pcm)
{
    std::vector<int> heard;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | static_cast<uint8_t>(pcm[i + 1]) << 8);
        if (v != 0) heard.push_back(v < 0 ? -static_cast<int>(v) : static_cast<int>(v));
    }
    if (heard.empty()) return 0;
    std::nth_element(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(heard.size() / 2), heard.end());
    return heard[heard.size() / 2];
}

// Launcher window coordinates (1100 x 1500) of the controls the script uses.
struct Spot {
    const char* what;
    int         x, y;          // where a click lands
    int         x0, y0, x1, y1;   // the box that shows its value
    const char* shot;          // the page's screenshot
};
const Spot kFastForwardKey = {"Fast-forward key", 812, 1076, 580, 1062, 1050, 1090, "controller"};
const Spot kShortcutMode = {"Shortcut mode", 128, 908, 50, 894, 205, 922, "controller"};
const Spot kHotkeyFastForward = {"Hotkeys panel Fast-forward", 793, 660, 730, 645, 858, 675, "settings"};
const Spot kWindowSize = {"Window size", 442, 189, 370, 176, 516, 202, "settings"};
const Spot kFullscreen = {"Fullscreen", 442, 274, 370, 260, 516, 288, "settings"};
const Spot kLinear = {"Linear filtering", 500, 315, 484, 300, 518, 332, "settings"};
const Spot kVolume = {"Volume", 0, 0, 940, 175, 1010, 203, "settings"};

std::string click(const Spot& s) { return "click:" + std::to_string(s.x) + "," + std::to_string(s.y); }

}  // namespace

TEST(ChoicesProduct, ShortcutWindowSizeFullscreenVolumeFilteringAndFastForwardModeStayAndTakeEffect)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    for (const char* tool : {"/usr/bin/unshare", "/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/python3"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup.sh";
    launcher_test::TempInstall install;
    // A player who had turned linear filtering off earlier.
    host_test::write_file(install / "settings.toml", "[video]\nlinear_filtering = false\n");

    // The first start: the controller page binds Fast-forward to F5 and sets
    // its mode to Toggle; the settings page sets the window size one step up
    // (1280 x 960 to 1600 x 1200), Exclusive (the fullscreen combo's third
    // item), linear filtering on and the volume down twelve steps of 5 %. Then quit.
    std::string volume_down;
    for (int i = 0; i < 12; i++) volume_down += ";click:918,189;wait:1";
    const std::string choose =
        "wait:3;size:1100x1500;wait:2;view:settings;wait:3;shot:settings_start.png;view:controller;wait:3;"
        "shot:controller_start.png;" + click(kFastForwardKey) + ";wait:2;key:F5;wait:2;" + click(kShortcutMode) +
        ";wait:2;click:86,984;wait:2;shot:controller_chosen.png;view:settings;wait:3;" + click(kWindowSize) +
        ";wait:2;" + click(kFullscreen) +
        ";wait:2;click:414,376;wait:2;" +
        click(kLinear) + volume_down + ";wait:3;shot:settings_chosen.png;quit";
    // The next start shows both pages and plays. Once the game's window is up
    // the screen is read, then F5 is pressed and released: in Toggle mode
    // fast-forward stays on. A last start plays without the launcher with
    // filtering off and the volume at 100 %, for the picture and the sound
    // to compare with.
    const std::string again = "wait:3;size:1100x1500;wait:2;view:controller;wait:3;shot:controller_again.png;"
                              "view:settings;wait:3;shot:settings_again.png;play";
    const fs::path game_toml = install.title();
    host_test::write_file(
        install / "play.sh",
        "cd \"$1\" || exit 2\n"
        "export SDL_AUDIO_DRIVER=disk LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2 "
        "DOD_FORCE_USABLE_BOUNDS=1920x1700 DBUS_SESSION_BUS_ADDRESS=disabled: LSAN_OPTIONS=detect_leaks=0 "
        "PSX_FRAME_REPORT_MS=250\n" + launcher_test::kSceneUp +
        "run() {   # name, script, launcher switch\n"
        "  SDL_AUDIO_DISK_OUTPUT_FILE=\"$1.raw\" DOD_SCRIPT=\"$2\" ./vandrosel $3 --game '" + game_toml.string() +
        "' --disc testdisc/vandrosel-test.cue > \"$1.log\" 2>&1\n"
        "}\n"
        "play() {\n"
        "  run \"$@\" &\n"
        "  pid=$!\n"
        "  timeout 300 xdotool search --sync --onlyvisible --name '^Vandrosel Test Disc$' windowfocus --sync\n"
        "  scene_up \"$1.log\"\n"
        "  xdotool search --onlyvisible --name '^Vandrosel Test Disc$' getwindowgeometry > \"$1.geometry\"\n"
        "  python3 '" + (fs::path(VANDROSEL_SOURCE_DIR) / "tests" / "tools" / "x_screen_png.py").string() + "' \"$1.png\"\n"
        "  xdotool keydown F5; sleep 0.5; xdotool keyup F5\n"
        "  wait $pid\n"
        "  echo \"$1 exit $?\"\n"
        "}\n"
        "run choose '" + choose + "' --launcher; echo \"choose exit $?\"\n"
        "cp settings.toml chosen.toml\n"
        "play again '" + again + "' --launcher\n"
        "sed -i 's/^linear_filtering  *= true/linear_filtering = false/; s/^volume = 40/volume = 100/' settings.toml\n"
        "play plain '' --no-launcher\n");
    const host_test::RunResult r = host_test::run_exe(
        "/usr/bin/unshare",
        {"-rn", "/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1920x1700x24", "sh", (install / "play.sh").string(),
         install.path().string()},
        install.path(), {});
    const std::string again_log = host_test::slurp(install / "again.log");
    for (const char* line : {"choose exit 0", "again exit 0", "plain exit 0"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output << host_test::slurp(install / "choose.log");

    // Stored: the key in config.ini's [KeyMap] (which the game reads), the rest in settings.toml.
    EXPECT_NE(host_test::slurp(install / "config.ini").find("[KeyMap]\nTurbo = F5\n"), std::string::npos);
    const std::string chosen = host_test::slurp(install / "chosen.toml");
    for (const char* key : {"window_width      = 1600\n", "fullscreen        = 2\n", "linear_filtering  = true\n", "\n[audio]\nvolume = 40\n",
                            "fast_forward_mode = \"toggle\"\n"})
        EXPECT_NE(chosen.find(key), std::string::npos) << key << chosen;

    // Each control changed when it was chosen and shows the choice at the
    // next start; the Hotkeys panel shows the key bound on the controller page.
    for (const Spot* s :
         {&kFastForwardKey, &kShortcutMode, &kHotkeyFastForward, &kWindowSize, &kFullscreen, &kLinear, &kVolume}) {
        SCOPED_TRACE(s->what);
        const std::string page = s->shot;
        const std::string start = box(install / (page + "_start.png"), s->x0, s->y0, s->x1, s->y1);
        const std::string picked = box(install / (page + "_chosen.png"), s->x0, s->y0, s->x1, s->y1);
        const std::string shown = box(install / (page + "_again.png"), s->x0, s->y0, s->x1, s->y1);
        ASSERT_FALSE(picked.empty());
        EXPECT_TRUE(start != picked) << "the control looks as it did before the choice";
        EXPECT_TRUE(shown == picked) << "the next start shows the control otherwise than it was chosen";
    }

    // In the game: the window has the chosen size; F5 started fast-forward,
    // and in Toggle mode its release left it on.
    EXPECT_NE(host_test::slurp(install / "again.geometry").find("Geometry: 1600x1200"), std::string::npos)
        << host_test::slurp(install / "again.geometry");
    EXPECT_NE(again_log.find("vandrosel: Fast forward: 4.0x (locked)"), std::string::npos) << again_log;
    EXPECT_EQ(again_log.find("vandrosel: Fast forward: off"), std::string::npos) << again_log;
    EXPECT_NE(again_log.find("vandrosel runtime: execution completed"), std::string::npos) << again_log;
    // The picture (the game's 1600 x 1200 window at the screen's corner) is
    // scaled linearly: many more colours than the same scene scaled without it.
    const size_t linear = colours(box(install / "again.png", 0, 0, 1280, 960));
    const size_t nearest = colours(box(install / "plain.png", 0, 0, 1280, 960));
    EXPECT_GT(nearest, 1000u);
    EXPECT_GT(linear, nearest * 3 / 2) << linear << " colours with filtering, " << nearest << " without";
    // The sound at 40 % of the full-volume run's.
    const int quiet = level(host_test::slurp(install / "again.raw")), full = level(host_test::slurp(install / "plain.raw"));
    ASSERT_GT(full, 1000);
    EXPECT_NEAR(static_cast<double>(quiet) / full, 0.40, 0.03) << quiet << " against " << full;
}

// The renderer chosen on the Settings page and the launcher closed without
// PLAY: the next start shows it and the game draws with it. With the title's
// own game.toml (beside the program) the list is Software and OpenGL: the
// first start chooses Software, the second shows it and chooses OpenGL, the
// third shows that. With the test disc's title, which offers Vulkan, one
// start chooses Vulkan and the next shows it and plays with it.
TEST(ChoicesProduct, TheRendererChosenIsKeptWhenTheLauncherClosesAndDrawsTheNextGame)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    for (const char* tool : {"/usr/bin/unshare", "/usr/bin/xvfb-run"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup.sh";
    launcher_test::TempInstall install;
    fs::copy_file(fs::path(VANDROSEL_SOURCE_DIR) / "game.toml", install / "game.toml");
    const fs::path vulkan_title = install.title();

    // The renderer combo of the display card (1100 x 1500) and its list's items.
    const std::string page = "wait:3;size:1100x1500;wait:2;view:settings;wait:3;";
    const std::string open = "click:402,232;wait:3;";
    const char* software = "click:332,282;wait:3;";
    const char* opengl = "click:384,307;wait:3;";
    const char* vulkan = "click:325,334;wait:3;";
    const auto shots = [](const std::string& run, const std::string& choose) {
        return "shot:" + run + "_start.png;" + choose + (choose.empty() ? "" : "shot:" + run + "_chosen.png;");
    };
    host_test::write_file(
        install / "play.sh",
        "cd \"$1\" || exit 2\n"
        "export SDL_AUDIO_DRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2 "
        "DOD_FORCE_USABLE_BOUNDS=1920x1700 DBUS_SESSION_BUS_ADDRESS=disabled: LSAN_OPTIONS=detect_leaks=0\n"
        "run() {   # name, script, more arguments\n"
        "  DOD_SCRIPT=\"$2\" ./vandrosel --launcher $3 --disc testdisc/vandrosel-test.cue > \"$1.log\" 2>&1\n"
        "  echo \"$1 exit $?\"\n"
        "  cp settings.toml \"$1.toml\"\n"
        "}\n"
        "run software '" + page + shots("software", open + software) + "quit'\n"
        "run opengl '" + page + shots("opengl", open + opengl) + "quit'\n"
        "run shown '" + page + shots("shown", "") + "quit'\n"
        "run vulkan '" + page + shots("vulkan", open + vulkan) + "quit' '--game " + vulkan_title.string() + "'\n"
        "run vkplay '" + page + shots("vkplay", "") + "play' '--game " + vulkan_title.string() + "'\n");
    const host_test::RunResult r = host_test::run_exe(
        "/usr/bin/unshare",
        {"-rn", "/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1920x1700x24", "sh", (install / "play.sh").string(),
         install.path().string()},
        install.path(), {});
    for (const char* line : {"software exit 0", "opengl exit 0", "shown exit 0", "vulkan exit 0"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;

    // Kept in settings.toml by each close.
    const struct { const char* run; const char* key; } kept[] = {
        {"software", "renderer          = \"software\"\n"},
        {"opengl", "renderer          = \"opengl\"\n"},
        {"vulkan", "renderer          = \"vulkan\"\n"},
    };
    for (const auto& k : kept) {
        const std::string text = host_test::slurp(install / (std::string(k.run) + ".toml"));
        EXPECT_NE(text.find(k.key), std::string::npos) << k.run << "\n" << text;
    }

    // The combo as chosen and as the next start shows it.
    const auto combo = [&](const std::string& shot) { return box(install / shot, 290, 220, 480, 244); };
    ASSERT_FALSE(combo("software_chosen.png").empty());
    EXPECT_TRUE(combo("software_start.png") != combo("software_chosen.png")) << "Software was not chosen";
    EXPECT_TRUE(combo("opengl_start.png") == combo("software_chosen.png")) << "the next start lost Software";
    EXPECT_TRUE(combo("opengl_chosen.png") != combo("software_chosen.png")) << "OpenGL was not chosen";
    EXPECT_TRUE(combo("shown_start.png") == combo("opengl_chosen.png")) << "the next start lost OpenGL";
    EXPECT_TRUE(combo("vulkan_chosen.png") != combo("vulkan_start.png")) << "Vulkan was not chosen";
    EXPECT_TRUE(combo("vkplay_start.png") == combo("vulkan_chosen.png")) << "the next start lost Vulkan";

    // The game of that start draws with Vulkan (where lavapipe can be had).
    const std::string played = host_test::slurp(install / "vkplay.log");
    EXPECT_NE(played.find("vandrosel: renderer backend requested: vulkan"), std::string::npos) << played;
    const bool ready = played.find("vandrosel: vulkan: instance/device/swapchain/VRAM") != std::string::npos;
    const char* require = std::getenv("VANDROSEL_REQUIRE_VK");
    if (!ready && (require == nullptr || std::string(require) != "1")) {
        std::printf("note: no Vulkan device here; the renderer was asked for but could not start\n");
        return;
    }
    EXPECT_TRUE(ready) << played;
    EXPECT_NE(r.output.find("vkplay exit 0"), std::string::npos) << r.output;
    EXPECT_NE(played.find("vandrosel runtime: execution completed"), std::string::npos) << played;
}
