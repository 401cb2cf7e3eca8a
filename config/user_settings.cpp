// user_settings.cpp - the player's settings.toml: reading it into a
// UserSettings and writing the record back in its fixed layout.
//
// Design notes
//  (1) Reading is all-or-nothing on the document and key-by-key on content:
//      the whole file is read and parsed before any field is set, so a file
//      that does not parse leaves every field at its default and only
//      `parse_failed` set; after that, each key is taken only when its TOML
//      type and range are right, and anything else counts as absent without
//      a message. The tables are read in one fixed order, [controller] last,
//      because its shared deadzone fills every port still without one.
//  (2) Integer keys are read as the 64-bit TOML integer and range-checked on
//      its unsigned reading, so a negative value is out of range; the three
//      keys marked 32-bit (fullscreen, frame_interpolation_fps, disc
//      selected) keep the low 32 bits as a signed value first.
//  (3) The writer builds the whole text in memory and hands it to the atomic
//      file write, which writes a temporary beside the file and renames it
//      over settings.toml: a save that fails or is killed part-way leaves the
//      previous file whole, never a half-written one that the next start
//      would refuse (and with it every setting).
//  (4) Texts are written as TOML basic strings with quotes, backslashes and
//      control characters escaped, so any text the record holds reads back.
//      A text that is not valid UTF-8 cannot stand in a TOML file at all
//      (the reader would refuse the whole file, and TOML has no escape for a
//      raw byte); such a key is left out, every other key is written, and
//      the save reports failure naming the key, so a path the player chose
//      is never lost without a word. A text whose line would pass the
//      reader's line limit (TOML_MAX_LINE_BYTES) is left out the same way.
//  (6) Paths are stored as the host writes them. On Windows a backslash is
//      a separator and is stored as '/'; on POSIX it is an ordinary byte of
//      a file name and is kept, or the path would name another file.
//  (5) Doubles are written as printf's %g would write them (six significant
//      digits, no trailing zeros), formatted without the C locale so a
//      decimal comma never reaches the file; 1.0 becomes 1, which the reader
//      accepts for every double key.
// Sections: small readers, tables read, line writers, tables written, entry points.
#include "user_settings.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <toml.hpp>

#include "config_document.h"
#include "config_edit.h"
#include "config_loader.h"
#include "config_readers.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {

constexpr uint64_t HOTKEY_CODE_MAX = 2098151;    // 1000 + the chord of gamepad buttons 0..20
constexpr uint64_t DEADZONE_MAX = 32767;
constexpr uint64_t WINDOW_WIDTH_MIN = 640, WINDOW_WIDTH_MAX = 7680;
constexpr uint64_t QUILLOMB_EXTRA_MAX = 60;
constexpr int32_t  INTERPOLATION_FPS_MIN = 90;   // 1..89 are refused; 0 is the display's rate

//---- small readers ------------------------------------------------------------------
// `table` must be a TOML table: asking a non-table for a key raises the TOML
// library's type error, which reaches the caller. Each reader sets its field
// and flag only for an accepted value.

const toml::value* find_key(const toml::value& table, const char* key)
{
    if (!table.contains(key)) return nullptr;
    return &table.as_table().at(key);
}

void read_bool(const toml::value& t, const char* key, bool& flag, bool& out)
{
    const toml::value* v = find_key(t, key);
    if (v == nullptr || !v->is_boolean()) return;
    out = v->as_boolean();
    flag = true;
}

bool read_int(const toml::value& t, const char* key, int64_t& out)
{
    const toml::value* v = find_key(t, key);
    if (v == nullptr || !v->is_integer()) return false;
    out = v->as_integer();
    return true;
}

void read_u32_in(const toml::value& t, const char* key, uint64_t lo, uint64_t hi, bool& flag, uint32_t& out)
{
    int64_t v = 0;
    if (!read_int(t, key, v) || !cfg::fits(v, lo, hi)) return;
    out = static_cast<uint32_t>(v);
    flag = true;
}

