// The freeze watchdog: the classifier, the function diversity, the dump
// policy, the heartbeat file, the dump file and the stack capture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>

#include "diag/diag_internal.h"
#include "diag/freeze.h"
#include "diag_test_util.h"
#include "platform/plat_thread_capture.h"
#include "platform/plat_time.h"
#include "psx_diag.h"

namespace {

//---- classifier ----------------------------------------------------------------------------------
// A window of 20 records whose frame counter advances by `frames` in all,
// re-entry blocks by `reentry`; every record alike unless `differ` >= 0.
std::vector<FreezeWindowRec> window(uint64_t first_frame, int64_t frames, uint64_t reentry, int differ = -1)
{
    std::vector<FreezeWindowRec> w(FREEZE_WINDOW);
    for (int i = 0; i < FREEZE_WINDOW; i++) {
        // The last record lands exactly `frames` past the first, since the factor i /
        // (FREEZE_WINDOW - 1) reaches one at the final index. Records between are rounded toward
        // zero, so with 10 frames in all, record 1 still holds the first frame. A negative total
        // works through unsigned wrap-around: 50 with -3 ends on 47.
        w[i].frame = first_frame + static_cast<uint64_t>(frames * i / (FREEZE_WINDOW - 1));
        // This growth also ends exactly on `reentry`, so 30 * 20001 blocks over 30 frames come to
        // 20,001 a frame, just over the storm limit, while 30 * 20000 sits on it.
        w[i].exc_re = 1000 + reentry * static_cast<uint64_t>(i) / (FREEZE_WINDOW - 1);
        w[i].dirty_insns = 77;
        w[i].cur_fn = 0x80010000;
        w[i].store_pc = 0x80010020;
    }
    // A single record with another function is enough to make the window no longer uniform.
    if (differ >= 0) w[static_cast<size_t>(differ)].cur_fn = 0x80020000;
    return w;
}

int g_mdec_frames;   // the frames the MDEC test was asked about; -1 = not asked
// Both stubs note the frame count they are given, so a row can check not only the verdict but also
// whether the classifier asked at all.
int mdec_busy(uint32_t frames)
{
    g_mdec_frames = static_cast<int>(frames);
    return 1;
}
int mdec_idle(uint32_t frames)
{
    g_mdec_frames = static_cast<int>(frames);
    return 0;
}

// A diversity of -1 supplies no figure, so the verdict rests on comparing the window's own
// records. A figure of 9 makes even a uniform window healthy, while 8 does not. The MDEC test is
// reached only in rows that otherwise point to a spin, and it is asked about the elapsed frames
// plus one: a window from 50 to 60 asks about 11.
TEST(FreezeClassify, Table)
{
    const struct {
        const char* why;
        std::vector<FreezeWindowRec> w;
        int diversity;
        FreezeMdecTest mdec;
        uint32_t kind;
        int mdec_asked;   // frames the MDEC test is asked about, -1 none
    } cases[] = {
        {"still frame counter", window(50, 0, 0), -1, mdec_idle, FREEZE_HARD, -1},
        {"last frame below the first", window(50, -3, 0), -1, mdec_idle, FREEZE_HARD, -1},
        {"20,001 re-entry blocks a frame", window(50, 30, 30 * 20001), -1, mdec_idle, FREEZE_REENTRY_STORM, -1},
        {"20,000 a frame is no storm", window(50, 30, 30 * 20000), -1, mdec_idle, FREEZE_SPIN, 31},
        {"nine frames", window(50, 9, 0), -1, mdec_idle, FREEZE_SLOW_FRAMES, -1},
        {"one differing function", window(50, 10, 0, 7), -1, mdec_idle, FREEZE_HEALTHY, -1},
        {"all equal, ten frames", window(50, 10, 0), -1, mdec_idle, FREEZE_SPIN, 11},
        {"all equal, MDEC busy", window(50, 10, 0), -1, mdec_busy, FREEZE_HEALTHY, 11},
        {"all equal, no MDEC test", window(50, 10, 0), -1, nullptr, FREEZE_SPIN, -1},
        {"diversity 9", window(50, 10, 0), 9, mdec_idle, FREEZE_HEALTHY, -1},
        {"diversity 8 asks the MDEC test", window(50, 10, 0), 8, mdec_idle, FREEZE_SPIN, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The stubs write this only when called, so without the reset a row would see the number
        // left by an earlier one: the 20,000-a-frame row leaves 31, and the nine-frames row after
        // it expects -1.
        g_mdec_frames = -1;
        EXPECT_EQ(freeze_wedge_classify(c.w.data(), FREEZE_WINDOW, c.diversity, c.mdec), c.kind);
        EXPECT_EQ(g_mdec_frames, c.mdec_asked);
    }
    EXPECT_EQ(freeze_wedge_classify(nullptr, 20, -1, nullptr), FREEZE_HEALTHY);
    // The same data with all its records is a hard freeze, as the first row shows. Healthy here
    // therefore comes from the record count alone: one record gives no progress to measure.
    EXPECT_EQ(freeze_wedge_classify(window(50, 0, 0).data(), 1, -1, nullptr), FREEZE_HEALTHY);
    EXPECT_STREQ(freeze_kind_name(5), "spin_freeze");
    EXPECT_STREQ(freeze_kind_name(6), "unknown");
}

// Profile entries i: function i % g_kinds, flagged when i is in g_flagged.
uint32_t g_kinds;
// Entries below g_flag_below are reported as flagged. g_reads counts the calls, which shows how
// far the scan went before it stopped.
uint64_t g_reads, g_flag_below;
int profile(uint64_t i, uint32_t* fn, uint32_t* flag)
{
    // Counted before the check for the missing entry, so a failed read is part of the total too.
    g_reads++;
    if (i == 3) return 0;   // gone
    *fn = 0x80000000u + static_cast<uint32_t>(i % g_kinds);
    *flag = i < g_flag_below ? 1 : 0;
    return 1;
}

// The profile callback serves made-up entries by number, so no real profile is needed. The end of
// the range is exclusive, and the result stops at nine, the first figure that the classifier takes
// as healthy.
TEST(FreezeClassify, FunctionDiversity)
{
    g_kinds = 1000;
    g_flag_below = 0;
    g_reads = 0;
    // Entries 0..: the ninth distinct function is entry 9 (entry 3 is gone).
    EXPECT_EQ(freeze_window_fn_diversity(0, 100000, 0, profile), 9);
    EXPECT_EQ(g_reads, 10u);   // at once, not after the whole window
    // Entry 3 is still missing, but entry 7 maps to the same function, so all four are found. The
    // scan runs to the end of the range because nine is never reached.
    g_kinds = 4;
    EXPECT_EQ(freeze_window_fn_diversity(0, 100, 0, profile), 4);
    g_flag_below = 50;   // flagged samples do not count
    // Entries 0 to 49 are flagged, which leaves entry 50 alone and so one function.
    EXPECT_EQ(freeze_window_fn_diversity(0, 51, 0, profile), 1);
    // Shortening the range by one entry removes the only unflagged sample. The answer is then -1,
    // not 0, so the classifier sees an absent figure and not a low diversity.
    EXPECT_EQ(freeze_window_fn_diversity(0, 50, 0, profile), -1);
    EXPECT_EQ(freeze_window_fn_diversity(10, 20, 60, profile), -1);   // starts no earlier than the oldest
    // Nine slots match the point at which the set counts as full. The caller owns both the array
    // and the count, and the count has to start at zero.
    uint32_t set[9];
    uint32_t n = 0;
    for (uint32_t v = 0; v < 8; v++) EXPECT_EQ(freeze_distinct_add(set, &n, v), 0);
    // A duplicate leaves the count at eight, which is why the next new value, 8, is the ninth and
    // returns 1.
    EXPECT_EQ(freeze_distinct_add(set, &n, 3), 0);
    EXPECT_EQ(freeze_distinct_add(set, &n, 8), 1);
    // A value offered to a full set must not be stored: the count stays at nine, and a tenth write
    // would run past the array.
    EXPECT_EQ(freeze_distinct_add(set, &n, 99), 1);   // already full
    EXPECT_EQ(n, 9u);
}

//---- policy --------------------------------------------------------------------------------------
TEST(FreezePolicy, OneDumpOfEachClassPerRun)
{
    // The policy starts from all zeros: no episode open, nothing pending and neither class done.
    FreezeDumpPolicy p{};
    // A slow-frames wedge, then a hard freeze in the same episode: two dumps.
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_SLOW_FRAMES, 0), 1);
    // An approval stays pending until its outcome is reported, so each approved observe is
    // followed by this call; 1 means that the dump was written.
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SLOW_FRAMES, 0), 0);   // the episode already asked
    // A hard freeze belongs to a class of its own, so it gets its dump although the slow-frames
    // episode is still open.
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
    EXPECT_EQ(p.written, 2u);
    // Repeats inside an open episode are refused without being counted; the suppressed count is
    // for wedges that would have asked for a dump had their class not been used up.
    EXPECT_EQ(p.suppressed, 0u);
    // 20 healthy samples close the episode; later wedges only count as suppressed.
    for (int i = 0; i < 19; i++) freeze_dump_policy_observe(&p, FREEZE_HEALTHY, 0);
    // The boundary is checked from both sides: 19 healthy samples leave the episode open and the
    // next one closes it.
    EXPECT_EQ(p.episode_open, 1u);
    freeze_dump_policy_observe(&p, FREEZE_HEALTHY, 0);
    EXPECT_EQ(p.episode_open, 0u);
    // No spin has been dumped in this run, yet it is refused: it shares its class with slow
    // frames, and that class has had its dump.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_SPIN, 0), 0);
    EXPECT_EQ(p.suppressed, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);   // escalation: suppressed too
    EXPECT_EQ(p.suppressed, 2u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_FATAL, 0), 0);
    // A number that names no kind is refused like any other unapproved observation.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 9, 0), 0);
}

