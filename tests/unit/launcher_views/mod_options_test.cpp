// mod_options_test.cpp - the mod feature widgets' rules without drawing
// (integer snapping and parsing, pattern lists, sort order) and the feature
// switch with its resource prompts over the fake mod table, the file
// choices answered by a fake desktop dialog.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/launcher_model.h"
#include "core/native_dialogs.h"
#include "fake_mod_provider.h"
#include "views/launcher_mod_views.h"

namespace {

using fake_mods::FakeModProvider;

// The fake desktop dialog: answers the queued paths in order (empty: a cancel).
std::vector<std::string> s_answers;
// Titles are stored before the answer is looked up, so a cancelled prompt still counts as asked. A
// test can therefore read from this list how many files were requested and in which order.
std::vector<std::string> s_titles;
int  dialog_available() { return 1; }
int  dialog_show(LauncherDialogKind, const char* title, const char*, const char* const*, int, const char*, char* out,
                 size_t size)
{
    s_titles.push_back(title != nullptr ? title : "");
    // An exhausted queue behaves like a cancel, so a test that triggers more prompts than it
    // queued answers for ends with "not selected" and does not block.
    if (s_answers.empty()) return 0;
    const std::string a = s_answers.front();
    // The answer is removed before the test for empty text, so a queued cancel uses up one prompt.
    // With {"/tmp/first.bin", ""} the first call returns 1 and the second returns 0.
    s_answers.erase(s_answers.begin());
    if (a.empty()) return 0;
    std::snprintf(out, size, "%s", a.c_str());
    return 1;
}
void dialog_warn(const char*, const char*) {}
// The initializer is positional: availability check, file prompt, warning. The object has static
// storage, so the pointer handed to launcher_dialogs_set_backend stays valid between SetUp and
// TearDown.
const LauncherDialogBackend kDialog = {dialog_available, dialog_show, dialog_warn};

// Fills just the four texts the sort rule is tested on. snprintf with sizeof cuts a text that is
// too long for its array and keeps it terminated.
ModFeatureListItem item(const char* group, const char* name, const char* package, const char* id)
{
    ModFeatureListItem it;
    std::snprintf(it.feature.group, sizeof it.feature.group, "%s", group);
    std::snprintf(it.feature.name, sizeof it.feature.name, "%s", name);
    std::snprintf(it.feature.package_id, sizeof it.feature.package_id, "%s", package);
    std::snprintf(it.feature.id, sizeof it.feature.id, "%s", id);
    return it;
}

}  // namespace

// The grid starts at the minimum, not at zero, and a value goes down to the grid point at or below
// it. 99 in 10..100 with step 25 lies 89 above the minimum, which holds three whole steps, so the
// result is 10 + 75 = 85. 1000 is first limited to 100 and also ends at 85, because the next
// point, 110, is past the maximum. Over the full 64-bit range the distance from minimum to value
// does not fit a signed integer, which the INT64 rows cover.
TEST(ModOptions, IntegerValuesSnapToTheStepGridWithoutOverflow)
{
    const struct {
        int64_t value, min, max, step, want;
    } rows[] = {
        {99, 10, 100, 25, 85},
        {5, 10, 100, 25, 10},
        {1000, 10, 100, 25, 85},
        {57, 10, 100, 0, 57},        // a step of 0 acts as 1
        {57, 10, 100, -4, 57},
        {INT64_MAX, INT64_MIN, INT64_MAX, 3, INT64_MAX},
        {0, INT64_MIN, INT64_MAX, 3, -2},   // 2^63 from the minimum: 2 past the grid
        {INT64_MIN, INT64_MIN, INT64_MAX, 3, INT64_MIN},
        {7, 9, 3, 1, 9},             // a reversed range holds its minimum only
    };
    for (const auto& r : rows)
        EXPECT_EQ(mod_integer_snap(r.value, r.min, r.max, r.step), r.want)
            << r.value << " in " << r.min << ".." << r.max;
    EXPECT_EQ(mod_integer_parse("abc", 10), 10);
    // The text must be a number as a whole: trailing characters give the fallback 10, not the
    // leading 42. Empty text and a number too large for 64 bits fall back the same way.
    EXPECT_EQ(mod_integer_parse("42x", 10), 10);
    EXPECT_EQ(mod_integer_parse("", 10), 10);
    EXPECT_EQ(mod_integer_parse("99999999999999999999", 10), 10);
    // Parsing does not apply a range, so a negative number comes through even though the fallback
    // is positive.
    EXPECT_EQ(mod_integer_parse("-7", 10), -7);
}

