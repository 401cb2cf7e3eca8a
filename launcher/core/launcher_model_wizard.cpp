// launcher_model_wizard.cpp - the setup wizard's decisions: the toolchain
// step (accept, install from an archive, download or update) and the routine
// that prepares a newly chosen BIOS or regenerates the build with it. Both
// start their jobs through launcher_model_setup.cpp.
#include <cstring>

#include "core/launcher_files.h"
#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_text.h"

namespace {

// An offered update counts as pending until it is skipped. While it is pending, an installed
// toolchain alone does not complete the toolchain step.
bool update_pending(const LauncherModel* m) { return m->toolchain_update_offered && !m->toolchain_update_skipped; }

// The host's readiness probe, made once no update check runs (the host
// takes one toolchain call at a time).
bool toolchain_probe(LauncherModel* m)
{
    if (m->info.toolchain_ready == nullptr) return false;
    lm_setup_end_update_check(m);
    return m->info.toolchain_ready() != 0;
}

// Step 0 is the toolchain step, step 1 the BIOS and disc step.
void wizard_at(LauncherModel* m, int step)
{
    m->setup_wizard_open = true;
    m->setup_wizard_step = step;
}

// Prepares or rebuilds with the chosen BIOS; shared by the three BIOS actions.
void bios_routine(LauncherModel* m)
{
    const MorvexLauncherCGameInfo& g = m->info;
    if (g.setup_host_present == 0) {
        lm_setup_rollback_bios(m);
        m->bios_regen_from_wizard = false;
        return;
    }
    // Both dialogs close before a path is chosen; the paths that still need the player's input
    // reopen the wizard through wizard_at.
    m->setup_wizard_open = false;
    m->bios_confirm_open = false;
    // The host's own BIOS preparation comes first and needs neither a toolchain nor a loaded disc
    // from this routine.
    if (g.bios_prepare != nullptr && m->settings.bios_path[0] != '\0') {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (g.toolchain_supported != 0) {
        // The probe runs only when no toolchain is recorded, so a known one leaves a running
        // update check alone.
        if (!m->toolchain_installed && toolchain_probe(m)) m->toolchain_installed = true;
        if (!m->toolchain_installed) {
            // With the wizard as origin or setup incomplete, the player goes back to step 0 and
            // the chosen BIOS is not rolled back. Otherwise the change is undone and the wizard
            // stays closed.
            if (m->bios_regen_from_wizard || g.setup_incomplete != 0) {
                wizard_at(m, 0);
                m->bios_regen_from_wizard = false;
            } else {
                lm_setup_rollback_bios(m);
            }
            return;
        }
    }
    if (m->media_loaded && m->media_path[0] != '\0' && (g.generate != nullptr || g.prepare_disc != nullptr)) {
        lm_persist_setup_sidecars(m);
        // The job starter gets a local copy, so its path argument does not alias the model's own
        // media_path.
        char media[512];
        launcher_copy(media, m->media_path);
        launcher_model_start_prepare_disc(m, media);
        return;
    }
    // Reached when no disc is loaded or the host has neither generate nor prepare_disc.
    lm_setup_rollback_bios(m);
    wizard_at(m, 1);
    m->bios_regen_from_wizard = false;
}

}  // namespace

//---- the toolchain step -------------------------------------------------------------------------------------
void launcher_model_start_ensure_toolchain(LauncherModel* m)
{
    if (m == nullptr || m->setup_job_running) return;
    const MorvexLauncherCGameInfo& g = m->info;
    if (g.toolchain_supported == 0) {
        m->toolchain_installed = true;
        m->setup_wizard_step = 1;
        return;
    }
    const bool pending = update_pending(m);
    // A pending update bypasses this shortcut even when a toolchain is installed; otherwise the
    // update could never start from here.
    if (!pending && (m->toolchain_installed || toolchain_probe(m))) {
        m->toolchain_installed = true;
        m->setup_wizard_step = 1;
        launcher_copy(m->setup_status, "Using existing portable toolchain.");
        m->setup_error[0] = '\0';
        return;
    }
    if (g.ensure_toolchain == nullptr) {
        launcher_copy(m->setup_error, "Toolchain install is not available in this build.");
        return;
    }
    // Automatic download wins over a chosen zip, which is then not passed on. A pending update
    // installed from a zip uses TOOLCHAIN_USE_OR_ARCHIVE, not TOOLCHAIN_UPDATE.
    const bool download = m->toolchain_auto_download;
    if (!download && m->toolchain_zip_path[0] == '\0') {
        launcher_copy(m->setup_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    const char* title = pending ? "Updating build tools…" : "Installing build tools…";
    if (download)
        lm_setup_start_toolchain(m, pending ? TOOLCHAIN_UPDATE : TOOLCHAIN_INSTALL, nullptr, title,
                                 pending ? "Downloading toolchain update…" : "Downloading portable cmake/clang…");
    else
        lm_setup_start_toolchain(m, TOOLCHAIN_USE_OR_ARCHIVE, m->toolchain_zip_path, title,
                                 "Installing toolchain from zip…");
}

int launcher_model_can_advance_toolchain(const LauncherModel* m)
{
    if (m == nullptr || m->info.toolchain_supported == 0) return 1;
    if (m->setup_job_running) return 0;
    // Example: installed, update offered, no automatic download and no zip gives 0; once the
    // update is skipped, the same state gives 1.
    if (!update_pending(m) && m->toolchain_installed) return 1;
    return m->toolchain_auto_download || m->toolchain_zip_path[0] != '\0' ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m)
{
    // Skipping needs an installed toolchain, since step 1 would otherwise be reached without one.
    if (m == nullptr || m->info.toolchain_supported == 0 || !m->toolchain_installed || !m->toolchain_update_offered)
        return;
    m->toolchain_update_skipped = true;
    m->setup_wizard_step = 1;
    launcher_copy(m->setup_status, "Keeping current toolchain — continue with BIOS and disc.");
    m->setup_error[0] = '\0';
}

//---- the BIOS actions ---------------------------------------------------------------------------------------
void launcher_model_bios_confirm_accept(LauncherModel* m)
{
    if (m == nullptr || m->setup_job_running) return;
    m->bios_confirm_open = false;
    // Only the first provisional change saves the old path, and it must do so before the next line
    // overwrites it. Going from A to B and then to C while still pending keeps A, so a rollback
    // returns to A and not to B.
    if (!m->bios_change_pending) launcher_copy(m->bios_previous_path, m->settings.bios_path);
    launcher_copy(m->settings.bios_path, m->bios_pending_path);
    m->bios_change_pending = true;
    launcher_model_refresh_bios_status(m);
    if (m->info.setup_host_present != 0) m->bios_play_prompt_open = false;
    bios_routine(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m)
{
    if (m == nullptr || m->setup_job_running || launcher_model_setup_needs_bios_regen(m) == 0 ||
        launcher_model_setup_bios_regen_blocker(m) != nullptr)
        return;
    // Must be set before bios_routine, which closes the wizard and then relies on this flag to
    // know where the request came from.
    if (m->setup_wizard_open) m->bios_regen_from_wizard = true;
    bios_routine(m);
}

void launcher_model_bios_play_generate(LauncherModel* m)
{
    if (m == nullptr || m->setup_job_running) return;
    m->bios_play_prompt_open = false;
    bios_routine(m);
}
