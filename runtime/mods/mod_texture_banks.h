// mod_texture_banks.h - what the tests need of the texture-bank store beyond
// its plain entry points (psx_mod_api.h, psx_mods.h).
#pragma once

// Forgets every bank, arena and setting. Tests only: a running game's
// renderer may hold bank pointers for the life of the process.
void mod_texture_banks_clear_for_tests(void);
