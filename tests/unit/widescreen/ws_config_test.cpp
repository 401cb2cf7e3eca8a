// The widescreen configuration and the native-wide geometry derived from it:
// squeeze ratios, per-side offsets, working and presented widths, the
// split-screen local viewport and its width evaluator, the manual view
// anchor, the site-list store and the wide target handed to the renderer.
#include <string>
#include <vector>

#include "gpu/gpu_render_recorder.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

// Adds nothing to WsTest; the separate name only groups these tests, so set-up and clean-up come
// from the base fixture.
class WsConfig : public WsTest {};

TEST_F(WsConfig, SqueezeRatioFollowsModeAndAspect)
{
    // An aspect of 0:0 is replaced by 4:3, which leaves stretch mode with a 1/1 ratio instead of a
    // division by zero.
    gpu_ws_configure(0, 0, 0, 0, 1);
    EXPECT_EQ(ws_cfg_num, 4);
    EXPECT_EQ(ws_cfg_den, 3);
    EXPECT_EQ(ws_xnum, 1);
    EXPECT_EQ(ws_xden, 1);
    EXPECT_EQ(ws_mode, 1);

    // The stretch ratio is 4:3 divided by the wanted aspect, in lowest terms: 16:9 gives (4 x 9) /
    // (3 x 16) = 36/48 = 3/4, and 21:9 gives 36/63 = 4/7. Modes 2 and 0 do not squeeze, so they
    // keep 1/1 even at 16:9.
    const struct { int32_t num, den, mode, xnum, xden; } ratios[] = {
        {16, 9, 1, 3, 4}, {21, 9, 1, 4, 7}, {16, 10, 1, 5, 6}, {16, 9, 2, 1, 1}, {16, 9, 0, 1, 1}};
    for (const auto& r : ratios) {
        gpu_ws_configure(r.num, r.den, 0, 0, r.mode);
        EXPECT_EQ(ws_xnum, r.xnum) << r.num << ":" << r.den << " mode " << r.mode;
        EXPECT_EQ(ws_xden, r.xden) << r.num << ":" << r.den << " mode " << r.mode;
    }
}

TEST_F(WsConfig, NativeWideOffsetsPerDisplayWidthAndAspect)
{
    // The offset is half the width gained over 4:3, rounded to nearest. At 16:9 a width of 320
    // grows by a third, 106.67, so each side gets 53.33, stored as 53; a width of 256 gives 42.67,
    // stored as 43.
    const struct { int32_t num, den, width, offset; } cases[] = {
        {16, 9, 256, 43}, {16, 9, 320, 53}, {16, 9, 368, 61}, {16, 9, 512, 85},
        {16, 9, 640, 107}, {21, 9, 320, 120}, {16, 10, 320, 32},
        {4, 3, 320, 0}, {5, 4, 320, 0},   // not wider than 4:3: nothing to add
    };
    for (const auto& c : cases) {
        // The display width is set first because configuring derives the offset from it.
        display(c.width);
        gpu_ws_configure(c.num, c.den, 0, 0, 2);
        EXPECT_EQ(ws_nw_configured_offset(), c.offset) << c.num << ":" << c.den << " at " << c.width;
        EXPECT_EQ(ws_nw_offset(), c.offset);
        EXPECT_EQ(gpu_ws_configured_x_reveal(), c.offset);
        EXPECT_EQ(ws_nw_extra(), 2 * c.offset);
        // The presented width is built from the rounded offset, not from the exact product: 320 +
        // 2 x 53 is 426, although 320 x 4 / 3 is nearer 427.
        EXPECT_EQ(ws_nw_present_width(), c.width + 2 * c.offset);
        EXPECT_EQ(gpu_ws_display_width(), c.width);
    }
    display(320);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_EQ(ws_nw_present_width(), 426);
    // Stretch mode has no native-wide frame.
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_configured_offset(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

static int native_scene(void) { return 1; }

TEST_F(WsConfig, NativeScenePredicateTurnsTheWideFrameOff)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    // The predicate is asked on top of the configuration: while it answers 1 the effective offset
    // and presented width fall back to the plain display, though mode 2 stays configured.
    gpu_ws_set_native_scene_predicate(native_scene);
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(ws_nw_offset(), 0);
    EXPECT_EQ(ws_nw_configured_offset(), 53);   // the configured value stays for the plug-in service
    EXPECT_EQ(ws_nw_present_width(), 320);
}

// A split screen at 16:9 on a 320-wide display, both halves seen lately.
static void split_screen(int32_t slot, uint32_t display_x)
{
    display(320, display_x);
    ws_local_viewport_cfg = 1;
    ws_local_viewport_slot = slot;
    // Both halves need a recent age for the layout to hold; 3 is accepted, while 9 on one side is
    // enough to drop it.
    split_recent_left_age = split_recent_right_age = 3;
}

TEST_F(WsConfig, LocalViewportLayout)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    split_screen(1, 64);
    EXPECT_EQ(ws_disp_w(), 160);
    // Each half is widened to the full presented width, so the offset is measured from 160 rather
    // than 320: (426 - 160) / 2 = 133 per side.
    EXPECT_EQ(ws_nw_configured_offset(), 133);
    int32_t x = -1, half = -1, target = -1, side = -1;
    ASSERT_EQ(ws_local_viewport_layout(&x, &half, &target, &side), 1);
    // Slot 1 is the right half, which starts half a display after the display's own x; slot 0
    // starts at that x itself.
    EXPECT_EQ(x, 64 + 160);
    EXPECT_EQ(half, 160);
    EXPECT_EQ(target, 426);
    EXPECT_EQ(side, 133);
    EXPECT_EQ(ws_disp_x(), 224);
    EXPECT_EQ(ws_nw_present_width(), 426);

    ws_local_viewport_slot = 0;
    EXPECT_EQ(ws_disp_x(), 64);

    // One half not seen for 9 frames: the whole display again.
    split_recent_right_age = 9;
    // The output pointers are optional, so a caller that only wants the yes or no answer can pass
    // null.
    EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ws_disp_w(), 320);
    EXPECT_EQ(ws_nw_configured_offset(), 53);
}

