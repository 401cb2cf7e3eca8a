// projection_scale.h - the field-of-view setting, read from [video] fov_scale.
//
// Start-up keeps the answer and the widescreen refresh turns it into the
// GTE's field-of-view ratio. A plain entry point: nothing is thrown across it.
#pragma once

// The [video] fov_scale of the TOML file at `path`: a number in (0, 8]; 1.0
// (faithful) when the table or the key is absent. Any problem (the file is
// missing, unreadable or not TOML, [video] is not a table, the value is not a
// number or out of range) is reported on the standard error stream as
// "vandrosel: [video] fov_scale ignored (<why>); using 1.0 (faithful)" and
// gives 1.0.
double psx_projection_scale_load_config(const char* path) noexcept;
