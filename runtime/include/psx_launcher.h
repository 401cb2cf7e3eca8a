// psx_launcher.h - what host start-up needs of the launcher core: its entry,
// the boot timing marks, and the plain records the host fills and reads back
// around the launcher window (the game description, the settings, and the
// small answer records of the host's callbacks).
//
// The records are the launcher library's boundary: fixed members in a fixed
// order, NUL-terminated UTF-8 texts, 32-bit flags where nonzero means yes,
// and zero meaning "not offered" or "none" for everything a host leaves
// unset (hosts clear a record before filling it). Everything a description
// points to is owned by the host and must outlive the launcher call. Until
// the launcher library (launcher/) defines everything declared here. Main
// thread only, except the job callbacks, which run on the launcher's setup
// worker.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_launcher_mods.h"

// Prints "[boot-timing] ..." on the standard error stream when
// PSX_LAUNCHER_BOOT_TIMING (or DOD_BOOT_TIMING) is on; otherwise nothing.
void launcher_boot_timing_mark(const char* label);

//---- callback answer records ---------------------------------------------------------------------
// The launcher's disc-check answer (the host's ae_disc_verify zeroes and fills it).
struct MorvexLauncherCDiscVerify {
    char    serial[16];         // boot serial, NUL-terminated
    char    region[8];
    int32_t identified;         // ISO9660 header found
    int32_t verdict;            // 1 accepted, 2 accepted with a caution, 3 refused
    int32_t track_count;
    int32_t netplay_match;      // netplay disc check passed
    char    fingerprint[65];    // TOC fingerprint
    char    message[160];       // netplay message
    int32_t sbi_state;          // 0 none applies, 1 applies and missing or wrong, 2 applies and matches
    int32_t regional_handoff;   // the disc belongs to another regional executable
};
static_assert(sizeof(MorvexLauncherCDiscVerify) == 276, "the disc-verify record is 276 bytes");

// The launcher's BIOS-check answer (the host's ae_bios_verify zeroes and fills it).
struct MorvexLauncherCBiosVerify {
    int32_t usable;             // the image can be played now
    int32_t crc_mismatch;       // not the dump the build expects
    char    message[160];       // one line for the player
    int32_t needs_prepare;      // usable after a one-time preparation
    int32_t not_needed;         // this medium needs no BIOS (never set by this host)
};
static_assert(sizeof(MorvexLauncherCBiosVerify) == 176, "the BIOS-verify record is 176 bytes");

// A memory-card summary (the host's ae_memcard_inspect fills it).
struct MorvexLauncherCMemcard {
    int32_t valid;              // a 131,072-byte image that starts with "MC"
    int32_t blocks_used;
    uint8_t block_in_use[15];   // one flag per save block
};

// One disc of a title's roster.
struct MorvexLauncherCDiscEntry {
    int32_t     number;         // from 1; 0 or less: its position plus 1
    const char* label;          // empty: "Disc %d"
    const char* path;
};

// One dump a cartridge build accepts (unused by this host).
struct MorvexLauncherCRomEntry {
    const char* label;
    const char* sha256_hex;
    const char* sha1_hex;
    const char* crc32_hex;
    int32_t     accepted;
};

// A settled netplay match, stored whole in the settings record. The launcher
// reads ok, local_slot and session_id; the rest passes through to the host.
struct MorvexLauncherCNetplayLaunch {
    int32_t  ok;                // a match was settled
    int32_t  local_slot;
    int32_t  slot_count;
    uint32_t input_mask;
    uint32_t session_id;
    int32_t  delay;             // frames of input delay
    int32_t  prediction;        // frames
    int32_t  mode;              // 0 delay-based lockstep, 1 rollback
    int32_t  transport;         // 0 default, 1 ICE, 2 LAN
    int32_t  host_spectates;
    int32_t  force_turn;
    int32_t  guest_memcard;
    char     bind[64];
    char     peer[64];
    uint8_t  reserved[108];     // the netplay host's further values
};
static_assert(sizeof(MorvexLauncherCNetplayLaunch) == 284, "the netplay launch record is 284 bytes");

