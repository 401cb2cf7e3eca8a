// spu_voice.cpp - the SPU voice engine: ADPCM block fetch and decode, loop
// flags, pitch stepping, the console's Gaussian interpolation, the ADSR
// envelope and the volume sweeps. Integer throughout and bit-exact; the
// mixer (spu_mix.cpp) calls spu_voice_frame once per frame for each voice
// that has work, in voice order (spu_voice_frame_tapped while the shadow
// mixer is on, which also records what the voice plays for the shadow).
#include <cstring>

#include "devices/spu_internal.h"
#include "devices/spu_shadow.h"

// The console's four-tap interpolation weights; for every i the entries i,
// 255 - i, 256 + i and 511 - i sum to 32640 +- 1.
const int16_t g_spu_gauss[512] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3,
    3, 4, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 21, 22, 24, 25, 27, 28, 30, 32, 33, 35, 37,
    39, 41, 44, 46, 48, 51, 53, 56, 58, 61, 64, 67, 70, 73, 77, 80,
    84, 87, 91, 95, 99, 103, 107, 111, 116, 120, 125, 130, 135, 140, 145, 150,
    156, 161, 167, 173, 179, 186, 192, 199, 205, 212, 219, 227, 234, 242, 250, 257,
    266, 274, 283, 291, 300, 309, 319, 328, 338, 348, 358, 369, 379, 390, 401, 412,
    424, 436, 448, 460, 473, 485, 498, 512, 525, 539, 553, 567, 582, 597, 612, 627,
    643, 659, 675, 692, 708, 726, 743, 761, 779, 797, 816, 835, 854, 874, 894, 914,
    935, 956, 977, 999, 1020, 1043, 1066, 1089, 1112, 1136, 1160, 1184, 1209, 1234, 1260, 1286,
    1312, 1339, 1366, 1394, 1422, 1450, 1479, 1508, 1537, 1567, 1598, 1628, 1660, 1691, 1723, 1756,
    1789, 1822, 1856, 1890, 1924, 1959, 1995, 2031, 2067, 2104, 2141, 2179, 2217, 2256, 2295, 2334,
    2374, 2415, 2456, 2497, 2539, 2582, 2624, 2668, 2712, 2756, 2801, 2846, 2892, 2938, 2985, 3032,
    3079, 3128, 3176, 3225, 3275, 3325, 3376, 3427, 3479, 3531, 3584, 3637, 3691, 3745, 3799, 3855,
    3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315, 4374, 4435, 4495, 4557, 4619, 4681, 4744, 4807,
    4871, 4935, 5000, 5065, 5131, 5197, 5264, 5332, 5399, 5468, 5536, 5606, 5676, 5746, 5817, 5888,
    5959, 6032, 6104, 6177, 6251, 6325, 6400, 6475, 6550, 6626, 6702, 6779, 6856, 6934, 7012, 7091,
    7170, 7249, 7329, 7409, 7490, 7571, 7653, 7735, 7817, 7900, 7983, 8066, 8150, 8234, 8319, 8404,
    8489, 8575, 8661, 8748, 8834, 8922, 9009, 9097, 9185, 9273, 9362, 9451, 9541, 9630, 9720, 9811,
    9901, 9992, 10083, 10174, 10266, 10358, 10450, 10542, 10635, 10727, 10820, 10913, 11007, 11100, 11194, 11288,
    11382, 11476, 11571, 11665, 11760, 11855, 11950, 12045, 12140, 12236, 12331, 12427, 12522, 12618, 12714, 12809,
    12905, 13001, 13097, 13193, 13289, 13385, 13481, 13577, 13673, 13769, 13865, 13961, 14056, 14152, 14248, 14343,
    14439, 14534, 14630, 14725, 14820, 14915, 15010, 15104, 15199, 15293, 15387, 15481, 15575, 15669, 15762, 15855,
    15948, 16041, 16133, 16226, 16317, 16409, 16500, 16592, 16682, 16773, 16863, 16953, 17042, 17131, 17220, 17308,
    17396, 17484, 17571, 17658, 17744, 17830, 17916, 18001, 18086, 18170, 18254, 18337, 18420, 18502, 18584, 18665,
    18746, 18826, 18905, 18985, 19063, 19141, 19219, 19295, 19372, 19447, 19522, 19597, 19671, 19744, 19816, 19888,
    19959, 20030, 20100, 20169, 20238, 20306, 20373, 20439, 20505, 20570, 20634, 20698, 20760, 20822, 20884, 20944,
    21004, 21063, 21121, 21178, 21235, 21290, 21345, 21399, 21452, 21505, 21556, 21607, 21657, 21706, 21754, 21801,
    21848, 21893, 21938, 21982, 22025, 22066, 22107, 22148, 22187, 22225, 22262, 22299, 22334, 22369, 22402, 22435,
    22467, 22498, 22527, 22556, 22584, 22611, 22637, 22662, 22686, 22709, 22731, 22752, 22772, 22791, 22809, 22826,
    22842, 22857, 22872, 22885, 22897, 22908, 22918, 22927, 22935, 22942, 22948, 22953, 22957, 22960, 22962, 22963,
};

