// spu_internal.h - the SPU state shared by the module's source files
// (spu.cpp registers and rings, spu_voice.cpp the voice engine, spu_mix.cpp
// catch-up, mixing and reverb, spu_snapshot.cpp snapshot and diagnostics).
// Nothing outside runtime/devices/spu*.cpp includes it.
//
// Invariants every file keeps (and the snapshot reader enforces on input):
//  - a voice's sample_idx is 0-28 (28: fetch a block before the next sample),
//    env <= 0x7FFF, env_phase 0-3, bank and next_bank <= 31;
//  - envelope and sweep counters are 0-0x7FFF;
//  - capture_pos is even and below 0x400; rev_cur even and below 0x80000;
//    rev_phase 0 or 1; transfer_addr below 0x80000;
//  - the CD ring's positions are below its size and its count at most its size;
//    the output ring's head is below its size and its count at most its size.
#pragma once
#include <cstdint>

#include "devices/spu.h"

struct SpuVoice {
    uint32_t active;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint32_t bank;
    uint32_t next_bank;
    // window[0..2] are the last three samples of the previous block (the
    // history), window[3..30] the 28 samples of the current block, so the
    // four-tap interpolation reads one contiguous run.
    int16_t  window[31];
    int32_t  sample_idx;
    uint32_t pitch_counter;
    int16_t  adpcm_prev1, adpcm_prev2;
    uint8_t  flags;
    uint16_t env;
    int32_t  env_counter;
    uint8_t  env_phase;
};

struct SpuSweep {
    int16_t level;
    int32_t counter;
};

enum : uint8_t { SPU_PHASE_ATTACK = 0, SPU_PHASE_DECAY = 1, SPU_PHASE_SUSTAIN = 2, SPU_PHASE_RELEASE = 3 };

struct SpuState {
    uint16_t regs[256];
    SpuVoice voices[SPU_VOICES];
    SpuSweep sweep_voice[SPU_VOICES][2];   // left, right
    SpuSweep sweep_main[2];
    uint32_t kon_latch, koff_latch, endx_latch;
    uint32_t transfer_addr;
    uint32_t key_on_count;
    uint8_t  irq_flag;

    // mixer clock
    uint64_t clock;
    int32_t  clock_valid;
    int32_t  catching_up;

    // noise, capture, reverb
    int32_t  noise_timer;
    uint16_t noise_lfsr;
    uint32_t capture_pos;
    uint32_t rev_cur;
    uint8_t  rev_phase;
    int32_t  rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;

    // output statistics
    uint64_t render_frames, nonzero_frames;
    int32_t  last_peak, peak;

    // plug-in voices (records 24-47)
    uint16_t private_regs[SPU_CONSOLE_VOICES][8];
    uint8_t  private_modes[SPU_CONSOLE_VOICES];
    uint32_t private_enabled;

    // CD-audio ring bookkeeping (the frames live in g_spu_cd_ring)
    uint32_t cd_read_pos, cd_write_pos, cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;

    // host output ring bookkeeping (frames in g_spu_out_ring)
    uint32_t out_head, out_count;
};

struct SpuBank {
    uint8_t* data;
    uint32_t length;
};

extern SpuState g_spu;
extern uint8_t  g_spu_ram[SPU_RAM_BYTES];
extern int16_t  g_spu_cd_ring[SPU_CD_RING_FRAMES * 2];
extern int16_t  g_spu_out_ring[SPU_OUT_RING_FRAMES * 2];
extern SpuBank  g_spu_banks[SPU_BANKS];
extern uint64_t g_spu_out_drops;          // survives spu_init

