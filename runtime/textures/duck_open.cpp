// duck_open.cpp - opening an XXH3-named pack: the root and its
// replacements/ and dumps/ folders, the walk of replacements/, the index,
// and config.yaml with its options and aliases.
//
// Design notes
//  (1) Opening is tolerant: a file, line or alias it cannot use becomes a
//      note (duck_pack.cpp) and opening goes on. Only a bad root, an
//      unreadable replacements folder, a name that is not UTF-8 and the hard
//      limits (DuckLimits) fail it.
//  (2) Every file-system call takes an error_code; nothing here throws but
//      memory exhaustion, which the entry point catches.
//  (3) The walk skips folders it may not open, never follows a folder link
//      and does not enter folders 16 or more levels down (files there still
//      count). Collected paths are sorted element by element in byte order,
//      so the first of two files with one name is the same on every run.
//  (4) config.yaml is read by its own small line reader: "key: value" lines,
//      '#' comments, quoted values, and one nested block (Aliases) of
//      "name: path" lines, a path given on the next line after "|", "|-",
//      ">" or ">-" when that line is indented by more than four blanks.
//      Anything else is a note; a general YAML reader would open other files
//      than these rules and could not say which line it passed over.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>

#include "textures/duck_internal.h"

namespace fs = std::filesystem;
using namespace duckpack;

namespace {

constexpr uint64_t CONFIG_MAX_BYTES = 1u << 20;
constexpr size_t CONFIG_MAX_LINE = 4096;

std::string lower_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

//---- config.yaml -----------------------------------------------------------------------------------
std::string_view trim(std::string_view s)
{
    const char* blanks = " \t\r\n";
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    const size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

std::string_view unquote(std::string_view s)
{
    s = trim(s);
    if (s.size() >= 2 && ((s.front() == '\'' && s.back() == '\'') || (s.front() == '"' && s.back() == '"')))
        return s.substr(1, s.size() - 2);
    const size_t comment = s.find(" #");
    if (comment != std::string_view::npos) s = trim(s.substr(0, comment));
    return s;
}

bool parse_bool(std::string_view value, bool* out)
{
    const std::string v = lower_ascii(std::string(value));
    if (v == "true" || v == "1" || v == "yes" || v == "on") {
        *out = true;
        return true;
    }
    if (v == "false" || v == "0" || v == "no" || v == "off") {
        *out = false;
        return true;
    }
    return false;
}

// One top-level option line.
void set_option(DuckTexturePack* pack, const std::string& key, std::string_view value)
{
    DuckTexturePackConfig& c = pack->config;
    struct U16 {
        const char* name;
        uint16_t* slot;
    } const u16[] = {
        {"MaxVRAMWriteSplits", &c.max_vram_write_splits},
        {"MaxVRAMWriteCoalesceWidth", &c.max_vram_write_coalesce_width},
        {"MaxVRAMWriteCoalesceHeight", &c.max_vram_write_coalesce_height},
        {"DumpTextureWidthThreshold", &c.dump_texture_width_threshold},
        {"DumpTextureHeightThreshold", &c.dump_texture_height_threshold},
        {"DumpVRAMWriteWidthThreshold", &c.dump_vram_write_width_threshold},
        {"DumpVRAMWriteHeightThreshold", &c.dump_vram_write_height_threshold},
    };
    struct Bool {
        const char* name;
        bool* slot;
    } const bools[] = {
        {"DumpTexturePages", &c.dump_texture_pages},
        {"DumpFullTexturePages", &c.dump_full_texture_pages},
        {"DumpTextureForceAlphaChannel", &c.dump_texture_force_alpha_channel},
        {"DumpVRAMWriteForceAlphaChannel", &c.dump_vram_write_force_alpha_channel},
        {"DumpC16Textures", &c.dump_c16_textures},
        {"ReducePaletteRange", &c.reduce_palette_range},
        {"ConvertCopiesToWrites", &c.convert_copies_to_writes},
        {"ReplacementScaleLinearFilter", &c.replacement_scale_linear_filter},
    };
    for (const U16& o : u16)
        if (key == o.name) {
            if (!number(value, o.slot)) note(pack, "invalid config.yaml integer: " + key);
            return;
        }
    for (const Bool& o : bools)
        if (key == o.name) {
            if (!parse_bool(value, o.slot)) note(pack, "invalid config.yaml boolean: " + key);
            return;
        }
    constexpr uint64_t MIB = 1u << 20;
    uint32_t v = 0;
    if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
        if (!number(value, &v)) {
            note(pack, "invalid config.yaml cache limit: " + key);
        } else if (key == "MaxHashCacheEntries") {
            pack->hash_cache_entries_limit = v < 4096 ? v : 4096;
        } else if (key == "MaxHashCacheVRAMUsageMB") {
            pack->snapshot_budget = std::min<uint64_t>(uint64_t{v} * MIB, g_duck_limits.snapshot_bytes);
        } else {
            pack->worker.replacement_cache_bytes_limit = std::min<uint64_t>(uint64_t{v} * MIB, 64 * MIB);
        }
        return;
    }
    note(pack, "unsupported config.yaml option: " + key);
}

bool is_alias_block_marker(std::string_view v) { return v == "|" || v == "|-" || v == ">" || v == ">-"; }

// One nested line of the Aliases block; next_line supplies a block value.
// False only when the entry limit is reached (*error set).
template <typename NextLine>
bool add_alias(DuckTexturePack* pack, const std::string& key, std::string_view value, NextLine next_line,
               std::string* error)
{
    DuckTextureKey k;
    if (!duck_texture_parse_name(key.c_str(), &k)) {
        note(pack, "invalid alias key");
        return true;
    }
    std::string block;
    if (is_alias_block_marker(value)) {
        if (!next_line(&block)) {
            note(pack, "unsupported alias block");
            return true;
        }
        const size_t first = block.find_first_not_of(" \t");
        if (first != std::string::npos && first < 4) {
            note(pack, "unsupported alias block");
            return true;
        }
        value = trim(block);
    }
    const fs::path rel(value);
    bool bad = value.empty() || !utf8_ok(value) || rel.has_root_name() || rel.has_root_directory() ||
               !image_extension(value);
    for (const fs::path& part : rel)
        if (part == "..") bad = true;
    if (bad) {
        note(pack, "unsupported alias path");
        return true;
    }
    const fs::path target = fs::path(pack->replacements_dir) / rel;
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) {
        note(pack, "alias target missing");
        return true;
    }
    if (pack->name_index.count(stem(k)) != 0) return true;   // a file or an earlier alias holds the name
    return add_entry(pack, k, target.string(), error);
}