bool read_number(const toml::value& t, const char* key, double& out)
{
    const toml::value* v = find_key(t, key);
    if (v == nullptr) return false;
    if (v->is_floating()) out = v->as_floating();
    else if (v->is_integer()) out = static_cast<double>(v->as_integer());
    else return false;
    return true;
}

// Any string (empty included); the document passed the UTF-8 guard, but an
// escape can still spell a lone surrogate, so validity is checked here too.
const std::string* read_text(const toml::value& t, const char* key)
{
    const toml::value* v = find_key(t, key);
    if (v == nullptr || !v->is_string()) return nullptr;
    const std::string& s = v->as_string().str;
    return cfg::is_valid_utf8(s) ? &s : nullptr;
}

void read_nonempty(const toml::value& t, const char* key, bool& flag, std::string& out)
{
    const std::string* s = read_text(t, key);
    if (s == nullptr || s->empty()) return;
    out = *s;
    flag = true;
}

void read_path(const toml::value& t, const char* key, bool& flag, fs::path& out)
{
    const std::string* s = read_text(t, key);
    if (s == nullptr || s->empty()) return;
    out = fs::path(*s);                      // as written; resolving is the user's job
    flag = true;
}

//---- tables read --------------------------------------------------------------------

void read_video(const toml::value& t, UserSettings& s)
{
    if (const std::string* r = read_text(t, "renderer")) {
        if (*r == "software") s.renderer = 0;
        else if (*r == "opengl") s.renderer = 1;
        else if (*r == "vulkan") s.renderer = 2;
        if (*r == "software" || *r == "opengl" || *r == "vulkan") s.has_renderer = true;
    }
    read_u32_in(t, "window_width", WINDOW_WIDTH_MIN, WINDOW_WIDTH_MAX, s.has_window_width, s.window_width);
    if (read_number(t, "fov_scale", s.fov_scale)) s.has_fov_scale = true;
    read_bool(t, "auto_skip_fmv", s.has_auto_skip_fmv, s.auto_skip_fmv);
    read_bool(t, "turbo_loads", s.has_turbo_loads, s.turbo_loads);
    read_bool(t, "fast_boot", s.has_fast_boot, s.fast_boot);
    read_bool(t, "bios_hle", s.has_bios_hle, s.bios_hle);
    if (const toml::value* v = find_key(t, "fullscreen")) {
        if (v->is_integer()) {
            const uint32_t mode = static_cast<uint32_t>(cfg::low32(v->as_integer()));   // see (2)
            s.fullscreen = mode > 2 ? 0 : mode;
            s.has_fullscreen = true;
        } else if (v->is_boolean()) {
            s.fullscreen = v->as_boolean() ? 1 : 0;
            s.has_fullscreen = true;
        }
    }
    read_bool(t, "low_latency_input", s.has_low_latency_input, s.low_latency_input);
    read_bool(t, "render_thread", s.has_render_thread, s.render_thread);
    read_bool(t, "present_thread", s.has_present_thread, s.present_thread);
    read_bool(t, "frame_generation", s.has_frame_generation, s.frame_generation);
    if (const std::string* v = read_text(t, "vsync")) {
        int32_t mode = 0;
        bool known = true;
        if (*v == "on" || *v == "vsync") mode = 1;
        else if (*v == "off" || *v == "immediate") mode = 0;
        else if (*v == "adaptive") mode = -1;
        else if (*v == "vrr") mode = 2;
        else known = false;
        if (known) {
            s.vsync = mode;
            s.has_vsync = true;
        }
    }
    read_bool(t, "frame_interpolation", s.has_frame_interpolation, s.frame_interpolation);
    int64_t fps = 0;
    if (read_int(t, "frame_interpolation_fps", fps)) {
        const int32_t v = cfg::low32(fps);
        if (v == 0 || v >= INTERPOLATION_FPS_MIN) {
            s.frame_interpolation_fps = v;
            s.has_frame_interpolation_fps = true;
        }
    }
    if (const std::string* v = read_text(t, "aspect_ratio"))
        if (parse_aspect_ratio(*v, s.aspect_width, s.aspect_height)) s.has_aspect_ratio = true;
    read_bool(t, "adaptive_view", s.has_adaptive_view, s.adaptive_view);
    read_bool(t, "linear_filtering", s.has_linear_filtering, s.linear_filtering);
    if (const std::string* v = read_text(t, "post_shader")) {   // empty: the player chose none
        s.post_shader = fs::path(*v);
        s.has_post_shader = true;
    }
}

