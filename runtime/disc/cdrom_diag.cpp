// cdrom_diag.cpp - what the drive records for the developer tools: a trace
// ring of every port access and internal event, command and sector
// histories, per-sector timing probes with their statistics, the debug
// record, the last-sector copy and the netplay bisect lines. None of it
// changes what the guest sees.
//
// Rings are allocated on first use (calloc; plain memory, nothing with a
// destructor) and written by the emulation thread only. A reader compares an
// entry's sequence with the one it expects to tell that it was overwritten.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_interrupts.h"
#include "psx_savestate.h"


namespace {

PsxCdromTraceEntry*   s_trace;
// Counts the entries ever numbered, queued skips included, and not those held. An entry's slot is
// its sequence number modulo the ring size.
uint64_t              s_trace_seq;
PsxCdromCommandEntry* s_commands;
uint64_t              s_command_seq;
PsxCdromSectorEntry*  s_sectors;
uint64_t              s_sector_seq;
PsxCdromTimingRecord* s_timing;
uint64_t              s_timing_total;
// The record whose interrupt was armed last. cd_timing_mark_exposed gets no sequence number and
// relies on this one; -1 means none so far.
int64_t               s_timing_irq_seq = -1;
// Where the current statistics window starts. A reset moves these two and leaves the records and
// their numbering alone.
uint64_t              s_timing_reset_seq, s_timing_reset_cycle;
uint64_t              s_stream_starts;
uint64_t              s_probe_count[CD_PROBE_COUNT], s_probe_cycles[CD_PROBE_COUNT];

// If the allocation fails the pointer stays null, the caller skips its recording and the next call
// tries again. The entry count matters only on the call that allocates, so each ring must be asked
// for with the same constant throughout.
template <typename T>
T* ring(T*& p, uint32_t entries)
{
    if (p == nullptr) p = static_cast<T*>(std::calloc(entries, sizeof(T)));
    return p;
}

uint32_t frame_low(void) { return static_cast<uint32_t>(s_frame_count); }

// Cycles left until the pending response, or 0 when there is none.
int32_t pending_cycles(void)
{
    return g_cd.pending.active ? static_cast<int32_t>(cd_cycles_until(g_cd.pending.due)) : 0;
}

// Finds a record by sequence number, or gives null if that number was never issued or its slot has
// been reused. The final comparison also catches a number issued while the ring could not be
// allocated, whose slot was never filled. Callers can therefore hold a sequence number for as long
// as they like.
PsxCdromTimingRecord* timing_at(int64_t seq)
{
    if (s_timing == nullptr || seq < 0 || static_cast<uint64_t>(seq) >= s_timing_total ||
        s_timing_total - static_cast<uint64_t>(seq) > CDROM_TIMING_RECORDS)
        return nullptr;
    PsxCdromTimingRecord* r = &s_timing[static_cast<uint64_t>(seq) % CDROM_TIMING_RECORDS];
    return r->seq == static_cast<uint64_t>(seq) ? r : nullptr;
}

}  // namespace

//---- trace and histories -----------------------------------------------------------------------------
void cd_trace(uint8_t code, int32_t arg, int32_t value, uint8_t kind)
{
    PsxCdromTraceEntry* t = ring(s_trace, CDROM_TRACE_ENTRIES);
    if (t == nullptr) return;
    // The number is taken only once the ring exists, so a failed allocation uses none up. Skipped
    // runs still in the queue have reserved their own numbers, and writing here ahead of them
    // keeps the order intact.
    const uint64_t n = s_trace_seq++;
    PsxCdromTraceEntry& e = t[n % CDROM_TRACE_ENTRIES];
    e.seq = n;
    e.arg = arg;
    e.value = value;
    // The guest function and store address come from the debug globals and are as current as those
    // are at the time of the call.
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.frame = static_cast<int32_t>(frame_low());
    e.i_stat = i_stat;
    e.code = code;
    e.kind = kind;
    e.index_reg = g_cd.index;
    e.stat_reg = g_cd.stat;
    e.irq_enable = g_cd.irq_enable;
    e.irq_flag = g_cd.irq_flag;
    e.param_count = static_cast<uint8_t>(g_cd.param_count);
    e.response_read = static_cast<uint8_t>(g_cd.response_read);
    e.response_count = static_cast<uint8_t>(g_cd.response_count);
    e.fifo_not_empty = cd_fifo_empty() ? 0 : 1;
    e.request_reg = g_cd.request;
    e.mode_reg = g_cd.mode;
    e.pending_cmd = g_cd.pending.cmd;
    e.pending_active = static_cast<uint8_t>(g_cd.pending.active);
    e.reading = static_cast<uint8_t>(g_cd.reading);
    e.read_cmd = g_cd.read_cmd;
    e.fifo_pos = static_cast<uint32_t>(g_cd.fifo.count);
    e.fifo_size = static_cast<uint32_t>(g_cd.fifo.length);
    e.pending_cycles = pending_cycles();
    e.read_delay = static_cast<uint32_t>(g_cd.read_delay);
}

