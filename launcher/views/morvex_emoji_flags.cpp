// morvex_emoji_flags.cpp - the country-flag sheet (26 x 26 cells, row the
// first letter of the code, column the second) and the alpha-weighted box
// filter that scales its cells and the rasteriser's glyphs.
//
// Design notes
//  (1) The sheet decodes through the launcher's image loader, which refuses
//      more than 16,777,216 pixels before decoding; a failed load keeps the
//      sheet already loaded.
//  (2) The filter weights each colour by its alpha, so transparent pixels
//      at a flag's edge do not darken it; an output pixel's alpha is the
//      mean alpha of its box.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/launcher_gl.h"
#include "views/morvex_emoji.h"

namespace {

// The four statics below change together, only at the end of a successful morvex_emoji_flags_load.
// The cell sizes are therefore at least 1 whenever s_sheet is not empty, which the division in
// morvex_emoji_flags_render relies on.
std::vector<uint8_t> s_sheet;   // RGBA; empty: no sheet
int                  s_sheet_w, s_cell_w, s_cell_h;
uint8_t              s_present[26][26];

// Gives 0..25 for a letter of either case and -1 for the rest, so "d" and "D" reach the same row.
// Callers test for -1 before they index with the result.
int letter(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

}  // namespace

// See (2).
void morvex_emoji_box_scale(const uint8_t* src, int src_w, int src_h, int stride, uint8_t* out, int out_w, int out_h)
{
    for (int y = 0; y < out_h; y++) {
        const int y0 = static_cast<int>(static_cast<float>(y) * static_cast<float>(src_h) / static_cast<float>(out_h));
        int       y1 = static_cast<int>(static_cast<float>(y + 1) * static_cast<float>(src_h) / static_cast<float>(out_h));
        // Enlarging can make a box empty, so it is widened to one source pixel: 2 rows scaled to 4
        // give the boxes 0-1, 0-1, 1-2 and 1-2, repeating each row twice. The clamp to src_h comes
        // second, so the widening can't read past the picture.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > src_h) y1 = src_h;
        for (int x = 0; x < out_w; x++) {
            const int x0 = static_cast<int>(static_cast<float>(x) * static_cast<float>(src_w) / static_cast<float>(out_w));
            int       x1 = static_cast<int>(static_cast<float>(x + 1) * static_cast<float>(src_w) / static_cast<float>(out_w));
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > src_w) x1 = src_w;
            float weight = 0, r = 0, g = 0, b = 0;
            int   count = 0;
            for (int sy = y0; sy < y1; sy++)
                for (int sx = x0; sx < x1; sx++) {
                    const uint8_t* p = src + static_cast<size_t>(sy) * static_cast<size_t>(stride) + static_cast<size_t>(sx) * 4;
                    const float    w = static_cast<float>(p[3]) / 255.0f;
                    weight += w;
                    r += w * p[0];
                    g += w * p[1];
                    b += w * p[2];
                    count++;
                }
            uint8_t* o = out + (static_cast<size_t>(y) * static_cast<size_t>(out_w) + static_cast<size_t>(x)) * 4;
            // A box with no visible pixel has no colour to average, and dividing by its zero
            // weight must be avoided. It becomes transparent black.
            if (count == 0 || weight <= 0) {
                std::memset(o, 0, 4);
                continue;
            }
            // Colour is divided by the summed alpha, but alpha by the pixel count. One opaque
            // pixel with red 200 beside one transparent pixel gives weight 1 and count 2, so red
            // stays 200 and alpha becomes 128.
            o[0] = static_cast<uint8_t>(r / weight + 0.5f);
            o[1] = static_cast<uint8_t>(g / weight + 0.5f);
            o[2] = static_cast<uint8_t>(b / weight + 0.5f);
            o[3] = static_cast<uint8_t>(weight / static_cast<float>(count) * 255.0f + 0.5f);
        }
    }
}

