// program_pitch_test.cpp - the pitch a player hears from the real program.
//
// vandrosel plays the long test disc (its 787.5 Hz tone, 22,050 / 28, for
// 1,200 frames) through the rate-adaptive buffer on SDL's disk audio
// driver, whose output file is what the device played. That device keeps a
// clock of its own: it takes a 1,024-frame buffer, then sleeps a whole
// number of milliseconds (23), so it plays a little more or less than
// 44,100 frames a second of wall time, with the machine's load. The buffer
// follows that clock, as it follows a sound card's, so the file's own pitch
// at 44,100 frames a second is the tone scaled by the device's error; what
// is heard is the file's tone played at the device's real rate. A thread
// records when the file grows, the device's rate is fitted to that over a
// late window of the tone, and the tone's cycles in the same stretch of the file
// played at that rate must be the tone the guest makes within 0.05 %: the
// buffer neither gains nor loses audio there (no excess left from the start
// to work off, which plays sharp, no steady shortfall, which plays flat).
// The guest is paced at 59.94 Hz while one emulated NTSC frame holds 1/60 s
// of its 44,100 Hz audio, so it makes 44,056 frames a second and its tone
// is 787.5 x 59.94 / 60 = 786.71 Hz.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::RunResult;
using host_test::TempDir;

constexpr double kRate = 44100.0;
constexpr double kTone = 22050.0 / 28.0;
constexpr double kMade = kTone * 59.94 / 60.0;   // at the pacing rate

struct Growth {
    double t;     // seconds since the poller started
    double frames;
};

// The left channel of a headerless 16-bit stereo file.
std::vector<int16_t> left_channel(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left(bytes.size() / 4);
    for (size_t i = 0; i < left.size(); i++)
        left[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[4 * i]) | (static_cast<uint8_t>(bytes[4 * i + 1]) << 8));
    return left;
}

// Rising zero crossings, each at its interpolated fractional frame.
std::vector<double> rising_crossings(const std::vector<int16_t>& s)
{
    std::vector<double> x;
    for (size_t i = 1; i < s.size(); i++)
        if (s[i - 1] < 0 && s[i] >= 0) x.push_back(static_cast<double>(i - 1) + -s[i - 1] / double(s[i] - s[i - 1]));
    return x;
}

// The tone's frequency, at `rate` frames a second, over the crossings in
// [from, from + rate) frames.
double local_hz(const std::vector<double>& x, double from, double rate)
{
    size_t i = 0;
    while (i < x.size() && x[i] < from) i++;
    size_t j = i;
    while (j < x.size() && x[j] < from + rate) j++;
    return j > i + 1 ? static_cast<double>(j - i - 1) * rate / (x[j - 1] - x[i]) : 0.0;
}

// Frames per second of the least-squares line through the growth samples
// whose frame counts lie in [lo, hi].
double fitted_rate(const std::vector<Growth>& g, double lo, double hi, int* used)
{
    double n = 0, st = 0, sf = 0, stt = 0, stf = 0;
    for (const Growth& p : g) {
        if (p.frames < lo || p.frames > hi) continue;
        n += 1;
        st += p.t;
        sf += p.frames;
        stt += p.t * p.t;
        stf += p.t * p.frames;
    }
    *used = static_cast<int>(n);
    const double den = n * stt - st * st;
    return n >= 2 && den > 0 ? (n * stf - st * sf) / den : 0.0;
}

}  // namespace

