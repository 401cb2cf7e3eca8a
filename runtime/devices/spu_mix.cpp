// spu_mix.cpp - the SPU's clock and mixer: lazy catch-up at one stereo frame
// per 768 guest cycles, the per-frame mixing order, noise, the capture
// buffers, the half-rate reverb and the final volume stage.
//
// Design notes
//  (1) spu_catch_up returns after two comparisons when less than a frame is
//      due, and never runs inside itself (the gate, overlay and shadow may
//      call back into the SPU).
//  (2) Frames are built in batches of at most SPU_BATCH_FRAMES in fixed
//      buffers. A batch reads the control register, CD volumes and send mask
//      once: nothing can write them while a catch-up runs.
//  (3) With the SPU enabled a batch takes the silent path when no voice has
//      work, skipping all voice and voice-sweep steps; CD audio, capture,
//      noise and reverb still run, exactly as in the full path.
//  (4) While the shadow mixer is on, every frame of a batch also fills its
//      record of the shadow tap (what each of the 48 voices plays, the main
//      volumes, the enabled flag). The batch decides this once: the frame
//      code is instantiated with and without the tap, and the untapped
//      instantiation is the plain mixer, unchanged.
//  (5) Frames fall on the guest cycles that are multiples of
//      SPU_CYCLES_PER_FRAME, wherever the first catch-up happens: the grid
//      never depends on when the SPU was first looked at, so a catch-up at
//      any extra point (a snapshot, a digest, a backup before a load) mixes
//      exactly the frames a later one would have mixed. Frames before the
//      first catch-up are not mixed: until then nothing has enabled the SPU.
//  (6) A console voice idle when a batch begins (no envelope, no samples
//      left, no pitch) stays idle through it: only its own step or a
//      register write changes that, and neither happens inside a batch. The
//      untapped frames step only the voices awake at the batch's start (a
//      voice that goes idle in the batch is tested each frame as before),
//      and only the voices whose volume registers sweep.
#include <cstring>

#include "devices/audio_trace.h"
#include "devices/spu_internal.h"
#include "devices/spu_shadow.h"
#include "psx_cycles.h"

static int16_t       s_batch[SPU_BATCH_FRAMES * 2];   // the batch being built
static int16_t       s_dry[SPU_BATCH_FRAMES * 2];     // dry voice sum, trace tap 3
static SpuOutputGate s_gate;
static SpuPcmOverlay s_overlay;

static inline uint64_t spu_now() { return psx_get_cycle_count(); }

void spu_set_output_gate(SpuOutputGate gate) { s_gate = gate; }
void spu_set_pcm_overlay(SpuPcmOverlay overlay) { s_overlay = overlay; }
SpuPcmOverlay spu_pcm_overlay(void) { return s_overlay; }

void spu_mixer_reset(void)
{
    g_spu.clock = 0;
    g_spu.clock_valid = 0;
    g_spu.catching_up = 0;
    g_spu.noise_timer = 0;
    g_spu.noise_lfsr = 0;
    g_spu.capture_pos = 0;
    g_spu.rev_cur = 0;
    g_spu.rev_phase = 0;
    g_spu.rev_in_hold_l = g_spu.rev_in_hold_r = g_spu.rev_out_l = g_spu.rev_out_r = 0;
    g_spu.render_frames = g_spu.nonzero_frames = 0;
    g_spu.last_peak = g_spu.peak = 0;
    g_spu.out_head = g_spu.out_count = 0;
}

//---- reverb -------------------------------------------------------------------------------
// Work-area addressing for one reverb step: register value R with byte
// offset k lies at base + ((rev_cur - base + 8R + k) mod (0x80000 - base)).
struct RevArea {
    int32_t  base;
    int32_t  size;     // 0x80000 - base, at least 8
    int32_t  cur;      // rev_cur - base
    uint16_t irq;      // control bit 6
};

