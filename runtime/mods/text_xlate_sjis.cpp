// text_xlate_sjis.cpp - the translator's hook at guest function entries:
// the Shift_JIS record reader, the capture inventory, the replacement of
// argument registers by scratch copies of the translation, and the
// fixed-address passes (labels, in-place messages, separators).
//
// Design notes
//  (1) Every guest access goes byte by byte through the RAM rule: an address
//      is RAM when (a & 0x1F800000) == 0; a write elsewhere is dropped.
//  (2) The first copy of a call goes at (sp - 0x900) & ~7; every later copy
//      of the same call goes directly below the previous one, 8-aligned with
//      at least 2 bytes of gap, and is refused (the register keeps its value)
//      when it would start below physical 0x10000, where the kernel lives.
//      Every copy is entered in the scratch ring so that the hook never reads
//      its own copies back as game text.
//  (3) PSX_XLATE_LE and PSX_XLATE_ALLOW_NUL are read once, at first use.
#include <cstdlib>
#include <cstring>

#include "mods/text_xlate.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "psx_mods.h"

namespace xlate {

//---- guest RAM, see (1) --------------------------------------------------------------------------
static inline bool is_ram(uint32_t a) { return (a & 0x1F800000u) == 0; }
// Dropping the segment bits makes 0x00012345, 0x80012345 and 0xA0012345 the same byte, and the RAM
// mask folds mirrors: with a mask of 0x1FFFFF, 0x80212345 also lands on 0x012345.
static inline uint32_t ram_index(uint32_t a) { return a & g_psx_ram_mask & 0x1FFFFFFFu; }
// No RAM test here: an address outside RAM would be folded onto an unrelated RAM byte, so callers
// test is_ram first.
static inline uint8_t rd(const uint8_t* ram, uint32_t a) { return ram[ram_index(a)]; }
static inline void wr(uint8_t* ram, uint32_t a, uint8_t v)
{
    if (is_ram(a)) ram[ram_index(a)] = v;
}
static void bless(uint8_t* ram, uint32_t a, uint32_t n)
{
    // The bytes may wrap at the mask; bless them as one run only when they do not.
    if (n == 0 || !is_ram(a) || ram_index(a) + n > g_psx_ram_mask + 1u) return;
    // The pointer leads to the live RAM bytes, so the passes below write their text first and
    // bless it afterwards.
    dirty_ram_text_bless(a & 0x1FFFFFFFu, ram + ram_index(a), n);
}

static inline bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
static inline bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

static int s_env_le = -1, s_env_allow_nul = -1;   // see (3)
static bool env_on(const char* name, int* cache)
{
    // The cache holds -1 until the first look, then 0 or 1. Only the first character of the
    // variable counts, so "1" and "10" both switch it on, while "true" does not.
    if (*cache < 0) {
        const char* e = std::getenv(name);
        *cache = (e != nullptr && e[0] == '1') ? 1 : 0;
    }
    return *cache != 0;
}

bool sj_first_byte_textish(uint8_t b)
{
    // Refuses control bytes, 0x80, 0xA0 and 0xFD to 0xFF. The last range joins the halfwidth
    // katakana (0xA1 to 0xDF) and the upper lead bytes (0xE0 to 0xFC).
    return (b >= 0x20 && b <= 0x7E) || (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFC);
}

// Copies the bytes at v up to, not including, the terminator. The buffer must hold 512 bytes and
// may be partly overwritten even on failure, while length and term are set only on success.
// Running out of RAM ends the record as TERM_NUL.
bool sj_read_record(const uint8_t* ram, uint32_t v, uint8_t* buffer, uint32_t* length, int32_t* term)
{
    if (!is_ram(v) || !sj_first_byte_textish(rd(ram, v))) return false;
    uint32_t i = 0, k = 0, pairs = 0, chars = 0;
    int32_t t = TERM_NUL;
    for (;;) {
        // i and k advance together, so a terminator must turn up at offset 511 or earlier; the
        // longest accepted record is 511 bytes.
        if (i > 511) return false;
        const uint32_t a = v + i;
        if (!is_ram(a)) break;
        const uint8_t b = rd(ram, a);
        if (b == 0x00) break;
        const bool next_ram = is_ram(a + 1);
        if (b == 0xFF && next_ram && rd(ram, a + 1) == 0xFF) {
            t = TERM_FFFF;
            break;
        }
        // Pairs are consumed whole so that a trail byte is not judged as a character of its own. A
        // lead byte without a valid trail falls through and is copied as a single byte.
        if (is_lead(b) && next_ram && is_trail(rd(ram, a + 1))) {
            if (k + 2 > 512) return false;
            buffer[k++] = b;
            buffer[k++] = rd(ram, a + 1);
            i += 2;
            pairs++;
            chars++;
            continue;
        }
        if (k + 1 > 512) return false;
        buffer[k++] = b;
        i++;
        if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) chars++;
    }
    // Drops data that only happens to look like text. One pair plus one letter (pairs 1, chars 2)
    // is refused; two pairs, or three ASCII letters, pass.
    if (pairs <= 1 && chars <= 2) return false;
    *length = k;
    *term = t;
    return true;
}

