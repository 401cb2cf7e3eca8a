// spu_shadow_standin.cpp - the shadow mixer while it does not exist: always
// off, so every batch keeps the console-exact mix. Replaced (this file
// deleted) when the shadow mixer and its verifier land.
#include "devices/spu_shadow.h"

int  spu_shadow_enabled(void) { return 0; }
void spu_shadow_reset(void) {}
void spu_shadow_process(int16_t*, int) {}
