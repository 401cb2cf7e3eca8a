// emoji_text_test.cpp - the emoji text mapping with a stub renderer: the
// display and plain forms, the sprite limits, the chat fields' edit
// callback, and the country-flag widget drawn by Dear ImGui without a window.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/launcher_theme.h"
#include "views_test_support.h"
#include "views/emoji_text.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

using views_test::TempDir;

namespace {

// The stub renderer: a square of the pixel height (or the size asked for), failing for one sequence.
int         g_calls;
int         g_side;   // 0: the pixel height
std::string g_fails;
// Stands in for a real rasteriser, so the tests need no font and can choose the size of a sprite
// and whether it fails.
int stub_render(const char* seq, size_t len, int px, MorvexEmojiImage* img)
{
    // Counted before the failure below, so that a second attempt at a failing sequence would be
    // seen.
    g_calls++;
    *img = MorvexEmojiImage{};
    if (std::string(seq, len) == g_fails) return 0;
    const int side = g_side > 0 ? g_side : px;
    img->width = img->height = side;
    // The pixels are all transparent; the tests depend on the size of the buffer, four bytes a
    // pixel, and not on its content.
    img->pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(side) * side, 4));
    return img->pixels != nullptr ? 1 : 0;
}

// Writes the four-byte form alone, so the code point must be 0x10000 or above: 0xF0000 gives F3 B0
// 80 80.
std::string u8(uint32_t cp)
{
    return {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}
const std::string kGrin = u8(0x1F600), kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

std::string display(const std::string& text, size_t capacity = 1024)
{
    // The buffer is filled with 'x' and is eight bytes longer than the capacity passed on, so a
    // missing terminator shows as extra letters in the result.
    std::string out(capacity + 8, 'x');
    emoji_display(text.c_str(), out.data(), capacity);
    return out.c_str();
}
// No separate size is passed with this buffer; the long text tested below relies on the result
// stopping at 1,023 bytes and a terminator.
std::string restore(const std::string& text)
{
    char out[1024];
    emoji_restore(text.c_str(), out);
    return out;
}

class EmojiText : public testing::Test {
protected:
    // The sprite table, its lookup, the height and the byte count are globals shared by all the
    // tests here, so they are reset together; a count that did not match the table would shift the
    // limits. Some tests also call this halfway to start afresh.
    void SetUp() override
    {
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        // A height other than zero turns the mapping on.
        g_emoji_px = 18;
        g_emoji_sprite_bytes = 0;
        g_emoji_atlas_dirty = false;
        g_calls = g_side = 0;
        g_fails.clear();
        emoji_text_set_renderer(stub_render);
    }
    void TearDown() override
    {
        // Takes the stub out again and leaves the mapping off, so that nothing of it reaches the
        // tests that run later.
        emoji_text_set_renderer(nullptr);
        g_emoji_sprites.clear();
        g_emoji_lookup.clear();
        g_emoji_px = 0;
        g_emoji_sprite_bytes = 0;
    }
};

}  // namespace

TEST_F(EmojiText, DisplayAndRestore)
{
    g_emoji_px = 0;
    EXPECT_EQ(display("a" + kGrin + "b"), "a" + kGrin + "b");   // mapping off
    EXPECT_EQ(g_calls, 0);
    g_emoji_px = 18;
    // A sprite's code point is 0xF0000 plus its index in the table, so the first sequence seen
    // gets 0xF0000 and the next new one 0xF0001.
    EXPECT_EQ(display(kGrin + " and " + kGrin), u8(0xF0000) + " and " + u8(0xF0000));
    EXPECT_EQ(g_calls, 1);   // one sprite for both
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_EQ(g_emoji_sprites[0].sequence, kGrin);
    EXPECT_EQ(g_emoji_sprites[0].width, 18);
    EXPECT_EQ(g_emoji_sprite_bytes, 18u * 18 * 4);
    EXPECT_TRUE(g_emoji_atlas_dirty);
    EXPECT_EQ(g_emoji_sprites[0].glyph_id, -1);
    EXPECT_EQ(display(kFamily), u8(0xF0001));
    EXPECT_EQ(restore("x" + u8(0xF0001) + u8(0xF0000) + "y"), "x" + kFamily + kGrin + "y");
    EXPECT_EQ(restore(u8(0xF0002) + u8(0xEFFFF)), u8(0xF0002) + u8(0xEFFFF));   // past the table, below it
    EXPECT_EQ(display(""), "");

    // Cut before what does not fit, never inside it.
    EXPECT_EQ(display("ab" + kGrin, 6), "ab");
    // The capacity includes the terminator: 2 + 4 + 1 = 7 just fits, while with 6 the emoji is
    // dropped whole. In the same way a two-byte letter does not fit a capacity of 2.
    EXPECT_EQ(display("ab" + kGrin, 7), "ab" + u8(0xF0000));
    EXPECT_EQ(display("\xC3\xA9" + kGrin, 2), "");
    EXPECT_EQ(display("abc", 1), "");
    emoji_display("abc", nullptr, 4);
    char one[1] = {'x'};
    // A null text still writes the terminator, and a null output above is simply accepted.
    emoji_display(nullptr, one, 1);
    EXPECT_EQ(one[0], '\0');

    std::string long_plain;
    for (int i = 0; i < 300; i++) long_plain += u8(0xF0001);   // 300 families: 5,400 bytes
    const std::string back = restore(long_plain);
    // A family is 18 bytes: 56 of them take 1,008, and a 57th would need 1,026.
    EXPECT_EQ(back.size(), 56u * kFamily.size());   // whole sequences up to 1,023 bytes
}

