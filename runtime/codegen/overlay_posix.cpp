// overlay_posix.cpp - the overlay loader's platform layer on Linux: folder
// listing, opening the cache's files without blocking (a FIFO or a device
// under a shard's name must not hold the loader), the marks of the shards
// this process has loaded (record locks the compile script respects when it
// removes old shards), library loading (every symbol bound at once, private
// to the handle) under the marks of a load and of a run, the address ranges
// of the native code loaded, and what is read of a shared object from the
// file itself so that a library can be checked before any of its code (its
// constructors) runs: the digest its builder wrote, its ELF and program
// headers (every segment's bytes in the file), the walk of its dynamic symbol
// table and the bytes of an exported data object.
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disc/psx_sha256.h"
#include "overlay_loader_internal.h"
#include "platform/plat_crash.h"
#include "platform/plat_fs.h"
#include "psx_codegen_identity.h"
#include "psx_overlay.h"

struct FolderCtx {
    int (*fn)(const char*, void*);
    void* user;
};

int psx_overlay_posix_scan_cache_dir(const char* folder, int (*fn)(const char* name, void* user), void* user)
{
    if (folder == nullptr || fn == nullptr) return -1;
    FolderCtx c{fn, user};
    return plat_list_folder(
        folder,
        [](const char* name, bool is_folder, void* u) {
            FolderCtx* fc = static_cast<FolderCtx*>(u);
            return is_folder ? 1 : fc->fn(name, fc->user);
        },
        &c);
}

// Opening for reading never waits (O_NONBLOCK: a FIFO with no writer opens
// at once, where a plain open would wait for one), and the descriptor is
// handed out only for a regular file; O_NONBLOCK changes nothing for the
// reads of one.
int psx_overlay_posix_open_regular(const char* path, uint64_t max_bytes, char* err, size_t cap)
{
    if (err != nullptr && cap > 0) err[0] = '\0';
    if (path == nullptr) return -1;
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (err != nullptr && cap > 0 && errno != ENOENT)
            std::snprintf(err, cap, "%s cannot be opened: %s", path, std::strerror(errno));
        return -1;
    }
    struct stat st;
    const char* why = nullptr;
    char size_why[96];
    if (fstat(fd, &st) != 0) {
        why = "cannot be examined";
    } else if (!S_ISREG(st.st_mode)) {
        why = S_ISFIFO(st.st_mode)  ? "is a FIFO, not a regular file"
              : S_ISCHR(st.st_mode) ? "is a character device, not a regular file"
              : S_ISBLK(st.st_mode) ? "is a block device, not a regular file"
              : S_ISDIR(st.st_mode) ? "is a folder, not a regular file"
                                    : "is not a regular file";
    } else if (max_bytes != 0 && static_cast<uint64_t>(st.st_size) > max_bytes) {
        std::snprintf(size_why, sizeof size_why, "holds %llu bytes, more than the %llu it may",
                      static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(max_bytes));
        why = size_why;
    }
    if (why == nullptr) return fd;
    if (err != nullptr && cap > 0) std::snprintf(err, cap, "%s %s", path, why);
    close(fd);
    return -1;
}

void* psx_overlay_posix_library_symbol(PlatLibrary* lib, const char* name)
{
    return lib != nullptr ? plat_dl_symbol(lib, name, nullptr, 0) : nullptr;
}

//---- loading through an open descriptor ---------------------------------------------------------------
// A library opened through its descriptor is loaded by the name
// "/proc/self/fd/N", so the file checked is the file mapped. The dynamic
// loader matches a new name against the names of loaded libraries before it
// opens anything, and descriptor numbers are reused: every library loaded
// this way therefore gets a name no other loaded one has, the same
// descriptor path spelled with a distinct number of slashes in four places
// (a code 0..65535, four hexadecimal digits), and the code is free again
// when the library is closed. Codes are handed out in rotation, not lowest
// first: the dynamic loader also remembers every name a loaded library was
// opened by (a second open of the same file returns the first handle and
// adds the new name), so a name freed by a close may still belong to a
// library that stays loaded, and reusing it at once with the same
// descriptor number would hand back that library instead of the new file.
static constexpr int k_fd_codes = 65536;
static pthread_mutex_t s_fd_lock = PTHREAD_MUTEX_INITIALIZER;
static uint32_t s_fd_code_used[k_fd_codes / 32];
static int s_fd_code_next;   // where the rotation goes on
struct FdLibrary {
    PlatLibrary* lib;
    int code;
};
static std::vector<FdLibrary>* s_fd_libs;   // allocated on first use

static int fd_code_take(void)
{
    for (int i = 0; i < k_fd_codes; i++) {
        const int code = (s_fd_code_next + i) % k_fd_codes;
        if ((s_fd_code_used[code / 32] & (1u << (code % 32))) == 0) {
            s_fd_code_used[code / 32] |= 1u << (code % 32);
            s_fd_code_next = (code + 1) % k_fd_codes;
            return code;
        }
    }
    return -1;
}

static void slashes(std::string& out, int digit) { out.append(static_cast<size_t>(digit) + 1, '/'); }

