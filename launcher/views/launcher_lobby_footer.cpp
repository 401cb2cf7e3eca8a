// launcher_lobby_footer.cpp - the lobby's footer (leave, room and match
// settings, the lobby's mods, and for the host PLAY) and the "Lobby
// Settings" modal. PLAY derives the match's input delay and prediction from
// the highest peer latency unless the host set them by hand, then asks the
// host's netplay layer to start.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "core/launcher_i18n.h"
#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_model_settings.h"
#include "views/launcher_netplay.h"
#include "views/launcher_views.h"

// The footer and the modal fetch the netplay callbacks on every call and draw nothing when there
// are none. The footer works from a fresh LobbySnapshot, and its buttons raise open flags in
// LauncherModel that the modal acts on when it is drawn. Delay and prediction edits pass through
// setters that clamp the number, store it in the model and forward it to the callbacks.
// np_lobby_play later reads the same model fields to decide what to derive and what to keep. A
// file-level flag, cleared by the footer's settings button, limits the host to one read of the
// callback values per opening.
static const char* T(const char* s) { return launcher_i18n_text(s); }

static bool g_lobby_settings_synced;   // the host's values were read since "Lobby Settings" opened

// Assumes lo <= hi; both bounds are inclusive.
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

//---- the derived match settings ------------------------------------------------------------------------------
int np_auto_input_delay(int d, bool rollback)
{
    // d is a latency in milliseconds and the result a frame count. Rollback uses fixed steps with
    // inclusive upper bounds, so 79 gives 5 and 80 gives 7. A latency of zero or below falls in
    // the first step.
    if (rollback) {
        if (d <= 49) return 4;
        if (d <= 79) return 5;
        if (d <= 119) return 7;
        if (d <= 159) return 8;
        if (d <= 199) return 9;
        return 10;
    }
    // Without rollback, zero latency takes the same 4 frames that 1 ms would give, so 4 is the
    // lowest result of this branch.
    if (d <= 0) return 4;
    // Adding 32 before dividing by 33 rounds up, then three frames go on top: 100 ms gives 132 /
    // 33 = 4, plus 3 = 7. The cap of 20 matches the upper bound in np_lobby_set_delay and is
    // reached from 529 ms.
    const int v = (d + 32) / 33 + 3;
    return v < 20 ? v : 20;
}

// Prediction runs four frames past the delay, with the delay raised to at least 2 first. Results
// stay within 6 to 16: delay 7 gives 11, and any delay of 12 or more gives 16.
int np_auto_input_prediction(int delay)
{
    const int v = (delay < 2 ? 2 : delay) + 4;
    return v < 16 ? v : 16;
}