namespace {

// A skipped poll loop stands for up to a ring's worth of entries; most of them are
// overwritten before anyone reads the ring, so a skip is queued as a run and its entries are
// written when the ring is read, and then only those still in the ring. A run wholly older than
// the ring's reach is dropped; when the queue is full of live runs the oldest one is written.
struct SkippedReads {
    PsxCdromTraceEntry e;   // every field but seq, pending_cycles and read_delay
    // The first sequence number reserved, the number of reads, the cycle of the first read, the
    // cycle at which read_delay was valid, and the cycle the pending response is due.
    uint64_t seq0, n, first, synced, due;
    uint32_t step;
    int32_t  read_delay;
    // Whether a response was pending when the run was queued, and whether read_delay falls with
    // each cycle or stays fixed through the run.
    bool     pend, countdown;
};
constexpr uint32_t SKIPPED_RUNS = 256;   // a disc load's skips average about 900 reads
// A circular queue in sequence order. Both the early stop in skipped_reads_push and the order of
// writing depend on that.
SkippedReads       s_skipped[SKIPPED_RUNS];
uint32_t           s_skipped_head, s_skipped_count;   // the oldest queued run, and how many

// The lowest sequence number still within the ring's reach. Ten entries past a full ring this is
// 10, as 0 to 9 have lost their slots.
uint64_t oldest_kept_seq(void) { return s_trace_seq > CDROM_TRACE_ENTRIES ? s_trace_seq - CDROM_TRACE_ENTRIES : 0; }

// Expands a run into the entries that separate cd_trace calls would have left. The ring must
// already be allocated, which holds because a run is queued only after that succeeded.
void skipped_reads_write(const SkippedReads& r, uint64_t oldest_kept)
{
    PsxCdromTraceEntry e = r.e;
    // Skips the reads whose slots now belong to newer entries. With seq0 100, n 50 and oldest_kept
    // 120 it starts at i = 20 and writes 120 to 149. Writing the earlier ones would overwrite
    // newer entries in the same slots.
    const uint64_t from = oldest_kept > r.seq0 ? oldest_kept - r.seq0 : 0;
    for (uint64_t i = from; i < r.n; i++) {
        const uint64_t at = r.first + i * r.step;
        e.seq = r.seq0 + i;
        uint32_t left = 0;   // pending_cycles() as the read at `at` saw it
        // A response already due leaves 0. The test comes before the subtraction because the
        // values are unsigned and would wrap, and the cap keeps the result within the signed
        // field.
        if (r.pend && r.due > at) left = r.due - at > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(r.due - at);
        e.pending_cycles = static_cast<int32_t>(left);
        // A read delay of 5000 valid at cycle 1000 reads as 4800 at cycle 1200. Without the
        // countdown every read in the run shows the same value.
        const int64_t delay = r.countdown ? static_cast<int64_t>(r.read_delay) - static_cast<int64_t>(at - r.synced)
                                          : static_cast<int64_t>(r.read_delay);
        e.read_delay = static_cast<uint32_t>(static_cast<int32_t>(delay));
        s_trace[e.seq % CDROM_TRACE_ENTRIES] = e;
    }
}

// Writes the oldest queued run's entries still in the ring and drops it. An entry written
// directly since a run was queued has a newer sequence number and another slot, so a run's
// entries never overwrite it.
void skipped_reads_pop(void)
{
    const SkippedReads& r = s_skipped[s_skipped_head];
    const uint64_t oldest_kept = oldest_kept_seq();
    // seq0 + n is one past the run's last entry, so a run ending exactly at oldest_kept has
    // nothing left to write.
    if (r.seq0 + r.n > oldest_kept) skipped_reads_write(r, oldest_kept);
    // The head moves only after the write, since r refers to the slot being released.
    s_skipped_head = (s_skipped_head + 1) % SKIPPED_RUNS;
    s_skipped_count--;
}

// Goes from the oldest run to the newest and leaves the queue empty. A reader needs this before it
// looks at the ring, or the slots of skipped reads would still show older entries.
void skipped_reads_flush(void)
{
    while (s_skipped_count) skipped_reads_pop();
}

// Makes room for one more run: runs the ring has already passed are dropped unwritten.
SkippedReads& skipped_reads_push(void)
{
    const uint64_t oldest_kept = oldest_kept_seq();
    // The runs are in sequence order, so the first one still within reach ends the search.
    while (s_skipped_count) {
        const SkippedReads& r = s_skipped[s_skipped_head];
        if (r.seq0 + r.n > oldest_kept) break;
        s_skipped_head = (s_skipped_head + 1) % SKIPPED_RUNS;
        s_skipped_count--;
    }
    if (s_skipped_count == SKIPPED_RUNS) skipped_reads_pop();
    // The returned slot still holds an earlier run's values, and the caller must set every field.
    // The count goes up in the same expression, so the run is in the queue from here on.
    return s_skipped[(s_skipped_head + s_skipped_count++) % SKIPPED_RUNS];
}

}  // namespace

