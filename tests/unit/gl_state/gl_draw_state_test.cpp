// gl_draw_state_test.cpp - the state-setting slots of the "opengl" backend
// table and the settings stored before bring-up, without a GL context: what
// each stores, clamps and forwards, and the textured-batching policy.
#include <gtest/gtest.h>

#include "gl_internal.h"
#include "gpu/gpu_sw_renderer.h"

namespace {

TEST(GlDrawState, TableShape)
{
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    EXPECT_STREQ(GL_BACKEND.name, "opengl");
    // Reads the table as a plain array of pointers from init onwards, so it holds only while the
    // slots are pointer-sized members laid out back to back with init first. Slot numbers count
    // from 1, hence i + 1 in the trace and in the two exceptions.
    const auto* slots = reinterpret_cast<void* const*>(&GL_BACKEND.init);
    for (int i = 0; i < GR_SLOT_COUNT; i++) {
        SCOPED_TRACE(i + 1);
        if (i + 1 == 42 || i + 1 == 43) EXPECT_EQ(slots[i], nullptr);   // the recording table's own
        else EXPECT_NE(slots[i], nullptr);
    }
}

// Weights and depths are stored as given, but only three positive values
// make the next triangle's group valid.
TEST(GlDrawState, PerTriangleGroups)
{
    // The valid row sits between two invalid ones, so the flag has to go 0, 1, 0: the
    // negative-weight row also shows that a group left valid by the previous call is cleared.
    const struct {
        const char* why;
        int32_t enable;
        float a, b, c;
        int32_t valid;
    } cases[] = {
        {"a zero weight", 1, 1.0f, 0.0f, 2.0f, 0},
        {"all positive", 1, 0.5f, 1.0f, 2.0f, 1},
        {"a negative weight", 1, 1.0f, 1.0f, -2.0f, 0},
        {"disabled", 0, 1.0f, 1.0f, 1.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both setters get the same input. The values are stored even when the group is invalid,
        // so the flag alone says whether they may be used; the depth setter also returns that
        // flag.
        GL_BACKEND.set_perspective_triangle(c.enable, c.a, c.b, c.c);
        EXPECT_EQ(s_pq_valid, c.valid);
        EXPECT_FLOAT_EQ(s_pq[0], c.a);
        EXPECT_FLOAT_EQ(s_pq[1], c.b);
        EXPECT_FLOAT_EQ(s_pq[2], c.c);
        EXPECT_EQ(GL_BACKEND.set_depth_triangle(c.enable, c.a, c.b, c.c), c.valid);
        EXPECT_EQ(s_pz_valid, c.valid);
        EXPECT_FLOAT_EQ(s_pz[1], c.b);
    }

    // Coordinates are 16.16 fixed point, given as x, y for each corner: (20 << 16) + 32768 is
    // 20.5, and a raw 1 is the smallest step, 1/65536. The -3 is negated after the shift, which
    // keeps a negative number out of the shift.
    GL_BACKEND.set_precise_triangle(1, 10 << 16, (20 << 16) + 32768, -(3 << 16), 0, 65536 * 1023, 1);
    EXPECT_EQ(s_pc_valid, 1);
    EXPECT_FLOAT_EQ(s_pc_x[0], 10.0f);
    EXPECT_FLOAT_EQ(s_pc_y[0], 20.5f);
    EXPECT_FLOAT_EQ(s_pc_x[1], -3.0f);
    EXPECT_FLOAT_EQ(s_pc_x[2], 1023.0f);
    EXPECT_FLOAT_EQ(s_pc_y[2], 1.0f / 65536.0f);

    // A triangle consumes all of them.
    static uint16_t vram[1024 * 512];
    // The array is static, so it starts zeroed and outlives the test; the backend draws into it,
    // as the last check shows.
    GL_BACKEND.init(vram);
    GL_BACKEND.set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    GL_BACKEND.set_depth_triangle(1, 1.0f, 1.0f, 1.0f);
    // Set by hand, as the other three groups are already valid: the precise one still from the
    // call above, the other two from the lines before.
    s_projected_uv_valid = 1;
    GL_BACKEND.draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    // One sum covers four 0-or-1 flags, so a single group that survives the draw makes it non-zero
    // and cannot leak into the next triangle.
    EXPECT_EQ(s_pc_valid + s_pq_valid + s_pz_valid + s_projected_uv_valid, 0);
    EXPECT_EQ(vram[0], 0x7FFF);   // drawn into the CPU-visible VRAM
}

TEST(GlDrawState, SlotsStoreAndClamp)
{
    // The request is clamped to 1..32 and the return value is the scale really stored, so 0 gives
    // 1 and 40 gives 32.
    EXPECT_EQ(GL_BACKEND.set_scale(0), 1);
    EXPECT_EQ(s_req_scale, 1);
    EXPECT_EQ(GL_BACKEND.set_scale(40), 32);
    EXPECT_EQ(GL_BACKEND.set_scale(4), 4);
    EXPECT_EQ(s_req_scale, 4);
    EXPECT_EQ(sw_renderer_scale(), 1);   // the software copy stays at 1x

    // An unknown filter falls back to 0 and is not clamped to the highest one, 3.
    EXPECT_EQ(GL_BACKEND.set_texture_filter(5), 0);
    EXPECT_EQ(GL_BACKEND.set_texture_filter(3), 3);
    EXPECT_EQ(GL_BACKEND.texture_filter(), 3);
    // The software rasteriser does not get the same number: filter 3 reaches it as 1.
    EXPECT_EQ(sw_texture_filter(), 1);
    GL_BACKEND.set_texture_filter(0);

    GL_BACKEND.set_semi_transparency(1, 7);
    EXPECT_EQ(s_semi_en, 1);
    EXPECT_EQ(s_semi_mode, 3);

    // Four packed 5-bit fields, lowest bits first: mask x, mask y, offset x, offset y. Each gets a
    // different value except the first and last, so swapped neighbours would show.
    GL_BACKEND.set_texture_window(0x1F | (2 << 5) | (3 << 10) | (31u << 15));
    EXPECT_EQ(s_tw_mask_x, 31);
    EXPECT_EQ(s_tw_mask_y, 2);
    EXPECT_EQ(s_tw_off_x, 3);
    EXPECT_EQ(s_tw_off_y, 31);

    // Any non-zero value must become exactly 1, here 5.
    GL_BACKEND.set_dither(5);
    EXPECT_EQ(s_dither_bit, 1);
    GL_BACKEND.set_dither(0);
    EXPECT_EQ(s_dither_bit, 0);

    // The drawing area is kept as given; its read-back is the software rasteriser's clamped one.
    GL_BACKEND.set_draw_area(-5, 10, 2000, 600);
    EXPECT_EQ(s_area_x1, -5);
    EXPECT_EQ(s_area_x2, 2000);
    int32_t x1, y1, x2, y2;
    // Each edge is limited to the 1024 x 512 VRAM: -5 becomes 0, 2000 becomes 1023, 600 becomes
    // 511, and 10 passes unchanged.
    GL_BACKEND.get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 10);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 511);
    // The state is global to the test program, so the full area is put back.
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);

    GL_BACKEND.set_draw_offset(-12, 7);
    EXPECT_EQ(s_off_x, -12);
    EXPECT_EQ(s_off_y, 7);
}

