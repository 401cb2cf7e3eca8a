// launcher_dashboard.cpp - the dashboard: one column below 820 logical
// pixels, two from there (the game card at 400 on the left, the controller
// and the smaller panels on the right), and the pieces the game card and
// the setup wizard draw with: the disc verdict block and the box-art hero.
// The commit before launch lives with the commit job (launcher_mod_commit.cpp).
#include "views/launcher_dashboard.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_profiles.h"
#include "views/launcher_views.h"

// Height of the window that holds the dashboard, written at the start of each draw_dashboard call,
// before any panel is drawn.
float g_game_visible_h = 0.0f;
// True while the game panel has a column of full height, which is the wide layout without a save
// panel. The other layouts set it to false before they draw the game panel, so no value is left
// over from an earlier frame.
bool  g_game_fill_h = false;
// Raised just around the save panel's draw in the layout for three or more players, and lowered
// again straight after, so the other layouts draw that panel with it false.
bool  g_save_fill_h = false;

static const char* T(const char* s) { return launcher_i18n_text(s); }
static const char  kDash[] = "\xE2\x80\x94";   // the em dash of an unknown value
// The columns belong to the page's navigation: Tab and the arrows reach the
// panels' controls without entering each column first.
static constexpr ImGuiWindowFlags kFlat = ImGuiWindowFlags_NavFlattened;

// A null row is accepted, which lets the layouts pass on the result of find_composed unchecked
// when a profile has no such panel.
static void draw_panel(const LauncherPanel* row, LauncherModel* m, const LauncherTheme& th)
{
    if (row != nullptr && row->draw != nullptr) row->draw(m, &th);
}

//---- the layout --------------------------------------------------------------------------------------------
void draw_dashboard(LauncherModel* m, const LauncherTheme& th, int width)
{
    g_game_visible_h = ImGui::GetWindowHeight();
    const char* const* names = m->profile != nullptr ? m->profile->dashboard_panels : nullptr;
    if (names == nullptr) return;
    const LauncherPanel* game = find_composed(names, "game", m);
    const LauncherPanel* ctrl = find_composed(names, "controller", m);
    const LauncherPanel* save = find_composed(names, "save", m);
    const LauncherPanel* tpak = find_composed(names, "tpak", m);
    const LauncherPanel* ident = find_composed(names, "identity", m);
    const float gap = th.gap_m;

    // At 819 everything is stacked in one column, at 820 the two columns begin. The braces fix the
    // stacking order, and `first` keeps a gap from appearing above whichever panel is present
    // first.
    if (width < 820) {
        g_game_fill_h = false;
        bool first = true;
        for (const LauncherPanel* row : {game, ctrl, tpak, ident, save}) {
            if (row == nullptr) continue;
            if (!first) ImGui::Spacing();
            first = false;
            draw_panel(row, m, th);
        }
        return;
    }
    // Makes the column backgrounds clear. Each way out of the function below this line has to pop
    // it, including the early returns taken when there is no controller panel.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (save != nullptr) {
        const float avail_h = ImGui::GetContentRegionAvail().y;
        const int players = launcher_model_visible_player_count(m);
        if (game != nullptr) {
            // With a save panel the left column grows with its content, so the game panel is told
            // not to fill a height.
            g_game_fill_h = false;
            if (ImGui::BeginChild("dash_l", ImVec2(400, 0), ImGuiChildFlags_AutoResizeY, kFlat)) draw_panel(game, m, th);
            ImGui::EndChild();
            if (ctrl == nullptr) {
                ImGui::PopStyleColor();
                return;
            }
            ImGui::SameLine(0.0f, gap);
        }
        // Up to two players, the right column takes the height of its content. From three on it is
        // fixed to the height available, at least 80, and the controller panel gets a bounded box
        // so that the save panel keeps its room.
        if (players < 3) {
            if (ImGui::BeginChild("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, kFlat)) {
                draw_panel(ctrl, m, th);
                for (const LauncherPanel* row : {tpak, ident, save}) {
                    if (row == nullptr) continue;
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(row, m, th);
                }
            }
            ImGui::EndChild();
        } else {
            if (ImGui::BeginChild("dash_r", ImVec2(0, std::max(80.0f, avail_h)), ImGuiChildFlags_None,
                                  ImGuiWindowFlags_NoScrollbar | kFlat)) {
                // Sets 300 pixels and one gap aside for what follows: 900 available with a gap of
                // 16 leaves 584 for the controller box. The floor of 100 keeps the box usable in a
                // low window.
                const float ctrl_h = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
                // begin_container leaves a style colour pushed, so it is closed with EndChild and
                // one PopStyleColor, whether or not it returned true.
                if (begin_container("dash_ctrl", ImVec2(0, ctrl_h), ImGuiChildFlags_None)) draw_panel(ctrl, m, th);
                ImGui::EndChild();
                ImGui::PopStyleColor();
                for (const LauncherPanel* row : {tpak, ident}) {
                    if (row == nullptr) continue;
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(row, m, th);
                }
                ImGui::Dummy(ImVec2(0, gap));
                g_save_fill_h = true;
                draw_panel(save, m, th);
                g_save_fill_h = false;
            }
            ImGui::EndChild();
        }
        ImGui::PopStyleColor();
        return;
    }
    if (game != nullptr) {
        // Without a save panel the left column runs to the bottom of the window, and the flag
        // tells the game panel so.
        g_game_fill_h = true;
        if (ImGui::BeginChild("dash_l", ImVec2(400, 0), ImGuiChildFlags_None, kFlat)) draw_panel(game, m, th);
        ImGui::EndChild();
        if (ctrl == nullptr) {
            ImGui::PopStyleColor();
            return;
        }
        ImGui::SameLine(0.0f, gap);
    }
    if (begin_container("dash_r", ImVec2(0, 0), ImGuiChildFlags_None)) {
        draw_panel(ctrl, m, th);
        for (const LauncherPanel* row : {tpak, ident}) {
            if (row == nullptr) continue;
            ImGui::Dummy(ImVec2(0, gap));
            draw_panel(row, m, th);
        }
    }
    ImGui::EndChild();
    // Two pops: the first belongs to begin_container, the second to the clear background pushed
    // before the columns.
    ImGui::PopStyleColor();
    ImGui::PopStyleColor();
}

