// harness_frontend.cpp - the host front-end services of the compiled-in
// plug-ins as psx-harness answers them (see harness_frontend.h).
#include "harness_frontend.h"

#include <cinttypes>
#include <cstdio>

#include "psx_host_frame.h"
#include "psx_host_startup.h"
#include "psx_mod_api.h"
#include "psx_widescreen.h"

//---- state ------------------------------------------------------------------------------------------------
static int32_t s_aspect_num = 4, s_aspect_den = 3;   // the display aspect a plug-in fixed
// Latched by harness_widescreen_vblank and not cleared in this file; shown_natively reads it.
static bool s_native_off;                            // --native-wide-off-at reached
static bool s_widescreen;                            // harness_widescreen_start ran

//---- what the plug-ins ask of the host ---------------------------------------------------------------------
// Both terms 1..99 and at least 4:3.
static bool aspect_valid(int32_t num, int32_t den)
{
    // The ratio is compared by cross-multiplying, so nothing is rounded: 16:9 gives 48 >= 36 and
    // passes, 5:4 gives 15 >= 16 and fails. The range tests run first, which keeps both products
    // below 400.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

// Only stores the pair; harness_widescreen_start passes it on, so a plug-in's choice has to come
// before that call. A rejected pair leaves the earlier aspect in place.
int psx_mod_set_fixed_display_aspect(int32_t num, int32_t den)
{
    if (!aspect_valid(num, den)) {
        std::fprintf(stderr, "vandrosel: mod rejected invalid display aspect %d:%d\n", num, den);
        return 0;
    }
    s_aspect_num = num;
    s_aspect_den = den;
    std::printf("vandrosel: mod selected fixed display aspect %d:%d\n", num, den);
    return 1;
}

int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget)
{
    std::printf("psx-harness: mod disc speed (divisor %u, budget %u) not applied\n", divisor, instant_budget);
    return 0;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames)
{
    std::printf("psx-harness: mod load acceleration (%u, %u release frames) not applied\n", multiplier,
                release_frames);
    return 0;
}

int psx_mod_set_bezel_artwork(const char* path)
{
    // A null path is printed as an empty name, since %s must not be given null.
    std::printf("psx-harness: mod bezel artwork \"%s\" not shown\n", path != nullptr ? path : "");
    return 0;
}

//---- the test options ------------------------------------------------------------------------------------------
static int32_t shown_natively(void) { return s_native_off ? 1 : 0; }
static int32_t world_scene(void) { return 1; }   // every frame counts as the game's world: presented wide

void harness_widescreen_start(void)
{
    s_widescreen = true;
    gpu_ws_configure(s_aspect_num, s_aspect_den, 0, 0, 2);
    // Registered as a function, so a later change of s_native_off needs no new configure call.
    gpu_ws_set_native_scene_predicate(shown_natively);
    psx_mod_set_world_scene_predicate(world_scene);
}

int harness_set_display_aspect(int32_t num, int32_t den)
{
    if (!aspect_valid(num, den)) return 0;
    s_aspect_num = num;
    s_aspect_den = den;
    // Before the start the pair is only kept, and harness_widescreen_start picks it up.
    if (s_widescreen) gpu_ws_configure(s_aspect_num, s_aspect_den, 0, 0, 2);
    return 1;
}

void harness_widescreen_vblank(uint64_t frame, uint64_t native_off_at)
{
    // With N = 100, frame 99 changes nothing and frame 100 sets the flag.
    if (native_off_at != 0 && frame >= native_off_at) s_native_off = true;
}

void harness_print_mod_counters(void)
{
    // Capacity of the three arrays; the loop is bounded by it as well as by n, so a larger
    // returned count cannot read past them.
    constexpr int kMost = 128;
    static const char* names[kMost];
    static uint64_t values[kMost], last[kMost];
    uint64_t overflow = 0;
    const int n = psx_mod_counters_snapshot(names, values, last, kMost, &overflow);
    for (int i = 0; i < n && i < kMost; i++)
        std::printf("mod counter: %s %" PRIu64 "\n", names[i] != nullptr ? names[i] : "?", values[i]);
}
