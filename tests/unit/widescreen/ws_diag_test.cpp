// ws_diag_test.cpp - the primitive census (records from the GP0 path, the
// CSV dump, the ring's bound, switching it off) and the widescreen debug record.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "gpu/gpu_internal.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

// Clears the census and removes the dump file on both sides of a test, so counts start at zero and
// no file from an earlier run can satisfy a check.
class WsCensus : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        ws_census_reset();
        // The process id keeps test processes running at the same time in one directory from
        // overwriting each other's dump.
        path_ = "ws_census_" + std::to_string(::getpid()) + ".csv";
        std::remove(path_.c_str());
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        ws_census_reset();
        WsTest::TearDown();
    }
    // A missing file also reads as an empty string, so a test for absence has to use access()
    // instead.
    std::string read_file() const
    {
        std::ifstream f(path_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string path_;
};

constexpr const char* kHeader = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";

TEST_F(WsCensus, DumpBeforeAnyDrawingCreatesNoFile)
{
    // With nothing recorded the dump returns 0 before opening the file; once records exist, an
    // empty selection still writes the header.
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, path_.c_str()), 0);
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);
}

TEST_F(WsCensus, EveryDrawingCommandBecomesALine)
{
    // The halfword is read as signed, so 0xFFFB appears as -5 in the cam_x column.
    psx_host_write_half(0x1F800176, 0xFFFB);   // camera x -5
    psx_host_write_half(0x1F800186, 12);
    gpu_write_gp0(0xE3000000 | 16);            // draw area from x 16
    gpu_write_gp0(0x20123456);                 // flat triangle (-3, 4), (300, 4), (40, 100)
    // Vertex x is an 11-bit signed field: 0x7FD is 2045 - 2048 = -3. The triangle's xmin and xmax
    // span its three vertices, -3 to 300.
    gpu_write_gp0(0x00040000u | 0x7FD);
    gpu_write_gp0(0x0004012C);
    gpu_write_gp0(0x00640028);
    gpu_write_gp0(0x60000000);                 // mono rectangle at (7, 9): not a polygon
    gpu_write_gp0(0x00090007);
    gpu_write_gp0(0x00100010);
    ASSERT_EQ(gpu_ws_census_seq(), 2u) << "E3 is no drawing command";

    ASSERT_EQ(gpu_ws_census_dump(1000, 1000, path_.c_str()), 2);
    // The rectangle's xmin and xmax both stay at its corner, 7; its width of 16 is not added.
    EXPECT_EQ(read_file(), std::string(kHeader) + "1000,0xFFFFFFFF,-5,12,-3,4,-3,300,16,0x20,0\n" +
                               "1000,0xFFFFFFFF,-5,12,7,9,7,7,16,0x60,0\n");
    EXPECT_EQ(gpu_ws_census_dump(1001, 999, path_.c_str()), 0) << "first > last";
    EXPECT_EQ(read_file(), kHeader);
    // A path that cannot be opened gives -1, distinct from the 0 of an empty selection.
    EXPECT_EQ(gpu_ws_census_dump(0, 10, "/nonexistent-dir/census.csv"), -1);
    psx_host_write_half(0x1F800176, 0);
    psx_host_write_half(0x1F800186, 0);
}

TEST_F(WsCensus, RingKeepsTheNewestRecordsAndOffFreezesTheCount)
{
    // The command buffer is filled by hand because the loop calls the recording function directly,
    // without going through the GP0 port.
    g_gpu.gp0_cmd_buf[0] = 0x60000000;
    g_gpu.gp0_cmd_buf[1] = 0;
    for (uint32_t n = 0; n < 3000000; n++) {
        s_frame_count = n;   // one record per frame, so a frame range picks records
        ws_census_note_command(0x60);
    }
    ASSERT_EQ(gpu_ws_census_seq(), 3000000u);
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, "/dev/null"), 2097152);
    // The ring holds 2097152 records, so after 3000000 the oldest one left is from frame 902848;
    // the frame before it must already be gone.
    const uint32_t oldest = 3000000 - 2097152;
    EXPECT_EQ(gpu_ws_census_dump(0, oldest - 1, path_.c_str()), 0);
    EXPECT_EQ(gpu_ws_census_dump(oldest, oldest, path_.c_str()), 1);

    // Switching off stops new records and the sequence count but leaves the ring readable; it is
    // switched on again at the end for later tests.
    EXPECT_EQ(gpu_ws_census_set(0), 0);
    ws_census_note_command(0x60);
    EXPECT_EQ(gpu_ws_census_seq(), 3000000u);
    EXPECT_EQ(gpu_ws_census_dump(oldest, oldest, path_.c_str()), 1) << "off keeps the contents";
    gpu_ws_census_set(1);
}

using WsDebug = WsTest;

TEST_F(WsDebug, RecordReflectsTheModeAndTheView)
{
    gpu_ws_get_debug(nullptr);   // nothing to fill
    WidescreenDebugInfo d{};
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_manual_view_anchor(1, 20);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.mode, 2);
    EXPECT_EQ(d.stretch_active, 0);
    EXPECT_EQ(d.presented_43, 0);
    EXPECT_EQ(d.nw_extra, 106);
    EXPECT_EQ(d.view_enabled, 1);
    // The shift of 20 splits the extra 106 unevenly: 53 + 20 = 73 on the left and 53 - 20 = 33 on
    // the right.
    EXPECT_EQ(d.view_left, 73);
    EXPECT_EQ(d.view_right, 33);
    EXPECT_EQ(d.view_shift, 20);
    EXPECT_EQ(d.frame, 1000u);
    EXPECT_EQ(d.bdx_min_x, 0) << "no evaluation counted rectangles";

    // Refilling the same record shows that the native-wide extra drops to 0 in stretch mode, where
    // the 3/4 ratio applies instead.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.stretch_active, 1);
    EXPECT_EQ(d.xnum, 3);
    EXPECT_EQ(d.xden, 4);
    EXPECT_EQ(d.nw_extra, 0);
    EXPECT_EQ(d.gameplay_candidate, 1) << "the full-2D option makes every frame a candidate";
}

}  // namespace