// Stands in for n port reads traced one by one, starting at cycle first and step cycles apart. The
// drive state is copied now because the run may be expanded much later, when the registers have
// changed.
void cd_trace_skipped_port_reads(uint32_t address, uint32_t value, uint64_t first, uint32_t step, uint64_t n,
                                 uint64_t synced, bool countdown)
{
    // This test has to come before the push, which would otherwise leave an unfilled run in the
    // queue.
    if (ring(s_trace, CDROM_TRACE_ENTRIES) == nullptr || n == 0) return;
    // The entries cd_trace would make differ only in their sequence number,
    // the cycles to the pending response and the read delay.
    SkippedReads& r = skipped_reads_push();
    PsxCdromTraceEntry& e = r.e;
    e = PsxCdromTraceEntry{};
    e.arg = static_cast<int32_t>(address);
    e.value = static_cast<int32_t>(value & 0xFF);
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.frame = static_cast<int32_t>(frame_low());
    e.i_stat = i_stat;
    e.code = CD_TR_PORT_READ;
    e.kind = 1;
    e.index_reg = g_cd.index;
    e.stat_reg = g_cd.stat;
    e.irq_enable = g_cd.irq_enable;
    e.irq_flag = g_cd.irq_flag;
    e.param_count = static_cast<uint8_t>(g_cd.param_count);
    e.response_read = static_cast<uint8_t>(g_cd.response_read);
    e.response_count = static_cast<uint8_t>(g_cd.response_count);
    e.fifo_not_empty = cd_fifo_empty() ? 0 : 1;
    e.request_reg = g_cd.request;
    e.mode_reg = g_cd.mode;
    e.pending_cmd = g_cd.pending.cmd;
    e.pending_active = static_cast<uint8_t>(g_cd.pending.active);
    e.reading = static_cast<uint8_t>(g_cd.reading);
    e.read_cmd = g_cd.read_cmd;
    e.fifo_pos = static_cast<uint32_t>(g_cd.fifo.count);
    e.fifo_size = static_cast<uint32_t>(g_cd.fifo.length);
    r.pend = g_cd.pending.active != 0;
    r.due = g_cd.pending.due;
    r.read_delay = g_cd.read_delay;
    r.countdown = countdown;
    r.synced = synced;
    r.first = first;
    r.step = step;
    // Reserves the numbers at once, so entries traced later sort after the run. With the counter
    // at 500 and n at 900 the run owns 500 to 1399 and the next cd_trace gets 1400.
    r.seq0 = s_trace_seq;
    r.n = n;
    s_trace_seq += n;
}

