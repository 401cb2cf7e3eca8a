// views_shell_test.cpp - the panel registry, asset paths, folder links and
// the theme widgets over a Dear ImGui context with a built atlas and no
// renderer (the draw lists and the item data are read back).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/launcher_model.h"
#include "core/launcher_model_setup.h"
#include "core/launcher_profiles.h"
#include "core/launcher_text.h"
#include "core/launcher_theme.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"
#include "views_test_support.h"

namespace {

//---- a headless frame ------------------------------------------------------------------------------------
class Headless : public testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        theme_ = launcher_theme_for("psx");
        g_th = &theme_;
    }
    void TearDown() override
    {
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    // One frame whose window "w" (width x 600 at the origin) runs body.
    template <typename F>
    void frame(F body, float width = 800.0f)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 600));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
    ImDrawList* window_list() { return ImGui::FindWindowByName("w")->DrawList; }
    LauncherTheme theme_;
};

// The alpha bytes of every vertex of a draw list.
bool has_alpha(const ImDrawList* dl, int alpha)
{
    for (const ImDrawVert& v : dl->VtxBuffer)
        if (static_cast<int>(v.col >> IM_COL32_A_SHIFT) == alpha) return true;
    return false;
}

}  // namespace

//---- registry ------------------------------------------------------------------------------------------
TEST(PanelRegistry, FindsRowsByExactNameAndComposesOnlyListedAvailablePanels)
{
    const LauncherPanel* all = launcher_panels_all();
    EXPECT_EQ(launcher_panel_find("controller_config"), &all[11]);
    EXPECT_EQ(launcher_panel_find("Game"), nullptr);
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    int rows = 0;
    while (all[rows].id != nullptr) rows++;
    EXPECT_EQ(rows, 12);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");

    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("game"), &m));
    EXPECT_FALSE(launcher_panel_available(nullptr, &m));

    LauncherSystemProfile cards = kSystemProfilePsx, none = kSystemProfilePsx;
    none.save_kind = 0;
    const char* const* dash = kSystemProfilePsx.dashboard_panels;
    m.profile = &cards;
    EXPECT_EQ(find_composed(dash, "tpak", &m), nullptr);   // in the registry, not in the list
    EXPECT_EQ(find_composed(dash, "save", &m), launcher_panel_find("save"));
    m.profile = &none;
    EXPECT_EQ(find_composed(dash, "save", &m), nullptr);   // avail_save fails
}

TEST(AssetPath, RelativeNamesFollowTheBaseAndAbsoluteOnesStay)
{
    const struct {
        const char* base;
        const char* name;
        const char* want;
    } cases[] = {
        {"/opt/v/", "assets\\img\\pad.tga", "/opt/v/assets/img/pad.tga"},
        {"/opt/v/", "D:\\Games\\x.tga", "D:/Games/x.tga"},
        {"/opt/v/", "/abs/x.tga", "/abs/x.tga"},
        {"/opt/v/", "1:/x", "/opt/v/1:/x"},
        {"/opt/v/", "", "/opt/v/"},
        {"/opt/v/", nullptr, "/opt/v/"},
        {"C:\\prog", "x", "C:/prog/x"},
        {"C:\\prog", "", "C:/prog"},
        {"", "rel/x", "rel/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + (c.name != nullptr ? c.name : "(null)"));
        launcher_asset_set_base(c.base);
        EXPECT_EQ(asset(c.name), c.want);
    }
    launcher_asset_set_base(nullptr);
}

//---- folder links ----------------------------------------------------------------------------------------
TEST(FolderUrl, PathsBecomeFileUrlsByteByByte)
{
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"D:\\Games\\My Mods", "file:///D:/Games/My%20Mods"},
        {"\\\\server\\share\\mods", "file://server/share/mods"},
        {"/m/M\xC3\xB6" "d\xC3\xAB", "file:///m/M%C3%B6d%C3%AB"},
        {"D:", "file:///D%3A"},
        {"/games/a b", "file:///games/a%20b"},
        {"/a/./b/../c#?", "file:///a/c%23%3F"},
        {"", "file:///"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(launcher_directory_path_url(c.path), c.url);
    }
}

