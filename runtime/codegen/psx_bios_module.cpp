// psx_bios_module.cpp - BIOS modules: a retail BIOS dump compiled once into a
// shared library with the build script of overlay_toolchain/, cached beside
// the executable, loaded, checked and registered as a BIOS backend.
//
// Host start-up asks whether modules can be built and whether one is cached,
// and acquires the backend when it validates the BIOS for a launch (the
// launcher's BIOS preparation does the same with a progress callback
// installed). Everything runs on the caller's thread and blocks it until a
// build ends; callers never run two acquisitions at once, so nothing here is
// locked.
//
// Design notes
//  (1) A module is built at most once per image, code-generation hash and
//      module ABI: all three name its cache file, so a build with other
//      semantics never finds a module made for another. A cached module that
//      no longer loads is deleted and built again when building is allowed.
//  (2) The build runs from an argument vector (no shell): a path with spaces
//      or quotes reaches the script as it is. The logged text of the command
//      quotes the paths and is bounded (BM_CMD_CAP), as the player's log
//      shows it.
//  (3) A loaded module stays loaded for the process: its backend record lives
//      in it and the registry keeps the pointer. The two tables its init is
//      handed live as long (the module keeps their addresses).
//  (5) Slot 5 of the host table is what the built-in dispatch loop does for
//      an address it does not run itself: the dirty-RAM dispatch, then the
//      interpreter for ROM and kernel code the translation left out. The
//      module calls it where the built-in loop calls either, so code a
//      module does not carry runs exactly as under the built-in backend.
//  (4) Every failure returns null with one complete reason in the caller's
//      buffer; notes (what was built or loaded, a rejected cached module) go
//      to s_last_msg and the standard output stream.
//  (6) Loading a library runs its constructors, and mapping a segment whose
//      bytes are not all in the file faults (SIGBUS) inside the dynamic
//      loader; so nothing is loaded before the checks of
//      overlay_library_open_checked and file_checked pass: the shard cache's
//      trust rule for the file and its folders up to the cache folder, then
//      the file opened once (a regular file, no symbolic link followed) and
//      its ELF headers, exports and identity record read from that
//      descriptor. The library is then loaded through the same descriptor,
//      so the file checked is the file loaded whatever happens to the path
//      meanwhile.
//  (8) A module damaged before its digest was written (9) passes every
//      check: its dynamic section can still crash the dynamic loader, and
//      its code crash or hang when the BIOS runs it. The load is marked
//      beside the module's file while it runs (psx_overlay_posix_library_
//      load), and so is its first run, from its init until the first vblank
//      with its backend active (psx_native_first_frame; a module never
//      activated stays marked until the process ends normally); a crash in
//      its code after that leaves the run mark too (psx_native_blame_crash),
//      and so does a freeze dump that finds it running (psx_native_blame_
//      freeze). The start after a crash in either finds the mark and refuses the
//      file: a cached module is then deleted and built again like any that
//      fails a check, a module named by its path alone is refused once and
//      tried again at the next start.
//  (7) A cache folder that fails the trust rule is neither read, written
//      nor cleaned: a module there is not loaded, deleted or built, and the
//      acquisition fails naming the folder, which the player must mend.
//      A cached file that fails a check is a file of a folder only its owner
//      writes: it is deleted and built again.
//  (9) A module ends in the digest its build wrote (see
//      psx_codegen_identity.h), checked with the rest of the file before it
//      is loaded: one whose bytes lost a page to zeros or flipped a bit
//      since it was built is refused whatever that damage would do (crash,
//      spin or run on), and a cached one is deleted and built again.
// Sections: state, known images, paths and the toolchain, notes and
// progress, loading, building, acquiring.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "disc/crc32.h"
#include "overlay_loader_internal.h"   // the shard cache's trust rule, ELF reads, descriptor loads
#include "platform/plat_dl.h"
#include "platform/plat_fs.h"
#include "platform/plat_process.h"
#include "psx_bios_backend.h"
#include "psx_bios_hle.h"
#include "psx_bios_module.h"
#include "psx_overlay_loader.h"
#include "psx_code_guards.h"
#include "psx_codegen_host.h"
#include "psx_codegen_identity.h"
#include "psx_diag.h"
#include "psx_dispatch.h"
#include "psx_fntrace.h"
#include "psx_generated.h"
#include "psx_interp.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_mods.h"
#include "psx_scheduler.h"
#include "psx_toolchain_probe.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr size_t BM_PATH_MAX = 1399;          // module path length, characters
static constexpr size_t BM_FOLDER_PATH_MAX = 1199;   // longest path whose folders are created
static constexpr size_t BM_CMD_CAP = 6144;           // the logged build command, bytes with the NUL
static constexpr size_t BM_LINE_MAX = 1024;          // a build output line is cut here
static constexpr size_t BM_SHOWN_MAX = 199;          // progress text shown for a line
static constexpr uint64_t BM_DUMP_MAX_BYTES = 8u << 20;
static constexpr uint32_t BM_IMAGE_BYTES = 0x80000;

