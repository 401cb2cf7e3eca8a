// The overlay autocompile job against a fake compile script: configuration
// limits, the summary grammar, how a run is judged, the back-off, shutdown
// of a hanging child, the status text and the child's environment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "codegen/overlay_loader_internal.h"
#include "process_test_support.h"
#include "psx_autocompile.h"

// Every test shares one process-wide job, so the fixture resets it before and after, swaps its
// clock for a counter the tests move by hand, and gives each test a folder of its own. A run goes
// through configure, request and repeated polling until the job is no longer busy; the outcome is
// then read from the status JSON, the last failure's text or captured output. The child is a real
// process running in real time, while back-off waits pass only when a test adds to the counter.
extern char** environ;

using process_test::process_ended;

namespace {

const std::string k_script = VANDROSEL_SOURCE_DIR "/tests/tools/fake_compile_overlays.py";
// No test sets this back; they only add the waits they read from the status. A test must therefore
// work from any starting value, since an earlier test in the same process may have moved it on.
uint64_t g_now_ms = 1000000;
uint64_t fake_now(void) { return g_now_ms; }

// A file that does not exist reads as an empty string, not as an error. The shutdown test relies
// on this while it waits for the child to write its process numbers.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string status()
{
    char buf[4096];
    const size_t n = autocompile_status_json(buf, sizeof buf);
    // The returned length has to stay below the buffer's size, so a status text that outgrows 4096
    // bytes fails here and not in some later search.
    EXPECT_LT(n, sizeof buf);
    return buf;
}

// Finds the first "key": in the text and reads the number after it. The opening quote is part of
// what is searched for, so asking for fails does not stop at consecutive_fails. A missing key
// gives -999, which no test expects, while a value that is no number would read as 0.
long long status_number(const std::string& key)
{
    const std::string s = status(), k = "\"" + key + "\":";
    const size_t at = s.find(k);
    if (at == std::string::npos) return -999;
    return std::strtoll(s.c_str() + at + k.size(), nullptr, 10);
}

std::string command(const std::string& mode, const std::string& arg = "")
{
    // With mode hang and the argument /tmp/a/pids this gives python3 "<script>" hang
    // "/tmp/a/pids". The quotes keep a path with spaces in one word, but nothing is escaped, so an
    // argument must not hold a double quote itself.
    return "python3 \"" + k_script + "\" " + mode + (arg.empty() ? "" : " \"" + arg + "\"");
}

// Starts one run and polls it to the end as the host frame would.
void run_to_end()
{
    // A fatal assertion leaves only this helper; the calling test goes on with its next line.
    ASSERT_EQ(autocompile_request(), 1);
    // The limit is counted in real sleeps because the fake clock stands still here: 12000 rounds
    // of 5 ms allow a run about a minute. Without the polls the job would not be carried to its
    // end.
    for (int i = 0; i < 12000 && autocompile_busy(); i++) {
        autocompile_poll_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(autocompile_busy(), 0) << "the run never ended";
}

std::vector<std::string> environment()
{
    // The entries are copied as strings, so a list taken earlier still shows the old values after
    // the environment has changed. Comparing two lists also compares the order of the entries.
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; e++) out.push_back(*e);
    return out;
}

class Autocompile : public ::testing::Test {
protected:
    std::string dir_;
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/autocompile_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        autocompile_reset_for_test();
        autocompile_set_clock_for_test(fake_now);
    }
    void TearDown() override
    {
        // Shutdown comes first: a child that a failed test left running is ended before its folder
        // is deleted under it.
        autocompile_shutdown();
        autocompile_reset_for_test();
        autocompile_set_clock_for_test(nullptr);
        std::system(("rm -rf " + dir_).c_str());
    }
    // Swallows what configuring prints. GoogleTest allows one capture of a stream at a time, so a
    // test that is already capturing standard output has to call autocompile_configure itself.
    void configure(const std::string& cmd)
    {
        testing::internal::CaptureStdout();
        autocompile_configure(cmd.c_str(), nullptr);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(Autocompile, TheCommandLimitIs8191Characters)
{
    // The prefix "true #" is 6 characters, so 6 + 8185 makes exactly 8191. The # turns the filler
    // into a shell comment, which keeps the command valid at full length.
    const std::string ok = "true #" + std::string(8191 - 6, 'x');
    configure(ok);
    EXPECT_EQ(autocompile_configured(), 1);
    autocompile_reset_for_test();
    testing::internal::CaptureStderr();
    configure(ok + "x");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(autocompile_request(), 0);
    EXPECT_NE(err.find("overlay autocompile command is 8192 chars, over the 8191-char limit; autocompile DISABLED."),
              std::string::npos)
        << err;
}

TEST_F(Autocompile, SummaryLineGrammar)
{
    // The three counts are required; after them may come further name=number pairs, separated by
    // spaces or tabs, and a closing carriage return. A pair that lacks its name, its equals sign
    // or a numeric value spoils the whole line, even though the three counts before it are good.
    const struct {
        const char* line;
        int valid;
    } cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 retried=2\r", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1\t a_1=7  b=0", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 note=x", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 name", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 =4", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 x=", 0},
    };
    for (const auto& c : cases) {
        // 99 appears in none of the lines, so an output that still holds it was not written.
        uint32_t ok = 99, failed = 99, skipped = 99;
        EXPECT_EQ(autocompile_shard_result_values(c.line, &ok, &failed, &skipped), c.valid) << c.line;
        if (c.valid) {
            EXPECT_TRUE(ok == 3 && failed == 0 && skipped == 1) << c.line;
        } else {
            EXPECT_EQ(ok, 99u) << c.line;   // nothing stored
        }
    }
}

