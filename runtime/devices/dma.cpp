// dma.cpp - the DMA controller: channel registers, DPCR and DICR, the start
// rule, per-channel pacing on guest time, completion and interrupt line 3,
// the horizons for the guest clock, the snapshot section and the diagnostic
// records.
//
// How the channels move their words:
//   - MDEC in/out (0, 1) and CD-ROM (3) keep an asynchronous record with a
//     cycle credit; dma_advance adds the elapsed cycles while the device is
//     ready and moves credit / cost words (cost 1, 14 and 1 cycles).
//   - GPU block/manual (2) and SPU (4) move every word at their start and
//     signal completion after 1 and 48 cycles per word (a delayed completion),
//     so the guest sees the data at once and the interrupt later.
//   - GPU linked lists (2, sync mode 2) are walked by the walker of
//     dma_gpu_ll.cpp, one step per cycle, while the CPU is held: the clock is
//     advanced step by step and the other devices are serviced in between.
//   - Parallel port (5) and ordering-table clear (6) complete at once.
// Addresses start at MADR masked into RAM and word aligned and wrap inside
// RAM after every word. While words move, the DMA context globals name the
// channel, so the store path can tell DMA stores from CPU stores.
//
// Every call into another subsystem goes through the DmaDeviceOps table or a
// one-line static wrapper below, so tests can feed and observe the channels. Diagnostic rings are plain arrays allocated on their
// first record; nothing in the emulation reads them. Emulation thread only.
#include "devices/dma.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "devices/audio_trace.h"
#include "devices/dma_gpu_ll.h"
#include "devices/mdec.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "platform/plat_time.h"
#include "pst_bytes.h"
#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_interrupts.h"
#include "psx_lockstep.h"
#include "psx_memory.h"

#include "psx_code_guards.h"
#include "psx_overlay.h"
#include "psx_widescreen.h"

//---- DMA context read by the store path -----------------------------------------------------------
int32_t  g_dma_exec_depth;
uint32_t g_dma_cur_ch = 0xFFFFFFFF;   // -1: no channel moves words
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;

namespace {

struct DmaChannel {
    uint32_t madr, bcr, chcr;
};

struct DmaAsyncTransfer {
    uint8_t  active;
    uint8_t  started;     // the start was announced to the MDEC diagnostics (MDEC only)
    uint32_t total;       // words of the transfer
    uint32_t remaining;   // words still to move
    uint32_t credit;      // guest cycles not yet spent on words (saturating)
    uint32_t start;       // masked start address (CD-ROM only)
};

struct DmaDelayedCompletion {
    uint8_t  active;
    uint32_t words;
    uint32_t cycles;      // cycles left until the completion is signalled
};

struct DmaContext {
    uint32_t ch, madr, bcr, pc;
};

}  // namespace

constexpr uint32_t k_dicr_write_bits = 0x00FF807F;   // 0-6 storage, 15 force, 16-22 enables, 23 master enable
constexpr uint32_t k_dicr_flags = 0x7F000000;
constexpr uint32_t k_dicr_force = 1u << 15;
constexpr uint32_t k_dicr_master_enable = 1u << 23;
constexpr uint32_t k_dicr_master_flag = 1u << 31;
constexpr uint32_t k_irq_dma = 3;
constexpr uint32_t k_cycles_per_spu_word = 48;
constexpr uint32_t k_cycles_per_mdec_out_word = 14;
constexpr uint32_t k_bios_window_lo = 0x1C0000;   // CD-ROM data here is not logged or captured
constexpr uint32_t k_bios_window_hi = 0x1FFFFF;

static DmaChannel           s_channels[DMA_CHANNELS];
static uint32_t             s_dpcr = DMA_DPCR_RESET;
static uint32_t             s_dicr;                 // as stored: bit 31 never set
static DmaAsyncTransfer     s_mdec_async[2];        // channels 0 and 1
static DmaAsyncTransfer     s_cdrom_async;          // channel 3
static DmaDelayedCompletion s_delayed_complete[DMA_CHANNELS];
static DmaGpuLinkedList     s_gpu_linked_list;
static uint32_t             s_dma_ch_initiator_pc[DMA_CHANNELS];   // guest PC of each channel's starting store

// Walk bookkeeping for the statistics (not part of the snapshot).
static uint64_t s_ll_start_cycle;
static uint64_t s_ll_walk_polls;     // channel-2 CHCR reads during the current walk
static uint64_t s_ll_visits;         // headers and command words visited by every walk

//---- diagnostics state ------------------------------------------------------------------------------
struct CdLogEntry {
    int32_t  lba;
    uint32_t address, length;
};

static PsxDmaTraceEntry*        s_trace;          // DMA_TRACE_ENTRIES, allocated on first record
static uint64_t                 s_trace_seq;
static PsxCdromDmaHistoryEntry* s_cd_history;     // DMA_CDROM_HISTORY_ENTRIES
static uint64_t                 s_cd_history_seq;
static PsxCdromDmaHistoryEntry  s_cd_open;        // the entry of the running CD-ROM transfer
static bool                     s_cd_open_valid;
static uint32_t                 s_cd_open_last_pos;   // next slot of last_words
static CdLogEntry*              s_cd_log;         // DMA_CD_LOG_ENTRIES
static uint64_t                 s_cd_log_total;
static PsxDmaGpuOtStats         s_gpu_ot_stats;
static PsxDmaHoldStats          s_hold_stats;
static PsxDmaHoldRecord*        s_hold_ring;      // DMA_HOLD_ENTRIES
static uint64_t                 s_hold_seq;

//---- the neighbouring devices -------------------------------------------------------------------
// The drive's debug record, in the history's terms.
static void cdrom_debug(DmaCdromDebugInfo* out)
{
    PsxCdromDebugState st;
    cdrom_debug_snapshot(&st);
    *out = DmaCdromDebugInfo{};
    out->mode = st.mode_reg;
    out->fifo_has_data = st.fifo_not_empty ? 1 : 0;
    out->last_mode = st.last_sector_mode;
    out->fifo_read_pos = st.fifo_pos;
    out->fifo_size = st.fifo_size;
    out->last_lba = st.last_sector_lba;
    out->last_size = st.last_sector_size;
}

const DmaDeviceOps k_dma_device_ops_default = {
    .mdec_write_ready = mdec_dma_write_ready,
    .mdec_read_ready = mdec_dma_read_ready,
    .mdec_write_words = mdec_dma_write_words,
    .mdec_write_word = mdec_dma_write_word,
    .mdec_read_word = mdec_dma_read_word,
    .mdec_in_start = mdec_debug_dma_in_start,
    .mdec_in_end = mdec_debug_dma_in_end,
    .mdec_out_start = mdec_debug_dma_out_start,
    .mdec_out_end = mdec_debug_dma_out_end,
    .gpu_set_gp0_source = gpu_set_gp0_source,
    .gpu_write_gp0 = gpu_write_gp0,
    .gpu_read_gpuread = gpu_read_gpuread,
    .gpu_linked_list_node = gpu_set_gp0_linked_list_node,
    .ws_begin_linked_list = gpu_ws_begin_linked_list,
    .ws_end_linked_list = gpu_ws_end_linked_list,
    .ws_prepass_linked_list = gpu_ws_prepass_linked_list,
    .ws_restore_linked_list_rank = gpu_ws_restore_linked_list_rank,
    .ws_validate_linked_list_header = gpu_ws_validate_linked_list_header,
    .ws_validate_linked_list_node = gpu_ws_validate_linked_list_node,
    .cdrom_dma_ready = cdrom_dma_ready,
    .cdrom_dma_read = cdrom_dma_read,
    .cdrom_sector_word_count = cdrom_dma_sector_word_count,
    .cdrom_setloc_lba = cdrom_get_setloc_lba,
    .cdrom_debug = cdrom_debug,
    .spu_dma_write = spu_dma_write,
    .spu_dma_read = spu_dma_read,
    .mark_executable_range = dirty_ram_mark_executable_range,
    .overlay_before_dma = overlay_capture_before_dma,
    .overlay_on_dma = overlay_capture_on_dma,
};