// Decides whether a record looks enough like Japanese text to be listed. p counts all pairs, n
// those whose lead byte is in the common kana, symbol and kanji rows, b the bytes of those, and k
// the pairs with lead 0x83, or with lead 0x82 and a trail from 0x4F up.
bool sj_capture_worthy(const uint8_t* s, uint32_t len)
{
    if (len <= 3) return false;
    uint32_t p = 0, n = 0, b = 0, k = 0, i = 0;
    while (i + 2 <= len) {
        const uint8_t lead = s[i], trail = s[i + 1];
        if (is_lead(lead) && is_trail(trail)) {
            p++;
            if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)) {
                n++;
                b += 2;
            }
            if (lead == 0x83 || (lead == 0x82 && trail > 0x4E)) k++;
            i += 2;
        } else {
            i++;
        }
    }
    // At least four fifths of the pairs must be common ones, and they must fill half the record.
    // Three katakana pairs with 4 ASCII bytes pass (2 * 6 >= 10); with 7 ASCII bytes they fail (12
    // < 13).
    return k >= 2 && p >= 1 && 5 * n >= 4 * p && 2 * b >= len;
}

//---- encoders ------------------------------------------------------------------------------------
// One UTF-8 character from s at *i; -1 for a byte that does not start one.
static int32_t utf8_next(const std::string& s, size_t* i)
{
    const size_t n = s.size(), at = *i;
    const uint8_t c = static_cast<uint8_t>(s[at]);
    if (c < 0x80) {
        *i = at + 1;
        return c;
    }
    if ((c & 0xE0) == 0xC0 && at + 1 < n) {
        *i = at + 2;
        return (c & 0x1F) << 6 | (static_cast<uint8_t>(s[at + 1]) & 0x3F);
    }
    // Continuation bytes are masked, not checked. Four-byte sequences have no case here, so each
    // of their bytes yields -1 in turn and one such character becomes four fullwidth spaces.
    if ((c & 0xF0) == 0xE0 && at + 2 < n) {
        *i = at + 3;
        return (c & 0x0F) << 12 | (static_cast<uint8_t>(s[at + 1]) & 0x3F) << 6 | (static_cast<uint8_t>(s[at + 2]) & 0x3F);
    }
    *i = at + 1;
    return -1;
}