TEST(FolderUrl, OnlyAnExistingFolderGivesAUrl)
{
    views_test::TempDir dir;
    views_test::write_file(dir / "file.txt", "x");
    std::string url = "stale", error = "stale";
    EXPECT_TRUE(launcher_directory_url(dir.path().string().c_str(), &url, &error));
    EXPECT_EQ(url, launcher_directory_path_url(dir.path().string()));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(launcher_directory_url((dir / "file.txt").string().c_str(), &url, &error));
    EXPECT_EQ(url, "");
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_FALSE(launcher_directory_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_FALSE(launcher_directory_url(nullptr, &url, &error));
}

//---- widgets -------------------------------------------------------------------------------------------
TEST_F(Headless, RowLabelRightKeepsTheGapWhenTheControlIsWiderThanTheRoom)
{
    float label_end = 0, control_x = 0, fit_x = 0;
    frame([&] {
        row_label_right("Volume", theme_, 5000.0f);
        label_end = ImGui::GetItemRectMax().x;
        control_x = ImGui::GetCursorScreenPos().x;
        ImGui::NewLine();
        row_label_right("Volume", theme_, 100.0f);
        fit_x = ImGui::GetCursorScreenPos().x;
    });
    EXPECT_FLOAT_EQ(control_x, label_end + theme_.gap_m);
    const ImGuiWindow* w = ImGui::FindWindowByName("w");
    EXPECT_FLOAT_EQ(fit_x + 100.0f, w->WorkRect.Max.x);
}

TEST_F(Headless, OnlyTheExactLabelShowsItsTooltip)
{
    for (const char* label : {"Volume", "volume"}) {
        SCOPED_TRACE(label);
        ImVec2 centre;
        for (int i = 0; i < 40; i++) {   // past the hover delay
            ImGui::GetIO().AddMousePosEvent(centre.x, centre.y);
            frame([&] {
                ImGui::SetCursorPos(ImVec2(100, 100));
                row_label_right(label, theme_, 100.0f);
            });
            const ImGuiWindow* w = ImGui::FindWindowByName("w");
            (void)w;
            centre = ImVec2(110, 108);
        }
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        const bool shown = tip != nullptr && tip->Active;
        EXPECT_EQ(shown, std::strcmp(label, "Volume") == 0);
    }
}

TEST_F(Headless, AnEmptyEyebrowReservesTheBarOnly)
{
    ImVec2 size;
    frame([&] {
        eyebrow_tracked("");
        size = ImGui::GetItemRectSize();
    });
    EXPECT_FLOAT_EQ(size.x, 10.0f);
    EXPECT_FLOAT_EQ(size.y, ImGui::GetTextLineHeight());
}

TEST_F(Headless, ADisabledCallToActionIgnoresAClickAndIsDrawnFaded)
{
    theme_.accent.w = 1.0f;
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(120, 120);
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        bool clicked = false;
        for (int i = 0; i < 4; i++) {
            io.AddMouseButtonEvent(0, i == 1);
            frame([&] {
                ImGui::SetCursorPos(ImVec2(100, 100));
                clicked |= neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true);
            });
        }
        EXPECT_EQ(clicked, enabled);
        // Innermost glow layer: 0.16 x alpha hovered (41); disabled it keeps the idle 0.1 and, like the body
        // (opaque when enabled), takes the disabled alpha of 0.6: 15 and 153.
        EXPECT_EQ(ImGui::GetStyle().DisabledAlpha, 0.6f);
        EXPECT_EQ(has_alpha(window_list(), 41), enabled);
        EXPECT_EQ(has_alpha(window_list(), 15), !enabled);
        EXPECT_EQ(has_alpha(window_list(), 153), !enabled);
        EXPECT_FALSE(has_alpha(window_list(), 26));
    }
}

