// projection_scale.cpp - the field-of-view setting, read from [video] fov_scale.
//
// The file goes through the same document guards as the title configuration
// (whole-file read, UTF-8, nesting depth) before the TOML parser sees it.
#include "projection_scale.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "config_document.h"

namespace {

constexpr double kFaithful = 1.0;

// An absent setting leaves by a plain return, without a message; a wrong one leaves by exception,
// whose text the caller prints as the reason.
double read_fov_scale(const char* path)
{
    // Comes first because building a std::string from a null pointer, as the error path below
    // does, is undefined.
    if (path == nullptr) throw std::runtime_error("no file named");
    std::string text, why;
    if (!VandroselV4::cfg::read_text_file(path, text, why))
        throw std::runtime_error(std::string(path) + ": " + why);
    const toml::value doc = VandroselV4::cfg::parse_toml_text(text, path);
    if (!doc.is_table()) throw std::runtime_error("the document root is not a table");
    const auto& root = doc.as_table();
    const auto video = root.find("video");
    if (video == root.end()) return kFaithful;
    if (!video->second.is_table()) throw std::runtime_error("[video] is not a table");
    const auto& table = video->second.as_table();
    const auto key = table.find("fov_scale");
    if (key == table.end()) return kFaithful;
    const toml::value& v = key->second;
    double scale = 0.0;
    // TOML keeps integers and floats apart: fov_scale = 2 arrives as an integer and becomes 2.0,
    // while a quoted "2" is refused.
    if (v.is_floating()) scale = v.as_floating();
    else if (v.is_integer()) scale = static_cast<double>(v.as_integer());
    else throw std::runtime_error("must be a number");
    // TOML can spell inf and nan, hence the finite test; 8.0 passes, 0 and 8.5 throw.
    if (!std::isfinite(scale) || !(scale > 0.0) || scale > 8.0) throw std::runtime_error("must be > 0 and <= 8");
    return scale;
}

}  // namespace

double psx_projection_scale_load_config(const char* path) noexcept
{
    // An exception escaping a noexcept function would end the program through std::terminate.
    try {
        return read_fov_scale(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vandrosel: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", e.what());
    } catch (...) {
        std::fputs("vandrosel: [video] fov_scale ignored (unknown error); using 1.0 (faithful)\n", stderr);
    }
    // Reached only after a handler has printed its line.
    return kFaithful;
}