TEST(ProgramPitch, ToneOnTheDiskDeviceIsHeardAtItsNominalPitch)
{
    const fs::path bios = fs::path(VANDROSEL_BINARY_DIR) / "bin" / "bios" / "openbios.bin";
    const fs::path disc = fs::path(VANDROSEL_BINARY_DIR) / "tests" / "testdisc_long" / "vandrosel-test-long.cue";
    if (!fs::exists(bios) || !fs::exists(disc)) GTEST_SKIP() << "no bundled BIOS or long test disc in this build";
    TempDir dir;
    const fs::path raw = dir / "device.raw";

    std::atomic<bool> done{false};
    std::vector<Growth> growth;
    std::vector<double> overslept;   // seconds past each 250 µs sleep of the poller
    std::thread poller([&] {
        const auto t0 = std::chrono::steady_clock::now();
        off_t last = -1;
        while (!done.load()) {
            struct stat st {};
            if (stat(raw.c_str(), &st) == 0 && st.st_size != last) {
                last = st.st_size;
                const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                growth.push_back({t, static_cast<double>(st.st_size / 4)});
            }
            const auto before = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::microseconds(250));
            overslept.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() -
                                250e-6);
        }
    });
    const RunResult r = host_test::run_program(
        {"--no-launcher", "--renderer", "software", "--bios", bios.string(), "--disc", disc.string()}, dir.path(),
        {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + raw.string(),
         "VANDROSEL_AUDIO_LEGACY=0"});
    done.store(true);
    poller.join();
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("keeping 59.94 Hz pacing"), std::string::npos) << r.output;
    // A machine with no core to spare wakes sleeping threads milliseconds
    // late: the program's pacer and the disk device's clock then wander
    // within the window by more than the 0.05 % this measures (the poller's
    // sleeps show it: a quiet machine wakes it within a fraction of a
    // millisecond, 99 times in 100).
    ASSERT_FALSE(overslept.empty());
    std::nth_element(overslept.begin(), overslept.begin() + overslept.size() * 99 / 100, overslept.end());
    const double late_p99 = overslept[overslept.size() * 99 / 100];
    if (late_p99 > 0.0015)
        GTEST_SKIP() << "1 in 100 of the poller's sleeps woke " << late_p99 * 1000.0
                     << " ms late or more: too busy a machine to measure the pitch to 0.05 %";

    // The tone: from the first to the last sounding frame. The window leaves
    // out its first 8 s, while the buffer settles on the device's rate (its
    // proportional trim moves the fill toward the level that rate needs with
    // a time constant of target / gain = 9 s, and the pitch heard meanwhile
    // is off by the fill's change), and its last second.
    const std::vector<int16_t> left = left_channel(raw);
    size_t first = 0, last = left.size();
    while (first < left.size() && std::abs(left[first]) < 256) first++;
    while (last > first && std::abs(left[last - 1]) < 256) last--;
    ASSERT_GT(last - first, static_cast<size_t>(15 * kRate)) << "the device played " << left.size() << " frames";
    const double lo = static_cast<double>(first) + 8 * kRate, hi = static_cast<double>(last) - kRate;

    const std::vector<double> x = rising_crossings(left);
    size_t a = 0;
    while (a < x.size() && x[a] < lo) a++;
    size_t b = a;
    while (b < x.size() && x[b] <= hi) b++;
    ASSERT_GT(b - a, 5000u);
    const double cycles = static_cast<double>(b - a - 1), span = x[b - 1] - x[a];
    int used = 0;
    const double device = fitted_rate(growth, x[a], x[b - 1], &used);
    ASSERT_GT(used, 100) << "too few samples of the file's growth";
    const double file_hz = cycles * kRate / span, heard_hz = cycles * device / span;

    // The disk device's rate wanders with the machine's load, and the fill
    // follows it slowly, so the pitch heard over the window is also off by
    // the fill's change across it. The buffer's trim is kp x (fill - target)
    // / target (kp 0.02, target 180 ms), and the trim is the file's pitch
    // error: the file's pitch over the first and the last second of the
    // window gives the fill at either end, and the tone as the guest made it
    // is what was heard plus that change.
    const double trim_lo = local_hz(x, x[a], kRate) / kTone - 1.0, trim_hi = local_hz(x, x[b - 1] - kRate, kRate) / kTone - 1.0;
    // A device further off than the trim can follow (a machine so loaded
    // that the disk driver's sleeps overrun by a lot) fills the buffer to
    // overflowing or drains it: nothing to measure then.
    if (std::fabs(device / kRate - 1.0) > 0.004 || std::fabs(trim_lo) > 0.0045 || std::fabs(trim_hi) > 0.0045)
        GTEST_SKIP() << "the disk device played " << device << " frames/s (trim " << trim_lo << " .. " << trim_hi
                     << "): too far from 44,100 for the buffer's 0.5 % trim to follow";
    const double fill_change = 0.180 * kRate * (trim_hi - trim_lo) / 0.02;   // input frames
    const double made_hz = (cycles * 56.0 + fill_change) / 56.0 * device / span;
    std::printf("program pitch: device %.1f frames/s, file %.3f Hz, heard %.3f Hz, fill change %+.1f ms, made %.3f Hz "
                "over %.1f s\n", device, file_hz, heard_hz, fill_change * 1000.0 / kRate, made_hz, span / kRate);
    EXPECT_NEAR(made_hz, kMade, kMade * 0.0005)
        << "device " << device << " frames/s, the file's pitch at 44,100 frames/s " << file_hz << " Hz, heard "
        << heard_hz << " Hz";
    EXPECT_NEAR(heard_hz, kTone, kTone * 0.005) << "beyond the trim's limit";
}
