// ws_title_setup.h - the title's widescreen site records into the widescreen
// layer, once before the guest starts.
#pragma once

#include "config_types.h"

// Hands the validated widescreen records of game.toml to the widescreen
// setters in start-up's order: guard pixels, the sorted site lists, the
// record tables, the SXY sites, the cull-scale and angle sites, the aspect
// cone, the signed x bound sites, the screen immediates, the automatic
// switches, the backdrop sites, the native-wide backdrop options, the bg2d
// configuration and the two state gates. Each setter replaces its table, so
// a second call leaves exactly the second configuration.
void ws_title_setup(const VandroselV4::GameConfig& cfg);
