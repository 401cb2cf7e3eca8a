// launcher_hotkeys_input.cpp - two panels of the settings page: "hotkeys",
// where the player rebinds the in-game hotkeys (the capture itself runs in
// launcher_capture_routing.cpp), and "input", the console-wide switches of
// the multitap, its analog option and the virtual stylus.
//
// The hotkeys listed are the profile's mask, or 0..10 without a profile;
// the solar hotkeys (11..13) and "Open launcher" (16) join only when the
// host enables them.
#include <imgui.h>

#include <cstdio>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_theme.h"
#include "views/launcher_input_views.h"
#include "views/launcher_views.h"

// Both panels are redrawn from LauncherModel on each frame and keep no state of their own. The
// hotkeys panel gets a bit mask from launcher_visible_hotkeys, measures the names it selects and
// lays them out in a table. A click there only starts a capture in the model, and later frames
// show its progress and result through the capture fields and hotkey_label. The input panel passes
// its available switches to input_switch, which calls back into the model. Probe calls must come
// straight after the widget they record, because they read Dear ImGui's last item.
static const char* T(const char* s) { return launcher_i18n_text(s); }

static constexpr float kHotkeyButtonWidth = 130.0f;
static constexpr float kHotkeyColumnWidth = 280.0f;   // one column per 280 pixels, 1..3

// Starts from the base mask and ORs in the host's extras: 0x3800 is 0x800 + 0x1000 + 0x2000, which
// are bits 11, 12 and 13. The last AND drops bits at or above LAUNCHER_HOTKEYS, so a caller can
// use a set bit as an index into the hotkey labels.
uint32_t launcher_visible_hotkeys(const LauncherModel* m)
{
    uint32_t mask = m->profile != nullptr ? m->profile->hotkey_mask : 0x7FFu;
    if (m->have_info && m->info.solar_supported != 0) mask |= 0x3800u;
    if (m->have_info && m->info.hotkeys_option != 0) mask |= 1u << 16;
    return mask & ((1u << LAUNCHER_HOTKEYS) - 1);
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* theme)
{
    if (m == nullptr || theme == nullptr) return;
    if (!ImGui::BeginChild("hotkeys", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        // Dear ImGui wants EndChild even when BeginChild returned false, so this early exit must
        // keep it.
        ImGui::EndChild();
        return;
    }
    eyebrow_tracked(T("HOTKEYS"));
    const uint32_t mask = launcher_visible_hotkeys(m);
    // The cast rounds down before the clamp: 700 pixels give 2 columns, 200 give 0 and so 1, and
    // 1200 give 4 and so 3.
    int columns = static_cast<int>(ImGui::GetContentRegionAvail().x / kHotkeyColumnWidth);
    columns = columns < 1 ? 1 : columns > 3 ? 3 : columns;
    // This first pass finds the widest visible name so that the buttons line up. If it is 100
    // pixels wide, label_w becomes 116, and a 60 pixel name is then followed by 56 pixels of
    // space.
    float label_w = 0.0f;
    for (int i = 0; i < LAUNCHER_HOTKEYS; i++) {
        if ((mask & (1u << i)) == 0) continue;
        const float w = ImGui::CalcTextSize(T(launcher_hotkey_name(i))).x;
        if (w > label_w) label_w = w;
    }
    label_w += 16.0f;
    if (ImGui::BeginTable("hk", columns)) {
        input_probe_table(columns);
        for (int i = 0; i < LAUNCHER_HOTKEYS; i++) {
            if ((mask & (1u << i)) == 0) continue;
            ImGui::TableNextColumn();
            // Unbound rows share the same button text and suffix, so the row index is what keeps
            // their ids apart.
            ImGui::PushID(i);
            const char* name = T(launcher_hotkey_name(i));
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(im_color(theme->text_muted), "%s", name);
            ImGui::SameLine(0.0f, label_w - ImGui::CalcTextSize(name).x);
            const bool here = m->hotkey_capture_active && m->hotkey_capture_index == i;
            const char* label = here ? T("[ press... ]") : m->hotkey_label[i][0] != '\0' ? m->hotkey_label[i] : T("(unbound)");
            if (here) ImGui::PushStyleColor(ImGuiCol_Button, im_color(theme->accent));
            char id[64];
            std::snprintf(id, sizeof id, "%s##hkb", label);
            if (ImGui::Button(id, ImVec2(kHotkeyButtonWidth, 0))) launcher_model_begin_hk_capture(m, i);
            // Tests the value taken before the button, as the push did. A click may start a
            // capture in between, and reading the model again here could unbalance the style
            // stack.
            if (here) ImGui::PopStyleColor();
            input_probe_item(launcher_hotkey_name(i), true, here);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

// One switch of the input panel; a change toggles the model when it differs.
static void input_switch(bool* first, const char* label, int on, void (*toggle)(LauncherModel*), LauncherModel* m,
                         const char* tip, const LauncherTheme* theme)
{
    if (!*first) ImGui::Dummy(ImVec2(0, theme->gap_s));
    *first = false;
    bool v = on != 0;
    // The checkbox edits a local copy, since the model offers a toggle and not a setter. The probe
    // below still records the state from before the click.
    if (ImGui::Checkbox(T(label), &v) && v != (on != 0)) toggle(m);
    input_probe_item(label, true, on != 0);
    if (tip != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(320.0f);
        ImGui::TextUnformatted(T(tip));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* theme)
{
    if (m == nullptr || theme == nullptr) return;
    if (!ImGui::BeginChild("input", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        ImGui::EndChild();
        return;
    }
    eyebrow_tracked(T("INPUT"));
    input_probe_item("INPUT", true, false);
    bool first = true;
    if (launcher_model_multitap_available(m) != 0)
        input_switch(&first, "Multitap", launcher_model_multitap_enabled(m), launcher_model_toggle_multitap, m,
                     "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                     "ports. Netplay lobbies with 3 or more players always use multitap.",
                     theme);
    if (launcher_model_multitap_analog_available(m) != 0)
        input_switch(&first, "Multitap analog (hack)", launcher_model_multitap_analog_enabled(m),
                     launcher_model_toggle_multitap_analog, m,
                     "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital "
                     "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.",
                     theme);
    if (launcher_model_virtual_stylus_available(m) != 0)
        input_switch(&first, "Virtual Stylus", launcher_model_virtual_stylus_enabled(m),
                     launcher_model_toggle_virtual_stylus, m, nullptr, theme);
    ImGui::EndChild();
}
