// launcher_video_panel.cpp - the settings card "video": display, renderer,
// filtering, post-processing shader, VSync, rewind and HD texture rows, and
// the shader presets found under the launcher's "assets/shaders".
//
// The card draws one row per option the host offers. Hosts that offer none
// of the main video controls get the compact layout (window scale, render
// threads, fullscreen, aspect, filters, VSync as a switch, shader, HD pack);
// the others the full layout. The preset list has no cache: it is rebuilt
// each time the shader row is drawn, which is cheap for the few dozen files
// the folder is meant to hold.
//
// Sections: presets, rows, full layout, compact layout, shader row, card.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_settings.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

namespace fs = std::filesystem;

// Looks up a translation at draw time. Labels are passed between the row helpers in English,
// because several of them also go to the probe as item names.
static const char* T(const char* s) { return launcher_i18n_text(s); }

// Shared list of presets, each holding a display label and a full path. refresh_shader_presets
// empties and refills it, so an index means something only until the next refresh.
std::vector<ShaderPresetEntry> g_shader_presets;

//---- presets -------------------------------------------------------------------------------------------------
static std::string s_shader_root;
// Kept apart from the string so that "not worked out yet" is explicit. While it is false, the next
// shader_root call fills in the default folder.
static bool        s_shader_root_set = false;

// Resolves the default folder on first use and then returns the same stored string, so later calls
// cost nothing. The reference points at the static itself, so a shader_root_set call changes what
// an earlier caller sees through it.
const std::string& shader_root(void)
{
    if (!s_shader_root_set) {
        s_shader_root = asset("assets/shaders");
        s_shader_root_set = true;
    }
    return s_shader_root;
}

// Replaces the folder. Null or an empty string undoes the override: the flag drops to false and
// the next shader_root call goes back to "assets/shaders".
void shader_root_set(const char* root)
{
    s_shader_root_set = root != nullptr && root[0] != '\0';
    s_shader_root = s_shader_root_set ? root : "";
}

// "crt/royale-fast" -> "Crt Royale Fast": separators become spaces, each word's first letter upper-case.
static std::string preset_label(std::string rel)
{
    // Only the first letter of a word is touched, so "CRT_geom2" becomes "CRT Geom2" with its
    // capitals kept. The cast to unsigned char is needed because toupper is undefined for negative
    // values, which bytes of non-ASCII names can be.
    bool word_start = true;
    for (char& c : rel) {
        if (c == '-' || c == '_' || c == '/') c = ' ';
        if (c == ' ') {
            word_start = true;
        } else {
            if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            word_start = false;
        }
    }
    return rel;
}

