// mod_texture_banks.h - what the guest services and the tests need of the
// texture-bank store beyond its plain entry points (psx_mod_api.h, psx_mods.h).
#pragma once
#include <cstdint>

// The packet arenas psx_mod_alloc_texture_packet_memory hands out: room for
// another (1) and recording one (address in the GPU-DMA memory, bytes).
int  mod_texture_banks_arena_room(void);
void mod_texture_banks_add_arena(uint32_t address, uint32_t size);

// Forgets every bank, arena and setting. Tests only: a running game's
// renderer may hold bank pointers for the life of the process.
void mod_texture_banks_clear_for_tests(void);
