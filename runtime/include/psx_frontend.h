// psx_frontend.h - what the save-state module tells the host's front end:
// a refused request, the end of a request, and a load that just replaced
// the machine (before the guest resumes).
//
// kind is 0 for a save and 1 for a load; slot is 0..11 (-1 for a snapshot
// handed over in memory). The front end shows the texts to the player.
// Host start-up provides these three entry points and hands them to the
// save-state module with savestate_set_frontend before the guest starts. A
// program with no front end (the harness, the runtime's own tests) installs
// none, and the module then only logs each notice on standard error.
// Emulation thread only.
#pragma once

// The request was refused; message is the sentence to show.
void psx_frontend_on_savestate_refused(int kind, int slot, const char* message);
// A request ended (ok 1) or failed (ok 0).
void psx_frontend_on_savestate_notify(int kind, int slot, int ok);
// A load replaced the machine; the guest resumes right after this returns.
void psx_frontend_on_savestate_loaded(void);

// The front end the save-state module tells; null members are skipped.
struct PsxSavestateFrontend {
    void (*refused)(int kind, int slot, const char* message);
    void (*notify)(int kind, int slot, int ok);
    void (*loaded)(void);
};
// Installs the front end (copied; null: none, notices are only logged).
void savestate_set_frontend(const PsxSavestateFrontend* fe);
