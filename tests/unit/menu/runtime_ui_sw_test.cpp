// The runtime menu's software renderer: layout by pixels at 640 x 480 and at
// one scale, the scrolled list, and the font's substitutions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/runtime_ui.h"

namespace {
int get_one(void*, const MorvexRuntimeUiItem*, int32_t* out) { *out = 1; return 1; }

struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0xFF000000u) {}
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFFu; }
};

struct Model {
    std::vector<std::string> keys;
    std::vector<MorvexRuntimeUiItem> items;
    MorvexRuntimeUi* ui = nullptr;
    Model(int rows, const char* title, const char* subtitle)
    {
        keys.reserve(rows);
        for (int i = 0; i < rows; i++) keys.push_back("row" + std::to_string(i));
        for (int i = 0; i < rows; i++)
            items.push_back({keys[i].c_str(), "S", keys[i].c_str(), nullptr, MORVEX_UI_NUMBER, 0, 9, 1, nullptr, 0, nullptr});
        MorvexRuntimeUiDesc d{};
        d.title = title;
        d.subtitle = subtitle;
        d.items = items.data();
        d.item_count = items.size();
        d.get = get_one;
        d.theme_name = "psx";
        ui = morvex_runtime_ui_create(&d);
        morvex_runtime_ui_open(ui);
        morvex_runtime_ui_enter_section(ui, 0);
    }
    ~Model() { morvex_runtime_ui_destroy(ui); }
};

const MorvexThemeColors& ps() { return *morvex_theme_colors(MORVEX_THEME_PS); }

// The first row of the panel's accent border at x, scanning down from y0.
int first_accent_row(const Canvas& c, int x, int y0, int y1, uint32_t accent)
{
    for (int y = y0; y < y1; y++)
        if (c.rgb(x, y) == accent) return y;
    return -1;
}
}  // namespace

TEST(RuntimeUiSoftware, PanelAtScaleTwoOn640x480)
{
    Model m(3, "Game menu", "");
    Canvas c(640, 480);
    morvex_runtime_ui_render_argb8888(m.ui, c.px.data(), c.w, c.h, c.w * 4);
    const uint32_t accent = ps().accent;
    // e = 2: the panel is 488 wide from x = 76, from y = 12 to 468; its border is e thick.
    EXPECT_EQ(c.rgb(76, 240), accent);
    EXPECT_EQ(c.rgb(77, 240), accent);
    EXPECT_NE(c.rgb(75, 240), accent);
    EXPECT_NE(c.rgb(78, 240), accent);
    EXPECT_EQ(c.rgb(76 + 487, 240), accent);
    EXPECT_NE(c.rgb(76 + 488, 240), accent);
    EXPECT_EQ(first_accent_row(c, 300, 0, 480, accent), 12);
    EXPECT_EQ(c.rgb(300, 467), accent);
    EXPECT_NE(c.rgb(300, 468), accent);
    // The backdrop: black outside the panel stays black (blend with black).
    EXPECT_EQ(c.at(10, 10), 0xFF000000u);
    // Every pixel written is opaque.
    for (uint32_t p : c.px) ASSERT_EQ(p >> 24, 0xFFu);
}

TEST(RuntimeUiSoftware, ScrollsSoTheSelectedRowStaysVisible)
{
    // 160 lines: e = 1, rows from y = 38 every 15, room for (160 - 34 - 38) / 15 = 5.
    Model m(9, "Game menu", "");
    m.ui->selected_row = 7;
    Canvas c(320, 160);
    morvex_runtime_ui_render_argb8888(m.ui, c.px.data(), c.w, c.h, c.w * 4);
    const uint32_t bar = ps().selection;
    // Rows 3..7 are shown, so the selected row is the fifth: its bar starts at 38 + 4 x 15 - 3.
    const int x = (320 - 244) / 2 + 6;
    EXPECT_NE(c.rgb(x, 38 + 4 * 15 - 4), bar);
    EXPECT_EQ(c.rgb(x, 38 + 4 * 15 - 3), bar);
    EXPECT_EQ(c.rgb(x, 38 + 4 * 15 + 11), bar);
}

