// launcher_netplay_pages.cpp - the netplay entry: the mode page (view 8)
// where the player picks LAN / Direct IP or online play, the lobby list
// (view 3) with the players online and the server chat, the sign-in page
// (view 9), and the per-frame work that keeps the launcher in step with the
// host's netplay table: pumping, connecting, error codes into the status
// line, the blocked list, and a negotiated match handed to the game.
//
// The network settings file "saves/netplay/network settings" remembers the
// lobby server and the address and port last hosted on. It is replaced
// whole through "network settings.tmp" beside it, so a failed write leaves
// the previous file.
//
// Nothing here runs without the host's table (np_callbacks).
#include <imgui.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_udp_port.h"
#include "platform/plat_fs.h"
#include "views/emoji_text.h"
#include "views/launcher_netplay.h"
#include "views/launcher_views.h"
#include "views/morvex_moderation.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

// Process statics: the settings file was read; when the mode page first saw
// a saved sign-in being verified; the blocked list pushed on this connection.
static bool        s_network_settings_loaded;
static double      s_quiet_signin_since;
static bool        s_was_connected;
static std::string s_last;
static std::string s_base;   // tests: the folder above saves/ (empty: the working folder)

void np_pages_set_base(const char* dir) { s_base = dir != nullptr ? dir : ""; }
void np_pages_reset(void)
{
    s_network_settings_loaded = false;
    s_quiet_signin_since = 0.0;
    s_was_connected = false;
    s_last.clear();
}

const MorvexLauncherCNetplayCallbacks* np_callbacks(const LauncherModel* m)
{
    if (m == nullptr || !m->netplay_available) return nullptr;
    return m->info.netplay_callbacks;
}

static void set_status(LauncherModel* m, const char* text)
{
    std::snprintf(m->np_status, sizeof m->np_status, "%.159s", text != nullptr ? text : "");
}

static bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

//---- probe and text helpers --------------------------------------------------------------------------------
static NpProbe s_probe;
static bool    s_probe_on;

void np_probe_start(void)
{
    std::memset(&s_probe, 0, sizeof s_probe);
    s_probe_on = true;
}
const NpProbe* np_probe(void) { return &s_probe; }
void           np_probe_text(const char* text)
{
    if (!s_probe_on || s_probe.text_count >= NP_PROBE_TEXTS) return;
    std::snprintf(s_probe.texts[s_probe.text_count++], sizeof s_probe.texts[0], "%.199s", text);
}
void np_probe_button(const char* label, bool enabled)
{
    if (!s_probe_on || s_probe.button_count >= NP_PROBE_BUTTONS) return;
    NpProbeButton& b = s_probe.buttons[s_probe.button_count++];
    std::snprintf(b.label, sizeof b.label, "%s", label);
    b.enabled = enabled;
}

void np_probe_row(float x, float y)
{
    if (!s_probe_on || s_probe.row_count >= 16) return;
    s_probe.row_x[s_probe.row_count] = x;
    s_probe.row_y[s_probe.row_count++] = y;
}

void np_text(const LauncherRgba& color, const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ImGui::TextColored(im_color(color), "%s", buf);
    np_probe_text(buf);
}

void np_text_wrapped(const LauncherRgba& color, float wrap, const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(color));
    ImGui::TextWrapped("%s", buf);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    np_probe_text(buf);
}

bool np_button(const char* label, float width, float height, bool enabled)
{
    np_probe_button(label, enabled);
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label, ImVec2(width, height));
    ImGui::EndDisabled();
    if (s_probe_on && s_probe.button_count > 0) {
        NpProbeButton& b = s_probe.buttons[s_probe.button_count - 1];
        b.x = (ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f;
        b.y = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f;
    }
    return pressed && enabled;
}

//---- names ---------------------------------------------------------------------------------------------------
const char* np_effective_name(const LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb != nullptr && cb->sign_in_state != nullptr && cb->account_name != nullptr &&
        cb->sign_in_state(cb->user) == 2) {
        const char* a = cb->account_name(cb->user);
        if (a != nullptr && a[0] != '\0') return a;
    }
    return m->settings.netplay_name;
}

