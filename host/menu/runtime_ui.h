// runtime_ui.h - the in-game settings menu model, its two renderers and the
// standard item builder.
//
// MorvexRuntimeUi is a renderer-independent state machine over a flat item
// table its owner supplies: it derives sections and folder pages from the
// item paths, keeps the selection, turns the seven navigation inputs into
// moves and value changes, and keeps a status line with a frame timer and a
// press-again confirmation. Every value lives with the owner and is read and
// written through the descriptor's callbacks. The model has no lock: one
// thread at a time (owners lock around it). Status time counts 60 Hz frames.
#pragma once
#include <cstddef>
#include <cstdint>

struct MorvexRuntimeUi;

enum : uint32_t {
    MORVEX_UI_TOGGLE = 0,
    MORVEX_UI_NUMBER = 1,
    MORVEX_UI_CHOICE = 2,
    MORVEX_UI_ACTION = 3,
    MORVEX_UI_TEXT = 4,
};

// Navigation inputs of morvex_runtime_ui_handle_input.
enum : int {
    MORVEX_UI_IN_MENU = 0,
    MORVEX_UI_IN_BACK = 1,
    MORVEX_UI_IN_UP = 2,
    MORVEX_UI_IN_DOWN = 3,
    MORVEX_UI_IN_LEFT = 4,
    MORVEX_UI_IN_RIGHT = 5,
    MORVEX_UI_IN_ACCEPT = 6,
};

inline constexpr uint32_t MORVEX_UI_MAX_DEPTH = 8;          // folder levels below a section
inline constexpr uint32_t MORVEX_UI_FOLDER_PATH_CAP = 192;  // bytes with the terminator
inline constexpr uint32_t MORVEX_UI_STATUS_CAP = 48;
inline constexpr uint32_t MORVEX_UI_TEXT_CAP = 128;
inline constexpr int32_t  MORVEX_UI_STATUS_FRAMES = 90;     // "Saved", "Done"
inline constexpr int32_t  MORVEX_UI_CONFIRM_FRAMES = 180;   // a prompt and its press-again window

struct MorvexRuntimeUiItem {
    const char*        key;            // dotted identifier; callbacks switch on it
    const char*        path;           // "Section" or "Section/Folder/..."; null or "" = "Settings"
    const char*        label;
    const char*        help;           // footer line while selected; null or "" = none
    uint32_t           kind;           // MORVEX_UI_*
    int32_t            min, max, step; // step below 1 counts as 1
    const char* const* choices;        // choice labels or null
    uint64_t           choice_count;
    const int32_t*     choice_values;  // value of each label, or null: label i = min + i
};

struct MorvexRuntimeUiDesc {
    const char*                title;      // null draws "Settings"
    const char*                subtitle;   // live string, read at every draw
    const MorvexRuntimeUiItem* items;      // borrowed, must outlive the model
    uint64_t                   item_count;
    void*                      user;
    int  (*get)(void* user, const MorvexRuntimeUiItem* item, int32_t* out);
    int  (*set)(void* user, const MorvexRuntimeUiItem* item, int32_t value);
    int  (*action)(void* user, const MorvexRuntimeUiItem* item);
    int  (*enabled)(void* user, const MorvexRuntimeUiItem* item);
    void (*on_saved)(void* user);
    void (*visibility)(void* user, int open);
    int  (*get_text)(void* user, const MorvexRuntimeUiItem* item, char* buf, size_t size);
    int  (*set_text)(void* user, const MorvexRuntimeUiItem* item, const char* text, struct MorvexRuntimeUi* model);
    const char* theme_name;    // colour preset ("psx")
    const char* select_label;  // accept button name in the ImGui hint line
    const char* back_label;
    uint32_t    layout_flags;  // bit 0: touch layout of the ImGui renderer
    uint8_t     nav_flags;     // bit 0: moves skip disabled items
};

struct MorvexRuntimeUi {
    MorvexRuntimeUiDesc desc;
    char**   sections;            // owned names, sized for item_count
    uint64_t section_count;
    uint64_t current_section, selected_row;
    int32_t  open, in_section;
    char     folder_path[MORVEX_UI_FOLDER_PATH_CAP];
    uint32_t folder_depth;        // 0..MORVEX_UI_MAX_DEPTH
    uint64_t folder_stack[MORVEX_UI_MAX_DEPTH];
    int32_t  status_timer;        // frames left
    float    status_carry;        // fraction of a frame kept by the ImGui renderer
    char     status[MORVEX_UI_STATUS_CAP];
    // The standard builder's arrays, owned and freed with the model.
    MorvexRuntimeUiItem* std_items;
    const char**         std_view_labels;
    int32_t*             std_view_values;
    const char**         std_prompts;      // one per item, null except at confirming items
    const MorvexRuntimeUiItem* pending;    // awaiting its second press, or null
    int32_t  text_editing;
    char     text[MORVEX_UI_TEXT_CAP];
    float    dim, opacity;                 // 0..1
    char     toast_title[96];
    char     toast_body[320];
};

