// launcher_settings_page.cpp - the Settings view's page, the sizing and
// video rows its panels share, the audio panel and the solar-sensor panel.
//
// The page lays the profile's settings panels out in one or two columns. A
// choice control is as wide as the widest label it can show (the whole cycle
// or item table), at least 150 pixels, and shrinks only to the room the row
// leaves, so a row never jumps when its value changes. All changes go
// through the model's operations, which clamp and ignore what the host does
// not offer.
//
// Sections: probe, sizing, video rows, shader matching, page, audio, solar.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_model_settings.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

// Labels are handed around untranslated and pass through here when they are measured or drawn, so
// a width is computed from the same translated text the row shows.
static const char* T(const char* s) { return launcher_i18n_text(s); }

// draw_settings writes this before any panel draws, and panel_audio_draw reads it in the same
// frame to pick the height mode that matches the child around it.
bool g_settings_two_col = false;

//---- probe ---------------------------------------------------------------------------------------------------
static SettingsProbe s_probe;

// Only the count is reset. Older records stay in the array, but lookups stop at count and new
// items overwrite them.
void settings_probe_start(void) { s_probe.count = 0; }
const SettingsProbe* settings_probe(void) { return &s_probe; }

// Call this right after the widget, before another item is submitted, because the rectangle and ID
// come from ImGui's last item. The strings are copied, so temporary buffers are fine. An id longer
// than 47 bytes is cut and then no longer compares equal to its full form in settings_probe_find.
void settings_probe_item(const char* id, const char* text, bool enabled, const char* tip)
{
    // When the array is full, later items are dropped and the earlier ones kept until the next
    // settings_probe_start.
    if (s_probe.count >= SETTINGS_PROBE_ITEMS) return;
    SettingsProbeItem& it = s_probe.items[s_probe.count++];
    std::snprintf(it.id, sizeof it.id, "%s", id != nullptr ? id : "");
    std::snprintf(it.text, sizeof it.text, "%s", text != nullptr ? text : "");
    std::snprintf(it.tip, sizeof it.tip, "%s", tip != nullptr ? tip : "");
    const ImVec2 a = ImGui::GetItemRectMin(), s = ImGui::GetItemRectSize();
    it.x = a.x, it.y = a.y, it.w = s.x, it.h = s.y;
    it.item_id = ImGui::GetItemID();
    it.enabled = enabled;
}

const SettingsProbeItem* settings_probe_find(const char* id)
{
    // Searching from the end makes a repeated id yield its latest record. The id goes straight to
    // strcmp, so it must not be null.
    for (int i = s_probe.count - 1; i >= 0; i--)
        if (std::strcmp(s_probe.items[i].id, id) == 0) return &s_probe.items[i];
    return nullptr;
}

// The tooltip of the item just drawn, shown after the normal hover delay.
static void tip(const char* text)
{
    // AllowWhenDisabled keeps the tooltip on greyed-out items, which ImGui otherwise reports as
    // not hovered. A settings_probe_item call may stand between the widget and this test, since it
    // submits no item of its own.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T(text));
}

//---- sizing --------------------------------------------------------------------------------------------------
void settings_measure_label(const char* text, void* user)
{
    // The void pointer lets this serve as the visitor of launcher_model_each_cycle_label as well
    // as a direct call. The caller starts the float at 0, and successive calls leave the maximum
    // in it.
    if (text == nullptr || user == nullptr) return;
    float* w = static_cast<float*>(user);
    const float tw = ImGui::CalcTextSize(T(text)).x;
    if (tw > *w) *w = tw;
}

// Call this with the cursor at the start of the row, before the label is drawn: the room is
// measured from the cursor and the label's width is subtracted here. A null label takes no width,
// though the gap is still reserved.
float settings_fit_w(const char* label, const LauncherTheme& th, float content_w, bool with_arrow)
{
    const ImGuiStyle& st = ImGui::GetStyle();
    // A combo needs an extra square of frame height for its arrow. With content 170, padding 4 and
    // frame height 20 the natural width is 170 + 8 + 20 = 198; content 90 gives 118, which is
    // raised to 150.
    const float natural = std::max(150.0f, content_w + 2.0f * st.FramePadding.x + (with_arrow ? ImGui::GetFrameHeight() : 0.0f));
    const float label_w = label != nullptr ? ImGui::CalcTextSize(T(label)).x : 0.0f;
    const float room = ImGui::GetContentRegionAvail().x - label_w - th.gap_m;
    // A natural width of 198 in a room of 180 becomes 180. In a room of 120 it becomes 150, so the
    // minimum wins over the room and the row can then run wider than its space.
    return natural <= room ? natural : std::max(room, 150.0f);
}

