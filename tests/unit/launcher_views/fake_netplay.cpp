// fake_netplay.cpp - the scripted netplay host of the netplay screens' tests.
#include "fake_netplay.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace views_test {

namespace {

// Undoes the two casts the constructor uses to store the object's address in cb.user. The
// callbacks hold that address and no copy of the script, so the object has to outlive every use of
// cb and stay where it was built; the deleted copy operations keep a second object from carrying
// the first one's address.
FakeNetplay* F(MorvexNetUser u) { return reinterpret_cast<FakeNetplay*>(static_cast<uintptr_t>(u)); }

// Shared by the indexed getters. It returns 1 after copying the row, or 0 with *out untouched when
// the index is outside the list: with two rows, 0 and 1 succeed while -1 and 2 return 0.
template <typename T>
int get_row(const std::vector<T>& rows, int index, T* out)
{
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return 0;
    *out = rows[static_cast<size_t>(index)];
    return 1;
}

int copy_text(const std::string& text, char* buf, int capacity)
{
    if (text.empty() || capacity <= 0) return 0;
    std::snprintf(buf, static_cast<size_t>(capacity), "%s", text.c_str());
    return 1;
}

}  // namespace

int FakeNetplay::count(const std::string& name) const
{
    int n = 0;
    // rfind with position 0 tests only the start of the entry. The colon is part of the test, so
    // asking for "chat" does not count "chat_send:hi", while a bare "pump" is matched by the
    // equality.
    for (const std::string& c : calls)
        if (c == name || c.rfind(name + ":", 0) == 0) n++;
    return n;
}

// Walks from the newest entry back and returns what follows the first matching "name:". Only
// entries with an argument match, so a name that is recorded bare, such as "pump", gives "". Later
// colons stay in the result, because only the name and one colon are cut off.
std::string FakeNetplay::last(const std::string& name) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->rfind(name + ":", 0) == 0) return it->substr(name.size() + 1);
    return std::string();
}

