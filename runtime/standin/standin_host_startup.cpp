// standin_host_startup.cpp - stand-in for the parts of host start-up that
// are not built yet: the launcher hand-off (the launcher shows no window, so
// start-up launches directly), the launcher's disc check (it cannot run),
// the machine bring-up, which cannot enter the guest (the last stage says so
// and ends the run with exit code 1), a shutdown with no host service to
// stop, no host-stack samples, front-end notices of save states that are
// only logged, and no plug-in front-end state (no controller policy or
// controller-mode override, no direct pad shortcut).
#include <cstdio>
#include <cstring>

#include "psx_frontend.h"
#include "psx_host_startup.h"
#include "psx_launcher.h"
#include "psx_savestate.h"
#include "standin.h"

PSX_STANDIN void shutdown_runtime(void) {}
PSX_STANDIN int stack_profile_json(char* buf, size_t size)
{
    if (buf != nullptr && size > 0) buf[0] = '\0';
    return 0;
}

//---- launcher hand-off and the committed mods -------------------------------------------------------
PSX_STANDIN int host_run_launcher(HostLaunchRequest&, std::string*) { return HOST_LAUNCHER_NO_WINDOW; }
PSX_STANDIN bool apply_committed_mods(bool) { return true; }

//---- the launcher's disc check ----------------------------------------------------------------------
PSX_STANDIN int ae_disc_verify(const char*, MorvexLauncherCDiscVerify* out)
{
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    return 0;
}

//---- machine bring-up and guest entry ---------------------------------------------------------------
PSX_STANDIN int host_machine_build(HostLaunchRequest&) { return -1; }
PSX_STANDIN int host_front_end_open(HostLaunchRequest&) { return -1; }
PSX_STANDIN int host_session_prepare(HostLaunchRequest&) { return -1; }
PSX_STANDIN int host_enter_guest(HostLaunchRequest&)
{
    std::fprintf(stderr, "vandrosel: this build cannot bring the machine up or enter the guest yet; exiting.\n");
    return 1;
}

//---- front-end notices of save states: logged, and the slot menu told ---------------------------------
PSX_STANDIN void psx_frontend_on_savestate_refused(int, int, const char* message)
{
    std::fprintf(stderr, "vandrosel: %s\n", message != nullptr ? message : "");
}
PSX_STANDIN void psx_frontend_on_savestate_notify(int kind, int slot, int ok)
{
    static const char* const k_text[2][2] = {{"Save failed slot %d", "Saved slot %d"},
                                              {"Load failed slot %d", "Loaded slot %d"}};
    char line[64];
    std::snprintf(line, sizeof line, k_text[kind != 0][ok != 0], slot + 1);
    std::fprintf(stderr, "vandrosel: %s\n", line);
    psx_savestate_menu_note_slots_changed();
}
PSX_STANDIN void psx_frontend_on_savestate_loaded(void) {}

//---- front-end state plug-ins set: no plug-in has set anything --------------------------------------
PSX_STANDIN PsxModControllerPolicy g_mod_controller_policy;
PSX_STANDIN uint32_t g_direct_shortcut_allowed;
PSX_STANDIN int32_t g_mod_controller_mode_override = -1;
