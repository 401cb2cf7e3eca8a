// recomp_shard_main.cpp - the command line of psx-recomp's shard flavour
// (recomp_shard.cpp): reads the windows and the entries, writes <stem>.c and
// <stem>.ranges atomically. Exit 0 on success, 1 with one line on stderr.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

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

int shard_command(int argc, char** argv)
{
    static const char* const usage =
        "usage: psx-recomp shard --window FILE@ADDR [--window FILE@ADDR ...] --entries FILE --region HEX\n"
        "                        [--pair-id HEX] --out DIR --stem X_Y\n";
    ShardSpec spec;
    std::string entries, out, region;
    try {
        for (int i = 2; i < argc; i++) {
            const std::string s = argv[i];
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
        if (spec.windows.empty() || entries.empty() || region.empty() || out.empty() || spec.stem.empty()) {
            std::fputs(usage, stderr);
            return 1;
        }
        spec.region = static_cast<uint32_t>(parse_hex_arg(region, 8, "the region"));
        spec.entries = read_seeds(entries);
        if (!fs::is_directory(out)) throw std::runtime_error("the output folder \"" + out + "\" does not exist");
        const ShardSource s = emit_shard(spec);
        std::string err;
        for (const auto& [name, text] : {std::pair{spec.stem + ".c", &s.source}, std::pair{spec.stem + ".ranges", &s.ranges}})
            if (!psx::atomic_write_file(fs::path(out) / name, *text, &err))
                throw std::runtime_error("cannot write \"" + (fs::path(out) / name).string() + "\": " + err);
        std::printf("psx-recomp: shard %s: %zu function(s)\n", spec.stem.c_str(), s.functions);
        return 0;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "psx-recomp: bad or incomplete option \"%s\"\n", e.what());
        std::fputs(usage, stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "psx-recomp: %s\n", e.what());
        return 1;
    }
}

}  // namespace Recomp