struct MorvexLauncherCSettings;
struct MorvexLauncherCNetplayCallbacks;   // the netplay host's table (not filled by this host), below
struct MorvexLauncherCModProvider;        // the mod runtime's table, psx_launcher_mods.h

// One controller accessory port as the host's pak_inspect describes it
// (cartridge hosts; the launcher zero-fills it before every call).
struct MorvexLauncherCPakInfo {
    uint8_t reserved[4];        // not read by the launcher
    char    cartridge_title[96];
    char    save_label[32];     // empty when the cartridge has no save
    char    cartridge_id[16];
    int32_t colour;             // 1..4 one of four cartridge pictures; else the empty slot
};
static_assert(sizeof(MorvexLauncherCPakInfo) == 152, "the accessory record is 152 bytes");

//---- host callbacks --------------------------------------------------------------------------------
typedef void (*LauncherJobProgressFn)(void* user, float fraction, const char* text);
typedef int (*MorvexLauncherDiscVerifyFn)(const char* path, MorvexLauncherCDiscVerify* out);
typedef int (*MorvexLauncherMemcardInspectFn)(const char* path, MorvexLauncherCMemcard* out);
typedef int (*MorvexLauncherBiosVerifyFn)(const char* path, MorvexLauncherCBiosVerify* out);
typedef int (*MorvexLauncherBiosVerifyExFn)(void* user, const char* bios_path, const char* media_path,
                                            MorvexLauncherCBiosVerify* out);
typedef int (*MorvexLauncherPrepareDiscFn)(const char* path, char* out_path, size_t out_size, char* err,
                                           size_t err_size);
typedef int (*MorvexLauncherJobFn)(const char* media_path, char* out, size_t out_size, char* err, size_t err_size,
                                   LauncherJobProgressFn progress, void* user);
typedef int (*MorvexLauncherEnsureToolchainFn)(int mode, const char* arg_or_null, char* err, size_t err_size,
                                               LauncherJobProgressFn progress, void* user);
typedef int (*MorvexLauncherToolchainReadyFn)(void);
typedef int (*MorvexLauncherToolchainUpdateFn)(char* local, size_t local_size, char* offered, size_t offered_size);
typedef const char* (*MorvexLauncherToolchainNoteFn)(void);
typedef void (*MorvexLauncherToolchainCancelFn)(void);
typedef int (*MorvexLauncherBiosPrepareFn)(const char* bios_path, char* err, size_t err_size,
                                           LauncherJobProgressFn progress, void* user);
typedef int (*MorvexLauncherPersistSetupFn)(void* user, const char* media_path, const char* bios_path);
typedef int (*MorvexLauncherPersistDiscsFn)(void* user, const char* const* disc_paths, int count,
                                            const char* bios_path);
typedef int (*MorvexLauncherImportSbiFn)(const char* disc_path, const char* sbi_path, char* out_path,
                                         size_t out_size, char* err, size_t err_size);
typedef int (*MorvexLauncherPakInspectFn)(const char* rom_path, const char* save_path_or_null,
                                          MorvexLauncherCPakInfo* out);
typedef int (*MorvexLauncherDescribeRomFn)(void* user, const uint8_t* data, size_t size, char* out,
                                           size_t out_size);
typedef void (*MorvexLauncherViewChangedFn)(int lobby_entered, int view);

