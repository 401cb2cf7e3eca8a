// overlay_cache.cpp - the native overlay shard cache: where shards live and
// how their folders and files are named, the scan into the cache index with
// the ABI preflight and its folder markers, the range manifest reader with
// its structural and delay-slot tests, and the inventory print.
//
// Layout: <root>/<game>/<tier>/linux-x64/cg18_<hash>_gc<config>_f0/ holds
// the shards of one compiler tier ("gcc" rank 2, "tcc" rank 1), KSEG0 code
// directly, KUSEG and KSEG1 code in "seg-kuseg" and "seg-kseg1". A shard is
// XXXXXXXX_YYYYYYYY[_ZZZZZZZZ].so (X the physical region it was compiled
// from), its manifest the same name with ".ranges", an optional BIOS-resident
// marker with ".resident".
//
// Nothing here runs a library's code: the folder must be found trustworthy
// (nobody but its owner can write there) and the ABI preflight reads each
// library's ABI tag from the file, since loading a library runs its
// constructors, and a cache folder others can write to would let them run
// code in this process. Messages go to the loader's last-message buffer, a
// shard the preflight rejects is named on standard error once as well; no
// shard file is deleted or moved here.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "disc/crc32.h"
#include "overlay_loader_internal.h"
#include "platform/plat_fs.h"
#include "psx_codegen_identity.h"
#include "psx_overlay_loader.h"
#include "psx_memory.h"

// sizeof counts the terminating NUL, so one is taken off. With the three-character ".so" the
// accepted lengths below come out at 17 + 3 = 20 and 26 + 3 = 29.
static constexpr size_t k_suffix_len = sizeof(PSX_OVERLAY_LIB_SUFFIX) - 1;

