// views_dashboard_test.cpp - the dashboard's layout, the cover-art scanner,
// the file requests with a fake desktop dialog, the built-in browser's
// opening, listing and finishing rules, over a Dear ImGui context without
// a renderer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/launcher_model.h"
#include "core/launcher_model_saves.h"
#include "core/launcher_profiles.h"
#include "core/launcher_theme.h"
#include "core/native_dialogs.h"
#include "psx_launcher.h"
#include "views/launcher_dashboard.h"
#include "views/launcher_views.h"
#include "views_test_support.h"

using views_test::TempDir;
using views_test::write_file;
namespace fs = std::filesystem;

namespace {

class Env {   // sets or unsets a variable for a scope
public:
    Env(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv returned. had_ tells a variable that was unset from one set to an
        // empty text, so the destructor can restore either state.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Env()
    {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool        had_ = false;
};

// Gives each test a Dear ImGui context, a theme and a model. The views also read globals: g_th
// points into this fixture and g_picker can hold callbacks that refer to a test's locals, so
// TearDown clears both.
class Dash : public testing::Test {
protected:
    void SetUp() override
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name Dear ImGui neither loads nor saves window settings, so one run
        // cannot influence the layout of the next.
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        // No renderer backend is there to build the font atlas, and it has to be ready before the
        // first NewFrame.
        io.Fonts->Build();
        theme_ = launcher_theme_for("psx");
        g_th = &theme_;
        launcher_model_init(&m_, nullptr, nullptr, nullptr);
        m_.profile = &kSystemProfilePsx;
    }
    void TearDown() override
    {
        g_th = nullptr;
        ImGui::DestroyContext();
        g_picker = BuiltinPickerState{};
    }
    // Runs one complete frame with a single window "w" that fills the display, and calls the body
    // inside it. Window sizes, draw lists and the focus can be inspected after it returns, until
    // the next frame replaces them.
    void frame(float w, float h, const std::function<void()>& body)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(w, h));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
    // Finds a child window by part of its name, since Dear ImGui builds that name from the
    // parent's name, the label and an id. Windows of earlier frames stay in the context's list, so
    // the Active test is what makes a column that is no longer drawn count as absent. Returns null
    // when nothing matches.
    static ImGuiWindow* child(const char* parent_path)
    {
        for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(win->Name, parent_path) != nullptr && win->Active) return win;
        return nullptr;
    }
    LauncherTheme theme_;
    LauncherModel m_;
};

}  // namespace

//---- the layout ----------------------------------------------------------------------------------------
TEST_F(Dash, BelowEightHundredTwentyOneColumnFromThereTwoWithTheGameAt400)
{
    // The two widths sit on either side of the break: 819 gives no left column, 820 gives one. It
    // is 400 wide at 820 and again at 1000, so its width does not grow with the window.
    frame(819, 600, [&] { draw_dashboard(&m_, theme_, 819); });
    EXPECT_EQ(child("/dash_l_"), nullptr);
    EXPECT_FALSE(g_game_fill_h);
    frame(820, 600, [&] { draw_dashboard(&m_, theme_, 820); });
    ImGuiWindow* left = child("/dash_l_");
    ASSERT_NE(left, nullptr);
    EXPECT_FLOAT_EQ(left->Size.x, 400.0f);
    EXPECT_FALSE(g_game_fill_h);   // the PlayStation page has a save panel

    static const char* const kGameOnly[] = {"game", nullptr};
    // The shared profile is copied before its panel list is replaced, so other tests still see the
    // full list. The replacement list ends with a null entry.
    LauncherSystemProfile only = kSystemProfilePsx;
    only.dashboard_panels = kGameOnly;
    m_.profile = &only;
    frame(1000, 600, [&] { draw_dashboard(&m_, theme_, 1000); });
    left = child("/dash_l_");
    ASSERT_NE(left, nullptr);
    EXPECT_FLOAT_EQ(left->Size.x, 400.0f);
    EXPECT_TRUE(g_game_fill_h);
    // With the game as the sole panel there is no right column, yet the left one keeps its width
    // of 400 and the game fills the height instead.
    EXPECT_EQ(child("/dash_r_"), nullptr);
}

TEST_F(Dash, ThreePlayersKeepTheControllerAreaAtLeast100HighInAShortWindow)
{
    m_.player_count = 3;
    // The assertion below confirms that the model really shows three players with these settings.
    // Without it, the height check could pass for a shorter controller list.
    m_.settings.multitap = 1;
    ASSERT_GE(launcher_model_visible_player_count(&m_), 3);
    frame(1000, 300, [&] { draw_dashboard(&m_, theme_, 1000); });
    ImGuiWindow* ctrl = child("/dash_ctrl_");
    ASSERT_NE(ctrl, nullptr);
    EXPECT_GE(ctrl->Size.y, 100.0f);
    EXPECT_FALSE(g_save_fill_h);   // only while the save panel draws
}

