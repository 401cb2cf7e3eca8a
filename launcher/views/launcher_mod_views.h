// launcher_mod_views.h - what the Mods screen's views share: the rules that
// decide which mod features and packages are listed, and the widgets and
// actions that switch features, edit their options and pick their files.
//
// Everything goes through the mod runtime's table (psx_launcher_mods.h) and
// the records it fills; results and errors land in the model's mod message
// line. Launcher thread only, like the views that draw the lists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "psx_launcher_mods.h"

struct LauncherModel;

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

//---- feature switches, options and resources (launcher_mod_options.cpp) ----------------------------------
/// One row of a feature list: the feature's index in the table and its record.
struct ModFeatureListItem {
    int                       index = 0;
    MorvexLauncherCModFeature feature{};
};
/// Byte order of the sort group, then the name, the package id and the feature id.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);

/// Receives the picked path (null when the player picked nothing) and
/// whether the table accepted it.
using ModResourceContinuation = std::function<void(const char* path, bool verified)>;

/// The option's row; a change goes to the table's feature_set_option.
void draw_mod_feature_option(LauncherModel* m, const MorvexLauncherCModFeature& feature,
                             const MorvexLauncherCModOption& option);
/// The integer and text fields; true when a new value was written into value.
bool draw_mod_integer_option(const MorvexLauncherCModOption& option, char (&value)[128]);
bool draw_mod_text_option(const MorvexLauncherCModOption& option, char (&value)[128]);
/// value clamped to minimum..maximum and snapped down to the step grid
/// counted from the minimum (a step below 1 counts as 1); never overflows.
int64_t mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
/// The base-10 value of text, or minimum when it is not a whole int64.
int64_t mod_integer_parse(const char* text, int64_t minimum);
/// The comma-separated patterns with empty pieces dropped.
std::vector<std::string> mod_split_patterns(const char* patterns);

/// Switches a listed feature through the table, then asks for the files it
/// still needs; false with the reason in the model's mod message line.
bool change_mod_feature(LauncherModel* m, const MorvexLauncherCModFeature& feature, bool enable);
/// Asks for the first required resource without a path from index `first` on.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int first);
/// Opens the file or folder picker for one resource and hands the choice to the table.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const MorvexLauncherCModResource& resource, ModResourceContinuation then);
/// The "Quick Mods" list.
void draw_quick_mods(LauncherModel* m);
/// The features view's install: the picked archive goes to the table's install.
void mod_install_picked(LauncherModel* m, const char* path);

//---- the packages view's pieces (launcher_mod_packages.cpp) ------------------------------------------------
/// The search rule: an empty query matches; else the query occurs, ASCII
/// case folded, in the name, id, author and description joined by spaces.
bool mod_text_matches(const char* query, const MorvexLauncherCModPackage& package);
/// One piece of an author line: plain text, or a link label with its address.
struct ModAuthorPiece {
    std::string text;
    std::string url;        // empty: plain text
    bool        linked;     // the address opens (https or http); else it is shown as a tooltip only
};
/// The author text cut at the earliest label of each link that has a label
/// and an address (the earlier link wins on equal positions).
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const MorvexLauncherCModAuthorLink* links,
                                              int count);
struct LauncherTheme;
/// "by: " and the author line with its links, on one line.
void draw_linkified_mod_author(const char* author, const MorvexLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& theme);
/// The table's last error, or "The mod operation failed.", into the mod message line.
void mod_note_error(LauncherModel* m);
