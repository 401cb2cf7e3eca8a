// launcher_model_saves.cpp - memory cards, players and accessories of the
// launcher model: the live summary of each card, new cards, the multitap,
// accessory ports, the audio device, the battery save, MSU-1, the solar
// sensor and the Zapper switches.
//
// Design notes
//  (1) A card's summary comes from the host's inspection; without one (a
//      design preview) a fixed pattern stands in.
//  (2) The battery save is never lost: its backup ("<save>.bak") is written
//      whole and compared with the save before the save is replaced or
//      removed; the import replaces the save whole (the old one stays on any
//      failure); a backup name that does not fit refuses both operations.
// Sections: memory cards, players, accessory ports, the battery save, the rest.
#include "core/launcher_model_saves.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "binds/launcher_binds.h"
#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "platform/plat_fs.h"

// Changes the model's card, player, accessory and save settings and answers queries that combine
// those settings with what the host and profile support. Card and port setters store the path
// first and then inspect, because the inspection reads the path back from the settings.
// Availability is worked out afresh on each query, so a stored switch can stay set while its
// feature is unavailable. The battery-save functions work on files, not on model fields: they back
// up first and touch the save afterwards.
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

//---- memory cards, see (1) ------------------------------------------------------------------------------------
void lm_inspect_memcard(LauncherModel* m, int slot)
{
    if (m == nullptr || slot < 0 || slot > 1) return;
    // Both flags drop before the early returns, so an empty path, a host without an inspector or a
    // failed inspection leaves the card uninspected. The used mask keeps its old value in those
    // cases; readers must test memcard_inspected first.
    m->memcard_inspected[slot] = false;
    m->memcard_formatted[slot] = false;
    const char* path = m->settings.memcard_path[slot];
    if (m->info.memcard_inspect == nullptr || path[0] == '\0') return;
    MorvexLauncherCMemcard rec;
    std::memset(&rec, 0, sizeof rec);
    if (m->info.memcard_inspect(path, &rec) == 0) return;
    // Bit i stands for block i: blocks 0 and 2 in use give 1 | 4 = 0x0005. With 15 blocks, bit 15
    // stays clear.
    uint16_t mask = 0;
    for (int i = 0; i < 15; i++)
        if (rec.block_in_use[i] != 0) mask = static_cast<uint16_t>(mask | (1u << i));
    m->memcard_used_mask[slot] = mask;
    m->memcard_inspected[slot] = true;
    // Kept apart from memcard_inspected because the host can succeed in inspecting a card and
    // still report it as not valid.
    m->memcard_formatted[slot] = rec.valid != 0;
}

// Returns a mask with one bit per block, not a number of blocks.
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot)
{
    if (m == nullptr || slot < 0 || slot >= 2) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_used_mask[slot];
    // From here on there is no inspection result. A new card, or one the host could not inspect,
    // shows as empty; the pattern is left for hosts without an inspector. 0x0025 marks blocks 0, 2
    // and 5, and 0x0009 marks blocks 0 and 3.
    if (m->memcard_created[slot] || m->info.memcard_inspect != nullptr) return 0;
    return slot == 0 ? 0x0025 : 0x0009;
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path)
{
    if (m == nullptr || slot < 0 || slot > 1) return;
    launcher_copy(m->settings.memcard_path[slot], path);
    m->memcard_created[slot] = false;
    lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot)
{
    if (m == nullptr || slot < 0 || slot > 1) return;
    m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] != 0 ? 0 : 1;
}

int launcher_model_new_memcard(LauncherModel* m, int slot, const char* path)
{
    if (m == nullptr || slot < 0 || slot > 1 || launcher_empty(path)) return 0;
    // Must stay ahead of the path copy, so that a refusal leaves the slot naming its previous
    // card.
    if (morvexui_memcard_format_file(path) != 0) return 0;
    launcher_copy(m->settings.memcard_path[slot], path);
    m->memcard_created[slot] = false;
    lm_inspect_memcard(m, slot);
    // Without an inspector, this flag is what makes the new card show no used blocks instead of
    // the preview pattern.
    m->memcard_created[slot] = true;
    return 1;
}

//---- players ------------------------------------------------------------------------------------------------
static int players(const LauncherModel* m) { return m->player_count <= 0 ? 1 : m->player_count > 8 ? 8 : m->player_count; }
static bool psx(const LauncherModel* m) { return launcher_model_profile_is(m, "psx") != 0; }