// Measures the labels of the whole cycle, not just the current one. The control is a plain button,
// hence no arrow allowance.
float settings_cycle_w(const LauncherModel* m, const char* label, const LauncherTheme& th, LauncherCycleFn cycle,
                       LauncherLabelFn label_of)
{
    float widest = 0.0f;
    launcher_model_each_cycle_label(m, cycle, label_of, settings_measure_label, &widest);
    return settings_fit_w(label, th, widest, false);
}

//---- video rows ----------------------------------------------------------------------------------------------
struct ChoiceItem {
    int         value;
    const char* label;
};
// The array length is deduced by the templates below, so an entry added to one of these tables
// joins its list and its width measurement without further edits.
static const ChoiceItem kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
static const ChoiceItem kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
static const ChoiceItem kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};

template <size_t N>
static float widest_item(const ChoiceItem (&items)[N])
{
    float w = 0.0f;
    for (const ChoiceItem& it : items) settings_measure_label(it.label, &w);
    return w;
}

// A labelled combo over an item table; returns the chosen value or -1.
template <size_t N>
static int choice_row(const char* label, const char* id, const ChoiceItem (&items)[N], int current, const char* preview,
                      const LauncherTheme& th)
{
    // The same width goes to the label placement and to the combo, which keeps the two aligned.
    // Changing one without the other would shift the control.
    const float w = settings_fit_w(label, th, widest_item(items), true);
    row_label_right(label, th, w);
    ImGui::SetNextItemWidth(w);
    // -1 can mean "nothing picked" because the tables hold no negative values. Picking the entry
    // that is already current still returns its value.
    int chosen = -1;
    if (ImGui::BeginCombo(id, preview)) {
        for (const ChoiceItem& it : items)
            if (ImGui::Selectable(T(it.label), it.value == current)) chosen = it.value;
        ImGui::EndCombo();
    }
    // Recorded whether the list is open or closed, with the preview from before any pick made in
    // this frame.
    settings_probe_item(id, preview);
    return chosen;
}

template <size_t N>
static const char* item_label(const ChoiceItem (&items)[N], int value)
{
    for (const ChoiceItem& it : items)
        if (it.value == value) return T(it.label);
    // An unlisted value gives an empty string rather than null, so the result can go straight to
    // BeginCombo as a preview.
    return "";
}

