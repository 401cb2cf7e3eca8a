// launcher_assist.cpp - the host's optional assist mode and its shortcut
// bindings: how a gamepad shortcut value reads, when the gamepad column is
// offered, and the Assist Tools view with its shortcut table (which the
// controller configuration view shows too, in its compact form).
//
// A gamepad shortcut value is 0 or less for none, 1..99 a button (value - 1),
// 100..999 an axis direction (axis value / 2 - 50, positive when odd) and
// 1000 and above a chord (bit b of value - 1000 for button b). On the PS1 a
// single button or axis fires only with Select held, so its cell says so.
// A shortcut that is one of the game's hotkeys keeps its keyboard key in
// config.ini's "KeyMap" only, so this table and the Hotkeys panel show and
// write the same key.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "binds/launcher_binds.h"
#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_theme.h"
#include "views/launcher_input_views.h"
#include "views/launcher_views.h"

// Draws the shortcut bindings held in the model and turns clicks into capture requests. The label
// functions translate stored numbers into text, the availability test decides whether the table
// has two or three columns, and the table combines both for each shortcut. A click here stores no
// binding: it asks the model to start a capture, and the table then reads the model's capture
// fields on every frame to show which cell is listening. The Assist Tools view puts the mode
// switch, the speed slider, the table and its reset button together.
static const char* T(const char* s) { return launcher_i18n_text(s); }

static bool is_psx(const LauncherModel* m) { return launcher_model_profile_is(m, "psx") != 0; }

//---- labels ------------------------------------------------------------------------------------------------------
const char* settings_pad_button_label(int button)
{
    const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
    if (name == nullptr || name[0] == '\0') return "button";
    // Only these five SDL names are replaced; any other name passes through as SDL spells it, and
    // a button SDL has no name for has already become "button" above.
    static const char* const kRenames[][2] = {
        {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"},
    };
    for (const auto& r : kRenames)
        if (std::strcmp(name, r[0]) == 0) return r[1];
    return name;
}

void settings_pad_label(int32_t value, char* out, size_t size)
{
    if (out == nullptr || size == 0) return;
    char buf[96];
    // A value of exactly 1000 is a chord with no buttons in its mask, so it reads as unbound just
    // like 0 or a negative value. The tests below run in ascending order, each relying on the
    // smaller ranges being gone.
    if (value <= 0 || value == 1000) {
        std::snprintf(buf, sizeof buf, "%s", T("(unbound)"));
    } else if (value < 100) {
        std::snprintf(buf, sizeof buf, "%s", settings_pad_button_label(value - 1));
    } else if (value < 1000) {
        // Two values share each axis because the division drops the odd bit: 100 and 101 both give
        // 50 - 50 = 0, shown as "leftx-" and "leftx+", while 103 gives 51 - 50 = 1, "lefty+".
        const char* axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(value / 2 - 50));
        std::snprintf(buf, sizeof buf, "%s%c", axis != nullptr && axis[0] != '\0' ? axis : "axis", value % 2 != 0 ? '+' : '-');
    } else {
        // Example: 1003 leaves mask 3, bits 0 and 1, so the loop writes "a + b". Names come out in
        // button-number order, whatever order the buttons were pressed in.
        const uint32_t mask = static_cast<uint32_t>(value - 1000);
        size_t len = 0;
        buf[0] = '\0';
        for (int b = 0; b < 32; b++) {
            if ((mask & (1u << b)) == 0) continue;
            const int n = std::snprintf(buf + len, sizeof buf - len, "%s%s", len > 0 ? " + " : "", settings_pad_button_label(b));
            if (n < 0 || static_cast<size_t>(n) >= sizeof buf - len) break;   // the label is cut at 95 characters
            len += static_cast<size_t>(n);
        }
    }
    std::snprintf(out, size, "%s", buf);
}

