// cdrom_read.cpp - the drive's data path: ReadN/ReadS streams on their
// sector period, the routing of each sector (XA audio, data, or nowhere), the
// eight-slot sector ring, the data FIFO behind port 0x1F801802 and DMA
// channel 3, and the data-ready interrupts deferred while the guest has not
// acknowledged the previous response.
//
// Timing: the first sector of a stream comes two periods after the command,
// then one every period (451,584 cycles at single speed, 225,792 at double).
// A step that overshoots a sector's due cycle shortens the next period by the
// overshoot, so the stream stays on its grid; an overshoot of more than a
// whole period restarts with a full one. Outside audio and movie streams the
// speed divisor (or the instant rate) shortens the delays, and then the read
// also waits, up to one real period, for the guest to take each sector.
//
// The ring's read index always jumps to the newest sector: a guest that falls
// behind loses older sectors (counted), never sees them out of order. All
// buffers are static; a sector costs at most two copies.
#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"
#include "psx_diag.h"


namespace {

uint8_t to_bcd(int32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

uint32_t sector_period(void) { return (g_cd.mode & CD_MODE_DOUBLE_SPEED) ? 225792u : 451584u; }

// Audio and movie streams keep the drive's real timing whatever the divisor.
bool real_timing(void) { return g_cd.xa_stream_active || (g_cd.mode & (CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER)); }

bool fifo_empty(void) { return cd_fifo_empty(); }

bool slot_unconsumed(int32_t s) { return g_cd.ring[s].length > 0 && g_cd.ring[s].count < g_cd.ring[s].length; }

void load_fifo_from(int32_t s)
{
    std::memcpy(&g_cd.fifo, &g_cd.ring[s], sizeof g_cd.fifo);
    g_cd.fifo.count = 0;
    g_cd.ring[s].count = g_cd.ring[s].length;
}

void count_starvation(void)
{
    if (g_cd.ring_read != g_cd.ring_write) ++g_cd.ring_starved;
}

// Reads the sector at absolute MSF (min, sec, sect) into the ring (when it is
// routed to the data path) and the last-sector record. raw, when not null,
// is a 2,352-byte sector supplied by the caller instead of the disc.
int read_sector_at_with_raw(int32_t min, int32_t sec, int32_t sect, const uint8_t* raw)
{
    static uint8_t s_raw[2352];
    static uint8_t s_user_only[2048];
    const int32_t lba = min * 4500 + sec * 75 + sect - 150;

    const uint8_t* user;
    bool have_raw = false;
    // User data: offset 24 of a raw sector, 16 when the sector is Mode 1.
    if (raw != nullptr) {
        std::memcpy(s_raw, raw, sizeof s_raw);
        user = s_raw + iso_raw_user_data_offset(s_raw);
        have_raw = true;
    } else if (g_cd.iso == nullptr || lba < 0) {
        std::memset(s_user_only, 0, sizeof s_user_only);
        user = s_user_only;
    } else if (iso_read_raw_sector(g_cd.iso, static_cast<uint32_t>(lba), s_raw, sizeof s_raw)) {
        user = s_raw + iso_raw_user_data_offset(s_raw);
        have_raw = true;
    } else {
        if (!iso_read_sector(g_cd.iso, static_cast<uint32_t>(lba), s_user_only, sizeof s_user_only))
            std::memset(s_user_only, 0, sizeof s_user_only);
        user = s_user_only;
    }
    if (g_cd.subq_replacements_active && lba >= 0) {
        uint8_t q[12];
        int valid = 0;
        if (iso_read_subq(g_cd.iso, static_cast<uint32_t>(lba), q, sizeof q, &valid) && valid) {
            std::memcpy(g_cd.last_valid_subq, q, sizeof q);
            g_cd.last_valid_subq_available = 1;
        }
    }

    CdSectorInfo info{};
    if (have_raw) {
        info.mode_byte = s_raw[15];
        if (info.mode_byte == 2) {
            info.file = s_raw[16];
            info.channel = s_raw[17];
            info.submode = s_raw[18];
            info.coding = s_raw[19];
        }
    }
    const bool eofa = (info.submode & 0x80) && (info.submode & 0x04);
    const bool rta = info.mode_byte == 2 && (info.submode & 0x40) && (info.submode & 0x04);
    const bool match = info.file == g_cd.filter_file && info.channel == g_cd.filter_channel;
    const bool filter = (g_cd.mode & CD_MODE_XA_FILTER) != 0;
    const bool autopause = (g_cd.mode & CD_MODE_AUTOPAUSE) != 0;

    info.played = cd_maybe_deliver_xa_audio(have_raw ? s_raw : nullptr, lba, info) ? 1 : 0;
    info.audio = (info.submode & 0x04) ? 1 : 0;

    bool end_of_file = false;   // an XA file ended in a sector the filter lets through
    if (info.played) {
        info.delivered = 0;
        end_of_file = eofa && (!filter || match);
    } else if (filter && rta) {
        info.delivered = 0;
        end_of_file = eofa && match;
    } else if (filter) {
        info.delivered = 1;
        end_of_file = eofa && match;
    } else {
        info.delivered = 1;
        end_of_file = eofa;
    }
    if (end_of_file) {
        g_cd.xa_data_end_pending = 1;
        if (autopause) cd_stop_reading();   // the status keeps its reading bit until a command changes it
    }

    int32_t length;
    if (info.delivered) {
        const int32_t s = (g_cd.ring_write + 1) % CD_RING_SLOTS;
        CdSectorBuf& slot = g_cd.ring[s];
        if (slot_unconsumed(s)) ++g_cd.ring_dropped;
        std::memset(slot.data, 0, sizeof slot.data);
        if (!(g_cd.mode & CD_MODE_WHOLE_SECTOR)) {
            std::memcpy(slot.data, user, 2048);
            length = 2048;
        } else if (have_raw) {
            std::memcpy(slot.data, s_raw + 12, CD_SECTOR_BYTES);
            length = CD_SECTOR_BYTES;
        } else {
            // An image without raw sectors: header with the position and
            // mode 2, an empty subheader, then the user data.
            slot.data[0] = to_bcd(min);
            slot.data[1] = to_bcd(sec);
            slot.data[2] = to_bcd(sect);
            slot.data[3] = 2;
            std::memcpy(slot.data + 12, user, 2048);
            length = 2060;
        }
        slot.length = length;
        slot.count = 0;
        g_cd.ring_write = s;
        std::memcpy(g_cd.last_sector_buffer, slot.data, static_cast<size_t>(length));
        cd_burst_note_sector();
        cd_warm_route_note_sector();
    } else {
        std::memcpy(g_cd.last_sector_buffer, user, 2048);
        std::memset(g_cd.last_sector_buffer + 2048, 0, CD_SECTOR_BYTES - 2048);
        length = 2048;
    }
    g_cd.last_sector_lba = lba;
    g_cd.last_sector_size = length;
    g_cd.last_sector_frame = static_cast<uint32_t>(s_frame_count);
    g_cd.last_sector_mode = g_cd.mode;
    g_cd.last_sector_have_raw = have_raw ? 1 : 0;
    g_cd.last_sector_raw_mode = info.mode_byte;
    g_cd.last_sector_xa_file = info.file;
    g_cd.last_sector_xa_channel = info.channel;
    g_cd.last_sector_xa_submode = info.submode;
    g_cd.last_sector_xa_coding = info.coding;
    cd_record_sector_history(lba, length, g_cd.mode, have_raw ? 1 : 0, g_cd.last_sector_buffer, info);
    cd_trace(CD_TR_SECTOR, 0, lba, 0);
    if (!info.delivered)
        cd_trace(CD_TR_NOT_DELIVERED, 0,
                 static_cast<int32_t>(static_cast<uint32_t>(info.file) << 24 | static_cast<uint32_t>(info.channel) << 16 |
                                      static_cast<uint32_t>(info.submode) << 8 | info.coding),
                 0);
    return info.delivered;
}

void advance_read_position(void)
{
    if (++g_cd.read_sect >= 75) {
        g_cd.read_sect = 0;
        if (++g_cd.read_sec >= 60) {
            g_cd.read_sec = 0;
            ++g_cd.read_min;
        }
    }
}

// Reads the sector at the read position, moves the position on, and posts
// its data-ready (or the XA data end it carried). Returns 1 when a response
// was posted.
}  // namespace

bool cd_fifo_empty(void) { return g_cd.fifo.length <= 0 || g_cd.fifo.count >= g_cd.fifo.length; }

int cd_deliver_read_sector_with_raw(const uint8_t* raw)
{
    const int delivered = read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, raw);
    advance_read_position();
    if (g_cd.xa_data_end_pending) {
        g_cd.xa_data_end_pending = 0;
        cd_post_stat(CD_INT_DATA_END);
        return 1;
    }
    if (!delivered) return 0;
    const uint8_t st = g_cd.stat;
    g_cd.ring_read = g_cd.ring_write;
    if ((g_cd.request & 0x80) && fifo_empty() && slot_unconsumed(g_cd.ring_read)) load_fifo_from(g_cd.ring_read);
    cd_post(CD_INT_DATA_READY, &st, 1);
    ++g_cd.dataready_fires;
    return 1;
}

