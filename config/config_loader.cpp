// config_loader.cpp - the loading frame of game.toml, the project root and the
// [game] table with its executable-header auto-detection.
//
// Design notes
//  (1) The tables are read in one fixed order and the first failure ends the
//      load, so which message a file with several faults gets is decided here:
//      program table, [netplay], [recompiler], [video] offer_vulkan,
//      [data_shards], the [recompiler] code-site lists,
//      [load_accel.vsync_query], [widescreen], the runtime block, the
//      draw-distance clamps, the [quality] refusal, the mod immediate sites.
//  (2) The file is read into memory by this loader rather than by the TOML
//      library, which sizes its buffer by seeking to the end: a folder, a
//      device or a pipe named as the configuration fails with a message
//      instead of whatever the seek reports or a read that never ends. The
//      text then passes the UTF-8 and nesting guards (toml_guards.cpp)
//      before it is parsed.
//  (3) The executable is opened only when a header value is needed; a missing
//      or malformed executable just gives no header. Loaded for the program
//      (ExeHeader::from_disc_if_missing), a file without a header for what it
//      leaves out is not refused: the values wait for the disc's boot EXE.
//      Otherwise a missing executable is refused by name, a malformed one
//      with the values it could not give.
#include "config_loader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "config_document.h"
#include "config_readers.h"
#include "core/ps1_exe_parser.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

using namespace cfg;

