// snapshot_sections_fuzz.cpp - fuzz target: every snapshot section reader.
//
// The machine is built once as start-up builds it (a blank BIOS ROM, every
// device, no disc). The first input byte picks a section; when its second
// bit is set the rest is a damage XORed over the section as the machine
// wrote it (so reads get past the length checks and the values are what
// changes), else the rest is the payload itself. A refused payload must
// leave the section exactly as it was (written again, byte for byte); an
// accepted one must be written back as a payload that the reader accepts in
// turn and that then writes the same bytes again. An accepted payload then
// runs the machine: four passes of an instruction's issue, a HI/LO read, a
// GTE wait and 1,000 cycles of every device. The clock may move no further
// than those cycles and the longest waits the timing model has, and the
// libFuzzer timeout catches a device that takes minutes over them (a state
// that freezes the machine). The whole machine is put back afterwards from a
// raw snapshot of its start. A crash, a sanitizer report, a stall or a
// broken promise is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_fntrace.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_savestate.h"
#include "psx_timing.h"

namespace {

CPUState s_ctx;

/// One section: how long it is now, how to write it, how to read it.
struct Section {
    const char* name;
    uint32_t (*bytes)();
    void (*write)(uint8_t* dst);
    bool (*read)(const uint8_t* src, uint32_t size);
};

const Section kSections[] = {
    {"cpu", [] { return uint32_t{PSX_CPU_SNAPSHOT_BYTES}; }, [](uint8_t* d) { psx_cpu_snapshot_write(&s_ctx, d); },
     [](const uint8_t* s, uint32_t n) { return psx_cpu_snapshot_read(&s_ctx, s, n) == 1; }},
    {"cpu timing", [] { return uint32_t{PSX_CPU_TIMING_SNAPSHOT_BYTES}; },
     [](uint8_t* d) { psx_cpu_timing_snapshot_write(&s_ctx, d); },
     [](const uint8_t* s, uint32_t n) { return psx_cpu_timing_snapshot_read(&s_ctx, s, n) == 1; }},
    {"clock", [] { return uint32_t{PSX_CYCLES_SNAPSHOT_BYTES}; }, [](uint8_t* d) { psx_cycles_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return psx_cycles_snapshot_read(s, n) == 1; }},
    {"interrupts", [] { return uint32_t{PSX_INTERRUPTS_SNAPSHOT_BYTES}; }, [](uint8_t* d) { interrupts_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return interrupts_snapshot_read(s, n) == 1; }},
    {"timers", [] { return uint32_t{PSX_TIMERS_SNAPSHOT_BYTES}; }, [](uint8_t* d) { timers_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return timers_snapshot_read(s, n) == 1; }},
    {"dma", [] { return dma_snapshot_bytes(); }, [](uint8_t* d) { dma_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return dma_snapshot_read(s, n); }},
    {"gpu", [] { return gpu_snapshot_bytes(); }, [](uint8_t* d) { gpu_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return gpu_snapshot_read(s, n) == 1; }},
    {"spu", [] { return spu_snapshot_bytes(); }, [](uint8_t* d) { (void)spu_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return spu_snapshot_read(s, n) == 1; }},
    {"spu cd audio", [] { return spu_cd_snapshot_bytes(); }, [](uint8_t* d) { spu_cd_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return spu_cd_snapshot_read(s, n) == 1; }},
    {"mdec", [] { return static_cast<uint32_t>(mdec_snapshot_bytes()); }, [](uint8_t* d) { mdec_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return mdec_snapshot_read(s, n) == 1; }},
    {"sio", [] { return sio_snapshot_bytes(); }, [](uint8_t* d) { sio_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return sio_snapshot_read(s, n); }},
    {"cd-rom", [] { return static_cast<uint32_t>(cdrom_snapshot_bytes()); },
     [](uint8_t* d) { cdrom_snapshot_write(d, cdrom_snapshot_bytes()); },
     [](const uint8_t* s, uint32_t n) { return cdrom_snapshot_read(s, n) == 1; }},
    {"icache", [] { return uint32_t{PSX_ICACHE_SNAPSHOT_BYTES}; }, [](uint8_t* d) { psx_icache_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return psx_icache_snapshot_read(s, n) == 1; }},
    {"scratchpad", [] { return memory_scratchpad_snapshot_bytes(); },
     [](uint8_t* d) { memory_scratchpad_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return memory_scratchpad_snapshot_read(s, n) == 1; }},
    {"mod memory", [] { return psx_mod_memory_snapshot_bytes(); }, [](uint8_t* d) { psx_mod_memory_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return psx_mod_memory_snapshot_read(s, n) == 1; }},
    {"dirty ram", [] { return dirty_ram_snapshot_bytes(); }, [](uint8_t* d) { dirty_ram_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return dirty_ram_snapshot_read(s, n) == 1; }},
    {"function trace", [] { return uint32_t{FNTRACE_SNAPSHOT_BYTES}; }, [](uint8_t* d) { fntrace_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return fntrace_snapshot_read(s, n) == 1; }},
    {"main RAM", [] { return memory_ram_snapshot_bytes(); }, [](uint8_t* d) { memory_ram_snapshot_write(d); },
     [](const uint8_t* s, uint32_t n) { return memory_ram_snapshot_read(s, n) == 1; }},
    {"cycle scale", [] { return uint32_t{sizeof(PsxCycleScaleSnapshot)}; },
     [](uint8_t* d) {
         PsxCycleScaleSnapshot v;
         psx_guest_cycle_scale_snapshot(&v);
         std::memcpy(d, &v, sizeof v);
     },
     [](const uint8_t* s, uint32_t n) {
         if (n != sizeof(PsxCycleScaleSnapshot)) return false;
         PsxCycleScaleSnapshot v;
         std::memcpy(&v, s, sizeof v);
         psx_guest_cycle_scale_restore(&v);
         return true;
     }},
};
constexpr size_t kSectionCount = sizeof kSections / sizeof kSections[0];

std::vector<uint8_t> written(const Section& s)
{
    std::vector<uint8_t> out(s.bytes());
    s.write(out.data());
    return out;
}

[[noreturn]] void finding(const Section& s, const char* what)
{
    std::fprintf(stderr, "fuzz_snapshot_sections: %s section: %s\n", s.name, what);
    std::abort();
}

constexpr uint32_t ENTRY = 0x80010000;
uint8_t* s_start = nullptr;   // the machine as built, raw
size_t s_start_len = 0;

// Runs the machine a few thousand cycles on what the section left, see the
// file comment; then puts the whole machine back.
void run_after_load(const Section& s)
{
    // A clock read alone moves the clock under every device at once; a whole
    // load applies it before the devices, which rebase on it (the snapshot
    // fuzz target covers that). Here it is only put back.
    if (std::strcmp(s.name, "clock") == 0) {
        if (boot_state_load_buffer(s_start, s_start_len, memory_get_bios_checksum(), ENTRY, &s_ctx) != 1)
            finding(s, "the start state does not load");
        return;
    }
    constexpr uint64_t kPasses = 4, kCycles = 1000;
    constexpr uint64_t kLongestWaits = 1 + 37 + 43;   // an issue, the divide, the slowest GTE command
    const uint64_t t0 = psx_get_cycle_count();
    for (uint64_t i = 0; i < kPasses; i++) {
        psx_cyc_step(&s_ctx, 0);
        psx_muldiv_stall(&s_ctx);
        psx_gte_stall(&s_ctx);
        psx_advance_cycles(kCycles);
        psx_devices_service_to_now();
    }
    const uint64_t spent = psx_get_cycle_count() - t0;
    if (spent > kPasses * (kCycles + kLongestWaits)) finding(s, "a loaded state stalls the machine");
    if (boot_state_load_buffer(s_start, s_start_len, memory_get_bios_checksum(), ENTRY, &s_ctx) != 1)
        finding(s, "the start state does not load");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A BIOS ROM of all ones (what an empty socket reads), as the harness makes one.
    char rom[] = "/tmp/vandrosel_fuzz_rom_XXXXXX";
    const int fd = mkstemp(rom);
    if (fd < 0) std::abort();
    std::vector<uint8_t> ones(512 * 1024, 0xFF);
    if (write(fd, ones.data(), ones.size()) != static_cast<ssize_t>(ones.size())) std::abort();
    close(fd);
    psx_cpu_state_init(&s_ctx);
    memory_init(rom);
    std::remove(rom);
    memory_set_sr_ptr(&s_ctx.cop0[PSX_COP0_SR]);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    cdrom_init(nullptr);
    psx_icache_reset();
    psx_irq_set_cause_ptr(&s_ctx.cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    if (!boot_state_save_buffer_raw(&s_ctx, memory_get_bios_checksum(), ENTRY, &s_start, &s_start_len)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const Section& s = kSections[(data[0] >> 1) % kSectionCount];
    const std::vector<uint8_t> before = written(s);
    std::vector<uint8_t> payload;
    if ((data[0] & 1) != 0) {
        payload = before;
        for (size_t i = 1; i < size; i++) {
            if (i - 1 < payload.size()) payload[i - 1] ^= data[i];
            else payload.push_back(data[i]);
        }
    } else {
        payload.assign(data + 1, data + size);
    }

    if (!s.read(payload.data(), static_cast<uint32_t>(payload.size()))) {
        if (written(s) != before) finding(s, "a refused payload changed the section");
        return 0;
    }
    const std::vector<uint8_t> first = written(s);
    if (!s.read(first.data(), static_cast<uint32_t>(first.size()))) finding(s, "its own payload is refused");
    if (written(s) != first) finding(s, "writing again gives other bytes");
    // Back to where the machine was, so one input's state does not leak into the next.
    run_after_load(s);
    // The snapshot holds no section a machine like this one leaves out (the cycle scale at 1).
    if (!s.read(before.data(), static_cast<uint32_t>(before.size()))) finding(s, "the start state is refused");
    if (written(s) != before) finding(s, "the start state is not back");
    return 0;
}
