// game_options.cpp - persistent game options: the game_options.toml reader
// and the runtime half that arms, loads, saves and describes the options.
//
// Design notes
//  (1) Arming clears the count first and sets it only once the option arrays
//      are filled; every other operation reads the count first and looks at
//      no more options than it says.
//  (2) The options file is "# comment", "format_version=1", then one
//      "name=value" line per option. Reading is lenient: comment and empty
//      lines and lines without '=' are skipped, the name is everything before
//      the first '=' (untrimmed), the value reads like strtol with base 0 and
//      is clamped to the 32-bit signed range, and a line longer than the
//      255-byte read piece goes on as a line of its own. A format version
//      above 1 rejects the whole file, lines before it included.
//  (3) A file of a newer format version belongs to a newer program: it is
//      never overwritten at exit, so going back to an older build and forward
//      again loses nothing. Nor is a file that exists but could not be read
//      (no access, a loop of links, a folder, a FIFO, a read error): its
//      values were never seen, so a save would replace them with whatever
//      the game holds; it is reported when armed and kept. Any other save
//      replaces the file atomically (a temporary beside it, then a rename),
//      so an exit interrupted mid-write leaves the previous values whole.
//  (4) Names and the path go into the debug JSON escaped (quotes,
//      backslashes, control characters; bytes that are not UTF-8 become
//      U+FFFD), so the debug server always sends valid JSON. Names are cut to
//      31 bytes at a character boundary, never inside a UTF-8 sequence.
//  (5) The path is kept whole or not at all: a path cut to the buffer would
//      name some other file, so a path that does not fit arms nothing.
// Sections: game_options.toml, state, arming and loading, the store hook,
// saving, debug JSON.
#include "game_options.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "config_document.h"
#include "config_loader.h"
#include "config_readers.h"
#include "psx_memory.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

//---- game_options.toml ----------------------------------------------------------------
namespace VandroselV4 {

std::vector<GameOption> load_game_options(const fs::path& path)
{
    std::vector<GameOption> out;
    if (path.empty()) return out;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return out;

    const std::string path_text = path.string();
    std::string text, why;
    if (!cfg::read_text_file(path, text, why)) cfg::fail(cfg::msg::unreadable, path_text, why);
    const toml::value doc = cfg::parse_toml_text(text, path_text);
    if (!cfg::has(doc, "option")) return out;

    for (const toml::value& entry : cfg::at(doc, "option").as_array()) {
        GameOption opt;
        opt.name = cfg::get_string(entry, "name");
        opt.addr = cfg::hex_value(cfg::at(entry, "addr"), fmt::format("game_options [[option]] '{}' addr", opt.name));
        const int64_t size = cfg::get_int(entry, "size");
        opt.size = static_cast<uint32_t>(size);                  // the low 32 bits
        if (opt.size != 1 && opt.size != 2)
            cfg::fail("game_options [[option]] '{}' size must be 1 or 2: {}", opt.name, size);
        cfg::opt_hex(entry, "init_store_pc", fmt::format("game_options '{}' init_store_pc", opt.name),
                     opt.init_store_pc);
        if (cfg::has(entry, "max")) {
            opt.max = cfg::get_int(entry, "max");
            cfg::opt_int(entry, "min", opt.min);
            if (opt.max < opt.min) cfg::fail("game_options '{}' max ({}) < min ({})", opt.name, opt.max, opt.min);
            opt.has_range = true;
        }
        out.push_back(std::move(opt));
    }
    return out;
}

}  // namespace VandroselV4

