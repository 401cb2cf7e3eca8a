// virtual_pad.h - one SDL virtual gamepad with every button and axis, for the
// input, loop and rumble tests. SDL must be up with its gamepad subsystem.
// The handle the virtual setters need is opened at attach; a rumble callback,
// when given, receives the low and high motor strengths SDL hands the pad.
#pragma once
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>

namespace sdl_test {

using RumbleFn = bool (*)(void* userdata, Uint16 low, Uint16 high);

class VirtualPad {
public:
    explicit VirtualPad(const char* name = "Vandrosel Test Pad", uint16_t product = 0x5678,
                        RumbleFn rumble = nullptr)
    {
        SDL_VirtualJoystickDesc d;
        SDL_INIT_INTERFACE(&d);
        d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        d.naxes = SDL_GAMEPAD_AXIS_COUNT;
        d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        d.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
        d.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
        d.vendor_id = 0x1234;
        d.product_id = product;
        d.name = name;
        d.Rumble = rumble;
        id_ = SDL_AttachVirtualJoystick(&d);
        EXPECT_NE(id_, 0u) << SDL_GetError();
        joy_ = SDL_OpenJoystick(id_);
        SDL_UpdateGamepads();
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void button(int b, bool down)
    {
        SDL_SetJoystickVirtualButton(joy_, b, down);
        SDL_UpdateGamepads();
    }
    void axis(int a, int16_t v)
    {
        SDL_SetJoystickVirtualAxis(joy_, a, v);
        SDL_UpdateGamepads();
    }
    // Detaching queues removal events; a test that must see none after it
    // flushes them itself.
    void detach()
    {
        if (joy_ != nullptr) SDL_CloseJoystick(joy_);
        joy_ = nullptr;
        if (id_ != 0) SDL_DetachVirtualJoystick(id_);
        id_ = 0;
        SDL_UpdateGamepads();
    }
    SDL_JoystickID id() const { return id_; }
    std::string guid() const
    {
        char g[33];
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(id_), g, sizeof g);
        return g;
    }

private:
    SDL_JoystickID id_ = 0;
    SDL_Joystick*  joy_ = nullptr;
};

}  // namespace sdl_test
