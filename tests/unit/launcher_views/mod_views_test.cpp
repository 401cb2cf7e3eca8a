// mod_views_test.cpp - the Mods page drawn over a Dear ImGui context without
// a renderer, over the fake mod table: the packages view (search, selection,
// removal, install errors) and the features view (search, sort, selection,
// "Disable all", the feature switch, the Files section). What a frame shows
// is read from Dear ImGui's text log; where items are comes from the probe.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "core/launcher_model.h"
#include "core/launcher_theme.h"
#include "core/native_dialogs.h"
#include "fake_mod_provider.h"
#include "views/launcher_mod_views.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

namespace {

using fake_mods::FakeModProvider;

std::vector<std::string> s_answers;   // queued picker answers; empty string: cancelled
// Both lists record what each prompt was opened with, so a test can check the window title and the
// file filter as well as the outcome.
std::vector<std::string> s_titles, s_patterns;
int  dialog_available() { return 1; }
// Logs title and filters first, then takes the next queued answer. An empty queue and an empty
// answer both return 0, which the caller sees as a cancel, and out is written only on success.
int  dialog_show(LauncherDialogKind, const char* title, const char*, const char* const* patterns, int count,
                 const char*, char* out, size_t size)
{
    s_titles.push_back(title != nullptr ? title : "");
    for (int i = 0; i < count; i++) s_patterns.push_back(patterns[i]);
    if (s_answers.empty()) return 0;
    const std::string a = s_answers.front();
    s_answers.erase(s_answers.begin());
    if (a.empty()) return 0;
    std::snprintf(out, size, "%s", a.c_str());
    return 1;
}
void dialog_warn(const char*, const char*) {}
const LauncherDialogBackend kDialog = {dialog_available, dialog_show, dialog_warn};

// Draws the page into an off-screen Dear ImGui window and acts on it by item id. SetUp stops short
// of the model: a derived fixture or test fills fake_ first, then calls init(), then frame().
// After that click() finds items by the ids the probe collected, and shows() searches the text of
// the latest frame.
class ModPage : public testing::Test {
protected:
    void SetUp() override
    {
        launcher_dialogs_set_backend(&kDialog);
        s_answers.clear();
        s_titles.clear();
        s_patterns.clear();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Window settings are neither read from nor written to disk, so each test starts with the
        // same layout.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 700);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        // The atlas is built here because there is no renderer backend to do it before the first
        // NewFrame.
        io.Fonts->Build();
        theme_ = launcher_theme_for("psx");
    }
    void TearDown() override
    {
        ImGui::DestroyContext();
        launcher_dialogs_set_backend(nullptr);
    }
    // Run it after the packages and features are filled in. The model reaches the fake through
    // info_ and table_, which is why some tests can still change fake_ or table_ between frames
    // and see the next frame follow.
    void init()
    {
        table_ = fake_.table();
        info_.platform_name = "PLAYSTATION";
        info_.mod_provider = &table_;
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        // Set after launcher_model_init so that initialisation cannot overwrite it. Tests that
        // need the locked state change disc_verdict to 3 afterwards.
        m_.media_loaded = true;   // a verified disc: mods may change
        m_.disc_verdict = 1;
    }
    // One frame of the page; shown_ holds every text it drew.
    void frame()
    {
        // Starts a new record of drawn items, so settings_probe_find answers for the latest frame
        // only and a control that vanished is reported as null.
        settings_probe_start();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 700));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToBuffer(-1);
        ImGui::GetCurrentContext()->LogDepthToExpand = 0;   // the log opens no header itself
        if (save_panel_)
            panel_save_draw(&m_, &theme_);   // the dashboard's card tiles and the quick-controls tile
        else
            draw_mods_page(&m_, theme_);
        // Taken before LogFinish and End, since finishing the log empties its buffer.
        shown_ = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
    }
    bool shows(const std::string& text) const { return shown_.find(text) != std::string::npos; }
    // Dear ImGui keeps a window in its list after it has closed, so finding the name is not
    // enough; Active tells whether the window was submitted in the latest frame.
    static bool modal_open()
    {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, "Remove mod package?") != nullptr && w->Active) return true;
        return false;
    }
    // Works on an item of the last drawn frame. If the id is absent, the assertion fails and
    // returns from this helper only, and the test goes on.
    void click(const char* id)
    {
        const SettingsProbeItem* it = settings_probe_find(id);
        ASSERT_NE(it, nullptr) << id << " not drawn";
        ImGuiIO& io = ImGui::GetIO();
        // The position is read from the probe item before frame() is called, because that call
        // starts the record anew.
        io.AddMousePosEvent(it->x + it->w / 2, it->y + it->h / 2);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
        // The release is handled while its frame is being drawn, so text drawn earlier in that
        // frame may still be the old one. One more frame makes shown_ and the probe reflect the
        // result.
        frame();
    }
    // The probed ids in drawing order that start with prefix.
    std::vector<std::string> drawn(const std::string& prefix) const
    {
        std::vector<std::string> out;
        const SettingsProbe* p = settings_probe();
        // The prefix test with rfind at position 0 matches at the start of an id only, so a prefix
        // such as "test." leaves out the page's own buttons.
        for (int i = 0; i < p->count; i++)
            if (std::string(p->items[i].id).rfind(prefix, 0) == 0) out.push_back(p->items[i].id);
        return out;
    }
    FakeModProvider            fake_;
    MorvexLauncherCModProvider table_{};
    MorvexLauncherCGameInfo    info_{};
    LauncherModel              m_;
    LauncherTheme              theme_;
    std::string                shown_;
    // Chooses what frame() draws: the Mods page by default, or the dashboard's save panel when a
    // fixture sets it.
    bool                       save_panel_ = false;
};

