// text_xlate_vram.cpp - the translator's VRAM patches: pixel rectangles
// replaced after an upload restores their source pixels. The GPU core calls
// text_xlate_vram_upload after every CPU-to-VRAM transfer.
#include <atomic>
#include <cstdint>
#include <thread>

#include "gpu/gpu_render.h"
#include "mods/text_xlate.h"
#include "psx_mods.h"

namespace xlate {

// The thread that ran the upload hook: the emulation thread.
std::atomic<std::thread::id> g_emu_thread;

int32_t vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool all)
{
    int32_t written = 0;
    for (VramPatch& p : g_vram_patches) {
        if (!all) {
            const int64_t right = static_cast<int64_t>(x) + w, bottom = static_cast<int64_t>(y) + h;
            if (p.x < x || p.y < y || right < static_cast<int64_t>(p.x) + p.w || bottom < static_cast<int64_t>(p.y) + p.h)
                continue;
        }
        bool same = true;
        for (int32_t i = 0; i < p.h && same; i++)
            for (int32_t j = 0; j < p.w; j++)
                if (gr_vram_read(p.x + j, p.y + i) != p.src[static_cast<size_t>(j) + static_cast<size_t>(i) * p.w]) {
                    same = false;
                    break;
                }
        if (!same) continue;
        for (int32_t i = 0; i < p.h; i++)
            for (int32_t j = 0; j < p.w; j++)
                gr_vram_write(p.x + j, p.y + i, p.replacement[static_cast<size_t>(j) + static_cast<size_t>(i) * p.w]);
        p.applied++;
        written++;
    }
    return written;
}

}  // namespace xlate

using namespace xlate;

void text_xlate_vram_upload(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (g_vram_patch_n.load(std::memory_order_relaxed) <= 0 || !g_apply_armed.load(std::memory_order_relaxed)) return;
    g_emu_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(g_mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}