// One row of the current view (section list or page).
struct MorvexRuntimeUiRow {
    const MorvexRuntimeUiItem* item;   // null for a section or folder row
    char    label[96];
    char    value[96];
    int32_t enabled;
};

//---- lifetime and visibility ------------------------------------------------------------------------------
MorvexRuntimeUi* morvex_runtime_ui_create(const MorvexRuntimeUiDesc* desc);   // null: bad descriptor, no memory
void morvex_runtime_ui_destroy(MorvexRuntimeUi* ui);
int  morvex_runtime_ui_is_open(const MorvexRuntimeUi* ui);
void morvex_runtime_ui_open(MorvexRuntimeUi* ui);
void morvex_runtime_ui_close(MorvexRuntimeUi* ui);

//---- navigation --------------------------------------------------------------------------------------------
int  morvex_runtime_ui_handle_input(MorvexRuntimeUi* ui, int code, int pressed, int repeat);   // 1 = consumed
void morvex_runtime_ui_adjust_current(MorvexRuntimeUi* ui, int direction, int activate, int repeat);
void morvex_runtime_ui_enter_section(MorvexRuntimeUi* ui, uint64_t index);
int  morvex_runtime_ui_open_section(MorvexRuntimeUi* ui, const char* name);
void morvex_runtime_ui_leave_section(MorvexRuntimeUi* ui);
int  morvex_runtime_ui_enter_folder(MorvexRuntimeUi* ui, uint64_t row);
int  morvex_runtime_ui_leave_folder(MorvexRuntimeUi* ui);

//---- pages and rows ----------------------------------------------------------------------------------------
void     morvex_runtime_ui_page_title(const MorvexRuntimeUi* ui, char* buf, size_t size);
uint64_t morvex_runtime_ui_page_entry_count(const MorvexRuntimeUi* ui);
// The item of a row, or null for a folder row (its name goes to name_buf).
const MorvexRuntimeUiItem* morvex_runtime_ui_page_entry(const MorvexRuntimeUi* ui, uint64_t row, char* name_buf,
                                                        size_t size);
uint64_t morvex_runtime_ui_section_item_count(const MorvexRuntimeUi* ui, uint64_t section);
const MorvexRuntimeUiItem* morvex_runtime_ui_section_item(const MorvexRuntimeUi* ui, uint64_t section, uint64_t n);
uint64_t morvex_runtime_ui_view_row_count(const MorvexRuntimeUi* ui);
uint64_t morvex_runtime_ui_view_selected_row(const MorvexRuntimeUi* ui);
int      morvex_runtime_ui_view_row(const MorvexRuntimeUi* ui, uint64_t row, MorvexRuntimeUiRow* out);
// The value text a renderer shows for an item (">" action, "?" unreadable).
void     morvex_runtime_ui_value_text(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, char* buf,
                                      size_t size);
// The confirmation prompt the standard builder gave an item, or null.
const char* morvex_runtime_ui_item_prompt(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item);

//---- values, status, text and toast -------------------------------------------------------------------------
int  morvex_runtime_ui_item_enabled(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item);
int  morvex_runtime_ui_current_value(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, int32_t* out);
int  morvex_runtime_ui_current_text(const MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, char* buf,
                                    size_t size);
int  morvex_runtime_ui_commit_text(MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, const char* text);
int  morvex_runtime_ui_wants_text_input(const MorvexRuntimeUi* ui);
void morvex_runtime_ui_set_backdrop(MorvexRuntimeUi* ui, float dim, float opacity);
void morvex_runtime_ui_set_status(MorvexRuntimeUi* ui, const char* text);
int  morvex_runtime_ui_confirm(MorvexRuntimeUi* ui, const MorvexRuntimeUiItem* item, const char* prompt);
void morvex_runtime_ui_set_toast(MorvexRuntimeUi* ui, const char* title, const char* body);
int  morvex_runtime_ui_toast_visible(const MorvexRuntimeUi* ui);

//---- the software renderer (runtime_ui_sw.cpp) --------------------------------------------------------------
// Draws the menu (or only the toast while closed) into a 0xAARRGGBB image;
// every pixel written gets alpha 0xFF. Counts the status timer down by one.
void morvex_runtime_ui_render_argb8888(MorvexRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       int stride_bytes);
// How many characters of a UTF-8 text the software renderer's font draws as
// "?" for want of a glyph.
int  morvex_runtime_ui_sw_text_undrawable(const char* text);