static uint16_t punctuation(int32_t c)
{
    // '#', '\' and '^' are deliberately listed as the fullwidth space 0x8140, the same as the
    // default.
    switch (c) {
    case 0x21: return 0x8149; case 0x22: return 0x8168; case 0x23: return 0x8140;
    case 0x24: return 0x8190; case 0x25: return 0x8193; case 0x26: return 0x8195;
    case 0x27: return 0x8166; case 0x28: return 0x8169; case 0x29: return 0x816A;
    case 0x2A: return 0x8196; case 0x2B: return 0x817B; case 0x2C: return 0x8143;
    case 0x2D: return 0x817C; case 0x2E: return 0x8144; case 0x2F: return 0x815E;
    case 0x3A: return 0x8146; case 0x3B: return 0x8147; case 0x3C: return 0x8183;
    case 0x3D: return 0x8181; case 0x3E: return 0x8184; case 0x3F: return 0x8148;
    case 0x40: return 0x8197; case 0x5B: return 0x816D; case 0x5C: return 0x8140;
    case 0x5D: return 0x816E; case 0x5E: return 0x8140; case 0x5F: return 0x8151;
    default: return 0x8140;
    }
}

// The fullwidth Shift_JIS code of a character (-1, undecodable: 0x8140).
static uint16_t fullwidth(int32_t c)
{
    // Folds the Unicode fullwidth forms onto ASCII first: U+FF21 becomes 0x41, then 0x8260. What
    // has no case below, such as kana, '{' or the space itself, ends as 0x8140.
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(0x8281 + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<uint16_t>(0x824F + (c - '0'));
    if (c >= 0x21 && c <= 0x5F) return punctuation(c);
    return 0x8140;
}

static inline void put_le(std::vector<uint8_t>& out, uint16_t code)
{
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(code >> 8));
}

void sj_transcode(const std::string& text, std::vector<uint8_t>& out)
{
    const bool le = env_on("PSX_XLATE_LE", &s_env_le);
    size_t i = 0;
    while (i < text.size()) {
        const int32_t c = utf8_next(text, &i);
        // Line controls stay single bytes here; replace() expands them once it knows the
        // terminator.
        if (c == 0x0A || c == 0x0C || c == 0x0D) {
            out.push_back(static_cast<uint8_t>(c));
            continue;
        }
        const uint16_t code = fullwidth(c);
        if (le) {
            put_le(out, code);
        } else {
            out.push_back(static_cast<uint8_t>(code >> 8));
            out.push_back(static_cast<uint8_t>(code));
        }
    }
}

// The label encoder: at most room bytes of codes (low byte first), then
// fullwidth spaces while two more bytes fit.
static std::vector<uint8_t> label_encode(const std::string& text, uint32_t room)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size() && out.size() + 2 <= room) put_le(out, fullwidth(utf8_next(text, &i)));
    while (out.size() + 2 <= room) put_le(out, 0x8140);
    return out;
}

static std::vector<uint8_t> message_encode(const std::string& text)
{
    // Every unit, controls included, is two bytes stored low byte first, so the size is always
    // even and sj_message_pass can trim by two without splitting a code.
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size()) {
        const int32_t c = utf8_next(text, &i);
        if (c == 0x0A) put_le(out, 0xFFFE);
        else if (c == 0x0C) put_le(out, 0xFC30);
        else if (c == 0x0D) put_le(out, 0xFC10);
        else put_le(out, fullwidth(c));
    }
    return out;
}

//---- the fixed-address passes --------------------------------------------------------------------
static bool bytes_match(const uint8_t* ram, uint32_t a, const std::vector<uint8_t>& src)
{
    for (size_t i = 0; i < src.size(); i++)
        if (rd(ram, a + static_cast<uint32_t>(i)) != src[i]) return false;
    return true;
}

