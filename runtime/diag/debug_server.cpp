// debug_server.cpp - the loopback JSON-lines debug server: the listener and
// its I/O thread, the hand-over of one request at a time to the emulation
// thread, the reply buffer, the command look-up, and the side present in
// every build (the registered CPU context, the frame counter, the poll the
// runtime calls at its safe points, the status the fatal halt asks for).
//
// Design notes
//  (1) Only the test tool starts the server (psx-harness --debug-port); the
//      program never does. Until then debug_server_poll costs one relaxed
//      atomic test beside the exit poll.
//  (2) Protocol: one request line per connection (due within 2 s of the
//      accept, else the connection closes unanswered), the reply lines, then
//      close. A line over 8,191 bytes (a CR before its LF is dropped and not
//      counted) is answered with one JSON error and runs nothing (the rest
//      of it is read and dropped, 500 ms and 1 MiB at most, so the close
//      does not reset the connection under the error). A line holding
//      "ping" is answered by the I/O thread itself, whatever else is
//      pending; a line that looks like HTTP is closed unanswered, so no web
//      page can drive the server.
//  (3) The I/O thread never waits on one client: one poll over the listener,
//      every connection and a wake-up pipe, and every read and send takes
//      only what is there. Complete lines queue in arrival order; the oldest
//      is posted to the emulation thread with a new generation (POSTED) when
//      nothing else is, which takes it (RUNNING) and finishes it (READY).
//      Each queued or posted request has its own wait (30 s from its
//      arrival, PSX_DEBUG_EMU_WAIT_MS); one that runs out answers "emu busy
//      or frozen" and is withdrawn: one not yet taken never runs, one
//      running has its reply dropped, so a reply only ever reaches the
//      client that asked for it. Nothing new is posted while the replies
//      held pass 256 MiB.
//  (4) The reply buffer is written by the emulation thread between RUNNING
//      and READY; at READY the I/O thread takes the buffer itself for the
//      connection (the emulation thread starts the next reply in a new
//      one), so a slow client's reply never holds up the next request. It
//      starts at 64 KiB and doubles up to 64 MiB; a reply that would pass
//      that becomes one "reply too large" failure instead of a cut JSON
//      text. Dumps of trace rings stop at DEBUG_SERVER_DUMP_BYTES (4 MiB) and
//      say so, so building one costs the emulation thread milliseconds.
//  (5) A reply goes out in 1 MiB pieces as the client takes it, 15 s in all.
//      Each connection has its own deadlines: a reply that makes no progress
//      for 500 ms while another connection is open is cut off (2 s when it
//      is alone), counted in the drops the freeze heartbeat reads, as is the
//      time replies took. Up to 32 connections are served at once; with all
//      taken, the one silent longest without a whole line (100 ms at least)
//      gives its slot to the next.
// Sections: state, reply buffer, I/O thread, emulation side, start and stop.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "diag/diag_internal.h"
#include "diag/frame_recorder.h"
#include "diag/write_trace.h"
#include "platform/plat_memory.h"
#include "platform/plat_socket.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_lockstep.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr int DEBUG_SERVER_PORT = 4370;
static constexpr size_t REQ_BYTES = 8192;   // the longest line, 8,191 bytes, and its NUL
static constexpr int MAX_CONNS = 32;
static constexpr size_t RESP_START = 64 * 1024, RESP_MAX = 64u * 1024 * 1024;
static constexpr uint64_t READ_DEADLINE_MS = 2000, ACCEPT_WAIT_MS = 200;
static constexpr size_t SEND_PIECE = 1024 * 1024;
static constexpr uint64_t SEND_PIECE_MS = 2000, SEND_TOTAL_MS = 15000, STALL_CUT_MS = 500;
static constexpr size_t PENDING_MOST = 256u * 1024 * 1024;   // reply bytes held before nothing new is posted
static constexpr uint64_t DRAIN_MS = 500, EVICT_SILENT_MS = 100, FULL_LOOK_MS = 20;
static constexpr size_t DRAIN_BYTES = 1024 * 1024;
static const char PONG[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
static const char BUSY[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
static const char TOO_LONG[] = "{\"ok\":false,\"error\":\"request line longer than 8191 bytes: nothing was run\"}\n";

enum : int { IO_IDLE = 0, IO_POSTED = 1, IO_READY = 2, IO_RUNNING = 3 };

static int s_port = DEBUG_SERVER_PORT;
static int s_listen = -1;
static int s_listen_err;
static std::atomic<int> s_io_running;
static PlatThread* s_io_thread;
static PlatMutex s_io_mutex = PLAT_MUTEX_INIT;
static PlatCond s_io_resp_cv = PLAT_COND_INIT;
static int s_io_state;                    // under s_io_mutex, see (3)
static uint64_t s_io_gen;                 // generation of the request posted last
static uint64_t s_sent_gen;               // the newest generation whose reply is out (or dropped)
static char s_io_req[REQ_BYTES];
static std::atomic<int> s_posted;         // the poll's one test, see (1)
static bool s_in_command;
static char* s_resp_buf;                  // the emulation thread's reply until READY; then the I/O thread takes it, see (4)
static size_t s_resp_len, s_resp_cap;
static bool s_resp_overflow;
static std::atomic<uint64_t> s_tcp_send_stall_ms;
static int s_emu_wait_ms = 30000;
static std::atomic<int> s_exit_code{-1};  // a pending request_exit, see debug_server_request_exit
static DebugServerHandler s_test_handler;
static CPUState* s_cpu;                   // the context start-up registered
CPUState* debug_cpu_ptr;
uint64_t s_frame_count;
uint32_t g_ram_read_watch_active;

//---- reply buffer, see (4) -----------------------------------------------------------------------
static void reply_append(const char* text, size_t n)
{
    if (!s_in_command || s_resp_overflow) return;
    const size_t need = s_resp_len + n + 2;
    if (need > s_resp_cap) {
        size_t cap = s_resp_cap == 0 ? RESP_START : s_resp_cap;
        while (cap < need && cap <= RESP_MAX) cap *= 2;
        if (cap > RESP_MAX) {
            s_resp_overflow = true;
            return;
        }
        char* grown = static_cast<char*>(std::realloc(s_resp_buf, cap));
        if (grown == nullptr) {
            s_resp_overflow = true;
            return;
        }
        s_resp_buf = grown;
        s_resp_cap = cap;
    }
    std::memcpy(s_resp_buf + s_resp_len, text, n);
    s_resp_buf[s_resp_len + n] = '\n';
    s_resp_buf[s_resp_len + n + 1] = '\0';
    s_resp_len += n + 1;
}

void debug_server_send_line(const char* text)
{
    if (text != nullptr) reply_append(text, std::strlen(text));
}

void debug_server_send_fmt(const char* fmt, ...)
{
    if (!s_in_command) return;
    char local[65536];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof local) {
        reply_append(local, static_cast<size_t>(n));
        return;
    }
    char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (big == nullptr) {
        s_resp_overflow = true;
        return;
    }
    va_start(ap, fmt);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    reply_append(big, static_cast<size_t>(n));
    std::free(big);
}

//---- I/O thread, see (2), (3) and (5) -------------------------------------------------------------
// A connection and where it is: its line arriving, waiting for the emulation
// thread (queued, or posted to it), its reply going out, or the rest of an
// over-long line being read and dropped after its one error line.
enum : uint8_t { C_READING, C_QUEUED, C_POSTED, C_SENDING, C_DRAINING, C_DONE };
struct Conn {
    int fd;
    uint8_t state;
    bool drain_after;       // the reply is TOO_LONG: drain once it is out
    uint64_t order;         // accept order, then queue order: the oldest goes first
    uint64_t deadline_ms;   // reading: the line is due; queued or posted: the emulation thread's answer; draining: the end
    uint64_t gen;           // posted and sending: the request's generation (0 for the I/O thread's own lines)
    uint64_t started_ms, progress_ms;   // sending: the first try, the last byte taken
    const char* out;        // sending: the reply (owned, or one of the fixed lines)
    char* owned;
    size_t out_len, out_off, drained;
    size_t len;
    char line[REQ_BYTES + 1];   // the longest line, a CR before its LF (dropped, not counted), and the LF
};
static Conn* s_conns;   // MAX_CONNS of them, allocated by the I/O thread
static int s_conn_count;
static uint64_t s_order;
static size_t s_pending_bytes;          // reply bytes held by sending connections
static std::atomic<uint32_t> s_tcp_drops;
static int s_wake_read = -1, s_wake_write = -1;   // the emulation thread wakes the wait with a reply

static void send_tick(void) { starvation_watchdog_heartbeat(); }

// A reply that is out (or never will be): its time counted, an exit waiting
// for it released (see finish_exit).
static void reply_done(Conn& c, uint64_t now)
{
    if (c.state != C_SENDING) return;
    c.state = C_DONE;
    s_tcp_send_stall_ms.fetch_add(now - c.started_ms, std::memory_order_relaxed);
    s_pending_bytes -= c.out_len - c.out_off;
    std::free(c.owned);
    c.owned = nullptr;
    if (c.gen == 0) return;
    plat_mutex_lock(&s_io_mutex);
    if (c.gen > s_sent_gen) s_sent_gen = c.gen;
    plat_cond_broadcast(&s_io_resp_cv);
    plat_mutex_unlock(&s_io_mutex);
}

static void conn_drop(int i, uint64_t now)
{
    Conn& c = s_conns[i];
    reply_done(c, now);
    if (c.state == C_POSTED) {   // withdrawn: never run, or its reply dropped, see (3)
        plat_mutex_lock(&s_io_mutex);
        if (s_io_gen == c.gen && s_io_state != IO_IDLE) {
            s_io_state = IO_IDLE;
            s_posted.store(0, std::memory_order_release);
        }
        plat_mutex_unlock(&s_io_mutex);
    }
    plat_tcp_close(c.fd);
    if (i != s_conn_count - 1) std::memcpy(&c, &s_conns[s_conn_count - 1], sizeof c);   // the last one fills the gap
    s_conn_count--;
}

static void reply_start(Conn& c, const char* text, size_t len, char* owned, uint64_t gen, uint64_t now)
{
    c.state = C_SENDING;
    c.out = text;
    c.owned = owned;
    c.out_len = len;
    c.out_off = 0;
    c.gen = gen;
    c.started_ms = c.progress_ms = now;
    s_pending_bytes += len;
}

// A line a web browser or any HTTP client would send: never answered.
static bool looks_like_http(const char* line)
{
    static const char* const methods[] = {"GET ", "POST ", "PUT ", "HEAD ", "DELETE ", "OPTIONS ", "PATCH ",
                                          "CONNECT ", "TRACE "};
    for (const char* m : methods)
        if (std::strncmp(line, m, std::strlen(m)) == 0) return true;
    const size_t n = std::strlen(line);
    return n >= 9 && std::strncmp(line + n - 9, " HTTP/1.", 8) == 0;
}

// Takes what arrived on connection c: false when it is done with (closed
// unanswered, or failed) and is to be dropped.
static bool conn_read(Conn& c, uint64_t now)
{
    const long got = plat_tcp_recv_some(c.fd, c.line + c.len, sizeof c.line - c.len);
    if (got == -2) return true;
    if (got <= 0) return false;   // closed before a whole line, or an error
    const size_t start = c.len;
    c.len += static_cast<size_t>(got);
    char* lf = static_cast<char*>(std::memchr(c.line + start, '\n', c.len - start));
    if (lf == nullptr && c.len < sizeof c.line) return true;
    size_t n = lf != nullptr ? static_cast<size_t>(lf - c.line) : c.len;
    if (lf != nullptr && n > 0 && c.line[n - 1] == '\r') n--;
    if (n >= REQ_BYTES) {   // more than 8,191 bytes before the end of line (or none yet)
        reply_start(c, TOO_LONG, sizeof TOO_LONG - 1, nullptr, 0, now);
        c.drain_after = true;
        return true;
    }
    c.line[n] = '\0';
    if (n == 0 || looks_like_http(c.line)) return false;   // nothing, or HTTP
    if (std::strstr(c.line, "\"ping\"") != nullptr) {
        reply_start(c, PONG, sizeof PONG - 1, nullptr, 0, now);
        return true;
    }
    c.state = C_QUEUED;
    c.order = ++s_order;
    c.deadline_ms = now + static_cast<uint64_t>(s_emu_wait_ms);
    return true;
}

// Sends what the connection takes now: false when it is done with.
static bool conn_send(Conn& c, uint64_t now)
{
    const size_t left = c.out_len - c.out_off;
    const long n = plat_tcp_send_some(c.fd, c.out + c.out_off, left < SEND_PIECE ? left : SEND_PIECE);
    if (n == -2) return true;
    if (n < 0) return false;
    c.out_off += static_cast<size_t>(n);
    s_pending_bytes -= static_cast<size_t>(n);
    c.progress_ms = now;
    send_tick();
    if (c.out_off < c.out_len) return true;
    const bool drain = c.drain_after;
    reply_done(c, now);
    if (!drain) return false;
    plat_tcp_shutdown_send(c.fd);   // the rest of the line is read and dropped, see (2)
    c.state = C_DRAINING;
    c.drained = 0;
    c.deadline_ms = now + DRAIN_MS;
    return true;
}

static bool conn_drain(Conn& c)
{
    char sink[4096];
    const long got = plat_tcp_recv_some(c.fd, sink, sizeof sink);
    if (got == -2) return true;
    if (got <= 0) return false;   // the peer closed, or an error
    c.drained += static_cast<size_t>(got);
    return c.drained < DRAIN_BYTES;
}

// When connection c must next be looked at without an event; 0 when only an
// event moves it.
static uint64_t conn_due(const Conn& c, bool others)
{
    if (c.state != C_SENDING) return c.deadline_ms;
    uint64_t due = c.progress_ms + (others ? STALL_CUT_MS : SEND_PIECE_MS);
    if (c.started_ms + SEND_TOTAL_MS < due) due = c.started_ms + SEND_TOTAL_MS;
    return due;
}

// What the deadline of connection c does at now: false when it is to be
// dropped. A reply that makes no progress while others are connected is cut
// after its own short deadline, see (5).
static bool conn_expire(Conn& c, uint64_t now, bool others)
{
    if (now < conn_due(c, others)) return true;
    switch (c.state) {
    case C_READING:
        conn_read(c, now);   // what came while the loop was busy counts
        return c.state != C_READING;
    case C_QUEUED:
        reply_start(c, BUSY, sizeof BUSY - 1, nullptr, 0, now);
        return true;
    case C_POSTED: {
        plat_mutex_lock(&s_io_mutex);   // withdrawn, see (3)
        const bool ready = s_io_gen == c.gen && s_io_state == IO_READY;
        if (s_io_gen == c.gen && !ready) {
            s_io_state = IO_IDLE;
            s_posted.store(0, std::memory_order_release);
        }
        plat_mutex_unlock(&s_io_mutex);
        if (!ready) reply_start(c, BUSY, sizeof BUSY - 1, nullptr, 0, now);   // else the next turn takes the reply
        return true;
    }
    case C_SENDING:
        s_tcp_drops.fetch_add(1, std::memory_order_relaxed);
        return false;
    default:
        return false;
    }
}

// The reply of the posted request, once the emulation thread finished it:
// the buffer moves to the connection, the emulation thread starts a new one.
static void take_reply(uint64_t now)
{
    plat_mutex_lock(&s_io_mutex);
    if (s_io_state != IO_READY) {
        plat_mutex_unlock(&s_io_mutex);
        return;
    }
    const uint64_t gen = s_io_gen;
    char* buf = s_resp_buf;
    const size_t len = s_resp_len;
    s_resp_buf = nullptr;
    s_resp_cap = s_resp_len = 0;
    s_io_state = IO_IDLE;
    plat_mutex_unlock(&s_io_mutex);
    for (int i = 0; i < s_conn_count; i++) {
        Conn& c = s_conns[i];
        if (c.state != C_POSTED || c.gen != gen) continue;
        reply_start(c, len > 0 ? buf : "", len, buf, gen, now);   // an empty reply: the connection just closes
        return;
    }
    std::free(buf);   // its client went away
}

// Posts the oldest queued request when nothing is posted and the replies
// held leave room, see (3).
static void post_next(void)
{
    if (s_pending_bytes >= PENDING_MOST) return;
    int pick = -1;
    for (int i = 0; i < s_conn_count; i++) {
        if (s_conns[i].state == C_POSTED) return;
        if (s_conns[i].state == C_QUEUED && (pick < 0 || s_conns[i].order < s_conns[pick].order)) pick = i;
    }
    if (pick < 0) return;
    Conn& c = s_conns[pick];
    plat_mutex_lock(&s_io_mutex);
    if (s_io_state == IO_IDLE) {
        std::memcpy(s_io_req, c.line, std::strlen(c.line) + 1);
        c.gen = ++s_io_gen;
        c.state = C_POSTED;
        s_io_state = IO_POSTED;
        s_posted.store(1, std::memory_order_release);
    }
    plat_mutex_unlock(&s_io_mutex);
}

// With every slot taken, the connection that has held one longest without a
// whole line, silent for EVICT_SILENT_MS at least (a client of a burst is
// still sending its line), gives its slot to the one waiting; a stalled
// reply has lost its own by then (see conn_expire). -1 when none may.
static int evictable(uint64_t now)
{
    int pick = -1;
    for (int i = 0; i < s_conn_count; i++) {
        const Conn& c = s_conns[i];
        if (c.state != C_READING || now + READ_DEADLINE_MS < c.deadline_ms + EVICT_SILENT_MS) continue;
        if (pick < 0 || c.order < s_conns[pick].order) pick = i;
    }
    return pick;
}

static void conn_accept(uint64_t now)
{
    if (s_conn_count == MAX_CONNS) {
        const int victim = evictable(now);
        if (victim < 0) return;   // it waits in the backlog
        conn_drop(victim, now);
    }
    int err = 0;
    const int fd = plat_tcp_accept(s_listen, 0, &err);
    if (fd < 0) return;
    Conn& c = s_conns[s_conn_count++];
    std::memset(&c, 0, offsetof(Conn, line));
    c.fd = fd;
    c.state = C_READING;
    c.order = ++s_order;
    c.deadline_ms = now + READ_DEADLINE_MS;
}

static void io_thread_main(void*)
{
    s_conns = static_cast<Conn*>(std::calloc(MAX_CONNS, sizeof(Conn)));
    if (s_conns == nullptr) return;
    int fds[MAX_CONNS + 2];
    unsigned char want[MAX_CONNS + 2], ready[MAX_CONNS + 2];
    while (s_io_running.load()) {
        uint64_t now = plat_tick_ms();
        const bool others = s_conn_count > 1;
        uint64_t due = now + ACCEPT_WAIT_MS;
        for (int i = 0; i < s_conn_count; i++) {
            const Conn& c = s_conns[i];
            fds[i] = c.fd;
            want[i] = c.state == C_SENDING ? PLAT_WAIT_WRITE
                      : c.state == C_READING || c.state == C_DRAINING ? PLAT_WAIT_READ : 0;
            const uint64_t d = conn_due(c, others);
            if (d != 0 && d < due) due = d;
        }
        // A full table looks too once a slot can be given up, and looks again soon.
        const bool room = s_conn_count < MAX_CONNS || evictable(now) >= 0;
        if (!room && now + FULL_LOOK_MS < due) due = now + FULL_LOOK_MS;
        fds[s_conn_count] = s_listen;
        want[s_conn_count] = room ? PLAT_WAIT_READ : 0;
        fds[s_conn_count + 1] = s_wake_read;
        want[s_conn_count + 1] = PLAT_WAIT_READ;
        const int count = s_conn_count + 2;
        int err = 0;
        const int r = plat_tcp_wait(fds, want, count, due > now ? static_cast<int>(due - now) : 0, ready, &err);
        if (r < 0) {
            plat_sleep_ms(5);
            continue;
        }
        now = plat_tick_ms();
        const int conns = s_conn_count;
        const bool accept = ready[conns] != 0;
        if (ready[conns + 1] != 0) plat_wake_clear(s_wake_read);
        take_reply(now);
        for (int i = conns - 1; i >= 0; i--) {   // backwards: a drop moves the last one into i
            Conn& c = s_conns[i];
            bool keep = true;
            if (ready[i] & PLAT_WAIT_READ) keep = c.state == C_DRAINING ? conn_drain(c) : conn_read(c, now);
            else if (ready[i] & PLAT_WAIT_WRITE) keep = conn_send(c, now);
            if (!keep) conn_drop(i, now);
        }
        for (int i = s_conn_count - 1; i >= 0; i--)
            if (!conn_expire(s_conns[i], now, s_conn_count > 1)) conn_drop(i, now);
        post_next();
        if (accept) conn_accept(now);
    }
    while (s_conn_count > 0) conn_drop(s_conn_count - 1, plat_tick_ms());
    std::free(s_conns);
    s_conns = nullptr;
}

//---- emulation side ------------------------------------------------------------------------------
static DebugServerHandler lookup(const char* name)
{
    if (s_test_handler != nullptr && std::strcmp(name, "__test_reply") == 0) return s_test_handler;
    return debug_server_find(name);
}

static void run_request(const char* req)
{
    if (req[0] == '\0') return;   // an empty line: an empty reply
    const int id = json_get_int(req, "id", 0);
    char name[64];
    if (json_get_str(req, "cmd", name, sizeof name) == nullptr) {
        size_t n = std::strlen(req);   // the bare form: the first 63 characters
        if (n > sizeof name - 1) n = sizeof name - 1;
        std::memcpy(name, req, n);
        name[n] = '\0';
        while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ')) name[--n] = '\0';
    }
    const DebugServerHandler h = lookup(name);
    if (h == nullptr) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "unknown command");
        return;
    }
    ls_suppress_begin();
    h(id, req);
    ls_suppress_end();
    if (s_resp_overflow) {   // see (4)
        s_resp_overflow = false;
        s_resp_len = 0;
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"reply too large (64 MiB)\"}", id);
    }
}

