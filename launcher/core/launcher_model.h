// launcher_model.h - the launcher's whole state between the entry's start
// and its return, and the model operations of its start and its medium.
//
// One plain record without heap members: the entry keeps it on its stack,
// launcher_model_init clears and builds it, the views change it only through
// launcher_model_* and launcher_binds_* operations, launcher_model_commit
// hands the settings back. Launcher thread only; the setup worker never
// touches it (its job record has a lock of its own).
//
// Families, in record order: the description copy; host-derived state; the
// player count; the profile; the medium; the disc roster; the host's lock
// and artwork; the working settings; the host's defaults; the view state;
// the setup wizard and BIOS state; the netplay view state; capture and
// player state; binding labels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/launcher_profiles.h"
#include "psx_launcher.h"

/// What a chosen medium was found to be.
enum MediaVerdict : int32_t {
    MEDIA_NOT_CHECKED = 0,       // also every disc: the host's disc check decides
    MEDIA_VERIFIED = 1,
    MEDIA_NOTHING_TO_VERIFY = 2,
    MEDIA_WRONG_KNOWN_ROM = 3,
    MEDIA_UNKNOWN_DUMP = 4,
    MEDIA_ARCHIVE = 5,
    MEDIA_UNREADABLE = 6,        // missing, unreadable or empty
};

/// What ends the frame loop; 0 keeps it running.
enum LauncherExitAction : int32_t {
    LAUNCHER_EXIT_STAY = 0,
    LAUNCHER_EXIT_PLAY = 1,
    LAUNCHER_EXIT_CLOSE = 2,
    LAUNCHER_EXIT_RELAUNCH = 3,
};

inline constexpr int LAUNCHER_MAX_PLAYERS = 8;
inline constexpr int LAUNCHER_MAX_DISCS = 8;
inline constexpr int LAUNCHER_LABEL_ROWS = 24;
inline constexpr int LAUNCHER_HOTKEYS = 18;

struct LauncherModel {
    //---- the description copy: pointers as the host's, counts clamped, setup members cleared
    //        without a setup host (launcher_model_init)
    MorvexLauncherCGameInfo info;
    bool    have_info;                  // the host gave a description
    bool    netplay_available;          // netplay_supported with netplay_callbacks
    int32_t assist_chord_index;         // 0-based host shortcut whose pad binding is a chord; -1 none
    int32_t assist_default_keys[8];     // the host shortcuts' defaults
    int32_t assist_default_pads[8];

    //---- host-derived state
    uint16_t memcard_used_mask[2];      // bit i: directory block i+1 in use
    bool     memcard_created[2];        // the launcher formatted this slot's file
    bool     memcard_formatted[2];      // the last inspection found a formatted card
    bool     memcard_inspected[2];      // an inspection succeeded
    MorvexLauncherCPakInfo pak_info[4];
    bool     pak_info_valid[4];
    bool     setup_built;               // a generate or build job succeeded
    char     relaunch_path[512];        // the executable to relaunch after a build
    bool     regional_handoff_pending;  // another regional executable takes the disc

    //---- players and profile
    int32_t player_count;               // 1..8
    const LauncherSystemProfile* profile;   // never null after init

    //---- the medium
    bool    media_loaded;
    char    media_path[512];
    char    media_display_name[128];    // file-name part, "(none)"
    char    media_size_label[48];       // "%.2f MB (%lld Mbit)", "--"
    char    media_sha1[41];
    char    media_sha256[65];
    char    media_crc32[9];             // "%08X"
    bool    media_crc_match, media_sha256_match, media_sha1_match;
    int32_t media_verdict;              // MediaVerdict
    char    media_known_label[128];
    char    media_message[1024];
    char    disc_serial[16];
    char    disc_region[8];
    bool    disc_identified;
    int32_t disc_verdict;               // 1 accepted, 2 with a warning, 3 refused, 0 nothing checked
    int32_t disc_track_count;
    int32_t disc_netplay_match;
    char    disc_fingerprint[65];
    char    disc_message[160];
    int32_t disc_sbi_state;             // 0 none needed, 1 needed and missing, 2 present
    bool    rom_patch_offered;
    char    rom_patch_status[256];
    char    rom_patch_ready_path[512];  // a prepared patched copy; empty: media_path is played
    char    rom_patch_ready_sha1[41];
    bool    msu1_offer_open, msu1_offer_answered;
    char    password_text[128];         // the game password as shown; empty: none