void np_open_name_modal(LauncherModel* m)
{
    std::snprintf(m->np_name_edit, sizeof m->np_name_edit, "%.63s", np_effective_name(m));
    m->np_name_error[0] = '\0';
    m->np_name_modal_open = true;
}

//---- the network settings file ---------------------------------------------------------------------------
static std::filesystem::path settings_dir()
{
    std::filesystem::path base = s_base.empty() ? std::filesystem::path(".") : std::filesystem::path(s_base);
    return base / "saves" / "netplay";
}

bool np_save_network_settings(const LauncherModel* m)
{
    std::error_code ec;
    const std::filesystem::path dir = settings_dir();
    std::filesystem::create_directories(dir, ec);   // an existing folder is no error
    char text[256 + 64 + 16 + 64];
    const int n = std::snprintf(text, sizeof text, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", m->np_lobby_url,
                                m->np_preferred_ip[0] != '\0' ? m->np_preferred_ip : m->np_host_ip, m->np_host_port);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) return false;
    const std::string dest = (dir / "network settings").string();
    return plat_replace_file(dest.c_str(), "%n.tmp", 0666,
                             [](std::FILE* f, void* user) {
                                 const char* t = static_cast<const char*>(user);
                                 return std::fwrite(t, 1, std::strlen(t), f) == std::strlen(t);
                             },
                             text, nullptr);
}

bool np_load_network_settings(LauncherModel* m)
{
    const std::string path = (settings_dir() / "network settings").string();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char line[320];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char* eq = std::strchr(line, '=');
        if (eq == nullptr) continue;
        *eq = '\0';
        const char* value = eq + 1;
        if (value[0] == '\0') continue;
        if (std::strcmp(line, "lobby_url") == 0) {
            std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "%.255s", value);
        } else if (std::strcmp(line, "preferred_ip") == 0) {
            std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "%.63s", value);
            std::snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "%.63s", value);
        } else if (std::strcmp(line, "preferred_port") == 0) {
            std::snprintf(m->np_host_port, sizeof m->np_host_port, "%.15s", value);
        }
    }
    std::fclose(f);
    return true;
}

//---- the display choice ------------------------------------------------------------------------------------
void np_display_combo(LauncherModel* m)
{
    const MorvexLauncherCGameInfo& g = m->info;
    if (g.netplay_mode_count <= 1 || g.netplay_modes == nullptr) return;
    int& mode = m->settings.netplay_mode;
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("Your display##netplay_view", g.netplay_modes[mode])) {
        for (int i = 0; i < g.netplay_mode_count; i++)
            if (ImGui::Selectable(g.netplay_modes[i], i == mode)) mode = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", T("Only changes your view. Other players can use a different size."));
}

//---- the mode page -----------------------------------------------------------------------------------------
bool np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* description, float width,
                  bool featured, bool enabled)
{
    ImGui::PushID(id);
    np_probe_button(title, enabled);
    np_probe_text(description);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    ImGui::EndDisabled();
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + width, p.y + 150);
    dl->AddRectFilled(p, q, im_u32(hot ? th.panel_raised : th.surface), 10.0f);
    dl->AddRect(p, q, im_u32(hot ? (featured ? th.accent : th.focus) : th.border), 10.0f, 0, hot ? 2.0f : 1.0f);
    dl->AddText(ImVec2(p.x + 20, p.y + 18), im_u32(featured ? th.eyebrow : th.text), title);
    dl->AddText(nullptr, 0.0f, ImVec2(p.x + 20, p.y + 50), im_u32(th.text_muted), description, nullptr, width - 48.0f);
    ImGui::SetCursorScreenPos(ImVec2(p.x, q.y + 14.0f));
    ImGui::PopID();
    return clicked && enabled;
}