//---- paths --------------------------------------------------------------------------
namespace {

// Absolute by the host rule (UNC and drive-rooted paths kept as given), else
// against the current directory.
fs::path make_absolute(const fs::path& path)
{
    std::error_code ec;
    fs::path abs = host_absolute(path, ec);
    if (ec) throw fs::filesystem_error("cannot make the path absolute", path, ec);
    return abs;
}

// Any kind of file-system entry, a dangling link included; errors count as absent.
bool entry_exists(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

constexpr int PROJECT_ROOT_SEARCH_FOLDERS = 8;   // the file's folder and its next seven parents

}  // namespace

fs::path find_project_root(const fs::path& config_path)
{
    const fs::path own_dir = make_absolute(config_path).parent_path();
    if (entry_exists(own_dir / "licenses" / "vandrosel-LICENSE")) return own_dir;

    fs::path dir = own_dir;
    for (int level = 0; level < PROJECT_ROOT_SEARCH_FOLDERS; ++level) {
        for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"})
            if (entry_exists(dir / marker)) return dir;
        const fs::path parent = dir.parent_path();
        if (parent == dir) break;                        // the root was reached
        dir = parent;
    }
    return own_dir;
}

std::string derive_out_stem(const std::string& name)
{
    if (name.size() >= 4) {
        const std::string tail = lower_ascii(name.substr(name.size() - 4));
        if (tail == ".bin" || tail == ".exe") return name.substr(0, name.size() - 4);
    }
    return name;
}

//---- program table -------------------------------------------------------------------
namespace {

constexpr uint32_t DEFAULT_STACK_BASE = 0x801FFFF0;
constexpr uint32_t TEXT_PAGE_BYTES = 4096;
constexpr size_t   EXE_OFF_STACK_BASE = 0x30;   // initial stack pointer base in the header

std::optional<Vandrosel::PS1ExeHeader> read_exe_header(const fs::path& exe_path)
{
    std::string error;                                   // discarded, see (3)
    std::optional<Vandrosel::PS1Executable> exe = Vandrosel::PS1ExeParser::parse_file(exe_path.string(), error);
    if (!exe) return std::nullopt;
    return exe->header;
}

}  // namespace

ExeHeaderValues exe_header_values(const Vandrosel::PS1ExeHeader& h)
{
    const uint64_t size = h.payload_size();    // rounded up to whole pages
    const uint32_t stack = h.get_u32(EXE_OFF_STACK_BASE);
    return ExeHeaderValues{h.load_address(), h.entry_pc(),
                           static_cast<uint32_t>((size + TEXT_PAGE_BYTES - 1) / TEXT_PAGE_BYTES * TEXT_PAGE_BYTES),
                           stack != 0 ? stack : DEFAULT_STACK_BASE};
}

namespace cfg {

fs::path resolve_named_file(const LoadContext& ctx, const std::string& text)
{
    const fs::path named(text);
    if (!host_path_is_absolute(named) && !text.empty()) {
        const fs::path beside = fs::path(ctx.path_text).parent_path() / named;
        if (entry_exists(beside)) return beside;   // the configuration's path is absolute
    }
    return host_resolve(ctx.project_root, named);
}

// [game] discs (or disc), disc_serials, disc_crc and disc_sha1.
static void read_disc_keys(const LoadContext& ctx, const toml::value& g, GameConfig& cfg);

void read_program_table(const LoadContext& ctx, GameConfig& cfg, std::string& exe_text)
{
    const toml::value* table = nullptr;
    if (has(ctx.doc, "game")) table = &at(ctx.doc, "game");
    else if (has(ctx.doc, "program")) table = &at(ctx.doc, "program");
    else fail(msg::missing_game, ctx.path_text);
    const toml::value& g = *table;

    cfg.name = get_string(g, "name");
    opt_string(g, "id", cfg.id);
    opt_string(g, "region", cfg.region);
    int64_t players = 0;
    if (opt_int(g, "players", players)) cfg.players = low32(players);

    const char* exe_key = has(g, "exe") ? "exe" : "rom";
    if (has(g, "exe")) exe_text = get_string(g, "exe");
    else if (has(g, "rom")) exe_text = get_string(g, "rom");
    else fail(msg::missing_exe, ctx.path_text);
    cfg.exe_path = resolve_named_file(ctx, exe_text);

    uint32_t load_address = 0, entry_pc = 0, text_size = 0, stack_base = 0;
    const bool has_load = opt_hex(g, "load_address", "game.load_address", load_address);
    const bool has_entry = opt_hex(g, "entry_pc", "game.entry_pc", entry_pc);
    const bool has_text = opt_hex(g, "text_size", "game.text_size", text_size);
    const bool has_stack = opt_hex(g, "stack_base", "game.stack_base", stack_base);

    std::optional<Vandrosel::PS1ExeHeader> header;
    if (!(has_load && has_entry && has_text && has_stack)) header = read_exe_header(cfg.exe_path);
    cfg.has_load_address = has_load;
    cfg.has_entry_pc = has_entry;
    cfg.has_text_size = has_text;
    cfg.has_stack_base = has_stack;
    if (!header && !(has_load && has_text) && ctx.header_from_disc) {
        cfg.exe_header_from_disc = true;                 // see (3)
        cfg.load_address = load_address;
        cfg.entry_pc = has_entry ? entry_pc : load_address;
        cfg.text_size = text_size;
        cfg.stack_base = has_stack ? stack_base : DEFAULT_STACK_BASE;
        read_disc_keys(ctx, g, cfg);
        return;
    }

    // Values the header must give, from a file that is not there: named as missing.
    if (!header && !(has_load && has_text) && !entry_exists(cfg.exe_path))
        fail(msg::exe_not_found, ctx.path_text, exe_key, cfg.exe_path.string());
    const std::optional<ExeHeaderValues> from = header ? std::optional(exe_header_values(*header)) : std::nullopt;
    if (!has_load) {
        if (!from) fail(msg::no_load_address);
        load_address = from->load_address;
    }
    if (!has_entry) entry_pc = from ? from->entry_pc : load_address;
    if (!has_text) {
        if (!from) fail(msg::no_text_size);
        text_size = from->text_size;
    }
    if (!has_stack) stack_base = from ? from->stack_base : DEFAULT_STACK_BASE;
    cfg.load_address = load_address;
    cfg.entry_pc = entry_pc;
    cfg.text_size = text_size;
    cfg.stack_base = stack_base;
    read_disc_keys(ctx, g, cfg);
}

static void read_disc_keys(const LoadContext& ctx, const toml::value& g, GameConfig& cfg)
{
    if (has(g, "discs")) {
        for (const toml::value& d : at(g, "discs").as_array())
            cfg.discs.push_back(resolve_named_file(ctx, d.as_string().str));
    } else if (has(g, "disc")) {
        cfg.discs.push_back(resolve_named_file(ctx, get_string(g, "disc")));
    }
    if (has(g, "disc_serials"))
        for (const toml::value& s : at(g, "disc_serials").as_array()) cfg.disc_serials.push_back(s.as_string().str);
    cfg.has_disc_crc = opt_hex(g, "disc_crc", "game.disc_crc", cfg.disc_crc);
    if (opt_string(g, "disc_sha1", cfg.disc_sha1)) cfg.disc_sha1 = lower_ascii(cfg.disc_sha1);
}

}  // namespace cfg

//---- the loading frame -----------------------------------------------------------------
namespace {

std::string read_whole_file(const fs::path& path, const std::string& path_text)
{
    std::string text, why;
    if (!read_text_file(path, text, why)) fail(msg::unreadable, path_text, why);
    return text;
}

}  // namespace

std::string config_error_text(const std::exception& e, const fs::path& file)
{
    std::string what = e.what();
    std::string flat;                                          // one line: breaks and their indentation become one blank
    for (size_t i = 0; i < what.size(); ++i) {
        if (what[i] != '\n' && what[i] != '\r') {
            flat += what[i];
            continue;
        }
        while (i + 1 < what.size() && (what[i + 1] == ' ' || what[i + 1] == '\n' || what[i + 1] == '\r')) ++i;
        if (!flat.empty()) flat += ' ';
    }
    const std::string shown = file.string();
    if (dynamic_cast<const toml::type_error*>(&e) != nullptr) return fmt::format("wrong value type in {}: {}", shown, flat);
    if (dynamic_cast<const std::out_of_range*>(&e) != nullptr) return fmt::format("missing key in {}: {}", shown, flat);
    if (flat.find(shown) != std::string::npos) return flat;
    return fmt::format("error in {}: {}", shown, flat);
}

GameConfig load_game_config(const fs::path& path, ExeHeader header)
{
    GameConfig cfg;
    cfg.config_path = make_absolute(path);
    const std::string path_text = cfg.config_path.string();

    const fs::file_status st = fs::status(cfg.config_path);   // throws on errors other than not-found
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        fail(msg::not_found, path_text);
    cfg.project_root = find_project_root(cfg.config_path);
    if (st.type() != fs::file_type::regular) fail(msg::unreadable, path_text, "not a regular file");

    const toml::value doc = parse_toml_text(read_whole_file(cfg.config_path, path_text), path_text);
    const LoadContext ctx{doc, path_text, cfg.project_root, header == ExeHeader::from_disc_if_missing};

    std::string exe_text;                                      // see (1) for the order
    read_program_table(ctx, cfg, exe_text);
    read_netplay_table(ctx, cfg);
    read_recompiler_table(ctx, exe_text, cfg);
    read_video_offer(ctx, cfg);
    read_data_shards(ctx, cfg);
    read_code_site_lists(ctx, cfg);
    read_vsync_query(ctx, cfg);
    read_widescreen_tables(ctx, cfg);
    cfg.runtime = parse_runtime_block(doc, cfg.project_root);
    cfg.draw_distance_clamps = parse_draw_distance_clamps(doc, cfg.config_path);
    if (has(doc, "quality")) fail(msg::quality_retired, path_text);
    cfg.mod_immediate_sites = parse_mod_immediate_sites(doc, cfg.config_path);
    return cfg;
}

}  // namespace VandroselV4
