// cdrom_snapshot.cpp - the drive as a whole: its section of the machine
// snapshot, the roster of up to eight discs with disc swapping, and the lid
// cycle a swap or a re-insert runs.
//
// The section is little-endian and packed: a 4,935-byte base block, the
// "CDF2" extension with the sector ring (23,739 bytes in all) and the "CDF3"
// extension with the pending-Setloc flag (23,744). The writer always writes
// all three; the reader takes any of the three lengths. Times are stored as
// cycles from now and rebased on the clock at restore. A restore checks the
// whole section before it changes anything, and never resets the drive
// first: traces, histories, counters and warm routes keep their values. The
// mounted disc is not part of the section.
#include <cstdio>
#include <cstdarg>
#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"
#include "pst_bytes.h"
#include "psx_savestate.h"


namespace {

// Moves the drive's state between g_cd and a flat byte section, and runs disc changes. Writing and
// reading walk the fields in one shared order, while validation looks at fixed offsets, so a field
// added or moved must change in all three. Disc selection starts the same lid cycle as a forced
// re-insert. That cycle only begins in cd_begin_tray_open_cycle; cd_process_lid_state finishes it,
// and has to be called until the interrupt flag is free and the close time has passed.
constexpr size_t BASE_BYTES = 4935;
// The 20 bytes are five 32-bit words: magic, ring read, ring write, the waiting sector's slot and
// the deferred interrupt. Each slot then takes its sector bytes plus two 32-bit words, position
// and length. With eight slots that is 20 + 8 * 2,348 = 18,804.
constexpr size_t CDF2_BYTES = 20 + CD_RING_SLOTS * 2348;
// The last 5 bytes are the CDF3 magic and its one flag byte.
constexpr size_t FULL_BYTES = BASE_BYTES + CDF2_BYTES + 5;   // 23,744
constexpr uint32_t CDF2_MAGIC = 0x32464443;                  // "CDF2"
constexpr uint32_t CDF3_MAGIC = 0x33464443;                  // "CDF3"

// Zero stands for "nothing scheduled" both in the live deadline and in the section, so it is
// passed through and not measured against the clock.
uint32_t remaining(uint64_t due)
{
    return due == 0 ? 0 : cd_cycles_until(due);
}

// One emitter for sizing (null cursor) and writing.
int emit(PstWriter* w)
{
    // Each result is ANDed in, so one failed write makes the whole emit fail, yet the later calls
    // still run. The first three bytes of the section (index, stat, request) are not emitted here;
    // cdrom_snapshot_write stores them itself.
    int ok = 1;
    auto u8 = [&](uint8_t v) { ok &= pst_w_u8(w, v); };
    auto u32 = [&](uint32_t v) { ok &= pst_w_u32(w, v); };
    auto i32 = [&](int32_t v) { ok &= pst_w_u32(w, static_cast<uint32_t>(v)); };
    auto bytes = [&](const void* p, size_t n) { ok &= pst_w_bytes(w, p, n); };

    u8(g_cd.irq_enable);
    u8(g_cd.irq_flag);
    u32(g_cd.intc_latched);
    u32(g_cd.irq_generation);
    u32(g_cd.intc_latched_generation);
    u32(remaining(g_cd.irq_present_due));
    bytes(g_cd.param, 16);
    i32(g_cd.param_count);
    bytes(g_cd.response, 16);
    i32(g_cd.response_read);
    i32(g_cd.response_count);
    bytes(g_cd.fifo.data, CD_SECTOR_BYTES);
    i32(g_cd.fifo.count);
    // Derived from position and length. The reader skips this word, but it must stay because the
    // later offsets count it.
    u32(cd_fifo_empty() ? 0 : 1);
    i32(g_cd.fifo.length);
    bytes(g_cd.last_sector_buffer, CD_SECTOR_BYTES);
    i32(g_cd.last_sector_lba);
    i32(g_cd.last_sector_size);
    bytes(g_cd.last_valid_subq, 12);
    u32(static_cast<uint32_t>(g_cd.last_valid_subq_available));
    u32(0);   // the frame counter of the last sector means nothing in another run
    u8(g_cd.last_sector_mode);
    u8(g_cd.last_sector_have_raw);
    u8(g_cd.last_sector_raw_mode);
    u8(g_cd.last_sector_xa_file);
    u8(g_cd.last_sector_xa_channel);
    u8(g_cd.last_sector_xa_submode);
    u8(g_cd.last_sector_xa_coding);
    u8(g_cd.seek_min);
    u8(g_cd.seek_sec);
    u8(g_cd.seek_sect);
    i32(g_cd.setloc_lba);
    i32(g_cd.setloc_seek_far);
    i32(g_cd.reading);
    i32(g_cd.read_min);
    i32(g_cd.read_sec);
    i32(g_cd.read_sect);
    u8(g_cd.mode);
    u8(g_cd.read_cmd);
    i32(g_cd.read_delay);
    u8(g_cd.filter_file);
    u8(g_cd.filter_channel);
    u8(g_cd.cd_muted);
    i32(g_cd.cdda_playing);
    i32(g_cd.cdda_track);
    i32(g_cd.cdda_lba);
    i32(g_cd.cdda_delay);
    i32(g_cd.cdda_data_end_pending);
    i32(g_cd.xa_data_end_pending);
    ok &= pst_w_u64(w, g_cd.cdda_sectors_played);
    i32(g_cd.xa_hist[0][0]);
    i32(g_cd.xa_hist[0][1]);
    i32(g_cd.xa_hist[1][0]);
    i32(g_cd.xa_hist[1][1]);
    u8(g_cd.xa_stream_file);
    u8(g_cd.xa_stream_channel);
    u8(g_cd.xa_stream_coding);
    i32(g_cd.xa_stream_active);
    i32(g_disc_speed_divisor);
    i32(g_game_divisor);
    i32(g_instant_max_per_frame);
    u8(g_cd.pending.cmd);
    i32(g_cd.pending.active);
    // The wait is meaningful only while a second response is pending; otherwise 0 is stored, so a
    // leftover due time never reaches the section.
    i32(g_cd.pending.active ? static_cast<int32_t>(remaining(g_cd.pending.due)) : 0);
    i32(g_cd.pending.scheduled);
    u8(g_cd.queued.cmd);
    bytes(g_cd.queued.params, 16);
    i32(g_cd.queued.count);
    i32(g_cd.queued.valid);
    u8(g_cd.pending_dataready);
    u8(g_cd.pending_dataready_stat);

    u32(CDF2_MAGIC);
    i32(g_cd.ring_read);
    i32(g_cd.ring_write);
    i32(g_cd.pending_dataready_slot);
    uint32_t deferred = 0;
    // Stored with a bias of one, so that 0 can mean "no deferred interrupt" while one that is
    // already due is still recorded. Due 200 cycles ahead gives 201, overdue gives 1. The cap at
    // 0x7FFFFFFF leaves room for the added one in 32 bits.
    if (g_cd.pending_present_due != 0) {
        const uint64_t now = cd_now();
        const uint64_t d = g_cd.pending_present_due > now ? g_cd.pending_present_due - now : 0;
        deferred = 1 + static_cast<uint32_t>(d > 0x7FFFFFFF ? 0x7FFFFFFF : d);
    }
    u32(deferred);
    for (const CdSectorBuf& s : g_cd.ring) {
        bytes(s.data, CD_SECTOR_BYTES);
        i32(s.count);
        i32(s.length);
    }

    u32(CDF3_MAGIC);
    u8(g_cd.setloc_pending ? 1 : 0);
    return ok;
}

// Little-endian field reads at fixed offsets of a section already known to
// be long enough.
uint32_t rd32(const uint8_t* p, size_t off)
{
    return static_cast<uint32_t>(p[off]) | static_cast<uint32_t>(p[off + 1]) << 8 |
           static_cast<uint32_t>(p[off + 2]) << 16 | static_cast<uint32_t>(p[off + 3]) << 24;
}
int32_t rdi(const uint8_t* p, size_t off) { return static_cast<int32_t>(rd32(p, off)); }

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Counts and indices of the base block that the drive uses as array bounds
// or positions: a value outside its range would make the restored drive
// read past a buffer or report nonsense, so the section is refused.
// Writes rule into why (when given) and returns false.
bool refuse(char* why, size_t cap, const char* fmt, ...)
{
    // A null or zero-sized buffer skips the text and still refuses. A rule longer than the buffer
    // is cut off but stays terminated.
    if (why != nullptr && cap > 0) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(why, cap, fmt, ap);
        va_end(ap);
    }
    return false;
}

