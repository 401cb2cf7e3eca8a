// launcher_debug.cpp - the automation script: parsing, one command per
// frame, synthetic input, and PNG screenshots of the frame just drawn.
//
// Design notes
//  (1) At most 64 commands of a 2,047-character script; leading spaces of a
//      command are dropped, empty commands are not kept.
//  (2) Every command is consumed even when its argument is malformed; it
//      then does nothing. The launcher closes one step after the last
//      command, with or without "quit".
//  (3) While a mod commit runs there is no model: only commands that need
//      none run ("size:", "click:", "key:", "text:", "wait:", "shot:",
//      "quit"); any other waits as the next command, and so does the
//      script's end: the launcher closes after the commit has ended (and
//      the game it started, when it did, plays).
//  (5) Commands that serve the tests beyond the screens' own: "play" (the
//      footer's PLAY), "waitjob" (waits for the running setup job) and
//      "waitjob:K" (waits while a setup job of another kind than K runs).
//  (4) Screenshots are written whole through the tree's file replacement.
// Sections: state, parsing, events, the commands, screenshots.
#include "core/launcher_debug.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/launcher_gl.h"
#include "core/launcher_model.h"
#include "core/launcher_model_patch.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_model_input.h"
#include "core/launcher_platform.h"
#include "core/launcher_text.h"
#include "platform/plat_fs.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

//---- state ----------------------------------------------------------------------------------------------------
static constexpr int LAUNCHER_SCRIPT_MAX_COMMANDS = 64;
static constexpr uint32_t LAUNCHER_SCRIPT_PAD = 42;   // the joystick instance of scripted pad events

static char        g_script[2048];                       // the variable's value; g_cmds point into it
static const char* g_cmds[LAUNCHER_SCRIPT_MAX_COMMANDS];
static int         g_cmd_count;
static int         g_cmd_index;                          // the next command; survives a new init
static bool        g_active;
static int         g_wait_frames;
static char        s_text[256];                          // the text of the last "text:"
static bool (*s_sink)(SDL_Event*);                       // null: SDL_PushEvent

void launcher_debug_reset(void)
{
    g_script[0] = '\0';
    g_cmd_count = g_cmd_index = g_wait_frames = 0;
    g_active = false;
}
int  launcher_debug_command_count(void) { return g_cmd_count; }
int  launcher_debug_command_index(void) { return g_cmd_index; }
int  launcher_debug_active(void) { return g_active ? 1 : 0; }
void launcher_debug_set_event_sink(bool (*sink)(SDL_Event*)) { s_sink = sink; }

