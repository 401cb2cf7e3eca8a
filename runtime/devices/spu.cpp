// spu.cpp - the SPU's guest-visible face: the register window, key-on and
// key-off, the transfer port and DMA channel 4 into and out of sound RAM, the
// IRQ-address check, the event ring, the CD-audio ring, the host output ring
// and the plug-in sample banks and voices.
//
// Every entry point that can observe or change the mixer's inputs first calls
// spu_catch_up, so the frames due before the access are computed with the
// state they were due under. The sample engine is spu_voice.cpp, mixing and
// reverb spu_mix.cpp, the snapshot sections and debug records
// spu_snapshot.cpp.
//
// Sections (search for "//----"): state, core wrappers, IRQ check and events,
// register reads, register writes, DMA, reset, CD ring, output ring, plug-in
// banks and voices.
#include <cstdlib>
#include <cstring>

#include "devices/audio_trace.h"
#include "devices/spu_internal.h"
#include "devices/spu_shadow.h"
#include "platform/plat_memory.h"
#include "psx_cycles.h"
#include "psx_devices.h"
#include "psx_diag.h"
#include "psx_interrupts.h"

//---- state ---------------------------------------------------------------------------
SpuState g_spu;
// Sound RAM lives outside g_spu, so the memset in spu_init does not reach it and it needs its own
// clear there.
uint8_t  g_spu_ram[SPU_RAM_BYTES];
int16_t  g_spu_cd_ring[SPU_CD_RING_FRAMES * 2];
int16_t  g_spu_out_ring[SPU_OUT_RING_FRAMES * 2];
SpuBank  g_spu_banks[SPU_BANKS];
// Held apart from g_spu so that the reset's memset leaves the count running.
uint64_t g_spu_out_drops;

// The event ring keeps the newest SPU_EVENT_RING events; slot = sequence
// modulo the ring size. Slots outside [seq - size, seq) are never read, so a
// reset only rewinds the sequence. The ring is allocated on the first
// event; if that fails, events are not recorded.
static PsxSpuEvent* s_events;
// Number of the next event, and so also the count recorded since the last reset.
static uint64_t    s_event_seq;

//---- core wrappers (one line each, so a later swap stays local) ---------------------------
static inline uint32_t spu_frame_stamp() { return static_cast<uint32_t>(s_frame_count); }
static inline void     spu_raise_irq(uint32_t source) { psx_irq_raise(9, source); }

//---- IRQ check and events ------------------------------------------------------------------
void spu_irq_check_slow(uint32_t a, uint32_t n)
{
    // The compare works in the IRQ register's 8-byte units, on every unit the n bytes touch. With
    // a = 0x1006 and n = 4, first is 0x200 and last is 0x1009 >> 3 = 0x201, so either register
    // value matches. A flag already set returns early, giving one interrupt until the guest clears
    // it through the control register. The enable bit is not tested here; the control write calls
    // this only when that bit is set.
    const uint32_t first = (a >> 3) & 0xFFFF;
    const uint32_t last = ((a & 0x7FFFF) + n - 1) >> 3;
    if (last < first || g_spu.irq_flag) return;
    const uint32_t irq = g_spu.regs[SPU_R_IRQ_ADDR];
    if (irq < first || irq > last) return;
    g_spu.irq_flag = 1;
    spu_raise_irq(irq * 8);
    spu_event_record(SPU_EV_IRQ, 255, irq * 8);
}

