// miss_cost.cpp - what a dispatch costs that the negative cache answers: an
// active loader with no candidate anywhere, one address above the overlay
// region floor dispatched ten million times after its first miss; prints
// the mean in nanoseconds.
#include <chrono>
#include <cstdio>

#include "codegen/overlay_loader_internal.h"
#include "psx_cpu.h"
#include "psx_overlay_loader.h"

int main()
{
    overlay_loader_reset_for_tests();
    g_ovl.active = 1;
    CPUState ctx;
    psx_cpu_state_init(&ctx);
    constexpr uint32_t k_addr = 0x800B0000u;
    constexpr int k_calls = 10000000;
    int ran = overlay_loader_dispatch(&ctx, k_addr);   // the miss that fills the slot
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < k_calls; i++) ran |= overlay_loader_dispatch(&ctx, k_addr);
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / k_calls;
    std::printf("negative-cache hit: %.2f ns per dispatch (%d calls)\n", ns, k_calls);
    return ran == 0 ? 0 : 1;
}
