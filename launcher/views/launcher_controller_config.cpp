// launcher_controller_config.cpp - the controller configuration view: one
// player's source, saved controller profile and deadzone, the mouse, the
// motion sensor, the 3D-camera keys of a camera mod, the button bindings
// (launcher_bindings_editor.cpp), the NES Zapper and the host's shortcuts.
//
// The view is a column of bordered sections, each drawn only when it
// applies; the player is the one launcher_model_open_config recorded. No
// host record field hides the bindings editor, so the bindings, Zapper and
// shortcut sections follow whenever they apply.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "binds/launcher_binds.h"
#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_theme.h"
#include "views/launcher_input_views.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

// The English source string is the lookup key, so helpers such as tip, probe_button and row
// captions take English text and translate it as they draw. The input probe calls for buttons are
// given the untranslated label, which stays the same in every language.
static const char* T(const char* s) { return launcher_i18n_text(s); }

//---- state ----------------------------------------------------------------------------------------------------
static char   s_rename_buf[64];        // the PS1 rename modal's name
// Set by a click in profile_buttons and read by rename_modal later in the same frame. It stays
// true while the modal is up. There is one flag and one name buffer per profile, not per player.
static bool   s_rename_open;
static char   s_snes_rename_buf[64];
static bool   s_snes_rename_open;
static char   s_n64_rename_buf[64];
static bool   s_n64_rename_open;
// Holds a time on ImGui's clock, in seconds: a save at 10.0 shows the message until 12.5. The
// initial 0.0 means that no message is due.
static double s_n64_saved_until = 0.0; // "Input Profile Saved!" of the N64 profile

// The camera actions, in the order of the camera keys, and their gamepad defaults.
static const char* const kActionLabels[12] = {
    "Look up", "Look down", "Look left", "Look right", "Roll left", "Roll right",
    "Zoom in", "Zoom out", "Sprites smaller", "Sprites larger", "Reset camera", "Toggle camera",
};
// Display text only, matched to kActionLabels by index. Changing an entry changes what the table
// says, not what the gamepad does.
static const char* const kActionPadDefaults[12] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-",
    "-", "-", "-", "-", "-", "-",
};

// Without a profile, or with one that has no id, every comparison is false, so the
// profile-specific branches below are all skipped.
static bool profile_is(const LauncherModel* m, const char* id)
{
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}
// Clamped to 0..7 (-1 gives 0, 9 gives 7) because the result indexes per-player arrays. The
// launcher_binds calls in this view take the player counted from 1, hence the "+ 1" at their call
// sites.
static int current_player(const LauncherModel* m)
{
    return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
}

// ImGui wants EndChild after BeginChild whatever BeginChild returned, so callers put EndChild
// outside their "if (section_begin(...))". A false result only means that the contents can be
// skipped this frame.
static bool section_begin(const char* id)
{
    input_probe_section(id);
    return ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                             ImGuiWindowFlags_NavFlattened);   // the D-pad reaches every row
}

// Refers to the item submitted last, so it has to follow its widget directly. Hovering counts on
// disabled items too, which lets a greyed-out button still explain itself.
static void tip(const char* text)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(text));
}

// The button is drawn even when disabled, so the row keeps its layout, and the probe is told of
// the state. A true result guarantees that the button was enabled, so callers need no second
// check.
static bool probe_button(const char* label, const ImVec2& size, bool enabled)
{
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(T(label), size);
    ImGui::EndDisabled();
    input_probe_item(label, enabled, false);
    return clicked && enabled;
}