//---- the game description (host -> launcher) --------------------------------------------------------
struct MorvexLauncherCGameInfo {
    const char*        title;
    const char*        region_label;
    uint32_t           rom_crc32;
    int32_t            rom_crc32_set;
    const uint8_t*     rom_sha256;
    uint64_t           rom_sha256_size;
    const char* const* rom_sha1;
    uint64_t           rom_sha1_count;
    int32_t            widescreen_supported;
    int32_t            max_players;
    int32_t            msu1_supported;
    const char*        msu1_note;
    const char*        msu1_patch_path;
    const char*        sram_path;
    const char*        platform_name;
    const char*        platform_id;
    const char*        config_path;
    const char*        keybinds_path;
    int32_t            input_sources_supported;
    int32_t            pad_modes_supported;
    int32_t            default_pad_mode;
    int32_t            pak_panel_supported;
    int32_t            aspect_modes;
    int32_t            window_size_supported;
    int32_t            renderer_supported;
    int32_t            internal_resolution_supported;
    int32_t            antialiasing_supported;
    int32_t            texture_filter_supported;
    int32_t            screen_kind_supported;
    int32_t            frame_interpolation_supported;
    int32_t            spu_hq_supported;
    int32_t            video_extra_supported;
    int32_t            reserved_flag;
    int32_t            bios_supported;
    int32_t            deadzone_steps;
    const char*        media_noun;
    const char* const* languages;
    int32_t            language_count;
    MorvexLauncherDiscVerifyFn     disc_verify;
    MorvexLauncherMemcardInspectFn memcard_inspect;
    const char*        boxart_path;
    const char* const* aspect_choices;
    int32_t            aspect_choice_count;
    int32_t            aspect_experimental;
    const char* const* audio_choices;
    int32_t            audio_choice_count;
    const char* const* renderer_labels;
    int32_t            renderer_count;
    const char* const* renderer_ids;
    const char*        renderer_note;
    int32_t            pak_port_count;
    MorvexLauncherPakInspectFn pak_inspect;
    int32_t            reserved_flag2;
    int32_t            mouse_supported;
    int32_t            integer_scale_supported;
    int32_t            hdpack_supported;
    const char*        password_text_path;
    const char*        password_name;
    const char*        password_record_path;
    const char*        password_label;
    int32_t            password_file_size;
    int32_t            password_record_offset;
    int32_t            zapper_supported;
    int32_t            solar_supported;
    int32_t            adaptive_view_supported;
    int32_t            netplay_supported;
    const MorvexLauncherCNetplayCallbacks* netplay_callbacks;
    int32_t            start_in_lobby;
    const char*        lobby_notice;
    int32_t            setup_required;
    MorvexLauncherBiosVerifyFn  bios_verify;
    MorvexLauncherPrepareDiscFn prepare_disc;
    const char*        setup_action_label;
    const char*        setup_action_note;
    const char*        media_sidecar_name;
    MorvexLauncherPersistSetupFn persist_setup;
    void*              persist_setup_user;
    const MorvexLauncherCModProvider* mod_provider;
    int32_t            gyro_supported;
    int32_t            scaling_filter_supported;
    int32_t            affine_filter_supported;
    const char* const* display_layouts;
    int32_t            display_layout_count;
    int32_t            generate_supported;
    const char*        generate_label;
    const char*        generate_progress_text;
    const char*        generate_done_text;
    MorvexLauncherJobFn generate;
    MorvexLauncherJobFn rebuild;
    int32_t            generate_then_rebuild;
    int32_t            rebuild_relaunches;
    const char*        rebuild_progress_text;
    const char*        rebuild_done_text;
    MorvexLauncherJobFn pgo_optimize;
    const char*        pgo_progress_text;
    const char*        pgo_done_text;
    MorvexLauncherJobFn fmv_timing_optimize;
    const char*        fmv_timing_progress_text;
    const char*        fmv_timing_done_text;
    int32_t            setup_incomplete;
    int32_t            toolchain_supported;
    MorvexLauncherToolchainReadyFn  toolchain_ready;
    MorvexLauncherEnsureToolchainFn ensure_toolchain;
    int32_t            rewind_supported;
    int32_t            vsync_supported;
    int32_t            setup_host_present;
    MorvexLauncherToolchainUpdateFn toolchain_update_available;
    MorvexLauncherToolchainNoteFn   toolchain_repair_note;
    const char*        aspect_label;
    const char*        aspect_note;
    const MorvexLauncherCSettings* default_settings;
    int32_t            assist_controls_supported;
    const char*        assist_intro;
    const char*        assist_notice;
    int32_t            host_shortcuts_supported;
    const char* const* host_shortcut_labels;
    int32_t            host_shortcut_count;
    int32_t            identity_supported;
    const char*        identity_text;
    int32_t            shader_supported;
    int32_t            fmv_filter_supported;
    const int32_t*     host_shortcut_default_keys;   // eight codes
    const int32_t*     host_shortcut_default_pads;   // eight codes
    int32_t            fast_forward_min;
    int32_t            fast_forward_max;
    int32_t            rom_patch_supported;
    const char*        rom_patch_notice;
    const char*        rom_patch_cache_dir;
    const char*        rom_patch_expected_sha1;
    const MorvexLauncherCDiscEntry* discs;
    int32_t            disc_count;
    const char*        icon_path;
    MorvexLauncherPersistDiscsFn persist_setup_discs;
    int32_t            virtual_stylus_supported;
    MorvexLauncherImportSbiFn import_sbi;
    int32_t            frame_blend_supported;
    int32_t            run_ahead_supported;
    int32_t            display_aspect_supported;
    int32_t            settings_preloaded;
    int32_t            hotkeys_option;
    int32_t            scanlines_supported;
    const char* const* netplay_modes;
    int32_t            netplay_mode_count;
    const char* const* media_patterns;
    int32_t            media_pattern_count;
    const char*        media_picker_label;
    const char*        bios_label;
    const char* const* bios_patterns;
    int32_t            bios_pattern_count;
    const char*        bios_picker_label;
    MorvexLauncherBiosVerifyExFn bios_verify_ex;
    void*              bios_verify_user;
    int32_t            no_sidecar_files;
    const char* const* internal_resolution_labels;
    const int32_t*     internal_resolution_values;
    int32_t            internal_resolution_count;
    const char*        internal_resolution_note;
    int32_t            render_pipeline_supported;
    MorvexLauncherViewChangedFn view_changed;
    MorvexLauncherBiosPrepareFn bios_prepare;
    const char*        bios_prepare_title;
    const char*        bios_prepare_note;
    const char*        bios_prepare_button;
    const char*        bios_prepare_progress_text;
    const char*        bios_prepare_done_text;
    int32_t            assist_pad_chord_shortcut;    // 1-based host shortcut; 0 none
    const char* const* texture_filter_labels;
    const int32_t*     texture_filter_values;
    int32_t            texture_filter_count;
    const MorvexLauncherCRomEntry* accepted_roms;
    int32_t            accepted_rom_count;
    const char*        rom_mismatch_hint;
    MorvexLauncherDescribeRomFn describe_rom;
    void*              describe_rom_user;
    int32_t            fast_forward_fixed;
    int32_t            media_locked;
    const char*        locked_media_artwork;
    int32_t            quick_controls;
    int32_t            display_controls_extra;
    int32_t            resume_mode;                  // opened from the game the player left: RESUME, QUIT GAME
    // Stops a toolchain_update_available call running on another thread
    // (the launcher asks it off its window thread); any thread.
    MorvexLauncherToolchainCancelFn toolchain_update_cancel;
    // Stops the pack download of an ensure_toolchain call (or of a generate
    // or rebuild that downloads a pack) running on another thread: the call
    // then fails. A cancel before the call began is not seen by it, so the
    // launcher repeats it until the job has ended; any thread.
    MorvexLauncherToolchainCancelFn toolchain_download_cancel;
};
static_assert(sizeof(MorvexLauncherCGameInfo) == 1224, "the game description record is 1,224 bytes");

