// spu.h - the sound processor: registers, 512 KiB sound RAM, 24 console
// voices plus 24 plug-in voices, mixing with reverb, CD-audio input and the
// host output ring.
//
// The SPU is never stepped by the device scheduler. It is caught up lazily:
// every entry point that can observe or change its state first computes the
// stereo frames (one per 768 guest cycles, 44,100 Hz) that have come due
// since the last call, so a register access always sees the mixer exactly at
// the current guest cycle. All arithmetic on the sample path is integer and
// bit-exact. Emulation thread only; nothing here allocates on the sample
// path, and nothing has a destructor, so a restart jump over these frames
// loses nothing.
#pragma once
#include <cstddef>
#include <cstdint>

//---- register window ---------------------------------------------------------------
enum : uint32_t {
    SPU_REG_BASE        = 0x1F801C00,   // 256 halfword registers up to 0x1F801DFF
    SPU_REG_END         = 0x1F801E00,
    SPU_CURVOL_BASE     = 0x1F801E00,   // read-only current voice volumes
    SPU_CURVOL_END      = 0x1F801E60,
    SPU_RAM_BYTES       = 0x80000,
    SPU_CONSOLE_VOICES  = 24,
    SPU_VOICES          = 48,           // 24-47 are the plug-in voices
    SPU_CYCLES_PER_FRAME = 768,
    SPU_BATCH_FRAMES    = 2048,
    SPU_CD_RING_FRAMES  = 352800,       // eight seconds
    SPU_OUT_RING_FRAMES = 16384,
    SPU_BANKS           = 32,           // bank 0 is sound RAM
    SPU_EVENT_RING      = 1u << 20,
};

// The snapshot's phase word for a frame grid not yet started: a multiple of
// the frame, so a reader that takes the phase modulo the frame starts the
// grid at the load.
constexpr uint32_t SPU_PHASE_NOT_STARTED = 0xFFFFFC00u;

// Control register (0x1F801DAA) bits the SPU acts on.
enum : uint16_t {
    SPU_CTRL_CD_ON      = 1u << 0,
    SPU_CTRL_CD_REVERB  = 1u << 2,
    SPU_CTRL_IRQ_ENABLE = 1u << 6,
    SPU_CTRL_REVERB_ON  = 1u << 7,
    SPU_CTRL_ENABLE     = 1u << 15,
};

//---- lifecycle and guest access ----------------------------------------------------
void     spu_init(void);                                // the whole reset, see spu.cpp
uint32_t spu_read(uint32_t address);                    // u16 widened; 0 outside the windows
void     spu_write(uint32_t address, uint32_t value);   // low 16 bits used
uint32_t spu_ctrl_read(void);                           // raw control, no catch-up

// DMA channel 4: one word at the transfer address, which then advances by 4.
void     spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int      spu_dma_ready(void);                           // always 1

uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);                       // 0x80000

//---- mixer -------------------------------------------------------------------------------
// Computes every frame due up to the current guest cycle.
void spu_catch_up(void);
// The catch-up of something that only looks at the SPU (a snapshot, a save,
// a digest): mixes up to now while the frame grid runs and leaves a grid not
// yet started alone, so looking never anchors the grid where a run that did
// not look would have it elsewhere.
void spu_catch_up_if_started(void);

// Gate: non-zero keeps a catch-up's frames out of the output ring (the state
// still advances). Overlay: sees every finished batch and may change it.
typedef int  (*SpuOutputGate)(uint64_t start_cycle, uint64_t frames);
typedef void (*SpuPcmOverlay)(int16_t* frames, uint32_t count);
void spu_set_output_gate(SpuOutputGate gate);
void spu_set_pcm_overlay(SpuPcmOverlay overlay);
SpuPcmOverlay spu_pcm_overlay(void);   // the overlay in force, null when none

//---- CD-audio input (44,100 Hz stereo, interleaved left, right) --------------------------
void spu_cd_audio_push(const int16_t* frames, uint32_t count);
void spu_cd_audio_reset(void);