static PsxBiosModuleProgressFn s_progress_fn;   // null when nobody listens
static void* s_progress_ctx;
static char s_last_msg[512];                    // the last note, see (4)
// The host table every loaded module was handed: a module keeps its address
// for as long as it runs, so it lives as long as the process, see (3).
static PsxBiosModuleHostCallbacks s_host_table;

//---- known images --------------------------------------------------------------------------------
extern const PsxKnownBiosImage psx_known_bios_images[PSX_KNOWN_BIOS_IMAGE_COUNT] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 0x80000u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 0x80000u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 0x80000u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 0x80000u},
};

// The row of the known image with this identity; null when none.
static const PsxKnownBiosImage* known_row(uint32_t crc32, uint32_t size)
{
    if (size != BM_IMAGE_BYTES) return nullptr;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc32) return &k;
    return nullptr;
}

// Reads the file whole (1 byte to 8 MiB) for its size and CRC-32; false when
// it cannot be read or its size is outside that range.
static bool dump_identity(const char* path, uint32_t* crc32, uint32_t* size)
{
    if (path == nullptr || *path == '\0') return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(BM_DUMP_MAX_BYTES + 1));
    bool ok = false;
    if (bytes != nullptr) {
        const size_t got = std::fread(bytes, 1, BM_DUMP_MAX_BYTES + 1, f);
        if (!std::ferror(f) && got >= 1 && got <= BM_DUMP_MAX_BYTES) {
            *crc32 = crc32_compute(bytes, got);
            *size = static_cast<uint32_t>(got);
            ok = true;
        }
    }
    std::free(bytes);
    std::fclose(f);
    return ok;
}

const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size)
{
    const PsxKnownBiosImage* k = known_row(crc32, size);
    return k != nullptr ? k->label : nullptr;
}

//---- paths and the toolchain ---------------------------------------------------------------------
static bool is_regular_file(const char* path)
{
    PlatFileInfo info{};
    return path != nullptr && *path != '\0' && plat_file_info(path, &info) && info.kind == PLAT_FILE_REGULAR;
}

