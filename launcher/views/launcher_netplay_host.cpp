// launcher_netplay_host.cpp - the modals the shell opens over the netplay
// screens: "Host Lobby" (create a LAN / Direct IP or online room),
// "Automatch" (pick a matchmaking queue) and "Match found" (accept or
// decline an offer), and the refresh of the local addresses the host modal
// offers. They act only through the host's netplay table.
//
// A LAN room must get the exact port typed; an online room takes the next
// free one of 32 from it. Both are probes only: the host binds for real.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_udp_port.h"
#include "views/emoji_text.h"
#include "views/launcher_netplay.h"
#include "views/launcher_views.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

// Set by np_host_create through host_status and drawn at the foot of the host modal, so a failure
// stays visible over the following frames. Text past 159 characters is cut. A successful create
// and Cancel clear it too.
static char s_host_create_status[160];   // the host modal's error line; cleared while it is closed

const char* np_host_create_status(void) { return s_host_create_status; }

// fmt must hold exactly one %s, which receives arg. Translated text is passed as arg with the
// format "%s", so a percent sign in a translation is printed and not interpreted.
static void host_status(const char* fmt, const char* arg)
{
    std::snprintf(s_host_create_status, sizeof s_host_create_status, fmt, arg);
}

//---- addresses -----------------------------------------------------------------------------------------------
static void add_address(LauncherModel* m, const char* address, const char* label)
{
    // Null and empty addresses are dropped, and so is whatever comes after the eighth entry. This
    // is the one place that adds to the list, so the cap holds for both sources in
    // np_refresh_host_ip.
    if (address == nullptr || address[0] == '\0' || m->np_address_count >= 8) return;
    // The comparison covers 63 characters, the same length that is stored below, so two addresses
    // that would be stored alike count as one. The first label seen for an address is kept.
    for (int i = 0; i < m->np_address_count; i++)
        if (std::strncmp(m->np_addresses[i].address, address, 63) == 0) return;
    auto& e = m->np_addresses[m->np_address_count++];
    std::snprintf(e.address, sizeof e.address, "%.63s", address);
    std::snprintf(e.label, sizeof e.label, "%.63s", label != nullptr ? label : "");
}

// Rebuilds the list from the host's enumeration, falls back to the single local address when that
// gives nothing, then settles which entry is advertised. With no address at all np_host_ip becomes
// "Unavailable", a text np_host_can_create refuses.
void np_refresh_host_ip(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    m->np_address_count = 0;
    // The index goes to the host as it is, and the first one it answers with 0 ends the
    // enumeration. At most eight are asked for, the size of the list.
    for (int i = 0; i < 8 && cb->host_address_get != nullptr; i++) {
        MorvexLauncherCNetplayHostAddress a{};
        if (cb->host_address_get(cb->user, i, &a) == 0) break;
        // The host fills the record, so both strings are terminated here before they are read as C
        // strings.
        a.address[sizeof a.address - 1] = a.label[sizeof a.label - 1] = '\0';
        add_address(m, a.address, a.label);
    }
    if (m->np_address_count == 0) {
        if (cb->local_address == nullptr) {
            std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "Unavailable");
            return;
        }
        char buf[64] = {};
        if (cb->local_address(cb->user, buf, sizeof buf) != 0) {
            buf[sizeof buf - 1] = '\0';
            add_address(m, buf, "Local network");
        }
    }
    if (m->np_address_count == 0) {
        std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "Unavailable");
        return;
    }
    // The remembered choice comes first, then the address currently shown. If the wanted one is
    // second in the list, pick becomes 1; if it is gone, pick stays 0 and the first entry also
    // replaces the preference below.
    const char* want = m->np_preferred_ip[0] != '\0' ? m->np_preferred_ip : m->np_host_ip;
    int pick = 0;
    for (int i = 0; i < m->np_address_count; i++)
        if (std::strcmp(m->np_addresses[i].address, want) == 0) {
            pick = i;
            break;
        }
    std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "%s", m->np_addresses[pick].address);
    std::snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "%s", m->np_addresses[pick].address);
}