    //---- the disc roster
    int32_t disc_count;                 // 0..8
    int32_t disc_selected;              // -1 without a roster
    char    disc_override[LAUNCHER_MAX_DISCS][512];   // the player's path per disc; empty: the roster's
    char    disc_labels[LAUNCHER_MAX_DISCS][32];      // "Disc %d", made on demand

    //---- the host's lock and artwork
    bool        media_locked;
    const char* locked_media_artwork;
    bool        quick_controls;

    //---- settings
    MorvexLauncherCSettings settings;   // the working copy every settings operation edits
    MorvexLauncherCSettings defaults;   // the host's defaults when given

    //---- view state
    bool    defaults_present;
    bool    snes_settings_file;         // the cartridge settings file is in use
    int32_t view;                       // index into kViewNames, 0..9
    int32_t exit_action;                // LauncherExitAction
    int32_t config_player;              // 0..7, the player whose controller is configured
    bool    restore_confirm;            // the restore-defaults confirmation is open
    bool    zapper_mouse_on, zapper_crosshair_on;
    char    mod_message[256];

    //---- setup wizard, jobs, toolchain and BIOS
    bool    setup_wizard_open;
    int32_t setup_wizard_step;          // 0 toolchain, 1 BIOS and disc
    bool    setup_job_running;
    bool    setup_job_cancelling;       // a cancel (or a close) asked the host to stop the job's download
    float   setup_job_spinner;          // 0..1
    float   setup_job_progress;         // -1 indeterminate
    char    setup_job_title[128];
    char    setup_status[256];
    char    setup_error[256];
    bool    pgo_confirm_open, fmv_timing_confirm_open;
    bool    toolchain_needed;
    bool    toolchain_auto_download, toolchain_installed, toolchain_update_offered, toolchain_update_skipped;
    char    toolchain_local_version[64];
    char    toolchain_offered_version[64];
    char    toolchain_repair_note[256];
    char    toolchain_zip_path[512];
    bool    bios_usable;
    bool    bios_crc_mismatch;
    bool    bios_needs_prepare;
    char    bios_status[256];
    bool    bios_not_needed;
    bool    bios_pick_rejected;
    bool    bios_confirm_open;
    char    bios_pending_path[512];
    bool    bios_regen_from_wizard;
    bool    bios_change_pending;
    char    bios_previous_path[512];
    bool    bios_play_prompt_open;
    bool    bios_stand_in;              // the chosen BIOS file is not there; the host plays another for now
    char    media_status[256];

