// savestate_scope.cpp - save-state slot files and their scope: the folder
// of the BIOS family, the names that carry the entry PC, the disc and the
// mod plan, the slot file operations, and the one-time move of states of
// the older flat layout into the BIOS-family folders.
//
// Configured by host start-up, re-scoped by the CD-ROM roster (disc) and by
// start-up after the mods are committed (content, title block). Emulation
// thread only.
//
// Design notes
//  (1) Everything a state depends on besides its header is in its name: the
//      BIOS family is the folder, then the entry PC, the disc and the plan.
//      A state of another scope is never opened, because its name never
//      comes up.
//  (2) Every text of the scope is a bounded copy (root and folder 511
//      characters, token 31, disc token 15, content token 70); a longer
//      input is cut, and a slot path of SAVESTATE_PATH_BYTES or more is
//      refused rather than cut.
//  (3) Slot files and the marker are replaced whole (state_file.h): a
//      failed write leaves the previous file exactly as it was.
//  (4) The migration runs once per root: the marker file says it ran, and a
//      move never replaces a file (a name taken in the target is skipped).
//  (5) Configuring the scope removes the temporaries that saves killed
//      before their move left in the family folder (those of a writer still
//      running stay: the platform's pid rule).
//  (6) States of the same game and disc taken under another content token
//      (another plan of mods, a package's other picked file, or none) stay
//      on disk, out of the session's slots; they are counted so the slot
//      menu can say they are kept apart rather than lost.
// Sections: state, texts, folders, legacy migration, configuration, scope,
// paths, slot files, states kept apart, getters.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_fs.h"
#include "pst_bytes.h"
#include "psx_savestate.h"
#include "state/boot_state_format.h"
#include "state/savestate_internal.h"
#include "state/state_file.h"

//---- state ------------------------------------------------------------------------------------------
static constexpr size_t SCOPE_DIR_CHARS = 511;
static constexpr size_t SCOPE_TOKEN_CHARS = 31;
static const char* const k_marker_name = ".pst_bios_isolated";

struct SavestateScope {
    uint32_t configured;
    uint32_t bios_checksum;                 // written into and expected in snapshot headers
    uint32_t entry_pc;                      // in headers and in every slot name
    char     root[SCOPE_DIR_CHARS + 1];     // root of all save states
    char     bios_token[SCOPE_TOKEN_CHARS + 1];
    uint32_t openbios_wordsum;              // sorts legacy files into "openbios"
    char     dir[SCOPE_DIR_CHARS + 1];      // this BIOS family's folder; "" = the working directory
    char     disc_token[16];                // "_disc%d" for a multi-disc title
    char     content_token[71];             // "_mods_" and the plan's 64 digits
    uint32_t content_scope_valid;           // 0: every slot operation is refused
    uint32_t title_blocked;
};
static constexpr SavestateScope k_scope_start = {0, 0, 0, "", "", 0, "", "", "", 1, 0};
static SavestateScope s_scope = k_scope_start;

void savestate_scope_reset(void) { s_scope = k_scope_start; }

