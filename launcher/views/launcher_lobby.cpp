// launcher_lobby.cpp - the netplay lobby (view 7): the room's seats and
// spectator table, who is ready, who lacks files, latencies, the BIOS the
// match will use, the room chat, seat moves by dragging a row, swap
// requests, and the "Game ROM needed" prompt.
//
// All room state lives behind the host's netplay table; np_lobby_snapshot
// reads it once a frame and the view draws from that copy. The view keeps
// only the swap-decline deadline and the ROM-dismissed flag of its own.
//
// In a PlayStation room P2 may bring their own memory card: their slot-1
// card becomes slot 2 on every console for the match. The card icon on
// P2's row says where that stands and lets P2 offer the card and the host
// allow or refuse guest cards; the host's table does the rest.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "views/emoji_text.h"
#include "views/launcher_netplay.h"
#include "views/launcher_pickers.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

// Each frame draw_lobby pumps the host's callback table, reports the local card and game to it,
// takes one LobbySnapshot and draws the seats, chat and popups from that copy. Clicks and drops go
// back through the callbacks, and their effect shows once a later snapshot reads it. Players and
// spectators share one slot numbering: players count from 0 and spectators from
// first_spectator_slot, and find_slot turns a slot into a record. Most callbacks are optional, so
// a null pointer is tested before the call and removes or replaces the feature.
static const char* T(const char* s) { return launcher_i18n_text(s); }

static double s_swap_decline_until;    // ImGui time until which seat requests are declined
static bool   s_lobby_rom_dismissed;   // "Later" in "Game ROM needed"

// A deadline of 0 means that no declining is in force, since np_lobby_swap_auto_declined asks
// whether the current time lies before it.
void np_lobby_reset(void)
{
    s_swap_decline_until = 0.0;
    s_lobby_rom_dismissed = false;
}

static bool psx_profile(const LauncherModel* m) { return launcher_model_profile_is(m, "psx") != 0; }

// Adds text to a list held in buf, with the separator only when something is already there: "A"
// and then "B" with ", " give "A, B". The buffer must already be terminated, which the snapshot's
// memset ensures. Text that does not fit is cut, and a full buffer is left as it is.
static void append(char* buf, size_t size, const char* sep, const char* text)
{
    const size_t len = std::strlen(buf);
    if (len + 1 >= size) return;
    std::snprintf(buf + len, size - len, "%s%s", len > 0 ? sep : "", text);
}

