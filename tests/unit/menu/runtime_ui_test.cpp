// The runtime menu model and the standard item builder: pages from paths,
// navigation, value changes, confirmation and the built tables.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "menu/runtime_ui.h"

namespace {
// An owner that keeps its values in a map by key.
struct Owner {
    // The values the menu reads and writes through the callbacks. A test can change an entry
    // directly between two inputs, and the menu works from the new value.
    std::map<std::string, int32_t> values;
    // One entry per visibility callback, 1 for opened and 0 for closed, so both the number and the
    // order of the changes can be checked.
    std::vector<int> visibility;
    std::vector<std::string> actions;
    int saved = 0;
};

// Looks the key up with find, so a missing key is reported as 0 and not added to the map, as
// operator[] would do.
int get_cb(void* u, const MorvexRuntimeUiItem* it, int32_t* out)
{
    auto& o = *static_cast<Owner*>(u);
    auto f = o.values.find(it->key);
    if (f == o.values.end()) return 0;
    *out = f->second;
    return 1;
}
// Stores the value without checking its range, so a limit or wrap seen in a test is the menu's own
// work.
int set_cb(void* u, const MorvexRuntimeUiItem* it, int32_t v) { static_cast<Owner*>(u)->values[it->key] = v; return 1; }
int action_cb(void* u, const MorvexRuntimeUiItem* it) { static_cast<Owner*>(u)->actions.push_back(it->key); return 1; }
void saved_cb(void* u) { static_cast<Owner*>(u)->saved++; }
void vis_cb(void* u, int open) { static_cast<Owner*>(u)->visibility.push_back(open); }

// The descriptor carries plain pointers to the owner and the items. Tests declare both before the
// Ui, so they are destroyed after it; this matters because destroying an open menu still calls the
// visibility callback.
MorvexRuntimeUiDesc desc_for(Owner* o, const MorvexRuntimeUiItem* items, uint64_t n)
{
    MorvexRuntimeUiDesc d{};
    d.title = "Test";
    d.items = items;
    d.item_count = n;
    d.user = o;
    d.get = get_cb;
    d.set = set_cb;
    d.action = action_cb;
    d.on_saved = saved_cb;
    d.visibility = vis_cb;
    return d;
}

// The key also serves as the label. Key and path are kept as pointers, so strings built at run
// time must outlive the item.
MorvexRuntimeUiItem item(const char* key, const char* path, uint32_t kind, int32_t min = 0, int32_t max = 1,
                         int32_t step = 1)
{
    return MorvexRuntimeUiItem{key, path, key, nullptr, kind, min, max, step, nullptr, 0, nullptr};
}

// Owns the menu and destroys it when the test ends, also after a failed ASSERT. Its in function
// sends a press, with repeat set to 1 for a key that is held down.
struct Ui {
    MorvexRuntimeUi* ui;
    explicit Ui(MorvexRuntimeUi* u) : ui(u) {}
    ~Ui() { morvex_runtime_ui_destroy(ui); }
    void in(int code, int repeat = 0) { morvex_runtime_ui_handle_input(ui, code, 1, repeat); }
};

// Page entries are items or folders: a null result means a folder, whose name has then been
// written to the buffer. The prefix keeps an item and a folder of the same name apart.
std::string entry_name(MorvexRuntimeUi* ui, uint64_t row)
{
    char name[64];
    const MorvexRuntimeUiItem* it = morvex_runtime_ui_page_entry(ui, row, name, sizeof name);
    return it != nullptr ? std::string("item:") + it->key : std::string("folder:") + name;
}
}  // namespace

