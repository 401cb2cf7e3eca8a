// standin_diag.cpp - stand-in for the parts of the developer diagnostics not
// built yet: the freeze watchdog (never started, no dump for a fatal end) and
// the debug server's RAM read watch (nothing arms it before the server
// exists, so no read is recorded).
#include "psx_diag.h"
#include "standin.h"

PSX_STANDIN void freeze_heartbeat_start(const char*) {}
PSX_STANDIN void freeze_heartbeat_fatal_dump(const char*) {}
PSX_STANDIN void freeze_heartbeat_set_paused(int) {}
PSX_STANDIN void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
