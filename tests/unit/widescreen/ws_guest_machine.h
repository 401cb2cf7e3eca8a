// ws_guest_machine.h - a headless console for running a side-loaded guest
// program through the interpreter: the start-up order of the harness as far
// as the CPU, memory, devices and GPU go, a blank BIOS ROM (no BIOS code
// runs), the PS-X EXE placed at its load address, and runs through the
// scheduler from the entry point until the program stores a word to the
// harness mailbox (0x1F802080), as the harness runs a side-loaded program.
//
// The widescreen guest tests and the interpreter widescreen benchmark share
// it. The guest programs they run start with a fixed header (see
// guest/ws_crt0.S): word 2 is the address of the result word, word 3 a
// program-specific address (0 when unused).
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ps1_exe_parser.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gpu/gpu.h"
#include "psx_bios_backend.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

struct WsGuestProgram {
    uint32_t entry = 0;
    uint32_t result = 0;   // header word 2
    uint32_t site = 0;     // header word 3
    uint32_t load = 0, size = 0;
};

inline constexpr uint32_t WS_GUEST_MAILBOX = 0x1F802080;

// The run ends at the program's mailbox store; the scheduler's restart point
// takes it back to ws_guest_run.
inline void ws_guest_on_mmio_write(uint32_t phys, uint32_t, uint32_t width)
{
    if (phys == WS_GUEST_MAILBOX && width == 4) psx_scheduler_escape(PSX_ESCAPE_END, 0, 0);
}

// Brings the machine up with an all-ones ROM. False with a message on stderr.
inline bool ws_guest_machine_init(CPUState* ctx)
{
    char tmpl[] = "/tmp/vandrosel_ws_rom_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) {
        std::fputs("ws guest machine: cannot create a temporary ROM image\n", stderr);
        return false;
    }
    const std::vector<uint8_t> ones(PSX_BIOS_ROM_BYTES, 0xFF);
    const bool written = write(fd, ones.data(), ones.size()) == static_cast<ssize_t>(ones.size());
    close(fd);
    if (written) memory_init(tmpl);
    std::remove(tmpl);
    if (!written) {
        std::fputs("ws guest machine: cannot write the temporary ROM image\n", stderr);
        return false;
    }
    psx_cpu_state_init(ctx);
    memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    psx_icache_reset();
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    psx_interp_bios_activate_default();
    return true;
}

// Places the program's payload at its load address (marked as run-time code,
// as a loader's writes are) and reads its header words. False with a message.
inline bool ws_guest_load(const std::string& path, WsGuestProgram* out, std::string* error)
{
    std::string err;
    const auto exe = Vandrosel::PS1ExeParser::parse_file(path, err);
    if (!exe) {
        *error = path + ": " + err;
        return false;
    }
    const uint32_t load = exe->header.load_address(), size = static_cast<uint32_t>(exe->payload.size());
    const uint32_t phys = load & 0x1FFFFFFF;
    if (size < 16 || phys + size > g_psx_ram_size) {
        *error = path + ": the payload does not fit in RAM or has no header words";
        return false;
    }
    std::memcpy(g_psx_ram + phys, exe->payload.data(), size);
    dirty_ram_mark_executable_range(phys, size);
    const uint32_t bss = exe->header.bss_address() & 0x1FFFFFFF, bss_len = exe->header.bss_size();
    if (bss_len != 0 && bss + bss_len <= g_psx_ram_size) std::memset(g_psx_ram + bss, 0, bss_len);
    WsGuestProgram p;
    p.entry = exe->header.entry_pc();
    std::memcpy(&p.result, exe->payload.data() + 8, 4);
    std::memcpy(&p.site, exe->payload.data() + 12, 4);
    p.load = load;
    p.size = size;
    *out = p;
    return true;
}

// Runs the program from its entry point until its mailbox store; returns the
// result word, or false when the run ended otherwise.
inline bool ws_guest_run(CPUState* ctx, const WsGuestProgram& p, uint32_t* result)
{
    ctx->gpr[PSX_REG_SP] = 0x801FFF00;
    ctx->cop0[PSX_COP0_SR] = 0;
    ctx->pc = p.entry;
    const uint32_t marker = 0xA5A5A5A5;
    std::memcpy(g_psx_ram + (p.result & 0x1FFFFFFF), &marker, 4);
    debug_server_set_mmio_write_observer(ws_guest_on_mmio_write);
    const int rc = psx_scheduler_run(ctx);
    debug_server_set_mmio_write_observer(nullptr);
    std::memcpy(result, g_psx_ram + (p.result & 0x1FFFFFFF), 4);
    return (rc == 0 || rc == PSX_ESCAPE_END) && *result != marker;
}
