// input_text.cpp - the line reading and text rules the input files share.
#include "input/input_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

#include "platform/plat_fs.h"

// Feeds a text file to a callback line by line, and gives callers the trimming, case folding,
// comparison and number parsing to take those lines apart. The reader checks the opened file's
// size before the first callback, so a false return means fn never ran. Each view passed to fn
// points into one reused buffer and is valid only during that call. The '\n' is removed but a '\r'
// stays, which input_text_trim strips.
bool input_text_for_each_line(const std::filesystem::path& path, size_t max_chars,
                              const std::function<void(std::string_view line)>& fn)
{
    char why[160];
    std::FILE* f = plat_open_regular_read(path.c_str(), why, sizeof why);   // never waits on a FIFO
    if (f == nullptr) {
        // Only reasons starting with "is " are printed; other open failures just return false.
        if (std::strncmp(why, "is ", 3) == 0)
            std::fprintf(stderr, "vandrosel: %s is not read: it %s; its settings keep their defaults\n",
                         path.c_str(), why);
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && static_cast<uint64_t>(st.st_size) > INPUT_TEXT_MAX_FILE_BYTES) {
        std::fprintf(stderr,
                     "vandrosel: %s is not read: it holds %llu bytes, more than the %llu an input file may; its "
                     "settings keep their defaults\n",
                     path.c_str(), static_cast<unsigned long long>(st.st_size),
                     static_cast<unsigned long long>(INPUT_TEXT_MAX_FILE_BYTES));
        std::fclose(f);
        return false;
    }
    std::string line;
    line.reserve(std::min<size_t>(max_chars, 4096));
    bool in_line = false;   // something of the current line was read (so a last line without '\n' counts)
    uint64_t taken = 0;     // a file that grows while it is read ends at the bound all the same
    int c;
    while (taken++ < INPUT_TEXT_MAX_FILE_BYTES && (c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            fn(line);
            line.clear();
            in_line = false;
            continue;
        }
        in_line = true;
        // The excess of a long line is dropped, not carried over: with max_chars 4, "abcdef"
        // arrives as "abcd".
        if (line.size() < max_chars) line.push_back(static_cast<char>(c));
    }
    if (in_line) fn(line);
    std::fclose(f);
    return true;
}

bool input_text_file_missing(const std::filesystem::path& path)
{
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined for another reason,
    // such as permissions, does not count as missing.
    return std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found;
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view input_text_trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds ASCII only, whatever the locale, so UTF-8 bytes pass unchanged.
static char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string input_text_lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = lower_char(c);
    return out;
}

bool input_text_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower_char(a[i]) != lower_char(b[i])) return false;
    return true;
}

// Parsing stops at the first non-digit: "-12x" gives -12. Without digits the value is 0, still
// clamped, so lo 1 yields 1. Needs lo <= hi.
int32_t input_text_int_clamped(std::string_view s, int32_t lo, int32_t hi)
{
    size_t i = 0;
    while (i < s.size() && is_blank(s[i])) i++;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++)
        if (v < INT64_C(1) << 40) v = v * 10 + (s[i] - '0');   // saturates long before overflow
    if (neg) v = -v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}
