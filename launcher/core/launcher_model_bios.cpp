// launcher_model_bios.cpp - the BIOS choice: its verification through the
// host's check, the player's pick (applied, refused, or waiting for the
// player's confirmation), and whether PLAY must ask first.
//
// Design notes
//  (1) An empty BIOS path means the built-in OpenBIOS; picking it is always
//      applied, whatever the host's check of the empty path says.
//  (2) A retail BIOS that must be prepared first is not applied from the
//      dashboard: it waits in bios_pending_path until the player confirms.
//      Inside the setup wizard it is applied provisionally and the previous
//      path kept, so that a failed preparation can roll it back.
//  (3) A chosen BIOS whose file is not there but that the host's check
//      calls usable is one the host plays another BIOS for (its bundled
//      OpenBIOS), keeping the choice: bios_stand_in, which the dashboard
//      shows with the host's words.
#include <cstdio>
#include <cstring>

#include "core/launcher_files.h"
#include "core/launcher_model.h"
#include "core/launcher_model_internal.h"
#include "core/launcher_text.h"

//---- verification -------------------------------------------------------------------------------------------
enum BiosCheck { BIOS_NO_CHECK = -1, BIOS_CHECK_FAILED = 0, BIOS_CHECK_RAN = 1 };

// The host's check of path into a zeroed record.
static BiosCheck bios_check(const LauncherModel* m, const char* path, MorvexLauncherCBiosVerify* rec)
{
    // A callback that leaves fields unset must read as "no" with an empty message, so the record
    // is cleared before either check runs.
    std::memset(rec, 0, sizeof *rec);
    const MorvexLauncherCGameInfo& g = m->info;
    // The extended check wins when the host gives both. It also receives the medium's path, or an
    // empty text while no medium is loaded, so its verdict can depend on the chosen disc.
    if (g.bios_verify_ex != nullptr)
        return g.bios_verify_ex(g.bios_verify_user, path, m->media_loaded ? m->media_path : "", rec) != 0
                   ? BIOS_CHECK_RAN
                   : BIOS_CHECK_FAILED;
    if (g.bios_verify != nullptr) return g.bios_verify(path, rec) != 0 ? BIOS_CHECK_RAN : BIOS_CHECK_FAILED;
    return BIOS_NO_CHECK;
}

// Recomputes every BIOS flag and the status text from settings.bios_path. The query functions
// below only read these flags, so they stay at the old verdict until this runs again after a
// change of path.
void launcher_model_refresh_bios_status(LauncherModel* m)
{
    if (m == nullptr) return;
    // All verdicts are cleared first because the early returns below set only what they know. A
    // refused pick's bios_pick_rejected also ends here.
    m->bios_usable = m->bios_crc_mismatch = m->bios_needs_prepare = m->bios_not_needed = m->bios_pick_rejected = false;
    m->bios_stand_in = false;
    m->bios_status[0] = '\0';
    // A console without BIOS support counts as usable, so nothing that tests bios_usable holds it
    // back.
    if (m->info.bios_supported == 0) {
        m->bios_usable = true;
        return;
    }
    const char* path = m->settings.bios_path;
    MorvexLauncherCBiosVerify rec;
    switch (bios_check(m, path, &rec)) {
    // Without a host check the verdict rests on presence alone: the empty path is usable, any
    // other path is usable when the file opens.
    case BIOS_NO_CHECK:
        if (path[0] == '\0') {
            m->bios_usable = true;
            launcher_copy(m->bios_status, "Using OpenBIOS.");
        } else if (lm_file_opens(path)) {
            m->bios_usable = true;
        } else {
            launcher_copy(m->bios_status, "BIOS file not found.");
        }
        return;
    // bios_usable and bios_not_needed both stay false here, so launcher_model_bios_missing reports
    // 1 after a failed check.
    case BIOS_CHECK_FAILED: launcher_copy(m->bios_status, "BIOS verification failed."); return;
    case BIOS_CHECK_RAN: break;
    }
    // The host filled this buffer, so the terminator is forced before the message is read as text.
    rec.message[sizeof rec.message - 1] = '\0';
    m->bios_not_needed = rec.not_needed != 0;
    // A medium that needs no BIOS makes any choice usable, even one the host did not mark usable
    // itself.
    m->bios_usable = rec.not_needed != 0 || rec.usable != 0;
    m->bios_crc_mismatch = rec.crc_mismatch != 0;
    m->bios_needs_prepare = path[0] != '\0' && rec.needs_prepare != 0;
    m->bios_stand_in = rec.usable != 0 && rec.not_needed == 0 && path[0] != '\0' && !lm_file_opens(path);   // see (3)
    launcher_copy(m->bios_status, rec.message);
    // A silent host and an empty path get a text of our own, but only when the host has no BIOS
    // label; with a label the status stays empty.
    if (path[0] == '\0' && rec.message[0] == '\0')
        launcher_copy(m->bios_status, m->bios_usable && launcher_empty(m->info.bios_label) ? "Using OpenBIOS." : "");
}

