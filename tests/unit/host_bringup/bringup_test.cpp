// bringup_test.cpp - the machine bring-up's rules, the guest's end, the
// front-end entry points, the post-load probe, the stack profile and the VR
// receipt; and the real program booting the project's test disc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "disc/cdrom.h"
#include "gpu/gpu_gp0_internal.h"
#include "host_test_support.h"
#include "input/controller_slots.h"
#include "psx_cpu.h"
#include "psx_fntrace.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/frontend.h"
#include "startup/machine.h"

using namespace host_test;

//---- fakes: the services the shutdown calls, the toasts and the mouse ------------------------------------
static std::vector<std::string> g_log;
static std::vector<std::pair<std::string, int32_t>> g_toasts;
static int g_mouse_resets;

void psx_local_mouse_clear(void) { g_log.push_back("mouse"); }
void psx_netplay_shutdown(void) { g_log.push_back("netplay"); }
void psx_rewind_shutdown(void) { g_log.push_back("rewind"); }
void memcard_flush_all(void) { g_log.push_back("memcards"); }
void autocompile_shutdown(void) { g_log.push_back("autocompile"); }
void overlay_autocapture_shutdown(void) { g_log.push_back("autocapture"); }
void overlay_capture_wait_pending(void) { g_log.push_back("capture_wait"); }
void overlay_capture_write_json(void) { g_log.push_back("capture_json"); }
void sdl_audio_session_close(void) { g_log.push_back("audio"); }
void close_player(PlayerInput&) { g_log.push_back("players"); }
void debug_server_shutdown(void) { g_log.push_back("debug_server"); }
void host_osd_push(const char* text, int32_t ms) { g_toasts.emplace_back(text, ms); }
void psx_local_mouse_reset(void) { ++g_mouse_resets; }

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
    cpu.read32 = [](uint32_t a) { return a ^ 0xFFFFFFFFu; };
    const std::string text = host_exit_trace_text(&cpu);
    EXPECT_EQ(text.rfind("{\n  \"final_pc\": \"0x80010040\",\n  \"final_ra\": \"0x80010008\",\n"
                         "  \"final_sp\": \"0x801FFF02\",\n  \"fntrace_seq\": ", 0), 0u) << text;
    const std::regex entry("\\{\"seq\":\\d+,\"frame\":\\d+,\"target\":\"0x[0-9A-F]{8}\"");
    const auto n = std::distance(std::sregex_iterator(text.begin(), text.end(), entry), std::sregex_iterator());
    EXPECT_EQ(static_cast<uint64_t>(n), g_fntrace_ring == nullptr ? 0 : std::min<uint64_t>(g_fntrace_seq, 128));
    EXPECT_NE(text.find("    {\"addr\":\"0x801FFEC0\",\"val\":\"0x7FE0013F\"},\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    {\"addr\":\"0x801FFF5C\",\"val\":\"0x7FE000A3\"}\n  ]\n}\n"), std::string::npos);
}