int psx_bios_module_cache_path(const char* exe_dir, const char* id, uint32_t crc32, char* out, size_t out_size)
{
    if (exe_dir == nullptr || id == nullptr || out == nullptr || out_size == 0) return 0;
    const int n = std::snprintf(out, out_size, PSX_BIOS_MODULE_PATH_FMT, exe_dir, PSX_OVERLAY_ARCH_TAG,
                                static_cast<int>(PSX_BIOS_MODULE_ABI), static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH),
                                static_cast<int>(PSX_OVERLAY_FLAVOUR), id, crc32);
    if (n < 1 || static_cast<size_t>(n) > BM_PATH_MAX || static_cast<size_t>(n) >= out_size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

// What overlay_toolchain/ beside the executable offers.
struct BmToolchain {
    char folder[1024];
    char python[1100];
    char script[1100];
    char recompiler[1100];
    char tcc[1100];      // empty when there is no TinyCC
    char gcc[1100];      // from compiler.txt; empty when it names no existing file
    bool use_gcc;        // else TinyCC
};

// The first line of path without trailing LF, CR and spaces; empty when unreadable.
static void first_line(const char* path, char* out, size_t cap)
{
    out[0] = '\0';
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return;
    if (std::fgets(out, static_cast<int>(cap), f) == nullptr) out[0] = '\0';
    std::fclose(f);
    char* nl = std::strchr(out, '\n');
    if (nl != nullptr) *nl = '\0';
    for (size_t n = std::strlen(out); n > 0 && (out[n - 1] == '\r' || out[n - 1] == ' '); n--) out[n - 1] = '\0';
}

template <size_t N>
static bool fmt_path(char (&dst)[N], const char* fmt, const char* dir)
{
    const int n = std::snprintf(dst, N, fmt, dir);
    return n > 0 && static_cast<size_t>(n) < N;
}

static bool probe_toolchain(const char* exe_dir, BmToolchain* t)
{
    *t = BmToolchain{};
    if (exe_dir == nullptr || *exe_dir == '\0') return false;
    if (!fmt_path(t->folder, "%s/overlay_toolchain", exe_dir)) return false;
    if (!fmt_path(t->python, "%s/python/bin/python3", t->folder) || !is_regular_file(t->python)) return false;
    if (!fmt_path(t->script, "%s/bios_module_build.py", t->folder) || !is_regular_file(t->script)) return false;
    if (!fmt_path(t->recompiler, "%s/vandrosel-bios", t->folder) || !is_regular_file(t->recompiler)) return false;
    if (!fmt_path(t->tcc, "%s/tcc/tcc", t->folder) || !is_regular_file(t->tcc)) t->tcc[0] = '\0';
    char txt[1100];
    if (fmt_path(txt, "%s/compiler.txt", t->folder)) {
        first_line(txt, t->gcc, sizeof t->gcc);
        if (!is_regular_file(t->gcc)) t->gcc[0] = '\0';
    }
    t->use_gcc = t->gcc[0] != '\0' || autocompile_toolchain_available() != 0;
    return t->use_gcc || t->tcc[0] != '\0';
}

int psx_bios_module_supported(const char* exe_dir)
{
    BmToolchain t;
    return psx_bios_bundled() != nullptr && exe_dir != nullptr && *exe_dir != '\0' && probe_toolchain(exe_dir, &t)
               ? 1
               : 0;
}

// A mark beside the module: a crash left it (the module is built again), or
// another program holds it at this moment.
static bool marked(const char* path)
{
    char mark[BM_PATH_MAX + 32];
    for (const char* suffix : {PSX_LOAD_MARK_SUFFIX, PSX_RUN_MARK_SUFFIX}) {
        PlatFileInfo info{};
        if (psx_overlay_posix_mark_path(path, suffix, mark, sizeof mark) && plat_file_info(mark, &info) &&
            info.kind != PLAT_FILE_NONE)
            return true;
    }
    return false;
}

// Whether the module at path still has the digest its build wrote, see (9):
// one that does not is built again.
static bool digest_holds(const char* path)
{
    const int fd = psx_overlay_posix_open_regular(path, 0, nullptr, 0);
    if (fd < 0) return false;
    const int ok = psx_native_digest_check(fd, nullptr, 0);
    close(fd);
    return ok == 1;
}

// The registered backend whose image has this identity; null when none.
static const PsxBiosBackend* registered_image(uint32_t crc32)
{
    for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b != nullptr && b->image != nullptr && b->image->crc32 == crc32 && b->image->size == BM_IMAGE_BYTES)
            return b;
    }
    return nullptr;
}

int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir)
{
    uint32_t crc = 0, size = 0;
    if (!dump_identity(bios_path, &crc, &size)) return 0;
    const PsxKnownBiosImage* k = known_row(crc, size);
    if (k != nullptr && registered_image(crc) != nullptr) return 1;   // loaded already (its own marks are held)
    char path[BM_PATH_MAX + 1];
    const bool ready = k != nullptr && psx_bios_module_cache_path(exe_dir, k->id, crc, path, sizeof path) &&
                       is_regular_file(path) && !marked(path) && digest_holds(path);
    return ready ? 1 : 0;
}

//---- notes and progress --------------------------------------------------------------------------
static void put_msg(char* msg, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static void put_msg(char* msg, size_t cap, const char* fmt, ...)
{
    if (msg == nullptr || cap == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, cap, fmt, ap);
    va_end(ap);
}

static void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void note(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s_last_msg);
    std::fflush(stdout);
}

const char* psx_bios_module_last_message(void) { return s_last_msg; }

