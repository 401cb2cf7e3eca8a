// morvex_emoji.cpp - the emoji sequence scanner and the dispatch between
// the flag sheet and the system rasteriser.
//
// Design notes
//  (1) An element is a keycap (a base with U+20E3, optionally after
//      U+FE0F), a regional-indicator pair or single, a presentation emoji
//      (with one U+FE0F, one skin tone and a tag run closed by U+E007F), or
//      a text-style emoji followed directly by U+FE0F (with one skin tone).
//      A sequence joins elements with U+200D; a joiner without an element
//      after it is not part of it.
//  (2) The decoder takes 1- to 4-byte forms and checks only that the
//      continuation bytes are 0x80..0xBF; anything else is U+FFFD of one
//      byte, so the scan never stalls.
// Sections: decoding, classes, elements, the scan, dispatch.
#include "views/morvex_emoji.h"

#include <cstdlib>
#include <cstring>

namespace {

//---- decoding, see (2) ----------------------------------------------------------------------------------------
struct Cp {
    // U+FFFD for a malformed byte. A zero byte inside the text also gives 0 here, so the end has
    // to be recognised by len.
    uint32_t cp;
    size_t   len;   // 0 at the end of the text
};

// Bounded by length, not by a terminator. E2 83 A3 starts with 2, becomes 0x83 after the second
// byte and 0x20E3 after the third.
Cp decode(const char* text, size_t length, size_t pos)
{
    if (pos >= length) return {0, 0};
    const uint8_t b = static_cast<uint8_t>(text[pos]);
    size_t   n = 0;
    uint32_t cp = 0;
    if (b < 0x80) return {b, 1};
    if (b >= 0xC0 && b <= 0xDF) n = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF7) n = 4, cp = b & 0x07;
    else return {0xFFFD, 1};
    // A character cut off by the end of the text uses up one byte; the bytes left over are then
    // decoded on their own, each as U+FFFD.
    if (pos + n > length) return {0xFFFD, 1};
    for (size_t i = 1; i < n; i++) {
        const uint8_t c = static_cast<uint8_t>(text[pos + i]);
        // Uses up the lead byte alone, so a valid character right behind it is kept: E2 41 gives
        // U+FFFD and then "A".
        if (c < 0x80 || c > 0xBF) return {0xFFFD, 1};
        cp = cp << 6 | (c & 0x3F);
    }
    return {cp, n};
}

//---- classes ----------------------------------------------------------------------------------------------------
struct Range {
    uint32_t lo, hi;
};

// Code points that form an element without a selector. The range from 0x1F300 to 0x1F64F includes
// the skin tones, so a tone standing alone is an element as well.
const Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points that stay ordinary text unless U+FE0F follows; adding one here does not make it an
// emoji by itself.
const Range kTextStyle[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// Both ends of a range are inclusive. The search is linear, so the order of the rows does not
// matter.
template <size_t N>
bool in(const Range (&table)[N], uint32_t cp)
{
    for (const Range& r : table)
        if (cp >= r.lo && cp <= r.hi) return true;
    return false;
}

constexpr uint32_t kVs16 = 0xFE0F, kKeycap = 0x20E3, kZwj = 0x200D, kCancelTag = 0xE007F;
bool keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
// Stops one short of U+E007F, the terminator, which element tests separately.
bool tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

//---- elements, see (1) ----------------------------------------------------------------------------------------
// The byte length of the element at pos, 0 when none starts there.
size_t element(const char* text, size_t length, size_t pos)
{
    const Cp first = decode(text, length, pos);
    if (first.len == 0) return 0;
    // Marks the end of what has been accepted; next only peeks from there, so a code point that
    // does not fit is left for the following element.
    size_t at = pos + first.len;
    auto   next = [&] { return decode(text, length, at); };
    if (keycap_base(first.cp)) {
        Cp c = next();
        if (c.cp == kVs16 && c.len > 0) {
            at += c.len;
            c = next();
        }
        // Without the closing U+20E3 nothing matches, which keeps plain digits, "#" and "*" as
        // text. "1" with U+FE0F and U+20E3 is 1 + 3 + 3 = 7 bytes; "12" gives 0.
        return c.cp == kKeycap && c.len > 0 ? at + c.len - pos : 0;
    }
    if (regional(first.cp)) {
        const Cp c = next();
        // Pairs from the left: of three indicators the first two make 8 bytes and the third
        // becomes a 4-byte element of its own. Whether the pair names a real flag is not checked
        // here.
        return c.len > 0 && regional(c.cp) ? at + c.len - pos : at - pos;
    }
    if (in(kPresentation, first.cp)) {
        Cp c = next();
        if (c.len > 0 && c.cp == kVs16) at += c.len, c = next();
        // A tone as the first code point does not absorb a second one, so two tones in a row are
        // two elements.
        if (c.len > 0 && skin_tone(c.cp) && !skin_tone(first.cp)) at += c.len, c = next();
        if (c.len > 0 && tag(c.cp)) {   // a tag run counts only when it is closed
            // Runs ahead while at stays put, and is taken over only at U+E007F. A base with five
            // tags and the terminator is 7 x 4 = 28 bytes; with the terminator absent the element
            // ends before the tags.
            size_t run = at;
            for (Cp t = c; t.len > 0 && (tag(t.cp) || t.cp == kCancelTag); t = decode(text, length, run)) {
                run += t.len;
                if (t.cp == kCancelTag) {
                    at = run;
                    break;
                }
            }
        }
        return at - pos;
    }
    if (in(kTextStyle, first.cp)) {
        Cp c = next();
        // U+00A9 alone returns 0, while with U+FE0F it is 2 + 3 = 5 bytes.
        if (c.len == 0 || c.cp != kVs16) return 0;
        at += c.len;
        c = next();
        if (c.len > 0 && skin_tone(c.cp)) at += c.len;
        return at - pos;
    }
    return 0;
}

}  // namespace

