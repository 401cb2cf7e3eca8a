// psx_pad_apply.cpp - pad sampling: player 1's controller slot and keyboard
// binds into the serial port's pad.
//
// Design notes
//  (1) The pad word is written into the serial port's pad the moment it is
//      sampled, and the pad answers the guest's next poll from that word, so
//      a change seen by a frame's sampling reaches the guest in that frame.
//  (2) Keyboard binds always add to a gamepad: the gamepad's word is ANDed
//      with player 1's keyboard word (both active low).
//  (3) A digital pad gets the left stick as d-pad presses (the rows' alias
//      masks) and centred stick bytes; an analog pad gets the sticks as bytes
//      and the stick axes press no button.
//  (4) While an in-game UI captures input the pad reads released with
//      centred sticks but keeps its type, so the game sees no disconnect.
// Sections: state, the gamepad, the policy, capture, writing the pad,
// environment, debug injection.
#include "input/psx_pad_apply.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/sio.h"
#include "input/input_text.h"
#include "input/pad_external_input.h"
#include "input/pad_shortcuts.h"
#include "input/psx_keybinds.h"
#include "input/psx_stick.h"
#include "psx_diag.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_savestate.h"

//---- state ------------------------------------------------------------------------------------------
namespace {

constexpr int32_t k_dev_slot_deadzone = 3277;   // the temporary slot each gamepad gets in developer mode

// Cached on first use, so a later change of the environment variable is seen only after
// pad_env_reset puts -1 back.
int      s_dev_input = -1;      // PSX_DEV_INPUT: -1 not read yet, else 0/1
int      s_hold_count = -1;     // PSX_HOLD_PADS: -1 not read yet, else the number of words read (0..2)
// Active-low words. Only the first s_hold_count entries count, and read_hold_pads rewrites both,
// which is why pad_env_reset leaves them alone.
uint16_t s_hold_words[2];
bool     s_hold_logged;

// A slot deadzone of zero or less means "not set" and takes the global one: 0 gives
// controller_deadzone, 8000 stays 8000.
int32_t threshold_of(int32_t deadzone) { return deadzone > 0 ? deadzone : controller_deadzone; }

}  // namespace

void pad_env_reset(void)
{
    s_dev_input = -1;
    s_hold_count = -1;
    s_hold_logged = false;
}

//---- the gamepad ----------------------------------------------------------------------------------------
namespace {

// One source of a row, read from the gamepad; stick axes are skipped when
// analog_style is set.
bool source_active(SDL_Gamepad* gp, const PsxButtonSource& s, bool skip_stick_axes, int32_t threshold,
                   uint32_t claimed)
{
    if (s.kind == PSX_SOURCE_BUTTON) {
        // A claimed button reads released, so its press does not reach the pad as well: claimed
        // 0x10 hides button code 4. The range test also keeps the shift within the 32 bits of the
        // mask.
        if (s.code >= 0 && s.code < 32 && ((claimed >> s.code) & 1u) != 0) return false;
        return SDL_GetGamepadButton(gp, static_cast<SDL_GamepadButton>(s.code));
    }
    if (s.kind != PSX_SOURCE_AXIS_POSITIVE && s.kind != PSX_SOURCE_AXIS_NEGATIVE) return false;
    // SDL's axes 0..3 are the two sticks. The triggers, axes 4 and 5, still press buttons on an
    // analog pad.
    if (skip_stick_axes && s.code >= 0 && s.code <= 3) return false;
    const int32_t v = SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(s.code));
    // The comparison is strict: with a threshold of 8000 a value of 8000 is at rest and 8001 is a
    // press.
    return s.kind == PSX_SOURCE_AXIS_POSITIVE ? v > threshold : v < -threshold;
}

bool row_active(SDL_Gamepad* gp, const PsxButtonMap& row, bool skip_stick_axes, int32_t threshold, uint32_t claimed)
{
    for (const PsxButtonSource& s : row.sources)
        if (source_active(gp, s, skip_stick_axes, threshold, claimed)) return true;
    return false;
}

