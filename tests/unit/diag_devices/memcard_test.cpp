// The memory-card and event-control-block commands on fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device_fakes.h"
#include "diag/debug_server.h"
#include "psx_cpu.h"
#include "psx_diag.h"

namespace {

// The match is on raw reply text, so key order, spacing and digit case are all part of what an
// expectation pins.
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Static storage keeps the pointer handed to the debug server valid after the test that registered
// it has ended.
CPUState g_cpu;

class MemcardCommands : public ::testing::Test {
protected:
    // Registering the CPU before each test matters because EventControlBlockWalk ends with a null
    // pointer set, which would otherwise carry over into the next test.
    void SetUp() override
    {
        device_fakes_reset();
        debug_server_set_cpu(&g_cpu);
    }
};

// Requests with several bad fields fix the order of the checks: slot 2 with offset -1 and len 0
// must report the slot, and offset -1 with len 0 must report the offset. A request without a slot
// means slot 0.
TEST_F(MemcardCommands, BufferDumpChecksInOrder)
{
    g_dev->card_present[0] = true;
    // 131071 is the last index of a 131072-byte card, so this marker shows up only if a dump
    // reaches the very end.
    g_dev->card[0][131071] = 0x5A;
    // Offset 131072 passes the range check and fails at the read instead, while 131073 is already
    // a bad offset. A length that runs over is shortened, not refused: 131072 - 131000 leaves 72
    // of the 1000 bytes.
    const struct { const char* why; const char* request; const char* expect; } cases[] = {
        {"slot first", "{\"cmd\":\"card_buffer_dump\",\"slot\":2,\"offset\":-1,\"len\":0}", "\"error\":\"bad slot\""},
        {"negative offset", "{\"cmd\":\"card_buffer_dump\",\"offset\":-1,\"len\":0}", "\"error\":\"bad offset\""},
        {"offset above the card", "{\"cmd\":\"card_buffer_dump\",\"offset\":131073}", "\"error\":\"bad offset\""},
        {"len 0", "{\"cmd\":\"card_buffer_dump\",\"len\":0}", "\"error\":\"bad len\""},
        {"absent slot", "{\"cmd\":\"card_buffer_dump\",\"slot\":1}", "\"error\":\"slot empty or read failed\""},
        {"at the end", "{\"cmd\":\"card_buffer_dump\",\"offset\":131072}", "\"error\":\"slot empty or read failed\""},
        {"cut at the end", "{\"cmd\":\"card_buffer_dump\",\"offset\":131000,\"len\":1000}",
         "\"slot\":0,\"offset\":131000,\"len\":72,\"hex\":\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r.substr(0, 200);
        EXPECT_TRUE(json_parses(r));
    }
    // The 72 bytes make 144 hex digits: 71 zero bytes give 142 zeros, then the marker gives "5a".
    // The index 6 refers to the "cut at the end" case, so inserting or reordering cases above it
    // means changing it here.
    EXPECT_TRUE(has(dev_run(cases[6].request), std::string(142, '0') + "5a\"}"));
}

TEST_F(MemcardCommands, StatusEscapesThePathAndMagic)
{
    g_dev->card_present[0] = true;
    g_dev->card[0][0] = 'M';
    g_dev->card[0][1] = 'C';
    g_dev->card_path[0] = "/cards/a \"b\".mcd";
    g_dev->card[1][0] = '"';
    g_dev->card[1][1] = '\\';
    const std::string r = dev_run("{\"id\":1,\"cmd\":\"mc_status\"}");
    EXPECT_TRUE(has(r, "\"slot0\":{\"present\":true,\"dirty\":false,\"path\":\"/cards/a \\\"b\\\".mcd\","
                       "\"magic\":\"MC\",\"magic_hex\":\"4D43\","))
        << r;
    EXPECT_TRUE(has(r, "\"slot1\":{\"present\":false,") && has(r, "\"magic\":\"??\",\"magic_hex\":\"225C\"")) << r;
    EXPECT_TRUE(json_parses(r)) << r;
}

TEST_F(MemcardCommands, TransactionsAndHandoffs)
{
    // An open transaction is held apart from the closed ones. It is therefore listed although
    // total_closed and count are both 0, and emitted is 1. Its length of 3 bounds the tx and rx
    // lists.
    g_dev->txn_open = true;
    g_dev->txn_live.slot = 0;
    g_dev->txn_live.cmd = 0x52;
    g_dev->txn_live.bytes = 3;
    g_dev->txn_live.sent[0] = 0x81;
    g_dev->txn_live.received[2] = 0x5A;
    std::string r = dev_run("{\"cmd\":\"card_txn_dump\"}");
    EXPECT_TRUE(has(r, "\"total_closed\":0,\"open\":true,\"slot_filter\":-1,\"count\":0,\"entries\":[{\"txn_seq\":0,"))
        << r;
    EXPECT_TRUE(has(r, "\"live\":true,\"tx\":[\"0x81\",\"0x00\",\"0x00\"],\"rx\":[\"0x00\",\"0x00\",\"0x5A\"]}],"
                       "\"emitted\":1}"))
        << r;
    EXPECT_TRUE(json_parses(r));
    // The live transaction is on slot 0, so a filter on slot 1 drops it too; the default filter of
    // -1 lets it through.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"card_txn_dump\",\"slot\":1}"), "\"entries\":[],\"emitted\":0}"));

    // Every transaction listing all 256 bytes: the count is cut so the reply fits the dump limit, and it says so.
    g_dev->txns.assign(SIO_CARD_TXN_RING, SioCardTxnRecord{});
    for (auto& t : g_dev->txns) t.bytes = 256;
    // The total is above the 65536 requested, so the number of closed transactions is not what
    // limits the reply.
    g_dev->txn_closed = 70000;
    // A live transaction adds to emitted but not to count, as the first dump above shows, so it
    // has to be closed for the two numbers to be compared as equal below.
    g_dev->txn_open = false;
    r = dev_run("{\"cmd\":\"card_txn_dump\",\"count\":65536}");
    const size_t at = r.find("\"count\":");
    // The 8 skips the characters of "count": including its quotes and colon, and atoi stops at the
    // comma after the number.
    const int listed = std::atoi(r.c_str() + at + 8);
    EXPECT_GT(listed, 1000);
    EXPECT_LT(listed, 65536);
    EXPECT_TRUE(has(r, "],\"emitted\":" + std::to_string(listed) + ",\"capped\":true}")) << r.substr(r.size() - 64);
    EXPECT_LE(r.size(), DEBUG_SERVER_DUMP_BYTES);

    // Giving the five records different kinds lets the names in the reply tell which ones were
    // picked and in what order.
    for (uint32_t i = 0; i < 5; i++) g_dev->handoff[i].kind = static_cast<uint8_t>(i + 1);
    g_dev->handoff_total = 5;
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"card_handoff\",\"count\":0}"), "\"total\":5,\"count\":0,\"entries\":[]}"));
    r = dev_run("{\"cmd\":\"card_handoff\",\"count\":2}");
    EXPECT_TRUE(has(r, "\"count\":2,\"entries\":[{\"kind\":\"tx\",") && has(r, "{\"kind\":\"card_ack\",")) << r;
    EXPECT_TRUE(json_parses(r));
}

