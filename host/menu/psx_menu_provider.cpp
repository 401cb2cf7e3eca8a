// psx_menu_provider.cpp - the built-in in-game menu "morvex-ui".
//
// A PsxMenuProvider that owns one runtime menu model built with the standard
// item builder: fullscreen mode, render thread, pause-in-menu, the disc
// choice of a multi-disc game, resume, return to the launcher and quit. It
// turns SDL keyboard and gamepad events into the model's inputs, draws the
// model with Dear ImGui in a context of its own on the host's OpenGL target,
// and reaches the host only through the PsxMenuHost services, which post
// requests that host_pause_service carries out later.
//
// Design notes
//  (1) Every entry point takes mui_psx::lock() (rank: provider, menu_lock.h).
//      Events come on the emulation thread, drawing from the OpenGL swap
//      (the render thread when it runs), open and close from the bridge's
//      service. The model's callbacks run inside those calls with the lock
//      held and only call host services, which take the mailbox lock
//      briefly: provider lock before mailbox lock, never the other way.
//  (2) The provider reports the mouse as absent and passes no events to
//      ImGui: the model's navigation inputs drive the menu.
// Sections: state, callbacks, provider entry points, events, drawing.
#include "menu/psx_menu_provider.h"
#include "menu/runtime_ui.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