// Delay from one sector to the next: the real period for streams, the
// active warm route's rate, else the period shortened by the divisor in force
// (or one instant-rate sector).
int32_t cd_next_sector_delay(void)
{
    const uint32_t p = sector_period();
    if (real_timing()) return static_cast<int32_t>(p);
    if (cd_warm_route_active()) return cd_warm_route_delay();
    return static_cast<int32_t>(cd_scaled_delay(p));
}

//---- stream control ------------------------------------------------------------------------------
void cd_clear_deferred_dataready(void)
{
    g_cd.pending_dataready = 0;
    g_cd.pending_dataready_stat = 0;
    g_cd.pending_dataready_slot = 0;
    g_cd.pending_present_due = 0;
    g_cd.timing_pending_seq = -1;
}

void cd_stop_reading(void)
{
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.timing_next_due = 0;
    cd_clear_deferred_dataready();
}

void cd_start_read_stream(uint8_t cmd)
{
    cd_stop_cdda();
    g_cd.stat &= static_cast<uint8_t>(~CD_STAT_PLAYING);
    std::memset(&g_cd.fifo, 0, sizeof g_cd.fifo);
    g_cd.request &= 0x7F;
    for (CdSectorBuf& s : g_cd.ring) {
        s.length = 0;
        s.count = 0;
    }
    g_cd.ring_read = g_cd.ring_write = 0;
    cd_clear_deferred_dataready();
    if (g_cd.mode & CD_MODE_XA_ADPCM) {
        cd_reset_xa();
        cd_spu_audio_reset();
    }
    if (g_cd.setloc_pending) {
        g_cd.read_min = g_cd.seek_min;
        g_cd.read_sec = g_cd.seek_sec;
        g_cd.read_sect = g_cd.seek_sect;
    }
    g_cd.setloc_pending = 0;
    g_cd.read_cmd = cmd;

    const uint32_t real = 2 * sector_period();
    int32_t first;
    if (real_timing()) first = static_cast<int32_t>(real);
    else if (cd_warm_route_active()) first = cd_warm_route_delay();
    else first = static_cast<int32_t>(cd_scaled_delay(real));
    g_cd.read_delay = first;
    g_cd.stat = static_cast<uint8_t>((g_cd.stat & 0x7F) | CD_STAT_READING);
    g_cd.timing_next_due = cd_now() + static_cast<uint64_t>(first);
    g_cd.reading = 1;
    cd_probe_add(CD_PROBE_READ_START, first);
    cd_note_stream_start();
    event_ring_record_aux(9, 18, first);
    cd_bisect_read_arm(first);
}