//---- the Dear ImGui renderer (runtime_ui_imgui.cpp) -----------------------------------------------------------
// Draws into the current ImGui frame; nothing without a model or a context.
void morvex_runtime_ui_render_imgui(MorvexRuntimeUi* ui);

//---- the standard item builder (runtime_ui_standard.cpp) ---------------------------------------------------
struct MorvexRuntimeUiStandardDesc {
    MorvexRuntimeUiDesc        base;          // items and item_count are ignored
    uint64_t                   flags;         // MORVEX_STD_* bits
    uint32_t                   view_modes;    // bit 1 "16:9 fixed", bit 2 "Adaptive"
    const char*                native_label;
    const char*                wide_label;
    const char*                adaptive_label;
    int32_t                    window_scale_max;      // 0 or below: 8
    int32_t                    resolution_scale_max;  // 0 or below: 8
    const MorvexRuntimeUiItem* extra_items;           // appended after the standard ones (copied)
    uint64_t                   extra_count;
    int32_t                    state_slot_max;        // 0 or below: 10
};

enum : uint64_t {
    MORVEX_STD_FULLSCREEN = 1ull << 0,
    MORVEX_STD_WINDOW_SCALE = 1ull << 1,
    MORVEX_STD_VIEW_MODE = 1ull << 2,
    MORVEX_STD_WIDESCREEN_HUD = 1ull << 3,
    MORVEX_STD_INTEGER_SCALE = 1ull << 4,
    MORVEX_STD_LINEAR_FILTER = 1ull << 5,
    MORVEX_STD_TEXTURE_FILTER = 1ull << 6,
    MORVEX_STD_RESOLUTION_SCALE = 1ull << 7,
    MORVEX_STD_COLOR_CORRECTION = 1ull << 8,
    MORVEX_STD_LCD_GHOSTING = 1ull << 9,
    MORVEX_STD_AUDIO_ENABLED = 1ull << 10,
    MORVEX_STD_AUDIO_VOLUME = 1ull << 11,
    MORVEX_STD_RESUME = 1ull << 12,
    MORVEX_STD_SAVE_STATE = 1ull << 13,
    MORVEX_STD_LOAD_STATE = 1ull << 14,
    MORVEX_STD_RESET = 1ull << 15,
    MORVEX_STD_FMV_FILTER = 1ull << 16,
    MORVEX_STD_RETURN_TO_LAUNCHER = 1ull << 17,
    MORVEX_STD_QUIT = 1ull << 18,
    MORVEX_STD_MENU_LOOK = 1ull << 19,   // two items: game dimming, menu opacity
    MORVEX_STD_PAUSE_IN_MENU = 1ull << 20,
    MORVEX_STD_STATE_SLOT = 1ull << 21,
};

MorvexRuntimeUi* morvex_runtime_ui_create_standard(const MorvexRuntimeUiStandardDesc* desc);

//---- themes (shared with the launcher views) ----------------------------------------------------------------
// Which of the nine colour presets a platform name picks (first letters, case-blind).
enum MorvexThemePreset : int {
    MORVEX_THEME_DEFAULT = 0, MORVEX_THEME_PS, MORVEX_THEME_GBA, MORVEX_THEME_GBC, MORVEX_THEME_GB,
    MORVEX_THEME_GE, MORVEX_THEME_NDS, MORVEX_THEME_N64, MORVEX_THEME_NES,
};
int morvex_theme_preset_of(const char* name);

// The six colours of a preset, 0xRRGGBB.
struct MorvexThemeColors {
    uint32_t panel, dim_text, selection, separator, bright_text, accent;
};
const MorvexThemeColors* morvex_theme_colors(int preset);

// The in-game menu's colours and metrics in the launcher's look (the
// launcher window's own record is LauncherTheme, launcher/core).
struct MenuTheme {
    float window_bg[4], panel[4], header_hovered[4], button[4], header[4], border[4], header_active[4];
    float accent[4], text[4], dim_text[4];
    float extra[4][4];         // the launcher views' own slots, equal in every preset
    float rounding_small;      // 4
    float spacing;             // 8
    float inset;               // 16
    float padding;             // 24
    float child_rounding;      // 6
    float window_rounding;     // 14
    float row_height;          // 44
    float icon_size;           // 18
    float tile_height;         // 34
    float caption_size;        // 13
    float line_width;          // 2.5
    int32_t glow;              // launcher flag: 1 in the default, GE and NES presets
};
MenuTheme* launcher_theme_by_name(MenuTheme* out, const char* name);

// The ImGui window size for a display (two panes from 640 wide).
void morvex_runtime_ui_imgui_layout(float display_w, float display_h, float* win_w, float* win_h, int* two_panes);