//---- the packages view ----------------------------------------------------------------------------------------
class ModPackagesView : public ModPage {
protected:
    void SetUp() override
    {
        ModPage::SetUp();
        fake_.packages = {fake_mods::package("test.red-corner", "Red corner"), fake_mods::package("test.blue", "Blue sky")};
        init();
        m_.mod_page = 1;
    }
};

TEST_F(ModPackagesView, TheSearchFiltersTheListButNotTheSelection)
{
    m_.mod_selected_package = 1;
    frame();
    // The name and its version are separate lines in the log, so the line break in the searched
    // text ties the version to this package.
    EXPECT_TRUE(shows("Red corner\n1.0.0")) << shown_;
    EXPECT_TRUE(shows("Blue sky\n1.0.0"));
    std::snprintf(m_.mod_search, sizeof m_.mod_search, "RED");
    frame();
    EXPECT_EQ(drawn("test."), (std::vector<std::string>{"test.red-corner"})) << "capitals find a lower-case name";
    // Matches only if name and id are searched as one text: "corner" ends the name and "test.red"
    // begins the id, so neither holds the whole phrase alone.
    std::snprintf(m_.mod_search, sizeof m_.mod_search, "corner test.red");
    frame();
    EXPECT_EQ(drawn("test."), (std::vector<std::string>{"test.red-corner"})) << "across the name and the id";
    std::snprintf(m_.mod_search, sizeof m_.mod_search, "nothing like it");
    frame();
    EXPECT_TRUE(drawn("test.").empty());
    EXPECT_TRUE(shows("No matching packages."));
    // The selection is an index into the full package list, not into the filtered one, so a search
    // that hides the row must leave it at 1.
    EXPECT_EQ(m_.mod_selected_package, 1);
    EXPECT_TRUE(shows("Blue sky")) << "the detail pane keeps the selected package: " << shown_;
}

// An index can outlive the package it stood for. Drawing moves 7 back to 0 while packages exist,
// and with an empty list both panes must show their hint text without reading an entry.
TEST_F(ModPackagesView, ASelectionPastTheListMovesToTheFirstPackage)
{
    m_.mod_selected_package = 7;
    frame();
    EXPECT_EQ(m_.mod_selected_package, 0);
    fake_.packages.clear();
    frame();
    EXPECT_TRUE(shows("No matching packages."));
    EXPECT_TRUE(shows("Install or select a package to configure it."));
}

