// psx_harness.cpp - psx-harness, the headless test harness: brings the
// console up in the runtime's start-up order, boots a BIOS (or side-loads a
// PS-X EXE directly), runs the scheduler until a stop condition, and reports.
//
// The interface is stable; tests and benchmarks depend on it:
//   --bios FILE          512 KiB BIOS image (default: the project's test BIOS)
//   --bios-module FILE   a BIOS module (a shared library built from that image) loaded, registered
//                        and made the active backend; a module the loader refuses exits with 1
//   --exe FILE           PS-X EXE handed to the BIOS boot (or entered directly)
//   --direct             no BIOS code runs: the EXE is side-loaded and entered with SR = 0
//   --disc FILE          disc image in the CD-ROM drive (cue sheet, CHD, bin/iso); the test BIOS boots it
//   --max-cycles N       stop after N guest cycles (default 2,000,000,000)
//   --max-frames N       stop after N vblanks (at the first stop check after the Nth, so the
//                        guest has taken that vblank's interrupt)
//   --stop-on-idle       stop when the pc sits on a branch-to-self with a NOP delay slot
//   --stop-in-user-code  stop (exit code 0) at the first stop check that finds the pc in user RAM
//                        (above the kernel's 64 KiB): a disc boot's loading ends where its EXE runs
//   --dump ADDR:LEN:FILE write guest memory after the run (repeatable)
//   --vram-png FILE      write the 1024x512 VRAM as a PNG after the run
//   --vram-raw FILE      write the 1024x512 VRAM as 1 MiB of little-endian words (mask bit kept)
//   --regs               print the registers after the run (pc: where the guest stopped, see
//                        savestate_settled_pc)
//   --state FILE         write the machine state after the run (registers, scoreboard, clock,
//                        instruction count, SHA-256 of RAM, scratchpad, VRAM and the icache tags)
//   --stats              print cycles, instructions, frames, wall time, guest MHz, real-time ratio,
//                        the run's CPU time, then the present telemetry (presents, errors, cadence,
//                        frames timed to the swap)
//   --pad HEX            a digital pad in port 1 holding this 16-bit button word (active low,
//                        FFFF = nothing pressed) for the whole run; without it port 1 is empty
//   --memcard-dir DIR    memory cards DIR/card1.mcd and DIR/card2.mcd (created formatted when
//                        missing, written through after every sector); without it no card is inserted
//   --audio-wav FILE     record the SPU's output during the run as a 16-bit stereo 44,100 Hz WAV
//   --digests            print the machine-state digests after the run as one "digests:" line
//   --state-dir DIR      save-state slots under DIR (the BIOS's checksum, the EXE's entry PC, "scph1001")
//   --save-slot N@F      save slot N (0..11, the file slotNN: the program's menu shows
//                        it as slot N + 1) at the Fth vblank; needs --state-dir
//   --load-slot N        load slot N before the guest starts; needs --state-dir. A load the runtime
//                        refuses ends the run with code 1 (outputs, --digests too, are still written)
//   --renderer NAME      software (the default), opengl: the OpenGL backend on a hidden window
//                        (SDL's offscreen driver unless SDL_VIDEO_DRIVER names another), or vulkan:
//                        the Vulkan backend on an offscreen device (no window); a failed start
//                        prints the renderer's reason and exits with 1
//   --scale N            internal scale asked of the renderer (1..32)
//   --dither N           the OpenGL renderer's dithering of shaded primitives: 0 off (the default),
//                        1 on the VRAM pixel grid, 2 on the scaled surface's grid (software never dithers)
//   --present            with --renderer opengl or vulkan: present every vblank as the host frame does
//                        (Vulkan: on a hidden SDL window when a display is there, DISPLAY set, else on
//                        its offscreen present target)
//   --window-png FILE    with --present: write the last presented window picture as a PNG after the run
//   --render-thread N    with --present: the renderer's render thread with N frames in flight (1..8), started
//                        after the first present as the host frame starts it
//   --debug-port N|auto  start the loopback debug server on 127.0.0.1:N (auto: a free port, named in the
//                        LISTENING line); after the guest stops it keeps serving until quit, 60 s at most
//   --dynamic-resolution with --renderer opengl and --scale 2 or more: the OpenGL renderer's dynamic
//                        resolution on (levels 1x up to the scale), as the player's setting turns it on
//   --serve-presents     with --present and --debug-port: while serving after the guest stopped, the
//                        final picture is recorded and presented again at about 60 Hz, so the present
//                        and display-ring commands see frames (a test option)
//   --watchdog           run the freeze watchdog ("psx-harness"): heartbeat and freeze dumps beside the
//                        run report (off by default: parallel runs would share one heartbeat)
//   --test-hang-at-frame N, --test-slow-frame-ms N, --test-crash-at-frame N
//                        test hooks (refused unless PSX_HARNESS_TEST_HOOKS=1): at vblank N the emulation
//                        thread hangs, at every vblank it sleeps N ms, at vblank N it stores through null
//   --record-calls FILE  write every drawing and VRAM call the software renderer received, uploads with
//                        their pixels, as a recording that replays into any renderer (harness_calls.h)
//   --hd-textures DIR    an HD texture session on the pack folder DIR with replacements on, once the
//                        renderer is up; a failure prints the reason and exits with 1
//   --hd-dump            with --hd-textures: texture dumping on as well (DIR/dumps); the session is
//                        shut down before the harness exits, which writes what is pending
//   --game FILE          a title configuration (game.toml): the game id, entry PC and executable the
//                        mod runtime works with; an exe named as it sits on the disc (no such file
//                        beside it) is read from --disc's boot EXE, as the program reads it
//   --mods DIR           with --game: the mods folder DIR, committed for --disc as the program's start-up
//                        does (a refused commit or session exits with 1)
//   --widescreen         native-wide presentation at the display aspect a plug-in fixed (a test option)
//   --native-wide-off-at N  with --widescreen: from vblank N on every frame is shown natively (a test option)
//   --mod-counters       print the plug-in counters after the run, one "mod counter: NAME VALUE" line each
//   --overlay-worker DIR with --game: the program's live native overlays (a test option): the overlay
//                        start-up worker runs for the title as if the program lived in DIR (its
//                        overlay_toolchain and cache folders), every vblank ticks the autocapture and
//                        polls the compile job, and the run ends with the program's overlay shutdown
//   --overlay-compile-barrier  with --overlay-worker: a vblank that finds a compile run in progress holds
//                        the emulation until the run is collected (a test option: the host's speed then
//                        does not decide how far the guest got meanwhile)
//   --autocompile-status print the compile job's status JSON after the run ("autocompile_status: {...}")
// Exit codes: 0 an idle or user-code stop, the mailbox code, 124 a cycle or frame cap, 1 a fatal halt or an
// error (a failed --load-slot or --save-slot, a requested save the run ended without, outputs not written,
// a command line it does not accept).
// Guest ports (seen through the I/O-write trace, not by changing the bus): a
// word store to 0x1F802080 ends the run with code value & 0xFF; byte stores to
// 0x1F802084 are guest console text ("tty: " lines).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "core/guest_tty.h"
#include "core/ps1_exe_parser.h"
#include "disc/crc32.h"
#include "disc/psx_sha256.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/vram_png.h"
#include "harness_present.h"
#include "harness_debug_host.h"
#include "platform/plat_time.h"
#include "platform/plat_fs.h"
#include "harness_calls.h"
#include "harness_disc.h"
#include "harness_frontend.h"
#include "harness_mods.h"
#include "harness_overlay.h"
#include "startup/host_paths.h"
#include "psx_bios_hle.h"
#include "psx_bios_module.h"
#include "psx_code_guards.h"
#include "psx_counter.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_fntrace.h"
#include "psx_generated.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_hd_textures.h"
#include "psx_mods.h"
#include "psx_overlay.h"
#include "psx_overlay_loader.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"
#include "psx_savestate.h"
#include "psx_scheduler.h"
#include "psx_threads.h"
#include "psx_vk.h"

#ifndef PSX_HARNESS_DEFAULT_BIOS
#define PSX_HARNESS_DEFAULT_BIOS ""
#endif