bool cd_read_continues_current_stream(void)
{
    if (!g_cd.reading) return false;
    if (g_cd.setloc_pending &&
        g_cd.read_min * 4500 + g_cd.read_sec * 75 + g_cd.read_sect != g_cd.setloc_lba + 150)
        return false;
    g_cd.setloc_pending = 0;
    cd_post_stat(CD_INT_ACK);
    return true;
}

void cd_deliver_restored_read(void)
{
    if (!g_cd.reading) return;
    if (!read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr)) {
        advance_read_position();
        return;
    }
    advance_read_position();
    const uint8_t st = g_cd.stat;
    g_cd.ring_read = g_cd.ring_write;
    if ((g_cd.request & 0x80) && fifo_empty()) load_fifo_from(g_cd.ring_read);
    cd_post(CD_INT_DATA_READY, &st, 1);
}

//---- the step ------------------------------------------------------------------------------------
// Mirrors the decisions of cd_advance_reading below for a stretch with no
// guest access but status reads.
uint64_t cd_reading_quiet_until(uint64_t synced, bool* countdown)
{
    *countdown = false;
    uint64_t until = UINT64_MAX;
    if (g_cd.pending_dataready && g_cd.irq_flag == 0) {   // the deferred data-ready goes out at its grace's end
        if (g_cd.pending_present_due == 0 || g_cd.pending_present_due <= synced) return 0;
        until = g_cd.pending_present_due;
    }
    if (!g_cd.reading) return until;
    if (cd_warm_route_active() && (g_cd.pending_dataready || (g_cd.irq_flag != 0 && !cd_dma_active()))) return until;
    const uint32_t period = sector_period();
    const bool guest_busy = g_cd.pending_dataready || (g_cd.irq_flag != 0 && !cd_dma_active());
    if (!real_timing() && !(g_cd.mode & CD_MODE_WHOLE_SECTOR) && g_disc_speed_divisor != 1 && guest_busy &&
        g_cd.accel_block_accum < static_cast<int32_t>(period)) {
        const uint64_t wait = static_cast<uint64_t>(period) - static_cast<uint64_t>(g_cd.accel_block_accum);
        return until < synced + wait ? until : synced + wait;   // then the countdown starts
    }
    if (g_cd.read_delay < 1) return 0;
    *countdown = true;
    const uint64_t sector = synced + static_cast<uint64_t>(g_cd.read_delay);
    return until < sector ? until : sector;
}