TEST(RuntimeUiModel, PagesListItemsAndFoldersInTableOrder)
{
    Owner o;
    // A null path belongs to "Settings". A leading slash, an empty part and a trailing slash are
    // invalid, and such items appear in no section.
    const MorvexRuntimeUiItem items[] = {item("x1", "A/X", 0), item("a", "A", 0), item("x2", "A/X", 0),
                                         item("none", nullptr, 0), item("bad1", "/A", 0), item("bad2", "A//B", 0),
                                         item("bad3", "A/", 0), item("other", "A2", 0)};
    auto d = desc_for(&o, items, 8);
    Ui u(morvex_runtime_ui_create(&d));
    ASSERT_NE(u.ui, nullptr);
    ASSERT_EQ(u.ui->section_count, 3u);   // A, Settings, A2: the invalid paths add none
    EXPECT_STREQ(u.ui->sections[0], "A");
    EXPECT_STREQ(u.ui->sections[1], "Settings");
    EXPECT_STREQ(u.ui->sections[2], "A2");
    morvex_runtime_ui_enter_section(u.ui, 0);
    ASSERT_EQ(morvex_runtime_ui_page_entry_count(u.ui), 2u);   // A2 is not under A
    // A folder takes the place of its first item in the table: x1 comes before a, so X is row 0.
    // The later x2 joins that folder and adds no row.
    EXPECT_EQ(entry_name(u.ui, 0), "folder:X");
    EXPECT_EQ(entry_name(u.ui, 1), "item:a");
    ASSERT_EQ(morvex_runtime_ui_enter_folder(u.ui, 0), 1);
    ASSERT_EQ(morvex_runtime_ui_page_entry_count(u.ui), 2u);
    EXPECT_EQ(entry_name(u.ui, 0), "item:x1");
    EXPECT_EQ(entry_name(u.ui, 1), "item:x2");
    // Entering a section while a folder is open starts at the top page of the new section.
    morvex_runtime_ui_enter_section(u.ui, 1);
    EXPECT_EQ(entry_name(u.ui, 0), "item:none");
}

TEST(RuntimeUiModel, UpAndDownWrapOnTheListAndThePage)
{
    Owner o;
    const MorvexRuntimeUiItem items[] = {item("a", "S1", 0), item("b", "S1", 0), item("c", "S1", 0),
                                         item("d", "S2", 0)};
    auto d = desc_for(&o, items, 4);
    Ui u(morvex_runtime_ui_create(&d));
    u.in(MORVEX_UI_IN_MENU);
    ASSERT_TRUE(morvex_runtime_ui_is_open(u.ui));
    // With two sections, up from 0 wraps to 1 and down from 1 wraps back to 0. Until a section is
    // entered, these keys move the section and not the row.
    u.in(MORVEX_UI_IN_UP);
    EXPECT_EQ(u.ui->current_section, 1u);
    u.in(MORVEX_UI_IN_DOWN);
    EXPECT_EQ(u.ui->current_section, 0u);
    u.in(MORVEX_UI_IN_ACCEPT);
    ASSERT_EQ(u.ui->in_section, 1);
    // The section has three rows, so up from row 0 lands on row 2.
    u.in(MORVEX_UI_IN_UP);
    EXPECT_EQ(u.ui->selected_row, 2u);
    u.in(MORVEX_UI_IN_DOWN, 1);   // repeats move too
    EXPECT_EQ(u.ui->selected_row, 0u);
}

