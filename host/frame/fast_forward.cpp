// fast_forward.cpp - manual fast-forward and load acceleration.
//
// Design notes
//  (1) Rounding to one decimal is floor(x * 10 + 0.5) / 10 everywhere, so
//      "2.25" gives 2.3 and a preference of 3.44 gives 3.4.
//  (2) The multiplier m paces each frame at period / m and presents one frame
//      in ceil(m): the game runs m times as fast and the display is not
//      asked for more than about the normal present rate. At maximum speed
//      nothing is paced and one frame in 4 is presented. Either way the
//      presented frame counts as paced: the frame's normal pacing wait
//      must not slow it back down.
//  (3) Load acceleration starts on the fourth consecutive loading frame, so
//      a short seek of one to three frames never changes the cadence, and
//      holds for the release frames after loading stops, so the gaps between
//      the reads of one load do not flicker between speeds.
//  (4) The on-screen message of a held fast-forward comes once per
//      engagement; a latched one was already announced by the toggle. Each
//      message also goes to standard output, one line, so a run's log says
//      when fast-forward started and stopped.
// Sections: state, settings, polling, load acceleration, the frame.
#include "frame/fast_forward.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>
#include <SDL3/SDL_video.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/frame_pacer.h"
#include "input/host_keymap.h"
#include "input/pad_shortcuts.h"
#include "input/psx_pad_apply.h"
#include "input/psx_keybinds.h"
#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "startup/host_state.h"

//---- state ----------------------------------------------------------------------------------------------
double   g_fast_forward_preference = 4.0;
uint8_t  g_fast_forward_toggle_mode;
int32_t  g_manual_turbo_latched;
int32_t  g_turbo_loads_enabled;
int32_t  g_turbo_load_release_frames = 6;
int32_t  g_turbo_load_wall_multiplier;
uint64_t g_turbo_loads_frames;

struct FastForwardState {
    int32_t  held;               // the Turbo key or the fast-forward shortcut is held (last poll)
    int32_t  prev_down;          // the same on the poll before, for the toggle's edge
    int32_t  prev_toggle;        // the toggle shortcut on the poll before
    int32_t  turbo_was_down;     // fast-forward was in force on the previous frame, see (4)
    uint32_t turbo_skip;         // manual present-skip counter
    uint32_t load_run;           // consecutive loading frames, saturating above 0xFFFFF
    int32_t  release_run;        // accelerated frames left after loading stopped
    uint32_t load_present_skip;  // load acceleration's present-skip counter
};
static FastForwardState s_ff;

void fast_forward_reset(void)
{
    s_ff = FastForwardState{};
    g_fast_forward_preference = 4.0;
    g_fast_forward_toggle_mode = 0;
    g_manual_turbo_latched = 0;
    g_turbo_loads_enabled = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_loads_frames = 0;
}

//---- settings, see (1) ---------------------------------------------------------------------------------------
static double round_tenth(double x) { return std::floor(x * 10.0 + 0.5) / 10.0; }

double psx_fast_forward_preference(double x)
{
    if (!std::isfinite(x)) x = 4.0;
    if (x < 1.0) x = 1.0;
    if (x > 5.0) x = 5.0;
    return round_tenth(x);
}

double manual_fast_forward_multiplier(void)
{
    const char* env = std::getenv("PSX_FAST_FORWARD_SPEED");
    if (env != nullptr && env[0] != '\0') {
        if (std::strcmp(env, "max") == 0 || std::strcmp(env, "MAX") == 0 || std::strcmp(env, "0") == 0) return -1.0;
        char* end = nullptr;
        const double v = std::strtod(env, &end);
        if (end != env && *end == '\0' && std::isfinite(v) && v >= 1.0 && v <= 16.0) return round_tenth(v);
    }
    const double p = g_fast_forward_preference;
    if (!std::isfinite(p)) return 4.0;
    if (p < 1.0) return 1.0;
    return round_tenth(p < 5.0 ? p : 5.0);
}

// The on-screen message and its log line, see (4).
static void announce(const char* text)
{
    host_osd_push(text, 900);
    std::printf("vandrosel: %s\n", text);
}

void fast_forward_toggle_flip(void)
{
    const bool was = g_manual_turbo_latched != 0;
    g_manual_turbo_latched = was ? 0 : 1;
    if (was) {
        announce("Fast forward: off");
        return;
    }
    const double m = manual_fast_forward_multiplier();
    char text[64];
    if (m < 0.0)
        std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    else
        std::snprintf(text, sizeof text, "Fast forward: %.1fx (locked)", m);
    announce(text);
}

void fast_forward_configure(void)
{
    g_fast_forward_preference = psx_fast_forward_preference(g_host_settings.fast_forward_speed);
    g_fast_forward_toggle_mode = g_host_settings.fast_forward_toggle ? 1 : 0;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    if (g_mod_load_release_frames > 0) g_turbo_load_release_frames = g_mod_load_release_frames;
}

