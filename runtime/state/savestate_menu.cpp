// savestate_menu.cpp - the save-state slot menu's overlay image: a 640 x
// 480 ARGB picture of three of the twelve slots with their thumbnails,
// numbers and save times, a header and the key help, which the host's menu
// compositor lays over the frame while the menu is open.
//
// The host opens, closes and moves the menu; this file only draws, lazily:
// the image is redrawn completely on the first presentation after any
// change and reused while nothing changes. Thumbnails are read from disk at
// every redraw, so a slot saved while the menu is open shows once the image
// is marked dirty; so is the count of the game's states kept apart under
// another mod scope, which a line above the key help gives when there are
// any. Emulation thread only.
// Sections: state, drawing, button glyphs, the image, menu state.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_time.h"
#include "psx_frontend.h"
#include "psx_savestate.h"
#include "state/font8.h"
#include "state/savestate_internal.h"

// The key map's action whose first binding opens this menu.
static constexpr int KEYMAP_SAVESTATE_MENU = 6;

//---- state ------------------------------------------------------------------------------------------
static constexpr int W = static_cast<int>(SAVESTATE_MENU_W), H = static_cast<int>(SAVESTATE_MENU_H);
static constexpr int TW = static_cast<int>(SAVESTATE_THUMB_W), TH = static_cast<int>(SAVESTATE_THUMB_H);
static constexpr int SHOWN_W = 136, SHOWN_H = 102;   // a thumbnail as the menu shows it
static constexpr int ROWS_SHOWN = 3;

// Colours.
static constexpr uint32_t C_BACKGROUND = 0xFF0F1118, C_BAND = 0xFF171B25, C_TITLE = 0xFFFFD24D;
static constexpr uint32_t C_HINT = 0xFFB8BDC8, C_RANGE = 0xFF7F8796, C_LABEL = 0xFFE2E5EB;
static constexpr uint32_t C_ROW = 0xFF191D27, C_ROW_SELECTED = 0xFF2B2830, C_BORDER = 0xFF303746;
static constexpr uint32_t C_EMPTY = 0xFF242A35, C_EMPTY_FRAME = 0xFF3A4352, C_EMPTY_TEXT = 0xFF707887;
static constexpr uint32_t C_TIME = 0xFFB2B8C2, C_TIME_SELECTED = 0xFFFFFFFF;
static constexpr uint32_t C_DPAD = 0xFFD7DCE6, C_BLUE = 0xFF5FA8FF, C_PINK = 0xFFFF7EB6, C_RED = 0xFFFF6B6B;

// The image and the thumbnails read for it live on the heap, allocated the
// first time the menu is drawn.
struct SavestateMenu {
    int       open;
    int       selected;              // 0..11
    int       dirty;                 // the image must be redrawn
    uint32_t* panel;                 // W x H
    uint32_t* thumbs;                // 12 x TW x TH
    uint8_t   have_thumb[SAVESTATE_SLOTS];
};
static SavestateMenu s_menu = {0, 0, 1, nullptr, nullptr, {}};

//---- drawing ----------------------------------------------------------------------------------------
// Every pixel goes through here: nothing is drawn outside the image.
static inline void plot(int x, int y, uint32_t c)
{
    if (x >= 0 && x < W && y >= 0 && y < H) s_menu.panel[y * W + x] = c;
}

static void fill(int x0, int y0, int x1, int y1, uint32_t c)   // inclusive corners
{
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) plot(x, y, c);
}

static void frame(int x0, int y0, int x1, int y1, uint32_t c)   // a one-pixel outline
{
    fill(x0, y0, x1, y0, c);
    fill(x0, y1, x1, y1, c);
    fill(x0, y0, x0, y1, c);
    fill(x1, y0, x1, y1, c);
}

