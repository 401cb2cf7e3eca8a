// launcher_model_readiness.cpp - the checks that gate finishing the setup
// wizard, PLAY, the Mods view and a netplay disc.
#include <cstring>

#include "core/launcher_files.h"
#include "core/launcher_model.h"
#include "core/launcher_model_internal.h"

// Answers yes-or-no questions about the model from its current fields, with 0 for a null model.
// Nothing is cached, so a caller asks again after the state changes. Only
// launcher_model_finish_setup writes to the model, and only once launcher_model_can_finish_setup
// agrees. Disc and ROM profiles part ways at lm_disc_profile. This helper has no null test of its
// own and relies on its caller's.
static bool discs_all_there(const LauncherModel* m)
{
    return m->disc_count < 2 || launcher_model_discs_ready_count(m) == m->disc_count;
}

int launcher_model_can_finish_setup(const LauncherModel* m)
{
    if (m == nullptr || m->setup_job_running || !m->media_loaded) return 0;
    if (launcher_model_bios_applies(m) != 0 && !m->bios_usable) return 0;
    if (!discs_all_there(m)) return 0;
    if (m->info.setup_incomplete != 0 && !m->setup_built) return 0;
    // A netplay mismatch holds back a disc only while netplay is available; otherwise acceptance
    // alone decides.
    if (lm_disc_profile(m) && (!lm_disc_accepted(m) || (m->netplay_available && m->disc_netplay_match == 0))) return 0;
    return 1;
}

int launcher_model_finish_setup(LauncherModel* m)
{
    if (launcher_model_can_finish_setup(m) == 0) return 0;
    lm_persist_setup_sidecars(m);
    m->setup_wizard_open = false;
    m->setup_status[0] = m->setup_error[0] = '\0';
    return 1;
}

int launcher_model_can_open_mods(const LauncherModel* m)
{
    if (m == nullptr || m->regional_handoff_pending || m->setup_job_running) return 0;
    if (lm_disc_profile(m) && (!m->media_loaded || m->disc_verdict != 1)) return 0;
    return 1;
}

int launcher_model_can_launch(const LauncherModel* m)
{
    if (m == nullptr || !m->media_loaded || std::strcmp(m->media_size_label, "--") == 0) return 0;
    if (m->rom_patch_offered && m->settings.rom_patch_enabled != 0 && m->settings.rom_patch_path[0] == '\0') return 0;
    // Verification is demanded only when there is an expectation to compare with; a ROM without
    // one may start unverified.
    if (!lm_disc_profile(m) && lm_rom_has_expectation(m) && m->media_verdict != MEDIA_VERIFIED) return 0;
    if (lm_disc_profile(m) && !lm_disc_accepted(m)) return 0;
    if (launcher_model_bios_applies(m) != 0 && !m->bios_usable) return 0;
    return m->setup_job_running ? 0 : 1;
}

int launcher_model_netplay_disc_ok(const LauncherModel* m)
{
    if (m == nullptr || !m->netplay_available) return 0;
    // A ROM profile has no disc to match, so available netplay is enough.
    if (!lm_disc_profile(m)) return 1;
    return m->media_loaded && m->disc_verdict == 1 && m->disc_netplay_match != 0 && m->disc_fingerprint[0] != '\0' ? 1
                                                                                                                   : 0;
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m)
{
    if (m == nullptr) return 0;
    const MorvexLauncherCGameInfo& g = m->info;
    return g.setup_host_present != 0 && g.setup_incomplete == 0 && (g.generate != nullptr || g.prepare_disc != nullptr)
               ? 1
               : 0;
}
