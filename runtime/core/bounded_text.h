// bounded_text.h - the appender of the diagnostic reports that are written
// as text into a caller's buffer (lockstep divergences, interpreter probes).
//
// Every put writes what fits and keeps the text NUL-terminated; a piece that
// does not fit is cut at the buffer's end and nothing is written after it, so
// a short buffer always holds a prefix of what a large one would. A null
// buffer or a size of 0 writes nothing. Item loops test psx_text_room against
// their margin so that the closing brackets normally fit. `need` counts on
// past a cut, so a caller may report the length the whole text takes.
#pragma once
#include <cstddef>

struct PsxBoundedText {
    char*  buf;
    size_t size;
    size_t len;   // bytes written, NUL excluded; < size while size > 0
    bool   cut;   // a piece did not fit (or could not be formatted)
    size_t need;  // bytes the whole text takes, NUL excluded
};

PsxBoundedText psx_text_open(char* buf, size_t size);
void psx_text_put(PsxBoundedText* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Bytes still free, the terminator's included (0 once cut or without a buffer).
static inline size_t psx_text_room(const PsxBoundedText* t) { return t->cut ? 0 : t->size - t->len; }