// Null means the host may press PLAY. Otherwise only the first failing check is reported, so the
// order sets the priority: seats come first, then this machine's own game and files, then the
// other players. The text is returned untranslated, and the footer passes it through T for the
// tooltip.
const char* np_lobby_play_blocker(const LobbySnapshot& s)
{
    if (s.seated < 2) return "Waiting for another player to join";
    if (s.cannot_launch) return "Select your copy of the game first";
    if (s.local_missing_files > 0) return "Select the files this lobby's mods need first";
    if (s.not_ready > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s.missing_files_seats > 0) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

// The text goes in as an argument, not as the format, so a percent sign in it stays literal.
// Anything past 159 bytes, or past the size of the field, is cut.
static void lobby_msg(LauncherModel* m, const char* text)
{
    std::snprintf(m->np_lobby_message, sizeof m->np_lobby_message, "%.159s", text);
}

// Does not test np_lobby_play_blocker itself; the footer calls it only when that returns null. The
// steps are ordered: the rollback choice is sent first, delay is settled before the prediction
// that depends on it, and readiness is reported before the start request.
void np_lobby_play(LauncherModel* m)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    if (cb->set_rollback_enabled != nullptr) cb->set_rollback_enabled(cb->user, m->np_rollback ? 1 : 0);
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    // The worst latency among remote players and spectators decides, so one slow spectator raises
    // the delay for the match. Local entries are skipped, and with no remote latency d stays 0,
    // which yields 4 frames in either mode.
    int d = 0;
    for (int i = 0; i < 8; i++)
        if (s.seat_occupied[i] && s.seats[i].is_local == 0 && s.seats[i].latency_ms > d) d = s.seats[i].latency_ms;
    for (int i = 0; i < 4; i++)
        if (s.spectator_occupied[i] && s.spectators[i].is_local == 0 && s.spectators[i].latency_ms > d)
            d = s.spectators[i].latency_ms;
    // A manual delay stays as it is in the model. The derived value is stored there as well as
    // sent, because the prediction step reads it back.
    if (!m->np_manual_delay && cb->set_input_delay != nullptr) {
        m->np_input_delay = np_auto_input_delay(d, m->np_rollback);
        cb->set_input_delay(cb->user, m->np_input_delay);
    }
    // Prediction follows whatever delay is now in the model, manual or derived. With rollback on
    // and a worst latency of 100 ms, delay becomes 7 and prediction 11. With rollback off,
    // prediction is not sent at all.
    if (m->np_rollback && !m->np_manual_prediction && cb->set_input_prediction != nullptr) {
        m->np_input_prediction = np_auto_input_prediction(m->np_input_delay);
        cb->set_input_prediction(cb->user, m->np_input_prediction);
    }
    // The host reports ready only when no mods are missing; without a missing_mod_count callback
    // it counts as having none.
    if (cb->set_ready != nullptr)
        cb->set_ready(cb->user, cb->missing_mod_count == nullptr || cb->missing_mod_count(cb->user) == 0 ? 1 : 0);
    // Any nonzero result is a refusal, and a missing callback is handled the same way. The
    // settings sent before this point are not rolled back.
    if (cb->request_start == nullptr || cb->request_start(cb->user, &m->settings) != 0) {
        lobby_msg(m, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    // Clears an error left by an earlier attempt. If a launch is already pending it is tried at
    // once, otherwise the footer's user sees a waiting message.
    m->np_lobby_message[0] = '\0';
    if (cb->launch_pending != nullptr && cb->launch_pending(cb->user) != 0)
        np_try_launch(m);
    else
        lobby_msg(m, "Starting match…");
}

//---- the footer ---------------------------------------------------------------------------------------------
static void leave_lobby(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb)
{
    // Callers must pass a non-null cb. Dropping both open flags keeps a modal from reappearing in
    // the next lobby, since the settings modal reopens itself whenever its flag is set.
    np_lobby_reset();
    m->np_online_room = false;
    m->np_lobby_settings_open = false;
    m->np_lobby_mods_open = false;
    m->np_room_size = 0;
    if (cb->leave_lobby != nullptr) cb->leave_lobby(cb->user, 0);
    launcher_model_set_view(m, 3);
    m->np_room_list_connected = false;
}

void draw_lobby_footer(LauncherModel* m, const LauncherTheme& th, float x, float y, float width)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    LobbySnapshot s;
    np_lobby_snapshot(m, cb, &s);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    // These four pushes are matched by PopStyleColor(4) before the early return, so leaving does
    // not unbalance the style stack.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = np_button(T("Leave Lobby"), 150, 46);
    ImGui::PopStyleColor(4);
    // Stops here because the snapshot still describes the lobby that was just left.
    if (leave) {
        leave_lobby(m, cb);
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x + 160.0f, y));
    if (np_button(s.is_host ? T("Settings") : T("Room Info"), 130, 46)) {
        // Makes the modal read the current values again on this opening instead of showing those
        // from the last one.
        g_lobby_settings_synced = false;
        m->np_lobby_settings_open = true;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", s.is_host ? T("Room address, match settings, and the mod plan")
                                          : T("Room address and the settings the host chose"));
    // The mods button appears only when the game info names a mod provider; the other buttons keep
    // their places without it.
    if (m->have_info && m->info.mod_provider != nullptr) {
        ImGui::SetCursorScreenPos(ImVec2(x + 300.0f, y));
        if (np_button(s.is_host ? T("Mods") : T("View Mods"), 130, 46)) m->np_lobby_mods_open = true;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", s.is_host ? T("Pick the mods everyone in this lobby will run")
                                              : T("See the mods the host has enabled for this lobby"));
    }
    ImGui::SetCursorScreenPos(ImVec2(x + width - 210.0f, y));
    if (s.is_host) {
        const char* why = np_lobby_play_blocker(s);
        np_probe_button("PLAY", why == nullptr);
        if (why != nullptr) np_probe_text(why);
        // The reason is tested again after the click, so np_lobby_play cannot run while a blocker
        // stands, whatever the button reports.
        if (neon_cta("##lobby_play", "PLAY", ImVec2(210, 46), why == nullptr, true) && why == nullptr) np_lobby_play(m);
        // A disabled item normally reports no hover, and the disabled state is exactly when the
        // reason has to be shown.
        if (why != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(why));
    } else if (s.cannot_launch) {
        // Falls back to "ROM" when the profile is absent or its noun is null or empty.
        const char* noun = m->profile != nullptr && m->profile->media_noun != nullptr && m->profile->media_noun[0] != '\0'
                               ? m->profile->media_noun
                               : "ROM";
        char label[64];
        std::snprintf(label, sizeof label, "Select %s…", noun);
        np_probe_button(label, true);
        if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, true)) lobby_pick_game_rom(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", T("The match cannot start until you select your copy of the game."));
    } else {
        // Centers one line of text in the 46-pixel button row: a 16-pixel line starts 15 pixels
        // below y.
        ImGui::SetCursorScreenPos(ImVec2(x + width - 210.0f, y + (46.0f - ImGui::GetTextLineHeight()) / 2.0f));
        np_text(th.text_muted, "%s", T("Waiting for the host to start…"));
    }
}