//---- the snapshot ----------------------------------------------------------------------------------------------
void np_lobby_snapshot(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, LobbySnapshot* out)
{
    // Clearing first means that the early return below leaves a valid empty snapshot, with
    // capacity 0, nobody seated and empty texts. That return is also taken when cb is not the
    // table np_callbacks gives for this model now.
    std::memset(out, 0, sizeof *out);
    if (cb == nullptr || cb != np_callbacks(m)) return;
    out->is_host = cb->is_host != nullptr && cb->is_host(cb->user) != 0;
    const int records = cb->member_count != nullptr ? cb->member_count(cb->user) : 0;
    const int reported = cb->room_max_players != nullptr ? cb->room_max_players(cb->user) : 0;
    int cap;
    // A reported size of 0 or 1 counts as unknown. A real one is remembered in the model, so
    // frames in which the host reports nothing keep the last known size before falling back to the
    // launcher's own maximum.
    if (reported > 1) {
        m->np_room_size = reported;
        cap = reported;
    } else {
        cap = m->np_room_size > 0 ? m->np_room_size : launcher_model_netplay_room_max_players(m, m->np_online_room ? 0 : 1);
        if (m->np_room_size <= 0 && m->np_online_room) cap = launcher_model_netplay_room_max_players(m, 0);
    }
    // Keeps the capacity within 2..8, so 12 becomes 8 and 0 becomes 2. The upper bound matches the
    // seats 0..7 that the record loop below accepts.
    if (cap > 8) cap = 8;
    if (cap <= 1) cap = 2;
    out->capacity = cap;
    if (cb->spectators_enabled != nullptr && cb->spectators_enabled(cb->user) != 0) {
        int n = cb->max_spectators != nullptr ? cb->max_spectators(cb->user) : 0;
        out->spectator_count = n < 0 ? 0 : n > 4 ? 4 : n;
        out->first_spectator_slot = cb->spectator_seat_base != nullptr ? cb->spectator_seat_base(cb->user, 0) : 0;
        // Slot 0 belongs to the players, so a spectator base below 1 cannot be told apart from
        // their seats. The spectator table is then dropped altogether.
        if (out->first_spectator_slot < 1) out->spectator_count = 0;
    }
    for (int i = 0; i < records; i++) {
        if (cb->member_get == nullptr) break;
        MorvexLauncherCNetplayMember r{};
        if (cb->member_get(cb->user, i, &r) == 0) continue;
        // The three texts are used as C strings from here on, so a terminator is forced into their
        // last byte whatever the callback wrote.
        r.name[sizeof r.name - 1] = r.account_id[sizeof r.account_id - 1] = '\0';
        r.files_needed[sizeof r.files_needed - 1] = '\0';
        if (r.spectator != 0) {
            // Spectator seats arrive in the shared numbering. With base 8, seat 9 becomes index 1,
            // and a seat outside the table is ignored.
            const int k = r.seat - out->first_spectator_slot;
            if (k >= 0 && k < out->spectator_count) {
                out->spectators[k] = r;
                out->spectator_occupied[k] = r.name[0] != '\0';
            }
        } else if (r.seat >= 0 && r.seat <= 7) {
            // When two records name the same seat, the later one wins. A record with an empty name
            // is stored but leaves the seat open.
            out->seats[r.seat] = r;
            out->seat_occupied[r.seat] = r.name[0] != '\0';
        }
    }
    // Counts only seats below the capacity, so a record stored for a higher seat affects neither
    // the totals nor the name lists. Spectators are left out as well.
    for (int s = 0; s < cap; s++) {
        if (!out->seat_occupied[s]) continue;
        out->seated++;
        const MorvexLauncherCNetplayMember& r = out->seats[s];
        // The host counts as seated but is skipped for the missing-files and not-ready lists.
        if (r.host != 0) continue;
        // Lists remote players only; the local player's files are collected separately below.
        // Missing mods take precedence, as they do in seat_status, so such a player is not listed
        // for files too.
        if (r.game_selected != 0 && r.is_local == 0 && r.missing_mods == 0 && r.missing_files > 0) {
            out->missing_files_seats++;
            const std::string labels = lobby_files_labels(m, r.files_needed);
            char item[200];
            std::snprintf(item, sizeof item, "%s (%s)", r.name, labels.c_str());
            append(out->missing_files_text, sizeof out->missing_files_text, ", ", item);
        }
        // Missing files alone do not put a player here: one who is ready and lacks only files
        // appears in the files list but not among the not-ready names.
        if (r.ready == 0 || (r.game_selected != 0 && r.missing_mods > 0)) {
            out->not_ready++;
            append(out->not_ready_names, sizeof out->not_ready_names, ", ", r.name);
        }
    }
    LobbyMissingFile files[16];
    // The returned count also bounds the loop that indexes files, so it must stay within the 16
    // entries passed in.
    out->local_missing_files = lobby_local_missing_files(m, cb, files, 16);
    for (int i = 0; i < out->local_missing_files; i++)
        append(out->local_missing_text, sizeof out->local_missing_text, ", ", files[i].resource.label);
    out->cannot_launch = launcher_model_can_launch(m) == 0;
    // Two linked consoles need four seats, so smaller rooms do not ask and keep the false set by
    // the memset.
    if (cap > 3) out->link_mode = cb->lobby_kind != nullptr && cb->lobby_kind(cb->user) != 0;
}

//---- seats -------------------------------------------------------------------------------------------------------
const char* np_lobby_link_note(const LobbySnapshot& s)
{
    // Console B is seats 2 and 3, and the note appears only when both are empty or absent. With
    // capacity 4 and just seat 3 taken there is no note. The result is a string literal or null,
    // so callers have nothing to free.
    if (!s.link_mode) return nullptr;
    if (s.capacity < 3 || (!s.seat_occupied[2] && (s.capacity == 3 || !s.seat_occupied[3])))
        return "Console B is empty — the match will start as a standard 2-player race.";
    return nullptr;
}

// The record of a slot, in the players' or the spectators' table; null when none.
static const MorvexLauncherCNetplayMember* find_slot(const LobbySnapshot& s, int slot, bool* occupied, bool* spectator)
{
    // With capacity 4, base 4 and 2 spectators, slot 3 is seats[3], slot 5 is spectators[1] and
    // slot 6 has no record. The two flags are written only on success, so callers initialise them.
    // The pointer leads into the snapshot and is valid as long as that is.
    if (slot >= 0 && slot < s.capacity && (s.spectator_count == 0 || slot < s.first_spectator_slot)) {
        *occupied = s.seat_occupied[slot] != 0;
        *spectator = false;
        return &s.seats[slot];
    }
    const int k = slot - s.first_spectator_slot;
    if (s.spectator_count > 0 && k >= 0 && k < s.spectator_count) {
        *occupied = s.spectator_occupied[k] != 0;
        *spectator = true;
        return &s.spectators[k];
    }
    return nullptr;
}

// Tells what a drop would mean without calling the host. It looks only at the target: an open seat
// is a request, a taken one a swap, and the same or an unknown slot nothing. Whether the move is
// permitted is decided in np_lobby_drop.
LobbyDrop np_lobby_drop_action(const LobbySnapshot& s, int from_slot, int to_slot)
{
    if (from_slot == to_slot) return LOBBY_DROP_NOTHING;
    bool occ = false, spec = false;
    const MorvexLauncherCNetplayMember* target = find_slot(s, to_slot, &occ, &spec);
    if (target == nullptr) return LOBBY_DROP_NOTHING;
    return occ ? LOBBY_DROP_SWAP : LOBBY_DROP_REQUEST;
}

