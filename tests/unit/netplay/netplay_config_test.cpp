// netplay_config_test.cpp - the configuration record (defaults, environment,
// options), the start-failure text, the exit texts, the boot-mismatch hold
// and the Start diagnostics' lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay_test_support.h"
#include "psx_mod_netplay.h"
#include "psx_netplay_front.h"

using netplay_test::ScopedEnv;

namespace {

// Every variable the environment step reads, removed for the test.
struct CleanNetEnv {
    // A variable set in the developer's shell would change the expected defaults, so any new
    // variable read by the environment step has to be added here too. A null value stands for "not
    // set".
    ScopedEnv e[13] = {{"PSX_NETPLAY", nullptr},         {"PSX_NET_SLOT", nullptr},
                       {"PSX_NET_SLOTS", nullptr},       {"PSX_NET_INPUT_PLAYER", nullptr},
                       {"PSX_NET_DELAY", nullptr},       {"PSX_NET_PREDICTION", nullptr},
                       {"PSX_NET_SESSION_ID", nullptr},  {"PSX_NET_BIND", nullptr},
                       {"PSX_NET_PEER", nullptr},        {"PSX_NET_TRANSPORT", nullptr},
                       {"PSX_NET_FORCE_TURN", nullptr},  {"PSX_NET_MODE", nullptr},
                       {"PSX_NET_HOST_SPECTATES", nullptr}};
    ScopedEnv memcard{"PSX_NET_GUEST_MEMCARD", nullptr};
};

// Starts from a record full of 0xA5, so a byte that the defaults function skips differs from the
// zeroed record it is compared with.
PsxNetplayConfig defaults()
{
    PsxNetplayConfig c;
    std::memset(&c, 0xA5, sizeof c);   // every byte must be written
    psx_netplay_config_defaults(&c);
    return c;
}

// The profile registry outlives a test, so it is emptied on both sides. env is a member and thus
// covers SetUp, the test body and TearDown.
class NetplayConfig : public ::testing::Test {
protected:
    void SetUp() override { psx_mod_netplay_registry_reset(); }
    void TearDown() override { psx_mod_netplay_registry_reset(); }
    CleanNetEnv env;
};

TEST_F(NetplayConfig, DefaultsFillAZeroedRecord)
{
    const PsxNetplayConfig c = defaults();
    PsxNetplayConfig want;
    // Zeroing first matters because memcmp looks at the whole record, including the bytes of bind
    // after its terminator and any padding.
    std::memset(&want, 0, sizeof want);
    want.slots = 2;
    want.input_player = -1;
    want.delay = 2;
    want.prediction = 4;
    want.match_id = 1;
    std::strcpy(want.bind, "0.0.0.0:7777");
    EXPECT_EQ(std::memcmp(&c, &want, sizeof c), 0);
    psx_netplay_config_defaults(nullptr);   // ignored
}

TEST_F(NetplayConfig, EnvironmentRows)
{
    // Static storage keeps the profile valid until TearDown has emptied the registry, even if the
    // registry holds on to the pointer.
    static const PSXModNetplayProfile no_rollback = {"sim", "v1", 0, 1, 0, 0, nullptr, nullptr, 0,
                                                     nullptr, nullptr, nullptr, nullptr};
    const std::string long_bind(80, 'x');
    // The checks are plain function pointers, so their lambdas cannot capture anything; the
    // expected long texts are built again inside them.
    const struct {
        const char* why;
        // A null value here does not unset the variable: the loop below replaces it with the 80
        // characters of long_bind.
        std::vector<std::pair<const char*, const char*>> vars;
        bool profile_refuses_rollback;
        bool preset_enabled;
        void (*check)(const PsxNetplayConfig&);
    } cases[] = {
        {"numbers take their leading digits", {{"PSX_NET_SLOT", "3x"}, {"PSX_NET_DELAY", "junk"}, {"PSX_NET_SLOTS", "-2"}},
         false, false,
         [](const PsxNetplayConfig& c) {
             // "3x" gives 3, and "junk" has no leading digits and gives 0 rather than keeping the
             // default of 2. "-2" is stored as it is, so this step does no range check.
             EXPECT_EQ(c.slot, 3);
             EXPECT_EQ(c.delay, 0);
             EXPECT_EQ(c.slots, -2);
             // A variable with a number does not switch netplay on, unlike the command-line
             // options tested below.
             EXPECT_EQ(c.enabled, 0);
         }},
        {"\"rb\" is rollback", {{"PSX_NET_MODE", "rb"}}, false, false,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.rollback, 1); }},
        {"a longer text beginning with rb is not", {{"PSX_NET_MODE", "rbx"}}, false, false,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.rollback, 0); }},
        {"a profile refusing rollback forces 0", {{"PSX_NET_MODE", "rollback"}}, true, false,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.rollback, 0); }},
        {"host spectates \"0\" clears, \"yes\" sets", {{"PSX_NET_HOST_SPECTATES", "0"}, {"PSX_NET_GUEST_MEMCARD", "yes"}},
         false, false,
         [](const PsxNetplayConfig& c) {
             EXPECT_EQ(c.host_spectates, 0);
             EXPECT_EQ(c.guest_memcard, 1);
         }},
        {"PSX_NETPLAY \"0\" never clears", {{"PSX_NETPLAY", "0"}}, false, true,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.enabled, 1); }},
        {"PSX_NETPLAY \"1\" sets", {{"PSX_NETPLAY", "1"}}, false, false,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.enabled, 1); }},
        {"transport ice", {{"PSX_NET_TRANSPORT", "ice"}}, false, false,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.transport, NETPLAY_TRANSPORT_ICE); }},
        {"transport LAN", {{"PSX_NET_TRANSPORT", "LAN"}}, false, false,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.transport, NETPLAY_TRANSPORT_LAN); }},
        {"another transport changes nothing", {{"PSX_NET_TRANSPORT", "Lan"}}, false, false,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.transport, NETPLAY_TRANSPORT_NONE); }},
        {"bind cut at 63, session unsigned", {{"PSX_NET_BIND", nullptr}, {"PSX_NET_SESSION_ID", "4294967295"}}, false,
         false,
         [](const PsxNetplayConfig& c) {
             // 63 characters remain of the 80, which leaves room for the terminator.
             EXPECT_EQ(std::string(c.bind), std::string(63, 'x'));
             // The largest 32-bit value does not fit a signed 32-bit number, so it shows that the
             // id is read as unsigned.
             EXPECT_EQ(c.match_id, 4294967295u);
         }},
        {"an empty value changes nothing", {{"PSX_NET_PEER", ""}, {"PSX_NET_FORCE_TURN", ""}}, false, false,
         [](const PsxNetplayConfig& c) {
             EXPECT_STREQ(c.peer, "");
             EXPECT_EQ(c.force_turn, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // SetUp runs once for the test, not for each row, so without this a profile from an
        // earlier row would still refuse rollback in the later ones.
        psx_mod_netplay_registry_reset();
        if (c.profile_refuses_rollback) {
            ASSERT_EQ(psx_mod_register_netplay_profile(&no_rollback), 1);
        }
        // The variables must stay set until apply_env has run, and they are released at the end of
        // the pass so that the next row starts without them. Growing the vector moves only the
        // pointers, never the ScopedEnv objects.
        std::vector<std::unique_ptr<ScopedEnv>> set;
        for (const auto& [name, value] : c.vars)
            set.push_back(std::make_unique<ScopedEnv>(name, value != nullptr ? value : long_bind.c_str()));
        // The order matters: the defaults write every byte, so the preset has to follow them, and
        // the environment comes last because it changes only what its variables name. The preset
        // shows that PSX_NETPLAY "0" leaves an enabled record enabled.
        PsxNetplayConfig cfg = defaults();
        cfg.enabled = c.preset_enabled ? 1 : 0;
        psx_netplay_apply_env(&cfg);
        c.check(cfg);
    }
}

TEST_F(NetplayConfig, OptionsSetTheirFieldAndAskForNetplay)
{
    const std::string long_peer(70, 'p');
    const struct {
        const char* why;
        std::vector<std::string> args;
        int consumed;   // 1: taken as a netplay option
        void (*check)(const PsxNetplayConfig&);
    } cases[] = {
        {"--netplay", {"--netplay"}, 1, [](const PsxNetplayConfig& c) { EXPECT_EQ(c.enabled, 1); }},
        {"--net-slot", {"--net-slot", "1"}, 1,
         [](const PsxNetplayConfig& c) {
             // Every accepted option also switches netplay on; slot and enabled are checked
             // together here.
             EXPECT_EQ(c.slot, 1);
             EXPECT_EQ(c.enabled, 1);
         }},
        {"--net-input-player", {"--net-input-player", "2"}, 1,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.input_player, 2); }},
        {"--net-delay", {"--net-delay", "5"}, 1, [](const PsxNetplayConfig& c) { EXPECT_EQ(c.delay, 5); }},
        {"--net-session-id", {"--net-session-id", "77"}, 1,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.match_id, 77u); }},
        {"--net-bind", {"--net-bind", "1.2.3.4:9"}, 1,
         [](const PsxNetplayConfig& c) { EXPECT_STREQ(c.bind, "1.2.3.4:9"); }},
        {"--net-peer cut at 63", {"--net-peer", std::string(70, 'p')}, 1,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(std::string(c.peer), std::string(63, 'p')); }},
        {"a value missing: ignored whole", {"--net-delay"}, 0,
         [](const PsxNetplayConfig& c) {
             // An option without its value leaves no trace: the delay keeps its default of 2,
             // netplay stays off and the index does not move.
             EXPECT_EQ(c.delay, 2);
             EXPECT_EQ(c.enabled, 0);
         }},
        {"not a netplay option", {"--renderer", "opengl"}, 0,
         [](const PsxNetplayConfig& c) { EXPECT_EQ(c.enabled, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The first word takes the place of the program name, so the options start at index 1.
        std::vector<std::string> words = {"vandrosel"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // These pointers lead into the strings of words, so words must not grow or change once
        // argv is filled.
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        PsxNetplayConfig cfg = defaults();
        int i = 1;
        EXPECT_EQ(psx_netplay_apply_option(&cfg, static_cast<int>(argv.size()), argv.data(), &i), c.consumed);
        // The index is left on the last word taken, for a caller whose loop then steps on by one.
        // "--net-slot 1" makes three words and ends at 2; "--netplay" makes two and stays at 1.
        EXPECT_EQ(i, c.consumed ? static_cast<int>(argv.size()) - 1 : 1);   // the value was consumed
        c.check(cfg);
    }
}

TEST(NetplayFailureText, EveryCodeAndKind)
{
    // The two lengths sit on either side of the limit: 80 characters are still printed, 81 are
    // not.
    const std::string long_text(81, 'a'), short_text(80, 'a');
    const struct {
        const char* why;
        // A missing library outweighs everything else: the first row has a port and error 98 as
        // well, yet its text mentions neither.
        int code, have_library;
        // An empty host is shown as 0.0.0.0. The port is cut to five digits, so "h:12345678"
        // reports port 12345.
        const char* bind;
        const char* peer;
        // With code -3 the kind picks the sentence: 1 is the port, 2 the listen address, 3 the
        // socket and 4 the peer address; 9 falls back to the general text. The error numbers 98,
        // 48 and 10048 lead to the same advice, whichever system runs the test.
        int kind, error;
        // The system's own text follows the number only if it is short enough and has no control
        // character. Otherwise the colon goes with it and the number stands alone.
        const char* system_text;
        std::string want;
    } cases[] = {
        {"no library", -3, 0, ":7777", "", 1, 98, "x",
         "This build has no netplay: it was built without the netplay library."},
        {"access denied (POSIX)", -3, 1, ":7777", "", 1, 13, "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 13). The operating system does not allow this "
         "port. Choose another port and start again."},
        {"address in use (POSIX)", -3, 1, ":7777", "", 1, 98, "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or the operating system "
         "holds that port. Choose another port and start again."},
        {"address in use (other POSIX family)", -3, 1, "10.0.0.1:7777", "", 1, 48, "",
         "Netplay could not open UDP port 7777 on 10.0.0.1 (system error 48). Another program or the operating system "
         "holds that port. Choose another port and start again."},
        {"address in use (Windows sockets)", -3, 1, ":7777", "", 1, 10048, "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the operating "
         "system holds that port. Choose another port and start again."},
        {"address not available names the host alone", -3, 1, ":7777", "", 1, 99, "",
         "Netplay could not listen on 0.0.0.0 (system error 99). That address is not one of this computer's addresses. "
         "Check the listen address and start again."},
        {"other error with its text", -3, 1, "h:12345678", "", 1, 5, "I/O error",
         "Netplay could not open UDP port 12345 on h (system error 5: I/O error)."},
        {"a text of 80 is kept", -3, 3, "", "", 3, 7, short_text.c_str(),
         "Netplay could not open a network socket (system error 7: " + short_text + ")."},
        {"a text of 81 is dropped", -3, 3, "", "", 3, 7, long_text.c_str(),
         "Netplay could not open a network socket (system error 7)."},
        {"a control character drops the text", -3, 3, "", "", 3, 7, "bad\nline",
         "Netplay could not open a network socket (system error 7)."},
        {"listen address", -3, 1, "nonsense", "", 2, 0, "",
         "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
        {"peer address", -3, 1, "", "peer.example:1", 4, 0, "",
         "Netplay could not start: the other player's address \"peer.example:1\" could not be used."},
        {"no kind", -3, 1, "0.0.0.0:7777", "", 9, 0, "", "Netplay could not start its connection on 0.0.0.0:7777."},
        {"online", -4, 1, "", "", 0, 0, "", "Netplay could not start the online connection."},
        {"another code", -9, 1, nullptr, nullptr, 0, 0, nullptr, "Netplay could not start (code -9)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        char out[512];
        // Filling the buffer makes a missing terminator visible, as the letters after the text
        // would then end up in the comparison.
        std::memset(out, 'z', sizeof out);
        netplay_start_failure_text(c.code, c.have_library, c.bind, c.peer, c.kind, c.error, c.system_text, out,
                                   sizeof out);
        EXPECT_EQ(std::string(out), c.want);
    }
    char small[8];
    // Eight bytes hold the seven letters of "Netplay" and the terminator.
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", small, sizeof small);
    EXPECT_STREQ(small, "Netplay");   // cut and terminated
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", nullptr, 10);   // nothing happens
}

TEST(NetplayExit, ReasonTextsAndTheBootMismatchHold)
{
    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    // Null tells the caller that there is no text for this reason. "netplay_peer" is only the
    // beginning of a known reason, so the whole name has to match.
    EXPECT_EQ(netplay_exit_reason_text("netplay_start_failed"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text("netplay_peer"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);

    // The arguments are the start, the present time and the length of the hold. 3099 - 100 is 2999
    // and still waits; 3100 - 100 reaches 3000 and is final.
    EXPECT_EQ(netplay_boot_mismatch_final(100, 3099, 3000), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(100, 3100, 3000), 1);
    // Unsigned subtraction carries over the wrap: from 0xFFFFFF00 it is 256 to zero and 3000 more,
    // so 3256 have passed.
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFF00u, 3000, 3000), 1);   // across the wrap
    // A start of 0 means that no mismatch is being held, so no present time, however late, makes
    // it final.
    for (uint32_t now : {0u, 3000u, 100000u, 0xFFFFFFFFu}) EXPECT_EQ(netplay_boot_mismatch_final(0, now, 3000), 0);
}

// The switches are read from the environment once and then remembered. The reset before each test
// lets it choose its own settings, and the one afterwards keeps them from reaching the next test.
class StartDiag : public ::testing::Test {
protected:
    void SetUp() override { psx_start_diag_reset(); }
    void TearDown() override { psx_start_diag_reset(); }
    // Only text ended by a newline counts as a line; an unfinished rest is dropped, so the size
    // check in a test would notice a missing line end.
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
            out.push_back(text.substr(start, at - start));
        return out;
    }
};

TEST_F(StartDiag, ConsumerWritesOneLinePerEdgeOrNewTick)
{
    // Has to be set before the first call below, because that call reads the switch and remembers
    // the answer.
    ScopedEnv on("PSX_START_CONSUMER", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    // A cleared bit means pressed: 0xFFFF has no button down, and 0xFFF7 has bit 3 cleared, which
    // is Start. The first note has no earlier state to compare with, so its edge is "-".
    psx_start_consumer_note(0, 5, 0xFFFF);
    psx_start_consumer_note(0, 5, 0xFFFF);   // same tick, same state: nothing
    psx_start_consumer_note(0, 5, 0xFFF7);   // pressed on the same tick
    psx_start_consumer_note(0, 6, 0xFFF7);   // new tick, unchanged
    psx_start_consumer_note(0, 7, 0xFFFF);   // released
    psx_start_consumer_note(2, 7, 0xFFFF);   // no such slot
    const std::vector<std::string> l = lines(testing::internal::GetCapturedStderr());
    // The banner and four notes. Of the six calls, the repeated one and the one for slot 2 write
    // nothing.
    ASSERT_EQ(l.size(), 5u);
    // rfind with position 0 tests whether the line begins with the text. The comparison stops
    // before wall_ms has a value, since that changes from run to run.
    EXPECT_EQ(l[0].rfind("vandrosel: start-consumer ON (PSX_START_CONSUMER=1", 0), 0u);
    EXPECT_EQ(l[1].rfind("vandrosel: start-consumer n=1 mode=offline sim=5 slot=0 start=0 edge=- buttons=ffff wall_ms=", 0),
              0u);
    // The bytes are the UTF-8 form of a down arrow for a press; the release below has an up arrow.
    EXPECT_NE(l[2].find("n=2 mode=offline sim=5 slot=0 start=1 edge=\xE2\x86\x93 buttons=fff7"), std::string::npos);
    EXPECT_NE(l[3].find("n=3 mode=offline sim=6 slot=0 start=1 edge=- "), std::string::npos);
    EXPECT_NE(l[4].find("n=4 mode=offline sim=7 slot=0 start=0 edge=\xE2\x86\x91 "), std::string::npos);
    EXPECT_NE(l[4].find(" resim=0"), std::string::npos);
}

TEST_F(StartDiag, BisectLinePrintsNaForUnknownStates)
{
    ScopedEnv on("PSX_START_BISECT", "1");
    testing::internal::CaptureStderr();
    // Negative states print as "na", here -1 for sdl and -5 for sio, and other nonzero ones as 1,
    // so latch 3 becomes latch=1. A null path prints as "?".
    psx_start_bisect_log(nullptr, 9, -1, 1, 0, -5, 3, 0, 1);
    const std::vector<std::string> l = lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].rfind("vandrosel: start-bisect ON (PSX_START_BISECT=1", 0), 0u);
    EXPECT_EQ(l[1].rfind("vandrosel: start-bisect n=1 mode=offline path=? wall_ms=", 0), 0u);
    EXPECT_NE(l[1].find(" sim=9 sdl=na cap=1 deb=0 sio=na latch=1 tip_hold=0 resim=1"), std::string::npos);
}

TEST_F(StartDiag, SwitchesAreOnOnlyForExactlyOneAndReadOnce)
{
    {
        // "true" does not count as on. With the switch off the frame counter stays at 0 and a note
        // writes nothing, not even the banner.
        ScopedEnv v("PSX_START_CONSUMER", "true");
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_start_consumer_enabled(), 0);
        EXPECT_EQ(psx_start_consumer_offline_frame(), 0u);
        psx_start_consumer_note(0, 1, 0xFFFF);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // The variable now has the accepted value, but the first answer is kept until the diagnostics
    // are reset.
    ScopedEnv later("PSX_START_CONSUMER", "1");
    EXPECT_EQ(psx_start_consumer_enabled(), 0);   // cached
    // A separate switch with its own remembered answer: it is first read below, so it comes up on
    // although the consumer switch is stuck at off.
    ScopedEnv spin("PSX_START_BISECT_SPIN", "1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_spin_log(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");   // this switch has no banner
}

}  // namespace
