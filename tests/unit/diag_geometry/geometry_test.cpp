// The GTE and precision-geometry, widescreen, VR, stereo and frame-trace
// commands through the server's command path, on the real geometry layer,
// VR interface and frame trace. The texture-correction switch is a fake
// that counts how often it is set.
#include <gtest/gtest.h>

#include <string>

#include "diag/debug_server.h"
#include "diag_test_util.h"
#include "fakes/diag_fakes.h"
#include "geometry/gte_internal.h"
#include "gpu/gpu_precise.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_pgxp.h"
#include "psx_precision.h"
#include "psx_widescreen.h"
#include "psx_ws_sites.h"

//---- the texture-correction switch, counted ------------------------------------------------------
static int s_texture_on, s_texture_sets;
void gpu_texture_correction_set(int32_t on)
{
    // Reduced to 0 or 1 so that tests can compare it with plain numbers.
    s_texture_on = on != 0;
    // Counted even when the value does not change; that is how a test sees the switch being
    // applied again with the same setting.
    s_texture_sets++;
}
int32_t gpu_texture_correction_enabled(void) { return s_texture_on; }

namespace {

// One request's reply without the line break that ends it.
std::string ask(const std::string& line)
{
    std::string r = diag_run(line);
    // The test for an empty reply protects back(). A reply of several lines keeps its inner
    // breaks, which the openxr_views test counts.
    if (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
}

// A plain substring search, for replies whose other members hold values the test does not want to
// fix, such as running totals.
bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The geometry layer and the switch counters are global and outlive a test, so each test begins by
// resetting them. Other globals that a test sets are put back at the end of that test.
class GeometryCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        diag_fakes_reset();
        pgxp_test_reset();
        s_texture_on = 0;
        s_texture_sets = 0;
    }
};

//---- pgxp ----------------------------------------------------------------------------------------
TEST_F(GeometryCommands, PgxpToleranceReadsQuotedNumbersAndIgnoresWords)
{
    // A start value other than any expected one, so the first case passes only if the quoted
    // number is really taken.
    pgxp_set_tolerance(2.0f);
    // The order of the rows matters because the tolerance carries over: the word in the second row
    // must leave the 0.5 of the first, and the last row must still see -1.25.
    const struct { const char* why; const char* line; const char* want; } cases[] = {
        {"quoted text after the colon", "{\"cmd\":\"pgxp\",\"tolerance\":\"0.5\"}", "\"tolerance\":0.500"},
        {"a word changes nothing", "{\"cmd\":\"pgxp\",\"tolerance\":\"abc\"}", "\"tolerance\":0.500"},
        {"bare negative after a blank", "{\"cmd\":\"pgxp\",\"tolerance\": -1.25}", "\"tolerance\":-1.250"},
        {"absent keeps it", "{\"cmd\":\"pgxp\"}", "\"tolerance\":-1.250"},
    };
    for (const auto& c : cases) EXPECT_TRUE(has(ask(c.line), c.want)) << c.why;
}

TEST_F(GeometryCommands, PgxpGeometryAloneReappliesTheTextureSwitch)
{
    // Set directly, not through the setter, so the counter is still 0 when the request runs.
    s_texture_on = 1;
    const std::string r = ask("{\"cmd\":\"pgxp\",\"geometry\":1,\"cpu_mode\":1,\"culling\":0}");
    EXPECT_TRUE(has(r, "{\"id\":0,\"ok\":true,\"enabled\":")) << r;
    EXPECT_TRUE(has(r, "\"cpu_mode\":1")) << r;
    // One call with the value unchanged: the request named only geometry, and the texture switch
    // was applied again at its current setting.
    EXPECT_EQ(s_texture_sets, 1);
    EXPECT_EQ(s_texture_on, 1);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    ask("{\"cmd\":\"pgxp\",\"texture\":0}");   // without geometry only the texture switch moves
    EXPECT_EQ(s_texture_sets, 2);
    EXPECT_EQ(s_texture_on, 0);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    // Neither geometry nor texture is named, so the count must stay at 2.
    ask("{\"cmd\":\"pgxp\",\"cpu_mode\":0}");
    EXPECT_EQ(s_texture_sets, 2);
    const std::string g = ask("{\"cmd\":\"geom_correction\"}");
    EXPECT_TRUE(has(g, "\"geometry_correction\":1,\"texture_correction\":0,")) << g;
    EXPECT_TRUE(has(g, "\"word\":{\"lookups\":0,")) << g;
    // The request switched on the real geometry layer, not a fake, so it is switched off again
    // here.
    gte_geometry_correction_set(0);
}