//---- the settings (host <-> launcher) -----------------------------------------------------------------
inline constexpr int LAUNCHER_BINDING_INPUTS = 24;   // key and pad values per player

struct MorvexLauncherCSettings {
    int32_t output_method;
    int32_t window_scale;          // 1..8
    int32_t fullscreen;            // 0 windowed, 1 borderless, 2 exclusive
    int32_t ignore_aspect_ratio;
    int32_t linear_filtering;
    int32_t widescreen;
    int32_t audio_enabled;
    int32_t audio_frequency;       // Hz
    int32_t volume;                // 0..100
    int32_t player_source[8];      // 0 none, 1 keyboard, 2 controller
    int32_t deadzone[2];           // percent
    int32_t skip_launcher;
    int32_t msu1_enabled;
    char    msu1_dir[512];
    int32_t pad_mode[8];           // 1 analog, 2 digital
    int32_t display_aspect;        // 0 4:3, 1 16:9, 2 21:9 for this host
    int32_t window_width;
    int32_t renderer_index;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t screen_kind;
    int32_t frame_interpolation;
    int32_t interp_fps;
    int32_t spu_hq;
    int32_t skip_fmv;
    int32_t turbo_loads;
    int32_t language;              // index into the description's languages
    char    bios_path[512];
    char    memcard_path[2][512];
    int32_t memcard_enabled[2];    // 1 inserted, -1 not
    char    audio_device[128];
    char    pak_rom_path[4][512];
    char    pak_save_path[4][512];
    int32_t pak_enabled[4];
    int32_t mouse_enabled;
    float   mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_button_bind[3];
    int32_t integer_scale;
    int32_t hdpack_enabled;
    char    hdpack_dir[512];
    int32_t ws_cells;
    int32_t adaptive_view;
    char    netplay_name[64];
    MorvexLauncherCNetplayLaunch netplay_launch;
    char    player_pad_name[8][40];
    float   gyro_sensitivity;
    int32_t scaling_filter;
    int32_t affine_filter;
    char    solar_zip[16];
    char    solar_country[8];
    int32_t solar_source;
    int32_t solar_manual_step;
    int32_t solar_full_sun;
    int32_t display_layout;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t assist_tools;
    struct {
        int32_t keys[LAUNCHER_BINDING_INPUTS];
        int32_t pads[LAUNCHER_BINDING_INPUTS];
    } player_bindings[8];
    int32_t fast_forward_speed;    // speed x 10
    int32_t assist_keys[8];
    int32_t assist_pads[8];
    int32_t rewind_depth;
    int32_t rewind_interval;
    char    console_nickname[64];
    char    shader_path[512];
    int32_t fmv_filter;
    int32_t vsync;                 // 1 on, 2 off, 3 adaptive
    int32_t rom_patch_enabled;
    char    rom_patch_path[512];
    char    rom_patch_source_path[512];
    char    rom_patch_output_sha1[41];
    char    rom_patch_output_crc32[9];
    int32_t rewind_enabled;
    int32_t disc_number;           // 1-based roster disc
    int32_t virtual_stylus;
    int32_t frame_blend;
    int32_t run_ahead;
    char    renderer_id[64];
    int32_t player_pad_slot[8];    // gamepad as a 1-based device index; 0 none
    int32_t scanlines;
    int32_t scanline_strength;
    int32_t netplay_mode;
    int32_t internal_resolution;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    int32_t render_pipeline[4];    // render thread, present thread, frame generation, frame generation method
    int32_t fast_forward_mode;     // the fast-forward shortcut: 0 hold, 1 toggle
};
static_assert(sizeof(MorvexLauncherCSettings) == 11188, "the settings record is 11,188 bytes");

