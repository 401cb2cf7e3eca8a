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

/* Waits up to timeout_ms until at least one of count handles has bytes to
** read (or its peer closed or failed): readable[i] is set to 1 for each such
** handle, 0 for the others.  Returns the number set; 0 when the time ran
** out; -1 on an error (*err_no set).  A listener is readable when a
** connection waits to be accepted. */
int plat_tcp_wait_readable(const int* fds, int count, int timeout_ms, unsigned char* readable, int* err_no);

/* Takes the bytes that have arrived, at most cap, without waiting.  Returns
** the number taken; 0 when the peer closed; -2 when nothing has arrived;
** -1 on an error. */
long plat_tcp_recv_some(int fd, char* buf, size_t cap);

/* Sends len bytes in pieces of at most piece bytes, each send waiting at
** most piece_timeout_ms, the whole at most total_ms; tick (may be null) runs
** after every piece.  Returns the bytes sent; *elapsed_ms gets the time it
** took. */
size_t plat_tcp_send_all(int fd, const void* data, size_t len, size_t piece, int piece_timeout_ms, int total_ms,
                         void (*tick)(void), uint64_t* elapsed_ms);

/* Ends a connection whose peer may still be sending: the sending side is
** shut first (what was sent arrives, then the end), and what the peer still
** sends is read and dropped until it closes, for at most wait_ms and
** max_bytes, so the close does not reset the connection under a reply the
** peer has not read yet.  Then closes the handle. */
void plat_tcp_close_draining(int fd, int wait_ms, size_t max_bytes);

/* Closes a handle (-1 is ignored). */
void plat_tcp_close(int fd);

#endif