// Copies the voice's registers as they stand at the event, so later writes do not alter the
// record. A voice number of 48 or more, such as the 255 used for interrupts, gets zeros.
void spu_event_record(uint8_t kind, uint32_t voice, uint32_t value)
{
    // A failed allocation leaves the sequence where it was, and the next event tries again.
    if (s_events == nullptr) {
        s_events = static_cast<PsxSpuEvent*>(std::calloc(SPU_EVENT_RING, sizeof(PsxSpuEvent)));
        if (s_events == nullptr) return;
    }
    // The mask stands in for a modulo and needs SPU_EVENT_RING to stay a power of two.
    PsxSpuEvent& e = s_events[s_event_seq & (SPU_EVENT_RING - 1)];
    e.seq = s_event_seq;
    e.frame = spu_frame_stamp();
    e.kind = kind;
    e.voice = static_cast<uint8_t>(voice);
    e.value = value;
    if (voice < SPU_VOICES) {
        const uint16_t* r = spu_voice_regs(voice);
        e.pitch = r[SPU_V_PITCH];
        e.adsr_lo = r[SPU_V_ADSR_LO];
        e.adsr_hi = r[SPU_V_ADSR_HI];
        e.vol_l = r[SPU_V_VOL_L];
        e.vol_r = r[SPU_V_VOL_R];
    } else {
        e.pitch = e.adsr_lo = e.adsr_hi = e.vol_l = e.vol_r = 0;
    }
    s_event_seq++;
}

uint64_t spu_event_total(void) { return s_event_seq; }

uint32_t spu_event_get(PsxSpuEvent* dst, uint32_t count)
{
    if (dst == nullptr || count == 0 || s_events == nullptr) return 0;
    uint64_t n = count;
    // The count is cut to what was recorded, then to what the ring still holds. With 5 events
    // recorded and 3 asked for, first is 2 and events 2, 3 and 4 are copied.
    if (n > s_event_seq) n = s_event_seq;
    if (n > SPU_EVENT_RING) n = SPU_EVENT_RING;
    const uint64_t first = s_event_seq - n;
    for (uint64_t i = 0; i < n; i++) dst[i] = s_events[(first + i) & (SPU_EVENT_RING - 1)];
    return static_cast<uint32_t>(n);
}

void spu_event_reset(void) { s_event_seq = 0; }

//---- register reads ---------------------------------------------------------------------------
uint32_t spu_read(uint32_t address)
{
    spu_catch_up();
    // Drops the segment bits, so the cached and uncached mirrors reach the same register:
    // 0xBF801DAA becomes 0x1F801DAA.
    const uint32_t p = address & 0x1FFFFFFF;
    // Four bytes per voice, left halfword then right. 0x1F801E06 is offset 6, which gives voice 1
    // and side 1, the right volume.
    if (p >= SPU_CURVOL_BASE && p < SPU_CURVOL_END) {
        const uint32_t v = (p - SPU_CURVOL_BASE) >> 2;
        const uint32_t side = (p >> 1) & 1;
        const uint16_t reg = g_spu.regs[v * 8 + side];
        return static_cast<uint16_t>(spu_live_volume(reg, g_spu.sweep_voice[v][side]));
    }
    if (p < SPU_REG_BASE || p >= SPU_REG_END) return 0;
    const uint32_t i = (p - SPU_REG_BASE) >> 1;
    const uint16_t ctrl = g_spu.regs[SPU_R_CTRL];
    // Eight halfword registers per voice: index 0x1A is voice 3, slot 2.
    if (i < SPU_CONSOLE_VOICES * 8) {
        const uint32_t v = i >> 3, slot = i & 7;
        if (slot <= SPU_V_VOL_R) {
            const uint16_t reg = g_spu.regs[i];
            // Bit 15 marks a sweeping volume. The guest then reads the level the sweep has
            // reached, otherwise the value it wrote.
            return (reg & 0x8000) ? static_cast<uint16_t>(g_spu.sweep_voice[v][slot].level) : reg;
        }
        if (slot == SPU_V_ENV) return g_spu.voices[v].env;
        return g_spu.regs[i];
    }
    switch (i) {
    case SPU_R_MAIN_L:
    case SPU_R_MAIN_R: {
        const uint16_t reg = g_spu.regs[i];
        return (reg & 0x8000) ? static_cast<uint16_t>(g_spu.sweep_main[i - SPU_R_MAIN_L].level) : reg;
    }
    case SPU_R_CUR_MAIN_L:
    case SPU_R_CUR_MAIN_R: {
        const uint32_t side = i - SPU_R_CUR_MAIN_L;
        return static_cast<uint16_t>(spu_live_volume(g_spu.regs[SPU_R_MAIN_L + side], g_spu.sweep_main[side]));
    }
    case SPU_R_ENDX_LO: return g_spu.endx_latch & 0xFFFF;
    case SPU_R_ENDX_HI: return (g_spu.endx_latch >> 16) & 0xFF;
    // Status is assembled on each read: the low six control bits, the IRQ flag in bit 6, control
    // bit 5 again in bit 7, and bit 9 of the capture position in bit 11. Control 0xC020 with no
    // IRQ and a capture position of 0 reads as 0xA0.
    case SPU_R_STAT:
        return static_cast<uint32_t>(ctrl & 0x3F) | (static_cast<uint32_t>(g_spu.irq_flag) << 6) |
               (((ctrl >> 5) & 1u) << 7) | (((g_spu.capture_pos >> 9) & 1u) << 11);
    default:
        return g_spu.regs[i];
    }
}

