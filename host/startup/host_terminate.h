// host_terminate.h - the one way the process ends.
//
// Every end of the program, a normal one, a failure, a closed launcher and a
// relaunch alike, goes through host_end_prepare: it stops the host threads
// start-up started, flushes what must not be lost (memory cards, game
// options), closes the audio stream before anything frees the buffer its
// device callback reads, and flushes the standard streams. host_terminate
// then exits. The preparation runs once; it is also registered to run at
// exit so that an exit from elsewhere (a fatal halt) gets it too. Main thread,
// except that the exit-time run happens on whichever thread calls exit.
#pragma once

// The three phases, run in this order. Within a phase the hooks run in the
// reverse order of registration (the last started is stopped first).
enum HostEndPhase : int {
    HOST_END_THREADS = 0,   // stop and join host threads
    HOST_END_SAVES = 1,     // flush memory cards, game options
    HOST_END_AUDIO = 2,     // after the stream is closed: free what its callback read
};
inline constexpr int HOST_END_HOOKS_PER_PHASE = 8;

// Adds a hook to a phase; 0 when the phase is full or the arguments are bad.
int host_end_register(int phase, void (*hook)(void));

// Runs every phase once (later calls return at once), then flushes stdout and stderr.
void host_end_prepare(void);

// host_end_prepare, then exit with the code. Does not return.
[[noreturn]] void host_terminate(int exit_code);

// Forgets every hook and the once flag (tests).
void host_end_reset(void);