void cd_record_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count)
{
    PsxCdromCommandEntry* h = ring(s_commands, CDROM_COMMAND_HISTORY_ENTRIES);
    if (h == nullptr) return;
    const uint64_t n = s_command_seq++;
    PsxCdromCommandEntry& e = h[n % CDROM_COMMAND_HISTORY_ENTRIES];
    // Clears what the slot held before, so that parameter and response bytes beyond their counts
    // read as zero.
    std::memset(&e, 0, sizeof e);
    e.seq = n;
    e.cycle = cd_now();
    e.frame = frame_low();
    e.func_addr = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.i_stat = i_stat;
    e.kind = kind;
    e.cmd = cmd;
    // The entry has room for 16 parameters. A negative count is recorded as none and a larger one
    // is cut to 16, in both the stored count and the copy.
    const int32_t c = count < 0 ? 0 : count > 16 ? 16 : count;
    e.param_count = static_cast<uint8_t>(c);
    if (c > 0 && params != nullptr) std::memcpy(e.params, params, static_cast<size_t>(c));
    e.stat_reg = g_cd.stat;
    e.request_reg = g_cd.request;
    e.irq_enable = g_cd.irq_enable;
    e.irq_flag = g_cd.irq_flag;
    e.mode_reg = g_cd.mode;
    e.seek_min = g_cd.seek_min;
    e.seek_sec = g_cd.seek_sec;
    e.seek_sect = g_cd.seek_sect;
    e.read_min = static_cast<uint8_t>(g_cd.read_min);
    e.read_sec = static_cast<uint8_t>(g_cd.read_sec);
    e.read_sect = static_cast<uint8_t>(g_cd.read_sect);
    e.read_cmd = g_cd.read_cmd;
    e.reading = g_cd.reading ? 1 : 0;
    e.pending_cmd = g_cd.pending.cmd;
    e.pending_active = g_cd.pending.active ? 1 : 0;
    e.queued_cmd = g_cd.queued.cmd;
    e.queued_valid = g_cd.queued.valid ? 1 : 0;
    // The response count gets the same bounds before it is used as a copy size.
    const int32_t rc = g_cd.response_count < 0 ? 0 : g_cd.response_count > 16 ? 16 : g_cd.response_count;
    e.response_count = static_cast<uint8_t>(rc);
    std::memcpy(e.response, g_cd.response, static_cast<size_t>(rc));
}

void cd_record_sector_history(int32_t lba, int32_t length, uint8_t mode, uint8_t have_raw, const uint8_t* data,
                              const CdSectorInfo& info)
{
    PsxCdromSectorEntry* h = ring(s_sectors, CDROM_SECTOR_HISTORY_ENTRIES);
    if (h == nullptr) return;
    const uint64_t n = s_sector_seq++;
    PsxCdromSectorEntry& e = h[n % CDROM_SECTOR_HISTORY_ENTRIES];
    e.seq = n;
    e.lba = lba;
    e.length = length;
    e.frame = frame_low();
    // The mode comes from the caller, not from the current register.
    e.mode_reg = mode;
    e.have_raw = have_raw;
    e.sector_mode = info.mode_byte;
    e.file = info.file;
    e.channel = info.channel;
    e.submode = info.submode;
    e.coding = info.coding;
    e.delivered = info.delivered;
    e.played = info.played;
    e.audio = info.audio;
    // Only the first 128 bytes are kept while length records the full size: a 2048-byte sector
    // stores length 2048 and kept 128. The head is cleared first, so a short sector shows no bytes
    // from the slot's earlier user.
    const int32_t kept = length < 0 ? 0 : length > 128 ? 128 : length;
    e.kept = static_cast<uint16_t>(kept);
    std::memset(e.head, 0, sizeof e.head);
    if (kept > 0 && data != nullptr) std::memcpy(e.head, data, static_cast<size_t>(kept));
}

void cd_clear_trace_and_commands(void)
{
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
}

void cd_clear_sector_history(void) { cdrom_debug_clear_sector_history(); }

// Returns the number of entries ever traced, which can exceed what the ring holds. Asking with a
// null pointer gives just that number and leaves the queued skips unexpanded. Skips recorded after
// this call appear in the ring only after another call with a pointer.
uint64_t cdrom_debug_get_trace(const PsxCdromTraceEntry** out)
{
    if (out) {
        *out = ring(s_trace, CDROM_TRACE_ENTRIES);
        if (*out) skipped_reads_flush();
    }
    return s_trace_seq;
}

void cdrom_debug_clear_trace(void)
{
    if (s_trace) std::memset(s_trace, 0, sizeof(PsxCdromTraceEntry) * CDROM_TRACE_ENTRIES);
    s_trace_seq = 0;
    // Queued runs carry numbers from before the reset. Left in place they would later be written
    // over the new entries.
    s_skipped_head = s_skipped_count = 0;
}

uint64_t cdrom_debug_get_command_history(const PsxCdromCommandEntry** out)
{
    if (out) *out = ring(s_commands, CDROM_COMMAND_HISTORY_ENTRIES);
    return s_command_seq;
}

void cdrom_debug_clear_command_history(void)
{
    if (s_commands) std::memset(s_commands, 0, sizeof(PsxCdromCommandEntry) * CDROM_COMMAND_HISTORY_ENTRIES);
    s_command_seq = 0;
}

uint64_t cdrom_debug_get_sector_history(const PsxCdromSectorEntry** out)
{
    if (out) *out = ring(s_sectors, CDROM_SECTOR_HISTORY_ENTRIES);
    return s_sector_seq;
}

void cdrom_debug_clear_sector_history(void)
{
    if (s_sectors) std::memset(s_sectors, 0, sizeof(PsxCdromSectorEntry) * CDROM_SECTOR_HISTORY_ENTRIES);
    s_sector_seq = 0;
}

