// timers.h - the three root counters (timers 0, 1, 2 at 0x1F801100 + 0x10 n).
//
// Each counter counts guest time at one of its clock sources (the CPU clock,
// the dot clock for counter 0, horizontal blanks for counter 1, CPU clock / 8
// for counter 2) and raises IRQ 4, 5 or 6 on reaching its target or wrapping
// past 0xFFFF. They are advanced lazily and in jumps: timers_advance moves
// straight from event to event, and timers_cycles_to_irq tells the guest
// clock how far the next counter interrupt is, so nothing runs per cycle.
// The register access, stepping and query entry points are declared in
// psx_devices.h. Emulation thread only; the snapshot and debug getters run
// between guest steps.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_devices.h"

// Mode register bits (guest visible).
enum : uint32_t {
    TIMER_MODE_SYNC_MASK   = 0x7u,      // stored and read back, no effect
    TIMER_MODE_RESET_TGT   = 1u << 3,   // count returns to 0 on reaching the target
    TIMER_MODE_IRQ_TGT     = 1u << 4,
    TIMER_MODE_IRQ_WRAP    = 1u << 5,
    TIMER_MODE_REPEAT      = 1u << 6,   // clear: one shot (bits 4, 5 cleared after the first IRQ)
    TIMER_MODE_TOGGLE      = 1u << 7,   // bit 10 alternates instead of pulsing
    TIMER_MODE_CLK01       = 1u << 8,   // counter 0: dot clock; counter 1: hblank
    TIMER_MODE_CLK2        = 1u << 9,   // counter 2: CPU clock / 8
    TIMER_MODE_IRQ_IDLE    = 1u << 10,  // 1 = no request
    TIMER_MODE_REACHED_TGT = 1u << 11,  // since the last mode read
    TIMER_MODE_REACHED_WRAP = 1u << 12, // since the last mode read
};

inline constexpr uint32_t TIMERS_BASE = 0x1F801100;
inline constexpr uint32_t TIMER_DOT_CLOCK_CYCLES = 5;   // guest cycles per dot-clock tick (counter 0)
inline constexpr uint32_t TIMER_SYSCLK8_CYCLES = 8;     // guest cycles per tick of counter 2's divided source

// Interrupts fired per counter since start-up (diagnostics; timers_init keeps them).
extern uint64_t g_timer_irq_fired[3];

// All counts, modes, targets, toggle phases and prescaler remainders to 0.
void timers_init(void);

// Whole-frame stepping, one tick at a time. Nothing calls this in this build:
// the guest clock uses timers_advance.
void timers_tick(uint32_t cycles);

//---- snapshot (section 5) ----------------------------------------------------------
void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]);
void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]);

// The section payload: counts (3 x u16), modes (3 x u32), targets (3 x u16),
// toggle phases (3 x u32), remainders (3 x u32), little-endian, packed.
inline constexpr uint32_t PSX_TIMERS_SNAPSHOT_BYTES = 48;
int timers_snapshot_write(uint8_t* dst);                        // writes 48 bytes; 1 on success
// The validator refuses another size, mode bits a counter cannot hold, a
// toggle phase other than 0 or 1 and a prescaler remainder of a whole tick or
// more, with a sentence in err; the reader checks the same and changes
// nothing unless every check passed (1).
int timers_snapshot_validate(const uint8_t* src, uint32_t size, char* err, size_t err_cap);
int timers_snapshot_read(const uint8_t* src, uint32_t size);

// Each output optional; n above 2 writes nothing.
void timers_get_debug(uint32_t n, uint16_t* count, uint16_t* target, uint32_t* mode, uint64_t* fired);
