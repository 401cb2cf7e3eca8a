// rewind_strip.cpp - the rewind strip: a 640 x 176 band of thumbnails over
// the game with the selected entry in the middle, opened and closed by the
// rewind hotkey with a 180 ms ease-out slide, browsed with left and right
// (auto-repeat after 280 ms, then every 70 ms), accept loads the selected
// entry, cancel closes.
//
// The host frame feeds the held keys and its millisecond clock; the image is
// redrawn only after a change and lives on the heap from its first drawing.
// Emulation thread only.
// Sections: state, opening and closing, navigation, animation, drawing, the image.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_frontend.h"
#include "psx_savestate.h"
#include "state/font8.h"
#include "state/rewind_internal.h"

// The key map's action whose first binding opens the strip.
static constexpr int KEYMAP_REWIND = 5;

//---- state ------------------------------------------------------------------------------------------
static constexpr int W = static_cast<int>(REWIND_STRIP_W), H = static_cast<int>(REWIND_STRIP_H);
static constexpr uint32_t SLIDE_MS = 180, REPEAT_FIRST_MS = 280, REPEAT_NEXT_MS = 70;

static constexpr uint32_t C_BACKGROUND = 0xE0101218, C_TITLE = 0xFFFFD24D, C_INFO = 0xFFE8E8E8;
static constexpr uint32_t C_NONE = 0xFF888888, C_FRAME = 0xFF3A3A3A, C_ARROW = 0xFF5FA8FF;
static constexpr uint32_t C_RED = 0xFFFF6B6B, C_LABEL = 0xFFE2E5EB, C_MENU = 0xFFAAAAAA;

struct RewindStrip {
    int       open;
    int32_t   anim_dir;          // +1 opening, -1 closing, 0 still
    uint32_t  anim_t0;           // ms; 0 until the first tick of the animation
    float     slide;             // 0 hidden .. 1 shown
    int       left_was, right_was, acc_was, can_was;
    int32_t   rep_dir;
    uint32_t  rep_next;
    int       dirty;
    uint32_t* panel;             // W x H, allocated at the first drawing
};
static RewindStrip s_strip = {0, 0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 1, nullptr};

void rewind_strip_reset(void)
{
    uint32_t* panel = s_strip.panel;
    s_strip = RewindStrip{0, 0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 1, panel};
}

void rewind_strip_free(void)
{
    std::free(s_strip.panel);
    s_strip = RewindStrip{0, 0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 1, nullptr};
}

void rewind_strip_mark_dirty(void) { s_strip.dirty = 1; }

//---- opening and closing ----------------------------------------------------------------------------
static void start_anim(int32_t dir)
{
    s_strip.anim_dir = dir;
    s_strip.anim_t0 = 0;
}

void rewind_strip_close(void)
{
    if (!s_strip.open) return;
    s_strip.open = 0;
    s_strip.rep_dir = 0;
    start_anim(-1);
}

int rewind_strip_is_open(void) { return s_strip.open; }

void rewind_strip_open(void)
{
    s_strip.open = 1;
    start_anim(+1);
    // A key still down from the hotkey must not act: every key counts as held.
    s_strip.left_was = s_strip.right_was = s_strip.acc_was = s_strip.can_was = 1;
    s_strip.rep_dir = 0;
    rewind_select(static_cast<int>(rewind_history_count()) - 1);
    s_strip.dirty = 1;
}

//---- navigation -------------------------------------------------------------------------------------
void psx_rewind_move(int step)
{
    const int before = rewind_selected();
    rewind_select(before + step);
    if (rewind_selected() != before) s_strip.dirty = 1;
}

void psx_rewind_accept(void)
{
    if (!s_strip.open) return;
    if (rewind_history_count() != 0) rewind_choose_load(rewind_history_tick(static_cast<uint32_t>(rewind_selected())));
    rewind_strip_close();
}

