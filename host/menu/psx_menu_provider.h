// psx_menu_provider.h - the built-in in-game menu provider "morvex-ui".
//
// The provider table and the entry points the host and the tests reach it
// through; each takes the provider's lock (menu_lock.h) except lock() and
// model(). See psx_menu_provider.cpp.
#pragma once
#include "menu/menu_bridge.h"
#include "menu/menu_lock.h"

struct MorvexRuntimeUi;

const PsxMenuProvider* morvex_ui_psx_menu_provider(void);
void morvex_ui_psx_menu_input(int code);   // mui_psx::input under the lock; no caller in this build

namespace mui_psx {
MenuLock&        lock();
MorvexRuntimeUi* model();                    // the model, null while detached
void input(int code);                        // caller holds lock(): 0 toggles, others are presses
int  sdl_event(const SDL_Event* e);          // 1 when consumed
void draw(int32_t width, int32_t height);    // into the current OpenGL target
void release_gl(void);
}  // namespace mui_psx
