// spu_shadow.cpp - the SPU shadow mixer and its verifier. The shadow re-mixes
// each batch from the mixer's tap with Catmull-Rom interpolation in single
// precision; the verifier follows the loudness envelopes of both mixes and,
// over windows of 1024 points (64 frames each, about 1.5 s), checks that they
// agree in shape (lagged correlation) and level. Only after enough good
// windows does the shadow replace the console-exact samples, and three bad
// windows more than good ones (three strikes) send it back to the exact mix
// with a reason.
//
// Design notes
//  (1) Off costs one test of the cached decision per batch.
//  (2) CD audio is not modelled by the shadow: any batch with CD frames
//      flowing while CD audio is enabled keeps the exact mix and restarts
//      the verifier, so a driver mixing XA never hears the shadow.
//  (3) Noise, reverb and clamping are not modelled either; the verifier is
//      what notices a driver relying on them.
#include "devices/spu_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/spu.h"
#include "devices/spu_internal.h"

SpuShadowFrameTap spu_shadow_tap_buffer[SPU_SHADOW_TAP_FRAMES];
int               spu_shadow_tap_count;

static float                  s_shadow_l[SPU_SHADOW_TAP_FRAMES];
static float                  s_shadow_r[SPU_SHADOW_TAP_FRAMES];
static PsxSpuShadowInfo       s_info;
static PsxAudioShadowVerifier s_verifier;
static uint64_t               s_cd_consumed;   // CD frames consumed at the last look
static int32_t                s_cd_bypass;
static int32_t                s_enabled = -1;  // cached decision, -1 undecided
static int32_t                s_cfg;           // the host's setting

//---- switch ---------------------------------------------------------------------------------
void spu_shadow_set_enabled(int enabled)
{
    s_cfg = enabled != 0;
    s_enabled = -1;
}

static int shadow_decide(void)
{
    const char* e = std::getenv("PSX_AUDIO_SHADOW");
    if (e) return std::strchr("1OTYoty", e[0]) != nullptr && e[0] != '\0';
    return s_cfg;
}

int spu_shadow_enabled(void)
{
    if (s_enabled < 0) s_enabled = shadow_decide();
    return s_enabled;
}

void spu_shadow_reset(void)
{
    s_cd_bypass = 0;
    s_cd_consumed = 0;
    spu_shadow_tap_count = 0;
    shadow_verifier_init(&s_verifier);
    std::memset(&s_info, 0, sizeof s_info);
    s_info.spu_hq_enabled = spu_shadow_enabled();
    s_info.spu_hq_gain = 1.0f;
}

void spu_shadow_get_info(PsxSpuShadowInfo* out)
{
    if (out) *out = s_info;
}

//---- verifier ---------------------------------------------------------------------------------
void shadow_verifier_init(PsxAudioShadowVerifier* v)
{
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->windows_required = 1;
}

// Largest lagged Pearson correlation of canon points 56-1023 against shadow
// points shifted back by 0-28 (the shadow may lead by up to 28 points).
// Returns false when no channel at any lag had enough variance to count.
static bool window_correlation(const PsxAudioShadowVerifier* v, float* out)
{
    constexpr int FIRST = 56, MAX_LAG = 28;
    const int n = SHADOW_VERIFIER_POINTS - FIRST;
    bool any = false;
    float best = 0.0f;
    for (int k = 0; k <= MAX_LAG; k++) {
        float sum = 0.0f;
        int counted = 0;
        for (int ch = 0; ch < 2; ch++) {
            float ma = 0.0f, mb = 0.0f;
            for (int i = FIRST; i < SHADOW_VERIFIER_POINTS; i++) {
                ma += v->canon[i][ch];
                mb += v->shadow[i - k][ch];
            }
            ma /= static_cast<float>(n);
            mb /= static_cast<float>(n);
            float cov = 0.0f, va = 0.0f, vb = 0.0f;
            for (int i = FIRST; i < SHADOW_VERIFIER_POINTS; i++) {
                const float a = v->canon[i][ch] - ma, b = v->shadow[i - k][ch] - mb;
                cov += a * b;
                va += a * a;
                vb += b * b;
            }
            va /= static_cast<float>(n);
            vb /= static_cast<float>(n);
            if (va <= 1e-12f || vb <= 1e-12f) continue;
            sum += (cov / static_cast<float>(n)) / std::sqrt(va * vb);
            counted++;
        }
        if (!counted) continue;
        const float r = sum / static_cast<float>(counted);
        if (!any || r > best) best = r;
        any = true;
    }
    *out = best;
    return any;
}

