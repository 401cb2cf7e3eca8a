// The run report, the crash and exit-signal handlers and the fatal halt,
// each end of a process observed in a forked child whose report goes to a
// private directory; every report is checked with Python's json module.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "../core_support/core_machine.h"
#include "diag/diag_internal.h"
#include "platform/plat_crash.h"
#include "platform/plat_thread.h"
#include "diag_test_util.h"
#include "psx_diag.h"

namespace {

// The host's orderly shutdown, which every end through the fatal halt or an
// exit signal runs first on the emulation thread: it only says so here.
void host_shutdown(void) { plat_write_stderr("host shutdown\n"); }

// Forked children crash on purpose: no core files.
void no_core_dumps(void)
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

class RunReport : public ::testing::Test {
protected:
    DiagTempDir dir;
    std::string report;
    void SetUp() override
    {
        report = dir.file("psx_last_run_report.json");
        psx_crash_trace_set_report_path(report.c_str());
        psx_crash_trace_set_host_services(host_shutdown, nullptr);
    }
    void TearDown() override
    {
        psx_crash_trace_set_report_path(nullptr);
        psx_crash_trace_set_host_services(nullptr, nullptr);
    }
};

using RunReportDeathTest = RunReport;

TEST_F(RunReportDeathTest, NormalExitWritesTheAtexitReport)
{
    DIAG_REQUIRE_PYTHON();
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "run report written to .*psx_last_run_report.json");
    EXPECT_EQ(diag_check_json(report, {"reason=atexit", "exit_origin=unknown", "cpu=null", "seh!",
                                       "native_stack.total_frames?", "dirty_block_tail.count=0"}),
              "");
}

// A report whose folder cannot be written says so, where it was tried and why.
TEST_F(RunReportDeathTest, AnUnwritableFolderIsNamed)
{
    const std::string path = dir.file("missing-folder/psx_last_run_report.json");
    psx_crash_trace_set_report_path(path.c_str());
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "run report could not be written to .*missing-folder/psx_last_run_report.json \\(cannot create its "
        "temporary file: No such file or directory\\)");
}

// The emulation thread takes the request at its next poll; without polls the
// signal thread exits by itself after a second.
void raise_and_wait(int sig, bool poll)
{
    psx_crash_trace_install_handlers();
    raise(sig);
    for (int i = 0; i < 5000; i++) {
        if (poll) debug_server_poll();
        usleep(1000);
    }
    std::exit(3);
}