TEST(ModOptions, PatternsSplitAtCommasWithoutEmptyPieces)
{
    EXPECT_EQ(mod_split_patterns("a,,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(mod_split_patterns(",*.bin,"), (std::vector<std::string>{"*.bin"}));
    EXPECT_TRUE(mod_split_patterns("").empty());
    // A null pattern list counts as empty, like "", so callers need no check of their own.
    EXPECT_TRUE(mod_split_patterns(nullptr).empty());
}

TEST(ModOptions, EqualGroupsAndNamesSortByPackageThenFeature)
{
    // Three entries share group and name, so only package and then feature id can order them. The
    // input has them as pkg.b/a, pkg.a/z, pkg.a/b, and a comparison that stopped at the name would
    // leave them in that order under stable_sort.
    std::vector<ModFeatureListItem> list = {item("Look", "Same", "pkg.b", "a"), item("Look", "Same", "pkg.a", "z"),
                                            item("Look", "Same", "pkg.a", "b"), item("Aim", "Zed", "pkg.z", "z"),
                                            item("Look", "Other", "pkg.z", "z")};
    std::stable_sort(list.begin(), list.end(), mod_feature_less);
    // The first two expected rows are identical because Aim/Zed and Look/Other carry the same ids.
    // The group and name checks after the loop tell those two apart.
    const char* const want[][2] = {{"pkg.z", "z"}, {"pkg.z", "z"}, {"pkg.a", "b"}, {"pkg.a", "z"}, {"pkg.b", "a"}};
    for (size_t i = 0; i < list.size(); i++) {
        EXPECT_STREQ(list[i].feature.package_id, want[i][0]) << i;
        EXPECT_STREQ(list[i].feature.id, want[i][1]) << i;
    }
    EXPECT_STREQ(list[0].feature.group, "Aim");
    EXPECT_STREQ(list[1].feature.name, "Other");
}

// One package with one feature that needs two files, on a launcher whose disc already counts as
// verified. Tests change fake_ directly and then read its call log, the prompt titles and the
// model's message.
class ModSwitch : public testing::Test {
protected:
    void SetUp() override
    {
        launcher_dialogs_set_backend(&kDialog);
        // The queues are file-level variables shared by the tests in this process, so leftovers of
        // an earlier test would answer or count as prompts here.
        s_answers.clear();
        s_titles.clear();
        fake_.packages = {fake_mods::package("pkg.a", "A")};
        fake_.features = {fake_mods::feature("pkg.a", "main", "Main")};
        for (const char* id : {"first", "second"}) {
            fake_mods::Resource r;
            r.package = "pkg.a";
            r.feature = "main";
            r.id = id;
            r.label = std::string(id) == "first" ? "First file" : "Second file";
            // Both files are required and start without a path, which is what makes enabling the
            // feature ask for them.
            r.required = true;
            fake_.resources.push_back(r);
        }
        table_ = fake_.table();
        info_.platform_name = "PLAYSTATION";   // a disc console: mods wait for a verified disc
        info_.mod_provider = &table_;
        // info_ points at table_ and the model is initialised from info_, so both are fixture
        // members that live as long as the test. The disc state is set after this call, so that
        // initialisation cannot overwrite it.
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        m_.media_loaded = true;   // a verified disc: mods may change
        m_.disc_verdict = 1;
    }
    // Puts the dialog backend back to null, so later tests do not run into this file's fake.
    void TearDown() override { launcher_dialogs_set_backend(nullptr); }
    // Reads the feature through the table's own getter each time, so a caller gets the present
    // state of fake_.features[0], including a changed hidden or enabled flag.
    MorvexLauncherCModFeature main_feature()
    {
        MorvexLauncherCModFeature f{};
        EXPECT_EQ(table_.feature_get(table_.user, 0, &f), 1);
        return f;
    }
    FakeModProvider            fake_;
    MorvexLauncherCModProvider table_{};
    MorvexLauncherCGameInfo    info_{};
    LauncherModel              m_;
};

// The feature is switched on first and the prompts follow. A cancelled prompt neither undoes the
// switch nor makes the call return false. It records no set_path call and leaves a message naming
// the file that is still open.
TEST_F(ModSwitch, EnablingAsksForEachRequiredFileInTurn)
{
    s_answers = {"/tmp/first.bin", ""};   // the first file picked, the second cancelled
    ASSERT_TRUE(change_mod_feature(&m_, main_feature(), true));
    EXPECT_EQ(s_titles, (std::vector<std::string>{"First file", "Second file"}));
    const std::vector<std::string> calls = {"feature_enable pkg.a/main 1",
                                            "feature_resource_set_path pkg.a/main first=/tmp/first.bin"};
    EXPECT_EQ(fake_.calls, calls);
    EXPECT_STREQ(m_.mod_message, "Second file not selected. Select it under Files before PLAY.");

    // The second one picked on its own says it was verified.
    s_answers = {"/tmp/second.bin"};
    // The reference stays valid because nothing is added to fake_.resources after SetUp. It shows
    // that the pick reached the fake's stored path, while the copy fetched below is a snapshot
    // from before the pick.
    fake_mods::Resource& second = fake_.resources[1];
    MorvexLauncherCModResource r{};
    ASSERT_EQ(table_.feature_resource_get(table_.user, "pkg.a", "main", 1, &r), 1);
    bool verified = false;
    // The callback receives the path together with the outcome, and the test needs both: a null
    // path or a failed check leaves verified false.
    pick_mod_feature_resource(&m_, "pkg.a", "main", r, [&](const char* path, bool ok) { verified = ok && path; });
    EXPECT_TRUE(verified);
    EXPECT_EQ(second.path, "/tmp/second.bin");
    EXPECT_STREQ(m_.mod_message, "Second file verified. Changes apply on PLAY.");
}

// Four refusals run in one test, so state carries over: calls and titles accumulate, and each step
// clears or sets the failure it needs.
TEST_F(ModSwitch, RefusalsNameTheirReason)
{
    fake_.fail_call = "feature_enable";
    EXPECT_FALSE(change_mod_feature(&m_, main_feature(), true));
    EXPECT_STREQ(m_.mod_message, "feature_enable failed") << "the table's own error";
    EXPECT_TRUE(s_titles.empty()) << "no file asked for";

    fake_.fail_call.clear();
    fake_.error_text.clear();
    fake_.features[0].hidden = true;   // hidden and off: not listed, so not switched
    EXPECT_FALSE(change_mod_feature(&m_, main_feature(), true));
    // The one entry is the refused enable from the first step, since the fake logs a call even
    // when it fails. The attempt on the hidden feature adds nothing, so it was turned down before
    // reaching the table.
    EXPECT_EQ(fake_.calls.size(), 1u);
    fake_.features[0].hidden = false;

    m_.disc_verdict = 3;   // mods may not change before the disc is verified
    // With no error text from the table the message falls back to the general sentence, which is
    // what the check below expects.
    fake_.error_text.clear();
    EXPECT_FALSE(change_mod_feature(&m_, main_feature(), true));
    EXPECT_STREQ(m_.mod_message, "The mod operation failed.");

    m_.disc_verdict = 1;
    fake_.fail_call = "feature_resource_set_path";
    s_answers = {"/tmp/bad.bin"};
    // The result is true because the enable itself succeeded; the refused path shows only in the
    // message. The first title is the only one recorded in the whole test, so the second file was
    // not asked for.
    EXPECT_TRUE(change_mod_feature(&m_, main_feature(), true));
    EXPECT_STREQ(m_.mod_message, "feature_resource_set_path failed");
    EXPECT_EQ(s_titles.size(), 1u) << "a refused file stops the prompts";
}

// Calls the function that receives the picked path directly, so no dialog answer is needed. The
// second call has to replace the success text of the first.
TEST_F(ModSwitch, TheInstallCallbackReportsTheOutcome)
{
    mod_install_picked(&m_, "/tmp/pkg.zip");
    EXPECT_STREQ(m_.mod_message, "Package installed. Changes apply when you press PLAY.");
    fake_.fail_call = "install";
    mod_install_picked(&m_, "/tmp/pkg.zip");
    EXPECT_STREQ(m_.mod_message, "install failed");
}

//---- option rows drawn over a Dear ImGui context without a renderer ----------------------------------------
namespace {

// Adds a Dear ImGui context to the fixture, so that option rows can be drawn, clicked and typed
// into. The usual order is option(), frame() to learn where the rows are, click(), type(),
// enter(), and then a look at fake_.calls.
class ModRows : public ModSwitch {
protected:
    void SetUp() override
    {
        ModSwitch::SetUp();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name Dear ImGui neither loads nor writes window settings, so one run
        // cannot move the windows of the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        // No renderer backend is there to build the font atlas, so it is built by hand before the
        // first NewFrame.
        io.Fonts->Build();
    }
    void TearDown() override
    {
        ImGui::DestroyContext();
        ModSwitch::TearDown();
    }
    // The tests pass type 0 for a switch, 1 for a choice, 2 for an integer and 3 for text. The
    // returned reference points into a vector, so it holds only until the next option() call,
    // which may move the elements.
    fake_mods::Option& option(const char* id, int32_t type, const char* value)
    {
        fake_mods::Option o;
        o.package = "pkg.a";
        o.feature = "main";
        o.id = id;
        o.label = id;
        o.type = type;
        o.value = value;
        fake_.options.push_back(o);
        return fake_.options.back();
    }
    // One frame drawing every option row; rects_[i] is row i's last item.
    void frame()
    {
        ImGui::NewFrame();
        // A fixed position and size keep the rows in the same place from frame to frame, so a
        // rectangle measured in one frame can be clicked in the next.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToBuffer(-1);
        const MorvexLauncherCModFeature f = main_feature();
        rects_.clear();
        for (int i = 0; i < static_cast<int>(fake_.options.size()); i++) {
            MorvexLauncherCModOption o{};
            ASSERT_EQ(table_.feature_option_get(table_.user, "pkg.a", "main", i, &o), 1);
            draw_mod_feature_option(&m_, f, o);
            // The item rectangle belongs to the item submitted last, so it has to be read right
            // after the row is drawn and before the next one.
            rects_.push_back({ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
        }
        // The text is copied out before LogFinish, which empties the log buffer. End on a
        // top-level window finishes the log too, so the copy has to come before both.
        shown_ = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
    }
    // Needs a frame drawn earlier, because it aims at the centre of the rectangle stored then.
    // Move, press and release each get a frame of their own, so the widget sees the hover first
    // and then a whole click.
    void click(int row)
    {
        ImGuiIO& io = ImGui::GetIO();
        const ImVec2 c((rects_[row].first.x + rects_[row].second.x) / 2, (rects_[row].first.y + rects_[row].second.y) / 2);
        io.AddMousePosEvent(c.x, c.y);
        frame();
        io.AddMouseButtonEvent(0, true);
        frame();
        io.AddMouseButtonEvent(0, false);
        frame();
    }
    // Characters go to the widget that has keyboard focus, so a click on the row must come first.
    void type(const char* text)
    {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    void enter()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiKey_Enter, true);
        frame();
        io.AddKeyEvent(ImGuiKey_Enter, false);
        frame();
    }
    std::vector<std::pair<ImVec2, ImVec2>> rects_;
    std::string                            shown_;   // the frame's texts, one line per row
};

}  // namespace

// The click writes the opposite of what was shown. "true" in the log therefore proves that the
// stored "True" was drawn unchecked; had it counted as checked, the call would end in "=false".
TEST_F(ModRows, OnlyTheExactTextTrueChecksASwitch)
{
    option("capital", 0, "True");
    frame();
    frame();
    click(0);
    ASSERT_FALSE(fake_.calls.empty());
    EXPECT_EQ(fake_.calls.back(), "feature_set_option pkg.a/main capital=true") << "it was shown unchecked";
}

TEST_F(ModRows, ATypedIntegerIsSnappedToTheGrid)
{
    fake_mods::Option& o = option("level", 2, "abc");
    // The limits are set through the reference before the first frame. With them a typed 99
    // becomes 10 + 3 * 25 = 85, and the table gets the snapped number, not the typed one.
    o.min = 10;
    o.max = 100;
    o.step = 25;
    frame();
    frame();
    click(0);
    type("99");
    enter();
    ASSERT_FALSE(fake_.calls.empty());
    EXPECT_EQ(fake_.calls.back(), "feature_set_option pkg.a/main level=85");
}

// Guards against edit text being shared between rows. Each Enter must give exactly one call, the
// second field must still hold its own "two", and the X typed into the first must not turn up
// there.
TEST_F(ModRows, TypingInOneTextOptionLeavesTheOtherAlone)
{
    option("first", 3, "one");
    option("second", 3, "two");
    frame();
    frame();
    click(0);
    type("X");
    enter();
    ASSERT_EQ(fake_.calls.size(), 1u);
    EXPECT_EQ(fake_.calls[0].rfind("feature_set_option pkg.a/main first=", 0), 0u) << fake_.calls[0];
    // Where the X lands depends on the spot the click hits in the text, so only its presence is
    // checked.
    EXPECT_NE(fake_.calls[0].find('X'), std::string::npos);
    click(1);
    type("Y");
    enter();
    ASSERT_EQ(fake_.calls.size(), 2u);
    const std::string second = fake_.calls[1];
    EXPECT_EQ(second.rfind("feature_set_option pkg.a/main second=", 0), 0u) << second;
    EXPECT_NE(second.find("two"), std::string::npos) << "its own stored value: " << second;
    EXPECT_EQ(second.find('X'), std::string::npos) << "nothing of the other field: " << second;
}

TEST_F(ModRows, AChoicePreviewsItsLabelItsValueOrTheRawStoredValue)
{
    const struct {
        const char* stored;
        const char* preview;
    } rows[] = {
        {"a", "Alpha"},       // the matching choice's label
        {"b", "b"},           // its value when the label is empty
        {"zz-raw", "zz-raw"}, // matching no choice: the stored text itself
    };
    for (const auto& r : rows) {
        // Each round starts with an empty list, so the frame holds one row and the search in its
        // text cannot match the row of an earlier round.
        fake_.options.clear();
        fake_mods::Option& o = option("mode", 1, r.stored);
        o.label = "Mode";
        o.choices = {{"a", "Alpha"}, {"b", ""}};
        frame();
        // The log puts a combo's preview between braces, so the row reads like "Mode { Alpha }".
        // Searching for the whole form keeps a match on the label alone from passing.
        EXPECT_NE(shown_.find(std::string("Mode { ") + r.preview + " }"), std::string::npos) << r.stored << ": " << shown_;
        if (std::string(r.preview) != "Alpha") {
            // The list is closed, so the labels of the other choices are not drawn, and "Alpha" in
            // the text would mean that the preview fell back to the first choice.
            EXPECT_EQ(shown_.find("Alpha"), std::string::npos) << r.stored;
        }
    }
    EXPECT_TRUE(fake_.calls.empty()) << "drawing changes nothing";
}
