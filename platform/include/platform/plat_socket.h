/*
** plat_socket.h -- the loopback TCP listener of the debug server.
**
** Only 127.0.0.1 is ever bound and only loopback peers are served: a
** connection from any other address is closed on accept.  Sockets are
** close-on-exec (no child holds the port) and sends never raise SIGPIPE
** (a client that went away is an error of the send, not the end of the
** process).  A live listener owns its port alone; a restart right after
** the previous server closed still binds (its connections' TIME_WAIT does
** not hold the port).  Handles are plain ints, -1 for none.  Any thread.
*/
#ifndef PLATFORM_PLAT_SOCKET_H
#define PLATFORM_PLAT_SOCKET_H

#include <cstddef>
#include <cstdint>

/* Listens on 127.0.0.1:port (0: a free port the system picks) with the given
** backlog.  Returns the handle and the port bound in *bound_port, or -1 with
** the failing step ("socket", "option", "bind", "listen") in *step and the
** system's error number in *err_no. */
int plat_tcp_listen_loopback(int port, int backlog, int* bound_port, const char** step, int* err_no);

/* Waits up to timeout_ms for a connection and accepts it.  Returns its
** handle; -2 when none came in time (or it came from outside the loopback
** range and was closed); -1 on an error of the listener (*err_no set). */
int plat_tcp_accept(int listener, int timeout_ms, int* err_no);

/* What plat_tcp_wait waits for on a handle, and what it found. */
enum { PLAT_WAIT_READ = 1, PLAT_WAIT_WRITE = 2 };

/* The most handles one plat_tcp_wait takes. */
enum { PLAT_WAIT_MOST = 128 };

/* Waits up to timeout_ms until at least one of count handles is ready for
** what want[i] asks: PLAT_WAIT_READ when bytes have arrived, a connection
** waits to be accepted, or the peer closed or failed; PLAT_WAIT_WRITE when a
** send would take bytes now, or the connection failed.  ready[i] gets the
** kinds found (0 for a handle not ready; a handle whose want is 0 is not
** waited on).  Returns the number of handles ready; 0 when the time ran
** out; -1 on an error (*err_no set). */
int plat_tcp_wait(const int* fds, const unsigned char* want, int count, int timeout_ms, unsigned char* ready,
                  int* err_no);

/* Takes the bytes that have arrived, at most cap, without waiting.  Returns
** the number taken; 0 when the peer closed; -2 when nothing has arrived;
** -1 on an error. */
long plat_tcp_recv_some(int fd, char* buf, size_t cap);

/* Sends what the connection takes now, at most len bytes, without waiting.
** Returns the bytes sent; -2 when none would fit; -1 on an error (the peer
** went away). */
long plat_tcp_send_some(int fd, const void* data, size_t len);

/* Shuts the sending side: the peer reads what was sent, then the end, while
** the handle can still read what the peer sends (so a close after it does
** not reset the connection under a reply the peer has not read yet). */
void plat_tcp_shutdown_send(int fd);

/* A wake-up pair for a thread waiting in plat_tcp_wait: the read end is
** waited on (PLAT_WAIT_READ), and a post on the write end from any thread
** makes it ready until it is cleared.  Both ends are close-on-exec and
** never block.  Returns 1 with the ends set, or 0 (*err_no set). */
int  plat_wake_open(int* read_end, int* write_end, int* err_no);
void plat_wake_post(int write_end);
void plat_wake_clear(int read_end);

/* Closes a handle (-1 is ignored). */
void plat_tcp_close(int fd);

#endif
