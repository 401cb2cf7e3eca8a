// launcher_view_statics.cpp - the launcher views' file-scope objects that
// live for the whole process: the built-in picker's state (closed, "Select
// file", empty paths) and the lobby's seen-files text. The emoji sprite
// cache lives with the emoji text mapping (emoji_text.cpp).
#include "views/launcher_views.h"

LauncherBuiltinPicker g_picker;
std::string           s_lobby_files_seen;