//---- shadows -------------------------------------------------------------------------------------
TEST_F(GeometryCommands, ShadowListsEndAtTheFirstKeyWithoutAShadow)
{
    // Four registers are asked for from 32. Keys 0x20 and 0x21 have shadows and 0x22 does not, so
    // two entries come back and the list is still closed properly.
    const std::string regs = ask("{\"cmd\":\"pgxp_shadow\",\"space\":\"gpr\",\"index\":32,\"count\":4}");
    EXPECT_TRUE(has(regs, "{\"key\":\"0x00000020\"")) << regs;
    EXPECT_TRUE(has(regs, "{\"key\":\"0x00000021\"")) << regs;
    EXPECT_FALSE(has(regs, "0x00000022")) << regs;
    EXPECT_TRUE(has(regs, "}]}")) << regs;
    // The same rule at the end of the GTE registers: from 30, nine are asked for and only 30 and
    // 31 exist.
    const std::string gte = ask("{\"cmd\":\"pgxp_shadow\",\"space\":\"gte\",\"index\":30,\"count\":9}");
    EXPECT_TRUE(has(gte, "\"key\":\"0x0000001F\"")) << gte;
    EXPECT_FALSE(has(gte, "0x00000020")) << gte;
    // Without a space the address selects memory, and the keys step by one word of four bytes.
    const std::string pad = ask("{\"cmd\":\"pgxp_shadow\",\"addr\":\"0x1F800000\",\"count\":2}");
    EXPECT_TRUE(has(pad, "{\"key\":\"0x1F800000\",\"live\":")) << pad;
    EXPECT_TRUE(has(pad, "{\"key\":\"0x1F800004\",\"live\":")) << pad;
    // The very first key has no shadow here. That gives an empty list and not an error.
    EXPECT_EQ(ask("{\"cmd\":\"pgxp_shadow\",\"addr\":\"0x1F801070\",\"count\":4}"), "{\"id\":0,\"ok\":true,\"slots\":[]}");
}

//---- rings ---------------------------------------------------------------------------------------
void plant_triangle(uint32_t frame, int32_t x, int32_t y)
{
    // Members not set below stay zero; the pass is one of them, which the pass filter in the next
    // test relies on.
    PgxpTriangleDetail d{};
    d.frame = frame;
    // Derived from the frame so that each field can be told apart in the reply: frame 7 gives
    // 0x80100000 + 0x70 = 0x80100070.
    d.source = 0x80100000u + frame * 16;
    d.command = 0x20;
    for (int i = 0; i < 3; i++) {
        d.rx[i] = x + i, d.ry[i] = y;
        // 16.16 fixed point, with x half a pixel off the integer: x = 10 gives 655360 + 32768 =
        // 688128, and y = 20 gives 1310720.
        d.x16[i] = (x + i) * 65536 + 0x8000, d.y16[i] = y * 65536;
        d.slot[i] = static_cast<uint32_t>(1 + i);
        // y in the upper half and x in the lower, so (10, 20) becomes 0x0014000A.
        d.word[i] = static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x + i);
        d.found[i] = 1;
        d.flags[i] = PGXP_X | PGXP_Y;
    }
    pgxp_note_triangle_detail(&d);
}