static inline uint32_t rev_pos(const RevArea& a, uint16_t reg, int32_t k)
{
    // The offset lies within one turn of the area either way but for a small
    // area: a compare spares the division then.
    int32_t o = a.cur + static_cast<int32_t>(reg) * 8 + k;
    if (o >= a.size) o = o - a.size < a.size ? o - a.size : o % a.size;
    else if (o < 0) o = o + a.size >= 0 ? o + a.size : o % a.size;
    if (o < 0) o += a.size;
    return static_cast<uint32_t>(a.base + o) & 0x7FFFE;
}

static inline int32_t rev_rd(const RevArea& a, uint16_t reg, int32_t k = 0)
{
    const uint32_t p = rev_pos(a, reg, k);
    if (a.irq) spu_irq_check_slow(p, 2);
    return static_cast<int16_t>(static_cast<uint16_t>(g_spu_ram[p] | (g_spu_ram[p + 1] << 8)));
}

static inline void rev_wr(const RevArea& a, uint16_t reg, int32_t v)
{
    const uint32_t p = rev_pos(a, reg, 0);
    if (a.irq) spu_irq_check_slow(p, 2);
    const uint16_t s = static_cast<uint16_t>(spu_clamp16(v));
    g_spu_ram[p] = static_cast<uint8_t>(s);
    g_spu_ram[p + 1] = static_cast<uint8_t>(s >> 8);
}

static inline int32_t rv(uint32_t address) { return static_cast<int16_t>(g_spu.regs[spu_ri(address)]); }
static inline uint16_t ra(uint32_t address) { return g_spu.regs[spu_ri(address)]; }

// (a x b) >> 15 on 64 bits: reverb sums can reach three full-scale terms, whose
// product with a volume no longer fits 32 bits.
static inline int32_t m15(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 15);
}