//---- parsing, see (1) -----------------------------------------------------------------------------------------
void launcher_debug_init(void)
{
    const char* v = std::getenv("DOD_SCRIPT");
    g_active = false;
    if (v == nullptr || v[0] == '\0') return;
    launcher_copy(g_script, v);
    g_cmd_count = 0;
    char* save = nullptr;
    for (char* piece = strtok_r(g_script, ";", &save); piece != nullptr; piece = strtok_r(nullptr, ";", &save)) {
        if (g_cmd_count == LAUNCHER_SCRIPT_MAX_COMMANDS) break;
        while (*piece == ' ') piece++;
        if (*piece != '\0') g_cmds[g_cmd_count++] = piece;
    }
    g_active = g_cmd_count > 0;
    if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

// "player:" and "wait:" numbers: leading blanks, digits up to the first non-digit; none gives 0.
static int read_number(const char* s)
{
    while (*s == ' ' || *s == '\t') s++;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if (v < 100000000) v = v * 10 + (*s - '0');
    return static_cast<int>(v);
}

//---- events -----------------------------------------------------------------------------------------------------
static void push(SDL_Event* e)
{
    if (s_sink != nullptr) s_sink(e);
    else SDL_PushEvent(e);
}

static SDL_WindowID window_id(const LauncherPlatform* p)
{
    return p != nullptr && p->window != nullptr ? SDL_GetWindowID(p->window) : 0;
}

static void push_pad_button(int button)
{
    if (button < 0 || button > 31) return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.which = LAUNCHER_SCRIPT_PAD;
    e.gbutton.button = static_cast<Uint8>(button);
    e.gbutton.down = true;
    push(&e);
    e.type = SDL_EVENT_GAMEPAD_BUTTON_UP;
    e.gbutton.down = false;
    push(&e);
}

static void push_pad_axis(const char* arg)
{
    int axis = 0, value = 0;
    if (std::sscanf(arg, "%d,%d", &axis, &value) != 2 || axis < 0 || axis > 5 || value < -32768 || value > 32767) return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = LAUNCHER_SCRIPT_PAD;
    e.gaxis.axis = static_cast<Uint8>(axis);
    e.gaxis.value = static_cast<Sint16>(value);
    push(&e);
}

static void push_click(const LauncherPlatform* p, const char* arg)
{
    float x = 0, y = 0;
    if (std::sscanf(arg, "%f,%f", &x, &y) != 2) return;
    if (p != nullptr && p->window != nullptr) SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = x;
    e.motion.y = y;
    push(&e);
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.windowID = window_id(p);
    e.button.button = 1;
    e.button.down = true;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    push(&e);
    e.type = SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.down = false;
    push(&e);
}

static void push_key(const LauncherPlatform* p, const char* name)
{
    const SDL_Keycode key = launcher_streq_ci(name, "escape") ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.windowID = window_id(p);
    e.key.down = true;
    push(&e);
    e.type = SDL_EVENT_KEY_UP;
    e.key.down = false;
    push(&e);
}

static void push_text(const LauncherPlatform* p, const char* text)
{
    size_t n = std::strlen(text);
    if (n > sizeof s_text - 1) {   // cut at a character boundary, never inside a UTF-8 sequence
        n = sizeof s_text - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    }
    std::memcpy(s_text, text, n);
    s_text[n] = '\0';
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = window_id(p);
    e.text.text = s_text;
    push(&e);
}

//---- the commands, see (2) and (3) ----------------------------------------------------------------------------
// The footer's PLAY as a command.
static void play(LauncherModel* m)
{
    if (launcher_model_bios_blocks_play(m) != 0) {
        launcher_model_bios_play_prompt(m);
        std::fprintf(stderr, "[dbg] play: BIOS prompt\n");
    } else if (launcher_model_can_launch(m) == 0) {
        std::fprintf(stderr, "[dbg] play refused\n");
    } else if (launcher_model_prepare_rom_patch(m) != 0) {
        m->exit_action = LAUNCHER_EXIT_PLAY;
    }
}

static bool prefixed(const char* cmd, const char* prefix, const char** arg)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(cmd, prefix, n) != 0) return false;
    *arg = cmd + n;
    return true;
}

static void set_view(LauncherModel* m, const char* name)
{
    static const struct {
        const char* name;
        int         view;
    } kViews[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3},
                  {"assist_tools", 5}, {"credits", 6}, {"lobby", 7}, {"netplay_mode", 8}};
    for (const auto& v : kViews) {
        if (std::strcmp(name, v.name) != 0) continue;
        if (v.view == 3) m->np_list_requested = false;
        launcher_model_set_view(m, v.view);
        return;
    }
}

static void shot(const LauncherPlatform* p, const char* path)
{
    if (p != nullptr && p->pixel_width > 0 && p->pixel_height > 0) launcher_capture_png(path, p->pixel_width, p->pixel_height);
}