TEST_F(Dash, AShortCardDrawsNoArtButStillTheVerdictBlock)
{
    // The visible height is set by hand because the panel is drawn here on its own, without the
    // dashboard around it.
    g_game_visible_h = 90.0f;
    frame(400, 700, [&] { draw_game_panel(&m_, theme_, false); });
    ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_GE(g.Tables.GetAliveCount(), 2);   // the verdict checklist and the file row
    ImGuiWindow* card = child("/game_");
    ASSERT_NE(card, nullptr);
    // No placeholder case: the card holds no filled rounded box of the panel_raised colour.
    const ImU32 raised = im_u32(theme_.panel_raised);
    // Nothing is rendered to pixels, so the card's vertices are the evidence: one vertex in this
    // colour is enough to count as a placeholder.
    bool placeholder = false;
    for (const ImDrawVert& v : card->DrawList->VtxBuffer) placeholder |= v.col == raised;
    EXPECT_FALSE(placeholder);
}

//---- cover art -----------------------------------------------------------------------------------------
TEST(Artwork, RankAndOrderFollowTheNameThenTheFullPath)
{
    // Front outranks back when a name has both words, and letter case does not matter. The ranks
    // run from 0 for front, through back and disc, to 3 for other names.
    EXPECT_EQ(launcher_artwork::rank("/a/My_Back_FRONT.png"), 0);
    EXPECT_EQ(launcher_artwork::rank("/front/back.png"), 1);   // the file name only
    EXPECT_EQ(launcher_artwork::rank("disc.jpg"), 2);
    EXPECT_EQ(launcher_artwork::rank("manual.png"), 3);
    // Both names rank 0, so the full path decides. In the next pair the rank wins over the
    // alphabet: back comes before disc although z follows a. A path is not less than itself, which
    // std::sort requires of its comparison.
    EXPECT_TRUE(launcher_artwork::less("/x/FRONT.tga", "/x/front_2.jpg"));
    EXPECT_TRUE(launcher_artwork::less("/x/z_back.png", "/x/a_disc.png"));
    EXPECT_FALSE(launcher_artwork::less("/x/a.png", "/x/a.png"));
}

TEST(Artwork, ScanTakesTheImagesBesideTheSerialInOrder)
{
    TempDir root;
    fs::create_directories(root / "ABCD-01234");
    for (const char* n : {"Back.png", "front_2.jpg", "disc.png", "manual.png", "FRONT.tga", "cover.PNG", "cover.gif"})
        write_file(root / "ABCD-01234" / n, "x");
    // The link points at a picture that is itself accepted, yet link.png is absent from the
    // expected names, so the scan leaves symbolic links out. cover.gif is missing because of its
    // type, while the capitals in cover.PNG do no harm.
    fs::create_symlink(root / "ABCD-01234" / "disc.png", root / "ABCD-01234" / "link.png");
    const std::vector<std::string> got = launcher_artwork::scan(root.path().string(), "ABCD-01234");
    std::vector<std::string> names;
    for (const std::string& p : got) names.push_back(fs::path(p).filename().string());
    const std::vector<std::string> want = {"FRONT.tga", "front_2.jpg", "Back.png", "disc.png", "cover.PNG", "manual.png"};
    EXPECT_EQ(names, want);
    // The key becomes part of a folder path, so one such as "../ABCD-01234" could lead out of the
    // art folder. The scan applies the same rule itself and returns nothing for a bad key, so it
    // does not rely on the caller having checked.
    for (const char* bad : {".x", "A B", "", "../ABCD-01234"}) {
        EXPECT_FALSE(launcher_artwork::key_valid(bad)) << bad;
        EXPECT_TRUE(launcher_artwork::scan(root.path().string(), bad).empty()) << bad;
    }
    EXPECT_TRUE(launcher_artwork::key_valid("ABCD-01234"));
    EXPECT_FALSE(launcher_artwork::key_valid(std::string(65, 'A')));
}

