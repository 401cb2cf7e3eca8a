// The on-screen display: text limits, the image sizes and the volume bar,
// expiry, and the SDL placement on a large target.
#include <gtest/gtest.h>

#include <string>

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include "osd/osd.h"
#include "psx_host_frame.h"

namespace {
// Stands in for the real clock. A test moves time by writing this variable, so expiry is checked
// to the exact millisecond and without sleeping.
uint32_t g_now_ms;
uint32_t fake_now(void) { return g_now_ms; }

// The host_osd calls take no handle, so they share one global display. Resetting it before and
// after a test keeps a toast, status line or diagnostics text from changing the image sizes that
// the next test expects.
class Osd : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_osd_reset();
        g_now_ms = 1000;
        host_osd_set_clock(fake_now);
    }
    void TearDown() override { host_osd_reset(); }
};

// A view of the text image: px points at memory owned by the display, so nothing here frees it.
// Pixels are read as px[y * w + x], with no padding between rows.
struct Img {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
};
// The result of host_osd_image is dropped here. Where a test must know whether there is an image
// at all, it calls host_osd_image itself with null outputs and checks for 0.
Img text_image()
{
    Img i;
    host_osd_image(&i.px, &i.w, &i.h);
    return i;
}
}  // namespace

TEST_F(Osd, ToastKeeps63CharactersAndExpires)
{
    // A duration of 0 selects the default time. Of the 100 characters 63 are kept, which gives a
    // width of 63 * 16 + 8 = 1016: 16 pixels a character and a border of 4 on both sides.
    host_osd_push(std::string(100, 'x').c_str(), 0);
    Img i = text_image();
    EXPECT_EQ(i.w, 63 * 16 + 8);
    EXPECT_EQ(i.h, 24);
    EXPECT_EQ(host_osd_needs_present(), 1);
    // Set while the toast is still up, so the status line has to wait; the next image is taken
    // after the expiry.
    host_osd_set_status("status");
    // The clock now reads 3000, exactly 1000 + 2000, so a toast counts as over at its end time and
    // not one millisecond later.
    g_now_ms += 2000;   // the default 2 s
    i = text_image();
    EXPECT_EQ(i.w, 6 * 16 + 8);   // the status line shows once the toast is gone
    EXPECT_EQ(host_osd_set_status(nullptr), 1);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    // Removing the last text leaves old pixels on the screen. One present stays due to erase them,
    // and host_osd_present_done settles it; without that step the text would remain until
    // something else was drawn.
    EXPECT_EQ(host_osd_needs_present(), 1);   // one erasing present
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
    // Empty and null texts are ignored: they start no toast and make no present due.
    host_osd_push("", 100);
    host_osd_push(nullptr, 100);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, AnEndedToastIsErasedAndTheStatusLineStays)
{
    host_osd_set_status("status");
    host_osd_push("Program folder not writable: nothing is saved", 10000);
    EXPECT_EQ(text_image().w, 45 * 16 + 8);
    // The clock has not moved, so the 10000 ms toast is removed by this call and not by expiry.
    host_osd_end_toast();
    EXPECT_EQ(text_image().w, 6 * 16 + 8) << "the status line is shown again";
    host_osd_set_status(nullptr);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    host_osd_push("Saved slot 1", 1000);   // a later toast is shown as usual
    EXPECT_EQ(text_image().w, 12 * 16 + 8);
    host_osd_end_toast();
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1) << "one present erases it";
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, ALongTextIsFittedToTheToastsLinesAtItsWords)
{
    const std::string forty(40, 'w');
    const std::string left_out = "Other Revision Fix not applied: it does not match this version of the game. Left "
                                 "out with it: Short Run, Big Heads and Fast Menus";
    // Text in, fitted text out, for a limit of 38 columns and four lines. The entries at index 1
    // and 3 are used again below for the image sizes, so a new case belongs at the end.
    const struct {
        const char* why;
        std::string text, fitted;
    } cases[] = {
        {"short: as it is", "Saved slot 1", "Saved slot 1"},
        {"wrapped at the last space that fits", "Save failed slot 1: cannot create openbios/: Permission denied",
         "Save failed slot 1: cannot create\nopenbios/: Permission denied"},
        {"two lines exactly", std::string(38, 'a') + " " + std::string(38, 'b'),
         std::string(38, 'a') + "\n" + std::string(38, 'b')},
        {"four lines, whole", left_out,
         "Other Revision Fix not applied: it\ndoes not match this version of the\ngame. Left out with it: Short Run, Big\n"
         "Heads and Fast Menus"},
        {"too long: the last word that fits, then the mark",
         "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen "
         "eighteen nineteen twenty twenty-one twenty-two twenty-three twenty-four",
         "one two three four five six seven\neight nine ten eleven twelve thirteen\nfourteen fifteen sixteen seventeen\n"
         "eighteen nineteen twenty twenty-one..."},
        {"a word wider than a line is cut", forty, std::string(35, 'w') + "..."},
        {"the text's own breaks and runs of spaces are single spaces", "a\n\nb   c", "a b c"},
        {"a character of several bytes is one column", "\xC3\x97" + std::string(37, 'x') + " y",
         "\xC3\x97" + std::string(37, 'x') + "\ny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        char out[OSD_TOAST_FIT_BYTES];
        host_osd_fit_toast(c.text.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.fitted);
    }
    // Seven characters fit beside the terminator. "a longer" already needs eight, so the cut falls
    // back to the word "a" and the three dots follow it.
    char small[8];
    host_osd_fit_toast("a longer text than eight bytes", small, sizeof small);
    EXPECT_EQ(std::string(small), "a...");   // the buffer's end is a limit too

    // The toast keeps every line: two rows of text, or four, and below them
    // the diagnostics lines.
    host_osd_push(cases[1].fitted.c_str(), 0);
    // Height counts the lines, 2 * 16 + 8 = 40, and width follows the longest one: "Save failed
    // slot 1: cannot create" has 33 characters.
    EXPECT_EQ(text_image().h, 2 * 16 + 8);
    EXPECT_EQ(text_image().w, 33 * 16 + 8);
    host_osd_push(cases[3].fitted.c_str(), 0);
    host_osd_set_diagnostics("one", "two");
    // Four toast lines and two diagnostics lines are stacked: 6 * 16 + 8 = 104. The widest is the
    // toast's third line, with the full 38 characters.
    EXPECT_EQ(text_image().h, 6 * 16 + 8);
    EXPECT_EQ(text_image().w, 38 * 16 + 8);
}

TEST_F(Osd, ToastAndTwoDiagnosticsLinesMake56PixelsAndAreDrawnWhite)
{
    host_osd_push("AB", 5000);
    // The result tells whether the text changed, so the same pair given twice returns 1 and then
    // 0.
    EXPECT_EQ(host_osd_set_diagnostics("one", "two"), 1);
    EXPECT_EQ(host_osd_set_diagnostics("one", "two"), 0);   // unchanged: no rebuild
    Img i = text_image();
    EXPECT_EQ(i.h, 56);
    EXPECT_EQ(i.w, 3 * 16 + 8);
    // 'A' has a set bit in its top row; the 2x2 block of (row 0, bit 3) sits at (4 + 6, 4).
    int white = 0;
    // Scans the 16 x 16 cell of the first character, inside the 4 pixel border. One white pixel is
    // enough, so the test doesn't depend on the exact glyph.
    for (int y = 4; y < 20; y++)
        for (int x = 4; x < 20; x++) white += i.px[y * i.w + x] == 0xFFFFFFFFu;
    EXPECT_GT(white, 0);
    EXPECT_EQ(i.px[0], 0xFF202020u);
}

TEST_F(Osd, VolumeBarFillsFromTheBottom)
{
    // The fill has 232 rows, the 240 of the image less 4 at the top and bottom. 50 percent gives
    // 116 rows, and 150 is held at 100 percent.
    const struct { int pct; int rows; } cases[] = {{100, 232}, {0, 0}, {50, 116}, {150, 232}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pct);
        host_osd_show_volume(c.pct, 0);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 240);
        int rows = 0;
        // Column 16 is the middle of the 32 pixel wide bar, clear of the frame, so white pixels
        // there count the filled rows.
        for (int y = 4; y < 236; y++) rows += px[y * w + 16] == 0xFFFFFFFFu;
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(px[0], 0xFFE0E0E0u);
        if (c.rows > 0) {
            // The count alone would also accept a bar filled from the top. Row 235 is the lowest
            // one inside the frame, so it has to be white as soon as anything is filled.
            EXPECT_EQ(px[235 * w + 16], 0xFFFFFFFFu);
        }
    }
    // The adjustment starts from 100 and returns the new volume: 100 - 30 = 70, then 70 + 80 = 150
    // is cut to 100.
    EXPECT_EQ(host_volume_adjust(-30), 70);
    EXPECT_EQ(host_volume_adjust(80), 100);
}

