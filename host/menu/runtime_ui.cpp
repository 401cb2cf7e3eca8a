// runtime_ui.cpp - the in-game settings menu model.
//
// Design notes
//  (1) The model owns no values: get/set/action/enabled/get_text/set_text
//      reach the owner for every read and write. An absent callback reads as
//      "unavailable" (get), "refused" (set, action, text) or "yes" (enabled).
//  (2) A page is named by its prefix: the section name, or the section, "/"
//      and the folder path. Its entries come from one pass over the item table
//      in table order: an item whose path equals the prefix is an item entry;
//      an item below the prefix contributes a folder named after the next
//      path component, at the place of the first item inside it. Nothing is
//      cached, so an owner may change its table's texts between calls.
//  (3) visibility(user, 1) runs exactly when the open flag goes 0 -> 1 and
//      visibility(user, 0) exactly when it goes 1 -> 0, destroy included.
//  (4) The status timer counts frames; a pending confirmation can complete
//      only while it runs.
//  (5) Every string copy is truncated to its buffer.
// Sections: helpers, paths and pages, lifetime, navigation, values and status.
#include "menu/runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

//---- helpers ----------------------------------------------------------------------------------------------
static void ui_copy(char* dst, size_t cap, const char* src)
{
    // The capacity check comes first because cap - 1 below would wrap for a zero capacity. With
    // cap 48 and a 60-byte source, 47 bytes and the terminator are written.
    if (cap == 0) return;
    if (src == nullptr) src = "";
    size_t n = std::strlen(src);
    if (n >= cap) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// A null key on either side counts as the empty string, so two items without keys compare as
// equal.
static bool ui_key_is(const MorvexRuntimeUiItem* item, const char* key)
{
    const char* a = item != nullptr && item->key != nullptr ? item->key : "";
    return std::strcmp(a, key != nullptr ? key : "") == 0;
}

// Items are matched by key text and not by address, so two table entries sharing a key also share
// a pending confirmation. A null item matches nothing, not even another null.
static bool ui_same_key(const MorvexRuntimeUiItem* a, const MorvexRuntimeUiItem* b)
{
    if (a == nullptr || b == nullptr) return false;
    return ui_key_is(a, b->key);
}

//---- paths and pages -------------------------------------------------------------------------------------
// The item's path: "Settings" for a null or empty one; null for an invalid one.
static const char* ui_item_path(const MorvexRuntimeUiItem* item)
{
    const char* p = item->path;
    if (p == nullptr || p[0] == '\0') return "Settings";
    size_t n = std::strlen(p);
    // Empty components are rejected because each component becomes a section or folder name.
    // "Video//Filters" would otherwise yield a folder with no name. Callers skip an item whose
    // path comes back null, so it appears on no page.
    if (p[0] == '/' || p[n - 1] == '/' || std::strstr(p, "//") != nullptr) return nullptr;
    return p;
}

// Guards each access to sections[current_section]; the helpers that build a page prefix rely on
// it.
static bool ui_has_section(const MorvexRuntimeUi* ui)
{
    return ui != nullptr && ui->current_section < ui->section_count && ui->sections[ui->current_section] != nullptr;
}

// The current page's prefix (note 2); 0 without a valid section or when it would not fit.
static int ui_prefix(const MorvexRuntimeUi* ui, char* buf, size_t cap)
{
    if (!ui_has_section(ui)) return 0;
    const char* sec = ui->sections[ui->current_section];
    int n = ui->folder_path[0] != '\0' ? std::snprintf(buf, cap, "%s/%s", sec, ui->folder_path)
                                       : std::snprintf(buf, cap, "%s", sec);
    // snprintf returns the length it wanted to write, so n >= cap means truncation. A cut prefix
    // could match the wrong items, so it counts as failure and the page has no rows.
    return n >= 0 && static_cast<size_t>(n) < cap ? 1 : 0;
}

// For an item below the prefix: the folder name it contributes (pointer into
// its path and its length); 0 when the item is not below the prefix.
static int ui_folder_of(const char* path, const char* prefix, size_t prefix_len, const char** name, size_t* len)
{
    // The '/' test keeps prefix "Video" from matching "VideoExtra". Reading path[prefix_len] stays
    // in bounds because strncmp has already matched that many characters.
    if (std::strncmp(path, prefix, prefix_len) != 0 || path[prefix_len] != '/' || path[prefix_len + 1] == '\0')
        return 0;
    const char* rest = path + prefix_len + 1;
    // For prefix "Video" and path "Video/Advanced/Filters", rest is "Advanced/Filters" and the
    // result is "Advanced" with length 8. The name is not terminated at that length, so callers
    // must use len.
    const char* slash = std::strchr(rest, '/');
    *name = rest;
    *len = slash != nullptr ? static_cast<size_t>(slash - rest) : std::strlen(rest);
    return 1;
}

// Walks the page of the prefix and stops at row `want` (or counts all rows
// when want is past the end). Returns the number of rows walked; *item and
// the folder name are those of the row found.
struct UiPageHit {
    // Null on a found row means the row is a folder; check found first, since a miss leaves this
    // null as well.
    const MorvexRuntimeUiItem* item;
    // Points into the item's own path text, so it is valid only as long as the owner leaves that
    // text alone.
    const char* folder;
    size_t folder_len;
    int found;
};

// Row numbers come from this single walk, so counting, lookup and selection agree as long as the
// table's texts stay the same. With prefix "Video" and paths "Video", "Video/Adv", "Video",
// "Video/Adv/X", the rows are item, folder Adv, item; the fourth path adds nothing because Adv is
// already listed.
static uint64_t ui_page_walk(const MorvexRuntimeUi* ui, uint64_t want, UiPageHit* hit)
{
    char prefix[256];
    // Cleared before the early return below, so a failed prefix also reads as not found.
    if (hit != nullptr) *hit = UiPageHit{};
    if (!ui_prefix(ui, prefix, sizeof prefix)) return 0;
    size_t plen = std::strlen(prefix);
    uint64_t rows = 0;
    const MorvexRuntimeUiItem* items = ui->desc.items;
    for (uint64_t i = 0; i < ui->desc.item_count; i++) {
        const char* p = ui_item_path(&items[i]);
        if (p == nullptr) continue;
        const char* name = nullptr;
        size_t len = 0;
        bool is_item = std::strcmp(p, prefix) == 0;
        if (!is_item) {
            if (!ui_folder_of(p, prefix, plen, &name, &len)) continue;
            bool seen = false;   // an earlier item already contributed this folder
            // Looks back over the earlier items instead of keeping a set, which avoids allocation
            // at the price of quadratic time in the table size. Lengths are compared first because
            // the names are slices, not terminated strings.
            for (uint64_t j = 0; j < i && !seen; j++) {
                const char* q = ui_item_path(&items[j]);
                const char* n2;
                size_t l2;
                if (q != nullptr && ui_folder_of(q, prefix, plen, &n2, &l2) && l2 == len &&
                    std::memcmp(n2, name, len) == 0)
                    seen = true;
            }
            if (seen) continue;
        }
        // The test precedes the increment, so rows is the zero-based number of the current entry.
        // Without a hit record the walk runs through the whole table and gives the full count.
        if (rows == want && hit != nullptr) {
            hit->item = is_item ? &items[i] : nullptr;
            hit->folder = name;
            hit->folder_len = len;
            hit->found = 1;
            return rows + 1;
        }
        rows++;
    }
    return rows;
}

static bool ui_row_disabled_item(const MorvexRuntimeUi* ui, uint64_t row)
{
    UiPageHit h;
    ui_page_walk(ui, row, &h);
    // Folder rows and rows past the end count as enabled, so a move that skips disabled items can
    // still land on a folder.
    if (!h.found || h.item == nullptr || ui->desc.enabled == nullptr) return false;
    return ui->desc.enabled(ui->desc.user, h.item) == 0;
}

// Reads the page through the current section and folder path, so callers must update both before
// calling it.
static void ui_select_first_row(MorvexRuntimeUi* ui)
{
    // Row 0 remains the choice when skipping is off, when the page is empty and when each row is
    // disabled.
    ui->selected_row = 0;
    if ((ui->desc.nav_flags & 1u) == 0) return;
    uint64_t n = morvex_runtime_ui_page_entry_count(ui);
    for (uint64_t r = 0; r < n; r++)
        if (!ui_row_disabled_item(ui, r)) {
            ui->selected_row = r;
            return;
        }
}

static int ui_add_section(MorvexRuntimeUi* ui, const char* name, size_t len)
{
    // The name is a slice of an item path, so length and bytes are compared together: "Vid" must
    // not match "Video". A duplicate counts as success.
    for (uint64_t s = 0; s < ui->section_count; s++)
        if (std::strlen(ui->sections[s]) == len && std::memcmp(ui->sections[s], name, len) == 0) return 1;
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy == nullptr) return 0;   // a name that cannot be had is not added
    std::memcpy(copy, name, len);
    copy[len] = '\0';
    // No bounds check is needed here: the array has one slot per item and create calls this at
    // most once per item.
    ui->sections[ui->section_count++] = copy;
    return 1;
}

