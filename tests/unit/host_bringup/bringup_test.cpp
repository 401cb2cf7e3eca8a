// bringup_test.cpp - the machine bring-up's rules, the guest's end, the
// front-end entry points, the post-load probe, the stack profile and the VR
// receipt; and the real program booting the project's test disc.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <link.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "disc/cdrom.h"
#include "frame/host_frame.h"
#include "frame/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/gpu_color.h"
#include "psx_devices.h"
#include "psx_mod_api.h"
#include "gpu/gpu_gp0_internal.h"
#include "host_test_support.h"
#include "input/controller_slots.h"
#include "psx_cpu.h"
#include "psx_fntrace.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_pgxp.h"
#include "startup/frontend.h"
#include "startup/host_env.h"
#include "startup/host_state.h"
#include "startup/machine.h"
#include "video/host_look.h"

using namespace host_test;

//---- fakes: the services the shutdown calls, the toasts and the mouse ------------------------------------
static std::vector<std::string> g_log;
// Text and duration of each host_osd_push call, in call order. The FrontEnd fixture clears it
// before a test, so a test can compare the whole list at once.
static std::vector<std::pair<std::string, int32_t>> g_toasts;
// Counts psx_local_mouse_reset calls, which is separate from psx_local_mouse_clear: the clear
// belongs to the shutdown and goes to g_log instead.
static int g_mouse_resets;

void psx_local_mouse_clear(void) { g_log.push_back("mouse"); }
void psx_netplay_shutdown(void) { g_log.push_back("netplay"); }
void psx_rewind_shutdown(void) { g_log.push_back("rewind"); }
void memcard_flush_all(void) { g_log.push_back("memcards"); }
int32_t autocompile_shutdown(void)
{
    g_log.push_back("autocompile");
    return 0;
}
void overlay_autocapture_shutdown(void) { g_log.push_back("autocapture"); }
void overlay_capture_wait_pending(void) { g_log.push_back("capture_wait"); }
void overlay_capture_write_json(void) { g_log.push_back("capture_json"); }
void sdl_audio_session_close(void) { g_log.push_back("audio"); }
void close_player(PlayerInput&) { g_log.push_back("players"); }
void debug_server_shutdown(void) { g_log.push_back("debug_server"); }
// emplace_back copies the text into a std::string, so the record stays valid after the caller's
// buffer is gone.
void host_osd_push(const char* text, int32_t ms) { g_toasts.emplace_back(text, ms); }
void psx_local_mouse_reset(void) { ++g_mouse_resets; }
// The drive that cannot mount the image the checks accepted.
int cdrom_has_disc(void) { return 0; }
// What start-up hands the OpenGL renderer's precision-geometry setters.
static struct { int32_t depth = -1, color = -1, seam = -1; float threshold = -1.0f; } g_pgxp;
// The four setters only store their argument. The fields start at -1, which none of the tests pass
// in, so a value left at -1 means the setter was not called.
int32_t gl_renderer_set_pgxp_depth(int32_t on) { g_pgxp.depth = on; return 0; }
int32_t gl_renderer_set_pgxp_color_perspective(int32_t on) { g_pgxp.color = on; return 0; }
int32_t gl_renderer_set_pgxp_seam(int32_t mode) { g_pgxp.seam = mode; return 0; }
void gl_renderer_set_pgxp_depth_threshold(float threshold) { g_pgxp.threshold = threshold; }
// Same convention as g_pgxp: -1 marks a setter that has not been called. The drawing-options test
// relies on it to show that a call was skipped, not just made with an off value.
static struct {
    int32_t blending = -1, dithering = -1, chroma = -1, lod = -1, aniso = -1, post_aa = -1, texwin = -1, scan = -1;
    float   strength = -1.0f;
} g_look;
int32_t gl_renderer_set_post_aa(int32_t mode) { return g_look.post_aa = mode; }
int32_t gl_renderer_set_texture_window_batching(int32_t flag) { return g_look.texwin = flag; }
void gl_renderer_set_scanlines(int32_t on, float strength)
{
    g_look.scan = on;
    g_look.strength = strength;
}
void gl_renderer_set_accurate_blending(int32_t on) { g_look.blending = on; }
void gl_renderer_set_dithering(int32_t mode) { g_look.dithering = mode; }
void gl_renderer_set_fmv_chroma_smoothing(int32_t on) { g_look.chroma = on; }
// One call carries two options, so the level-of-detail flag and the anisotropy are stored
// separately and can be checked one by one.
void gl_renderer_set_texture_lod(int32_t enable, int32_t anisotropy)
{
    g_look.lod = enable;
    g_look.aniso = anisotropy;
}

// The shutdown may run its services once until host_shutdown_reset opens it again. The test resets
// first, because an earlier run in this process would make shutdown_runtime do nothing, and resets
// at the end for the same reason.
TEST(GuestEnd, ShutdownRunsItsServicesInOrderOnce)
{
    g_log.clear();
    host_shutdown_reset();
    shutdown_runtime();
    const std::vector<std::string> want{"mouse",        "netplay",      "rewind", "memcards", "autocompile",
                                        "autocapture",  "capture_wait", "capture_json", "audio", "players",
                                        "debug_server"};
    EXPECT_EQ(g_log, want);
    shutdown_runtime();   // the exit path after a quit: nothing twice
    EXPECT_EQ(g_log, want);
    host_shutdown_reset();
}

