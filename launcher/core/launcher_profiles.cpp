// launcher_profiles.cpp - the console profiles and the choice of one.
//
// The PlayStation row is the one this program uses; the other ten serve the
// launcher's other hosts with button tables in the order of their bindings
// stores.
#include "core/launcher_profiles.h"

#include "core/launcher_text.h"

//---- shared lists -----------------------------------------------------------------------------------------
static const char* const kControllerPanels[] = {"controller_config", nullptr};
// Shared by the rows whose dashboard has no panel of its own, so an edit here reaches eight
// consoles. The closing null is the list's only end mark.
static const char* const kCartDashboard[] = {"game", "controller", nullptr};

//---- PlayStation ------------------------------------------------------------------------------------------
const LauncherPadButton kPsxPadButtons[24] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},         {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};
// The "save" panel goes with save_kind 2 and the two card slots in the row below.
static const char* const kPsxDashboard[] = {"game", "controller", "save", nullptr};
// Panel lists end with null and have no count in the row, unlike the pattern lists.
static const char* const kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// There is no closing null here: the 7 in the row is the length, and both must change together.
static const char* const kPsxPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.sbi", "*.chd"};

// The rows are filled by position, so a new struct member must go into each row at the same place,
// or later numbers slide silently into the wrong fields. Here 8 is max_players; "2, 2, 0, 1" after
// the pad modes and pak flag is save_kind, card_slots, ws_cells_supported and disc_media. The mask
// 181137 equals the 0x2C391 of the other rows: bits 0, 4, 7, 8, 9, 14, 15 and 17.
const LauncherSystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", "Disc", kPsxPadButtons, 24, "pad.tga", "pad_analog.tga", "pad_digital.tga", 8,
    nullptr, 0, 0, 2, 2, 0, 1,
    181137u,   // Fullscreen, Fast-forward, Volume up/down, FPS readout, Rewind, Save states menu, Fast-forward toggle
    kPsxDashboard, kPsxSettings, kControllerPanels, nullptr, 0, kPsxPatterns, 7,
    "PlayStation disc / SBI (.cue/.bin/.img/.iso/.car/.sbi/.chd)", nullptr, 1, "brand_psx.tga", nullptr,
};

//---- Super Nintendo and Master System (one 12-button pad) --------------------------------------------------
static const LauncherPadButton kSnesPadButtons[12] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// Same panels as the PlayStation list, but a separate array, so one can change without the other.
static const char* const kSnesSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
// Length 3 is repeated in the row.
static const char* const kSnesPatterns[] = {"*.sfc", "*.smc", "*.zip"};
// This row is also the fallback of launcher_profile_choose, for a missing description and for an
// unknown name without PlayStation-like features. Its button table serves the Master System and
// Nintendo DS rows too, so a changed id there affects three consoles.
const LauncherSystemProfile kSystemProfileSnes = {
    "snes", "SUPER NINTENDO", "ROM", kSnesPadButtons, 12, "pad_snes.tga", nullptr, nullptr, 2, nullptr, 0, 0, 1,
    0, 1, 0, 0x2C391u, kCartDashboard, kSnesSettings, kControllerPanels, nullptr, 0, kSnesPatterns, 3,
    "Super Nintendo ROM (.sfc/.smc/.zip)", nullptr, 0, "brand_snes.tga", nullptr,
};

// Differs from the Super Nintendo list by having no "system" panel.
static const char* const kSmsSettings[] = {"video", "audio", "input", "hotkeys", nullptr};
static const char* const kSmsPatterns[] = {"*.sms", "*.gg", "*.zip"};
// Offers the full 12-button table, including X, Y, L and R, since it shares the Super Nintendo's.
// Its width step is fixed (ws_cells_supported 0) and it has no brand image, so a reader must
// accept null there.
const LauncherSystemProfile kSystemProfileSmsGg = {
    "smsgg", "MASTER SYSTEM", "ROM", kSnesPadButtons, 12, "pad_sms.tga", nullptr, nullptr, 2, nullptr, 0, 0, 1,
    0, 0, 0, 0x2C391u, kCartDashboard, kSmsSettings, kControllerPanels, nullptr, 0, kSmsPatterns, 3,
    "Master System / Game Gear ROM (.sms/.gg/.zip)", nullptr, 0, nullptr, nullptr,
};