//---- creating a room -----------------------------------------------------------------------------------------
bool np_port_text_valid(const char* text)
{
    // Five characters at most keeps the value at 99999 or less, so the strtol below cannot
    // overflow.
    if (text == nullptr || text[0] == '\0' || std::strlen(text) > 5) return false;
    // Checked by hand because strtol would accept leading spaces, a sign and trailing text.
    for (const char* c = text; *c != '\0'; c++)
        if (*c < '0' || *c > '9') return false;
    const long v = std::strtol(text, nullptr, 10);
    // "0" and "65536" fail here, while "00080" passes as 80.
    return v >= 1 && v <= 65535;
}

// Decides whether "Create Lobby" is enabled and is tested again at the start of np_host_create.
// The two texts compared are placeholders that can stand in the address field in place of an
// address.
bool np_host_can_create(const LauncherModel* m)
{
    return np_port_text_valid(m->np_host_port) && m->np_host_ip[0] != '\0' &&
           std::strcmp(m->np_host_ip, "Unavailable") != 0 && std::strcmp(m->np_host_ip, "Detecting...") != 0 &&
           launcher_model_netplay_disc_ok(m) != 0;
}

// Keeps a room between two and eight players: 1 becomes 2 and 12 becomes 8.
static int clamp_players(int n) { return n < 2 ? 2 : n > 8 ? 8 : n; }

// Works in a fixed order: name check, port probe, match settings, creation, and then the model's
// room fields. A false return leaves np_host_modal_open set, so the modal stays up with the
// player's input.
bool np_host_create(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr || !np_host_can_create(m)) return false;
    // An empty name skips this check because a default replaces it further down. The refusal goes
    // to np_lobby_name_error, which the modal shows under the name field and not in its bottom
    // status line.
    if (cb->name_rejected != nullptr && m->np_room_name[0] != '\0' && cb->name_rejected(cb->user, m->np_room_name) != 0) {
        std::snprintf(m->np_lobby_name_error, sizeof m->np_lobby_name_error, "%s",
                      T("That lobby name can't be used. Please rename the lobby."));
        return false;
    }
    if (cb->create_lobby == nullptr) return false;
    const bool lan = m->np_host_lan;
    if (!lan) np_connect_and_list(m);
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_host_ip, m->np_host_port);
    const int port = launcher_endpoint_port(endpoint);
    const char* no_port = "No free UDP port near %s. Try again.";
    const char* port_busy = "Port %s is already in use. Choose a different port for this LAN lobby.";
    if (!lan) {
        // If 7777 is typed and taken but 7778 is free, the endpoint is rewritten to end in 7778.
        // When the typed port is free the endpoint is left as it is. A failed search and a failed
        // rewrite give the same message.
        const int free_port = launcher_udp_find_free_port(port, 32);
        if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            host_status(no_port, m->np_host_port);
            return false;
        }
    } else if (launcher_udp_port_available(port) == 0) {
        host_status(port_busy, m->np_host_port);
        return false;
    }
    const char* name = m->np_room_name[0] != '\0' ? m->np_room_name : "Netplay Lobby";
    const int largest = launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
    int players = clamp_players(m->np_requested_players);
    // The limit for this kind of room is applied after the general clamp, so a request for 4
    // becomes 2 where the largest room is 2. The result is stored back for the modal to show.
    if (largest < players) players = largest;
    m->np_requested_players = players;
    // The three match settings reach the host before create_lobby is called. Each setter is
    // optional, and a host without one is simply not told.
    if (cb->set_rollback_enabled != nullptr) cb->set_rollback_enabled(cb->user, m->np_rollback ? 1 : 0);
    if (cb->set_input_prediction != nullptr) cb->set_input_prediction(cb->user, m->np_input_prediction);
    if (cb->set_input_delay != nullptr) cb->set_input_delay(cb->user, m->np_input_delay);
    const int r = cb->create_lobby(cb->user, name, endpoint, m->np_password, &m->settings, lan ? 1 : 0, players);
    // The port can be taken between the probe above and the host's own bind, so this result reuses
    // the probe's messages for the two kinds of room.
    if (r == -4) {
        host_status(lan ? port_busy : no_port, m->np_host_port);
        return false;
    }
    if (r != 0) {
        host_status("%s", T("Could not create lobby."));
        return false;
    }
    // The port in the endpoint may differ from the typed one, so it is copied back into the field
    // before the settings are saved. Searching for the last colon leaves colons inside the address
    // alone.
    const char* colon = std::strrchr(endpoint, ':');
    std::snprintf(m->np_host_port, sizeof m->np_host_port, "%.15s", colon != nullptr ? colon + 1 : "");
    std::snprintf(m->np_room_address, sizeof m->np_room_address, "%s", endpoint);
    std::snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "%s", m->np_host_ip);
    np_save_network_settings(m);
    m->np_room_size = players;
    s_host_create_status[0] = '\0';
    // False only for an online request whose host reports a connection. An online request without
    // a connection, or with no way to ask for one, is marked as a LAN room.
    m->np_lan_room = !(!lan && cb->connected != nullptr && cb->connected(cb->user) != 0);
    m->np_host_modal_open = false;
    return true;
}