static void reverb_step(int32_t in_l, int32_t in_r, bool enabled)
{
    RevArea a;
    a.base = static_cast<int32_t>(g_spu.regs[SPU_R_REV_BASE]) * 8;
    a.size = 0x80000 - a.base;
    a.cur = static_cast<int32_t>(g_spu.rev_cur) - a.base;
    a.irq = g_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE;

    const int32_t v_iir = rv(0x1F801DC4), v_wall = rv(0x1F801DCE);
    const int32_t v_apf1 = rv(0x1F801DD0), v_apf2 = rv(0x1F801DD2);
    const int32_t d1 = static_cast<int32_t>(ra(0x1F801DC0)) * 8, d2 = static_cast<int32_t>(ra(0x1F801DC2)) * 8;
    const uint16_t m_lsame = ra(0x1F801DD4), m_rsame = ra(0x1F801DD6);
    const uint16_t m_ldiff = ra(0x1F801DE4), m_rdiff = ra(0x1F801DE6);
    const uint16_t m_lapf1 = ra(0x1F801DF4), m_rapf1 = ra(0x1F801DF6);
    const uint16_t m_lapf2 = ra(0x1F801DF8), m_rapf2 = ra(0x1F801DFA);

    // Reflections (reads are made, and may hit the IRQ address, even when disabled).
    const int32_t L = m15(in_l, rv(0x1F801DFC));
    const int32_t R = m15(in_r, rv(0x1F801DFE));
    {
        int32_t p = rev_rd(a, m_lsame, -2), q = rev_rd(a, ra(0x1F801DE0));
        if (enabled) rev_wr(a, m_lsame, p + m15(m15(q, v_wall) + L - p, v_iir));
        p = rev_rd(a, m_rsame, -2);
        q = rev_rd(a, ra(0x1F801DE2));
        if (enabled) rev_wr(a, m_rsame, p + m15(m15(v_wall, q) + R - p, v_iir));
        p = rev_rd(a, m_ldiff, -2);
        q = rev_rd(a, ra(0x1F801DF2));
        if (enabled) rev_wr(a, m_ldiff, p + m15(L + m15(v_wall, q) - p, v_iir));
        p = rev_rd(a, m_rdiff, -2);
        q = rev_rd(a, ra(0x1F801DF0));
        if (enabled) rev_wr(a, m_rdiff, p + m15(R + m15(v_wall, q) - p, v_iir));
    }
    // Combs.
    int32_t cl = 0, cr = 0;
    cl += m15(rv(0x1F801DC6), rev_rd(a, ra(0x1F801DD8)));
    cl += m15(rv(0x1F801DC8), rev_rd(a, ra(0x1F801DDC)));
    cl += m15(rv(0x1F801DCA), rev_rd(a, ra(0x1F801DE8)));
    cl += m15(rv(0x1F801DCC), rev_rd(a, ra(0x1F801DEC)));
    cr += m15(rv(0x1F801DC6), rev_rd(a, ra(0x1F801DDA)));
    cr += m15(rv(0x1F801DC8), rev_rd(a, ra(0x1F801DDE)));
    cr += m15(rv(0x1F801DCA), rev_rd(a, ra(0x1F801DEA)));
    cr += m15(rv(0x1F801DCC), rev_rd(a, ra(0x1F801DEE)));
    // All-pass 1.
    const int32_t nl = cl - m15(v_apf1, rev_rd(a, m_lapf1, -d1));
    int32_t pl = m15(v_apf1, spu_clamp16(nl));
    int32_t nr;
    if (enabled) rev_wr(a, m_lapf1, nl);
    pl += rev_rd(a, m_lapf1, -d1);
    nr = cr - m15(v_apf1, rev_rd(a, m_rapf1, -d1));
    if (enabled) rev_wr(a, m_rapf1, nr);
    // All-pass 2.
    const int32_t q = rev_rd(a, m_rapf1, -d1);
    pl -= m15(rev_rd(a, m_lapf2, -d2), v_apf2);
    int32_t sr = q + m15(v_apf1, spu_clamp16(nr));
    int32_t ul = m15(v_apf2, spu_clamp16(pl));
    if (enabled) rev_wr(a, m_lapf2, pl);
    ul += rev_rd(a, m_lapf2, -d2);
    sr -= m15(v_apf2, rev_rd(a, m_rapf2, -d2));
    if (enabled) rev_wr(a, m_rapf2, sr);
    // Outputs.
    g_spu.rev_out_l = m15(spu_clamp16(ul), rv(0x1F801D84));
    const int32_t yr = spu_clamp16(rev_rd(a, m_rapf2, -d2) + m15(v_apf2, spu_clamp16(sr)));
    g_spu.rev_out_r = m15(yr, rv(0x1F801D86));
    // Advance.
    uint32_t c = (g_spu.rev_cur + 2) & 0x7FFFE;
    if (c < static_cast<uint32_t>(a.base)) c = static_cast<uint32_t>(a.base);
    g_spu.rev_cur = c;
}

struct BatchParams {
    uint16_t ctrl;
    int32_t  cd_vol_l, cd_vol_r;
    uint32_t eon, non;
    uint32_t priv;
    int32_t  noise_step, noise_period;
    uint64_t sweeping;   // voices with a sweeping volume register (bit 15 of either)
    uint32_t awake;      // console voices not idle when the batch began
};

// A console voice with nothing to play: no envelope, no decoded samples
// left, no pitch.
static inline bool voice_idle(uint32_t v)
{
    const SpuVoice& vc = g_spu.voices[v];
    return !vc.active && vc.sample_idx <= 27 && (g_spu.regs[v * 8 + SPU_V_PITCH] & 0x3FFF) == 0;
}

static inline void capture_store(uint32_t offset, int32_t sample)
{
    const uint32_t a = offset + g_spu.capture_pos;
    spu_irq_check(a, 2);
    g_spu_ram[a] = static_cast<uint8_t>(sample);
    g_spu_ram[a + 1] = static_cast<uint8_t>(static_cast<uint32_t>(sample) >> 8);
}