TEST(GuestEnd, ExitTraceListsTheTraceTailAndFortyStackWords)
{
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    cpu.pc = 0x80010040;
    cpu.gpr[PSX_REG_RA] = 0x80010008;
    cpu.gpr[PSX_REG_SP] = 0x801FFF02;   // the stack window starts at (sp - 64) rounded down to a word
    // The fake memory returns every bit of the address inverted, so each dumped word can be worked
    // out by hand. With sp 0x801FFF02, sp - 64 is 0x801FFEC2, rounded down to 0x801FFEC0, whose
    // inverse is 0x7FE0013F.
    cpu.read32 = [](uint32_t a) { return a ^ 0xFFFFFFFFu; };
    const std::string text = host_exit_trace_text(&cpu);
    // rfind with position 0 can match only at the start of the text, so this pins the header
    // fields and their order, not merely their presence.
    EXPECT_EQ(text.rfind("{\n  \"final_pc\": \"0x80010040\",\n  \"final_ra\": \"0x80010008\",\n"
                         "  \"final_sp\": \"0x801FFF02\",\n  \"fntrace_seq\": ", 0), 0u) << text;
    const std::regex entry("\\{\"seq\":\\d+,\"frame\":\\d+,\"target\":\"0x[0-9A-F]{8}\"");
    const auto n = std::distance(std::sregex_iterator(text.begin(), text.end(), entry), std::sregex_iterator());
    // The list holds the last 128 trace entries at most, fewer when fewer were recorded, and none
    // when the ring was not allocated. The count therefore depends on what ran earlier in this
    // process.
    EXPECT_EQ(static_cast<uint64_t>(n), g_fntrace_ring == nullptr ? 0 : std::min<uint64_t>(g_fntrace_seq, 128));
    EXPECT_NE(text.find("    {\"addr\":\"0x801FFEC0\",\"val\":\"0x7FE0013F\"},\n"), std::string::npos) << text;
    // The last of the forty words lies 39 * 4 = 156 bytes (0x9C) above the first: 0x801FFEC0 +
    // 0x9C = 0x801FFF5C. It has no trailing comma, and the brackets after it close the document.
    EXPECT_NE(text.find("    {\"addr\":\"0x801FFF5C\",\"val\":\"0x7FE000A3\"}\n  ]\n}\n"), std::string::npos);
}

