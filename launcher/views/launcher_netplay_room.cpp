// launcher_netplay_room.cpp - what the netplay screens share: the "ROOM"
// part of the lobby's settings popup, the files the room's mods still need
// from this player, the lobby's game picker, the "Player Name" modal with
// account sign-in, the player menu (ignore, block, report), the "Report
// Message" modal and the chat panel of both the server and the room chat;
// and the dashboard's identity panel, which edits the console nickname.
//
// The join and room passwords and the report note are never written to a
// log; the chat and report texts leave only through the host's table.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "views/emoji_text.h"
#include "views/launcher_netplay.h"
#include "views/launcher_pickers.h"
#include "views/launcher_views.h"
#include "views/morvex_moderation.h"

static const char* T(const char* s) { return launcher_i18n_text(s); }

const NpReason kReasons[7] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

//---- the room panel ------------------------------------------------------------------------------------------
void np_split_room_address(const char* room, char* address, size_t asize, char* port, size_t psize)
{
    const char* colon = std::strrchr(room, ':');
    if (colon == nullptr) {
        std::snprintf(address, asize, "%s", room);
        std::snprintf(port, psize, "7777");
        return;
    }
    std::snprintf(address, asize, "%.*s", static_cast<int>(colon - room), room);
    std::snprintf(port, psize, "%s", colon + 1);
}

void np_fetch_public_ip(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr || m->np_public_ip_fetched) return;
    m->np_public_ip_fetched = true;
    m->np_public_ip[0] = '\0';
    if (cb->public_address == nullptr || cb->public_address(cb->user, m->np_public_ip, sizeof m->np_public_ip) == 0)
        m->np_public_ip[0] = '\0';
    m->np_public_ip[sizeof m->np_public_ip - 1] = '\0';
    if (m->np_public_ip[0] == '\0') std::snprintf(m->np_public_ip, sizeof m->np_public_ip, "Unavailable");
}

void np_copyable_readonly_input(const char* label, const char* text, size_t capacity, const LauncherTheme& th,
                                float width)
{
    char buf[256];
    std::snprintf(buf, capacity < sizeof buf ? capacity : sizeof buf, "%s", text);
    ImVec4 f = im_color(th.surface);
    f.x *= 0.65f;
    f.y *= 0.65f;
    f.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, f);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, f);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, f);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(label, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
    np_probe_text(buf);
}

void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb)
{
    if (cb == nullptr || cb != np_callbacks(m)) return;
    np_text(th.eyebrow, "%s", "ROOM");
    const float w = ImGui::GetContentRegionAvail().x;
    if (m->np_lan_room) {
        char address[96], port[96];
        np_split_room_address(m->np_room_address, address, sizeof address, port, sizeof port);
        np_fetch_public_ip(m);
        np_text(th.text_muted, "%s", T("LAN IP Address"));
        ImGui::SameLine(w - 96.0f);
        np_text(th.text_muted, "%s", T("Port"));
        np_copyable_readonly_input("##lobby_ip", address, sizeof address, th, w - 104.0f);
        ImGui::SameLine(0.0f, 8.0f);
        np_copyable_readonly_input("##lobby_port", port, sizeof port, th, 96.0f);
        np_text(th.text_muted, "%s", T("Public IP Address"));
        const float fh = ImGui::GetFrameHeight();
        np_copyable_readonly_input("##lobby_public_ip", m->np_public_ip, sizeof m->np_public_ip, th, w - fh - 8.0f);
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::Button("?", ImVec2(fh, fh));
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(T(
                "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward "
                "the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends "
                "Join Direct with your Public IP and that Port.\n3. Players on your local network can keep using the "
                "LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open "
                "while they connect."));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        return;
    }
    np_text(th.text_muted, "%s", T("Lobby Server"));
    const char* url = cb->lobby_url != nullptr ? cb->lobby_url(cb->user) : nullptr;
    if (url == nullptr || url[0] == '\0') url = m->np_lobby_url[0] != '\0' ? m->np_lobby_url : "lobby server";
    np_copyable_readonly_input("##lobby_server", url, 256, th, w);
    if (cb->relay_status != nullptr) {
        m->np_relay_text[0] = '\0';
        if (cb->relay_status(cb->user, m->np_relay_text, sizeof m->np_relay_text) != 0) {
            m->np_relay_text[sizeof m->np_relay_text - 1] = '\0';
            if (m->np_relay_text[0] != '\0') {
                np_text(th.text_muted, "%s", T("Match Relay"));
                np_text_wrapped(th.text, w, "%s", m->np_relay_text);
            }
        }
    }
}

