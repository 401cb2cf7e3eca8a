// cdrom.cpp - the CD-ROM controller: ports, FIFOs, the command table with its
// responses and second-response delays, interrupt presentation, the queued
// command slot, and the clock entry points.
//
// The controller is idle between responses. A posted response occupies the
// interrupt flag until the guest acknowledges it; meanwhile a new command
// waits in the one queue slot, a due second response waits, and sector
// data-ready interrupts are deferred (cdrom_read.cpp). Every response empties
// the response FIFO first and is presented to the interrupt controller once,
// 5,000 cycles after it was posted, when its type is enabled.
//
// Positions are LBAs from the first sector of track 1; the drive's absolute
// time is LBA + 150 sectors at 75 a second. Commands carry MSF and track
// numbers as packed BCD; the state keeps plain integers.
#include "disc/cdrom.h"

#include <cstring>

#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_interrupts.h"

// Neighbouring services, reached through the wrappers below.
void spu_cd_audio_reset(void);
bool dma_cdrom_transfer_active(void);

// The one drive state, shared by the port handlers, the clock entry points and the cd_ functions
// called here. Both a guest port access and cdrom_advance can change it, so code that calls out
// must not rely on values it read earlier.
CdromState g_cd;

// The divisor in force. 1, 2 and 4 divide the real delays, while 0 selects the instant rate, for
// which cd_scaled_delay ignores the real delay.
int32_t g_disc_speed_divisor = 1;
// Only stored until cdrom_notify_game_started copies it into g_disc_speed_divisor.
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;

//---- services --------------------------------------------------------------------------------------
uint64_t cd_now(void) { return psx_get_cycle_count(); }   // with the open batch
bool     cd_dma_active(void) { return dma_cdrom_transfer_active(); }
void     cd_spu_audio_reset(void) { spu_cd_audio_reset(); }
static void raise_line2(uint32_t flag) { psx_irq_raise(2, flag); }
static void note_event(int32_t kind, int32_t source, int32_t value) { event_ring_record_aux(kind, source, value); }

// The largest 32-bit value, so min_u32 lets any real deadline replace it. cd_cycles_until stops at
// 0x7FFFFFFF and cannot be mistaken for it.
static constexpr uint32_t NO_EVENT = 0xFFFFFFFF;
static constexpr uint64_t IRQ_PRESENT_DELAY = CD_IRQ_PRESENT_CYCLES;
static constexpr uint32_t MOTOR_DELAY = 30000;
static constexpr uint32_t SEEK_FAR_DELAY = 1806336;
static constexpr uint32_t SEEK_NEAR_DELAY = 2048;
static constexpr uint32_t INIT_DELAY = 131072;
static constexpr uint32_t GETID_DELAY = 33868;
static constexpr uint32_t READTOC_DELAY = CD_READTOC_CYCLES;

// Holds two decimal digits, so v must be 0 to 99: 74 becomes 7 * 16 + 4 = 0x74.
uint8_t cd_to_bcd(int32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }
static uint8_t to_bcd(int32_t v) { return cd_to_bcd(v); }

// A deadline already reached gives 0, and a very distant one is cut to 0x7FFFFFFF so that the
// 64-bit difference never wraps when narrowed.
uint32_t cd_cycles_until(uint64_t due)
{
    const uint64_t now = cd_now();
    if (due <= now) return 0;
    const uint64_t d = due - now;
    return d > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(d);
}
// Does no digit check of its own; cmd_setloc runs bcd_valid on its bytes first.
static int32_t from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
static bool    bcd_valid(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

// Writes three BCD bytes from a non-negative absolute sector count, with 4,500 sectors to the
// minute. 5,000 gives minute 1, second 66 % 60 = 6 and sector 50, stored as 01 06 50.
static void put_msf(uint8_t* p, int32_t abs_sectors)
{
    p[0] = to_bcd(abs_sectors / 4500);
    p[1] = to_bcd((abs_sectors / 75) % 60);
    p[2] = to_bcd(abs_sectors % 75);
}

// The position fields hold absolute time, so 00:02:00 is LBA 0 and anything earlier comes out
// negative, down to -150. Callers that need an unsigned or BCD value clamp it first.
int32_t cd_read_lba(void) { return g_cd.read_min * 4500 + g_cd.read_sec * 75 + g_cd.read_sect - 150; }
static int32_t seek_lba(void) { return g_cd.seek_min * 4500 + g_cd.seek_sec * 75 + g_cd.seek_sect - 150; }
// An open lid counts as no disc although the image stays open in g_cd.iso, so closing the lid
// brings the disc back without reopening it.
bool cd_disc_present(void) { return g_cd.iso != nullptr && !g_cd.lid_open; }

// Delays of the accelerated paths: divided by the divisor in force, or one
// instant-rate sector when it is 0; never below 500 cycles.
uint32_t cd_scaled_delay(uint32_t real)
{
    // With divisor 4 a 30,000-cycle delay becomes 7,500. With divisor 0 and the starting rate of
    // 32 every delay becomes 564,480 / 32 = 17,640, even the near seek's 2,048.
    uint32_t d;
    if (g_disc_speed_divisor != 0) d = real / static_cast<uint32_t>(g_disc_speed_divisor);
    else d = 564480u / static_cast<uint32_t>(g_instant_max_per_frame > 0 ? g_instant_max_per_frame : 1);
    return d < 500 ? 500 : d;
}

//---- interrupt presentation ----------------------------------------------------------------------
// Raises line 2 for the current response once its presentation time has come,
// when its type is enabled and it has not been raised yet.
// Right after a posting (fire) a masked type is traced.
static void present_cdrom_irq(bool fire = false)
{
    if (g_cd.irq_present_due != 0 && cd_now() < g_cd.irq_present_due) return;
    // The flag holds a response type as a number and is tested bit by bit against the enable mask:
    // type 3 passes with enable 0x01 or 0x02 but not with 0x04. A masked response is not dropped,
    // and a later call can still raise it once the guest enables it.
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) == 0) {
        if (fire && g_cd.irq_flag != 0) cd_trace(CD_TR_MASKED, 0, g_cd.irq_flag, 0);
        return;
    }
    // Limits each response to one raise. cd_post clears the mark for a new response, and
    // acknowledge clears it when the flag becomes free.
    if (g_cd.intc_latched) return;
    raise_line2(g_cd.irq_flag);
    g_cd.intc_latched = 1;
    g_cd.intc_latched_generation = g_cd.irq_generation;
    event_ring_record(3, 2);
    cd_trace(CD_TR_PRESENTED, 0, g_cd.irq_flag, 0);
    if ((g_cd.irq_flag & 7) == CD_INT_DATA_READY) cd_timing_mark_exposed();
}