// Writes each label once its source bytes are in RAM. Labels whose bytes do not match yet are
// counted as due, and the hook calls this pass again while that count is above zero. It takes
// g_mtx itself, so the caller must not hold it.
void sj_label_pass(void)
{
    uint8_t* ram = memory_get_ram_ptr();
    std::lock_guard<std::mutex> lock(g_mtx);
    int32_t due = 0;
    for (GlyphLabel& l : g_glyph_labels) {
        if (l.applied || l.text.empty() || l.width == 0) continue;
        if (!is_ram(l.addr) || !is_ram(l.addr + l.width - 1) || !bytes_match(ram, l.addr, l.src)) {
            due++;
            continue;
        }
        // An odd width is rounded down, which leaves the last byte of the field untouched.
        const std::vector<uint8_t> out = label_encode(l.text, l.width & ~1u);
        if (out.empty()) {
            due++;
            continue;
        }
        for (size_t i = 0; i < out.size(); i++) wr(ram, l.addr + static_cast<uint32_t>(i), out[i]);
        bless(ram, l.addr, static_cast<uint32_t>(out.size()));
        l.applied = true;
    }
    g_glyph_pending.store(due, std::memory_order_relaxed);
}

void sj_message_pass(void)
{
    uint8_t* ram = memory_get_ram_ptr();
    std::lock_guard<std::mutex> lock(g_mtx);
    int32_t due = 0;
    for (MsgInplace& m : g_msg_inplace) {
        if (m.applied || m.text.empty() || m.src.empty()) continue;
        const uint32_t s = static_cast<uint32_t>(m.src.size());
        if (!is_ram(m.ram_addr) || !is_ram(m.ram_addr + s - 1) || !bytes_match(ram, m.ram_addr, m.src)) {
            due++;
            continue;
        }
        std::vector<uint8_t> out = message_encode(m.text);
        while (out.size() > s) out.resize(out.size() - 2);
        // The text is not empty, so the encoder gave at least one code; only a one-byte source
        // trims it away. Marking the message applied takes it out of the pending count.
        if (out.empty()) {
            m.applied = true;
            continue;
        }
        // Padding puts the terminator right behind the source length instead of behind a shorter
        // text. With a 10-byte source, "Hi" encodes to 4 bytes, is padded to 10, and the
        // terminator goes to offset 10.
        if (m.term != TERM_NONE)
            while (out.size() + 2 <= s) put_le(out, 0x8140);
        const uint32_t r = static_cast<uint32_t>(out.size());
        for (uint32_t i = 0; i < r; i++) wr(ram, m.ram_addr + i, out[i]);
        if (m.term == TERM_FFFF) {
            wr(ram, m.ram_addr + r, 0xFF);
            wr(ram, m.ram_addr + r + 1, 0xFF);
        } else if (m.term == TERM_NUL) {
            wr(ram, m.ram_addr + r, 0x00);
        }
        bless(ram, m.ram_addr, r + 2);
        m.applied = true;
    }
    g_msg_inplace_pending.store(due, std::memory_order_relaxed);
}

void sj_separator_pass(void)
{
    uint8_t* ram = memory_get_ram_ptr();
    std::lock_guard<std::mutex> lock(g_mtx);
    int32_t due = 0;
    for (MsgSep& p : g_msg_seps) {
        if (p.done) continue;
        // 0x40 0x81 is the fullwidth space stored low byte first. It is overwritten by the
        // two-byte 0xFFFF end mark, so one record becomes two at this spot.
        if (!is_ram(p.addr) || !is_ram(p.addr + 1) || rd(ram, p.addr) != 0x40 || rd(ram, p.addr + 1) != 0x81) {
            due++;
            continue;
        }
        wr(ram, p.addr, 0xFF);
        wr(ram, p.addr + 1, 0xFF);
        bless(ram, p.addr, 2);
        p.done = true;
    }
    g_msg_sep_pending.store(due, std::memory_order_relaxed);
}

//---- the hook ------------------------------------------------------------------------------------
static bool in_scratch(uint32_t v)
{
    for (uint32_t i = 0; i < SCRATCH_RING; i++) {
        const uint32_t s = g_scratch_ring[i].load(std::memory_order_relaxed);
        // The subtraction is unsigned, so an address below s wraps to a huge value and fails the
        // test. The window covers the longest copy, 512 bytes, with its terminator, so pointers
        // into the middle of a copy are recognised too.
        if (s != 0 && v - s < 516u) return true;
    }
    return false;
}

