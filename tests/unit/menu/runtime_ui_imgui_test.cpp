// The ImGui renderer without a rendering backend: window size and panes by
// display size, the status timer in frame time, and the theme names.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "menu/runtime_ui.h"

namespace {
// Reports success with 0 for any item, since these tests look at windows and timing and not at
// values.
int get_zero(void*, const MorvexRuntimeUiItem*, int32_t* out) { *out = 0; return 1; }
const MorvexRuntimeUiItem k_items[] = {
    {"a", "Display", "A", "help", MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"b", "System", "B", nullptr, MORVEX_UI_NUMBER, 0, 9, 1, nullptr, 0, nullptr},
};

// Gives a test its own ImGui context and an open menu. The menu is destroyed before the context,
// the reverse of the order in which they were made.
class RuntimeUiImgui : public ::testing::Test {
protected:
    ImGuiContext* ctx = nullptr;
    MorvexRuntimeUi* ui = nullptr;
    void SetUp() override
    {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window settings, so a size stored by
        // an earlier run can't change the ones measured here.
        io.IniFilename = nullptr;
        unsigned char* px;
        int w, h;
        // ImGui needs a built font atlas before NewFrame. Asking for the pixels builds it; the
        // pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);   // a font atlas, no texture upload
        MorvexRuntimeUiDesc d{};
        d.title = "Game menu";
        d.items = k_items;
        d.item_count = 2;
        d.get = get_zero;
        d.theme_name = "psx";
        ui = morvex_runtime_ui_create(&d);
        morvex_runtime_ui_open(ui);
    }
    void TearDown() override
    {
        morvex_runtime_ui_destroy(ui);
        ImGui::DestroyContext(ctx);
    }
    // Does what a platform backend would do: sets the display size and elapsed time before
    // NewFrame. Render ends the frame, and its draw data is left unused.
    void frame(float w, float h, float dt = 1.0f / 60.0f)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = dt;
        ImGui::NewFrame();
        morvex_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    // Matches part of the name because ImGui builds a child window's name from its parent's name
    // and an id. ImGui also keeps windows from earlier frames, so the Active test stops a pane of
    // the previous display size from being found.
    static ImGuiWindow* window_named(const char* part)
    {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, part) != nullptr && w->Active) return w;
        return nullptr;
    }
};
}  // namespace

TEST_F(RuntimeUiImgui, WindowSizeAndPanesFollowTheDisplay)
{
    // The window is 48 smaller than the display, 640 - 48 = 592 and 480 - 48 = 432, but at 1280
    // its width is 780 and not 1232. The pane expected in one row is the one that must be absent
    // in the other.
    const struct { float w, h, win_w, win_h; const char* pane; const char* absent; } cases[] = {
        {1280, 720, 780, 672, "##sections", "##content"},
        {640, 480, 592, 432, "##content", "##sections"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        frame(c.w, c.h);
        frame(c.w, c.h);   // windows appear on their first frame, sized on the next
        ImGuiWindow* win = window_named("##morvex-runtime-ui");
        ASSERT_NE(win, nullptr);
        EXPECT_FLOAT_EQ(win->Size.x, c.win_w);
        EXPECT_FLOAT_EQ(win->Size.y, c.win_h);
        EXPECT_NE(window_named(c.pane), nullptr);
        EXPECT_EQ(window_named(c.absent), nullptr);
    }
}

TEST_F(RuntimeUiImgui, StatusIsGoneAfterOneAndAHalfSeconds)
{
    morvex_runtime_ui_set_status(ui, "Saved");
    // Set by hand so that the count is known: 90 frames of 1/60 s are 1.5 s. After 89 frames the
    // timer must still run, and the next one must bring it to 0.
    ui->status_timer = 90;
    for (int i = 0; i < 89; i++) frame(1280, 720);
    EXPECT_GT(ui->status_timer, 0);
    frame(1280, 720);
    EXPECT_EQ(ui->status_timer, 0);
}

TEST(MenuTheme, NamesPickTheirPresets)
{
    // Case doesn't matter, as the two N64 rows show. A null name gives the same accent and glow as
    // "xbox", while "gbc" shares that accent without the glow.
    const struct { const char* name; uint32_t accent; int glow; } cases[] = {
        {"nes", 0xE43127, 1}, {"N64", 0x3473DF, 0}, {"n64", 0x3473DF, 0}, {"xbox", 0x9A5CFF, 1},
        {"psx", 0x2D7CFF, 0}, {nullptr, 0x9A5CFF, 1}, {"gbc", 0x9A5CFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        MenuTheme t;
        ASSERT_EQ(launcher_theme_by_name(&t, c.name), &t);
        // Packs the float channels as 0xRRGGBB. Adding 0.5 rounds to the nearest byte; plain
        // truncation could turn a stored 228 / 255 into 227.
        const uint32_t got = static_cast<uint32_t>(t.accent[0] * 255.0f + 0.5f) << 16 |
                             static_cast<uint32_t>(t.accent[1] * 255.0f + 0.5f) << 8 |
                             static_cast<uint32_t>(t.accent[2] * 255.0f + 0.5f);
        EXPECT_EQ(got, c.accent);
        EXPECT_EQ(t.glow, c.glow);
        EXPECT_FLOAT_EQ(t.row_height, 44.0f);
    }
}