TEST_F(RunReportDeathTest, ExitSignalsEndNormallyWithTheirOrigin)
{
    DIAG_REQUIRE_PYTHON();
    const struct {
        const char* why;
        int sig;
        bool poll;
        const char* origin;
    } cases[] = {
        {"SIGINT taken by the emulation thread", SIGINT, true, "signal_sigint"},
        {"SIGTERM with no poll: the signal thread exits", SIGTERM, false, "signal_sigterm"},
        {"SIGHUP", SIGHUP, true, "signal_soft"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::remove(report.c_str());
        // Only the emulation thread runs the host's shutdown.
        EXPECT_EXIT(raise_and_wait(c.sig, c.poll), ::testing::ExitedWithCode(0), c.poll ? "host shutdown" : "");
        EXPECT_EQ(diag_check_json(report, {"reason=atexit", std::string("exit_origin=") + c.origin}), "");
    }
}

volatile uintptr_t g_bad_address = 16;   // a page nothing maps
void fault_write(void) { *reinterpret_cast<volatile int*>(g_bad_address) = 1; }
void fault_illegal(void) { __builtin_trap(); }
volatile int g_zero = 0;
// A real divide fault, not the sanitizer's report of one.
__attribute__((no_sanitize("undefined"))) void fault_divide(void) { g_zero = 7 / g_zero; }
void fault_abort(void) { std::abort(); }

TEST_F(RunReportDeathTest, FatalSignalsWriteTheirReportAndDieByTheSignal)
{
    DIAG_REQUIRE_PYTHON();
    const struct {
        const char* why;
        void (*fault)(void);
        int sig;
        std::initializer_list<std::string> checks;
    } cases[] = {
        {"write to an unmapped page", fault_write, SIGSEGV,
         {"reason=seh", "seh.code=0xC0000005", "seh.access=write", "seh.fault_addr=0x0000000000000010",
          "seh.module~test_diag", "seh.stack_scan.0.module~test_diag", "seh.thread_id?",
          "native_stack.frames.0.rva?"}},
        {"illegal instruction", fault_illegal, SIGILL, {"reason=seh", "seh.code=0xC000001D", "seh.access=?"}},
        {"integer divide by zero", fault_divide, SIGFPE, {"reason=seh", "seh.code=0xC0000094"}},
        {"abort", fault_abort, SIGABRT, {"reason=signal_6", "seh!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::remove(report.c_str());
        EXPECT_EXIT(
            {
                no_core_dumps();
                psx_crash_trace_install_handlers();
                c.fault();
                std::exit(3);
            },
            ::testing::KilledBySignal(c.sig), "run report written");
        EXPECT_EQ(diag_check_json(report, c.checks), "");
    }
}

void second_halt(void) { psx_fatal_halt("second"); }

TEST_F(RunReportDeathTest, FatalHaltWritesOnceAndExitsWithOne)
{
    DIAG_REQUIRE_PYTHON();
    EXPECT_EXIT(
        {
            psx_crash_trace_install_handlers();
            std::atexit(second_halt);   // runs before the report's exit handler
            psx_fatal_halt("first");
        },
        ::testing::ExitedWithCode(1), "FATAL: first\n(.|\n)*host shutdown");
    EXPECT_EQ(diag_check_json(report, {"reason=first"}), "");
    EXPECT_EXIT(psx_fatal_halt(nullptr), ::testing::ExitedWithCode(1), "FATAL: \\(fatal\\)");
    EXPECT_EQ(diag_check_json(report, {"reason=(fatal)"}), "");
}

void halt_from_thread(void* message) { psx_fatal_halt(static_cast<const char*>(message)); }

// Two threads halt at once: one report, written whole by the first.
void racing_halts(void)
{
    psx_crash_trace_install_handlers();
    PlatThread* t = plat_thread_create("halt-b", halt_from_thread, const_cast<char*>("from b"));
    psx_fatal_halt("from a");
    plat_thread_join(t);
}

TEST_F(RunReportDeathTest, RacingFatalHaltsLeaveOneWholeReport)
{
    DIAG_REQUIRE_PYTHON();
    for (int i = 0; i < 5; i++) {
        std::remove(report.c_str());
        EXPECT_EXIT(racing_halts(), ::testing::ExitedWithCode(1), "FATAL: from");
        EXPECT_EQ(diag_check_json(report, {"reason~from ", "dirty_block_tail.count=0"}), "");
    }
}

TEST_F(RunReportDeathTest, CrashDuringTheNativeWalkLeavesTheProvisionalReport)
{
    DIAG_REQUIRE_PYTHON();
    EXPECT_EXIT(
        {
            no_core_dumps();
            psx_crash_trace_install_handlers();
            g_diag_native_walk_probe = fault_write;
            psx_fatal_halt("walk");
        },
        ::testing::KilledBySignal(SIGSEGV), "FATAL: walk");
    EXPECT_EQ(diag_check_json(report, {"reason=walk", "native_stack=null", "dispatch_tail!"}), "");
    const std::string text = diag_read_file(report);
    const std::string tail = "  \"native_stack\": null\n}\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(RunReport, ReasonsAreEscapedAndDefaulted)
{
    DIAG_REQUIRE_PYTHON();
    ASSERT_EQ(psx_crash_trace_dump(nullptr, nullptr), 1);
    EXPECT_EQ(diag_check_json(report, {"reason=(unknown)"}), "");
    ASSERT_EQ(psx_crash_trace_dump("say \"hi\" \\ now\nand\r\tthen", nullptr), 1);
    EXPECT_EQ(diag_check_json(report, {"reason=say \"hi\" \\ nowandthen"}), "");
    EXPECT_NE(diag_read_file(report).find("\"reason\": \"say \\\"hi\\\" \\\\ nowandthen\","), std::string::npos);
}

TEST_F(RunReport, CpuStateAndGuestPeeks)
{
    DIAG_REQUIRE_PYTHON();
    ASSERT_EQ(psx_crash_trace_dump("no cpu", nullptr), 1);
    EXPECT_EQ(diag_check_json(report, {"cpu=null", "ram_peeks.ra.addr=0x00000000", "ram_peeks.jal_target.len=0"}), "");

    // The report's pc is the one a save state would resume at (here the
    // last check's), not the word translated code hands control over in,
    // which is 0 once a check let the code go on.
    CPUState ctx;
    core_machine_reset(&ctx);
    psx_irq_arm_compiled_resume_pc(0x80012340);
    ctx.pc = 0;
    ctx.cop0[PSX_COP0_SR] = 0x401;
    ctx.gpr[PSX_REG_RA] = 0x80010108;
    ctx.gpr[PSX_REG_S0] = 0x80020000;
    core_poke(0x10100, 0x0C004000);   // JAL 0x80010000 just before the return address
    core_poke(0x10000, 0xDEADBEEF);
    debug_cpu_ptr = &ctx;
    const int written = psx_crash_trace_dump("cpu", nullptr);
    debug_cpu_ptr = nullptr;
    ASSERT_EQ(written, 1);
    EXPECT_EQ(diag_check_json(report, {"cpu.pc=0x80012340", "cpu.iec=1", "cpu.im2=1", "cpu.gpr.31=0x80010108",
                                       "ram_peeks.ra.addr=0x800100E8", "ram_peeks.ra.len=64",
                                       "ram_peeks.s0.addr=0x8001FFF0", "ram_peeks.s0.len=48",
                                       "ram_peeks.jal_target.addr=0x80010000", "ram_peeks.jal_target.hex~efbeadde",
                                       "ram_peeks.scratchpad.len=1024"}),
              "");
    psx_irq_clear_resume_latches();
    memory_set_sr_ptr(nullptr);   // ctx is this test's: no later test reads through it
    psx_irq_set_cause_ptr(nullptr);
}

TEST(RunReportText, APieceThatDoesNotFitIsDroppedWhole)
{
    static char buf[8u << 20];
    DiagText t = diag_text(buf, sizeof buf, 1024);
    std::string chunk(1u << 20, 'x');
    int pieces = 0;
    while (diag_put(&t, "%s", chunk.c_str())) ++pieces;
    EXPECT_EQ(pieces, 7);                       // an eighth MiB would eat the reserve
    const size_t len = t.len;
    EXPECT_FALSE(diag_put_text(&t, chunk.data(), chunk.size()));
    EXPECT_EQ(t.len, len);
    EXPECT_EQ(buf[len], '\0');
    EXPECT_TRUE(diag_put(&t, "%s", "small"));   // a piece that fits still goes in
    EXPECT_EQ(std::string(buf + len), "small");
    t.reserve = 0;                              // the closing text may use the reserve
    EXPECT_TRUE(diag_put(&t, "%s", std::string(1000, '}').c_str()));
}

TEST(RunReportPath, BesideTheExecutableWhenItsFolderIsWritable)
{
    psx_crash_trace_set_report_path(nullptr);
    char exe[4096];
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string want = self.substr(0, self.rfind('/')) + "/psx_last_run_report.json";
    EXPECT_EQ(psx_crash_trace_report_path(), want);
}

}  // namespace
