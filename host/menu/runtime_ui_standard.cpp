// runtime_ui_standard.cpp - builds a runtime menu from a set of switches.
//
// The owner says which of the well-known settings and actions it supports;
// the builder makes their items with fixed keys, sections, labels, kinds,
// ranges and help texts, in the order Display, Graphics, Audio, System,
// appends the owner's extra items unchanged and creates the model, which
// then owns the built arrays. Any thread, one at a time.
#include "menu/runtime_ui.h"

#include <cstdlib>
#include <cstring>

// Each list lines up with the min..max range and the choice count of its row in k_rows: three
// labels here go with 0..2 and a count of 3. Adding a label means raising both.
static const char* const k_fullscreen[] = {"Windowed", "Borderless", "Exclusive"};
static const char* const k_texture_filter[] = {"Nearest", "Linear"};
static const char* const k_fmv_filter[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// One standard item: the flag bit that builds it and its fixed fields.
struct StdRow {
    // A bit position, not a mask; it is used as a shift on the descriptor's flags. Rows may share
    // one.
    int bit;
    const char* key;
    const char* section;
    const char* label;
    uint32_t kind;
    int32_t min, max;   // max -1: filled from the descriptor
    int32_t step;
    // Null for rows without labels, and also for the view mode row, whose list depends on the
    // descriptor and is attached when the menu is built.
    const char* const* choices;
    uint64_t choice_count;
    const char* help;
};

// Table order is menu order; the bit numbers play no part in it, so a row can move without
// changing the flags. Bit 19 appears twice and adds dimming and opacity together. The strings are
// static, so items can point at them without owning them.
static const StdRow k_rows[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", MORVEX_UI_CHOICE, 0, 2, 1, k_fullscreen, 3,
     "Choose windowed or fullscreen output."},
    {1, "display.window_scale", "Display", "Window scale", MORVEX_UI_NUMBER, 1, -1, 1, nullptr, 0,
     "Resize the window in native-size steps."},
    {2, "display.view_mode", "Display", "View mode", MORVEX_UI_CHOICE, 0, 2, 1, nullptr, 0,
     "Native, fixed widescreen, or live window aspect."},
    {3, "display.widescreen_hud", "Display", "Edge HUD", MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0,
     "Anchor status groups to widescreen edges."},
    {19, "display.menu_dim", "Display", "Game dimming", MORVEX_UI_NUMBER, 0, 100, 10, nullptr, 0,
     "How dark the game gets behind a menu."},
    {19, "display.menu_opacity", "Display", "Menu opacity", MORVEX_UI_NUMBER, 0, 100, 10, nullptr, 0,
     "How solid the menus' backgrounds are."},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0,
     "Snap output to whole native-pixel multiples."},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0,
     "Smooth the final game image."},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", MORVEX_UI_CHOICE, 0, 1, 1, k_texture_filter, 2,
     "Choose nearest or linear sampling."},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", MORVEX_UI_CHOICE, 0, 3, 1, k_fmv_filter, 4,
     "Choose how full-motion video is scaled up."},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", MORVEX_UI_NUMBER, 1, -1, 1, nullptr, 0,
     "Set the internal rendering resolution."},
    {8, "graphics.color_correction", "Graphics", "Color correction", MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0,
     "Use display-aware handheld color correction."},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0,
     "Simulate the original LCD response."},
    {10, "audio.enabled", "Audio", "Audio", MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0, "Enable or mute game audio output."},
    {11, "audio.volume", "Audio", "Volume", MORVEX_UI_NUMBER, 0, 100, 5, nullptr, 0, "Set the in-game mixer volume."},
    {12, "system.resume", "System", "Resume game", MORVEX_UI_ACTION, 0, 0, 0, nullptr, 0,
     "Close settings and return to the game."},
    {21, "system.state_slot", "System", "State slot", MORVEX_UI_NUMBER, 1, -1, 1, nullptr, 0,
     "The slot Save state and Load state use."},
    {13, "system.save_state", "System", "Save state", MORVEX_UI_ACTION, 0, 0, 0, nullptr, 0, "Save the current state."},
    {14, "system.load_state", "System", "Load state", MORVEX_UI_ACTION, 0, 0, 0, nullptr, 0,
     "Load the current state slot."},
    {20, "system.pause_in_menu", "System", "Pause in menu", MORVEX_UI_TOGGLE, 0, 1, 1, nullptr, 0,
     "Hold the game while a menu is open."},
    {15, "system.reset", "System", "Reset game", MORVEX_UI_ACTION, 0, 0, 0, nullptr, 0, "Reset the emulated machine."},
    {17, "system.return_to_launcher", "System", "Return to launcher", MORVEX_UI_ACTION, 0, 0, 0, nullptr, 0,
     "Close the game, open the launcher. Press twice."},
    {18, "system.quit", "System", "Quit game", MORVEX_UI_ACTION, 0, 0, 0, nullptr, 0, "Close the game. Press twice."},
};

// Zero or a negative limit means the owner gave none: 0 with a fallback of 8 yields 8, while 4
// stays 4.
static int32_t std_max_or(int32_t v, int32_t fallback) { return v > 0 ? v : fallback; }