// Turns the prefix into a breadcrumb: "Video/Advanced" becomes "Video > Advanced".
void morvex_runtime_ui_page_title(const MorvexRuntimeUi* ui, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return;
    buf[0] = '\0';
    char prefix[256];
    if (!ui_prefix(ui, prefix, sizeof prefix)) return;
    size_t o = 0;
    for (const char* s = prefix; *s != '\0'; s++) {
        // Reserves room for the longest single write, the three bytes of " > ", plus the
        // terminator. The same reserve applies to plain characters, so a buffer of 4 bytes or
        // fewer gets an empty title.
        if (o + 4 >= size) break;
        if (*s == '/') {
            std::memcpy(buf + o, " > ", 3);
            o += 3;
        } else {
            buf[o++] = *s;
        }
    }
    buf[o] = '\0';
}

uint64_t morvex_runtime_ui_page_entry_count(const MorvexRuntimeUi* ui)
{
    if (!ui_has_section(ui)) return 0;
    return ui_page_walk(ui, UINT64_MAX, nullptr);
}

const MorvexRuntimeUiItem* morvex_runtime_ui_page_entry(const MorvexRuntimeUi* ui, uint64_t row, char* name_buf,
                                                        size_t size)
{
    if (name_buf != nullptr && size > 0) name_buf[0] = '\0';
    UiPageHit h;
    if (ui == nullptr) return nullptr;
    // A null result can mean a folder row or no row at all; name_buf tells them apart, as it stays
    // empty when nothing was found.
    ui_page_walk(ui, row, &h);
    if (!h.found) return nullptr;
    if (h.item == nullptr && name_buf != nullptr && size > 0) {
        size_t n = h.folder_len < size - 1 ? h.folder_len : size - 1;
        std::memcpy(name_buf, h.folder, n);
        name_buf[n] = '\0';
    }
    return h.item;
}

