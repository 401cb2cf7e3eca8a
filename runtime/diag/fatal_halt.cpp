// fatal_halt.cpp - psx_fatal_halt, the one way the runtime stops on an
// unrecoverable guest fault (kept apart from the report so a test binary may
// define its own fatal halt and still link the recorders).
//
// The first call (s_halted) prints the message, sets the fatal reason when
// none is set, writes the report and asks the freeze watchdog for its dump;
// it then ends the process with code 1 (diag_exit_process), as does a second
// call on the same thread (from an exit handler). A halt on another thread
// meanwhile waits for that end instead of racing it. Were the
// debug server listening, the halt would instead keep serving it for a
// post-mortem; it is never started in this build.
#include <atomic>

#include "diag/diag_internal.h"
#include "platform/plat_crash.h"
#include "platform/plat_time.h"
#include "psx_diag.h"

std::atomic<const char*> g_psx_fatal_reason;
static std::atomic<uint64_t> s_halted;   // the thread of the first halt, 0 before one

void psx_fatal_halt(const char* message)
{
    const char* reason = message != nullptr ? message : "(fatal)";
    const uint64_t self = plat_thread_id();
    uint64_t first = 0;
    if (!s_halted.compare_exchange_strong(first, self) && first != self) {
        // Another thread halted first: its report and its end of the process
        // win, and this thread must not end the process under it.
        for (;;) plat_sleep_ms(1000);
    }
    if (first == 0) {
        plat_write_stderr("vandrosel runtime: FATAL: ");
        plat_write_stderr(reason);
        plat_write_stderr("\n");
        const char* none = nullptr;
        g_psx_fatal_reason.compare_exchange_strong(none, reason);
        diag_report_write(reason, nullptr, true);
        freeze_heartbeat_fatal_dump(g_psx_fatal_reason.load());
    }
    int listening = 0, port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    if (listening) {
        char line[640];
        DiagText t = diag_text(line, sizeof line, 0);
        diag_put(&t,
                 "FATAL: %.400s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for "
                 "post-mortem ring queries.\n",
                 g_psx_fatal_reason.load(), port);
        plat_write_stderr(line);
        debug_server_note_guest_stopped();
        for (;;) {
            debug_server_poll();
            plat_sleep_ms(1);
        }
    }
    diag_exit_process(1);
}