// The cell of a shortcut's gamepad value; see the file header for the PS1 prefix.
static void pad_cell_label(const LauncherModel* m, int32_t value, char* out, size_t size)
{
    char label[96];
    settings_pad_label(value, label, sizeof label);
    // The range covers single buttons and axis directions only. Unbound values and chords from
    // 1000 up fire without the extra Select, so they keep their plain label.
    if (is_psx(m) && value >= 1 && value <= 999) {
        char prefixed[112];
        std::snprintf(prefixed, sizeof prefixed, "select + %s", label);
        std::snprintf(out, size, "%s", prefixed);
    } else {
        std::snprintf(out, size, "%s", label);
    }
}

//---- availability --------------------------------------------------------------------------------------------
bool assist_pad_column_available(const LauncherModel* m)
{
    // Outside the PS1 profile the column does not depend on Player 1's pad; a missing model or
    // profile also counts as available.
    if (m == nullptr || m->profile == nullptr || !is_psx(m)) return true;
    // Source 2 is the gamepad choice; with any other source a connected pad does not bring the
    // column back.
    if (m->settings.player_source[0] != 2) return false;
    const char* guid = m->settings.player_pad_name[0];
    // Either match is enough. The instance id finds the very device assigned, with 0 meaning none;
    // the GUID, which is what player_pad_name holds here, still matches when the instance id does
    // not. Empty GUIDs are skipped so that two blanks never count as the same pad.
    for (int i = 0; i < g_pad_count && i < 8; i++) {
        if (m->pad_instance[0] != 0 && g_pads[i].instance_id == m->pad_instance[0]) return true;
        if (guid[0] != '\0' && g_pads[i].guid[0] != '\0' && std::strcmp(guid, g_pads[i].guid) == 0) return true;
    }
    return false;
}

static int shortcut_count(const LauncherModel* m)
{
    // The host supplies this count, so it is held to 0..8 here; each loop over the shortcuts in
    // this view takes its bound from this function.
    const int n = m->info.host_shortcut_count;
    return n < 0 ? 0 : n > 8 ? 8 : n;
}

void draw_assist_pad_chord_hint(LauncherModel* m, const LauncherTheme* theme)
{
    if (!is_psx(m)) return;
    bool single = false;
    // Looks for one shortcut bound to a lone button or axis and stops at the first. With only
    // chords or unbound entries the hint would be pointless, so nothing is drawn.
    for (int i = 0; i < shortcut_count(m) && !single; i++)
        single = m->settings.assist_pads[i] >= 1 && m->settings.assist_pads[i] <= 999;
    if (!single) return;
    const char* hint = T("Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select.");
    ImGui::TextColored(im_color(theme->text_muted), "%s", hint);
    input_probe_text(hint);
}

//---- the shortcut table ---------------------------------------------------------------------------------------
static bool capture_button(const char* label, float width, bool captured, const LauncherTheme* theme)
{
    // The pop below tests the same unchanged flag, which keeps ImGui's colour stack balanced.
    if (captured) ImGui::PushStyleColor(ImGuiCol_Button, im_color(theme->accent));
    const bool clicked = ImGui::Button(label, ImVec2(width, 0));
    if (captured) ImGui::PopStyleColor();
    input_probe_item(label, true, captured);
    return clicked;
}

static void key_name(int32_t code, char* out, size_t size)
{
    // The range check keeps 0, negative and too large codes away from SDL; a valid scancode
    // without a name also ends up as unbound.
    const char* name = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    std::snprintf(out, size, "%s", name != nullptr && name[0] != '\0' ? name : T("(unbound)"));
}

