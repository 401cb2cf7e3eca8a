// harness_overlay.cpp - the program's live native overlays in a psx-harness
// run (see harness_overlay.h).
//
// The worker's inputs are filled from the title configuration as the
// program's start-up fills them; the worker runs on this thread (the program
// runs it beside the launcher and joins it before the guest starts, which
// orders the same).
#include "harness_overlay.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "config_hash.h"
#include "config_loader.h"
#include "config_types.h"
#include "startup/disc_choice.h"   // read_disc_boot_program, as start-up reads it
#include "psx_codegen_host.h"
#include "psx_diag.h"
#include "psx_fntrace.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "psx_overlay_worker.h"
#include "platform/plat_time.h"
#include "startup/overlay_worker_inputs.h"

static constexpr uint64_t BARRIER_MAX_MS = 120000;   // the longest one compile run holds the emulation

static bool s_started;   // the worker ran; cleared by the shutdown
static bool s_barrier;   // hold vblanks while a compile run is in progress
// Milliseconds the barrier held the emulation; the autocapture's clock leaves
// them out, so a slow compile does not make the next snapshot due at once.
static uint64_t s_barrier_held_ms;
// Wall milliseconds from the start to the first autocapture snapshot and to
// the first native overlay dispatch; 0 until each happened.
static std::chrono::steady_clock::time_point s_t0;
static uint64_t s_first_snapshot_ms, s_first_native_ms;

static uint64_t ms_since_start(void)
{
    const auto d = std::chrono::steady_clock::now() - s_t0;
    const uint64_t ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    return ms != 0 ? ms : 1;
}

bool harness_overlay_worker_start(const std::string& game, const std::string& disc, const std::string& dir,
                                  bool barrier)
{
    try {
        // Read as the program reads it: an exe that is only on the disc is no error.
        VandroselV4::GameConfig cfg =
            VandroselV4::load_game_config(game, VandroselV4::ExeHeader::from_disc_if_missing);
        DiscBootProgram program;
        if (cfg.entry_pc == 0 && read_disc_boot_program(disc, cfg.exe_path.filename().string(), &program, nullptr))
            cfg.entry_pc = program.entry_pc;
        const VandroselV4::RuntimeConfig& rt = cfg.runtime;
        if (!rt.overlay_cache) {
            std::fprintf(stderr, "psx-harness: --overlay-worker: %s does not set [runtime] overlay_cache = true\n",
                         game.c_str());
            return false;
        }
        overlay_startup_worker_set_exe_dir_for_test(dir);
        overlay_startup_worker(overlay_worker_inputs_from_title(cfg));
        // The capture store records from the game's entry on, as in the program.
        if (cfg.entry_pc != 0) fntrace_set_game_range(cfg.entry_pc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psx-harness: --overlay-worker: %s: %s\n", game.c_str(), e.what());
        return false;
    }
    s_started = true;
    s_barrier = barrier;
    s_t0 = std::chrono::steady_clock::now();
    return true;
}

void harness_overlay_frame(void)
{
    if (!s_started) return;
    if (s_barrier)
        overlay_autocapture_tick_at(s_frame_count, plat_tick_ms() - s_barrier_held_ms);
    else
        overlay_autocapture_tick();
    const PsxCodeProvider* provider = code_provider_active();
    if (s_first_snapshot_ms == 0) {   // a periodic snapshot is being written, waits, or was handed on
        int32_t writing = 0, waiting = 0, pending = 0;
        uint32_t triggers = 0;
        overlay_autocapture_get_gates(nullptr, &writing, &waiting, nullptr, &pending, nullptr);
        overlay_autocapture_get_status(nullptr, &triggers, nullptr);
        if (writing != 0 || waiting != 0 || pending != 0 || triggers != 0) s_first_snapshot_ms = ms_since_start();
    }
    if (provider == nullptr || provider->poll_main == nullptr) return;
    provider->poll_main();
    if (s_barrier && provider->busy != nullptr) {   // commits and collects the run while it waits
        const uint64_t start = plat_tick_ms(), deadline = start + BARRIER_MAX_MS;
        while (provider->busy() != 0 && plat_tick_ms() < deadline) {
            plat_sleep_ms(2);
            provider->poll_main();
        }
        s_barrier_held_ms += plat_tick_ms() - start;
    }
    if (s_first_native_ms == 0) {
        uint64_t native = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
        if (native != 0) s_first_native_ms = ms_since_start();
    }
}

void harness_overlay_print_status(void)
{
    std::vector<char> buf(4096);
    const size_t need = autocompile_status_json(buf.data(), buf.size());
    if (need >= buf.size()) {
        buf.resize(need + 1);
        autocompile_status_json(buf.data(), buf.size());
    }
    std::printf("autocompile_status: %s\n", buf.data());
    std::printf("overlay timing: first_snapshot_ms=%llu first_native_ms=%llu\n",
                static_cast<unsigned long long>(s_first_snapshot_ms), static_cast<unsigned long long>(s_first_native_ms));
}

void harness_overlay_shutdown(void)
{
    if (!s_started) return;
    s_started = false;
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
}
