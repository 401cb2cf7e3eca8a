// launcher_ng_capi.cpp - the launcher entry: the netplay hand-off, the
// window-size file, the run of one launcher window and its result code.
//
// Design notes
//  (1) One run: picker self-test; netplay hand-off (no window); window-size
//      file; window; settings and model; bindings; snapshot of the settings;
//      theme; frame loop; window-size file written; window closed; then the
//      result. Every run builds its own window, model and theme.
//  (2) The caller's settings are touched only when the window ran and did
//      not end with the regional hand-off, or by a settled netplay hand-off
//      (netplay_launch alone). A failed hand-off touches nothing.
//  (3) The window-size file and the hand-off's ".status" are written whole
//      through the tree's file replacement: a reader (the negotiating
//      process, the next run) sees the old file or the new one, never half
//      of one; a failed write keeps the old file and is not reported.
//  (4) g_last_relaunch_exe is the only process-wide state of the entry.
// Sections: state, small helpers, the window-size file, the netplay hand-off,
// the hooks, the entry.
#include "core/launcher_ng_capi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "binds/launcher_binds.h"
#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "core/native_dialogs.h"
#include "platform/plat_fs.h"

//---- state ------------------------------------------------------------------------------------------------
static char s_last_relaunch_exe[512];   // g_last_relaunch_exe: set by a run that ended with result 3

//---- small helpers ----------------------------------------------------------------------------------------
int morvex_launcher_relaunch_exe(char* buf, size_t size)
{
    if (buf == nullptr || size == 0 || s_last_relaunch_exe[0] == '\0') return 0;
    std::snprintf(buf, size, "%s", s_last_relaunch_exe);
    return 1;
}

void morvex_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve == 0); }

int launcher_settings_supported(const MorvexLauncherCGameInfo* info)
{
    return info != nullptr && launcher_streq_ci(info->platform_name, "SUPER NINTENDO") ? 1 : 0;
}

//---- the window-size file ---------------------------------------------------------------------------------
static constexpr int LAUNCHER_DEFAULT_WIDTH = 1100;
static constexpr int LAUNCHER_DEFAULT_HEIGHT = 880;
static constexpr int LAUNCHER_DIMENSION_MIN = 200;
static constexpr int LAUNCHER_DIMENSION_MAX = 16384;

int launcher_window_dimension(const char* text)
{
    if (text == nullptr || text[0] < '0' || text[0] > '9') return 0;
    long value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > LAUNCHER_DIMENSION_MAX) return 0;   // also stops any overflow
    }
    for (; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return 0;
    return value >= LAUNCHER_DIMENSION_MIN ? static_cast<int>(value) : 0;
}

int launcher_window_file_path(const char* config_path, char* buf, size_t size)
{
    if (launcher_empty(config_path) || buf == nullptr || size == 0) return 0;
    const char* slash = std::strrchr(config_path, '/');
    const char* back = std::strrchr(config_path, '\\');
    const char* sep = slash == nullptr || (back != nullptr && back > slash) ? back : slash;
    const size_t dir_len = sep != nullptr ? static_cast<size_t>(sep - config_path) + 1 : 0;
    if (dir_len + 21 > 1024) return 0;
    const int n = std::snprintf(buf, size, "%.*slauncher-window.ini", static_cast<int>(dir_len), config_path);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

// The stored size, or 1100 by 880 when the file is missing or either value is unusable.
static void window_file_read(const char* path, int* width, int* height)
{
    int w = 0, h = 0;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "logical_width=", 14) == 0) w = launcher_window_dimension(line + 14);
            else if (std::strncmp(line, "logical_height=", 15) == 0) h = launcher_window_dimension(line + 15);
        }
        std::fclose(f);
    }
    if (w == 0 || h == 0) {
        w = LAUNCHER_DEFAULT_WIDTH;
        h = LAUNCHER_DEFAULT_HEIGHT;
    }
    *width = w;
    *height = h;
}

static void window_file_write(const char* path, int width, int height)
{
    if (width < LAUNCHER_DIMENSION_MIN || width > LAUNCHER_DIMENSION_MAX || height < LAUNCHER_DIMENSION_MIN ||
        height > LAUNCHER_DIMENSION_MAX)
        return;
    char text[128];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                                width, height);
    (void)plat_replace_file_bytes(path, text, static_cast<size_t>(n), nullptr);   // see (3)
}

//---- the netplay hand-off ---------------------------------------------------------------------------------
static constexpr long LAUNCH_RECORD_MAX_BYTES = 4194304;

