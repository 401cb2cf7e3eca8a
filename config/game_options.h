// game_options.h - persistent game options: values a title keeps in one or
// two bytes of guest RAM, carried from one run of the program to the next.
//
// A title lists its options in game_options.toml beside its game.toml;
// load_game_options reads that list. Start-up arms up to GAME_OPTIONS_MAX of
// them with game_options_configure, which also loads the values the previous
// run saved in the options file (the title's identifier + ".options"); at
// process exit game_options_save_now reads the options' current values from
// guest RAM and writes the file back, atomically. psx_game_option_store is
// the hook through which a saved value replaces the value the game stores
// into an option at start-up. The runtime half keeps one process-wide set of
// options and runs on the emulation thread (start-up, the exit handler, the
// debug server's command handler) without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VandroselV4 {

/// One [[option]] entry of game_options.toml.
struct GameOption {
    std::string name;               ///< also its key in the options file
    uint32_t    addr = 0;           ///< guest address of the value (a segment prefix may be present)
    uint32_t    size = 1;           ///< width of the value in bytes: 1 or 2
    uint32_t    init_store_pc = 0;  ///< guest address of the initial store; 0 when not given
    bool        has_range = false;  ///< `max` (and perhaps `min`) was given
    int64_t     min = 0;            ///< smallest saved value accepted (0 when only `max` is given)
    int64_t     max = 0;            ///< largest saved value accepted
    friend bool operator==(const GameOption&, const GameOption&) = default;
};

/// The options of game_options.toml at `path`, in file order. An empty path,
/// a path whose status cannot be read, a missing file and a document without
/// an `option` array give an empty list. Everything else that is wrong
/// throws: std::runtime_error for a syntax error ("TOML syntax error in
/// ..."), a bad hex address or a refused size or range (the text names the
/// option), the TOML library's errors for a wrong type or a missing key.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

}  // namespace VandroselV4

/* The runtime half: one process-wide set of armed options. */

inline constexpr int GAME_OPTIONS_MAX = 32;                 // options beyond these are dropped
inline constexpr int GAME_OPTIONS_PATH_BYTES = 1024;        // the options file's path, NUL included
inline constexpr int GAME_OPTIONS_NAME_BYTES = 32;          // an option's name, NUL included

/// Arms the first min(count, GAME_OPTIONS_MAX) options (size 2 when the size
/// given is 2, else 1; names cut to 31 bytes at a character boundary) and
/// loads the values saved in `path`. A null or empty path, a count of 0 or
/// less, or a path that does not fit GAME_OPTIONS_PATH_BYTES leaves nothing
/// armed. Returns the number of options armed.
int game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                           const char* const* names, const int32_t* mins, const int32_t* maxs, int count);

/// The value to store at guest address `addr` in place of `value`: the saved
/// value of the option there (segment prefixes ignored) when one is in force.
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);

/// Writes every armed option's current value to the options file. Writes
/// nothing when nothing is armed, when every value is 0 and no saved value was
/// in force, when the file declared a newer format version, or when it
/// exists but could not be read at arming (it is left as it is and a line on
/// the standard error stream says so). Write failures are silent; the
/// previous file stays whole.
void game_options_save_now(void);

/// The whole state as a JSON object, written into `buf` (`size` bytes, NUL
/// included); returns the length of the full text, which exceeds `size` - 1
/// when the text was cut.
int game_options_debug_json(char* buf, size_t size);