// Text in FONT8, each font pixel scale x scale image pixels.
static void text(int x, int y, uint32_t c, const char* s, int scale = 1)
{
    for (const uint8_t* g; (g = font8_next_glyph(&s)) != nullptr; x += 8 * scale) {
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                if ((g[row] >> col) & 1) fill(x + col * scale, y + row * scale, x + col * scale + scale - 1,
                                              y + row * scale + scale - 1, c);
    }
}

//---- button glyphs ----------------------------------------------------------------------------------
// A direction pad: a cross of two bars with a mark at each arm's end.
static void glyph_dpad(int x, int y)
{
    fill(x + 4, y, x + 8, y + 12, C_DPAD);
    fill(x, y + 4, x + 12, y + 8, C_DPAD);
    fill(x + 6, y + 1, x + 6, y + 2, C_BLUE);
    fill(x + 6, y + 10, x + 6, y + 11, C_BLUE);
    fill(x + 1, y + 6, x + 2, y + 6, C_BLUE);
    fill(x + 10, y + 6, x + 11, y + 6, C_BLUE);
}

// The cross button: two diagonal strokes two pixels wide.
static void glyph_cross(int x, int y)
{
    for (int i = 0; i < 13; i++) {
        fill(x + i, y + i, x + i + 1, y + i, C_BLUE);
        fill(x + 11 - i, y + i, x + 12 - i, y + i, C_BLUE);
    }
}

static void glyph_square(void)
{
    frame(233, 427, 233 + 12, 427 + 12, C_PINK);
    frame(234, 428, 234 + 10, 428 + 10, C_PINK);
}

// The circle button: a disc of radius 8 whose inside is the band again.
static void glyph_ring(int cx, int cy)
{
    for (int dy = -8; dy <= 8; dy++)
        for (int dx = -8; dx <= 8; dx++) {
            const int d2 = dx * dx + dy * dy;
            if (d2 <= 64) plot(cx + dx, cy + dy, d2 <= 30 ? C_BAND : C_RED);
        }
}

//---- the image --------------------------------------------------------------------------------------
static void draw_thumb(int slot, int x0, int y0)
{
    const uint32_t* t = s_menu.thumbs + static_cast<size_t>(slot) * TW * TH;
    for (int y = 0; y < SHOWN_H; y++)
        for (int x = 0; x < SHOWN_W; x++) plot(x0 + x, y0 + y, t[(y * TH / SHOWN_H) * TW + x * TW / SHOWN_W]);
}

static void draw_row(int k, int slot)
{
    const bool sel = slot == s_menu.selected;
    const int top = 114 * k;
    fill(28, top + 58, 611, top + 165, sel ? C_ROW_SELECTED : C_ROW);
    frame(28, top + 58, 611, top + 165, sel ? C_TITLE : C_BORDER);
    char line[32];
    std::snprintf(line, sizeof line, "SLOT %02d", slot + 1);
    text(46, top + 76, sel ? C_TITLE : C_LABEL, line);
    if (s_menu.have_thumb[slot]) {
        draw_thumb(slot, 146, top + 61);
    } else {
        fill(146, top + 61, 146 + SHOWN_W - 1, top + 61 + SHOWN_H - 1, C_EMPTY);
        frame(146, top + 61, 146 + SHOWN_W - 1, top + 61 + SHOWN_H - 1, C_EMPTY_FRAME);
        text(197, top + 104, C_EMPTY_TEXT, "NEW");
    }
    int64_t mtime = 0;
    if (!savestate_slot_mtime(slot, &mtime) || plat_format_local_time(mtime, "%Y-%m-%d %H:%M", line, sizeof line) == 0)
        std::snprintf(line, sizeof line, "NEW SLOT");
    text(306, top + 100, sel ? C_TIME_SELECTED : C_TIME, line);
    if (sel) text(524, top + 140, C_TITLE, "SELECT");
}