//---- the scan ---------------------------------------------------------------------------------------------------
extern "C" int morvex_emoji_scan(const char* text, size_t length, size_t start, size_t* out_start, size_t* out_length)
{
    // The outputs are written only when a sequence is found. Both are byte counts, and out_start
    // is relative to text, not to start, so the next search can begin at their sum.
    if (text == nullptr || out_start == nullptr || out_length == nullptr) return 0;
    for (size_t pos = start; pos < length;) {
        const size_t e = element(text, length, pos);
        if (e == 0) {
            // At least 1 while pos is below length, which guarantees that the loop ends.
            pos += decode(text, length, pos).len;
            continue;
        }
        size_t end = pos + e;
        // Takes a joiner and the element behind it together or not at all. Three 4-byte emoji with
        // two joiners give 4 + 3 + 4 + 3 + 4 = 18 bytes; after one emoji and a trailing joiner the
        // length stays 4.
        for (;;) {
            const Cp j = decode(text, length, end);
            if (j.len == 0 || j.cp != kZwj) break;
            const size_t more = element(text, length, end + j.len);
            if (more == 0) break;
            end += j.len + more;
        }
        *out_start = pos;
        *out_length = end - pos;
        return 1;
    }
    return 0;
}

//---- dispatch ---------------------------------------------------------------------------------------------------
namespace {
// The rasteriser's availability, found out on first use and kept for the rest of the process.
bool s_probed, s_available;

bool probe(void)
{
    if (!s_probed) {
        // Set before the trial, so a failure is remembered as well and not tried again.
        s_probed = true;
        MorvexEmojiImage img{};
        s_available = morvex_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &img) != 0;
        // Reached on failure too; img starts out cleared, and freeing a null pointer does nothing.
        morvex_emoji_free(&img);
    }
    return s_available;
}
}  // namespace

extern "C" {

int morvex_emoji_render(const char* sequence, size_t length, int pixel_height, MorvexEmojiImage* image)
{
    // Rejected arguments leave the image as it was. Past this point it is cleared without being
    // freed, so pixels it still owns must be released by the caller beforehand.
    if (sequence == nullptr || length == 0 || pixel_height <= 0 || image == nullptr) return 0;
    *image = MorvexEmojiImage{};
    char a = 0, b = 0;
    // Flags the sheet has are drawn from it without consulting probe, so they do not depend on the
    // rasteriser. A code the sheet lacks goes on to the rasteriser, but a failed sheet render is
    // returned as it is.
    if (morvex_emoji_flags_code(sequence, length, &a, &b) != 0 && morvex_emoji_flags_has(a, b) != 0)
        return morvex_emoji_flags_render(a, b, pixel_height, image);
    return probe() ? morvex_emoji_render_freetype(sequence, length, pixel_height, image) : 0;
}

void morvex_emoji_free(MorvexEmojiImage* image)
{
    if (image == nullptr) return;
    // The pixels must come from malloc or its relatives. Clearing the struct afterwards makes a
    // second call on the same image harmless.
    std::free(image->pixels);
    *image = MorvexEmojiImage{};
}

// Describes the rasteriser alone: flags from the sheet can still be drawn when this says "none".
// The first call may trigger the trial render.
const char* morvex_emoji_backend_name(void) { return probe() ? "freetype" : "none"; }
int         morvex_emoji_backend_available(void) { return probe() ? 1 : 0; }

}  // extern "C"
