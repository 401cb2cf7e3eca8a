// launcher_shell.cpp - the launcher's shell, drawn once a frame by the view
// loop: one full-viewport window with the header (brand, title, the current
// view's buttons), the divider, the body of the current view, the footer,
// and last the stack of modal dialogs in a fixed order.
//
// The netplay pages and modals check the model's netplay flag first and
// draw nothing without it.
//
// Design notes
//  (1) Each modal is opened on every frame its trigger is set and closes in
//      the frame its trigger is found clear, so a model operation that
//      clears a trigger closes the dialog without the dialog knowing.
//  (2) No modal exists while the mod commit runs: the loop draws the
//      preparation screen instead of the shell then, and the stack is
//      skipped also when the shell is drawn in the frame the commit starts.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_model_settings.h"
#include "core/launcher_model_setup.h"
#include "psx_launcher.h"
#include "views/emoji_text.h"
#include "views/imgui_compat.h"
#include "views/launcher_netplay.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_input_views.h"
#include "views/launcher_mod_views.h"
#include "views/launcher_views.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

//---- the modal order -------------------------------------------------------------------------------------
static const char* s_modal_order[16];
static int         s_modal_count;

const char* const* launcher_shell_modal_order(int* count)
{
    *count = s_modal_count;
    return s_modal_order;
}

static void modal_begun(const char* name)
{
    if (s_modal_count < 16) s_modal_order[s_modal_count++] = name;
}

// Opens the popup while its trigger holds, centred when it first shows; true while it is drawn.
static bool modal_open(const char* title, bool trigger, float width = 0.0f, bool centre_always = false,
                       ImGuiWindowFlags extra = 0)
{
    if (!trigger) {
        if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | extra)) {
            ImGui::CloseCurrentPopup();   // see (1)
            ImGui::EndPopup();
        }
        return false;
    }
    modal_begun(title);
    ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            centre_always ? ImGuiCond_Always : ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | extra);
}

static void disabled_button(const char* label, const ImVec2& size, const char* why)
{
    ImGui::BeginDisabled(true);
    ImGui::Button(T(label), size);
    ImGui::EndDisabled();
    if (why != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(why));
}

// The prepare-or-generate button of the BIOS modals (probe id: id): offered
// when the host prepares BIOS modules (which needs no disc), or when a disc
// is chosen and the host has a generate (or prepare) entry; otherwise
// disabled with the reason on hover. True when it was pressed.
static bool bios_generate_button(const LauncherModel* m, const char* id)
{
    const bool prepare = launcher_model_bios_prepare_available(m) != 0;
    const char* label = prepare ? launcher_model_bios_prepare_button(m) : "Generate & rebuild…";
    const bool have_entry = m->have_info && (m->info.generate != nullptr || m->info.prepare_disc != nullptr);
    const bool media = m->media_loaded && m->media_path[0] != '\0';
    if (prepare || (have_entry && media)) {
        const bool pressed = ImGui::Button(T(label), ImVec2(200, 32));
        settings_probe_item(id, label);
        return pressed;
    }
    const char* why = !have_entry ? "Generate is unavailable: the project's checkout was not found.\nRun the program "
                                    "built in the checkout (build/release/bin/vandrosel)."
                      : !media    ? "Select a disc image first"
                                  : "Generate is unavailable.";
    disabled_button(label, ImVec2(200, 32), why);
    settings_probe_item(id, label, false, why);
    return false;
}

// A confirmation's start button (probe id: id): live when the host offers
// the job (its callback is set) and no job runs. True when it was pressed.
static bool job_button(const LauncherModel* m, const char* id, const char* label, const ImVec2& size, bool offered)
{
    if (offered && !m->setup_job_running) {
        const bool pressed = ImGui::Button(T(label), size);
        settings_probe_item(id, label);
        return pressed;
    }
    const char* why = offered ? "A build job is already running." : "Generate is unavailable.";
    disabled_button(label, size, why);
    settings_probe_item(id, label, false, why);
    return false;
}