void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* ctx)
{
    s_progress_fn = fn;
    s_progress_ctx = fn != nullptr ? ctx : nullptr;
}

static void progress(float fraction, const char* text)
{
    if (s_progress_fn != nullptr) s_progress_fn(s_progress_ctx, fraction, text);
}

static bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// One line of the build's output as progress: the fraction its prefix
// stands for (-1: none) and, for four prefixes, a fixed text.
static void report_line(const char* line)
{
    while (*line == ' ') line++;
    if (*line == '\0' || *line == '\r' || std::strstr(line, "opcode 0x2F") != nullptr) return;
    static const struct {
        const char* prefix;
        float fraction;
        const char* shown;   // null: the line itself
    } k_steps[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"self-check:", 0.90f, "Checking the built backend\xE2\x80\xA6"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    float fraction = -1.0f;
    const char* shown = nullptr;
    for (const auto& s : k_steps)
        if (starts_with(line, s.prefix)) {
            fraction = s.fraction;
            shown = s.shown;
            break;
        }
    if (s_progress_fn == nullptr) return;
    char text[BM_SHOWN_MAX + 1];
    if (shown == nullptr) {
        size_t n = std::strcspn(line, "\r\n");
        if (n > BM_SHOWN_MAX) n = BM_SHOWN_MAX;
        std::memcpy(text, line, n);
        text[n] = '\0';
        shown = text;
    }
    progress(fraction, shown);
}

//---- loading -------------------------------------------------------------------------------------
#define BM_FN(f) reinterpret_cast<PsxShardFn>(&(f))

// Slot 5, see (5). The module's own code goes on once it returns.
static int module_miss_dispatch(CPUState* ctx, uint32_t address, uint32_t ret)
{
    const int handled = dirty_ram_dispatch(ctx, address, ret) || psx_interp_module_miss(ctx, address, ret);
    psx_interp_note_left();
    return handled;
}

void psx_bios_module_fill_callbacks(PsxBiosModuleHostCallbacks* out)
{
    if (out == nullptr) return;
    *out = PsxBiosModuleHostCallbacks{};
    out->size = sizeof(PsxBiosModuleHostCallbacks);
    out->arith_overflow = BM_FN(psx_arith_overflow);
    out->break_trap = BM_FN(psx_break);
    out->unaligned_access = BM_FN(psx_unaligned_access);
    out->rfe_escape_check = BM_FN(psx_rfe_escape_check);
    out->dirty_ram_dispatch = BM_FN(module_miss_dispatch);
    out->dirty_ram_is_dirty = BM_FN(dirty_ram_is_dirty);
    out->dirty_ram_text_native_ok = BM_FN(dirty_ram_text_native_ok);
    out->kernel_bless_dispatchable = BM_FN(psx_kernel_bless_dispatchable);
    out->game_address_in_text = BM_FN(psx_game_address_in_text);
    out->fntrace_is_game_started = BM_FN(fntrace_is_game_started);
    out->fntrace_record = BM_FN(fntrace_record);
    out->trace_dispatch = BM_FN(debug_server_trace_dispatch);
    out->log_probe = BM_FN(debug_server_log_probe);
    out->segment_miss_record_kind = BM_FN(psx_segment_miss_record_kind);
    out->bios_hle_hook = &g_psx_bios_hle_hook;
    out->dispatch_depth = &g_psx_dispatch_depth;
    out->dispatch_static_hits = &g_dispatch_static_hits;
    out->debug_current_func_addr = &g_debug_current_func_addr;
    out->bail_flattened = &g_psx_bail_flattened;
    out->ram_mask = &g_psx_ram_mask;
    out->frame_count = &s_frame_count;
    out->mod_guest_functions = &g_psx_mod_guest_functions;
    out->mod_dispatch_guest_function = BM_FN(psx_mod_dispatch_guest_function);
}

// Fails the load: the reason in msg, the library unloaded.
static const PsxBiosBackend* load_fail(PlatLibrary* lib, char* msg, size_t cap, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
static const PsxBiosBackend* load_fail(PlatLibrary* lib, char* msg, size_t cap, const char* fmt, ...)
{
    if (msg != nullptr && cap > 0) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(msg, cap, fmt, ap);
        va_end(ap);
    }
    psx_overlay_posix_library_close(lib);
    return nullptr;
}

//---- checks before a load, see (6) ---------------------------------------------------------------
// The folder holding path ("." for a bare name); false when it does not fit.
static bool folder_of(const char* path, char* out, size_t cap)
{
    const int n = std::snprintf(out, cap, "%s", path);
    if (n < 0 || static_cast<size_t>(n) >= cap) return false;
    if (std::strchr(out, '/') == nullptr || !overlay_path_cut_last(out)) std::snprintf(out, cap, ".");
    return true;
}

static bool named(const char* path, const char* name)
{
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

// Where the trust chain of a module's folder ends: the nearest folder named
// "cache" at or above it, else the folder itself.
static void chain_root(const char* folder, char* root, size_t cap)
{
    std::snprintf(root, cap, "%s", folder);
    do {
        if (named(root, "cache")) return;
    } while (overlay_path_cut_last(root));
    std::snprintf(root, cap, "%s", folder);
}

static void count_module_export(const char* name, void* user)
{
    static const char* const k_exports[] = {"psx_bios_module_abi", "psx_bios_module_codegen_hash",
                                            "psx_bios_module_init", "psx_bios_module_backend"};
    for (unsigned i = 0; i < 4; i++)
        if (std::strcmp(name, k_exports[i]) == 0) *static_cast<unsigned*>(user) |= 1u << i;
}

// What is read of the open module, whose headers were checked, before it is
// loaded: false with the reason in msg.
static bool file_checked(int fd, char* msg, size_t cap)
{
    unsigned found = 0;
    if (psx_overlay_posix_list_exports(fd, count_module_export, &found) < 0) {
        put_msg(msg, cap, "not a BIOS module (no readable dynamic symbol table)");
        return false;
    }
    if (found != 0xFu) {
        put_msg(msg, cap, "not a BIOS module (exports missing)");
        return false;
    }
    PsxBiosModuleIdentity id{};
    if (psx_overlay_posix_read_export_object(fd, PSX_BIOS_MODULE_IDENTITY_EXPORT, &id, sizeof id) != 1) {
        put_msg(msg, cap, "not a BIOS module (no %s record in the file)", PSX_BIOS_MODULE_IDENTITY_EXPORT);
        return false;
    }
    if (id.abi != PSX_BIOS_MODULE_ABI) {
        put_msg(msg, cap, "ABI tag %08x != host %08x", id.abi, PSX_BIOS_MODULE_ABI);
        return false;
    }
    if (id.codegen_hash != PSX_OVERLAY_CODEGEN_HASH) {
        put_msg(msg, cap, "codegen hash %08x != host %08x", id.codegen_hash,
                static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH));
        return false;
    }
    char why[160];
    if (!psx_native_digest_check(fd, why, sizeof why)) {   // see (9)
        put_msg(msg, cap, "%s", why);
        return false;
    }
    return true;
}

//---- first frames, see (8) -------------------------------------------------------------------------
// The modules loaded whose BIOS has not yet run a frame, with the library
// whose run mark is held (one per registry slot at most).
struct BmFrameTrial {
    const PsxBiosBackend* backend;
    PlatLibrary* lib;
};
static BmFrameTrial s_frame_trials[8];
int32_t g_psx_native_frame_trials;   // entries of s_frame_trials in use

static void frame_trial_add(const PsxBiosBackend* b, PlatLibrary* lib)
{
    if (g_psx_native_frame_trials >= static_cast<int32_t>(sizeof s_frame_trials / sizeof s_frame_trials[0])) {
        psx_native_trial_pass(lib);   // cannot be watched: unmarked like a module loaded where no mark can be made
        return;
    }
    s_frame_trials[g_psx_native_frame_trials++] = BmFrameTrial{b, lib};
}

void psx_bios_module_reset_for_tests(void)
{
    while (g_psx_native_frame_trials > 0) psx_native_trial_pass(s_frame_trials[--g_psx_native_frame_trials].lib);
}

void psx_native_first_frame(void)
{
    for (int32_t i = 0; i < g_psx_native_frame_trials;) {
        if (s_frame_trials[i].backend != psx_bios_active) {
            i++;   // not run yet: it stays marked until it has run, or the process ends
            continue;
        }
        psx_native_trial_pass(s_frame_trials[i].lib);
        s_frame_trials[i] = s_frame_trials[--g_psx_native_frame_trials];
    }
}

//---- loading ---------------------------------------------------------------------------------------
// Checks, loads and registers the module at path, whose folders are trusted
// up to root, see (6).
static const PsxBiosBackend* load_module(const char* path, const char* root, char* msg, size_t msg_size,
                                         bool* folder_untrusted)
{
    const int fd = overlay_library_open_checked(path, root, "a module", msg, msg_size, folder_untrusted);
    if (fd == -2) put_msg(msg, msg_size, "module file missing");
    if (fd < 0) return nullptr;
    char why[512] = "";
    PlatLibrary* lib = nullptr;
    if (file_checked(fd, msg, msg_size)) {
        int crashed = PSX_LOAD_LEFT_NONE;
        lib = psx_overlay_posix_library_load(fd, path, "BIOS module", &crashed, why, sizeof why);
        if (crashed == PSX_LOAD_LEFT_LOADING) put_msg(msg, msg_size, "the last start crashed while loading it");
        else if (crashed == PSX_LOAD_LEFT_RUNNING) put_msg(msg, msg_size, "the last start crashed in its code");
        else if (lib == nullptr) put_msg(msg, msg_size, "dlopen failed (%s)", why);
    }
    close(fd);
    if (lib == nullptr) return nullptr;
    // Its code runs from here on (init, then the BIOS): marked until the
    // BIOS ran its first frame, see (8).
    const int first_run = psx_native_trial_begin(lib, path, "BIOS module");
    auto abi = reinterpret_cast<PsxBiosModuleAbiFn>(plat_dl_symbol(lib, "psx_bios_module_abi", nullptr, 0));
    auto hash = reinterpret_cast<PsxBiosModuleHashFn>(plat_dl_symbol(lib, "psx_bios_module_codegen_hash", nullptr, 0));
    auto init = reinterpret_cast<PsxBiosModuleInitFn>(plat_dl_symbol(lib, "psx_bios_module_init", nullptr, 0));
    auto backend_fn = reinterpret_cast<PsxBiosModuleBackendFn>(plat_dl_symbol(lib, "psx_bios_module_backend", nullptr, 0));
    if (abi == nullptr || hash == nullptr || init == nullptr || backend_fn == nullptr)
        return load_fail(lib, msg, msg_size, "not a BIOS module (exports missing)");
    // The exports must say what the record said.
    if (const uint32_t a = abi(); a != PSX_BIOS_MODULE_ABI)
        return load_fail(lib, msg, msg_size, "ABI tag %08x != host %08x", a, PSX_BIOS_MODULE_ABI);
    if (const uint32_t h = hash(); h != PSX_OVERLAY_CODEGEN_HASH)
        return load_fail(lib, msg, msg_size, "codegen hash %08x != host %08x", h,
                         static_cast<unsigned>(PSX_OVERLAY_CODEGEN_HASH));
    psx_bios_module_fill_callbacks(&s_host_table);
    if (init(overlay_loader_callbacks(), &s_host_table) == 0)
        return load_fail(lib, msg, msg_size, "module init refused the callback tables");
    const PsxBiosBackend* b = backend_fn();
    if (b == nullptr || b->image == nullptr || b->dispatch == nullptr || b->dispatch_call == nullptr)
        return load_fail(lib, msg, msg_size, "module descriptor incomplete");
    if (psx_bios_register(b) == 0) return load_fail(lib, msg, msg_size, "backend registry full");
    if (auto count = reinterpret_cast<PsxBiosModuleCountInsnsFn>(
            plat_dl_symbol(lib, "psx_bios_module_count_insns", nullptr, 0)))
        count(&g_psx_generated_insns);
    if (first_run) frame_trial_add(b, lib);
    note("loaded %s (%s, CRC %08X)", path, b->image->image_id != nullptr ? b->image->image_id : "?", b->image->crc32);
    return b;   // lib stays loaded, see (3)
}

const PsxBiosBackend* psx_bios_module_load(const char* path, char* msg, size_t msg_size)
{
    char folder[BM_PATH_MAX + 1], root[BM_PATH_MAX + 1];
    if (path == nullptr || *path == '\0') return load_fail(nullptr, msg, msg_size, "module file missing");
    if (!folder_of(path, folder, sizeof folder)) return load_fail(nullptr, msg, msg_size, "module path too long");
    chain_root(folder, root, sizeof root);
    bool folder_untrusted = false;
    return load_module(path, root, msg, msg_size, &folder_untrusted);
}

//---- building ------------------------------------------------------------------------------------
// Creates each folder of path: every prefix that ends before a '/' or '\'.
static bool make_folders(const char* path)
{
    const size_t n = std::strlen(path);
    if (n > BM_FOLDER_PATH_MAX) return false;
    char prefix[BM_FOLDER_PATH_MAX + 1];
    for (size_t i = 1; i < n; i++) {
        if (path[i] != '/' && path[i] != '\\') continue;
        std::memcpy(prefix, path, i);
        prefix[i] = '\0';
        // Writable by the owner alone whatever the umask, so the cache
        // passes the trust rule at the next start; an existing folder is
        // fine, and a failure shows when the script writes.
        mkdir(prefix, 0755);
    }
    return true;
}

// The build's argument vector and the logged text of the same command, see (2).
struct BmCommand {
    const char* argv[20];
    char text[BM_CMD_CAP];
};

static bool compose_command(const BmToolchain& t, const char* bios_path, const char* id, const char* module_path,
                            BmCommand* c)
{
    int n = 0;
    auto arg = [&](const char* a) { c->argv[n++] = a; };
    arg(t.python);
    arg(t.script);
    arg("--dump"), arg(bios_path);
    arg("--toolchain"), arg(t.folder);
    arg("--stem"), arg(id);
    arg("--out"), arg(module_path);
    arg("--flavor"), arg("0");
    arg("--arch-abi"), arg(PSX_OVERLAY_ARCH_TAG);
    arg("--compiler"), arg(t.use_gcc ? "gcc" : "tcc");
    const char* tail_opt = nullptr;
    const char* tail_path = nullptr;
    if (!t.use_gcc) tail_opt = "--tcc", tail_path = t.tcc;
    else if (t.gcc[0] != '\0') tail_opt = "--gcc", tail_path = t.gcc;
    if (tail_opt != nullptr) arg(tail_opt), arg(tail_path);
    c->argv[n] = nullptr;
    const int len = std::snprintf(c->text, sizeof c->text,
                                  "\"%s\" \"%s\" --dump \"%s\" --toolchain \"%s\" --stem %s --out \"%s\" --flavor 0 "
                                  "--arch-abi %s --compiler %s",
                                  t.python, t.script, bios_path, t.folder, id, module_path, PSX_OVERLAY_ARCH_TAG,
                                  t.use_gcc ? "gcc" : "tcc");
    if (len < 0 || static_cast<size_t>(len) >= sizeof c->text) return false;
    if (tail_opt == nullptr) return true;
    const size_t room = sizeof c->text - static_cast<size_t>(len);
    const int more = std::snprintf(c->text + len, room, " %s \"%s\"", tail_opt, tail_path);
    return more >= 0 && static_cast<size_t>(more) < room;
}

// Feeds a chunk of output to the line splitter: complete lines (and lines
// cut at BM_LINE_MAX) go to report_line.
struct BmLines {
    char line[BM_LINE_MAX + 1];
    size_t len;
};
static void feed(BmLines* l, const char* data, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (data[i] == '\n' || l->len == BM_LINE_MAX) {
            l->line[l->len] = '\0';
            report_line(l->line);
            l->len = 0;
            if (data[i] == '\n') continue;
        }
        l->line[l->len++] = data[i];
    }
}