static const DmaDeviceOps* s_ops = &k_dma_device_ops_default;

const DmaDeviceOps* dma_install_device_ops(const DmaDeviceOps* ops)
{
    const DmaDeviceOps* previous = s_ops;
    s_ops = ops ? ops : &k_dma_device_ops_default;
    return previous;
}

//---- the execution core, through one-line wrappers ----------------------------------------------------
static void     core_irq_raise(uint32_t detail) { psx_irq_raise(k_irq_dma, detail); }
static uint32_t core_istat(void) { return i_stat; }
static uint64_t core_now(void) { return psx_get_cycle_count(); }   // with the open batch
static uint32_t core_store_pc(void) { return g_debug_last_store_pc; }
static uint32_t core_guest_func(void) { return g_debug_current_func_addr; }
static uint32_t core_frame(void) { return static_cast<uint32_t>(s_frame_count); }
static bool     core_in_exception(void) { return psx_get_in_exception() != 0; }
static bool     core_render_pass(void) { return g_psx_render_pass_active != 0; }
static uint32_t core_read_word(uint32_t address) { return psx_read_word(address); }
static bool     core_peek_ram_word(uint32_t address, uint32_t* word)   // RAM only: no device, no trace
{
    return address < 0x800000 && psx_peek_word(address, word) != 0;
}
static void     core_write_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }
static uint32_t core_resolve_gpu_dma(uint32_t address) { return psx_mod_gpu_dma_resolve_address(address); }
static void     core_count_openbus_read(void) { ++g_io_openbus_reads; }
static void     core_count_openbus_write(void) { ++g_io_openbus_writes; }
[[noreturn]] static void core_fatal(const char* message) { psx_fatal_halt(message); }

// The CPU hold may step the clock only when nothing else owns it.
static bool core_hold_allowed(void)
{
    return !psx_in_device_service && !g_ls_replay_active && !g_psx_guest_time_frozen;
}

// One pass of the CPU hold: fold the batch, move the clock on and bring every
// device (the walker included, through dma_advance) up to the new time.
static void core_hold_step(uint32_t cycles)
{
    psx_cyc_batch_flush();
    psx_cycle_count += cycles;
    psx_devices_service_to_now();
}

static void note_event(int32_t kind, int32_t source, int32_t value) { event_ring_record_aux(kind, source, value); }
static void note_timeline(int32_t kind, int32_t a, int32_t b) { gpu_timeline_note(kind, a, b); }

//---- small helpers --------------------------------------------------------------------------------------
static uint32_t sat_add(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }
static uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
static uint32_t enable_bit(uint32_t ch) { return 8u << (4 * ch); }
static uint32_t sync_mode(uint32_t chcr) { return (chcr >> DMA_CHCR_SYNC_SHIFT) & 3; }
static uint32_t block_size(uint32_t bcr) { return bcr & 0xFFFF; }
static uint32_t block_count(uint32_t bcr) { return bcr >> 16; }
static uint32_t start_address(uint32_t madr) { return madr & g_psx_ram_mask & 0x7FFFFC; }
static bool     in_bios_window(uint32_t a) { return a >= k_bios_window_lo && a <= k_bios_window_hi; }

static uint32_t next_address(uint32_t a, uint32_t chcr)
{
    return ((chcr & DMA_CHCR_STEP_BACK) ? a - 4 : a + 4) & g_psx_ram_mask & 0x7FFFFF;
}

// Bytes of a transfer of words from start, clamped to the end of RAM.
static uint32_t clamp_to_ram(uint32_t start, uint32_t words)
{
    const uint64_t bytes = static_cast<uint64_t>(words) * 4;
    const uint64_t left = start < g_psx_ram_size ? g_psx_ram_size - start : 0;
    return static_cast<uint32_t>(bytes < left ? bytes : left);
}

static DmaContext ctx_begin(uint32_t ch, uint32_t madr, uint32_t bcr, uint32_t pc)
{
    const DmaContext saved{g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc};
    g_dma_cur_ch = ch;
    g_dma_cur_madr = madr;
    g_dma_cur_bcr = bcr;
    g_dma_initiator_pc = pc;
    return saved;
}

static void ctx_end(const DmaContext& saved)
{
    g_dma_cur_ch = saved.ch;
    g_dma_cur_madr = saved.madr;
    g_dma_cur_bcr = saved.bcr;
    g_dma_initiator_pc = saved.pc;
}

uint32_t dma_get_dicr(void)
{
    const uint32_t d = s_dicr & ~k_dicr_master_flag;
    const bool master = (d & k_dicr_force) || ((d & k_dicr_master_enable) && (d & k_dicr_flags));
    return master ? d | k_dicr_master_flag : d;
}

uint32_t dma_get_dpcr(void) { return s_dpcr; }

//---- diagnostic records ------------------------------------------------------------------------------------
// Allocates a ring on its first record; null (the record is dropped) when memory is short.
template <typename T>
static T* ring_alloc(T** ring, uint32_t entries)
{
    if (!*ring) *ring = static_cast<T*>(std::calloc(entries, sizeof(T)));
    return *ring;
}

static void trace_record(uint32_t kind, int32_t ch, uint32_t words, uint32_t reg, uint32_t value, uint32_t mask,
                         uint32_t dicr_before, uint32_t istat_before)
{
    PsxDmaTraceEntry* ring = ring_alloc(&s_trace, DMA_TRACE_ENTRIES);
    if (!ring) return;
    PsxDmaTraceEntry& e = ring[s_trace_seq % DMA_TRACE_ENTRIES];
    e = PsxDmaTraceEntry{};
    e.seq = s_trace_seq++;
    e.frame = core_frame();
    e.kind = kind;
    e.channel = ch;
    e.words = words;
    e.reg = reg;
    e.value = value;
    e.mask = mask;
    if (ch >= 0) {
        e.madr = s_channels[ch].madr;
        e.bcr = s_channels[ch].bcr;
        e.chcr = s_channels[ch].chcr;
    }
    e.dpcr = s_dpcr;
    e.dicr_before = dicr_before;
    e.dicr_after = dma_get_dicr();
    e.istat_before = istat_before;
    e.istat_after = core_istat();
    e.guest_func = core_guest_func();
    e.store_pc = core_store_pc();
}

static void cd_history_open(uint32_t start, uint32_t words)
{
    DmaCdromDebugInfo cd{};
    s_ops->cdrom_debug(&cd);
    PsxCdromDmaHistoryEntry& e = s_cd_open;
    e = PsxCdromDmaHistoryEntry{};
    e.frame_start = core_frame();
    e.start_addr = start;
    e.cur_addr = start;
    e.words = words;
    e.bcr = s_channels[3].bcr;
    e.chcr = s_channels[3].chcr;
    e.dpcr = s_dpcr;
    e.dicr_start = dma_get_dicr();
    e.istat_start = core_istat();
    e.guest_func = core_guest_func();
    e.store_pc = core_store_pc();
    e.last_lba = cd.last_lba;
    e.fifo_size = cd.fifo_size < 1 ? cd.last_size : static_cast<uint32_t>(cd.fifo_size);
    e.fifo_pos_start = cd.fifo_read_pos;
    e.last_mode = cd.last_mode ? cd.last_mode : cd.mode;
    e.fifo_data_start = cd.fifo_has_data;
    s_cd_open_valid = true;
    s_cd_open_last_pos = 0;
}

