// fake_netplay.h - a scripted netplay host for the netplay screens' tests:
// it fills a MorvexLauncherCNetplayCallbacks from the script below (lobbies,
// players online, room members, chat lines, error codes, automatch states,
// the host's mod plan and its downloads, P2's memory card) and records every
// call by name. It opens no socket.
#pragma once

#include <string>
#include <vector>

#include "psx_launcher.h"

namespace views_test {

struct FakeNetplay {
    FakeNetplay();
    FakeNetplay(const FakeNetplay&) = delete;
    FakeNetplay& operator=(const FakeNetplay&) = delete;

    MorvexLauncherCNetplayCallbacks cb{};

    //---- the script
    std::string                                     url = "lobby.example:9000";
    int                                             connected = 0, connecting = 0;
    std::vector<MorvexLauncherCNetplayLobby>        lobbies;
    std::vector<MorvexLauncherCNetplayOnlinePlayer> online;
    std::vector<MorvexLauncherCNetplayMember>       members;
    std::vector<MorvexLauncherCNetplayChatLine>     chat, server_chat;
    std::vector<MorvexLauncherCNetplayHostAddress>  addresses;
    std::vector<MorvexLauncherCNetplayRuleset>      rulesets;
    std::vector<MorvexLauncherCNetplayModOffer>     plan;
    std::string                                     local_addr;        // empty: local_address fails
    std::string                                     public_addr;       // empty: public_address fails
    std::string                                     error;             // last_error; cleared by clear_last_error
    int join_result = 0, create_result = 0, chat_result = 0, report_result = 0, start_result = 0;
    int in_lobby = 0, is_host = 0, room_max = 0, room_max_for[2] = {0, 0};
    int launch_pending = 0;
    MorvexLauncherCNetplayLaunch launch{};
    int sign_in_available = 0, sign_in_state = 0;
    std::string account;
    int automatch_available = 0, automatch_state = 0, automatch_secs = 0, automatch_pool = 0;
    int link_available = 0, lobby_kind = 0;
    int spectators_enabled = 0, max_spectators = 0, spectator_base = 0;
    int delay = 6, prediction = 8, rollback = 1;
    int missing_mods = 0, transfer_available = 0;
    std::vector<std::string> rejected_names;
    int swap_incoming = 0;
    std::string swap_name;
    int swap_slot = -1;
    int guest_cards = 1;                 // memcard_sharing: the host allows P2's own card
    std::vector<int> download_state;     // mod_download_state per plan row; -1 past the end
    int download_result = 0;             // mod_download's answer

    //---- what was called, in order: "name" or "name:argument"
    std::vector<std::string> calls;
    int                      count(const std::string& name) const;
    /// The argument of the last call of name ("" when none).
    std::string              last(const std::string& name) const;
    void                     log(const std::string& name, const std::string& arg = std::string());

    /// Drops the slot of name, as a host that does not offer it.
    void drop(const char* name);
};

/// A lobby row.
MorvexLauncherCNetplayLobby lobby(const char* id, const char* name, int players, int max, int locked = 0,
                                  int link_kind = 0);
/// A room member.
MorvexLauncherCNetplayMember member(int seat, const char* name, int local = 0, int host = 0, int ready = 1,
                                    int latency = 20);

}  // namespace views_test
