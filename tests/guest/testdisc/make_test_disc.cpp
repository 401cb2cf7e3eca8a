// make_test_disc.cpp - builds the project's test disc, the disc the program
// shows when no game disc is given: a cue sheet over one raw Mode 2 Form 1
// bin whose ISO 9660 volume holds SYSTEM.CNF and the test disc's program.
//
// Usage: make_test_disc [--boot NAME] <testdisc.exe> <output.cue>
//
// --boot makes a disc of another program that a serial check alone takes
// for the title's: SYSTEM.CNF boots NAME (the program under that name),
// and the title's TKRZ_004.17 is there too, as a file the boot line does
// not name. The bin sits beside the cue sheet under the same name. Both are written
// to temporary names and moved into place, so a build interrupted half-way
// leaves no half image. Exits 0 on success, 1 with a message otherwise
// (genisoimage missing included: the build asked for the disc).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using disc_fixture::Bytes;

// The boot EXE carries the title's boot serial as its name, as a retail
// disc's does, so the program and the launcher identify the test disc as
// the title's (a disc with the serial the title's game.toml expects).
const char* const kBootExe = "TKRZ_004.17";
const char* const kSystemCnf = "BOOT = cdrom:\\TKRZ_004.17;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";

void replace(const fs::path& tmp, const fs::path& dest)
{
    std::error_code ec;
    fs::rename(tmp, dest, ec);
    if (ec) throw std::runtime_error("cannot move " + tmp.string() + " to " + dest.string() + ": " + ec.message());
}

void build(const fs::path& exe_path, const fs::path& cue, const std::string& boot)
{
    Bytes exe = disc_fixture::read_file(exe_path);
    if (exe.size() < 2048 || std::string(exe.begin(), exe.begin() + 8) != "PS-X EXE")
        throw std::runtime_error(exe_path.string() + " is not a PS-X EXE");
    while (exe.size() % 2048 != 0) exe.push_back(0);

    disc_fixture::TempDir work;
    const fs::path tree = work / "tree";
    if (boot.empty()) {
        disc_fixture::write_text(tree / "SYSTEM.CNF", kSystemCnf);
    } else {
        disc_fixture::write_text(tree / "SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\nTCB = 4\r\nEVENT = 10\r\n");
        disc_fixture::write_file(tree / boot, exe);
    }
    disc_fixture::write_file(tree / kBootExe, exe);
    const fs::path iso = work / "testdisc.iso";
    const std::string err = disc_fixture::make_iso(tree, iso, "VANDROSEL_TEST");
    if (!err.empty()) throw std::runtime_error(err);
    const Bytes raw = disc_fixture::raw_from_cooked(disc_fixture::read_file(iso));

    fs::create_directories(cue.parent_path());
    const fs::path bin = fs::path(cue).replace_extension(".bin");
    const fs::path bin_tmp = bin.string() + ".tmp", cue_tmp = cue.string() + ".tmp";
    disc_fixture::write_file(bin_tmp, raw);
    disc_fixture::write_text(cue_tmp, "FILE \"" + bin.filename().string() +
                                          "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    replace(bin_tmp, bin);
    replace(cue_tmp, cue);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string boot;
    if (argc == 5 && std::string(argv[1]) == "--boot") {
        boot = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fputs("usage: make_test_disc [--boot NAME] <testdisc.exe> <output.cue>\n", stderr);
        return 1;
    }
    if (!disc_fixture::have_genisoimage()) {
        std::fputs("make_test_disc: genisoimage is not installed (scripts/setup.sh installs it)\n", stderr);
        return 1;
    }
    try {
        build(argv[1], argv[2], boot);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_test_disc: %s\n", e.what());
        return 1;
    }
    return 0;
}