int launcher_model_multitap_available(const LauncherModel* m) { return m != nullptr && m->player_count > 2 && psx(m) ? 1 : 0; }
int launcher_model_multitap_enabled(const LauncherModel* m)
{
    return launcher_model_multitap_available(m) != 0 && m->settings.multitap != 0 ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* m)
{
    if (launcher_model_multitap_available(m) == 0) return;
    m->settings.multitap = m->settings.multitap != 0 ? 0 : 1;
    // Keeps the 0-based config_player within the players that remain. With five players and
    // config_player 4, switching the multitap off lowers the limit to 2 and moves the selection to
    // 1.
    const int limit = m->settings.multitap != 0 ? players(m) : 2;
    if (m->config_player >= limit) m->config_player = limit - 1;
}

// Does not ask whether the multitap itself is on. The one host combination that rules it out is
// pad_modes_supported 0 together with default_pad_mode 2.
int launcher_model_multitap_analog_available(const LauncherModel* m)
{
    return m != nullptr && m->player_count > 2 && psx(m) &&
                   !(m->info.pad_modes_supported == 0 && m->info.default_pad_mode == 2)
               ? 1
               : 0;
}
int launcher_model_multitap_analog_enabled(const LauncherModel* m)
{
    return launcher_model_multitap_analog_available(m) != 0 && m->settings.multitap_analog != 0 ? 1 : 0;
}
void launcher_model_toggle_multitap_analog(LauncherModel* m)
{
    if (launcher_model_multitap_analog_available(m) != 0) m->settings.multitap_analog = m->settings.multitap_analog != 0 ? 0 : 1;
}

int launcher_model_visible_player_count(const LauncherModel* m)
{
    if (m == nullptr) return 1;
    const int n = players(m);
    if (m->player_count <= 2) return n;
    // Four players on psx show as 4 with the multitap on and as 2 with it off; other profiles show
    // the full count.
    if (psx(m)) return m->settings.multitap != 0 ? n : 2;
    return n;
}

int launcher_model_netplay_room_max_players(const LauncherModel* m, int lan)
{
    if (m == nullptr) return 2;
    const MorvexLauncherCNetplayCallbacks* cb = m->info.netplay_callbacks;
    // The callback table is followed on the strength of netplay_available alone, so the two must
    // be set together.
    if (m->netplay_available && cb->room_max_players_for != nullptr) {
        const int n = cb->room_max_players_for(cb->user, lan != 0 ? 1 : 0);
        // A host answer of 1 or less falls through to the game's own player count, and 12 becomes
        // 8. The result stays within 2 to 8 on each path.
        if (n > 1) return n > 8 ? 8 : n;
    }
    return m->player_count >= 2 ? (m->player_count > 8 ? 8 : m->player_count) : 2;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m != nullptr && m->info.virtual_stylus_supported != 0 ? 1 : 0; }