void row_window_scale(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr) return;
    const int cur = m->settings.window_scale;
    // Values below 2 share the 1x preview: a stored 0 or -3 shows 1x and is written back as 1 by
    // the call below. A stored 9 is passed on as 9, leaving the upper limit to the model's
    // operation.
    const char* preview = cur < 2 ? T("1x") : item_label(kScaleChoices, cur);   // above 6: empty, see below
    const int chosen = choice_row("Window scale", "##window_scale", kScaleChoices, cur, preview, th);
    // Every frame, so that a scale an older settings file stored out of range is clamped once the row shows.
    launcher_model_set_scale(m, chosen >= 0 ? chosen : (cur <= 0 ? 1 : cur));
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr) return;
    const int cur = m->settings.run_ahead;
    const int chosen = choice_row("Run-ahead", "##run_ahead", kRunAheadChoices, cur, item_label(kRunAheadChoices, cur), th);
    // The tooltip has to follow choice_row directly, since it attaches to the last item, the
    // combo.
    tip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
        "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\n"
        "where a peer's input cannot be predicted.");
    // This runs without a pick too, sending the stored value back through the setter as the window
    // scale row does.
    launcher_model_set_run_ahead(m, chosen >= 0 ? chosen : cur);
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr) return;
    // The preview is the model's own label, not a table lookup, so the table decides only the list
    // and the width. Unlike the two rows above, nothing is written back unless the user picks an
    // entry.
    const int chosen = choice_row("Fullscreen", "##fullscreen", kFullscreenChoices, m->settings.fullscreen,
                                  launcher_model_fullscreen_label(m), th);
    if (chosen >= 0) launcher_model_set_fullscreen(m, chosen);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr) return;
    const MorvexLauncherCGameInfo& g = m->info;
    // Either a list of choices or a nonzero aspect_modes is enough for the row to appear; with
    // neither, nothing is drawn.
    const bool listed = g.aspect_choices != nullptr && g.aspect_choice_count > 0;
    if (!listed && g.aspect_modes == 0) return;
    const char* label = !launcher_empty(g.aspect_label) ? g.aspect_label : "Aspect ratio";
    const float w = settings_cycle_w(m, label, th, launcher_model_cycle_aspect, launcher_model_aspect_label);
    // The label is placed for the button and its tag together, while the button keeps its own
    // width. With a button of 150 and a tag of 90, the placed width is 150 + 8 + 90 = 248.
    const float placed = g.aspect_experimental != 0 ? w + 8.0f + ImGui::CalcTextSize(T("EXPERIMENTAL")).x : w;
    row_label_right(label, th, placed);
    // ImGui derives a button's ID from its text, which here changes with the value. The scope
    // keeps it apart from another button that happens to show the same text.
    ImGui::PushID("aspect_ratio");
    const char* shown = launcher_model_aspect_label(m);
    if (ImGui::Button(shown, ImVec2(w, 30))) launcher_model_cycle_aspect(m);
    settings_probe_item("aspect_ratio", shown);
    if (g.aspect_experimental != 0) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(im_color(th.warn), "%s", T("EXPERIMENTAL"));
    }
    // The note attaches to the last item drawn: the EXPERIMENTAL tag when there is one, otherwise
    // the button.
    if (!launcher_empty(g.aspect_note)) tip(g.aspect_note);
    ImGui::PopID();
}

int draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme& th)
{
    const char* by = launcher_model_vsync_forced_off_by(m);
    if (by == nullptr) return 0;
    char name[128];
    std::snprintf(name, sizeof name, "%s", by);   // the operation's buffer is reused by its next call
    float widest = 0.0f;
    // Only Off is ever shown here, but all three labels are measured so that the disabled combo
    // has the full width of the choice.
    for (const char* s : {"Off", "On", "Adaptive"}) settings_measure_label(s, &widest);
    const float w = settings_fit_w("VSync", th, widest, true);
    row_label_right("VSync", th, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled(true);
    if (ImGui::BeginCombo("##vsync_overridden", T("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    // The probe gets the untranslated word, while the combo shows its translation.
    settings_probe_item("##vsync_overridden", "Off", false);
    char line[320];
    std::snprintf(line, sizeof line, "%s %s", T("Off while this mod is on:"), name);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.text_muted));
    // The line contains a mod's name, so it is passed as an argument; a percent sign in it must
    // not be read as a format.
    ImGui::TextWrapped("%s", line);
    ImGui::PopStyleColor();
    settings_probe_item("vsync_note", line);
    return 1;
}

//---- shader matching -----------------------------------------------------------------------------------------
static bool same_file(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    // This compares file identity, so different spellings or links to one file match. The
    // error_code overload turns a missing file into false instead of an exception.
    const bool eq = std::filesystem::equivalent(a, b, ec);
    return !ec && eq;
}

bool shader_path_matches(const std::string& candidate, const char* stored)
{
    if (launcher_empty(stored)) return false;
    // A relative stored path is tried against the working directory first, then as an asset. One
    // hit is enough.
    if (same_file(candidate, stored)) return true;
    return same_file(candidate, asset(stored));
}

//---- page ----------------------------------------------------------------------------------------------------
static bool many_video_rows(const LauncherModel* m)
{
    // A single one of these flags is enough to give the video block automatic height; with none
    // set, the two-column layout uses a fixed 240. A new optional video row needs its flag here,
    // or the fixed box may be too short for it.
    const MorvexLauncherCGameInfo& g = m->info;
    return g.window_size_supported || launcher_model_renderer_offered(m) || launcher_model_internal_resolution_offered(m) ||
           g.internal_resolution_supported || g.antialiasing_supported || g.texture_filter_supported ||
           g.screen_kind_supported || g.scanlines_supported || g.fmv_filter_supported ||
           g.frame_interpolation_supported || g.video_extra_supported || g.rewind_supported ||
           (g.aspect_choices != nullptr && g.aspect_choice_count > 0) || g.aspect_modes || g.shader_supported ||
           g.scaling_filter_supported || g.affine_filter_supported || g.frame_blend_supported || g.vsync_supported ||
           g.run_ahead_supported || g.integer_scale_supported || g.hdpack_supported ||
           (g.display_layouts != nullptr && g.display_layout_count > 0);
}

// draw_settings and panel_audio_draw both ask this, so the outer child and the bordered box inside
// it agree on fixed or automatic height.
static bool many_audio_rows(const LauncherModel* m)
{
    const MorvexLauncherCGameInfo& g = m->info;
    return g.spu_hq_supported || (g.languages != nullptr && g.language_count > 0) ||
           (g.audio_choices != nullptr && g.audio_choice_count > 0);
}

// Keyboard and pad navigation walks through the page's blocks as through one list.
static constexpr ImGuiWindowFlags kFlatChild = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened;

static void draw_row(const LauncherPanel* row, LauncherModel* m, const LauncherTheme& th)
{
    if (row != nullptr && row->draw != nullptr) row->draw(m, &th);
}

// Places video first, audio beside or below it, then the remaining page 1 sections in list order,
// and hotkeys last except on the psx profile. The block positions are tracked by hand in window
// coordinates because ImGui has no columns that grow independently here.
void draw_settings(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr || m->profile == nullptr) return;
    const float g = th.gap_m, avail = ImGui::GetContentRegionAvail().x;
    const float half = (avail - g) / 2.0f;
    // A column must hold this long label, a minimum control and three gaps. With a label of 200
    // and a gap of 12, need is 200 + 150 + 36 = 386: a page 800 wide gives halves of 394 and two
    // columns, one 780 wide gives 384 and a single column. The result can change with the
    // language.
    const float need = ImGui::CalcTextSize(T("Affine background smoothing")).x + 150.0f + 3.0f * g;
    const bool two = half >= need;
    g_settings_two_col = two;
    const float col_w = two ? half : avail;
    const char* const* names = m->profile->settings_panels;
    const bool psx = launcher_model_profile_is(m, "psx") != 0;
    const LauncherPanel* video = find_composed(names, "video", m);
    const LauncherPanel* audio = find_composed(names, "audio", m);
    const LauncherPanel* hotkeys = find_composed(names, "hotkeys", m);

    const ImVec2 top = ImGui::GetCursorPos();
    // Both bottoms start at the top, so an absent block adds nothing to the maximum taken at the
    // end.
    float left_bottom = top.y, right_bottom = top.y;
    float right_x = top.x;
    if (video != nullptr) {
        const bool fixed = two && !many_video_rows(m);
        if (ImGui::BeginChild("set_l", ImVec2(col_w, fixed ? 240.0f : 0.0f),
                              fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY, kFlatChild))
            draw_row(video, m, th);
        // EndChild is required even when BeginChild returns false, so it stays outside the
        // condition.
        ImGui::EndChild();
        // Converts the child's bottom from screen to window coordinates, the ones SetCursorPos
        // takes. A bottom at 500 in a window at 100 that is scrolled by 40 becomes 440. Without
        // the scroll term the following blocks would drift as the page scrolls.
        left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    bool audio_block = false;
    if (audio != nullptr) {
        if (video != nullptr && two) {
            ImGui::SameLine(0.0f, g);
            // Taken after SameLine, this is the left edge of the second column, and later sections
            // reuse it to line up under the audio block.
            right_x = ImGui::GetCursorPosX();
        } else if (video != nullptr) {
            ImGui::Dummy(ImVec2(0.0f, g));
            right_x = ImGui::GetCursorPosX();
        }
        const bool automatic = many_audio_rows(m) || !two;
        const float start_y = ImGui::GetCursorPosY();
        if (ImGui::BeginChild("set_r", ImVec2(col_w, automatic ? 0.0f : 240.0f),
                              automatic ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None, kFlatChild))
            draw_row(audio, m, th);
        ImGui::EndChild();
        (void)start_y;
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        // In a single column, or without video, the audio block is also the lowest thing on the
        // left.
        if (!two || video == nullptr) left_bottom = right_bottom;
        audio_block = true;
    }

    // The other sections, in list order, under the right column (or in place without one).
    bool under_right = false;
    for (const char* const* n = names; n != nullptr && *n != nullptr; n++) {
        const char* id = *n;
        if (id[0] == '\0' || std::strcmp(id, "video") == 0 || std::strcmp(id, "audio") == 0) continue;
        // Outside psx, hotkeys are held back here and drawn after the loop, directly in the page
        // instead of in a column.
        if (!psx && std::strcmp(id, "hotkeys") == 0) continue;
        const LauncherPanel* row = find_composed(names, id, m);
        if (row == nullptr || row->page != 1) continue;
        if (audio_block) {
            // Each section starts one gap below the previous one and then moves right_bottom down.
            // In a single column right_x is the left edge, so the same code stacks everything
            // vertically.
            ImGui::SetCursorPos(ImVec2(right_x, right_bottom + g));
            char child[64];
            // The child's name includes the section id so that each section keeps its own ImGui
            // child state.
            std::snprintf(child, sizeof child, "set_r_%s", id);
            if (ImGui::BeginChild(child, ImVec2(col_w, 0.0f), ImGuiChildFlags_AutoResizeY, kFlatChild)) draw_row(row, m, th);
            ImGui::EndChild();
            right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
            under_right = true;
        } else {
            draw_row(row, m, th);
        }
    }
    if (under_right) {
        // The manual positioning leaves the cursor in the right column, so it returns to the left
        // edge below the taller side. With bottoms at 300 and 440 and a gap of 12, the next
        // content starts at 452.
        ImGui::SetCursorPos(ImVec2(top.x, std::max(left_bottom, right_bottom) + g));
        // ImGui extends a window's content size only when an item is submitted, so an empty item
        // follows the cursor move.
        ImGui::Dummy(ImVec2(0, 0));
    }
    if (!psx && hotkeys != nullptr) draw_row(hotkeys, m, th);
}

//---- audio ---------------------------------------------------------------------------------------------------
static void msu1_picked(LauncherModel* m, const char* path)
{
    // A null path leaves the stored folder as it was.
    if (path != nullptr) launcher_model_set_msu1_dir(m, path);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr) return;
    const MorvexLauncherCGameInfo& g = m->info;
    eyebrow_tracked("AUDIO");
    settings_probe_item("AUDIO", "AUDIO");
    // A missing profile counts as one that does not hide the sample rate.
    if (m->profile == nullptr || m->profile->sample_rate_hidden == 0) {
        const float w = settings_cycle_w(m, "Sample rate", th, launcher_model_cycle_freq, launcher_model_freq_label);
        row_label_right("Sample rate", th, w);
        const char* rate = launcher_model_freq_label(m);
        if (ImGui::Button(rate, ImVec2(w, 30))) launcher_model_cycle_freq(m);
        settings_probe_item("Sample rate", rate);
        tip("Choose the host audio output sample rate. Game and music speed stay unchanged.");
    }

    // 150 is the exact sum of the parts: 32 + 6 + 74 + 6 + 32 for the minus button, the value and
    // the plus button. Change them together.
    row_label_right("Volume", th, 150.0f);
    ImGui::PushID("vol");
    if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
    ImGui::SameLine(0.0f, 6.0f);
    char vol[32];
    std::snprintf(vol, sizeof vol, "%d%s", m->settings.volume, "%");
    const ImVec2 slot = ImGui::GetCursorScreenPos();
    const float tw = ImGui::CalcTextSize(vol).x;
    // The Dummy reserves the slot and the text is painted over it through the draw list, which
    // does not affect layout. A text 30 wide starts (74 - 30) / 2 = 22 into the slot. The probe
    // below therefore records the slot, not the text.
    ImGui::Dummy(ImVec2(74, 30));
    ImGui::GetWindowDrawList()->AddText(ImVec2(slot.x + (74 - tw) / 2, slot.y + (30 - ImGui::GetTextLineHeight()) / 2),
                                        im_u32(th.text), vol);
    settings_probe_item("volume", vol);
    ImGui::SameLine(0.0f, 6.0f);
    if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Adjust the game's output volume."));
    ImGui::PopID();

    if (g.audio_choices != nullptr && g.audio_choice_count > 0) {
        row_label("Output device", th);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
            // An empty stored name stands for the system default, and the setter is given null for
            // it.
            if (ImGui::Selectable(T("(system default)"), m->settings.audio_device[0] == '\0'))
                launcher_model_set_audio_device(m, nullptr);
            for (int i = 0; i < g.audio_choice_count; i++) {
                const char* d = g.audio_choices[i];
                if (launcher_empty(d)) continue;
                // The index scope gives two devices with the same name separate IDs. Device names
                // are shown untranslated.
                ImGui::PushID(i);
                if (ImGui::Selectable(d, std::strcmp(d, m->settings.audio_device) == 0)) launcher_model_set_audio_device(m, d);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // The label is asked for again, so a pick made in this frame is already reflected.
        settings_probe_item("##audiodev", launcher_model_audio_device_label(m));
    }

    if (g.spu_hq_supported != 0) {
        row_label_right("High-quality SPU", th, ImGui::GetFrameHeight());
        // Checkbox flips this local copy, not the setting; the model changes only through the
        // toggle. The probe then reports the flipped state.
        bool on = m->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(m);
        settings_probe_item("##spuhq", on ? "on" : "off");
        tip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full original mix; "
            "other unsupported mixes fall back after verification. No extra delay is added.");
    }

    if (g.msu1_supported != 0) {
        bool on = m->settings.msu1_enabled != 0;
        if (ImGui::Checkbox(T("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
        if (!launcher_empty(g.msu1_note)) {
            ImGui::SameLine(0.0f, 6.0f);
            ImGui::TextColored(im_color(th.accent), "(?)");
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::PushTextWrapPos(360.0f);
                ImGui::TextUnformatted(T(g.msu1_note));
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
        }
        ImGui::SameLine(0.0f, 14.0f);
        char shown[512];
        // The path gets what remains after the 78 wide button and a gap, but at least 50.
        elide_left(m->settings.msu1_dir[0] != '\0' ? m->settings.msu1_dir : T("(not set)"),
                   std::max(50.0f, ImGui::GetContentRegionAvail().x - 78.0f - th.gap_s), shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(im_color(th.text_muted), "%s", shown);
        ImGui::SameLine();
        const float room = ImGui::GetContentRegionAvail().x - 78.0f;
        // Pushes the button to the right edge. When the row is already too narrow, it simply
        // follows the path.
        if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room);
        // The callback keeps the model pointer, so the model must still exist when the picker
        // calls it.
        if (ImGui::Button(T("Browse"), ImVec2(78, 30)))
            ui_pick_folder(m, "Select MSU-1 music folder", [m](const char* p) { msu1_picked(m, p); });
    }

    if (g.languages != nullptr && g.language_count > 0) {
        ImGui::Dummy(ImVec2(0, 6));
        eyebrow_tracked("LOCALIZATION");
        const float w = settings_cycle_w(m, "Language", th, launcher_model_cycle_language, launcher_model_language_label);
        row_label_right("Language", th, w);
        if (ImGui::Button(launcher_model_language_label(m), ImVec2(w, 30))) launcher_model_cycle_language(m);
        settings_probe_item("Language", launcher_model_language_label(m));
    }
}

void panel_audio_draw(LauncherModel* m, const LauncherTheme* th)
{
    if (m == nullptr || th == nullptr) return;
    // This must stay the same test as in draw_settings. If they disagreed, a box that fills its
    // parent could sit in a parent that sizes itself to its content.
    const bool automatic = many_audio_rows(m) || !g_settings_two_col;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (automatic) {
        if (ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                              ImGuiWindowFlags_NavFlattened))
            draw_audio_controls(m, *th);
    } else {
        // In fixed mode the box fills the height its parent leaves and does not scroll.
        if (ImGui::BeginChild("audio", ImVec2(0, ImGui::GetContentRegionAvail().y), ImGuiChildFlags_Border,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened))
            draw_audio_controls(m, *th);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

//---- solar ---------------------------------------------------------------------------------------------------
// The two edit rows of the live source: their buffers outlive view changes until saved or cancelled.
static char s_zip_buf[16];
static bool s_zip_editing = false;
static char s_cc_buf[8];
static bool s_cc_editing = false;

// One row's texts, buffer and setter, built afresh for each draw. The buffer and the editing flag
// live in the statics above, so the edit survives between frames. stored must not be null, as its
// first byte is read.
struct SolarEdit {
    const char* label;
    const char* input_id;
    const char* save_id;
    const char* cancel_id;
    const char* edit_id;
    char*       buf;
    size_t      size;
    bool*       editing;
    float       min_w;
    const char* stored;
    const char* empty_text;
    void (*store)(LauncherModel*, const char*);
};

// Places the next item, width wide, flush with the right edge of the current line, or right after
// the previous item when there is no spare room.
static void right_edge(float width)
{
    ImGui::SameLine();
    const float room = ImGui::GetContentRegionAvail().x - width;
    if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room);
}

static void solar_edit_row(LauncherModel* m, const LauncherTheme& th, const SolarEdit& e)
{
    row_label(e.label, th);
    if (*e.editing) {
        // 156 is the two 78 wide buttons. With 400 available and a gap of 8 the field gets 400 -
        // 156 - 16 = 228; with 220 it would get 48 and is raised to min_w.
        const float w = std::max(e.min_w, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * th.gap_s);
        ImGui::SetNextItemWidth(w);
        const bool enter = ImGui::InputText(e.input_id, e.buf, e.size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0.0f, th.gap_s);
        const bool save = ImGui::Button(T(e.save_id), ImVec2(78, 30));
        ImGui::SameLine(0.0f, th.gap_s);
        const bool cancel = ImGui::Button(T(e.cancel_id), ImVec2(78, 30));
        // Enter and the save button do the same thing. Cancelling leaves the typed text in the
        // buffer, where the next edit overwrites it.
        if (enter || save) {
            e.store(m, e.buf);
            *e.editing = false;
        } else if (cancel) {
            *e.editing = false;
        }
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (e.stored[0] != '\0') ImGui::TextColored(im_color(th.text), "%s", e.stored);
    else ImGui::TextColored(im_color(th.text_muted), "%s", T(e.empty_text));
    settings_probe_item(e.label, e.stored[0] != '\0' ? e.stored : e.empty_text);
    right_edge(78.0f);
    if (ImGui::Button(T(e.edit_id), ImVec2(78, 30))) {
        // Editing starts from the stored value, so text abandoned by an earlier cancel does not
        // come back.
        std::snprintf(e.buf, e.size, "%s", e.stored);
        *e.editing = true;
    }
}

static void draw_solar_controls(LauncherModel* m, const LauncherTheme& th)
{
    MorvexLauncherCSettings& s = m->settings;
    eyebrow_tracked("SOLAR SENSOR");
    row_label("Light source", th);
    // Two buttons of 96 and the gap between them, so the pair ends at the right edge.
    right_edge(192.0f + th.gap_s);
    if (ImGui::Button(T(s.solar_source == 0 ? "Live ✓" : "Live"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
    tip("Read the current sunlight where you are.");
    ImGui::SameLine(0.0f, th.gap_s);
    if (ImGui::Button(T(s.solar_source == 1 ? "Fixed ✓" : "Fixed"), ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
    tip("Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0, 4));
    // The fixed source needs only its level, so the rows of the live source are skipped. An edit
    // left open there is still open on switching back.
    if (s.solar_source == 1) {
        row_label("Level", th);
        right_edge(200.0f);
        int step = s.solar_manual_step;
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
        return;
    }
    solar_edit_row(m, th, {"Postal code", "##solarzip", "Save", "Cancel", "Edit", s_zip_buf, sizeof s_zip_buf, &s_zip_editing,
                           80.0f, s.solar_zip, "(not set — sensor stays dark)", launcher_model_set_solar_zip});
    ImGui::Dummy(ImVec2(0, 4));
    // The ##cc suffixes are not displayed but count towards the ID, which keeps these buttons
    // apart from those of the postal code when both rows are in the same mode.
    solar_edit_row(m, th, {"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", s_cc_buf, sizeof s_cc_buf, &s_cc_editing,
                           60.0f, s.solar_country, "us", launcher_model_set_solar_country});
    ImGui::Dummy(ImVec2(0, 4));
    row_label("Full sun", th);
    right_edge(200.0f);
    // A stored value of 0 or less shows as 900 without being written; the setting changes only
    // when the slider is moved.
    int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m²")) launcher_model_set_solar_full_sun(m, full);
    tip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

void panel_solar_draw(LauncherModel* m, const LauncherTheme* th)
{
    if (m == nullptr || th == nullptr) return;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Unlike the audio panel, this box sizes itself to its content in either layout, since its row
    // count depends on the chosen source.
    if (ImGui::BeginChild("solar", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NavFlattened))
        draw_solar_controls(m, *th);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}
