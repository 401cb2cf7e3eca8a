// cdrom_accel.cpp - loading accelerations that shorten loads without
// changing what the guest reads: warm routes (known Setloc sequences read at
// their own rate), the boost after a save state or rewind is loaded, resident
// reads that a plug-in serves from memory, and the load queries with the
// read-burst ring behind them. Audio and movie streams keep real timing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"
#include "platform/plat_time.h"
#include "psx_diag.h"

namespace {

// One known loading sequence. Only the first count entries of lbas are meaningful, and rate is
// kept within 1..4096 by cdrom_register_warm_route, so cd_warm_route_delay can divide by it
// without meeting zero.
struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[64];
    int32_t count;
    int32_t rate;
};

constexpr int MAX_ROUTES = 16;
WarmRoute s_warm_routes[MAX_ROUTES];
int32_t   s_warm_routes_count;
// Configured means that at least one route was registered and is cleared only by
// cd_warm_routes_reset_all; enabled is the switch that cdrom_warm_route_set_enabled can flip while
// the routes stay in the table.
int32_t   s_warm_route_configured, s_warm_route_enabled;
// Armed and active exclude each other: the Setloc that activates a route clears the armed pair,
// and arming clears the active pair. The value -1 stands for no LBA or no route.
int32_t   s_warm_route_armed, s_warm_route_armed_lba = -1;
int32_t   s_warm_route_active, s_warm_route_active_index = -1;
// The first is the index in lbas of the Setloc expected next. The second is the last LBA accepted,
// kept so that a repeated Setloc to it does not break the sequence.
int32_t   s_warm_route_next, s_warm_route_last_lba = -1;
uint64_t  s_warm_route_matches, s_warm_route_mismatches, s_warm_route_sectors;
uint64_t  s_warm_route_consumer_waits, s_warm_route_consumer_wait_cycles;

// Vblanks of boost left; 0 means that no deadlines are being shortened.
int32_t s_savestate_cd_boost_vblanks;

constexpr int BURSTS = 128;
PsxCdromBurst s_bursts[BURSTS];
// Counts every burst since start and is not wrapped, so the newest burst sits at (count - 1) mod
// 128 and the next one overwrites slot count mod 128.
uint32_t      s_burst_count;

uint32_t frame_now(void) { return static_cast<uint32_t>(s_frame_count); }

// Drops both the active and the armed state, as cd_warm_route_reset_tracking does, and also counts
// a mismatch. The routes stay registered, so a later Setloc to an arm LBA can start again.
void abandon_route(void)
{
    ++s_warm_route_mismatches;
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

}  // namespace

//---- warm routes -------------------------------------------------------------------------------------
void cd_warm_route_reset_tracking(void)
{
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

void cd_warm_routes_reset_all(void)
{
    std::memset(s_warm_routes, 0, sizeof s_warm_routes);
    s_warm_routes_count = 0;
    s_warm_route_configured = 0;
    s_warm_route_enabled = 0;
    cd_warm_route_reset_tracking();
    s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
    s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
}

int cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t sectors_per_frame)
{
    if (count < 1 || count > 64 || lbas == nullptr || arm_lba < 0) return 0;   // malformed: ignored
    if (s_warm_routes_count >= MAX_ROUTES) {
        std::fprintf(stderr,
                     "vandrosel runtime: cdrom: warm route armed at LBA %d ignored: at most %d routes are kept\n",
                     arm_lba, MAX_ROUTES);
        return 0;
    }
    WarmRoute& r = s_warm_routes[s_warm_routes_count++];
    r.arm_lba = arm_lba;
    // The LBAs are copied, so the caller may release its array after the call. The count check
    // above keeps the copy within the 64 entries.
    std::memcpy(r.lbas, lbas, sizeof(int32_t) * static_cast<size_t>(count));
    r.count = count;
    r.rate = sectors_per_frame < 1 ? 1 : sectors_per_frame > 4096 ? 4096 : sectors_per_frame;
    s_warm_route_configured = 1;
    // Registering switches the routes back on even after cdrom_warm_route_set_enabled(0), and
    // restarts tracking, so a route in progress has to be armed again.
    s_warm_route_enabled = 1;
    cd_warm_route_reset_tracking();
    return 1;
}

