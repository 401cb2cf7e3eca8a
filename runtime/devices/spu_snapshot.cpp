// spu_snapshot.cpp - the SPU's snapshot sections (9: registers, voices and
// mixer state; 21: the buffered CD audio; sound RAM, section 10, is copied raw
// by the container) and its debug records.
//
// Readers parse the whole payload into a staging record and check every
// restored index and counter against the range the running SPU keeps (see
// spu_internal.h) before anything changes: a refused payload leaves the SPU
// exactly as it was.
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "devices/spu_internal.h"
#include "disc/crc32.h"
#include "pst_bytes.h"
#include "psx_cycles.h"

static inline uint64_t spu_now() { return psx_get_cycle_count(); }

// The sum is 512 bytes of registers, 24 voices of 114 bytes and 64 bytes of mixer state. A field
// added to the writer has to be added here and at the same place in the reader.
static constexpr uint32_t SPU_SNAP_CORE = 3312;   // everything before the optional parts
// Each extra voice takes 16 bytes for its eight registers, 1 for its mode and 114 for the same
// voice record the console voices use.
static constexpr uint32_t SPU_SNAP_PRIVATE = SPU_CONSOLE_VOICES * 131;

// The answer depends on private_enabled, so take it in the same state as the write it sizes.
uint32_t spu_snapshot_bytes(void)
{
    return g_spu.private_enabled ? SPU_SNAPSHOT_BYTES_LONG : SPU_SNAPSHOT_BYTES;
}

// Four lengths pass: with or without the extra voices, and each of those with or without the
// 4-byte sample-clock phase at the end.
int spu_snapshot_len_ok(uint32_t size)
{
    return size == SPU_SNAP_CORE || size == SPU_SNAPSHOT_BYTES || size == SPU_SNAP_CORE + SPU_SNAP_PRIVATE ||
           size == SPU_SNAPSHOT_BYTES_LONG;
}

//---- writer -------------------------------------------------------------------------------
static void w_sweep(PstWriter* w, const SpuSweep& s)
{
    // The casts keep the bit pattern, so a level of -1 goes out as 0xFFFF and r_i16 turns it back
    // into -1.
    pst_w_u16(w, static_cast<uint16_t>(s.level));
    pst_w_u32(w, static_cast<uint32_t>(s.counter));
}

// The field order is the format: r_voice reads the same sequence. An index from SPU_CONSOLE_VOICES
// upward selects an extra voice, whose sweeps sit at the same index.
static void w_voice(PstWriter* w, uint32_t v)
{
    const SpuVoice& vc = g_spu.voices[v];
    pst_w_u32(w, vc.active);
    pst_w_u32(w, vc.cur_addr);
    pst_w_u32(w, vc.repeat_addr);
    pst_w_u32(w, vc.bank);
    pst_w_u32(w, vc.next_bank);
    // The 28 entries from index 3 come first and the leading three follow, so the payload order
    // differs from the order in memory.
    for (int i = 0; i < 28; i++) pst_w_u16(w, static_cast<uint16_t>(vc.window[3 + i]));
    for (int i = 0; i < 3; i++) pst_w_u16(w, static_cast<uint16_t>(vc.window[i]));
    pst_w_u32(w, static_cast<uint32_t>(vc.sample_idx));
    pst_w_u32(w, vc.pitch_counter);
    pst_w_u16(w, static_cast<uint16_t>(vc.adpcm_prev1));
    pst_w_u16(w, static_cast<uint16_t>(vc.adpcm_prev2));
    pst_w_u8(w, vc.flags);
    pst_w_u16(w, vc.env);
    pst_w_u32(w, static_cast<uint32_t>(vc.env_counter));
    pst_w_u8(w, vc.env_phase);
    w_sweep(w, g_spu.sweep_voice[v][0]);
    w_sweep(w, g_spu.sweep_voice[v][1]);
}