TEST_F(ModPackagesView, RemovingTheFirstPackageKeepsIndexZero)
{
    frame();
    click("remove");
    EXPECT_TRUE(modal_open()) << "a window of its own ends Dear ImGui's log, so its text is not read";
    // The first click only opens the question; the table is called after this confirmation. The
    // logged call carries the version as well as the id.
    click("remove_confirm");
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"remove test.red-corner 1.0.0"}));
    // After the removal Blue sky moves down to index 0, so keeping the index selects it. Stepping
    // back from here would give -1.
    EXPECT_EQ(m_.mod_selected_package, 0);
    EXPECT_FALSE(modal_open());
    EXPECT_TRUE(shows("Blue sky"));
}

// Index 1 no longer exists once the second of two packages is gone, so the selection steps back to
// 0. The next removal is made to fail: the window must close all the same, with the package still
// listed and the table's error as the message.
TEST_F(ModPackagesView, RemovingALaterPackageStepsBackAndAFailureNamesTheError)
{
    m_.mod_selected_package = 1;
    frame();
    click("remove");
    click("remove_confirm");
    EXPECT_EQ(m_.mod_selected_package, 0);
    fake_.fail_call = "remove";
    click("remove");
    click("remove_confirm");
    EXPECT_STREQ(m_.mod_message, "remove failed");
    EXPECT_FALSE(modal_open());
    EXPECT_EQ(fake_.packages.size(), 1u);
}

TEST_F(ModPackagesView, APackageThatCannotBeRemovedSaysWhyInPlaceOfRemove)
{
    fake_.packages[0].removable = false;
    fake_.packages[0].removal_note = "To remove it, switch off \"Corner\" under Features first.";
    frame();
    // The button is left out altogether, not drawn disabled, so the probe has no item for it and
    // the note takes its place.
    EXPECT_EQ(settings_probe_find("remove"), nullptr);
    EXPECT_TRUE(shows("To remove it, switch off \"Corner\" under Features first.")) << shown_;
}

TEST_F(ModPackagesView, AFailedInstallShowsTheTablesErrorBesideTheSearch)
{
    frame();
    s_answers = {"/tmp/pack.psxmod"};
    fake_.fail_call = "install";
    click("install");
    EXPECT_EQ(s_titles, (std::vector<std::string>{"Install Mod Package"}));
    // The filter given to the dialog must limit the choice to package files; the loop in
    // dialog_show copied it here.
    EXPECT_EQ(s_patterns, (std::vector<std::string>{"*.psxmod"}));
    EXPECT_TRUE(shows("install failed")) << shown_;
    // The second install succeeds and has to replace the earlier error, so the old text is checked
    // to be gone as well.
    fake_.fail_call.clear();
    s_answers = {"/tmp/pack.psxmod"};
    click("install");
    EXPECT_TRUE(shows("Package installed. Changes apply when you press PLAY."));
    EXPECT_FALSE(shows("install failed"));
}

TEST_F(ModPackagesView, ASecondVersionOffersTheRollbackCombo)
{
    fake_.packages[0].versions = {"2.0.0", "1.0.0"};
    frame();
    const SettingsProbeItem* remove = settings_probe_find("remove");
    ASSERT_NE(remove, nullptr);
    ImGuiWindow* detail = nullptr;
    // The name of a child window also contains its parent's name, so the detail pane is found by a
    // part of its name and not by comparing the whole.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(w->Name, "##mod_detail") != nullptr) detail = w;
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(detail->GetID("##mod_version"), 0u);
    EXPECT_TRUE(shows("2.0.0"));
}

//---- the page --------------------------------------------------------------------------------------------------
TEST_F(ModPage, WithoutFeatureEntriesOnlyThePackagesShow)
{
    fake_.packages = {fake_mods::package("test.a", "Alpha")};
    init();
    // Cleared after init(), on the table the model points to, so the page must notice the absent
    // entry while drawing. It then moves itself to page 1 and offers no switch to the features.
    table_.feature_option_get = nullptr;
    frame();
    EXPECT_EQ(m_.mod_page, 1);
    EXPECT_EQ(settings_probe_find("page_features"), nullptr);
    EXPECT_TRUE(shows("[disabled]")) << "outside feature mode the state shows: " << shown_;
    EXPECT_TRUE(shows("Enabled"));
}

