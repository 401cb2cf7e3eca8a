// font8.h - the 8 x 8 bitmap font of the save-state slot menu and the
// rewind strip: glyphs for the characters 32 (space) to 90 ('Z').
//
// Eight bytes per glyph from the top row down; bit 0 of a byte is the
// leftmost pixel. Read-only data, safe from any thread.
#pragma once
#include <cstdint>

inline constexpr int FONT8_FIRST = 32, FONT8_LAST = 90;
extern const uint8_t FONT8[FONT8_LAST - FONT8_FIRST + 1][8];

// The glyph a character is drawn with: lower-case letters as their
// capitals, anything outside 32..90 as '?'.
const uint8_t* font8_glyph(char c);
// The glyph of the code point at *text (UTF-8), moving *text past it; the
// typographic characters psx_screen_text_fold knows are drawn as their ASCII
// stand-ins. Null at the terminator.
const uint8_t* font8_next_glyph(const char** text);
// How many characters of a UTF-8 text draw as '?' for want of a glyph.
int font8_text_undrawable(const char* text);
