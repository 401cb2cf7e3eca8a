// gl_scale_test.cpp - the internal scale's pure arithmetic: the settings
// that bound it, the clamp of the request, the high-resolution window
// choice with the status line bring-up prints, the largest scale the GPU
// allows, and the scale record while the pipeline is up and down.
#include <gtest/gtest.h>

#include <string>

#include "gl_internal.h"

namespace {

constexpr uint64_t MIB = 1048576ull;
// The budget that also applies when the setting is absent or rejected.
constexpr uint64_t GIB2 = 2048 * MIB;

TEST(GlScale, ClampAndWindowChoice)
{
    // A dim of 0 means the texture limit is unknown and a budget of 0 means no memory limit. At 1x
    // the full surface is 1024 x 512, so a limit of 8192 stops it at 8192 / 1024 = 8, while a
    // window tile of 512 rows still reaches 8192 / 512 = 16.
    const struct {
        const char* why;
        int32_t req, dim;
        uint64_t budget;
        int32_t mode;
        int32_t hr, out, hiw, reason;
        const char* line;   // null: none
    } cases[] = {
        {"above the ceiling with no budget: only the ceiling, no window (32 is not above 32)", 40, 32768, 0,
         GL_HIRES_WINDOW_AUTO, 32, 32, 0, GL_SCALE_CLAMP_CEILING,
         "vandrosel: GL internal scale 40x clamped to 32x (ceiling ; GPU max texture 32768, budget 0 MiB)\n"},
        {"D 8192: the full surface stops at 8, a window holds 16", 16, 8192, GIB2, GL_HIRES_WINDOW_AUTO, 1, 16, 1, 0,
         "vandrosel: GL internal scale 16x: the full-VRAM surface stops at 8x here (GPU max texture 8192, budget "
         "2048 MiB); keeping VRAM at 1x and the displayed area at 16x (high-resolution window)\n"},
        {"the same with the window off keeps 8x", 16, 8192, GIB2, GL_HIRES_WINDOW_OFF, 8, 8, 0, GL_SCALE_CLAMP_TEXTURE,
         "vandrosel: GL internal scale 16x clamped to 8x (texture limit ; GPU max texture 8192, budget 2048 MiB)\n"},
        {"D 4096 with the window off turns 8 into 4", 8, 4096, GIB2, GL_HIRES_WINDOW_OFF, 4, 4, 0,
         GL_SCALE_CLAMP_TEXTURE,
         "vandrosel: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, budget 2048 MiB)\n"},
        {"D 4096 in automatic mode: VRAM at 1x, the display at 8x", 8, 4096, GIB2, GL_HIRES_WINDOW_AUTO, 1, 8, 1, 0,
         "vandrosel: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 4096, budget "
         "2048 MiB); keeping VRAM at 1x and the displayed area at 8x (high-resolution window)\n"},
        {"a 64 MiB budget: the surface stops at 4, a window at 7, below the request", 8, 0, 64 * MIB,
         GL_HIRES_WINDOW_AUTO, 1, 7, 1, GL_SCALE_CLAMP_TEXTURE,
         "vandrosel: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 0, budget 64 "
         "MiB); keeping VRAM at 1x and the displayed area at 7x (high-resolution window)\n"},
        {"the same with the window off names the budget", 8, 0, 64 * MIB, GL_HIRES_WINDOW_OFF, 4, 4, 0,
         GL_SCALE_CLAMP_BUDGET,
         "vandrosel: GL internal scale 8x clamped to 4x (memory budget ; GPU max texture 0, budget 64 MiB)\n"},
        {"both limits at once", 8, 2048, 16 * MIB, GL_HIRES_WINDOW_OFF, 2, 2, 0,
         GL_SCALE_CLAMP_TEXTURE | GL_SCALE_CLAMP_BUDGET,
         "vandrosel: GL internal scale 8x clamped to 2x (texture limit memory budget ; GPU max texture 2048, budget "
         "16 MiB)\n"},
        {"a forced window even where the full surface fits", 4, 16384, GIB2, GL_HIRES_WINDOW_FORCED, 1, 4, 1, 0,
         "vandrosel: GL internal scale 4x: the full-VRAM surface stops at 4x here (GPU max texture 16384, budget "
         "2048 MiB); keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"},
        {"a fitting request prints nothing", 4, 16384, GIB2, GL_HIRES_WINDOW_AUTO, 4, 4, 0, 0, nullptr},
        {"1x never takes the window, even forced", 1, 256, GIB2, GL_HIRES_WINDOW_FORCED, 1, 1, 0, 0, nullptr},
        {"a request below 1 is 1x without a line", 0, 16384, GIB2, GL_HIRES_WINDOW_AUTO, 1, 1, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const GlScaleDecision d = gl_scale_decide(c.req, c.dim, c.budget, c.mode);
        // hr is the scale of the VRAM surface and out that of the displayed picture. They differ
        // only when the window is taken, and then hr is 1.
        EXPECT_EQ(d.hr_scale, c.hr);
        EXPECT_EQ(d.out_scale, c.out);
        EXPECT_EQ(d.hiw, c.hiw);
        // A window that meets the request reports no clamp, even though the full surface would not
        // fit: 16x at 8192 gives reason 0. The 64 MiB window reaches only 7 of 8 and so does
        // report one.
        EXPECT_EQ(d.clamp_reason, c.reason);
        char line[512];
        // The buffer is compared even when the function returns 0, so it must be left as an empty
        // string in that case.
        const int32_t has = gl_scale_decision_line(&d, c.req, c.dim, c.budget, line, sizeof line);
        EXPECT_EQ(has, c.line ? 1 : 0);
        EXPECT_EQ(std::string(line), std::string(c.line ? c.line : ""));
    }
}

TEST(GlScale, BudgetSetting)
{
    // Whole MiB in plain digits. Unset takes the default silently, while bad text takes the same
    // default and is flagged. The overflow check looks at the value before each further digit:
    // 100000000 is still 10000000 at that point and passes, but 1000000000 is already 100000000,
    // above 16777216, and is rejected.
    const struct {
        const char* text;
        uint64_t bytes;
        int32_t rejected;
    } cases[] = {
        {nullptr, GIB2, 0},
        {"", GIB2, 1},
        {"0", 0, 0},                                 // no memory limit
        {"256", 256 * MIB, 0},
        {"512MB", GIB2, 1},                          // unit suffixes are not digits
        {"100000000", 100000000ull * MIB, 0},        // passes 16,777,216 only at its last digit
        {"1000000000", GIB2, 1},                     // a digit after passing it
        {"16777217", 16777217ull * MIB, 0},
        {"-5", GIB2, 1},
        {" 5", GIB2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        // Starts at a value that is neither answer, so the parser has to write the flag on success
        // as well.
        int32_t rejected = -1;
        EXPECT_EQ(gl_scale_parse_budget(c.text, &rejected), c.bytes);
        EXPECT_EQ(rejected, c.rejected);
    }
}

TEST(GlScale, DimensionAndWindowSettings)
{
    // A gpu of 0 means the limit is unknown. A value above the GPU's own is accepted without
    // effect and not flagged. Unlike in the budget setting, 0 is rejected here.
    const struct {
        const char* text;
        int32_t gpu, dim, rejected;
    } dims[] = {
        {nullptr, 16384, 16384, 0}, {"65536", 16384, 16384, 0},   // only lowers a known limit
        {"4096", 16384, 4096, 0},   {"4096", 0, 4096, 0},         // or replaces an unknown one
        {"0", 16384, 16384, 1},     {"-1", 16384, 16384, 1},
        {"4k", 16384, 16384, 1},    {"", 8192, 8192, 1},
    };
    for (const auto& c : dims) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        int32_t rejected = -1;
        // Rejected text leaves the GPU's own limit in force.
        EXPECT_EQ(gl_scale_parse_max_dim(c.text, c.gpu, &rejected), c.dim);
        EXPECT_EQ(rejected, c.rejected);
    }
    // The first character is enough to decide: "10" counts as 1 and "0ff" as 0, while text
    // starting with neither is automatic.
    EXPECT_EQ(gl_scale_parse_hires_window(nullptr), GL_HIRES_WINDOW_AUTO);
    EXPECT_EQ(gl_scale_parse_hires_window(""), GL_HIRES_WINDOW_AUTO);
    EXPECT_EQ(gl_scale_parse_hires_window("yes"), GL_HIRES_WINDOW_AUTO);
    EXPECT_EQ(gl_scale_parse_hires_window("1"), GL_HIRES_WINDOW_FORCED);
    EXPECT_EQ(gl_scale_parse_hires_window("10"), GL_HIRES_WINDOW_FORCED);
    EXPECT_EQ(gl_scale_parse_hires_window("0"), GL_HIRES_WINDOW_OFF);
    EXPECT_EQ(gl_scale_parse_hires_window("0ff"), GL_HIRES_WINDOW_OFF);
}

TEST(GlScale, LargestScaleTheGpuAllows)
{
    // The better of the full surface and the window counts, up to 32. With 4096 the surface allows
    // 4 but a 512-row tile 4096 / 512 = 8. The results here are all powers of two: 64 MiB gives 4,
    // although gl_scale_decide finds a window at 7 for the same budget.
    const struct {
        int32_t dim;
        uint64_t budget;
        int32_t n;
    } cases[] = {
        {8192, GIB2, 16},       // the full surface allows 8, a 512-row window tile 16
        {16384, 256 * MIB, 32}, // the full surface allows 8, the window 32
        {0, 0, 32},
        {0, 64 * MIB, 4},
        {0, MIB, 1},
        {4096, 0, 8},
        {1000, 0, 1},
        {65536, 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dim) + " / " + std::to_string(c.budget >> 20) + " MiB");
        EXPECT_EQ(gl_scale_gpu_allows(c.dim, c.budget), c.n);
    }
}

GlScaleState up_state(void)
{
    // The braces zero every field not set below, so the state starts with no tiles and a tile
    // count of 0.
    GlScaleState st{};
    st.req_scale = 8;
    st.out_scale = 8;
    st.hr_scale = 1;
    st.hr_alloc = 1;
    st.max_dim = 8192;
    st.clamp_reason = 0;
    st.alloc_retries = 1;
    st.budget = GIB2;
    st.window_w = 1280;
    st.window_h = 960;
    st.raster_ok = 1;
    st.hiw = 1;
    st.alloc_scale = 4;
    return st;
}

TEST(GlScale, RecordWhileUpAndDown)
{
    GlScaleInfo i{};
    GlScaleState st = up_state();
    gl_scale_info_fill(&st, &i);
    EXPECT_EQ(i.req_scale, 8);
    EXPECT_EQ(i.out_scale, 8);
    // Worked out from the limits, not from the request of 8: a texture limit of 8192 with 2 GiB
    // allows 16.
    EXPECT_EQ(i.gpu_max_scale, 16);
    EXPECT_EQ(i.gl_max_dim, 8192);
    EXPECT_EQ(i.alloc_retries, 1);
    EXPECT_EQ(i.budget_mib, 2048);
    // The surface is 1024 x 512 times its allocated scale, here 1, and not times the output scale
    // of 8.
    EXPECT_EQ(i.surface_w, 1024);
    EXPECT_EQ(i.surface_h, 512);
    EXPECT_EQ(i.window_w, 1280);
    EXPECT_EQ(i.hr_scale, 1);
    EXPECT_EQ(i.hiw, 1);
    EXPECT_EQ(i.hiw_tiles, 0);
    EXPECT_EQ(i.hiw_tile_w, 0);   // no tiles: no tile fields
    EXPECT_EQ(i.hiw_mib, 0);
    EXPECT_EQ(i.dyn_ceiling, 4);

    // With the pipeline down, what describes live surfaces reads 0, while the request and the
    // limits are still reported. The record is reused from above, so each of these zeros must
    // really be written over an old value.
    st.raster_ok = 0;
    st.max_dim = 16384;
    st.budget = 256 * MIB;
    gl_scale_info_fill(&st, &i);
    EXPECT_EQ(i.out_scale, 0);
    EXPECT_EQ(i.surface_w, 0);
    EXPECT_EQ(i.surface_h, 0);
    EXPECT_EQ(i.hr_scale, 0);
    EXPECT_EQ(i.dyn_ceiling, 0);
    EXPECT_EQ(i.req_scale, 8);
    EXPECT_EQ(i.gl_max_dim, 16384);
    EXPECT_EQ(i.budget_mib, 256);
    // Follows the limits changed above, even with the pipeline down.
    EXPECT_EQ(i.gpu_max_scale, 32);
}

TEST(GlScale, RecordReportsTheTileOfTheLastPresent)
{
    // The first two numbers are the columns a tile covers, from x0 up to x1. The state only points
    // at this array, which must therefore outlive each fill.
    const HiresWindowTile tiles[2] = {{0, 320, 1, 2, 3}, {320, 640, 4, 5, 6}};
    GlScaleState st = up_state();
    st.tiles = tiles;
    st.hiw_n = 2;
    st.hiw_grows = 3;
    // A tile counts as covering the last present only if it holds the whole span: 256 to 384
    // crosses the border at 320, so neither does and the first tile is reported.
    const struct {
        const char* why;
        int32_t x0, x1, tile_x;
    } cases[] = {{"covered by the second tile", 320, 640, 320},
                 {"covered by the first tile", 0, 256, 0},
                 {"covered by none: the first", 256, 384, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        st.last_x0 = c.x0;
        st.last_x1 = c.x1;
        GlScaleInfo i{};
        gl_scale_info_fill(&st, &i);
        EXPECT_EQ(i.hiw_tile_x, c.tile_x);
        EXPECT_EQ(i.hiw_tile_w, 320);
        // Tile texture sizes use the output scale: 320 x 8 = 2560 columns and 512 x 8 = 4096 rows.
        EXPECT_EQ(i.hiw_tile_tex_w, 2560);
        EXPECT_EQ(i.hiw_tile_tex_h, 4096);
        EXPECT_EQ(i.hiw_tiles, 2);
        EXPECT_EQ(i.hiw_grows, 3);
        // The factor 64 is scale 8 times 8 bytes per texel, so one tile takes 2560 x 4096 x 8
        // bytes = 80 MiB.
        EXPECT_EQ(i.hiw_mib, 160);   // 2 x 320 columns x 64 x 4096 bytes
    }
}

}  // namespace
