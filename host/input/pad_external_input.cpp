// pad_external_input.cpp - the external-input resolver and the host's table.
//
// Design notes
//  (1) A controller source replaces the host's pad state, but the host's own
//      presses still count: the source's word is ANDed with the host capture.
//  (2) A digital pad delivers no sticks, yet a transform may want them (to
//      turn a stick into presses, say): without a guard or a source, the
//      transform's frame carries the host's raw sticks, while the record
//      the serial port gets keeps centred sticks unless the type changes.
//  (3) During the save-state input guard a transform may still switch the
//      pad type, but every button reads released: a button held while the
//      state was chosen must not reach the loaded game.
//  (4) The local mouse folds into the right stick only of player 1, without
//      a guard and not on a NeGcon (whose right-stick bytes are its analog
//      values); otherwise its capture is reset.
// Sections: the resolver, the host's table, live input, local sticks.
#include "input/pad_external_input.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_timer.h>

#include "devices/sio.h"
#include "input/local_mouse_sdl.h"
#include "input/psx_keybinds.h"
#include "psx_cycles.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "startup/frontend.h"
#include "startup/host_paths.h"

//---- the resolver ---------------------------------------------------------------------------------------
namespace {

// Writes a transform's answer into the record and leaves connected as it was. The casts narrow
// 32-bit fields, so the table's pad_transform must have range-checked them first;
// mod_pad_transform_run does so for a rewritten answer.
void apply_output(PsxNetPad* out, const PSXModPadOutput& o)
{
    out->buttons = static_cast<uint16_t>(o.buttons);
    out->type = static_cast<uint8_t>(o.type);
    // The field order differs from the answer's: negcon_0, 1, 2 = 10, 20, 30 end up as rx = 10, ry
    // = 20, ly = 30. The answer's own ly, rx and ry are ignored for this type.
    if (o.type == SIO_PAD_NEGCON) {   // the record's NeGcon layout: twist, then l, i, ii
        out->lx = static_cast<uint8_t>(o.lx);
        out->ly = static_cast<uint8_t>(o.negcon_2);
        out->rx = static_cast<uint8_t>(o.negcon_0);
        out->ry = static_cast<uint8_t>(o.negcon_1);
    } else if (o.type == SIO_PAD_DIGITAL) {
        out->lx = out->ly = out->rx = out->ry = 0x80;
    } else {
        out->lx = static_cast<uint8_t>(o.lx);
        out->ly = static_cast<uint8_t>(o.ly);
        out->rx = static_cast<uint8_t>(o.rx);
        out->ry = static_cast<uint8_t>(o.ry);
    }
}

// Builds two views of the record: frame is what the plug-in sees, proposed is the answer that
// stands if it declines. Raw host input goes into frame alone, so a declined digital frame does
// not pick up stick values.
void run_transform(const PadExtOps* ops, int slot, bool guard, bool from_source, PsxNetPad* out)
{
    PSXModPadFrame frame{sizeof(PSXModPadFrame), static_cast<uint32_t>(slot), out->buttons, out->lx, out->ly, out->rx,
                         out->ry, out->type, 0, 0, 0};
    const PSXModPadOutput proposed{sizeof(PSXModPadOutput), out->buttons, out->type, out->lx, out->ly, out->rx,
                                   out->ry, 0, 0, 0};
    if (out->type == SIO_PAD_DIGITAL && !guard && !from_source && ops->host_pad != nullptr) {   // see (2)
        uint16_t buttons = 0xFFFF;
        uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
        // Buttons and sticks are replaced together, so the frame shows one capture. On any result
        // but 1 the frame keeps the record's values.
        if (ops->host_pad(ops->user, slot, &buttons, sticks) == 1) {
            frame.buttons = buttons;
            frame.lx = sticks[0];
            frame.ly = sticks[1];
            frame.rx = sticks[2];
            frame.ry = sticks[3];
        }
    }
    if (ops->host_extras != nullptr) ops->host_extras(ops->user, slot, &frame.flags, &frame.left_trigger, &frame.right_trigger);
    // Must follow host_extras, which assigns the flags word from zero in the host's table and
    // would wipe this bit if it were set earlier.
    if (from_source) frame.flags |= PSX_PAD_FRAME_FROM_SOURCE;

    PSXModPadOutput o{};
    // Under the guard the answer is used for its type alone; its buttons and sticks are dropped
    // and a released pad of that type is written instead.
    if (guard) {   // see (3)
        frame.left_trigger = frame.right_trigger = 0;
        if (ops->pad_transform(ops->user, slot, &frame, &proposed, &o) == 0) return;
        out->buttons = 0xFFFF;
        out->type = static_cast<uint8_t>(o.type);
        // Released means something else on a NeGcon: the twist rests at 0x80, but the three analog
        // values rest at 0, where 0x80 would read as half pressed.
        if (o.type == SIO_PAD_NEGCON) {
            out->lx = 0x80;
            out->ly = out->rx = out->ry = 0;
        } else {
            out->lx = out->ly = out->rx = out->ry = 0x80;
        }
        return;
    }
    if (ops->pad_transform(ops->user, slot, &frame, &proposed, &o) != 0) apply_output(out, o);
}

}  // namespace