TEST(GlDrawState, DrawAreaChangeAsksForADepthClearOnlyAfterDepthWasUsed)
{
    // Starts from a known area, so that the next call is a real change, and then drops any clear
    // request that earlier calls left behind.
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    s_depth_need_clear = 0;
    GL_BACKEND.set_draw_area(0, 0, 511, 255);
    EXPECT_EQ(s_depth_need_clear, 0);
    // Stands for an earlier draw with depth. From here on a changed rectangle must request the
    // clear, while repeating the current one must not.
    s_depth_used = 1;
    GL_BACKEND.set_draw_area(0, 0, 511, 255);   // unchanged
    EXPECT_EQ(s_depth_need_clear, 0);
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(s_depth_need_clear, 1);
    EXPECT_EQ(s_depth_need_reason, 1);
    s_depth_used = 0;
}

TEST(GlDrawState, SettingsStoredBeforeBringUp)
{
    // With a context the setters could do more than store, so the test stops here if one exists.
    ASSERT_EQ(s_ctx, nullptr);
    const struct {
        // Anisotropy is clamped to 1..16 and kept even while the setting is disabled: {0, 99}
        // stores 16 with LOD off. An enable of 2 reads back as 1.
        int32_t enable, aniso, lod, stored;
    } lods[] = {{1, 0, 1, 1}, {1, -3, 1, 1}, {0, 99, 0, 16}, {2, 8, 1, 8}};
    for (const auto& c : lods) {
        gl_renderer_set_texture_lod(c.enable, c.aniso);
        EXPECT_EQ(gl_renderer_texture_lod(), c.lod);
        EXPECT_EQ(gl_renderer_anisotropy(), c.stored);
    }
    gl_renderer_set_accurate_blending(0);
    EXPECT_EQ(gl_renderer_accurate_blending(), 0);
    gl_renderer_set_accurate_blending(5);
    EXPECT_EQ(gl_renderer_accurate_blending(), 1);
    // Unknown modes turn dithering off; 7 becomes 0, not the nearest valid mode.
    for (int32_t mode : {3, -1, 7}) {
        gl_renderer_set_dithering(mode);
        EXPECT_EQ(gl_renderer_dithering(), 0) << mode;
    }
    gl_renderer_set_dithering(2);
    EXPECT_EQ(gl_renderer_dithering(), 2);
    gl_renderer_set_dithering(1);
    EXPECT_EQ(gl_renderer_set_texture_window_batching(9), 1);
    EXPECT_EQ(gl_renderer_get_texture_window_batching(), 1);
    EXPECT_EQ(gl_renderer_set_texture_window_batching(0), 0);
}

