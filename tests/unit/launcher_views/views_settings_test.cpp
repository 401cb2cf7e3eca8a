// views_settings_test.cpp - the Settings page, its shared rows, the video
// panel with its shader presets, and the saves and pak views, over a Dear
// ImGui context with the shipped font and no renderer. What was drawn is
// read back from the panels' probe; clicks are mouse events at the probed
// rectangles; file choices come from a fake desktop dialog.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_model_settings.h"
#include "core/launcher_profiles.h"
#include "core/launcher_theme.h"
#include "core/native_dialogs.h"
#include "views/launcher_dashboard.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_views.h"
#include "views_test_support.h"

namespace {

namespace fs = std::filesystem;
using views_test::TempDir;
using views_test::write_file;

// The fake desktop dialog: answers s_answer (empty: a cancel); s_start is what it was asked to start at.
std::string s_answer, s_start;
// Answers that a desktop dialog exists, so a press of Browse or New in a test ends in fake_show.
int  fake_available() { return 1; }
// Stands in for both opening and saving: the kind, title, filter and default-name arguments are
// ignored, so s_answer must be set to the wanted path before the button is pressed.
int  fake_show(LauncherDialogKind, const char*, const char* start, const char* const*, int, const char*, char* out,
               size_t size)
{
    // Recorded ahead of the cancel check, so a test that cancels can still read where the dialog
    // was to start. A null start is turned into "" because a std::string cannot be assigned from a
    // null pointer.
    s_start = start != nullptr ? start : "";
    if (s_answer.empty()) return 0;
    std::snprintf(out, size, "%s", s_answer.c_str());
    return 1;
}
void fake_warn(const char*, const char*) {}
// At namespace scope, so the address given out in SetUp stays valid through each test.
const LauncherDialogBackend kFakeDialog = {fake_available, fake_show, fake_warn};

// A mod provider with one enabled feature that forces vsync off.
int fake_feature_count(void*) { return 1; }
// Index 0 is the one feature, in step with the count of 1 above; another index returns 0 and
// leaves out untouched. The name given here is what the vsync note is expected to quote.
int fake_feature_get(void*, int i, MorvexLauncherCModFeature* out)
{
    if (i != 0) return 0;
    std::snprintf(out->name, sizeof out->name, "%s", "Uncapped Frames");
    std::snprintf(out->id, sizeof out->id, "%s", "uncapped");
    out->enabled = 1;
    out->vsync_off = 1;
    return 1;
}

// Gives each test its own ImGui context, theme, game info and model. The order inside a test is:
// fill info_, call init(), change m_.settings if needed, draw with frame(), then look up what was
// drawn with item(). A setting written before init() could be lost, so the tests write theirs
// after it.
class SettingsViews : public testing::Test {
protected:
    // The steps depend on one another: the context must exist before GetIO(), the theme must be
    // chosen before its font_size is used, and a font must be added before the atlas is built.
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without this ImGui would load and save window state in imgui.ini, and one run could
        // influence the next.
        io.IniFilename = nullptr;
        // As large as the window that frame() opens, so the probed rectangles lie on the display
        // and the mouse can reach them.
        io.DisplaySize = ImVec2(1100, 880);
        // ImGui needs a positive time step once the first frame is past. A fixed one also keeps
        // timing independent of the machine: the four frames of a click take 4/60 of a second.
        io.DeltaTime = 1.0f / 60.0f;
        theme_ = launcher_theme_for("psx");
        // The shipped font, so that widths are the product's.
        if (fs::exists(LAUNCHER_BASE_FONT)) io.Fonts->AddFontFromFileTTF(LAUNCHER_BASE_FONT, theme_.font_size);
        else io.Fonts->AddFontDefault();
        // There is no renderer backend to prepare the font atlas, so it is built here before the
        // first NewFrame().
        io.Fonts->Build();
        // The global points into this fixture, so TearDown must clear it before theme_ goes away.
        g_th = &theme_;
        launcher_dialogs_set_backend(&kFakeDialog);
        // s_answer outlives a test; left set, it would turn a cancel in the next test into a pick.
        // s_start is not cleared, so read it only after a dialog has been shown in the same test.
        s_answer.clear();
        info_.title = "Settings Test";
        info_.platform_name = "PLAYSTATION";
        info_.media_noun = "Disc";
        info_.bios_supported = 1;
    }
    // The dialog backend, shader root, asset base and g_th belong to the process and not to the
    // fixture. They are put back here so that a path in a deleted temporary folder or a dead theme
    // does not reach the next test.
    void TearDown() override
    {
        launcher_dialogs_set_backend(nullptr);
        shader_root_set(nullptr);
        launcher_asset_set_base(nullptr);
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    // May be called again within a test after info_ has been changed; several tests do so to
    // compare two configurations.
    void init() { launcher_model_init(&m_, nullptr, &info_, nullptr); }
    // One frame of body in a child of the given width with no padding; the probe holds it.
    template <typename F>
    void frame(F body, float width = 1060.0f)
    {
        // Restarting the probe ahead of the drawing makes item() speak of this frame alone, which
        // is what lets a test assert that a control was not drawn.
        settings_probe_start();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        // Pushed after Begin, so the outer window keeps its own padding, and popped after
        // EndChild, so the zero padding is in force while body draws.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // The child's width is the room the layout under test gets; its height stays the same for
        // all tests.
        ImGui::BeginChild("page", ImVec2(width, 860), ImGuiChildFlags_None);
        body();
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::End();
        // Closes the frame. The draw data goes nowhere, but the next NewFrame() needs this one to
        // be finished.
        ImGui::Render();
    }
    // A click at the centre of the probed item id: move, press, release, one frame each.
    template <typename F>
    void click(const char* id, F body, float width = 1060.0f)
    {
        // The item must have been drawn by the latest frame(). Its centre is copied into c before
        // another frame restarts the probe: x 100 and w 40 give 120.
        const SettingsProbeItem* it = settings_probe_find(id);
        // A fatal assertion in a helper leaves the helper and not the test, so the caller goes on
        // after a missing id with the failure recorded.
        ASSERT_NE(it, nullptr) << id;
        const ImVec2 c(it->x + it->w / 2, it->y + it->h / 2);
        ImGuiIO& io = ImGui::GetIO();
        // The move gets a frame to itself because ImGui must find the item under the mouse before
        // the button goes down. Press and release are kept apart because an ordinary ImGui button
        // acts on the release.
        io.AddMousePosEvent(c.x, c.y);
        frame(body, width);
        io.AddMouseButtonEvent(0, true);
        frame(body, width);
        io.AddMouseButtonEvent(0, false);
        frame(body, width);
        frame(body, width);   // what the click changed, drawn
    }
    // Null when the latest frame did not draw the id. Look the item up again after each frame()
    // instead of keeping the pointer.
    static const SettingsProbeItem* item(const char* id) { return settings_probe_find(id); }
    // Zeroed, so each optional feature is off and each callback null until SetUp or the test sets
    // it.
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
};

// Matches part of the name because ImGui builds a child's name from its parent's name, its own id
// and a hash. ImGui keeps windows that are no longer drawn in its list, so Active is needed to
// leave those out. The first match wins, and out is not written when nothing matches.
bool window_named(const char* part, ImGuiWindow** out = nullptr)
{
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, part) != nullptr && w->Active) {
            if (out != nullptr) *out = w;
            return true;
        }
    return false;
}

}  // namespace

