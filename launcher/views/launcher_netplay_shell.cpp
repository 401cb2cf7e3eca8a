// launcher_netplay_shell.cpp - the netplay pieces of the shell: the lobby
// list's footer (Host Lobby, Network Settings, Refresh, Join Direct or
// Automatch), the view switch while the host reports a room, and the
// shell's netplay modals: "Network Settings", "Join Lobby" (the password
// prompt), "Join Direct" and "Ignored & Blocked".
//
// The typed join password is cleared after every attempt, whatever came of
// it, and is never written to a log.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_udp_port.h"
#include "views/emoji_text.h"
#include "views/launcher_netplay.h"
#include "views/launcher_views.h"
#include "views/morvex_moderation.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

// Every byte of the buffer is zeroed, not just up to the terminator, so the tail of a longer
// earlier password goes too. The writes go through a volatile pointer because a plain memset on a
// buffer that is not read again may be removed by the optimiser.
static void wipe(char* buf, size_t n)
{
    volatile char* p = buf;
    for (size_t i = 0; i < n; i++) p[i] = 0;
}

//---- the view switch -------------------------------------------------------------------------------------------
void np_shell_follow_room(LauncherModel* m)
{
    // Meant to be called repeatedly: it compares the current view with the room state and does
    // nothing when they already agree.
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    // The host's own answer wins when it supplies in_lobby; np_lan_room, set by a successful
    // direct join, is consulted only when that callback is missing.
    const bool in_room = cb->in_lobby != nullptr ? cb->in_lobby(cb->user) != 0 : m->np_lan_room;
    // Only views 3, 8 and 9 are switched to the room view 7. A player on any other view stays
    // there even though a room is open.
    if (in_room && m->view != 7 && (m->view == 3 || m->view == 8 || m->view == 9)) {
        launcher_model_set_view(m, 7);
    } else if (!in_room && m->view == 7) {
        // The room is gone while its view is still shown. The flags are reset before the switch so
        // that a later room does not start with a stale LAN mark or with its settings or mods
        // panel already open.
        m->np_lan_room = false;
        m->np_lobby_settings_open = false;
        m->np_lobby_mods_open = false;
        launcher_model_set_view(m, 3);
    }
}

//---- the footer --------------------------------------------------------------------------------------------------
bool np_automatch_label(LauncherModel* m, char* out, size_t size)
{
    // Fills out with the button text in every case, even without callbacks, and separately returns
    // whether the button may be pressed.
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    char raw[64];
    const int state = cb != nullptr && cb->automatch_state != nullptr ? cb->automatch_state(cb->user) : 0;
    if (state == 1) {
        const int secs = cb->automatch_queued_secs != nullptr ? cb->automatch_queued_secs(cb->user) : 0;
        // Seconds are zero-padded, so 125 seconds queued reads 2:05.
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", "Queued", secs / 60, secs % 60);
    } else {
        std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", "Automatch");
    }
    emoji_display(raw, out, size);
    const bool supported = cb != nullptr && cb->automatch_available != nullptr && cb->automatch_available(cb->user) != 0;
    // State 1 stays enabled because a click while queued leaves the queue. States 2 and 3 disable
    // the button: a match offer is then waiting for an answer.
    return supported && state != 2 && state != 3;
}

// One button both joins and leaves the queue, so the state is asked again at the click. cb must
// not be null here; the footer has already returned in that case.
static void automatch_click(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb)
{
    const int state = cb->automatch_state != nullptr ? cb->automatch_state(cb->user) : 0;
    if (state == 1) {
        if (cb->automatch_cancel != nullptr) cb->automatch_cancel(cb->user);
    } else if (cb->automatch_ruleset_count != nullptr && cb->automatch_ruleset_count(cb->user) > 1) {
        // With several rulesets the player has to choose first, so only the modal's flag is set.
        // One ruleset, none, or no count callback queues at once.
        m->np_automatch_open = true;
    } else {
        np_automatch_queue(m, "");
    }
}

// Returns the untranslated English text, which the caller passes through T. The checks run from
// the most general obstacle to the queue details, so a server without automatch is reported before
// any state is looked at.
const char* np_automatch_tip(const MorvexLauncherCNetplayCallbacks* cb)
{
    if (cb == nullptr || cb->automatch_available == nullptr)   // the host's netplay layer has no automatch at all
        return "This build has no automatch support yet";
    const int state = cb->automatch_state != nullptr ? cb->automatch_state(cb->user) : 0;
    if (cb->automatch_available(cb->user) == 0) return "This lobby server does not offer automatch";
    if (state == 2 || state == 3) return "Answer the match offer to continue";
    if (state == 1)
        return cb->automatch_pool != nullptr && cb->automatch_pool(cb->user) > 0
                   ? "Others are waiting in this queue - click to leave"
                   : "Nobody else is waiting yet - click to leave";
    return "Queue for a match against anyone else waiting";
}