//---- last sector and the debug record ----------------------------------------------------------------
int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t length, uint8_t* dst, PsxCdromLastSectorInfo* info)
{
    if (info != nullptr) {
        info->fifo_not_empty = cd_fifo_empty() ? 0 : 1;
        info->fifo_pos = g_cd.fifo.count;
        info->fifo_size = g_cd.fifo.length;
        info->last_sector_lba = g_cd.last_sector_lba;
        info->last_sector_size = g_cd.last_sector_size;
        info->last_sector_frame = g_cd.last_sector_frame;
        info->last_sector_mode = g_cd.last_sector_mode;
        info->last_sector_have_raw = g_cd.last_sector_have_raw;
    }
    // The recorded size is limited to the constant before it bounds the copy.
    const int32_t size = g_cd.last_sector_size > CD_SECTOR_BYTES ? CD_SECTOR_BYTES : g_cd.last_sector_size;
    if (dst == nullptr || offset < 0 || length <= 0 || size <= 0 || offset >= size) return 0;
    // Shortens a request that runs past the end: 100 bytes from offset 2000 of a 2048-byte sector
    // give 48.
    const int32_t n = length < size - offset ? length : size - offset;
    std::memcpy(dst, g_cd.last_sector_buffer + offset, static_cast<size_t>(n));
    return n;
}

PsxCdromDebugState* cdrom_debug_snapshot(PsxCdromDebugState* out)
{
    if (out == nullptr) return nullptr;
    // Starts from zeros, so any field not assigned below has a fixed value.
    std::memset(out, 0, sizeof *out);
    out->trace_seq = s_trace_seq;
    out->index_reg = g_cd.index;
    out->stat_reg = g_cd.stat;
    out->request_reg = g_cd.request;
    out->irq_enable = g_cd.irq_enable;
    out->irq_flag = g_cd.irq_flag;
    out->mode_reg = g_cd.mode;
    out->seek_min = g_cd.seek_min;
    out->seek_sec = g_cd.seek_sec;
    out->seek_sect = g_cd.seek_sect;
    out->pending_cmd = g_cd.pending.cmd;
    out->queued_cmd = g_cd.queued.cmd;
    out->queued_valid = static_cast<uint8_t>(g_cd.queued.valid);
    out->queued_param_count = static_cast<uint8_t>(g_cd.queued.count);
    out->disc_present = cd_disc_present() ? 1 : 0;
    out->param_count = static_cast<uint32_t>(g_cd.param_count);
    out->response_read = static_cast<uint32_t>(g_cd.response_read);
    out->response_count = static_cast<uint32_t>(g_cd.response_count);
    out->fifo_pos = static_cast<uint32_t>(g_cd.fifo.count);
    out->fifo_not_empty = cd_fifo_empty() ? 0 : 1;
    out->fifo_size = g_cd.fifo.length;
    out->reading = static_cast<uint32_t>(g_cd.reading);
    out->read_min = static_cast<uint32_t>(g_cd.read_min);
    out->read_sec = static_cast<uint32_t>(g_cd.read_sec);
    out->read_sect = static_cast<uint32_t>(g_cd.read_sect);
    out->read_cmd = g_cd.read_cmd;
    out->filter_file = g_cd.filter_file;
    out->filter_channel = g_cd.filter_channel;
    out->cd_muted = g_cd.cd_muted;
    out->read_delay = static_cast<uint32_t>(g_cd.read_delay);
    // A due time of 0 means that no interrupt is waiting to be presented, and it is shown as 0
    // cycles.
    out->present_cycles = g_cd.irq_present_due != 0 ? cd_cycles_until(g_cd.irq_present_due) : 0;
    out->pending_active = static_cast<uint32_t>(g_cd.pending.active);
    out->pending_cycles = static_cast<uint32_t>(pending_cycles());
    out->pending_scheduled = static_cast<uint32_t>(g_cd.pending.scheduled);
    out->speed_divisor = static_cast<uint32_t>(g_disc_speed_divisor);
    out->i_stat = i_stat;
    out->last_sector_lba = static_cast<uint32_t>(g_cd.last_sector_lba);
    out->last_sector_size = static_cast<uint32_t>(g_cd.last_sector_size);
    out->last_sector_frame = g_cd.last_sector_frame;
    out->last_sector_mode = g_cd.last_sector_mode;
    out->last_sector_have_raw = g_cd.last_sector_have_raw;
    out->int1_pended = g_cd.int1_pended;
    out->int1_lost = g_cd.int1_lost;
    out->ring_starved = g_cd.ring_starved;
    out->ring_dropped = g_cd.ring_dropped;
    out->accel_consumer_waits = g_cd.accel_consumer_waits;
    out->accel_consumer_wait_cycles = g_cd.accel_consumer_wait_cycles;
    out->pending_dataready = g_cd.pending_dataready;
    return out;
}

