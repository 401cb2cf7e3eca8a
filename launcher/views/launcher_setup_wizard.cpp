// launcher_setup_wizard.cpp - the modal "First-run setup": the toolchain
// page, the media page (BIOS, disc or disc set, the generate step) and the
// hand-over to the progress dialog while a setup job runs. The shell calls
// it first in its modal order, every frame, while no mod commit runs.
//
// The wizard is a view over the model: it reads the setup state and changes
// it only through the model's setup operations; every failure arrives as
// the model's setup error, the BIOS status or a disabled button's reason.
//
// Design notes
//  (1) While a setup job runs only the progress dialog exists: the wizard's
//      popup is closed in the frame the job starts, and opened again (while
//      the show-wizard flag holds) once the job has ended.
//  (2) The platform family comes from the host's platform name by ASCII
//      case-folding substring, first match wins: PlayStation, Game Boy
//      Advance, Super Nintendo, else other.
//  (3) Every text and button of the wizard goes through wz_text and
//      wz_button, which also record what was drawn for the tests.
//  (4) A failure (the setup error) is drawn right under the page's heading,
//      where the eye lands when the page comes back after a job: at the
//      foot of a long page it would sit below the fold.
//
// Sections: texts and probe, the entry, the toolchain page, the media page.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "views/imgui_compat.h"
#include "views/launcher_links.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_views.h"

// Draws one of four bodies per frame from the model's state: the progress dialog, the inline file
// picker, the toolchain page or the media page. A button on a page either calls a model operation
// at once or files a pick request, whose callback hands the chosen path to the model later.
// Between frames this code keeps just the test probe, the last pressed button and whether the
// picker was showing. A page that runs to its end leaves the cursor on its button row, where the
// entry adds Quit. If a page starts a job, the entry closes the wizard and shows the progress
// dialog in that same frame.
static const char* T(const char* s) { return launcher_i18n_text(s); }

// roster_step passes this array with a literal count of 6, so a pattern added or removed here
// needs that count changed too.
static const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

//---- texts and probe, see (3) ------------------------------------------------------------------------------
static SetupWizardProbe s_probe;
// Off until launcher_setup_wizard_probe_start runs. After that it stays on, and the records pile
// up across frames until the next start clears them.
static bool             s_probe_on;
static ImGuiID          s_pressed_id;     // the last button pressed: a closing inline picker returns the cursor there
static bool             s_inline_shown;   // the inline picker was the body last frame

void launcher_setup_wizard_probe_start(void)
{
    // Clears the counts as well as the texts, so the records that follow start again at index 0.
    s_probe = SetupWizardProbe{};
    s_probe_on = true;
}
const SetupWizardProbe* launcher_setup_wizard_probe(void) { return &s_probe; }

void setup_probe_text(const char* text)
{
    // A full table drops further texts instead of wrapping round: once text_count is 48 the first
    // 48 stay as they are and the index cannot pass the array's end.
    if (!s_probe_on || s_probe.text_count >= SETUP_PROBE_TEXTS) return;
    launcher_copy(s_probe.texts[s_probe.text_count++], text);
}

void setup_probe_button(const char* label, bool enabled, const char* why)
{
    // The same rule as for texts, with room for 16 buttons.
    if (!s_probe_on || s_probe.button_count >= SETUP_PROBE_BUTTONS) return;
    SetupProbeButton& b = s_probe.buttons[s_probe.button_count++];
    launcher_copy(b.label, label);
    launcher_copy(b.why, why != nullptr ? why : "");
    b.enabled = enabled;
    // Reads the rectangle of the last submitted item, so the call has to follow its button
    // directly, before another item is drawn. Only the right edge is compared, with half a unit of
    // slack for rounding: in a window at x 100 whose content ends at 632, a button ending at 732.4
    // is inside and one ending at 733 is not.
    b.inside = ImGui::GetItemRectMax().x <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x + 0.5f;
}

// A wrapped line in a colour (text null: the default colour).
static void wz_text(const ImVec4* colour, const char* fmt, ...)
{
    // A longer text is cut to 1023 bytes by vsnprintf, on the screen and in the probe alike.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Callers often pass a translated string as fmt, so a translation must keep the same
    // conversions in the same order as the English text.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (colour != nullptr) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    // A wrap position of 0 wraps at the right edge of the window's content region, so the text
    // follows the modal's width.
    ImGui::PushTextWrapPos(0.0f);
    // Drawn unformatted because buf may hold a path or a host text with a percent sign in it,
    // which must not be read as a format a second time.
    ImGui::TextUnformatted(buf);
    ImGui::PopTextWrapPos();
    if (colour != nullptr) ImGui::PopStyleColor();
    setup_probe_text(buf);
}

// A button; disabled it shows why when hovered; true when pressed.
static bool wz_button(const char* label, const ImVec2& size, bool enabled, const char* why = nullptr,
                      const char* tip = nullptr)
{
    // BeginDisabled and EndDisabled are called in both cases, so the pair stays balanced without a
    // branch.
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(T(label), size);
    ImGui::EndDisabled();
    // One tooltip slot serves two purposes: the reason while the button is disabled, the tip while
    // it is enabled. If the one that applies is null, no tooltip is shown.
    const char* hover = enabled ? tip : why;
    // Dear ImGui reports a disabled item as not hovered by default. Without this flag the reason
    // for a disabled button could not be seen.
    if (hover != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(hover));
    // The probe gets the label before translation and with its "##" suffix, so tests can look for
    // the same string whatever the language.
    setup_probe_button(label, enabled, hover);
    // Kept for draw_setup_wizard_modal, which puts the keyboard focus back on this button after an
    // inline pick.
    if (pressed && enabled) s_pressed_id = ImGui::GetItemID();
    return pressed && enabled;
}