TEST_F(Autocompile, HowARunIsJudged)
{
    // The rows nolf, exit1 and longpath still expect shard_ok 1: the summary's counts are recorded
    // even when the run as a whole is judged a failure.
    const struct {
        const char* mode;
        bool success;
        long long shard_ok, skipped;
    } cases[] = {
        {"ok", true, 1, 0},
        {"retried", true, 3, 1},
        {"nolf", false, 1, 0},       // a last line without a line feed
        {"exit1", false, 1, 0},      // a good summary but exit code 1
        {"longpath", false, 1, 0},   // a published path of 768 characters
        {"silent", false, 0, 0},     // no summary line
    };
    for (const auto& c : cases) {
        // Without the reset a failed row would leave its back-off behind, the next request would
        // be refused, and runs and consecutive_fails would add up over the rows.
        autocompile_reset_for_test();
        configure(command(c.mode));
        run_to_end();
        EXPECT_EQ(status_number("consecutive_fails"), c.success ? 0 : 1) << c.mode << " " << status();
        EXPECT_EQ(status_number("runs"), 1) << c.mode;
        EXPECT_EQ(status_number("shard_ok"), c.shard_ok) << c.mode;
        EXPECT_EQ(status_number("shard_skipped"), c.skipped) << c.mode;
        EXPECT_EQ(status_number("retry_ms"), c.success ? 0 : 1000) << c.mode;
    }
}

