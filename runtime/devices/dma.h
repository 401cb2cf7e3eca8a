// dma.h - the DMA controller: seven channels between guest RAM and the
// devices, paced on guest time.
//
// Channels: 0 MDEC input, 1 MDEC output, 2 GPU (block, manual and linked-list
// command lists), 3 CD-ROM, 4 SPU, 5 parallel port (no device), 6 ordering-
// table clear. The controller owns the channel registers, DPCR and DICR,
// decides when a transfer moves its words and when it completes, raises
// interrupt line 3 and tells the guest clock how far ahead its next event
// lies. Pacing: MDEC input 1 cycle per word and output 14, CD-ROM 1, all
// moved by dma_advance from a cycle credit; GPU block and SPU transfers move
// every word at their start and signal completion later (1 and 48 cycles per
// word); linked lists are walked on guest time while the CPU is held; the
// parallel port and the ordering-table clear complete at once. Transfers wrap
// inside RAM. The register-access entry points and the DMA context globals
// are declared in psx_devices.h. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_devices.h"

enum : uint32_t {
    DMA_REG_BASE = 0x1F801080,   // channel ch at + 0x10 * ch: MADR, BCR, CHCR
    DMA_REG_DPCR = 0x1F8010F0,
    DMA_REG_DICR = 0x1F8010F4,
    DMA_REG_END  = 0x1F801100,
    DMA_CHANNELS = 7,
};

// CHCR bits the controller acts on (the others are stored and read back).
enum : uint32_t {
    DMA_CHCR_FROM_RAM = 1u << 0,
    DMA_CHCR_STEP_BACK = 1u << 1,
    DMA_CHCR_SYNC_SHIFT = 9,        // two bits: 0 manual, 1 block, 2 linked list
    DMA_CHCR_START = 1u << 24,
    DMA_CHCR_TRIGGER = 1u << 28,
};

inline constexpr uint32_t DMA_DPCR_RESET = 0x07654321;
inline constexpr uint32_t DMA_MAX_BLOCK_WORDS = 0x80000;   // longer block or sector transfers stop the run
inline constexpr uint32_t DMA_NO_EVENT = 0xFFFFFFFF;

//---- lifecycle and state -----------------------------------------------------------------
// Power-on state: channels, asynchronous records, walker and delayed
// completions cleared; DPCR 0x07654321, DICR 0; the register trace and the
// CD-ROM history emptied. Hold and ordering-table statistics, initiator PCs and
// the CD-ROM DMA log are kept.
void     dma_init(void);
uint32_t dma_get_dicr(void);                  // read form: bit 31 the master flag
uint32_t dma_get_dpcr(void);
bool     dma_cdrom_transfer_active(void);     // a channel-3 transfer towards RAM is under way and enabled
bool     dma_gpu_linked_list_active(void);    // the linked-list walker is walking

// Writes host bytes into guest RAM as channel 3 would have delivered them
// (plug-in services). Refused (false, nothing changed) when address or length
// is not word aligned, data is null with a non-zero length, or the range does
// not lie inside RAM. No register, flag or interrupt changes.
bool dma_host_cdrom_write(uint32_t address, const void* data, uint32_t length, int32_t lba);

//---- the device operations the channels use ------------------------------------------------
// One table of the neighbouring devices' entry points. The default table
// holds the owning modules' own functions. Tests install their own table
// to feed and observe the channels. The table must stay valid while
// installed; every entry must be non-null.
struct DmaCdromDebugInfo {
    uint8_t  mode;            // the drive's mode register
    uint8_t  fifo_has_data;   // the data FIFO still holds bytes
    uint8_t  last_mode;       // mode of the last sector read
    uint32_t fifo_read_pos;
    int32_t  fifo_size;       // bytes in the data FIFO
    uint32_t last_lba;        // LBA of the last sector read
    uint32_t last_size;       // bytes of the last sector read
};