void read_hotkeys(const toml::value& t, UserSettings& s)
{
    read_u32_in(t, "rewind_pad", 0, HOTKEY_CODE_MAX, s.has_rewind_pad, s.rewind_pad);
    read_u32_in(t, "save_state_menu_pad", 0, HOTKEY_CODE_MAX, s.has_save_state_menu_pad, s.save_state_menu_pad);
    double speed = 0;
    if (read_number(t, "fast_forward_speed", speed) && std::isfinite(speed) && speed >= 1.0 && speed <= 5.0) {
        s.fast_forward_speed = std::floor(speed * 10.0 + 0.5) / 10.0;   // one decimal, halves up
        s.has_fast_forward_speed = true;
    }
    if (const std::string* v = read_text(t, "fast_forward_mode")) {
        if (*v == "hold" || *v == "toggle") {
            s.fast_forward_mode = *v == "toggle";
            s.has_fast_forward_mode = true;
        }
    }
    read_u32_in(t, "fast_forward_pad", 0, HOTKEY_CODE_MAX, s.has_fast_forward_pad, s.fast_forward_pad);
    read_u32_in(t, "fast_forward_toggle_pad", 0, HOTKEY_CODE_MAX, s.has_fast_forward_toggle_pad,
                s.fast_forward_toggle_pad);
}

void read_disc(const toml::value& t, UserSettings& s)
{
    read_path(t, "path", s.has_disc_path, s.disc_path);
    int64_t selected = 0;
    if (read_int(t, "selected", selected)) {
        const int32_t v = cfg::low32(selected);
        s.disc_selected = v < 1 ? 1 : v;
        s.has_disc_selected = true;
    }
}

void read_memcard(const toml::value& t, UserSettings& s)
{
    read_path(t, "dir", s.has_memcard_dir, s.memcard_dir);
    read_path(t, "card1", s.has_card1, s.card1);
    read_path(t, "card2", s.has_card2, s.card2);
    read_bool(t, "enable1", s.has_enable1, s.enable1);
    read_bool(t, "enable2", s.has_enable2, s.enable2);
}

void read_quillomb_timing(const toml::value& t, UserSettings& s)
{
    if (const std::string* v = read_text(t, "mode")) {
        const std::string mode = cfg::lower_ascii(*v);
        for (const char* known : {"stock", "off", "medium", "permissive", "easy", "custom"}) {
            if (mode == known) {
                s.timing_mode = mode;
                s.has_timing_mode = true;
                break;
            }
        }
    }
    read_u32_in(t, "extra_early", 0, QUILLOMB_EXTRA_MAX, s.has_extra_early, s.extra_early);
    read_u32_in(t, "extra_late", 0, QUILLOMB_EXTRA_MAX, s.has_extra_late, s.extra_late);
}

