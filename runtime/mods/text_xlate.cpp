// text_xlate.cpp - the text translator's state and the loading of its
// translation tables (TOML files in the folder "translations" under the base
// folder start-up names).
//
// Design notes
//  (1) The files are read in bytewise order of their names, so which of two
//      files translating the same bytes wins does not depend on the order a
//      folder listing happens to return.
//  (2) Files go through the configuration's guarded reader (whole regular
//      file, valid UTF-8, nesting limit) before toml11 parses them; a file
//      that fails is passed over without a message.
//  (3) An element of one of the four arrays that is not a table is skipped
//      and the rest of the file read.
#include "mods/text_xlate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config_document.h"
#include "psx_mods.h"

namespace fs = std::filesystem;
namespace cfg = VandroselV4::cfg;

namespace xlate {

// Holds the translator's shared state and fills it from the TOML files. Start-up and a language
// change both settle g_lang under g_mtx and then run load_tables_locked, which empties every
// table, lets read_file append from each file in turn, and finally sets the counters and the apply
// switch. Text replacements are found by record_hash of their source bytes, while labels,
// messages, separators and VRAM patches carry fixed positions. A reload always starts from empty
// tables, so nothing of the previous language remains.
std::mutex g_mtx;
std::string g_lang = "en";
std::string g_dir;
std::unordered_map<uint64_t, TableEntry> g_table;
std::vector<GlyphLabel> g_glyph_labels;
std::vector<MsgInplace> g_msg_inplace;
std::vector<MsgSep> g_msg_seps;
std::vector<VramPatch> g_vram_patches;
std::atomic<int32_t> g_glyph_pending, g_msg_inplace_pending, g_msg_sep_pending, g_vram_patch_n;
std::unordered_map<uint64_t, CaptureRecord> g_inv;
std::atomic<bool> g_capture_on, g_apply_armed;
std::atomic<uint64_t> g_calls, g_hits;
std::atomic<uint32_t> g_scratch_ring[SCRATCH_RING];
std::atomic<uint32_t> g_scratch_pos;

// The hash is the whole identity of a record: a TableEntry keeps no source bytes, and g_inv is
// matched to g_table by this same key. Zero bytes give HASH_START.
uint64_t record_hash(const uint8_t* bytes, size_t length)
{
    uint64_t h = HASH_START;
    for (size_t i = 0; i < length; i++) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole text is checked before anything is converted, so a bad digit never yields a partial
// result. "8A4" gives the single byte 0x8A, while "8A 4F" gives nothing because of the space.
std::vector<uint8_t> hex_to_bytes(const std::string& text)
{
    std::vector<uint8_t> out;
    for (char c : text)
        if (hex_digit(c) < 0) return out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(hex_digit(text[i]) << 4 | hex_digit(text[i + 1])));
    return out;
}

// "34127856" becomes 0x1234, 0x5678. Three bytes give an empty result instead of dropping the last
// one, so a caller comparing sizes rejects the record.
std::vector<uint16_t> hex_to_halfwords(const std::string& text)
{
    const std::vector<uint8_t> b = hex_to_bytes(text);
    std::vector<uint16_t> out;
    if (b.empty() || (b.size() & 1) != 0) return out;
    out.reserve(b.size() / 2);
    for (size_t i = 0; i < b.size(); i += 2) out.push_back(static_cast<uint16_t>(b[i] | b[i + 1] << 8));
    return out;
}

//---- reading one file ----------------------------------------------------------------------------
// A key of another type counts as absent.
static bool get_string(const toml::value& t, const std::string& key, std::string& out)
{
    if (!t.contains(key)) return false;
    const toml::value& v = t.at(key);
    if (!v.is_string()) return false;
    out = v.as_string();
    return true;
}

// On failure out keeps its value; callers rely on this by storing the default in the variable
// before the call.
static bool get_int(const toml::value& t, const std::string& key, int64_t& out)
{
    if (!t.contains(key)) return false;
    const toml::value& v = t.at(key);
    if (!v.is_integer()) return false;
    out = v.as_integer();
    return true;
}

// Any spelling not listed, "Ffff" included, falls back to TERM_NUL, the same kind an entry without
// a "term" key gets.
static int32_t term_from_text(const std::string& s)
{
    if (s == "none") return TERM_NONE;
    if (s == "ffff" || s == "FFFF") return TERM_FFFF;
    return TERM_NUL;
}

// The text under the language key, else under "en", else empty.
static std::string lang_text(const toml::value& t, const std::string& lang, const char* suffix)
{
    // A language key that is present but empty counts as found, so "en" is not tried and the
    // caller skips the element. The suffix applies to both keys: with "_hex" the second try is
    // "en_hex".
    std::string s;
    if (get_string(t, lang + suffix, s)) return s;
    if (get_string(t, std::string("en") + suffix, s)) return s;
    return std::string();
}

static const toml::array* array_of(const toml::value& root, const char* key)
{
    if (!root.is_table() || !root.contains(key)) return nullptr;
    const toml::value& v = root.at(key);
    return v.is_array() ? &v.as_array() : nullptr;
}

// Figures for the log line only. They count accepted elements, so two entries with the same source
// bytes add 2 to entries but leave one record in g_table.
struct LoadCounts {
    size_t entries = 0, labels = 0, patches = 0, files = 0;
};

// Entries are read even when apply is false, because the capture inventory's in_table flags are
// worked out from g_table. The other three arrays serve only patching and are left out then.
static void read_file(const toml::value& root, bool apply, LoadCounts& n)
{
    if (const toml::array* a = array_of(root, "entry")) {
        for (const toml::value& e : *a) {
            if (!e.is_table()) continue;   // see (3)
            std::string hex;
            if (!get_string(e, "src_hex", hex)) continue;
            std::vector<uint8_t> bytes = hex_to_bytes(hex);
            std::string text = lang_text(e, g_lang, "");
            if (bytes.empty() || text.empty()) continue;
            std::string term_text = "nul";
            get_string(e, "term", term_text);
            const int32_t term = term_from_text(term_text);
            int64_t ram_addr = 0;
            get_int(e, "ram_addr", ram_addr);
            // Zero, also the value for an absent key, means no fixed address. This must stay ahead
            // of the table assignment, which moves text away; an entry with an address lands in
            // both places.
            if (static_cast<uint32_t>(ram_addr) != 0)
                g_msg_inplace.push_back(MsgInplace{static_cast<uint32_t>(ram_addr), bytes, text, term, false});
            // Assignment replaces an earlier entry with the same hash, so the file read last wins.
            g_table[record_hash(bytes.data(), bytes.size())] = TableEntry{std::move(text), term};
            n.entries++;
        }
    }
    if (!apply) return;
    if (const toml::array* a = array_of(root, "glyph_label")) {
        for (const toml::value& e : *a) {
            if (!e.is_table()) continue;
            std::string hex;
            int64_t addr = 0;
            if (!get_int(e, "addr", addr) || !get_string(e, "src_hex", hex)) continue;
            std::vector<uint8_t> bytes = hex_to_bytes(hex);
            std::string text = lang_text(e, g_lang, "");
            // Without a "width" key the label is as wide as its source. For 6 source bytes a width
            // of 8 is accepted and 4 is rejected.
            int64_t width = static_cast<int64_t>(bytes.size());
            get_int(e, "width", width);
            const uint32_t a32 = static_cast<uint32_t>(addr), w32 = static_cast<uint32_t>(width);
            if (bytes.empty() || text.empty() || a32 == 0 || w32 == 0 || w32 < bytes.size()) continue;
            g_glyph_labels.push_back(GlyphLabel{a32, w32, std::move(bytes), std::move(text), false});
            n.labels++;
        }
    }
    if (const toml::array* a = array_of(root, "vram_patch")) {
        for (const toml::value& e : *a) {
            if (!e.is_table()) continue;
            std::string hex;
            if (!get_string(e, "src_hex", hex)) continue;
            // The defaults lie outside the accepted ranges, so a patch lacking any of the four
            // keys fails the check below.
            int64_t x = -1, y = -1, w = 0, h = 0;
            get_int(e, "x", x);
            get_int(e, "y", y);
            get_int(e, "w", w);
            get_int(e, "h", h);
            const int32_t x32 = static_cast<int32_t>(x), y32 = static_cast<int32_t>(y);
            const int32_t w32 = static_cast<int32_t>(w), h32 = static_cast<int32_t>(h);
            // VRAM is 1024 by 512 halfwords. Subtracting from the limit avoids the overflow x32 +
            // w32 could have: at x = 1000 a width of 24 fits and 25 does not.
            if (x32 < 0 || y32 < 0 || w32 < 1 || h32 < 1 || w32 > 1024 - x32 || h32 > 512 - y32) continue;
            std::vector<uint16_t> src = hex_to_halfwords(hex);
            std::vector<uint16_t> rep = hex_to_halfwords(lang_text(e, g_lang, "_hex"));
            const size_t area = static_cast<size_t>(w32) * static_cast<size_t>(h32);
            // Source and replacement must both cover the rectangle exactly; a 4 by 2 patch needs 8
            // halfwords, or 32 hex digits, in each.
            if (src.size() != area || rep.size() != area) continue;
            g_vram_patches.push_back(VramPatch{x32, y32, w32, h32, std::move(src), std::move(rep), 0});
            n.patches++;
        }
    }
    if (const toml::array* a = array_of(root, "msg_sep")) {
        for (const toml::value& e : *a) {
            if (!e.is_table()) continue;
            int64_t addr = 0;
            if (!get_int(e, "addr", addr) || static_cast<uint32_t>(addr) == 0) continue;
            g_msg_seps.push_back(MsgSep{static_cast<uint32_t>(addr), false});
        }
    }
}

// The table files of the folder, in bytewise order of their names, see (1).
static std::vector<fs::path> table_files(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // A listing error ends the loop, and the files gathered up to then are still used.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension().string() != ".toml") continue;
        // A separate error code keeps a failed check on one file from ending the whole listing.
        std::error_code sec;
        if (!fs::is_regular_file(p, sec)) continue;   // follows links
        files.push_back(p);
    }
    // Bytewise order puts "10.toml" before "2.toml", so for a shared source record the entry in
    // "2.toml" wins.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

// Takes no lock itself: g_mtx is not recursive, and both callers already hold it.
void load_tables_locked(void)
{
    g_table.clear();
    g_glyph_labels.clear();
    g_msg_inplace.clear();
    g_msg_seps.clear();
    g_vram_patches.clear();
    // Counters and in_table flags are reset here as well as set at the end, since the early return
    // for a missing folder never reaches the later assignments.
    g_glyph_pending = 0;
    g_msg_inplace_pending = 0;
    g_msg_sep_pending = 0;
    g_vram_patch_n = 0;
    for (auto& [h, r] : g_inv) r.in_table = false;

    std::error_code ec;
    // g_dir holds UTF-8. Going through char8_t makes the path decode it as such; a plain char
    // string would be read in the platform's own narrow encoding.
    const fs::path dir(std::u8string(reinterpret_cast<const char8_t*>(g_dir.data()), g_dir.size()));
    if (g_dir.empty() || !fs::exists(fs::symlink_status(dir, ec)) || ec) {
        g_apply_armed.store(false, std::memory_order_relaxed);
        return;
    }
    // The comparison is exact, so "JP" or "OFF" counts as an ordinary language and falls back to
    // the "en" texts.
    const bool apply = !(g_lang.empty() || g_lang == "jp" || g_lang == "off");

    LoadCounts n;
    for (const fs::path& p : table_files(dir)) {
        std::string text, why;
        if (!cfg::read_text_file(p, text, why)) continue;
        // The try block sits inside the loop so that one malformed file costs only itself; it is
        // also left out of the file count.
        try {
            const toml::value root = cfg::parse_toml_text(text, p.string());
            read_file(root, apply, n);
        } catch (const std::exception&) {
            continue;   // see (2)
        }
        n.files++;
    }
    g_glyph_pending = static_cast<int32_t>(g_glyph_labels.size());
    g_vram_patch_n = static_cast<int32_t>(g_vram_patches.size());
    g_msg_inplace_pending = static_cast<int32_t>(g_msg_inplace.size());
    g_msg_sep_pending = static_cast<int32_t>(g_msg_seps.size());
    const bool any = !g_table.empty() || !g_glyph_labels.empty() || !g_msg_inplace.empty() || !g_msg_seps.empty() ||
                     !g_vram_patches.empty();
    // With no usable element loaded the switch stays off, even for a language that would be
    // applied.
    g_apply_armed.store(apply && any, std::memory_order_relaxed);
    for (auto& [h, r] : g_inv) r.in_table = g_table.count(h) != 0;
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                 "in %s (lang=%s apply=%s)\n",
                 n.entries, n.labels, n.patches, g_msg_inplace.size(), n.files, g_dir.c_str(), g_lang.c_str(),
                 g_apply_armed.load(std::memory_order_relaxed) ? "on" : "off");
}

}  // namespace xlate

