// make_overlay_disc.cpp - builds the overlay test disc: a cue sheet over one
// raw Mode 2 Form 1 bin whose ISO 9660 root holds SYSTEM.CNF, the main
// program OVERLAY.EXE and the two overlays OVL_A.BIN and OVL_B.BIN.
//
// Usage: make_overlay_disc <overlay.exe> <ovl_a.exe> <ovl_b.exe> <output dir>
//
// An overlay file is its linked EXE's payload without the 2,048-byte header
// (the bytes as they lie in RAM from the load address on, padded to whole
// sectors); both overlays must load at 0x800A0000. The output folder gets
// overlay.cue, overlay.bin and the two overlay files as they are on the disc
// (for tools that translate them). Every file is written to a temporary name
// and moved into place. Exits 0 on success, 1 with a message otherwise.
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

constexpr uint32_t kOverlayBase = 0x800A0000;
const char* const kSystemCnf = "BOOT = cdrom:\\OVERLAY.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";

uint32_t le32(const Bytes& b, size_t off)
{
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (uint32_t(b[off + 3]) << 24);
}

Bytes read_exe(const fs::path& p)
{
    Bytes exe = disc_fixture::read_file(p);
    if (exe.size() < 2048 || std::string(exe.begin(), exe.begin() + 8) != "PS-X EXE")
        throw std::runtime_error(p.string() + " is not a PS-X EXE");
    return exe;
}

Bytes overlay_image(const fs::path& p)
{
    const Bytes exe = read_exe(p);
    if (le32(exe, 24) != kOverlayBase)
        throw std::runtime_error(p.string() + " does not load at 0x800A0000");
    if (exe.size() == 2048) throw std::runtime_error(p.string() + " holds no code");
    return Bytes(exe.begin() + 2048, exe.end());
}

void put(const fs::path& dest, const Bytes& data)
{
    const fs::path tmp = dest.string() + ".tmp";
    disc_fixture::write_file(tmp, data);
    std::error_code ec;
    fs::rename(tmp, dest, ec);
    if (ec) throw std::runtime_error("cannot move " + tmp.string() + " to " + dest.string() + ": " + ec.message());
}

void build(const fs::path& main_exe, const fs::path& a, const fs::path& b, const fs::path& out)
{
    Bytes exe = read_exe(main_exe);
    while (exe.size() % 2048 != 0) exe.push_back(0);
    const Bytes ovl_a = overlay_image(a), ovl_b = overlay_image(b);

    disc_fixture::TempDir work;
    const fs::path tree = work / "tree";
    disc_fixture::write_text(tree / "SYSTEM.CNF", kSystemCnf);
    disc_fixture::write_file(tree / "OVERLAY.EXE", exe);
    disc_fixture::write_file(tree / "OVL_A.BIN", ovl_a);
    disc_fixture::write_file(tree / "OVL_B.BIN", ovl_b);
    const fs::path iso = work / "overlay.iso";
    const std::string err = disc_fixture::make_iso(tree, iso, "VANDROSEL_OVERLAY");
    if (!err.empty()) throw std::runtime_error(err);

    fs::create_directories(out);
    put(out / "OVL_A.BIN", ovl_a);
    put(out / "OVL_B.BIN", ovl_b);
    put(out / "overlay.bin", disc_fixture::raw_from_cooked(disc_fixture::read_file(iso)));
    const std::string cue = "FILE \"overlay.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    put(out / "overlay.cue", Bytes(cue.begin(), cue.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: make_overlay_disc <overlay.exe> <ovl_a.exe> <ovl_b.exe> <output dir>\n", stderr);
        return 1;
    }
    if (!disc_fixture::have_genisoimage()) {
        std::fputs("make_overlay_disc: genisoimage is not installed (scripts/setup.sh installs it)\n", stderr);
        return 1;
    }
    try {
        build(argv[1], argv[2], argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_overlay_disc: %s\n", e.what());
        return 1;
    }
    return 0;
}