//---- names ----------------------------------------------------------------------------------------------
static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs no length: a NUL is no hex digit, so a short string ends the loop at its terminator. *out
// is written only when all eight digits were good; "0000001F" gives 0x1F.
static bool hex8(const char* s, uint32_t* out)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        const int d = hex_digit(s[i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// XXXXXXXX_YYYYYYYY.so (20 characters) or XXXXXXXX_YYYYYYYY_ZZZZZZZZ.so (29):
// hex digits of either case, the suffix exactly as written.
int psx_overlay_cache_name_parse(const char* name, uint32_t* x, uint32_t* y)
{
    if (name == nullptr) return 0;
    const size_t n = std::strlen(name);
    // The length test comes first because the fixed offsets below rely on it: 17 is 8 digits, an
    // underscore and 8 digits, and 26 adds another underscore and 8 digits.
    if (n != 17 + k_suffix_len && n != 26 + k_suffix_len) return 0;
    if (std::strcmp(name + n - k_suffix_len, PSX_OVERLAY_LIB_SUFFIX) != 0) return 0;
    uint32_t a = 0, b = 0, c = 0;
    if (!hex8(name, &a) || name[8] != '_' || !hex8(name + 9, &b)) return 0;
    if (n == 26 + k_suffix_len && (name[17] != '_' || !hex8(name + 18, &c))) return 0;
    // The outputs are touched only once the whole name has passed, and either may be null. The
    // third number is checked for form but not handed back.
    if (x != nullptr) *x = a;
    if (y != nullptr) *y = b;
    return 1;
}

// Folds ASCII letters without regard to the locale and makes both separators one, so path
// comparisons here ignore case and the kind of slash.
static char fold(char c)
{
    if (c == '\\') return '/';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares character by character after fold(), so "A\b" equals "a/B". Doubled separators are not
// collapsed: "a//b" and "a/b" differ. A null on either side is unequal, even to another null.
int cache_path_equal(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return 0;
    for (; *a != '\0' && *b != '\0'; a++, b++)
        if (fold(*a) != fold(*b)) return 0;
    return *a == '\0' && *b == '\0';
}

// Matches whole components only: "seg-kuseg" is found in "x/seg-kuseg/y" but not in
// "x/seg-kuseg2/y". Runs of separators are skipped, the last component counts as well, and an
// empty name matches nothing.
int path_component_eq(const char* path, const char* name)
{
    if (path == nullptr || name == nullptr) return 0;
    const size_t nlen = std::strlen(name);
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/' || *p == '\\') p++;
        const char* start = p;
        while (*p != '\0' && *p != '/' && *p != '\\') p++;
        const size_t len = static_cast<size_t>(p - start);
        if (len != 0 && len == nlen) {
            size_t i = 0;
            while (i < len && fold(start[i]) == fold(name[i])) i++;
            if (i == len) return 1;
        }
    }
    return 0;
}

// Only the folder directly above the file decides the segment. For "t/seg-kseg1/a.so", slash stops
// at "a.so", dir_end is the separator before it and dir the start of "seg-kseg1", giving
// 0xA0000000. Everything else, a null path or a bare file name included, counts as KSEG0.
uint32_t cache_seg_from_path(const char* path)
{
    if (path == nullptr) return 0x80000000u;
    const char* end = path + std::strlen(path);
    const char* slash = end;
    while (slash > path && slash[-1] != '/' && slash[-1] != '\\') slash--;
    if (slash == path) return 0x80000000u;
    const char* dir_end = slash - 1;   // the separator before the file name
    const char* dir = dir_end;
    while (dir > path && dir[-1] != '/' && dir[-1] != '\\') dir--;
    // Both segment folder names are nine characters long, so this one test lets the comparison
    // below run over a fixed count without leaving the component.
    if (dir_end - dir != 9) return 0x80000000u;
    // Only the path's side is folded, so the folder names passed as want have to be in lower case
    // to match.
    auto is = [&](const char* want) {
        for (int i = 0; i < 9; i++)
            if (fold(dir[i]) != want[i]) return false;
        return true;
    };
    if (is(PSX_OVERLAY_SEG_KUSEG_DIR)) return 0x00000000u;
    if (is(PSX_OVERLAY_SEG_KSEG1_DIR)) return 0xA0000000u;
    return 0x80000000u;
}

int cache_path_has_root(const char* canon)
{
    // The acquire load comes before the root text is read: a thread that sees the flag set by a
    // release store also sees the text written before that store. Until the flag is set no path
    // counts as under the root.
    if (canon == nullptr || !__atomic_load_n(&g_ovl.cache_root_canon_ok, __ATOMIC_ACQUIRE)) return 0;
    const char* root = g_ovl.cache_root_canon;
    size_t rlen = std::strlen(root);
    while (rlen > 0 && (root[rlen - 1] == '/' || root[rlen - 1] == '\\')) rlen--;
    // The root was empty or nothing but separators, such as "/", so any path that starts with a
    // separator lies under it.
    if (rlen == 0) return canon[0] == '/' || canon[0] == '\\';
    for (size_t i = 0; i < rlen; i++)
        if (canon[i] == '\0' || fold(canon[i]) != fold(root[i])) return 0;
    // A separator must follow the matched prefix, and something must follow that. With root
    // "/cache", "/cache/a" passes while "/cache2/a" and "/cache/" do not.
    return (canon[rlen] == '/' || canon[rlen] == '\\') && canon[rlen + 1] != '\0';
}

// Swaps the library suffix for ext, so "d/X.so" with ".ranges" becomes "d/X.ranges". Returns 0
// when path lacks the suffix or the result does not fit; out may then hold cut text and must not
// be used. path must not be null.
int cache_sibling_path(const char* path, const char* ext, char* out, size_t cap)
{
    const size_t n = std::strlen(path);
    if (n < k_suffix_len || std::strcmp(path + n - k_suffix_len, PSX_OVERLAY_LIB_SUFFIX) != 0) return 0;
    const int w = std::snprintf(out, cap, "%.*s%s", static_cast<int>(n - k_suffix_len), path, ext);
    return w > 0 && static_cast<size_t>(w) < cap;
}

int cache_path_is_bios_resident(const char* path)
{
    char marker[OVL_PATH_CAP + 16];
    if (path == nullptr || !cache_sibling_path(path, ".resident", marker, sizeof marker)) return 0;
    const int fd = psx_overlay_posix_open_regular(marker, 0, nullptr, 0);
    if (fd < 0) return 0;
    char head[256];
    size_t got = 0;
    // Reads until 255 bytes, the end of the file or an error, and tries again when a signal
    // interrupts the read. The last byte of head stays free for the terminator, and marker text
    // beyond the first 255 bytes is not seen.
    for (ssize_t n; got < 255 && ((n = read(fd, head + got, 255 - got)) > 0 || (n < 0 && errno == EINTR));)
        if (n > 0) got += static_cast<size_t>(n);
    close(fd);
    head[got] = '\0';
    // Embedded NULs become blanks because strstr would otherwise stop at the first one and miss
    // marker text behind it.
    for (size_t i = 0; i < got; i++)
        if (head[i] == '\0') head[i] = ' ';
    return std::strstr(head, PSX_OVERLAY_RESIDENT_MARKER_TEXT) != nullptr;
}

// Builds the folder this build reads for one tier from the cache root, game, architecture, codegen
// version and hash, and config hash. Returns 0 if the path was cut short; a cut path would name
// some other folder.
int overlay_tag_folder(const char* tier, char* out, size_t cap)
{
    const int w = std::snprintf(out, cap, PSX_OVERLAY_TAG_DIR_FMT, g_ovl.cache_dir, g_ovl.game_id, tier,
                                PSX_OVERLAY_ARCH_TAG, PSX_OVERLAY_CODEGEN_VERSION, PSX_OVERLAY_CODEGEN_HASH,
                                g_ovl.config_hash, PSX_OVERLAY_FLAVOUR);
    return w > 0 && static_cast<size_t>(w) < cap;
}

//---- trust ----------------------------------------------------------------------------------------------
// Group write is harmless only for the owner's private group: the owner's
// primary group, named as the owner.
static bool private_group(uid_t uid, gid_t gid)
{
    char buf[4096];
    struct passwd pw, *pwp = nullptr;
    // Any failed lookup, an entry too large for the buffer included, answers false, so a group
    // that cannot be identified is treated as shared and its write permission leads to a refusal.
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &pwp) != 0 || pwp == nullptr || pw.pw_gid != gid) return false;
    char gbuf[4096];
    struct group gr, *grp = nullptr;
    if (getgrgid_r(gid, &gr, gbuf, sizeof gbuf, &grp) != 0 || grp == nullptr) return false;
    return std::strcmp(gr.gr_name, pw.pw_name) == 0;
}

// Tests owner, then write access for others, then for the group, and reports the first rule
// broken. A file of mode 0664 passes if it belongs to this user and the group is the user's own
// primary group of the same name; mode 0666 fails whatever the group.
int overlay_cache_stat_trusted(const struct stat* st, char* why, size_t cap)
{
    const char* fmt = nullptr;
    unsigned id = 0;
    if (st->st_uid != getuid() && st->st_uid != 0)
        fmt = "owned by uid %u, not by this user or root", id = static_cast<unsigned>(st->st_uid);
    else if ((st->st_mode & S_IWOTH) != 0)
        fmt = "writable by others";
    else if ((st->st_mode & S_IWGRP) != 0 && !private_group(st->st_uid, st->st_gid))
        fmt = "writable by its group (gid %u), which is not its owner's own", id = static_cast<unsigned>(st->st_gid);
    if (fmt == nullptr) return 1;
    // The "writable by others" text has no conversion in it; printf functions ignore a surplus
    // argument, so id can be passed for all three texts.
    if (why != nullptr && cap > 0) std::snprintf(why, cap, fmt, id);
    return 0;
}

