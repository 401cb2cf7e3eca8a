// launcher_input.cpp - the launcher's own gamepads on SDL3.
//
// Design notes
//  (1) A pad is opened the first time the poll lists it, into the first of
//      8 free slots; a ninth pad is listed but not opened. A slot whose pad
//      is no longer listed is closed by the same poll.
//  (2) The gyro sensor is enabled once per pad while the caller asks for
//      it, and disabled when the caller stops asking or the pad goes.
#include "core/launcher_input.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

//---- state --------------------------------------------------------------------------------------------------
struct OpenPad {
    uint32_t     instance_id;
    SDL_Gamepad* gamepad;   // null: the slot is free
    int32_t      gyro_on;
};
static OpenPad s_open[8];   // see (1)

static OpenPad* slot_of(uint32_t id)
{
    for (OpenPad& s : s_open)
        if (s.gamepad != nullptr && s.instance_id == id) return &s;
    return nullptr;
}

static void close_slot(OpenPad& s)
{
    if (s.gamepad == nullptr) return;
    if (s.gyro_on != 0) SDL_SetGamepadSensorEnabled(s.gamepad, SDL_SENSOR_GYRO, false);
    SDL_CloseGamepad(s.gamepad);
    s = OpenPad{};
}

int launcher_input_poll(LauncherPadInfo* out, int capacity, bool read_gyro)
{
    if (capacity > 8) capacity = 8;
    if (out == nullptr || capacity < 1) return 0;
    std::memset(out, 0, sizeof *out * static_cast<size_t>(capacity));
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    int listed = 0;
    for (int i = 0; ids != nullptr && i < count && listed < capacity; i++) {
        LauncherPadInfo& info = out[listed++];
        const SDL_JoystickID id = ids[i];
        info.instance_id = id;
        const char* name = SDL_GetGamepadNameForID(id);
        std::snprintf(info.name, sizeof info.name, "%s", name != nullptr && name[0] != '\0' ? name : "Gamepad");
        SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), info.guid, sizeof info.guid);
        OpenPad* s = slot_of(id);
        if (s == nullptr) {
            for (OpenPad& free_slot : s_open)
                if (free_slot.gamepad == nullptr) {
                    s = &free_slot;
                    break;
                }
            if (s == nullptr) continue;   // all 8 taken: listed, not opened
            SDL_Gamepad* pad = SDL_OpenGamepad(id);
            if (pad == nullptr) continue;
            *s = OpenPad{id, pad, 0};
            char* mapping = SDL_GetGamepadMapping(pad);
            std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", id, info.name,
                         info.guid[0] != '\0' ? info.guid : "unknown", mapping != nullptr ? mapping : "");
            SDL_free(mapping);
        }
        if (read_gyro) {   // see (2)
            if (s->gyro_on == 0 && SDL_GamepadHasSensor(s->gamepad, SDL_SENSOR_GYRO) &&
                SDL_SetGamepadSensorEnabled(s->gamepad, SDL_SENSOR_GYRO, true))
                s->gyro_on = 1;
            float v[3] = {0, 0, 0};
            if (s->gyro_on != 0 && SDL_GetGamepadSensorData(s->gamepad, SDL_SENSOR_GYRO, v, 3)) {
                info.gyro_valid = 1;
                info.gyro = v[2];
            }
        } else if (s->gyro_on != 0) {
            SDL_SetGamepadSensorEnabled(s->gamepad, SDL_SENSOR_GYRO, false);
            s->gyro_on = 0;
        }
    }
    for (OpenPad& s : s_open) {
        if (s.gamepad == nullptr) continue;
        bool present = false;
        for (int i = 0; ids != nullptr && i < count && !present; i++) present = ids[i] == s.instance_id;
        if (!present) close_slot(s);
    }
    SDL_free(ids);
    return listed;
}

int launcher_input_gamepad_at_rest(uint32_t instance_id)
{
    const OpenPad* s = slot_of(instance_id);
    if (s == nullptr) return 1;
    for (int b = 0; b <= 25; b++)
        if (SDL_GetGamepadButton(s->gamepad, static_cast<SDL_GamepadButton>(b))) return 0;
    for (int a = 0; a <= 5; a++) {
        const int v = SDL_GetGamepadAxis(s->gamepad, static_cast<SDL_GamepadAxis>(a));
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id)
{
    const OpenPad* s = slot_of(instance_id);
    if (s == nullptr) return 0;
    uint32_t mask = 0;
    for (int b = 0; b <= 25; b++)
        if (SDL_GetGamepadButton(s->gamepad, static_cast<SDL_GamepadButton>(b))) mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown(void)
{
    for (OpenPad& s : s_open) close_slot(s);
}