// Runs the build and returns its exit code; -1 when it could not be started.
static int run_build(const BmCommand& c)
{
    PlatSpawnOptions opt{};
    opt.argv = c.argv;
    opt.output = PLAT_OUTPUT_PIPE;
    opt.lower_priority = true;
    char err[512] = "";
    PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
    if (p == nullptr) {
        std::printf("psx_bios_module: %s\n", err);
        return -1;
    }
    static BmLines s_lines;   // 1 KiB; one build at a time
    s_lines.len = 0;
    char chunk[511];
    long got;
    while ((got = plat_process_read(p, chunk, sizeof chunk)) > 0) {
        std::fwrite(chunk, 1, static_cast<size_t>(got), stdout);
        std::fflush(stdout);
        feed(&s_lines, chunk, static_cast<size_t>(got));
    }
    if (s_lines.len > 0) {
        s_lines.line[s_lines.len] = '\0';
        report_line(s_lines.line);
    }
    int code = -1;
    if (plat_process_wait(p, -1, &code) != 1) code = -1;
    plat_process_close(p);
    return code;
}

//---- acquiring -----------------------------------------------------------------------------------
// A cache folder failed the trust rule: nothing there is used, see (7).
static const PsxBiosBackend* untrusted_cache(char* err, size_t err_cap, const char* why)
{
    const char* what = std::strncmp(why, "untrusted: ", 11) == 0 ? why + 11 : why;
    put_msg(err, err_cap, "BIOS module cache not used: %s (fix the folder's owner or permissions)", what);
    return nullptr;
}