namespace {

constexpr uint32_t MAILBOX_EXIT = 0x1F802080;
constexpr uint32_t MAILBOX_TTY = 0x1F802084;
constexpr uint32_t EXE_HEADER_RAM = 0xF800;      // where the BIOS boot looks for the header
constexpr uint32_t DEFAULT_SP = 0x801FFF00;
constexpr uint32_t BIOS_RESET_PC = 0xBFC00000;
constexpr double GUEST_HZ = 33868800.0;
constexpr uint32_t SAMPLE_PERIOD = 1u << 15;     // cycles between stop-condition checks
constexpr int EXIT_CAP = 124;

struct Dump {
    uint32_t addr, len;
    std::string file;
};

struct Options {
    std::string bios = PSX_HARNESS_DEFAULT_BIOS;
    std::string bios_module;   // empty = the translated or the interpreter backend
    std::string exe;
    bool direct = false;
    std::string disc;
    uint64_t max_cycles = 2000000000ull;
    uint64_t max_frames = 0;   // 0 = no cap
    bool stop_on_idle = false;
    bool stop_in_user_code = false;
    std::vector<Dump> dumps;
    std::string vram_png;
    std::string vram_raw;
    bool regs = false;
    bool stats = false;
    int32_t pad = -1;          // button word in port 1; -1 = no pad
    std::string memcard_dir;   // empty = no cards
    std::string audio_wav;
    std::string state_file;   // --state
    bool digests = false;
    std::string state_dir;     // empty = save states not configured
    int32_t save_slot = -1;    // slot saved at vblank save_frame; -1 = none
    uint64_t save_frame = 0;
    int32_t load_slot = -1;    // slot loaded before the guest starts; -1 = none
    int32_t renderer = GR_KIND_SOFTWARE;
    int32_t scale = 0;         // 0 = the renderer's default
    int32_t dither = 0;        // --dither: the OpenGL renderer's dithering mode
    std::string record_calls;  // --record-calls FILE; empty = no recording
    bool present = false;      // --present
    bool serve_presents = false;   // --serve-presents
    bool dynamic_resolution = false;   // --dynamic-resolution
    int32_t render_thread = 0; // --render-thread: frames in flight, 0 = none
    std::string window_png;    // --window-png FILE
    std::string hd_textures;   // --hd-textures DIR; empty = no session
    bool hd_dump = false;      // --hd-dump
    std::string game;          // --game FILE; empty = no title configuration
    std::string mods;          // --mods DIR; empty = no mods
    bool widescreen = false;   // --widescreen
    uint64_t native_off_at = 0;   // --native-wide-off-at N; 0 = never
    bool mod_counters = false; // --mod-counters
    std::string xlate;         // --xlate DIR; empty = no translator
    std::string lang = "en";   // --lang L
    bool watchdog = false;     // --watchdog
    int32_t debug_port = 0;    // --debug-port: 0 none, -1 any free port, else the port
    uint64_t test_hang_frame = 0, test_crash_frame = 0, test_slow_ms = 0;   // test hooks, 0 = off
    std::string overlay_cache;     // --overlay-cache DIR; empty = no shard loader
    std::string overlay_game_id;   // --overlay-game-id ID
    uint32_t overlay_config_hash = 0;   // --overlay-config-hash HEX
    bool overlay_stats = false;    // --overlay-stats
    std::string overlay_worker;    // --overlay-worker DIR; empty = no start-up worker
    bool autocompile_status = false;   // --autocompile-status
    bool overlay_compile_barrier = false;   // --overlay-compile-barrier
};

// Run state the hooks share; plain globals because the hooks leave through
// the scheduler's restart point.
Options g_opt;
CPUState g_ctx;
uint64_t g_frames;
int g_exit_code = -1;
const char* g_stop_reason = "";
bool g_frame_cap_hit;
std::vector<int16_t> g_audio;   // interleaved left, right frames drained from the SPU (--audio-wav)
uint64_t g_audio_drops0;        // the SPU's overflow count when the run started
uint64_t g_insns0;              // the instruction count when the run started
uint64_t g_wait0;       // the waiting loops' instructions by then
std::chrono::steady_clock::time_point g_t0;
std::clock_t g_cpu0;             // the process's CPU time when the run started
bool g_run_started;             // the scheduler was entered
bool g_outputs_written;
SDL_Window* g_gl_window;        // --renderer opengl, or vulkan with --present on a display

// A --save-slot run that ended without that save written (the run stopped
// before its vblank, or before the queued save reached a safe point) says so:
// true when no save was asked for or it was made.
bool requested_save_made(void)
{
    if (g_opt.save_slot < 0) return true;
    PsxSavestateStatus st{};
    savestate_get_status(&st);
    if (st.generation != 0 && st.last_load == 0 && st.last_ok != 0 && st.last_slot == g_opt.save_slot) return true;
    std::fprintf(stderr, "psx-harness: --save-slot %d@%" PRIu64 " was not saved: the run stopped after %" PRIu64
                 " vblanks, before the save was written\n",
                 g_opt.save_slot, g_opt.save_frame, g_frames);
    return false;
}

[[noreturn]] void stop_run(int code, const char* reason)
{
    g_exit_code = code;
    g_stop_reason = reason;
    psx_cycle_release_wait_samples();   // a wait the run ends in keeps its profile samples
    psx_scheduler_escape(PSX_ESCAPE_END, 0, 0);
}

[[noreturn]] void stop_run_at(uint32_t pc, const char* reason)
{
    psx_scheduler_note_stop_pc(pc);
    stop_run(0, reason);
}

void on_mmio_write(uint32_t phys, uint32_t value, uint32_t width)
{
    if (phys == MAILBOX_EXIT && width == 4) stop_run(static_cast<int>(value & 0xFF), "mailbox");
    if (phys == MAILBOX_TTY && width == 1) psx_guest_tty_putchar(value & 0xFF);
}

// The pc is in RAM above the kernel's first 64 KiB.
bool in_user_ram(uint32_t pc)
{
    const uint32_t phys = pc & 0x1FFFFFFF;
    return pc < 0xC0000000u && (pc & 0x1F800000) == 0 && phys >= 0x10000 && phys < g_psx_ram_size;
}

// The pc sits on BEQ $0,$0,-1 with a NOP in its delay slot.
bool at_idle_loop(uint32_t pc)
{
    const uint32_t a = pc & ~3u;
    if (fetch_word(a) == 0x1000FFFF && fetch_word(a + 4) == 0) return true;
    return fetch_word(a - 4) == 0x1000FFFF && fetch_word(a) == 0;   // in its delay slot
}

// Moves what the SPU has mixed up to now from its output ring into g_audio.
// Called at every stop check (32,768 cycles, well inside the ring's 16,384
// frames) and once after the run.
void drain_audio(void)
{
    if (g_opt.audio_wav.empty()) return;
    spu_catch_up();
    int16_t buf[2 * 1024];
    for (;;) {
        const uint32_t n = spu_output_pop(buf, 1024);
        if (n == 0) break;
        g_audio.insert(g_audio.end(), buf, buf + 2 * n);
    }
}

// The stop check runs every SAMPLE_PERIOD cycles on the cycle engine's
// check schedule, beside the guest cycle profile's samples and whatever
// their period. Within the last two periods before the cycle cap it switches
// to a period of one cycle: from the next service of the devices on (at most
// 0x4000 cycles later, so still before the cap) the check runs at every
// service and keeps the deadline one cycle ahead, so the run stops at the
// first instruction that reaches the cap instead of up to a period later.
void on_stop_check(uint64_t now)
{
    drain_audio();
    // A refused --load-slot ends the run here: what would follow is the boot the load was to replace.
    if (g_opt.load_slot >= 0 && savestate_take_load_failed()) stop_run(1, "failed --load-slot");
    // A failed --save-slot ends it too, before a cap that reached the same check can call the run a success.
    if (g_opt.save_slot >= 0 && savestate_take_save_failed()) stop_run(1, "failed --save-slot");
    if (g_frame_cap_hit) stop_run(EXIT_CAP, "frame cap");
    if (now >= g_opt.max_cycles) stop_run(EXIT_CAP, "cycle cap");
    // These two stop where they found the guest, and say so to its readers.
    if (g_opt.stop_on_idle && at_idle_loop(g_interp_current_pc)) stop_run_at(g_interp_current_pc, "idle");
    if (g_opt.stop_in_user_code && in_user_ram(g_interp_current_pc)) stop_run_at(g_interp_current_pc, "user code");
    if (g_opt.max_cycles - now <= 2 * SAMPLE_PERIOD) psx_cycle_check_period = 1;
}

// The test hooks' stand-ins for a wedged, a slow and a crashing guest: each
// its own function, so a captured stack names it.
__attribute__((noinline)) void harness_test_hang(void)
{
    // Long enough for any watchdog to see a hard freeze; the test ends the run.
    for (int i = 0; i < 600; i++) plat_sleep_ms(100);
}

__attribute__((noinline)) void harness_test_slow(uint64_t ms) { plat_sleep_ms(static_cast<uint32_t>(ms)); }

__attribute__((noinline)) void harness_test_crash(void)
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

void on_vblank(void)
{
    ++g_frames;
    if (debug_server_listening()) {   // the recorder advances the frame counter, once
        debug_server_record_frame();
        debug_server_check_watchpoints();
    } else {
        psx_counter_add(s_frame_count, uint64_t{1});
    }
    if (g_opt.test_slow_ms != 0) harness_test_slow(g_opt.test_slow_ms);
    if (g_opt.test_hang_frame != 0 && g_frames == g_opt.test_hang_frame) harness_test_hang();
    if (g_opt.test_crash_frame != 0 && g_frames == g_opt.test_crash_frame) harness_test_crash();
    if (!g_opt.record_calls.empty()) harness_calls_note_frame();
    if (g_opt.present) {   // the host frame opens a latency record where it samples input
        latency_ring_frame_begin();
        harness_present_vblank();
    }
    if (g_opt.render_thread > 0) harness_render_thread_frame(g_opt.render_thread);
    if (debug_server_listening()) harness_debug_host_vblank();   // a client's turbo loads and host pause
    if (g_opt.widescreen) harness_widescreen_vblank(g_frames, g_opt.native_off_at);
    harness_overlay_frame();
    // The stop waits for the next check: the vblank interrupt this tick raised
    // is taken by the guest first.
    if (g_opt.max_frames != 0 && g_frames >= g_opt.max_frames) g_frame_cap_hit = true;
    // Queued here, written at the next safe point of the guest.
    if (g_opt.save_slot >= 0 && g_frames == g_opt.save_frame) savestate_request_save(g_opt.save_slot);
    // The host frame's part in rewind and the self-check: the --pad word is
    // the sampled input (or the self-check's mash, or nothing while it replays).
    if ((g_opt.pad >= 0 || debug_server_listening()) && psx_selfcheck_replay_input() == 0) {
        uint16_t word = g_opt.pad >= 0 ? static_cast<uint16_t>(g_opt.pad) : 0xFFFF;   // nothing pressed
        uint16_t word2 = 0xFFFF;
        uint16_t mashed = 0;
        if (psx_selfcheck_mash_override(&mashed) != 0) word = mashed;
        if (debug_server_listening()) {   // a debug client's overrides
            debug_server_apply_pad_overrides(&word, &word2);
            word = harness_debug_host_pad(word);   // its host key and button events
            sio_set_pad_state_slot(1, word2);
        }
        sio_set_pad_state_slot(0, word);
        psx_selfcheck_note_pad(0, word, 0x80, 0x80, 0x80, 0x80, 0);
    }
    psx_rewind_note_frame();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    psx_rewind_present_tick(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    psx_selfcheck_finish_frame(0);
    psx_selfcheck_flush_load();   // last: a pending reload resumes the guest and does not return
}

bool parse_u64(const char* s, uint64_t* out)
{
    if (s == nullptr || *s == '\0') return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (end == s || *end != '\0' || s[0] == '-') return false;
    *out = v;
    return true;
}

bool parse_dump(const char* s, Dump* out)
{
    const char* c1 = std::strchr(s, ':');
    const char* c2 = c1 ? std::strchr(c1 + 1, ':') : nullptr;
    if (c1 == nullptr || c2 == nullptr || c2[1] == '\0') return false;
    uint64_t addr, len;
    if (!parse_u64(std::string(s, c1).c_str(), &addr) || !parse_u64(std::string(c1 + 1, c2).c_str(), &len)) return false;
    if (addr > 0xFFFFFFFFull || len == 0 || len > 0x800000) return false;
    out->addr = static_cast<uint32_t>(addr);
    out->len = static_cast<uint32_t>(len);
    out->file = c2 + 1;
    return true;
}

void usage(FILE* f)
{
    std::fputs("usage: psx-harness [--bios FILE] [--bios-module FILE] [--exe FILE] [--direct] [--disc FILE] [--max-cycles N] [--max-frames N]\n"
               "                   [--stop-on-idle] [--stop-in-user-code] [--dump ADDR:LEN:FILE]... [--vram-png FILE]\n"
               "                   [--vram-raw FILE] [--regs] [--stats] [--state FILE] [--pad HEX] [--memcard-dir DIR]\n"
               "                   [--audio-wav FILE]\n"
               "                   [--digests] [--state-dir DIR] [--save-slot N@F] [--load-slot N]\n"
               "                   [--renderer software|opengl|vulkan] [--scale N] [--dither N] [--record-calls FILE]\n"
               "                   [--hd-textures DIR [--hd-dump]]\n"
               "                   [--present] [--window-png FILE] [--render-thread N]\n"
               "  --pad HEX          digital pad in port 1 holding this active-low button word (FFFF: none pressed)\n"
               "  --memcard-dir DIR  memory cards DIR/card1.mcd and DIR/card2.mcd (default: no cards)\n"
               "  --audio-wav FILE   write the SPU output of the run as a 16-bit stereo 44,100 Hz WAV\n"
               "  --digests          print the machine-state digests after the run\n"
               "  --vram-raw FILE    write the VRAM as 1 MiB of little-endian 16-bit words, mask bit kept\n"
               "  --state-dir DIR    save-state slots in DIR; --save-slot N@F saves slot N (0..11, the file\n"
               "                     slotNN, the program's menu slot N + 1) at vblank F,\n"
               "                     --load-slot N loads slot N before the guest starts\n"
               "  --renderer NAME    software (default), opengl on a hidden window, or vulkan on an offscreen device\n"
               "  --scale N          internal scale asked of the renderer, 1..32\n"
               "  --dither N         OpenGL dithering: 0 off (default), 1 VRAM grid, 2 surface grid\n"
               "  --record-calls FILE  record the software renderer's calls with their pixels into FILE\n"
               "  --present          with --renderer opengl or vulkan: present every vblank into the hidden window\n"
               "  --window-png FILE  with --present: write the last presented picture as a PNG\n"
               "  --render-thread N  with --present: draw on the render thread, N frames in flight (1..8)\n"
               "  --hd-textures DIR  an HD texture session on the pack folder DIR (replacements on)\n"
               "  --hd-dump          with --hd-textures: dump the textures drawn into DIR/dumps as well\n"
               "  --game FILE        the title configuration the mod runtime works with\n"
               "  --mods DIR         with --game: commit the mods of DIR for --disc\n"
               "  --widescreen       native-wide presentation at the aspect a plug-in fixed (test option)\n"
               "  --native-wide-off-at N  with --widescreen: frames from vblank N on shown natively (test option)\n"
               "  --mod-counters     print the plug-in counters after the run\n"
               "  --xlate DIR        translate the guest's text from the tables in DIR/translations\n"
               "  --lang L           with --xlate: the language of the translations (default en)\n"
               "  --watchdog         run the freeze watchdog (heartbeat and freeze dumps beside the run report)\n"
               "  --debug-port N|auto  the loopback debug server on port N (auto: a free one); serves until quit\n"
               "  --serve-presents   with --present and --debug-port: present the final picture while serving\n"
               "  --dynamic-resolution  with --renderer opengl and --scale 2 or more: dynamic resolution on\n"
               "  --overlay-cache DIR --overlay-game-id ID [--overlay-config-hash HEX]\n"
               "                     start the native overlay shard loader on the cache DIR before the guest runs\n"
               "  --overlay-stats    print the shard loader's counters, recent native calls and last message after the run\n"
               "  --overlay-worker DIR  with --game: the program's overlay start-up worker, capture and compile\n"
               "                     job as if it lived in DIR (test option)\n"
               "  --overlay-compile-barrier  with --overlay-worker: hold the emulation while a compile runs (test option)\n"
               "  --autocompile-status  print the compile job's status JSON after the run (test option)\n",
               f);
}

// 0 on success, 2 to exit with a usage error, 3 for --help.
int parse_args(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "psx-harness: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--bios") {
            const char* v = value("--bios");
            if (!v) return 2;
            o->bios = v;
        } else if (a == "--bios-module") {
            const char* v = value("--bios-module");
            if (!v) return 2;
            o->bios_module = v;
        } else if (a == "--exe") {
            const char* v = value("--exe");
            if (!v) return 2;
            o->exe = v;
        } else if (a == "--direct") {
            o->direct = true;
        } else if (a == "--disc") {
            const char* v = value("--disc");
            if (!v) return 2;
            o->disc = v;
        } else if (a == "--max-cycles" || a == "--max-frames") {
            const char* v = value(a.c_str());
            uint64_t n;
            if (!v || !parse_u64(v, &n) || n == 0) {
                std::fprintf(stderr, "psx-harness: %s wants a positive number, got \"%s\"\n", a.c_str(), v ? v : "");
                return 2;
            }
            (a == "--max-cycles" ? o->max_cycles : o->max_frames) = n;
        } else if (a == "--widescreen") {
            o->widescreen = true;
        } else if (a == "--mod-counters") {
            o->mod_counters = true;
        } else if (a == "--native-wide-off-at") {
            const char* v = value("--native-wide-off-at");
            if (!v || !parse_u64(v, &o->native_off_at) || o->native_off_at == 0) {
                std::fprintf(stderr, "psx-harness: --native-wide-off-at wants a positive number, got \"%s\"\n",
                             v ? v : "");
                return 2;
            }
        } else if (a == "--stop-on-idle") {
            o->stop_on_idle = true;
        } else if (a == "--stop-in-user-code") {
            o->stop_in_user_code = true;
        } else if (a == "--dump") {
            const char* v = value("--dump");
            Dump d;
            if (!v || !parse_dump(v, &d)) {
                std::fprintf(stderr, "psx-harness: --dump wants ADDR:LEN:FILE (LEN 1..0x800000), got \"%s\"\n",
                             v ? v : "");
                return 2;
            }
            o->dumps.push_back(d);
        } else if (a == "--vram-png") {
            const char* v = value("--vram-png");
            if (!v) return 2;
            o->vram_png = v;
        } else if (a == "--state") {
            const char* v = value("--state");
            if (!v) return 2;
            o->state_file = v;
        } else if (a == "--vram-raw") {
            const char* v = value("--vram-raw");
            if (!v) return 2;
            o->vram_raw = v;
        } else if (a == "--regs") {
            o->regs = true;
        } else if (a == "--stats") {
            o->stats = true;
        } else if (a == "--overlay-cache" || a == "--overlay-game-id") {
            const char* v = value(a.c_str());
            if (!v || *v == '\0') {
                if (v) std::fprintf(stderr, "psx-harness: %s wants a non-empty value\n", a.c_str());
                return 2;
            }
            (a == "--overlay-cache" ? o->overlay_cache : o->overlay_game_id) = v;
        } else if (a == "--overlay-config-hash") {
            const char* v = value("--overlay-config-hash");
            if (!v) return 2;
            char* end = nullptr;
            const unsigned long long n = std::strtoull(v, &end, 16);
            if (*v == '\0' || *end != '\0' || n > 0xFFFFFFFFull) {
                std::fprintf(stderr, "psx-harness: --overlay-config-hash wants up to 8 hex digits, got \"%s\"\n", v);
                return 2;
            }
            o->overlay_config_hash = static_cast<uint32_t>(n);
        } else if (a == "--overlay-stats") {
            o->overlay_stats = true;
        } else if (a == "--overlay-worker") {
            const char* v = value("--overlay-worker");
            if (v == nullptr || *v == '\0') {
                std::fputs("psx-harness: --overlay-worker wants a folder\n", stderr);
                return 2;
            }
            o->overlay_worker = v;
        } else if (a == "--autocompile-status") {
            o->autocompile_status = true;
        } else if (a == "--overlay-compile-barrier") {
            o->overlay_compile_barrier = true;
        } else if (a == "--digests") {
            o->digests = true;
        } else if (a == "--pad") {
            const char* v = value("--pad");
            if (!v) return 2;
            char* end = nullptr;
            const unsigned long n = std::strtoul(v, &end, 16);
            if (*v == '\0' || *v == '-' || *end != '\0' || n > 0xFFFF) {
                std::fprintf(stderr, "psx-harness: --pad wants a hexadecimal button word 0..FFFF, got \"%s\"\n", v);
                return 2;
            }
            o->pad = static_cast<int32_t>(n);
        } else if (a == "--memcard-dir" || a == "--audio-wav") {
            const char* v = value(a.c_str());
            if (!v) return 2;
            if (*v == '\0') {
                std::fprintf(stderr, "psx-harness: %s wants a non-empty path\n", a.c_str());
                return 2;
            }
            (a == "--memcard-dir" ? o->memcard_dir : o->audio_wav) = v;
        } else if (a == "--state-dir") {
            const char* v = value("--state-dir");
            if (!v) return 2;
            if (*v == '\0') {
                std::fputs("psx-harness: --state-dir wants a non-empty path\n", stderr);
                return 2;
            }
            o->state_dir = v;
        } else if (a == "--save-slot" || a == "--load-slot") {
            const char* v = value(a.c_str());
            if (!v) return 2;
            const bool save = a == "--save-slot";
            const char* at = save ? std::strchr(v, '@') : nullptr;
            uint64_t slot = 0, frame = 0;
            const bool ok = save ? at != nullptr && parse_u64(std::string(v, at).c_str(), &slot) &&
                                       parse_u64(at + 1, &frame) && frame != 0
                                 : parse_u64(v, &slot);
            if (!ok || slot > 11) {
                std::fprintf(stderr, "psx-harness: %s wants %s, got \"%s\"\n", a.c_str(),
                             save ? "SLOT@VBLANK (slot 0..11, vblank 1 or later)" : "a slot 0..11", v);
                return 2;
            }
            (save ? o->save_slot : o->load_slot) = static_cast<int32_t>(slot);
            if (save) o->save_frame = frame;
        } else if (a == "--renderer") {
            const char* v = value("--renderer");
            if (!v) return 2;
            if (std::strcmp(v, "software") == 0) {
                o->renderer = GR_KIND_SOFTWARE;
            } else if (std::strcmp(v, "opengl") == 0) {
                o->renderer = GR_KIND_OPENGL;
            } else if (std::strcmp(v, "vulkan") == 0) {
                o->renderer = GR_KIND_VULKAN;
            } else {
                std::fprintf(stderr, "psx-harness: --renderer wants software, opengl or vulkan, got \"%s\"\n", v);
                return 2;
            }
        } else if (a == "--scale") {
            const char* v = value("--scale");
            uint64_t n;
            if (!v || !parse_u64(v, &n) || n < 1 || n > 32) {
                std::fprintf(stderr, "psx-harness: --scale wants a number 1..32, got \"%s\"\n", v ? v : "");
                return 2;
            }
            o->scale = static_cast<int32_t>(n);
        } else if (a == "--dither") {
            const char* v = value("--dither");
            uint64_t n;
            if (!v || !parse_u64(v, &n) || n > 2) {
                std::fprintf(stderr, "psx-harness: --dither wants 0, 1 or 2, got \"%s\"\n", v ? v : "");
                return 2;
            }
            o->dither = static_cast<int32_t>(n);
        } else if (a == "--record-calls") {
            const char* v = value("--record-calls");
            if (!v) return 2;
            if (*v == '\0') {
                std::fputs("psx-harness: --record-calls wants a non-empty path\n", stderr);
                return 2;
            }
            o->record_calls = v;
        } else if (a == "--present") {
            o->present = true;
        } else if (a == "--serve-presents") {
            o->serve_presents = true;
        } else if (a == "--dynamic-resolution") {
            o->dynamic_resolution = true;
        } else if (a == "--render-thread") {
            const char* v = value("--render-thread");
            uint64_t n;
            if (!v || !parse_u64(v, &n) || n < 1 || n > 8) {
                std::fprintf(stderr, "psx-harness: --render-thread wants a number 1..8, got \"%s\"\n", v ? v : "");
                return 2;
            }
            o->render_thread = static_cast<int32_t>(n);
        } else if (a == "--window-png") {
            const char* v = value("--window-png");
            if (v == nullptr || *v == '\0') {
                std::fputs("psx-harness: --window-png wants a non-empty path\n", stderr);
                return 2;
            }
            o->window_png = v;
        } else if (a == "--hd-textures") {
            const char* v = value("--hd-textures");
            if (v == nullptr || *v == '\0') {
                std::fputs("psx-harness: --hd-textures wants a non-empty path\n", stderr);
                return 2;
            }
            o->hd_textures = v;
        } else if (a == "--hd-dump") {
            o->hd_dump = true;
        } else if (a == "--game" || a == "--mods") {
            const char* v = value(a.c_str());
            if (v == nullptr || *v == '\0') {
                std::fprintf(stderr, "psx-harness: %s wants a non-empty path\n", a.c_str());
                return 2;
            }
            (a == "--game" ? o->game : o->mods) = v;
        } else if (a == "--xlate" || a == "--lang") {
            const char* v = value(a.c_str());
            if (v == nullptr || (a == "--xlate" && *v == '\0')) {
                std::fprintf(stderr, "psx-harness: %s wants a %s\n", a.c_str(),
                             a == "--xlate" ? "non-empty path" : "language code");
                return 2;
            }
            (a == "--xlate" ? o->xlate : o->lang) = v;
        } else if (a == "--watchdog") {
            o->watchdog = true;
        } else if (a == "--debug-port") {
            const char* v = value("--debug-port");
            uint64_t n;
            if (v != nullptr && std::strcmp(v, "auto") == 0) {
                o->debug_port = -1;
            } else if (!v || !parse_u64(v, &n) || n < 1 || n > 65535) {
                std::fprintf(stderr, "psx-harness: --debug-port wants 1..65535 or auto, got \"%s\"\n", v ? v : "");
                return 2;
            } else {
                o->debug_port = static_cast<int32_t>(n);
            }
        } else if (a == "--test-hang-at-frame" || a == "--test-slow-frame-ms" || a == "--test-crash-at-frame") {
            const char* hooks = std::getenv("PSX_HARNESS_TEST_HOOKS");
            if (hooks == nullptr || std::strcmp(hooks, "1") != 0) {
                std::fprintf(stderr, "psx-harness: %s is a test hook; it needs PSX_HARNESS_TEST_HOOKS=1\n", a.c_str());
                return 2;
            }
            const char* v = value(a.c_str());
            uint64_t n;
            if (!v || !parse_u64(v, &n) || n == 0) {
                std::fprintf(stderr, "psx-harness: %s wants a number 1 or more, got \"%s\"\n", a.c_str(), v ? v : "");
                return 2;
            }
            (a == "--test-hang-at-frame" ? o->test_hang_frame : a == "--test-slow-frame-ms" ? o->test_slow_ms
                                                                                         : o->test_crash_frame) = n;
        } else if (a == "--help" || a == "-h") {
            return 3;
        } else {
            std::fprintf(stderr, "psx-harness: unknown option \"%s\"\n", a.c_str());
            return 2;
        }
    }
    if (o->overlay_cache.empty() != o->overlay_game_id.empty()) {
        std::fputs("psx-harness: --overlay-cache and --overlay-game-id go together\n", stderr);
        return 2;
    }
    if (o->overlay_compile_barrier && o->overlay_worker.empty()) {
        std::fputs("psx-harness: --overlay-compile-barrier needs --overlay-worker DIR\n", stderr);
        return 2;
    }
    if (!o->overlay_worker.empty() && (o->game.empty() || !o->overlay_cache.empty())) {
        std::fputs("psx-harness: --overlay-worker needs --game FILE and starts the loader itself (no --overlay-cache)\n",
                   stderr);
        return 2;
    }
    if (o->direct && o->exe.empty()) {
        std::fputs("psx-harness: --direct needs --exe FILE\n", stderr);
        return 2;
    }
    if (!o->record_calls.empty() && o->renderer != GR_KIND_SOFTWARE) {
        std::fputs("psx-harness: --record-calls records in front of the software renderer; drop --renderer\n", stderr);
        return 2;
    }
    if ((o->present || !o->window_png.empty() || o->render_thread > 0) &&
        (o->renderer == GR_KIND_SOFTWARE || !o->present || (o->render_thread > 0 && o->renderer != GR_KIND_OPENGL))) {
        std::fputs("psx-harness: --present needs --renderer opengl or vulkan, --window-png needs --present, and "
                   "--render-thread needs --present with --renderer opengl\n",
                   stderr);
        return 2;
    }
    if (o->dynamic_resolution && (o->renderer != GR_KIND_OPENGL || o->scale < 2)) {
        std::fputs("psx-harness: --dynamic-resolution needs --renderer opengl and --scale 2 or more\n", stderr);
        return 2;
    }
    if (o->serve_presents && (!o->present || o->debug_port == 0)) {
        std::fputs("psx-harness: --serve-presents needs --present and --debug-port\n", stderr);
        return 2;
    }
    if (o->lang != "en" && o->xlate.empty()) {
        std::fputs("psx-harness: --lang needs --xlate DIR\n", stderr);
        return 2;
    }
    if (!o->mods.empty() && o->game.empty()) {
        std::fputs("psx-harness: --mods needs --game FILE\n", stderr);
        return 2;
    }
    if (o->hd_dump && o->hd_textures.empty()) {
        std::fputs("psx-harness: --hd-dump needs --hd-textures DIR\n", stderr);
        return 2;
    }
    if ((o->save_slot >= 0 || o->load_slot >= 0) && o->state_dir.empty()) {
        std::fputs("psx-harness: --save-slot and --load-slot need --state-dir DIR\n", stderr);
        return 2;
    }
    return 0;
}

