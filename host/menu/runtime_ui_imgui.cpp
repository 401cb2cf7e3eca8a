// runtime_ui_imgui.cpp - the runtime menu drawn with Dear ImGui, and the
// launcher themes it takes its colours and metrics from.
//
// Draws into the caller's current ImGui frame: a centred window of
// min(W - 48, 780) x min(H - 48, 680) with the section list and the page in
// two panes from 640 pixels wide (one pane below), a footer with the hint,
// the status and "Resume", and the toast. The model does the navigation;
// hover and clicks select and activate rows as accept does. Called on the
// thread that owns the model, inside the owner's lock.
//
// Design notes
//  (1) The status timer counts 60 Hz frames: each drawn frame subtracts
//      60 x the frame's time step, the fraction kept in the model's carry,
//      and the timer stops at 0.
//  (2) A click on a folder row enters it; the rest of that page is not drawn
//      in the same frame (its rows changed under the loop).
// Sections: themes, helpers, sections pane, items pane, toast, window.
#include "menu/runtime_ui.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

//---- themes -------------------------------------------------------------------------------------------------
static void theme_rgb(float* out, uint32_t rgb, float a = 1.0f)
{
    // The channels are read as 0xRRGGBB and scaled to 0..1; bits above the low 24 are ignored.
    // 0xFF8000 gives 1.0, 0.502, 0.0. Alpha comes from the argument, opaque by default.
    out[0] = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(rgb & 0xFF) / 255.0f;
    out[3] = a;
}

static void theme_set(float* out, float r, float g, float b, float a)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Fills the whole theme, so fields not set here are zero rather than left over from an earlier
// theme. It returns out for chaining, or null when out is null. The colours come in two groups:
// fixed values shared by the presets, and four looked up through the preset that the name resolves
// to.
MenuTheme* launcher_theme_by_name(MenuTheme* out, const char* name)
{
    if (out == nullptr) return nullptr;
    *out = MenuTheme{};
    const int preset = morvex_theme_preset_of(name);
    const MorvexThemeColors& c = *morvex_theme_colors(preset);
    // The colours the presets share; the four that differ come from the preset table.
    theme_set(out->window_bg, 0.039f, 0.051f, 0.086f, 1.0f);
    theme_set(out->header_hovered, 0.125f, 0.165f, 0.243f, 1.0f);
    theme_set(out->button, 0.106f, 0.137f, 0.208f, 1.0f);
    theme_set(out->header, 0.145f, 0.188f, 0.278f, 1.0f);
    theme_set(out->border, 0.169f, 0.208f, 0.314f, 1.0f);
    theme_set(out->header_active, 0.431f, 0.247f, 0.812f, 1.0f);
    theme_rgb(out->panel, c.panel);
    theme_rgb(out->accent, c.accent);
    theme_rgb(out->text, c.bright_text);
    theme_rgb(out->dim_text, c.dim_text);
    theme_set(out->extra[0], 0.0f, 0.0f, 0.0f, 0.55f);
    theme_set(out->extra[1], 1.0f, 1.0f, 1.0f, 0.06f);
    theme_set(out->extra[2], 0.29f, 0.87f, 0.50f, 1.0f);
    theme_set(out->extra[3], 0.97f, 0.44f, 0.44f, 1.0f);
    // These metrics are the same for each preset and are used as pixels by the drawing code below.
    // A change to row_height, spacing or inset moves the row text and the buttons as well, because
    // their positions are worked out from them.
    out->rounding_small = 4.0f;
    out->spacing = 8.0f;
    out->inset = 16.0f;
    out->padding = 24.0f;
    out->child_rounding = 6.0f;
    out->window_rounding = 14.0f;
    out->row_height = 44.0f;
    out->icon_size = 18.0f;
    out->tile_height = 34.0f;
    out->caption_size = 13.0f;
    out->line_width = 2.5f;
    // Besides the four colours, this is the only field that depends on the preset: 1 for the three
    // listed, 0 for the others.
    out->glow = preset == MORVEX_THEME_DEFAULT || preset == MORVEX_THEME_GE || preset == MORVEX_THEME_NES ? 1 : 0;
    return out;
}