// Checks folder and then each parent up to root, since whoever can write to a parent can swap the
// folder below it. With root "/c", "/c/g/gcc" is followed by "/c/g" and "/c". The root is
// recognised by length alone, so folder must be spelled with root as its beginning. An empty root
// makes the walk go on until nothing more can be cut.
int overlay_cache_chain_trusted(const char* folder, const char* root, bool missing_ok, char* why, size_t cap)
{
    std::string cur = folder != nullptr ? folder : "";
    const size_t root_len = std::strlen(root != nullptr ? root : "");
    for (;;) {
        struct stat st;
        char rule[160];
        // stat follows links, so for a linked folder the target's owner and mode are judged. With
        // missing_ok a folder that does not exist is passed over, but its parents are still
        // checked.
        if (stat(cur.c_str(), &st) != 0) {
            if (!missing_ok || errno != ENOENT) {
                if (why != nullptr && cap > 0)
                    std::snprintf(why, cap, "%s cannot be read (%s)", cur.c_str(), std::strerror(errno));
                return 0;
            }
        } else if (!overlay_cache_stat_trusted(&st, rule, sizeof rule)) {
            if (why != nullptr && cap > 0) std::snprintf(why, cap, "%s is %s", cur.c_str(), rule);
            return 0;
        }
        if (cur.size() <= root_len || !overlay_path_cut_last(cur.data())) return 1;
        // The cut was made inside the string's buffer, which leaves size() at the old length; it
        // is brought back here because the root test goes by size().
        cur.resize(std::strlen(cur.c_str()));
        if (cur.size() < root_len) return 1;
    }
}

// Returns an open descriptor that the caller must close, -2 when the file does not exist and -1
// for any other refusal, with the reason in why. *folder_untrusted is set only when the folder
// chain is at fault, so a caller can tell that from a fault of the single file.
int overlay_library_open_checked(const char* path, const char* root, const char* noun, char* why, size_t cap,
                                 bool* folder_untrusted)
{
    *folder_untrusted = false;
    struct stat ls;
    // lstat, not stat, so that a link at the path is seen as a link. The device and inode it
    // yields are compared with the opened file further down.
    if (lstat(path, &ls) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            overlay_say(why, cap, "%s does not exist", path);
            return -2;
        }
        overlay_say(why, cap, "%s cannot be read (%s)", path, std::strerror(errno));
        return -1;
    }
    if (S_ISLNK(ls.st_mode)) {
        overlay_say(why, cap, "%s is a symbolic link: %s is loaded from a regular file only", path, noun);
        return -1;
    }
    char rule[160], text[OVL_PATH_CAP + 512];
    if (!overlay_cache_stat_trusted(&ls, rule, sizeof rule)) {
        overlay_say(why, cap, "untrusted: %s is %s", path, rule);
        return -1;
    }
    std::snprintf(text, sizeof text, "%s", path);
    // A name without a folder part, or one from which nothing can be cut, is looked up relative to
    // the current directory, so that directory is the one to check.
    if (std::strchr(text, '/') == nullptr || !overlay_path_cut_last(text)) std::snprintf(text, sizeof text, ".");
    // Copied because text serves next as the output buffer for the reason, while the folder name
    // is still being read.
    const std::string folder = text;
    if (!overlay_cache_chain_trusted(folder.c_str(), root, false, text, sizeof text)) {
        *folder_untrusted = true;
        overlay_say(why, cap, "untrusted: %s", text);
        return -1;
    }
    // The file checked above, opened without waiting: a path swapped for
    // another file (or a link) meanwhile shows as another inode.
    const int fd = psx_overlay_posix_open_regular(path, 0, text, sizeof text);
    // An empty text from the open means that the file is gone, so a file removed since the lstat
    // gets the same -2 as one that was never there.
    if (fd < 0 && text[0] == '\0') {
        overlay_say(why, cap, "%s does not exist", path);
        return -2;
    }
    if (fd < 0) {
        overlay_say(why, cap, "%s", text);
        return -1;
    }
    struct stat st;
    // Inode numbers are unique only within one device, so both are compared. fstat asks about the
    // descriptor, not the path, and so describes exactly the file that will be used.
    if (fstat(fd, &st) != 0 || st.st_dev != ls.st_dev || st.st_ino != ls.st_ino) {
        close(fd);
        overlay_say(why, cap, "%s was replaced while it was checked", path);
        return -1;
    }
    // The image is checked through the same descriptor that is returned, so a later change of what
    // the path names does not matter here.
    if (!psx_overlay_posix_check_image(fd, text, sizeof text)) {
        close(fd);
        overlay_say(why, cap, "%s", text);
        return -1;
    }
    return fd;
}

//---- cache index ----------------------------------------------------------------------------------------
int cache_index_find(const char* path)
{
    // A linear search under cache_path_equal's rules. The index returned holds only until an entry
    // is removed: sweep_entry moves the last entry into the gap.
    for (int i = 0; i < g_ovl.cache_idx_count; i++)
        if (cache_path_equal(g_ovl.cache_idx[i].path, path)) return i;
    return -1;
}

static bool shard_shape(const char* name)
{
    return std::strchr(name, '_') != nullptr && psx_overlay_cache_name_parse(name, nullptr, nullptr) == 1;
}

struct ScanCtx {
    const char* folder;
    int rank;
    bool full;
};