// The status beside the record: {"ok":true} or {"ok":false,"why":"..."}, see (3).
static void handoff_write_status(const char* record_path, const char* why)
{
    char status_path[1100];
    const int n = std::snprintf(status_path, sizeof status_path, "%s.status", record_path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof status_path) return;
    char text[1200];
    size_t len = 0;
    if (why == nullptr) {
        len = static_cast<size_t>(std::snprintf(text, sizeof text, "{\"ok\":true}\n"));
    } else {
        static const char kHead[] = "{\"ok\":false,\"why\":\"";
        std::memcpy(text, kHead, sizeof kHead - 1);
        len = sizeof kHead - 1;
        for (const char* p = why; *p != '\0' && len + 5 < sizeof text; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\') text[len++] = '\\';
            text[len++] = c < 32 ? ' ' : static_cast<char>(c);
        }
        std::memcpy(text + len, "\"}\n", 3);
        len += 3;
    }
    (void)plat_replace_file_bytes(status_path, text, len, nullptr);
}

// Reads the whole record (1..4 MiB) into *out, terminated; false with the reason in why.
static bool handoff_read_record(const char* path, char** out, char* why, size_t why_size)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::snprintf(why, why_size, "cannot read the launch record %s", path);
        return false;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 1 || size > LAUNCH_RECORD_MAX_BYTES) {
        std::fclose(f);
        std::snprintf(why, why_size, "the launch record %s is empty or too large", path);
        return false;
    }
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    const bool ok = text != nullptr && std::fseek(f, 0, SEEK_SET) == 0 &&
                    std::fread(text, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    std::fclose(f);
    if (!ok) {
        std::free(text);
        std::snprintf(why, why_size, "cannot read the launch record %s", path);
        return false;
    }
    text[size] = '\0';
    *out = text;
    return true;
}

// Settles a match another process negotiated; 0 with settings->netplay_launch filled, 1 on failure, see (2).
static int netplay_handoff(const char* env_path, MorvexLauncherCSettings* settings,
                           const MorvexLauncherCGameInfo* info, const char* media_path, char* out_path,
                           size_t out_size)
{
    char path[1024];
    launcher_copy(path, env_path);
    unsetenv("MORVEX_NETPLAY_LAUNCH");   // children and relaunches must not settle it again

    char why[1200] = "";
    char* record = nullptr;
    const MorvexLauncherCNetplayCallbacks* cb = info != nullptr ? info->netplay_callbacks : nullptr;
    MorvexLauncherCNetplayLaunch launch;
    std::memset(&launch, 0, sizeof launch);
    if (cb == nullptr || cb->parse_launch_record == nullptr || cb->peek_launch == nullptr) {
        launcher_copy(why, "this build of the game cannot start a match it did not negotiate itself; update the game");
        goto fail;
    }
    if (settings == nullptr) {   // the match would be stored through it
        launcher_copy(why, "the game passed no settings record for the match");
        goto fail;
    }
    if (!handoff_read_record(path, &record, why, sizeof why)) goto fail;
    {
        char reason[512] = "";
        if (cb->parse_launch_record(cb->user, record, reason, static_cast<int>(sizeof reason)) != 0) {
            reason[sizeof reason - 1] = '\0';
            launcher_copy(why, reason[0] != '\0' ? reason : "the game refused the launch record");
            goto fail;
        }
    }
    if (cb->peek_launch(cb->user, &launch) == 0 || launch.ok == 0) {
        const char* last = cb->last_error != nullptr ? cb->last_error(cb->user) : nullptr;
        const bool has = !launcher_empty(last);
        std::snprintf(why, sizeof why, "the game could not settle the match%s%s", has ? ": " : "", has ? last : "");
        goto fail;
    }
    if (info->mod_provider != nullptr && info->mod_provider->commit_netplay != nullptr &&
        info->mod_provider->commit_netplay(info->mod_provider->user, media_path != nullptr ? media_path : "") == 0) {
        launcher_copy(why, "the game's mods could not be cleared for the match");
        goto fail;
    }
    if (cb->clear_launch != nullptr) cb->clear_launch(cb->user);
    settings->netplay_launch = launch;
    if (out_path != nullptr && out_size > 0) launcher_copy(out_path, out_size, media_path);
    std::free(record);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", path, launch.session_id, launch.local_slot);
    handoff_write_status(path, nullptr);
    return 0;

fail:
    std::free(record);
    std::fprintf(stderr, "netplay handoff: %s\n", why);
    handoff_write_status(path, why);
    return 1;
}

