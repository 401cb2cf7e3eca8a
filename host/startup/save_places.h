// save_places.h - whether the folders the program saves into can be written:
// its own folder (settings.toml, keybinds.ini, input.ini and, unless another
// folder is named, the memory cards and save states) and the folder of the
// cards and states. Main thread.
#pragma once

#include <filesystem>

// Checks both folders and the memory-card slots once they are bound: every
// folder that cannot be written, and every card asked for that is not
// inserted, is named on standard error, and the player gets one note on
// screen from the first frame on (save_places_frame). inserted: the slots the player switched on.
void save_places_check(const std::filesystem::path& program_dir, const std::filesystem::path& save_dir,
                       const bool inserted[2]);
// The on-screen note of the last check (at most 63 characters); empty when
// everything can be saved.
const char* save_places_note(void);
// Why a save state cannot be written ("the save folder cannot be written"),
// for the note of a failed save; empty when the folder can be written.
const char* save_places_state_reason(void);
// Shows the note on screen on the first host frame after a check.
void save_places_frame(void);
void save_places_reset(void);