// An empty argument leaves the colon out, so sending an empty chat text is recorded as plain
// "chat_send": count() still finds it, last() does not. Slots that need an empty value to show up
// there pass "-" instead.
void FakeNetplay::log(const std::string& name, const std::string& arg)
{
    calls.push_back(arg.empty() ? name : name + ":" + arg);
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of the
// callback struct; everything they need comes through u. Getters read the script fields when
// called, so a test can change a field at any time and the next call sees it. Most commands only
// record themselves: connect, for example, does not set connected, and the test moves the script
// on by hand.
FakeNetplay::FakeNetplay()
{
    cb.user = static_cast<MorvexNetUser>(reinterpret_cast<uintptr_t>(this));
    // The pointer refers to the string inside the script, so it holds only until url is next
    // changed or the fake is destroyed.
    cb.lobby_url = [](MorvexNetUser u) { return F(u)->url.c_str(); };
    cb.set_lobby_url = [](MorvexNetUser u, const char* url) { F(u)->log("set_lobby_url", url); };
    cb.connect = [](MorvexNetUser u) { F(u)->log("connect"); };
    cb.connected = [](MorvexNetUser u) { return F(u)->connected; };
    cb.connecting = [](MorvexNetUser u) { return F(u)->connecting; };
    cb.pump = [](MorvexNetUser u) { F(u)->log("pump"); };
    cb.set_display_name = [](MorvexNetUser u, const char* n) { F(u)->log("set_display_name", n); };
    cb.request_list = [](MorvexNetUser u) { F(u)->log("request_list"); };
    cb.list_count = [](MorvexNetUser u) { return static_cast<int>(F(u)->lobbies.size()); };
    cb.list_get = [](MorvexNetUser u, int i, MorvexLauncherCNetplayLobby* out) { return get_row(F(u)->lobbies, i, out); };
    // The call is recorded before the answer is worked out, so a lookup that fails on an empty
    // local_addr is counted too.
    cb.local_address = [](MorvexNetUser u, char* buf, int cap) {
        F(u)->log("local_address");
        return copy_text(F(u)->local_addr, buf, cap);
    };
    cb.public_address = [](MorvexNetUser u, char* buf, int cap) {
        F(u)->log("public_address");
        return copy_text(F(u)->public_addr, buf, cap);
    };
    // Recorded as name|endpoint|lan|players, so a room "R" at endpoint "E" with lan 1 and 2
    // players gives "create_lobby:R|E|1|2". The two unnamed parameters are left out of the record,
    // and in_lobby is not changed by a successful result.
    cb.create_lobby = [](MorvexNetUser u, const char* name, const char* endpoint, const char*,
                         const MorvexLauncherCSettings*, int lan, int players) {
        F(u)->log("create_lobby", std::string(name) + "|" + endpoint + "|" + std::to_string(lan) + "|" +
                                      std::to_string(players));
        return F(u)->create_result;
    };
    // Recorded as lobby id|password length|bind. The lobby and both strings are read directly, so
    // they must not be null; a lobby without a password is joined with "" and shows length 0.
    cb.join_lobby = [](MorvexNetUser u, const MorvexLauncherCNetplayLobby* l, const char* password, const char* bind) {
        // The password is recorded by length only, as a host that keeps it to itself.
        F(u)->log("join_lobby", std::string(l->id) + "|" + std::to_string(std::strlen(password)) + "|" + bind);
        return F(u)->join_result;
    };
    cb.leave_lobby = [](MorvexNetUser u, int) { F(u)->log("leave_lobby"); };
    cb.in_lobby = [](MorvexNetUser u) { return F(u)->in_lobby; };
    cb.is_host = [](MorvexNetUser u) { return F(u)->is_host; };
    cb.member_count = [](MorvexNetUser u) { return static_cast<int>(F(u)->members.size()); };
    cb.member_get = [](MorvexNetUser u, int i, MorvexLauncherCNetplayMember* out) { return get_row(F(u)->members, i, out); };
    // The record reads "from>to" in argument order, such as "2>0". The members list keeps its
    // order, so a test that wants to see the new seating has to rearrange it.
    cb.move_member = [](MorvexNetUser u, int a, int b) {
        F(u)->log("move_member", std::to_string(a) + ">" + std::to_string(b));
        return 0;
    };
    cb.set_ready = [](MorvexNetUser u, int r) { F(u)->log("set_ready", std::to_string(r)); };
    cb.request_start = [](MorvexNetUser u, const MorvexLauncherCSettings*) {
        F(u)->log("request_start");
        return F(u)->start_result;
    };
    cb.launch_pending = [](MorvexNetUser u) { return F(u)->launch_pending; };
    cb.clear_launch = [](MorvexNetUser u) {
        F(u)->log("clear_launch");
        F(u)->launch_pending = 0;
    };
    // The launch record is copied out even when nothing is pending; only the return value tells
    // whether it counts. Peeking does not use it up, so repeated calls give the same answer until
    // clear_launch resets the flag.
    cb.peek_launch = [](MorvexNetUser u, MorvexLauncherCNetplayLaunch* out) {
        *out = F(u)->launch;
        return F(u)->launch_pending;
    };
    cb.host_address_get = [](MorvexNetUser u, int i, MorvexLauncherCNetplayHostAddress* out) {
        return get_row(F(u)->addresses, i, out);
    };
    cb.kick = [](MorvexNetUser u, int s) { F(u)->log("kick", std::to_string(s)); };
    cb.last_error = [](MorvexNetUser u) { return F(u)->error.c_str(); };
    // Clearing empties the very string whose pointer last_error returned, so a caller that wants
    // to keep the text must copy it first.
    cb.clear_last_error = [](MorvexNetUser u) {
        F(u)->log("clear_last_error");
        F(u)->error.clear();
    };
    cb.input_delay = [](MorvexNetUser u) { return F(u)->delay; };
    // Records the request only; input_delay goes on answering with the scripted delay. The
    // rollback and prediction setters below work the same way.
    cb.set_input_delay = [](MorvexNetUser u, int f) { F(u)->log("set_input_delay", std::to_string(f)); };
    cb.room_max_players = [](MorvexNetUser u) { return F(u)->room_max; };
    cb.rollback_enabled = [](MorvexNetUser u) { return F(u)->rollback; };
    cb.set_rollback_enabled = [](MorvexNetUser u, int on) { F(u)->log("set_rollback_enabled", std::to_string(on)); };
    cb.input_prediction = [](MorvexNetUser u) { return F(u)->prediction; };
    cb.set_input_prediction = [](MorvexNetUser u, int f) { F(u)->log("set_input_prediction", std::to_string(f)); };
    cb.link_available = [](MorvexNetUser u) { return F(u)->link_available; };
    cb.lobby_kind = [](MorvexNetUser u) { return F(u)->lobby_kind; };
    // Unlike the setters that only record, this one writes the script field and leaves no entry in
    // calls, so a test checks lobby_kind itself.
    cb.set_lobby_kind = [](MorvexNetUser u, int k) { F(u)->lobby_kind = k; };
    cb.mod_offer_count = [](MorvexNetUser u) { return static_cast<int>(F(u)->plan.size()); };
    cb.mod_offer_get = [](MorvexNetUser u, int i, MorvexLauncherCNetplayModOffer* out) { return get_row(F(u)->plan, i, out); };
    cb.missing_mod_count = [](MorvexNetUser u) { return F(u)->missing_mods; };
    cb.mod_transfer_available = [](MorvexNetUser u) { return F(u)->transfer_available; };
    cb.seat_move_self = [](MorvexNetUser u, int s) {
        F(u)->log("seat_move_self", std::to_string(s));
        return 0;
    };
    cb.seat_swap_request = [](MorvexNetUser u, int s) {
        F(u)->log("seat_swap_request", std::to_string(s));
        return 0;
    };
    // name and slot are written only when a request is waiting. Reading it does not consume it: it
    // is reported again on each call until seat_swap_respond clears it.
    cb.seat_swap_incoming = [](MorvexNetUser u, char* name, int cap, int* slot) {
        if (F(u)->swap_incoming == 0) return 0;
        std::snprintf(name, static_cast<size_t>(cap), "%s", F(u)->swap_name.c_str());
        *slot = F(u)->swap_slot;
        return 1;
    };
    // Either answer ends the waiting request; which one was given can be seen only in the record.
    cb.seat_swap_respond = [](MorvexNetUser u, int a) {
        F(u)->log("seat_swap_respond", std::to_string(a));
        F(u)->swap_incoming = 0;
    };
    cb.spectators_enabled = [](MorvexNetUser u) { return F(u)->spectators_enabled; };
    cb.max_spectators = [](MorvexNetUser u) { return F(u)->max_spectators; };
    cb.spectator_seat_base = [](MorvexNetUser u, int) { return F(u)->spectator_base; };
    // The sent line is not added to chat, so a test that expects an echo adds the row itself.
    // chat_result is shared with server_chat_send, which means both sends succeed or fail
    // together.
    cb.chat_send = [](MorvexNetUser u, const char* t) {
        F(u)->log("chat_send", t);
        return F(u)->chat_result;
    };
    cb.chat_count = [](MorvexNetUser u) { return static_cast<int>(F(u)->chat.size()); };
    cb.chat_get = [](MorvexNetUser u, int i, MorvexLauncherCNetplayChatLine* out) { return get_row(F(u)->chat, i, out); };
    cb.online_count = [](MorvexNetUser u) { return static_cast<int>(F(u)->online.size()); };
    cb.online_get = [](MorvexNetUser u, int i, MorvexLauncherCNetplayOnlinePlayer* out) {
        return get_row(F(u)->online, i, out);
    };
    cb.server_chat_send = [](MorvexNetUser u, const char* t) {
        F(u)->log("server_chat_send", t);
        return F(u)->chat_result;
    };
    cb.server_chat_count = [](MorvexNetUser u) { return static_cast<int>(F(u)->server_chat.size()); };
    cb.server_chat_get = [](MorvexNetUser u, int i, MorvexLauncherCNetplayChatLine* out) {
        return get_row(F(u)->server_chat, i, out);
    };
    // The comparison is exact and case-sensitive: with "Bad" in the list, "bad" is accepted.
    cb.name_rejected = [](MorvexNetUser u, const char* n) {
        for (const std::string& r : F(u)->rejected_names)
            if (r == n) return 1;
        return 0;
    };
    cb.sign_in_available = [](MorvexNetUser u) { return F(u)->sign_in_available; };
    cb.sign_in_start = [](MorvexNetUser u) {
        F(u)->log("sign_in_start");
        return 1;
    };
    cb.sign_in_state = [](MorvexNetUser u) { return F(u)->sign_in_state; };
    cb.account_name = [](MorvexNetUser u) { return F(u)->account.c_str(); };
    // Only the first id and the reason are kept, as "id|reason"; with n at 0 the ids array is not
    // read and the entry becomes "|reason".
    cb.report_chat = [](MorvexNetUser u, const char* const* ids, int n, const char* reason, const char*) {
        F(u)->log("report_chat", std::string(n > 0 ? ids[0] : "") + "|" + reason);
        return F(u)->report_result;
    };
    // An empty list is written as "-", so that last("set_blocks") can tell a cleared list from no
    // call at all.
    cb.set_blocks = [](MorvexNetUser u, const char* list) { F(u)->log("set_blocks", list[0] != '\0' ? list : "-"); };
    cb.lan_scan = [](MorvexNetUser u, int mode) { F(u)->log("lan_scan", std::to_string(mode)); };
    cb.automatch_available = [](MorvexNetUser u) { return F(u)->automatch_available; };
    cb.automatch_ruleset_count = [](MorvexNetUser u) { return static_cast<int>(F(u)->rulesets.size()); };
    cb.automatch_ruleset_get = [](MorvexNetUser u, int i, MorvexLauncherCNetplayRuleset* out) {
        return get_row(F(u)->rulesets, i, out);
    };
    cb.automatch_queue = [](MorvexNetUser u, const char* id) {
        F(u)->log("automatch_queue", id[0] != '\0' ? id : "-");
        return 0;
    };
    cb.automatch_cancel = [](MorvexNetUser u) { F(u)->log("automatch_cancel"); };
    cb.automatch_state = [](MorvexNetUser u) { return F(u)->automatch_state; };
    cb.automatch_queued_secs = [](MorvexNetUser u) { return F(u)->automatch_secs; };
    cb.automatch_pool = [](MorvexNetUser u) { return F(u)->automatch_pool; };
    cb.automatch_respond = [](MorvexNetUser u, int a) { F(u)->log("automatch_respond", std::to_string(a)); };
    // Any nonzero lan picks entry 1, so the index stays inside the two-element array.
    cb.room_max_players_for = [](MorvexNetUser u, int lan) { return F(u)->room_max_for[lan != 0 ? 1 : 0]; };
    // The answer is -1 whatever the count, and no script field changes it.
    cb.set_max_players = [](MorvexNetUser u, int n) {
        F(u)->log("set_max_players", std::to_string(n));
        return -1;
    };
    cb.prime_a = [](MorvexNetUser u, int v) { F(u)->log("prime_a", std::to_string(v)); };
    cb.prime_b = [](MorvexNetUser u, int v) { F(u)->log("prime_b", std::to_string(v)); };
    cb.set_game_selected = [](MorvexNetUser u, int s) { F(u)->log("set_game_selected", std::to_string(s)); };
    cb.set_memcard_offer = [](MorvexNetUser u, int has, int state) {
        F(u)->log("set_memcard_offer", std::to_string(has) + "|" + std::to_string(state));
    };
    cb.memcard_sharing = [](MorvexNetUser u) { return F(u)->guest_cards; };
    cb.set_memcard_slot2 = [](MorvexNetUser u, int on) { F(u)->log("set_memcard_slot2", std::to_string(on)); };
    cb.mod_download = [](MorvexNetUser u, int i) {
        F(u)->log("mod_download", std::to_string(i));
        return F(u)->download_result;
    };
    // Looks in download_state and not in plan, so a plan row without a matching state entry gives
    // -1, as does a negative index.
    cb.mod_download_state = [](MorvexNetUser u, int i) {
        const std::vector<int>& d = F(u)->download_state;
        return i >= 0 && static_cast<size_t>(i) < d.size() ? d[static_cast<size_t>(i)] : -1;
    };
}

// Sets one function pointer in cb to null, which is how a host without that feature looks to the
// screens. The constructor fills the slots, so this comes after construction, and nothing puts the
// slot back.
void FakeNetplay::drop(const char* name)
{
// One macro argument yields both the text name and the member offset, so the two cannot drift
// apart. A slot can be dropped only if it is listed in this table.
#define SLOT(n) {#n, offsetof(MorvexLauncherCNetplayCallbacks, n)}
    static const struct {
        const char* name;
        size_t      offset;
    } kSlots[] = {SLOT(connected),      SLOT(connecting),     SLOT(local_address),   SLOT(public_address),
                  SLOT(host_address_get), SLOT(in_lobby),     SLOT(create_lobby),    SLOT(join_lobby),
                  SLOT(seat_swap_request), SLOT(room_max_players), SLOT(online_count), SLOT(chat_send),
                  SLOT(set_blocks),      SLOT(sign_in_state),  SLOT(room_max_players_for), SLOT(memcard_sharing),
                  SLOT(set_memcard_offer)};
#undef SLOT
    for (const auto& s : kSlots)
        if (std::strcmp(s.name, name) == 0) {
            // The slots have different function pointer types, so the null is written as raw bytes
            // at the offset. This relies on a function pointer having the size and null pattern of
            // a void*.
            void* null = nullptr;
            std::memcpy(reinterpret_cast<char*>(&cb) + s.offset, &null, sizeof null);
            return;
        }
    // A misspelt or unlisted name stops the whole test program; otherwise the test would go on
    // with the slot still present and prove nothing.
    std::fprintf(stderr, "FakeNetplay::drop: no slot %s\n", name);
    std::abort();
}

// The record starts zeroed, so fields not set here are 0 or empty. Texts longer than their arrays
// are cut and stay terminated.
MorvexLauncherCNetplayLobby lobby(const char* id, const char* name, int players, int max, int locked, int link_kind)
{
    MorvexLauncherCNetplayLobby l{};
    std::snprintf(l.id, sizeof l.id, "%s", id);
    std::snprintf(l.name, sizeof l.name, "%s", name);
    l.players = players;
    l.max_players = max;
    l.locked = locked;
    l.link_kind = link_kind;
    // Fixed at -1 and not a parameter; a test that needs another latency sets it on the returned
    // row.
    l.latency_ms = -1;
    return l;
}

MorvexLauncherCNetplayMember member(int seat, const char* name, int local, int host, int ready, int latency)
{
    MorvexLauncherCNetplayMember r{};
    r.seat = seat;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    // The account id is derived from the name, so "Ann" becomes "acct-Ann" and two members with
    // the same name share one id.
    std::snprintf(r.account_id, sizeof r.account_id, "acct-%s", name);
    r.is_local = local;
    r.host = host;
    r.ready = ready;
    r.latency_ms = latency;
    return r;
}

}  // namespace views_test
