// title_program.cpp - the title's program values that game.toml leaves to the
// player's disc.
//
// A title whose executable exists only on the disc (the project's own
// game.toml names the boot EXE and gives no addresses) has its load address,
// entry point, text size and stack base read from the header of the disc's
// boot EXE once the disc for the run is known. Each value the file did not
// give gets one line saying where it came from; a disc whose boot EXE cannot
// be read cannot be played, and the reason says why.
//
// Design notes
//  (1) The boot EXE is the file the title's `exe` names (its last path part),
//      else the one SYSTEM.CNF's BOOT line names, looked up in the disc's
//      file system, the way the text image guard finds it.
//  (2) No read is sized by what the disc claims: at most the header and the
//      whole of guest RAM are read, the most a loadable program can hold.
//      The text image guard reads the boot EXE the same way.
//  (3) The values follow the configuration loader's rules for an executable
//      beside the file (exe_header_values).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config_loader.h"
#include "core/ps1_exe_parser.h"
#include "disc/iso_reader.h"
#include "disc/psx_sha256.h"
#include "startup/disc_choice.h"

namespace fs = std::filesystem;

static constexpr uint64_t k_program_read_cap = Vandrosel::PS1_EXE_HEADER_BYTES + Vandrosel::PS1_MAIN_RAM_BYTES;

bool read_disc_boot_exe(const fs::path& disc, const std::string& exe_name, uint64_t cap, DiscBootExe* out,
                        std::string* why)
{
    auto refuse = [why](const std::string& text) {
        if (why != nullptr) *why = text;
        return false;
    };
    PS1::ISOReader reader;
    if (disc.empty() || !reader.Open(disc.string()))
        return refuse("the disc image " + disc.string() + " cannot be opened as a disc");
    PS1::ISOFileEntry entry;
    const size_t sep = exe_name.find_last_of("\\/");
    std::string name = sep == std::string::npos ? exe_name : exe_name.substr(sep + 1);
    if (name.empty() || !reader.FindFile(name, entry)) {   // see (1)
        const std::string boot = reader.BootFileName();
        if (boot.empty()) {
            return refuse(name.empty() ? "its SYSTEM.CNF names no boot EXE"
                                       : "it holds no file " + name + " and its SYSTEM.CNF names no boot EXE");
        }
        if (!reader.FindFile(boot, entry))
            return refuse("its SYSTEM.CNF names the boot EXE " + boot + ", which it does not hold");
        name = boot;
    }
    out->name = name;
    out->claimed = entry.size;
    out->bytes.assign(static_cast<size_t>(std::min<uint64_t>(entry.size, cap)), 0);   // see (2)
    const uint64_t got = out->bytes.empty() ? 0 : reader.ReadFile(name, out->bytes.data(), out->bytes.size());
    out->bytes.resize(static_cast<size_t>(std::min<uint64_t>(got, out->bytes.size())));
    return true;
}

bool read_disc_boot_program(const fs::path& disc, const std::string& exe_name, DiscBootProgram* out,
                            std::string* why)
{
    DiscBootExe exe;
    if (!read_disc_boot_exe(disc, exe_name, k_program_read_cap, &exe, why)) return false;
    auto refuse = [why, &exe](const std::string& what) {
        if (why != nullptr) *why = "its boot EXE " + exe.name + " " + what;
        return false;
    };
    if (exe.claimed > k_program_read_cap)
        return refuse("claims " + std::to_string(exe.claimed) + " bytes, more than a PlayStation program can hold");
    if (exe.bytes.empty() || exe.bytes.size() != exe.claimed) return refuse("cannot be read");
    std::string error;
    const std::optional<Vandrosel::PS1Executable> parsed = Vandrosel::PS1ExeParser::parse_buffer(exe.bytes, error);
    if (!parsed) return refuse("is not a PS-X EXE: " + error);
    const VandroselV4::ExeHeaderValues v = VandroselV4::exe_header_values(parsed->header);   // see (3)
    DiscBootProgram p;
    p.name = exe.name;
    p.load_address = v.load_address;
    p.entry_pc = v.entry_pc;
    p.text_size = v.text_size;
    p.stack_base = v.stack_base;
    uint8_t digest[32];
    psx_sha256_compute(exe.bytes.data(), exe.bytes.size(), digest);
    p.sha256 = psx_sha256_hex(digest);
    *out = p;
    return true;
}
