// launcher_files.cpp - the launcher model's file support and the setup
// sidecar files.
//
// Design notes
//  (1) A sidecar holds one path and "\n" (disc.cfg one line per disc of a
//      set). It is written whole through the tree's file replacement, so the
//      host's reader never meets half a path; a failed write keeps the old
//      file and is not reported.
//  (2) An empty choice removes the file, bios.cfg too (OpenBIOS): no
//      sidecar is ever written empty. The host keeps the player's OpenBIOS
//      choice in settings.toml, so a missing bios.cfg does not make it
//      adopt a retail dump it finds near the program.
//  (3) The sidecars go to every folder a later run may start from: the
//      working folder, the executable's folder (where the host reads them)
//      and the folder of a freshly built program.
//  (4) A disc is remembered only once it is accepted: a disc the disc check
//      refused is never written, and a setup job that has yet to take its
//      disc (the generate checks it again) gets the BIOS alone; the job's
//      success writes the disc.
#include "core/launcher_files.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "platform/plat_fs.h"

//---- the executable's folder ------------------------------------------------------------------------------
static char s_exe_dir_override[1024];   // tests: the folder lm_exe_dir reports
static bool s_exe_dir_overridden;

void launcher_files_set_exe_dir(const char* dir)
{
    s_exe_dir_overridden = dir != nullptr;
    launcher_copy(s_exe_dir_override, dir);
}

int lm_exe_dir(char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (s_exe_dir_overridden) {
        if (s_exe_dir_override[0] == '\0' || std::strlen(s_exe_dir_override) >= size) return 0;
        launcher_copy(buf, size, s_exe_dir_override);
        return 1;
    }
    char exe[4096];
    if (plat_executable_path(exe, sizeof exe) == 0) return 0;
    char* slash = std::strrchr(exe, '/');
    if (slash == nullptr || slash == exe) return 0;
    *slash = '\0';
    if (std::strlen(exe) >= size) return 0;
    launcher_copy(buf, size, exe);
    return 1;
}

void lm_warn_code_page_once(void)
{
    static bool s_warned;
    if (s_warned) return;
    s_warned = true;
    char set[64];
    if (plat_locale_codeset(set, sizeof set) == 0) launcher_copy(set, "unknown");
    if (std::strcmp(set, "UTF-8") != 0)
        std::fprintf(stderr,
                     "[launcher] process code page is %s, not UTF-8; paths with non-ASCII characters may not open\n",
                     set);
}

//---- paths and texts --------------------------------------------------------------------------------------
bool lm_file_opens(const char* path)
{
    if (launcher_empty(path)) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

void lm_full_path(const char* path, char* out, size_t size)
{
    if (out == nullptr || size == 0) return;
    char full[4096];
    if (launcher_empty(path) || plat_full_path(path, full, sizeof full) == 0) launcher_copy(full, path);
    launcher_copy(out, size, full);
}

static const char* file_part(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* sep = slash == nullptr || (back != nullptr && back > slash) ? back : slash;
    return sep != nullptr ? sep + 1 : path;
}

bool lm_same_cache_name(const char* a, const char* b)
{
    if (launcher_empty(a) || launcher_empty(b)) return false;
    return launcher_streq_ci(file_part(a), file_part(b));
}

int lm_cache_candidate_path(const char* dir, const char* name, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    if (launcher_empty(name)) return 0;
    const bool own_path = std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
                          (std::strlen(name) > 2 && name[1] == ':');
    const int n = own_path || launcher_empty(dir) ? std::snprintf(buf, size, "%s", name)
                                                  : std::snprintf(buf, size, "%s/%s", dir, name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value)
{
    char path[1100];
    int n;
    if (launcher_empty(dir)) {
        n = std::snprintf(path, sizeof path, "%s", name);
    } else {
        const size_t len = std::strlen(dir);
        const bool sep = dir[len - 1] == '/' || dir[len - 1] == '\\';
        n = std::snprintf(path, sizeof path, "%s%s%s", dir, sep ? "" : "/", name);
    }
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
    if (launcher_empty(value)) {   // see (2)
        std::remove(path);
        return;
    }
    const size_t len = std::strlen(value);
    char* text = static_cast<char*>(std::malloc(len + 1));
    if (text == nullptr) return;
    std::memcpy(text, value, len);
    text[len] = '\n';
    (void)plat_replace_file_bytes(path, text, len + 1, nullptr);   // see (1)
    std::free(text);
}

void lm_appendf(char* buf, size_t size, const char* fmt, ...)
{
    if (buf == nullptr || size == 0) return;
    const size_t used = strnlen(buf, size);
    if (used + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf + used, size - used, fmt, ap);
    va_end(ap);
}

bool lm_read_whole_file(const char* path, uint8_t** data, size_t* size)
{
    if (launcher_empty(path) || data == nullptr || size == nullptr) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    long len = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) len = std::ftell(f);
    if (len < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(len > 0 ? static_cast<size_t>(len) : 1));
    const bool ok = buf != nullptr && (len == 0 || std::fread(buf, 1, static_cast<size_t>(len), f) == static_cast<size_t>(len));
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        return false;
    }
    *data = buf;
    *size = static_cast<size_t>(len);
    return true;
}

