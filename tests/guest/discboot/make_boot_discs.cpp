// make_boot_discs.cpp - builds the disc images of the disc boot test from the
// guest program (a CTest set-up step, so the images are made at test time).
//
// Usage: make_boot_discs <discboot.exe> <output dir>
//
// The executable's payload is cut right after its last non-zero byte (the
// end of its table, see table.S), rounded up to a word, and the header's
// payload size set to match; the file on the disc then carries 0xEE bytes
// up to the end of its last sector, so a loader that wrote a whole last
// sector to RAM would leave them where the program looks. Images written
// (each a cue sheet over one raw Mode 2 Form 1 bin, unless said otherwise):
//   boot.cue     SYSTEM.CNF "BOOT = cdrom:\DISCBOOT.EXE;1" (with the usual
//                TCB/EVENT/STACK lines) and DISCBOOT.EXE in the root
//   boot.chd     the same sectors as a zlib CHD
//   mode1.cue    the same files over one raw Mode 1 bin (MODE1/2352), the
//                user data at offset 16 of every sector
//   subdir.cue   a BOOT2 key first, then "boot=CDROM:\\BIN\discboot.exe"
//                (lower case, doubled backslash, no version); the program
//                in BIN/
//   nocnf.cue    DISCBOOT.EXE alone, no SYSTEM.CNF
//   missing.cue  SYSTEM.CNF naming MISSING.EXE, which is not there
//   dangling.cue a cue sheet whose bin file does not exist (no image)
// Exits 0 on success; with "SKIP: ..." and 0 when genisoimage is missing
// (the tests then skip); 1 with a message on any other failure.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "chd_writer.h"
#include "disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using disc_fixture::Bytes;

constexpr size_t kHeaderBytes = 2048;
constexpr size_t kSectorBytes = 2048;

uint32_t get_u32(const Bytes& b, size_t off)
{
    return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
           (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

void put_u32(Bytes& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The program as it goes on the disc: payload cut after its last non-zero
// byte, then 0xEE to the end of the sector.
Bytes cut_executable(const Bytes& exe, const std::string& name)
{
    if (exe.size() < kHeaderBytes || std::string(exe.begin(), exe.begin() + 8) != "PS-X EXE")
        throw std::runtime_error(name + " is not a PS-X EXE");
    const uint32_t t_size = get_u32(exe, 28);
    if (t_size > exe.size() - kHeaderBytes) throw std::runtime_error(name + " is shorter than its header says");
    size_t used = t_size;
    while (used > 0 && exe[kHeaderBytes + used - 1] == 0) --used;
    used = (used + 3) & ~size_t{3};
    if (used == 0) throw std::runtime_error(name + " has an empty payload");

    Bytes out(exe.begin(), exe.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + used));
    put_u32(out, 28, static_cast<uint32_t>(used));
    while (out.size() % kSectorBytes != 0) out.push_back(0xEE);
    return out;
}

// genisoimage over tree, wrapped as raw sectors: the bin's bytes.
Bytes raw_image(const fs::path& tree, const fs::path& work, const std::string& name)
{
    const fs::path iso = work / (name + ".iso");
    const std::string err = disc_fixture::make_iso(tree, iso, "DISCBOOT");
    if (!err.empty()) throw std::runtime_error(err);
    return disc_fixture::raw_from_cooked(disc_fixture::read_file(iso));
}

// The cooked image's sectors as raw Mode 1 sectors.
Bytes mode1_from_raw(const Bytes& mode2)
{
    Bytes out(mode2.size());
    for (size_t at = 0; at + 2352 <= mode2.size(); at += 2352)
        disc_fixture::encode_mode1(out.data() + at, static_cast<uint32_t>(at / 2352), mode2.data() + at + 24);
    return out;
}

void write_cue(const fs::path& out, const std::string& name, const Bytes& raw, const char* mode = "MODE2/2352")
{
    disc_fixture::write_file(out / (name + ".bin"), raw);
    disc_fixture::write_text(out / (name + ".cue"), "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 " + mode +
                                                        "\n    INDEX 01 00:00:00\n");
}

const char* const kStandardCnf = "BOOT = cdrom:\\DISCBOOT.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";

void build(const fs::path& exe_path, const fs::path& out)
{
    const Bytes exe = cut_executable(disc_fixture::read_file(exe_path), exe_path.string());
    fs::create_directories(out);
    disc_fixture::TempDir work;

    struct Disc {
        const char* name;
        const char* cnf;        // null: no SYSTEM.CNF
        const char* exe_path;   // where the program goes in the tree
    };
    const Disc discs[] = {
        {"boot", kStandardCnf, "DISCBOOT.EXE"},
        {"subdir", "BOOT2 = cdrom:\\NOPE.EXE;1\n  boot=CDROM:\\\\BIN\\discboot.exe\nTCB = 4\n", "BIN/DISCBOOT.EXE"},
        {"nocnf", nullptr, "DISCBOOT.EXE"},
        {"missing", "BOOT = cdrom:\\MISSING.EXE;1\r\n", "DISCBOOT.EXE"},
    };
    for (const Disc& d : discs) {
        const fs::path tree = work / (std::string(d.name) + ".tree");
        if (d.cnf != nullptr) disc_fixture::write_text(tree / "SYSTEM.CNF", d.cnf);
        disc_fixture::write_file(tree / d.exe_path, exe);
        const Bytes raw = raw_image(tree, work.path(), d.name);
        write_cue(out, d.name, raw);
        if (std::string(d.name) == "boot") {
            const Bytes chd = disc_fixture::write_chd(
                disc_fixture::chd_from_tracks({disc_fixture::ChdTrack{"MODE2_RAW", raw}}, disc_fixture::ChdCodec::Zlib));
            disc_fixture::write_file(out / "boot.chd", chd);
            write_cue(out, "mode1", mode1_from_raw(raw), "MODE1/2352");
        }
    }
    disc_fixture::write_text(out / "dangling.cue",
                             "FILE \"nothere.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: make_boot_discs <discboot.exe> <output dir>\n", stderr);
        return 1;
    }
    if (!disc_fixture::have_genisoimage()) {
        std::puts("SKIP: genisoimage is not installed; the disc boot images cannot be built");
        return 0;
    }
    try {
        build(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_boot_discs: %s\n", e.what());
        return 1;
    }
    return 0;
}
