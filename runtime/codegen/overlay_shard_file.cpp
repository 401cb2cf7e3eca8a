// overlay_shard_file.cpp - a shard's file before it is loaded: the checks
// that come before any of its code runs (its builder's digest among them),
// the marked load, the removal of a damaged shard or one the last start
// crashed in, and the refusals of shards, each named once on standard error
// and kept for the run report.
//
// Called by the shard loader on the overlay start-up worker, the emulation
// thread and the publish thread, and by the image-warm thread; the refusal
// record is the one state shared here, under s_refusal_lock.
//
// Design notes
//  (1) Nothing of a shard runs before its file passed the checks of a BIOS
//      module's (overlay_library_open_checked: the trust rule for the file
//      and its folders up to the cache root, a regular file, ELF headers and
//      every segment in the file) and its ABI tag was read from the file
//      (the exported constant overlay_abi_tag). The library is then loaded
//      through the same descriptor, so the file checked is the file loaded.
//  (2) A shard that was damaged before its digest was written (the digest,
//      (4), is then that of the damaged bytes) can crash the dynamic loader
//      all the same, or crash when its code runs. Its load is marked beside it (psx_overlay_posix_
//      library_load), and so is its first run, from its registration to the
//      return of its first call (overlay_loader.cpp); a crash in its code
//      later leaves that run mark too (psx_native_blame_crash). The start
//      after such a crash finds the mark and removes the shard (library,
//      manifest, resident marker), so its code runs interpreted and the
//      compile job builds it again.
//  (3) A refusal is named on standard error the first time its shard is
//      refused (rescans refuse the same stale shards again and again), by
//      the path of the shard's library, and so is a cache folder refused
//      whole (the trust rule) by its path; the record keeps the first
//      OVERLAY_REFUSALS_KEPT for the run report, which reads it without the
//      lock (a count published after its record is whole).
//  (4) A shard ends in the digest its compile wrote (see
//      psx_codegen_identity.h); one whose bytes no longer have it (a page
//      lost to zeros, a flipped bit since it was built) or that carries none
//      is refused before its library is loaded, whatever its damage would
//      have done (crashed, hung or run on), and, in the cache, removed like a
//      shard that crashed a start, so the compile job builds it again.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "overlay_loader_internal.h"
#include "psx_codegen_identity.h"
#include "psx_overlay.h"

//---- state ---------------------------------------------------------------------------------------------
static constexpr int OVL_REFUSALS_NAMED_CAP = 4096;   // shards named on standard error
static constexpr size_t OVL_REFUSAL_TEXT = OVL_PATH_CAP + 512;

struct OverlayRefusal {
    char path[OVL_PATH_CAP];
    char reason[OVL_REFUSAL_TEXT];
};
static pthread_mutex_t s_refusal_lock = PTHREAD_MUTEX_INITIALIZER;
static uint64_t s_named[OVL_REFUSALS_NAMED_CAP];   // FNV-1a 64 of each named shard's path
static int32_t s_named_n;
static bool s_named_full_said;
static OverlayRefusal s_kept[OVERLAY_REFUSALS_KEPT];
static int32_t s_kept_n;                           // published after the record, see (3)

//---- refusals ------------------------------------------------------------------------------------------
static uint64_t path_hash(const char* p)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (; *p != '\0'; p++) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001B3ull;
    return h;
}

// The refusal of path, named with `lead` before its text.
static void refusal_name(const char* path, const char* lead, const char* text)
{
    if (path == nullptr) path = "";
    const uint64_t h = path_hash(path);
    pthread_mutex_lock(&s_refusal_lock);
    bool seen = false;
    for (int32_t i = 0; i < s_named_n && !seen; i++) seen = s_named[i] == h;
    if (!seen && s_named_n < OVL_REFUSALS_NAMED_CAP) {
        s_named[s_named_n++] = h;
        std::fprintf(stderr, "vandrosel runtime: %s%s\n", lead, text);
        const int32_t k = s_kept_n;
        if (k < OVERLAY_REFUSALS_KEPT) {
            std::snprintf(s_kept[k].path, sizeof s_kept[k].path, "%s", path);
            std::snprintf(s_kept[k].reason, sizeof s_kept[k].reason, "%s", text);
            __atomic_store_n(&s_kept_n, k + 1, __ATOMIC_RELEASE);
        }
    } else if (!seen && !s_named_full_said) {
        s_named_full_said = true;
        std::fprintf(stderr, "vandrosel runtime: more than %d overlay shards refused; the others are not named\n",
                     OVL_REFUSALS_NAMED_CAP);
    }
    pthread_mutex_unlock(&s_refusal_lock);
}

void overlay_refusal_name(const char* path, const char* text) { refusal_name(path, "overlay shard refused: ", text); }

void overlay_folder_refusal_name(const char* folder, const char* text) { refusal_name(folder, "", text); }

void loader_refuse(const char* path, const char* fmt, ...)
{
    char text[OVL_REFUSAL_TEXT];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    loader_log("%s", text);
    overlay_refusal_name(path, text);
}

int32_t overlay_loader_refusal_count(void) { return __atomic_load_n(&s_kept_n, __ATOMIC_ACQUIRE); }

int overlay_loader_refusal(int32_t i, const char** path, const char** reason)
{
    if (i < 0 || i >= overlay_loader_refusal_count()) return 0;
    if (path != nullptr) *path = s_kept[i].path;
    if (reason != nullptr) *reason = s_kept[i].reason;
    return 1;
}

