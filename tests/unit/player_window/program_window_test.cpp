// program_window_test.cpp - the program on the test disc in a real window of
// the virtual X server, with what its title configuration, its settings and
// the environment switch on: a post shader, the post anti-aliasing and
// dynamic resolution each change the window's picture against a run without
// them (the pictures are kept as PNG files beside a failed run), a missing
// post-shader preset is named, and rewind builds a history that F8 opens and
// rewinds into.
//
// The test disc draws a still scene above a progress bar that grows with the
// frames and ends at START (Return) or after 300 frames.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "gpu/vram_png.h"
#include "program_window.h"

using namespace program_window;

namespace {

// The test disc's title configuration, as scripts/run.sh passes it, with
// [video] keys of its own; the files it names beside itself are named by
// their paths in bin/testdisc.
void write_title(const fs::path& dir, const std::string& video)
{
    const std::string at = (kGame.parent_path() / "").string();
    const std::string named = std::regex_replace(slurp(kGame), std::regex("^(exe|disc|seeds) = \"", std::regex::multiline),
                                                 "$1 = \"" + at);
    std::ofstream(dir / "game.toml") << named << "\n[video]\n" << video;
}

void keep_png(const Picture& p, const fs::path& path)
{
    std::vector<uint32_t> argb(p.px.size());
    for (size_t i = 0; i < p.px.size(); i++) argb[i] = 0xFF000000u | p.px[i];
    char err[256];
    EXPECT_TRUE(vram_png_write_argb(path.c_str(), argb.data(), p.w, p.h, p.w * 4, err, sizeof err)) << err;
}

// Pixels that differ above the progress bar (the test disc's rows 0..179).
int differing(const Picture& a, const Picture& b)
{
    if (a.w != b.w || a.h != b.h) return -1;
    int n = 0;
    for (int y = 0; y < 180 * a.h / 240; y++)
        for (int x = 0; x < a.w; x++) n += a.at(x, y) != b.at(x, y);
    return n;
}

// The host frames the run counted, from its run report.
int report_frames(const Program& p)
{
    const std::string text = slurp(p.dir() / "psx_last_run_report.json");
    std::smatch m;
    return std::regex_search(text, m, std::regex("\"frame\": (\\d+),")) ? std::stoi(m[1]) : -1;
}

struct DiscRun {
    Picture picture;
    std::string output;
    int frames = -1;
};

class ProgramWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kBios) || !fs::exists(kDisc) || !fs::exists(kGame))
            GTEST_SKIP() << "no test BIOS or test disc in this build (no guest toolchain or genisoimage)";
        if (!screen_.ok()) GTEST_SKIP() << "no X display";
    }
    // Starts the program and waits for its window, focused, showing the scene.
    Window start(Program& p)
    {
        p.start();
        Window w = 0;
        EXPECT_TRUE(wait_for([&] { return (w = screen_.window_of(p.pid())) != 0; })) << p.output();
        if (w == 0) return 0;
        EXPECT_TRUE(screen_.focus(w));
        EXPECT_TRUE(wait_for([&] { return picture_shown(screen_.picture(w)); })) << p.output();
        return w;
    }
    // One run of the test disc with the title's [video] keys and the
    // environment given: its picture once the scene is up, then START ends
    // it (or, with to_the_end, its 300 frames do).
    DiscRun run(const std::string& name, const std::string& video, const std::vector<std::string>& env = {},
            const std::vector<std::pair<std::string, std::string>>& files = {}, bool to_the_end = false)
    {
        DiscRun r;
        Program p(name, {"--no-launcher", "--game", "game.toml", "--bios", kBios.string(), "--disc", kDisc.string()},
                  env);
        write_title(p.dir(), std::regex_replace(video, std::regex("@DIR@"), p.dir().string()));
        for (const auto& f : files) std::ofstream(p.dir() / f.first) << f.second;
        const Window w = start(p);
        if (w == 0) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the post effects' first frames are done
        r.picture = screen_.picture(w);
        keep_png(r.picture, p.dir() / (name + ".png"));
        if (!to_the_end) screen_.tap(XK_Return);
        EXPECT_EQ(p.wait_exit(), 0) << p.output();
        r.output = p.output();
        r.frames = report_frames(p);
        return r;
    }
    VirtualScreen screen_;
};