PlatLibrary* psx_overlay_posix_library_open_fd(int fd, char* err, size_t cap)
{
    if (fd < 0) return nullptr;
    pthread_mutex_lock(&s_fd_lock);
    if (s_fd_libs == nullptr) s_fd_libs = new std::vector<FdLibrary>();
    const int code = fd_code_take();
    PlatLibrary* lib = nullptr;
    if (code >= 0) {
        std::string name = "/proc";
        slashes(name, (code >> 12) & 15);
        name += "self";
        slashes(name, (code >> 8) & 15);
        name += "fd";
        slashes(name, (code >> 4) & 15);
        name += ".";
        slashes(name, code & 15);
        name += std::to_string(fd);
        lib = plat_dl_open(name.c_str(), err, cap);
        if (lib != nullptr)
            s_fd_libs->push_back(FdLibrary{lib, code});
        else
            s_fd_code_used[code / 32] &= ~(1u << (code % 32));
    } else if (err != nullptr && cap > 0) {
        std::snprintf(err, cap, "too many libraries loaded through descriptors");
    }
    pthread_mutex_unlock(&s_fd_lock);
    return lib;
}

//---- where loaded native code lies ---------------------------------------------------------------------
// The address range of every shard and BIOS module loaded, so a fatal
// signal's handler can tell that the faulting code is one of them (it reads
// the records lock-free: a record is published by its state, written last;
// s_code_n only grows).
static constexpr int k_native_code_cap = 8192;
struct NativeCode {
    int32_t state;              // 0 free, 1 being written, 2 live
    const char* kind;
    PlatLibrary* lib;
    uint64_t lo, hi;
};
static NativeCode s_code[k_native_code_cap];
static int32_t s_code_n;
static pthread_mutex_t s_code_lock = PTHREAD_MUTEX_INITIALIZER;

