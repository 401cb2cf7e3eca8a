// Snapshot sections 9 and 21, the event ring and the plug-in voices.
#include <cstring>

#include "spu_test_util.h"

namespace {

using SpuSnapshot = SpuTest;

// Exercises how the SPU's state is saved, refused and restored, along with the event ring, sample
// banks, plug-in voices and debug records. Most snapshot tests build a state through register
// writes and clock steps, save it to bytes, then load those bytes back whole, shortened or
// altered. A good load is checked by saving again or by comparing rendered audio, a refused one by
// finding nothing changed. The tests share the global SPU and guest clock, which the fixture
// resets, and a load places the frame grid relative to the clock, so the clock must be set before
// loading.
std::vector<uint8_t> save()
{
    // The size is asked for on every call because it depends on state: 3,316 bytes normally, 6,460
    // once a plug-in voice has been played.
    std::vector<uint8_t> b(spu_snapshot_bytes());
    spu_snapshot_write(b.data());
    return b;
}

// Overwrites four bytes, low byte first, with no bounds check. It suits 32-bit fields; on a
// narrower field it would also damage the bytes that follow.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A running state with a voice, reverb and capture in motion.
void make_busy_state()
{
    // This helper is a free function, so it calls spu_write directly; the fixture's wr is a
    // protected member.
    spu_write(0x1F801DAA, 0x8000 | SPU_CTRL_REVERB_ON);
    spu_write(0x1F801DA6, 0x1000 / 8);
    // Eight words fill 32 bytes from 0x1000, two ADPCM blocks, which gives voice 3 varied data to
    // decode.
    for (int i = 0; i < 8; i++) spu_dma_write(0x12345678u * (i + 1));
    spu_write(voice_reg(3, SPU_V_START), 0x1000 / 8);
    spu_write(voice_reg(3, SPU_V_PITCH), 0x0E00);
    spu_write(voice_reg(3, SPU_V_VOL_L), 0x8000 | 0x20);
    spu_write(voice_reg(3, SPU_V_VOL_R), 0x3000);
    spu_write(0x1F801D88, 1u << 3);
    // Stopping 300 cycles into a frame gives the snapshot a nonzero phase, so a load that lost the
    // phase would shift the later frames.
    g_test_cycles += 100 * SPU_CYCLES_PER_FRAME + 300;
    spu_catch_up();
}

TEST_F(SpuSnapshot, SizesAndLegacyForms)
{
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    const auto plain = save();
    ASSERT_EQ(plain.size(), 3316u);

    // Two 16-byte blocks; the second has flag 1, loop end without repeat. At pitch 0x1000 they
    // last 56 frames, so the voice is still sounding after the two frames run below.
    static const uint8_t bank[32] = {0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                     0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ASSERT_EQ(spu_register_sample_bank(3, bank, sizeof bank), 1);
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0, 0x1FC0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(0, 3, regs, 2), 1);
    frames(2);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    // The long form adds 24 plug-in records of 131 bytes: 3,316 + 3,144 = 6,460. They sit before
    // the phase word, which stays last.
    EXPECT_EQ(spu_snapshot_bytes(), 6460u);
    const auto longform = save();
    ASSERT_EQ(longform.size(), 6460u);

    // An older short state silences and forgets the plug-in voices.
    ASSERT_EQ(spu_snapshot_read(plain.data(), 3316), 1);
    EXPECT_EQ(g_spu.private_enabled, 0u);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(g_spu.private_regs[0][SPU_V_PITCH], 0u);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);