//---- texts ------------------------------------------------------------------------------------------
// Copies at most cap - 1 bytes of src (null as "") and terminates.
static void copy_text(char* dst, size_t cap, const char* src)
{
    const size_t n = src != nullptr ? strnlen(src, cap - 1) : 0;
    if (n != 0) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

static bool is_sep(char c) { return c == '/' || c == '\\'; }

// folder + "/" + name into out; false when it does not fit.
static bool join_path(char* out, size_t cap, const char* folder, const char* name)
{
    const int n = std::snprintf(out, cap, "%s/%s", folder, name);
    return n >= 0 && static_cast<size_t>(n) < cap;
}

static bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

static bool ends_with(const char* s, const char* suffix)
{
    const size_t n = std::strlen(s), k = std::strlen(suffix);
    return n >= k && std::strcmp(s + n - k, suffix) == 0;
}

// A name of the form "state_*.pst".
static bool state_glob(const char* name)
{
    return std::strlen(name) >= 10 && starts_with(name, "state_") && ends_with(name, ".pst");
}

// The flat layout's name: "state_", 1 to 8 hexadecimal digits, "_slot", two
// decimal digits, ".pst".
static bool legacy_name(const char* n)
{
    if (!starts_with(n, "state_")) return false;
    size_t i = 6, digits = 0;
    while (std::isxdigit(static_cast<unsigned char>(n[i])) && digits <= 8) i++, digits++;
    if (digits < 1 || digits > 8 || !starts_with(n + i, "_slot")) return false;
    i += 5;
    if (!std::isdigit(static_cast<unsigned char>(n[i])) || !std::isdigit(static_cast<unsigned char>(n[i + 1])))
        return false;
    return std::strcmp(n + i + 2, ".pst") == 0;
}

// A plan fingerprint: exactly 64 characters of 0-9 and a-f.
static bool plan_digits(const char* s)
{
    size_t n = 0;
    for (; s[n] != '\0'; n++) {
        const char c = s[n];
        if (n == 64 || !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return n == 64;
}

//---- folders ----------------------------------------------------------------------------------------
// Creates a folder path prefix by prefix: at most 511 characters, trailing
// separators dropped while more than one character is left, every prefix
// that ends before a separator (not a drive such as "D:" alone), then the
// whole path. Folders that exist already are fine. Returns 1 when the whole
// path is a folder afterwards; else 0, with the first prefix that could not
// be made in failed (cap bytes) and the system's error of that step in
// *err_no.
static int make_folders(const char* path, char* failed = nullptr, size_t cap = 0, int* err_no = nullptr)
{
    char p[SCOPE_DIR_CHARS + 1];
    copy_text(p, sizeof p, path);
    size_t n = std::strlen(p);
    while (n > 1 && is_sep(p[n - 1])) p[--n] = '\0';
    if (n == 0) return 1;
    bool noted = false;   // a prefix that failed is kept, the first one only
    auto note = [&](const char* folder) {
        if (noted) return;
        noted = true;
        if (failed != nullptr && cap != 0) copy_text(failed, cap, folder);
        if (err_no != nullptr) *err_no = errno;
    };
    for (size_t i = 1; i < n; i++) {
        if (!is_sep(p[i]) || is_sep(p[i - 1])) continue;
        if (i == 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) continue;
        const char c = p[i];
        p[i] = '\0';
        if (!plat_make_folder(p)) note(p);
        p[i] = c;
    }
    if (plat_make_folder(p)) return 1;
    note(p);
    return 0;
}

int savestate_make_dir(char* failed, size_t cap, int* err_no)
{
    if (failed != nullptr && cap != 0) failed[0] = '\0';
    if (err_no != nullptr) *err_no = 0;
    return s_scope.dir[0] == '\0' || make_folders(s_scope.dir, failed, cap, err_no);
}

//---- legacy migration -------------------------------------------------------------------------------
namespace {
struct MigrationPass {
    const char* root;
    uint32_t    wordsum;
    int         moved, skipped;
};
}  // namespace

// Which family folder a legacy file belongs to, from its first 12 bytes:
// "openbios" when they carry the snapshot magic, a known version and the
// built-in BIOS's word sum; "scph1001" otherwise (also when unreadable).
static const char* legacy_family(const char* path, uint32_t wordsum)
{
    PlatFileInfo info;
    if (wordsum == 0 || !plat_file_info(path, &info) || info.kind != PLAT_FILE_REGULAR) return "scph1001";
    uint8_t head[12];
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return "scph1001";
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got != sizeof head) return "scph1001";
    PstReader r = pst_reader(head, sizeof head);
    uint32_t magic = 0, version = 0, checksum = 0;
    pst_r_u32(&r, &magic);
    pst_r_u32(&r, &version);
    pst_r_u32(&r, &checksum);
    const bool openbios = magic == BOOT_STATE_MAGIC && version >= BOOT_STATE_VERSION_OLDEST &&
                          version <= BOOT_STATE_VERSION && checksum == wordsum;
    return openbios ? "openbios" : "scph1001";
}

static int migrate_entry(const char* name, bool is_folder, void* user)
{
    MigrationPass* m = static_cast<MigrationPass*>(user);
    if (is_folder || !legacy_name(name)) return 1;
    char src[PLAT_PATH_BYTES], folder[PLAT_PATH_BYTES], dst[PLAT_PATH_BYTES];
    if (!join_path(src, sizeof src, m->root, name)) return 1;
    if (!join_path(folder, sizeof folder, m->root, legacy_family(src, m->wordsum)) ||
        !join_path(dst, sizeof dst, folder, name)) {
        m->skipped++;
        return 1;
    }
    make_folders(folder);
    PlatFileInfo there;
    if (!plat_file_info(dst, &there) && plat_move_no_replace(src, dst)) m->moved++;
    else m->skipped++;
    return 1;
}

static int count_glob(const char* name, bool, void* user)
{
    if (state_glob(name)) ++*static_cast<int*>(user);
    return 1;
}

static void write_marker(const char* root, int moved, int skipped)
{
    char path[PLAT_PATH_BYTES], text[96];
    if (!join_path(path, sizeof path, root, k_marker_name)) return;
    const int n = std::snprintf(text, sizeof text, "vandrosel-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    state_file_write(path, text, static_cast<size_t>(n), nullptr);
}

// Moves the flat layout's states of root into the family folders, once, see (4).
static void migrate_legacy(const char* root, uint32_t wordsum)
{
    if (root[0] == '\0') return;
    char marker[PLAT_PATH_BYTES];
    PlatFileInfo info;
    if (!join_path(marker, sizeof marker, root, k_marker_name) || plat_file_info(marker, &info)) return;
    make_folders(root);
    int matches = 0;
    plat_list_folder(root, count_glob, &matches);
    MigrationPass m{root, wordsum, 0, 0};
    if (matches != 0) plat_list_folder(root, migrate_entry, &m);
    write_marker(root, m.moved, m.skipped);
    if (m.moved + m.skipped != 0) {
        std::printf("vandrosel: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n",
                    m.moved, m.skipped, root);
        std::fflush(stdout);
    }
}

static int count_discless(const char* name, bool, void* user)
{
    if (state_glob(name) && std::strstr(name, "_disc") == nullptr) ++*static_cast<int*>(user);
    return 1;
}

// States in the family folder from before names carried the disc.
static void report_discless(const char* dir)
{
    int n = 0;
    plat_list_folder(dir, count_discless, &n);
    if (n == 0) return;
    std::printf("vandrosel: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                "which disc they were taken on, so rename with the disc token to use one.\n",
                n, dir);
    std::fflush(stdout);
}

//---- configuration ----------------------------------------------------------------------------------
// Temporaries of slot files whose writers were killed stay until that slot
// is saved again; the folder is swept of them once it is known, see (5).
static void remove_stale_temporaries(void)
{
    const int n = state_file_remove_stale(s_scope.dir);
    if (n != 0)
        std::fprintf(stderr, "savestate: removed %d temporar%s left by an interrupted save in %s\n", n,
                     n == 1 ? "y" : "ies", s_scope.dir[0] != '\0' ? s_scope.dir : ".");
}

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum)
{
    s_scope.configured = 1;
    s_scope.bios_checksum = bios_checksum;
    s_scope.entry_pc = entry_pc;
    copy_text(s_scope.bios_token, sizeof s_scope.bios_token, bios_token);
    s_scope.openbios_wordsum = openbios_wordsum;
    copy_text(s_scope.root, sizeof s_scope.root, root);
    if (s_scope.root[0] == '\0') {
        s_scope.dir[0] = '\0';   // slot files named relative to the working directory
        remove_stale_temporaries();
        return;
    }
    if (s_scope.bios_token[0] == '\0') {
        copy_text(s_scope.dir, sizeof s_scope.dir, s_scope.root);
        make_folders(s_scope.dir);
        remove_stale_temporaries();
        return;
    }
    size_t n = std::strlen(s_scope.root);
    while (n > 1 && is_sep(s_scope.root[n - 1])) s_scope.root[--n] = '\0';
    migrate_legacy(s_scope.root, openbios_wordsum);
    const size_t want = n + 1 + std::strlen(s_scope.bios_token);
    if (want > SCOPE_DIR_CHARS || !join_path(s_scope.dir, sizeof s_scope.dir, s_scope.root, s_scope.bios_token))
        copy_text(s_scope.dir, sizeof s_scope.dir, s_scope.root);
    make_folders(s_scope.dir);
    if (s_scope.disc_token[0] != '\0') report_discless(s_scope.dir);
    remove_stale_temporaries();
}

//---- scope ------------------------------------------------------------------------------------------
void savestate_set_disc_scope(int disc)
{
    if (disc > 0) std::snprintf(s_scope.disc_token, sizeof s_scope.disc_token, "_disc%d", disc);
    else s_scope.disc_token[0] = '\0';
}

int savestate_set_content_scope(const char* scope)
{
    uint32_t valid = 1;
    char token[sizeof s_scope.content_token] = "";
    if (scope != nullptr && scope[0] != '\0') {
        if (plan_digits(scope)) std::snprintf(token, sizeof token, "_mods_%s", scope);
        else valid = 0;
    }
    if (valid != s_scope.content_scope_valid || std::strcmp(token, s_scope.content_token) != 0)
        savestate_cancel_pending();
    s_scope.content_scope_valid = valid;
    std::memcpy(s_scope.content_token, token, sizeof token);
    return static_cast<int>(valid);
}

void savestate_set_title_blocked(int blocked)
{
    s_scope.title_blocked = blocked != 0;
    if (blocked != 0) savestate_cancel_pending();
}

int savestate_title_blocked(void) { return static_cast<int>(s_scope.title_blocked); }
int savestate_scope_configured(void) { return static_cast<int>(s_scope.configured); }
int savestate_scope_valid(void) { return static_cast<int>(s_scope.content_scope_valid); }

//---- paths ------------------------------------------------------------------------------------------
int savestate_slot_file(int slot, const char* ext, char* buf, size_t size)
{
    if (buf != nullptr && size > 0) buf[0] = '\0';
    if (!s_scope.configured || !s_scope.content_scope_valid || slot < 0 || slot >= SAVESTATE_SLOTS ||
        ext == nullptr || buf == nullptr)
        return 0;
    char path[SAVESTATE_PATH_BYTES];
    const int n = std::snprintf(path, sizeof path, "%s%sstate_%08X%s%s_slot%02d.%s", s_scope.dir,
                                s_scope.dir[0] != '\0' ? "/" : "", s_scope.entry_pc, s_scope.disc_token,
                                s_scope.content_token, slot, ext);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path || static_cast<size_t>(n) >= size) return 0;
    std::memcpy(buf, path, static_cast<size_t>(n) + 1);
    return 1;
}

int savestate_slot_path(int slot, char* buf, size_t size) { return savestate_slot_file(slot, "pst", buf, size); }

//---- slot files -------------------------------------------------------------------------------------
// The slot's ".pst" file when it is a regular file of at least one byte.
static bool slot_info(int slot, PlatFileInfo* info)
{
    char path[SAVESTATE_PATH_BYTES];
    return savestate_slot_file(slot, "pst", path, sizeof path) && plat_file_info(path, info) &&
           info->kind == PLAT_FILE_REGULAR && info->size > 0;
}

int savestate_slot_exists(int slot)
{
    PlatFileInfo info;
    return slot_info(slot, &info) ? 1 : 0;
}

int savestate_slot_mtime(int slot, int64_t* out_unix_s)
{
    PlatFileInfo info;
    if (out_unix_s == nullptr || !slot_info(slot, &info)) return 0;
    *out_unix_s = info.mtime_s;
    return 1;
}

int savestate_read_slot(int slot, uint8_t** out, size_t* out_len)
{
    char path[SAVESTATE_PATH_BYTES];
    if (!savestate_slot_file(slot, "pst", path, sizeof path)) {
        if (out != nullptr) *out = nullptr;
        if (out_len != nullptr) *out_len = 0;
        return 0;
    }
    return state_file_read(path, SAVESTATE_SLOT_MAX_BYTES, out, out_len);
}

int savestate_write_slot(int slot, const uint8_t* bytes, size_t len)
{
    if (bytes == nullptr || len == 0) return 0;
    char path[SAVESTATE_PATH_BYTES];
    if (!savestate_slot_file(slot, "pst", path, sizeof path)) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n",
                     slot, s_scope.dir, static_cast<int>(s_scope.configured));
        return 0;
    }
    savestate_make_dir(nullptr, 0, nullptr);
    StateFileResult r;
    if (state_file_write(path, bytes, len, &r)) return 1;
    const char* why = r.err_no != 0 ? std::strerror(r.err_no) : "unknown error";
    switch (r.step) {
    case STATE_FILE_CREATE: std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", path, why); break;
    case STATE_FILE_WRITE:
        std::fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", path,
                     static_cast<size_t>(r.written), len, why);
        break;
    case STATE_FILE_CLOSE: std::fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", path, why); break;
    default: std::fprintf(stderr, "savestate: write_slot rename('%s') failed: %s\n", path, why); break;
    }
    return 0;
}

