// wav_tone.cpp - checks a recorded tone: reads a 16-bit stereo PCM WAV (as
// psx-harness --audio-wav writes it), takes the last SECONDS of it, and
// reports the peak sample and the dominant frequency (Hann window, FFT of the
// mono mix zero-padded to 2^17 points, parabolic interpolation of the largest
// bin). Exit 0 when the peak is non-zero and the frequency lies within
// TOLERANCE (a fraction) of the expected one; 1 otherwise; 2 for a bad file or
// command line. With --raw RATE the file is headerless 16-bit stereo PCM at
// RATE frames a second (what SDL's disk audio driver records).
//
//   wav_tone [--raw RATE] FILE EXPECTED_HZ [TOLERANCE=0.01] [SECONDS=1]
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads the file's interleaved samples; false (with a message) when it is not
// a 16-bit stereo PCM WAV.
bool read_wav(const char* path, std::vector<int16_t>* samples, uint32_t* rate)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "wav_tone: cannot open \"%s\"\n", path);
        return false;
    }
    std::vector<uint8_t> b;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "wav_tone: \"%s\" is not a RIFF WAVE file\n", path);
        return false;
    }
    bool fmt_ok = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t len = le32(b.data() + at + 4);
        if (len > b.size() - at - 8) break;
        const uint8_t* body = b.data() + at + 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && len >= 16) {
            fmt_ok = le16(body) == 1 && le16(body + 2) == 2 && le16(body + 14) == 16;
            *rate = le32(body + 4);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && fmt_ok) {
            samples->resize(len / 2);
            for (size_t i = 0; i < samples->size(); i++) (*samples)[i] = static_cast<int16_t>(le16(body + 2 * i));
            return true;
        }
        at += 8 + len + (len & 1);
    }
    std::fprintf(stderr, "wav_tone: \"%s\" has no 16-bit stereo PCM data\n", path);
    return false;
}

// The whole file as interleaved 16-bit little-endian stereo samples.
bool read_raw(const char* path, std::vector<int16_t>* samples)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "wav_tone: cannot open \"%s\"\n", path);
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    std::vector<uint8_t> b;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    samples->resize(b.size() / 4 * 2);
    for (size_t i = 0; i < samples->size(); i++) (*samples)[i] = static_cast<int16_t>(le16(b.data() + 2 * i));
    return true;
}

void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * M_PI / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t raw_rate = 0;
    if (argc > 2 && std::strcmp(argv[1], "--raw") == 0) {
        const long r = std::atol(argv[2]);
        raw_rate = r > 0 && r <= 1000000 ? static_cast<uint32_t>(r) : 0;
        if (raw_rate == 0) {
            std::fprintf(stderr, "wav_tone: --raw wants a rate of 1..1000000 frames a second, got \"%s\"\n", argv[2]);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || argc > 5) {
        std::fputs("usage: wav_tone [--raw RATE] FILE EXPECTED_HZ [TOLERANCE=0.01] [SECONDS=1]\n", stderr);
        return 2;
    }
    const double want = std::atof(argv[2]);
    const double tol = argc > 3 ? std::atof(argv[3]) : 0.01;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 1.0;
    std::vector<int16_t> s;
    uint32_t rate = raw_rate;
    if (want <= 0 || tol <= 0 || seconds <= 0) return 2;
    if (raw_rate != 0 ? !read_raw(argv[1], &s) : !read_wav(argv[1], &s, &rate) || rate == 0) return 2;

    const size_t frames = s.size() / 2, take = static_cast<size_t>(seconds * rate);
    if (frames < take) {
        std::fprintf(stderr, "wav_tone: %zu frames recorded, %zu needed\n", frames, take);
        return 1;
    }
    const size_t first = frames - take;
    int peak = 0;
    size_t n = 1;
    while (n < 2 * take) n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < take; i++) {
        const int l = s[2 * (first + i)], r = s[2 * (first + i) + 1];
        peak = std::max(peak, std::max(std::abs(l), std::abs(r)));
        const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(take - 1));
        a[i] = hann * (l + r) * 0.5;
    }
    fft(a);
    size_t best = 1;
    for (size_t k = 1; k < n / 2; k++)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    double shift = 0;
    if (best + 1 < n / 2) {
        const double m1 = std::abs(a[best - 1]), m0 = std::abs(a[best]), p1 = std::abs(a[best + 1]);
        const double den = m1 - 2 * m0 + p1;
        if (den != 0) shift = 0.5 * (m1 - p1) / den;
    }
    const double hz = (static_cast<double>(best) + shift) * rate / static_cast<double>(n);
    const bool ok = peak > 0 && std::fabs(hz - want) <= tol * want;
    std::printf("wav_tone: frames=%zu peak=%d dominant_hz=%.2f expected_hz=%.2f %s\n", frames, peak, hz, want,
                ok ? "ok" : "MISMATCH");
    return ok ? 0 : 1;
}