static bool ui_item_in_section(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, uint64_t section)
{
    const char* name = ui->sections[section];
    const char* p = item->path != nullptr ? item->path : "";
    if (name == nullptr) return p[0] == '\0';
    return std::strcmp(p, name) == 0;
}

// Counts exact path matches, so items inside the section's folders are left out, unlike in the
// page functions.
uint64_t morvex_runtime_ui_section_item_count(const MorvexRuntimeUi* ui, uint64_t section)
{
    if (ui == nullptr || section >= ui->section_count) return 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < ui->desc.item_count; i++)
        if (ui_item_in_section(ui, &ui->desc.items[i], section)) n++;
    return n;
}

const MorvexRuntimeUiItem* morvex_runtime_ui_section_item(const MorvexRuntimeUi* ui, uint64_t section, uint64_t n)
{
    if (ui == nullptr || section >= ui->section_count) return nullptr;
    // The && order matters: n is decremented only for items of the section, so it counts matches
    // and not table positions.
    for (uint64_t i = 0; i < ui->desc.item_count; i++)
        if (ui_item_in_section(ui, &ui->desc.items[i], section) && n-- == 0) return &ui->desc.items[i];
    return nullptr;
}

//---- lifetime --------------------------------------------------------------------------------------------
MorvexRuntimeUi* morvex_runtime_ui_create(const MorvexRuntimeUiDesc* desc)
{
    if (desc == nullptr || desc->items == nullptr || desc->item_count == 0) return nullptr;
    auto* ui = static_cast<MorvexRuntimeUi*>(std::calloc(1, sizeof(MorvexRuntimeUi)));
    if (ui == nullptr) return nullptr;
    // Copies the descriptor itself but not what it points to, so the item table and the strings
    // stay with the owner.
    ui->desc = *desc;
    // Sized for the worst case in which each item names its own section.
    ui->sections = static_cast<char**>(std::calloc(desc->item_count, sizeof(char*)));
    if (ui->sections == nullptr) {
        std::free(ui);
        return nullptr;
    }
    // Sections are collected once, in order of first appearance. "Video/Advanced" contributes
    // "Video". Pages are recomputed on each call but this list is not, so a new first component
    // written into the table later does not create a section.
    for (uint64_t i = 0; i < desc->item_count; i++) {
        const char* p = ui_item_path(&desc->items[i]);
        if (p == nullptr) continue;
        const char* slash = std::strchr(p, '/');
        ui_add_section(ui, p, slash != nullptr ? static_cast<size_t>(slash - p) : std::strlen(p));
    }
    // The zeroed allocation already gives a closed model with no pending item and null builder
    // arrays, which destroy can free as they are. Only the fields with a non-zero start are set
    // here.
    ui->dim = 150.0f / 255.0f;
    ui->opacity = 1.0f;
    return ui;
}

