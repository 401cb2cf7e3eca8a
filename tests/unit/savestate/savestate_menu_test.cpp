// savestate_menu_test.cpp - thumbnails sampled from the display and read
// back, the slot menu's image (golden CRC-32s, with PNG copies beside the
// test binary for a look), its lazy redraw and state, and the font.
#include <sys/time.h>

#include <cstdlib>
#include <string>

#include "disc/crc32.h"
#include "gpu/gpu_color.h"
#include "gpu/vram_png.h"
#include "pst_bytes.h"
#include "savestate_fakes.h"
#include "state/font8.h"

namespace {

using ThumbTest = SavestateTest;

// Checks slot thumbnails, the save-state menu's picture and the 8 x 8 font it is drawn with.
// Thumbnail tests capture the display into a slot's file, or write such a file by hand, and read
// it back through the module. Menu tests put slot files in place, open the menu at a slot, fetch
// its 640 x 480 picture and compare a CRC or look for text in it. The picture is redrawn lazily,
// so writing slot files does not by itself change the picture of an open menu.
constexpr int kTW = static_cast<int>(SAVESTATE_THUMB_W), kTH = static_cast<int>(SAVESTATE_THUMB_H);
constexpr size_t kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;

std::vector<uint32_t> read_thumb(int slot, int* ok)
{
    // Filled with a pattern so that a refused read can be shown to have written no pixel.
    std::vector<uint32_t> px(kThumbPixels, 0x12345678u);
    *ok = savestate_read_thumb(slot, px.data(), kTW, kTH);
    return px;
}

//---- thumbnails ----------------------------------------------------------------------------------

TEST_F(ThumbTest, AThumbnailSamplesTheDisplay)
{
    configure();
    state_gp1(0x08000003);   // 640 pixels wide
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 640u);
    ASSERT_EQ(savestate_capture_thumb(0), 1);
    const std::string file = read_file(slot_file(0, "thumb"));
    // A 12-byte header and four bytes per pixel: 12 + 4 * 128 * 96 = 49164 bytes.
    ASSERT_EQ(file.size(), 12 + 4 * kThumbPixels);
    // After the magic come the width 0x80 = 128 and the height 0x60 = 96, low byte first. The
    // length 12 is passed because the literal contains zero bytes, which would otherwise end the
    // string early.
    EXPECT_EQ(file.substr(0, 12), std::string("PSTH\x80\0\0\0\x60\0\0\0", 12));
    int ok = 0;
    const std::vector<uint32_t> px = read_thumb(0, &ok);
    ASSERT_EQ(ok, 1);
    // 640 / 128 gives a step of 5, so the last thumbnail column, 127, reads display column 635.
    // Rows multiply before they divide: at a height of 240, row 95 reads 95 * 240 / 96 = 237.
    for (uint32_t y = 0; y < SAVESTATE_THUMB_H; y++)
        for (uint32_t x = 0; x < SAVESTATE_THUMB_W; x++)
            ASSERT_EQ(px[y * SAVESTATE_THUMB_W + x], gpu_display_pixel_argb(&info, 5 * x, y * info.height / 96))
                << "every fifth column, at " << x << "," << y;

    // A width or height of 0 is taken as 320 or 240.
    std::vector<uint32_t> a(kThumbPixels), b(kThumbPixels);
    // Both copies keep every other field of info, so the two samples can differ only through the
    // size.
    GpuDisplayInfo zero = info, standard = info;
    zero.width = 0, zero.height = 0;
    standard.width = 320, standard.height = 240;
    savestate_thumb_sample(&zero, a.data());
    savestate_thumb_sample(&standard, b.data());
    EXPECT_EQ(a, b);

    // A display that is off gives black.
    state_gp1(0x03000001);
    ASSERT_EQ(savestate_capture_thumb(1), 1);
    const std::vector<uint32_t> off = read_thumb(1, &ok);
    ASSERT_EQ(ok, 1);
    // The capture still succeeds with the display off, and the black it stores is opaque.
    EXPECT_EQ(off, std::vector<uint32_t>(kThumbPixels, 0xFF000000u));
}