using namespace xlate;

static fs::path path_from_utf8(const std::string& text)
{
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

static std::string utf8_of(const fs::path& path)
{
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// An empty PSX_LANG counts as unset.
static const char* env_lang(void)
{
    const char* e = std::getenv("PSX_LANG");
    return (e != nullptr && e[0] != '\0') ? e : nullptr;
}

// PSX_LANG beats the argument, and with neither the current language stays. A null or empty base
// likewise keeps the folder. Only the first character of PSX_XLATE_CAPTURE is looked at; anything
// but 0 or 1 leaves capture as it was. The tables are always reloaded.
void text_xlate_init(const char* base, const char* lang)
{
    const char* env = env_lang();
    std::lock_guard<std::mutex> lock(g_mtx);
    if (env != nullptr) g_lang = env;
    else if (lang != nullptr && lang[0] != '\0') g_lang = lang;
    if (base != nullptr && base[0] != '\0') g_dir = utf8_of(path_from_utf8(base) / "translations");
    const char* cap = std::getenv("PSX_XLATE_CAPTURE");
    if (cap != nullptr && cap[0] == '1') g_capture_on.store(true, std::memory_order_relaxed);
    else if (cap != nullptr && cap[0] == '0') g_capture_on.store(false, std::memory_order_relaxed);
    load_tables_locked();
}

// Unlike at start-up, a null or empty argument does not keep the current language: it selects the
// empty one, which turns applying off. While PSX_LANG is set, the argument has no effect.
void text_xlate_set_language(const char* lang)
{
    const char* env = env_lang();
    const std::string next = env != nullptr ? env : (lang != nullptr ? lang : "");
    std::lock_guard<std::mutex> lock(g_mtx);
    // Choosing the language already in use does not read the files again, so edits on disk are not
    // picked up this way.
    if (next == g_lang) return;
    g_lang = next;
    load_tables_locked();
}
