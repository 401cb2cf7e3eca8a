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
    auto refuse = [&](uint32_t line, const std::string& reason, const std::string& brief) {
        throw TomlSyntaxError(fmt::format(msg::syntax, path_text, reason), line, brief);
    };
    const std::ptrdiff_t bad_byte = utf8_error_offset(text);
    if (bad_byte >= 0) {
        const std::string reason = fmt::format(msg::bad_utf8, bad_byte);
        refuse(0, reason, reason);
    }
    if (toml_nesting_depth(text, TOML_MAX_NESTING) > TOML_MAX_NESTING) {
        const std::string reason = fmt::format(msg::too_deep, TOML_MAX_NESTING);
        refuse(0, reason, reason);
    }
    std::istringstream stream(text);
    try {
        return toml::parse(stream, path_text);
    } catch (const toml::syntax_error& e) {
        // The reason and the line it is about, as written (cut at 60 characters).
        std::string written = e.location().line_str();
        written.erase(0, written.find_first_not_of(" \t"));
        written.erase(written.find_last_not_of(" \t\r") + 1);
        if (written.size() > 60) written = written.substr(0, 57) + "...";
        std::string brief = toml_message_brief(e.what());
        if (!written.empty()) brief += " (" + written + ")";
        refuse(e.location().line(), e.what(), brief);
    }
    return {};   // not reached: refuse throws
}

std::string toml_message_brief(const std::string& what)
{
    std::string line = what.substr(0, what.find('\n'));
    if (line.rfind("[error] ", 0) == 0) line.erase(0, 8);
    // "toml::parse_array: value ..." -> "value ...": the function's name means nothing to a reader.
    if (line.rfind("toml::", 0) == 0) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) line.erase(0, colon + 2);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

bool is_valid_utf8(const std::string& text) { return utf8_error_offset(text) < 0; }

}  // namespace VandroselV4::cfg
