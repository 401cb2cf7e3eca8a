// gpu_gp0_test_support.cpp - the execution-core symbols the GPU and its GP0
// path touch (the fatal stop, the host frame count, the execution phase, the
// guest function and CPU context, guest RAM and a word read of it, the
// interrupt raise, the diagnostics recorders), and the fixture helpers. psx_fatal_halt writes its
// message and exits with code 1 as the core's does, so death tests see it.
#include "gpu_gp0_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_netplay.h"

uint64_t s_frame_count;
uint32_t g_exec_phase;
uint32_t g_debug_current_func_addr;
CPUState* debug_cpu_ptr;
CPUState g_test_cpu;
uint8_t g_test_ram[0x200000];
uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint8_t* g_psx_ram = g_test_ram;

// What the widescreen layer's packet reader, prepass and decision touch
// besides: an empty mod GPU-DMA arena and no MDEC picture.
uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_MEMORY_BYTES];
int psx_mod_gpu_dma_memory_contains(uint32_t, uint32_t) { return 0; }
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) { return address & 0xFFFFFC & g_psx_ram_mask; }
int mdec_recently_active(uint32_t) { return 0; }

void psx_irq_raise(uint32_t, uint32_t) {}
uint32_t psx_get_in_exception(void) { return 0; }
// The safe-point questions of a present deferred under netplay (never active
// here): no card exchange holds the present, no resume PC is latched, no
// netplay, no sticky block PC.
bool sio_hold_present_for_card(void) { return false; }
int32_t psx_netplay_active(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint32_t psx_compiled_irq_resume_pc(void) { return 0; }
uint32_t psx_last_irq_check_pc(void) { return 0; }
// What the GTE's NCLIP file (linked through the precision layer, which the
// GP0 path queries) reads of the core and the overlay loader: no store PC, no
// overlay shadow comparison.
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
// The diagnostics recorders the GPU core notes its milestones in: nothing recorded.
void gpu_timeline_note(int32_t, int32_t, int32_t) {}
int event_ring_record_aux(int32_t, int32_t, int32_t) { return 1; }

// The RAM key of a GP0 packet address, and no render pass, as the core gives
// them outside the GPU-DMA arena.
uint32_t psx_gpu_packet_key(uint32_t address) { return address & g_psx_ram_mask; }
uint32_t g_psx_render_pass_active;
uint32_t psx_read_word(uint32_t address)
{
    const uint32_t off = address & g_psx_ram_mask & ~3u;
    uint32_t v;
    std::memcpy(&v, g_test_ram + off, 4);
    return v;
}

void psx_fatal_halt(const char* message)
{
    std::fprintf(stderr, "vandrosel runtime: FATAL: %s\n", message ? message : "(no message)");
    std::fflush(stderr);
    std::exit(1);
}

void gp0_test_fresh(void)
{
    gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_SOFTWARE);
    gpu_init();
    gpu_vblank_tick();   // restarts the frame's draw-offset statistics
    s_frame_count = 0;
    g_debug_current_func_addr = 0;
    std::memset(&g_test_cpu, 0, sizeof g_test_cpu);
    debug_cpu_ptr = nullptr;
    gp0_send({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
    gr_rec_reset();
}

void gp0_send(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words) {
        gpu_set_gp0_source(0xFFFFFFFFu);
        gpu_write_gp0(w);
    }
}

void gp0_send_from(uint32_t source, std::initializer_list<uint32_t> words)
{
    uint32_t a = source;
    for (uint32_t w : words) {
        gpu_set_gp0_source(a);
        gpu_write_gp0(w);
        a += 4;
    }
}

std::vector<GrRecordedCall> gp0_calls_without(std::initializer_list<int32_t> slots)
{
    std::vector<GrRecordedCall> out;
    for (uint32_t i = 0; const GrRecordedCall* c = gr_rec_at(i); i++) {
        bool skip = false;
        for (int32_t s : slots) skip = skip || c->slot == s;
        if (!skip) out.push_back(*c);
    }
    return out;
}

std::vector<GrRecordedCall> gp0_draw_calls(void)
{
    std::vector<GrRecordedCall> out;
    for (uint32_t i = 0; const GrRecordedCall* c = gr_rec_at(i); i++)
        if (c->slot >= SLOT_FILL && c->slot <= SLOT_SHADED_LINE) out.push_back(*c);
    return out;
}