uint32_t spu_ctrl_read(void) { return g_spu.regs[SPU_R_CTRL]; }

//---- register writes ----------------------------------------------------------------------------
static void volume_written(SpuSweep* sw, uint16_t value)
{
    // A fixed volume takes effect at once as twice the register value: 0x3FFF gives 0x7FFE, and
    // 0x4000 gives -0x8000 through the signed cast. A sweep value leaves the level alone, so the
    // sweep starts from wherever the volume was.
    sw->counter = 0;
    if (!(value & 0x8000)) sw->level = static_cast<int16_t>(static_cast<uint16_t>(value << 1));
}

static void key_on(uint32_t v)
{
    SpuVoice& vc = g_spu.voices[v];
    // Taken before spu_voice_clear, so the bank chosen by spu_bind_next_voice_bank does not depend
    // on what the clear leaves behind.
    const uint32_t bank = vc.next_bank;
    spu_voice_clear(&vc);
    vc.active = 1;
    vc.bank = bank;
    vc.sample_idx = 28;
    // The register counts 8-byte units, but the mask aligns to 16 bytes: 0x0201 * 8 = 0x1008
    // becomes 0x1000.
    vc.cur_addr = (static_cast<uint32_t>(g_spu.regs[v * 8 + SPU_V_START]) * 8) & 0x7FFF0;
    vc.repeat_addr = (static_cast<uint32_t>(g_spu.regs[v * 8 + SPU_V_REPEAT]) * 8) & 0x7FFF0;
    // The voice's end bit is dropped, so a set bit read later belongs to this note and not to the
    // one before.
    g_spu.endx_latch &= ~(1u << v);
    g_spu.key_on_count++;
    spu_event_record(SPU_EV_KEYON, v, vc.cur_addr);
}

static void key_off(uint32_t v)
{
    SpuVoice& vc = g_spu.voices[v];
    // An idle voice gets neither an event nor a phase change. A sounding one stays active here and
    // only enters release, with the counter restarted for the new phase.
    if (!vc.active) return;
    spu_event_record(SPU_EV_KEYOFF, v, vc.cur_addr);
    vc.env_phase = SPU_PHASE_RELEASE;
    vc.env_counter = 0;
}

