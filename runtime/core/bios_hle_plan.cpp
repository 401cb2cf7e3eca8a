// bios_hle_plan.cpp - the planning rule of the BIOS call emulation: which of
// event emulation and the boot skip start-up switches on, and which requests
// the active image cannot serve (start-up names those in its log).
//
// The boot skip is considered when fast boot is asked for, or when event
// emulation is asked for without keeping the intro; it needs the title's
// entry pc (the game start ends it) and the image's shell entry.
#include "psx_bios_hle.h"

PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHlePlanInput& in)
{
    PsxBiosHlePlan p{};
    p.event_hle_on = in.event_hle_requested && in.image_supports_event_hle;
    p.event_hle_unsupported = in.event_hle_requested && !in.image_supports_event_hle;
    const bool considered = in.fast_boot_requested || (in.event_hle_requested && !in.keep_intro);
    if (considered) {
        p.boot_skip_on = in.entry_pc_known && in.image_supports_boot_skip;
        p.boot_skip_unsupported = in.entry_pc_known && !in.image_supports_boot_skip;
    }
    return p;
}