static void automatch_tooltip(const MorvexLauncherCNetplayCallbacks* cb)
{
    // ImGui reports no hover on disabled items by default; the flag lets a greyed button still
    // explain itself. Call this directly after drawing the button, since it tests the last item
    // submitted.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(np_automatch_tip(cb)));
}

static void open_network_settings(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb)
{
    // The field is refilled from the host on each opening, so an abandoned edit does not come
    // back. A null URL gives an empty field, which keeps Save disabled until something is typed.
    const char* url = cb->lobby_url != nullptr ? cb->lobby_url(cb->user) : nullptr;
    std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "%.255s", url != nullptr ? url : "");
    m->np_network_settings_open = true;
}

static void open_join_direct(LauncherModel* m)
{
    // The error text and password buffer are shared with the Join Lobby prompt, so both are
    // cleared before this modal shows them. The typed IP and port are kept.
    m->np_join_error[0] = '\0';
    wipe(m->np_join_password, sizeof m->np_join_password);
    m->np_join_direct_open = true;
}

// While queued: "%d waiting" centred under the automatch button at (x, y), 190 wide and 46 high.
static void automatch_waiting(const MorvexLauncherCNetplayCallbacks* cb, const LauncherTheme& th, float x, float y)
{
    if (cb->automatch_state == nullptr || cb->automatch_state(cb->user) != 1) return;
    char text[48];
    // The translated text serves as the format string, so each translation must keep exactly one
    // %d.
    std::snprintf(text, sizeof text, T("%d waiting"), cb->automatch_pool != nullptr ? cb->automatch_pool(cb->user) : 0);
    // Half the leftover width goes to the left: a text 60 wide starts 65 right of x. It sits 2
    // below the button's bottom edge.
    ImGui::SetCursorScreenPos(ImVec2(x + (190.0f - ImGui::CalcTextSize(text).x) / 2.0f, y + 46.0f + 2.0f));
    np_text(th.text_muted, "%s", text);
}

void draw_netplay_footer(LauncherModel* m, const LauncherTheme& th, float x, float y, float width)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    char am[80];
    const bool am_enabled = np_automatch_label(m, am, sizeof am);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // The three left buttons end at x + 500 and the right one starts at x + width - 190. At 708
    // that leaves a gap of 18; anything narrower folds the actions into one popup menu.
    if (width < 708.0f) {
        if (np_button("Actions##np_footer", 160, 46)) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            if (ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168))) {
                if (ImGui::Selectable(T("Host Lobby"))) np_host_lobby_action(m);
                if (ImGui::Selectable(T("Network Settings"))) open_network_settings(m, cb);
                if (ImGui::Selectable(T("Refresh"))) np_refresh_list(m);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Reload server lobbies and rescan LAN/Direct IP"));
                if (m->np_tab == 1) {
                    if (ImGui::Selectable(T("Join Direct"))) open_join_direct(m);
                } else {
                    // A disabled Selectable never reports a click, so automatch_click runs only
                    // when the label function allowed it.
                    if (ImGui::Selectable(am, false, am_enabled ? 0 : ImGuiSelectableFlags_Disabled)) automatch_click(m, cb);
                    automatch_tooltip(cb);
                }
            }
            // ImGui requires EndChild whatever BeginChild returned, whereas EndPopup belongs only
            // to a BeginPopup that returned true.
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    np_probe_button("Host Lobby", true);
    if (neon_cta("##np_host", T("Host Lobby"), ImVec2(190, 46), true, false)) np_host_lobby_action(m);
    ImGui::SetCursorScreenPos(ImVec2(x + 200.0f, y));
    if (np_button(T("Network Settings"), 170, 46)) open_network_settings(m, cb);
    ImGui::SetCursorScreenPos(ImVec2(x + 380.0f, y));
    if (np_button(T("Refresh"), 120, 46)) np_refresh_list(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Reload server lobbies and rescan LAN/Direct IP"));
    ImGui::SetCursorScreenPos(ImVec2(x + width - 190.0f, y));
    // The right-hand slot depends on the tab: tab 1 offers a direct join, the others automatch.
    // The narrow menu makes the same choice.
    if (m->np_tab == 1) {
        if (np_button(T("Join Direct"), 190, 46)) open_join_direct(m);
    } else {
        np_probe_button(am, am_enabled);
        // The label changes every second while queued, so a fixed id is passed beside it. The
        // extra am_enabled test ignores a click reported on a disabled button.
        if (neon_cta("##np_automatch", am, ImVec2(190, 46), am_enabled, false) && am_enabled) automatch_click(m, cb);
        automatch_tooltip(cb);
        automatch_waiting(cb, th, x + width - 190.0f, y);
    }
}