// Ends with SameLine, so the caller's next item lands to the right of the badge. Width measured
// after this call is what the badge has left of the row.
static void badge(bool ok, const LauncherTheme& th)
{
    const ImVec4 c = im_color(ok ? th.ok : th.warn);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(c, "%s", T(ok ? "OK" : "Needed"));
    setup_probe_text(ok ? "OK" : "Needed");
    ImGui::SameLine();
}

static void elided_path(const char* path, float width, const char* placeholder, const LauncherTheme& th)
{
    ImGui::AlignTextToFramePadding();
    // An empty path is a normal state, not an error: the placeholder then says what applies, such
    // as "OpenBIOS" or "(none selected)".
    if (launcher_empty(path)) {
        ImGui::TextColored(im_color(th.text_muted), "%s", T(placeholder));
        setup_probe_text(placeholder);
        return;
    }
    char shown[512];
    elide_left(path, width, shown, sizeof shown);
    ImGui::TextColored(im_color(th.text), "%s", shown);
    // Records the full path and not the shortened one, so the record does not depend on font or
    // window width.
    setup_probe_text(path);
}

// A link to a build-configured address; without one the label is plain text.
static void link(const char* label, const char* url)
{
    // The address must not be null; an empty string is how a build says that it has none.
    if (url[0] == '\0') {
        ImGui::TextUnformatted(T(label));
    } else {
        compat_text_link(T(label), url);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
    }
    setup_probe_text(label);
}

//---- what the pages decide by ----------------------------------------------------------------------------
enum PlatKind { PLAT_PS1, PLAT_GBA, PLAT_SNES, PLAT_OTHER };

// Compares substrings, so "Sony PlayStation" gives PLAT_PS1, while "Game Boy Color" matches none
// of the names and gives PLAT_OTHER. A null or empty platform name matches nothing either, since
// setup_plat_contains_ci returns false for it.
static PlatKind plat_kind(const LauncherModel* m)   // see (2)
{
    const char* name = m->info.platform_name;
    for (const char* n : {"PLAYSTATION", "PSX", "PS1"})
        if (setup_plat_contains_ci(name, n)) return PLAT_PS1;
    for (const char* n : {"GAME BOY ADVANCE", "GBA"})
        if (setup_plat_contains_ci(name, n)) return PLAT_GBA;
    for (const char* n : {"SUPER NINTENDO", "SNES"})
        if (setup_plat_contains_ci(name, n)) return PLAT_SNES;
    return PLAT_OTHER;
}

static const char* title_of(const LauncherModel* m) { return !launcher_empty(m->info.title) ? m->info.title : T("this game"); }
static const char* noun_of(const LauncherModel* m) { return !launcher_empty(m->info.media_noun) ? m->info.media_noun : "ROM"; }
static bool bios_offered(const LauncherModel* m) { return launcher_model_bios_applies(m) != 0; }
// Either callback is enough to offer the generate step. Which way that step works is decided
// separately, by generate_supported.
static bool has_generate(const LauncherModel* m) { return m->info.generate != nullptr || m->info.prepare_disc != nullptr; }
// The disc verdict counts only for a profile with disc media. Without a profile no check is
// demanded, and the verdict cannot block the page.
static bool verification_required(const LauncherModel* m) { return m->profile != nullptr && m->profile->disc_media != 0; }
static bool media_identified(const LauncherModel* m)
{
    // Stricter than "a file is chosen": a size label still at "--" counts as not identified, which
    // keeps the badge at "Needed" and the host's generate button disabled.
    return m->media_loaded && m->media_path[0] != '\0' && std::strcmp(m->media_size_label, "--") != 0;
}
static int32_t verdict_of(const LauncherModel* m) { return verification_required(m) ? m->disc_verdict : m->media_verdict; }
// An empty BIOS path stands for the bundled OpenBIOS, so a prepare flag without a path asks for no
// rebuild.
static bool rebuild_required(const LauncherModel* m) { return m->settings.bios_path[0] != '\0' && m->bios_needs_prepare; }