TEST_F(Headless, AContainerThatIsNotDrawnStillBalancesItsStacks)
{
    bool drawn = true;
    int colours = -1, windows = -1;
    frame([&] {
        const int c0 = ImGui::GetCurrentContext()->ColorStack.Size;
        const int w0 = ImGui::GetCurrentContext()->CurrentWindowStack.Size;
        ImGui::SetCursorPos(ImVec2(0, 5000));   // outside the window: fully clipped
        drawn = begin_container("##c", ImVec2(100, 100), 0);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        colours = ImGui::GetCurrentContext()->ColorStack.Size - c0;
        windows = ImGui::GetCurrentContext()->CurrentWindowStack.Size - w0;
    });
    frame([&] {
        ImGui::SetCursorPos(ImVec2(0, 5000));
        drawn = begin_container("##c", ImVec2(100, 100), 0);
        ImGui::EndChild();
        ImGui::PopStyleColor();
    });
    EXPECT_FALSE(drawn);
    EXPECT_EQ(colours, 0);
    EXPECT_EQ(windows, 0);
}

TEST(ShellRules, BackLeadsToTheModePageOnlyFromTheNetplayPages)
{
    for (int v = 0; v < 10; v++) EXPECT_EQ(launcher_back_view(v), v == 3 || v == 9 ? 8 : 0) << v;
}

//---- the shell's modal stack -------------------------------------------------------------------------------
TEST_F(Headless, EveryTriggerBeginsItsModalInTheFixedOrderAndNoneWhileACommitRuns)
{
    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    m.setup_wizard_open = true;
    m.bios_confirm_open = m.bios_play_prompt_open = m.pgo_confirm_open = m.fmv_timing_confirm_open = true;
    m.skip_confirm_pending = m.restore_confirm = true;
    g_picker.open = true;
    auto shell = [&] {
        ImGui::NewFrame();
        draw_ui(&m, theme_, 800);
        ImGui::Render();
    };
    shell();
    int n = 0;
    const char* const* order = launcher_shell_modal_order(&n);
    const char* const want[] = {"First-run setup",        "Switch BIOS?",           "BIOS not ready to Play",
                                "Optimize FMV Playback?", "Apply FMV Timing Opt?",  "##builtin_picker_modal",
                                "Skip the launcher on boot?", "Restore default settings?"};
    ASSERT_EQ(n, 8);
    for (int i = 0; i < n; i++) EXPECT_STREQ(order[i], want[i]) << i;

    // An inline picker belongs to the wizard: no modal of its own.
    g_picker.inline_in_wizard = true;
    shell();
    launcher_shell_modal_order(&n);
    EXPECT_EQ(n, 7);

    LauncherModPreparation commit;
    commit.job.running = true;
    s_launch_commit = &commit;
    shell();
    s_launch_commit = nullptr;
    launcher_shell_modal_order(&n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
    g_picker = BuiltinPickerState{};
}

TEST_F(Headless, WithoutTheProjectTheGenerateButtonSaysWhereItRuns)
{
    MorvexLauncherCGameInfo info{};
    info.bios_supported = 1;   // no generate entry: the program runs outside the checkout
    LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    m.profile = &kSystemProfilePsx;
    m.setup_wizard_open = false;
    m.bios_confirm_open = true;
    for (int i = 0; i < 2; i++) {
        settings_probe_start();
        ImGui::NewFrame();
        draw_ui(&m, theme_, 800);
        ImGui::Render();
    }
    const SettingsProbeItem* it = settings_probe_find("bios_confirm_generate");
    ASSERT_NE(it, nullptr);
    EXPECT_FALSE(it->enabled);
    EXPECT_STREQ(it->tip, "Generate is unavailable: the project's checkout was not found.\nRun the program built in the "
                          "checkout (build/release/bin/vandrosel).");
    // A host that prepares BIOS modules offers that instead, with no disc needed.
    m.info.bios_prepare = [](const char*, char*, size_t, LauncherJobProgressFn, void*) { return 1; };
    m.info.setup_host_present = 1;
    for (int i = 0; i < 2; i++) {
        settings_probe_start();
        ImGui::NewFrame();
        draw_ui(&m, theme_, 800);
        ImGui::Render();
    }
    it = settings_probe_find("bios_confirm_generate");
    ASSERT_NE(it, nullptr);
    EXPECT_TRUE(it->enabled);
    EXPECT_STREQ(it->text, "Prepare BIOS");
    m.bios_confirm_open = false;
    settings_probe_start();
    ImGui::NewFrame();
    draw_ui(&m, theme_, 800);
    ImGui::Render();
}

TEST_F(Headless, TheSkipLauncherDialogWrapsItsText)
{
    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    m.skip_confirm_pending = true;
    for (int i = 0; i < 4; i++) {   // an auto-sized window takes its size from the frames before
        ImGui::NewFrame();
        draw_ui(&m, theme_, 1100);
        ImGui::Render();
    }
    const ImGuiWindow* w = ImGui::FindWindowByName("Skip the launcher on boot?");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Active);
    // The text wraps at 460: the dialog is no wider than that and its padding, and the text takes lines.
    EXPECT_LE(w->Size.x, 460.0f + 2.0f * ImGui::GetStyle().WindowPadding.x + 1.0f);
    EXPECT_GT(w->ContentSize.y, 3.0f * ImGui::GetTextLineHeight());
}