// Checks the disc and the player name, then prepares the fields and sets the flag that makes
// draw_netplay_host_modal open. The room itself is created later by np_host_create.
void np_host_lobby_action(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    if (launcher_model_netplay_disc_ok(m) == 0) {
        std::snprintf(m->np_status, sizeof m->np_status, "%.159s",
                      m->disc_message[0] != '\0' ? m->disc_message : T("Mount the supported .cue dump before hosting."));
        return;
    }
    // Without a player name the name modal opens instead, and this call ends without opening the
    // host modal.
    if (np_effective_name(m)[0] == '\0') {
        np_open_name_modal(m);
        return;
    }
    // Tab 1 hosts on the LAN and the other tabs host online. This has to be set first, because the
    // connection step below and the size limits in the modal depend on it.
    m->np_host_lan = m->np_tab == 1;
    if (!m->np_host_lan) np_connect_and_list(m);
    np_refresh_host_ip(m);
    // A name already in the field is kept. Otherwise the player's name, cut to 60 bytes, gets the
    // suffix.
    if (m->np_room_name[0] == '\0')
        std::snprintf(m->np_room_name, sizeof m->np_room_name, "%.60s's Lobby", np_effective_name(m));
    // Cleared at each opening so that a password typed for an earlier room is not carried into the
    // next one.
    std::memset(m->np_password, 0, sizeof m->np_password);
    m->np_host_modal_open = true;
}