//---- joining -------------------------------------------------------------------------------------------------------
bool np_join_direct_enabled(const LauncherModel* m)
{
    // The IP only has to be non-empty, while the port text must pass validation. The button and
    // np_join_direct share this test, so they cannot disagree.
    return m->np_join_ip[0] != '\0' && np_port_text_valid(m->np_join_port);
}

static void join_error(LauncherModel* m, const char* text)
{
    std::snprintf(m->np_join_error, sizeof m->np_join_error, "%.159s", text);
}

// The join entry with the typed password; the password is wiped afterwards.
static bool join(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, const MorvexLauncherCNetplayLobby& row,
                 bool direct)
{
    char bind[64];
    // The local UDP bind address is needed by the join call, so it is prepared first. If that
    // fails the host is not contacted, but the password is still wiped.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        wipe(m->np_join_password, sizeof m->np_join_password);
        join_error(m, T("No free UDP port near 7778. Try again."));
        return false;
    }
    const int r = cb->join_lobby(cb->user, &row, m->np_join_password, bind);
    // Wiped before the result is looked at, so success and every error branch below are covered
    // alike.
    wipe(m->np_join_password, sizeof m->np_join_password);
    if (r == 0) {
        np_joined(m, row);
        // np_shell_follow_room relies on this flag when the host has no in_lobby callback.
        if (direct) m->np_lan_room = true;
        m->np_join_error[0] = '\0';
        return true;
    }
    // -2 is a wrong password and -3 means no lobby answered at the address; any other non-zero
    // result gets the general text. Direct joins word the last two differently.
    if (r == -2)
        join_error(m, T("Incorrect password."));
    else if (r == -3)
        join_error(m, direct ? T("No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                 "forwarded, and the firewall allows the game port.")
                             : T("No LAN/Direct IP lobby at that address."));
    else
        join_error(m, direct ? T("Could not join (lobby full, already started, or game/version mismatch).")
                             : T("Could not join lobby."));
    return false;
}

bool np_join_with_password(LauncherModel* m)
{
    // True means the player has joined and the caller may close the popup. Each early exit wipes
    // the password itself, because join is not reached.
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr || cb->join_lobby == nullptr || cb->list_get == nullptr) {
        wipe(m->np_join_password, sizeof m->np_join_password);
        return false;
    }
    MorvexLauncherCNetplayLobby row{};
    // The row is read afresh at the moment of joining, so a missing selection or an index the list
    // no longer has ends with a message instead of a join.
    if (m->np_selected_lobby < 0 || cb->list_get(cb->user, m->np_selected_lobby, &row) == 0) {
        wipe(m->np_join_password, sizeof m->np_join_password);
        join_error(m, T("Selected lobby is no longer available."));
        return false;
    }
    // On failure the prompt stays open showing the error, and the password has to be typed again.
    if (!join(m, cb, row, false)) return false;
    m->np_password_prompt = false;
    return true;
}

bool np_join_direct(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr || cb->join_lobby == nullptr || !np_join_direct_enabled(m)) {
        wipe(m->np_join_password, sizeof m->np_join_password);
        return false;
    }
    MorvexLauncherCNetplayLobby row{};
    std::snprintf(row.id, sizeof row.id, "lan:%.29s:%.5s", m->np_join_ip, m->np_join_port);
    if (!join(m, cb, row, true)) return false;
    m->np_join_direct_open = false;
    return true;
}