TEST(RuntimeUiModel, ValueChanges)
{
    Owner o;
    MorvexRuntimeUiItem items[] = {item("t", "S", MORVEX_UI_TOGGLE), item("n", "S", MORVEX_UI_NUMBER, 0, 10, 5),
                                   item("c", "S", MORVEX_UI_CHOICE, 2, 4), item("v", "S", MORVEX_UI_CHOICE)};
    // The item holds pointers to these arrays: a label and a value with the same index belong
    // together, and the value is what reaches the owner.
    static const char* const labels[] = {"p", "q", "r"};
    static const int32_t values[] = {10, 20, 30};
    items[3].choices = labels;
    items[3].choice_count = 3;
    items[3].choice_values = values;
    auto d = desc_for(&o, items, 4);
    Ui u(morvex_runtime_ui_create(&d));
    // Filled in after the menu was created, so the menu has to fetch a value through the get
    // callback when it needs it. 99 is in none of the choice values on purpose.
    o.values = {{"t", 0}, {"n", 10}, {"c", 2}, {"v", 99}};
    morvex_runtime_ui_open(u.ui);
    morvex_runtime_ui_enter_section(u.ui, 0);

    // Toggle: left, right and accept all flip; repeats do not.
    for (int code : {MORVEX_UI_IN_LEFT, MORVEX_UI_IN_RIGHT, MORVEX_UI_IN_ACCEPT}) {
        // The expected value is worked out from the one before the press, since the three codes
        // run on the same item: 0, 1, 0, 1.
        int32_t before = o.values["t"];
        u.in(code);
        EXPECT_EQ(o.values["t"], before == 0 ? 1 : 0) << code;
        // Ignoring repeats keeps a held key from flipping the toggle back and forth.
        u.in(code, 1);
        EXPECT_EQ(o.values["t"], before == 0 ? 1 : 0) << code << " repeated";
    }
    // Number at its maximum: no change, no "Saved".
    u.ui->selected_row = 1;
    // The toggles above have already saved and set a status. Both are cleared here so that the
    // checks below see just the effect of this one press.
    o.saved = 0;
    morvex_runtime_ui_set_status(u.ui, nullptr);
    u.in(MORVEX_UI_IN_RIGHT);
    EXPECT_EQ(o.values["n"], 10);
    EXPECT_EQ(o.saved, 0);
    EXPECT_EQ(u.ui->status_timer, 0);
    // One step of 5 down from 10. A real change also shows "Saved" for 90 frames, unlike the press
    // at the limit.
    u.in(MORVEX_UI_IN_LEFT);
    EXPECT_EQ(o.values["n"], 5);
    EXPECT_STREQ(u.ui->status, "Saved");
    EXPECT_EQ(u.ui->status_timer, 90);
    // Choice without labels, 2..4, cycles 2, 3, 4, 2.
    u.ui->selected_row = 2;
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; i++) {
        u.in(MORVEX_UI_IN_RIGHT);
        seen.push_back(o.values["c"]);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 4, 2}));
    // From 2, the first of three choices, left gives index -1, which must wrap to index 2, the
    // value 4. C++'s % alone would leave -1.
    u.in(MORVEX_UI_IN_LEFT);
    EXPECT_EQ(o.values["c"], 4);   // a non-negative modulo
    // A value list that lacks the current value counts from index 0.
    u.ui->selected_row = 3;
    // 99 is not in the list, so the step starts from index 0: right goes to index 1, the value 20,
    // and left wraps to index 2, the value 30.
    u.in(MORVEX_UI_IN_RIGHT);
    EXPECT_EQ(o.values["v"], 20);
    o.values["v"] = 99;
    u.in(MORVEX_UI_IN_LEFT);
    EXPECT_EQ(o.values["v"], 30);
    char text[16];
    o.values["v"] = 99;
    // Stepping falls back to index 0, but the display does not pretend: a value outside the list
    // is shown as "?".
    morvex_runtime_ui_value_text(u.ui, &items[3], text, sizeof text);
    EXPECT_STREQ(text, "?");
}

TEST(RuntimeUiModel, ConfirmationNeedsASecondPressWithin180Frames)
{
    Owner o;
    // The base has no items of its own, so the table is built from the flags alone.
    MorvexRuntimeUiStandardDesc sd{};
    sd.base = desc_for(&o, nullptr, 0);
    sd.flags = MORVEX_STD_RETURN_TO_LAUNCHER | MORVEX_STD_QUIT;
    Ui u(morvex_runtime_ui_create_standard(&sd));
    ASSERT_NE(u.ui, nullptr);
    morvex_runtime_ui_open(u.ui);
    morvex_runtime_ui_enter_section(u.ui, 0);   // System: launcher, quit
    // The first press runs nothing. It shows the question and starts the status timer at 180, and
    // that timer is also the time allowed for the second press.
    u.in(MORVEX_UI_IN_ACCEPT);
    EXPECT_TRUE(o.actions.empty());
    EXPECT_STREQ(u.ui->status, "Press again for the launcher");
    EXPECT_EQ(u.ui->status_timer, 180);
    // The confirmation belongs to one item. Accepting quit while the launcher is waiting must ask
    // about quit, and must run neither.
    u.in(MORVEX_UI_IN_DOWN);
    u.in(MORVEX_UI_IN_ACCEPT);   // another item restarts the confirmation for it
    EXPECT_TRUE(o.actions.empty());
    EXPECT_STREQ(u.ui->status, "Press again to quit");
    // The last frame of the window still counts, so the second press is accepted with the timer at
    // 1.
    u.ui->status_timer = 1;      // still running
    u.in(MORVEX_UI_IN_ACCEPT);
    EXPECT_EQ(o.actions, (std::vector<std::string>{"system.quit"}));
    EXPECT_STREQ(u.ui->status, "Done");
    // This press asks again, because the finished action used up the earlier confirmation. With
    // the timer then at 0 the next press only asks once more, and the action count stays at 1.
    u.in(MORVEX_UI_IN_ACCEPT);
    u.ui->status_timer = 0;      // the window ran out: a new confirmation
    u.in(MORVEX_UI_IN_ACCEPT);
    EXPECT_EQ(o.actions.size(), 1u);
}

