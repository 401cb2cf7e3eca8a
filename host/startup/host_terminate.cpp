// host_terminate.cpp - the one way the process ends.
//
// Design notes
//  (1) The phases run in a fixed order: threads first, so no host thread
//      touches a card, an option or the audio buffer while they are written
//      or freed; then the saves; then the audio stream is cleared and closed
//      before the audio phase's hooks free its buffer.
//  (2) The preparation is claimed with an atomic exchange, so a second end
//      (the exit-time run after host_terminate, or two threads ending at once)
//      returns at once instead of flushing twice or joining a thread twice.
//  (3) The exit-time registration happens once, at the first hook, so an
//      exit() that bypasses host_terminate still runs the preparation before
//      static destructors.
#include "startup/host_terminate.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "psx_host_frame.h"

//---- state ----------------------------------------------------------------------------------------------
struct HostEndState {
    void (*hooks[3][HOST_END_HOOKS_PER_PHASE])(void);
    int count[3];
};
static HostEndState s_end;                  // main thread writes; the claimed run reads
static std::atomic<int> s_end_claimed{0};   // see (2)
static std::atomic<int> s_atexit_armed{0};  // see (3)

static void end_at_exit(void) { host_end_prepare(); }

int host_end_register(int phase, void (*hook)(void))
{
    if (phase < HOST_END_THREADS || phase > HOST_END_AUDIO || hook == nullptr) return 0;
    if (s_end.count[phase] >= HOST_END_HOOKS_PER_PHASE) return 0;
    s_end.hooks[phase][s_end.count[phase]++] = hook;
    if (s_atexit_armed.exchange(1) == 0) std::atexit(end_at_exit);
    return 1;
}

static void run_phase(int phase)
{
    for (int i = s_end.count[phase] - 1; i >= 0; i--) s_end.hooks[phase][i]();
}

void host_end_prepare(void)
{
    if (s_end_claimed.exchange(1) == 0) {
        run_phase(HOST_END_THREADS);
        run_phase(HOST_END_SAVES);
        psx_sdl_audio_clear();   // see (1): the stream goes before its buffer
        psx_sdl_audio_close();
        run_phase(HOST_END_AUDIO);
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

void host_terminate(int exit_code)
{
    host_end_prepare();
    std::exit(exit_code);
}

void host_end_reset(void)
{
    s_end = HostEndState{};
    s_end_claimed.store(0);
}
