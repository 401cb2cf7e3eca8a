// trace_ranges.cpp - the parser of trace address ranges ("lo,hi;lo,hi...")
// and the intro ordering-table hints. Nothing in this build calls either.
//
// A number is what strtoul with base 0 reads (decimal, 0x hex, 0 octal); a
// sign, a number without digits or one past 32 bits is an error. Both ends
// are made physical (AND 0x1FFFFFFF) and lo must be below hi. Blanks
// (isspace) may stand around every number and separator; a semicolon must be
// followed by another range. The capacity is tested before each store, so
// one range too many gives -2 with the array filled.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "psx_diag.h"

//---- trace ranges --------------------------------------------------------------------------------
static const char* skip_blanks(const char* p)
{
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// One unsigned number at p; the text after it in *end. False on an error.
static bool parse_number(const char* p, const char** end, uint32_t* out)
{
    p = skip_blanks(p);
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;   // no sign, and digits needed
    char* stop = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(p, &stop, 0);
    if (errno != 0 || stop == p || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    *end = skip_blanks(stop);
    return true;
}

int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* ranges, int capacity)
{
    if (text == nullptr || ranges == nullptr || capacity < 0) return -1;
    const char* p = skip_blanks(text);
    if (*p == '\0') return 0;
    int count = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        if (!parse_number(p, &p, &lo) || *p != ',') return -1;
        if (!parse_number(p + 1, &p, &hi)) return -1;
        lo &= 0x1FFFFFFF;
        hi &= 0x1FFFFFFF;
        if (lo >= hi) return -1;
        if (count >= capacity) return -2;
        ranges[count++] = {lo, hi};
        if (*p == '\0') return count;
        if (*p != ';') return -1;
        ++p;
    }
}

//---- intro ordering-table hints ------------------------------------------------------------------
static uint32_t s_wood_batch_ot, s_wood_batch_ot_code, s_wood_batch_ot_glow, s_wood_batch_ot_box;
static uint32_t s_sibling_ot_hint;

static bool hint_address_ok(uint32_t address)
{
    return (address & 3) == 0 && address >= 0x800F0000u && address <= 0x800F7FFFu;
}

void psx_qorm_note_wood_batch_ot(uint32_t address)
{
    if (hint_address_ok(address)) s_wood_batch_ot = address;
}

// A tag's four bytes in memory order spell "CODE", "GLOW" or "BOX_".
void psx_qorm_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag)
{
    if (!hint_address_ok(address)) return;
    s_wood_batch_ot = address;
    if (tag == 0x45444F43u) s_wood_batch_ot_code = address;
    else if (tag == 0x574F4C47u) s_wood_batch_ot_glow = address;
    else if (tag == 0x5F584F42u) s_wood_batch_ot_box = address;
}

uint32_t psx_qorm_wood_batch_ot(void)
{
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

void psx_qorm_note_sibling_ot_hint(uint32_t address)
{
    if (hint_address_ok(address)) s_sibling_ot_hint = address;
}

uint32_t psx_qorm_sibling_ot_hint(void) { return s_sibling_ot_hint; }
