// disc_choice.cpp - the disc choice: cache files, checks, the choice for a
// run, rosters, mod discs, region labels and the netplay requirement.
//
// Design notes
//  (1) A check that warns never stops the search: a wrong or unreadable
//      header is played after its warning. A missing image or a missing or
//      wrong SBI file refuses; the search then falls through to its next
//      step (the prompt comes back), except for a disc named on the command
//      line, whose refusal ends the search empty.
//  (2) The cache files are written through the atomic write, so a crash
//      leaves the previous path or the new one, never a cut one. Reading
//      takes a bounded first line of a regular file only: a FIFO would block
//      start-up, a huge file would be read for nothing.
//  (3) Only the prompt remembers the disc it returns; a disc from the command
//      line, the configuration or disc.cfg itself is not written back. What
//      is remembered is the image to mount, except for a cue sheet that
//      cannot be used: the sheet stays, so every start warns again that its
//      image plays without the sheet's other tracks (a remembered image
//      would play in silence), and a sheet mended since plays whole.
//  (4) A disc played without a file system is watched from the first frame
//      (disc_boot_check.cpp): if it never starts a program, the run ends
//      with a message instead of spinning in the BIOS.
//  (5) The file the player picked is not always the image played: a bare
//      track gives way to its cue sheet, an unusable cue sheet to an image
//      beside it. Every text about a pick names the picked file and, when
//      they differ, the image used; the last accepted pick is kept so that
//      the texts of later steps (the drive's refusal, a disc that never
//      boots) can name both as well. The image is "Mounted as" only where
//      the drive mounts it; a text about an image nothing mounted names it
//      as the one tried in its place.
//  (6) An image that the drive's reader cannot open passes the check
//      without a warning that it will be tried: the mount that follows
//      refuses it with the reader's reason (the one check that knows it).
#include "startup/disc_choice.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "config_edit.h"          // relative_to_folder
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "psx_host_startup.h"
#include "psx_mods.h"
#include "startup/host_paths.h"
#include "startup/host_settings.h"   // uppercase_ascii
#include "startup/disc_boot_check.h"
#include "startup/host_state.h"
#include "startup/launcher_glue.h"
#include "startup/sbi_check.h"

namespace fs = std::filesystem;

//---- one-path cache files, see (2) ------------------------------------------------------------------------
static constexpr size_t k_cached_line_max_bytes = 32 * 1024;   // no path on any host is longer

fs::path sidecar_cfg_path(const char* argv0, const char* name) { return exe_dir_from_argv(argv0) / name; }