// The BIOS boxes wrap every line, a long path and the host's status among
// them: no line is wider than the box, which stays as wide as its buttons.
TEST_F(Headless, TheBiosBoxesWrapEveryLine)
{
    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    const std::string path = "/media/player/" + std::string(120, 'd') + "/SCPH5501.BIN";
    launcher_copy(m.bios_pending_path, path.c_str());
    launcher_copy(m.settings.bios_path, path.c_str());
    launcher_copy(m.bios_status, "SCPH-5501 is not compiled into the current build (it carries OpenBIOS and SCPH-1001). "
                                 "Generate & rebuild to switch (or use OpenBIOS).");
    for (const char* box : {"Switch BIOS?", "BIOS not ready to Play"}) {
        SCOPED_TRACE(box);
        const bool confirm = std::strcmp(box, "Switch BIOS?") == 0;
        m.bios_confirm_open = confirm;
        m.bios_play_prompt_open = !confirm;
        for (int i = 0; i < 4; i++) {   // an auto-sized window takes its size from the frames before
            ImGui::NewFrame();
            draw_ui(&m, theme_, 800);
            ImGui::Render();
        }
        const ImGuiWindow* w = ImGui::FindWindowByName(box);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Active);
        EXPECT_LE(w->ContentSize.x, 460.0f);
        EXPECT_LE(w->Size.x, 460.0f + 2.0f * ImGui::GetStyle().WindowPadding.x + 1.0f);
        EXPECT_GT(w->ContentSize.y, 8.0f * ImGui::GetTextLineHeight());   // the path and the status took lines
    }
}

TEST_F(Headless, AClearedTriggerClosesItsModalInTheSameFrame)
{
    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    m.restore_confirm = true;
    for (int i = 0; i < 2; i++) {
        ImGui::NewFrame();
        draw_ui(&m, theme_, 800);
        ImGui::Render();
    }
    EXPECT_TRUE(ImGui::IsPopupOpen("Restore default settings?", ImGuiPopupFlags_AnyPopupId));
    m.restore_confirm = false;
    ImGui::NewFrame();
    draw_ui(&m, theme_, 800);
    EXPECT_FALSE(ImGui::IsPopupOpen("Restore default settings?", ImGuiPopupFlags_AnyPopupId));
    ImGui::Render();
}