void psx_rewind_cancel(void) { rewind_strip_close(); }

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms)
{
    if (!s_strip.open) return;
    left = left != 0, right = right != 0, accept = accept != 0, cancel = cancel != 0;
    const int left_new = left && !s_strip.left_was, right_new = right && !s_strip.right_was;
    const int acc_new = accept && !s_strip.acc_was, can_new = cancel && !s_strip.can_was;
    if (accept) {
        if (can_new) rewind_strip_close();
        else if (acc_new && rewind_history_count() != 0) psx_rewind_accept();
    } else if (can_new) {
        rewind_strip_close();
    }
    if (left_new) {
        psx_rewind_move(-1);
        s_strip.rep_dir = -1;
        s_strip.rep_next = now_ms + REPEAT_FIRST_MS;
    } else if (right_new) {
        psx_rewind_move(+1);
        s_strip.rep_dir = +1;
        s_strip.rep_next = now_ms + REPEAT_FIRST_MS;
    } else if ((s_strip.rep_dir < 0 && left) || (s_strip.rep_dir > 0 && right)) {
        if (static_cast<int32_t>(now_ms - s_strip.rep_next) >= 0) {
            psx_rewind_move(s_strip.rep_dir);
            s_strip.rep_next = now_ms + REPEAT_NEXT_MS;
        }
    } else if (!left && !right) {
        s_strip.rep_dir = 0;
    }
    s_strip.left_was = left, s_strip.right_was = right, s_strip.acc_was = accept, s_strip.can_was = cancel;
}

//---- animation --------------------------------------------------------------------------------------
void psx_rewind_present_tick(uint32_t now_ms)
{
    if (s_strip.anim_dir == 0) return;
    if (s_strip.anim_t0 == 0) s_strip.anim_t0 = now_ms != 0 ? now_ms : 1;
    float p = static_cast<float>(now_ms - s_strip.anim_t0) / static_cast<float>(SLIDE_MS);
    if (now_ms < s_strip.anim_t0) p = 0.0f;
    if (p > 1.0f) p = 1.0f;
    const float eased = 1.0f - (1.0f - p) * (1.0f - p);
    if (s_strip.anim_dir > 0) {
        s_strip.slide = eased;
        if (s_strip.slide >= 0.999f) {
            s_strip.slide = 1.0f;
            s_strip.anim_dir = 0;
        }
    } else {
        s_strip.slide = 1.0f - eased;
        if (s_strip.slide <= 0.001f) {
            s_strip.slide = 0.0f;
            s_strip.anim_dir = 0;
        }
    }
}

float psx_rewind_slide(void) { return s_strip.slide; }

int psx_rewind_needs_present(void) { return s_strip.open || s_strip.anim_dir != 0 || s_strip.slide > 0.01f; }

//---- drawing ----------------------------------------------------------------------------------------
// Every pixel goes through here: nothing is drawn outside the image.
static inline void plot(int x, int y, uint32_t c)
{
    if (x >= 0 && x < W && y >= 0 && y < H) s_strip.panel[y * W + x] = c;
}

static void fill(int x0, int y0, int x1, int y1, uint32_t c)   // inclusive corners
{
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) plot(x, y, c);
}

static void border(int x0, int y0, int x1, int y1, int width, uint32_t c)   // an outline width pixels thick
{
    fill(x0, y0, x1, y0 + width - 1, c);
    fill(x0, y1 - width + 1, x1, y1, c);
    fill(x0, y0, x0 + width - 1, y1, c);
    fill(x1 - width + 1, y0, x1, y1, c);
}

static void text(int x, int y, uint32_t c, const char* s)
{
    for (const uint8_t* g; (g = font8_next_glyph(&s)) != nullptr; x += 8) {
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                if ((g[row] >> col) & 1) plot(x + col, y + row, c);
    }
}

