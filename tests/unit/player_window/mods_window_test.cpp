// mods_window_test.cpp - the program on the test disc in a real window of
// the virtual X server with bundled features switched on in mods/state.toml,
// written as the launcher's Mods page writes it: each feature changes what
// the game does. Internal resolution starts the renderer at its scale and
// Enhanced Audio the SPU's float mix; the CRT filter draws scan lines and its
// screen model; Image Filtering's "smooth" and "sharp" pictures differ from
// each other and from the title's; Rewind opens its strip on F8 without any
// environment variable; HD Textures dumps the textures drawn into its pack
// folder and draws a replacement from it, and a missing pack folder is
// refused before the game starts; what the renderer in use cannot draw of
// them is said once; a start the selected mods refuse says why in a message
// box; the README's bezel package made isolated keeps the states of another
// picked file apart, and the save-state menu says so. The pictures are kept
// as PNG files beside a failed run.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gpu/vram_png.h"
#include "textures/duck_texture_pack.h"
#include "program_window.h"
#include "readme_package.h"

using namespace program_window;

namespace {

// One switched-on feature of a bundled package, with its option values and
// resource paths ("@DIR@" in a value stands for the run's folder).
struct Feature {
    std::string package, id;
    std::vector<std::pair<std::string, std::string>> values, resources;
};

std::string toml_text(const std::string& s) { return "\"" + s + "\""; }

// mods/state.toml as the Mods page saves it.
std::string state_text(const std::vector<Feature>& features, const fs::path& dir)
{
    std::string out = "format_version = 2\n";
    for (const Feature& f : features) out += "\n[[package]]\nid = " + toml_text(f.package) + "\n";
    for (const Feature& f : features) {
        out += "\n[[feature]]\npackage_id = " + toml_text(f.package) + "\nid = " + toml_text(f.id) + "\nenabled = true\n";
        auto put = [&](const char* header, const std::vector<std::pair<std::string, std::string>>& kv) {
            if (kv.empty()) return;
            out += header;
            for (const auto& [k, v] : kv) {
                std::string value = v;
                if (const size_t at = value.find("@DIR@"); at != std::string::npos) value.replace(at, 5, dir.string());
                out += toml_text(k) + " = " + toml_text(value) + "\n";
            }
        };
        put("[feature.values]\n", f.values);
        put("[feature.resources]\n", f.resources);
    }
    return out;
}

// The PNG's width and height from its header; 0, 0 when it is not one.
std::pair<int, int> png_size(const fs::path& file)
{
    const std::string b = slurp(file);
    if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        return static_cast<int>(static_cast<uint8_t>(b[at]) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
                                static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]));
    };
    return {be32(16), be32(20)};
}

std::vector<fs::path> pngs_in(const fs::path& dir)
{
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".png") out.push_back(e.path());
    return out;
}

// The test disc's scene is up: the middle of its Gouraud triangle is lit (a
// screen model may darken the background that picture_shown looks at, and
// scan lines every other row, so the brightest of a few rows counts). There
// the three corner colours mix to an even grey of about 85 per channel, so
// the channels' sum is what is measured: the backdrop around sums to well
// under 200, the grey to about 255 (one channel alone may stay under 90).
bool scene_shown(const Picture& p)
{
    if (p.w == 0) return false;
    const int cx = 160 * p.w / 320, cy = 121 * p.h / 240;
    for (int y = cy - 8; y <= cy + 8; y++) {
        const uint32_t px = p.at(cx, y);
        if ((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF) >= 200) return true;
    }
    return false;
}

struct ModsRun {
    Picture picture;
    std::string output;
    int code = -1;
};

class ModsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kBios) || !fs::exists(kDisc) || !fs::exists(kGame) || !fs::is_directory(kBundled))
            GTEST_SKIP() << "no test BIOS, test disc or bundled mods in this build";
        if (!screen_.ok()) GTEST_SKIP() << "no X display";
    }
    // A program in a run folder of its own with the bundled packages in its
    // mods folder and the features switched on; pack folders named in
    // `folders` are made under the run folder first.
    void prepare(Program& p, const std::vector<Feature>& features, const std::vector<std::string>& folders = {})
    {
        fs::create_directories(p.dir() / "mods");
        fs::copy(kBundled, p.dir() / "mods" / "bundled", fs::copy_options::recursive);
        for (const std::string& f : folders) fs::create_directories(p.dir() / f);
        std::ofstream(p.dir() / "mods" / "state.toml") << state_text(features, p.dir());
    }
    static std::vector<std::string> args()
    {
        return {"--no-launcher", "--game", kGame.string(), "--bios", kBios.string(), "--disc", kDisc.string()};
    }
    // Starts the program and waits for its window, focused, showing the scene.
    Window start(Program& p)
    {
        p.start();
        const Window w = wait_window_showing(screen_, p, scene_shown);
        EXPECT_NE(w, 0u) << p.output();
        return w;
    }
    // One run of the test disc with the features given: its picture once the
    // scene is up, then START ends it.
    ModsRun run(const std::string& name, const std::vector<Feature>& features,
                const std::vector<std::string>& folders = {}, const std::vector<std::string>& env = {},
                const std::function<void(const fs::path&)>& before = nullptr,
                const std::vector<std::string>& extra = {})
    {
        ModsRun r;
        std::vector<std::string> a = args();
        a.insert(a.end(), extra.begin(), extra.end());
        Program p(name, a, env);
        prepare(p, features, folders);
        if (before) before(p.dir());
        const Window w = start(p);
        if (w != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the scene's first frames are done
            r.picture = screen_.picture(w);
            keep_png(r.picture, p.dir() / (name + ".png"));
            r.code = end_with_start(screen_, p);
        } else {
            r.code = p.wait_exit();
        }
        r.output = p.output();
        EXPECT_EQ(r.code, 0) << r.output;
        if (after_) after_(p.dir());
        return r;
    }
    VirtualScreen screen_;
    std::function<void(const fs::path&)> after_;
};

const Feature kResolution1440{"psx.enhancement.internal-resolution", "internal-resolution", {{"resolution", "1440p"}}, {}};
const Feature kEnhancedAudio{"psx.enhancement.enhanced-audio", "enhanced-audio", {}, {}};

TEST_F(ModsWindow, InternalResolutionAndEnhancedAudioTakeEffect)
{
    const ModsRun plain = run("plain", {});
    EXPECT_NE(plain.output.find("GL GPU pipeline ready (internal scale 1x"), std::string::npos) << plain.output;
    EXPECT_EQ(plain.output.find("SPU float-shadow enabled"), std::string::npos) << plain.output;

    // 1440 lines over the 240 of the reference: 6x, as the renderer starts.
    const ModsRun on = run("features", {kResolution1440, kEnhancedAudio});
    EXPECT_NE(on.output.find("vandrosel: host enhancements: Internal Resolution 1440p\n"), std::string::npos)
        << on.output;
    EXPECT_NE(on.output.find("vandrosel: internal resolution 1440p (reference 240 lines): 6x requested\n"),
              std::string::npos) << on.output;
    EXPECT_NE(on.output.find("GL GPU pipeline ready (internal scale 6x"), std::string::npos) << on.output;
    EXPECT_NE(on.output.find("vandrosel: SPU float-shadow enabled (verified-enhancement)\n"), std::string::npos)
        << on.output;
    EXPECT_GT(differing(plain.picture, on.picture), 100) << "the scene drawn at 6x looks finer";
}

// Rows of the window whose mean brightness is well below both neighbours':
// the dark rows scan lines draw between the bright ones.
int dark_rows(const Picture& p)
{
    std::vector<double> mean(static_cast<size_t>(p.h), 0.0);
    for (int y = 0; y < p.h; y++) {
        double sum = 0;
        for (int x = 0; x < p.w; x++) {
            const uint32_t px = p.at(x, y);
            sum += (px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF);
        }
        mean[static_cast<size_t>(y)] = sum / p.w;
    }
    int n = 0;
    for (int y = 1; y + 1 < p.h * 3 / 4; y++)
        n += mean[y] < 0.85 * mean[y - 1] && mean[y] < 0.85 * mean[y + 1];
    return n;
}

