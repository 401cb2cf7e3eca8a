// launcher_text.h - the small text helpers every launcher module shares:
// ASCII case-blind comparison and the bounded copy into a fixed buffer.
//
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstring>

/// Equality of two texts ignoring ASCII case; a null text equals nothing.
inline bool launcher_streq_ci(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

/// Copies src (null: empty) into dst of cap bytes, cut and always
/// terminated; nothing for a null dst or a cap of 0.
inline void launcher_copy(char* dst, size_t cap, const char* src)
{
    if (dst == nullptr || cap == 0) return;
    size_t n = src != nullptr ? std::strlen(src) : 0;
    if (n >= cap) n = cap - 1;
    if (n > 0) std::memmove(dst, src, n);
    dst[n] = '\0';
}

template <size_t N>
inline void launcher_copy(char (&dst)[N], const char* src)
{
    launcher_copy(dst, N, src);
}

/// True when text is null or empty.
inline bool launcher_empty(const char* text) { return text == nullptr || text[0] == '\0'; }
