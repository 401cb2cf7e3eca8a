// launcher_views.h - what the launcher's screens share: the published
// theme, the fixed textures, the panel registry, asset paths, the theme
// widgets, the folder links, the pickers (launcher_pickers.h) and the shell's
// entry points. Launcher thread only, like everything drawn with Dear ImGui.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <imgui.h>

#include "core/launcher_gl.h"
#include "core/launcher_theme.h"
#include "views/launcher_pickers.h"

struct LauncherModel;
struct LauncherPlatform;

//---- the published theme and textures ---------------------------------------------------------------------
/// The theme of the running loop (null when none runs).
extern const LauncherTheme* g_th;

extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak;
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

inline ImVec4 im_color(const LauncherRgba& c) { return ImVec4(c.x, c.y, c.z, c.w); }
inline ImU32  im_u32(const LauncherRgba& c, float alpha_scale = 1.0f)
{
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, c.w * alpha_scale));
}

//---- panel registry ------------------------------------------------------------------------------------
using LauncherPanelAvailableFn = bool (*)(const LauncherModel*);
using LauncherPanelDrawFn = void (*)(LauncherModel*, const LauncherTheme*);

/// One row of the registry; a row with a null id ends the table.
struct LauncherPanel {
    const char*              id;
    int32_t                  page;       // 0 dashboard, 1 settings, 2 controller page
    int32_t                  column;     // 0 main column, 1 side stack, 2 closing block
    LauncherPanelAvailableFn available;  // null: always
    LauncherPanelDrawFn      draw;
};

extern "C" {
const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* id);
bool                 launcher_panel_available(const LauncherPanel* row, const LauncherModel* model);
const char*          launcher_backend_name(void);
}
/// The row for id when the list names it and the row is available; else null.
const LauncherPanel* find_composed(const char* const* names, const char* id, const LauncherModel* model);

bool avail_identity(const LauncherModel* m);
/// The dashboard's identity panel: the console nickname.
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
bool avail_save(const LauncherModel* m);
bool avail_tpak(const LauncherModel* m);
bool avail_input(const LauncherModel* m);
bool avail_system(const LauncherModel* m);
bool avail_solar(const LauncherModel* m);

/// The file path of a launcher asset: absolute names as they are (with
/// slashes), relative ones after the executable's folder.
std::string asset(const char* name);
/// Test seam: the base folder asset uses (null: SDL's).
void launcher_asset_set_base(const char* base);

//---- theme widgets -----------------------------------------------------------------------------------------
void row_label(const char* label, const LauncherTheme& theme);
void row_label_right(const char* label, const LauncherTheme& theme, float control_width);
void state_mark(bool ok, const LauncherTheme& theme);
void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool ok);
void eyebrow_tracked(const char* text);
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool arrow);
bool begin_container(const char* id, const ImVec2& size, ImGuiChildFlags child_flags);
/// The tooltip row_label_right shows for a label (null: none).
const char* row_label_tooltip(const char* label);
/// The size that fits a texture of w x h into a box, aspect kept.
ImVec2 image_fit(const LauncherTexture& tex, float box_w, float box_h);
/// The text shortened from the left with "…" to fit width (tails start on
/// a UTF-8 character; the output always terminated, at most size - 1 bytes).
void elide_left(const char* text, float width, char* out, size_t size);
/// Copies at most size - 1 bytes of src, never ending inside a UTF-8 character.
void copy_utf8(char* out, size_t size, const char* src);
/// The window background: gradient, top glow and, with the theme's flag, scan lines.
void draw_crt_background(const ImVec2& pos, const ImVec2& size);

//---- folder links ----------------------------------------------------------------------------------------
bool        launcher_directory_url(const char* folder, std::string* url, std::string* error);
std::string launcher_directory_path_url(const std::string& path);

//---- the lobby's seen-files text ---------------------------------------------------------------------------
extern std::string           s_lobby_files_seen;

//---- the shell ---------------------------------------------------------------------------------------------
/// The whole shell for one frame.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int width);
/// Page bodies and the footer; empty until their screens arrive.
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int width);
void draw_settings(LauncherModel* model, const LauncherTheme& theme);
void draw_footer(LauncherModel* model, const LauncherTheme& theme);
/// PLAY pressed; and the first reason a disabled PLAY gives (null: the media report).
void        launcher_play(LauncherModel* model);
const char* launcher_play_disabled_reason(const LauncherModel* model, char* buf, size_t size);
/// The view "< Back" leads to from a view.
int  launcher_back_view(int view);
/// The lobby header's line: "Mods: vanilla match", "Mods: %s", "Mods: %s +%d more", or "LOBBY" without mods.
void lobby_header_mods_text(const LauncherModel* model, char* out, size_t size);
/// Test seam: the order in which the shell began its modals this frame.
const char* const* launcher_shell_modal_order(int* count);
/// Closes every open popup (the preparation screen of a commit has none).
void launcher_close_all_popups(void);
/// The view loop's mod commit state, published while a loop runs (opaque here).
bool launcher_commit_running(void);