void morvex_runtime_ui_destroy(MorvexRuntimeUi* ui)
{
    if (ui == nullptr) return;
    // Runs before anything is freed, so the model is still whole during the callback.
    if (ui->open && ui->desc.visibility != nullptr) ui->desc.visibility(ui->desc.user, 0);
    for (uint64_t s = 0; s < ui->section_count; s++) std::free(ui->sections[s]);
    std::free(ui->sections);
    std::free(ui->std_items);
    std::free(ui->std_view_labels);
    std::free(ui->std_view_values);
    std::free(ui->std_prompts);
    std::free(ui);
}

int morvex_runtime_ui_is_open(const MorvexRuntimeUi* ui) { return ui != nullptr && ui->open ? 1 : 0; }

// Leaves current_section alone, so the list comes back with the section last visited still
// selected.
static void ui_to_section_list(MorvexRuntimeUi* ui)
{
    ui->in_section = 0;
    ui->selected_row = 0;
    ui->folder_path[0] = '\0';
    ui->folder_depth = 0;
}

// Clears the status line only when a confirmation is waiting, because the line then holds its
// prompt. Other messages, such as "Saved", are left to run out.
static void ui_drop_pending(MorvexRuntimeUi* ui)
{
    if (ui->pending == nullptr) return;
    ui->pending = nullptr;
    ui->status[0] = '\0';
    ui->status_timer = 0;
    ui->status_carry = 0.0f;
}

void morvex_runtime_ui_open(MorvexRuntimeUi* ui)
{
    if (ui == nullptr) return;
    // Done before the open test, so opening an already open menu takes it back to the section list
    // without a second visibility call.
    ui_to_section_list(ui);
    if (ui->open) return;
    ui->open = 1;
    if (ui->desc.visibility != nullptr) ui->desc.visibility(ui->desc.user, 1);
}

void morvex_runtime_ui_close(MorvexRuntimeUi* ui)
{
    if (ui == nullptr) return;
    // Text editing and a pending confirmation are dropped even if the menu is already closed,
    // since both can be set without it being open.
    ui->text_editing = 0;
    ui_drop_pending(ui);
    if (!ui->open) return;
    // The flag falls before the callback runs, so a nested close from inside it returns early and
    // is_open already reads 0.
    ui->open = 0;
    ui_to_section_list(ui);
    if (ui->desc.visibility != nullptr) ui->desc.visibility(ui->desc.user, 0);
}

//---- navigation ------------------------------------------------------------------------------------------
void morvex_runtime_ui_enter_section(MorvexRuntimeUi* ui, uint64_t index)
{
    if (ui == nullptr || index >= ui->section_count) return;
    ui->current_section = index;
    ui->in_section = 1;
    // The folder path must be emptied before the first row is picked; otherwise the row would be
    // chosen on a page of the old folder.
    ui->folder_path[0] = '\0';
    ui->folder_depth = 0;
    ui_select_first_row(ui);
}

int morvex_runtime_ui_open_section(MorvexRuntimeUi* ui, const char* name)
{
    if (ui == nullptr || name == nullptr) return 0;
    for (uint64_t s = 0; s < ui->section_count; s++)
        if (std::strcmp(ui->sections[s], name) == 0) {
            // Open comes first because it resets the view to the section list, which would undo
            // the entry. An unknown name returns 0 and opens nothing.
            morvex_runtime_ui_open(ui);
            morvex_runtime_ui_enter_section(ui, s);
            return 1;
        }
    return 0;
}

void morvex_runtime_ui_leave_section(MorvexRuntimeUi* ui)
{
    if (ui == nullptr) return;
    ui_to_section_list(ui);
}

