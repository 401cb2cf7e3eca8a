// settings_fuzz.cpp - fuzz target: any text as settings.toml.
//
// Each input is written as settings.toml and read. Reading never fails on
// content: a file that does not parse only sets parse_failed, and the only
// exception let through is the TOML library's type error (a table name bound
// to a value that is not a table). What was read is saved, and the saved
// file must read back to a record that saves to the very same text, so the
// writer never writes what its reader takes differently; the one exception
// is port 1's deadzone written also as the shared one, whose second save
// must then stand.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <toml.hpp>

#include "user_settings.h"

namespace fs = std::filesystem;

static fs::path s_dir;

static void remove_dir()
{
    std::error_code ec;
    fs::remove_all(s_dir, ec);
}

static std::string read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory where there is a RAM file system: every save is made durable.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string tmpl = (base / "vandrosel_fuzz_settings_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    s_dir = tmpl;
    std::atexit(remove_dir);
    return 0;
}

// s saved as NAME in the folder, its text into *text, and read back; a
// saved file that does not read back or does not parse ends the run.
static VandroselV4::UserSettings saved_and_read_back(const VandroselV4::UserSettings& s, const char* name,
                                                     std::string* text)
{
    const fs::path saved = s_dir / name;
    (void)VandroselV4::save_user_settings(saved, s);   // false only for a text that cannot be saved
    *text = read_all(saved);
    VandroselV4::UserSettings back;
    try {
        back = VandroselV4::load_user_settings(saved);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_settings: the saved file %s does not read back: %s\n", name, e.what());
        std::abort();
    }
    if (back.parse_failed) {
        std::fprintf(stderr, "fuzz_settings: the saved file %s does not parse:\n%s\n", name, text->c_str());
        std::abort();
    }
    return back;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path in_file = s_dir / "settings.toml";
    {
        std::ofstream out(in_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    VandroselV4::UserSettings first;
    try {
        first = VandroselV4::load_user_settings(in_file);
    } catch (const toml::type_error&) {
        return 0;
    }
    std::string text;
    const VandroselV4::UserSettings again = saved_and_read_back(first, "saved.toml", &text);
    const std::string second = VandroselV4::user_settings_text(again, s_dir);
    if (second == text) return 0;
    // The one difference the format allows: port 1's deadzone without the
    // shared one is written under both keys, and the shared key read back
    // gives every port without its own deadzone that value. The save after
    // that must then stand.
    if (!first.has_p1_deadzone || first.has_deadzone) {
        std::fprintf(stderr, "fuzz_settings: a second save differs from the first:\n%s\n", text.c_str());
        std::abort();
    }
    std::string text2;
    const VandroselV4::UserSettings third = saved_and_read_back(again, "saved2.toml", &text2);
    if (VandroselV4::user_settings_text(third, s_dir) != text2) {
        std::fprintf(stderr, "fuzz_settings: a third save differs from the second:\n%s\n", text2.c_str());
        std::abort();
    }
    return 0;
}