TEST_F(Autocompile, OurOwnCommandRunsWithoutAShell)
{
    const char* argv[] = {"python3", k_script.c_str(), "ok", nullptr};
    testing::internal::CaptureStdout();
    // Here the program and its arguments are given as a list ending in null. The second parameter
    // is the folder the child runs in, as the cwd line of the environment test shows.
    autocompile_configure_argv(argv, dir_.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vandrosel: overlay autocompile interpreter: /"), std::string::npos) << out;
    run_to_end();
    EXPECT_EQ(status_number("consecutive_fails"), 0) << status();
    EXPECT_EQ(status_number("last_exit"), 0);
}

TEST_F(Autocompile, FailuresBackOffAndWarnOnceAtTheThird)
{
    configure(command("exit1"));
    testing::internal::CaptureStdout();
    std::vector<long long> waits;
    // Five failures go past the third on purpose: runs four and five prove that the warning is not
    // printed again.
    for (int i = 0; i < 5; i++) {
        run_to_end();
        waits.push_back(status_number("retry_ms"));
        EXPECT_EQ(autocompile_request(), 0);   // still waiting
        // The clock moves by exactly the reported wait, so the next run_to_end also checks that a
        // request is accepted at the very moment the wait ends, not one millisecond later.
        g_now_ms += static_cast<uint64_t>(waits.back());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 4000, 8000, 16000}));
    size_t first = out.find("WARNING: overlay autocompile has failed");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING: overlay autocompile has failed", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("has failed 3 consecutive runs (last exit 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("  Last compiler output:\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\n"), std::string::npos);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // rfind with position 0 can match only at the start, so this tests the beginning of the reason
    // and leaves its remainder open.
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("overlay autocompile failed 3 consecutive runs", 0), 0u);

    configure(command("ok"));   // a success clears the wait
    run_to_end();
    EXPECT_EQ(status_number("retry_ms"), 0);
    EXPECT_EQ(status_number("consecutive_fails"), 0);
    // The success ends the streak but not the total: fails still counts the five failures from
    // before the new command was configured.
    EXPECT_EQ(status_number("fails"), 5);
}

// Every failed run leaves its reason for the run report; the first one of
// the process is also said on standard error, with the child's last lines.
TEST_F(Autocompile, AFailedRunIsSaidOnceAndLeavesItsReason)
{
    const struct {
        const char* mode;
        const char* reason;
    } cases[] = {
        {"broken", "the compile run exited 1, 1 shard(s) failed: compile_overlays.py: the recompiler's config-hash "
                   "exited 1"},
        {"exit1", "the compile run exited 1"},
        {"silent", "the compile run exited 0 with no PSX_SHARD_RESULT line"},
        {"nolf", "the compile run exited 0, 1 output line(s) not taken: done"},
    };
    // Starts at 99 so that the check for 0 proves the count is written even when there is no
    // failure to return.
    uint32_t runs = 99;
    EXPECT_EQ(autocompile_last_failure(&runs), nullptr);
    EXPECT_EQ(runs, 0u);
    testing::internal::CaptureStdout();   // the interpreter's line, the warning at the third failure
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        // Called directly because standard output is already being captured for the whole loop,
        // and the fixture's configure would start a second capture.
        autocompile_configure(command(c.mode).c_str(), nullptr);
        run_to_end();
        g_now_ms += static_cast<uint64_t>(status_number("retry_ms"));
        ASSERT_NE(autocompile_last_failure(&runs), nullptr) << c.mode;
        EXPECT_STREQ(autocompile_last_failure(nullptr), c.reason);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(runs, 4u);
    // Four runs failed, but the exact comparison admits only the text of the first row, broken;
    // any word about the other three would make it differ.
    EXPECT_EQ(err,
              "vandrosel: overlay autocompile failed: the compile run exited 1, 1 shard(s) failed: "
              "compile_overlays.py: the recompiler's config-hash exited 1; the game's loaded code runs interpreted "
              "until a run succeeds (retried after a pause)\n"
              "  its last output:\n"
              "      psx-recomp: game.toml: [game] exe names a file that does not exist: GAME.EXE\n"
              "    compile_overlays.py: the recompiler's config-hash exited 1\n"
              "    PSX_SHARD_RESULT ok=0 failed=1 skipped=0\n");
}

