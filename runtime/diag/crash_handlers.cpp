// crash_handlers.cpp - the process-wide handlers that end in the run report:
// the fatal signals, the exit signals and the exit handler, and the one way
// the process ends after them.
//
// Design notes
//  (1) A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE; SIGABRT) is handled
//      on the alternate signal stack: the report is written with reason
//      "seh" and the fault, or with "signal_%d" for the abort signal (6 on
//      this system), the fatal reason is set when none is, the freeze
//      watchdog gives its dump, and the signal is raised again with its
//      default action, so the process dies by it. Only preallocated memory
//      and system calls are used on that path.
//  (2) SIGINT, SIGTERM and SIGHUP never run code in signal context: the
//      platform hands them to the thread "psx-signals". That thread posts
//      the exit origin ("signal_sigint", "signal_sigterm", "signal_soft")
//      as a request, which the emulation thread takes at its next safe
//      point (debug_server_poll) and turns into the normal exit (the host's
//      shutdown, then exit(0) with the exit handlers). When the emulation
//      thread does not take it within a second (it is blocked, or not
//      running guest code), or a second signal arrives, the signal thread
//      exits itself.
//  (3) diag_exit_process is the one place the process ends through exit():
//      the host's shutdown stops its threads first (on the emulation thread;
//      no other thread may run it), a report another thread is writing is
//      let finish, and a second end requested while the exit handlers run
//      neither runs them twice nor returns.
//  (4) A terminal's Ctrl-C arrives as SIGINT and closing it as SIGHUP, so the
//      console origins ("console_ctrl_c", "console_ctrl_break",
//      "console_close") have no source on this system; the host and the
//      netplay glue set the others through psx_crash_trace_set_exit_origin.
//  (5) A fatal signal whose code lies in a loaded shard or BIOS module, that
//      comes inside a call of a shard's code (wherever it lies: code that
//      jumped out of its library), or while one is loaded or runs for the
//      first time, names the file on standard error first (its path as the
//      system maps it), so the player is told which file it was without
//      reading the report; the next start refuses a file its load or its
//      code crashed, and where no mark can be left beside it the line says
//      so instead of promising that. A crash in the dynamic loader while it
//      loads a library, or in or under the code of one library, blames that
//      one alone (psx_native_blame_crash).
// Sections: state, process end, exit signals, native code named, fatal
// signals, install.
#include <atomic>
#include <cstdlib>

#include "diag/diag_internal.h"
#include "platform/plat_crash.h"
#include "platform/plat_time.h"
#include "psx_diag.h"
#include "psx_overlay.h"

//---- state ---------------------------------------------------------------------------------------
static std::atomic<uint64_t> s_emu_thread;          // see diag_note_emulation_thread
static std::atomic<uint64_t> s_exit_thread;         // the thread ending the process, see (3)
static std::atomic<const char*> s_exit_request;     // origin of a pending exit signal, see (2)
static std::atomic<int> s_exit_taken;               // the request has a thread that performs it
static std::atomic<void (*)(void)> s_host_shutdown;                 // see psx_crash_trace_set_host_services
static std::atomic<int (*)(char*, size_t)> s_host_stack_profile;
static std::atomic<int> s_installed;
static std::atomic<int> s_exit_report_skipped;      // see psx_crash_trace_skip_exit_report
static char s_signal_reason[64];                    // "signal_%d" of the abort signal

static constexpr uint32_t EXIT_HANDOFF_MS = 1000;

void diag_note_emulation_thread(void) { s_emu_thread.store(plat_thread_id()); }

//---- host services --------------------------------------------------------------------------------
void psx_crash_trace_set_host_services(void (*shutdown)(void), int (*stack_profile)(char*, size_t))
{
    s_host_shutdown.store(shutdown);
    s_host_stack_profile.store(stack_profile);
}

int diag_host_stack_profile(char* buf, size_t size)
{
    int (*fn)(char*, size_t) = s_host_stack_profile.load();
    if (fn != nullptr) return fn(buf, size);
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
}

//---- process end ---------------------------------------------------------------------------------
void diag_exit_process(int code)
{
    const uint64_t self = plat_thread_id();
    uint64_t expected = 0;
    if (!s_exit_thread.compare_exchange_strong(expected, self)) {
        if (expected == self) plat_exit_now(code);   // from inside an exit handler, see (3)
        for (;;) plat_sleep_ms(1000);               // the other thread's exit ends the process
    }
    if (self == s_emu_thread.load()) {
        void (*shutdown)(void) = s_host_shutdown.load();
        if (shutdown != nullptr) shutdown();
    }
    diag_report_settle();   // a report another thread is writing is finished first
    std::exit(code);
}

//---- exit signals --------------------------------------------------------------------------------
static const char* exit_origin_of(int signal)
{
    return signal == 2 ? "signal_sigint" : signal == 15 ? "signal_sigterm" : "signal_soft";
}

