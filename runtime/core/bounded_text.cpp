// bounded_text.cpp - see bounded_text.h.
#include "core/bounded_text.h"

#include <cstdarg>
#include <cstdio>

PsxBoundedText psx_text_open(char* buf, size_t size)
{
    // A null or zero-size buffer starts out cut, so later puts only add to need and never touch
    // buf.
    PsxBoundedText t{buf, size, 0, buf == nullptr || size == 0, 0};
    if (!t.cut) buf[0] = '\0';
    return t;
}

void psx_text_put(PsxBoundedText* t, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    if (t->cut) {   // measured only
        const int n = std::vsnprintf(nullptr, 0, fmt, ap);
        va_end(ap);
        if (n > 0) t->need += static_cast<size_t>(n);
        return;
    }
    // Room includes the terminator: with size 8 and len 5 it is 3, so "abc" stores "ab", sets len
    // to 7 and raises need by 3.
    const size_t room = t->size - t->len;
    const int n = std::vsnprintf(t->buf + t->len, room, fmt, ap);
    va_end(ap);
    if (n > 0) t->need += static_cast<size_t>(n);
    if (n < 0) {
        // A failed format may leave partial bytes; terminating at the old len drops them.
        t->buf[t->len] = '\0';
        t->cut = true;
    } else if (static_cast<size_t>(n) >= room) {
        t->len = t->size - 1;   // vsnprintf filled the room and terminated it
        t->cut = true;
    } else {
        t->len += static_cast<size_t>(n);
    }
}
