// config_loader_runtime.cpp - the runtime block of game.toml: the frame that
// reads its eight tables into one RuntimeConfig, and [localization] and
// [runtime].
//
// Design notes
//  (1) The record starts at its initial values and every key is optional;
//      keys are read in a fixed order, which decides the reported error when
//      several are wrong and which of two keys writing one field wins (the
//      later). The first error ends the parse; nothing partial escapes,
//      because the record is a local until it is returned.
//  (2) Integer keys are 64-bit TOML integers checked on their unsigned
//      reading (cfg::fits), so negative values are out of range; messages
//      show the value as written.
#include <algorithm>
#include <cstdio>

#include "config_loader.h"
#include "config_readers.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

using namespace cfg;

// Lets a number be written as 1 or 1.0. Integers beyond 2^53 in magnitude may be rounded by the
// conversion to double.
double toml_number(const toml::value& table, const std::string& key)
{
    const toml::value& v = toml::find(table, key);
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

// Only the tables that hold host paths are given the project root. The order matters for the
// language: [localization] is read before [runtime], so a language of "en" in the first and "fr"
// in the second ends as "fr".
RuntimeConfig parse_runtime_block(const toml::value& root, const fs::path& project_root)
{
    RuntimeConfig rt;
    if (has(root, "localization")) read_localization_table(at(root, "localization"), rt);
    if (has(root, "runtime")) read_runtime_table(at(root, "runtime"), project_root, rt);
    if (has(root, "quillomb_timing")) read_quillomb_timing_table(at(root, "quillomb_timing"), rt);
    if (has(root, "timing")) read_timing_table(at(root, "timing"), rt);
    if (has(root, "video")) read_video_table(at(root, "video"), project_root, rt);
    if (has(root, "launcher")) read_launcher_table(at(root, "launcher"), rt);
    if (has(root, "audio")) read_audio_table(at(root, "audio"), rt);
    if (has(root, "controller")) read_controller_table(at(root, "controller"), rt);
    return rt;
}

namespace cfg {

//---- [localization] ------------------------------------------------------------------
void read_localization_table(const toml::value& t, RuntimeConfig& rt)
{
    opt_string(t, "language", rt.language);
    // Read second into the same field, so "default" overrides "language" when both are written.
    opt_string(t, "default", rt.language);
    if (!has(t, "languages")) return;
    const toml::value& list = at(t, "languages");
    if (!list.is_array()) return;                       // anything else is ignored
    for (const toml::value& e : list.as_array()) {
        // An entry that is not a table or has no code is skipped without an error, and the rest of
        // the list is still read.
        if (!e.is_table() || !has(e, "code")) continue;
        RuntimeConfig::LanguageOption opt;
        opt.code = get_string(e, "code");
        // A missing label shows the code instead, while a label written as empty stays empty. The
        // entry is then kept only if its code is not empty.
        if (!opt_string(e, "label", opt.label)) opt.label = opt.code;
        if (!opt.code.empty()) rt.languages.push_back(std::move(opt));
    }
}

//---- [runtime] ---------------------------------------------------------------------------
namespace {

// One warm CD route; `label` starts every message.
void read_warm_route(const toml::value& t, const std::string& label, RuntimeConfig& rt)
{
    // The route is built in a local and appended only after every check, so the duplicate test
    // below sees only earlier, accepted routes.
    if (!has(t, "arm_lba") || !has(t, "lbas")) fail(msg::route_required, label);
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = get_int(t, "arm_lba");
    // Under the unsigned reading -1 becomes 2^64 - 1 and fails, so the narrowing cast below cannot
    // change the value.
    if (!fits(arm, 0, INT32_MAX)) fail(msg::route_arm, label, arm);
    route.arm_lba = static_cast<int32_t>(arm);

    const toml::value& lbas = at(t, "lbas");
    // The list must hold 1 to 64 entries. Refusing an empty one is also what makes the calls to
    // front() in the duplicate test valid.
    if (!lbas.is_array() || lbas.as_array().empty() || lbas.as_array().size() > 64)
        fail(msg::route_lba_count, label);
    for (const toml::value& v : lbas.as_array()) {
        const int64_t lba = v.as_integer();
        if (!fits(lba, 0, INT32_MAX)) fail(msg::route_lba, label, lba);
        route.lbas.push_back(static_cast<int32_t>(lba));
    }
    int64_t instant = 0;
    // Without the key the route keeps its initial limit; a written 0 is refused, since the range
    // starts at 1.
    if (opt_int(t, "instant_max_per_frame", instant)) {
        if (!fits(instant, 1, 4096)) fail(msg::route_instant, label, instant);
        route.instant_max_per_frame = static_cast<int32_t>(instant);
    }
    // Two routes clash when the arming LBA and the first target agree; later targets are not
    // compared. With arm 100, lists [200, 300] and [200, 400] clash, while [200] and [300] do not.
    // At most 17 routes exist, so a linear search is enough.
    for (const RuntimeConfig::WarmCdRoute& earlier : rt.warm_cd_routes)
        if (earlier.arm_lba == route.arm_lba && earlier.lbas.front() == route.lbas.front())
            fail(msg::route_dup, label, route.arm_lba, route.lbas.front());
    rt.warm_cd_routes.push_back(std::move(route));
}

void read_warm_routes(const toml::value& t, RuntimeConfig& rt)
{
    // The single-table form still works but prints a notice. It is read first, so it heads the
    // list and takes part in the duplicate test against the array entries.
    if (has(t, "warm_cd_route")) {
        std::fprintf(stderr, "%s\n", msg::rt_warm_deprecated);
        read_warm_route(at(t, "warm_cd_route"), msg::rt_warm_single, rt);
    }
    if (!has(t, "warm_cd_routes")) return;
    const toml::value& routes = at(t, "warm_cd_routes");
    // An array that is present must hold 1 to 16 routes; to have none, the key is left out.
    if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > 16)
        fail(msg::rt_warm_count);
    const toml::array& list = routes.as_array();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_table()) fail(msg::rt_warm_tables);
        // The label carries the zero-based index, so the first entry is reported as 0.
        read_warm_route(list[i], fmt::format(msg::rt_warm_entry, i), rt);
    }
}

