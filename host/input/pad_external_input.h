// pad_external_input.h - the external-input resolver: host capture, a
// plug-in's controller source, its pad transform and the local mouse folded
// into the one pad record the pad sampling writes into the serial port.
//
// pad_ext_resolve reaches the host only through a PadExtOps table, so tests
// drive it with fakes; pad_ext_host_ops is the host's table, which
// sample_pad_into_sio uses. Emulation thread only.
#pragma once
#include <cstdint>

#include "input/mod_controller_source.h"
#include "input/mod_pad_transform.h"
#include "input/psx_pad_apply.h"

// The resolver's view of the host (eleven members, in this order). The
// members marked optional may be null; the others are required.
struct PadExtOps {
    void* user;
    int (*guard_active)(void* user);                                                   // optional
    int (*capture_local)(void* user, int slot, PsxNetPad* out, int guard);
    int (*source_sample)(void* user, int slot, PSXModControllerState* out, int* released);   // optional
    void (*source_release)(void* user, int slot, PsxNetPad* out);
    void (*source_resolve)(void* user, int slot, const PSXModControllerState* state, int guard, PsxNetPad* io);
    void (*mouse_reset)(void* user);
    void (*mouse_fold)(void* user, int connected, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry);
    void (*host_extras)(void* user, int slot, uint32_t* flags, uint32_t* left_trigger,
                        uint32_t* right_trigger);                                      // optional
    int (*pad_transform)(void* user, int slot, const PSXModPadFrame* frame, const PSXModPadOutput* proposed,
                         PSXModPadOutput* out);                                        // optional
    int (*host_pad)(void* user, int slot, uint16_t* buttons, uint8_t sticks[4]);       // optional
};

// What keeps live local input from being used (eleven flags, in this order).
struct PadExtLiveState {
    uint32_t caller_block;            // always 0 in this build
    uint32_t headless;
    uint32_t netplay_active;
    uint32_t netplay_resimulating;
    uint32_t selfcheck_input_locked;
    uint32_t selfcheck_resimulating;
    uint32_t render_pass_active;
    uint32_t savestate_menu_open;
    uint32_t rewind_open;
    uint32_t savestate_guard;
    uint32_t ui_capture;
};

// 1 with *out to apply, 0 when there is nothing to apply (no device, no source).
int pad_ext_resolve(const PadExtOps* ops, int slot, PsxNetPad* out);
// 1 when every flag is 0; null gives 0.
int pad_ext_live(const PadExtLiveState* state);

//---- the host's table --------------------------------------------------------------------------------
const PadExtOps* pad_ext_host_ops(void);
// The save-state input guard: clears the guard times once they have passed.
int  pad_ext_guard_active(void* user);
// An axis value as a 0..255 trigger: 0 at or below 0, 255 at 32767.
uint32_t pad_ext_trigger_byte(int32_t v);

// 1 while live local input may be used (what the host frame hands the local mouse).
int local_mouse_live(void);
// The local sticks for a plug-in: 1 with out = lx, ly, rx, ry, 0 when there are none.
int psx_mod_read_local_pad_sticks(int slot, uint8_t out[4]);
