// launcher_setup_views.h - the first-run setup screens: the wizard, the
// progress dialog of a running setup job, the system panel with its BIOS
// picker, the two text comparisons the wizard decides by, and the small
// file picker these screens open. Launcher thread only.
#pragma once

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

//---- the wizard and the progress dialog ------------------------------------------------------------------
/// The modal "First-run setup" (or, while a job runs, the progress dialog); every frame.
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
/// The modal "Setup progress"; every frame while a setup job runs.
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);

/// True when part occurs in text, ASCII letters compared without case; a null
/// argument or an empty text gives false, an empty part is in any other text.
bool setup_plat_contains_ci(const char* text, const char* part);
/// True when a and b are equal under the same ASCII case folding.
bool lps_streq_ci(const char* a, const char* b);

/// What the progress dialog drew last (tests read it).
struct SetupProgressProbe {
    char  status[272];       // the status text as drawn, cut and with its "…"
    bool  status_warn;       // drawn in the warning colour
    float status_top;        // screen y of the status area
    float status_limit;      // its fixed height: two lines plus 1
    float bar_top;           // screen y of the progress bar
    float fraction;          // the bar's fill, 0..1
    bool  closing_line;      // "Closing when the current job finishes." was drawn
    bool  cancel_shown;      // the job's download can be cancelled: Cancel was drawn
    bool  cancel_enabled;    // and not pressed yet
};
const SetupProgressProbe* launcher_setup_progress_probe(void);

/// The first reason a disabled "Continue to launcher" gives (null: none of
/// the listed ones); buf holds a formatted one.
const char* setup_finish_reason(const LauncherModel* model, char* buf, size_t size);

/// What the wizard drew since launcher_setup_wizard_probe_start (tests).
inline constexpr int SETUP_PROBE_TEXTS = 48;
inline constexpr int SETUP_PROBE_BUTTONS = 16;
struct SetupProbeButton {
    char label[64];
    char why[128];   // the tooltip it shows when hovered
    bool enabled;
    bool inside;     // it ends inside its window's content region (nothing cut off)
};
struct SetupWizardProbe {
    bool             wizard_drawn;
    int              page;          // 0 toolchain, 1 media
    int              text_count, button_count;
    char             texts[SETUP_PROBE_TEXTS][320];
    SetupProbeButton buttons[SETUP_PROBE_BUTTONS];
};
void                    launcher_setup_wizard_probe_start(void);
/// Records a text or a button for the probe (the setup screens call them).
void setup_probe_text(const char* text);
void setup_probe_button(const char* label, bool enabled, const char* why);
const SetupWizardProbe* launcher_setup_wizard_probe(void);

//---- the system panel and the BIOS picker ----------------------------------------------------------------
void        request_bios_picker(LauncherModel* model, const char* title, bool inline_in_wizard);
/// "Select %s" with the host's BIOS noun, in a 160-byte buffer of this file.
const char* named_bios_picker_title(const LauncherModel* model);
void        draw_system_controls(LauncherModel* model, const LauncherTheme& theme);
void        panel_system_draw(LauncherModel* model, const LauncherTheme* theme);

//---- the view loop's closing rule ---------------------------------------------------------------------
/// True once a quit or close arrived while a setup job ran: the loop ends
/// when the job's outcome has been taken.
bool launcher_setup_close_pending(void);

//---- the setup screens' file picker ------------------------------------------------------------------
// The desktop's open dialog when it can be shown, else a small built-in
// browser (g_picker) drawn inside the wizard (inline) or as its own modal.
// The callback receives the chosen path; a cancel calls nothing.
using SetupPickDone = void (*)(LauncherModel* model, const char* path, int tag);
struct SetupPickRequest {
    const char*        title = "Select file";
    const char*        start_path = nullptr;     // a file or folder; null: the current folder
    const char* const* patterns = nullptr;       // "*.ext", "*" or "*.*"
    int                pattern_count = 0;
    const char*        label = nullptr;          // the filter's description
    bool               inline_in_wizard = false;
    SetupPickDone      done = nullptr;
    int                tag = 0;                  // handed back to done (a disc index, say)
};
void setup_pick(LauncherModel* model, const SetupPickRequest& request);
/// The built-in browser's body (inline in the wizard, or inside its modal).
void setup_picker_draw_contents(LauncherModel* model, const LauncherTheme& theme, bool modal);
/// Test seam: 1 forces the built-in browser, 0 restores the desktop probe.
void setup_pick_force_builtin(int on);
/// The open request's filter (tests): pattern i (null past the end) and label.
const char* setup_pick_filter(int i);
const char* setup_pick_filter_label(void);
/// Closes the built-in browser without a pick.
void setup_pick_cancel(void);
