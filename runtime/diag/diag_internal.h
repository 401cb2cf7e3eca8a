// diag_internal.h - what the diagnostics files share: the all-or-nothing text
// builder of the reports, the allocation of the large rings, and the seams
// through which the tests point the run report elsewhere and break its
// native stack walk.
#pragma once
#include <cstddef>
#include <cstdint>

//---- text builder --------------------------------------------------------------------------------
// A piece enters the text only when it fits whole with `reserve` bytes to
// spare (the room the closing text of the document needs) plus one for the
// terminator; otherwise nothing is written and false is returned. The text
// stays NUL-terminated. Formatting uses vsnprintf into the fixed buffer,
// which allocates nothing and takes no lock for the conversions used here,
// so the crash path may build text with it.
struct DiagText {
    char*  buf;
    size_t cap;       // bytes of buf
    size_t len;       // bytes written, NUL excluded
    size_t reserve;   // bytes every put leaves free
};
DiagText diag_text(char* buf, size_t cap, size_t reserve);
bool diag_put(DiagText* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool diag_put_text(DiagText* t, const char* text, size_t n);   // n bytes of text as one piece

// Copies src for a JSON string: '"' and '\' get a backslash, a byte below
// 0x20 becomes `ctrl` (0 leaves it out). Stops before the character that
// would pass max_chars or the buffer; always terminates. Null gives "".
void diag_escape(char* dst, size_t cap, const char* src, size_t max_chars, char ctrl);

//---- large rings ---------------------------------------------------------------------------------
// Allocates a zero-filled ring of `bytes` into *slot on its first use; true
// when it is there. Should the allocation fail, the recorder named `what`
// records nothing for the rest of the run, said once on standard error.
bool diag_ring_ready(void** slot, size_t bytes, bool* failed, const char* what);

//---- run report seams ----------------------------------------------------------------------------
// The report file, resolved on first use (see psx_diag.h). A test points it at
// a path of its own, or back at the default with null.
const char* psx_crash_trace_report_path(void);
// The host's stack profile into buf (psx_crash_trace_set_host_services); 0
// and an empty text when the host installed none.
int diag_host_stack_profile(char* buf, size_t size);
void psx_crash_trace_set_report_path(const char* path);
// Called once before the native stack walk starts (tests use it to crash there).
extern void (*g_diag_native_walk_probe)(void);

// Writes the run report. A fatal trigger claims the report for good: the
// first one wins, and every later trigger (fatal or not) writes nothing.
// Returns 1 when the file was written. Any thread, signal handlers included.
int diag_report_write(const char* reason, const struct PlatFaultInfo* fault, bool fatal);
// Waits (at most two seconds) while another thread writes the report, so an
// end of the process does not cut that report short.
void diag_report_settle(void);
// The exit origin in force ("unknown" until one is set).
const char* diag_exit_origin(void);

//---- process end ---------------------------------------------------------------------------------
// Ends the process with code after the host's orderly shutdown (on the
// emulation thread only) and the exit handlers. Called again on the thread
// that is already ending the process (from inside an exit handler) it ends
// at once; on another thread it waits for that end.
[[noreturn]] void diag_exit_process(int code);
// The thread that runs the guest (start-up's thread); the only one on which
// the host's shutdown may run.
void diag_note_emulation_thread(void);
// The emulation thread's side of the exit signals: performs a pending exit
// (called by debug_server_poll at the runtime's safe points).
void diag_exit_poll(void);

//---- test seams of the host-time recorders -------------------------------------------------------
// The latency ring's counter and its rate (null restores the platform's).
void latency_ring_set_clock(uint64_t (*counter)(void), uint64_t (*frequency)(void));