void overlay_refusals_reset_for_tests(void)
{
    pthread_mutex_lock(&s_refusal_lock);
    s_named_n = 0;
    s_named_full_said = false;
    __atomic_store_n(&s_kept_n, 0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&s_refusal_lock);
}

//---- checks and the load -------------------------------------------------------------------------------
// Whether the shard lies under the cache root.
static bool in_cache(const char* path)
{
    size_t n = std::strlen(g_ovl.cache_dir);
    while (n > 1 && g_ovl.cache_dir[n - 1] == '/') n--;
    return n > 0 && std::strncmp(path, g_ovl.cache_dir, n) == 0 && path[n] == '/';
}

// Where the trust chain of a shard's folders ends: the cache root when the
// shard lies under it, else the shard's own folder.
static void chain_root(const char* path, char* out, size_t cap)
{
    if (in_cache(path)) {
        std::snprintf(out, cap, "%s", g_ovl.cache_dir);
        return;
    }
    std::snprintf(out, cap, "%s", path);
    if (std::strchr(out, '/') == nullptr || !overlay_path_cut_last(out)) std::snprintf(out, cap, ".");
}

// The shard's library, manifest and resident marker, see (2) and (4); what
// happened to them, for the refusal's text. fd is the library refused: when
// the name holds another file by now (the compile job published a new one
// meanwhile), that one stays.
static const char* remove_shard(int fd, const char* path)
{
    struct stat refused, named;
    if (fstat(fd, &refused) == 0 && lstat(path, &named) == 0 &&
        (refused.st_dev != named.st_dev || refused.st_ino != named.st_ino))
        return "a new build of it has replaced it meanwhile, which the next start loads";
    char sibling[OVL_PATH_CAP + 16];
    const bool gone = std::remove(path) == 0 || errno == ENOENT;
    for (const char* ext : {".ranges", ".resident"})
        if (cache_sibling_path(path, ext, sibling, sizeof sibling)) std::remove(sibling);
    return gone ? "removed from the cache, its code runs interpreted until it is compiled again"
                : "its folder takes no removal, so it is refused at every start until it is removed; its code runs "
                  "interpreted";
}

int overlay_shard_load_fd(int fd, const char* path, PlatLibrary** lib, OverlayExportFn fn, void* user, char* why,
                          size_t cap)
{
    if (lib != nullptr) *lib = nullptr;
    uint32_t tag = 0;
    const int tag_read = psx_overlay_posix_read_export_object(fd, OVERLAY_EXPORT_ABI_TAG, &tag, sizeof tag);
    if (tag_read < 0 || (fn != nullptr && psx_overlay_posix_list_exports(fd, fn, user) < 0))
        return overlay_say(why, cap, "no dynamic symbol table in %s", path);
    if (tag_read == 0)
        return overlay_say(why, cap, "no %s record in %s -- DLL left to interpreter", OVERLAY_EXPORT_ABI_TAG, path);
    if (tag != PSX_OVERLAY_SHARD_ABI)
        return overlay_say(why, cap,
                           "ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without "
                           "pathname deletion",
                           path, tag, PSX_OVERLAY_SHARD_ABI);
    if (lib == nullptr) return 1;
    char text[OVL_PATH_CAP + 512];
    if (!psx_native_digest_check(fd, text, sizeof text)) {   // see (4)
        overlay_say(why, cap, "%s: %s: %s", path, text,
                    in_cache(path) ? remove_shard(fd, path) : "left to the interpreter");
        overlay_refusal_name(path, why);
        return 0;
    }
    int crashed = PSX_LOAD_LEFT_NONE;
    *lib = psx_overlay_posix_library_load(fd, path, "shard", &crashed, text, sizeof text);
    if (crashed != PSX_LOAD_LEFT_NONE) {
        overlay_say(why, cap, "%s crashed the last start %s: %s", path,
                    crashed == PSX_LOAD_LEFT_LOADING ? "while it was being loaded" : "in its code",
                    remove_shard(fd, path));
        overlay_refusal_name(path, why);   // the image-warm thread too, which sets no last message
        return 0;
    }
    if (*lib == nullptr) return overlay_say(why, cap, "dlopen(%s) failed: %s", path, text);
    return 1;
}

int overlay_shard_open_checked(const char* path, char* why, size_t cap)
{
    char root[OVL_PATH_CAP], text[OVL_PATH_CAP + 512];
    chain_root(path, root, sizeof root);
    bool folder_untrusted = false;
    const int fd = overlay_library_open_checked(path, root, "a shard", text, sizeof text, &folder_untrusted);
    if (fd < 0 && std::strncmp(text, "untrusted: ", 11) == 0)
        overlay_say(why, cap, "overlay cache %s -- shards left to the interpreter", text + 11);
    else if (fd < 0)
        overlay_say(why, cap, "dlopen(%s) failed: %s", path, text);
    return fd;
}

int overlay_shard_open(const char* path, PlatLibrary** lib, OverlayExportFn fn, void* user, char* why, size_t cap)
{
    if (lib != nullptr) *lib = nullptr;
    const int fd = overlay_shard_open_checked(path, why, cap);
    if (fd < 0) return 0;
    const int ok = overlay_shard_load_fd(fd, path, lib, fn, user, why, cap);
    close(fd);
    return ok;
}