// The buffer must hold spu_snapshot_bytes() bytes. The return value is the sample-clock phase just
// written, not a length.
uint32_t spu_snapshot_write(uint8_t* dst)
{
    // The catch-up has to come before the first field, so that registers, voices and phase all
    // describe the same moment.
    spu_catch_up_if_started();
    PstWriter w = pst_writer(dst, spu_snapshot_bytes());
    for (uint32_t i = 0; i < 256; i++) pst_w_u16(&w, g_spu.regs[i]);
    for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++) w_voice(&w, v);
    pst_w_u32(&w, g_spu.transfer_addr);
    pst_w_u32(&w, g_spu.key_on_count);
    pst_w_u32(&w, g_spu.endx_latch);
    pst_w_u32(&w, g_spu.kon_latch);
    pst_w_u32(&w, g_spu.koff_latch);
    pst_w_u8(&w, g_spu.irq_flag);
    pst_w_u16(&w, g_spu.noise_lfsr);
    pst_w_u32(&w, static_cast<uint32_t>(g_spu.noise_timer));
    pst_w_u32(&w, g_spu.rev_cur);
    pst_w_u8(&w, g_spu.rev_phase);
    pst_w_u32(&w, static_cast<uint32_t>(g_spu.rev_in_hold_l));
    pst_w_u32(&w, static_cast<uint32_t>(g_spu.rev_in_hold_r));
    pst_w_u32(&w, static_cast<uint32_t>(g_spu.rev_out_l));
    pst_w_u32(&w, static_cast<uint32_t>(g_spu.rev_out_r));
    pst_w_u32(&w, g_spu.capture_pos);
    w_sweep(&w, g_spu.sweep_main[0]);
    w_sweep(&w, g_spu.sweep_main[1]);
    // The extra voices go between the core and the phase, which leaves the phase as the last four
    // bytes in both forms.
    if (g_spu.private_enabled) {
        for (uint32_t i = 0; i < SPU_CONSOLE_VOICES; i++) {
            for (uint32_t k = 0; k < 8; k++) pst_w_u16(&w, g_spu.private_regs[i][k]);
            pst_w_u8(&w, g_spu.private_modes[i]);
            w_voice(&w, SPU_CONSOLE_VOICES + i);
        }
    }
    // The phase counts the cycles since the sample grid's clock. It is stored relative because the
    // cycle counter may stand elsewhere at load time; a grid that has not started is stored as a
    // marker instead.
    const uint32_t phase = g_spu.clock_valid ? static_cast<uint32_t>(spu_now() - g_spu.clock) : SPU_PHASE_NOT_STARTED;
    pst_w_u32(&w, phase);
    return phase;
}

//---- reader -----------------------------------------------------------------------------------
struct SpuSnapStage {
    uint16_t regs[256];
    // Console voices come first and the extra ones after them, as in g_spu, so the whole array can
    // be copied in one go.
    SpuVoice voices[SPU_VOICES];
    SpuSweep sweeps[SPU_VOICES][2];
    SpuSweep sweep_main[2];
    uint32_t transfer_addr, key_on_count, endx, kon, koff;
    uint8_t  irq_flag;
    uint16_t noise_lfsr;
    int32_t  noise_timer;
    uint32_t rev_cur;
    uint8_t  rev_phase;
    int32_t  hold_l, hold_r, out_l, out_r;
    uint32_t capture_pos;
    uint16_t private_regs[SPU_CONSOLE_VOICES][8];
    uint8_t  private_modes[SPU_CONSOLE_VOICES];
    // Holds either cycles into the grid or SPU_PHASE_NOT_STARTED.
    uint32_t phase;
};