//---- the mod runtime's table (mod runtime -> launcher): psx_launcher_mods.h ------------------------

//---- the netplay host's table (netplay host -> launcher) ---------------------------------------------------
// Records that pass through the table; texts are terminated UTF-8 of the
// given capacity in bytes, flags are nonzero for yes.
struct MorvexLauncherCNetplayLobby {
    char    id[40];             // a LAN or direct lobby: "lan:" and its address
    char    name[160];
    int32_t players, max_players;
    int32_t locked;             // a password is needed
    int32_t latency_ms;         // negative: not measured
    int32_t link_kind;          // 1 two-console link
    char    country[4];
    int32_t spectators_allowed, spectator_seats, spectators_present;
    int32_t latency_estimated;
};
struct MorvexLauncherCNetplayOnlinePlayer {
    char    name[64];
    char    account_id[40];     // empty for a player who is not signed in
    char    country[4];
    char    room_name[64];
    int32_t in_room, hosting, is_local;
};
struct MorvexLauncherCNetplayMember {
    int32_t seat;               // players from 0; spectators from the spectator seat base
    char    name[64];
    char    account_id[40];
    int32_t ready, host;
    int32_t latency_ms;         // negative: not measured
    int32_t is_local, bios_known, retail_bios, openbios, spectator;
    int32_t card_offered, card_present, card_slot2;
    char    country[4];
    int32_t game_selected;
    int32_t missing_mods, missing_files;
    char    files_needed[256];
};
struct MorvexLauncherCNetplayChatLine {
    char     sender[64];
    char     message_id[40];
    char     sender_account_id[40];
    char     text[256];
    int32_t  is_local, server_notice;
    uint32_t sequence;          // changes when a new line arrives
};
struct MorvexLauncherCNetplayHostAddress {
    char address[64];
    char label[64];
};
struct MorvexLauncherCNetplayRuleset {
    char id[48];
    char label[64];
    char description[128];
    char release_note[52];
};
struct MorvexLauncherCNetplayMatchOffer {
    char    name[64];
    char    handle[64];
    char    country[4];
    char    queue[64];
    int32_t latency_ms;         // negative: not measured
    int32_t decline_in_s;       // seconds until the offer declines itself
};
struct MorvexLauncherCNetplayModOffer {
    char    package_id[96];
    char    version[32];
    char    name[64];
    int32_t installed;
    char    local_note[96];
    int32_t builtin;
    int32_t extra;
    char    details[192];       // lines separated by line feeds
    char    features_needing_files[192];   // feature ids separated by commas
};

