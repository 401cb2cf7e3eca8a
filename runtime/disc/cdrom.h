// cdrom.h - the console's CD-ROM controller: four byte ports at
// 0x1F801800-0x1F801803, the parameter and response FIFOs, the command
// processor with its first and second responses, interrupt line 2, read
// streams into an eight-slot sector ring, the data FIFO drained by the port
// or by DMA channel 3, and the speed settings that shorten loads.
//
// All timing is in guest cycles (33,868,800 Hz; one sector at single speed
// is 451,584 cycles) read from psx_get_cycle_count. The guest clock steps the
// controller with cdrom_advance and asks cdrom_cycles_to_irq for the next
// deadline (both, with the port functions, are declared in psx_devices.h).
// A response reaches the interrupt controller 5,000 cycles after it is
// posted, once. The disc is reached only through iso_reader_c.h.
// Emulation thread only; no locks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_devices.h"

//---- reset and disc ------------------------------------------------------------------------------
// Resets the controller. With a path, the open disc is closed and the image
// at path mounted (no disc when it cannot be); with null the open disc stays.
void cdrom_init(const char* path);
int  cdrom_has_disc(void);     // 1 when a disc is mounted and the lid is closed
void cdrom_tick(void);         // one millisecond (33,868 cycles) through cdrom_advance

//---- DMA channel 3 (the drive side) --------------------------------------------------------------
// The DMA controller moves the data FIFO into RAM with these. A word is the
// next four FIFO bytes, little-endian; the FIFO only hands out words while
// the guest has set request bit 7 (port 0x1F801803, index 0).
//
// cdrom_dma_ready: true when a whole word can be handed out now. While a
// channel-3 transfer runs (dma_cdrom_transfer_active) an exhausted FIFO is
// first refilled from the sector ring; otherwise the FIFO is never refilled
// here. cdrom_dma_read: the next word, 0 when fewer than 4 bytes remain or
// the request bit is clear. cdrom_dma_sector_word_count: words of one sector
// for a transfer without a block size: the FIFO's bytes rounded up to words
// while it holds a sector (512 for 2,048 bytes, 585 for 2,340, 515 for the
// 2,060-byte whole-sector block of a cooked image), else 585 in whole-sector
// mode and 512 otherwise.
bool     cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
int32_t  cdrom_dma_sector_word_count(void);
int32_t  cdrom_get_setloc_lba(void);      // LBA of the last valid Setloc, -1 when none
int32_t  cdrom_get_delivered_lba(void);   // LBA of the last sector read, -1 when none

//---- speed ---------------------------------------------------------------------------------------
// The divisor in force divides sector, motor and seek delays (never below
// 500 cycles); 0 is "instant": g_instant_max_per_frame sectors per 60 Hz
// frame. Audio and movie streams (XA, mode 0x40 or 0x08) always run at real
// timing. cdrom_init restores native speed (1) so the BIOS boots at it; the
// game's divisor applies from cdrom_notify_game_started. A divisor other
// than 0, 1, 2 or 4 counts as 1.
extern int32_t g_disc_speed_divisor;    // in force
extern int32_t g_game_divisor;          // applied when the game starts
extern int32_t g_instant_max_per_frame; // 1..4096, 32 at start

void    cdrom_set_game_speed(int32_t divisor);
void    cdrom_notify_game_started(void);
void    cdrom_set_speed(int32_t divisor);       // the divisor in force; nothing in this build calls it
void    cdrom_set_instant_rate(int32_t sectors_per_frame);   // clamped to 1..4096
int32_t cdrom_get_instant_rate(void);

//---- CD audio ------------------------------------------------------------------------------------
int cdrom_xa_stream_active(void);     // an XA stream is being decoded