bool bios_file_ok(const std::string& path)
{
    struct stat st;
    if (path.empty()) {
        std::fputs("psx-harness: no BIOS image: this build has no test BIOS; pass --bios FILE\n", stderr);
        return false;
    }
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "psx-harness: BIOS image \"%s\" cannot be read\n", path.c_str());
        return false;
    }
    if (st.st_size != static_cast<off_t>(PSX_BIOS_ROM_BYTES)) {
        std::fprintf(stderr, "psx-harness: BIOS image \"%s\" is %lld bytes; a BIOS image is exactly 524288\n",
                     path.c_str(), static_cast<long long>(st.st_size));
        return false;
    }
    return true;
}

// RAM offset of a guest address that must lie in main RAM; false outside it.
bool ram_span(uint32_t addr, uint32_t len, uint32_t* off)
{
    if ((addr & 0x1F800000) != 0) return false;
    const uint32_t p = addr & 0x1FFFFFFF;
    if (p >= g_psx_ram_size || len > g_psx_ram_size - p) return false;
    *off = p;
    return true;
}

// Places the payload at its load address and (for a BIOS boot) the header
// where the boot expects it. In a harness linked with translations of this
// EXE the payload is the image they were made from: it is registered as the
// game's text, which the code guards compare stores against. Otherwise the
// payload's pages are code written by the loader, marked as run-time code.
bool side_load(const Vandrosel::PS1Executable& exe, bool direct)
{
    const uint32_t load = exe.header.load_address();
    const uint32_t size = static_cast<uint32_t>(exe.payload.size());
    uint32_t off;
    if (!ram_span(load, size, &off)) {
        std::fprintf(stderr, "psx-harness: the EXE's payload (0x%08X, %u bytes) does not fit in RAM\n", load, size);
        return false;
    }
    std::memcpy(g_psx_ram + off, exe.payload.data(), size);
    if (g_psx_game_tables->record_count != 0)
        dirty_ram_register_text_image(off, exe.payload.data(), size);
    else
        dirty_ram_mark_executable_range(off, size);
    if (direct) {
        const uint32_t bss = exe.header.bss_address(), bss_len = exe.header.bss_size();
        if (bss_len != 0) {
            uint32_t boff;
            if (!ram_span(bss, bss_len, &boff)) {
                std::fprintf(stderr, "psx-harness: the EXE's BSS (0x%08X, %u bytes) does not fit in RAM\n", bss, bss_len);
                return false;
            }
            std::memset(g_psx_ram + boff, 0, bss_len);
        }
        const uint32_t sp_base = exe.header.get_u32(48), sp_off = exe.header.get_u32(52);
        g_ctx.gpr[28] = exe.header.get_u32(20);
        g_ctx.gpr[PSX_REG_SP] = sp_base != 0 ? sp_base + sp_off : DEFAULT_SP;
        g_ctx.gpr[30] = g_ctx.gpr[PSX_REG_SP];
        g_ctx.cop0[PSX_COP0_SR] = 0;
        g_ctx.pc = exe.header.entry_pc();
    } else {
        std::memcpy(g_psx_ram + EXE_HEADER_RAM, exe.header.bytes.data(), Vandrosel::PS1_EXE_HEADER_BYTES);
    }
    return true;
}