// The two-pane test looks at the window width, not the display width, so the switch falls at a
// display 688 wide: 687 - 48 = 639 gives one pane. A 1280 x 720 display gives 780 x 672 with two
// panes. Each output pointer may be null when the caller does not want that value.
void morvex_runtime_ui_imgui_layout(float display_w, float display_h, float* win_w, float* win_h, int* two_panes)
{
    float w = display_w - 48.0f < 780.0f ? display_w - 48.0f : 780.0f;
    float h = display_h - 48.0f < 680.0f ? display_h - 48.0f : 680.0f;
    if (win_w != nullptr) *win_w = w;
    if (win_h != nullptr) *win_h = h;
    if (two_panes != nullptr) *two_panes = w >= 640.0f ? 1 : 0;
}

//---- helpers -------------------------------------------------------------------------------------------------
static ImVec4 v4(const float* c, float alpha_scale = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }

// Built anew for each render call. The model pointer is borrowed, while the theme is held by
// value, so nothing drawn from it outlives the frame.
struct ImguiCtx {
    MorvexRuntimeUi* ui;
    MenuTheme        t;
};

// The value text of the ImGui rows: "OPEN" for actions, "Unavailable" when unreadable.
static void imgui_value_text(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* it, char* buf, size_t size)
{
    // Terminated first, so the emptiness test in the text branch reads a defined byte whatever the
    // call writes. The caller's buffer must hold at least one byte.
    buf[0] = '\0';
    if (it->kind == MORVEX_UI_ACTION) {
        std::snprintf(buf, size, "OPEN");
        return;
    }
    // Text rows are settled before the integer read below, since their value is a string. An empty
    // one shows a placeholder so that the row does not look blank.
    if (it->kind == MORVEX_UI_TEXT) {
        morvex_runtime_ui_current_text(ui, it, buf, size);
        if (buf[0] == '\0') std::snprintf(buf, size, "(not set)");
        return;
    }
    int32_t v = 0;
    // A failed read ends here, so the toggle, choice and number branches below can rely on v.
    if (!morvex_runtime_ui_current_value(ui, it, &v)) {
        std::snprintf(buf, size, "Unavailable");
        return;
    }
    if (it->kind == MORVEX_UI_TOGGLE) {
        std::snprintf(buf, size, "%s", v != 0 ? "On" : "Off");
        return;
    }
    // The label goes through a scratch buffer because the model's "?" has to be recognised and
    // replaced before it reaches the row. A choice without a label list skips this branch and is
    // printed as a plain number.
    if (it->kind == MORVEX_UI_CHOICE && it->choices != nullptr) {
        char sw[96];
        morvex_runtime_ui_value_text(ui, it, sw, sizeof sw);
        std::snprintf(buf, size, "%s", std::strcmp(sw, "?") == 0 ? "Unavailable" : sw);
        return;
    }
    // This one setting is stored in hundredths: 150 is shown as "1.50x". The test is on the key,
    // so renaming the key would bring back the raw integer.
    if (it->key != nullptr && std::strcmp(it->key, "input.gyro_sensitivity") == 0)
        std::snprintf(buf, size, "%.2fx", static_cast<double>(v) / 100.0);
    else
        std::snprintf(buf, size, "%d", v);
}

//---- sections pane -----------------------------------------------------------------------------------------
// One selectable per section. enter_on_click: the one-pane list enters on a click.
static void draw_sections(ImguiCtx& c, bool enter_on_click)
{
    MorvexRuntimeUi* ui = c.ui;
    for (uint64_t s = 0; s < ui->section_count; s++) {
        // The index serves as the ImGui ID, so two sections with the same label still count as
        // separate widgets.
        ImGui::PushID(static_cast<int>(s));
        bool current = s == ui->current_section;
        if (ImGui::Selectable(ui->sections[s], current, 0, ImVec2(0.0f, c.t.row_height))) {
            if (enter_on_click) morvex_runtime_ui_enter_section(ui, s);
            else {
                // The folder and the row belong to the section being left, so both are reset along
                // with it. Clicking the section already shown also goes through here and returns
                // it to its top level and first row.
                ui->current_section = s;
                ui->in_section = 1;
                ui->folder_path[0] = '\0';
                ui->folder_depth = 0;
                // Without this, a row index from a longer page could point past the end of the new
                // one.
                ui->selected_row = 0;
            }
        } else if (ImGui::IsItemHovered() && !current) {
            // Hovering shows the page (two panes) or moves the highlight (one pane).
            ui->current_section = s;
            // Hovering leaves in_section alone, so the two-pane preview shows no highlighted row
            // until the page is really entered. The test against current above matters here:
            // without it, resting the mouse on the shown section would close its folder and reset
            // its row on each frame.
            if (!enter_on_click) {
                ui->folder_path[0] = '\0';
                ui->folder_depth = 0;
                ui->selected_row = 0;
            }
        }
        ImGui::PopID();
    }
}

