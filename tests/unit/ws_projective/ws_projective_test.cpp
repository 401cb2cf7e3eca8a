// ws_projective_test.cpp - the native-wide projective draw through the GP0
// path: which polygons the correction mode takes, the two triangles of a
// quad with their vertices, texture page and CLUT, and the VR mode's
// counters. The renderer's projected triangles and the plug-in counters are
// recorded by the fakes below; the precision layer's projection records come
// from a small table.
#include <string>
#include <vector>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_precise.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_render_recorder.h"
#include "psx_cycles.h"
#include "psx_gl.h"
#include "psx_mods.h"
#include "psx_pgxp.h"
#include "ws_test_support.h"

namespace {

// Feeds textured quads word by word into GP0 and checks which of them reach the projective
// renderer instead of the recording backend. The fakes stand in for the renderer, the counters and
// the precision layer, and share the variables below with the tests: quad() fills s_records, the
// GP0 path looks them up, and the results come back in s_triangles and s_counters. Records stay in
// the table until they are cleared, which matters when two quads use the same addresses.
struct FakeRecord { uint32_t address, native; float rec[4]; };
struct FakeTriangle { double v[3][8]; uint32_t page; int32_t clut_x, clut_y, raw, semi, perspective; };

std::vector<FakeRecord> s_records;
std::vector<FakeTriangle> s_triangles;
std::vector<std::string> s_counters;
int32_t s_supported = 1;

}  // namespace

int32_t gl_renderer_projective_supported(void) { return s_supported; }

// Copies the caller's vertices so that they can be checked after the call. The tests read slot 0
// as x, 2 as z, 3 as u and 5 as red scaled to 0..1.
void gl_renderer_draw_projected_triangle(const double v0[8], const double v1[8], const double v2[8], uint32_t page,
                                         int32_t clut_x, int32_t clut_y, int32_t raw, int32_t semi,
                                         int32_t perspective)
{
    FakeTriangle t{};
    for (int i = 0; i < 8; i++) {
        t.v[0][i] = v0[i];
        t.v[1][i] = v1[i];
        t.v[2][i] = v2[i];
    }
    t.page = page;
    t.clut_x = clut_x;
    t.clut_y = clut_y;
    t.raw = raw;
    t.semi = semi;
    t.perspective = perspective;
    s_triangles.push_back(t);
}

// The name is stored n times, so count() gets the total by comparing strings; an n of zero or less
// adds nothing.
void psx_mod_counter_add(const char* name, int64_t n)
{
    for (int64_t i = 0; i < n; i++) s_counters.emplace_back(name);
}

// Address and packet word must both match, and the first match wins. On a miss the result is 0 and
// out is left untouched.
int32_t pgxp_load_projection(uint32_t address, uint32_t native, float out[4])
{
    for (const FakeRecord& r : s_records)
        if (r.address == address && r.native == native) {
            for (int i = 0; i < 4; i++) out[i] = r.rec[i];
            return 1;
        }
    return 0;
}

namespace {

using namespace ws_test;

constexpr uint32_t kSource = 0x00030004;   // the command's first word in guest RAM
constexpr int32_t kSlotTexturedTriangle = 17;

// Packs y above x, each cut to 11 bits, so -1 becomes 0x7FF and 1023 is the largest positive
// coordinate.
uint32_t vertex(int32_t x, int32_t y) { return (static_cast<uint32_t>(y) & 0x7FF) << 16 | (static_cast<uint32_t>(x) & 0x7FF); }

class WsProjective : public WsTest {
protected:
    // The recorder is reset last so that calls made during set-up do not enter the counts.
    // s_supported is restored because one test clears it.
    void SetUp() override
    {
        WsTest::SetUp();
        s_records.clear();
        s_triangles.clear();
        s_counters.clear();
        s_supported = 1;
        gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_OPENGL);
        gpu_init();
        display(320);
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
        gpu_ws_configure(16, 9, 0, 0, 2);
        psx_mod_set_native_wide_projection_correction(1);
        gr_rec_reset();
    }
    // Switches off each mode a test may have turned on. This also runs when an ASSERT ends the
    // test early, so the render-pass flag cannot leak into the next test.
    void TearDown() override
    {
        gpu_render_projective_end();
        psx_mod_set_render_projective(0);
        g_psx_render_pass_active = 0;
        psx_mod_set_native_wide_projection_correction(0);
        gr_install_backend(nullptr, GR_KIND_SOFTWARE);
        WsTest::TearDown();
    }
    // A flat textured quad (command 2C or 2E) from guest RAM; vertex i has u = 10 i
    // and, unless skipped, a projection record (x, y, z, w) = (100 i, 50, 2, w).
    void quad(uint32_t cmd, const int32_t xs[4], float w, int skip_record = -1)
    {
        // After the command and its colour, vertex and texture words alternate. The CLUT sits in
        // the upper half of the first texture word and the texture page in that of the second.
        const uint32_t words[9] = {cmd << 24 | 0x808080, vertex(xs[0], 10), 0x1234u << 16 | 0, vertex(xs[1], 10),
                                   0x0128u << 16 | 10,   vertex(xs[2], 90), 20,                vertex(xs[3], 90),
                                   30};
        for (int i = 0; i < 4; i++) {
            if (i == skip_record) continue;
            // Vertex i is word 1 + 2i of the packet: vertex 1 is word 3, at 0x30004 + 12 =
            // 0x30010.
            const uint32_t wi = 1 + 2 * static_cast<uint32_t>(i);
            s_records.push_back({kSource + 4 * wi, words[wi], {100.0f * static_cast<float>(i), 50.0f, 2.0f, w}});
        }
        for (uint32_t i = 0; i < 9; i++) {
            // Only the command word carries a guest address, so the GP0 path has to derive the
            // vertex addresses from it to find the records.
            gpu_set_gp0_source(i == 0 ? kSource : 0xFFFFFFFFu);
            gpu_write_gp0(words[i]);
        }
    }
    static int count(const char* name)
    {
        int n = 0;
        for (const std::string& s : s_counters) n += s == name;
        return n;
    }
};