// The 1024 x 512 words the run ended with: the GPU core's VRAM, or on
// Vulkan what the backend's transfer read returns (the GPU copy packed and
// read back where the GPU drew).
std::vector<uint16_t> g_vram_words;
bool g_vram_read;
const uint16_t* vram_words(void)
{
    if (g_opt.renderer != GR_KIND_VULKAN) return gpu_get_vram();
    if (!g_vram_read) {
        g_vram_words.assign(1024u * 512u, 0);
        gr_vram_transfer_out(0, 0, 1024, 512, g_vram_words.data());
        g_vram_read = true;
    }
    return g_vram_words.data();
}

bool write_dump(const Dump& d)
{
    FILE* f = std::fopen(d.file.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "psx-harness: cannot write dump file \"%s\"\n", d.file.c_str());
        return false;
    }
    bool ok = true;
    for (uint32_t i = 0; i < d.len && ok; i++) {
        const uint32_t a = d.addr + i;
        const uint8_t b = static_cast<uint8_t>(psx_read_byte_raw(a));
        ok = std::fputc(b, f) != EOF;
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "psx-harness: writing dump file \"%s\" failed\n", d.file.c_str());
    return ok;
}

// The whole VRAM, words little-endian with bit 15 as it is, replacing path
// atomically.
bool write_vram_raw(const std::string& path)
{
    const uint16_t* v = vram_words();
    std::string bytes(1024u * 512u * 2u, '\0');
    for (size_t i = 0; i < 1024u * 512u; i++) {
        bytes[2 * i] = static_cast<char>(v[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(v[i] >> 8);
    }
    std::string err;
    if (psx::atomic_write_file(path, bytes, &err)) return true;
    std::fprintf(stderr, "psx-harness: --vram-raw: cannot write \"%s\": %s\n", path.c_str(), err.c_str());
    return false;
}

// Writes the recorded frames as a 16-bit stereo 44,100 Hz PCM WAV: a
// temporary file beside path, then moved over it, so a reader never sees a
// half-written file.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples)
{
    const uint64_t data_bytes = static_cast<uint64_t>(samples.size()) * 2;
    if (data_bytes > 0xFFFFFFFFull - 36) {
        std::fprintf(stderr, "psx-harness: --audio-wav: %" PRIu64 " bytes of audio do not fit in a WAV file\n",
                     data_bytes);
        return false;
    }
    std::vector<uint8_t> out;
    out.reserve(44 + data_bytes);
    auto tag = [&out](const char* t) { out.insert(out.end(), t, t + 4); };
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&out](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    tag("RIFF");
    u32(static_cast<uint32_t>(36 + data_bytes));
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);              // PCM
    u16(2);              // channels
    u32(44100);          // frames per second
    u32(44100 * 4);      // bytes per second
    u16(4);              // bytes per frame
    u16(16);             // bits per sample
    tag("data");
    u32(static_cast<uint32_t>(data_bytes));
    for (int16_t v : samples) u16(static_cast<uint16_t>(v));

    const bool ok = plat_replace_file_bytes(path.c_str(), out.data(), out.size(), nullptr);
    if (!ok) std::fprintf(stderr, "psx-harness: --audio-wav: cannot write \"%s\"\n", path.c_str());
    return ok;
}

// The frames of the run whose latency record reached the swap: the "n" of
// the summary's input_to_swap series over every frame the ring holds.
int latency_summary_frames(void)
{
    std::vector<char> js(4096);
    latency_ring_summary_json(js.data(), js.size(), static_cast<int>(PSX_LATENCY_RING));
    const char* series = std::strstr(js.data(), "\"input_to_swap\":");
    const char* n = series != nullptr ? std::strstr(series, "\"n\":") : nullptr;
    return n != nullptr ? std::atoi(n + 4) : 0;
}

void print_regs(void)
{
    static const char* k_names[32] = {"zr", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                      "t3", "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                      "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    std::printf("pc=%08X hi=%08X lo=%08X sr=%08X cause=%08X epc=%08X badvaddr=%08X\n", savestate_settled_pc(&g_ctx),
                g_ctx.hi, g_ctx.lo, g_ctx.cop0[PSX_COP0_SR], g_ctx.cop0[PSX_COP0_CAUSE], g_ctx.cop0[PSX_COP0_EPC],
                g_ctx.cop0[8]);
    for (int i = 0; i < 32; i++)
        std::printf("%s=%08X%s", k_names[i], g_ctx.gpr[i], (i % 8) == 7 ? "\n" : " ");
}

// --state: one "name value" line per item, so two runs compare with diff.
// Written whole through the tree's file replacement: a failed write leaves
// no partial file to be compared.
bool write_state(const std::string& path)
{
    std::string out;
    char line[160];
    auto put = [&](int n) { out.append(line, static_cast<size_t>(n > 0 ? n : 0)); };
    auto digest = [&](const char* name, const void* data, uint64_t len) {
        uint8_t d[32];
        psx_sha256_compute(data, len, d);
        out += name;
        out += ' ';
        for (uint8_t b : d) put(std::snprintf(line, sizeof line, "%02x", b));
        out += '\n';
    };
    // The registers as they stand once a load the interpreter holds back
    // (BIOS and kernel code keep the load delay) has landed: a translation
    // writes the register at once, and either way the next instruction
    // cannot read it in between, so a stop between the two shows the same.
    uint32_t gpr[32];
    std::memcpy(gpr, g_ctx.gpr, sizeof gpr);
    PsxLdDelayRecord held{};
    dirty_ram_ld_delay_save(&held);
    if (held.armed && held.rt != 0) gpr[held.rt & 31] = held.value;
    for (int i = 0; i < 32; i++) put(std::snprintf(line, sizeof line, "r%d %08X\n", i, gpr[i]));
    put(std::snprintf(line, sizeof line, "hi %08X\nlo %08X\nsr %08X\ncause %08X\nepc %08X\n", g_ctx.hi, g_ctx.lo,
                      g_ctx.cop0[PSX_COP0_SR], g_ctx.cop0[PSX_COP0_CAUSE], g_ctx.cop0[PSX_COP0_EPC]));
    out += "scoreboard";
    for (uint8_t b : g_ctx.ld_slots) put(std::snprintf(line, sizeof line, " %u", b));
    put(std::snprintf(line, sizeof line, " cur %u last %u pending %u stall %d\n", g_ctx.ld_cur, g_ctx.ld_last,
                      g_ctx.ld_pending, g_ctx.ld_pending_stall));
    put(std::snprintf(line, sizeof line, "cycles %" PRIu64 "\ninstructions %" PRIu64 "\n", psx_get_cycle_count(),
                      g_dirty_ram_insns_run - g_insns0 + g_psx_generated_insns));
    digest("ram", g_psx_ram, g_psx_ram_size);
    digest("scratchpad", memory_get_scratchpad_ptr(), 0x400);
    digest("vram", vram_words(), 1024 * 512 * 2);
    digest("icache", g_psx_icache_tv, sizeof g_psx_icache_tv);
    const bool ok = plat_replace_file_bytes(path.c_str(), out.data(), out.size(), nullptr);
    if (!ok) std::fprintf(stderr, "psx-harness: --state: cannot write \"%s\"\n", path.c_str());
    return ok;
}

// The machine-state digests of the state the run ended in, as one line.
void print_digests(void)
{
    NetplayCoreDigests d;
    netplay_core_digest_parts(&g_ctx, &d);
    std::printf("digests: cpu=%08X clk=%08X tim=%08X ram=%08X dirty=%08X core=%08X av=%08X spu=%08X mdec=%08X "
                "aux=%08X cd=%08X spad=%08X dma=%08X sio=%08X baseline_ext=%08X master=%08X\n",
                d.cpu, d.clk, d.tim, d.ram, d.dirty, d.core, netplay_av_digest(), netplay_spu_digest(),
                netplay_mdec_digest(), netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(),
                netplay_dma_digest(), netplay_sio_digest(), netplay_baseline_ext_digest(), netplay_master_digest(&g_ctx));
}

// The shard loader's counters and reload values, as one line; after shadow
// diff runs (PSX_OVERLAY_DIFF), their count and divergences on a second;
// the entries of the most recent native calls (the loader's ring of 16384)
// with their counts; the loader's last message.
void print_overlay_stats(void)
{
    int32_t loads = 0, invalidations = 0, no_manifest = 0, loaded = 0, revalidations = 0, valid = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    uint32_t wpc = 0, waddr = 0, wsize = 0, selfmod = 0, cands = 0, shards = 0, crc = 0, rehashes = 0, misses = 0;
    overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &wpc, &waddr, &wsize,
                                &loaded, &revalidations);
    overlay_loader_get_reload_debug(&valid, &selfmod, &cands, &shards, &crc, &rehashes, &misses);
    std::printf("overlay: loads=%d invalidations=%d no_manifest=%d native=%" PRIu64 " interp=%" PRIu64
                " stale_blocked=%" PRIu64 " last_write_pc=0x%08X last_write_addr=0x%08X last_write_size=%u loaded=%d"
                " revalidations=%d valid=%d selfmod=%u candidates=%u shards=%u last_crc=0x%08X rehashes=%u"
                " rehash_misses=%u\n",
                loads, invalidations, no_manifest, native, interp, stale, wpc, waddr, wsize, loaded, revalidations,
                valid, selfmod, cands, shards, crc, rehashes, misses);
    uint64_t shadow_calls = 0, divergences = 0;
    uint32_t first_divergence = 0;
    overlay_loader_get_shadow_summary(&shadow_calls, &divergences, &first_divergence);
    if (shadow_calls != 0)
        std::printf("overlay: shadow_calls=%" PRIu64 " divergences=%" PRIu64 " first_divergence=0x%08X\n", shadow_calls,
                    divergences, first_divergence);
    uint32_t entries[32];
    uint64_t counts[32];
    const int32_t n = overlay_loader_native_ring_entries(entries, counts, 32);
    if (n > 0) {
        std::printf("overlay: recent native calls by entry:");
        for (int32_t i = 0; i < n; i++) std::printf(" 0x%08X=%" PRIu64, entries[i], counts[i]);
        std::printf("\n");
    }
    const char* msg = overlay_loader_last_msg();
    if (msg[0] != '\0') std::printf("overlay: last message: %s\n", msg);
}

// Writes every output the run asked for (dumps, memory cards, WAV, VRAM PNG,
// registers, digests, statistics), once. The normal end calls it after the scheduler
// returns; a fatal halt ends the process with exit(1) from inside the guest,
// and the exit handler calls it then, so a failing run can be inspected too.
// False when an output could not be written.
bool write_outputs(double wall, double cpu)
{
    if (g_outputs_written) return true;
    g_outputs_written = true;
    bool ok = true;
    // The OpenGL renderer may hold drawing the CPU-visible VRAM lacks.
    if (g_opt.renderer == GR_KIND_OPENGL) gl_renderer_sync_cpu();
    g_vram_read = false;   // the run's last words, read once below
    for (const Dump& d : g_opt.dumps) ok = write_dump(d) && ok;
    if (!g_opt.memcard_dir.empty()) {
        memcard_flush_all();
        for (int slot = 0; slot < 2; slot++) {
            if (memcard_last_flush_result(slot) != MEMCARD_FLUSH_OK) {
                std::fprintf(stderr, "psx-harness: memory card %d could not be written to \"%s\": %s\n", slot + 1,
                             g_opt.memcard_dir.c_str(), memcard_last_flush_reason(slot));
                ok = false;
            }
        }
    }
    if (!g_opt.audio_wav.empty()) {
        drain_audio();
        const uint64_t drops = spu_output_overflow_drops() - g_audio_drops0;
        if (drops != 0)
            std::fprintf(stderr, "psx-harness: --audio-wav: %" PRIu64 " frames were lost to a full output ring\n",
                         drops);
        ok = write_wav(g_opt.audio_wav, g_audio) && ok;
    }
    if (!g_opt.vram_png.empty()) {
        char err[512];
        if (!vram_png_write_vram(g_opt.vram_png.c_str(), vram_words(), err, sizeof err)) {
            std::fprintf(stderr, "psx-harness: --vram-png: %s\n", err);
            ok = false;
        }
    }
    if (!g_opt.vram_raw.empty()) ok = write_vram_raw(g_opt.vram_raw) && ok;
    if (!g_opt.window_png.empty()) {
        char err[600];
        if (!harness_window_png(g_opt.window_png.c_str(), err, sizeof err)) {
            std::fprintf(stderr, "psx-harness: --window-png: %s\n", err);
            ok = false;
        }
    }
    if (!g_opt.record_calls.empty()) {
        char err[512];
        if (!harness_calls_write(g_opt.record_calls.c_str(), err, sizeof err)) {
            std::fprintf(stderr, "psx-harness: --record-calls: %s\n", err);
            ok = false;
        }
    }
    if (g_opt.regs) print_regs();
    if (!g_opt.state_file.empty()) ok = write_state(g_opt.state_file) && ok;
    if (g_opt.digests) print_digests();
    if (g_opt.mod_counters) harness_print_mod_counters();
    if (g_opt.overlay_stats) print_overlay_stats();
    if (g_opt.autocompile_status) harness_overlay_print_status();
    if (g_opt.stats) {
        const uint64_t cycles = psx_get_cycle_count();
        const uint64_t insns = g_dirty_ram_insns_run - g_insns0 + g_psx_generated_insns;
        const double mhz = wall > 0 ? static_cast<double>(cycles) / wall / 1e6 : 0.0;
        const double rt = wall > 0 ? static_cast<double>(cycles) / GUEST_HZ / wall : 0.0;
        std::printf("cycles=%" PRIu64 " instructions=%" PRIu64 " frames=%" PRIu64 " wall_s=%.3f guest_mhz=%.1f "
                    "realtime_x=%.2f cpu_s=%.6f\n",
                    cycles, insns, g_frames, wall, mhz, rt, cpu);
        // What ran the instructions: translated code (the game's and the
        // BIOS's) or the interpreter, and the table hits of the BIOS backend.
        // Of the interpreted ones, wait were waiting loops' (skipped ahead,
        // or run in a loop translated code handed over).
        std::printf("code: bios=%s translated=%" PRIu64 " interpreted=%" PRIu64 " static_hits=%" PRIu64
                    " wait=%" PRIu64 "\n",
                    psx_bios_hle_backend_name(), g_psx_generated_insns, g_dirty_ram_insns_run - g_insns0,
                    g_dispatch_static_hits, g_dirty_ram_wait_insns - g_wait0);
        PsxVideoSnapshot snap;
        psx_video_telemetry_snapshot(&snap);
        PsxVideoCadence cad;
        psx_video_telemetry_cadence(0, 0, &cad);
        std::printf("telemetry: presents %llu errors %llu fps %.2f p50_us %u p99_us %u hitches %u latency_n %d\n",
                    static_cast<unsigned long long>(snap.presents), static_cast<unsigned long long>(snap.errors),
                    cad.fps, cad.p50_us, cad.p99_us, cad.hitches, latency_summary_frames());
        if (g_opt.render_thread > 0) {   // what the render thread ran, and how often it was taken back
            std::vector<char> js(16384);
            if (gl_renderer_render_thread_json(js.data(), static_cast<int32_t>(js.size())) > 0)
                std::printf("render_thread={%s}\n", js.data());
        }
    }
    std::fflush(stdout);
    return ok;
}

// After the guest stopped (and its outputs were written) the debug server
// keeps answering, so a client can read the final state, until a quit ends
// the process, 60 s at most.
void serve_after_run(void)
{
    debug_server_note_guest_stopped();   // what only the running guest would carry out is refused from now on
    const uint64_t until = plat_tick_ms() + 60000;
    uint64_t next_present = plat_tick_ms();
    if (g_opt.serve_presents) harness_present_every_frame();
    while (plat_tick_ms() < until) {
        debug_server_poll();
        if (g_opt.serve_presents && plat_tick_ms() >= next_present) {   // the final picture again
            next_present += 16;
            debug_server_record_frame();
            harness_present_vblank();
            if (g_opt.render_thread > 0) harness_render_thread_frame(g_opt.render_thread);
        }
        plat_sleep_ms(1);
    }
    debug_server_shutdown();
}

double wall_since_start(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_t0).count();
}

