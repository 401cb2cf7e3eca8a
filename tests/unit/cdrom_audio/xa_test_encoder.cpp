// xa_test_encoder.cpp - see xa_test_encoder.h.
#include "xa_test_encoder.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Predictor weights in 64ths, indexed by filter number. They have to match the decoder's, because
// encode_unit predicts with them what the decoder will predict.
constexpr int32_t K0[4] = {0, 60, 115, 98};
constexpr int32_t K1[4] = {0, 0, -52, -55};

// Holds for 0 to 99 only: 59 becomes 5 * 16 + 9 = 0x59.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

int32_t clamp16(int64_t v) { return static_cast<int32_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Encodes 28 samples into nibbles; returns the parameter byte.
uint8_t encode_unit(const int32_t* target, int32_t hist[2], uint8_t nib_out[28])
{
    // All 52 filter and range pairs start from the same incoming history. The strict compare below
    // keeps the first of equal errors, so silence after a zero history gives parameter 0x00.
    int64_t best_err = std::numeric_limits<int64_t>::max();
    uint8_t best_param = 0, best_nibs[28] = {};
    int32_t best_hist[2] = {hist[0], hist[1]};
    for (int f = 0; f < 4; ++f) {
        for (int range = 0; range <= 12; ++range) {
            const int shift = 12 - range;
            int32_t old = hist[0], older = hist[1];
            int64_t err = 0;
            uint8_t nibs[28];
            for (int i = 0; i < 28; ++i) {
                // Predicts from the reconstructed samples, not the targets, so each rounding error
                // is seen and corrected by the next sample instead of building up in the decoder.
                const int32_t pred = (old * K0[f] + older * K1[f] + 32) >> 6;
                const double q = static_cast<double>(target[i] - pred) / static_cast<double>(1 << shift);
                int32_t n = static_cast<int32_t>(std::lround(q));
                // A nibble holds -8 to 7. With target 1000, prediction 0 and shift 8, q is 3.9, n
                // is 4 and the decoded sample is 1024, adding 24 squared to the error.
                n = n < -8 ? -8 : n > 7 ? 7 : n;
                const int32_t s = clamp16(static_cast<int64_t>(n) * (1 << shift) + pred);
                err += static_cast<int64_t>(s - target[i]) * (s - target[i]);
                nibs[i] = static_cast<uint8_t>(n & 0x0F);
                older = old;
                old = s;
            }
            if (err < best_err) {
                best_err = err;
                best_param = static_cast<uint8_t>(f << 4 | range);
                std::memcpy(best_nibs, nibs, sizeof nibs);
                best_hist[0] = old;
                best_hist[1] = older;
            }
        }
    }
    std::memcpy(nib_out, best_nibs, 28);
    // Only the winning trial's last two samples carry over to the next unit of this channel.
    hist[0] = best_hist[0];
    hist[1] = best_hist[1];
    return best_param;
}

void put_unit(uint8_t* group, int unit, uint8_t param, const uint8_t nibs[28])
{
    group[4 + unit] = param;
    // Two units share each byte, the odd one in the high nibble: sample 3 of unit 5 lands in byte
    // 16 + 12 + 2 = 30. The masks preserve the neighbour's nibble.
    const int byte = unit >> 1;
    for (int i = 0; i < 28; ++i) {
        uint8_t& b = group[16 + 4 * i + byte];
        if (unit & 1) b = static_cast<uint8_t>((b & 0x0F) | (nibs[i] << 4));
        else b = static_cast<uint8_t>((b & 0xF0) | nibs[i]);
    }
}

}  // namespace

std::vector<uint8_t> xa_raw_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                                   const uint8_t* groups)
{
    std::vector<uint8_t> s(2352, 0);
    for (int i = 1; i <= 10; ++i) s[i] = 0xFF;
    // The header time runs 150 sectors ahead of the LBA, so LBA 0 is stamped 00:02:00.
    const uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = 2;
    const uint8_t sub[4] = {file, channel, submode, coding};
    std::memcpy(&s[16], sub, 4);
    std::memcpy(&s[20], sub, 4);
    // Without groups the 2,304 bytes stay zero, ready for xa_encode_sector to fill.
    if (groups) std::memcpy(&s[24], groups, 18 * 128);
    return s;
}

std::vector<uint8_t> xa_encode_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                                      const int16_t* pcm, XaEncodeState* st)
{
    std::vector<uint8_t> s = xa_raw_sector(lba, file, channel, submode, coding);
    const bool stereo = coding & 1;
    int32_t frame = 0;
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = &s[24 + 128 * g];
        uint8_t nibs[28];
        int32_t t[28];
        if (stereo) {
            for (int k = 0; k < 4; ++k) {
                for (int i = 0; i < 28; ++i) t[i] = pcm[2 * (frame + i)];
                // encode_unit fills nibs while the arguments are evaluated, before put_unit's body
                // reads them through the pointer.
                put_unit(group, 2 * k, encode_unit(t, st->l, nibs), nibs);
                for (int i = 0; i < 28; ++i) t[i] = pcm[2 * (frame + i) + 1];
                put_unit(group, 2 * k + 1, encode_unit(t, st->r, nibs), nibs);
                frame += 28;
            }
        } else {
            for (int u = 0; u < 8; ++u) {
                for (int i = 0; i < 28; ++i) t[i] = pcm[2 * (frame + i)];
                put_unit(group, u, encode_unit(t, st->l, nibs), nibs);
                frame += 28;
            }
        }
        // The parameter bytes 0-3 and 12-15 repeat those of 4-11 on a real disc.
        std::memcpy(group + 0, group + 4, 4);
        std::memcpy(group + 12, group + 8, 4);
    }
    return s;
}

// A nonzero offset starts the wave that many frames in, so separately made pieces join without a
// phase jump.
std::vector<int16_t> xa_sine(int32_t frames, int32_t rate, double hz, double amplitude, int32_t offset)
{
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    const double pi = 3.14159265358979323846;
    for (int32_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f + offset) / rate;
        out[2 * f] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * pi * hz * t)));
        out[2 * f + 1] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * pi * 2 * hz * t)));
    }
    return out;
}