TEST(RuntimeUiModel, FoldersDepthPathLimitBackAndTitle)
{
    Owner o;
    // Nine nested levels, and a folder whose path would pass 191 characters.
    std::string deep = "S/F1/F2/F3/F4/F5/F6/F7/F8/F9";
    std::string longname = "S/" + std::string(100, 'a') + "/" + std::string(100, 'b');
    // Table order gives two sections, Display at 0 and S at 1. In S the deep path comes first, so
    // F1 is row 0 and the long folder is row 1.
    const MorvexRuntimeUiItem items[] = {item("x", "Display/Advanced", 0), item("y", "Display", 0),
                                         item("deep", deep.c_str(), 0), item("long", longname.c_str(), 0)};
    auto d = desc_for(&o, items, 4);
    Ui u(morvex_runtime_ui_create(&d));
    morvex_runtime_ui_open(u.ui);
    morvex_runtime_ui_enter_section(u.ui, 0);
    // Down and up return to row 0 of two, so the accept that follows opens the folder by way of
    // normal navigation.
    u.in(MORVEX_UI_IN_DOWN);
    u.in(MORVEX_UI_IN_UP);
    u.in(MORVEX_UI_IN_ACCEPT);   // row 0, the folder
    char title[64];
    morvex_runtime_ui_page_title(u.ui, title, sizeof title);
    EXPECT_STREQ(title, "Display > Advanced");
    u.ui->selected_row = 0;
    // Back leaves the folder but stays in the section, on the row from which the folder was
    // entered.
    u.in(MORVEX_UI_IN_BACK);
    EXPECT_EQ(u.ui->selected_row, 0u);
    EXPECT_EQ(u.ui->folder_depth, 0u);

    morvex_runtime_ui_enter_section(u.ui, 1);   // S
    for (int i = 0; i < 8; i++) {
        // Row 0 is F1.. on each level (the long folder is at row 1 at the top).
        ASSERT_EQ(morvex_runtime_ui_enter_folder(u.ui, 0), 1) << i;
    }
    EXPECT_EQ(u.ui->folder_depth, 8u);
    // A refused folder returns 0 and leaves the depth as it was, so the open page stays valid.
    EXPECT_EQ(morvex_runtime_ui_enter_folder(u.ui, 0), 0);   // the ninth is refused
    EXPECT_EQ(u.ui->folder_depth, 8u);
    morvex_runtime_ui_enter_section(u.ui, 1);
    ASSERT_EQ(morvex_runtime_ui_enter_folder(u.ui, 1), 1);   // "aaa..." (100)
    // The row is set to 0 inside the folder, so the 1 found after Back must come from the row
    // remembered on entry.
    u.ui->selected_row = 0;
    EXPECT_EQ(morvex_runtime_ui_enter_folder(u.ui, 0), 0);   // 100 + 1 + 100 > 191
    EXPECT_EQ(u.ui->folder_depth, 1u);
    u.in(MORVEX_UI_IN_BACK);
    EXPECT_EQ(u.ui->selected_row, 1u);   // the row the folder was entered from
}

TEST(RuntimeUiModel, MenuInputOpenCloseAndVisibility)
{
    Owner o;
    const MorvexRuntimeUiItem items[] = {item("a", "S", 0)};
    auto d = desc_for(&o, items, 1);
    Ui u(morvex_runtime_ui_create(&d));
    // The result tells whether the menu used the input: 0 leaves it to the caller, 1 means it was
    // taken. While open, the menu takes the release of its own key too.
    EXPECT_EQ(morvex_runtime_ui_handle_input(u.ui, MORVEX_UI_IN_DOWN, 1, 0), 0);   // closed: passed on
    EXPECT_EQ(morvex_runtime_ui_handle_input(u.ui, MORVEX_UI_IN_MENU, 0, 0), 0);   // a release while closed
    EXPECT_EQ(morvex_runtime_ui_handle_input(u.ui, MORVEX_UI_IN_MENU, 1, 1), 0);   // a repeat does not open
    EXPECT_EQ(morvex_runtime_ui_handle_input(u.ui, MORVEX_UI_IN_MENU, 1, 0), 1);
    EXPECT_EQ(morvex_runtime_ui_handle_input(u.ui, MORVEX_UI_IN_MENU, 0, 0), 1);   // a release while open
    // A held menu key must not close what it has just opened, so the repeat leaves the menu open.
    u.in(MORVEX_UI_IN_MENU, 1);
    EXPECT_TRUE(morvex_runtime_ui_is_open(u.ui));
    u.in(MORVEX_UI_IN_BACK);   // on the section list: closes
    EXPECT_FALSE(morvex_runtime_ui_is_open(u.ui));
    morvex_runtime_ui_open(u.ui);
    // Destroying an open menu first reports it as closed. The pointer is then cleared so that the
    // Ui destructor doesn't destroy the same menu twice.
    morvex_runtime_ui_destroy(u.ui);
    u.ui = nullptr;
    // In order: opened by the menu key, closed by Back, opened by the call, closed by the
    // destruction.
    EXPECT_EQ(o.visibility, (std::vector<int>{1, 0, 1, 0}));
}