uint64_t cdrom_get_dataready_fires(void) { return g_cd.dataready_fires; }

//---- timing probes -----------------------------------------------------------------------------------
int64_t cd_timing_open(int32_t lba)
{
    PsxCdromTimingRecord* t = ring(s_timing, CDROM_TIMING_RECORDS);
    const uint64_t n = s_timing_total++;
    if (t == nullptr) return static_cast<int64_t>(n);
    PsxCdromTimingRecord& r = t[n % CDROM_TIMING_RECORDS];
    std::memset(&r, 0, sizeof r);
    const uint64_t now = cd_now();
    r.seq = n;
    // With no scheduled time the sector counts as due right now, which the statistics take as
    // exactly on time.
    r.due_cycle = g_cd.timing_next_due != 0 ? g_cd.timing_next_due : now;
    r.service_cycle = now;
    r.frame = frame_low();
    r.lba = lba;
    return static_cast<int64_t>(n);
}

// The bits as cdrom_timing_stats_json counts them: 0x01 data sector, 0x02 DMA refill, 0x04 pended,
// 0x08 lost, 0x10 interrupt armed, 0x20 exposed to the interrupt controller. A record already
// overwritten is left out without notice.
void cd_timing_mark(int64_t seq, uint8_t flags)
{
    if (PsxCdromTimingRecord* r = timing_at(seq)) r->flags |= flags;
}

void cd_timing_mark_armed(int64_t seq)
{
    PsxCdromTimingRecord* r = timing_at(seq);
    if (r == nullptr) return;
    r->flags |= 0x10;
    r->armed_cycle = cd_now();
    // Ties the next exposure to this sector. Arming another sector first moves the link to that
    // one.
    s_timing_irq_seq = seq;
}

void cd_timing_mark_exposed(void)
{
    PsxCdromTimingRecord* r = timing_at(s_timing_irq_seq);
    // Only the first exposure is timed. Later calls for the same sector must not push its time
    // back.
    if (r == nullptr || (r->flags & 0x20)) return;
    r->flags |= 0x20;
    r->exposed_cycle = cd_now();
}

// The probe is used directly as an index and must be below CD_PROBE_COUNT. The sum is unsigned, so
// delays are expected not to be negative.
void cd_probe_add(CdProbe probe, int64_t delay)
{
    ++s_probe_count[probe];
    s_probe_cycles[probe] += static_cast<uint64_t>(delay);
}

void cd_note_stream_start(void) { ++s_stream_starts; }

// Starts a new statistics window and returns its starting cycle. Records are not cleared and
// numbering goes on, so sequence numbers already handed out stay valid.
uint64_t cdrom_timing_reset(void)
{
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
    s_stream_starts = 0;
    s_timing_reset_seq = s_timing_total;
    s_timing_reset_cycle = cd_now();
    return s_timing_reset_cycle;
}

uint64_t cdrom_timing_total(void) { return s_timing_total; }

int cdrom_timing_record(uint64_t seq, PsxCdromTimingRecord* out)
{
    // The range test is done unsigned, before the cast, so a huge number cannot turn negative on
    // the way to timing_at.
    if (out == nullptr || seq >= s_timing_total) return 0;
    const PsxCdromTimingRecord* r = timing_at(static_cast<int64_t>(seq));
    if (r == nullptr) return 0;
    *out = *r;
    return 1;
}