TEST(FreezePolicy, ThreeFailuresEndAClassAndFatalApprovesNothing)
{
    FreezeDumpPolicy p{};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 1) << i;   // a failure closes the episode
        freeze_dump_policy_record_result(&p, 0);
    }
    EXPECT_EQ(p.failed, 3u);
    // The class is marked done after the third failure even though no dump exists, which stops a
    // failing disk from causing endless attempts.
    EXPECT_EQ(p.hard_done, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_HARD, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_REENTRY_STORM, 1), 0);   // fatal set
    // The two refusals above add one suppression between them, not two.
    EXPECT_EQ(p.suppressed, 1u);
    freeze_dump_policy_record_result(&p, 1);   // nothing pending: nothing changes
    EXPECT_EQ(p.written, 0u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_REENTRY_STORM, 0), 0);   // the hard freeze's episode is open
    // The storm is of another class but does not outrank the open hard freeze, so that episode has
    // to be closed by 20 healthy samples before it can ask.
    for (int i = 0; i < 20; i++) freeze_dump_policy_observe(&p, FREEZE_HEALTHY, 0);
    ASSERT_EQ(freeze_dump_policy_observe(&p, FREEZE_REENTRY_STORM, 0), 1);   // the other class is still open
    EXPECT_EQ(p.pending, FREEZE_REENTRY_STORM);
}

