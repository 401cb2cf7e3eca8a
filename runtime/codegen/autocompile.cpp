// autocompile.cpp - the overlay autocompile job: one external compile run
// at a time, its output, the publication of the shards it announces, and
// the judgement of the run.
//
// Design notes
//  (1) Run states: idle -> running [autocompile_request, once the child has
//      started] -> done [the prepare thread, when the output ended and the
//      raw queue is empty] -> idle [autocompile_poll_main collects]; running
//      -> idle directly when a thread cannot be started, and on shutdown.
//  (2) One lock, s_out_lock, with s_publish_cv guards both publish queues,
//      the ready count, the preparing and commit-active counts, the input-done
//      and stop flags, the per-run counters, the line assembler, the output
//      tail and s_proc. The loader's prepare and commit never run under it.
//  (3) At most one prepared shard waits for commit: the prepare thread takes
//      the next announcement only when the ready queue is empty and no commit
//      runs, so one loaded but uncommitted module exists at a time.
//  (4) The child is a process group of its own; shutdown kills the group
//      (the child and whatever it started). The handle belongs to the watch
//      thread, which clears s_proc under the lock before it closes it, and
//      shutdown kills under the lock, so a kill never meets a closed handle.
//  (5) The child's environment is an explicit vector built from this
//      process's: nothing here calls setenv, which other threads' getenv
//      would race with.
//  (6) A configured command is the player's own and runs under /bin/sh -c;
//      our default command is an argument vector and meets no shell.
//  (7) A failed run is never silent: the first one of the process is said on
//      standard error with why and the child's last lines, and every one
//      leaves its reason for the run report (autocompile_last_failure);
//      the third in a row also sets the degraded reason.
//  (8) No run starts while the shard folder it writes into is one the
//      loader refuses (the cache's trust rule): its shards would never load,
//      and the run would write into a folder others may write. That counts
//      as a failed run (said, retried after a pause: a folder mended meanwhile
//      is compiled into again).
// Sections: state, configuration and checks, the child's environment, the
// summary line, starting a run, the watch thread, the prepare thread, the
// per-frame work, failure accounting, status, shutdown.
#include "psx_autocompile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/plat_fs.h"
#include "platform/plat_process.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "psx_diag.h"
#include "psx_overlay_loader.h"

// Drives one external compile run from start to judgement over three threads. autocompile_request
// spawns the child on the emulation thread; the watch thread cuts its output into lines and queues
// each announced path; the prepare thread loads those paths one by one; autocompile_poll_main
// commits the results back on the emulation thread and closes the run. A configure call has to
// come first, and polling has to go on during a run: without it no shard is committed and the
// state does not return to idle. Every failed start or run ends in autocompile_note_failure, which
// sets the wait that the next request respects.
extern char** environ;

//---- state ---------------------------------------------------------------------------------------
static constexpr size_t AC_OUT_TAIL = 8192;
static constexpr size_t AC_LINE_MAX = 1023;   // characters a line keeps
static constexpr size_t AC_PATH_MAX = 767;    // characters of a published path
static constexpr uint32_t AC_FAIL_CAP = 31;    // failures counted in a row; the wait stays at its most after
// Five minutes. The doubling wait in autocompile_note_failure meets this limit at the tenth
// failure in a row, where 1000 << 9 would be 512000 ms.
static constexpr uint64_t AC_WAIT_MAX_MS = 300000;

// One announced shard, a node of either the raw or the ready queue. prepared stays null while the
// entry is raw; once it is ready, whoever throws the entry away must hand prepared to the loader's
// discard as well. The thread that unlinks an entry owns it from then on.
struct PublishEntry {
    PublishEntry* next;
    OverlayPreparedShard* prepared;
    char path[AC_PATH_MAX + 1];
};

// Empty means not configured, and a request then does nothing. With s_argv set this text serves
// the path checks and messages; the child is started from the vector.
static char s_cmd[AUTOCOMPILE_CMD_MAX + 1];
static char** s_argv;                 // our own command's vector; null: /bin/sh -c s_cmd
// Empty means that no working folder is passed to the spawn and that relative paths are checked as
// they stand.
static char s_cwd[512];
static char s_cache_dir[512];
static char s_captures[512];
// The first reason written stays; later ones are dropped by autocompile_set_degraded.
static char s_degraded[600];
static char s_last_failure[600];       // why the last failed run failed; see (7)
// Not cleared by a later good run, so the notice on standard error appears once per process.
static bool s_failure_said;
// Atomic because the prepare thread moves it to done while the emulation thread reads it without
// the lock.
static std::atomic<int32_t> s_state{0};
static uint32_t s_runs, s_fails, s_rescans;
static uint32_t s_consecutive_fails;
// 0 when no wait is due; otherwise a time on the ac_now_ms clock before which requests are turned
// down.
static uint64_t s_retry_not_before_ms;
static bool s_reported_broken;
// -1 from the start of a run until the watch thread stores the child's code, and also when waiting
// for the child fails.
static std::atomic<int32_t> s_exit_code{-1};
// Numbers of the summary line. The watch thread writes them under the lock during a run;
// autocompile_collect uses them after joining that thread.
static uint32_t s_shard_ok, s_shard_fail, s_shard_skipped;
static int32_t s_shard_result_seen;
// Sum over all collected runs, unlike s_shard_fail, which each new run sets back to 0.
static uint32_t s_shard_fail_total;

// Guarded by s_out_lock, see (2).
static PlatMutex s_out_lock = PLAT_MUTEX_INIT;
static PlatCond s_publish_cv = PLAT_COND_INIT;
// Set by the configure calls. Request, poll and shutdown return at once while it is false.
static bool s_out_lock_init;
// Raw bytes with no terminator, valid up to s_out_len; readers copy them under the lock and
// terminate their copy.
static char s_out[AC_OUT_TAIL];
static int32_t s_out_len;
static char s_child_line[AC_LINE_MAX + 1];
static int32_t s_child_line_len;
// Set once a line passes AC_LINE_MAX characters. The rest of that line is skipped, and at its end
// the whole line counts as a parse failure.
static bool s_child_line_overflow;
static PublishEntry *s_publish_raw_head, *s_publish_raw_tail;
static PublishEntry *s_publish_ready_head, *s_publish_ready_tail;
// Stays 0 or 1, see (3).
static int32_t s_publish_ready_count;
static int32_t s_publish_preparing, s_publish_commit_active;
// The input-done flag means that no further raw entry can arrive. With an empty raw queue it lets
// the prepare thread finish the run; the stop flag makes that thread leave without marking the run
// done.
static bool s_publish_input_done, s_publish_stop;
static uint32_t s_publish_ready_highwater;
// The count and the failures are per announced shard, while the retries count extra attempts. A
// shard that fails twice and then loads adds 1 to the count, 2 to the retries and 0 to the
// failures.
static uint32_t s_publish_prepare_count, s_publish_prepare_fail, s_publish_prepare_retry, s_publish_prepare_giveup;
static uint64_t s_publish_prepare_total_us, s_publish_prepare_max_us, s_publish_prepare_last_us;
static int32_t s_publish_drops_run, s_publish_load_fail_run, s_publish_parse_fail_run;
// Borrowed from the watch thread so that shutdown has something to kill; null when there is no
// child to kill.
static PlatProcess* s_proc;