TEST_F(GeometryCommands, TriangleRingFiltersByFrameAndRectangle)
{
    uint32_t cap = 0;
    // The total is a running count, so it is read first and the test compares against before + 3
    // instead of a fixed number.
    const uint64_t before = pgxp_tri_ring(nullptr, 0, &cap);
    // Three triangles for three outcomes: one inside the rectangle, one cut off by x, and one
    // lying exactly on the default y limit.
    plant_triangle(7, 10, 20);
    plant_triangle(8, -3000, 20);    // left of the default x0
    plant_triangle(8, 100, -2048);   // on the default y0 bound
    const std::string all = ask("{\"cmd\":\"pgxp_tri_ring\",\"count\":3}");
    EXPECT_TRUE(has(all, "\"total\":" + std::to_string(before + 3) + ",\"count\":3,")) << all;
    // Oldest first, the frame and the packet address in their own fields, each vertex whole.
    EXPECT_TRUE(has(all, "\"f\":7,\"a\":\"0x80100070\",\"op\":\"0x20\",\"pass\":0,\"v\":[[1,\"0x0014000A\",10,20,688128,1310720,1,3]"))
        << all;
    EXPECT_LT(all.find("\"f\":7"), all.find("\"f\":8"));
    // x1 alone does not switch the rectangle on; x0 alone does, with y0 = -2048.
    EXPECT_TRUE(has(ask("{\"cmd\":\"pgxp_tri_ring\",\"count\":3,\"x1\":0}"), "\"count\":3,")) << all;
    // x0 = 0 drops the triangle at -3000 and keeps those at 10 and 100. The one at y = -2048 stays
    // because the lower bound is inclusive.
    const std::string rect = ask("{\"cmd\":\"pgxp_tri_ring\",\"count\":3,\"x0\":0}");
    EXPECT_TRUE(has(rect, "\"count\":2,")) << rect;
    EXPECT_FALSE(has(rect, "-3000")) << rect;
    // Raising y0 by one to -2047 is enough to lose the triangle at -2048, so only that of frame 7
    // remains.
    EXPECT_TRUE(has(ask("{\"cmd\":\"pgxp_tri_ring\",\"count\":3,\"x0\":0,\"y0\":-2047}"), "\"count\":1,"));
    // No rectangle is given here, so the triangle at x = -3000 counts again and frame 8 has two.
    // The count of 10 is a limit, not a demand.
    const std::string frame = ask("{\"cmd\":\"pgxp_tri_ring\",\"frame\":8,\"count\":10,\"pass\":0}");
    EXPECT_TRUE(has(frame, "\"count\":2,")) << frame;
    EXPECT_TRUE(has(ask("{\"cmd\":\"pgxp_tri_ring\",\"frame\":8,\"pass\":1}"), "\"count\":0,\"tris\":[]}"));
}