// Settles one slot in a fixed order: controller source or host capture, then the transform, then
// the mouse. On 0 the caller must not apply *out.
int pad_ext_resolve(const PadExtOps* ops, int slot, PsxNetPad* out)
{
    if (ops == nullptr || out == nullptr) return 0;
    const bool guard = ops->guard_active != nullptr && ops->guard_active(ops->user) != 0;

    bool from_source = false;
    PSXModControllerState state{};
    int released = 0;
    if (ops->source_sample != nullptr && ops->source_sample(ops->user, slot, &state, &released) == 1) {
        // The released frame goes out directly, past the transform and the mouse fold, so neither
        // can put input back into it.
        if (released != 0) {
            ops->source_release(ops->user, slot, out);
            if (slot == 0) ops->mouse_reset(ops->user);
            return 1;
        }
        PsxNetPad host{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
        uint16_t buttons = static_cast<uint16_t>(state.buttons);
        // Buttons are active low, so AND keeps presses from both sides: 0xFFFE from the source and
        // 0xBFFF from the host give 0xBFFE, two buttons down. The host's sticks are not merged.
        if (ops->capture_local(ops->user, slot, &host, guard ? 1 : 0) == 1) buttons &= host.buttons;   // see (1)
        *out = PsxNetPad{buttons, 0x80, 0x80, 0x80, 0x80, 0, 0};
        // The record passed in holds the merged buttons, centred sticks and connected = 0;
        // source_resolve has to fill in the sticks, type and connection.
        ops->source_resolve(ops->user, slot, &state, guard ? 1 : 0, out);
        from_source = true;
    } else if (ops->capture_local(ops->user, slot, out, guard ? 1 : 0) == 0) {
        if (slot == 0) ops->mouse_reset(ops->user);
        return 0;
    }

    // Runs before the mouse step because the type it answers decides whether the right-stick bytes
    // may take mouse motion. The transform therefore does not see motion folded in below.
    if (ops->pad_transform != nullptr) run_transform(ops, slot, guard, from_source, out);

    if (slot != 0) return 1;
    if (!guard && out->type != SIO_PAD_NEGCON) // see (4)
        ops->mouse_fold(ops->user, out->connected, out->type, out->buttons, &out->rx, &out->ry);
    else
        ops->mouse_reset(ops->user);
    return 1;
}

// ORs the flags together, so one non-zero value of any size blocks live input. A flag added to the
// struct has to be added here and in local_mouse_live as well.
int pad_ext_live(const PadExtLiveState* s)
{
    if (s == nullptr) return 0;
    const uint32_t any = s->caller_block | s->headless | s->netplay_active | s->netplay_resimulating |
                         s->selfcheck_input_locked | s->selfcheck_resimulating | s->render_pass_active |
                         s->savestate_menu_open | s->rewind_open | s->savestate_guard | s->ui_capture;
    return any == 0 ? 1 : 0;
}

//---- the host's table -------------------------------------------------------------------------------------
uint32_t pad_ext_trigger_byte(int32_t v)
{
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    // Adding 16383, half the divisor, rounds to nearest: 16384 gives 4194303 / 32767 = 128, while
    // 64 still gives 0 and 65 is the first value to give 1. The clamps above also keep the product
    // far from int32_t overflow.
    return static_cast<uint32_t>((v * 255 + 16383) / 32767);
}

// The guard has three phases. With min 1000 and max 3000, time 500 is guarded unconditionally,
// 1500 is left to savestate_input_guard_active, and 3000 ends the guard. Two zero times mean no
// guard is set.
int pad_ext_guard_active(void*)
{
    if (g_savestate_input_guard_min_until == 0 && g_savestate_input_guard_max_until == 0) return 0;
    const uint32_t now = static_cast<uint32_t>(host_frontend_now_ms());
    // Tested before the minimum, so the maximum wins whatever the minimum says. Clearing both
    // times lets later calls leave at the first check.
    if (now >= g_savestate_input_guard_max_until) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return 0;
    }
    if (now < g_savestate_input_guard_min_until) return 1;
    return savestate_input_guard_active() != 0 ? 1 : 0;
}

