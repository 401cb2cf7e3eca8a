// gl_present_tail_test.cpp - the tail every present shares and what reads
// the picture back: present records (and their reading from another
// thread), hold, bezel, OSD images, screenshots and bursts through the
// stored-block PNG form, and the display read-backs at the internal scale.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gl_test_support.h"
#include "gpu/vram_png.h"
#include "osd/osd.h"

namespace {

//---- pure arithmetic and the PNG form ------------------------------------------------------------------

TEST(PresentTail, HoldFitKeepsTheHeldProportions)
{
    // tw and th are the held picture, w and h the window. The picture grows until one side fits
    // and is centred on the other. For 640x480 in 1280x720 the width is 720 * 640 / 480 = 960 and
    // x is (1280 - 960) / 2 = 160. For 1x4000 in 640x480 the width comes to 0.12, is raised to 1,
    // and x is 639 / 2 = 319. A picture without size takes the whole window.
    const struct {
        int32_t tw, th, w, h;
        GlViewport want;
    } cases[] = {
        {640, 480, 1280, 720, {160, 0, 960, 720}},    // narrower: pillarbox
        {1280, 720, 640, 480, {0, 60, 640, 360}},     // wider: letterbox
        {640, 480, 1280, 960, {0, 0, 1280, 960}},     // same proportions
        {0, 480, 640, 480, {0, 0, 640, 480}},         // no size
        {1, 4000, 640, 480, {319, 0, 1, 480}},        // never below one pixel
    };
    for (const auto& c : cases) {
        const GlViewport v = present_hold_fit(c.tw, c.th, c.w, c.h);
        EXPECT_EQ(v.x, c.want.x) << c.tw << "x" << c.th;
        EXPECT_EQ(v.y, c.want.y) << c.tw << "x" << c.th;
        EXPECT_EQ(v.w, c.want.w) << c.tw << "x" << c.th;
        EXPECT_EQ(v.h, c.want.h) << c.tw << "x" << c.th;
    }
}

TEST(PresentTail, BurstLengthAndSwitches)
{
    // Null, empty, negative and non-numeric text all give 0, meaning no burst, and 500 is cut to
    // the limit of 240.
    const struct {
        const char* text;
        int32_t want;
    } cases[] = {{nullptr, 0}, {"", 0}, {"3", 3}, {"240", 240}, {"500", 240}, {"-4", 0}, {"x", 0}};
    // The null row needs a word of its own, since streaming a null char pointer is undefined.
    for (const auto& c : cases) EXPECT_EQ(shot_burst_parse(c.text), c.want) << (c.text ? c.text : "null");
    EXPECT_EQ(present_env_first_is_one("1"), 1);
    EXPECT_EQ(present_env_first_is_one("yes"), 0);
    EXPECT_EQ(present_env_first_is_one(nullptr), 0);
}

// The IDAT payload of an encoded PNG (signature, IHDR, then IDAT).
std::vector<unsigned char> idat_of(const std::vector<unsigned char>& png)
{
    // The IHDR chunk is 25 bytes: length 4, type 4, data 13 and CRC 4. The IDAT length therefore
    // starts at byte 33 and is big-endian, as PNG numbers are.
    const size_t at = 8 + 25;   // signature, IHDR chunk
    const uint32_t n = static_cast<uint32_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
    EXPECT_EQ(std::memcmp(&png[at + 4], "IDAT", 4), 0);
    return std::vector<unsigned char>(png.begin() + at + 8, png.begin() + at + 8 + n);
}

// A stored deflate block holds at most 65,535 bytes, so the test covers the smallest picture, one
// that fills a block exactly and one that is a byte larger.
TEST(PresentTail, StoredBlocksOfTheOnePngWriter)
{
    std::vector<unsigned char> png;
    const unsigned char black[3] = {0, 0, 0};
    ASSERT_TRUE(vram_png_encode_stored(black, 1, 1, &png));
    const std::vector<unsigned char> z = idat_of(png);
    // The checksum is Adler-32. Its low half starts at 1 and adds each byte, its high half adds up
    // the low half: after four zero bytes they are 1 and 4.
    const std::vector<unsigned char> want = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x01};
    EXPECT_EQ(z, want);   // raw 00 00 00 00, one final block, LEN 4, NLEN 0xFFFB, checksum 0x00040001