//---- heartbeat and dump files --------------------------------------------------------------------
std::atomic<uint64_t> g_fake_frame;
// Apart from the frame, every value is fixed. Repeated ticks therefore look like a guest that
// stays in one function while frames advance, and the dump's text can be compared literally.
void fake_source(FreezeTick* t)
{
    *t = FreezeTick{};
    t->s.frame = g_fake_frame.load();
    t->s.cyc = 123456789;
    t->s.cur_fn = 0x80012340;
    t->s.store_pc = 0x80012344;
    t->s.i_stat = 0x1;
    t->s.sio_stat = 0x5;
    t->s.sio_ctrl = 0x1003;
    t->s.wall = 1700000000;
    t->s.exc_re = 4;
    t->s.dirty_insns = 99;
    t->total_checks = 1000;
    t->dispatch_count = 7;
    t->exc_entries = 12;
    t->i_mask = 0xD;
}

// With no folder set, the dumps and the heartbeat go beside the run report.
// Threads asking for the folder at the same moment (the watchdog's first
// heartbeat beside an early fatal dump) all get that folder, never the one
// above it.
TEST(FreezeFolder, ThreadsAskingAtOnceAllGetTheRunReportsFolder)
{
    // The expected folder is worked out from the report path on its own: the part before the last
    // slash, or "." when the path has none.
    const std::string report = psx_crash_trace_report_path();
    const size_t slash = report.rfind('/');
    const std::string want = slash == std::string::npos ? "." : report.substr(0, slash);
    for (int round = 0; round < 300; ++round) {
        // Clearing the folder in each round makes the four threads race to work it out again;
        // without this only the first round would exercise the race.
        freeze_set_folder(nullptr);
        std::atomic<bool> go{false};
        std::string got[4];
        std::thread askers[4];
        for (int i = 0; i < 4; ++i)
            askers[i] = std::thread([&go, &got, i] {
                // The threads spin on one flag so that their calls overlap as closely as possible.
                // Each writes its own slot of `got`, and the joins come before the slots are read,
                // so the strings need no lock.
                while (!go.load(std::memory_order_acquire)) {}
                got[i] = freeze_folder();
            });
        go.store(true, std::memory_order_release);
        for (std::thread& t : askers) t.join();
        for (const std::string& g : got) ASSERT_EQ(g, want) << "round " << round;
    }
    freeze_set_folder(nullptr);
}