TEST_F(EmojiText, FailedRenderingsAndLimits)
{
    g_fails = kGrin;
    EXPECT_EQ(display(kGrin), kGrin);
    EXPECT_EQ(display(kGrin), kGrin);
    EXPECT_EQ(g_calls, 1);   // not retried
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    // A failure keeps its place in the table, marked as not ready. That is why the renderer is not
    // asked again and why the code point can still be turned back into the sequence.
    EXPECT_FALSE(g_emoji_sprites[0].ready);
    EXPECT_FALSE(g_emoji_atlas_dirty);
    EXPECT_EQ(restore(u8(0xF0000)), kGrin);   // its code point still maps back

    // The sprite count: 1,024 at most.
    SetUp();
    // Sprites of four bytes each keep the total far below the byte limit, so the count is the
    // limit being met.
    g_side = 1;
    int made = 0;
    for (uint32_t cp = 0x1F300; made < 1030 && cp <= 0x1F9FF; cp++) {
        const std::string seq = u8(cp);
        size_t at = 0, len = 0;
        // Passes over code points that are not emoji on their own, since those would be shown
        // plain for another reason and upset the numbering.
        if (morvex_emoji_scan(seq.data(), seq.size(), 0, &at, &len) == 0 || len != 4) continue;
        const std::string shown = display(seq);
        EXPECT_EQ(shown, made < 1024 ? u8(0xF0000 + static_cast<uint32_t>(made)) : seq) << std::hex << cp;
        made++;
    }
    // Shows that the range held enough emoji to go six past the limit, and that the loop did not
    // merely run out of code points.
    EXPECT_EQ(made, 1030);
    EXPECT_EQ(g_emoji_sprites.size(), 1024u);

    // The bytes: no new sprite once 8 MiB are held.
    SetUp();
    // 1024 x 1024 x 4 bytes, so the second sprite brings the total to exactly 8 MiB, which is
    // allowed, and the third is refused without an entry in the table.
    g_side = 1024;   // 4 MiB each
    EXPECT_EQ(display(u8(0x1F601)), u8(0xF0000));
    EXPECT_EQ(display(u8(0x1F602)), u8(0xF0001));   // 4 MiB held: still allowed
    EXPECT_EQ(g_emoji_sprite_bytes, 8u << 20);
    EXPECT_EQ(display(u8(0x1F603)), u8(0x1F603));   // 8 MiB held: plain
    EXPECT_EQ(g_emoji_sprites.size(), 2u);
    EXPECT_EQ(display(u8(0x1F601)), u8(0xF0000));   // known ones still show
}