static void perform_exit_request(void)
{
    psx_crash_trace_set_exit_origin(s_exit_request.load());
    diag_exit_process(0);
}

void diag_exit_poll(void)
{
    if (s_exit_request.load(std::memory_order_relaxed) == nullptr) return;
    int expected = 0;
    if (s_exit_taken.compare_exchange_strong(expected, 1)) perform_exit_request();
}

// On the signal thread, see (2).
static void on_exit_signal(int signal)
{
    const char* pending = nullptr;
    if (!s_exit_request.compare_exchange_strong(pending, exit_origin_of(signal))) {
        psx_crash_trace_set_exit_origin(pending);
        diag_exit_process(0);   // a second signal: the first is not being served
    }
    for (uint32_t waited = 0; waited < EXIT_HANDOFF_MS && s_exit_taken.load() == 0; waited += 10)
        plat_sleep_ms(10);
    int expected = 0;
    if (s_exit_taken.compare_exchange_strong(expected, 1)) perform_exit_request();
}

//---- native code named, see (5) ------------------------------------------------------------------
static char s_native_line[2048];

static void say_native_code(const PlatFaultInfo* fault)
{
    PsxNativeBlame b{};
    const int blamed = fault->is_abort ? -1 : psx_native_blame_crash(fault->pc, fault->sp, fault->thread_id, &b);
    if (b.kind != nullptr && b.path != nullptr) {
        DiagText t = diag_text(s_native_line, sizeof s_native_line, 0);
        if (b.how == PSX_BLAME_LOADING)
            diag_put(&t, "vandrosel runtime: the crash came while the %s %s was being loaded; %s\n", b.kind, b.path,
                     psx_native_blame_next_start(b.marked));
        else if (b.how == PSX_BLAME_CALL)
            diag_put(&t,
                     "vandrosel runtime: the crash came in a call of the native code of the %s %s, at 0x%llx "
                     "outside it; %s\n",
                     b.kind, b.path, static_cast<unsigned long long>(fault->pc), psx_native_blame_next_start(b.marked));
        else
            diag_put(&t, "vandrosel runtime: the crash is in the native code of the %s %s; %s\n", b.kind, b.path,
                     psx_native_blame_next_start(b.marked));
        plat_write_stderr(s_native_line);
    }
    for (int slot = 0; slot < PSX_NATIVE_LOADING_SLOTS; slot++) {
        const char *kind = nullptr, *path = nullptr, *stage = nullptr;
        int marked = 0;
        if (slot == blamed || !psx_native_loading(slot, &kind, &path, &stage, &marked)) continue;
        DiagText t = diag_text(s_native_line, sizeof s_native_line, 0);
        diag_put(&t, "vandrosel runtime: the crash came while the %s %s was %s; %s\n", kind, path,
                 stage[0] == 'l' ? "being loaded" : "running for the first time", psx_native_blame_next_start(marked));
        plat_write_stderr(s_native_line);
    }
}

//---- fatal signals -------------------------------------------------------------------------------
static void set_fatal_reason(const char* reason)
{
    const char* none = nullptr;
    g_psx_fatal_reason.compare_exchange_strong(none, reason);
}

// On the alternate stack of the faulting thread, see (1).
static void on_fatal_signal(const PlatFaultInfo* fault)
{
    say_native_code(fault);
    if (fault->is_abort) {
        DiagText t = diag_text(s_signal_reason, sizeof s_signal_reason, 0);
        diag_put(&t, "signal_%d", fault->signal);
        diag_report_write(s_signal_reason, nullptr, true);
        set_fatal_reason(s_signal_reason);
    } else {
        diag_report_write("seh", fault, true);
        set_fatal_reason("seh");
    }
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason.load());
    diag_report_settle();   // the signal ends the process: a report in progress elsewhere is finished first
}

static void on_exit(void)
{
    if (g_psx_fatal_reason.load() == nullptr && s_exit_report_skipped.load() == 0)
        diag_report_write("atexit", nullptr, false);
}

void psx_crash_trace_skip_exit_report(void) { s_exit_report_skipped.store(1); }

//---- install -------------------------------------------------------------------------------------
int psx_crash_trace_install_handlers(void)
{
    if (s_installed.exchange(1) != 0) return 0;
    diag_note_emulation_thread();
    psx_crash_trace_report_path();   // resolved here, outside any signal handler
    if (!plat_crash_install_exit_signals(on_exit_signal))
        plat_write_stderr("vandrosel runtime: cannot hand SIGINT/SIGTERM/SIGHUP to a thread; they end the "
                          "process without a report\n");
    if (!plat_crash_install_fatal(on_fatal_signal))
        plat_write_stderr("vandrosel runtime: cannot install the fatal-signal handlers; a crash leaves no "
                          "run report\n");
    return std::atexit(on_exit);
}