// Replaces the previous message. draw_seats shows the text for as long as it is not empty, so it
// stays up until something overwrites or clears it.
static void lobby_msg(LauncherModel* m, const char* text)
{
    std::snprintf(m->np_lobby_message, sizeof m->np_lobby_message, "%.159s", text);
}

// Carries out a drop by who is being dragged. Another player can be moved only by the host,
// directly. The local player asks for a swap when the target is taken and otherwise asks to move,
// after the checks on a spectating host. Failures end up in the lobby message.
void np_lobby_drop(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, const LobbySnapshot& s, int from_slot,
                   int to_slot)
{
    if (cb == nullptr || from_slot == to_slot) return;
    bool from_occ = false, from_spec = false, to_occ = false, to_spec = false;
    const MorvexLauncherCNetplayMember* from = find_slot(s, from_slot, &from_occ, &from_spec);
    const MorvexLauncherCNetplayMember* to = find_slot(s, to_slot, &to_occ, &to_spec);
    // The drag carries just a slot number, so its occupant is looked up in the current snapshot.
    // If the seat emptied while the drag was under way, nothing happens.
    if (from == nullptr || to == nullptr || !from_occ) return;
    const char* prefix = to_spec ? "S" : "P";
    // Builds the number used in the messages, counted from 1 within its table: with base 8, slot 9
    // reads S2, while player slot 1 reads P2.
    const int row = to_spec ? to_slot - s.first_spectator_slot + 1 : to_slot + 1;
    char buf[200];
    // A nonzero result from move_member means failure. Without that callback this does nothing and
    // gives no message.
    auto move = [&] {
        if (cb->move_member != nullptr && cb->move_member(cb->user, from_slot, to_slot) != 0) {
            std::snprintf(buf, sizeof buf, "Could not move %s to %s%d.", from->name, prefix, row);
            lobby_msg(m, buf);
        }
    };
    const char* no_spectating_host = "This room cannot run the match with the host in the spectator table.";
    if (from->is_local == 0) {
        if (s.is_host) move();
        return;
    }
    // A host entering or leaving the spectator table goes through move_member when the room
    // supports a spectating host. If it does not, entering is refused, while leaving falls through
    // to the ordinary seat requests below.
    if (s.is_host && (from_spec || to_spec)) {
        if (cb->host_can_spectate != nullptr && cb->host_can_spectate(cb->user) != 0 && cb->move_member != nullptr) {
            move();
            return;
        }
        if (to_spec) {
            lobby_msg(m, no_spectating_host);
            return;
        }
    }
    // A swap works both ways: a spectator taking the host's seat would put the host in the
    // spectator table. The swap is therefore refused unless the room can run that way.
    if (!s.is_host && from_spec && to_occ && to->host != 0 &&
        !(cb->host_can_spectate != nullptr && cb->host_can_spectate(cb->user) != 0)) {
        lobby_msg(m, no_spectating_host);
        return;
    }
    // A taken seat needs its occupant's consent, so this only sends a request, and draw_seats
    // follows the answer through seat_swap_outgoing. For both requests 0 means that the call was
    // accepted.
    if (to_occ) {
        if (cb->seat_swap_request == nullptr) {
            std::snprintf(buf, sizeof buf, "%s%d is taken.", prefix, row);
            lobby_msg(m, buf);
        } else if (cb->seat_swap_request(cb->user, to_slot) != 0) {
            std::snprintf(buf, sizeof buf, "Could not ask %s to swap seats.", to->name);
            lobby_msg(m, buf);
        }
    } else if (cb->seat_move_self == nullptr || cb->seat_move_self(cb->user, to_slot) != 0) {
        std::snprintf(buf, sizeof buf, "Could not move to %s%d (seat refused by the host).", prefix, row);
        lobby_msg(m, buf);
    }
}

bool np_lobby_swap_auto_declined(double now) { return now < s_swap_decline_until; }

// Answers the present request with no and starts the decline period even if there is no respond
// callback. Pressed at time 100, it declines requests until just before 130.
void np_lobby_keep_seat(const MorvexLauncherCNetplayCallbacks* cb, double now)
{
    if (cb != nullptr && cb->seat_swap_respond != nullptr) cb->seat_swap_respond(cb->user, 0);
    s_swap_decline_until = now + 30.0;
}

// The first matching case wins, so a host is "Host" whatever else the record says. The comma
// expressions set a flag and then return the text. With neither flag set, draw_seat_row uses the
// warning colour. That function also compares the result with "Needs files" to choose a tooltip,
// so a change of this wording must be made there too.
static const char* seat_status(const MorvexLauncherCNetplayMember& r, bool spectator_table, bool* good, bool* muted)
{
    *good = false;
    *muted = false;
    if (r.host != 0) return *good = true, "Host";
    if (spectator_table) return *muted = true, "Watching";
    if (r.game_selected == 0) return r.ready != 0 ? (*good = true, "Connected") : "Not ready";
    if (r.missing_mods > 0) return "Needs mods";
    if (r.missing_files > 0) return "Needs files";
    if (r.ready != 0) return *good = true, "Connected";
    return "Not ready";
}