TEST_F(ModsWindow, CrtFilterDrawsScanLinesAndItsScreenModel)
{
    const ModsRun plain = run("plain", {});
    ASSERT_GT(plain.picture.w, 0) << plain.output;
    EXPECT_LT(dark_rows(plain.picture), 10);

    // Scan lines on at the default strength: the picture PSX_SCANLINES=1 gives.
    const Feature scanlines{"psx.enhancement.crt-filter", "crt-filter", {{"scanlines", "on"}}, {}};
    const ModsRun crt = run("crt", {scanlines});
    EXPECT_NE(crt.output.find("vandrosel: host enhancements: CRT Filter\n"), std::string::npos) << crt.output;
    EXPECT_GT(dark_rows(crt.picture), 100) << crt.output;
    const ModsRun env = run("env", {}, {}, {"PSX_SCANLINES=1"});
    EXPECT_GT(dark_rows(env.picture), 100) << env.output;
    EXPECT_LT(differing(crt.picture, env.picture), crt.picture.w) << "the feature's scan lines are the variable's";

    // The screen model alone, without scan lines: the colours the software
    // presenter composes change (OpenGL presents VRAM as it is).
    const Feature composite{"psx.enhancement.crt-filter", "crt-filter", {{"screen_model", "composite"}}, {}};
    const ModsRun raw = run("software", {}, {}, {}, nullptr, {"--renderer", "software"});
    const ModsRun model = run("composite", {composite}, {}, {}, nullptr, {"--renderer", "software"});
    EXPECT_NE(model.output.find("vandrosel: screen-colour model composite\n"), std::string::npos) << model.output;
    EXPECT_LT(dark_rows(model.picture), 10);
    EXPECT_GT(differing(raw.picture, model.picture), 1000) << model.output;
}

// "sharp" presents without the title's smoothing; "smooth" with it and with
// bilinear texture filtering, which softens the test disc's magnified badge.
TEST_F(ModsWindow, ImageFilteringSmoothAndSharpDiffer)
{
    const ModsRun plain = run("plain", {});
    ASSERT_GT(plain.picture.w, 0) << plain.output;
    const Feature sharp{"psx.enhancement.image-filtering", "image-filtering", {{"smoothing", "sharp"}}, {}};
    const Feature smooth{"psx.enhancement.image-filtering", "image-filtering",
                         {{"smoothing", "smooth"}, {"texture_filtering", "bilinear"}}, {}};
    const ModsRun a = run("sharp", {sharp});
    const ModsRun b = run("smooth", {smooth});
    EXPECT_NE(a.output.find("vandrosel: host enhancements: Image Filtering\n"), std::string::npos) << a.output;
    EXPECT_NE(b.output.find("texture filter bilinear)"), std::string::npos) << b.output;
    EXPECT_GT(differing(plain.picture, a.picture), 1000) << "sharp against the title's smoothed picture";
    EXPECT_GT(differing(plain.picture, b.picture), 100) << "bilinear textures against the title's nearest ones";
    EXPECT_GT(differing(a.picture, b.picture), 1000);
}