// Register indices (halfword offsets from 0x1F801C00).
static constexpr uint32_t spu_ri(uint32_t address) { return (address - SPU_REG_BASE) >> 1; }
enum : uint32_t {
    SPU_R_MAIN_L  = spu_ri(0x1F801D80), SPU_R_MAIN_R = spu_ri(0x1F801D82),
    SPU_R_REV_OUT_L = spu_ri(0x1F801D84), SPU_R_REV_OUT_R = spu_ri(0x1F801D86),
    SPU_R_KON_LO  = spu_ri(0x1F801D88), SPU_R_KON_HI  = spu_ri(0x1F801D8A),
    SPU_R_KOFF_LO = spu_ri(0x1F801D8C), SPU_R_KOFF_HI = spu_ri(0x1F801D8E),
    SPU_R_PMON_LO = spu_ri(0x1F801D90), SPU_R_PMON_HI = spu_ri(0x1F801D92),
    SPU_R_NON_LO  = spu_ri(0x1F801D94), SPU_R_NON_HI  = spu_ri(0x1F801D96),
    SPU_R_EON_LO  = spu_ri(0x1F801D98), SPU_R_EON_HI  = spu_ri(0x1F801D9A),
    SPU_R_ENDX_LO = spu_ri(0x1F801D9C), SPU_R_ENDX_HI = spu_ri(0x1F801D9E),
    SPU_R_REV_BASE = spu_ri(0x1F801DA2), SPU_R_IRQ_ADDR = spu_ri(0x1F801DA4),
    SPU_R_XFER_ADDR = spu_ri(0x1F801DA6), SPU_R_XFER_DATA = spu_ri(0x1F801DA8),
    SPU_R_CTRL    = spu_ri(0x1F801DAA), SPU_R_STAT = spu_ri(0x1F801DAE),
    SPU_R_CD_VOL_L = spu_ri(0x1F801DB0), SPU_R_CD_VOL_R = spu_ri(0x1F801DB2),
    SPU_R_CUR_MAIN_L = spu_ri(0x1F801DB8), SPU_R_CUR_MAIN_R = spu_ri(0x1F801DBA),
};
// Voice register slots (halfwords from the voice's base 1C00 + 16v).
enum : uint32_t { SPU_V_VOL_L = 0, SPU_V_VOL_R = 1, SPU_V_PITCH = 2, SPU_V_START = 3,
                  SPU_V_ADSR_LO = 4, SPU_V_ADSR_HI = 5, SPU_V_ENV = 6, SPU_V_REPEAT = 7 };

static inline int32_t spu_clamp16(int32_t v) { return v < -0x8000 ? -0x8000 : (v > 0x7FFF ? 0x7FFF : v); }

// The live volume of a volume register: its sweep level in sweep mode,
// otherwise twice the register as a signed 16-bit value.
static inline int32_t spu_live_volume(uint16_t reg, const SpuSweep& sw)
{
    return (reg & 0x8000) ? sw.level : static_cast<int16_t>(static_cast<uint16_t>(reg << 1));
}

// The register record of voice v: the console's registers for 0-23, the
// plug-in record for 24-47 (same layout).
static inline const uint16_t* spu_voice_regs(uint32_t v)
{
    return v < SPU_CONSOLE_VOICES ? &g_spu.regs[v * 8] : g_spu.private_regs[v - SPU_CONSOLE_VOICES];
}

//---- shared operations --------------------------------------------------------------
void spu_irq_check_slow(uint32_t address, uint32_t bytes);
// Runs the IRQ-address check for `bytes` bytes at `address` while control bit 6 is set.
static inline void spu_irq_check(uint32_t address, uint32_t bytes)
{
    if (g_spu.regs[SPU_R_CTRL] & SPU_CTRL_IRQ_ENABLE) spu_irq_check_slow(address, bytes);
}
void spu_event_record(uint8_t kind, uint32_t voice, uint32_t value);
void spu_output_push(const int16_t* frames, uint32_t count);
void spu_mixer_reset(void);   // clock invalid, noise, capture, reverb, statistics

// Voice engine (spu_voice.cpp).
void    spu_sweep_step(SpuSweep* s, uint16_t reg);
// One frame of voice v: fetch, sample, envelope, advance. Returns the sample
// after the envelope (0 for a silent voice); *sounded is set when the voice
// was active for this frame's sample.
int32_t spu_voice_frame(uint32_t v, uint32_t noise_on, int32_t noise_value, int* sounded);
// The same frame while the shadow mixer is on: also fills the voice's tap
// entry (samples around sample_idx, fraction, env, active) as the voice stands
// when its sample is taken. The entry's volumes are the mixer's to write.
struct SpuShadowVoiceTap;
int32_t spu_voice_frame_tapped(uint32_t v, uint32_t noise_on, int32_t noise_value, int* sounded,
                               SpuShadowVoiceTap* tap);
// Fills a tap entry from the voice's current state (for a voice the frame
// does not step, with active 0).
void    spu_voice_tap_state(const SpuVoice& vc, SpuShadowVoiceTap* tap, uint8_t active);
void    spu_voice_clear(SpuVoice* vc);
extern const int16_t g_spu_gauss[512];
