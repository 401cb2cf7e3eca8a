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
    // Never more than one byte past the limit is read, whatever size the file claims or grows to.
    std::string text(TOML_MAX_FILE_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        why = std::strerror(errno);
        return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > TOML_MAX_FILE_BYTES) {
        std::error_code size_ec;
        const uintmax_t size = fs::file_size(path, size_ec);
        why = fmt::format("{} bytes, more than the {} bytes a TOML file may have",
                          size_ec ? static_cast<uintmax_t>(text.size()) : size, TOML_MAX_FILE_BYTES);
        return false;
    }
    out = std::move(text);
    return true;
}

toml::value parse_toml_text(const std::string& text, const std::string& path_text)
{
    const std::string too_big = toml_size_error(text);   // before anything else looks at it
    if (!too_big.empty()) throw TomlLimitError(fmt::format(msg::over_limit, path_text, too_big), too_big);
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
