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
**      sockets are read and sent to only without waiting (MSG_DONTWAIT,
**      after a poll said they are ready), so no call here but the waits
**      ever waits, and those no longer than they are told.
**  (3) MSG_NOSIGNAL on every send: a peer that closed gives EPIPE, not
**      SIGPIPE.
*/
#include "platform/plat_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

int plat_tcp_wait(const int* fds, const unsigned char* want, int count, int timeout_ms, unsigned char* ready,
                  int* err_no)
{
    if (count < 0 || count > PLAT_WAIT_MOST) {
        if (err_no) *err_no = EINVAL;
        return -1;
    }
    struct pollfd p[PLAT_WAIT_MOST];
    for (int i = 0; i < count; i++) {
        const short events = static_cast<short>(((want[i] & PLAT_WAIT_READ) ? POLLIN : 0) |
                                                ((want[i] & PLAT_WAIT_WRITE) ? POLLOUT : 0));
        p[i] = {events != 0 ? fds[i] : -1, events, 0};   // a negative handle is skipped by poll
    }
    const int r = poll(p, static_cast<nfds_t>(count), timeout_ms);
    for (int i = 0; i < count; i++) {
        unsigned char got = 0;
        if (r > 0) {
            const short failed = static_cast<short>(p[i].revents & (POLLERR | POLLHUP | POLLNVAL));
            if ((p[i].revents & POLLIN) || failed) got |= want[i] & PLAT_WAIT_READ;
            if ((p[i].revents & POLLOUT) || failed) got |= want[i] & PLAT_WAIT_WRITE;
        }
        ready[i] = got;
    }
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

long plat_tcp_send_some(int fd, const void* data, size_t len)
{
    for (;;) {
        const ssize_t n = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
}

void plat_tcp_shutdown_send(int fd)
{
    if (fd >= 0) shutdown(fd, SHUT_WR);
}

int plat_wake_open(int* read_end, int* write_end, int* err_no)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (err_no) *err_no = errno;
        return 0;
    }
    *read_end = ends[0];
    *write_end = ends[1];
    return 1;
}

void plat_wake_post(int write_end)
{
    const char one = 1;
    while (write(write_end, &one, 1) < 0 && errno == EINTR) {
    }   // a full pipe is already ready: nothing more to do
}

void plat_wake_clear(int read_end)
{
    char sink[64];
    for (;;) {
        const ssize_t n = read(read_end, sink, sizeof sink);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

void plat_tcp_close(int fd)
{
    if (fd >= 0) close(fd);
}