static void cd_history_note_word(uint32_t word, uint32_t next)
{
    if (!s_cd_open_valid) return;
    PsxCdromDmaHistoryEntry& e = s_cd_open;
    if (e.first_count < 16) e.first_words[e.first_count++] = word;
    e.last_words[s_cd_open_last_pos] = word;
    s_cd_open_last_pos = (s_cd_open_last_pos + 1) & 15;
    if (e.last_count < 16) ++e.last_count;
    ++e.words_delivered;
    e.cur_addr = next;
}

static void cd_history_close(bool completed)
{
    if (!s_cd_open_valid) return;
    s_cd_open_valid = false;
    PsxCdromDmaHistoryEntry& e = s_cd_open;
    DmaCdromDebugInfo cd{};
    s_ops->cdrom_debug(&cd);
    e.frame_end = core_frame();
    e.dicr_end = dma_get_dicr();
    e.istat_end = core_istat();
    e.fifo_pos_end = cd.fifo_read_pos;
    e.fifo_data_end = cd.fifo_has_data;
    e.completed = completed ? 1 : 0;
    // The last words were kept as a ring; hand them out oldest first.
    uint32_t ordered[16];
    const uint32_t n = e.last_count;
    const uint32_t first = (s_cd_open_last_pos + 16 - n) & 15;
    for (uint32_t i = 0; i < n; ++i) ordered[i] = e.last_words[(first + i) & 15];
    std::memset(e.last_words, 0, sizeof e.last_words);
    std::memcpy(e.last_words, ordered, n * sizeof(uint32_t));
    PsxCdromDmaHistoryEntry* ring = ring_alloc(&s_cd_history, DMA_CDROM_HISTORY_ENTRIES);
    if (!ring) return;
    e.seq = s_cd_history_seq;
    ring[s_cd_history_seq++ % DMA_CDROM_HISTORY_ENTRIES] = e;
}

static void cd_log_append(int32_t lba, uint32_t address, uint32_t length)
{
    CdLogEntry* ring = ring_alloc(&s_cd_log, DMA_CD_LOG_ENTRIES);
    if (!ring) return;
    ring[s_cd_log_total++ % DMA_CD_LOG_ENTRIES] = CdLogEntry{lba, address, length};
}

static void hold_record(uint64_t start_cycle, uint64_t cycles, uint64_t words, uint32_t polls, uint64_t micros)
{
    const bool in_exc = core_in_exception();
    s_hold_stats.holds++;
    s_hold_stats.cycles += cycles;
    s_hold_stats.micros += micros;
    s_hold_stats.words += words;
    s_hold_stats.polls += polls;
    if (in_exc) {
        s_hold_stats.exc_holds++;
        s_hold_stats.exc_cycles += cycles;
        s_hold_stats.exc_micros += micros;
    }
    PsxDmaHoldRecord* ring = ring_alloc(&s_hold_ring, DMA_HOLD_ENTRIES);
    if (!ring) return;
    PsxDmaHoldRecord& r = ring[s_hold_seq % DMA_HOLD_ENTRIES];
    r = PsxDmaHoldRecord{};
    r.seq = s_hold_seq++;
    r.start_cycle = start_cycle;
    r.cycles = static_cast<uint32_t>(cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : cycles);
    r.words = static_cast<uint32_t>(words > 0xFFFFFFFFu ? 0xFFFFFFFFu : words);
    r.polls = polls;
    r.micros = static_cast<uint32_t>(micros > 0xFFFFFFFFu ? 0xFFFFFFFFu : micros);
    r.frame = core_frame();
    r.store_pc = core_store_pc();
    r.madr = s_channels[2].madr;
    r.in_exception = in_exc ? 1 : 0;
    r.walk_active = s_gpu_linked_list.active;
}

//---- completion ------------------------------------------------------------------------------------------
static void complete_transfer(uint32_t ch)
{
    DmaChannel& c = s_channels[ch];
    const uint32_t dicr_before = dma_get_dicr();
    const uint32_t istat_before = core_istat();
    c.chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
    if ((s_dicr & k_dicr_master_enable) && (s_dicr & (1u << (16 + ch)))) {
        const bool pending = (s_dicr & k_dicr_force) || (s_dicr & k_dicr_flags);
        s_dicr |= 1u << (24 + ch);
        // Only the edge of the master flag raises the line: a completion while
        // another flag is pending sets its own flag and nothing more.
        if (!pending) core_irq_raise(s_dicr & k_dicr_flags);
    }
    trace_record(DMA_TRACE_COMPLETE, static_cast<int32_t>(ch), 0, 0, 0, 0, dicr_before, istat_before);
    note_event(6, static_cast<int32_t>(ch), static_cast<int32_t>(c.chcr));
    note_event(10, static_cast<int32_t>(ch + 1), static_cast<int32_t>(dma_get_dicr()));
}

// Block and SPU transfers pay their time after the data moved; a render pass
// replays guest code with time frozen, so there the completion is immediate.
static void complete_later(uint32_t ch, uint32_t words, uint32_t cycles)
{
    if (core_render_pass()) {
        complete_transfer(ch);
        return;
    }
    s_delayed_complete[ch] = DmaDelayedCompletion{1, words, cycles};
    note_event(8, static_cast<int32_t>(ch), static_cast<int32_t>(words));
}

//---- GPU linked lists ----------------------------------------------------------------------------------
static uint32_t gpu_ll_resolve_address(void*, uint32_t address) { return core_resolve_gpu_dma(address); }
static uint32_t gpu_ll_read_word(void*, uint32_t address) { return core_read_word(address); }
static bool     gpu_ll_peek_word(void*, uint32_t address, uint32_t* word) { return core_peek_ram_word(address, word); }

static void gpu_ll_observe_header(void*, uint32_t address, uint32_t header)
{
    s_ops->ws_validate_linked_list_header(address, header);
}

static bool gpu_ll_begin_node(void*, uint32_t address, uint32_t words)
{
    s_ops->ws_validate_linked_list_node(address, words);
    s_ops->gpu_linked_list_node(address, words);
    return true;
}

static void gpu_ll_emit_word(void*, uint32_t address, uint32_t word)
{
    g_dma_cur_madr = address;
    s_ops->gpu_set_gp0_source(address);
    s_ops->gpu_write_gp0(word);
}

static void gpu_ll_complete(void*, uint8_t halted)
{
    const DmaGpuLinkedList& ll = s_gpu_linked_list;
    PsxDmaGpuOtStats& st = s_gpu_ot_stats;
    const uint64_t cycles = core_now() - s_ll_start_cycle;
    st.walks_completed++;
    st.last_nodes = ll.nodes;
    st.last_words = ll.words;
    st.last_cycles = cycles;
    if (ll.nodes > st.max_nodes) st.max_nodes = ll.nodes;
    if (ll.words > st.max_words) st.max_words = ll.words;
    if (cycles > st.max_cycles) st.max_cycles = cycles;
    note_timeline(5, static_cast<int32_t>(ll.nodes), static_cast<int32_t>(ll.words));
    // A normal end leaves MADR at the end marker, a halted walk at the node where it stopped.
    s_channels[2].madr = halted ? ll.node : DMA_GPU_LL_END;
    s_ops->ws_end_linked_list();
    complete_transfer(2);
}

static const DmaGpuLinkedListOps k_gpu_ll_ops = {
    gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_observe_header,
    gpu_ll_begin_node,      gpu_ll_emit_word, gpu_ll_complete,
};

static void gpu_ll_advance(uint32_t budget)
{
    DmaChannel& c = s_channels[2];
    const DmaContext saved = ctx_begin(2, c.madr, c.bcr, s_dma_ch_initiator_pc[2]);
    const uint32_t before = s_gpu_linked_list.words;
    ++g_dma_exec_depth;
    psx_store_gates_refresh();
    dma_gpu_ll_advance(&s_gpu_linked_list, budget, &k_gpu_ll_ops, nullptr);
    --g_dma_exec_depth;
    psx_store_gates_refresh();
    s_ll_visits += s_gpu_linked_list.words - before;
    ctx_end(saved);
}