// Adds one file of the folder to the index. 1 goes on to the next name, also after a name that is
// skipped; 0 ends the scan and is returned only when the index is full.
static int scan_entry(const char* name, bool is_folder, void* user)
{
    ScanCtx* c = static_cast<ScanCtx*>(user);
    uint32_t x = 0, y = 0;
    if (is_folder || !shard_shape(name) || psx_overlay_cache_name_parse(name, &x, &y) == 0) return 1;
    char path[OVL_PATH_CAP];
    const int w = std::snprintf(path, sizeof path, "%s/%s", c->folder, name);
    if (w <= 0 || static_cast<size_t>(w) >= sizeof path) return 1;
    if (g_ovl.cache_idx_count >= OVL_CACHE_IDX_CAP) {
        loader_log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will "
                   "run interpreted. Raise CACHE_IDX_CAP.",
                   OVL_CACHE_IDX_CAP, c->folder);
        c->full = true;
        return 0;
    }
    // A path already indexed keeps its entry as it is, so scanning again does not reset its load
    // state.
    if (cache_index_find(path) >= 0) return 1;
    OverlayCacheEntry& e = g_ovl.cache_idx[g_ovl.cache_idx_count++];
    // Cleared first, so fields not set below start at zero; write_time also stays 0 if the file's
    // information cannot be had. loaded_stamp is the exception and starts at -1.
    std::memset(&e, 0, sizeof e);
    e.region = x;
    e.second = y;
    e.segment = cache_seg_from_path(path);
    PlatFileInfo info{};
    if (plat_file_info(path, &info)) e.write_time = static_cast<uint64_t>(info.mtime_s);
    e.compiler_rank = static_cast<uint8_t>(c->rank);
    e.loaded_stamp = -1;
    std::memcpy(e.path, path, static_cast<size_t>(w) + 1);
    e.bios_resident = static_cast<uint32_t>(cache_path_is_bios_resident(path));
    return 1;
}

void scan_one_cache_dir(const char* folder, int rank)
{
    ScanCtx c{folder, rank, false};
    psx_overlay_posix_scan_cache_dir(folder, [](const char* name, void* u) { return scan_entry(name, false, u); },
                                     &c);
}

struct SweepCtx {
    const char* folder;
    int kept, rejected;
};

// Judges one shard by its ABI tag. A refused shard is named, counted and taken out of the index,
// but its file stays where it is.
static int sweep_entry(const char* name, void* user)
{
    SweepCtx* c = static_cast<SweepCtx*>(user);
    if (!shard_shape(name)) return 1;
    char path[OVL_PATH_CAP];
    const int w = std::snprintf(path, sizeof path, "%s/%s", c->folder, name);
    if (w <= 0 || static_cast<size_t>(w) >= sizeof path) return 1;
    // The ABI tag is read from the file: nothing of a stale library runs.
    char why[OVL_PATH_CAP + 512];
    if (overlay_shard_open(path, nullptr, nullptr, nullptr, why, sizeof why)) {
        c->kept++;
        return 1;
    }
    overlay_refusal_name(path, why);
    c->rejected++;
    const int i = cache_index_find(path);
    if (i >= 0) {
        // The last entry fills the gap, which is cheap but changes the order, so index positions
        // held from before a sweep are no longer valid. The sweep goes through the folder and not
        // the index, so shrinking it here skips nothing.
        g_ovl.cache_idx[i] = g_ovl.cache_idx[g_ovl.cache_idx_count - 1];
        g_ovl.cache_idx_count--;
    }
    return 1;
}

// A marker file in the folder records a sweep that rejected nothing, and spares the next start
// from opening each library. Its name carries the shard ABI, so after an ABI change the old marker
// no longer matches and the folder is swept again.
void abi_preflight_sweep(const char* folder)
{
    char marker[OVL_PATH_CAP + 32];
    std::snprintf(marker, sizeof marker, PSX_OVERLAY_ABI_MARKER_FMT, folder, PSX_OVERLAY_SHARD_ABI);
    PlatFileInfo info{};
    if (plat_file_info(marker, &info) && info.kind != PLAT_FILE_NONE) return;
    SweepCtx c{folder, 0, 0};
    // A folder that could not be listed gets no marker, or it would count as checked without
    // having been looked at.
    if (psx_overlay_posix_scan_cache_dir(folder, sweep_entry, &c) < 0) return;
    // No marker here either: the stale files remain in the folder, so the next scan indexes them
    // again and a new sweep has to drop them again.
    if (c.rejected > 0) {
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", c.rejected, c.kept, folder);
        return;
    }
    // Failing to create the marker, for example in a read-only folder, is not an error; the price
    // is another sweep next time.
    std::FILE* f = plat_create_exclusive(marker, 0644, false);
    if (f != nullptr) std::fclose(f);
}

// Goes through the tier's folder and its two segment subfolders, each judged on its own: one that
// is absent or refused does not keep the others from being scanned.
void scan_tier_cache_dirs(const char* tier, int rank)
{
    char tag[OVL_PATH_CAP];
    if (!overlay_tag_folder(tier, tag, sizeof tag)) return;
    const char* subs[] = {"", "/" PSX_OVERLAY_SEG_KUSEG_DIR, "/" PSX_OVERLAY_SEG_KSEG1_DIR};
    for (const char* sub : subs) {
        char folder[OVL_PATH_CAP];
        const int w = std::snprintf(folder, sizeof folder, "%s%s", tag, sub);
        if (w <= 0 || static_cast<size_t>(w) >= sizeof folder) continue;
        PlatFileInfo info{};
        if (!plat_file_info(folder, &info) || info.kind != PLAT_FILE_DIRECTORY) continue;
        char why[OVL_PATH_CAP + 200], text[OVL_PATH_CAP + 320];
        if (!overlay_cache_chain_trusted(folder, g_ovl.cache_dir, false, why, sizeof why)) {
            // Named once, as the BIOS module cache names its folder: the player must mend it.
            std::snprintf(text, sizeof text,
                          "overlay shard cache not used: %s (fix the folder's owner or permissions); its shards run "
                          "interpreted",
                          why);
            loader_log("%s", text);
            overlay_folder_refusal_name(folder, text);
            continue;
        }
        // The scan must come before the sweep, which removes rejected shards from the index; the
        // other way round the scan would put them back.
        scan_one_cache_dir(folder, rank);
        abi_preflight_sweep(folder);
    }
}

