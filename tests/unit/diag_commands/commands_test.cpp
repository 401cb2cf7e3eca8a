// The run-control, history, snapshot, input and disc commands on the fakes.
#include <gtest/gtest.h>

#include <string>

#include "../diag/diag_test_util.h"
#include "../diag/fakes/diag_fakes.h"
#include "diag/frame_recorder.h"
#include "psx_cpu.h"
#include "psx_diag.h"

namespace {

// This has static storage, so the pointer handed to the server stays valid after each fixture
// object is gone. SetUp does not clear it, so register values would carry over between tests.
CPUState g_cpu;

class DebugCommands : public ::testing::Test {
protected:
    // Each test starts from frame 0 with no recorded history. The frame numbers in the tests rely
    // on this, since the first recorded frame must be frame 0.
    void SetUp() override
    {
        diag_fakes_reset();
        frame_recorder_rings();
        frame_recorder_reset_for_tests();
        debug_server_set_cpu(&g_cpu);
    }
    static bool has(const std::string& reply, const std::string& part) { return reply.find(part) != std::string::npos; }
};

// gtest runs suites whose names end in DeathTest before the others. This alias gives the test with
// a child process that place while it keeps the same fixture.
class DebugCommandsDeathTest : public DebugCommands {};

// Both ends of a range count: 100 to 299 is exactly the 200 frames allowed, and 100 to 300 is one
// too many. A time series instead fills frames that do not exist with null, here 300 and 301.
TEST_F(DebugCommands, HistoryWindows)
{
    for (int f = 0; f < 300; f++) debug_server_record_frame();
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"frame_range\",\"start\":100,\"end\":299}"), "{\"frame\":299,\"verify\":-1,"));
    EXPECT_EQ(diag_run("{\"id\":2,\"cmd\":\"frame_range\",\"start\":100,\"end\":300}"),
              "{\"id\":2,\"ok\":false,\"error\":\"max 200 frames per request\"}\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"frame_timeseries\",\"start\":298,\"end\":301}"), ",null,null]}"));
    // Moving both counters stands in for recording 36,000 more frames. The history keeps the last
    // DBG_HISTORY of them, so frames below 300 are gone and frame 10 cannot be found.
    s_history_count = s_frame_count = 300 + DBG_HISTORY;   // frame 0 is 36,300 frames old
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"get_frame\",\"frame\":10}"), "frame not in buffer"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"get_frame\"}"), "missing frame"));
}

TEST_F(DebugCommands, SnapshotsAndFrameRam)
{
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"set_snapshot\",\"slot\":4,\"addr\":\"80100000\"}"), "invalid slot (0-3)"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"set_snapshot\",\"slot\":1}"), "missing addr"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"set_snapshot\",\"slot\":1,\"addr\":\"80100000\"}"), "\"addr\":\"0x80100000\""));
    // The slot must be set before this call, because the region's bytes are stored with the frame
    // as it is recorded.
    debug_server_record_frame();
    const std::string base = "{\"cmd\":\"read_frame_ram\",\"frame\":0,";
    const std::string all = diag_run(base + "\"addr\":\"80100000\",\"len\":200}");
    // A region holds 128 bytes. A request for 200 from its start is cut to 128, which makes 256
    // hex digits.
    EXPECT_TRUE(has(all, "\"len\":128,\"hex\":\"" + std::string(256, '0') + "\"")) << all;
    // 0x64 is 100, so 28 bytes end exactly at the region's end at 128. One byte more is refused,
    // not shortened.
    EXPECT_TRUE(has(diag_run(base + "\"addr\":\"80100064\",\"len\":28}"), "\"ok\":true"));
    EXPECT_TRUE(has(diag_run(base + "\"addr\":\"80100064\",\"len\":29}"),
                    "address not in any snapshot region for this frame"));
    // A negative frame is stored as -1, whatever its value.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"record_frame\",\"frame\":-5}"), "\"armed_frame\":-1,"));
}

TEST_F(DebugCommandsDeathTest, SavestateTurboCaptureAndFingerprints)
{
    EXPECT_EQ(diag_run("{\"id\":3,\"cmd\":\"savestate\",\"slot\":12,\"op\":\"save\"}"),
              "{\"id\":3,\"ok\":false,\"error\":\"slot 12 out of range (0..11)\"}\n");
    // The operation name is case-sensitive, and the zero save count below shows that neither
    // rejected request reached the save function.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"savestate\",\"slot\":1,\"op\":\"Save\"}"), "op must be save|load"));
    EXPECT_EQ(g_fakes.saves, 0);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"savestate\",\"slot\":2,\"op\":\"load\"}"), "\"op\":\"load\",\"slot\":2}"));
    EXPECT_EQ(g_fakes.loads, 1);

    // The request may say "on" although the reply and the error text call the value "enabled".
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"turbo\",\"on\":1}"), "\"enabled\":1}"));
    EXPECT_EQ(debug_server_turbo_enabled(), 1);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"turbo\"}"), "missing enabled"));

    // A second mark while already frozen is accepted but not counted, so the count stays at 1. It
    // takes a release before the next mark raises it to 2.
    diag_run("{\"cmd\":\"capture_mark\",\"op\":\"mark\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"capture_mark\",\"op\":\"mark\"}"), "\"frozen\":1,\"mark_frame\":0,\"count\":1,"));
    diag_run("{\"cmd\":\"capture_mark\",\"op\":\"release\"}");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"capture_mark\",\"op\":\"mark\"}"), "\"count\":2,"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"capture_mark\",\"op\":\"peek\"}"), "op must be status|mark|release"));
    diag_run("{\"cmd\":\"capture_mark\",\"op\":\"release\"}");

    // The variable is read a single time per process, so the setting is confined to a child. Of
    // 40,000 frames the ring keeps 32,768, so 7,232 have been overwritten. The list starts from
    // the oldest one kept, which carries frame number 7233.
    DIAG_IN_CHILD({
        setenv("PSX_DISPLAY_RING", "0", 1);   // read once, at the first record: no VRAM copies
        for (int f = 0; f < 40000; f++) debug_server_record_frame();
        const std::string fp = diag_run("{\"cmd\":\"frame_fingerprint\",\"count\":2}");
        EXPECT_TRUE(has(fp, "\"total\":40000,\"available\":32768,\"entries\":[{\"frame\":7233,")) << fp.substr(0, 200);
        EXPECT_TRUE(has(fp, "\"wr\":\"0x14650fb0739d0383\""));
    });
}