// The table: a user value, then 124 slots of 8 bytes in this order; slot n
// sits at byte 8 * n. Every function takes the user value first; any slot
// may be null, and a reserved slot is never called.
typedef uint64_t MorvexNetUser;
struct MorvexLauncherCNetplayCallbacks {
    MorvexNetUser user;
    const char* (*lobby_url)(MorvexNetUser u);                                              // 1
    void (*set_lobby_url)(MorvexNetUser u, const char* url);
    void (*connect)(MorvexNetUser u);
    int  (*connected)(MorvexNetUser u);
    void (*pump)(MorvexNetUser u);                                                          // 5
    void (*set_display_name)(MorvexNetUser u, const char* name);
    const char* (*display_name)(MorvexNetUser u);
    void (*request_list)(MorvexNetUser u);
    int  (*list_count)(MorvexNetUser u);
    int  (*list_get)(MorvexNetUser u, int index, MorvexLauncherCNetplayLobby* out);         // 10
    int  (*local_address)(MorvexNetUser u, char* buf, int capacity);
    int  (*public_address)(MorvexNetUser u, char* buf, int capacity);
    int  (*create_lobby)(MorvexNetUser u, const char* name, const char* endpoint, const char* password,
                         const MorvexLauncherCSettings* settings, int lan, int max_players);
    int  (*join_lobby)(MorvexNetUser u, const MorvexLauncherCNetplayLobby* lobby, const char* password,
                       const char* bind_address);
    void (*leave_lobby)(MorvexNetUser u, int always_zero);                                  // 15
    int  (*in_lobby)(MorvexNetUser u);
    int  (*is_host)(MorvexNetUser u);
    int  (*member_count)(MorvexNetUser u);
    int  (*member_get)(MorvexNetUser u, int index, MorvexLauncherCNetplayMember* out);
    int  (*move_member)(MorvexNetUser u, int from_seat, int to_seat);                       // 20
    void* reserved_21;
    void* reserved_22;
    void (*set_ready)(MorvexNetUser u, int ready);
    int  (*request_start)(MorvexNetUser u, const MorvexLauncherCSettings* settings);
    int  (*launch_pending)(MorvexNetUser u);                                                // 25
    void (*clear_launch)(MorvexNetUser u);
    int  (*peek_launch)(MorvexNetUser u, MorvexLauncherCNetplayLaunch* out);
    int  (*host_address_get)(MorvexNetUser u, int index, MorvexLauncherCNetplayHostAddress* out);
    void (*kick)(MorvexNetUser u, int seat);
    const char* (*last_error)(MorvexNetUser u);                                             // 30
    void (*clear_last_error)(MorvexNetUser u);
    int  (*input_delay)(MorvexNetUser u);
    void (*set_input_delay)(MorvexNetUser u, int frames);
    int  (*room_flag_delay)(MorvexNetUser u);
    void* reserved_35;                                                                      // 35
    int  (*room_max_players)(MorvexNetUser u);
    int  (*room_flag_prediction)(MorvexNetUser u);
    void* reserved_38;
    int  (*rollback_enabled)(MorvexNetUser u);
    void (*set_rollback_enabled)(MorvexNetUser u, int on);                                  // 40
    int  (*input_prediction)(MorvexNetUser u);
    void (*set_input_prediction)(MorvexNetUser u, int frames);
    int  (*multitap_analog)(MorvexNetUser u);
    void (*set_multitap_analog)(MorvexNetUser u, int on);
    int  (*connecting)(MorvexNetUser u);                                                    // 45
    void* reserved_46;
    void* reserved_47;
    void* reserved_48;
    void* reserved_49;
    void (*mod_transfer_cancel)(MorvexNetUser u);                                           // 50
    int  (*mod_transfer_progress)(MorvexNetUser u);
    int  (*mod_transfer_error)(MorvexNetUser u, char* buf, int capacity);
    int  (*link_available)(MorvexNetUser u);
    int  (*lobby_kind)(MorvexNetUser u);
    void (*set_lobby_kind)(MorvexNetUser u, int kind);                                      // 55
    void (*mod_offer_changed)(MorvexNetUser u);
    int  (*mod_offer_count)(MorvexNetUser u);
    int  (*mod_offer_get)(MorvexNetUser u, int index, MorvexLauncherCNetplayModOffer* out);
    int  (*missing_mod_count)(MorvexNetUser u);
    int  (*mod_transfer_start)(MorvexNetUser u);                                            // 60
    int  (*mod_transfer_available)(MorvexNetUser u);
    int  (*mod_download)(MorvexNetUser u, int offer_index);
    int  (*mod_download_state)(MorvexNetUser u, int offer_index);
    int  (*seat_move_self)(MorvexNetUser u, int seat);
    int  (*seat_swap_request)(MorvexNetUser u, int seat);                                   // 65
    int  (*seat_swap_incoming)(MorvexNetUser u, char* name, int capacity, int* requester_seat);
    void (*seat_swap_respond)(MorvexNetUser u, int accept);
    int  (*seat_swap_outgoing)(MorvexNetUser u);
    void (*seat_swap_clear)(MorvexNetUser u);
    int  (*allow_spectators)(MorvexNetUser u);                                              // 70
    void (*set_allow_spectators)(MorvexNetUser u, int on);
    int  (*spectators_enabled)(MorvexNetUser u);
    int  (*max_spectators)(MorvexNetUser u);
    void* reserved_74;
    void* reserved_75;                                                                      // 75
    int  (*spectator_seat_base)(MorvexNetUser u, int always_zero);
    void (*set_memcard_offer)(MorvexNetUser u, int has_card, int state);
    int  (*memcard_sharing)(MorvexNetUser u);
    void (*set_memcard_slot2)(MorvexNetUser u, int on);
    int  (*chat_send)(MorvexNetUser u, const char* text);                                   // 80
    int  (*chat_count)(MorvexNetUser u);
    int  (*chat_get)(MorvexNetUser u, int index, MorvexLauncherCNetplayChatLine* out);
    int  (*host_can_spectate)(MorvexNetUser u);
    int  (*online_count)(MorvexNetUser u);
    int  (*online_get)(MorvexNetUser u, int index, MorvexLauncherCNetplayOnlinePlayer* out); // 85
    int  (*server_chat_send)(MorvexNetUser u, const char* text);
    int  (*server_chat_count)(MorvexNetUser u);
    int  (*server_chat_get)(MorvexNetUser u, int index, MorvexLauncherCNetplayChatLine* out);
    int  (*name_rejected)(MorvexNetUser u, const char* name);
    int  (*sign_in_available)(MorvexNetUser u);                                             // 90
    int  (*sign_in_start)(MorvexNetUser u);
    int  (*sign_in_state)(MorvexNetUser u);
    const char* (*account_name)(MorvexNetUser u);
    const char* (*account_handle)(MorvexNetUser u);
    const char* (*sign_in_error)(MorvexNetUser u);                                          // 95
    void (*sign_out)(MorvexNetUser u);
    int  (*set_account_name)(MorvexNetUser u, const char* name);
    int  (*report_chat)(MorvexNetUser u, const char* const* message_ids, int count, const char* reason_key,
                        const char* note);
    void (*set_blocks)(MorvexNetUser u, const char* blocked_list);
    void (*lan_scan)(MorvexNetUser u, int mode);                                            // 100
    int  (*automatch_available)(MorvexNetUser u);
    int  (*automatch_ruleset_count)(MorvexNetUser u);
    int  (*automatch_ruleset_get)(MorvexNetUser u, int index, MorvexLauncherCNetplayRuleset* out);
    int  (*automatch_queue)(MorvexNetUser u, const char* ruleset_id);
    void (*automatch_cancel)(MorvexNetUser u);                                              // 105
    int  (*automatch_state)(MorvexNetUser u);
    int  (*automatch_queued_secs)(MorvexNetUser u);
    int  (*automatch_pool)(MorvexNetUser u);
    int  (*automatch_found_get)(MorvexNetUser u, MorvexLauncherCNetplayMatchOffer* out);
    void (*automatch_respond)(MorvexNetUser u, int accept);                                 // 110
    const char* (*automatch_error)(MorvexNetUser u);
    int  (*connection_type_count)(MorvexNetUser u);
    const char* (*connection_type_get)(MorvexNetUser u, int index, int* type_id);
    int  (*connection_type)(MorvexNetUser u);
    void (*set_connection_type)(MorvexNetUser u, int type_id);                              // 115
    int  (*room_max_players_for)(MorvexNetUser u, int lan);
    int  (*set_max_players)(MorvexNetUser u, int players);
    int  (*parse_launch_record)(MorvexNetUser u, const char* record, char* reason, int capacity);
    void* reserved_119;
    void (*prime_a)(MorvexNetUser u, int always_one);                                       // 120
    int  (*relay_status)(MorvexNetUser u, char* buf, int capacity);
    void (*set_game_selected)(MorvexNetUser u, int selected);
    int  (*relay_over_ice)(MorvexNetUser u, int always_zero);
    void (*prime_b)(MorvexNetUser u, int always_one);                                       // 124
};
static_assert(sizeof(MorvexLauncherCNetplayCallbacks) == 8 + 124 * 8, "the netplay table is 124 slots");
static_assert(offsetof(MorvexLauncherCNetplayCallbacks, lobby_url) == 8, "slot 1 sits at byte 8");
static_assert(offsetof(MorvexLauncherCNetplayCallbacks, parse_launch_record) == 8 * 118, "slot 118");
static_assert(offsetof(MorvexLauncherCNetplayCallbacks, prime_b) == 8 * 124, "slot 124");

