// hd_open.cpp - opening a CRC-keyed pack: the replacement folder, the key
// index of its numeric PNG files, the labels of Hashes.ini and the pack's
// identity.
//
// Design notes
//  (1) A numeric PNG is "<A>-<B>.png" (extension in any letter case): A
//      the texture CRC and B the palette CRC, 1 to 8 hexadecimal digits each,
//      or B "index" for a replacement that applies with any palette.
//  (2) The folder: numeric PNGs directly in the root make the root the
//      replacement folder; otherwise a root Hashes.ini asks for exactly one
//      "*-texture-replacements" folder in the root.
//  (3) Files are indexed in path order, so of several files with one key the
//      first keeps it (the key is then ambiguous) on every run.
//  (4) The identity is FNV-1a-32 over the sorted keys, each fed as 8 bytes
//      least significant first; save states use it to recognise the pack.
//  (5) Hashes.ini comes from a folder the player downloaded: above 16 MiB
//      it is taken as unreadable (no labels), like a missing one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>

#include "textures/hd_pack_internal.h"

namespace fs = std::filesystem;
using namespace hdpack;

namespace {

constexpr uintmax_t HASHES_INI_MAX_BYTES = 16u << 20;

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool hex_part(std::string_view s, uint32_t* out)
{
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (const char c : s) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

// The key of a numeric PNG file name, see (1): "<key text>.png", the
// extension from the name's last dot, a name that only begins with its one
// dot having none.
bool numeric_png(std::string_view name, uint64_t* key)
{
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
    if (lower(std::string(name.substr(dot))) != ".png") return false;
    uint32_t a, b;
    if (!parse_key_text(name.substr(0, dot), &a, &b)) return false;
    *key = make_key(a, b);
    return true;
}

bool numeric_png(const fs::path& p, uint64_t* key) { return numeric_png(std::string_view(p.filename().string()), key); }

// A directory entry's regular-file-ness or directory-ness, links followed:
// the listing's own type when it reports one, else a status query.
bool entry_is(const fs::directory_entry& e, fs::file_type want)
{
    std::error_code ec;
    const bool is = want == fs::file_type::regular ? e.is_regular_file(ec) : e.is_directory(ec);
    return !ec && is;
}

// Sorts paths element by element, each element by its bytes: with every
// separator turned into a NUL (below any byte a name holds), byte order of
// the texts is that order; the listing writes single separators.
void sort_paths(std::vector<std::string>* paths)
{
    for (std::string& p : *paths) std::replace(p.begin(), p.end(), '/', '\0');
    std::sort(paths->begin(), paths->end());
    for (std::string& p : *paths) std::replace(p.begin(), p.end(), '\0', '/');
}

bool regular_file(const fs::path& p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string trim(std::string_view s)
{
    const char* blanks = " \t\n\v\f\r";
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) return std::string();
    return std::string(s.substr(a, s.find_last_not_of(blanks) - a + 1));
}

std::unordered_map<uint64_t, std::string> read_hashes_ini(const fs::path& file)
{
    std::unordered_map<uint64_t, std::string> labels;
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > HASHES_INI_MAX_BYTES) return labels;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == '[') continue;
        const size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        uint32_t a, b;
        if (!parse_key_text(trim(std::string_view(t).substr(0, eq)), &a, &b)) continue;
        std::string value = trim(std::string_view(t).substr(eq + 1));
        if (value.empty()) continue;
        labels[make_key(a, b)] = std::move(value);
    }
    return labels;
}

// Chooses the replacement folder and the Hashes.ini file, see (2); the
// failure text, or "" when chosen.
std::string choose_folder(const fs::path& root, fs::path* folder, fs::path* ini)
{
    std::error_code ec;
    bool numeric = false;
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator() && !numeric; it.increment(ec)) {
        uint64_t key;
        numeric = numeric_png(it->path(), &key) && entry_is(*it, fs::file_type::regular);
    }
    if (numeric) {
        *folder = root;
        *ini = regular_file(root / "Hashes.ini") ? root / "Hashes.ini" : root.parent_path() / "Hashes.ini";
        return "";
    }
    if (!regular_file(root / "Hashes.ini")) return "no numeric PNGs or Hashes.ini + replacement directory found";
    int found = 0;
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = lower(it->path().filename().string());
        const std::string_view suffix = "-texture-replacements";
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            entry_is(*it, fs::file_type::directory)) {
            *folder = it->path();
            ++found;
        }
    }
    if (found != 1) return "pack root must contain exactly one *-texture-replacements directory";
    *ini = root / "Hashes.ini";
    return "";
}

uint32_t identity_of(const HdTexturePack& pack)
{
    std::vector<uint64_t> keys;
    keys.reserve(pack.entries.size());
    for (const auto& e : pack.entries) keys.push_back(e.first);
    std::sort(keys.begin(), keys.end());
    uint32_t h = 0x811C9DC5u;
    for (const uint64_t k : keys)
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<uint8_t>(k >> (8 * i));
            h *= 0x01000193u;
        }
    return h != 0 ? h : 1;
}