fs::path read_cached_path_in(const fs::path& exe_dir, const char* name)
{
    const fs::path file = exe_dir / name;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return {};
    std::string line;
    char c = 0;
    while (in.get(c) && c != '\n') {
        if (line.size() >= k_cached_line_max_bytes) return {};
        line += c;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    try {
        return VandroselV4::host_resolve(exe_dir, fs::path(line));
    } catch (const fs::filesystem_error&) {   // a relative folder and no current directory: nothing remembered
        return {};
    }
}

fs::path read_cached_path(const char* argv0, const char* name)
{
    return read_cached_path_in(exe_dir_from_argv(argv0), name);
}

void write_cached_path_in(const fs::path& exe_dir, const char* name, const fs::path& path)
{
    std::string text = VandroselV4::relative_to_folder(path, exe_dir).string();
    for (char& c : text)
        if (c == '\\') c = '/';
    text += '\n';
    (void)psx::atomic_write_file(exe_dir / name, text, nullptr);   // an unwritable file is skipped
}

void write_cached_path(const char* argv0, const char* name, const fs::path& path)
{
    write_cached_path_in(exe_dir_from_argv(argv0), name, path);
}

//---- checking an image -------------------------------------------------------------------------------------
// The last pick accepted and the image it resolved to, see (5).
struct DiscPick {
    fs::path picked;
    fs::path image;
};
static DiscPick s_pick;

fs::path normalize_disc_path_for_launch(const fs::path& path)
{
    if (path.empty()) return {};
    return VandroselV4::resolve_disc_path(path).mount_path;
}

fs::path resolve_persisted_disc_path(const fs::path& remembered, const fs::path& base)
{
    if (remembered.empty()) return {};
    return disc_path_to_remember(VandroselV4::host_resolve(base, remembered));
}

// The remembered form of a resolved pick, see (3).
static fs::path remembered_form(const VandroselV4::DiscPathResolution& pick)
{
    return pick.cue_fallback ? pick.requested_path : pick.mount_path;
}

fs::path disc_path_to_remember(const fs::path& picked)
{
    if (picked.empty()) return {};
    return remembered_form(VandroselV4::resolve_disc_path(picked));
}

static std::string upper_stem(const fs::path& p) { return uppercase_ascii(p.stem().string()); }

std::string expected_serial_for_disc(const fs::path& image, const std::string& configured_serial)
{
    if (g_disc_serials.empty()) return configured_serial;
    const auto it = g_disc_serials.find(upper_stem(image));
    return it != g_disc_serials.end() ? it->second : std::string();
}

bool disc_serial_is_expected(const VandroselV4::DiscIdentity& id, const std::string& expected)
{
    if (expected.empty()) return true;
    const std::string want = VandroselV4::serial_of_text(expected);
    if (!want.empty() && !id.boot_serial.empty()) return id.boot_serial == want;
    return id.serial_matches;
}

std::string disc_serial_refusal(const VandroselV4::DiscIdentity& id, const std::string& expected)
{
    const std::string title = uppercase_ascii(expected);
    return "not the title's disc " + title + ": this disc " +
           (id.boot_serial.empty() ? std::string("carries no serial") : "is " + id.boot_serial);
}

DiscImageCheck validate_disc_image(const fs::path& image, const std::string& configured_serial)
{
    const std::string expected = expected_serial_for_disc(image, configured_serial);
    const VandroselV4::DiscIdentity id = VandroselV4::identify_disc(image, expected, 0, false, false, nullptr);
    DiscImageCheck check;
    check.opened = id.readable;
    check.has_header = id.iso9660_found;
    check.serial_ok = disc_serial_is_expected(id, expected);
    check.message = id.error;
    if (check.opened && check.has_header && !check.serial_ok && check.message.empty())
        check.message = id.boot_serial.empty() ? "The disc header is readable, but it does not contain the expected "
                                                 "game ID " + uppercase_ascii(expected) + " in the early disc metadata."
                                               : "The disc header is readable, but it is " + id.boot_serial +
                                                     ", not the expected game ID " + uppercase_ascii(expected) + ".";
    return check;
}

std::string disc_path_lines(const fs::path& picked, const fs::path& image, bool mounted)
{
    const fs::path& shown = picked.empty() ? image : picked;
    std::string text = "\n\nSelected path:\n" + shown.string();
    if (!image.empty() && image != shown)
        text += (mounted ? "\nMounted as:\n" : "\nTried in its place:\n") + image.string();
    return text;
}

// Where a text about a pick ends: the file the player picked and, when the
// resolution swapped it, the image used, see (5).
static std::string pick_paths(const VandroselV4::DiscPathResolution& pick, bool mounted)
{
    return disc_path_lines(pick.requested_path, pick.mount_path, mounted);
}

bool validate_disc_pick(const VandroselV4::DiscPathResolution& pick, const std::string& configured_serial)
{
    disc_boot_check_arm(fs::path(), fs::path(), "");   // the disc checked last is the one played
    s_pick = DiscPick{};
    const fs::path& image = pick.mount_path;
    // The fallback text of an unusable cue sheet leads every text of this
    // pick: it says why another file than the one picked is checked.
    const std::string fallback = pick.cue_fallback ? pick.message + "\n\n" : std::string();
    const DiscImageCheck check = validate_disc_image(image, configured_serial);
    if (!check.opened) {
        launcher_warning("Disc Image Not Found", (fallback + check.message + pick_paths(pick, false)).c_str());
        return false;
    }
    // An image the drive's reader cannot open (an empty data file, a cue
    // sheet whose files are missing) is not said to be tried: the drive
    // refuses to mount it and says what it found, see (6).
    PS1::ISOReader probe;
    if (!probe.Open(image.string())) {
        s_pick = DiscPick{pick.requested_path, image};
        return true;
    }
    probe.Close();
    if (!check.has_header || !check.serial_ok)   // played anyway, see (1)
        launcher_warning("Disc Image Warning",
                         (fallback + check.message +
                          "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway." +
                          pick_paths(pick, true))
                             .c_str());
    else if (pick.cue_fallback)
        launcher_warning("Disc Image Warning", (pick.message + pick_paths(pick, true)).c_str());
    const SbiSetupCheck sbi =
        VandroselV4::check_sbi_setup(pick.data_path, image, g_sbi_requirements, g_sbi_requirement_count);
    if (!sbi.ok) {
        launcher_warning("SBI file required", sbi.message.c_str());
        return false;
    }
    if (!check.has_header) disc_boot_check_arm(pick.requested_path, image, check.message);   // see (4)
    s_pick = DiscPick{pick.requested_path, image};
    return true;
}

bool validate_disc_for_launch(const fs::path& image, const std::string& configured_serial)
{
    return validate_disc_pick(VandroselV4::resolve_disc_path(image), configured_serial);
}

fs::path disc_choice_picked_path(const fs::path& image)
{
    return !image.empty() && image == s_pick.image && !s_pick.picked.empty() ? s_pick.picked : image;
}

//---- the choice for a run --------------------------------------------------------------------------------------
static bool exists_quiet(const fs::path& p)
{
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// The disc prompt's filter list: description, pattern, ..., then an empty text.
static const char k_disc_filters[] =
    "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
    "All Files (*.*)\0*.*\0";

// The file a configured disc text names, before it is resolved to an image.
static fs::path configured_disc_pick(const std::string& configured, const char* argv0)
{
    if (configured.empty()) return {};
    fs::path disc(configured);
    if (!VandroselV4::host_path_is_absolute(disc)) {
        const fs::path found = resolve_existing_runtime_path(configured.c_str(), argv0);
        if (!found.empty()) disc = found;
    }
    return disc;
}

fs::path configured_disc_path(const std::string& configured, const char* argv0)
{
    return disc_path_to_remember(configured_disc_pick(configured, argv0));
}

// A remembered or configured pick: played when its image exists and passes.
static bool existing_pick_passes(const fs::path& picked, const std::string& configured_serial, fs::path* image)
{
    if (picked.empty()) return false;
    const VandroselV4::DiscPathResolution pick = VandroselV4::resolve_disc_path(picked);
    if (!exists_quiet(pick.mount_path) || !validate_disc_pick(pick, configured_serial)) return false;
    *image = pick.mount_path;
    return true;
}

fs::path resolve_disc_for_runtime(const std::string& configured, const char* cli_disc,
                                  const std::string& configured_serial, const char* argv0)
{
    // The command line decides alone, see (1).
    if (cli_disc != nullptr && *cli_disc != '\0') {
        const VandroselV4::DiscPathResolution pick = VandroselV4::resolve_disc_path(fs::path(cli_disc));
        return validate_disc_pick(pick, configured_serial) ? pick.mount_path : fs::path();
    }
    fs::path disc;
    // The title's configuration (or the settings' remembered disc).
    if (existing_pick_passes(configured_disc_pick(configured, argv0), configured_serial, &disc)) return disc;
    // The disc remembered in disc.cfg.
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    const fs::path remembered = read_cached_path_in(exe_dir, "disc.cfg");
    if (existing_pick_passes(remembered.empty() ? fs::path() : VandroselV4::host_resolve(exe_dir, remembered),
                             configured_serial, &disc))
        return disc;
    // The prompt, until an accepted image or a cancel; see (3).
    const std::string title =
        "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    for (;;) {
        fs::path chosen;
        if (!pick_runtime_file(title.c_str(), k_disc_filters, &chosen, "--disc")) return {};
        const VandroselV4::DiscPathResolution pick = VandroselV4::resolve_disc_path(chosen);
        if (validate_disc_pick(pick, configured_serial)) {
            write_cached_path_in(exe_dir, "disc.cfg", remembered_form(pick));
            return pick.mount_path;
        }
    }
}

//---- rosters, mods, regions, netplay ------------------------------------------------------------------------------
int32_t roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& path)
{
    if (path.empty()) return -1;
    const std::string stem = upper_stem(path);
    for (size_t i = 0; i < roster.size(); i++)
        if (upper_stem(roster[i]) == stem) return static_cast<int32_t>(i);
    return -1;
}

fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int32_t number, const fs::path& current)
{
    if (roster.size() <= 1 || number < 1 || static_cast<size_t>(number) > roster.size()) return current;
    const fs::path& entry = roster[static_cast<size_t>(number) - 1];
    if (current.empty()) return entry;
    return upper_stem(current) == upper_stem(entry) ? current : entry;
}

std::string session_disc_path(const fs::path& path)
{
    const fs::path effective = VandroselV4::mod_runtime_effective_disc_path();
    if (effective.empty()) return path.string();
    std::printf("vandrosel: stock disc remains %s; mounting private mod cache %s\n", path.string().c_str(),
                effective.string().c_str());
    return effective.string();
}

std::string region_label_from_serial(const std::string& serial)
{
    if (serial.size() < 3) return {};
    const std::string s = uppercase_ascii(serial);
    const std::string p4 = s.substr(0, 4), p3 = s.substr(0, 3);
    if (p4 == "SCUS" || p4 == "SLUS" || p3 == "LSP") return "(USA)";
    if (p4 == "SCES" || p4 == "SLES") return "(Europe)";
    if (p4 == "SCPS" || p4 == "SLPS" || p4 == "SLPM") return "(Japan)";
    return {};
}

VandroselV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& image)
{
    VandroselV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    const auto it = g_disc_netplay_fps.find(upper_stem(image));
    if (it != g_disc_netplay_fps.end()) expect.required_disc_fp = it->second;
    return expect;
}