// The offsets are sums of the field sizes written before them, counting the three leading bytes.
// The parameter count, for example, lies at 3 + 2 + 4 * 4 + 16 = 37. Inserting a field in the base
// block shifts every later number here.
bool base_fields_valid(const uint8_t* p, char* why, size_t cap)
{
    if (p[0] > 3) return refuse(why, cap, "index register %u, want 0..3", p[0]);
    if (!in_range(rdi(p, 37), 0, 16)) return refuse(why, cap, "parameter count %d, want 0..16", rdi(p, 37));
    // The read position may equal the count, which means the response is used up, but may not pass
    // it: 3 of 3 is accepted, 4 of 3 is refused.
    const int32_t rread = rdi(p, 57), rcount = rdi(p, 61);
    if (!in_range(rcount, 0, 16) || !in_range(rread, 0, rcount))
        return refuse(why, cap, "response read %d of %d, want 0..count and a count of 0..16", rread, rcount);
    if (!in_range(rdi(p, 4761), 0, CD_SECTOR_BYTES))
        return refuse(why, cap, "last sector size %d, want 0..%d", rdi(p, 4761), CD_SECTOR_BYTES);
    if (!in_range(rdi(p, 4807), 0, 99) || !in_range(rdi(p, 4811), 0, 59) || !in_range(rdi(p, 4815), 0, 74))
        return refuse(why, cap, "read position %d:%d:%d, want a minute, second and frame of a disc", rdi(p, 4807),
                      rdi(p, 4811), rdi(p, 4815));
    if (p[4792] > 99 || p[4793] > 59 || p[4794] > 74)
        return refuse(why, cap, "seek target %u:%u:%u, want a minute, second and frame of a disc", p[4792], p[4793],
                      p[4794]);
    // These three land in globals outside g_cd, so a restore changes the drive's speed settings
    // too.
    const int32_t div = rdi(p, 4883), game = rdi(p, 4887), rate = rdi(p, 4891);
    auto div_ok = [](int32_t d) { return d == 0 || d == 1 || d == 2 || d == 4; };
    if (!div_ok(div) || !div_ok(game) || !in_range(rate, 1, 4096))
        return refuse(why, cap, "speed divisors %d and %d and rate %d, want 0, 1, 2 or 4 and 1..4096", div, game, rate);
    if (!in_range(rdi(p, 4925), 0, 16))
        return refuse(why, cap, "queued parameter count %d, want 0..16", rdi(p, 4925));
    // Waits: the interrupt of a posted response, the next sector, the next
    // CD-DA sector and a command's second response. None the drive schedules
    // is longer than ReadTOC's; a longer one would stall the guest's disc
    // access for as long. (Negative sector waits are a backlog, due at once.)
    if (rd32(p, 17) > CD_IRQ_PRESENT_CYCLES)
        return refuse(why, cap, "response interrupt due in %u cycles, want at most %u", rd32(p, 17),
                      static_cast<unsigned>(CD_IRQ_PRESENT_CYCLES));
    // The comparison is signed on purpose: a negative wait passes, and only one above the ReadTOC
    // time is refused.
    const int32_t longest = static_cast<int32_t>(CD_READTOC_CYCLES);
    if (rdi(p, 4821) > longest || rdi(p, 4840) > longest || rdi(p, 4900) > longest)
        return refuse(why, cap, "waits of %d, %d and %d cycles (sector, CD-DA sector, second response), want at most %d",
                      rdi(p, 4821), rdi(p, 4840), rdi(p, 4900), longest);
    return true;
}

}  // namespace

