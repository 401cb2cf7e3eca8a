// standin_diag.cpp - stand-in for the part of the developer diagnostics not
// built yet: the debug server's RAM read watch (nothing arms it before the
// server exists, so no read is recorded).
#include "psx_diag.h"
#include "standin.h"

PSX_STANDIN void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