void spu_write(uint32_t address, uint32_t value)
{
    spu_catch_up();
    const uint32_t p = address & 0x1FFFFFFF;
    if (p < SPU_REG_BASE || p >= SPU_REG_END) return;
    audio_trace_event(AUDIO_EV_REG, static_cast<int>(p), value);
    const uint16_t val = static_cast<uint16_t>(value);
    const uint32_t i = (p - SPU_REG_BASE) >> 1;
    // Stored before the dispatch because the handlers read it back: the IRQ check below compares
    // against the register just written.
    g_spu.regs[i] = val;

    if (i < SPU_CONSOLE_VOICES * 8) {
        const uint32_t v = i >> 3, slot = i & 7;
        // Only the volumes and the repeat address act on the voice at once. The start address is
        // merely stored and waits for key_on; a repeat write moves the loop point of a voice
        // already playing.
        if (slot <= SPU_V_VOL_R) volume_written(&g_spu.sweep_voice[v][slot], val);
        else if (slot == SPU_V_REPEAT) g_spu.voices[v].repeat_addr = (static_cast<uint32_t>(val) * 8) & 0x7FFF0;
        return;
    }
    switch (i) {
    case SPU_R_MAIN_L:
    case SPU_R_MAIN_R:
        volume_written(&g_spu.sweep_main[i - SPU_R_MAIN_L], val);
        break;
    case SPU_R_KON_LO:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | val;
        // Each set bit starts its voice, in rising order, even if it is already sounding: 0x0005
        // restarts voices 0 and 2.
        for (uint32_t b = 0; b < 16; b++) if (val & (1u << b)) key_on(b);
        break;
    case SPU_R_KON_HI:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | (static_cast<uint32_t>(val) << 16);
        // Only eight bits count here, since the console voices end at 23.
        for (uint32_t b = 0; b < 8; b++) if (val & (1u << b)) key_on(16 + b);
        break;
    case SPU_R_KOFF_LO:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | val;
        for (uint32_t b = 0; b < 16; b++) if (val & (1u << b)) key_off(b);
        break;
    case SPU_R_KOFF_HI:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | (static_cast<uint32_t>(val) << 16);
        for (uint32_t b = 0; b < 8; b++) if (val & (1u << b)) key_off(16 + b);
        break;
    case SPU_R_REV_BASE:
        // Writing the base also moves the reverb's current position back to it, in bytes.
        g_spu.rev_cur = static_cast<uint32_t>(val) * 8;
        break;
    case SPU_R_IRQ_ADDR:
        spu_irq_check(g_spu.transfer_addr, 2);   // an address equal to the transfer position fires at once
        break;
    case SPU_R_XFER_ADDR:
        g_spu.transfer_addr = (static_cast<uint32_t>(val) * 8) & 0x7FFF8;
        spu_irq_check(g_spu.transfer_addr, 2);
        break;
    case SPU_R_XFER_DATA: {
        // The running position is kept in transfer_addr alone; the address register still reads
        // back what the guest wrote. The check uses the position before it advances, and after
        // 0x7FFFE it wraps to 0.
        const uint32_t a = g_spu.transfer_addr;
        spu_irq_check(a, 2);
        if (a + 1 < SPU_RAM_BYTES) {
            g_spu_ram[a] = static_cast<uint8_t>(val);
            g_spu_ram[a + 1] = static_cast<uint8_t>(val >> 8);
        }
        g_spu.transfer_addr = (a + 2) & 0x7FFFF;
        break;
    }
    case SPU_R_CTRL:
        // With the enable bit set, the current transfer position is tested straight away, so
        // clearing and then setting the bit raises the interrupt again if the position still lies
        // on the IRQ address.
        if (!(val & SPU_CTRL_IRQ_ENABLE)) g_spu.irq_flag = 0;   // the guest's acknowledge
        else spu_irq_check_slow(g_spu.transfer_addr, 2);
        break;
    default:
        break;
    }
}

//---- DMA channel 4 ------------------------------------------------------------------------------
void spu_dma_write(uint32_t word)
{
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    // Halfword writes can leave the position at 0x7FFFE. A word there would pass the end of sound
    // RAM, so none of its bytes are stored, yet the position still advances, to 2.
    if (a + 3 <= 0x7FFFF) {
        g_spu_ram[a] = static_cast<uint8_t>(word);
        g_spu_ram[a + 1] = static_cast<uint8_t>(word >> 8);
        g_spu_ram[a + 2] = static_cast<uint8_t>(word >> 16);
        g_spu_ram[a + 3] = static_cast<uint8_t>(word >> 24);
    }
    g_spu.transfer_addr = (a + 4) & 0x7FFFF;
}

