// diag_common.cpp - the text builder, the JSON escape and the ring
// allocation that the diagnostics files share (see diag_internal.h).
#include "diag/diag_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

DiagText diag_text(char* buf, size_t cap, size_t reserve)
{
    DiagText t{buf, cap, 0, reserve};
    if (buf != nullptr && cap > 0) buf[0] = '\0';
    return t;
}

// Room a piece may fill: everything but the reserve and the terminator.
static size_t room(const DiagText* t)
{
    const size_t keep = t->reserve + 1;
    return (t->buf == nullptr || t->cap < t->len + keep) ? 0 : t->cap - t->len - keep;
}

bool diag_put(DiagText* t, const char* fmt, ...)
{
    const size_t r = room(t);
    if (t->buf == nullptr || t->cap <= t->len) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(t->buf + t->len, r + 1, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) > r) {
        t->buf[t->len] = '\0';   // the partial piece is taken back
        return false;
    }
    t->len += static_cast<size_t>(n);
    return true;
}

bool diag_put_text(DiagText* t, const char* text, size_t n)
{
    if (n > room(t)) return false;
    for (size_t i = 0; i < n; i++) t->buf[t->len + i] = text[i];
    t->len += n;
    t->buf[t->len] = '\0';
    return true;
}

void diag_escape(char* dst, size_t cap, const char* src, size_t max_chars, char ctrl)
{
    if (dst == nullptr || cap == 0) return;
    size_t n = 0;
    const size_t limit = max_chars < cap - 1 ? max_chars : cap - 1;
    for (const char* p = src ? src : ""; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            if (n + 2 > limit) break;
            dst[n++] = '\\';
            dst[n++] = static_cast<char>(c);
        } else if (c < 0x20) {
            if (ctrl == 0) continue;
            if (n + 1 > limit) break;
            dst[n++] = ctrl;
        } else {
            if (n + 1 > limit) break;
            dst[n++] = static_cast<char>(c);
        }
    }
    dst[n] = '\0';
}

bool diag_ring_ready(void** slot, size_t bytes, bool* failed, const char* what)
{
    if (*slot != nullptr) return true;
    if (*failed) return false;
    // calloc of a large block maps fresh zero pages: they become resident
    // only as records reach them.
    *slot = std::calloc(1, bytes);
    if (*slot == nullptr) {
        *failed = true;
        std::fprintf(stderr, "vandrosel runtime: %s: cannot allocate its ring (%zu bytes); it records nothing\n",
                     what, bytes);
        return false;
    }
    return true;
}