// The BIOS dialogs' "Generate & rebuild…" and the PGO dialog's "Start
// training" start the host's jobs (the generate on the chosen disc, the PGO
// build) where the host offers them, and explain why not where it does not.
namespace {
std::atomic<int> g_generates{0}, g_pgos{0};
std::string g_job_input;
// A job of the host: a generate answers the disc it prepared, a build the
// program it built.
int fake_job(std::atomic<int>& count, const char* in, char* out, size_t out_size, const char* answer)
{
    g_job_input = in != nullptr ? in : "";
    std::snprintf(out, out_size, "%s", answer != nullptr ? answer : g_job_input.c_str());
    count++;
    return 1;
}
}  // namespace

TEST_F(Headless, TheBiosAndPgoDialogsStartTheHostsJobs)
{
    namespace fs = std::filesystem;
    views_test::TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());   // the sidecars the jobs write land here
    MorvexLauncherCGameInfo info{};
    info.setup_host_present = 1;
    info.bios_supported = 1;
    info.generate = [](const char* in, char* out, size_t n, char*, size_t, LauncherJobProgressFn, void*) {
        return fake_job(g_generates, in, out, n, nullptr);
    };
    info.pgo_optimize = [](const char* in, char* out, size_t n, char*, size_t, LauncherJobProgressFn, void*) {
        return fake_job(g_pgos, in, out, n, "/rebuilt/vandrosel");
    };
    LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    m.profile = &kSystemProfilePsx;
    m.setup_wizard_open = false;   // the dashboard, where these dialogs show
    auto shell = [&] {
        settings_probe_start();
        ImGui::NewFrame();
        draw_ui(&m, theme_, 800);
        ImGui::Render();
    };
    auto click = [&](const char* id) {
        shell();
        shell();
        const SettingsProbeItem* it = settings_probe_find(id);
        ASSERT_NE(it, nullptr) << id << " not drawn";
        ASSERT_TRUE(it->enabled) << id << ": " << it->tip;
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(it->x + it->w / 2, it->y + it->h / 2);
        shell();
        io.AddMouseButtonEvent(0, true);
        shell();
        io.AddMouseButtonEvent(0, false);
        shell();
    };
    auto finish = [&] {
        for (int i = 0; i < 500 && m.setup_job_running; i++) {
            launcher_model_poll_prepare_disc(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(m.setup_job_running);
        m.exit_action = 0;   // the relaunch the build asked for
    };

    // No disc yet: the button says so.
    m.bios_confirm_open = true;
    launcher_copy(m.bios_pending_path, "/bios/SCPH1001.BIN");
    shell();
    shell();
    const SettingsProbeItem* none = settings_probe_find("bios_confirm_generate");
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->enabled);
    EXPECT_STREQ(none->tip, "Select a disc image first");

    // With a disc: "Switch BIOS?" applies the BIOS and starts the generate.
    m.media_loaded = true;
    launcher_copy(m.media_path, "/discs/game.cue");
    click("bios_confirm_generate");
    EXPECT_FALSE(m.bios_confirm_open);
    finish();
    EXPECT_EQ(g_generates.load(), 1);
    EXPECT_EQ(g_job_input, "/discs/game.cue");

    // "BIOS not ready to Play" does the same.
    m.bios_play_prompt_open = true;
    click("bios_play_generate");
    EXPECT_FALSE(m.bios_play_prompt_open);
    finish();
    EXPECT_EQ(g_generates.load(), 2);

    // "Optimize FMV Playback?" starts the PGO build on the disc.
    m.pgo_confirm_open = true;
    click("pgo_start");
    EXPECT_FALSE(m.pgo_confirm_open);
    finish();
    EXPECT_EQ(g_pgos.load(), 1);
    EXPECT_EQ(g_job_input, "/discs/game.cue");

    // The FMV-timing job is not offered by this host: its button says so.
    m.fmv_timing_confirm_open = true;
    shell();
    shell();
    const SettingsProbeItem* fmv = settings_probe_find("fmv_timing_generate");
    ASSERT_NE(fmv, nullptr);
    EXPECT_FALSE(fmv->enabled);
    EXPECT_STREQ(fmv->tip, "Generate is unavailable.");
    m.fmv_timing_confirm_open = false;
    shell();
    fs::current_path(cwd);
}

