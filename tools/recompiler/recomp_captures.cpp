// recomp_captures.cpp - reads the runtime's overlay capture files (the
// "vandrosel overlay capture v3" JSON arrays the capture store writes) into
// the windows the shard flavour translates.
//
// The reader knows the writer's layout and nothing more general: an object
// opens with a line "{", closes with "}" or "},", and between them holds one
// `"key": value` line per key. Keys it does not use are passed over; a line
// outside that shape, a missing key, a value out of range or a size that
// disagrees with the bytes ends reading with a sentence naming the file and
// its line. The file is opened without waiting (a FIFO in its place never
// holds the tool) and read only when it is a regular file, at most
// CAPTURE_FILE_MAX bytes of it (a device reports no size, so the bytes read
// are counted too); nothing is allocated beyond what those bytes allow.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "disc/crc32.h"
#include "platform/plat_fs.h"
#include "recomp.h"

namespace Recomp {

namespace {

constexpr uint64_t CAPTURE_FILE_MAX = 256ull << 20;   // an 8 MiB RAM snapshot is about 40 MiB of text
constexpr const char* CAPTURE_SCHEMA = "vandrosel overlay capture v3";

struct Reader {
    const std::string& path;
    size_t line_no = 0;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("the capture file \"" + path + "\", line " + std::to_string(line_no) + ": " + what);
    }
};

int b64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard base64 with '=' padding, nothing else inside.
bool b64_decode(const std::string& s, std::vector<uint8_t>* out)
{
    if (s.size() % 4 != 0) return false;
    out->clear();
    out->reserve(s.size() / 4 * 3);
    for (size_t i = 0; i < s.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; k++) {
            const char c = s[i + k];
            if (c == '=' && i + 4 == s.size() && k >= 2) {
                v[k] = 0;
                pad++;
            } else if (pad != 0 || (v[k] = b64_value(c)) < 0) {
                return false;
            }
        }
        const uint32_t w = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12 |
                           static_cast<uint32_t>(v[2]) << 6 | static_cast<uint32_t>(v[3]);
        out->push_back(static_cast<uint8_t>(w >> 16));
        if (pad < 2) out->push_back(static_cast<uint8_t>(w >> 8));
        if (pad < 1) out->push_back(static_cast<uint8_t>(w));
    }
    return true;
}

// "0x%08X" (the quotes included) at s[at]; the position after it.
size_t parse_address(const Reader& r, const std::string& s, size_t at, uint32_t* out)
{
    if (s.compare(at, 3, "\"0x") != 0 || !hex_digits(s, at + 3, 8) || at + 11 >= s.size() || s[at + 11] != '"')
        r.fail("\"" + s.substr(at, 12) + "\" is not an address \"0x%08X\"");
    *out = static_cast<uint32_t>(std::stoul(s.substr(at + 3, 8), nullptr, 16));
    return at + 12;
}

// An array of addresses: "[" then "0x%08X" strings separated by ", ", then "]".
std::vector<uint32_t> parse_addresses(const Reader& r, const std::string& s)
{
    std::vector<uint32_t> v;
    if (s.empty() || s[0] != '[') r.fail("an address list does not begin with '['");
    size_t at = 1;
    if (s.size() >= 2 && s[1] == ']') {
        if (s.size() != 2) r.fail("text after an address list");
        return v;
    }
    for (;;) {
        uint32_t a = 0;
        at = parse_address(r, s, at, &a);
        v.push_back(a);
        if (at < s.size() && s[at] == ']') break;
        if (s.compare(at, 2, ", ") != 0) r.fail("an address list is not separated by \", \"");
        at += 2;
    }
    if (at + 1 != s.size()) r.fail("text after an address list");
    return v;
}

uint32_t parse_number(const Reader& r, const std::string& s)
{
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        r.fail("\"" + s + "\" is not a byte count");
    return static_cast<uint32_t>(std::stoul(s));
}

std::string parse_string(const Reader& r, const std::string& s)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"' || s.find_first_of("\"\\", 1) != s.size() - 1)
        r.fail("a value is not a plain string");
    return s.substr(1, s.size() - 2);
}

[[noreturn]] void too_large(const std::string& path)
{
    throw std::runtime_error("the capture file \"" + path + "\" is larger than " +
                             std::to_string(CAPTURE_FILE_MAX >> 20) + " MiB");
}