static void verifier_degrade(PsxAudioShadowVerifier* v, float corr, float ratio)
{
    std::snprintf(v->pending_reason, sizeof v->pending_reason,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                  static_cast<double>(corr), static_cast<double>(ratio));
    v->windows_required *= 2;
    if (v->windows_required > SHADOW_VERIFIER_MAX_REQUIRED) v->windows_required = SHADOW_VERIFIER_MAX_REQUIRED;
    v->accepted = 0;
    v->good_windows = 0;
    v->strikes = 0;
    v->degradations++;
}

// A ratio off by a steady factor is a calibration sample: three that agree
// within 10 % of their mean set the gain that brings the shadow to level.
static void verifier_calibration_sample(PsxAudioShadowVerifier* v, float ratio)
{
    v->calib[v->calib_count % 3] = ratio;
    v->calib_count++;
    if (v->calib_count < 3) return;
    const float mean = (v->calib[0] + v->calib[1] + v->calib[2]) / 3.0f;
    for (float c : v->calib)
        if (std::fabs(c - mean) > 0.1f * mean) return;
    v->calibrated = 1;
    v->strikes = 0;
    float g = v->gain / mean;
    if (g < 0.25f) g = 0.25f;
    if (g > 4.0f) g = 4.0f;
    v->gain = g;
}

// 0 undecided (calibration), 1 good, 2 bad.
static int verifier_classify(PsxAudioShadowVerifier* v, bool has_corr, float corr, float ratio)
{
    if (has_corr && corr >= 0.7f && !v->calibrated) {
        if (ratio >= 0.85f && ratio <= 1.15f) return 1;
        const bool off_level = (ratio >= 0.2f && ratio < 0.85f) || (ratio > 1.15f && ratio <= 5.0f);
        if (!off_level) return 2;
        if (v->calib_count < 6) {
            verifier_calibration_sample(v, ratio);
            return 0;
        }
        return ratio >= 0.55f && ratio <= 1.6f ? 1 : 2;
    }
    if (ratio < 0.55f || ratio > 1.6f) return 2;
    return has_corr && corr >= 0.5f ? 1 : 2;
}

static int verifier_window(PsxAudioShadowVerifier* v)
{
    const int n = SHADOW_VERIFIER_POINTS;
    float cm[2] = {0.0f, 0.0f}, sm = 0.0f;
    for (int i = 0; i < n; i++) {
        cm[0] += v->canon[i][0];
        cm[1] += v->canon[i][1];
        sm += v->shadow[i][0] + v->shadow[i][1];
    }
    const float m = (cm[0] + cm[1]) / (2.0f * n);
    if (m < 0.002f) return 0;   // too quiet to prove or disprove anything
    const float ratio = (sm / (2.0f * n)) / m;

    float var = 0.0f;
    for (int ch = 0; ch < 2; ch++) {
        const float mc = cm[ch] / static_cast<float>(n);
        for (int i = 0; i < n; i++) {
            const float d = v->canon[i][ch] - mc;
            var += d * d;
        }
    }
    var /= static_cast<float>(n);

    float corr = 1.0f;
    bool has_corr = true;
    if (var > 1e-10f) has_corr = window_correlation(v, &corr);
    if (!has_corr) corr = 0.0f;
    v->last_correlation = corr;
    v->last_ratio = ratio;

    const int verdict = verifier_classify(v, has_corr, corr, ratio);
    if (verdict == 1) {
        if (!v->accepted) {
            if (++v->good_windows >= v->windows_required) {
                v->accepted = 1;
                v->strikes = 0;
            }
        } else if (v->strikes > 0) {
            v->strikes--;
        }
    } else if (verdict == 2) {
        if (!v->accepted) {
            v->good_windows = 0;
        } else if (++v->strikes >= 3) {
            verifier_degrade(v, corr, ratio);
        }
    }
    return verdict;
}

int shadow_verifier_judge(PsxAudioShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r)
{
    const float in[4] = {canon_l, canon_r, shadow_l, shadow_r};
    for (int i = 0; i < 4; i++) v->env[i] += (std::fabs(in[i]) - v->env[i]) * 0.0075f;

    if (++v->samples < SHADOW_VERIFIER_DECIMATE) return 0;
    v->samples = 0;
    v->canon[v->points][0] = v->env[0];
    v->canon[v->points][1] = v->env[1];
    v->shadow[v->points][0] = v->env[2];
    v->shadow[v->points][1] = v->env[3];
    if (++v->points < SHADOW_VERIFIER_POINTS) return 0;
    v->points = 0;
    return verifier_window(v);
}

