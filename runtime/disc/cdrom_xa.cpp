// cdrom_xa.cpp - XA-ADPCM decoding, the per-sector resampler and the CD
// volume matrix (see cdrom_xa.h). Integer arithmetic only, so a stream
// decodes to the same samples on every host.
#include "disc/cdrom_xa.h"

namespace {

// Prediction filters of XA-ADPCM, in 1/64 units.
constexpr int32_t K0[4] = {0, 60, 115, 98};
// Weights of the sample before the newest; K0 weighs the newest. Filter 2 thus predicts (115 *
// newest - 52 * older) / 64.
constexpr int32_t K1[4] = {0, 0, -52, -55};

int16_t clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

void cdrom_xa_decode_unit(const uint8_t* group, int unit, CdXaHistory* hist, int16_t* out, int stride)
{
    const uint8_t param = group[4 + unit];
    const int32_t range = param & 0x0F;
    const int32_t filter = (param >> 4) & 3;
    // Range 0 shifts by 12, which takes nibble 7 to 28,672 and -8 to -32,768. Range 12 leaves the
    // nibble as it is.
    const int32_t shift = range <= 12 ? 12 - range : 0;   // ranges 13-15 are reserved: no shift
    const int32_t k0 = K0[filter], k1 = K1[filter];
    const int byte = unit >> 1;
    const bool high = (unit & 1) != 0;
    int32_t old = hist->newest, older = hist->older;
    for (int i = 0; i < 28; ++i) {
        // Unit 5, sample 3 reads byte 16 + 12 + 2 = 30 and takes its high nibble.
        const uint8_t b = group[16 + 4 * i + byte];
        int32_t nib = high ? (b >> 4) : (b & 0x0F);
        if (nib & 8) nib -= 16;
        // Shift the sign-extended nibble into the top of the 16-bit range.
        int32_t s = static_cast<int32_t>(static_cast<uint32_t>(nib) << shift);
        // Adding 32, half of 64, rounds to nearest: filter 1 after a sample of 100 adds 6,032 >> 6
        // = 94.
        s += (old * k0 + older * k1 + 32) >> 6;
        const int16_t v = clamp16(s);
        out[i * stride] = v;
        older = old;
        // The clamped value is what feeds the next prediction, so an overshoot does not build up.
        old = v;
    }
    hist->newest = old;
    hist->older = older;
}

int32_t cdrom_xa_decode_sector(const uint8_t* raw, bool stereo, CdXaHistory* left, CdXaHistory* right,
                               int16_t* out)
{
    int32_t frames = 0;
    for (int g = 0; g < CD_XA_GROUPS; ++g) {
        const uint8_t* group = raw + CD_XA_GROUP_OFFSET + 128 * g;
        if (stereo) {
            // Four pairs of 28 frames make 112 a group, or 2,016 over 18 groups.
            for (int k = 0; k < 4; ++k) {
                int16_t* f = out + 2 * frames;
                cdrom_xa_decode_unit(group, 2 * k, left, f, 2);
                cdrom_xa_decode_unit(group, 2 * k + 1, right, f + 1, 2);
                frames += 28;
            }
        } else {
            for (int u = 0; u < 8; ++u) {
                int16_t* f = out + 2 * frames;
                cdrom_xa_decode_unit(group, u, left, f, 2);
                for (int i = 0; i < 28; ++i) f[2 * i + 1] = f[2 * i];
                frames += 28;
            }
        }
    }
    // Keeps both histories equal, so a stereo sector that follows starts its right channel from
    // the mono samples.
    if (!stereo) *right = *left;
    return frames;
}

// Steps at most one source frame per output frame, so rate must not exceed 44,100. At 18,900 Hz,
// 4,032 frames become 9,408.
int32_t cdrom_xa_resample(const int16_t* src, int32_t src_frames, int32_t rate, int16_t* out, int32_t max_out)
{
    if (src_frames <= 0 || rate <= 0) return 0;
    int32_t j = 0, frac = 0, n_out = 0;
    while (j < src_frames && n_out < max_out) {
        // The last frame has no successor and is interpolated with itself, which holds its value.
        const int32_t n = j + 1 < src_frames ? j + 1 : j;
        for (int c = 0; c < 2; ++c) {
            const int32_t a = src[2 * j + c], b = src[2 * n + c];
            // 64-bit: a full-scale step times the fraction passes 2^31.
            out[2 * n_out + c] = static_cast<int16_t>(a + static_cast<int64_t>(b - a) * frac / 44100);
        }
        ++n_out;
        frac += rate;
        if (frac >= 44100) {
            ++j;
            frac -= 44100;
        }
    }
    return n_out;
}

void cdrom_cd_volume_apply(int16_t* frames, int32_t count, const uint8_t vol[4])
{
    if (vol[0] == 0x80 && vol[1] == 0 && vol[2] == 0 && vol[3] == 0x80) return;
    const int32_t ll = vol[0], lr = vol[1], rl = vol[2], rr = vol[3];
    for (int32_t i = 0; i < count; ++i) {
        // Both inputs are read before either is overwritten, since the mix is done in place. A
        // volume of 0x40 halves: 1,000 * 64 >> 7 = 500.
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((ll * l) >> 7) + ((rl * r) >> 7));
        frames[2 * i + 1] = clamp16(((rr * r) >> 7) + ((lr * l) >> 7));
    }
}
