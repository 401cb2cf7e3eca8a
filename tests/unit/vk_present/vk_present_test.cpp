// vk_present_test.cpp - the Vulkan presenter: its fitting, placement and
// statistics rules as pure functions, and on the offscreen present target
// what each present records and shows, overlays included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "vk_test_support.h"

using namespace vkr;

namespace {

//---- pure rules ------------------------------------------------------------------------------------------

TEST(VkPresentRules, LetterboxAndPillarbox)
{
    // The wanted rectangles hold edges, not sizes. On 1920 x 1080 a 4:3 picture is 1080 x 4 / 3 =
    // 1440 wide, which leaves (1920 - 1440) / 2 = 240 on each side, so x runs from 240 to 1680. On
    // 1280 x 1024 it is 1280 x 3 / 4 = 960 high, with bars of 32. The zero numerator in the last
    // row must give the first row's result.
    const struct {
        const char* why;
        int32_t num, den, w, h;
        VkPresentRect want;
    } cases[] = {
        {"4:3 on 16:9 is pillarboxed", 4, 3, 1920, 1080, {240, 0, 1680, 1080}},
        {"4:3 on 5:4 is letterboxed", 4, 3, 1280, 1024, {0, 32, 1280, 992}},
        {"16:9 on 16:9 fills", 16, 9, 1920, 1080, {0, 0, 1920, 1080}},
        {"an invalid aspect is 4:3", 0, 9, 1920, 1080, {240, 0, 1680, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const VkPresentRect r = vk_letterbox(c.num, c.den, c.w, c.h);
        EXPECT_EQ(r.x0, c.want.x0);
        EXPECT_EQ(r.y0, c.want.y0);
        EXPECT_EQ(r.x1, c.want.x1);
        EXPECT_EQ(r.y1, c.want.y1);
    }
    // A 320 x 224 CPU frame in a 960-line 4:3 area keeps a 240-line frame's scale, centred.
    const VkPresentRect area{0, 60, 1280, 1020};
    // The area is 960 lines for 240, so 224 lines take 960 x 224 / 240 = 896. The 64 lines left
    // over split into 32 above and 32 below, while the x edges stay those of the area.
    const VkPresentRect r = vk_cpu_frame_rect(area, 224);
    EXPECT_EQ(r.y1 - r.y0, 896);
    EXPECT_EQ(r.y0, 60 + 32);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.x1, 1280);
    const VkPresentRect full = vk_cpu_frame_rect(area, 240);
    EXPECT_EQ(full.y1 - full.y0, 960);
}

TEST(VkPresentRules, OverlayPlacementAndClipping)
{
    // Arguments after the kind are the window size, the image size and the slide fraction. The bar
    // is centred at (480 - 240) / 2 = 120. The strip is centred at (640 - 600) / 2 = 20 and, half
    // slid in, shows 50 of its 100 rows: 480 - 50 = 430. The menu would start at (640 - 800) / 2 =
    // -80, which is held at 0.
    int32_t x = 0, y = 0;
    vk_overlay_position(VK_OVERLAY_OSD, 640, 480, 100, 20, 0.0f, &x, &y);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 8);
    vk_overlay_position(VK_OVERLAY_VOLUME, 640, 480, 32, 240, 0.0f, &x, &y);
    EXPECT_EQ(x, 640 - 32 - 8);
    EXPECT_EQ(y, 120);
    vk_overlay_position(VK_OVERLAY_REWIND, 640, 480, 600, 100, 0.5f, &x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 430);
    vk_overlay_position(VK_OVERLAY_MENU, 640, 480, 800, 200, 0.0f, &x, &y);
    EXPECT_EQ(x, 0) << "a menu wider than the window starts at its left edge";
    EXPECT_EQ(y, 140);

    VkBufferImageCopy c;
    // A 40 x 10 image at (80, 45) in a 100 x 50 window keeps 100 - 80 = 20 columns and 50 - 45 = 5
    // rows. Nothing is cut at the left or top, so the buffer offset stays the base of 1000.
    ASSERT_EQ(vk_osd_clip(100, 50, 40, 10, 80, 45, 1000, &c), 1) << "right and bottom";
    EXPECT_EQ(c.imageExtent.width, 20u);
    EXPECT_EQ(c.imageExtent.height, 5u);
    EXPECT_EQ(c.bufferOffset, 1000u);
    // At (-5, -30) the copy has to start 30 rows and 5 pixels into the source, (30 x 40 + 5) x 4 =
    // 4820 bytes. The row length stays at the full 40 although 35 columns are copied; with 35
    // there, each further row would be read from a place shifted by 5 pixels.
    ASSERT_EQ(vk_osd_clip(100, 50, 40, 80, -5, -30, 0, &c), 1) << "left and top move the buffer offset";
    EXPECT_EQ(c.imageOffset.x, 0);
    EXPECT_EQ(c.imageOffset.y, 0);
    EXPECT_EQ(c.imageExtent.width, 35u);
    EXPECT_EQ(c.imageExtent.height, 50u);
    EXPECT_EQ(c.bufferOffset, (30u * 40u + 5u) * 4u);
    EXPECT_EQ(c.bufferRowLength, 40u);
    // Edges count as outside: x = 100 is the first column past the window, and a 10-row image at y
    // = -10 ends just above row 0. An image without width gives 0 as well, so no copy with an
    // empty extent comes out of it.
    EXPECT_EQ(vk_osd_clip(100, 50, 40, 10, 100, 0, 0, &c), 0) << "wholly outside";
    EXPECT_EQ(vk_osd_clip(100, 50, 40, 10, 0, -10, 0, &c), 0);
    EXPECT_EQ(vk_osd_clip(100, 50, 0, 10, 0, 0, 0, &c), 0);
}

// The statistics JSON through python3's json module.
bool python_says_valid(const std::string& text)
{
    // The text goes to python's standard input, and pclose both ends that input and returns the
    // exit status. A parse error makes python exit with a nonzero status; so does a shell that
    // finds no python3, so a machine without it fails the test instead of passing it.
    FILE* p = popen("python3 -c 'import json,sys; json.load(sys.stdin)'", "w");
    if (p == nullptr) return false;
    std::fwrite(text.data(), 1, text.size(), p);
    return pclose(p) == 0;
}

TEST(VkPresentRules, StatisticsJsonKeepsWholeRecordsInItsBuffer)
{
    // The head counts the frames recorded so far, and the ring keeps the last VK_PERF_RING of
    // them. A head of 300 therefore means that the ring has wrapped once and that its oldest
    // record is not in slot 0.
    s_perf_head = 300;
    for (uint32_t i = 0; i < VK_PERF_RING; i++) {
        s_perf_ring[i] = PerfFrame{};
        s_perf_ring[i].f = 300 - VK_PERF_RING + i;   // the ring holds frames 44..299
        s_perf_ring[i].qpc = 0xFFFFFFFFFFFFull + i;
        s_perf_ring[i].wait_us = 4000000000u;          // the longest numbers a record can hold
        s_perf_ring[i].alloc_kb = 4000000000u;
    }
    // These two loops replace the frame numbers of the loop above, so that each frame sits in the
    // slot its number selects: 256 to 299 in slots 0 to 43, and 44 to 255 in the slots of the same
    // number.
    for (uint32_t i = 0; i < 44; i++) s_perf_ring[i].f = 256 + i;   // ring index = frame & 255
    for (uint32_t i = 44; i < VK_PERF_RING; i++) s_perf_ring[i].f = i;
    std::vector<char> big(VK_PERF_RING * 512);   // room for every record
    EXPECT_EQ(vk_perf_json(big.data(), static_cast<int32_t>(big.size()), 0), 2);
    EXPECT_STREQ(big.data(), "[]");
    // Asking for 500 records when the ring holds 256 checks the cap. The return value is the
    // text's length without the terminator, which is why it can size the string.
    const int32_t n = vk_perf_json(big.data(), static_cast<int32_t>(big.size()), 500);
    const std::string all(big.data(), static_cast<size_t>(n));
    EXPECT_TRUE(python_says_valid(all)) << all.substr(0, 200);
    size_t records = 0;
    // Each record opens with its frame number, so counting that opening counts the records.
    for (size_t at = all.find("{\"f\":"); at != std::string::npos; at = all.find("{\"f\":", at + 1)) records++;
    EXPECT_EQ(records, 256u) << "the last 256 of 300";
    // Records come oldest first: 300 - 256 = 44 opens the array, and 299 is the newest.
    EXPECT_EQ(all.compare(0, 9, "[{\"f\":44,"), 0) << all.substr(0, 20);
    EXPECT_NE(all.find("{\"f\":299,"), std::string::npos);
    // The 16 extra bytes behind each small buffer are filled with 'x', so a write past the stated
    // size shows up. Size 1 has room for the terminator alone, and size 2 cannot hold "[]" with
    // its terminator, so valid JSON is asked for from size 3 up.
    for (const int32_t size : {100, 300, 2, 1}) {
        SCOPED_TRACE(size);
        std::vector<char> small(static_cast<size_t>(size) + 16, 'x');
        const int32_t len = vk_perf_json(small.data(), size, 60);
        ASSERT_LT(len, size) << "room for the terminator";
        EXPECT_EQ(small[static_cast<size_t>(len)], '\0');
        for (size_t i = static_cast<size_t>(size); i < small.size(); i++) ASSERT_EQ(small[i], 'x') << "written past";
        if (size >= 3) {
            EXPECT_TRUE(python_says_valid(std::string(small.data(), static_cast<size_t>(len))));
        }
    }
    // The head outlives this test, so the invented 300 is taken back before another test in the
    // same process reads it.
    s_perf_head = 0;
}

//---- on the offscreen target -------------------------------------------------------------------------------

class VkPresent : public VkHarness {};

TEST_F(VkPresent, EveryPresentRecordsOneFrame)
{
    // Nothing can be drawn or presented before the renderer is up, so a failed bring-up ends the
    // test here.
    ASSERT_EQ(bring_up(1), 1);
    VK_BACKEND.fill_rect(0, 0, 320, 240, 0x001F);
    VK_BACKEND.draw_flat_rect(10, 10, 20, 20, 0x03E0);
    const std::vector<uint32_t> frame(64 * 48, 0xFF00FF00u);
    VK_BACKEND.wide_configure(400, 40);
    // The surface for base 0 must exist before the "wide" case presents it. Base 512 gets none,
    // which is what the refusal further down relies on.
    ASSERT_NE(VK_BACKEND.wide_set_target(0), nullptr);
    // With the wide target set this rectangle still reaches VRAM. It spans x from -20 to 79 and y
    // from 0 to 99, covers the green one, and is the blue read back at the end.
    VK_BACKEND.draw_flat_rect(-20, 0, 100, 100, 0x7C00);
    // Lambdas without captures convert to plain function pointers, so one loop can run four
    // different calls. Each gets the CPU frame, though just one of them uses it.
    const struct {
        const char* why;
        void (*present)(const std::vector<uint32_t>&);
    } cases[] = {
        {"VRAM", [](const std::vector<uint32_t>&) { EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 0, 0), 1); }},
        {"CPU frame", [](const std::vector<uint32_t>& f) { vk_renderer_present_cpu(f.data(), 64, 48, 1, 1); }},
        {"blank", [](const std::vector<uint32_t>&) { vk_renderer_present_blank(); }},
        {"wide", [](const std::vector<uint32_t>&) { EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both counters are compared with their values before the call, so the check holds
        // whatever was presented earlier. The new record lies in the slot of the old head and
        // carries the present number from before the increment.
        const uint32_t head = s_perf_head, idx = s_present_idx;
        c.present(frame);
        EXPECT_EQ(s_perf_head, head + 1);
        EXPECT_EQ(s_present_idx, idx + 1);
        EXPECT_EQ(s_perf_ring[head % VK_PERF_RING].f, idx);
    }
    EXPECT_EQ(vk_renderer_present_wide(512, 0, 240, 0), 0) << "no surface for that base";
    // The VRAM present fills the 4:3 target with the display area (uploads
    // widen a 5-bit channel c to 8 x c, draws to the nearest of c / 31).
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    // The target is twice the 320 x 240 display area, so target pixel (30, 30) shows VRAM (15,
    // 15), inside the last rectangle. Pixel (30, 220) shows VRAM (15, 110), below that rectangle's
    // last row 99, where the fill is still visible: 31 x 8 = 0xF8.
    const std::vector<uint32_t> px = vk_test_read_target(0, 0, 640, 480);
    EXPECT_EQ(px[30 * 640 + 30] & 0xFFFFFF, 0x0000FFu) << "the last rectangle (blue), at 2x";
    EXPECT_EQ(px[220 * 640 + 30] & 0xFFFFFF, 0xF80000u) << "the fill (red)";
}

TEST_F(VkPresent, APresentPassThatCannotBeSetUpSaysSoOnceAndBlits)
{
    ASSERT_EQ(bring_up(1), 1);
    VK_BACKEND.fill_rect(0, 0, 320, 240, 0x7C00);
    // Set before the first present, so that the first attempt to set up the pass already fails.
    s_pp_fail_setup = 1;
    testing::internal::CaptureStdout();
    // Ten presents against an exact match of the output show that the message comes once and not
    // per frame. The ten records counted below show that the presents falling back to the blit are
    // still recorded.
    for (int i = 0; i < 10; i++) vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "vandrosel: vulkan: present pass unavailable, using blit\n");
    EXPECT_EQ(s_pp_failed, 1);
    EXPECT_EQ(s_perf_head, 10u);
    const std::vector<uint32_t> px = vk_test_read_target(0, 0, 640, 480);
    EXPECT_EQ(px[240 * 640 + 320] & 0xFFFFFF, 0x0000F8u) << "the blit shows the picture (blue)";
}

