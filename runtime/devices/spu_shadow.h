// spu_shadow.h - the seam between the SPU mixer and the optional shadow
// mixer: the mixer resets it from spu_init and hands it every finished batch
// (interleaved stereo, which it may replace with its own mix) before the PCM
// overlay, the trace and the output ring see the batch.
#pragma once
#include <cstdint>

int  spu_shadow_enabled(void);
void spu_shadow_reset(void);
void spu_shadow_process(int16_t* frames, int count);