//---- the hooks --------------------------------------------------------------------------------------------
LauncherEntryHooks launcher_entry_default_hooks(void)
{
    return {launcher_file_picker_selftest, launcher_platform_open, launcher_platform_set_icon, launcher_platform_close,
            launcher_backend_run,          launcher_model_init,    launcher_model_commit,      launcher_binds_load};
}

static LauncherEntryHooks s_hooks = launcher_entry_default_hooks();

void launcher_entry_set_hooks(const LauncherEntryHooks* hooks)
{
    s_hooks = hooks != nullptr ? *hooks : launcher_entry_default_hooks();
}

//---- the entry --------------------------------------------------------------------------------------------
int morvex_launcher_run_window(const char* title, MorvexLauncherCSettings* settings,
                               const MorvexLauncherCGameInfo* info, const char* /*reserved*/,
                               const char* media_path, char* out_path, size_t out_size)
{
    s_last_relaunch_exe[0] = '\0';
    if (s_hooks.picker_selftest() != 0) return MORVEX_LAUNCHER_NO_WINDOW;
    const char* handoff = std::getenv("MORVEX_NETPLAY_LAUNCH");
    if (!launcher_empty(handoff)) return netplay_handoff(handoff, settings, info, media_path, out_path, out_size);

    // Without screens a window would be an empty one the player can only
    // close: leave the choice to a direct launch, as before the launcher
    // existed. An automation script drives the window all the same, and a
    // frame loop handed in through the hooks is the caller's choice.
    if (s_hooks.backend_run == launcher_backend_run && launcher_backend_has_screens() == 0 &&
        launcher_empty(std::getenv("DOD_SCRIPT")))
        return MORVEX_LAUNCHER_NO_WINDOW;

    launcher_boot_timing_mark("mui:run_window:enter");
    char window_file[1024];
    const bool have_window_file =
        info != nullptr && launcher_window_file_path(info->config_path, window_file, sizeof window_file) != 0;
    int width = LAUNCHER_DEFAULT_WIDTH, height = LAUNCHER_DEFAULT_HEIGHT;
    if (have_window_file) window_file_read(window_file, &width, &height);

    LauncherPlatform platform;
    if (s_hooks.platform_open(&platform, title != nullptr ? title : "Launcher", width, height) == 0)
        return MORVEX_LAUNCHER_NO_WINDOW;

    LauncherModel model;   // built anew by every run, see (1)
    MorvexLauncherCSettings at_start;
    if (info != nullptr) {
        s_hooks.platform_set_icon(&platform, info->icon_path);
        if (settings != nullptr && info->settings_preloaded == 0) launcher_settings_load(settings, info);
        s_hooks.model_init(&model, settings, info, media_path);
        model.snes_settings_file = launcher_settings_supported(info) != 0;
        s_hooks.binds_load(&model, info->config_path, info->keybinds_path);
    } else {
        s_hooks.model_init(&model, nullptr, nullptr, media_path);
        model.snes_settings_file = false;
        s_hooks.binds_load(&model, nullptr, nullptr);
    }
    at_start = model.settings;
    launcher_boot_timing_mark("mui:model+binds_ready");

    const LauncherTheme theme = launcher_theme_for(info != nullptr ? info->platform_id : nullptr);
    const int loop = s_hooks.backend_run(&platform, &model, &theme);
    launcher_setup_join_for_exit(&model);   // no setup job outlives the entry

    if (have_window_file) window_file_write(window_file, platform.logical_width, platform.logical_height);
    s_hooks.platform_close(&platform);
    launcher_boot_timing_mark("mui:platform_closed");
    if (model.regional_handoff_pending) return MORVEX_LAUNCHER_REGIONAL;

    s_hooks.model_commit(&model, settings);
    if (info != nullptr) launcher_settings_save(&model.settings, &at_start, info);
    if (loop == 1 || loop == 3) {
        if (out_path != nullptr && out_size > 0) {
            const char* medium = launcher_model_effective_rom_path(&model);
            launcher_copy(out_path, out_size, medium[0] != '\0' ? medium : media_path);
        }
        if (loop == 1) return MORVEX_LAUNCHER_PLAY;
        if (model.relaunch_path[0] != '\0') launcher_copy(s_last_relaunch_exe, model.relaunch_path);
        return MORVEX_LAUNCHER_RELAUNCH;
    }
    if (settings != nullptr) std::memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
    return MORVEX_LAUNCHER_CLOSED;
}