//---- bring-up rules ------------------------------------------------------------------------------------------
TEST(Bringup, ScaleLimitsPerRenderer)
{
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
        testing::internal::CaptureStdout();
        EXPECT_EQ(host_clamp_renderer_scale(c.scale, c.kind), c.want) << c.scale;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST(Bringup, ControllerDeadZones)
{
    int32_t global = 0, p1 = 0;
    host_controller_deadzones(-1, -1, &global, &p1);
    EXPECT_EQ(p1, 0xCCD);
    EXPECT_EQ(global, 0xCCD);
    host_controller_deadzones(5000, 40000, &global, &p1);
    EXPECT_EQ(p1, 32767);
    EXPECT_EQ(global, 32767);   // the global threshold takes player 1's value
    host_controller_deadzones(5000, -1, &global, &p1);
    EXPECT_EQ(p1, 5000);
}

TEST(Bringup, RosterOfThreeDiscsMountsTheRememberedDiscWhenTheChosenImageIsUnlisted)
{
    TempDir dir;
    std::vector<fs::path> discs;
    for (const char* n : {"d1.bin", "d2.bin", "d3.bin"}) {
        write_file(dir / n, std::string(2352 * 20, '\0'));
        discs.push_back(dir / n);
    }
    write_file(dir / "other.bin", std::string(2352 * 20, '\0'));
    cdrom_init(nullptr);
    EXPECT_EQ(host_set_up_roster(discs, (dir / "other.bin").string(), 2), 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 3);
    EXPECT_EQ(host_set_up_roster(discs, (dir / "d3.bin").string(), 2), 3);   // a listed disc wins
    EXPECT_EQ(host_set_up_roster({discs[0]}, (dir / "d1.bin").string(), 2), 0);   // one disc: no roster
    EXPECT_EQ(cdrom_disc_roster_count(), 3);                                        // the drive untouched
}

//---- front-end entry points ----------------------------------------------------------------------------------
class FrontEnd : public testing::Test {
protected:
    void SetUp() override
    {
        host_frontend_reset();
        host_frontend_set_ticks([]() -> uint64_t { return 10000; });
        g_toasts.clear();
        g_mouse_resets = 0;
    }
    void TearDown() override
    {
        host_frontend_set_ticks(nullptr);
        host_frontend_reset();
    }
};

TEST_F(FrontEnd, NativeVblankRate)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(59), 0);
    EXPECT_EQ(psx_mod_set_native_vblank_rate(1001), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vandrosel: mod rejected invalid native VBlank rate 59 FPS\n"
                                                      "vandrosel: mod rejected invalid native VBlank rate 1001 FPS\n");
    EXPECT_FALSE(g_mod_native_vblank_rate);

    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(60), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n");
    EXPECT_NEAR(g_frame_period_ms, 16.6667, 1e-4);
    EXPECT_NEAR(g_guest_frame_period_ms, 16.6667, 1e-4);
    EXPECT_EQ(g_video_vsync, 1);   // 60 keeps vsync

    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(120), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(g_frame_period_ms, 8.3333, 1e-4);
    EXPECT_EQ(g_video_vsync, 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_native_vblank_rate(0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "vandrosel: mod selected uncapped native guest VBlank pacing\n");
    EXPECT_EQ(g_frame_period_ms, 0.0);
    EXPECT_EQ(g_guest_frame_period_ms, 0.0);
}

TEST_F(FrontEnd, SettersCheckTheirRanges)
{
    testing::internal::CaptureStderr();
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
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    EXPECT_EQ(psx_mod_set_disc_speed(0, 8), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 8);

    EXPECT_EQ(psx_mod_allow_direct_shortcut(2), 1);
    EXPECT_EQ(g_direct_shortcut_allowed, 1u << 2);
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 300), 1);
    EXPECT_TRUE(g_mod_rumble.small);
    EXPECT_EQ(g_mod_rumble.large, 255);
    EXPECT_TRUE(g_mod_rumble.active);
}

TEST_F(FrontEnd, SaveStateToastsAndTheInputGuard)
{
    psx_frontend_on_savestate_notify(0, 0, 1);
    psx_frontend_on_savestate_notify(0, 4, 0);
    psx_frontend_on_savestate_notify(1, 2, 0);
    EXPECT_EQ(g_mouse_resets, 0);   // a failed load touches neither the mouse nor the guard
    EXPECT_EQ(g_savestate_input_guard_min_until, 0u);
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    psx_frontend_on_savestate_notify(1, 0, 1);
    psx_frontend_on_savestate_refused(0, 0, "Save states are off for this title");
    const std::vector<std::pair<std::string, int32_t>> want{{"Saved slot 1", 2000},
                                                            {"Save failed slot 5", 2000},
                                                            {"Load failed slot 3", 2000},
                                                            {"Loaded slot 1", 2000},
                                                            {"Save states are off for this title", 3000}};
    EXPECT_EQ(g_toasts, want);
    EXPECT_EQ(g_mouse_resets, 1);
    EXPECT_EQ(g_savestate_input_guard_min_until, 10090u);
    EXPECT_EQ(g_savestate_input_guard_max_until, 10700u);
}