// Reads config.yaml; false only when an alias reaches the entry limit.
bool read_config(DuckTexturePack* pack, const fs::path& file, std::string* error)
{
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || !fs::exists(st)) return true;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > CONFIG_MAX_BYTES) {
        note(pack, "config.yaml exceeds 1 MiB");
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return true;
    auto next_line = [&in](std::string* line) { return static_cast<bool>(std::getline(in, *line)); };
    bool aliases = false;
    std::string raw;
    while (next_line(&raw)) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        if (raw.size() > CONFIG_MAX_LINE) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key(unquote(line.substr(0, colon)));
        const std::string_view value = unquote(line.substr(colon + 1));
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (!aliases)
                note(pack, "unsupported nested config.yaml option: " + key);
            else if (!add_alias(pack, key, value, next_line, error))
                return false;
            continue;
        }
        aliases = key == "Aliases";
        if (!aliases) set_option(pack, key, value);
    }
    return true;
}

//---- the replacement walk -----------------------------------------------------------------------
// Sorts paths element by element, each element by its bytes, as paths
// compare. With each separator turned into a NUL (which sorts below every
// byte a name can hold) the paths compare the same as plain byte strings;
// the walk writes single separators only.
void sort_paths(std::vector<std::string>* paths)
{
    for (std::string& p : *paths) std::replace(p.begin(), p.end(), '/', '\0');
    std::sort(paths->begin(), paths->end());
    for (std::string& p : *paths) std::replace(p.begin(), p.end(), '\0', '/');
}