//---- bring-up rules ------------------------------------------------------------------------------------------
TEST(Bringup, ScaleLimitsPerRenderer)
{
    // Each row gives the requested scale, the renderer, the scale that comes back and the exact
    // line printed. A scale at the limit prints nothing, and 0 is raised to 1 without a message.
    const struct {
        int32_t scale, kind, want;
        const char* line;
    } cases[] = {
        {40, HOST_RENDERER_OPENGL, 32, "vandrosel: supersampling 40x clamped to 32x (opengl maximum)\n"},
        {32, HOST_RENDERER_OPENGL, 32, ""},
        {6, HOST_RENDERER_VULKAN, 4, "vandrosel: supersampling 6x clamped to 4x (vulkan maximum)\n"},
        {5, HOST_RENDERER_SOFTWARE, 4, "vandrosel: supersampling 5x clamped to 4x (software maximum)\n"},
        {0, HOST_RENDERER_SOFTWARE, 1, ""},
    };
    for (const auto& c : cases) {
        // Output is captured afresh for each row, so an empty expected line proves that this very
        // call was silent.
        testing::internal::CaptureStdout();
        EXPECT_EQ(host_clamp_renderer_scale(c.scale, c.kind), c.want) << c.scale;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

// Runs the same settings twice, first with no variable set and then with all four set, to show
// where each value comes from. The values arrive in g_pgxp through the fake setters.
TEST(Bringup, PrecisionGeometryOptionsReachTheOpenGlRenderer)
{
    HostSettings h;
    h.pgxp_depth_buffer = true;
    h.pgxp_color_correction = false;
    h.pgxp_seam = 2;
    h.pgxp_depth_threshold = 2048.0;
    HostRendererEnv none;
    host_apply_gl_pgxp_options(h, none);
    EXPECT_EQ(g_pgxp.depth, 1);
    EXPECT_EQ(g_pgxp.color, 0);
    EXPECT_EQ(g_pgxp.seam, 2);
    // 2048 has an exact float form, so the narrowing from the setting's double loses nothing and
    // an equality check is fair.
    EXPECT_EQ(g_pgxp.threshold, 2048.0f);
    // A variable that was set wins over the settings, one by one.
    HostRendererEnv env;
    // Each variable differs from the setting it replaces, and two of them are false or 0.0. This
    // shows that the has_ flag decides, not whether the value itself is non-zero.
    env.has_pgxp_depth = true;          env.pgxp_depth = false;
    env.has_pgxp_color = true;          env.pgxp_color = true;
    env.has_pgxp_seam = true;           env.pgxp_seam = 1;
    env.has_pgxp_depth_threshold = true; env.pgxp_depth_threshold = 0.0;
    host_apply_gl_pgxp_options(h, env);
    EXPECT_EQ(g_pgxp.depth, 0);
    EXPECT_EQ(g_pgxp.color, 1);
    EXPECT_EQ(g_pgxp.seam, 1);
    EXPECT_EQ(g_pgxp.threshold, 0.0f);
}

// The first pass covers the options that come from the settings, the second the variables,
// including three that have no counterpart in the settings passed here: anti-aliasing mode,
// texture window batching and scan line strength.
TEST(Bringup, DrawingOptionsReachTheOpenGlRenderer)
{
    HostSettings h;
    h.accurate_blending = true;
    h.dithering = 1;
    h.fmv_chroma_smoothing = false;
    h.texture_lod = 1;
    h.anisotropic_filtering = 8;
    host_apply_gl_drawing_options(h, HostRendererEnv{});
    EXPECT_EQ(g_look.blending, 1);
    EXPECT_EQ(g_look.dithering, 1);
    EXPECT_EQ(g_look.chroma, 0);
    EXPECT_EQ(g_look.lod, 1);
    EXPECT_EQ(g_look.aniso, 8);
    // These three checks need the -1 start values, so they hold only while nothing earlier in the
    // process has called the matching setters.
    EXPECT_EQ(g_look.post_aa, -1) << "applied elsewhere unless its variable is set";
    EXPECT_EQ(g_look.texwin, -1);
    EXPECT_EQ(g_look.scan, -1);
    // A variable that was set wins over the settings, one by one.
    HostRendererEnv env;
    env.has_accurate_blending = true; env.accurate_blending = false;
    env.has_dithering = true;         env.dithering = 2;
    env.has_fmv_chroma = true;        env.fmv_chroma = true;
    env.has_aniso = true;             env.aniso = 4;
    env.has_aa_mode = true;           env.aa_mode = 2;
    env.has_texwin_batch = true;      env.texwin_batch = true;
    env.has_scanline_strength = true; env.scanline_strength = 1.5;   // used up to 1.0
    // The strength variable does not switch scan lines on by itself. The flag passed to the
    // renderer comes from this global, so it has to be true before the call for the check on
    // g_look.scan to see 1.
    g_video_scanlines = true;
    host_apply_gl_drawing_options(h, env);
    EXPECT_EQ(g_look.blending, 0);
    EXPECT_EQ(g_look.dithering, 2);
    EXPECT_EQ(g_look.chroma, 1);
    // No variable replaced the level-of-detail setting, so it keeps the 1 from the settings while
    // the anisotropy in the same renderer call changes from 8 to 4.
    EXPECT_EQ(g_look.lod, 1);
    EXPECT_EQ(g_look.aniso, 4);
    EXPECT_EQ(g_look.post_aa, 2);
    EXPECT_EQ(g_look.texwin, 1);
    EXPECT_EQ(g_look.scan, 1) << "the look's scan lines stay on; only the strength was set";
    // The 1.5 given above is cut to the upper limit of 1.0 before it reaches the renderer.
    EXPECT_EQ(g_look.strength, 1.0f);
    // Both globals outlive the test, so they are put back to fixed values for whatever runs next
    // in this binary.
    g_video_scanlines = false;
    g_video_scanline_strength = 0.5f;
}

// Unlike the renderer options, these end up in globals instead of setter calls, so the test reads
// the globals directly after each pass.
TEST(Bringup, RenderThreadSettingsTakeTheirVariablesFirst)
{
    HostSettings h;
    h.render_thread = true;
    h.present_thread = false;
    h.frame_generation = true;
    h.frame_generation_method = 1;
    // The two counts are seeded before the first call, which must leave them alone: without their
    // variables, the frame and slot counts stay as they are.
    g_render_thread_frames = 2;
    g_present_thread_slots = 3;
    host_apply_render_threads(h, HostRendererEnv{});
    EXPECT_TRUE(g_render_thread);
    EXPECT_FALSE(g_present_thread);
    EXPECT_TRUE(g_frame_generation);
    EXPECT_EQ(g_frame_generation_method, 1);
    EXPECT_EQ(g_render_thread_frames, 2);
    EXPECT_EQ(g_present_thread_slots, 3);
    HostRendererEnv env;
    // Every switch is set to the opposite of its setting, and both counts move away from their
    // seeds, so a variable that was ignored would show up as the old value.
    env.has_render_thread = true;        env.render_thread = false;
    env.has_present_thread = true;       env.present_thread = true;
    env.has_frame_gen = true;            env.frame_gen = false;
    env.has_frame_gen_method = true;     env.frame_gen_method = 0;
    env.has_render_thread_frames = true; env.render_thread_frames = 4;
    env.has_present_thread_slots = true; env.present_thread_slots = 2;
    host_apply_render_threads(h, env);
    EXPECT_FALSE(g_render_thread);
    EXPECT_TRUE(g_present_thread);
    EXPECT_FALSE(g_frame_generation);
    EXPECT_EQ(g_frame_generation_method, 0);
    EXPECT_EQ(g_render_thread_frames, 4);
    EXPECT_EQ(g_present_thread_slots, 2);
    // Restores the thread switches and counts, since later tests in the same process read the same
    // globals.
    g_render_thread = g_present_thread = g_frame_generation = false;
    g_frame_generation_method = 0;
    g_render_thread_frames = 2;
    g_present_thread_slots = 3;
}

TEST(Bringup, ControllerDeadZones)
{
    int32_t global = 0, p1 = 0;
    // -1 means not set. With both values unset, the two results fall back to 0xCCD, which is 3277.
    host_controller_deadzones(-1, -1, &global, &p1);
    EXPECT_EQ(p1, 0xCCD);
    EXPECT_EQ(global, 0xCCD);
    // 40000 is above the range of a stick axis and is cut to 32767. The 5000 given as the global
    // value is not used once player 1 has a value of its own.
    host_controller_deadzones(5000, 40000, &global, &p1);
    EXPECT_EQ(p1, 32767);
    EXPECT_EQ(global, 32767);   // the global threshold takes player 1's value
    // With player 1 unset, the global value serves for player 1 too.
    host_controller_deadzones(5000, -1, &global, &p1);
    EXPECT_EQ(p1, 5000);
}

// Roster numbers start at 1, and 0 means that there is no roster. The remembered number is used
// only when the chosen image is not in the list.
TEST(Bringup, RosterOfThreeDiscsMountsTheRememberedDiscWhenTheChosenImageIsUnlisted)
{
    TempDir dir;
    std::vector<fs::path> discs;
    for (const char* n : {"d1.bin", "d2.bin", "d3.bin"}) {
        // 2352 bytes is the size of a raw CD sector, so each image is a whole number of sectors,
        // twenty of them, filled with zeros.
        write_file(dir / n, std::string(2352 * 20, '\0'));
        discs.push_back(dir / n);
    }
    write_file(dir / "other.bin", std::string(2352 * 20, '\0'));
    // Starts the drive without a disc, so that the count and the mounted disc seen below come from
    // host_set_up_roster alone.
    cdrom_init(nullptr);
    // other.bin exists on disk but is not among the three discs, so the remembered number 2
    // decides.
    EXPECT_EQ(host_set_up_roster(discs, (dir / "other.bin").string(), 2), 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 3);
    EXPECT_EQ(host_set_up_roster(discs, (dir / "d3.bin").string(), 2), 3);   // a listed disc wins
    EXPECT_EQ(psx_mod_mounted_disc(), 3) << "the mod runtime asks the roster";
    // A single disc returns 0 without touching the drive, so the count of 3 checked next is still
    // the one left by the earlier calls. The mod runtime nevertheless answers 0, so it does not
    // judge by the drive's count.
    EXPECT_EQ(host_set_up_roster({discs[0]}, (dir / "d1.bin").string(), 2), 0);   // one disc: no roster
    EXPECT_EQ(cdrom_disc_roster_count(), 3);                                        // the drive untouched
    EXPECT_EQ(psx_mod_mounted_disc(), 0) << "no roster, no answer";
}

// Both images come out of the build tree. They may be absent, so every test that needs one checks
// for the file first and skips instead of failing.
static fs::path test_bios() { return fs::path(VANDROSEL_BINARY_DIR) / "tests" / "bios" / "testbios.bin"; }
static fs::path test_disc() { return fs::path(VANDROSEL_BINARY_DIR) / "bin" / "testdisc" / "vandrosel-test.cue"; }

// Both files exist, so the path checks pass and the run reaches the mount step. There the
// cdrom_has_disc fake answers 0, which takes host_machine_build down its failure path.
TEST(Bringup, ADiscTheDriveCannotMountEndsTheRunWithTheWarning)
{
    if (!fs::exists(test_bios()) || !fs::exists(test_disc())) GTEST_SKIP() << "no test BIOS or test disc in this build";
    reset_host();
    host_machine_reset();
    // Headless, so the machine build opens no window. The warning is then expected as text on
    // standard error.
    g_headless = true;
    Args args{"vandrosel"};
    HostLaunchRequest req = request_for(args);
    req.bios_path = test_bios().string();
    req.disc_path = test_disc().string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // 1 ends the run, as opposed to HOST_STAGE_CONTINUE, which the precision-geometry test below
    // gets when bring-up may go on.
    EXPECT_EQ(host_machine_build(req), 1);
    // Ends the standard output capture and drops the text. A capture left open would make the next
    // CaptureStdout in this process fail.
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Disc Could Not Be Mounted: The disc image was found, but the CD-ROM drive could "
                       "not mount it, so the game would boot with an empty drive.\n\nSelected path:\n" +
                       test_disc().string()),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the "
                       ".bin directly also works."),
              std::string::npos);
    // The failed bring-up has already worked on the drive and the host state, so both are set up
    // anew for the tests that follow.
    cdrom_init(nullptr);
    reset_host();
}

