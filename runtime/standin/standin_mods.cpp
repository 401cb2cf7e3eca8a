// standin_mods.cpp - stand-in for the parts of the mod runtime not built
// yet: no plug-ins to activate, no mod table for the launcher and no host
// enhancement requests.
#include <cstring>

#include "psx_mods.h"
#include "standin.h"

//---- the committed plan entering a session: nothing to activate or install -----------------------------
PSX_STANDIN int mod_runtime_uses_extended_memcards(void) { return 0; }

//---- the C++ entry points: nothing to activate, no mod table -------------------------------------------
namespace VandroselV4 {

PSX_STANDIN bool mod_runtime_activate_plugins(std::string* err)
{
    if (err != nullptr) err->clear();
    return true;
}
PSX_STANDIN const MorvexLauncherCModProvider* mod_runtime_launcher_provider(void) { return nullptr; }

PSX_STANDIN void mod_runtime_set_hide_hidden_features(bool) {}

}  // namespace VandroselV4

//---- the in-game menu's posts: no features to change, nothing stored -----------------------------------
PSX_STANDIN void psx_mod_feature_enable(const char*, const char*, bool) {}
PSX_STANDIN void psx_mod_feature_set_option(const char*, const char*, const char*, const char*) {}

//---- host enhancements: no plug-in asks for anything ------------------------------------------------
PSX_STANDIN void psx_host_enh_requests(PsxHostEnhRequests* out)
{
    if (out != nullptr) *out = PsxHostEnhRequests{};
}
PSX_STANDIN void psx_host_enh_set_live_applier(PsxHostEnhLiveApplier) {}
PSX_STANDIN void psx_host_enh_set_resolution_applier(PsxHostEnhResolutionApplier) {}
PSX_STANDIN int32_t psx_mod_internal_resolution_request(void) { return 0; }