//---- shadow tap ------------------------------------------------------------------------------
// The volumes of every voice entry (the live volumes, after this frame's
// sweep steps), the main volumes taken for the frame and the enabled flag.
static void tap_volumes(SpuShadowFrameTap* t, int32_t main_l, int32_t main_r, int32_t enabled)
{
    for (uint32_t v = 0; v < SPU_VOICES; v++) {
        const uint16_t* r = spu_voice_regs(v);
        t->voice[v].vol_l = static_cast<int16_t>(spu_live_volume(r[SPU_V_VOL_L], g_spu.sweep_voice[v][0]) / 2);
        t->voice[v].vol_r = static_cast<int16_t>(spu_live_volume(r[SPU_V_VOL_R], g_spu.sweep_voice[v][1]) / 2);
    }
    t->main_l = static_cast<int16_t>(main_l / 2);
    t->main_r = static_cast<int16_t>(main_r / 2);
    t->spu_enabled = enabled;
}

// Entries of the voices from..47, none of which the frame steps.
static void tap_idle_voices(SpuShadowFrameTap* t, uint32_t from)
{
    for (uint32_t v = from; v < SPU_VOICES; v++) spu_voice_tap_state(g_spu.voices[v], &t->voice[v], 0);
}

// A frame of a batch with the SPU off: nothing sounds, the shadow mixes 0.
static void tap_off_frame(SpuShadowFrameTap* t)
{
    tap_idle_voices(t, 0);
    tap_volumes(t, spu_live_volume(g_spu.regs[SPU_R_MAIN_L], g_spu.sweep_main[0]),
                spu_live_volume(g_spu.regs[SPU_R_MAIN_R], g_spu.sweep_main[1]), 0);
}

//---- one frame ------------------------------------------------------------------------------
// Voice v's contribution; sums are dry L/R and reverb send L/R.
template <bool kTap>
static inline int32_t voice_mix(uint32_t v, uint32_t noise_on, bool send, int32_t noise_value, int32_t* sums,
                                SpuShadowFrameTap* tap)
{
    int sounded;
    int32_t x;
    if constexpr (kTap) x = spu_voice_frame_tapped(v, noise_on, noise_value, &sounded, &tap->voice[v]);
    else x = spu_voice_frame(v, noise_on, noise_value, &sounded);
    if (!sounded) return 0;
    const uint16_t* r = spu_voice_regs(v);
    const int32_t l = (x * spu_live_volume(r[SPU_V_VOL_L], g_spu.sweep_voice[v][0])) >> 15;
    const int32_t rr = (x * spu_live_volume(r[SPU_V_VOL_R], g_spu.sweep_voice[v][1])) >> 15;
    sums[0] += l;
    sums[1] += rr;
    if (send) {
        sums[2] += l;
        sums[3] += rr;
    }
    return x;
}