TEST_F(GeometryCommands, StoreAndMissRings)
{
    pgxp_test_release_stores();   // as before the engine was ever armed
    EXPECT_EQ(ask("{\"cmd\":\"pgxp_store_ring\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"pgxp store ring not allocated (engine never armed)\"}");
    // Switching geometry on arms the engine and allocates the store ring, so the next request
    // finds an empty ring where the last one found none.
    ask("{\"cmd\":\"pgxp\",\"geometry\":1}");
    EXPECT_EQ(ask("{\"cmd\":\"pgxp_store_ring\",\"pc\":\"0x80010000\",\"count\":0}"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"count\":0,\"stores\":[]}");
    gte_geometry_correction_set(0);
    // The total is not compared, as it may include earlier misses; only the empty list for a count
    // of 0 is fixed.
    const std::string none = ask("{\"cmd\":\"pgxp_miss_ring\",\"count\":0}");
    EXPECT_TRUE(has(none, "{\"id\":0,\"ok\":true,\"total\":")) << none;
    EXPECT_TRUE(has(none, "\"entries\":[]}")) << none;
    // A negative count behaves like 0 and must not turn into a huge unsigned number of entries.
    EXPECT_TRUE(has(ask("{\"cmd\":\"pgxp_miss_ring\",\"count\":-1}"), "\"entries\":[]}"));
}

//---- GTE -----------------------------------------------------------------------------------------
TEST_F(GeometryCommands, GteStateAndTheStubbedDumps)
{
    // Without a CPU the command has to answer an error instead of reading through the null
    // pointer.
    debug_cpu_ptr = nullptr;
    EXPECT_EQ(ask("{\"cmd\":\"gte_state\"}"), "{\"id\":0,\"ok\":false,\"error\":\"no cpu\"}");
    static CPUState cpu{};
    // The control registers carry a mark in the upper half and the data registers do not, so
    // swapped banks or a shifted index would show in the reply.
    for (int i = 0; i < 32; i++) cpu.gte_ctrl[i] = 0xABCD0000u + i, cpu.gte_data[i] = static_cast<uint32_t>(i);
    debug_cpu_ptr = &cpu;
    const std::string r = ask("{\"cmd\":\"gte_state\"}");
    EXPECT_TRUE(has(r, "{\"id\":0,\"ok\":true,\"gte_exec\":0,\"gte_ctrl\":[\"0xABCD0000\",")) << r;
    // This piece spans the seam between the arrays: control register 31 is the last of its list
    // and data register 0 follows at once, so neither list is short or too long.
    EXPECT_TRUE(has(r, "\"0xABCD001F\"],\"gte_data\":[\"0x00000000\",")) << r;
    EXPECT_TRUE(has(r, "\"0x0000001F\"]}")) << r;
    // The pointer is global, so it is cleared again before the test goes on to commands that need
    // no CPU.
    debug_cpu_ptr = nullptr;
    // These dumps answer an empty list in the usual frame whatever is asked: a large count is
    // accepted, and the offset of -4 is reported as 0.
    const struct { const char* line; const char* want; } cases[] = {
        {"{\"cmd\":\"gte_latch_dump\",\"count\":9999}", "{\"id\":0,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}"},
        {"{\"cmd\":\"gte_ring_dump\"}", "{\"id\":0,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}"},
        {"{\"cmd\":\"gte_intpl_dump\",\"offset\":-4}", "{\"id\":0,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}"},
        {"{\"cmd\":\"gte_frame_stats\",\"frames\":0}", "{\"id\":0,\"ok\":true,\"emitted\":0,\"frames\":[]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.line), c.want) << c.line;
}

//---- widescreen ----------------------------------------------------------------------------------
TEST_F(GeometryCommands, AspectSquashesTheProjection)
{
    EXPECT_EQ(ask("{\"cmd\":\"ws_aspect\",\"num\":16,\"den\":9}"), "{\"id\":0,\"ok\":true,\"num\":16,\"den\":9}");
    // 4:3 over 16:9 is (4 * 9) / (3 * 16) = 36/48. Multiplying crosswise holds for any reduction
    // of the fraction, for example 3/4: 3 * 48 = 4 * 36 = 144.
    EXPECT_EQ(g_gte_proj.ws_xnum * 48, g_gte_proj.ws_xden * 36);   // 36:48 reduced
    ask("{\"cmd\":\"ws_aspect\",\"num\":4,\"den\":3}");
    // At 4:3 the factor is 1, so numerator and denominator are equal, whatever their value.
    EXPECT_EQ(g_gte_proj.ws_xnum, g_gte_proj.ws_xden);
    EXPECT_EQ(ask("{\"cmd\":\"ws_aspect\",\"num\":16}"),
              "{\"id\":0,\"ok\":false,\"error\":\"need num>0 den>0 (4 3 = squash off)\"}");
}

TEST_F(GeometryCommands, SettersTakeTheSentinelForAbsentValues)
{
    // A positive margin, to show that a request without m reports the value and leaves it alone.
    g_ws_bd_margin = 7;
    EXPECT_EQ(ask("{\"cmd\":\"ws_backdrop_margin\"}"), "{\"id\":0,\"ok\":true,\"margin\":7,\"mode\":\"widen-cols\"}");
    // Negative numbers are real settings here: -2 is adaptive, while -1 and -5 mean the whole row.
    // A missing m therefore cannot be represented by -1, and the last row checks that an explicit
    // -1 is stored.
    const struct { int m; const char* mode; } margins[] = {{-5, "whole-row"}, {-2, "adaptive"}, {0, "off"}, {-1, "whole-row"}};
    for (const auto& c : margins) {
        const std::string r = ask("{\"cmd\":\"ws_backdrop_margin\",\"m\":" + std::to_string(c.m) + "}");
        EXPECT_TRUE(has(r, std::string("\"mode\":\"") + c.mode + "\"")) << r;
        EXPECT_EQ(g_ws_bd_margin, c.m);
    }
    // The margin is a global of the widescreen layer that SetUp does not set, so it goes back to
    // off by hand.
    g_ws_bd_margin = 0;
    ask("{\"cmd\":\"ws_far_threshold\",\"t\":-1}");
    // The request without t must report the -1 stored just before, so a negative threshold is kept
    // as a value.
    const std::string again = ask("{\"cmd\":\"ws_far_threshold\"}");
    EXPECT_EQ(again, "{\"id\":0,\"ok\":true,\"threshold\":-1,\"sz_min\":0,\"sz_max\":0,\"sz_n\":0,\"sz_far\":0}");
}

TEST_F(GeometryCommands, MarginOverrideAndHudMode)
{
    EXPECT_EQ(ask("{\"cmd\":\"ws_margin\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing value (>=0 to force, -1 to clear)\"}");
    EXPECT_TRUE(has(ask("{\"cmd\":\"ws_margin\",\"value\":12}"), "{\"id\":0,\"ok\":true,\"override\":12,\"x_margin\":"));
    WidescreenDebugInfo d{};
    gpu_ws_get_debug(&d);
    // Here -1 is a valid value that removes the override, unlike the missing value refused above.
    const std::string cleared = ask("{\"cmd\":\"ws_margin\",\"value\":-1}");
    EXPECT_TRUE(has(cleared, "\"override\":-1,\"x_margin\":")) << cleared;
    // For this command -1 counts as missing, because only 0 and 1 have a meaning.
    EXPECT_EQ(ask("{\"cmd\":\"ws_hud_mode\",\"tag_rects\":-1}"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing tag_rects (0|1)\"}");
    // Any other non-zero number is reduced to 1, so 5 is reported as 1.
    EXPECT_EQ(ask("{\"cmd\":\"ws_hud_mode\",\"tag_rects\":5}"), "{\"id\":0,\"ok\":true,\"tag_rects\":1}");
    ask("{\"cmd\":\"ws_hud_mode\",\"tag_rects\":0}");
}

TEST_F(GeometryCommands, DebugStretchMasksAddressesTo29Bits)
{
    // The top three bits are cut off: 0x80012345 & 0x1FFFFFFF = 0x00012345, and A01FFFFF, read as
    // hex even without its prefix, becomes 0x001FFFFF. The clut keeps 16 bits, so 0x12345 becomes
    // 0x2345.
    const std::string r = ask("{\"cmd\":\"ws_dbg_stretch\",\"mode\":3,\"lo\":\"0x80012345\",\"hi\":\"A01FFFFF\",\"clut\":\"0x12345\"}");
    EXPECT_TRUE(has(r, "\"mode\":3,\"on\":1,")) << r;
    EXPECT_TRUE(has(r, "\"lo\":\"00012345\",\"hi\":\"001fffff\",\"clut\":\"2345\",")) << r;
    EXPECT_EQ(g_ws_bd_phase_mode, 1);
    // The stretch settings are real globals, so they are cleared before the next request and for
    // later tests.
    g_dbg_mode = 0, g_dbg_lo = g_dbg_hi = g_dbg_clut = 0;
    // A threshold of -1 is not stored: the reply still gives 24 while the percentage changes to
    // 40.
    const std::string s = ask("{\"cmd\":\"ws_backdrop_stretch\",\"pct\":40,\"thresh\":-1}");
    EXPECT_TRUE(has(s, "\"pct\":40,\"thresh\":24,")) << s;
    EXPECT_TRUE(has(s, "\"src_lo\":\"")) << s;
    g_ws_bd_stretch_pct = 0;
}

TEST_F(GeometryCommands, DomeProbeStartKeepsTheThresholdAndSortsByHits)
{
    g_gte_proj.probe_threshold = 900;
    g_gte_proj.probe[0] = {0x80010000u, 5, 100};
    // Starting the probe clears the old hits but, with no thr in the request, must keep the 900
    // set above.
    ask("{\"cmd\":\"ws_dome_probe\",\"on\":1}");
    EXPECT_EQ(g_gte_proj.probe_threshold, 900);
    EXPECT_EQ(g_gte_proj.probe[0].count, 0u);
    // The members are the return address, the hits and the largest depth. Two entries share 2
    // hits, to show what the sort does with a tie.
    g_gte_proj.probe[0] = {0x80010000u, 2, 100};
    g_gte_proj.probe[1] = {0x80020000u, 9, 200};
    g_gte_proj.probe[2] = {0x80030000u, 2, 300};
    // The entry with 9 hits moves to the front, and the two with 2 hits stay in table order,
    // 0x80010000 before 0x80030000.
    const std::string r = ask("{\"cmd\":\"ws_dome_probe\",\"thr\":5}");
    EXPECT_EQ(r, "{\"id\":0,\"ok\":true,\"n\":3,\"funcs\":[{\"ra\":\"0x80020000\",\"n\":9,\"max_sz\":200},"
                 "{\"ra\":\"0x80010000\",\"n\":2,\"max_sz\":100},{\"ra\":\"0x80030000\",\"n\":2,\"max_sz\":300}]}");
    // Stopping and setting a threshold work in one request; both results are checked below.
    ask("{\"cmd\":\"ws_dome_probe\",\"on\":0,\"thr\":70}");
    EXPECT_EQ(g_gte_proj.probe_threshold, 70);
    EXPECT_EQ(g_gte_proj.probe_on, 0);
}

TEST_F(GeometryCommands, CensusSwitchesAndWritesOnlyUnderTheWorkingDirectory)
{
    const std::string on = ask("{\"cmd\":\"ws_census\",\"action\":\"on\"}");
    EXPECT_TRUE(has(on, "{\"id\":0,\"ok\":true,\"on\":1,\"seq\":")) << on;
    // A start without an end is not a usable range and is refused like a request with neither.
    EXPECT_EQ(ask("{\"cmd\":\"ws_census\",\"start\":10}"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing start/end (or action on|off)\"}");
    // The range is complete this time, so the file name alone decides the refusal.
    EXPECT_EQ(ask("{\"cmd\":\"ws_census\",\"start\":0,\"end\":5,\"out\":\"../census.csv\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"path refused (relative file name under the working directory)\"}");
    // The census was switched on at the top of this test and would otherwise keep running into the
    // next ones.
    EXPECT_TRUE(has(ask("{\"cmd\":\"ws_census\",\"action\":\"off\"}"), "\"on\":0,"));
}

TEST_F(GeometryCommands, ReportsAndSitesFrameTheirMembers)
{
    EXPECT_EQ(ask("{\"cmd\":\"ws_aspect_cone_site\"}"), "{\"id\":0,\"ok\":false,\"error\":\"missing address\"}");
    EXPECT_EQ(ask("{\"cmd\":\"ws_aspect_cone_site\",\"address\":\"0x80012340\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"aspect-cone site not configured\"}");
    const std::string ring = ask("{\"cmd\":\"ws_backdrop_ring\"}");
    EXPECT_TRUE(has(ring, "{\"id\":0,\"ok\":true,\"seq\":")) << ring;
    // The ring's contents are not fixed here, so the test looks at both ends: the usual opening,
    // and a closing brace that shows the reply was finished.
    EXPECT_EQ(ring.back(), '}');
    const std::string groups = ask("{\"cmd\":\"ws_ui_groups\"}");
    EXPECT_TRUE(has(groups, "{\"id\":0,\"ok\":true,\"")) << groups;
    const std::string tags = ask("{\"cmd\":\"ws_tag_stats\"}");
    EXPECT_TRUE(has(tags, "\"world_roles\":{\"tag_calls\":0,")) << tags;
    const std::string fix = ask("{\"cmd\":\"qel5_freshfix\"}");
    EXPECT_TRUE(has(fix, "\"validate_total\":0,\"validate_bad\":-1}")) << fix;
    const std::string nw = ask("{\"cmd\":\"ws_nw\"}");
    EXPECT_TRUE(has(nw, "{\"id\":0,\"ok\":true,\"native_wide\":0,\"mode\":")) << nw;
}

//---- VR, stereo and the frame trace --------------------------------------------------------------
TEST_F(GeometryCommands, OpenXrEnableIsRefusedAndTheStageReadsNotCompiled)
{
    // The refusal covers the whole request, so the recenter that came with it gets no answer of
    // its own.
    EXPECT_EQ(ask("{\"cmd\":\"openxr_control\",\"enable\":1,\"recenter\":1}"),
              "{\"id\":0,\"ok\":false,\"error\":\"OpenXR enable refused (not compiled or rendering)\"}");
    EXPECT_TRUE(has(ask("{\"cmd\":\"openxr_stats\"}"), "\"stage\":\"not_compiled\""));
    // Switching off is accepted even where switching on is refused, and it answers with the full
    // statistics.
    const std::string off = ask("{\"cmd\":\"openxr_control\",\"enable\":0}");
    EXPECT_TRUE(has(off, "{\"id\":0,\"ok\":true,\"compiled\":0,")) << off;
    EXPECT_TRUE(has(off, "\"surface_failures\":0}")) << off;
    const std::string hands = ask("{\"cmd\":\"openxr_hands\"}");
    // 4294967295 is the largest 32-bit unsigned value; it stands for the age when no hand data has
    // arrived.
    EXPECT_TRUE(has(hands, "\"age_ms\":4294967295,")) << hands;
    // The next three pieces check the nesting: the opening of the outer list, the step to a second
    // entry in the same group, and the step to the second group. A missing bracket would break one
    // of them.
    EXPECT_TRUE(has(hands, "\"pose\":[[{\"active\":0,")) << hands;
    EXPECT_TRUE(has(hands, "]},{\"active\":0,")) << hands;
    EXPECT_TRUE(has(hands, "]}],[{\"active\":0,")) << hands;
    EXPECT_TRUE(has(ask("{\"cmd\":\"openxr_input\"}"), "\"p1_source\":0}"));
}

TEST_F(GeometryCommands, OpenXrViewsAreFourLinesOfOneDocument)
{
    // The reply is judged by a real JSON parser in Python, so the test cannot run without it.
    DIAG_REQUIRE_PYTHON();
    const std::string r = ask("{\"cmd\":\"openxr_views\"}");
    size_t lines = 0;
    // The comparison adds 0 or 1 per character, which counts the line breaks.
    for (char c : r) lines += c == '\n';
    EXPECT_EQ(lines, 3u) << r;   // four lines, the last without its own break
    DiagTempDir dir;
    const std::string file = dir.file("views.json");
    {
        // The inner block closes the stream, so the text is on disk before Python opens the file.
        std::ofstream out(file);
        out << r;
    }
    // The script prints nothing if the document parses and both asserts hold, hence the empty
    // string expected below.
    EXPECT_EQ(diag_python("import json,sys\n"
                          "d=json.load(open(sys.argv[1]))\n"
                          "assert len(d['eyes'])==2 and d['eyes'][1]['eye']==1\n"
                          "assert all(v==0 for e in d['eyes'] for k in ('position_m','rotation_q12','projection_q16') for v in e[k])\n",
                          file),
              "");
}

TEST_F(GeometryCommands, StereoCommands)
{
    // Run in a folder of its own: the dump's folder is made there, and a link there to a folder outside is refused.
    DiagTempDir dir;
    // The working folder and the link's target are siblings, so anything written through the link
    // would land outside the working folder.
    std::filesystem::create_directories(dir.path / "cwd");
    std::filesystem::create_directories(dir.path / "outside");
    std::filesystem::create_directory_symlink(dir.path / "outside", dir.path / "cwd" / "linkdir");
    // Changes the directory for the rest of the test and restores it on every way out. old is
    // initialised before the constructor body runs, so it holds the earlier directory. The object
    // is declared after dir and is therefore destroyed first.
    struct InDir {
        std::filesystem::path old = std::filesystem::current_path();
        explicit InDir(const std::filesystem::path& to) { std::filesystem::current_path(to); }
        ~InDir() { std::filesystem::current_path(old); }
    } in_cwd(dir.path / "cwd");
    // Some rows fix the order of the checks: count 0 without a path answers "missing path", so the
    // path is asked for before the count. The values 0 and 101 lie just outside the range, and a/b
    // shows that only a single folder name is taken.
    const struct { const char* line; const char* error; } refused[] = {
        {"{\"cmd\":\"stereo_dump\",\"path\":\"linkdir\"}", "path refused (a folder under the working directory, not a link)"},
        {"{\"cmd\":\"stereo_dump\",\"count\":0,\"path\":\"shots\"}", "count must be 1..100"},
        {"{\"cmd\":\"stereo_dump\",\"count\":101,\"path\":\"shots\"}", "count must be 1..100"},
        {"{\"cmd\":\"stereo_dump\",\"count\":0}", "missing path"},
        {"{\"cmd\":\"stereo_dump\",\"path\":\"\"}", "missing path"},
        {"{\"cmd\":\"stereo_dump\",\"path\":\"../up\"}", "path refused (relative file name under the working directory)"},
        {"{\"cmd\":\"stereo_dump\",\"path\":\"a/b\"}", "path refused (relative file name under the working directory)"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(ask(c.line), std::string("{\"id\":0,\"ok\":false,\"error\":\"") + c.error + "\"}") << c.line;
    // The same folder name that two refused rows used is accepted once the count is in range, and
    // the folder is made at once.
    EXPECT_EQ(ask("{\"cmd\":\"stereo_dump\",\"count\":3,\"path\":\"shots\"}"), "{\"id\":0,\"ok\":true,\"count\":3}");
    EXPECT_TRUE(std::filesystem::is_directory("shots"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path / "outside"));
    const std::string s = ask("{\"cmd\":\"stereo_stats\"}");
    EXPECT_TRUE(has(s, "{\"id\":0,\"ok\":true,\"attempts\":0,")) << s;
    // Each hash is 64 bits written as 16 hex digits, so two eyes without a capture read as two
    // rows of 16 zeros.
    EXPECT_TRUE(has(s, "\"eye_hashes\":[\"0000000000000000\",\"0000000000000000\"]")) << s;
    EXPECT_TRUE(has(s, "\"captures\":[]}")) << s;
}

TEST_F(GeometryCommands, FrameTraceExportsChromeOnlyForTheLowerCaseWord)
{
    psx_frame_trace_set_enabled(1);
    // The upper-case word is echoed but not recognised, so the trace comes in its ordinary form,
    // which opens with its enabled member. The negative max is raised to 0.
    const std::string upper = ask("{\"cmd\":\"frame_trace\",\"format\":\"CHROME\",\"max\":-5}");
    EXPECT_TRUE(has(upper, "{\"id\":0,\"ok\":true,\"enabled\":1,")) << upper;
    EXPECT_TRUE(has(upper, "\"format\":\"CHROME\",\"max\":0,\"trace\":{\"enabled\":1,")) << upper;
    // Without max the reply shows the default of 240.
    const std::string chrome = ask("{\"cmd\":\"frame_trace\",\"format\":\"chrome\"}");
    EXPECT_TRUE(has(chrome, "\"format\":\"chrome\",\"max\":240,\"trace\":")) << chrome;
    // The format member only repeats the request; the missing enabled member is what shows that
    // the trace itself took the other form.
    EXPECT_FALSE(has(chrome, "\"trace\":{\"enabled\"")) << chrome;
    // Tracing is a global switch in the real layer, so it is turned off for the tests that follow.
    psx_frame_trace_set_enabled(0);
}

}  // namespace