//---- the shadow mix ---------------------------------------------------------------------------
static inline float catmull_rom(float p0, float p1, float p2, float p3, float t)
{
    return p1 + t * (0.5f * p2 - 0.5f * p0) + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
           t * t * t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3);
}

static void shadow_mix_frame(const SpuShadowFrameTap& tap, float gain, float* out_l, float* out_r)
{
    if (!tap.spu_enabled) {
        *out_l = *out_r = 0.0f;
        return;
    }
    float sl = 0.0f, sr = 0.0f;
    for (const SpuShadowVoiceTap& vt : tap.voice) {
        if (!vt.active) continue;
        const float c = catmull_rom(vt.s[0], vt.s[1], vt.s[2], vt.s[3], vt.frac) * (static_cast<float>(vt.env) / 32768.0f);
        sl += c * static_cast<float>(vt.vol_l) / 16384.0f;
        sr += c * static_cast<float>(vt.vol_r) / 16384.0f;
    }
    const float l = sl * static_cast<float>(tap.main_l) / 16384.0f;
    const float r = sr * static_cast<float>(tap.main_r) / 16384.0f;
    *out_l = l * gain / 32768.0f;
    *out_r = r * gain / 32768.0f;
}

// True (and the batch keeps the exact mix) while CD audio flows into an SPU
// that mixes it.
static bool shadow_cd_bypass(void)
{
    const uint64_t consumed = g_spu.cd_push_frames - g_spu.cd_frame_count;
    if (g_spu.cd_frame_count == 0 && consumed == s_cd_consumed) {
        s_cd_bypass = 0;
        return false;
    }
    s_cd_consumed = consumed;
    if (!(g_spu.regs[SPU_R_CTRL] & SPU_CTRL_CD_ON)) {
        s_cd_bypass = 0;
        return false;
    }
    if (!s_cd_bypass) {
        shadow_verifier_init(&s_verifier);
        s_info.spu_hq_proven = 0;
        s_info.spu_hq_correlation = 0.0f;
        s_info.spu_hq_level_ratio = 0.0f;
        s_info.spu_hq_gain = 1.0f;
        std::snprintf(s_info.reason, sizeof s_info.reason, "%s", "CD/XA input uses the complete canonical mix");
        std::fprintf(stderr, "[spu_shadow] CD/XA input: canonical mix immediately\n");
    }
    s_cd_bypass = 1;
    return true;
}

void spu_shadow_process(int16_t* frames, int count)
{
    if (s_enabled == 0) return;   // the one test paid while the shadow is off
    if (!spu_shadow_enabled() || !frames || count <= 0) return;
    if (shadow_cd_bypass()) return;

    const int was_accepted = s_verifier.accepted;
    const int n = spu_shadow_tap_count < count ? spu_shadow_tap_count : count;
    for (int f = 0; f < n; f++) {
        shadow_mix_frame(spu_shadow_tap_buffer[f], s_verifier.gain, &s_shadow_l[f], &s_shadow_r[f]);
        shadow_verifier_judge(&s_verifier, frames[2 * f] / 32768.0f, frames[2 * f + 1] / 32768.0f, s_shadow_l[f],
                              s_shadow_r[f]);
    }

    s_info.spu_hq_enabled = 1;
    s_info.spu_hq_proven = s_verifier.accepted;
    s_info.spu_hq_reverts = s_verifier.degradations;
    s_info.spu_hq_correlation = s_verifier.last_correlation;
    s_info.spu_hq_level_ratio = s_verifier.last_ratio;
    s_info.spu_hq_gain = s_verifier.gain;

    if (was_accepted && !s_verifier.accepted && s_verifier.pending_reason[0]) {
        std::snprintf(s_info.reason, sizeof s_info.reason, "%s", s_verifier.pending_reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_info.reason);
        s_verifier.pending_reason[0] = '\0';
    }

    if (!s_verifier.accepted) return;
    for (int f = 0; f < n; f++) {
        const float side[2] = {s_shadow_l[f] * 32768.0f, s_shadow_r[f] * 32768.0f};
        for (int c = 0; c < 2; c++) {
            float x = side[c];
            if (x < -32768.0f) x = -32768.0f;
            if (x > 32767.0f) x = 32767.0f;
            frames[2 * f + c] = static_cast<int16_t>(x);
        }
    }
}