//---- snapshot section (tag 11), disc roster and lid ----------------------------------------------
// The section is 23,744 bytes (base block, "CDF2" ring, "CDF3" Setloc flag);
// 4,935- and 23,739-byte sections of older writers are read too. write with
// a null buffer only checks the size. validate and read check everything
// first; a rejected section changes nothing (0).
size_t cdrom_snapshot_bytes(void);
int    cdrom_snapshot_write(uint8_t* buffer, size_t length);
// 1 when acceptable; on a refusal why (when given) names the rule broken.
int    cdrom_snapshot_validate(const uint8_t* data, size_t length, char* why = nullptr, size_t why_cap = 0);
int    cdrom_snapshot_read(const uint8_t* data, size_t length);
void   cdrom_resync_deadlines_after_restore(void);   // nothing in this build calls it

// Up to 8 image paths (each under 1,024 bytes; others skipped), the mounted
// one 1-based. cdrom_disc_select runs a two-second lid cycle and mounts disc
// n: 1 when it opened, 0 when n is not in the roster or the image failed (the
// drive is then empty).
void        cdrom_disc_roster_set(const char* const* paths, int32_t count, int32_t selected);
int32_t     cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int32_t disc);   // null outside 1..count
int32_t     cdrom_disc_selected(void);              // 0 none
int         cdrom_disc_select(int32_t disc);
uint32_t    cdrom_mounted_sector_count(void);
int32_t     cdrom_mounted_track_count(void);
void        debug_force_cd_reinsert(void);          // one lid cycle with the same disc

//---- loading accelerations -----------------------------------------------------------------------
// Warm routes: a Setloc to arm_lba arms the route, a Setloc to lbas[0]
// activates it and later Setlocs must follow lbas in order; while it is
// active, sectors come at sectors_per_frame (1..4096) per 60 Hz frame. At
// most 16 routes; 1 when registered, 0 when malformed (silently) or when 16
// routes exist already (reported on stderr). cdrom_init removes them all.
int cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t sectors_per_frame);
int cdrom_warm_route_set_enabled(int enabled);     // the new flag; disabling resets the tracking
// JSON members without braces. With a null buffer or size <= 0 nothing is
// written; the result is always the length of the full text.
int cdrom_warm_route_stats_json(char* buf, int size);

void    cdrom_accelerate_after_savestate(void);    // after a state load or rewind: 180 vblanks of boost
void    cdrom_savestate_boost_vblank(void);        // once per host vblank
int     cdrom_savestate_cd_wait_active(void);
int32_t cdrom_savestate_boost_vblanks_remaining(void);

// Resident reads: a plug-in holding a read in memory completes it at once
// (1) or feeds one sector of a running read (1); 0 leaves the drive as it
// was. The copy callback moves the bytes into guest memory inside the call.
typedef int (*CdromResidentCopyFn)(void* arg);
int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* last_sector_user_data,
                                 CdromResidentCopyFn copy, void* arg);
int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* user_data);

struct PsxCdromBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_tick, last_tick;    // host milliseconds
    uint32_t sectors;                  // data sectors delivered
    uint32_t rate;                     // the active warm route's rate, else the instant rate
    uint32_t divisor;                  // the divisor in force, 0 for a warm route
};
int      cdrom_load_in_progress(void);        // reading, or a data sector within the last 30 host frames
int      cdrom_data_read_active(void);
int      cdrom_fmv_stream_pending(void);
int32_t  cdrom_get_bursts(PsxCdromBurst* out, int32_t capacity);   // newest first
uint32_t cdrom_get_burst_total(void);

//---- diagnostics ---------------------------------------------------------------------------------
// Rings are allocated on first use and overwritten in a circle: entry n sits
// at index n mod size and carries n as its sequence, so a reader can tell an
// overwritten entry. The getters return the count of entries ever written
// and, through out, the ring (null when it could not be allocated).
inline constexpr uint32_t CDROM_TRACE_ENTRIES = 65536;
inline constexpr uint32_t CDROM_COMMAND_HISTORY_ENTRIES = 8192;
inline constexpr uint32_t CDROM_SECTOR_HISTORY_ENTRIES = 8192;
inline constexpr uint32_t CDROM_TIMING_RECORDS = 4096;

