// standin_diag_rings.cpp - neutral stand-ins for the developer diagnostics'
// GPU timeline and event ring until the diagnostics exist: records are
// dropped. The diagnostics' own module replaces this file.
#include "gpu/gpu_services.h"

void gpu_timeline_note(int32_t, int32_t, int32_t) {}
int event_ring_record_aux(int32_t, int32_t, int32_t) { return 1; }
