// launcher_dashboard.h - the dashboard page and the pieces of its game
// card: the layout globals the hosted panels read, the disc verdict block,
// the box-art hero, the game panel and the cover-art scanner.
#pragma once

#include <string>
#include <vector>

#include "core/launcher_gl.h"
#include "core/launcher_theme.h"

struct LauncherModel;

/// The dashboard window's height at the start of its frame.
extern float g_game_visible_h;
/// The game card may fill its column (wide layout without a save panel).
extern bool  g_game_fill_h;
/// The save panel fills the rest of the crowded right column.
extern bool  g_save_fill_h;

void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);

/// What the verdict block shows: the headline with its icon and colour
/// (null colour: the fixed red of a refused disc), and the checklist rows.
struct VerdictHeadline {
    const char*            text;
    const LauncherTexture* icon;
    const LauncherRgba*    colour;
};
struct VerdictRow {
    const char* key;
    const char* value;   // points into the model or a static text
    bool        marked;
    bool        ok;
};
VerdictHeadline verdict_headline(const LauncherModel* model, const LauncherTheme& theme);
/// Fills at most 5 rows; returns their count. tracks holds the track count's text.
int verdict_rows(const LauncherModel* model, VerdictRow rows[5], char (&tracks)[16]);
/// The host's words under the checklist (a refusal's reason, a caution, a
/// netplay mismatch), or null when the block shows none.
const char* verdict_message(const LauncherModel* model);
/// The texture centred in a column of width, at most max_h tall; the placeholder case without one.
void hero_boxart_centered(const LauncherTexture& tex, float max_h, float width);
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill);
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
/// Frees the cover textures the game panel keeps (the window closes).
void launcher_artwork_release(void);

namespace launcher_artwork {
/// 0 front, 1 back, 2 disc, 3 other, by the lower-cased file name.
int rank(const std::string& path);
/// The artwork ordering: rank first, then the full paths byte by byte.
bool less(const std::string& a, const std::string& b);
/// The cover images in root/key, best first; empty for an invalid key or folder.
std::vector<std::string> scan(const std::string& root, const std::string& key);
/// Whether key may name an artwork folder.
bool key_valid(const std::string& key);
/// The textures kept for the current key, their count and the shown index (test seams).
int  texture_count(void);
unsigned current_index(void);
/// The pixels one key's textures may hold in total.
inline constexpr unsigned long long kPixelBudget = 33554432ull;
/// Loads candidates in order into textures within the pixel budget (load: the texture loader).
std::vector<LauncherTexture> load_within_budget(const std::vector<std::string>& candidates,
                                                LauncherTexture (*load)(const char* path));
}  // namespace launcher_artwork