// Item ids tell the two views apart: a feature is drawn as package/feature and a package under its
// bare id. After the switch the feature's id must be gone, not merely joined by the package's.
TEST_F(ModPage, TheRadioSwitchesBetweenFeaturesAndPackages)
{
    fake_.packages = {fake_mods::package("test.a", "Alpha")};
    fake_.features = {fake_mods::feature("test.a", "glow", "Glow")};
    init();
    frame();
    EXPECT_EQ(m_.mod_page, 0);
    EXPECT_NE(settings_probe_find("test.a/glow"), nullptr);
    click("page_packages");
    EXPECT_EQ(m_.mod_page, 1);
    EXPECT_NE(settings_probe_find("test.a"), nullptr);
    EXPECT_EQ(settings_probe_find("test.a/glow"), nullptr);
    EXPECT_FALSE(shows("[disabled]")) << "feature mode shows no package state";
}

//---- the features view ----------------------------------------------------------------------------------------------
class ModFeaturesView : public ModPage {
protected:
    void SetUp() override
    {
        ModPage::SetUp();
        fake_.packages = {fake_mods::package("pkg.b", "Beta"), fake_mods::package("pkg.a", "Alpha")};
        fake_.features = {fake_mods::feature("pkg.b", "zoom", "Zoom"), fake_mods::feature("pkg.a", "aim", "Aim"),
                          fake_mods::feature("pkg.a", "probe", "Probe"), fake_mods::feature("pkg.b", "same", "Same"),
                          fake_mods::feature("pkg.a", "same", "Same")};
        // Probe alone gets channel 2, which the page marks as DEV, and a group of its own that
        // sorts after General.
        fake_.features[2].channel = 2;
        fake_.features[2].group = "Tools";
        init();
    }
};

TEST_F(ModFeaturesView, NamesSortAcrossPackagesAndDevFindsDeveloperFeatures)
{
    frame();
    // Group comes first, then name, then package. Both features named Same are next to each other
    // with pkg.a ahead, and Probe is last because of its group although its name sorts before
    // Same.
    const std::vector<std::string> want = {"pkg.a/aim", "pkg.a/same", "pkg.b/same", "pkg.b/zoom", "pkg.a/probe"};
    EXPECT_EQ(drawn("pkg."), want);
    EXPECT_TRUE(shows("General")) << shown_;
    EXPECT_TRUE(shows("Tools"));
    EXPECT_TRUE(shows("DEV"));
    // Neither name nor id of any feature here contains "dev", so the hit on Probe can come only
    // from its channel.
    std::snprintf(m_.mod_search, sizeof m_.mod_search, "dev");
    frame();
    EXPECT_EQ(drawn("pkg."), (std::vector<std::string>{"pkg.a/probe"}));
    std::snprintf(m_.mod_search, sizeof m_.mod_search, "no such thing");
    frame();
    EXPECT_TRUE(shows("No matching features."));
    // An empty table and a search without hits are different cases with different texts, so the
    // search is cleared too before this frame.
    fake_.features.clear();
    m_.mod_search[0] = '\0';
    frame();
    EXPECT_TRUE(shows("No mod features installed."));
    EXPECT_TRUE(shows("Install or select a feature to configure it."));
}

TEST_F(ModFeaturesView, AHiddenSelectionStaysAndAnUninstalledOneMovesToTheFirstItem)
{
    m_.mod_selected_feature = 0;   // Zoom
    std::snprintf(m_.mod_search, sizeof m_.mod_search, "aim");
    frame();
    EXPECT_EQ(m_.mod_selected_feature, 0) << "hidden by the search only";
    EXPECT_TRUE(shows("From Beta 1.0.0")) << shown_;
    m_.mod_search[0] = '\0';
    fake_.features[0].hidden = true;   // off and hidden: no longer listed
    frame();
    // The selection holds the table's index, not the row. Aim is the first row on screen but entry
    // 1 in fake_.features, so the expected value is 1 and not 0.
    EXPECT_EQ(m_.mod_selected_feature, 1) << "the first item of the sorted list (Aim)";
}

TEST_F(ModFeaturesView, TheCheckboxSwitchesTheFeatureWithItsIds)
{
    frame();
    // The checkbox has its own id, apart from the row's "pkg.b/zoom", so this click must switch
    // the feature and not just select the row.
    click("##enabled:pkg.b/zoom");
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"feature_enable pkg.b/zoom 1"}));
    EXPECT_TRUE(fake_.features[0].enabled);
}