size_t cdrom_snapshot_bytes(void) { return FULL_BYTES; }

int cdrom_snapshot_write(uint8_t* buffer, size_t length)
{
    PstWriter w = pst_writer(buffer, length);
    // With no buffer this is a check of the layout: the fields are only counted, and the result is
    // 1 when they and the three leading bytes add up to FULL_BYTES. It fails if a field was added
    // without updating the size constants.
    if (buffer == nullptr) return emit(&w) && w.count + 3 == FULL_BYTES ? 1 : 0;
    if (length < 3) return 0;
    buffer[0] = g_cd.index;
    buffer[1] = g_cd.stat;
    buffer[2] = g_cd.request;
    w = pst_writer(buffer + 3, length - 3);
    return emit(&w);
}

// Reads only from data and leaves the drive untouched, so it can be called to probe a section. The
// length is settled first because all later reads use fixed offsets without checking bounds of
// their own.
int cdrom_snapshot_validate(const uint8_t* data, size_t length, char* why, size_t why_cap)
{
    if (data == nullptr || (length != BASE_BYTES && length != FULL_BYTES && length != FULL_BYTES - 5))
        return refuse(why, why_cap, "length %zu, want %zu, %zu or %zu", length, BASE_BYTES, FULL_BYTES - 5,
                      FULL_BYTES);
    if (!base_fields_valid(data, why, why_cap)) return 0;
    if (length == BASE_BYTES) return 1;
    const uint8_t* x = data + BASE_BYTES;
    if (rd32(x, 0) != CDF2_MAGIC) return refuse(why, why_cap, "no CDF2 block after the base block");
    // Read as unsigned, so a negative position turns into a huge number and fails the same test.
    // All three values index the eight-slot ring.
    if (rd32(x, 4) > 7 || rd32(x, 8) > 7 || rd32(x, 12) > 7)
        return refuse(why, why_cap, "sector ring positions %u, %u and %u, want 0..7", rd32(x, 4), rd32(x, 8),
                      rd32(x, 12));
    // With the bias of one removed, this allows a deferred interrupt at most 500 cycles away.
    if (rd32(x, 16) > 501) return refuse(why, why_cap, "CDF2 count %u, want at most 501", rd32(x, 16));
    for (int s = 0; s < CD_RING_SLOTS; ++s) {
        // Skips the 20-byte header, the earlier slots and this slot's data to reach its position
        // and length. The unsigned test on the length also rejects negative ones, and the position
        // may reach the length but not exceed it.
        const size_t o = 20 + static_cast<size_t>(s) * 2348 + CD_SECTOR_BYTES;
        const int32_t consumed = rdi(x, o), len = rdi(x, o + 4);
        if (rd32(x, o + 4) > static_cast<uint32_t>(CD_SECTOR_BYTES) || consumed < 0 || consumed > len)
            return refuse(why, why_cap, "ring sector %d: %d of %d bytes read, want 0..length and a length up to %d", s,
                          consumed, len, CD_SECTOR_BYTES);
    }
    if (length == FULL_BYTES) {
        if (rd32(data, BASE_BYTES + CDF2_BYTES) != CDF3_MAGIC)
            return refuse(why, why_cap, "no CDF3 block after the CDF2 block");
        if (data[BASE_BYTES + CDF2_BYTES + 4] > 1)
            return refuse(why, why_cap, "set-location flag %u, want 0 or 1", data[BASE_BYTES + CDF2_BYTES + 4]);
    }
    return 1;
}

