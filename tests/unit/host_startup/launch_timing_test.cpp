// The launch timing ring: sequence and scope numbers, the snapshot window,
// nesting across threads and rings, labels.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "psx_launch_timing.h"

using namespace VandroselV4;

// The ring is local to the test, so both counters start fresh and the numbers below are exact.
TEST(LaunchTiming, SeqCountsClosingAndScopeIdCountsOpening)
{
    HostLaunchTimingRing ring;
    {
        // Locals are destroyed in reverse order of declaration, so outer opens first and closes
        // last. That gives outer scope 1 and seq 2, and inner scope 2 and seq 1.
        HostLaunchTimingScope outer(HOST_LAUNCH_COMMIT, nullptr, nullptr, ring);
        HostLaunchTimingScope inner(HOST_LAUNCH_RESOLVE, nullptr, nullptr, ring);
        // Only inner is marked ok, so the two records show that the mark stays with its own scope
        // and that a scope left unmarked reads 0.
        inner.set_ok();
    }
    HostLaunchTimingRecord r[2];
    // Starting at 9 makes the later zero prove that the snapshot wrote the value.
    uint64_t total = 0, overwritten = 9;
    ASSERT_EQ(host_launch_timing_ring_snapshot(ring, r, 2, &total, &overwritten), 2u);
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(overwritten, 0u);
    // The inner scope closes first: seq 1, scope 2, parent 1, ok.
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_EQ(r[0].scope_id, 2u);
    EXPECT_EQ(r[0].parent_id, 1u);
    EXPECT_EQ(r[0].stage, HOST_LAUNCH_RESOLVE);
    EXPECT_EQ(r[0].ok, 1u);
    EXPECT_EQ(r[1].seq, 2u);
    EXPECT_EQ(r[1].scope_id, 1u);
    EXPECT_EQ(r[1].parent_id, 0u);
    EXPECT_EQ(r[1].ok, 0u);
}

// The ring holds 256 records, so 300 closed scopes overwrite 300 - 256 = 44 and the oldest one
// left has seq 45. A request for ten starts at 300 - 10 + 1 = 291. The exact total of 300 also
// requires that nothing else in this process has recorded into the process ring before; the other
// tests here pass a ring of their own.
TEST(LaunchTiming, SnapshotOfAFullRingKeepsTheNewestOldestFirst)
{
    // The process ring, through the entry point the debug server reads.
    for (int i = 0; i < 300; i++) HostLaunchTimingScope s(HOST_LAUNCH_DISC_HASH);
    const struct {
        const char* why;
        size_t max;
        size_t n;
        uint64_t first_seq;
    } cases[] = {{"whole ring", 256, 256, 45}, {"ten newest", 10, 10, 291}, {"more than the ring", 1000, 256, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The buffer is as large as the request, so asking for 1000 has room for them although
        // only 256 come back.
        std::vector<HostLaunchTimingRecord> buf(c.max);
        uint64_t total = 0, overwritten = 0;
        ASSERT_EQ(host_launch_timing_snapshot(buf.data(), c.max, &total, &overwritten), c.n);
        EXPECT_EQ(total, 300u);
        EXPECT_EQ(overwritten, 44u);
        for (size_t i = 0; i < c.n; i++) ASSERT_EQ(buf[i].seq, c.first_seq + i);
        EXPECT_EQ(buf[c.n - 1].seq, 300u);
    }
    // Without a buffer the answer is zero records whatever maximum is given, and the two counters
    // may be null.
    EXPECT_EQ(host_launch_timing_snapshot(nullptr, 10, nullptr, nullptr), 0u);
}

TEST(LaunchTiming, ParentsArePerThreadAndPerRing)
{
    // The value 99 cannot be mistaken for the expected parent 0, so a check on it fails if the
    // assignment was never reached.
    HostLaunchTimingRing ring, other;
    uint64_t worker_parent = 99, worker_scope = 0, foreign_parent = 99;
    {
        HostLaunchTimingScope main_scope(HOST_LAUNCH_COMMIT, nullptr, nullptr, ring);
        std::thread worker([&] {
            // This thread has no open scope, though the main thread has one.
            HostLaunchTimingScope w(HOST_LAUNCH_OVERLAY_WORKER, nullptr, nullptr, ring);
            worker_parent = w.record().parent_id;
            worker_scope = w.record().scope_id;
            HostLaunchTimingScope nested(HOST_LAUNCH_PLUGIN_CALLBACK, nullptr, nullptr, ring);
            EXPECT_EQ(nested.record().parent_id, worker_scope);
        });
        // Joining first makes the worker's plain variables readable here without a race, and ends
        // its scopes before more are opened on this ring.
        worker.join();
        HostLaunchTimingScope same(HOST_LAUNCH_PLUGIN_ACTIVATION, nullptr, nullptr, ring);
        EXPECT_EQ(same.record().parent_id, main_scope.record().scope_id);
        // The innermost open scope belongs to another ring: top level in each.
        HostLaunchTimingScope foreign(HOST_LAUNCH_RESOLVE, nullptr, nullptr, other);
        foreign_parent = foreign.record().parent_id;
        // Two scopes of this ring are still open, but the innermost open one is foreign, and the
        // parent is not searched for further out.
        HostLaunchTimingScope back(HOST_LAUNCH_PLUGIN_CALLBACK, nullptr, nullptr, ring);
        EXPECT_EQ(back.record().parent_id, 0u);
    }
    EXPECT_EQ(worker_parent, 0u);
    EXPECT_EQ(foreign_parent, 0u);
    EXPECT_EQ(host_launch_timing_parent.ring, nullptr);   // restored when the last scope closed
}

TEST(LaunchTiming, LabelsAreCutAt63Characters)
{
    HostLaunchTimingRing ring;
    // One label of exactly the limit and one a single character over it, so the cut and its flag
    // are tested on both sides of the edge.
    const std::string exact(63, 'p'), longer(64, 'f');
    {
        HostLaunchTimingScope a(HOST_LAUNCH_PLUGIN_CALLBACK, exact.c_str(), nullptr, ring);
        EXPECT_EQ(a.record().labels_truncated, 0u);
        EXPECT_EQ(std::string(a.record().package), exact);
        // A null label is stored as an empty string.
        EXPECT_EQ(a.record().feature[0], '\0');
    }
    {
        HostLaunchTimingScope b(HOST_LAUNCH_PLUGIN_CALLBACK, "pkg", longer.c_str(), ring);
        EXPECT_EQ(b.record().labels_truncated, 1u);
        EXPECT_EQ(std::string(b.record().feature), longer.substr(0, 63));
    }
}

// Stage 15 is the last with a name; 16 and -1 test both sides of the range.
TEST(LaunchTiming, StageNames)
{
    EXPECT_STREQ(host_launch_timing_stage_name(0), "provider_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(12), "overlay_join");
    EXPECT_STREQ(host_launch_timing_stage_name(15), "provider_netplay_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
    EXPECT_STREQ(host_launch_timing_stage_name(-1), "unknown");
    HostLaunchTimingRing ring;
    { HostLaunchTimingScope s(42, nullptr, nullptr, ring); }
    HostLaunchTimingRecord r;
    // One record is enough room here, and the counters are left out by passing null.
    ASSERT_EQ(host_launch_timing_ring_snapshot(ring, &r, 1, nullptr, nullptr), 1u);
    EXPECT_EQ(r.stage, 42);   // stored unchanged
}