struct DmaDeviceOps {
    // MDEC (channels 0 and 1).
    int      (*mdec_write_ready)(void);
    int      (*mdec_read_ready)(void);
    uint32_t (*mdec_write_words)(const uint32_t* words, uint32_t count);   // returns the words taken
    void     (*mdec_write_word)(uint32_t word);
    uint32_t (*mdec_read_word)(void);
    void     (*mdec_in_start)(uint32_t address);
    void     (*mdec_in_end)(uint32_t address, uint32_t words);
    void     (*mdec_out_start)(uint32_t address);
    void     (*mdec_out_end)(uint32_t address, uint32_t words);
    // GPU (channel 2).
    void     (*gpu_set_gp0_source)(uint32_t address);
    void     (*gpu_write_gp0)(uint32_t word);
    uint32_t (*gpu_read_gpuread)(void);
    void     (*gpu_linked_list_node)(uint32_t address, uint32_t words);   // advances the OT rank on empty nodes
    void     (*ws_begin_linked_list)(void);
    void     (*ws_end_linked_list)(void);
    void     (*ws_prepass_linked_list)(uint32_t start);
    void     (*ws_restore_linked_list_rank)(int32_t rank);
    void     (*ws_validate_linked_list_header)(uint32_t address, uint32_t header);
    void     (*ws_validate_linked_list_node)(uint32_t address, uint32_t words);
    // CD-ROM drive (channel 3).
    bool     (*cdrom_dma_ready)(void);
    uint32_t (*cdrom_dma_read)(void);
    int32_t  (*cdrom_sector_word_count)(void);
    int32_t  (*cdrom_setloc_lba)(void);
    void     (*cdrom_debug)(DmaCdromDebugInfo* out);
    // SPU (channel 4).
    void     (*spu_dma_write)(uint32_t word);
    uint32_t (*spu_dma_read)(void);
    // RAM written by DMA: code pages and the overlay capture.
    void     (*mark_executable_range)(uint32_t phys, uint32_t length);
    void     (*overlay_before_dma)(uint32_t phys, uint32_t length);
    void     (*overlay_on_dma)(uint32_t phys, uint32_t length, const uint8_t* bytes);
};

extern const DmaDeviceOps k_dma_device_ops_default;
// Installs ops (null restores the default); returns the table that was in use.
const DmaDeviceOps* dma_install_device_ops(const DmaDeviceOps* ops);

//---- snapshot (section 12) ------------------------------------------------------------------
// 253 bytes: channel registers, DPCR, DICR as stored, the MDEC and CD-ROM
// records, the walker and the delayed completions. _validate checks the
// length, the walker record and every wait (the walker's, each delayed
// completion's against the words it moved), with a sentence in err; _read
// makes the same checks before it changes anything (false = refused, unchanged).
inline constexpr uint32_t DMA_SNAPSHOT_BYTES = 253;
uint32_t dma_snapshot_bytes(void);
void     dma_snapshot_write(uint8_t* dst);   // dst holds DMA_SNAPSHOT_BYTES
bool     dma_snapshot_validate(const uint8_t* data, uint32_t length, char* err, size_t err_cap);
bool     dma_snapshot_read(const uint8_t* data, uint32_t length);

//---- diagnostics ----------------------------------------------------------------------------------
// Rings are allocated on their first record; a getter hands out null until
// then. Record s (s counted from 0) of a ring of N entries is at [s % N].
inline constexpr uint32_t DMA_TRACE_ENTRIES = 16384;
inline constexpr uint32_t DMA_CDROM_HISTORY_ENTRIES = 8192;
inline constexpr uint32_t DMA_CD_LOG_ENTRIES = 65536;
inline constexpr uint32_t DMA_HOLD_ENTRIES = 4096;
inline constexpr uint32_t DMA_OT_CANCEL_RECORDS = 8;

enum : uint32_t { DMA_TRACE_START = 0x53, DMA_TRACE_COMPLETE = 0x43, DMA_TRACE_DICR_WRITE = 0x57 };

struct PsxDmaTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;          // DMA_TRACE_*
    int32_t  channel;       // -1 for DICR writes
    uint32_t words;
    uint32_t reg;           // 0x1F8010F4 for DICR writes, else 0
    uint32_t value;         // value written
    uint32_t mask;          // 0xFFFFFFFF for 32-bit writes, the lane mask for narrower, else 0
    uint32_t madr, bcr, chcr;   // 0 for DICR writes
    uint32_t dpcr;
    uint32_t dicr_before, dicr_after;   // read form
    uint32_t istat_before, istat_after;
    uint32_t guest_func;
    uint32_t store_pc;
    uint32_t reserved;
};
static_assert(sizeof(PsxDmaTraceEntry) == 80, "trace records are 80 bytes");