//---- "Lobby Settings" ---------------------------------------------------------------------------------------------
void np_lobby_sync_settings(LauncherModel* m, const MorvexLauncherCNetplayCallbacks* cb, bool is_host)
{
    // The host reads once per opening, then the model holds what is being edited. A guest reads on
    // every call, so changes made by the host show up while the modal is open.
    if (cb == nullptr || (is_host && g_lobby_settings_synced)) return;
    g_lobby_settings_synced = true;
    // A missing callback leaves its model field unchanged. The bounds are the same as in the two
    // setters below.
    if (cb->input_delay != nullptr) m->np_input_delay = clampi(cb->input_delay(cb->user), 2, 20);
    if (cb->input_prediction != nullptr) m->np_input_prediction = clampi(cb->input_prediction(cb->user), 2, 16);
    if (cb->rollback_enabled != nullptr) m->np_rollback = cb->rollback_enabled(cb->user) != 0;
}

void np_lobby_set_delay(LauncherModel* m, int frames)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    // The model is updated even without callbacks, so the field shows the clamped number: 25
    // becomes 20.
    m->np_input_delay = clampi(frames, 2, 20);
    if (cb != nullptr && cb->set_input_delay != nullptr) cb->set_input_delay(cb->user, m->np_input_delay);
}

void np_lobby_set_prediction(LauncherModel* m, int frames)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    m->np_input_prediction = clampi(frames, 2, 16);
    if (cb != nullptr && cb->set_input_prediction != nullptr) cb->set_input_prediction(cb->user, m->np_input_prediction);
}