// The CPU time of every thread of the process since the run started: the
// steadier figure when the run is a few milliseconds on a busy machine.
double cpu_since_start(void)
{
    return static_cast<double>(std::clock() - g_cpu0) / CLOCKS_PER_SEC;
}

// The exit handler of a run that ended in a fatal halt (see write_outputs).
void write_outputs_at_exit(void)
{
    if (g_run_started) write_outputs(wall_since_start(), cpu_since_start());
}

// The process ending from inside the run on the emulation thread (a debug
// client's quit, a fatal halt): the watchdog stops and the outputs are
// written before exit(), while the libraries the renderer loaded are whole.
// By the time the exit handlers run, the objects those libraries made after
// the handlers were registered (the shader compiler's, at the first draw)
// are gone, and a --window-png present would fault in them.
void write_outputs_before_exit(void)
{
    if (!g_run_started) return;
    freeze_heartbeat_stop();
    write_outputs_at_exit();
    g_run_started = false;   // the exit handler has nothing left to write
}

// The OpenGL renderer on a hidden window, as the program starts it: an
// OpenGL 3.3 core window, then the renderer's bring-up (which prints why it
// failed). The backend was selected before the GPU came up.
// The interpreter backend runs whatever BIOS image was loaded, so while it is
// active the image description names that image: its size, CRC-32 and word
// sum (which the debug server's bios_info compares with the loaded ROM).
// rom_crc is the loaded image's CRC-32, computed once for both steps.
void describe_loaded_bios(uint32_t rom_crc)
{
    const uint8_t* rom = memory_get_bios_rom_ptr();
    if (psx_bios_active != &psx_interp_bios_backend || rom == nullptr) return;
    psx_bios_image.size = PSX_BIOS_ROM_BYTES;
    psx_bios_image.crc32 = rom_crc;
    psx_bios_image.image_wordsum = memory_get_bios_checksum();
}