static bool r_i32(PstReader* r, int32_t* v)
{
    uint32_t u;
    // On a short read the target keeps its old value.
    if (!pst_r_u32(r, &u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
}

static bool r_i16(PstReader* r, int16_t* v)
{
    uint16_t u;
    if (!pst_r_u16(r, &u)) return false;
    *v = static_cast<int16_t>(u);
    return true;
}

// Counters of envelopes and sweeps never leave 0-0x7FFF.
static bool r_sweep(PstReader* r, SpuSweep* s)
{
    // The counter is tested only after both reads succeed, so the range check never looks at a
    // value that was not read.
    return r_i16(r, &s->level) && r_i32(r, &s->counter) && s->counter >= 0 && s->counter <= 0x7FFF;
}

// Fills the voice and its two sweeps, then checks the ranges. A refusal can leave both partly
// filled, which is harmless only because the target is the staging record.
static bool r_voice(PstReader* r, SpuVoice* vc, SpuSweep* sw)
{
    // Read as unsigned so that one upper bound also catches negatives: -1 arrives as 0xFFFFFFFF
    // and fails the test against 28.
    uint32_t sample_idx;
    bool ok = pst_r_u32(r, &vc->active) && pst_r_u32(r, &vc->cur_addr) && pst_r_u32(r, &vc->repeat_addr) &&
              pst_r_u32(r, &vc->bank) && pst_r_u32(r, &vc->next_bank);
    // Testing ok in the loop condition stops at the first failed read.
    for (int i = 0; ok && i < 28; i++) ok = r_i16(r, &vc->window[3 + i]);
    for (int i = 0; ok && i < 3; i++) ok = r_i16(r, &vc->window[i]);
    ok = ok && pst_r_u32(r, &sample_idx) && pst_r_u32(r, &vc->pitch_counter) && r_i16(r, &vc->adpcm_prev1) &&
         r_i16(r, &vc->adpcm_prev2) && pst_r_u8(r, &vc->flags) && pst_r_u16(r, &vc->env) &&
         r_i32(r, &vc->env_counter) && pst_r_u8(r, &vc->env_phase) && r_sweep(r, &sw[0]) && r_sweep(r, &sw[1]);
    // This must come before the range checks, since sample_idx has no value when an earlier read
    // failed.
    if (!ok) return false;
    vc->sample_idx = static_cast<int32_t>(sample_idx);
    // Addresses and banks are checked because they serve as indexes. A sample index of 28, one
    // past the last decoded sample, is accepted.
    return vc->active <= 1 && vc->cur_addr < SPU_RAM_BYTES && vc->repeat_addr < SPU_RAM_BYTES &&
           vc->bank < SPU_BANKS && vc->next_bank < SPU_BANKS && sample_idx <= 28 && vc->env <= 0x7FFF &&
           vc->env_counter >= 0 && vc->env_counter <= 0x7FFF && vc->env_phase <= SPU_PHASE_RELEASE;
}

// The largest magnitude a reverb send can reach: 48 voices and the CD input
// at full scale.
static constexpr int32_t SPU_SEND_LIMIT = 64 * 0x8000;

// Writes only to the stage and, on refusal, to why. Without the extra voices their records are not
// touched, so the caller must zero the stage first.
static bool parse_snapshot(const uint8_t* src, uint32_t size, bool with_private, SpuSnapStage* s,
                           char* why = nullptr, size_t why_cap = 0)
{
    // Stores the reason if there is room for it and returns false, so a failed check can end in a
    // single return statement.
    const auto refuse = [why, why_cap](const char* rule) {
        if (why != nullptr && why_cap > 0) std::snprintf(why, why_cap, "%s", rule);
        return false;
    };
    PstReader r = pst_reader(src, size);
    bool ok = true;
    for (uint32_t i = 0; ok && i < 256; i++) ok = pst_r_u16(&r, &s->regs[i]);
    // Voices are checked one at a time so that the message can name the one that failed.
    for (uint32_t v = 0; ok && v < SPU_CONSOLE_VOICES; v++) {
        ok = r_voice(&r, &s->voices[v], s->sweeps[v]);
        if (!ok) {
            if (why != nullptr && why_cap > 0)
                std::snprintf(why, why_cap, "voice %u: address, bank, envelope or sample index out of range", v);
            return false;
        }
    }
    ok = ok && pst_r_u32(&r, &s->transfer_addr) && pst_r_u32(&r, &s->key_on_count) && pst_r_u32(&r, &s->endx) &&
         pst_r_u32(&r, &s->kon) && pst_r_u32(&r, &s->koff) && pst_r_u8(&r, &s->irq_flag) &&
         pst_r_u16(&r, &s->noise_lfsr) && r_i32(&r, &s->noise_timer) && pst_r_u32(&r, &s->rev_cur) &&
         pst_r_u8(&r, &s->rev_phase) && r_i32(&r, &s->hold_l) && r_i32(&r, &s->hold_r) && r_i32(&r, &s->out_l) &&
         r_i32(&r, &s->out_r) && pst_r_u32(&r, &s->capture_pos) && r_sweep(&r, &s->sweep_main[0]) &&
         r_sweep(&r, &s->sweep_main[1]);
    if (!ok) return refuse("transfer, noise, reverb or main-volume sweep field out of range");
    // The reverb cursor and capture position must also be even, as both step through 16-bit
    // samples. The held sends may reach 2097152 either way, the reverb outputs only 32768.
    if (s->transfer_addr >= SPU_RAM_BYTES || s->irq_flag > 1 || s->noise_timer < -0x20000 ||
        s->noise_timer > 0x20000 || s->rev_cur >= SPU_RAM_BYTES || (s->rev_cur & 1) || s->rev_phase > 1 ||
        s->hold_l < -SPU_SEND_LIMIT || s->hold_l > SPU_SEND_LIMIT || s->hold_r < -SPU_SEND_LIMIT ||
        s->hold_r > SPU_SEND_LIMIT || s->out_l < -0x8000 || s->out_l > 0x8000 || s->out_r < -0x8000 ||
        s->out_r > 0x8000 || s->capture_pos >= 0x400 || (s->capture_pos & 1))
        return refuse("transfer address, IRQ flag, noise timer, reverb cursor, output or capture position out of range");
    if (with_private) {
        for (uint32_t i = 0; i < SPU_CONSOLE_VOICES; i++) {
            for (uint32_t k = 0; ok && k < 8; k++) ok = pst_r_u16(&r, &s->private_regs[i][k]);
            // The mode is compared only after it has been read, and the voice goes into the upper
            // half of the stage's arrays.
            ok = ok && pst_r_u8(&r, &s->private_modes[i]) && s->private_modes[i] <= 3 &&
                 r_voice(&r, &s->voices[SPU_CONSOLE_VOICES + i], s->sweeps[SPU_CONSOLE_VOICES + i]);
            if (!ok) return refuse("an extra voice's registers, mode or state out of range");
        }
    }
    // Stays 0 when the payload ends without a phase.
    s->phase = 0;
    // Exactly four bytes left are taken as the phase; any other remainder falls through to the
    // next check.
    if (pst_r_remaining(&r) == 4 && !pst_r_u32(&r, &s->phase)) return refuse("a cut sample-clock phase");
    // With nothing left this is true and refuse is not called; otherwise refuse records the reason
    // and supplies the false.
    return pst_r_remaining(&r) == 0 || refuse("bytes past the last field");
}

// Validation and reading share this record, so they must not overlap, and each clears it before
// parsing.
static SpuSnapStage s_stage;   // 6 KiB: kept off the emulation thread's stack

// Runs the same parse as spu_snapshot_read but leaves g_spu alone. The text in why is written only
// on refusal, so read it only when the result is 0.
int spu_snapshot_validate(const uint8_t* src, uint32_t size, char* why, size_t why_cap)
{
    if (src == nullptr || !spu_snapshot_len_ok(size)) {
        if (why != nullptr && why_cap > 0) std::snprintf(why, why_cap, "length %u", size);
        return 0;
    }
    std::memset(&s_stage, 0, sizeof s_stage);
    // Any accepted length above the short form carries the extra voices.
    return parse_snapshot(src, size, size > SPU_SNAPSHOT_BYTES, &s_stage, why, why_cap) ? 1 : 0;
}

int spu_snapshot_read(const uint8_t* src, uint32_t size)
{
    if (src == nullptr || !spu_snapshot_len_ok(size)) return 0;
    const bool with_private = size > SPU_SNAPSHOT_BYTES;
    SpuSnapStage& s = s_stage;
    std::memset(&s, 0, sizeof s);
    // Every change to g_spu comes after this line; moving one above it would let a refused payload
    // alter the running SPU.
    if (!parse_snapshot(src, size, with_private, &s)) return 0;

    std::memcpy(g_spu.regs, s.regs, sizeof s.regs);
    std::memcpy(g_spu.voices, s.voices, sizeof s.voices);   // plug-in records are zero in the short form
    std::memcpy(g_spu.sweep_voice, s.sweeps, sizeof s.sweeps);
    g_spu.sweep_main[0] = s.sweep_main[0];
    g_spu.sweep_main[1] = s.sweep_main[1];
    g_spu.transfer_addr = s.transfer_addr;
    g_spu.key_on_count = s.key_on_count;
    g_spu.endx_latch = s.endx;
    g_spu.kon_latch = s.kon;
    g_spu.koff_latch = s.koff;
    g_spu.irq_flag = s.irq_flag;
    g_spu.noise_lfsr = s.noise_lfsr;
    g_spu.noise_timer = s.noise_timer;
    g_spu.rev_cur = s.rev_cur;
    g_spu.rev_phase = s.rev_phase;
    g_spu.rev_in_hold_l = s.hold_l;
    g_spu.rev_in_hold_r = s.hold_r;
    g_spu.rev_out_l = s.out_l;
    g_spu.rev_out_r = s.out_r;
    g_spu.capture_pos = s.capture_pos;
    std::memcpy(g_spu.private_regs, s.private_regs, sizeof s.private_regs);
    std::memcpy(g_spu.private_modes, s.private_modes, sizeof s.private_modes);
    // The payload decides this, not the running state: loading a short form switches the extra
    // voices off and shrinks what spu_snapshot_bytes reports.
    g_spu.private_enabled = with_private ? 1 : 0;

    // A grid the saved run had not started stays unstarted: the first access
    // after the load starts it where the saved run's first access would.
    const uint64_t now = spu_now();
    // Only the position within one frame matters. With a frame of 768 cycles, a phase of 1000
    // becomes 232, and a load at cycle 5000 sets the clock to 4768.
    const uint64_t phase = s.phase % SPU_CYCLES_PER_FRAME;
    // If the counter is still below the phase, the subtraction would wrap to a huge value, so the
    // grid starts at the present cycle.
    g_spu.clock = s.phase == SPU_PHASE_NOT_STARTED ? 0 : (now >= phase ? now - phase : now);
    g_spu.clock_valid = s.phase == SPU_PHASE_NOT_STARTED ? 0 : 1;
    // Samples still queued for output belong to the run before the load, so the ring is emptied.
    g_spu.out_head = g_spu.out_count = 0;
    return 1;
}

//---- CD audio section -------------------------------------------------------------------------------
uint32_t spu_cd_snapshot_bytes(void) { return 4 + 4 * g_spu.cd_frame_count; }

void spu_cd_snapshot_write(uint8_t* dst)
{
    if (dst == nullptr) return;
    const uint32_t n = g_spu.cd_frame_count;
    PstWriter w = pst_writer(dst, spu_cd_snapshot_bytes());
    pst_w_u32(&w, n);
    for (uint32_t i = 0; i < n; i++) {
        // Frames are saved oldest first, whatever their place in the ring. Five frames starting
        // two slots before the end come from the last two slots and then slots 0, 1 and 2.
        const uint32_t at = (g_spu.cd_read_pos + i) % SPU_CD_RING_FRAMES;
        pst_w_u16(&w, static_cast<uint16_t>(g_spu_cd_ring[2 * at]));
        pst_w_u16(&w, static_cast<uint16_t>(g_spu_cd_ring[2 * at + 1]));
    }
}

int spu_cd_snapshot_read(const uint8_t* src, uint32_t size)
{
    if (src == nullptr || size < 4) return 0;
    PstReader r = pst_reader(src, size);
    uint32_t n;
    // The count is bounded before it is multiplied: 0x40000000 frames would make 4 * n wrap to 0
    // and match a size of 4. All checks precede the first write to the ring.
    if (!pst_r_u32(&r, &n) || n > SPU_CD_RING_FRAMES || size != 4 + 4 * n) return 0;
    for (uint32_t i = 0; i < n; i++) {
        uint16_t l = 0, rr = 0;
        // The results need no test, because the size was already matched to the count.
        pst_r_u16(&r, &l);
        pst_r_u16(&r, &rr);
        g_spu_cd_ring[2 * i] = static_cast<int16_t>(l);
        g_spu_cd_ring[2 * i + 1] = static_cast<int16_t>(rr);
    }
    g_spu.cd_read_pos = 0;
    // A full ring wraps this to 0, the same as the read position; the frame count is what tells
    // full from empty.
    g_spu.cd_write_pos = n % SPU_CD_RING_FRAMES;
    g_spu.cd_frame_count = n;
    return 1;
}

//---- digests -------------------------------------------------------------------------------------------
void spu_snapshot_part_digests(uint32_t* out3)
{
    if (out3 == nullptr) return;
    // The buffer is kept between calls and only ever grows.
    static uint8_t* s_buf;
    static uint32_t s_cap;
    out3[0] = out3[1] = out3[2] = 0;
    const uint32_t need = spu_snapshot_bytes();
    if (s_cap < need) {
        // The result goes to a separate pointer so that a failed realloc does not lose the old
        // buffer; the three digests then stay 0.
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(s_buf, need));
        if (grown == nullptr) return;
        s_buf = grown;
        s_cap = need;
    }
    spu_snapshot_write(s_buf);
    const uint32_t n = spu_snapshot_bytes();   // the catch-up cannot change the form
    out3[0] = crc32_update(0xFFFFFFFFu, s_buf, 512) ^ 0xFFFFFFFFu;
    // From 512 to 3248 lie the 24 voice records, 2736 bytes. These offsets follow the writer's
    // layout and must move with it.
    out3[1] = crc32_update(0xFFFFFFFFu, s_buf + 512, 3248 - 512) ^ 0xFFFFFFFFu;
    // Covers the mixer state, any extra voices and the phase, so two runs that differ only in
    // their place within a frame differ here.
    out3[2] = crc32_update(0xFFFFFFFFu, s_buf + 3248, n - 3248) ^ 0xFFFFFFFFu;
}

//---- debug records ---------------------------------------------------------------------------------------
static uint32_t active_mask()
{
    uint32_t m = 0;
    // Voice v sets bit v; the extra voices are left out.
    for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++)
        if (g_spu.voices[v].active) m |= 1u << v;
    return m;
}