// The keyboard cell: a shortcut that is a hotkey of the game shows that
// hotkey's key (config.ini's "KeyMap", as the Hotkeys panel does), any
// other the scancode the host keeps in its settings.
static void shortcut_key_label(const LauncherModel* m, int shortcut, char* out, size_t size)
{
    // A negative result means the shortcut is not one of the game's hotkeys, so its key comes from
    // assist_keys.
    const int hotkey = launcher_binds_shortcut_hotkey(m, shortcut);
    if (hotkey < 0) {
        key_name(m->settings.assist_keys[shortcut], out, size);
        return;
    }
    const char* label = m->hotkey_label[hotkey];
    // The model's label is compared with the untranslated marker, and the translation is applied
    // only to what is shown.
    const bool unbound = label[0] == '\0' || std::strcmp(label, "(unbound)") == 0;
    std::snprintf(out, size, "%s", unbound ? T("(unbound)") : label);
}

void draw_assist_shortcut_table(LauncherModel* m, const LauncherTheme* theme, bool compact)
{
    const int n = shortcut_count(m);
    // Read once, so that the column count, the headers and the cells of every row agree for the
    // whole frame.
    const bool pad_column = assist_pad_column_available(m);
    const int columns = pad_column ? 3 : 2;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | (compact ? ImGuiTableFlags_SizingStretchProp : 0);
    // ImGui wants EndTable only after a BeginTable that returned true, so this return skips it,
    // along with the notes under the table.
    if (!ImGui::BeginTable(compact ? "controller_assist_binds" : "assist_binds", columns, flags)) return;
    input_probe_table(columns);
    if (compact) {
        ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    } else {
        ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        if (pad_column) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
    }
    ImGui::TableHeadersRow();
    // ImGui measures a negative width back from the right edge, so compact buttons fill their
    // stretching column; the fixed 170 fits inside the 180 wide columns.
    const float width = compact ? -1.0f : 170.0f;
    for (int i = 0; i < n; i++) {
        // ImGui builds a button's identity from its label, and several cells can read "(unbound)"
        // at once. The row number plus "key" or "pad" keeps them apart, and each push needs its
        // pop before the row ends.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        const char* name = m->info.host_shortcut_labels[i] != nullptr ? m->info.host_shortcut_labels[i] : "";
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(T(name));
        // During an assist capture, capture_button holds the shortcut's index rather than a pad
        // button. The assist_capture_active test keeps other captures from lighting up a row here,
        // and capture_pad then picks the cell within the row.
        const bool here = m->capture_active && m->assist_capture_active && m->capture_button == i;
        char label[128];
        ImGui::TableNextColumn();
        ImGui::PushID("key");
        if (here && !m->capture_pad) std::snprintf(label, sizeof label, "%s", T(compact ? "[ key... ]" : "[ press a key... ]"));
        else shortcut_key_label(m, i, label, sizeof label);
        // The label was chosen before the click, so the prompt appears from the next frame on.
        if (capture_button(label, width, here && !m->capture_pad, theme)) launcher_model_begin_assist_capture(m, i, false);
        ImGui::PopID();
        if (pad_column) {
            ImGui::TableNextColumn();
            ImGui::PushID("pad");
            if (here && m->capture_pad) std::snprintf(label, sizeof label, "%s", T(compact ? "[ button... ]" : "[ press a button... ]"));
            else pad_cell_label(m, m->settings.assist_pads[i], label, sizeof label);
            if (capture_button(label, width, here && m->capture_pad, theme)) launcher_model_begin_assist_capture(m, i, true);
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    // The column can only be missing under the PS1 profile, so the text explains which of the two
    // conditions failed: a gamepad is selected but not found, or another source is selected.
    if (pad_column) {
        draw_assist_pad_chord_hint(m, theme);
    } else {
        const char* why = m->settings.player_source[0] == 2
                              ? T("Controller shortcuts hidden: Player 1's gamepad is not connected.")
                              : T("Controller shortcuts hidden: set Player 1's input source to a gamepad.");
        ImGui::TextColored(im_color(theme->text_muted), "%s", why);
        input_probe_text(why);
    }
}

static void listening_line(const LauncherModel* m, const LauncherTheme* theme)
{
    // Other captures also set capture_active, so both flags are needed before this line belongs
    // here.
    if (!m->capture_active || !m->assist_capture_active) return;
    const char* text = T("Listening... (Esc cancels, Backspace unbinds)");
    ImGui::TextColored(im_color(theme->warn), "%s", text);
    input_probe_text(text);
}

//---- the Assist Tools view ------------------------------------------------------------------------------------
static void muted_wrapped(const char* text, const LauncherTheme* theme)
{
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(theme->text_muted));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    input_probe_text(text);
}

void draw_assist_tools(LauncherModel* m, const LauncherTheme* theme)
{
    if (m == nullptr || theme == nullptr) return;
    // Unlike a table, a child window must be closed with EndChild even when BeginChild returns
    // false.
    if (!ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        ImGui::EndChild();
        return;
    }
    const MorvexLauncherCGameInfo& g = m->info;
    // Chooses only the wording of the heading, subtitle and reset button; the table appears in
    // either case.
    const bool offers = g.assist_controls_supported != 0;
    eyebrow_tracked(T("ASSIST TOOLS / CHEATS"));
    bool on = m->settings.assist_tools != 0;
    if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools = on ? 1 : 0;
    input_probe_item("Enable Assist Tools / Cheats", true, on);
    ImGui::Dummy(ImVec2(0, 6));
    muted_wrapped(g.assist_intro != nullptr && g.assist_intro[0] != '\0'
                      ? g.assist_intro
                      : T("This optional host mode enables game-specific convenience features. The game window should "
                          "disclose when it is active."),
                  theme);
    // A fixed factor above 1 leaves nothing to choose, and neither does an empty range such as 2
    // to 2, so the slider is left out.
    if (g.fast_forward_fixed <= 1 && g.fast_forward_max > g.fast_forward_min) {
        ImGui::Dummy(ImVec2(0, 8));
        eyebrow_tracked(T("FAST-FORWARD SPEED"));
        const char* sub = T("Target emulation speed while Fast-forward is held or latched.");
        ImGui::TextColored(im_color(theme->text_muted), "%s", sub);
        input_probe_text(sub);
        ImGui::SetNextItemWidth(360.0f);
        // The slider works on a copy that is stored only when it reports a change, so merely
        // showing the page leaves the saved speed alone.
        int speed = m->settings.fast_forward_speed;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, g.fast_forward_min, g.fast_forward_max, "%dx"))
            m->settings.fast_forward_speed = speed;
        input_probe_slider(g.fast_forward_max);
    }
    // The table indexes the label array without testing the pointer itself, so a caller has to
    // rule out null first, as this condition does.
    if (lm_bindings_in_settings(m) && shortcut_count(m) > 0 && g.host_shortcut_labels != nullptr) {
        ImGui::Dummy(ImVec2(0, 8));
        eyebrow_tracked(T(offers ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
        const char* sub = T(offers ? "Global controls; they only operate while Assist Tools is enabled."
                                   : "Press a controller button or chord.");
        ImGui::TextColored(im_color(theme->text_muted), "%s", sub);
        input_probe_text(sub);
        draw_assist_shortcut_table(m, theme, false);
        // Kept untranslated because the probe below receives the English text while the button
        // shows the translation.
        const char* reset = offers ? "Reset Assist Controls" : "Reset Host Shortcuts";
        if (ImGui::Button(T(reset))) {
            launcher_model_reset_assist_bindings(m);
            // A shortcut that is a hotkey shows the hotkey's key instead of the one in
            // assist_keys, so each of these also goes through the hotkey's own reset.
            for (int i = 0; i < shortcut_count(m); i++) {
                const int hotkey = launcher_binds_shortcut_hotkey(m, i);
                if (hotkey >= 0) launcher_binds_reset_hotkey(m, hotkey);
            }
        }
        input_probe_item(reset, true, false);
        listening_line(m, theme);
    }
    ImGui::EndChild();
}