TEST_F(Osd, ScaleAndMarginFollowTheTargetHeight)
{
    // The margin is 8 times the scale in all rows. The scale stays at 1 for a target of 479 lines
    // and stops at 8, so 9000 lines give the same as 4320.
    const struct { int h, k, m; } cases[] = {{1080, 2, 16}, {479, 1, 8}, {480, 1, 8}, {4320, 8, 64}, {9000, 8, 64}};
    for (const auto& c : cases) {
        int k = 0, m = 0;
        host_osd_scale_for(c.h, &k, &m);
        EXPECT_EQ(k, c.k) << c.h;
        EXPECT_EQ(m, c.m) << c.h;
    }
}

TEST_F(Osd, SdlDrawPlacesTheTextAtTwiceItsSizeOnA1080LineTarget)
{
    // A software renderer draws straight into this surface, so the result can be read back without
    // a window or a GPU.
    SDL_Surface* target = SDL_CreateSurface(1920, 1080, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(target, nullptr);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(r, nullptr);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    host_osd_push("A", 5000);   // a 24 x 24 image
    host_osd_draw_sdl(r);
    // SDL queues draw calls; presenting runs the queue, so the surface must not be read before
    // this.
    SDL_RenderPresent(r);
    // The pitch is in bytes and may include padding, hence the division by 4 for 32-bit pixels.
    // The mask drops the unused top byte of XRGB.
    auto at = [&](int x, int y) {
        return static_cast<const uint32_t*>(target->pixels)[y * (target->pitch / 4) + x] & 0xFFFFFFu;
    };
    // At scale 2 the 24 pixel image covers 48 pixels from the margin of 16, thus 16 to 63. Pixels
    // 15 and 64 lie just outside and keep the black of the clear.
    EXPECT_EQ(at(16, 16), 0x202020u);
    EXPECT_EQ(at(15, 16), 0u);
    EXPECT_EQ(at(16 + 47, 16 + 47), 0x202020u);
    EXPECT_EQ(at(16 + 48, 16), 0u);
    // The renderer goes first because it draws into the surface.
    SDL_DestroyRenderer(r);
    SDL_DestroySurface(target);
}