//---- the page and its rows ---------------------------------------------------------------------------------
TEST_F(SettingsViews, ColumnsSwitchExactlyWhereHalfTheWidthFitsTheLongestRow)
{
    init();
    // CalcTextSize needs the current font, which NewFrame() sets; an empty frame provides it
    // before the widths are measured.
    frame([] {});
    const float g = theme_.gap_m;
    // The half column must hold the longest label, a 150 pixel control and three gaps.
    const float need = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * g;
    // The two cases lie one pixel apart, so a limit tested with "greater than" in place of "at
    // least" would fail the second.
    const struct { const char* why; float half; bool two; } cases[] = {
        {"one pixel short", need - 1.0f, false}, {"exactly enough", need, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Turns the wanted half back into a page width: two halves and the gap between them. With
        // a half of 400 and a gap of 8 the page is 808 wide, and (808 - 8) / 2 is 400 again.
        frame([&] { draw_settings(&m_, theme_); }, 2.0f * c.half + g);
        EXPECT_EQ(g_settings_two_col, c.two);
    }
}

TEST_F(SettingsViews, AComboKeepsItsMinimumWidthAndAStaleScaleIsClampedAfterOneFrame)
{
    init();
    m_.settings.window_scale = 8;   // an older settings file
    frame([] {});
    // Leaves 90 pixels beside the label, 60 fewer than the combo's minimum, so the width of 150
    // below can come from the minimum alone.
    const float room = ImGui::CalcTextSize("Window scale").x + theme_.gap_m + 90.0f;
    frame([&] { row_window_scale(&m_, theme_); }, room);
    ASSERT_NE(item("##window_scale"), nullptr);
    EXPECT_FLOAT_EQ(item("##window_scale")->w, 150.0f);
    EXPECT_STREQ(item("##window_scale")->text, "");   // the stale value shows no item for one frame
    // The clamp is written back to the settings during the draw, so the following frame finds 6
    // and has an item to show.
    EXPECT_EQ(m_.settings.window_scale, 6);
    frame([&] { row_window_scale(&m_, theme_); });
    EXPECT_STREQ(item("##window_scale")->text, "6x");
}

TEST_F(SettingsViews, AOneEntryAspectListShowsItAndAClickKeepsIt)
{
    // Static because info_ keeps just the pointer to the list.
    static const char* const kOne[] = {"4:3"};
    info_.aspect_choices = kOne;
    info_.aspect_choice_count = 1;
    init();
    auto body = [&] { draw_aspect_row(&m_, theme_); };
    frame(body);
    ASSERT_NE(item("aspect_ratio"), nullptr);
    EXPECT_STREQ(item("aspect_ratio")->text, "4:3");
    // click() ends with a redraw, so the text compared next is the label after the click and not
    // the one from before it.
    click("aspect_ratio", body);
    EXPECT_STREQ(item("aspect_ratio")->text, "4:3");
}

TEST_F(SettingsViews, AModForcingVsyncOffFixesTheRowToADisabledOff)
{
    // Value-initialized, so the callbacks not set below are null.
    static MorvexLauncherCModProvider provider{};
    provider.feature_count = fake_feature_count;
    provider.feature_get = fake_feature_get;
    info_.mod_provider = &provider;
    info_.vsync_supported = 1;
    info_.antialiasing_supported = 1;   // the full layout
    init();
    frame([&] { draw_display_controls(&m_, theme_); });
    // The fixed row and the usual combo have different ids. Finding this one and not
    // "##vsync_mode" at the end shows that one replaces the other.
    const SettingsProbeItem* fixed = item("##vsync_overridden");
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->enabled);
    EXPECT_STREQ(fixed->text, "Off");
    ASSERT_NE(item("vsync_note"), nullptr);
    // The name comes from fake_feature_get, so the note is built from the provider's feature and
    // is not a fixed text.
    EXPECT_STREQ(item("vsync_note")->text, "Off while this mod is on: Uncapped Frames");
    EXPECT_EQ(item("##vsync_mode"), nullptr);
}

