// cdrom_test_support.h - what the drive's tests steer and observe: the fake
// guest clock with a driver that steps the drive from deadline to deadline,
// the interrupt line 2 requests with their cycles, DMA channel 3's state, the
// CD audio the drive pushes to the SPU, and a fake mod runtime that can
// append sectors and CD-DA tracks.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "disc/cdrom.h"

extern uint64_t psx_cycle_count;

struct IrqRecord {
    uint64_t cycle;
    uint32_t line;
    uint32_t flag;
};
extern std::vector<IrqRecord> g_test_irqs;
extern int  g_test_spu_resets;
extern bool g_test_dma_active;
extern std::vector<int16_t> g_test_cd_audio;   // every frame pushed to the SPU, interleaved
struct AudioTraceRecord {
    uint32_t kind;
    int      a;
    uint32_t b;
};
extern std::vector<AudioTraceRecord> g_test_audio_trace;
extern int g_test_event_presented;             // event-ring records of a presented interrupt
extern int g_test_disc_scope;                  // last save-state disc scope, -1 never set

// The fake mod runtime: nothing committed until a test fills it.
struct TestModDisc {
    uint32_t extent_start = 0, extent_end = 0;   // appended sectors [start, end)
    int      extent_reads = 0;
    int      patches = 0;                        // sector patches applied
    uint8_t  patch_xor = 0;                      // XORed into byte 0 of every patched sector
    int      cdda_count = 0;                     // 0: no replacement tracks
    uint32_t cdda_start[8] = {};                 // [n] first LBA of track n; [0] the end
};
extern TestModDisc g_test_mod;

// Steps the drive as the guest clock does: to the drive's next deadline, or
// to the target when that comes first.
class CdDriver {
public:
    void reset(const char* disc);   // clock to 0, IRQ record cleared, cdrom_init(disc)
    uint64_t now() const { return psx_cycle_count; }
    void step_to(uint64_t target);
    void step_raw(uint32_t cycles);   // one advance of exactly `cycles`, whatever the deadline
    // Steps until a new line-2 request, at most to limit; returns false when none came.
    bool next_irq(uint64_t limit, IrqRecord* out);

    void command(uint8_t cmd, std::initializer_list<uint8_t> params = {});
    std::vector<uint8_t> response();   // reads the response port while bytes remain
    uint8_t flag();                    // interrupt type of the current response
    uint8_t status();                  // the status port
    void ack(uint8_t value = 0x1F);
    // A command with every response read and acknowledged: the first must
    // come within 10,000 cycles (a test failure otherwise), each later one
    // (second responses) within `tail` cycles of the one before.
    void run(uint8_t cmd, std::initializer_list<uint8_t> params = {}, uint64_t tail = 4000000);
    void write(uint32_t port, uint8_t index, uint8_t value);
    uint8_t read(uint32_t port, uint8_t index);
};

#include "disc_fixture.h"

// User byte i of data sector lba on the test discs: the LBA little-endian in
// bytes 0-3, then a pattern that differs from sector to sector.
uint8_t test_user_byte(uint32_t lba, uint32_t i);

// The drive's test discs, written once per test below a temporary folder:
// a three-track cue sheet (24 raw Mode 2 Form 1 data sectors; audio track 2
// at LBA 174 with its pregap from 24; audio track 3 at 374 with a two-second
// pregap from 224; lead-out 424), the data track alone as a raw .bin, and as
// a cooked .iso.
struct TestDiscs {
    disc_fixture::TempDir dir;
    std::string cue, raw_bin, iso;
    TestDiscs();
};
