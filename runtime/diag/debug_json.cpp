// debug_json.cpp - the debug server's request-key readers and the helpers
// the command families share: JSON string escaping, word arrays, the
// thread-trace entry, the function-trace selection and the PC probe's list.
//
// Design notes
//  (1) There is no JSON parser: a key is found as its quoted name anywhere
//      in the line (the first occurrence, so "lo" is not found inside
//      "flo", but a string value "lo" earlier in the line is), and its value
//      is read from just after it. Clients write one flat object per line.
//  (2) A bare decimal number given where a text is expected becomes "0x..."
//      text, so an address key written as a decimal number and one written
//      as quoted hexadecimal are read by the same hexadecimal parse.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"

//---- request keys, see (1) -----------------------------------------------------------------------
// The first character after "key" and the blanks and colons that follow it;
// null when the key is absent.
static const char* after_key(const char* line, const char* key)
{
    if (line == nullptr || key == nullptr) return nullptr;
    char needle[132];
    // The precision limits the key to 127 characters, so with two quotes and the terminator it
    // needs at most 130 bytes. The needle is thus never cut, and n is its true length for the step
    // past the match.
    const int n = std::snprintf(needle, sizeof needle, "\"%.127s\"", key);
    // A length of two is just the quotes of an empty key, which would otherwise match the first
    // empty string in the line.
    if (n <= 2) return nullptr;
    const char* p = std::strstr(line, needle);
    if (p == nullptr) return nullptr;
    p += n;
    while (*p == ' ' || *p == ':') p++;
    return p;
}

// Returns def when the key is missing and also when its value isn't a number, so true or null read
// as def. A caller that must notice absence has to choose a def outside its valid range.
int json_get_int(const char* line, const char* key, int def)
{
    const char* p = after_key(line, key);
    if (p == nullptr) return def;
    // Steps over an opening quote, so "12" and 12 read alike.
    if (*p == '"') p++;
    if (!((*p >= '0' && *p <= '9') || *p == '-')) return def;
    errno = 0;
    // Base 0 takes the radix from the prefix: 0x10 is 16 and 010 is 8.
    const long long v = std::strtoll(p, nullptr, 0);
    // Values beyond int are held at its limits instead of wrapping: 5000000000 gives 2147483647.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Null means the key is absent; a key without a value gives an empty string, so callers that need
// content test the first character too. Longer text is cut to cap - 1 characters.
char* json_get_str(const char* line, const char* key, char* buf, size_t cap)
{
    if (buf == nullptr || cap == 0) return nullptr;
    const char* p = after_key(line, key);
    if (p == nullptr) return nullptr;
    size_t n = 0;
    buf[0] = '\0';
    if (*p == '\0' || *p == ',') return buf;
    if (*p == '"') {
        // Escapes are not decoded: a backslash is copied as it stands and the first quote ends the
        // text.
        for (p++; *p != '\0' && *p != '"' && n + 1 < cap; p++) buf[n++] = *p;
        buf[n] = '\0';
        return buf;
    }
    for (; *p != '\0' && *p != '}' && *p != ',' && *p != ' ' && n + 1 < cap; p++) buf[n++] = *p;
    buf[n] = '\0';
    bool digits = n > 0;
    for (size_t i = 0; i < n; i++) digits &= buf[i] >= '0' && buf[i] <= '9';
    // The number is computed before snprintf starts to overwrite buf, so reading from and writing
    // to the same buffer works. 4096 becomes "0x1000".
    if (digits) std::snprintf(buf, cap, "0x%llX", std::strtoull(buf, nullptr, 10));   // see (2)
    return buf;
}

// A quoted "4096" is read as 0x4096, which is 16534, while a bare 4096 keeps its value. Text
// without a hexadecimal digit gives def, and the low 32 bits of a longer number are kept.
uint32_t json_get_hex(const char* line, const char* key, uint32_t def)
{
    char text[32];
    const char* v = json_get_str(line, key, text, sizeof text);
    if (v == nullptr || v[0] == '\0') return def;
    if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v += 2;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 16);
    return end == v ? def : static_cast<uint32_t>(n);
}

// A bare decimal makes a round trip through "0x..." text and keeps its value, so a bare 010 is 10.
// A quoted "010" skips that step and base 0 reads it as octal 8.
uint64_t json_get_u64(const char* line, const char* key, uint64_t def)
{
    char text[40];
    const char* v = json_get_str(line, key, text, sizeof text);
    if (v == nullptr || v[0] == '\0') return def;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 0);
    return end == v ? def : static_cast<uint64_t>(n);
}

//---- formatting ----------------------------------------------------------------------------------
void json_escape_string(char* dst, size_t cap, const char* src)
{
    if (dst == nullptr || cap == 0) return;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src != nullptr ? src : ""); *p != 0; ++p) {
        char piece[8];
        int len;
        if (*p == '"' || *p == '\\') len = std::snprintf(piece, sizeof piece, "\\%c", *p);
        else if (*p < 0x20) len = std::snprintf(piece, sizeof piece, "\\u00%02X", *p);
        else len = std::snprintf(piece, sizeof piece, "%c", *p);
        // A piece goes in whole or ends the copy, so an escape is not split. With cap 4, the input
        // ab" needs 2 + 2 + 1 bytes at the quote and the result is ab.
        if (n + static_cast<size_t>(len) + 1 > cap) break;
        std::memcpy(dst + n, piece, static_cast<size_t>(len));
        n += static_cast<size_t>(len);
    }
    dst[n] = '\0';
}