//---- state ----------------------------------------------------------------------------
namespace {

constexpr int GAME_OPTIONS_FORMAT_VERSION = 1;
constexpr int GAME_OPTIONS_LINE_BYTES = 256;      // read pieces of at most 255 bytes, see (2)

struct GameOptionsState {
    char     path[GAME_OPTIONS_PATH_BYTES];       // the options file
    int      count;                               // armed options, 0..GAME_OPTIONS_MAX, see (1)
    uint32_t addr[GAME_OPTIONS_MAX];              // guest address of each option
    uint8_t  size[GAME_OPTIONS_MAX];              // 1 or 2 bytes
    char     name[GAME_OPTIONS_MAX][GAME_OPTIONS_NAME_BYTES];
    int32_t  vmin[GAME_OPTIONS_MAX], vmax[GAME_OPTIONS_MAX];   // accepted saved values, ends included
    uint8_t  loaded_valid[GAME_OPTIONS_MAX];      // a saved value was accepted
    int32_t  loaded[GAME_OPTIONS_MAX];            // the accepted saved value
    int      have_file;                           // at least one saved value accepted: they are in force
    int      dbg_fopen;                           // the options file opened for reading
    int      dbg_matched;                         // saved values accepted
    int      dbg_rejected;                        // saved values outside their range
    int      dbg_ver_bad;                         // the file declared a format version above 1
    int      unreadable;                          // the file exists but could not be read, see (3)
};
GameOptionsState s_opts;

// `src` cut to fit `cap` bytes with its NUL, never inside a UTF-8 sequence.
void copy_name(char* dst, size_t cap, const char* src)
{
    size_t n = src != nullptr ? std::strlen(src) : 0;
    if (n >= cap) {
        n = cap - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;   // back to a lead byte
    }
    if (n > 0) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The 32-bit signed number at the start of `text`, as strtol with base 0
// reads it, clamped to the range; 0 for text without a number.
int32_t read_value(const char* text)
{
    const long long v = std::strtoll(text, nullptr, 0);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The option's value in guest RAM, little-endian.
uint32_t current_value(int i)
{
    uint32_t v = psx_read_byte(s_opts.addr[i]) & 0xFF;
    if (s_opts.size[i] == 2) v |= (psx_read_byte(s_opts.addr[i] + 1) & 0xFF) << 8;
    return v;
}

//---- arming and loading -----------------------------------------------------------------

// Marks the file unreadable (3) and says so.
void note_unreadable(const std::string& why)
{
    s_opts.unreadable = 1;
    std::fprintf(stderr,
                 "vandrosel runtime: game options file %s cannot be read (%s); its saved values are not used "
                 "and it will not be overwritten\n",
                 s_opts.path, why.c_str());
}

void load_saved_values(void)
{
    std::error_code ec;
    const fs::file_status st = fs::status(s_opts.path, ec);
    if (st.type() == fs::file_type::not_found) return;   // the normal first run
    if (ec) return note_unreadable(ec.message());
    if (st.type() != fs::file_type::regular) return note_unreadable("not a regular file");
    FILE* f = std::fopen(s_opts.path, "r");
    if (f == nullptr) return note_unreadable(std::strerror(errno));
    s_opts.dbg_fopen = 1;
    char line[GAME_OPTIONS_LINE_BYTES];
    int matched = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '#' || line[0] == '\r' || line[0] == '\n' || line[0] == '\0') continue;
        char* eq = std::strchr(line, '=');
        if (eq == nullptr) continue;
        *eq = '\0';
        const int32_t value = read_value(eq + 1);
        if (std::strcmp(line, "format_version") == 0) {
            if (value > GAME_OPTIONS_FORMAT_VERSION) {   // see (2), (3)
                s_opts.dbg_ver_bad = 1;
                std::memset(s_opts.loaded_valid, 0, sizeof s_opts.loaded_valid);
                std::fclose(f);
                return;
            }
            continue;
        }
        for (int i = 0; i < s_opts.count; ++i) {
            if (std::strcmp(line, s_opts.name[i]) != 0) continue;
            if (value < s_opts.vmin[i] || value > s_opts.vmax[i]) {
                ++s_opts.dbg_rejected;
            } else {
                s_opts.loaded_valid[i] = 1;          // a later line overwrites an earlier one
                s_opts.loaded[i] = value;
                ++matched;
            }
            break;
        }
    }
    const bool read_failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (read_failed) {                               // what was seen may be only part of the file
        std::memset(s_opts.loaded_valid, 0, sizeof s_opts.loaded_valid);
        return note_unreadable(std::strerror(read_errno));
    }
    s_opts.dbg_matched = matched;
    s_opts.have_file = matched > 0;
}

}  // namespace

int game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                           const char* const* names, const int32_t* mins, const int32_t* maxs, int count)
{
    s_opts.count = 0;                                // see (1)
    if (path == nullptr || *path == '\0' || count <= 0 || addrs == nullptr || sizes == nullptr ||
        names == nullptr || mins == nullptr || maxs == nullptr)
        return 0;
    if (std::strlen(path) >= sizeof s_opts.path) {   // see (5)
        std::fprintf(stderr, "vandrosel runtime: game options path too long, options not kept: %s\n", path);
        return 0;
    }
    const int n = count < GAME_OPTIONS_MAX ? count : GAME_OPTIONS_MAX;
    std::memcpy(s_opts.path, path, std::strlen(path) + 1);
    for (int i = 0; i < n; ++i) {
        s_opts.addr[i] = addrs[i];
        s_opts.size[i] = sizes[i] == 2 ? 2 : 1;
        copy_name(s_opts.name[i], sizeof s_opts.name[i], names[i]);
        s_opts.vmin[i] = mins[i];
        s_opts.vmax[i] = maxs[i];
    }
    s_opts.have_file = s_opts.dbg_fopen = s_opts.dbg_matched = s_opts.dbg_rejected = s_opts.dbg_ver_bad = 0;
    s_opts.unreadable = 0;
    std::memset(s_opts.loaded_valid, 0, sizeof s_opts.loaded_valid);
    std::memset(s_opts.loaded, 0, sizeof s_opts.loaded);   // no value of an earlier arming shows
    s_opts.count = n;
    load_saved_values();
    return n;
}