namespace {

// Must pass before a slot is used to index g_players.
bool slot_in_range(int slot) { return slot >= 0 && slot < PSX_PLAYER_SLOTS; }

int host_capture_local(void*, int slot, PsxNetPad* out, int guard)
{
    if (out == nullptr) return 0;
    // The last argument is false here and true in host_pad: this call yields the record itself,
    // the other the raw sticks of note (2).
    return capture_pad_slot_view(slot, out, guard != 0, false);
}

int host_source_sample(void*, int slot, PSXModControllerState* out, int* released)
{
    return mod_controller_source_sample(slot, out, released);
}

// The pad's connection mode: 2 on a multitap without its analog option, else the slot's.
bool multitap_digital(int slot) { return sio_pad_on_multitap(slot) != 0 && sio_get_multitap_analog() == 0; }

// The one released frame after a source goes away: the pad follows the slot's own device.
void host_source_release(void*, int slot, PsxNetPad* out)
{
    if (!slot_in_range(slot) || out == nullptr) return;
    const PlayerInput& p = g_players[slot];
    const bool connected = p.kind != PLAYER_KIND_NONE || (slot == 0 && dev_any_input_enabled());
    const int32_t mode = multitap_digital(slot) ? PLAYER_MODE_DIGITAL : p.mode;
    const PsxModControllerPolicy& policy = g_mod_controller_policy;
    const bool has_policy = policy.callback != nullptr;
    // An installed policy's initial mode takes precedence over the slot's own mode, even the
    // digital one forced by a multitap.
    const int32_t presented = has_policy ? policy.initial_mode : mode;
    sio_set_pad_connected(slot, connected ? 1 : 0);
    sio_set_pad_config_capable(slot, (has_policy ? policy.configurable : (mode != PLAYER_MODE_DIGITAL || p.wheel != 0)) ? 1 : 0);
    *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80,
                     presented == PLAYER_MODE_ANALOG ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL, 1};
}