//---- polling -----------------------------------------------------------------------------------------------
static bool window_focused(void)
{
    return sdl_window == nullptr || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// The Turbo key read from the keyboard state with the suppressed keys hidden
// and, without modifiers held, the keys a pad binds: a key the game reads is
// not also the host's (a chord with modifiers stays the host's).
static bool turbo_key_down(void)
{
    const bool* state = psx_keybinds_keyboard_state();
    if (state == nullptr || !window_focused()) return false;
    static bool host_keys[SDL_SCANCODE_COUNT];
    psx_keybinds_host_keys(state, host_keys);
    const int32_t mods = static_cast<int32_t>(SDL_GetModState());
    for (int32_t sc = 1; sc < SDL_SCANCODE_COUNT; sc++)
        if (host_keys[sc] && keyboard_pad_owns_key(sc, mods) != 0) host_keys[sc] = false;
    return host_keymap_down(HOST_KEY_TURBO, host_keys, mods) != 0;
}

void fast_forward_poll(const PadShortcutsHeld* pad)
{
    const int32_t pad_ff = pad != nullptr && pad->fast_forward != 0 ? 1 : 0;
    const int32_t pad_toggle = pad != nullptr && pad->fast_forward_toggle != 0 ? 1 : 0;
    const int32_t down = turbo_key_down() || pad_ff != 0 ? 1 : 0;
    if (g_fast_forward_toggle_mode != 0 && down != 0 && s_ff.prev_down == 0 && pad_toggle == 0)
        fast_forward_toggle_flip();
    if (pad_toggle != 0 && s_ff.prev_toggle == 0) fast_forward_toggle_flip();
    s_ff.prev_down = down;
    s_ff.prev_toggle = pad_toggle;
    s_ff.held = down;
}

//---- load acceleration, see (3) -----------------------------------------------------------------------------
int load_accel_decide(int loading, int blocked)
{
    if (g_turbo_loads_enabled == 0 || blocked != 0) {
        s_ff.load_run = 0;
        s_ff.release_run = 0;
        return 0;
    }
    if (loading != 0) {
        if (s_ff.load_run <= 0xFFFFF) ++s_ff.load_run;
        if (s_ff.load_run > 3 || s_ff.release_run > 0) {
            s_ff.release_run = g_turbo_load_release_frames;
            return 1;
        }
        return 0;
    }
    s_ff.load_run = 0;
    if (s_ff.release_run > 0) {
        --s_ff.release_run;
        return 1;
    }
    return 0;
}

uint32_t load_accel_run(void) { return s_ff.load_run; }

//---- the frame, see (2) ------------------------------------------------------------------------------------------
int fast_forward_frame(uint64_t* pacer, double period_ms, HostSpeedFrame* out)
{
    const bool in_force = g_manual_turbo_latched != 0 || (g_fast_forward_toggle_mode == 0 && s_ff.held != 0);
    if (!in_force) {
        s_ff.turbo_skip = 0;
        s_ff.turbo_was_down = 0;
        return HOST_SPEED_PRESENT;
    }
    out->fast_forward = 1;
    const double m = manual_fast_forward_multiplier();
    if (s_ff.turbo_was_down == 0 && g_manual_turbo_latched == 0) {   // see (4)
        char text[48];
        if (m < 0.0)
            std::snprintf(text, sizeof text, "Fast forward: max");
        else
            std::snprintf(text, sizeof text, "Fast forward: %.1fx", m);
        announce(text);
    }
    s_ff.turbo_was_down = 1;
    uint32_t n = 4;
    if (m >= 0.0) {
        n = static_cast<uint32_t>(std::ceil(m));
        if (n < 1) n = 1;
        if (m >= 1.0 && period_ms > 0.0) {
            frame_pacer_wait(pacer, period_ms / m);
            out->paced = 1;
        }
    }
    s_ff.turbo_skip = (s_ff.turbo_skip + 1) % n;
    if (s_ff.turbo_skip != 0) return HOST_SPEED_SKIP;
    out->paced = 1;   // a presented fast-forward frame is never paced at the full period
    return HOST_SPEED_PRESENT;
}

int load_accel_frame(uint64_t* pacer, double period_ms, HostSpeedFrame* out)
{
    ++g_turbo_loads_frames;
    if (g_turbo_load_wall_multiplier > 1 && period_ms > 0.0) {
        frame_pacer_wait(pacer, period_ms / g_turbo_load_wall_multiplier);
        out->paced = 1;
    }
    s_ff.load_present_skip = (s_ff.load_present_skip + 1) % 30;
    return s_ff.load_present_skip != 0 ? HOST_SPEED_SKIP : HOST_SPEED_PRESENT;
}
