// launcher_profiles.h - the console profiles: what differs between the
// consoles the launcher serves and is not told by the host's description.
//
// Constant rows, never written. launcher_model_init picks one from the
// host's platform name and every other part of the launcher reads it through
// the model's pointer. Any thread may read them.
#pragma once

#include <cstdint>

#include "psx_launcher.h"

/// One bindable button of a console pad: its name and its index in the
/// bindings store (0-based).
struct LauncherPadButton {
    const char* name;
    int32_t     id;
};

/// One selectable pad type: the value stored in the settings' pad_mode, its
/// label and how many buttons that pad has.
struct LauncherPadMode {
    int32_t     id;
    const char* label;
    int32_t     button_count;
};

/// One console profile row.
struct LauncherSystemProfile {
    const char*              id;                  // "psx"; picks the bindings stores
    const char*              display_name;        // matched against platform_name
    const char*              media_noun;          // "Disc" or "ROM"
    const LauncherPadButton* buttons;
    int32_t                  button_count;        // the bindings rows use at most 24
    const char*              pad_image;
    const char*              pad_image_analog;    // null when the console has no such pad
    const char*              pad_image_digital;
    int32_t                  max_players;
    const LauncherPadMode*   pad_modes;           // null when the console has none
    int32_t                  pad_mode_count;
    int32_t                  pak_supported;       // controller-accessory ports exist
    int32_t                  save_kind;           // 0 none, 1 a cartridge save row, 2 memory-card slots
    int32_t                  card_slots;          // with save_kind 2
    int32_t                  ws_cells_supported;  // the widescreen width step can change
    int32_t                  disc_media;          // the disc check decides Play, not ROM hashes
    uint32_t                 hotkey_mask;         // bit n: hotkey n of kHotkeyNames is offered
    const char* const*       dashboard_panels;    // panel ids, ending with null
    const char* const*       settings_panels;
    const char* const*       controller_panels;
    const char* const*       screen_kinds;        // colour models; null when none
    int32_t                  screen_kind_count;
    const char* const*       picker_patterns;
    int32_t                  picker_pattern_count;
    const char*              picker_label;
    const char* const*       renderer_labels;     // null: the host's list
    int32_t                  sample_rate_hidden;  // the audio panel hides "Sample rate"
    const char*              brand_image;
    const char*              wordmark_image;
};

extern const LauncherPadButton kPsxPadButtons[24];

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfileSmsGg;
extern const LauncherSystemProfile kSystemProfileVb;

/// The row for a description: its platform_name compared without ASCII
/// case; an unknown or empty name takes the PlayStation row when the host
/// offers input sources, window size, renderer, internal resolution or a
/// BIOS, else the Super Nintendo row; no description takes Super Nintendo.
/// Never null.
const LauncherSystemProfile* launcher_profile_choose(const MorvexLauncherCGameInfo* info);
