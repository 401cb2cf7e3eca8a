// guest_end.cpp - what happens when the guest's top-level dispatch returns:
// the exit trace, the orderly shutdown of the host's services and the
// teardown of a session that returns to the lobby.
//
// Design notes
//  (1) The exit trace "psx_cps_exit_trace.json" is written in the current
//      directory, replacing an earlier one atomically: the CPU context's pc,
//      $ra and $sp, the function-entry trace's count and its newest entries
//      (at most 128, oldest first; entry n lives in ring slot n modulo the
//      ring size), and 40 guest words from ($sp - 64) rounded down to a word,
//      read through the context's own word reader.
//  (2) shutdown_runtime runs once per process in its fixed order; a second
//      call (the exit path after a quit, a signal's exit) returns at once.
//      The audio stream is closed before the buffer its device callback
//      reads is freed, inside the audio module's session close.
//  (3) Both teardowns end in exit code 0: one process plays one session.
// Sections: the exit trace, shutdown, lobby teardown, the guest's end.
#include <SDL3/SDL.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "menu/menu_bridge.h"
#include "frame/host_frame.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "audio/host_audio.h"
#include "psx_host_frame.h"
#include "input/controller_slots.h"
#include "psx_host_startup.h"
#include "psx_interp.h"
#include "psx_lockstep.h"
#include "psx_mods.h"
#include "psx_netplay.h"
#include "psx_netplay_mods.h"
#include "psx_overlay.h"
#include "psx_passes.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "psx_vk.h"
#include "devices/memcard.h"
#include "startup/host_env.h"
#include "startup/host_paths.h"
#include "startup/machine.h"
#include "startup/netplay_glue.h"
#include "startup/startup.h"

//---- the exit trace, see (1) --------------------------------------------------------------------------------
static constexpr uint64_t EXIT_TRACE_TAIL = 128;
static constexpr uint32_t EXIT_TRACE_WORDS = 40;

static void append(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string* out, const char* fmt, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n > 0) out->append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

std::string host_exit_trace_text(const CPUState* ctx)
{
    std::string out;
    out.reserve(24576);
    const uint64_t seq = g_fntrace_seq;
    append(&out, "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                 "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
           ctx->pc, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP], (unsigned long long)seq);
    const uint64_t n = g_fntrace_ring == nullptr ? 0 : (seq < EXIT_TRACE_TAIL ? seq : EXIT_TRACE_TAIL);
    for (uint64_t k = 0; k < n; k++) {
        const uint64_t s = seq - n + k;
        const FntraceEntry& e = g_fntrace_ring[s % FNTRACE_RING_ENTRIES];
        append(&out,
               "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
               "\"a1\":\"0x%08X\"}%s\n",
               (unsigned long long)s, e.frame, e.pc, e.ra, e.sp, e.a0, e.a1, k + 1 < n ? "," : "");
    }
    append(&out, "  ],\n  \"stack\": [\n");
    const uint32_t base = (ctx->gpr[PSX_REG_SP] - 64) & ~3u;
    for (uint32_t k = 0; k < EXIT_TRACE_WORDS; k++) {
        const uint32_t addr = base + 4 * k;
        const uint32_t val = ctx->read32 != nullptr ? ctx->read32(addr) : 0;
        append(&out, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
               k + 1 < EXIT_TRACE_WORDS ? "," : "");
    }
    append(&out, "  ]\n}\n");
    return out;
}

bool host_write_exit_trace(const CPUState* ctx, const char* path)
{
    const std::string text = host_exit_trace_text(ctx);
    std::string err;
    if (psx::atomic_write_file(path, text, &err)) return true;
    std::fprintf(stderr, "vandrosel: cannot write the exit trace %s: %s\n", path, err.c_str());
    return false;
}

//---- shutdown, see (2) --------------------------------------------------------------------------------------
static bool s_shutdown_done;

// Closes every player's gamepad and force feedback.
static void close_players(void)
{
    for (PlayerInput& slot : g_players) close_player(slot);
}

void shutdown_runtime(void)
{
    if (s_shutdown_done) return;
    s_shutdown_done = true;
    psx_local_mouse_clear();
    psx_netplay_shutdown();
    morvex_overlay_teardown();   // the provider detaches; the fallback game menu is enabled again
    psx_rewind_shutdown();
    memcard_flush_all();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    sdl_audio_session_close();
    close_players();
    debug_server_shutdown();
    freeze_heartbeat_stop();
}

void host_shutdown_reset(void) { s_shutdown_done = false; }

//---- lobby teardown ------------------------------------------------------------------------------------------
void teardown_game_session_keep_lobby(void)
{
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    sdl_audio_session_close();
    close_players();
    if (g_vk_active) vk_renderer_shutdown();
    if (g_gl_active) {
        rt_stop();   // the render thread gives the context back before it goes
        gl_renderer_shutdown();
    }
    g_gl_active = g_vk_active = false;
    host_presenter_destroy();
    netplay_presentation_reset();
    psx_clear_return_to_lobby();
}

//---- the guest's end ----------------------------------------------------------------------------------------
int host_guest_end(HostLaunchRequest& req, int scheduler_result)
{
    (void)req;
    if (scheduler_result == PSX_ESCAPE_LOBBY || psx_return_to_lobby_requested()) {
        teardown_game_session_keep_lobby();
        VandroselV4::mod_runtime_end_netplay();
        psx_lobby_disconnect();
        SDL_Quit();
        return 0;
    }
    host_write_exit_trace(&g_host_cpu, "psx_cps_exit_trace.json");
    HostSessionEnv env;
    host_env_read_session(&env);
    if (env.exit_halt) psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    std::printf("vandrosel runtime: execution completed, PC=0x%08X\n", g_host_cpu.pc);
    std::printf("vandrosel runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
                "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
                (unsigned long long)g_dirty_ram_insns_run, g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter,
                g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want);
    std::fflush(stdout);
    shutdown_runtime();
    if (g_gl_active) gl_renderer_shutdown();
    if (g_vk_active) vk_renderer_shutdown();
    g_gl_active = g_vk_active = false;
    host_presenter_destroy();
    SDL_Quit();
    return 0;
}