static bool gpu_ll_enabled(void)
{
    return (s_channels[2].chcr & DMA_CHCR_START) && (s_dpcr & enable_bit(2));
}

// While the CPU is held nothing writes the chain ahead of the walker (the
// CPU does not run; a channel that writes RAM has an event at each word it
// moves, so the walk's end is looked for again after it), and the walk's
// only event is its end: the words it delivers go to the GPU, which no
// device reads on the way. So the walker's next event is its end, looked
// for in the chain, and the clock moves there in one service, every other
// device's events stepped on the way; outside the hold the CPU may rewrite
// the chain at any time, and each step is an event.
static uint32_t s_ll_holding;
static constexpr uint32_t k_ll_hold_lookahead = 0x4000;   // cycles looked ahead at most

static uint32_t gpu_ll_cycles_to_event(void)
{
    if (!s_ll_holding) return dma_gpu_ll_cycles_to_event(&s_gpu_linked_list);
    return dma_gpu_ll_cycles_to_end(&s_gpu_linked_list, &k_gpu_ll_ops, gpu_ll_peek_word, nullptr,
                                    k_ll_hold_lookahead);
}

// Holds the CPU while the walker delivers the list: the clock moves by the
// walker's next wait and every device is serviced to the new time, until the
// walk ends, the guest could not have cleared the channel (it is not running)
// or a pass moves nothing.
static void gpu_ll_hold(void)
{
    const uint64_t t0 = plat_perf_counter();
    psx_cyc_batch_flush();
    const uint64_t c0 = core_now();
    const uint64_t v0 = s_ll_visits;
    uint32_t polls = 0;
    s_ll_holding = 1;
    while (s_gpu_linked_list.active && gpu_ll_enabled()) {
        const uint64_t before = s_ll_visits;
        core_hold_step(gpu_ll_cycles_to_event());
        ++polls;
        if (s_ll_visits == before) break;
    }
    s_ll_holding = 0;
    const uint64_t freq = plat_perf_frequency();
    const uint64_t ticks = plat_perf_counter() - t0;
    const uint64_t micros = freq ? ticks / freq * 1000000u + ticks % freq * 1000000u / freq : 0;
    hold_record(c0, core_now() - c0, s_ll_visits - v0, polls, micros);
}

static void gpu_ll_start_request(void)
{
    DmaChannel& c = s_channels[2];
    if (!s_gpu_linked_list.active) {
        const uint32_t start = core_resolve_gpu_dma(c.madr);
        s_ops->ws_begin_linked_list();
        s_ops->ws_prepass_linked_list(start);
        dma_gpu_ll_start(&s_gpu_linked_list, start, DMA_GPU_LL_NODE_LIMIT);
        note_timeline(4, static_cast<int32_t>(start), 0);
        s_ll_walk_polls = 0;
        s_gpu_ot_stats.walks_started++;
        s_ll_start_cycle = core_now();
    } else {
        s_gpu_ot_stats.restart_requests++;
    }
    note_event(8, 2, 0);
    if (core_render_pass()) {
        while (s_gpu_linked_list.active) gpu_ll_advance(0xFFFFFFFF);
    }
    if (core_hold_allowed()) gpu_ll_hold();
}

//---- starts ---------------------------------------------------------------------------------------------
// Words a start request asks for (the substituted form the trace shows).
static uint32_t request_words(uint32_t ch)
{
    const DmaChannel& c = s_channels[ch];
    const uint32_t bs = block_size(c.bcr), ba = block_count(c.bcr);
    if (ch == 3 && bs == 0) return static_cast<uint32_t>(s_ops->cdrom_sector_word_count());
    if (sync_mode(c.chcr) == 1) return (bs ? bs : 0x10000) * (ba ? ba : 1);
    return bs ? bs : 0x10000;
}

// Words the transfer will actually move, for the oversized-transfer bound:
// channel 2 in block mode moves BS x BA without substitution (BS = 0 moves
// nothing), and the ordering-table clear moves BS words whatever the mode.
static uint32_t moving_words(uint32_t ch, uint32_t requested)
{
    const DmaChannel& c = s_channels[ch];
    const uint32_t bs = block_size(c.bcr);
    if (ch == 6) return bs ? bs : 0x10000;
    if (ch == 2 && sync_mode(c.chcr) == 1) return bs * block_count(c.bcr);
    return requested;
}

static void check_transfer_length(uint32_t ch, uint32_t requested)
{
    const DmaChannel& c = s_channels[ch];
    const uint32_t sync = sync_mode(c.chcr);
    if (ch == 2 && sync == 2) return;   // linked lists have their own node limit
    const bool bounded = sync == 1 || (ch == 3 && block_size(c.bcr) == 0);
    if (!bounded) return;               // manual counts are at most 0x10000
    const uint32_t words = moving_words(ch, requested);
    if (words <= DMA_MAX_BLOCK_WORDS) return;
    char message[160];
    std::snprintf(message, sizeof message,
                  "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                  static_cast<int>(ch), words, c.madr, c.bcr, c.chcr);
    core_fatal(message);
}

static void start_mdec(uint32_t ch, uint32_t words)
{
    DmaAsyncTransfer& r = s_mdec_async[ch];
    if (r.active) return;
    r = DmaAsyncTransfer{};
    r.active = 1;
    r.total = r.remaining = words;
    const uint32_t address = start_address(s_channels[ch].madr);
    if (ch == 0) s_ops->mdec_in_start(address);
    else s_ops->mdec_out_start(address);
    r.started = 1;
    note_event(8, static_cast<int32_t>(ch), static_cast<int32_t>(words));
}

static void start_gpu(uint32_t words)
{
    DmaChannel& c = s_channels[2];
    const uint32_t sync = sync_mode(c.chcr);
    const bool from_ram = c.chcr & DMA_CHCR_FROM_RAM;
    if (from_ram && sync == 2) {
        gpu_ll_start_request();
        return;
    }
    if (!from_ram && sync != 1) {   // only block mode reads GPUREAD; MADR stays
        complete_transfer(2);
        return;
    }
    const uint32_t n = sync == 1 ? block_size(c.bcr) * block_count(c.bcr) : words;
    if (n == 0) {
        complete_transfer(2);
        return;
    }
    uint32_t a = start_address(c.madr);
    ++g_dma_exec_depth;
    psx_store_gates_refresh();
    for (uint32_t i = 0; i < n; ++i) {
        g_dma_cur_madr = a;
        if (from_ram) {
            const uint32_t w = core_read_word(a);
            s_ops->gpu_set_gp0_source(a);
            s_ops->gpu_write_gp0(w);
        } else {
            core_write_word(a, s_ops->gpu_read_gpuread());
        }
        a = next_address(a, c.chcr);
    }
    --g_dma_exec_depth;
    psx_store_gates_refresh();
    c.madr = a;
    complete_later(2, n, n);
}

static void start_cdrom(uint32_t words)
{
    DmaChannel& c = s_channels[3];
    DmaAsyncTransfer& r = s_cdrom_async;
    if (c.chcr & DMA_CHCR_FROM_RAM) {   // towards the drive: dropped without a flag
        c.chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
        return;
    }
    if (r.active) return;
    r = DmaAsyncTransfer{};
    r.active = 1;
    r.total = r.remaining = words;
    r.start = start_address(c.madr);
    cd_history_open(r.start, words);
    note_event(8, 3, static_cast<int32_t>(words));
}

static void start_spu(uint32_t words)
{
    DmaChannel& c = s_channels[4];
    const bool from_ram = c.chcr & DMA_CHCR_FROM_RAM;
    const uint32_t start = start_address(c.madr);
    uint32_t a = start;
    ++g_dma_exec_depth;
    psx_store_gates_refresh();
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (from_ram) s_ops->spu_dma_write(core_read_word(a));
        else core_write_word(a, s_ops->spu_dma_read());
        a = next_address(a, c.chcr);
    }
    --g_dma_exec_depth;
    psx_store_gates_refresh();
    audio_trace_event(from_ram ? AUDIO_EV_DMA : AUDIO_EV_DMA_FROM_SPU, static_cast<int>(words), start);
    c.madr = a;
    const uint64_t cycles = static_cast<uint64_t>(words) * k_cycles_per_spu_word;
    complete_later(4, words, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(cycles));
}