//---- host output ring ----------------------------------------------------------------------
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames);   // no catch-up
void     spu_output_drop(uint32_t frames);
void     spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);                     // never reset

//---- plug-in sample banks and voices ---------------------------------------------------------
int      spu_register_sample_bank(uint32_t bank, const void* data, uint32_t length);
int      spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
// regs: volume left, volume right, pitch, start, ADSR low, ADSR high, (stored),
// repeat; addresses in 8-byte units inside the bank. mode: bit 0 noise, bit 1 reverb.
int      spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode);
void     spu_private_voice_stop(uint32_t voice_mask);
int      spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right);
uint32_t spu_private_voice_active(void);

//---- snapshot sections 9 (state), 10 (sound RAM) and 21 (CD audio) ----------------------------
inline constexpr uint32_t SPU_SNAPSHOT_BYTES      = 3316;
inline constexpr uint32_t SPU_SNAPSHOT_BYTES_LONG = 6460;   // with plug-in voices
uint32_t spu_snapshot_bytes(void);
int      spu_snapshot_len_ok(uint32_t size);                // 3312, 3316, 6456, 6460
uint32_t spu_snapshot_write(uint8_t* dst);                  // dst holds spu_snapshot_bytes(); returns the phase
// The reader's checks, nothing changed; on a refusal why (when given) names the rule.
int      spu_snapshot_validate(const uint8_t* src, uint32_t size, char* why = nullptr, size_t why_cap = 0);
int      spu_snapshot_read(const uint8_t* src, uint32_t size);   // 1 restored, 0 refused (nothing changed)
uint32_t spu_cd_snapshot_bytes(void);
void     spu_cd_snapshot_write(uint8_t* dst);
int      spu_cd_snapshot_read(const uint8_t* src, uint32_t size);
void     spu_snapshot_part_digests(uint32_t* out3);         // CRC-32 of registers, voices, the rest

//---- event ring ---------------------------------------------------------------------------------
enum : uint8_t { SPU_EV_KEYON = 1, SPU_EV_KEYOFF = 2, SPU_EV_END_STOP = 3, SPU_EV_END_LOOP = 4, SPU_EV_IRQ = 5 };
struct PsxSpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t  kind;
    uint8_t  voice;     // 0-47, 255 for IRQ
    uint16_t pitch;
    uint32_t value;     // an address
    uint16_t adsr_lo, adsr_hi, vol_l, vol_r;
};
uint64_t spu_event_total(void);
uint32_t spu_event_get(PsxSpuEvent* dst, uint32_t count);   // newest, oldest first
void     spu_event_reset(void);

//---- diagnostics (none of these catches up) ----------------------------------------------------
struct PsxSpuDebugInfo {
    uint16_t ctrl;
    uint32_t active_mask;
    int16_t  main_l, main_r, cd_l, cd_r;
    uint32_t key_on_count;
    uint64_t render_frames, nonzero_frames;
    uint32_t last_peak;
    int32_t  peak;
    uint32_t cd_frames;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
};
struct PsxSpuGlobalState {
    uint16_t ctrl, main_vol_l, main_vol_r;
    uint32_t kon, koff, pmon, non, eon, endx, active_mask;
    uint8_t  irq_flag, reverb_on;
    uint32_t irq_addr, reverb_mbase, reverb_cur, capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_mask, sweep_r_mask, sweep_main;
};
struct PsxSpuVoiceState {
    uint32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, loop;
    uint32_t cur_addr, repeat_addr;
    uint8_t  flags, sample_idx;
    uint16_t phase, env;
    uint8_t  env_phase;
    int16_t  vol_cur_l, vol_cur_r;
};
void              spu_debug_info(PsxSpuDebugInfo* out);
void              spu_get_global_state(PsxSpuGlobalState* out);
PsxSpuVoiceState* spu_get_voice_state(uint32_t voice, PsxSpuVoiceState* out);
uint32_t          spu_ram_peek(uint32_t position, void* dst, uint32_t length);
