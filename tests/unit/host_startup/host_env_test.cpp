// The start-up environment: the parses with their own syntax, the records
// the machine bring-up reads, and game-mode detection.
#include <gtest/gtest.h>

#include "host_test_support.h"
#include "startup/game_mode.h"
#include "startup/host_env.h"
#include "video/internal_resolution.h"

using host_test::ScopedEnv;

TEST(HostEnv, SupersampleParse)
{
    const struct {
        const char* text;
        int ok;
        int32_t milli;
    } cases[] = {
        {"2.5x", 1, 2500}, {"2.5X", 1, 2500}, {"1", 1, 1000},   {"4", 1, 4000},     {"1.2345", 1, 1234},
        {"3.", 1, 3000},   {"2.5xx", 0, 0},   {"5", 0, 0},      {"0.5", 0, 0},      {"", 0, 0},
        {"x", 0, 0},       {".5", 0, 0},      {"2,5", 0, 0},    {"101", 0, 0},      {"-2", 0, 0},
        {"4.001", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A marker no row produces: on refusal the output must be left untouched.
        int32_t milli = -7;
        EXPECT_EQ(host_parse_supersample(c.text, &milli), c.ok);
        EXPECT_EQ(milli, c.ok ? c.milli : -7);
    }
}

TEST(HostEnv, SupersampleRefusalNamesTheAcceptedRange)
{
    // The second x makes the text malformed. The reader must then leave has_supersample false and
    // say so on stdout, quoting the text as given.
    ScopedEnv v("PSX_SUPERSAMPLE", "2.5xx");
    testing::internal::CaptureStdout();
    HostRendererEnv e;
    host_env_read_renderer(&e);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(e.has_supersample);
    EXPECT_NE(out.find("vandrosel: PSX_SUPERSAMPLE=2.5xx not understood (1.0..4.0)\n"), std::string::npos) << out;
}

// Slots run from 0 to 11 and must be whole numbers without trailing characters. The scale must be
// above 0 and at most 8.
TEST(HostEnv, LoadSlotAndFovScaleParses)
{
    const struct {
        const char* text;
        int ok;
        int32_t slot;
    } slots[] = {{"0", 1, 0}, {"11", 1, 11}, {"12", 0, 0}, {"3a", 0, 0}, {"-1", 0, 0}, {"", 0, 0}};
    for (const auto& c : slots) {
        SCOPED_TRACE(c.text);
        int32_t slot = -5;
        EXPECT_EQ(host_parse_load_slot(c.text, &slot), c.ok);
        EXPECT_EQ(slot, c.ok ? c.slot : -5);
    }
    const struct {
        const char* text;
        int ok;
    } fovs[] = {{"1.25", 1}, {"8", 1}, {"2 ", 1}, {"0", 0}, {"9", 0}, {"1.5x", 0}, {"nan", 0}, {"inf", 0}, {"", 0}};
    // Only the verdict is checked here. A trailing blank is accepted while a trailing letter is
    // not, and nan and inf are refused although number parsers commonly read them.
    for (const auto& c : fovs) {
        SCOPED_TRACE(c.text);
        double v = -1;
        EXPECT_EQ(host_parse_fov_scale(c.text, &v), c.ok);
    }
}

// Reads the session record twice, first with the listed variables cleared and then with them set.
TEST(HostEnv, SessionSwitchesAndTheirDefaults)
{
    HostSessionEnv defaults;
    {
        // The inner scope ends these overrides before the second set below is put in place.
        ScopedEnv a("PSX_LOAD_SLOT", nullptr), b("PSX_PARITY_WATCH", nullptr), c("PSX_PARITY_TRACE", nullptr),
            d("PSX_DEVTRACE", nullptr);
        host_env_read_session(&defaults);
    }
    // load_slot_state tells apart unset (0) and malformed (-1), so a bad value is not mistaken for
    // no value.
    EXPECT_EQ(defaults.load_slot_state, 0);
    EXPECT_EQ(defaults.parity_tcb, 0xA000E35Cu);
    EXPECT_EQ(defaults.parity_watch_count, 6);
    EXPECT_FALSE(defaults.devtrace);

    // The empty item between the two commas is skipped, which is why two addresses are counted and
    // not three.
    ScopedEnv slot("PSX_LOAD_SLOT", "3a"), watch("PSX_PARITY_WATCH", "0x10,,020"), tcb("PSX_PARITY_TCB", "0x80001000"),
        dev("PSX_DEVTRACE", "1"), trace("PSX_PARITY_TRACE", "");
    HostSessionEnv e;
    host_env_read_session(&e);
    EXPECT_EQ(e.load_slot_state, -1);   // malformed: the bring-up reports it
    EXPECT_STREQ(e.load_slot_text, "3a");
    ASSERT_EQ(e.parity_watch_count, 2);
    EXPECT_EQ(e.parity_watch[0], 0x10u);
    // Octal 020 is 16; read as decimal it would be 20.
    EXPECT_EQ(e.parity_watch[1], 020u);   // leading zero: octal
    EXPECT_EQ(e.parity_tcb, 0x80001000u);
    EXPECT_FALSE(e.parity_trace);          // set but empty is off
    EXPECT_TRUE(e.devtrace);
}

// The named choices have codes of their own: native is 1, display is -1 and auto is -2. Names
// ignore case, and "4K" becomes its line count, 2160. The number "1" is refused although 1 is the
// code for native; plain numbers are accepted from 2 to 8640.
TEST(HostEnv, InternalResolutionParse)
{
    const struct {
        const char* text;
        int ok;
        int32_t code;
    } cases[] = {{"native", 1, 1}, {"4K", 1, 2160}, {"Display", 1, -1}, {"auto", 1, -2}, {"2", 1, 2},
                 {"8640", 1, 8640}, {"8641", 0, 0}, {"1", 0, 0},       {"720p ", 0, 0}, {"", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t code = 99;
        EXPECT_EQ(psx_ir_parse(c.text, &code), c.ok);
        EXPECT_EQ(code, c.ok ? c.code : 99);
    }
}

// Rows give the sources in order of weight, with the command line's choice last in the braces: 1
// or 0 there decides at once, and -1 leaves it open. PSX_GAME_MODE comes next, then the session
// signs. The reason names the source that decided, even when the answer is off.
TEST(GameMode, DetectionRules)
{
    const struct {
        const char* why;
        PsxGameModeEnv env;
        int on;
        const char* reason;
    } cases[] = {
        {"desktop", {}, 0, "desktop"},
        {"two zeros are on", {"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {"a single zero is off", {"0", nullptr, nullptr, nullptr, -1}, 0, "PSX_GAME_MODE"},
        {"--no-game-mode wins", {"1", "gamescope", nullptr, "1", 0}, 0, "--no-game-mode"},
        {"--game-mode", {nullptr, nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {"empty PSX_GAME_MODE falls through", {"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {"gamescope display", {nullptr, "GNOME", "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {"Steam gamepad UI", {nullptr, nullptr, "", "1", -1}, 1, "Steam gamepad session"},
        {"Steam UI must be exactly 1", {nullptr, nullptr, nullptr, "10", -1}, 0, "desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.env, &reason), c.on);
        EXPECT_STREQ(reason, c.reason);
    }
    const char* reason = nullptr;
    // A null environment is a valid argument and means off, with a reason of its own.
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
}