// The left or right stick rows hold exactly their default axis sources.
bool stick_rows_default(const PsxControllerMap& map, int up, int axis_x, int axis_y)
{
    // The order must match the rows: up, down, left, right. SDL's Y axes grow downwards, so up is
    // the negative side.
    const PsxButtonSource want[4] = {{PSX_SOURCE_AXIS_NEGATIVE, axis_y}, {PSX_SOURCE_AXIS_POSITIVE, axis_y},
                                     {PSX_SOURCE_AXIS_NEGATIVE, axis_x}, {PSX_SOURCE_AXIS_POSITIVE, axis_x}};
    for (int i = 0; i < 4; i++) {
        const std::vector<PsxButtonSource>& s = map[up + i].sources;
        // One changed, added or removed source in any of the four rows makes stick_pair treat the
        // whole stick as remapped, not just that direction.
        if (s.size() != 1 || !(s[0] == want[i])) return false;
    }
    return true;
}

void stick_pair(SDL_Gamepad* gp, const PsxControllerMap& map, int up, int axis_x, int axis_y, int32_t threshold,
                uint8_t* bx, uint8_t* by)
{
    if (stick_rows_default(map, up, axis_x, axis_y)) {
        // Both axes go in together because the conversion works on the stick as a pair, with the
        // slot's threshold and the global anti-deadzone.
        psx_stick_to_dualshock(SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(axis_x)),
                               SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(axis_y)), threshold,
                               controller_anti_deadzone, bx, by);
        return;
    }
    // A remapped stick is emulated digitally; rows are up, down, left, right and later rules win.
    *bx = *by = 0x80;
    // Stick axes are not skipped here, so one stick can be mapped onto the other. Left and right
    // held together end at 0xFF, as do up and down. No claimed buttons are passed, so a claimed
    // button still moves a remapped stick.
    if (row_active(gp, map[up + 2], false, threshold, 0)) *bx = 0x00;
    if (row_active(gp, map[up + 3], false, threshold, 0)) *bx = 0xFF;
    if (row_active(gp, map[up + 0], false, threshold, 0)) *by = 0x00;
    if (row_active(gp, map[up + 1], false, threshold, 0)) *by = 0xFF;
}

// Every SDL gamepad, opened when not yet open (it then stays open); fn(gamepad, id).
template <typename F>
void for_each_gamepad(F&& fn)
{
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    for (int i = 0; ids != nullptr && i < count; i++) {
        // Asking for an open gamepad first matters because SDL counts opens: calling
        // SDL_OpenGamepad on every pass would raise the count each frame. A gamepad that fails to
        // open is skipped.
        SDL_Gamepad* gp = SDL_GetGamepadFromID(ids[i]);
        if (gp == nullptr) gp = SDL_OpenGamepad(ids[i]);
        if (gp != nullptr) fn(gp, ids[i]);
    }
    // The id array belongs to the caller. SDL_free accepts the null that SDL_GetGamepads returns
    // on failure.
    SDL_free(ids);
}

// The temporary slot a gamepad gets in developer mode.
PlayerInput dev_slot_for(SDL_JoystickID id)
{
    // The gamepad handle is not filled in; users of this slot pass it separately and need the slot
    // only to find a map.
    PlayerInput t;
    t.kind = PLAYER_KIND_GAMEPAD;
    t.mode = PLAYER_MODE_ANALOG;
    t.deadzone = k_dev_slot_deadzone;
    // The text form of a GUID is 32 hex digits and a terminator, so guid must hold at least 33
    // characters.
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), t.guid, 33);
    return t;
}

}  // namespace

// Starts with everything released and lets each active row clear its bits, so rows can add presses
// but never undo one another. An active row with mask 0x4000 turns 0xFFFF into 0xBFFF.
uint16_t controller_pad_buttons(const PsxControllerMap& map, SDL_Gamepad* gamepad, bool analog_style,
                                int32_t deadzone, uint32_t claimed)
{
    if (gamepad == nullptr) return 0xFFFF;
    const int32_t threshold = threshold_of(deadzone);
    uint16_t word = 0xFFFF;
    for (const PsxButtonMap& row : map) {
        if (!row_active(gamepad, row, analog_style, threshold, claimed)) continue;
        word &= static_cast<uint16_t>(~row.mask);
        // The alias masks are what turn the left stick into d-pad presses. An analog pad must not
        // get them, or a stick push would also press the d-pad.
        if (!analog_style) word &= static_cast<uint16_t>(~row.alias_mask);   // see (3)
    }
    return word;
}

