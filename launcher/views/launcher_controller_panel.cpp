// launcher_controller_panel.cpp - the dashboard's "controller" panel: a strip
// of player tabs when more than one player is visible, then the chosen
// player's panel with the pad picture, the pad-mode row, the input source,
// "Configure" and the assignment status. The source combo's items come from
// draw_source_selectables, which the configuration view uses as well.
//
// Design notes
//  (1) The host reads the pad mode of players 1 and 2 only (the model keeps
//      one per player). So players 3..8 get no pad-mode row, and their
//      picture is the generic pad.
//  (2) The source list names each controller once, by GUID: on the PS1 the
//      remembered controllers first (connected or not), then the player's
//      own pad, then every connected pad; at most 32 entries. A controller
//      another visible player holds is shown but cannot be picked.
//  (3) The panel's children are flattened for navigation: the D-pad and the
//      arrows reach "Configure" without entering each child first.
//  (4) Where the selected player has a controller-pak port, the panel ends
//      with the pak-kind picker, and a kind with a card shows it beside the
//      panel (600 pixels and wider) or below it. A host with a pak panel
//      replaces this panel altogether.
#include <imgui.h>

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

static const char* T(const char* s) { return launcher_i18n_text(s); }

// Index from 0 of the player whose tab is open. It can be out of range once fewer players are
// visible, so panel_controller_draw puts it back to 0 before using it as a player index.
int s_player_tab = 0;

static bool profile_is(const LauncherModel* m, const char* id)
{
    return m->profile != nullptr && m->profile->id != nullptr && std::strcmp(m->profile->id, id) == 0;
}
// The model's count is held between 1 and LAUNCHER_MAX_PLAYERS, so player 0 can be drawn even when
// the model reports none, and loops over the result stop at that limit.
static int visible_players(const LauncherModel* m)
{
    const int n = launcher_model_visible_player_count(m);
    return n < 1 ? 1 : n > LAUNCHER_MAX_PLAYERS ? LAUNCHER_MAX_PLAYERS : n;
}

//---- netplay title ------------------------------------------------------------------------------------------------
int launcher_netplay_local_seat(const LauncherModel* m)
{
    // The result is a seat counted from 1, ready for the title. A lookup that cannot be completed
    // (no netplay, no callbacks, no local name, no member of that name) ends in 1, so the caller
    // needs no error case.
    if (m == nullptr || !m->netplay_available || m->info.netplay_callbacks == nullptr) return 1;
    const MorvexLauncherCNetplayCallbacks* cb = m->info.netplay_callbacks;
    const char* want = m->np_local_name;
    // The name held in the model comes first; the account name is asked for only when that one is
    // empty. It may still come back null or empty, which the next line checks.
    if (want[0] == '\0' && cb->account_name != nullptr) want = cb->account_name(cb->user);
    if (want == nullptr || want[0] == '\0' || cb->member_count == nullptr || cb->member_get == nullptr) return 1;
    const int count = cb->member_count(cb->user);
    for (int i = 0; i < count && i < 64; i++) {
        MorvexLauncherCNetplayMember mem;
        // Cleared before the callback and terminated after it, so the name can be compared as a
        // string even if the host fills the whole array or leaves it untouched.
        std::memset(&mem, 0, sizeof mem);
        if (cb->member_get(cb->user, i, &mem) == 0) continue;
        mem.name[sizeof mem.name - 1] = '\0';
        // Member seats count from 0, so seat 2 is returned as 3. A negative seat falls back to the
        // position in the member list: entry 1 gives 2.
        if (mem.name[0] != '\0' && std::strcmp(mem.name, want) == 0) return mem.seat >= 0 ? mem.seat + 1 : i + 1;
    }
    return 1;
}

//---- the source list, see (2) --------------------------------------------------------------------------------
namespace {
// One row of the list. The strings are copies because build_sources reads the remembered
// controllers into buffers that live for a single loop pass.
struct SourceEntry {
    char     guid[40];
    char     name[64];
    uint32_t instance;
    bool     connected;
};
struct SourceList {
    SourceEntry e[32];
    int         n = 0;
};
}  // namespace