static void draw_footer(void)
{
    fill(0, 410, W - 1, H - 1, C_BAND);
    glyph_dpad(36, 426);
    text(56, 428, C_LABEL, "SLOT");
    glyph_cross(136, 426);
    text(156, 428, C_LABEL, "LOAD");
    glyph_square();
    text(254, 428, C_LABEL, "SAVE");
    glyph_ring(338, 432);
    text(352, 428, C_LABEL, "BACK");
    text(32, 454, C_HINT, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK");
}

static void draw(void)
{
    fill(0, 0, W - 1, H - 1, C_BACKGROUND);
    fill(0, 0, W - 1, 46, C_BAND);
    text(24, 16, C_TITLE, "SAVE STATES", 2);
    char key[64] = "", line[96];
    const PsxInputFrontend* input = psx_state_input_frontend();
    if (input->keymap_label != nullptr) input->keymap_label(KEYMAP_SAVESTATE_MENU, key, sizeof key);
    std::snprintf(line, sizeof line, "%s MENU", key[0] != '\0' ? key : "F7");
    text(432, 18, C_HINT, line);

    for (int slot = 0; slot < SAVESTATE_SLOTS; slot++)
        s_menu.have_thumb[slot] =
            savestate_read_thumb(slot, s_menu.thumbs + static_cast<size_t>(slot) * TW * TH, TW, TH) ? 1 : 0;

    int first = s_menu.selected - 1;
    first = first < 0 ? 0 : first > SAVESTATE_SLOTS - ROWS_SHOWN ? SAVESTATE_SLOTS - ROWS_SHOWN : first;
    std::snprintf(line, sizeof line, "%02d-%02d / %02d", first + 1, first + ROWS_SHOWN, SAVESTATE_SLOTS);
    text(24, 42, C_RANGE, line);
    for (int k = 0; k < ROWS_SHOWN; k++) draw_row(k, first + k);
    // States of this game taken with other mods or another picked file are
    // on disk under their own scope; an empty slot here does not mean lost.
    const int apart = savestate_other_scope_count();
    if (apart > 0) {
        std::snprintf(line, sizeof line, "%d STATE%s TAKEN WITH OTHER MODS OR MOD FILES %s KEPT APART", apart,
                      apart == 1 ? "" : "S", apart == 1 ? "IS" : "ARE");
        text(24, 398, C_TITLE, line);
    }
    draw_footer();
    s_menu.dirty = 0;
}

// Draws when dirty; null when the buffers cannot be had.
static const uint32_t* image(void)
{
    if (s_menu.panel == nullptr) {
        s_menu.panel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * W * H));
        s_menu.thumbs = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * SAVESTATE_SLOTS * TW * TH));
        if (s_menu.panel == nullptr || s_menu.thumbs == nullptr) {
            std::free(s_menu.panel);
            std::free(s_menu.thumbs);
            s_menu.panel = s_menu.thumbs = nullptr;
            return nullptr;
        }
        s_menu.dirty = 1;
    }
    if (s_menu.dirty) draw();
    return s_menu.panel;
}

const uint32_t* savestate_menu_draw_now(void)
{
    s_menu.dirty = 1;
    return image();
}

//---- menu state -------------------------------------------------------------------------------------
void savestate_menu_reset(void)
{
    s_menu.open = 0;
    s_menu.selected = 0;
    s_menu.dirty = 1;
}

void psx_savestate_menu_set_state(int open, int slot)
{
    const int o = open != 0;
    const int sel = slot < 0 ? 0 : slot >= SAVESTATE_SLOTS ? SAVESTATE_SLOTS - 1 : slot;
    if (o != s_menu.open || sel != s_menu.selected) s_menu.dirty = 1;
    s_menu.open = o;
    s_menu.selected = sel;
}

void psx_savestate_menu_note_slots_changed(void) { s_menu.dirty = 1; }
int  psx_savestate_menu_needs_present(void) { return s_menu.open; }

int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    const uint32_t* img = s_menu.open ? image() : nullptr;
    if (pixels != nullptr) *pixels = img;
    if (width != nullptr) *width = img != nullptr ? W : 0;
    if (height != nullptr) *height = img != nullptr ? H : 0;
    return img != nullptr ? 1 : 0;
}
