// launcher_netplay.h - the netplay screens over the host's netplay table:
// the mode page (view 8), the lobby list (view 3), the sign-in page
// (view 9), the lobby (view 7), their modals and footers, and the pieces
// they share (room panel, player name, player menu, reports, chat).
//
// Every entry point asks np_callbacks first and does nothing without a
// table: a host that offers no netplay (this program's) gets no window, no
// call and no socket from anything here. Launcher thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/launcher_theme.h"
#include "psx_launcher.h"

struct LauncherModel;

/// The host's table when the model offers netplay, else null.
const MorvexLauncherCNetplayCallbacks* np_callbacks(const LauncherModel* m);

/// Opens the modal title while trigger holds (centred on its first frame, width 0 sizes it to its
/// contents) and closes it once trigger drops; true while its body is to be drawn (then EndPopup).
bool np_open_modal(const char* title, bool trigger, float width);

//---- mode page, lobby list and launch hand-off (launcher_netplay_pages.cpp) -------------------------------
void        draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& th);
bool        np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* description,
                         float width, bool featured, bool enabled = true);
void        draw_netplay(LauncherModel* m, const LauncherTheme& th);
void        draw_netplay_sign_in_page(LauncherModel* m, const LauncherTheme& th);
void        np_display_combo(LauncherModel* m);
void        np_connect_and_list(LauncherModel* m);
void        np_join_selected(LauncherModel* m);
void        np_ingest_last_error(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb);
void        np_try_launch(LauncherModel* m);
void        np_push_blocks(LauncherModel* m);
void        np_refresh_list(LauncherModel* m);
/// Writes "saves/netplay/network settings" through a temporary beside it; false leaves the old file.
bool        np_save_network_settings(const LauncherModel* m);
/// Reads it into the model; false when there is no readable file.
bool        np_load_network_settings(LauncherModel* m);
const char* np_effective_name(const LauncherModel* m);
void        np_open_name_modal(LauncherModel* m);
/// The status line for an error code (cut to 159 characters).
void        np_error_status(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, const char* code);
/// Sets the room fields after a join of lobby succeeded.
void        np_joined(LauncherModel* m, const MorvexLauncherCNetplayLobby& lobby);
/// The lobby list's name cell: the name ("Unnamed lobby") and its tags.
void        np_lobby_label(const MorvexLauncherCNetplayLobby& lobby, char* out, size_t size);
/// Tests: the folder the network settings file lives under (null: the working folder),
/// and a fresh process's statics.
void        np_pages_set_base(const char* dir);
void        np_pages_reset(void);

//---- host and automatch modals (launcher_netplay_host.cpp) ------------------------------------------------
void np_refresh_host_ip(LauncherModel* m);
/// Digits only, 1..65535.
bool np_port_text_valid(const char* text);
bool np_host_can_create(const LauncherModel* m);
/// "Create Lobby" pressed: true when the room was created (the modal closes).
bool np_host_create(LauncherModel* m);
/// The footer's "Host Lobby" action.
void np_host_lobby_action(LauncherModel* m);
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th);
void np_automatch_queue(LauncherModel* m, const char* ruleset_id);
/// The automatch button's tooltip for the host's table (null: no netplay at all).
const char* np_automatch_tip(const MorvexLauncherCNetplayCallbacks* cb);
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& th);
/// The error line of the host modal.
const char* np_host_create_status(void);

//---- room panel, player name, player menu, reports, chat (launcher_netplay_room.cpp) ---------------------
struct ChatPanelIo {
    MorvexNetUser user;
    int (*send)(MorvexNetUser u, const char* text);
    int (*count)(MorvexNetUser u);
    int (*get)(MorvexNetUser u, int index, MorvexLauncherCNetplayChatLine* out);
};
struct LobbyMissingFile {
    std::string                package_id, feature_id, package_name;
    MorvexLauncherCModResource resource;
};
struct NpReason {
    const char* key;
    const char* label;
};
extern const NpReason kReasons[7];

/// The address and port of an "address:port" room text (port "7777" without a colon).
void np_split_room_address(const char* room, char* address, size_t asize, char* port, size_t psize);
/// Asks the host for the public address once per launcher run.
void np_fetch_public_ip(LauncherModel* m);
void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb);
void np_copyable_readonly_input(const char* label, const char* text, size_t capacity, const LauncherTheme& th,
                                float width);
int  lobby_local_missing_files(const LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb,
                               LobbyMissingFile* out, int capacity);
void lobby_pick_game_rom(LauncherModel* m);
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& th);
/// The name modal's Save: false keeps it open with np_name_error set.
bool np_name_save(LauncherModel* m);
void np_name_cancel(LauncherModel* m);
void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account_id, const char* name,
                    const char* message_id);
/// What the player menu's two moderation items do (level after the choice).
void np_menu_ignore(const char* account_id, const char* name);
void np_menu_block(const char* account_id, const char* name);
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th);
/// "Send Report" pressed: true when the report was sent.
bool np_report_send(LauncherModel* m);
void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const char* panel_id,
                     const char* title, const char* empty_text, const char* hint, const char* failure,
                     char* input, uint32_t* seen, bool* refocus);
/// Sends the trimmed input through io: false when nothing was left or the send failed (input kept).
bool np_chat_submit(LauncherModel* m, const ChatPanelIo& io, char* input, const char* failure);
/// Whether a chat line is shown (an ignored player's lines are hidden; one's own always show).
bool np_chat_line_visible(const MorvexLauncherCNetplayChatLine& line);

