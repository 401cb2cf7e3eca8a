// netplay_glue_test.cpp - the host's netplay glue against fake host
// services: the aspect code of a commit, a failed start (process exit or
// return to the lobby), the soft exit's reason, the admit stall limit, the
// held-frame re-present interval, the present-gap cap and the local viewport.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "input/controller_slots.h"
#include "netplay_test_support.h"
#include "psx_netplay.h"
#include "psx_netplay_front.h"
#include "startup/netplay_glue.h"

using netplay_test::ScopedEnv;

namespace {

// Holds the answers the fake services give and the calls they record. The callbacks capture
// nothing and reach it through the global h, so a test steers the glue by assigning fields and
// reads the effects back from the same object.
struct HostFake {
    uint64_t now_ms = 1000;
    int netplay_active = 0;
    uint64_t boot_mismatch_ms = 0;
    int lobby_requested = 0;
    // -1 stands for "no exit requested"; the soft exit passes 0, so a default of 0 could not tell
    // the two apart.
    int exit_code = -1;
    int gl = 0, vk = 0;
    double period_ms = 50.0;
    int presents = 0;
    int32_t video_num = 4, video_den = 3;
    std::vector<std::string> aspects;
};
HostFake h;

// Starts from a copy of the real host's table and replaces the services the tests steer or
// observe. A service not replaced here keeps the real behaviour, so a test that depends on one has
// to override it itself.
NetplayGlueHost fake_host()
{
    NetplayGlueHost t = *netplay_glue_default_host();
    t.sdl_ms = [] { return h.now_ms; };
    t.mono_ms = [] { return h.now_ms; };
    t.netplay_active = [] { return h.netplay_active; };
    t.boot_mismatch_since_ms = [] { return h.boot_mismatch_ms; };
    t.request_lobby_return = [] { h.lobby_requested = 1; };
    t.lobby_return_requested = [] { return h.lobby_requested; };
    t.restore_vsync = [] {};
    t.shutdown_and_exit = [](int code) { h.exit_code = code; };
    t.frame_period_ms = [] { return h.period_ms; };
    t.gl_active = [] { return h.gl; };
    t.vk_active = [] { return h.vk; };
    // The comma expression counts the call and then returns 1. The OpenGL and software callbacks
    // share one counter, so the tests count re-presents without caring which of the two paths was
    // taken.
    t.gl_present_hold_last = [] { return ++h.presents, 1; };
    t.sw_present_held = [] { return ++h.presents, 1; };
    t.heartbeat_paused = [](int) {};
    t.headless = [] { return 1; };
    // Both aspect callbacks append to one list, so a test can check the order of fixed and
    // adaptive calls as well as their values.
    t.set_fixed_aspect = [](int n, int d) { h.aspects.push_back("fixed " + std::to_string(n) + ":" + std::to_string(d)); };
    t.set_adaptive_aspect = [](int n, int d) {
        h.aspects.push_back("adaptive " + std::to_string(n) + ":" + std::to_string(d));
    };
    t.video_aspect = [](int32_t* n, int32_t* d) {
        *n = h.video_num;
        *d = h.video_den;
    };
    return t;
}
// Has static storage because the glue is handed its address and goes on using it: a callback
// replaced after SetUp takes effect at the next call.
NetplayGlueHost g_fake_host;

class NetplayGlue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state is renewed before the glue is reset and given the host, so nothing from an
        // earlier test can be read through the callbacks.
        h = HostFake{};
        g_fake_host = fake_host();
        netplay_glue_reset();
        netplay_glue_set_host(&g_fake_host);
    }
    void TearDown() override
    {
        netplay_glue_set_host(nullptr);
        netplay_glue_reset();
    }
    // Members are constructed before SetUp runs, so both variables are already overridden when
    // netplay_glue_reset is called there, and the shell's own settings do not reach the tests.
    ScopedEnv timing{"PSX_NETPLAY_TIMING", nullptr}, stall{"PSX_NET_ADMIT_STALL_MS", nullptr};
};

