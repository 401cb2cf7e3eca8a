// binds_io.cpp - whole-file reads and writes of the bindings files.
#include "binds/binds_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "platform/plat_fs.h"

// Loads a file into one string, puts a string back as a file, and offers the line and text helpers
// needed between the two. An editor of such a file reads, splits into lines, changes some, joins
// and writes. The read result steers that path: a missing file counts as empty text and may be
// created, while a failed read must stop the caller before the write. Between calls only the
// tests' failing path and the last refusal printed are kept.
static std::string s_fail_path;   // tests: reads of this path fail

void binds_io_fail_reads_of(const char* path) { s_fail_path = path != nullptr ? path : ""; }

bool binds_path_exists(const char* path)
{
    PlatFileInfo fi{};
    return path != nullptr && path[0] != '\0' && plat_file_info(path, &fi);
}

// A file refused for its kind or size is said once, not at every read.
static void say_refused(const char* path, const std::string& why)
{
    // Only the latest message is kept, so another path or a changed size is printed again.
    static std::string s_said;
    const std::string line = std::string(path) + why;
    if (line == s_said) return;
    s_said = line;
    std::fprintf(stderr, "launcher: %s is not read: it %s; it is left as it is\n", path, why.c_str());
}

BindsRead binds_read_text(const char* path, std::string* text)
{
    text->clear();
    if (path == nullptr || path[0] == '\0') return BINDS_READ_MISSING;
    if (!s_fail_path.empty() && s_fail_path == path) return BINDS_READ_FAILED;
    char why[160];
    std::FILE* f = plat_open_regular_read(path, why, sizeof why);   // never waits on a FIFO
    if (f == nullptr) {
        // Nothing at the path is missing; anything there that would not open is failed, which
        // keeps callers from replacing it.
        if (!binds_path_exists(path)) return BINDS_READ_MISSING;
        if (std::strncmp(why, "is ", 3) == 0) say_refused(path, why);
        return BINDS_READ_FAILED;
    }
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && static_cast<uint64_t>(st.st_size) > BINDS_MAX_FILE_BYTES) {
        std::fclose(f);
        say_refused(path, "holds " + std::to_string(static_cast<unsigned long long>(st.st_size)) +
                              " bytes, more than the " + std::to_string(BINDS_MAX_FILE_BYTES) + " a bindings file may");
        return BINDS_READ_FAILED;
    }
    char buf[8192];
    size_t n;
    bool too_large = false;   // grown past the bound while it was read
    // fread gives 0 at the end and on an error alike; ferror below tells them apart.
    while (!too_large && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text->append(buf, n);
        too_large = text->size() > BINDS_MAX_FILE_BYTES;
    }
    const bool failed = std::ferror(f) != 0 || too_large;
    std::fclose(f);
    if (failed) {
        // Part of a file must not reach a caller, who could write it back as the whole.
        text->clear();
        return BINDS_READ_FAILED;
    }
    return BINDS_READ_OK;
}

static bool fill_text(std::FILE* f, void* user)
{
    const std::string* text = static_cast<const std::string*>(user);
    return text->empty() || std::fwrite(text->data(), 1, text->size(), f) == text->size();
}

bool binds_write_text(const char* path, const std::string& text)
{
    if (path == nullptr || path[0] == '\0') return false;
    return plat_replace_file(path, "%n.tmp", 0666, fill_text, const_cast<std::string*>(&text), nullptr);
}

std::vector<std::string> binds_split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    // "a\r\n\nb" gives "a", "" and "b"; empty text gives no lines.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string binds_join_lines(const std::vector<std::string>& lines)
{
    // A last line that had no line feed gains one, and split CR LF text comes back with LF alone.
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string binds_trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) b--;
    return s.substr(a, b - a);
}

std::string binds_lower(std::string s)
{
    // Only A to Z change, whatever the locale, so multi-byte UTF-8 text stays whole.
    for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}
