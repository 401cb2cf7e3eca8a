// morvex_emoji.h - colour emoji for the launcher's text: finding emoji
// sequences in UTF-8 text, and drawing one sequence as a small RGBA image
// from the country-flag sheet (regional-indicator pairs it has) or from the
// system's colour emoji font (through FreeType and HarfBuzz here).
//
// Every failure returns 0 with a cleared image and prints nothing. The
// probe, the rasteriser and the sheet live for the whole process. Launcher
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

/// An RGBA image: width x height pixels, rows top to bottom, straight alpha.
struct MorvexEmojiImage {
    int32_t  width;
    int32_t  height;
    uint8_t* pixels;
};

/// The first emoji sequence at or after byte start: 1 with its byte
/// position and length, 0 when there is none or a pointer is null.
int  morvex_emoji_scan(const char* text, size_t length, size_t start, size_t* out_start, size_t* out_length);
/// One sequence (as the scan finds it) at a pixel height: 1 with the image.
int  morvex_emoji_render(const char* sequence, size_t length, int pixel_height, MorvexEmojiImage* image);
void morvex_emoji_free(MorvexEmojiImage* image);
/// "freetype" when the system rasteriser works (probed once), else "none".
const char* morvex_emoji_backend_name(void);
int         morvex_emoji_backend_available(void);

/// The system rasteriser: the colour emoji font through FreeType and HarfBuzz.
int         morvex_emoji_render_freetype(const char* sequence, size_t length, int pixel_height, MorvexEmojiImage* image);
const char* morvex_emoji_freetype_name(void);

//---- the flag sheet: 26 x 26 cells, row the first letter, column the second ----------------------------------
int morvex_emoji_flags_load(const char* path);
int morvex_emoji_flags_available(void);
/// Letters A-Z or a-z; anything else gives 0.
int morvex_emoji_flags_has(char first, char second);
/// 1 when the sequence is exactly two regional indicators, with their upper-case letters.
int morvex_emoji_flags_code(const char* sequence, size_t length, char* first, char* second);
int morvex_emoji_flags_render(char first, char second, int pixel_height, MorvexEmojiImage* image);

}  // extern "C"

/// The alpha-weighted box filter that scales an RGBA picture (straight
/// alpha, stride 4 x src_w) to out_w x out_h into out (4 x out_w x out_h bytes).
void morvex_emoji_box_scale(const uint8_t* src, int src_w, int src_h, int stride, uint8_t* out, int out_w, int out_h);

/// Tests: the colour emoji font the rasteriser opens on its first call
/// (null: "assets/fonts/NotoColorEmoji.ttf" beside the executable).
void morvex_emoji_freetype_set_font_path(const char* path);
