// morvex_moderation.h - the player's private list of netplay players to
// ignore (their chat hidden) or block (hidden everywhere, and the
// matchmaker asked not to pair them), kept by account id in moderation.ini.
//
// One process-wide table of at most 512 entries; ids are compared exactly,
// labels are only the names shown. Every change is written through at once.
// Launcher thread only.
#pragma once

#include <cstddef>

extern "C" {

/// Reads dir/moderation.ini ("." for a null or empty dir) into an emptied
/// table; a missing file leaves it empty. Always 0.
int  morvex_moderation_load(const char* dir);
/// Writes the whole file: 0, or -1 before the first load or when it could
/// not be written (the old file then stays as it was).
int  morvex_moderation_save(void);
/// 0 none, 1 ignored, 2 blocked: the first entry with the id.
int  morvex_moderation_level(const char* id);
int  morvex_moderation_is_ignored(const char* id);
int  morvex_moderation_is_blocked(const char* id);
/// Level 0 removes the entry, 1 or 2 creates or updates it (a non-empty
/// label replaces the old one); a change is saved.
void morvex_moderation_set(const char* id, const char* label, int level);
int  morvex_moderation_count(void);
/// 1 and the copies for an index in 0..count-1; any buffer or the level
/// pointer may be null, and a zero capacity skips that copy.
int  morvex_moderation_get(int index, char* id, size_t id_capacity, char* label, size_t label_capacity, int* level);
/// The blocked ids joined by ";": the length of the whole text (like a
/// formatted print), with as many whole ids as fit written into buf.
int  morvex_moderation_blocked_list(char* buf, size_t capacity);

}  // extern "C"