// Replaces whatever response is there without looking at the flag, so the command and
// second-response paths come here only when irq_flag is 0. Counts above 16 are cut to the FIFO's
// size.
void cd_post(uint8_t type, const uint8_t* bytes, int32_t count)
{
    g_cd.response_count = 0;
    g_cd.response_read = 0;
    if (count > 16) count = 16;
    if (count > 0) std::memcpy(g_cd.response, bytes, static_cast<size_t>(count));
    g_cd.response_count = count;
    g_cd.irq_flag = type;
    // A new generation and a cleared latch make this a fresh response, even when its type equals
    // the previous one; otherwise present_cdrom_irq would take it as already raised.
    ++g_cd.irq_generation;
    g_cd.intc_latched = 0;
    g_cd.irq_present_due = cd_now() + IRQ_PRESENT_DELAY;
    cd_trace(CD_TR_RESPONSE, 0, type, 0);
    note_event(10, 19, type);
    present_cdrom_irq(true);
}

// The status byte is sampled now, so a change to g_cd.stat must come before this call to be seen
// by the guest. cmd_getstat uses the opposite order to report a bit once and then drop it.
void cd_post_stat(uint8_t type)
{
    const uint8_t b = g_cd.stat;
    cd_post(type, &b, 1);
}

static void ack(const uint8_t* bytes, int32_t count) { cd_post(CD_INT_ACK, bytes, count); }
static void ack_stat(void) { cd_post_stat(CD_INT_ACK); }
static void error1(uint8_t s) { cd_post(CD_INT_ERROR, &s, 1); }
// Callers OR the error bits into the argument, not into g_cd.stat, so the error shows in this one
// response and does not stick to later ones.
static void error2(uint8_t s, uint8_t code)
{
    const uint8_t b[2] = {s, code};
    cd_post(CD_INT_ERROR, b, 2);
}

// Fills the single second-response slot. The delay runs from the command itself, not from the
// guest's acknowledgement of the first response; process_pending delivers it once it is due and
// the flag is free.
static void schedule_second(uint8_t cmd, uint64_t delay)
{
    switch (cmd) {
    case 0x07: cd_probe_add(CD_PROBE_MOTOR, static_cast<int64_t>(delay)); break;
    case 0x08: cd_probe_add(CD_PROBE_STOP, static_cast<int64_t>(delay)); break;
    case 0x09: cd_probe_add(CD_PROBE_PAUSE, static_cast<int64_t>(delay)); break;
    case 0x15:
    case 0x16: cd_probe_add(CD_PROBE_SEEK, static_cast<int64_t>(delay)); break;
    default: break;
    }
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.scheduled = 1;
    g_cd.pending.due = cd_now() + delay;
}

//---- shared stops --------------------------------------------------------------------------------
void cd_reset_xa(void)
{
    g_cd.xa_stream_active = 0;
    g_cd.xa_stream_file = 0xFF;
    g_cd.xa_stream_channel = 0xFF;
    g_cd.xa_stream_coding = 0xFF;
    std::memset(g_cd.xa_hist, 0, sizeof g_cd.xa_hist);
}

// Leaves g_cd.stat alone: Stop, Pause and Seek clear the play bit with their own masks, and Init
// assigns the whole byte.
void cd_stop_cdda(void)
{
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    g_cd.cdda_data_end_pending = 0;
}

//---- delays --------------------------------------------------------------------------------------
static uint32_t motor_delay(void) { return g_cd.xa_stream_active ? MOTOR_DELAY : cd_scaled_delay(MOTOR_DELAY); }

// The far flag comes from the last Setloc and is cleared when a seek completes. At divisor 1 the
// choice is 1,806,336 cycles or 2,048.
static uint32_t seek_delay(void) { return cd_scaled_delay(g_cd.setloc_seek_far ? SEEK_FAR_DELAY : SEEK_NEAR_DELAY); }

// Time from Pause to its second response: grows with the distance into the
// disc and doubles at single speed. Computed in 64 bits: X * 42,596 passes
// 2^32 about eleven minutes into a disc.
static uint64_t pause_delay(void)
{
    // A running read gives the read position; otherwise a status that still shows reading or
    // playing gives the last delivered sector. An idle drive answers after a flat 5,000 cycles.
    int64_t x;
    if (g_cd.reading) x = cd_read_lba();
    else if (g_cd.stat & (CD_STAT_READING | CD_STAT_PLAYING)) x = g_cd.last_sector_lba;
    else return 5000;
    if (x < 0) x = 0;
    // For sector 4,500 this is 42,596 + 1,124,584 = 1,167,180 cycles, or 2,334,360 at single
    // speed. The result is not passed through cd_scaled_delay, so the speed divisor does not
    // shorten it.
    uint64_t d = static_cast<uint64_t>(x) * 42596u / 4500u + 1124584u;
    if (!(g_cd.mode & CD_MODE_DOUBLE_SPEED)) d *= 2;
    return d;
}