// A translated backend this build carries for the loaded image (the same
// size and CRC-32) runs it in place of the interpreter backend.
void activate_translated_bios(uint32_t crc)
{
    if (memory_get_bios_rom_ptr() == nullptr) return;
    psx_bios_bundled();   // seeds the registry
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b != nullptr && b->image != nullptr && b->image->size == PSX_BIOS_ROM_BYTES && b->image->crc32 == crc &&
            b->dispatch_table != nullptr && b->dispatch_table->count != 0) {
            psx_bios_activate(b);
            return;
        }
    }
}

// The module's backend in place of whatever runs the loaded image.
bool activate_bios_module(const std::string& path)
{
    char msg[512] = "";
    const PsxBiosBackend* b = psx_bios_module_load(path.c_str(), msg, sizeof msg);
    if (b == nullptr) {
        std::fprintf(stderr, "psx-harness: --bios-module %s: %s\n", path.c_str(), msg);
        return false;
    }
    return psx_bios_activate(b) != 0;
}

bool start_gl(void)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");   // SDL_VIDEO_DRIVER in the environment wins
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "psx-harness: --renderer opengl: no video (%s)\n", SDL_GetError());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    g_gl_window = SDL_CreateWindow("psx-harness", 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (g_gl_window == nullptr) {
        std::fprintf(stderr, "psx-harness: --renderer opengl: no window (%s)\n", SDL_GetError());
        return false;
    }
    return gl_renderer_init_context(g_gl_window) != 0;
}

