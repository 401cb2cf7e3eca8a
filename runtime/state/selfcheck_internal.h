// selfcheck_internal.h - the determinism self-check's view for tests: the
// configuration as read, the phase, the mash generator and a reset.
// Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

struct SelfcheckConfig {
    uint32_t interval, span, prime, rate, seed;
    int32_t  fault, mash;
};
// Reads the PSX_RB_SELFCHECK_* variables as arming does (clamped).
void selfcheck_read_config(SelfcheckConfig* out);
int  selfcheck_phase(void);       // 0 off .. 5 re-simulating
uint32_t selfcheck_window(void);
uint32_t selfcheck_frame(void);
// Arms with the given configuration without the environment, the
// scheduler test or the first-window delay (first window at first_window).
void selfcheck_arm_for_test(const SelfcheckConfig* cfg, CPUState* ctx, uint32_t bios, uint32_t entry,
                            uint32_t first_window);
void selfcheck_reset(void);       // off, everything freed
uint32_t selfcheck_windows_passed(void);
uint32_t selfcheck_windows_failed(void);
uint8_t* selfcheck_blob(size_t* len);   // the window's snapshot (still owned here), null when none