TEST_F(EmojiText, TheInputCallbackKeepsTheCursorAfterTheEmoji)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "hi %sthere", kFamily.c_str());
    // Filled in by hand with the values Dear ImGui would pass, so the callback runs without a text
    // field.
    ImGuiInputTextCallbackData d;
    d.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    d.Flags = ImGuiInputTextFlags_CallbackEdit;
    d.Buf = buf;
    d.BufSize = sizeof buf;
    d.BufTextLen = static_cast<int>(std::strlen(buf));
    d.CursorPos = 3 + static_cast<int>(kFamily.size());   // just typed
    EXPECT_EQ(emoji_input_callback(&d), 0);
    EXPECT_EQ(std::string(buf), "hi " + u8(0xF0000) + "there");
    // The 18 bytes of the family became 4, so a cursor left at 21 would stand past the emoji and
    // the letters after it. It belongs at 3 + 4 = 7, with the selection collapsed there.
    EXPECT_EQ(d.CursorPos, 7);
    EXPECT_EQ(d.SelectionStart, 7);
    EXPECT_EQ(d.SelectionEnd, 7);
    // This flag tells Dear ImGui that the callback changed the text; without it the field could
    // keep its old copy.
    EXPECT_TRUE(d.BufDirty);

    // Already in display form: nothing changes.
    d.BufDirty = false;
    d.CursorPos = 2;
    EXPECT_EQ(emoji_input_callback(&d), 0);
    EXPECT_FALSE(d.BufDirty);
    EXPECT_EQ(d.CursorPos, 2);
    // Another event: nothing.
    std::snprintf(buf, sizeof buf, "%s", kGrin.c_str());
    // The buffer holds an emoji that an edit event would replace, so finding it unchanged shows
    // that the kind of event was looked at.
    d.BufTextLen = 4;
    d.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    EXPECT_EQ(emoji_input_callback(&d), 0);
    EXPECT_EQ(std::string(buf), kGrin);
    // A display form that would not fit the field: unchanged.
    char tiny[5];
    std::snprintf(tiny, sizeof tiny, "%s", kGrin.c_str());
    ImGuiInputTextCallbackData t;
    t.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    t.Buf = tiny;
    // The display form takes four bytes and a terminator, one more than the size given here.
    t.BufSize = 4;
    t.BufTextLen = 4;
    t.CursorPos = 4;
    EXPECT_EQ(emoji_input_callback(&t), 0);
    EXPECT_EQ(std::string(tiny), kGrin);
}

TEST_F(EmojiText, CountryFlags)
{
    // A sheet with the flag JP only.
    TempDir dir;
    std::vector<uint8_t> sheet(520 * 390 * 4, 0);
    // The cell for JP starts at x = 15 x 20 = 300 and y = 9 x 15 = 135. Setting the alpha byte
    // alone makes it opaque black, which is enough to count as a flag.
    for (int y = 0; y < 15; y++)
        for (int x = 0; x < 20; x++) sheet[((9 * 15 + y) * 520 + 15 * 20 + x) * 4 + 3] = 255;
    const std::string path = (dir / "flags.png").string();
    ASSERT_NE(stbi_write_png(path.c_str(), 520, 390, 4, sheet.data(), 520 * 4), 0);
    ASSERT_EQ(morvex_emoji_flags_load(path.c_str()), 1);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // There is no window or graphics backend, so the test supplies what a frame needs: a display
    // size, a time step and, further down, a built font atlas. Without an ini name no settings
    // file is written.
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the atlas, which has to happen before the frame begins; the
    // values returned are not used.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("flags");
    LauncherTheme theme{};
    // Three different channels, so that a swapped pair would show in the colour check at the end.
    theme.text_muted = LauncherRgba{0.25f, 0.5f, 0.75f, 1.0f};
    ImDrawList* dl = ImGui::GetWindowDrawList();

    const ImVec2 start = ImGui::GetCursorScreenPos();
    np_draw_country_flag(&theme, "J");   // one letter: nothing
    np_draw_country_flag(&theme, "j1");
    np_draw_country_flag(&theme, nullptr);
    // A code that is not two letters draws nothing, leaves the cursor where it was and makes no
    // sprite.
    EXPECT_EQ(ImGui::GetCursorScreenPos().x, start.x);
    EXPECT_TRUE(g_emoji_sprites.empty());

    np_draw_country_flag(&theme, "jp");
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_EQ(g_emoji_sprites[0].sequence, u8(0x1F1EF) + u8(0x1F1F5));
    const float after_jp = ImGui::GetCursorScreenPos().x;
    // The cursor stays on the line, six pixels to the right of the flag, ready for the next item.
    EXPECT_EQ(after_jp, ImGui::GetItemRectMax().x + 6);
    np_draw_country_flag(&theme, "JP");
    EXPECT_EQ(g_emoji_sprites.size(), 1u);   // the same flag

    // Remembered so that the loop below looks just at the vertices the fallback text adds, and not
    // at the flags before it.
    const int before = dl->VtxBuffer.Size;
    np_draw_country_flag(&theme, "qq");   // not on the sheet
    EXPECT_EQ(ImGui::GetItemRectSize().x, ImGui::CalcTextSize("[QQ]").x);
    const ImU32 muted = ImGui::ColorConvertFloat4ToU32(ImVec4(0.25f, 0.5f, 0.75f, 1.0f));
    // Without this the loop could run over no vertices at all and still pass.
    ASSERT_GT(dl->VtxBuffer.Size, before);
    for (int i = before; i < dl->VtxBuffer.Size; i++) EXPECT_EQ(dl->VtxBuffer[i].col, muted);
    EXPECT_EQ(ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMax().x + 6);

    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
}