static void start_parallel_port(uint32_t words)
{
    DmaChannel& c = s_channels[5];
    const bool from_ram = c.chcr & DMA_CHCR_FROM_RAM;
    uint32_t a = start_address(c.madr);
    ++g_dma_exec_depth;
    psx_store_gates_refresh();
    for (uint32_t i = 0; i < words; ++i) {
        g_dma_cur_madr = a;
        if (from_ram) (void)core_read_word(a);
        else core_write_word(a, 0);
        a = next_address(a, c.chcr);
    }
    --g_dma_exec_depth;
    psx_store_gates_refresh();
    c.madr = a;
    complete_transfer(5);
}

// Ordering-table clear: from MADR downwards each word points at the word
// below it and the last holds the end marker; MADR is left unchanged.
static void start_otc(void)
{
    DmaChannel& c = s_channels[6];
    const uint32_t bs = block_size(c.bcr);
    const uint32_t n = bs ? bs : 0x10000;
    uint32_t a = start_address(c.madr);
    ++g_dma_exec_depth;
    psx_store_gates_refresh();
    for (uint32_t i = 0; i < n; ++i) {
        g_dma_cur_madr = a;
        core_write_word(a, i + 1 == n ? DMA_GPU_LL_END : ((a - 4) & 0xFFFFFF));
        a = next_address(a, DMA_CHCR_STEP_BACK);
    }
    --g_dma_exec_depth;
    psx_store_gates_refresh();
    complete_transfer(6);
}

static void try_execute(uint32_t ch)
{
    DmaChannel& c = s_channels[ch];
    if (!(c.chcr & DMA_CHCR_START) || !(s_dpcr & enable_bit(ch))) return;   // stays pending in CHCR
    c.chcr &= ~DMA_CHCR_TRIGGER;
    const uint32_t words = request_words(ch);
    const uint32_t dicr = dma_get_dicr();
    trace_record(DMA_TRACE_START, static_cast<int32_t>(ch), words, 0, 0, 0, dicr, core_istat());
    note_event(5, static_cast<int32_t>(ch), static_cast<int32_t>(c.chcr));
    note_event(9, static_cast<int32_t>(ch + 1), static_cast<int32_t>(words));
    check_transfer_length(ch, words);

    const uint32_t pc = core_store_pc();
    s_dma_ch_initiator_pc[ch] = pc;
    const DmaContext saved = ctx_begin(ch, c.madr, c.bcr, pc);
    switch (ch) {
    case 0:
    case 1: start_mdec(ch, words); break;
    case 2: start_gpu(words); break;
    case 3: start_cdrom(words); break;
    case 4: start_spu(words); break;
    case 5: start_parallel_port(words); break;
    default: start_otc(); break;
    }
    ctx_end(saved);
}

static void cancel_transfer(uint32_t ch)
{
    switch (ch) {
    case 0:
    case 1: s_mdec_async[ch] = DmaAsyncTransfer{}; break;
    case 2:
        if (s_gpu_linked_list.active) {
            PsxDmaGpuOtStats& st = s_gpu_ot_stats;
            const uint64_t cycles = core_now() - s_ll_start_cycle;
            PsxDmaOtCancel& rec = st.cancels[st.cancel_count % DMA_OT_CANCEL_RECORDS];
            rec.store_pc = core_store_pc();
            rec.chcr = s_channels[2].chcr;
            rec.nodes = s_gpu_linked_list.nodes;
            rec.words = s_gpu_linked_list.words;
            rec.cycles = cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(cycles);
            rec.polls = s_ll_walk_polls > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s_ll_walk_polls);
            st.cancel_count++;
            st.walks_cancelled++;
            s_ops->ws_end_linked_list();
            dma_gpu_ll_cancel(&s_gpu_linked_list);
        }
        break;
    case 3:
        cd_history_close(false);
        s_cdrom_async = DmaAsyncTransfer{};
        break;
    default: break;
    }
    s_delayed_complete[ch] = DmaDelayedCompletion{};
}

//---- registers ------------------------------------------------------------------------------------------
void dma_init(void)
{
    for (DmaChannel& c : s_channels) c = DmaChannel{};
    s_mdec_async[0] = s_mdec_async[1] = s_cdrom_async = DmaAsyncTransfer{};
    s_gpu_linked_list = DmaGpuLinkedList{};
    for (DmaDelayedCompletion& d : s_delayed_complete) d = DmaDelayedCompletion{};
    s_dpcr = DMA_DPCR_RESET;
    s_dicr = 0;
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
}

static void dicr_write(uint32_t value, uint32_t mask)
{
    const uint32_t before = dma_get_dicr();
    const uint32_t istat_before = core_istat();
    const uint32_t merged = (value & mask) | (s_dicr & ~mask);
    uint32_t d = (s_dicr & ~k_dicr_write_bits) | (merged & k_dicr_write_bits);
    d &= ~(value & mask & k_dicr_flags);   // flags are acknowledged by writing 1
    s_dicr = d & ~k_dicr_master_flag;
    const uint32_t after = dma_get_dicr();
    if (!(before & k_dicr_master_flag) && (after & k_dicr_master_flag)) core_irq_raise(s_dicr & k_dicr_flags);
    trace_record(DMA_TRACE_DICR_WRITE, -1, 0, DMA_REG_DICR, value, mask, before, istat_before);
}

static uint32_t merge(uint32_t old, uint32_t value, uint32_t mask) { return (value & mask) | (old & ~mask); }

static void reg_write(uint32_t address, uint32_t value, uint32_t mask)
{
    const uint32_t a = address & 0x1FFFFFFF;
    if (a == DMA_REG_DPCR) {
        s_dpcr = merge(s_dpcr, value, mask);   // enabling a channel does not start a waiting request
        return;
    }
    if (a == DMA_REG_DICR) {
        dicr_write(value, mask);
        return;
    }
    if (a >= DMA_REG_BASE && a < DMA_REG_BASE + 0x10 * DMA_CHANNELS) {
        const uint32_t ch = (a - DMA_REG_BASE) >> 4;
        DmaChannel& c = s_channels[ch];
        switch (a & 0xC) {
        case 0x0: c.madr = merge(c.madr, value, mask); break;
        case 0x4: c.bcr = merge(c.bcr, value, mask); break;
        case 0x8:
            c.chcr = merge(c.chcr, value, mask);
            if (mask & DMA_CHCR_START) {
                if (c.chcr & DMA_CHCR_START) try_execute(ch);
                else cancel_transfer(ch);
            }
            break;
        default: break;
        }
        return;
    }
    core_count_openbus_write();
}

void dma_write(uint32_t address, uint32_t value) { reg_write(address, value, 0xFFFFFFFF); }
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) { reg_write(address, value, mask); }

