// launcher_footer.cpp - the launcher's bottom row: the view's own controls
// (the skip-launcher switch on the dashboard, "Restore Defaults" on the
// settings page) and the PLAY button, where the launcher decides to start
// the game: the BIOS check, the ROM patch, then the player's mod changes
// committed at once or through the view loop's commit job.
//
// The netplay views' footers check the netplay front first and draw
// nothing without it; this program does not offer it.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_model_patch.h"
#include "core/launcher_model_settings.h"
#include "psx_launcher.h"
#include "views/launcher_mod_commit.h"
#include "views/launcher_netplay.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

static const char* media_noun(const LauncherModel* m)
{
    if (m->have_info && m->info.media_noun != nullptr && m->info.media_noun[0] != '\0') return m->info.media_noun;
    if (m->profile != nullptr && m->profile->media_noun != nullptr) return m->profile->media_noun;
    return "ROM";
}

// The first reason a disabled PLAY gives (null: the media report tooltip).
const char* launcher_play_disabled_reason(const LauncherModel* m, char* buf, size_t size)
{
    const bool bios = launcher_model_bios_applies(m) != 0;
    if (bios && launcher_model_bios_missing(m) != 0) {
        std::snprintf(buf, size, T("Select the %s first"), "BIOS");
    } else if (bios && !m->bios_not_needed && !m->bios_usable) {
        std::snprintf(buf, size, "%s", T("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    } else if (!m->media_loaded || std::strcmp(m->media_path, "--") == 0) {
        std::snprintf(buf, size, T("Select a valid %s first"), media_noun(m));
    } else if (m->profile != nullptr && m->profile->disc_media != 0 && (m->disc_verdict == 0 || m->disc_verdict == 3)) {
        std::snprintf(buf, size, T("Select a verified %s first"), media_noun(m));
    } else if (m->setup_job_running) {
        std::snprintf(buf, size, "%s", T("Wait for the current setup job to finish"));
    } else if (m->media_message[0] != '\0') {
        return nullptr;
    } else {
        std::snprintf(buf, size, T("Select a valid %s first"), media_noun(m));
    }
    return buf;
}

static void set_status(LauncherModel* m, const char* text)
{
    std::snprintf(m->mod_message, sizeof m->mod_message, "%.255s", text != nullptr ? text : "");
}

// PLAY, once the button was pressed.
void launcher_play(LauncherModel* m)
{
    // A BIOS that blocks play asks first
    if (launcher_model_bios_blocks_play(m) != 0) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    // The ROM patch
    if (launcher_model_prepare_rom_patch(m) == 0) {
        if (m->rom_patch_offered && m->settings.rom_patch_enabled != 0) launcher_model_set_view(m, 4);
        return;
    }
    // Outside the view loop the commit is synchronous
    LauncherModPreparation* prep = s_launch_commit;
    if (prep == nullptr) {
        if (mod_commit_launch(m)) m->exit_action = LAUNCHER_EXIT_PLAY;
        return;
    }
    // Inside it: a second press while a commit is armed or runs does nothing
    if (prep->job.running.load() || prep->job.start_requested.load()) return;
    prep->failed = false;
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    if (p == nullptr || p->commit == nullptr) {   // nothing to commit: play as it is
        m->mod_message[0] = '\0';
        m->exit_action = LAUNCHER_EXIT_PLAY;
        return;
    }
    const char* effective = launcher_model_effective_rom_path(m);
    const char* path = effective != nullptr ? effective : "";
    bool failed = false;
    if (m->resume_mode || p->background_commit == 0) {   // committed here and now (over a game paused)
        if (p->commit(p->user, path) != 0) {
            m->mod_message[0] = '\0';
            m->exit_action = LAUNCHER_EXIT_PLAY;
            return;
        }
        const char* why = p->error != nullptr ? p->error(p->user) : nullptr;
        std::snprintf(prep->message, sizeof prep->message, "%s",
                      why != nullptr && why[0] != '\0' ? why : "The mod operation failed.");
        failed = true;
    } else if (p->prepare != nullptr && p->revision != nullptr) {   // prepared ahead: plays when ready, else armed
        uint64_t rev = 0;
        int r = 3;
        if (prep->read_revision(p, &rev) && prep->observe(p, path, rev)) r = prep->request(p, path, true);
        if (r == 1) {
            m->mod_message[0] = '\0';
            m->exit_action = LAUNCHER_EXIT_PLAY;
            return;
        }
        failed = r != 2;
    } else {   // the job is armed to commit in the background (this program's provider)
        prep->message[0] = '\0';
        failed = !prep->arm(p, path, true);
    }
    if (failed) {   // the reason, on the mods page
        prep->failed = true;
        set_status(m, prep->message[0] != '\0' ? prep->message : prep->job.error_text);
        launcher_model_set_view(m, 4);
    }
}

// Puts the keyboard focus, with a visible cursor, on the item just drawn,
// also when the focus was in another window (a panel of the page).
static void focus_last_item()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGui::FocusWindow(ImGui::GetCurrentWindow());
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

void draw_footer(LauncherModel* m, const LauncherTheme& th)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilledMultiColor(top, ImVec2(top.x + width, top.y + 1.5f), im_u32(th.border, 0.2f), im_u32(th.accent, 0.6f),
                                im_u32(th.accent, 0.6f), im_u32(th.border, 0.2f));
    const float row_y = ImGui::GetCursorPosY() + 23.75f;
    const float left_x = ImGui::GetCursorPosX();
    if (m->view == 3 || m->view == 7) {   // the netplay footers
        const ImVec2 at(ImGui::GetWindowPos().x + left_x, ImGui::GetWindowPos().y + row_y - ImGui::GetScrollY());
        if (m->view == 3)
            draw_netplay_footer(m, th, at.x, at.y, width);
        else
            draw_lobby_footer(m, th, at.x, at.y, width);
        return;
    }

    ImGui::SetCursorPosY(row_y);
    if (m->view == 0) {
        ImGui::SetCursorPosY(row_y + (46.0f - ImGui::GetFrameHeight()) / 2.0f);
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(T("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
    } else if (m->view == 1 && launcher_model_can_restore_defaults(m) != 0) {
        ImGui::SetCursorPosY(row_y + 6.0f);
        if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }
    const float right = left_x + width;
    const ImGuiIO& io = ImGui::GetIO();
    const bool focus_keys = !io.WantTextInput && !ImGui::IsAnyItemActive() &&
                            !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
                            (ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
                             ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) ||
                             ImGui::IsKeyPressed(ImGuiKey_Backspace, false));
    bool secondary = false;
    if (m->resume_mode || (m->netplay_available && m->view >= 0 && m->view <= 2)) {
        ImGui::SetCursorPos(ImVec2(right - 210.0f - 170.0f - 12.0f, row_y));
        secondary = true;
        if (m->resume_mode) {
            if (ImGui::Button(T("QUIT GAME"), ImVec2(170, 46))) m->exit_action = LAUNCHER_EXIT_CLOSE;
        } else if (ImGui::Button(T("NETPLAY"), ImVec2(170, 46))) {
            launcher_model_set_view(m, 8);
        }
        if (focus_keys) focus_last_item();
    }
    if (m->view == 8) return;
    ImGui::SetCursorPos(ImVec2(right - 210.0f, row_y));
    const bool enabled = launcher_model_can_launch(m) != 0 || launcher_model_bios_blocks_play(m) != 0;
    if (neon_cta("##play", m->resume_mode ? "RESUME" : "PLAY", ImVec2(210, 46), enabled, true)) launcher_play(m);
    if (focus_keys && !secondary) focus_last_item();
    // PLAY is the default focus: Return (or the gamepad's South) plays from the
    // start. The window's first navigation init lands on its first item a
    // frame after the window appears, so the focus is set over the first frames.
    // The count lives in the window's storage, which a new Dear ImGui context
    // starts empty: a new context may take the freed address of the last one,
    // so the context's address cannot tell one launcher run from the next.
    if (m->view == 0) {
        const ImGuiID play = ImGui::GetItemID();
        int* focus_frames = ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("##play_focus_frames"), 0);
        if (*focus_frames < 3) {
            ++*focus_frames;
            ImGui::SetFocusID(play, ImGui::GetCurrentWindow());
        }
    }
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        char buf[256];
        if (const char* why = launcher_play_disabled_reason(m, buf, sizeof buf)) {
            ImGui::SetTooltip("%s", why);
        } else {
            char headline[64] = {};
            launcher_model_rom_headline(m, headline, sizeof headline);
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
            ImGui::TextUnformatted(headline);
            ImGui::TextUnformatted(m->media_message);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
}