TEST_F(SettingsViews, OnThePlayStationTheHotkeysSitInListPositionUnderTheRightColumn)
{
    init();
    frame([&] { draw_settings(&m_, theme_); }, 1060.0f);
    ASSERT_TRUE(g_settings_two_col);
    ImGuiWindow *system = nullptr, *hotkeys = nullptr;
    ASSERT_TRUE(window_named("set_r_system", &system));
    ASSERT_TRUE(window_named("set_r_hotkeys", &hotkeys));
    ImGuiWindow* audio = nullptr;
    // The audio panel is found by exclusion: of the active "set_r_" children, those whose id goes
    // on with s, h or i are dropped. "set_r_system" contains "set_r_s", for example, and is passed
    // over. There is no break, so the last one left is taken; a new right-hand panel with another
    // initial would upset this search.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strstr(w->Name, "/set_r_") != nullptr && std::strstr(w->Name, "set_r_s") == nullptr &&
            std::strstr(w->Name, "set_r_h") == nullptr && std::strstr(w->Name, "set_r_i") == nullptr)
            audio = w;
    ASSERT_NE(audio, nullptr);
    // An equal x means the same column; the growing y further down gives the order audio, system,
    // hotkeys.
    EXPECT_FLOAT_EQ(system->Pos.x, audio->Pos.x);
    EXPECT_FLOAT_EQ(hotkeys->Pos.x, audio->Pos.x);
    EXPECT_GT(system->Pos.y, audio->Pos.y);
    EXPECT_GT(hotkeys->Pos.y, system->Pos.y);
    // Other profiles draw the hotkeys last, in place, not under the right column.
    info_.platform_name = "SUPER NINTENDO";
    // SetUp turned the BIOS on for the PlayStation; a cartridge profile has none.
    info_.bios_supported = 0;
    init();
    frame([&] { draw_settings(&m_, theme_); }, 1060.0f);
    // The hotkeys window of the first layout is still in ImGui's list at this point.
    // window_named() ignores it because it was not drawn in this frame.
    EXPECT_FALSE(window_named("set_r_hotkeys"));
}

//---- the video panel ---------------------------------------------------------------------------------------
TEST_F(SettingsViews, WithoutMainVideoOffersTheCompactLayoutIsDrawn)
{
    // Vsync by itself is not enough to leave the compact layout, whereas rewind further down is.
    info_.vsync_supported = 1;
    init();
    frame([&] { draw_display_controls(&m_, theme_); });
    EXPECT_STREQ(item("video_layout")->text, "compact");
    EXPECT_NE(item("##vsync"), nullptr);          // the switch form
    EXPECT_EQ(item("##vsync_mode"), nullptr);
    info_.rewind_supported = 1;
    // The offers in info_ have changed, so the model is set up again before the second drawing.
    init();
    frame([&] { draw_display_controls(&m_, theme_); });
    EXPECT_STREQ(item("video_layout")->text, "full");
}

TEST_F(SettingsViews, TheFirstRendererHidesFrameInterpolation)
{
    static const char* const kRenderers[] = {"Software", "OpenGL"};
    info_.renderer_supported = 1;
    info_.renderer_labels = kRenderers;
    info_.renderer_count = 2;
    info_.frame_interpolation_supported = 1;
    init();
    for (int index : {0, 1}) {
        // Changed in place without another init(): the row must follow the setting from one frame
        // to the next.
        m_.settings.renderer_index = index;
        frame([&] { draw_display_controls(&m_, theme_); });
        // Index 0 expects no item and index 1 expects one; comparing two booleans covers both
        // cases in one line.
        EXPECT_EQ(item("Frame interpolation") != nullptr, index != 0) << index;
    }
}

TEST_F(SettingsViews, TheVsyncComboListsOffOnAdaptiveWhateverTheValue)
{
    // Vsync together with rewind gives the full layout, whose vsync control is the combo
    // "##vsync_mode".
    info_.vsync_supported = 1;
    info_.rewind_supported = 1;
    init();
    auto body = [&] { draw_display_controls(&m_, theme_); };
    for (int value : {1, 2, 3}) {
        m_.settings.vsync = value;
        // click() takes its position from the probe, so the row must be drawn once before it.
        frame(body);
        click("##vsync_mode", body);
        ASSERT_NE(item("##vsync_mode_items"), nullptr) << value;
        // The probe writes a comma after each entry, the last one included.
        EXPECT_STREQ(item("##vsync_mode_items")->text, "Off,On,Adaptive,") << value;
        click("DISPLAY", body);   // a click outside closes the list
        // The list must be closed before the next round, whose click on the combo has to open it
        // again.
        EXPECT_EQ(item("##vsync_mode_items"), nullptr);
    }
}

TEST_F(SettingsViews, WithAntialiasingOffTheFmvButtonReadsNearestAndIsDisabled)
{
    info_.antialiasing_supported = 1;
    info_.fmv_filter_supported = 1;
    init();
    // The disabled state follows from this setting alone: fmv_filter_supported stays 1 throughout,
    // and the button is enabled again once antialiasing is 4.
    m_.settings.antialiasing = 0;
    frame([&] { draw_display_controls(&m_, theme_); });
    const SettingsProbeItem* fmv = item("FMV filtering");
    ASSERT_NE(fmv, nullptr);
    EXPECT_STREQ(fmv->text, "Nearest");
    EXPECT_FALSE(fmv->enabled);
    EXPECT_STREQ(fmv->tip, "Antialiasing is off, so video is presented with hard pixels.");
    m_.settings.antialiasing = 4;
    frame([&] { draw_display_controls(&m_, theme_); });
    EXPECT_TRUE(item("FMV filtering")->enabled);
}

TEST_F(SettingsViews, TheScanlineSliderStaysWithinOneAndAHundred)
{
    info_.scanlines_supported = 1;
    init();
    m_.settings.scanlines = 1;
    // Starts in the middle, so reaching either end takes a real change.
    m_.settings.scanline_strength = 50;
    auto body = [&] { draw_display_controls(&m_, theme_); };
    frame(body);
    frame(body);
    const SettingsProbeItem* s = item("##scanline_strength");
    ASSERT_NE(s, nullptr);
    // Copied out now because the frames below restart the probe that s points into.
    const float cx = s->x + s->w / 2, cy = s->y + s->h / 2;
    ImGuiIO& io = ImGui::GetIO();
    // Far past both ends of the slider and outside the window. ImGui keeps a slider active while
    // the button is held, so the value follows the mouse there and has to stop at its limit.
    for (const float far : {-2000.0f, 2000.0f}) {
        io.AddMousePosEvent(cx, cy);
        frame(body);
        io.AddMouseButtonEvent(0, true);
        frame(body);
        io.AddMousePosEvent(cx + far, cy);
        frame(body);
        frame(body);
        io.AddMouseButtonEvent(0, false);
        frame(body);
        // The lower end is 1 and not 0. The second round grabs the slider again at its centre and
        // ends at 100.
        EXPECT_EQ(m_.settings.scanline_strength, far < 0 ? 1 : 100);
    }
}