uint32_t dma_read(uint32_t address)
{
    const uint32_t a = address & 0x1FFFFFFF;
    if (a == DMA_REG_DPCR) return s_dpcr;
    if (a == DMA_REG_DICR) return dma_get_dicr();
    if (a >= DMA_REG_BASE && a < DMA_REG_BASE + 0x10 * DMA_CHANNELS) {
        const uint32_t ch = (a - DMA_REG_BASE) >> 4;
        switch (a & 0xC) {
        case 0x0: return s_channels[ch].madr;
        case 0x4: return s_channels[ch].bcr;
        case 0x8:
            if (ch == 2) {
                s_gpu_ot_stats.chcr_reads++;
                if (s_gpu_linked_list.active) {
                    s_gpu_ot_stats.chcr_reads_in_walks++;
                    s_ll_walk_polls++;
                }
            }
            return s_channels[ch].chcr;
        default: return 0;
        }
    }
    core_count_openbus_read();
    return 0;
}

// Every register changes only at the controller's own events (a delayed
// completion, a word moved by a running transfer, a step of the linked-list
// walker) or through guest writes; other devices reach it through their own
// events, which the clock's deadline covers.
uint64_t dma_read_stable_until(uint32_t address, uint64_t synced)
{
    const uint32_t a = address & 0x1FFFFFFF;
    const bool reg = a == DMA_REG_DPCR || a == DMA_REG_DICR ||
                     (a >= DMA_REG_BASE && a < DMA_REG_BASE + 0x10 * DMA_CHANNELS && (a & 0xC) != 0xC);
    if (!reg) return 0;   // an open-bus read counts itself
    const uint32_t h = dma_cycles_to_internal_event();
    return h == DMA_NO_EVENT ? UINT64_MAX : synced + h;
}

void dma_reads_skipped(uint32_t address, uint64_t n)
{
    const uint32_t a = address & 0x1FFFFFFF;
    if (a != DMA_REG_BASE + 0x20 + 0x8) return;   // only channel 2's CHCR reads are counted
    s_gpu_ot_stats.chcr_reads += n;
    if (s_gpu_linked_list.active) {
        s_gpu_ot_stats.chcr_reads_in_walks += n;
        s_ll_walk_polls += n;
    }
}

bool dma_cdrom_transfer_active(void)
{
    const uint32_t chcr = s_channels[3].chcr;
    return s_cdrom_async.active && (chcr & DMA_CHCR_START) && !(chcr & DMA_CHCR_FROM_RAM) &&
           (s_dpcr & enable_bit(3));
}

bool dma_gpu_linked_list_active(void) { return s_gpu_linked_list.active != 0; }

//---- advance --------------------------------------------------------------------------------------------
static void advance_mdec(uint32_t ch, uint32_t cycles)
{
    DmaAsyncTransfer& r = s_mdec_async[ch];
    DmaChannel& c = s_channels[ch];
    if (!r.active || !(c.chcr & DMA_CHCR_START) || !(s_dpcr & enable_bit(ch))) return;
    const bool from_ram = c.chcr & DMA_CHCR_FROM_RAM;
    if ((ch == 0) != from_ram) {   // wrong direction: completes without data
        if (ch == 0) s_ops->mdec_in_end(c.madr, r.total);
        else s_ops->mdec_out_end(c.madr, r.total);
        r = DmaAsyncTransfer{};
        complete_transfer(ch);
        return;
    }
    if (!(ch == 0 ? s_ops->mdec_write_ready() : s_ops->mdec_read_ready())) return;
    r.credit = sat_add(r.credit, cycles);
    const uint32_t cost = ch == 0 ? 1 : k_cycles_per_mdec_out_word;
    const uint32_t allowed = min_u32(r.credit / cost, r.remaining);
    if (allowed == 0) return;

    uint32_t a = start_address(c.madr);
    uint32_t moved = 0;
    const DmaContext saved = ctx_begin(ch, a, c.bcr, s_dma_ch_initiator_pc[ch]);
    ++g_dma_exec_depth;
    psx_store_gates_refresh();
    if (ch == 0 && !(c.chcr & DMA_CHCR_STEP_BACK)) {
        // Runs of words straight from RAM, never past its end.
        while (moved < allowed && s_ops->mdec_write_ready()) {
            const uint32_t n = min_u32(allowed - moved, (g_psx_ram_size - a) / 4);
            const uint32_t* words = reinterpret_cast<const uint32_t*>(g_psx_ram + a);
            const uint32_t took = min_u32(s_ops->mdec_write_words(words, n), n);
            if (took == 0) break;
            moved += took;
            a = (a + 4 * took) & g_psx_ram_mask & 0x7FFFFF;
        }
    } else if (ch == 0) {
        while (moved < allowed && s_ops->mdec_write_ready()) {
            g_dma_cur_madr = a;
            s_ops->mdec_write_word(core_read_word(a));
            a = next_address(a, c.chcr);
            ++moved;
        }
    } else {
        while (moved < allowed && s_ops->mdec_read_ready()) {
            const uint32_t w = s_ops->mdec_read_word();
            g_dma_cur_madr = a;
            core_write_word(a, w);
            a = next_address(a, c.chcr);
            ++moved;
        }
    }
    --g_dma_exec_depth;
    psx_store_gates_refresh();
    ctx_end(saved);
    r.credit -= cost * moved;
    r.remaining -= moved;
    c.madr = a;
    if (r.remaining == 0) {
        if (ch == 0) s_ops->mdec_in_end(a, r.total);
        else s_ops->mdec_out_end(a, r.total);
        r = DmaAsyncTransfer{};
        complete_transfer(ch);
    }
}

static void advance_cdrom(uint32_t cycles)
{
    DmaAsyncTransfer& r = s_cdrom_async;
    DmaChannel& c = s_channels[3];
    if (!dma_cdrom_transfer_active() || !s_ops->cdrom_dma_ready()) return;
    r.credit = sat_add(r.credit, cycles);
    if (r.remaining == r.total && r.credit != 0 && !in_bios_window(r.start))
        s_ops->overlay_before_dma(r.start, clamp_to_ram(r.start, r.total));

    uint32_t a = start_address(c.madr);
    uint32_t moved = 0;
    const DmaContext saved = ctx_begin(3, a, c.bcr, s_dma_ch_initiator_pc[3]);
    ++g_dma_exec_depth;
    psx_store_gates_refresh();
    while (moved < r.credit && r.remaining > 0 && s_ops->cdrom_dma_ready()) {
        const uint32_t w = s_ops->cdrom_dma_read();
        g_dma_cur_madr = a;
        core_write_word(a, w);
        s_ops->mark_executable_range(a, 4);
        a = next_address(a, c.chcr);
        cd_history_note_word(w, a);
        ++moved;
        --r.remaining;
    }
    --g_dma_exec_depth;
    psx_store_gates_refresh();
    ctx_end(saved);
    r.credit -= moved;
    c.madr = a;
    if (r.remaining != 0) return;

    cd_history_close(true);
    if (!(c.chcr & DMA_CHCR_STEP_BACK) && r.total > 0 && !in_bios_window(r.start)) {
        const uint32_t length = clamp_to_ram(r.start, r.total);
        const int32_t lba = s_ops->cdrom_setloc_lba();
        if (lba >= 0) cd_log_append(lba, r.start, length);
        s_ops->overlay_on_dma(r.start, length, g_psx_ram + r.start);
    }
    r = DmaAsyncTransfer{};
    s_delayed_complete[3] = DmaDelayedCompletion{};
    complete_transfer(3);
}

// Nothing in flight: no transfer moving words, no walk, no completion
// waiting. Every part of the advance and of the horizon needs one of them.
static inline bool dma_idle(void)
{
    uint32_t any = s_mdec_async[0].active | s_mdec_async[1].active | s_cdrom_async.active | s_gpu_linked_list.active;
    static_assert(DMA_CHANNELS == 7, "one term a channel");
    any |= s_delayed_complete[0].active | s_delayed_complete[1].active | s_delayed_complete[2].active |
           s_delayed_complete[3].active | s_delayed_complete[4].active | s_delayed_complete[5].active |
           s_delayed_complete[6].active;
    return any == 0;
}