// With the Rewind feature on (as the test disc's title configuration allows
// states), the history grows while the disc plays and F8 opens the strip
// with its thumbnails; no PSX_REWIND in the environment.
TEST_F(ModsWindow, RewindFeatureOpensItsStripOnF8)
{
    const Feature rewind{"psx.feature.rewind", "rewind", {{"interval", "4"}}, {}};
    Program p("rewind", args(), {"PSX_FRAME_REPORT_MS=100"});
    prepare(p, {rewind});
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(p.printed("vandrosel: rewind on (interval=4 fmv=4 depth=50 ~3.3s)")) << p.output();
    ASSERT_TRUE(wait_for([&] { return reported_frames(p) >= 90; })) << "90 frames: some 20 captures\n" << p.output();
    const int before = strip_frame_pixels(screen_.picture(w));
    screen_.tap(XK_F8);
    Picture strip;
    EXPECT_TRUE(wait_for([&] {
        strip = screen_.picture(w);
        return strip_frame_pixels(strip) > before + 2000;
    })) << "no thumbnail in the strip\n" << p.output();
    keep_png(strip, p.dir() / "strip.png");
    EXPECT_FALSE(p.printed("Rewind is off")) << p.output();
    screen_.tap(XK_F8);   // closed again
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(end_with_start(screen_, p), 0) << p.output();
}

// The HD Textures feature on its pack folder: with dumping on and
// replacements off the textures drawn land in the pack's dumps folder; one of
// them, recoloured and put into replacements/, is drawn in its place under
// OpenGL. A pack folder that does not exist is refused before the game runs.
TEST_F(ModsWindow, HdTexturesDumpAndReplaceFromThePackFolder)
{
    const std::string pack = "@DIR@/TKRZ-00417";   // a folder named for the title, as the default one is
    const Feature dumping{"psx.enhancement.hd-textures", "hd-textures",
                          {{"dump", "true"}, {"replacements", "false"}}, {{"pack", pack}}};
    std::string name;
    int w = 0, h = 0;
    after_ = [&](const fs::path& dir) {
        const std::vector<fs::path> dumped = pngs_in(dir / "TKRZ-00417" / "dumps");
        if (dumped.empty()) return;
        name = dumped.front().filename().string();
        std::tie(w, h) = png_size(dumped.front());
    };
    const ModsRun dump = run("dump", {dumping}, {"TKRZ-00417"});
    after_ = nullptr;
    EXPECT_NE(dump.output.find("(replacements off, dumping on)"), std::string::npos) << dump.output;
    ASSERT_FALSE(name.empty()) << "no texture dumped\n" << dump.output;
    ASSERT_GT(w, 0) << name;

    const Feature replacing{"psx.enhancement.hd-textures", "hd-textures", {}, {{"pack", pack}}};
    const ModsRun plain = run("plain", {});
    const ModsRun replaced = run("replaced", {replacing}, {"TKRZ-00417/replacements"}, {}, [&](const fs::path& dir) {
        std::vector<uint32_t> magenta(static_cast<size_t>(w) * h, 0xFFFF00FFu);
        char err[256];
        EXPECT_TRUE(vram_png_write_argb((dir / "TKRZ-00417" / "replacements" / name).c_str(), magenta.data(), w, h, w * 4,
                                        err, sizeof err)) << err;
    });
    EXPECT_NE(replaced.output.find("1 replacements"), std::string::npos) << replaced.output;
    EXPECT_GT(differing(plain.picture, replaced.picture), 100) << replaced.output;

    // A pack folder that is not there: the launch is refused with the check's
    // words and what to change, in a message box the player closes.
    Program missing("missing", args());
    const Feature nowhere{"psx.enhancement.hd-textures", "hd-textures", {}, {{"pack", "@DIR@/nowhere"}}};
    prepare(missing, {nowhere});
    missing.start();
    Window box = 0;
    ASSERT_TRUE(wait_for([&] { return (box = screen_.window_titled("Mods Cannot Start")) != 0; })) << missing.output();
    EXPECT_TRUE(screen_.focus(box));
    screen_.tap(XK_Return);
    EXPECT_EQ(missing.wait_exit(), 1) << missing.output();
    EXPECT_TRUE(missing.printed("vandrosel: cannot launch with selected mods: No texture pack installed - selected "
                                "folder is missing. Choose a folder holding a texture pack for TKRZ-00417 (Texture "
                                "pack folder, under Files on the Mods page), or turn off \"Replace textures\" to "
                                "switch the feature on without one.\n")) << missing.output();
    EXPECT_FALSE(fs::exists(missing.dir() / "nowhere"));
}