    ASSERT_EQ(spu_snapshot_read(longform.data(), 6460), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    // The clock has not moved since the first save, so even the phase word must match.
    EXPECT_EQ(save(), longform);

    // Legacy sizes without the phase word; anything else is refused.
    EXPECT_EQ(spu_snapshot_read(longform.data(), 6456), 1);
    EXPECT_EQ(spu_snapshot_read(plain.data(), 3312), 1);
    // Several of these lengths exceed the 3,316 bytes that plain holds, so the refusal has to come
    // from the length alone, before any data is read.
    for (uint32_t bad : {0u, 3311u, 3313u, 3320u, 6459u, 6461u})
        EXPECT_EQ(spu_snapshot_read(plain.data(), bad), 0) << bad;
    EXPECT_EQ(spu_snapshot_read(nullptr, 3316), 0);
    EXPECT_EQ(spu_snapshot_len_ok(3312), 1);
    EXPECT_EQ(spu_snapshot_len_ok(6456), 1);
    EXPECT_EQ(spu_snapshot_len_ok(3314), 0);
}

TEST_F(SpuSnapshot, RoundTripRestoresTheMixExactly)
{
    make_busy_state();
    const auto snap = save();
    // The test keeps its own copy of sound RAM and puts it back before the load, because the
    // 3,316-byte snapshot cannot hold it.
    std::vector<uint8_t> ram(g_spu_ram, g_spu_ram + SPU_RAM_BYTES);
    frames(500);
    std::vector<int16_t> a(1000), b(1000);
    // Dropping the first 500 frames means the comparison covers frames 501 to 1,000 after the
    // save, where small differences in restored state have had time to show.
    spu_output_flush();
    frames(500);
    ASSERT_EQ(spu_output_pop(a.data(), 500), 500u);

    // Back to the saved point (same phase) and forward the same distance.
    g_test_cycles = 100 * SPU_CYCLES_PER_FRAME + 300;
    std::memcpy(g_spu_ram, ram.data(), SPU_RAM_BYTES);
    ASSERT_EQ(spu_snapshot_read(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    // A load empties the output queue, so audio rendered before it cannot mix with audio rendered
    // after it.
    EXPECT_EQ(spu_output_available(), 0u);
    frames(500);
    spu_output_flush();
    frames(500);
    ASSERT_EQ(spu_output_pop(b.data(), 500), 500u);
    EXPECT_EQ(a, b);
}

TEST_F(SpuSnapshot, PhaseWordPlacesTheFrameGrid)
{
    enable();
    // Four whole frames plus 300 cycles, so the saved phase is 300.
    cycles(768 * 4 + 300);
    const auto snap = save();
    EXPECT_EQ(snap[3312], 44);   // 300 = 0x12C: the low byte
    EXPECT_EQ(snap[3313], 1);

    g_test_cycles = 10000;
    ASSERT_EQ(spu_snapshot_read(snap.data(), 3316), 1);
    // The frame start is put back by the saved phase from the current clock: 10000 - 300 = 9700.
    EXPECT_EQ(g_spu.clock, 9700u);

    g_test_cycles = 20000;
    ASSERT_EQ(spu_snapshot_read(snap.data(), 3312), 1);   // no phase word: phase 0
    EXPECT_EQ(g_spu.clock, 20000u);
    const uint64_t before = g_spu.render_frames;
    // With phase 0 the next frame is due a full 768 cycles after the load, so 767 cycles render
    // nothing and one more completes it.
    cycles(767);
    EXPECT_EQ(g_spu.render_frames, before);
    cycles(1);
    EXPECT_EQ(g_spu.render_frames, before + 1);
}

// A run that only looks at the SPU (a save, a digest) before the guest
// touches it must not anchor the frame grid: the snapshot says "not started"
// and a load keeps it so, until the first access starts it.
TEST_F(SpuSnapshot, AGridNotYetStartedStaysUnstartedThroughSaveAndLoad)
{
    spu_init();   // the fixture started the grid; a fresh SPU has none
    g_test_cycles = 5000;
    const auto snap = save();
    EXPECT_EQ(g_spu.clock_valid, 0);
    uint32_t phase = 0;
    std::memcpy(&phase, &snap[3312], 4);
    EXPECT_EQ(phase, SPU_PHASE_NOT_STARTED);
    EXPECT_EQ(SPU_PHASE_NOT_STARTED % SPU_CYCLES_PER_FRAME, 0u);   // a reader taking it modulo the frame: phase 0

    spu_catch_up();   // a started grid, then the load of the unstarted one
    ASSERT_EQ(g_spu.clock_valid, 1);
    g_test_cycles = 9000;
    ASSERT_EQ(spu_snapshot_read(snap.data(), 3316), 1);
    EXPECT_EQ(g_spu.clock_valid, 0);
    g_test_cycles = 9100;
    spu_read(0x1F801DAE);   // the first access starts it, on the frame grid of the guest clock
    EXPECT_EQ(g_spu.clock_valid, 1);
    // The start is rounded down to a multiple of 768: 9100 % 768 = 652, so the clock becomes 8448,
    // not 9100.
    EXPECT_EQ(g_spu.clock, 9100u - 9100u % SPU_CYCLES_PER_FRAME);
}

// One damaged field: value is written low byte first over width bytes at offset, leaving its
// neighbours intact so that a refusal can be traced to that field.
struct Corruption {
    const char* field;
    size_t      offset;    // into the 3,316-byte form
    uint32_t    value;
    int         width;     // bytes
};

TEST_F(SpuSnapshot, CorruptedIndicesAreRefusedWithNoChange)
{
    // Registers take the first 512 bytes, then come 24 voice records of 114 bytes, so voice 5
    // starts at 1082 and the global fields at 512 + 24 * 114 = 3248.
    const size_t v0 = 512, v5 = 512 + 5 * 114;
    const Corruption cases[] = {
        {"sample_idx", v5 + 82, 29, 4},
        {"sample_idx negative", v0 + 82, 0xFFFFFFFFu, 4},
        {"env_phase", v5 + 101, 4, 1},
        {"env", v5 + 95, 0x8000, 2},
        {"env_counter", v5 + 97, 0x8000, 4},
        {"bank", v0 + 12, 32, 4},
        {"next_bank", v5 + 16, 0x100, 4},
        {"active", v5 + 0, 2, 4},
        {"cur_addr", v5 + 4, 0x80000, 4},
        {"repeat_addr", v5 + 8, 0xFFFFFFF0u, 4},
        {"voice sweep counter", v5 + 104, 0x8000, 4},
        {"transfer_addr", 3248, 0x80000, 4},
        {"irq_flag", 3268, 2, 1},
        {"noise_timer", 3271, 0x80000000u, 4},
        {"rev_cur", 3275, 0x80000, 4},
        {"rev_cur odd", 3275, 0x10001, 4},
        {"rev_phase", 3279, 2, 1},
        {"rev_in_hold_l", 3280, 0x7FFFFFFFu, 4},
        {"rev_out_r", 3292, 0x10000, 4},
        {"capture_pos", 3296, 0x400, 4},
        {"capture_pos odd", 3296, 0x101, 4},
        {"main sweep counter", 3302, 0x8000, 4},
    };
    make_busy_state();
    const auto good = save();
    // The saved bytes hold the clock only as a phase and do not show the output queue, so both are
    // recorded to reveal a load that failed halfway.
    const uint64_t clock = g_spu.clock;
    const uint32_t out = spu_output_available();
    for (const Corruption& c : cases) {
        auto bad = good;
        for (int i = 0; i < c.width; i++) bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_EQ(spu_snapshot_read(bad.data(), 3316), 0) << c.field;
        EXPECT_EQ(save(), good) << c.field;          // nothing restored, not even the registers
        EXPECT_EQ(g_spu.clock, clock) << c.field;
        EXPECT_EQ(spu_output_available(), out) << c.field;
    }
    // The limits themselves are accepted.
    auto edge = good;
    // sample_idx may equal 28, one past the last sample, which means a new block is due;
    // capture_pos may reach 0x3FE, the last even offset below 0x400.
    put_u32(edge, v5 + 82, 28);
    put_u32(edge, 3296, 0x3FE);
    EXPECT_EQ(spu_snapshot_read(edge.data(), 3316), 1);
}

TEST_F(SpuSnapshot, CorruptedPluginVoiceIsRefused)
{
    static const uint8_t bank[16] = {0, 1};
    ASSERT_EQ(spu_register_sample_bank(1, bank, 16), 1);
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0, 0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(4, 1, regs, 1), 1);
    const auto good = save();
    ASSERT_EQ(good.size(), 6460u);
    // Each plug-in record is 16 bytes of registers, one mode byte, then a 114-byte voice record.
    // The mode is therefore at +16 and sample_idx at 17 + 82.
    const size_t p4 = 3312 + 4 * 131;
    auto bad = good;
    bad[p4 + 16] = 4;                                     // mode above 3
    EXPECT_EQ(spu_snapshot_read(bad.data(), 6460), 0);
    bad = good;
    put_u32(bad, p4 + 17 + 82, 40);                       // plug-in voice sample_idx
    EXPECT_EQ(spu_snapshot_read(bad.data(), 6460), 0);
    EXPECT_EQ(save(), good);
}

TEST_F(SpuSnapshot, CdSection)
{
    const int16_t cd[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    spu_cd_audio_push(cd, 5);
    // A 4-byte frame count plus 5 stereo frames of 4 bytes each.
    ASSERT_EQ(spu_cd_snapshot_bytes(), 24u);
    std::vector<uint8_t> b(24);
    spu_cd_snapshot_write(b.data());
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(spu_cd_snapshot_read(b.data(), 20), 0);     // 5 frames need 24 bytes
    EXPECT_EQ(spu_cd_snapshot_read(b.data(), 3), 0);
    EXPECT_EQ(spu_cd_snapshot_read(nullptr, 24), 0);
    auto huge = b;
    // The count is checked against the ring's capacity as well as the length, since a larger one
    // would run past the ring.
    put_u32(huge, 0, SPU_CD_RING_FRAMES + 1);
    EXPECT_EQ(spu_cd_snapshot_read(huge.data(), 24), 0);
    EXPECT_EQ(g_spu.cd_frame_count, 5u);

    spu_cd_audio_reset();
    ASSERT_EQ(spu_cd_snapshot_read(b.data(), 24), 1);
    EXPECT_EQ(g_spu.cd_frame_count, 5u);
    EXPECT_EQ(g_spu.cd_write_pos, 5u);
    // Samples are interleaved, so index 8 is the left sample of the fifth frame, pushed as 9.
    EXPECT_EQ(g_spu_cd_ring[8], 9);
    EXPECT_EQ(g_spu.cd_push_frames, 0u);                  // counters untouched
}

TEST_F(SpuSnapshot, EventRingReturnsTheNewestOldestFirst)
{
    wr(0x1F801D88, 0x0007);   // three key-ons
    PsxSpuEvent ev[10];
    ASSERT_EQ(spu_event_get(ev, 10), 3u);
    EXPECT_EQ(ev[0].voice, 0);
    EXPECT_EQ(ev[2].voice, 2);
    EXPECT_EQ(ev[2].seq, 2u);
    // When the buffer is smaller than the ring's content the oldest events are left out: of voices
    // 0, 1 and 2, the last two come back, still oldest first.
    ASSERT_EQ(spu_event_get(ev, 2), 2u);
    EXPECT_EQ(ev[0].voice, 1);
    EXPECT_EQ(spu_event_get(nullptr, 2), 0u);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
}

TEST_F(SpuSnapshot, SampleBanksAndPluginVoices)
{
    uint8_t a[32], c[32];
    for (int i = 0; i < 32; i++) a[i] = c[i] = static_cast<uint8_t>(i);
    // The difference is in the last byte, so the comparison must cover the whole bank to notice
    // it.
    c[31] ^= 1;
    EXPECT_EQ(spu_register_sample_bank(3, a, 32), 1);
    EXPECT_EQ(spu_register_sample_bank(3, a, 32), 1);   // identical: fine
    EXPECT_EQ(spu_register_sample_bank(3, c, 32), 0);   // different: refused, first kept
    EXPECT_EQ(g_spu_banks[3].data[31], 31);
    for (uint32_t bank : {0u, 32u}) EXPECT_EQ(spu_register_sample_bank(bank, a, 32), 0);
    EXPECT_EQ(spu_register_sample_bank(4, a, 24), 0);   // not a multiple of 16
    EXPECT_EQ(spu_register_sample_bank(4, nullptr, 32), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(2, 5), 0);       // unregistered
    EXPECT_EQ(spu_bind_next_voice_bank(24, 3), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(2, 3), 1);

    // A plug-in voice starting past its bank's end plays one silent block
    // (28 frames) and then stops with END_STOP.
    enable();
    // Start 0x100 is in 8-byte units, byte 0x800, far beyond the 32-byte bank.
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0x100, 0x0000, 0x1FC0, 0, 0};
    const uint16_t bad_regs[8] = {};
    // Three refusals in turn: an unregistered bank, a mode above 3, and a voice index past 23.
    EXPECT_EQ(spu_private_voice_play(0, 9, regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 3, regs, 4), 0);
    EXPECT_EQ(spu_private_voice_play(24, 3, bad_regs, 0), 0);
    ASSERT_EQ(spu_private_voice_play(0, 3, regs, 0), 1);
    spu_event_reset();
    frames(28);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    frames(1);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    PsxSpuEvent ev[4];
    ASSERT_EQ(spu_event_get(ev, 4), 1u);
    EXPECT_EQ(ev[0].kind, SPU_EV_END_STOP);
    // Plug-in voice n runs in engine slot 24 + n, after the 24 console voices.
    EXPECT_EQ(ev[0].voice, 24);
    EXPECT_EQ(ev[0].pitch, 0x1000);

    // Stop releases; volume writes reach the sweeps.
    ASSERT_EQ(spu_private_voice_play(1, 3, regs, 0), 1);
    EXPECT_EQ(spu_private_voice_volume(1, 0x1000, 0x0800), 1);
    // A fixed volume is doubled into the sweep level, 0x1000 to 0x2000, in slot 24 + 1.
    EXPECT_EQ(g_spu.sweep_voice[25][0].level, 0x2000);
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);
    spu_private_voice_stop(1u << 1);
    EXPECT_EQ(g_spu.voices[25].env_phase, SPU_PHASE_RELEASE);

    // The console voice bound to bank 3 takes it at its next key-on.
    wr(0x1F801D88, 1u << 2);
    EXPECT_EQ(g_spu.voices[2].bank, 3u);
    // The binding made earlier is used up by this key-on, so next_bank returns to 0.
    EXPECT_EQ(g_spu.voices[2].next_bank, 0u);
}

TEST_F(SpuSnapshot, DebugRecords)
{
    wr(voice_reg(1, SPU_V_VOL_L), 0x8000 | 0x40);
    wr(voice_reg(1, SPU_V_PITCH), 0x1234);
    wr(0x1F801DA4, 0x0100);
    wr(0x1F801D80, 0x7FFF);
    wr(0x1F801D88, 0x0002);
    PsxSpuGlobalState g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.active_mask, 2u);
    EXPECT_EQ(g.sweep_l_mask, 2u);
    EXPECT_EQ(g.irq_addr, 0x800u);
    EXPECT_EQ(g.kon, 2u);
    PsxSpuVoiceState vs;
    EXPECT_EQ(spu_get_voice_state(1, &vs), &vs);
    EXPECT_EQ(vs.pitch, 0x1234);
    // Key-on leaves the index at the end of a block so that the first frame fetches one; no frame
    // has run here.
    EXPECT_EQ(vs.sample_idx, 28);
    spu_get_voice_state(24, &vs);
    // The record still held pitch 0x1234 from voice 1, so a zero shows that an out-of-range voice
    // overwrites it.
    EXPECT_EQ(vs.pitch, 0);
    PsxSpuDebugInfo d;
    spu_debug_info(&d);
    EXPECT_EQ(d.main_l, -1);   // 0x7FFF: low 15 bits sign-extended
    EXPECT_EQ(d.key_on_count, 1u);

    uint8_t buf[8];
    g_spu_ram[0x7FFFE] = 0xAB;
    // Two bytes remain before the end of sound RAM at 0x80000, so the copy is cut short rather
    // than wrapped.
    EXPECT_EQ(spu_ram_peek(0x7FFFE, buf, 8), 2u);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 8), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 8), 0u);

    uint32_t dig[3], dig2[3];
    spu_snapshot_part_digests(dig);
    spu_snapshot_part_digests(dig2);
    EXPECT_EQ(dig[0], dig2[0]);
    EXPECT_NE(dig[0], 0u);
    // A write to a plain storage register must change the first digest and leave the second alone.
    wr(0x1F801DFE, 1);
    spu_snapshot_part_digests(dig2);
    EXPECT_NE(dig[0], dig2[0]);
    EXPECT_EQ(dig[1], dig2[1]);
}

}  // namespace