//---- the lobby (launcher_lobby.cpp, launcher_lobby_mods.cpp, launcher_lobby_footer.cpp) ----------------------
struct LobbySnapshot {
    MorvexLauncherCNetplayMember seats[8];
    uint8_t                      seat_occupied[8];
    MorvexLauncherCNetplayMember spectators[4];
    uint8_t                      spectator_occupied[4];
    int32_t                      capacity, spectator_count, first_spectator_slot;
    int32_t                      seated, not_ready;
    char                         not_ready_names[160];
    int32_t                      missing_files_seats;
    char                         missing_files_text[256];
    int32_t                      local_missing_files;
    char                         local_missing_text[160];
    uint8_t                      cannot_launch, is_host, link_mode;
};
void np_lobby_snapshot(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, LobbySnapshot* out);
void draw_lobby(LauncherModel* m, const LauncherTheme& th);
/// What dropping the local player's row on slot does.
enum LobbyDrop { LOBBY_DROP_NOTHING = 0, LOBBY_DROP_SWAP = 1, LOBBY_DROP_REQUEST = 2 };
LobbyDrop np_lobby_drop_action(const LobbySnapshot& s, int from_slot, int to_slot);
/// Carries out a drop of the local row (messages into np_lobby_message).
void      np_lobby_drop(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, const LobbySnapshot& s,
                        int from_slot, int to_slot);
/// An incoming swap request: declined without a modal while "Keep my seat" holds.
bool      np_lobby_swap_auto_declined(double now);
void      np_lobby_keep_seat(const MorvexLauncherCNetplayCallbacks* cb, double now);
/// The Console B note of link mode (null when it does not apply).
const char* np_lobby_link_note(const LobbySnapshot& s);
std::string lobby_files_labels(const LauncherModel* m, const char* list);
void        draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme& th,
                                       const MorvexLauncherCNetplayCallbacks* cb, bool is_host);
/// Tests: whether the "Mod files needed" popup is set to open after a frame with this key.
bool        lobby_files_note_key(const std::string& key);
/// "Later" in "Mod files needed".
void        lobby_files_later(void);
void        draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme& th);
/// One plan row's muted text, and the guest's download button label ("" when none shows).
void        lobby_plan_row_text(const MorvexLauncherCNetplayModOffer& e, int progress, char* out, size_t size);
const char* lobby_download_label(int unavailable);
void        draw_lobby_footer(LauncherModel* m, const LauncherTheme& th, float x, float y, float width);
/// The input delay derived from the highest peer latency, and the prediction from the delay.
int         np_auto_input_delay(int highest_latency_ms, bool rollback);
int         np_auto_input_prediction(int delay);
/// The PLAY's first blocking reason (null: enabled).
const char* np_lobby_play_blocker(const LobbySnapshot& s);
void        np_lobby_play(LauncherModel* m);
void        draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme& th);
/// The match settings from the host: every frame for guests, once after opening for the host.
void        np_lobby_sync_settings(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, bool is_host);
void        np_lobby_set_delay(LauncherModel* m, int frames);
void        np_lobby_set_prediction(LauncherModel* m, int frames);
void        np_lobby_reset(void);

//---- the netplay footer and the shell's netplay modals (launcher_netplay_shell.cpp) --------------------------
void draw_netplay_footer(LauncherModel* m, const LauncherTheme& th, float x, float y, float width);
/// The automatch button's label ("⚡ Automatch", "⚡ Queued 1:05") and whether it is enabled.
bool np_automatch_label(LauncherModel* m, char* out, size_t size);
void draw_netplay_shell_modals(LauncherModel* m, const LauncherTheme& th);
/// The shell's view switch while the host reports a room.
void np_shell_follow_room(LauncherModel* m);
bool np_join_direct_enabled(const LauncherModel* m);
/// "Join Direct" pressed: true when joined.
bool np_join_direct(LauncherModel* m);
/// The "Join Lobby" prompt's join with the typed password (zeroed afterwards).
bool np_join_with_password(LauncherModel* m);

//---- what the screens drew (tests) -----------------------------------------------------------------------------
inline constexpr int NP_PROBE_TEXTS = 256;
inline constexpr int NP_PROBE_BUTTONS = 64;
struct NpProbeButton {
    char  label[96];
    bool  enabled;
    float x, y;   // screen centre (np_button only)
};
struct NpProbe {
    char          texts[NP_PROBE_TEXTS][200];
    int           text_count;
    NpProbeButton buttons[NP_PROBE_BUTTONS];
    int           button_count;
    float         row_x[16], row_y[16];   // screen centres of the lobby list's rows
    int           row_count;
};
void           np_probe_start(void);
const NpProbe* np_probe(void);
void           np_probe_text(const char* text);
void           np_probe_button(const char* label, bool enabled);
void           np_probe_row(float x, float y);
/// Dear ImGui text in a colour, recorded for the probe.
void           np_text(const LauncherRgba& color, const char* fmt, ...);
void           np_text_wrapped(const LauncherRgba& color, float wrap, const char* fmt, ...);
/// A button that may be disabled, recorded for the probe; true when pressed.
bool           np_button(const char* label, float width, float height, bool enabled = true);
