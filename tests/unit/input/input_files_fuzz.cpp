// input_files_fuzz.cpp - fuzz target: any text as input.ini, keybinds.ini and
// config.ini's [KeyMap].
//
// Each input is written as all three files and read. Reading never fails on
// content. Then the keyboard binds are saved and read back, and the tables
// read must equal the tables saved, so the writer never writes what its
// reader takes differently.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "input/controller_slots.h"
#include "input/host_keymap.h"
#include "input/psx_keybinds.h"

namespace fs = std::filesystem;

static fs::path s_dir;

static void remove_dir()
{
    std::error_code ec;
    fs::remove_all(s_dir, ec);
}

static void write(const fs::path& p, const uint8_t* data, size_t size)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "vandrosel_fuzz_input_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    s_dir = tmpl;
    std::atexit(remove_dir);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();   // one "Loaded" line per input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write(s_dir / "input.ini", data, size);
    write(s_dir / "keybinds.ini", data, size);
    write(s_dir / "config.ini", data, size);
    controller_slots_reset();
    psx_keybinds_reset();
    load_input_config_in(s_dir);
    host_keymap_load((s_dir / "config.ini").c_str());
    for (int a = 0; a < HOST_KEY_ACTIONS; a++) {
        char label[64];
        host_keymap_label(a, label, sizeof label);
        if (std::strlen(label) >= sizeof label) std::abort();
    }

    int32_t primary[PSX_KB_PLAYERS][PSX_KB_INPUTS], alternate[PSX_KB_PLAYERS][PSX_KB_INPUTS];
    for (int p = 1; p <= PSX_KB_PLAYERS; p++)
        for (int i = 0; i < PSX_KB_INPUTS; i++) {
            primary[p - 1][i] = psx_keybinds_get_button(p, i);
            alternate[p - 1][i] = psx_keybinds_get_button_alt(p, i);
        }
    psx_keybinds_save();
    psx_keybinds_reset();
    psx_keybinds_init((s_dir / "").c_str());
    for (int p = 1; p <= PSX_KB_PLAYERS; p++)
        for (int i = 0; i < PSX_KB_INPUTS; i++)
            if (psx_keybinds_get_button(p, i) != primary[p - 1][i] ||
                psx_keybinds_get_button_alt(p, i) != alternate[p - 1][i]) {
                std::fprintf(stderr, "fuzz_input_files: player %d input %d reads back %d, %d after saving %d, %d\n",
                             p, i, psx_keybinds_get_button(p, i), psx_keybinds_get_button_alt(p, i),
                             primary[p - 1][i], alternate[p - 1][i]);
                std::abort();
            }
    return 0;
}