//---- files the room's mods need ---------------------------------------------------------------------------------
int lobby_local_missing_files(const LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, LobbyMissingFile* out,
                              int capacity)
{
    const MorvexLauncherCModProvider* p = m->have_info ? m->info.mod_provider : nullptr;
    if (cb == nullptr || cb != np_callbacks(m) || p == nullptr || p->feature_resource_count == nullptr ||
        p->feature_resource_get == nullptr || cb->mod_offer_count == nullptr || cb->mod_offer_get == nullptr)
        return 0;
    int n = 0;
    const int offers = cb->mod_offer_count(cb->user);
    for (int i = 0; i < offers; i++) {
        MorvexLauncherCNetplayModOffer o{};
        if (cb->mod_offer_get(cb->user, i, &o) == 0 || o.installed == 0) continue;
        o.features_needing_files[sizeof o.features_needing_files - 1] = '\0';
        o.package_id[sizeof o.package_id - 1] = '\0';
        o.name[sizeof o.name - 1] = '\0';
        const char* f = o.features_needing_files;
        while (*f != '\0') {
            const char* end = std::strchr(f, ',');
            const size_t len = end != nullptr ? static_cast<size_t>(end - f) : std::strlen(f);
            if (len > 0) {
                const std::string feature(f, len);
                const int rc = p->feature_resource_count(p->user, o.package_id, feature.c_str());
                for (int r = 0; r < rc; r++) {
                    MorvexLauncherCModResource res{};
                    if (p->feature_resource_get(p->user, o.package_id, feature.c_str(), r, &res) == 0) continue;
                    if (res.required == 0 || res.ready != 0) continue;
                    bool seen = false;
                    for (int k = 0; k < n; k++)
                        if (std::strcmp(out[k].resource.label, res.label) == 0) seen = true;
                    if (seen || n >= capacity) continue;
                    out[n].package_id = o.package_id;
                    out[n].feature_id = feature;
                    out[n].package_name = o.name;
                    out[n].resource = res;
                    n++;
                }
            }
            f += len;
            if (*f == ',') f++;
        }
    }
    return n;
}

void lobby_pick_game_rom(LauncherModel* m)
{
    const char* noun =
        m->profile != nullptr && m->profile->media_noun != nullptr && m->profile->media_noun[0] != '\0'
            ? m->profile->media_noun
            : "ROM";
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", noun);
    request_rom_picker(m, title, nullptr, 0, nullptr, true);
}

//---- the player name -------------------------------------------------------------------------------------------
static bool signed_in(const MorvexLauncherCNetplayCallbacks* cb)
{
    return cb->sign_in_state != nullptr && cb->sign_in_state(cb->user) == 2;
}

bool np_name_save(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr || m->np_name_edit[0] == '\0') return false;
    const char* rejected = "That name can't be used. Please pick another one.";
    if (cb->name_rejected != nullptr && cb->name_rejected(cb->user, m->np_name_edit) != 0) {
        std::snprintf(m->np_name_error, sizeof m->np_name_error, "%s", T(rejected));
        return false;
    }
    if (signed_in(cb)) {
        if (cb->set_account_name != nullptr && cb->set_account_name(cb->user, m->np_name_edit) != 0) {
            std::snprintf(m->np_name_error, sizeof m->np_name_error, "%s", T(rejected));
            return false;
        }
        if (cb->set_display_name != nullptr) cb->set_display_name(cb->user, m->np_name_edit);
    } else {
        char old_default[96];
        std::snprintf(old_default, sizeof old_default, "%.60s's Lobby", np_effective_name(m));
        if (m->np_room_name[0] == '\0' || std::strcmp(m->np_room_name, old_default) == 0)
            std::snprintf(m->np_room_name, sizeof m->np_room_name, "%.60s's Lobby", m->np_name_edit);
        std::snprintf(m->settings.netplay_name, sizeof m->settings.netplay_name, "%s", m->np_name_edit);
        if (cb->set_display_name != nullptr) cb->set_display_name(cb->user, m->np_name_edit);
    }
    m->np_name_modal_open = false;
    m->np_name_error[0] = '\0';
    return true;
}

