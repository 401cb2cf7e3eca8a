// selfcheck_test.cpp - the determinism self-check: the clamps of its
// variables, the mash words against a table worked out independently
// (tests/tools/selfcheck_mash_table.py), and whole windows on a machine
// whose "game" is a deterministic step per frame: PASS, the injected fault
// seen by the cold compare only, prime 0, and a save state during recording.
#include <cstdlib>
#include <string>

#include "../savestate/savestate_fakes.h"
#include "state/selfcheck_internal.h"

namespace {

constexpr uint32_t kHint = 0x80010040;
jmp_buf s_jmp;

const char* const kVars[] = {"PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN", "PSX_RB_SELFCHECK_FAULT",
                             "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_MASH", "PSX_RB_SELFCHECK_MASH_RATE",
                             "PSX_RB_SELFCHECK_MASH_SEED"};

TEST(SelfcheckConfig, Clamps)
{
    const struct { const char* var; const char* value; uint32_t SelfcheckConfig::*field; uint32_t want; } cases[] = {
        {"PSX_RB_SELFCHECK_SPAN", "200", &SelfcheckConfig::span, 120},
        {"PSX_RB_SELFCHECK_SPAN", "1", &SelfcheckConfig::span, 4},
        {"PSX_RB_SELFCHECK_SPAN", "", &SelfcheckConfig::span, 32},
        {"PSX_RB_SELFCHECK_INTERVAL", "50", &SelfcheckConfig::interval, 120},
        {"PSX_RB_SELFCHECK_INTERVAL", "9999999", &SelfcheckConfig::interval, 1000000},
        {"PSX_RB_SELFCHECK_INTERVAL", "x", &SelfcheckConfig::interval, 600},
        {"PSX_RB_SELFCHECK_PRIME", "9", &SelfcheckConfig::prime, 4},
        {"PSX_RB_SELFCHECK_PRIME", "0", &SelfcheckConfig::prime, 0},
        {"PSX_RB_SELFCHECK_MASH_RATE", "0", &SelfcheckConfig::rate, 1},
        {"PSX_RB_SELFCHECK_MASH_RATE", "250", &SelfcheckConfig::rate, 100},
        {"PSX_RB_SELFCHECK_MASH_SEED", "0", &SelfcheckConfig::seed, 1},
        {"PSX_RB_SELFCHECK_MASH_SEED", "", &SelfcheckConfig::seed, 12648430},
    };
    for (const auto& c : cases) {
        for (const char* v : kVars) unsetenv(v);
        setenv(c.var, c.value, 1);
        SelfcheckConfig cfg;
        selfcheck_read_config(&cfg);
        EXPECT_EQ(cfg.*c.field, c.want) << c.var << "=\"" << c.value << "\"";
    }
    for (const char* v : kVars) unsetenv(v);
}

class SelfcheckTest : public SavestateTest {
protected:
    void SetUp() override
    {
        SavestateTest::SetUp();
        SavestatePollHooks h = *savestate_poll_hooks();
        h.resume_at = [](uint32_t pc) {
            g_poll.resumed_pc = pc;
            g_poll.resumes++;
            longjmp(s_jmp, 1);
        };
        savestate_set_poll_hooks(&h);
        ctx_.pc = kHint;   // the snapshot's resume PC, so that pass 1 matches the recording
    }
    void TearDown() override
    {
        selfcheck_reset();
        SavestateTest::TearDown();
    }
    void arm(uint32_t span, uint32_t prime, int fault, int mash = 0)
    {
        SelfcheckConfig cfg = {120, span, prime, 75, 12648430, fault, mash};
        selfcheck_arm_for_test(&cfg, &ctx_, memory_get_bios_checksum(), STATE_TEST_ENTRY, 2);
    }
};

// The frame's "game": a counter in RAM and some guest time, nothing else.
void game_frame()
{
    psx_write_word(0x80001000, psx_read_word(0x80001000) + 1);
    state_advance(3000);
}

// One host frame: the game, the frame's end, the check point, the present.
// Nothing with a destructor lives here: a reload jumps back into it.
void host_frame(CPUState* ctx)
{
    if (setjmp(s_jmp) != 0) return;
    game_frame();
    psx_selfcheck_finish_frame(0);
    psx_selfcheck_poll(ctx, kHint);
    psx_selfcheck_flush_load();
}

std::string run_window(CPUState* ctx, int frames)
{
    testing::internal::CaptureStderr();
    for (int f = 0; f < frames && selfcheck_windows_passed() + selfcheck_windows_failed() == 0; f++) host_frame(ctx);
    return testing::internal::GetCapturedStderr();
}

bool has(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }

TEST_F(SelfcheckTest, ADeterministicGamePasses)
{
    arm(8, 1, 0);
    const std::string log = run_window(&ctx_, 200);
    EXPECT_TRUE(has(log, "win#1 snap boundary=2 pc=0x80010040")) << log;
    EXPECT_TRUE(has(log, "win#1 ambient-prime done")) << log;
    EXPECT_TRUE(has(log, "win#1 replay#2 begin pc=0x80010040 span=8 post_load MATCH parts=-")) << log;
    EXPECT_TRUE(has(log, "win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; restore-drift ")) << log;
    EXPECT_TRUE(has(log, "(pass=1 fail=0)\n")) << log;
    EXPECT_EQ(g_poll.resumes, 4);   // prime, then three counted passes
    EXPECT_EQ(selfcheck_phase(), 1);
}

TEST_F(SelfcheckTest, TheInjectedFaultShowsInTheColdCompareOnly)
{
    arm(32, 1, 1);
    const std::string log = run_window(&ctx_, 400);
    EXPECT_TRUE(has(log, "win#1 fault injected idx=16")) << log;
    EXPECT_TRUE(has(log, "win#1 COLD idx=16 parts=ram")) << log;
    EXPECT_TRUE(has(log, "PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=1/32")) << log;
    EXPECT_EQ(selfcheck_windows_passed(), 1u);
}

TEST_F(SelfcheckTest, PrimeZeroStartsCountedPassOne)
{
    arm(4, 0, 0);
    const std::string log = run_window(&ctx_, 200);
    EXPECT_FALSE(has(log, "ambient-prime")) << log;
    EXPECT_TRUE(has(log, "win#1 load ambient pre pass=1 via=present")) << log;
    EXPECT_TRUE(has(log, "win#1 replay#1 begin")) << log;
    EXPECT_EQ(g_poll.resumes, 3);
}

TEST_F(SelfcheckTest, ASaveDuringRecordingAbortsTheWindow)
{
    configure();
    arm(8, 1, 0);
    testing::internal::CaptureStderr();
    for (int f = 0; f < 4; f++) host_frame(&ctx_);
    ASSERT_EQ(selfcheck_phase(), 3);
    ASSERT_EQ(savestate_request_save(0), 1);
    host_frame(&ctx_);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(log, "win#1 aborted (user savestate during record)")) << log;
    EXPECT_EQ(selfcheck_phase(), 1);
}