//---- items pane ----------------------------------------------------------------------------------------------
static void draw_items(ImguiCtx& c)
{
    MorvexRuntimeUi* ui = c.ui;
    const MenuTheme& t = c.t;
    // The count is taken once for the whole loop, so anything that changes the page's rows has to
    // leave the loop, as the folder branch does.
    const uint64_t n = morvex_runtime_ui_page_entry_count(ui);
    for (uint64_t row = 0; row < n; row++) {
        char name[96];
        // A null result marks a folder row, with only name to show; otherwise the row is a setting
        // or an action described by the item.
        const MorvexRuntimeUiItem* it = morvex_runtime_ui_page_entry(ui, row, name, sizeof name);
        ImGui::PushID(static_cast<int>(row));
        // Taken before this row's click and hover are handled, so a selection made with the mouse
        // is highlighted from the next frame on.
        const bool selected = ui->in_section && row == ui->selected_row;
        if (it == nullptr) {
            char label[128];
            std::snprintf(label, sizeof label, "%s  >", name);
            if (ImGui::Selectable(label, selected, 0, ImVec2(0.0f, t.row_height))) {
                ui->in_section = 1;
                ui->selected_row = row;
                morvex_runtime_ui_enter_folder(ui, row);
                // The early return skips the PopID at the end of the loop, so the ID stack has to
                // be balanced here.
                ImGui::PopID();
                return;   // see (2)
            }
            if (ImGui::IsItemHovered()) ui->selected_row = row;
            ImGui::PopID();
            continue;
        }
        const bool enabled = morvex_runtime_ui_item_enabled(ui, it) != 0;
        const bool has_help = it->help != nullptr && it->help[0] != '\0';
        // A row with a help line grows by one spacing step: 44 + 8 = 52 pixels with the theme's
        // metrics, against 44 without help.
        const float h = t.row_height + (has_help ? t.spacing : 0.0f);
        // The origin and width are saved before the Selectable moves the cursor. The label, help,
        // value and buttons are all placed relative to them.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // A disabled Selectable reports neither a click nor, with the default flags, a hover, so
        // the mouse cannot select or change such a row.
        if (!enabled) ImGui::BeginDisabled();
        // The label is hidden behind "##" because the text is painted separately below.
        // AllowOverlap lets the - and + buttons, submitted later over the same area, receive the
        // mouse instead of the row.
        bool clicked = ImGui::Selectable("##setting", selected, ImGuiSelectableFlags_AllowOverlap, ImVec2(0.0f, h));
        bool hovered = ImGui::IsItemHovered();
        if (!enabled) ImGui::EndDisabled();
        if (clicked) {
            ui->in_section = 1;
            ui->selected_row = row;
            // The adjust call takes no row argument, so the selection must be set before it.
            // Number rows are left out: clicking one only selects it, and its two buttons do the
            // changing.
            if (it->kind != MORVEX_UI_NUMBER) morvex_runtime_ui_adjust_current(ui, 1, 1, 0);
        } else if (hovered) {
            ui->selected_row = row;
        }
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 label_col = ImGui::GetColorU32(enabled ? v4(t.text) : v4(t.dim_text, 0.65f));
        dl->AddText(ImVec2(top.x + t.inset, top.y + t.spacing), label_col, it->label != nullptr ? it->label : "");
        if (has_help)
            dl->AddText(ImVec2(top.x + t.inset, top.y + t.spacing + ImGui::GetTextLineHeight() + 2.0f),
                        ImGui::GetColorU32(v4(t.dim_text)), it->help);
        char value[128];
        imgui_value_text(ui, it, value, sizeof value);
        const bool number_buttons = enabled && it->kind == MORVEX_UI_NUMBER;
        // Space kept free to the right of the value: two 38 pixel buttons, the 6 pixel gap between
        // them and one spacing step, 76 + 6 + 8 = 90. Rows without buttons keep none.
        const float buttons_w = number_buttons ? 2.0f * 38.0f + 6.0f + t.spacing : 0.0f;
        const float vw = ImGui::CalcTextSize(value).x;
        // Right-aligns the value. In a row 540 wide with buttons and a 40 pixel text, it starts
        // 540 - 16 - 90 - 40 = 394 pixels from the row's left edge.
        const float vx = top.x + width - t.inset - buttons_w - vw;
        const float vy = top.y + (h - ImGui::GetTextLineHeight()) * 0.5f;
        // text_editing is one flag for the whole menu, so the selection and the kind decide which
        // row gets the field. The field replaces the painted value, which would otherwise show
        // through at the same spot.
        if (ui->text_editing && selected && it->kind == MORVEX_UI_TEXT) {
            ImGui::SetCursorScreenPos(ImVec2(top.x + width - t.inset - 200.0f, top.y + (h - ImGui::GetFrameHeight()) * 0.5f));
            ImGui::SetNextItemWidth(200.0f);
            // This has to come before InputText because it targets the next widget submitted.
            // Asking only while no item is active gives the field focus when editing starts
            // without taking it from a widget already in use.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // Typing edits the model's own text buffer in place. With EnterReturnsTrue the call
            // reports true on Enter rather than on each keystroke, so the setting is committed
            // once.
            if (ImGui::InputText("##edit", ui->text, sizeof ui->text,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                morvex_runtime_ui_commit_text(ui, it, ui->text);
                ui->text_editing = 0;
            }
            // Escape ends editing without the commit call, so what was typed is not applied to the
            // setting.
            if (ImGui::IsKeyPressed(ImGuiKey_Escape)) ui->text_editing = 0;
        } else {
            dl->AddText(ImVec2(vx, vy), ImGui::GetColorU32(selected && enabled ? v4(t.accent) : v4(t.dim_text)), value);
        }
        if (number_buttons) {
            const float bh = ImGui::GetFrameHeight();
            // The same widths as in buttons_w, less the spacing step, so the value ends one step
            // to the left of the "-" button. Change both together.
            const float bx = top.x + width - t.inset - 2.0f * 38.0f - 6.0f;
            ImGui::SetCursorScreenPos(ImVec2(bx, top.y + (h - bh) * 0.5f));
            if (ImGui::Button("-", ImVec2(38.0f, bh))) {
                // Like a click on the row, a button press first makes this row current, since the
                // adjustment acts on the selection.
                ui->in_section = 1;
                ui->selected_row = row;
                morvex_runtime_ui_adjust_current(ui, -1, 0, 0);
            }
            ImGui::SameLine(0.0f, 6.0f);
            if (ImGui::Button("+", ImVec2(38.0f, bh))) {
                ui->in_section = 1;
                ui->selected_row = row;
                morvex_runtime_ui_adjust_current(ui, 1, 0, 0);
            }
        }
        // The edit field and the buttons have moved the cursor, so it is put back below the row,
        // computed from the saved origin. The empty Dummy then submits an item there, which is how
        // ImGui extends the content area after a manual cursor move.
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + h + ImGui::GetStyle().ItemSpacing.y));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        ImGui::PopID();
    }
}

