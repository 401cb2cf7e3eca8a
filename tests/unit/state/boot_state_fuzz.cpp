// boot_state_fuzz.cpp - fuzz target: the machine snapshot reader.
//
// The machine is built once (a blank BIOS ROM, every device, no disc, RAM,
// VRAM and sound RAM of noise) and saved as a raw and a compressed
// snapshot. Each input damages one of those real snapshots, or is itself the
// snapshot: the first byte picks the base (bits 0-1: the input itself, the
// raw or the compressed snapshot), bit 2 cuts the result short by the last
// two input bytes; the rest are 4-byte edits (section, 16-bit offset into
// its record and payload, a byte XORed in; section 255 is the header). The
// damaged snapshot is loaded, then the raw one is loaded back, which must
// succeed. A crash, a sanitizer report, any single allocation above the
// reader's 64 MiB cap while loading, or a base snapshot that no longer
// loads is a finding.
#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_fntrace.h"
#include "psx_icache.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_savestate.h"
#include "state/boot_state_format.h"

namespace {

constexpr uint32_t ENTRY = 0x80010000;
// The reader's own cap plus room for its table and a device's bookkeeping.
constexpr size_t ALLOCATION_CAP = BOOT_STATE_MAX_BYTES + (1u << 20);

CPUState s_ctx;
std::vector<uint8_t> s_raw, s_compressed;
std::vector<size_t> s_raw_sections, s_compressed_sections;   // record offsets
volatile int s_watching;
volatile size_t s_largest;

void on_malloc(const volatile void*, size_t size)
{
    if (s_watching && size > s_largest) s_largest = size;
}
void on_free(const volatile void*) {}

std::vector<uint8_t> save(bool raw)
{
    uint8_t* buf = nullptr;
    size_t len = 0;
    const int ok = raw ? boot_state_save_buffer_raw(&s_ctx, memory_get_bios_checksum(), ENTRY, &buf, &len)
                       : boot_state_save_buffer(&s_ctx, memory_get_bios_checksum(), ENTRY, &buf, &len);
    if (!ok) std::abort();
    std::vector<uint8_t> out(buf, buf + len);
    std::free(buf);
    return out;
}

std::vector<size_t> record_offsets(const std::vector<uint8_t>& s)
{
    std::vector<size_t> out;
    uint32_t count;
    std::memcpy(&count, s.data() + 28, 4);
    size_t at = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < count; i++) {
        out.push_back(at);
        uint64_t len;
        std::memcpy(&len, s.data() + at + 8, 8);
        at += BOOT_STATE_RECORD_BYTES + len;
    }
    return out;
}

int load(const std::vector<uint8_t>& s)
{
    const int ok = boot_state_load_buffer(s.data(), s.size(), memory_get_bios_checksum(), ENTRY, &s_ctx);
    if (ok) psx_cycles_resync_after_restore(&s_ctx);
    return ok;
}

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "fuzz_boot_state: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char rom[] = "/tmp/vandrosel_fuzz_rom_XXXXXX";
    const int fd = mkstemp(rom);
    if (fd < 0) std::abort();
    std::vector<uint8_t> ones(PSX_BIOS_ROM_BYTES, 0xFF);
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

    std::mt19937 rng(0xF022);
    for (uint32_t i = 0x10000; i < 0x40000; i++) memory_get_ram_ptr()[i] = static_cast<uint8_t>(rng() & 7);
    for (uint32_t i = 0; i < 1024 * 512; i += 7) gpu_get_vram()[i] = static_cast<uint16_t>(rng());
    for (uint32_t i = 0x1000; i < 0x20000; i++) spu_get_ram()[i] = static_cast<uint8_t>(rng());
    for (int r = 1; r < 32; r++) s_ctx.gpr[r] = rng();
    int16_t cd[2 * 64];
    for (int16_t& v : cd) v = static_cast<int16_t>(rng());
    spu_cd_audio_push(cd, 64);
    fntrace_restore_game_started(1);

    s_raw = save(true);
    s_compressed = save(false);
    s_raw_sections = record_offsets(s_raw);
    s_compressed_sections = record_offsets(s_compressed);
    if (!load(s_raw) || !load(s_compressed)) finding("a fresh snapshot does not load");
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> snap;
    const std::vector<size_t>* records = nullptr;
    switch (mode & 3) {
    case 1: snap = s_raw, records = &s_raw_sections; break;
    case 2: case 3: snap = s_compressed, records = &s_compressed_sections; break;
    default: snap.assign(data + 1, data + size); break;
    }
    if (records != nullptr) {
        for (size_t i = 1; i + 4 <= size; i += 4) {
            const size_t start = data[i] == 255 ? 0 : (*records)[data[i] % records->size()];
            const size_t end = data[i] == 255 ? BOOT_STATE_HEADER_BYTES : snap.size();
            const size_t span = end - start < 0x10000 ? end - start : 0x10000;
            const size_t at = start + ((data[i + 1] | data[i + 2] << 8) % span);
            snap[at] ^= data[i + 3];
        }
        if ((mode & 4) != 0 && size >= 3) {
            const size_t cut = static_cast<size_t>(data[size - 2] | data[size - 1] << 8);
            snap.resize(snap.size() > cut ? snap.size() - cut : 0);
        }
    }

    s_largest = 0;
    s_watching = 1;
    boot_state_load_buffer(snap.data(), snap.size(), memory_get_bios_checksum(), ENTRY, &s_ctx);
    s_watching = 0;
    if (s_largest > ALLOCATION_CAP) finding("an allocation passed the reader's cap");
    psx_cycles_resync_after_restore(&s_ctx);
    if (!load(s_raw)) finding("the raw base snapshot no longer loads");
    return 0;
}
