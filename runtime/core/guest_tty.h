// guest_tty.h - capture of the guest's console text (BIOS character output).
//
// Keeps the last 64 KiB of characters the guest printed, for the diagnostics,
// and echoes every complete line to standard error as "tty: <line>". Lines are
// cut at 256 characters. Emulation thread only; no locks.
#pragma once
#include <cstdint>

inline constexpr uint32_t PSX_GUEST_TTY_RING_BYTES = 65536;   // characters kept
inline constexpr uint32_t PSX_GUEST_TTY_LINE_MAX   = 256;     // characters per echoed line

// One character from the guest (its low 8 bits). Stored in the ring whatever it
// is; a newline ends the echoed line, a carriage return is dropped from it.
void psx_guest_tty_putchar(uint32_t c);

// Copies the last n = min(capacity, 64 KiB, total) characters, oldest first,
// into buf when buf is non-null, stores the number of characters ever written
// in *out_total when out_total is non-null, and returns n.
uint64_t psx_guest_tty_snapshot(char* buf, uint64_t capacity, uint64_t* out_total);

// Forgets everything written so far and any unfinished line.
void psx_guest_tty_reset();