bool controller_mapped_dpad_active(const PlayerInput& slot, SDL_Gamepad* gamepad, int32_t deadzone)
{
    if (gamepad == nullptr) return false;
    // Asking in analog style leaves out stick axes and alias masks, so a pushed stick does not
    // pass for the d-pad. Passing 0 for claimed lets claimed buttons count too.
    const uint16_t word = controller_pad_buttons(controller_map_for(slot), gamepad, true, deadzone, 0);
    // The four d-pad bits are up 0x10, right 0x20, down 0x40 and left 0x80, active low. For 0xFFEF
    // the masked value is 0xE0, so up is held and the result is true.
    return (word & 0x00F0) != 0x00F0;
}

void pad_sticks_for(const PlayerInput& slot, uint8_t out[4])
{
    // The bytes are left X, left Y, right X, right Y. They are centred first, so a slot without an
    // open gamepad still yields a usable resting state.
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (slot.gamepad == nullptr) return;
    const PsxControllerMap& map = controller_map_for(slot);
    const int32_t threshold = threshold_of(slot.deadzone);
    // The row constant names the first of four consecutive rows; the map must keep up, down, left
    // and right together for each stick.
    stick_pair(slot.gamepad, map, PSX_ROW_LS_UP, SDL_GAMEPAD_AXIS_LEFTX, SDL_GAMEPAD_AXIS_LEFTY, threshold, &out[0],
               &out[1]);
    stick_pair(slot.gamepad, map, PSX_ROW_RS_UP, SDL_GAMEPAD_AXIS_RIGHTX, SDL_GAMEPAD_AXIS_RIGHTY, threshold, &out[2],
               &out[3]);
}

int32_t p1_host_axis_value(int axis)
{
    SDL_Gamepad* gp = g_players[0].gamepad;
    // Accepts SDL's six gamepad axes, 0..5. The value comes back raw, with no deadzone; 0 stands
    // both for rest and for no gamepad.
    if (gp == nullptr || axis < 0 || axis > 5) return 0;
    return SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(axis));
}

//---- the policy -------------------------------------------------------------------------------------------
namespace {

double left_stick_length(SDL_Gamepad* gp)
{
    // Doubles are used because two squared full-scale values can exceed a 32-bit integer. The test
    // is radial: x 6000 and y 8000 give 10000, which passes a threshold of 9000 that neither axis
    // passes alone.
    const double x = SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFTX);
    const double y = SDL_GetGamepadAxis(gp, SDL_GAMEPAD_AXIS_LEFTY);
    return std::sqrt(x * x + y * y);
}

// The policy's answer for a query, or mode when it answers neither 1 nor 2.
int32_t ask_policy(PSXModControllerPolicyQuery* q, int32_t mode)
{
    // The callback must not be null; both callers test it first. The answer is handed back as a
    // mode without conversion, so the query's 1 and 2 must agree with the PLAYER_MODE values.
    const uint32_t answer = g_mod_controller_policy.callback(q);
    if (answer == 1 || answer == 2) return static_cast<int32_t>(answer);
    std::fprintf(stderr, "vandrosel: mod controller policy returned invalid mode %u (player %u)\n", answer, q->player);
    return mode;
}

}  // namespace

