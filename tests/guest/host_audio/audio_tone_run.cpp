// audio_tone_run.cpp - the guest's tone heard through host audio, end to end.
//
// Brings the console up in the runtime's start-up order, side-loads a PS-X
// EXE and enters it directly (no BIOS code runs), opens host audio as a game
// session does (pull mode through the rate-adaptive buffer, or push mode
// with VANDROSEL_AUDIO_LEGACY), and runs FRAMES vblanks. At each vblank it
// does what the host frame does for audio (sdl_audio_update) and paces the
// guest to real time, so the device consumes at its own pace as it would in
// play. The device is whatever SDL_AUDIO_DRIVER names: with "disk" and
// SDL_AUDIO_DISK_OUTPUT_FILE the device's output is recorded, and the test
// checks it with wav_tone --raw.
//
//   audio_tone_run EXE FRAMES
// Exit 0 after FRAMES vblanks with a device of 44,100 Hz stereo signed
// 16-bit output that was fed; 1 otherwise (with the reason); 2 for a bad
// command line.
#include <unistd.h>

#include <SDL3/SDL_audio.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "audio/host_audio.h"
#include "audio/rab.h"
#include "core/ps1_exe_parser.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gpu/gpu.h"
#include "platform/plat_time.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_scheduler.h"

namespace {

constexpr double kGuestHz = 33868800.0;
constexpr uint32_t kCheckPeriod = 1u << 15;   // cycles between stop checks

CPUState g_ctx;
uint64_t g_frames, g_max_frames;
bool g_stop;
uint64_t g_t0_ns;

// The host frame's audio step, then the pacing wait: the guest runs no
// faster than real time.
void on_vblank(void)
{
    ++g_frames;
    sdl_audio_update(0, g_frames);
    const double guest_s = static_cast<double>(psx_get_cycle_count()) / kGuestHz;
    plat_sleep_until_ns(g_t0_ns + static_cast<uint64_t>(guest_s * 1e9));
    if (g_frames >= g_max_frames) g_stop = true;
}

void on_stop_check(uint64_t)
{
    if (g_stop) psx_scheduler_escape(PSX_ESCAPE_END, 0, 0);
}

// A 512 KiB ROM of all ones (an empty socket), for memory_init.
bool blank_rom(std::string* path)
{
    char tmpl[] = "/tmp/audio-tone-rom-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return false;
    std::vector<uint8_t> ones(PSX_BIOS_ROM_BYTES, 0xFF);
    const bool ok = write(fd, ones.data(), ones.size()) == static_cast<ssize_t>(ones.size());
    close(fd);
    *path = tmpl;
    return ok;
}

bool side_load(const Vandrosel::PS1Executable& exe)
{
    const uint32_t load = exe.header.load_address() & 0x1FFFFFFF;
    const uint32_t size = static_cast<uint32_t>(exe.payload.size());
    if (load >= g_psx_ram_size || size > g_psx_ram_size - load) return false;
    std::memcpy(g_psx_ram + load, exe.payload.data(), size);
    dirty_ram_mark_executable_range(load, size);
    const uint32_t bss = exe.header.bss_address() & 0x1FFFFFFF, bss_len = exe.header.bss_size();
    if (bss_len != 0) {
        if (bss >= g_psx_ram_size || bss_len > g_psx_ram_size - bss) return false;
        std::memset(g_psx_ram + bss, 0, bss_len);
    }
    const uint32_t sp_base = exe.header.get_u32(48), sp_off = exe.header.get_u32(52);
    g_ctx.gpr[28] = exe.header.get_u32(20);
    g_ctx.gpr[PSX_REG_SP] = sp_base != 0 ? sp_base + sp_off : 0x801FFF00u;
    g_ctx.gpr[30] = g_ctx.gpr[PSX_REG_SP];
    g_ctx.cop0[PSX_COP0_SR] = 0;
    g_ctx.pc = exe.header.entry_pc();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 3 || std::atoi(argv[2]) <= 0) {
        std::fputs("usage: audio_tone_run EXE FRAMES\n", stderr);
        return 2;
    }
    g_max_frames = static_cast<uint64_t>(std::atoi(argv[2]));
    std::string error;
    const std::optional<Vandrosel::PS1Executable> exe = Vandrosel::PS1ExeParser::parse_file(argv[1], error);
    if (!exe) {
        std::fprintf(stderr, "audio_tone_run: %s: %s\n", argv[1], error.c_str());
        return 1;
    }

    psx_cpu_state_init(&g_ctx);
    std::string rom;
    if (!blank_rom(&rom)) {
        std::fputs("audio_tone_run: cannot write a temporary ROM image\n", stderr);
        return 1;
    }
    memory_init(rom.c_str());
    std::remove(rom.c_str());
    memory_set_sr_ptr(&g_ctx.cop0[PSX_COP0_SR]);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    gpu_set_vblank_callback(on_vblank);
    psx_icache_reset();
    psx_irq_set_cause_ptr(&g_ctx.cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    psx_interp_bios_activate_default();
    if (!side_load(*exe)) {
        std::fprintf(stderr, "audio_tone_run: %s does not fit in RAM\n", argv[1]);
        return 1;
    }

    sdl_audio_session_open(false, 180);
    if (sdl_audio_device == 0) {
        std::fprintf(stderr, "audio_tone_run: no audio device (SDL_AUDIO_DRIVER=%s)\n",
                     std::getenv("SDL_AUDIO_DRIVER") ? std::getenv("SDL_AUDIO_DRIVER") : "");
        return 1;
    }
    SDL_AudioSpec dev{};
    if (!SDL_GetAudioDeviceFormat(sdl_audio_device, &dev, nullptr) || dev.format != SDL_AUDIO_S16LE ||
        dev.channels != 2 || dev.freq != 44100) {
        std::fprintf(stderr, "audio_tone_run: the device plays format 0x%X, %d channels at %d Hz; "
                     "expected 0x8010, 2 channels at 44100 Hz\n",
                     static_cast<unsigned>(dev.format), dev.channels, dev.freq);
        sdl_audio_session_close();
        return 1;
    }

    psx_cycle_check_period = kCheckPeriod;
    psx_cycle_check_hook = on_stop_check;
    g_t0_ns = plat_time_ns();
    psx_scheduler_run(&g_ctx);
    psx_cycle_check_hook = nullptr;

    double fill = 0, trim = 0;
    uint64_t under = 0, over = 0;
    int legacy = 0;
    psx_audio_out_stats(&fill, nullptr, &under, &over, &trim, &legacy, nullptr);
    const RabState* drc = sdl_audio_drc();
    const uint64_t pushed = drc ? drc->frames_pushed.load() : 0, pulled = drc ? drc->frames_pulled.load() : 0;
    sdl_audio_session_close();   // the device closes its output file
    std::printf("audio_tone_run: frames=%" PRIu64 " mode=%s pushed=%" PRIu64 " pulled=%" PRIu64
                " fill_ms=%.1f trim=%+.5f underruns=%" PRIu64 " overflows=%" PRIu64 "\n",
                g_frames, legacy ? "push" : "pull", pushed, pulled, fill, trim, under, over);
    if (g_frames < g_max_frames) {
        std::fprintf(stderr, "audio_tone_run: the guest stopped after %" PRIu64 " of %" PRIu64 " frames\n", g_frames,
                     g_max_frames);
        return 1;
    }
    if (!legacy && (pushed == 0 || pulled == 0)) {
        std::fputs("audio_tone_run: no frames went through the rate-adaptive buffer\n", stderr);
        return 1;
    }
    return 0;
}
