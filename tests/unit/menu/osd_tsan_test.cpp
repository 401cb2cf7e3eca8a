// The on-screen display under ThreadSanitizer: one thread pushes toasts and
// status lines while another takes the images and reads every pixel, as the
// emulation thread and the OpenGL presenter's thread do.
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <thread>

#include "psx_host_frame.h"

// What osd.cpp asks of rewind and the save-state menu.
int psx_rewind_needs_present(void) { return 0; }
int psx_savestate_menu_needs_present(void) { return 0; }

int main()
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        char text[80];
        for (int i = 0; i < 20000; i++) {
            std::snprintf(text, sizeof text, "toast %d with some length to it", i);
            host_osd_push(text, 1 + i % 50);
            if (i % 7 == 0) host_osd_set_status(i % 14 == 0 ? "status" : nullptr);
            if (i % 11 == 0) host_osd_set_diagnostics("diag", i % 22 == 0 ? "two" : "");
            if (i % 13 == 0) host_volume_adjust(i % 26 == 0 ? 5 : -5);
        }
        done.store(true);
    });
    uint64_t sum = 0, images = 0;
    while (!done.load()) {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        if (host_osd_image(&px, &w, &h)) {
            for (int i = 0; i < w * h; i++) sum += px[i];
            images++;
        }
        if (host_osd_volume_image(&px, &w, &h))
            for (int i = 0; i < w * h; i++) sum += px[i];
        host_osd_needs_present();
        host_osd_present_done();
    }
    writer.join();
    std::printf("%llu images read (checksum %llu)\n", static_cast<unsigned long long>(images),
                static_cast<unsigned long long>(sum));
    return 0;
}