//---- the footer's PLAY ---------------------------------------------------------------------------------
namespace {

struct FakeProvider {
    int         commits = 0;
    int         result = 1;   // non-zero: committed
    std::string error;
    static int  commit(void* u, const char*) { auto* f = static_cast<FakeProvider*>(u); f->commits++; return f->result; }
    static const char* err(void* u) { return static_cast<FakeProvider*>(u)->error.c_str(); }
};

LauncherModel play_model(MorvexLauncherCGameInfo* info)
{
    LauncherModel m;
    launcher_model_init(&m, nullptr, info, nullptr);
    m.profile = &kSystemProfilePsx;
    return m;
}

}  // namespace

TEST(FooterPlay, ADisabledPlayGivesTheFirstReasonThatApplies)
{
    MorvexLauncherCGameInfo info{};
    info.title = "t";
    info.bios_supported = 1;
    info.media_noun = "Disc";
    LauncherModel m = play_model(&info);
    char buf[256];
    m.bios_usable = false;
    EXPECT_STREQ(launcher_play_disabled_reason(&m, buf, sizeof buf), "Select the BIOS first");
    m.bios_usable = true;
    m.media_loaded = false;
    EXPECT_STREQ(launcher_play_disabled_reason(&m, buf, sizeof buf), "Select a valid Disc first");
    m.media_loaded = true;
    std::snprintf(m.media_path, sizeof m.media_path, "/x.cue");
    m.disc_verdict = 3;
    EXPECT_STREQ(launcher_play_disabled_reason(&m, buf, sizeof buf), "Select a verified Disc first");
    m.disc_verdict = 1;
    m.setup_job_running = true;
    EXPECT_STREQ(launcher_play_disabled_reason(&m, buf, sizeof buf), "Wait for the current setup job to finish");
    m.setup_job_running = false;
    std::snprintf(m.media_message, sizeof m.media_message, "report");
    EXPECT_EQ(launcher_play_disabled_reason(&m, buf, sizeof buf), nullptr);   // the media report's tooltip
}

TEST(FooterPlay, PlayCommitsThroughTheProviderAndAFailureOpensTheModsView)
{
    FakeProvider fake;
    MorvexLauncherCModProvider provider{};
    provider.user = &fake;
    provider.commit = FakeProvider::commit;
    provider.error = FakeProvider::err;
    MorvexLauncherCGameInfo info{};
    info.title = "t";
    LauncherModPreparation job;
    s_launch_commit = &job;

    LauncherModel none = play_model(&info);   // no provider: play at once
    launcher_play(&none);
    EXPECT_EQ(none.exit_action, LAUNCHER_EXIT_PLAY);

    info.mod_provider = &provider;
    LauncherModel ok = play_model(&info);
    launcher_play(&ok);
    EXPECT_EQ(ok.exit_action, LAUNCHER_EXIT_PLAY);
    EXPECT_EQ(fake.commits, 1);

    fake.result = 0;
    for (const char* error : {"disk full", ""}) {
        SCOPED_TRACE(error);
        fake.error = error;
        LauncherModel bad = play_model(&info);
        launcher_play(&bad);
        EXPECT_EQ(bad.exit_action, LAUNCHER_EXIT_STAY);
        EXPECT_EQ(bad.view, 4);
        EXPECT_STREQ(bad.mod_message, error[0] != '\0' ? error : "The mod operation failed.");
        EXPECT_TRUE(job.failed);
    }

    // Armed already: a second press does nothing.
    job.job.start_requested = true;
    const int before = fake.commits;
    LauncherModel again = play_model(&info);
    launcher_play(&again);
    EXPECT_EQ(fake.commits, before);
    EXPECT_EQ(again.exit_action, LAUNCHER_EXIT_STAY);
    s_launch_commit = nullptr;

    // Outside a loop the commit is synchronous.
    fake.result = 1;
    LauncherModel outside = play_model(&info);
    launcher_play(&outside);
    EXPECT_EQ(outside.exit_action, LAUNCHER_EXIT_PLAY);
}