    //---- netplay view state
    char    np_local_name[64];
    char    np_lobby_url[256];
    char    np_room_name[96];           // "%s's Lobby"
    char    np_host_port[16];           // "7777"
    char    np_join_port[16];
    char    np_host_ip[64];             // "127.0.0.1"
    char    np_detect_text[64];         // "Detecting..."
    char    np_lobby_notice[96];
    bool    np_lobby_opened_at_start;
    bool    np_lobby_entered;           // view_changed was told the lobby views were entered
    bool    np_list_requested;
    int32_t np_input_delay;             // frames, 6 by default
    int32_t np_timeout_s;               // 10
    int32_t np_room_size;               // seats offered for a hosted room
    bool    np_rollback;
    // the netplay screens (launcher/views/launcher_netplay*.cpp, launcher_lobby*.cpp);
    // np_room_name is the room to host, np_input_delay and np_rollback the match settings
    int32_t np_tab;                     // 1 LAN / Direct IP, 2 online
    int32_t np_selected_lobby;          // -1 none
    char    np_status[160];
    char    np_preferred_ip[64];
    struct { char address[64]; char label[64]; } np_addresses[8];
    int32_t np_address_count;
    bool    np_lan_room;
    char    np_room_address[96];        // "address:port"
    bool    np_name_modal_open;
    bool    np_name_prompted;
    char    np_name_error[128];
    char    np_name_edit[64];
    bool    np_host_modal_open;
    bool    np_host_lan;
    char    np_lobby_name_error[128];
    char    np_password[64];            // room password typed in the host modal; never logged
    int32_t np_requested_players;
    bool    np_password_prompt;
    char    np_join_password[64];       // zeroed after every join attempt; never logged
    bool    np_join_direct_open;
    char    np_join_ip[64];
    char    np_join_error[160];
    bool    np_network_settings_open;
    char    np_chat_input[256];
    uint32_t np_chat_seen;
    bool    np_chat_focus;
    char    np_room_chat_input[256];
    uint32_t np_room_chat_seen;
    bool    np_room_chat_focus;
    bool    np_automatch_open;
    bool    np_match_found_shown;
    char    np_public_ip[64];
    bool    np_public_ip_fetched;
    char    np_relay_text[200];
    bool    np_report_open;
    char    np_report_message_id[40];
    char    np_report_name[64];
    int32_t np_report_reason;
    char    np_report_note[512];        // never logged
    char    np_report_error[160];
    bool    np_moderation_open;
    char    np_lobby_message[160];
    bool    np_online_room;
    bool    np_room_list_connected;
    bool    np_lobby_settings_open;
    bool    np_lobby_mods_open;
    bool    np_manual_delay;
    bool    np_manual_prediction;
    int32_t np_input_prediction;        // frames, 2..16
    int32_t np_multitap_analog;

    //---- capture and player state
    uint32_t pad_instance[LAUNCHER_MAX_PLAYERS];       // SDL joystick instance; 0 none matched
    char     pad_name[LAUNCHER_MAX_PLAYERS][64];
    bool     skip_confirm_pending;
    bool     capture_active;
    int32_t  capture_button;
    int32_t  capture_slot;
    bool     capture_pad;
    bool     map_all_active;
    bool     map_all_wait_rest;
    int32_t  map_all_step;
    bool     capture_mouse_ok;
    bool     camera_capture_active;
    int32_t  camera_capture_index;
    bool     assist_capture_active;
    bool     hotkey_capture_active;
    int32_t  hotkey_capture_index;

    //---- binding labels (at most 31 characters each)
    char key_label[LAUNCHER_MAX_PLAYERS][LAUNCHER_LABEL_ROWS][32];
    char key_label_alt[LAUNCHER_MAX_PLAYERS][LAUNCHER_LABEL_ROWS][32];
    char pad_label[LAUNCHER_MAX_PLAYERS][LAUNCHER_LABEL_ROWS][32];
    char camera_label[12][32];
    char hotkey_label[LAUNCHER_HOTKEYS][32];
    char assist_key_label[8][32];       // the host shortcuts' label pairs
    char assist_pad_label[8][32];

    //---- resume mode: the launcher was opened over a running game (PLAY reads "RESUME")
    bool resume_mode;

    //---- the Mods page
    char    mod_search[96];             // the packages' or features' search text
    int32_t mod_selected_package;       // index into the table's packages
    int32_t mod_selected_feature;       // index into the table's features
    int32_t mod_page;                   // 0 features, 1 installed packages
};

//---- name tables --------------------------------------------------------------------------------------------
extern const char* const kViewNames[8];
extern const char* const kHotkeyNames[LAUNCHER_HOTKEYS];
extern const char* const kButtonNames[12];
extern const char* const kP1Defaults[12];

//---- initialisation and commit --------------------------------------------------------------------------
/// Builds the model; every argument but the model may be null.
void launcher_model_init(LauncherModel* m, const MorvexLauncherCSettings* settings,
                         const MorvexLauncherCGameInfo* info, const char* media_path);