// Builds the statistics from the records since the last reset that are still in the ring. The text
// is a run of JSON members without the enclosing braces, which the caller has to supply. The
// return value is the length snprintf needed, so a value of size or more means the text was cut.
int cdrom_timing_stats_json(char* buf, int size)
{
    // The format uses %llu, while uint64_t is plain unsigned long on some platforms, so each
    // argument is converted.
    typedef unsigned long long ull;
    const uint64_t total = s_timing_total;
    const uint64_t records = total - s_timing_reset_seq;
    // Records in the window beyond the ring's capacity have been overwritten. They count as
    // records but cannot enter the sums below.
    const uint64_t dropped = records > CDROM_TIMING_RECORDS ? records - CDROM_TIMING_RECORDS : 0;
    uint64_t first = s_timing_reset_seq;
    // Moves the start up to the oldest record still held, so the loop runs over one ring's worth
    // at most.
    if (total > CDROM_TIMING_RECORDS && first < total - CDROM_TIMING_RECORDS) first = total - CDROM_TIMING_RECORDS;

    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    uint64_t pended = 0, lost = 0, refills = 0, min_due = 0, max_service = 0;
    bool any = false;
    for (uint64_t s = first; s < total; ++s) {
        const PsxCdromTimingRecord* r = timing_at(static_cast<int64_t>(s));
        if (r == nullptr || !(r->flags & 0x01)) continue;
        ++data;
        // For an early sector this unsigned difference wraps to a huge value, so it is used only
        // where is_early is false.
        const uint64_t d = r->due_cycle, sv = r->service_cycle, diff = sv - d;
        const bool is_early = sv < d;
        if (is_early) ++early;
        else if (d < sv) ++late;
        else ++exact;
        if (!is_early) {
            // Sectors exactly on time add 0 here, so dividing by late below gives the average over
            // late sectors alone.
            late_sum += diff;
            if (diff > late_max) late_max = diff;
            // The bins are exact, up to 64, up to 1024, up to 5000, and above. A sector 100 cycles
            // late falls in the third.
            if (diff == 0) ++bins[0];
            else if (diff <= 64) ++bins[1];
            else if (diff <= 1024) ++bins[2];
            else if (diff <= 5000) ++bins[3];
            else ++bins[4];
        }
        if (r->flags & 0x10) {
            ++armed;
            // Both delays are measured from the moment the sector was serviced, not from when it
            // was due, so lateness is not counted twice.
            const uint64_t a = r->armed_cycle - sv;
            arm_sum += a;
            if (a > arm_max) arm_max = a;
        }
        if (r->flags & 0x20) {
            ++exposed;
            const uint64_t e = r->exposed_cycle - sv;
            exp_sum += e;
            if (e > exp_max) exp_max = e;
            // Counts exposures that took longer than one sector lasts at single speed.
            if (e > static_cast<uint64_t>(CD_SECTOR_CYCLES)) ++exp_over;
        }
        if (r->flags & 0x04) ++pended;
        if (r->flags & 0x08) ++lost;
        if (r->flags & 0x02) ++refills;
        if (!any || d < min_due) min_due = d;
        if (!any || sv > max_service) max_service = sv;
        any = true;
    }
    // From the earliest due time to the latest service time. The comparison keeps the unsigned
    // subtraction from wrapping when all the sectors were early.
    const uint64_t span = any && max_service >= min_due ? max_service - min_due : 0;
    uint64_t latency = 0;
    // Adds up the delays of all probes. Delays that overlap in time are counted in full, which
    // makes the sum an upper bound.
    for (uint64_t c : s_probe_cycles) latency += c;

    // Without a buffer nothing is written and the length needed is returned.
    char* out = buf != nullptr && size > 0 ? buf : nullptr;
    // snprintf accepts a null buffer only together with a size of 0.
    const size_t cap = out != nullptr ? static_cast<size_t>(size) : 0;
    return std::snprintf(
        out, cap,
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        ull(s_stream_starts), ull(records), ull(dropped), ull(data), ull(exact), ull(early), ull(late),
        ull(late ? late_sum / late : 0), ull(late_max), ull(bins[0]), ull(bins[1]), ull(bins[2]), ull(bins[3]),
        ull(bins[4]), ull(armed), ull(armed ? arm_sum / armed : 0), ull(arm_max), ull(exposed),
        ull(exposed ? exp_sum / exposed : 0), ull(exp_max), ull(exp_over), ull(pended), ull(lost), ull(refills),
        ull(span), ull(cd_now() - s_timing_reset_cycle), ull(s_probe_count[CD_PROBE_READ_START]),
        ull(s_probe_cycles[CD_PROBE_READ_START]), ull(s_probe_count[CD_PROBE_PAUSE]),
        ull(s_probe_cycles[CD_PROBE_PAUSE]), ull(s_probe_count[CD_PROBE_SEEK]), ull(s_probe_cycles[CD_PROBE_SEEK]),
        ull(s_probe_count[CD_PROBE_MOTOR]), ull(s_probe_cycles[CD_PROBE_MOTOR]), ull(s_probe_count[CD_PROBE_STOP]),
        ull(s_probe_cycles[CD_PROBE_STOP]), ull(latency));
}

