// ws_autoui_bench.cpp - what the widescreen layer's tags and prepass cost.
//
//   bench_ws_autoui lookup    tag lookups per second over 4,096 commands from
//                             guest packets at 16:9 stretch: half carry a
//                             plain sprite tag, a quarter a screen-packet tag
//                             (content hashed), a quarter none. Target: at
//                             least 20 million a second.
//   bench_ws_autoui prepass   the auto-UI prepass of an ordering table of
//                             8,192 nodes (4,095 slots, 4,096 packets of
//                             world rectangles and triangles, a quarter of them
//                             small, a HUD of 40
//                             icons in the last slot). Target: at most 1 ms.
//
// Best of several rounds each, so load that comes and goes on a shared
// machine does not decide the figure. Exit status 0 when the target is met,
// 1 when it is missed or the set-up did not do what the figure assumes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "../../unit/widescreen/ws_guest_machine.h"
#include "geometry/ws_internal.h"
#include "gpu/gpu_internal.h"
#include "psx_widescreen.h"

namespace {

CPUState g_ctx;
constexpr int ROUNDS = 15;

double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void poke32(uint32_t addr, uint32_t v) { std::memcpy(g_psx_ram + (addr & 0x1FFFFC), &v, 4); }
uint32_t xy(int32_t x, int32_t y) { return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF); }

//---- tag lookups ---------------------------------------------------------------------------------
int bench_lookup()
{
    constexpr uint32_t N = 4096, BASE = 0x00040000, ANCHOR = 0x0003FFF0;
    gpu_ws_configure(16, 9, 0x80000000u | ANCHOR, 0, 1);
    gpu_ws_set_full_2d(1);
    poke32(ANCHOR, 320);
    s_frame_count = 5000;
    // Textured 16 x 16 sprites (0x7C, 3 words) behind one-word headers, 16 bytes apart.
    for (uint32_t i = 0; i < N; i++) {
        const uint32_t h = BASE + 16 * i;
        poke32(h, 0x03FFFFFF);
        poke32(h + 4, 0x7C808080);
        poke32(h + 8, xy(static_cast<int32_t>(i % 300), static_cast<int32_t>(i % 200)));
        poke32(h + 12, 0);
        if (i % 4 < 2) {
            g_ctx.gpr[4] = 0x80000000u | h;
            psx_ws_sprite_tag(&g_ctx);
        } else if (i % 4 == 2) {
            gpu_ws_tag_screen_prim(0x80000000u | h, 160);
        }
    }
    GpuRegs& g = g_gpu;
    g.gp0_words_needed = 3;
    double best = 1e9;
    uint64_t tagged = 0;
    constexpr int PASSES = 64;
    for (int r = 0; r < ROUNDS; r++) {
        tagged = 0;
        const double t0 = now_s();
        for (int p = 0; p < PASSES; p++) {
            for (uint32_t i = 0; i < N; i++) {
                const uint32_t h = BASE + 16 * i;
                std::memcpy(g.gp0_cmd_buf, g_psx_ram + h + 4, 12);
                g.gp0_cmd_source_addr = 0x80000000u | (h + 4);
                tagged += static_cast<uint64_t>(psx_ws_prim_is_tagged());
            }
        }
        best = std::min(best, now_s() - t0);
    }
    const double per_s = PASSES * static_cast<double>(N) / best;
    std::printf("tag lookups: %.1f million a second (%.1f ns each; %llu of %u commands tagged per pass)\n",
                per_s / 1e6, 1e9 / per_s, static_cast<unsigned long long>(tagged / PASSES), N);
    if (tagged != static_cast<uint64_t>(PASSES) * (3 * N / 4)) {
        std::printf("FAIL: expected %u tagged commands per pass\n", 3 * N / 4);
        return 1;
    }
    if (per_s < 20e6) {
        std::printf("FAIL: below 20 million lookups a second\n");
        return 1;
    }
    return 0;
}

//---- prepass -------------------------------------------------------------------------------------
int bench_prepass()
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    constexpr uint32_t BASE = 0x00080000, NODES = 8192, SLOTS = 4095;
    uint32_t next_free = BASE, last = 0;
    auto link = [&](uint32_t node, uint32_t n) {
        poke32(node, (n << 24) | 0xFFFFFF);
        if (last != 0) {
            uint32_t h;
            std::memcpy(&h, g_psx_ram + last, 4);
            poke32(last, (h & 0xFF000000) | node);
        }
        last = node;
    };
    uint32_t nodes = 0;
    for (uint32_t s = 0; s < SLOTS; s++) {
        link(next_free, 0);
        next_free += 4;
        ++nodes;
        // One world packet per slot: rectangles and triangles in turn, a
        // quarter of them small enough to be UI candidates (about 1,000 items).
        const int32_t x = static_cast<int32_t>((s * 37) % 280), y = static_cast<int32_t>((s * 53) % 200);
        const int32_t size = s % 4 == 0 ? 24 : 200;
        if (s % 2 == 0) {
            const uint32_t n = next_free;
            poke32(n + 4, 0x60404040);
            poke32(n + 8, xy(x, y));
            poke32(n + 12, xy(size, size / 2));
            link(n, 3);
            next_free += 16;
        } else {
            const uint32_t n = next_free;
            poke32(n + 4, 0x20404040);
            poke32(n + 8, xy(x, y));
            poke32(n + 12, xy(x + size, y));
            poke32(n + 16, xy(x, y + size / 2));
            link(n, 4);
            next_free += 20;
        }
        ++nodes;
    }
    link(next_free, 0);   // the last slot
    next_free += 4;
    ++nodes;
    // The HUD: 40 icons in one packet node of 120 words.
    const uint32_t hud = next_free;
    for (uint32_t i = 0; i < 40; i++) {
        poke32(hud + 4 + 12 * i, 0x60FFFFFF);
        poke32(hud + 8 + 12 * i, xy(static_cast<int32_t>(8 * (i % 20) + (i < 20 ? 0 : 160)), 8 + 20 * (i / 20)));
        poke32(hud + 12 + 12 * i, xy(6, 6));
    }
    link(hud, 120);
    ++nodes;
    if (nodes != NODES) {
        std::printf("FAIL: built %u nodes, not %u\n", nodes, NODES);
        return 1;
    }
    double best = 1e9;
    for (int r = 0; r < ROUNDS; r++) {
        const double t0 = now_s();
        gpu_ws_prepass_linked_list(BASE);
        best = std::min(best, now_s() - t0);
    }
    WsUiPrepassStats st{};
    ws_ui_prepass_stats(&st);
    std::printf("prepass of %u nodes: %.3f ms (%u items selected, rank %d, %u dropped by rank, %u over the cap)\n",
                st.nodes, best * 1e3, st.items, st.rank, st.reject[5], st.reject[4]);
    if (st.nodes != NODES || st.rank != static_cast<int32_t>(SLOTS)) {
        std::printf("FAIL: the prepass did not walk the whole table\n");
        return 1;
    }
    if (best > 1e-3) {
        std::printf("FAIL: above 1 ms\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what != "lookup" && what != "prepass") {
        std::fprintf(stderr, "usage: bench_ws_autoui lookup|prepass\n");
        return 2;
    }
    if (!ws_guest_machine_init(&g_ctx)) return 1;
    gpu_write_gp1(0x08000001);   // 320 wide
    gpu_write_gp1(0x06000000);
    gpu_write_gp1(0x07000000);
    gpu_write_gp1(0x03000000);   // display on
    return what == "lookup" ? bench_lookup() : bench_prepass();
}