// Returns how many words went in, which can be less than count. An entry takes at most 13
// characters, so demanding 16 leaves room for the bracket and terminator: from position 0 in 32
// bytes, two words fit.
int append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* values, int count)
{
    size_t p = *pos;
    if (p + 2 >= size) return 0;
    buf[p++] = '[';
    int written = 0;
    for (int i = 0; i < count && size - p >= 16; i++, written++)
        p += static_cast<size_t>(std::snprintf(buf + p, size - p, "%s\"0x%08X\"", i ? "," : "", values[i]));
    if (p + 1 < size) buf[p++] = ']';
    buf[p < size ? p : size - 1] = '\0';
    *pos = p;
    return written;
}

const char* thread_kind_name(uint32_t kind)
{
    switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    // The entry carries the raw number beside the name, so an unlisted kind can still be told
    // apart.
    default: return "unknown";
    }
}

size_t append_thread_entry(char* buf, size_t pos, size_t size, const DbgThreadTraceRecord* r, bool first)
{
    // Without this test size - pos would wrap to a huge value and the write would be unbounded.
    if (pos >= size) return pos;
    const int n = std::snprintf(
        buf + pos, size - pos,
        "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
        "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
        "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
        "\"s3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\","
        "\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\","
        "\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\","
        "\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
        "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
        "\"frame\":%u,\"in_exc\":%u}",
        first ? "" : ",", static_cast<unsigned long long>(r->seq), r->kind, thread_kind_name(r->kind),
        r->current_tcb, r->target_tcb, r->current_state, r->target_state, r->current_ptr, r->target_pc, r->func,
        r->store_pc, r->ra, r->sp, r->a0, r->a1, r->a2, r->a3, r->s0, r->s1, r->s2, r->s3, r->sr, r->epc,
        r->saved_a0, r->saved_a1, r->saved_a2, r->saved_a3, r->saved_s0, r->saved_s1, r->saved_s2, r->saved_s3,
        r->saved_sp, r->saved_ra, r->saved_pc, r->saved_sr, r->task_ptr, r->task_state, r->task_mode,
        r->task_submode, r->istat, r->imask, r->frame, r->in_exc);
    // An unchanged position tells the caller that the entry was left out.
    if (n < 0 || static_cast<size_t>(n) >= size - pos) {   // does not fit: nothing of it stays
        buf[pos] = '\0';
        return pos;
    }
    return pos + static_cast<size_t>(n);
}

int fn_dump_parse(const char* line, uint64_t total, uint64_t* lo, uint64_t* hi, uint32_t* addr_lo,
                  uint32_t* addr_hi, int* count)
{
    // By default the newest 1,048,576 entries are covered: a total of 1,500,000 starts at 451,424.
    // A smaller total starts at 0, because the unsigned subtraction would wrap.
    static constexpr uint64_t FN_WINDOW = 1048576;
    *lo = json_get_u64(line, "seq_lo", total > FN_WINDOW ? total - FN_WINDOW : 0);
    *hi = json_get_u64(line, "seq_hi", total);
    *addr_lo = json_get_hex(line, "addr_lo", 0);
    *addr_hi = json_get_hex(line, "addr_hi", 0xFFFFFFFFu);
    // count works both ways: a positive value coming in is the caller's default, and the clamped
    // result goes back through it.
    int c = json_get_int(line, "count", *count > 0 ? *count : 256);
    c = c < 1 ? 1 : c > 2048 ? 2048 : c;
    *count = c;
    return c;
}

//---- PC probe list -------------------------------------------------------------------------------
static uint32_t s_probe_pcs[DBG_PC_PROBE_SLOTS];
static int s_probe_count;

void pc_probe_add(uint32_t pc)
{
    // Storing the physical form makes 0x80012340 and 0xA0012340 one entry. Zero is refused, which
    // leaves it free as the "no entry" answer of pc_probe_pc; a full list drops the address
    // silently.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys == 0 || s_probe_count >= DBG_PC_PROBE_SLOTS) return;
    for (int i = 0; i < s_probe_count; i++)
        if (s_probe_pcs[i] == phys) return;
    s_probe_pcs[s_probe_count++] = phys;
}

void pc_probe_parse_list(const char* text)
{
    if (text == nullptr) return;
    // strtok_r writes terminators into its input, so it works on a copy. Text past 511 characters
    // is ignored. Addresses need their 0x, and a token that isn't a number parses as 0, which
    // pc_probe_add drops.
    char copy[512];
    std::snprintf(copy, sizeof copy, "%s", text);
    char* save = nullptr;
    for (char* tok = strtok_r(copy, ", \t\n", &save); tok != nullptr; tok = strtok_r(nullptr, ", \t\n", &save))
        pc_probe_add(static_cast<uint32_t>(std::strtoull(tok, nullptr, 0)));
}

int pc_probe_count(void) { return s_probe_count; }
// An index outside the list gives 0, which is never a stored address.
uint32_t pc_probe_pc(int i) { return i >= 0 && i < s_probe_count ? s_probe_pcs[i] : 0; }

void pc_probe_reset(void)
{
    s_probe_count = 0;
    std::memset(s_probe_pcs, 0, sizeof s_probe_pcs);
}
