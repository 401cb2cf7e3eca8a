// rewind_toggle.cpp - the rewind hotkey: opens or closes the strip, or
// says on screen why rewind cannot open. Kept apart from the strip so that
// programs which answer the hotkey themselves (input tests) link the rest of
// rewind without it. Emulation thread only.
#include "psx_host_frame.h"
#include "psx_savestate.h"
#include "state/rewind_internal.h"

void psx_rewind_toggle(void)
{
    if (!rewind_active()) {
        host_osd_push("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
        return;
    }
    if (rewind_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return;
    }
    if (psx_rewind_title_blocked() && !rewind_strip_is_open()) {
        host_osd_push("Rewind is off in this mode", 1500);
        return;
    }
    if (rewind_strip_is_open()) {
        rewind_strip_close();
        return;
    }
    rewind_strip_open();
    host_osd_push(rewind_history_count() != 0 ? "Rewind" : "Rewind (no snaps yet)", 1200);
}

int psx_rewind_is_open(void) { return rewind_strip_is_open(); }
