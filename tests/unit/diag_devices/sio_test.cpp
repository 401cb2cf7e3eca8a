// The serial port commands on fake rings, and the control-register trace's recorder.
#include <gtest/gtest.h>

#include <string>

#include "device_fakes.h"
#include "diag/debug_server.h"
#include "psx_diag.h"

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
// The search resumes one character after each hit, so overlapping matches would count separately;
// the quoted keys counted in these tests cannot overlap.
int count_of(const std::string& s, const std::string& part)
{
    int n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) n++;
    return n;
}

// Unlike the memory-card fixture, this one registers no CPU with the debug server.
class SioCommands : public ::testing::Test {
protected:
    void SetUp() override { device_fakes_reset(); }
};

TEST_F(SioCommands, TraceCountAndWindow)
{
    // An empty trace answers count 0, whereas the same request on a filled trace is raised to one
    // record, as the first case below shows.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"sio_trace\",\"count\":0}"), "\"total\":0,\"count\":0,\"entries\":[]}"));
    fake_sio_trace(20);
    // The 20 records are numbered from 1, so the newest 16 start at 20 - 16 + 1 = 5. The window
    // around 3 is clipped at the oldest record and holds 1 to 4. Negative before and after values
    // act as 0: before -3 at 18 leaves 18, 19 and 20, and after -1 at 10 leaves just 10.
    const struct { const char* why; const char* request; const char* expect; int entries; } cases[] = {
        {"count 0 is one record", "{\"cmd\":\"sio_trace\",\"count\":0}", "\"count\":1,\"entries\":[{\"seq\":20,", 1},
        {"the newest oldest first", "{\"cmd\":\"sio_trace\",\"count\":16}", "\"entries\":[{\"seq\":5,\"tx\":\"0x05\"", 16},
        {"window before the oldest", "{\"cmd\":\"sio_trace_window\",\"seq\":3,\"before\":8,\"after\":1}",
         "\"seq\":3,\"entries\":[{\"seq\":1,", 4},
        {"window clipped at the newest", "{\"cmd\":\"sio_trace_window\",\"seq\":18,\"before\":-3}", "\"emitted\":3}", 3},
        {"window after -1", "{\"cmd\":\"sio_trace_window\",\"seq\":10,\"before\":0,\"after\":-1}",
         "[{\"seq\":10,", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r.substr(0, 300);
        EXPECT_EQ(count_of(r, "\"tx\":"), c.entries);
        EXPECT_TRUE(json_parses(r));
    }
    // Leaving seq out is an error; it does not fall back to record 0.
    EXPECT_TRUE(has(dev_run("{\"id\":2,\"cmd\":\"sio_trace_window\"}"), "\"ok\":false,\"error\":\"missing seq\""));
}

TEST_F(SioCommands, InterruptDumpAndWindow)
{
    fake_sio_irq(10, 2, 1, 3);   // odd records pad, even card; byte_seq = 3 x seq
    // The source filter is applied after the newest records are chosen, so asking for 4 pad
    // interrupts looks at 4 records and emits the 2 that match. Windows are measured in byte_seq,
    // not in records: 12 with before 5 spans 7 to 12, which holds record 3 (byte_seq 9) and record
    // 4 (byte_seq 12).
    const struct { const char* why; const char* request; const char* expect; int entries; } cases[] = {
        {"a filter matching nothing", "{\"cmd\":\"sio_irq_dump\",\"count\":4,\"src\":7}",
         "\"shown\":4,\"src_filter\":7,\"entries\":[],\"emitted\":0}", 0},
        {"pad only", "{\"cmd\":\"sio_irq_dump\",\"count\":4,\"src\":2}", "\"emitted\":2}", 2},
        {"after -1 keeps the byte_seq", "{\"cmd\":\"sio_irq_window\",\"byte_seq\":12,\"before\":5,\"after\":-1}",
         "{\"seq\":3,\"src\":\"pad\",", 2},
        {"before 0 and after -1: exactly it", "{\"cmd\":\"sio_irq_window\",\"byte_seq\":12,\"before\":0,\"after\":-1}",
         "[{\"seq\":4,\"src\":\"card\",", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string r = dev_run(c.request);
        EXPECT_TRUE(has(r, c.expect)) << r;
        // A window reply repeats the requested byte_seq in its header, which adds one to the
        // number of keys found.
        EXPECT_EQ(count_of(r, "\"byte_seq\":"), c.entries + (has(c.request, "window") ? 1 : 0)) << r;
        EXPECT_TRUE(json_parses(r));
    }
    // A negative byte_seq is answered the same way as one that was not given.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"sio_irq_window\",\"byte_seq\":-4}"), "\"error\":\"missing byte_seq\""));
}

TEST_F(SioCommands, EmptyTracesAnswerEmptyLists)
{
    // An addr_hi that is not a hex number must still get an ok reply.
    for (const char* req : {"{\"cmd\":\"sio_pc_trace\",\"count\":9,\"addr_lo\":\"80010000\",\"addr_hi\":\"x\"}",
                            "{\"cmd\":\"sio_pc_window\",\"byte_seq\":5}", "{\"cmd\":\"sio_ctrl_reg_trace\"}",
                            "{\"cmd\":\"sio_ctrl_reg_window\",\"byte_seq\":5}", "{\"cmd\":\"sio_state\"}",
                            "{\"cmd\":\"sio_arm_audit\"}", "{\"cmd\":\"sio_burst_stats\"}", "{\"cmd\":\"pace_state\"}"}) {
        SCOPED_TRACE(req);
        const std::string r = dev_run(req);
        EXPECT_TRUE(has(r, "\"ok\":true")) << r;
        // A record in these lists opens with its seq, so finding that text would mean an entry was
        // emitted from an empty trace.
        EXPECT_FALSE(has(r, "{\"seq\":")) << r;
        EXPECT_TRUE(json_parses(r)) << r;
    }
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"sio_pc_trace\"}"), "\"total\":0,\"available\":0,"));
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"sio_pc_window\"}"), "missing byte_seq"));
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"sio_burst_stats\"}"), "\"last_break_reason\":\"n/a\"}"));
}

