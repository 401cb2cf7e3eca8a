// overlay_diag.cpp - placeholder
#include "overlay_loader_internal.h"
void overlay_diag_reset_for_tests(void) {}