int cdrom_warm_route_set_enabled(int enabled)
{
    s_warm_route_enabled = enabled ? 1 : 0;
    // Without this reset an active route would stay active while disabled, since
    // cd_warm_route_active looks at the active flag alone and not at the enabled one.
    if (!s_warm_route_enabled) cd_warm_route_reset_tracking();
    return s_warm_route_enabled;
}

// Advances the tracking by one Setloc. With a route armed at 100 and lbas 200, 300: Setloc 100
// arms it, 200 activates it with next 1, 300 moves next to 2, a second 300 is ignored, and 400
// abandons it as a mismatch.
void cd_warm_route_on_setloc(int32_t t)
{
    if (!s_warm_route_configured || !s_warm_route_enabled || s_warm_routes_count == 0) return;
    // Arm LBAs are looked for first, so a Setloc to one re-arms even in the middle of an active
    // route, and this restart is not counted as a mismatch.
    for (int i = 0; i < s_warm_routes_count; ++i) {
        if (s_warm_routes[i].arm_lba == t) {
            s_warm_route_armed = 1;
            s_warm_route_armed_lba = t;
            s_warm_route_active = 0;
            s_warm_route_active_index = -1;
            s_warm_route_next = 0;
            s_warm_route_last_lba = t;
            return;
        }
    }
    if (s_warm_route_active) {
        if (t == s_warm_route_last_lba) return;
        const int idx = s_warm_route_active_index;
        if (idx < 0 || idx >= s_warm_routes_count) return abandon_route();
        const WarmRoute& r = s_warm_routes[idx];
        // Once next equals count the list is used up, but the route stays active for the reads
        // after its last Setloc. The next Setloc to a different LBA that is not an arm LBA then
        // ends it through abandon_route.
        if (s_warm_route_next < r.count && r.lbas[s_warm_route_next] == t) {
            s_warm_route_last_lba = t;
            ++s_warm_route_next;
            return;
        }
        return abandon_route();
    }
    if (s_warm_route_armed) {
        for (int i = 0; i < s_warm_routes_count; ++i) {
            // Several routes may share an arm LBA. The armed state therefore stores the LBA rather
            // than a route index, and the first entry of lbas decides between them; on a tie the
            // route registered first wins.
            if (s_warm_routes[i].arm_lba == s_warm_route_armed_lba && s_warm_routes[i].lbas[0] == t) {
                s_warm_route_active_index = i;
                ++s_warm_route_matches;
                s_warm_route_armed = 0;
                s_warm_route_armed_lba = -1;
                s_warm_route_active = 1;
                s_warm_route_next = 1;
                s_warm_route_last_lba = t;
                return;
            }
        }
        // The first Setloc after arming led to no route. Arming lasts for that one Setloc, so the
        // arm LBA must be seen again before a route can start.
        ++s_warm_route_mismatches;
        s_warm_route_armed = 0;
        s_warm_route_armed_lba = -1;
    }
}

bool cd_warm_route_active(void) { return s_warm_route_active != 0; }

int32_t cd_warm_route_delay(void)
{
    const int idx = s_warm_route_active_index;
    // The fallback of 17,640 cycles is the delay for 32 sectors per frame, the same rate that
    // cd_burst_note_sector records when the index is out of range.
    if (idx < 0 || idx >= s_warm_routes_count) return 17640;
    // One 60 Hz frame is 33,868,800 / 60 = 564,480 cycles, shared among the route's sectors. A
    // rate of 64 gives 8,820 cycles; a rate of 4096 would give 137 and is raised to 500, so rates
    // above 1,128 gain nothing.
    const int32_t d = 564480 / s_warm_routes[idx].rate;
    return d < 500 ? 500 : d;
}

void cd_warm_route_note_wait(uint32_t cycles)
{
    ++s_warm_route_consumer_waits;
    s_warm_route_consumer_wait_cycles += cycles;
}

void cd_warm_route_note_sector(void)
{
    // Sectors outside an active route are ignored here, so the caller need not test for one first.
    if (s_warm_route_active) ++s_warm_route_sectors;
}

