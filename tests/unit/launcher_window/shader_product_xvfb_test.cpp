// The post-shader preset chosen in the real program's launcher: the Settings
// page's Shader row lists the presets shipped in assets/shaders, the choice
// is kept in settings.toml and shown at the next start, and the game it
// plays is drawn through the preset; choosing None there plays the plain
// picture again.
//
// Runs under its own virtual X server (1920 x 1700), with no network. The
// game's window is read off the X screen. The scan-lines preset darkens the
// lower half of every console line: at 1280 x 960 each of the 240 lines is
// four window rows, the upper two kept and the lower two at 45 %, so rows
// grouped by their place in the line show the preset whatever the scene.
// Leak checks are off for the program's runs, as in the other product tests
// (libraries unloaded before the check leave a few blocks).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/launcher_gl.h"
#include "host_test_support.h"
#include "launcher_test_support.h"

namespace {

namespace fs = std::filesystem;

struct Rgba {
    int                  w = 0, h = 0;
    std::vector<uint8_t> px;   // RGBA rows, top down
    int sum(int x, int y) const
    {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return p[0] + p[1] + p[2];
    }
};

Rgba load(const fs::path& png)
{
    Rgba img;
    uint8_t* px = launcher_image_load_rgba(png.string().c_str(), &img.w, &img.h);
    if (px == nullptr) return Rgba{};
    img.px.assign(px, px + static_cast<size_t>(img.w) * img.h * 4);
    launcher_image_free(px);
    return img;
}

// The RGB bytes of a box of a launcher screenshot; empty when it cannot be read.
std::string box(const fs::path& png, int x0, int y0, int x1, int y1)
{
    const Rgba img = load(png);
    std::string out;
    for (int y = y0; y < y1 && y < img.h; y++)
        for (int x = x0; x < x1 && x < img.w; x++) out.append(reinterpret_cast<const char*>(&img.px[(static_cast<size_t>(y) * img.w + x) * 4]), 3);
    return out;
}

// Where the game's picture is on the screen: the rows and columns holding
// anything brighter than black (the test disc's background is never black).
struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

Area picture(const Rgba& img)
{
    Area a{img.w, img.h, 0, 0};
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++)
            if (img.sum(x, y) > 24) {
                a.x0 = std::min(a.x0, x), a.y0 = std::min(a.y0, y);
                a.x1 = std::max(a.x1, x + 1), a.y1 = std::max(a.y1, y + 1);
            }
    return a;
}

// The mean brightness (R + G + B) of the picture's rows by their place in
// the console line: index i holds the rows whose distance from the top is i modulo 4.
std::array<double, 4> by_place_in_line(const Rgba& img, const Area& a)
{
    std::array<double, 4> total{}, rows{};
    for (int y = a.y0; y < a.y1; y++) {
        double s = 0;
        for (int x = a.x0; x < a.x1; x++) s += img.sum(x, y);
        total[(y - a.y0) % 4] += s / a.width();
        rows[(y - a.y0) % 4] += 1;
    }
    for (int i = 0; i < 4; i++) total[i] /= rows[i];
    return total;
}

std::string text(const std::array<double, 4>& v)
{
    std::string s;
    for (double d : v) s += std::to_string(static_cast<int>(d)) + " ";
    return s;
}

// Launcher window coordinates (1100 x 1500) of the Shader row's combo, its
// preview box and the open list's items (None, Crt Mask, Scanlines, Sharpen).
constexpr int kComboX = 180, kComboY = 357;
constexpr int kPreview[4] = {112, 344, 225, 372};
constexpr int kList[4] = {112, 376, 255, 515};
constexpr int kItemX = 163, kNoneY = 407, kCrtMaskY = 433, kScanlinesY = 460, kSharpenY = 485;

std::string pick(int y)
{
    return "click:" + std::to_string(kComboX) + "," + std::to_string(kComboY) + ";wait:3;click:" + std::to_string(kItemX) + "," +
           std::to_string(y) + ";wait:3;";
}

}  // namespace