static const int32_t k_adpcm_pos[16] = {0, 60, 115, 98, 122, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
static const int32_t k_adpcm_neg[16] = {0, 0, -52, -55, -60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Header 0 (shift 0, filter 0), flag byte 1 (loop end), silence: what a voice
// plays when its plug-in bank cannot supply a block.
static const uint8_t k_silent_block[16] = {0, 1};

void spu_voice_clear(SpuVoice* vc) { std::memset(vc, 0, sizeof *vc); }

//---- envelope rates -----------------------------------------------------------------
// Step and counter increment of an increasing envelope or sweep at `rate`
// (7 bits); `cur` is the level the exponential threshold looks at.
static inline void rate_increasing(int32_t rate, int32_t cur, bool expo, int32_t* step, int32_t* inc)
{
    int32_t s = 7 - (rate & 3);
    const int32_t shift = rate >> 2;
    const bool high = expo && cur > 0x5FFF;
    int32_t i;
    if (rate < 44) {
        s *= 1 << (11 - shift);
        if (high) {
            if (rate >= 40) { s >>= 1; i = 0x4000; }
            else            { s >>= 2; i = 0x8000; }
        } else {
            i = 0x8000;
        }
    } else if (rate < 48) {
        i = high ? 0x2000 : 0x8000;
    } else {
        i = 0x8000 >> (shift - 11);
        if (high) i /= 4;
        if (i == 0 && rate != 0x7F) i = 1;
    }
    *step = s;
    *inc = i;
}

// The same for a decreasing envelope or sweep; `c` is the level (0-0x7FFF)
// an exponential step scales with.
static inline void rate_decreasing(int32_t rate, int32_t c, bool expo, int32_t* step, int32_t* inc)
{
    int32_t s = (rate & 3) - 8;
    const int32_t shift = rate >> 2;
    int32_t i;
    if (rate < 44) s *= 1 << (11 - shift);
    if (rate >= 48) {
        i = 0x8000 >> (shift - 11);
        if (expo) s = (c * s) >> 15;
        if (i == 0 && rate != 0x7F) i = 1;
    } else {
        // Exponential: a step every frame (the counter test sees +0x8000).
        if (expo) s = (s * c) >> 15;
        i = 0x8000;
    }
    *step = s;
    *inc = i;
}

void spu_sweep_step(SpuSweep* sw, uint16_t r)
{
    const bool inv = (r >> 12) & 1;
    int32_t cur = sw->level;
    if (inv) cur = -cur;
    const int32_t c = cur < 0 ? 0 : (cur > 0x7FFF ? 0x7FFF : cur);
    const int32_t rate = r & 0x7F;
    const bool expo = (r >> 14) & 1;
    int32_t step, inc;
    if ((r >> 13) & 1) rate_decreasing(rate, c, expo, &step, &inc);
    else               rate_increasing(rate, cur, expo, &step, &inc);
    const int32_t t = sw->counter + inc;
    if (t & 0x8000) {
        sw->counter = 0;
        int32_t lv = c + step;
        lv = lv < 0 ? 0 : (lv > 0x7FFF ? 0x7FFF : lv);
        sw->level = static_cast<int16_t>(inv ? -lv : lv);
    } else {
        sw->counter = t;
    }
}

// One envelope step of an active voice.
static void envelope_step(SpuVoice& vc, uint16_t lo, uint16_t hi)
{
    int32_t level = vc.env;
    int32_t step, inc;
    if (vc.env_phase == SPU_PHASE_ATTACK) {
        if (level == 0x7FFF) {
            vc.env_phase = SPU_PHASE_DECAY;   // and decay in this same frame
        } else {
            rate_increasing((lo >> 8) & 0x7F, level, (lo >> 15) & 1, &step, &inc);
            const int32_t t = vc.env_counter + inc;
            if (t & 0x8000) {
                vc.env_counter = 0;
                const int16_t n = static_cast<int16_t>(level + step);
                vc.env = static_cast<uint16_t>(n < 0 ? 0x7FFF : n);
            } else {
                vc.env_counter = t;
            }
            return;
        }
    }
    if (vc.env_phase == SPU_PHASE_DECAY) {
        const int32_t shift = (lo >> 4) & 15;
        const int32_t rate = shift * 4;
        if (rate < 44)      { step = -8 * (1 << (11 - shift)); inc = 0x8000; }
        else if (rate < 48) { step = -8; inc = 0x8000; }
        else                { step = -8; inc = 0x8000 >> (shift - 11); }
        step = (level * step) >> 15;
        const int32_t t = vc.env_counter + inc;
        if (t & 0x8000) {
            vc.env_counter = 0;
            level += step;
            if (level < 0) level = 0;
            vc.env = static_cast<uint16_t>(level);
            if (level < ((lo & 15) + 1) * 0x800) vc.env_phase = SPU_PHASE_SUSTAIN;
        } else {
            vc.env_counter = t;
        }
        return;
    }
    if (vc.env_phase == SPU_PHASE_SUSTAIN) {
        const int32_t rate = (hi >> 6) & 0x7F;
        const bool dec = (hi >> 14) & 1;
        const bool expo = (hi >> 15) & 1;
        if (dec) rate_decreasing(rate, level, expo, &step, &inc);
        else     rate_increasing(rate, level, expo, &step, &inc);
        const int32_t t = vc.env_counter + inc;
        if (t & 0x8000) {
            vc.env_counter = 0;
            int16_t n = static_cast<int16_t>(level + step);
            if (n < 0) n = dec ? 0 : 0x7FFF;
            vc.env = static_cast<uint16_t>(n);
        } else {
            vc.env_counter = t;
        }
        return;
    }
    // Release.
    const int32_t shift = hi & 31;
    const int32_t rate = shift * 4;
    const bool expo = (hi >> 5) & 1;
    if (rate < 48) {
        step = rate < 44 ? -8 * (1 << (11 - shift)) : -8;
        inc = 0x8000;
        if (expo) step = (level * step) >> 15;
    } else {
        inc = 0x8000 >> (shift - 11);
        if (inc == 0 && rate != 0x7C) inc = 1;   // shift 31 never moves
        step = expo ? (-level) >> 12 : -8;
    }
    const int32_t t = vc.env_counter + inc;
    if (t & 0x8000) {
        vc.env_counter = 0;
        level += step;
        if (level < 0) level = 0;
        vc.env = static_cast<uint16_t>(level);
    } else {
        vc.env_counter = t;
    }
    if (vc.env == 0) vc.active = 0;
}

//---- block fetch ----------------------------------------------------------------------
static void fetch_block(uint32_t v, SpuVoice& vc)
{
    const bool console = v < SPU_CONSOLE_VOICES;
    if (vc.flags & 1) {
        vc.cur_addr = vc.repeat_addr & 0x7FFFF;
        if (vc.flags & 2) {
            if (vc.active) spu_event_record(SPU_EV_END_LOOP, v, vc.repeat_addr);
        } else {
            if (vc.active) spu_event_record(SPU_EV_END_STOP, v, vc.cur_addr);
            vc.env_phase = SPU_PHASE_RELEASE;
            vc.env_counter = 0;
            vc.env = 0;
        }
    }
    const uint32_t x = vc.cur_addr & 0x7FFFF;
    uint32_t at = x, next;
    if (x + 16 > SPU_RAM_BYTES) { at = 0; next = 16; }
    else                        { next = (x + 16) & 0x7FFFF; }

    const uint8_t* blk = k_silent_block;
    if (vc.bank == 0) {
        if (console) {
            spu_irq_check(at, 16);
            blk = &g_spu_ram[at];
        }
    } else if (vc.bank < SPU_BANKS) {
        const SpuBank& b = g_spu_banks[vc.bank];
        if (b.data != nullptr && b.length >= at + 16) blk = b.data + at;
    }

    const uint8_t h = blk[0], f = blk[1];
    int32_t shift = h & 15;
    if (shift > 12) shift = 12;
    const int32_t pos = k_adpcm_pos[h >> 4], neg = k_adpcm_neg[h >> 4];   // 0 from filter 5 on

    vc.window[0] = vc.window[28];
    vc.window[1] = vc.window[29];
    vc.window[2] = vc.window[30];
    int32_t p1 = vc.adpcm_prev1, p2 = vc.adpcm_prev2;
    int16_t* out = &vc.window[3];
    for (int i = 0; i < 14; i++) {
        const uint8_t b = blk[2 + i];
        const int32_t nib[2] = {static_cast<int8_t>(static_cast<uint8_t>(b << 4)) >> 4,
                                static_cast<int8_t>(b) >> 4};
        for (int k = 0; k < 2; k++) {
            int32_t s = ((nib[k] * 4096) >> shift) + ((p1 * pos + p2 * neg + 32) >> 6);
            s = spu_clamp16(s);
            p2 = p1;
            p1 = s;
            *out++ = static_cast<int16_t>(s);
        }
    }
    vc.adpcm_prev1 = static_cast<int16_t>(p1);
    vc.adpcm_prev2 = static_cast<int16_t>(p2);

    if (f & 4) {
        vc.repeat_addr = x;
        if (console) g_spu.regs[v * 8 + SPU_V_REPEAT] = static_cast<uint16_t>(x >> 3);
    }
    vc.flags = f;
    vc.sample_idx = 0;
    vc.cur_addr = next;
    if ((f & 1) && console) g_spu.endx_latch |= 1u << v;
}

//---- shadow tap -----------------------------------------------------------------------------
void spu_voice_tap_state(const SpuVoice& vc, SpuShadowVoiceTap* tap, uint8_t active)
{
    // Samples i-1 .. i+2 of the current block, clamped to it: the block after
    // this one is not decoded yet, and the history is not part of the tap.
    const int16_t* d = &vc.window[3];
    const int32_t i = vc.sample_idx;
    auto at = [d](int32_t j) { return d[j < 0 ? 0 : (j > 27 ? 27 : j)]; };
    tap->s[0] = at(i - 1);
    tap->s[1] = at(i);
    tap->s[2] = at(i + 1);
    tap->s[3] = at(i + 2);
    // Only the fraction bits: whole steps left over at a block end stay in
    // the counter (the interpolation ignores them too), and a cubic evaluated
    // beyond 1 would extrapolate far past the samples.
    tap->frac = static_cast<float>(vc.pitch_counter & 0xFFF) / 4096.0f;
    tap->env = vc.env;
    tap->active = active;
}

//---- one frame ----------------------------------------------------------------------------
int32_t spu_voice_frame(uint32_t v, uint32_t noise_on, int32_t noise_value, int* sounded)
{
    SpuVoice& vc = g_spu.voices[v];
    const uint16_t* r = spu_voice_regs(v);
    if (vc.sample_idx > 27) fetch_block(v, vc);

    int32_t x = 0;
    *sounded = 0;
    if (vc.active) {
        *sounded = 1;
        int32_t y;
        if (noise_on) {
            y = noise_value;
        } else {
            const uint32_t g = (vc.pitch_counter >> 4) & 0xFF;
            const int16_t* s = &vc.window[vc.sample_idx];   // s[0..3] = samples i-3 .. i
            const int32_t sum = g_spu_gauss[255 - g] * s[0] + g_spu_gauss[511 - g] * s[1] +
                                g_spu_gauss[256 + g] * s[2] + g_spu_gauss[g] * s[3];
            y = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(sum >> 15)));
        }
        x = spu_clamp16((y * static_cast<int32_t>(vc.env)) >> 15);
        envelope_step(vc, r[SPU_V_ADSR_LO], r[SPU_V_ADSR_HI]);
    }

    const uint32_t pitch = r[SPU_V_PITCH] & 0x3FFF;
    if (pitch != 0) {
        uint32_t pc = vc.pitch_counter + pitch;
        int32_t idx = vc.sample_idx;
        while (pc >= 0x1000 && idx < 28) {
            pc -= 0x1000;
            idx++;
        }
        vc.pitch_counter = pc;
        vc.sample_idx = idx;
    }
    return x;
}

// The fetch is done here first, so the tap sees the voice as its sample does
// (after the fetch, before the envelope and the pitch move); the frame itself
// then finds the block in place and is the plain spu_voice_frame.
int32_t spu_voice_frame_tapped(uint32_t v, uint32_t noise_on, int32_t noise_value, int* sounded,
                               SpuShadowVoiceTap* tap)
{
    SpuVoice& vc = g_spu.voices[v];
    if (vc.sample_idx > 27) fetch_block(v, vc);
    spu_voice_tap_state(vc, tap, vc.active ? 1 : 0);
    return spu_voice_frame(v, noise_on, noise_value, sounded);
}