void lm_path_stem(const char* path, char out[128])
{
    out[0] = '\0';
    if (path == nullptr) return;
    const char* name = file_part(path);
    const char* dot = std::strrchr(name, '.');
    size_t n = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (n > 127) n = 127;
    for (size_t i = 0; i < n; i++) {
        const char c = name[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[n] = '\0';
}

//---- remembered paths ---------------------------------------------------------------------------------------
// The first line of path without its line end, when it names a file that opens.
static bool read_cached(const char* path, char* out, size_t out_size)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (n == 0 || !lm_file_opens(line) || n >= out_size) return false;
    launcher_copy(out, out_size, line);
    return true;
}

int lm_try_cached_rom_name(const char* name, char* out, size_t out_size)
{
    if (out == nullptr || out_size == 0) return 0;
    char path[1100];
    if (lm_cache_candidate_path(nullptr, name, path, sizeof path) != 0 && read_cached(path, out, out_size)) return 1;
    char dir[1024];
    if (lm_exe_dir(dir, sizeof dir) == 0) return 0;
    const int n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
    return read_cached(path, out, out_size) ? 1 : 0;
}

//---- the setup sidecars, see (4) ---------------------------------------------------------------------------
// The medium's files only when media is set (rom and disc are then its texts).
static void write_three(const char* dir, bool media, const char* rom, const char* disc, const char* bios)
{
    if (media) {
        lm_write_sidecar_in_dir(dir, "rom.cfg", rom);
        lm_write_sidecar_in_dir(dir, "disc.cfg", disc);
    }
    lm_write_sidecar_in_dir(dir, "bios.cfg", bios);
}

void lm_persist_setup_sidecars(LauncherModel* m, bool with_media)
{
    if (m == nullptr) return;
    const MorvexLauncherCGameInfo& info = m->info;
    const bool bios_applies = info.bios_supported != 0;
    const char* rom = m->media_path;
    const char* bios = bios_applies ? m->settings.bios_path : "";
    const bool disc_profile = m->profile != nullptr && m->profile->disc_media != 0;
    const bool media = with_media && (!disc_profile || m->disc_verdict == 1 || m->disc_verdict == 2);

    // The disc text: the joined set, or the medium alone.
    static constexpr size_t kDiscTextCap = 4160;
    char joined[kDiscTextCap];
    const char* disc = rom;
    if (m->disc_count >= 2) {
        size_t need = 0;
        for (int i = 0; i < m->disc_count; i++) need += std::strlen(launcher_model_disc_path(m, i)) + 1;
        if (need + 1 <= kDiscTextCap && launcher_model_discs_ready_count(m) > 0) {
            joined[0] = '\0';
            for (int i = 0; i < m->disc_count; i++)
                lm_appendf(joined, sizeof joined, "%s%s", i > 0 ? "\n" : "", launcher_model_disc_path(m, i));
            disc = joined;
        }
    }

    if (info.no_sidecar_files == 0) {   // see (3)
        write_three(nullptr, media, rom, disc, bios);
        char dir[1024];
        if (lm_exe_dir(dir, sizeof dir) != 0) write_three(dir, media, rom, disc, bios);
        const char* rel = m->relaunch_path;
        const char* sep = file_part(rel);
        const size_t dir_len = sep > rel ? static_cast<size_t>(sep - rel - 1) : 0;
        if (dir_len > 0 && dir_len < 1024) {
            char rel_dir[1024];
            std::snprintf(rel_dir, sizeof rel_dir, "%.*s", static_cast<int>(dir_len), rel);
            write_three(rel_dir, media, rom, disc, bios);
        }
    }

    // A disc set goes to the host whatever its check: the generate records
    // the set from it.
    if (m->disc_count >= 2 && info.persist_setup_discs != nullptr) {
        const char* paths[LAUNCHER_MAX_DISCS];
        const int count = m->disc_count < LAUNCHER_MAX_DISCS ? m->disc_count : LAUNCHER_MAX_DISCS;
        for (int i = 0; i < count; i++) paths[i] = launcher_model_disc_path(m, i);
        info.persist_setup_discs(info.persist_setup_user, paths, count, bios);
    } else if (info.persist_setup != nullptr) {
        info.persist_setup(info.persist_setup_user, media ? rom : nullptr, bios);
    }
}

void lm_persist_cart_rom(const LauncherModel* m)
{
    if (m == nullptr) return;
    const MorvexLauncherCGameInfo& info = m->info;
    if (info.setup_host_present != 0 || m->disc_count >= 2 || m->profile == nullptr || m->profile->disc_media != 0 ||
        m->media_path[0] == '\0' || !lm_file_opens(m->media_path))
        return;
    bool accepted_row = false;
    for (int i = 0; i < info.accepted_rom_count; i++) accepted_row = accepted_row || info.accepted_roms[i].accepted != 0;
    const bool expectations = info.rom_crc32_set != 0 || info.rom_sha256_size > 0 || info.rom_sha1_count > 0 || accepted_row;
    if (expectations && m->media_verdict != MEDIA_VERIFIED) return;
    char full[1024];
    lm_full_path(m->media_path, full, sizeof full);
    const char* name = launcher_empty(info.media_sidecar_name) ? "rom.cfg" : info.media_sidecar_name;
    char path[1100];
    if (lm_cache_candidate_path(nullptr, name, path, sizeof path) != 0) lm_write_sidecar_in_dir(nullptr, path, full);
    char dir[1024];
    if (lm_exe_dir(dir, sizeof dir) != 0 && lm_cache_candidate_path(dir, name, path, sizeof path) != 0)
        lm_write_sidecar_in_dir(nullptr, path, full);
}