// Draws the heading and, when there is somewhere to go back to, a back button. Two panes pass
// false, because the section list stays visible beside the page and only a folder can be left. One
// pane passes true, so the button can also lead back to the list.
static void draw_page_heading(ImguiCtx& c, bool back_leaves_section)
{
    MorvexRuntimeUi* ui = c.ui;
    if (ui->folder_path[0] != '\0' || back_leaves_section) {
        if (ImGui::SmallButton("< Back")) {
            // An open folder is left first and the section only when none is open, so a click goes
            // back one step at a time. This runs before the title is fetched, so the heading
            // already reflects the new place.
            if (ui->folder_path[0] != '\0') morvex_runtime_ui_leave_folder(ui);
            else morvex_runtime_ui_leave_section(ui);
        }
        ImGui::SameLine();
    }
    char title[256];
    morvex_runtime_ui_page_title(ui, title, sizeof title);
    ImGui::TextColored(v4(c.t.accent), "%s", title);
    ImGui::Separator();
}

//---- toast ---------------------------------------------------------------------------------------------------
static void draw_toast(ImguiCtx& c)
{
    MorvexRuntimeUi* ui = c.ui;
    // Visibility is the model's decision and does not depend on the menu being open.
    if (!morvex_runtime_ui_toast_visible(ui)) return;
    const MenuTheme& t = c.t;
    ImGuiIO& io = ImGui::GetIO();
    // The pivot of 0.5, 0 centres the window horizontally on the given point and hangs it below,
    // so it stays centred whatever width the text gives it.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, t.padding), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    // This replaces the alpha of the WindowBg colour pushed below, so the toast's background
    // follows the menu opacity: at 0.5 it is 0.46. Border and text are not affected.
    ImGui::SetNextWindowBgAlpha(0.92f * ui->opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f, 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, v4(t.accent, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, v4(t.panel));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text));
    // NoInputs lets the mouse through to whatever lies beneath, and the focus and navigation flags
    // keep an appearing toast from interrupting the menu or a text edit.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("##morvex-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0] != '\0') ImGui::TextColored(v4(t.accent), "%s", ui->toast_title);
        // The rule is drawn only between two texts; a toast with a title or a body alone has none.
        if (ui->toast_title[0] != '\0' && ui->toast_body[0] != '\0') ImGui::Separator();
        // Printed unformatted, so a percent sign in the message is shown as it is.
        if (ui->toast_body[0] != '\0') ImGui::TextUnformatted(ui->toast_body);
    }
    ImGui::End();
    // Both counts must match the pushes above: three colours and three style variables.
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