// A pending exit: the reply of its command (generation gen) is sent first
// (2 s at most).
static void finish_exit(uint64_t gen)
{
    const int code = s_exit_code.load();
    if (code < 0) return;
    plat_mutex_lock(&s_io_mutex);
    const uint64_t until = plat_tick_ms() + 2000;
    while (s_sent_gen < gen && plat_tick_ms() < until) plat_cond_wait_ms(&s_io_resp_cv, &s_io_mutex, 100);
    plat_mutex_unlock(&s_io_mutex);
    diag_exit_process(code);
}

void debug_server_poll(void)
{
    starvation_watchdog_heartbeat();
    diag_exit_poll();
    if (s_posted.load(std::memory_order_relaxed) == 0 || s_in_command) return;
    static char req[REQ_BYTES];
    plat_mutex_lock(&s_io_mutex);
    if (s_io_state != IO_POSTED) {
        plat_mutex_unlock(&s_io_mutex);
        return;
    }
    const uint64_t gen = s_io_gen;
    std::memcpy(req, s_io_req, sizeof req);
    s_io_state = IO_RUNNING;
    s_posted.store(0, std::memory_order_relaxed);
    plat_mutex_unlock(&s_io_mutex);

    s_resp_len = 0;
    s_resp_overflow = false;
    s_in_command = true;
    run_request(req);
    s_in_command = false;

    plat_mutex_lock(&s_io_mutex);
    const bool ready = s_io_state == IO_RUNNING && s_io_gen == gen;   // else the client gave up: dropped, see (3)
    if (ready) s_io_state = IO_READY;
    plat_mutex_unlock(&s_io_mutex);
    if (ready) plat_wake_post(s_wake_write);   // the I/O thread takes the reply at once
    finish_exit(gen);
}