static void go_online(LauncherModel* m)
{
    m->np_tab = 2;
    m->np_list_requested = false;
    set_status(m, T("Connecting to lobby server…"));
    launcher_model_set_view(m, 3);
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    np_display_combo(m);
    if (cb->pump != nullptr) cb->pump(cb->user);
    const float avail = ImGui::GetContentRegionAvail().x;
    np_text(th.eyebrow, "%s", "NETPLAY");
    np_text_wrapped(th.text_muted, avail < 760 ? avail : 760,
                    "%s", T("How do you want to play? You can change this any time by coming back here."));
    ImGui::Dummy(ImVec2(0, 18));
    const float card_w = avail > 900 ? 420.0f : (avail - 30.0f) / 2.0f;
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(th, "lan", T("LAN / Direct IP"),
                     T("Play with someone on your network, or connect straight to an address they give you. No "
                       "account, no lobby server."),
                     card_w, false)) {
        m->np_list_requested = false;
        m->np_tab = 1;
        m->np_status[0] = '\0';
        launcher_model_set_view(m, 3);
    }
    ImGui::SetCursorPos(ImVec2(top.x + card_w + 24.0f, top.y));
    const int state = cb->sign_in_state != nullptr ? cb->sign_in_state(cb->user) : -1;
    const bool offered = cb->sign_in_state != nullptr && cb->sign_in_start != nullptr &&
                         cb->sign_in_available != nullptr && cb->sign_in_available(cb->user) != 0;
    const char* signin_desc =
        T("Find players on the lobby server. Sign in with Discord so your name is yours across sessions.");
    const double now = ImGui::GetTime();
    if (offered) {
        bool enabled = true;
        const char* desc = signin_desc;
        if (state == 1) {
            if (s_quiet_signin_since == 0.0) s_quiet_signin_since = now > 0.0 ? now : 1e-9;
            if (now - s_quiet_signin_since < 5.0) {
                enabled = false;
                desc = T("Checking your saved sign-in…");
            }
        } else {
            s_quiet_signin_since = 0.0;
        }
        if (np_mode_card(th, "online", T("Online Netplay"), desc, card_w, true, enabled)) {
            if (state == 2) {
                go_online(m);
            } else {
                launcher_model_set_view(m, 9);
            }
        }
    } else if (np_mode_card(th, "online", T("Online Netplay"),
                            T("Find players on the lobby server. This server does not offer sign-in, so you will "
                              "play as a guest."),
                            card_w, true)) {
        go_online(m);
    }
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
    if (state == 2) {
        np_text(th.text_muted, "%s", T("Signed in as"));
        ImGui::SameLine();
        char name[128];
        emoji_display(cb->account_name != nullptr && cb->account_name(cb->user) != nullptr ? cb->account_name(cb->user)
                                                                                              : "",
                      name, sizeof name);
        np_text(th.ok, "%s", name);
    } else if (state == 1 && offered) {
        np_text(th.text_muted, "%s",
                now - s_quiet_signin_since >= 5.0 ? T("Still checking your saved sign-in — you can continue as a guest.")
                                                  : T("Checking your saved sign-in…"));
    } else if (state == 3) {
        const char* e = cb->sign_in_error != nullptr ? cb->sign_in_error(cb->user) : nullptr;
        const bool has = e != nullptr && e[0] != '\0';
        np_text_wrapped(th.warn, 760, "Not signed in%s%s", has ? " — " : "", has ? e : "");
    }
}

//---- the sign-in page ------------------------------------------------------------------------------------------
void draw_netplay_sign_in_page(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    np_text(th.eyebrow, "%s", "SIGN IN");
    if (cb->pump != nullptr) cb->pump(cb->user);
    const int state = cb->sign_in_state != nullptr ? cb->sign_in_state(cb->user) : 0;
    if (state == 2) {
        go_online(m);
        return;
    }
    if (state == 1) {
        np_text_wrapped(th.text_muted, 360, "%s",
                        T("Finish signing in on the page that opened in your browser, then come back here."));
    } else if (cb->sign_in_start != nullptr && np_button(T("Sign in with Discord"), 200, 34)) {
        cb->sign_in_start(cb->user);
    }
    if (state == 3 && cb->sign_in_error != nullptr) {
        const char* e = cb->sign_in_error(cb->user);
        if (e != nullptr && e[0] != '\0') np_text_wrapped(th.warn, 360, "%s", e);
    }
    if (np_button(T("Back"), 120, 32)) launcher_model_set_view(m, 8);
}

