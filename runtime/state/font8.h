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