// A reload whose snapshot a device refuses after earlier sections were
// applied: the backup puts the running machine back and the window aborts.
TEST_F(SelfcheckTest, AFailedReloadKeepsTheRunningMachine)
{
    arm(4, 0, 0);
    testing::internal::CaptureStderr();
    for (int f = 0; f < 40 && selfcheck_phase() != 4; f++) {   // up to the reload, not through it
        game_frame();
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_poll(&ctx_, kHint);
    }
    ASSERT_EQ(selfcheck_phase(), 4);
    size_t len = 0;
    uint8_t* blob = selfcheck_blob(&len);
    ASSERT_NE(blob, nullptr);
    Bytes head;
    std::vector<StateSection> secs = state_split(Bytes(blob, blob + len), &head);
    for (StateSection& sec : secs)
        if (sec.tag == BS_TAG_CPU_TIMING) sec.stored[41] = 33;   // scoreboard cursor past its 33 slots
    const Bytes bad = state_join(head, secs);
    ASSERT_EQ(bad.size(), len);
    std::memcpy(blob, bad.data(), len);
    (void)state_save(&ctx_, true);
    const uint32_t before = netplay_master_digest(&ctx_);
    EXPECT_EQ(g_poll.resumes, 0);
    psx_selfcheck_flush_load();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(log, "win#1 aborted (snap load failed)")) << log;
    (void)state_save(&ctx_, true);
    EXPECT_EQ(netplay_master_digest(&ctx_), before);
    EXPECT_EQ(selfcheck_phase(), 1);
    EXPECT_EQ(g_poll.resumes, 0);
}

TEST_F(SelfcheckTest, MashWordsMatchTheReferenceTable)
{
    // tests/tools/selfcheck_mash_table.py 12648430 75 20
    const uint16_t want[20] = {0x7F7F, 0x7F7F, 0xFCBF, 0xFCBF, 0xFCBF, 0xFCBF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF,
                               0xFFFF, 0xF77F, 0xF77F, 0xEBF7, 0xEBF7, 0xEBF7, 0xEBF7, 0xFFFF, 0xFFFF, 0xDFFF};
    arm(8, 1, 0, 1);
    uint16_t word = 0;
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(psx_selfcheck_mash_override(&word), 1);
        EXPECT_EQ(word, want[i]) << "frame " << i;
        uint16_t again = 0;
        psx_selfcheck_mash_override(&again);
        EXPECT_EQ(again, word) << "one draw per frame";
        psx_selfcheck_finish_frame(1);   // held: the frame counts, no window starts
    }
    arm(8, 1, 0, 0);
    EXPECT_EQ(psx_selfcheck_mash_override(&word), 0);
}

}  // namespace