TEST_F(MemcardCommands, EventControlBlockWalk)
{
    // Word 0x120 holds the table's address and word 0x124 its size in bytes. The pointer is a
    // KSEG0 address, so 0x80001000 refers to the word stored at physical 0x1000.
    fake_put_word(0x120, 0x80001000);
    fake_put_word(0x1000, 0xF0000011);
    // An event control block takes 28 bytes and partial ones are not counted: 20 bytes give 0
    // entries and 56 give 2. 2000 bytes would hold 71, but the walk stops at 32.
    const struct { uint32_t bytes; const char* expect; } cases[] = {
        {20, "\"entry_count\":0,"}, {56, "\"entry_count\":2,"}, {2000, "\"entry_count\":32,"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        fake_put_word(0x124, c.bytes);
        const std::string r = dev_run("{\"cmd\":\"evcb_snapshot\"}");
        EXPECT_TRUE(has(r, c.expect)) << r.substr(0, 300);
        // The seq is the largest unsigned 64-bit value, so printing it through a signed type would
        // give -1 and fail here.
        EXPECT_TRUE(has(r, "\"seq\":18446744073709551615,") && has(r, "\"tag\":\"entry\",\"evcb_base\":\"0x80001000\""));
        // Comparing the two conditions checks both directions: the list is empty for 20 bytes and
        // not empty for the other sizes.
        EXPECT_EQ(has(r, "\"entries\":[]"), c.bytes == 20) << r.substr(0, 400);
        EXPECT_TRUE(json_parses(r));
    }
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"evcb_snapshot\"}"), "{\"i\":0,\"class\":\"0xF0000011\","));
    // Entry 31 exists only because the last case left 2000 in word 0x124, so the order of the
    // cases matters here.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"evcb_snapshot\"}"), "{\"i\":31,"));
    debug_server_set_cpu(nullptr);
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"evcb_snapshot\"}"), "\"error\":\"no cpu ptr\""));
}

TEST_F(MemcardCommands, ServerRingsServeEmpty)
{
    // This has to run before card_evcb_rings(), since it expects the reply given while the ring is
    // not allocated.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"evcb_walk_dump\"}"), "evcb ring not allocated"));
    card_evcb_rings();
    // With the rings in place but empty, the replies keep their full shape. A count of 70000 is
    // lowered to 65536, and addr_lo alone is enough to turn the address filter on.
    const struct { const char* request; const char* expect; } cases[] = {
        {"{\"cmd\":\"evcb_walk_dump\"}", "\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[]}"},
        {"{\"cmd\":\"evcb_walk_stats\"}", "\"ring_cap\":4096,\"max_entries\":32}"},
        {"{\"cmd\":\"card_mgr_trace\",\"before\":99}", "\"total\":0,\"oldest\":0,\"entries\":[]}"},
        {"{\"cmd\":\"card_mgr_clear\"}", "\"ok\":true}"},
        {"{\"cmd\":\"card_trace_dump\",\"count\":70000,\"addr_lo\":\"1\"}", "\"count\":65536,\"filtered\":1,"},
        {"{\"cmd\":\"card_read_summary\"}", "\"count\":0,\"cap\":32,\"entries\":[]}"},
        {"{\"cmd\":\"card_data_writes\"}", "\"avail\":0,\"count\":0,\"entries\":[]}"},
        {"{\"cmd\":\"card_read_summary_reset\"}", "\"ok\":true}"},
        {"{\"cmd\":\"card_data_writes_reset\"}", "\"ok\":true}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
}

}  // namespace
