// runtime_ui_sw.cpp - the runtime menu's software renderer and the colour
// presets both menu renderers share.
//
// Draws a MorvexRuntimeUi into a caller's 0xAARRGGBB image with integer
// pixel loops and a built-in 5x7 font. The layout is designed for a 224-line
// image and scales by e = height / 224 in whole multiples (at least 1).
// Runs on the thread that owns the model (the emulation thread for the game
// menu); allocates nothing.
//
// Design notes
//  (1) Every pixel written gets alpha 0xFF; a blend divides by 255 exactly.
//  (2) Text is UTF-8, drawn glyph bit by glyph bit as scale x scale squares; a
//      glyph that would end past the right limit stops the string. Lower case
//      uses the capitals, the typographic characters psx_screen_text_fold
//      knows use their ASCII stand-ins, and any other character outside
//      32..95 draws as "?".
//  (3) The status timer counts down once per drawn image while it runs.
// Sections: presets, font, primitives, menu, toast.
#include "menu/runtime_ui.h"

#include <cstring>

#include "psx_screen_text.h"

//---- presets -------------------------------------------------------------------------------------------
static const MorvexThemeColors k_presets[9] = {
    {0x131A28, 0x8690A8, 0x242F46, 0x2B3550, 0xEBEDF6, 0x9A5CFF},   // default
    {0x121725, 0x7D89A2, 0x202C45, 0x283147, 0xE8EBF5, 0x2D7CFF},   // PS
    {0x17152A, 0x8582A4, 0x292545, 0x342F52, 0xEBEAF4, 0x766CF0},   // GBA
    {0x1A121D, 0x97899E, 0x2D1F34, 0x3B2943, 0xEEEAF0, 0x9A5CFF},   // GBC
    {0x141A0F, 0x8A9279, 0x232C18, 0x2D381F, 0xE9ECDF, 0x9A5CFF},   // GB
    {0x111725, 0x7E8AA3, 0x1F2C43, 0x25344B, 0xE9ECF5, 0x16A1E6},   // GE
    {0x13151A, 0x8E97A2, 0x212A30, 0x343B44, 0xEBEFF4, 0x5392EC},   // NDS
    {0x181A1D, 0x898E97, 0x2C2E34, 0x34363B, 0xECEDF0, 0x3473DF},   // N64
    {0x181B1E, 0x898E95, 0x2C2F36, 0x33373C, 0xEBEBED, 0xE43127},   // NES
};

static bool sw_starts(const char* s, const char* p)
{
    for (; *p != '\0'; s++, p++) {
        char c = *s;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *p) return false;
    }
    return true;
}

int morvex_theme_preset_of(const char* name)
{
    if (name == nullptr) return MORVEX_THEME_DEFAULT;
    if (sw_starts(name, "PS")) return MORVEX_THEME_PS;
    if (sw_starts(name, "GBA")) return MORVEX_THEME_GBA;
    if (sw_starts(name, "GBC")) return MORVEX_THEME_GBC;
    if (sw_starts(name, "GB")) return MORVEX_THEME_GB;
    if (sw_starts(name, "GE")) return MORVEX_THEME_GE;
    if (sw_starts(name, "NDS")) return MORVEX_THEME_NDS;
    if (sw_starts(name, "N64")) return MORVEX_THEME_N64;   // the digits compare as they are
    if (sw_starts(name, "NES")) return MORVEX_THEME_NES;
    return MORVEX_THEME_DEFAULT;
}

const MorvexThemeColors* morvex_theme_colors(int preset)
{
    return &k_presets[preset >= 0 && preset < 9 ? preset : 0];
}