int32_t controller_policy_resolve_mode(int slot_index, int player, int32_t mode, const PadSources& sources,
                                       const PlayerInput& slot, uint16_t buttons, const uint8_t sticks[4])
{
    if (g_mod_controller_policy.callback == nullptr) return mode;
    PSXModControllerPolicyQuery q{};
    q.struct_size = sizeof q;
    q.player = static_cast<uint32_t>(player);
    q.slot = static_cast<uint32_t>(slot_index);
    // The policy sees only two modes: digital is 2 and any other value is offered as 1.
    q.current_mode = q.default_mode = mode == PLAYER_MODE_DIGITAL ? 2 : 1;
    const bool own_gamepad = sources.device && slot.kind == PLAYER_KIND_GAMEPAD && slot.gamepad != nullptr;
    if (own_gamepad && left_stick_length(slot.gamepad) > threshold_of(slot.deadzone)) {
        q.stick_moved = 1;
    } else if (sources.any_controller) {
        // Also reached when the player's own stick is at rest. This scan uses the global deadzone
        // instead of the slot's, and one moved stick among all gamepads is enough.
        for_each_gamepad([&](SDL_Gamepad* gp, SDL_JoystickID) {
            if (left_stick_length(gp) > controller_deadzone) q.stick_moved = 1;
        });
    }
    // A null gamepad is fine here: controller_mapped_dpad_active then answers false and the next
    // branch gets its turn.
    if (sources.device && slot.kind == PLAYER_KIND_GAMEPAD && controller_mapped_dpad_active(slot, slot.gamepad, slot.deadzone)) {
        q.dpad_active = 1;
    } else if (sources.any_controller) {
        for_each_gamepad([&](SDL_Gamepad* gp, SDL_JoystickID id) {
            if (controller_mapped_dpad_active(dev_slot_for(id), gp, controller_deadzone)) q.dpad_active = 1;
        });
    } else if (sources.keyboard) {
        q.dpad_active = psx_keybinds_dpad_active(psx_keybinds_keyboard_state(), player) != 0 ? 1 : 0;
    }
    q.buttons = buttons;
    q.lx = sticks[0];
    q.ly = sticks[1];
    q.rx = sticks[2];
    q.ry = sticks[3];
    return ask_policy(&q, mode);
}

//---- capture --------------------------------------------------------------------------------------------
void dev_any_controller_sticks(uint8_t sticks[4])
{
    // A stick is judged as a pair: if either byte is off centre both are taken, so X from one
    // gamepad is not mixed with Y from another. A centred pair leaves the earlier bytes alone.
    for_each_gamepad([&](SDL_Gamepad* gp, SDL_JoystickID) {   // later gamepads win
        for (int pair = 0; pair < 2; pair++) {
            uint8_t x, y;
            psx_stick_to_dualshock(SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(2 * pair)),
                                   SDL_GetGamepadAxis(gp, static_cast<SDL_GamepadAxis>(2 * pair + 1)),
                                   controller_deadzone, controller_anti_deadzone, &x, &y);
            if (x != 0x80 || y != 0x80) {
                sticks[2 * pair] = x;
                sticks[2 * pair + 1] = y;
            }
        }
    });
}

int keyboard_pad_owns_key(int32_t scancode, int32_t mods)
{
    // With Shift, Ctrl or Alt down, on either side of the keyboard, the key counts as part of a
    // host shortcut and not as a pad press.
    if ((mods & (SDL_KMOD_SHIFT | SDL_KMOD_CTRL | SDL_KMOD_ALT)) != 0) return 0;
    for (int i = 0; i < PSX_PLAYER_SLOTS; i++) {
        // The slot's kind need not be keyboard, since binds add to a gamepad as well. An empty
        // first slot counts in developer mode. Bindings number players from 1, slots from 0.
        const bool feeds = g_players[i].kind != PLAYER_KIND_NONE || (i == 0 && dev_any_input_enabled());
        if (feeds && psx_keybinds_code_bound(i + 1, scancode) != 0) return 1;
    }
    return 0;
}