//---- P2's memory card -------------------------------------------------------------------------------------------
// The seat record's three card words, by their place in the record: the
// player's launcher can bring a card, a card is in their slot 1, and they
// offer it for the match.
struct SeatCard {
    bool capable, has_card, offered;
};
// The record's field names do not match these meanings: card_offered fills capable, and card_slot2
// fills offered. Reading the cards through this helper keeps that mapping in one place.
static SeatCard seat_card(const MorvexLauncherCNetplayMember& r)
{
    return SeatCard{r.card_offered != 0, r.card_present != 0, r.card_slot2 != 0};
}

static bool guest_cards_allowed(const MorvexLauncherCNetplayCallbacks* cb)
{
    // A host table without this callback has no such switch, which counts as allowed.
    return cb->memcard_sharing == nullptr || cb->memcard_sharing(cb->user) != 0;
}

// P2's card is in the match: allowed by the host, and offered by a player
// whose launcher can bring it and who has one.
static bool p2_card_in(const MorvexLauncherCNetplayCallbacks* cb, const MorvexLauncherCNetplayMember& r)
{
    const SeatCard c = seat_card(r);
    return guest_cards_allowed(cb) && c.offered && c.has_card && c.capable;
}

// What the icon says about P2's card (tip: at least 400 bytes).
static void p2_card_tip(const MorvexLauncherCNetplayMember& r, bool allowed, bool in, bool clickable, bool host,
                        char* tip, size_t size)
{
    // The order of the cases matters. Once has_card is tested, the card is known not to be in the
    // match, the launcher can bring one and guest cards are allowed, so the one thing left is that
    // it has not been offered. Translations of the formats must keep the same %s arguments.
    const SeatCard c = seat_card(r);
    const bool local = r.is_local != 0;
    if (in)
        std::snprintf(tip, size,
                      T("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                        "match. The host's slot-2 card is not used.%s"),
                      r.name, clickable ? T("\nClick to turn it off.") : "");
    else if (!c.capable)
        std::snprintf(tip, size, T("%s's launcher cannot bring a memory card (older build)."), r.name);
    else if (!allowed)
        std::snprintf(tip, size,
                      T("Guest memory cards are turned off by the host — the match uses the\nhost's slot choices "
                        "only.%s"),
                      host ? T("\nClick to allow P2's card.") : "");
    else if (c.has_card && local)
        std::snprintf(tip, size, "%s",
                      T("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for "
                        "games like Brindlecard where each\nplayer duels from their own card). Click to turn it on."));
    else if (c.has_card)
        std::snprintf(tip, size, T("%s has a memory card but has not offered it. Only %s can turn\nthat on."), r.name,
                      r.name);
    else if (local)
        std::snprintf(tip, size, "%s",
                      T("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                        "match."));
    else
        std::snprintf(tip, size, T("%s has no slot-1 memory card to bring."), r.name);
}

// The card icon beside P2's name. P2 offers or withdraws their card; the
// host allows guest cards, or turns an offered card off; nobody else acts.
static void draw_p2_card(const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb, const LobbySnapshot& s,
                         const MorvexLauncherCNetplayMember& r)
{
    const SeatCard c = seat_card(r);
    const bool allowed = guest_cards_allowed(cb);
    const bool in = p2_card_in(cb, r);
    const bool local = r.is_local != 0;
    // The local player may change the offer even while guest cards are turned off. For someone
    // else's card, the host can click to allow guest cards or to turn off an offered card, but
    // cannot make the offer for that player.
    const bool clickable = local ? c.capable && c.has_card
                                 : s.is_host && (!allowed || (c.capable && c.has_card && c.offered));
    ImGui::SameLine(0.0f, 8.0f);
    // The position is read before the invisible button moves the cursor on. The button takes the
    // space and the input, and the icon is then painted over it through the draw list.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a(at.x + 3.0f, at.y + 1.0f), b(at.x + 23.0f, at.y + 17.0f);
    const ImU32 ink = in ? im_u32(th.accent) : im_u32(th.text_muted, clickable ? 1.0f : 0.6f);
    if (in) dl->AddRectFilled(a, b, im_u32(th.accent, hovered ? 0.55f : 0.35f), 2.0f);
    dl->AddRect(a, b, ink, 2.0f, 0, 1.5f);
    for (int k = 0; k < 4; k++) {   // the card's contacts
        const float x = a.x + 5.0f + 3.0f * static_cast<float>(k);
        dl->AddLine(ImVec2(x, a.y + 3.0f), ImVec2(x, a.y + 7.0f), ink, 1.0f);
    }
    char tip[512];
    p2_card_tip(r, allowed, in, clickable, s.is_host, tip, sizeof tip);
    if (hovered) {
        ImGui::SetTooltip("%s", tip);
        if (clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    settings_probe_item("p2_memcard", in ? "in" : "out", clickable, tip);
    if (!pressed || !clickable) return;
    // Past the clickable test, the local player's click flips their own offer. The host's click
    // sends 0 when the card is in and 1 when guest cards are off, because the card cannot be in
    // then.
    if (local) {
        if (cb->set_memcard_offer != nullptr) cb->set_memcard_offer(cb->user, c.has_card ? 1 : 0, c.offered ? 0 : 1);
    } else if (cb->set_memcard_slot2 != nullptr) {
        cb->set_memcard_slot2(cb->user, in ? 0 : 1);
    }
}

//---- seat rows and tables ---------------------------------------------------------------------------------------
struct SeatTable {
    // Describes a run of rows borrowed from the snapshot's arrays, which must outlive it. Row i
    // stands for slot first_slot + i, so Console B passes seats + 2 together with first_slot 2.
    // Moving one without the other would send drops and kicks to the wrong slot.
    const MorvexLauncherCNetplayMember* seats;
    const uint8_t*                      occupied;
    int                                 rows, first_slot;
    bool                                spectators;
    const char*                         prefix;
};

static void draw_seat_row(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb,
                          const LobbySnapshot& s, const SeatTable& t, int row)
{
    const int slot = t.first_slot + row;
    const bool occ = t.occupied[row] != 0;
    const MorvexLauncherCNetplayMember& r = t.seats[row];
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", t.prefix, row + 1);
    // The rows use the same widget names, and the slot makes their ids unique. Slots also differ
    // between the player and spectator tables.
    ImGui::PushID(slot);
    ImGui::TableNextRow(0, 42);
    ImGui::TableNextColumn();
    // The row's selectable spans all columns to make the whole row a drop target. The cursor then
    // returns to this position so that the handle and texts lie on top, for which the selectable
    // needs AllowOverlap.
    const ImVec2 cell = ImGui::GetCursorPos();
    ImGui::Selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                      ImVec2(0, 38));
    // Applies to the last item submitted, so it must directly follow the selectable, before the
    // handle is added.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
            int from = 0;
            // Reads back the int slot that the drag source stored below. The type and the payload
            // name must stay the same on both sides.
            std::memcpy(&from, p->Data, sizeof from);
            np_lobby_drop(m, cb, s, from, slot);
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorPos(cell);
    const bool mover = s.is_host && cb->move_member != nullptr;
    // Somebody else's row can be dragged only by a host that has move_member. The local row needs
    // just one of the three ways to move, and np_lobby_drop picks the one that applies.
    const bool draggable = occ && ((r.is_local == 0 && mover) ||
                                   (r.is_local != 0 && (mover || cb->seat_move_self != nullptr ||
                                                        cb->seat_swap_request != nullptr)));
    const ImVec2 g = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 38));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 grip = im_u32(th.text_muted, draggable ? 1.0f : 0.35f);
    for (int l = 0; l < 3; l++) {
        const float y = g.y + 15.0f + 4.0f * static_cast<float>(l);
        dl->AddLine(ImVec2(g.x + 7, y), ImVec2(g.x + 21, y), grip, 1.5f);
    }
    if (draggable) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource()) {
            // Dear ImGui copies the payload, so passing the address of a local variable is fine
            // although the drop happens in a later frame.
            ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &slot, sizeof slot);
            ImGui::Text("%s  %s  %s", label, r.name, r.host != 0 ? "Host" : t.spectators ? "Watching" : "Connected");
            ImGui::EndDragDropSource();
        }
    }
    ImGui::TableNextColumn();
    np_text(th.text, "%s", label);
    ImGui::TableNextColumn();
    if (occ) {
        np_draw_country_flag(&th, r.country);
        char name[96];
        emoji_display(r.name, name, sizeof name);
        np_text(th.text, "%s", name);
        if (r.is_local == 0) np_player_menu(m, th, r.account_id, r.name, nullptr);
        // The card icon belongs to player slot 1 alone, and only on the PlayStation profile with a
        // host that can take the offer.
        if (!t.spectators && slot == 1 && psx_profile(m) && cb->set_memcard_offer != nullptr)
            draw_p2_card(th, cb, s, r);
    } else {
        np_text(th.text_muted, "%s", t.spectators ? "Open seat" : "Open slot");
    }
    ImGui::TableNextColumn();
    if (occ) {
        bool good = false, muted = false;
        const char* st = seat_status(r, t.spectators, &good, &muted);
        np_text(good ? th.ok : muted ? th.text_muted : th.warn, "%s", st);
        // Refers to the status text just drawn. The tooltip cases go in order of precedence, and
        // the BIOS line comes up only when none of the earlier ones applies and the player's BIOS
        // is known.
        if (ImGui::IsItemHovered()) {
            if (std::strcmp(st, "Needs files") == 0)
                ImGui::SetTooltip("Has to select: %s", lobby_files_labels(m, r.files_needed).c_str());
            else if (t.spectators)
                ImGui::SetTooltip("%s", "Runs the match in sync. Its controllers do not reach the game.");
            else if (r.host == 0 && r.ready == 0 && r.missing_mods == 0 && r.missing_files == 0)
                ImGui::SetTooltip("%s", "Has not selected their copy of the game yet.");
            else if (r.bios_known != 0)
                ImGui::SetTooltip("BIOS: %s%s", r.openbios != 0 ? "OpenBIOS" : "SCPH-1001",
                                  r.retail_bios != 0 ? "" : " (no SCPH dump)");
        }
    } else {
        np_text(th.text_muted, "%s", "Waiting");
    }
    ImGui::TableNextColumn();
    // A negative latency means that there is no measurement, so it gets the dash, while 0 is shown
    // as "0 ms". The local player has no latency to show.
    if (occ && r.is_local == 0 && r.latency_ms >= 0)
        np_text(th.text, "%d ms", r.latency_ms);
    else
        np_text(th.text_muted, "%s", "—");
    ImGui::TableNextColumn();
    const bool can_kick = s.is_host && occ && r.host == 0 && cb->kick != nullptr;
    char boot[24], kick_id[40];
    emoji_display("\xF0\x9F\xA5\xBE", boot, sizeof boot);   // the boot emoji
    std::snprintf(kick_id, sizeof kick_id, "%s##%s", boot, can_kick ? "kick" : "kick_off");
    if (can_kick) {
        if (ImGui::Button(kick_id, ImVec2(34, 34))) cb->kick(cb->user, slot);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Kick player");
    } else {
        ImGui::BeginDisabled();
        ImGui::Button(kick_id, ImVec2(34, 34));
        ImGui::EndDisabled();
        // Dear ImGui reports no hover for a disabled item by default, so without this flag the
        // reason would not appear.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            // The first reason that fits is shown. "Kick unavailable" is reached only for a host
            // looking at an occupied seat that is not the host's, which leaves the absent callback
            // as the cause.
            const char* why = !s.is_host                ? "Only the host can kick"
                              : occ && r.host != 0      ? "Cannot kick the host"
                              : occ                     ? "Kick unavailable"
                              : t.spectators            ? "Open seat"
                                                        : "Open slot";
            ImGui::SetTooltip("%s", why);
        }
    }
    ImGui::PopID();
}

