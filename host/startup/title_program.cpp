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
#include "disc/psx_sha256.h"
#include "startup/disc_choice.h"

namespace fs = std::filesystem;

static constexpr uint64_t k_program_read_cap = Vandrosel::PS1_EXE_HEADER_BYTES + Vandrosel::PS1_MAIN_RAM_BYTES;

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