int launcher_model_virtual_stylus_enabled(const LauncherModel* m)
{
    // A negative value means off; 0 counts as on. That is why the toggle writes -1, not 0, to
    // switch it off.
    return launcher_model_virtual_stylus_available(m) != 0 && m->settings.virtual_stylus >= 0 ? 1 : 0;
}
void launcher_model_toggle_virtual_stylus(LauncherModel* m)
{
    if (launcher_model_virtual_stylus_available(m) != 0) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

//---- accessory ports ----------------------------------------------------------------------------------------
int launcher_model_pak_ports(const LauncherModel* m)
{
    if (m == nullptr) return 0;
    int n = players(m);
    // Without the multitap, a psx game for more than two players still has only two ports.
    if (psx(m) && m->player_count > 2 && m->settings.multitap == 0) n = 2;
    // A profile with pak support ignores the host's pak_port_count. Otherwise the smaller number
    // wins: six players and a count of 3 give 3 ports.
    if (m->profile != nullptr && m->profile->pak_supported != 0) return clampi(n, 0, 4);
    return clampi(std::min(n, static_cast<int>(m->info.pak_port_count)), 0, 4);
}

// The limit moves with the multitap setting, so a port accepted now can be refused later while its
// stored paths remain.
static bool port_ok(const LauncherModel* m, int port) { return m != nullptr && port >= 0 && port < launcher_model_pak_ports(m); }

void lm_inspect_tpak(LauncherModel* m, int port)
{
    // Tests the fixed range 0 to 3 instead of port_ok, so a port can be inspected even when the
    // current player setup does not offer it.
    if (m == nullptr || port < 0 || port > 3) return;
    std::memset(&m->pak_info[port], 0, sizeof m->pak_info[port]);
    m->pak_info_valid[port] = false;
    const char* rom = m->settings.pak_rom_path[port];
    if (m->info.pak_inspect == nullptr || rom[0] == '\0') return;
    MorvexLauncherCPakInfo info;
    std::memset(&info, 0, sizeof info);
    const char* save = m->settings.pak_save_path[port];
    // An empty save path reaches the host as null. The host fills a local record that is copied
    // only on success, so a failure leaves pak_info zeroed.
    if (m->info.pak_inspect(rom, save[0] != '\0' ? save : nullptr, &info) == 0) return;
    m->pak_info[port] = info;
    m->pak_info_valid[port] = true;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path)
{
    if (!port_ok(m, port)) return;
    launcher_copy(m->settings.pak_rom_path[port], path);
    // Choosing a ROM overrides an earlier explicit off; an empty path leaves the switch as it was.
    if (m->settings.pak_rom_path[port][0] != '\0') m->settings.pak_enabled[port] = 1;
    lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path)
{
    if (!port_ok(m, port)) return;
    launcher_copy(m->settings.pak_save_path[port], path);
    lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel* m, int port)
{
    if (!port_ok(m, port)) return;
    m->settings.pak_rom_path[port][0] = m->settings.pak_save_path[port][0] = '\0';
    // 0 means no explicit choice, which reads as off now that the ROM path is empty.
    m->settings.pak_enabled[port] = 0;
    lm_inspect_tpak(m, port);
}

int launcher_model_tpak_enabled(const LauncherModel* m, int port)
{
    if (!port_ok(m, port)) return 0;
    const int32_t s = m->settings.pak_enabled[port];
    // Three states: positive is on, negative is off, and 0 follows whether a ROM path is set.
    return s > 0 ? 1 : s < 0 ? 0 : m->settings.pak_rom_path[port][0] != '\0' ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int port)
{
    if (!port_ok(m, port)) return;
    // Off is stored as -1 because 0 would still read as on while a ROM path is set.
    m->settings.pak_enabled[port] = launcher_model_tpak_enabled(m, port) != 0 ? -1 : 1;
}

//---- the battery save, see (2) --------------------------------------------------------------------------------
struct CopySource {
    // Opened and closed by copy_file_whole; the callback only reads from it.
    std::FILE* in;
    bool       read_failed;
};

static bool copy_in_pieces(std::FILE* out, void* user)
{
    CopySource* src = static_cast<CopySource*>(user);
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, src->in)) > 0)
        if (std::fwrite(buf, 1, n, out) != n) return false;
    // fread returns 0 both at the end of the file and on an error. Without this test, a source
    // that fails halfway would pass as complete and a shortened copy would replace the target.
    src->read_failed = std::ferror(src->in) != 0;
    return !src->read_failed;
}

// Replaces dst with a copy of src; false (dst as it was) when src does not open or anything fails.
static bool copy_file_whole(const char* src, const char* dst)
{
    CopySource s{std::fopen(src, "rb"), false};
    if (s.in == nullptr) return false;
    const bool ok = plat_replace_file(dst, "%n.tmp", 0644, copy_in_pieces, &s, nullptr);
    std::fclose(s.in);
    return ok;
}

static bool same_bytes(const char* a, const char* b)
{
    std::FILE* fa = std::fopen(a, "rb");
    std::FILE* fb = std::fopen(b, "rb");
    // A file that does not open counts as different, so a missing backup can never pass the
    // comparison.
    bool same = fa != nullptr && fb != nullptr;
    char x[8192], y[8192];
    while (same) {
        const size_t na = std::fread(x, 1, sizeof x, fa), nb = std::fread(y, 1, sizeof y, fb);
        // The lengths are compared first, so memcmp looks only at bytes both reads delivered.
        // Files of different length fail at the first piece whose sizes differ.
        same = na == nb && std::memcmp(x, y, na) == 0 && std::ferror(fa) == 0 && std::ferror(fb) == 0;
        // With equal counts, 0 means both files ended together; two empty files therefore compare
        // as equal.
        if (na == 0) break;
    }
    if (fa != nullptr) std::fclose(fa);
    if (fb != nullptr) std::fclose(fb);
    return same;
}

// The backup name; false when it does not fit its 600-byte buffer.
static bool backup_name(const char* save, char (&out)[600])
{
    // snprintf returns the length it needed without the terminator, so 600 already means a cut
    // name. The longest save path that fits has 595 characters: 595 + 4 = 599.
    const int n = std::snprintf(out, sizeof out, "%s.bak", save);
    return n > 0 && static_cast<size_t>(n) < sizeof out;
}

// A verified backup of an existing save: 1 done, 0 no save to back up, -1 failed.
static int back_up(const char* save, const char* bak)
{
    std::FILE* f = std::fopen(save, "rb");
    if (f == nullptr) return 0;
    std::fclose(f);
    // The backup is read back and compared with the save, so 1 promises matching contents and not
    // just a copy that reported success.
    return copy_file_whole(save, bak) && same_bytes(save, bak) ? 1 : -1;
}

