// disc_choice.h - which disc image a run plays and whether it may: the
// remembered choices (disc.cfg, bios.cfg), the checks that play, warn about
// or refuse an image, the choice for a run, the roster of a multi-disc
// title, the disc a mod supplies, region labels, the netplay disc
// requirement and the text image guard.
//
// Reads the disc tables start-up filled from the title configuration
// (g_disc_serials, g_disc_netplay_fps, g_netplay_disc_expect,
// s_picker_game_name, host_state.h). Warnings reach the player through
// launcher_warning. Main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/disc_boot_exe.h"   // read_disc_boot_exe
#include "disc/disc_identity.h"   // VandroselV4::NetplayDiscExpect
#include "disc/disc_path.h"       // VandroselV4::DiscPathResolution

//---- one-path cache files ----------------------------------------------------------------------------
// disc.cfg and bios.cfg beside the executable remember one path each: a file
// inside the executable's folder tree relative to it with '/' separators,
// anything else absolute, then a line break. Only the first line is read;
// a missing, unreadable or empty first line is nothing remembered.

// The executable's folder joined with name.
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);
// The remembered path (a relative one resolved against the executable's folder), or empty.
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Remembers path, replacing the file atomically; a file that cannot be written is skipped silently.
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path);
// The same two in the given executable folder.
std::filesystem::path read_cached_path_in(const std::filesystem::path& exe_dir, const char* name);
void write_cached_path_in(const std::filesystem::path& exe_dir, const char* name, const std::filesystem::path& path);

//---- checking an image ---------------------------------------------------------------------------------
// The image to mount for `path` (the disc subsystem's resolution of a picked
// file: a bare track becomes its cue sheet and so on); empty for empty.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);

// Empty for an empty remembered path; else the path resolved against base
// in the form disc_path_to_remember gives.
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& remembered,
                                                  const std::filesystem::path& base);

// The form of a picked disc that is offered to the launcher and remembered
// (disc.cfg): the image to mount for it, except for a cue sheet that cannot
// be used, which stays the pick. Each start then resolves the sheet again
// and says what its image lacks, and a sheet mended since plays whole.
std::filesystem::path disc_path_to_remember(const std::filesystem::path& picked);

// The disc a configured disc text names (the settings' remembered disc or
// the title's listed one): a relative text found beside the program or in a
// folder above it (as given when it is found nowhere), in the form
// disc_path_to_remember gives; empty for empty. Whether it exists is not
// checked.
std::filesystem::path configured_disc_path(const std::string& configured, const char* argv0);

// The serial this image must carry: the configured one without a per-disc
// table, else the table's entry for the image's upper-case file stem (empty
// when the stem is not listed).
std::string expected_serial_for_disc(const std::filesystem::path& image, const std::string& configured_serial);

// Whether a disc identity carries the expected serial (always with none
// expected). The serial the disc boots, when it names one, decides: a disc
// of another program is not the title's even when the title's serial or
// file name occurs somewhere on it, as the setup's generate refuses it. A
// disc that names none, or an expected text that is no serial of the
// ABCD-12345 form, is taken by the text occurring in its first sectors.
bool disc_serial_is_expected(const VandroselV4::DiscIdentity& id, const std::string& expected);
// Why a readable disc with a file system is not the expected one, for the
// player: "not the title's disc TKRZ-00417: this disc is SLES-12345" (or
// "... carries no serial").
std::string disc_serial_refusal(const VandroselV4::DiscIdentity& id, const std::string& expected);

/// What checking one image found.
struct DiscImageCheck {
    bool        opened = false;       ///< the image opened as a disc
    bool        has_header = false;   ///< an ISO 9660 primary volume descriptor was found
    bool        serial_ok = false;    ///< no serial expected, or the boot serial is the expected one
    std::string message;              ///< why not, for the player
};
DiscImageCheck validate_disc_image(const std::filesystem::path& image, const std::string& configured_serial);

// True when the picked file's image (pick.mount_path) may be played. A
// missing image ("Disc Image Not Found") and a missing or wrong SBI file
// ("SBI file required") refuse; a wrong or unreadable header only warns
// ("Disc Image Warning"), and so does an unusable cue sheet that fell back to
// another image (its fallback text leads every text of the pick). Each text
// names the picked file and, when it differs, the image used. An image the
// drive's reader cannot open passes without a word: the drive refuses to
// mount it and says why. An accepted pick is remembered for
// disc_choice_picked_path.
bool validate_disc_pick(const VandroselV4::DiscPathResolution& pick, const std::string& configured_serial);
// The same for an image as it stands (resolved the disc subsystem's way first).
bool validate_disc_for_launch(const std::filesystem::path& image, const std::string& configured_serial);

// The file the player picked for image when image is the one the last
// accepted pick resolved to; else image itself.
std::filesystem::path disc_choice_picked_path(const std::filesystem::path& image);

// The lines that end a text about a disc: "Selected path:" with the file the
// player picked, then, when the image differs from it, the image: as
// "Mounted as:" when the drive mounts it, else as "Tried in its place:".
std::string disc_path_lines(const std::filesystem::path& picked, const std::filesystem::path& image, bool mounted);

//---- rosters, mods, regions, netplay ----------------------------------------------------------------------
// 0-based index of the first roster entry whose file stem, ASCII upper-cased,
// equals the path's; -1 for an empty path or no match.
int32_t roster_index_for_disc(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);

// The disc to use for the 1-based disc number: with a roster of more than one
// entry and a number that names one, the current path when it is the same
// disc (same upper-case stem), else the roster's entry; in every other case
// the current path unchanged.
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int32_t number,
                                            const std::filesystem::path& current);

// The image actually mounted (UTF-8): the mod runtime's private copy when it
// supplies one (said on standard output), else path.
std::string session_disc_path(const std::filesystem::path& path);

// "(USA)", "(Europe)", "(Japan)" or empty, from the serial's prefix (any case).
std::string region_label_from_serial(const std::string& serial);

// The title's netplay disc requirement, with the image's own TOC fingerprint
// when the title lists one for its upper-case stem.
VandroselV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& image);

//---- the text image guard ------------------------------------------------------------------------------
// Tells guest memory which bytes the game's program occupies from its load
// address (top three bits cleared), so native game code runs only while RAM
// still holds them: the local program file without its 2,048-byte header, or
// the boot executable SYSTEM.CNF names on the disc. At most 2,048 bytes plus
// the guest RAM size are read. Says on standard output what was armed.
void arm_text_image_guard(const std::string& local_exe, uint32_t load_address, const std::string& disc);

//---- the title's program on the disc --------------------------------------------------------------------
/// What the header of a disc's boot EXE says of the program.
struct DiscBootProgram {
    std::string name;            ///< the file on the disc
    uint32_t    load_address = 0;
    uint32_t    entry_pc = 0;
    uint32_t    text_size = 0;   ///< the payload rounded up to whole 4 KiB pages
    uint32_t    stack_base = 0;  ///< the header's stack word, or the default stack when it is zero
    std::string sha256;          ///< of the whole file, lower-case hex
};
// Reads the boot EXE of disc as read_disc_boot_exe finds it. False with the
// reason when the disc has none that reads whole as a PS-X EXE. At most
// 2,048 bytes plus the guest RAM size are read.
bool read_disc_boot_program(const std::filesystem::path& disc, const std::string& exe_name, DiscBootProgram* out,
                            std::string* why);