void read_controller(const toml::value& t, UserSettings& s)
{
    for (size_t port = 0; port < 5; ++port) {
        read_nonempty(t, kDevKeys[port], s.*kDevFlags[port], s.*kDevFields[port]);
        bool analog = true, has_analog = false;
        read_bool(t, kAnalogKeys[port], has_analog, analog);
        if (has_analog) {
            s.*kModeFields[port] = analog ? 1 : 2;
            s.*kModeFlags[port] = true;
        }
        if (const std::string* mode = read_text(t, kModeKeys[port])) {   // after the analog key: it wins
            s.*kModeFields[port] = pad_mode_from_settings_string(*mode, 1);
            s.*kModeFlags[port] = true;
        }
        read_u32_in(t, kDzKeys[port], 0, DEADZONE_MAX, s.*kDzFlags[port], s.*kDzFields[port]);
    }
    read_bool(t, "multitap", s.has_multitap, s.multitap);
    read_bool(t, "multitap_analog", s.has_multitap_analog, s.multitap_analog);
    read_bool(t, "jogcon_force_feedback", s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    read_u32_in(t, "deadzone", 0, DEADZONE_MAX, s.has_deadzone, s.deadzone);
    if (s.has_deadzone) {
        for (size_t port = 0; port < 5; ++port) {   // a port's own key wins wherever it stands
            if (s.*kDzFlags[port]) continue;
            s.*kDzFields[port] = s.deadzone;
            s.*kDzFlags[port] = true;
        }
    }
}

void read_tables(const toml::value& doc, UserSettings& s)
{
    const auto table = [&doc](const char* name) -> const toml::value* { return find_key(doc, name); };
    if (const toml::value* t = table("video")) read_video(*t, s);
    if (const toml::value* t = table("audio")) read_u32_in(*t, "volume", 0, 100, s.has_volume, s.volume);
    if (const toml::value* t = table("hotkeys")) read_hotkeys(*t, s);
    if (const toml::value* t = table("launcher")) read_bool(*t, "skip_launcher", s.has_skip_launcher, s.skip_launcher);
    if (const toml::value* t = table("netplay")) {
        read_nonempty(*t, "player_name", s.has_player_name, s.player_name);
        read_nonempty(*t, "lobby_url", s.has_lobby_url, s.lobby_url);
    }
    if (const toml::value* t = table("bios")) {
        // Unlike the other paths, an empty one is kept: it is the player's
        // choice of the bundled BIOS, which the launcher writes back.
        if (const std::string* p = read_text(*t, "path")) {
            s.bios_path = fs::path(*p);
            s.has_bios_path = true;
        }
    }
    if (const toml::value* t = table("disc")) read_disc(*t, s);
    if (const toml::value* t = table("memcard")) read_memcard(*t, s);
    if (const toml::value* t = table("localization")) read_nonempty(*t, "language", s.has_language, s.language);
    if (const toml::value* t = table("quillomb_timing")) read_quillomb_timing(*t, s);
    if (const toml::value* t = table("controller")) read_controller(*t, s);
}

//---- line writers -------------------------------------------------------------------
// A line is the key, blanks up to its column (one blank for a plain line),
// "= ", the value and a newline.

constexpr size_t PLAIN = 0;

// Text for a message: bytes outside printable ASCII as \xNN.
std::string shown_bytes(const std::string& v)
{
    std::string out;
    for (const char ch : v) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') out += fmt::format("\\x{:02X}", c);
        else out += ch;
    }
    return out;
}

struct Lines {
    std::string  text;
    const char*  table = "";          // "[video]": how a key left out is named
    std::string* dropped = nullptr;   // keys left out, see (4); null: not collected

    void raw(std::string_view key, size_t column, std::string_view value)
    {
        text += key;
        text.append(key.size() < column ? column - key.size() : 1, ' ');
        text += "= ";
        text += value;
        text += '\n';
    }
    void boolean(std::string_view key, size_t column, bool v) { raw(key, column, v ? "true" : "false"); }
    void integer(std::string_view key, size_t column, int64_t v) { raw(key, column, fmt::format("{}", v)); }
    void number(std::string_view key, size_t column, double v) { raw(key, column, fmt::format("{:g}", v)); }
    // Texts that are not valid UTF-8 are left out, see (4).
    void quoted(std::string_view key, size_t column, const std::string& v)
    {
        if (!cfg::is_valid_utf8(v)) {
            if (dropped != nullptr)
                *dropped += fmt::format("{}{} {} was not saved: its text is not valid UTF-8 (\"{}\")",
                                        dropped->empty() ? "" : "; ", table, key, shown_bytes(v));
            return;
        }
        std::string q = "\"";
        for (const char ch : v) {
            const unsigned char c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"':  q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '\b': q += "\\b"; break;
            case '\t': q += "\\t"; break;
            case '\n': q += "\\n"; break;
            case '\f': q += "\\f"; break;
            case '\r': q += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) q += fmt::format("\\u{:04X}", c);
                else q += ch;
            }
        }
        q += '"';
        // A line the reader would refuse would cost every other setting next start, see (4).
        if (key.size() + column + 4 + q.size() > cfg::TOML_MAX_LINE_BYTES) {
            if (dropped != nullptr)
                *dropped += fmt::format("{}{} {} was not saved: its text is {} bytes, longer than a settings line "
                                        "may be",
                                        dropped->empty() ? "" : "; ", table, key, v.size());
            return;
        }
        raw(key, column, q);
    }
};