int morvex_runtime_ui_enter_folder(MorvexRuntimeUi* ui, uint64_t row)
{
    // The depth test also protects folder_stack, which has one slot per level.
    if (ui == nullptr || ui->folder_depth >= MORVEX_UI_MAX_DEPTH || !ui_has_section(ui)) return 0;
    UiPageHit h;
    ui_page_walk(ui, row, &h);
    if (!h.found || h.item != nullptr || h.folder_len == 0) return 0;
    size_t old = std::strlen(ui->folder_path);
    // Counts the separator only when there is already a path: "A" plus folder "BC" gives 1 + 1 + 2
    // = 4 bytes for "A/BC". The limit leaves one byte for the terminator.
    size_t grown = old + (old != 0 ? 1 : 0) + h.folder_len;
    if (grown > MORVEX_UI_FOLDER_PATH_CAP - 1) return 0;
    // Copy the name first: it points into the item table, not into folder_path.
    char name[MORVEX_UI_FOLDER_PATH_CAP];
    std::memcpy(name, h.folder, h.folder_len);
    name[h.folder_len] = '\0';
    if (old != 0) ui->folder_path[old++] = '/';
    // The extra byte copies the terminator from name.
    std::memcpy(ui->folder_path + old, name, h.folder_len + 1);
    // Remembers the folder's row on the parent page, so leave_folder can put the selection back on
    // the folder just left.
    ui->folder_stack[ui->folder_depth++] = row;
    ui_select_first_row(ui);
    return 1;
}

int morvex_runtime_ui_leave_folder(MorvexRuntimeUi* ui)
{
    if (ui == nullptr || ui->folder_path[0] == '\0') return 0;
    // Cuts the last component: "A/BC" becomes "A", and a path without a slash becomes empty, which
    // is the section's own page.
    char* slash = std::strrchr(ui->folder_path, '/');
    if (slash != nullptr) *slash = '\0';
    else ui->folder_path[0] = '\0';
    if (ui->folder_depth > 0) ui->selected_row = ui->folder_stack[--ui->folder_depth];
    else ui->selected_row = 0;
    return 1;
}

static void ui_close_from_input(MorvexRuntimeUi* ui) { morvex_runtime_ui_close(ui); }

static void ui_move(MorvexRuntimeUi* ui, int delta)
{
    if (!ui->in_section) {
        if (ui->section_count == 0) return;
        uint64_t n = ui->section_count;
        uint64_t cur = ui->current_section < n ? ui->current_section : 0;
        // Adding n before subtracting keeps the unsigned value from wrapping below zero. With five
        // sections and cur 0, moving up gives (0 + 5 - 1) % 5 = 4.
        ui->current_section = delta < 0 ? (cur + n - 1) % n : (cur + 1) % n;
        return;
    }
    uint64_t n = morvex_runtime_ui_page_entry_count(ui);
    if (n == 0) return;
    // The page can shrink when the owner changes its table, so a selection past the end restarts
    // from row 0.
    uint64_t row = ui->selected_row < n ? ui->selected_row : 0;
    bool skip = (ui->desc.nav_flags & 1u) != 0;
    // At most n steps are tried, the last one being the starting row itself. If no row is enabled,
    // the selection stays where it was.
    for (uint64_t tries = 0; tries < n; tries++) {
        row = delta < 0 ? (row + n - 1) % n : (row + 1) % n;
        if (!skip || !ui_row_disabled_item(ui, row)) {
            ui->selected_row = row;
            return;
        }
    }
}

int morvex_runtime_ui_handle_input(MorvexRuntimeUi* ui, int code, int pressed, int repeat)
{
    if (ui == nullptr) return 0;
    if (!ui->open) {
        // While closed, only a fresh menu press is taken; the 0 for other input tells the caller
        // it was not consumed.
        if (code != MORVEX_UI_IN_MENU || !pressed || repeat) return 0;
        morvex_runtime_ui_open(ui);
        return 1;
    }
    // An open menu consumes releases and unknown codes as well, without acting on them.
    if (!pressed || code < 0 || code > MORVEX_UI_IN_ACCEPT) return 1;
    switch (code) {
    case MORVEX_UI_IN_MENU:
        // Ignoring repeats keeps a held menu button from closing the menu it has just opened.
        if (!repeat) ui_close_from_input(ui);
        break;
    case MORVEX_UI_IN_BACK:
        if (repeat) break;
        // Back climbs one level at a time: folder to parent, section page to section list, section
        // list to closed.
        if (!ui->in_section) ui_close_from_input(ui);
        else if (ui->folder_path[0] != '\0') morvex_runtime_ui_leave_folder(ui);
        else morvex_runtime_ui_leave_section(ui);
        break;
    case MORVEX_UI_IN_UP: ui_move(ui, -1); break;
    case MORVEX_UI_IN_DOWN: ui_move(ui, +1); break;
    case MORVEX_UI_IN_LEFT:
    case MORVEX_UI_IN_RIGHT:
        if (ui->in_section) morvex_runtime_ui_adjust_current(ui, code == MORVEX_UI_IN_LEFT ? -1 : 1, 0, repeat);
        break;
    case MORVEX_UI_IN_ACCEPT:
        // Accept moves in direction 1, so besides triggering actions, text and folders it flips a
        // toggle, raises a number by one step and advances a choice.
        if (ui->in_section) morvex_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && ui->current_section < ui->section_count)
            morvex_runtime_ui_enter_section(ui, ui->current_section);
        break;
    default: break;
    }
    return 1;
}