// A folder kept inside the project: no NUL, not absolute, no ".." part.
void check_project_relative(const std::string& text, const char* name)
{
    // A std::string can hold a NUL in its middle, where a C-string path call would stop reading
    // and so see a different folder from the one checked here.
    if (text.find('\0') != std::string::npos) fail(msg::persist_nul, name);
    const bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    // A leading separator also covers network paths. The drive test needs only a letter and a
    // colon, so "C:saves" is refused as well as "C:\saves".
    if (!text.empty() && (text[0] == '/' || text[0] == '\\' || (text.size() >= 2 && text[1] == ':' && letter)))
        fail(msg::persist_absolute, name);
    size_t start = 0;
    // Compares each part between separators with "..". In "a/../b" the parts start at 0, 2 and 5,
    // and the second is refused; "..data" is a different name and passes. The last part ends at
    // the text size, which moves start past it and ends the loop; start equal to the size is a
    // valid empty part.
    while (start <= text.size()) {
        const size_t end = std::min(text.find_first_of("/\\", start), text.size());
        if (text.compare(start, end - start, "..") == 0) fail(msg::persist_escapes, name);
        start = end + 1;
    }
}

void read_region_floor(const toml::value& t, RuntimeConfig& rt)
{
    const toml::value& v = at(t, "overlay_region_floor");
    uint32_t floor = 0;
    if (v.is_string()) {
        floor = parse_hex(v.as_string().str, "runtime.overlay_region_floor");
    } else {
        const int64_t n = v.as_integer();
        // The range is tested before the cast: 0x100010000 would otherwise wrap to 0x10000 and
        // pass the floor test below.
        if (!fits(n, 0, 0xFFFFFFFFu)) fail(msg::region_floor_int, n);
        floor = static_cast<uint32_t>(n);
    }
    // The limits apply to the physical address, but the value is stored as written. 0x80010000
    // reduces to 0x10000 and is accepted; 0x80800000 reduces to 0x800000 and is refused.
    if (phys(floor) < 0x10000 || phys(floor) > 0x7FFFFF) fail(msg::region_floor_hex, floor);
    rt.overlay_region_floor = floor;
    rt.has_overlay_region_floor = true;
}

}  // namespace