// Returns a pointer into g_pads rather than a copy, or null when none of the first eight pads has
// this GUID. When two pads share a GUID the earlier one is returned.
static const LauncherPadInfo* connected_by_guid(const char* guid)
{
    for (int i = 0; i < g_pad_count && i < 8; i++)
        if (std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    return nullptr;
}

static bool listed(const SourceList& l, const char* guid)
{
    for (int i = 0; i < l.n; i++)
        if (std::strcmp(l.e[i].guid, guid) == 0) return true;
    return false;
}

// A null or empty GUID, a full list and a GUID already present are all dropped silently. The first
// entry for a controller therefore wins, and the order of the calls in build_sources decides which
// name and instance are shown. Overlong text is cut to the array size.
static void add_entry(SourceList* l, const char* guid, const char* name, uint32_t instance, bool connected)
{
    if (guid == nullptr || guid[0] == '\0' || l->n >= 32 || listed(*l, guid)) return;
    SourceEntry& s = l->e[l->n++];
    std::snprintf(s.guid, sizeof s.guid, "%s", guid);
    std::snprintf(s.name, sizeof s.name, "%s", name != nullptr ? name : "");
    s.instance = instance;
    s.connected = connected;
}

// "Gamepad" counts as no name at all, since it does not tell one controller from another.
static bool usable_name(const char* name) { return name != nullptr && name[0] != '\0' && std::strcmp(name, "Gamepad") != 0; }

static void build_sources(const LauncherModel* m, int p, SourceList* l)
{
    if (profile_is(m, "psx")) {
        const int known = launcher_binds_psx_known_count();
        for (int i = 0; i < known && l->n < 32; i++) {
            char guid[40] = "", name[64] = "";
            if (launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name) == 0) continue;
            const LauncherPadInfo* pad = guid[0] != '\0' ? connected_by_guid(guid) : nullptr;
            // A connected pad's current name replaces the remembered one, unless the name is
            // marked custom or the pad reports nothing usable. A remembered controller that is not
            // connected keeps its stored name.
            if (pad != nullptr && launcher_binds_psx_name_is_custom(guid) == 0 && usable_name(pad->name))
                std::snprintf(name, sizeof name, "%s", pad->name);
            add_entry(l, guid, name, pad != nullptr ? pad->instance_id : 0, pad != nullptr);
        }
        const char* own = m->settings.player_pad_name[p];
        // Covers an assigned pad that the remembered list did not contain. It must come before the
        // loop over connected pads, or a connected one would be added there first. When the pad is
        // absent, the instance stored in the model stands in for the live one.
        if (m->settings.player_source[p] == 2 && own[0] != '\0' && !listed(*l, own)) {
            const LauncherPadInfo* pad = connected_by_guid(own);
            add_entry(l, own, m->pad_name[p], pad != nullptr ? pad->instance_id : m->pad_instance[p], pad != nullptr);
        }
    }
    for (int i = 0; i < g_pad_count && i < 8; i++) add_entry(l, g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
    // Runs last so that it covers entries from each of the three sources; an empty name or
    // "Gamepad" becomes "Controller".
    for (int i = 0; i < l->n; i++)
        if (!usable_name(l->e[i].name)) std::snprintf(l->e[i].name, sizeof l->e[i].name, "%s", "Controller");
}

// Whether another visible player already holds the controller with this GUID.
static bool held_by_other(const LauncherModel* m, int p, const char* guid)
{
    const int n = visible_players(m);
    // The source check matters: a GUID still stored for a player whose source is not 2 does not
    // block the controller for the others.
    for (int q = 0; q < n; q++)
        if (q != p && m->settings.player_source[q] == 2 && std::strcmp(m->settings.player_pad_name[q], guid) == 0)
            return true;
    return false;
}

// Draws one row and reports it to the input probe, enabled or not. The result is true only for a
// click on an enabled row, so callers can act on it without testing again.
static bool selectable(const char* label, bool selected, bool enabled = true)
{
    const bool clicked = ImGui::Selectable(label, selected, enabled ? 0 : ImGuiSelectableFlags_Disabled);
    input_probe_item(label, enabled, selected);
    return clicked && enabled;
}

static void after_keyboard_or_none(LauncherModel* m)
{
    if (profile_is(m, "psx")) launcher_binds_refresh(m);
}

void draw_source_selectables(LauncherModel* m, int p)
{
    if (m == nullptr) return;
    p = p < 0 ? 0 : p > 7 ? 7 : p;
    // Read once, before any row can change it. After a pick, the remaining rows of this frame
    // still compare against the old source.
    const int src = m->settings.player_source[p];
    if (selectable(T("None"), src == 0)) {
        launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
        after_keyboard_or_none(m);
    }
    // With mouse support, player 0 gets two keyboard rows, told apart by mouse_enabled; the other
    // players keep the single "Keyboard" row.
    if (m->info.mouse_supported != 0 && p == 0) {
        const bool mouse = m->settings.mouse_enabled != 0;
        if (selectable(T("Keyboard + Mouse"), src == 1 && mouse)) launcher_model_set_mouse_source(m, 1);
        if (selectable(T("Keyboard"), src == 1 && !mouse)) launcher_model_set_mouse_source(m, 0);
    } else if (selectable(T("Keyboard"), src == 1)) {
        launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
        after_keyboard_or_none(m);
    }
    if (profile_is(m, "nes")) {
        if (g_pad_count <= 0) selectable(T("(no gamepad connected)"), false, false);
        for (int i = 0; i < g_pad_count && i < 8; i++) {
            const LauncherPadInfo& pad = g_pads[i];
            // The slot is the pad's instance plus 1, which leaves 0 free to mean that no slot is
            // set: instance 0 is slot 1. With slot 0 the stored GUID decides instead. Comparing
            // slots keeps two pads of the same GUID apart.
            const int32_t slot = m->settings.player_pad_slot[p];
            const bool sel = src == 2 && (slot != 0 ? slot == static_cast<int32_t>(pad.instance_id) + 1
                                                    : m->settings.player_pad_name[p][0] != '\0' &&
                                                          std::strcmp(m->settings.player_pad_name[p], pad.guid) == 0);
            ImGui::PushID(i);
            if (selectable(pad.name, sel)) launcher_model_set_source(m, p, 2, pad.instance_id, pad.name, pad.guid);
            ImGui::PopID();
        }
        return;
    }
    SourceList list;
    build_sources(m, p, &list);
    if (list.n == 0) {
        selectable(T("(no gamepad connected)"), false, false);
        return;
    }
    for (int i = 0; i < list.n; i++) {
        const SourceEntry& s = list.e[i];
        char label[128];
        if (s.connected) std::snprintf(label, sizeof label, "%s", s.name);
        else std::snprintf(label, sizeof label, "%s %s", s.name, T("(disconnected)"));
        const bool sel = src == 2 && std::strcmp(m->settings.player_pad_name[p], s.guid) == 0;
        // The row number goes into the widget ID, because two controllers may carry the same name
        // and would otherwise share one ID.
        ImGui::PushID(i);
        const bool picked = selectable(label, sel, !held_by_other(m, p, s.guid));
        ImGui::PopID();
        if (!picked) continue;
        launcher_model_set_source(m, p, 2, s.instance, s.name, s.guid);
        // The follow-up calls receive only the model and the player, so the source has to be set
        // first. The PS1 call is given the index from 0, the SNES call the number from 1: the
        // first player is 0 in one and 1 in the other.
        if (profile_is(m, "psx")) {
            launcher_binds_apply_psx_pad_profile(m, p);
            launcher_binds_refresh(m);
        } else if (profile_is(m, "n64")) {
            launcher_binds_refresh(m);
        } else if (profile_is(m, "snes")) {
            launcher_binds_apply_snes_pad_profile(m, p + 1);
            launcher_binds_refresh(m);
        }
    }
}

//---- the player panel -------------------------------------------------------------------------------------------
static bool has_pad_table(const LauncherModel* m)
{
    return m->profile != nullptr && m->profile->pad_modes != nullptr && m->profile->pad_mode_count > 0;
}

static const LauncherTexture& pad_picture(const LauncherModel* m, int p)
{
    // This test has to stay ahead of the pad_mode reads below, because the model has a mode for
    // indices 0 and 1 only.
    if (m->profile == nullptr || m->profile->pad_image == nullptr || p > 1) return g_pad;   // see (1)
    if (m->settings.player_source[p] == 1 && !has_pad_table(m)) return g_pad_digital;
    return m->settings.pad_mode[p] == 2 ? g_pad_digital : g_pad_analog;
}

static void draw_picture(const LauncherTexture& tex)
{
    const bool missing = tex.id == 0 || tex.width <= 0 || tex.height <= 0;
    // A texture that failed to load still takes a box of 120 by 78, so the controls below stay
    // where they are.
    const ImVec2 fit = missing ? ImVec2(120.0f, 78.0f) : image_fit(tex, 120.0f, 78.0f);
    const float spare = ImGui::GetContentRegionAvail().x - fit.x;
    if (spare > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + spare * 0.5f);
    if (missing) ImGui::Dummy(fit);
    else ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)), fit);
    ImGui::Dummy(ImVec2(0, 6));
}

