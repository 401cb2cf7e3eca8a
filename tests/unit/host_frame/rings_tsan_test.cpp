// The frame rings under ThreadSanitizer: one thread commits records while
// another reads them and the totals; any data race fails the run.
#include <atomic>
#include <cstdio>
#include <thread>

#include "frame/frame_rings.h"
#include "psx_widescreen.h"

uint64_t s_frame_count;   // the host frame counter the records stamp
void gpu_ws_get_debug(WidescreenDebugInfo* out) { *out = WidescreenDebugInfo{}; }

int main()
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        PresentRingRecord p{};
        LoadTransitionRecord l{};
        uint64_t reads = 0;
        while (!done.load(std::memory_order_acquire)) {
            const uint64_t t = present_ring_total();
            if (t != 0) reads += present_ring_get(t - 1, &p);
            const uint64_t lt = load_transition_total();
            if (lt != 0) reads += load_transition_get(lt - 1, &l);
        }
        std::printf("reader: %llu records read\n", static_cast<unsigned long long>(reads));
    });
    for (uint32_t i = 0; i < 200000; i++) {
        s_frame_count = i;
        present_ring_commit(PRESENT_KIND_NATIVE43, 320, 240, 320);
        load_transition_note(static_cast<int32_t>(i & 1), 0, 0, i);
    }
    done.store(true, std::memory_order_release);
    reader.join();
    return 0;
}