int cdrom_warm_route_stats_json(char* buf, int size)
{
    int arm = -1, entries = 0, rate = 0;
    const int idx = s_warm_route_active ? s_warm_route_active_index : -1;
    // The active route is described if there is one, otherwise the first registered. With no route
    // at all, arm_lba stays -1 and the entry count and rate stay 0.
    const int shown = idx >= 0 && idx < s_warm_routes_count ? idx : (s_warm_routes_count > 0 ? 0 : -1);
    if (shown >= 0) {
        arm = s_warm_routes[shown].arm_lba;
        entries = s_warm_routes[shown].count;
        rate = s_warm_routes[shown].rate;
    }
    // Without a buffer nothing is written and the length needed is returned.
    char* out = buf != nullptr && size > 0 ? buf : nullptr;
    const size_t cap = out != nullptr ? static_cast<size_t>(size) : 0;
    return std::snprintf(out, cap,
                         "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,"
                         "\"active_route\":%d,\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,"
                         "\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,"
                         "\"consumer_wait_cycles\":%llu",
                         s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed, s_warm_route_active,
                         s_warm_routes_count, idx, arm, entries, s_warm_route_next, rate,
                         static_cast<unsigned long long>(s_warm_route_matches),
                         static_cast<unsigned long long>(s_warm_route_mismatches),
                         static_cast<unsigned long long>(s_warm_route_sectors),
                         static_cast<unsigned long long>(s_warm_route_consumer_waits),
                         static_cast<unsigned long long>(s_warm_route_consumer_wait_cycles));
}

//---- post-load boost ---------------------------------------------------------------------------------
namespace {

// In guest cycles, about 0.12 ms. Deadlines already nearer than this are left alone, so the boost
// can shorten a wait but never lengthen it.
constexpr uint32_t BOOST_CAP = 4096;

// Pulls in three waits: the pending response, the next sector and the presentation of an
// interrupt. A deadline set after one call keeps its full length until the next vblank calls
// again.
void clamp_deadlines(bool probe)
{
    const uint64_t now = cd_now();
    if (g_cd.pending.active && g_cd.pending.due > now + BOOST_CAP) {
        if (probe)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", g_cd.pending.cmd,
                         static_cast<int>(cd_cycles_until(g_cd.pending.due)), static_cast<int>(BOOST_CAP));
        g_cd.pending.due = now + BOOST_CAP;
    }
    // The sector wait is a countdown, unlike the other two, which are absolute cycles. Its due
    // time in timing_next_due has to move with it, or the two would disagree. An XA stream is left
    // out because it must keep real timing.
    if (g_cd.reading && !g_cd.xa_stream_active && g_cd.read_delay > static_cast<int32_t>(BOOST_CAP)) {
        if (probe)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cd.read_delay,
                         static_cast<int>(BOOST_CAP));
        g_cd.read_delay = BOOST_CAP;
        g_cd.timing_next_due = now + BOOST_CAP;
    }
    if (g_cd.irq_present_due > now + BOOST_CAP) g_cd.irq_present_due = now + BOOST_CAP;
}

}  // namespace

void cdrom_accelerate_after_savestate(void)
{
    const char* env = std::getenv("PSX_POST_LOAD_PROBE");   // read at each call: a tool may set it mid-run
    const bool probe = env != nullptr && env[0] == '1';
    // 180 vblanks are three seconds at 60 Hz. Another load during the boost restarts the count
    // rather than adding to it.
    s_savestate_cd_boost_vblanks = 180;
    // Clamping at once shortens waits that came with the loaded state, without leaving them until
    // the first vblank.
    clamp_deadlines(probe);
    if (probe) {
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", 180,
                     static_cast<int>(BOOST_CAP));
        std::fflush(stderr);
    }
}

void cdrom_savestate_boost_vblank(void)
{
    if (s_savestate_cd_boost_vblanks <= 0) return;
    clamp_deadlines(false);
    --s_savestate_cd_boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void)
{
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    // A response that is already due no longer counts as a wait, but a running data read does for
    // as long as it runs.
    const bool pending = g_cd.pending.active && g_cd.pending.due > cd_now();
    return pending || (g_cd.reading && !g_cd.xa_stream_active) ? 1 : 0;
}

int32_t cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

