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
//      A directory entry claiming more is refused as not a program.
//  (3) The values follow the configuration loader's rules for an executable
//      beside the file: text size rounded up to whole 4 KiB pages, entry
//      point and stack base from the header, a zero stack word giving the
//      default stack.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/ps1_exe_parser.h"
#include "disc/iso_reader.h"
#include "disc/psx_sha256.h"
#include "startup/disc_choice.h"

namespace fs = std::filesystem;

static constexpr uint64_t k_program_read_cap = Vandrosel::PS1_EXE_HEADER_BYTES + Vandrosel::PS1_MAIN_RAM_BYTES;
static constexpr uint32_t k_text_page_bytes = 4096;
static constexpr uint32_t k_default_stack_base = 0x801FFFF0u;
static constexpr size_t k_header_stack_word = 0x30;

bool read_disc_boot_program(const fs::path& disc, const std::string& exe_name, DiscBootProgram* out,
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
        if (!reader.FindFile(boot, entry)) return refuse("its SYSTEM.CNF names the boot EXE " + boot + ", which it does not hold");
        name = boot;
    }
    if (entry.size > k_program_read_cap)   // see (2)
        return refuse("its boot EXE " + name + " claims " + std::to_string(entry.size) +
                      " bytes, more than a PlayStation program can hold");
    std::vector<uint8_t> program(static_cast<size_t>(entry.size));
    const uint64_t got = program.empty() ? 0 : reader.ReadFile(name, program.data(), program.size());
    if (got != program.size() || program.empty()) return refuse("its boot EXE " + name + " cannot be read");
    std::string error;
    const std::optional<Vandrosel::PS1Executable> exe = Vandrosel::PS1ExeParser::parse_buffer(program, error);
    if (!exe) return refuse("its boot EXE " + name + " is not a PS-X EXE: " + error);
    const Vandrosel::PS1ExeHeader& h = exe->header;
    DiscBootProgram p;
    p.name = name;
    p.load_address = h.load_address();
    p.entry_pc = h.entry_pc();   // see (3)
    const uint64_t size = h.payload_size();
    p.text_size = static_cast<uint32_t>((size + k_text_page_bytes - 1) / k_text_page_bytes * k_text_page_bytes);
    const uint32_t stack = h.get_u32(k_header_stack_word);
    p.stack_base = stack != 0 ? stack : k_default_stack_base;
    uint8_t digest[32];
    psx_sha256_compute(program.data(), program.size(), digest);
    p.sha256 = psx_sha256_hex(digest);
    *out = p;
    return true;
}
