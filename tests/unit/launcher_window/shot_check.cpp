// shot_check.cpp - see shot_check.h. The goldens file holds lines
// "<name> <crc as 8 hex digits>" and two lines that pin where they apply:
// "renderer <GL_RENDERER>" and "fonts <sha256 of the staged fonts and pictures>".
#include "shot_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "core/launcher_gl.h"
#include "core/launcher_hashes.h"

namespace shot_check {
namespace {

// goldens_apply compares this whole string, LLVM version and vector width included, because
// software rendering can round pixels differently when either changes and the CRCs allow no
// tolerance.
const char* kRenderer = "llvmpipe (LLVM 15.0.6, 256 bits)";

std::string goldens_path() { return std::string(VANDROSEL_SOURCE_DIR) + "/tests/fixtures/launcher/shots.txt"; }
// The pictures depend on every font and picture the build stages (some are made by the build from Debian's
// packages), so the pin is one SHA-256 over their names and contents, in name order; empty when none is there.
std::string font_sha(void)
{
    const std::filesystem::path root = std::string(VANDROSEL_BINARY_DIR) + "/bin/assets";
    std::vector<std::string> names;
    std::error_code ec;
    // A missing subfolder only sets ec and yields an empty iteration, so the other one still
    // counts.
    for (const char* sub : {"fonts", "img"})
        for (const auto& e : std::filesystem::directory_iterator(root / sub, ec))
            if (e.is_regular_file()) names.push_back(std::string(sub) + "/" + e.path().filename().string());
    // Directory iteration has no defined order; without the sort the same files could hash
    // differently on another machine.
    std::sort(names.begin(), names.end());
    std::vector<char> bytes;
    for (const std::string& n : names) {
        std::ifstream in(root / n, std::ios::binary);
        bytes.insert(bytes.end(), n.begin(), n.end());
        // The NUL ends the name, so a file "a" holding "bc" and a file "ab" holding "c" give
        // different bytes to hash.
        bytes.push_back('\0');
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (names.empty()) return "";
    uint8_t d[32];
    morvexui_sha256_compute(bytes.data(), bytes.size(), d);
    char hex[65];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[64].
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// A file that cannot be opened gives an empty map, and a repeated name keeps its last value.
std::map<std::string, std::string> read_goldens(void)
{
    std::map<std::string, std::string> out;
    std::ifstream in(goldens_path());
    std::string line;
    while (std::getline(in, line)) {
        // Splitting at the first space lets a value contain spaces itself, as a renderer string
        // does.
        const size_t sp = line.find(' ');
        if (sp == std::string::npos || line[0] == '#') continue;
        out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return out;
}

// Rewrites the whole file from the map, in key order. Comment lines were dropped on reading, so
// only the heading below survives an update.
void write_goldens(const std::map<std::string, std::string>& g)
{
    std::ofstream out(goldens_path(), std::ios::trunc);
    out << "# The launcher window tests' pictures: CRC-32 of their RGB pixels (tests/unit/launcher_window/shot_check.h).\n";
    for (const auto& [k, v] : g) out << k << ' ' << v << '\n';
}

bool updating(void)
{
    const char* v = std::getenv("VANDROSEL_UPDATE_GOLDENS");
    // Only the first character counts: "1" and "10" turn updating on; unset, empty or "0" leave it
    // off.
    return v != nullptr && v[0] == '1';
}

}  // namespace

// On an unreadable picture it returns false and leaves the three outputs untouched.
bool rgb_crc(const std::string& png, uint32_t* crc, int* width, int* height)
{
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(png.c_str(), &w, &h);
    if (px == nullptr) return false;
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(w) * h * 3);
    // Copies three of every four bytes, so alpha never affects the CRC.
    for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) rgb.insert(rgb.end(), px + 4 * i, px + 4 * i + 3);
    launcher_image_free(px);
    *crc = morvexui_crc32_compute(rgb.data(), rgb.size());
    *width = w;
    *height = h;
    return true;
}

bool goldens_apply(const std::string& gl_renderer, std::string* why)
{
    if (gl_renderer != kRenderer) {
        *why = "renderer \"" + gl_renderer + "\" is not the goldens' \"" + kRenderer + "\"";
        return false;
    }
    const std::map<std::string, std::string> g = read_goldens();
    const auto fonts = g.find("fonts");
    const std::string sha = font_sha();
    // An update run passes despite a stale fonts pin, since compare rewrites that pin. The
    // renderer test comes earlier, so updating does not bypass it.
    if (updating()) return true;
    if (fonts == g.end() || fonts->second != sha) {
        *why = "the staged fonts' and pictures' SHA-256 " + sha + " is not the goldens'";
        return false;
    }
    return true;
}

// Returns an empty string on a match. It does not check the renderer or the fonts itself, so
// goldens_apply has to be asked first.
std::string compare(const std::string& name, uint32_t crc)
{
    char hex[9];
    // Zero-padded lower case, such as 0x1a2b as "00001a2b"; the comparison is textual, so the file
    // must use the same form.
    std::snprintf(hex, sizeof hex, "%08x", crc);
    std::map<std::string, std::string> g = read_goldens();
    if (updating()) {
        g[name] = hex;
        // The fonts pin is renewed with every picture stored, while the entries of other pictures
        // are carried over as read.
        g["fonts"] = font_sha();
        write_goldens(g);
        return "";
    }
    const auto it = g.find(name);
    if (it == g.end()) return "no golden for " + name + " (run with VANDROSEL_UPDATE_GOLDENS=1)";
    if (it->second != hex) return name + ": picture CRC " + hex + ", golden " + it->second;
    return "";
}

// Counts pixels in a box whose right and bottom edges are excluded, clamped to the picture.
// Returns -1 when the picture cannot be read, which differs from 0 for no match.
int near_count(const std::string& png, const uint8_t rgb[3], int tolerance, int x0, int y0, int x1, int y1)
{
    int w = 0, h = 0;
    uint8_t* px = launcher_image_load_rgba(png.c_str(), &w, &h);
    if (px == nullptr) return -1;
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); y++)
        for (int x = std::max(0, x0); x < std::min(w, x1); x++) {
            const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
            // The bound is strict: with tolerance 16, a channel wanted at 46 accepts 31 to 61. All
            // three channels must fit.
            n += std::abs(p[0] - rgb[0]) < tolerance && std::abs(p[1] - rgb[1]) < tolerance &&
                 std::abs(p[2] - rgb[2]) < tolerance;
        }
    launcher_image_free(px);
    return n;
}