//---- connecting, joining, errors ---------------------------------------------------------------------------
void np_connect_and_list(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    if (cb->set_display_name != nullptr && m->settings.netplay_name[0] != '\0')
        cb->set_display_name(cb->user, m->settings.netplay_name);
    const bool connected = cb->connected != nullptr && cb->connected(cb->user) != 0;
    if (connected) {
        if (cb->connecting != nullptr) (void)cb->connecting(cb->user);
        if (cb->request_list != nullptr) cb->request_list(cb->user);
        m->np_list_requested = true;
        return;
    }
    if (!(cb->connecting != nullptr && cb->connecting(cb->user) != 0) && cb->connect != nullptr) cb->connect(cb->user);
    if (cb->request_list != nullptr) cb->request_list(cb->user);
    m->np_list_requested = true;
    set_status(m, T("Connecting to lobby server…"));
}

void np_refresh_list(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    if (m->np_tab == 1) {
        if (cb->lan_scan != nullptr) cb->lan_scan(cb->user, 1);
        if (cb->request_list != nullptr) cb->request_list(cb->user);
        m->np_list_requested = true;
        m->np_status[0] = '\0';
    } else {
        np_connect_and_list(m);
    }
    m->np_selected_lobby = -1;
}

void np_joined(LauncherModel* m, const MorvexLauncherCNetplayLobby& lobby)
{
    if (starts_with(lobby.id, "lan:")) {
        m->np_lan_room = true;
        std::snprintf(m->np_room_address, sizeof m->np_room_address, "%.95s", lobby.id + 4);
    } else {
        m->np_lan_room = false;
        m->np_room_address[0] = '\0';
    }
    m->np_room_size = lobby.max_players > 1 ? lobby.max_players
                                            : launcher_model_netplay_room_max_players(m, m->np_lan_room ? 1 : 0);
}

void np_join_selected(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    if (m->np_selected_lobby < 0) {
        set_status(m, T("Select a lobby from the server list."));
        return;
    }
    MorvexLauncherCNetplayLobby row{};
    if (cb->list_get == nullptr || cb->list_get(cb->user, m->np_selected_lobby, &row) == 0) {
        set_status(m, T("Selected lobby is no longer available."));
        return;
    }
    if (row.locked != 0) {
        std::memset(m->np_join_password, 0, sizeof m->np_join_password);
        m->np_password_prompt = true;
        return;
    }
    if (cb->join_lobby == nullptr) return;
    char bind[64];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_status(m, T("No free UDP port near 7778. Try again."));
        return;
    }
    const int r = cb->join_lobby(cb->user, &row, "", bind);
    if (r == -3) {
        set_status(m, T("No LAN/Direct IP lobby at that address. If the host is online, join from the server list."));
    } else if (r != 0) {
        set_status(m, T("Could not join lobby."));
    } else {
        np_joined(m, row);
    }
}

// The error codes the host reports, with the status each one sets.
struct NpErrorText {
    const char* code;
    const char* text;
};
static const NpErrorText kErrorTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy morvex-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

