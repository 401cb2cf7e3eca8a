// loops_support.h - what the event pump, loop and fast-forward tests share:
// SDL on its dummy video driver with pushed events, a virtual gamepad, a
// keyboard state the tests own (pushed events never reach SDL's), one fake
// clock behind both the host frame's clock and the front end's milliseconds,
// and the toasts the code under test showed.
#pragma once
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "../sdl_support/virtual_pad.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/fast_forward.h"
#include "frame/frame_pacer.h"
#include "frame/host_frame.h"
#include "frame/host_loops.h"
#include "input/controller_slots.h"
#include "input/host_keymap.h"
#include "input/pad_shortcuts.h"
#include "input/psx_keybinds.h"
#include "menu/host_overlay.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/frontend.h"
#include "startup/host_paths.h"
#include "startup/host_state.h"

namespace loops_test {

struct Toast {
    std::string text;
    int32_t     ms;
};
extern std::vector<Toast> g_toasts;    // every host_osd_push, in order
extern int g_toasts_ended;             // host_osd_end_toast calls
extern int g_heartbeat_paused;         // the last freeze_heartbeat_set_paused value
extern uint32_t g_wedge_kind;          // what freeze_heartbeat_last_kind answers
extern std::vector<int> g_tray_calls;  // psx_disc_tray_cycle's requested * 10 + origin

inline bool g_keys[SDL_SCANCODE_COUNT];
inline const bool* test_keyboard(void) { return g_keys; }
inline uint32_t test_mouse(void) { return 0; }

// The fake clock: microseconds; only sleeps and reads move it (a read by one
// microsecond, so a spinning pacer ends).
extern uint64_t g_us;
inline uint64_t clock_counter() { return g_us++; }
inline uint64_t clock_frequency() { return 1000000; }
inline void clock_sleep(uint32_t ms) { g_us += static_cast<uint64_t>(ms) * 1000; }
inline uint64_t clock_ms() { return g_us / 1000; }
inline const HostFrameClock k_clock = {clock_counter, clock_frequency, clock_sleep};

inline SDL_Event key_event(SDL_Keycode key, bool down, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false)
{
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.mod = mod;
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

inline void push(const SDL_Event& e)
{
    SDL_Event copy = e;
    ASSERT_TRUE(SDL_PushEvent(&copy)) << SDL_GetError();
}
inline void push_key(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE)
{
    push(key_event(key, true, mod));
    push(key_event(key, false, mod));
}

inline bool toasted(const char* text, int32_t ms)
{
    for (const Toast& t : g_toasts)
        if (t.text == text && t.ms == ms) return true;
    return false;
}

// The loop tests' pad: a name and product of its own.
struct VirtualPad : sdl_test::VirtualPad {
    VirtualPad() : sdl_test::VirtualPad("Vandrosel Loop Pad", 0x5679) {}
};

// Every test starts from the state before start-up with SDL up, no events
// queued, the default key map, the fake clock and the test's keyboard.
class LoopsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool sdl_up = [] {
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
            if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
            return true;
        }();
        (void)sdl_up;
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        std::memset(g_keys, 0, sizeof g_keys);
        static const PsxKeybindsHostState host{test_keyboard, test_mouse};
        psx_keybinds_set_host_state(&host);
        psx_keybinds_reset();
        host_keymap_reset();
        host_keymap_load(nullptr);
        controller_slots_reset();
        pad_shortcuts_reset();
        host_state_reset();
        host_frontend_reset();
        host_overlay_reset();
        host_loops_reset();
        fast_forward_reset();
        g_us = 1000000;
        host_frame_set_clock(&k_clock);
        host_frontend_set_ticks(clock_ms);
        g_toasts.clear();
        g_toasts_ended = 0;
        g_tray_calls.clear();
        g_heartbeat_paused = 0;
        g_headless = false;
    }
    void TearDown() override
    {
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        controller_slots_reset();
        host_frame_set_clock(nullptr);
        host_frontend_set_ticks(nullptr);
        psx_keybinds_set_host_state(nullptr);
        unsetenv("PSX_FAST_FORWARD_SPEED");
    }
    void open_gamepad()
    {
        set_player_device("auto", PLAYER_MODE_ANALOG);
        ::testing::internal::CaptureStdout();
        refresh_player_devices();
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(g_players[0].gamepad, nullptr);
    }
};

}  // namespace loops_test