TEST_F(ModFeaturesView, ASwitchThatTakesClearsTheRefusalOfAnEarlierTry)
{
    fake_.fail_call = "feature_enable";
    // Fails the first matching call only. fail_call can then stay set, and the second click goes
    // through without any change to the fake.
    fake_.fail_at = 1;   // as a texture feature refuses while its pack is missing
    frame();
    click("##enabled:pkg.b/zoom");
    EXPECT_STREQ(m_.mod_message, "feature_enable failed");
    EXPECT_FALSE(fake_.features[0].enabled);
    frame();
    click("##enabled:pkg.b/zoom");   // the second try takes
    EXPECT_TRUE(fake_.features[0].enabled);
    EXPECT_STREQ(m_.mod_message, "") << "the refusal no longer holds";
}

// With every feature off there is no call to make, yet the button must still answer, or a click
// would look as if it had no effect.
TEST_F(ModFeaturesView, DisableAllReportsEvenWithNothingToDisable)
{
    frame();
    click("disable_all");
    EXPECT_TRUE(fake_.calls.empty());
    EXPECT_STREQ(m_.mod_message, "All mod features disabled. Changes apply on PLAY.");
    EXPECT_TRUE(shows("All mod features disabled."));
}

// Disabling is all or nothing. Features go off in table order; when Aim, the second, refuses, Zoom
// is switched on again and Probe is not touched. The repair is the third call, so fail_at = 2 does
// not hit it, and the message keeps the error of the call that failed.
TEST_F(ModFeaturesView, DisableAllRollsBackWhenTheSecondOfThreeFails)
{
    for (int i : {0, 1, 2}) fake_.features[static_cast<size_t>(i)].enabled = true;
    fake_.fail_call = "feature_enable";
    fake_.fail_at = 2;
    mod_disable_all(&m_);
    const std::vector<std::string> want = {"feature_enable pkg.b/zoom 0", "feature_enable pkg.a/aim 0",
                                           "feature_enable pkg.b/zoom 1"};
    EXPECT_EQ(fake_.calls, want);
    EXPECT_STREQ(m_.mod_message, "feature_enable failed");
    EXPECT_TRUE(fake_.features[0].enabled);
    EXPECT_TRUE(fake_.features[1].enabled);
    EXPECT_TRUE(fake_.features[2].enabled);
}

// Covers three of the combinations: optional with a path, optional without one, and required with
// one. Only the first may offer the button, since a required file can be replaced but not dropped
// here, and an unset one has nothing to clear.
TEST_F(ModFeaturesView, ClearSelectionShowsOnlyForAnOptionalFileWithAPath)
{
    const struct {
        const char* id;
        bool required;
        const char* path;
        bool clear;
    } rows[] = {{"opt_set", false, "/tmp/a/pack.bin", true}, {"opt_unset", false, "", false},
                {"req_set", true, "/tmp/b.bin", false}};
    for (const auto& r : rows) {
        fake_mods::Resource res;
        res.package = "pkg.b";
        res.feature = "zoom";
        res.id = r.id;
        res.label = r.id;
        res.required = r.required;
        res.path = r.path;
        fake_.resources.push_back(res);
    }
    m_.mod_selected_feature = 0;
    frame();
    EXPECT_TRUE(shows("Files")) << shown_;
    EXPECT_TRUE(shows("pack.bin")) << "the path's last component";
    for (const auto& r : rows)
        EXPECT_EQ(settings_probe_find((std::string("clear:") + r.id).c_str()) != nullptr, r.clear) << r.id;
    click("clear:opt_set");
    // Clearing goes through the same table call as picking, with an empty path, which is why
    // nothing follows the equals sign.
    EXPECT_EQ(fake_.calls.back(), "feature_resource_set_path pkg.b/zoom opt_set=");
    EXPECT_STREQ(m_.mod_message, "opt_set selection cleared. Changes apply on PLAY.");
}

}  // namespace