    // 65,535 raw bytes (51 rows of 1 + 428 x 3) are one block; 65,536 (256 rows of 1 + 85 x 3) two.
    std::vector<unsigned char> rgb(428 * 51 * 3, 7);
    ASSERT_TRUE(vram_png_encode_stored(rgb.data(), 428, 51, &png));
    std::vector<unsigned char> one = idat_of(png);
    // Byte 2 follows the two-byte zlib header. Its value 1 means final block, stored.
    EXPECT_EQ(one[2], 1);
    EXPECT_EQ(one[3] | one[4] << 8, 65535);
    // Zlib header, block header, data and checksum.
    EXPECT_EQ(one.size(), 2u + 5 + 65535 + 4);
    rgb.assign(85 * 256 * 3, 7);
    ASSERT_TRUE(vram_png_encode_stored(rgb.data(), 85, 256, &png));
    std::vector<unsigned char> two = idat_of(png);
    // 0 means that more blocks follow, here for the one byte that did not fit.
    EXPECT_EQ(two[2], 0);
    EXPECT_EQ(two[3] | two[4] << 8, 65535);
    const size_t second = 2 + 5 + 65535;
    EXPECT_EQ(two[second], 1);
    EXPECT_EQ(two[second + 1] | two[second + 2] << 8, 1);
    // NLEN is the complement of LEN: 0xFFFF - 1 = 0xFFFE.
    EXPECT_EQ(two[second + 3] | two[second + 4] << 8, 0xFFFE);
}

// Inflates a stored-block PNG file into RGB rows, top first; empty when it is not one.
std::vector<unsigned char> read_stored_png(const std::string& path, uint32_t* w, uint32_t* h)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // 12 bytes is the size of a chunk without data, so anything shorter cannot hold even an empty
    // IDAT.
    if (d.size() < 8 + 25 + 12) return {};
    *w = static_cast<uint32_t>(d[16]) << 24 | d[17] << 16 | d[18] << 8 | d[19];
    *h = static_cast<uint32_t>(d[20]) << 24 | d[21] << 16 | d[22] << 8 | d[23];
    const std::vector<unsigned char> z = idat_of(d);
    std::vector<unsigned char> raw;
    // Starts after the zlib header and steps from block to block. The four checksum bytes are too
    // few for a block header, so they cannot be taken for one.
    for (size_t i = 2; i + 5 <= z.size();) {
        const size_t n = z[i + 1] | z[i + 2] << 8;
        const bool last = (z[i] & 1) != 0;
        raw.insert(raw.end(), z.begin() + i + 5, z.begin() + i + 5 + n);
        i += 5 + n;
        if (last) break;
    }
    std::vector<unsigned char> rgb;
    // Each raw row starts with a filter byte. It is skipped and not undone, so the pixels come out
    // right for filter type 0 only.
    const size_t row = static_cast<size_t>(*w) * 3 + 1;
    // Stops at the last complete row. Short data gives a short result, which callers notice by
    // checking the size.
    for (uint32_t y = 0; y < *h && (y + 1) * row <= raw.size(); y++)
        rgb.insert(rgb.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
    return rgb;
}

//---- the GL side -----------------------------------------------------------------------------------------

struct ShotFake {
    // An empty path means that no screenshot is asked for. done counts each report once, so it
    // equals ok_count plus fail_count.
    std::string pending;
    int done = 0, ok_count = 0, fail_count = 0;
};
// Global because the hooks are plain function pointers with no argument to carry a test object.
ShotFake g_shot;