//---- shader presets ----------------------------------------------------------------------------------------
namespace {
// Rescans the current shader root and returns the labels in list order. It leaves g_shader_presets
// filled, so a test may look at the entries' paths afterwards.
std::vector<std::string> preset_labels()
{
    refresh_shader_presets();
    std::vector<std::string> out;
    for (const ShaderPresetEntry& p : g_shader_presets) out.push_back(p.label);
    return out;
}
}  // namespace

TEST_F(SettingsViews, PresetsSkipPrivateFilesSortByLabelAndKeepInnerCapitals)
{
    TempDir root;
    fs::create_directories(root / "crt");
    fs::create_directories(root / "_wip");
    // Three of the six are to be listed. The "_wip" folder, the file starting with a dot and the
    // .txt file drop out, while the upper-case .GLSL counts as a shader.
    for (const char* f : {"crt/royale-fast.glslp", "crt_easy.glsl", "_wip/test.glsl", ".hidden.glsl", "Scanlines.GLSL", "notes.txt"})
        write_file(root / f, "void main() {}\n");
    shader_root_set(root.path().c_str());
    // Labels come from the path below the root: "crt/royale-fast.glslp" loses its extension, its
    // separators become spaces and each word gets a capital. Sorting uses this label, so files
    // from different folders mix.
    EXPECT_EQ(preset_labels(), (std::vector<std::string>{"Crt Easy", "Crt Royale Fast", "Scanlines"}));
    ASSERT_EQ(g_shader_presets.size(), 3u);
    // Entry 0 is "Crt Easy". Its path is absolute and written with forward slashes.
    EXPECT_EQ(g_shader_presets[0].path, (root / "crt_easy.glsl").generic_string());

    TempDir other;
    write_file(other / "mySuper-shader.glsl", "x");
    shader_root_set(other.path().c_str());
    // Only the first letter of a word is raised; the S inside "mySuper" is left as it is.
    EXPECT_EQ(preset_labels(), (std::vector<std::string>{"MySuper Shader"}));

    // A folder link back to the root is not walked into.
    fs::create_directory_symlink(other.path(), other / "loop");
    // If the link were followed, the same file would turn up again below "loop" as a further
    // entry.
    EXPECT_EQ(preset_labels(), (std::vector<std::string>{"MySuper Shader"}));

    // A root that does not exist gives an empty list and not an error, and the presets of the
    // earlier root are gone.
    shader_root_set((root / "missing").c_str());
    EXPECT_TRUE(preset_labels().empty());
}

TEST_F(SettingsViews, AChosenPresetIsStoredRelativeAndABrowsedFileUnchangedAsCustom)
{
    TempDir exe;
    fs::create_directories(exe / "assets" / "shaders" / "crt");
    write_file(exe / "assets" / "shaders" / "crt" / "royale-fast.glslp", "x");
    // The base is passed with its trailing slash, so that a relative asset path can be put
    // straight behind it.
    launcher_asset_set_base((exe.path().string() + "/").c_str());
    shader_root_set(nullptr);   // resolved again through the asset base
    const fs::path before = fs::current_path();
    // The working directory is the asset folder's parent while presets are picked. It is put back
    // after the browse, before the temporary folder is removed.
    fs::current_path(exe.path());
    info_.shader_supported = 1;
    init();
    auto body = [&] { draw_shader_row(&m_, theme_); };
    frame(body);
    EXPECT_STREQ(item("##shader_preset")->text, "None");
    click("##shader_preset", body);
    frame(body);
    // The list is open: the preset's entry is the second (after "None").
    const SettingsProbeItem* combo = item("##shader_preset");
    ImGuiWindow* popup = nullptr;
    // ImGui names a combo's popup "##Combo_" and a number, so the first eight characters are
    // compared.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && std::strncmp(w->Name, "##Combo_", 8) == 0) popup = w;
    ASSERT_NE(popup, nullptr);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(combo->x + 20, popup->DC.CursorStartPos.y + line * 1.5f);
    frame(body);
    io.AddMouseButtonEvent(0, true);
    frame(body);
    io.AddMouseButtonEvent(0, false);
    frame(body);
    frame(body);
    // The part of the path in front of "assets" has been taken off, so the setting does not depend
    // on where the program lies.
    EXPECT_STREQ(m_.settings.shader_path, "assets/shaders/crt/royale-fast.glslp");
    // The row finds its label again from the relative path, so the stored form must still match
    // the preset's full path.
    EXPECT_STREQ(item("##shader_preset")->text, "Crt Royale Fast");

    // "Browse": the chosen file is kept as given.
    TempDir elsewhere;
    write_file(elsewhere / "mine.glsl", "x");
    s_answer = (elsewhere / "mine.glsl").string();
    click("Browse##shader", body);
    fs::current_path(before);
    EXPECT_EQ(std::string(m_.settings.shader_path), s_answer);
    frame(body);
    // The file matches no listed preset, so the row falls back to "Custom" and does not claim
    // "None".
    EXPECT_STREQ(item("##shader_preset")->text, "Custom");
}

TEST(ShaderMatch, EquivalentFilesDirectlyOrAsAssetsAndErrorsAreNoMatch)
{
    TempDir exe;
    fs::create_directories(exe / "assets" / "shaders");
    write_file(exe / "assets" / "shaders" / "a.glsl", "x");
    // No fixture here, so this test has to clear the base itself at the end.
    launcher_asset_set_base((exe.path().string() + "/").c_str());
    const std::string full = (exe / "assets" / "shaders" / "a.glsl").string();
    EXPECT_TRUE(shader_path_matches(full, full.c_str()));
    // The working directory is not the temporary folder, so this relative path can be found only
    // through the asset base.
    EXPECT_TRUE(shader_path_matches(full, "assets/shaders/a.glsl"));   // through the asset folder
    // Comparing with a file that does not exist is an error for the filesystem library; it must
    // come out as false and not as an exception.
    EXPECT_FALSE(shader_path_matches(full, "assets/shaders/missing.glsl"));
    EXPECT_FALSE(shader_path_matches(full, ""));
    EXPECT_FALSE(shader_path_matches(full, nullptr));
    launcher_asset_set_base(nullptr);
}