TEST(Artwork, ThreeFullSizeImagesKeepTwoWithinThePixelBudget)
{
    // A static variable can be used by a lambda that captures nothing. It is set again on each run
    // so that repeated runs also begin with id 1.
    static uint32_t next_id;
    next_id = 1;
    // Id 0 marks a failed load, even though the texture claims a full size here.
    auto load = [](const char*) { return LauncherTexture{0, 4096, 4096}; };
    auto load_ids = [](const char*) { return LauncherTexture{next_id++, 4096, 4096}; };
    EXPECT_TRUE(launcher_artwork::load_within_budget({"a", "b"}, load).empty());   // failed loads are skipped
    // Each image has 4096 * 4096 = 16,777,216 pixels. Two of them, 33,554,432, fit the budget, and
    // a third would bring the total to 50,331,648. The ones kept are the first in path order.
    const auto kept = launcher_artwork::load_within_budget({"a", "b", "c"}, load_ids);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, 1u);
    EXPECT_EQ(kept[1].id, 2u);
}

//---- file requests ---------------------------------------------------------------------------------------
namespace {
// The backend is a table of plain function pointers, so the fake keeps its settings and its call
// counter in static members. A test chooses the outcome through result: 1 is an answer, 0 a cancel
// and -1 a failure.
struct FakeDialog {
    static inline int         available = 1;
    static inline int         result = 1;
    static inline std::string path;
    static inline int         shows = 0;
    static int  avail() { return available; }
    static int  show(LauncherDialogKind, const char*, const char*, const char* const*, int, const char*, char* out, size_t size)
    {
        shows++;
        // A path longer than the buffer is cut here while result still says 1, which is how a test
        // produces an answer that did not fit.
        std::snprintf(out, size, "%s", path.c_str());
        return result;
    }
    static void warn(const char*, const char*) {}
};
// Installs the fake dialog for one test and resets the shared state on entry and on exit. The
// reset on exit also drops a pending request, whose callback may refer to locals of the test.
struct DialogScope {
    DialogScope()
    {
        // Static, because the backend is handed over by address and is used after this constructor
        // has returned.
        static const LauncherDialogBackend b = {FakeDialog::avail, FakeDialog::show, FakeDialog::warn};
        launcher_dialogs_set_backend(&b);
        FakeDialog::available = 1, FakeDialog::result = 1, FakeDialog::shows = 0, FakeDialog::path.clear();
        g_native_picker_failed = false;
        g_picker = BuiltinPickerState{};
    }
    ~DialogScope()
    {
        launcher_dialogs_set_backend(nullptr);
        g_native_picker_failed = false;
        g_picker = BuiltinPickerState{};
    }
};
}  // namespace

TEST(Pickers, AnAnswerReachesTheCallbackACancelGivesNullAFailureTheBuiltInBrowser)
{
    DialogScope scope;
    TempDir dir;
    write_file(dir / "game.cue", "x");
    std::string got = "unset";
    // The three outcomes stay distinct: "unset" means that the callback did not run, "null" that
    // it ran with a null path, and other text is the path delivered.
    auto cb = [&](const char* p) { got = p != nullptr ? p : "null"; };

    FakeDialog::path = (dir / "game.cue").string();
    ui_pick_file(nullptr, "t", {"*.cue"}, "Discs", cb);
    EXPECT_EQ(got, FakeDialog::path);
    EXPECT_FALSE(g_picker.open);

    FakeDialog::result = 0;
    ui_pick_file(nullptr, "t", {}, nullptr, cb);
    EXPECT_EQ(got, "null");
    EXPECT_FALSE(g_native_picker_failed);

    // A failure is not reported to the caller as a cancel. The callback stays uncalled and the
    // request moves on to the built-in browser, which can still answer it.
    FakeDialog::result = -1;
    got = "unset";
    ui_pick_file(nullptr, "t", {}, nullptr, cb);
    EXPECT_EQ(got, "unset");
    EXPECT_TRUE(g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);

    // A path that does not fit the answer buffer is dropped, never cut.
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState{};
    FakeDialog::result = 1;
    // The fake reports success for this path of 601 characters, yet the outcome is the same as for
    // a failure: no callback and the failed mark.
    FakeDialog::path = "/" + std::string(600, 'a');
    ui_pick_file(nullptr, "t", {}, nullptr, cb);
    EXPECT_EQ(got, "unset");
    EXPECT_TRUE(g_native_picker_failed);

    // Kind 7 is no dialog: the built-in browser, and the failed mark.
    g_native_picker_failed = false;
    PickRequest r;
    r.kind = 7;
    // The counter shows that the request was turned away before the desktop dialog was called, so
    // the fake's result plays no part.
    const int before = FakeDialog::shows;
    ui_pick(nullptr, std::move(r));
    EXPECT_EQ(FakeDialog::shows, before);
    EXPECT_TRUE(g_native_picker_failed);
    EXPECT_TRUE(g_picker.open);
}