int fake_shot_take(char* buf, int size, PlatFolder** folder)
{
    *folder = nullptr;
    if (g_shot.pending.empty()) return 0;
    std::snprintf(buf, static_cast<size_t>(size), "%s", g_shot.pending.c_str());
    // The request is handed out once; left in place, it would be taken again by a later present.
    g_shot.pending.clear();
    return 1;
}
void fake_shot_done(int ok)
{
    g_shot.done++;
    (ok ? g_shot.ok_count : g_shot.fail_count)++;
}

// Points the renderer's screenshot hooks at the fake above and gives each test an empty folder of
// its own. TearDown undoes the renderer-wide settings that the tests change, whether a test passed
// or stopped half way.
class GlPresentTail : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked here before the renderer is touched.
        if (IsSkipped() || HasFatalFailure()) return;
        g_shot = ShotFake{};
        // Static, so the address given to the renderer stays good after SetUp returns.
        static const GlPresentHostHooks hooks = {fake_shot_take, fake_shot_done, nullptr, nullptr};
        gl_renderer_set_present_host_hooks(&hooks);
        host_osd_reset();
        dir_ = testing::TempDir() + "gl_present_tail/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        unsetenv("PSX_PRESENT_SHOT_BURST");
        // Follows the change of the variable, as it does in the burst tests, so that no old burst
        // length or half-done burst is carried on.
        shots_forget();
        gl_renderer_set_present_host_hooks(nullptr);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_bezel(nullptr, 0, 0);
        // The base goes last, after the renderer calls above.
        GlHarness::TearDown();
    }
    std::string dir_;
};

TEST_F(GlPresentTail, RingHoldsTheLatest4096Records)
{
    ASSERT_EQ(bring_up(1), 1);
    // The record's number goes into src_x, so a record can be recognised when read back. The
    // highest, 4199, fits the 16-bit field.
    for (int i = 0; i < 4200; i++) pres_record(GL_PRESENT_PATH_BLANK, i & 0x7FFF, 0, 0, 0, 0, 0, 640, 480);
    // The total is one past the newest record, so s - 1 is the newest and s - 4096 the oldest
    // still held. That one was written at i = 4200 - 4096 = 104; the one before it has been
    // overwritten.
    const uint64_t s = gl_renderer_pres_total();
    GlPresentRecord r{};
    EXPECT_EQ(gl_renderer_pres_get(s - 4096, &r), 1);
    EXPECT_EQ(r.src_x, static_cast<int16_t>((4200 - 4096) & 0x7FFF));
    EXPECT_EQ(gl_renderer_pres_get(s - 1, &r), 1);
    EXPECT_EQ(r.src_x, 4199);
    EXPECT_EQ(r.path, GL_PRESENT_PATH_BLANK);
    EXPECT_EQ(gl_renderer_pres_get(s - 4097, &r), 0);
    EXPECT_EQ(gl_renderer_pres_get(s, &r), 0);
    EXPECT_EQ(gl_renderer_pres_get(s - 1, nullptr), 0);
}

// A reader on another thread gets whole records or none, never a mix of two.
TEST_F(GlPresentTail, RingReaderNeverSeesATornRecord)
{
    // The writer derives all the varying fields of a record from one number v: src_x, src_y and
    // vp_x are v, src_w and vp_w are v / 2. A record mixed from two writes breaks one of these
    // equalities.
    ASSERT_EQ(bring_up(1), 1);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> read{0}, torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const uint64_t s = gl_renderer_pres_total();
            GlPresentRecord r{};
            // A refused read is no error: the slot may be in the middle of a write, so the reader
            // just tries again.
            if (s == 0 || !gl_renderer_pres_get(s - 1, &r)) continue;
            read++;
            if (r.src_x != r.src_y || r.src_x != r.vp_x || r.src_w != r.vp_w) torn++;
        }
    });
    // At least 20,000 records, and on until the reader (which a loaded
    // machine may not schedule for a while) has read some of them.
    for (int i = 0; i < 20000 || (read.load() < 100 && i < 20000000); i++) {
        // At most 16,383, so the value survives the record's 16-bit fields and the comparison is
        // exact.
        const int32_t v = i & 0x3FFF;
        pres_record(GL_PRESENT_PATH_VRAM, v, v, v / 2, 0, v, 0, v / 2, 1);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0u);
    // Without this the test would also pass if the reader had got nothing at all.
    EXPECT_GT(read.load(), 0u);
}

