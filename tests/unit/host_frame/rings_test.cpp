// The present and load-transition rings: which sequence numbers read back.
#include <gtest/gtest.h>

#include <climits>

#include "frame/frame_rings.h"
#include "frame/host_frame.h"
#include "psx_host_frame.h"
#include "psx_widescreen.h"
#include "startup/host_paths.h"

// The widescreen state a present record copies (linked first, see CMakeLists).
static WidescreenDebugInfo g_ws_debug;
// Hands over the whole struct, so a test sets g_ws_debug before it commits a record.
void gpu_ws_get_debug(WidescreenDebugInfo* out) { *out = g_ws_debug; }

TEST(FrameRings, PresentRecordCarriesTheWidescreenStateSaturated)
{
    const struct {
        const char* why;
        uint64_t frame;
        // The gap is frame minus last_tag: 500 - 480 = 20 in the first row. In the third,
        // 0x100000000 - (-1) is past 32 bits and is stored as INT32_MAX. want_2d is the inverse of
        // candidate.
        int32_t nw_extra, last_tag, gte_verts, ovh, candidate;
        uint16_t want_offset;
        int32_t want_since_tag;
        uint16_t want_verts, want_ovh;
        uint8_t want_2d;
    } cases[] = {
        {"in range", 500, 64, 480, 1200, 3, 1, 64, 20, 1200, 3, 0},
        {"negative offset and counts stored as 0", 500, -8, 0, -1, -5, 0, 0, 500, 0, 0, 1},
        {"counts past 16 bits saturate, a gap past 32 bits too", 0x100000000ull, 0, -1, 70000, 99999, 1, 0,
         INT32_MAX, 65535, 65535, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Puts the next commit at sequence 0, which is the one read back below.
        frame_rings_reset();
        g_ws_debug = WidescreenDebugInfo{};
        g_ws_debug.frame = c.frame;
        g_ws_debug.nw_extra = c.nw_extra;
        g_ws_debug.last_tag_frame = c.last_tag;
        g_ws_debug.gte_prev_verts = c.gte_verts;
        g_ws_debug.ovh_prev = c.ovh;
        g_ws_debug.gameplay_candidate = c.candidate;
        g_ws_debug.presented_43 = 1;
        g_ws_debug.bdx_latch_recent = 1;
        present_ring_commit(PRESENT_KIND_WIDE, 320, 240, 426);
        PresentRingRecord r{};
        ASSERT_EQ(present_ring_get(0, &r), 1);
        // The frame number keeps its low 32 bits instead of saturating, so 0x100000000 reads back
        // as 0.
        EXPECT_EQ(r.frame, static_cast<uint32_t>(c.frame));
        EXPECT_EQ(r.ws_native_offset, c.want_offset);
        EXPECT_EQ(r.frames_since_ws_tag, c.want_since_tag);
        EXPECT_EQ(r.prev_gte_vertices, c.want_verts);
        EXPECT_EQ(r.prev_overhead, c.want_ovh);
        EXPECT_EQ(r.ws_2d_frame, c.want_2d);
        EXPECT_EQ(r.ws_present_43, 1);
        EXPECT_EQ(r.ws_recent_event, 1);
    }
    g_ws_debug = WidescreenDebugInfo{};
}

TEST(FrameRings, PresentRecordIsValidExactlyWithinTheLastRingful)
{
    frame_rings_reset();
    // The presented width carries the sequence number, so a record read back shows which commit it
    // came from.
    for (uint32_t i = 0; i < 5000; i++) present_ring_commit(PRESENT_KIND_NATIVE43, 320, 240, static_cast<uint16_t>(i));
    ASSERT_EQ(present_ring_total(), 5000u);
    PresentRingRecord r{};
    r.presented_width = 0xBEEF;
    // After 5000 commits the last 4096 remain, so 5000 - 4096 = 904 is the oldest readable one.
    // 903 and 0 have been overwritten, and 5000 is not written yet.
    struct Case { uint64_t seq; int ok; } cases[] = {{903, 0}, {904, 1}, {4999, 1}, {5000, 0}, {0, 0}};
    for (const Case& k : cases) EXPECT_EQ(present_ring_get(k.seq, &r), k.ok) << k.seq;
    EXPECT_EQ(present_ring_get(904, &r), 1);
    EXPECT_EQ(r.presented_width, 904);
    EXPECT_EQ(r.display_width, 320);
    PresentRingRecord untouched{};
    untouched.frame = 77;
    EXPECT_EQ(present_ring_get(903, &untouched), 0);
    EXPECT_EQ(untouched.frame, 77u);   // a failed read leaves out alone
    // Changes a stored record in place, so it is read back under the same sequence number.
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
    // Only the run length differs from the note before, and that alone is not a transition, so the
    // total stays at 2.
    load_transition_note(4, 1, 1, 3);
    ASSERT_EQ(load_transition_total(), 2u);
    LoadTransitionRecord r{};
    ASSERT_EQ(load_transition_get(1, &r), 1);
    EXPECT_EQ(r.read, 1);   // normalised
    EXPECT_EQ(r.load, 1);
    EXPECT_EQ(r.turbo, 1);
    EXPECT_EQ(r.load_run, 65535);
    EXPECT_EQ(load_transition_get(2, &r), 0);
    // The last recorded read state was 1 and i starts at 0, so all 600 notes are changes and the
    // total becomes 602. With 512 kept, 90 is the oldest readable and 89 is gone.
    for (int i = 0; i < 600; i++) load_transition_note(i & 1, 0, 0, 0);
    EXPECT_EQ(load_transition_get(load_transition_total() - 512, &r), 1);
    EXPECT_EQ(load_transition_get(load_transition_total() - 513, &r), 0);
}

TEST(FrameRings, FirstHeadlessFrameWritesOneLoadTransitionAndAnUnchangedFrameNone)
{
    // The counts below need an empty ring. The first frame then records one entry because a first
    // note has nothing to compare with.
    host_frame_reset();
    const bool was = g_headless;
    g_headless = true;
    sdl_vblank_present();
    EXPECT_EQ(load_transition_total(), 1u);
    sdl_vblank_present();
    EXPECT_EQ(load_transition_total(), 1u);
    // Reached even if a check fails, since EXPECT does not return; no fixture restores the flag
    // here.
    g_headless = was;
}