int launcher_model_bios_applies(const LauncherModel* m)
{
    return m != nullptr && m->info.bios_supported != 0 && !m->bios_not_needed ? 1 : 0;
}

int launcher_model_bios_missing(const LauncherModel* m)
{
    return launcher_model_bios_applies(m) != 0 && !m->bios_usable ? 1 : 0;
}

//---- choosing -----------------------------------------------------------------------------------------------
static void apply_bios(LauncherModel* m, const char* path)
{
    // The path is stored first because the refresh below reads it from the settings. Clearing the
    // pending and previous paths settles any provisional pick, so no rollback target survives an
    // applied choice.
    launcher_copy(m->settings.bios_path, path);
    m->bios_pending_path[0] = m->bios_previous_path[0] = '\0';
    m->bios_change_pending = false;
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Ends in one of four ways: nothing changes, the path is applied, it is refused with the settings
// untouched, or it is held for preparation.
void launcher_model_request_bios_path(LauncherModel* m, const char* path)
{
    if (m == nullptr) return;
    char candidate[512] = "";
    if (!launcher_empty(path)) lm_full_path(path, candidate, sizeof candidate);
    // Choosing what is already set does nothing, not even a new check. The comparison of full
    // paths ignores case.
    if (candidate[0] == '\0' && m->settings.bios_path[0] == '\0') return;
    if (candidate[0] != '\0' && launcher_streq_ci(candidate, m->settings.bios_path)) return;

    MorvexLauncherCBiosVerify rec;
    const BiosCheck check = bios_check(m, candidate, &rec);
    rec.message[sizeof rec.message - 1] = '\0';
    // A failed check counts as needing preparation, not as a refusal. For example usable 1 with
    // needs_prepare 1 goes on to the preparation steps, while usable 0 with needs_prepare 0 is
    // refused.
    const bool usable = check == BIOS_CHECK_RAN && (rec.usable != 0 || rec.not_needed != 0);
    const bool needs_prepare = check == BIOS_CHECK_FAILED || (check == BIOS_CHECK_RAN && rec.needs_prepare != 0);
    if (check == BIOS_NO_CHECK || candidate[0] == '\0' || (usable && !needs_prepare)) {   // see (1)
        apply_bios(m, candidate);
        return;
    }
    if (!usable && !needs_prepare) {
        // The status now speaks of the refused file while settings.bios_path still names the
        // former one; the next refresh replaces the text.
        launcher_copy(m->bios_status, rec.message[0] != '\0' ? rec.message : "That file is not a usable BIOS.");
        m->bios_pick_rejected = true;
        return;
    }
    // Needs preparing, see (2).
    const char* msg = check == BIOS_CHECK_FAILED ? "BIOS verification failed." : rec.message;
    // Kept in a local copy because the refresh at the end overwrites bios_status.
    char status[256];
    launcher_copy(status, msg[0] != '\0' ? msg
                                        : "This retail BIOS is not compiled into the current build. Generate & "
                                          "rebuild to add it (or Use OpenBIOS).");
    launcher_copy(m->bios_pending_path, candidate);
    launcher_copy(m->bios_status, status);
    if (!m->setup_wizard_open) {
        m->bios_confirm_open = true;
        return;
    }
    // Only the first provisional pick records the former path. Starting from A, picking B and then
    // C leaves A as the previous path, so a rollback does not land on the unprepared B.
    if (!m->bios_change_pending) launcher_copy(m->bios_previous_path, m->settings.bios_path);
    launcher_copy(m->settings.bios_path, candidate);
    m->bios_change_pending = true;
    launcher_model_refresh_bios_status(m);
    // The host may give no message for the new path; the earlier explanation is then put back.
    if (m->bios_status[0] == '\0') launcher_copy(m->bios_status, status);
}

// Applies the path without asking whether it is usable; the refresh still records the verdict. The
// path is resolved into a local buffer first, so the caller may pass bios_pending_path although
// apply_bios clears it.
void launcher_model_set_bios_path(LauncherModel* m, const char* path)
{
    if (m == nullptr) return;
    char full[512] = "";
    if (!launcher_empty(path)) lm_full_path(path, full, sizeof full);
    apply_bios(m, full);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m)
{
    if (m == nullptr) return;
    m->bios_confirm_open = false;
    m->bios_pending_path[0] = '\0';
    if (m->bios_regen_from_wizard) {
        m->bios_regen_from_wizard = false;
        m->setup_wizard_open = true;
    }
    // The request replaced the status with the pending file's text, so it is rebuilt for the path
    // still in the settings.
    launcher_model_refresh_bios_status(m);
}

//---- PLAY and its prompt ------------------------------------------------------------------------------------
int launcher_model_bios_blocks_play(const LauncherModel* m)
{
    // A result of 0 means only that the BIOS gives no reason to ask, not that the game can start.
    // The empty path, OpenBIOS, never blocks.
    if (m == nullptr || m->info.bios_supported == 0 || m->setup_job_running || !m->media_loaded ||
        std::strcmp(m->media_size_label, "--") == 0 || (lm_disc_profile(m) && !lm_disc_accepted(m)) ||
        m->settings.bios_path[0] == '\0')
        return 0;
    if (m->bios_needs_prepare) return 1;
    // An unusable BIOS blocks only when the host has no BIOS label; a needed preparation, tested
    // above, blocks in both cases.
    return launcher_empty(m->info.bios_label) && !m->bios_usable ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* m)
{
    if (m != nullptr) m->bios_play_prompt_open = true;
}

void launcher_model_bios_play_cancel(LauncherModel* m)
{
    if (m != nullptr) m->bios_play_prompt_open = false;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m)
{
    if (m == nullptr) return;
    m->bios_play_prompt_open = false;
    // The empty path is applied by the request, which also drops a pending or previous path; if it
    // is already chosen, the request returns at once.
    launcher_model_request_bios_path(m, "");
}

//---- preparing ----------------------------------------------------------------------------------------------
int launcher_model_bios_prepare_available(const LauncherModel* m)
{
    return m != nullptr && m->info.setup_host_present != 0 && m->info.bios_prepare != nullptr ? 1 : 0;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* m)
{
    return m != nullptr && !launcher_empty(m->info.bios_prepare_title) ? m->info.bios_prepare_title : "Prepare this BIOS";
}

const char* launcher_model_bios_prepare_note(const LauncherModel* m)
{
    if (m != nullptr && !launcher_empty(m->info.bios_prepare_note)) return m->info.bios_prepare_note;
    return "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
           "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* m)
{
    return m != nullptr && !launcher_empty(m->info.bios_prepare_button) ? m->info.bios_prepare_button : "Prepare BIOS";
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m)
{
    return m != nullptr && m->info.setup_host_present != 0 && launcher_model_bios_applies(m) != 0 &&
                   m->settings.bios_path[0] != '\0' && m->bios_needs_prepare
               ? 1
               : 0;
}

// Returns the first unmet condition, or null. Null also covers the case where no preparation is
// needed, so callers must test launcher_model_setup_needs_bios_regen as well.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m)
{
    if (launcher_model_setup_needs_bios_regen(m) == 0) return nullptr;
    const MorvexLauncherCGameInfo& g = m->info;
    if (m->setup_job_running) return "Wait for the current job to finish";
    // The host's own preparation needs no disc, so the medium and roster tests below apply only to
    // the generate route.
    if (g.bios_prepare != nullptr) return nullptr;
    if (g.generate == nullptr && g.prepare_disc == nullptr) return "Generate is unavailable (project/SDK not found)";
    if (!m->media_loaded || m->media_path[0] == '\0' || std::strcmp(m->media_size_label, "--") == 0)
        return "Select a disc image first";
    // In a set of three discs with two ready this blocks; a roster of fewer than two discs is
    // covered by the medium test above.
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (lm_disc_profile(m) && !lm_disc_accepted(m)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m)
{
    return launcher_model_setup_needs_bios_regen(m) != 0 && launcher_model_setup_bios_regen_blocker(m) == nullptr ? 1
                                                                                                                : 0;
}