// geometry_correction in the title's settings arms precision geometry for
// the session: the start line says so, and the GPU's triangles query the
// precise vertices (its counters move).
TEST(Bringup, GeometryCorrectionArmsPrecisionGeometry)
{
    if (!fs::exists(test_bios())) GTEST_SKIP() << "no test BIOS in this build";
    reset_host();
    host_machine_reset();
    g_headless = true;
    // Has to be set after reset_host and before the machine is built, because arming happens
    // during the build.
    g_host_settings.geometry_correction = true;
    Args args{"vandrosel"};
    HostLaunchRequest req = request_for(args);
    // No disc path is given here, so the fake drive's empty answer does not stop the bring-up.
    req.bios_path = test_bios().string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(host_machine_build(req), HOST_STAGE_CONTINUE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vandrosel: geometry correction on, perspective texturing off (needs an internal resolution "
                       "of 2x or more to be visible)\n"),
              std::string::npos)
        << out;
    // The counters run on across the process, so the test compares two readings instead of
    // expecting fixed totals.
    PgxpStats before{}, after{};
    pgxp_get_stats(&before);
    // The command word carries the colour in its low 24 bits, and three vertex words follow with y
    // in the upper half and x in the lower: (0, 0), (64, 0) and (0, 64). Drawing starts only when
    // the last one arrives, so all four writes are needed.
    gpu_write_gp0(0x20FFFFFF);   // a flat triangle
    gpu_write_gp0(0x00000000);
    gpu_write_gp0(0x00000040);
    gpu_write_gp0(0x00400000);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.vertex_queries - before.vertex_queries, 3u);
    // The vertices were written straight to the GPU and did not come from guest geometry code, so
    // no precise position exists for them. The triangle is counted as one without precise
    // vertices, but its three queries still show that the feature is armed.
    EXPECT_EQ(after.tri_precise0 - before.tri_precise0, 1u);
    psx_pgxp_session_arm(nullptr, nullptr, nullptr);   // off again for the rest of the binary
    reset_host();
}

//---- front-end entry points ----------------------------------------------------------------------------------
class FrontEnd : public testing::Test {
protected:
    // Resets the front-end state and fixes the clock at 10000 ms, so that deadlines computed from
    // the current time come out as exact numbers. The toast list and the mouse counter belong to
    // this binary, not to the front end, and are cleared separately.
    void SetUp() override
    {
        host_frontend_reset();
        host_frontend_set_ticks([]() -> uint64_t { return 10000; });
        g_toasts.clear();
        g_mouse_resets = 0;
    }
    // Takes the fixed clock away again as well as the state, so tests outside this fixture do not
    // run with time standing still.
    void TearDown() override
    {
        host_frontend_set_ticks(nullptr);
        host_frontend_reset();
    }
};

// Covers the refused values first, while the state is still fresh from SetUp, then a plain rate, a
// high rate and the special rate 0. A return of 1 means accepted and 0 refused.
TEST_F(FrontEnd, NativeVblankRate)
{
    testing::internal::CaptureStderr();
    // 59 lies just below the lowest accepted rate and 1001 lies above the range. Both are refused,
    // yet 0 is accepted further down, where it means uncapped.
    EXPECT_EQ(psx_mod_set_native_vblank_rate(59), 0);
    EXPECT_EQ(psx_mod_set_native_vblank_rate(1001), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vandrosel: mod rejected invalid native VBlank rate 59 FPS\n"
                                                      "vandrosel: mod rejected invalid native VBlank rate 1001 FPS\n");
    // The flag is still clear after two refusals, so a rejected call does not leave the front end
    // believing that a mod has chosen a rate.
    EXPECT_FALSE(g_mod_native_vblank_rate);

    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n");
    // The period is 1000 / 60 = 16.6667 ms, and the host and guest periods are set together.
    EXPECT_NEAR(g_frame_period_ms, 16.6667, 1e-4);
    EXPECT_NEAR(g_guest_frame_period_ms, 16.6667, 1e-4);
    EXPECT_EQ(g_video_vsync, 1);   // 60 keeps vsync

    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(120), 1);
    testing::internal::GetCapturedStdout();
    // 1000 / 120 = 8.3333 ms. Vsync goes off at this rate.
    EXPECT_NEAR(g_frame_period_ms, 8.3333, 1e-4);
    EXPECT_EQ(g_video_vsync, 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "vandrosel: mod selected uncapped native guest VBlank pacing\n");
    // A period of 0.0 stands for no pacing at all, so code that divides by the period has to treat
    // it as a special case.
    EXPECT_EQ(g_frame_period_ms, 0.0);
    EXPECT_EQ(g_guest_frame_period_ms, 0.0);
}