/// Copies the working settings into out (when given) and remembers a
/// verified cartridge ROM.
void launcher_model_commit(const LauncherModel* m, MorvexLauncherCSettings* out);
/// 1 when the model's console profile is the one named id ("psx", "gba", ...).
int  launcher_model_profile_is(const LauncherModel* m, const char* id);

//---- view and defaults ----------------------------------------------------------------------------------
void launcher_model_set_view(LauncherModel* m, int view);          // above 9: ignored
void launcher_model_open_config(LauncherModel* m, int player);
int  launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
void launcher_model_restore_defaults(LauncherModel* m);

//---- medium and roster accessors (a null model gives 0, -1 or an empty text) ----------------------------
int         launcher_model_disc_count(const LauncherModel* m);
int         launcher_model_disc_selected(const LauncherModel* m);
int         launcher_model_disc_number(const LauncherModel* m, int i);
const char* launcher_model_disc_label(LauncherModel* m, int i);
const char* launcher_model_disc_path(const LauncherModel* m, int i);
const char* launcher_model_disc_suggested_name(const LauncherModel* m, int i);
int         launcher_model_disc_ready(const LauncherModel* m, int i);
int         launcher_model_discs_ready_count(const LauncherModel* m);
int         launcher_model_rom_has_fingerprint(const LauncherModel* m);
int         launcher_model_rom_headline(const LauncherModel* m, char* buf, size_t size);
int         launcher_model_rom_report(const LauncherModel* m, char* buf, size_t size);
const char* launcher_model_rom_path(const LauncherModel* m);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
int         launcher_model_rom_verified(const LauncherModel* m);

//---- labels and names -------------------------------------------------------------------------------------
const char* launcher_model_scale_label(const LauncherModel* m);
const char* launcher_model_freq_label(const LauncherModel* m);
const char* launcher_model_player_src_label(const LauncherModel* m, int player);
const char* launcher_button_name(int i);
const char* launcher_hotkey_name(int i);
const char* launcher_view_name(int i);

//---- media selection ------------------------------------------------------------------------------------
void launcher_model_set_rom(LauncherModel* m, const char* path);
void launcher_model_select_disc(LauncherModel* m, int index);
void launcher_model_set_disc_path(LauncherModel* m, int index, const char* path);
int  launcher_model_autofill_sibling_discs(LauncherModel* m);

//---- BIOS selection and status --------------------------------------------------------------------------
void        launcher_model_refresh_bios_status(LauncherModel* m);
int         launcher_model_bios_applies(const LauncherModel* m);
int         launcher_model_bios_missing(const LauncherModel* m);
void        launcher_model_request_bios_path(LauncherModel* m, const char* path);
void        launcher_model_set_bios_path(LauncherModel* m, const char* path);
void        launcher_model_bios_confirm_cancel(LauncherModel* m);
int         launcher_model_bios_blocks_play(const LauncherModel* m);
void        launcher_model_bios_play_prompt(LauncherModel* m);
void        launcher_model_bios_play_cancel(LauncherModel* m);
void        launcher_model_bios_play_use_openbios(LauncherModel* m);
int         launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);
int         launcher_model_setup_needs_bios_regen(const LauncherModel* m);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
int         launcher_model_can_start_bios_regen(const LauncherModel* m);

//---- readiness ----------------------------------------------------------------------------------------------
int launcher_model_can_finish_setup(const LauncherModel* m);
int launcher_model_finish_setup(LauncherModel* m);
int launcher_model_can_open_mods(const LauncherModel* m);
int launcher_model_can_launch(const LauncherModel* m);
int launcher_model_netplay_disc_ok(const LauncherModel* m);
int launcher_model_setup_media_confirm_only(const LauncherModel* m);

//---- memory cards -------------------------------------------------------------------------------------------
/// Re-inspects one memory-card slot through the host's callback.
void lm_inspect_memcard(LauncherModel* m, int slot);

// The settings, saves, players and accessories operations are declared in
// launcher_model_settings.h and launcher_model_saves.h.
