// host_audio_bench.cpp - what host audio costs, judged against its targets
// (label "bench"; exit 1 when a target is missed).
//
//   rab: one second of 44,100 Hz stereo output pulled through the
//        rate-adaptive buffer in 1,024-frame device blocks, fed 735-frame
//        host-frame pushes. Target: under 5 ms.
//   guest: one second of guest audio as the execution core drives it, with a
//        running device on SDL's dummy driver in pull mode and the SPU playing
//        a voice: 44,100 SPU sample events (768 guest cycles each) and a
//        vblank every 735 of them, where the host frame's audio update runs.
//          catch-up only   every event only catches the SPU up (the floor)
//          mid-frame pump  every event runs sdl_audio_pump_midframe
//          hand-over each  every event hands its frame to the device path
//        Target: the mid-frame pump costs at most 25 % (plus 0.5 ms) over the
//        floor, i.e. the guest's cost per second of audio does not grow
//        with the sample events; the last row shows what it saves.
// Each figure is the best of several runs, in milliseconds per second of audio.
#include <SDL3/SDL_hints.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/host_audio.h"
#include "audio/rab.h"
#include "devices/spu.h"
#include "platform/plat_time.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"

namespace {

constexpr int kRuns = 7;
constexpr int kEventsPerSecond = 44100;
constexpr int kEventsPerVblank = 735;

double now_ms() { return static_cast<double>(plat_perf_counter()) * 1000.0 / plat_perf_frequency(); }

// One second of output through a primed buffer.
double rab_second_ms(RabState* s, std::vector<int16_t>& in, std::vector<int16_t>& out)
{
    const double t0 = now_ms();
    int pushed = 0, pulled = 0;
    while (pulled < kEventsPerSecond) {
        while (pushed <= pulled) {
            rab_push(s, in.data(), kEventsPerVblank);
            pushed += kEventsPerVblank;
        }
        rab_pull(s, out.data(), 1024);
        pulled += 1024;
    }
    return now_ms() - t0;
}

double bench_rab()
{
    RabConfig cfg;
    rab_config_defaults(&cfg);
    cfg.in_rate = cfg.out_rate = 44100.0;
    RabState s;
    if (rab_init(&s, &cfg) != RAB_OK) return -1;
    std::vector<int16_t> in(2 * kEventsPerVblank), out(2 * 1024);
    for (size_t i = 0; i < in.size(); i++) in[i] = static_cast<int16_t>((i * 2654435761u) >> 17);
    for (int i = 0; i < 12; i++) rab_push(&s, in.data(), kEventsPerVblank);   // primed, fill above target
    rab_pull(&s, out.data(), 1024);
    double best = 1e9;
    for (int r = 0; r < kRuns; r++) {
        const double ms = rab_second_ms(&s, in, out);
        best = ms < best ? ms : best;
    }
    rab_free(&s);
    return best;
}

// Voice 0 loops one ADPCM block of noise at full volume.
void spu_playing()
{
    spu_init();
    spu_catch_up();
    spu_write(0x1F801DAA, 0x8000);
    spu_write(0x1F801DA6, 0x1000 / 8);
    spu_dma_write(0x00000326u);   // shift 6, filter 2; flags 3: loop end and repeat
    for (int i = 0; i < 3; i++) spu_dma_write(0x7A3C5E1Fu * (i + 3));
    spu_write(0x1F801D80, 0x3FFF);
    spu_write(0x1F801D82, 0x3FFF);
    spu_write(0x1F801C00, 0x3FFF);
    spu_write(0x1F801C02, 0x3FFF);
    spu_write(0x1F801C04, 0x1000);
    spu_write(0x1F801C06, 0x1000 / 8);
    spu_write(0x1F801C08, 0x000F);
    spu_write(0x1F801C0A, 0x1FC0);
    spu_write(0x1F801D88, 0x0001);
}

enum Variant { CATCH_UP_ONLY, MIDFRAME_PUMP, HAND_OVER_EACH };

double guest_second_ms(Variant v, uint64_t* frame)
{
    const double t0 = now_ms();
    for (int e = 1; e <= kEventsPerSecond; e++) {
        psx_cycle_count += SPU_CYCLES_PER_FRAME;
        if (e % kEventsPerVblank == 0) {   // the vblank event: the host frame, then the mid-frame pump
            ++g_vblank_raise_count;
            sdl_audio_update(0, ++*frame);
        }
        switch (v) {
        case CATCH_UP_ONLY: spu_catch_up(); break;
        case MIDFRAME_PUMP: sdl_audio_pump_midframe(); break;
        case HAND_OVER_EACH: spu_catch_up(), sdl_audio_pump(false); break;
        }
    }
    return now_ms() - t0;
}

struct Row {
    const char* name;
    double ms;
    double limit;   // <= 0: shown, not judged
};

}  // namespace

int main()
{
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    psx_cycles_reset_for_boot();
    spu_playing();
    sdl_audio_session_open(false, 180);
    if (sdl_audio_device == 0 || sdl_audio_drc() == nullptr) {
        std::fprintf(stderr, "bench_host_audio: no audio stream on the dummy driver\n");
        return 1;
    }
    uint64_t frame = 0;
    double best[3] = {1e9, 1e9, 1e9};
    for (int r = 0; r < kRuns; r++) {
        for (int v = 0; v < 3; v++) {   // interleaved, so a slow moment hurts every variant alike
            const double ms = guest_second_ms(static_cast<Variant>(v), &frame);
            best[v] = ms < best[v] ? ms : best[v];
        }
    }
    const uint64_t pulled = sdl_audio_drc()->frames_pulled.load();
    sdl_audio_session_close();

    const Row rows[] = {
        {"rab: one second of output", bench_rab(), 5.0},
        {"guest: catch-up only", best[CATCH_UP_ONLY], 0},
        {"guest: mid-frame pump", best[MIDFRAME_PUMP], best[CATCH_UP_ONLY] * 1.25 + 0.5},
        {"guest: hand-over each event", best[HAND_OVER_EACH], 0},
    };
    bool ok = pulled > 0;
    std::printf("%-30s %12s %12s  %s\n", "workload", "ms/audio s", "limit", "verdict");
    for (const Row& row : rows) {
        const bool judged = row.limit > 0;
        const bool pass = !judged || (row.ms >= 0 && row.ms <= row.limit);
        ok = ok && pass;
        if (judged)
            std::printf("%-30s %12.3f %12.3f  %s\n", row.name, row.ms, row.limit, pass ? "ok" : "MISSED");
        else
            std::printf("%-30s %12.3f %12s  %s\n", row.name, row.ms, "-", "shown");
    }
    std::printf("device frames pulled during the guest runs: %llu\n", static_cast<unsigned long long>(pulled));
    return ok ? 0 : 1;
}