static bool starts_string(const uint8_t* ram, uint32_t v)
{
    // A record counts as a start when the byte before it ends another string or lies outside RAM.
    // This keeps pointers into the middle of a text out of the inventory.
    if (!is_ram(v - 1) || rd(ram, v - 1) == 0x00) return true;
    return is_ram(v - 2) && rd(ram, v - 2) == 0xFF && rd(ram, v - 1) == 0xFF;
}

static void capture(const uint8_t* ram, const uint8_t* rec, uint32_t len, int32_t term, uint64_t h, uint32_t v,
                    uint32_t pc, uint32_t ra)
{
    if (!starts_string(ram, v) || !sj_capture_worthy(rec, len)) return;
    std::lock_guard<std::mutex> lock(g_mtx);
    auto it = g_inv.find(h);
    // A known text only gets its count and latest place updated; its bytes, terminator and frame
    // stay those of the first sighting.
    if (it != g_inv.end()) {
        it->second.count++;
        it->second.addr = v;
        it->second.pc = pc;
        it->second.ra = ra;
        return;
    }
    // A full inventory turns away new texts, while those already listed keep counting.
    if (g_inv.size() >= INV_MAX) return;
    CaptureRecord r{};
    // At most 96 bytes are kept for display; length still holds the full size.
    r.stored = static_cast<uint8_t>(len < 96 ? len : 96);
    std::memcpy(r.bytes, rec, r.stored);
    r.length = static_cast<uint16_t>(len);
    r.addr = v;
    r.pc = pc;
    r.ra = ra;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.count = 1;
    r.term = term;
    r.in_table = g_table.count(h) != 0;
    g_inv.emplace(h, r);
}

// Control bytes other than line feed and 0x10 refuse a 0x00-ended record.
static bool control_free(const uint8_t* rec, uint32_t len)
{
    uint32_t i = 0;
    while (i < len) {
        const uint8_t b = rec[i];
        if (is_lead(b)) {
            // A lead byte at the very end passes. One followed by a non-trail byte is stepped over
            // alone, so in 0x81 0x05 the 0x05 is still examined and refuses the record.
            if (i + 1 >= len) break;
            if (is_trail(rec[i + 1])) {
                i += 2;
                continue;
            }
        }
        if (b >= 0x01 && b <= 0x1F && b != 0x0A && b != 0x10) return false;
        i++;
    }
    return true;
}

