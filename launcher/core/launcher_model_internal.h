// launcher_model_internal.h - what the model's own source files share and
// the views do not use: the requirement text and the steps of the model's
// start that other model files carry out.
#pragma once

#include <cstddef>

struct LauncherModel;

/// The "Required" text of a cartridge (at most 639 characters); empty when
/// the host gave no expectation.
void lm_rom_requirement(const LauncherModel* m, char* buf, size_t size);
/// True when the host gave any expectation for a cartridge ROM.
bool lm_rom_has_expectation(const LauncherModel* m);
/// A disc profile's disc counts as accepted (verdict 1 or 2).
bool lm_disc_accepted(const LauncherModel* m);
/// Whether the model's profile decides Play by the host's disc check.
bool lm_disc_profile(const LauncherModel* m);