int savestate_slot_compatible(int slot, char* reason, size_t size)
{
    if (reason != nullptr && size > 0) reason[0] = '\0';
    if (!s_scope.configured) {
        if (reason != nullptr && size > 0) copy_text(reason, size, "not_configured");
        return 0;
    }
    uint8_t* buf = nullptr;
    size_t len = 0;
    if (!savestate_read_slot(slot, &buf, &len)) {
        if (reason != nullptr && size > 0) copy_text(reason, size, "missing");
        return 0;
    }
    const int ok = boot_state_check_buffer(buf, len, s_scope.bios_checksum, s_scope.entry_pc, reason, size);
    std::free(buf);
    return ok;
}

//---- states kept apart ------------------------------------------------------------------------------
namespace {
struct OtherScopes {
    char prefix[40];   // "state_" + the entry PC + the disc token
    int  count;
};
}  // namespace

// A slot file of this game and disc under another content token, see (6):
// the prefix, then no token or "_mods_" and 64 plan digits other than the
// session's, then "_slot", two digits and ".pst".
static int count_other_scope(const char* name, bool is_folder, void* user)
{
    OtherScopes* o = static_cast<OtherScopes*>(user);
    const size_t n = std::strlen(o->prefix);
    if (is_folder || !starts_with(name, o->prefix)) return 1;
    const char* rest = name + n;
    char token[sizeof s_scope.content_token] = "";
    if (starts_with(rest, "_mods_")) {
        const char* digits = rest + 6;
        for (int i = 0; i < 64; i++)   // a NUL is no digit: a short name stops here
            if (!((digits[i] >= '0' && digits[i] <= '9') || (digits[i] >= 'a' && digits[i] <= 'f'))) return 1;
        std::snprintf(token, sizeof token, "_mods_%.64s", digits);
        rest = digits + 64;
    }
    if (std::strlen(rest) != 11 || !starts_with(rest, "_slot") || !std::isdigit(static_cast<unsigned char>(rest[5])) ||
        !std::isdigit(static_cast<unsigned char>(rest[6])) || std::strcmp(rest + 7, ".pst") != 0)
        return 1;
    if (std::strcmp(token, s_scope.content_token) != 0) o->count++;
    return 1;
}

int savestate_other_scope_count(void)
{
    if (!s_scope.configured) return 0;
    OtherScopes o{};
    std::snprintf(o.prefix, sizeof o.prefix, "state_%08X%s", s_scope.entry_pc, s_scope.disc_token);
    plat_list_folder(s_scope.dir[0] != '\0' ? s_scope.dir : ".", count_other_scope, &o);
    return o.count;
}

//---- getters ----------------------------------------------------------------------------------------
const char* savestate_dir(void) { return s_scope.dir; }
const char* savestate_root_dir(void) { return s_scope.root; }
const char* savestate_bios_token(void) { return s_scope.bios_token; }
uint32_t    savestate_openbios_wordsum(void) { return s_scope.openbios_wordsum; }

void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc)
{
    if (bios_checksum != nullptr) *bios_checksum = s_scope.bios_checksum;
    if (entry_pc != nullptr) *entry_pc = s_scope.entry_pc;
}
