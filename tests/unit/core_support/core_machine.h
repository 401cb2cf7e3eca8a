// core_machine.h - a small machine for the execution-core tests: a BIOS image
// of known contents, memory start-up, a fresh CPUState and clock, neutral
// devices and watchers, empty mod arenas and a temporary working directory
// for the trap reports.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "psx_bios_backend.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_dispatch.h"
#include "psx_fntrace.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

// ROM word i of the test image.
inline uint32_t core_test_rom_word(uint32_t i) { return 0x1FC00000u + 4 * i; }

// A private temporary directory, removed with everything in it.
struct CoreTempDir {
    std::string path;
    CoreTempDir()
    {
        char tmpl[] = "/tmp/vandrosel_core_XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~CoreTempDir()
    {
        if (path != "/tmp") std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const char* name) const { return path + "/" + name; }
    std::string read(const char* name) const
    {
        std::string out;
        if (FILE* f = std::fopen(file(name).c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
            std::fclose(f);
        }
        return out;
    }
};

// Writes a BIOS file of size bytes holding core_test_rom_word(i) at word i.
inline void core_write_bios(const std::string& path, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t w = core_test_rom_word(static_cast<uint32_t>(i / 4));
        std::fwrite(&w, 4, 1, f);
    }
    for (size_t i = size & ~size_t{3}; i < size; i++) std::fputc(0, f);
    std::fclose(f);
}

// The BIOS image every test machine boots with, written once per process
// into a private folder that is removed at once: the image is read through
// the descriptor kept open (/proc/self/fd/N), so no run leaves the 512 KiB
// file behind however it ends (a sanitizer's abort, a crash, a kill at a
// timeout). A death test's child re-executed by GoogleTest writes its own.
inline const std::string& core_test_bios_path()
{
    static const std::string path = [] {
        char tmpl[] = "/tmp/vandrosel_bios_XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (d == nullptr) return std::string("/nonexistent/vandrosel_test_bios.bin");
        const std::string file = std::string(d) + "/bios.bin";
        core_write_bios(file, PSX_BIOS_ROM_BYTES);
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        std::remove(file.c_str());
        rmdir(d);
        return fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string("/nonexistent/vandrosel_test_bios.bin");
    }();
    return path;
}

// The start-up order of the machine, as far as the execution core goes.
inline void core_machine_reset(CPUState* ctx, bool ram_8mb = false)
{
    psx_devices_install(nullptr);
    psx_store_set_watchers(nullptr);
    psx_game_tables_install(nullptr);
    g_psx_render_pass_active = 0;
    g_psx_guest_time_frozen = 0;
    g_event_step_conservative = 0;
    g_psx_gcs_recip_q16 = 0x10000;
    g_psx_gcs_frac = 0;
    psx_cyc_plain_refresh();
    psx_cpu_state_init(ctx);
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    // The interrupt and memory modules keep pointers into the previous
    // test's CPU state, which may be gone: point them at this one before
    // anything refreshes Cause or reads SR.
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
    memory_init(core_test_bios_path().c_str());
    interrupts_init();
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    fntrace_restore_game_started(0);
    mod_memory_used = 0;
    mod_gpu_dma_memory_used = 0;
    cache_ctrl = 0;
    g_host_store_depth = 0;
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    text_ref_image = nullptr;
    text_ref_lo = text_ref_hi = 0;
    psx_store_pages_rebuild();
    kbless_enabled = -1;
}

// Little-endian word store straight into RAM (no store path).
inline void core_poke(uint32_t phys, uint32_t value) { std::memcpy(g_psx_ram + (phys & 0x7FFFFF), &value, 4); }
inline uint32_t core_peek(uint32_t phys)
{
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (phys & 0x7FFFFF), 4);
    return v;
}
