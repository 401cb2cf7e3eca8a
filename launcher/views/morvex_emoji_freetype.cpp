// morvex_emoji_freetype.cpp - the system rasteriser: one emoji sequence
// shaped by HarfBuzz over the colour emoji font and drawn from its colour
// bitmaps by FreeType.
//
// Design notes
//  (1) The font ("assets/fonts/NotoColorEmoji.ttf" beside the executable)
//      holds one strike of colour bitmaps; it is opened once, and a
//      failure there switches the rasteriser off for the process.
//  (2) HarfBuzz turns a sequence (a joined family, a flag pair, a keycap, a
//      skin tone) into one glyph; a glyph the font lacks fails the whole
//      sequence, so plain text never comes back as boxes.
//  (3) The glyphs land premultiplied in BGRA on a canvas as wide as their
//      advances and as high as the strike; the canvas turns into straight
//      RGBA, then the box filter brings it to the pixel height.
#include <SDL3/SDL_filesystem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "views/morvex_emoji.h"

namespace {

bool        s_init, s_usable;
FT_Library  s_lib;
FT_Face     s_face;
hb_font_t*  s_font;
int         s_strike_h;
// Tests; empty: beside the executable. Made on first use, so a test may set it before main.
std::string& font_override(void)
{
    static std::string path;
    return path;
}

std::string font_path(void)
{
    if (!font_override().empty()) return font_override();
    const char* base = SDL_GetBasePath();
    return std::string(base != nullptr ? base : "") + "assets/fonts/NotoColorEmoji.ttf";
}

// See (1).
bool open_font(void)
{
    if (s_init) return s_usable;
    s_init = true;
    if (FT_Init_FreeType(&s_lib) != 0) return false;
    if (FT_New_Face(s_lib, font_path().c_str(), 0, &s_face) != 0) return false;
    if (s_face->num_fixed_sizes > 0) {
        if (FT_Select_Size(s_face, 0) != 0) return false;
        s_strike_h = s_face->available_sizes[0].height;
    } else {
        if (FT_Set_Pixel_Sizes(s_face, 0, 128) != 0) return false;
        s_strike_h = 128;
    }
    s_font = hb_ft_font_create_referenced(s_face);
    s_usable = s_font != nullptr && s_strike_h >= 1 && s_strike_h <= 1024;
    return s_usable;
}

// Source-over of one premultiplied BGRA glyph bitmap onto the canvas at (left, top).
void blit(const FT_Bitmap& bm, int left, int top, std::vector<uint8_t>& canvas, int cw, int ch)
{
    for (unsigned y = 0; y < bm.rows; y++) {
        const int dy = top + static_cast<int>(y);
        if (dy < 0 || dy >= ch) continue;
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (unsigned x = 0; x < bm.width; x++) {
            const int dx = left + static_cast<int>(x);
            if (dx < 0 || dx >= cw) continue;
            const uint8_t* s = row + x * 4;
            uint8_t*       d = &canvas[(static_cast<size_t>(dy) * static_cast<size_t>(cw) + static_cast<size_t>(dx)) * 4];
            const unsigned keep = 255u - s[3];
            for (int c = 0; c < 4; c++) d[c] = static_cast<uint8_t>(s[c] + (d[c] * keep + 127) / 255);
        }
    }
}

}  // namespace

void morvex_emoji_freetype_set_font_path(const char* path) { font_override() = path != nullptr ? path : ""; }

extern "C" {

const char* morvex_emoji_freetype_name(void) { return "freetype"; }

int morvex_emoji_render_freetype(const char* sequence, size_t length, int pixel_height, MorvexEmojiImage* image)
{
    if (sequence == nullptr || length == 0 || pixel_height <= 0 || image == nullptr) return 0;
    *image = MorvexEmojiImage{};
    if (!open_font()) return 0;

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, sequence, static_cast<int>(length), 0, static_cast<int>(length));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(s_font, buf, nullptr, 0);
    unsigned                   count = 0;
    const hb_glyph_info_t*     info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    long advance = 0;
    bool ok = count > 0;
    for (unsigned i = 0; i < count && ok; i++) {   // see (2)
        ok = info[i].codepoint != 0;
        advance += pos[i].x_advance;
    }
    const int cw = static_cast<int>((advance + 63) / 64), ch = s_strike_h;
    if (!ok || cw < 1 || cw > 1024) {
        hb_buffer_destroy(buf);
        return 0;
    }

    // See (3): the glyphs on the canvas, the baseline at the strike's ascender.
    std::vector<uint8_t> canvas(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4, 0);
    const int baseline = s_face->size != nullptr && s_face->size->metrics.ascender > 0
                             ? static_cast<int>(s_face->size->metrics.ascender / 64)
                             : ch;
    long pen = 0;
    for (unsigned i = 0; i < count && ok; i++) {
        ok = FT_Load_Glyph(s_face, info[i].codepoint, FT_LOAD_COLOR) == 0 && s_face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
        if (!ok) break;
        const FT_GlyphSlot g = s_face->glyph;
        const int left = static_cast<int>((pen + pos[i].x_offset) / 64) + g->bitmap_left;
        int       top = baseline - g->bitmap_top - static_cast<int>(pos[i].y_offset / 64);
        if (static_cast<int>(g->bitmap.rows) == ch) top = 0;   // a full-height glyph fills the canvas
        blit(g->bitmap, left, top, canvas, cw, ch);
        pen += pos[i].x_advance;
    }
    hb_buffer_destroy(buf);
    if (!ok) return 0;

    for (size_t p = 0; p < canvas.size(); p += 4) {   // premultiplied BGRA to straight RGBA
        uint8_t*       px = &canvas[p];
        const unsigned a = px[3];
        const uint8_t  b = px[0], r = px[2];
        if (a == 0 || a == 255) {
            px[0] = r;
            px[2] = b;
            continue;
        }
        const unsigned g = px[1];
        px[0] = static_cast<uint8_t>(std::min(255u, r * 255u / a));
        px[1] = static_cast<uint8_t>(std::min(255u, g * 255u / a));
        px[2] = static_cast<uint8_t>(std::min(255u, b * 255u / a));
    }
    const int out_w = std::max(1, static_cast<int>(static_cast<double>(cw) * pixel_height / ch + 0.5));
    uint8_t*  out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(out_w) * static_cast<size_t>(pixel_height) * 4));
    if (out == nullptr) return 0;
    morvex_emoji_box_scale(canvas.data(), cw, ch, cw * 4, out, out_w, pixel_height);
    image->width = out_w;
    image->height = pixel_height;
    image->pixels = out;
    return 1;
}

}  // extern "C"