TEST_F(Autocompile, ShutdownKillsAHangingChildAndItsGrandchild)
{
    const std::string pids = dir_ + "/pids";
    configure(command("hang", pids));
    ASSERT_EQ(autocompile_request(), 1);
    // Waits up to about ten seconds for the script to write both process numbers. Shutting down
    // earlier could end the child before it has started its own child, and the test would then
    // prove nothing about the second process.
    for (int i = 0; i < 2000 && read_file(pids).empty(); i++) {
        autocompile_poll_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int child = 0, grandchild = 0;
    ASSERT_EQ(std::sscanf(read_file(pids).c_str(), "%d %d", &child, &grandchild), 2);
    EXPECT_EQ(autocompile_shutdown(), 1);   // it was running
    EXPECT_EQ(autocompile_busy(), 0);
    EXPECT_NE(status().find("\"state\":\"idle\""), std::string::npos);
    EXPECT_TRUE(process_ended(child) && process_ended(grandchild)) << child << " " << grandchild;
}

// Nothing is compiled into a shard folder the loader refuses (the cache's
// trust rule: here one others may write): no run starts, the reason is said
// and kept, and once the folder is mended a run starts at the next try.
TEST_F(Autocompile, NoRunWritesIntoAShardFolderTheLoaderRefuses)
{
    overlay_loader_reset_for_tests();
    const std::string cache = dir_ + "/cache";
    std::snprintf(g_ovl.cache_dir, sizeof g_ovl.cache_dir, "%s", cache.c_str());
    std::snprintf(g_ovl.game_id, sizeof g_ovl.game_id, "GAME");
    g_ovl.config_hash = 0x1234u;
    char tag[OVL_PATH_CAP];
    // The folder's name is made from the g_ovl fields, so they have to be filled in first.
    // Creating it with mkdir -p also creates the game folder above it, which is the one then
    // opened to others.
    ASSERT_TRUE(overlay_tag_folder("gcc", tag, sizeof tag));
    const std::string game = cache + "/GAME";
    ASSERT_EQ(std::system(("mkdir -p '" + std::string(tag) + "' && chmod o+w '" + game + "'").c_str()), 0);
    // In env mode the script writes to the file it is given, so whether this file exists tells
    // whether the command ran at all.
    const std::string ran = dir_ + "/ran";
    configure(command("env", ran));
    testing::internal::CaptureStderr();
    EXPECT_EQ(autocompile_request(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string why = "the shard folder is one the loader refuses (" + game +
                            " is writable by others): nothing is compiled into it";
    EXPECT_NE(err.find("vandrosel: overlay autocompile failed: " + why), std::string::npos) << err;
    ASSERT_NE(autocompile_last_failure(nullptr), nullptr);
    EXPECT_EQ(autocompile_last_failure(nullptr), why);
    EXPECT_EQ(status_number("runs"), 0);
    EXPECT_NE(access(ran.c_str(), F_OK), 0) << "the compile command ran";

    ASSERT_EQ(chmod(game.c_str(), 0755), 0);
    // A refused start sets a wait just as a failed run does, although runs stays 0, so the clock
    // has to pass it before the next request is accepted.
    g_now_ms += static_cast<uint64_t>(status_number("retry_ms"));
    run_to_end();
    EXPECT_EQ(status_number("runs"), 1);
    EXPECT_EQ(access(ran.c_str(), F_OK), 0);
    // The loader's state is global; clearing it again keeps this cache folder and game name out of
    // later tests.
    overlay_loader_reset_for_tests();
}

TEST_F(Autocompile, TheStatusIsJson)
{
    testing::internal::CaptureStdout();
    autocompile_configure("\"no such interpreter\" --recompiler=/no/such/recomp", nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("interpreter 'no such interpreter' does not resolve on PATH \u2014"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING: overlay autocompile --recompiler \"/no/such/recomp\" does not exist"),
              std::string::npos)
        << out;
    run_to_end();   // the shell reports the missing program
    const std::string s = status();
    // The interpreter's name is quoted within the reason, so its quotes have to appear escaped in
    // the JSON.
    EXPECT_NE(s.find("\"degraded\":1,\"degraded_reason\":\"overlay autocompile interpreter \\\"no such interpreter\\\""),
              std::string::npos)
        << s;
    const std::string file = dir_ + "/status.json";
    { std::ofstream(file) << s; }
    // Parsing with Python's json module proves that the text is well formed as a whole, which the
    // searches above cannot. The count of 26 is exact, so adding or removing a status field means
    // changing it here too.
    const std::string check = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                              "sys.exit(0 if len(d)==26 and d[\"state\"]==\"idle\" else 1)' " + file;
    EXPECT_EQ(std::system(check.c_str()), 0) << s;
}

TEST_F(Autocompile, TheChildSeesTheJobsVariablesAndThePrivateTempFolder)
{
    const std::string cache = dir_ + "/cache", out = dir_ + "/env.txt";
    ASSERT_EQ(mkdir(cache.c_str(), 0755), 0);
    // The parent gets a TMPDIR of its own so that the child's output can show the job's value
    // replacing it.
    setenv("TMPDIR", "/parent/tmp", 1);
    const std::vector<std::string> before = environment();
    autocompile_set_cache_paths(cache.c_str(), (dir_ + "/caps.json").c_str());
    testing::internal::CaptureStdout();
    autocompile_configure(command("env", out).c_str(), dir_.c_str());
    testing::internal::GetCapturedStdout();
    run_to_end();
    EXPECT_EQ(environment(), before);   // the parent's environment is untouched
    EXPECT_EQ(getenv("PSX_OVERLAY_LIVE_AUTOCOMPILE"), nullptr);
    unsetenv("TMPDIR");
    const std::string tmp = cache + "/tmp";
    // The gettempdir line is Python's own answer. Python accepts a temp folder only if it can
    // write there, and the test created just the cache folder, so the job must have made tmp
    // inside it before the child started.
    EXPECT_EQ(read_file(out), "PSX_OVERLAY_CACHE_DIR=" + cache + "\nPSX_OVERLAY_CAPTURES=" + dir_ +
                                  "/caps.json\nPSX_OVERLAY_LIVE_AUTOCOMPILE=1\nPSX_OVERLAY_FLAVOR=0\n"
                                  "PSX_OVERLAY_ARCH_ABI=linux-x64\nTMPDIR=" + tmp + "\nTEMP=" + tmp + "\nTMP=" + tmp +
                                  "\ngettempdir=" + tmp + "\ncwd=" + dir_ + "\n");

    char** envp = autocompile_child_envp();   // sorted, one entry per name
    ASSERT_NE(envp, nullptr);
    int tmpdirs = 0;
    for (char** e = envp; *e != nullptr; e++) {
        if (e[1] != nullptr) {
            // Strictly rising order rules out two identical entries, but two TMPDIR entries with
            // different values would still pass; that is why they are counted separately.
            EXPECT_LT(std::strcmp(e[0], e[1]), 0) << e[0];
        }
        tmpdirs += std::strncmp(*e, "TMPDIR=", 7) == 0;
    }
    EXPECT_EQ(tmpdirs, 1);
    autocompile_free_envp(envp);
}

TEST_F(Autocompile, ToolchainHashCheck)
{
    const std::string inc = dir_;
    // Only a header that states a different hash gives 0. A definition without a value, a text
    // without the definition and, below, a folder without the header all count as no evidence
    // against the toolchain and give 1.
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"#define PSX_OVERLAY_CODEGEN_HASH 0x1BF58ED4u\n", 1},
        {"#define PSX_OVERLAY_CODEGEN_HASH 0x12345678u\n", 0},
        {"#define PSX_OVERLAY_CODEGEN_HASH\n", 1},
        {"nothing here\n", 1},
    };
    for (const auto& c : cases) {
        { std::ofstream(inc + "/overlay_codegen_hash.h") << c.text; }
        EXPECT_EQ(autocompile_check_toolchain_hash(inc.c_str(), 0x1BF58ED4u), c.result) << c.text;
    }
    EXPECT_EQ(autocompile_check_toolchain_hash((dir_ + "/none").c_str(), 0x1BF58ED4u), 1);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // The reason was set by the second row and is still there after the later checks returned 1: a
    // passing check does not clear it.
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("stale overlay toolchain: " + inc, 0), 0u);
}

}  // namespace