// An entry's picture scaled by nearest sampling to w x h at (x0, y0), inside a frame.
static void thumb(uint32_t index, int x0, int y0, int w, int h, int frame_w, uint32_t frame_c)
{
    const uint32_t* px = rewind_history_pixels(index);
    border(x0 - frame_w, y0 - frame_w, x0 + w - 1 + frame_w, y0 + h - 1 + frame_w, frame_w, frame_c);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) plot(x0 + x, y0 + y, px[(y * 96 / h) * 128 + x * 128 / w]);
}

// A left-pointing or right-pointing arrowhead 7 pixels tall.
static void arrow(int x, int y, int dir)
{
    for (int i = 0; i < 4; i++) {
        const int col = dir < 0 ? x + i : x + 3 - i;
        fill(col, y + 3 - i, col, y + 3 + i, C_ARROW);
    }
}

// The cross button (accept): two strokes two pixels wide across 13 x 13, as
// the save-state menu draws it.
static void cross(int x, int y)
{
    for (int i = 0; i < 13; i++) {
        fill(x + i, y + i, x + i + 1, y + i, C_ARROW);
        fill(x + 11 - i, y + i, x + 12 - i, y + i, C_ARROW);
    }
}

static void disc(int cx, int cy, int r, uint32_t c)
{
    for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++)
            if (dx * dx + dy * dy <= r * r) plot(cx + dx, cy + dy, c);
}

static void draw(void)
{
    for (int i = 0; i < W * H; i++) s_strip.panel[i] = C_BACKGROUND;
    text(12, 8, C_TITLE, "REWIND");
    const uint32_t n = rewind_history_count();
    const int sel = rewind_selected();
    if (n != 0) {
        char info[64];
        std::snprintf(info, sizeof info, "%d / %u   F%u", sel + 1, n, rewind_history_tick(static_cast<uint32_t>(sel)));
        text(120, 8, C_INFO, info);
        for (int i = 0; i < static_cast<int>(n); i++) {
            const int d = i - sel;
            if (d == 0) continue;
            const int x = d < 0 ? 260 - 106 * -d : 284 + 106 * d;
            if (x >= W || x < -96) continue;
            thumb(static_cast<uint32_t>(i), x, 28, 96, 72, 1, C_FRAME);
        }
        thumb(static_cast<uint32_t>(sel), 260, 20, 120, 90, 3, C_TITLE);
    } else {
        text(120, 8, C_NONE, "NO SNAPSHOTS YET");
    }
    arrow(12, 159, -1);
    arrow(22, 159, +1);
    text(36, 159, C_LABEL, "SEEK");
    cross(120, 157);   // LOAD is the accept button, as SEEK and CLOSE show theirs
    text(140, 159, C_LABEL, "LOAD");
    disc(225, 163, 8, C_RED);
    disc(225, 163, 5, C_BACKGROUND);
    text(240, 159, C_LABEL, "CLOSE");
    char key[32] = "";
    const PsxInputFrontend* input = psx_state_input_frontend();
    if (input->keymap_label != nullptr) input->keymap_label(KEYMAP_REWIND, key, sizeof key);
    char menu[48];
    std::snprintf(menu, sizeof menu, "%s MENU", key[0] != '\0' ? key : "F8");
    text(512, 159, C_MENU, menu);
    s_strip.dirty = 0;
}

//---- the image --------------------------------------------------------------------------------------
const uint32_t* rewind_strip_draw_now(void)
{
    if (s_strip.panel == nullptr) {
        s_strip.panel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * W * H));
        if (s_strip.panel == nullptr) return nullptr;
        s_strip.dirty = 1;
    }
    if (s_strip.dirty) draw();
    return s_strip.panel;
}

int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    const uint32_t* img = s_strip.slide > 0.01f ? rewind_strip_draw_now() : nullptr;
    if (pixels != nullptr) *pixels = img;
    if (width != nullptr) *width = img != nullptr ? W : 0;
    if (height != nullptr) *height = img != nullptr ? H : 0;
    return img != nullptr ? 1 : 0;
}