// Emulation thread.
static PlatThread* s_watch_thread;
static PlatThread* s_prepare_thread;

// Null selects plat_tick_ms; a test puts its own clock here to step through the retry waits.
static uint64_t (*s_now_ms_fn)(void);
static uint64_t ac_now_ms(void) { return s_now_ms_fn != nullptr ? s_now_ms_fn() : plat_tick_ms(); }

// Indexed by the state value in autocompile_status_json, so the order must match the enum below.
static const char* const k_state_names[] = {"idle", "running", "done"};

enum : int32_t { AC_IDLE = 0, AC_RUNNING = 1, AC_DONE = 2 };

//---- configuration and checks --------------------------------------------------------------------
static void autocompile_set_degraded(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void autocompile_set_degraded(const char* fmt, ...)
{
    // Keeps the earliest reason, which is usually nearer to the cause: a missing interpreter found
    // at configuration is not replaced by the "failed 3 consecutive runs" text that follows from
    // it.
    if (s_degraded[0] != '\0') return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_degraded, sizeof s_degraded, fmt, ap);
    va_end(ap);
}

const char* autocompile_degraded_reason(void) { return s_degraded[0] != '\0' ? s_degraded : nullptr; }

// The count is filled in even when the result is null. The text is that of the latest failure and
// stays after a later run succeeds, so a non-null result does not mean that the last run failed.
const char* autocompile_last_failure(uint32_t* failed_runs)
{
    if (failed_runs != nullptr) *failed_runs = s_fails;
    return s_last_failure[0] != '\0' ? s_last_failure : nullptr;
}

// Cuts src to cap - 1 characters and terminates it; a null src gives an empty string.
static void copy_cut(char* dst, size_t cap, const char* src)
{
    std::snprintf(dst, cap, "%s", src != nullptr ? src : "");
}

// These folders go into the child's environment, and <cache_dir>/tmp is made at each request, so
// they must be set before the first request that needs them. Null clears a path.
void autocompile_set_cache_paths(const char* cache_dir, const char* captures)
{
    copy_cut(s_cache_dir, sizeof s_cache_dir, cache_dir);
    copy_cut(s_captures, sizeof s_captures, captures);
}

// An executable regular file at path.
static bool is_executable_file(const char* path)
{
    PlatFileInfo info{};
    return plat_file_info(path, &info) && info.kind == PLAT_FILE_REGULAR && access(path, X_OK) == 0;
}