void read_runtime_table(const toml::value& t, const fs::path& project_root, RuntimeConfig& rt)
{
    opt_string(t, "language", rt.language);
    // The has_ flags record that a key was written, whatever its value, so an explicit 0 or false
    // can be told from an absent key.
    rt.has_debug_port = opt_int_in(t, "debug_port", 0, 65535, msg::rt_debug_port, rt.debug_port);
    rt.has_window_title = opt_string(t, "window_title", rt.window_title);
    if (opt_string(t, "controller", rt.controller)) {
        // Lower-casing comes before the comparison, so "DualShock" is accepted and stored as
        // "dualshock".
        rt.controller = lower_ascii(rt.controller);
        if (rt.controller != "digital" && rt.controller != "dualshock") fail(msg::rt_controller, rt.controller);
        rt.has_controller = true;
    }
    std::string text;
    if (opt_string(t, "memcard_dir", text)) {
        rt.memcard_dir = host_resolve(project_root, fs::path(text));
        rt.has_memcard_dir = true;
    }
    rt.has_disc_speed = opt_string(t, "disc_speed", rt.disc_speed);
    rt.has_instant_max_per_frame =
        opt_int_in(t, "instant_max_per_frame", 1, 4096, msg::rt_instant_max, rt.instant_max_per_frame);
    read_warm_routes(t, rt);
    opt_bool(t, "fast_boot", rt.fast_boot);
    opt_bool(t, "openbios", rt.openbios);
    opt_bool(t, "bios_hle", rt.bios_hle);
    opt_bool(t, "bios_hle_keep_intro", rt.bios_hle_keep_intro);
    opt_bool(t, "hide_hidden_mod_features", rt.hide_hidden_mod_features);
    opt_bool(t, "hle_scheduler", rt.hle_scheduler);
    opt_bool(t, "overlay_cache", rt.overlay_cache);
    opt_bool(t, "overlay_capture_history", rt.overlay_capture_history);
    // Unlike memcard_dir, this folder is not resolved here: it is checked and kept as the relative
    // text that was written.
    if (opt_string(t, "overlay_capture_persist_dir", rt.overlay_capture_persist_dir))
        check_project_relative(rt.overlay_capture_persist_dir, "runtime.overlay_capture_persist_dir");
    rt.has_turbo_loads = opt_bool(t, "turbo_loads", rt.turbo_loads);
    rt.has_offer_turbo_loads = opt_bool(t, "offer_turbo_loads", rt.offer_turbo_loads);
    opt_bool(t, "turbo_audio_sink", rt.turbo_audio_sink);
    opt_bool(t, "idle_skip_store_counters", rt.idle_skip_store_counters);
    opt_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                 rt.idle_skip_store_counter_sites);
    opt_bool(t, "idle_skip", rt.idle_skip);
    // For the two command keys the flag means a non-empty command: an empty string replaces the
    // initial text but leaves the flag false.
    if (opt_string(t, "overlay_autocompile_cmd", rt.overlay_autocompile_cmd))
        rt.has_overlay_autocompile_cmd = !rt.overlay_autocompile_cmd.empty();
    if (opt_string(t, "overlay_autocompile_cmd_tcc", rt.overlay_autocompile_cmd_tcc))
        rt.has_overlay_autocompile_cmd_tcc = !rt.overlay_autocompile_cmd_tcc.empty();
    opt_string(t, "overlay_backend", rt.overlay_backend);
    if (has(t, "overlay_region_floor")) read_region_floor(t, rt);
    opt_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", rt.overlay_native_block);
}

}  // namespace cfg
}  // namespace VandroselV4
