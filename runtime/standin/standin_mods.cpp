// standin_mods.cpp - stand-in for the parts of the mod runtime not built
// yet: no mod table for the launcher.
#include <cstring>

#include "psx_mods.h"
#include "standin.h"

//---- the committed plan entering a session: no extended memory cards -----------------------------------
PSX_STANDIN int mod_runtime_uses_extended_memcards(void) { return 0; }

//---- the C++ entry points: no mod table ------------------------------------------------------------------
namespace VandroselV4 {

PSX_STANDIN const MorvexLauncherCModProvider* mod_runtime_launcher_provider(void) { return nullptr; }

PSX_STANDIN void mod_runtime_set_hide_hidden_features(bool) {}

}  // namespace VandroselV4

//---- the in-game menu's posts: no features to change, nothing stored -----------------------------------
PSX_STANDIN void psx_mod_feature_enable(const char*, const char*, bool) {}
PSX_STANDIN void psx_mod_feature_set_option(const char*, const char*, const char*, const char*) {}