// Returns the larger magnitude of the frame written to s_batch[2f..2f+1].
// With kTap, `tap` is the frame's shadow tap record.
template <bool kVoices, bool kTap>
static inline int32_t mix_frame(const BatchParams& bp, uint32_t f, SpuShadowFrameTap* tap)
{
    // Main volume, taken before its sweep steps.
    const int32_t main_l = spu_live_volume(g_spu.regs[SPU_R_MAIN_L], g_spu.sweep_main[0]);
    const int32_t main_r = spu_live_volume(g_spu.regs[SPU_R_MAIN_R], g_spu.sweep_main[1]);
    if (g_spu.regs[SPU_R_MAIN_L] & 0x8000) spu_sweep_step(&g_spu.sweep_main[0], g_spu.regs[SPU_R_MAIN_L]);
    if (g_spu.regs[SPU_R_MAIN_R] & 0x8000) spu_sweep_step(&g_spu.sweep_main[1], g_spu.regs[SPU_R_MAIN_R]);

    int32_t sums[4] = {0, 0, 0, 0};
    int32_t cap1 = 0, cap3 = 0;
    if (kVoices) {
        // Voice volume sweeps, of the voices whose volume registers sweep.
        for (uint64_t m = bp.sweeping; m != 0; m &= m - 1) {
            const uint32_t v = static_cast<uint32_t>(__builtin_ctzll(m));
            const uint16_t* r = spu_voice_regs(v);
            if (r[SPU_V_VOL_L] & 0x8000) spu_sweep_step(&g_spu.sweep_voice[v][0], r[SPU_V_VOL_L]);
            if (r[SPU_V_VOL_R] & 0x8000) spu_sweep_step(&g_spu.sweep_voice[v][1], r[SPU_V_VOL_R]);
        }
        // Voices. Noise voices read the generator before this frame's update.
        // A voice idle when the batch began stays idle through it, see (6);
        // the tapped frames record every voice.
        const int32_t noise_value = static_cast<int16_t>(g_spu.noise_lfsr);
        for (uint32_t m = kTap ? 0xFFFFFFu : bp.awake; m != 0; m &= m - 1) {
            const uint32_t v = static_cast<uint32_t>(__builtin_ctz(m));
            const SpuVoice& vc = g_spu.voices[v];
            if (voice_idle(v)) {
                if constexpr (kTap) spu_voice_tap_state(vc, &tap->voice[v], 0);
                continue;
            }
            const int32_t x = voice_mix<kTap>(v, (bp.non >> v) & 1, (bp.eon >> v) & 1, noise_value, sums, tap);
            if (v == 1) cap1 = x;
            else if (v == 3) cap3 = x;
        }
        if (bp.priv) {
            for (uint32_t i = 0; i < SPU_CONSOLE_VOICES; i++) {
                const uint32_t v = SPU_CONSOLE_VOICES + i;
                if (!g_spu.voices[v].active) {
                    if constexpr (kTap) spu_voice_tap_state(g_spu.voices[v], &tap->voice[v], 0);
                    continue;
                }
                const uint8_t mode = g_spu.private_modes[i];
                voice_mix<kTap>(v, mode & 1, (mode >> 1) & 1, noise_value, sums, tap);
            }
        } else if constexpr (kTap) {
            tap_idle_voices(tap, SPU_CONSOLE_VOICES);
        }
        if constexpr (kTap) tap_volumes(tap, main_l, main_r, 1);
        // Dry tap.
        s_dry[2 * f] = static_cast<int16_t>(spu_clamp16(sums[0]));
        s_dry[2 * f + 1] = static_cast<int16_t>(spu_clamp16(sums[1]));
    } else {
        s_dry[2 * f] = s_dry[2 * f + 1] = 0;
        if constexpr (kTap) {
            tap_idle_voices(tap, 0);
            tap_volumes(tap, main_l, main_r, 1);
        }
    }

    // CD audio: a buffered frame is consumed whatever the control bits say.
    int32_t cd_l = 0, cd_r = 0;
    if (g_spu.cd_frame_count) {
        const uint32_t at = g_spu.cd_read_pos;
        cd_l = g_spu_cd_ring[2 * at];
        cd_r = g_spu_cd_ring[2 * at + 1];
        g_spu.cd_read_pos = at + 1 == SPU_CD_RING_FRAMES ? 0 : at + 1;
        g_spu.cd_frame_count--;
    } else if ((bp.ctrl & SPU_CTRL_CD_ON) && g_spu.cd_push_frames > 0) {
        g_spu.cd_underflow_frames++;
    }
    if (bp.ctrl & SPU_CTRL_CD_ON) {
        const int32_t a = (cd_l * bp.cd_vol_l) >> 15, b = (cd_r * bp.cd_vol_r) >> 15;
        sums[0] += a;
        sums[1] += b;
        if (bp.ctrl & SPU_CTRL_CD_REVERB) {
            sums[2] += a;
            sums[3] += b;
        }
    }

    // Capture buffers.
    capture_store(0x000, cd_l);
    capture_store(0x400, cd_r);
    capture_store(0x800, cap1);
    capture_store(0xC00, cap3);
    g_spu.capture_pos = (g_spu.capture_pos + 2) & 0x3FF;

    // Noise.
    g_spu.noise_timer -= bp.noise_step;
    if (g_spu.noise_timer < 0) {
        const uint32_t n = g_spu.noise_lfsr;
        const uint32_t fb = ~((n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10)) & 1;
        g_spu.noise_lfsr = static_cast<uint16_t>((n << 1) | fb);
        g_spu.noise_timer += bp.noise_period;
        if (g_spu.noise_timer < 0) g_spu.noise_timer += bp.noise_period;
    }

    // Reverb at half rate.
    int32_t rev_l, rev_r;
    if (g_spu.rev_phase == 1) {
        const int32_t in_l = spu_clamp16((sums[2] + g_spu.rev_in_hold_l) >> 1);
        const int32_t in_r = spu_clamp16((sums[3] + g_spu.rev_in_hold_r) >> 1);
        const int32_t old_l = g_spu.rev_out_l, old_r = g_spu.rev_out_r;
        reverb_step(in_l, in_r, (bp.ctrl & SPU_CTRL_REVERB_ON) != 0);
        rev_l = (old_l + g_spu.rev_out_l) >> 1;
        rev_r = (old_r + g_spu.rev_out_r) >> 1;
        g_spu.rev_phase = 0;
    } else {
        g_spu.rev_in_hold_l = sums[2];
        g_spu.rev_in_hold_r = sums[3];
        rev_l = g_spu.rev_out_l;
        rev_r = g_spu.rev_out_r;
        g_spu.rev_phase = 1;
    }

    // Final volume.
    int32_t out_l = (spu_clamp16(sums[0] + rev_l) * main_l) >> 15;
    int32_t out_r = (spu_clamp16(sums[1] + rev_r) * main_r) >> 15;
    if (out_l > 0x7FFF) out_l = 0x7FFF;
    if (out_r > 0x7FFF) out_r = 0x7FFF;
    s_batch[2 * f] = static_cast<int16_t>(out_l);
    s_batch[2 * f + 1] = static_cast<int16_t>(out_r);

    // Statistics.
    if (out_l == 0 && out_r == 0) return 0;
    g_spu.nonzero_frames++;
    const int32_t ml = out_l < 0 ? -out_l : out_l, mr = out_r < 0 ? -out_r : out_r;
    return ml > mr ? ml : mr;
}

