// recomp_main.cpp - the psx-recomp command line.
//
//   psx-recomp game --exe FILE --out DIR [--seeds FILE] [--stem NAME] [--expect-parts N] [--part-insns N]
//                   [--report FILE]
//   psx-recomp game --disc FILE [--exe-name NAME [--title-serial SERIAL]] --out DIR [the options above]
//   psx-recomp game --empty --out DIR [--stem NAME]
//   psx-recomp bios --rom FILE --stem NAME --out DIR [--profile FILE] [--builtin] [--expect-parts N] [--report FILE]
//   psx-recomp bios --empty --out DIR [--stem NAME]
//   psx-recomp bios --module --rom FILE --stem NAME --out DIR [--profile FILE]
//   psx-recomp shard --window FILE@ADDR ... --entries FILE --region HEX [--pair-id HEX] --out DIR --stem X_Y
//   psx-recomp shard --captures FILE ... --region HEX [--pair-id HEX] --out DIR --stem X_Y
//   psx-recomp config-hash --game-toml FILE
//     (recomp_shard_main.cpp)
//   psx-recomp seal LIBRARY...
//     writes the digest the loader checks at the end of each linked shard
//     or BIOS module (psx_native_digest_seal); exit 1 naming the first
//     library that cannot be sealed
//
// --disc reads the EXE from a disc image (cue/bin, iso, CHD): the one
// SYSTEM.CNF's BOOT line names, or NAME; a disc without either exits 3 with
// one line naming what is missing. --title-serial SERIAL (with --exe-name)
// names the title the disc must be: a disc whose SYSTEM.CNF boots another
// program than NAME (or, without a BOOT line, that does not hold NAME)
// exits with status 3 and one line naming the disc's serial and its boot
// program, and the title's.
//
// The first translates the EXE's text and writes <stem>_full.c (or, past
// 2,000 functions, <stem>_part_NN.c files with an empty _full.c) and
// <stem>_dispatch.c; with --part-insns the functions go to part files of
// about N instructions each instead (a larger function has one of its own),
// as soon as they are more than one file holds, so a build compiles them in
// parallel; the second writes the zero-record dispatch file the
// runtime carries without translations. The stem defaults to the EXE's file
// name without ".exe" (and to "TKRZ_004.17", the built-in title, with
// --empty); it names files only and never reaches the emitted source. Every
// file is written atomically. The summary line names the stops (addresses
// reached but left to the interpreter) by reason; --report writes them all,
// with the counts, as JSON. The dispatch file carries the SHA-256 of the EXE
// file the records come from. Exit 0 on success, 1 with one line on stderr.
//
// bios translates a BIOS ROM: its ROM code and the code it copies into RAM,
// whose windows come from the image's own info table or from --profile (a
// BIOS profile). It writes <stem>_full.c (or part files, as above) and
// <stem>_dispatch.c with the backend <stem>_psx_bios_backend; --builtin adds
// the built-in registry the program seeds its BIOS registry from, and
// without it a start-up constructor registers the backend (a program that
// links the translation, a player's retail dump, carries its BIOS beside
// the built-in one). The image id is the profile's id, else the stem in
// capitals. Its functions always go to part files of about 500
// instructions each (_full.c holds none), so a
// build compiles them in parallel. bios --empty writes the zero-record
// built-in glue the runtime carries without a BIOS translation, with the
// built-in registry listing its backend (stem "OpenBIOS" unless given; image
// id the stem in capitals). bios --module translates a 512 KiB image into a
// BIOS module's sources: the part files in the hosted instruction form
// (psx_hosted.h) and <stem>_module.c with the module's exports, its backend
// record and its own dispatch loop, all reaching the runtime only through
// the tables its init export is handed. A 512 KiB image whose copy windows
// are known neither from its info table nor from --profile (a retail dump,
// for a module or a backend without --builtin) is booted on the runtime's
// interpreter, without a disc, for 120 frames: the RAM ranges that hold ROM
// bytes around the code it ran are its copies, that code its entries (one
// line says what was found). When the boot ran no copied code the module or
// backend gets the glue alone, which leaves every address to the runtime's
// interpreter.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ps1_exe_parser.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "disc/psx_sha256.h"
#include "psx_overlay.h"
#include "recomp.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace {

struct Args {
    std::string exe, out, seeds, stem, report, disc, exe_name, title_serial, rom, profile;
    bool empty = false, bios = false, builtin = false, module = false;
    long expect_parts = -1;
    long part_insns = 0;   // 0: the 2,000-function rule
};

void usage(FILE* f)
{
    std::fputs("usage: psx-recomp game --exe FILE --out DIR [--seeds FILE] [--stem NAME] [--expect-parts N]\n"
               "                       [--part-insns N] [--report FILE]\n"
               "       psx-recomp game --disc FILE [--exe-name NAME [--title-serial SERIAL]] --out DIR [--seeds FILE]\n"
               "                       [--stem NAME] ...\n"
               "       psx-recomp game --empty --out DIR [--stem NAME]\n"
               "       psx-recomp bios --rom FILE --stem NAME --out DIR [--profile FILE] [--builtin] [--expect-parts N]\n"
               "                       [--report FILE]\n"
               "       psx-recomp bios --empty --out DIR [--stem NAME]\n"
               "       psx-recomp bios --module --rom FILE --stem NAME --out DIR [--profile FILE]\n"
               "       psx-recomp shard --window FILE@ADDR ... --entries FILE --region HEX [--pair-id HEX] --out DIR\n"
               "                        --stem X_Y\n"
               "       psx-recomp shard --captures FILE ... --region HEX [--pair-id HEX] --out DIR --stem X_Y\n"
               "       psx-recomp config-hash --game-toml FILE\n"
               "       psx-recomp seal LIBRARY...\n",
               f);
}

bool stem_ok(const std::string& s)
{
    if (s.empty() || s.size() > 64 || s[0] == '.') return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-'))
            return false;
    return true;
}

// A file whose text is unchanged is left alone, so its time stays and the
// build does not recompile the translation after every rebuild of this tool.
bool same_text(const fs::path& p, const std::string& text)
{
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec || size != text.size()) return false;
    std::ifstream in(p, std::ios::binary);
    std::string old(text.size(), '\0');
    return in.read(old.data(), static_cast<std::streamsize>(old.size())) && old == text;
}

void write(const fs::path& p, const std::string& text)
{
    if (same_text(p, text)) return;
    std::string err;
    if (!psx::atomic_write_file(p, text, &err)) throw std::runtime_error("cannot write \"" + p.string() + "\": " + err);
}

// What the disc does not hold: exit 3.
struct DiscMissing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Recomp::Image image_of(const Vandrosel::PS1Executable& exe, const std::string& path);

std::string sha256_of(const std::vector<uint8_t>& bytes)
{
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    return psx_sha256_hex(d);
}

Recomp::Image load_image(const std::string& path)
{
    std::string error;
    const auto exe = Vandrosel::PS1ExeParser::parse_file(path, error);
    if (!exe) throw std::runtime_error(path + ": " + error);
    Recomp::Image img = image_of(*exe, path);
    uint8_t d[32];
    if (psx_sha256_file(path, d) != PSX_FILE_HASH_OK) throw std::runtime_error(path + ": cannot be read again");
    img.source_sha256 = psx_sha256_hex(d);
    return img;
}