TEST_F(WsProjective, CorrectionLeavesInRangePolygonsToTheNormalPath)
{
    const int32_t xs[4] = {10, 300, 10, 300};
    quad(0x2C, xs, 1.0f);
    EXPECT_TRUE(s_triangles.empty());
    EXPECT_EQ(gr_rec_count_slot(kSlotTexturedTriangle), 2u) << "drawn by the normal path";
}

TEST_F(WsProjective, ClampedQuadIsDrawnAsTwoProjectedTriangles)
{
    // 1023 is where the GTE saturates a screen x, so the packet no longer tells where vertex 1
    // really lies; its record does.
    const int32_t xs[4] = {10, 1023, 10, 300};
    quad(0x2E, xs, 1.0f);
    ASSERT_EQ(s_triangles.size(), 2u);
    EXPECT_EQ(gr_rec_count_slot(kSlotTexturedTriangle), 0u) << "the normal path skipped";
    // Both triangles share the edge between vertices 1 and 2, and starting the second at 2 keeps
    // the same winding.
    const int order[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 3; k++) {
            const int i = order[t][k];
            SCOPED_TRACE(testing::Message() << "triangle " << t << " vertex " << k);
            EXPECT_DOUBLE_EQ(s_triangles[t].v[k][0], 100.0 * i);
            EXPECT_DOUBLE_EQ(s_triangles[t].v[k][2], 2.0);
            EXPECT_DOUBLE_EQ(s_triangles[t].v[k][3], 10.0 * i) << "u";
            EXPECT_NEAR(s_triangles[t].v[k][5], 128.0 / 255.0, 1e-12) << "r";
        }
    const FakeTriangle& t = s_triangles[0];
    EXPECT_EQ(t.page, 0x128u);
    // In the CLUT word 0x1234 the low six bits, 0x34, count steps of 16 pixels, and the rest,
    // 0x1234 >> 6 = 0x48, is the line.
    EXPECT_EQ(t.clut_x, 0x34 * 16);
    EXPECT_EQ(t.clut_y, 0x48);
    EXPECT_EQ(t.semi, 1) << "the page's mode for a semi-transparent command";
    EXPECT_EQ(t.raw, 0);
    EXPECT_EQ(t.perspective, 0) << "texture correction off";
    // Page word 0x0128 has 8 in its low four bits and 1 in bits 5 and 6. A polygon's page also
    // becomes GPU state, and that must happen although the normal path was skipped.
    EXPECT_EQ(g_gpu.texpage_x, 8u);
    EXPECT_EQ(g_gpu.semi_transparency, 1u);

    // A vertex nearer than the near limit needs the precise path too.
    s_triangles.clear();
    const int32_t in_range[4] = {10, 300, 10, 300};
    // The first quad's records are still in the table and win for vertices 0, 2 and 3, whose words
    // are unchanged. Only vertex 1, moved from x 1023 to 300, is found with w 3, and that alone is
    // enough.
    quad(0x2C, in_range, 3.0f);
    ASSERT_EQ(s_triangles.size(), 2u);
    EXPECT_EQ(s_triangles[0].semi, -1);
}

// The suffix of a miss counter is the index of the vertex without a record, and one such vertex
// keeps the whole quad from being projected. Counters add up over the test, so a draw count of 1
// after the third quad shows that the first two were not counted as drawn.
TEST_F(WsProjective, VrModeDrawsEveryPolygonAndCountsMisses)
{
    psx_mod_set_native_wide_projection_correction(0);
    psx_mod_set_render_projective(1);
    ASSERT_EQ(gpu_render_projective_begin(), 1);
    g_psx_render_pass_active = 1;

    const int32_t xs[4] = {10, 300, 10, 300};
    quad(0x2C, xs, 1.0f, 0);
    EXPECT_EQ(count("vr.projective.packet"), 1);
    EXPECT_EQ(count("vr.projective.miss0"), 1);
    EXPECT_TRUE(s_triangles.empty());

    // Without this the first quad's record for vertex 2 would still match, and the gap this quad
    // is meant to have would be filled.
    s_records.clear();
    quad(0x2C, xs, 1.0f, 2);
    EXPECT_EQ(count("vr.projective.miss2"), 1);

    s_records.clear();
    quad(0x2C, xs, 1.0f);
    ASSERT_EQ(s_triangles.size(), 2u) << "in range, drawn all the same";
    EXPECT_EQ(s_triangles[0].perspective, 1);
    EXPECT_EQ(count("vr.projective.draw"), 1);

    s_supported = 0;   // neither mode without projective triangles
    s_triangles.clear();
    s_records.clear();
    const int32_t clamped[4] = {10, 1023, 10, 300};
    quad(0x2C, clamped, 1.0f);
    EXPECT_TRUE(s_triangles.empty());
}

}  // namespace