uint32_t spu_dma_read(void)
{
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    uint32_t w = 0;
    // A word that would run past the end of sound RAM reads as 0, and the position advances all
    // the same.
    if (a + 3 <= 0x7FFFF) {
        w = static_cast<uint32_t>(g_spu_ram[a]) | (static_cast<uint32_t>(g_spu_ram[a + 1]) << 8) |
            (static_cast<uint32_t>(g_spu_ram[a + 2]) << 16) | (static_cast<uint32_t>(g_spu_ram[a + 3]) << 24);
    }
    g_spu.transfer_addr = (a + 4) & 0x7FFFF;
    return w;
}

int spu_dma_ready(void) { return 1; }

// These hand out the storage itself: access through the pointer runs neither the catch-up nor the
// IRQ check.
uint8_t* spu_get_ram(void) { return g_spu_ram; }
uint8_t* spu_get_ram_ptr(void) { return g_spu_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

//---- reset ------------------------------------------------------------------------------------------
// The whole reset. The output ring's overflow count, the output gate and the
// PCM overlay keep their values.
void spu_init(void)
{
    // Starts at 1 because bank 0 is sound RAM and registration refuses it, so it holds no heap
    // copy from there. No mixing may run between these frees and the memset below, as voices may
    // still name a freed bank.
    for (uint32_t b = 1; b < SPU_BANKS; b++) {
        std::free(g_spu_banks[b].data);
        g_spu_banks[b].data = nullptr;
        g_spu_banks[b].length = 0;
    }
    plat_zero_fill(g_spu_ram, sizeof g_spu_ram);
    // This also empties the output ring, so frames the host has not yet popped are lost.
    std::memset(&g_spu, 0, sizeof g_spu);   // registers, voices, sweeps, latches, rings' bookkeeping
    spu_event_reset();
    spu_mixer_reset();
    spu_cd_audio_reset();
    spu_shadow_reset();
}

//---- CD-audio ring ------------------------------------------------------------------------------------
void spu_cd_audio_push(const int16_t* frames, uint32_t count)
{
    // Frames already due must draw on the ring's old contents before new audio is added or old
    // audio is dropped.
    spu_catch_up();
    // The signed cast also refuses counts of 0x80000000 and above.
    if (frames == nullptr || static_cast<int32_t>(count) <= 0) return;
    // A push larger than the ring keeps its newest frames. For 352,810 frames the first 10 are
    // skipped, which is 20 samples.
    if (count > SPU_CD_RING_FRAMES) {
        g_spu.cd_overflow_frames += count - SPU_CD_RING_FRAMES;
        frames += 2u * (count - SPU_CD_RING_FRAMES);
        count = SPU_CD_RING_FRAMES;
    }
    // Makes room by dropping the oldest frames: 352,000 held plus 1,000 new gives an excess of
    // 200, so the read position moves on by 200.
    if (g_spu.cd_frame_count + count > SPU_CD_RING_FRAMES) {
        const uint32_t excess = g_spu.cd_frame_count + count - SPU_CD_RING_FRAMES;
        g_spu.cd_overflow_frames += excess;
        g_spu.cd_read_pos = (g_spu.cd_read_pos + excess) % SPU_CD_RING_FRAMES;
        g_spu.cd_frame_count -= excess;
    }
    uint32_t w = g_spu.cd_write_pos;
    // The copy splits at the ring's end. Writing 300 frames at 352,700 puts 100 there and 200 at
    // the start, leaving the write position at 200. The ring size is not a power of two, hence the
    // modulo instead of a mask.
    const uint32_t first = count < SPU_CD_RING_FRAMES - w ? count : SPU_CD_RING_FRAMES - w;
    std::memcpy(&g_spu_cd_ring[2 * w], frames, 4u * first);
    if (count > first) std::memcpy(&g_spu_cd_ring[0], frames + 2 * first, 4u * (count - first));
    w = (w + count) % SPU_CD_RING_FRAMES;
    g_spu.cd_write_pos = w;
    g_spu.cd_frame_count += count;
    g_spu.cd_push_frames += count;
    audio_trace_pcm(1, frames, static_cast<int>(count));
    audio_trace_event(AUDIO_EV_CD_PUSH, static_cast<int>(static_cast<uint32_t>(psx_get_cycle_count())),
                      g_spu.cd_frame_count);
}

void spu_cd_audio_reset(void)
{
    // Only the frames between the read and write positions are ever read (by the mixer and
    // the snapshot), so emptying the ring is resetting its bookkeeping; clearing its 1.4 MB
    // on every seek and read command cost a fifth of a disc load.
    g_spu.cd_read_pos = g_spu.cd_write_pos = g_spu.cd_frame_count = 0;
    g_spu.cd_push_frames = g_spu.cd_overflow_frames = g_spu.cd_underflow_frames = 0;
}

//---- host output ring -----------------------------------------------------------------------------------
void spu_output_push(const int16_t* frames, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        uint32_t at;
        if (g_spu.out_count < SPU_OUT_RING_FRAMES) {
            at = (g_spu.out_head + g_spu.out_count) & (SPU_OUT_RING_FRAMES - 1);
            g_spu.out_count++;
        } else {
            // In a full ring the oldest frame's slot is also the next to write. It is overwritten
            // and the head moves on, so the host loses the oldest audio and the count stays at the
            // ring size.
            at = g_spu.out_head;
            g_spu.out_head = (g_spu.out_head + 1) & (SPU_OUT_RING_FRAMES - 1);
            g_spu_out_drops++;
        }
        g_spu_out_ring[2 * at] = frames[2 * i];
        g_spu_out_ring[2 * at + 1] = frames[2 * i + 1];
    }
}