// Turns the source's state into the slot's record and tells the serial port about the connection.
// Expects out->buttons to hold the merged word already, since the connected path reads it and
// leaves it alone unless the guard is on.
void host_source_resolve(void*, int slot, const PSXModControllerState* state, int guard, PsxNetPad* out)
{
    if (!slot_in_range(slot) || state == nullptr || out == nullptr) return;
    const PlayerInput& p = g_players[slot];
    // A source that reports itself unplugged skips mode resolution and the policy. The record is
    // rebuilt from the source's state with connected = 0, and the config-capable setting is left
    // as it was.
    if (mod_controller_source_connected(slot) == 0) {
        *out = PsxNetPad{static_cast<uint16_t>(state->buttons), static_cast<uint8_t>(state->lx),
                         static_cast<uint8_t>(state->ly), static_cast<uint8_t>(state->rx),
                         static_cast<uint8_t>(state->ry), state->analog != 0 ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL, 0};
        sio_set_pad_connected(slot, 0);
        return;
    }
    out->lx = static_cast<uint8_t>(state->lx);
    out->ly = static_cast<uint8_t>(state->ly);
    out->rx = static_cast<uint8_t>(state->rx);
    out->ry = static_cast<uint8_t>(state->ry);
    out->connected = 1;
    const bool tap_digital = multitap_digital(slot);
    int32_t mode = tap_digital ? PLAYER_MODE_DIGITAL : p.mode;
    // A negative override means none is set. The multitap's digital mode outranks the override,
    // and a source state with analog = 0 then forces digital over both.
    if (slot == 0 && g_mod_controller_mode_override >= 0 && !tap_digital) mode = g_mod_controller_mode_override;
    const int32_t requested = state->analog != 0 ? mode : PLAYER_MODE_DIGITAL;
    const PadSources sources{p.kind != PLAYER_KIND_NONE, true, slot == 0 && dev_any_input_enabled()};
    // Copied before any centring below, so the mode decision sees the source's real stick
    // positions even if the pad ends up digital.
    const uint8_t sticks[4] = {out->lx, out->ly, out->rx, out->ry};
    const int32_t presented = controller_policy_resolve_mode(slot, slot + 1, requested, sources, p, out->buttons, sticks);
    // A policy cannot make the pad analog by itself: the source must also report analog and the
    // multitap must allow it. Any other presented mode becomes a digital pad with centred sticks.
    if (state->analog != 0 && !tap_digital && presented == PLAYER_MODE_ANALOG) {
        out->type = SIO_PAD_ANALOG;
    } else {
        out->type = SIO_PAD_DIGITAL;
        out->lx = out->ly = out->rx = out->ry = 0x80;
    }
    // Comes after the mode is resolved, so the pad keeps its type while its input reads released.
    if (guard != 0) {
        out->lx = out->ly = out->rx = out->ry = 0x80;
        out->buttons = 0xFFFF;
    }
    const PsxModControllerPolicy& policy = g_mod_controller_policy;
    sio_set_pad_connected(slot, 1);
    // Without a policy this follows the requested mode, not the presented one, so a pad shown as
    // digital can still be configurable.
    sio_set_pad_config_capable(slot, (policy.callback != nullptr ? policy.configurable : requested != PLAYER_MODE_DIGITAL) ? 1 : 0);
}

void host_mouse_reset(void*) { psx_local_mouse_reset(); }

void host_mouse_fold(void*, int connected, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry)
{
    psx_local_mouse_pad(connected != 0, type != SIO_PAD_DIGITAL, buttons, rx, ry);
}

// Clears the outputs first, so other slots, keyboards and unopened gamepads report no flags and
// zero triggers.
void host_extras(void*, int slot, uint32_t* flags, uint32_t* left_trigger, uint32_t* right_trigger)
{
    *flags = *left_trigger = *right_trigger = 0;
    if (slot != 0) return;
    const PlayerInput& p = g_players[0];
    if (p.kind != PLAYER_KIND_GAMEPAD || p.gamepad == nullptr) return;
    *flags |= PSX_PAD_FRAME_GAMEPAD;
    // The flag tells a missing axis from a released trigger, since both give the value 0.
    if (SDL_GamepadHasAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER)) {
        *flags |= PSX_PAD_FRAME_LEFT_TRIGGER;
        *left_trigger = pad_ext_trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
    }
    if (SDL_GamepadHasAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
        *flags |= PSX_PAD_FRAME_RIGHT_TRIGGER;
        *right_trigger = pad_ext_trigger_byte(SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
    }
}