static void native_code_note(PlatLibrary* lib, const char* kind)
{
    uint64_t lo = 0, hi = 0;
    if (!plat_dl_extent(lib, &lo, &hi)) return;
    pthread_mutex_lock(&s_code_lock);
    int i = 0;
    while (i < s_code_n && __atomic_load_n(&s_code[i].state, __ATOMIC_ACQUIRE) != 0) i++;
    if (i < k_native_code_cap) {
        __atomic_store_n(&s_code[i].state, 1, __ATOMIC_RELEASE);
        s_code[i].kind = kind;
        s_code[i].lib = lib;
        s_code[i].lo = lo;
        s_code[i].hi = hi;
        __atomic_store_n(&s_code[i].state, 2, __ATOMIC_RELEASE);
        if (i == s_code_n) __atomic_store_n(&s_code_n, i + 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&s_code_lock);
}

static void native_code_forget(PlatLibrary* lib)
{
    pthread_mutex_lock(&s_code_lock);
    for (int i = 0; i < s_code_n; i++)
        if (__atomic_load_n(&s_code[i].state, __ATOMIC_ACQUIRE) == 2 && s_code[i].lib == lib)
            __atomic_store_n(&s_code[i].state, 0, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&s_code_lock);
}

// The live record whose range holds address; null when none does (lock-free).
static const NativeCode* native_code_record_at(uint64_t address)
{
    const int32_t n = __atomic_load_n(&s_code_n, __ATOMIC_ACQUIRE);
    for (int32_t i = 0; i < n; i++) {
        const NativeCode& c = s_code[i];
        if (__atomic_load_n(&c.state, __ATOMIC_ACQUIRE) == 2 && address >= c.lo && address < c.hi) return &c;
    }
    return nullptr;
}

int psx_native_code_index(uint64_t address)
{
    const NativeCode* c = native_code_record_at(address);
    return c != nullptr ? static_cast<int>(c - s_code) : -1;
}

int psx_native_code_at(uint64_t address, const char** kind)
{
    const NativeCode* c = native_code_record_at(address);
    if (c != nullptr && kind != nullptr) *kind = c->kind;
    return c != nullptr ? 1 : 0;
}

void psx_overlay_posix_library_close(PlatLibrary* lib)
{
    if (lib == nullptr) return;
    psx_native_trial_pass(lib);   // its code will not run: the first run ends unrun
    native_code_forget(lib);
    pthread_mutex_lock(&s_fd_lock);
    if (s_fd_libs != nullptr)
        for (size_t i = 0; i < s_fd_libs->size(); i++)
            if ((*s_fd_libs)[i].lib == lib) {
                const int code = (*s_fd_libs)[i].code;
                s_fd_code_used[code / 32] &= ~(1u << (code % 32));
                (*s_fd_libs)[i] = s_fd_libs->back();
                s_fd_libs->pop_back();
                break;
            }
    pthread_mutex_unlock(&s_fd_lock);
    plat_dl_close(lib);
}

//---- marked loads and first runs ----------------------------------------------------------------------
// A library built damaged (its digest, checked before the load, is then the
// damaged bytes') can crash the dynamic loader while it maps the file, and
// its code crash when it first runs, whatever was checked before; without a
// trace the next start would load it again and crash the same way.
// So every shard and BIOS module is loaded under a mark beside its file
// (plat_mark_take: a mark a crashed program left is told from one a running
// program holds), and once loaded it runs under a second mark, the run
// mark, until its code has run a first stretch (psx_native_trial_begin ..
// _pass: a BIOS module its first frame, a shard its first call); a crash in
// its code after that leaves the run mark all the same (psx_native_blame_
// crash). A slot names the library for the run report meanwhile. A slot's
// state is SLOT_FREE, SLOT_FILLING while one thread fills it (or ends it),
// then SLOT_LOADING or SLOT_FIRST_RUN, and SLOT_BLAMED once a freeze dump
// blamed the library in its first run (its mark is then held until the
// process ends, and left by it). The report and the fatal signal's handler
// read the slots lock-free; the lock only orders the threads that begin and
// end first runs.
enum : int32_t { SLOT_FREE = 0, SLOT_FILLING = 1, SLOT_LOADING = 2, SLOT_FIRST_RUN = 3, SLOT_BLAMED = 4 };
struct NativeLoadingSlot {
    int32_t state;
    const char* kind;
    uint64_t thread;            // loading: the thread the dynamic loader runs on
    PlatLibrary* lib;           // first run: the library
    PlatMark* mark;             // first run: its mark, held
    int32_t marked;             // 1 when the mark of this stage is held (a load may go unmarked)
    char path[OVL_PATH_CAP];
};
static NativeLoadingSlot s_loading[PSX_NATIVE_LOADING_SLOTS];
static pthread_mutex_t s_trial_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t s_trial_exit_once = PTHREAD_ONCE_INIT;

static int loading_begin(const char* kind, const char* path, int32_t stage, bool marked)
{
    for (int i = 0; i < PSX_NATIVE_LOADING_SLOTS; i++) {
        int32_t free_slot = SLOT_FREE;
        if (!__atomic_compare_exchange_n(&s_loading[i].state, &free_slot, SLOT_FILLING, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_RELAXED))
            continue;
        s_loading[i].kind = kind;
        s_loading[i].thread = plat_thread_id();
        s_loading[i].lib = nullptr;
        s_loading[i].mark = nullptr;
        s_loading[i].marked = marked ? 1 : 0;
        std::snprintf(s_loading[i].path, sizeof s_loading[i].path, "%s", path);
        __atomic_store_n(&s_loading[i].state, stage, __ATOMIC_RELEASE);
        return i;
    }
    return -1;   // every slot taken: this one goes unnamed (and, for a first run, unmarked)
}

static void loading_end(int slot)
{
    if (slot >= 0) __atomic_store_n(&s_loading[slot].state, SLOT_FREE, __ATOMIC_RELEASE);
}

int psx_native_loading(int slot, const char** kind, const char** path, const char** stage, int* marked)
{
    if (slot < 0 || slot >= PSX_NATIVE_LOADING_SLOTS) return 0;
    const int32_t state = __atomic_load_n(&s_loading[slot].state, __ATOMIC_ACQUIRE);
    if (state != SLOT_LOADING && state != SLOT_FIRST_RUN && state != SLOT_BLAMED) return 0;
    if (kind != nullptr) *kind = s_loading[slot].kind;
    if (path != nullptr) *path = s_loading[slot].path;
    if (stage != nullptr) *stage = state == SLOT_LOADING ? "loading" : "first run";
    if (marked != nullptr) *marked = s_loading[slot].marked;
    return 1;
}

int psx_overlay_posix_mark_path(const char* path, const char* suffix, char* out, size_t cap)
{
    const size_t n = std::strlen(path), k = sizeof(PSX_OVERLAY_LIB_SUFFIX) - 1;
    const bool suffixed = n > k && std::strcmp(path + n - k, PSX_OVERLAY_LIB_SUFFIX) == 0;
    const int w = std::snprintf(out, cap, "%.*s%s", static_cast<int>(suffixed ? n - k : n), path, suffix);
    return w > 0 && static_cast<size_t>(w) < cap;
}

// Claims the first run in slot i for its end (a fatal signal's handler may
// claim it meanwhile, see psx_native_blame_crash).
static bool first_run_claim(int i)
{
    int32_t first_run = SLOT_FIRST_RUN;
    return __atomic_compare_exchange_n(&s_loading[i].state, &first_run, SLOT_FILLING, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_RELAXED);
}

// Ends the first run in slot i (the lock held): its mark is let go.
static void first_run_end(int i)
{
    if (!first_run_claim(i)) return;
    PlatMark* mark = s_loading[i].mark;
    loading_end(i);
    plat_mark_release(mark);
}

// The marks a blame dropped (their names removed, their objects kept: a
// fatal signal's handler frees nothing). A process that goes on after a
// blame, as a test's does, frees them at its end.
static PlatMark* s_dropped[PSX_NATIVE_LOADING_SLOTS];

static void trials_end_all(void)
{
    pthread_mutex_lock(&s_trial_lock);
    for (int i = 0; i < PSX_NATIVE_LOADING_SLOTS; i++) {
        first_run_end(i);
        plat_mark_release(s_dropped[i]);
        s_dropped[i] = nullptr;
    }
    pthread_mutex_unlock(&s_trial_lock);
}

// The run mark path of the mapped file at path, built without
// formatting (a fatal signal's handler); false when it does not fit or the
// file is gone.
static bool run_mark_of_mapped(const char* path, char* out, size_t cap)
{
    const size_t n = std::strlen(path), k = sizeof(PSX_OVERLAY_LIB_SUFFIX) - 1,
                 m = sizeof(PSX_RUN_MARK_SUFFIX) - 1;
    if (n <= k || std::strcmp(path + n - k, PSX_OVERLAY_LIB_SUFFIX) != 0 || n - k + m + 1 > cap) return false;
    std::memcpy(out, path, n - k);
    std::memcpy(out + n - k, PSX_RUN_MARK_SUFFIX, m + 1);
    return true;
}

//---- blame ---------------------------------------------------------------------------------------------
// A crash or a freeze the code of one library is to blame for counts against
// that library alone: its mark is left beside its file (or, in its first
// run, the one it holds stays), so the next start refuses it, and the other
// libraries' first runs end (their marks removed: nothing of theirs is
// suspected). The last blame is kept for the run report.
static PsxNativeBlame s_blamed;
static char s_blamed_path[OVL_PATH_CAP + 64];

// The live record of lib; null when none (lock-free).
static const NativeCode* native_code_record_of(PlatLibrary* lib)
{
    const int32_t n = __atomic_load_n(&s_code_n, __ATOMIC_ACQUIRE);
    for (int32_t i = 0; i < n; i++)
        if (__atomic_load_n(&s_code[i].state, __ATOMIC_ACQUIRE) == 2 && s_code[i].lib == lib) return &s_code[i];
    return nullptr;
}

// Whether the thread whose stack pointer is sp runs inside the native call
// recorded in call: its frames lie below the call's. A fiber switch and an
// exception's restart point keep a record from reaching code it does not
// hold (psx_native_call_leave); this check is the last guard against one
// left behind above the faulting frame.
static bool inside_call(const OverlayNativeCall& call, uint64_t sp)
{
    static constexpr uint64_t k_stack_span = 64u << 20;
    return call.lib != nullptr && sp != 0 && sp < call.frame && call.frame - sp < k_stack_span;
}

// Blames the library whose record is code (address: one of its code's);
// signal-safe. The slot it held, or -1.
static int blame_library(const NativeCode* code, uint64_t address, int32_t first_run_to)
{
    int blamed = -1;
    for (int i = 0; i < PSX_NATIVE_LOADING_SLOTS && blamed < 0; i++) {
        const int32_t st = __atomic_load_n(&s_loading[i].state, __ATOMIC_ACQUIRE);
        if ((st == SLOT_FIRST_RUN || st == SLOT_BLAMED) && s_loading[i].lib == code->lib) blamed = i;
    }
    // Named by its file as the system maps it (the path it was loaded by may
    // run through a link).
    PlatRegion region{};
    const bool mapped = plat_region_of(address, &region, s_blamed_path, sizeof s_blamed_path);
    s_blamed.kind = code->kind;
    if (blamed >= 0) {
        int32_t first_run = SLOT_FIRST_RUN;
        if (first_run_to != SLOT_FIRST_RUN)
            __atomic_compare_exchange_n(&s_loading[blamed].state, &first_run, first_run_to, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED);
        s_blamed.path = mapped ? s_blamed_path : s_loading[blamed].path;
        s_blamed.marked = 1;
        return blamed;
    }
    // Past its first run: its mark is left now, as a crash in its first run leaves it.
    static char mark[OVL_PATH_CAP + 64];
    s_blamed.path = mapped ? s_blamed_path : nullptr;
    s_blamed.marked = mapped && run_mark_of_mapped(s_blamed_path, mark, sizeof mark) && plat_mark_leave(mark) ? 1 : 0;
    return -1;
}

// Ends every first run but the one in slot keep; signal-safe.
static void first_runs_drop_but(int keep)
{
    for (int i = 0; i < PSX_NATIVE_LOADING_SLOTS; i++) {
        if (i == keep || !first_run_claim(i)) continue;
        plat_mark_drop(s_loading[i].mark);   // signal-safe; the process is about to die with its lock
        if (s_dropped[i] == nullptr) s_dropped[i] = s_loading[i].mark;
        loading_end(i);
    }
}

int psx_native_blame_crash(uint64_t pc, uint64_t sp, uint64_t thread, PsxNativeBlame* out)
{
    if (out != nullptr) *out = PsxNativeBlame{};
    // The dynamic loader crashed on the thread that was loading a library,
    // or the code of a loaded library crashed, or a call of a shard's code
    // (wherever the fault lies: it jumped out of its library, or handed
    // the runtime a pointer it made up): that one is to blame.
    int blamed = -1;
    for (int i = 0; i < PSX_NATIVE_LOADING_SLOTS && blamed < 0; i++)
        if (__atomic_load_n(&s_loading[i].state, __ATOMIC_ACQUIRE) == SLOT_LOADING && s_loading[i].thread == thread)
            blamed = i;
    const NativeCode* code = nullptr;
    if (blamed >= 0) {
        s_blamed = PsxNativeBlame{s_loading[blamed].kind, s_loading[blamed].path, s_loading[blamed].marked,
                                  PSX_BLAME_LOADING};
    } else if ((code = native_code_record_at(pc)) != nullptr) {
        blamed = blame_library(code, pc, SLOT_FIRST_RUN);
        s_blamed.how = PSX_BLAME_CODE;
    } else if (inside_call(t_ovl_native_call, sp) && (code = native_code_record_of(t_ovl_native_call.lib)) != nullptr) {
        blamed = blame_library(code, code->lo, SLOT_FIRST_RUN);
        s_blamed.how = PSX_BLAME_CALL;
    } else {
        return -1;   // a crash elsewhere: every first run stays suspect
    }
    first_runs_drop_but(blamed);
    if (out != nullptr) *out = s_blamed;
    return blamed;
}

int psx_native_blame_freeze(uint64_t address, PsxNativeBlame* out)
{
    if (out != nullptr) *out = PsxNativeBlame{};
    const NativeCode* code = native_code_record_at(address);
    if (code == nullptr) return 0;
    pthread_mutex_lock(&s_trial_lock);   // the first run in its slot is not ended meanwhile
    blame_library(code, address, SLOT_BLAMED);
    s_blamed.how = PSX_BLAME_FREEZE;
    if (out != nullptr) *out = s_blamed;
    pthread_mutex_unlock(&s_trial_lock);
    return 1;
}

const char* psx_native_blame_next_start(int marked)
{
    return marked ? "the next start refuses it (a cached one is removed and built again)"
                  : "no mark can be left beside it (its folder takes no file), so the next start cannot tell: "
                    "remove it by hand (a cached one is built again)";
}

int psx_native_blamed(PsxNativeBlame* out)
{
    if (s_blamed.kind == nullptr) return 0;
    if (out != nullptr) *out = s_blamed;
    return 1;
}

// A process that ends normally let every first run pass: code that has not
// run by then did not crash it.
static void trials_at_exit(void) { std::atexit(trials_end_all); }

int psx_native_trial_begin(PlatLibrary* lib, const char* path, const char* kind)
{
    char mark_path[OVL_PATH_CAP + 16];
    if (lib == nullptr || path == nullptr || !psx_overlay_posix_mark_path(path, PSX_RUN_MARK_SUFFIX, mark_path,
                                                                         sizeof mark_path))
        return 0;
    pthread_once(&s_trial_exit_once, trials_at_exit);
    PlatMark* mark = nullptr;
    PlatMarkResult r = plat_mark_take(mark_path, &mark);
    // The load found none left; one left since (another program that ran the
    // file crashed meanwhile) is taken over.
    if (r == PLAT_MARK_LEFT) r = plat_mark_take(mark_path, &mark);
    if (r != PLAT_MARK_TAKEN) return 0;
    pthread_mutex_lock(&s_trial_lock);
    const int slot = loading_begin(kind, path, SLOT_FILLING, true);
    if (slot >= 0) {
        s_loading[slot].lib = lib;
        s_loading[slot].mark = mark;
        __atomic_store_n(&s_loading[slot].state, SLOT_FIRST_RUN, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&s_trial_lock);
    if (slot < 0) plat_mark_release(mark);
    return slot >= 0 ? 1 : 0;
}

void psx_native_trial_pass(PlatLibrary* lib)
{
    if (lib == nullptr) return;
    pthread_mutex_lock(&s_trial_lock);
    for (int i = 0; i < PSX_NATIVE_LOADING_SLOTS; i++)
        if (__atomic_load_n(&s_loading[i].state, __ATOMIC_ACQUIRE) == SLOT_FIRST_RUN && s_loading[i].lib == lib)
            first_run_end(i);
    pthread_mutex_unlock(&s_trial_lock);
}

void psx_native_trials_reset_for_tests(void) { trials_end_all(); }

// Whether the last program to run the file's code crashed in it: its run
// mark is there and no program holds it (it is removed then).
static bool run_mark_left(const char* path)
{
    char mark_path[OVL_PATH_CAP + 16];
    struct stat st;
    if (!psx_overlay_posix_mark_path(path, PSX_RUN_MARK_SUFFIX, mark_path, sizeof mark_path) ||
        lstat(mark_path, &st) != 0)
        return false;
    PlatMark* mark = nullptr;
    const PlatMarkResult r = plat_mark_take(mark_path, &mark);
    plat_mark_release(mark);
    return r == PLAT_MARK_LEFT;
}

PlatLibrary* psx_overlay_posix_library_load(int fd, const char* path, const char* kind, int* left, char* err,
                                            size_t cap)
{
    if (left != nullptr) *left = PSX_LOAD_LEFT_NONE;
    char mark_path[OVL_PATH_CAP + 16];
    PlatMark* mark = nullptr;
    int crashed = PSX_LOAD_LEFT_NONE;
    if (psx_overlay_posix_mark_path(path, PSX_LOAD_MARK_SUFFIX, mark_path, sizeof mark_path) &&
        plat_mark_take(mark_path, &mark) == PLAT_MARK_LEFT)
        crashed = PSX_LOAD_LEFT_LOADING;
    else if (run_mark_left(path))
        crashed = PSX_LOAD_LEFT_RUNNING;
    if (crashed != PSX_LOAD_LEFT_NONE) {
        plat_mark_release(mark);
        if (left != nullptr) *left = crashed;
        if (err != nullptr && cap > 0)
            std::snprintf(err, cap, crashed == PSX_LOAD_LEFT_LOADING ? "the last start crashed while it loaded %s"
                                                                     : "the last start crashed in the code of %s",
                          path);
        return nullptr;
    }
    // A mark that cannot be made (a read-only folder) or that another
    // program holds right now does not stop the load: it only goes unmarked.
    const int slot = loading_begin(kind, path, SLOT_LOADING, mark != nullptr);
    PlatLibrary* lib = psx_overlay_posix_library_open_fd(fd, err, cap);
    if (lib != nullptr) native_code_note(lib, kind);
    loading_end(slot);
    plat_mark_release(mark);
    return lib;
}

//---- shards in use --------------------------------------------------------------------------------------
// One descriptor of each folder's in-use file, open until the process ends
// (a record lock goes with the first close of any descriptor of its file,
// so none is ever closed but by the tests' reset). A folder whose file
// cannot be opened is remembered with -1.
static constexpr int k_in_use_folders = 16;
struct InUseFile {
    char folder[OVL_PATH_CAP];
    int fd;
};
static pthread_mutex_t s_in_use_lock = PTHREAD_MUTEX_INITIALIZER;
static InUseFile s_in_use[k_in_use_folders];
static int s_in_use_n;

static int in_use_fd(const char* folder, size_t len)
{
    for (int i = 0; i < s_in_use_n; i++)
        if (std::strlen(s_in_use[i].folder) == len && std::strncmp(s_in_use[i].folder, folder, len) == 0)
            return s_in_use[i].fd;
    if (s_in_use_n == k_in_use_folders || len >= OVL_PATH_CAP) return -1;
    InUseFile& f = s_in_use[s_in_use_n++];
    std::snprintf(f.folder, sizeof f.folder, "%.*s", static_cast<int>(len), folder);
    char path[OVL_PATH_CAP + 32];
    std::snprintf(path, sizeof path, "%s/%s", f.folder, PSX_OVERLAY_IN_USE_FILE);
    do {
        f.fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (f.fd < 0 && errno == EINTR);
    return f.fd;
}

int psx_overlay_posix_mark_in_use(const char* path)
{
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    if (slash == nullptr || slash[1] == '\0') return 1;
    uint32_t h = 0x811C9DC5u;
    for (const char* p = slash + 1; *p != '\0'; p++) h = (h ^ static_cast<unsigned char>(*p)) * 0x01000193u;
    pthread_mutex_lock(&s_in_use_lock);
    const int fd = in_use_fd(path, static_cast<size_t>(slash - path));
    pthread_mutex_unlock(&s_in_use_lock);
    if (fd < 0) return 1;   // nothing can mark it, and nothing that cannot lock removes it
    struct flock fl{};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(h & 0x7FFFFFFFu);
    fl.l_len = 1;
    while (fcntl(fd, F_SETLK, &fl) != 0) {
        if (errno == EINTR) continue;
        return errno == EACCES || errno == EAGAIN ? 0 : 1;
    }
    return 1;
}

void psx_overlay_posix_in_use_reset_for_tests(void)
{
    pthread_mutex_lock(&s_in_use_lock);
    for (int i = 0; i < s_in_use_n; i++)
        if (s_in_use[i].fd >= 0) close(s_in_use[i].fd);
    s_in_use_n = 0;
    pthread_mutex_unlock(&s_in_use_lock);
}

// Reads exactly len bytes at off; false past the end of the file.
static bool read_at(int fd, uint64_t size, uint64_t off, void* buf, uint64_t len)
{
    if (off > size || len > size - off) return false;
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        const ssize_t got = pread(fd, p, len, static_cast<off_t>(off));
        if (got <= 0) return false;
        p += got;
        off += static_cast<uint64_t>(got);
        len -= static_cast<uint64_t>(got);
    }
    return true;
}

// Section tables beyond this are not a shard's.
static constexpr uint64_t k_max_table = 64u << 20;

// The dynamic symbol table and its names, read from the file.
struct DynamicSymbols {
    std::vector<Elf64_Sym> syms;
    std::vector<char> names;   // NUL-terminated past the table's own bytes
};

static bool read_header(int fd, uint64_t* size, Elf64_Ehdr* eh)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return read_at(fd, *size, 0, eh, sizeof *eh) && std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0;
}

static bool read_dynamic_symbols(int fd, DynamicSymbols* out)
{
    uint64_t size = 0;
    Elf64_Ehdr eh;
    if (!read_header(fd, &size, &eh) || eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
        eh.e_type != ET_DYN || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0)
        return false;
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    if (!read_at(fd, size, eh.e_shoff, sh.data(), sh.size() * sizeof(Elf64_Shdr))) return false;
    const Elf64_Shdr* dynsym = nullptr;
    for (const Elf64_Shdr& s : sh)
        if (s.sh_type == SHT_DYNSYM) {
            dynsym = &s;
            break;
        }
    if (dynsym == nullptr || dynsym->sh_entsize != sizeof(Elf64_Sym) || dynsym->sh_link >= sh.size()) return false;
    const Elf64_Shdr& strs = sh[dynsym->sh_link];
    if (strs.sh_type != SHT_STRTAB || dynsym->sh_size > k_max_table || strs.sh_size > k_max_table ||
        strs.sh_size == 0)
        return false;
    out->syms.assign(dynsym->sh_size / sizeof(Elf64_Sym), Elf64_Sym{});
    out->names.assign(strs.sh_size + 1, '\0');
    return read_at(fd, size, dynsym->sh_offset, out->syms.data(), out->syms.size() * sizeof(Elf64_Sym)) &&
           read_at(fd, size, strs.sh_offset, out->names.data(), strs.sh_size);
}

// A defined, global or weak, default-visibility symbol of this type whose
// name lies inside the string table.
static bool exported(const DynamicSymbols& d, const Elf64_Sym& s, unsigned type)
{
    const unsigned bind = ELF64_ST_BIND(s.st_info);
    return s.st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK) && ELF64_ST_TYPE(s.st_info) == type &&
           ELF64_ST_VISIBILITY(s.st_other) == STV_DEFAULT && s.st_name < d.names.size() - 1;
}