// How often text occurs in out.
int count(const std::string& out, const std::string& text)
{
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) n++;
    return n;
}

// What the renderer in use cannot draw is said once at start-up: the CRT
// Filter's scan lines, HD Textures' replacements and the Bezel Artwork
// image under Vulkan, a shader preset under the software renderer; OpenGL,
// which draws all four, says nothing of them.
TEST_F(ModsWindow, WhatTheRendererCannotDrawIsSaidOnce)
{
    const Feature scanlines{"psx.enhancement.crt-filter", "crt-filter", {{"scanlines", "on"}}, {}};
    const Feature hd{"psx.enhancement.hd-textures", "hd-textures", {}, {{"pack", "@DIR@/TKRZ-00417"}}};
    const auto pack = [](const fs::path& dir) {   // a pack for the title with one replacement image
        const DuckTextureKey key{0x0123456789ABCDEFull, 0, 16, 16, 0, 0, 16, 16, 0, 2, 0, 0, 0};   // a 16 x 16 C16 upload
        char name[256];
        ASSERT_TRUE(duck_texture_format_name(&key, name, sizeof name));
        const std::vector<uint32_t> px(16 * 16, 0xFFFF00FFu);
        char err[256];
        EXPECT_TRUE(vram_png_write_argb((dir / "TKRZ-00417" / "replacements" / (std::string(name) + ".png")).c_str(),
                                        px.data(), 16, 16, 64, err, sizeof err)) << err;
        EXPECT_TRUE(vram_png_write_argb((dir / "bezel.png").c_str(), px.data(), 16, 16, 64, err, sizeof err)) << err;
    };
    const Feature bezel{"psx.enhancement.bezel", "bezel", {}, {{"artwork", "@DIR@/bezel.png"}}};
    const std::string no_scanlines = "vandrosel: scan lines are drawn by the OpenGL renderer only; under the ";
    const std::string no_hd = "vandrosel: HD Textures: replacement images are drawn by the OpenGL renderer only; ";
    const std::string no_preset = "' is drawn by the OpenGL renderer only; under the software renderer the picture is "
                                  "shown without it\n";

    const std::string no_bezel = "vandrosel: bezel artwork is drawn by the OpenGL renderer only; under the vulkan "
                                 "renderer the picture is shown without it\n";

    const ModsRun vk =
        run("vulkan", {scanlines, hd, bezel}, {"TKRZ-00417/replacements"}, {}, pack, {"--renderer", "vulkan"});
    EXPECT_EQ(count(vk.output, no_scanlines + "vulkan renderer the picture has none\n"), 1) << vk.output;
    EXPECT_EQ(count(vk.output, no_hd + "under the vulkan renderer the game's own textures are shown\n"), 1) << vk.output;
    EXPECT_EQ(count(vk.output, no_bezel), 1) << vk.output;
    const ModsRun gl =
        run("opengl", {scanlines, hd, bezel}, {"TKRZ-00417/replacements"}, {}, pack, {"--renderer", "opengl"});
    EXPECT_EQ(count(gl.output, "is drawn by the OpenGL renderer only"), 0) << gl.output;
    EXPECT_EQ(count(gl.output, "vandrosel: bezel artwork 16x16 from "), 1) << gl.output;

    const auto preset = [](const fs::path& dir) {
        std::ofstream(dir / "invert.glsl") << "void main() { o = vec4(vec3(1.0) - textureLod(u_src, v_uv, 0.0).rgb, 1.0); }\n";
        std::ofstream(dir / "invert.pfx") << "pfx 1\npass invert\n  shader invert.glsl\n  input u_src source\n";
        std::ofstream(dir / "settings.toml") << "[video]\npost_shader = \"invert.pfx\"\n";
    };
    const ModsRun sw = run("software", {}, {}, {}, preset, {"--renderer", "software"});
    EXPECT_EQ(count(sw.output, no_preset), 1) << sw.output;
}