TEST_F(WsConfig, LocalViewportStateGate)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    split_screen(0, 0);
    const uint32_t gate = 0x80010000;
    poke32(gate, 7);
    gpu_ws_set_local_viewport_state_gate(gate, nullptr, 0);   // count 0: always passes
    EXPECT_EQ(ws_disp_w(), 160);

    // With a list, the guest word must equal one of its values: 7 passes, and changing the word to
    // 4 restores the full width without configuring again, so the gate is read at query time.
    const int32_t values[] = {3, 7};
    gpu_ws_set_local_viewport_state_gate(gate, values, 2);
    EXPECT_EQ(ws_disp_w(), 160);
    poke32(gate, 4);
    EXPECT_EQ(ws_disp_w(), 320);
}

TEST_F(WsConfig, LocalViewportWidthEvaluator)
{
    // The evaluator only widens in stretch mode, and only for a width equal to half the display;
    // other inputs come back unchanged.
    gpu_ws_configure(16, 9, 0, 0, 1);
    split_screen(0, 0);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214u);   // ceil(160 x 4 / 3)
    EXPECT_EQ(psx_ws_local_viewport_width(159), 159u);   // not half the display
    EXPECT_EQ(psx_ws_local_viewport_width(0), 0u);
    // An old age on a single half is enough to return the guest's width, as in the layout test.
    split_recent_left_age = 200;
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u);
    split_recent_left_age = 0;
    gpu_ws_configure(16, 9, 0, 0, 2);                    // native wide: the guest's value
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u);
}

TEST_F(WsConfig, ManualViewAnchorClampsToTheOffset)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_manual_view_anchor(1, 1000);
    // The anchor is limited to the offset, so 1000 becomes 53. The left reveal is offset plus
    // shift, 53 + 53 = 106, and the right is offset minus shift, 0; the two add up to the full
    // extra width of 106.
    const int32_t expect[5] = {106, 0, 53, 0, 0};
    for (int i = 0; i < 5; i++) EXPECT_EQ(ws_view[i], expect[i]) << i;
    gpu_ws_set_manual_view_anchor(1, -20);
    // A negative shift moves the reveal to the right side: 53 - 20 = 33 on the left and 53 + 20 =
    // 73 on the right.
    EXPECT_EQ(ws_view[0], 33);
    EXPECT_EQ(ws_view[1], 73);
    EXPECT_EQ(ws_view[2], -20);
    gpu_ws_set_manual_view_anchor(0, 0);
    EXPECT_EQ(ws_view_frame, -1);
}