// Samples one slot in two passes. The first gathers what the policy needs to choose a mode; the
// second rereads the buttons in the style of the chosen pad type and merges keyboard and developer
// gamepads. Returns 0 when the slot feeds nothing, leaving a released, unconnected record in out
// if the arguments were valid.
int capture_pad_slot_view(int slot_index, PsxNetPad* out, bool guard, bool raw)
{
    if (out == nullptr || slot_index < 0 || slot_index >= PSX_PLAYER_SLOTS) return 0;
    const PlayerInput& p = g_players[slot_index];
    const int player = slot_index + 1;
    const bool ui_capture = psx_host_ui_capture_active() != 0;
    *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};
    const bool dev = slot_index == 0 && dev_any_input_enabled();
    if (!dev && p.kind == PLAYER_KIND_NONE) return 0;

    const PadSources sources{p.kind != PLAYER_KIND_NONE, true, dev};
    const int32_t mode = effective_player_mode_for_sio(p, slot_index);
    const bool wheel = p.wheel != 0;
    const bool has_policy = g_mod_controller_policy.callback != nullptr;
    const bool* keys = psx_keybinds_keyboard_state();
    const uint32_t claimed = player == 1 ? g_p1_claimed_buttons : 0;

    // First sample, for the policy.
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // The policy may turn a digital pad analog, so with a policy present the sticks must be read
    // before it is asked. When no one needs them they stay centred.
    if (mode == PLAYER_MODE_ANALOG || wheel || has_policy || raw) {
        if (p.kind == PLAYER_KIND_KEYBOARD) psx_keybinds_sticks(keys, player, sticks);
        else if (p.kind == PLAYER_KIND_GAMEPAD) pad_sticks_for(p, sticks);
    }
    uint16_t word = 0xFFFF;
    // Read in analog style whatever the mode, so the policy sees real button presses and not d-pad
    // presses made from the stick.
    if (p.kind == PLAYER_KIND_KEYBOARD) word = psx_keybinds_pad_word(keys, player);
    else if (p.kind == PLAYER_KIND_GAMEPAD)
        word = controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.deadzone, claimed);
    const int32_t presented = controller_policy_resolve_mode(slot_index, player, mode, sources, p, word, sticks);

    uint8_t type;
    bool analog_style, sticks_live;
    if (wheel) {
        // A wheel keeps its type whatever the policy answers. The mode then decides only whether
        // keyboard and developer sticks are laid over the sampled bytes.
        type = SIO_PAD_JOGCON;
        analog_style = true;
        sticks_live = presented == PLAYER_MODE_ANALOG || raw;
    } else if (presented == PLAYER_MODE_ANALOG) {
        type = SIO_PAD_ANALOG;
        analog_style = sticks_live = true;
    } else {
        type = SIO_PAD_DIGITAL;
        // A raw view of a digital pad keeps the digital type but carries real stick bytes, and its
        // stick is not folded into the d-pad.
        analog_style = sticks_live = raw;
    }

    // This comes after the policy and not at the top because the record must carry the type the
    // pad would have had.
    if (ui_capture || guard) {   // see (4)
        *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, type, 1};
        return 1;
    }

    // Sampled again because analog_style is known only now: for a digital pad this pass adds the
    // left stick as d-pad presses.
    word = 0xFFFF;
    if (p.kind == PLAYER_KIND_KEYBOARD) word = psx_keybinds_pad_word(keys, player);
    else if (p.kind == PLAYER_KIND_GAMEPAD)
        word = controller_pad_buttons(controller_map_for(p), p.gamepad, analog_style, p.deadzone, claimed);
    // ANDing active-low words joins the presses: 0xBFFF from the gamepad and 0xFFEF from the
    // keyboard give 0xBFEF, both held.
    word &= psx_keybinds_pad_word(keys, player);   // see (2)
    if (dev) {
        for_each_gamepad([&](SDL_Gamepad* gp, SDL_JoystickID id) {
            word &= controller_pad_buttons(controller_map_for(dev_slot_for(id)), gp, analog_style, controller_deadzone, 0);
        });
    }

    if (sticks_live) {
        // Held keys override only their own stick bytes, so a gamepad's values survive on the
        // other axes. Developer gamepads come last and win over both.
        psx_keybinds_sticks(keys, player, sticks);
        if (dev) dev_any_controller_sticks(sticks);
    }
    // A wheel delivers its first-pass bytes even when sticks are not live; other pads get centred
    // ones.
    const bool deliver_sticks = sticks_live || wheel;
    *out = PsxNetPad{word,
                     deliver_sticks ? sticks[0] : uint8_t{0x80},
                     deliver_sticks ? sticks[1] : uint8_t{0x80},
                     deliver_sticks ? sticks[2] : uint8_t{0x80},
                     deliver_sticks ? sticks[3] : uint8_t{0x80},
                     type,
                     1};
    // Capture is asked again because the first answer was taken before the policy callback and the
    // device reads. Type and connection stay as set.
    if (psx_host_ui_capture_active() != 0) {
        out->buttons = 0xFFFF;
        out->lx = out->ly = out->rx = out->ry = 0x80;
    }
    return 1;
}

