// harness_mods.h - the player's mods in a psx-harness run.
//
// psx-harness --game FILE --mods DIR takes the title's identity (game id,
// entry PC, executable) from FILE and brings the mod runtime up on DIR the
// way the program's start-up does: initialise, commit the plan for the disc
// in the drive, let its disc writes apply, then the session steps
// (VandroselV4::mod_runtime_start_session: plug-in activation, function
// overrides, save-state scope), the same sequence the program runs.
#pragma once

#include <string>

// Runs the steps above for the image at disc (may be empty). On success
// *mount names the image to put in the drive: the plan's derived disc, else
// disc. False after printing the reason when the run cannot go on (the title
// configuration cannot be read, the commit or the session is refused);
// mods that are unavailable are only reported.
bool harness_mods_start(const std::string& game, const std::string& mods, const std::string& disc,
                        std::string* mount);

// Installs the save-state front end of the run: after a state load (the
// --load-slot one too) the mod runtime checks and re-applies the plan's
// executable writes and tells its plug-ins, as in the program.
void harness_states_frontend_install(void);