bool same_file_name(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The title check of --title-serial: the disc boots name (its BOOT line
// names it, or it has none and holds the file), else DiscMissing naming
// both programs and both serials.
void check_title_disc(PS1::ISOReader& reader, const std::string& disc, const std::string& name,
                      const std::string& title_serial)
{
    const std::string boot = reader.BootFileName();
    PS1::ISOFileEntry entry;
    if (boot.empty() ? reader.FindFile(name, entry) && !entry.directory : same_file_name(boot, name)) return;
    const std::string serial =
        VandroselV4::identify_disc(disc, "", 0, false, false, nullptr).boot_serial;
    std::string what = serial.empty() ? "has no serial" : "is " + serial;
    what += boot.empty() ? (serial.empty() ? " and no boot program" : " (no boot program)")
                         : " (boot program " + boot + ")";
    throw DiscMissing(disc + ": not the title's disc " + title_serial + " (boot program " + name + "): this disc " +
                      what);
}

// The EXE the disc boots (or name), read through the disc reader; *name_out
// is its file name on the disc.
Recomp::Image load_disc_image(const std::string& disc, const std::string& name, const std::string& title_serial,
                              std::string* name_out)
{
    PS1::ISOReader reader;
    if (!reader.Open(disc)) throw std::runtime_error("cannot read the disc image \"" + disc + "\"");
    if (!title_serial.empty()) check_title_disc(reader, disc, name, title_serial);
    std::string file = name;
    if (file.empty()) {
        file = reader.BootFileName();
        if (file.empty()) throw DiscMissing(disc + ": SYSTEM.CNF names no BOOT executable (give --exe-name)");
    }
    PS1::ISOFileEntry entry;
    if (!reader.FindFile(file, entry) || entry.directory)
        throw DiscMissing(disc + ": the disc holds no file \"" + file + "\"");
    if (entry.size > 2048u + 0x800000u) throw std::runtime_error(disc + ": \"" + file + "\" is larger than any EXE");
    std::vector<uint8_t> bytes(entry.size);
    bytes.resize(static_cast<size_t>(reader.ReadFile(file, bytes.data(), bytes.size())));
    std::string error;
    const auto exe = Vandrosel::PS1ExeParser::parse_buffer(bytes, error);
    if (!exe) throw std::runtime_error(disc + ": " + file + ": " + error);
    *name_out = file;
    Recomp::Image img = image_of(*exe, disc + ": " + file);
    img.source_sha256 = sha256_of(bytes);
    return img;
}

Recomp::Image image_of(const Vandrosel::PS1Executable& e, const std::string& path)
{
    const Vandrosel::PS1Executable* exe = &e;
    Recomp::Image img;
    img.text_lo = exe->header.load_address();
    img.entry_pc = exe->header.entry_pc();
    const size_t bytes = (exe->payload.size() - exe->analysis_guard_bytes) & ~size_t{3};
    img.words.resize(bytes / 4);
    for (size_t i = 0; i < img.words.size(); i++) {
        const uint8_t* b = exe->payload.data() + 4 * i;
        img.words[i] = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
    if ((img.text_lo & 3) != 0) throw std::runtime_error(path + ": the load address is not word-aligned");
    return img;
}

// The JSON report of the translation: counts, then every stop with its
// address, reason and function (reasons are fixed texts without quotes).
std::string report_json(const Recomp::Program& p, const std::map<std::string, size_t>& by_reason)
{
    size_t insns = 0, blocks = 0, resumes = 0, stops = 0;
    for (const auto& f : p.functions) {
        insns += f.insns.size();
        blocks += f.leaders.size();
        resumes += f.resumes.size();
        stops += f.stops.size();
    }
    std::string o = "{\n";
    o += "  \"functions\": " + std::to_string(p.functions.size()) + ",\n";
    o += "  \"blocks\": " + std::to_string(blocks) + ",\n";
    o += "  \"resume_points\": " + std::to_string(resumes) + ",\n";
    o += "  \"instructions\": " + std::to_string(insns) + ",\n";
    o += "  \"stop_count\": " + std::to_string(stops) + ",\n";
    o += "  \"stops_by_reason\": {";
    const char* sep = "";
    for (const auto& [why, n] : by_reason) {
        o += std::string(sep) + "\"" + why + "\": " + std::to_string(n);
        sep = ", ";
    }
    o += "},\n  \"stops\": [";
    sep = "\n";
    for (const auto& f : p.functions)
        for (const auto& [addr, why] : f.stops) {
            char b[160];
            std::snprintf(b, sizeof b, "%s    {\"address\": \"0x%08X\", \"reason\": \"%s\", \"function\": \"0x%08X\"}", sep,
                          addr, why, f.entry);
            o += b;
            sep = ",\n";
        }
    o += stops ? "\n  ]\n}\n" : "]\n}\n";
    return o;
}

// The summary line and the report of a translation.
void summarize(const Args& a, const Recomp::Program& p)
{
    size_t insns = 0;
    std::map<std::string, size_t> by_reason;
    for (const auto& f : p.functions) {
        insns += f.insns.size();
        for (const auto& [addr, why] : f.stops) ++by_reason[why];
    }
    if (!a.report.empty()) write(a.report, report_json(p, by_reason));
    std::string stops;
    for (const auto& [why, count] : by_reason) stops += (stops.empty() ? "" : ", ") + std::to_string(count) + " " + why;
    std::printf("psx-recomp: %zu functions, %zu instructions translated; stops: %s\n", p.functions.size(), insns,
                stops.empty() ? "none" : stops.c_str());
}

// Where the part files of a program start: the first function of each, and
// the function count last; {} when all go to _full.c. By the 2,000-function
// rule, or with --part-insns by instructions. Checked against --expect-parts.
std::vector<size_t> part_starts(const Args& a, const Recomp::Program& p, const std::string& source)
{
    const size_t n = p.functions.size();
    std::vector<size_t> starts;
    if (a.part_insns > 0) {
        size_t total = 0;
        for (const auto& f : p.functions) total += f.insns.size();
        if (total > static_cast<size_t>(a.part_insns)) {
            starts.push_back(0);
            for (size_t k = 0, insns = 0; k < n; k++) {
                const size_t m = p.functions[k].insns.size();
                if (insns != 0 && insns + m > static_cast<size_t>(a.part_insns)) {
                    starts.push_back(k);
                    insns = 0;
                }
                insns += m;
            }
            starts.push_back(n);
        }
    } else if (n > Recomp::FUNCTIONS_PER_FILE) {
        for (size_t k = 0; k < n; k += Recomp::FUNCTIONS_PER_FILE) starts.push_back(k);
        starts.push_back(n);
    }
    const size_t parts = starts.empty() ? 0 : starts.size() - 1;
    if (a.expect_parts >= 0 && static_cast<size_t>(a.expect_parts) != parts)
        throw std::runtime_error(source + ": " + std::to_string(n) + " functions need " + std::to_string(parts) +
                                 " part files, the build expects " + std::to_string(a.expect_parts));
    return starts;
}

// Letters, digits and '_': a stem that names C functions as it stands.
bool c_identifier(const std::string& s)
{
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The image id a BIOS stem gives: its letters (in capitals) and digits.
std::string id_of_stem(const std::string& stem)
{
    std::string id;
    for (char c : stem) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) id += c;
        else if (c >= 'a' && c <= 'z') id += static_cast<char>(c - 'a' + 'A');
    }
    if (id.empty() || id.size() > 15)
        throw std::runtime_error("the image id \"" + id + "\" must be 1 to 15 letters or digits");
    return id;
}

// What every unit of a BIOS module defines before the hosted form's header:
// one library of several units, whose charges reach the clock at once (so
// the devices step at the instructions the interpreter steps them at).
const char* const k_module_unit = "#define PSX_HOSTED_MULTI_TU 1\n#define PSX_HOSTED_EXACT_DEVICES 1\n";

// Frames an image that describes itself nowhere is booted for to learn its
// copies (a retail dump's module or backend): the kernel and shell copies
// are made within the first few.
constexpr uint32_t BOOT_FRAMES = 120;

// A module or a backend without a translation (an image whose copy windows
// are not known): the glue alone, every address left to the interpreter.
int run_bios_glue(const Args& a, const std::vector<uint8_t>& rom, const std::string& why)
{
    const std::string id = id_of_stem(a.stem);
    const fs::path out(a.out);
    if (a.module) {
        write(out / (a.stem + "_module.c"), Recomp::emit_bios_module(rom, Recomp::BiosLayout{}, {}, a.stem, id, false));
        std::printf("psx-recomp: %s: %s; the module carries no translated functions\n", a.rom.c_str(), why.c_str());
        return 0;
    }
    write(out / (a.stem + "_full.c"), "// " + a.stem + ": no function of this image is translated (see its dispatch "
                                      "file).\n#include \"psx_bios_backend.h\"\n");
    write(out / (a.stem + "_dispatch.c"), Recomp::emit_bios_dispatch(rom, Recomp::BiosLayout{}, {}, {}, a.stem, id,
                                                                    a.builtin));
    std::printf("psx-recomp: %s: %s; the backend carries no translated functions\n", a.rom.c_str(), why.c_str());
    return 0;
}

int run_bios(const Args& a)
{
    const fs::path out(a.out);
    if (!fs::is_directory(out)) throw std::runtime_error("the output folder \"" + a.out + "\" does not exist");
    if (a.empty) {
        const std::string stem = a.stem.empty() ? "OpenBIOS" : a.stem;
        if (!stem_ok(stem)) throw std::runtime_error("the stem \"" + stem + "\" is not usable in a file name");
        write(out / (stem + "_dispatch.c"), Recomp::emit_bios_empty_dispatch(stem, id_of_stem(stem)));
        return 0;
    }
    if (!stem_ok(a.stem)) throw std::runtime_error("the stem \"" + a.stem + "\" is not usable in a file name");
    std::ifstream in(a.rom, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the BIOS image \"" + a.rom + "\"");
    std::vector<uint8_t> rom(0x80001);
    in.read(reinterpret_cast<char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    rom.resize(static_cast<size_t>(in.gcount()));
    if (a.module && rom.size() != 0x80000)
        throw std::runtime_error(a.rom + ": a BIOS image is 524288 bytes, this one is " +
                                 (rom.size() > 0x80000 ? std::string("larger") : std::to_string(rom.size())));
    if (a.module && !c_identifier(a.stem))
        throw std::runtime_error("the stem \"" + a.stem + "\" of a module must be letters, digits and '_'");
    Recomp::BiosLayout l;
    try {
        l = Recomp::bios_layout(rom, a.profile);
    } catch (const std::exception& e) {
        if (a.builtin || !a.profile.empty() || rom.size() != 0x80000) throw std::runtime_error(a.rom + ": " + e.what());
        // A retail image that describes itself nowhere: its copies from a
        // boot on the interpreter, else the glue alone.
        std::string found;
        try {
            l = Recomp::bios_layout_from_boot(rom, a.rom, BOOT_FRAMES, &found);
        } catch (const std::exception& b) {
            return run_bios_glue(a, rom, found.empty() ? std::string(b.what()) : found);
        }
        std::printf("psx-recomp: %s: %s\n", a.rom.c_str(), found.c_str());
    }
    std::string id = l.image_id;
    if (id.empty()) id = id_of_stem(a.stem);
    if (id.size() > 15) throw std::runtime_error("the image id \"" + id + "\" must be 1 to 15 letters or digits");
    std::vector<Recomp::Image> imgs;
    const std::vector<Recomp::Program> progs = Recomp::bios_discover(rom, l, &imgs);
    // All functions in one list, region by region, for the part files.
    Recomp::Program all;
    std::vector<std::pair<size_t, size_t>> order;   // (region, function)
    for (size_t i = 0; i < progs.size(); i++)
        for (size_t j = 0; j < progs[i].functions.size(); j++) {
            order.push_back({i, j});
            all.functions.push_back(progs[i].functions[j]);
        }
    // Part files of about BIOS_INSNS_PER_PART instructions each, so they
    // compile in parallel and none takes long.
    const size_t n = order.size();
    std::vector<size_t> starts{0};
    for (size_t k = 0, insns = 0; k < n; k++) {
        const size_t m = all.functions[k].insns.size();
        if (insns != 0 && insns + m > Recomp::BIOS_INSNS_PER_PART) {
            starts.push_back(k);
            insns = 0;
        }
        insns += m;
    }
    starts.push_back(n);
    const size_t parts = n == 0 ? 0 : starts.size() - 1;
    if (a.expect_parts >= 0 && static_cast<size_t>(a.expect_parts) != parts)
        throw std::runtime_error(a.rom + ": " + std::to_string(n) + " functions need " + std::to_string(parts) +
                                 " part files, the build expects " + std::to_string(a.expect_parts));
    const std::string prefix = a.stem + "_func_";
    auto functions = [&](size_t first, size_t count) {
        std::string o;
        for (size_t i = 0; i < progs.size(); i++) {
            size_t lo = SIZE_MAX, hi = 0;   // this region's functions among [first, first + count)
            for (size_t k = first; k < first + count && k < n; k++)
                if (order[k].first == i) {
                    lo = std::min(lo, order[k].second);
                    hi = order[k].second + 1;
                }
            std::string text = Recomp::emit_functions(imgs[i], progs[i], lo == SIZE_MAX ? 0 : lo, lo == SIZE_MAX ? 0 : hi - lo,
                                                      a.stem, prefix, 0x1FFFFFFFu, a.module);
            if (!o.empty()) text = text.substr(text.find("\nvoid ") == std::string::npos ? text.size() : text.find("\nvoid "));
            o += text;
        }
        return o;
    };
    // A module's parts are units of one library: the hosted form's state is
    // defined once, in the module's glue.
    if (!a.module) write(out / (a.stem + "_full.c"), functions(0, 0));
    for (size_t i = 0; i < parts; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "_part_%02zu.c", i);
        const std::string text = functions(starts[i], starts[i + 1] - starts[i]);
        write(out / (a.stem + name), a.module ? k_module_unit + text : text);
    }
    if (a.module)
        write(out / (a.stem + "_module.c"), Recomp::emit_bios_module(rom, l, progs, a.stem, id, true));
    else
        write(out / (a.stem + "_dispatch.c"), Recomp::emit_bios_dispatch(rom, l, imgs, progs, a.stem, id, a.builtin));
    summarize(a, all);
    return 0;
}

int run(const Args& a)
{
    if (a.bios) return run_bios(a);
    const fs::path out(a.out);
    if (!fs::is_directory(out)) throw std::runtime_error("the output folder \"" + a.out + "\" does not exist");
    const char* const bad_stem = "\" is not usable in a file name (letters, digits, '_', '.', '-'; up to 64)";
    if (a.empty) {
        const std::string stem = a.stem.empty() ? "TKRZ_004.17" : a.stem;
        if (!stem_ok(stem)) throw std::runtime_error("the stem \"" + stem + bad_stem);
        write(out / (stem + "_dispatch.c"), Recomp::emit_dispatch(nullptr, nullptr, stem));
        return 0;
    }
    std::string disc_name;
    const Recomp::Image img = a.disc.empty() ? load_image(a.exe) : load_disc_image(a.disc, a.exe_name, a.title_serial, &disc_name);
    const std::string source = a.disc.empty() ? a.exe : a.disc + ": " + disc_name;
    std::string stem = a.stem;
    if (stem.empty()) {   // the EXE's file name without ".exe"
        stem = a.disc.empty() ? fs::path(a.exe).filename().string() : disc_name;
        if (stem.size() > 4 && (stem.ends_with(".exe") || stem.ends_with(".EXE"))) stem.resize(stem.size() - 4);
    }
    if (!stem_ok(stem)) throw std::runtime_error("the stem \"" + stem + bad_stem);
    const std::vector<uint32_t> seeds = a.seeds.empty() ? std::vector<uint32_t>{} : Recomp::read_seeds(a.seeds);
    const Recomp::Program p = Recomp::discover(img, seeds);
    const size_t n = p.functions.size();
    const std::vector<size_t> starts = part_starts(a, p, source);
    if (starts.empty()) {
        write(out / (stem + "_full.c"), Recomp::emit_functions(img, p, 0, n, stem));
    } else {
        write(out / (stem + "_full.c"), Recomp::emit_functions(img, p, 0, 0, stem));
        for (size_t i = 0; i + 1 < starts.size(); i++) {
            char name[32];
            std::snprintf(name, sizeof name, "_part_%02zu.c", i);
            write(out / (stem + name), Recomp::emit_functions(img, p, starts[i], starts[i + 1] - starts[i], stem));
        }
    }
    write(out / (stem + "_dispatch.c"), Recomp::emit_dispatch(&img, &p, stem));
    summarize(a, p);
    return 0;
}



int seal_command(int argc, char** argv)
{
    if (argc < 3) {
        usage(stderr);
        return 1;
    }
    for (int i = 2; i < argc; i++) {
        char err[1200];
        if (!psx_native_digest_seal(argv[i], err, sizeof err)) {
            std::fprintf(stderr, "psx-recomp: %s\n", err);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "seal") return seal_command(argc, argv);
    Args a;
    if (argc >= 2 && std::string(argv[1]) == "shard") return Recomp::shard_command(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "config-hash") return Recomp::config_hash_command(argc, argv);
    if (argc < 2 || (std::string(argv[1]) != "game" && std::string(argv[1]) != "bios")) {
        usage(stderr);
        return 1;
    }
    a.bios = std::string(argv[1]) == "bios";
    for (int i = 2; i < argc; i++) {
        const std::string s = argv[i];
        auto value = [&](std::string* dst) {
            if (i + 1 >= argc) return false;
            *dst = argv[++i];
            return true;
        };
        std::string num;
        bool ok = true;
        if (s == "--exe") ok = value(&a.exe);
        else if (s == "--out") ok = value(&a.out);
        else if (s == "--seeds") ok = value(&a.seeds);
        else if (s == "--stem") ok = value(&a.stem);
        else if (s == "--report") ok = value(&a.report);
        else if (s == "--disc") ok = value(&a.disc);
        else if (s == "--exe-name") ok = value(&a.exe_name);
        else if (s == "--title-serial") ok = value(&a.title_serial) && !a.title_serial.empty();
        else if (s == "--empty") a.empty = true;
        else if (s == "--rom" && a.bios) ok = value(&a.rom);
        else if (s == "--profile" && a.bios) ok = value(&a.profile);
        else if (s == "--builtin" && a.bios) a.builtin = true;
        else if (s == "--module" && a.bios) a.module = true;
        else if (s == "--expect-parts") {
            ok = value(&num) && !num.empty() && num.find_first_not_of("0123456789") == std::string::npos && num.size() < 6;
            if (ok) a.expect_parts = std::stol(num);
        } else if (s == "--part-insns" && !a.bios) {
            ok = value(&num) && !num.empty() && num.find_first_not_of("0123456789") == std::string::npos &&
                 num.size() < 8 && std::stol(num) > 0;
            if (ok) a.part_insns = std::stol(num);
        } else ok = false;
        if (!ok) {
            std::fprintf(stderr, "psx-recomp: bad or incomplete option \"%s\"\n", s.c_str());
            usage(stderr);
            return 1;
        }
    }
    const int sources = (a.empty ? 1 : 0) + (a.exe.empty() ? 0 : 1) + (a.disc.empty() ? 0 : 1);
    const bool bios_ok = a.bios && a.seeds.empty() && a.exe.empty() && a.disc.empty() &&
                         (a.empty ? a.rom.empty() && a.profile.empty() && !a.builtin && !a.module && a.expect_parts < 0
                                  : !a.rom.empty() && !a.stem.empty()) &&
                         (!a.module || (!a.builtin && a.expect_parts < 0 && a.report.empty()));
    if (a.out.empty() || (a.bios ? !bios_ok : sources != 1) || (!a.exe_name.empty() && a.disc.empty()) ||
        (!a.title_serial.empty() && a.exe_name.empty())) {
        usage(stderr);
        return 1;
    }
    try {
        return run(a);
    } catch (const DiscMissing& e) {
        std::fprintf(stderr, "psx-recomp: %s\n", e.what());
        return 3;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psx-recomp: %s\n", e.what());
        return 1;
    }
}