TEST(Pickers, TheDiscRequestSkipsNullPatternsAndUsesTheHintOnlyWithoutAUsableDisc)
{
    DialogScope scope;
    TempDir dir;
    write_file(dir / "mine.cue", "x");
    write_file(dir / "hint.cue", "x");
    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    // The null sits in the middle, so the count of 3 and not the null ends the list. The pattern
    // after it has to survive.
    const char* pats[] = {"*.cue", nullptr, "*.chd"};
    PickRequest r = rom_pick_request(&m, "", pats, 3, "Discs", false);
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.cue", "*.chd"}));
    EXPECT_EQ(r.title, "Select game file");
    {
        // This variable has a block of its own so that it is restored before the next one is set.
        // A folder is no usable disc, and without a hint the start path stays empty.
        Env hint("MORVEX_DISC_HINT", nullptr);
        std::snprintf(m.media_path, sizeof m.media_path, "%s", dir.path().c_str());   // a folder
        EXPECT_EQ(rom_pick_request(&m, "t", nullptr, 0, nullptr, false).start_path, "");
    }
    Env hint("MORVEX_DISC_HINT", (dir / "hint.cue").c_str());
    // The media path is still the folder, so the hint is taken. Once the path names an existing
    // file, that disc wins although the hint is still set.
    EXPECT_EQ(rom_pick_request(&m, "t", nullptr, 0, nullptr, false).start_path, (dir / "hint.cue").string());
    std::snprintf(m.media_path, sizeof m.media_path, "%s", (dir / "mine.cue").c_str());
    EXPECT_EQ(rom_pick_request(&m, "t", nullptr, 0, nullptr, false).start_path, (dir / "mine.cue").string());

    // A cancelled disc request keeps the disc.
    FakeDialog::result = 0;
    request_rom_picker(&m, "t", pats, 3, nullptr, false);
    EXPECT_EQ(std::string(m.media_path), (dir / "mine.cue").string());
}

//---- the built-in browser --------------------------------------------------------------------------------
TEST(Browser, OpeningFollowsTheStartFolderChain)
{
    DialogScope scope;
    TempDir dir;
    write_file(dir / "disc.cue", "x");
    PickRequest r;
    // A start path that names a file is split: its folder is the one listed and the whole path
    // goes into the File field. The default title follows the kind: "Select file", "Save file" for
    // 1 and "Select folder" for 2.
    r.start_path = (dir / "disc.cue").string();
    open_builtin_picker(nullptr, std::move(r));
    EXPECT_EQ(std::string(g_picker.folder), dir.path().string());
    EXPECT_EQ(std::string(g_picker.selection), (dir / "disc.cue").string());
    EXPECT_TRUE(g_picker.focus_name);
    EXPECT_STREQ(g_picker.title, "Select file");

    // A pick without a file of its own (the BIOS, none chosen yet) starts
    // in the disc's folder with an empty File field: the disc is not what
    // it asks for.
    LauncherModel m;
    launcher_model_init(&m, nullptr, nullptr, nullptr);
    std::snprintf(m.media_path, sizeof m.media_path, "%s", (dir / "disc.cue").c_str());
    open_builtin_picker(&m, PickRequest{});
    EXPECT_EQ(std::string(g_picker.folder), dir.path().string());
    EXPECT_STREQ(g_picker.selection, "");

    // The start path does not exist, the model is null and both variables are unset, so each
    // earlier choice in the chain drops out and the current directory is left.
    Env home("HOME", nullptr);
    Env app("MORVEX_APPIMAGE_PATH", nullptr);
    PickRequest folder;
    folder.kind = 2;
    folder.start_path = (dir / "gone").string();
    open_builtin_picker(nullptr, std::move(folder));
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(g_picker.folder, cwd);
    EXPECT_STREQ(g_picker.title, "Select folder");
}

