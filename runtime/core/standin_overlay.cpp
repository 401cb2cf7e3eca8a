// standin_overlay.cpp - neutral stand-in for the native overlay loader: no
// shard is ever armed, so code writes need no bookkeeping and no shadow
// run needs fixing up or holds the GTE's precise decisions back. The
// overlay loader replaces this file.
#include "psx_overlay.h"

int32_t  g_shadow_mmio_watch;
uint32_t g_call_unit_depth;

void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
bool overlay_loader_shadow_native_thread_switch_bail(void) { return false; }
int32_t psx_overlay_shadow_diff_active(void) { return 0; }
