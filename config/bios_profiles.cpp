// bios_profiles.cpp - reading a BIOS profile into a BiosProfile.
//
// Design notes
//  (1) The first problem ends the read with an exception and no record; each
//      message of our own names the profile's absolute path. Keys are read
//      in one fixed order: the program table ([program], else [game]), its
//      image table, then [recompiler] with its paths, stem, vectors, aliases,
//      address model, install slots and runtime exports.
//  (2) The image path is the rom (else exe) text resolved against the
//      project root; when that names no file, a file of the same model token
//      beside it or in its "bios" subfolder stands in (resolve_bios_rom). The
//      default output stem comes from the text as written, not from the
//      resolved path, so a profile names its output the same on every host.
//  (3) Word comparisons ("ram", "rom", "jalr", "fallthrough", "none") are
//      exact: a profile is written by the program's developers, and a letter
//      case the recompiler would not accept is refused here first.
#include "bios_profiles.h"

#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "config_document.h"
#include "config_loader.h"
#include "config_readers.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

using namespace cfg;

namespace {

constexpr char kNotFound[]      = "config file not found: {}";
constexpr char kUnreadable[]    = "config file could not be read: {}: {}";
constexpr char kHasRuntime[]    =
    "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
    "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
    "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
    "kernel-call HLE tier.)";
constexpr char kNoProgram[]     = "{}: missing [program] (or [game]) block";
constexpr char kNoRom[]         = "{}: [program] missing 'rom' or 'exe' field";
constexpr char kNoRecompiler[]  = "{}: missing [recompiler] block";
constexpr char kNoSeeds[]       = "{}: [recompiler] missing 'seeds' field";
constexpr char kNormalizeMask[] = "{}: address_model.normalize_mask must be 0x1FFFFFFF";
constexpr char kDispatchKey[]   = "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'";
constexpr char kResume[]        =
    "{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'";

// The file-name part of a path text as written: after its last separator
// (either kind); empty when the text ends in one.
std::string file_name_part(const std::string& text)
{
    const size_t sep = text.find_last_of("/\\");
    return sep == std::string::npos ? text : text.substr(sep + 1);
}

uint32_t hex_key(const toml::value& t, const char* key, const char* label)
{
    return hex_value(at(t, key), label);
}

void read_program(const toml::value& doc, const std::string& path_text, BiosProfile& p, std::string& rom_text)
{
    const toml::value* table = nullptr;
    if (has(doc, "program")) table = &at(doc, "program");
    else if (has(doc, "game")) table = &at(doc, "game");
    else fail(kNoProgram, path_text);
    const toml::value& g = *table;

    p.name = get_string(g, "name");
    opt_string(g, "id", p.id);
    if (has(g, "rom")) rom_text = get_string(g, "rom");
    else if (has(g, "exe")) rom_text = get_string(g, "exe");
    else fail(kNoRom, path_text);
    p.rom_path = resolve_bios_rom(host_resolve(p.project_root, fs::path(rom_text)));   // see (2)

    p.load_address = hex_key(g, "load_address", "program.load_address");
    p.entry_pc = p.load_address;
    opt_hex(g, "entry_pc", "program.entry_pc", p.entry_pc);
    p.text_size = hex_key(g, "text_size", "program.text_size");
    if (has(g, "image")) {
        const toml::value& image = at(g, "image");
        opt_string(image, "sha256", p.sha256);
        opt_bool(image, "redistributable", p.redistributable);
    }
}

void read_vectors_and_aliases(const toml::value& rc, BiosProfile& p)
{
    if (has(rc, "bios_vectors")) {
        for (const toml::value& e : at(rc, "bios_vectors").as_array()) {
            BiosVector v;
            v.ram_addr = hex_key(e, "ram_addr", "bios_vectors.ram_addr");
            v.index_reg = static_cast<uint32_t>(get_int(e, "index_reg"));
            v.table_rom_addr = hex_key(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            v.table_count = static_cast<uint32_t>(get_int(e, "table_count"));
            opt_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr", v.table_ram_addr);
            p.bios_vectors.push_back(v);
        }
    }
    if (has(rc, "bios_aliases")) {
        for (const toml::value& e : at(rc, "bios_aliases").as_array()) {
            BiosAlias a;
            a.ram_addr = hex_key(e, "ram_addr", "bios_aliases.ram_addr");
            a.target_key = hex_key(e, "target_key", "bios_aliases.target_key");
            p.bios_aliases.push_back(a);
        }
    }
}

void read_address_model(const toml::value& rc, const std::string& path_text, BiosProfile& p)
{
    if (!has(rc, "address_model")) return;
    const toml::value& model = at(rc, "address_model");
    uint32_t mask = 0;
    if (opt_hex(model, "normalize_mask", "address_model.normalize_mask", mask) && mask != 0x1FFFFFFF)
        fail(kNormalizeMask, path_text);
    if (!has(model, "copy")) return;
    for (const toml::value& e : at(model, "copy").as_array()) {
        AddressCopyRange r;
        r.name = get_string(e, "name");
        r.rom_lo = hex_key(e, "rom_lo", "address_model.copy.rom_lo");
        r.rom_hi = hex_key(e, "rom_hi", "address_model.copy.rom_hi");
        r.ram_lo = hex_key(e, "ram_lo", "address_model.copy.ram_lo");
        r.runtime_base = hex_key(e, "runtime_base", "address_model.copy.runtime_base");
        const std::string& key = get_string(e, "dispatch_key");
        if (key != "ram" && key != "rom") fail(kDispatchKey, path_text, r.name, key);   // see (3)
        r.dispatch_ram = key == "ram";
        opt_bool(e, "kernel_bless", r.kernel_bless);
        p.copy_ranges.push_back(std::move(r));
    }
}

void read_install_slots(const toml::value& rc, const std::string& path_text, BiosProfile& p)
{
    if (!has(rc, "install_slots")) return;
    for (const toml::value& e : at(rc, "install_slots").as_array()) {
        InstallSlot s;
        s.ram_addr = hex_key(e, "ram_addr", "install_slots.ram_addr");
        opt_hex(e, "len", "install_slots.len", s.len);
        std::string resume = "jalr";
        opt_string(e, "resume", resume);
        if (resume == "jalr") s.resume = BIOS_RESUME_JALR;
        else if (resume == "fallthrough") s.resume = BIOS_RESUME_FALLTHROUGH;
        else if (resume == "none") s.resume = BIOS_RESUME_NONE;
        else fail(kResume, path_text, s.ram_addr, resume);
        p.install_slots.push_back(s);
    }
}

void read_recompiler(const toml::value& doc, const std::string& path_text, const std::string& rom_text,
                     BiosProfile& p)
{
    if (!has(doc, "recompiler")) fail(kNoRecompiler, path_text);
    const toml::value& rc = at(doc, "recompiler");
    if (!has(rc, "seeds")) fail(kNoSeeds, path_text);
    p.seeds = host_resolve(p.project_root, fs::path(get_string(rc, "seeds")));
    std::string out_dir = "generated";
    opt_string(rc, "out_dir", out_dir);
    p.out_dir = host_resolve(p.project_root, fs::path(out_dir));
    opt_bool(rc, "strict", p.strict);
    if (!opt_string(rc, "out_stem", p.out_stem)) p.out_stem = derive_out_stem(file_name_part(rom_text));

    read_vectors_and_aliases(rc, p);
    read_address_model(rc, path_text, p);
    read_install_slots(rc, path_text, p);
    if (has(rc, "runtime_exports")) {
        const toml::value& ex = at(rc, "runtime_exports");
        opt_hex(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", p.shell_entry_phys);
        opt_hex(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", p.deliver_event_ret);
    }
}

}  // namespace

BiosProfile load_bios_config(const fs::path& path)
{
    BiosProfile p;
    std::error_code ec;
    p.config_path = host_absolute(path, ec);
    if (ec) throw fs::filesystem_error("cannot make the path absolute", path, ec);
    const std::string path_text = p.config_path.string();

    const fs::file_status st = fs::status(p.config_path);   // throws on errors other than not-found
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) fail(kNotFound, path_text);
    p.project_root = find_project_root(p.config_path);

    std::string text, why;
    if (!read_text_file(p.config_path, text, why)) fail(kUnreadable, path_text, why);
    const toml::value doc = parse_toml_text(text, path_text);
    if (has(doc, "runtime")) fail(kHasRuntime, path_text);

    std::string rom_text;
    read_program(doc, path_text, p, rom_text);
    read_recompiler(doc, path_text, rom_text, p);
    return p;
}

}  // namespace VandroselV4
