// config_document.cpp - reading a whole TOML file and parsing it behind the
// document guards (UTF-8 and nesting, see toml_guards.cpp).
#include "config_document.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "config_readers.h"

namespace fs = std::filesystem;

namespace VandroselV4::cfg {

bool read_text_file(const fs::path& path, std::string& out, std::string& why)
{
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    if (st.type() != fs::file_type::regular) {
        why = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        why = std::strerror(errno);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        why = std::strerror(errno);
        return false;
    }
    out = std::move(text);
    return true;
}

toml::value parse_toml_text(const std::string& text, const std::string& path_text)
{
    const std::ptrdiff_t bad_byte = utf8_error_offset(text);
    if (bad_byte >= 0) fail(msg::syntax, path_text, fmt::format(msg::bad_utf8, bad_byte));
    if (toml_nesting_depth(text, TOML_MAX_NESTING) > TOML_MAX_NESTING)
        fail(msg::syntax, path_text, fmt::format(msg::too_deep, TOML_MAX_NESTING));
    std::istringstream stream(text);
    try {
        return toml::parse(stream, path_text);
    } catch (const toml::syntax_error& e) {
        fail(msg::syntax, path_text, e.what());
    }
}

bool is_valid_utf8(const std::string& text) { return utf8_error_offset(text) < 0; }

}  // namespace VandroselV4::cfg