TEST(RuntimeUiStandard, BuildsTheFlaggedItems)
{
    Owner o;
    MorvexRuntimeUiStandardDesc sd{};
    sd.base = desc_for(&o, nullptr, 0);
    EXPECT_EQ(morvex_runtime_ui_create_standard(&sd), nullptr);   // nothing to build

    sd.flags = MORVEX_STD_MENU_LOOK;
    {
        // The inner scope destroys this menu before the descriptor is changed for the next one.
        Ui u(morvex_runtime_ui_create_standard(&sd));
        ASSERT_NE(u.ui, nullptr);
        ASSERT_EQ(u.ui->desc.item_count, 2u);
        EXPECT_STREQ(u.ui->desc.items[0].key, "display.menu_dim");
        EXPECT_STREQ(u.ui->desc.items[1].key, "display.menu_opacity");
    }
    // One extra names a section that the builder also makes and joins it; the other brings a
    // section of its own.
    const MorvexRuntimeUiItem extras[] = {item("g.extra", "Graphics", 0), item("media.disc", "Disc", 1, 1, 2)};
    // The order of the flags here has no effect. The builder sets the order of items and sections,
    // so Graphics comes before System although the quit flag is named first.
    sd.flags = MORVEX_STD_FULLSCREEN | MORVEX_STD_QUIT | MORVEX_STD_LINEAR_FILTER | MORVEX_STD_WINDOW_SCALE |
               MORVEX_STD_STATE_SLOT | MORVEX_STD_VIEW_MODE;
    sd.extra_items = extras;
    sd.extra_count = 2;
    // A negative limit is not used as it stands: the slot item below ends up with a maximum of 10.
    sd.state_slot_max = -3;
    // Acts as a set of bits and not as a count: 4 is bit 2, which adds the choice with the value
    // 2. Together with Native, value 0, that makes two choices and not four.
    sd.view_modes = 4;
    Ui u(morvex_runtime_ui_create_standard(&sd));
    ASSERT_NE(u.ui, nullptr);
    ASSERT_EQ(u.ui->section_count, 4u);
    EXPECT_STREQ(u.ui->sections[0], "Display");
    EXPECT_STREQ(u.ui->sections[1], "Graphics");
    EXPECT_STREQ(u.ui->sections[2], "System");
    EXPECT_STREQ(u.ui->sections[3], "Disc");   // an extra section comes after System
    EXPECT_EQ(morvex_runtime_ui_section_item_count(u.ui, 1), 2u);   // the extra joined Graphics
    // No maximum for the window scale is set in this test, so 8 is the builder's default.
    const MorvexRuntimeUiItem* scale = &u.ui->desc.items[1];
    EXPECT_STREQ(scale->key, "display.window_scale");
    EXPECT_EQ(scale->max, 8);
    const MorvexRuntimeUiItem* view = &u.ui->desc.items[2];
    ASSERT_EQ(view->choice_count, 2u);
    EXPECT_STREQ(view->choices[1], "Adaptive");
    EXPECT_EQ(view->choice_values[1], 2);
    const MorvexRuntimeUiItem* slot = morvex_runtime_ui_section_item(u.ui, 2, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->key, "system.state_slot");
    EXPECT_EQ(slot->max, 10);
    // Right from "Adaptive" wraps to "Native".
    o.values["display.view_mode"] = 2;
    morvex_runtime_ui_open(u.ui);
    morvex_runtime_ui_enter_section(u.ui, 0);
    // Row 2 of Display is the view mode, after fullscreen and window scale. From index 1 of 2,
    // right wraps to index 0, and the value stored with that choice is 0.
    u.ui->selected_row = 2;
    morvex_runtime_ui_handle_input(u.ui, MORVEX_UI_IN_RIGHT, 1, 0);
    EXPECT_EQ(o.values["display.view_mode"], 0);
}