//---- opening folders and links: a fake xdg-open on PATH records its argument -------------------------------------
namespace {

// Works in a temporary folder with two parts: bin, which becomes the whole PATH, and a pack folder
// to open. Tests choose between fake_opener() and an empty bin before they click.
class ModOpening : public ModPage {
protected:
    void SetUp() override
    {
        ModPage::SetUp();
        // A writable array is needed because mkdtemp replaces the six X characters with the name
        // it created.
        char tmpl[] = "/tmp/vandrosel_modopen_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* path = std::getenv("PATH");
        old_path_ = path != nullptr ? path : "";
        std::filesystem::create_directories(dir_ + "/bin");
        // The space in the name is there on purpose: it lets a test see whether the path is
        // percent-encoded on its way to the opener.
        std::filesystem::create_directories(dir_ + "/packs/Texture Pack");
    }
    void TearDown() override
    {
        // PATH belongs to the whole process, so it is put back for the tests that follow. If it
        // was unset before, it is now set to an empty text.
        setenv("PATH", old_path_.c_str(), 1);
        std::error_code ec;
        // The error_code form reports a failed cleanup through ec instead of throwing out of
        // TearDown.
        std::filesystem::remove_all(dir_, ec);
        ModPage::TearDown();
    }
    void fake_opener()
    {
        const std::string script = dir_ + "/bin/xdg-open";
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The doubled percent sign and backslash are for this fprintf; the script itself reads
        // printf '%s\n' "$1". It appends, so a second launch would add a line and not replace the
        // first.
        std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s/opened'\n", dir_.c_str());
        std::fclose(f);
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // PATH holds nothing but the fake's folder, so a real xdg-open on the machine cannot be
        // found. The script still runs because it names /bin/sh by its full path and uses the
        // shell's own printf.
        setenv("PATH", (dir_ + "/bin").c_str(), 1);
    }
    // The opener runs detached: its record's first line is waited for up to
    // wait_ms (the file is there before its line is written).
    std::string opened(int wait_ms = 0) const
    {
        std::string text;
        // Reads at least once, even with wait_ms 0, and opens the file anew each time. It stops at
        // the first line break or when the time is up, in steps of about 10 ms.
        for (int t = 0;; t += 10) {
            std::ifstream in(dir_ + "/opened");
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (text.find('\n') != std::string::npos || t >= wait_ms) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Returns the first line with its line break, or whatever was there when time ran out. A
        // file that does not exist gives an empty text, which is how a test sees that nothing was
        // opened.
        return text.substr(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1);
    }
    void folder_feature()
    {
        fake_.packages = {fake_mods::package("pkg.a", "Alpha")};
        fake_.features = {fake_mods::feature("pkg.a", "hd", "HD")};
        fake_mods::Resource r;
        r.package = "pkg.a";
        r.feature = "hd";
        r.id = "pack";
        r.label = "Pack folder";
        // This format makes the resource a folder, which is what the "open:pack" item clicked in
        // the tests belongs to. The path is given here already, so no dialog is needed.
        r.format = "folder";
        r.path = dir_ + "/packs/Texture Pack";
        fake_.resources.push_back(r);
        init();
    }
    std::string dir_, old_path_;
};

}  // namespace

TEST_F(ModOpening, OpenFolderHandsTheFolderUrlToTheOpener)
{
    fake_opener();
    folder_feature();
    frame();
    click("open:pack");
    EXPECT_STREQ(m_.mod_message, "Pack folder opened.");
    // The opener is a separate process, so its record may arrive after click() has returned. The
    // wait ends as soon as the line is there; five seconds is only the limit.
    const std::string url = opened(5000);
    EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
    EXPECT_NE(url.find("Texture%20Pack"), std::string::npos) << url;
}

TEST_F(ModOpening, WithoutAnOpenerTheLineSaysWhy)
{
    setenv("PATH", (dir_ + "/bin").c_str(), 1);   // an empty folder: no xdg-open anywhere
    folder_feature();
    frame();
    click("open:pack");
    EXPECT_EQ(std::string(m_.mod_message).rfind("Could not open folder: ", 0), 0u) << m_.mod_message;
    // Requires text after the fixed beginning, so the message has to give a reason, though its
    // wording is left open.
    EXPECT_GT(std::strlen(m_.mod_message), std::strlen("Could not open folder: "));
}

// A package can name any address as its project page, and a file address must not reach the
// opener. It is still shown, but the probe item has no link text, and clicking on it does nothing.
TEST_F(ModOpening, ALocalSourceAddressIsNeverOpened)
{
    fake_opener();
    fake_.packages = {fake_mods::package("pkg.a", "Alpha")};
    fake_.packages[0].source_url = "file:///etc/passwd";
    init();
    m_.mod_page = 1;
    frame();
    const SettingsProbeItem* link = settings_probe_find("link:Project page");
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->text, "") << "drawn as text";
    click("link:Project page");
    // Nothing is expected, so this waits the full two seconds to give a late opener time to show
    // itself.
    EXPECT_EQ(opened(2000), "");
}

