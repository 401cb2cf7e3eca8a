// mod_runtime_files.cpp - the files of the effective disc (the ISO 9660 tree
// read through the committed plan's disc changes), the mounted-disc resolver
// the host sets, and the disc-request provider one plug-in may install.
//
// Design notes
//  (1) Every read opens its own reader on the mounted disc and closes it
//      before returning, so a plug-in's read never moves the drive's reader.
//  (2) Directory records come from the disc: every length, name and extent is
//      checked against its sector before use, and a file is at most 360,000
//      sectors (737,280,000 bytes), so no read or allocation follows an
//      unchecked value.
//  (3) Effective reads apply the plan whether or not the drive's patching is
//      on; a rejection during a read fails that read.
// Sections: effective sectors, lookup, file reads, mounted disc, disc requests.
#include <cctype>
#include <cstring>
#include <system_error>

#include "disc/iso_reader.h"
#include "mods/mod_runtime_disc.h"
#include "psx_fntrace.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_netplay.h"

namespace fs = std::filesystem;

//---- state ------------------------------------------------------------------------------------------
// Set once by the host, read on the emulation thread as single pointer-sized values.
static const char* (*g_mounted_disc_path)(void) = nullptr;
static int (*g_mounted_disc_index)(void) = nullptr;
static PsxModDiscRequestFn g_disc_request_provider = nullptr;
static const VandroselV4::ModResolution::Plugin* g_disc_request_owner = nullptr;

static constexpr uint32_t FILE_MAX_BYTES = 737280000;   // 360,000 sectors of 2048, see (2)

namespace VandroselV4 {

//---- effective sectors ------------------------------------------------------------------------------
bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* buffer)
{
    uint8_t raw[2352];
    if (reader.ReadRawSector(lba, raw)) {
        const uint8_t mode = raw[15];
        if ((mode != 1 && mode != 2) || (mode == 2 && (raw[18] & 0x20) != 0)) return false;
        patch_committed_disc_sector(lba, true, raw, sizeof raw);   // Form 1: the user pass too
        if (mode == 2) {
            std::memcpy(buffer, raw + 24, 2048);
        } else {
            std::memcpy(buffer, raw + 16, 2048);
            patch_committed_disc_sector(lba, false, buffer, 2048);
        }
    } else {
        if (!reader.ReadSector(lba, buffer)) return false;
        patch_committed_disc_sector(lba, false, buffer, 2048);
    }
    return !state().disc_plan_rejected;
}

//---- lookup -----------------------------------------------------------------------------------------
static uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

static std::string upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The record named `name` in the directory extent [lba, lba + size); false
// for a missing name, an unreadable sector or a malformed record.
static bool find_in_directory(PS1::ISOReader& reader, uint32_t dir_lba, uint32_t dir_size, const std::string& name,
                              uint32_t& lba, uint32_t& size, bool& is_directory)
{
    if (dir_size < 1 || dir_size > 0xFFFFF800u) return false;
    const uint32_t sectors = (dir_size + 2047) / 2048;
    uint8_t s[2048];
    for (uint32_t i = 0; i < sectors; ++i) {
        if (!read_effective_user_sector(reader, dir_lba + i, s)) return false;
        uint32_t p = 0;
        while (p < 2048 && s[p] != 0) {
            const uint32_t len = s[p];
            if (len <= 33 || p + len > 2048) return false;
            const uint32_t name_len = s[p + 32];
            if (len < 33 + name_len) return false;
            const char* id = reinterpret_cast<const char*>(s + p + 33);
            const bool special = name_len == 1 && (id[0] == 0 || id[0] == 1);
            if (!special) {
                std::string rec(id, name_len);
                const size_t semi = rec.find(';');
                if (semi != std::string::npos) rec.resize(semi);
                if (upper(rec) == name) {
                    lba = le32(s + p + 2);
                    size = le32(s + p + 10);
                    is_directory = (s[p + 25] & 0x02) != 0;
                    return true;
                }
            }
            p += len;
        }
    }
    return false;
}

bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba, uint32_t& size,
                         bool& is_directory)
{
    uint8_t pvd[2048];
    if (!read_effective_user_sector(reader, 16, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    uint32_t cur_lba = le32(pvd + 156 + 2), cur_size = le32(pvd + 156 + 10);
    bool cur_dir = true;
    size_t i = 0;
    while (i < path.size()) {
        const size_t j = path.find_first_of("/\\", i);
        const size_t stop = j == std::string::npos ? path.size() : j;
        if (stop > i) {
            if (!cur_dir) return false;
            if (!find_in_directory(reader, cur_lba, cur_size, upper(path.substr(i, stop - i)), cur_lba, cur_size,
                                   cur_dir))
                return false;
        }
        i = stop + 1;
    }
    lba = cur_lba;
    size = cur_size;
    is_directory = cur_dir;
    return true;
}

//---- mounted disc -----------------------------------------------------------------------------------
fs::path mounted_disc_path(const RuntimeMods& mods)
{
    if (g_mounted_disc_path == nullptr)
        return mods.effective_disc_path.empty() ? mods.disc_path : mods.effective_disc_path;
    const char* answer = g_mounted_disc_path();
    if (answer == nullptr || answer[0] == '\0') return {};
    const fs::path mounted(answer);
    if (!mods.effective_disc_path.empty() && !mods.disc_path.empty()) {
        std::error_code ec;
        if (fs::equivalent(mounted, mods.disc_path, ec) && !ec) return mods.effective_disc_path;
    }
    return mounted;
}

//---- file reads -------------------------------------------------------------------------------------
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_size, std::vector<uint8_t>& bytes,
                                        uint32_t& lba, uint32_t& size, std::string* error)
{
    bytes.clear();
    lba = 0;
    size = 0;
    std::string why;
    try {
        const fs::path disc = mounted_disc_path(state());
        PS1::ISOReader reader;
        uint32_t at = 0, n = 0;
        bool dir = false;
        if (disc.empty()) {
            why = "no disc mounted";
        } else if (!reader.Open(disc.string())) {
            why = "cannot open disc";
        } else if (!find_effective_file(reader, path, at, n, dir) || dir) {
            why = "not found on the disc";
        } else if (n < 1 || n > FILE_MAX_BYTES || (max_size != 0 && n > max_size)) {
            why = "unsupported size " + std::to_string(n);
        } else {
            const uint32_t sectors = (n + 2047) / 2048;
            bytes.resize(size_t(sectors) * 2048);
            for (uint32_t i = 0; i < sectors && why.empty(); ++i)
                if (!read_effective_user_sector(reader, at + i, bytes.data() + size_t(i) * 2048))
                    why = "unreadable sector " + std::to_string(at + i);
            if (why.empty()) {
                lba = at;
                size = n;
                return true;
            }
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    bytes.clear();
    lba = 0;
    size = 0;
    if (error != nullptr) *error = path + ": " + why;
    return false;
}

}  // namespace VandroselV4

using namespace VandroselV4;

// Opens the mounted disc and finds a plain file of a supported size.
static bool open_disc_file(PS1::ISOReader& reader, const char* path, uint32_t& lba, uint32_t& size)
{
    const fs::path disc = mounted_disc_path(state());
    if (disc.empty() || !reader.Open(disc.string())) return false;
    bool dir = false;
    if (!find_effective_file(reader, path, lba, size, dir) || dir) return false;
    return size >= 1 && size <= FILE_MAX_BYTES;
}

extern "C" int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* out_size)
{
    if (out_size == nullptr) return 0;
    *out_size = 0;
    if (path == nullptr || path[0] == '\0' || (buffer == nullptr && capacity != 0)) return 0;
    try {
        PS1::ISOReader reader;
        uint32_t lba = 0, size = 0;
        if (!open_disc_file(reader, path, lba, size)) return 0;
        if (buffer == nullptr) {
            *out_size = size;
            return 1;
        }
        if (capacity < size) return 0;
        uint8_t sector[2048];
        for (uint32_t off = 0; off < size; off += 2048) {
            if (off % (2u << 20) == 0 && g_progress_hook != nullptr) g_progress_hook();
            if (!read_effective_user_sector(reader, lba + off / 2048, sector)) return 0;
            std::memcpy(buffer + off, sector, std::min<uint32_t>(2048, size - off));
        }
        if (g_progress_hook != nullptr) g_progress_hook();
        *out_size = size;
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size)
{
    if (out_lba != nullptr) *out_lba = 0;
    if (out_size != nullptr) *out_size = 0;
    if (path == nullptr || path[0] == '\0' || out_lba == nullptr || out_size == nullptr) return 0;
    try {
        PS1::ISOReader reader;
        uint32_t lba = 0, size = 0;
        if (!open_disc_file(reader, path, lba, size)) return 0;
        *out_lba = lba;
        *out_size = size;
        return 1;
    } catch (...) {
        return 0;
    }
}

void mod_runtime_set_mounted_disc_resolver(const char* (*path_fn)(void), int (*index_fn)(void))
{
    g_mounted_disc_path = path_fn;
    g_mounted_disc_index = index_fn;
}

extern "C" int psx_mod_mounted_disc(void) { return g_mounted_disc_index != nullptr ? g_mounted_disc_index() : 0; }

//---- disc requests ----------------------------------------------------------------------------------
// The committed plan is not a netplay one and no netplay session runs. The
// record marks a netplay commit only through netplay_view_active.
static bool offline_plan(const RuntimeMods& mods)
{
    return mods.initialized && mods.committed && !mods.netplay_view_active && psx_netplay_active() == 0;
}

extern "C" int psx_mod_set_disc_request_provider(PsxModDiscRequestFn provider)
{
    RuntimeMods& mods = state();
    if (provider == nullptr) {
        g_disc_request_provider = nullptr;
        g_disc_request_owner = nullptr;
        return 1;
    }
    if (!offline_plan(mods) || !mods.activating_plugins || mods.current_plugin == nullptr) return 0;
    g_disc_request_provider = provider;
    g_disc_request_owner = mods.current_plugin;
    return 1;
}

int mod_runtime_disc_request(int* out_flag)
{
    if (out_flag == nullptr) return 0;
    *out_flag = 0;
    RuntimeMods& mods = state();
    if (g_disc_request_provider == nullptr || !offline_plan(mods) || fntrace_is_game_started() == 0) return 0;
    // The owner is the current plug-in for the call; the previous one comes
    // back however the call ends, and an exception stops here.
    const ModResolution::Plugin* saved = mods.current_plugin;
    mods.current_plugin = g_disc_request_owner;
    int wanted = 0;
    try {
        wanted = g_disc_request_provider(out_flag);
    } catch (...) {
        wanted = 0;
        *out_flag = 0;
    }
    mods.current_plugin = saved;
    return wanted;
}

namespace VandroselV4 {
/// Forgets the mounted-disc callbacks and the disc-request provider
/// (initialisation), or only the provider (plug-in activation).
void mod_runtime_clear_disc_services(bool resolver_too)
{
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    if (resolver_too) mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
}
}  // namespace VandroselV4
