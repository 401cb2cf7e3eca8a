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
//      close. A line over 8,191 bytes is answered with one JSON error and
//      runs nothing. A line holding "ping" is answered by the I/O thread
//      itself; a line that looks like HTTP is closed unanswered, so no web
//      page can drive the server. Up to 32 connections are read at once
//      (one poll over them and the listener), and whichever line is complete
//      first is served: a silent connection holds up nobody.
//  (3) Hand-over: the I/O thread posts the request with a new generation
//      (state POSTED) and waits, without holding the lock, for the
//      emulation thread to take it (RUNNING) and finish it (READY). A wait
//      that runs out (30 s, PSX_DEBUG_EMU_WAIT_MS) answers "emu busy or
//      frozen" and withdraws the request: one not yet taken never runs, one
//      running has its reply dropped, so a reply only ever reaches the
//      client that asked for it.
//  (4) The reply buffer is written by the emulation thread between RUNNING
//      and READY and read by the I/O thread after READY; the next request is
//      posted only after that send, so the two never overlap. It starts at
//      64 KiB and doubles up to 64 MiB; a reply that would pass that
//      becomes one "reply too large" failure instead of a cut JSON text.
//  (5) Sends go out in 1 MiB pieces, 2 s at most each, 15 s in all, outside
//      every lock; the time spent is counted for the freeze heartbeat.
// Sections: state, reply buffer, I/O thread, emulation side, start and stop.
#include <atomic>
#include <cstdarg>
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
static constexpr int READ_DEADLINE_MS = 2000, ACCEPT_WAIT_MS = 200;
static constexpr size_t SEND_PIECE = 1024 * 1024;
static constexpr int SEND_PIECE_MS = 2000, SEND_TOTAL_MS = 15000;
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
static char s_io_req[REQ_BYTES];
static std::atomic<int> s_posted;         // the poll's one test, see (1)
static bool s_in_command;
static char* s_resp_buf;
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

//---- I/O thread, see (2) and (3) -----------------------------------------------------------------
static void send_tick(void) { starvation_watchdog_heartbeat(); }