static void pad_mode_row(LauncherModel* m, const LauncherTheme* th, int p)
{
    struct Mode {
        int32_t     id;
        const char* label;
    } modes[8];
    int count = 0;
    // The profile's own table wins, cut to the eight entries that modes can hold; without one the
    // row offers modes 1 and 2.
    if (has_pad_table(m)) {
        for (int i = 0; i < m->profile->pad_mode_count && count < 8; i++)
            modes[count++] = {m->profile->pad_modes[i].id, m->profile->pad_modes[i].label};
    } else {
        modes[count++] = {1, "Analog"};
        modes[count++] = {2, "D-Pad"};
    }
    // The buttons share the width left after the 4-pixel gaps: 208 pixels and two modes give (208
    // - 4) / 2 = 102 each.
    const float w = (ImGui::GetContentRegionAvail().x - static_cast<float>(count - 1) * 4.0f) / static_cast<float>(count);
    // A keyboard player without a mode table cannot choose mode 1. pad_picture shows the digital
    // pad in the same case, so the two conditions have to change together.
    const bool keyboard_no_table = m->settings.player_source[p] == 1 && !has_pad_table(m);
    for (int i = 0; i < count; i++) {
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        ImGui::PushID(i);
        const bool current = m->settings.pad_mode[p] == modes[i].id;
        const bool disabled = keyboard_no_table && modes[i].id == 1;
        const LauncherRgba& face = current ? th->accent : th->surface;
        ImGui::PushStyleColor(ImGuiCol_Button, im_color(face));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_color(disabled ? th->surface : current ? th->accent : th->surface_hover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_color(disabled ? th->surface : th->accent));
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(disabled ? th->text_muted : current ? th->on_accent : th->text));
        ImGui::BeginDisabled(disabled);
        if (ImGui::Button(T(modes[i].label), ImVec2(w, 28.0f))) launcher_model_set_pad_mode(m, p, modes[i].id);
        ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
        input_probe_item(modes[i].label, !disabled, current);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
}

