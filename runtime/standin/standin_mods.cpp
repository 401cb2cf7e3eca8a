// standin_mods.cpp - stand-in for the parts of the mod runtime not built
// yet: no plug-in services over guest memory, no texture banks, nothing to
// translate, nothing added to the disc, no plug-in counters, no save-state
// scope of its own, no plug-ins to activate and no mod table for the launcher.
#include "psx_mods.h"
#include "standin.h"

// No plug-in runs, so nothing reads or writes guest memory through the mod
// services and no option has a value.
PSX_STANDIN uint32_t psx_mod_read_half(uint32_t) { return 0; }
PSX_STANDIN uint32_t psx_mod_read_word(uint32_t) { return 0; }
PSX_STANDIN void psx_mod_write_half(uint32_t, uint32_t) {}
PSX_STANDIN void psx_mod_write_word(uint32_t, uint32_t) {}
PSX_STANDIN int psx_mod_option_value(const char*, const char*, const char*, char*, size_t) { return 0; }

//---- hooks -----------------------------------------------------------------------------------------
PSX_STANDIN void mod_runtime_on_dispatch(uint32_t) {}
PSX_STANDIN uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, int32_t) { return 0; }
PSX_STANDIN const uint16_t* mod_texture_bank_pixels(uint32_t, int32_t*, int32_t*) { return nullptr; }
PSX_STANDIN int32_t mod_texture_bank_batchable(int32_t, int32_t, int32_t semi_mode) { return semi_mode < 0 ? 1 : 0; }

//---- the disc --------------------------------------------------------------------------------------
PSX_STANDIN uint32_t mod_runtime_disc_extent_start(void) { return 0; }
PSX_STANDIN uint32_t mod_runtime_disc_sector_count(uint32_t n) { return n; }
PSX_STANDIN int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, uint32_t) { return 0; }
PSX_STANDIN int mod_runtime_patch_disc_sector(int, int, uint8_t*, int) { return 0; }
PSX_STANDIN int mod_runtime_cdda_track_count(void) { return 0; }
PSX_STANDIN uint32_t mod_runtime_cdda_track_start(int) { return 0; }
PSX_STANDIN int mod_runtime_read_cdda_sector(uint32_t, uint8_t*, uint32_t, uint32_t*) { return 0; }

//---- sites: none installed -------------------------------------
PSX_STANDIN int psx_mod_immediate_set_sites(const PsxModImmediateSite*, int) { return 0; }
PSX_STANDIN int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite*, int) { return 0; }

//---- host notifications: nothing committed acts on them -------------------------------------------------
PSX_STANDIN void mod_runtime_enable_disc_patches(void) {}
PSX_STANDIN void mod_runtime_on_savestate_loaded(void) {}
PSX_STANDIN void mod_runtime_note_vsync_forced_off(void) {}
PSX_STANDIN void psx_mod_counter_add(const char*, int64_t) {}   // no plug-in counters to add to
PSX_STANDIN int mod_runtime_disc_request(int* arg)
{
    if (arg != nullptr) *arg = 0;
    return 0;
}

//---- the committed plan entering a session: nothing to activate or install -----------------------------
PSX_STANDIN void psx_mod_immediate_session_begin(int) {}
PSX_STANDIN int psx_mod_immediate_session_valid(void) { return 1; }
PSX_STANDIN int mod_runtime_uses_extended_memcards(void) { return 0; }
PSX_STANDIN int mod_runtime_netplay_view_active(void) { return 0; }

//---- the C++ entry points: an empty catalog, nothing selected, so every commit succeeds -------------
namespace VandroselV4 {

PSX_STANDIN bool mod_runtime_activate_plugins(std::string* err)
{
    if (err != nullptr) err->clear();
    return true;
}
PSX_STANDIN const MorvexLauncherCModProvider* mod_runtime_launcher_provider(void) { return nullptr; }

PSX_STANDIN bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t,
                                        const std::filesystem::path&, std::string*)
{
    return true;
}
PSX_STANDIN bool mod_runtime_commit(const std::filesystem::path&, std::string*, bool) { return true; }
PSX_STANDIN void mod_runtime_set_hide_hidden_features(bool) {}
PSX_STANDIN std::filesystem::path mod_runtime_effective_disc_path(void) { return {}; }
PSX_STANDIN bool mod_runtime_savestate_scope(std::string& scope, std::string* err)
{
    scope.clear();
    if (err != nullptr) err->clear();
    return true;
}

}  // namespace VandroselV4

//---- the in-game menu's posts: no features to change, nothing stored -----------------------------------
PSX_STANDIN void psx_mod_feature_enable(const char*, const char*, bool) {}
PSX_STANDIN void psx_mod_feature_set_option(const char*, const char*, const char*, const char*) {}
PSX_STANDIN void psx_mod_set_option_live(const char*, const char*, const char*, const char*) {}
PSX_STANDIN void psx_mod_save_selection(void) {}
PSX_STANDIN int  psx_mod_option_live_capable(const char*, const char*, const char*) { return 0; }
PSX_STANDIN int  psx_mod_option_live_host_only(const char*, const char*, const char*) { return 0; }

//---- host enhancements: no plug-in asks for anything ------------------------------------------------
PSX_STANDIN void psx_host_enh_requests(PsxHostEnhRequests* out)
{
    if (out != nullptr) *out = PsxHostEnhRequests{};
}
PSX_STANDIN void psx_host_enh_set_live_applier(PsxHostEnhLiveApplier) {}
PSX_STANDIN void psx_host_enh_set_resolution_applier(PsxHostEnhResolutionApplier) {}
PSX_STANDIN int32_t psx_mod_internal_resolution_request(void) { return 0; }