void sample_pad_into_sio(void)
{
    uint16_t mashed = 0xFFFF;
    // An override word replaces host input entirely: the external resolver, the debug overrides
    // and the start logging below are all skipped.
    if (psx_selfcheck_mash_override(&mashed) != 0) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(mashed);
        return;
    }
    const bool consumer = psx_start_consumer_enabled() != 0;
    const uint32_t offline_frame = consumer ? psx_start_consumer_offline_frame() : 0;

    // The host's capture, a plug-in's controller source and pad transform and
    // the local mouse's right-stick fold, under the save-state input guard.
    PsxNetPad rec;
    // A 0 result means there is no record, so the pad keeps its previous state.
    if (pad_ext_resolve(pad_ext_host_ops(), 0, &rec) == 0) return;

    psx_pad_apply_to_sio(0, &rec);
    // Must follow the write above, which would otherwise undo the overrides. Only button words
    // change; sticks and type stay as recorded. Storing p1 back into rec makes the notes below
    // report what the pad really got.
    if (debug_server_listening()) {   // a debug client's overrides go over the host's input
        uint16_t p1 = rec.buttons, p2 = sio_get_pad_buttons_slot(1);
        debug_server_apply_pad_overrides(&p1, &p2);
        rec.buttons = p1;
        sio_set_pad_state_slot(0, p1);
        sio_set_pad_state_slot(1, p2);
    }
    psx_selfcheck_note_pad(0, rec.buttons, rec.lx, rec.ly, rec.rx, rec.ry, rec.type);
    if (consumer) psx_start_consumer_note(0, offline_frame, rec.buttons);
    if (psx_start_bisect_enabled() != 0) {
        const PlayerInput& p = g_players[0];
        // The Start button is compared at three stages: the host device, the record and the serial
        // port. The bit is 0x0008, active low, so 0xFFF7 counts as pressed.
        int host_start = 0;
        if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad != nullptr)
            host_start = SDL_GetGamepadButton(p.gamepad, SDL_GAMEPAD_BUTTON_START) ? 1 : 0;
        else if (p.kind == PLAYER_KIND_KEYBOARD)
            host_start = (psx_keybinds_pad_word(psx_keybinds_keyboard_state(), 1) & 0x0008) == 0 ? 1 : 0;
        const int rec_start = (rec.buttons & 0x0008) == 0 ? 1 : 0;
        const int sio_start = (sio_get_pad_buttons_slot(0) & 0x0008) == 0 ? 1 : 0;
        psx_start_bisect_log("offline", offline_frame, host_start, rec_start, rec_start, sio_start, 1, 0, 0);
    }
}

//---- writing the pad ------------------------------------------------------------------------------------
void psx_pad_apply_to_sio(int slot, const PsxNetPad* record)
{
    // Only slot 0 is written; a call for another slot does nothing.
    if (slot != 0 || record == nullptr) return;
    if (sio_pad_on_multitap(0) != 0 && sio_get_multitap_analog() == 0) sio_set_pad_config_capable(0, 0);
    sio_set_pad_state_slot(0, record->buttons);   // see (1)
    if (record->type == SIO_PAD_NEGCON) {
        // This type takes only the left X byte as a stick; the other three record bytes travel as
        // its analog button values, in the order right X, right Y, left Y.
        sio_set_pad_sticks(0, record->lx, 0x80, 0x80, 0x80);
        sio_set_pad_negcon(0, record->rx, record->ry, record->ly);
    } else {
        sio_set_pad_sticks(0, record->lx, record->ly, record->rx, record->ry);
        // Clears the values an earlier record of the other type may have left behind.
        sio_set_pad_negcon(0, 0, 0, 0);
    }
    // A type number above SIO_PAD_NEGCON is requested as digital instead of being passed on.
    sio_request_pad_type(0, record->type > SIO_PAD_NEGCON ? SIO_PAD_DIGITAL : record->type);
}