uint32_t spu_output_available(void) { return g_spu.out_count; }

uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames)
{
    if (dst == nullptr) return 0;
    const uint32_t n = max_frames < g_spu.out_count ? max_frames : g_spu.out_count;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t at = (g_spu.out_head + i) & (SPU_OUT_RING_FRAMES - 1);
        dst[2 * i] = g_spu_out_ring[2 * at];
        dst[2 * i + 1] = g_spu_out_ring[2 * at + 1];
    }
    g_spu.out_head = (g_spu.out_head + n) & (SPU_OUT_RING_FRAMES - 1);
    g_spu.out_count -= n;
    return n;
}

void spu_output_drop(uint32_t frames)
{
    // Frames discarded on request are not added to the overflow count.
    const uint32_t n = frames < g_spu.out_count ? frames : g_spu.out_count;
    g_spu.out_head = (g_spu.out_head + n) & (SPU_OUT_RING_FRAMES - 1);
    g_spu.out_count -= n;
}

void spu_output_flush(void) { g_spu.out_head = g_spu.out_count = 0; }

uint64_t spu_output_overflow_drops(void) { return g_spu_out_drops; }

//---- plug-in sample banks and voices ---------------------------------------------------------------------
int spu_register_sample_bank(uint32_t bank, const void* data, uint32_t length)
{
    // The length must be whole 16-byte ADPCM blocks and no more than the size of sound RAM.
    if (bank < 1 || bank >= SPU_BANKS || data == nullptr || length == 0 || length > SPU_RAM_BYTES ||
        (length & 15) != 0)
        return 0;
    SpuBank& b = g_spu_banks[bank];
    // A filled bank is never replaced here, so voices playing from it keep valid data. Registering
    // identical bytes again succeeds; different ones are refused.
    if (b.data != nullptr) return b.length == length && std::memcmp(b.data, data, length) == 0;
    // The bank owns a private copy, so the caller may release its buffer after the call.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(length));
    if (copy == nullptr) return 0;
    std::memcpy(copy, data, length);
    b.data = copy;
    b.length = length;
    return 1;
}

