// host_state.cpp - the process-wide host state start-up fills.
#include "startup/host_state.h"

#include "psx_host_startup.h"

// Defines the start-up globals with the values they hold before main, and gives a reset that puts
// those same values back. The values are stated twice, at the definition and in host_state_reset,
// so a changed default or a new global needs both places edited. The hotkey rule stands apart: it
// touches none of this state and works only on its arguments.
int    g_main_argc = 0;
char** g_main_argv = nullptr;

std::filesystem::path g_active_config_path;
std::string           s_picker_game_name = "Vandrosel";
std::unordered_map<std::string, std::string> g_disc_serials;
std::unordered_map<std::string, std::string> g_disc_netplay_fps;
VandroselV4::NetplayDiscExpect g_netplay_disc_expect;
// Pointer and count describe one table and must change together, since check_sbi_setup receives
// both.
const VandroselV4::SbiRequirement* g_sbi_requirements = VandroselV4::k_sbi_requirements;
size_t                             g_sbi_requirement_count = VandroselV4::k_sbi_requirement_count;

// As a chord, 0x4F8 is 1272, that is 1000 + 272, so mask bits 4 and 8.
int32_t g_hotkey_pad_rewind = HOST_HOTKEY_REWIND_DEFAULT;
int32_t g_hotkey_pad_save_state_menu = HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT;
int32_t g_hotkey_pad_fast_forward = HOST_HOTKEY_FAST_FORWARD_DEFAULT;
int32_t g_hotkey_pad_fast_forward_toggle = HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT;

HostTitleLook g_title_look;

std::filesystem::path g_lnch_settings_path;
std::filesystem::path g_overlay_settings_path;
std::string           g_lnch_lobby_url;
std::string           g_lnch_expected_serial;
uint32_t              g_lnch_expected_crc = 0;
// Zero is a possible CRC32, so this flag, not the value, tells the disc check whether a CRC is
// expected.
bool                  g_lnch_has_crc = false;
std::string           g_lnch_argv0;

HostSettings        g_host_settings;
OverlayWorkerInputs g_overlay_worker_inputs;

// The regional hand-off's namespace state (its catalog reader fills it).
namespace VandroselV4::regional {
std::filesystem::path    root;
std::filesystem::path    self;
std::vector<Profile>     profiles;
std::string              selected_disc;
const Profile*           pending = nullptr;
std::string              pending_disc;
std::vector<std::string> launch_flags;
bool                     disc_selection_locked = false;
}  // namespace VandroselV4::regional

// The code arrives as 64 bits so that an oversized number is refused before the narrowing cast;
// def is returned unchecked.
int32_t host_hotkey_rule(int64_t code, int32_t def)
{
    // 1000 itself is refused because its mask would be empty; 1001 is the lowest chord.
    if (code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || (code > 1000 && code <= INT32_MAX))
        return static_cast<int32_t>(code);
    return def;
}

void host_state_reset(void)
{
    g_main_argc = 0;
    g_main_argv = nullptr;
    g_active_config_path.clear();
    s_picker_game_name = "Vandrosel";
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    g_netplay_disc_expect = VandroselV4::NetplayDiscExpect{};
    g_sbi_requirements = VandroselV4::k_sbi_requirements;
    g_sbi_requirement_count = VandroselV4::k_sbi_requirement_count;
    g_hotkey_pad_rewind = HOST_HOTKEY_REWIND_DEFAULT;
    g_hotkey_pad_save_state_menu = HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT;
    g_hotkey_pad_fast_forward = HOST_HOTKEY_FAST_FORWARD_DEFAULT;
    g_hotkey_pad_fast_forward_toggle = HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT;
    g_title_look = HostTitleLook{};
    g_lnch_settings_path.clear();
    g_overlay_settings_path.clear();
    g_lnch_lobby_url.clear();
    g_lnch_expected_serial.clear();
    g_lnch_expected_crc = 0;
    g_lnch_has_crc = false;
    g_lnch_argv0.clear();
    // A fresh object brings back the member initialisers, such as players = 1, so a new field with
    // its own initialiser needs no line here.
    g_host_settings = HostSettings{};
    g_overlay_worker_inputs = OverlayWorkerInputs{};
    VandroselV4::regional::root.clear();
    VandroselV4::regional::self.clear();
    VandroselV4::regional::profiles.clear();
    VandroselV4::regional::selected_disc.clear();
    VandroselV4::regional::pending = nullptr;
    VandroselV4::regional::pending_disc.clear();
    VandroselV4::regional::launch_flags.clear();
    VandroselV4::regional::disc_selection_locked = false;
}
