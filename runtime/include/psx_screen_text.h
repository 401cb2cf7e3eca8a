// psx_screen_text.h - how the program's bitmap fonts read their texts: UTF-8
// decoded one code point at a time, and the few typographic characters the
// texts use folded to the ASCII character each font draws for them.
//
// The on-screen display, the save-state slot menu, the rewind strip and the
// software menu renderer draw fixed ASCII glyph sets; their texts are UTF-8
// (an em dash in "Rewind is off - enable it in Settings", say). Every one
// of them walks its text through psx_screen_text_next, so a character is
// one glyph however many bytes it takes. Header-only; safe from any thread.
#pragma once
#include <cstdint>

// The ASCII character drawn for a code point: itself for 32..126, the
// stand-in for the typographic characters below, 0 for anything else.
inline char psx_screen_text_fold(uint32_t cp)
{
    if (cp >= 32 && cp <= 126) return static_cast<char>(cp);
    switch (cp) {
    case 0x00A0: return ' ';    // no-break space
    case 0x00B7: return '.';    // middle dot
    case 0x00D7: return 'x';    // multiplication sign
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
        return '-';             // hyphens, dashes, minus
    case 0x2018: case 0x2019: case 0x2032: return '\'';
    case 0x201C: case 0x201D: case 0x2033: return '"';
    case 0x2022: case 0x2026: return '.';   // bullet, ellipsis
    case 0x2190: return '<';
    case 0x2192: return '>';
    default: return 0;
    }
}

// Decodes the code point at *p and moves *p past it. A byte that does not
// start a well-formed sequence (a stray continuation byte, an overlong or
// cut sequence, a surrogate) is one code point of its own, 0xFFFD, and only
// that byte is consumed, so a broken text can never skip its terminator.
// Returns 0 at the terminator without moving.
inline uint32_t psx_screen_text_next(const char** p)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(*p);
    const uint32_t b0 = s[0];
    if (b0 == 0) return 0;
    int n = 0;
    uint32_t cp = 0, min = 0;
    if (b0 < 0x80) {
        *p += 1;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        *p += 1;
        return 0xFFFD;
    }
    for (int i = 1; i <= n; i++) {
        if ((s[i] & 0xC0) != 0x80) {   // a terminator ends here too
            *p += 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *p += 1;
        return 0xFFFD;
    }
    *p += n + 1;
    return cp;
}