// Collects the candidate image files below dir into *files; false with
// *error set when opening must fail.
bool walk_replacements(DuckTexturePack* pack, const fs::path& dir, std::vector<std::string>* files,
                       std::string* error)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    uint64_t visited = 0;
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (++visited > g_duck_limits.scan_entries) {
            *error = "texture replacement directory scan limit exceeded";
            return false;
        }
        const fs::directory_entry& e = *it;
        std::error_code kind_ec;
        if (it.depth() >= 16) {
            note(pack, "replacement nesting exceeds 16 levels");
            if (e.is_directory(kind_ec)) it.disable_recursion_pending();
        }
        if (!e.is_regular_file(kind_ec)) continue;
        const std::string name = e.path().filename().string();
        if (!utf8_ok(name)) {
            *error = "replacement file name is not valid UTF-8";
            return false;
        }
        if (!starts_with(name, "texupload-") && !starts_with(name, "texpage-") && !starts_with(name, "vram-write-"))
            continue;
        if (!image_extension(name)) {
            note(pack, "unsupported replacement image format");
            continue;
        }
        if (files->size() >= g_duck_limits.files) {
            *error = "texture replacement file limit (262144) exceeded";
            return false;
        }
        files->push_back(e.path().string());
    }
    if (ec) {
        *error = "cannot scan replacement directory: " + ec.message();
        return false;
    }
    return true;
}

// Checks the root and opens the pack under it into pack; false with *error set on failure.
bool open_into(DuckTexturePack* pack, const char* root_text, std::string* error)
{
    if (!utf8_ok(root_text)) {
        *error = "texture pack root is not valid UTF-8";
        return false;
    }
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(root_text), ec);
    if (ec) {
        *error = "texture pack root is not a directory";
        return false;
    }
    root = root.lexically_normal();
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();   // "a/b/" is "a/b"
    const fs::file_status st = fs::status(root, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) {
        *error = "texture pack root is not a directory";
        return false;
    }
    fs::path replacements;
    if (lower_ascii(root.filename().string()) == "replacements") {
        replacements = root;
        root = root.parent_path();
    } else {
        replacements = root / "replacements";
    }
    pack->root = root.string();
    pack->replacements_dir = replacements.string();
    pack->dumps_dir = (root / "dumps").string();

    std::vector<std::string> files;
    const fs::file_status rst = fs::status(replacements, ec);
    if (fs::is_directory(rst)) {
        if (!walk_replacements(pack, replacements, &files, error)) return false;
    } else if (ec && rst.type() != fs::file_type::not_found) {
        *error = "cannot inspect replacement directory: " + ec.message();
        return false;
    }
    sort_paths(&files);
    pack->entries.reserve(files.size());
    pack->name_index.reserve(files.size());
    for (const std::string& f : files) {
        DuckTextureKey key;
        if (!duck_texture_parse_name(f.c_str() + f.find_last_of('/') + 1, &key)) {
            note(pack, "invalid or unsupported replacement filename");
            continue;
        }
        if (!add_entry(pack, key, f, error)) return false;
    }
    return read_config(pack, root / "config.yaml", error);
}

void put_error(char* err, size_t err_size, const std::string& message)
{
    if (err != nullptr && err_size != 0) std::snprintf(err, err_size, "%s", message.c_str());
}

}  // namespace

int duck_texture_pack_create(const char* root, DuckTexturePack** out, char* err, size_t err_size)
{
    if (out != nullptr) *out = nullptr;
    if (out == nullptr || root == nullptr || root[0] == '\0') {
        put_error(err, err_size, "texture pack root is unset");
        return 0;
    }
    DuckTexturePack* pack = nullptr;
    std::string error;
    try {
        pack = new DuckTexturePack();
        if (open_into(pack, root, &error)) {
            *out = pack;
            return 1;
        }
    } catch (const std::bad_alloc&) {
        error = "texture pack allocation failed";
    } catch (const std::exception& e) {
        error = e.what();
    }
    teardown(pack, false);
    put_error(err, err_size, error.empty() ? "texture pack allocation failed" : error);
    return 0;
}