int cdrom_snapshot_read(const uint8_t* data, size_t length)
{
    // Everything is checked before the first assignment, so a refused section returns 0 with the
    // running drive unchanged.
    if (!cdrom_snapshot_validate(data, length)) return 0;
    // The clock is sampled once, so all the deadlines rebuilt below share one origin and keep
    // their distances from each other.
    const uint64_t now = cd_now();
    PstReader r = pst_reader(data, length);
    auto u8 = [&]() { uint8_t v = 0; pst_r_u8(&r, &v); return v; };
    auto u32 = [&]() { uint32_t v = 0; pst_r_u32(&r, &v); return v; };
    auto i32 = [&]() { return static_cast<int32_t>(u32()); };
    auto bytes = [&](void* p, size_t n) { pst_r_bytes(&r, p, n); };

    g_cd.index = u8();
    g_cd.stat = u8();
    g_cd.request = u8();
    g_cd.irq_enable = u8();
    g_cd.irq_flag = u8();
    g_cd.intc_latched = u32();
    g_cd.irq_generation = u32();
    g_cd.intc_latched_generation = u32();
    const uint32_t present = u32();
    // A stored 0 stays "none"; adding it to the clock would instead schedule an interrupt for this
    // very moment.
    g_cd.irq_present_due = present > 0 ? now + present : 0;
    bytes(g_cd.param, 16);
    g_cd.param_count = i32();
    bytes(g_cd.response, 16);
    g_cd.response_read = i32();
    g_cd.response_count = i32();
    bytes(g_cd.fifo.data, CD_SECTOR_BYTES);
    g_cd.fifo.count = i32();
    (void)u32();   // "holds unread bytes" follows from position and size
    g_cd.fifo.length = i32();
    // Validation does not look at the FIFO's two numbers, so they are repaired here. The length
    // goes first because the position is judged against it: a length of 5,000 becomes 0, and then
    // any position other than 0 becomes 0 as well.
    if (g_cd.fifo.length > CD_SECTOR_BYTES || g_cd.fifo.length < 0) g_cd.fifo.length = 0;
    if (g_cd.fifo.count < 0 || g_cd.fifo.count > g_cd.fifo.length) g_cd.fifo.count = 0;
    bytes(g_cd.last_sector_buffer, CD_SECTOR_BYTES);
    g_cd.last_sector_lba = i32();
    g_cd.last_sector_size = i32();
    bytes(g_cd.last_valid_subq, 12);
    g_cd.last_valid_subq_available = static_cast<int32_t>(u32());
    g_cd.last_sector_frame = u32();
    g_cd.last_sector_mode = u8();
    g_cd.last_sector_have_raw = u8();
    g_cd.last_sector_raw_mode = u8();
    g_cd.last_sector_xa_file = u8();
    g_cd.last_sector_xa_channel = u8();
    g_cd.last_sector_xa_submode = u8();
    g_cd.last_sector_xa_coding = u8();
    g_cd.seek_min = u8();
    g_cd.seek_sec = u8();
    g_cd.seek_sect = u8();
    g_cd.setloc_lba = i32();
    g_cd.setloc_seek_far = i32();
    g_cd.reading = i32();
    g_cd.read_min = i32();
    g_cd.read_sec = i32();
    g_cd.read_sect = i32();
    g_cd.mode = u8();
    g_cd.read_cmd = u8();
    g_cd.read_delay = i32();
    g_cd.filter_file = u8();
    g_cd.filter_channel = u8();
    g_cd.cd_muted = u8();
    g_cd.cdda_playing = i32();
    g_cd.cdda_track = i32();
    g_cd.cdda_lba = i32();
    g_cd.cdda_delay = i32();
    g_cd.cdda_data_end_pending = i32();
    g_cd.xa_data_end_pending = i32();
    pst_r_u64(&r, &g_cd.cdda_sectors_played);
    g_cd.xa_hist[0][0] = i32();
    g_cd.xa_hist[0][1] = i32();
    g_cd.xa_hist[1][0] = i32();
    g_cd.xa_hist[1][1] = i32();
    g_cd.xa_stream_file = u8();
    g_cd.xa_stream_channel = u8();
    g_cd.xa_stream_coding = u8();
    g_cd.xa_stream_active = i32();
    g_disc_speed_divisor = i32();
    g_game_divisor = i32();
    g_instant_max_per_frame = i32();
    g_cd.pending.cmd = u8();
    g_cd.pending.active = i32();
    const int32_t pend = i32();
    g_cd.pending.scheduled = i32();
    // The wait counts only if the response is active. A negative one is raised to 0, so the
    // response falls due at once and its due time never lands before the present.
    g_cd.pending.due = g_cd.pending.active ? now + static_cast<uint64_t>(pend > 0 ? pend : 0) : 0;
    g_cd.queued.cmd = u8();
    bytes(g_cd.queued.params, 16);
    g_cd.queued.count = i32();
    g_cd.queued.valid = i32();
    g_cd.pending_dataready = u8();
    g_cd.pending_dataready_stat = u8();

    // Base block alone: the ring holds only the FIFO's sector, in slot 0.
    for (CdSectorBuf& s : g_cd.ring) std::memset(&s, 0, sizeof s);
    // Copies the whole FIFO over a ring slot, which relies on both having the same layout. It has
    // to follow the FIFO repairs above. For a longer section, the block below then overwrites the
    // ring and its positions with the saved ones.
    std::memcpy(&g_cd.ring[0], &g_cd.fifo, sizeof g_cd.fifo);
    g_cd.ring_read = g_cd.ring_write = 0;
    g_cd.pending_dataready_slot = 0;
    g_cd.pending_present_due = 0;
    if (length > BASE_BYTES) {
        (void)u32();
        g_cd.ring_read = i32();
        g_cd.ring_write = i32();
        g_cd.pending_dataready_slot = i32();
        const uint32_t deferred = u32();
        // Takes off the writer's bias: 201 becomes now + 200, and 1 becomes now.
        g_cd.pending_present_due = deferred > 0 ? now + deferred - 1 : 0;
        for (CdSectorBuf& s : g_cd.ring) {
            bytes(s.data, CD_SECTOR_BYTES);
            s.count = i32();
            s.length = i32();
        }
    }
    // Sections without the CDF3 block leave this at 0, so the flag of the drive that was running
    // before does not survive the restore.
    g_cd.setloc_pending = 0;
    if (length == FULL_BYTES) {
        (void)u32();
        g_cd.setloc_pending = u8();
    }

    // The sector deadline is not stored; it follows from the restored wait. Reading with 1,000
    // cycles left gives now + 1,000, and a drive that is not reading has no deadline.
    if (!g_cd.reading) g_cd.timing_next_due = 0;
    else if (g_cd.read_delay > 0) g_cd.timing_next_due = now + static_cast<uint64_t>(g_cd.read_delay);

    // The lid fields are not in the section either. They are cleared and then derived from the
    // status byte, for a mounted disc only: 0x11 restarts the cycle, while 0x12, the status after
    // a close, sets just the latch.
    g_cd.lid_close_cycle = 0;
    g_cd.lid_open = 0;
    g_cd.shell_latch = 0;
    g_cd.lid_irq_pending = 0;
    if (g_cd.iso != nullptr && (g_cd.stat & 0x11) == 0x11) {
        // Saved during a lid cycle: run a whole cycle from here.
        g_cd.lid_close_cycle = now + CD_LID_CYCLE;
        g_cd.lid_open = 1;
        g_cd.shell_latch = 1;
    } else if (g_cd.iso != nullptr && (g_cd.stat & CD_STAT_SHELL_OPEN)) {
        g_cd.shell_latch = 1;
    }
    return 1;
}