//---- saves -------------------------------------------------------------------------------------------------
namespace {
// Blocks 1, 3 and 6 in use, or a failed inspection for a path containing "bad".
int fake_inspect(const char* path, MorvexLauncherCMemcard* out)
{
    if (std::strstr(path, "bad") != nullptr) return 0;
    out->valid = 1;
    // The indexes count from 0: 0, 2 and 5 stand for blocks 1, 3 and 6. blocks_used must agree
    // with the number of flags set here.
    out->block_in_use[0] = out->block_in_use[2] = out->block_in_use[5] = 1;
    out->blocks_used = 3;
    return 1;
}
}  // namespace

TEST_F(SettingsViews, CardTilesSitSideBySideStackOrShrinkWithTheRoom)
{
    init();
    // Two tiles of 300 and a gap fit in 640. In 500 they do not, so the second goes below at full
    // width. In 250 not even one fits, and the tile shrinks to the room.
    const struct { const char* why; float room; float tile_w; bool side_by_side; } cases[] = {
        {"two columns", 640.0f, 300.0f, true}, {"stacked", 500.0f, 300.0f, false}, {"one narrow", 250.0f, 250.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        frame([&] { panel_save_draw(&m_, &theme_); }, c.room);
        const SettingsProbeItem *a = item("mcc0"), *b = item("mcc1");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(a->w, c.tile_w);
        // The tiles share a row exactly when their y is equal, so one comparison serves both
        // layouts.
        EXPECT_EQ(a->y == b->y, c.side_by_side);
        if (c.side_by_side) {
            EXPECT_FLOAT_EQ(b->x - a->x, 300.0f + theme_.gap_s);
        }
    }
}

TEST_F(SettingsViews, ACardTileNamesCountsAndLightsItsBlocks)
{
    info_.memcard_inspect = fake_inspect;
    init();
    // A path that ends in a separator has no file name to show, so the tile falls back to the
    // slot's number. The lit list holds indexes from 0, each followed by a comma.
    const struct { const char* why; const char* path; const char* name; const char* count; const char* lit; } cases[] = {
        {"a path ending in a separator", "C:\\cards\\", "Memory Card 1", "3 / 15", "0,2,5,"},
        {"a failed inspection", "/tmp/bad.mcd", "bad.mcd", "0 / 15", ""},
        {"a fixture card", "/tmp/card.mcd", "card.mcd", "3 / 15", "0,2,5,"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Goes through the model and not straight into the settings, so the card is inspected for
        // the new path.
        launcher_model_set_memcard_path(&m_, 0, c.path);
        frame([&] { draw_memcard_slot(&m_, theme_, 0); }, 300.0f);
        EXPECT_STREQ(item("card_name")->text, c.name);
        EXPECT_STREQ(item("card_blocks")->text, c.count);
        EXPECT_STREQ(item("card_grid")->text, c.lit);
    }
}

TEST_F(SettingsViews, ADisabledSlotIsDimmedButBrowseAndNewStillWork)
{
    info_.memcard_inspect = fake_inspect;
    init();
    m_.settings.memcard_enabled[0] = 0;
    TempDir dir;
    // 131072 bytes is the size of a PlayStation memory card: 16 blocks of 8192 bytes, of which 15
    // hold saves.
    write_file(dir / "picked.mcd", std::string(131072, '\0'));
    auto body = [&] { draw_memcard_slot(&m_, theme_, 0); };
    frame(body, 300.0f);
    EXPECT_FALSE(item("card_grid")->enabled);
    // For the grid the probe's tip carries the opacity as text.
    EXPECT_STREQ(item("card_grid")->tip, "0.40");
    s_answer = (dir / "picked.mcd").string();
    // The button is triggered by its ImGui id and not by a click. The id depends on the window and
    // the id stack, so it is computed inside the frame under the same PushID as the slot's own.
    frame([&] {
        ImGui::PushID(0);
        ImGui::ActivateItemByID(ImGui::GetID("Browse"));
        ImGui::PopID();
        body();
    }, 300.0f);
    // ImGui carries out the activation in the frame after the request, so the dialog opens during
    // this one.
    frame(body, 300.0f);
    EXPECT_EQ(std::string(m_.settings.memcard_path[0]), s_answer);

    // This path does not exist yet; New has to create the file at full card size and then put it
    // in the slot, although the slot is still disabled.
    s_answer = (dir / "fresh.mcd").string();
    frame([&] {
        ImGui::PushID(0);
        ImGui::ActivateItemByID(ImGui::GetID("New"));
        ImGui::PopID();
        body();
    }, 300.0f);
    frame(body, 300.0f);
    EXPECT_EQ(fs::file_size(dir / "fresh.mcd"), 131072u);
    EXPECT_EQ(std::string(m_.settings.memcard_path[0]), s_answer);
    // An empty status means that neither action left an error under the slot.
    EXPECT_STREQ(memcard_slot_status(0), "");
}

TEST_F(SettingsViews, NewOntoAnExistingCardLeavesItAndSaysSo)
{
    init();
    TempDir dir;
    // Filled with 'Z' because a freshly made card would differ; if New wrote to the file, the
    // comparison below would show it.
    const std::string taken = (dir / "taken.mcd").string(), bytes(131072, 'Z');
    write_file(taken, bytes);
    s_answer = taken;
    auto body = [&] { draw_memcard_slot(&m_, theme_, 1); };
    frame([&] {
        // Slot 1 here, so the id has to be built under 1 as well; under 0 the request would not
        // reach this slot's button.
        ImGui::PushID(1);
        ImGui::ActivateItemByID(ImGui::GetID("New"));
        ImGui::PopID();
        body();
    }, 300.0f);
    frame(body, 300.0f);
    EXPECT_EQ(views_test::slurp(taken), bytes);
    EXPECT_EQ(std::string(memcard_slot_status(1)),
              "Could not create a new memory card at " + taken + ": the file exists or cannot be written.");
    ASSERT_NE(item("card_status"), nullptr);
    // The failed creation must not put the path in the slot either, even though the file there is
    // a card of the right size.
    EXPECT_STRNE(m_.settings.memcard_path[1], taken.c_str());
}

TEST_F(SettingsViews, NewProposesTheFirstFreeCardNameBesideTheSlotsCard)
{
    init();
    TempDir dir, other;
    write_file(dir / "card1.mcd", std::string(131072, '\0'));
    std::error_code ec;
    // A check that follows the link would call card2.mcd free, since its target is missing.
    // Together with the real card1.mcd this makes card3.mcd the first free name.
    fs::create_symlink(dir / "gone.mcd", dir / "card2.mcd", ec);   // a dangling link is a taken name
    ASSERT_FALSE(ec) << ec.message();
    const struct {
        const char* why;
        std::string slot0, slot1, proposed;
    } cases[] = {
        {"beside the slot's card, past the taken names", (dir / "card1.mcd").string(), "",
         (dir / "card3.mcd").string()},
        {"the slot's card need not exist", (other / "mine.mcd").string(), "", (other / "card1.mcd").string()},
        {"an empty slot takes the other slot's folder", "", (dir / "card1.mcd").string(), (dir / "card3.mcd").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Written straight into the settings, since the names are worked out from these two paths.
        // An empty string is a slot without a card.
        std::snprintf(m_.settings.memcard_path[0], sizeof m_.settings.memcard_path[0], "%s", c.slot0.c_str());
        std::snprintf(m_.settings.memcard_path[1], sizeof m_.settings.memcard_path[1], "%s", c.slot1.c_str());
        EXPECT_EQ(memcard_free_name(&m_, 0), c.proposed);
    }
    // There are two slots, 0 and 1; a number past them gives an empty name.
    EXPECT_EQ(memcard_free_name(&m_, 2), "");

    // The desktop's dialog is asked to start at that name; a cancel changes nothing.
    std::snprintf(m_.settings.memcard_path[0], sizeof m_.settings.memcard_path[0], "%s", (dir / "card1.mcd").c_str());
    // An empty answer makes fake_show return 0, which is a cancel, after it has noted the start
    // path.
    s_answer.clear();
    auto body = [&] { draw_memcard_slot(&m_, theme_, 0); };
    frame([&] {
        ImGui::PushID(0);
        ImGui::ActivateItemByID(ImGui::GetID("New"));
        ImGui::PopID();
        body();
    }, 300.0f);
    frame(body, 300.0f);
    EXPECT_EQ(s_start, (dir / "card3.mcd").string());
    EXPECT_EQ(std::string(m_.settings.memcard_path[0]), (dir / "card1.mcd").string());
    // Proposing a name must not create the file; that waits for an accepted answer.
    EXPECT_FALSE(fs::exists(dir / "card3.mcd"));
}

//---- refusals under the control that was used ----------------------------------------------------------------
namespace {
// Fills in the message alone and leaves the other fields as the caller set them.
int refuse_bios(const char*, MorvexLauncherCBiosVerify* out)
{
    std::snprintf(out->message, sizeof out->message, "%s", "BIOS must be exactly 524288 bytes (got 1000).");
    return 1;   // neither usable nor to be prepared
}
// Gives a reason and returns 0, without writing the third argument.
int refuse_sbi(const char*, const char*, char*, uint64_t, char* err, uint64_t err_size)
{
    std::snprintf(err, err_size, "%s", "This SBI file does not match the selected disc.");
    return 0;
}
}  // namespace

TEST_F(SettingsViews, ARefusedBiosPickShowsItsReasonUnderTheBiosRow)
{
    info_.platform_id = "psx";
    info_.bios_verify = refuse_bios;
    init();
    TempDir dir;
    write_file(dir / "short.bin", std::string(1000, 'B'));
    auto body = [&] { draw_system_controls(&m_, theme_); };
    frame(body, 520.0f);
    // Nothing has been picked yet, so the reason found later must come from the click.
    EXPECT_EQ(item("bios_refusal"), nullptr);
    s_answer = (dir / "short.bin").string();
    // Presses the row's button, which takes s_answer from the fake dialog and has it judged by
    // refuse_bios; the redraw at the end of click() then shows the message.
    click("bios_browse", body, 520.0f);
    const SettingsProbeItem* shown = item("bios_refusal");
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->text, "BIOS must be exactly 524288 bytes (got 1000).");
    EXPECT_GT(shown->y, item("bios_browse")->y);   // under the row that took the pick
    EXPECT_STREQ(m_.settings.bios_path, "");        // the BIOS stays as it was
}

TEST_F(SettingsViews, ARefusedSbiPickShowsItsReasonUnderTheDiscButtonsUntilTheNextPick)
{
    info_.platform_id = "psx";
    info_.import_sbi = refuse_sbi;
    init();
    // Set after init() so that the game panel is drawn for the PlayStation whatever profile the
    // model came up with.
    m_.profile = &kSystemProfilePsx;
    TempDir dir;
    write_file(dir / "game.cue", "x");
    write_file(dir / "other.cue", "x");
    write_file(dir / "wrong.sbi", "SBI");
    launcher_model_set_rom(&m_, (dir / "game.cue").c_str());
    // A global that TearDown does not restore, so each test that draws the game panel sets its own
    // height first.
    g_game_visible_h = 860.0f;
    auto body = [&] { draw_game_panel(&m_, theme_, false); };
    frame(body, 400.0f);
    EXPECT_EQ(item("media_refusal"), nullptr);
    // The SBI file goes through the same button as a disc.
    s_answer = (dir / "wrong.sbi").string();
    click("media_browse", body, 400.0f);
    const SettingsProbeItem* shown = item("media_refusal");
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->text, "This SBI file does not match the selected disc.");
    EXPECT_GT(shown->y, item("media_browse")->y);
    // The refused file must not take the place of the disc already chosen.
    EXPECT_EQ(std::string(m_.media_path), (dir / "game.cue").string());

    s_answer = (dir / "other.cue").string();   // a disc the model takes ends the refusal
    click("media_browse", body, 400.0f);
    EXPECT_EQ(std::string(m_.media_path), (dir / "other.cue").string());
    EXPECT_EQ(item("media_refusal"), nullptr);
}

//---- cartridge profiles ------------------------------------------------------------------------------------
namespace {
// An IPS patch that writes "MSU" at offset 0.
const std::string kMsuIps = std::string("PATCH") + std::string("\0\0\0\0\3", 5) + "MSU" + "EOF";
}  // namespace

TEST_F(SettingsViews, ACartridgeCardOffersTheMsu1PatchAndItsSaveRowAndCopiesTheReportOfAnUnknownRom)
{
    TempDir dir;
    const std::string rom = (dir / "game.sfc").string(), patch = (dir / "msu.ips").string();
    const std::string sram = (dir / "game.srm").string(), bytes(4096, 'R');
    write_file(rom, bytes);
    write_file(patch, kMsuIps);
    info_.platform_name = "SUPER NINTENDO";
    info_.media_noun = "ROM";
    info_.bios_supported = 0;
    // The required checksum is computed from the test's own bytes, so the untouched file counts as
    // the known ROM and the patched copy does not.
    info_.rom_crc32 = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), 4096));
    info_.rom_crc32_set = 1;
    info_.msu1_supported = 1;
    // info_ gets pointers into local strings, which therefore have to live until the test ends.
    info_.msu1_patch_path = patch.c_str();
    info_.sram_path = sram.c_str();
    info_.region_label = "NTSC-U";
    init();
    launcher_model_set_rom(&m_, rom.c_str());
    // Choosing the verified ROM is enough to open the offer; the panel has not been drawn yet.
    ASSERT_TRUE(m_.msu1_offer_open);
    g_game_visible_h = 700.0f;
    auto body = [&] { draw_game_panel(&m_, theme_, false); };
    for (int i = 0; i < 2; i++) frame(body, 400.0f);   // the offer's block finds its height
    ASSERT_NE(item("rom_headline"), nullptr);
    EXPECT_STREQ(item("rom_headline")->text, "ROM verified");
    EXPECT_EQ(item("rom_note"), nullptr);   // a verified ROM has nothing more to say
    ASSERT_NE(item("rom_region"), nullptr);
    EXPECT_STREQ(item("rom_region")->text, "NTSC-U");
    ASSERT_NE(item("msu1_message"), nullptr);
    EXPECT_STREQ(item("msu1_message")->text, "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                             "original is never modified)?");
    ASSERT_NE(item("sram_name"), nullptr);
    EXPECT_STREQ(item("sram_name")->text, "no save yet");
    // The rows below the buttons keep inside the height the dashboard gives the card.
    const ImGuiWindow* card = nullptr;
    // Windows nested in the card carry its name inside their own, so the search keeps the first
    // match, the outer window.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (card == nullptr && std::strstr(w->Name, "/game_") != nullptr && w->Active) card = w;
    ASSERT_NE(card, nullptr);
    // The lower edge of the last row, y plus h, may not pass the top of the card plus the 700 set
    // above.
    EXPECT_LE(item("sram_clear")->y + item("sram_clear")->h, card->Pos.y + g_game_visible_h);
    EXPECT_LT(item("msu1_skip")->y, item("sram_clear")->y);

    // Keeps what patching prints to stderr out of the test log; the text itself is not checked.
    testing::internal::CaptureStderr();
    click("msu1_patch", body, 400.0f);
    testing::internal::GetCapturedStderr();
    const std::string copy = (dir / "game.msu1.sfc").string();
    // The patch has one record: offset 0, length 3, data "MSU". The copy therefore begins with
    // these three letters and goes on with the original from byte 3, its length still 4096.
    EXPECT_EQ(views_test::slurp(copy), "MSU" + bytes.substr(3));
    EXPECT_EQ(std::string(m_.media_path), copy);
    EXPECT_EQ(item("msu1_patch"), nullptr);   // answered: the offer is gone

    // The patched copy is no known dump: the card says so under the headline and copies the report.
    EXPECT_STREQ(item("rom_headline")->text, "ROM not recognized");
    ASSERT_NE(item("rom_note"), nullptr);
    const std::string note = item("rom_note")->text;   // the probe keeps its first 159 bytes
    EXPECT_EQ(note.rfind("This file matches no known dump", 0), 0u) << note;
    // The probe may have cut the text, so the test asks whether the model's message starts with it
    // and not whether the two are equal.
    EXPECT_EQ(std::string(m_.media_message).rfind(note, 0), 0u);
    EXPECT_STREQ(item("rom_copy")->tip, "Copy this file's checksums and the required ROM");
    click("rom_copy", body, 400.0f);
    char report[2048];
    launcher_model_rom_report(&m_, report, sizeof report);
    ASSERT_NE(ImGui::GetClipboardText(), nullptr);
    EXPECT_STREQ(ImGui::GetClipboardText(), report);
    // The comparison above would also hold for two empty texts; this makes sure that the report
    // has content.
    EXPECT_NE(std::string(report).find("CRC32: "), std::string::npos);

    // Skipping puts the offer away for good.
    init();
    // A new init() has forgotten the earlier answer, so choosing the original ROM opens the offer
    // once more.
    launcher_model_set_rom(&m_, rom.c_str());
    for (int i = 0; i < 2; i++) frame(body, 400.0f);
    click("msu1_skip", body, 400.0f);
    EXPECT_FALSE(m_.msu1_offer_open);
    EXPECT_TRUE(m_.msu1_offer_answered);
    EXPECT_EQ(item("msu1_skip"), nullptr);
    // No half-written copy may be left beside the ROM.
    EXPECT_FALSE(fs::exists(dir / "game.msu1.sfc.tmp"));
}