static void draw_seat_table(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb,
                            const LobbySnapshot& s, const char* id, const SeatTable& t)
{
    // Unlike a child window, a table is ended only when BeginTable returned true. The six columns
    // set up here must match the six TableNextColumn calls in draw_seat_row.
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(t.spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int i = 0; i < t.rows; i++) draw_seat_row(m, th, cb, s, t, i);
    ImGui::EndTable();
}

static void draw_bios_line(const LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& s)
{
    if (!psx_profile(m)) return;
    const MorvexLauncherCNetplayMember* host = nullptr;
    bool all_scph = true;
    // Looks at player seats only. A host in the spectator table is therefore not found, and the
    // line is left out.
    for (int i = 0; i < s.capacity; i++) {
        if (!s.seat_occupied[i]) continue;
        if (s.seats[i].host != 0) host = &s.seats[i];
        // One seated player whose BIOS is unknown or who has no retail dump is enough to clear the
        // flag. If the host did not choose OpenBIOS, the warning about falling back to it is then
        // shown.
        if (s.seats[i].bios_known == 0 || s.seats[i].retail_bios == 0) all_scph = false;
    }
    if (host == nullptr) return;
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    if (host->openbios != 0 || host->bios_known == 0)
        np_text_wrapped(th.ok, 600, "Host has selected OpenBIOS for this session.%s", note);
    else if (all_scph)
        np_text_wrapped(th.ok, 600, "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", note);
    else
        np_text_wrapped(th.warn, 600, "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s",
                        note);
}