void np_error_status(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, const char* code)
{
    char buf[320];
    if (std::strcmp(code, "name_rejected") == 0) {
        std::snprintf(m->np_name_error, sizeof m->np_name_error, "%s",
                      T("That name can't be used. Please pick another one."));
        m->settings.netplay_name[0] = '\0';
        m->np_name_prompted = true;
        np_open_name_modal(m);
        std::snprintf(m->np_name_error, sizeof m->np_name_error, "%s",
                      T("That name can't be used. Please pick another one."));
        return;
    }
    if (std::strcmp(code, "lobby_name_rejected") == 0) {
        std::snprintf(m->np_lobby_name_error, sizeof m->np_lobby_name_error, "%s",
                      T("That lobby name can't be used. Please rename the lobby."));
        m->np_host_modal_open = true;
        return;
    }
    static const char* const kRelay[] = {"ice_not_connected", "host_relay_unproven", "host_relay_spectators",
                                         "relay_unavailable"};
    for (const char* r : kRelay) {
        if (std::strcmp(code, r) == 0) {
            const int ice = cb != nullptr && cb->relay_over_ice != nullptr && cb->relay_over_ice(cb->user, 0) != 0;
            set_status(m, launcher_model_relay_error_text(code, ice));
            return;
        }
    }
    for (const NpErrorText& e : kErrorTexts) {
        if (std::strcmp(code, e.code) == 0) {
            set_status(m, T(e.text));
            return;
        }
    }
    if (std::strcmp(code, "cooldown") == 0) {
        const char* why = cb != nullptr && cb->automatch_error != nullptr ? cb->automatch_error(cb->user) : nullptr;
        std::snprintf(buf, sizeof buf, "Matchmaking: %s", why != nullptr && why[0] != '\0' ? why : "Cooldown For Declining");
        set_status(m, buf);
        return;
    }
    std::snprintf(buf, sizeof buf, "Lobby error: %s", code);
    set_status(m, buf);
}

void np_ingest_last_error(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb)
{
    if (cb == nullptr || cb != np_callbacks(m) || cb->last_error == nullptr) return;
    const char* e = cb->last_error(cb->user);
    if (e == nullptr || e[0] == '\0') return;
    char code[128];
    std::snprintf(code, sizeof code, "%s", e);   // the host may reuse its buffer once cleared
    np_error_status(m, cb, code);
    if (cb->clear_last_error != nullptr) cb->clear_last_error(cb->user);
}

static const char* media_noun(const LauncherModel* m)
{
    if (m->profile != nullptr && m->profile->media_noun != nullptr && m->profile->media_noun[0] != '\0')
        return m->profile->media_noun;
    return "ROM";
}

void np_try_launch(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr || cb->peek_launch == nullptr) return;
    MorvexLauncherCNetplayLaunch launch{};
    if (cb->peek_launch(cb->user, &launch) == 0 || launch.ok == 0) return;
    char buf[320];
    if (launcher_model_can_launch(m) == 0) {
        std::fprintf(stderr, "vandrosel: netplay: launch refused: no verified %s selected\n", media_noun(m));
        std::snprintf(buf, sizeof buf, "Cannot start: select your %s first.", media_noun(m));
        set_status(m, buf);
        if (cb->clear_launch != nullptr) cb->clear_launch(cb->user);
        return;
    }
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    if (p != nullptr && p->commit_netplay != nullptr) {
        const char* path = launcher_model_effective_rom_path(m);
        if (p->commit_netplay(p->user, path != nullptr ? path : "") == 0) {
            const char* why = p->error != nullptr ? p->error(p->user) : nullptr;
            std::snprintf(m->mod_message, sizeof m->mod_message, "%.255s", why != nullptr ? why : "");
            std::snprintf(buf, sizeof buf, "Cannot start: %s",
                          m->mod_message[0] != '\0' ? m->mod_message
                                                    : "this lobby's mods could not be applied on this machine.");
            set_status(m, buf);
            return;   // the match stays pending and is tried again next frame
        }
    }
    m->settings.netplay_launch = launch;
    if (cb->clear_launch != nullptr) cb->clear_launch(cb->user);
    m->exit_action = LAUNCHER_EXIT_PLAY;
}

void np_push_blocks(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr || cb->set_blocks == nullptr) return;
    const bool connected = cb->connected != nullptr && cb->connected(cb->user) != 0;
    if (!connected) {
        s_was_connected = false;
        s_last.clear();
        return;
    }
    char list[10496];
    morvex_moderation_blocked_list(list, sizeof list);
    if (s_was_connected && s_last == list) return;
    s_was_connected = true;
    s_last = list;
    cb->set_blocks(cb->user, list);
}