//---- commands ------------------------------------------------------------------------------------
static void cmd_getstat(void)
{
    // With the lid open the shell bit is set and the latch is left alone, so the opening is still
    // reported by the first Getstat after the lid closes.
    if (g_cd.iso != nullptr && g_cd.lid_open) {
        g_cd.stat |= CD_STAT_SHELL_OPEN;
        ack_stat();
    } else if (g_cd.iso != nullptr) {
        g_cd.stat |= CD_STAT_MOTOR;
        ack_stat();
        // Cleared after the ack, so the guest sees the shell bit once more after the lid has
        // closed and the next Getstat reports it gone.
        if (g_cd.shell_latch) {
            g_cd.shell_latch = 0;
            g_cd.stat &= static_cast<uint8_t>(~CD_STAT_SHELL_OPEN);
        }
    } else {
        // Without an image the bit is set again on each Getstat, so the clearing below lasts only
        // until the next one.
        g_cd.stat |= CD_STAT_SHELL_OPEN;
        ack_stat();
        if (!g_cd.lid_open && g_cd.shell_latch) {
            g_cd.shell_latch = 0;
            g_cd.stat &= static_cast<uint8_t>(~CD_STAT_SHELL_OPEN);
        }
    }
}

static void cmd_setloc(const uint8_t* p, int32_t n)
{
    // Too few parameters are acknowledged but change nothing.
    if (n < 3) return ack_stat();
    // Valid BCD bytes sort like the numbers they stand for, so the limits compare directly: second
    // 0x59 and sector 0x74 pass, 0x60 and 0x75 are refused. The refusal comes before any position
    // field is written.
    if (!bcd_valid(p[0]) || !bcd_valid(p[1]) || !bcd_valid(p[2]) || p[0] > 0x99 || p[1] > 0x59 || p[2] > 0x74)
        return error2(g_cd.stat | CD_STAT_ERROR, 0x10);
    // Must be read before the seek fields change, because seek_lba() computes from them. The last
    // delivered sector is preferred; when it is negative the previous target stands in.
    const int32_t here = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : seek_lba();
    g_cd.seek_min = static_cast<uint8_t>(from_bcd(p[0]));
    g_cd.seek_sec = static_cast<uint8_t>(from_bcd(p[1]));
    g_cd.seek_sect = static_cast<uint8_t>(from_bcd(p[2]));
    const int32_t target = seek_lba();
    g_cd.setloc_lba = target;
    g_cd.setloc_pending = 1;
    // A jump of up to 16 sectors in either direction is near: from LBA 1,000, target 1,016 gets
    // the short delay and 1,017 the long one.
    const int32_t dist = here > target ? here - target : target - here;
    g_cd.setloc_seek_far = dist > 16 ? 1 : 0;
    cd_warm_route_on_setloc(target);
    ack_stat();
}

// Keeps bits 0, 2, 3 and 4, drops the read and seek bits, and sets motor and play: 0x22 becomes
// 0x82.
static void start_cdda_status(void) { g_cd.stat = static_cast<uint8_t>((g_cd.stat & 0x1D) | 0x82); }

static void cmd_play(const uint8_t* p, int32_t n)
{
    if (!cd_disc_present()) return error1(g_cd.stat | CD_STAT_ERROR);
    int32_t track;
    uint32_t start;
    // A non-zero track parameter selects that track's start. A missing or zero one plays from the
    // Setloc target, which may lie in the middle of a track.
    if (n >= 1 && p[0] != 0) {
        track = from_bcd(p[0]);
        if (track > iso_cdda_track_count(g_cd.iso) || !iso_cdda_track_is_audio(g_cd.iso, track))
            return error2(g_cd.stat | CD_STAT_ERROR, 0x10);
        start = iso_cdda_track_start_lba(g_cd.iso, track);
    } else {
        int32_t s = g_cd.setloc_lba >= 0 ? g_cd.setloc_lba : seek_lba();
        if (s < 0) s = 0;
        start = static_cast<uint32_t>(s);
        const int32_t count = iso_cdda_track_count(g_cd.iso);
        // Picks the last track whose pregap begins at or before the start. If track 2's pregap
        // begins at 10,000, a start of 10,050 belongs to track 2 even when its audio begins later.
        track = 0;
        for (int32_t t = 1; t <= count; ++t)
            if (iso_cdda_track_pregap_lba(g_cd.iso, t) <= start) track = t;
        if (start < iso_cdda_track_pregap_lba(g_cd.iso, 1) || track == 0 ||
            !iso_cdda_track_is_audio(g_cd.iso, track)) {
            // A start before track 1 or inside a data track is acknowledged with the play status,
            // but this path sets up no audio stream.
            cd_stop_reading();
            g_cd.cdda_data_end_pending = 0;
            start_cdda_status();
            return ack_stat();
        }
    }
    cd_stop_reading();
    cd_spu_audio_reset();
    g_cd.cdda_data_end_pending = 0;
    g_cd.cdda_playing = 1;
    g_cd.cdda_track = track;
    g_cd.cdda_lba = static_cast<int32_t>(start);
    // 451,584 cycles is one seventy-fifth of the 33,868,800 Hz CPU clock, the length of one CD
    // audio sector.
    g_cd.cdda_delay = 451584;
    start_cdda_status();
    ack_stat();
}