// Rebuilds the sector deadline from the wait already in g_cd. Unlike cdrom_snapshot_read it clears
// the lid state without consulting the status byte, so calling it after that function also drops a
// lid cycle the restore had set up.
void cdrom_resync_deadlines_after_restore(void)
{
    g_cd.timing_next_due = g_cd.reading && g_cd.read_delay > 0 ? cd_now() + static_cast<uint64_t>(g_cd.read_delay) : 0;
    g_cd.lid_close_cycle = 0;
    g_cd.lid_open = 0;
    g_cd.shell_latch = 0;
    g_cd.lid_irq_pending = 0;
}

//---- lid ---------------------------------------------------------------------------------------------
void cd_begin_tray_open_cycle(void)
{
    // Sampled before the stop and reset calls, so the choice below rests on whether an interrupt
    // was outstanding on entry.
    const uint8_t flag_before = g_cd.irq_flag;
    g_cd.stat &= static_cast<uint8_t>(~CD_STAT_PLAYING);
    cd_stop_reading();
    cd_stop_cdda();
    cd_reset_xa();
    cd_spu_audio_reset();
    // A plain assignment after the stop calls: it replaces whatever status they left, including
    // the motor bit.
    g_cd.stat = CD_STAT_SHELL_OPEN | CD_STAT_ERROR;
    g_cd.lid_open = 1;
    g_cd.shell_latch = 1;
    g_cd.lid_close_cycle = cd_now() + CD_LID_CYCLE;
    g_cd.lid_irq_pending = 1;
    // The error response goes out at once only if no interrupt was waiting. Otherwise
    // lid_irq_pending stays set and cd_process_lid_state posts it later, so the response the guest
    // has not acknowledged is not overwritten.
    if (flag_before == 0) {
        const uint8_t b[2] = {0x11, 0x08};
        cd_post(CD_INT_ERROR, b, 2);
        g_cd.lid_irq_pending = 0;
    }
    cd_trace(CD_TR_LID_OPEN_OVERRUN, 0, static_cast<int32_t>(CD_LID_CYCLE), 0);
}

