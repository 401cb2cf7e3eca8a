// psx_keybinds.h - keyboard and mouse bindings of the 24 pad inputs for five
// players, and keybinds.ini.
//
// A binding code is 0 (unbound), 1..511 (an SDL scancode, an index into
// SDL's keyboard state) or 513..517 (mouse buttons 1..5: left, middle, right,
// first and second extra). Each input has a primary and an alternate code.
// The queries take SDL's keyboard state array (SDL_SCANCODE_COUNT entries)
// and read the mouse buttons themselves. Only player 1 reaches the console
// pad in this build; the tables hold five players, as the file does.
// Emulation thread only.
#pragma once
#include <cstdint>
#include <filesystem>

inline constexpr int PSX_KB_PLAYERS = 5;
inline constexpr int PSX_KB_INPUTS = 24;
inline constexpr int32_t PSX_KB_MOUSE_FIRST = 513, PSX_KB_MOUSE_LAST = 517;
inline constexpr int PSX_KB_CODES = 518;   // binding codes 0..517

//---- the file ------------------------------------------------------------------------------------------
// Sets the file's path from hint and reads it; a missing file is written with
// the tables as they are. The hint names a folder (ending in a separator, an
// existing folder, or a last component without '.') or a file in the folder
// (its folder is used); null or empty: "keybinds.ini" in the current folder.
void psx_keybinds_init(const char* hint);
// Writes every table to the file (to "keybinds.ini" when no path was set).
void psx_keybinds_save(void);
// The file in use; empty before psx_keybinds_init. The path is never cut: one
// the system refuses (too long, say) is neither read nor written.
const std::filesystem::path& psx_keybinds_path(void);

//---- queries (state: SDL's keyboard state, or null) --------------------------------------------------
uint16_t psx_keybinds_pad_word(const bool* state, int player);   // active low; 0xFFFF for none
// Sets a stick byte (left X, left Y, right X, right Y) to 0 or 0xFF for each
// held direction; the others keep their value.
void     psx_keybinds_sticks(const bool* state, int player, uint8_t sticks[4]);
int      psx_keybinds_dpad_active(const bool* state, int player);
// Copies state (512 entries) into dest with every key suppressed for player 1
// released; a null state clears dest, a null dest does nothing.
void     psx_keybinds_host_keys(const bool* state, bool* dest);

//---- suppression: a control reads released until it is seen released --------------------------------
void psx_keybinds_suppress_control(int player, int32_t code);
void psx_keybinds_release_control(int player, int32_t code);
int  psx_keybinds_control_suppressed(int player, int32_t code);

//---- keys a host chord took ---------------------------------------------------------------------------
// A key scancode (1..511) whose key-down event a host chord took (Alt+Return's
// Return) reads released for every player until it is seen released; held
// false hands it back (its key-up event). Other codes are ignored.
void psx_keybinds_hold_for_host(int32_t code, bool held);

// 1 when code is one of the player's bindings in use (primary or alternate,
// or the session mapping while one is set).
int  psx_keybinds_code_bound(int player, int32_t code);

//---- netplay player mapping ----------------------------------------------------------------------------
int  psx_keybinds_set_session_player(int player, const int32_t codes[PSX_KB_INPUTS]);
void psx_keybinds_clear_session_players(void);

//---- the tables ------------------------------------------------------------------------------------------
const int32_t (*psx_keybinds_get(void))[PSX_KB_INPUTS];   // the primaries, [player - 1][input]
int         psx_keybinds_button_count(void);              // 24
const char* psx_keybinds_button_name(int index);          // "?" above 23
const char* psx_keybinds_button_label(int index);
int32_t     psx_keybinds_get_button(int player, int index);
int32_t     psx_keybinds_get_button_alt(int player, int index);
// Binds code as the primary, unbinding it from the player's other inputs and
// from every alternate first.
void        psx_keybinds_set_button(int player, int index, int32_t code);
void        psx_keybinds_set_button_alt(int player, int index, int32_t code);
void        psx_keybinds_reset_player(int player);   // default primaries, no alternates

// The code for a key or mouse name ("X", "Return", "Mouse1", "lmb", ...), 0 when none.
int32_t     psx_keybinds_code_from_name(const char* name);

//---- the host's keyboard and mouse state ---------------------------------------------------------------
// Where the readers take SDL's keyboard state (for callers without an array
// of their own) and the mouse buttons (SDL_BUTTON_MASK bits). SDL does not
// change either for pushed events, so tests install their own source; null
// restores SDL's.
struct PsxKeybindsHostState {
    const bool* (*keyboard)(void);
    uint32_t (*mouse_buttons)(void);
};
void        psx_keybinds_set_host_state(const PsxKeybindsHostState* source);
const bool* psx_keybinds_keyboard_state(void);

// Back to the state before start-up: default primaries, no alternates, no
// suppression or session players, no path.
void psx_keybinds_reset(void);