void launcher_model_import_sram(LauncherModel* m, const char* path)
{
    if (m == nullptr || launcher_empty(m->info.sram_path) || launcher_empty(path)) return;
    char bak[600];
    if (!backup_name(m->info.sram_path, bak)) return;
    std::FILE* chosen = std::fopen(path, "rb");   // a chosen file that does not open changes nothing
    if (chosen == nullptr) return;
    std::fclose(chosen);
    // Only a failed backup stops the import. A result of 0 goes on, so that a first save can be
    // imported where none exists.
    if (back_up(m->info.sram_path, bak) < 0) return;
    (void)copy_file_whole(path, m->info.sram_path);
}

void launcher_model_clear_sram(LauncherModel* m)
{
    if (m == nullptr || launcher_empty(m->info.sram_path)) return;
    char bak[600];
    if (!backup_name(m->info.sram_path, bak)) return;
    // Removal needs exactly 1: after a failed backup the save may be the only good copy.
    if (back_up(m->info.sram_path, bak) == 1) std::remove(m->info.sram_path);
}

//---- the rest -----------------------------------------------------------------------------------------------
void launcher_model_set_audio_device(LauncherModel* m, const char* name)
{
    if (m != nullptr) launcher_copy(m->settings.audio_device, name);
}
const char* launcher_model_audio_device_label(const LauncherModel* m)
{
    // Points into the model's settings or at a literal: the caller must not free it, and a later
    // launcher_model_set_audio_device can change the text behind it.
    return m != nullptr && m->settings.audio_device[0] != '\0' ? m->settings.audio_device : "(system default)";
}

void launcher_model_toggle_msu1(LauncherModel* m)
{
    if (m != nullptr && m->info.msu1_supported != 0) m->settings.msu1_enabled = m->settings.msu1_enabled != 0 ? 0 : 1;
}
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir)
{
    if (m != nullptr) launcher_copy(m->settings.msu1_dir, dir);
}

static void trimmed_copy(char* dst, size_t cap, const char* src)
{
    if (src == nullptr) src = "";
    while (*src == ' ' || *src == '\t') src++;
    size_t n = std::strlen(src);
    while (n > 0 && (src[n - 1] == ' ' || src[n - 1] == '\t')) n--;
    // Leaves room for the terminator, so cap must be at least 1. The cut comes after the trimming
    // and can end on a blank: "ab cd" with cap 4 becomes "ab ".
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}
void launcher_model_set_solar_zip(LauncherModel* m, const char* text)
{
    if (m != nullptr && m->info.solar_supported != 0) trimmed_copy(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}
void launcher_model_set_solar_country(LauncherModel* m, const char* text)
{
    if (m != nullptr && m->info.solar_supported != 0)
        trimmed_copy(m->settings.solar_country, sizeof m->settings.solar_country, text);
}
void launcher_model_set_solar_source(LauncherModel* m, int source)
{
    if (m != nullptr && m->info.solar_supported != 0) m->settings.solar_source = source != 0 ? 1 : 0;
}
void launcher_model_set_solar_manual_step(LauncherModel* m, int step)
{
    // Out-of-range steps are pulled to the nearest end, not refused: 12 becomes 8 and -1 becomes
    // 0.
    if (m != nullptr && m->info.solar_supported != 0) m->settings.solar_manual_step = clampi(step, 0, 8);
}
void launcher_model_set_solar_full_sun(LauncherModel* m, int value)
{
    if (m != nullptr && m->info.solar_supported != 0) m->settings.solar_full_sun = clampi(value, 300, 1200);
}

// The NES profile keeps the Zapper switches in its bindings file.
static void zapper_to_bindings(LauncherModel* m)
{
    // Passes both switches on each call, so the live flags must be up to date before it runs.
    launcher_binds_set_zapper(m->zapper_mouse_on ? 1 : 0, m->zapper_crosshair_on ? 1 : 0);
}

static void toggle_zapper(LauncherModel* m, bool mouse)
{
    if (m == nullptr || m->info.zapper_supported == 0) return;
    bool& on = mouse ? m->zapper_mouse_on : m->zapper_crosshair_on;
    // Flips the live flag first, because both ways of storing it below read the new value.
    on = !on;
    // A host with its own shortcuts gets the choice in the settings as 1 or -1, so an explicit off
    // differs from 0. Other hosts get it through the bindings.
    if (m->info.host_shortcuts_supported != 0) (mouse ? m->settings.zapper_mouse : m->settings.zapper_crosshair) = on ? 1 : -1;
    else zapper_to_bindings(m);
}
void launcher_model_toggle_zapper_mouse(LauncherModel* m) { toggle_zapper(m, true); }
void launcher_model_toggle_zapper_crosshair(LauncherModel* m) { toggle_zapper(m, false); }