struct PsxCdromDmaHistoryEntry {
    uint64_t seq;
    uint32_t frame_start, frame_end;
    uint32_t start_addr, cur_addr;
    uint32_t words, words_delivered;
    uint32_t bcr, chcr, dpcr;
    uint32_t dicr_start, dicr_end;     // read form
    uint32_t istat_start, istat_end;
    uint32_t guest_func, store_pc;
    uint32_t last_lba;
    uint32_t fifo_size;                // the last sector size when the FIFO size is below 1
    uint32_t fifo_pos_start, fifo_pos_end;
    uint8_t  last_mode;                // the mode register when the sector mode is 0
    uint8_t  fifo_data_start, fifo_data_end;
    uint8_t  completed;                // 1 completed, 0 aborted
    uint8_t  first_count, last_count;
    uint8_t  reserved0[2];
    uint32_t first_words[16];          // the first words delivered
    uint32_t last_words[16];           // the most recent words delivered, oldest first
    uint32_t reserved1;
};
static_assert(sizeof(PsxCdromDmaHistoryEntry) == 224, "history entries are 224 bytes");

struct PsxDmaOtCancel {
    uint32_t store_pc, chcr, nodes, words;
    uint32_t cycles;       // clamped to 0xFFFFFFFF
    uint32_t polls;        // channel-2 CHCR reads during that walk
};

struct PsxDmaGpuOtStats {
    uint64_t walks_started;
    uint64_t restart_requests;     // start requests while a walk ran
    uint64_t walks_completed;
    uint64_t walks_cancelled;
    uint32_t last_nodes, max_nodes;
    uint32_t last_words, max_words;
    uint64_t last_cycles, max_cycles;
    uint8_t  walker_active;        // filled in the copy handed out
    uint8_t  reserved[7];
    uint64_t chcr_reads;           // channel-2 CHCR reads
    uint64_t chcr_reads_in_walks;
    uint32_t initiator_pc;         // filled in the copy: channel 2's initiating guest PC
    uint32_t cancel_count;
    PsxDmaOtCancel cancels[DMA_OT_CANCEL_RECORDS];   // slot = cancel number % 8
};
static_assert(sizeof(PsxDmaGpuOtStats) == 288, "ordering-table statistics are 288 bytes");

struct PsxDmaHoldStats {
    uint64_t holds, cycles, micros, words, polls;
    uint64_t exc_holds, exc_cycles, exc_micros;   // holds inside an exception
};

struct PsxDmaHoldRecord {
    uint64_t seq;
    uint64_t start_cycle;
    uint32_t cycles, words, polls;
    uint32_t micros;        // clamped
    uint32_t frame;
    uint32_t store_pc;
    uint32_t madr;          // channel 2's MADR after the hold
    uint8_t  in_exception;
    uint8_t  walk_active;   // the walk outlived the hold
    uint8_t  reserved[2];
};
static_assert(sizeof(PsxDmaHoldRecord) == 48, "hold records are 48 bytes");

struct PsxDmaDebugChannel {
    uint32_t madr, bcr, chcr;
    uint32_t active, words_left, cycles;
};
struct PsxDmaDebugState {
    uint32_t dpcr, dicr;
    PsxDmaDebugChannel ch[DMA_CHANNELS];
};
static_assert(sizeof(PsxDmaDebugState) == 176, "the debug state record is 176 bytes");

PsxDmaDebugState* dma_debug_get_state(PsxDmaDebugState* out);   // returns out (null for null)

uint64_t dma_debug_get_trace(const PsxDmaTraceEntry** ring);    // ring may be null; returns the sequence
void     dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const PsxCdromDmaHistoryEntry** ring);
void     dma_debug_clear_cdrom_history(void);   // also drops the open entry; nothing calls it in this build

uint64_t cd_dma_log_get_total(void);
// Entry seq of the CD-ROM DMA log; one older than the last 65,536 or not yet
// written gives LBA -1 (address and length 0). Null outputs are skipped.
void     cd_dma_log_get_entry(uint64_t seq, int32_t* lba, uint32_t* address, uint32_t* length);

void     dma_debug_get_gpu_ot_stats(PsxDmaGpuOtStats* out);   // null ignored
// Statistics and the hold ring (null until the first hold); returns the sequence.
uint64_t dma_debug_get_gpu_hold(PsxDmaHoldStats* stats, const PsxDmaHoldRecord** ring);
