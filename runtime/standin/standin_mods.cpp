// standin_mods.cpp - stand-in for the parts of the mod runtime not built
// yet: no plug-ins to activate and no host enhancement requests.
#include <cstring>

#include "psx_mods.h"
#include "standin.h"

//---- the committed plan entering a session: nothing to activate or install -----------------------------
PSX_STANDIN int mod_runtime_uses_extended_memcards(void) { return 0; }

//---- the C++ entry points: nothing to activate ---------------------------------------------------------
namespace VandroselV4 {

PSX_STANDIN bool mod_runtime_activate_plugins(std::string* err)
{
    if (err != nullptr) err->clear();
    return true;
}
}  // namespace VandroselV4

//---- host enhancements: no plug-in asks for anything ------------------------------------------------
PSX_STANDIN void psx_host_enh_requests(PsxHostEnhRequests* out)
{
    if (out != nullptr) *out = PsxHostEnhRequests{};
}
PSX_STANDIN void psx_host_enh_set_live_applier(PsxHostEnhLiveApplier) {}
PSX_STANDIN void psx_host_enh_set_resolution_applier(PsxHostEnhResolutionApplier) {}
PSX_STANDIN int32_t psx_mod_internal_resolution_request(void) { return 0; }