//---- the dashboard's quick-controls tile ----------------------------------------------------------------------
class ModQuickTile : public ModPage {
protected:
    void SetUp() override
    {
        ModPage::SetUp();
        // The panel drawing reads the theme through this global pointer. It is aimed at the
        // fixture's own theme_ and reset in TearDown, before theme_ is destroyed.
        g_th = &theme_;
        using fake_mods::feature;
        fake_.packages = {fake_mods::package("pkg.a", "A"), fake_mods::package("pkg.b", "B")};
        fake_.features = {feature("pkg.b", "zoom", "Zoom"),  feature("pkg.a", "plain", "Plain"),
                          feature("pkg.a", "aim", "Aim"),    feature("pkg.a", "ghost", "Ghost"),
                          feature("pkg.a", "sharp", "Sharp")};
        // Every feature but Plain is marked quick. Together with the hidden Ghost this leaves
        // three that the tile should list.
        for (int i : {0, 2, 3, 4}) fake_.features[i].quick = true;
        fake_.features[3].hidden = true;        // hidden and off: not listed
        fake_.features[4].group = "Visual";     // sorts after the "General" ones
        fake_.features[4].enabled = true;
        init();
        // Set after init() for the same reason as the disc state: it has to hold for the frames
        // that follow.
        m_.quick_controls = true;
        save_panel_ = true;
    }
    void TearDown() override
    {
        g_th = nullptr;
        ModPage::TearDown();
    }
};

TEST_F(ModQuickTile, TheTileListsTheListedQuickFeaturesSortedAndANameClickSwitchesOne)
{
    frame();
    frame();
    const SettingsProbeItem* tile = settings_probe_find("mcc2");   // after the two card slots
    ASSERT_NE(tile, nullptr) << "no quick-controls tile";
    EXPECT_STREQ(tile->text, "quick");
    // Aim and Zoom share the General group and sort by name; Sharp follows because Visual sorts
    // later. Plain is missing since it is not quick, Ghost since it is hidden and off.
    EXPECT_EQ(drawn("quick:"), (std::vector<std::string>{"quick:pkg.a/aim", "quick:pkg.b/zoom", "quick:pkg.a/sharp"}));
    click("quick:pkg.b/zoom");
    click("quick:pkg.a/sharp");
    // Each click sends the opposite of the present state: Zoom was off and gets 1, Sharp was on
    // and gets 0. The package ids show that the sorted rows still lead to the right features.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"feature_enable pkg.b/zoom 1", "feature_enable pkg.a/sharp 0"}));
}

TEST_F(ModQuickTile, BeforeTheDiscIsVerifiedTheListIsLocked)
{
    m_.disc_verdict = 3;
    frame();
    frame();
    const SettingsProbeItem* zoom = settings_probe_find("quick:pkg.b/zoom");
    ASSERT_NE(zoom, nullptr);
    // The entry stays visible but inactive, so both are checked: the probe reports it as disabled,
    // and a real click on it reaches no table call.
    EXPECT_FALSE(zoom->enabled);
    click("quick:pkg.b/zoom");
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(ModQuickTile, WithoutTheHostsQuickControlsThereIsNoTile)
{
    m_.quick_controls = false;
    frame();
    // The second card slot proves that the panel itself was drawn, so the missing tile comes from
    // the switched-off setting and not from an empty frame.
    EXPECT_NE(settings_probe_find("mcc1"), nullptr);
    EXPECT_EQ(settings_probe_find("mcc2"), nullptr);
    EXPECT_TRUE(drawn("quick:").empty());
}
