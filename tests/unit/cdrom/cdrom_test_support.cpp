// cdrom_test_support.cpp - the neighbouring services the drive calls, as the
// tests steer and observe them, and the deadline-stepping driver.
#include "cdrom_test_support.h"

#include <cstring>

#include <gtest/gtest.h>

#include "disc/iso_reader_c.h"
#include "psx_interrupts.h"

//---- execution core --------------------------------------------------------------------------------
uint64_t psx_cycle_count;
extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }   // no batch in these tests
uint64_t s_frame_count;
std::vector<IrqRecord> g_test_irqs;

uint32_t i_stat;
uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;

// Each request is stamped with the clock as it stands during the call. step_raw moves the clock
// before it advances the drive, so a request raised inside an advance carries the cycle at the end
// of that step.
void psx_irq_raise(uint32_t line, uint32_t detail) { g_test_irqs.push_back({psx_cycle_count, line, detail}); }
uint32_t interrupts_get_cycles_since_vblank(void) { return 0; }

//---- diagnostics, snapshots, netplay ---------------------------------------------------------------
int g_test_event_presented;
// CdDriver::reset does not put this back, nor the counts of SPU resets and presented events. A
// test that checks them must allow for what earlier tests in the same process left behind.
int g_test_disc_scope = -1;

int  event_ring_record_aux(int32_t, int32_t, int32_t) { return 1; }
int  event_ring_record(int32_t kind, int32_t value)
{
    if (kind == 3 && value == 2) ++g_test_event_presented;
    return 1;
}
void     savestate_set_disc_scope(int disc) { g_test_disc_scope = disc; }
int      psx_netplay_cd_bisect_active(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int      psx_netplay_is_resimulating(void) { return 0; }

//---- console devices -------------------------------------------------------------------------------
int  g_test_spu_resets;
bool g_test_dma_active;

std::vector<int16_t> g_test_cd_audio;
std::vector<AudioTraceRecord> g_test_audio_trace;

void spu_cd_audio_reset(void) { ++g_test_spu_resets; }
void spu_cd_audio_push(const int16_t* frames, uint32_t count)
{
    // count is in stereo frames, so two samples are copied for each; a push with a null pointer
    // records nothing.
    if (frames == nullptr) return;
    g_test_cd_audio.insert(g_test_cd_audio.end(), frames, frames + 2 * count);
}
void audio_trace_event(uint32_t kind, int a, uint32_t b) { g_test_audio_trace.push_back({kind, a, b}); }
bool dma_cdrom_transfer_active(void) { return g_test_dma_active; }

//---- mod runtime -----------------------------------------------------------------------------------
TestModDisc g_test_mod;

uint32_t mod_runtime_disc_extent_start(void) { return g_test_mod.extent_start; }

uint32_t mod_runtime_disc_sector_count(uint32_t n)
{
    // A start of 0 means no appended sectors. Otherwise the exclusive end doubles as the sector
    // count if it is the larger: an image of 24 sectors with an extent of 300000 to 300100 reports
    // 300100.
    if (g_test_mod.extent_start == 0) return n;
    return n > g_test_mod.extent_end ? n : g_test_mod.extent_end;
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t len)
{
    // Returning 0 here tells the caller that the extent does not hold this sector. extent_reads is
    // raised only after both checks, so it counts sectors really supplied.
    if (g_test_mod.extent_start == 0 || lba < g_test_mod.extent_start || lba >= g_test_mod.extent_end) return 0;
    if (len < (raw ? 2352u : 2048u)) return 0;
    ++g_test_mod.extent_reads;
    std::memset(dst, 0xE5, raw ? 2352 : 2048);
    return 1;
}

int mod_runtime_patch_disc_sector(int, int, uint8_t* buf, int)
{
    ++g_test_mod.patches;
    // With the default patch_xor of 0 the data stays as it was, yet the call is still counted, so
    // a test can check that patching happened without altering bytes.
    buf[0] ^= g_test_mod.patch_xor;
    return 0;
}

int mod_runtime_cdda_track_count(void) { return g_test_mod.cdda_count; }

uint32_t mod_runtime_cdda_track_start(int n)
{
    // Index 0 is valid and gives the end of the last track. Track 1 is pinned to LBA 0 below,
    // whatever the array holds.
    if (g_test_mod.cdda_count == 0 || n < 0 || n >= 8) return 0;
    if (n == 1) return 0;
    return g_test_mod.cdda_start[n];
}

int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t len, uint32_t* src_lba)
{
    if (g_test_mod.cdda_count == 0 || dst == nullptr || src_lba == nullptr || len < 2352) return 0;
    // Only the span from track 2 to the end is served. With starts of 1000 and an end of 4000, LBA
    // 1500 succeeds while 10 and 4000 are refused.
    if (lba < g_test_mod.cdda_start[2] || lba >= g_test_mod.cdda_start[0]) return 0;
    std::memset(dst, 0x5A, 2352);
    return 1;
}

//---- the driver ------------------------------------------------------------------------------------
void CdDriver::reset(const char* disc)
{
    // The clock and records are cleared before cdrom_init, so anything the drive raises or pushes
    // while initialising is kept. g_test_mod is left alone; fixtures reset it themselves.
    psx_cycle_count = 0;
    g_test_irqs.clear();
    g_test_cd_audio.clear();
    g_test_audio_trace.clear();
    g_test_dma_active = false;
    cdrom_init(disc);
}

