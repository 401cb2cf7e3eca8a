// The GTE's precision timeline: the correction cache (ambiguous and
// unrecognised misses, the edges RTPS never writes), speculative scopes,
// checkpoints, the replay sandbox, a failed cache allocation; and the
// frame-generation source index.
#include <algorithm>

#include "pgxp_support.h"
#include "psx_diag.h"
#include "psx_gte_state.h"

using namespace pgxp_test;

namespace {

using GtePrecision = PgxpTest;

// Packs a screen position as the lookups expect it, SY in the high half and SX in the low. The
// mask keeps the sign bits of a negative SX out of SY: sxy(-1024, 5) is 0x0005FC00.
uint32_t sxy(int32_t sx, int32_t sy) { return (static_cast<uint32_t>(sy) << 16) | (static_cast<uint32_t>(sx) & 0xFFFF); }

TEST_F(GtePrecision, CorrectionCacheLookups)
{
    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    int32_t x = 0, y = 0;
    gte_geometry_cache_note(10, 20, fx(10.5), fx(20.5));
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(10, 20), &x, &y), 1);
    EXPECT_EQ(x, fx(10.5));
    // With two precise positions for one pixel the cache cannot tell which one a later vertex
    // means, so the lookup misses instead of picking one.
    gte_geometry_cache_note(10, 20, fx(10.25), fx(20.5));   // a different position on the same pixel
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(10, 20), &x, &y), 0);
    // The same word misses again, but for another reason: the entry belongs to an earlier timeline
    // and now counts as unrecognised, no longer as ambiguous.
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(10, 20), &x, &y), 0);
    gte_geometry_cache_note(1023, 5, fx(1023.5), fx(5.5));   // RTPS never writes SX 1023
    gte_geometry_cache_note(-1024, 5, fx(-1024.0), fx(5.5));
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1023, 5), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(-1024, 5), &x, &y), 0);
    uint32_t lookups, hits, unrecognised, ambiguous;
    gte_geometry_correction_stats(&lookups, &hits, &unrecognised, &ambiguous);
    // The five lookups are one hit, one ambiguous miss after the second note, and three
    // unrecognised ones: after the invalidation and at the two edges.
    EXPECT_EQ(lookups, 5u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambiguous, 1u);
    EXPECT_EQ(unrecognised, 3u);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy(10, 20), &x, &y), 0);
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 5u);   // the probe counts nothing
}

TEST_F(GtePrecision, InvalidationInsideASpeculativeScopeLandsAtTheOutermostEnd)
{
    // Scopes nest, and an invalidation inside them is held back. The generation stays put through
    // the inner end and moves by one at the outer end, when the precision layer also becomes
    // active again.
    const uint32_t gen = gte_geometry_generation();
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    EXPECT_EQ(pgxp_active(), 0);
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_generation(), gen);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), gen);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_generation(), gen + 1);
    EXPECT_EQ(pgxp_active(), 1);
    gte_precision_speculative_end();   // none open: nothing
    EXPECT_EQ(gte_geometry_generation(), gen + 1);
}

TEST_F(GtePrecision, CheckpointPutsEntriesBack)
{
    gte_geometry_correction_set(1);
    gte_geometry_cache_note(1, 2, fx(1.5), fx(2.5));
    // Three changes follow inside the checkpoint: an existing entry turns ambiguous, the
    // generation moves, and a new entry appears. The rollback has to undo all of them, so (1, 2)
    // hits with its first position and (3, 4) is unknown.
    const uint32_t gen = gte_geometry_generation();
    gte_precision_checkpoint_begin();
    gte_geometry_cache_note(1, 2, fx(1.25), fx(2.5));   // ambiguous now
    gte_precision_timeline_invalidate();
    gte_geometry_cache_note(3, 4, fx(3.5), fx(4.5));
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_geometry_generation(), gen);
    int32_t x = 0, y = 0;
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1, 2), &x, &y), 1);
    EXPECT_EQ(x, fx(1.5));
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(3, 4), &x, &y), 0);
}

TEST_F(GtePrecision, ACheckpointBegunBeforeTheCacheExistedEndsLossy)
{
    // Without a cache, the begin below has no entries to save. The rollback cannot restore them as
    // in CheckpointPutsEntriesBack, so it reports itself lossy and moves the generation on from
    // its value inside the checkpoint.
    gte_precision_test_release_cache();
    const uint32_t gen = gte_geometry_generation();
    gte_precision_checkpoint_begin();
    gte_geometry_correction_set(1);   // the cache appears inside the checkpoint
    const uint32_t inside = gte_geometry_generation();
    gte_geometry_cache_note(1, 2, fx(1.5), fx(2.5));
    EXPECT_EQ(gte_precision_checkpoint_lossy(), 1);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_geometry_generation(), inside + 1);   // bumped, not the begin's
    EXPECT_NE(gte_geometry_generation(), gen);
    // The rollback closes the checkpoint and clears the lossy mark with it.
    EXPECT_EQ(gte_precision_checkpoint_lossy(), 0);
}

TEST_F(GtePrecision, ReplaySandboxOpensOnce)
{
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    // A refused begin does not count as a nested one: the single end below closes the sandbox,
    // unlike the speculative scopes, which need an end for each begin.
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    EXPECT_EQ(gte_replay_sandbox_active(), 1);
    EXPECT_EQ(pgxp_active(), 0);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_replay_sandbox_active(), 0);
    EXPECT_EQ(pgxp_active(), 1);
}