static void cmd_read(uint8_t cmd)
{
    if (!cd_disc_present()) return error1(g_cd.stat | CD_STAT_ERROR);
    // A true result ends the command here, so the running stream is not started over.
    if (cd_read_continues_current_stream()) return;
    cd_start_read_stream(cmd);
    // Comes after the start so that the status byte carries whatever cd_start_read_stream left in
    // g_cd.stat.
    ack_stat();
}

static void cmd_getlocl(void)
{
    // Both sources end up as absolute sectors: the delivered LBA needs the 150 added, while the
    // read fields already include it. LBA 0 is reported as 00 02 00.
    int32_t a = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba + 150
                                          : g_cd.read_min * 4500 + g_cd.read_sec * 75 + g_cd.read_sect;
    if (a < 0) a = 0;
    uint8_t b[8];
    put_msf(b, a);
    // A stored mode of 0 is reported as mode 2.
    b[3] = g_cd.last_sector_raw_mode ? g_cd.last_sector_raw_mode : 2;
    b[4] = g_cd.last_sector_xa_file;
    b[5] = g_cd.last_sector_xa_channel;
    b[6] = g_cd.last_sector_xa_submode;
    b[7] = g_cd.last_sector_xa_coding;
    ack(b, 8);
}

static void cmd_getlocp(void)
{
    // Outside CD audio the position is the read position, counted from LBA 0 as track 1.
    int32_t track = 1, pos = cd_read_lba(), start = 0;
    if (g_cd.cdda_playing) {
        track = g_cd.cdda_track;
        pos = g_cd.cdda_lba;
        start = static_cast<int32_t>(iso_cdda_track_start_lba(g_cd.iso, track));
    }
    // For discs with replaced subchannel data. An invalid entry does not overwrite the stored one,
    // so the guest keeps getting the last valid position; until there is one, the computed reply
    // below is used.
    if (g_cd.subq_replacements_active) {
        uint8_t q[12];
        int valid = 0;
        if (pos >= 0 && iso_read_subq(g_cd.iso, static_cast<uint32_t>(pos), q, sizeof q, &valid) && valid) {
            std::memcpy(g_cd.last_valid_subq, q, sizeof q);
            g_cd.last_valid_subq_available = 1;
        }
        if (g_cd.last_valid_subq_available) return ack(g_cd.last_valid_subq + 1, 8);
    }
    // Inside a pregap the position lies before the track's start and the relative time is held at
    // 0. For position 300 with start 0 the relative time is 00:04:00 and the absolute time
    // 00:06:00.
    const int32_t rel = pos - start > 0 ? pos - start : 0;
    const int32_t abs = pos + 150 > 0 ? pos + 150 : 0;
    uint8_t b[8];
    b[0] = to_bcd(track);
    b[1] = 0x01;
    put_msf(b + 2, rel);
    put_msf(b + 5, abs);
    ack(b, 8);
}

static void cmd_gettn(void)
{
    // With no image the reply is still one track, not an error, and the lid is not checked.
    int32_t n = 1;
    if (g_cd.iso != nullptr) {
        n = iso_cdda_track_count(g_cd.iso);
        if (n < 1) n = 1;
    }
    const uint8_t b[3] = {g_cd.stat, 0x01, to_bcd(n)};
    ack(b, 3);
}

static void cmd_gettd(const uint8_t* p, int32_t n)
{
    if (!cd_disc_present()) return error2(g_cd.stat | CD_STAT_ERROR, 0x80);
    int64_t l;
    // Track 0, 0xAA (the lead-out's number) or no parameter asks for the end of the disc.
    if (n < 1 || p[0] == 0 || p[0] == 0xAA) l = iso_cdda_sector_count(g_cd.iso);
    else l = iso_cdda_track_start_lba(g_cd.iso, from_bcd(p[0]));
    int64_t a = l + 150;
    if (a < 0) a = 0;
    // Only minute and second are returned and the sector part is dropped: LBA 5,000 is 5,150
    // absolute, reported as 01 08.
    const uint8_t b[3] = {g_cd.stat, to_bcd(static_cast<int32_t>(a / 4500)), to_bcd(static_cast<int32_t>((a / 75) % 60))};
    ack(b, 3);
}

static void cmd_seek(uint8_t cmd)
{
    // The two extra bits go only into this error response; the drive's state is left as it was.
    if (!cd_disc_present()) return error1(g_cd.stat | 0x05);
    cd_stop_reading();
    cd_reset_xa();
    cd_spu_audio_reset();
    cd_stop_cdda();
    // The read position moves to the target at once, before the seek's delay has passed. Only the
    // status bits and the second response follow the delay.
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    g_cd.stat = static_cast<uint8_t>((g_cd.stat & 0x7F) | CD_STAT_SEEKING);
    ack_stat();
    schedule_second(cmd, seek_delay());
}