const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int build_allowed, char* err,
                                              size_t err_cap)
{
    if (psx_bios_bundled() == nullptr) {
        put_msg(err, err_cap, "no bundled backend (setup host)");
        return nullptr;
    }
    uint32_t crc = 0, size = 0;
    if (!dump_identity(bios_path, &crc, &size)) {
        put_msg(err, err_cap, "cannot read the BIOS file");
        return nullptr;
    }
    const PsxKnownBiosImage* k = known_row(crc, size);
    if (k == nullptr) {
        put_msg(err, err_cap, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    if (const PsxBiosBackend* b = registered_image(crc)) return b;
    char module[BM_PATH_MAX + 1];
    if (!psx_bios_module_cache_path(exe_dir, k->id, crc, module, sizeof module)) {
        put_msg(err, err_cap, "cache path too long");
        return nullptr;
    }
    // The cache's folders, those there already, before anything in them is
    // read, deleted or built, see (7).
    char root[BM_PATH_MAX + 16], folder[BM_PATH_MAX + 1], why[BM_PATH_MAX + 200];
    std::snprintf(root, sizeof root, "%s/cache", exe_dir);
    folder_of(module, folder, sizeof folder);
    if (!overlay_cache_chain_trusted(folder, root, true, why, sizeof why)) return untrusted_cache(err, err_cap, why);
    struct stat there;
    if (lstat(module, &there) == 0) {   // any file there is checked, see (1)
        bool folder_untrusted = false;
        if (const PsxBiosBackend* b = load_module(module, root, why, sizeof why, &folder_untrusted)) return b;
        if (folder_untrusted) return untrusted_cache(err, err_cap, why);
        note("cached module %s rejected: %s (rebuilding)", module, why);
        std::remove(module);
    }
    if (!build_allowed) {
        put_msg(err, err_cap, "not built yet");
        return nullptr;
    }
    static BmToolchain s_tc;   // large records: one acquisition at a time
    if (!probe_toolchain(exe_dir, &s_tc)) {
        put_msg(err, err_cap, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    make_folders(module);
    if (!overlay_cache_chain_trusted(folder, root, false, why, sizeof why)) return untrusted_cache(err, err_cap, why);
    static BmCommand s_cmd;
    if (!compose_command(s_tc, bios_path, k->id, module, &s_cmd)) {
        put_msg(err, err_cap, "build command too long");
        return nullptr;
    }
    const char* compiler = s_tc.use_gcc ? "gcc" : "tcc";
    note("building %s backend from %s with %s (one-time; this can take a while)", k->id, bios_path, compiler);
    progress(0.02f, "Starting the BIOS build\xE2\x80\xA6");
    std::printf("psx_bios_module: %s\n", s_cmd.text);
    std::fflush(stdout);
    const int code = run_build(s_cmd);
    if (code != 0) {
        put_msg(err, err_cap, "bios_module_build.py exited %d (see log above)", code);
        return nullptr;
    }
    if (!is_regular_file(module)) {
        put_msg(err, err_cap, "builder reported success but wrote no module");
        return nullptr;
    }
    bool folder_untrusted = false;
    if (const PsxBiosBackend* b = load_module(module, root, why, sizeof why, &folder_untrusted)) return b;
    put_msg(err, err_cap, "freshly built module rejected: %s", why);
    return nullptr;
}