namespace {

// Dear ImGui's allocations, except that the context's block is kept when it
// is freed and handed out again for the next context: a new launcher run
// whose context sits at the address of the last one's, as the C library's
// allocator often makes it.
struct ReusedContextBlock {
    void* ctx = nullptr;    // the live context's block
    void* kept = nullptr;   // the freed one, waiting for the next context
    static void* alloc(size_t size, void* user)
    {
        auto* r = static_cast<ReusedContextBlock*>(user);
        if (size != sizeof(ImGuiContext)) return std::malloc(size);
        void* p = r->kept != nullptr ? r->kept : std::malloc(size);
        r->kept = nullptr;
        return r->ctx = p;
    }
    static void release(void* p, void* user)
    {
        auto* r = static_cast<ReusedContextBlock*>(user);
        if (p != nullptr && p == r->ctx) r->kept = p;
        else std::free(p);
    }
};

// Puts Dear ImGui's allocator back when the test ends, also on an early return.
struct RestoreAllocator {
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc  release = nullptr;
    void*             user = nullptr;
    RestoreAllocator() { ImGui::GetAllocatorFunctions(&alloc, &release, &user); }
    ~RestoreAllocator() { ImGui::SetAllocatorFunctions(alloc, release, user); }
};

}  // namespace

TEST(FooterPlay, EveryRunStartsOnPlayAlsoWhenItsContextHasTheLastRunsAddress)
{
    ReusedContextBlock blocks;
    const RestoreAllocator restore;
    ImGui::SetAllocatorFunctions(ReusedContextBlock::alloc, ReusedContextBlock::release, &blocks);
    LauncherTheme theme = launcher_theme_for("psx");
    MorvexLauncherCGameInfo info{};
    info.title = "t";
    void* first = nullptr;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        ImGuiContext* ctx = ImGui::CreateContext();
        if (run == 0) first = ctx;
        EXPECT_EQ(static_cast<void*>(ctx), first);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        g_th = &theme;
        LauncherModel m = play_model(&info);
        for (int f = 0; f < 4; f++) {
            ImGui::NewFrame();
            draw_ui(&m, theme, 1100);
            ImGui::Render();
        }
        ImGuiWindow* root = ImGui::FindWindowByName("##launcher");
        EXPECT_NE(root, nullptr);
        if (root != nullptr) {
            EXPECT_EQ(ImGui::GetCurrentContext()->NavId, root->GetID("##play")) << "Return would not press PLAY";
        }
        g_th = nullptr;
        ImGui::DestroyContext();
    }
    std::free(blocks.kept);
}

//---- left elision ------------------------------------------------------------------------------------------
TEST_F(Headless, ElideLeftKeepsFittingTextAndNeverSplitsACharacter)
{
    frame([&] {
        char out[64];
        elide_left("short", 1000.0f, out, sizeof out);
        EXPECT_STREQ(out, "short");
        // One glyph narrower than the text: nothing but the ellipsis fits.
        const float one = ImGui::CalcTextSize("\xE2\x80\xA6").x;
        elide_left("abcdef", one, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6");
        // Tails of "aé…é" at widths that fit some of them start on characters only.
        const char* text = "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
        for (float w = one; w < ImGui::CalcTextSize(text).x; w += 1.0f) {
            elide_left(text, w, out, sizeof out);
            ASSERT_EQ(std::strncmp(out, "\xE2\x80\xA6", 3), 0) << w;
            for (const char* c = out + 3; *c != '\0'; c += 2) ASSERT_EQ(static_cast<unsigned char>(*c), 0xC3) << w;
        }
        // A tiny buffer is cut on a character too.
        elide_left("\xC3\xA9\xC3\xA9", 1000.0f, out, 4);
        EXPECT_STREQ(out, "\xC3\xA9");
    });
}