// Returns 1 with the reason when the active tier's folder is refused. 0 also covers the cases with
// nothing to judge: no cache folder set, or a path too long. The tag folder may not exist yet, so
// missing levels are allowed and only the existing ones count.
int overlay_loader_shard_folder_refused(char* why, size_t cap)
{
    char tag[OVL_PATH_CAP], text[OVL_PATH_CAP + 200];
    // 3 is the backend code for tcc. Any other value, including the 0 held before a backend is
    // resolved, selects gcc.
    const char* tier = overlay_backend_active() == 3 ? "tcc" : "gcc";
    if (g_ovl.cache_dir[0] == '\0' || !overlay_tag_folder(tier, tag, sizeof tag)) return 0;
    if (overlay_cache_chain_trusted(tag, g_ovl.cache_dir, true, text, sizeof text)) return 0;
    overlay_say(why, cap, "%s", text);
    return 1;
}

struct TagCtx {
    const char* arch_dir;
    const char* tier;
    const char* expected;
};

static int tag_has_shard(const char* name, void* user)
{
    *static_cast<bool*>(user) |= shard_shape(name);
    return *static_cast<bool*>(user) ? 0 : 1;
}

// Looks for sibling folders whose name starts with "cg" but is not the tag this build reads. One
// that holds at least one shard is logged, since a writer using another hash would otherwise show
// up only as slow play.
static int tag_entry(const char* name, bool is_folder, void* user)
{
    TagCtx* c = static_cast<TagCtx*>(user);
    if (!is_folder || std::strncmp(name, "cg", 2) != 0 || std::strcmp(name, c->expected) == 0) return 1;
    char folder[OVL_PATH_CAP];
    const int w = std::snprintf(folder, sizeof folder, "%s/%s", c->arch_dir, name);
    if (w <= 0 || static_cast<size_t>(w) >= sizeof folder) return 1;
    bool any = false;
    psx_overlay_posix_scan_cache_dir(folder, tag_has_shard, &any);
    if (any)
        loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                   "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                   "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include "
                   "to match THIS build's framework.",
                   c->tier, c->expected, c->tier, name);
    return 1;
}

// Only reports: nothing found under another tag is indexed. scan_cache_dir calls it when the index
// came out empty.
void warn_on_cgtag_mismatch(const char* tier)
{
    char arch_dir[OVL_PATH_CAP], expected[64];
    std::snprintf(arch_dir, sizeof arch_dir, "%s/%s/%s/%s", g_ovl.cache_dir, g_ovl.game_id, tier,
                  PSX_OVERLAY_ARCH_TAG);
    std::snprintf(expected, sizeof expected, PSX_OVERLAY_TAG_NAME_FMT, PSX_OVERLAY_CODEGEN_VERSION,
                  PSX_OVERLAY_CODEGEN_HASH, g_ovl.config_hash, PSX_OVERLAY_FLAVOUR);
    TagCtx c{arch_dir, tier, expected};
    plat_list_folder(arch_dir, tag_entry, &c);
}

// Off when unset, empty or starting with '0', so "0" and "01" are both off, while any other text,
// even "no", is on.
static bool env_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

void overlay_cache_print_inventory(void)
{
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", g_ovl.cache_idx_count,
                 PSX_OVERLAY_ARCH_TAG);
    for (int i = 0; i < g_ovl.cache_idx_count; i++) {
        const OverlayCacheEntry& e = g_ovl.cache_idx[i];
        const char* base = std::strrchr(e.path, '/');
        std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, base ? base + 1 : e.path, e.region,
                     e.indexed, e.bios_resident ? ", BIOS-resident" : "");
    }
}