TEST_F(SettingsViews, APasswordRowEditsSavesAndCancels)
{
    TempDir dir;
    // The file is not created, so the row starts out as "(Not set)".
    const std::string pw = (dir / "password.txt").string();
    info_.platform_name = "SUPER NINTENDO";
    info_.bios_supported = 0;
    info_.password_text_path = pw.c_str();
    init();
    auto body = [&] { draw_save_row(&m_, theme_); };
    frame(body);
    EXPECT_STREQ(item("password")->text, "(Not set)");
    auto press = [&](const char* label) { click(label, body); };
    press("pw_edit");
    // While a password is being edited, the probe's tip says so; this shows that the button
    // changed the row's mode.
    EXPECT_STREQ(item("password")->tip, "editing");
    press("pw_cancel");
    EXPECT_STREQ(item("password")->text, "(Not set)");
    press("pw_edit");
    press("##pwedit");   // the field takes the keyboard
    // Queued as typed text; the frames that follow hand it to the field, which must already have
    // the keyboard.
    ImGui::GetIO().AddInputCharactersUTF8("LEVEL9");
    frame(body);
    frame(body);
    press("pw_save");
    // Saving has to reach the model as well as the row, so both are checked.
    EXPECT_STREQ(m_.password_text, "LEVEL9");
    EXPECT_STREQ(item("password")->text, "LEVEL9");
}