//---- the lobby list --------------------------------------------------------------------------------------------
void np_lobby_label(const MorvexLauncherCNetplayLobby& lobby, char* out, size_t size)
{
    const char* tag = "";
    if (lobby.link_kind == 1)
        tag = lobby.locked != 0 ? "  [VOZ-Avod] [locked]" : "  [VOZ-Avod]";
    else if (lobby.locked != 0)
        tag = "  [locked]";
    char name[96];
    std::snprintf(name, sizeof name, "%.95s", lobby.name[0] != '\0' ? lobby.name : "Unnamed lobby");
    std::snprintf(out, size, "%s%s", name, tag);
}

static void draw_lobby_table(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb)
{
    np_text(th.eyebrow, "%s", "LOBBIES");
    if (m->np_status[0] != '\0') np_text(th.warn, "%s", m->np_status);
    np_push_blocks(m);
    if (cb->lan_scan != nullptr) cb->lan_scan(cb->user, m->np_tab == 1 ? 1 : 2);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        const int count = cb->list_count != nullptr ? cb->list_count(cb->user) : 0;
        if (count <= 0) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            np_text(th.text_muted, "%s", T("No lobbies yet - host one."));
        }
        const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
        for (int i = 0; i < count && cb->list_get != nullptr; i++) {
            MorvexLauncherCNetplayLobby row{};
            if (cb->list_get(cb->user, i, &row) == 0) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            const ImVec2 cell = ImGui::GetCursorPos();
            if (ImGui::Selectable("##lobby_row", m->np_selected_lobby == i,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                                      ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, 26))) {
                m->np_selected_lobby = i;
                m->np_status[0] = '\0';
                if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
            }
            np_probe_row((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                         (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f);
            ImGui::SetCursorPos(cell);
            np_draw_country_flag(&th, row.country);
            char label[160];
            np_lobby_label(row, label, sizeof label);
            np_text(th.text, "%s", label);
            ImGui::TableNextColumn();
            np_text(th.text, "%d/%d", row.players, row.max_players);
            ImGui::TableNextColumn();
            if (row.spectators_allowed != 0 && row.spectator_seats > 0)
                np_text(th.text, "%d/%d", row.spectators_present, row.spectator_seats);
            else
                np_text(th.text_muted, "%s", "No");
            ImGui::TableNextColumn();
            if (row.latency_ms < 0)
                np_text(th.text_muted, "%s", "—");
            else if (row.latency_estimated != 0)
                np_text(th.text_muted, "~%d ms", row.latency_ms);
            else
                np_text(th.text, "%d ms", row.latency_ms);
            ImGui::TableNextColumn();
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (80.0f - 64.0f) / 2.0f - 8.0f);
            if (np_button(T("Join"), 64, 24, disc_ok)) {
                m->np_selected_lobby = i;
                m->np_status[0] = '\0';
                np_join_selected(m);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

static void draw_online_players(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb)
{
    np_text(th.eyebrow, "%s", "PLAYERS ONLINE");
    const int count = cb->online_count(cb->user);
    ImGui::SameLine();
    np_text(th.text_muted, "%d", count);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Players on the lobby server for this game."));
    if (count < 1) {
        np_text(th.text_muted, "%s", T("Nobody else is online for this game."));
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; i++) {
            MorvexLauncherCNetplayOnlinePlayer p{};
            if (cb->online_get(cb->user, i, &p) == 0) continue;
            if (p.is_local == 0 && morvex_moderation_is_blocked(p.account_id) != 0) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableNextColumn();
            np_draw_country_flag(&th, p.country);
            char name[96];
            emoji_display(p.name[0] != '\0' ? p.name : "Player", name, sizeof name);
            if (p.is_local != 0) {
                np_text(th.eyebrow, "%s", name);
                ImGui::SameLine();
                np_text(th.text_muted, "%s", "(you)");
            } else {
                np_text(th.text, "%s", name);
                np_player_menu(m, th, p.account_id, p.name, nullptr);
                if (morvex_moderation_is_ignored(p.account_id) != 0) {
                    ImGui::SameLine();
                    np_text(th.text_muted, "%s", "(ignored)");
                }
            }
            ImGui::TableNextColumn();
            if (p.in_room != 0) {
                if (p.hosting != 0)
                    np_text(th.ok, "%s", "Hosting");
                else
                    np_text(th.text, "%s", "In lobby");
                if (p.room_name[0] != '\0' && ImGui::IsItemHovered()) {
                    char room[96];
                    emoji_display(p.room_name, room, sizeof room);
                    ImGui::SetTooltip("%s", room);
                }
            } else {
                np_text(th.text_muted, "%s", "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void draw_netplay(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    np_display_combo(m);
    if (!s_network_settings_loaded) {
        s_network_settings_loaded = true;
        if (np_load_network_settings(m) && m->np_lobby_url[0] != '\0' && cb->set_lobby_url != nullptr)
            cb->set_lobby_url(cb->user, m->np_lobby_url);
        if (cb->prime_b != nullptr) cb->prime_b(cb->user, 1);
        if (cb->prime_a != nullptr) cb->prime_a(cb->user, 1);
        np_refresh_host_ip(m);
    }
    if (np_effective_name(m)[0] == '\0' && !m->np_name_modal_open && !m->np_name_prompted) {
        m->np_name_prompted = true;
        m->np_name_edit[0] = '\0';
        m->np_name_error[0] = '\0';
        m->np_name_modal_open = true;
    }
    if (!m->np_list_requested) np_refresh_list(m);
    if (cb->pump != nullptr) cb->pump(cb->user);
    np_ingest_last_error(m, cb);
    if (cb->launch_pending != nullptr && cb->launch_pending(cb->user) != 0) np_try_launch(m);
    const bool connected = cb->connected != nullptr && cb->connected(cb->user) != 0;
    if (connected) {
        if (cb->connecting != nullptr) (void)cb->connecting(cb->user);
        if (starts_with(m->np_status, "Connecting")) m->np_status[0] = '\0';
    } else if (!(cb->connecting != nullptr && cb->connecting(cb->user) != 0) && m->np_list_requested &&
               starts_with(m->np_status, "Connecting")) {
        set_status(m, T("Could not reach lobby server."));
    }
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool online = m->np_tab == 2;
    const bool players = online && cb->online_count != nullptr && cb->online_get != nullptr && avail.x >= 880;
    const bool chat = online && cb->server_chat_send != nullptr && cb->server_chat_count != nullptr &&
                      cb->server_chat_get != nullptr && connected;
    float list_h = 0.0f;
    if (chat && avail.y > 430) {
        const float gap = ImGui::GetStyle().ItemSpacing.y * 2.0f > 10.0f ? ImGui::GetStyle().ItemSpacing.y * 2.0f : 10.0f;
        list_h = avail.y - 232.0f - gap;
    }
    const float list_w = players ? avail.x - 300.0f - 20.0f : 0.0f;
    if (ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h))) draw_lobby_table(m, th, cb);
    ImGui::EndChild();
    if (players) {
        ImGui::SameLine(0.0f, 20.0f);
        if (begin_container("netplay_online", ImVec2(300, list_h), ImGuiChildFlags_Border)) draw_online_players(m, th, cb);
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    if (chat) {
        if (begin_container("netplay_server_chat", ImVec2(0, 230), ImGuiChildFlags_Border)) {
            const ChatPanelIo io{cb->user, cb->server_chat_send, cb->server_chat_count, cb->server_chat_get};
            draw_chat_panel(m, th, io, "server_chat", "SERVER CHAT",
                            T("Everyone online for this game sees this — no history, only what is said while you are "
                              "here."),
                            T("Message everyone playing this game…"), T("Server chat is not available right now."),
                            m->np_chat_input, &m->np_chat_seen, &m->np_chat_focus);
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
}