int host_pad_transform(void*, int slot, const PSXModPadFrame* frame, const PSXModPadOutput* proposed,
                       PSXModPadOutput* out)
{
    // Answers 0 for slots other than 0, which leaves their records unchanged.
    return mod_pad_transform_run(slot, frame, proposed, out);
}

int host_pad(void*, int slot, uint16_t* buttons, uint8_t sticks[4])
{
    if (slot != 0) return 0;
    PsxNetPad rec;
    // Captures with the guard off; run_transform calls this only when no guard is active. rec is
    // uninitialised until the capture succeeds, so a failure must return before it is read.
    if (capture_pad_slot_view(0, &rec, false, true) == 0) return 0;
    *buttons = rec.buttons;
    sticks[0] = rec.lx;
    sticks[1] = rec.ly;
    sticks[2] = rec.rx;
    sticks[3] = rec.ry;
    return 1;
}

// Initialised by position, so the order must match PadExtOps. user is null because these functions
// ignore it and work on the host's globals.
const PadExtOps k_host_ops = {nullptr,          pad_ext_guard_active, host_capture_local, host_source_sample,
                              host_source_release, host_source_resolve, host_mouse_reset,  host_mouse_fold,
                              host_extras,      host_pad_transform,   host_pad};

}  // namespace

const PadExtOps* pad_ext_host_ops(void) { return &k_host_ops; }

//---- live input ----------------------------------------------------------------------------------------------
int local_mouse_live(void)
{
    PadExtLiveState s{};
    s.caller_block = 0;
    s.headless = g_headless ? 1 : 0;
    s.netplay_active = psx_netplay_active() != 0 ? 1 : 0;
    s.netplay_resimulating = psx_netplay_is_resimulating() != 0 ? 1 : 0;
    s.selfcheck_input_locked = psx_selfcheck_input_locked() != 0 ? 1 : 0;
    s.selfcheck_resimulating = psx_selfcheck_resim_active() != 0 ? 1 : 0;
    s.render_pass_active = g_psx_render_pass_active != 0 ? 1 : 0;
    s.savestate_menu_open = savestate_menu_open != 0 ? 1 : 0;
    s.rewind_open = psx_rewind_is_open() != 0 ? 1 : 0;
    // Not a pure query: this call also clears the guard times once the maximum has passed.
    s.savestate_guard = static_cast<uint32_t>(pad_ext_guard_active(nullptr));
    s.ui_capture = psx_host_ui_capture_active() != 0 ? 1 : 0;
    return pad_ext_live(&s);
}

//---- local sticks -------------------------------------------------------------------------------------------
int psx_mod_read_local_pad_sticks(int slot, uint8_t out[4])
{
    if (out == nullptr) return 0;
    // Centred before the checks below, so a caller that ignores a 0 result still reads sticks at
    // rest.
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (psx_netplay_active() != 0 || psx_netplay_is_resimulating() != 0 || slot != 0) return 0;
    const PlayerInput& p = g_players[0];
    const bool* keys = psx_keybinds_keyboard_state();
    if (p.kind == PLAYER_KIND_KEYBOARD) {
        psx_keybinds_sticks(keys, 1, out);
        return 1;
    }
    // A gamepad player whose device is not open falls through to the any-input check instead of
    // failing here.
    if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad != nullptr) {
        pad_sticks_for(p, out);
        return 1;
    }
    if (!dev_any_input_enabled()) return 0;
    // The keyboard fills the four bytes first and the controllers are then applied to the same
    // array, so the order of these two calls matters.
    psx_keybinds_sticks(keys, 1, out);
    dev_any_controller_sticks(out);
    return 1;
}