//---- Nintendo 64 -------------------------------------------------------------------------------------------
static const LauncherPadButton kN64PadButtons[18] = {
    {"A", 0},        {"B", 1},          {"Z", 2},           {"Start", 3},       {"D-Up", 4},
    {"D-Down", 5},   {"D-Left", 6},     {"D-Right", 7},     {"L", 8},           {"R", 9},
    {"C-Up", 10},    {"C-Down", 11},    {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17},
};
// "tpak" appears in this dashboard only, matching the one row with pak_supported set.
static const char* const kN64Dashboard[] = {"game", "controller", "tpak", nullptr};
static const char* const kN64Settings[] = {"video", "audio", "input", "hotkeys", nullptr};
// Length 4 is repeated in the row.
static const char* const kN64Patterns[] = {"*.z64", "*.n64", "*.v64", "*.zip"};
// Ids mean something only with the row's own table: 0 is A here but Up on the Super Nintendo pad,
// and the directions start at 4. A stored binding can't be carried from one console to another by
// its number.
const LauncherSystemProfile kSystemProfileN64 = {
    "n64", "NINTENDO 64", "ROM", kN64PadButtons, 18, "pad_n64.tga", nullptr, nullptr, 4, nullptr, 0, 1, 1, 0, 1,
    0, 0x2C391u, kN64Dashboard, kN64Settings, kControllerPanels, nullptr, 0, kN64Patterns, 4,
    "Nintendo 64 ROM (.z64/.n64/.v64/.zip)", nullptr, 0, "brand_n64.tga", nullptr,
};

//---- Genesis ------------------------------------------------------------------------------------------------
static const LauncherPadButton kGenesisPadButtons[12] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
// The modes are stored as 1 and 2, not counted from 0. A count of 8 matches ids 0 to 7, Up to
// Start, and 12 takes in X, Y, Z and Mode, so the extra buttons must stay at the end of the table.
static const LauncherPadMode kGenesisPadModes[2] = {{1, "3-Button", 8}, {2, "6-Button", 12}};
static const char* const kGenesisSettings[] = {"video", "audio", "input", "hotkeys", nullptr};
// Length 5 is repeated in the row; "*.bin" is also a PlayStation pattern, so the extension alone
// doesn't tell the console.
static const char* const kGenesisPatterns[] = {"*.md", "*.gen", "*.bin", "*.smd", "*.zip"};
// The only row with pad modes; the 2 after the pointer is their count and must match the array.
const LauncherSystemProfile kSystemProfileGenesis = {
    "genesis", "SEGA GENESIS", "ROM", kGenesisPadButtons, 12, "pad_genesis.tga", nullptr, nullptr, 4,
    kGenesisPadModes, 2, 0, 1, 0, 1, 0, 0x2C391u, kCartDashboard, kGenesisSettings, kControllerPanels, nullptr, 0,
    kGenesisPatterns, 5, "Genesis / Mega Drive ROM (.md/.gen/.bin/.smd/.zip)", nullptr, 0, "brand_genesis.tga",
    nullptr,
};

//---- Game Boy family ----------------------------------------------------------------------------------------
static const LauncherPadButton kGbaPadButtons[10] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
// Without L and R, Start moves to 6 and Select to 7, where the Advance table has 8 and 9. The two
// tables can't be merged without shifting ids.
static const LauncherPadButton kGbPadButtons[8] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
// Used by the three Game Boy rows, each of which repeats the count of 4.
static const char* const kGbScreenKinds[] = {"Original", "Pocket", "Backlit", "Accurate colour"};
// Also shared by the three rows, so the "solar" panel is listed for the older models as well as
// for the Advance.
static const char* const kGbSettings[] = {"video", "audio", "input", "solar", "hotkeys", nullptr};
static const char* const kGbaPatterns[] = {"*.gba", "*.zip"};
// The Color row takes "*.gb" files too, while the plain Game Boy row doesn't take "*.gbc".
static const char* const kGbcPatterns[] = {"*.gbc", "*.gb", "*.zip"};
static const char* const kGbPatterns[] = {"*.gb", "*.zip"};
// The 1 after the pad images limits the console to one player; the Color, Game Boy and DS rows do
// the same.
const LauncherSystemProfile kSystemProfileGba = {
    "gba", "GAME BOY ADVANCE", "ROM", kGbaPadButtons, 10, "pad_gba.tga", nullptr, nullptr, 1, nullptr, 0, 0, 1,
    0, 1, 0, 0x2C391u, kCartDashboard, kGbSettings, kControllerPanels, kGbScreenKinds, 4, kGbaPatterns, 2,
    "Game Boy Advance ROM (.gba/.zip)", nullptr, 0, "brand_gba.tga", nullptr,
};
const LauncherSystemProfile kSystemProfileGbc = {
    "gbc", "GAME BOY COLOR", "ROM", kGbPadButtons, 8, "pad_gbc.tga", nullptr, nullptr, 1, nullptr, 0, 0, 1, 0,
    1, 0, 0x2C391u, kCartDashboard, kGbSettings, kControllerPanels, kGbScreenKinds, 4, kGbcPatterns, 3,
    "Game Boy Color ROM (.gbc/.gb/.zip)", nullptr, 0, "brand_gbc.tga", nullptr,
};
// Differs from the Color row in its names, images and file patterns; pad, panels and screen kinds
// are the same arrays.
const LauncherSystemProfile kSystemProfileGb = {
    "gb", "GAME BOY", "ROM", kGbPadButtons, 8, "pad_gb.tga", nullptr, nullptr, 1, nullptr, 0, 0, 1, 0, 1, 0,
    0x2C391u, kCartDashboard, kGbSettings, kControllerPanels, kGbScreenKinds, 4, kGbPatterns, 2,
    "Game Boy ROM (.gb/.zip)", nullptr, 0, "brand_gb.tga", nullptr,
};