// Centres a dot and a word in the space right of "Configure". The dot is 10 wide and the text
// starts at 18, hence the 18 added to the text width. With 62 pixels of text the block is 80, and
// in 150 pixels it starts 35 in.
static void status_block(const LauncherModel* m, const LauncherTheme* th, int p)
{
    const bool assigned = m->settings.player_source[p] != 0;
    const char* text = T(assigned ? "connected" : "not assigned");
    const float block = ImGui::CalcTextSize(text).x + 18.0f;
    const float half = ImGui::GetContentRegionAvail().x;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float x = start.x + (half > block ? (half - block) * 0.5f : 0.0f);
    const float line = ImGui::GetTextLineHeight();
    const float y = start.y + (32.0f - line) * 0.5f;
    const ImU32 col = im_u32(assigned ? th->ok : th->text_muted);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 centre(x + 5.0f, y + line * 0.5f);
    if (assigned) dl->AddCircleFilled(centre, 5.0f, col);
    else dl->AddCircle(centre, 5.0f, col, 0, 1.5f);
    dl->AddText(ImVec2(x + 18.0f, y), col, text);
    // Draw-list shapes take up no layout space, so this reserves it; 32 is also the height of the
    // "Configure" button on the same line.
    ImGui::Dummy(ImVec2(half > 0.0f ? half : block, 32.0f));
    input_probe_text(text);
}