//---- resident reads ----------------------------------------------------------------------------------
namespace {

// Filled by sector_matches and read by its callers afterwards, so it must not be reused between a
// successful match and the last use of its bytes.
uint8_t s_resident_raw[2352];

// The controller is idle between sectors of a plain read: nothing waits to
// be answered and nothing is in flight.
bool drive_quiet(void)
{
    if (g_cd.irq_flag != 0 || g_cd.pending_dataready || g_cd.pending_present_due != 0) return false;
    if (g_cd.pending.active || g_cd.queued.valid || g_cd.param_count != 0) return false;
    if (g_cd.response_read < g_cd.response_count) return false;
    return !cd_dma_active();
}

// Reads the raw sector at lba and checks that it is plain Mode 2 Form 1 data
// whose user bytes equal `data`.
bool sector_matches(uint32_t lba, const uint8_t* data)
{
    if (!iso_read_raw_sector(g_cd.iso, lba, s_resident_raw, sizeof s_resident_raw)) return false;
    if (s_resident_raw[15] != 2) return false;
    // A Mode 2 sector stores its four subheader bytes twice, at 16 and at 20. Differing copies
    // leave the form and type in doubt, so the sector is refused.
    if (std::memcmp(s_resident_raw + 16, s_resident_raw + 20, 4) != 0) return false;
    // The mask keeps the real-time, Form 2, data, audio and video bits, and of these data alone
    // may be set. Submode 0x89 (end of file, data, end of record) passes as 0x08, while 0x64
    // (real-time Form 2 audio) fails.
    if ((s_resident_raw[18] & 0x6E) != 0x08) return false;
    return std::memcmp(s_resident_raw + 24, data, 2048) == 0;
}

// Disc addresses start 150 sectors before LBA 0, with 75 sectors to a second and 4,500 to a
// minute. LBA 10,000 becomes 10,150, which is 2 min, 15 s, sector 25. The values are stored in
// binary, not BCD.
void set_read_position(int32_t lba)
{
    const int32_t a = lba + 150;
    g_cd.read_min = a / 4500;
    g_cd.read_sec = (a / 75) % 60;
    g_cd.read_sect = a % 75;
}

}  // namespace