// Pixels of the save-state menu's yellow (its title colour) in the band of
// rows [y0, y1) of the picture, given as fractions of its height.
int menu_yellow(const Picture& p, double y0, double y1)
{
    int n = 0;
    for (int y = static_cast<int>(y0 * p.h); y < static_cast<int>(y1 * p.h) && y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const uint32_t c = p.at(x, y);
            n += (c >> 16 & 0xFF) > 220 && (c >> 8 & 0xFF) > 180 && (c >> 8 & 0xFF) < 235 && (c & 0xFF) < 120;
        }
    return n;
}

// The README's bezel package made isolated: a state saved with one picked
// image is not in the slots once the image changes by one pixel, and the
// save-state menu says it is kept apart (a line in yellow between the last
// slot and the key help, about 83 % down the menu).
TEST_F(ModsWindow, AnIsolatedPackagesStatesOfAnotherPickedFileAreSaidToBeKeptApart)
{
    std::string manifest = readme_package::bezel_manifest();
    ASSERT_NE(manifest.find("id = \"example.arcade-bezel\""), std::string::npos) << manifest;
    manifest.insert(manifest.find("\n[[target]]"), "save_compatibility = \"isolated\"\n");
    const Feature bezel{"example.arcade-bezel", "bezel", {}, {{"artwork", "@DIR@/picked.png"}}};
    const auto install = [&](Program& p, uint32_t corner) {
        const fs::path pkg = p.dir() / "mods" / "installed" / "example.arcade-bezel" / "1.0.0";
        fs::create_directories(pkg);
        std::ofstream(pkg / "manifest.toml") << manifest;
        std::vector<uint32_t> art(64 * 48, 0xFFC03030u);
        char err[256];
        EXPECT_TRUE(vram_png_write_argb((pkg / "arcade.png").c_str(), art.data(), 64, 48, 256, err, sizeof err)) << err;
        art[0] = corner;   // the one pixel that differs between the two picks
        EXPECT_TRUE(vram_png_write_argb((p.dir() / "picked.png").c_str(), art.data(), 64, 48, 256, err, sizeof err))
            << err;
        std::ofstream(p.dir() / "mods" / "state.toml") << state_text({bezel}, p.dir());
    };
    const auto menu = [&](Program& p, Window w, const char* name) {
        screen_.tap(XK_F7);
        Picture shot;
        wait_for([&] {
            shot = screen_.picture(w);
            return menu_yellow(shot, 0.0, 0.1) > 100;   // the menu's title is up
        });
        keep_png(shot, p.dir() / name);
        return shot;
    };

    Program first("isolated-first", args());
    install(first, 0xFFC03030u);
    Window w = start(first);
    ASSERT_NE(w, 0u);
    const Picture before = menu(first, w, "menu-first.png");
    EXPECT_GT(menu_yellow(before, 0.0, 0.1), 100) << "no save-state menu";
    EXPECT_EQ(menu_yellow(before, 0.815, 0.855), 0) << "nothing is kept apart yet";
    screen_.tap(XK_s);   // saves slot 1 and closes
    ASSERT_TRUE(wait_for([&] { return first.printed("savestate: SAVED slot 0"); })) << first.output();
    ASSERT_EQ(end_with_start(screen_, first), 0) << first.output();

    Program second("isolated-second", args());
    install(second, 0xFFC03031u);
    fs::copy(first.dir() / "openbios", second.dir() / "openbios", fs::copy_options::recursive);
    w = start(second);
    ASSERT_NE(w, 0u);
    const Picture after = menu(second, w, "menu-second.png");
    EXPECT_GT(menu_yellow(after, 0.815, 0.855), 200) << "the state of the first pick is not said to be kept apart";
    screen_.tap(XK_Escape);
    EXPECT_EQ(end_with_start(screen_, second), 0) << second.output();
}

}  // namespace