TEST_F(ThumbTest, AThumbnailOfAnotherShapeIsNotRead)
{
    configure();
    // The pixel count is separate from the width and height in the header, so a file can claim 128
    // x 96 and still be one pixel short. The magic 0x48545350, stored low byte first, reads PSTH.
    auto thumb_file = [](uint32_t magic, uint32_t w, uint32_t h, size_t pixels) {
        Bytes b(12 + 4 * pixels, 0x7F);
        state_put_u32(b, 0, magic);
        state_put_u32(b, 4, w);
        state_put_u32(b, 8, h);
        return b;
    };
    const struct {
        const char* why;
        Bytes file;
    } cases[] = {
        {"160 x 120", thumb_file(0x48545350, 160, 120, 160 * 120)},
        {"another magic", thumb_file(0x48545351, 128, 96, kThumbPixels)},
        {"one pixel short", thumb_file(0x48545350, 128, 96, kThumbPixels - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        write_file(slot_file(2, "thumb"), c.file);
        int ok = 1;
        const std::vector<uint32_t> px = read_thumb(2, &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(px, std::vector<uint32_t>(kThumbPixels, 0x12345678u)) << "the pixels are left alone";
    }
    // The same builder with matching values is accepted below, so each case above was refused for
    // the one thing it changed.
    write_file(slot_file(2, "thumb"), thumb_file(0x48545350, 128, 96, kThumbPixels));
    std::vector<uint32_t> px(160 * 120);
    EXPECT_EQ(savestate_read_thumb(2, px.data(), 160, 120), 0) << "only 128 x 96 is asked for";
    EXPECT_EQ(savestate_read_thumb(2, px.data(), kTW, kTH), 1);
    // Slots run from 0 to 11, so 12 is the first one out of range.
    EXPECT_EQ(savestate_read_thumb(12, px.data(), kTW, kTH), 0);
}

//---- the slot menu -------------------------------------------------------------------------------

class MenuTest : public SavestateTest {
protected:
    void SetUp() override
    {
        SavestateTest::SetUp();
        // With the zone fixed, a local time in the picture comes out the same on every machine,
        // which the golden CRCs need.
        setenv("TZ", "UTC", 1);
        configure();
    }
    // Every slot saved, an hour apart, each with a thumbnail of its own.
    void fill_slots()
    {
        for (int slot = 0; slot < SAVESTATE_SLOTS; slot++) {
            write_file(slot_file(slot, "pst"), {1});
            // Set after the write, which would leave the current time. Slot 2 gets 1700000000 +
            // 7200 as both access and modification time.
            const struct timeval when[2] = {{1700000000 + 3600 * slot, 0}, {1700000000 + 3600 * slot, 0}};
            ASSERT_EQ(utimes(slot_file(slot, "pst").c_str(), when), 0);
            Bytes b(12 + 4 * kThumbPixels);
            PstWriter w = pst_writer(b.data(), b.size());
            pst_w_u32(&w, 0x48545350), pst_w_u32(&w, 128), pst_w_u32(&w, 96);
            // Red follows the column, green the row and blue the slot. The largest values are 254,
            // 190 and 220, so no channel spills into the next.
            for (uint32_t y = 0; y < SAVESTATE_THUMB_H; y++)
                for (uint32_t x = 0; x < SAVESTATE_THUMB_W; x++)
                    pst_w_u32(&w, 0xFF000000u | (x * 2) << 16 | (y * 2) << 8 | static_cast<uint32_t>(slot) * 20);
            write_file(slot_file(slot, "thumb"), b);
        }
    }
};

uint32_t image_crc(const uint32_t* px) { return crc32_compute(px, 4ull * SAVESTATE_MENU_W * SAVESTATE_MENU_H); }

// Opens the menu at the slot and returns its picture, which nothing here frees. The checks are
// EXPECTs and do not stop the test, so a caller that reads pixels should first be sure that the
// pointer is not null.
const uint32_t* open_at(int slot)
{
    psx_savestate_menu_set_state(1, slot);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    return px;
}

// The pixels of text drawn at (x, y) in colour c.
bool shows_text(const uint32_t* px, int x, int y, uint32_t c, const char* text)
{
    // Only lit glyph pixels are compared; the others may have any colour. Character i starts 8 * i
    // pixels to the right, and bit 0 is the left edge: a row of 0x0C lights columns 2 and 3.
    for (int i = 0; text[i] != '\0'; i++) {
        const uint8_t* g = font8_glyph(text[i]);
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                if ((g[row] >> col & 1) && px[(y + row) * 640 + x + 8 * i + col] != c) return false;
    }
    return true;
}

TEST_F(MenuTest, TheImageMatchesItsGoldenPictures)
{
    // The empty cases have to come first, because fill_slots leaves its files in place. The menu
    // shows three slots with the selected one in the middle, except at the ends: index 5 gives
    // 05-07, index 0 gives 01-03 and index 11 gives 10-12.
    const struct {
        bool saved;
        int selected;
        const char* range;
        uint32_t crc;
    } cases[] = {
        {false, 0, "01-03 / 12", 0xE64336FF}, {false, 5, "05-07 / 12", 0xF772BC8E},
        {false, 11, "10-12 / 12", 0x01C1FB16}, {true, 0, "01-03 / 12", 0x0FBA4174},
        {true, 5, "05-07 / 12", 0x05B31E50},   {true, 11, "10-12 / 12", 0xCE439D17},
    };
    const std::string dir = std::string(VANDROSEL_BINARY_DIR) + "/tests/unit/savestate";
    for (const auto& c : cases) {
        const std::string name = "menu_" + std::string(c.saved ? "saved" : "empty") + "_sel" + std::to_string(c.selected);
        SCOPED_TRACE(name);
        if (c.saved) fill_slots();
        const uint32_t* px = open_at(c.selected);
        ASSERT_NE(px, nullptr);
        char err[256];
        // Written before the CRC is compared, so a mismatch leaves a picture to look at.
        EXPECT_TRUE(vram_png_write_argb((dir + "/" + name + ".png").c_str(), px, 640, 480, 640 * 4, err, sizeof err))
            << err;
        EXPECT_TRUE(shows_text(px, 24, 42, 0xFF7F8796, c.range));
        EXPECT_TRUE(shows_text(px, 432, 18, 0xFFB8BDC8, "F7 MENU")) << "no key bound: the default label";
        EXPECT_EQ(image_crc(px), c.crc) << "the picture is " << dir << "/" << name << ".png";
        // Closed between cases: fill_slots tells the menu nothing, and the next opening still has
        // to show the saved slots.
        psx_savestate_menu_set_state(0, 0);
    }
}

TEST_F(MenuTest, TheImageIsRedrawnOnlyAfterAChange)
{
    const uint32_t* px = nullptr;
    // Starting at 7 shows that a closed menu sets the width to 0 and does not just leave it alone.
    int w = 7, h = 7;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);

    const uint32_t empty = image_crc(open_at(40));   // clamped to slot 12
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    EXPECT_EQ(empty, image_crc(open_at(11)));
    fill_slots();
    EXPECT_EQ(image_crc(open_at(11)), empty) << "nothing changed that the menu was told of";
    // This call makes the menu look at the slot files again; the check above shows that reopening
    // at the same slot does not.
    psx_savestate_menu_note_slots_changed();
    const uint32_t saved = image_crc(open_at(11));
    EXPECT_NE(saved, empty);
    EXPECT_EQ(image_crc(open_at(-3)), image_crc(open_at(0))) << "clamped to slot 1";
}

// A package that isolates its states names them by the plan: after another
// picked file the slots are empty, and the menu says where the others went.
TEST_F(MenuTest, StatesOfOtherModContentAreCountedAndSaidToBeKeptApart)
{
    char pc[16];
    std::snprintf(pc, sizeof pc, "%08X", STATE_TEST_ENTRY);
    // dir is a prefix of file names and not a folder: it ends in state_ and the entry pc, and each
    // name below is appended to it directly.
    const std::string dir = root() + "/scph1001/state_" + pc, a(64, 'a'), b(64, 'b');
    const char* const line = "3 STATES TAKEN WITH OTHER MODS OR MOD FILES ARE KEPT APART";
    ASSERT_EQ(savestate_set_content_scope(a.c_str()), 1);
    EXPECT_EQ(savestate_other_scope_count(), 0);
    EXPECT_FALSE(shows_text(open_at(0), 24, 398, 0xFFFFD24D, line));
    // With scope a, three of these count: the two .pst files of b and the state taken without
    // mods. The other disc's state does not, nor do names with another extension, a 63-character
    // or upper-case scope, or a one-digit slot.
    for (const std::string& name : {
             "_mods_" + a + "_slot00.pst",                    // the session's own
             "_mods_" + b + "_slot00.pst", "_mods_" + b + "_slot03.pst",   // another picked file
             std::string("_slot01.pst"),                      // taken without mods
             "_disc2_mods_" + b + "_slot00.pst",              // another disc of the title
             "_mods_" + b + "_slot00.thumb", "_mods_" + b + "_slot00.pst.tmp", "_mods_" + b.substr(1) + "_slot00.pst",
             "_mods_" + std::string(64, 'B') + "_slot00.pst", "_mods_" + b + "_slot0.pst",
         })
        write_file(dir + name, {1});
    write_file(root() + "/scph1001/state_80010001_mods_" + b + "_slot00.pst", {1});   // another game
    EXPECT_EQ(savestate_other_scope_count(), 3);
    psx_savestate_menu_note_slots_changed();
    EXPECT_TRUE(shows_text(open_at(0), 24, 398, 0xFFFFD24D, line));

    ASSERT_EQ(savestate_set_content_scope(""), 1);   // the package switched off
    EXPECT_EQ(savestate_other_scope_count(), 3) << "the three isolated states, not the one without mods";
    ASSERT_EQ(savestate_set_content_scope(b.c_str()), 1);
    // Now the two states of b are the session's own, which leaves that of a and the one without
    // mods.
    EXPECT_EQ(savestate_other_scope_count(), 2);
}

TEST(Font8, LowerCaseIsDrawnAsCapitalsAndAnythingElseAsAQuestionMark)
{
    // The pointers are compared, so both cases have to share one glyph and not just look alike.
    EXPECT_EQ(font8_glyph('a'), font8_glyph('A'));
    EXPECT_EQ(font8_glyph('z'), font8_glyph('Z'));
    // These include the neighbours of the letter ranges, such as '[' after 'Z' and '{' after 'z'.
    // 0xC3 is negative where char is signed, so it must not be used as a table index as it stands.
    for (char c : {'[', '`', '{', '\x7F', '\x1F', '\0', static_cast<char>(0xC3)}) EXPECT_EQ(font8_glyph(c), font8_glyph('?'));
    EXPECT_NE(font8_glyph('Z'), font8_glyph('?'));
    const uint8_t blank[8] = {};
    EXPECT_EQ(std::memcmp(font8_glyph(' '), blank, 8), 0);
    EXPECT_EQ(font8_glyph('I')[1], 0x0C) << "bit 0 is the leftmost pixel";
}

}  // namespace