TEST_F(NetplayGlue, AspectCodes)
{
    // 64:27 and 2560:1080 are both about 2.370 while 21:9 is 2.333, yet all three give code 2, so
    // the match cannot be an exact comparison with 21:9.
    EXPECT_EQ(netplay_aspect_code(64, 27), 2);   // what "21:9" displays really are
    EXPECT_EQ(netplay_aspect_code(2560, 1080), 2);
    EXPECT_EQ(netplay_aspect_code(21, 9), 2);
    EXPECT_EQ(netplay_aspect_code(16, 9), 1);
    EXPECT_EQ(netplay_aspect_code(32, 18), 1);
    EXPECT_EQ(netplay_aspect_code(4, 3), 0);
    EXPECT_EQ(netplay_aspect_code(0, 0), 0);
    // Dividing -16 by -9 would give the 16:9 ratio, so the signs have to be looked at before the
    // ratio. Zero and negative sizes fall back to code 0.
    EXPECT_EQ(netplay_aspect_code(-16, -9), 0);
}

TEST_F(NetplayGlue, AFailedStartEndsTheProcessOrReturnsToTheLobby)
{
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.enabled = 1;
    cfg.slot = 1;
    const int32_t rc = psx_netplay_start(&cfg);
    ASSERT_LT(rc, 0);   // no transport in this build

    testing::internal::CaptureStderr();
    // Outside the lobby the result is 1, the code the process ends with. After
    // netplay_glue_set_from_lobby(1) the same failure gives -1 and asks for the lobby instead.
    EXPECT_EQ(netplay_start_failed(rc, &cfg), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built without the "
              "netplay library. (slot=1 bind=0.0.0.0:7777 peer=)\n");
    EXPECT_EQ(h.lobby_requested, 0);
    EXPECT_EQ(h.exit_code, -1);   // start-up ends with code 1, not the soft exit

    netplay_glue_set_from_lobby(1);
    // The lobby path writes to both streams. Each capture has to be collected before the same
    // stream can be captured again, so stderr is fetched below even though its text was already
    // checked.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(netplay_start_failed(rc, &cfg), -1);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrosel: netplay ended (netplay_start_failed) \xE2\x80\x94 returning to lobby\n");
    EXPECT_EQ(h.lobby_requested, 1);
    EXPECT_STREQ(netplay_glue_exit_reason_text(),
                 "This build has no netplay: it was built without the netplay library.");
}

TEST_F(NetplayGlue, SoftExitReportsAHeldBootMismatch)
{
    // Any non-zero time marks a held boot mismatch. It takes precedence over the reason passed in:
    // the caller says the peer disconnected, but the player is told about the different start.
    h.boot_mismatch_ms = 500;
    testing::internal::CaptureStderr();
    netplay_soft_exit("netplay_peer_disconnect");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: The match ended: the players' consoles started differently (different BIOS image or boot "
              "settings).\n");
    EXPECT_EQ(h.exit_code, 0);

    h = HostFake{};
    testing::internal::CaptureStderr();
    netplay_soft_exit("netplay_peer_disconnect");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vandrosel: The match ended: the other player left or stopped responding.\n");
    // Also puts exit_code back to -1, so the 0 checked at the end comes from the soft exit without
    // a text and not from an earlier one.
    h = HostFake{};
    testing::internal::CaptureStderr();
    netplay_soft_exit("netplay_barrier_escape");   // no text: no line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(h.exit_code, 0);
}