// The refusals come first because they are checked against the untouched start value of -1. The
// accepted calls after them then show what each setter stores.
TEST_F(FrontEnd, SettersCheckTheirRanges)
{
    testing::internal::CaptureStderr();
    // Divisor 0 selects the instant mode and needs a budget: 0 with no budget is refused, and so
    // is a budget of 257. The same divisor with a budget of 8 is accepted below.
    EXPECT_EQ(psx_mod_set_disc_speed(0, 0), 0);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 257), 0);
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);   // a refusal stores nothing
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 1), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0);
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrosel: mod rejected disc speed (divisor 0, instant budget 257)\n"), std::string::npos);
    EXPECT_NE(err.find("vandrosel: mod rejected load acceleration (multiplier 1025, release frames 0)\n"),
              std::string::npos);
    EXPECT_NE(err.find("vandrosel: mod rejected controller-mode override (player 0, mode 3)\n"), std::string::npos);
    EXPECT_NE(err.find("vandrosel: mod rejected empty bezel artwork path\n"), std::string::npos);

    EXPECT_EQ(psx_mod_set_disc_speed(2, 0), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 2);
    // With a real divisor the instant budget is not in use and is stored as -1, not as the 0 that
    // was passed.
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 8), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 8);

    EXPECT_EQ(psx_mod_allow_direct_shortcut(2), 1);
    // The permission is kept as a bit mask indexed by the shortcut number, so shortcut 2 sets bit
    // 2, giving 4. Number 4 was refused above.
    EXPECT_EQ(g_direct_shortcut_allowed, 1u << 2);
    // Player index 0 is accepted where 1 was refused earlier. The large motor's strength of 300 is
    // cut to 255 instead of being rejected.
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 300), 1);
    EXPECT_TRUE(g_mod_rumble.small);
    EXPECT_EQ(g_mod_rumble.large, 255);
    EXPECT_TRUE(g_mod_rumble.active);
}

// The first argument tells a save (0) from a load (1), the second is the slot counted from 0 and
// the third is success. The toasts show the slot counted from 1, so slot 4 reads as slot 5.
TEST_F(FrontEnd, SaveStateToastsAndTheInputGuard)
{
    psx_frontend_on_savestate_notify(0, 0, 1);
    psx_frontend_on_savestate_notify(0, 4, 0);
    psx_frontend_on_savestate_notify(1, 2, 0);
    // Checked before the successful load below; afterwards the counter and the guard would no
    // longer tell which call had changed them.
    EXPECT_EQ(g_mouse_resets, 0);   // a failed load touches neither the mouse nor the guard
    EXPECT_EQ(g_savestate_input_guard_min_until, 0u);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    // The only successful load in the test. It alone resets the mouse and starts the input guard.
    psx_frontend_on_savestate_notify(1, 0, 1);
    psx_frontend_on_savestate_refused(0, 0, "Save states are off for this title");
    // The reason is longer than one toast line. It is expected back with a line break in place of
    // a space, and with nothing lost.
    psx_frontend_on_savestate_refused(0, 0, "Save failed slot 1: cannot create openbios/: Permission denied");
    const std::vector<std::pair<std::string, int32_t>> want{
        {"Saved slot 1", 2000},
        {"Save failed slot 5", 2000},
        {"Load failed slot 3", 2000},
        {"Loaded slot 1", 2000},
        {"Save states are off for this title", 3000},
        {"Save failed slot 1: cannot create\nopenbios/: Permission denied", 3000}};   // wrapped, not cut
    EXPECT_EQ(g_toasts, want);
    EXPECT_EQ(g_mouse_resets, 1);
    // Both limits count from the fixed clock: 10000 + 90 for the earliest end of the guard and
    // 10000 + 700 for the latest.
    EXPECT_EQ(g_savestate_input_guard_min_until, 10090u);
    EXPECT_EQ(g_savestate_input_guard_max_until, 10700u);
}