TEST(RuntimeUiSoftware, FontSubstitutesAndSkips)
{
    // One title drawn over a clean canvas per case; the glyph pixels of the
    // text are compared against a reference text.
    auto title_pixels = [](const char* title) {
        Model m(1, title, "");
        Canvas c(320, 224);
        morvex_runtime_ui_render_argb8888(m.ui, c.px.data(), c.w, c.h, c.w * 4);
        std::vector<uint32_t> band;
        for (int y = 14; y < 21; y++)
            for (int x = 0; x < c.w; x++) band.push_back(c.at(x, y));
        return band;
    };
    const struct { const char* why; const char* text; const char* same_as; } cases[] = {
        {"lower case draws as capitals", "game", "GAME"},
        {"an em dash is one character, drawn as '-'", "A\xE2\x80\x94Z", "A-Z"},
        {"a character without a glyph is one '?'", "A\xC3\xA9Z", "A?Z"},
        {"a code above 95 draws as '?'", "{", "?"},
        {"a control character draws as '?'", "\t", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(title_pixels(c.text), title_pixels(c.same_as));
    }
    EXPECT_NE(title_pixels("A"), title_pixels("?"));
    for (const char* designed : {"\"", "$", "&", "*", ";", "@", "\\", "^"})
        EXPECT_NE(title_pixels(designed), title_pixels("?")) << designed << " has a glyph of its own";
    // That question mark: a hooked top row .###. and the dot alone on the last row.
    Model m(1, "?", "");
    Canvas c(320, 224);
    morvex_runtime_ui_render_argb8888(m.ui, c.px.data(), c.w, c.h, c.w * 4);
    const int L = (320 - 244) / 2 + 8;
    const uint32_t accent = ps().accent;
    std::string top, bottom;
    for (int x = L; x < L + 5; x++) {
        top += c.rgb(x, 14) == accent ? '#' : '.';
        bottom += c.rgb(x, 20) == accent ? '#' : '.';
    }
    EXPECT_EQ(top, ".###.");
    EXPECT_EQ(bottom, "..#..");
}

TEST(RuntimeUiSoftware, LongSubtitleWrapsAndEmptyStatusDoesNotCount)
{
    Model m(2, "Game menu", "A subtitle far too long to share the heading line");
    Canvas c(320, 224);
    morvex_runtime_ui_set_status(m.ui, "");
    morvex_runtime_ui_render_argb8888(m.ui, c.px.data(), c.w, c.h, c.w * 4);
    EXPECT_EQ(m.ui->status_timer, 0);
    // The first row moved from 38 to 48: its selection bar starts at 45.
    const int x = (320 - 244) / 2 + 6;
    EXPECT_NE(c.rgb(x, 44), ps().selection);
    EXPECT_EQ(c.rgb(x, 45), ps().selection);
    // The separator moved to 40.
    EXPECT_EQ(c.rgb((320 - 244) / 2 + 8, 40), ps().separator);
    morvex_runtime_ui_set_status(m.ui, "Saved");
    int before = m.ui->status_timer;
    morvex_runtime_ui_render_argb8888(m.ui, c.px.data(), c.w, c.h, c.w * 4);
    EXPECT_EQ(m.ui->status_timer, before - 1);
}

TEST(RuntimeUiSoftware, ZeroOpacityKeepsTheGameUnderThePanel)
{
    Model m(1, "T", "");
    morvex_runtime_ui_set_backdrop(m.ui, 0.0f, 0.0f);
    Canvas c(640, 480);
    for (auto& p : c.px) p = 0xFF808080u;
    morvex_runtime_ui_render_argb8888(m.ui, c.px.data(), c.w, c.h, c.w * 4);
    EXPECT_EQ(c.at(300, 300), 0xFF808080u);   // neither dimmed nor covered
    EXPECT_EQ(c.rgb(76, 300), ps().accent);   // the border is still drawn
}
