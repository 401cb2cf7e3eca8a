// pgxp_bench.cpp - precision-geometry speed on one core.
//
// PreciseVertex: pgxp_get_precise_vertex over 4,096 vertex words of which
// every shadow is current and agrees (the common case of a 3D frame), as
// items per second; the target is 50 million queries a second.
// Interp/<mode>: the interpreter's instruction core running a loop that
// loads a vertex word, offsets it, stores it and counts (LW, ADDIU, SW,
// ADDIU, BNE and its slot), with the layer off, on, and on in CPU mode;
// guest instructions per second. Dispatch/<mode>: the same loop through the
// dispatcher, which runs it as decoded blocks.
#include <benchmark/benchmark.h>

#include "core/dirty_ram_interp_internal.h"
#include "core_support/core_machine.h"
#include "geometry/pgxp_internal.h"
#include "psx_interp.h"
#include "psx_pgxp.h"

namespace {

CPUState g_ctx;

void machine()
{
    static bool ready = false;
    if (!ready) {
        core_machine_reset(&g_ctx);
        psx_bios_activate(&psx_interp_bios_backend);
    }
    ready = true;
}

constexpr uint32_t k_words = 4096, k_base = 0x80100000;

void BM_PreciseVertex(benchmark::State& state)
{
    machine();
    pgxp_set_enabled(1);
    for (uint32_t i = 0; i < k_words; i++) {
        const int32_t x = static_cast<int32_t>(i & 511), y = static_cast<int32_t>((i >> 9) & 255);
        PGXPValue* s = pgxp_shadow_of(k_base + 4 * i, nullptr);
        *s = PGXPValue{};
        s->native = (static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x);
        s->x = x * 65536 + 0x4000;
        s->y = y * 65536 + 0x8000;
        s->depth = 100;
        s->flags = 7;
        s->generation = g_pgxp.generation;
    }
    uint64_t precise = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < k_words; i++) {
            const uint32_t w = pgxp_shadow_of(k_base + 4 * i, nullptr)->native;
            int32_t x, y;
            uint16_t d;
            precise += pgxp_get_precise_vertex(k_base + 4 * i, w, static_cast<int32_t>(w & 0xFFFF),
                                               static_cast<int32_t>(w >> 16), &x, &y, &d) == 2;
            benchmark::DoNotOptimize(x);
        }
    }
    if (precise != static_cast<uint64_t>(state.iterations()) * k_words) state.SkipWithError("a query was not precise");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_words);
    pgxp_set_enabled(0);
}
BENCHMARK(BM_PreciseVertex);

constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm)
{
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// mode 0 off, 1 on, 2 on in CPU mode.
void BM_Interp(benchmark::State& state)
{
    machine();
    const int mode = static_cast<int>(state.range(0));
    pgxp_set_enabled(mode > 0);
    pgxp_set_cpu_mode(mode == 2);
    const uint32_t code = 0x80180000;
    // t2 = source, t3 = destination, t1 = count: lw t0,0(t2); addiu t0,t0,4; sw t0,0(t3);
    // addiu t1,t1,-1; bne t1,zero,loop; addiu t2,t2,4
    const uint32_t loop[] = {I(35, 10, 8, 0), I(9, 8, 8, 4), I(43, 11, 8, 0), I(9, 9, 9, 0xFFFF),
                             I(5, 9, 0, 0xFFFB), I(9, 10, 10, 4)};
    for (uint32_t i = 0; i < 6; i++) core_poke((code & 0x1FFFFFFF) + 4 * i, loop[i]);
    uint64_t insns = 0;
    for (auto _ : state) {
        g_ctx.gpr[9] = 1024;
        g_ctx.gpr[10] = k_base;
        g_ctx.gpr[11] = k_base + 0x10000;
        uint32_t pc = code;
        while (pc != code + 24) {
            uint32_t next = 0;
            const uint32_t w = fetch_word(pc);
            if (exec_one_fetched(&g_ctx, pc, w, &next) != 0) {   // the branch ran its slot and left pc in ctx
                pc = g_ctx.pc;
                insns += 2;
                continue;
            }
            pc = next;
            ++insns;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(insns));
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
}
BENCHMARK(BM_Interp)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode");

// The same loop through the dispatcher, which runs it as decoded blocks,
// ending with a jump to clean low RAM (the run hands back there).
void BM_Dispatch(benchmark::State& state)
{
    machine();
    const int mode = static_cast<int>(state.range(0));
    pgxp_set_enabled(mode > 0);
    pgxp_set_cpu_mode(mode == 2);
    const uint32_t code = 0x80180000, clean = 0x80008000;
    // The loop of BM_Interp, then j clean; nop.
    const uint32_t prog[] = {I(35, 10, 8, 0), I(9, 8, 8, 4), I(43, 11, 8, 0), I(9, 9, 9, 0xFFFF),
                             I(5, 9, 0, 0xFFFB), I(9, 10, 10, 4), (2u << 26) | ((clean >> 2) & 0x03FFFFFF), 0};
    for (uint32_t i = 0; i < 8; i++) core_poke((code & 0x1FFFFFFF) + 4 * i, prog[i]);
    uint64_t insns = 0;
    for (auto _ : state) {
        g_ctx.gpr[9] = 1024;
        g_ctx.gpr[10] = k_base;
        g_ctx.gpr[11] = k_base + 0x10000;
        const uint64_t before = g_dirty_ram_insns_run;
        if (dirty_ram_dispatch(&g_ctx, code, 0) != 1) state.SkipWithError("the loop did not run to its end");
        insns += g_dirty_ram_insns_run - before;
    }
    state.SetItemsProcessed(static_cast<int64_t>(insns));
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
}
BENCHMARK(BM_Dispatch)->Arg(0)->Arg(1)->Arg(2)->ArgName("mode");

}  // namespace

BENCHMARK_MAIN();
