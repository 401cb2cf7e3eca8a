// The window size and aspect rules, internal-resolution codes and scales,
// the display-aspect setters, the widescreen projection, the window icon's
// search and what each renderer cannot draw.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "psx_fntrace.h"
#include "psx_gte.h"
#include "psx_host_startup.h"
#include "startup/host_paths.h"
#include "user_settings.h"
#include "startup/host_state.h"
#include "startup/machine.h"
#include "video/host_look.h"
#include "video/internal_resolution.h"
#include "video/psx_window_icon.h"
#include "video/renderer_limits.h"
#include "video/video_settings.h"

namespace fs = std::filesystem;

namespace {

TEST(WindowSize, AutomaticSizeFollowsTheUsableHeight)
{
    // A request of 0 asks for the automatic size. In the last row the display's 1040 lines allow a
    // width of 1040 * 4 / 3 = 1386 after truncation, and 1386 * 3 / 4 truncates to 1039, so the
    // expected height ends one line under the usable height.
    const struct { const char* why; int32_t req, uw, uh, want_w, want_h; } cases[] = {
        {"usable height 1040: two units of 240 lines", 0, 1920, 1040, 640, 480},
        {"usable height 1400: three units", 0, 2560, 1400, 960, 720},
        {"no bounds: 640 x 480", 0, 0, 0, 640, 480},
        {"a small request is raised to 640", 300, 1920, 1040, 640, 480},
        {"a request taller than the display is narrowed", 1920, 1920, 1040, 1386, 1039},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The width goes in as the request and comes back as the result. The height is output only
        // here, so it starts at 0.
        int32_t w = c.req, h = 0;
        clamp_window_aspect_in(&w, &h, 4, 3, c.uw, c.uh);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

TEST(WindowSize, AdaptiveAspectFollowsTheWindowUpToTheMaximum)
{
    // The result is the window's own ratio in lowest terms, held between 4:3 and the maximum:
    // 1000x600 gives 5:3, 640x600 is narrower than 4:3 and is raised to it, and 2560x1080 is cut
    // to 16:9. A maximum of 0:0 means no upper limit, so the same 2560x1080 then gives 64:27. A
    // window without width falls back to 4:3.
    const struct { int32_t w, h, max_num, max_den, num, den; } cases[] = {
        {1280, 720, 16, 9, 16, 9}, {1000, 600, 16, 9, 5, 3}, {800, 600, 16, 9, 4, 3},
        {640, 600, 16, 9, 4, 3},   {2560, 1080, 16, 9, 16, 9}, {2560, 1080, 0, 0, 64, 27},
        {0, 600, 16, 9, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        int32_t num = 0, den = 0;
        adaptive_view_aspect(c.w, c.h, c.max_num, c.max_den, &num, &den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
}

TEST(InternalResolution, ParseTable)
{
    // The words match in either case and map to negative codes, so they cannot collide with a
    // number. The numeric rows pin both ends of the range: 2 and 8640 are accepted, 1 and 8641 are
    // refused. One trailing P is allowed, but "1080px" is not.
    const struct { const char* text; int ok; int32_t code; } cases[] = {
        {"1080P", 1, 1080}, {"Display", 1, -1}, {"AUTO", 1, -2}, {"8640", 1, 8640}, {"2", 1, 2},
        {"1080px", 0, 0},   {"1", 0, 0},        {"0", 0, 0},     {"8641", 0, 0},   {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value that no row expects, so a failed parse that stored 0 would be noticed.
        int32_t code = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &code), c.ok);
        EXPECT_EQ(code, c.ok ? c.code : 12345);   // untouched on failure
    }
}

TEST(InternalResolution, ScaleRule)
{
    // Supersampling is in thousandths, and the scale is lines times supersampling over the
    // reference: 1080 / 240 = 4.5 becomes 5, and 720 * 2 / 240 gives 6. The cap limits the
    // display's lines before the division, so 2160 counts as 1080 and gives 5 instead of 9. In the
    // 4500 row an unlimited factor would give 4.5, which becomes 5, so the expected 4 shows the
    // limit at work.
    const struct { const char* why; int32_t code, ref, display, max, ss, cap, want; } cases[] = {
        {"1080 lines at reference 240", 1080, 240, 0, 32, 1000, 0, 5},
        {"720 lines supersampled 2x", 720, 240, 0, 32, 2000, 0, 6},
        {"240 lines: native", 240, 240, 0, 32, 1000, 0, 1},
        {"match display capped at 1080", -1, 240, 2160, 32, 1000, 1080, 5},
        {"match display uncapped", -1, 240, 2160, 32, 1000, 0, 9},
        {"supersampling 4500 counts as 4000", 240, 240, 0, 32, 4500, 0, 4},
        {"supersampling at or below 1000 changes nothing", 720, 240, 0, 32, 900, 0, 3},
        {"the maximum scale", 4320, 240, 0, 4, 1000, 0, 4},
        {"an unknown display", -1, 240, 0, 32, 1000, 0, 1},
        {"reference 0 reads as 240", 1080, 0, 0, 32, 1000, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(psx_resolve_internal_scale_ss_cap(c.code, c.ref, c.display, c.max, c.ss, c.cap), c.want);
    }
}

// The aspect setters write process-wide variables, so each test starts from a reset look and a 4:3
// picture, whatever ran before it.
struct Aspects : ::testing::Test {
    void SetUp() override
    {
        host_look_reset();
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }
};

TEST_F(Aspects, FixedAndAdaptiveSettersAcceptOnlyValidAspects)
{
    // 0:0 separates the two setters: as a fixed aspect it is refused, while as an adaptive maximum
    // it is valid and means no upper limit. 5:4, narrower than 4:3, and 100:9 are refused by both.
    const struct { int32_t num, den; int fixed, adaptive; } cases[] = {
        {16, 9, 1, 1}, {5, 4, 0, 0}, {100, 9, 0, 0}, {0, 0, 0, 1}, {4, 3, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
        // Called by hand before each setter, because the fixture runs it once per test and not
        // once per row. Without it, an aspect accepted in one row would still be there when a
        // refusal is checked against 4.
        SetUp();
        EXPECT_EQ(psx_mod_set_fixed_display_aspect(c.num, c.den), c.fixed);
        EXPECT_EQ(g_video_aspect_num, c.fixed ? c.num : 4);
        SetUp();
        EXPECT_EQ(psx_mod_set_adaptive_display_aspect(c.num, c.den), c.adaptive);
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive == 1);
        if (c.adaptive) {
            EXPECT_EQ(g_ws_adaptive_max_num, c.num);
        }
    }
}

TEST_F(Aspects, ProjectionStaysDisengagedAtBoot)
{
    // The test machine never starts a game: the frame step does not engage,
    // and an engaged projection falls back to 4:3 at the next refresh.
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    host_widescreen_frame_step();
    EXPECT_FALSE(g_ws_engaged);
    // The engaged state is planted by hand, since the frame step did not produce it. The refresh
    // then has something to undo, and the mode must move from the planted 1 to -1.
    g_ws_engaged = true;
    g_ws_projection_mode = 1;
    refresh_widescreen_projection();
    EXPECT_FALSE(g_ws_engaged);
    EXPECT_EQ(g_ws_projection_mode, -1);
}

// Plug-ins fix their aspect before start-up applies the settings' 4:3, so
// the setter keeps it for start-up; a refused aspect leaves it. Once the
// game runs, the first wide projection of a title without widescreen tables
// says that its picture stays 4:3, once; a title with them says nothing.
TEST_F(Aspects, APluginAspectIsKeptAndATitleWithoutTablesSaysItStays43)
{
    EXPECT_EQ(psx_mod_set_fixed_display_aspect(16, 9), 1);
    // The refusal comes after an accepted 16:9, so the two checks below show that a refused call
    // leaves the kept aspect alone instead of clearing it.
    EXPECT_EQ(psx_mod_set_fixed_display_aspect(5, 4), 0);
    EXPECT_EQ(g_mod_aspect_num, 16);
    EXPECT_EQ(g_mod_aspect_den, 9);
    // The notice belongs to a running game, so the flag is raised for this test and lowered again
    // at the end. The test above relies on no game having started.
    fntrace_restore_game_started(1);
    for (const bool widens : {false, true}) {
        SCOPED_TRACE(widens ? "with tables" : "without tables");
        host_look_reset();
        g_host_settings.ws_title_widens = widens;
        g_ws_native_wide = true;
        g_ws_engaged = true;
        g_video_aspect_num = 16;
        g_video_aspect_den = 9;
        testing::internal::CaptureStdout();
        refresh_widescreen_projection();
        // A second, different aspect gives the refresh a new reason to speak. The notice must
        // still appear once and name 16:9, the aspect of the first refresh.
        g_video_aspect_num = 21;
        refresh_widescreen_projection();
        const std::string out = testing::internal::GetCapturedStdout();
        const size_t at = out.find("the picture stays 4:3");
        // One comparison covers both passes: the text must be present without tables and absent
        // with them.
        EXPECT_EQ(at != std::string::npos, !widens) << out;
        if (at != std::string::npos) {
            EXPECT_EQ(out.find("the picture stays 4:3", at + 1), std::string::npos) << out;
            EXPECT_NE(out.find("widescreen 16:9 asked for"), std::string::npos) << out;
        }
    }
    fntrace_restore_game_started(0);
    g_host_settings.ws_title_widens = false;
    host_look_reset();
}

TEST(LiveVideo, ApplyReturnsRestartBitsAndWritesOnlyTheFiveKeys)
{
    video_settings_reset();
    const std::string dir = testing::TempDir() + "live_video";
    fs::create_directories(dir);
    const std::string path = dir + "/settings.toml";
    {
        // The file starts with a key that the live apply does not own, so the test can later see
        // whether rewriting the file preserved it.
        std::ofstream f(path);
        f << "[video]\nwindow_width = 1600\n";
    }
    // Points the settings writer at the temporary file. This has to come before the first apply,
    // which may write to whatever path is set.
    std::snprintf(g_video_settings_path, sizeof g_video_settings_path, "%s", path.c_str());
    // Fixed before the snapshot is taken, so that asking for renderer 1 below is sure to be a
    // change.
    g_video_renderer = 0;
    PsxHostVideoSettings boot{};
    psx_video_current(&boot);   // the boot snapshot
    PsxHostVideoSettings same = boot;
    EXPECT_EQ(psx_video_apply_live(&same), 0);   // nothing differs from boot

    PsxHostVideoSettings want = boot;
    want.renderer = 1;
    want.render_thread = 1;
    want.frame_generation = 1;
    want.internal_resolution = 1080;   // the software renderer cannot change it live
    const int bits = psx_video_apply_live(&want);
    // The renderer, the internal resolution and the render thread each account for one restart
    // bit. Frame generation is requested too, but the expected value has no separate bit for it.
    EXPECT_EQ(bits, VIDEO_RESTART_RENDERER | VIDEO_RESTART_SCALE | VIDEO_RESTART_THREADS);
    // The starting values for capable and failed are the opposite of what is expected, 9 against 0
    // and 0 against 1, so the checks fail if the call leaves either one unwritten.
    int32_t code = 0, ss = 0, capable = 9, failed = 0;
    psx_video_resolution_applied(&code, &ss, &capable, &failed);
    // The code reported is the one still in force, not the 1080 that was asked for and could not
    // be applied.
    EXPECT_EQ(code, boot.internal_resolution);
    EXPECT_EQ(capable, 0);
    EXPECT_EQ(failed, 1);

    const VandroselV4::UserSettings s = VandroselV4::load_user_settings(path);
    EXPECT_TRUE(s.has_renderer && s.renderer == 1);
    EXPECT_TRUE(s.has_render_thread && s.render_thread);
    EXPECT_TRUE(s.has_frame_generation && s.frame_generation);
    // Neither of these was changed by the request, yet both must be in the file: the five keys are
    // written together, not just those that differ.
    EXPECT_TRUE(s.has_fullscreen && s.has_present_thread);
    EXPECT_EQ(s.window_width, 1600u);   // other keys kept as they were
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searched in the raw text, because the resolution was part of the request and must still not
    // be saved by this path.
    EXPECT_EQ(text.find("internal_resolution"), std::string::npos) << text;
    EXPECT_EQ(text.find("supersample"), std::string::npos) << text;
    video_settings_reset();
}

// Builds a small install tree with a bin folder, an assets folder inside it and another next to
// it. The base is bin, so the parent folder's assets also lie inside the tree and no search result
// depends on the real machine.
struct Icon : ::testing::Test {
    std::string base;
    void SetUp() override
    {
        psx_window_icon_reset();
        // One folder per test and process: the tests of this binary run side by side.
        const fs::path root = fs::path(testing::TempDir()) /
                              ("icon_search_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                               "_" + std::to_string(getpid()));
        // Clears what an interrupted earlier run with the same process number may have left, since
        // a stray icon would change the search result.
        fs::remove_all(root);
        fs::create_directories(root / "bin" / "assets");
        fs::create_directories(root / "assets");
        base = (root / "bin").string();
    }
    // The base is the bin folder, so its parent is the whole tree of this test.
    void TearDown() override { fs::remove_all(fs::path(base).parent_path()); }
    // The content is one letter and not an image, which is enough because the search goes by the
    // file's presence. The temporary stream closes at the end of the statement, so the file is
    // complete before the next search.
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
};

// Icons are added from the lowest priority to the highest and none is removed, so each new file
// has to win over those already there.
TEST_F(Icon, SearchOrderAssetsThenBesideThenParentAssets)
{
    const fs::path b(base);
    EXPECT_EQ(psx_window_icon_search(base), "");
    touch(b / ".." / "assets" / "vandrosel.png");
    // Path comparison goes by the spelling and does not resolve "..", so the search must return
    // the path built from the base as it stands.
    EXPECT_EQ(fs::path(psx_window_icon_search(base)), b / ".." / "assets" / "vandrosel.png");
    touch(b / "vandrosel.png");
    EXPECT_EQ(fs::path(psx_window_icon_search(base)), b / "vandrosel.png");
    touch(b / "assets" / "vandrosel.png");
    EXPECT_EQ(fs::path(psx_window_icon_search(base)), b / "assets" / "vandrosel.png");
}

TEST_F(Icon, AFolderOfThatNameIsNotAnIcon)
{
    // Placed where the search looks first, so a check for mere existence would wrongly return it.
    fs::create_directories(fs::path(base) / "assets" / "vandrosel.png");
    EXPECT_EQ(psx_window_icon_search(base), "");
}

TEST_F(Icon, TheFirstSearchIsKeptForTheProcess)
{
    // The search starts from the running executable's folder (this test's).
    const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path beside = exe_dir / "vandrosel.png";
    fs::remove(beside);
    // Copied into a string and compared with later, instead of expecting an empty result, because
    // the search may already find an icon elsewhere around the executable.
    const std::string first = psx_window_icon_path(nullptr);
    touch(beside);   // added after the first search: not seen until the next start
    EXPECT_EQ(psx_window_icon_path(nullptr), first);
    psx_window_icon_reset();
    EXPECT_EQ(fs::path(psx_window_icon_path(nullptr)), beside);
    // This file lies next to the test binary, outside the tree that TearDown deletes. The checks
    // above do not stop the test on failure, so this line is still reached.
    fs::remove(beside);
    EXPECT_EQ(psx_apply_window_icon(nullptr, nullptr), 0);   // no window: nothing to do
}

// The telemetry record follows the backend, the code in force, the aspect
// and the projection; a capture is staged for the presenter only where a
// shot can be taken.
TEST(VideoTelemetry, TheRecordAndTheCapture)
{
    video_settings_reset();
    // The headless flag belongs to the whole test process, so its value is kept here and put back
    // at the end.
    const bool headless = g_headless;
    const struct { bool gl, vk, headless; int32_t backend; } backends[] = {
        {true, false, false, 2}, {false, true, false, 3}, {false, false, false, 1}, {false, false, true, 0}};
    for (const auto& b : backends) {
        SCOPED_TRACE(b.backend);
        g_gl_active = b.gl;
        g_vk_active = b.vk;
        g_headless = b.headless;
        VideoConfigTelemetry t{};
        psx_video_config_telemetry(&t);
        EXPECT_EQ(t.backend, b.backend);
    }
    // The last row of the table left headless on, and the captures below are accepted only without
    // Vulkan and without headless.
    g_gl_active = g_vk_active = g_headless = false;
    g_video_internal_res = 1080;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_ws_engaged = true;
    VideoConfigTelemetry t{};
    psx_video_config_telemetry(&t);
    EXPECT_EQ(t.internal_resolution, 1080);
    // Packs both numbers into one comparison: 16 * 100 + 9 = 1609.
    EXPECT_EQ(t.aspect_num * 100 + t.aspect_den, 1609);
    EXPECT_EQ(t.widescreen, 1);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    // The projection is still engaged here and only the aspect has changed, so widescreen is
    // reported only when both conditions hold.
    psx_video_config_telemetry(&t);
    EXPECT_EQ(t.widescreen, 0) << "4:3 is not widescreen";
    g_ws_engaged = false;
    psx_video_config_telemetry(nullptr);   // nothing to fill

    char taken[600];
    PlatFolder* folder = nullptr;
    EXPECT_EQ(psx_video_telemetry_capture("shot.png"), 1);
    // Stops the test on failure, because the buffer is uninitialised until a staged path has been
    // copied into it.
    ASSERT_EQ(present_shot_take(taken, sizeof taken, &folder), 1);
    EXPECT_STREQ(taken, "shot.png");
    EXPECT_EQ(folder, nullptr) << "a path of its own, in no folder held open";
    // These sit on either side of the length limit: 511 characters, 512 bytes with the terminator,
    // are accepted and one more is refused. The 600-byte buffer has room for the longest accepted
    // path.
    const std::string longest(511, 'a'), too_long(512, 'a');
    EXPECT_EQ(psx_video_telemetry_capture(longest.c_str()), 1);
    // Taking the path also empties the stage. That lets the last take in this test return 0,
    // provided that none of the refused calls in between staged anything.
    EXPECT_EQ(present_shot_take(taken, sizeof taken, &folder), 1);
    EXPECT_EQ(psx_video_telemetry_capture(too_long.c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture(""), 0);
    EXPECT_EQ(psx_video_telemetry_capture(nullptr), 0);
    g_vk_active = true;
    EXPECT_EQ(psx_video_telemetry_capture("shot.png"), 0) << "Vulkan presents";
    g_vk_active = false;
    g_headless = true;
    EXPECT_EQ(psx_video_telemetry_capture("shot.png"), 0) << "headless";
    EXPECT_EQ(present_shot_take(taken, sizeof taken, &folder), 0) << "nothing refused was staged";
    g_headless = headless;
    video_settings_reset();
}

}  // namespace

// Each item of the look and the enhancements is named under the renderers
// that do not draw it, and only there.
TEST(RendererLimits, EachItemIsNamedUnderTheRenderersThatCannotDrawIt)
{
    // One input asks for everything and is reused for each renderer, so the differences between
    // the expected lists come from the renderer alone.
    RendererLimitsInput all;
    all.scanlines = true;
    all.screen_model = 2;
    all.hd_replacements = true;
    // The expected lines quote this path exactly as given, so changing it means changing them too.
    all.post_shader = "shaders/crt.pfx";
    all.bezel = true;
    const struct {
        int32_t renderer;
        std::vector<std::string> lines;
    } cases[] = {
        {HOST_RENDERER_OPENGL,
         {"the composite screen-colour model colours the software renderer's picture only; under the opengl "
          "renderer the colours stay as the console made them"}},
        {HOST_RENDERER_VULKAN,
         {"scan lines are drawn by the OpenGL renderer only; under the vulkan renderer the picture has none",
          "the composite screen-colour model colours the software renderer's picture only; under the vulkan "
          "renderer the colours stay as the console made them",
          "HD Textures: replacement images are drawn by the OpenGL renderer only; under the vulkan renderer the "
          "game's own textures are shown",
          "post effect 'shaders/crt.pfx' is drawn by the OpenGL renderer only; under the vulkan renderer the "
          "picture is shown without it",
          "bezel artwork is drawn by the OpenGL renderer only; under the vulkan renderer the picture is shown "
          "without it"}},
        {HOST_RENDERER_SOFTWARE,
         {"scan lines are drawn by the OpenGL renderer only; under the software renderer the picture has none",
          "HD Textures: replacement images are drawn by the OpenGL renderer only; under the software renderer the "
          "game's own textures are shown",
          "post effect 'shaders/crt.pfx' is drawn by the OpenGL renderer only; under the software renderer the "
          "picture is shown without it",
          "bezel artwork is drawn by the OpenGL renderer only; under the software renderer the picture is shown "
          "without it"}},
    };
    for (const auto& c : cases) {
        all.renderer = c.renderer;
        // Comparing whole lists also checks the order and that there are no extra lines: one for
        // OpenGL, five for Vulkan, four for software.
        EXPECT_EQ(renderer_limits(all), c.lines) << host_renderer_name(c.renderer);
    }
    RendererLimitsInput none;
    // Vulkan has the longest list above, which makes it the strictest renderer for showing that a
    // default input, asking for nothing, yields no lines.
    none.renderer = HOST_RENDERER_VULKAN;
    EXPECT_TRUE(renderer_limits(none).empty()) << "nothing asked for, nothing named";
}