void cd_process_lid_state(void)
{
    if (g_cd.lid_irq_pending) {
        // Returning here also holds back the close below, even when its time has passed, so the
        // open error is posted before the lid counts as closed.
        if (g_cd.irq_flag != 0) return;
        g_cd.stat = 0x11;
        const uint8_t b[2] = {0x11, 0x08};
        cd_post(CD_INT_ERROR, b, 2);
        g_cd.lid_irq_pending = 0;
    }
    if (g_cd.lid_open && g_cd.lid_close_cycle != 0 && cd_now() >= g_cd.lid_close_cycle) {
        g_cd.lid_open = 0;
        g_cd.lid_close_cycle = 0;
        // The shell-open bit stays set after the close, and the error bit is cleared. With a disc
        // the motor bit is added, so 0x11 becomes 0x12; without one 0x11 becomes 0x10.
        if (g_cd.iso != nullptr) g_cd.stat = static_cast<uint8_t>((g_cd.stat & 0x0C) | 0x12);
        else g_cd.stat = static_cast<uint8_t>((g_cd.stat & 0x0E) | 0x10);
        cd_trace(CD_TR_LID_CLOSED, 0, g_cd.iso != nullptr ? 1 : 0, 0);
    }
}

// Runs the lid cycle alone: the mounted image, the roster and the selection stay as they are.
void debug_force_cd_reinsert(void) { cd_begin_tray_open_cycle(); }

