// texture_pack_install.cpp - whether a folder holds a complete XXH3-named
// texture pack for the running game, for the mod runtime's pack feature and
// the launcher's mod table: the pack folder found (the folder, its parent
// for a picked replacements folder, or one pack folder below it), its
// target checked, the pack opened and every replacement image decoded once.
//
// Design notes
//  (1) A folder is a pack for the game when it holds replacements/ and its
//      texture-pack.toml lists the game's id in game_ids, or, without that
//      file, when its own name is the game's id; ids compare as their ASCII
//      letters and digits, upper-cased.
//  (2) The search below the folder visits at most 4,096 entries and tests
//      folders at most 3 levels down, never through links, never inside
//      replacements/ or dumps/.
//  (3) texture-pack.toml comes from a folder the player picked: above 1 MiB
//      it is refused before it is parsed, as config.yaml is.
//  (4) Nothing is written and nothing is kept; every refusal is a status
//      text and 0.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <toml.hpp>

#include "psx_hd_textures.h"
#include "textures/duck_texture_pack.h"
#include "textures/texture_image_decode.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t SCAN_ENTRIES = 4096;
constexpr int SCAN_DEPTH = 3;
constexpr uint64_t IMAGE_MAX_BYTES = 64ull << 20, TOTAL_MAX_BYTES = 4ull << 30, IMAGE_COUNT_MAX = 65536;
constexpr uintmax_t TOML_MAX_BYTES = 1u << 20;

// A refusal: the check ends with this text after "Not installed - ".
struct Refusal {
    std::string text;
};

std::string normalized(const std::string& s)
{
    std::string out;
    for (const char c : s)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            out += c;
        else if (c >= 'a' && c <= 'z')
            out += static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool is_dir(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The candidate test, see (1).
bool qualifies(const fs::path& d, const std::string& game)
{
    if (!is_dir(d / "replacements")) return false;
    const fs::path toml_file = d / "texture-pack.toml";
    std::error_code ec;
    if (fs::is_regular_file(toml_file, ec)) {
        const uintmax_t size = fs::file_size(toml_file, ec);
        if (ec || size > TOML_MAX_BYTES) throw Refusal{"texture-pack.toml exceeds 1 MiB"};
        std::ifstream in(toml_file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        try {
            const toml::value doc = toml::parse(text, toml_file.string());
            const auto ids = toml::find<std::vector<std::string>>(doc, "game_ids");
            for (const std::string& id : ids)
                if (normalized(id) == normalized(game)) return true;
            return false;
        } catch (const std::exception& e) {
            throw Refusal{e.what()};
        }
    }
    return normalized(d.filename().string()) == normalized(game);
}

// The pack folder at or below root, see (2).
fs::path find_pack(const fs::path& root, const std::string& game)
{
    if (qualifies(root, game)) return root;
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    uint64_t visited = 0;
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (++visited > SCAN_ENTRIES) throw Refusal{"Folder scan limit reached; select the pack folder itself."};
        std::error_code kind_ec;
        if (it->is_symlink(kind_ec)) continue;   // never entered (links are not followed), never tested
        if (!it->is_directory(kind_ec)) continue;
        const std::string name = it->path().filename().string();
        if (it.depth() > SCAN_DEPTH || name == "replacements" || name == "dumps") {
            it.disable_recursion_pending();
            continue;
        }
        if (qualifies(it->path(), game)) found.push_back(it->path());
    }
    if (ec) throw Refusal{ec.message()};
    if (found.empty())
        throw Refusal{"Incompatible or unidentified pack: no target for " + game +
                      ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml."};
    if (found.size() > 1) throw Refusal{"Several compatible packs found; select the desired pack folder."};
    return found[0];
}

// Decodes every replacement image once; the number of images.
uint64_t check_images(const fs::path& replacements)
{
    uint64_t count = 0, total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(replacements, fs::directory_options::none, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_symlink(kind_ec)) throw Refusal{"Linked replacement files are not supported."};
        if (!it->is_regular_file(kind_ec)) continue;
        const std::string name = it->path().filename().string();
        const std::string ext = lower(it->path().extension().string());
        if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".webp") continue;
        DuckTextureKey key;
        if (!duck_texture_parse_name(name.c_str(), &key)) throw Refusal{"Invalid replacement filename: " + name};
        const uintmax_t size = it->file_size(kind_ec);
        total += kind_ec ? 0 : size;
        ++count;
        if (kind_ec || size == 0 || size > IMAGE_MAX_BYTES || total > TOTAL_MAX_BYTES || count > IMAGE_COUNT_MAX)
            throw Refusal{"Replacement image exceeds installer limits."};
        std::vector<uint8_t> bytes;
        DecodedTextureImage img;
        std::string error;
        if (!texture_image_read_file(it->path().string(), &bytes) ||
            !texture_image_decode(bytes.data(), bytes.size(), IMAGE_MAX_BYTES, img, error))
            throw Refusal{"Invalid image " + name + ": " + error};
        const uint32_t w = static_cast<uint32_t>(img.width), h = img.height;
        if (w % key.width != 0 || h % key.height != 0 || w / key.width != h / key.height)
            throw Refusal{"Replacement image has an incompatible scale: " + name};
    }
    if (ec) throw Refusal{ec.message()};
    return count;
}

void put(char* buf, size_t size, const std::string& text)
{
    if (buf != nullptr && size != 0) std::snprintf(buf, size, "%s", text.c_str());
}

}  // namespace

int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* target, size_t target_size,
                                     char* status, size_t status_size)
{
    if (target != nullptr && target_size != 0) target[0] = '\0';
    const std::string game = game_id != nullptr ? game_id : "";
    DuckTexturePack* pack = nullptr;
    std::string text;
    int result = 0;
    try {
        if (folder == nullptr || folder[0] == '\0') {
            put(status, status_size, "No texture pack installed");
            return 0;
        }
        fs::path dir(folder);
        if (!is_dir(dir)) {
            put(status, status_size, "No texture pack installed - selected folder is missing.");
            return 0;
        }
        if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
        const fs::path root = find_pack(dir.filename() == "replacements" ? dir.parent_path() : dir, game);
        char err[1024] = "";
        if (duck_texture_pack_create(root.string().c_str(), &pack, err, sizeof err) != 1) throw Refusal{err};
        DuckTexturePackInfo info;
        duck_texture_pack_get_info(pack, &info);
        if (info.ambiguous_count != 0 || info.diagnostic[0] != '\0')
            throw Refusal{info.diagnostic[0] != '\0' ? info.diagnostic : "Ambiguous replacement names."};
        const uint64_t images = check_images(root / "replacements");
        if (images == 0) {
            text = "No texture pack installed";
        } else if (images != info.replacement_count) {
            throw Refusal{"Incomplete or aliased pack: replacement/image counts differ."};
        } else {
            std::error_code ec;
            const std::string absolute = fs::absolute(root, ec).lexically_normal().string();
            if (ec || target == nullptr || absolute.size() + 1 > target_size) throw Refusal{"Selected path is too long."};
            std::memcpy(target, absolute.c_str(), absolute.size() + 1);
            text = "Installed - " + std::to_string(images) + " validated images; target " + game +
                   ". Asset coverage depends on the pack.";
            result = 1;
        }
    } catch (const Refusal& r) {
        text = "Not installed - " + r.text;
    } catch (const std::exception& e) {
        text = std::string("Not installed - ") + e.what();
    }
    duck_texture_pack_destroy(pack);
    put(status, status_size, text);
    return result;
}
