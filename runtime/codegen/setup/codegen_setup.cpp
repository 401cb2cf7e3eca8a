// codegen_setup.cpp - the setup host's per-game record for this title and the
// host's process-wide state.
#include <cstring>

#include "codegen/setup/codegen_setup_host.h"

namespace codegen_host {

// The values are matched to the members of CodegenHostConfig by position alone, so both orders
// must change together. Adjacent literals join into one string: the first help text spans three
// lines and the second two, and only the comma after the last piece ends each.
const CodegenHostConfig kCodegenConfig = {
    "Glimmerfall Arena",                        // display_name
    "QUILLFERNDRIFTWARDS_PROJECT_ROOT",         // env_project_root
    "QUILLFERNDRIFTWARDS_BUILD_DIR",            // env_build_dir
    "QUILLFERNDRIFTWARDS_FORCE_SETUP",          // env_force_setup
    "tools/codegen/vandrosel_cli.py",           // cli_relpath
    "game.toml",                                // root_marker
    "game.toml",                                // config_relpath
    "generated/local/TKRZ_004.17_dispatch.c",   // game_dispatch
    "build/release",                            // build_dir_name
    "vandrosel",                                // cmake_target
    "vandrosel",                                // exe_basename
    "Uses your legal disc with the local vandrosel SDK to generate BIOS + game C, then rebuilds build/release/ "
    "with your cmake and compiler while this window shows the progress, and starts the new program (bios, mods, "
    "settings stay in build/release/bin/).",
    "Uses your legal disc with the local vandrosel SDK to generate BIOS + game C. Rebuild into build/release/ "
    "(bash scripts/run.sh), then start the program again.",
};

// Set statically, so the cfg_ functions below already work before the first host_state_reset.
const CodegenHostConfig* g_cfg = &kCodegenConfig;
// Static storage starts zeroed, so these strings are empty until filled. The 1100-byte buffers can
// take a full g_project_root plus 76 more characters.
char g_project_root[1024];
char g_cli_path[1100];
char g_game_toml[1100];
char g_build_dir[1100];
char g_exe_path[1100];
char g_helper_path[1100];
char g_python[512];
char g_cmake[512];
char g_display[128];
char g_cmake_target[256];
char g_exe_basename[256];
char g_toolchain_bin[1400];
char g_cli_toolchain_bin[1400];
int g_ready;
int g_relaunch_is_helper;
char g_wizard_bios[1100];
int g_wizard_bios_explicit;
char g_wizard_discs[HOST_MAX_DISCS][1024];
int g_wizard_disc_count;
char g_disc_paths[HOST_MAX_DISCS][1024];
DiscRosterEntry g_disc_roster[HOST_MAX_DISCS];
int g_num_discs;
char g_tc_repair_note[320];
char g_loop_breaker_note[1024];

//---- Defaults of null fields -----------------------------------------------------------------------
const char* cfg_game_dispatch(void)
{
    // A null g_cfg and a null field both reach cfg_or as null, so one fallback serves both cases.
    return cfg_or(g_cfg != nullptr ? g_cfg->game_dispatch : nullptr, "generated/TKRZ_015.53_dispatch.c");
}

// The two help texts are used as they are unless null: an empty one shows nothing.
const char* cfg_help_rebuild(void)
{
    if (g_cfg != nullptr && g_cfg->help_rebuild != nullptr) return g_cfg->help_rebuild;
    return "Uses your disc with the local vandrosel SDK to regenerate generated/, then quits and rebuilds via a "
           "helper so the running .exe is not locked.";
}

const char* cfg_help_generate_only(void)
{
    if (g_cfg != nullptr && g_cfg->help_generate_only != nullptr) return g_cfg->help_generate_only;
    // The three escaped bytes are a UTF-8 em dash. A hex escape swallows any hex digits that
    // follow it, and the space ends the last one.
    return "Regenerates generated/ with the local vandrosel SDK. Build dir could not be resolved \xE2\x80\x94 rebuild "
           "manually, then relaunch.";
}

// Returns the globals to their starting state. A new global needs its own line here, or its value
// survives from the previous run.
void host_state_reset(const CodegenHostConfig* cfg)
{
    // Only the pointer is kept, so the caller's record must outlive its use here. It is set first
    // because the copies at the end read through it.
    g_cfg = cfg != nullptr ? cfg : &kCodegenConfig;
    // Ending a string at its first byte is enough; older bytes stay behind the terminator.
    g_project_root[0] = g_cli_path[0] = g_game_toml[0] = g_build_dir[0] = g_exe_path[0] = '\0';
    g_helper_path[0] = g_python[0] = g_cmake[0] = '\0';
    g_toolchain_bin[0] = g_cli_toolchain_bin[0] = '\0';
    g_ready = 0;
    g_relaunch_is_helper = 0;
    g_wizard_bios[0] = '\0';
    g_wizard_bios_explicit = 0;
    // Clears the whole table, since a zero in the first byte would empty only row 0.
    std::memset(g_wizard_discs, 0, sizeof g_wizard_discs);
    g_wizard_disc_count = 0;
    std::memset(g_disc_paths, 0, sizeof g_disc_paths);
    std::memset(g_disc_roster, 0, sizeof g_disc_roster);
    g_num_discs = 0;
    g_tc_repair_note[0] = '\0';
    g_loop_breaker_note[0] = '\0';
    g_job_disc[0] = g_job_bios[0] = '\0';
    g_job_bios_set = 0;
    host_setup_lock_release();   // a fresh host runs no setup
    const char* name = g_cfg->display_name;
    // A null or empty name becomes "Game"; the null test must come before *name.
    copy_cut(g_display, sizeof g_display, name != nullptr && *name ? name : "Game");
    copy_cut(g_cmake_target, sizeof g_cmake_target, g_cfg->cmake_target);
    copy_cut(g_exe_basename, sizeof g_exe_basename, g_cfg->exe_basename);
}

}  // namespace codegen_host
