// program_window_test.cpp - the program on the test disc in a real window of
// the virtual X server, with what its title configuration, its settings and
// the environment switch on: a post shader, the post anti-aliasing and
// dynamic resolution each change the window's picture against a run without
// them (the pictures are kept as PNG files beside a failed run), a missing
// post-shader preset is named, rewind builds a history that F8 opens and
// rewinds into, the title names its window and offers Vulkan, and a
// start-up message box ends with its program.
//
// The test disc draws a still scene above a progress bar that grows with the
// frames and ends at START (Return) or after 300 frames.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "process_test_support.h"
#include "program_window.h"

using namespace program_window;
using process_test::process_ended;

namespace {

// The test disc's title configuration, as scripts/run.sh passes it, with
// [video] keys of its own added to its table; the files it names beside
// itself are named by their paths in bin/testdisc.
void write_title(const fs::path& dir, const std::string& video)
{
    const std::string at = (kGame.parent_path() / "").string();
    std::string named = std::regex_replace(slurp(kGame), std::regex("^(exe|disc|seeds) = \"", std::regex::multiline),
                                           "$1 = \"" + at);
    const size_t table = named.find("\n[video]\n");
    ASSERT_NE(table, std::string::npos) << "the test disc's game.toml has no [video] table";
    named.insert(table + 9, video);
    std::ofstream(dir / "game.toml") << named;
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
        const Window w = wait_window_showing(screen_, p, picture_shown);
        EXPECT_NE(w, 0u) << p.output();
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
        EXPECT_EQ(to_the_end ? p.wait_exit() : end_with_start(screen_, p), 0) << p.output();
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

// With rewind on, the history grows while the test disc plays; F8 opens the
// strip with its thumbnails, five steps left (or more) and accept go back 20
// frames at least, and the run plays those frames again before its 300
// frames end.
TEST_F(ProgramWindow, RewindBuildsAHistoryThatF8OpensAndRewindsInto)
{
    const DiscRun base = run("base", "", {}, {}, true);
    ASSERT_GT(base.frames, 300) << base.output;

    // With the test disc's title configuration, as scripts/run.sh starts it.
    Program p("rewind", {"--no-launcher", "--game", kGame.string(), "--bios", kBios.string(), "--disc", kDisc.string()},
              {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=4", "PSX_FRAME_REPORT_MS=100"});
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(p.printed("vandrosel: rewind on (interval=4 fmv=4 depth=50 ~3.3s)")) << p.output();
    ASSERT_TRUE(wait_for([&] { return reported_frames(p) >= 90; })) << "90 frames: some 20 captures\n" << p.output();
    const int before = strip_frame_pixels(screen_.picture(w));   // the scene has a few of that colour
    screen_.tap(XK_F8);
    Picture strip;
    EXPECT_TRUE(wait_for([&] {
        strip = screen_.picture(w);
        return strip_frame_pixels(strip) > before + 2000;
    })) << "no thumbnail in the strip\n" << p.output();
    keep_png(strip, p.dir() / "strip.png");
    // The game is held while the strip is up, so the strip, once slid in, is
    // drawn anew only when the selection moves: Left is held (its repeat
    // steps on) until five moves have been seen, the navigation reading the
    // keyboard once a frame, however few frames a loaded machine draws.
    Picture was = settled(screen_, w);
    int moves = 0;
    screen_.key(XK_Left, true);
    wait_for([&] {
        Picture now = screen_.picture(w);
        if (now.w == was.w && now.h == was.h && now.px != was.px) {
            moves++;
            was = std::move(now);
        }
        return moves >= 5;
    });
    screen_.key(XK_Left, false);
    EXPECT_GE(moves, 5) << p.output();
    // Accept, held until the strip has gone: load the selected entry.
    screen_.key(XK_space, true);
    EXPECT_TRUE(wait_for([&] { return strip_frame_pixels(screen_.picture(w)) <= before + 2000; })) << p.output();
    screen_.key(XK_space, false);
    ASSERT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_GE(report_frames(p), base.frames + 16) << p.output();
}

// The test disc's title names its window and offers Vulkan: the player's
// renderer = "vulkan" plays under Vulkan instead of falling back to OpenGL.
TEST_F(ProgramWindow, TheTestDiscsTitleNamesItsWindowAndOffersVulkan)
{
    Program p("title-vulkan", {"--no-launcher", "--game", kGame.string(), "--bios", kBios.string(), "--disc", kDisc.string()});
    std::ofstream(p.dir() / "settings.toml") << "[video]\nrenderer = \"vulkan\"\n";
    const Window w = start(p);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(screen_.title(w), "Vandrosel Test Disc");
    EXPECT_TRUE(p.printed("vandrosel: renderer = vulkan (vulkan)")) << p.output();
    EXPECT_EQ(end_with_start(screen_, p), 0) << p.output();
}

// The processes whose parent is pid (SDL draws its X11 message box from a
// forked copy of the program), left out once they have ended (zombies).
std::vector<pid_t> live_children(pid_t pid)
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = slurp(e.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == pid && state != 'Z' && state != 'X') out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

// A start-up message box (a broken settings.toml) is up when the program is
// ended with SIGTERM: the box goes with the program, no copy of it is left.
TEST_F(ProgramWindow, AMessageBoxEndsWithItsProgram)
{
    Program p("message-box", {"--no-launcher", "--bios", kBios.string(), "--disc", kDisc.string()});
    std::ofstream(p.dir() / "settings.toml") << "[video\nrenderer = 0\n";
    p.start();
    std::vector<pid_t> box;
    ASSERT_TRUE(wait_for([&] { return !(box = live_children(p.pid())).empty(); })) << "no message box came up\n"
                                                                                   << p.output();
    EXPECT_TRUE(p.printed("Settings file ignored")) << p.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));   // the box is drawn and waits for its button
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    EXPECT_NE(p.wait_exit(30.0), -1) << p.output();
    for (pid_t child : box) {
        const bool ended = process_ended(child);
        EXPECT_TRUE(ended) << "the message box " << child << " outlived its program";
        if (!ended) kill(child, SIGKILL);
    }
}

}  // namespace