TEST(Browser, ListsFoldersFirstAndFilesByPatternInEitherCase)
{
    DialogScope scope;
    TempDir dir;
    fs::create_directories(dir / "zeta");
    fs::create_directories(dir / "Alpha");
    // "*.cue" matches a.cue, b.CUE and .hidden.cue, as case does not count. "*CUE" has no dot and
    // so also takes rescue. c.bin matches neither.
    for (const char* n : {"b.CUE", "a.cue", "c.bin", ".hidden.cue", "rescue"}) write_file(dir / n, "x");
    PickRequest r;
    r.patterns = {"*.cue", "*CUE"};
    // The listing function takes no patterns as an argument. It uses those of the open request, so
    // the request has to be opened first.
    open_builtin_picker(nullptr, std::move(r));
    bool ok = false;
    std::vector<std::string> names;
    for (const PickerEntry& e : builtin_picker_list(dir.path().c_str(), 0, &ok))
        names.push_back(fs::path(e.path).filename().string() + (e.is_dir ? "/" : ""));
    EXPECT_TRUE(ok);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha/", "zeta/", ".hidden.cue", "a.cue", "b.CUE", "rescue"}));
    names.clear();
    // Kind 2 asks for a folder, so files are left out whatever the patterns say.
    for (const PickerEntry& e : builtin_picker_list(dir.path().c_str(), 2, &ok)) names.push_back(fs::path(e.path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta"}));
    // An unreadable folder and an empty one both give an empty list. The flag is what tells them
    // apart.
    EXPECT_TRUE(builtin_picker_list((dir / "missing").c_str(), 0, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(Browser, FinishingClosesBeforeTheCallbackWhichMayOpenAnotherRequest)
{
    DialogScope scope;
    bool was_open = true;
    int calls = 0;
    PickRequest r;
    // The callback opens a second request while the first is being finished. If the browser were
    // closed after the call instead of before it, that would shut the request just opened here.
    r.on_pick = [&](const char* p) {
        calls++;
        was_open = g_picker.open;
        EXPECT_EQ(p, nullptr);
        PickRequest again;
        again.kind = 1;
        open_builtin_picker(nullptr, std::move(again));
    };
    open_builtin_picker(nullptr, std::move(r));
    builtin_picker_finish(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(was_open);
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Save file");
    // A replaced request's callback is dropped uncalled.
    PickRequest replaced;
    replaced.on_pick = [&](const char*) { calls++; };
    open_builtin_picker(nullptr, std::move(replaced));
    // This request carries no callback at all, so finishing it also shows that an empty one is
    // tolerated. The count stays at 1 because the replaced callback is gone.
    open_builtin_picker(nullptr, PickRequest{});
    builtin_picker_finish("/x");
    EXPECT_EQ(calls, 1);
}

//---- the verdict block -----------------------------------------------------------------------------------
TEST_F(Dash, TheVerdictHeadlineAndChecklistFollowTheDisc)
{
    // The caller supplies room for at most five rows, and a buffer for the text of the track count
    // that has to live as long as the rows are read.
    VerdictRow rows[5];
    char tracks[16];
    VerdictHeadline h = verdict_headline(&m_, theme_);
    EXPECT_STREQ(h.text, "No disc selected");
    ASSERT_EQ(verdict_rows(&m_, rows, tracks), 4);
    for (int i = 0; i < 4; i++) {
        // These bytes are an em dash in UTF-8, shown here while there is no disc to describe.
        EXPECT_STREQ(rows[i].value, "\xE2\x80\x94");
        EXPECT_FALSE(rows[i].marked);
    }
    m_.media_loaded = true;
    m_.disc_verdict = 0;
    h = verdict_headline(&m_, theme_);
    EXPECT_STREQ(h.text, "Disc not recognized");
    EXPECT_EQ(h.colour, &theme_.warn);
    m_.disc_verdict = 3;
    EXPECT_EQ(verdict_headline(&m_, theme_).colour, nullptr);   // the fixed red
    struct Sbi {
        int         state;
        const char* value;
        bool        marked;
    };
    // States 0 and 5 share the text "N/A" and differ in the mark: 0 means that nothing is needed
    // and stays unmarked, while a value outside the known states is marked.
    for (const Sbi& c : {Sbi{2, "OK", true}, Sbi{1, "Missing", true}, Sbi{0, "N/A", false}, Sbi{5, "N/A", true}}) {
        m_.disc_sbi_state = c.state;
        verdict_rows(&m_, rows, tracks);
        EXPECT_STREQ(rows[3].value, c.value) << c.state;
        EXPECT_EQ(rows[3].marked, c.marked) << c.state;
    }
    // An empty serial or region is a cross on a refused or unknown disc, "none" unmarked on an accepted one.
    struct Identity {
        int         verdict;
        const char* value;
        bool        marked;
    };
    m_.disc_serial[0] = m_.disc_region[0] = '\0';
    // The same empty fields read differently by verdict: 1 and 2 give an unmarked "none", 3 and 0
    // a marked dash. ok is false in all four cases, so an empty field does not get a tick.
    for (const Identity& c : {Identity{1, "none", false}, Identity{2, "none", false}, Identity{3, "\xE2\x80\x94", true},
                              Identity{0, "\xE2\x80\x94", true}}) {
        m_.disc_verdict = c.verdict;
        verdict_rows(&m_, rows, tracks);
        for (int i = 0; i < 2; i++) {
            EXPECT_STREQ(rows[i].value, c.value) << c.verdict;
            EXPECT_EQ(rows[i].marked, c.marked) << c.verdict;
            EXPECT_FALSE(rows[i].ok) << c.verdict;
        }
    }
    m_.disc_verdict = 1;
    std::snprintf(m_.disc_serial, sizeof m_.disc_serial, "SLUS-12345");
    verdict_rows(&m_, rows, tracks);
    EXPECT_STREQ(rows[0].value, "SLUS-12345");
    EXPECT_TRUE(rows[0].marked && rows[0].ok);
    EXPECT_STREQ(rows[1].value, "none");   // a serial of no known region, on a verified disc
    EXPECT_FALSE(rows[1].marked);
    // A readable disc refused for its serial (no SBI file missing): the
    // serial is the cross and the region is left unmarked, never a tick.
    m_.disc_verdict = 3;
    m_.disc_identified = true;
    m_.disc_sbi_state = 0;
    std::snprintf(m_.disc_region, sizeof m_.disc_region, "PAL");
    // Verdict 3 does not say what was refused, so the SBI state settles it. With 0 the blame falls
    // on the serial. With 1, set below, the missing file is to blame and both identity rows get
    // their tick.
    verdict_rows(&m_, rows, tracks);
    EXPECT_TRUE(rows[0].marked && !rows[0].ok);
    EXPECT_FALSE(rows[1].marked);
    m_.disc_sbi_state = 1;   // refused for its SBI file: the identity stands
    verdict_rows(&m_, rows, tracks);
    EXPECT_TRUE(rows[0].marked && rows[0].ok);
    EXPECT_TRUE(rows[1].marked && rows[1].ok);
    m_.disc_verdict = 1;
    m_.disc_region[0] = '\0';
    m_.netplay_available = true;
    m_.disc_track_count = 0;
    m_.disc_message[0] = '\0';
    // Netplay alone does not bring the fifth row. A message is enough to add it, with a dash while
    // the track count is 0, and a count of 3 then shows as "3".
    EXPECT_EQ(verdict_rows(&m_, rows, tracks), 4);   // no "Tracks" row
    std::snprintf(m_.disc_message, sizeof m_.disc_message, "other pressing");
    ASSERT_EQ(verdict_rows(&m_, rows, tracks), 5);
    EXPECT_STREQ(rows[4].value, "\xE2\x80\x94");
    m_.disc_track_count = 3;
    verdict_rows(&m_, rows, tracks);
    EXPECT_STREQ(rows[4].value, "3");
}

// The host's words under the checklist: a refusal's reason and a caution (a
// cue sheet played as its image) are shown, a passed disc's text is not,
// unless it is a netplay mismatch.
TEST_F(Dash, TheVerdictMessageShowsARefusalOrACaution)
{
    // The message needs a loaded disc, some text, and a reason to show it: a caution, a refusal or
    // a netplay mismatch. A caution with empty text gives null and not an empty string.
    const struct {
        const char* why;
        bool loaded;
        int verdict;
        const char* message;
        bool netplay_mismatch;
        bool shown;
    } cases[] = {
        {"a caution", true, 2, "plays instead, without its CD audio tracks", false, true},
        {"a refusal", true, 3, "not a disc image", false, true},
        {"a passed disc's note", true, 1, "a note", false, false},
        {"a passed disc with a netplay mismatch", true, 1, "other pressing", true, true},
        {"a caution without words", true, 2, "", false, false},
        {"no disc", false, 3, "not a disc image", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_.media_loaded = c.loaded;
        m_.disc_verdict = c.verdict;
        std::snprintf(m_.disc_message, sizeof m_.disc_message, "%s", c.message);
        // A mismatch takes both fields: netplay available and a match of 0. The other cases turn
        // netplay off and report a match.
        m_.netplay_available = c.netplay_mismatch;
        m_.disc_netplay_match = c.netplay_mismatch ? 0 : 1;
        EXPECT_STREQ(verdict_message(&m_), c.shown ? c.message : nullptr);
    }
}

//---- the browser's accept rules --------------------------------------------------------------------------
TEST_F(Dash, SaveModeArmsOverwriteAndTypingOneCharacterDisarmsIt)
{
    DialogScope scope;
    TempDir dir;
    write_file(dir / "save.mcd", "x");
    std::string got;
    PickRequest r;
    r.kind = 1;
    r.start_path = dir.path().string();
    r.on_pick = [&](const char* p) { got = p != nullptr ? p : "null"; };
    open_builtin_picker(nullptr, std::move(r));
    // The start path is a folder, so the File field is empty and there is no name to save under
    // yet.
    builtin_picker_accept(false);
    EXPECT_STREQ(g_picker.message, "Type a file name to save as.");
    std::snprintf(g_picker.selection, sizeof g_picker.selection, "/nowhere/at/all.mcd");
    builtin_picker_accept(false);
    EXPECT_STREQ(g_picker.message, "That folder does not exist.");
    // A bare name is joined to the folder being listed. The file exists there, so the first accept
    // merely arms the overwrite and delivers nothing.
    std::snprintf(g_picker.selection, sizeof g_picker.selection, "save.mcd");
    builtin_picker_accept(false);
    EXPECT_TRUE(g_picker.overwrite_armed);
    EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");

    // One typed character disarms: the name field has the focus from the first frame.
    auto draw = [&] { frame(800, 700, [&] { draw_builtin_rom_picker_contents(nullptr, theme_, false); }); };
    // Two frames pass before the typing, because focus requested in one frame takes effect in a
    // later one.
    draw();
    draw();
    // End drops the selection and puts the cursor behind the name. Without it the typed x would
    // replace "save.mcd" instead of making it "save.mcdx". The press and the release get a frame
    // each so that both are seen.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, true);   // the focus selected the whole name
    draw();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_End, false);
    draw();
    ImGui::GetIO().AddInputCharacter('x');
    draw();
    EXPECT_FALSE(g_picker.overwrite_armed);
    EXPECT_STREQ(g_picker.selection, "save.mcdx");

    // The old name is back, but the earlier arming is not: it again takes one accept to arm and a
    // second to deliver.
    std::snprintf(g_picker.selection, sizeof g_picker.selection, "save.mcd");
    builtin_picker_accept(false);
    EXPECT_TRUE(g_picker.overwrite_armed);
    builtin_picker_accept(false);   // "Overwrite" delivers the joined path
    EXPECT_EQ(got, (dir / "save.mcd").string());
    EXPECT_FALSE(g_picker.open);
}

TEST_F(Dash, ASaveThatMayNotReplaceOpensOnItsProposedNameAndNeverOffersOverwrite)
{
    DialogScope scope;
    TempDir dir;
    write_file(dir / "card1.mcd", "x");
    std::string got;
    PickRequest r;
    r.kind = 1;
    // This flag turns the two-step overwrite into a plain refusal: an existing name is not armed,
    // however often it is accepted.
    r.may_replace = false;
    r.start_path = (dir / "card2.mcd").string();   // not there yet: its folder is listed, the name proposed
    r.on_pick = [&](const char* p) { got = p != nullptr ? p : "null"; };
    open_builtin_picker(nullptr, std::move(r));
    EXPECT_EQ(std::string(g_picker.folder), dir.path().string());
    EXPECT_EQ(std::string(g_picker.selection), (dir / "card2.mcd").string());
    std::snprintf(g_picker.selection, sizeof g_picker.selection, "card1.mcd");
    for (int press = 0; press < 2; press++) {   // a second press is refused the same way
        builtin_picker_accept(false);
        EXPECT_TRUE(g_picker.open);
        EXPECT_FALSE(g_picker.overwrite_armed);
        EXPECT_STREQ(g_picker.message, "card1.mcd already exists and is kept as it is. Type a new name.");
    }
    EXPECT_EQ(got, "");
    // Nothing exists under this name, so a single accept delivers it, joined to the listed folder.
    std::snprintf(g_picker.selection, sizeof g_picker.selection, "card2.mcd");
    builtin_picker_accept(false);
    EXPECT_EQ(got, (dir / "card2.mcd").string());

    // A proposal in a folder that is gone: the disc chosen is never proposed as the name to save as.
    write_file(dir / "disc.cue", "x");
    std::snprintf(m_.media_path, sizeof m_.media_path, "%s", (dir / "disc.cue").c_str());
    PickRequest gone;
    gone.kind = 1;
    gone.may_replace = false;
    gone.start_path = (dir / "gone" / "card1.mcd").string();
    open_builtin_picker(&m_, std::move(gone));
    EXPECT_STREQ(g_picker.selection, "");
}

TEST_F(Dash, OpenAndFolderModesReportWhatIsWrongAndKeepTheBrowserOpen)
{
    DialogScope scope;
    TempDir dir;
    write_file(dir / "a.bin", "x");
    write_file(dir / "a.cue", "x");
    PickRequest r;
    r.patterns = {"*.cue"};
    r.filter_name = "Discs";
    // The file exists and is named by the request itself, yet it does not match "*.cue". The
    // patterns are therefore applied on accepting too, not just when listing, and the message uses
    // the filter's name.
    r.start_path = (dir / "a.bin").string();
    open_builtin_picker(nullptr, std::move(r));
    builtin_picker_accept(false);
    EXPECT_STREQ(g_picker.message, "Select an existing file matching: Discs");
    EXPECT_TRUE(g_picker.open);
    // A FIFO with the right name is listed; picking it says what it is.
    ASSERT_EQ(mkfifo((dir / "pipe.cue").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a check that
    // opened the file to learn its type would hang.
    std::snprintf(g_picker.selection, sizeof g_picker.selection, "%s", (dir / "pipe.cue").c_str());
    builtin_picker_accept(false);
    EXPECT_STREQ(g_picker.message, "pipe.cue is a FIFO, not a regular file; select a regular file.");
    EXPECT_TRUE(g_picker.open);

    PickRequest f;
    f.kind = 2;
    f.start_path = dir.path().string();
    open_builtin_picker(nullptr, std::move(f));
    // The folder is changed after the browser has opened, so accepting has to look at it again and
    // cannot rely on the check made on opening.
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (dir / "gone").c_str());
    builtin_picker_accept(false);
    EXPECT_STREQ(g_picker.message, "Open an existing folder first.");
    // Clearing the message proves that the next one comes from drawing, which tries to list the
    // folder and reports the failure by itself.
    g_picker.message[0] = '\0';
    frame(800, 700, [&] { draw_builtin_rom_picker_contents(nullptr, theme_, false); });
    EXPECT_STREQ(g_picker.message, "Unable to open this folder.");
}

//---- the footer ------------------------------------------------------------------------------------------
TEST_F(Dash, ABiosThatBlocksPlayRaisesItsPromptInsteadOfStarting)
{
    MorvexLauncherCGameInfo info{};
    info.bios_supported = 1;
    // The fixture's model was set up without game info, so it is set up again with a game that
    // supports a BIOS, and the profile is assigned again as in SetUp.
    launcher_model_init(&m_, nullptr, &info, nullptr);
    m_.profile = &kSystemProfilePsx;
    // The disc fields describe a loaded and accepted disc, which leaves the BIOS as the obstacle.
    // If the disc stood in the way as well, staying in the launcher would prove nothing about the
    // prompt.
    m_.media_loaded = true;
    std::snprintf(m_.media_path, sizeof m_.media_path, "/x.cue");
    std::snprintf(m_.media_size_label, sizeof m_.media_size_label, "1 MB");
    m_.disc_verdict = 1;
    std::snprintf(m_.settings.bios_path, sizeof m_.settings.bios_path, "/bios.bin");
    m_.bios_needs_prepare = true;
    ASSERT_NE(launcher_model_bios_blocks_play(&m_), 0);
    launcher_play(&m_);
    EXPECT_TRUE(m_.bios_play_prompt_open);
    EXPECT_EQ(m_.exit_action, LAUNCHER_EXIT_STAY);
}

TEST_F(Dash, InResumeModeTheFocusKeysReachQuitGameFirst)
{
    // The first frame creates the footer's items, the second sees the key go down, and the third
    // sees it released and gives the focus time to settle. The result is the id of the item that
    // then has the focus.
    auto focused_after_backspace = [&] {
        frame(1100, 200, [&] { draw_footer(&m_, theme_); });
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
        frame(1100, 200, [&] { draw_footer(&m_, theme_); });
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
        frame(1100, 200, [&] { draw_footer(&m_, theme_); });
        return ImGui::GetCurrentContext()->NavId;
    };
    m_.view = 1;   // no skip switch on the row
    const ImGuiID normal = focused_after_backspace();
    ImGuiWindow* w = ImGui::FindWindowByName("w");
    ASSERT_NE(w, nullptr);
    // An item's id is hashed from its label and the window that holds it, so the expected id is
    // computed through "w", in which the footer is drawn.
    EXPECT_EQ(normal, w->GetID("##play"));
    m_.resume_mode = true;
    // The context still has the focus from the first run, so the key has to move it from the play
    // button to this one.
    EXPECT_EQ(focused_after_backspace(), w->GetID("QUIT GAME"));
}
