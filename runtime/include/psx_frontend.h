// psx_frontend.h - what the save-state module tells the host's front end:
// a refused request, the end of a request, and a load that just replaced
// the machine (before the guest resumes).
//
// kind is 0 for a save and 1 for a load; slot is 0..11 (-1 for a snapshot
// handed over in memory). The front end shows the texts to the player.
// Until host start-up provides the front end runtime/standin/
// standin_host_startup.cpp stands in: it logs each notice on standard
// error. Emulation thread only.
#pragma once

// The request was refused; message is the sentence to show.
void psx_frontend_on_savestate_refused(int kind, int slot, const char* message);
// A request ended (ok 1) or failed (ok 0).
void psx_frontend_on_savestate_notify(int kind, int slot, int ok);
// A load replaced the machine; the guest resumes right after this returns.
void psx_frontend_on_savestate_loaded(void);
