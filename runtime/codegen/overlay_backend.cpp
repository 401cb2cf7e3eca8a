// overlay_backend.cpp - the choice of compiler for overlay shards: the
// request ("gcc", "tcc", "auto-no-gcc", "auto"), overridden by
// PSX_OVERLAY_BACKEND when that names one of the four, resolved against
// whether a GCC toolchain is at hand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "psx_overlay_loader.h"

enum { BACKEND_AUTO = 0, BACKEND_GCC = 1, BACKEND_TCC = 3, BACKEND_AUTO_NO_GCC = 4 };

static int s_backend_active;
static char s_backend_msg[256];

const char* overlay_backend_name(int code)
{
    switch (code) {
    case BACKEND_GCC: return "gcc";
    case BACKEND_TCC: return "tcc";
    case BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    default: return "auto";
    }
}

static int backend_code(const char* name)
{
    if (name == nullptr) return -1;
    for (int code : {BACKEND_GCC, BACKEND_TCC, BACKEND_AUTO_NO_GCC, BACKEND_AUTO})
        if (std::strcmp(name, overlay_backend_name(code)) == 0) return code;
    return -1;
}

int overlay_backend_resolve(const char* requested, int gcc_available)
{
    int want = backend_code(requested);
    const int env = backend_code(std::getenv("PSX_OVERLAY_BACKEND"));
    if (env >= 0) want = env;
    if (want < 0) want = BACKEND_AUTO;
    int effective = BACKEND_TCC;
    if (want == BACKEND_GCC || (want == BACKEND_AUTO && gcc_available)) effective = BACKEND_GCC;
    s_backend_active = effective;
    std::snprintf(s_backend_msg, sizeof s_backend_msg, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
                  overlay_backend_name(want), overlay_backend_name(effective), gcc_available ? 1 : 0);
    return effective;
}

int overlay_backend_active(void) { return s_backend_active; }

const char* overlay_backend_last_message(void) { return s_backend_msg; }

// Test hook: nothing resolved and no message, as at start-up.
void overlay_backend_reset_for_tests(void)
{
    s_backend_active = 0;
    s_backend_msg[0] = '\0';
}