//---- post-load probe -------------------------------------------------------------------------------------------
TEST(PostLoadProbe, GpuTrafficEveryFramePrintsTheFirst32EveryFifteenthAndDone)
{
    // The switch is judged by its first character, so "10" turns the probe on just as "1" does.
    ScopedEnv on("PSX_POST_LOAD_PROBE", "10");
    post_load_probe_reset();
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    for (int f = 0; f < 320; f++) {   // frames past the 300 print nothing
        // The probe compares this counter from one vblank to the next. Raising it before every
        // call keeps a stall from being reported, which would add extra lines.
        ++gp0_write_count;
        post_load_probe_on_vblank(0, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<int> lines;
    // The number must follow the # directly and be followed by a colon, so the DONE line is not
    // counted as a frame line.
    const std::regex line("post_load_probe #(\\d+):");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        lines.push_back(std::stoi((*it)[1]));
    std::vector<int> want;
    for (int i = 1; i <= 32; i++) want.push_back(i);
    // After the first 32, the next multiple of 15 is 45. From 45 to 300 in steps of 15 there are
    // (300 - 45) / 15 + 1 = 18 lines, the second figure in the size check below.
    for (int i = 45; i <= 300; i += 15) want.push_back(i);
    EXPECT_EQ(lines, want);
    EXPECT_EQ(want.size(), 32u + 18u);
    EXPECT_NE(err.find("post_load_probe DONE: n=300"), std::string::npos) << err.substr(err.size() - 400);
    post_load_probe_reset();
}

// Mixes the regular schedule with a stall of ten frames. During the stall a line is due on every
// frame, so 45, which is due both ways, must still appear only once.
TEST(PostLoadProbe, AStallPrintsEveryFrameAndEndsWithItsLength)
{
    ScopedEnv on("PSX_POST_LOAD_PROBE", "1");
    post_load_probe_reset();
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    for (int f = 1; f <= 60; f++) {
        // The counter stands still on frames 40 to 49, so frame 50 is the first to show new
        // commands and ends the stall.
        if (f < 40 || f >= 50) ++gp0_write_count;   // no GPU commands on frames 40 to 49
        post_load_probe_on_vblank(0, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<int> lines;
    const std::regex line("post_load_probe #(\\d+):");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        lines.push_back(std::stoi((*it)[1]));
    std::vector<int> want;
    for (int i = 1; i <= 32; i++) want.push_back(i);
    for (int i = 40; i <= 49; i++) want.push_back(i);
    want.push_back(60);   // #50 is not a multiple of 15
    EXPECT_EQ(lines, want);
    // The stall's end has a line of its own, in a form the frame pattern does not match. That is
    // why 50 appears here but not in the list of frames.
    EXPECT_NE(err.find("post_load_probe STALL_END at #50 after 10 vblanks"), std::string::npos) << err;
    post_load_probe_reset();
}

TEST(PostLoadProbe, OffUnlessTheSwitchStartsWithOne)
{
    // A null pointer stands for the variable not being set, which must be as silent as "0" and
    // "yes".
    for (const char* v : {"0", "yes", static_cast<const char*>(nullptr)}) {
        ScopedEnv env("PSX_POST_LOAD_PROBE", v);
        post_load_probe_reset();
        testing::internal::CaptureStderr();
        post_load_probe_arm();
        post_load_probe_on_vblank(0, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << (v != nullptr ? v : "(unset)");
    }
}

//---- stack profile and the debug key ---------------------------------------------------------------------------
TEST(StackProfile, KeepsTheLast512OldestFirstAndNeverWritesPastTheBuffer)
{
    // The sequence number is the total of samples taken, and the reader works out from it which
    // slots are valid. Setting it to 0 empties the profile without clearing the ring.
    g_stack_prof_seq = 0;
    char small[128];
    stack_profile_json(small, sizeof small);
    EXPECT_NE(std::string(small).find("\"count\":0,\"samples\":[]}"), std::string::npos) << small;

    // Sample n goes to slot n modulo the ring size, so the last 88 writes replace the oldest
    // entries. Giving every sample its own number makes the order visible in the text.
    for (uint32_t n = 0; n < 600; n++) g_stack_prof[n % HOST_STACK_PROF_RING] = HostStackSample{n * 128, n};
    g_stack_prof_seq = 600;
    std::vector<char> big(64 * 1024);
    const int len = stack_profile_json(big.data(), big.size());
    const std::string text(big.data());
    // The return value is the length without the terminating zero, as with strlen.
    EXPECT_EQ(static_cast<size_t>(len), text.size());
    // After 600 samples the oldest one kept is 600 - 512 = 88, whose first field is 88 * 128 =
    // 11264.
    EXPECT_NE(text.find("\"count\":512,\"samples\":[{\"f\":11264,\"kb\":88},"), std::string::npos);
    // The newest sample is number 599, with 599 * 128 = 76672. The expected tail is exactly 24
    // characters long, which is where the 24 in substr comes from; a different tail needs a
    // different length.
    EXPECT_EQ(text.substr(text.size() - 24), "},{\"f\":76672,\"kb\":599}]}");

    char guard[32];
    // The fill makes a write beyond the stated size visible, since the array is larger than the 16
    // bytes announced to the function.
    std::memset(guard, 'X', sizeof guard);
    const int n16 = stack_profile_json(guard, 16);
    // 16 bytes hold 15 characters and the terminating zero. The return value is what was written,
    // not the length the full text would have had.
    EXPECT_EQ(n16, 15);
    EXPECT_EQ(std::strlen(guard), 15u);
    for (size_t i = 16; i < sizeof guard; i++) EXPECT_EQ(guard[i], 'X') << i;
    g_stack_prof_seq = 0;
}

TEST(StackProfile, DebugKeyAnswersUnavailableTruncated)
{
    // Ten bytes leave room for nine characters and the terminating zero, so "unavailable" is cut
    // to "unavailab".
    char buf[10];
    EXPECT_EQ(psx_debug_toggle_key('d', buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "unavailab");
    // A null buffer of size 0 is a valid call: the answer is the same and nothing is written.
    EXPECT_EQ(psx_debug_toggle_key('d', nullptr, 0), 0);
}

//---- VR receipt ------------------------------------------------------------------------------------------------
TEST(OpenXrReceipt, AnExistingPathIsRefusedAndNothingIsWritten)
{
    TempDir dir;
    write_file(dir / "ready.json", "keep");
    ScopedEnv path("PSX_OPENXR_READY_FILE", (dir / "ready.json").c_str());
    ScopedEnv slot("PSX_LOAD_SLOT", "12");
    openxr_ready_reset();
    testing::internal::CaptureStderr();
    // Three ticks must give one message: the refusal is remembered until openxr_ready_reset and is
    // not repeated every frame.
    for (uint64_t f = 0; f < 3; f++) openxr_ready_report_tick(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: refusing existing OpenXR readiness path '" + (dir / "ready.json").string() + "'\n");
    EXPECT_EQ(slurp(dir / "ready.json"), "keep");
    openxr_ready_reset();
}

TEST(OpenXrReceipt, AMalformedLoadSlotGivesAFailureReceipt)
{
    TempDir dir;
    ScopedEnv path("PSX_OPENXR_READY_FILE", (dir / "ready.json").c_str());
    // "12" is not accepted as a slot, so the very first tick already settles the outcome as a
    // failure.
    ScopedEnv slot("PSX_LOAD_SLOT", "12");
    openxr_ready_reset();
    openxr_ready_report_tick(7);
    const std::string text = slurp(dir / "ready.json");
    EXPECT_EQ(text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_request_invalid\",\"frame\":7,", 0), 0u)
        << text;
    // Removes the first receipt so that a second one would be seen as a new file. Leaving it in
    // place would only test the refusal of an existing path.
    fs::remove(dir / "ready.json");
    openxr_ready_report_tick(8);   // one receipt per game
    EXPECT_FALSE(fs::exists(dir / "ready.json"));
    openxr_ready_reset();
}

//---- the real program on the test disc ---------------------------------------------------------------------------

TEST(Program, HeadlessRunOfTheTestDiscEndsWithTheExitTrace)
{
    if (!fs::exists(test_bios()) || !fs::exists(test_disc()))
        GTEST_SKIP() << "no test BIOS or test disc in this build (no guest toolchain or genisoimage)";
    TempDir dir;
    // The temporary directory is the working directory because the exit trace is written there; it
    // is read back from the same place after the run.
    const RunResult r = run_program({"--headless", "--bios", test_bios().string(), "--disc", test_disc().string()},
                                    dir.path(), {"PSX_NO_LAUNCHER=1"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // 0xBFC00000 is the MIPS reset address, so the run starts in the BIOS and not directly in the
    // game. A final PC of 0 marks the end of the guest.
    for (const char* line : {"vandrosel: renderer backend requested: software (headless)\n",
                             "vandrosel: headless frontend enabled\n",
                             "vandrosel runtime: executing from PC=0xBFC00000\n",
                             "vandrosel runtime: execution completed, PC=0x00000000\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
    const std::string trace = slurp(dir / "psx_cps_exit_trace.json");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(trace, m, std::regex("\"fntrace_seq\": (\\d+),"))) << trace;
    const uint64_t seq = std::stoull(m[1]);
    const std::regex entry("\\{\"seq\":\\d+,");
    const auto n = std::distance(std::sregex_iterator(trace.begin(), trace.end(), entry), std::sregex_iterator());
    // The same limit of 128 as in the unit test above, this time taken from the sequence number in
    // the file itself, since the ring lives in the other process.
    EXPECT_EQ(static_cast<uint64_t>(n), std::min<uint64_t>(seq, 128));
    EXPECT_NE(trace.find("\"final_pc\": \"0x00000000\""), std::string::npos);
    // The program's main returned to its start-up code, whose return address
    // main's frame kept on the stack.
    ASSERT_TRUE(std::regex_search(trace, m, std::regex("\"final_ra\": \"(0x8001[0-9A-F]{4})\""))) << trace;
    // Ties two parts of the trace together: the return address in the header must also turn up
    // among the dumped stack words.
    EXPECT_NE(trace.find("\"val\":\"" + m[1].str() + "\""), std::string::npos) << trace;
}

// The program outside the checkout, with no title configuration anywhere it
// looks: the switches for save states and rewind are refused in one line
// each, with the reason, and the disc still plays to its end.
TEST(Program, StateSwitchesWithoutATitleConfigurationSayWhyTheyAreIgnored)
{
    if (!fs::exists(test_bios()) || !fs::exists(test_disc()))
        GTEST_SKIP() << "no test BIOS or test disc in this build (no guest toolchain or genisoimage)";
    TempDir dir;
    std::error_code ec;
    // A hard link is cheap but cannot cross file systems, so a temporary directory on another one
    // makes it fail and the file is copied instead. A successful copy clears the error code, so
    // the assertion judges whichever step came last.
    fs::create_hard_link(program_path(), dir / "vandrosel", ec);
    if (ec) fs::copy_file(program_path(), dir / "vandrosel", ec);
    ASSERT_FALSE(ec) << ec.message();
    const RunResult r = run_exe(dir / "vandrosel", {"--headless", "--bios", test_bios().string(), "--disc",
                                                    test_disc().string()},
                                dir.path(), {"PSX_NO_LAUNCHER=1", "PSX_LOAD_SLOT=2", "PSX_REWIND=1"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Confirms the premise: had the program found a configuration, the messages expected below
    // would not apply.
    EXPECT_EQ(r.output.find("vandrosel: loaded game config"), std::string::npos) << r.output;
    for (const char* line :
         {"vandrosel: PSX_LOAD_SLOT=2 ignored: save states need the game's entry point, and this run has no title "
          "configuration (game.toml)\n",
          "vandrosel: PSX_REWIND=1 ignored: rewind needs the game's entry point, and this run has no title "
          "configuration (game.toml)\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
}

// A title whose program waits for its frames inside the BIOS and runs past
// frame 900: the start-up self-check takes its window there, re-simulates
// it and passes, and the run ends normally.
TEST(Program, TheSelfCheckPassesOnATitleThatRunsPastFrame900)
{
    const fs::path exe = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "guest" / "testdisc" / "testdisc_long.exe";
    const fs::path disc = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "testdisc_long" / "vandrosel-test-long.cue";
    if (!fs::exists(test_bios()) || !fs::exists(disc)) GTEST_SKIP() << "no test BIOS or long test disc in this build";
    TempDir dir;
    // The title configuration is written on the spot with full paths to the program and the disc,
    // so it works from the temporary directory.
    write_file(dir / "game.toml", "[recompiler]\nseeds = \"seeds.txt\"\n\n[game]\nname = \"Long Test Disc\"\nexe = \"" +
                                      exe.string() + "\"\ndisc = \"" + disc.string() + "\"\n");
    const RunResult r = run_program({"--headless", "--bios", test_bios().string(), "--game", (dir / "game.toml").string()},
                                    dir.path(), {"PSX_NO_LAUNCHER=1", "PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=120"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The blank after 900 is part of the search, so a boundary such as 9000 would not match.
    EXPECT_NE(r.output.find("vandrosel: selfcheck win#1 snap boundary=900 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("vandrosel: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("FATAL"), std::string::npos) << r.output;
}

TEST(Program, HiddenOpenGlRunOfTheTestDisc)
{
    if (!fs::exists(test_bios()) || !fs::exists(test_disc()))
        GTEST_SKIP() << "no test BIOS or test disc in this build";
    TempDir dir;
    // The hidden window on SDL's offscreen driver (EGL, no display), drawn by llvmpipe.
    const RunResult r =
        run_program({"--headless-opengl", "--bios", test_bios().string(), "--disc", test_disc().string()}, dir.path(),
                    {"PSX_NO_LAUNCHER=1", "SDL_VIDEO_DRIVER=offscreen", "LIBGL_ALWAYS_SOFTWARE=1",
                     "GALLIUM_DRIVER=llvmpipe", "LP_NUM_THREADS=2"});
    // Only exit code 1 together with this message counts as a machine without a suitable OpenGL.
    // Other failures fall through to the checks below and fail the test.
    if (r.exit_code == 1 && r.output.find("vandrosel: hidden OpenGL validation unavailable") != std::string::npos)
        GTEST_SKIP() << "no OpenGL 3.3 core context here: " << r.output.substr(0, 400);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel: renderer backend requested: opengl (hidden context)\n"), std::string::npos);
    EXPECT_NE(r.output.find("vandrosel: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 "
                            "controllers=0)\n"),
              std::string::npos)
        << r.output;
}

TEST(Program, AWindowFallingBackFromOpenGlIsLimitedToTheSoftwareScale)
{
    if (!fs::exists(test_bios()) || !fs::exists(test_disc())) GTEST_SKIP() << "no test BIOS or test disc in this build";
    TempDir dir;
    // 8K lines at 4x supersampling ask for 32x of OpenGL; no OpenGL 3.3
    // context can be had (Mesa held to 3.0), so the window falls back to the
    // software presenter, which draws at 4x at most.
    const RunResult r =
        run_program({"--bios", test_bios().string(), "--disc", test_disc().string()}, dir.path(),
                    {"PSX_NO_LAUNCHER=1", "SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                     "PSX_INTERNAL_RESOLUTION=4320", "PSX_SUPERSAMPLE=4.0", "LIBGL_ALWAYS_SOFTWARE=1",
                     "MESA_GL_VERSION_OVERRIDE=3.0"});
    // The fallback can only be tested if OpenGL was asked for in the first place, and the command
    // line above does not force a renderer.
    if (r.output.find("vandrosel: renderer backend requested: opengl\n") == std::string::npos)
        GTEST_SKIP() << "the player's renderer here is not OpenGL";
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const size_t asked = r.output.find("vandrosel: internal resolution 8K (reference 240 lines): 32x requested\n");
    const size_t fell = r.output.find("vandrosel: GL context creation failed (");
    // At 32x, OpenGL's own limit prints nothing, so this line can come only from the second check,
    // made for the software renderer.
    const size_t clamped = r.output.find("vandrosel: supersampling 32x clamped to 4x (software maximum)\n");
    ASSERT_NE(asked, std::string::npos) << r.output;
    ASSERT_NE(fell, std::string::npos) << r.output;
    ASSERT_NE(clamped, std::string::npos) << r.output;
    // The order matters: the limit depends on the renderer in use, so the software limit can be
    // applied only after the OpenGL context has failed.
    EXPECT_LT(asked, fell);
    EXPECT_LT(fell, clamped);
}

//---- the software presenter ------------------------------------------------------------------------------------
// A window at the bring-up's size on SDL's offscreen driver: the screenshot of
// a presented 320 x 240 picture is the display area scaled to the 640 x 480
// canvas, pixel for pixel.
// Keeps every module loaded now in memory: SDL unloads what it opened at its
// end, and the leak checker cannot attribute what a module allocated once the
// module is gone.
static int pin_module(struct dl_phdr_info* info, size_t, void*)
{
    // The main program is listed with an empty name and needs no pinning. RTLD_NOLOAD opens only
    // what is already in memory, and RTLD_NODELETE keeps it there; the handle is not closed on
    // purpose.
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // A non-zero return would stop dl_iterate_phdr at this module and leave the rest unpinned.
    return 0;
}

// Compares the screenshot with gpu_display_pixel_argb, so the colour conversion is taken from the
// GPU code and the test itself checks position and scaling.
TEST(Presenter, TheWindowShowsTheDisplayArea)
{
    // Keeps SDL from connecting to a session bus, which the test does not need.
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");   // SDL keeps its own copy of the environment
    // SDL's own software renderer: no GL driver is loaded (its allocations
    // outlive the test and would read as leaks).
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) GTEST_SKIP() << "no offscreen video driver: " << SDL_GetError();
    // The height goes in as 0 and is worked out from the width and the 4:3 shape: 640 * 3 / 4 =
    // 480.
    int32_t w = 640, h = 0;
    clamp_window_aspect_in(&w, &h, 4, 3, 0, 0);
    ASSERT_EQ(h, 480);
    sdl_window = SDL_CreateWindow("presenter test", w, h, 0);
    ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
    // Scale 1 without smoothing keeps the picture at its native size, so no blended colours can
    // appear and an exact comparison is possible.
    g_video_scale = 1;
    g_video_aa = false;
    g_swap_interval = 0;

    // The GPU has to be initialised before the picture is written, since the pattern goes straight
    // into its memory.
    gpu_init();
    uint16_t* vram = gpu_get_vram();
    // Red follows x, green follows y and blue their exclusive or, five bits each, so neighbours
    // differ and a shifted or swapped axis is noticed. Pixel (33, 2) gets red 1, green 2 and blue
    // 3, which is 0x0C41. Rows are 1024 pixels apart, the width of video memory.
    for (uint32_t y = 0; y < 240; y++)
        for (uint32_t x = 0; x < 320; x++) vram[y * 1024 + x] = static_cast<uint16_t>((x & 31) | ((y & 31) << 5) | (((x ^ y) & 31) << 10));
    gpu_write_gp1(0x08000001);   // 320 x 240, NTSC, 15-bit
    // The display area starts at the top left of video memory, where the pattern was written.
    gpu_write_gp1(0x05000000);
    // Horizontal range 0x260 to 0xC60: 2560 clocks, at 8 clocks per pixel in this mode, give 320
    // pixels.
    gpu_write_gp1(0x06C60260);
    // Vertical range 16 to 256, packed ten bits each, gives 240 lines.
    gpu_write_gp1(0x07040010);
    gpu_write_gp1(0x03000000);   // display on

    TempDir dir;
    const fs::path shot = dir / "shot.png";
    // The request only notes the path; the next presented frame takes the picture. It must
    // therefore come before host_sw_present_frame, and the sequence number is read in between to
    // show that this frame served it.
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    const uint32_t seq = present_shot_seq();
    EXPECT_EQ(host_sw_present_frame(), 1);
    ASSERT_EQ(present_shot_seq(), seq + 1);
    ASSERT_EQ(present_shot_ok(), 1u);

    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    int iw = 0, ih = 0, n = 0;
    // The last argument asks for three channels whatever the file holds, which the byte arithmetic
    // below depends on.
    unsigned char* img = stbi_load(shot.c_str(), &iw, &ih, &n, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(iw, 640);
    EXPECT_EQ(ih, 480);
    int mismatches = 0;
    // Both loops stop after five differences, so a picture that is wrong everywhere does not flood
    // the log with 307200 failures.
    for (int y = 0; y < ih && mismatches < 5; y++)
        for (int x = 0; x < iw && mismatches < 5; x++) {
            // Each source pixel covers a 2 x 2 block of the canvas, so halving the coordinates
            // finds it: (639, 479) belongs to (319, 239).
            const uint32_t want = gpu_display_pixel_argb(&info, static_cast<uint32_t>(x / 2), static_cast<uint32_t>(y / 2));
            const unsigned char* p = img + (y * iw + x) * 3;
            // The image was loaded without alpha, so full opacity is put in to match the form of
            // the expected value.
            const uint32_t got = 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            if (got != want) {
                ++mismatches;
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " != " << want;
            }
        }
    stbi_image_free(img);
    // Pinning comes before the presenter and SDL are shut down, because that is when modules are
    // unloaded. Done later, there would be nothing left to pin.
    dl_iterate_phdr(pin_module, nullptr);
    host_presenter_destroy();
    SDL_Quit();
    // The hints would otherwise steer any later use of SDL in this process to the offscreen driver
    // and the software renderer.
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
}