TEST_F(VkPresent, TheDisplayAspectFitsThePicture)
{
    // In a 640 x 360 target a 4:3 picture is 360 x 4 / 3 = 480 wide, with bars of 80. Column 0
    // therefore tells a filled width from a pillarboxed one, and column 80 is the first one inside
    // the 4:3 picture.
    ASSERT_EQ(bring_up(1, 640, 360), 1);   // a 16:9 target
    VK_BACKEND.fill_rect(0, 0, 320, 240, 0x7FFF);
    vk_renderer_set_display_aspect(16, 9);
    vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(vk_test_read_target(0, 180, 1, 1)[0] & 0xFFFFFF, 0xF8F8F8u) << "16:9 fills the width";
    vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(vk_test_read_target(0, 180, 1, 1)[0] & 0xFFFFFF, 0u) << "force_4_3 pillarboxes";
    EXPECT_EQ(vk_test_read_target(80, 180, 1, 1)[0] & 0xFFFFFF, 0xF8F8F8u);
    // A zero numerator is replaced when the aspect is stored, by the same 4:3 that vk_letterbox
    // falls back to.
    vk_renderer_set_display_aspect(0, 9);
    EXPECT_EQ(s_aspect_num, 4);
    EXPECT_EQ(s_aspect_den, 3);
}