void apply_input_override_to_sio(uint16_t word)
{
    const PlayerInput& p = g_players[0];
    sio_set_pad_state_slot(0, word);
    // An empty first slot in developer mode behaves as an analog pad, since any gamepad may feed
    // it.
    int32_t mode = p.kind == PLAYER_KIND_NONE && dev_any_input_enabled() ? PLAYER_MODE_ANALOG : p.mode;
    if (g_mod_controller_policy.callback != nullptr) {
        PSXModControllerPolicyQuery q{};
        q.struct_size = sizeof q;
        q.player = 1;
        q.slot = 0;
        q.current_mode = q.default_mode = mode == PLAYER_MODE_DIGITAL ? 2 : 1;
        q.dpad_active = (word & 0x00F0) != 0x00F0 ? 1 : 0;
        q.buttons = word;
        // No device is read on this path, so the policy sees centred sticks and stick_moved stays
        // 0.
        q.lx = q.ly = q.rx = q.ry = 0x80;
        mode = ask_policy(&q, mode);
    }
    const bool analog = mode == PLAYER_MODE_ANALOG;
    uint8_t lx = 0x80, ly = 0x80;
    if (analog) {
        // An analog pad also gets the d-pad bits as full left-stick pushes. For 0xFFDF, bit 0x0020
        // is clear and lx becomes 0xFF. Right wins over left, and down over up, when both are
        // held.
        lx = (word & 0x0020) == 0 ? 0xFF : (word & 0x0080) == 0 ? 0x00 : 0x80;
        ly = (word & 0x0040) == 0 ? 0xFF : (word & 0x0010) == 0 ? 0x00 : 0x80;
    }
    sio_set_pad_sticks(0, lx, ly, 0x80, 0x80);
    const uint8_t type = p.wheel != 0 ? SIO_PAD_JOGCON : analog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
    sio_request_pad_type(0, type);
    psx_selfcheck_note_pad(0, word, lx, ly, 0x80, 0x80, type);
}

//---- environment --------------------------------------------------------------------------------------
namespace {

// One hexadecimal pad word (an optional 0x, 1..4 digits) at *s; false when there is none.
bool parse_hold_word(const char** s, uint16_t* out)
{
    // Works on a copy, so the caller's position and word change only on success.
    const char* p = *s;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint32_t v = 0;
    int digits = 0;
    for (;; p++, digits++) {
        const char c = *p;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * 16 + static_cast<uint32_t>(d);
        // digits still counts the earlier digits here, so the fifth one fails: "FFFF" is accepted
        // and "12345" is refused.
        if (digits >= 4) return false;   // more than 16 bits is no pad word
    }
    // Also refuses a bare "0x", whose prefix was skipped with nothing after it.
    if (digits == 0) return false;
    *out = static_cast<uint16_t>(v);
    *s = p;
    return true;
}

void read_hold_pads(void)
{
    // Set before parsing, so an unset or malformed variable counts as read and is not looked up
    // again each frame.
    s_hold_count = 0;
    s_hold_words[0] = s_hold_words[1] = 0xFFFF;
    const char* v = std::getenv("PSX_HOLD_PADS");
    if (v == nullptr) return;
    while (*v == ' ' || *v == '\t') v++;
    if (!parse_hold_word(&v, &s_hold_words[0])) return;
    s_hold_count = 1;
    // The second word must follow the comma directly: "FFF7,FFFF" gives two words, while a space
    // after the comma leaves one. A bad second word does not cancel the first.
    if (*v == ',') {
        v++;
        if (parse_hold_word(&v, &s_hold_words[1])) s_hold_count = 2;
    }
}

}  // namespace

