// launcher_model_patch.cpp - the ROM patch of the launcher model: the
// player's choice, the patched copy prepared at PLAY and the MSU-1 offer.
//
// Design notes
//  (1) The patched copy is a cache file named after the two SHA-1s (the
//      source ROM's and the patch's) in the host's cache folder, with the
//      source's extension (".rom" when it has none or a longer one than 12
//      characters). It is written through the tree's whole-file
//      replacement as "<name>.tmp" and moved into place, so an old cache
//      file stays until a complete new one replaces it.
//  (2) The MSU-1 copy ("<stem>.msu1<ext>" beside the ROM) is written the
//      same way: a cut write leaves nothing under the final name, which the
//      next run would otherwise load.
//  (3) Source ROMs and patches above 1 GiB are judged unreadable instead of
//      read whole.
// Sections: helpers, the patch choice, preparation, MSU-1.
#include "core/launcher_model_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ips_patch.h"
#include "core/launcher_files.h"
#include "core/launcher_hashes.h"
#include "core/launcher_model.h"
#include "core/launcher_text.h"
#include "platform/plat_fs.h"

//---- helpers ----------------------------------------------------------------------------------------------------
namespace {

// A whole file of at most ROM_PATCH_MAX_OUTPUT bytes, freed with the holder. See (3).
struct FileBytes {
    uint8_t* data = nullptr;
    size_t   len = 0;
    ~FileBytes() { std::free(data); }
    bool read(const char* path)
    {
        PlatFileInfo fi{};
        if (launcher_empty(path) || !plat_file_info(path, &fi) || fi.kind != PLAT_FILE_REGULAR || fi.size > ROM_PATCH_MAX_OUTPUT)
            return false;
        return lm_read_whole_file(path, &data, &len);
    }
};

struct Bytes {
    const uint8_t* data;
    size_t         len;
};
bool fill_bytes(std::FILE* f, void* user)
{
    const Bytes* b = static_cast<const Bytes*>(user);
    return b->len == 0 || std::fwrite(b->data, 1, b->len, f) == b->len;
}

// Writes bytes as path through "<path>.tmp"; the failing step in *step.
bool replace_with(const char* path, const uint8_t* data, size_t len, PlatReplaceStep* step)
{
    Bytes b{data, len};
    PlatReplaceResult r{};
    const bool ok = plat_replace_file(path, "%n.tmp", 0666, fill_bytes, &b, &r);
    *step = ok ? PLAT_REPLACE_OK : r.step;
    return ok;
}

const char* file_name_part(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c != '\0'; c++)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

void forget_prepared(LauncherModel* m)
{
    m->rom_patch_ready_path[0] = '\0';
    m->rom_patch_ready_sha1[0] = '\0';
}

int refuse(LauncherModel* m, const char* why)
{
    forget_prepared(m);
    launcher_copy(m->rom_patch_status, why);
    return 0;
}

}  // namespace