TEST_F(SettingsViews, ABatterySaveWithoutAFileAndALongNameCutToFit)
{
    TempDir dir;
    const std::string sram = (dir / "game.srm").string();
    info_.platform_name = "SUPER NINTENDO";
    info_.bios_supported = 0;
    info_.sram_path = sram.c_str();
    init();
    frame([&] { draw_save_row(&m_, theme_); });
    EXPECT_STREQ(item("sram_name")->text, "no save yet");
    // With no file there is nothing to clear.
    EXPECT_FALSE(item("sram_clear")->enabled);

    const std::string long_name = std::string(246, 'a') + ".srm";   // as long as a file name may be
    const std::string long_path = (dir / long_name).string();
    write_file(long_path, "save");
    info_.sram_path = long_path.c_str();
    init();
    frame([&] { draw_save_row(&m_, theme_); }, 600.0f);
    const std::string shown = item("sram_name")->text;
    // The ellipsis alone takes three bytes in UTF-8. At least one byte of the name must remain,
    // and this also keeps size() - 3 from wrapping round.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    // What stands before the ellipsis must be the unchanged start of the name.
    EXPECT_EQ(long_name.compare(0, shown.size() - 3, shown.substr(0, shown.size() - 3)), 0);
    EXPECT_TRUE(item("sram_clear")->enabled);
    // The width left for the name: the row less a small gap and the 168 for its buttons, less a
    // medium gap. With gaps of 8 and 12 that is 600 - 176 - 12 = 412.
    const float room = 600.0f - (theme_.gap_s + 168.0f) - theme_.gap_m;
    EXPECT_LE(ImGui::CalcTextSize(shown.c_str()).x, room);
}