TEST(ShaderProduct, ShaderRowListsThePresetsAndTheChosenOneDrawsTheGame)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    for (const char* tool : {"/usr/bin/unshare", "/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/python3"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/setup.sh";
    launcher_test::TempInstall install;
    for (const char* preset : {"sharpen.glslp", "scanlines.glslp", "crt-mask.glslp"})
        ASSERT_TRUE(fs::exists(install / "assets" / "shaders" / preset)) << preset << " is not staged";

    // The first start opens the Shader list, chooses Sharpen, then Crt Mask,
    // then Scanlines (a screenshot after each) and plays. The second shows
    // the page as kept, chooses None and plays.
    const std::string shaded = "wait:3;size:1100x1500;wait:2;view:settings;wait:3;shot:none.png;click:" + std::to_string(kComboX) +
                               "," + std::to_string(kComboY) + ";wait:3;shot:open.png;click:" + std::to_string(kItemX) + "," +
                               std::to_string(kSharpenY) + ";wait:3;shot:sharpen.png;" + pick(kCrtMaskY) + "shot:crt.png;" +
                               pick(kScanlinesY) + "shot:scanlines.png;play";
    const std::string plain =
        "wait:3;size:1100x1500;wait:2;view:settings;wait:3;shot:kept.png;" + pick(kNoneY) + "shot:cleared.png;play";
    const fs::path game_toml = install.title();
    host_test::write_file(
        install / "play.sh",
        "cd \"$1\" || exit 2\n"
        "export SDL_AUDIO_DRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=2 "
        "DOD_FORCE_USABLE_BOUNDS=1920x1700 DBUS_SESSION_BUS_ADDRESS=disabled: LSAN_OPTIONS=detect_leaks=0 "
        "PSX_FRAME_REPORT_MS=250\n" + launcher_test::kSceneUp +
        "play() {   # name, script\n"
        "  DOD_SCRIPT=\"$2\" ./vandrosel --launcher --game '" + game_toml.string() +
        "' --disc testdisc/vandrosel-test.cue > \"$1.log\" 2>&1 &\n"
        "  pid=$!\n"
        "  timeout 300 xdotool search --sync --onlyvisible --name '^Vandrosel Test Disc$' windowfocus --sync\n"
        "  scene_up \"$1.log\"\n"
        "  python3 '" + (fs::path(VANDROSEL_SOURCE_DIR) / "tests" / "tools" / "x_screen_png.py").string() + "' \"$1.png\"\n"
        "  wait $pid\n"
        "  echo \"$1 exit $?\"\n"
        "  cp settings.toml \"$1.toml\"\n"
        "}\n"
        "play shaded '" + shaded + "'\n"
        "play plain '" + plain + "'\n");
    const host_test::RunResult r = host_test::run_exe(
        "/usr/bin/unshare",
        {"-rn", "/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1920x1700x24", "sh", (install / "play.sh").string(),
         install.path().string()},
        install.path(), {});
    const std::string shaded_log = host_test::slurp(install / "shaded.log");
    const std::string plain_log = host_test::slurp(install / "plain.log");
    for (const char* line : {"shaded exit 0", "plain exit 0"})
        ASSERT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output << shaded_log << plain_log;

    // Kept: the preset relative to the settings file's folder, then None as an empty path.
    EXPECT_NE(host_test::slurp(install / "shaded.toml").find("\npost_shader       = \"assets/shaders/scanlines.glslp\"\n"),
              std::string::npos)
        << host_test::slurp(install / "shaded.toml");
    EXPECT_NE(host_test::slurp(install / "plain.toml").find("\npost_shader       = \"\"\n"), std::string::npos)
        << host_test::slurp(install / "plain.toml");

    // The list opened under the row, each of its three presets showed
    // differently in the row when chosen, the next start showed the kept
    // one, and None showed as at first.
    const auto preview = [&](const char* png) { return box(install / png, kPreview[0], kPreview[1], kPreview[2], kPreview[3]); };
    EXPECT_TRUE(box(install / "open.png", kList[0], kList[1], kList[2], kList[3]) !=
                box(install / "none.png", kList[0], kList[1], kList[2], kList[3]))
        << "the Shader list did not open";
    const std::string shown[4] = {preview("none.png"), preview("sharpen.png"), preview("crt.png"), preview("scanlines.png")};
    for (int i = 0; i < 4; i++) {
        ASSERT_FALSE(shown[i].empty()) << i;
        for (int j = i + 1; j < 4; j++) EXPECT_TRUE(shown[i] != shown[j]) << "choices " << i << " and " << j << " look the same";
    }
    EXPECT_TRUE(preview("kept.png") == shown[3]) << "the next start does not show Scanlines";
    EXPECT_TRUE(preview("cleared.png") == shown[0]) << "None does not show as at first";

    // The game loaded the preset, and not once None was chosen.
    EXPECT_NE(shaded_log.find("vandrosel: post shader '"), std::string::npos) << shaded_log;
    EXPECT_NE(shaded_log.find("assets/shaders/scanlines.glslp' (1 passes)"), std::string::npos) << shaded_log;
    EXPECT_EQ(plain_log.find("vandrosel: post shader"), std::string::npos) << plain_log;

    // The pictures: the same place and size; without the preset the four
    // rows of a console line are alike, with it the lower two are dark and
    // the upper two as bright as the plain picture's.
    const Rgba with = load(install / "shaded.png"), without = load(install / "plain.png");
    ASSERT_GT(with.w, 0);
    ASSERT_GT(without.w, 0);
    const Area a = picture(without), b = picture(with);
    ASSERT_EQ(a.width(), 1280);
    ASSERT_EQ(a.height(), 960);
    EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1) << "the shaded picture is elsewhere";
    const std::array<double, 4> p = by_place_in_line(without, a), s = by_place_in_line(with, a);
    const double plain_mean = (p[0] + p[1] + p[2] + p[3]) / 4;
    ASSERT_GT(plain_mean, 60.0) << text(p);
    for (double v : p) EXPECT_NEAR(v / plain_mean, 1.0, 0.03) << "plain rows by place in line: " << text(p);
    for (int i : {0, 1}) EXPECT_NEAR(s[i] / plain_mean, 1.0, 0.05) << "shaded: " << text(s) << " plain: " << text(p);
    for (int i : {2, 3}) EXPECT_NEAR(s[i] / plain_mean, 0.45, 0.05) << "shaded: " << text(s) << " plain: " << text(p);
}