//---- the verdict block -------------------------------------------------------------------------------------
VerdictHeadline verdict_headline(const LauncherModel* m, const LauncherTheme& th)
{
    // The texts are untranslated keys, which draw_verdict_block passes through T. The colour
    // points into the caller's theme, so the result must not outlive it; it is null for a failed
    // disc, where the drawing code supplies its own red. Verdict values other than 1 to 3 read as
    // not recognized.
    if (!m->media_loaded) return {"No disc selected", &g_verdict_none, &th.text_muted};
    switch (m->disc_verdict) {
    case 1: return {"Disc verified", &g_verdict_ok, &th.ok};
    case 2: return {"Disc verified (warnings)", &g_verdict_warn, &th.warn};
    case 3: return {"Disc verification failed", &g_verdict_bad, nullptr};
    default: return {"Disc not recognized", &g_verdict_none, &th.warn};
    }
}

// Fills the checklist and returns how many rows are valid, 4 or 5. The rows hold pointers into the
// model and into `tracks`, so both must stay alive until the rows are drawn. `marked` says whether
// a row gets a mark at all, `ok` which one.
int verdict_rows(const LauncherModel* m, VerdictRow rows[5], char (&tracks)[16])
{
    if (!m->media_loaded) {
        rows[0] = {"Serial", kDash, false, false};
        rows[1] = {"Region", kDash, false, false};
        rows[2] = {"ISO header", kDash, false, false};
        rows[3] = {"SBI File", kDash, false, false};
        return 4;
    }
    // An accepted disc that carries no serial (or whose serial names no
    // region) is not a failure: it reads "none", unmarked. A refused disc
    // that reads, has its file system and needs no missing SBI file was
    // refused for its serial: that row is marked failed, its region not
    // marked at all.
    const bool serial = m->disc_serial[0] != '\0', region = m->disc_region[0] != '\0';
    const bool accepted = m->disc_verdict == 1 || m->disc_verdict == 2;
    // State 1 is a missing SBI file, which explains the refusal by itself. So verdict 3 with an
    // identified disc and state 0 fails the serial row, while the same disc with state 1 keeps its
    // serial marked good and fails the SBI row instead.
    const bool serial_refused = m->disc_verdict == 3 && m->disc_identified && m->disc_sbi_state != 1;
    rows[0] = serial ? VerdictRow{"Serial", m->disc_serial, true, !serial_refused}
                     : VerdictRow{"Serial", accepted ? "none" : kDash, !accepted, false};
    rows[1] = region ? VerdictRow{"Region", m->disc_region, !serial_refused, true}
                     : VerdictRow{"Region", accepted ? "none" : kDash, !accepted, false};
    rows[2] = {"ISO header", m->disc_identified ? "OK" : "Mismatch", true, m->disc_identified};
    // State 0 means no SBI file applies, so the row carries no mark. A value outside 0 to 2 shows
    // the same "N/A" but is marked as failed.
    switch (m->disc_sbi_state) {
    case 2: rows[3] = {"SBI File", "OK", true, true}; break;
    case 1: rows[3] = {"SBI File", "Missing", true, false}; break;
    case 0: rows[3] = {"SBI File", "N/A", false, false}; break;
    default: rows[3] = {"SBI File", "N/A", true, false}; break;
    }
    int n = 4;
    // The fifth row exists for netplay only. Its mark comes from disc_netplay_match, not from the
    // count, so a disc with 12 tracks can still be marked as failed. With no count, the row
    // appears only if the host sent a message.
    if (m->netplay_available) {
        std::snprintf(tracks, sizeof tracks, "%d", static_cast<int>(m->disc_track_count));
        if (m->disc_track_count > 0) rows[n++] = {"Tracks", tracks, true, m->disc_netplay_match != 0};
        else if (m->disc_message[0] != '\0') rows[n++] = {"Tracks", kDash, true, m->disc_netplay_match != 0};
    }
    return n;
}