void scan_cache_dir(void)
{
    // gcc goes first, so if the index fills up its shards hold the places and the tcc ones are
    // left out. The rank passed along records the tier in each entry.
    scan_tier_cache_dirs("gcc", 2);
    scan_tier_cache_dirs("tcc", 1);
    // scan_entry leaves known entries alone, so the markers are read again for all of them; one
    // added or removed since an earlier scan takes effect here.
    for (int i = 0; i < g_ovl.cache_idx_count; i++)
        g_ovl.cache_idx[i].bios_resident = static_cast<uint32_t>(cache_path_is_bios_resident(g_ovl.cache_idx[i].path));
    // Comes after both tiers because scans add entries and sweeps move them; anything built from
    // index positions earlier would be out of date.
    rebuild_lazy_manifest_index();
    if (g_ovl.cache_idx_count == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    if (env_on("PSX_OVERLAY_CACHE_INVENTORY")) overlay_cache_print_inventory();
}

//---- range manifests ------------------------------------------------------------------------------------
static bool blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

// Reads one hex number after optional blanks; it must end at a blank or the end of the string.
// From " 1F 20" it takes 0x1F and leaves the cursor at the blank before 20. Leading zeros count
// towards max_digits, and "0x10" fails at the x. Cursor and *out change only on success.
// max_digits must not exceed 16, or high bits would be shifted out.
int manifest_hex_field(const char** cursor, int max_digits, uint64_t* out)
{
    const char* p = *cursor;
    while (blank(*p)) p++;
    uint64_t v = 0;
    int digits = 0;
    for (int d; (d = hex_digit(*p)) >= 0; p++) {
        if (++digits > max_digits) return 0;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    if (digits == 0 || (*p != '\0' && !blank(*p))) return 0;
    *out = v;
    *cursor = p;
    return 1;
}

static bool only_blanks(const char* p)
{
    while (blank(*p)) p++;
    return *p == '\0';
}

static constexpr char k_prov_prefix[] = "# vandrosel overlay provenance ";

// Tests a single entry without reading RAM: address, alignment, range bounds, overlap, and that a
// range holds the entry.
int man_structurally_valid(const OverlayManifestEntry* e)
{
    if (e == nullptr || e->flag == 0 || e->range_count < 1 || e->range_count > OVL_MAX_RANGES) return 0;
    // The top three bits name the segment: 0x00010000 gives 0 (KUSEG), 0x80010000 gives 4 (KSEG0)
    // and 0xA0010000 gives 5 (KSEG1). Any other value is refused.
    const uint32_t top = e->addr >> 29;
    if ((top != 0 && top != 4 && top != 5) || (e->addr & 3) != 0) return 0;
    const uint32_t phys = e->addr & 0x1FFFFFFFu;
    if (phys >= 0x800000u) return 0;
    bool inside = false;
    for (int i = 0; i < e->range_count; i++) {
        const uint32_t s = e->range_start[i], n = e->range_len[i];
        // Ranges must be written as KSEG0 addresses whichever segment the entry uses, so entry and
        // ranges are compared by physical address below.
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3) != 0 || (n & 3) != 0 || n < 4) return 0;
        const uint64_t ps = s & 0x1FFFFFFFu, pe = ps + n;
        if (pe > 0x800000u) return 0;
        for (int j = 0; j < i; j++) {
            const uint64_t qs = e->range_start[j] & 0x1FFFFFFFu, qe = qs + e->range_len[j];
            // Ranges are half-open: 0x100 to 0x110 and 0x110 to 0x120 touch but do not overlap, so
            // both may stand.
            if (ps < qe && qs < pe) return 0;
        }
        // The entry's whole first instruction, all four bytes, has to lie in the range.
        if (phys >= ps && phys + 4 <= pe) inside = true;
    }
    return inside ? 1 : 0;
}

// The state of one manifest read: what the lines so far gave, and the
// first fault (the manifest is refused at it; nothing after it is read).
struct ManifestRead {
    std::vector<OverlayManifestEntry> entries;
    bool seen_s = false, seen_p = false;
    // Holds unless an S record says otherwise, so a manifest without one must list KSEG0 entries.
    uint32_t segment = 0x80000000u;
    uint64_t pair_id = 0;
    // provenance is 0 without a header, 1 for hosted-v1, 2 for orphan-v1 and -1 for an unknown
    // value or more than one header.
    int provenance = 0, headers = 0;
    int line_no = 0;
    char fault[96] = "";
};

static bool manifest_fault(ManifestRead& r, const char* what)
{
    // Callers raise line_no before the line is handled, so the number reported counts from 1. The
    // constant false lets them return the call directly.
    std::snprintf(r.fault, sizeof r.fault, "line %d: %s", r.line_no, what);
    return false;
}

// One line (without its LF, at most 159 characters, no NUL and no byte of
// 0x80 or above: the reader checked those); false at a fault.
static bool manifest_line(ManifestRead& r, const char* raw, size_t total)
{
    // The line ends at its first CR, which handles CR LF files; what follows a CR is ignored and
    // does not count towards the 128 characters.
    size_t len = 0;
    while (len < total && raw[len] != '\r') len++;
    if (len > 128) return manifest_fault(r, "more than 128 characters");
    char line[130];
    std::memcpy(line, raw, len);
    line[len] = '\0';
    const std::string_view text(line, len);
    // The prefix is 31 characters long, so a longer or equal line is enough for the comparison.
    // The rest must match exactly: a trailing blank makes the provenance -1. A second header does
    // the same even if it repeats the first, yet neither is a fault.
    if (text.size() > 30 && text.substr(0, sizeof k_prov_prefix - 1) == k_prov_prefix) {
        if (++r.headers > 1)
            r.provenance = -1;
        else if (text.substr(sizeof k_prov_prefix - 1) == "hosted-v1")
            r.provenance = 1;
        else if (text.substr(sizeof k_prov_prefix - 1) == "orphan-v1")
            r.provenance = 2;
        else
            r.provenance = -1;
        return true;
    }
    const char* p = line;
    while (blank(*p)) p++;
    const char kind = *p;
    // Only a record letter standing alone starts a record. "Foo 1", comments and empty lines are
    // skipped without fault, whereas a lone "F" goes on and fails as a bad F record.
    if ((kind != 'F' && kind != 'P' && kind != 'R' && kind != 'S') || (p[1] != '\0' && !blank(p[1]))) return true;
    p++;
    uint64_t a = 0, b = 0;
    switch (kind) {
    case 'S':
        if (!manifest_hex_field(&p, 8, &a) || !only_blanks(p)) return manifest_fault(r, "a bad S record");
        // The segment has to be settled before the first F record, because each F is checked
        // against it when read and is not looked at again.
        if (r.seen_s || !r.entries.empty()) return manifest_fault(r, "an S record after an F record or another S");
        if (a != 0 && a != 0x80000000u && a != 0xA0000000u) return manifest_fault(r, "an S record of no segment");
        r.seen_s = true;
        r.segment = static_cast<uint32_t>(a);
        return true;
    case 'P':
        if (!manifest_hex_field(&p, 16, &a) || !only_blanks(p)) return manifest_fault(r, "a bad P record");
        if (r.seen_p) return manifest_fault(r, "a second P record");
        r.seen_p = true;
        r.pair_id = a;
        return true;
    case 'F': {
        if (!manifest_hex_field(&p, 8, &a) || !manifest_hex_field(&p, 8, &b) || !only_blanks(p))
            return manifest_fault(r, "a bad F record");
        // With segment 0xA0000000, A0010000 masks to A0000000 and passes, while 80010000 is a
        // fault.
        if ((static_cast<uint32_t>(a) & 0xE0000000u) != r.segment)
            return manifest_fault(r, "an F record outside the manifest's segment");
        OverlayManifestEntry e{};
        e.addr = static_cast<uint32_t>(a);
        e.crc = static_cast<uint32_t>(b);
        e.flag = 1;
        r.entries.push_back(e);
        return true;
    }
    default: {   // 'R'
        if (!manifest_hex_field(&p, 8, &a) || !manifest_hex_field(&p, 8, &b) || !only_blanks(p))
            return manifest_fault(r, "a bad R record");
        // An R record belongs to the latest F. One before any F is dropped, though a badly formed
        // one has already been refused above.
        if (r.entries.empty()) return true;
        OverlayManifestEntry& e = r.entries.back();
        if (e.range_count >= OVL_MAX_RANGES) return manifest_fault(r, "a 17th range of one entry");
        if (b == 0) return manifest_fault(r, "a range of length 0");
        e.range_start[e.range_count] = static_cast<uint32_t>(a);
        e.range_len[e.range_count] = static_cast<uint32_t>(b);
        e.range_count++;
        return true;
    }
    }
}