bool dev_any_input_enabled(void)
{
    if (s_dev_input < 0) {
        const char* v = std::getenv("PSX_DEV_INPUT");
        const std::string t = input_text_lower(input_text_trim(v != nullptr ? v : ""));
        // An unset variable, like any text other than these four, means off.
        s_dev_input = t == "1" || t == "true" || t == "yes" || t == "on" ? 1 : 0;
    }
    return s_dev_input != 0;
}

void env_pad_hold_apply(void)
{
    if (s_hold_count < 0) read_hold_pads();
    if (s_hold_count < 1) return;
    if (!s_hold_logged) {
        std::printf("vandrosel: PSX_HOLD_PADS %d port(s)\n", s_hold_count);
        s_hold_logged = true;
    }
    // Replaces the same button word that psx_pad_apply_to_sio writes, so whichever runs later
    // decides what the guest reads. Sticks and pad type are not touched.
    sio_set_pad_state_slot(0, s_hold_words[0]);
    if (s_hold_count == 2) {   // the serial port models port 1 only: these have no effect in this build
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, s_hold_words[1]);
    }
}

//---- debug injection ----------------------------------------------------------------------------------
int psx_debug_push_host_key(const char* scancode_name, bool down)
{
    if (scancode_name == nullptr) return 0;
    // Takes SDL's own scancode names, such as "Return"; an unknown name pushes nothing and returns
    // 0.
    const SDL_Scancode sc = SDL_GetScancodeFromName(scancode_name);
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e;
    // Zeroing the whole union leaves the fields not set below, such as the modifiers and the
    // repeat flag, at 0.
    SDL_zero(e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.timestamp = SDL_GetTicksNS();
    e.key.windowID = sdl_window != nullptr ? SDL_GetWindowID(sdl_window) : 0;
    e.key.scancode = sc;
    e.key.key = SDL_GetKeyFromScancode(sc, SDL_KMOD_NONE, false);
    e.key.down = down;
    // Only event handlers see this key: a pushed event does not change SDL's keyboard state, so
    // the binding queries do not. SDL may also refuse the event, which gives 0.
    return SDL_PushEvent(&e) ? 1 : 0;
}

int psx_debug_push_host_button(const char* button_name, bool down)
{
    if (button_name == nullptr) return 0;
    const SDL_GamepadButton b = SDL_GetGamepadButtonFromString(button_name);
    // SDL returns a negative button for a name it does not know; its names look like "start" or
    // "dpup".
    if (b < 0) return 0;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.timestamp = SDL_GetTicksNS();
    // The event carries player 1's instance id, so handlers take it as coming from that player's
    // gamepad.
    e.gbutton.which = static_cast<SDL_JoystickID>(g_players[0].instance_id);
    e.gbutton.button = static_cast<Uint8>(b);
    e.gbutton.down = down;
    return SDL_PushEvent(&e) ? 1 : 0;
}

// The pointer moves first, then a nonzero wheel scrolls at that point, while zero makes a left
// click there. A call therefore cannot move the pointer without doing one or the other.
int psx_debug_push_host_mouse(float x, float y, int wheel)
{
    const SDL_WindowID window = sdl_window != nullptr ? SDL_GetWindowID(sdl_window) : 0;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.timestamp = SDL_GetTicksNS();
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    bool ok = SDL_PushEvent(&e);
    if (wheel != 0) {
        SDL_zero(e);
        e.type = SDL_EVENT_MOUSE_WHEEL;
        e.wheel.timestamp = SDL_GetTicksNS();
        e.wheel.windowID = window;
        e.wheel.y = static_cast<float>(wheel);
        e.wheel.mouse_x = x;
        e.wheel.mouse_y = y;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        // The push stands before ok so that it still happens after an earlier failure; the reverse
        // order would skip it.
        ok = SDL_PushEvent(&e) && ok;
    } else {
        // Press, then release, so that the click is complete and no button stays down for the
        // handlers.
        for (bool down : {true, false}) {
            SDL_zero(e);
            e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
            e.button.timestamp = SDL_GetTicksNS();
            e.button.windowID = window;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.down = down;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            ok = SDL_PushEvent(&e) && ok;
        }
    }
    return ok ? 1 : 0;
}