// Draws from top to bottom the headline with its icon, the disc picker, the checklist and the
// host's message. Only the headline and checklist are present in each state; the other two depend
// on the model.
void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width)
{
    const bool disc = m->media_loaded;
    const VerdictHeadline head = verdict_headline(m, th);
    const char* text = T(head.text);
    const LauncherTexture* icon = head.icon;
    const ImVec4 colour = head.colour != nullptr ? im_color(*head.colour) : ImVec4(0.945f, 0.322f, 0.322f, 1.0f);
    // The icon is 1.35 text lines high and keeps its proportions: with 20-pixel lines it is 27
    // high, and a 64 by 32 texture becomes 54 wide. Without a texture the slot is square.
    const float icon_h = 1.35f * ImGui::GetTextLineHeight();
    const float icon_w = icon->id != 0 && icon->height > 0
                             ? icon_h * static_cast<float>(icon->width) / static_cast<float>(icon->height)
                             : icon_h;
    const float total = icon_w + 6.0f + ImGui::CalcTextSize(text).x;
    const float start = ImGui::GetCursorPosX();
    // Centred only when it fits: 180 pixels of headline in a width of 300 start 60 in, while a
    // wider one starts at the left edge instead of being moved out of the panel.
    if (width > total) ImGui::SetCursorPosX(start + (width - total) * 0.5f);
    if (icon->id != 0) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(icon->id)), ImVec2(icon_w, icon_h));
    } else {
        // Without an icon texture the slot is reserved first, then the cursor moves back to centre
        // a state mark over it. Only verdict 1 gets the good mark; with no disc loaded the slot
        // stays empty.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(icon_w, icon_h));
        if (disc) {
            const ImVec2 after = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(ImVec2(at.x + (icon_w - ImGui::GetTextLineHeight()) * 0.5f,
                                             at.y + (icon_h - ImGui::GetTextLineHeight()) * 0.5f));
            state_mark(m->disc_verdict == 1, th);
            ImGui::SetCursorScreenPos(after);
        }
    }
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (icon_h - ImGui::GetTextLineHeight()) * 0.5f);
    ImGui::TextColored(colour, "%s", text);
    ImGui::Dummy(ImVec2(0, 8));

    const int count = launcher_model_disc_count(m);
    // A single disc leaves nothing to choose, and locked media must not be changed from here, so
    // both cases skip the picker.
    if (!m->media_locked && count > 1) {
        ImGui::TextColored(im_color(th.text_muted), "%s", T("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        const int sel = launcher_model_disc_selected(m);
        ImGui::SetNextItemWidth(width);
        // A negative index means no disc is selected; the preview is then left blank rather than
        // asking the model for a label.
        if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
            for (int i = 0; i < count; i++) {
                const bool is_sel = i == sel;
                if (ImGui::Selectable(launcher_model_disc_label(m, i), is_sel)) launcher_model_select_disc(m, i);
                if (is_sel) ImGui::SetItemDefaultFocus();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    const ImGuiTableFlags tf = ImGuiTableFlags_SizingStretchProp;
    if (ImGui::BeginTable("verdict_checklist", 3, tf, ImVec2(width, 0))) {
        // The key column is measured on a translated label so that it widens with the language: a
        // label of 90 pixels gives 108, one of 60 falls back to the minimum of 96.
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                std::max(96.0f, ImGui::CalcTextSize(T("ISO header")).x + 18.0f));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        VerdictRow rows[5];
        char tracks[16] = {};
        const int n = verdict_rows(m, rows, tracks);
        for (int i = 0; i < n; i++) kv_row(rows[i].key, rows[i].value, th, rows[i].marked, rows[i].ok);
        ImGui::EndTable();
    }
    if (const char* message = verdict_message(m)) {
        ImGui::Dummy(ImVec2(0, 4));
        // The wrap position is an x coordinate in the window, not a width, so the cursor's x has
        // to be added.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(im_color(th.warn), "%s", T(message));
        ImGui::PopTextWrapPos();
    }
}

// Returns the model's own text, not a copy, or null when there is nothing to show.
const char* verdict_message(const LauncherModel* m)
{
    // The host's reason for a refusal, its caution for a disc it accepts
    // with a warning (a cue sheet played as its image), or its netplay note.
    if (!m->media_loaded || m->disc_message[0] == '\0') return nullptr;
    const bool netplay_note = m->netplay_available && m->disc_netplay_match == 0;
    // A message on a disc with verdict 1 is shown only if netplay is available and the disc does
    // not match; otherwise the text is held back.
    return m->disc_verdict == 2 || m->disc_verdict == 3 || netplay_note ? m->disc_message : nullptr;
}

//---- the box-art hero --------------------------------------------------------------------------------------
void hero_boxart_centered(const LauncherTexture& tex, float max_h, float width)
{
    const ImVec2 cur = ImGui::GetCursorPos();
    if (tex.id != 0 && tex.width > 0 && tex.height > 0) {
        // Fitted to the height first, then to the width if that is too wide. A 600 by 400 picture
        // with max_h 300 starts as 450 by 300, and in a width of 360 it becomes 360 by 240.
        float w = max_h * static_cast<float>(tex.width) / static_cast<float>(tex.height), h = max_h;
        if (w > width) {
            w = width;
            h = width * static_cast<float>(tex.height) / static_cast<float>(tex.width);
        }
        ImGui::SetCursorPosX(cur.x + (width - w) * 0.5f);
        const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + h);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)), a, b, ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, 4.0f);
        if (g_th != nullptr) dl->AddRect(a, b, im_u32(g_th->border), 4.0f, 0, 1.0f);
        // The picture is painted through the draw list, which does not move the cursor, so this
        // reserves its area for the items that follow.
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    // With no usable texture a drawn placeholder takes over, 0.72 times as wide as it is high:
    // max_h 300 gives 216 by 300. In a narrower space only the width shrinks; the full height
    // stays.
    const float W = std::min(width, 0.72f * max_h), H = max_h;
    ImGui::SetCursorPosX(cur.x + (width - W) * 0.5f);
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + W, a.y + H);
    if (g_th != nullptr) {
        const LauncherTheme& th = *g_th;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(a, b, im_u32(th.panel_raised), 6.0f);
        dl->AddRect(a, b, im_u32(th.border), 6.0f, 0, 1.0f);
        // The inner shape is sized from the width alone and centred in the box: W = 200 gives 104
        // by about 108. Later rectangles cover earlier ones, so the order of the fills matters.
        const ImVec2 S(0.52f * W, 0.5408f * W);
        const ImVec2 s0(a.x + (W - S.x) * 0.5f, a.y + (H - S.y) * 0.5f), s1(s0.x + S.x, s0.y + S.y);
        dl->AddRectFilled(s0, s1, im_u32(th.accent_deep), 0.1f * S.x);
        for (int i = 0; i < 3; i++) {
            // The three tabs start at 0.2, 0.44 and 0.68 of the shape and are 0.12 wide, so the
            // last ends at 0.8 and both sides keep a margin of 0.2. They stick out slightly above
            // the top edge.
            const float x = s0.x + (0.2f + 0.24f * static_cast<float>(i)) * S.x;
            dl->AddRectFilled(ImVec2(x, s0.y - 0.05f * S.y), ImVec2(x + 0.12f * S.x, s0.y + 0.1f * S.y), im_u32(th.accent),
                              0.03f * S.x);
        }
        dl->AddRectFilled(ImVec2(s0.x + 0.16f * S.x, s0.y + 0.3f * S.y), ImVec2(s1.x - 0.16f * S.x, s1.y - 0.16f * S.y),
                          im_u32(th.panel), 0.04f * S.x);
    }
    // Sits outside the theme check, so the space is taken even when there is no theme to paint
    // with.
    ImGui::Dummy(ImVec2(W, H));
}