// Reads the lines of the manifest open on fd, stopping at the first fault;
// false then (r.fault says why).
static bool manifest_read_lines(int fd, ManifestRead& r)
{
    char buf[16384], line[160];
    // n and line outlive each read, so a line split between two buffers is put together before it
    // is handled.
    size_t n = 0;
    uint64_t total = 0;
    for (;;) {
        const ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::snprintf(r.fault, sizeof r.fault, "cannot be read: %s", std::strerror(errno));
            return false;
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
        // The open limits the size the file had then; this count also covers bytes appended since.
        if (total > OVL_MANIFEST_MAX_BYTES) {   // it grew while being read
            std::snprintf(r.fault, sizeof r.fault, "grew past %llu bytes while being read",
                          static_cast<unsigned long long>(OVL_MANIFEST_MAX_BYTES));
            return false;
        }
        for (ssize_t i = 0; i < got; i++) {
            const unsigned char ch = static_cast<unsigned char>(buf[i]);
            if (ch == '\n') {
                r.line_no++;
                if (!manifest_line(r, line, n)) return false;
                n = 0;
                continue;
            }
            if (ch == 0 || ch >= 0x80) {
                r.line_no++;
                return manifest_fault(r, ch == 0 ? "a NUL byte" : "a byte of 0x80 or above");
            }
            if (n == sizeof line - 1) {
                r.line_no++;
                return manifest_fault(r, "160 characters or more");
            }
            line[n++] = static_cast<char>(ch);
        }
    }
    // A file that ends with LF has nothing left over here, so no empty extra line is counted.
    if (n == 0) return true;
    r.line_no++;
    return manifest_line(r, line, n);   // the last line, without its LF
}

// Rule 4 over all entries: ranges present and inside the first 8 MiB, each
// entry inside one of its ranges, no address twice. The fault or null.
static const char* manifest_entries_fault(const std::vector<OverlayManifestEntry>& entries, char* buf, size_t cap)
{
    // Addresses are collected in a list of their own, so sorting them to bring duplicates side by
    // side leaves the entries in file order. They are physical addresses, with the segment bits
    // masked off.
    std::vector<uint32_t> addrs;
    addrs.reserve(entries.size());
    for (const OverlayManifestEntry& e : entries) {
        if (e.range_count < 1) {
            std::snprintf(buf, cap, "entry %08X has no range", e.addr);
            return buf;
        }
        const uint32_t phys = e.addr & 0x1FFFFFFFu;
        bool inside = false;
        for (int i = 0; i < e.range_count; i++) {
            // The sum is taken in 64 bits, so a length near 0xFFFFFFFF cannot wrap round to a
            // small end and pass the bound.
            const uint64_t s = e.range_start[i] & 0x1FFFFFFFu, end = s + e.range_len[i];
            if (s >= 0x800000u || end > 0x800000u) {
                std::snprintf(buf, cap, "entry %08X has a range beyond 8 MiB", e.addr);
                return buf;
            }
            if (phys >= s && phys < end) inside = true;
        }
        if (!inside) {
            std::snprintf(buf, cap, "entry %08X lies in none of its ranges", e.addr);
            return buf;
        }
        addrs.push_back(phys);
    }
    std::sort(addrs.begin(), addrs.end());
    const auto dup = std::adjacent_find(addrs.begin(), addrs.end());
    if (dup == addrs.end()) return nullptr;
    std::snprintf(buf, cap, "two entries at %08X", *dup);
    return buf;
}

