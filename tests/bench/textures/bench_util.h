// bench_util.h - the HD texture benchmarks' timing: a median of repeated
// runs on the monotonic clock, and the one line each program prints.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

// Median wall time of fn over runs calls, in microseconds.
template <typename Fn>
double bench_median_us(int runs, Fn&& fn)
{
    std::vector<double> t;
    t.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        fn();
        const auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// "<name>: <what> <value> us (target <target>)"; true when within the target
// (a target of 0 only reports).
inline bool bench_report(const char* name, const char* what, double us, double target_us)
{
    std::printf("%s: %s %.2f us", name, what, us);
    if (target_us > 0) std::printf(" (target %.0f)", target_us);
    std::printf("\n");
    return target_us <= 0 || us <= target_us;
}

inline void bench_report_load(const char* name)
{
    double load[3] = {};
    const int n = getloadavg(load, 3);
    std::printf("%s: load average %.2f %.2f %.2f on %ld CPUs\n", name, n > 0 ? load[0] : 0.0, n > 1 ? load[1] : 0.0,
                n > 2 ? load[2] : 0.0, sysconf(_SC_NPROCESSORS_ONLN));
}
