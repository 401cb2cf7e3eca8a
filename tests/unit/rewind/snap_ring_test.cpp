// snap_ring_test.cpp - the tick-keyed snapshot ring: capacity limits,
// eviction of the oldest tick, replacement, dropping, and who owns a buffer
// the ring refused (run under ASan for the double free and the leak).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "state/snap_ring.h"

namespace {

// Drives the snapshot ring through its C functions and checks which ticks remain, what the counts
// and tick bounds report, and who has to free a buffer. Stored buffers come from this malloc
// helper: a store that returns 1 hands the buffer to the ring, one that returns 0 leaves it with
// the caller. All bytes of a buffer hold the fill value, so its first byte identifies it. Each
// test creates and destroys its own ring, so no state passes between them.
uint8_t* buf(uint8_t fill, size_t n = 16)
{
    uint8_t* p = static_cast<uint8_t*>(std::malloc(n));
    std::memset(p, fill, n);
    return p;
}

TEST(SnapRing, CapacityLimits)
{
    // Asking for 0 gives the default depth of 40 and 1000 is cut to 512; 1 and 512 are taken as
    // asked.
    const struct { uint32_t asked, got; } cases[] = {{0, 40}, {1, 1}, {512, 512}, {1000, 512}};
    for (const auto& c : cases) {
        RbeSnapRing* r = rbe_snap_ring_create(c.asked);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(rbe_snap_ring_depth(r), c.got) << c.asked;
        // Storing three ticks more than fit evicts ticks 1 to 3. With a depth of 512 the ring ends
        // up holding ticks 4 to 515.
        for (uint32_t t = 1; t <= c.got + 3; t++) ASSERT_EQ(rbe_snap_ring_store(r, t, buf(1), 16), 1);
        EXPECT_EQ(rbe_snap_ring_count(r), c.got);
        EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 4u);
        EXPECT_EQ(rbe_snap_ring_newest_tick(r), c.got + 3);
        rbe_snap_ring_destroy(r);
    }
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
    rbe_snap_ring_destroy(nullptr);
}

TEST(SnapRing, EvictsTheOldestAndReplacesASameTick)
{
    RbeSnapRing* r = rbe_snap_ring_create(2);
    ASSERT_EQ(rbe_snap_ring_store(r, 1, buf(1), 16), 1);
    ASSERT_EQ(rbe_snap_ring_store(r, 2, buf(2), 16), 1);
    ASSERT_EQ(rbe_snap_ring_store(r, 3, buf(3), 16), 1);
    EXPECT_FALSE(rbe_snap_ring_has(r, 1));
    EXPECT_TRUE(rbe_snap_ring_has(r, 2));
    EXPECT_TRUE(rbe_snap_ring_has(r, 3));
    // Tick 3 is stored again while the ring is full. The new buffer differs in size and fill, so
    // the peek below can tell that data and length were both replaced.
    ASSERT_EQ(rbe_snap_ring_store(r, 3, buf(9, 8), 8), 1);
    EXPECT_TRUE(rbe_snap_ring_has(r, 2)) << "replacing a tick evicts nothing";
    size_t size = 0;
    const uint8_t* p = rbe_snap_ring_peek(r, 3, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(p[0], 9);
    // size still holds 8 from the peek that succeeded, so the 0 below shows that a miss writes the
    // size too.
    EXPECT_EQ(rbe_snap_ring_peek(r, 1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, DropsAndEmptyAnswers)
{
    RbeSnapRing* r = rbe_snap_ring_create(8);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 0u);
    for (uint32_t t : {3u, 5u, 7u, 9u}) rbe_snap_ring_store(r, t, buf(static_cast<uint8_t>(t)), 16);
    // The tick given is itself kept: of 3, 5, 7 and 9, the ring removes 7 and 9 and returns how
    // many went.
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 5), 2u);
    EXPECT_EQ(rbe_snap_ring_count(r), 2u);
    EXPECT_TRUE(rbe_snap_ring_has(r, 3));
    EXPECT_TRUE(rbe_snap_ring_has(r, 5));
    EXPECT_FALSE(rbe_snap_ring_has(r, 7));
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 3), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 3), 0);
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    rbe_snap_ring_clear(r);
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);
    rbe_snap_ring_store(r, 0, buf(0), 16);
    // An empty ring also answers 0, so this value alone cannot tell a stored tick 0 from no tick.
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 0u);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, ARefusedBufferStaysWithTheCaller)
{
    RbeSnapRing* r = rbe_snap_ring_create(2);
    uint8_t* b = buf(1);
    // The same buffer goes into two refused calls and is then freed here, which works only if
    // neither call freed it.
    EXPECT_EQ(rbe_snap_ring_store(r, 1, b, 0), 0);
    EXPECT_EQ(rbe_snap_ring_store(nullptr, 1, b, 16), 0);
    EXPECT_EQ(rbe_snap_ring_store(r, 1, nullptr, 16), 0);
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);
    std::free(b);   // still ours: ASan reports a double free if the ring freed it
    rbe_snap_ring_destroy(r);
}

// Shared with both callbacks through their user pointer. The save callback reads size_handed and
// result, the load callback writes loads and first, so a test changes the next save by setting a
// field.
struct CbLog {
    int loads = 0;
    uint8_t first = 0;
    size_t size_handed = 16;
    int result = 1;
};

TEST(SnapRing, CallbacksFreeWhatTheRingDoesNotTake)
{
    RbeSnapRing* r = rbe_snap_ring_create(4);
    CbLog log;
    RbeSnapCallbacks cb = {&log,
                           [](void* u, uint32_t tick, uint8_t** out, size_t* size) {
                               auto* l = static_cast<CbLog*>(u);
                               *out = buf(static_cast<uint8_t>(tick));
                               *size = l->size_handed;
                               return l->result;
                           },
                           [](void* u, uint32_t, const uint8_t* data, size_t) {
                               auto* l = static_cast<CbLog*>(u);
                               l->loads++;
                               l->first = data[0];
                               return 7;
                           }};
    EXPECT_EQ(rbe_snap_ring_load(r, 5, &cb), 0) << "empty ring";
    EXPECT_EQ(rbe_snap_ring_save(r, 5, &cb), 1);
    EXPECT_EQ(rbe_snap_ring_load(r, 5, &cb), 7);
    EXPECT_EQ(log.first, 5);
    EXPECT_EQ(rbe_snap_ring_load(r, 6, &cb), 0);
    log.size_handed = 0;   // a buffer handed over with size 0: freed, not leaked
    EXPECT_EQ(rbe_snap_ring_save(r, 6, &cb), 0);
    log.size_handed = 16;
    log.result = 0;        // a failed save that still handed a buffer over
    EXPECT_EQ(rbe_snap_ring_save(r, 6, &cb), 0);
    // The test keeps no pointer to the two rejected buffers, so the ring has to free them; only
    // tick 5 went in.
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    RbeSnapCallbacks none = {};
    EXPECT_EQ(rbe_snap_ring_save(r, 1, &none), 0);
    // Tick 5 is still stored, so this 0 comes from the absent callback and not from an absent
    // tick.
    EXPECT_EQ(rbe_snap_ring_load(r, 5, &none), 0);
    EXPECT_EQ(rbe_snap_ring_save(r, 1, nullptr), 0);
    rbe_snap_ring_destroy(r);
}

}  // namespace