void debug_server_request_exit(int code) { s_exit_code.store(code < 0 ? 0 : code); }

void debug_server_set_test_handler(DebugServerHandler handler) { s_test_handler = handler; }

const char* debug_server_run_line(const char* line, size_t* len)
{
    s_resp_len = 0;
    s_resp_overflow = false;
    s_in_command = true;
    run_request(line);
    s_in_command = false;
    if (len) *len = s_resp_len;
    return s_resp_buf != nullptr ? s_resp_buf : "";
}

static std::atomic<int> s_guest_stopped;
void debug_server_note_guest_stopped(void) { s_guest_stopped.store(1, std::memory_order_relaxed); }

bool dbg_guest_gone(int id, const char* command)
{
    if (s_guest_stopped.load(std::memory_order_relaxed) == 0) return false;
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"the guest has stopped; %s acts only while it runs\"}", id,
                          command);
    return true;
}

static const PsxDebugHostServices* s_host;
void debug_server_set_host_services(const PsxDebugHostServices* services) { s_host = services; }
const PsxDebugHostServices* debug_server_host_services(void) { return s_host; }

//---- start and stop ------------------------------------------------------------------------------
bool dbg_ring_reserve(void** slot, size_t bytes, const char* what)
{
    if (*slot != nullptr) return true;
    *slot = plat_reserve_zeroed(bytes);
    if (*slot == nullptr)
        std::printf("vandrosel: debug server: cannot reserve the %s ring (%zu bytes)\n", what, bytes);
    return *slot != nullptr;
}