TEST_F(ProgramWindow, PostEffectsAndDynamicResolutionChangeThePicture)
{
    const DiscRun plain = run("plain", "");
    ASSERT_GT(plain.picture.w, 0) << plain.output;

    // The title's bloom, and a post shader whose preset is missing: the
    // preset is named, and the bloom lights the scene's additive star (its
    // source: 3D primitives with precise depth and additive ones glow).
    const DiscRun bloom = run("bloom", "bloom = 1.5\npost_shader = \"@DIR@/nosuch.pfx\"\n");
    EXPECT_NE(bloom.output.find("vandrosel: post effect '"), std::string::npos) << bloom.output;
    EXPECT_NE(bloom.output.find("/nosuch.pfx' not loaded: cannot open '"), std::string::npos) << bloom.output;
    EXPECT_GT(differing(plain.picture, bloom.picture), 100) << bloom.output;

    // A real preset: one pass that inverts the picture.
    const DiscRun preset =
        run("preset", "post_shader = \"@DIR@/invert.pfx\"\n", {},
            {{"invert.glsl", "void main() { o = vec4(vec3(1.0) - textureLod(u_src, v_uv, 0.0).rgb, 1.0); }\n"},
             {"invert.pfx", "pfx 1\npass invert\n  shader invert.glsl\n  input u_src source\n"}});
    EXPECT_GT(differing(plain.picture, preset.picture), 100000) << preset.output;
    EXPECT_NE(preset.output.find("invert.pfx' (1 passes)\n"), std::string::npos) << preset.output;

    // The post anti-aliasing setting smooths the scene's edges.
    const DiscRun fxaa = run("fxaa", "antialiasing_mode = \"fxaa\"\n");
    EXPECT_GT(differing(plain.picture, fxaa.picture), 100) << fxaa.output;

    // Dynamic resolution at 720p with the floor at native, forced to its
    // floor: the picture is drawn at 1x instead of 3x.
    const std::vector<std::string> at_720 = {"PSX_INTERNAL_RESOLUTION=720"};
    const DiscRun sharp = run("720p", "", at_720);
    const DiscRun dynres =
        run("dynres", "", {"PSX_INTERNAL_RESOLUTION=720", "PSX_DYNRES=1", "PSX_DYNRES_MIN=native", "PSX_DYNRES_FORCE=1"});
    EXPECT_NE(dynres.output.find("vandrosel: dynamic resolution on: 1x..3x (240..720 lines)\n"), std::string::npos)
        << dynres.output;
    EXPECT_GT(differing(sharp.picture, dynres.picture), 1000) << dynres.output;
}

// Pixels of the rewind strip's frame colour (0xFFD24D): the strip draws a
// frame of it around the selected thumbnail, only when the history has one.
int strip_frame_pixels(const Picture& p)
{
    int n = 0;
    for (uint32_t px : p.px) {
        const int r = static_cast<int>(px >> 16), g = static_cast<int>((px >> 8) & 0xFF), b = static_cast<int>(px & 0xFF);
        n += r >= 239 && g >= 194 && g <= 226 && b >= 61 && b <= 93;
    }
    return n;
}

// With rewind on, the history grows while the test disc plays; F8 opens the
// strip with its thumbnails, five steps left and accept go back about 20
// frames, and the run plays those frames again before its 300 frames end.
TEST_F(ProgramWindow, RewindBuildsAHistoryThatF8OpensAndRewindsInto)
{
    const DiscRun base = run("base", "", {}, {}, true);
    ASSERT_GT(base.frames, 300) << base.output;

    // With the test disc's title configuration, as scripts/run.sh starts it.
    Program p("rewind", {"--no-launcher", "--game", kGame.string(), "--bios", kBios.string(), "--disc", kDisc.string()},
              {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=4"});
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(p.printed("vandrosel: rewind on (interval=4 fmv=4 depth=50 ~3.3s)")) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // about 90 frames: some 20 captures
    const int before = strip_frame_pixels(screen_.picture(w));   // the scene has a few of that colour
    screen_.tap(XK_F8);
    Picture strip;
    EXPECT_TRUE(wait_for([&] {
        strip = screen_.picture(w);
        return strip_frame_pixels(strip) > before + 2000;
    })) << "no thumbnail in the strip\n" << p.output();
    keep_png(strip, p.dir() / "strip.png");
    for (int i = 0; i < 5; i++) {   // each a press of its own: one step each
        screen_.tap(XK_Left);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    screen_.tap(XK_space);   // accept: load the selected entry
    ASSERT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_GE(report_frames(p), base.frames + 16) << p.output();
}

}  // namespace
