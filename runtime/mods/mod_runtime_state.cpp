// mod_runtime_state.cpp - the mod runtime's session record, the session plan
// fingerprint netplay agrees on and the progress hooks of long steps.
#include "mods/mod_runtime.h"
#include "psx_mods.h"

void (*g_progress_hook)(void) = nullptr;
void (*g_notice_hook)(const char* text) = nullptr;

void mod_runtime_set_progress_hook(void (*hook)(void)) { g_progress_hook = hook; }
void mod_runtime_set_notice_hook(void (*hook)(const char* text)) { g_notice_hook = hook; }

namespace VandroselV4 {

thread_local const ModProgressCallback* active_prepare_progress = nullptr;

RuntimeMods& state()
{
    // Created on first use, so no other file's static initialisation can
    // reach it before it exists; destroyed at exit.
    static RuntimeMods record;
    return record;
}

std::string& session_plan_fp()
{
    static std::string fp;   // created on first use, destroyed at exit
    return fp;
}

void mod_runtime_set_session_plan_fp(const std::string& fp) { session_plan_fp() = fp; }
const std::string& mod_runtime_session_plan_fp() { return session_plan_fp(); }

const std::string& mod_runtime_fingerprint() { return state().plan.fingerprint; }

const std::filesystem::path& mod_runtime_root() { return state().manager.root; }

}  // namespace VandroselV4

int mod_runtime_netplay_view_active(void) { return VandroselV4::state().netplay_view_active ? 1 : 0; }