// Overlay images of one colour each (the rewind strip's rows numbered).
std::vector<uint32_t> g_osd, g_volume, g_rewind, g_menu;
// The overlay sources are plain functions without a context argument, so their images and sizes
// live in globals, which a test changes before it presents.
int g_osd_w, g_osd_h, g_rewind_w, g_rewind_h;
float g_slide = 0.5f;

// The pixels stay owned by the vector. Assigning or resizing it can move them, so a test changes
// an image between presents, and width x height has to match the vector's length.
int fake_osd(const uint32_t** p, int* w, int* h)
{
    *p = g_osd.data(), *w = g_osd_w, *h = g_osd_h;
    // An emptied vector reports no image, which is how a test switches an overlay off.
    return !g_osd.empty();
}
// The size is fixed, so a vector that is not empty must hold 8 x 40 = 320 pixels.
int fake_volume(const uint32_t** p, int* w, int* h)
{
    *p = g_volume.data(), *w = 8, *h = 40;
    return !g_volume.empty();
}
int fake_rewind(const uint32_t** p, int* w, int* h)
{
    *p = g_rewind.data(), *w = g_rewind_w, *h = g_rewind_h;
    return !g_rewind.empty();
}
// The fraction of the strip that has slid in from the bottom: at 1 its last row lies on the
// window's last row.
float fake_slide(void) { return g_slide; }
int fake_menu(const uint32_t** p, int* w, int* h)
{
    *p = g_menu.data(), *w = 30, *h = 12;
    return !g_menu.empty();
}