int psx_overlay_posix_list_exports(int fd, OverlayExportFn fn, void* user)
{
    DynamicSymbols d;
    if (!read_dynamic_symbols(fd, &d)) return -1;
    int listed = 0;
    for (const Elf64_Sym& s : d.syms) {
        if (!exported(d, s, STT_FUNC)) continue;
        fn(d.names.data() + s.st_name, user);
        listed++;
    }
    return listed;
}

//---- checks before a load -----------------------------------------------------------------------------
#if defined(__x86_64__)
static constexpr unsigned k_host_machine = EM_X86_64;
#elif defined(__aarch64__)
static constexpr unsigned k_host_machine = EM_AARCH64;
#else
static constexpr unsigned k_host_machine = EM_NONE;   // no file is this host's
#endif

int overlay_say(char* why, size_t cap, const char* fmt, ...)
{
    if (why != nullptr && cap > 0) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(why, cap, fmt, ap);
        va_end(ap);
    }
    return 0;
}

// The header and the program headers, once the header says they are this
// host's and lie inside the file.
static bool read_program_headers(int fd, Elf64_Ehdr& eh, std::vector<Elf64_Phdr>* ph, uint64_t* size, char* why,
                                 size_t cap)
{
    if (!read_header(fd, size, &eh))
        return overlay_say(why, cap, "not an ELF file (%llu bytes)", static_cast<unsigned long long>(*size));
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return overlay_say(why, cap, "ELF class %u, data %u: not this host's 64-bit little-endian form",
                           eh.e_ident[EI_CLASS], eh.e_ident[EI_DATA]);
    if (eh.e_machine != k_host_machine)
        return overlay_say(why, cap, "ELF machine %u, not this host's %u", eh.e_machine, k_host_machine);
    if (eh.e_type != ET_DYN) return overlay_say(why, cap, "ELF type %u, not a shared object", eh.e_type);
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0)
        return overlay_say(why, cap, "%u program headers of %u bytes: not a loadable shared object", eh.e_phnum,
                           eh.e_phentsize);
    const uint64_t bytes = uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr);
    if (eh.e_phoff > *size || bytes > *size - eh.e_phoff)
        return overlay_say(why, cap, "the program headers (%llu bytes at %llu) lie past the file's %llu bytes",
                           static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(eh.e_phoff),
                           static_cast<unsigned long long>(*size));
    ph->assign(eh.e_phnum, Elf64_Phdr{});
    if (!read_at(fd, *size, eh.e_phoff, ph->data(), bytes))
        return overlay_say(why, cap, "the program headers cannot be read");
    return true;
}

