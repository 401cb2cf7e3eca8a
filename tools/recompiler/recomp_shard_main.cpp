// recomp_shard_main.cpp - the command lines of psx-recomp's shard flavour
// (recomp_shard.cpp) and of its configuration-hash query.
//
// shard reads the windows and the entries (files, or the captured window of
// capture files with its dispatch entries and those of --entries), writes
// <stem>.c and <stem>.ranges atomically. Exit 0 on success,
// 3 when the chosen captured window holds no translatable entry (nothing to
// build, nothing written), 1 with one line on stderr otherwise.
// config-hash prints "game_id=", "config_hash=0x%08X" and "tag=" lines: what
// the runtime keys its shard cache by for that game.toml, read as the
// program reads it (an exe that is only on the disc is no error).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "config_hash.h"
#include "config_loader.h"
#include "psx_codegen_identity.h"
#include "recomp.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace Recomp {

//---- the command -----------------------------------------------------------------------------------
static uint64_t parse_hex_arg(const std::string& s, size_t digits, const char* what)
{
    const size_t p = (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 2 : 0;
    if (s.size() == p || s.size() - p > digits || !hex_digits(s, p, s.size() - p))
        throw std::runtime_error(std::string(what) + " \"" + s + "\" is not a hexadecimal number of up to " +
                                 std::to_string(digits) + " digits");
    return std::stoull(s.substr(p), nullptr, 16);
}

static std::vector<uint8_t> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the window file \"" + path + "\"");
    in.seekg(0, std::ios::end);
    const std::streamoff n = in.tellg();
    if (n < 0 || n > static_cast<std::streamoff>(0x00800000))
        throw std::runtime_error("the window file \"" + path + "\" is larger than main RAM");
    std::vector<uint8_t> v(static_cast<size_t>(n));
    in.seekg(0);
    if (n > 0 && !in.read(reinterpret_cast<char*>(v.data()), n))
        throw std::runtime_error("cannot read the window file \"" + path + "\"");
    return v;
}

// The captured window of the shard: the one at the stem's region whose
// bytes have the stem's CRC, from the last file that holds it.
static bool captured_window(const std::vector<std::string>& files, ShardSpec* spec)
{
    const uint32_t crc = static_cast<uint32_t>(std::stoul(spec->stem.substr(9, 8), nullptr, 16));
    bool found = false;
    for (const std::string& f : files) {
        std::vector<CaptureWindow> ws = read_capture_file(f);
        for (size_t i = 0; i < ws.size(); i++) {
            if ((ws[i].load_addr & 0x1FFFFFFFu) != spec->region || ws[i].crc != crc) continue;
            ShardWindow w;
            w.file = f + " (window " + std::to_string(i) + ")";
            w.addr = ws[i].load_addr;
            w.bytes = std::move(ws[i].bytes);
            spec->windows.assign(1, std::move(w));
            spec->entries = ws[i].seeds;
            found = true;
        }
    }
    return found;
}