int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank)
{
    if (voice >= SPU_CONSOLE_VOICES || bank >= SPU_BANKS) return 0;
    // Bank 0 needs no registration and returns the voice to sound RAM. The choice takes effect at
    // the next key_on; a note already sounding keeps its bank.
    if (bank != 0 && g_spu_banks[bank].data == nullptr) return 0;
    g_spu.voices[voice].next_bank = bank;
    return 1;
}

int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode)
{
    if (voice >= SPU_CONSOLE_VOICES || bank < 1 || bank >= SPU_BANKS || g_spu_banks[bank].data == nullptr ||
        regs == nullptr || mode > 3)
        return 0;
    spu_catch_up();
    g_spu.private_enabled = 1;
    // The caller's array must cover a whole row of private_regs, as the copy takes the row's full
    // size.
    std::memcpy(g_spu.private_regs[voice], regs, sizeof g_spu.private_regs[voice]);
    g_spu.private_modes[voice] = static_cast<uint8_t>(mode);
    // Plug-in voices follow the console ones: voice 3 here is voice 27 in the shared arrays and in
    // events.
    const uint32_t v = SPU_CONSOLE_VOICES + voice;
    SpuVoice& vc = g_spu.voices[v];
    spu_voice_clear(&vc);
    vc.bank = bank;
    vc.active = 1;
    vc.sample_idx = 28;
    vc.cur_addr = (static_cast<uint32_t>(regs[SPU_V_START]) * 8) & 0x7FFF0;
    vc.repeat_addr = (static_cast<uint32_t>(regs[SPU_V_REPEAT]) * 8) & 0x7FFF0;
    volume_written(&g_spu.sweep_voice[v][0], regs[SPU_V_VOL_L]);
    volume_written(&g_spu.sweep_voice[v][1], regs[SPU_V_VOL_R]);
    g_spu.key_on_count++;
    spu_event_record(SPU_EV_KEYON, v, vc.cur_addr);
    return 1;
}

void spu_private_voice_stop(uint32_t voice_mask)
{
    spu_catch_up();
    for (uint32_t i = 0; i < SPU_CONSOLE_VOICES; i++) {
        // Bit i stands for voice 24 + i. A stopped voice is only released, so
        // spu_private_voice_active goes on reporting it until its active flag falls.
        if (!(voice_mask & (1u << i))) continue;
        SpuVoice& vc = g_spu.voices[SPU_CONSOLE_VOICES + i];
        if (!vc.active) continue;
        spu_event_record(SPU_EV_KEYOFF, SPU_CONSOLE_VOICES + i, vc.cur_addr);
        vc.env_phase = SPU_PHASE_RELEASE;
        vc.env_counter = 0;
    }
}

int spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right)
{
    if (voice >= SPU_CONSOLE_VOICES) return 0;
    spu_catch_up();
    const uint32_t v = SPU_CONSOLE_VOICES + voice;
    // Values are cut to 16 bits, and bit 15 selects a sweep. A negative volume such as -1 becomes
    // 0xFFFF and is therefore taken as a sweep setting, not as an inverted level.
    g_spu.private_regs[voice][SPU_V_VOL_L] = static_cast<uint16_t>(left);
    g_spu.private_regs[voice][SPU_V_VOL_R] = static_cast<uint16_t>(right);
    volume_written(&g_spu.sweep_voice[v][0], static_cast<uint16_t>(left));
    volume_written(&g_spu.sweep_voice[v][1], static_cast<uint16_t>(right));
    return 1;
}

uint32_t spu_private_voice_active(void)
{
    // No catch-up here, so the mask shows the voices as of the last frames mixed.
    uint32_t m = 0;
    for (uint32_t i = 0; i < SPU_CONSOLE_VOICES; i++)
        if (g_spu.voices[SPU_CONSOLE_VOICES + i].active) m |= 1u << i;
    return m;
}