//---- switches and bisect lines -----------------------------------------------------------------------
namespace {

bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    // Only the first character counts: unset, empty, "0" and "01" are off, while "1" and "no" are
    // both on.
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// Writes bytes as comma-separated hex, or "-" for none, so the field in the log line is never
// blank.
void hex_list(char* out, size_t cap, const uint8_t* b, int32_t n)
{
    if (n <= 0 || b == nullptr) {
        std::snprintf(out, cap, "-");
        return;
    }
    size_t at = 0;
    out[0] = '\0';
    // A step needs up to four bytes: a comma, two digits and the terminator. Sixteen bytes take 47
    // characters, which fits the 64-byte buffers of cd_bisect_cmd_log.
    for (int32_t i = 0; i < n && at + 4 < cap; ++i)
        at += static_cast<size_t>(std::snprintf(out + at, cap - at, i ? ",%02x" : "%02x", b[i]));
}

}  // namespace

bool cd_dma_trace_enabled(void)
{
    static int s_on = -1;   // read once, at the first DMA word
    if (s_on < 0) s_on = env_on("PSX_CD_DMA_TRACE") ? 1 : 0;
    return s_on == 1;
}

// Prints one line per command with the drive state and the timing, so that the logs of two netplay
// peers can be compared. It only reads state and returns at once when bisecting is off.
void cd_bisect_cmd_log(const char* tag, uint8_t cmd, const uint8_t* params, int32_t count)
{
    if (!psx_netplay_cd_bisect_active()) return;
    char ps[64], rs[64];
    const int32_t pc = count < 0 ? 0 : count > 16 ? 16 : count;
    const int32_t rc = g_cd.response_count < 0 ? 0 : g_cd.response_count > 16 ? 16 : g_cd.response_count;
    hex_list(ps, sizeof ps, params, pc);
    hex_list(rs, sizeof rs, g_cd.response, rc);
    // Turns the seek target into an LBA by taking off the 150-sector lead: 00:02:00 gives 0.
    const int32_t seek = g_cd.seek_min * 4500 + g_cd.seek_sec * 75 + g_cd.seek_sect - 150;
    int tracks = 0, td = -1;
    // 0x13 asks for the track numbers and 0x14 for a track's start. The line shows what the disc
    // layout gives for them; for other commands tracks stays 0 and td_lba stays -1.
    if (cmd == 0x13) tracks = g_cd.iso != nullptr ? iso_cdda_track_count(g_cd.iso) : 0;
    if (cmd == 0x14 && pc >= 1) {
        if (g_cd.iso == nullptr) td = 0;
        else if (params[0] == 0 || params[0] == 0xAA) td = static_cast<int>(iso_cdda_sector_count(g_cd.iso));
        else td = static_cast<int>(iso_cdda_track_start_lba(g_cd.iso, (params[0] >> 4) * 10 + (params[0] & 15)));
    }
    std::fprintf(stderr,
                 "vandrosel: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, psx_netplay_sim_tick(), static_cast<unsigned long long>(cd_now()),
                 interrupts_get_cycles_since_vblank(), cmd, pc, ps, g_cd.stat, rc, rs, g_cd.irq_flag, g_cd.mode,
                 g_cd.reading ? 1 : 0, g_cd.pending.active ? 1 : 0, pending_cycles(),
                 g_cd.pending.active ? g_cd.pending.cmd : 0, g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect, seek,
                 g_cd.read_min, g_cd.read_sec, g_cd.read_sect, tracks, td, psx_netplay_is_resimulating());
    // Pushes the line out before emulation goes on, so it is not lost if the run ends abruptly.
    std::fflush(stderr);
}

// Logs the start of a read with its first delay. It has its own environment switch, looked up on
// the first call and kept, so later changes to the variable have no effect.
void cd_bisect_read_arm(int32_t first_delay)
{
    static int s_on = -1;
    if (s_on < 0) s_on = env_on("PSX_RB_CD_BISECT") ? 1 : 0;
    if (s_on != 1) return;
    std::fprintf(stderr,
                 "vandrosel: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 static_cast<unsigned long long>(cd_now()), interrupts_get_cycles_since_vblank(), first_delay,
                 g_cd.mode, g_disc_speed_divisor, g_cd.read_cmd, cd_read_lba(), g_cd.read_min, g_cd.read_sec,
                 g_cd.read_sect, g_cd.irq_flag,
                 g_cd.irq_present_due != 0 ? static_cast<int>(cd_cycles_until(g_cd.irq_present_due)) : 0);
    std::fflush(stderr);
}

// These have external linkage, unlike the state in the unnamed namespaces above. Static storage
// starts the count at zero.
uint32_t g_cd_overwrite_count;
PsxCdOverwrite g_cd_overwrite_first, g_cd_overwrite_last;