//---- NES -----------------------------------------------------------------------------------------------------
static const LauncherPadButton kNesPadButtons[8] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
static const char* const kNesSettings[] = {"video", "audio", "input", "hotkeys", nullptr};
static const char* const kNesPatterns[] = {"*.nes", "*.fds", "*.zip"};
// The only profile with its own renderer names; in the other rows null leaves the choice to the
// host's list. The array has neither a closing null nor a count in the row, so a change in its
// length concerns the code that reads it.
static const char* const kNesRenderers[] = {"Classic", "Voxel 3D"};
// Same button names and ids as the Game Boy pad but a table of its own, and up to four players
// instead of one.
const LauncherSystemProfile kSystemProfileNes = {
    "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", kNesPadButtons, 8, "pad_nes.tga", nullptr, nullptr, 4, nullptr,
    0, 0, 1, 0, 1, 0, 0x2C391u, kCartDashboard, kNesSettings, kControllerPanels, nullptr, 0, kNesPatterns, 3,
    "NES / Famicom ROM (.nes/.fds/.zip)", kNesRenderers, 0, "brand_nes.tga", nullptr,
};

//---- Nintendo DS and Virtual Boy -----------------------------------------------------------------------------
static const char* const kNdsDashboard[] = {"game", "controller", "identity", nullptr};
// Repeats the Super Nintendo's panels; what sets the DS apart is "identity" in its dashboard.
static const char* const kNdsSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
static const char* const kNdsPatterns[] = {"*.nds", "*.zip"};
// Borrows the Super Nintendo's 12 buttons, whose names and order fit this pad.
const LauncherSystemProfile kSystemProfileNds = {
    "nds", "NINTENDO DS", "ROM", kSnesPadButtons, 12, "pad_nds.tga", nullptr, nullptr, 1, nullptr, 0, 0, 1, 0, 0,
    0, 0x2C391u, kNdsDashboard, kNdsSettings, kControllerPanels, nullptr, 0, kNdsPatterns, 2,
    "Nintendo DS ROM (.nds/.zip)", nullptr, 0, "brand_nds.tga", nullptr,
};

// Two direction pads take ids 0 to 7, left one first, so the face buttons start at 8.
static const LauncherPadButton kVbPadButtons[14] = {
    {"L-Up", 0},   {"L-Down", 1},  {"L-Left", 2}, {"L-Right", 3}, {"R-Up", 4},     {"R-Down", 5},    {"R-Left", 6},
    {"R-Right", 7}, {"A", 8},      {"B", 9},      {"L", 10},      {"R", 11},       {"Start", 12},    {"Select", 13},
};
// The shortest of the settings lists, with neither "system" nor "hotkeys".
static const char* const kVbSettings[] = {"video", "audio", "input", nullptr};
static const char* const kVbPatterns[] = {"*.vb", "*.zip"};
// Like the Master System row, it has no brand image and a fixed width step.
const LauncherSystemProfile kSystemProfileVb = {
    "vb", "VIRTUAL BOY", "ROM", kVbPadButtons, 14, "pad_vb.tga", nullptr, nullptr, 4, nullptr, 0, 0, 1, 0, 0, 0,
    0x2C391u, kCartDashboard, kVbSettings, kControllerPanels, nullptr, 0, kVbPatterns, 2,
    "Virtual Boy ROM (.vb/.zip)", nullptr, 0, nullptr, nullptr,
};

//---- the choice ---------------------------------------------------------------------------------------------
struct ProfileName {
    // A name a host may send, compared whole and without case; it need not equal the row's
    // display_name.
    const char*                  name;
    // Points at a constant with static lifetime, so the chosen pointer stays valid for the whole
    // run.
    const LauncherSystemProfile* row;
};
// The choice reads only this table, not display_name or id, so a new profile can't be chosen by
// name until it is listed here. Several names may lead to one row. Whole-name comparison keeps
// "GAME BOY" from catching "GAME BOY COLOR", so the order is free.
static const ProfileName kProfileNames[] = {
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO 64", &kSystemProfileN64},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"genesis", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"nintendo", &kSystemProfileNes},
    {"famicom", &kSystemProfileNes},
    {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfileSmsGg},
    {"VIRTUAL BOY", &kSystemProfileVb},
};

// Name first, then features: the flags are looked at only when no name matches, so a known name
// wins whatever the host supports.
const LauncherSystemProfile* launcher_profile_choose(const MorvexLauncherCGameInfo* info)
{
    if (info == nullptr) return &kSystemProfileSnes;
    for (const ProfileName& p : kProfileNames)
        if (launcher_streq_ci(info->platform_name, p.name)) return p.row;
    // One non-zero flag is enough.
    const bool psx_like = info->input_sources_supported != 0 || info->window_size_supported != 0 ||
                          info->renderer_supported != 0 || info->internal_resolution_supported != 0 ||
                          info->bios_supported != 0;
    // For example "psx" is not in the table: with bios_supported set it still gets the PlayStation
    // row, and with all five flags at 0 it gets the Super Nintendo one.
    return psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}