// The capture file open for reading, see the file's text; it is closed
// with the reader.
struct CaptureFile {
    std::FILE* f = nullptr;
    uint64_t read = 0;   // bytes taken so far
    explicit CaptureFile(const std::string& path)
    {
        char why[256];
        f = plat_open_regular_read(path.c_str(), why, sizeof why);
        if (f == nullptr) throw std::runtime_error("the capture file \"" + path + "\" " + why);
        struct stat st;
        if (fstat(fileno(f), &st) == 0 && static_cast<uint64_t>(st.st_size) > CAPTURE_FILE_MAX) {
            std::fclose(f);
            too_large(path);
        }
    }
    ~CaptureFile() { std::fclose(f); }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // The next line without its '\n'; false at the end of the file.
    bool line(const std::string& path, std::string* out)
    {
        out->clear();
        bool any = false;
        for (int c; (c = getc_unlocked(f)) != EOF;) {
            any = true;
            if (++read > CAPTURE_FILE_MAX) too_large(path);
            if (c == '\n') return true;
            out->push_back(static_cast<char>(c));
        }
        if (std::ferror(f)) throw std::runtime_error("cannot read the capture file \"" + path + "\"");
        return any;
    }
};

}  // namespace

std::vector<CaptureWindow> read_capture_file(const std::string& path)
{
    CaptureFile in(path);
    Reader r{path};
    std::vector<CaptureWindow> out;
    std::string line;
    bool in_object = false, opened = false, closed = false;
    CaptureWindow w;
    uint32_t size = 0, guard = 0;
    int seen = 0;   // bit per key the window needs: schema, load_addr, size, guard_bytes, bytes_b64, seeds
    std::string b64;
    while (in.line(path, &line)) {
        ++r.line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(' ');
        const std::string t = b == std::string::npos ? std::string() : line.substr(b);
        if (closed) {
            if (!t.empty()) r.fail("text after the closing ']'");
            continue;
        }
        if (!opened) {
            if (t != "[") r.fail("the file does not begin with '['");
            opened = true;
            continue;
        }
        if (!in_object) {
            if (t == "{") {
                in_object = true;
                w = CaptureWindow{};
                seen = 0;
                size = guard = 0;
                b64.clear();
            } else if (t == "]") {
                closed = true;
            } else if (!t.empty()) {
                r.fail("expected '{' or ']'");
            }
            continue;
        }
        if (t == "}" || t == "},") {
            if (seen != 0x3F) r.fail("a window lacks one of schema, load_addr, size, guard_bytes, bytes_b64, seeds");
            if (!b64_decode(b64, &w.bytes)) r.fail("\"bytes_b64\" is not base64");
            if (w.bytes.size() != size) r.fail("\"bytes_b64\" holds " + std::to_string(w.bytes.size()) +
                                               " bytes, \"size\" says " + std::to_string(size));
            if (guard > size) r.fail("\"guard_bytes\" exceeds \"size\"");
            w.guard_bytes = guard;
            w.crc = crc32_compute(w.bytes.data(), w.bytes.size());
            out.push_back(std::move(w));
            in_object = false;
            continue;
        }
        // "key": value[,]
        if (t.size() < 4 || t[0] != '"') r.fail("expected a \"key\": value line");
        const size_t q = t.find('"', 1);
        if (q == std::string::npos || t.compare(q, 3, "\": ") != 0) r.fail("expected a \"key\": value line");
        const std::string key = t.substr(1, q - 1);
        std::string v = t.substr(q + 3);
        if (!v.empty() && v.back() == ',') v.pop_back();
        if (key == "schema") {
            if (parse_string(r, v) != CAPTURE_SCHEMA) r.fail("the schema is not \"" + std::string(CAPTURE_SCHEMA) + "\"");
            seen |= 1;
        } else if (key == "load_addr") {
            if (parse_address(r, v, 0, &w.load_addr) != v.size()) r.fail("text after the load address");
            if ((w.load_addr & 3) != 0) r.fail("the load address is not word-aligned");
            seen |= 2;
        } else if (key == "size") {
            size = parse_number(r, v);
            if (size == 0 || size % 4 != 0 || size > 0x00800000u + 4) r.fail("\"size\" is not whole words of main RAM");
            seen |= 4;
        } else if (key == "guard_bytes") {
            guard = parse_number(r, v);
            if (guard != 0 && guard != 4) r.fail("\"guard_bytes\" is neither 0 nor 4");
            seen |= 8;
        } else if (key == "bytes_b64") {
            b64 = parse_string(r, v);
            seen |= 16;
        } else if (key == "executed_pcs") {
            w.executed = parse_addresses(r, v).size();
        } else if (key == "seeds") {
            w.seeds = parse_addresses(r, v);
            seen |= 32;
        }
    }
    if (!closed) r.fail(opened ? "the file ends before its closing ']'" : "the file is empty");
    return out;
}

}  // namespace Recomp