static int16_t debug_main(uint32_t side)
{
    const uint16_t reg = g_spu.regs[SPU_R_MAIN_L + side];
    // Bit 15 selects sweep mode, where the volume is the sweep's current level, halved to match
    // the scale of a fixed volume.
    if (reg & 0x8000) return static_cast<int16_t>(g_spu.sweep_main[side].level / 2);
    // Shifting left drops bit 15 and makes bit 14 the sign: 0x3FFF gives 16383, 0x4000 gives
    // -16384 and 0x7FFF gives -1.
    return static_cast<int16_t>(static_cast<uint16_t>(reg << 1)) >> 1;   // low 15 bits, sign-extended
}

void spu_debug_info(PsxSpuDebugInfo* out)
{
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    out->ctrl = g_spu.regs[SPU_R_CTRL];
    out->active_mask = active_mask();
    out->main_l = debug_main(0);
    out->main_r = debug_main(1);
    out->cd_l = static_cast<int16_t>(g_spu.regs[SPU_R_CD_VOL_L]);
    out->cd_r = static_cast<int16_t>(g_spu.regs[SPU_R_CD_VOL_R]);
    out->key_on_count = g_spu.key_on_count;
    out->render_frames = g_spu.render_frames;
    out->nonzero_frames = g_spu.nonzero_frames;
    out->last_peak = static_cast<uint32_t>(g_spu.last_peak);
    out->peak = g_spu.peak;
    out->cd_frames = g_spu.cd_frame_count;
    out->cd_push_frames = g_spu.cd_push_frames;
    out->cd_overflow_frames = g_spu.cd_overflow_frames;
    out->cd_underflow_frames = g_spu.cd_underflow_frames;
}