TEST_F(DebugCommands, InputOverridesAndRoutes)
{
    // The value is checked before anything is stored, so port 1 still reads -1, meaning no
    // override.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"set_input\",\"connected\":2}"), "connected must be -1 (automatic), 0, or 1"));
    EXPECT_EQ(s_pad.p1, -1);
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"set_input\"}"), "missing buttons"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"set_input\",\"buttons\":\"FFFE\",\"pad_type\":3}"), "pad_type must be"));
    EXPECT_EQ(diag_run("{\"id\":1,\"cmd\":\"set_input\",\"buttons\":\"FFFE\"}"), "{\"id\":1,\"ok\":true}\n");
    for (int i = 0; i < 5; i++) EXPECT_EQ(debug_server_get_input_override(), 0xFFFEu);   // held until cleared
    // For the host layer the buttons may be left out, unlike the plain request refused above. They
    // then read 0xFFFF, which is no button held, since a pad bit is 0 while pressed.
    diag_run("{\"cmd\":\"set_input\",\"layer\":\"host\"}");
    EXPECT_EQ(s_pad.host_layer, 1);
    EXPECT_EQ(s_pad.host_buttons, 0xFFFF);
    diag_run("{\"cmd\":\"set_input\",\"buttons\":\"FFFD\",\"port\":2}");

    diag_run("{\"cmd\":\"clear_input\",\"port\":2}");   // port 2 only
    EXPECT_EQ(s_pad.p2, -1);
    EXPECT_EQ(s_pad.p1, 0xFFFE);
    diag_run("{\"cmd\":\"set_input\",\"buttons\":\"FFFD\",\"port\":2}");
    diag_run("{\"cmd\":\"clear_input\",\"port\":1}");   // port 1, the route and the host layer
    EXPECT_EQ(s_pad.p1, -1);
    EXPECT_EQ(s_pad.host_layer, 0);
    EXPECT_EQ(s_pad.p2, 0xFFFD);
    // Port 1 is set again so that both ports hold an override before the clear without a port.
    diag_run("{\"cmd\":\"set_input\",\"buttons\":\"FFFE\"}");
    diag_run("{\"cmd\":\"clear_input\"}");   // port 0: both
    EXPECT_EQ(s_pad.p1, -1);
    EXPECT_EQ(s_pad.p2, -1);

    EXPECT_TRUE(has(diag_run("{\"cmd\":\"input_route_append\",\"frames\":3}"), "buttons must be a 16-bit pad word"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"input_route_start\"}"), "input route is empty"));
    // 65519 is 0xFFEF, given as a number here where set_input takes a hex string.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"input_route_append\",\"frames\":3,\"buttons\":65519}"), "\"steps\":1}"));
    s_frame_count = 50;
    // Frame 10 has already passed at frame 50, so the route starts at the current frame. From then
    // on steps cannot be appended, but a press is still accepted.
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"input_route_start\",\"at_frame\":10}"), "\"start_frame\":50}"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"input_route_append\",\"frames\":1,\"buttons\":1}"), "input route is active"));
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"press\",\"buttons\":65534,\"frames\":2}"), "\"ok\":true"));
}

TEST_F(DebugCommands, DebugKeyAndDiscSelect)
{
    EXPECT_EQ(diag_run("{\"id\":4,\"cmd\":\"debug_key\",\"key\":10}"), "{\"id\":4,\"ok\":false,\"state\":\"\"}\n");
    EXPECT_EQ(diag_run("{\"id\":4,\"cmd\":\"debug_key\",\"key\":3}"),
              "{\"id\":4,\"ok\":false,\"state\":\"unavailable (debug 'tools' not built)\"}\n");
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"disc_select\",\"n\":1}"), "no multi-disc roster registered"));
    g_fakes.roster_count = 2;
    g_fakes.roster[0] = "/discs/one.cue";
    // The quotes in this name check that paths are escaped in the JSON reply.
    g_fakes.roster[1] = "/discs/two \"b\".cue";
    // Discs are numbered from 1. An out-of-range number fails, but the reply still lists the
    // roster and shows that disc 1 stays selected.
    const std::string r = diag_run("{\"cmd\":\"disc_select\",\"n\":9}");
    EXPECT_TRUE(has(r, "\"ok\":false,\"count\":2,\"selected\":1,\"discs\":[\"/discs/one.cue\",\"/discs/two \\\"b\\\".cue\"]"))
        << r;
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"disc_select\",\"n\":2}"), "\"ok\":true,\"count\":2,\"selected\":2,"));
}

TEST_F(DebugCommands, RemovedCommandsPointAtTheRings)
{
    EXPECT_TRUE(has(diag_run("{\"cmd\":\"step\"}"), "step is removed; query a ring buffer"));
    // A bare word without JSON is also taken as a command name.
    EXPECT_TRUE(has(diag_run("continue"), "continue is removed"));
    EXPECT_TRUE(has(diag_run("{\"id\":8,\"cmd\":\"ping\"}"), "{\"id\":8,\"ok\":true,\"frame\":0,"));
}

}  // namespace
