// cdrom_internal.h - the controller's state and the calls between its
// command side (cdrom.cpp) and its data path (cdrom_read.cpp). Nothing
// outside the drive includes this.
#pragma once
#include <cstdint>

enum : uint8_t {
    CD_STAT_ERROR = 0x01,
    CD_STAT_MOTOR = 0x02,
    CD_STAT_SEEK_ERROR = 0x04,
    CD_STAT_ID_ERROR = 0x08,
    CD_STAT_SHELL_OPEN = 0x10,
    CD_STAT_READING = 0x20,
    CD_STAT_SEEKING = 0x40,
    CD_STAT_PLAYING = 0x80,
};

enum : uint8_t {
    CD_MODE_AUTOPAUSE = 0x02,
    CD_MODE_REPORT = 0x04,
    CD_MODE_XA_FILTER = 0x08,
    CD_MODE_WHOLE_SECTOR = 0x20,
    CD_MODE_XA_ADPCM = 0x40,
    CD_MODE_DOUBLE_SPEED = 0x80,
};

// Interrupt types: the value of the flag register's low three bits.
enum : uint8_t {
    CD_INT_DATA_READY = 1,
    CD_INT_COMPLETE = 2,
    CD_INT_ACK = 3,
    CD_INT_DATA_END = 4,
    CD_INT_ERROR = 5,
};

inline constexpr int32_t CD_RING_SLOTS = 8;
inline constexpr int32_t CD_SECTOR_BYTES = 2340;   // whole sector: header, subheader, data, EDC/ECC

// A ring slot and the data FIFO share one layout, so loading the FIFO is one
// copy. For a slot `count` is the bytes already moved to the FIFO; for the
// FIFO it is the read position.
struct CdSectorBuf {
    uint8_t data[CD_SECTOR_BYTES];
    int32_t length;
    int32_t count;
};
static_assert(sizeof(CdSectorBuf) == 2348, "a slot is 2,348 bytes");

struct CdromState {
    // registers and FIFOs
    uint8_t index, stat, request, irq_enable, irq_flag, mode;
    uint8_t param[16];
    int32_t param_count;
    uint8_t response[16];
    int32_t response_count, response_read;

    // interrupt presentation
    uint64_t irq_present_due;            // line 2 may be raised from here; 0 none
    uint32_t irq_generation;             // one per response
    uint32_t intc_latched;               // the current response has raised line 2
    uint32_t intc_latched_generation;

    struct { uint8_t cmd; int32_t active, scheduled; uint64_t due; } pending;     // second response
    struct { uint8_t cmd; uint8_t params[16]; int32_t count, valid; } queued;     // one waiting command

    // seek target (plain MSF of the last valid Setloc)
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba = -1;
    int32_t setloc_pending, setloc_seek_far;

    // lid (a lid cycle keeps the disc reported absent)
    uint64_t lid_close_cycle;
    uint8_t  lid_open, shell_latch;
    int32_t  lid_irq_pending;

    // disc
    void*   iso;
    int32_t subq_replacements_active;
    uint8_t last_valid_subq[12];
    int32_t last_valid_subq_available;

    // read stream
    int32_t  reading;
    uint8_t  read_cmd;
    int32_t  read_delay;                 // cycles to the next sector; may go negative by one step's overshoot
    int32_t  read_min, read_sec, read_sect;   // plain absolute MSF
    uint64_t timing_next_due;
    uint8_t  pending_dataready, pending_dataready_stat;
    int32_t  pending_dataready_slot;
    uint64_t pending_present_due;        // the deferred data-ready may be posted from here; 0 none
    int64_t  timing_pending_seq = -1;

    CdSectorBuf fifo;                    // count = read position
    CdSectorBuf ring[CD_RING_SLOTS];     // count = bytes consumed
    int32_t ring_write, ring_read;

    // last sector read
    uint8_t  last_sector_buffer[CD_SECTOR_BYTES];
    int32_t  last_sector_lba = -1;
    int32_t  last_sector_size;
    uint32_t last_sector_frame;
    uint8_t  last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t  last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;

    // audio state the commands set (XA-ADPCM and CD-DA streaming use it)
    uint8_t  cd_muted, filter_file, filter_channel;
    uint8_t  cd_decode_vol[4] = {0x80, 0x00, 0x00, 0x80};
    uint8_t  cd_pending_vol[4] = {0x80, 0x00, 0x00, 0x80};
    int32_t  xa_stream_active;
    uint8_t  xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t  xa_hist[2][2];
    int32_t  xa_data_end_pending;
    int32_t  cdda_playing, cdda_track, cdda_delay, cdda_data_end_pending;
    int32_t  cdda_lba;
    uint64_t cdda_sectors_played;

    // counters (diagnostics only)
    uint64_t ring_dropped, ring_starved, int1_pended, int1_lost, dataready_fires;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    int32_t  accel_block_accum;
};

extern CdromState g_cd;

// What one sector read leaves for the audio routing, the last-sector record
// and the sector history.
struct CdSectorInfo {
    uint8_t mode_byte, file, channel, submode, coding;
    uint8_t delivered, played, audio;
};