static void ui_status_for(MorvexRuntimeUi* ui, const char* text, int32_t frames)
{
    ui_copy(ui->status, sizeof ui->status, text);
    ui->status_carry = 0.0f;
    ui->status_timer = frames;
    // The status line doubles as the confirmation prompt, so replacing its text must also cancel
    // the confirmation; otherwise a second press could confirm a prompt no longer shown.
    ui->pending = nullptr;
}

static void ui_saved(MorvexRuntimeUi* ui)
{
    ui_status_for(ui, "Saved", MORVEX_UI_STATUS_FRAMES);
    if (ui->desc.on_saved != nullptr) ui->desc.on_saved(ui->desc.user);
}

// The new value of a toggle, number or choice for a move of d; 0 when nothing changes.
static int ui_next_value(const MorvexRuntimeUiItem* it, int32_t old, int d, int repeat, int32_t* out)
{
    switch (it->kind) {
    case MORVEX_UI_TOGGLE:
        // A held button must not flip the toggle back and forth; numbers and choices do accept
        // repeats.
        if (repeat) return 0;
        *out = old == 0 ? 1 : 0;
        return 1;
    case MORVEX_UI_NUMBER: {
        int64_t step = it->step < 1 ? 1 : it->step;
        // Computed in 64 bits so that a step near the int32_t limits cannot overflow before
        // clamping. With old 95, step 10 and max 100, the result is 105, clamped to 100.
        int64_t v = static_cast<int64_t>(old) + d * step;
        if (v > it->max) v = it->max;
        if (v < it->min) v = it->min;
        *out = static_cast<int32_t>(v);
        return 1;
    }
    case MORVEX_UI_CHOICE: {
        // An explicit count wins; otherwise the inclusive range is used, so min 0 and max 3 give
        // four choices.
        int64_t n = it->choice_count != 0 ? static_cast<int64_t>(it->choice_count)
                                          : static_cast<int64_t>(it->max) - it->min + 1;
        if (n < 1) return 0;
        if (it->choice_values != nullptr) {
            // A current value missing from the list is treated as the first entry, so a move right
            // from it selects the second.
            int64_t idx = 0;
            for (int64_t i = 0; i < n; i++)
                if (it->choice_values[i] == old) {
                    idx = i;
                    break;
                }
            // The remainder is taken twice because % keeps the sign of its left operand. With
            // values 10, 20, 40 and old 40, moving right gives index 3 % 3 = 0 and so 10; moving
            // left from 10 gives index 2 and so 40.
            idx = ((idx + d) % n + n) % n;
            *out = it->choice_values[idx];
        } else {
            int64_t r = ((n + static_cast<int64_t>(old) - it->min + d) % n + n) % n;
            *out = static_cast<int32_t>(it->min + r);
        }
        return 1;
    }
    default: return 0;
    }
}