// The interpreter word resolved like the shell does: a word with a slash as
// it stands, any other along PATH. False when nothing runnable is found.
static bool resolve_on_path(const char* word, char* out, size_t cap)
{
    if (std::strchr(word, '/') != nullptr) {
        if (!is_executable_file(word)) return false;
        // When no full path can be formed, the word itself is the answer, provided it fits.
        return plat_full_path(word, out, cap) > 0 || std::snprintf(out, cap, "%s", word) < (int)cap;
    }
    const char* path = std::getenv("PATH");
    // An unset PATH skips the loop. An empty element stands for the current folder: with
    // ":/usr/bin" the word cc is tried as ./cc and then as /usr/bin/cc.
    for (const char* p = path; p != nullptr;) {
        const char* end = std::strchr(p, ':');
        const size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        const int n = std::snprintf(out, cap, "%.*s/%s", static_cast<int>(len), len > 0 ? p : ".", word);
        // A candidate cut by cap is passed over, since the shortened path could name a different
        // file.
        if (n > 0 && static_cast<size_t>(n) < cap && is_executable_file(out)) return true;
        p = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

// The command's first word: the quoted text, or the text up to the first space.
static void autocompile_report_interpreter(void)
{
    char word[260];
    size_t n = 0;
    const char* p = s_cmd;
    // A leading quote lets the word contain spaces: "/opt/my tools/python" x.py gives /opt/my
    // tools/python, while python3 x.py gives python3. Other shell quoting is not interpreted.
    const char stop = *p == '"' ? '"' : ' ';
    if (*p == '"') p++;
    while (*p != '\0' && *p != stop && n < sizeof word - 1) word[n++] = *p++;
    word[n] = '\0';
    if (n == 0) return;
    char full[260];
    if (!resolve_on_path(word, full, sizeof full)) {
        // A warning alone: the command stays configured and requests still try to run it.
        autocompile_set_degraded("overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run "
                                 "will fail and overlay execution will stay in the interpreter.",
                                 word);
        std::printf("vandrosel: overlay autocompile interpreter '%s' does not resolve on PATH \u2014 every compile run "
                    "will fail.\n",
                    word);
    } else {
        std::printf("vandrosel: overlay autocompile interpreter: %s\n", full);
    }
    std::fflush(stdout);
}

// The folder or file after --recompiler and --runtime-include must exist.
static void autocompile_check_path_args(void)
{
    static const char* const k_flags[] = {"--recompiler", "--runtime-include"};
    for (const char* flag : k_flags) {
        // Finds the first occurrence of the flag. Blanks and '=' after it are skipped, so
        // "--recompiler=/a/b" and "--recompiler /a/b" both give /a/b.
        const char* at = std::strstr(s_cmd, flag);
        if (at == nullptr) continue;
        const char* p = at + std::strlen(flag);
        while (*p == ' ' || *p == '=') p++;
        char value[260];
        size_t n = 0;
        const char stop = *p == '"' ? '"' : ' ';
        if (*p == '"') p++;
        while (*p != '\0' && *p != stop && n < sizeof value - 1) value[n++] = *p++;
        value[n] = '\0';
        if (n == 0) continue;
        char resolved[774];
        // A relative value is looked up below s_cwd because the child is started there, not in
        // this process's own folder. With s_cwd "/game" the value "tools/rc" is checked as
        // /game/tools/rc.
        if (value[0] == '/' || s_cwd[0] == '\0')
            std::snprintf(resolved, sizeof resolved, "%s", value);
        else
            std::snprintf(resolved, sizeof resolved, "%s/%s", s_cwd, value);
        PlatFileInfo info{};
        // The query has to succeed and report something other than "none"; either failing counts
        // as a missing path.
        if (plat_file_info(resolved, &info) && info.kind != PLAT_FILE_NONE) continue;
        autocompile_set_degraded("overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). "
                                 "Every compile will fail and overlay execution will stay in the interpreter. Fix the "
                                 "path in [runtime] overlay_autocompile_cmd, or build the recompiler where it points.",
                                 flag, value, resolved);
        std::printf("vandrosel: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                    "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                    "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a "
                    "console.\n",
                    flag, value, resolved);
        std::fflush(stdout);
    }
}

// Frees a null-terminated vector and its strings. It stops at the first null, so a partly filled
// vector from calloc can be handed over after a failed allocation. The environment vector is
// released the same way.
static void free_argv(char** argv)
{
    if (argv == nullptr) return;
    for (char** p = argv; *p != nullptr; p++) std::free(*p);
    std::free(argv);
}

// Steps shared by both forms once s_cmd holds the command's text.
static void autocompile_configure_text(size_t len, const char* cwd)
{
    copy_cut(s_cwd, sizeof s_cwd, cwd);
    // len is the length of the command as given, not of s_cmd, which the callers have already left
    // empty in this case. Refusing the command outright avoids running a cut one, which could mean
    // something else.
    if (len > AUTOCOMPILE_CMD_MAX) {
        std::fprintf(stderr,
                     "vandrosel: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile "
                     "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of relying on "
                     "truncation.\n",
                     len, AUTOCOMPILE_CMD_MAX);
        s_cmd[0] = '\0';
        free_argv(s_argv);
        s_argv = nullptr;
        return;
    }
    // Set for an empty command too: poll and shutdown then work normally, and the request is
    // stopped by the empty s_cmd.
    s_out_lock_init = true;
    if (s_cmd[0] != '\0') {
        autocompile_report_interpreter();
        autocompile_check_path_args();
    }
}

// Replaces any earlier command, including one given as a vector. Clearing s_argv matters because a
// leftover vector would be preferred over the new text when a run starts.
void autocompile_configure(const char* cmd, const char* cwd)
{
    if (cmd == nullptr) cmd = "";
    const size_t len = std::strlen(cmd);
    free_argv(s_argv);
    s_argv = nullptr;
    // An overlong command is stored as empty, but its true length is passed on so that
    // autocompile_configure_text can report it.
    copy_cut(s_cmd, sizeof s_cmd, len <= AUTOCOMPILE_CMD_MAX ? cmd : "");
    autocompile_configure_text(len, cwd);
}

// Keeps a copy of the vector for the spawn and builds a readable, quoted text of it in s_cmd for
// the checks. The caller's strings are not needed after the return. A null or empty vector leaves
// autocompile unconfigured.
void autocompile_configure_argv(const char* const* argv, const char* cwd)
{
    free_argv(s_argv);
    s_argv = nullptr;
    size_t count = 0, len = 0;
    for (; argv != nullptr && argv[count] != nullptr; count++) {
        // Measures the joined text with the same quoting rule as the loop that writes it; the two
        // must stay alike, or the length check no longer protects s_cmd. {"python3", "my tool.py"}
        // gives 7 + 1 + 10 + 2 = 20 characters.
        const bool quote = argv[count][0] == '\0' || std::strchr(argv[count], ' ') != nullptr;
        len += (count > 0 ? 1 : 0) + std::strlen(argv[count]) + (quote ? 2 : 0);
    }
    s_cmd[0] = '\0';
    if (count > 0 && len <= AUTOCOMPILE_CMD_MAX) {
        // The zeroed extra slot is the terminator, and it also ends the vector properly when a
        // strdup fails halfway.
        s_argv = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
        size_t o = 0;
        for (size_t i = 0; s_argv != nullptr && i < count; i++) {
            s_argv[i] = strdup(argv[i]);
            if (s_argv[i] == nullptr) {
                free_argv(s_argv);
                s_argv = nullptr;
                break;
            }
            const bool quote = argv[i][0] == '\0' || std::strchr(argv[i], ' ') != nullptr;
            o += std::snprintf(s_cmd + o, sizeof s_cmd - o, quote ? "%s\"%s\"" : "%s%s", i > 0 ? " " : "", argv[i]);
        }
        // With s_argv null a non-empty s_cmd would be run through the shell, so a failed copy must
        // clear the text as well.
        if (s_argv == nullptr) s_cmd[0] = '\0';
    }
    autocompile_configure_text(len, cwd);
}

int autocompile_configured(void) { return s_cmd[0] != '\0' ? 1 : 0; }

// Includes a finished run that autocompile_poll_main has not collected yet.
int32_t autocompile_busy(void) { return s_state.load() != AC_IDLE ? 1 : 0; }

// Returns 0 for a proven mismatch alone. An empty folder name, an expected value of 0, a header
// that cannot be opened, a missing marker or a marker without a number all give 1, because none of
// them shows that the toolchain is stale.
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t expected)
{
    if (include_dir == nullptr || include_dir[0] == '\0' || expected == 0) return 1;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/overlay_codegen_hash.h", include_dir);
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 1;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char* marker = std::strstr(text, "PSX_OVERLAY_CODEGEN_HASH");
    if (marker == nullptr) return 1;
    char* end = nullptr;
    // 24 is the length of the marker. Base 0 takes the number as hexadecimal with 0x or as
    // decimal, and leading blanks are skipped; end still at the start means that no number
    // followed.
    const unsigned long found = std::strtoul(marker + 24, &end, 0);
    if (end == marker + 24 || found == expected) return 1;
    autocompile_set_degraded("stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with "
                             "0x%08x, so compiled shards would land in a cache directory the runtime never reads and "
                             "every overlay would stay interpreted. Restage overlay_toolchain/ from the framework this "
                             "runtime was built against (vandrosel_cli.py rebuild, or tools/release_stage.py).",
                             path, found, expected);
    return 0;
}

//---- the child's environment ---------------------------------------------------------------------
static bool env_name_is(const char* entry, const char* name)
{
    // The '=' test keeps a name from matching a longer one: "TMPDIR=/x" is not an entry for TMP.
    // Letter case is ignored, so an inherited "tmp=/x" does match TMP.
    const size_t n = std::strlen(name);
    return strncasecmp(entry, name, n) == 0 && entry[n] == '=';
}

// Names the job sets itself; an inherited entry of the same name is dropped.
static bool env_replaced(const char* entry)
{
    static const char* const k_names[] = {"TEMP", "TMP", "TMPDIR", "PSX_OVERLAY_CACHE_DIR", "PSX_OVERLAY_CAPTURES",
                                          "PSX_OVERLAY_LIVE_AUTOCOMPILE", "PSX_OVERLAY_FLAVOR", "PSX_OVERLAY_ARCH_ABI"};
    for (const char* name : k_names)
        if (env_name_is(entry, name)) return true;
    return false;
}

// qsort passes pointers to the elements, which are themselves char*, hence the extra level.
static int env_compare(const void* a, const void* b)
{
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

void autocompile_free_envp(char** envp) { free_argv(envp); }

// Returns a vector that the caller releases with autocompile_free_envp, or null when memory runs
// out. Inherited entries with a replaced name are left out even when no new value is set, so
// without a cache folder the child gets no TMPDIR at all.
char** autocompile_child_envp(void)
{
    size_t inherited = 0;
    for (char** e = environ; e != nullptr && *e != nullptr; e++) inherited++;
    // Eight possible additions and the terminating null. An entry added to k_add needs this number
    // raised.
    char** out = static_cast<char**>(std::calloc(inherited + 9, sizeof(char*)));
    if (out == nullptr) return nullptr;
    size_t n = 0;
    bool ok = true;
    for (char** e = environ; ok && e != nullptr && *e != nullptr; e++) {
        if (env_replaced(*e)) continue;
        // A failed strdup leaves a null in this slot, which is where free_argv stops on the way
        // out.
        ok = (out[n++] = strdup(*e)) != nullptr;
    }
    char tmp[600];
    std::snprintf(tmp, sizeof tmp, "%s/tmp", s_cache_dir);
    const struct {
        const char* name;
        const char* value;
        bool set;
    } k_add[] = {
        {"TMPDIR", tmp, s_cache_dir[0] != '\0'},
        {"TEMP", tmp, s_cache_dir[0] != '\0'},
        {"TMP", tmp, s_cache_dir[0] != '\0'},
        {"PSX_OVERLAY_CACHE_DIR", s_cache_dir, s_cache_dir[0] != '\0'},
        {"PSX_OVERLAY_CAPTURES", s_captures, s_captures[0] != '\0'},
        {"PSX_OVERLAY_LIVE_AUTOCOMPILE", "1", true},
        {"PSX_OVERLAY_FLAVOR", "0", true},
        {"PSX_OVERLAY_ARCH_ABI", "linux-x64", true},
    };
    // After a failure the remaining additions are skipped, so nothing is stored behind the null
    // that ends the vector.
    for (const auto& a : k_add) {
        if (!ok || !a.set) continue;
        const size_t len = std::strlen(a.name) + std::strlen(a.value) + 2;
        char* entry = static_cast<char*>(std::malloc(len));
        ok = entry != nullptr;
        if (ok) std::snprintf(entry, len, "%s=%s", a.name, a.value);
        out[n++] = entry;
    }
    if (!ok) {
        free_argv(out);
        return nullptr;
    }
    // Sorts the n filled entries and leaves the terminator in place, so the order depends on the
    // entries and not on how this process received them.
    std::qsort(out, n, sizeof(char*), env_compare);
    return out;
}

//---- the summary line ----------------------------------------------------------------------------
int autocompile_shard_result_values(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped)
{
    unsigned a = 0, b = 0, c = 0;
    // %n is not counted in sscanf's result, so used still being -1 shows that the scan did not get
    // that far.
    int used = -1;
    if (std::sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &a, &b, &c, &used) != 3 || used < 0)
        return 0;
    for (const char* p = line + used; *p != '\0';) {
        if (*p == ' ' || *p == '\t' || *p == '\r') {
            p++;
            continue;
        }
        const char* name = p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') p++;
        if (p == name || *p != '=') return 0;
        p++;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) p++;
    }
    *ok = a;
    *failed = b;
    *skipped = c;
    return 1;
}

