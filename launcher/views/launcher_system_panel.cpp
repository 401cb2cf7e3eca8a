// launcher_system_panel.cpp - the settings page's "system" panel, where the
// player chooses the BIOS (a retail dump, or the OpenBIOS the program
// carries) and, for the PlayStation, starts the FMV playback optimisation;
// and the BIOS file picker that the panel and the setup wizard share.
//
// Two layouts: host mode when the host names its BIOS kind (the BIOS noun),
// else profile mode by the system profile's id. Every choice goes to the
// model, which verifies the file through the host and keeps the status.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_views.h"

// Translation happens at draw time, so the code passes English source strings around and looks
// each one up just before ImGui shows it. The probe calls are given the English text, which keeps
// their records the same in every language.
static const char* T(const char* s) { return launcher_i18n_text(s); }

// The tooltip of the item just drawn; the probe records the button with it.
static void tip_when_hovered(const char* text, const char* button = nullptr, bool enabled = true)
{
    // The probe is told before the hover test, so the button is recorded on every drawn frame, not
    // just under the mouse. ImGui's hover test refers to the last item submitted, so call this
    // right after the button. AllowWhenDisabled lets a greyed button still explain why it is
    // greyed.
    if (button != nullptr) setup_probe_button(button, enabled, text);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(text));
}

//---- the BIOS picker -------------------------------------------------------------------------------------------
static const char* const kBiosPatterns[] = {"*.bin", "*.rom"};

// Completion callback for setup_pick. A null path leaves the current choice alone. That differs
// from an empty string, which the Clear and "Use OpenBIOS" buttons send to drop the chosen file.
static void bios_picked(LauncherModel* m, const char* path, int)
{
    if (path != nullptr) launcher_model_request_bios_path(m, path);
}

// Builds one request for both callers, with inline_in_wizard passed through to say which one
// asked. The file filter comes from the host when it supplies a non-empty pattern list, and from
// kBiosPatterns otherwise. Nothing is chosen here: the result arrives later through bios_picked.
void request_bios_picker(LauncherModel* m, const char* title, bool inline_in_wizard)
{
    if (m == nullptr) return;
    SetupPickRequest r;
    r.title = !launcher_empty(title) ? title : "Select BIOS file";
    const MorvexLauncherCGameInfo& g = m->info;
    if (g.bios_patterns != nullptr && g.bios_pattern_count > 0) {
        r.patterns = g.bios_patterns;   // null entries are skipped by the picker
        r.pattern_count = g.bios_pattern_count;
        r.label = !launcher_empty(g.bios_picker_label) ? g.bios_picker_label : "BIOS image";
    } else {
        r.patterns = kBiosPatterns;
        // Must equal the number of entries in kBiosPatterns, so change both together, along with
        // the extensions spelled out in the label below.
        r.pattern_count = 2;
        r.label = "BIOS image (.bin .rom)";
    }
    // Opens the dialog at the current file when there is one; null leaves the starting place to
    // the picker.
    r.start_path = m->settings.bios_path[0] != '\0' ? m->settings.bios_path : nullptr;
    r.inline_in_wizard = inline_in_wizard;
    r.done = bios_picked;
    setup_pick(m, r);
}

// The title lives in a static buffer, so the pointer stays good after the return, but the next
// call overwrites it. The translated text is itself the format string, so a translation has to
// keep exactly one %s. With the label "PS1 BIOS" the English result is "Select PS1 BIOS"; without
// a label it is "Select BIOS".
const char* named_bios_picker_title(const LauncherModel* m)
{
    static char title[160];
    std::snprintf(title, sizeof title, T("Select %s"), m != nullptr && !launcher_empty(m->info.bios_label)
                                                            ? m->info.bios_label
                                                            : "BIOS");
    return title;
}