void launcher_close_all_popups(void)
{
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
}

static void draw_modals(LauncherModel* m, const LauncherTheme& th)
{
    s_modal_count = 0;
    if (launcher_commit_running()) {   // see (2)
        launcher_close_all_popups();
        return;
    }
    const ImVec4 warn = im_color(th.warn), muted = im_color(th.text_muted);

    if (m->setup_wizard_open || m->setup_job_running) modal_begun("First-run setup");
    draw_setup_wizard_modal(m, th);

    // The two BIOS boxes wrap every line of text (a long path, the host's
    // status) at the width of their row of buttons, so no line runs past
    // the box's edge, where it would be cut.
    const float bios_text_w = 440.0f;
    if (modal_open("Switch BIOS?", m->bios_confirm_open)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + bios_text_w);
        ImGui::TextUnformatted(launcher_model_bios_prepare_available(m) != 0
                                   ? launcher_model_bios_prepare_note(m)
                                   : T("This retail BIOS is not compiled into the current build yet. Generate & rebuild "
                                       "will emit its BIOS C and rebuild the game binary with your current disc and "
                                       "toolchain. OpenBIOS switches never need this — use Use OpenBIOS instead."));
        if (m->bios_pending_path[0] != '\0') ImGui::Text("%s %s", T("Selected:"), m->bios_pending_path);
        else ImGui::TextUnformatted(T("Selected: OpenBIOS"));
        if (m->bios_status[0] != '\0') ImGui::TextColored(warn, "%s", m->bios_status);
        ImGui::PopTextWrapPos();
        if (bios_generate_button(m, "bios_confirm_generate")) launcher_model_bios_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(T("Use OpenBIOS"), ImVec2(130, 32))) {
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
        ImGui::SameLine();
        if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
        ImGui::EndPopup();
    }
    if (modal_open("BIOS not ready to Play", m->bios_play_prompt_open)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + bios_text_w);
        ImGui::TextUnformatted(launcher_model_bios_prepare_available(m) != 0
                                   ? launcher_model_bios_prepare_note(m)
                                   : T("The selected retail BIOS is not compiled into this build. Generate & rebuild "
                                       "with it (same disc and toolchain), switch to OpenBIOS to Play without "
                                       "rebuilding, or cancel and keep the current selection."));
        if (m->settings.bios_path[0] != '\0') ImGui::Text("%s %s", T("Current selection:"), m->settings.bios_path);
        else ImGui::TextUnformatted(T("Current selection: OpenBIOS"));
        if (m->bios_status[0] != '\0') ImGui::TextColored(warn, "%s", m->bios_status);
        ImGui::PopTextWrapPos();
        if (bios_generate_button(m, "bios_play_generate")) launcher_model_bios_play_generate(m);
        ImGui::SameLine();
        if (ImGui::Button(T("Use OpenBIOS"), ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
        ImGui::SameLine();
        if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
        ImGui::EndPopup();
    }
    if (modal_open("Optimize FMV Playback?", m->pgo_confirm_open)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
        ImGui::TextUnformatted(T("This will build an instrumented binary, run the disc's first 30 seconds in PGO "
                                 "training mode without a window (nothing to watch or press), then rebuild the game "
                                 "with those profiles. Existing generated C is reused; the setup wizard is not run."));
        ImGui::TextColored(warn, "%s", T("Expect several minutes. Keep this launcher open until the optimized build is "
                                         "done; the optimized binary then relaunches."));
        ImGui::PopTextWrapPos();
        if (job_button(m, "pgo_start", "Start training", ImVec2(160, 32),
                       m->have_info && m->info.pgo_optimize != nullptr))
            launcher_model_pgo_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
        ImGui::EndPopup();
    }
    if (modal_open("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
        ImGui::TextUnformatted(T("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), "
                                 "then rebuilds. It does not disable load-delay and does not run PGO training."));
        ImGui::TextColored(warn, "%s", T("Expect a few minutes for generate + rebuild. The launcher will relaunch the "
                                         "new binary when done."));
        ImGui::TextColored(muted, "%s", T("Both peers need the same load_charge_batch setting for matching rollback "
                                          "digests."));
        ImGui::PopTextWrapPos();
        if (job_button(m, "fmv_timing_generate", "Generate & rebuild", ImVec2(180, 32),
                       m->have_info && m->info.fmv_timing_optimize != nullptr))
            launcher_model_fmv_timing_confirm_accept(m);
        ImGui::SameLine();
        if (ImGui::Button(T("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
        ImGui::EndPopup();
    }
    if (modal_open("##builtin_picker_modal", g_picker.open && !g_picker.inline_in_wizard, 720.0f, true,
                   ImGuiWindowFlags_NoMove)) {
        draw_builtin_rom_picker_contents(m, th, true);
        ImGui::EndPopup();
    }
    if (modal_open("Skip the launcher on boot?", m->skip_confirm_pending)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
        ImGui::TextUnformatted(T("The launcher will no longer appear - the game boots straight in. Run with "
                                 "\"--launcher\" or set \"skip_launcher = false\" under [launcher] in settings.toml "
                                 "to bring it back."));
        ImGui::PopTextWrapPos();
        if (ImGui::Button(T("Cancel"), ImVec2(120, 32))) {
            launcher_model_skip_cancel(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button(T("Skip on Boot"), ImVec2(140, 32))) {
            launcher_model_skip_confirm(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // The netplay modals (player, network settings, host, join lobby, join
    // direct, automatch, ignored & blocked, report) draw nothing without the
    // netplay front, which this program does not offer.
    draw_netplay_shell_modals(m, th);
    if (modal_open("Restore default settings?", m->restore_confirm)) {
        ImGui::TextUnformatted(T("This resets display, audio, controller, and launcher choices. Your selected ROM, "
                                 "SRAM, and save states are not changed."));
        if (ImGui::Button(T("Cancel"), ImVec2(120, 32))) {
            launcher_model_cancel_restore_defaults(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button(T("Restore Defaults"), ImVec2(150, 32))) {
            launcher_model_restore_defaults(m);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

//---- header --------------------------------------------------------------------------------------------
int launcher_back_view(int view) { return view == 3 || view == 9 ? 8 : 0; }

static void draw_header_left(const LauncherModel* m, const LauncherTheme& th)
{
    const float top = ImGui::GetCursorPosY();
    const float line = ImGui::GetTextLineHeight();
    if (g_brand.id != 0) {
        const bool named = m->profile != nullptr && m->profile->brand_image != nullptr;
        ImVec2 box(44, 33);
        if (named && g_brand.height > 0) {
            const float w = static_cast<float>(g_brand.width) * 32.0f / static_cast<float>(g_brand.height);
            box = ImVec2(w < 130 ? w : 130, 32);
        }
        const ImVec2 fit = image_fit(g_brand, box.x, box.y);
        const float y = top + (line * 1.55f + ImGui::GetStyle().ItemSpacing.y + line - fit.y) / 2.0f;
        ImGui::SetCursorPosY(y);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_brand.id)), fit);
        ImGui::SameLine(0.0f, 12.0f);
        ImGui::SetCursorPosY(top);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->have_info && m->info.title != nullptr ? m->info.title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    if (g_wordmark.id != 0) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_wordmark.id)), image_fit(g_wordmark, 240, 20));
    } else if (m->have_info && m->info.platform_name != nullptr && m->info.platform_name[0] != '\0') {
        ImGui::TextColored(im_color(th.text_muted), "%s", m->info.platform_name);
    }
    ImGui::EndGroup();
}

// A view change while the player moves with keys or a gamepad puts the
// cursor on the header's first button: the button it was on is gone. The
// last view lives in the window's storage, which a new Dear ImGui context
// (a new launcher run, maybe at the last one's address) starts empty: its
// first view is no change.
static void focus_on_view_change(const LauncherModel* m)
{
    int* last_view = ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("##focus_view"), -1);
    const bool changed = *last_view != -1 && *last_view != m->view;
    *last_view = m->view;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!changed || g.NavDisableHighlight) return;
    // The cursor may have been in the old body's window, whose focus scope
    // is gone with it; the focus request only lands in the cursor's scope,
    // so the header's scope becomes the cursor's first.
    g.NavFocusScopeId = ImGui::GetCurrentFocusScope();
    ImGui::SetKeyboardFocusHere();
}

// The lobby's header line: the mods the room runs, from the features the
// provider lists as enabled; "LOBBY" without a provider.
void lobby_header_mods_text(const LauncherModel* m, char* out, size_t size)
{
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    if (p == nullptr) {
        std::snprintf(out, size, "%s", "LOBBY");
        return;
    }
    const int n = p->feature_count != nullptr && p->feature_get != nullptr ? p->feature_count(p->user) : 0;
    int enabled = 0;
    char first[128] = "";
    for (int i = 0; i < n; i++) {
        MorvexLauncherCModFeature f{};
        if (p->feature_get(p->user, i, &f) == 0 || f.enabled == 0 || launcher_mod_feature_listed(p, &f) == 0) continue;
        if (enabled++ == 0) std::snprintf(first, sizeof first, "%.127s", f.name);
    }
    if (enabled == 0) std::snprintf(out, size, "%s", T("Mods: vanilla match"));
    else if (enabled == 1) std::snprintf(out, size, T("Mods: %s"), first);
    else std::snprintf(out, size, T("Mods: %s +%d more"), first, enabled - 1);
}

static void draw_header_right(LauncherModel* m, const LauncherTheme& th, float top)
{
    const ImVec2 size(110, 34);
    const float gap = 6.0f;
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosY(top + 6.0f);
    if (m->view == 0) {
        const MorvexLauncherCModProvider* mods = m->have_info ? m->info.mod_provider : nullptr;
        const bool assist = m->have_info && m->info.assist_controls_supported != 0;
        const char* credits = nullptr;   // this program's host supplies no credits text
        int n = 1 + (mods != nullptr) + (assist ? 1 : 0) + (credits != nullptr && credits[0] != '\0');
        ImGui::SetCursorPosX(right - static_cast<float>(n) * size.x - static_cast<float>(n - 1) * gap);
        focus_on_view_change(m);
        if (ImGui::Button(T("Settings"), size)) launcher_model_set_view(m, 1);
        if (mods != nullptr) {
            ImGui::SameLine(0.0f, gap);
            const bool can = launcher_model_can_open_mods(m) != 0;
            ImGui::BeginDisabled(!can);
            if (ImGui::Button(T("Mods"), size)) launcher_model_set_view(m, 4);
            ImGui::EndDisabled();
            if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", T("Please select a valid game disc first."));
        }
        if (assist) {
            ImGui::SameLine(0.0f, gap);
            if (ImGui::Button(T("Assist Tools"), size)) launcher_model_set_view(m, 5);
        }
        if (credits != nullptr && credits[0] != '\0') {
            ImGui::SameLine(0.0f, gap);
            if (ImGui::Button(T("Credits"), size)) launcher_model_set_view(m, 6);
        }
    } else if (m->view == 7) {
        char text[256];
        lobby_header_mods_text(m, text, sizeof text);
        ImGui::SetCursorPosX(right - ImGui::CalcTextSize(text).x);
        ImGui::SetCursorPosY(top + 6.0f + (34.0f - ImGui::GetTextLineHeight()) / 2.0f);
        ImGui::TextColored(im_color(th.accent), "%s", text);
    } else {
        if ((m->view == 3 || m->view == 8) && np_callbacks(m) != nullptr) {
            // The player's name, left of the back button; a click renames.
            const float name_w = 170.0f;
            ImGui::SetCursorPosX(right - size.x - gap - name_w);
            const char* name = np_effective_name(m);
            char shown[96];
            if (name != nullptr && name[0] != '\0') emoji_display(name, shown, sizeof shown);
            else std::snprintf(shown, sizeof shown, "%s", T("Set player name"));
            ImGui::PushID("np_name");
            if (np_button(shown, name_w, size.y)) np_open_name_modal(m);
            ImGui::PopID();
            ImGui::SameLine(0.0f, gap);
        }
        ImGui::SetCursorPosX(right - size.x);
        focus_on_view_change(m);
        if (ImGui::Button(T("< Back"), size)) launcher_model_set_view(m, launcher_back_view(m->view));
    }
}

// The 2-unit bar fading from left to right, with its glow over the left half.
static void draw_divider(const LauncherTheme& th)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 q(p.x + w, p.y + 2.0f);
    dl->AddRectFilledMultiColor(p, q, im_u32(th.accent, 0.9f), im_u32(th.accent, 0.15f), im_u32(th.accent, 0.15f),
                                im_u32(th.accent, 0.9f));
    for (int l = 3; l >= 1; l--) {
        const float grow = 2.0f * static_cast<float>(l);
        dl->AddRectFilled(ImVec2(p.x - grow, p.y - grow), ImVec2(p.x + w * 0.5f + grow, q.y + grow),
                          im_u32(th.accent, static_cast<float>(4 - l) * 0.05f / 3.0f), grow);
    }
    ImGui::Dummy(ImVec2(w, 2.0f));
}

//---- bodies ----------------------------------------------------------------------------------------------
static void draw_credits(const LauncherTheme& th)
{
    if (ImGui::BeginChild("credits_page", ImVec2(0, 0))) {
        eyebrow_tracked("CREDITS");
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.text));
        ImGui::TextWrapped("%s", T("Credits have not been supplied for this title."));
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

static void draw_body(LauncherModel* m, const LauncherTheme& th, int width)
{
    const float h = ImGui::GetContentRegionAvail().y - 92.0f;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // One body window per view: entering a body with the keys restores the
    // control last used in it, which must be one of this view's.
    ImGui::PushID(m->view);
    if (ImGui::BeginChild("body", ImVec2(0, h > 80.0f ? h : 80.0f))) {
        switch (m->view) {
        case 0: draw_dashboard(m, th, width); break;
        case 1: draw_settings(m, th); break;
        case 2:
            if (m->profile != nullptr && m->profile->controller_panels != nullptr)
                if (const LauncherPanel* row = find_composed(m->profile->controller_panels, "controller_config", m))
                    row->draw(m, &th);
            break;
        case 3: draw_netplay(m, th); break;
        case 5: draw_assist_tools(m, &th); break;
        case 6: draw_credits(th); break;
        case 7: draw_lobby(m, th); break;
        case 8: draw_netplay_mode_page(m, th); break;
        case 9: draw_netplay_sign_in_page(m, th); break;
        case 4: draw_mods_page(m, th); break;
        default: break;
        }
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleColor();
}

//---- the shell -----------------------------------------------------------------------------------------
void draw_ui(LauncherModel* m, const LauncherTheme& th, int width)
{
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);   // the root fills the window: no frame of its own
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoSavedSettings;
    ImGui::Begin("##launcher", nullptr, flags);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    const float top = ImGui::GetCursorPosY();
    draw_header_left(m, th);
    const float below = ImGui::GetCursorPosY();
    draw_header_right(m, th, top);
    ImGui::SetCursorPosY((below > ImGui::GetCursorPosY() ? below : ImGui::GetCursorPosY()) + 8.0f);
    draw_divider(th);
    ImGui::Dummy(ImVec2(0, 12.0f - ImGui::GetStyle().ItemSpacing.y));
    np_shell_follow_room(m);
    draw_body(m, th, width);
    draw_footer(m, th);
    draw_modals(m, th);
    ImGui::End();
}