// Replaces the register's record by a scratch copy of its translation;
// *prev is the call's previous copy (0: none yet), see (2).
static void replace(CPUState* cpu, int reg, uint8_t* ram, const uint8_t* rec, uint32_t len, int32_t term, uint64_t h,
                    uint32_t* prev)
{
    std::string text;
    int32_t entry_term;
    {
        // The text is copied out so that the lock can be released before encoding; a reload may
        // change the table afterwards.
        std::lock_guard<std::mutex> lock(g_mtx);
        auto it = g_table.find(h);
        if (it == g_table.end()) return;
        text = it->second.text;
        entry_term = it->second.term;
    }
    if (term == TERM_NUL && !env_on("PSX_XLATE_ALLOW_NUL", &s_env_allow_nul) && !control_free(rec, len)) return;
    std::vector<uint8_t> enc;
    sj_transcode(text, enc);
    // The table entry's terminator wins unless it is TERM_NUL; then the game's own record decides.
    const int32_t out_term = entry_term != TERM_NUL ? entry_term : term;
    std::vector<uint8_t> out;
    out.reserve(enc.size() + 8);
    // A byte-wise scan is enough because both halves of every code from fullwidth() are 0x40 or
    // above, so none can be mistaken for a control. A line feed is written only for copies ended
    // by 0xFFFF.
    for (uint8_t b : enc) {
        if (b == 0x0A) {
            if (out_term == TERM_FFFF) {
                out.push_back(0xFE);
                out.push_back(0xFF);
            }
        } else if (b == 0x0C) {
            out.push_back(0x30);
            out.push_back(0xFC);
        } else if (b == 0x0D) {
            out.push_back(0x10);
            out.push_back(0xFC);
        } else {
            out.push_back(b);
        }
    }
    const uint32_t n = static_cast<uint32_t>(out.size());
    const uint32_t sp = cpu->gpr[29];
    if (n < 1 || n > 512 || sp < 0x80001000u || !is_ram(sp - 0x900)) return;
    uint32_t scratch;
    if (*prev == 0) {
        scratch = (sp - 0x900) & ~7u;
    } else {
        const uint32_t need = n + 2 + 2;   // the copy, its terminator, the gap
        // Checked before subtracting, so the difference cannot wrap. For example, with *prev at
        // 0x801FF700 and n = 20, need is 24 and the copy starts at 0x801FF6E8; its text and
        // terminator end at 0x801FF6FD, two bytes short of the previous copy.
        if ((*prev & 0x1FFFFFFFu) < need + 0x10000u) return;
        scratch = (*prev - need) & ~7u;
        if ((scratch & 0x1FFFFFFFu) < 0x10000u) return;
    }
    const uint32_t end = scratch + n;
    if (!is_ram(scratch) || !is_ram(end + 2)) return;
    for (uint32_t i = 0; i < n; i++) wr(ram, scratch + i, out[i]);
    if (out_term == TERM_FFFF) {
        wr(ram, end, 0xFF);
        wr(ram, end + 1, 0xFF);
    } else {
        wr(ram, end, 0x00);
    }
    // The position only grows and is reduced to a slot, so a new copy overwrites the oldest entry.
    const uint32_t slot = g_scratch_pos.fetch_add(1, std::memory_order_relaxed) % SCRATCH_RING;
    g_scratch_ring[slot].store(scratch, std::memory_order_relaxed);
    // Only the register changes; the game's original text stays as it was in RAM.
    cpu->gpr[reg] = scratch;
    *prev = scratch;
    g_hits.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace xlate

using namespace xlate;

void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc)
{
    const bool cap = g_capture_on.load(std::memory_order_relaxed);
    const bool apply = g_apply_armed.load(std::memory_order_relaxed);
    if (!cap && !apply) return;
    uint8_t* ram = memory_get_ram_ptr();
    const uint64_t n = g_calls.fetch_add(1, std::memory_order_relaxed);
    // n is the count before this call, so the passes run on the very first counted call and then
    // every 512th, each only while something is pending.
    if (apply && n % 512 == 0) {
        if (g_glyph_pending.load(std::memory_order_relaxed) > 0) sj_label_pass();
        if (g_msg_inplace_pending.load(std::memory_order_relaxed) > 0) sj_message_pass();
        if (g_msg_sep_pending.load(std::memory_order_relaxed) > 0) sj_separator_pass();
    }
    uint8_t rec[512];
    // Starts at zero for each call, so a later call with the same sp places its first copy at the
    // same address, over the earlier one.
    uint32_t prev = 0;
    // Registers 4 to 7 are a0 to a3, the MIPS argument registers.
    for (int reg = 4; reg <= 7; reg++) {
        const uint32_t v = cpu->gpr[reg];
        // The cheap tests come first, as most calls pass plain numbers or pointers to other data
        // here.
        if (!is_ram(v) || !sj_first_byte_textish(rd(ram, v)) || in_scratch(v)) continue;
        uint32_t len = 0;
        int32_t term = TERM_NUL;
        if (!sj_read_record(ram, v, rec, &len, &term)) continue;
        // The hash covers the bytes without the terminator and is the key of both the inventory
        // and the translation table.
        const uint64_t h = record_hash(rec, len);
        if (cap) capture(ram, rec, len, term, h, v, pc, cpu->gpr[31]);
        if (apply) replace(cpu, reg, ram, rec, len, term, h, &prev);
    }
}
