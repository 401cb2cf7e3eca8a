// lockstep_test.cpp - record and replay of the lockstep shadow: a matching
// replay, reading past the end, a changed write value (kind 3, cursor moves
// on), a misplaced access (cursor stays), refusals, the record limit and the
// suppression counter.
#include <gtest/gtest.h>

#include <cstdint>

#include "psx_lockstep.h"

namespace {

// kind is 0 for no mismatch, 1 for a misplaced read, 2 for a misplaced write and 3 for a changed
// write value. exp is what the replaying run did, and act is what the record holds.
struct Verdict {
    int ok;
    uint32_t cursor, kind, pc, addr, exp, act;
};

Verdict replay_end()
{
    Verdict v{};
    v.ok = ls_shadow_replay_end(&v.cursor, &v.kind, &v.pc, &v.addr, &v.exp, &v.act);
    return v;
}

// Each test starts with a finished record of three accesses: a read, a 2-byte write and another
// read. The recorder's state is global, so both ends of the fixture abort whatever is still open.
class Lockstep : public ::testing::Test {
protected:
    void SetUp() override
    {
        ls_shadow_abort();
        ASSERT_EQ(ls_shadow_record_begin(), 1);
        // While recording, the read hook passes the live value through.
        EXPECT_EQ(ls_read_hook(0x80010000, 4, 0x11111111), 0x11111111u);
        ls_write_hook(0x80010004, 2, 0xBEEF);
        EXPECT_EQ(ls_read_hook(0x1F801070, 4, 0x5), 0x5u);
        // saw starts at 1 so that the 0 expected below proves it was written.
        uint32_t n = 0, saw = 1;
        ASSERT_EQ(ls_shadow_record_end(&n, &saw), 1);
        EXPECT_EQ(n, 3u);
        EXPECT_EQ(saw, 0u);
        EXPECT_EQ(g_ls_mode, 0u);
    }
    void TearDown() override { ls_shadow_abort(); }
};

TEST_F(Lockstep, MatchingReplayAnswersFromTheRecord)
{
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_ls_mode, 2u);
    EXPECT_EQ(g_ls_replay_active, 1u);
    // The live value passed in is 0, so 0x11111111 can only come from the record.
    EXPECT_EQ(ls_read_hook(0x80010000, 4, 0), 0x11111111u);
    ls_write_hook(0x80010004, 2, 0xBEEF);
    EXPECT_EQ(ls_read_hook(0x1F801070, 4, 0), 0x5u);
    const Verdict v = replay_end();
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(v.cursor, 3u);
    EXPECT_EQ(v.kind, 0u);
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(g_ls_replay_active, 0u);
    // The same trace replays again.
    EXPECT_EQ(ls_shadow_replay_begin(), 1);
}

TEST_F(Lockstep, ReadingPastTheEndFailsWithTheCursorAtTheEnd)
{
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ls_read_hook(0x80010000, 4, 0);
    ls_write_hook(0x80010004, 2, 0xBEEF);
    ls_read_hook(0x1F801070, 4, 0);
    // The fourth access has no entry in a record of three. The read yields 0 and the cursor stays
    // at 3.
    EXPECT_EQ(ls_read_hook(0x80010008, 4, 0), 0u);
    const Verdict v = replay_end();
    EXPECT_EQ(v.ok, 0);
    EXPECT_EQ(v.cursor, 3u);
    EXPECT_EQ(v.kind, 0u) << "running out is not a mismatch";
}

TEST_F(Lockstep, ChangedWriteValueIsKind3AndAdvances)
{
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ls_read_hook(0x80010000, 4, 0);
    // Address and width match the record and only the value differs, so the entry is consumed and
    // the next read still lines up.
    ls_write_hook(0x80010004, 2, 0xCAFE);
    EXPECT_EQ(ls_read_hook(0x1F801070, 4, 0), 0x5u) << "the cursor moved past the write";
    const Verdict v = replay_end();
    EXPECT_EQ(v.ok, 0);
    EXPECT_EQ(v.cursor, 3u);
    EXPECT_EQ(v.kind, 3u);
    EXPECT_EQ(v.addr, 0x80010004u);
    EXPECT_EQ(v.exp, 0xCAFEu);
    EXPECT_EQ(v.act, 0xBEEFu);
}

TEST_F(Lockstep, MisplacedAccessesKeepTheCursorAndOnlyTheFirstMismatch)
{
    // Each case is played against the first recorded entry, the 4-byte read at 0x80010000.
    struct Case { bool write; uint32_t addr, width; uint32_t kind; } cases[] = {
        {false, 0x80010004, 4, 1},   // read at another address
        {false, 0x80010000, 2, 1},   // read of another width
        {true, 0x80010000, 4, 2},    // a write where a read was recorded
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ls_shadow_replay_begin(), 1);
        if (c.write) ls_write_hook(c.addr, c.width, 7);
        else EXPECT_EQ(ls_read_hook(c.addr, c.width, 0), 0u);
        ls_write_hook(0x80020000, 4, 1);   // a second mismatch is not kept
        const Verdict v = replay_end();
        EXPECT_EQ(v.ok, 0);
        EXPECT_EQ(v.cursor, 0u);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.addr, c.addr);
        // For kinds 1 and 2 these hold addresses, not values. In the width case both are
        // 0x80010000.
        EXPECT_EQ(v.exp, c.addr);
        EXPECT_EQ(v.act, 0x80010000u);
    }
}

TEST_F(Lockstep, RefusalsWhileBusyOrForOtherOwners)
{
    // Nothing is open at this point, so both end calls refuse, and they accept null outputs.
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
    ls_shadow_abort();
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(g_ls_replay_active, 0u);
    EXPECT_EQ(ls_shadow_record_begin(), 1);
}

TEST(LockstepRecord, OverflowAndIsolatedStoresMakeItUnreplayable)
{
    ls_shadow_abort();
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // One read more than the record holds. The address index wraps at 65536, so the last read is
    // at 0x80000000 again.
    for (uint32_t i = 0; i < 65537; i++) ls_read_hook(0x80000000 + 4 * (i & 0xFFFF), 4, i);
    uint32_t n = 0;
    EXPECT_EQ(ls_shadow_record_end(&n, nullptr), 0);
    EXPECT_EQ(n, 65536u);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_write_hook(0x80000000, 4, 1);
    // A single marked store is enough to make the record end with 0 and to refuse a replay.
    ls_shadow_record_unreplayable();
    EXPECT_EQ(ls_shadow_record_end(&n, nullptr), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // An exception entry is reported through saw but does not spoil the record.
    ls_note_exception_entry();
    uint32_t saw = 0;
    EXPECT_EQ(ls_shadow_record_end(&n, &saw), 1);
    EXPECT_EQ(saw, 1u);
    ls_shadow_abort();
}

TEST(LockstepSuppress, CounterNeverGoesNegative)
{
    const int32_t base = g_ls_suppress_record;
    ls_suppress_begin();
    EXPECT_EQ(g_ls_suppress_record, base + 1);
    // The counter stands at base + 1 here, so this makes two more end calls than needed. From a
    // base of 0, three calls take 1 to 0 and it stays there.
    for (int i = 0; i < base + 3; i++) ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
}

}  // namespace