// Expects a free interrupt flag: write_command and run_queued check it, because the handlers post
// their first response immediately.
static void exec_command(uint8_t cmd)
{
    cd_trace(CD_TR_COMMAND, 0, cmd, 0);
    note_event(9, 17, cmd);
    // Any command does this, even Getstat. A guest that acknowledges Pause and sends another
    // command before the delay has passed never gets Pause's completion.
    if (g_cd.pending.active) {   // a new command cancels a waiting second response
        g_cd.pending.active = 0;
        cd_trace(CD_TR_CANCEL_REJECT, 0, g_cd.pending.cmd, 0);
    }
    int32_t n = g_cd.param_count;
    if (n < 0) n = 0;
    if (n > 16) n = 16;
    // All 16 bytes are copied whatever the count, so bytes from n onward may be left from an
    // earlier command. Handlers test n before they use a parameter.
    uint8_t p[16];
    std::memcpy(p, g_cd.param, sizeof p);
    g_cd.response_count = 0;
    g_cd.response_read = 0;

    switch (cmd) {
    case 0x01: cmd_getstat(); break;
    case 0x02: cmd_setloc(p, n); break;
    case 0x03: cmd_play(p, n); break;
    case 0x06:
    case 0x1B: cmd_read(cmd); break;
    case 0x07:
        // A motor that is already running is an error with code 0x20, and no second response is
        // scheduled.
        if (g_cd.stat & CD_STAT_MOTOR) {
            error2(g_cd.stat | CD_STAT_ERROR, 0x20);
        } else {
            ack_stat();
            schedule_second(cmd, motor_delay());
        }
        break;
    case 0x08:
        g_cd.stat &= static_cast<uint8_t>(~CD_STAT_PLAYING);
        cd_stop_reading();
        cd_stop_cdda();
        cd_reset_xa();
        cd_spu_audio_reset();
        // Clears the read, seek and play bits but keeps the motor bit, so the first response still
        // shows it running. process_pending clears the motor bit for the second.
        g_cd.stat &= 0x1F;
        ack_stat();
        schedule_second(cmd, motor_delay());
        break;
    case 0x09: {
        // Measured first, because pause_delay looks at the read and play state that the lines
        // below take down.
        const uint64_t delay = pause_delay();
        cd_stop_reading();
        cd_stop_cdda();
        cd_reset_xa();
        cd_spu_audio_reset();
        g_cd.stat &= 0x5F;
        ack_stat();
        schedule_second(cmd, delay);
        break;
    }
    case 0x0A:
        cd_stop_reading();
        cd_stop_cdda();
        cd_spu_audio_reset();
        cd_reset_xa();
        // Assigned, not masked, so no earlier error, seek or play bit survives Init.
        g_cd.stat = cd_disc_present() ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN;
        ack_stat();
        schedule_second(cmd, INIT_DELAY);
        break;
    case 0x0B: g_cd.cd_muted = 1; ack_stat(); break;
    case 0x0C: g_cd.cd_muted = 0; ack_stat(); break;
    case 0x0D:
        // Fewer than two parameters leave the filter unchanged. A new filter also drops the XA
        // stream state built up under the old one.
        if (n >= 2) {
            g_cd.filter_file = p[0];
            g_cd.filter_channel = p[1];
            cd_reset_xa();
        }
        ack_stat();
        break;
    case 0x0E:
        if (n >= 1) {
            g_cd.mode = p[0];
            // Switching XA-ADPCM off ends the current XA stream state and resets the CD audio in
            // the SPU, but does not stop the read.
            if (!(g_cd.mode & CD_MODE_XA_ADPCM)) {
                cd_reset_xa();
                cd_spu_audio_reset();
            }
        }
        ack_stat();
        break;
    case 0x0F: {
        const uint8_t b[5] = {g_cd.stat, g_cd.mode, 0x00, g_cd.filter_file, g_cd.filter_channel};
        ack(b, 5);
        break;
    }
    case 0x10: cmd_getlocl(); break;
    case 0x11: cmd_getlocp(); break;
    case 0x13: cmd_gettn(); break;
    case 0x14: cmd_gettd(p, n); break;
    case 0x15:
    case 0x16: cmd_seek(cmd); break;
    case 0x19:
        if (n >= 1 && p[0] == 0x20) {
            static const uint8_t version[4] = {0x94, 0x09, 0x19, 0xC0};
            ack(version, 4);
        } else {
            ack_stat();
        }
        break;
    case 0x1A: ack_stat(); schedule_second(cmd, GETID_DELAY); break;
    case 0x1E: ack_stat(); schedule_second(cmd, READTOC_DELAY); break;
    default: error1(g_cd.stat | CD_STAT_ERROR); break;
    }

    // Parameters are used up by every command, rejected ones included, so they cannot become part
    // of the next one. The history calls below work from the local copy.
    g_cd.param_count = 0;
    present_cdrom_irq(true);
    cd_record_command_history(CD_TR_COMMAND, cmd, p, n);
    cd_bisect_cmd_log("ISSUE", cmd, p, n);
}

// Delivers the due second response; callers check that it is active, due and
// that the flag is free.
static void process_pending(void)
{
    // The slot is released before anything is posted, so a response is delivered once.
    const uint8_t cmd = g_cd.pending.cmd;
    g_cd.pending.active = 0;
    g_cd.pending.due = 0;
    g_cd.response_count = 0;
    g_cd.response_read = 0;
    switch (cmd) {
    case 0x07: g_cd.stat |= CD_STAT_MOTOR; cd_post_stat(CD_INT_COMPLETE); break;
    case 0x08: g_cd.stat &= 0x1D; cd_post_stat(CD_INT_COMPLETE); break;
    case 0x09: g_cd.stat &= 0xDF; cd_post_stat(CD_INT_COMPLETE); break;
    case 0x0A:
    case 0x1E: cd_post_stat(CD_INT_COMPLETE); break;
    case 0x15:
    case 0x16:
        // The Setloc has been used up: another seek without a new one counts as near and takes the
        // short delay.
        g_cd.setloc_seek_far = 0;
        g_cd.setloc_pending = 0;
        g_cd.stat = static_cast<uint8_t>((g_cd.stat & ~CD_STAT_SEEKING) | CD_STAT_READING);
        cd_post_stat(CD_INT_COMPLETE);
        break;
    case 0x1A:
        // The disc is checked at delivery, not when the command was issued, so a lid opened during
        // the delay turns the reply into an error.
        if (!cd_disc_present()) {
            error2(g_cd.stat | CD_STAT_ID_ERROR, 0x80);
        } else {
            const uint8_t b[4] = {g_cd.stat, 0x00, 0x20, 0x00};
            cd_post(CD_INT_COMPLETE, b, 4);
        }
        break;
    case 0x06:
    case 0x1B: cd_deliver_restored_read(); break;   // restored from a snapshot taken mid-read
    default: break;
    }
    cd_bisect_cmd_log("DONE", cmd, nullptr, 0);
}