// Works in two passes over k_rows, first counting and then filling arrays of exactly that size.
// Returns null for a null descriptor, an empty menu, a failed allocation or a failed create, and
// in those cases none of the arrays stay allocated.
MorvexRuntimeUi* morvex_runtime_ui_create_standard(const MorvexRuntimeUiStandardDesc* d)
{
    if (d == nullptr) return nullptr;
    const uint64_t flags = d->flags;
    // A count without an array is taken as no extra items, so the copy loop never reads through
    // null.
    const uint64_t extra = d->extra_items != nullptr ? d->extra_count : 0;
    uint64_t count = extra;
    for (const StdRow& r : k_rows)
        if ((flags >> r.bit) & 1u) count++;
    if (count == 0) return nullptr;

    // Zeroed memory matters: choice_values is written only for the view mode row and has to be
    // null on the others.
    auto* items = static_cast<MorvexRuntimeUiItem*>(std::calloc(count, sizeof(MorvexRuntimeUiItem)));
    const bool confirms = (flags & (MORVEX_STD_RETURN_TO_LAUNCHER | MORVEX_STD_QUIT)) != 0;
    const bool view = (flags & MORVEX_STD_VIEW_MODE) != 0;
    // Runs parallel to items, one slot per item, null where no second press is asked for. It
    // exists only when one of the two flags is set, so those flags must name the same bits, 17 and
    // 18, that the filling loop tests before writing to it.
    const char** prompts = confirms ? static_cast<const char**>(std::calloc(count, sizeof(char*))) : nullptr;
    // Native is always offered, and bits 1 and 2 each add a mode: a view_modes of 6 gives 3
    // entries, 4 gives 2, 0 gives 1. Bit 0 is not looked at.
    uint32_t view_n = 1 + ((d->view_modes >> 1) & 1u) + ((d->view_modes >> 2) & 1u);
    const char** view_labels = view ? static_cast<const char**>(std::calloc(view_n, sizeof(char*))) : nullptr;
    int32_t* view_values = view ? static_cast<int32_t*>(std::calloc(view_n, sizeof(int32_t))) : nullptr;
    // An array that was not wanted is null as well, so each is checked together with the condition
    // that asked for it. Freeing null does nothing, which lets one path clean up any mix.
    if (items == nullptr || (confirms && prompts == nullptr) || (view && (view_labels == nullptr || view_values == nullptr))) {
        std::free(items);
        std::free(prompts);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }
    if (view) {
        uint32_t n = 0;
        // Labels and values are packed without gaps, so position and mode can differ. With
        // view_modes 4 the labels are Native and Adaptive and the values 0 and 2. The conditions
        // must match the sum behind view_n, which sized both arrays.
        view_labels[n] = d->native_label != nullptr ? d->native_label : "Native";
        view_values[n++] = 0;
        if (d->view_modes & 2u) {
            view_labels[n] = d->wide_label != nullptr ? d->wide_label : "16:9 fixed";
            view_values[n++] = 1;
        }
        if (d->view_modes & 4u) {
            view_labels[n] = d->adaptive_label != nullptr ? d->adaptive_label : "Adaptive";
            view_values[n++] = 2;
        }
    }

    uint64_t n = 0;
    for (const StdRow& r : k_rows) {
        if (!((flags >> r.bit) & 1u)) continue;
        MorvexRuntimeUiItem& it = items[n];
        it.key = r.key;
        it.path = r.section;
        it.label = r.label;
        it.help = r.help;
        it.kind = r.kind;
        it.min = r.min;
        it.max = r.max;
        it.step = r.step;
        it.choices = r.choices;
        it.choice_count = r.choice_count;
        // These three limits replace the table's -1, so a new row with a max of -1 needs its own
        // line here.
        if (r.bit == 1) it.max = std_max_or(d->window_scale_max, 8);
        if (r.bit == 7) it.max = std_max_or(d->resolution_scale_max, 8);
        if (r.bit == 21) it.max = std_max_or(d->state_slot_max, 10);
        if (r.bit == 2) {
            it.choices = view_labels;
            it.choice_count = view_n;
            // Needed because a position in the packed list is not the mode itself: with the fixed
            // wide mode left out, position 1 stands for 2.
            it.choice_values = view_values;
        }
        // Written at the item's own index, so it has to come before n is advanced.
        if (r.bit == 17) prompts[n] = "Press again for the launcher";
        if (r.bit == 18) prompts[n] = "Press again to quit";
        n++;
    }
    // Extra items follow the standard ones, and n ends equal to count. The copy is shallow:
    // strings and lists they point to still belong to the owner. Their prompt slots stay null.
    for (uint64_t i = 0; i < extra; i++) items[n++] = d->extra_items[i];

    // Works on a copy, so the owner's descriptor is left as it was; any items set in base are
    // replaced by the built array.
    MorvexRuntimeUiDesc desc = d->base;
    desc.items = items;
    desc.item_count = count;
    MorvexRuntimeUi* ui = morvex_runtime_ui_create(&desc);
    // No model exists to take the arrays over, so they are still released here.
    if (ui == nullptr) {
        std::free(items);
        std::free(prompts);
        std::free(view_labels);
        std::free(view_values);
        return nullptr;
    }
    // Ownership passes to the model here, and nothing after this may free the arrays. The view
    // mode item points into the label and value arrays, so these must live as long as the items
    // do.
    ui->std_items = items;
    ui->std_prompts = prompts;
    ui->std_view_labels = view_labels;
    ui->std_view_values = view_values;
    return ui;
}
