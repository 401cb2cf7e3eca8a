// zip_support.h - ZIP archives for the reader and installer tests, written
// at test time by tests/tools/make_zip.py from a JSON description.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mods/mod_zip.h"
#include "mods_test_support.h"

namespace mods_test {

/// A JSON string: quotes, backslashes and control bytes escaped.
inline std::string json_text(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

/// Runs make_zip.py over spec (one JSON object or a list of them), written
/// into dir; true when it succeeded.
inline bool make_zip(const TempDir& dir, const std::string& spec)
{
    static int serial = 0;
    const fs::path file = dir / ("spec" + std::to_string(serial++) + ".json");
    write_file(file, spec);
    const std::string command = "python3 '" + std::string(VANDROSEL_SOURCE_DIR) + "/tests/tools/make_zip.py' '" +
                                file.string() + "'";
    return std::system(command.c_str()) == 0;
}

/// The bytes of a file, as the reader takes an archive.
inline std::vector<uint8_t> image_of(const fs::path& path)
{
    const std::string s = read_text(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

/// A file of tests/fixtures/zip.
inline fs::path zip_fixture(const std::string& name)
{
    return fs::path(VANDROSEL_SOURCE_DIR) / "tests" / "fixtures" / "zip" / name;
}

}  // namespace mods_test