//---- font ----------------------------------------------------------------------------------------------
// Codes 32..95; 7 rows of 5 bits, the top row in the lowest bits, bit 4 the
// leftmost column. Codes above 95 draw as "?".
static const uint64_t k_glyphs[64] = {
    0x000000000, 0x100421084, 0x00000014A, 0x015F52BEA, 0x13C5751E4, 0x460821051, 0x36554524C, 0x000000884,
    0x088842082, 0x208210888, 0x009575480, 0x0084F9080, 0x10C600000, 0x0000F8000, 0x18C000000, 0x410820841,
    0x3A39ACE2E, 0x388421184, 0x7D041062E, 0x78217043E, 0x085F928C2, 0x7821F421F, 0x3A31F420E, 0x21082083F,
    0x3A317462E, 0x38217C62E, 0x008401080, 0x208C03180, 0x088882082, 0x001F07C00, 0x208208888, 0x10041062E,
    0x3A17ADE2E, 0x4631FC62E, 0x7A31F463E, 0x3A308422E, 0x7A318C63E, 0x7E10F421F, 0x4210F421F, 0x3E31BC22E,
    0x4631FC631, 0x38842108E, 0x325210847, 0x4654C5251, 0x7E1084210, 0x4631AD771, 0x46319D731, 0x3A318C62E,
    0x4210F463E, 0x36558C62E, 0x4654F463E, 0x78217420F, 0x10842109F, 0x3A318C631, 0x11518C631, 0x2AB5AC631,
    0x462A22A31, 0x108422A31, 0x7E082083F, 0x39084210E, 0x002222200, 0x38421084E, 0x000004544, 0x7C0000000,
};
// The ASCII character a code point is drawn as (capitals for lower-case
// letters), 0 when the font has none.
static char sw_char(uint32_t cp)
{
    char c = psx_screen_text_fold(cp);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

static uint64_t sw_glyph(char c) { return k_glyphs[(c >= 32 && c <= 95 ? c : '?') - 32]; }

int morvex_runtime_ui_sw_text_undrawable(const char* text)
{
    int missing = 0;
    for (const char* s = text != nullptr ? text : ""; *s != '\0';)
        if (const char c = sw_char(psx_screen_text_next(&s)); c < 32 || c > 95) missing++;
    return missing;
}

//---- primitives ----------------------------------------------------------------------------------------
struct SwImage {
    uint32_t* px;
    int w, h, stride_px;
};

static void sw_rect(const SwImage& im, int x, int y, int w, int h, uint32_t rgb, int alpha)
{
    int x1 = x + w, y1 = y + h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x1 > im.w) x1 = im.w;
    if (y1 > im.h) y1 = im.h;
    if (x >= x1 || y >= y1) return;
    const uint32_t solid = 0xFF000000u | (rgb & 0xFFFFFFu);
    const uint32_t a = static_cast<uint32_t>(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha));
    const uint32_t cr = (rgb >> 16) & 0xFF, cg = (rgb >> 8) & 0xFF, cb = rgb & 0xFF;
    for (int yy = y; yy < y1; yy++) {
        uint32_t* row = im.px + static_cast<size_t>(yy) * static_cast<size_t>(im.stride_px);
        if (a == 255) {
            for (int xx = x; xx < x1; xx++) row[xx] = solid;
            continue;
        }
        for (int xx = x; xx < x1; xx++) {
            uint32_t o = row[xx];
            uint32_t r = (cr * a + ((o >> 16) & 0xFF) * (255 - a)) / 255;
            uint32_t g = (cg * a + ((o >> 8) & 0xFF) * (255 - a)) / 255;
            uint32_t b = (cb * a + (o & 0xFF) * (255 - a)) / 255;
            row[xx] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

static void sw_outline(const SwImage& im, int x, int y, int w, int h, int t, uint32_t rgb)
{
    sw_rect(im, x, y, w, t, rgb, 255);
    sw_rect(im, x, y + h - t, w, t, rgb, 255);
    sw_rect(im, x, y, t, h, rgb, 255);
    sw_rect(im, x + w - t, y, t, h, rgb, 255);
}

static int sw_text_width(const char* s, int scale)
{
    int n = 0;
    while (s != nullptr && psx_screen_text_next(&s) != 0) n++;
    return n * 6 * scale;
}

static void sw_text(const SwImage& im, int x, int y, int scale, uint32_t rgb, const char* s, int right)
{
    if (s == nullptr) return;
    for (uint32_t cp; (cp = psx_screen_text_next(&s)) != 0;) {
        if (x + 5 * scale > right) return;
        const char c = sw_char(cp);
        uint64_t g = sw_glyph(c != 0 ? c : '?');
        for (int r = 0; r < 7; r++)
            for (int col = 0; col < 5; col++)
                if ((g >> (r * 5 + (4 - col))) & 1u) sw_rect(im, x + col * scale, y + r * scale, scale, scale, rgb, 255);
        x += 6 * scale;
    }
}

//---- toast ---------------------------------------------------------------------------------------------
static void sw_toast(const MorvexRuntimeUi* ui, const SwImage& im, int e, const MorvexThemeColors& c)
{
    if (!morvex_runtime_ui_toast_visible(ui)) return;
    char body[320];
    std::memcpy(body, ui->toast_body, sizeof body);
    body[sizeof body - 1] = '\0';
    const char* lines[8];
    int count = 0;
    bool has_title = ui->toast_title[0] != '\0';
    if (has_title) lines[count++] = ui->toast_title;
    if (body[0] != '\0') {
        char* s = body;
        while (count < 8) {
            lines[count++] = s;
            char* nl = std::strchr(s, '\n');
            if (nl == nullptr) break;
            *nl = '\0';
            s = nl + 1;
        }
    }
    int widest = 0;
    for (int i = 0; i < count; i++) {
        int tw = sw_text_width(lines[i], e);
        if (tw > widest) widest = tw;
    }
    int bw = widest + 8 * e;
    if (bw > im.w - 2 * e) bw = im.w - 2 * e;
    int bx = (im.w - bw) / 2, by = 4 * e, bh = 9 * e * count + 6 * e;
    sw_rect(im, bx, by, bw, bh, c.panel, static_cast<int>(230.0f * ui->opacity));
    sw_outline(im, bx, by, bw, bh, e == 1 ? 1 : e / 2, c.accent);
    for (int i = 0; i < count; i++)
        sw_text(im, bx + 4 * e, 8 * e + i * 9 * e, e, i == 0 && has_title ? c.accent : c.bright_text, lines[i],
                bx + bw - 4 * e);
}

//---- menu ----------------------------------------------------------------------------------------------
static const char k_hint_default[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

void morvex_runtime_ui_render_argb8888(MorvexRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                       int stride_bytes)
{
    if (ui == nullptr || pixels == nullptr || width <= 0 || height <= 0 || stride_bytes < 4 * width) return;
    const SwImage im{pixels, width, height, stride_bytes / 4};
    const int e = height / 224 > 0 ? height / 224 : 1;
    const MorvexThemeColors& c = *morvex_theme_colors(morvex_theme_preset_of(ui->desc.theme_name));
    if (!ui->open) {
        sw_toast(ui, im, e, c);
        return;
    }
    // The dimmed backdrop and the panel.
    int dim_alpha = static_cast<int>(130.0f * ui->dim / 0.5882353f);
    sw_rect(im, 0, 0, width, height, 0x000000, dim_alpha > 255 ? 255 : dim_alpha);
    int pw = 244 * e < width - 12 * e ? 244 * e : width - 12 * e;
    int x0 = (width - pw) / 2, top = 6 * e, ph = height - 12 * e;
    sw_rect(im, x0, top, pw, ph, c.panel, static_cast<int>(238.0f * ui->opacity));
    sw_outline(im, x0, top, pw, ph, e, c.accent);
    const int L = x0 + 8 * e, R = x0 + pw - 8 * e;

    // Heading, with the page title at the right inside a folder.
    const char* title = ui->desc.title != nullptr ? ui->desc.title : "Settings";
    sw_text(im, L, 14 * e, e, c.accent, title, R);
    char page[256];
    const char* right = ui->desc.subtitle != nullptr ? ui->desc.subtitle : "";
    if (ui->in_section && ui->folder_path[0] != '\0') {
        morvex_runtime_ui_page_title(ui, page, sizeof page);
        right = page;
    }
    int wrap = 0;
    if (right[0] != '\0') {
        int rw = sw_text_width(right, e);
        int ry = 14 * e;
        if (sw_text_width(title, e) + rw + 4 * e > pw - 16 * e) {
            ry = 24 * e;
            wrap = 10 * e;
        }
        sw_text(im, R - rw > L ? R - rw : L, ry, e, c.dim_text, right, R);
    }
    // Upper separator.
    sw_rect(im, L, 30 * e + wrap, pw - 16 * e, e, c.separator, 255);

    // Rows.
    const int first_y = 38 * e + wrap;
    int visible = (height - 34 * e - first_y) / (15 * e);
    if (visible < 1) visible = 1;
    const uint64_t rows = morvex_runtime_ui_view_row_count(ui);
    const uint64_t sel = morvex_runtime_ui_view_selected_row(ui);
    const uint64_t start = sel < static_cast<uint64_t>(visible) ? 0 : sel - static_cast<uint64_t>(visible) + 1;
    const char* hint = k_hint_default;
    for (int i = 0; i < visible && start + static_cast<uint64_t>(i) < rows; i++) {
        uint64_t row = start + static_cast<uint64_t>(i);
        int y = first_y + i * 15 * e;
        bool selected = row == sel;
        if (selected) sw_rect(im, x0 + 4 * e, y - 3 * e, pw - 8 * e, 15 * e, c.selection, 255);
        MorvexRuntimeUiRow r;
        if (!morvex_runtime_ui_view_row(ui, row, &r)) continue;
        if (r.item == nullptr) {
            sw_text(im, L, y, e, selected ? c.bright_text : c.dim_text, r.label, R - 12 * e);
            sw_text(im, R - 5 * e, y, e, selected ? c.accent : c.dim_text, ">", R);
            if (selected && ui->in_section) hint = "ENTER OPEN  ESC BACK";
            continue;
        }
        bool lit = selected && r.enabled;
        int vx = R - sw_text_width(r.value, e);
        sw_text(im, vx, y, e, lit ? c.accent : c.dim_text, r.value, R);
        sw_text(im, L, y, e, lit ? c.bright_text : c.dim_text, r.label, vx - 8 * e);
        if (selected && r.item->help != nullptr && r.item->help[0] != '\0') hint = r.item->help;
    }
    // Lower separator, hint and status.
    sw_rect(im, L, height - 38 * e, pw - 16 * e, e, c.separator, 255);
    sw_text(im, L, height - 31 * e, e, c.dim_text, hint, R);
    if (ui->status_timer > 0) {
        sw_text(im, R - sw_text_width(ui->status, e), height - 18 * e, e, c.accent, ui->status, R);
        ui->status_timer--;
    }
    // The toast over the menu.
    sw_toast(ui, im, e, c);
}