// The delete button sits at the content's right edge when that lies right of the cursor.
static void right_aligned(float width)
{
    ImGui::SameLine();
    // Both values are window-local, so they can be compared. With content ending at 500 and a
    // width of 130 the edge is 370: a cursor at 300 jumps there, while one at 420 stays put and
    // the button does not cover its neighbours.
    const float edge = ImGui::GetWindowContentRegionMax().x - width;
    if (edge > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(edge);
}

//---- rename modals -------------------------------------------------------------------------------------------------
// One rename modal; Enter or OK with a non-empty name renames and closes.
static void rename_modal(LauncherModel* m, const char* title, const char* prompt, const char* input_id, char* buf,
                         bool* open, void (*rename)(LauncherModel*, int, const char*))
{
    // OpenPopup and BeginPopupModal must run at the same ID level to agree on the popup. That is
    // why the buttons inside the child window only set a flag and the popup is opened here.
    if (*open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // ImGui clears *open itself when the title bar's close button is used. On a false result
    // EndPopup must not be called, hence the early return.
    if (!ImGui::BeginPopupModal(title, open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(T(prompt));
    ImGui::SetNextItemWidth(320.0f);
    // The 64 is the size of all three rename buffers and the limit in open_rename; the buffers and
    // both limits have to change together.
    const bool enter = ImGui::InputText(input_id, buf, 64, ImGuiInputTextFlags_EnterReturnsTrue);
    input_probe_item(input_id, true, false);
    bool close = false;
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) close = true;
    input_probe_item("Cancel", true, false);
    ImGui::SameLine();
    // Read after the input field, so it already reflects what was typed this frame.
    const bool named = buf[0] != '\0';
    // The button comes first in the "||" so that it is always drawn; with enter first,
    // short-circuiting would drop OK from the frame in which Enter is pressed. The outer test also
    // stops Enter from accepting an empty name.
    if ((probe_button("OK", ImVec2(120, 0), named) || enter) && named) {
        rename(m, current_player(m) + 1, buf);
        close = true;
    }
    // The flag and the popup have to go together: with the flag left true, the OpenPopup test at
    // the top would bring the modal back on the next frame.
    if (close) {
        *open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void open_rename(LauncherModel* m, char* buf, bool* open)
{
    // Starts the edit from the current name, cut to 63 characters if longer. Text left over from
    // an earlier, cancelled rename is overwritten here.
    std::snprintf(buf, 64, "%s", m->pad_name[current_player(m)]);
    *open = true;
}

//---- source section ------------------------------------------------------------------------------------------------
static void profile_buttons(LauncherModel* m, const LauncherTheme* th, int p)
{
    // Source 2 is a gamepad, and player_pad_name holds its GUID rather than a readable name.
    // Without both there is no particular controller to save, rename or delete, so the buttons are
    // greyed out.
    const bool on = m->settings.player_source[p] == 2 && m->settings.player_pad_name[p][0] != '\0';
    const int n = p + 1;
    if (profile_is(m, "snes")) {
        ImGui::SameLine();
        if (probe_button("Save Profile", ImVec2(0, 0), on)) launcher_binds_save_snes_gamepad(m, n);
        if (on) tip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
        ImGui::SameLine();
        if (probe_button("Rename", ImVec2(0, 0), on)) open_rename(m, s_snes_rename_buf, &s_snes_rename_open);
        right_aligned(130.0f);
        if (probe_button("Delete Profile", ImVec2(130, 0), on)) launcher_binds_delete_snes_gamepad(m, n);
        tip("Forget this controller's saved profile. The mapping in use is not changed.");
    } else if (profile_is(m, "n64")) {
        ImGui::SameLine();
        if (probe_button("Save Profile", ImVec2(0, 0), on)) {
            launcher_binds_save_n64_gamepad(m, n);
            s_n64_saved_until = ImGui::GetTime() + 2.5;
        }
        if (on) tip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
        ImGui::SameLine();
        if (probe_button("Rename Gamepad", ImVec2(0, 0), on)) open_rename(m, s_n64_rename_buf, &s_n64_rename_open);
        right_aligned(130.0f);
        if (probe_button("Delete Gamepad", ImVec2(130, 0), on)) launcher_binds_delete_n64_gamepad(m, n);
        tip("Forget this controller's saved mapping, name and deadzone.");
        // Tested every frame, not just on the click, which is what keeps the message up for its
        // 2.5 seconds.
        if (ImGui::GetTime() < s_n64_saved_until) {
            ImGui::TextColored(im_color(th->eyebrow), "%s", T("Input Profile Saved!"));
            input_probe_text("Input Profile Saved!");
        }
    } else if (profile_is(m, "psx")) {
        ImGui::SameLine();
        if (probe_button("Rename Gamepad", ImVec2(0, 0), on)) open_rename(m, s_rename_buf, &s_rename_open);
        right_aligned(130.0f);
        if (probe_button("Delete Gamepad", ImVec2(130, 0), on)) launcher_binds_delete_psx_gamepad(m, n);
    }
}

static void source_section(LauncherModel* m, const LauncherTheme* th, int p)
{
    if (section_begin("cfg_src")) {
        char heading[64];
        std::snprintf(heading, sizeof heading, "%s %d", T("CONTROLLER - PLAYER"), p + 1);
        ImGui::TextColored(im_color(th->eyebrow), "%s", heading);
        input_probe_text(heading);
        ImGui::Spacing();
        row_label("Input source", *th);
        ImGui::SetNextItemWidth(200.0f);
        if (ImGui::BeginCombo("##csrc", T(launcher_model_player_src_label(m, p)))) {
            draw_source_selectables(m, p);
            ImGui::EndCombo();
        }
        profile_buttons(m, th, p);
        // Players 3 and up have no dead zone of their own in the host's settings: no row.
        if (launcher_model_has_deadzone(p)) {
            row_label("Deadzone", *th);
            int dz = m->settings.deadzone[p];
            // A value of 50 gives a slider of 0..50, and 70 gives 0..100. Once a drag from 70
            // reaches 50 or less, the next frame's slider ends at 50, so this slider cannot go
            // back above it.
            const int max = dz <= 50 ? 50 : 100;   // a wide range only while the value needs it
            ImGui::SetNextItemWidth(240.0f);
            // AlwaysClamp also limits numbers typed into the slider with Ctrl+click, so the setter
            // gets only 0..max.
            if (ImGui::SliderInt("##dz", &dz, 0, max, "%d%%", ImGuiSliderFlags_AlwaysClamp))
                launcher_model_set_deadzone(m, p, dz);
            input_probe_slider(max);
        }
    }
    ImGui::EndChild();
    // The modals are submitted after EndChild, at the outer window's ID level, and on every frame,
    // even when the section itself is clipped.
    rename_modal(m, "Rename Controller", "Display name for this controller:", "##snes_rename_pad", s_snes_rename_buf,
                 &s_snes_rename_open, launcher_binds_rename_snes_gamepad);
    // Id, buffer, flag and callback must all come from the same profile, so the four conditions
    // have to stay alike. Every profile other than N64 falls to the PS1 set, whose flag is set
    // only by the PS1 button.
    rename_modal(m, "Rename Gamepad", "Display name for this gamepad:",
                 profile_is(m, "n64") ? "##n64_rename_pad" : "##rename_pad",
                 profile_is(m, "n64") ? s_n64_rename_buf : s_rename_buf,
                 profile_is(m, "n64") ? &s_n64_rename_open : &s_rename_open,
                 profile_is(m, "n64") ? launcher_binds_rename_n64_gamepad : launcher_binds_rename_psx_gamepad);
}

//---- mouse and motion ----------------------------------------------------------------------------------------------
static void mouse_section(LauncherModel* m, const LauncherTheme* th)
{
    if (section_begin("cfg_mouse")) {
        eyebrow_tracked(T("MOUSE"));
        row_label("Sensitivity", *th);
        ImGui::SetNextItemWidth(200.0f);
        float sens = m->settings.mouse_sensitivity;
        if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
        bool inv_x = m->settings.mouse_invert_x != 0, inv_y = m->settings.mouse_invert_y != 0;
        // Checkbox flips only the local copy, which is then dropped; the model call makes the
        // change, and the next frame reads the setting afresh.
        if (ImGui::Checkbox(T("Invert X"), &inv_x)) launcher_model_toggle_mouse_invert_x(m);
        if (ImGui::Checkbox(T("Invert Y"), &inv_y)) launcher_model_toggle_mouse_invert_y(m);
        // Zero without a profile, so every binding then counts as out of range and
        // m->profile->buttons is never reached through a null pointer.
        const int buttons = m->profile != nullptr ? m->profile->button_count : 0;
        static const char* const kRows[3] = {"Left click", "Right click", "Middle click"};
        for (int r = 0; r < 3; r++) {
            // The three combos share the id "##mbtn"; the pushed row number is what keeps them
            // apart.
            ImGui::PushID(r);
            row_label(kRows[r], *th);
            // An index into the profile's buttons. -1 is what "None" stores, and an index past the
            // end, such as 8 with eight buttons, is shown as "None" too.
            const int bind = m->settings.mouse_button_bind[r];
            const char* shown = bind < 0 || bind >= buttons ? T("None") : T(m->profile->buttons[bind].name);
            ImGui::SetNextItemWidth(200.0f);
            if (ImGui::BeginCombo("##mbtn", shown)) {
                if (ImGui::Selectable(T("None"), bind < 0 || bind >= buttons)) launcher_model_set_mouse_bind(m, r, -1);
                for (int b = 0; b < buttons; b++) {
                    // Keeps the entries distinct even if two buttons have the same translated
                    // name.
                    ImGui::PushID(b);
                    if (ImGui::Selectable(T(m->profile->buttons[b].name), bind == b)) launcher_model_set_mouse_bind(m, r, b);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

// Player 1's gamepad as the gyro source: by instance when stored (else by GUID).
static const LauncherPadInfo* gyro_pad(const LauncherModel* m)
{
    // Only player 1's settings are looked at, which matches the view drawing the motion section
    // for player 1 alone.
    if (m->settings.player_source[0] != 2 || g_pad_count <= 0) return nullptr;
    const char* guid = m->settings.player_pad_name[0];
    // The instance is tried first because two pads of the same model can share a GUID. The zero
    // test sits in the loop condition, so an unset instance matches nothing.
    for (int i = 0; i < g_pad_count && i < 8 && m->pad_instance[0] != 0; i++)
        if (g_pads[i].instance_id == m->pad_instance[0]) return &g_pads[i];
    // Also reached when an instance is stored but no listed pad has it, for example after a
    // reconnect gave the pad a new instance id.
    for (int i = 0; i < g_pad_count && i < 8 && guid[0] != '\0'; i++)
        if (std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    return nullptr;
}

static void motion_section(LauncherModel* m, const LauncherTheme* th)
{
    if (section_begin("cfg_motion")) {
        eyebrow_tracked(T("MOTION"));
        row_label("Gyro sensitivity", *th);
        ImGui::SetNextItemWidth(200.0f);
        float sens = m->settings.gyro_sensitivity;
        if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
        const LauncherPadInfo* pad = gyro_pad(m);
        const bool sensor = pad != nullptr && pad->gyro_valid != 0;
        // Without a sensor the rate is 0, so the needle rests in the centre, drawn in the warning
        // colour.
        const float rate = sensor ? pad->gyro : 0.0f;
        // The sign is reversed: 2 rad/s at sensitivity 1.0 gives -256, left of centre. 4 rad/s at
        // 4.0 would give -2048 and is held at -1536, so the needle cannot leave the meter.
        float out = rate * -128.0f * m->settings.gyro_sensitivity;
        out = out < -1536.0f ? -1536.0f : out > 1536.0f ? 1536.0f : out;
        const char* line = pad == nullptr ? T("No gyro controller detected") : !sensor ? T("Selected controller has no gyro sensor") : pad->name;
        ImGui::TextUnformatted(line);
        input_probe_text(line);

        const float w = ImGui::GetContentRegionAvail().x < 360.0f ? ImGui::GetContentRegionAvail().x : 360.0f;
        // Taken before the button below moves the cursor; all of the drawing is placed relative to
        // it.
        const ImVec2 a = ImGui::GetCursorScreenPos();
        // Draw-list calls reserve no layout space, so this invisible item does. Its width is kept
        // at 1 or more because ImGui does not accept an item of zero size here.
        ImGui::InvisibleButton("##gyro_meter", ImVec2(w > 1.0f ? w : 1.0f, 26.0f));
        const ImVec2 b(a.x + w, a.y + 26.0f);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(a, b, im_u32(th->surface), th->radius);
        dl->AddRect(a, b, im_u32(th->border), th->radius, 0, 1.0f);
        const float cx = a.x + w * 0.5f;
        // Five ticks a fifth of the width apart: at 360 pixels they lie 72 apart, from -144 to
        // +144 around the centre, whose tick is thicker.
        for (int t = -2; t <= 2; t++) {
            const float x = cx + static_cast<float>(t) * w / 5.0f;
            dl->AddLine(ImVec2(x, a.y + 7.0f), ImVec2(x, b.y - 7.0f), im_u32(t == 0 ? th->text_muted : th->border),
                        t == 0 ? 2.0f : 1.0f);
        }
        // Full output reaches half the width: at 360 pixels, -256 puts the needle 30 pixels left
        // of the centre.
        const float pos = cx + w * (out / 1536.0f) * 0.5f;
        // The corners swap with the sign because AddRectFilled expects the upper-left one first.
        if (out != 0.0f)
            dl->AddRectFilled(ImVec2(out < 0 ? pos : cx, a.y + 9.0f), ImVec2(out < 0 ? cx : pos, b.y - 9.0f), im_u32(th->accent), 3.0f);
        dl->AddLine(ImVec2(pos, a.y + 3.0f), ImVec2(pos, b.y - 3.0f), im_u32(sensor ? th->ok : th->warn), 3.0f);
        ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", static_cast<double>(out), static_cast<double>(rate));
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(th->text_muted));
        ImGui::TextWrapped("%s", T("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                   "available as a fallback."));
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

//---- 3D camera -----------------------------------------------------------------------------------------------------
static bool camera_feature_enabled(const LauncherModel* m)
{
    // The provider is optional, and so are its callbacks; if either one is missing, no camera mod
    // is taken to be enabled.
    const MorvexLauncherCModProvider* mp = m->info.mod_provider;
    if (mp == nullptr || mp->feature_count == nullptr || mp->feature_get == nullptr) return false;
    const int n = mp->feature_count(mp->user);
    // The count comes from the host, so the cap bounds the work of a loop that runs each frame
    // while player 1's view is open.
    for (int i = 0; i < n && i < 4096; i++) {
        MorvexLauncherCModFeature f;
        // Cleared on every pass, so a field the callback leaves unset reads as 0 and not as
        // garbage.
        std::memset(&f, 0, sizeof f);
        if (mp->feature_get(mp->user, i, &f) == 0) continue;
        if (f.enabled != 0 && f.camera_controls != 0) return true;
    }
    return false;
}

static void camera_section(LauncherModel* m, const LauncherTheme* th)
{
    // Runs before the table reads camera_label, and outside the section test, so a clipped section
    // refreshes as well.
    launcher_binds_refresh_camera(m);
    if (section_begin("cfg_camera")) {
        eyebrow_tracked(T("3D CAMERA"));
        ImGui::TextColored(im_color(th->text_muted), "%s",
                           T("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                             "keyboard actions use the numpad."));
        if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
            ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableSetupColumn(T("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableHeadersRow();
            for (int i = 0; i < 12; i++) {
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(T(kActionLabels[i]));
                ImGui::TableNextColumn();
                // Taken once, before the button: a click starts a capture and can change the
                // model, and testing the model again for the pop could unbalance ImGui's style
                // stack.
                const bool here = m->camera_capture_active && m->camera_capture_index == i;
                if (here) ImGui::PushStyleColor(ImGuiCol_Button, im_color(th->accent));
                char label[64];
                // ImGui hides what follows "##", and the suffix keeps the id from being empty when
                // a label is. Rows with equal labels are told apart by PushID(i).
                std::snprintf(label, sizeof label, "%s##cam", here ? T("[ press a key... ]") : m->camera_label[i]);
                // Only starts the capture. The key arrives later through try_capture, which stores
                // its scancode for this index, or 0 for Backspace, and ends the capture.
                if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_camera_capture(m, i);
                if (here) ImGui::PopStyleColor();
                ImGui::TableNextColumn();
                ImGui::TextColored(im_color(th->text_muted), "%s", T(kActionPadDefaults[i]));
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (ImGui::Button(T("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
        if (m->camera_capture_active)
            ImGui::TextColored(im_color(th->warn), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
    }
    ImGui::EndChild();
}

// The controller pak of player p's port: its kind and, for a kind with a card, the card.
static void pak_section(LauncherModel* m, const LauncherTheme* th, int p)
{
    if (section_begin("cfg_pak")) {
        eyebrow_tracked(T("CONTROLLER PAK"));
        ImGui::PushID(p);
        pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
        // Entry 1 is used while the tpak is enabled for this port, entry 0 otherwise; an entry
        // with a null body has no card to draw.
        if (kPakKinds[launcher_model_tpak_enabled(m, p) ? 1 : 0].body != nullptr) {
            ImGui::Dummy(ImVec2(0, 8));
            draw_pak_card(m, *th, p, ImGui::GetContentRegionAvail().x);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

//---- Zapper and shortcuts ------------------------------------------------------------------------------------------
static void zapper_section(LauncherModel* m, const LauncherTheme* th)
{
    if (section_begin("cfg_zapper")) {
        ImGui::TextColored(im_color(th->accent), "%s", T("ZAPPER (LIGHT GUN)"));
        ImGui::TextColored(im_color(th->text_muted), "%s", T("The mouse is the Zapper: move to aim, left-click to fire."));
        ImGui::Dummy(ImVec2(0, 4));
        bool mouse = m->zapper_mouse_on, cross = m->zapper_crosshair_on;
        if (ImGui::Checkbox(T("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
        if (ImGui::Checkbox(T("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
    }
    ImGui::EndChild();
}

static void fast_forward_block(LauncherModel* m)
{
    // Speeds are stored as integers scaled by fast_forward_fixed: with a scale of 10, a stored 25
    // is shown as 2.5x. The scale is a divisor below, and shortcuts_section calls this block only
    // when it is above 1.
    const MorvexLauncherCGameInfo& g = m->info;
    const float scale = static_cast<float>(g.fast_forward_fixed);
    ImGui::SeparatorText(T("FAST FORWARD"));
    const float lo = static_cast<float>(g.fast_forward_min) / scale, hi = static_cast<float>(g.fast_forward_max) / scale;
    float v = static_cast<float>(m->settings.fast_forward_speed) / scale;
    bool changed = false;
    ImGui::SetNextItemWidth(220.0f);
    // "|=" does not short-circuit, so the slider and the number field are both drawn every frame.
    // Both edit the same v.
    changed |= ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    tip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original speed.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    changed |= ImGui::InputFloat(T("Speed"), &v, 0.1f, 1.0f, "%.1f");
    tip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    // A NaN would pass through the clamp, as its comparisons are all false, and lround has no
    // defined result for it; such input leaves the setting alone.
    if (changed && std::isfinite(v)) {
        v = v < lo ? lo : v > hi ? hi : v;
        // Rounded, not truncated: at a scale of 10, a 2.3 whose product lands just below 23 is
        // still stored as 23.
        m->settings.fast_forward_speed = static_cast<int32_t>(std::lround(scale * v));
    }
    for (int n = 2; n <= 5; n++) {
        if (n > 2) ImGui::SameLine();
        char label[8];
        std::snprintf(label, sizeof label, "%dx", n);
        if (ImGui::Button(label)) {
            const int32_t want = static_cast<int32_t>(std::lround(static_cast<float>(n) * scale));
            // The limits are in stored units, like want. With a scale of 10 and a maximum of 40,
            // the 5x button asks for 50 and stores 40.
            m->settings.fast_forward_speed = want < g.fast_forward_min ? g.fast_forward_min : want > g.fast_forward_max ? g.fast_forward_max : want;
        }
        tip("Select this fast-forward speed preset.");
    }
    static const char* const kModes[] = {"Hold", "Toggle"};
    // Any non-zero setting reads as Toggle, which keeps the index within kModes; the combo itself
    // writes only 0 or 1.
    const int mode = m->settings.fast_forward_mode != 0 ? 1 : 0;
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::BeginCombo(T("Shortcut mode"), T(kModes[mode]))) {
        for (int i = 0; i < 2; i++)
            if (ImGui::Selectable(T(kModes[i]), i == mode)) m->settings.fast_forward_mode = i;
        ImGui::EndCombo();
    }
    tip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    // This block is not handed a theme, so it uses the global one, with white as the fallback. The
    // push happens either way, which keeps it paired with the pop.
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(g_th != nullptr ? g_th->text_muted : LauncherRgba{1, 1, 1, 1}));
    ImGui::TextWrapped("%s", T("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward "
                               "Toggle always switches on/off independently."));
    ImGui::PopStyleColor();
}

static void shortcuts_section(LauncherModel* m, const LauncherTheme* th)
{
    if (section_begin("cfg_assist_binds")) {
        // Affects only the wording of the heading; the table below is drawn in both cases.
        const bool offers = m->info.assist_controls_supported != 0;
        ImGui::TextColored(im_color(th->eyebrow), "%s", T(offers ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
        ImGui::SameLine();
        ImGui::TextColored(im_color(th->text_muted), "%s", T(offers ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
        if (m->info.fast_forward_fixed > 1) fast_forward_block(m);
        draw_assist_shortcut_table(m, th, true);
        // Both flags are needed: capture_active is also set while an ordinary button binding
        // listens, and that prompt does not belong in this section.
        if (m->capture_active && m->assist_capture_active)
            ImGui::TextColored(im_color(th->warn), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
    }
    ImGui::EndChild();
}

//---- the view ---------------------------------------------------------------------------------------------------
void draw_controller_config_view(LauncherModel* m, const LauncherTheme* th)
{
    if (m == nullptr || th == nullptr) return;
    const int p = current_player(m);
    // Done ahead of source_section so that a rename started there can begin from the loaded name.
    // It is requested only while a gamepad is chosen and its name is still empty.
    if (profile_is(m, "psx") && m->settings.player_source[p] == 2 && m->settings.player_pad_name[p][0] != '\0' &&
        m->pad_name[p][0] == '\0')
        launcher_binds_hydrate_psx_pad_names(m);
    source_section(m, th, p);
    if (p < launcher_model_pak_ports(m)) pak_section(m, th, p);
    if (m->info.mouse_supported != 0 && m->settings.player_source[p] == 1) mouse_section(m, th);
    if (m->info.gyro_supported != 0 && p == 0) motion_section(m, th);
    // The player test comes first, so the host's feature list is not walked for other players.
    if (p == 0 && camera_feature_enabled(m)) camera_section(m, th);
    if (section_begin("cfg_binds")) draw_bindings_section(m, th, p);
    ImGui::EndChild();
    if (m->info.zapper_supported != 0) zapper_section(m, th);
    // Both the count and the label array must be present before the shortcut table is drawn.
    if (m->info.host_shortcut_count > 0 && m->info.host_shortcut_labels != nullptr) shortcuts_section(m, th);
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th) { draw_controller_config_view(m, th); }
