// launcher_setup_progress.cpp - the "Setup progress" dialog that stands in
// for the setup wizard while a setup job runs on the worker, and the two
// ASCII case-folding comparisons the wizard decides its platform family and
// file types by.
//
// Design notes
//  (1) The status area is always two text lines plus one pixel tall, so the
//      bar below it never moves while the job's status grows or shrinks.
//  (2) A status longer than two wrapped lines is cut to the longest prefix
//      that still fits with "…" after it; every candidate length is moved
//      back to a UTF-8 lead byte, so no character is ever split.
//  (3) The dialog has no close button: a running job cannot be dismissed. A
//      quit that arrives meanwhile waits for the job (the view loop's rule),
//      and the dialog says so under the bar. A toolchain job that downloads
//      can be left: its Cancel stops the download (and with it the job); a
//      close stops it as well, so the text above the bar says that instead
//      of "Do not close this window".
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_views.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

//---- text comparisons ------------------------------------------------------------------------------------
static unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool setup_plat_contains_ci(const char* text, const char* part)
{
    if (text == nullptr || part == nullptr || text[0] == '\0') return false;
    for (const char* s = text; *s != '\0'; s++) {
        size_t i = 0;
        while (part[i] != '\0' && s[i] != '\0' &&
               fold(static_cast<unsigned char>(s[i])) == fold(static_cast<unsigned char>(part[i])))
            i++;
        if (part[i] == '\0') return true;
    }
    return false;
}

bool lps_streq_ci(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return false;
    for (; *a != '\0' && *b != '\0'; a++, b++)
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

//---- the status cut, see (2) -------------------------------------------------------------------------------
static constexpr const char* ELLIPSIS = "\xE2\x80\xA6";   // "…"

static size_t to_lead_byte(const char* s, size_t n)
{
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    return n;
}

static float wrapped_height(const char* text, float wrap_w)
{
    return ImGui::CalcTextSize(text, nullptr, false, wrap_w).y;
}

// out (size >= 260) receives s, or its longest fitting prefix with "…".
static void cut_status(const char* s, float wrap_w, float limit, char* out, size_t size)
{
    std::snprintf(out, size, "%.*s", static_cast<int>(size - 1), s);
    if (wrapped_height(out, wrap_w) <= limit) return;
    const size_t len = std::strlen(out);
    char candidate[272];
    // fits(to_lead_byte(n)) only turns false once as n grows: search n itself.
    size_t lo = 0, hi = len;   // an empty prefix with "…" is one line: lo fits
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        std::snprintf(candidate, sizeof candidate, "%.*s%s", static_cast<int>(to_lead_byte(out, mid)), out, ELLIPSIS);
        if (wrapped_height(candidate, wrap_w) <= limit) lo = mid;
        else hi = mid - 1;
    }
    lo = to_lead_byte(out, lo);
    std::snprintf(candidate, sizeof candidate, "%.*s%s", static_cast<int>(lo), out, ELLIPSIS);
    launcher_copy(out, size, candidate);
}

static bool status_is_warning(const char* s)
{
    return std::strncmp(s, "WARNING", 7) == 0 || std::strstr(s, "Do not close") != nullptr ||
           std::strstr(s, "DO NOT") != nullptr;
}

//---- the dialog ----------------------------------------------------------------------------------------------
static SetupProgressProbe s_probe;   // the last frame's layout, for the tests

const SetupProgressProbe* launcher_setup_progress_probe(void) { return &s_probe; }

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& th)
{
    static const char* kTitle = "Setup progress";
    ImGui::OpenPopup(kTitle);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    if (!ImGui::BeginPopupModal(kTitle, nullptr, flags)) return;

    const ImVec4 accent = im_color(th.accent), warn = im_color(th.warn), muted = im_color(th.text_muted);
    const float wrap_edge = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const char* heading = m->setup_job_title[0] != '\0'            ? m->setup_job_title
                          : !launcher_empty(m->info.setup_action_label) ? m->info.setup_action_label
                                                                         : "Setup";
    ImGui::TextColored(accent, "%s", T(heading));

    const char* title = !launcher_empty(m->info.title) ? m->info.title : T("this game");
    const bool cancellable = launcher_model_setup_job_cancellable(m) != 0;   // see (3)
    char line[512];
    if (cancellable)
        std::snprintf(line, sizeof line,
                      T("Please wait — %s is downloading its build tools. Cancel, or closing this window, stops the "
                        "download."), title);
    else
        std::snprintf(line, sizeof line, T("Please wait — %s is working. Do not close this window."), title);
    ImGui::PushTextWrapPos(wrap_edge);
    ImGui::PushStyleColor(ImGuiCol_Text, muted);
    ImGui::TextUnformatted(line);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 14.0f));

    // The status area, see (1) and (2).
    const char* s = m->setup_status[0] != '\0' ? m->setup_status : T("Working…");
    const float limit = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
    const float avail = ImGui::GetContentRegionAvail().x;
    char shown[260];
    cut_status(s, avail, limit, shown, sizeof shown);
    const bool warning = status_is_warning(s);
    const ImVec2 start = ImGui::GetCursorPos();
    const float start_screen_y = ImGui::GetCursorScreenPos().y;
    ImGui::PushTextWrapPos(wrap_edge);
    ImGui::PushStyleColor(ImGuiCol_Text, warning ? warn : accent);
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::SetCursorPos(ImVec2(start.x, start.y + limit));

    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const float fraction = m->setup_job_progress >= 0.0f ? m->setup_job_progress : m->setup_job_spinner;
    const float bar_top = ImGui::GetCursorScreenPos().y;
    ImGui::ProgressBar(fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction, ImVec2(-1.0f, 14.0f), "");
    const bool closing = launcher_setup_close_pending() && m->setup_job_running;   // see (3)
    if (closing) ImGui::TextColored(muted, "%s", T("Closing when the current job finishes."));
    bool cancel_pressed = false;
    if (cancellable) {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        ImGui::BeginDisabled(m->setup_job_cancelling);
        cancel_pressed = ImGui::Button(T(m->setup_job_cancelling ? "Cancelling…###setup_cancel" : "Cancel###setup_cancel"),
                                       ImVec2(120.0f, 30.0f));
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && !m->setup_job_cancelling)
            ImGui::SetTooltip("%s", T("Stop the download; nothing is installed."));
    }
    if (m->setup_error[0] != '\0') {
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        ImGui::PushTextWrapPos(wrap_edge);
        ImGui::PushStyleColor(ImGuiCol_Text, warn);
        ImGui::TextUnformatted(m->setup_error);
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }
    ImGui::EndPopup();
    if (cancel_pressed) launcher_model_cancel_setup_job(m);
    if (m->setup_job_running && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);

    launcher_copy(s_probe.status, shown);
    s_probe.status_warn = warning;
    s_probe.status_top = start_screen_y;
    s_probe.status_limit = limit;
    s_probe.bar_top = bar_top;
    s_probe.fraction = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    s_probe.closing_line = closing;
    s_probe.cancel_shown = cancellable;
    s_probe.cancel_enabled = cancellable && !m->setup_job_cancelling;
}