// Joins two neighbouring 16-bit registers into one voice mask: 0x0001 low and 0x0080 high give
// 0x00800001, voices 0 and 23.
static uint32_t reg_pair(uint32_t lo) { return g_spu.regs[lo] | (static_cast<uint32_t>(g_spu.regs[lo + 1]) << 16); }

void spu_get_global_state(PsxSpuGlobalState* out)
{
    if (out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    out->ctrl = g_spu.regs[SPU_R_CTRL];
    out->main_vol_l = g_spu.regs[SPU_R_MAIN_L];
    out->main_vol_r = g_spu.regs[SPU_R_MAIN_R];
    // The latches are cut to 24 bits, one for each console voice.
    out->kon = g_spu.kon_latch & 0xFFFFFF;
    out->koff = g_spu.koff_latch & 0xFFFFFF;
    out->pmon = reg_pair(SPU_R_PMON_LO);
    out->non = reg_pair(SPU_R_NON_LO);
    out->eon = reg_pair(SPU_R_EON_LO);
    out->endx = g_spu.endx_latch & 0xFFFFFF;
    out->active_mask = active_mask();
    out->irq_flag = g_spu.irq_flag;
    out->reverb_on = (g_spu.regs[SPU_R_CTRL] & SPU_CTRL_REVERB_ON) ? 1 : 0;
    // The register counts in units of 8 bytes, so 0x0200 means byte address 0x1000.
    out->irq_addr = static_cast<uint32_t>(g_spu.regs[SPU_R_IRQ_ADDR]) * 8;
    out->reverb_mbase = static_cast<uint32_t>(g_spu.regs[SPU_R_REV_BASE]) * 8;
    out->reverb_cur = g_spu.rev_cur;
    out->capture_pos = g_spu.capture_pos;
    out->noise_lfsr = g_spu.noise_lfsr;
    for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++) {
        // Bit 15 of a volume register marks a sweep, so the masks show which voices have a moving
        // volume on each side.
        if (g_spu.regs[v * 8 + SPU_V_VOL_L] & 0x8000) out->sweep_l_mask |= 1u << v;
        if (g_spu.regs[v * 8 + SPU_V_VOL_R] & 0x8000) out->sweep_r_mask |= 1u << v;
    }
    // Bit 0 stands for the left side and bit 1 for the right.
    out->sweep_main = ((g_spu.regs[SPU_R_MAIN_L] >> 15) & 1u) | (((g_spu.regs[SPU_R_MAIN_R] >> 15) & 1u) << 1);
}