// Says only that the time has come. The response may still have to wait for a busy flag, which
// callers test separately.
static bool pending_due(void) { return g_cd.pending.active && cd_now() >= g_cd.pending.due; }

static void run_queued(void)
{
    int32_t n = g_cd.queued.count;
    if (n < 0) n = 0;
    if (n > 16) n = 16;
    // exec_command takes its parameters from g_cd.param, so they are moved there first. The slot
    // is wiped only after the command byte has been saved and before it runs, so the status port
    // no longer shows it as waiting.
    std::memcpy(g_cd.param, g_cd.queued.params, static_cast<size_t>(n));
    g_cd.param_count = n;
    const uint8_t cmd = g_cd.queued.cmd;
    std::memset(&g_cd.queued, 0, sizeof g_cd.queued);
    exec_command(cmd);
}

//---- ports ---------------------------------------------------------------------------------------
static void acknowledge(uint8_t value)
{
    const uint8_t before = g_cd.irq_flag;
    // Only the bits written as 1 are cleared: acknowledging type 3 with 0x07 frees the flag, while
    // 0x01 leaves 2 and the controller stays busy.
    g_cd.irq_flag = static_cast<uint8_t>(g_cd.irq_flag & ~(value & 0x1F));
    if ((before & 0x1F) != 0 && (g_cd.irq_flag & 0x1F) == 0) {
        g_cd.intc_latched = 0;
        // A waiting lid interrupt takes the freed flag first, so a due second response or a queued
        // command has to wait for the next acknowledgement.
        if (g_cd.lid_irq_pending && g_cd.irq_flag == 0) {
            g_cd.stat = 0x11;
            const uint8_t b[2] = {0x11, 0x08};
            cd_post(CD_INT_ERROR, b, 2);
            g_cd.lid_irq_pending = 0;
        }
    }
    if (value & 0x40) g_cd.param_count = 0;
    // A deferred sector gets 500 cycles' grace from this acknowledgement. A deadline already set
    // is kept, so repeated acknowledgements cannot push it back.
    if (g_cd.pending_dataready && g_cd.pending_present_due == 0) g_cd.pending_present_due = cd_now() + 500;
    // A due second response goes before the queued command, because exec_command would cancel it.
    // Once delivered it occupies the flag, and the queued command waits for its acknowledgement. A
    // second response not yet due does not hold the queue back.
    if (pending_due()) {
        if (g_cd.irq_flag != 0) return;
        process_pending();
    }
    if (g_cd.queued.valid && g_cd.irq_flag == 0) run_queued();
}

static void write_command(uint8_t cmd)
{
    if (g_cd.irq_flag == 0) {
        exec_command(cmd);
        return;
    }
    // There is one slot, so another command written while the flag is busy replaces the one
    // waiting. The parameters move along with it, leaving the FIFO empty for the guest.
    g_cd.queued.cmd = cmd;
    int32_t n = g_cd.param_count;
    if (n < 0) n = 0;
    if (n > 16) n = 16;
    std::memcpy(g_cd.queued.params, g_cd.param, static_cast<size_t>(n));
    g_cd.queued.count = n;
    g_cd.queued.valid = 1;
    g_cd.param_count = 0;
    cd_trace(CD_TR_QUEUED, 0, cmd, 0);
    cd_record_command_history(CD_TR_QUEUED, cmd, g_cd.queued.params, n);
    cd_bisect_cmd_log("QUEUE", cmd, g_cd.queued.params, n);
}

static uint32_t port_read(uint32_t address)
{
    switch (address & 3) {
    case 0: {
        // An idle controller at index 0 without data reads 0x18: parameter FIFO empty and not
        // full. The busy bit 0x80 stands only for a queued command, not for a waiting second
        // response.
        uint32_t v = g_cd.index & 3u;
        if (g_cd.param_count == 0) v |= 0x08;
        if (g_cd.param_count < 16) v |= 0x10;
        if (g_cd.response_read < g_cd.response_count) v |= 0x20;
        if (cd_data_fifo_status()) v |= 0x40;
        if (g_cd.queued.valid) v |= 0x80;
        return v;
    }
    case 1:
        // Each read consumes a byte; past the end the port returns 0 and the read position stays
        // put.
        if (g_cd.response_read < g_cd.response_count) return g_cd.response[g_cd.response_read++];
        return 0;
    case 2: return cd_data_port_read();
    default:
        // Even indexes show the enable mask, odd ones the flag with the top three bits set, so a
        // pending type 3 reads 0xE3.
        if (g_cd.index == 0 || g_cd.index == 2) return g_cd.irq_enable;
        return g_cd.irq_flag | 0xE0u;
    }
}

uint32_t cdrom_read(uint32_t address)
{
    const uint32_t v = port_read(address);
    cd_trace(CD_TR_PORT_READ, static_cast<int32_t>(address), static_cast<int32_t>(v & 0xFF), 1);
    return v;
}