void dma_advance(uint32_t cycles)
{
    if (cycles == 0 || dma_idle()) return;
    advance_mdec(0, cycles);
    advance_mdec(1, cycles);
    if (s_gpu_linked_list.active && gpu_ll_enabled()) gpu_ll_advance(cycles);
    advance_cdrom(cycles);
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ++ch) {
        DmaDelayedCompletion& d = s_delayed_complete[ch];
        if (!d.active) continue;
        if (d.cycles > cycles) {
            d.cycles -= cycles;
        } else {
            d = DmaDelayedCompletion{};
            complete_transfer(ch);
        }
    }
}

//---- horizons -------------------------------------------------------------------------------------------
static uint32_t async_horizon(const DmaAsyncTransfer& r)
{
    if (!r.active || r.remaining == 0) return DMA_NO_EVENT;
    return r.remaining > r.credit ? r.remaining - r.credit : 0;
}

// deliverable: a channel counts only when its completion can set a flag.
static uint32_t irq_horizon(uint32_t imask, bool deliverable)
{
    if (!(imask & (1u << k_irq_dma))) return DMA_NO_EVENT;
    auto counts = [deliverable](uint32_t ch) {
        return !deliverable || ((s_dicr & k_dicr_master_enable) && (s_dicr & (1u << (16 + ch))));
    };
    uint32_t best = DMA_NO_EVENT;
    for (uint32_t ch = 0; ch < 2; ++ch)
        if (counts(ch)) best = min_u32(best, async_horizon(s_mdec_async[ch]));
    if (counts(3)) best = min_u32(best, async_horizon(s_cdrom_async));
    if (counts(2)) best = min_u32(best, dma_gpu_ll_cycles_to_event(&s_gpu_linked_list));
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ++ch)
        if (s_delayed_complete[ch].active && counts(ch)) best = min_u32(best, s_delayed_complete[ch].cycles);
    return best;
}

uint32_t dma_cycles_to_irq(uint32_t imask) { return irq_horizon(imask, false); }
uint32_t dma_cycles_to_deliverable_irq(uint32_t imask) { return irq_horizon(imask, true); }

uint32_t dma_cycles_to_internal_event(void)
{
    uint32_t best = DMA_NO_EVENT;
    if (dma_idle()) return best;
    for (uint32_t ch = 0; ch < 2; ++ch) {
        const DmaAsyncTransfer& r = s_mdec_async[ch];
        const uint32_t chcr = s_channels[ch].chcr;
        if (!r.active || r.remaining == 0 || !(chcr & DMA_CHCR_START) || !(s_dpcr & enable_bit(ch))) continue;
        const bool from_ram = chcr & DMA_CHCR_FROM_RAM;
        if ((ch == 0) != from_ram) {
            best = min_u32(best, 1);
        } else if (ch == 0) {
            if (s_ops->mdec_write_ready()) best = min_u32(best, 1);
        } else if (s_ops->mdec_read_ready()) {
            const uint32_t need = r.credit < k_cycles_per_mdec_out_word ? k_cycles_per_mdec_out_word - r.credit : 1;
            best = min_u32(best, need);
        }
    }
    {
        const DmaAsyncTransfer& r = s_cdrom_async;
        const uint32_t chcr = s_channels[3].chcr;
        if (r.active && r.remaining > 0 && (chcr & DMA_CHCR_START) && (s_dpcr & enable_bit(3))) {
            if ((chcr & DMA_CHCR_FROM_RAM) || s_ops->cdrom_dma_ready()) best = min_u32(best, 1);
        }
    }
    if (s_gpu_linked_list.active && gpu_ll_enabled()) best = min_u32(best, gpu_ll_cycles_to_event());
    for (const DmaDelayedCompletion& d : s_delayed_complete)
        if (d.active) best = min_u32(best, d.cycles);
    return best;
}

//---- host writes on channel 3's behalf ------------------------------------------------------------------
bool dma_host_cdrom_write(uint32_t address, const void* data, uint32_t length, int32_t lba)
{
    if ((address & 3) || (length & 3)) return false;
    if (!data && length) return false;
    if (length == 0) return true;
    const uint32_t start = start_address(address);
    if (start >= g_psx_ram_size || length > g_psx_ram_size - start) return false;

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const bool logged = !in_bios_window(start);
    const DmaContext saved = ctx_begin(3, start, length / 4, g_dma_initiator_pc);
    ++g_dma_exec_depth;
    psx_store_gates_refresh();
    if (logged) s_ops->overlay_before_dma(start, length);
    for (uint32_t i = 0; i < length; i += 4) {
        uint32_t w;
        std::memcpy(&w, bytes + i, 4);   // guest memory is little-endian, as the host
        g_dma_cur_madr = start + i;
        core_write_word(start + i, w);
    }
    s_ops->mark_executable_range(start, length);
    if (logged) {
        if (lba >= 0) cd_log_append(lba, start, length);
        s_ops->overlay_on_dma(start, length, g_psx_ram + start);
    }
    --g_dma_exec_depth;
    psx_store_gates_refresh();
    ctx_end(saved);
    return true;
}

//---- snapshot -------------------------------------------------------------------------------------------
static void put_async(PstWriter* w, const DmaAsyncTransfer& r)
{
    pst_w_u8(w, r.active);
    pst_w_u8(w, r.started);
    pst_w_u32(w, r.total);
    pst_w_u32(w, r.remaining);
    pst_w_u32(w, r.credit);
    pst_w_u32(w, r.start);
}

static void get_async(PstReader* r, DmaAsyncTransfer* out)
{
    pst_r_u8(r, &out->active);
    pst_r_u8(r, &out->started);
    pst_r_u32(r, &out->total);
    pst_r_u32(r, &out->remaining);
    pst_r_u32(r, &out->credit);
    pst_r_u32(r, &out->start);
}

uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(uint8_t* dst)
{
    PstWriter w = pst_writer(dst, DMA_SNAPSHOT_BYTES);
    for (const DmaChannel& c : s_channels) {
        pst_w_u32(&w, c.madr);
        pst_w_u32(&w, c.bcr);
        pst_w_u32(&w, c.chcr);
    }
    pst_w_u32(&w, s_dpcr);
    pst_w_u32(&w, s_dicr);
    put_async(&w, s_mdec_async[0]);
    put_async(&w, s_mdec_async[1]);
    put_async(&w, s_cdrom_async);
    const DmaGpuLinkedList& ll = s_gpu_linked_list;
    pst_w_u8(&w, ll.active);
    pst_w_u8(&w, ll.state);
    pst_w_u8(&w, ll.emit);
    pst_w_u8(&w, ll.halted);
    for (uint32_t v : {ll.start, ll.node, ll.next, ll.node_words, ll.word_index, ll.wait, ll.nodes, ll.node_limit,
                       ll.words})
        pst_w_u32(&w, v);
    pst_w_u32(&w, static_cast<uint32_t>(ll.rank));
    for (const DmaDelayedCompletion& d : s_delayed_complete) {
        pst_w_u8(&w, d.active);
        pst_w_u32(&w, d.words);
        pst_w_u32(&w, d.cycles);
    }
}

// The whole payload, decoded; the reader commits it only after every check passed.
namespace {
struct DmaStage {
    DmaChannel channels[DMA_CHANNELS];
    uint32_t dpcr, dicr;
    DmaAsyncTransfer mdec[2], cdrom;
    DmaGpuLinkedList ll;
    DmaDelayedCompletion delayed[DMA_CHANNELS];
};
}  // namespace

