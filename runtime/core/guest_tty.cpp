// guest_tty.cpp - capture of the guest's console text (BIOS character output).
//
// Design notes
//  (1) Character number n (counting from 0 since the last reset) lives at
//      s_guest_tty_ring[n & 0xFFFF]; the ring keeps every character, newlines
//      and carriage returns included, so the diagnostics see the raw stream.
//  (2) The line buffer never holds a newline or a carriage return, and
//      s_guest_tty_line_len <= PSX_GUEST_TTY_LINE_MAX whenever control leaves
//      this file; the extra byte is room for the terminating zero.
#include "core/guest_tty.h"

#include <algorithm>
#include <cstdio>

//---- state --------------------------------------------------------------------
static char     s_guest_tty_ring[PSX_GUEST_TTY_RING_BYTES];       // see (1)
static uint64_t s_guest_tty_total;                                // characters ever written
static char     s_guest_tty_line[PSX_GUEST_TTY_LINE_MAX + 1];     // see (2)
static uint32_t s_guest_tty_line_len;

static void guest_tty_emit_line()
{
    s_guest_tty_line[s_guest_tty_line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}

void psx_guest_tty_putchar(uint32_t c)
{
    const char ch = static_cast<char>(c & 0xFF);
    s_guest_tty_ring[s_guest_tty_total & (PSX_GUEST_TTY_RING_BYTES - 1)] = ch;
    ++s_guest_tty_total;

    if (ch == '\n') {
        guest_tty_emit_line();
        return;
    }
    if (s_guest_tty_line_len == PSX_GUEST_TTY_LINE_MAX) guest_tty_emit_line();   // a full line wraps
    if (ch != '\r') s_guest_tty_line[s_guest_tty_line_len++] = ch;
}

uint64_t psx_guest_tty_snapshot(char* buf, uint64_t capacity, uint64_t* out_total)
{
    if (out_total) *out_total = s_guest_tty_total;
    const uint64_t n = std::min({capacity, uint64_t{PSX_GUEST_TTY_RING_BYTES}, s_guest_tty_total});
    if (buf) {
        const uint64_t first = s_guest_tty_total - n;
        for (uint64_t i = 0; i < n; ++i)
            buf[i] = s_guest_tty_ring[(first + i) & (PSX_GUEST_TTY_RING_BYTES - 1)];
    }
    return n;
}

void psx_guest_tty_reset()
{
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}