//---- window ----------------------------------------------------------------------------------------------
// See (1): the carry holds the part of a frame consumed but not yet taken
// off the timer; a float step of 1/60 s may land a hair below a whole frame.
static void imgui_status_tick(MorvexRuntimeUi* ui, float dt)
{
    if (ui->status_timer <= 0) return;
    // A negative time step counts as zero, so the timer can never gain frames. At 144 Hz each step
    // adds about 0.417: the carry reaches 1.25 on the third frame, one is taken off the timer and
    // 0.25 stays.
    ui->status_carry += 60.0f * (dt > 0.0f ? dt : 0.0f);
    // The small allowance turns a sum such as 0.9999999 into a whole frame. The subtraction can
    // then leave the carry slightly negative, which is why it is clamped to zero.
    const float whole = std::floor(ui->status_carry + 1e-3f);
    ui->status_carry -= whole;
    if (ui->status_carry < 0.0f) ui->status_carry = 0.0f;
    // Compared before the cast, so a long stall ends at exactly 0: with 120 left, a 3 second step
    // is 180 frames. Clearing the carry keeps its fraction from shortening the next status.
    if (whole >= static_cast<float>(ui->status_timer)) {
        ui->status_timer = 0;
        ui->status_carry = 0.0f;
        return;
    }
    ui->status_timer -= static_cast<int32_t>(whole);
}