// Every segment's file bytes must be there: mapping a range past the end of
// the file and touching it raises SIGBUS inside the dynamic loader. The
// section headers must be there too: the symbol tables are found through
// them.
int psx_overlay_posix_check_image(int fd, char* why, size_t cap)
{
    Elf64_Ehdr eh;
    std::vector<Elf64_Phdr> ph;
    uint64_t size = 0;
    if (!read_program_headers(fd, eh, &ph, &size, why, cap)) return 0;
    for (size_t i = 0; i < ph.size(); i++) {
        const uint64_t off = ph[i].p_offset, len = ph[i].p_filesz;
        if (off <= size && len <= size - off) continue;
        const uint64_t end = off + len >= off ? off + len : UINT64_MAX;
        return overlay_say(why, cap, "segment %zu ends at %llu, past the file's %llu bytes", i,
                           static_cast<unsigned long long>(end), static_cast<unsigned long long>(size));
    }
    const uint64_t sh_bytes = uint64_t{eh.e_shnum} * eh.e_shentsize;
    if (eh.e_shoff > size || sh_bytes > size - eh.e_shoff)
        return overlay_say(why, cap, "the section headers (%llu bytes at %llu) lie past the file's %llu bytes",
                           static_cast<unsigned long long>(sh_bytes), static_cast<unsigned long long>(eh.e_shoff),
                           static_cast<unsigned long long>(size));
    return 1;
}