//---- the store hook -----------------------------------------------------------------------
uint32_t psx_game_option_store(uint32_t addr, uint32_t value)
{
    if (!s_opts.have_file) return value;
    for (int i = 0; i < s_opts.count; ++i) {
        if ((s_opts.addr[i] & 0x1FFFFFFF) != (addr & 0x1FFFFFFF)) continue;
        return s_opts.loaded_valid[i] ? static_cast<uint32_t>(s_opts.loaded[i]) : value;
    }
    return value;
}

//---- saving -------------------------------------------------------------------------------
void game_options_save_now(void)
{
    const int n = s_opts.count;
    if (n <= 0 || s_opts.dbg_ver_bad) return;       // see (3)
    if (s_opts.unreadable) {
        std::fprintf(stderr, "vandrosel runtime: game options not saved: %s could not be read and is kept\n",
                     s_opts.path);
        return;
    }
    uint32_t values[GAME_OPTIONS_MAX];
    bool any = false;
    for (int i = 0; i < n; ++i) {
        values[i] = current_value(i);
        any = any || values[i] != 0;
    }
    if (!any && !s_opts.have_file) return;           // an untouched game leaves no file behind

    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    text += fmt::format("format_version={}\n", GAME_OPTIONS_FORMAT_VERSION);
    for (int i = 0; i < n; ++i) text += fmt::format("{}={}\n", s_opts.name[i], values[i]);
    (void)psx::atomic_write_file(s_opts.path, text, nullptr);   // silent by design: nothing to tell at exit
}

//---- debug JSON ---------------------------------------------------------------------------
namespace {

// Appends one formatted piece at `len` when room is left; adds the piece's
// full length either way, as the formatter reports it.
void append(char* buf, size_t size, int& len, const char* format, ...) __attribute__((format(printf, 4, 5)));
void append(char* buf, size_t size, int& len, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const bool room = buf != nullptr && len >= 0 && static_cast<size_t>(len) < size;
    const int n = room ? std::vsnprintf(buf + len, size - static_cast<size_t>(len), format, ap)
                       : std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n > 0) len += n;
}

// `src` as the inside of a JSON string, see (4); `cap` holds at least 6 bytes
// per source byte plus the NUL for the longest text escaped here.
void json_escape(char* dst, size_t cap, const char* src, bool slashes)
{
    size_t o = 0;
    const auto put = [&](const char* s, size_t n) {
        if (o + n < cap) { std::memcpy(dst + o, s, n); o += n; }
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    while (*p != '\0') {
        const unsigned char c = *p;
        if (c == '\\' && slashes) { put("/", 1); ++p; continue; }
        if (c == '"') { put("\\\"", 2); ++p; continue; }
        if (c == '\\') { put("\\\\", 2); ++p; continue; }
        if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            put(esc, 6);
            ++p;
            continue;
        }
        if (c < 0x80) { put(reinterpret_cast<const char*>(p), 1); ++p; continue; }
        size_t len = 0;                               // a valid UTF-8 sequence passes whole
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        bool ok = len != 0;
        for (size_t k = 1; ok && k < len; ++k) ok = (p[k] & 0xC0) == 0x80;
        if (ok && len == 3) {
            const uint32_t cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6);
            ok = cp >= 0x800 && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok && len == 4) {
            const uint32_t cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12);
            ok = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (ok) { put(reinterpret_cast<const char*>(p), len); p += len; }
        else { put("\xEF\xBF\xBD", 3); ++p; }         // U+FFFD for a stray byte
    }
    dst[o < cap ? o : cap - 1] = '\0';
}

}  // namespace

int game_options_debug_json(char* buf, size_t size)
{
    static char path[GAME_OPTIONS_PATH_BYTES * 6];   // file-static: the escaped path is large
    json_escape(path, sizeof path, s_opts.path, true);
    int len = 0;
    append(buf, size, len,
           "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
           "\"format_version\":%d,\"path\":\"%s\",\"fields\":[",
           s_opts.count, s_opts.have_file, s_opts.dbg_fopen, s_opts.dbg_matched, s_opts.dbg_rejected,
           s_opts.dbg_ver_bad, GAME_OPTIONS_FORMAT_VERSION, path);
    for (int i = 0; i < s_opts.count && static_cast<size_t>(len) < size; ++i) {
        char name[GAME_OPTIONS_NAME_BYTES * 6];
        json_escape(name, sizeof name, s_opts.name[i], false);
        append(buf, size, len,
               "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,"
               "\"valid\":%d,\"cur\":%u}",
               i == 0 ? "" : ",", name, s_opts.addr[i], s_opts.size[i], s_opts.vmin[i], s_opts.vmax[i],
               static_cast<uint32_t>(s_opts.loaded[i]), s_opts.loaded_valid[i], current_value(i));
    }
    if (buf != nullptr && static_cast<size_t>(len) < size) std::snprintf(buf + len, size - static_cast<size_t>(len), "]}");
    return len + 2;
}