void draw_player_panel(LauncherModel* m, const LauncherTheme* th, int p, float width)
{
    if (m == nullptr || th == nullptr) return;
    p = p < 0 ? 0 : p > 7 ? 7 : p;
    char title[128];
    if (p == 0 && m->netplay_available)
        std::snprintf(title, sizeof title, "%s %d / %s", T("PLAYER"), launcher_netplay_local_seat(m), T("NETPLAY"));
    else std::snprintf(title, sizeof title, "%s %d", T("PLAYER"), p + 1);
    char child[16];
    std::snprintf(child, sizeof child, "player%d", p);
    // EndChild is called whatever BeginChild returns, as ImGui requires, while EndCombo further
    // down belongs only to a combo that opened.
    if (ImGui::BeginChild(child, ImVec2(width, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NavFlattened)) {
        ImGui::PushID(p);
        eyebrow_tracked(title);
        input_probe_text(title);
        draw_picture(pad_picture(m, p));
        if (p <= 1 && m->info.input_sources_supported != 0 && m->info.pad_modes_supported != 0) pad_mode_row(m, th, p);
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::BeginCombo("##src", T(launcher_model_player_src_label(m, p)))) {
            draw_source_selectables(m, p);
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 4));
        const float bw = (ImGui::GetContentRegionAvail().x - th->gap_s) * 0.5f;
        if (ImGui::Button(T("Configure"), ImVec2(bw, 32.0f))) launcher_model_open_config(m, p);
        input_probe_item("Configure", true, false);
        ImGui::SameLine(0.0f, th->gap_s);
        status_block(m, th, p);
        // The index counts from 0: with two ports, players 0 and 1 get the picker and player 2
        // does not.
        if (p < launcher_model_pak_ports(m)) {
            ImGui::Dummy(ImVec2(0, 6));
            pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

//---- the panel ------------------------------------------------------------------------------------------------
static void tab_strip(const LauncherModel* m, const LauncherTheme* th, int n)
{
    // Equal shares of the row, capped at 120: eight tabs in 812 pixels get (812 - 28) / 8 = 98
    // each, while two tabs in 600 would get 298 and are cut to 120.
    float w = (ImGui::GetContentRegionAvail().x - static_cast<float>(n - 1) * 4.0f) / static_cast<float>(n);
    if (w > 120.0f) w = 120.0f;
    for (int i = 0; i < n; i++) {
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        const bool sel = s_player_tab == i;
        const bool has_source = m->settings.player_source[i] != 0;
        ImGui::PushStyleColor(ImGuiCol_Button, im_color(sel ? th->accent : th->surface));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_color(sel ? th->accent : th->surface_hover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_color(th->accent));
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(sel ? th->on_accent : has_source ? th->text : th->text_muted));
        char label[64];
        // ImGui builds the ID from the part after "###" alone, so a tab keeps its identity when
        // the language changes the visible word.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", T("PLAYER"), i + 1, i);
        if (ImGui::Button(label, ImVec2(w, 30.0f))) s_player_tab = i;   // later tabs already show the new choice
        ImGui::PopStyleColor(4);
        input_probe_item(label, true, sel);
    }
    ImGui::Dummy(ImVec2(0, th->gap_s));
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* th)
{
    if (m == nullptr || th == nullptr) return;
    if (m->info.pak_panel_supported != 0) return;
    const int n = visible_players(m);
    if (s_player_tab < 0 || s_player_tab >= n) s_player_tab = 0;
    if (n > 1) tab_strip(m, th, n);
    // The pak card of the selected player's port, see (4).
    const int p = s_player_tab;
    const float g = th->gap_m, w = ImGui::GetContentRegionAvail().x;
    const bool port = p < launcher_model_pak_ports(m);
    const bool card = port && kPakKinds[launcher_model_tpak_enabled(m, p) ? 1 : 0].body != nullptr;
    // The gap is added to the 600 so that each half is at least 300 wide: with a gap of 16, a
    // width of 616 gives two columns of 300. A port without a card also halves the panel at this
    // width.
    const bool beside = port && w >= 600.0f + g;
    const float pw = beside ? (w - g) * 0.5f : w;
    // Stays pushed until the child has ended, so the player panel nested inside gets the clear
    // background too.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("pc", ImVec2(pw, 0), ImGuiChildFlags_AutoResizeY, ImGuiWindowFlags_NavFlattened))
        draw_player_panel(m, th, p, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (card) {
        if (beside) ImGui::SameLine(0.0f, g);
        else ImGui::Dummy(ImVec2(0, g));
        draw_pak_card(m, *th, p, pw);
    }
}
