// The present and load-transition rings: which sequence numbers read back.
#include <gtest/gtest.h>

#include "frame/frame_rings.h"
#include "frame/host_frame.h"
#include "psx_host_frame.h"
#include "startup/host_paths.h"

TEST(FrameRings, PresentRecordIsValidExactlyWithinTheLastRingful)
{
    frame_rings_reset();
    for (uint32_t i = 0; i < 5000; i++) present_ring_commit(PRESENT_KIND_NATIVE43, 320, 240, static_cast<uint16_t>(i));
    ASSERT_EQ(present_ring_total(), 5000u);
    PresentRingRecord r{};
    r.presented_width = 0xBEEF;
    struct Case { uint64_t seq; int ok; } cases[] = {{903, 0}, {904, 1}, {4999, 1}, {5000, 0}, {0, 0}};
    for (const Case& k : cases) EXPECT_EQ(present_ring_get(k.seq, &r), k.ok) << k.seq;
    EXPECT_EQ(present_ring_get(904, &r), 1);
    EXPECT_EQ(r.presented_width, 904);
    EXPECT_EQ(r.display_width, 320);
    PresentRingRecord untouched{};
    untouched.frame = 77;
    EXPECT_EQ(present_ring_get(903, &untouched), 0);
    EXPECT_EQ(untouched.frame, 77u);   // a failed read leaves out alone
    present_ring_amend(4999, PRESENT_KIND_CANONICAL, 320, 1);
    ASSERT_EQ(present_ring_get(4999, &r), 1);
    EXPECT_EQ(r.kind, PRESENT_KIND_CANONICAL);
    EXPECT_EQ(r.fallback, 1);
}

TEST(FrameRings, LoadTransitionsRecordOnlyChanges)
{
    frame_rings_reset();
    load_transition_note(0, 0, 0, 0);   // the first note always records
    load_transition_note(0, 0, 0, 0);   // unchanged: none
    load_transition_note(4, 1, 1, 70000);
    load_transition_note(4, 1, 1, 3);
    ASSERT_EQ(load_transition_total(), 2u);
    LoadTransitionRecord r{};
    ASSERT_EQ(load_transition_get(1, &r), 1);
    EXPECT_EQ(r.read, 1);   // normalised
    EXPECT_EQ(r.load, 1);
    EXPECT_EQ(r.turbo, 1);
    EXPECT_EQ(r.load_run, 65535);
    EXPECT_EQ(load_transition_get(2, &r), 0);
    for (int i = 0; i < 600; i++) load_transition_note(i & 1, 0, 0, 0);
    EXPECT_EQ(load_transition_get(load_transition_total() - 512, &r), 1);
    EXPECT_EQ(load_transition_get(load_transition_total() - 513, &r), 0);
}

TEST(FrameRings, FirstHeadlessFrameWritesOneLoadTransitionAndAnUnchangedFrameNone)
{
    host_frame_reset();
    const bool was = g_headless;
    g_headless = true;
    sdl_vblank_present();
    EXPECT_EQ(load_transition_total(), 1u);
    sdl_vblank_present();
    EXPECT_EQ(load_transition_total(), 1u);
    g_headless = was;
}