class VkOverlays : public VkHarness {
protected:
    void SetUp() override
    {
        // A skip in the base SetUp returns from that function alone, so the lines below still run.
        // They touch just the sources and the globals, and the test body is then left out by
        // gtest.
        VkHarness::SetUp();
        // Static, so the table outlives this function whether or not the presenter copies it.
        static const VkOverlaySources k_fakes = {fake_osd, fake_volume, fake_rewind, fake_slide, fake_menu};
        vk_present_set_overlay_sources(&k_fakes);
        g_osd.assign(16 * 4, 0xFF112233u);
        g_osd_w = 16;
        g_osd_h = 4;
        g_volume.assign(8 * 40, 0xFF445566u);
        g_rewind_w = 40;
        g_rewind_h = 10;
        g_rewind.resize(40 * 10);
        // Each row of the strip carries its number plus one, so a pixel read back names the source
        // row it came from. The plus one keeps row 0 apart from the black background, 0xFF000000.
        for (int r = 0; r < 10; r++)
            for (int c = 0; c < 40; c++) g_rewind[r * 40 + c] = 0xFF000000u | static_cast<uint32_t>(r + 1);
        g_menu.assign(30 * 12, 0xFF778899u);
        g_slide = 0.5f;
    }
};

TEST_F(VkOverlays, EachOverlayLandsInItsPlace)
{
    ASSERT_EQ(bring_up(1, 320, 240), 1);
    // A blank present leaves the background at 0xFF000000, so a pixel of another value comes from
    // an overlay.
    vk_renderer_present_blank();
    const std::vector<uint32_t> px = vk_test_read_target(0, 0, 320, 240);
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)]; };
    // Each overlay is probed at corners and just outside. The 16 x 4 OSD covers x 8 to 23 and y 8
    // to 11. The bar covers x 304 to 311 and y 100 to 139.
    EXPECT_EQ(at(8, 8), 0xFF112233u) << "the OSD at (8, 8)";
    EXPECT_EQ(at(23, 11), 0xFF112233u);
    EXPECT_EQ(at(24, 8), 0xFF000000u);
    EXPECT_EQ(at(320 - 8 - 8, 100), 0xFF445566u) << "the volume bar, right and centred";
    EXPECT_EQ(at(320 - 8 - 1, 139), 0xFF445566u);
    EXPECT_EQ(at(320 - 8, 120), 0xFF000000u);
    EXPECT_EQ(at(140, 235), 0xFF000001u) << "the rewind strip half slid in: its first rows at the bottom";
    EXPECT_EQ(at(140, 239), 0xFF000005u);
    EXPECT_EQ(at(140, 234), 0xFF000000u);
    // The 30 x 12 menu starts at ((320 - 30) / 2, (240 - 12) / 2) = (145, 114) and ends at (174,
    // 125).
    EXPECT_EQ(at(145, 114), 0xFF778899u) << "the menu, centred";
    EXPECT_EQ(at(174, 125), 0xFF778899u);
    EXPECT_EQ(at(175, 125), 0xFF000000u);
    // The next frame's overlay pixels go to the other frame slot's buffer,
    // never into the one the first frame's copy reads.
    vk_renderer_present_blank();
    EXPECT_NE(s_osd_buf[0], VK_NULL_HANDLE);
    EXPECT_NE(s_osd_buf[1], VK_NULL_HANDLE);
    EXPECT_NE(s_osd_buf[0], s_osd_buf[1]);
}