// The last summary line of the output tail, when no line was seen live.
static void parse_shard_result(void)
{
    // Helps when the summary was the last output and had no newline: the watch thread does not
    // parse such a line, but its bytes are in the tail. The numbers are then reported, though the
    // unfinished line still counts against the run.
    static char tail[AC_OUT_TAIL + 1];   // emulation thread only
    plat_mutex_lock(&s_out_lock);
    std::memcpy(tail, s_out, static_cast<size_t>(s_out_len));
    tail[s_out_len] = '\0';
    plat_mutex_unlock(&s_out_lock);
    const char* last = nullptr;
    // Moves on one byte after each hit, so last ends at the final occurrence.
    for (const char* p = tail; (p = std::strstr(p, "PSX_SHARD_RESULT")) != nullptr; p++) last = p;
    if (last == nullptr) return;
    char line[256];
    size_t n = 0;
    while (last[n] != '\0' && last[n] != '\n' && n < sizeof line - 1) {
        line[n] = last[n];
        n++;
    }
    line[n] = '\0';
    uint32_t ok, failed, skipped;
    if (!autocompile_shard_result_values(line, &ok, &failed, &skipped)) return;
    s_shard_ok = ok;
    s_shard_fail = failed;
    s_shard_skipped = skipped;
    s_shard_result_seen = 1;
}

//---- failure accounting --------------------------------------------------------------------------
static void autocompile_report_broken_once(void)
{
    // The counter has already been raised for the current failure, so the report comes with the
    // third in a row and is not repeated, even if runs succeed in between.
    if (s_reported_broken || s_consecutive_fails <= 2) return;
    s_reported_broken = true;
    const int last_exit = s_exit_code.load();
    autocompile_set_degraded("overlay autocompile failed %u consecutive runs (last exit %d); nothing is being "
                             "compiled to native code, so overlay execution stays in the interpreter. Check [runtime] "
                             "overlay_autocompile_cmd in game.toml: every path in it must resolve from the process "
                             "working directory.",
                             s_consecutive_fails, last_exit);
    static char tail[AC_OUT_TAIL];   // emulation thread only
    plat_mutex_lock(&s_out_lock);
    // One byte less than the buffer, to leave room for the terminator; a full tail loses its
    // oldest byte.
    const size_t n = s_out_len > 8191 ? 8191 : static_cast<size_t>(s_out_len);
    std::memcpy(tail, s_out + (s_out_len - n), n);
    plat_mutex_unlock(&s_out_lock);
    tail[n] = '\0';
    std::printf("vandrosel: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                "  frame times will be far worse than this build is capable of.\n"
                "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
                "  Last compiler output:\n%s%s",
                s_consecutive_fails, last_exit, n > 0 ? tail : "    (no output captured)\n",
                n > 0 && tail[n - 1] != '\n' ? "\n" : "");
    std::fflush(stdout);
}

