// standin_mod_disc.cpp - neutral stand-in for what the mod runtime adds to the
// disc until that module exists: no appended sectors, no sector patches, no
// replacement CD-DA tracks. The mod runtime replaces this file.
#include "disc/iso_reader_c.h"

uint32_t mod_runtime_disc_extent_start(void) { return 0; }
uint32_t mod_runtime_disc_sector_count(uint32_t n) { return n; }
int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, uint32_t) { return 0; }
int mod_runtime_patch_disc_sector(int, int, uint8_t*, int) { return 0; }
int mod_runtime_cdda_track_count(void) { return 0; }
uint32_t mod_runtime_cdda_track_start(int) { return 0; }
int mod_runtime_read_cdda_sector(uint32_t, uint8_t*, uint32_t, uint32_t*) { return 0; }