int shard_command(int argc, char** argv)
{
    static const char* const usage =
        "usage: psx-recomp shard --window FILE@ADDR [--window FILE@ADDR ...] --entries FILE --region HEX\n"
        "                        [--pair-id HEX] --out DIR --stem X_Y\n"
        "       psx-recomp shard --captures FILE [FILE ...] [--entries FILE] --region HEX [--pair-id HEX] --out DIR\n"
        "                        --stem X_Y\n"
        "         (the captured window at the region whose bytes have CRC-32 Y, its dispatch entries and those\n"
        "          of --entries as entries)\n";
    ShardSpec spec;
    std::string entries, out, region;
    std::vector<std::string> captures;
    try {
        for (int i = 2; i < argc; i++) {
            const std::string s = argv[i];
            if (s == "--captures") {
                while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) captures.push_back(argv[++i]);
                if (captures.empty()) throw std::invalid_argument(s);
                continue;
            }
            if (i + 1 >= argc) throw std::invalid_argument(s);
            const std::string v = argv[++i];
            if (s == "--window") {
                const size_t at = v.rfind('@');
                if (at == std::string::npos || at == 0) throw std::runtime_error("the window \"" + v + "\" is not FILE@ADDR");
                ShardWindow w;
                w.file = v.substr(0, at);
                w.addr = static_cast<uint32_t>(parse_hex_arg(v.substr(at + 1), 8, "the window address"));
                w.bytes = read_all(w.file);
                spec.windows.push_back(std::move(w));
            } else if (s == "--entries") entries = v;
            else if (s == "--region") region = v;
            else if (s == "--pair-id") {
                spec.pair_id = parse_hex_arg(v, 16, "the pair id");
                spec.has_pair = true;
            } else if (s == "--out") out = v;
            else if (s == "--stem") spec.stem = v;
            else throw std::invalid_argument(s);
        }
        const bool from_files = !spec.windows.empty() && !entries.empty() && captures.empty();
        const bool from_captures = !captures.empty() && spec.windows.empty();
        if ((!from_files && !from_captures) || region.empty() || out.empty() || spec.stem.empty()) {
            std::fputs(usage, stderr);
            return 1;
        }
        spec.region = static_cast<uint32_t>(parse_hex_arg(region, 8, "the region"));
        if (from_captures) {
            if (spec.stem.size() < 17 || !hex_digits(spec.stem, 9, 8) || spec.stem[8] != '_')
                throw std::runtime_error("the stem \"" + spec.stem + "\" is not a shard name (X_Y or X_Y_Z, eight hex digits each)");
            if (!captured_window(captures, &spec))
                throw std::runtime_error("no captured window lies at 0x" + hex8(spec.region) + " with CRC-32 " +
                                         spec.stem.substr(9, 8));
            if (!entries.empty()) {   // entries besides the window's own (a rebuild keeps the shard's)
                for (uint32_t e : read_seeds(entries))
                    if (std::find(spec.entries.begin(), spec.entries.end(), e) == spec.entries.end())
                        spec.entries.push_back(e);
            }
            if (spec.entries.empty()) {
                std::printf("psx-recomp: shard %s: the window has no dispatch entry; nothing to translate\n",
                            spec.stem.c_str());
                return 3;
            }
        } else {
            spec.entries = read_seeds(entries);
        }
        if (!fs::is_directory(out)) throw std::runtime_error("the output folder \"" + out + "\" does not exist");
        const ShardSource s = emit_shard(spec);
        std::string err;
        for (const auto& [name, text] : {std::pair{spec.stem + ".c", &s.source}, std::pair{spec.stem + ".ranges", &s.ranges}})
            if (!psx::atomic_write_file(fs::path(out) / name, *text, &err))
                throw std::runtime_error("cannot write \"" + (fs::path(out) / name).string() + "\": " + err);
        std::printf("psx-recomp: shard %s: %zu function(s)\n", spec.stem.c_str(), s.functions);
        return 0;
    } catch (const NothingToTranslate& e) {
        std::printf("psx-recomp: shard %s: %s; nothing to translate\n", spec.stem.c_str(), e.what());
        return 3;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "psx-recomp: bad or incomplete option \"%s\"\n", e.what());
        std::fputs(usage, stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psx-recomp: %s\n", e.what());
        return 1;
    }
}

int config_hash_command(int argc, char** argv)
{
    if (argc != 4 || std::string(argv[2]) != "--game-toml") {
        std::fputs("usage: psx-recomp config-hash --game-toml FILE\n", stderr);
        return 1;
    }
    try {
        // Read as the program reads it: an exe named as it sits on the disc
        // (no file beside the configuration) waits for the disc's header,
        // which the hash does not use, so the key is the program's own.
        const VandroselV4::GameConfig cfg =
            VandroselV4::load_game_config(argv[3], VandroselV4::ExeHeader::from_disc_if_missing);
        const uint32_t hash = VandroselV4::overlay_codegen_config_hash(cfg);
        char tag[64];
        std::snprintf(tag, sizeof tag, PSX_OVERLAY_TAG_NAME_FMT, PSX_OVERLAY_CODEGEN_VERSION,
                      static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH), hash, PSX_OVERLAY_FLAVOUR);
        std::printf("game_id=%s\nconfig_hash=0x%08X\ntag=%s\n", cfg.id.c_str(), hash, tag);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psx-recomp: %s: %s\n", argv[3], e.what());
        return 1;
    }
}

}  // namespace Recomp
