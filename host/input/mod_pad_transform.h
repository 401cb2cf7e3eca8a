// mod_pad_transform.h - a plug-in's pad transform for player 1: it sees each
// resolved pad frame and may rewrite it, the pad type included (within the
// types it declared).
//
// Installed through psx_mod_set_pad_transform, removed with a null record or
// at game teardown (mod_pad_transform_reset); a removal delivers one neutral
// frame. Only slot 0 takes part. Emulation thread only.
#pragma once
#include <cstdint>
#include "psx_host_frame.h"

struct PSXModPadFrame;
struct PSXModPadOutput;

// Answers non-zero with *out rewritten, or 0 to let the frame pass unchanged.
typedef int (*PSXModPadTransformFn)(const PSXModPadFrame* frame, PSXModPadOutput* out);

// What a plug-in installs (24 bytes).
struct PSXModPadTransform {
    uint32_t             struct_size;     // must be 24
    uint32_t             allowed_types;   // bit n: pad type n may be answered; 1..15
    uint32_t             initial_type;    // 0..3, its bit set in allowed_types
    uint32_t             reserved;
    PSXModPadTransformFn callback;        // required
};
static_assert(sizeof(PSXModPadTransform) == 24, "the pad transform record is 24 bytes");

// The frame a transform sees (44 bytes).
enum : uint32_t {
    PSX_PAD_FRAME_GAMEPAD = 1u << 0,         // the slot has an open gamepad
    PSX_PAD_FRAME_LEFT_TRIGGER = 1u << 1,    // it has a left trigger axis
    PSX_PAD_FRAME_RIGHT_TRIGGER = 1u << 2,   // it has a right trigger axis
    PSX_PAD_FRAME_FROM_SOURCE = 1u << 3,     // the buttons came from a plug-in controller source
};
struct PSXModPadFrame {
    uint32_t struct_size;     // 44
    uint32_t player;          // slot, 0
    uint32_t buttons;         // active low
    uint32_t lx, ly, rx, ry;  // the pad record's four stick bytes, in record order
    uint32_t type;            // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint32_t flags;           // PSX_PAD_FRAME_*
    uint32_t left_trigger, right_trigger;   // 0..255
};
static_assert(sizeof(PSXModPadFrame) == 44, "the pad frame is 44 bytes");

// What a transform answers (40 bytes). For type 3 lx is the twist and
// negcon_0..2 the three NeGcon analog values; for other types they are 0.
struct PSXModPadOutput {
    uint32_t struct_size;     // 40
    uint32_t buttons;         // at most 0xFFFF
    uint32_t type;            // 0..3, allowed by the transform's mask
    uint32_t lx, ly, rx, ry;  // at most 255 each
    uint32_t negcon_0, negcon_1, negcon_2;
};
static_assert(sizeof(PSXModPadOutput) == 40, "the pad output is 40 bytes");

//---- what plug-ins call ---------------------------------------------------------------------------
// Installs a copy of *record (null removes the transform): 1, or 0 when refused.
int psx_mod_set_pad_transform(int slot, const PSXModPadTransform* record);

//---- what the host calls ----------------------------------------------------------------------------
void    mod_pad_transform_reset(void);
// 1 with *out to apply, 0 when no transform applies. proposed may be null.
int     mod_pad_transform_run(int slot, const PSXModPadFrame* frame, const PSXModPadOutput* proposed,
                              PSXModPadOutput* out);