std::string dashboard_pictures(const std::string& png)
{
    static const uint8_t kBrand[3] = {46, 125, 255}, kDisc[3] = {26, 90, 214}, kPad[3] = {206, 212, 226},
                         kContacts[3] = {214, 170, 74};
    // Each rule needs at_least matching pixels, well below the box's area: the brand mark needs
    // 150 of 56 x 60 = 3360. The two memory card boxes do not overlap, so one card cannot satisfy
    // both.
    struct Rule {
        const char*    what;
        const uint8_t* rgb;
        int            tolerance, x0, y0, x1, y1, at_least;
    } rules[] = {
        {"brand mark", kBrand, 16, 24, 20, 80, 80, 150},
        {"cover case", kDisc, 16, 24, 116, 424, 300, 1500},
        {"pad", kPad, 12, 440, 160, 1060, 330, 1000},
        {"first memory card", kContacts, 20, 440, 480, 740, 720, 300},
        {"second memory card", kContacts, 20, 748, 480, 1048, 720, 300},
    };
    std::string missing;
    for (const Rule& r : rules) {
        // An unreadable picture gives -1 here, so every rule is reported as missing with "(-1
        // px)".
        const int n = near_count(png, r.rgb, r.tolerance, r.x0, r.y0, r.x1, r.y1);
        if (n < r.at_least) missing += std::string(missing.empty() ? "" : ", ") + r.what + " (" + std::to_string(n) + " px)";
    }
    return missing.empty() ? "" : "pictures not shown: " + missing;
}

// Waits until any other holder of the lock is done, then starts with an empty folder. If locking
// fails it only warns and carries on.
FixedFolder::FixedFolder(const std::filesystem::path& path) : path_(path)
{
    // The lock lies beside the folder, not inside it, because the folder is deleted while the lock
    // is held.
    const std::string lock = path.string() + ".lock";
    // O_CLOEXEC keeps programs started by the test from inheriting the descriptor, which would
    // hold the lock after this process closes it.
    lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) std::fprintf(stderr, "%s: no lock, the folder is shared\n", lock.c_str());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
}

FixedFolder::~FixedFolder()
{
    std::error_code ec;
    // Removal comes before the close: once the lock is released, another run may already be
    // filling the same path.
    std::filesystem::remove_all(path_, ec);
    if (lock_ >= 0) ::close(lock_);   // the lock file stays: removing it would let two runs hold different ones
}

}  // namespace shot_check