TEST_F(SettingsViews, ASaveNameIsCutOnACharacterStart)
{
    init();
    frame([] {});
    // 126 ASCII bytes then a three-byte character straddling byte 127.
    const std::string name = std::string(126, 'b') + "\xE2\x82\xAC" + std::string(50, 'c');
    char out[160];
    save_name_fit(name.c_str(), 100000.0f, out, sizeof out);   // wide enough: whole, no cut
    // The buffer of 160 holds 159 bytes and the closing zero, so the last 20 bytes are lost
    // without an ellipsis.
    EXPECT_EQ(std::string(out), name.substr(0, 159));   // only the buffer cuts it
    // One pixel less than the whole name needs is enough to force a cut.
    save_name_fit(name.c_str(), ImGui::CalcTextSize(name.c_str()).x - 1.0f, out, sizeof out);
    const std::string shown = out;
    // A cut at 127 bytes would keep one byte of the three-byte character, so it moves back to 126
    // and the ellipsis follows there.
    EXPECT_EQ(shown, std::string(126, 'b') + "\xE2\x80\xA6");   // the euro sign does not fit whole in 127 bytes
}

namespace {
// Ignores both paths and describes the same cartridge for each port; the title is what the card is
// expected to show.
int fake_pak_inspect(const char*, const char*, MorvexLauncherCPakInfo* out)
{
    std::snprintf(out->cartridge_title, sizeof out->cartridge_title, "%s", "Pocket Quest");
    std::snprintf(out->save_label, sizeof out->save_label, "%s", "Battery");
    out->colour = 2;
    return 1;
}
}  // namespace

TEST_F(SettingsViews, ARemovedCartridgeKeepsTheEmptyCardAndNoneRemovesIt)
{
    info_.platform_name = "NINTENDO 64";
    info_.bios_supported = 0;
    info_.pak_panel_supported = 1;
    info_.pak_port_count = 2;
    info_.pak_inspect = fake_pak_inspect;
    init();
    TempDir dir;
    const std::string rom = (dir / "quest.gb").string();
    write_file(rom, "rom");
    // The call is a toggle, so it is made only when the port is off; otherwise it would switch the
    // pak off.
    if (!launcher_model_tpak_enabled(&m_, 0)) launcher_model_toggle_tpak(&m_, 0);
    launcher_model_set_tpak_rom(&m_, 0, rom.c_str());
    auto body = [&] { panel_tpak_draw(&m_, &theme_); };
    for (int i = 0; i < 3; i++) frame(body);   // nested cards take two frames to find their height
    ASSERT_STREQ(item("tpak_count")->text, "1");
    EXPECT_STREQ(item("pak_head")->text, "PLAYER 1 - TRANSFER PAK");
    EXPECT_STREQ(item("pak_title")->text, "Pocket Quest");
    // Remove: find the button inside the card's child.
    m_.settings.pak_enabled[0] = 0;   // a ROM path with state 0 is a pak that is in
    // The picker is drawn without the panel around it. Each of the two bodies must have been drawn
    // last before one of its items is clicked, hence the frames between them.
    auto picker = [&] { pak_kind_picker(&m_, 0, 200.0f); };
    frame(picker);
    EXPECT_STREQ(item("##pakkind")->text, "Transfer Pak");
    frame(body);
    click("pak_remove", body);
    // The pak and its cartridge are separate: Remove clears the ROM path, while the count stays 1
    // and the card is drawn empty.
    EXPECT_STREQ(m_.settings.pak_rom_path[0], "");
    ASSERT_STREQ(item("tpak_count")->text, "1");
    EXPECT_STREQ(item("pak_title")->text, "Empty");
    EXPECT_STREQ(item("pak_sub")->text, "No cartridge");

    // "None" in the kind picker takes the card out of the panel.
    frame(picker);
    // The first click opens the list and its last frame draws the entries, which puts
    // "pakkind:None" in the probe for the second.
    click("##pakkind", picker);
    click("pakkind:None", picker);
    // None is stored as -1 and not 0, because 0 together with a ROM path still counts as a pak
    // that is in, as seen above.
    EXPECT_EQ(m_.settings.pak_enabled[0], -1);
    frame(body);
    EXPECT_STREQ(item("tpak_count")->text, "0");
}