static void send_reply(int fd, const char* data, size_t len)
{
    uint64_t ms = 0;
    plat_tcp_send_all(fd, data, len, SEND_PIECE, SEND_PIECE_MS, SEND_TOTAL_MS, send_tick, &ms);
    s_tcp_send_stall_ms.fetch_add(ms, std::memory_order_relaxed);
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

// Serves one complete request line of n bytes (CR and LF cut off).
static void serve(int fd, const char* line, size_t n)
{
    if (n == 0 || looks_like_http(line)) return;   // nothing, or HTTP
    if (std::strstr(line, "\"ping\"") != nullptr) {
        send_reply(fd, PONG, sizeof PONG - 1);
        return;
    }
    plat_mutex_lock(&s_io_mutex);
    std::memcpy(s_io_req, line, n + 1);
    const uint64_t gen = ++s_io_gen;
    s_io_state = IO_POSTED;
    s_posted.store(1, std::memory_order_release);
    const uint64_t until = plat_tick_ms() + static_cast<uint64_t>(s_emu_wait_ms);
    while (s_io_state != IO_READY && s_io_running.load() && plat_tick_ms() < until) {
        const uint64_t left = until - plat_tick_ms();
        plat_cond_wait_ms(&s_io_resp_cv, &s_io_mutex, left < 1000 ? static_cast<uint32_t>(left) : 1000u);
    }
    const bool ready = s_io_state == IO_READY && s_io_gen == gen;
    if (!ready) {   // withdrawn: never run, or its reply dropped
        s_io_state = IO_IDLE;
        s_posted.store(0, std::memory_order_release);
    }
    plat_mutex_unlock(&s_io_mutex);
    if (ready) {
        if (s_resp_len > 0) send_reply(fd, s_resp_buf, s_resp_len);
        plat_mutex_lock(&s_io_mutex);
        s_io_state = IO_IDLE;
        plat_cond_broadcast(&s_io_resp_cv);   // a pending exit waits for this send
        plat_mutex_unlock(&s_io_mutex);
    } else {
        send_reply(fd, BUSY, sizeof BUSY - 1);
    }
}

// A connection whose request line is still arriving.
struct Conn {
    int fd;
    uint64_t deadline_ms;
    size_t len;
    char line[REQ_BYTES];
};
static Conn* s_conns;   // MAX_CONNS of them, allocated by the I/O thread
static int s_conn_count;

static void conn_drop(int i)
{
    plat_tcp_close(s_conns[i].fd);
    Conn& last = s_conns[s_conn_count - 1];
    if (&s_conns[i] != &last) {   // the last one moves into the gap
        s_conns[i].fd = last.fd;
        s_conns[i].deadline_ms = last.deadline_ms;
        s_conns[i].len = last.len;
        std::memcpy(s_conns[i].line, last.line, last.len);
    }
    s_conn_count--;
}

// Takes what arrived on connection c: true when the connection is done with
// (served, refused, closed or failed) and is to be dropped.
static bool conn_read(Conn& c)
{
    const long got = plat_tcp_recv_some(c.fd, c.line + c.len, REQ_BYTES - c.len);
    if (got == -2) return false;
    if (got <= 0) return true;   // closed before a whole line, or an error
    const size_t start = c.len;
    c.len += static_cast<size_t>(got);
    char* lf = static_cast<char*>(std::memchr(c.line + start, '\n', c.len - start));
    if (lf == nullptr) {
        if (c.len < REQ_BYTES) return false;
        send_reply(c.fd, TOO_LONG, sizeof TOO_LONG - 1);   // 8,192 bytes and no end of line
        plat_tcp_close_draining(c.fd, 500, 1u << 20);      // the rest of the line is dropped
        c.fd = -1;
        return true;
    }
    size_t n = static_cast<size_t>(lf - c.line);
    if (n > 0 && c.line[n - 1] == '\r') n--;
    c.line[n] = '\0';
    serve(c.fd, c.line, n);
    return true;
}

static void conn_accept(void)
{
    int err = 0;
    const int fd = plat_tcp_accept(s_listen, 0, &err);
    if (fd < 0) return;
    Conn& c = s_conns[s_conn_count++];
    c.fd = fd;
    c.deadline_ms = plat_tick_ms() + READ_DEADLINE_MS;
    c.len = 0;
}

static void io_thread_main(void*)
{
    s_conns = static_cast<Conn*>(std::calloc(MAX_CONNS, sizeof(Conn)));
    if (s_conns == nullptr) return;
    int fds[MAX_CONNS + 1];
    unsigned char ready[MAX_CONNS + 1];
    while (s_io_running.load()) {
        const bool room = s_conn_count < MAX_CONNS;   // else new ones wait in the backlog
        int n = 0;
        for (int i = 0; i < s_conn_count; i++) fds[n++] = s_conns[i].fd;
        if (room) fds[n++] = s_listen;
        int err = 0;
        const int r = plat_tcp_wait_readable(fds, n, ACCEPT_WAIT_MS, ready, &err);
        if (r < 0) {
            plat_sleep_ms(5);
            continue;
        }
        const int conns = s_conn_count;
        for (int i = conns - 1; i >= 0; i--)   // backwards: a drop moves the last one into i
            if (ready[i] && conn_read(s_conns[i])) conn_drop(i);
        const uint64_t now = plat_tick_ms();
        for (int i = s_conn_count - 1; i >= 0; i--)   // late: what came while a request ran counts
            if (now >= s_conns[i].deadline_ms) {
                conn_read(s_conns[i]);
                conn_drop(i);
            }
        if (room && ready[n - 1]) conn_accept();
    }
    while (s_conn_count > 0) conn_drop(s_conn_count - 1);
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

// A pending exit: its command's reply is sent first (2 s at most).
static void finish_exit(void)
{
    const int code = s_exit_code.load();
    if (code < 0) return;
    plat_mutex_lock(&s_io_mutex);
    const uint64_t until = plat_tick_ms() + 2000;
    while (s_io_state == IO_READY && plat_tick_ms() < until) plat_cond_wait_ms(&s_io_resp_cv, &s_io_mutex, 100);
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
    if (s_io_state == IO_RUNNING && s_io_gen == gen) {   // else the client gave up: dropped, see (3)
        s_io_state = IO_READY;
        plat_cond_broadcast(&s_io_resp_cv);
    }
    plat_mutex_unlock(&s_io_mutex);
    finish_exit();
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
// its own. A family not built yet has no row.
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
    s_io_running.store(1);
    s_io_thread = plat_thread_create("psx-dbg-io", io_thread_main, nullptr);
    if (s_io_thread == nullptr) s_io_running.store(0);
    return 1;
}

void debug_server_shutdown(void)
{
    s_io_running.store(0);
    if (s_io_thread != nullptr) {
        plat_mutex_lock(&s_io_mutex);
        plat_cond_broadcast(&s_io_resp_cv);
        plat_mutex_unlock(&s_io_mutex);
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
uint32_t debug_server_get_tcp_drops(void) { return 0; }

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