void morvex_runtime_ui_adjust_current(MorvexRuntimeUi* ui, int direction, int activate, int repeat)
{
    if (!ui_has_section(ui)) return;
    UiPageHit h;
    ui_page_walk(ui, ui->selected_row, &h);
    if (!h.found) return;
    if (h.item == nullptr) {
        if (activate && !repeat && ui->folder_depth <= 7 && h.folder_len != 0)
            morvex_runtime_ui_enter_folder(ui, ui->selected_row);
        return;
    }
    const MorvexRuntimeUiItem* it = h.item;
    if (!morvex_runtime_ui_item_enabled(ui, it)) return;
    const MorvexRuntimeUiDesc& d = ui->desc;
    if (it->kind == MORVEX_UI_ACTION) {
        if (!activate || repeat || d.action == nullptr) return;
        const char* prompt = morvex_runtime_ui_item_prompt(ui, it);
        if (prompt != nullptr) {
            // Needs the same key and a running timer. Selecting another row does not cancel the
            // wait, so returning to the item in time still confirms it.
            if (ui_same_key(ui->pending, it) && ui->status_timer > 0) {
                ui->pending = nullptr;
            } else {
                ui_copy(ui->status, sizeof ui->status, prompt);
                ui->status_carry = 0.0f;
                ui->pending = it;
                ui->status_timer = prompt[0] != '\0' ? MORVEX_UI_CONFIRM_FRAMES : 0;
                return;
            }
        }
        // A zero return leaves the status line as it is, while success replaces whatever it showed
        // with "Done".
        if (d.action(d.user, it) != 0) ui_status_for(ui, "Done", MORVEX_UI_STATUS_FRAMES);
        return;
    }
    if (it->kind == MORVEX_UI_TEXT) {
        if (!activate || repeat) return;
        std::memset(ui->text, 0, sizeof ui->text);
        // A failed read may have left partial text behind, so the buffer is wiped again and
        // editing starts empty.
        if (d.get_text == nullptr || d.get_text(d.user, it, ui->text, sizeof ui->text) == 0)
            std::memset(ui->text, 0, sizeof ui->text);
        // Guarantees termination even if the callback filled the whole buffer.
        ui->text[sizeof ui->text - 1] = '\0';
        ui->text_editing = 1;
        return;
    }
    int32_t old = 0, next = 0;
    // Both callbacks are required, since the new value is derived from the one read here.
    if (d.set == nullptr || d.get == nullptr || d.get(d.user, it, &old) == 0) return;
    if (!ui_next_value(it, old, direction < 0 ? -1 : 1, repeat, &next)) return;
    // A number already at its limit, or a choice with a single entry, ends here without a write, a
    // "Saved" message or an on_saved call.
    if (next == old) return;
    if (d.set(d.user, it, next) == 0) return;
    ui_saved(ui);
}

//---- rows ------------------------------------------------------------------------------------------------
uint64_t morvex_runtime_ui_view_row_count(const MorvexRuntimeUi* ui)
{
    if (ui == nullptr) return 0;
    return ui->in_section ? morvex_runtime_ui_page_entry_count(ui) : ui->section_count;
}

uint64_t morvex_runtime_ui_view_selected_row(const MorvexRuntimeUi* ui)
{
    if (ui == nullptr) return 0;
    // The section list uses current_section as its selection, while selected_row belongs to pages.
    return ui->in_section ? ui->selected_row : ui->current_section;
}

void morvex_runtime_ui_value_text(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* it, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return;
    buf[0] = '\0';
    if (ui == nullptr || it == nullptr) return;
    if (it->kind == MORVEX_UI_ACTION) {
        ui_copy(buf, size, ">");
        return;
    }
    if (it->kind == MORVEX_UI_TEXT) {
        morvex_runtime_ui_current_text(ui, it, buf, size);
        return;
    }
    int32_t v = 0;
    if (!morvex_runtime_ui_current_value(ui, it, &v)) {
        ui_copy(buf, size, "?");
        return;
    }
    if (it->kind == MORVEX_UI_TOGGLE) {
        ui_copy(buf, size, v != 0 ? "On" : "Off");
        return;
    }
    // A choice without labels falls through to the numeric output at the end.
    if (it->kind == MORVEX_UI_CHOICE && it->choices != nullptr) {
        const char* label = nullptr;
        if (it->choice_values != nullptr) {
            for (uint64_t i = 0; i < it->choice_count; i++)
                if (it->choice_values[i] == v) {
                    label = it->choices[i];
                    break;
                }
        } else {
            // Without a value list, label i stands for min + i: with min 1, value 3 shows
            // choices[2]. The subtraction is done in 64 bits, and values outside the labels show
            // "?".
            int64_t idx = static_cast<int64_t>(v) - it->min;
            if (idx >= 0 && static_cast<uint64_t>(idx) < it->choice_count) label = it->choices[idx];
        }
        ui_copy(buf, size, label != nullptr ? label : "?");
        return;
    }
    std::snprintf(buf, size, "%d", v);
}

int morvex_runtime_ui_view_row(const MorvexRuntimeUi* ui, uint64_t row, MorvexRuntimeUiRow* out)
{
    if (ui == nullptr || out == nullptr) return 0;
    *out = MorvexRuntimeUiRow{};
    if (!ui->in_section) {
        if (row >= ui->section_count) return 0;
        ui_copy(out->label, sizeof out->label, ui->sections[row]);
        out->enabled = 1;
        return 1;
    }
    UiPageHit h;
    ui_page_walk(ui, row, &h);
    if (!h.found) return 0;
    if (h.item == nullptr) {
        size_t n = h.folder_len < sizeof out->label - 1 ? h.folder_len : sizeof out->label - 1;
        std::memcpy(out->label, h.folder, n);
        out->label[n] = '\0';
        out->enabled = 1;
        return 1;
    }
    out->item = h.item;
    ui_copy(out->label, sizeof out->label, h.item->label);
    out->enabled = morvex_runtime_ui_item_enabled(ui, h.item);
    morvex_runtime_ui_value_text(ui, h.item, out->value, sizeof out->value);
    return 1;
}