//---- the builder's digest ----------------------------------------------------------------------------
// The SHA-256 of the file's first head bytes; false when they cannot be read.
static bool digest_of_head(int fd, uint64_t head, uint8_t out[32])
{
    static constexpr size_t k_chunk = 64 * 1024;
    std::vector<uint8_t> buf(k_chunk);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (uint64_t at = 0; at < head;) {
        const uint64_t want = head - at < k_chunk ? head - at : k_chunk;
        if (!read_at(fd, head, at, buf.data(), want)) return false;
        psx_sha256_update(&ctx, buf.data(), want);
        at += want;
    }
    psx_sha256_final(&ctx, out);
    return true;
}

static void digest_text(const uint8_t digest[32], char out[65])
{
    static const char k_hex[] = "0123456789abcdef";
    for (int i = 0; i < 32; i++) {
        out[2 * i] = k_hex[digest[i] >> 4];
        out[2 * i + 1] = k_hex[digest[i] & 15];
    }
    out[64] = '\0';
}

// Where the digest lies in a file of size bytes whose tail is tail (the
// last PSX_NATIVE_DIGEST_BYTES): the length before it, or -1 without one.
static int64_t digest_head(uint64_t size, const char* tail)
{
    const size_t lead = sizeof(PSX_NATIVE_DIGEST_LEAD) - 1;
    static_assert(sizeof(PSX_NATIVE_DIGEST_LEAD) - 1 + 64 + 1 == PSX_NATIVE_DIGEST_BYTES, "lead, digest, line feed");
    if (size < PSX_NATIVE_DIGEST_BYTES || std::memcmp(tail, PSX_NATIVE_DIGEST_LEAD, lead) != 0 ||
        tail[PSX_NATIVE_DIGEST_BYTES - 1] != '\n')
        return -1;
    for (size_t i = lead; i < lead + 64; i++)
        if (!((tail[i] >= '0' && tail[i] <= '9') || (tail[i] >= 'a' && tail[i] <= 'f'))) return -1;
    return static_cast<int64_t>(size - PSX_NATIVE_DIGEST_BYTES);
}