void np_name_cancel(LauncherModel* m)
{
    std::snprintf(m->np_name_edit, sizeof m->np_name_edit, "%.63s", np_effective_name(m));
    m->np_name_error[0] = '\0';
    m->np_name_modal_open = false;
    if (m->np_name_edit[0] == '\0') {
        m->np_name_prompted = false;
        launcher_model_set_view(m, 0);   // netplay needs a name
    }
}

bool np_open_modal(const char* title, bool trigger, float width)
{
    if (!trigger) {
        if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return false;
    }
    if (!ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0));
    return ImGui::BeginPopupModal(title, nullptr, width > 0.0f ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
}

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    if (!np_open_modal("Player Name", m->np_name_modal_open, 0)) return;
    const bool offered = cb->sign_in_available != nullptr && cb->sign_in_state != nullptr &&
                         cb->sign_in_available(cb->user) != 0;
    const char* label = "Player name";
    if (offered) {
        const int state = cb->sign_in_state(cb->user);
        if (state == 2) {
            np_text(th.text_muted, "%s", T("Signed in as"));
            const char* a = cb->account_name != nullptr ? cb->account_name(cb->user) : nullptr;
            char name[128];
            emoji_display(a != nullptr && a[0] != '\0' ? a : "Signed in", name, sizeof name);
            ImGui::SameLine();
            np_text(th.ok, "%s", name);
            const char* h = cb->account_handle != nullptr ? cb->account_handle(cb->user) : nullptr;
            if (h != nullptr && h[0] != '\0') {
                ImGui::SameLine();
                np_text(th.text_muted, "@%s", h);
            }
            if (np_button(T("Sign out"), 120, 30)) {
                if (cb->sign_out != nullptr) cb->sign_out(cb->user);
                m->np_name_error[0] = '\0';
            }
            label = "Display name (other players see this)";
        } else if (state == 1) {
            np_text(th.eyebrow, "%s", T("Waiting for Discord…"));
            np_text_wrapped(th.text_muted, 360, "%s",
                            T("Finish signing in on the page that opened in your browser, then come back here."));
        } else {
            np_text_wrapped(th.text_muted, 360, "%s",
                            T("Sign in with Discord so your name is yours across sessions. Optional — you can play as "
                              "a guest."));
            if (np_button(T("Sign in with Discord"), 200, 30) && cb->sign_in_start != nullptr) {
                if (cb->sign_in_start(cb->user) == 0) {
                    const char* e = cb->sign_in_error != nullptr ? cb->sign_in_error(cb->user) : nullptr;
                    std::snprintf(m->np_name_error, sizeof m->np_name_error, "%.127s",
                                  e != nullptr && e[0] != '\0' ? e : T("Could not start the sign-in."));
                } else {
                    m->np_name_error[0] = '\0';
                }
            }
            const char* e = state == 3 && cb->sign_in_error != nullptr ? cb->sign_in_error(cb->user) : nullptr;
            if (e != nullptr && e[0] != '\0') np_text_wrapped(th.warn, 360, "%s", e);
        }
        ImGui::Separator();
    }
    np_text(th.text_muted, "%s", T(label));
    ImGui::SetNextItemWidth(320);
    bool enter = false;
    if (ImGui::InputText("##player_name", m->np_name_edit, sizeof m->np_name_edit,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        enter = true;
    }
    if (ImGui::IsItemEdited()) m->np_name_error[0] = '\0';
    else if (m->np_name_error[0] != '\0') np_text_wrapped(th.warn, 320, "%s", m->np_name_error);
    if (np_button(T("Cancel"), 120, 32)) {
        np_name_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool can = m->np_name_edit[0] != '\0';
    if ((np_button(T("Save"), 120, 32, can) || (enter && can)) && np_name_save(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

//---- the identity panel -----------------------------------------------------------------------------------------
// The console nickname other players see; offered by profiles whose dashboard lists it.
void panel_identity_draw(LauncherModel* m, const LauncherTheme* theme)
{
    const LauncherTheme& th = *theme;
    if (ImGui::BeginChild("identity", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY)) {
        eyebrow_tracked("ONLINE");
        ImGui::TextUnformatted(T("Player name"));
        ImGui::SetNextItemWidth(-1);
        ImGui::InputTextWithHint("##console_nickname", T("console default"), m->settings.console_nickname,
                                 sizeof m->settings.console_nickname);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", T("The name other players see online (the console nickname). Leave empty for the "
                                      "default."));
        const char* text = m->have_info ? m->info.identity_text : nullptr;
        if (text != nullptr && text[0] != '\0') {
            ImGui::Dummy(ImVec2(0, 4));
            np_text_wrapped(th.text_muted, ImGui::GetContentRegionAvail().x, "%s", text);
        }
    }
    ImGui::EndChild();
}

//---- the player menu --------------------------------------------------------------------------------------------
void np_menu_ignore(const char* account_id, const char* name)
{
    if (morvex_moderation_is_blocked(account_id) != 0) return;   // blocking already includes it
    morvex_moderation_set(account_id, name, morvex_moderation_level(account_id) == 0 ? 1 : 0);
}

void np_menu_block(const char* account_id, const char* name)
{
    morvex_moderation_set(account_id, name, morvex_moderation_is_blocked(account_id) != 0 ? 0 : 2);
}

void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account_id, const char* name,
                    const char* message_id)
{
    if (m->np_tab != 2 || np_callbacks(m) == nullptr) return;
    if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    const char* shown = name != nullptr && name[0] != '\0' ? name : "Player";
    char disp[96];
    emoji_display(shown, disp, sizeof disp);
    np_text(th.text_muted, "%s", disp);
    ImGui::Separator();
    if (account_id != nullptr && account_id[0] != '\0') {
        const bool blocked = morvex_moderation_is_blocked(account_id) != 0;
        const bool ignored = morvex_moderation_level(account_id) != 0;
        np_probe_button("Ignore Player", !blocked);
        if (ImGui::MenuItem(T("Ignore Player"), nullptr, ignored, !blocked)) np_menu_ignore(account_id, name);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", blocked ? T("Already blocked, which includes this")
                                            : T("Hide their chat. They can still be in your lobby."));
        np_probe_button("Block Player", true);
        if (ImGui::MenuItem(T("Block Player"), nullptr, blocked)) np_menu_block(account_id, name);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", T("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
        if (message_id != nullptr && message_id[0] != '\0' && cb->report_chat != nullptr) {
            ImGui::Separator();
            if (ImGui::MenuItem(T("Report Message..."))) {
                std::snprintf(m->np_report_message_id, sizeof m->np_report_message_id, "%.39s", message_id);
                std::snprintf(m->np_report_name, sizeof m->np_report_name, "%.63s", shown);
                std::memset(m->np_report_note, 0, sizeof m->np_report_note);
                m->np_report_reason = 0;
                m->np_report_error[0] = '\0';
                m->np_report_open = true;
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", T("Send this line to the server's moderation queue. The server records what IT "
                                          "relayed, not text from here."));
        }
        ImGui::Separator();
        if (ImGui::MenuItem(T("Moderation list..."))) m->np_moderation_open = true;
    } else {
        np_text(th.text_muted, "%s", T("Signed-out players cannot be ignored:"));
        np_text(th.text_muted, "%s", T("there is no account to remember."));
    }
    ImGui::EndPopup();
}

