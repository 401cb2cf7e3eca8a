/*
** plat_thread_capture_posix.cpp -- plat_thread_capture.h on a real-time
** signal sent to the target with pthread_kill.
**
** Design notes
**  (1) The target's handler (SIGRTMIN + 2, on the alternate stack where one
**      is set, SA_RESTART so the target's system calls go on) walks its own
**      stack with backtrace() into a preallocated buffer and posts a
**      semaphore; the asking thread waits on it with a deadline.  backtrace()
**      loads the unwinder on its first call, which may allocate: it is
**      called once at registration, so in the handler it only walks.
**  (2) Each capture has a generation.  The asker publishes it in s_request;
**      the handler takes the request by a compare-and-swap from that
**      generation to 0 and only then writes and posts.  An asker that gives
**      up takes its request back the same way: when that fails, the handler
**      has it and is about to post, so the asker waits for that post.  So a
**      late handler never writes into a later capture, and no stray post is
**      ever left on the semaphore.
**  (3) The frames before the interrupted instruction (the handler itself and
**      the signal trampoline) are dropped: the interrupted REG_RIP is found
**      among the walked addresses.  When it is not there, it leads the list
**      alone.
*/
#include "platform/plat_thread_capture.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <ucontext.h>

static constexpr int CAPTURE_MAX = 160;   // walked frames, handler and trampoline included

static std::atomic<bool> s_registered;
static pthread_t s_target;
static sem_t s_done;
static std::atomic<uint64_t> s_request;     // generation being asked for, 0 when none (2)
static std::atomic<uint64_t> s_generation;
static std::atomic<int> s_busy;             // one capture at a time
static void* s_frames[CAPTURE_MAX];
static int s_count;
static uint64_t s_rip;

static int capture_signal(void) { return SIGRTMIN + 2; }

static void on_capture(int, siginfo_t*, void* uctx)
{
    const int saved_errno = errno;
    uint64_t want = s_request.load(std::memory_order_acquire);
    if (want != 0 && s_request.compare_exchange_strong(want, 0, std::memory_order_acq_rel)) {
        const ucontext_t* uc = static_cast<const ucontext_t*>(uctx);
        s_rip = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
        s_count = backtrace(s_frames, CAPTURE_MAX);
        sem_post(&s_done);
    }
    errno = saved_errno;
}

bool plat_capture_register_current(void)
{
    static bool s_sem_ready;
    if (!s_sem_ready) {
        if (sem_init(&s_done, 0, 0) != 0) return false;
        s_sem_ready = true;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_capture;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    if (sigaction(capture_signal(), &sa, nullptr) != 0) return false;
    void* prime[4];
    backtrace(prime, 4);   // loads the unwinder outside the handler (1)
    s_target = pthread_self();
    s_registered.store(true, std::memory_order_release);
    return true;
}

static bool wait_done(int timeout_ms)
{
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeout_ms / 1000;
    until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(&s_done, CLOCK_MONOTONIC, &until) == 0) return true;
        if (errno != EINTR) return false;
    }
}

int plat_capture_stack(uint64_t* pcs, int max, int timeout_ms)
{
    if (pcs == nullptr || max <= 0 || !s_registered.load(std::memory_order_acquire)) return -1;
    if (pthread_equal(pthread_self(), s_target)) return -1;
    int idle = 0;
    if (!s_busy.compare_exchange_strong(idle, 1, std::memory_order_acquire)) return -1;
    const uint64_t gen = s_generation.fetch_add(1, std::memory_order_relaxed) + 1;
    s_request.store(gen, std::memory_order_release);
    bool answered = pthread_kill(s_target, capture_signal()) == 0 && wait_done(timeout_ms);
    if (!answered) {
        uint64_t mine = gen;
        if (s_request.compare_exchange_strong(mine, 0, std::memory_order_acq_rel)) {
            s_busy.store(0, std::memory_order_release);
            return -1;   // taken back: the handler will not write (2)
        }
        answered = wait_done(1000);   // the handler has it: its post follows
        if (!answered) return -1;     // a target stopped mid-walk: captures stay off
    }
    int first = -1;
    for (int i = 0; i < s_count && first < 0; i++)
        if (reinterpret_cast<uint64_t>(s_frames[i]) == s_rip) first = i;
    int n = 0;
    if (first < 0) {
        pcs[n++] = s_rip;
    } else {
        for (int i = first; i < s_count && n < max; i++) pcs[n++] = reinterpret_cast<uint64_t>(s_frames[i]);
    }
    s_busy.store(0, std::memory_order_release);
    return n;
}