int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* data, CdromResidentCopyFn copy,
                                 void* arg)
{
    if (data == nullptr || count == 0 || copy == nullptr) return 0;
    if (!cd_disc_present()) return 0;
    const uint32_t sectors = iso_sector_count(g_cd.iso);
    // The limit leaves room for the 150 that set_read_position adds in signed arithmetic. Testing
    // lba before the subtractions keeps them from wrapping below zero.
    if (lba > 0x7FFFFF00u || lba >= sectors || count > 0x7FFFFF00u - lba || count > sectors - lba) return 0;
    if (!g_cd.reading || g_cd.read_cmd != 0x06) return 0;
    // Bit 0x20 (whole sector) is masked out, so modes 0x80 and 0xA0 pass and any mode with an XA,
    // filter or other bit set is refused.
    if ((g_cd.mode & 0xDF) != 0x80) return 0;
    if (g_cd.xa_stream_active || g_cd.cdda_playing) return 0;
    // The read must still stand at the Setloc target. If the drive has already moved past its
    // first sector, the plug-in's whole range no longer fits what the guest is waiting for.
    if (static_cast<int64_t>(lba) != g_cd.setloc_lba || cd_read_lba() != static_cast<int32_t>(lba)) return 0;
    if (g_cd.setloc_pending || !drive_quiet()) return 0;
    if (!cd_fifo_empty()) return 0;
    const uint32_t last = lba + count - 1;
    if (!sector_matches(last, data)) return 0;
    // The copy is the last step that can refuse. Everything before it leaves the drive state
    // alone, so a 0 up to here lets the normal read go on; everything after it must run to the
    // end.
    if (!copy(arg)) return 0;

    cd_stop_reading();
    std::memset(&g_cd.fifo, 0, sizeof g_cd.fifo);
    for (CdSectorBuf& s : g_cd.ring) {
        s.length = 0;
        s.count = 0;
    }
    g_cd.request &= 0x7F;
    // Places both ring indices at the same slot, chosen by the sector count: 10 sectors in the
    // eight-slot ring give slot 2.
    const int32_t slot = static_cast<int32_t>(count % CD_RING_SLOTS);
    g_cd.ring_read = g_cd.ring_write = slot;
    CdSectorBuf& s = g_cd.ring[slot];
    std::memset(s.data, 0, sizeof s.data);
    int32_t position;
    if (g_cd.mode & CD_MODE_WHOLE_SECTOR) {
        std::memcpy(s.data, s_resident_raw + 12, CD_SECTOR_BYTES);
        s.length = CD_SECTOR_BYTES;
        // The 2,060 bytes are the 4-byte header, the 8 subheader bytes and 2,048 of user data.
        // Marking them as taken leaves the 280 bytes of error codes in the FIFO, as when the guest
        // had read the block itself.
        position = 2060;
    } else {
        std::memcpy(s.data, s_resident_raw + 24, 2048);
        s.length = 2048;
        position = 2048;
    }
    s.count = s.length;
    std::memcpy(&g_cd.fifo, &s, sizeof g_cd.fifo);
    // In the FIFO, count is the number of bytes already taken. In plain mode it equals the length,
    // so the FIFO is empty; this must follow the copy, which brings the slot's own count along.
    g_cd.fifo.count = position;
    g_cd.request |= 0x80;

    std::memcpy(g_cd.last_sector_buffer, s.data, static_cast<size_t>(s.length));
    g_cd.last_sector_lba = static_cast<int32_t>(last);
    g_cd.last_sector_size = s.length;
    g_cd.last_sector_frame = frame_now();
    g_cd.last_sector_mode = g_cd.mode;
    g_cd.last_sector_have_raw = 1;
    g_cd.last_sector_raw_mode = s_resident_raw[15];
    g_cd.last_sector_xa_file = s_resident_raw[16];
    g_cd.last_sector_xa_channel = s_resident_raw[17];
    g_cd.last_sector_xa_submode = s_resident_raw[18];
    g_cd.last_sector_xa_coding = s_resident_raw[19];
    // The head ends on the sector after the range, not on the last one read.
    set_read_position(static_cast<int32_t>(lba + count));
    g_cd.setloc_pending = 0;
    if (g_cd.subq_replacements_active) {
        uint8_t q[12];
        int valid = 0;
        // The stored Q data is replaced only when the image reports a valid entry, so the last
        // valid one survives a sector without it.
        if (iso_read_subq(g_cd.iso, last, q, sizeof q, &valid) && valid) {
            std::memcpy(g_cd.last_valid_subq, q, sizeof q);
            g_cd.last_valid_subq_available = 1;
        }
    }
    CdSectorInfo info{};
    info.mode_byte = s_resident_raw[15];
    info.file = s_resident_raw[16];
    info.channel = s_resident_raw[17];
    info.submode = s_resident_raw[18];
    info.coding = s_resident_raw[19];
    info.delivered = 1;
    cd_record_sector_history(static_cast<int32_t>(last), s.length, g_cd.mode, 1, s.data, info);
    cd_trace(CD_TR_RESIDENT, static_cast<int32_t>(lba), static_cast<int32_t>(count), 0);
    return 1;
}

// Hands the running read its next sector early, through the normal delivery path, and leaves the
// read going. Unlike cdrom_resident_complete_read it needs no match with the last Setloc, only
// with the current read position.
int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* data)
{
    if (data == nullptr || !cd_disc_present()) return 0;
    if (lba >= iso_sector_count(g_cd.iso) || lba > 0x7FFFFF00u) return 0;
    if (!g_cd.reading || g_cd.read_cmd != 0x06 || (g_cd.mode & 0xDF) != 0x80) return 0;
    if (g_cd.xa_stream_active || g_cd.xa_data_end_pending || g_cd.cdda_playing || g_cd.cdda_data_end_pending)
        return 0;
    if (g_cd.setloc_pending || cd_read_lba() != static_cast<int32_t>(lba) || !drive_quiet()) return 0;
    if (!cd_fifo_empty()) {
        // The one non-empty state allowed: the guest took the 2,060-byte
        // block of the previous whole sector and left its error codes.
        const bool after_whole = g_cd.mode == 0xA0 && g_cd.fifo.length == CD_SECTOR_BYTES &&
                                 g_cd.fifo.count == 2060 && g_cd.last_sector_mode == 0xA0 &&
                                 g_cd.last_sector_have_raw && g_cd.last_sector_lba == static_cast<int32_t>(lba) - 1;
        if (!after_whole) return 0;
    }
    if (!sector_matches(lba, data)) return 0;
    const int32_t a = static_cast<int32_t>(lba) + 150;
    // The sector's own header must name the address asked for, in BCD: LBA 10,000 has to carry
    // 0x02, 0x15, 0x25.
    if (s_resident_raw[12] != cd_to_bcd(a / 4500) || s_resident_raw[13] != cd_to_bcd((a / 75) % 60) ||
        s_resident_raw[14] != cd_to_bcd(a % 75))
        return 0;

    // The timing record is opened before delivery, so that its sequence number is at hand to mark
    // it armed if the delivery reports success.
    const int64_t seq = cd_timing_open(static_cast<int32_t>(lba));
    static uint8_t raw[2352];
    std::memcpy(raw, s_resident_raw, sizeof raw);
    if (cd_deliver_read_sector_with_raw(raw)) cd_timing_mark_armed(seq);
    g_cd.accel_block_accum = 0;
    // The wait for the following sector starts afresh from now. Keeping the old countdown would
    // bring that sector at the time meant for the one just fed.
    g_cd.read_delay = cd_next_sector_delay();
    g_cd.timing_next_due = cd_now() + static_cast<uint64_t>(g_cd.read_delay);
    cd_trace(CD_TR_RESIDENT, static_cast<int32_t>(lba), 1, 0);
    return 1;
}

