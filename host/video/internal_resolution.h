// internal_resolution.h - the internal-resolution codes the host reads from
// its environment and settings.
//
// A code is a signed 32-bit value: 0 not set, 1 native, 2 to 8640 target
// lines, -1 match the display, -2 automatic (dynamic resolution).
#pragma once

#include <cstdint>

#include "psx_host_frame.h"

// Parses a preset key ("native", "720p", "1080p", "1440p", "4k", "5k", "8k",
// "display", "auto"; any letter case) or a line count of 2 to 8640 written as
// decimal digits only. Returns 1 with *code set, 0 for anything else (an
// empty text included); *code is untouched on failure.
int psx_ir_parse(const char* text, int32_t* code);

// The live video settings the in-game menu, the frame loop and diagnostics
// read and apply (PsxHostVideoSettings) are declared with the frame loop.
static_assert(sizeof(PsxHostVideoSettings) == 32, "eight 32-bit fields");

// The scale for a code: target lines (the code, or the display's lines for
// -1; times the supersampling thousandths above 1000, at most 4000) over the
// reference lines (240 when 0 or less), rounded up, at most max_scale; 1 for
// codes of 1 or less and for a display of 0 lines. For -1 a match-display cap
// above 0 further limits the scale to ceil(cap / reference).
int32_t psx_resolve_internal_scale_ss_cap(int32_t code, int32_t ref_lines, int32_t display_lines, int32_t max_scale,
                                          int32_t ss_milli, int32_t match_cap);
// The label of the preset whose code this is ("1080p", "Match display"), null when none.
const char* psx_ir_preset_label(int32_t code);