// A manifest is read only when it is a regular file of at most
// OVL_MANIFEST_MAX_BYTES, opened without waiting (a FIFO or a link to a
// device in its place must not hold start-up). The bound is far above any
// real manifest: a shard cannot register more than the candidate table's
// 32768 functions, and that many entries with all 16 ranges each, at about
// 20 bytes a line, come to about 11 MiB; real ones are kilobytes.
OverlayManifestEntry* parse_manifest(const char* path, OverlayManifestInfo* info, char* err, size_t err_cap)
{
    OverlayManifestInfo local{};
    OverlayManifestInfo& out = info != nullptr ? *info : local;
    // Reset before anything can fail, so after a refusal the caller finds a count of 0 and not
    // values from an earlier manifest.
    out = OverlayManifestInfo{0, 0, 0, 0, 0x80000000u};
    char why[OVL_PATH_CAP + 128];
    const int fd = psx_overlay_posix_open_regular(path, OVL_MANIFEST_MAX_BYTES, why, sizeof why);
    if (fd < 0) {
        if (err != nullptr && err_cap > 0) std::snprintf(err, err_cap, "%s", why);
        return nullptr;
    }
    if (err != nullptr && err_cap > 0) err[0] = '\0';
    ManifestRead r;
    r.entries.reserve(64);
    const bool lines_ok = manifest_read_lines(fd, r);
    close(fd);
    auto refuse = [&](const char* what) -> OverlayManifestEntry* {
        if (err != nullptr && err_cap > 0) std::snprintf(err, err_cap, "manifest %s refused, %s", path, what);
        return nullptr;
    };
    if (!lines_ok) return refuse(r.fault);
    // Null with err still empty means that the file had no F records; a refusal also returns null
    // but leaves a text in err.
    if (r.entries.empty()) return nullptr;   // no manifest at all
    char what[96];
    if (!man_structurally_valid(&r.entries.back())) {
        std::snprintf(what, sizeof what, "entry %08X fails the structural test", r.entries.back().addr);
        return refuse(what);
    }
    if (const char* fault = manifest_entries_fault(r.entries, what, sizeof what)) return refuse(fault);

    const size_t n = r.entries.size();
    // The capacity is 1024 doubled until the entries fit: 1500 entries get 2048 places. The caller
    // owns the block and releases it with free; places from out.count on are uninitialised.
    size_t cap = 1024;
    while (cap < n) cap *= 2;
    auto* result = static_cast<OverlayManifestEntry*>(std::malloc(cap * sizeof(OverlayManifestEntry)));
    if (result == nullptr) return refuse("no memory for its entries");
    std::memcpy(result, r.entries.data(), n * sizeof(OverlayManifestEntry));
    out.count = static_cast<int32_t>(n);
    out.pair_id = r.pair_id;
    out.has_pair = r.seen_p ? 1 : 0;
    out.provenance = r.provenance;
    out.segment = r.segment;
    return result;
}

//---- delay slots ----------------------------------------------------------------------------------------
static uint32_t ram_word(uint32_t phys)
{
    uint32_t w;
    // memcpy avoids an aliasing or alignment problem with the byte array. There is no bounds check
    // here, so callers must have shown that phys + 4 lies within RAM.
    std::memcpy(&w, g_psx_ram + phys, 4);
    return w;
}

enum InsnClass { INSN_OTHER, INSN_BRANCH, INSN_FAIL };

// Sorts by opcode: JR and JALR (0 with function 8 or 9), the four register-and-zero branches (1)
// and J to BGTZ (2 to 7) are branches. Coprocessor branches and opcodes 20 to 23 fail the whole
// check. For example, 0x03E00008 (jr ra) has opcode 0 and function 8.
static InsnClass classify(uint32_t w)
{
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 63;
    if (op == 0) return funct == 8 || funct == 9 ? INSN_BRANCH : INSN_OTHER;
    if (op == 1) return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? INSN_BRANCH : INSN_FAIL;
    if (op >= 2 && op <= 7) return INSN_BRANCH;
    if (op >= 16 && op <= 19 && rs == 8) return INSN_FAIL;
    if (op >= 20 && op <= 23) return INSN_FAIL;
    return INSN_OTHER;
}

// Whether an instruction may not stand in a delay slot.
static bool bad_in_slot(uint32_t w)
{
    // Refuses exactly the words for which classify gives something other than INSN_OTHER; a change
    // to one has to be made in the other too.
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, funct = w & 63;
    if (op == 0) return funct == 8 || funct == 9;
    if (op >= 1 && op <= 7) return true;
    if (op >= 16 && op <= 19 && rs == 8) return true;
    return op >= 20 && op <= 23;
}

// Returns 1 only if each branch in the ranges has its delay slot inside some range and no branch
// in that slot. Each word is taken as an instruction, so a data word that classifies as a failure
// refuses the whole set.
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, int count)
{
    if (g_psx_ram == nullptr || starts == nullptr || lens == nullptr || count < 1 || count > OVL_MAX_RANGES) return 0;
    const uint64_t ram = g_psx_ram_size;
    // All ranges are checked before any word is read, since the reads below have no bounds test of
    // their own.
    for (int i = 0; i < count; i++) {
        const uint64_t s = starts[i] & 0x1FFFFFFFu;
        if (lens[i] < 4 || (starts[i] & 3) != 0 || (lens[i] & 3) != 0 || s >= ram || s + lens[i] > ram) return 0;
    }
    for (int i = 0; i < count; i++) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        for (uint32_t off = 0; off < lens[i]; off += 4) {
            const uint32_t at = s + off;
            const InsnClass k = classify(ram_word(at));
            if (k == INSN_FAIL) return 0;
            if (k != INSN_BRANCH) continue;
            const uint64_t slot = static_cast<uint64_t>(at) + 4;
            if (slot > 0x7FFFFCu) return 0;
            bool covered = false;
            // The slot may lie in another range than its branch. With a range of 0x20 bytes at
            // 0x10000, a branch in the last word at 0x1001C has its slot at 0x10020, which passes
            // only if another range covers that word.
            for (int j = 0; j < count && !covered; j++) {
                const uint64_t qs = starts[j] & 0x1FFFFFFFu;
                covered = slot >= qs && slot + 4 <= qs + lens[j];
            }
            // covered is tested first: it shows that the slot lies in a checked range, and only
            // then may its word be read.
            if (!covered || bad_in_slot(ram_word(static_cast<uint32_t>(slot)))) return 0;
        }
    }
    return 1;
}