//---- the modals -----------------------------------------------------------------------------------------------------
static void draw_network_settings(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb)
{
    // A false return means no popup was begun, so leaving without EndPopup is correct; past this
    // point EndPopup must be reached. The other modals here follow the same pattern.
    if (!np_open_modal("Network Settings", m->np_network_settings_open, 520)) return;
    np_text(th.text_muted, "%s", T("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (np_button(T("Cancel"), 120, 32)) {
        // Cancel puts the host's current URL back in the field, discarding the edit.
        const char* url = cb->lobby_url != nullptr ? cb->lobby_url(cb->user) : nullptr;
        std::snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "%.255s", url != nullptr ? url : "");
        m->np_network_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool can = m->np_lobby_url[0] != '\0';
    // Enter in the field acts like Save, but not with an empty URL.
    if (np_button(T("Save"), 120, 32, can) || (enter && can)) {
        // The new URL is handed to the host before saving and reconnecting, so the reconnect that
        // follows uses it.
        if (cb->set_lobby_url != nullptr) cb->set_lobby_url(cb->user, m->np_lobby_url);
        np_save_network_settings(m);
        np_connect_and_list(m);
        m->np_network_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void draw_join_lobby(LauncherModel* m, const LauncherTheme& th)
{
    if (!np_open_modal("Join Lobby", m->np_password_prompt, 0)) return;
    np_text(th.text_muted, "%s", T("Password"));
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("##join_password", m->np_join_password, sizeof m->np_join_password, ImGuiInputTextFlags_Password);
    if (m->np_join_error[0] != '\0') np_text(th.warn, "%s", m->np_join_error);
    if (np_button(T("Cancel"), 120, 32)) {
        // Cancelling counts as an end of the attempt too, so a half-typed password does not stay
        // in memory.
        wipe(m->np_join_password, sizeof m->np_join_password);
        m->np_password_prompt = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The popup closes only after a successful join; otherwise it stays for another try.
    if (np_button(T("Join"), 120, 32) && np_join_with_password(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

static void draw_join_direct(LauncherModel* m, const LauncherTheme& th)
{
    if (!np_open_modal("Join Direct", m->np_join_direct_open, 0)) return;
    np_text_wrapped(th.text, 460, "%s",
                    T("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts "
                      "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the "
                      "waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
                      "port-forwarded to the host PC. Online (Glar) lobbies: join from the server list instead."));
    np_text(th.text_muted, "%s", T("Host IP"));
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##join_ip", m->np_join_ip, sizeof m->np_join_ip);
    np_text(th.text_muted, "%s", T("Port"));
    ImGui::SetNextItemWidth(160);
    // The decimal filter also lets through characters such as a point or a minus sign, so the port
    // still needs np_join_direct_enabled.
    ImGui::InputText("##join_port", m->np_join_port, sizeof m->np_join_port, ImGuiInputTextFlags_CharsDecimal);
    np_text(th.text_muted, "%s", T("Password (optional)"));
    ImGui::SetNextItemWidth(280);
    // The same buffer as in the Join Lobby prompt, under a different widget id.
    ImGui::InputText("##join_direct_password", m->np_join_password, sizeof m->np_join_password,
                     ImGuiInputTextFlags_Password);
    if (m->np_join_error[0] != '\0') np_text(th.warn, "%s", m->np_join_error);
    if (np_button(T("Cancel"), 120, 32)) {
        wipe(m->np_join_password, sizeof m->np_join_password);
        m->np_join_direct_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (np_button(T("Join Direct"), 140, 32, np_join_direct_enabled(m)) && np_join_direct(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

static void draw_moderation(LauncherModel* m, const LauncherTheme& th)
{
    if (!np_open_modal("Ignored & Blocked", m->np_moderation_open, 520)) return;
    const int n = morvex_moderation_count();
    if (n == 0) {
        np_text(th.text, "%s", T("Nobody is ignored or blocked."));
        np_text(th.text_muted, "%s", T("Right-click a player's name to add one."));
    } else {
        np_text_wrapped(th.text, 480, "%s",
                        T("Names are only labels -- the list follows the account, so renaming does not escape it."));
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int i = 0; i < n; i++) {
                char id[40], label[64];
                int level = 0;
                // Skipping happens before PushID and TableNextRow, so an unreadable entry leaves
                // neither an unbalanced id nor an empty row.
                if (morvex_moderation_get(i, id, sizeof id, label, sizeof label, &level) == 0) continue;
                // Each row has a button with the same label; the index on the id stack keeps them
                // apart.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                char shown[96];
                // Only the displayed copy is converted or replaced by the placeholder; the stored
                // label is what goes back on removal.
                emoji_display(label[0] != '\0' ? label : "(unknown)", shown, sizeof shown);
                np_text(th.text, "%s", shown);
                ImGui::TableNextColumn();
                if (level == 2)
                    np_text(th.warn, "%s", "Blocked");
                else
                    np_text(th.text_muted, "%s", "Ignored");
                ImGui::TableNextColumn();
                const bool removed = np_button(T("Remove"), 84, 0);
                // Popped before the removal is handled, because the break below would otherwise
                // leave the id on the stack.
                ImGui::PopID();
                if (removed) {
                    // Level 0 takes the entry off the list. The remaining rows are skipped for
                    // this frame and drawn from a fresh count on the next one.
                    morvex_moderation_set(id, label, 0);
                    break;   // the table changed under the listing
                }
            }
            ImGui::EndTable();
        }
    }
    if (np_button(T("Close"), 120, 32)) {
        m->np_moderation_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_netplay_shell_modals(LauncherModel* m, const LauncherTheme& th)
{
    // This check covers draw_network_settings, which uses cb without testing it. The modals are
    // called unconditionally, each deciding from its own state whether to draw.
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    draw_netplay_player_modal(m, th);
    draw_network_settings(m, th, cb);
    draw_netplay_host_modal(m, th);
    draw_join_lobby(m, th);
    draw_join_direct(m, th);
    draw_netplay_automatch_modal(m, th);
    draw_moderation(m, th);
    draw_netplay_report_modal(m, th);
}
