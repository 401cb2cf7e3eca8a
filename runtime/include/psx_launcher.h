// psx_launcher.h - what host start-up needs of the launcher core: the boot
// timing marks and the disc-verify record the launcher's disc check fills.
//
// Until the launcher exists runtime/standin/standin_launcher.cpp answers for
// it: boot timing is never armed. Main thread only.
#pragma once
#include <cstdint>

// Prints "[boot-timing] ..." on the standard error stream when
// PSX_LAUNCHER_BOOT_TIMING (or DOD_BOOT_TIMING) is on; otherwise nothing.
void launcher_boot_timing_mark(const char* label);

// The launcher's disc-check answer (276 bytes; the host's ae_disc_verify
// zeroes and fills it).
struct MorvexLauncherCDiscVerify {
    char    serial[16];         // boot serial, NUL-terminated
    char    region[8];
    int32_t identified;         // ISO9660 header found
    int32_t verdict;            // 1 accepted, 2 accepted with a caution, 3 refused
    int32_t track_count;
    int32_t netplay_match;      // netplay disc check passed
    char    fingerprint[65];    // TOC fingerprint
    char    message[160];       // netplay message
    int32_t sbi_state;          // 0 none applies, 1 applies and missing or wrong, 2 applies and matches
    int32_t regional_handoff;   // the disc belongs to another regional executable
};
static_assert(sizeof(MorvexLauncherCDiscVerify) == 276, "the disc-verify record is 276 bytes");