int psx_native_digest_check(int fd, char* why, size_t cap)
{
    struct stat st;
    char tail[PSX_NATIVE_DIGEST_BYTES];
    if (fd < 0 || fstat(fd, &st) != 0) return overlay_say(why, cap, "it cannot be examined");
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const int64_t head = size >= PSX_NATIVE_DIGEST_BYTES &&
                                 read_at(fd, size, size - PSX_NATIVE_DIGEST_BYTES, tail, sizeof tail)
                             ? digest_head(size, tail)
                             : -1;
    if (head < 0) return overlay_say(why, cap, "it ends in no digest of its build");
    uint8_t digest[32];
    char text[65];
    if (!digest_of_head(fd, static_cast<uint64_t>(head), digest))
        return overlay_say(why, cap, "its bytes cannot be read for their digest");
    digest_text(digest, text);
    if (std::memcmp(text, tail + sizeof(PSX_NATIVE_DIGEST_LEAD) - 1, 64) != 0)
        return overlay_say(why, cap, "its bytes do not match the digest its build wrote (damaged since it was built)");
    return 1;
}

int psx_native_digest_seal(const char* path, char* err, size_t cap)
{
    int fd;
    do {
        fd = open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return overlay_say(err, cap, "%s cannot be opened: %s", path, std::strerror(errno));
    struct stat st;
    char tail[PSX_NATIVE_DIGEST_BYTES];
    int ok = 0;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        overlay_say(err, cap, "%s is not a regular file", path);
    } else {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // A digest there already (a library sealed before) is written anew.
        const int64_t old = size >= PSX_NATIVE_DIGEST_BYTES &&
                                    read_at(fd, size, size - PSX_NATIVE_DIGEST_BYTES, tail, sizeof tail)
                                ? digest_head(size, tail)
                                : -1;
        const uint64_t head = old >= 0 ? static_cast<uint64_t>(old) : size;
        uint8_t digest[32];
        char text[65];
        if (!digest_of_head(fd, head, digest)) {
            overlay_say(err, cap, "%s cannot be read", path);
        } else {
            digest_text(digest, text);
            char trailer[PSX_NATIVE_DIGEST_BYTES + 1];
            std::snprintf(trailer, sizeof trailer, "%s%s\n", PSX_NATIVE_DIGEST_LEAD, text);
            const ssize_t put = pwrite(fd, trailer, PSX_NATIVE_DIGEST_BYTES, static_cast<off_t>(head));
            if (put != PSX_NATIVE_DIGEST_BYTES ||
                ftruncate(fd, static_cast<off_t>(head + PSX_NATIVE_DIGEST_BYTES)) != 0)
                overlay_say(err, cap, "%s cannot be written: %s", path, std::strerror(errno));
            else
                ok = 1;
        }
    }
    close(fd);
    return ok;
}

int psx_overlay_posix_read_export_object(int fd, const char* name, void* out, size_t size)
{
    DynamicSymbols d;
    if (name == nullptr || out == nullptr || !read_dynamic_symbols(fd, &d)) return -1;
    const Elf64_Sym* sym = nullptr;
    for (const Elf64_Sym& s : d.syms)
        if (exported(d, s, STT_OBJECT) && std::strcmp(d.names.data() + s.st_name, name) == 0) {
            sym = &s;
            break;
        }
    if (sym == nullptr || sym->st_size != size) return 0;
    Elf64_Ehdr eh;
    std::vector<Elf64_Phdr> ph;
    uint64_t file_size = 0;
    if (!read_program_headers(fd, eh, &ph, &file_size, nullptr, 0)) return -1;
    const uint64_t at = sym->st_value;
    for (const Elf64_Phdr& p : ph) {
        if (p.p_type != PT_LOAD || at < p.p_vaddr || at - p.p_vaddr > p.p_filesz ||
            size > p.p_filesz - (at - p.p_vaddr))
            continue;
        return read_at(fd, file_size, p.p_offset + (at - p.p_vaddr), out, size) ? 1 : 0;
    }
    return 0;
}