TEST_F(WsConfig, SiteListStoreCapsSortsAndDropsDuplicates)
{
    std::vector<uint32_t> in;
    // The addresses run downwards and wrap, so the input is both unsorted and repetitive.
    for (uint32_t i = 0; i < 300; i++) in.push_back(0x80100000u + 4 * ((299 - i) % 200));   // 100 repeats
    uint32_t dest[256];
    StderrCapture cap;
    // The cap counts raw inputs before duplicates are dropped, which is why the warning appears
    // although only 200 distinct sites exist.
    const int32_t n = ws_explicit_store(dest, in.data(), 300, "screen_x_sites");
    const std::string err = cap.take();
    EXPECT_EQ(err,
              "[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay "
              "vanilla in interpreted code\n");
    // The first 256 inputs: offsets 299..100 (200 values) then 99..44 again.
    ASSERT_EQ(n, 200);
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(dest[i], 0x00100000u + 4 * static_cast<uint32_t>(i)) << i;

    // Addresses are reduced to physical form before comparison, so the first two entries are one
    // site, and the third, from another segment, sorts ahead of it.
    const uint32_t one[] = {0x00100004, 0x80100004, 0xA0100000};
    EXPECT_EQ(ws_explicit_store(dest, one, 3, "x"), 2);
    EXPECT_EQ(dest[0], 0x00100000u);
    EXPECT_EQ(dest[1], 0x00100004u);
    EXPECT_EQ(ws_explicit_store(dest, nullptr, 5, "x"), 0);
}

TEST_F(WsConfig, FlagSettersStoreZeroOrOne)
{
    EXPECT_EQ(gpu_ws_set_nw_hud_tag_rects(5), 1);
    gpu_ws_set_local_view_only(-3);
    EXPECT_EQ(gpu_ws_local_view_only(), 1);
    gpu_ws_set_nw_left_hud_packet_range(0x80100000, 0xA0100010);
    EXPECT_EQ(ws_nw_left_hud_packet_lo, 0x00100000u);
    EXPECT_EQ(ws_nw_left_hud_packet_hi, 0x00100010u);
    // The gate holds at most 16 values: a count of 20 is cut to 16 and a negative count becomes 0.
    const int32_t many[20] = {1, 2, 3};
    gpu_ws_set_gameplay_state_gate(0x80020000, many, 20);
    EXPECT_EQ(ws_gameplay_state_value_count, 16);
    gpu_ws_set_gameplay_state_gate(0x80020000, many, -4);
    EXPECT_EQ(ws_gameplay_state_value_count, 0);
    gpu_ws_set_nw_hud_tag_rects(0);
}

TEST_F(WsConfig, SyncTargetOnTheRecordingBackend)
{
    // The recorder must be in place before configuring, since the calls under test are made from
    // inside gpu_ws_configure.
    gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_SOFTWARE);
    gr_rec_reset();
    // Calls are looked up by slot number, so these values must stay in step with the recorder's
    // numbering.
    constexpr int32_t CONFIGURE = 33, SET_VIEW = 34, SET_TARGET = 35, DISABLE = 36;
    gpu_ws_configure(16, 9, 0, 0, 2);   // display at x 0, the draw area starts there
    const GrRecordedCall* c = gr_rec_last_slot(CONFIGURE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->a[0], 426);
    EXPECT_EQ(c->a[1], 53);
    const GrRecordedCall* t = gr_rec_last_slot(SET_TARGET);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->a[0], 0);
    EXPECT_EQ(gr_rec_count_slot(DISABLE), 0u);

    // Clearing the log makes the counts below cover only the switch to mode 0.
    gr_rec_reset();
    gpu_ws_configure(16, 9, 0, 0, 0);   // off: no wide view, no target
    const GrRecordedCall* v = gr_rec_last_slot(SET_VIEW);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->a[0], 0);
    EXPECT_EQ(gr_rec_count_slot(DISABLE), 1u);
    EXPECT_EQ(gr_rec_count_slot(CONFIGURE), 0u);
    // Takes the recorder out again so that later tests do not draw into it.
    gr_install_backend(nullptr, GR_KIND_SOFTWARE);
}

}  // namespace
