// game_config_fuzz.cpp - load_game_config on arbitrary TOML text.
//
// Each input is written as game.toml into one project folder (which also
// holds a valid PS-X EXE at disc/GAME.EXE, so header auto-detection runs) and
// loaded. A load either returns a record or throws a std::exception with a
// non-empty message; a crash, a hang, any other exception or an empty
// message is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "config_loader.h"

namespace fs = std::filesystem;

static fs::path s_dir;    // the project folder, removed at exit
static fs::path s_file;   // <project>/game.toml, rewritten for every input

static void remove_project()
{
    std::error_code ec;
    fs::remove_all(s_dir, ec);
}

static void write_bytes(const fs::path& path, const char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out.good()) {
        std::fprintf(stderr, "fuzz_game_config: cannot write %s\n", path.c_str());
        std::abort();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string tmpl = (fs::temp_directory_path() / "vandrosel_fuzz_cfg_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    s_dir = tmpl;
    std::atexit(remove_project);
    const fs::path& dir = s_dir;
    fs::create_directory(dir / ".git");
    fs::create_directory(dir / "disc");

    std::string exe(2048 + 0x1234, '\0');
    std::memcpy(exe.data(), "PS-X EXE", 8);
    const uint32_t words[][2] = {{0x10, 0x80010040}, {0x18, 0x80010000}, {0x1C, 0x1234}};
    for (const auto& w : words)
        for (int i = 0; i < 4; ++i) exe[w[0] + static_cast<uint32_t>(i)] = static_cast<char>(w[1] >> (8 * i));
    write_bytes(dir / "disc/GAME.EXE", exe.data(), exe.size());
    s_file = dir / "game.toml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_bytes(s_file, reinterpret_cast<const char*>(data), size);
    try {
        const VandroselV4::GameConfig cfg = VandroselV4::load_game_config(s_file);
        (void)cfg;
    } catch (const std::exception& e) {
        if (e.what() == nullptr || e.what()[0] == '\0') {
            std::fprintf(stderr, "fuzz_game_config: an exception without a message\n");
            std::abort();
        }
    }
    return 0;
}