//---- the launcher entry ------------------------------------------------------------------------------
// Launcher results.
enum : int {
    MORVEX_LAUNCHER_PLAY = 0,        // play with the chosen disc
    MORVEX_LAUNCHER_CLOSED = 1,      // closed by the player
    MORVEX_LAUNCHER_NO_WINDOW = 2,   // no window was shown
    MORVEX_LAUNCHER_RELAUNCH = 3,    // relaunch after generate or rebuild
    MORVEX_LAUNCHER_REGIONAL = 4,    // regional hand-off
};

// Runs the launcher window on the calling thread until the player leaves
// it. The chosen disc's path goes into out_path (cut to out_size, always
// terminated); the settings record is read at entry and written back when the
// window ran.
// The fourth argument is reserved and not read (this host passes its
// executable's folder).
int morvex_launcher_run_window(const char* title, MorvexLauncherCSettings* settings,
                               const MorvexLauncherCGameInfo* game_info, const char* exe_dir,
                               const char* media_path, char* out_path, size_t out_size);
// The executable the last run asked to relaunch (result 3): 1 with it copied
// into buf (cut to size), 0 when there is none or no buffer.
int morvex_launcher_relaunch_exe(char* buf, size_t size);
// 1: the launcher leaves SDL initialised when its window closes.
void morvex_launcher_set_preserve_sdl(int preserve);