void CdDriver::step_raw(uint32_t cycles)
{
    // The clock goes first, so services that read it during cdrom_advance see the end of the step.
    psx_cycle_count += cycles;
    cdrom_advance(cycles);
}

void CdDriver::step_to(uint64_t target)
{
    while (psx_cycle_count < target) {
        const uint32_t r = cdrom_cycles_to_irq(0xFFFFFFFF);
        // A deadline of 0 would give a step of no cycles and the loop would never end, so at least
        // one cycle is taken. With a target 6000 cycles away and a deadline in 4000, the steps are
        // 4000 and then at most 2000, since the deadline is asked for again each time.
        uint64_t n = r == 0 ? 1 : r;
        if (n > target - psx_cycle_count) n = target - psx_cycle_count;
        step_raw(static_cast<uint32_t>(n));
    }
}

bool CdDriver::next_irq(uint64_t limit, IrqRecord* out)
{
    // Only requests raised after this point count. If one step raises several, out receives the
    // first, and a following call skips the rest because it takes the size anew. limit is an
    // absolute cycle, not a duration.
    const size_t seen = g_test_irqs.size();
    while (g_test_irqs.size() == seen && psx_cycle_count < limit) {
        const uint32_t r = cdrom_cycles_to_irq(0xFFFFFFFF);
        uint64_t n = r == 0 ? 1 : r;
        if (n > limit - psx_cycle_count) n = limit - psx_cycle_count;
        step_raw(static_cast<uint32_t>(n));
    }
    if (g_test_irqs.size() == seen) return false;
    if (out) *out = g_test_irqs[seen];
    return true;
}

void CdDriver::write(uint32_t port, uint8_t index, uint8_t value)
{
    // The index selects which register the port reaches, so it is written first. It stays selected
    // afterwards, which is why command() sets it back to 0.
    cdrom_write(0x1F801800, index);
    cdrom_write(0x1F801800 + port, value);
}

uint8_t CdDriver::read(uint32_t port, uint8_t index)
{
    cdrom_write(0x1F801800, index);
    return static_cast<uint8_t>(cdrom_read(0x1F801800 + port));
}

void CdDriver::command(uint8_t cmd, std::initializer_list<uint8_t> params)
{
    cdrom_write(0x1F801800, 0);
    // Parameters must be queued before the command byte, because writing the command starts it
    // with whatever the parameter FIFO holds.
    for (uint8_t p : params) cdrom_write(0x1F801802, p);
    cdrom_write(0x1F801801, cmd);
}

std::vector<uint8_t> CdDriver::response()
{
    // Status bit 0x20 says that response bytes remain, so an empty response yields an empty
    // vector.
    std::vector<uint8_t> out;
    while (cdrom_read(0x1F801800) & 0x20) out.push_back(static_cast<uint8_t>(cdrom_read(0x1F801801)));
    return out;
}

uint8_t CdDriver::flag() { return read(3, 1) & 7; }
uint8_t CdDriver::status() { return static_cast<uint8_t>(cdrom_read(0x1F801800)); }
void CdDriver::ack(uint8_t value) { write(3, 1, value); }

//---- discs -----------------------------------------------------------------------------------------
uint8_t test_user_byte(uint32_t lba, uint32_t i)
{
    // For LBA 5, byte 0 is 5 and byte 100 is 5 * 7 + 100 = 135; larger sums wrap to eight bits.
    if (i < 4) return static_cast<uint8_t>(lba >> (8 * i));
    return static_cast<uint8_t>(lba * 7 + i);
}

TestDiscs::TestDiscs()
{
    disc_fixture::Bytes cooked(24 * 2048);
    for (uint32_t lba = 0; lba < 24; ++lba)
        for (uint32_t i = 0; i < 2048; ++i) cooked[lba * 2048 + i] = test_user_byte(lba, i);
    // The raw and cooked images carry the same user bytes, so test_user_byte holds for both.
    disc_fixture::write_file(dir / "data.bin", disc_fixture::raw_from_cooked(cooked));
    disc_fixture::write_file(dir / "data.iso", cooked);
    disc_fixture::write_file(dir / "a.bin", disc_fixture::pcm_audio(200, 1));
    disc_fixture::write_file(dir / "b.bin", disc_fixture::pcm_audio(50, 2));
    // Track 2 starts 150 sectors into a.bin, at 24 + 150 = 174, and that file ends at 224. The
    // PREGAP of track 3 is not stored in b.bin but still takes 150 sectors, giving 374, and 50
    // more reach the lead-out at 424.
    disc_fixture::write_text(dir / "game.cue",
                             "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "FILE \"a.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
                             "FILE \"b.bin\" BINARY\n  TRACK 03 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    cue = (dir / "game.cue").string();
    raw_bin = (dir / "data.bin").string();
    iso = (dir / "data.iso").string();
}

void CdDriver::run(uint8_t cmd, std::initializer_list<uint8_t> params, uint64_t tail)
{
    command(cmd, params);
    IrqRecord r;
    if (!next_irq(now() + 10000, &r)) {
        ADD_FAILURE() << "no response to command 0x" << std::hex << int(cmd) << " within 10,000 cycles";
        return;
    }
    // The response is read before the acknowledge, since acknowledging can present a waiting
    // interrupt with its own response.
    response();
    ack();
    // The wait restarts after every response and ends only when tail cycles pass quietly, so the
    // clock is at least that much later on return. A command that starts a steady stream of
    // interrupts, such as a read, should go through command() instead, or this loop keeps going.
    while (next_irq(now() + tail, &r)) {
        response();
        ack();
    }
}
