// launcher_bindings_editor.cpp - the bindings section of the controller
// configuration view: the PS1 keyboard grid (a primary and an alternate key
// per button), the PS1 gamepad grid, and one generic grid for the other
// consoles with an automatic run that maps every button in turn.
//
// This section only shows labels and starts captures; the view loop's
// capture routing completes them and the bindings controller stores them.
//
// Design notes
//  (1) The PS1 grids are 3 columns of 8 rows taken column by column from
//      kPsxGamepadBindOrder, drawn row by row.
//  (2) A key bound to more than one slot of the player is painted in the
//      theme's warning colour, and its tooltip names the other slots. A
//      D-pad direction and the same left-stick direction share their key by
//      design (the default layout drives both from the arrows): that pair
//      alone is not counted.
//  (3) A pad capture started while the pad is held waits for its release,
//      so the press that clicked the button is not taken as the binding.
//  (4) The keyboard grid's columns are wider than the smallest window: the
//      grid then becomes a sideways-scrolling region eight rows high. The
//      D-pad enters it like any window and scrolls to the cell it reaches.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "binds/launcher_binds.h"
#include "core/launcher_i18n.h"
#include "core/launcher_input.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_theme.h"
#include "views/launcher_input_views.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"

// Draws one player's bindings and starts captures from clicks. draw_bindings_section picks the
// layout: PS1 pad grid, PS1 keyboard grid, or the generic grid. Cells are redrawn on each call
// from LauncherModel; a click calls one of the model's begin functions, and later frames recognise
// the cell under capture by capture_active, capture_pad, capture_button and capture_slot. The
// generic auto map keeps its place in s_automap_i and s_automap_player and moves on only when
// automap_step runs, so only while that player's generic section is being drawn.
static const char* T(const char* s) { return launcher_i18n_text(s); }

// Set and cleared together with s_automap_i, which holds the next button to capture. A run belongs
// to this player alone: drawing another player's section leaves it standing where it is.
int           s_automap_player = -1;          // the player being auto-mapped; -1 idle (s_automap_i: the loop's)
static double s_profile_saved_until = 0.0;    // "Input Profile Saved!" of the PS1 gamepad profile
static double s_kb_profile_saved_until = 0.0; // and of the PS1 keyboard profile

static bool profile_is(const LauncherModel* m, const char* id)
{
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}
// Answers "?" for a missing profile, an index out of range or an unnamed button, so the PS1 loops
// may ask for all 24 rows whatever button_count is.
static const char* button_name(const LauncherModel* m, int b)
{
    if (m->profile == nullptr || m->profile->buttons == nullptr || b < 0 || b >= m->profile->button_count) return "?";
    return m->profile->buttons[b].name != nullptr ? m->profile->buttons[b].name : "?";
}
// Both an empty label and the text "(unbound)" count as no binding. The comparison is with the
// untranslated text, so pass the label as the model holds it, before T().
static bool bound(const char* label) { return label[0] != '\0' && std::strcmp(label, "(unbound)") != 0; }
// Source 2 alone is not enough: a player set to a gamepad whose pad name is empty gets the PS1
// keyboard grid.
static bool pad_gamepad_player(const LauncherModel* m, int p)
{
    return m->settings.player_source[p] == 2 && m->settings.player_pad_name[p][0] != '\0';
}

// A button with an accent face while its slot is under capture; text colour given or the style's.
static bool cell_button(const char* label, const char* id, float width, bool captured, const LauncherRgba* text,
                        const LauncherTheme* th, bool* right_released = nullptr)
{
    char full[160];
    // ImGui hides what follows "##" but hashes it into the id, which keeps two cells with the same
    // text apart, such as two that both read "(unbound)".
    std::snprintf(full, sizeof full, "%s##%s", label, id);
    // Each push has a pop under the same condition below; a change to one condition must be made
    // to both, or ImGui's style stack goes out of balance.
    if (captured) ImGui::PushStyleColor(ImGuiCol_Button, im_color(th->accent));
    if (text != nullptr) ImGui::PushStyleColor(ImGuiCol_Text, im_color(*text));
    const bool clicked = ImGui::Button(full, ImVec2(width, 0));
    if (text != nullptr) ImGui::PopStyleColor();
    if (captured) ImGui::PopStyleColor();
    // ImGui::Button answers the left mouse button only, so the right click is polled by hand. It
    // must stay directly after the button, because IsItemHovered speaks of the last item drawn.
    if (right_released != nullptr) *right_released = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    input_probe_tag(id);
    input_probe_item(label, true, captured, text != nullptr ? im_u32(*text) : 0);
    return clicked;
}