namespace mui_psx {

//---- state ----------------------------------------------------------------------------------------------
static MorvexRuntimeUi*   g_ui;
// Set by a successful p_attach and cleared by p_detach. The callbacks check both this pointer and
// the service's own pointer before a call, so a host table may leave services null.
static const PsxMenuHost* g_host;
// Working copy of the host's video record. It is read again on each open, edited one field at a
// time and sent back whole through mh_video_apply.
static PsxHostVideoSettings g_video;
static int32_t  g_disc = 1;
static bool     g_pause_in_menu = true;
// True only after mh_set_paused(1) answered nonzero, so closing releases a pause this menu really
// obtained.
static bool     g_paused;
// Taken from the latest accepted mh_video_apply, replacing the earlier value rather than adding to
// it. If nonzero when the menu closes, a relaunch is requested.
static int32_t  g_restart;          // 0..7
// The model gets this buffer's address at attach, and cb_visibility rewrites the text in place on
// each open without telling the model.
static char     g_subtitle[96];
static char     g_status[160];
static uint32_t g_pad_held;         // bit = SDL gamepad button
static ImGuiContext* g_ctx;
static bool     g_gl_ready;
static uint64_t g_last_ns;

// Order matters: p_attach passes either the first row alone or all three, and writes the disc
// limit into index 1. A new row needs both places checked.
static MorvexRuntimeUiItem g_extra[3] = {
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread; restarts when this menu closes.",
     MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", MORVEX_UI_NUMBER, 1, 1, 1,
     nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     MORVEX_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

// Built on first use, so the lock exists whatever the order of static initialisation. It wraps a
// std::mutex and is not recursive: code already holding it must call input() or the _locked
// functions, not sdl_event(), draw() or release_gl().
MenuLock& lock()
{
    static MenuLock m(MENU_LOCK_PROVIDER);
    return m;
}

MorvexRuntimeUi* model() { return g_ui; }

static bool key_is(const MorvexRuntimeUiItem* it, const char* key)
{
    return it != nullptr && it->key != nullptr && std::strcmp(it->key, key) == 0;
}

// Answers 0 when detached or when the service is absent, which disables the disc rows and makes
// cb_set refuse any disc number.
static int host_disc_count() { return g_host != nullptr && g_host->mh_disc_count != nullptr ? g_host->mh_disc_count() : 0; }

static void status(const char* text)
{
    // Text longer than 159 characters is cut to fit the static buffer, whose address then goes to
    // the model.
    std::snprintf(g_status, sizeof g_status, "%s", text);
    morvex_runtime_ui_set_status(g_ui, g_status);
}

//---- callbacks ---------------------------------------------------------------------------------------------
static int cb_get(void*, const MorvexRuntimeUiItem* it, int32_t* out)
{
    // Values come from the local copies, not from the host, so a row shows a change at once even
    // though the host carries out the request later.
    if (key_is(it, "display.fullscreen")) *out = g_video.fullscreen;
    else if (key_is(it, "graphics.render_thread")) *out = g_video.render_thread;
    else if (key_is(it, "system.pause_in_menu")) *out = g_pause_in_menu ? 1 : 0;
    else if (key_is(it, "media.disc")) *out = g_disc;
    else return 0;
    return 1;
}

static int cb_set(void*, const MorvexRuntimeUiItem* it, int32_t v)
{
    if (key_is(it, "display.fullscreen") || key_is(it, "graphics.render_thread")) {
        // Fullscreen keeps the number as given because it is a mode; the render thread setting is
        // reduced to 0 or 1.
        if (key_is(it, "display.fullscreen")) g_video.fullscreen = v;
        else g_video.render_thread = v != 0 ? 1 : 0;
        if (g_host != nullptr && g_host->mh_video_apply != nullptr) {
            int r = g_host->mh_video_apply(&g_video);
            // A negative answer leaves g_restart as it was. Otherwise the low three bits replace
            // it, so an answer of 0 after a setting is switched back also cancels the relaunch at
            // close.
            if (r < 0) {
                status("Applies after the match");
            } else {
                g_restart = r & 7;
                if (g_restart != 0) status("Applies with a quick restart when you close the menu");
            }
        }
        return 1;
    }
    if (key_is(it, "system.pause_in_menu")) {
        g_pause_in_menu = v != 0;
        const bool can = g_host != nullptr && g_host->mh_set_paused != nullptr;
        if (g_pause_in_menu && morvex_runtime_ui_is_open(g_ui) && !g_paused) {
            if (can) g_paused = g_host->mh_set_paused(1) != 0;
        } else if (g_paused) {
            if (can) g_host->mh_set_paused(0);
            g_paused = false;
        }
        return 1;
    }
    if (key_is(it, "media.disc")) {
        // With three discs, 1 to 3 are accepted while 0 and 4 are refused and leave g_disc
        // unchanged.
        if (v < 1 || v > host_disc_count()) return 0;
        g_disc = v;
        return 1;
    }
    return 0;
}

static int cb_enabled(void*, const MorvexRuntimeUiItem* it)
{
    // Rows whose key does not begin with the six characters "media." are always enabled. The disc
    // rows also need at least two discs and no netplay session.
    if (it == nullptr || it->key == nullptr || std::strncmp(it->key, "media.", 6) != 0) return 1;
    if (host_disc_count() < 2) return 0;
    if (g_host != nullptr && g_host->mh_netplay_active != nullptr && g_host->mh_netplay_active()) return 0;
    return 1;
}

static int cb_action(void*, const MorvexRuntimeUiItem* it)
{
    if (key_is(it, "system.resume")) {
        morvex_runtime_ui_close(g_ui);
    } else if (key_is(it, "system.return_to_launcher") || key_is(it, "system.quit")) {
        // Closing comes first so that the pause is released, and any pending relaunch posted,
        // before the quit or launcher request is made.
        morvex_runtime_ui_close(g_ui);
        if (g_host != nullptr && g_host->mh_request_exit != nullptr)
            g_host->mh_request_exit(key_is(it, "system.quit") ? 0 : 1);
    } else if (key_is(it, "media.insert")) {
        // A missing service counts as -1 and gets the general failure text. 0 closes the menu, and
        // 3 has a message of its own; in the failing cases the menu stays open to show it.
        int r = g_host != nullptr && g_host->mh_disc_insert != nullptr ? g_host->mh_disc_insert(g_disc) : -1;
        if (r == 0) morvex_runtime_ui_close(g_ui);
        else if (r == 3) status("Disc changes are unavailable in this game mode.");
        else status("That disc could not be inserted.");
    }
    return 0;   // no "Done": the menu closes or says what happened
}

// Runs on both edges of the menu's visibility. Opening takes a fresh copy of the host's state and
// asks for the pause; closing gives the pause back and turns pending restart bits into one
// relaunch request.
static void cb_visibility(void*, int open)
{
    const bool can_pause = g_host != nullptr && g_host->mh_set_paused != nullptr;
    if (open) {
        g_ui->in_section = 0;
        g_ui->selected_row = 0;
        g_ui->current_section = 0;
        // Refreshing here keeps a later apply from sending back old values for fields this menu
        // does not edit.
        if (g_host != nullptr && g_host->mh_video_get != nullptr) g_host->mh_video_get(&g_video);
        g_restart = 0;
        // Disc 1 is assumed without the service. With disc 2 of 3 mounted, the selection starts at
        // 2 and the subtitle reads "Mounted: Disc 2".
        int mounted = g_host != nullptr && g_host->mh_disc_mounted != nullptr ? g_host->mh_disc_mounted() : 1;
        g_disc = mounted > 1 ? mounted : 1;
        if (host_disc_count() > 1) std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", mounted);
        else g_subtitle[0] = '\0';
        g_paused = false;
        if (g_pause_in_menu && can_pause) {
            // A zero answer means the pause was refused, so the player is told and closing will
            // not try to release it.
            g_paused = g_host->mh_set_paused(1) != 0;
            if (!g_paused) status("Online: the game keeps running");
        }
        return;
    }
    // Tests the pause actually held rather than the g_pause_in_menu preference, which may have
    // changed while the menu was open.
    if (g_paused && can_pause) g_host->mh_set_paused(0);
    g_paused = false;
    if (g_restart != 0) {
        // Cleared before the request, so the same bits cannot ask for a second relaunch.
        g_restart = 0;
        if (g_host != nullptr && g_host->mh_request_exit != nullptr) g_host->mh_request_exit(2);
    }
}

//---- provider entry points ------------------------------------------------------------------------------------
void input(int code)
{
    // The menu code toggles; other codes go to the model as a fresh press that is not a repeat.
    // The caller must already hold lock().
    if (code == MORVEX_UI_IN_MENU) {
        if (morvex_runtime_ui_is_open(g_ui)) morvex_runtime_ui_close(g_ui);
        else morvex_runtime_ui_open(g_ui);
        return;
    }
    morvex_runtime_ui_handle_input(g_ui, code, 1, 0);
}

static void release_gl_locked(void);

static int p_attach(void*, SDL_Window*, void*, const PsxMenuHost* host)
{
    std::lock_guard<MenuLock> guard(lock());
    if (host == nullptr || host->version != 1) return 0;
    const int n = host->mh_disc_count != nullptr ? host->mh_disc_count() : 0;
    // A count below two, including the 0 used when the service is missing, refuses the attach only
    // if this provider was taken by default.
    if (host->default_selection && n < 2) return 0;   // the fallback game menu serves a one-disc game
    g_host = host;
    // An attach without a detach in between replaces the earlier model instead of leaking it.
    morvex_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    // Must be set before the model is created from this table. It stays at least 1, so the number
    // row has a valid range.
    g_extra[1].max = n > 1 ? n : 1;
    MorvexRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    d.base.subtitle = g_subtitle;
    d.base.get = cb_get;
    d.base.set = cb_set;
    d.base.action = cb_action;
    d.base.enabled = cb_enabled;
    d.base.visibility = cb_visibility;
    d.base.theme_name = "psx";
    d.base.select_label = "Enter / Cross";
    d.base.back_label = "Esc / Circle";
    d.flags = MORVEX_STD_FULLSCREEN | MORVEX_STD_RESUME | MORVEX_STD_RETURN_TO_LAUNCHER | MORVEX_STD_QUIT |
              MORVEX_STD_PAUSE_IN_MENU;
    d.extra_items = g_extra;
    // With fewer than two discs only the render thread row is passed on, which is why that row
    // comes first in g_extra.
    d.extra_count = n >= 2 ? 3 : 1;
    g_ui = morvex_runtime_ui_create_standard(&d);
    if (g_ui == nullptr) {
        // A failed attach leaves neither a model nor a host pointer behind.
        g_host = nullptr;
        return 0;
    }
    return 1;
}

static void p_detach(void*)
{
    std::lock_guard<MenuLock> guard(lock());
    release_gl_locked();
    // Closed while g_host is still set, so that cb_visibility can still reach the host to release
    // the pause. Clearing the pointer earlier would leave the game paused.
    morvex_runtime_ui_close(g_ui);
    morvex_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    g_host = nullptr;
    // Forgets held buttons, so that a release missed while detached cannot complete the chord
    // after the next attach.
    g_pad_held = 0;
}

static int p_is_open(void*)
{
    std::lock_guard<MenuLock> guard(lock());
    return morvex_runtime_ui_is_open(g_ui);
}

static void p_set_open(void*, int open)
{
    std::lock_guard<MenuLock> guard(lock());
    if (open) morvex_runtime_ui_open(g_ui);
    else morvex_runtime_ui_close(g_ui);
}

//---- events -------------------------------------------------------------------------------------------------
static int sdl_event_locked(const SDL_Event* e)
{
    if (g_ui == nullptr || e == nullptr) return 0;
    // Sampled before the event acts, so the press that closes the menu is still judged as one made
    // while it was open.
    const bool open = morvex_runtime_ui_is_open(g_ui) != 0;
    switch (e->type) {
    case SDL_EVENT_KEY_DOWN: {
        const SDL_Keycode k = e->key.key;
        const bool ctrl = (e->key.mod & SDL_KMOD_CTRL) != 0;
        // Works with the menu open or closed. Ignoring repeats keeps a held F10 from flickering
        // the menu.
        if ((k == SDLK_F10 || (k == SDLK_L && ctrl)) && !e->key.repeat) {
            input(MORVEX_UI_IN_MENU);
            return 1;
        }
        // While the menu is closed, other keys are left unconsumed for the host.
        if (!open) return 0;
        int code = -1;
        if (k == SDLK_BACKSPACE || k == SDLK_ESCAPE) code = MORVEX_UI_IN_BACK;
        else if (k == SDLK_RETURN || k == SDLK_SPACE || k == SDLK_KP_ENTER) code = MORVEX_UI_IN_ACCEPT;
        else if (k == SDLK_RIGHT) code = MORVEX_UI_IN_RIGHT;
        else if (k == SDLK_LEFT) code = MORVEX_UI_IN_LEFT;
        else if (k == SDLK_DOWN) code = MORVEX_UI_IN_DOWN;
        else if (k == SDLK_UP) code = MORVEX_UI_IN_UP;
        if (code >= 0) morvex_runtime_ui_handle_input(g_ui, code, 1, e->key.repeat ? 1 : 0);
        // Consumed even when no code matched, so unmapped keys do not reach the game behind the
        // menu.
        return 1;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
        const uint32_t chord = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_STICK);
        // The mask before this press tells a newly completed chord from one already held. With
        // Back held, adding the left-stick click toggles the menu; a third button pressed while
        // both stay down does not toggle it again.
        const uint32_t before = g_pad_held;
        // The bound keeps the shift within the 32-bit mask; higher button numbers are not tracked.
        if (e->gbutton.button < 32) g_pad_held |= 1u << e->gbutton.button;
        if ((g_pad_held & chord) == chord && (before & chord) != chord) {
            input(MORVEX_UI_IN_MENU);
            return 1;
        }
        if (!open) return 0;
        int code = -1;
        switch (e->gbutton.button) {
        case SDL_GAMEPAD_BUTTON_SOUTH: code = MORVEX_UI_IN_ACCEPT; break;
        case SDL_GAMEPAD_BUTTON_EAST: code = MORVEX_UI_IN_BACK; break;
        case SDL_GAMEPAD_BUTTON_DPAD_UP: code = MORVEX_UI_IN_UP; break;
        case SDL_GAMEPAD_BUTTON_DPAD_DOWN: code = MORVEX_UI_IN_DOWN; break;
        case SDL_GAMEPAD_BUTTON_DPAD_LEFT: code = MORVEX_UI_IN_LEFT; break;
        case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: code = MORVEX_UI_IN_RIGHT; break;
        default: break;
        }
        if (code >= 0) morvex_runtime_ui_handle_input(g_ui, code, 1, 0);
        return 1;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        // Done even while the menu is closed. Otherwise a released Back would still count as held,
        // and the stick click alone would open the menu.
        if (e->gbutton.button < 32) g_pad_held &= ~(1u << e->gbutton.button);
        return open ? 1 : 0;
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        return open ? 1 : 0;
    default:
        return 0;
    }
}

int sdl_event(const SDL_Event* e)
{
    std::lock_guard<MenuLock> guard(lock());
    return sdl_event_locked(e);
}

static int p_event(void*, const SDL_Event* e) { return sdl_event(e); }

//---- drawing --------------------------------------------------------------------------------------------------
void draw(int32_t width, int32_t height)
{
    std::lock_guard<MenuLock> guard(lock());
    if (!morvex_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return;
    // Dear ImGui has one current context, so the caller's is put back on each path that changes
    // it.
    ImGuiContext* caller = ImGui::GetCurrentContext();
    if (g_ctx == nullptr) {
        g_ctx = ImGui::CreateContext();
        // Made current explicitly because GetIO acts on the current context, and CreateContext
        // does not switch when another is already set. The null IniFilename keeps ImGui from
        // writing a settings file.
        ImGui::SetCurrentContext(g_ctx);
        ImGui::GetIO().IniFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_ctx);
    if (!g_gl_ready) {
        // Left until the first draw because it needs a current OpenGL context, which attach on the
        // emulation thread does not establish here.
        if (!ImGui_ImplOpenGL3_Init()) {
            ImGui::SetCurrentContext(caller);
            return;   // tried again on the next draw
        }
        g_gl_ready = true;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    // ImGui's convention for no mouse, so nothing appears hovered.
    io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    const uint64_t now = SDL_GetTicksNS();
    // ImGui needs a positive step. 16,000,000 ns gives 0.016 s; the first frame, or a clock that
    // has not advanced, gets 1/60 s.
    io.DeltaTime = g_last_ns != 0 && now > g_last_ns ? static_cast<float>(now - g_last_ns) / 1e9f : 1.0f / 60.0f;
    g_last_ns = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    morvex_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(caller);
}

static void p_draw(void*, int32_t width, int32_t height) { draw(width, height); }

// The caller holds lock() and has the OpenGL context current, since the backend's shutdown deletes
// GL objects. With no ImGui context there is nothing to do.
static void release_gl_locked(void)
{
    if (g_ctx == nullptr) return;
    ImGuiContext* caller = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    // If the caller's context was this one, it has just been destroyed, so null is set instead of
    // a dangling pointer.
    ImGui::SetCurrentContext(caller == g_ctx ? nullptr : caller);
    g_ctx = nullptr;
    g_gl_ready = false;
    g_last_ns = 0;
}

// Leaves the model alone: if the menu is open, the next draw creates the context and the backend
// again.
void release_gl(void)
{
    std::lock_guard<MenuLock> guard(lock());
    release_gl_locked();
}

// Filled by position, so the entries must follow the order of PsxMenuProvider. The context is null
// because the state lives in this file's statics.
static const PsxMenuProvider g_provider = {1, "morvex-ui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw,
                                           p_detach};

}  // namespace mui_psx

const PsxMenuProvider* morvex_ui_psx_menu_provider(void) { return &mui_psx::g_provider; }

void morvex_ui_psx_menu_input(int code)
{
    std::lock_guard<MenuLock> guard(mui_psx::lock());
    mui_psx::input(code);
}