struct PsxCdromTraceEntry {
    uint64_t seq;
    int32_t  arg, value;
    uint32_t func_addr, store_pc;
    int32_t  frame;
    uint32_t i_stat;
    uint8_t  code, kind;
    uint8_t  index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t  fifo_not_empty, request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
    uint32_t fifo_pos, fifo_size;
    int32_t  pending_cycles;
    uint32_t read_delay;
};

struct PsxCdromCommandEntry {
    uint64_t seq, cycle;
    uint32_t frame, func_addr, store_pc, i_stat;
    uint8_t  kind;                     // 'C' issued, 'Q' queued
    uint8_t  cmd, param_count, params[16];
    uint8_t  stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec, seek_sect;
    uint8_t  read_min, read_sec, read_sect, read_cmd, reading, pending_cmd, pending_active;
    uint8_t  queued_cmd, queued_valid, response_count, response[16];
};

struct PsxCdromSectorEntry {
    uint64_t seq;
    int32_t  lba, length;
    uint32_t frame;
    uint8_t  mode_reg, have_raw, sector_mode, file, channel, submode, coding;
    uint8_t  delivered, played, audio;
    uint16_t kept;
    uint8_t  head[128];
};

struct PsxCdromTimingRecord {
    uint64_t seq, due_cycle, service_cycle, armed_cycle, exposed_cycle;
    uint32_t frame;
    int32_t  lba;
    uint8_t  flags;   // 0x01 data, 0x02 DMA refill, 0x04 deferred, 0x08 replaced, 0x10 posted, 0x20 exposed
};

struct PsxCdromDebugState {
    uint64_t trace_seq;
    uint8_t  index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec, seek_sect;
    uint8_t  pending_cmd, queued_cmd, queued_valid, queued_param_count;
    uint32_t disc_present, param_count, response_read, response_count, fifo_pos, fifo_not_empty;
    int32_t  fifo_size;
    uint32_t reading, read_min, read_sec, read_sect;
    uint8_t  read_cmd, filter_file, filter_channel, cd_muted;
    uint32_t read_delay, present_cycles, pending_active, pending_cycles, pending_scheduled, speed_divisor, i_stat;
    uint32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t  last_sector_mode, last_sector_have_raw;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t  pending_dataready;
};

struct PsxCdromLastSectorInfo {
    uint32_t fifo_not_empty;
    int32_t  fifo_pos, fifo_size, last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t  last_sector_mode, last_sector_have_raw;
};

uint64_t cdrom_debug_get_trace(const PsxCdromTraceEntry** out);
void     cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const PsxCdromCommandEntry** out);
void     cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const PsxCdromSectorEntry** out);
void     cdrom_debug_clear_sector_history(void);
// Copies up to length bytes of the last sector from offset; 0 for a null
// destination, a negative offset or length, or an offset past the sector.
int32_t  cdrom_debug_copy_last_sector(int32_t offset, int32_t length, uint8_t* dst, PsxCdromLastSectorInfo* info);
PsxCdromDebugState* cdrom_debug_snapshot(PsxCdromDebugState* out);

uint64_t cdrom_timing_reset(void);              // a new statistics window; returns the current cycle
uint64_t cdrom_timing_total(void);
int      cdrom_timing_record(uint64_t seq, PsxCdromTimingRecord* out);
// JSON members without braces; with a null buffer or size <= 0 nothing is
// written. The result is always the length of the full text.
int      cdrom_timing_stats_json(char* buf, int size);
uint64_t cdrom_get_dataready_fires(void);

// The interrupt overwrite record: a new drive interrupt raised over one the
// guest had not acknowledged (count, first and last). Nothing writes it yet,
// so it reads as zeros.
struct PsxCdOverwrite {
    uint8_t  prev_int, new_int;
    uint32_t frame;
};
extern uint32_t g_cd_overwrite_count;
extern PsxCdOverwrite g_cd_overwrite_first, g_cd_overwrite_last;