static void append(char* buf, size_t cap, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static void append(char* buf, size_t cap, const char* fmt, ...)
{
    // Adds at the current end of buf, which must already be terminated. Text that does not fit is
    // cut, and a full buffer is left as it is.
    const size_t n = std::strlen(buf);
    if (n + 1 >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf + n, cap - n, fmt, ap);
    va_end(ap);
}

// The last lines of the output tail (at most `lines`, each cut at `width`
// characters), each on a line of its own after `indent`.
static void tail_lines(char* out, size_t cap, int lines, size_t width, const char* indent)
{
    // A private copy lets the line search run without holding up the watch thread.
    static char tail[AC_OUT_TAIL + 1];   // emulation thread only
    plat_mutex_lock(&s_out_lock);
    std::memcpy(tail, s_out, static_cast<size_t>(s_out_len));
    tail[s_out_len] = '\0';
    plat_mutex_unlock(&s_out_lock);
    size_t end = std::strlen(tail), start = end;
    // Walks back from the end, first over newlines and then to the start of the line, so blank
    // lines are not counted. For "a\n\nb\n" and two lines, start goes from 5 to 3 and then to 0,
    // and the output is "a\nb\n".
    for (int n = 0; n < lines && start > 0;) {
        while (start > 0 && tail[start - 1] == '\n') start--;
        if (start == 0) break;
        while (start > 0 && tail[start - 1] != '\n') start--;
        n++;
    }
    size_t o = 0;
    out[0] = '\0';
    for (size_t p = start; p < end && o + 1 < cap;) {
        size_t e = p;
        while (e < end && tail[e] != '\n') e++;
        if (e > p) {
            const size_t len = e - p < width ? e - p : width;
            const int w = std::snprintf(out + o, cap - o, "%s%.*s\n", indent, static_cast<int>(len), tail + p);
            // A line that does not fit leaves its cut beginning in out and ends the copy.
            if (w < 0 || static_cast<size_t>(w) >= cap - o) break;
            o += static_cast<size_t>(w);
        }
        p = e + 1;
    }
}

// The last line of the output tail that says something: not a summary or a
// publication line, not blank; "" when there is none.
static void last_said_line(char* out, size_t cap)
{
    char lines[2048];
    tail_lines(lines, sizeof lines, 12, 400, "");
    out[0] = '\0';
    // Each line that qualifies overwrites the one before, so out ends with the last of them.
    for (char* line = lines; *line != '\0';) {
        char* nl = std::strchr(line, '\n');
        if (nl != nullptr) *nl = '\0';
        const char* t = line;
        while (*t == ' ' || *t == '\t') t++;
        if (*t != '\0' && std::strncmp(t, "PSX_SHARD_RESULT", 16) != 0 &&
            std::strncmp(t, "PSX_SHARD_PUBLISHED", 19) != 0) {
            const size_t n = std::min(std::strlen(t), cap - 1);   // the line cut to fit
            std::memcpy(out, t, n);
            out[n] = '\0';
        }
        if (nl == nullptr) break;
        line = nl + 1;
    }
}

// Records a failed start or run and sets the time of the next try. It shares static buffers with
// its helpers and changes unlocked counters, so it belongs on the emulation thread, and it must be
// called without s_out_lock because tail_lines takes that lock.
static void autocompile_note_failure(const char* why)
{
    std::snprintf(s_last_failure, sizeof s_last_failure - 1, "%s", why);
    if (!s_failure_said) {   // see (7)
        s_failure_said = true;
        static char lines[4096];   // emulation thread only
        tail_lines(lines, sizeof lines, 8, 300, "    ");
        std::fprintf(stderr,
                     "vandrosel: overlay autocompile failed: %s; the game's loaded code runs interpreted until a "
                     "run succeeds (retried after a pause)\n%s%s",
                     why, lines[0] != '\0' ? "  its last output:\n" : "", lines);
        std::fflush(stderr);
    }
    s_fails++;
    const uint32_t c = s_consecutive_fails;
    // The wait doubles from one second: c = 0 gives 1000 ms, c = 1 gives 2000, c = 8 gives 256000,
    // and from c = 9 on it is AC_WAIT_MAX_MS. The limit of 18 keeps the shift small, and at
    // AC_FAIL_CAP the counter stops rising.
    uint64_t wait = AC_WAIT_MAX_MS;
    if (c < AC_FAIL_CAP) {
        s_consecutive_fails = c + 1;
        if (c == 0) wait = 1000;
        else if (c <= 18) wait = (1000ull << c) < AC_WAIT_MAX_MS ? (1000ull << c) : AC_WAIT_MAX_MS;
    }
    s_retry_not_before_ms = ac_now_ms() + wait;
    autocompile_report_broken_once();
}

//---- the watch thread ----------------------------------------------------------------------------
struct WatchThreadArgs {
    PlatProcess* proc;
};

// The tail pointer must be null whenever the queue is empty, otherwise the new entry would be
// linked behind a freed one. Whoever removes the last entry therefore clears the tail too. Call
// with s_out_lock held.
static void queue_append(PublishEntry** head, PublishEntry** tail, PublishEntry* e)
{
    e->next = nullptr;
    if (*tail != nullptr) (*tail)->next = e;
    else *head = e;
    *tail = e;
}

// One finished line of the child's output. Lock held.
static void watch_line_end(void)
{
    // The buffer is one larger than AC_LINE_MAX, so a line of full length still has room for this
    // byte.
    s_child_line[s_child_line_len] = '\0';
    uint32_t ok, failed, skipped;
    static const char k_pub[] = "PSX_SHARD_PUBLISHED ";
    if (s_child_line_overflow) {
        s_publish_parse_fail_run++;
    } else if (autocompile_shard_result_values(s_child_line, &ok, &failed, &skipped)) {
        // A later summary line replaces the numbers of an earlier one.
        s_shard_ok = ok;
        s_shard_fail = failed;
        s_shard_skipped = skipped;
        s_shard_result_seen = 1;
    } else if (std::strncmp(s_child_line, k_pub, sizeof k_pub - 1) == 0 && s_child_line[sizeof k_pub - 1] != '\0') {
        const char* path = s_child_line + sizeof k_pub - 1;
        // Checked before the strcpy below, which relies on the path fitting. The refused line
        // still makes the run count as failed.
        if (std::strlen(path) > AC_PATH_MAX) {
            s_publish_parse_fail_run++;
        } else {
            PublishEntry* e = static_cast<PublishEntry*>(std::calloc(1, sizeof *e));
            if (e == nullptr) {
                // The lost announcement is counted, so a run cannot be judged good while one of
                // its shards was dropped here.
                s_publish_drops_run++;
            } else {
                std::strcpy(e->path, path);
                queue_append(&s_publish_raw_head, &s_publish_raw_tail, e);
                // Waking one thread is enough, as the prepare thread is the one that waits on this
                // condition.
                plat_cond_signal(&s_publish_cv);
            }
        }
    }
    s_child_line_len = 0;
    s_child_line_overflow = false;
}

// Keeps the last AC_OUT_TAIL bytes of the output. Lock held.
static void tail_append(const char* p, size_t n)
{
    // A piece as large as the buffer replaces it entirely with the piece's last bytes.
    if (n >= AC_OUT_TAIL) {
        std::memcpy(s_out, p + n - AC_OUT_TAIL, AC_OUT_TAIL);
        s_out_len = AC_OUT_TAIL;
        return;
    }
    // Drops just enough of the oldest bytes. With 8000 bytes held and 1024 arriving, 7168 are kept
    // and the first 832 go. memmove is needed because the two ranges overlap.
    const size_t keep = static_cast<size_t>(s_out_len) + n > AC_OUT_TAIL ? AC_OUT_TAIL - n : s_out_len;
    std::memmove(s_out, s_out + (s_out_len - keep), keep);
    std::memcpy(s_out + keep, p, n);
    s_out_len = static_cast<int32_t>(keep + n);
}

// Reads the child's output to its end, reaps the child and then reports the end of input. It owns
// the process handle and its argument block and releases both.
static void watch_thread(void* arg)
{
    WatchThreadArgs* w = static_cast<WatchThreadArgs*>(arg);
    const uint64_t span = host_span_begin();
    char chunk[1024];
    long n;
    while ((n = plat_process_read(w->proc, chunk, sizeof chunk)) > 0) {
        plat_mutex_lock(&s_out_lock);
        for (long i = 0; i < n; i++) {
            const char c = chunk[i];
            // Carriage returns are left out of the assembled line, so output ending in "\r\n"
            // parses the same; the tail keeps them.
            if (c == '\r') continue;
            if (c == '\n') {
                watch_line_end();
            } else if (static_cast<size_t>(s_child_line_len) < AC_LINE_MAX && !s_child_line_overflow) {
                s_child_line[s_child_line_len++] = c;
            } else {
                s_child_line_overflow = true;
            }
        }
        tail_append(chunk, static_cast<size_t>(n));
        plat_mutex_unlock(&s_out_lock);
    }
    int code = -1;
    if (plat_process_wait(w->proc, -1, &code) != 1) code = -1;
    host_span_end(12, span, code);
    plat_mutex_lock(&s_out_lock);
    // An unfinished last line may be a path cut short, so it is counted as a parse failure and not
    // acted on.
    if (s_child_line_len > 0 || s_child_line_overflow) {
        s_publish_parse_fail_run++;
        s_child_line_len = 0;
        s_child_line_overflow = false;
    }
    // Must come before the close below, see (4).
    if (s_proc == w->proc) s_proc = nullptr;
    plat_mutex_unlock(&s_out_lock);
    plat_process_close(w->proc);
    std::free(w);
    // Stored before the input-done flag goes up, because the prepare thread can mark the run done
    // right after that and autocompile_collect then reads the code.
    s_exit_code.exchange(code);
    plat_mutex_lock(&s_out_lock);
    s_publish_input_done = true;
    plat_cond_broadcast(&s_publish_cv);
    plat_mutex_unlock(&s_out_lock);
}

//---- the prepare thread --------------------------------------------------------------------------
static void prepare_account(uint64_t us)
{
    s_publish_prepare_count++;
    s_publish_prepare_total_us += us;
    s_publish_prepare_last_us = us;
    if (us > s_publish_prepare_max_us) s_publish_prepare_max_us = us;
}

// Takes raw entries in order of arrival, loads each outside the lock and passes it on through the
// ready queue. It leaves in one of two ways: at the end of input, setting the state to done, or on
// the stop flag, leaving the state to the thread that asked for the stop.
static void publish_prepare_thread_main(void*)
{
    plat_mutex_lock(&s_out_lock);
    for (;;) {
        while (!s_publish_stop && s_publish_raw_head == nullptr && !s_publish_input_done)
            plat_cond_wait(&s_publish_cv, &s_out_lock);
        if (s_publish_stop) break;
        // The wait above ended without a stop and without an entry, so the input is done and
        // nothing is left to prepare. A ready shard may still be waiting for its commit.
        if (s_publish_raw_head == nullptr) {
            s_state.exchange(AC_DONE);
            break;
        }
        // Holds back the next load until the previous shard is committed, see (3).
        while (!s_publish_stop && (s_publish_ready_count != 0 || s_publish_commit_active != 0))
            plat_cond_wait(&s_publish_cv, &s_out_lock);
        if (s_publish_stop) break;
        PublishEntry* e = s_publish_raw_head;
        s_publish_raw_head = e->next;
        if (s_publish_raw_head == nullptr) s_publish_raw_tail = nullptr;
        // While it is being loaded the entry is in neither queue; this count is what tells
        // autocompile_poll_main and publish_discard_all that work is still open.
        s_publish_preparing++;
        plat_mutex_unlock(&s_out_lock);
        uint64_t us = 0;
        OverlayPreparedShard* prepared = nullptr;
        // Up to three attempts with 100 ms between them, so a shard that cannot be loaded costs
        // two pauses. A stop request is noticed after each failed attempt that would be retried.
        for (int attempt = 0; attempt < 3; attempt++) {
            const uint64_t span = host_span_begin();
            const uint64_t t0 = plat_perf_counter();
            prepared = overlay_loader_prepare_published(e->path);
            // Converts counter ticks to microseconds: at 1e9 ticks per second, 2500000 ticks give
            // 2500.
            us = (plat_perf_counter() - t0) * 1000000ull / plat_perf_frequency();
            host_span_end(11, span, prepared != nullptr ? 1 : 0);
            if (prepared != nullptr || attempt == 2) break;
            plat_mutex_lock(&s_out_lock);
            s_publish_prepare_retry++;
            const bool stop = s_publish_stop;
            plat_mutex_unlock(&s_out_lock);
            if (stop) break;
            plat_sleep_ms(100);
        }
        plat_mutex_lock(&s_out_lock);
        s_publish_preparing--;
        prepare_account(us);
        if (prepared == nullptr) {
            // The shard is given up but the run goes on with the next one; the load failure makes
            // autocompile_collect judge the run as failed.
            s_publish_prepare_fail++;
            s_publish_prepare_giveup++;
            s_publish_load_fail_run++;
            std::free(e);
            continue;
        }
        while (!s_publish_stop && s_publish_ready_head != nullptr) plat_cond_wait(&s_publish_cv, &s_out_lock);
        // The shard never reached the ready queue, so publish_discard_all would not find it. It is
        // discarded here, after unlocking, because the loader does not run under the lock.
        if (s_publish_stop) {
            plat_mutex_unlock(&s_out_lock);
            overlay_loader_discard_prepared(prepared);
            std::free(e);
            return;
        }
        e->prepared = prepared;
        queue_append(&s_publish_ready_head, &s_publish_ready_tail, e);
        s_publish_ready_count = 1;
        if (s_publish_ready_highwater < 1) s_publish_ready_highwater = 1;
    }
    plat_mutex_unlock(&s_out_lock);
}

//---- starting a run ------------------------------------------------------------------------------
// Frees both queues unless a prepare or a commit is in progress (0 then).
static int publish_discard_all(void)
{
    // Unlinks both queues under the lock and frees them outside it. A 0 means that an entry is in
    // another thread's or the loader's hands and nothing was changed.
    plat_mutex_lock(&s_out_lock);
    if (s_publish_preparing != 0 || s_publish_commit_active != 0) {
        plat_mutex_unlock(&s_out_lock);
        return 0;
    }
    PublishEntry* raw = s_publish_raw_head;
    PublishEntry* ready = s_publish_ready_head;
    s_publish_raw_head = s_publish_raw_tail = s_publish_ready_head = s_publish_ready_tail = nullptr;
    s_publish_ready_count = 0;
    plat_cond_broadcast(&s_publish_cv);
    plat_mutex_unlock(&s_out_lock);
    while (raw != nullptr) {
        PublishEntry* next = raw->next;
        std::free(raw);
        raw = next;
    }
    while (ready != nullptr) {
        PublishEntry* next = ready->next;
        // A ready entry also owns a loaded shard, which a raw one does not have yet.
        overlay_loader_discard_prepared(ready->prepared);
        std::free(ready);
        ready = next;
    }
    return 1;
}

static void reset_run_values(void)
{
    // Clears what belongs to a single run. In a request it follows publish_discard_all and comes
    // before the spawn, so no thread of an older run can write these values afterwards. Totals
    // such as s_runs, s_fails and s_shard_fail_total are kept.
    plat_mutex_lock(&s_out_lock);
    s_publish_drops_run = s_publish_load_fail_run = s_publish_parse_fail_run = 0;
    s_publish_ready_highwater = 0;
    s_publish_prepare_total_us = s_publish_prepare_max_us = s_publish_prepare_last_us = 0;
    s_publish_prepare_count = s_publish_prepare_fail = s_publish_prepare_retry = s_publish_prepare_giveup = 0;
    s_publish_commit_active = 0;
    s_publish_input_done = s_publish_stop = false;
    s_child_line_len = 0;
    s_child_line_overflow = false;
    s_out_len = 0;
    s_exit_code.exchange(-1);
    s_shard_ok = s_shard_fail = s_shard_skipped = 0;
    s_shard_result_seen = 0;
    plat_mutex_unlock(&s_out_lock);
}

// Kills a child whose run could not be set up and reaps it.
static void kill_child(PlatProcess* proc)
{
    // The kill comes first so that the wait has an ending child to collect; the handle is closed
    // last because both calls use it.
    plat_process_kill(proc);
    int code = 0;
    plat_process_wait(proc, -1, &code);
    plat_process_close(proc);
}

// Returns 1 when the child and both threads are running. Every other exit returns 0 and leaves the
// state idle or as it was, with whatever had been set up undone again. Failures are noted and
// start a wait; a request that merely comes too early is not counted.
static int autocompile_request_impl(void)
{
    if (s_cmd[0] == '\0' || !s_out_lock_init || s_state.load() != AC_IDLE) return 0;
    if (s_retry_not_before_ms != 0 && ac_now_ms() < s_retry_not_before_ms) return 0;
    char refused[700];
    if (overlay_loader_shard_folder_refused(refused, sizeof refused)) {   // see (8)
        char why[800];
        std::snprintf(why, sizeof why, "the shard folder is one the loader refuses (%s): nothing is compiled into it",
                      refused);
        plat_mutex_lock(&s_out_lock);
        s_out_len = 0;   // no child ran: an earlier run's lines do not explain it
        plat_mutex_unlock(&s_out_lock);
        autocompile_note_failure(why);
        return 0;
    }
    // Something of an earlier run is still in use. That is not a failure, so a later request
    // simply tries again.
    if (!publish_discard_all()) return 0;
    reset_run_values();
    if (s_cache_dir[0] != '\0') {
        char tmp[600];
        std::snprintf(tmp, sizeof tmp, "%s/tmp", s_cache_dir);
        PlatFileInfo info{};
        // The child's temporary variables point to this folder, so it has to exist before the
        // spawn. The second check makes sure that the name is a folder and not some other file.
        if (!plat_make_folder(tmp) || !plat_file_info(tmp, &info) || info.kind != PLAT_FILE_DIRECTORY) {
            char why[700];
            std::snprintf(why, sizeof why, "its temporary folder %s cannot be made", tmp);
            autocompile_note_failure(why);
            return 0;
        }
    }
    char** envp = autocompile_child_envp();
    if (envp == nullptr) {
        autocompile_note_failure("out of memory for the compile run's environment");
        return 0;
    }
    const char* shell_argv[] = {"/bin/sh", "-c", s_cmd, nullptr};
    PlatSpawnOptions opt{};
    // The vector wins when there is one; the shell form is for a command given as text.
    opt.argv = s_argv != nullptr ? s_argv : shell_argv;
    opt.envp = envp;
    opt.cwd = s_cwd[0] != '\0' ? s_cwd : nullptr;
    opt.output = PLAT_OUTPUT_PIPE;
    opt.lower_priority = true;
    char err[256];
    PlatProcess* proc = plat_process_spawn(&opt, err, sizeof err);
    // Released here for both outcomes, since the spawn has returned and the vector is not used
    // again.
    autocompile_free_envp(envp);
    if (proc == nullptr) {
        char why[300];
        std::snprintf(why, sizeof why, "the compile command could not start: %s", err);
        autocompile_note_failure(why);
        return 0;
    }
    WatchThreadArgs* w = static_cast<WatchThreadArgs*>(std::calloc(1, sizeof *w));
    if (w == nullptr) {
        kill_child(proc);
        autocompile_note_failure("out of memory for the compile run");
        return 0;
    }
    w->proc = proc;
    plat_mutex_lock(&s_out_lock);
    // Set before the watch thread exists. That thread clears s_proc when the child ends, and
    // setting it later could put a closed handle back.
    s_proc = proc;
    plat_mutex_unlock(&s_out_lock);
    // Must come before the prepare thread starts: that thread sets the state to done, and writing
    // running after it would leave a finished run that is never collected.
    s_state.exchange(AC_RUNNING);
    s_runs++;
    s_prepare_thread = plat_thread_create("overlay-prepare", publish_prepare_thread_main, nullptr);
    if (s_prepare_thread == nullptr) {
        // No thread holds the handle yet, so this path clears s_proc, reaps the child and frees
        // the argument block itself.
        plat_mutex_lock(&s_out_lock);
        s_proc = nullptr;
        plat_mutex_unlock(&s_out_lock);
        kill_child(proc);
        std::free(w);
        s_state.exchange(AC_IDLE);
        autocompile_note_failure("its publish thread could not start");
        return 0;
    }
    s_watch_thread = plat_thread_create("overlay-watch", watch_thread, w);
    if (s_watch_thread == nullptr) {
        plat_mutex_lock(&s_out_lock);
        s_proc = nullptr;
        // Without a watch thread nobody would report the end of input, so the prepare thread would
        // wait forever and the join below would hang.
        s_publish_stop = true;
        plat_cond_broadcast(&s_publish_cv);
        plat_mutex_unlock(&s_out_lock);
        kill_child(proc);
        std::free(w);
        plat_thread_join(s_prepare_thread);
        s_prepare_thread = nullptr;
        s_state.exchange(AC_IDLE);
        autocompile_note_failure("its output thread could not start");
        return 0;
    }
    return 1;
}

// Times the start of a run; the span is recorded when a run really started, so the many refused
// requests leave no trace.
int autocompile_request(void)
{
    const uint64_t span = host_span_begin();
    const int started = autocompile_request_impl();
    if (started) host_span_end(9, span, 0);
    return started;
}

//---- the per-frame work --------------------------------------------------------------------------
static void autocompile_collect(void)
{
    // Both threads have finished their work by the time the state is done, so these joins do not
    // wait for the child. After them the run's values no longer change.
    plat_thread_join(s_prepare_thread);
    s_prepare_thread = nullptr;
    plat_thread_join(s_watch_thread);
    s_watch_thread = nullptr;
    const uint64_t span = host_span_begin();
    host_span_end(10, span, 0);
    // Falls back to the output tail for a summary line that was not seen as a finished line.
    if (!s_shard_result_seen) parse_shard_result();
    if (s_shard_result_seen && s_shard_fail != 0) s_shard_fail_total += s_shard_fail;
    s_state.exchange(AC_IDLE);
    // Done for good and failed runs alike.
    overlay_loader_rescan();
    s_rescans++;
    plat_mutex_lock(&s_out_lock);
    const int32_t drops = s_publish_drops_run, load_fails = s_publish_load_fail_run,
                  parse_fails = s_publish_parse_fail_run;
    plat_mutex_unlock(&s_out_lock);
    const int code = s_exit_code.load();
    // An exit code of 0 is not enough: the summary line must have been seen with no failed shard,
    // and nothing may have been dropped, unreadable or refused by the loader. Only then are the
    // failure row and the wait cleared.
    if (s_shard_result_seen && s_shard_fail == 0 && drops == 0 && load_fails == 0 && parse_fails == 0 && code == 0) {
        s_consecutive_fails = 0;
        s_retry_not_before_ms = 0;
        return;
    }
    // Builds a reason such as "the compile run exited 1, 2 shard(s) failed: " followed by the
    // child's last telling line. The extra 300 characters hold the fixed parts in front of that
    // line.
    char why[AC_LINE_MAX + 300], said[AC_LINE_MAX + 1];
    std::snprintf(why, sizeof why, "the compile run exited %d", code);
    if (!s_shard_result_seen) append(why, sizeof why, " with no PSX_SHARD_RESULT line");
    else if (s_shard_fail != 0) append(why, sizeof why, ", %u shard(s) failed", s_shard_fail);
    if (load_fails > 0) append(why, sizeof why, ", %d published shard(s) not loaded", static_cast<int>(load_fails));
    if (parse_fails + drops > 0)
        append(why, sizeof why, ", %d output line(s) not taken", static_cast<int>(parse_fails + drops));
    last_said_line(said, sizeof said);
    if (said[0] != '\0') append(why, sizeof why, ": %s", said);
    autocompile_note_failure(why);
}

// Commits at most one shard per call, so a frame never pays for several, and collects the run once
// everything is through. Must run on the emulation thread.
void autocompile_poll_main(void)
{
    if (!s_out_lock_init) return;
    plat_mutex_lock(&s_out_lock);
    PublishEntry* e = s_publish_ready_head;
    if (e != nullptr) {
        s_publish_ready_head = e->next;
        if (s_publish_ready_head == nullptr) s_publish_ready_tail = nullptr;
        s_publish_ready_count--;
        // Raised in the same locked step that empties the ready queue. Otherwise the prepare
        // thread could see no ready shard and no commit, and load the next one too early.
        s_publish_commit_active++;
    }
    plat_mutex_unlock(&s_out_lock);
    if (e != nullptr) {
        const int rc = overlay_loader_commit_published(e->prepared);
        std::free(e);
        plat_mutex_lock(&s_out_lock);
        // A refused commit counts as a load failure, so the run is judged failed even if the
        // compiler reported success.
        if (rc <= 0) s_publish_load_fail_run++;
        if (s_publish_commit_active > 0) s_publish_commit_active--;
        // Wakes the prepare thread, which may be holding the next announcement back until this
        // commit is over.
        plat_cond_broadcast(&s_publish_cv);
        plat_mutex_unlock(&s_out_lock);
        s_rescans++;
    }
    if (s_state.load() != AC_DONE) return;
    plat_mutex_lock(&s_out_lock);
    // The state can be done while the last shard is still in the ready queue. That shard is
    // committed above first, and the same call may then collect the run.
    const bool quiet = s_publish_raw_head == nullptr && s_publish_ready_head == nullptr && s_publish_preparing == 0 &&
                       s_publish_commit_active == 0;
    plat_mutex_unlock(&s_out_lock);
    if (quiet) autocompile_collect();
}

//---- status --------------------------------------------------------------------------------------
static void json_escape_into(char* dst, size_t cap, const char* src, size_t len)
{
    size_t o = 0;
    for (size_t i = 0; i < len && o < cap - 8; i++) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        if (c == '"' || c == '\\') {
            dst[o++] = '\\';
            dst[o++] = static_cast<char>(c);
        } else if (c == '\n') {
            dst[o++] = '\\';
            dst[o++] = 'n';
        } else if (c == '\r') {
        } else if (c == '\t') {
            dst[o++] = '\\';
            dst[o++] = 't';
        } else if (c < 0x20 || c >= 0x80) {
            o += std::snprintf(dst + o, cap - o, "\\u%04x", c);
        } else {
            dst[o++] = static_cast<char>(c);
        }
    }
    dst[o] = '\0';
}