//---- reports ----------------------------------------------------------------------------------------------------
bool np_report_send(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr || cb->report_chat == nullptr || m->np_report_message_id[0] == '\0') return false;
    if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
    const char* ids[1] = {m->np_report_message_id};
    if (cb->report_chat(cb->user, ids, 1, kReasons[m->np_report_reason].key, m->np_report_note) != 0) {
        std::snprintf(m->np_report_error, sizeof m->np_report_error, "%s",
                      T("Could not send the report. Are you still connected?"));
        return false;
    }
    std::memset(m->np_report_note, 0, sizeof m->np_report_note);
    m->np_report_open = false;
    std::snprintf(m->np_status, sizeof m->np_status, "%s", T("Report sent to the moderation queue."));
    return true;
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    if (!np_open_modal("Report Message", m->np_report_open, 520)) return;
    np_text(th.text_muted, "%s", T("Reporting a message from"));
    char name[96];
    emoji_display(m->np_report_name, name, sizeof name);
    ImGui::SameLine();
    np_text(th.text, "%s", name);
    np_text(th.text_muted, "%s", T("Reason"));
    if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", T(kReasons[m->np_report_reason].label))) {
        for (int i = 0; i < 7; i++)
            if (ImGui::Selectable(T(kReasons[i].label), i == m->np_report_reason)) m->np_report_reason = i;
        ImGui::EndCombo();
    }
    np_text(th.text_muted, "%s", T("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", T("What happened, in a sentence"), m->np_report_note,
                             sizeof m->np_report_note);
    np_text_wrapped(th.text_muted, 460, "%s",
                    T("The server already has the message and records its own copy, along with a little of the "
                      "conversation around it. Nothing is sent from here except the reason and your note."));
    if (m->np_report_error[0] != '\0') np_text(th.warn, "%s", m->np_report_error);
    if (np_button(T("Cancel"), 120, 32)) {
        m->np_report_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool can = cb->report_chat != nullptr && m->np_report_message_id[0] != '\0';
    if (np_button(T("Send Report"), 150, 32, can) && np_report_send(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

//---- chat --------------------------------------------------------------------------------------------------------
bool np_chat_line_visible(const MorvexLauncherCNetplayChatLine& line)
{
    if (line.server_notice != 0 || line.is_local != 0) return true;
    return morvex_moderation_is_ignored(line.sender_account_id) == 0;
}

bool np_chat_submit(LauncherModel* m, const ChatPanelIo& io, char* input, const char* failure)
{
    const char* b = input;
    while (*b == ' ') b++;
    size_t len = std::strlen(b);
    while (len > 0 && b[len - 1] == ' ') len--;
    if (len == 0 || io.send == nullptr) return false;
    char trimmed[256];
    std::snprintf(trimmed, sizeof trimmed, "%.*s", static_cast<int>(len), b);
    char plain[1024];
    emoji_restore(trimmed, plain);
    if (io.send(io.user, plain) != 0) {
        std::snprintf(m->np_status, sizeof m->np_status, "%.159s", failure);
        return false;
    }
    input[0] = '\0';
    return true;
}

void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const char* panel_id,
                     const char* title, const char* empty_text, const char* hint, const char* failure, char* input,
                     uint32_t* seen, bool* refocus)
{
    ImGui::PushID(panel_id);
    np_text(th.eyebrow, "%s", title);
    ImGui::Spacing();
    float h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f);
    if (h < 80.0f) h = 80.0f;
    if (ImGui::BeginChild("##chat_log", ImVec2(0, h), ImGuiChildFlags_Border)) {
        ImGui::PushTextWrapPos(0.0f);
        const int count = io.count != nullptr ? io.count(io.user) : 0;
        if (count <= 0) np_text(th.text_muted, "%s", empty_text);
        uint32_t last = *seen;
        bool any = false;
        for (int i = 0; i < count && io.get != nullptr; i++) {
            MorvexLauncherCNetplayChatLine line{};
            if (io.get(io.user, i, &line) == 0) continue;
            line.sender[sizeof line.sender - 1] = line.text[sizeof line.text - 1] = '\0';
            line.sender_account_id[sizeof line.sender_account_id - 1] = '\0';
            line.message_id[sizeof line.message_id - 1] = '\0';
            last = line.sequence;
            any = true;
            if (!np_chat_line_visible(line)) continue;
            char text[640];
            emoji_display(line.text, text, sizeof text);
            ImGui::PushID(i);
            if (line.server_notice != 0) {
                np_text(th.text_muted, "%s", text);
            } else {
                char sender[128];
                emoji_display(line.sender[0] != '\0' ? line.sender : "?", sender, sizeof sender);
                np_text(line.is_local != 0 ? th.ok : th.accent, "%s", sender);
                if (line.is_local == 0) np_player_menu(m, th, line.sender_account_id, line.sender, line.message_id);
                ImGui::SameLine(0.0f, 6.0f);
                np_text(th.text, "%s", text);
            }
            ImGui::PopID();
        }
        if (any && last != *seen) {
            ImGui::SetScrollHereY(1.0f);
            *seen = last;
        }
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = false;
    }
    const bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, 256,
                                                ImGuiInputTextFlags_EnterReturnsTrue |
                                                    ImGuiInputTextFlags_CallbackAlways,
                                                emoji_input_callback);
    if (enter) *refocus = true;
    ImGui::SameLine(0.0f, 8.0f);
    const bool send = ImGui::Button(T("Send"), ImVec2(72, 0));
    if (enter || send) np_chat_submit(m, io, input, failure);
    ImGui::PopID();
}
