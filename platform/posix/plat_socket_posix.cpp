/*
** plat_socket_posix.cpp -- plat_socket.h on BSD sockets.
**
** Design notes
**  (1) SO_REUSEADDR, never SO_REUSEPORT: on Linux a second listener cannot
**      bind a port that a live one holds either way, while without the
**      option a restart fails for as long as the previous server's closed
**      connections sit in TIME_WAIT.  SO_REUSEPORT would let two servers
**      share the port.
**  (2) The listener is non-blocking and waited on with poll; accepted
**      sockets are blocking, read only without waiting (MSG_DONTWAIT, after
**      a poll said bytes are there) and sent to with a send timeout, so no
**      call here can wait past its deadline.
**  (3) MSG_NOSIGNAL on every send: a peer that closed gives EPIPE, not
**      SIGPIPE.
*/
#include "platform/plat_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

static uint64_t now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

static void set_timeout(int fd, int option, int ms)
{
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

int plat_tcp_listen_loopback(int port, int backlog, int* bound_port, const char** step, int* err_no)
{
    const char* failed = nullptr;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        failed = "socket";
    } else {
        const int one = 1;
        struct sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) failed = "option";
        else if (bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) failed = "bind";
        else if (listen(fd, backlog) != 0) failed = "listen";
    }
    if (failed != nullptr) {
        if (err_no) *err_no = errno;
        if (step) *step = failed;
        if (fd >= 0) close(fd);
        return -1;
    }
    struct sockaddr_in got;
    socklen_t len = sizeof got;
    if (bound_port) *bound_port = getsockname(fd, reinterpret_cast<struct sockaddr*>(&got), &len) == 0
                                      ? ntohs(got.sin_port) : port;
    return fd;
}

int plat_tcp_accept(int listener, int timeout_ms, int* err_no)
{
    struct pollfd p = {listener, POLLIN, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r == 0 || (r < 0 && errno == EINTR)) return -2;
    if (r < 0) {
        if (err_no) *err_no = errno;
        return -1;
    }
    struct sockaddr_in peer;
    socklen_t len = sizeof peer;
    const int fd = accept4(listener, reinterpret_cast<struct sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return -2;
        if (err_no) *err_no = errno;
        return -1;
    }
    if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
        close(fd);   // only loopback peers are served
        return -2;
    }
    return fd;
}

int plat_tcp_wait_readable(const int* fds, int count, int timeout_ms, unsigned char* readable, int* err_no)
{
    enum { MAX_WAIT = 64 };
    if (count < 0 || count > MAX_WAIT) {
        if (err_no) *err_no = EINVAL;
        return -1;
    }
    struct pollfd p[MAX_WAIT];
    for (int i = 0; i < count; i++) p[i] = {fds[i], POLLIN, 0};
    const int r = poll(p, static_cast<nfds_t>(count), timeout_ms);
    for (int i = 0; i < count; i++) readable[i] = r > 0 && p[i].revents != 0 ? 1 : 0;
    if (r < 0 && errno == EINTR) return 0;
    if (r < 0 && err_no) *err_no = errno;
    return r;
}

long plat_tcp_recv_some(int fd, char* buf, size_t cap)
{
    for (;;) {
        const ssize_t got = recv(fd, buf, cap, MSG_DONTWAIT);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
}

size_t plat_tcp_send_all(int fd, const void* data, size_t len, size_t piece, int piece_timeout_ms, int total_ms,
                         void (*tick)(void), uint64_t* elapsed_ms)
{
    const uint64_t start = now_ms();
    set_timeout(fd, SO_SNDTIMEO, piece_timeout_ms);
    const char* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < len && now_ms() - start < static_cast<uint64_t>(total_ms)) {
        const size_t want = len - sent < piece ? len - sent : piece;
        const ssize_t n = send(fd, p + sent, want, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        if (tick) tick();
    }
    if (elapsed_ms) *elapsed_ms = now_ms() - start;
    return sent;
}

void plat_tcp_close_draining(int fd, int wait_ms, size_t max_bytes)
{
    if (fd < 0) return;
    shutdown(fd, SHUT_WR);
    const uint64_t end = now_ms() + static_cast<uint64_t>(wait_ms);
    char sink[4096];
    size_t dropped = 0;
    while (dropped < max_bytes) {
        const uint64_t now = now_ms();
        if (now >= end) break;
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(end - now));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        const ssize_t got = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;   // the peer closed, or an error
        dropped += static_cast<size_t>(got);
    }
    close(fd);
}

void plat_tcp_close(int fd)
{
    if (fd >= 0) close(fd);
}
