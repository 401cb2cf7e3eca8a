// mod_controller_source.h - a plug-in's controller source for player 1: a
// pad state the plug-in supplies each frame in place of the host's devices.
//
// The source is installed through psx_mod_set_controller_source and removed
// with a null callback or at game teardown (mod_controller_source_reset);
// either removal delivers one released state before host input resumes. The
// host frame invalidates the per-frame cache (mod_controller_source_begin_frame)
// before it samples, so the two samplings of one frame see the same state.
// Only slot 0 takes part. Emulation thread only.
#pragma once
#include <cstdint>

// The state a source fills (28 bytes). Every field is checked before use.
struct PSXModControllerState {
    uint32_t struct_size;      // must be 28
    uint32_t buttons;          // PS1 pad word, active low, at most 0xFFFF
    uint32_t lx, ly, rx, ry;   // stick bytes, at most 255 each
    uint32_t analog;           // 0 or 1; with 0 the sticks read centred
};
static_assert(sizeof(PSXModControllerState) == 28, "the controller state is 28 bytes");

// Fills *state and answers non-zero, or answers 0 to deliver the neutral state.
typedef int (*PSXModControllerSourceFn)(PSXModControllerState* state);

// {28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1}
PSXModControllerState mod_controller_state_neutral(void);

//---- what plug-ins call ---------------------------------------------------------------------------
int psx_mod_set_controller_source(int slot, PSXModControllerSourceFn callback);   // 0 for another slot
int psx_mod_set_controller_source_connected(int slot, int connected);           // 0/1; 0 when refused

//---- what the host calls ----------------------------------------------------------------------------
int  mod_controller_source_present(int slot);
int  mod_controller_source_connected(int slot);
void mod_controller_source_begin_frame(void);
void mod_controller_source_reset(void);
// 1 with *out filled (*released = 1 for the one released state after a
// removal), 0 when there is nothing to deliver. A null released is allowed.
int  mod_controller_source_sample(int slot, PSXModControllerState* out, int* released);