// No voice has work: no console voice awake (bp.awake) and, with the
// private voices on, none of them active.
static bool voices_idle(const BatchParams& bp)
{
    if (bp.awake != 0) return false;
    if (bp.priv)
        for (uint32_t v = SPU_CONSOLE_VOICES; v < SPU_VOICES; v++)
            if (g_spu.voices[v].active) return false;
    return true;
}

// Frames 0..n-1 of a batch on the full or silent path; the first `tapped`
// of them also fill their shadow tap records. Returns the batch peak.
template <bool kVoices>
static int32_t mix_frames(const BatchParams& bp, uint32_t n, uint32_t tapped)
{
    int32_t peak = 0;
    uint32_t f = 0;
    for (; f < tapped; f++) {
        const int32_t m = mix_frame<kVoices, true>(bp, f, &spu_shadow_tap_buffer[f]);
        if (m > peak) peak = m;
    }
    for (; f < n; f++) {
        const int32_t m = mix_frame<kVoices, false>(bp, f, nullptr);
        if (m > peak) peak = m;
    }
    return peak;
}

static void mix_batch(uint32_t n, bool queue)
{
    BatchParams bp;
    bp.ctrl = g_spu.regs[SPU_R_CTRL];
    bp.cd_vol_l = static_cast<int16_t>(g_spu.regs[SPU_R_CD_VOL_L]);
    bp.cd_vol_r = static_cast<int16_t>(g_spu.regs[SPU_R_CD_VOL_R]);
    bp.eon = g_spu.regs[SPU_R_EON_LO] | (static_cast<uint32_t>(g_spu.regs[SPU_R_EON_HI]) << 16);
    bp.non = g_spu.regs[SPU_R_NON_LO] | (static_cast<uint32_t>(g_spu.regs[SPU_R_NON_HI]) << 16);
    bp.priv = g_spu.private_enabled;
    bp.noise_step = ((bp.ctrl >> 8) & 3) + 4;
    bp.noise_period = 0x20000 >> ((bp.ctrl >> 10) & 15);
    bp.sweeping = 0;
    const uint32_t nv = bp.priv ? SPU_VOICES : SPU_CONSOLE_VOICES;
    for (uint32_t v = 0; v < nv; v++) {
        const uint16_t* r = spu_voice_regs(v);
        if ((r[SPU_V_VOL_L] | r[SPU_V_VOL_R]) & 0x8000) bp.sweeping |= uint64_t{1} << v;
    }
    bp.awake = 0;
    for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++)
        if (!voice_idle(v)) bp.awake |= 1u << v;

    // The shadow's tap: decided once per batch. It holds at most
    // SPU_SHADOW_TAP_FRAMES records; frames past them are mixed untapped and
    // the shadow leaves them as they are.
    const bool shadow = spu_shadow_enabled() != 0;
    constexpr uint32_t kTapFrames = SPU_SHADOW_TAP_FRAMES;
    const uint32_t tapped = !shadow ? 0 : (n < kTapFrames ? n : kTapFrames);

    int32_t peak = 0;
    if (!(bp.ctrl & SPU_CTRL_ENABLE)) {
        std::memset(s_batch, 0, 4u * n);
        std::memset(s_dry, 0, 4u * n);
        for (uint32_t f = 0; f < tapped; f++) tap_off_frame(&spu_shadow_tap_buffer[f]);
    } else if (voices_idle(bp)) {
        peak = mix_frames<false>(bp, n, tapped);
    } else {
        peak = mix_frames<true>(bp, n, tapped);
    }
    if (shadow) spu_shadow_tap_count = static_cast<int>(tapped);

    g_spu.render_frames += n;
    g_spu.last_peak = peak;
    if (peak > g_spu.peak) g_spu.peak = peak;
    spu_shadow_process(s_batch, static_cast<int>(n));
    if (s_overlay) s_overlay(s_batch, n);
    audio_trace_pcm(3, s_dry, static_cast<int>(n));
    audio_trace_pcm(0, s_batch, static_cast<int>(n));
    if (queue) spu_output_push(s_batch, n);
}

//---- catch-up ---------------------------------------------------------------------------------
void spu_catch_up_if_started(void)
{
    if (g_spu.clock_valid) spu_catch_up();
}

void spu_catch_up(void)
{
    const uint64_t now = spu_now();
    if (!g_spu.clock_valid || now < g_spu.clock) {   // first use, or the guest clock was set back: see (5)
        g_spu.clock = now - now % SPU_CYCLES_PER_FRAME;
        g_spu.clock_valid = 1;
        return;
    }
    if (now - g_spu.clock < SPU_CYCLES_PER_FRAME || g_spu.catching_up) return;

    g_spu.catching_up = 1;
    uint64_t n = (now - g_spu.clock) / SPU_CYCLES_PER_FRAME;
    const uint64_t start = g_spu.clock;
    g_spu.clock += n * SPU_CYCLES_PER_FRAME;
    bool queue = true;
    if (s_gate) queue = s_gate(start, n) == 0;
    while (n > 0) {
        const uint32_t b = n < SPU_BATCH_FRAMES ? static_cast<uint32_t>(n) : SPU_BATCH_FRAMES;
        mix_batch(b, queue);
        n -= b;
    }
    g_spu.catching_up = 0;
}