//---- load queries and read bursts --------------------------------------------------------------------
void cd_burst_note_sector(void)
{
    const uint32_t frame = frame_now();
    PsxCdromBurst* b = s_burst_count > 0 ? &s_bursts[(s_burst_count - 1) % BURSTS] : nullptr;
    // A gap of more than 30 frames opens a new burst. With the last sector in frame 100, one in
    // frame 130 still joins it and one in frame 131 does not.
    if (b == nullptr || !(b->last_frame + 30u >= frame)) {
        b = &s_bursts[s_burst_count % BURSTS];
        std::memset(b, 0, sizeof *b);
        b->first_frame = frame;
        b->first_tick = plat_tick_ms();
        ++s_burst_count;
    }
    ++b->sectors;
    b->last_frame = frame;
    b->last_tick = plat_tick_ms();
    // Rate and divisor are rewritten with each sector, so a finished burst shows those of its last
    // sector, even if a warm route began or ended within it.
    if (s_warm_route_active) {
        const int idx = s_warm_route_active_index;
        b->rate = static_cast<uint32_t>(idx >= 0 && idx < s_warm_routes_count ? s_warm_routes[idx].rate : 32);
        b->divisor = 0;
    } else {
        b->rate = static_cast<uint32_t>(g_instant_max_per_frame);
        b->divisor = static_cast<uint32_t>(g_disc_speed_divisor);
    }
}

int cdrom_load_in_progress(void)
{
    // An XA stream also sets no load while reading, so this test has to come before the one on
    // reading.
    if (g_cd.xa_stream_active) return 0;
    if (g_cd.reading) return 1;
    if (s_burst_count == 0) return 0;
    const PsxCdromBurst& b = s_bursts[(s_burst_count - 1) % BURSTS];
    // The 30-frame tail bridges the pauses between the reads of one load and matches the gap that
    // cd_burst_note_sector allows within a burst.
    return b.last_frame + 30u >= frame_now() ? 1 : 0;
}

int cdrom_data_read_active(void) { return g_cd.reading && !g_cd.xa_stream_active ? 1 : 0; }

int cdrom_fmv_stream_pending(void)
{
    if (g_cd.xa_stream_active) return 1;
    // The whole-sector bit is enough here, so a data read in mode 0xA0 answers 1 as well, even
    // without XA decoding.
    return g_cd.reading && (g_cd.mode & (CD_MODE_XA_ADPCM | CD_MODE_WHOLE_SECTOR | CD_MODE_XA_FILTER)) ? 1 : 0;
}

int32_t cdrom_get_bursts(PsxCdromBurst* out, int32_t capacity)
{
    if (out == nullptr || capacity <= 0) return 0;
    uint32_t n = s_burst_count < BURSTS ? s_burst_count : BURSTS;
    if (static_cast<uint32_t>(capacity) < n) n = static_cast<uint32_t>(capacity);
    // Walks back from the newest. After 130 bursts 128 are left, and the copy takes slots 1, 0,
    // 127 and so on down to 2.
    for (uint32_t i = 0; i < n; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % BURSTS];
    return static_cast<int32_t>(n);
}

uint32_t cdrom_get_burst_total(void) { return s_burst_count; }