// The order decides what the user reads, as only the first obstacle is named. With no medium
// chosen and an unusable BIOS it says to select the medium; the BIOS reason appears once that is
// done. The model decides separately whether the button is enabled, so null can come back for a
// disabled button, which then shows no tooltip.
const char* setup_finish_reason(const LauncherModel* m, char* buf, size_t size)
{
    if (!m->media_loaded || m->media_path[0] == '\0') {
        // The only result that lives in buf. The others are literals, left in English because
        // wz_button translates the tooltip when it draws it.
        std::snprintf(buf, size, T("Select a %s first"), noun_of(m));
        return buf;
    }
    if (m->setup_job_running) return "Wait for the current job to finish";
    if (bios_offered(m) && rebuild_required(m))
        return launcher_model_bios_prepare_available(m) != 0 ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                             : "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    if (bios_offered(m) && !m->bios_usable) return "BIOS check required";
    // Verdicts 1 and 2, verified and verified with warnings, both pass. Other values give this
    // reason, but only when netplay is available and the profile has disc media.
    if (m->netplay_available && verification_required(m) && m->disc_verdict != 1 && m->disc_verdict != 2)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

//---- pickers ---------------------------------------------------------------------------------------------------
static void media_picked(LauncherModel* m, const char* path, int) { launcher_model_set_rom(m, path); }
// The last argument is the request's tag, which roster_step sets to the row's disc index. The
// other callbacks here ignore it.
static void disc_picked(LauncherModel* m, const char* path, int disc) { launcher_model_set_disc_path(m, disc, path); }
static void generate_picked(LauncherModel* m, const char* path, int) { launcher_model_start_prepare_disc(m, path); }

static void zip_picked(LauncherModel* m, const char* path, int)
{
    launcher_copy(m->toolchain_zip_path, path);
    // The old error may concern the missing or previous zip, so a new choice removes it from the
    // page.
    m->setup_error[0] = '\0';
}

static void pick_media(LauncherModel* m, const char* title)
{
    SetupPickRequest r;
    r.title = title;
    const MorvexLauncherCGameInfo& g = m->info;
    // The host's own patterns win over the profile's. If neither has any, the request keeps its
    // defaults: null patterns, a count of 0 and no label.
    if (g.media_pattern_count > 0) {
        r.patterns = g.media_patterns;
        r.pattern_count = g.media_pattern_count;
        r.label = g.media_picker_label;
    } else if (m->profile != nullptr && m->profile->picker_pattern_count > 0) {
        r.patterns = m->profile->picker_patterns;
        r.pattern_count = m->profile->picker_pattern_count;
        r.label = m->profile->picker_label;
    }
    // Browsing starts from the file already chosen; null stands for the current folder.
    r.start_path = m->media_path[0] != '\0' ? m->media_path : nullptr;
    r.inline_in_wizard = true;
    r.done = media_picked;
    setup_pick(m, r);
}

//---- the toolchain page ----------------------------------------------------------------------------------------
static void toolchain_page(LauncherModel* m, const LauncherTheme& th)
{
    const ImVec4 accent = im_color(th.accent), muted = im_color(th.text_muted), ok = im_color(th.ok),
                 warn = im_color(th.warn);
    // All three must hold for the page to speak of an update. A first install, or an update
    // skipped for this session, gets the "Build tools" wording with Next and without Skip.
    const bool update = m->toolchain_installed && m->toolchain_update_offered && !m->toolchain_update_skipped;
    if (update) {
        wz_text(&accent, "%s", T("Toolchain update"));
        wz_text(&muted, T("%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                          "install for this session, or install from an offline zip."), title_of(m));
    } else {
        wz_text(&accent, "%s", T("Build tools"));
        wz_text(&muted, T("%s builds game sources on your machine. Install the portable cmake/clang pack "
                          "(cmake-clang-v1), or provide a matching zip for offline setup."), title_of(m));
    }
    if (m->setup_error[0] != '\0') wz_text(&warn, "%s", m->setup_error);   // see (4)
    ImGui::Dummy(ImVec2(0, 8));
    wz_text(nullptr, "%s", T("1. Portable toolchain"));
    wz_text(&muted, "%s", T("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across "
                            "titles (no per-game version pin). Uncheck to browse a local zip instead (for offline "
                            "machines, grab a release asset from the repo below)."));
    // Shown as soon as there is something to compare. If only the offered version is known, the
    // local one appears as a dash, as in "Installed: —   Latest: 1.2".
    if (update || m->toolchain_local_version[0] != '\0' || m->toolchain_offered_version[0] != '\0')
        wz_text(nullptr, T("Installed: %s   Latest: %s"),
                m->toolchain_local_version[0] != '\0' ? m->toolchain_local_version : "—",
                m->toolchain_offered_version[0] != '\0' ? m->toolchain_offered_version : "—");
    ImGui::TextColored(muted, "%s", T("Source / manual download:"));
    ImGui::SameLine();
    link(LAUNCHER_TOOLCHAIN_REPO_LABEL, LAUNCHER_TOOLCHAIN_REPO_URL);

    // Taken before the checkbox writes through its pointer, so that a change from off to on can be
    // told from a box that was on already.
    const bool was = m->toolchain_auto_download;
    ImGui::Checkbox(T(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                    &m->toolchain_auto_download);
    // Clears the error only in the frame the box is ticked. Clearing it whenever the box is on
    // would wipe a failed download's message before it could be read.
    if (m->toolchain_auto_download && !was) m->setup_error[0] = '\0';
    if (!m->toolchain_auto_download) {
        wz_text(nullptr, "%s", T("Toolchain zip"));
        wz_text(&muted, "%s", T("Select a cmake-clang-v1-*.zip downloaded from the halvesk-toolchains releases."));
        link("Open halvesk-toolchains releases", LAUNCHER_TOOLCHAIN_RELEASES_URL);
        badge(m->toolchain_zip_path[0] != '\0', th);
        elided_path(m->toolchain_zip_path, 320.0f, "(none selected)", th);
        ImGui::SameLine();
        if (wz_button("Browse zip…##tc", ImVec2(0, 32), true)) {
            // Static, so the array outlives this block: an inline pick stays open over many frames
            // after this one.
            static const char* const zip[] = {"*.zip"};
            SetupPickRequest r;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.patterns = zip;
            r.pattern_count = 1;
            r.label = "Toolchain zip archives";
            r.inline_in_wizard = true;
            r.done = zip_picked;
            setup_pick(m, r);
        }
    }
    if (m->setup_status[0] != '\0') wz_text(&ok, "%s", m->setup_status);
    ImGui::Dummy(ImVec2(0, 14));

    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    if (wz_button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), can,
                  "Enable automatic download or select a toolchain zip"))
        launcher_model_start_ensure_toolchain(m);
    if (update) {
        ImGui::SameLine();
        if (wz_button("Skip for now##tc_skip", ImVec2(140, 34), true, nullptr,
                      "Keep the installed toolchain for this session."))
            launcher_model_skip_toolchain_update(m);
    }
    // Keeps the row open for the Quit button that draw_setup_wizard_modal draws after the page.
    ImGui::SameLine();
}

//---- the media page --------------------------------------------------------------------------------------------
// Why the confirm page is open, said as it stands now: what is missing or
// refused (its reason is drawn below it), not what became of the choices of
// an earlier start, which this page does not change.
static void confirm_reason(const LauncherModel* m, const ImVec4& muted)
{
    const char* noun = noun_of(m);
    // The tests run from medium to disc check to BIOS, and only the first that holds is said. Disc
    // verdicts 0 and 3 count as refused; 1 and 2 draw nothing here. If none of the cases holds,
    // the heading stands without a reason.
    if (!m->media_loaded || m->media_path[0] == '\0')
        wz_text(&muted, T("No playable %s is chosen yet."), noun);
    else if (verification_required(m) && (m->disc_verdict == 0 || m->disc_verdict == 3))
        wz_text(&muted, T("The %s chosen for this start cannot be played; the reason is shown below."), noun);
    else if (bios_offered(m) && !m->bios_usable)
        wz_text(&muted, "%s", T("The BIOS chosen cannot be used as it is; its status is shown below."));
}

static void media_heading(LauncherModel* m, const LauncherTheme& th, bool confirm_only, bool regen, PlatKind kind)
{
    const ImVec4 accent = im_color(th.accent), muted = im_color(th.text_muted);
    const char* title = title_of(m);
    const char* noun = noun_of(m);
    const bool bios = bios_offered(m);
    // A needed BIOS rebuild goes before the confirm and the first-setup wording. media_page passes
    // the model's plain answer here, so this heading also appears when the generate step below
    // does the rebuilding.
    if (regen) {
        if (launcher_model_bios_prepare_available(m) != 0) {
            wz_text(&accent, "%s", launcher_model_bios_prepare_title(m));
            wz_text(&muted, "%s", launcher_model_bios_prepare_note(m));
        } else {
            wz_text(&accent, "%s", T("Rebuild required for this BIOS"));
            wz_text(&muted, T("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                              "rebuild to compile this one in (you need a disc image for that), or switch back to "
                              "OpenBIOS to play now."), title);
        }
        return;
    }
    if (confirm_only) {
        if (bios) wz_text(&accent, T("Confirm BIOS and %s"), noun);
        else wz_text(&accent, T("Confirm %s"), noun);
        if (kind == PLAT_PS1 && bios)
            wz_text(&muted, T("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                              "Redump-style .cue with sibling .bin tracks so %s can launch."), title);
        else if (bios)
            wz_text(&muted, T("This build is already ready. Confirm a BIOS image and a playable %s below."), noun);
        else
            wz_text(&muted, T("This build is already ready. Confirm a playable %s below."), noun);
        confirm_reason(m, muted);
        return;
    }
    wz_text(&accent, "%s", T("Setup required"));
    // Tested before the platform family, so a PlayStation title that offers no BIOS choice gets
    // the general text and is not told about one.
    if (!bios)
        wz_text(&muted, T("%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                          "this dump)."), title, noun);
    else if (kind == PLAT_PS1)
        wz_text(&muted, T("%s needs a %s to launch. You must legally own the dumps."), title, noun);
    else if (kind == PLAT_GBA)
        wz_text(&muted, T("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                          "below (you must legally own these dumps)."), title, noun);
    else if (kind == PLAT_SNES)
        wz_text(&muted, T("%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you "
                          "must legally own this dump)."), title, noun);
    else
        wz_text(&muted, T("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                          "legally own these dumps)."), title, noun);
}

static void bios_step(LauncherModel* m, const LauncherTheme& th, PlatKind kind)
{
    // The index below relies on this order: PlayStation, Game Boy Advance, then one general row
    // for the other families.
    static const struct { const char* heading; const char* note; const char* placeholder; const char* picker; } kRows[] = {
        {"1. PlayStation BIOS (optional)",
         "Optional — OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).", "OpenBIOS",
         "Select PlayStation BIOS (SCPH1001.BIN)"},
        {"1. GBA BIOS (required)",
         "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df… — dumped from a Game Boy Advance). Setup packages "
         "do not ship a redistributable GBA BIOS.",
         "(none selected)", "Select GBA BIOS (gba_bios.bin)"},
        {"1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)", "Select BIOS file"},
    };
    const auto& row = kRows[kind == PLAT_PS1 ? 0 : kind == PLAT_GBA ? 1 : 2];
    const ImVec4 muted = im_color(th.text_muted), warn = im_color(th.warn);
    ImGui::Dummy(ImVec2(0, 8));
    wz_text(nullptr, "%s", T(row.heading));
    wz_text(&muted, "%s", T(row.note));
    badge(m->bios_usable, th);
    // The path takes what the buttons leave of the row (at most 300 units),
    // so both buttons stay inside the modal whatever its width.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Works out the path's width after badge has taken its share of the row. With a spacing of 8,
    // PlayStation needs 120 + 8 + 128 + 8 = 264 for its two buttons. If 340 is left, the path gets
    // 340 - 264 - 8 = 68; if 600 is left, the result of 328 is held at 300.
    const float buttons = 120.0f + spacing + (kind == PLAT_PS1 ? 128.0f + spacing : 0.0f);
    const float path_w = std::clamp(ImGui::GetContentRegionAvail().x - buttons - spacing, 60.0f, 300.0f);
    elided_path(m->settings.bios_path, path_w, row.placeholder, th);
    ImGui::SameLine();
    if (wz_button("Browse BIOS##setup", ImVec2(120, 32), true)) request_bios_picker(m, T(row.picker), true);
    if (kind == PLAT_PS1) {
        // Without a path OpenBIOS is already in use, so the button is disabled and its tooltip
        // says so. Pressing it requests an empty path, which is how the selection returns to
        // OpenBIOS.
        const bool retail = m->settings.bios_path[0] != '\0';
        ImGui::SameLine();
        if (wz_button("Use OpenBIOS##setup", ImVec2(128, 32), retail, "OpenBIOS is already selected.",
                      "Switch to bundled OpenBIOS (no rebuild)."))
            launcher_model_request_bios_path(m, "");
    }
    // The warning colour is for a BIOS that still needs preparing; other states, good or bad, are
    // muted, as the badge above already tells them apart.
    if (m->bios_status[0] != '\0') wz_text(m->bios_needs_prepare ? &warn : &muted, "%s", m->bios_status);
}

static void verdict_lines(const LauncherModel* m, const LauncherTheme& th)
{
    // The verdict of the host's disc check, with its message.
    const char* head = !m->media_loaded          ? "No disc selected"
                       : m->disc_verdict == 1    ? "Disc verified"
                       : m->disc_verdict == 2    ? "Disc verified (warnings)"
                       : m->disc_verdict == 3    ? "Disc verification failed"
                                                 : "Disc not recognized";
    // Only verdict 1 is drawn in the OK colour. A loaded disc with warnings, a failure or no
    // recognition takes the warning colour, and an empty selection stays muted.
    const ImVec4 c = im_color(m->disc_verdict == 1 ? th.ok : m->media_loaded ? th.warn : th.text_muted);
    wz_text(&c, "%s", T(head));
    if (m->disc_message[0] != '\0') {   // a refusal's reason or a caution in the warning colour
        const ImVec4 colour = im_color(m->disc_verdict == 2 || m->disc_verdict == 3 ? th.warn : th.text_muted);
        wz_text(&colour, "%s", m->disc_message);
    }
}

static void one_disc_step(LauncherModel* m, const LauncherTheme& th, PlatKind kind, const char* number)
{
    const ImVec4 muted = im_color(th.text_muted), warn = im_color(th.warn);
    const char* noun = noun_of(m);
    wz_text(nullptr, T("%s. %s image"), number, noun);
    switch (kind) {
    case PLAT_PS1:
        wz_text(&muted, "%s", T("This game needs a .cue with its .bin tracks, a .chd dump, or an official re-release "
                                "image (.car). Multitrack discs are usually Redump-style dumps, which you can make "
                                "from your own game disc with redumper (see its project page). A single-track .bin or "
                                ".iso cannot be converted to multitrack."));
        link("Open redumper", LAUNCHER_REDUMPER_URL);
        break;
    case PLAT_GBA: wz_text(&muted, "%s", T("Select your verified Game Boy Advance ROM (.gba).")); break;
    case PLAT_SNES: wz_text(&muted, "%s", T("Select your Super Nintendo ROM (.sfc / .smc).")); break;
    default: wz_text(&muted, "%s", T("Select your game ROM file.")); break;
    }
    const int32_t verdict = verdict_of(m);
    // Without a required check, an identified file is enough for "OK". With one, verdict 0 or 3
    // turns the badge back to "Needed", while verdict 2 keeps "OK" and leaves the caution to
    // verdict_lines.
    const bool needed = !media_identified(m) || (verification_required(m) && (verdict == 0 || verdict == 3));
    badge(!needed, th);
    elided_path(m->media_loaded ? m->media_path : "", 360.0f, "(none selected)", th);
    ImGui::SameLine();
    char label[96];
    std::snprintf(label, sizeof label, "Browse %s##setup", noun);
    if (wz_button(label, ImVec2(128, 32), true)) {
        // A buffer of this block: the request made by pick_media points at it, so the pointer is
        // good only until the block ends.
        char title[128];
        if (kind == PLAT_PS1) std::snprintf(title, sizeof title, T("Select %s (.cue/.bin/.img/.iso/.car/.chd)"), noun);
        else std::snprintf(title, sizeof title, T("Select %s"), noun);
        pick_media(m, title);
    }
    if (verification_required(m)) verdict_lines(m, th);
    if (kind == PLAT_PS1 && m->media_loaded) {
        const char* dot = std::strrchr(m->media_path, '.');
        const char* slash = std::strrchr(m->media_path, '/');
        // The last dot starts an extension only if it comes after the last slash. In
        // "/games/v1.2/disc" the dot belongs to a folder, so there is no extension to judge. The
        // comparison ignores case, so "TRACK01.BIN" gets the hint too.
        if (dot != nullptr && (slash == nullptr || dot > slash) && (lps_streq_ci(dot, ".bin") || lps_streq_ci(dot, ".img")))
            wz_text(&warn, T("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                             "discs are handled correctly."), dot);
    }
}

static void roster_step(LauncherModel* m, const LauncherTheme& th, const char* number)
{
    const ImVec4 muted = im_color(th.text_muted);
    // media_page comes here only for two or more discs; a single one goes through one_disc_step.
    const int total = launcher_model_disc_count(m), ready = launcher_model_discs_ready_count(m);
    wz_text(nullptr, T("%s. Disc images (%d)"), number, total);
    const ImVec4 c = im_color(ready == total ? th.ok : th.warn);
    char located[64];
    std::snprintf(located, sizeof located, T("%d of %d located"), ready, total);
    ImGui::TextColored(c, "%s", located);
    setup_probe_text(located);
    ImGui::SameLine();
    ImGui::TextColored(muted, "%s", T("- all discs are required."));
    ImGui::SameLine();
    ImGui::TextColored(muted, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
        ImGui::TextUnformatted(T("Each disc can be a .cue with its .bin tracks, a .chd dump or an official re-release "
                                 "image (.car). A single-track .bin or .iso cannot be converted to multitrack. Make "
                                 "dumps of your own discs with redumper. Always point Generate at the .cue when one "
                                 "exists."));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle& st = ImGui::GetStyle();
    // Makes the frame just tall enough for one row per disc. With a padding of 8 and rows of 23,
    // three discs give 16 + 69 = 85.
    const float h = st.WindowPadding.y * 2.0f + ImGui::GetFrameHeightWithSpacing() * static_cast<float>(total);
    if (ImGui::BeginChild("##setup_discs", ImVec2(0, h), ImGuiChildFlags_Border)) {
        for (int i = 0; i < total; i++) {
            // Each row has a button labelled "Browse". Without the row's index in the ID stack
            // they would share one ID, and Dear ImGui could not tell their presses apart.
            ImGui::PushID(i);
            const char* label = launcher_model_disc_label(m, i);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(im_color(th.text), "%s", label);
            ImGui::SameLine();
            // Sets aside the 88 units of the Browse button and the gap before it: of 400 units
            // left after the label, with a spacing of 8, the path may use 304.
            const float path_w = ImGui::GetContentRegionAvail().x - 88.0f - st.ItemSpacing.x;
            if (launcher_model_disc_ready(m, i) != 0) {
                char shown[512];
                elide_left(launcher_model_disc_path(m, i), path_w, shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_model_disc_path(m, i));
            } else {
                const char* suggested = launcher_model_disc_suggested_name(m, i);
                // For a disc not located yet the host may give a file name to look for. It is
                // muted, so it does not pass for a chosen path.
                if (!launcher_empty(suggested)) {
                    ImGui::TextColored(muted, "%s", suggested);
                    if (ImGui::IsItemHovered()) ImGui::SetTooltip(T("Look for a file named:\n%s"), suggested);
                } else {
                    ImGui::TextColored(muted, "%s", T("(not selected)"));
                }
            }
            ImGui::SameLine();
            // Moves the button to the right edge so the buttons line up under each other whatever
            // the length of label and path. With 200 units left it moves by 112. In a row that is
            // too narrow the cursor stays where it is.
            const float room = ImGui::GetContentRegionAvail().x - 88.0f;
            if (room > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room);
            if (wz_button("Browse", ImVec2(88, 0), true)) {
                char title[128];
                std::snprintf(title, sizeof title, T("Select %s (.cue/.bin/.img/.iso/.car/.chd)"), label);
                SetupPickRequest r;
                r.title = title;
                r.patterns = kDiscPatterns;
                r.pattern_count = 6;
                r.label = "Disc image (.cue .bin .img .iso .car .chd)";
                r.start_path = launcher_model_disc_ready(m, i) != 0 ? launcher_model_disc_path(m, i) : nullptr;
                r.inline_in_wizard = true;
                r.done = disc_picked;
                // The callback may run many frames later, when the loop variable is long gone. The
                // tag carries the disc index to disc_picked.
                r.tag = i;
                setup_pick(m, r);
            }
            ImGui::PopID();
        }
    }
    // Dear ImGui wants EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    // The search needs one located disc to start from and one missing disc to look for. Of three
    // discs, 1 or 2 located enable it. With 0 the tooltip gives the reason; with 3 the button is
    // disabled without one.
    const bool can = ready >= 1 && ready < total;
    if (wz_button("Find other discs", ImVec2(150, 28), can,
                  ready == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
        const int found = launcher_model_autofill_sibling_discs(m);
        // Both outcomes go to the setup status, which media_page draws further down in the same
        // frame.
        if (found > 0) std::snprintf(m->setup_status, sizeof m->setup_status, T("Located %d more disc image(s)."), found);
        else launcher_copy(m->setup_status, T("No sibling disc images found next to the one you picked -- browse for them."));
    }
}

static void generate_step(LauncherModel* m, const LauncherTheme& th, PlatKind kind, bool bios)
{
    const ImVec4 muted = im_color(th.text_muted);
    const MorvexLauncherCGameInfo& g = m->info;
    // The BIOS step, when offered, is number 1 and moves the disc step to 2, so this one is 3, or
    // 2 without a BIOS step.
    const char* number = bios ? "3" : "2";
    ImGui::Dummy(ImVec2(0, 12));
    // The host's step title is its generate label, its description the setup
    // note and its button the setup action's label.
    if (!launcher_empty(g.generate_label)) wz_text(nullptr, "%s. %s", number, g.generate_label);
    else wz_text(nullptr, "%s. %s", number, T(kind == PLAT_PS1 ? "Generate from disc" : "Convert raw dump (optional)"));
    if (!launcher_empty(g.setup_action_note)) wz_text(&muted, "%s", g.setup_action_note);
    else if (kind == PLAT_PS1)
        wz_text(&muted, "%s", T("Uses the selected disc image (.cue + track .bin files, a single-file .bin/.img/.iso/.car, or a .chd) "
                                "with the local SDK, then verifies digests against the game identity. Always point "
                                "Generate at the .cue when one exists."));
    else
        wz_text(&muted, "%s", T("If your disc image is a raw dump that this game cannot boot directly, convert it "
                                "here. Output is written next to the game."));
    // The host's label comes first, then the wording for a generate that also rebuilds, then the
    // platform's default. The rebuild wording needs both the flag and a rebuild callback.
    const char* label = !launcher_empty(g.setup_action_label)                    ? g.setup_action_label
                        : g.generate_then_rebuild != 0 && g.rebuild != nullptr ? "Generate & rebuild…"
                        : kind == PLAT_PS1                                      ? "Prepare disc…"
                                                                                : "Convert raw dump…";
    // Here the button works on the medium chosen above and opens no picker. Otherwise it stays
    // enabled and asks for a file of its own, and the job starts from generate_picked.
    if (g.generate_supported != 0) {   // the host's generate works on the selected medium
        char why[128];
        std::snprintf(why, sizeof why, T("Select a verified %s first"), noun_of(m));
        if (wz_button(label, ImVec2(240, 32), media_identified(m), why)) {
            char media[512];
            // Passes a copy, because the call also receives the model for writing and a pointer
            // into media_path would change along with it.
            launcher_copy(media, m->media_path);
            launcher_model_start_prepare_disc(m, media);
        }
        return;
    }
    if (wz_button(label, ImVec2(240, 32), true)) {
        static const char* const ps1[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
        // Unlike the PlayStation list, this one ends in "*.*", so a dump with an unusual extension
        // can still be picked. The counts below, 6 and 7, must match the two arrays.
        static const char* const other[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        SetupPickRequest r;
        r.title = kind == PLAT_PS1 ? "Select disc (.cue/.bin/.img/.iso/.car/.chd)" : "Select raw disc dump to convert";
        r.patterns = kind == PLAT_PS1 ? ps1 : other;
        r.pattern_count = kind == PLAT_PS1 ? 6 : 7;
        r.label = kind == PLAT_PS1 ? "PlayStation disc (.cue/.bin/.img/.iso/.car/.chd)" : "Disc dump";
        r.inline_in_wizard = true;
        r.done = generate_picked;
        setup_pick(m, r);
    }
}

// True when the popup is to close (the setup finished).
static bool media_page(LauncherModel* m, const LauncherTheme& th)
{
    const PlatKind kind = plat_kind(m);
    const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
    const bool regen_model = launcher_model_setup_needs_bios_regen(m) != 0;
    // The page offers one way to rebuild, not two. If the model wants a BIOS rebuild during first
    // setup and the host can generate, the generate step does it and the bottom row keeps
    // "Continue to launcher". On a confirm page, or without a generate callback, the bottom row
    // gets the rebuild button instead.
    const bool regen = regen_model && !(!confirm_only && has_generate(m));   // the generate step serves instead
    const bool bios = bios_offered(m);
    const ImVec4 ok = im_color(th.ok), warn = im_color(th.warn);
    media_heading(m, th, confirm_only, regen_model, kind);
    if (m->setup_error[0] != '\0') wz_text(&warn, "%s", m->setup_error);   // see (4)
    if (bios) bios_step(m, th, kind);
    ImGui::Dummy(ImVec2(0, 8));
    if (launcher_model_disc_count(m) >= 2) roster_step(m, th, bios ? "2" : "1");
    else one_disc_step(m, th, kind, bios ? "2" : "1");
    if (!confirm_only && has_generate(m)) generate_step(m, th, kind, bios);
    // The generate step above may just have started a job. Stopping here keeps the bottom row from
    // acting on the model while that job runs; the entry then switches to the progress dialog.
    if (m->setup_job_running) return false;

    if (m->setup_status[0] != '\0') wz_text(&ok, "%s", m->setup_status);
    ImGui::Dummy(ImVec2(0, 14));

    // Back exists only if there is a toolchain page to return to. Resetting the skip flag brings a
    // skipped update offer back, and the old messages are dropped because they belong to this
    // page.
    if (m->toolchain_needed) {
        if (wz_button("Back", ImVec2(100, 34), true)) {
            m->setup_wizard_step = 0;
            m->toolchain_update_skipped = false;
            m->setup_status[0] = m->setup_error[0] = '\0';
        }
        ImGui::SameLine();
    }
    bool finished = false;
    if (regen) {
        // Null means that nothing stands in the way. Otherwise the same string disables the button
        // and serves as its tooltip.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        const char* label = launcher_model_bios_prepare_available(m) != 0 ? launcher_model_bios_prepare_button(m)
                                                                           : "Generate & rebuild";
        if (wz_button(label, ImVec2(220, 34), blocker == nullptr, blocker)) launcher_model_setup_start_bios_regen(m);
        ImGui::SameLine();
        if (wz_button("Use OpenBIOS", ImVec2(130, 34), true, nullptr, "Play now with the bundled OpenBIOS (no rebuild)."))
            launcher_model_request_bios_path(m, "");
    } else {
        // The label and the reason may point into these buffers, so both are declared outside the
        // calls that fill them and last until the button is drawn.
        char label[96], why_buf[128];
        if (!confirm_only) launcher_copy(label, "Continue to launcher");
        else if (bios) std::snprintf(label, sizeof label, T("Confirm BIOS and %s"), noun_of(m));
        else std::snprintf(label, sizeof label, T("Confirm %s"), noun_of(m));
        const bool can = launcher_model_can_finish_setup(m) != 0;
        const char* why = can ? nullptr : setup_finish_reason(m, why_buf, sizeof why_buf);
        // Only a successful finish closes the popup. If the model refuses, the wizard stays open
        // and the next frame draws whatever state it left.
        if (wz_button(label, ImVec2(220, 34), can, why)) finished = launcher_model_finish_setup(m) != 0;
    }
    ImGui::SameLine();
    return finished;
}

//---- the entry ---------------------------------------------------------------------------------------------------
static const char* kWizard = "First-run setup";

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& th)
{
    if (m == nullptr || m->info.setup_host_present == 0) return;
    // A running job is enough to go on without the wizard flag, so that its progress is shown and
    // its result is collected.
    if (!m->setup_wizard_open && !m->setup_job_running) return;
    // Must come before the test of setup_job_running: a job that this call finds finished lets the
    // wizard return in the same frame.
    launcher_model_poll_prepare_disc(m);
    if (m->setup_job_running) {   // see (1)
        // CloseCurrentPopup acts on the popup being drawn, so the wizard has to be begun once more
        // just to close it. EndPopup is due only because BeginPopupModal returned true.
        if (ImGui::IsPopupOpen(kWizard) && ImGui::BeginPopupModal(kWizard)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        draw_setup_progress_modal(m, th);
        return;
    }
    // Tested again after the poll: a job that ran without the wizard may have ended just now, and
    // then there is nothing left to draw.
    if (!m->setup_wizard_open) return;
    if (!ImGui::IsPopupOpen(kWizard)) ImGui::OpenPopup(kWizard);
    const bool inline_pick = g_picker.open && g_picker.inline_in_wizard;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // A height of 0 fits the window to its contents, and the inline picker gets 80 units more
    // width. The constraint below caps the height at 92% of the viewport, 920 units of 1000; a
    // longer page scrolls.
    ImGui::SetNextWindowSize(ImVec2(inline_pick ? 720.0f : 640.0f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
    if (!ImGui::BeginPopupModal(kWizard, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        return;
    if (s_probe_on) s_probe.wizard_drawn = true;
    // The shell's default focus (PLAY, over the first frames) lands behind
    // the dialog, which opens on the first frame: the dialog keeps the keys.
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_NoPopupHierarchy))
        ImGui::SetWindowFocus();
    // The picker takes the place of the page for as long as it is open, so the page's buttons
    // cannot be pressed meanwhile.
    if (inline_pick) {
        s_inline_shown = true;
        setup_picker_draw_contents(m, th, false);
        ImGui::EndPopup();
        return;
    }
    // In the first frame after the picker closes, by a pick or a cancel, the focus goes back to
    // the button that opened it. Clearing the flag afterwards makes this happen once, so later
    // focus moves are left alone.
    if (s_inline_shown && s_pressed_id != 0) ImGui::SetFocusID(s_pressed_id, ImGui::GetCurrentWindow());
    s_inline_shown = false;
    bool close = false;
    // The media page also serves step 0 when no toolchain is needed, so such a title starts there
    // directly.
    const bool toolchain = m->toolchain_needed && m->setup_wizard_step == 0;
    if (s_probe_on) s_probe.page = toolchain ? 0 : 1;
    if (toolchain) toolchain_page(m, th);
    else close = media_page(m, th);
    // Drawn after the page and left out once the page has finished setup or started a job. The
    // press only records the exit action; the popup is still ended in the normal way below.
    if (!m->setup_job_running && !close && wz_button("Quit", ImVec2(100, 34), true)) m->exit_action = LAUNCHER_EXIT_CLOSE;
    if (close || m->setup_job_running) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // Comes after EndPopup so that the dialog is not opened as a child of the closing wizard.
    // Drawing it now avoids a frame with neither window.
    if (m->setup_job_running) draw_setup_progress_modal(m, th);   // the job took over in this frame, see (1)
}