TEST_F(SioCommands, ControlRegisterTraceRecordsWhileTheRingExists)
{
    sio_ctrl_trace_rings();   // as the server's start does
    // The clear brings the total back to zero, which the exact totals and the seq numbers starting
    // at 0 below depend on.
    dev_run("{\"cmd\":\"sio_ctrl_reg_clear\"}");
    debug_server_log_sio_write(0x1F80104A, 0x1003, 2);
    debug_server_log_sio_write(0x1F801040, 0x01, 1);   // the data register is not traced
    // This is the KSEG1 address of the same control register, so it must be traced like
    // 0x1F80104A. Together with the skipped data write, that makes a total of 2.
    debug_server_log_sio_write(0xBF80104A, 0x0040, 2);
    std::string r = dev_run("{\"cmd\":\"sio_ctrl_reg_trace\"}");
    EXPECT_TRUE(has(r, "\"total\":2,\"available\":2,\"entries\":[{\"seq\":0,") &&
                has(r, "\"value\":\"0x00001003\"") && has(r, "{\"seq\":1,") && has(r, "\"width\":2,"))
        << r;
    EXPECT_TRUE(json_parses(r));
    // Count 0 gives an empty list here even though records exist, unlike sio_trace, which raises
    // it to 1.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"sio_ctrl_reg_trace\",\"count\":0}"), "\"entries\":[]}"));
    // No serial bytes have moved between the two writes, so both carry byte_seq 0 and a window of
    // zero width still returns them both.
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"sio_ctrl_reg_window\",\"byte_seq\":0,\"after\":0}"), "\"emitted\":2}"));
    // A full ring asked for all of it: the list is cut to the dump limit and says so.
    for (uint32_t i = 0; i < 70000; i++) debug_server_log_sio_write(0x1F80104A, i, 2);
    r = dev_run("{\"cmd\":\"sio_ctrl_reg_trace\",\"count\":65536}");
    EXPECT_LE(r.size(), DEBUG_SERVER_DUMP_BYTES);
    // The total keeps counting past the ring's size: 2 earlier writes plus 70000 make 70002, of
    // which the newest 65536 are still held.
    EXPECT_TRUE(has(r, "\"total\":70002,\"available\":65536,")) << r.substr(0, 100);
    // The closing text is 17 characters long, so finding it at size - 17 proves that the reply
    // ends with it.
    EXPECT_EQ(r.rfind("}],\"capped\":true}"), r.size() - 17) << r.substr(r.size() - 80);
    EXPECT_TRUE(json_parses(r));
    // Comparing the whole reply also shows that the clear adds no fields beyond the id and ok.
    EXPECT_EQ(dev_run("{\"id\":5,\"cmd\":\"sio_ctrl_reg_clear\"}"), "{\"id\":5,\"ok\":true}");
    EXPECT_TRUE(has(dev_run("{\"cmd\":\"sio_ctrl_reg_trace\"}"), "\"total\":0,"));
}

// The whole byte trace and interrupt ring asked for: each list is cut to
// what fits the dump limit and says so; a short one does not.
TEST_F(SioCommands, FullRingsAreCutToTheDumpLimit)
{
    fake_sio_trace(SIO_TRACE_RING);
    // A step of 1 makes byte_seq equal to seq, so the wide byte_seq window below takes in far more
    // records than a reply can carry.
    fake_sio_irq(SIO_IRQ_RING, 2, 1, 1);
    // The expected endings differ because sio_trace closes its list right before the capped flag,
    // while the other three commands put a field between them. The last case ends in "}]}", which
    // leaves no room for a flag.
    const struct { const char* request; const char* close; } cases[] = {
        {"{\"cmd\":\"sio_trace\",\"count\":1048576}", "}],\"capped\":true}"},
        {"{\"cmd\":\"sio_trace_window\",\"seq\":1048576,\"before\":1048576}", ",\"capped\":true}"},
        {"{\"cmd\":\"sio_irq_dump\",\"count\":1048576}", ",\"capped\":true}"},
        {"{\"cmd\":\"sio_irq_window\",\"byte_seq\":0,\"after\":2000000}", ",\"capped\":true}"},
        {"{\"cmd\":\"sio_trace\",\"count\":3}", "}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string r = dev_run(c.request);
        EXPECT_LE(r.size(), DEBUG_SERVER_DUMP_BYTES);
        // Finding the last match exactly at the tail checks that the reply closes properly after
        // being cut, not merely that the text occurs somewhere.
        EXPECT_EQ(r.rfind(c.close), r.size() - std::string(c.close).size()) << r.substr(r.size() - 80);
        EXPECT_TRUE(json_parses(r));
    }
}

}  // namespace
