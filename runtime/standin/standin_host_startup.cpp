// standin_host_startup.cpp - stand-in for the parts of host start-up that
// are not built yet: the launcher hand-off (the launcher shows no window, so
// start-up launches directly, and the committed mods need nothing applied)
// and the launcher's disc check (it cannot run).
#include <cstdio>
#include <cstring>

#include "psx_frontend.h"
#include "psx_host_startup.h"
#include "psx_launcher.h"
#include "psx_savestate.h"
#include "standin.h"

//---- launcher hand-off and the committed mods -------------------------------------------------------
PSX_STANDIN int host_run_launcher(HostLaunchRequest&, std::string*) { return HOST_LAUNCHER_NO_WINDOW; }
PSX_STANDIN bool apply_committed_mods(bool) { return true; }

//---- the launcher's disc check ----------------------------------------------------------------------
PSX_STANDIN int ae_disc_verify(const char*, MorvexLauncherCDiscVerify* out)
{
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    return 0;
}
