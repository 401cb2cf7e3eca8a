// psx_window_icon.h - the game window's icon, "vandrosel.png" shipped beside
// the executable.
//
// The file is looked for once per process; every failure leaves the
// platform's default icon. Emulation thread only.
#pragma once
#include <string>

struct SDL_Window;

// The icon's path, or "" when there is none; the first call decides.
std::string psx_window_icon_path(const char* argv0);
// The search in one base folder: base/assets/vandrosel.png, base/vandrosel.png,
// base/../assets/vandrosel.png; the first regular file wins ("" for none).
std::string psx_window_icon_search(const std::string& base);
// Sets window's icon from the file (a null window does nothing). 1 when set.
int  psx_apply_window_icon(SDL_Window* window, const char* argv0);
void psx_window_icon_reset(void);   // forgets the cached search (tests)