// Diagnostic trace codes (ASCII letters).
enum : uint8_t {
    CD_TR_XA_PLAYED = 'A', CD_TR_COMMAND = 'C', CD_TR_DMA_WORD = 'D', CD_TR_PRESENTED = 'F',
    CD_TR_RESIDENT = 'H', CD_TR_RESPONSE = 'I', CD_TR_DISC_SWAP = 'M', CD_TR_RESET = 'N',
    CD_TR_LID_OPEN_OVERRUN = 'O', CD_TR_DEFERRED_REPLACED = 'P', CD_TR_QUEUED = 'Q', CD_TR_PORT_READ = 'R',
    CD_TR_SECTOR = 'S', CD_TR_PORT_WRITE = 'W', CD_TR_CANCEL_REJECT = 'X', CD_TR_XA_FILTERED = 'a',
    CD_TR_CDDA = 'd', CD_TR_MASKED = 'f', CD_TR_NOT_DELIVERED = 's', CD_TR_LID_CLOSED = 'w',
};

inline constexpr uint32_t CD_LID_CYCLE = 67737600;     // two seconds of guest time
inline constexpr int32_t  CD_SECTOR_CYCLES = 451584;   // one sector at single speed
inline constexpr uint32_t CD_IRQ_PRESENT_CYCLES = 5000;     // from a posted response to its interrupt
inline constexpr uint32_t CD_READTOC_CYCLES = 30000000;     // ReadTOC's second response: the drive's longest wait

// cdrom.cpp
uint64_t cd_now(void);
bool     cd_dma_active(void);
void     cd_spu_audio_reset(void);
bool     cd_disc_present(void);
int32_t  cd_read_lba(void);
uint32_t cd_scaled_delay(uint32_t real);
void     cd_post(uint8_t type, const uint8_t* bytes, int32_t count);
void     cd_post_stat(uint8_t type);
void     cd_reset_xa(void);
void     cd_stop_cdda(void);

uint8_t  cd_to_bcd(int32_t v);
uint32_t cd_cycles_until(uint64_t due);          // 0 when passed, at most 0x7FFFFFFF

// cdrom_read.cpp
int      cd_deliver_read_sector_with_raw(const uint8_t* raw);
int32_t  cd_next_sector_delay(void);
bool     cd_fifo_empty(void);
void     cd_stop_reading(void);
void     cd_clear_deferred_dataready(void);
void     cd_start_read_stream(uint8_t cmd);
bool     cd_read_continues_current_stream(void);
void     cd_deliver_restored_read(void);
void     cd_advance_reading(uint32_t cycles);
bool     cd_data_fifo_status(void);
uint32_t cd_data_port_read(void);
// While nothing but the clock moves, from the drive's step at cycle synced:
// the first cycle at which the reading changes what the ports show (0: the
// next step already does; UINT64_MAX: never), and in *countdown whether the
// read delay counts the cycles down meanwhile.
uint64_t cd_reading_quiet_until(uint64_t synced, bool* countdown);
void     cd_request_write(uint8_t value);

// cdrom_audio.cpp
int  cd_maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba, const CdSectorInfo& info);
void cd_process_cdda_stream(uint32_t cycles);

// cdrom_snapshot.cpp (lid cycle)
void cd_begin_tray_open_cycle(void);
void cd_process_lid_state(void);

// cdrom_accel.cpp
void    cd_warm_routes_reset_all(void);          // cdrom_init: routes, tracking, counters
void    cd_warm_route_reset_tracking(void);
void    cd_warm_route_on_setloc(int32_t target);
bool    cd_warm_route_active(void);
int32_t cd_warm_route_delay(void);               // accelerated sector delay of the active route
void    cd_warm_route_note_wait(uint32_t cycles);
void    cd_warm_route_note_sector(void);
void    cd_burst_note_sector(void);

// cdrom_diag.cpp
void cd_trace(uint8_t code, int32_t arg, int32_t value, uint8_t kind);
// n port reads of address returning value, at cycles first, first + step,
// ... (a wait loop's skipped reads, the drive as stepped to synced, its read
// delay counting down when countdown): the entries cd_trace would have made.
void cd_trace_skipped_port_reads(uint32_t address, uint32_t value, uint64_t first, uint32_t step, uint64_t n,
                                 uint64_t synced, bool countdown);
void cd_record_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count);
void cd_record_sector_history(int32_t lba, int32_t length, uint8_t mode, uint8_t have_raw, const uint8_t* data,
                              const CdSectorInfo& info);
void cd_clear_trace_and_commands(void);
void cd_clear_sector_history(void);
bool cd_dma_trace_enabled(void);
void cd_bisect_cmd_log(const char* tag, uint8_t cmd, const uint8_t* params, int32_t count);
void cd_bisect_read_arm(int32_t first_delay);

// timing probes
int64_t cd_timing_open(int32_t lba);             // the new record's sequence
void    cd_timing_mark(int64_t seq, uint8_t flags);
void    cd_timing_mark_armed(int64_t seq);       // data-ready posted now
void    cd_timing_mark_exposed(void);            // a type-1 interrupt reached the controller
enum CdProbe { CD_PROBE_READ_START, CD_PROBE_PAUSE, CD_PROBE_SEEK, CD_PROBE_MOTOR, CD_PROBE_STOP, CD_PROBE_COUNT };
void    cd_probe_add(CdProbe probe, int64_t delay);
void    cd_note_stream_start(void);