//---- roster ------------------------------------------------------------------------------------------
namespace {
constexpr int ROSTER_SLOTS = 8;
constexpr size_t ROSTER_PATH_BYTES = 1024;
char    s_disc_roster[ROSTER_SLOTS][ROSTER_PATH_BYTES];
int32_t s_disc_roster_count;
// Counts from 1, so disc n sits in slot n - 1 and 0 means that none is selected.
int32_t s_disc_selected;
}  // namespace

// Replaces the roster with copies of the paths, so the caller may free its own afterwards. Null or
// overlong entries are dropped and later ones move up: {a, null, b} becomes disc 1 = a and disc 2
// = b, and selected is checked against that new count. Nothing is mounted here.
void cdrom_disc_roster_set(const char* const* paths, int32_t count, int32_t selected)
{
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (paths == nullptr || count <= 0) return;
    const int32_t n = count < ROSTER_SLOTS ? count : ROSTER_SLOTS;
    for (int32_t i = 0; i < n; ++i) {
        const char* p = paths[i];
        if (p == nullptr) continue;
        const size_t len = std::strlen(p);
        // A path may have at most 1,023 characters, since the terminator needs the last byte.
        if (len >= ROSTER_PATH_BYTES) continue;
        std::memcpy(s_disc_roster[s_disc_roster_count], p, len + 1);
        ++s_disc_roster_count;
    }
    if (selected >= 1 && selected <= s_disc_roster_count) s_disc_selected = selected;
}