static void saved_notice(double until, const LauncherTheme* th)
{
    if (ImGui::GetTime() >= until) return;
    ImGui::SameLine();
    ImGui::TextColored(im_color(th->eyebrow), "%s", T("Input Profile Saved!"));
    input_probe_text("Input Profile Saved!");
}

static void right_aligned(float width)
{
    // Both values are relative to the window, so they compare directly. The cursor is only ever
    // moved to the right: in a narrow window the item follows the previous one instead of being
    // drawn over it.
    const float edge = ImGui::GetWindowContentRegionMax().x - width;
    ImGui::SameLine();
    if (edge > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(edge);
}

static void warn_line(const char* text, const LauncherTheme* th)
{
    // The text goes through "%s" because it may contain a percent sign, for instance from a button
    // name.
    ImGui::TextColored(im_color(th->warn), "%s", text);
    input_probe_text(text);
}

// Measures the translated names, so the column follows language and font. The widest name gets 20
// pixels of room, with a floor of 90: a widest name of 60 gives 90, one of 85 gives 105.
static float psx_label_width(const LauncherModel* m)
{
    float w = 0.0f;
    for (int b = 0; b < 24; b++) {
        const float t = ImGui::CalcTextSize(T(button_name(m, b))).x;
        if (t > w) w = t;
    }
    return w + 20.0f > 90.0f ? w + 20.0f : 90.0f;
}

// The button of grid cell k (row order), see (1).
static int psx_cell(int k) { return kPsxGamepadBindOrder[(k % 3) * 8 + k / 3]; }

// Draws the name and leaves the cursor label_w to the right of where it began, so that the buttons
// line up down a column. A name too wide for label_w pushes its button along instead of being
// overlapped.
static void cell_name(const LauncherModel* m, int b, float label_w, const LauncherTheme* th)
{
    const float x0 = ImGui::GetCursorPosX();
    const char* name = T(button_name(m, b));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(im_color(th->text_muted), "%s", name);
    ImGui::SameLine(0.0f, 6.0f);
    if (ImGui::GetCursorPosX() < x0 + label_w) ImGui::SetCursorPosX(x0 + label_w);
}

//---- PS1 keyboard, see (2) -------------------------------------------------------------------------------------
// The row that shares its key with b by design: a D-pad direction (rows
// 0..3) and the same direction of the left stick (rows 16..19), which the
// analog modes drive from the same keys; -1 for the other rows.
static int shared_row(int b) { return b >= 0 && b < 4 ? b + 16 : b >= 16 && b < 20 ? b - 16 : -1; }

// The slots bound to label, counting those of self_b's shared row as none.
static int label_uses(const LauncherModel* m, int p, int self_b, const char* label)
{
    int n = 0;
    for (int b = 0; b < 24; b++) {
        if (b == shared_row(self_b)) continue;
        n += (std::strcmp(m->key_label[p][b], label) == 0) + (std::strcmp(m->key_label_alt[p][b], label) == 0);
    }
    return n;
}

// The other slots bound to label, in action order, joined by ", " (at most 159 characters).
static void also_bound(const LauncherModel* m, int p, int self_b, int self_slot, const char* label, char* out, size_t size)
{
    out[0] = '\0';
    size_t len = 0;
    for (int b = 0; b < 24; b++) {
        for (int slot = 0; slot < 2; slot++) {
            const char* l = slot == 0 ? m->key_label[p][b] : m->key_label_alt[p][b];
            if ((b == self_b && slot == self_slot) || b == shared_row(self_b) || std::strcmp(l, label) != 0) continue;
            const char* name = T(button_name(m, b));
            const size_t need = std::strlen(name) + (len > 0 ? 2 : 0);
            // Stops before a name that would not fit whole, counting its ", " and, through >=, the
            // closing null. The list may thus end early but never with half a name.
            if (len + need > 159 || len + need >= size) return;
            std::snprintf(out + len, size - len, "%s%s", len > 0 ? ", " : "", name);
            len += need;
            break;   // an action is named once even with both slots bound
        }
    }
}

// Draws one key cell and handles its input in order: a left click starts a capture, a right click
// clears the slot, and only when neither happened does hovering show the tooltip.
static void psx_key_slot(LauncherModel* m, const LauncherTheme* th, int p, int b, int slot)
{
    const char* label = slot == 0 ? m->key_label[p][b] : m->key_label_alt[p][b];
    const bool is_bound = bound(label);
    // The capture fields also serve the assist capture, so that case is ruled out here; otherwise
    // a cell could light up for a capture that is not its own.
    const bool captured = m->capture_active && !m->capture_pad && !m->assist_capture_active && m->capture_button == b &&
                          m->capture_slot == slot;
    // More than 1, because label_uses counts this slot too.
    const bool dup = is_bound && label_uses(m, p, b, label) > 1;
    const char* shown = captured ? T("[ press... ]") : is_bound ? label : slot == 0 ? T("(unbound)") : "-";
    // The warning colour wins over the muted one, which is for an empty alternate slot; null
    // leaves the style's own text colour.
    const LauncherRgba* text = dup ? &th->warn : (!is_bound && slot == 1 && !captured) ? &th->text_muted : nullptr;
    char id[16];
    std::snprintf(id, sizeof id, "k%d_%d", b, slot);
    bool right = false;
    const bool clicked = cell_button(shown, id, 112.0f, captured, text, th, &right);
    if (clicked) {
        // Ends a running Map All first, so that this click is a capture of one slot and not a step
        // of that run.
        m->map_all_active = false;
        launcher_model_begin_capture_slot(m, b, slot);
    } else if (right && is_bound && !m->capture_active) {
        // The launcher_binds calls here take players counted from 1, while the arrays in the model
        // are indexed from 0; hence p + 1. The final 0 clears the slot.
        launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
    } else if (is_bound && ImGui::IsItemHovered()) {
        char tip[400];
        const char* which = T(slot == 0 ? "Primary" : "Alternate");
        if (dup) {
            char others[160];
            also_bound(m, p, b, slot, label, others, sizeof others);
            std::snprintf(tip, sizeof tip,
                          "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                          which, label, others);
        } else {
            std::snprintf(tip, sizeof tip, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                          which, label);
        }
        ImGui::SetTooltip("%s", tip);
        input_probe_tooltip(tip);
    }
}

static void psx_keyboard(LauncherModel* m, const LauncherTheme* th, int p)
{
    char heading[64];
    std::snprintf(heading, sizeof heading, T("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    ImGui::TextColored(im_color(th->eyebrow), "%s", heading);
    input_probe_text(heading);
    ImGui::SameLine();
    ImGui::TextColored(im_color(th->text_muted), "%s",
                       T("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    const float label_w = psx_label_width(m);
    // Two buttons of 112 make 224, then the label, the 6 pixel gap between the buttons and 16 to
    // spare. With label_w at 90 a column is 336 wide. Change the button width in psx_key_slot and
    // this sum must follow.
    const float column_w = 224.0f + label_w + 6.0f + 16.0f;
    // The three columns keep their width; where they do not fit (the 1,100
    // pixel window) the grid scrolls sideways, see (4).
    const ImGuiStyle& style = ImGui::GetStyle();
    // The cell padding counts on both sides of each column: at 336 per column and a padding of 4,
    // the grid needs 3 * 344 = 1032 pixels.
    const float grid_w = 3.0f * (column_w + style.CellPadding.x * 2.0f);
    const bool scroll = grid_w > ImGui::GetContentRegionAvail().x;
    // A scrolling table is a child window and would take the remaining height if given 0, so its
    // height is spelled out: 24 cells in 3 columns make eight rows, plus the scrollbar. Without
    // scrolling, 0 lets the table grow to its rows.
    const ImVec2 outer(0.0f, scroll ? 8.0f * (ImGui::GetFrameHeight() + style.CellPadding.y * 2.0f) + style.ScrollbarSize + 2.0f
                                    : 0.0f);
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit | (scroll ? ImGuiTableFlags_ScrollX : 0), outer)) {
        input_probe_table(3);
        for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_w);
        for (int k = 0; k < 24; k++) {
            ImGui::TableNextColumn();
            const int b = psx_cell(k);
            ImGui::PushID(b);
            cell_name(m, b, label_w, th);
            psx_key_slot(m, th, p, b, 0);
            ImGui::SameLine(0.0f, 6.0f);
            psx_key_slot(m, th, p, b, 1);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(T("Map All Bindings"))) launcher_model_begin_map_all(m);
    input_probe_item("Map All Bindings", true, false);
    ImGui::SameLine();
    if (ImGui::Button(T("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    input_probe_item("Reset to Defaults", true, false);
    saved_notice(s_kb_profile_saved_until, th);
    right_aligned(120.0f);
    if (ImGui::Button(T("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_keyboard(m, p + 1);
        s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    input_probe_item("Save Profile", true, false);
    // Drawn for any key capture of a PS1 button, whether from a cell or from Map All; capture_slot
    // chooses the wording and map_all_active adds the suffix.
    if (m->capture_active && !m->capture_pad && !m->assist_capture_active) {
        const int b = m->capture_button;
        char line[256];
        std::snprintf(line, sizeof line, T("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      T(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"),
                      b >= 0 && b <= 23 ? T(button_name(m, b)) : "?", m->map_all_active ? " \xE2\x80\x94 Map All" : "");
        warn_line(line, th);
    }
}

//---- PS1 gamepad, see (3) ----------------------------------------------------------------------------------------
static void wait_if_held(LauncherModel* m, int p)
{
    if (m->capture_active && m->pad_instance[p] != 0 && launcher_input_gamepad_at_rest(m->pad_instance[p]) == 0)
        m->map_all_wait_rest = true;
}

static void psx_gamepad(LauncherModel* m, const LauncherTheme* th, int p)
{
    char heading[64];
    std::snprintf(heading, sizeof heading, T("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
    ImGui::TextColored(im_color(th->eyebrow), "%s", heading);
    input_probe_text(heading);
    const float label_w = psx_label_width(m);
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        input_probe_table(3);
        for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 140.0f + label_w + 16.0f);
        for (int k = 0; k < 24; k++) {
            ImGui::TableNextColumn();
            const int b = psx_cell(k);
            ImGui::PushID(b);
            cell_name(m, b, label_w, th);
            // Pad captures only: a key capture of the same button number leaves this grid unlit.
            // There is one cell per button, so capture_slot plays no part.
            const bool captured = m->capture_active && m->capture_pad && !m->assist_capture_active && m->capture_button == b;
            const char* label = captured ? T(m->map_all_wait_rest ? "[ release button... ]" : "[ press a button... ]")
                                : bound(m->pad_label[p][b]) ? m->pad_label[p][b]
                                                             : T("(unbound)");
            char id[16];
            std::snprintf(id, sizeof id, "g%d", b);
            if (cell_button(label, id, 140.0f, captured, nullptr, th)) {
                m->map_all_active = false;
                launcher_model_begin_pad_capture(m, b);
                wait_if_held(m, p);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(T("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        // Map All needs the wait as well: the run may have been started with the pad's own button,
        // which is still down at this point.
        wait_if_held(m, p);
    }
    input_probe_item("Map All Bindings", true, false);
    ImGui::SameLine();
    if (ImGui::Button(T("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    input_probe_item("Reset to Defaults", true, false);
    saved_notice(s_profile_saved_until, th);
    right_aligned(120.0f);
    if (ImGui::Button(T("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        s_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    input_probe_item("Save Profile", true, false);
    if (m->capture_active && m->capture_pad && !m->assist_capture_active) {
        const char* all = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
        char line[256];
        if (m->map_all_wait_rest) {
            std::snprintf(line, sizeof line, T("Release Button (Esc cancels, Backspace unbinds)%s"), all);
        } else {
            const int b = m->capture_button;
            std::snprintf(line, sizeof line, T("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          b >= 0 && b <= 23 ? T(button_name(m, b)) : "?", all);
        }
        warn_line(line, th);
    }
}

//---- the generic layout ------------------------------------------------------------------------------------------
static bool binds_gamepads(const LauncherModel* m)
{
    return profile_is(m, "psx") || profile_is(m, "n64") || profile_is(m, "snes") || profile_is(m, "genesis");
}

static void scancode_label(int32_t code, char* out, size_t size)
{
    // The range test comes before the cast, so an out-of-range number never reaches SDL. Zero, a
    // number out of range and a key SDL has no name for all read "(unbound)".
    const char* name = code > 0 && code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    std::snprintf(out, size, "%s", name != nullptr && name[0] != '\0' ? name : T("(unbound)"));
}

// Resets the run only; a capture already under way is left as it is.
static void automap_stop(void)
{
    s_automap_i = -1;
    s_automap_player = -1;
}

// One step of a running auto map for player p: the next capture once the last one ended.
static void automap_step(LauncherModel* m, int p, int count, bool pad_labels)
{
    if (s_automap_i < 0 || s_automap_player != p) return;
    // Tested before the capture check, so that Escape ends the whole run even while a button is
    // being captured, not just that one capture.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        automap_stop();
        return;
    }
    if (m->capture_active) return;
    // Without this wait, the press that ended one capture could still be down and be taken for the
    // next button. Key runs have no such wait.
    if (pad_labels && m->pad_instance[p] != 0 && launcher_input_gamepad_at_rest(m->pad_instance[p]) == 0) return;
    if (s_automap_i >= count) {
        automap_stop();
        return;
    }
    // The index moves on as the capture starts, so during it s_automap_i is one past the button
    // being mapped. With 12 buttons, the capture of button 11 leaves it at 12, and the step after
    // that capture ends stops the run.
    const int b = s_automap_i++;
    if (pad_labels) launcher_model_begin_pad_capture(m, b);
    else launcher_model_begin_capture(m, b);
}

static void generic(LauncherModel* m, const LauncherTheme* th, int p)
{
    launcher_binds_refresh(m);
    // Decides where bindings live for the rest of the function: in settings.player_bindings when
    // true, otherwise in the label tables of the model. Cell text and Reset must both follow it.
    const bool host_held = lm_bindings_in_settings(m);
    const bool gamepad = m->settings.player_source[p] == 2;
    const bool pad_labels = gamepad && (host_held || binds_gamepads(m));
    // Bindings held in the settings have one slot per button. The floor of 1 below keeps a profile
    // that reports none on the single-button layout.
    int slots = host_held ? 1 : launcher_profile_binding_slots(m->profile);
    if (slots < 1) slots = 1;
    char heading[64];
    std::snprintf(heading, sizeof heading,
                  T(host_held || binds_gamepads(m) ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    ImGui::TextColored(im_color(th->eyebrow), "%s", heading);
    input_probe_text(heading);

    int count = launcher_model_active_button_count(m, p);
    // Keeps b within the label rows, however many buttons the model reports; a negative count
    // becomes an empty grid.
    count = count < 0 ? 0 : count > LAUNCHER_LABEL_ROWS ? LAUNCHER_LABEL_ROWS : count;
    // Runs before the cells are drawn, so a capture started here already shows its prompt in this
    // frame.
    automap_step(m, p, count, pad_labels);
    float label_w = 0.0f;
    for (int b = 0; b < count; b++) {
        const float t = ImGui::CalcTextSize(T(button_name(m, b))).x;
        if (t > label_w) label_w = t;
    }
    label_w = label_w + 20.0f > 70.0f ? label_w + 20.0f : 70.0f;
    // One slot is a 160 button plus 16 to spare; two slots are 2 * 118 + 6 + 16 = 258. These sums
    // must match the button widths used below.
    const float cell_w = slots == 1 ? label_w + 176.0f : label_w + 258.0f;
    // No profile carries its own layout table, so buttons go in their own order.
    int columns = static_cast<int>(ImGui::GetContentRegionAvail().x / cell_w);
    // At least 1, since a table needs a column, and at most 4. With label_w at 70 and 1000 pixels
    // free, one slot gives 1000 / 246 = 4 columns and two slots give 1000 / 328 = 3.
    columns = columns < 1 ? 1 : columns > 4 ? 4 : columns;
    if (count > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        input_probe_table(columns);
        for (int c = 0; c < columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
        for (int b = 0; b < count; b++) {
            ImGui::TableNextColumn();
            // The ids "pad", "key" and "s0" repeat on every row, so this is what keeps the rows'
            // buttons apart.
            ImGui::PushID(b);
            cell_name(m, b, label_w, th);
            // Leaves open whether a key or a pad button is awaited; each branch below adds its own
            // test of capture_pad, so a cell prompts only for the kind it shows.
            const bool here = m->capture_active && !m->assist_capture_active && m->capture_button == b;
            char label[96];
            if (slots == 1 && pad_labels) {
                if (here && m->capture_pad) std::snprintf(label, sizeof label, "%s", T("[ press a button... ]"));
                else if (host_held) settings_pad_label(m->settings.player_bindings[p].pads[b], label, sizeof label);
                else std::snprintf(label, sizeof label, "%s", bound(m->pad_label[p][b]) ? m->pad_label[p][b] : T("(unbound)"));
                if (cell_button(label, "pad", 160.0f, here && m->capture_pad, nullptr, th)) launcher_model_begin_pad_capture(m, b);
            } else if (slots == 1) {
                if (here && !m->capture_pad) std::snprintf(label, sizeof label, "%s", T("[ press a key... ]"));
                else if (host_held) scancode_label(m->settings.player_bindings[p].keys[b], label, sizeof label);
                else std::snprintf(label, sizeof label, "%s", bound(m->key_label[p][b]) ? m->key_label[p][b] : T("(unbound)"));
                if (cell_button(label, "key", 160.0f, here && !m->capture_pad, nullptr, th)) launcher_model_begin_capture(m, b);
            } else {
                for (int s = 0; s < slots; s++) {
                    if (s > 0) ImGui::SameLine(0.0f, 6.0f);
                    const bool cap = here && !m->capture_pad && m->capture_slot == s;
                    const char* l = s == 0 ? m->key_label[p][b] : m->key_label_alt[p][b];
                    std::snprintf(label, sizeof label, "%s", cap ? T("[ press a key... ]") : bound(l) ? l : T("(unbound)"));
                    char id[16];
                    std::snprintf(id, sizeof id, "s%d", s);
                    if (cell_button(label, id, 118.0f, cap, nullptr, th)) launcher_model_begin_capture_slot(m, b, s);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    const bool running = s_automap_i >= 0 && s_automap_player == p;
    if (running) {
        if (ImGui::Button(T("Cancel Auto Map"))) automap_stop();
        input_probe_item("Cancel Auto Map", true, false);
    } else {
        if (ImGui::Button(T("Auto Map All"))) {
            s_automap_i = 0;
            s_automap_player = p;
        }
        input_probe_item("Auto Map All", true, false);
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Reset to Defaults"))) {
        // The two resets count players differently: the model's takes p from 0, the bindings
        // controller's takes it from 1.
        if (host_held) launcher_model_reset_player_bindings(m, p);
        else launcher_binds_reset_player(m, p + 1);
    }
    input_probe_item("Reset to Defaults", true, false);
    if (running) {
        // The same held-pad test that stops automap_step, shown so the user knows why the run is
        // not moving.
        if (pad_labels && !m->capture_active && m->pad_instance[p] != 0 &&
            launcher_input_gamepad_at_rest(m->pad_instance[p]) == 0) {
            warn_line(T("Auto Map - release the controller to continue"), th);
        } else {
            // Steps back to the button being captured, as automap_step has already moved on: with
            // s_automap_i at 1 of 12, the line reads 1/12 and names button 0. Before the first
            // step the index is 0, and button 0 is named as well.
            const int cur = s_automap_i > 0 ? s_automap_i - 1 : 0;
            char line[192];
            std::snprintf(line, sizeof line, T("Auto Map %d/%d - press %s%s"), s_automap_i, count, T(button_name(m, cur)),
                          pad_labels ? T(" on the controller") : "");
            ImGui::TextColored(im_color(th->accent), "%s", line);
            input_probe_text(line);
        }
    } else if (m->capture_active && !m->assist_capture_active) {
        warn_line(T("Listening... (Esc cancels, Backspace unbinds)"), th);
    }
}

//---- the section --------------------------------------------------------------------------------------------------
void draw_bindings_section(LauncherModel* m, const LauncherTheme* th, int p)
{
    if (m == nullptr || th == nullptr) return;
    // Clamped before any use, because p indexes the per-player arrays: -1 becomes 0 and 9 becomes
    // 7.
    p = p < 0 ? 0 : p > 7 ? 7 : p;
    // The profile is tested first, so the two PS1 grids, with their fixed 24 rows, are reached
    // only under the "psx" profile; a missing profile goes to the generic grid.
    if (!profile_is(m, "psx")) generic(m, th, p);
    else if (pad_gamepad_player(m, p)) psx_gamepad(m, th, p);
    else psx_keyboard(m, th, p);
}