TEST_F(VkOverlays, OverlaysLargerThanTheWindowAreClipped)
{
    ASSERT_EQ(bring_up(1, 200, 100), 1);
    g_osd_w = 260;   // wider than the window: clipped at the right edge
    g_osd_h = 6;
    g_osd.assign(260 * 6, 0xFF0000FFu);
    g_rewind_w = 40;   // taller than the window, fully slid in: clipped at the top
    g_rewind_h = 130;
    g_rewind.resize(40 * 130);
    for (int r = 0; r < 130; r++)
        for (int c = 0; c < 40; c++) g_rewind[r * 40 + c] = 0xFF000000u | static_cast<uint32_t>(r + 1);
    g_slide = 1.0f;
    // Leaves the OSD and the strip as the only overlays in this picture.
    g_volume.clear();
    g_menu.clear();
    vk_renderer_present_blank();
    const std::vector<uint32_t> px = vk_test_read_target(0, 0, 200, 100);
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * 200 + static_cast<size_t>(x)]; };
    // From x = 8 just 200 - 8 = 192 of the 260 columns fit, and the six rows end at y = 13.
    EXPECT_EQ(at(199, 8), 0xFF0000FFu) << "the OSD reaches the right edge";
    EXPECT_EQ(at(8, 13), 0xFF0000FFu);
    EXPECT_EQ(at(80, 0), 0xFF000000u | 31u) << "the strip's row 30 at the top (y = 100 - 130)";
    EXPECT_EQ(at(80, 99), 0xFF000000u | 130u) << "its last row at the bottom";
    // Pixels alone would not show a copy region reaching outside the image, so the validation
    // count is compared with the one taken in SetUp.
    EXPECT_EQ(s_validation_errors, errors_at_start_) << "the copies stayed inside the image";
}

}  // namespace