void cd_advance_reading(uint32_t cycles)
{
    const uint64_t now = cd_now();
    // A deferred data-ready goes out once the guest has acknowledged the
    // response that held it and its 500-cycle grace has passed.
    if (g_cd.pending_present_due != 0 && now >= g_cd.pending_present_due) g_cd.pending_present_due = 0;
    if (g_cd.pending_dataready && g_cd.pending_present_due == 0 && g_cd.irq_flag == 0) {
        const uint8_t st = g_cd.pending_dataready_stat;
        const int32_t slot = g_cd.pending_dataready_slot;
        const int64_t seq = g_cd.timing_pending_seq;
        cd_clear_deferred_dataready();
        g_cd.ring_read = slot;
        if ((g_cd.request & 0x80) && fifo_empty() && slot_unconsumed(slot)) load_fifo_from(slot);
        cd_post(CD_INT_DATA_READY, &st, 1);
        cd_timing_mark_armed(seq);
        ++g_cd.dataready_fires;
    }
    if (!g_cd.reading) return;

    if (cd_warm_route_active() && (g_cd.pending_dataready || (g_cd.irq_flag != 0 && !cd_dma_active()))) {
        cd_warm_route_note_wait(cycles);   // the route waits for the guest to take its sector
        return;
    }

    const uint32_t period = sector_period();
    const bool guest_busy = g_cd.pending_dataready || (g_cd.irq_flag != 0 && !cd_dma_active());
    if (!real_timing() && !(g_cd.mode & CD_MODE_WHOLE_SECTOR) && g_disc_speed_divisor != 1 && guest_busy &&
        g_cd.accel_block_accum < static_cast<int32_t>(period)) {
        // Accelerated reads wait for the guest to take each sector, for up
        // to one real period.
        ++g_cd.accel_consumer_waits;
        g_cd.accel_consumer_wait_cycles += cycles;
        const int64_t acc = static_cast<int64_t>(g_cd.accel_block_accum) + cycles;
        g_cd.accel_block_accum = acc > INT32_MAX ? INT32_MAX : static_cast<int32_t>(acc);
        return;
    }

    int64_t left = static_cast<int64_t>(g_cd.read_delay) - cycles;
    if (left < INT32_MIN) left = INT32_MIN;
    g_cd.read_delay = static_cast<int32_t>(left);
    if (g_cd.read_delay >= 1) return;

    const int64_t seq = cd_timing_open(cd_read_lba());
    if (g_cd.irq_flag != 0 && cd_dma_active()) {
        // DMA is draining the FIFO: refill it without a new interrupt.
        const int delivered = read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr);
        advance_read_position();
        if (delivered) {
            g_cd.ring_read = g_cd.ring_write;
            if ((g_cd.request & 0x80) && fifo_empty()) load_fifo_from(g_cd.ring_read);
            cd_timing_mark(seq, 0x03);
        }
    } else if (g_cd.irq_flag != 0) {
        const int delivered = read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr);
        advance_read_position();
        if (delivered) {
            if (g_cd.pending_dataready) {
                ++g_cd.int1_lost;
                cd_trace(CD_TR_DEFERRED_REPLACED, 0, g_cd.last_sector_lba, 0);
                cd_timing_mark(g_cd.timing_pending_seq, 0x08);
            }
            ++g_cd.int1_pended;
            g_cd.pending_dataready = 1;
            g_cd.pending_dataready_stat = g_cd.stat;
            g_cd.pending_dataready_slot = g_cd.ring_write;
            g_cd.timing_pending_seq = seq;
            cd_timing_mark(seq, 0x05);
        }
    } else {
        if (!fifo_empty()) cd_trace(CD_TR_LID_OPEN_OVERRUN, 0, g_cd.fifo.count, 0);
        const uint64_t fires = g_cd.dataready_fires;
        if (cd_deliver_read_sector_with_raw(nullptr)) {
            if (g_cd.dataready_fires != fires) cd_timing_mark(seq, 0x01);
            cd_timing_mark_armed(seq);
        }
    }
    if (!g_cd.reading) return;   // the sector ended the stream (auto-pause)

    g_cd.accel_block_accum = 0;
    const int32_t f = cd_next_sector_delay();
    const int64_t next = static_cast<int64_t>(g_cd.read_delay) + f;
    if ((real_timing() || cd_warm_route_active()) ? next <= 0 : next < 1) g_cd.read_delay = f;
    else g_cd.read_delay = static_cast<int32_t>(next);
    g_cd.timing_next_due = now + static_cast<uint64_t>(g_cd.read_delay);
}