TEST_F(GlPresentTail, HoldShowsTheLastPictureAgainUntilInvalidated)
{
    ASSERT_EQ(bring_up(2), 1);
    // Green 31 of 31 is shown as 31 * 8 = 248, the 0xF8 expected below. The word read back has red
    // in its lowest byte, so green alone is 0x00F800.
    gl_backend_get()->fill_rect(0, 0, 320, 240, 0x03E0);   // green
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    // Paints the window white behind the renderer's back, so green in the middle can only come
    // from the held picture.
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
    const uint64_t swaps = s_swaps_total;
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    // Showing the held picture is a present of its own, with exactly one swap.
    EXPECT_EQ(s_swaps_total, swaps + 1);
    EXPECT_EQ(gl_test_read_rgba(0, 320, 240, 1, 1)[0] & 0xFFFFFF, 0x00F800u);
    EXPECT_EQ(s_hold_kind, 1);
    gl_renderer_invalidate_present();
    // After the invalidation there is nothing to show again, and the call says so with 0.
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPresentTail, BezelFillsTheBorderOnly)
{
    ASSERT_EQ(bring_up(1), 1);
    const uint8_t red[2 * 2 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    ASSERT_EQ(gl_renderer_set_bezel(red, 2, 2), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    gl_renderer_set_display_aspect(16, 9);   // 640 x 360 inside 640 x 480: a border above and below
    gl_backend_get()->fill_rect(0, 0, 320, 240, 0x7C00);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    // Rows are counted from the bottom here. The picture takes rows 60 to 419, so row 470 is in
    // the upper border.
    EXPECT_EQ(gl_test_read_rgba(0, 320, 470, 1, 1)[0] & 0xFFFFFF, 0x0000FFu);   // bezel
    EXPECT_EQ(gl_test_read_rgba(0, 320, 240, 1, 1)[0] & 0xFFFFFF, 0xF80000u);   // picture
    // A null image removes the bezel and counts as success.
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPresentTail, OsdImageReplacesPixelsAndIsClippedToTheWindow)
{
    ASSERT_EQ(bring_up(1), 1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glViewport(0, 0, 640, 480);
    p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
    // The alpha of 0 would leave the pixels black if the image were blended in.
    const std::vector<uint32_t> white(4 * 2, 0x00FFFFFFu);   // alpha 0: still replaces
    gl_draw_osd_image(white.data(), 4, 2, 40, 20, 620, 8, 640, 480);   // 20 of its 40 columns fit
    const std::vector<uint32_t> w = gl_test_read_rgba(0, 0, 0, 640, 480);
    // The read-back has its bottom row first, so a row counted from the top is turned over: row 8
    // is at 479 - 8 = 471.
    auto at = [&](int32_t x, int32_t y_top) { return w[static_cast<size_t>(479 - y_top) * 640 + x] & 0xFFFFFF; };
    EXPECT_EQ(at(620, 8), 0xFFFFFFu);
    // The last pixel covered: the window's right edge, and row 8 + 20 - 1 = 27. The two checks
    // after it lie one pixel outside.
    EXPECT_EQ(at(639, 27), 0xFFFFFFu);
    EXPECT_EQ(at(619, 8), 0u);
    EXPECT_EQ(at(620, 28), 0u);
    gl_draw_osd_image(white.data(), 4, 2, 40, 20, 640, 8, 640, 480);   // nothing left to draw
    EXPECT_EQ(gl_test_errors(), 0u);
}

TEST_F(GlPresentTail, ScreenshotIsTheWindowPictureAndFailuresAreReported)
{
    ASSERT_EQ(bring_up(1), 1);
    gl_backend_get()->fill_rect(0, 0, 320, 240, 0x001F);
    // The band makes top and bottom differ, so a picture saved upside down would fail.
    gl_backend_get()->fill_rect(0, 0, 320, 16, 0x7C00);   // a blue band at the top
    const std::string path = dir_ + "/shot.png";
    { std::ofstream(path) << "old"; }
    // Set before the present, because the renderer asks for a pending path while presenting.
    g_shot.pending = path;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(g_shot.ok_count, 1);
    uint32_t w = 0, h = 0;
    const std::vector<unsigned char> rgb = read_stored_png(path, &w, &h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    // 16 of 240 lines are blue, which is 32 of the 480 rows in the file, so the first pixel lies
    // well inside the band.
    EXPECT_EQ(rgb[0], 0);   // top left: blue
    EXPECT_EQ(rgb[2], 248);
    const size_t mid = (240 * 640 + 320) * 3;
    EXPECT_EQ(rgb[mid], 248);   // the middle: red
    EXPECT_EQ(rgb[mid + 2], 0);

    g_shot.pending = dir_ + "/missing/dir/shot.png";
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(g_shot.fail_count, 1);
    g_shot.pending = dir_;   // a folder is not replaced
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(g_shot.fail_count, 2);
    // The failed attempt must leave the folder in place; an existing file, by contrast, was
    // replaced above.
    EXPECT_TRUE(std::filesystem::is_directory(dir_));
}

TEST_F(GlPresentTail, BurstWritesItsFramesAtTheEnd)
{
    ASSERT_EQ(bring_up(1), 1);
    setenv("PSX_PRESENT_SHOT_BURST", "3", 1);
    // Must come after setenv, so that the next request sees a burst length of 3.
    shots_forget();
    const std::string prefix = dir_ + "/burst";
    // For a burst the path is only a prefix; the frame number and a suffix are added to it.
    g_shot.pending = prefix;
    for (int i = 0; i < 3; i++) {
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        // The host hears back once, after the last frame, and not for each picture.
        EXPECT_EQ(g_shot.done, i == 2 ? 1 : 0) << i;
    }
    EXPECT_EQ(g_shot.ok_count, 1);
    for (const char* n : {"_00_r_f0.png", "_01_r_f0.png", "_02_r_f0.png"})
        EXPECT_TRUE(std::filesystem::exists(prefix + n)) << n;
    EXPECT_FALSE(std::filesystem::exists(prefix + "_03_r_f0.png"));
}

TEST_F(GlPresentTail, BurstEndsEarlyOnAResizeReportedFailed)
{
    ASSERT_EQ(bring_up(1), 1);
    setenv("PSX_PRESENT_SHOT_BURST", "3", 1);
    shots_forget();
    const std::string prefix = dir_ + "/burst";
    g_shot.pending = prefix;
    // The first of the three frames is taken at the old size. A blank present feeds the burst as
    // well.
    gl_renderer_present_blank();
    SDL_SetWindowSize(window_, 320, 240);
    // A window system may apply the new size later, so the test waits before measuring.
    SDL_SyncWindow(window_);
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(window_, &ww, &wh);
    // Without a real change of size the burst would simply go on, and there would be nothing to
    // test.
    if (ww == 640) GTEST_SKIP() << "the video driver keeps the window size";
    gl_renderer_present_blank();
    EXPECT_EQ(g_shot.done, 1);
    // The burst counts as failed because it is incomplete, yet the frame already taken is still
    // written.
    EXPECT_EQ(g_shot.fail_count, 1);
    EXPECT_TRUE(std::filesystem::exists(prefix + "_00_r_f0.png"));
    EXPECT_FALSE(std::filesystem::exists(prefix + "_01_r_f0.png"));
}

//---- read-backs --------------------------------------------------------------------------------------------

TEST_F(GlPresentTail, ReadBackAtTheInternalScaleChecksEveryBound)
{
    ASSERT_EQ(bring_up(2), 1);
    gl_backend_get()->fill_rect(16, 8, 16, 8, 0x001F);
    // One word more than the 32 x 16 pixels expected, all holding a marker, so a write past the
    // end shows.
    std::vector<uint32_t> out(32 * 16 + 1, 0x12345678u);
    int32_t ow = 0, oh = 0;
    // The capacity is in pixels. One too few refuses the whole read, with no partial picture.
    EXPECT_EQ(gl_renderer_read_display_hires(16, 8, 16, 8, out.data(), 32 * 16 - 1, &ow, &oh), 0);
    EXPECT_EQ(out[0], 0x12345678u);   // a refusal leaves the output alone
    // Position and size are given in guest pixels and the result is at scale 2, so 16x8 becomes
    // 32x16 and the return value is the pixel count, 512.
    EXPECT_EQ(gl_renderer_read_display_hires(16, 8, 16, 8, out.data(), 32 * 16, &ow, &oh), 32 * 16);
    EXPECT_EQ(ow, 32);
    EXPECT_EQ(oh, 16);
    EXPECT_EQ(out[0], 0xFFF80000u);   // B, G, R, A in memory: red 248
    EXPECT_EQ(out[32 * 16 - 1], 0xFFF80000u);
    EXPECT_EQ(out[32 * 16], 0x12345678u);
    const struct {
        int32_t x, y, w, h;
    } refused[] = {{1000, 0, 30, 4}, {-1, 0, 4, 4}, {0, 510, 4, 4}, {0, 0, 0, 4}};
    for (const auto& r : refused)
        EXPECT_EQ(gl_renderer_read_display_hires(r.x, r.y, r.w, r.h, out.data(), 1 << 20, nullptr, nullptr), 0)
            << r.x << "," << r.y << " " << r.w << "x" << r.h;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 4, 4, nullptr, 1 << 20, nullptr, nullptr), 0);

    std::vector<uint32_t> cap(40 * 16, 0);   // a pitch of 40 pixels for 32-pixel rows
    // The pitch is in bytes: 40 pixels of 4 bytes. The last row starts at pixel 40 * 15, and its
    // pixels 32 to 39 are padding that must stay untouched.
    EXPECT_EQ(gl_renderer_capture_display_hires(cap.data(), 40 * 4, 16, 8, 16, 8), 32 * 16);
    EXPECT_EQ(cap[0], 0xFFF80000u);
    EXPECT_EQ(cap[40 * 15 + 31], 0xFFF80000u);
    EXPECT_EQ(cap[32], 0u);   // past the row
    // A row needs 32 * 4 = 128 bytes and the pitch gives 124, so rows would overlap.
    EXPECT_EQ(gl_renderer_capture_display_hires(cap.data(), 31 * 4, 16, 8, 16, 8), 0);   // pitch too small
    EXPECT_EQ(gl_test_errors(), 0u);
}

}  // namespace

// The swap timing fragment: without PSX_PRESENT_TIMING nothing is measured
// and all 64 counters are 0; a buffer one byte short gets nothing.
TEST_F(GlPresentTail, SwapTimingFragmentWholeOrNothing)
{
    unsetenv("PSX_PRESENT_TIMING");
    ASSERT_EQ(bring_up(1), 1);
    std::string want = "\"measured\":0,\"gap_ms\":[";
    // 64 zeros and 63 commas, which with the opening and the closing bracket makes 151 characters.
    for (int i = 0; i < 64; i++) want += i > 0 ? ",0" : "0";
    want += "]";
    char buf[512];
    ASSERT_EQ(gl_renderer_swap_timing_json(buf, sizeof buf), static_cast<int32_t>(want.size()));
    EXPECT_EQ(std::string(buf), want);
    // A buffer of 151 bytes has room for the characters but not for the terminator, so the call
    // returns 0 and leaves an empty string.
    EXPECT_EQ(gl_renderer_swap_timing_json(buf, static_cast<int32_t>(want.size())), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gl_renderer_swap_timing_json(nullptr, 100), 0);
}