TEST_F(GtePrecision, AFailedCacheAllocationLeavesCorrectionOff)
{
    // An existing cache would need no allocation, so it has to go before the hook can make one
    // fail.
    gte_precision_test_release_cache();
    geometry_set_alloc_hook(failing_alloc);
    g_fail_allocs = 1;
    gte_geometry_correction_set(1);
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    int32_t x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(sxy(1, 2), &x, &y), 0);
}

//---- frame-generation sources ---------------------------------------------------------------------
class FgSources : public PgxpTest {
protected:
    Vandrosel::GTE::GTEState st{};
    // The base fixture comes first. Switching the index off and on then empties it, so no source
    // noted by an earlier test can answer a lookup here.
    void SetUp() override
    {
        PgxpTest::SetUp();
        gte_fg_source_set(0);
        gte_fg_source_set(1);
        ASSERT_EQ(gte_fg_source_enabled(), 1);
        st.RT[0][0] = st.RT[1][1] = st.RT[2][2] = 0x1000;   // identity: camera = TR + V
        st.H = 200;
        s_frame_count = 10;
    }
    void TearDown() override
    {
        gte_fg_source_set(0);
        PgxpTest::TearDown();
    }
    // Only x varies, with y at 0 and z at 100. As the rotation is the identity and the translation
    // is zero, vx is also the camera x that a lookup returns.
    void note(uint32_t word, uint32_t site, int16_t vx)
    {
        const int16_t v[3] = {vx, 0, 100};
        fgsrc_note(&st, word, site, v);
    }
    // Returns how many sources the cell holds, 1 or 2, or 0 when it has none or too many to tell
    // apart. Each row of out is one source: word 0 is its hash, 1 the site, 2 and 4 the camera x
    // and z.
    int32_t lookup(uint32_t word, uint32_t out[2][6]) { return gte_fg_source_lookup(word, out); }
};

TEST_F(FgSources, EdgesAndIdentity)
{
    uint32_t out[2][6];
    note(sxy(-1025, 0), 0x100, 1);
    EXPECT_EQ(lookup(sxy(-1025, 0), out), 0);
    // -1024 is a usable column here, while the correction cache turns it down. The first column
    // refused is -1025.
    note(sxy(-1024, 0), 0x100, 1);
    ASSERT_EQ(lookup(sxy(-1024, 0), out), 1);
    EXPECT_EQ(out[0][1], 0x100u);   // site
    EXPECT_EQ(out[0][2], 1u);       // camera x
    EXPECT_EQ(out[0][4], 100u);     // camera z
}

TEST_F(FgSources, NearIdenticalNotesKeepTheSmallerHashInEitherOrder)
{
    uint32_t out[2][6];
    // The two sources' hashes, each noted alone in a cell of its own.
    note(sxy(1, 1), 0x200, 1);
    note(sxy(2, 2), 0x300, 2);
    ASSERT_EQ(lookup(sxy(1, 1), out), 1);
    const uint32_t ha = out[0][0];
    ASSERT_EQ(lookup(sxy(2, 2), out), 1);
    const uint32_t hb = out[0][0];
    // Equal hashes would let the checks below pass whichever source had been kept.
    ASSERT_NE(ha, hb);
    // Camera positions 1 apart are one source: the smaller hash wins whatever the order.
    note(sxy(5, 5), 0x200, 1);
    note(sxy(5, 5), 0x300, 2);
    note(sxy(6, 6), 0x300, 2);
    note(sxy(6, 6), 0x200, 1);
    for (uint32_t w : {sxy(5, 5), sxy(6, 6)}) {
        ASSERT_EQ(lookup(w, out), 1);
        // The expected value comes from hashes read back above, so the test does not depend on how
        // they are computed.
        EXPECT_EQ(out[0][0], std::min(ha, hb));
    }
}

TEST_F(FgSources, ThreeDistinctSourcesMakeACellAmbiguous)
{
    uint32_t out[2][6];
    // All three notes share one site, so the distance of 10 between camera positions is what makes
    // them distinct. Two fit in the rows of out; a third makes the lookup return nothing at all.
    const uint32_t w = sxy(6, 6);
    note(w, 0x200, 0);
    note(w, 0x200, 10);
    EXPECT_EQ(lookup(w, out), 2);
    note(w, 0x200, 20);
    EXPECT_EQ(lookup(w, out), 0);
}

TEST_F(FgSources, LaterNotesOverwriteTheRingAndOffOnClears)
{
    uint32_t out[2][6];
    const uint32_t w = sxy(7, 7);
    note(w, 0x200, 0);
    // Every note goes to another cell, and its x only alternates between 0 and 1. Even such
    // near-identical notes use up room, and after 131072 of them the first note is gone.
    for (uint32_t i = 0; i < 131072; i++) note(sxy(100, 100), 0x400, static_cast<int16_t>(i & 1));
    EXPECT_EQ(lookup(w, out), 0);
    // The cell itself still works after being overwritten. This also gives the off and on below
    // something to clear.
    note(w, 0x200, 0);
    EXPECT_EQ(lookup(w, out), 1);
    gte_fg_source_set(0);
    gte_fg_source_set(1);
    EXPECT_EQ(lookup(w, out), 0);
}

}  // namespace