// A path as the file stores it: relative to the settings folder when inside
// it, with forward slashes where the host's separator is a backslash (6).
std::string path_text(const fs::path& p, const fs::path& folder)
{
    std::string text = relative_to_folder(p, folder).string();
    if constexpr (fs::path::preferred_separator == '\\') {
        for (char& c : text)
            if (c == '\\') c = '/';
    }
    return text;
}

void table(std::string& out, const char* header, const Lines& lines)
{
    if (lines.text.empty()) return;
    out += '\n';
    out += header;
    out += '\n';
    out += lines.text;
}

//---- tables written -----------------------------------------------------------------
constexpr size_t VIDEO_COLUMN = 18;      // every "=" of these lines in the nineteenth column
constexpr size_t MEMCARD_COLUMN = 8;
constexpr size_t CONTROLLER_COLUMN = 10;

Lines video_lines(const UserSettings& s, const fs::path& folder, std::string* dropped)
{
    Lines l{"", "[video]", dropped};
    if (s.has_renderer) l.quoted("renderer", VIDEO_COLUMN, s.renderer == 2 ? "vulkan" : s.renderer == 1 ? "opengl" : "software");
    if (s.has_window_width) l.integer("window_width", VIDEO_COLUMN, s.window_width);
    if (s.has_fov_scale) l.number("fov_scale", VIDEO_COLUMN, s.fov_scale);
    if (s.has_auto_skip_fmv) l.boolean("auto_skip_fmv", VIDEO_COLUMN, s.auto_skip_fmv);
    if (s.has_fast_boot) l.boolean("fast_boot", VIDEO_COLUMN, s.fast_boot);        // turbo_loads: never written
    if (s.has_bios_hle) l.boolean("bios_hle", VIDEO_COLUMN, s.bios_hle);
    if (s.has_fullscreen) l.integer("fullscreen", VIDEO_COLUMN, s.fullscreen);
    if (s.has_low_latency_input) l.boolean("low_latency_input", VIDEO_COLUMN, s.low_latency_input);
    if (s.has_render_thread) l.boolean("render_thread", PLAIN, s.render_thread);
    if (s.has_present_thread) l.boolean("present_thread", PLAIN, s.present_thread);
    if (s.has_frame_generation) l.boolean("frame_generation", PLAIN, s.frame_generation);
    if (s.has_vsync) {
        const char* v = s.vsync == 0 ? "immediate" : s.vsync < 0 ? "adaptive" : s.vsync == 2 ? "vrr" : "on";
        l.quoted("vsync", VIDEO_COLUMN, v);
    }
    if (s.has_frame_interpolation) l.boolean("frame_interpolation", PLAIN, s.frame_interpolation);
    if (s.has_frame_interpolation_fps) l.integer("frame_interpolation_fps", PLAIN, s.frame_interpolation_fps);
    if (s.has_aspect_ratio)
        l.quoted("aspect_ratio", VIDEO_COLUMN, fmt::format("{}:{}", s.aspect_width, s.aspect_height));
    if (s.has_adaptive_view) l.boolean("adaptive_view", VIDEO_COLUMN, s.adaptive_view);
    if (s.has_linear_filtering) l.boolean("linear_filtering", VIDEO_COLUMN, s.linear_filtering);
    if (s.has_post_shader)
        l.quoted("post_shader", VIDEO_COLUMN, s.post_shader.empty() ? std::string() : path_text(s.post_shader, folder));
    return l;
}

