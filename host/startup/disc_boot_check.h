// disc_boot_check.h - a disc whose header check found no file system and
// whose guest then never starts a program: the run ends, saying so, instead
// of spinning in the BIOS for ever. Main thread.
#pragma once

#include <filesystem>
#include <string>

// The disc about to be played had no ISO 9660 volume (what the check found
// in `found`): watched from the first frame on. `picked` is the file the
// player picked for it (empty: the disc itself). An empty disc stops watching.
void disc_boot_check_arm(const std::filesystem::path& picked, const std::filesystem::path& disc,
                         const std::string& found);
// Once a frame: when the watched disc's guest never started a program and
// the freeze watchdog finds it spinning, names the disc, what was found and
// the freeze dump on standard error (and in a message box with a window),
// then ends the run with exit code 1. Returns while nothing is wrong.
void disc_boot_check_frame(void);