// The Vulkan renderer: on a hidden SDL window when presenting with a display
// there (the product's bring-up through SDL), else on the offscreen device.
bool start_vk(void)
{
    const char* display = std::getenv("DISPLAY");
    if (!g_opt.present || display == nullptr || display[0] == '\0') return vk_renderer_init_offscreen(640, 480) != 0;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");   // SDL_VIDEO_DRIVER in the environment wins
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "psx-harness: --renderer vulkan --present: no video (%s)\n", SDL_GetError());
        return false;
    }
    g_gl_window = SDL_CreateWindow("psx-harness", 640, 480, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
    if (g_gl_window == nullptr) {
        std::fprintf(stderr, "psx-harness: --renderer vulkan --present: no window (%s)\n", SDL_GetError());
        return false;
    }
    return vk_renderer_init_context(g_gl_window) != 0;
}

void stop_vk(void)
{
    if (g_opt.renderer != GR_KIND_VULKAN) return;
    vk_renderer_shutdown();
    if (g_gl_window != nullptr) SDL_DestroyWindow(g_gl_window);
    if (g_gl_window != nullptr) SDL_Quit();
    g_gl_window = nullptr;
}

void stop_gl(void)
{
    if (g_opt.renderer != GR_KIND_OPENGL) return;
    gl_renderer_shutdown();
    if (g_gl_window != nullptr) SDL_DestroyWindow(g_gl_window);
    g_gl_window = nullptr;
    SDL_Quit();
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    psx_crash_trace_install_handlers();   // every end leaves psx_last_run_report.json
    const int pr = parse_args(argc, argv, &g_opt);
    if (pr == 3) {
        usage(stdout);
        return 0;
    }
    if (pr != 0) {
        usage(stderr);
        return 1;
    }
    if (!g_opt.direct && !bios_file_ok(g_opt.bios)) return 1;

    std::optional<Vandrosel::PS1Executable> exe;
    if (!g_opt.exe.empty()) {
        std::string error;
        exe = Vandrosel::PS1ExeParser::parse_file(g_opt.exe, error);
        if (!exe) {
            std::fprintf(stderr, "psx-harness: %s: %s\n", g_opt.exe.c_str(), error.c_str());
            return 1;
        }
        if (!error.empty()) std::fprintf(stderr, "psx-harness: %s: %s\n", g_opt.exe.c_str(), error.c_str());
    }

    // Start-up, in the runtime's order: the CPU context, memory with the
    // BIOS, the GPU, the other devices, the instruction cache, then the clock.
    psx_cpu_state_init(&g_ctx);
    // The mods come first, as in the program: a plug-in may ask for 8 MiB of
    // RAM, which memory start-up puts in force.
    std::string mount = g_opt.disc;
    if (!g_opt.game.empty() && !harness_mods_start(g_opt.game, g_opt.mods, g_opt.disc, &mount)) return 1;
    if (g_opt.direct && g_opt.bios.empty()) {
        // No BIOS code runs: an all-ones ROM (what an empty socket reads).
        static std::string s_blank;
        char tmpl[] = "/tmp/psx-harness-rom-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) {
            std::fputs("psx-harness: cannot create a temporary ROM image\n", stderr);
            return 1;
        }
        std::vector<uint8_t> ones(PSX_BIOS_ROM_BYTES, 0xFF);
        const bool ok = write(fd, ones.data(), ones.size()) == static_cast<ssize_t>(ones.size());
        close(fd);
        s_blank = tmpl;
        if (!ok) {
            std::remove(tmpl);
            std::fputs("psx-harness: cannot write a temporary ROM image\n", stderr);
            return 1;
        }
        memory_init(s_blank.c_str());
        std::remove(tmpl);
    } else {
        if (!bios_file_ok(g_opt.bios)) return 1;
        memory_init(g_opt.bios.c_str());
    }
    memory_set_sr_ptr(&g_ctx.cop0[PSX_COP0_SR]);
    gr_set_backend(g_opt.renderer);
    if (!g_opt.record_calls.empty()) gr_install_backend(harness_calls_begin(gr_active_table()), GR_KIND_SOFTWARE);
    if (g_opt.scale != 0) gr_set_scale(g_opt.scale);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    if (g_opt.pad >= 0) {
        sio_connect_pad(0);
        sio_set_pad_state_slot(0, static_cast<uint16_t>(g_opt.pad));
    }
    if (!g_opt.memcard_dir.empty()) {
        memcard_init(g_opt.memcard_dir.c_str());
        for (int slot = 0; slot < 2; slot++) {
            // A card another program holds is inserted read-only, or left out while that program creates
            // its file (said on stderr); any other state is unusable.
            const PsxMemcardSlotState st = memcard_slot_state(slot);
            if (st != MEMCARD_SLOT_PRESENT && st != MEMCARD_SLOT_READ_ONLY && st != MEMCARD_SLOT_HELD_ELSEWHERE) {
                std::fprintf(stderr, "psx-harness: --memcard-dir \"%s\": card %d is not usable: %s\n",
                             g_opt.memcard_dir.c_str(), slot + 1, memcard_slot_message(slot));
                return 1;
            }
        }
    }
    spu_init();
    g_audio_drops0 = spu_output_overflow_drops();
    if (!g_opt.audio_wav.empty()) g_audio.reserve(2u * 44100u * 8u);
    if (!mount.empty()) {
        char err[1024];
        if (!harness_mount_disc(mount.c_str(), err, sizeof err)) {
            std::fprintf(stderr, "psx-harness: --disc: %s\n", err);
            return 1;
        }
        // A variant translated from the disc's program: its records run while RAM holds the program.
        if (!harness_register_disc_text_image(mount.c_str(), err, sizeof err))
            std::fprintf(stderr, "psx-harness: --disc: no text image for the translation: %s\n", err);
    }
    gpu_set_vblank_callback(on_vblank);
    if (g_opt.widescreen) harness_widescreen_start();
    psx_icache_reset();
    debug_server_set_cpu(&g_ctx);
    if (g_opt.debug_port != 0) harness_register_debug_host();
    if (g_opt.debug_port != 0 && !debug_server_init(g_opt.debug_port)) return 1;
    psx_irq_set_cause_ptr(&g_ctx.cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    psx_precise_slice_init_from_env();   // PSX_PRECISE_SLICE: generated blocks offer themselves to the slicer
    psx_interp_bios_activate_default();
    const uint32_t rom_crc = crc32_compute(memory_get_bios_rom_ptr(), PSX_BIOS_ROM_BYTES);
    describe_loaded_bios(rom_crc);
    activate_translated_bios(rom_crc);
    if (!g_opt.bios_module.empty() && !activate_bios_module(g_opt.bios_module)) return 1;
    if (g_opt.renderer == GR_KIND_OPENGL && !start_gl()) {
        stop_gl();
        return 1;
    }
    if (g_opt.renderer == GR_KIND_VULKAN && !start_vk()) {   // the reason is on stdout or stderr
        stop_vk();
        return 1;
    }
    if (g_opt.present) harness_present_use(g_opt.renderer);
    if (g_opt.renderer == GR_KIND_OPENGL) gl_renderer_set_dithering(g_opt.dither);
    const bool dynamic = g_opt.dynamic_resolution && gl_renderer_set_dynamic_resolution(1) >= 2;
    if (g_opt.dynamic_resolution && !dynamic)
        std::fputs("psx-harness: --dynamic-resolution: the renderer has no scale steps; the scale stays\n", stderr);
    harness_debug_host_video(&g_gl_window, g_opt.renderer, g_opt.scale, dynamic, g_opt.render_thread, g_opt.present);
    if (!g_opt.hd_textures.empty()) {
        char err[1024];
        if (!gpu_hd_textures_configure(g_opt.hd_textures.c_str(), 1, g_opt.hd_dump ? 1 : 0, err, sizeof err)) {
            std::fprintf(stderr, "psx-harness: HD textures: %s\n", err);
            stop_gl();
            return 1;
        }
    }

    // The translator loads DIR/translations as start-up does with the title's folder.
    if (!g_opt.xlate.empty()) text_xlate_init(g_opt.xlate.c_str(), g_opt.lang.c_str());

    if (exe && !side_load(*exe, g_opt.direct)) return 1;
    if (!g_opt.direct) g_ctx.pc = BIOS_RESET_PC;
    if (!g_opt.state_dir.empty()) {
        // Loads need the HLE thread scheduler, which the program runs by default.
        psx_hle_scheduler_set_default(true);
        harness_states_frontend_install();
        savestate_configure(g_opt.state_dir.c_str(), memory_get_bios_checksum(), exe ? exe->header.entry_pc() : 0,
                            "scph1001", 0);
        if (g_opt.load_slot >= 0 && !savestate_request_load(g_opt.load_slot)) return 1;
    }

    // Rewind (PSX_REWIND) and the self-check (PSX_RB_SELFCHECK) load snapshots,
    // which needs the HLE thread scheduler.
    const char* rewind_env = std::getenv("PSX_REWIND");
    const char* check_env = std::getenv("PSX_RB_SELFCHECK");
    if ((rewind_env != nullptr && rewind_env[0] != '\0' && rewind_env[0] != '0') ||
        (check_env != nullptr && check_env[0] != '\0' && check_env[0] != '0'))
        psx_hle_scheduler_set_default(true);
    const uint32_t entry_pc = exe ? exe->header.entry_pc() : 0;
    psx_rewind_configure(memory_get_bios_checksum(), entry_pc);
    psx_selfcheck_init(&g_ctx, memory_get_bios_checksum(), entry_pc);
    // The self-check's windows wait for the game proper: watch for its entry.
    if (psx_selfcheck_enabled() && entry_pc != 0) fntrace_set_game_range(entry_pc);

    // The shard loader, as the start-up worker would start it.
    if (!g_opt.overlay_cache.empty())
        overlay_loader_init(g_opt.overlay_cache.c_str(), g_opt.overlay_game_id.c_str(), g_opt.overlay_config_hash);
    if (!g_opt.overlay_worker.empty() &&
        !harness_overlay_worker_start(g_opt.game, g_opt.disc, g_opt.overlay_worker, g_opt.overlay_compile_barrier))
        return 1;

    debug_server_set_mmio_write_observer(on_mmio_write);
    psx_cycle_check_period = g_opt.max_cycles <= 2 * SAMPLE_PERIOD ? 1 : SAMPLE_PERIOD;   // see on_stop_check
    psx_cycle_check_hook = on_stop_check;
    g_insns0 = g_dirty_ram_insns_run;
    g_wait0 = g_dirty_ram_wait_insns;
    g_t0 = std::chrono::steady_clock::now();
    g_cpu0 = std::clock();
    std::atexit(write_outputs_at_exit);
    psx_crash_trace_set_host_services(write_outputs_before_exit, nullptr);
    if (g_opt.watchdog) {   // off by default: parallel runs would share one heartbeat file
        freeze_heartbeat_start("psx-harness");
        std::atexit(freeze_heartbeat_stop);   // stopped before the outputs are written at exit
    }
    g_run_started = true;
    const int rc = psx_scheduler_run(&g_ctx);
    // The OpenGL and Vulkan renderers queue their draws: the run's time
    // includes them, so the CPU copy is synced (which waits for every queued
    // draw) first.
    if (g_opt.renderer == GR_KIND_OPENGL) gl_renderer_sync_cpu();
    if (g_opt.renderer == GR_KIND_VULKAN) vk_renderer_sync_cpu();
    const double wall = wall_since_start();
    const double cpu = cpu_since_start();
    debug_server_set_mmio_write_observer(nullptr);
    psx_cycle_check_hook = nullptr;

    int code = g_exit_code;
    if (code < 0) {
        std::fprintf(stderr, "psx-harness: guest execution ended (scheduler result %d) at pc 0x%08X\n", rc,
                     savestate_settled_pc(&g_ctx));
        code = 1;
        // The guest cannot go on (an instruction the interpreter does not
        // run, a dispatch that left the top level): the watchdog's fatal dump.
        if (g_opt.watchdog) freeze_heartbeat_fatal_dump("guest execution ended");
    }
    freeze_heartbeat_stop();
    const bool outputs_ok = write_outputs(wall, cpu);   // the run's outputs first: a client may read them
    harness_overlay_shutdown();
    if (!g_opt.hd_textures.empty()) gpu_hd_textures_shutdown();   // writes the pending dumps
    g_run_started = false;                         // written: an exit while serving does not write them again
    if (g_opt.debug_port != 0) serve_after_run();
    stop_gl();
    stop_vk();
    if (g_stop_reason[0] != '\0' && code != 0 && code != EXIT_CAP)
        std::fprintf(stderr, "psx-harness: stopped by the %s with code %d\n", g_stop_reason, code);
    else if (code == EXIT_CAP)
        std::fprintf(stderr, "psx-harness: stopped by the %s\n", g_stop_reason);
    if (!outputs_ok && code == 0) code = 1;
    if ((code == 0 || code == EXIT_CAP) && !requested_save_made()) code = 1;
    return code;
}
