// text_image_guard.cpp - arming the guard that lets native game code run only
// while guest RAM still holds the game's program.
//
// Design notes
//  (1) The image is the program file without its 2,048-byte PS-X EXE header,
//      registered at the load address with its top three bits cleared.
//  (2) No read is sized by what a file or a disc claims: at most the header
//      plus the guest RAM size is read, since guest memory clamps the range
//      to the end of RAM anyway. A corrupt directory entry claiming a
//      gigabyte thus costs a few megabytes, not the host's memory.
//  (3) The disc's boot executable is the one SYSTEM.CNF names after
//      "cdrom:", found in the disc's root directory by its last path part.
//  (4) Guest memory copies the registered bytes, so the buffer here is
//      released after the call.
//  (5) The program the guard holds is the one the game's translation must
//      have been made from: its whole file goes to psx_game_source_check,
//      which withdraws records translated from another program.
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "psx_code_guards.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "startup/disc_choice.h"

namespace fs = std::filesystem;

static constexpr uint32_t k_exe_header_bytes = 2048;

// The most bytes of a program file worth reading, see (2).
static uint64_t program_read_cap(void)
{
    const uint32_t ram = g_psx_ram_size != 0 ? g_psx_ram_size : PSX_RAM_MAX_BYTES;
    return uint64_t{k_exe_header_bytes} + ram;
}

static void register_image(uint32_t load_address, const std::vector<uint8_t>& program)
{
    dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, program.data() + k_exe_header_bytes,
                                  static_cast<uint32_t>(program.size() - k_exe_header_bytes));
}

static uint32_t image_end(uint32_t load_address, const std::vector<uint8_t>& program)
{
    return load_address + static_cast<uint32_t>(program.size() - k_exe_header_bytes);
}

// The local program file, when it is longer than its header.
static bool arm_from_local(const std::string& local_exe, uint32_t load_address)
{
    if (local_exe.empty()) return false;
    std::error_code ec;
    const fs::path path(local_exe);
    if (!fs::is_regular_file(path, ec)) return false;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size <= k_exe_header_bytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    std::vector<uint8_t> program(static_cast<size_t>(std::min<uint64_t>(size, program_read_cap())));
    in.read(reinterpret_cast<char*>(program.data()), static_cast<std::streamsize>(program.size()));
    if (static_cast<size_t>(in.gcount()) != program.size()) return false;   // the buffer is dropped
    register_image(load_address, program);
    std::printf("vandrosel: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                image_end(load_address, program));
    psx_game_source_check(program.data(), program.size(), local_exe.c_str());   // see (5)
    return true;
}

static bool arm_from_disc(const std::string& local_exe, uint32_t load_address, const std::string& disc)
{
    if (disc.empty()) return false;
    DiscBootExe exe;   // see (3)
    if (!read_disc_boot_exe(disc, local_exe, program_read_cap(), &exe, nullptr) || exe.claimed <= k_exe_header_bytes ||
        exe.bytes.size() <= k_exe_header_bytes)
        return false;
    register_image(load_address, exe.bytes);
    std::printf("vandrosel: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                image_end(load_address, exe.bytes), exe.name.c_str());
    psx_game_source_check(exe.bytes.data(), exe.bytes.size(), exe.name.c_str());   // see (5)
    return true;
}

void arm_text_image_guard(const std::string& local_exe, uint32_t load_address, const std::string& disc)
{
    if (arm_from_local(local_exe, load_address)) return;
    if (arm_from_disc(local_exe, load_address, disc)) return;
    std::printf("vandrosel: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 "
                "native text dispatch will be conservative\n");
}