// One command; 1 when the script has ended.
static int run_command(LauncherPlatform* p, LauncherModel* m)
{
    if (g_cmd_index >= g_cmd_count) return 1;
    const char* cmd = g_cmds[g_cmd_index];
    const char* arg = nullptr;
    if (m == nullptr) {
        static const char* const kModelFree[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
        bool runs = std::strcmp(cmd, "quit") == 0;
        for (const char* pre : kModelFree) runs = runs || prefixed(cmd, pre, &arg);
        if (!runs) return 0;
    }
    g_cmd_index++;
    if (prefixed(cmd, "view:", &arg)) set_view(m, arg);
    else if (prefixed(cmd, "player:", &arg)) m->config_player = std::min(std::max(read_number(arg), 0), 7);
    else if (prefixed(cmd, "capbtn:", &arg)) launcher_model_begin_capture(m, read_number(arg));
    else if (prefixed(cmd, "cappad:", &arg)) launcher_model_begin_pad_capture(m, read_number(arg));
    else if (prefixed(cmd, "padbutton:", &arg)) push_pad_button(read_number(arg));
    else if (prefixed(cmd, "padaxis:", &arg)) push_pad_axis(arg);
    else if (prefixed(cmd, "caphk:", &arg)) launcher_model_begin_hk_capture(m, read_number(arg));
    else if (prefixed(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p != nullptr && p->window != nullptr) {
            SDL_SetWindowSize(p->window, w, h);
            launcher_platform_refresh_metrics(p);
        }
    } else if (prefixed(cmd, "click:", &arg)) push_click(p, arg);
    else if (prefixed(cmd, "key:", &arg)) push_key(p, arg);
    else if (prefixed(cmd, "text:", &arg)) push_text(p, arg);
    else if (prefixed(cmd, "wait:", &arg)) g_wait_frames = read_number(arg);
    else if (prefixed(cmd, "shot:", &arg)) shot(p, arg);
    else if (std::strcmp(cmd, "quit") == 0) return 1;
    else if (std::strcmp(cmd, "play") == 0) play(m);   // the footer's PLAY, for tests
    else if (std::strcmp(cmd, "waitjob") == 0) {
        // Stays next in line while a setup job runs (tests of the setup's
        // long jobs: a generate, then the rebuild it chains).
        if (m->setup_job_running) g_cmd_index--;
    } else if (prefixed(cmd, "waitjob:", &arg)) {
        // Stays next in line while a job of another kind runs: "waitjob:1"
        // goes on once the chained rebuild has started (or nothing runs).
        const int kind = launcher_model_setup_job_kind(m);
        if (kind >= 0 && kind != read_number(arg)) g_cmd_index--;
    }
    else std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    return 0;
}

void launcher_debug_step(LauncherPlatform* p, LauncherModel* m)
{
    if (!g_active || m == nullptr || m->exit_action != LAUNCHER_EXIT_STAY) return;
    if (g_wait_frames > 0) {
        g_wait_frames--;
        return;
    }
    if (run_command(p, m) != 0) m->exit_action = LAUNCHER_EXIT_CLOSE;
}

int launcher_debug_step_pending(LauncherPlatform* p)
{
    if (!g_active || g_cmd_index >= g_cmd_count) return 0;   // the end waits, see (3)
    if (g_wait_frames > 0) {
        g_wait_frames--;
        return 0;
    }
    return run_command(p, nullptr);
}

//---- screenshots, see (4) -------------------------------------------------------------------------------------
void launcher_rgba_to_rgb_flipped(uint8_t* px, int width, int height)
{
    if (px == nullptr || width < 1 || height < 1) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; i++) {
        px[3 * i] = px[4 * i];
        px[3 * i + 1] = px[4 * i + 1];
        px[3 * i + 2] = px[4 * i + 2];
    }
    const size_t row = static_cast<size_t>(width) * 3;
    uint8_t* tmp = static_cast<uint8_t*>(std::malloc(row));
    if (tmp == nullptr) return;   // written unflipped
    for (int i = 0; i < height / 2; i++) {
        uint8_t* a = px + row * static_cast<size_t>(i);
        uint8_t* b = px + row * static_cast<size_t>(height - 1 - i);
        std::memcpy(tmp, a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp, row);
    }
    std::free(tmp);
}

static void png_append(void* context, void* data, int size)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* d = static_cast<const uint8_t*>(data);
    out->insert(out->end(), d, d + size);
}

int launcher_capture_png(const char* path, int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    uint8_t* px = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    if (px == nullptr) return 0;
    bool ok = launcher_gl_read_rgba(width, height, px);
    std::vector<uint8_t> png;
    if (ok) {
        launcher_rgba_to_rgb_flipped(px, width, height);
        ok = stbi_write_png_to_func(png_append, &png, width, height, 3, px, width * 3) != 0 && !png.empty();
    }
    std::free(px);
    ok = ok && path != nullptr && path[0] != '\0' && plat_replace_file_bytes(path, png.data(), png.size(), nullptr);
    if (!ok) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path != nullptr ? path : "");
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