// The watchdog's state is global, so each test starts from a reset with the fake source and its
// own folder, and undoes all of it afterwards.
class FreezeFiles : public ::testing::Test {
protected:
    DiagTempDir dir;
    void SetUp() override
    {
        freeze_reset_for_tests();
        freeze_set_source(fake_source);
        freeze_set_folder(dir.path.c_str());
        g_fake_frame = 1;
    }
    void TearDown() override
    {
        freeze_set_source(nullptr);
        freeze_set_folder(nullptr);
        freeze_reset_for_tests();
        // A test may have pointed this at a string of its own, which must not be left for the next
        // test; a reason left set would also keep the policy from approving dumps.
        g_psx_fatal_reason.store(nullptr);
    }
    std::string heartbeat() const { return diag_read_file(dir.file("psx_freeze_heartbeat.json")); }
    static size_t samples_in(const std::string& text)
    {
        size_t n = 0;
        // Every ring sample opens with this text, while the header's "wall_clock_epoch" does not
        // match it. Searching from p + 1 moves past the sample just counted.
        for (size_t p = text.find("{\"wall\":"); p != std::string::npos; p = text.find("{\"wall\":", p + 1)) n++;
        return n;
    }
};

TEST_F(FreezeFiles, HeartbeatAlwaysParsesWhileTicksRewriteIt)
{
    DIAG_REQUIRE_PYTHON();
    // One tick runs before the reader starts, so the file exists at its first open.
    freeze_heartbeat_tick();
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done.load()) {
            g_fake_frame++;
            freeze_heartbeat_tick();
        }
    });
    // The script prints nothing when all 500 reads parse, so the empty output expected below means
    // that no read met a half-written file.
    const std::string out = diag_python("import json,sys\n"
                                        "for i in range(500):\n"
                                        "    with open(sys.argv[1], 'rb') as f: d = json.loads(f.read())\n"
                                        "    assert d['backend'] and d['ring'], d\n",
                                        dir.file("psx_freeze_heartbeat.json"));
    done = true;
    ticker.join();
    EXPECT_EQ(out, "");
}