static void draw_window(ImguiCtx& c)
{
    MorvexRuntimeUi* ui = c.ui;
    const MenuTheme& t = c.t;
    ImGuiIO& io = ImGui::GetIO();
    const float W = io.DisplaySize.x, H = io.DisplaySize.y;
    // With no display area, as when the host window is minimised, there is nothing to lay out;
    // returning before the first push leaves the style stacks balanced.
    if (W <= 0.0f || H <= 0.0f) return;
    // The background list is drawn behind all ImGui windows, so this darkens the game but not the
    // menu. A dim of 0.5 becomes alpha 128.
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        ImVec2(0, 0), ImVec2(W, H), IM_COL32(0, 0, 0, static_cast<int>(std::lround(255.0f * ui->dim))));
    float ww, wh;
    int two;
    morvex_runtime_ui_imgui_layout(W, H, &ww, &wh, &two);
    ImGui::SetNextWindowPos(ImVec2(W * 0.5f, H * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(ww, wh), ImGuiCond_Always);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // ImGui's own keyboard and gamepad navigation stays off unless a text row is being edited,
    // since the model's selection is what moves otherwise.
    if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNav;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.child_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.child_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.padding, t.padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.spacing, t.spacing));
    // Opacity scales only the window and pane backgrounds, so text and highlights stay readable on
    // a faint menu: at 0.5 the window background's alpha is 0.49.
    const struct { ImGuiCol slot; ImVec4 col; } colours[] = {
        {ImGuiCol_WindowBg, v4(t.window_bg, 0.98f * ui->opacity)},
        {ImGuiCol_ChildBg, v4(t.panel, 0.96f * ui->opacity)},
        {ImGuiCol_Border, v4(t.border)},
        {ImGuiCol_Text, v4(t.text)},
        {ImGuiCol_TextDisabled, v4(t.dim_text)},
        {ImGuiCol_Header, v4(t.header)},
        {ImGuiCol_HeaderHovered, v4(t.header_hovered)},
        {ImGuiCol_HeaderActive, v4(t.header_active)},
        {ImGuiCol_Button, v4(t.button)},
        {ImGuiCol_ButtonHovered, v4(t.header)},
        {ImGuiCol_ButtonActive, v4(t.header_active)},
    };
    for (const auto& k : colours) ImGui::PushStyleColor(k.slot, k.col);
    if (ImGui::Begin("##morvex-runtime-ui", nullptr, flags)) {
        const char* title = ui->desc.title != nullptr ? ui->desc.title : "Settings";
        ImGui::TextColored(v4(t.accent), "%s", title);
        const char* sub = ui->desc.subtitle;
        if (sub != nullptr && sub[0] != '\0') {
            // Puts the subtitle on the title's line, its right end at the content edge.
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(sub).x);
            ImGui::TextColored(v4(t.dim_text), "%s", sub);
        }
        ImGui::Separator();
        // Leaves room under the panes for the separator and footer line. With a 13 pixel font that
        // is 13 + 8 + 24 + 2 = 47 pixels, so 600 available gives panes 553 high.
        const float body_h = ImGui::GetContentRegionAvail().y - (ImGui::GetTextLineHeight() + t.spacing) -
                             t.padding - 2.0f;
        if (two) {
            if (ImGui::BeginChild("##sections", ImVec2(190.0f, body_h), ImGuiChildFlags_Border)) draw_sections(c, false);
            // EndChild is called whatever BeginChild returned, as ImGui requires; the same goes
            // for End and the main window.
            ImGui::EndChild();
            ImGui::SameLine();
            if (ImGui::BeginChild("##items", ImVec2(0.0f, body_h), ImGuiChildFlags_Border)) {
                draw_page_heading(c, false);
                draw_items(c);
            }
            ImGui::EndChild();
        } else {
            if (ImGui::BeginChild("##content", ImVec2(0.0f, body_h), ImGuiChildFlags_Border)) {
                // One pane shows either the page or the list, and in_section chooses which.
                if (ui->in_section) {
                    draw_page_heading(c, true);
                    draw_items(c);
                } else {
                    draw_sections(c, true);
                }
            }
            ImGui::EndChild();
        }
        ImGui::Separator();
        const char* sel = ui->desc.select_label != nullptr ? ui->desc.select_label : "Select";
        const char* back = ui->desc.back_label != nullptr ? ui->desc.back_label : "Back";
        ImGui::TextColored(v4(t.dim_text), "%s  Select    %s  Back    D-pad / Arrows  Navigate", sel, back);
        // Runs before the test below, so a status whose last frame has just been used up is not
        // drawn again. As the only call, it also means the timer stands still while the menu is
        // closed.
        imgui_status_tick(ui, io.DeltaTime);
        if (ui->status_timer > 0 && ui->status[0] != '\0') {
            ImGui::SameLine();
            ImGui::TextColored(v4(t.accent), "%s", ui->status);
        }
        // The button's natural width, worked out in advance so that it can be placed flush with
        // the right edge.
        const float rw = ImGui::CalcTextSize("Resume").x + 2.0f * ImGui::GetStyle().FramePadding.x;
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - rw);
        if (ImGui::Button("Resume", ImVec2(rw, 0.0f))) morvex_runtime_ui_close(ui);
    }
    ImGui::End();
    // The count follows the table, so a colour can be added there without touching this line. The
    // style variables below are counted by hand and need the 5 changed with them.
    ImGui::PopStyleColor(static_cast<int>(sizeof colours / sizeof colours[0]));
    ImGui::PopStyleVar(5);
}

void morvex_runtime_ui_render_imgui(MorvexRuntimeUi* ui)
{
    // Without a current ImGui context the calls below would have nothing to draw into, so the
    // frame is skipped.
    if (ui == nullptr || ImGui::GetCurrentContext() == nullptr) return;
    ImguiCtx c{ui, {}};
    // Resolved again on each call, so a changed theme name shows on the next frame.
    launcher_theme_by_name(&c.t, ui->desc.theme_name);
    if (ui->open) draw_window(c);
    draw_toast(c);
}