static bool dma_refuse(char* err, size_t err_cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static bool dma_refuse(char* err, size_t err_cap, const char* fmt, ...)
{
    if (err != nullptr && err_cap > 0) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(err, err_cap, fmt, ap);
        va_end(ap);
    }
    return false;
}

static bool dma_parse(const uint8_t* data, uint32_t length, DmaStage* st, char* err, size_t err_cap)
{
    if (!data || length != DMA_SNAPSHOT_BYTES)
        return dma_refuse(err, err_cap, "length %u, want %u", length, DMA_SNAPSHOT_BYTES);
    *st = DmaStage{};
    DmaGpuLinkedList& ll = st->ll;
    PstReader r = pst_reader(data, length);
    for (DmaChannel& c : st->channels) {
        pst_r_u32(&r, &c.madr);
        pst_r_u32(&r, &c.bcr);
        pst_r_u32(&r, &c.chcr);
    }
    pst_r_u32(&r, &st->dpcr);
    pst_r_u32(&r, &st->dicr);
    get_async(&r, &st->mdec[0]);
    get_async(&r, &st->mdec[1]);
    get_async(&r, &st->cdrom);
    pst_r_u8(&r, &ll.active);
    pst_r_u8(&r, &ll.state);
    pst_r_u8(&r, &ll.emit);
    pst_r_u8(&r, &ll.halted);
    for (uint32_t* v : {&ll.start, &ll.node, &ll.next, &ll.node_words, &ll.word_index, &ll.wait, &ll.nodes,
                        &ll.node_limit, &ll.words})
        pst_r_u32(&r, v);
    uint32_t rank = 0;
    pst_r_u32(&r, &rank);
    ll.rank = static_cast<int32_t>(rank);
    for (DmaDelayedCompletion& d : st->delayed) {
        pst_r_u8(&r, &d.active);
        pst_r_u32(&r, &d.words);
        pst_r_u32(&r, &d.cycles);
    }
    if (pst_r_remaining(&r) != 0) return dma_refuse(err, err_cap, "length %u, want %u", length, DMA_SNAPSHOT_BYTES);
    if (ll.state > DMA_GPU_LL_EMIT_WORDS || ll.word_index > ll.node_words)
        return dma_refuse(err, err_cap, "linked-list walker in state %u at word %u of %u", ll.state, ll.word_index,
                          ll.node_words);
    // The walker pays at most one cycle ahead (dma_gpu_ll.cpp).
    if (ll.wait > 1) return dma_refuse(err, err_cap, "linked-list walker waits %u cycles, want 0 or 1", ll.wait);
    // A delayed completion waits the time of the words it moved, at most
    // k_cycles_per_spu_word each (the dearest transfer).
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ch++) {
        const DmaDelayedCompletion& d = st->delayed[ch];
        const uint64_t longest = static_cast<uint64_t>(d.words) * k_cycles_per_spu_word;
        if (d.active > 1 || (d.active && d.cycles > longest))
            return dma_refuse(err, err_cap, "channel %u completes in %u cycles after %u words, want at most %llu", ch,
                              d.cycles, d.words, static_cast<unsigned long long>(longest));
    }
    return true;
}

bool dma_snapshot_validate(const uint8_t* data, uint32_t length, char* err, size_t err_cap)
{
    DmaStage st;
    return dma_parse(data, length, &st, err, err_cap);
}

// Decodes and checks the whole payload into a staging copy first, so a refused
// payload leaves the controller exactly as it was.
bool dma_snapshot_read(const uint8_t* data, uint32_t length)
{
    DmaStage st;
    if (!dma_parse(data, length, &st, nullptr, 0)) return false;
    const DmaGpuLinkedList& ll = st.ll;
    const bool was_walking = s_gpu_linked_list.active != 0;
    std::memcpy(s_channels, st.channels, sizeof s_channels);
    s_dpcr = st.dpcr;
    s_dicr = st.dicr & ~k_dicr_master_flag;
    s_mdec_async[0] = st.mdec[0];
    s_mdec_async[1] = st.mdec[1];
    s_cdrom_async = st.cdrom;
    s_gpu_linked_list = ll;
    std::memcpy(s_delayed_complete, st.delayed, sizeof s_delayed_complete);
    if (was_walking) s_ops->ws_end_linked_list();
    if (ll.active) {
        s_ops->ws_begin_linked_list();
        s_ops->ws_prepass_linked_list(ll.start);
        s_ops->ws_restore_linked_list_rank(ll.rank);
    }
    return true;
}

//---- diagnostics getters --------------------------------------------------------------------------------
PsxDmaDebugState* dma_debug_get_state(PsxDmaDebugState* out)
{
    if (!out) return nullptr;
    *out = PsxDmaDebugState{};
    out->dpcr = s_dpcr;
    out->dicr = dma_get_dicr();
    for (uint32_t ch = 0; ch < DMA_CHANNELS; ++ch) {
        PsxDmaDebugChannel& o = out->ch[ch];
        o.madr = s_channels[ch].madr;
        o.bcr = s_channels[ch].bcr;
        o.chcr = s_channels[ch].chcr;
        const DmaAsyncTransfer* r = ch < 2 ? &s_mdec_async[ch] : ch == 3 ? &s_cdrom_async : nullptr;
        if (r && r->active) {
            o.active = 1;
            o.words_left = r->remaining;
            o.cycles = r->credit;
        } else if (ch == 2 && s_gpu_linked_list.active) {
            o.active = 1;
            o.words_left = s_gpu_linked_list.node_words - s_gpu_linked_list.word_index;
            o.cycles = s_gpu_linked_list.wait;
        } else {
            const DmaDelayedCompletion& d = s_delayed_complete[ch];
            o.active = d.active;
            o.words_left = d.words;
            o.cycles = d.cycles;
        }
    }
    return out;
}

uint64_t dma_debug_get_trace(const PsxDmaTraceEntry** ring)
{
    if (ring) *ring = s_trace;
    return s_trace_seq;
}

void dma_debug_clear_trace(void)
{
    s_trace_seq = 0;
    if (s_trace) std::memset(s_trace, 0, sizeof(PsxDmaTraceEntry) * DMA_TRACE_ENTRIES);
}

uint64_t dma_debug_get_cdrom_history(const PsxCdromDmaHistoryEntry** ring)
{
    if (ring) *ring = s_cd_history;
    return s_cd_history_seq;
}

void dma_debug_clear_cdrom_history(void)
{
    s_cd_history_seq = 0;
    s_cd_open_valid = false;
    if (s_cd_history) std::memset(s_cd_history, 0, sizeof(PsxCdromDmaHistoryEntry) * DMA_CDROM_HISTORY_ENTRIES);
}

uint64_t cd_dma_log_get_total(void) { return s_cd_log_total; }

void cd_dma_log_get_entry(uint64_t seq, int32_t* lba, uint32_t* address, uint32_t* length)
{
    CdLogEntry e{-1, 0, 0};
    const bool kept = s_cd_log && seq < s_cd_log_total && s_cd_log_total - seq <= DMA_CD_LOG_ENTRIES;
    if (kept) e = s_cd_log[seq % DMA_CD_LOG_ENTRIES];
    if (lba) *lba = e.lba;
    if (address) *address = e.address;
    if (length) *length = e.length;
}

void dma_debug_get_gpu_ot_stats(PsxDmaGpuOtStats* out)
{
    if (!out) return;
    *out = s_gpu_ot_stats;
    out->walker_active = s_gpu_linked_list.active;
    out->initiator_pc = s_dma_ch_initiator_pc[2];
}

uint64_t dma_debug_get_gpu_hold(PsxDmaHoldStats* stats, const PsxDmaHoldRecord** ring)
{
    if (stats) *stats = s_hold_stats;
    if (ring) *ring = s_hold_ring;
    return s_hold_seq;
}