// Returns the length that the full text needs, as snprintf does, so a result of size or more means
// that the text in buf was cut.
size_t autocompile_status_json(char* buf, size_t size)
{
    char reason[720], tail[2048];
    const size_t reason_len = std::strlen(s_degraded);
    json_escape_into(reason, sizeof reason, s_degraded, reason_len);
    tail[0] = '\0';
    uint32_t ready = 0, high = 0, preparing = 0, count = 0, fail = 0, retry = 0, giveup = 0;
    uint64_t total = 0, max = 0, last = 0;
    if (s_out_lock_init) {
        plat_mutex_lock(&s_out_lock);
        ready = static_cast<uint32_t>(s_publish_ready_count);
        high = s_publish_ready_highwater;
        preparing = static_cast<uint32_t>(s_publish_preparing);
        count = s_publish_prepare_count;
        fail = s_publish_prepare_fail;
        retry = s_publish_prepare_retry;
        giveup = s_publish_prepare_giveup;
        total = s_publish_prepare_total_us;
        max = s_publish_prepare_max_us;
        last = s_publish_prepare_last_us;
        // Takes the last 900 bytes of the output, where an error usually stands.
        const size_t n = s_out_len < 900 ? static_cast<size_t>(s_out_len) : 900;
        json_escape_into(tail, sizeof tail, s_out + (s_out_len - n), n);
        plat_mutex_unlock(&s_out_lock);
    }
    const uint64_t now = ac_now_ms();
    // Reports the time left and not the stored moment; 0 when no wait is set or it has passed.
    const uint64_t retry_ms = s_retry_not_before_ms > now ? s_retry_not_before_ms - now : 0;
    const int32_t state = s_state.load();
    const int n = std::snprintf(
        buf, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,\"shard_fail\":%u,"
        "\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,\"publish_ready\":%u,"
        "\"publish_ready_highwater\":%u,\"publish_preparing\":%u,\"publish_prepare_count\":%u,"
        "\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,\"publish_prepare_giveup\":%u,"
        "\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,\"publish_prepare_last_us\":%llu,"
        "\"output_tail\":\"%s\"}",
        s_degraded[0] != '\0' ? 1 : 0, reason, autocompile_configured(),
        k_state_names[state >= 0 && state <= 2 ? state : 0], s_runs, s_fails, s_rescans, s_exit_code.load(),
        s_consecutive_fails, (unsigned long long)retry_ms, s_shard_ok, s_shard_fail, s_shard_skipped,
        s_shard_fail_total, s_shard_result_seen, ready, high, preparing, count, fail, retry, giveup,
        (unsigned long long)total, (unsigned long long)max, (unsigned long long)last, tail);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

//---- shutdown ------------------------------------------------------------------------------------
int32_t autocompile_shutdown(void)
{
    if (!s_out_lock_init) return 0;
    plat_mutex_lock(&s_out_lock);
    s_publish_stop = true;
    plat_cond_broadcast(&s_publish_cv);
    // Killing the child ends its output, which lets the watch thread leave its read loop and be
    // joined below.
    if (s_proc != nullptr) plat_process_kill(s_proc);   // the whole group, see (4)
    plat_mutex_unlock(&s_out_lock);
    plat_thread_join(s_prepare_thread);
    s_prepare_thread = nullptr;
    plat_thread_join(s_watch_thread);
    s_watch_thread = nullptr;
    // After the joins no entry is being prepared, so what is left in the queues can be freed.
    publish_discard_all();
    return s_state.exchange(AC_IDLE);
}

//---- tests ---------------------------------------------------------------------------------------
void autocompile_set_clock_for_test(uint64_t (*now_ms)(void)) { s_now_ms_fn = now_ms; }

// Returns the job to its unconfigured state. It neither joins threads nor frees queued entries, so
// a run must have been collected or shut down before. The clock set for a test stays in place.
void autocompile_reset_for_test(void)
{
    s_cmd[0] = s_cwd[0] = s_cache_dir[0] = s_captures[0] = s_degraded[0] = s_last_failure[0] = '\0';
    s_failure_said = false;
    free_argv(s_argv);
    s_argv = nullptr;
    s_state.store(AC_IDLE);
    s_runs = s_fails = s_rescans = s_consecutive_fails = 0;
    s_retry_not_before_ms = 0;
    s_reported_broken = false;
    s_shard_fail_total = 0;
    // From here on a configure call is needed again before requests, polls or shutdown do
    // anything.
    s_out_lock_init = false;
    reset_run_values();
}