Lines hotkey_lines(const UserSettings& s, std::string* dropped)
{
    Lines l{"", "[hotkeys]", dropped};
    if (s.has_rewind_pad) l.integer("rewind_pad", PLAIN, s.rewind_pad);
    if (s.has_save_state_menu_pad) l.integer("save_state_menu_pad", PLAIN, s.save_state_menu_pad);
    if (s.has_fast_forward_speed) {
        double v = s.fast_forward_speed;
        if (!std::isfinite(v)) v = 4.0;
        else if (v < 1.0) v = 1.0;
        else if (v > 5.0) v = 5.0;
        else v = std::floor(v * 10.0 + 0.5) / 10.0;
        l.number("fast_forward_speed", PLAIN, v);
    }
    if (s.has_fast_forward_mode) l.quoted("fast_forward_mode", PLAIN, s.fast_forward_mode ? "toggle" : "hold");
    if (s.has_fast_forward_pad) l.integer("fast_forward_pad", PLAIN, s.fast_forward_pad);
    if (s.has_fast_forward_toggle_pad) l.integer("fast_forward_toggle_pad", PLAIN, s.fast_forward_toggle_pad);
    return l;
}

Lines controller_lines(const UserSettings& s, std::string* dropped)
{
    Lines l{"", "[controller]", dropped};
    for (size_t port = 0; port < 5; ++port) {
        if (s.*kDevFlags[port]) l.quoted(kDevKeys[port], PLAIN, s.*kDevFields[port]);
        if (s.*kModeFlags[port]) l.quoted(kModeKeys[port], CONTROLLER_COLUMN, pad_mode_to_string(s.*kModeFields[port]));
        if (s.*kDzFlags[port]) l.integer(kDzKeys[port], PLAIN, s.*kDzFields[port]);
    }
    if (s.has_multitap) l.boolean("multitap", CONTROLLER_COLUMN, s.multitap);
    if (s.has_multitap_analog) l.boolean("multitap_analog", PLAIN, s.multitap_analog);
    if (s.has_jogcon_force_feedback) l.boolean("jogcon_force_feedback", PLAIN, s.jogcon_force_feedback);
    if (s.has_deadzone || s.has_p1_deadzone)
        l.integer("deadzone", CONTROLLER_COLUMN, s.has_p1_deadzone ? s.p1_deadzone : s.deadzone);
    return l;
}

// The folder stored paths are made relative to: the settings file's own,
// made absolute so a bare file name still has one.
fs::path settings_folder(const fs::path& path)
{
    std::error_code ec;
    const fs::path abs = host_absolute(path, ec);
    return ec ? path.parent_path() : abs.parent_path();
}

}  // namespace

//---- entry points -------------------------------------------------------------------

int32_t pad_mode_from_settings_string(std::string_view text, int32_t fallback)
{
    const std::string mode = cfg::lower_ascii(std::string(text));
    if (mode == "analog" || mode == "hybrid") return 1;
    if (mode == "digital") return 2;
    return fallback;
}

const char* pad_mode_to_string(int32_t mode) { return mode == 2 ? "digital" : "analog"; }

UserSettings load_user_settings(const fs::path& path)
{
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return s;

    toml::value doc;
    std::string text, why;
    try {                                             // see (1): nothing is set before this succeeds
        if (!cfg::read_text_file(path, text, why)) {
            s.parse_failed = true;
            s.parse_error = path.string() + ": " + why;
            std::error_code size_ec;
            const uintmax_t size = fs::file_size(path, size_ec);
            if (!size_ec && size > cfg::TOML_MAX_FILE_BYTES) s.parse_limit = why;
            return s;
        }
        doc = cfg::parse_toml_text(text, path.string());
    } catch (const cfg::TomlLimitError& e) {
        s.parse_failed = true;
        s.parse_limit = e.limit;
        s.parse_error = e.what();
        return s;
    } catch (const std::exception& e) {
        s.parse_failed = true;
        s.parse_error = e.what();
        return s;
    }
    read_tables(doc, s);
    return s;
}

