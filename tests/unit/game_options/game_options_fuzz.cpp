// game_options_fuzz.cpp - fuzz target: any bytes as the persisted options
// file of a title ("<title>.options").
//
// Four options are armed over the input (widths 1 and 2, ranges wide and
// narrow); the store hook must then hand out either the game's own value or
// a saved value inside its option's range, and the debug JSON must be whole.
// The guest's values are then set and saved, and arming again from the
// saved file must give back exactly those values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "game_options.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace {

fs::path s_dir;
constexpr uint32_t kBase = 0x80001000;

const char* const kNames[] = {"difficulty", "volume", "level", "lang"};
const uint32_t kAddrs[] = {kBase, kBase + 0x10, kBase + 0x20, kBase + 0x30};
const uint8_t kSizes[] = {1, 2, 1, 2};
const int32_t kMins[] = {0, 0, -3, INT32_MIN};
const int32_t kMaxs[] = {3, 1000, 3, INT32_MAX};

void remove_dir()
{
    std::error_code ec;
    fs::remove_all(s_dir, ec);
}

int arm(const fs::path& file)
{
    return game_options_configure(file.c_str(), kAddrs, kSizes, kNames, kMins, kMaxs, 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "vandrosel_fuzz_options_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    s_dir = tmpl;
    std::atexit(remove_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path file = s_dir / "GLIM.options";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    uint8_t* ram = memory_get_ram_ptr();
    std::memset(ram + (kBase & 0x1FFFFF), 0, 0x40);
    if (arm(file) != 4) std::abort();
    for (int i = 0; i < 4; ++i) {
        const uint32_t v = psx_game_option_store(kAddrs[i], 0xABCD);
        if (v != 0xABCD && (static_cast<int32_t>(v) < kMins[i] || static_cast<int32_t>(v) > kMaxs[i])) std::abort();
    }
    char json[8192];
    const int n = game_options_debug_json(json, sizeof json);
    if (n < 0 || static_cast<size_t>(n) != std::strlen(json) || json[0] != '{' || json[n - 1] != '}') std::abort();

    // The values the game holds at exit come back at the next start.
    const uint32_t values[] = {static_cast<uint32_t>(size % 4), static_cast<uint32_t>(size % 1000), 2, 0xBEEF};
    for (int i = 0; i < 4; ++i) {
        ram[(kAddrs[i] & 0x1FFFFF)] = static_cast<uint8_t>(values[i]);
        if (kSizes[i] == 2) ram[(kAddrs[i] & 0x1FFFFF) + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    const fs::path saved = s_dir / "saved.options";
    std::error_code ec;
    fs::remove(saved, ec);
    fs::copy_file(file, saved, ec);
    if (ec) return 0;
    arm(saved);
    game_options_save_now();
    arm(saved);
    for (int i = 0; i < 4; ++i) {
        const uint32_t v = psx_game_option_store(kAddrs[i], 0x1234567);
        const bool newer = std::string(json).find("\"version_rejected\":1") != std::string::npos;
        if (!newer && v != values[i]) std::abort();   // a newer format's file is never replaced
    }
    return 0;
}