int32_t cdrom_disc_roster_count(void) { return s_disc_roster_count; }

// The pointer leads into the roster's own storage, so its text changes when the roster is next
// set.
const char* cdrom_disc_roster_path(int32_t disc)
{
    if (disc < 1 || disc > s_disc_roster_count) return nullptr;
    return s_disc_roster[disc - 1];
}

int32_t cdrom_disc_selected(void) { return s_disc_selected; }

int cdrom_disc_select(int32_t disc)
{
    // A refusal here changes nothing, unlike the other 0 below, which is returned after the old
    // disc has been closed.
    if (disc < 1 || disc > s_disc_roster_count || s_disc_roster[disc - 1][0] == '\0') return 0;
    // Comes before the image is closed, so that reading and CD audio are stopped while their disc
    // is still mounted.
    cd_begin_tray_open_cycle();
    if (g_cd.iso != nullptr) iso_close(g_cd.iso);
    g_cd.iso = iso_open(s_disc_roster[disc - 1]);
    if (g_cd.iso == nullptr) {
        // When the new image cannot be opened the drive stays empty. The lid cycle runs on and
        // ends in the status for no disc.
        s_disc_selected = 0;
        g_cd.subq_replacements_active = 0;
        g_cd.last_valid_subq_available = 0;
        return 0;
    }
    g_cd.last_valid_subq_available = 0;
    g_cd.subq_replacements_active = iso_has_subq_replacements(g_cd.iso);
    if (g_cd.subq_replacements_active) {
        // Seeds the last valid subchannel data from sector 0 of the new disc. If that read fails
        // or is not valid, the available flag keeps the 0 set above, and the old disc's data is
        // not offered.
        int valid = 0;
        if (iso_read_subq(g_cd.iso, 0, g_cd.last_valid_subq, sizeof g_cd.last_valid_subq, &valid) && valid)
            g_cd.last_valid_subq_available = 1;
    }
    std::memset(&g_cd.fifo, 0, sizeof g_cd.fifo);
    g_cd.request &= 0x7F;
    s_disc_selected = disc;
    // Zero length and position are enough to empty a slot; the old sector bytes stay behind them.
    for (CdSectorBuf& s : g_cd.ring) {
        s.length = 0;
        s.count = 0;
    }
    g_cd.ring_read = g_cd.ring_write = 0;
    // Uses -1 because 0 is a real sector number. It keeps a sector or seek target of the old disc
    // from being taken for one on the new disc.
    g_cd.last_sector_lba = -1;
    g_cd.last_sector_size = 0;
    g_cd.setloc_lba = -1;
    cd_warm_route_reset_tracking();
    // Save states are scoped by disc only when there is more than one: disc 2 of 3 gives scope 2,
    // a single-disc roster gives 0.
    savestate_set_disc_scope(s_disc_roster_count >= 2 ? disc : 0);
    cd_trace(CD_TR_DISC_SWAP, disc, 1, 0);
    return 1;
}

uint32_t cdrom_mounted_sector_count(void) { return g_cd.iso != nullptr ? iso_sector_count(g_cd.iso) : 0; }
int32_t  cdrom_mounted_track_count(void) { return g_cd.iso != nullptr ? iso_track_count(g_cd.iso) : 0; }