namespace {

// The whole file; the keys left out (4) are named in *dropped when given.
std::string settings_text(const UserSettings& s, const fs::path& folder, std::string* dropped)
{
    std::string out =
        "# vandrosel user settings - written by the launcher. Safe to hand-edit.\n"
        "# Overrides the bundled game.toml; the command line overrides this file.\n"
        "\n"
        "[video]\n";
    out += video_lines(s, folder, dropped).text;

    Lines audio{"", "[audio]", dropped};
    if (s.has_volume) audio.integer("volume", PLAIN, s.volume > 100 ? 100 : s.volume);
    table(out, "[audio]", audio);
    table(out, "[hotkeys]", hotkey_lines(s, dropped));

    Lines launcher{"", "[launcher]", dropped};
    if (s.has_skip_launcher) launcher.boolean("skip_launcher", PLAIN, s.skip_launcher);
    table(out, "[launcher]", launcher);

    Lines netplay{"", "[netplay]", dropped};
    if (s.has_player_name && !s.player_name.empty()) netplay.quoted("player_name", PLAIN, s.player_name);
    if (s.has_lobby_url && !s.lobby_url.empty()) netplay.quoted("lobby_url", PLAIN, s.lobby_url);
    table(out, "[netplay]", netplay);

    Lines bios{"", "[bios]", dropped};
    if (s.has_bios_path) bios.quoted("path", PLAIN, path_text(s.bios_path, folder));
    table(out, "[bios]", bios);

    Lines disc{"", "[disc]", dropped};
    if (s.has_disc_path) disc.quoted("path", PLAIN, path_text(s.disc_path, folder));
    if (s.has_disc_selected) disc.integer("selected", PLAIN, s.disc_selected);
    table(out, "[disc]", disc);

    Lines memcard{"", "[memcard]", dropped};
    if (s.has_memcard_dir) memcard.quoted("dir", MEMCARD_COLUMN, path_text(s.memcard_dir, folder));
    if (s.has_card1) memcard.quoted("card1", MEMCARD_COLUMN, path_text(s.card1, folder));
    if (s.has_card2) memcard.quoted("card2", MEMCARD_COLUMN, path_text(s.card2, folder));
    if (s.has_enable1) memcard.boolean("enable1", MEMCARD_COLUMN, s.enable1);
    if (s.has_enable2) memcard.boolean("enable2", MEMCARD_COLUMN, s.enable2);
    table(out, "[memcard]", memcard);

    table(out, "[controller]", controller_lines(s, dropped));   // before [localization], though read last

    Lines localization{"", "[localization]", dropped};
    if (s.has_language) localization.quoted("language", PLAIN, s.language);
    table(out, "[localization]", localization);

    Lines timing{"", "[quillomb_timing]", dropped};
    if (s.has_timing_mode) timing.quoted("mode", PLAIN, s.timing_mode);
    if (s.has_extra_early) timing.integer("extra_early", PLAIN, s.extra_early);
    if (s.has_extra_late) timing.integer("extra_late", PLAIN, s.extra_late);
    table(out, "[quillomb_timing]", timing);
    return out;
}

}  // namespace

std::string user_settings_text(const UserSettings& s, const fs::path& folder)
{
    return settings_text(s, folder, nullptr);
}

bool save_user_settings(const fs::path& path, const UserSettings& s, std::string* err)
{
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);   // a failure shows below
    std::string dropped;
    const std::string text = settings_text(s, settings_folder(path), &dropped);
    std::string why;
    if (!psx::atomic_write_file(path, text, &why)) {
        if (err != nullptr) *err = fmt::format("{} could not be written: {}", path.string(), why);
        return false;
    }
    if (!dropped.empty()) {   // see (4): the rest is saved, the loss is reported
        if (err != nullptr) *err = fmt::format("{}: {}", path.string(), dropped);
        return false;
    }
    return true;
}

}  // namespace VandroselV4
