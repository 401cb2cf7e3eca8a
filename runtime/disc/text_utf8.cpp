// text_utf8.cpp - the well-formed UTF-8 test (see the header).
#include "disc/text_utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Walks the bytes once, one character per step: the lead byte fixes the length and the first bits,
// each continuation byte adds six more, and the finished code point is range-checked. The first
// failure returns false; an empty view is valid.
bool psx_utf8_valid(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            i++;
            while (n - i >= 8) {   // plain ASCII, eight bytes at a time
                uint64_t word;
                std::memcpy(&word, p + i, 8);
                // i stays put, so the outer loop takes the ASCII bytes before the high one singly.
                if ((word & 0x8080808080808080ull) != 0) break;
                i += 8;
            }
            continue;
        }
        size_t len;
        uint32_t cp;
        // C0 and C1 are left out because they could only begin overlong forms.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; k++) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused here as overlong.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}