// True when a folder or file name in the path starts with '_' or '.', so "_common/blur.glsl" stays
// out of the list. It has to be given the path relative to the root: with a full path, a dot
// folder above the root, such as ".local", would hide every preset.
static bool private_component(const fs::path& rel)
{
    for (const fs::path& part : rel) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

// Rebuilds the list from disk. A missing or unreadable root leaves it empty, which the shader row
// shows as just "None". The calls that touch the disk take an error_code, so file-system trouble
// doesn't surface as an exception from them in the middle of drawing a frame.
void refresh_shader_presets(void)
{
    g_shader_presets.clear();
    const fs::path root = shader_root();
    std::error_code ec;
    if (!fs::exists(root, ec) || ec) return;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    // An error while stepping ends the walk but keeps the presets found so far, and they are still
    // sorted below.
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code for each entry, so one file that can't be examined is skipped
        // without stopping the loop through ec.
        std::error_code fec;
        if (!it->is_regular_file(fec) || fec) continue;   // follows a link to a file; folder links are not entered
        std::string ext = it->path().extension().string();
        // Lower-cases the extension so "CRT.GLSL" is accepted too. Only the copy changes; the
        // stored path keeps its spelling.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".glsl" && ext != ".glslp") continue;
        // The walk's paths are the root joined with the entry's, so the lexical
        // form is exact and costs no file-system call per entry.
        const fs::path rel = it->path().lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") continue;
        if (private_component(rel)) continue;
        fs::path stem = rel;
        // Drops the extension before the label is made, so "crt/royale-fast.glslp" is listed as
        // "Crt Royale Fast". A .glsl and a .glslp with the same stem therefore share a label and
        // differ only by path.
        stem.replace_extension();
        g_shader_presets.push_back({preset_label(stem.generic_string()), it->path().generic_string()});
    }
    // Orders by label rather than by path, since directory walks come in no particular order. The
    // comparison is byte by byte, not by the rules of a language.
    std::sort(g_shader_presets.begin(), g_shader_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
}

//---- rows ----------------------------------------------------------------------------------------------------
static void tip(const char* text)
{
    // Refers to the last item submitted, so it must directly follow the control it explains.
    // Disabled controls still show their tip, and null means no tip.
    if (text != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(text));
}

// A cycle row: the button fits the widest label the cycle can show.
static void cycle_row(LauncherModel* m, const LauncherTheme& th, const char* label, const char* id, LauncherCycleFn cycle,
                      LauncherLabelFn label_of, const char* tooltip = nullptr)
{
    const float w = settings_cycle_w(m, label, th, cycle, label_of);
    row_label_right(label, th, w);
    // ImGui derives a button's identity from its text, and here the text is the current value.
    // Without this scope two rows that both show "Off" would clash, and a button's identity would
    // change with each click.
    ImGui::PushID(id != nullptr ? id : label);
    const char* shown = label_of(m);
    // The label was fetched before the click is handled, so this frame's button and probe both
    // show the old value and the new one appears on the next frame.
    if (ImGui::Button(shown, ImVec2(w, 30))) cycle(m);
    settings_probe_item(label, shown, true, tooltip);
    tip(tooltip);
    ImGui::PopID();
}

// A check row: a label and a checkbox showing value; a click calls flip.
static void check_row(LauncherModel* m, const LauncherTheme& th, const char* label, const char* id, int32_t value,
                      void (*flip)(LauncherModel*), const char* tooltip = nullptr)
{
    row_label_right(label, th, ImGui::GetFrameHeight());
    // ImGui flips this local copy, not the setting. The real change is left to flip, so anything
    // else the model does on a toggle isn't bypassed.
    bool on = value != 0;
    if (ImGui::Checkbox(id, &on)) flip(m);
    settings_probe_item(label, on ? "on" : "off", true, tooltip);
    tip(tooltip);
}

// A check row writing one of the model's switches directly.
static void switch_row(const LauncherTheme& th, const char* label, const char* id, int32_t* value, const char* tooltip)
{
    row_label_right(label, th, ImGui::GetFrameHeight());
    bool on = *value != 0;
    // Stores exactly 1 or 0 whatever non-zero value was there before, and only on a click, so
    // merely drawing the row never rewrites the setting.
    if (ImGui::Checkbox(id, &on)) *value = on ? 1 : 0;
    settings_probe_item(label, on ? "on" : "off", true, tooltip);
    tip(tooltip);
}

// Wraps the model call so that both layouts can pass it to cycle_row as the cycle callback.
static void cycle_display_layout(LauncherModel* m) { launcher_model_cycle_display_layout(m); }

// Ties a stored vsync number to the label shown for it.
struct VsyncChoice {
    int32_t     value;
    const char* label;
};
// The order is the order in the menu, not that of the numbers. The stored values are 2 for off, 1
// for on and 3 for adaptive, and the checkbox in the compact layout also relies on 2 meaning off.
static const VsyncChoice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

static const char* const kVsyncTip =
    "On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may tear.\n"
    "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\n"
    "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";

// Draws vsync as a drop-down wide enough for the widest choice, so the control keeps its width
// when the selection changes.
static void vsync_combo(LauncherModel* m, const LauncherTheme& th)
{
    float widest = 0.0f;
    for (const VsyncChoice& c : kVsyncChoices) settings_measure_label(c.label, &widest);
    const float w = settings_fit_w("VSync", th, widest, true);
    row_label_right("VSync", th, w);
    ImGui::SetNextItemWidth(w);
    const char* preview = launcher_model_vsync_label(m);
    char listed[64] = "";
    if (ImGui::BeginCombo("##vsync_mode", preview)) {
        for (const VsyncChoice& c : kVsyncChoices) {
            if (ImGui::Selectable(T(c.label), m->settings.vsync == c.value)) launcher_model_set_vsync(m, c.value);
            // Collects the choices for the probe, ending as "Off,On,Adaptive,". The limit leaves
            // two bytes free, one for the comma added next and one for the terminator.
            std::strncat(listed, c.label, sizeof listed - std::strlen(listed) - 2);
            std::strncat(listed, ",", sizeof listed - std::strlen(listed) - 1);
        }
        ImGui::EndCombo();
    }
    settings_probe_item("##vsync_mode", preview, true, kVsyncTip);
    // The text is filled only while the menu is open, so the item list is reported only then.
    if (listed[0] != '\0') settings_probe_item("##vsync_mode_items", listed);
    tip(kVsyncTip);
}

// Lists the renderers by the model's index. All labels are measured first, because the width must
// be known before the row label is placed.
static void renderer_row(LauncherModel* m, const LauncherTheme& th)
{
    float widest = 0.0f;
    const int n = launcher_model_renderer_count(m);
    for (int i = 0; i < n; i++) settings_measure_label(launcher_model_renderer_label_at(m, i), &widest);
    const float w = settings_fit_w("Renderer", th, widest, true);
    row_label_right("Renderer", th, w);
    ImGui::SetNextItemWidth(w);
    const char* current = launcher_model_renderer_label(m);
    if (ImGui::BeginCombo("##renderer", current)) {
        for (int i = 0; i < n; i++) {
            const char* l = launcher_model_renderer_label_at(m, i);
            // A renderer without a label is left out, but i still counts it, so the index passed
            // to launcher_model_set_renderer stays the model's own and not the position in the
            // menu.
            if (launcher_empty(l)) continue;
            // The index as ID keeps entries apart even if two have the same label.
            ImGui::PushID(i);
            if (ImGui::Selectable(l, i == m->settings.renderer_index)) launcher_model_set_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    settings_probe_item("##renderer", current);
    // Repeats the current name as a tooltip. It comes before the note, because the note would
    // otherwise be the item tested for hovering.
    tip(current);
    const char* note = launcher_model_renderer_note(m);
    if (!launcher_empty(note)) ImGui::TextColored(im_color(th.text_muted), "%s", T(note));
}

// Built like renderer_row: measure every label, then draw the menu, skipping blank entries without
// renumbering the others.
static void internal_resolution_row(LauncherModel* m, const LauncherTheme& th)
{
    float widest = 0.0f;
    const int n = launcher_model_internal_resolution_count(m);
    for (int i = 0; i < n; i++) settings_measure_label(launcher_model_internal_resolution_label_at(m, i), &widest);
    const float w = settings_fit_w("Internal resolution", th, widest, true);
    row_label_right("Internal resolution", th, w);
    ImGui::SetNextItemWidth(w);
    // Read once before the menu opens, so every entry is compared with the same index even if a
    // click changes the setting partway through the list.
    const int cur = launcher_model_internal_resolution_index(m);
    if (ImGui::BeginCombo("##internal_resolution", launcher_model_internal_resolution_label(m))) {
        for (int i = 0; i < n; i++) {
            const char* l = launcher_model_internal_resolution_label_at(m, i);
            if (launcher_empty(l)) continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(l, i == cur)) launcher_model_set_internal_resolution(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    tip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display uses "
        "your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's resolution and "
        "steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other players are unaffected.");
    const char* note = launcher_model_internal_resolution_note(m);
    if (!launcher_empty(note)) {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.text_muted));
        // Wrapped, unlike the renderer's note, so a long text takes more lines instead of running
        // past the edge of the card.
        ImGui::TextWrapped("%s", T(note));
        ImGui::PopStyleColor();
    }
}

static void fmv_filter_row(LauncherModel* m, const LauncherTheme& th)
{
    // With antialiasing offered but switched off, the row shows "Nearest" and is locked. That is
    // display only: the stored FMV filter isn't changed, so it shows again once antialiasing is
    // back on. A host without the antialiasing option never locks the row.
    const bool nearest = m->info.antialiasing_supported != 0 && m->settings.antialiasing == 0;
    const float w = settings_cycle_w(m, "FMV filtering", th, launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label);
    row_label_right("FMV filtering", th, w);
    ImGui::PushID("fmv_filter");
    const char* shown = nearest ? T("Nearest") : launcher_model_fmv_filter_label(m);
    ImGui::BeginDisabled(nearest);
    if (ImGui::Button(shown, ImVec2(w, 30))) launcher_model_cycle_fmv_filter(m);
    ImGui::EndDisabled();
    const char* why = nearest ? "Antialiasing is off, so video is presented with hard pixels." : nullptr;
    settings_probe_item("FMV filtering", shown, !nearest, why);
    tip(why);
    ImGui::PopID();
}

static void scanline_rows(LauncherModel* m, const LauncherTheme& th)
{
    check_row(m, th, "Scanlines", "##scanlines", m->settings.scanlines, launcher_model_toggle_scanlines,
              "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
              "cleanest when the\nwindow is at least twice the console's line count tall.");
    // Reads the setting again after the checkbox, so the strength slider depends on the state
    // after a click and is hidden while scanlines are off.
    if (m->settings.scanlines == 0) return;
    row_label_right("Scanline strength", th, 150.0f);
    int pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150.0f);
    // AlwaysClamp also covers a number typed into the slider with Ctrl+click: entering 250 gives
    // 100, and 0 gives 1.
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_scanline_strength_pct(m, pct);
    settings_probe_item("##scanline_strength", "");
}

// Takes the folder picker's answer; a null path leaves the present folder as it was.
static void hdpack_picked(LauncherModel* m, const char* path)
{
    if (path != nullptr) launcher_model_set_hdpack_dir(m, path);
}

// The text after the last '/' or '\'.
static const char* file_part(const char* path)
{
    // Starts at the whole string, so a name without separators comes back unchanged. "C:\packs\hd"
    // gives "hd", while a path ending in a separator gives an empty string. The result points into
    // path and lives only as long as it does.
    const char* p = path;
    for (const char* c = path; *c != '\0'; c++)
        if (*c == '/' || *c == '\\') p = c + 1;
    return p;
}

//---- full layout -----------------------------------------------------------------------------------------------
static void rewind_rows(LauncherModel* m, const LauncherTheme& th)
{
    check_row(m, th, "Rewind", "##rewind_enabled", m->settings.rewind_enabled, launcher_model_toggle_rewind_enabled,
              "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored history.");
    // The two rows are greyed rather than hidden, so the player can still see their values while
    // rewind is off. The test comes after the checkbox row and so reads whatever that row left in
    // the setting.
    ImGui::BeginDisabled(m->settings.rewind_enabled == 0);
    cycle_row(m, th, "Rewind buffer", "rewind_depth", launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label,
              "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more memory.\n"
              "Takes effect on the next launch.");
    cycle_row(m, th, "Rewind interval", "rewind_interval", launcher_model_cycle_rewind_interval,
              launcher_model_rewind_interval_label,
              "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when choosing "
              "a moment.\nTakes effect on the next launch.");
    ImGui::EndDisabled();
}

// Draws the rows from top to bottom in the order of the code. Most depend on one host flag, and
// where two options cover the same thing an else makes sure that only one appears.
static void full_layout(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCGameInfo& g = m->info;
    MorvexLauncherCSettings& s = m->settings;
    if (g.window_size_supported) cycle_row(m, th, "Window size", "window_size", launcher_model_cycle_window_size,
                                           launcher_model_window_size_label);
    else row_window_scale(m, th);
    if (g.integer_scale_supported) check_row(m, th, "Integer scaling", "##intscale", s.integer_scale, launcher_model_toggle_integer_scale);
    if (launcher_model_renderer_offered(m)) renderer_row(m, th);
    // A host whose model offers a list of resolutions gets that list. The supersampling row is the
    // fallback for one that only sets the support flag.
    if (launcher_model_internal_resolution_offered(m)) internal_resolution_row(m, th);
    else if (g.internal_resolution_supported)
        cycle_row(m, th, "Supersampling", "supersampling", launcher_model_cycle_supersampling, launcher_model_supersampling_label,
                  "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality "
                  "via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
    row_fullscreen(m, th);
    if (g.display_layouts != nullptr && g.display_layout_count > 0)
        cycle_row(m, th, "Screen layout", "screen_layout", cycle_display_layout, launcher_model_display_layout_label);
    draw_aspect_row(m, th);
    // Exactly one filter row is drawn: the scaling filter if offered, else texture filtering, else
    // the plain linear switch that needs no host flag.
    if (g.scaling_filter_supported)
        cycle_row(m, th, "Scaling filter", "scaling_filter", launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label);
    else if (g.texture_filter_supported)
        cycle_row(m, th, "Texture filtering", "texture_filter", launcher_model_toggle_texture_filter,
                  launcher_model_texture_filter_label);
    else check_row(m, th, "Linear filtering", "##filter", s.linear_filtering, launcher_model_toggle_filter);
    if (g.frame_blend_supported)
        check_row(m, th, "Frame blending", "##frame_blend", s.frame_blend, launcher_model_toggle_frame_blend,
                  "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
                  "explosions) as a CRT would; costs a\nlittle motion ghosting.");
    if (g.antialiasing_supported) cycle_row(m, th, "Antialiasing", "antialiasing", launcher_model_cycle_aa, launcher_model_aa_label);
    if (g.fmv_filter_supported) fmv_filter_row(m, th);
    if (g.affine_filter_supported)
        check_row(m, th, "Affine background smoothing", "##affine_filter", s.affine_filter, launcher_model_toggle_affine_filter);
    if (g.shader_supported) draw_shader_row(m, th);
    if (g.screen_kind_supported)
        cycle_row(m, th, "Screen model", "screen_kind", launcher_model_cycle_screen_kind, launcher_model_screen_kind_label);
    if (g.scanlines_supported) scanline_rows(m, th);
    // The renderer at index 0 never gets this row, even when the host supports interpolation. The
    // stored switch is left as it is and shows again when another renderer is chosen.
    if (g.frame_interpolation_supported && s.renderer_index != 0) {
        check_row(m, th, "Frame interpolation", "##fi", s.frame_interpolation, launcher_model_toggle_frame_interp);
        if (s.frame_interpolation != 0)
            cycle_row(m, th, "Presentation target", "interp_fps", launcher_model_cycle_interp_fps, launcher_model_interp_fps_label);
    }
    // draw_vsync_overridden_row gets the first say. Only when it returns 0 is the player's own
    // control drawn, so the two never appear together.
    if (g.vsync_supported && draw_vsync_overridden_row(m, th) == 0) vsync_combo(m, th);
    if (g.video_extra_supported) check_row(m, th, "Skip FMVs", "##skipfmv", s.skip_fmv, launcher_model_toggle_skip_fmv);
    if (g.rewind_supported) rewind_rows(m, th);
    if (g.run_ahead_supported) row_run_ahead(m, th);
    if (g.hdpack_supported) {
        bool on = s.hdpack_enabled != 0;
        if (ImGui::Checkbox(T("HD textures"), &on)) launcher_model_toggle_hdpack(m);
        ImGui::SameLine(0.0f, 14.0f);
        char shown[512];
        // Shows only the folder's own name to save room; the tooltip below gives the whole path.
        // This layout displays the folder but has no button to change it.
        elide_left(s.hdpack_dir[0] != '\0' ? file_part(s.hdpack_dir) : T("(none selected)"),
                   std::max(1.0f, ImGui::GetContentRegionAvail().x), shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(im_color(th.text_muted), "%s", shown);
        if (s.hdpack_dir[0] != '\0' && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.hdpack_dir);
    }
}

//---- compact layout --------------------------------------------------------------------------------------------
static void compact_layout(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCGameInfo& g = m->info;
    MorvexLauncherCSettings& s = m->settings;
    row_window_scale(m, th);
    if (launcher_model_render_pipeline_offered(m)) {
        // The three switches are elements 0, 1 and 2 of render_pipeline and are written straight
        // into the settings, so the order here has to match the array.
        switch_row(th, "Render thread", "##render_thread", &s.render_pipeline[0],
                   "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
                   "stutter or glitches. Applies at next launch.");
        // Asked after the first switch is drawn, because the two below depend on it. They are
        // greyed without being cleared, so their values are still there when the render thread is
        // turned on again.
        ImGui::BeginDisabled(launcher_model_render_pipeline_children_enabled(m) == 0);
        switch_row(th, "Present thread", "##present_thread", &s.render_pipeline[1],
                   "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
                   "Render thread. Applies at next launch.");
        switch_row(th, "Smooth motion", "##frame_generation", &s.render_pipeline[2],
                   "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one "
                   "frame of delay. Needs Render thread. Applies at next launch.");
        ImGui::EndDisabled();
    }
    row_fullscreen(m, th);
    if (g.display_layouts != nullptr && g.display_layout_count > 0)
        cycle_row(m, th, "Screen layout", "screen_layout", cycle_display_layout, launcher_model_display_layout_label);
    draw_aspect_row(m, th);
    if (g.integer_scale_supported) check_row(m, th, "Integer scaling", "##intscale", s.integer_scale, launcher_model_toggle_integer_scale);
    if (g.scaling_filter_supported)
        cycle_row(m, th, "Scaling filter", "scaling_filter", launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label);
    else check_row(m, th, "Linear filtering", "##filter", s.linear_filtering, launcher_model_toggle_filter);
    if (g.affine_filter_supported)
        check_row(m, th, "Affine background smoothing", "##affine_filter", s.affine_filter, launcher_model_toggle_affine_filter);
    if (g.frame_blend_supported)
        check_row(m, th, "Frame blending", "##frame_blend", s.frame_blend, launcher_model_toggle_frame_blend,
                  "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
                  "explosions) as a CRT would; costs a\nlittle motion ghosting.");
    if (g.run_ahead_supported) row_run_ahead(m, th);
    if (g.vsync_supported && draw_vsync_overridden_row(m, th) == 0) {
        row_label_right("VSync", th, ImGui::GetFrameHeight());
        // Anything but 2 counts as on, so a stored 3 (adaptive) shows as a ticked box. This layout
        // has no separate adaptive choice.
        bool on = s.vsync != 2;
        if (ImGui::Checkbox("##vsync", &on)) launcher_model_toggle_vsync(m);
        settings_probe_item("##vsync", on ? "on" : "off");
        tip("On: the swap waits for the panel — no tearing.\nOff: swap immediately — lowest display latency, may tear.\n\n"
            "The runtime still paces frames to the console's own rate either way, so Off does not run the game fast.");
    }
    if (g.shader_supported) draw_shader_row(m, th);
    if (g.hdpack_supported) {
        bool on = s.hdpack_enabled != 0;
        if (ImGui::Checkbox(T("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
        ImGui::SameLine(0.0f, 14.0f);
        char shown[512];
        // Reserves 78 px and a gap for the Browse button on the same line, with a floor of 50 px
        // for the text. With 400 px left and a gap of 10, the path gets 312.
        elide_left(s.hdpack_dir[0] != '\0' ? s.hdpack_dir : T("(not set)"),
                   std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th.gap_m), shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(im_color(th.text_muted), "%s", shown);
        ImGui::SameLine();
        const float room = ImGui::GetContentRegionAvail().x - 78.0f;
        if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room);
        // ImGui hides what follows "##" and uses it only for identity, which keeps this button
        // apart from the shader row's Browse. A translation has to keep that suffix. The callback
        // holds the model pointer, so the model must still exist when the picker answers.
        if (ImGui::Button(T("Browse##hdpack"), ImVec2(78, 30)))
            ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char* p) { hdpack_picked(m, p); });
    }
}

//---- shader row ------------------------------------------------------------------------------------------------
static void shader_picked(LauncherModel* m, const char* path)
{
    if (path != nullptr) launcher_model_set_shader_path(m, path);
}

// The stored form of a chosen preset: relative to the working folder (the
// cartridge profile "SUPER NINTENDO": "assets/shaders" + the path under the root).
static std::string preset_stored_path(const LauncherModel* m, const std::string& preset)
{
    // Turns a full preset path into the form kept in the settings. With the root at
    // /opt/app/assets/shaders, the preset crt/a.glsl below it becomes "assets/shaders/crt/a.glsl"
    // for the cartridge profile, wherever the program was started.
    std::error_code ec;
    const bool snes = m->profile != nullptr && m->profile->display_name != nullptr &&
                      std::strcmp(m->profile->display_name, "SUPER NINTENDO") == 0;
    fs::path rel;
    if (snes) {
        const fs::path under = fs::relative(preset, shader_root(), ec);
        if (!ec && !under.empty()) rel = fs::path("assets/shaders") / under;
    } else {
        // Other profiles are stored relative to the working folder, so the result depends on it:
        // started in /opt/app the path begins with "assets/shaders", started in /opt/run it begins
        // with "../app/assets/shaders".
        rel = fs::relative(preset, fs::current_path(ec), ec);
    }
    // If no relative form exists, for instance between two Windows drives, the path is kept as it
    // came from the list.
    if (ec || rel.empty()) return preset;
    return rel.generic_string();
}

// Draws the preset menu and the Browse, Folder and Clear buttons on one line. Each layout checks
// the host's shader flag before calling, and the check here repeats it for any other caller.
void draw_shader_row(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr || m->info.shader_supported == 0) return;
    const char* stored = m->settings.shader_path;
    row_label("Shader", th);
    refresh_shader_presets();
    const ShaderPresetEntry* match = nullptr;
    // Compares through shader_path_matches rather than as plain text, because the stored path may
    // be relative while the listed ones start at the root. The first match wins.
    for (const ShaderPresetEntry& p : g_shader_presets)
        if (shader_path_matches(p.path, stored)) {
            match = &p;
            break;
        }
    // A stored path that matches no preset, such as a file picked from elsewhere, is shown as
    // "Custom"; an empty one as "None".
    const char* preview = match != nullptr ? match->label.c_str() : stored[0] != '\0' ? T("Custom") : T("None");
    // Leaves room for the three buttons (78, 72 and 64 px) and three gaps. With 600 px left and a
    // gap of 10, the menu gets 356. Below 120 px it stops shrinking, and a button whose width
    // changes must be changed here too.
    const float w = std::max(120.0f, ImGui::GetContentRegionAvail().x - 78.0f - 72.0f - 64.0f - 3.0f * th.gap_m);
    ImGui::SetNextItemWidth(w);
    // The click is only noted inside the menu and applied after it closes, so the stored path
    // doesn't change while the entries are still being compared with it.
    std::string chosen;
    bool clear = false;
    if (ImGui::BeginCombo("##shader_preset", preview)) {
        refresh_shader_presets();
        if (ImGui::Selectable(T("None"), stored[0] == '\0')) clear = true;
        bool any = false;
        for (size_t i = 0; i < g_shader_presets.size(); i++) {
            const ShaderPresetEntry& p = g_shader_presets[i];
            const bool sel = shader_path_matches(p.path, stored);
            any = any || sel;
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(p.label.c_str(), sel)) chosen = p.path;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.path.c_str());
            ImGui::PopID();
        }
        // Adds a greyed, selected entry for a stored file that isn't in the list, so the open menu
        // agrees with the preview and doesn't look as if nothing were chosen.
        if (!any && stored[0] != '\0') {
            ImGui::BeginDisabled(true);
            ImGui::Selectable(T("Custom"), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    settings_probe_item("##shader_preset", preview);
    if (stored[0] != '\0' && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", stored);
    // At most one change is applied per frame, and clearing comes first. A listed preset goes
    // through preset_stored_path, whereas a file from the Browse button is handed to the model
    // just as the picker gives it.
    if (clear) launcher_model_clear_shader_path(m);
    else if (!chosen.empty()) launcher_model_set_shader_path(m, preset_stored_path(m, chosen).c_str());

    ImGui::SameLine(0.0f, th.gap_m);
    if (ImGui::Button(T("Browse##shader"), ImVec2(78, 30)))
        ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char* p) { shader_picked(m, p); });
    settings_probe_item("Browse##shader", "Browse");
    ImGui::SameLine(0.0f, th.gap_m);
    if (ImGui::Button(T("Folder"), ImVec2(72, 30))) {
        std::error_code ec;
        fs::create_directories(shader_root(), ec);   // errors leave nothing to open; the link below then fails quietly
        std::string url, err;
        // The folder is opened through the system's handler as a URL, so the path is converted
        // first; if the conversion fails, nothing is opened.
        if (launcher_directory_url(shader_root().c_str(), &url, &err)) SDL_OpenURL(url.c_str());
    }
    tip("Open assets/shaders to add presets.");
    ImGui::SameLine(0.0f, th.gap_m);
    ImGui::BeginDisabled(stored[0] == '\0');
    if (ImGui::Button(T("Clear##shader"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    ImGui::EndDisabled();
}

//---- card ------------------------------------------------------------------------------------------------------
static bool full_offered(const LauncherModel* m)
{
    // One of these options is enough for the full layout. Those that the compact layout can show
    // as well don't count, so a host offering only vsync, a shader and an HD pack stays compact.
    const MorvexLauncherCGameInfo& g = m->info;
    return g.window_size_supported || launcher_model_renderer_offered(m) || g.internal_resolution_supported ||
           g.antialiasing_supported || g.texture_filter_supported || g.screen_kind_supported || g.scanlines_supported ||
           g.fmv_filter_supported || g.frame_interpolation_supported || g.video_extra_supported || g.rewind_supported;
}

// Draws the heading and one of the two layouts, without a container, so the caller decides what
// surrounds them. The probe records which layout was taken.
void draw_display_controls(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr) return;
    eyebrow_tracked("DISPLAY");
    settings_probe_item("DISPLAY", "DISPLAY");
    settings_probe_item("video_layout", full_offered(m) ? "full" : "compact");
    if (full_offered(m)) full_layout(m, th);
    else compact_layout(m, th);
}

// A wider test than full_offered, adding options that appear in both layouts. It only affects how
// panel_video_draw sizes the card, not which rows are drawn, so a new option usually needs its
// flag here as well as its row.
static bool any_video_offer(const LauncherModel* m)
{
    const MorvexLauncherCGameInfo& g = m->info;
    return full_offered(m) || g.vsync_supported || g.integer_scale_supported || g.scaling_filter_supported ||
           g.affine_filter_supported || g.frame_blend_supported || g.run_ahead_supported || g.shader_supported ||
           g.hdpack_supported || (g.display_layouts != nullptr && g.display_layout_count > 0) ||
           (g.aspect_choices != nullptr && g.aspect_choice_count > 0) || g.aspect_modes || g.adaptive_view_supported;
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* th)
{
    if (m == nullptr || th == nullptr) return;
    // A clear background lets whatever lies behind the card show through. The pop at the end
    // belongs to this push and must run on every path after it.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // The card grows with its content in the single-column page, or whenever the host offers
    // something to set. Otherwise, with two columns and nothing offered, it fills the height left
    // in its column and doesn't scroll.
    const bool fit = !g_settings_two_col || any_video_offer(m);
    bool open;
    if (fit)
        open = ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                                 ImGuiWindowFlags_NavFlattened);
    else
        open = ImGui::BeginChild("disp", ImVec2(0, ImGui::GetContentRegionAvail().y), ImGuiChildFlags_Border,
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NavFlattened);
    if (open) draw_display_controls(m, *th);
    // EndChild is required whatever BeginChild returned. Only the drawing of the rows may be
    // skipped when the card is clipped or collapsed.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}