//---- the patch choice ----------------------------------------------------------------------------------------
void launcher_model_set_rom_patch(LauncherModel* m, const char* path)
{
    if (m == nullptr || !m->rom_patch_offered) return;
    launcher_copy(m->settings.rom_patch_path, path != nullptr ? path : "");
    m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != '\0' ? 1 : 0;
    forget_prepared(m);
    m->rom_patch_status[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel* m)
{
    if (m == nullptr) return;
    MorvexLauncherCSettings& s = m->settings;
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = s.rom_patch_source_path[0] = s.rom_patch_output_sha1[0] = s.rom_patch_output_crc32[0] = '\0';
    forget_prepared(m);
    m->rom_patch_status[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel* m)
{
    if (m == nullptr || !m->rom_patch_offered) return;
    if (m->settings.rom_patch_path[0] == '\0') {
        m->settings.rom_patch_enabled = 0;
        launcher_copy(m->rom_patch_status, "Select a patch file first.");
        return;
    }
    m->settings.rom_patch_enabled = m->settings.rom_patch_enabled != 0 ? 0 : 1;
    forget_prepared(m);
}

//---- preparation, see (1) -------------------------------------------------------------------------------------
int launcher_model_prepare_rom_patch(LauncherModel* m)
{
    if (m == nullptr) return 0;
    MorvexLauncherCSettings& s = m->settings;
    if (!m->rom_patch_offered || s.rom_patch_enabled == 0) {
        forget_prepared(m);
        launcher_copy(s.rom_patch_source_path, m->media_path);
        s.rom_patch_output_sha1[0] = s.rom_patch_output_crc32[0] = '\0';
        return 1;
    }
    if (!m->media_loaded || m->media_verdict != MEDIA_VERIFIED || m->media_sha1[0] == '\0')
        return refuse(m, "The source ROM must verify before applying a patch.");
    if (s.rom_patch_path[0] == '\0' || launcher_empty(m->info.rom_patch_cache_dir))
        return refuse(m, "Patch file or cache directory is unavailable.");
    FileBytes source, patch;
    if (!source.read(m->media_path) || !patch.read(s.rom_patch_path)) return refuse(m, "Could not read the source ROM or patch file.");
    uint8_t* out = nullptr;
    size_t   out_len = 0;
    if (rom_patch_apply(source.data, source.len, patch.data, patch.len, &out, &out_len) == 0)
        return refuse(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
    FileBytes output;
    output.data = out;
    output.len = out_len;

    uint8_t digest[20];
    char    patch_sha1[41], out_sha1[41];
    morvexui_sha1_compute(patch.data, patch.len, digest);
    morvexui_sha1_hex(digest, patch_sha1);
    morvexui_sha1_compute(output.data, output.len, digest);
    morvexui_sha1_hex(digest, out_sha1);
    const char* expected = m->info.rom_patch_expected_sha1;
    if (!launcher_empty(expected) && std::strcmp(expected, out_sha1) != 0)
        return refuse(m, "This executable was built for a different patch release.");
    std::snprintf(s.rom_patch_output_crc32, sizeof s.rom_patch_output_crc32, "%08x",
                  morvexui_crc32_compute(output.data, output.len));

    const char*  dir = m->info.rom_patch_cache_dir;
    const size_t dir_len = std::strlen(dir);
    const char*  sep = dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\' ? "" : "/";
    const char*  dot = std::strrchr(file_name_part(m->media_path), '.');
    const char*  ext = dot != nullptr && std::strlen(dot) <= 12 ? dot : ".rom";
    char         cache[512];
    const int    n = std::snprintf(cache, sizeof cache, "%s%s%s-%s%s", dir, sep, m->media_sha1, patch_sha1, ext);
    if (n < 0 || n >= static_cast<int>(sizeof cache)) return refuse(m, "The patched-ROM cache path is too long.");
    PlatReplaceStep step = PLAT_REPLACE_OK;
    if (!replace_with(cache, output.data, output.len, &step))
        return refuse(m, step == PLAT_REPLACE_MOVE ? "Could not publish the patched-ROM cache." : "Could not write the patched-ROM cache.");

    launcher_copy(m->rom_patch_ready_path, cache);
    launcher_copy(m->rom_patch_ready_sha1, out_sha1);
    launcher_copy(s.rom_patch_output_sha1, out_sha1);
    launcher_copy(s.rom_patch_source_path, m->media_path);
    launcher_copy(m->rom_patch_status, "Patch prepared and checksum-verified.");
    return 1;
}

//---- MSU-1, see (2) -------------------------------------------------------------------------------------------
void launcher_model_apply_msu1_patch(LauncherModel* m)
{
    if (m == nullptr || !m->msu1_offer_open || !m->media_loaded || launcher_empty(m->info.msu1_patch_path)) return;
    const char* patch_path = m->info.msu1_patch_path;
    FileBytes   rom, patch;
    uint8_t*    out = nullptr;
    size_t      out_len = 0;
    if (!rom.read(m->media_path) || !patch.read(patch_path) ||
        ips_apply(rom.data, rom.len, patch.data, patch.len, &out, &out_len) == 0) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", patch_path);
        return;
    }
    FileBytes output;
    output.data = out;
    output.len = out_len;

    const char*  path = m->media_path;
    const char*  name = file_name_part(path);
    const char*  dot = std::strrchr(name, '.');
    const size_t stem_len = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    const std::string target = std::string(path, static_cast<size_t>(name - path)) + std::string(name, stem_len) + ".msu1" +
                               (dot != nullptr ? dot : "");
    PlatReplaceStep step = PLAT_REPLACE_OK;
    if (target.size() >= sizeof m->media_path) {
        std::fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
        return;
    }
    if (!replace_with(target.c_str(), output.data, output.len, &step)) {
        if (step == PLAT_REPLACE_WRITE || step == PLAT_REPLACE_CLOSE || step == PLAT_REPLACE_MOVE)
            std::fprintf(stderr, "launcher: short write to %s\n", target.c_str());
        else std::fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target.c_str());
    m->msu1_offer_answered = true;
    launcher_model_set_rom(m, target.c_str());
}

void launcher_model_skip_msu1_patch(LauncherModel* m)
{
    if (m == nullptr || !m->msu1_offer_open) return;
    m->msu1_offer_open = false;
    m->msu1_offer_answered = true;
}