//---- the panel ------------------------------------------------------------------------------------------------
static void path_text(const LauncherModel* m, float width, const char* placeholder, const LauncherTheme& th)
{
    // Callers subtract the button and gap from the room left, which can go very small or below
    // zero in a narrow window. The floor keeps the width given to elide_left positive.
    if (width < 50.0f) width = 50.0f;
    if (m->settings.bios_path[0] != '\0') {
        char shown[512];
        elide_left(m->settings.bios_path, width, shown, sizeof shown);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(im_color(th.text), "%s", shown);
        // The probe gets the whole path, not the shortened text on screen, so its record doesn't
        // depend on the window width.
        setup_probe_text(m->settings.bios_path);
    } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(im_color(th.text_muted), "%s", T(placeholder));
        setup_probe_text(placeholder);
    }
}

// Puts the next item, width pixels wide, at the right edge of the current line. With 300 px left
// and a 120 px button the cursor moves 180 px. When there is no spare room the cursor stays put
// and the item simply follows the text.
static void right_aligned(float width)
{
    ImGui::SameLine();
    const float room = ImGui::GetContentRegionAvail().x - width;
    if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room);
}

// Layout for a host that names its BIOS. The caller has already checked that bios_label is neither
// null nor empty, and noun is printed with %s on that basis. The 120 in the path width, the
// alignment and the button size is one measure and has to change in all three places.
static void host_mode(LauncherModel* m, const LauncherTheme& th)
{
    const char* noun = m->info.bios_label;
    row_label("BIOS", th);
    path_text(m, ImGui::GetContentRegionAvail().x - 120.0f - th.gap_m,
              m->bios_usable ? "Found automatically" : "Not selected", th);
    right_aligned(120.0f);
    if (ImGui::Button(T("Select BIOS..."), ImVec2(120, 34))) request_bios_picker(m, named_bios_picker_title(m), false);

    char line[320];
    // The model's own status text wins. Only when it is empty is a line composed from the noun,
    // such as "PS1 BIOS OK" or "PS1 BIOS required".
    if (m->bios_status[0] != '\0') std::snprintf(line, sizeof line, "%s", m->bios_status);
    else std::snprintf(line, sizeof line, "%s %s", noun, T(m->bios_usable ? "OK" : "required"));
    // Colour is decided apart from the wording: a BIOS that is usable but has a checksum mismatch
    // still shows in the warning colour.
    const bool warn = !m->bios_usable || m->bios_crc_mismatch;
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(warn ? th.warn : th.ok));
    ImGui::TextWrapped("%s", line);
    setup_probe_text(line);
    ImGui::PopStyleColor();

    if (m->settings.bios_path[0] != '\0') {
        // An empty path means "no file chosen". The button exists only while a path is stored, so
        // there is always something to forget.
        if (ImGui::Button(T("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        setup_probe_button("Clear", true, nullptr);
        if (ImGui::IsItemHovered()) {
            char tip[256];
            // This tooltip is formatted by hand because the noun goes into the middle of the
            // translated sentence, which tip_when_hovered can't do.
            std::snprintf(tip, sizeof tip,
                          T("Forget this file and look for %s automatically (beside the game, then in bios/)."), noun);
            ImGui::SetTooltip("%s", tip);
        }
    }
}

static void pgo_block(LauncherModel* m, const LauncherTheme& th)
{
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.text_muted));
    ImGui::TextWrapped("%s", T("Train this PC on the disc's first 30 seconds (its intro) in a run without a window, "
                               "then rebuild with profile-guided optimization."));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // Training needs a disc that is loaded, has a path and has a known size; a size label of "--"
    // counts as no disc.
    const bool media = m->media_loaded && m->media_path[0] != '\0' && std::strcmp(m->media_size_label, "--") != 0;
    // A running setup job blocks the button as well. In the disabled tooltip below the job is
    // named first, so with a job running and no disc the player reads about the job.
    const bool enabled = media && !m->setup_job_running;
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(T("Optimize FMV Playback"), ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    if (enabled)
        tip_when_hovered("Instrumented build → 30 s training run without a window → rebuild with PGO. Uses the existing "
                         "generated C (no setup wizard).",
                         "Optimize FMV Playback", true);
    else
        tip_when_hovered(m->setup_job_running ? "A build job is already running." : "Select a disc image first.",
                         "Optimize FMV Playback", false);
}

// A pick the host refused (not a usable BIOS: the wrong size, unreadable)
// changed nothing; its reason shows under the row that took it, as does the
// host's word on a chosen file that is gone.
static void pick_refusal(const LauncherModel* m, const LauncherTheme& th, float indent)
{
    // A chosen file that is gone (OpenBIOS plays for it) is said there too.
    if ((!m->bios_pick_rejected && !m->bios_stand_in) || m->bios_status[0] == '\0') return;
    // Indent and Unindent must get the same amount, or the rows after this one shift sideways.
    ImGui::Indent(indent);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.warn));
    ImGui::TextWrapped("%s", m->bios_status);
    ImGui::PopStyleColor();
    ImGui::Unindent(indent);
    settings_probe_item("bios_refusal", m->bios_status);
}