// A run that ends before the watchdog's second tick: the heartbeat written
// at the stop carries the frame the run ended on, and no dump is written.
TEST_F(FreezeFiles, StopWritesTheLastHeartbeat)
{
    g_fake_frame = 0;
    // The first heartbeat is written by the watchdog's own thread, hence the wait for the file
    // before its content is checked.
    freeze_heartbeat_start("test");
    while (heartbeat().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_NE(heartbeat().find("\"frame_count\":0,"), std::string::npos) << heartbeat().substr(0, 300);
    g_fake_frame = 321;
    freeze_heartbeat_stop();
    EXPECT_NE(heartbeat().find("\"frame_count\":321,"), std::string::npos) << heartbeat().substr(0, 300);
    // An rfind limited to position 0 is a prefix test: 0 means that the name starts with the text,
    // so any other result is wanted.
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        EXPECT_NE(e.path().filename().string().rfind("psx_freeze_dump", 0), 0u) << e.path();
}

TEST_F(FreezeFiles, PauseRestartsTheRingAndTheFatalReasonIsEscaped)
{
    // These samples carry frames 1 to 5, which is why a later search for frame 4 can tell whether
    // old samples outlived the pause.
    for (int i = 0; i < 5; i++, g_fake_frame++) freeze_heartbeat_tick();
    EXPECT_EQ(samples_in(heartbeat()), 5u);
    freeze_heartbeat_set_paused(1);
    // The tick under pause still writes the file, but with an empty ring.
    freeze_heartbeat_tick();
    EXPECT_EQ(samples_in(heartbeat()), 0u);
    freeze_heartbeat_set_paused(0);
    g_fake_frame = 500;
    for (int i = 0; i < 3; i++, g_fake_frame++) freeze_heartbeat_tick();
    const std::string h = heartbeat();
    EXPECT_EQ(samples_in(h), 3u);
    EXPECT_NE(h.find("{\"wall\":1700000000,\"frame\":500,"), std::string::npos);
    EXPECT_EQ(h.find("\"frame\":4,"), std::string::npos);

    // A fatal reason: quotes and backslashes escaped, a line break a blank,
    // cut at 383 characters of output.
    std::string reason = "say \"no\" \\ then\nstop ";
    reason += std::string(500, 'x');
    // Only the pointer is stored, so `reason` has to stay alive and unchanged through the tick
    // that follows.
    g_psx_fatal_reason.store(reason.c_str());
    freeze_heartbeat_tick();
    std::string want = "say \\\"no\\\" \\\\ then stop ";
    // The limit counts characters after escaping: the escaped opening takes 24, which leaves room
    // for 359 of the 500 x's.
    want += std::string(383 - want.size(), 'x');
    EXPECT_NE(heartbeat().find("  \"fatal\":\"" + want + "\",\n"), std::string::npos) << heartbeat().substr(0, 200);
    EXPECT_EQ(freeze_policy_get().written, 0u);   // a fatal run approves no dump
}

// Frames go on while the guest stays in one place: a spin freeze, told to
// the host only once its dump is written, so the dump can be named.
TEST_F(FreezeFiles, ASpinFreezeIsPublishedWithItsDump)
{
    for (int i = 0; i < FREEZE_WINDOW - 1; i++, g_fake_frame++) {
        freeze_heartbeat_tick();
        ASSERT_EQ(freeze_heartbeat_last_kind(), FREEZE_HEALTHY) << "fewer than 20 samples classify nothing";
    }
    // This is sample 20, and the window now spans frames 1 to 20. An advance of 19 is too much for
    // slow frames, and the constant function makes it a spin.
    freeze_heartbeat_tick();
    ASSERT_EQ(freeze_heartbeat_last_kind(), FREEZE_SPIN);
    char path[4096];
    freeze_last_dump_path(path, sizeof path);
    EXPECT_EQ(std::string(path).rfind((dir.path / "psx_freeze_dump_").string(), 0), 0u) << path;
    EXPECT_NE(diag_read_file(path).find("\"wedge_kind_name\":\"spin_freeze\""), std::string::npos);
}

TEST_F(FreezeFiles, DumpHeaderSectionsAndName)
{
    char name[128];
    ASSERT_EQ(freeze_dump_format_path(name, sizeof name, "psx-runtime", 1700000123, 4321, 2), 1);
    EXPECT_STREQ(name, "psx_freeze_dump_psx-runtime_1700000123_4321_2.json");
    // A buffer that is too small gives 0, so a truncated name is never taken for a good one.
    EXPECT_EQ(freeze_dump_format_path(name, 20, "psx-runtime", 1700000123, 4321, 2), 0);

    FreezeTick t;
    fake_source(&t);
    FreezeSample samples[2] = {t.s, t.s};
    // The two samples differ in the frame, so the check on ring entry 1 below also proves their
    // order.
    samples[1].frame = 2;
    ASSERT_EQ(freeze_dump_write(FREEZE_SLOW_FRAMES, &t, samples, 2, "psx-test", true), 1);
    std::string path;
    // The caller does not choose the end of the name, so the file is found by the backend and the
    // sample's wall time.
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.path().filename().string().rfind("psx_freeze_dump_psx-test_1700000000_", 0) == 0) path = e.path();
    ASSERT_FALSE(path.empty());
    const std::string text = diag_read_file(path);
    const std::string golden =
              "{\n  \"backend\":\"psx-test\",\n  \"wall_clock_epoch\":1700000000,\n  \"frame_count\":1,\n"
              "  \"psx_cycle_count\":123456789,\n  \"current_func\":\"0x80012340\",\n  \"last_store_pc\":\"0x80012344\",\n"
              "  \"total_checks\":1000,\n  \"dispatch_count\":7,\n  \"in_exception\":0,\n  \"exception_entries\":12,\n"
              "  \"exception_reentry_blocks\":4,\n  \"sio_stat\":\"0x0005\",\n";
    EXPECT_EQ(text.substr(0, golden.size()), golden);
    EXPECT_NE(text.find("  \"wedge_kind\":3,\n  \"wedge_kind_name\":\"slow_frames\",\n  \"caps\":{\"wtrace_all\":262144,"),
              std::string::npos);
    // Sections without data are still written as empty arrays, so a reader finds the same keys in
    // every such dump.
    EXPECT_NE(text.find("  \"wtrace_all\":[],\n  \"wtrace\":[],\n  \"frame_history\":[],\n"), std::string::npos);
    EXPECT_NE(text.find("  \"main_stack\":[],\n  \"main_stack_samples\":[],\n  \"native_blamed\":[]\n,\n  \"cpu\":{"),
              std::string::npos);
    if (diag_have_python()) {
        EXPECT_EQ(diag_check_json(path, {"heartbeat_ring.1.frame=2", "dirty_block=[]", "i_mask=0x0000000D",
                                         "ram_peeks.jal_target.len=0"}),
                  "");
    }
}