// The debug environment variables, in their fixed order; each family reads
// its own.
static void (*const k_env_hooks[])(void) = {frame_recorder_env, watch_env_pc_probe, watch_env_cyc_watch};
// The command families' stores, reserved at the first start-up.
static void (*const k_ring_hooks[])(void) = {frame_recorder_rings, write_trace_rings, fn_trace_rings,
                                             mmio_trace_rings,     thread_traces_rings, write_trace_install,
                                             sio_ctrl_trace_rings, card_evcb_rings,      gp1_trace_rings};

int debug_server_init(int port)
{
    if (port > 0) s_port = port;
    else if (port < 0) s_port = 0;   // any free port: the LISTENING line names it
    for (auto hook : k_env_hooks) hook();
    const char* wait = std::getenv("PSX_DEBUG_EMU_WAIT_MS");
    if (wait != nullptr && wait[0] != '\0') {
        const long ms = std::strtol(wait, nullptr, 10);
        if (ms > 0) s_emu_wait_ms = static_cast<int>(ms);
    }
    if (s_listen >= 0) return 1;
    const char* step = "";
    int err = 0, bound = 0;
    s_listen = plat_tcp_listen_loopback(s_port, 16, &bound, &step, &err);
    if (s_listen < 0) {
        s_listen_err = err;
        if (std::strcmp(step, "bind") == 0) std::printf("vandrosel: debug server bind(%d) FAILED\n", s_port);
        else if (std::strcmp(step, "option") == 0)
            std::printf("vandrosel: debug server exclusive socket option FAILED (%d)\n", err);
        else std::printf("vandrosel: debug server socket() FAILED\n");
        std::fflush(stdout);
        return 0;
    }
    s_port = bound;
    std::printf("vandrosel: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    phase_sampler_start();
    for (auto hook : k_ring_hooks) hook();
    write_trace_prefault();
    if (s_resp_buf == nullptr) {
        s_resp_buf = static_cast<char*>(std::malloc(RESP_START));
        s_resp_cap = s_resp_buf != nullptr ? RESP_START : 0;
    }
    // Without the wake-up pair a finished reply waits for the I/O thread's next look (200 ms at most).
    if (s_wake_read < 0 && !plat_wake_open(&s_wake_read, &s_wake_write, &err))
        std::printf("vandrosel: debug server: no wake-up pipe (%d); replies may wait up to 200 ms\n", err);
    s_io_running.store(1);
    s_io_thread = plat_thread_create("psx-dbg-io", io_thread_main, nullptr);
    if (s_io_thread == nullptr) s_io_running.store(0);
    return 1;
}

void debug_server_shutdown(void)
{
    s_io_running.store(0);
    if (s_io_thread != nullptr) {
        plat_wake_post(s_wake_write);   // out of its wait at once
        plat_thread_join(s_io_thread);
        s_io_thread = nullptr;
    }
    phase_sampler_stop();
    plat_tcp_close(s_listen);
    s_listen = -1;
}

void debug_server_get_status(int* listening, int* port, int* error)
{
    if (listening) *listening = s_listen >= 0 ? 1 : 0;
    if (port) *port = s_port;
    if (error) *error = s_listen_err;
}

int debug_server_is_connected(void) { return 0; }
int debug_server_listening(void) { return s_listen >= 0 ? 1 : 0; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(std::memory_order_relaxed); }
uint32_t debug_server_get_tcp_drops(void) { return s_tcp_drops.load(std::memory_order_relaxed); }

void debug_server_wait_if_paused(void) {}

int debug_server_set_cpu(CPUState* ctx)
{
    s_cpu = ctx;
    debug_cpu_ptr = ctx;
    diag_note_emulation_thread();
    return static_cast<int>(guest_cycle_profile_install());
}

uint32_t debug_guest_ra(void) { return s_cpu ? s_cpu->gpr[PSX_REG_RA] : 0; }
uint32_t debug_guest_sp(void) { return s_cpu ? s_cpu->gpr[PSX_REG_SP] : 0; }