//---- the "Host Lobby" modal ----------------------------------------------------------------------------------
static void draw_size_row(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb,
                          bool kind_shown, int kind)
{
    const bool lan = m->np_host_lan;
    const int largest = launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
    const int online_largest = launcher_model_netplay_room_max_players(m, 0);
    // While a lobby type is offered it dictates the size on every frame, 4 for type 1 and 2
    // otherwise, overriding an earlier choice from the combo.
    if (kind_shown) m->np_requested_players = kind == 1 ? 4 : 2;
    m->np_requested_players = clamp_players(m->np_requested_players);
    // A limit below 2 is ignored here, so the shown count does not fall under the minimum of two.
    if (m->np_requested_players > largest && largest >= 2) m->np_requested_players = largest;
    np_text(th.text_muted, "%s", T("Max Players"));
    // With a largest size of 2 there is just one value to pick, so the combo is disabled then as
    // well.
    const bool disabled = kind_shown || largest < 3;
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", m->np_requested_players);
    np_probe_button("##host_max_players", !disabled);
    np_probe_text(preview);
    ImGui::SetNextItemWidth(140);
    ImGui::BeginDisabled(disabled);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= largest && n <= 8; n++) {
            char item[8];
            std::snprintf(item, sizeof item, "%d", n);
            if (ImGui::Selectable(item, n == m->np_requested_players)) {
                m->np_requested_players = n;
                if (cb->set_max_players != nullptr) {
                    // The host answers with the rollback state that goes with the new size. A
                    // negative result leaves the model's setting as it was.
                    const int r = cb->set_max_players(cb->user, n);
                    if (r >= 0) m->np_rollback = r != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // With a LAN limit of 4 and an online limit of 8 the combo stays usable and this note explains
    // the lower limit. The other notes appear only beside a disabled combo.
    if (lan && largest < online_largest && !kind_shown) {
        ImGui::SameLine();
        np_text(th.text_muted, "(LAN / Direct IP rooms are %d-player)", largest);
        np_text(th.text_muted, "Host online for up to %d players.", online_largest);
    } else if (disabled) {
        ImGui::SameLine();
        np_text(th.text_muted, "%s",
                kind_shown ? (kind == 1 ? "(set by lobby type)" : "(one console seats 2)") : "(this game is 2-player)");
    }
}

static void draw_address_row(LauncherModel* m, const LauncherTheme& th)
{
    // Dear ImGui wants EndTable only after a BeginTable that returned true, hence the plain
    // return.
    if (!ImGui::BeginTable("##host_lan_conn", 2)) return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    np_text(th.text_muted, "%s", T("Advertised IP Address"));
    ImGui::TableNextColumn();
    np_text(th.text_muted, "%s", T("Port"));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    // With one address or none there is nothing to choose, so the field is read-only and can also
    // show "Unavailable".
    if (m->np_address_count < 2) {
        ImGui::InputText("##host_ip", m->np_host_ip, sizeof m->np_host_ip, ImGuiInputTextFlags_ReadOnly);
    } else {
        int cur = 0;
        for (int i = 0; i < m->np_address_count; i++)
            if (std::strcmp(m->np_addresses[i].address, m->np_host_ip) == 0) cur = i;
        // Stored labels and addresses are at most 63 characters each, so the longest text is 63 +
        // 2 + 63 + 1 = 129 characters and fits the 140-byte buffers.
        auto label = [&](int i, char* out, size_t n) {
            if (m->np_addresses[i].label[0] != '\0')
                std::snprintf(out, n, "%s (%s)", m->np_addresses[i].label, m->np_addresses[i].address);
            else
                std::snprintf(out, n, "%s", m->np_addresses[i].address);
        };
        char preview[140];
        label(cur, preview, sizeof preview);
        if (ImGui::BeginCombo("##host_ip", preview)) {
            for (int i = 0; i < m->np_address_count; i++) {
                char item[140];
                label(i, item, sizeof item);
                ImGui::PushID(i);
                if (ImGui::Selectable(item, i == cur)) {
                    std::snprintf(m->np_host_ip, sizeof m->np_host_ip, "%s", m->np_addresses[i].address);
                    // Also stored as the preference, so the next np_refresh_host_ip selects the
                    // same entry again if the host still lists it.
                    std::snprintf(m->np_preferred_ip, sizeof m->np_preferred_ip, "%s", m->np_addresses[i].address);
                    np_save_network_settings(m);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    // The decimal filter still lets through characters such as a point or a sign, so
    // np_port_text_valid remains the real test.
    ImGui::InputText("##host_port", m->np_host_port, sizeof m->np_host_port, ImGuiInputTextFlags_CharsDecimal);
    // Saves once when the edited field loses focus, not on each keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
}

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    // Done before np_open_modal, which has to run on closed frames too because the dropped flag is
    // what closes the popup.
    if (!m->np_host_modal_open) s_host_create_status[0] = '\0';
    if (!np_open_modal("Host Lobby", m->np_host_modal_open, 520)) return;
    np_text(th.text_muted, "%s", T("Lobby name"));
    ImGui::SetNextItemWidth(430);
    // An edit clears the refusal at once, so the warning disappears as soon as the player starts
    // changing the name.
    if (ImGui::InputText("##host_lobby_name", m->np_room_name, sizeof m->np_room_name))
        m->np_lobby_name_error[0] = '\0';
    else if (m->np_lobby_name_error[0] != '\0')
        np_text_wrapped(th.warn, 430, "%s", m->np_lobby_name_error);
    const bool kind_shown = cb->link_available != nullptr && cb->link_available(cb->user) != 0;
    int kind = 0;
    if (kind_shown) {
        // Anything other than 1 from the host, or no lobby_kind entry, counts as type 0, which
        // keeps the index into kKinds within its two entries.
        kind = cb->lobby_kind != nullptr && cb->lobby_kind(cb->user) == 1 ? 1 : 0;
        static const char* const kKinds[] = {"Standard — 1 console, 2 players", "VOZ-Avod — 2 consoles, 4 players"};
        np_text(th.text_muted, "%s", T("Lobby Type"));
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind])) {
            for (int k = 0; k < 2; k++)
                if (ImGui::Selectable(kKinds[k], k == kind) && cb->set_lobby_kind != nullptr) {
                    cb->set_lobby_kind(cb->user, k);
                    // Updated locally so that the console note and the size row below follow the
                    // new type in this same frame.
                    kind = k;
                }
            ImGui::EndCombo();
        }
        if (kind == 1) {
            ImGui::SameLine();
            np_text(th.text_muted, "%s", T("P1/P2 on console A, P3/P4 on console B"));
        }
    }
    draw_size_row(m, th, cb, kind_shown, kind);
    // The checkbox needs both the getter and the setter, since the host keeps this state and it is
    // read afresh each frame. LAN rooms do not show it.
    if (!m->np_host_lan && cb->allow_spectators != nullptr && cb->set_allow_spectators != nullptr) {
        bool on = cb->allow_spectators(cb->user) != 0;
        if (ImGui::Checkbox(T("Allow Spectators"), &on)) cb->set_allow_spectators(cb->user, on ? 1 : 0);
        ImGui::SameLine();
        np_text(th.text_muted, "up to %d, on top of the players", 4);
    }
    draw_address_row(m, th);
    np_text(th.text_muted, "%s", T("Password (optional)"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->np_password, sizeof m->np_password, ImGuiInputTextFlags_Password);
    if (np_button(T("Cancel"), 120, 32)) {
        m->np_host_modal_open = false;
        s_host_create_status[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Evaluated after the fields are drawn, so a port edited in this frame already counts.
    const bool can = np_host_can_create(m);
    // np_host_create runs only on a press. When it fails the popup stays open and the reason is
    // drawn below.
    if (np_button(T("Create Lobby"), 150, 32, can) && np_host_create(m)) ImGui::CloseCurrentPopup();
    // Refers to the item drawn last, the "Create Lobby" button. A missing disc is one of the
    // things that disable it, and a disabled item reports hovering only with this flag.
    if (launcher_model_netplay_disc_ok(m) == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const char* why = m->disc_message;
        ImGui::SetTooltip("%s", why[0] != '\0' ? why : T("Mount the supported .cue dump for netplay."));
    }
    if (s_host_create_status[0] != '\0') np_text(th.warn, "%s", s_host_create_status);
    ImGui::EndPopup();
}

//---- automatch -------------------------------------------------------------------------------------------------
void np_automatch_queue(LauncherModel* m, const char* ruleset_id)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    // 0 means queued, and it clears an older failure from the status line. A null id is sent as an
    // empty string, and a host without this entry falls through to the failure text.
    if (cb->automatch_queue != nullptr && cb->automatch_queue(cb->user, ruleset_id != nullptr ? ruleset_id : "") == 0) {
        m->np_status[0] = '\0';
        return;
    }
    const char* why = cb->automatch_error != nullptr ? cb->automatch_error(cb->user) : nullptr;
    std::snprintf(m->np_status, sizeof m->np_status, "%.159s",
                  why != nullptr && why[0] != '\0' ? why : T("Could not join the automatch queue."));
}

// Follows the host's automatch state: in 2 the player still has to answer, in 3 the answer is
// given and the other side is awaited, and any other value closes the popup.
static void draw_match_found(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb,
                             int state)
{
    const char* title = "Match found";
    if (state != 2 && state != 3) {
        m->np_match_found_shown = false;
        np_open_modal(title, false, 0);
        return;
    }
    // OpenPopup is called once per appearance. The flag survives a change from 2 to 3, so the same
    // popup switches its text in place, and it is reset when the state leaves both.
    if (!m->np_match_found_shown) {
        m->np_match_found_shown = true;
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    MorvexLauncherCNetplayMatchOffer offer{};
    // The offer may not be available yet. The popup then shows a general line, and the buttons or
    // the waiting text still appear.
    const bool have = cb->automatch_found_get != nullptr && cb->automatch_found_get(cb->user, &offer) != 0;
    const char* other = have && offer.name[0] != '\0' ? offer.name : "the other player";
    if (have) {
        np_draw_country_flag(&th, offer.country);
        char name[96];
        emoji_display(offer.name[0] != '\0' ? offer.name : "Opponent", name, sizeof name);
        np_text(th.text, "%s", name);
        if (offer.handle[0] != '\0') {
            ImGui::SameLine();
            np_text(th.text_muted, "@%s", offer.handle);
        }
        if (offer.queue[0] != '\0') np_text(th.text_muted, "Queue: %s", offer.queue);
        if (offer.latency_ms < 0)
            np_text(th.text_muted, "%s", "Estimated latency: unknown");
        else
            np_text(th.text_muted, "Estimated latency: ~%d ms", offer.latency_ms);
        // The countdown is drawn only while an answer is due, and turns to the warning colour at 5
        // seconds: 6 is still normal, 5 is not.
        if (state == 2) np_text(offer.decline_in_s > 5 ? th.text : th.warn, "Auto-declines in %ds", offer.decline_in_s);
    } else {
        np_text(th.text, "%s", "An opponent is ready.");
    }
    if (state == 3) {
        np_text(th.eyebrow, "Waiting for %s to accept...", other);
        np_text(th.text_muted, "%s", "If they decline you go back to the front of the queue, not the back.");
    } else {
        // The answer is only passed to the host. The popup changes or closes when automatch_state
        // reports a new value on a later frame.
        if (np_button(T("Accept"), 140, 34) && cb->automatch_respond != nullptr) cb->automatch_respond(cb->user, 1);
        ImGui::SameLine();
        if (np_button(T("Decline"), 140, 34) && cb->automatch_respond != nullptr) cb->automatch_respond(cb->user, 0);
        np_text(th.text_muted, "%s", "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}

void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    if (np_open_modal("Automatch", m->np_automatch_open, 0)) {
        ImGui::PushTextWrapPos(420);
        ImGui::TextWrapped("%s", T("Pick a queue. The server owns these settings for the whole match -- both players "
                                   "agreed to them by queueing here, so neither side can change them once a pair is "
                                   "found."));
        ImGui::PopTextWrapPos();
        const int count = cb->automatch_ruleset_count != nullptr ? cb->automatch_ruleset_count(cb->user) : 0;
        for (int i = 0; i < count && cb->automatch_ruleset_get != nullptr; i++) {
            MorvexLauncherCNetplayRuleset r{};
            // A queue that cannot be read is skipped and the later ones are still listed, unlike
            // the address enumeration, which stops at the first failure.
            if (cb->automatch_ruleset_get(cb->user, i, &r) == 0) continue;
            // Scopes the widget ids by index, so two queues with the same label remain separate
            // buttons.
            ImGui::PushID(i);
            if (np_button(r.label[0] != '\0' ? r.label : r.id, 280, 34)) {
                np_automatch_queue(m, r.id);
                // The picker closes whether or not queueing worked; a failure is left in np_status
                // by np_automatch_queue.
                m->np_automatch_open = false;
                ImGui::CloseCurrentPopup();
            }
            if (r.description[0] != '\0') np_text(th.text_muted, "%s", r.description);
            if (r.release_note[0] != '\0') np_text(th.text_muted, "Release %s", r.release_note);
            ImGui::PopID();
        }
        // Also shown when the host has no ruleset_count entry, since the count is then 0.
        if (count <= 0) np_text(th.warn, "%s", T("This server has no automatch queues."));
        if (np_button(T("Cancel"), 120, 32)) {
            m->np_automatch_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Outside the picker's block on purpose, because a match is found after the picker has closed.
    // A host without automatch_state counts as state 0, which keeps the popup closed.
    draw_match_found(m, th, cb, cb->automatch_state != nullptr ? cb->automatch_state(cb->user) : 0);
}