TEST_F(NetplayGlue, AdmitStallLimit)
{
    // The limits 2000 and 600000 are themselves accepted. A value outside them is not clamped:
    // 1999 gives the default 20000, not 2000, and so do text and an unset variable.
    const struct {
        const char* value;
        uint32_t want;
    } cases[] = {{"1999", 20000}, {"600001", 20000}, {"2000", 2000}, {"600000", 600000}, {"abc", 20000}, {nullptr, 20000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        ScopedEnv v("PSX_NET_ADMIT_STALL_MS", c.value);
        // The value is cached, so the reset must come after the variable is set; without it each
        // case would see the first case's result.
        netplay_glue_reset();
        EXPECT_EQ(netplay_admit_stall_limit_ms(), c.want);
    }
    // 5000 lies within the accepted range, so only the cached 20000 from the last loop case, which
    // had the variable unset, can explain the result.
    ScopedEnv v("PSX_NET_ADMIT_STALL_MS", "5000");
    EXPECT_EQ(netplay_admit_stall_limit_ms(), 20000u);   // read once
}

TEST_F(NetplayGlue, HeldFrameIsPresentedAtMostOncePerInterval)
{
    // The interval follows the frame period within 8 to 33 ms: 50.0 is cut to 33, 5.0 is raised to
    // 8, and 16.6 becomes 17 rather than being truncated to 16.
    EXPECT_EQ(netplay_hold_interval_ms(50.0), 33u);
    EXPECT_EQ(netplay_hold_interval_ms(5.0), 8u);
    EXPECT_EQ(netplay_hold_interval_ms(16.6), 17u);
    const struct {
        double period_ms;
        uint64_t first_again;
    } cases[] = {{50.0, 33}, {5.0, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period_ms);
        // Forgets the time of the last present. The second case sets the clock back to 1000, and
        // its first tick must present at once.
        netplay_glue_reset();
        h.presents = 0;
        h.period_ms = c.period_ms;
        h.now_ms = 1000;
        netplay_hold_last_present_tick();
        EXPECT_EQ(h.presents, 1);
        // One millisecond before the interval ends nothing may be presented. For 50.0 that is
        // 1032, and the second present comes at 1033.
        h.now_ms = 1000 + c.first_again - 1;
        netplay_hold_last_present_tick();
        EXPECT_EQ(h.presents, 1);
        h.now_ms = 1000 + c.first_again;
        netplay_hold_last_present_tick();
        EXPECT_EQ(h.presents, 2);
    }
    // At 5000 the interval is long over, so the Vulkan flag alone keeps the count at 2.
    h.vk = 1;   // the Vulkan presenter does not re-present
    h.now_ms = 5000;
    netplay_hold_last_present_tick();
    EXPECT_EQ(h.presents, 2);
}

TEST_F(NetplayGlue, PresentGapsKeepAtMost128)
{
    // Replaces the fixture's unset value; the reset that follows lets the glue take in the new
    // setting.
    ScopedEnv on("PSX_NETPLAY_TIMING", "1");
    netplay_glue_reset();
    netplay_note_present();   // netplay inactive: nothing
    EXPECT_EQ(netplay_present_gaps(nullptr, 0), 0u);
    h.netplay_active = 1;
    // 130 presents give 129 gaps, one more than the buffer keeps.
    for (int k = 0; k <= 129; k++) {
        // Present 5 comes 3 ms late, at 2083 between 2064 and 2096, so gap 4 is 19 and gap 5 is
        // 13; the others stay at 16.
        h.now_ms = 2000 + 16u * static_cast<uint64_t>(k) + (k == 5 ? 3 : 0);
        netplay_note_present();
    }
    // The four zeroed entries past the cap reveal a copy that runs on too far.
    uint32_t gaps[NETPLAY_PRESENT_GAPS_CAP + 4] = {};
    EXPECT_EQ(netplay_present_gaps(gaps, NETPLAY_PRESENT_GAPS_CAP + 4), NETPLAY_PRESENT_GAPS_CAP);
    EXPECT_EQ(gaps[0], 16u);
    EXPECT_EQ(gaps[4], 19u);
    EXPECT_EQ(gaps[5], 13u);
    EXPECT_EQ(gaps[NETPLAY_PRESENT_GAPS_CAP], 0u);   // the 129th was not stored
}

TEST_F(NetplayGlue, LocalViewportAspect)
{
    // Aspect 4 follows the video aspect and turns 64:27 into the nominal 21:9. Aspect 3 makes two
    // calls, and the fixed 16:9 must come before the adaptive 21:9. Without netplay or without a
    // split the host's aspect is left alone.
    const struct {
        const char* why;
        int split, aspect;
        int32_t video_num, video_den;
        bool netplay;
        std::vector<std::string> want;
    } cases[] = {
        {"fixed with a 64:27 video aspect", 1, 4, 64, 27, true, {"fixed 21:9"}},
        {"fixed with an exact 21:9 video aspect", 1, 4, 21, 9, true, {"fixed 21:9"}},
        {"fixed with 16:9", 1, 4, 16, 9, true, {"fixed 16:9"}},
        {"adaptive", 1, 3, 4, 3, true, {"fixed 16:9", "adaptive 21:9"}},
        {"21:9", 1, 2, 4, 3, true, {"fixed 21:9"}},
        {"netplay off", 1, 1, 4, 3, false, {}},
        {"no split", 0, 1, 4, 3, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        h.aspects.clear();
        h.video_num = c.video_num;
        h.video_den = c.video_den;
        netplay_glue_set_local_viewport(c.split, c.aspect);
        apply_netplay_local_viewport_aspect(c.netplay);
        EXPECT_EQ(h.aspects, c.want);
    }
}

TEST_F(NetplayGlue, ProbesWithoutALobbyClient)
{
    EXPECT_FALSE(ae_np_launch_is_ice_hub(1));   // the join information is a zero record
    EXPECT_FALSE(ae_np_launch_is_ice_hub(0));
    // Player 1's held Start answers for index 0 and must not leak into index 1.
    g_fake_host.start_held_player1 = [] { return 1; };
    EXPECT_TRUE(netplay_sdl_start_held(0));
    EXPECT_FALSE(netplay_sdl_start_held(1));
}

// The real host's answer: player 1 on a steering wheel is a JogCon.
TEST_F(NetplayGlue, AWheelIsPlayerOnesJogCon)
{
    const NetplayGlueHost* real = netplay_glue_default_host();
    g_players[0].wheel = 0;
    EXPECT_EQ(real->player1_jogcon(), 0);
    g_players[0].wheel = 1;
    EXPECT_EQ(real->player1_jogcon(), 1);
    // g_players is global and outlives the test, so the wheel is taken off again. The EXPECT
    // macros do not return early, so this line is reached even after a failed check.
    g_players[0].wheel = 0;
}

// Scale and batch are XORed into the first eight hex digits. At scale 1 without batch the plan, or
// the empty text, passes through unchanged. Leading zeros stay, as in "009e9a42", so the length
// does not change.
TEST(NetplayMatchProfile, PlanFingerprintAndGuestCycleScale)
{
    const std::string fp(64, 'a');
    const struct {
        const char* why;
        bool negotiate, lan, caps;
        uint32_t scale;
        bool batch;
        std::string want;
    } cases[] = {
        {"no negotiation, scale 1: empty", false, true, false, 1, false, ""},
        {"negotiated on the LAN: the plan", true, true, true, 1, false, fp},
        {"negotiated without lobby capabilities: the plan", true, false, false, 1, false, fp},
        {"the lobby's offer is agreed instead: empty", true, false, true, 1, false, ""},
        // 0x5C000002 folded into "aaaaaaaa": a^5 a^c a^0 a^0 a^0 a^0 a^0 a^2
        {"scale 2 over the plan", true, true, false, 2, false, "f6aaaaa8" + std::string(56, 'a')},
        // 0x5CB00003 folded into the fixed profile's first eight digits "5c2e9a41"
        {"scale 3, batch, no plan: the fixed profile", false, false, false, 3, true,
         "009e9a42d07b3f6e8a1c4d92b7e05f3a6d18c9e2f4a70b5d3e6c1a8f92d40b7e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(netplay_match_profile(c.negotiate, c.lan, c.caps, fp, c.scale, c.batch), c.want);
    }
}

// Without a window the software presenter cannot be prepared: the software
// rasteriser is the authority at scale 1, the lock stays off and the line
// says the present path failed.
TEST_F(NetplayGlue, ForcingTheSoftwareGpuWithoutAWindow)
{
    // The presentation state is global, so it is reset before the call and again at the end; the
    // software authority is dropped there too, or later tests would inherit it.
    netplay_presentation_reset();
    testing::internal::CaptureStderr();
    psx_frontend_netplay_force_sw_gpu();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrosel: netplay SW GPU forced but present path failed"), std::string::npos) << err;
    EXPECT_EQ(sw_faithful_authority(), 1);
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_EQ(gr_scale(), 1);
    // -1 is none of the expected values, so a flag that is not written shows up in the checks
    // below.
    int32_t lock = -1, gl = -1, native = -1;
    EXPECT_EQ(netplay_presentation_flags(&lock, &gl, &native), 0);
    EXPECT_EQ(gl, 0);
    EXPECT_EQ(native, 1);
    sw_set_faithful_authority(0);
    netplay_presentation_reset();
}

}  // namespace
