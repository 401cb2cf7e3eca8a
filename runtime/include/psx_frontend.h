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

#include <stddef.h>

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

struct PsxNetPad;   // the host's 8-byte pad record (host/input/psx_pad_apply.h)

// What the state modules ask of the host's input, installed by host start-up
// beside the front end: the label of a key-map action's first binding (the
// slot menu's and the rewind strip's key hints) and the hand-over of a
// recorded pad to the serial port (the self-check's replay). A program made
// of the runtime alone installs none: the menus show their default keys and
// a replayed pad's buttons go straight to the serial port's first pad.
struct PsxInputFrontend {
    const char* (*keymap_label)(int action, char* buf, size_t size);
    void (*pad_apply_to_sio)(int slot, const PsxNetPad* record);
};
// Installs the input hooks (copied; null: none).
void psx_state_set_input_frontend(const PsxInputFrontend* fe);
// The installed hooks; never null, members may be.
const PsxInputFrontend* psx_state_input_frontend(void);
