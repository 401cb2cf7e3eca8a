// disc_boot_check.cpp - the end of a run whose disc cannot boot.
//
// Design notes
//  (1) The BIOS boots a disc through its ISO 9660 volume (SYSTEM.CNF, then
//      the program it names). A disc without one is played after its
//      warning, as the player may know better, but its guest can only wait
//      in the BIOS. Only such a disc is watched: one whose header is there
//      but names another game may well boot.
//  (2) "Never started a program" is the function-entry trace's game start;
//      "spinning" is the freeze watchdog's spin freeze (frames go on, the
//      guest stays in one place for two seconds). Both together end the
//      run: the message names the disc and what its check found, and the
//      freeze dump the watchdog wrote for the spin. The frame is held
//      while the message waits, so the watchdog's classification is paused
//      first: a held frame is not a second, hard freeze to dump.
//  (3) The message names the image played and, when it was not the file
//      the player picked (a cue sheet that fell back to an image beside
//      it), the picked file as well.
#include "startup/disc_boot_check.h"

#include <cstdio>

#include "diag/freeze.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_host_startup.h"
#include "startup/host_terminate.h"
#include "startup/launcher_glue.h"

namespace fs = std::filesystem;

//---- state ----------------------------------------------------------------------------------------------
static fs::path    s_disc;     // the watched disc, empty when none, see (1)
static fs::path    s_picked;   // the file the player picked for it, see (3)
static std::string s_found;    // what its check found

void disc_boot_check_arm(const fs::path& picked, const fs::path& disc, const std::string& found)
{
    s_picked = picked.empty() ? disc : picked;
    s_disc = disc;
    s_found = found;
}

//---- the frame, see (2) ---------------------------------------------------------------------------------
void disc_boot_check_frame(void)
{
    if (s_disc.empty() || fntrace_is_game_started() != 0 || freeze_heartbeat_last_kind() != FREEZE_SPIN) return;
    freeze_heartbeat_set_paused(1);   // the message holds the frame, see (2)
    char dump[4096];
    freeze_last_dump_path(dump, sizeof dump);
    std::string text = "The disc \"" + s_disc.filename().string() + "\" started no game: " + s_found +
                       "\n\nThe console waited in the BIOS without finding a program to run, so the run ends. A "
                       "PlayStation game's disc image holds an ISO 9660 volume with its boot program.\n\nSelected "
                       "path:\n" +
                       s_picked.string();
    if (s_picked != s_disc) text += "\nMounted as:\n" + s_disc.string();
    if (dump[0] != '\0') text += "\n\nFreeze dump: " + std::string(dump);
    launcher_warning("Disc Cannot Boot", text.c_str());
    s_disc.clear();
    shutdown_runtime();
    host_terminate(1);
}
