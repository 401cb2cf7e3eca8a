// standin_passes.cpp - stand-in for the render passes: the render-command
// ring's producer-wait total (no ring has waited) is all that is left.
#include "psx_passes.h"
#include "standin.h"

PSX_STANDIN uint64_t rt_ring_producer_wait_ns(void) { return 0; }