static void draw_seats(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb,
                       const LobbySnapshot& s)
{
    np_text(th.eyebrow, "%s", "PLAYERS");
    ImGui::SameLine(0.0f, 0.0f);
    np_text(th.text_muted, "  %d / %d seated", s.seated, s.capacity);
    if (m->np_lobby_message[0] != '\0') np_text_wrapped(th.warn, ImGui::GetContentRegionAvail().x, "%s", m->np_lobby_message);
    if (s.link_mode) {
        np_text(th.accent, "%s", "VOZ-Avod lobby");
        ImGui::SameLine(0.0f, 0.0f);
        np_text(th.text_muted, "%s", " — two linked consoles, 2 players each");
        np_text(th.text, "%s", "Console A — Players 1 & 2");
        draw_seat_table(m, th, cb, s, "lobby_players_a", SeatTable{s.seats, s.seat_occupied, 2, 0, false, "P"});
        np_text(th.text, "%s", "Console B — Players 3 & 4");
        // Console B gets what is left after the first two seats, up to two rows: capacity 3 gives
        // 1 row, and 4 or 8 give 2.
        const int b_rows = (s.capacity < 4 ? s.capacity : 4) - 2;
        if (b_rows > 0)
            draw_seat_table(m, th, cb, s, "lobby_players_b", SeatTable{s.seats + 2, s.seat_occupied + 2, b_rows, 2, false, "P"});
        if (const char* note = np_lobby_link_note(s)) np_text_wrapped(th.text_muted, 600, "%s", note);
    } else {
        if (s.spectator_count > 0) np_text(th.text_muted, "%s", "Players");
        draw_seat_table(m, th, cb, s, "lobby_players", SeatTable{s.seats, s.seat_occupied, s.capacity, 0, false, "P"});
    }
    if (s.spectator_count > 0) {
        np_text(th.text_muted, "%s", "Spectators");
        draw_seat_table(m, th, cb, s, "lobby_spectators",
                        SeatTable{s.spectators, s.spectator_occupied, s.spectator_count, s.first_spectator_slot, true, "S"});
    }
    if (s.capacity >= 2 && psx_profile(m) && cb->set_memcard_offer != nullptr && s.seat_occupied[1] &&
        p2_card_in(cb, s.seats[1]))
        np_text_wrapped(th.accent, 600, T("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
                        s.seats[1].name);
    if (s.spectator_count > 0) {
        for (int k = 0; k < s.spectator_count; k++)
            if (s.spectator_occupied[k] && s.spectators[k].host != 0)
                np_text_wrapped(th.text_muted, 600, "%s",
                                s.is_host ? "You are hosting from the spectator table: you keep save states and the "
                                            "host controls; your controller is not in the game."
                                          : "The host is spectating and still runs the match.");
    }
    draw_bios_line(m, th, s);
    // The result is a state: 1 is still waiting, 2 is cleared at once without a message, and -1 is
    // a refusal that stays visible until the player presses OK.
    const int swap = cb->seat_swap_outgoing != nullptr ? cb->seat_swap_outgoing(cb->user) : 0;
    if (swap == 1) np_text(th.text_muted, "%s", "Waiting for the other player to accept the seat swap…");
    bool clear = swap == 2;
    if (swap == -1) {
        np_text(th.warn, "%s", "That player kept their seat.");
        ImGui::SameLine();
        clear = ImGui::SmallButton("OK##swapres");
    }
    if (clear && cb->seat_swap_clear != nullptr) cb->seat_swap_clear(cb->user);
    const double now = ImGui::GetTime();
    // Adding 1 after the cast keeps the countdown from showing 0 while requests are still
    // declined: 12.4 seconds left reads 13, and 0.4 reads 1.
    if (now < s_swap_decline_until)
        np_text(th.text_muted, "Declining seat requests for another %d s.", static_cast<int>(s_swap_decline_until - now) + 1);
    if (s.is_host && (cb->move_member != nullptr || cb->kick != nullptr))
        np_text(th.text_muted, "%s",
                s.spectator_count > 0 ? "Drag a row to move a player; drag between the tables to move somebody in or "
                                        "out of play."
                                      : "Drag a row to move a player to another seat.");
}

static void draw_swap_request(LauncherModel* m, const LauncherTheme& th, const MorvexLauncherCNetplayCallbacks* cb,
                              const LobbySnapshot& s)
{
    (void)m;
    if (cb->seat_swap_incoming == nullptr) return;
    char name[64] = {};
    int slot = -1;
    const bool pending = cb->seat_swap_incoming(cb->user, name, sizeof name, &slot) != 0;
    name[sizeof name - 1] = '\0';
    const double now = ImGui::GetTime();
    // Requests within the decline period are answered before the popup can open, so the player
    // does not see them.
    if (pending && np_lobby_swap_auto_declined(now)) {
        if (cb->seat_swap_respond != nullptr) cb->seat_swap_respond(cb->user, 0);
        return;
    }
    const char* title = "Swap seats?";
    // The popup opens only if it is not open yet, since this runs on each frame while the request
    // is pending. Both calls must use the same title, which is the popup's id.
    if (pending && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The request can end while the popup is up, for example when it is withdrawn, and the popup
    // then closes itself. EndPopup is still due because BeginPopupModal returned true.
    if (!pending) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    np_text(th.text, "%s wants to swap seats with you.", name[0] != '\0' ? name : "Another player");
    // The slot stays -1 if the callback gives none, and the sentence about their seat is then left
    // out.
    if (slot >= 0) {
        if (s.spectator_count == 0 || slot < s.first_spectator_slot)
            np_text(th.text_muted, "They are in P%d; you would move there.", slot + 1);
        else
            np_text(th.text_muted, "They are watching from S%d; you would move there and they would take your seat.",
                    slot - s.first_spectator_slot + 1);
    }
    if (np_button(T("Swap"), 120, 32)) {
        if (cb->seat_swap_respond != nullptr) cb->seat_swap_respond(cb->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (np_button(T("Keep my seat"), 140, 32)) {
        np_lobby_keep_seat(cb, now);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void draw_rom_needed(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& s)
{
    const char* title = "Game ROM needed";
    // "Later" holds only while the game cannot be launched. Once it can, the flag is cleared, so a
    // copy that goes missing afterwards brings the prompt back.
    if (!s.cannot_launch) s_lobby_rom_dismissed = false;
    // An open picker takes the prompt away so that the two do not compete. If the player closes it
    // without a usable copy, the prompt returns.
    const bool want = s.cannot_launch && !s_lobby_rom_dismissed && !g_picker.open;
    if (want && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!want) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char* game = m->have_info && m->info.title != nullptr && m->info.title[0] != '\0' ? m->info.title : "this game";
    const char* noun = m->profile != nullptr && m->profile->media_noun != nullptr && m->profile->media_noun[0] != '\0'
                           ? m->profile->media_noun
                           : "ROM";
    np_text_wrapped(th.text, 520, "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                    game, noun);
    if (m->media_loaded && m->media_display_name[0] != '\0')
        np_text_wrapped(th.warn, 520, T("%s is not a recognized copy of %s."), m->media_display_name, game);
    char pick[64];
    std::snprintf(pick, sizeof pick, "Select %s…", noun);
    if (np_button(pick, 180, 32)) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (np_button(T("Later"), 120, 32)) {
        s_lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

//---- the view ------------------------------------------------------------------------------------------------
void draw_lobby(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    np_display_combo(m);
    // Pumping comes before the launch test and the snapshot, so both see what the host has just
    // processed.
    if (cb->pump != nullptr) cb->pump(cb->user);
    if (cb->last_error != nullptr) {
        // np_ingest_last_error writes into np_status. A changed text is moved to the lobby
        // message, where draw_seats shows it, and the previous status is put back.
        char saved[160];
        std::snprintf(saved, sizeof saved, "%s", m->np_status);
        np_ingest_last_error(m, cb);
        if (std::strcmp(saved, m->np_status) != 0) {
            std::snprintf(m->np_lobby_message, sizeof m->np_lobby_message, "%s", m->np_status);
            std::snprintf(m->np_status, sizeof m->np_status, "%s", saved);
        }
    }
    // Reports on each frame whether slot 1 holds an enabled card, so a change on the dashboard
    // gets through. The -1 stands where draw_p2_card sends 0 or 1, so this call carries no choice
    // about the offer.
    if (psx_profile(m) && cb->set_memcard_offer != nullptr)
        cb->set_memcard_offer(cb->user, m->settings.memcard_enabled[0] == 1 ? 1 : 0, -1);
    if (cb->set_game_selected != nullptr) cb->set_game_selected(cb->user, launcher_model_can_launch(m) != 0);
    if (cb->launch_pending != nullptr && cb->launch_pending(cb->user) != 0) np_try_launch(m);
    // Without an in_lobby callback, the model's own online and LAN flags decide. Outside a room
    // the function stops before the snapshot and the popups.
    const bool in_room = cb->in_lobby != nullptr ? cb->in_lobby(cb->user) != 0 : m->np_online_room || m->np_lan_room;
    if (!in_room) {
        np_text(th.text_muted, "%s", "Leaving lobby…");
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    const float avail = ImGui::GetContentRegionAvail().x;
    // From 920 pixels the chat sits beside the seats: 920 minus 380 for the chat and 20 for the
    // gap leaves 520 for them. Narrower windows stack the two, with the seats as high as their
    // content and the chat at 320.
    const bool wide = avail >= 920.0f;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("lobby_seats", ImVec2(wide ? avail - 380.0f - 20.0f : 0.0f, 0.0f),
                          wide ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY))
        draw_seats(m, th, cb, s);
    ImGui::EndChild();
    if (wide)
        ImGui::SameLine(0.0f, 20.0f);
    else
        ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::BeginChild("lobby_side", ImVec2(wide ? 380.0f : 0.0f, wide ? 0.0f : 320.0f))) {
        // The panel needs all three callbacks to send, count and read messages, so if one is
        // absent the notice is shown instead.
        if (cb->chat_send != nullptr && cb->chat_count != nullptr && cb->chat_get != nullptr) {
            const ChatPanelIo io{cb->user, cb->chat_send, cb->chat_count, cb->chat_get};
            draw_chat_panel(m, th, io, "lobby_chat", "CHAT", "Say hello — everyone in the room sees this.",
                            "Message the lobby…", "Chat is not available in this room.", m->np_room_chat_input,
                            &m->np_room_chat_seen, &m->np_room_chat_focus);
        } else {
            np_text(th.eyebrow, "%s", "CHAT");
            np_text(th.text_muted, "%s", "This build does not have lobby chat.");
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // The popups are drawn after the child windows have ended and the transparent background is
    // popped, so they neither inherit that colour nor belong to a child's id scope.
    draw_swap_request(m, th, cb, s);
    draw_rom_needed(m, th, s);
    // The popup about mods and files waits until the local game can launch, so it does not come up
    // together with the ROM prompt.
    if (!s.cannot_launch) draw_lobby_mod_files_popup(m, th, cb, s.is_host);
    draw_lobby_settings_modal(m, th);
    draw_lobby_mods_modal(m, th);
}
