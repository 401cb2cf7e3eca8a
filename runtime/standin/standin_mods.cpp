// standin_mods.cpp - stand-in for the parts of the mod runtime not built
// yet: no texture banks, no plug-ins to activate, no mod table for the
// launcher and no host enhancement requests.
#include <cstring>

#include "psx_mods.h"
#include "standin.h"

//---- hooks -----------------------------------------------------------------------------------------
PSX_STANDIN uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, int32_t) { return 0; }
PSX_STANDIN const uint16_t* mod_texture_bank_pixels(uint32_t, int32_t*, int32_t*) { return nullptr; }
PSX_STANDIN int32_t mod_texture_bank_batchable(int32_t, int32_t, int32_t semi_mode) { return semi_mode < 0 ? 1 : 0; }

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

//---- the debug server's resident-pack reports: no resident packs -----------------------
// Writes text when it fits whole; its length, else -1.
static int standin_report(char* buf, size_t size, const char* text)
{
    const size_t n = std::strlen(text);
    if (buf == nullptr || n + 1 > size) return -1;
    std::memcpy(buf, text, n + 1);
    return static_cast<int>(n);
}
PSX_STANDIN int psx_resident_status_json(char* buf, size_t size) { return standin_report(buf, size, "[]"); }
PSX_STANDIN int psx_resident_events_json(char* buf, size_t size, int32_t, int32_t, int32_t)
{
    return standin_report(buf, size, "{\"total\":0,\"events\":[]}");
}