//---- post-load probe -------------------------------------------------------------------------------------------
TEST(PostLoadProbe, GpuTrafficEveryFramePrintsTheFirst32EveryFifteenthAndDone)
{
    ScopedEnv on("PSX_POST_LOAD_PROBE", "10");
    post_load_probe_reset();
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    for (int f = 0; f < 320; f++) {   // frames past the 300 print nothing
        ++gp0_write_count;
        post_load_probe_on_vblank(0, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::vector<int> lines;
    const std::regex line("post_load_probe #(\\d+):");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        lines.push_back(std::stoi((*it)[1]));
    std::vector<int> want;
    for (int i = 1; i <= 32; i++) want.push_back(i);
    for (int i = 45; i <= 300; i += 15) want.push_back(i);
    EXPECT_EQ(lines, want);
    EXPECT_EQ(want.size(), 32u + 18u);
    EXPECT_NE(err.find("post_load_probe DONE: n=300"), std::string::npos) << err.substr(err.size() - 400);
    post_load_probe_reset();
}

TEST(PostLoadProbe, OffUnlessTheSwitchStartsWithOne)
{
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
    g_stack_prof_seq = 0;
    char small[128];
    stack_profile_json(small, sizeof small);
    EXPECT_NE(std::string(small).find("\"count\":0,\"samples\":[]}"), std::string::npos) << small;

    for (uint32_t n = 0; n < 600; n++) g_stack_prof[n % HOST_STACK_PROF_RING] = HostStackSample{n * 128, n};
    g_stack_prof_seq = 600;
    std::vector<char> big(64 * 1024);
    const int len = stack_profile_json(big.data(), big.size());
    const std::string text(big.data());
    EXPECT_EQ(static_cast<size_t>(len), text.size());
    EXPECT_NE(text.find("\"count\":512,\"samples\":[{\"f\":11264,\"kb\":88},"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 24), "},{\"f\":76672,\"kb\":599}]}");

    char guard[32];
    std::memset(guard, 'X', sizeof guard);
    const int n16 = stack_profile_json(guard, 16);
    EXPECT_EQ(n16, 15);
    EXPECT_EQ(std::strlen(guard), 15u);
    for (size_t i = 16; i < sizeof guard; i++) EXPECT_EQ(guard[i], 'X') << i;
    g_stack_prof_seq = 0;
}

TEST(StackProfile, DebugKeyAnswersUnavailableTruncated)
{
    char buf[10];
    EXPECT_EQ(psx_debug_toggle_key('d', buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "unavailab");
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
    ScopedEnv slot("PSX_LOAD_SLOT", "12");
    openxr_ready_reset();
    openxr_ready_report_tick(7);
    const std::string text = slurp(dir / "ready.json");
    EXPECT_EQ(text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_request_invalid\",\"frame\":7,", 0), 0u)
        << text;
    fs::remove(dir / "ready.json");
    openxr_ready_report_tick(8);   // one receipt per game
    EXPECT_FALSE(fs::exists(dir / "ready.json"));
    openxr_ready_reset();
}

//---- the real program on the test disc ---------------------------------------------------------------------------
static fs::path test_bios() { return fs::path(VANDROSEL_BINARY_DIR) / "tests" / "bios" / "testbios.bin"; }
static fs::path test_disc() { return fs::path(VANDROSEL_BINARY_DIR) / "bin" / "testdisc" / "vandrosel-test.cue"; }

TEST(Program, HeadlessRunOfTheTestDiscEndsWithTheExitTrace)
{
    if (!fs::exists(test_bios()) || !fs::exists(test_disc()))
        GTEST_SKIP() << "no test BIOS or test disc in this build (no guest toolchain or genisoimage)";
    TempDir dir;
    const RunResult r = run_program({"--headless", "--bios", test_bios().string(), "--disc", test_disc().string()},
                                    dir.path(), {"PSX_NO_LAUNCHER=1"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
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
    EXPECT_EQ(static_cast<uint64_t>(n), std::min<uint64_t>(seq, 128));
    EXPECT_NE(trace.find("\"final_pc\": \"0x00000000\""), std::string::npos);
    // The program's main returned to its start-up code, the frame count on its stack.
    EXPECT_NE(trace.find("\"final_ra\": \"0x8001"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"val\":\"0x0000012C\""), std::string::npos) << "300 frames";
}

TEST(Program, HiddenOpenGlRunNeedsAContext)
{
    if (!fs::exists(test_bios()) || !fs::exists(test_disc()))
        GTEST_SKIP() << "no test BIOS or test disc in this build";
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DISPLAY")[0] == '\0')
        GTEST_SKIP() << "no display for a hidden OpenGL window (the OpenGL tests run under Xvfb)";
    TempDir dir;
    const RunResult r =
        run_program({"--headless-opengl", "--bios", test_bios().string(), "--disc", test_disc().string()}, dir.path(),
                    {"PSX_NO_LAUNCHER=1"});
    if (r.exit_code == 1 && r.output.find("vandrosel: hidden OpenGL validation unavailable") != std::string::npos)
        GTEST_SKIP() << "no OpenGL 3.3 core context here: " << r.output.substr(0, 400);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("vandrosel: renderer backend requested: opengl (hidden context)\n"), std::string::npos);
    EXPECT_NE(r.output.find("vandrosel: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 "
                            "controllers=0)\n"),
              std::string::npos)
        << r.output;
}
