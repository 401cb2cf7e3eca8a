// mod_builtin_enhanced_audio.cpp - the built-in plug-in "psx.enhanced-audio":
// at activation it asks the host for its enhanced SPU output. Registered
// before main.
#include "mods/host_enhancements.h"
#include "psx_mod_api.h"

static void enhanced_audio_activate(void) { psx_host_enh_request_audio(); }

__attribute__((constructor)) static void register_enhanced_audio_plugin(void)
{
    psx_mod_register_activation_plugin("psx.enhanced-audio", enhanced_audio_activate);
}
