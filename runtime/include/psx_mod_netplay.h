// psx_mod_netplay.h - the title netplay profile a compiled-in plug-in
// registers, and the plain entry points through which the runtime asks it:
// rollback and save states allowed, the aspect code, the content identity
// every peer must share, the title's state digest.
//
// The registry lives for the process (runtime/state/netplay_negotiation.cpp);
// no plug-in of this build registers a profile, so every answer is the
// profile-less one. Emulation thread only; the flags are plain words.
#pragma once
#include <cstdint>

// Registered by pointer: the record must outlive the process' use of netplay.
struct PSXModNetplayProfile {
    const char* simulation_plugin;      // trusted plug-in that runs the title's netplay simulation
    const char* version;                // 1..63 characters
    int32_t     rollback_supported;     // 0 forces delay-based lockstep
    int32_t     savestates_supported;   // 0 refuses save states while the profile is active
    int32_t     content_flag;           // carried into the content identity only
    uint32_t    aspects;                // bit n: aspect code n allowed (0 4:3, 1 16:9, 2 21:9)
    const char* renderer_plugin;        // or null
    uint32_t    (*state_digest)(void);  // or null
    int32_t     requires_texture_banks;
    const char* settings_package;       // the package whose options the peers agree on, or null
    const char* settings_feature;       // given exactly with settings_package
    const char* renderer_option;        // option of the settings feature that switches the renderer on, or null
    const char* renderer_option_value;  // given exactly with renderer_option
};

int32_t     psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile);   // 1 stored (or the same again)
const PSXModNetplayProfile* psx_mod_netplay_profile(void);                          // null when none is registered
const char* psx_mod_netplay_version(const char* fallback);
int32_t     psx_mod_netplay_rollback_supported(void);     // 1 without a profile
int32_t     psx_mod_netplay_savestates_supported(void);   // 0 only while an active profile forbids them
void        psx_mod_netplay_set_active(int32_t on);       // on only with a profile registered
int32_t     psx_mod_netplay_is_active(void);
uint32_t    psx_mod_netplay_session_id(uint32_t base);
// "" always, or 64 hex digits (lowered) with a settings package registered; 0 otherwise.
int32_t     psx_mod_netplay_set_options_identity(const char* id);
// 64 lower-case hex digits and a terminator into out; 0 for a null out or an
// id that is neither empty nor 64 hex digits.
int32_t     psx_mod_netplay_content_identity(const char* id, char out[65]);
int32_t     psx_mod_netplay_set_aspect(uint32_t code);
int32_t     psx_mod_netplay_aspect(void);
int32_t     psx_mod_netplay_has_state_digest(void);
uint32_t    psx_mod_netplay_state_digest(void);
int32_t     psx_mod_netplay_requires_texture_banks(void);
int32_t     psx_mod_netplay_renderer_allowed(int32_t renderer);   // renderer 1: OpenGL
// Forgets the registered profile and every flag (tests only: a plug-in's
// record is registered once per process).
void        psx_mod_netplay_registry_reset(void);
