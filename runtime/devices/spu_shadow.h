// spu_shadow.h - the seam between the SPU mixer and the optional shadow
// mixer: the mixer resets it from spu_init and hands it every finished batch
// (interleaved stereo, which it may replace with its own mix) before the PCM
// overlay, the trace and the output ring see the batch.
//
// The shadow re-mixes each batch in floating point with cubic interpolation
// from a per-frame tap the mixer fills while the shadow is on, and a
// statistical verifier decides, window by window, whether that mix may stand
// in for the console-exact one.
#pragma once
#include <cstdint>

//---- switch and lifecycle -------------------------------------------------------------
// Host setting (high-quality SPU); drops the cached decision.
void spu_shadow_set_enabled(int enabled);
// 0 or 1, decided once: PSX_AUDIO_SHADOW when set (on for 1/O/T/Y/o/t/y),
// otherwise the host setting.
int  spu_shadow_enabled(void);
void spu_shadow_reset(void);
// Judges a finished batch and, once proven, replaces it with the shadow mix.
void spu_shadow_process(int16_t* frames, int count);

//---- the tap the mixer fills ------------------------------------------------------------
enum : int {
    SPU_SHADOW_TAP_FRAMES = 2048,
    SPU_SHADOW_TAP_VOICES = 48,
};

struct SpuShadowVoiceTap {
    int16_t  s[4];      // decoded samples at sample_idx - 1 .. sample_idx + 2 (clamped to 0-27)
    float    frac;      // pitch_counter / 4096 before this frame's advance
    uint16_t env;
    int16_t  vol_l;     // voice volume / 2
    int16_t  vol_r;
    uint8_t  active;    // 1 when the voice produced a sample this frame
};

struct SpuShadowFrameTap {
    SpuShadowVoiceTap voice[SPU_SHADOW_TAP_VOICES];
    int16_t main_l;     // main volume / 2
    int16_t main_r;
    int32_t spu_enabled;
};

extern SpuShadowFrameTap spu_shadow_tap_buffer[SPU_SHADOW_TAP_FRAMES];
extern int               spu_shadow_tap_count;   // valid records for the current batch

//---- status -------------------------------------------------------------------------------
struct PsxSpuShadowInfo {
    int32_t  spu_hq_enabled;
    int32_t  spu_hq_proven;        // the shadow output is in use
    uint64_t spu_hq_reverts;       // degradations
    float    spu_hq_correlation;
    float    spu_hq_level_ratio;
    float    spu_hq_gain;
    char     reason[160];          // why it last reverted or bypassed
};

void spu_shadow_get_info(PsxSpuShadowInfo* out);   // null ignored

//---- verifier -------------------------------------------------------------------------------
enum : int {
    SHADOW_VERIFIER_POINTS       = 1024,   // points per window
    SHADOW_VERIFIER_DECIMATE     = 64,     // frames per point
    SHADOW_VERIFIER_MAX_REQUIRED = 16,
};

struct PsxAudioShadowVerifier {
    float    env[4];                                 // canon L, canon R, shadow L, shadow R
    float    canon[SHADOW_VERIFIER_POINTS][2];
    float    shadow[SHADOW_VERIFIER_POINTS][2];
    int32_t  points;
    int32_t  samples;                                // 0-63
    int32_t  strikes;
    float    gain;
    int32_t  calibrated;
    float    calib[3];
    int32_t  calib_count;                            // samples taken, ring index = count % 3
    int32_t  accepted;
    int32_t  windows_required;                       // 1, doubling to 16
    int32_t  good_windows;
    uint64_t degradations;
    char     pending_reason[160];
    float    last_correlation;
    float    last_ratio;
};

void shadow_verifier_init(PsxAudioShadowVerifier* v);
// One frame of both mixes (full scale 1.0). Returns 0 no decision, 1 a good
// window, 2 a bad window.
int  shadow_verifier_judge(PsxAudioShadowVerifier* v, float canon_l, float canon_r, float shadow_l,
                           float shadow_r);