TEST(GlDrawState, TexturedBatchingPolicy)
{
    // semi is -1 for opaque or a blend mode from 0 to 3. Without the mask check, modes 0, 1 and 3
    // share class 4, so they can be batched together, while mode 2 keeps its own class.
    const struct {
        const char* why;
        int32_t semi, check, bank;
        int32_t cls, unbatchable;
    } cases[] = {
        {"opaque", -1, 0, 0, -1, 0},
        {"mode 0 shares the dual-source class", 0, 0, 1, 4, 0},
        {"mode 1", 1, 0, 1, 4, 0},
        {"mode 2 has no dual-source form", 2, 0, 1, 2, 0},
        {"mode 3", 3, 0, 1, 4, 0},
        {"mask check keeps the console's mode", 3, 1, 1, 3, 0},
        {"semi-transparent without a batchable bank is drawn alone", 1, 0, 0, 4, 1},
        {"opaque never needs the bank", -1, 1, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const GlBatchClass k = gl_batch_classify(c.semi, c.check, c.bank);
        EXPECT_EQ(k.cls, c.cls);
        EXPECT_EQ(k.unbatchable, c.unbatchable);
    }
    EXPECT_STREQ(gl_batch_policy_name(), "LLE");
    // The other policy is called directly, since LLE is the one in force. It puts opaque triangles
    // in class 4 as well, where LLE gives -1, and it still marks a semi-transparent one without a
    // bank as unbatchable.
    const GlBatchClass hle = gl_batch_policy_hle(-1, 0, 0);
    EXPECT_EQ(hle.cls, 4);
    EXPECT_EQ(hle.unbatchable, 0);
    EXPECT_EQ(gl_batch_policy_hle(2, 0, 0).cls, 2);
    EXPECT_EQ(gl_batch_policy_hle(2, 0, 0).unbatchable, 1);
}

// Without a pipeline the banks are unsupported; bank 0 (VRAM) is always accepted.
TEST(GlDrawState, TextureBanksWithoutThePipeline)
{
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    // A refused bank returns 0 and must leave no bank texture selected, which the last check
    // confirms.
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0x10000), 1);   // low 16 bits 0
    EXPECT_EQ(s_selected_bank_tex, 0u);
}

}  // namespace