// What the ports show changes only at the drive's own deadlines (a second
// response, a sector, the grace of a deferred data-ready, the lid's close)
// and through guest accesses; what the next step would do at once (a queued
// command, an end-of-data, a lid interrupt, CD audio) makes no read stable.
uint64_t cdrom_read_stable_until(uint32_t address, uint64_t synced)
{
    // Returns the cycle up to which repeated reads of this port give the same value, or 0 when a
    // read may not be skipped. With synced at 1,000, a second response due at 5,000 and a sector
    // quiet until 3,000, the result is 3,000.
    const uint32_t port = address & 3;
    if (port == 2) return 0;                                                      // the data port moves the FIFO
    if (port == 1 && g_cd.response_read < g_cd.response_count) return 0;           // a response byte is taken
    if (g_cd.cdda_playing) return 0;
    if (g_cd.irq_flag == 0 && (g_cd.queued.valid || g_cd.xa_data_end_pending || g_cd.cdda_data_end_pending ||
                               g_cd.lid_irq_pending))
        return 0;
    uint64_t until = UINT64_MAX;
    auto bound = [&until](uint64_t c) {
        if (c < until) until = c;
    };
    if (g_cd.lid_open && g_cd.lid_close_cycle != 0) bound(g_cd.lid_close_cycle);
    if (g_cd.pending.active) {
        // An overdue response behind a busy flag sets no bound, since only a guest acknowledgement
        // can release it. With the flag free the next step would deliver it, so nothing is stable.
        if (g_cd.pending.due > synced) bound(g_cd.pending.due);
        else if (g_cd.irq_flag == 0) return 0;
    }
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) != 0 && !g_cd.intc_latched) bound(g_cd.irq_present_due);
    bool countdown = false;
    bound(cd_reading_quiet_until(synced, &countdown));
    // A bound that has already been reached means the next step may change something, hence 0.
    return until <= synced ? 0 : until;
}

void cdrom_reads_skipped(uint32_t address, uint64_t synced, uint64_t first, uint32_t step, uint64_t n)
{
    bool countdown = false;
    (void)cd_reading_quiet_until(synced, &countdown);
    // port_read can consume a response or data byte, so this call relies on
    // cdrom_read_stable_until having returned non-zero for the same state: that refuses the data
    // port and a response port with bytes left.
    cd_trace_skipped_port_reads(address, port_read(address), first, step, n, synced, countdown);
}

void cdrom_write(uint32_t address, uint32_t value)
{
    const uint8_t v = static_cast<uint8_t>(value);
    const uint8_t idx = g_cd.index;
    cd_trace(CD_TR_PORT_WRITE, static_cast<int32_t>(address), v, 1);
    switch (address & 3) {
    case 0: g_cd.index = v & 3; break;
    case 1:
        if (idx == 0) write_command(v);
        else if (idx == 3) g_cd.cd_pending_vol[3] = v;
        break;
    case 2:
        if (idx == 0) {
            // A parameter beyond the sixteenth is dropped, and the earlier ones stay.
            if (g_cd.param_count < 16) g_cd.param[g_cd.param_count++] = v;
        } else if (idx == 1) {
            g_cd.irq_enable = v & 0x1F;
        } else if (idx == 2) {
            // The four volume bytes are collected in cd_pending_vol through indexes 2 and 3. They
            // reach cd_decode_vol together when port 3 at index 3 is written with bit 0x20, so a
            // half-written set is never in use.
            g_cd.cd_pending_vol[0] = v;
        } else {
            g_cd.cd_pending_vol[2] = v;
        }
        break;
    default:
        if (idx == 0) cd_request_write(v);
        else if (idx == 1) acknowledge(v);
        else if (idx == 2) g_cd.cd_pending_vol[1] = v;
        else if (v & 0x20) std::memcpy(g_cd.cd_decode_vol, g_cd.cd_pending_vol, sizeof g_cd.cd_decode_vol);
        break;
    }
}

//---- clock ---------------------------------------------------------------------------------------
// Nothing the drive's stepping would act on: no lid event, no response
// raised or waiting, no command, no read, no CD-DA play and no end to post.
static bool drive_idle(void)
{
    // Must cover everything cdrom_advance acts on. Work that is tracked in a new field and not
    // tested here would stay stuck whenever the drive is otherwise idle.
    return !g_cd.lid_irq_pending && !(g_cd.lid_open && g_cd.lid_close_cycle != 0) && g_cd.irq_flag == 0 &&
           !g_cd.pending.active && !g_cd.queued.valid && g_cd.pending_present_due == 0 && !g_cd.pending_dataready &&
           !g_cd.reading && !g_cd.cdda_playing && !g_cd.cdda_data_end_pending && !g_cd.xa_data_end_pending;
}

void cdrom_advance(uint32_t cycles)
{
    if (drive_idle()) return;
    cd_process_lid_state();
    present_cdrom_irq();
    // The same order as in acknowledge: a due second response comes first, and while it is blocked
    // the queued command must not run, since running it would cancel that response.
    bool hold_queue = false;
    if (pending_due()) {
        if (g_cd.irq_flag != 0) hold_queue = true;
        else process_pending();
    }
    if (!hold_queue && g_cd.queued.valid && g_cd.irq_flag == 0) run_queued();
    cd_advance_reading(cycles);
    cd_process_cdda_stream(cycles);
    // The end-of-data response waits for a free flag and stays marked until then, so it does not
    // overwrite a response the guest has not yet acknowledged.
    if (g_cd.xa_data_end_pending && g_cd.irq_flag == 0) {
        g_cd.xa_data_end_pending = 0;
        cd_post_stat(CD_INT_DATA_END);
    }
    cd_process_lid_state();
    // Catches a response whose time has come or that a step above made ready. One posted within
    // this call is due 5,000 cycles after its posting and is left to a later call.
    present_cdrom_irq();
}

