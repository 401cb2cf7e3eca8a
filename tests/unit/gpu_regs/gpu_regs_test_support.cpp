// gpu_regs_test_support.cpp - the execution-core symbols the GPU calls (the
// interrupt raise, the exception flag, the fatal stop, the host frame count),
// the diagnostics recorders, and the HD texture, mod and netplay services, each recording what the tests
// need. psx_fatal_halt writes its message and exits with code 1 as the
// core's does.
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu_services.h"
#include "gpu_regs_test_support.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_cpu.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

std::vector<uint32_t> g_test_irq_lines;
uint32_t g_test_in_exception;
int g_test_mod_vblanks;
int32_t g_test_hd_active;
int32_t g_test_hd_dump;
std::vector<HdCall> g_test_hd_calls;

uint64_t s_frame_count;
uint32_t g_exec_phase;   // the GP0 port's phase marker (its word counts are what the widescreen reader uses)

// What the GP0 histories read of the CPU side when GPUREAD notes a transfer
// word: no guest function, no CPU context, an empty RAM.
uint32_t g_debug_current_func_addr;
CPUState* debug_cpu_ptr;
uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;
static uint8_t s_test_ram[0x200000];
uint8_t* g_psx_ram = s_test_ram;

// What the widescreen layer's packet reader, prepass and decision touch
// besides: an empty mod GPU-DMA arena and no MDEC picture.
uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_BYTES];
int psx_mod_gpu_dma_memory_contains(uint32_t, uint32_t) { return 0; }
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) { return address & 0xFFFFFC & g_psx_ram_mask; }
int mdec_recently_active(uint32_t) { return 0; }
// The RAM key of a GP0 packet address, and no render pass, as the core gives
// them outside the GPU-DMA arena.
uint32_t psx_gpu_packet_key(uint32_t address) { return address & g_psx_ram_mask; }
uint32_t g_psx_render_pass_active;
uint32_t psx_read_word(uint32_t) { return 0; }
// What the GTE's NCLIP file (linked through the precision layer) reads of the
// core and the overlay loader: no store PC, no overlay shadow comparison.
uint32_t g_debug_last_store_pc;
int32_t psx_overlay_shadow_diff_active(void) { return 0; }
// What the widescreen site tables (linked through the GTE's NCLIP file) reach
// of the core besides the RAM above: no decoded blocks to empty.
uint32_t g_dirty_ram_code_gen;
uint32_t psx_read_byte(uint32_t) { return 0; }
uint32_t psx_read_half(uint32_t) { return 0; }
void psx_host_write_half(uint32_t, uint32_t) {}
void psx_ws_interp_sites_set(uint32_t) {}
void interp_blocks_flush(void) {}

void psx_irq_raise(uint32_t line, uint32_t) { g_test_irq_lines.push_back(line); }
uint32_t psx_get_in_exception(void) { return g_test_in_exception; }
// The safe-point questions of a present deferred under netplay (never active
// here): no card exchange holds the present, no resume PC is latched.
bool sio_hold_present_for_card(void) { return false; }
uint32_t psx_compiled_irq_resume_pc(void) { return 0; }
uint32_t psx_last_irq_check_pc(void) { return 0; }
// The diagnostics recorders the GPU core notes its milestones in: nothing recorded.
void gpu_timeline_note(int32_t, int32_t, int32_t) {}
int event_ring_record_aux(int32_t, int32_t, int32_t) { return 1; }

void psx_fatal_halt(const char* message)
{
    std::fprintf(stderr, "vandrosel runtime: FATAL: %s\n", message ? message : "(no message)");
    std::fflush(stderr);
    std::exit(1);
}

void mod_runtime_on_vblank(void) { ++g_test_mod_vblanks; }
int32_t psx_netplay_active(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }

static void hd(const char* what, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0, int32_t e = 0,
               int32_t f = 0, const void* p = nullptr)
{
    HdCall call{what, {a, b, c, d, e, f}, {0, 0, 0, 0}, p};
    g_test_hd_calls.push_back(call);
}

int32_t gpu_hd_textures_active(void) { return g_test_hd_active; }
int32_t gpu_hd_textures_dump_enabled(void) { return g_test_hd_dump; }
void gpu_hd_textures_set_vram(uint16_t* vram) { hd("set_vram", 0, 0, 0, 0, 0, 0, vram); }
void gpu_hd_textures_invalidate(int32_t x, int32_t y, int32_t w, int32_t h) { hd("invalidate", x, y, w, h); }
void gpu_hd_textures_begin_upload(int32_t x, int32_t y, int32_t w, int32_t h) { hd("begin_upload", x, y, w, h); }
void gpu_hd_textures_track_upload(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* p)
{
    hd("track_upload", x, y, w, h, 0, 0, p);
}
void gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    hd("begin_copy", sx, sy, dx, dy, w, h);
}
void gpu_hd_textures_end_copy(void) { hd("end_copy"); }
void gpu_hd_textures_observe_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, const HdUvRange* uv,
                                  int32_t texture_window, int32_t semi)
{
    HdCall call{"observe", {static_cast<int32_t>(texpage), clut_x, clut_y, texture_window, semi, 0}, *uv, nullptr};
    g_test_hd_calls.push_back(call);
}

#include "gpu/gpu.h"
#include "gpu/gpu_render_recorder.h"

void gpu_test_fresh_start(void)
{
    gr_install_backend(nullptr, GR_KIND_SOFTWARE);
    g_test_hd_active = 0;
    g_test_hd_dump = 0;
    g_test_in_exception = 0;
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    gpu_set_power_on_video_mode(0);
    gpu_init();
    ws_fb_n = 0;
    g_test_irq_lines.clear();
    g_test_hd_calls.clear();
    g_test_mod_vblanks = 0;
    gr_rec_reset();
}