TEST(FreezeDumpDeathTest, AWriteFailureLeavesNoFile)
{
    DiagTempDir dir;
    // The size limit and the signal setting apply to a whole process, so they are changed in a
    // child. With SIGXFSZ ignored, a write past 2000 bytes returns an error instead of ending the
    // process, and the dump code has to remove its partial file.
    DIAG_IN_CHILD({
        freeze_set_folder(dir.path.c_str());
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {2000, 2000};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        FreezeTick t;
        fake_source(&t);
        EXPECT_EQ(freeze_dump_write(FREEZE_HARD, &t, &t.s, 1, "psx-test", true), 0);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    });
}

//---- stack capture -------------------------------------------------------------------------------
bool g_spin_stop;   // read with the compiler's atomic built-in: no call in the loop at any optimisation
std::atomic<int> g_spin_ready;

// Inlining would merge this loop into its caller, and the top address could then no longer be
// resolved to this name.
__attribute__((noinline)) void capture_spin_target(void)
{
    // Set from inside the function, so that the capture begins only once the thread is already
    // here.
    g_spin_ready = 1;
    volatile uint64_t n = 0;
    while (!__atomic_load_n(&g_spin_stop, __ATOMIC_RELAXED)) n = n + 1;
}

TEST(StackCaptureDeathTest, ReadsASpinningThreadAndRefusesItself)
{
    // The target is stopped and joined before the stack is checked, because a failed ASSERT
    // returns early and destroying a thread that is still joinable ends the process.
    DIAG_IN_CHILD({
        std::thread target([] {
            ASSERT_TRUE(plat_capture_register_current());
            uint64_t own[8];
            EXPECT_EQ(plat_capture_stack(own, 8, 50), -1);   // not from the target itself
            capture_spin_target();
        });
        while (!g_spin_ready.load()) plat_sleep_ms(1);
        uint64_t pcs[128];
        const int n = plat_capture_stack(pcs, 128, 50);
        __atomic_store_n(&g_spin_stop, true, __ATOMIC_RELAXED);
        target.join();
        ASSERT_GE(n, 3);
        PlatSymbol sym;
        ASSERT_TRUE(plat_symbolize(pcs[0], &sym));
        EXPECT_NE(std::string(sym.name).find("capture_spin_target"), std::string::npos) << sym.name;
        EXPECT_NE(std::string(sym.file).find("freeze_test.cpp"), std::string::npos) << sym.file;
        EXPECT_GT(sym.line, 0);
    });
}

// The capture depends on the target handling a signal. When that never happens, the caller has to
// give up at its 50 ms deadline with -1; the lower bound is 49 because the division to
// milliseconds rounds down.
TEST(StackCaptureDeathTest, ATargetThatBlocksTheSignalGivesNoStack)
{
    DIAG_IN_CHILD({
        std::atomic<bool> stop{false}, ready{false};
        std::thread target([&] {
            ASSERT_TRUE(plat_capture_register_current());
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            // Announced only after the mask is in place; otherwise the capture could arrive early
            // and succeed.
            ready = true;
            while (!stop.load()) plat_sleep_ms(1);
        });
        while (!ready.load()) plat_sleep_ms(1);
        uint64_t pcs[16];
        const uint64_t t0 = plat_time_ns();
        EXPECT_EQ(plat_capture_stack(pcs, 16, 50), -1);
        const uint64_t took_ms = (plat_time_ns() - t0) / 1000000;
        EXPECT_GE(took_ms, 49u);
        EXPECT_LT(took_ms, 10000u);   // the deadline, not a hang (60 ms on an idle machine)
        char text[256];
        EXPECT_STREQ((freeze_format_main_stack(text, sizeof text), text), "[]");
        stop = true;
        target.join();
    });
}

}  // namespace