static uint32_t cycles_until(uint64_t due) { return cd_cycles_until(due); }

static inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

uint32_t cdrom_cycles_to_irq(uint32_t imask)
{
    if (!(imask & 4)) return NO_EVENT;
    uint32_t r = NO_EVENT;
    // A response already raised on line 2 has nothing more to present: only
    // one still waiting for its presentation time sets a deadline.
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) != 0 && !g_cd.intc_latched) r = cycles_until(g_cd.irq_present_due);
    if (g_cd.pending.active) {
        // An overdue response with a free flag asks for an immediate step. Behind a busy flag it
        // sets no deadline, because only the guest's acknowledgement lets it go.
        if (g_cd.pending.due > cd_now()) r = min_u32(r, cycles_until(g_cd.pending.due));
        else if (g_cd.irq_flag == 0) r = 0;
    }
    if (g_cd.pending_present_due != 0) r = min_u32(r, cycles_until(g_cd.pending_present_due));
    // An active warm route waiting for the guest to take its sector does not
    // count down, so its delay is no deadline.
    if (g_cd.reading && g_cd.read_delay > 0) {
        const bool route_waits = cd_warm_route_active() &&
                                 (g_cd.pending_dataready || (g_cd.irq_flag != 0 && !cd_dma_active()));
        // The nearest deadline wins: a presentation 5,000 cycles away and a sector 3,000 away give
        // 3,000.
        if (!route_waits) r = min_u32(r, static_cast<uint32_t>(g_cd.read_delay));
    }
    return r;
}

// One step of about a millisecond at the 33,868,800 Hz CPU clock.
void cdrom_tick(void) { cdrom_advance(33868); }

//---- reset ---------------------------------------------------------------------------------------
void cdrom_init(const char* path)
{
    // Everything but the open disc, the audio volumes and the speed settings
    // starts from zero.
    void* iso = g_cd.iso;
    uint8_t decode_vol[4], pending_vol[4];
    std::memcpy(decode_vol, g_cd.cd_decode_vol, 4);
    std::memcpy(pending_vol, g_cd.cd_pending_vol, 4);
    g_cd = CdromState{};
    g_cd.iso = iso;
    std::memcpy(g_cd.cd_decode_vol, decode_vol, 4);
    std::memcpy(g_cd.cd_pending_vol, pending_vol, 4);

    // Only the divisor in force goes back to 1. g_game_divisor and the instant rate are kept, and
    // cdrom_notify_game_started puts the game's divisor in force again.
    g_disc_speed_divisor = 1;
    g_cd.irq_enable = 0x1F;
    cd_reset_xa();
    cd_spu_audio_reset();
    cd_clear_deferred_dataready();
    cd_warm_routes_reset_all();
    cd_clear_sector_history();

    // A null path keeps the disc already open. Otherwise the old image is closed before its handle
    // is overwritten.
    if (path != nullptr) {
        if (g_cd.iso != nullptr) iso_close(g_cd.iso);
        g_cd.iso = iso_open(path);
        g_cd.last_valid_subq_available = 0;
        g_cd.subq_replacements_active = iso_has_subq_replacements(g_cd.iso);
        if (g_cd.subq_replacements_active) {
            int valid = 0;
            // Sector 0's entry, if valid, gives cmd_getlocp a position to return before it has
            // read a valid one itself.
            if (iso_read_subq(g_cd.iso, 0, g_cd.last_valid_subq, sizeof g_cd.last_valid_subq, &valid) && valid)
                g_cd.last_valid_subq_available = 1;
        }
    }
    // Set only after the image has been opened, because cd_disc_present depends on the handle.
    g_cd.stat = cd_disc_present() ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN;
    cd_clear_trace_and_commands();
    // Recorded after the trace has been cleared, so that the reset entry is not wiped with the old
    // ones.
    cd_trace(CD_TR_RESET, 0, cd_disc_present() ? 1 : 0, 0);
}

int cdrom_has_disc(void) { return cd_disc_present() ? 1 : 0; }

//---- speed ---------------------------------------------------------------------------------------
static int32_t valid_divisor(int32_t d) { return (d == 0 || d == 1 || d == 2 || d == 4) ? d : 1; }

// Takes effect at cdrom_notify_game_started, while cdrom_set_speed acts at once. Both turn a
// divisor other than 0, 1, 2 or 4 into 1, so 3 means normal speed.
void    cdrom_set_game_speed(int32_t divisor) { g_game_divisor = valid_divisor(divisor); }
void    cdrom_notify_game_started(void) { g_disc_speed_divisor = g_game_divisor; }
void    cdrom_set_speed(int32_t divisor) { g_disc_speed_divisor = valid_divisor(divisor); }
int32_t cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

void cdrom_set_instant_rate(int32_t n)
{
    // Kept between 1 and 4,096 because cd_scaled_delay divides by it. At 4,096 the quotient is
    // 137, which its floor raises to 500 cycles.
    g_instant_max_per_frame = n <= 0 ? 1 : n > 4096 ? 4096 : n;
}

int32_t cdrom_get_setloc_lba(void) { return g_cd.setloc_lba; }
// A negative value is treated in this code as no sector delivered yet.
int32_t cdrom_get_delivered_lba(void) { return g_cd.last_sector_lba; }