extern "C" {

// See (1).
int morvex_emoji_flags_load(const char* path)
{
    if (path == nullptr || path[0] == '\0') return 0;
    int      w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(path, &w, &h);
    if (px == nullptr) return 0;
    // Both sides must split into 26 equal cells, or every cell origin computed from s_cell_w and
    // s_cell_h would drift. An 832 x 624 sheet gives cells of 32 x 24.
    if (w < 26 || h < 26 || w % 26 != 0 || h % 26 != 0) {
        launcher_image_free(px);
        return 0;
    }
    s_sheet.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    launcher_image_free(px);
    s_sheet_w = w;
    s_cell_w = w / 26;
    s_cell_h = h / 26;
    for (int row = 0; row < 26; row++)
        for (int col = 0; col < 26; col++) {
            // A cell counts as a flag once one pixel has non-zero alpha, and both loops stop
            // there. All 676 entries are rewritten, so nothing from an earlier sheet remains.
            uint8_t any = 0;
            for (int y = 0; y < s_cell_h && any == 0; y++)
                for (int x = 0; x < s_cell_w && any == 0; x++) {
                    const size_t at = (static_cast<size_t>(row * s_cell_h + y) * static_cast<size_t>(w) +
                                       static_cast<size_t>(col * s_cell_w + x)) * 4;
                    any = s_sheet[at + 3] != 0 ? 1 : 0;
                }
            s_present[row][col] = any;
        }
    return 1;
}

int morvex_emoji_flags_available(void) { return s_sheet.empty() ? 0 : 1; }

int morvex_emoji_flags_has(char first, char second)
{
    const int a = letter(first), b = letter(second);
    // The order matters: both indices are known to be non-negative before s_present is read.
    return !s_sheet.empty() && a >= 0 && b >= 0 && s_present[a][b] != 0 ? 1 : 0;
}

int morvex_emoji_flags_code(const char* sequence, size_t length, char* first, char* second)
{
    // Two regional indicators: F0 9F 87 A6..BF each (U+1F1E6..U+1F1FF).
    if (sequence == nullptr || length != 8) return 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(sequence);
    // Both indicators are checked before either letter is written, so a failure leaves the outputs
    // untouched. F0 9F 87 A9 F0 9F 87 AA gives "D" (A9 - A6 = 3) and "E" (AA - A6 = 4).
    for (int i = 0; i < 2; i++)
        if (s[4 * i] != 0xF0 || s[4 * i + 1] != 0x9F || s[4 * i + 2] != 0x87 || s[4 * i + 3] < 0xA6 || s[4 * i + 3] > 0xBF) return 0;
    if (first != nullptr) *first = static_cast<char>('A' + (s[3] - 0xA6));
    if (second != nullptr) *second = static_cast<char>('A' + (s[7] - 0xA6));
    return 1;
}

int morvex_emoji_flags_render(char first, char second, int pixel_height, MorvexEmojiImage* image)
{
    if (image == nullptr) return 0;
    *image = MorvexEmojiImage{};
    if (morvex_emoji_flags_has(first, second) == 0 || pixel_height <= 0) return 0;
    // The width keeps the cell's proportions, rounded to nearest: a 36 x 24 cell at height 20
    // becomes 30 wide. A very narrow result can round to 0, which fails below.
    const int width = static_cast<int>(static_cast<double>(s_cell_w) * pixel_height / s_cell_h + 0.5);
    if (width <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(pixel_height) * 4));
    if (out == nullptr) return 0;
    const int      row = letter(first), col = letter(second);
    const uint8_t* cell = s_sheet.data() + (static_cast<size_t>(row * s_cell_h) * static_cast<size_t>(s_sheet_w) +
                                            static_cast<size_t>(col * s_cell_w)) * 4;
    // The stride is that of the whole sheet, not of the cell, so each step down skips the other 25
    // cells of the row.
    morvex_emoji_box_scale(cell, s_cell_w, s_cell_h, s_sheet_w * 4, out, width, pixel_height);
    image->width = width;
    image->height = pixel_height;
    // The malloc'ed pixels now belong to the caller. The image is filled in only here, so every
    // earlier return leaves it cleared.
    image->pixels = out;
    return 1;
}

}  // extern "C"