//---- data FIFO -----------------------------------------------------------------------------------
bool cd_data_fifo_status(void)
{
    if (!(g_cd.request & 0x80)) return false;
    if (!fifo_empty()) return true;
    count_starvation();
    return false;
}

uint32_t cd_data_port_read(void)
{
    if ((g_cd.request & 0x80) && !fifo_empty()) return g_cd.fifo.data[g_cd.fifo.count++];
    if (g_cd.request & 0x80) count_starvation();
    return 0;
}

void cd_request_write(uint8_t value)
{
    g_cd.request = value;
    if (value & 0x80) {
        // Setting the bit again reloads the current sector, consumed or not.
        if (fifo_empty() && g_cd.ring[g_cd.ring_read].length > 0) load_fifo_from(g_cd.ring_read);
    } else {
        g_cd.fifo.length = 0;
        g_cd.fifo.count = 0;
    }
}

//---- DMA channel 3 -------------------------------------------------------------------------------
static bool word_available(void) { return g_cd.fifo.count + 4 <= g_cd.fifo.length; }

bool cdrom_dma_ready(void)
{
    if (!(g_cd.request & 0x80)) return false;
    if (!fifo_empty()) return word_available();
    if (cd_dma_active() && slot_unconsumed(g_cd.ring_read)) {
        load_fifo_from(g_cd.ring_read);
        return word_available();
    }
    count_starvation();
    return false;
}

uint32_t cdrom_dma_read(void)
{
    if (!(g_cd.request & 0x80) || g_cd.fifo.length <= 0 || !word_available()) return 0;
    const uint8_t* p = g_cd.fifo.data + g_cd.fifo.count;
    g_cd.fifo.count += 4;
    const uint32_t w = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    if (cd_dma_trace_enabled()) cd_trace(CD_TR_DMA_WORD, 0, static_cast<int32_t>(w), 4);
    return w;
}

int32_t cdrom_dma_sector_word_count(void)
{
    if (g_cd.fifo.length > 0) return (g_cd.fifo.length + 3) / 4;
    return (g_cd.mode & CD_MODE_WHOLE_SECTOR) ? 585 : 512;
}