// The button does nothing when clicked; it only carries the tooltip. Hover is allowed while
// disabled so that guests, whose controls are all locked, can still read the help.
static void help_button(const char* id, const char* text)
{
    const float fh = ImGui::GetFrameHeight();
    ImGui::SameLine();
    ImGui::Button(id, ImVec2(fh, fh));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme& th)
{
    const MorvexLauncherCNetplayCallbacks* cb = np_callbacks(m);
    if (cb == nullptr) return;
    const char* title = "Lobby Settings";
    // The flag is the request and the ImGui popup its result, so every way of closing must also
    // clear the flag or this line opens the popup again on the next frame.
    if (m->np_lobby_settings_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool open = true;
    // When the title bar's close button is pressed, ImGui sets open to false, ends the popup
    // itself and returns false, so EndPopup must not be called on this path.
    if (!ImGui::BeginPopupModal(title, &open)) {
        if (!open) m->np_lobby_settings_open = false;
        return;
    }
    // Handles a flag cleared from elsewhere, as leave_lobby does. The popup has begun by now, so
    // EndPopup is still required.
    if (!m->np_lobby_settings_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // Without an is_host callback the user is treated as a guest and gets a read-only view.
    const bool host = cb->is_host != nullptr && cb->is_host(cb->user) != 0;
    draw_lobby_room_panel(m, th, cb);
    ImGui::Dummy(ImVec2(0, 14));
    np_text(th.eyebrow, "%s", "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0.0f, 0.0f);
        np_text(th.text_muted, "%s", " (set by the host)");
    }
    // Must run before the widgets below, which draw straight from the model fields it fills.
    np_lobby_sync_settings(m, cb, host);
    // Locks everything down to the matching EndDisabled for guests. The nested blocks can only add
    // to the lock, never lift it. The Close button sits after it, so guests can still use it.
    ImGui::BeginDisabled(!host);
    // The selector needs all three callbacks; if one is missing the count is 0 and it is left out.
    const int types = cb->connection_type_count != nullptr && cb->connection_type_get != nullptr &&
                              cb->connection_type != nullptr
                          ? cb->connection_type_count(cb->user)
                          : 0;
    if (types > 0) {
        const int cur = cb->connection_type(cb->user);
        // Stays as the preview when no listed id equals the current one or the matching entry has
        // no label.
        const char* preview = "Unsupported connection type";
        for (int i = 0; i < types; i++) {
            int id = 0;
            const char* label = cb->connection_type_get(cb->user, i, &id);
            if (id == cur && label != nullptr) preview = label;
        }
        if (ImGui::BeginCombo("Connection type", preview)) {
            for (int i = 0; i < types; i++) {
                int id = 0;
                const char* label = cb->connection_type_get(cb->user, i, &id);
                // Scoping by index keeps rows apart when labels repeat, as with several "?"
                // entries. The id, not the index, is what gets sent on selection.
                ImGui::PushID(i);
                if (ImGui::Selectable(label != nullptr ? label : "?", id == cur) && cb->set_connection_type != nullptr)
                    cb->set_connection_type(cb->user, id);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    np_text(th.text, "%s", T("Manual Input Delay"));
    ImGui::SameLine();
    np_text(th.text_muted, "%s", "(frames)");
    ImGui::Checkbox("##manual_input_delay", &m->np_manual_delay);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T("Off (default): at match start the host sets input delay from the highest peer "
                                  "latency in the lobby.\n\nOn: use the frame value to the right for every player."));
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_manual_delay);
    // The widget edits a copy, so an out-of-range number reaches the model only after
    // np_lobby_set_delay has clamped it.
    int delay = m->np_input_delay;
    ImGui::SetNextItemWidth(140);
    // Reacts to each change and also when an edited field loses focus.
    if (ImGui::InputInt("##lobby_input_delay", &delay, 1) || ImGui::IsItemDeactivatedAfterEdit())
        np_lobby_set_delay(m, delay);
    ImGui::EndDisabled();
    help_button("?##input_delay_help",
                "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from "
                "max peer RTT (§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, "
                "200+ → 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
                "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = "
                "ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds "
                "input lag for everyone.");
    // With rollback off, both the checkbox and the number are locked, in line with np_lobby_play,
    // which then skips prediction.
    ImGui::BeginDisabled(!m->np_rollback);
    np_text(th.text, "%s", T("Manual Input Prediction"));
    ImGui::SameLine();
    np_text(th.text_muted, "%s", "(frames)");
    ImGui::Checkbox("##manual_input_prediction", &m->np_manual_prediction);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", T("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. "
                                  "On: use the frame value to the right.\n\nLocked when Disable Rollback is on "
                                  "(delay-sync)."));
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_manual_prediction);
    // Edits a copy for the same reason as the delay field; here the setter's limits are 2 and 16.
    int pred = m->np_input_prediction;
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputInt("##lobby_input_prediction", &pred, 1) || ImGui::IsItemDeactivatedAfterEdit())
        np_lobby_set_prediction(m, pred);
    ImGui::EndDisabled();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
                "(phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped "
                "6..16).\nManual: keep the same relationship unless you are deliberately tuning.\n\nOutside this window "
                "the fast peer freezes until the buffer refills; sustained freezes raise delay.");
    ImGui::EndDisabled();
    if (launcher_model_multitap_analog_available(m) != 0) {
        // The callback's value wins when there is one; the model's own field is the fallback. A
        // change is written to the model in both cases.
        bool on = cb->multitap_analog != nullptr ? cb->multitap_analog(cb->user) != 0 : m->np_multitap_analog != 0;
        if (ImGui::Checkbox(T("Multitap analog (hack)"), &on)) {
            m->np_multitap_analog = on ? 1 : 0;
            if (cb->set_multitap_analog != nullptr) cb->set_multitap_analog(cb->user, on ? 1 : 0);
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", T("Host-enforced DualShock sticks on multitap tap seats for this match "
                                      "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host "
                                      "setting at launch."));
    }
    ImGui::EndDisabled();
    if (np_button(T("Close"), 120, 32)) {
        // Clears the flag together with the popup, otherwise the modal would open again on the
        // next frame.
        m->np_lobby_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