// Opens the pack under the asset root (the argument, else VANDROSEL_HD_TEXTURE_ROOT): the failure
// text, or "" with *pack filled.
std::string open_into(const char* root_arg, HdTexturePack* pack)
{
    std::string root_text = root_arg != nullptr ? root_arg : "";
    if (root_text.empty()) {
        const char* env = std::getenv("VANDROSEL_HD_TEXTURE_ROOT");
        if (env != nullptr) root_text = env;
    }
    if (root_text.empty()) return "HD asset root is unset (VANDROSEL_HD_TEXTURE_ROOT)";
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(root_text), ec);
    if (ec) return "HD asset root is not a directory";
    root = root.lexically_normal();
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    if (!fs::is_directory(root, ec)) return "HD asset root is not a directory";
    fs::path folder, ini;
    if (std::string e = choose_folder(root, &folder, &ini); !e.empty()) return e;
    pack->root = root.string();
    pack->replacement_dir = folder.lexically_normal().string();
    const std::unordered_map<uint64_t, std::string> labels = read_hashes_ini(ini);
    pack->hashes_ini_entries = labels.size();
    std::vector<std::string> files;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        uint64_t key;
        if (numeric_png(it->path(), &key) && entry_is(*it, fs::file_type::regular)) files.push_back(it->path().string());
    }
    if (ec) return "failed to scan replacement directory";
    if (files.empty()) return "replacement directory has no numeric PNGs";
    sort_paths(&files);
    pack->entries.reserve(files.size());
    for (const std::string& f : files) {
        uint64_t key;
        numeric_png(std::string_view(f).substr(f.find_last_of('/') + 1), &key);
        pack->png_files++;
        auto [at, fresh] = pack->entries.try_emplace(key);
        EntryRecord& e = at->second;
        if (!fresh) {
            if (!e.ambiguous) pack->ambiguous++;
            e.ambiguous = true;
            continue;
        }
        e.texture_hash = static_cast<uint32_t>(key >> 32);
        e.clut_hash = static_cast<uint32_t>(key);
        e.path = f;   // a normal folder and a plain name: already lexically normal
        const auto label = labels.find(key);
        e.label = label != labels.end() ? label->second : std::string();
        e.ambiguous = false;
        pack->texture_hashes.insert(e.texture_hash);
    }
    pack->identity = identity_of(*pack);
    return "";
}

void put(char* error, size_t error_size, const std::string& text)
{
    if (error != nullptr && error_size != 0) std::snprintf(error, error_size, "%s", text.c_str());
}

}  // namespace

namespace hdpack {

bool parse_key_text(std::string_view text, uint32_t* texture_hash, uint32_t* clut_hash)
{
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) return false;
    const std::string_view a = text.substr(0, dash), b = text.substr(dash + 1);
    uint32_t va, vb;
    if (lower(std::string(b)) == "index")
        vb = 0xFFFFFFFFu;
    else if (!hex_part(b, &vb))
        return false;
    if (!hex_part(a, &va)) return false;
    *texture_hash = va;
    *clut_hash = vb;
    return true;
}

}  // namespace hdpack

HdTexturePack::~HdTexturePack() { decode_cache_stop(&decode); }

int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* error, size_t error_size)
{
    if (error != nullptr && error_size != 0) error[0] = '\0';
    if (out_pack == nullptr) {
        put(error, error_size, "out_pack is null");
        return 0;
    }
    *out_pack = nullptr;
    HdTexturePack* pack = nullptr;
    std::string failure;
    try {
        pack = new HdTexturePack();
        failure = open_into(root, pack);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty() && pack != nullptr) {
        *out_pack = pack;
        return 1;
    }
    delete pack;
    put(error, error_size, failure);
    return 0;
}

void hd_texture_pack_destroy(HdTexturePack* pack) { delete pack; }

void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info)
{
    if (info == nullptr) return;
    *info = HdTexturePackInfo{};
    if (pack == nullptr) return;
    info->root = pack->root.c_str();
    info->replacement_dir = pack->replacement_dir.c_str();
    info->png_files = pack->png_files;
    info->replacements = pack->entries.size() - pack->ambiguous;
    info->ambiguous = pack->ambiguous;
    info->hashes_ini_entries = pack->hashes_ini_entries;
}

uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack != nullptr ? pack->identity : 0; }

int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash)
{
    return pack != nullptr && pack->texture_hashes.count(texture_hash) != 0 ? 1 : 0;
}

int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                           HdTexturePackEntry* entry)
{
    if (entry != nullptr) *entry = HdTexturePackEntry{};
    if (pack == nullptr) return -1;
    const auto it = pack->entries.find(make_key(texture_hash, clut_hash));
    if (it == pack->entries.end()) return 0;
    if (it->second.ambiguous) return 2;
    if (entry != nullptr)
        *entry = HdTexturePackEntry{it->second.texture_hash, it->second.clut_hash, it->second.path.c_str(),
                                    it->second.label.c_str()};
    return 1;
}