const char* morvex_runtime_ui_item_prompt(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item)
{
    if (ui == nullptr || ui->std_prompts == nullptr || item == nullptr) return nullptr;
    // Prompts are found by position, so the item must be an element of the model's own table; a
    // copy with the same key gets no prompt.
    if (item < ui->desc.items || item >= ui->desc.items + ui->desc.item_count) return nullptr;
    return ui->std_prompts[item - ui->desc.items];
}

//---- values and status -----------------------------------------------------------------------------------
int morvex_runtime_ui_item_enabled(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item)
{
    if (ui == nullptr) return 0;
    if (ui->desc.enabled == nullptr) return 1;
    return ui->desc.enabled(ui->desc.user, item) != 0 ? 1 : 0;
}

int morvex_runtime_ui_current_value(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, int32_t* out)
{
    // ui must not be null here; value_text checks it before calling.
    if (ui->desc.get == nullptr || out == nullptr) return 0;
    return ui->desc.get(ui->desc.user, item, out) != 0 ? 1 : 0;
}

int morvex_runtime_ui_current_text(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, char* buf,
                                   size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (ui == nullptr || ui->desc.get_text == nullptr) return 0;
    int ok = ui->desc.get_text(ui->desc.user, item, buf, size);
    // On refusal the text is emptied, so a caller that ignores the result never shows a
    // half-written value.
    if (ok == 0) buf[0] = '\0';
    buf[size - 1] = '\0';
    return ok != 0 ? 1 : 0;
}

int morvex_runtime_ui_commit_text(MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, const char* text)
{
    if (ui == nullptr || ui->desc.set_text == nullptr) return 0;
    if (ui->desc.set_text(ui->desc.user, item, text, ui) == 0) return 0;
    // Runs after set_text, so "Saved" replaces any status the callback set through the model it
    // was given. A refusal skips it and returns 0.
    ui_saved(ui);
    return 1;
}

int morvex_runtime_ui_wants_text_input(const MorvexRuntimeUi* ui)
{
    return ui != nullptr && ui->open && ui->text_editing ? 1 : 0;
}

static float ui_clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void morvex_runtime_ui_set_backdrop(MorvexRuntimeUi* ui, float dim, float opacity)
{
    if (ui == nullptr) return;
    ui->dim = ui_clamp01(dim);
    ui->opacity = ui_clamp01(opacity);
}

void morvex_runtime_ui_set_status(MorvexRuntimeUi* ui, const char* text)
{
    if (ui == nullptr) return;
    ui_copy(ui->status, sizeof ui->status, text);
    ui->status_carry = 0.0f;
    ui->pending = nullptr;
    // An empty text clears the line at once, with no time left to run.
    ui->status_timer = ui->status[0] != '\0' ? MORVEX_UI_CONFIRM_FRAMES : 0;
}

// Call it once per press: the first call shows the prompt and returns 0, and a second call for the
// same key while the timer runs returns 1. A call for a different key restarts the wait with the
// new prompt.
int morvex_runtime_ui_confirm(MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, const char* prompt)
{
    if (ui == nullptr) return 0;
    if (ui->pending != nullptr && ui_same_key(ui->pending, item) && ui->status_timer > 0) {
        ui->pending = nullptr;
        return 1;
    }
    ui_copy(ui->status, sizeof ui->status, prompt != nullptr ? prompt : "Press again to confirm");
    ui->status_carry = 0.0f;
    ui->status_timer = MORVEX_UI_CONFIRM_FRAMES;
    // Only the pointer is kept, and its key is read on the next press, so the item must still
    // exist then. A null item leaves nothing pending and can never be confirmed.
    ui->pending = item;
    return 0;
}

// Null or empty strings clear their part, and clearing both hides the toast. It has no timer here
// and does not depend on the menu being open.
void morvex_runtime_ui_set_toast(MorvexRuntimeUi* ui, const char* title, const char* body)
{
    if (ui == nullptr) return;
    ui_copy(ui->toast_title, sizeof ui->toast_title, title);
    ui_copy(ui->toast_body, sizeof ui->toast_body, body);
}

int morvex_runtime_ui_toast_visible(const MorvexRuntimeUi* ui)
{
    return ui != nullptr && (ui->toast_title[0] != '\0' || ui->toast_body[0] != '\0') ? 1 : 0;
}
