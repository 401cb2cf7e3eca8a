// launcher_mod_views.h - what the Mods screen's views share: the rules that
// decide which mod features and packages are listed.
//
// Everything here reads the mod runtime's table (psx_launcher_mods.h) and
// the records it fills; nothing keeps state or changes the table. Launcher
// thread only, like the views that draw the lists.
#pragma once

#include <cstdint>

#include "psx_launcher_mods.h"

//---- visibility -----------------------------------------------------------------------------------------
// A feature marked hidden is listed only while it is enabled, and never when
// the table asks for hidden features to be hidden (hide_hidden). Either
// pointer may be null; a null feature is neither listed nor concealed.
extern "C" {
/// 1 when the feature is hidden and the table hides hidden features.
int launcher_mod_feature_concealed(const MorvexLauncherCModProvider* provider,
                                   const MorvexLauncherCModFeature* feature);
/// 1 when the feature is listed.
int launcher_mod_feature_listed(const MorvexLauncherCModProvider* provider, const MorvexLauncherCModFeature* feature);
/// 1 when the package is listed: always, unless the table hides hidden
/// features and every feature it lists for the package (at least one) is hidden.
int launcher_mod_package_listed(const MorvexLauncherCModProvider* provider, const char* package_id);
/// The number of features the table offers that are listed.
int launcher_mod_listed_feature_count(const MorvexLauncherCModProvider* provider);
}