// Layout chosen by the profile id. A missing profile or id becomes an empty string, which matches
// neither "gba" nor "psx" and so takes the general wording and the plain Clear button.
static void profile_mode(LauncherModel* m, const LauncherTheme& th)
{
    const char* id = m->profile != nullptr && m->profile->id != nullptr ? m->profile->id : "";
    const bool gba = std::strcmp(id, "gba") == 0, psx = std::strcmp(id, "psx") == 0;
    row_label("BIOS", th);
    path_text(m, ImGui::GetContentRegionAvail().x - 96.0f - th.gap_m, gba ? "Retail GBA BIOS required" : "OpenBIOS", th);
    right_aligned(96.0f);
    setup_probe_button("Browse", true, nullptr);
    if (ImGui::Button(T("Browse"), ImVec2(96, 34)))
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    settings_probe_item("bios_browse", "Browse");
    pick_refusal(m, th, ImGui::CalcTextSize(T("BIOS")).x + th.gap_m);

    const bool have_path = m->settings.bios_path[0] != '\0';
    // With no file chosen there is nothing to clear, so other systems stop here. The PlayStation
    // goes on, because its OpenBIOS button stays visible but greyed and its optimisation block
    // doesn't depend on a BIOS path.
    if (!have_path && !psx) return;
    // Lines the button up under the path text by skipping the width of the translated "BIOS" label
    // plus the gap.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(T("BIOS")).x + th.gap_m);
    if (psx) {
        ImGui::BeginDisabled(!have_path);
        if (ImGui::Button(T("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        tip_when_hovered(have_path ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.",
                         "Use OpenBIOS", have_path);
        // The block appears only when the host supplied a pgo_optimize callback.
        if (m->info.pgo_optimize != nullptr) pgo_block(m, th);
        return;
    }
    // Sends the same empty path as "Use OpenBIOS" above; only the wording differs by system.
    if (ImGui::Button(T("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    tip_when_hovered(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                         : "Stop using this BIOS and go back to the one included with this build.",
                     "Clear", true);
}

// Draws the controls without a container of their own, so they can sit inside one that the caller
// opened. The larger frame padding covers whichever layout is drawn and is popped once after both
// branches, so neither layout may return with a style still pushed.
void draw_system_controls(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr) return;
    eyebrow_tracked("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    if (!launcher_empty(m->info.bios_label)) host_mode(m, th);
    else profile_mode(m, th);
    ImGui::PopStyleVar();
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* th)
{
    if (m == nullptr || th == nullptr) return;
    if (begin_container("system", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY))
        draw_system_controls(m, *th);
    // ImGui requires EndChild even when the begin call reported nothing visible, so this and the
    // colour pop stay outside the if.
    ImGui::EndChild();
    ImGui::PopStyleColor();   // begin_container's background
}
