// texture_preload.cpp - the preload job runner (see the header).
//
// Jobs are taken in index order from one atomic counter by the calling
// thread and the workers alike; on several threads they end in any order.
#include "textures/texture_preload.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "textures/texture_image_decode.h"

namespace psx_texpreload {

static unsigned default_hardware_threads(void) { return std::thread::hardware_concurrency(); }
unsigned (*hardware_threads)(void) = default_hardware_threads;

static std::atomic<unsigned> s_last_started{0};
unsigned last_workers_started(void) { return s_last_started.load(); }

void report_failures(const std::vector<std::string>& paths, const std::vector<std::string>& why)
{
    size_t said = 0, more = 0;
    for (size_t i = 0; i < paths.size() && i < why.size(); ++i) {
        if (why[i].empty()) continue;
        if (said == 8) {
            more++;
            continue;
        }
        texture_image_report_failure(paths[i], why[i]);
        said++;
    }
    if (more != 0) std::fprintf(stderr, "vandrosel: texture pack: %zu more images were not decoded\n", more);
}

uint64_t run(uint64_t count, unsigned threads, const std::function<void(uint64_t)>& job)
{
    std::atomic<uint64_t> next{0}, failures{0};
    auto loop = [&] {
        for (;;) {
            const uint64_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                job(i);
            } catch (...) {
                failures.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> workers;
    const unsigned hc = hardware_threads();
    if (hc != 0) {
        unsigned n = threads == 0 ? 1 : threads;
        if (n > hc) n = hc;
        try {
            for (unsigned k = 1; k < n && k < count; ++k) workers.emplace_back(loop);
        } catch (...) {
            // No more threads (the system refused one, or no memory): the started ones go on.
        }
    }
    s_last_started = static_cast<unsigned>(workers.size());
    loop();
    for (std::thread& t : workers) t.join();
    return failures.load();
}

}  // namespace psx_texpreload