PsxSpuVoiceState* spu_get_voice_state(uint32_t voice, PsxSpuVoiceState* out)
{
    if (out == nullptr) return out;
    std::memset(out, 0, sizeof *out);
    // A voice number out of range yields a zeroed record rather than an error, so it looks like an
    // idle voice. The extra voices cannot be reached here.
    if (voice >= SPU_CONSOLE_VOICES) return out;
    const SpuVoice& vc = g_spu.voices[voice];
    const uint16_t* r = &g_spu.regs[voice * 8];
    out->active = vc.active;
    out->vol_l = r[SPU_V_VOL_L];
    out->vol_r = r[SPU_V_VOL_R];
    out->pitch = r[SPU_V_PITCH];
    out->start = r[SPU_V_START];
    out->adsr_lo = r[SPU_V_ADSR_LO];
    out->adsr_hi = r[SPU_V_ADSR_HI];
    out->loop = r[SPU_V_REPEAT];
    out->cur_addr = vc.cur_addr;
    out->repeat_addr = vc.repeat_addr;
    out->flags = vc.flags;
    out->sample_idx = static_cast<uint8_t>(vc.sample_idx);
    // Only the low 16 bits of the counter are reported.
    out->phase = static_cast<uint16_t>(vc.pitch_counter);
    out->env = vc.env;
    out->env_phase = vc.env_phase;
    // vol_l and vol_r are the raw registers; these two are the volumes in effect, with the sweep
    // taken into account.
    out->vol_cur_l = static_cast<int16_t>(spu_live_volume(r[SPU_V_VOL_L], g_spu.sweep_voice[voice][0]));
    out->vol_cur_r = static_cast<int16_t>(spu_live_volume(r[SPU_V_VOL_R], g_spu.sweep_voice[voice][1]));
    return out;
}

uint32_t spu_ram_peek(uint32_t position, void* dst, uint32_t length)
{
    if (dst == nullptr || position >= SPU_RAM_BYTES) return 0;
    // Comparing with the space left avoids position + length, which could wrap. A request for 64
    // bytes starting 16 before the end copies 16, and the caller learns this from the return
    // value.
    const uint32_t n = length < SPU_RAM_BYTES - position ? length : SPU_RAM_BYTES - position;
    std::memcpy(dst, &g_spu_ram[position], n);
    return n;
}
