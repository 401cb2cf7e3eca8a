// host_toolchain_install.cpp - making a usable cmake/clang pack available:
// the launcher's readiness query and toolchain job, the install from a pack
// zip, the download of the released pack, the move from the old cache, the
// repair of broken cache entries, the set-aside of an active pack that fails
// the health probe, and the update check.
//
// Safety rules of this file:
//  (1) A downloaded zip is installed only when the release reply names its
//      SHA-256 (beside the asset, or as a sibling "<asset>.sha256") and the
//      bytes match; nothing of it is extracted or run before that.
//  (2) Archives are unpacked only through the project's checked ZIP reader,
//      which refuses unsafe entry names before anything is written; entries
//      are created exclusively (never through a link) under the staging
//      folder.
//  (3) A link is removed as a link. A folder is removed recursively only when
//      it is a real folder verified as a pack, or the host's own scratch
//      folder (".staging-host", the download's work folder). The cleanup
//      after an install removes only pack folders (bin/cmake and the version
//      stamp), so a cache variable pointed at a home or data folder loses
//      nothing else.
//  (4) The release address comes from configuration (no address is built
//      in); curl gets it as one argument and only http(s) is allowed, for
//      the redirects it follows too.
//  (5) HALVESK_TOOLCHAIN_RELEASE_URL names the release's latest-release
//      address. It is asked for the release's JSON record first; when that
//      request fails or answers with anything but a release record (a
//      release page answers a plain GET with HTML), a header-only request
//      follows its redirects and the final address names the release
//      (".../releases/tag/<tag>"). With that answer the pack comes from the
//      latest-download address "<address>/download/<asset>" and its SHA-256
//      from the sibling "<asset>.sha256" beside it, checked as (1) says.
//  (6) Every reply comes through a pipe and is counted as it arrives: the
//      release record stops at 1 MiB, the header-only answer at 8,191
//      bytes, a checksum at 4,096 and the pack at 1 GiB, and curl is
//      stopped there whether or not the server sent a length (curl's
//      --max-filesize holds only when it did). The pack download gives up
//      below 1,024 bytes a second for 30 s and is tried again as curl's
//      --retry would (a time-out or a server's passing trouble, three more
//      tries 2 s apart), each try writing the file afresh. A try that has
//      averaged under 16 KiB a second once it has run 30 s is given up and
//      not tried again (a trickle just above the stall limit would take days
//      to fill the cap), and the whole download, every try included, ends
//      after 2 hours (curl's --max-time gets what is left of it). Its bytes
//      are reported as they come, four times a second at most. curl's own
//      messages never reach the terminal: the short requests run silent and
//      the pack's go to a file in the work folder, read back into the
//      player's message.
//  (7) The update check's requests and the download's (its release record,
//      checksum and pack) each register the curl they run, so another
//      thread can stop it at once: host_toolchain_update_cancel and
//      host_toolchain_download_cancel kill that curl and mark the operation
//      cancelled, which then starts nothing more (a wait between two tries
//      ends too). The download's work folder "vandrosel-tc-<pid>" in the
//      temporary folder is removed on every way out, and at the process's
//      end (exit(), which SIGTERM, SIGINT and SIGHUP also come to) by an
//      exit handler that stops the curl first; a folder left by a run that
//      was killed outright is swept by the next start once no run of this
//      program has that pid.
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "codegen/setup/codegen_setup_host.h"
#include "disc/psx_sha256.h"
#include "mods/mod_zip.h"
#include "platform/plat_fs.h"
#include "platform/plat_process.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"

namespace fs = std::filesystem;

namespace codegen_host {

static int fail(char* err, size_t err_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static int fail(char* err, size_t err_size, const char* fmt, ...)
{
    if (err != nullptr && err_size > 0) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(err, err_size, fmt, ap);
        va_end(ap);
    }
    return 0;
}

static std::string joined(const std::string& a, const char* b)
{
    char p[1200];
    return join_path(p, a.c_str(), b) ? std::string(p) : std::string();
}

static int holds_pack(const char* dir)
{
    char root[TC_PATH];
    return unwrap_toolchain_pack_root(dir, root, sizeof root);
}

// Removes a link as a link, or a real folder that holds a pack (directly or
// one level below). Anything else stays. 1 when nothing is left at path.
static int remove_link_or_pack(const char* path)
{
    if (!path_exists_nofollow(path)) return 1;
    if (path_is_symlink(path) || !path_is_dir(path)) return ::unlink(path) == 0;
    if (!holds_pack(path)) return 0;
    std::error_code ec;
    fs::remove_all(path, ec);
    return !path_exists_nofollow(path);
}

// Removes the host's own scratch folder (never followed through a link).
static void remove_scratch(const std::string& path)
{
    if (!path_exists_nofollow(path.c_str())) return;
    if (path_is_symlink(path.c_str())) {
        ::unlink(path.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Copies a folder tree (links copied as links) for a move across file
// systems or a link that cannot be made.
static int copy_tree(const std::string& from, const std::string& to)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                           fs::copy_options::overwrite_existing, ec);
    return !ec;
}

static const char* min_version_note(void)
{
    return toolchain_min_version_off() ? "" : " (or is below HALVESK_TOOLCHAIN_MIN_VERSION)";
}

static void reset_toolchain_state(void)
{
    heal_broken_toolchain_pointers();
    clear_project_toolchain_stamp();
    g_toolchain_bin[0] = g_cli_toolchain_bin[0] = g_cmake[0] = '\0';
}

//---- Tags -------------------------------------------------------------------------------------------
void sanitize_toolchain_tag(const char* version, char* out, size_t size)
{
    std::string t;
    for (const char* c = version != nullptr ? version : ""; *c != '\0' && t.size() < 79; c++) {
        unsigned char u = static_cast<unsigned char>(*c);
        bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                    u == '.' || u == '_';
        t += keep ? static_cast<char>(u) : '_';
    }
    // A tag naming the base itself, its parent or a hidden folder (which the
    // cleanup keeps and the installer uses for staging) is not a pack name.
    if (t.empty() || t == "latest" || t[0] == '.') t = "offline";
    std::snprintf(out, size, "%s", t.c_str());
}

//---- Zip install ------------------------------------------------------------------------------------
// Reads a whole archive file, at most 1 GiB.
static bool read_archive(const char* path, std::vector<uint8_t>& image, std::string& why)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        why = "cannot open the archive";
        return false;
    }
    std::streamoff size = in.tellg();
    if (size < 0 || size > (std::streamoff(1) << 30)) {
        why = "the archive is larger than 1 GiB";
        return false;
    }
    image.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(image.data()), size)) {
        why = "cannot read the archive";
        return false;
    }
    return true;
}

// A file entry lands executable when its folder is named "bin" (the pack's
// bin/ and python/bin/): the reader keeps no file attributes.
static bool entry_is_program(const std::string& name)
{
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return false;
    size_t start = name.rfind('/', slash - 1);
    std::string folder = name.substr(start == std::string::npos ? 0 : start + 1,
                                     slash - (start == std::string::npos ? 0 : start + 1));
    return folder == "bin";
}

static bool extract_archive(const std::vector<uint8_t>& image, const std::string& dest, std::string& why)
{
    std::vector<VandroselV4::ZipEntry> entries;
    if (!VandroselV4::read_zip_directory(image, entries, &why)) return false;
    for (const VandroselV4::ZipEntry& e : entries) {
        std::string path = dest + "/" + e.name;
        if (e.is_directory) {
            if (!mkdir_p(path.c_str())) {
                why = "cannot create " + e.name;
                return false;
            }
            continue;
        }
        char parent[1400];
        if (!dirname_copy(parent, sizeof parent, path.c_str()) || !mkdir_p(parent)) {
            why = "cannot create the folder of " + e.name;
            return false;
        }
        VandroselV4::ZipEntryData data;
        if (!VandroselV4::read_zip_entry_data(image, e, data, &why)) return false;
        std::FILE* f = plat_create_exclusive(path.c_str(), entry_is_program(e.name) ? 0755 : 0644, false);
        if (f == nullptr) {
            why = "cannot create " + e.name;
            return false;
        }
        bool ok = data.size == 0 || std::fwrite(data.data, 1, data.size, f) == data.size;
        ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            why = "cannot write " + e.name;
            return false;
        }
    }
    return true;
}

int host_install_toolchain_from_zip(const char* zip, HostProgressFn progress, void* user, char* err, size_t err_size)
{
    char base[TC_PATH];
    if (!toolchain_brand_base(base, sizeof base)) return fail(err, err_size, "Cannot resolve shared toolchain directory.");
    mkdir_p(base);
    std::string B(base);
    std::string S = joined(B, ".staging-host");
    if (S.empty() || S.size() > 1398) return fail(err, err_size, "Staging path too long.");

    report_progress(progress, user, 0.45f, "Extracting portable cmake/clang\xE2\x80\xA6");
    if (zip == nullptr || !path_is_file(zip)) return fail(err, err_size, "Toolchain zip not found: %s", zip ? zip : "");
    remove_scratch(S);
    if (!mkdir_p(S.c_str())) return fail(err, err_size, "Bad extract destination.");

    std::vector<uint8_t> image;
    std::string why;
    if (!read_archive(zip, image, why) || !extract_archive(image, S, why)) {
        remove_scratch(S);
        return fail(err, err_size, "Failed to extract toolchain zip (%s).", why.c_str());
    }
    image.clear();
    image.shrink_to_fit();

    // The pack is the staging folder itself or one folder below it.
    char pack[TC_PATH];
    if (!unwrap_toolchain_pack_root(S.c_str(), pack, sizeof pack)) {
        bool deeper = false;
        std::pair<std::string*, bool*> scan(&S, &deeper);
        plat_list_folder(
            S.c_str(),
            [](const char* name, bool is_folder, void* u) -> int {
                auto* ctx = static_cast<std::pair<std::string*, bool*>*>(u);
                if (!is_folder) return 1;
                std::string sub = *ctx->first + "/" + name;
                if (holds_pack(sub.c_str())) {
                    *ctx->second = true;
                    return 0;
                }
                return 1;
            },
            &scan);
        remove_scratch(S);
        return fail(err, err_size, deeper ? "Extracted toolchain but cmake was not found."
                                          : "Toolchain zip missing bin/cmake.");
    }
    std::string pack_dir(pack);
    bool pack_is_sub = pack_dir != S;

    char version[64], tag[80];
    read_pack_version(pack, version, sizeof version);
    sanitize_toolchain_tag(version, tag, sizeof tag);
    std::string D = joined(B, tag);
    if (D.empty() || D.size() > 1398) {
        remove_scratch(S);
        return fail(err, err_size, "Install path too long.");
    }

    report_progress(progress, user, 0.70f, "Installing into shared toolchain cache\xE2\x80\xA6");
    if (!remove_link_or_pack(D.c_str())) {
        remove_scratch(S);
        return fail(err, err_size, "Install folder is in use by something that is not a toolchain: %s", D.c_str());
    }
    mkdir_p(B.c_str());
    if (std::rename(pack_dir.c_str(), D.c_str()) != 0) {
        if (errno != EXDEV || !copy_tree(pack_dir, D)) {
            remove_scratch(S);
            return fail(err, err_size, "Installed toolchain missing bin/cmake.");
        }
    }
    if (pack_is_sub || path_exists_nofollow(S.c_str())) remove_scratch(S);

    char P[TC_PATH];
    if (!unwrap_toolchain_pack_root(D.c_str(), P, sizeof P)) return fail(err, err_size, "Installed toolchain missing bin/cmake.");

    std::string latest = joined(B, "latest");
    remove_link_or_pack(latest.c_str());
    if (!junction_dir(latest.c_str(), P) && !path_exists_nofollow(latest.c_str())) copy_tree(P, latest);

    report_progress(progress, user, 0.85f, "Activating toolchain\xE2\x80\xA6");
    if (g_project_root[0] != '\0') {
        std::string tc = joined(g_project_root, "toolchain");
        if (!holds_pack(tc.c_str())) junction_dir(tc.c_str(), P);
        write_project_toolchain_stamp(joined(P, "bin").c_str());
    }
    if (!activate_installed_pack_root(P) && !activate_installed_pack_root(latest.c_str()))
        return fail(err, err_size,
                    "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");

    report_progress(progress, user, 0.92f, "Removing older toolchain installs\xE2\x80\xA6");
    if (path_is_dir(B.c_str()) && path_is_under_dir(P, B.c_str())) {
        char full_p[PLAT_PATH_BYTES];
        std::string fp = plat_full_path(P, full_p, sizeof full_p) > 0 ? std::string(full_p) : std::string(P);
        std::vector<std::string> names;
        plat_list_folder(
            B.c_str(),
            [](const char* name, bool is_folder, void* u) -> int {
                if (is_folder) static_cast<std::vector<std::string>*>(u)->emplace_back(name);
                return 1;
            },
            &names);
        for (const std::string& name : names) {
            if (name[0] == '.' || strcasecmp(name.c_str(), "latest") == 0) continue;
            std::string sub = joined(B, name.c_str());
            if (sub.empty() || path_is_under_dir(P, sub.c_str()) || path_is_under_dir(sub.c_str(), P)) continue;
            if (!path_is_real_pack_folder(sub.c_str())) continue;
            char full_s[PLAT_PATH_BYTES];
            if (plat_full_path(sub.c_str(), full_s, sizeof full_s) > 0 && fp == full_s) continue;
            std::error_code ec;
            fs::remove_all(sub, ec);
        }
    }
    return 1;
}

//---- Download ------------------------------------------------------------------------------------
static std::string release_url(void)
{
    std::string url = host_getenv("HALVESK_TOOLCHAIN_RELEASE_URL");
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return std::string();
    return url;
}

static bool web_address(const std::string& url)
{
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    return true;
}

static const HostDownloadLimits kDefaultLimits = {uint64_t(1) << 30, 30, 3, 2000, 7200, 16384, 30};
static HostDownloadLimits s_limits = kDefaultLimits;

void host_set_download_limits(const HostDownloadLimits* limits) { s_limits = limits != nullptr ? *limits : kDefaultLimits; }

// Requests another thread may stop, see (7): the update check's, and the
// pack download's (its release record, checksum and pack). The lock guards
// every field.
struct CurlWatch {
    PlatMutex lock;
    PlatCond wake;                // a cancel ends a wait between two tries
    PlatProcess* child;           // the curl now running, or null
    bool cancelled;
    char work[PLAT_PATH_BYTES];   // the download's work folder while it exists; empty otherwise
};
static CurlWatch s_check = {PLAT_MUTEX_INIT, PLAT_COND_INIT, nullptr, false, ""};
static CurlWatch s_download = {PLAT_MUTEX_INIT, PLAT_COND_INIT, nullptr, false, ""};
static bool s_exit_hook;   // end_download_at_exit is registered; under s_download.lock

// An operation starts uncancelled: a cancel meant for an earlier one does not stop it.
static void watch_begin(CurlWatch* w)
{
    plat_mutex_lock(&w->lock);
    w->cancelled = false;
    plat_mutex_unlock(&w->lock);
}

static bool watch_cancelled(CurlWatch* w)
{
    plat_mutex_lock(&w->lock);
    const bool c = w->cancelled;
    plat_mutex_unlock(&w->lock);
    return c;
}

static void watch_cancel(CurlWatch* w)
{
    plat_mutex_lock(&w->lock);
    w->cancelled = true;
    if (w->child != nullptr) plat_process_kill(w->child);
    plat_cond_broadcast(&w->wake);
    plat_mutex_unlock(&w->lock);
}

// Waits ms milliseconds, or less when a cancel comes; true when cancelled.
static bool watch_wait(CurlWatch* w, uint32_t ms)
{
    const uint64_t end = plat_tick_ms() + ms;
    plat_mutex_lock(&w->lock);
    for (uint64_t now = plat_tick_ms(); !w->cancelled && now < end; now = plat_tick_ms())
        plat_cond_wait_ms(&w->wake, &w->lock, static_cast<uint32_t>(end - now));
    const bool c = w->cancelled;
    plat_mutex_unlock(&w->lock);
    return c;
}

void host_toolchain_update_cancel(void) { watch_cancel(&s_check); }
void host_toolchain_download_cancel(void) { watch_cancel(&s_download); }

// At the process's end (exit(), which an exit signal also comes to), see
// (7): the download's curl is stopped and its work folder removed.
static void end_download_at_exit(void)
{
    char work[PLAT_PATH_BYTES];
    plat_mutex_lock(&s_download.lock);
    s_download.cancelled = true;
    if (s_download.child != nullptr) plat_process_kill(s_download.child);
    std::snprintf(work, sizeof work, "%s", s_download.work);
    plat_mutex_unlock(&s_download.lock);
    if (work[0] != '\0') remove_scratch(work);
}

// Names the download's work folder (empty: none), for the end at exit.
static void set_download_work(const std::string& work)
{
    plat_mutex_lock(&s_download.lock);
    std::snprintf(s_download.work, sizeof s_download.work, "%s", work.c_str());
    if (!s_exit_hook && !work.empty()) s_exit_hook = std::atexit(end_download_at_exit) == 0;
    plat_mutex_unlock(&s_download.lock);
}

// What one curl run gave.
struct CurlRun {
    int code = 1;            // curl's exit code; 1 when it could not start
    bool over_cap = false;   // the reply passed its cap: curl was stopped there
    bool write_failed = false;
    bool too_slow = false;   // the pack's average fell below its minimum: curl was stopped
    uint64_t got = 0;        // bytes received
};

// The pack's reading, see (6): its bytes shown as they come and the average a
// try must keep.
struct PackPace {
    HostProgressFn progress;
    void* user;
    uint64_t total_bytes;       // the size the release names; 0 when it names none
    uint32_t min_rate;          // bytes a second; 0 checks nothing
    uint64_t check_after_ms;    // the average counts from this long after the first bytes
    int attempt, tries;         // this try (from 0) of how many
    uint64_t start_ms, shown_ms;
    uint64_t first_ms;          // when the first bytes came (0: none yet): the connection's time is not the pace's
};

static std::string amount_text(uint64_t bytes)
{
    char t[48];
    const double b = static_cast<double>(bytes);
    if (bytes < 1024) std::snprintf(t, sizeof t, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < (uint64_t(1) << 20)) std::snprintf(t, sizeof t, "%.1f KiB", b / 1024.0);
    else if (bytes < (uint64_t(1) << 30)) std::snprintf(t, sizeof t, "%.1f MiB", b / 1048576.0);
    else std::snprintf(t, sizeof t, "%.2f GiB", b / 1073741824.0);
    return t;
}

// "Downloading portable cmake/clang… 3.4 MiB of 120.0 MiB (try 2 of 4)"; the
// bar moves from 0.10 to 0.45 with the bytes when the size is known.
static void report_bytes(const PackPace* pace, uint64_t got)
{
    char text[192], attempt[32] = "";
    if (pace->attempt > 0) std::snprintf(attempt, sizeof attempt, " (try %d of %d)", pace->attempt + 1, pace->tries);
    float fraction = 0.10f;
    if (pace->total_bytes > 0) {
        std::snprintf(text, sizeof text, "Downloading portable cmake/clang\xE2\x80\xA6 %s of %s%s",
                      amount_text(got).c_str(), amount_text(pace->total_bytes).c_str(), attempt);
        const double part = static_cast<double>(got) / static_cast<double>(pace->total_bytes);
        fraction += 0.35f * static_cast<float>(part < 1.0 ? part : 1.0);
    } else {
        std::snprintf(text, sizeof text, "Downloading portable cmake/clang\xE2\x80\xA6 %s received%s",
                      amount_text(got).c_str(), attempt);
    }
    report_progress(pace->progress, pace->user, fraction, text);
}

// After got bytes of the try: the bytes shown (four times a second at
// most); false once the average has fallen below the minimum.
static bool pace_holds(PackPace* pace, uint64_t got)
{
    const uint64_t now = plat_tick_ms();
    if (pace->first_ms == 0 && got > 0) pace->first_ms = now;
    const uint64_t ran = pace->first_ms != 0 ? now - pace->first_ms : 0;
    if (now - pace->shown_ms >= 250) {
        pace->shown_ms = now;
        report_bytes(pace, got);
    }
    return pace->min_rate == 0 || ran < pace->check_after_ms || got * 1000 >= uint64_t(pace->min_rate) * ran;
}

// Runs curl (argv, no shell) with its reply on a pipe and hands the reply to
// text or file, counting the bytes as they arrive: a reply that would pass
// cap is cut off there (nothing past the cap is kept) and curl is stopped,
// whether or not the server named a length. argv must keep curl's own
// messages off its standard output (-s, or -S with --stderr). The request
// registers itself with watch (when not null) so that a cancel stops it; the
// pack's reading goes by pace (when not null).
static CurlRun curl_bounded(const std::vector<const char*>& argv, uint64_t cap, std::string* text, std::FILE* file,
                            CurlWatch* watch, PackPace* pace = nullptr)
{
    CurlRun run;
    const std::vector<std::string> env = host_child_environment();
    const std::vector<const char*> envp = host_envp(env);
    PlatSpawnOptions opt{};
    opt.argv = argv.data();
    opt.envp = envp.data();
    opt.output = PLAT_OUTPUT_PIPE;
    PlatProcess* p = plat_process_spawn(&opt, nullptr, 0);
    if (p == nullptr) return run;
    if (watch != nullptr) {
        plat_mutex_lock(&watch->lock);
        if (watch->cancelled) plat_process_kill(p);
        watch->child = p;
        plat_mutex_unlock(&watch->lock);
    }
    uint64_t got = 0;
    std::vector<char> buf(64 * 1024);
    long n;
    while ((n = plat_process_read(p, buf.data(), buf.size())) > 0) {
        if (got + static_cast<uint64_t>(n) > cap) {
            run.over_cap = true;
            plat_process_kill(p);
            break;
        }
        got += static_cast<uint64_t>(n);
        if (text != nullptr) text->append(buf.data(), static_cast<size_t>(n));
        if (file != nullptr && !run.write_failed &&
            std::fwrite(buf.data(), 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
            run.write_failed = true;
            plat_process_kill(p);
            break;
        }
        if (pace != nullptr && !pace_holds(pace, got)) {
            run.too_slow = true;
            plat_process_kill(p);
            break;
        }
    }
    run.got = got;
    if (watch != nullptr) {
        plat_mutex_lock(&watch->lock);
        watch->child = nullptr;
        plat_mutex_unlock(&watch->lock);
    }
    int code = 1;
    if (plat_process_wait(p, -1, &code) != 1) code = 1;
    plat_process_close(p);
    run.code = code;
    return run;
}

// The base of every request: http(s) only, for the redirects too; the
// reply on standard output.
static std::vector<const char*> curl_argv(const char* flags)
{
    return {"curl", flags, "--proto", "=http,https", "--proto-redir", "=http,https"};
}

// A short request (a release record, a checksum, the release page's
// address): at most 15 s, curl silent, the reply kept in memory up to cap
// bytes. Empty unless curl succeeded within the cap.
static std::string quick_fetch(const std::string& url, uint64_t cap, CurlWatch* watch)
{
    char most[32];
    std::snprintf(most, sizeof most, "%llu", static_cast<unsigned long long>(cap));
    std::vector<const char*> argv = curl_argv("-fsL");
    for (const char* a : {"--max-filesize", static_cast<const char*>(most), "--connect-timeout", "5", "--max-time",
                          "15", "-A", "vandrosel-codegen", "-H", "Accept: application/json"})
        argv.push_back(a);
    argv.push_back(url.c_str());
    argv.push_back(nullptr);
    std::string text;
    const CurlRun run = curl_bounded(argv, cap, &text, nullptr, watch);
    return run.code == 0 && !run.over_cap ? text : std::string();
}

// The value of a string key ("key" : "value") in text, no escape decoding.
static std::string json_value(const std::string& text, const char* key)
{
    std::string needle = std::string("\"") + key + "\"";
    size_t at = text.find(needle);
    while (at != std::string::npos) {
        size_t p = at + needle.size();
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) p++;
        if (p < text.size() && text[p] == ':') {
            p++;
            while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) p++;
            if (p < text.size() && text[p] == '"') {
                size_t e = text.find('"', p + 1);
                if (e == std::string::npos) return std::string();
                return text.substr(p + 1, e - p - 1);
            }
        }
        at = text.find(needle, at + 1);
    }
    return std::string();
}

// The value of a whole-number key ("key" : 123) in text; 0 when there is none.
static uint64_t json_count(const std::string& text, const char* key)
{
    const std::string needle = std::string("\"") + key + "\"";
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        size_t p = text.find_first_not_of(" \t\r\n", at + needle.size());
        if (p == std::string::npos || text[p] != ':') continue;
        p = text.find_first_not_of(" \t\r\n", p + 1);
        if (p == std::string::npos) return 0;
        uint64_t v = 0;
        size_t n = 0;
        for (; p + n < text.size() && n < 19 && std::isdigit(static_cast<unsigned char>(text[p + n])); n++)
            v = v * 10 + static_cast<uint64_t>(text[p + n] - '0');
        if (n > 0) return v;
    }
    return 0;
}

// A release's JSON record: an object that names its tag. A page of HTML
// (what a release page answers a plain GET with) is not one.
static bool is_release_record(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '{' && !json_value(text, "tag_name").empty();
}

// What the latest-release request answered, see (5): the release's JSON
// record, or (from the header-only request) the address its page
// redirected to; empty when neither could be had.
struct ReleaseReply {
    std::string text;
    bool headers_only = false;
};

// The latest-release request. A reply that is not a release record (a
// failure, an HTML page, a reply past 1 MiB) counts as a failed JSON request
// and the header-only request follows.
static ReleaseReply fetch_release_reply(CurlWatch* watch)
{
    ReleaseReply r;
    std::string url = release_url();
    if (url.empty()) return r;
    r.text = quick_fetch(url, uint64_t(1) << 20, watch);
    if (is_release_record(r.text)) return r;
    r.text.clear();
    if (watch_cancelled(watch)) return r;
    // The header-only request: it follows the redirects and prints the final address only.
    std::vector<const char*> argv = curl_argv("-fsIL");
    for (const char* a : {"--connect-timeout", "5", "--max-time", "15", "-A", "vandrosel-codegen", "-o", "/dev/null",
                          "-w", "%{url_effective}"})
        argv.push_back(a);
    argv.push_back(url.c_str());
    argv.push_back(nullptr);
    std::string address;
    const CurlRun run = curl_bounded(argv, 8191, &address, nullptr, watch);
    if (run.code == 0 && !run.over_cap && !address.empty()) {
        r.text = address;
        r.headers_only = true;
    }
    return r;
}

// The release's tag in a reply: its "tag_name", or the part of an address
// after "/releases/tag/" (up to a quote, a line end, a space, '#', an
// apostrophe or '?'); empty when the reply names none.
static std::string release_tag(const std::string& text)
{
    std::string tag = json_value(text, "tag_name");
    if (!tag.empty()) return tag;
    static const char kTagPath[] = "/releases/tag/";
    const size_t at = text.find(kTagPath);
    if (at == std::string::npos) return std::string();
    const size_t from = at + sizeof kTagPath - 1;
    return text.substr(from, text.find_first_of("\"\n\r #'?", from) - from);
}

// The JSON object whose "name" is asset (the release's asset record), found
// by a scan that follows strings and nesting; empty when there is none.
static std::string asset_object(const std::string& text, const std::string& asset)
{
    std::vector<size_t> starts;
    std::string last_string;
    bool after_colon_of_name = false;
    size_t found_start = std::string::npos;
    size_t found_depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '"') {
            std::string s;
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; j++) {
                if (text[j] == '\\' && j + 1 < text.size()) j++;
                s += text[j];
            }
            if (after_colon_of_name && s == asset && !starts.empty() && found_start == std::string::npos) {
                found_start = starts.back();
                found_depth = starts.size();
            }
            after_colon_of_name = false;
            last_string = s;
            i = j;
        } else if (c == ':') {
            after_colon_of_name = last_string == "name";
        } else if (c == '{') {
            starts.push_back(i);
        } else if (c == '}') {
            if (found_start != std::string::npos && starts.size() == found_depth)
                return text.substr(found_start, i - found_start + 1);
            if (!starts.empty()) starts.pop_back();
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            after_colon_of_name = false;
        }
    }
    return std::string();
}

static bool is_sha256_hex(const std::string& s)
{
    if (s.size() != 64) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

static std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// curl's own words on its last failure, from its message file: the text of
// its last "curl: (N) ..." line, at most 160 characters; empty when none.
static std::string curl_message(const std::string& log_path)
{
    std::string said;
    std::FILE* f = std::fopen(log_path.c_str(), "rb");
    if (f == nullptr) return said;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const char* close = std::strncmp(line, "curl: (", 7) == 0 ? std::strstr(line, ") ") : nullptr;
        if (close != nullptr) said = close + 2;
    }
    std::fclose(f);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
    if (said.size() > 160) said.resize(160);
    return said;
}

// What curl's own --retry counts as worth another try: a time-out (which the
// low-speed limit ends with too) or an HTTP 408, 429, 500, 502, 503 or 504.
static bool transient_failure(int code, const std::string& said)
{
    if (code == 28) return true;
    if (code != 22) return false;
    for (const char* status : {"408", "429", "500", "502", "503", "504"})
        if (said.size() >= 3 && said.compare(said.size() - 3, 3, status) == 0) return true;
    return false;
}

static std::string size_text(uint64_t bytes)
{
    char t[48];
    if (bytes >= (uint64_t(1) << 30) && bytes % (uint64_t(1) << 30) == 0)
        std::snprintf(t, sizeof t, "%llu GiB", static_cast<unsigned long long>(bytes >> 30));
    else
        std::snprintf(t, sizeof t, "%llu bytes", static_cast<unsigned long long>(bytes));
    return t;
}

// A whole number of seconds, minutes or hours for a message.
static std::string duration_text(int seconds)
{
    char t[48];
    if (seconds >= 3600 && seconds % 3600 == 0)
        std::snprintf(t, sizeof t, "%d hour%s", seconds / 3600, seconds == 3600 ? "" : "s");
    else if (seconds >= 60 && seconds % 60 == 0)
        std::snprintf(t, sizeof t, "%d minute%s", seconds / 60, seconds == 60 ? "" : "s");
    else
        std::snprintf(t, sizeof t, "%d s", seconds);
    return t;
}

static int cancelled(char* err, size_t err_size) { return fail(err, err_size, "Toolchain download cancelled."); }

// Downloads the pack from url into zip (created afresh for every try, never
// through a link). curl's messages go to log, not to the player's terminal.
// The download is bounded as (6) says; total_bytes (0: unknown) is the size
// the release names, for the progress. Returns 1 on success, else 0 with the
// message in err.
static int download_pack(const std::string& url, const std::string& zip, const std::string& log,
                         uint64_t total_bytes, HostProgressFn progress, void* user, char* err, size_t err_size)
{
    const HostDownloadLimits lim = s_limits;
    char stall[16], cap[32], left[32];
    std::snprintf(stall, sizeof stall, "%d", lim.stall_seconds > 0 ? lim.stall_seconds : 1);
    // A length the server names is refused by curl at once; without one the count below holds.
    std::snprintf(cap, sizeof cap, "%llu", static_cast<unsigned long long>(lim.pack_max_bytes));
    const uint64_t began = plat_tick_ms();
    const uint64_t budget_ms = lim.total_seconds > 0 ? uint64_t(lim.total_seconds) * 1000 : 0;
    for (int attempt = 0;; attempt++) {
        if (watch_cancelled(&s_download)) return cancelled(err, err_size);
        ::unlink(zip.c_str());
        std::FILE* f = plat_create_exclusive(zip.c_str(), 0644, false);
        if (f == nullptr) return fail(err, err_size, "Bad download destination.");
        std::vector<const char*> argv = curl_argv("-fsSL");
        // --no-buffer: the bytes reach the pipe as they arrive, for the count and the average.
        for (const char* a : {"--no-buffer", "--stderr", log.c_str(), "--max-filesize", static_cast<const char*>(cap),
                              "--connect-timeout", "30", "--speed-limit", "1024", "--speed-time",
                              static_cast<const char*>(stall)})
            argv.push_back(a);
        if (budget_ms > 0) {
            // What the total time leaves for this try; curl ends it there (exit 28).
            const uint64_t used = plat_tick_ms() - began;
            const double seconds = used < budget_ms ? static_cast<double>(budget_ms - used) / 1000.0 : 0.001;
            std::snprintf(left, sizeof left, "%.3f", seconds);
            argv.push_back("--max-time");
            argv.push_back(left);
        }
        argv.push_back(url.c_str());
        argv.push_back(nullptr);
        PackPace pace{progress, user, total_bytes, lim.average_after_seconds > 0 ? lim.min_average_bytes_per_s : 0,
                      uint64_t(lim.average_after_seconds > 0 ? lim.average_after_seconds : 0) * 1000, attempt,
                      lim.retries + 1, plat_tick_ms(), plat_tick_ms(), 0};
        if (attempt > 0) report_bytes(&pace, 0);
        const CurlRun run = curl_bounded(argv, lim.pack_max_bytes, nullptr, f, &s_download, &pace);
        const bool closed = std::fclose(f) == 0;
        if (watch_cancelled(&s_download)) return cancelled(err, err_size);
        if (run.over_cap)
            return fail(err, err_size, "Toolchain download stopped: %s is larger than %s.", kToolchainAsset,
                        size_text(lim.pack_max_bytes).c_str());
        if (run.write_failed || (run.code == 0 && !closed))
            return fail(err, err_size, "Toolchain download failed (cannot write %s).", zip.c_str());
        if (run.code == 0) return 1;
        const uint64_t ran_ms = plat_tick_ms() - (pace.first_ms != 0 ? pace.first_ms : pace.start_ms);
        if (run.too_slow)
            return fail(err, err_size,
                        "Toolchain download stopped: %s in %s, %s a second on average, below the %s a second it "
                        "needs. Check network / curl, or install from a toolchain zip.",
                        amount_text(run.got).c_str(), duration_text(static_cast<int>(ran_ms / 1000)).c_str(),
                        amount_text(ran_ms > 0 ? run.got * 1000 / ran_ms : run.got).c_str(),
                        amount_text(pace.min_rate).c_str());
        if (budget_ms > 0 && plat_tick_ms() - began + 1000 >= budget_ms)
            return fail(err, err_size,
                        "Toolchain download stopped: it did not finish within %s (%s received). Check network / "
                        "curl, or install from a toolchain zip.",
                        duration_text(lim.total_seconds).c_str(), amount_text(run.got).c_str());
        const std::string said = curl_message(log);
        if (attempt < lim.retries && transient_failure(run.code, said)) {
            if (lim.retry_delay_ms > 0 && watch_wait(&s_download, static_cast<uint32_t>(lim.retry_delay_ms)))
                return cancelled(err, err_size);
            continue;
        }
        return fail(err, err_size, "Toolchain download failed (curl exit %lu%s%s). Check network / curl.",
                    static_cast<unsigned long>(run.code), said.empty() ? "" : ": ", said.c_str());
    }
}

// The work folders of downloads, "vandrosel-tc-<pid>": the pid when name is one.
static bool download_folder_pid(const char* name, uint32_t* pid)
{
    static const char kPrefix[] = "vandrosel-tc-";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* digits = name + sizeof kPrefix - 1;
    uint64_t v = 0;
    size_t n = 0;
    for (; digits[n] >= '0' && digits[n] <= '9' && n < 10; n++) v = v * 10 + static_cast<uint64_t>(digits[n] - '0');
    if (n == 0 || digits[n] != '\0' || v == 0 || v > 0xFFFFFFFFu) return false;
    *pid = static_cast<uint32_t>(v);
    return true;
}

void host_sweep_stale_download_folders(void)
{
    const std::string tmp = host_temp_folder();
    std::vector<std::string> names;
    plat_list_folder(
        tmp.c_str(),
        [](const char* name, bool, void* u) -> int {
            uint32_t pid = 0;
            if (download_folder_pid(name, &pid)) static_cast<std::vector<std::string>*>(u)->emplace_back(name);
            return 1;
        },
        &names);
    for (const std::string& name : names) {
        uint32_t pid = 0;
        download_folder_pid(name.c_str(), &pid);
        // This process's own folder is its download's (on another thread, maybe).
        if (pid == plat_process_id() || plat_process_runs_this_program(pid)) continue;
        const std::string path = joined(tmp, name.c_str());
        // Another user's folder in a shared temporary folder is that user's
        // download, whose process this one cannot see: it stays.
        struct stat st;
        if (path.empty() || ::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        remove_scratch(path);
    }
}

int host_download_and_install_toolchain(HostProgressFn progress, void* user, char* err, size_t err_size)
{
    char work_name[96];
    std::snprintf(work_name, sizeof work_name, "vandrosel-tc-%lu", static_cast<unsigned long>(plat_process_id()));
    std::string work = joined(host_temp_folder(), work_name);
    std::string zip = joined(work, kToolchainAsset);
    report_progress(progress, user, 0.10f, "Downloading portable cmake/clang\xE2\x80\xA6");
    if (work.empty() || zip.empty()) return fail(err, err_size, "Bad download destination.");
    host_sweep_stale_download_folders();
    remove_scratch(work);
    set_download_work(work);
    if (!mkdir_p(work.c_str())) {
        remove_scratch(work);
        set_download_work(std::string());
        return fail(err, err_size, "Bad download destination.");
    }

    // From here every way out passes the removal of the work folder below.
    int result = 0;
    const std::string base = release_url();
    const ReleaseReply reply = base.empty() ? ReleaseReply{} : fetch_release_reply(&s_download);
    std::string url, sha, side_url;
    uint64_t size = 0;
    if (reply.headers_only) {
        // Only the release's page answered: the latest-download address, see (5).
        std::string latest = base;
        while (latest.size() > 8 && latest.back() == '/') latest.pop_back();
        url = latest + "/download/" + kToolchainAsset;
        side_url = url + ".sha256";
    } else {
        std::string asset = asset_object(reply.text, kToolchainAsset);
        url = json_value(asset, "browser_download_url");
        sha = lower(json_value(asset, "sha256"));
        size = json_count(asset, "size");
        side_url = json_value(asset_object(reply.text, std::string(kToolchainAsset) + ".sha256"),
                              "browser_download_url");
    }
    if (watch_cancelled(&s_download)) {
        cancelled(err, err_size);
    } else if (base.empty()) {
        fail(err, err_size, "Toolchain download is not configured (set HALVESK_TOOLCHAIN_RELEASE_URL).");
    } else if (reply.text.empty() || (reply.headers_only && release_tag(reply.text).empty())) {
        fail(err, err_size, "Toolchain download failed (no release information). Check network / curl.");
    } else if (!web_address(url)) {
        fail(err, err_size, "The toolchain release has no %s.", kToolchainAsset);
    } else {
        // A sibling asset "<asset>.sha256" holds the digest as its first word.
        if (!is_sha256_hex(sha) && web_address(side_url))
            sha = lower(quick_fetch(side_url, 4096, &s_download).substr(0, 64));
        if (watch_cancelled(&s_download)) {
            cancelled(err, err_size);
        } else if (!is_sha256_hex(sha)) {
            fail(err, err_size, "The toolchain release names no SHA-256 for %s; it was not installed.",
                 kToolchainAsset);
        } else if (download_pack(url, zip, joined(work, "curl-messages.txt"), size, progress, user, err, err_size)) {
            uint8_t digest[32];
            char got[65] = "";
            if (psx_sha256_file(zip, digest) == PSX_FILE_HASH_OK)
                for (int i = 0; i < 32; i++) std::snprintf(got + 2 * i, 3, "%02x", digest[i]);
            if (sha != got)
                fail(err, err_size, "Toolchain download failed its checksum (expected %s, got %s).", sha.c_str(),
                     got[0] ? got : "unreadable");
            else
                result = host_install_toolchain_from_zip(zip.c_str(), progress, user, err, err_size);
        }
    }
    remove_scratch(work);
    set_download_work(std::string());
    return result;
}

//---- Ensure -------------------------------------------------------------------------------------------
static int finish_zip(const char* zip, HostProgressFn progress, void* user, char* err, size_t err_size)
{
    if (!host_install_toolchain_from_zip(zip, progress, user, err, err_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    return fail(err, err_size,
                "Toolchain zip installed but cmake will not run%s. Set HALVESK_TOOLCHAIN_DIR to a pack whose "
                "bin/cmake passes --version.",
                min_version_note());
}

static int finish_download(HostProgressFn progress, void* user, char* err, size_t err_size)
{
    if (!host_download_and_install_toolchain(progress, user, err, err_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    char base[TC_PATH];
    if (!toolchain_brand_base(base, sizeof base)) base[0] = '\0';
    return fail(err, err_size,
                "Downloaded toolchain is present but cmake will not run%s. Check %s/<tag>/bin/cmake --version, or "
                "set HALVESK_TOOLCHAIN_DIR.",
                min_version_note(), base);
}

int host_ensure_toolchain_with_progress(int mode, const char* zip, char* err, size_t err_size,
                                        HostProgressFn progress, void* user)
{
    if (err != nullptr && err_size > 0) err[0] = '\0';
    if (g_project_root[0] == '\0') return fail(err, err_size, "Project root is not available.");
    watch_begin(&s_download);   // a cancel meant for an earlier operation does not stop this one
    migrate_legacy_vandrosel_toolchain();
    refresh_active_toolchain();
    bool have_zip = zip != nullptr && *zip != '\0';
    if (mode == 0 || mode == 1) {
        if (host_portable_cmake_ready()) return 1;
        // The system's cmake and compiler build the program as well as a
        // pack; nothing is installed or downloaded when they pass.
        if (host_system_toolchain_ready()) return 1;
        report_progress(progress, user, 0.02f, "Checking for an existing portable toolchain\xE2\x80\xA6");
        if (harvest_store_python_toolchain(1)) {
            refresh_active_toolchain();
            if (host_portable_cmake_ready()) return 1;
        }
        report_progress(progress, user, 0.03f, "Repairing broken toolchain cache if needed\xE2\x80\xA6");
        reset_toolchain_state();
        refresh_active_toolchain();
        if (host_portable_cmake_ready()) return 1;
        if (have_zip) {
            report_progress(progress, user, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
            return finish_zip(zip, progress, user, err, err_size);
        }
        if (mode == 0)
            return fail(err, err_size,
                        "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                        "HALVESK_TOOLCHAIN_DIR.");
        report_progress(progress, user, 0.05f, "Downloading latest portable cmake/clang\xE2\x80\xA6");
        return finish_download(progress, user, err, err_size);
    }
    report_progress(progress, user, 0.03f, "Preparing toolchain update\xE2\x80\xA6");
    reset_toolchain_state();
    refresh_active_toolchain();
    if (have_zip) {
        report_progress(progress, user, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
        return finish_zip(zip, progress, user, err, err_size);
    }
    report_progress(progress, user, 0.05f, "Downloading toolchain update\xE2\x80\xA6");
    return finish_download(progress, user, err, err_size);
}

//---- Repair -------------------------------------------------------------------------------------------
// A store-managed Python's private package folder exists only on another
// platform: nothing to adopt here.
int harvest_store_python_toolchain(int copy)
{
    (void)copy;
    return 0;
}

int migrate_legacy_vandrosel_toolchain(void)
{
    std::string data = host_getenv("XDG_DATA_HOME");
    if (data.empty()) {
        std::string home = host_getenv("HOME");
        if (home.empty()) return 0;
        data = joined(home, ".local/share");
    }
    std::string old = joined(data, "vandrosel/toolchains/cmake-clang-v1/latest");
    if (old.empty() || !holds_pack(old.c_str())) return 0;
    char base[TC_PATH];
    if (!toolchain_brand_base(base, sizeof base)) return 0;
    std::string latest = joined(base, "latest");
    if (latest.empty() || holds_pack(latest.c_str())) return 0;
    char a[PLAT_PATH_BYTES], b[PLAT_PATH_BYTES];
    if (plat_full_path(old.c_str(), a, sizeof a) > 0 && plat_full_path(latest.c_str(), b, sizeof b) > 0 &&
        std::strcmp(a, b) == 0)
        return 0;
    mkdir_p(base);
    if (junction_dir(latest.c_str(), old.c_str())) return 1;
    if (path_exists_nofollow(latest.c_str())) return 0;
    return copy_tree(old, latest);
}

int heal_broken_toolchain_pointers(void)
{
    char bases[TC_MAX_BASES][TC_PATH];
    int n = collect_toolchain_cache_bases(bases);
    bool noted = false;
    for (int i = 0; i < n; i++) {
        std::string latest = joined(bases[i], "latest");
        if (latest.empty() || !path_exists_nofollow(latest.c_str())) continue;
        char bin[TC_PATH];
        if (resolve_toolchain_bin_under(latest.c_str(), bin, sizeof bin) && toolchain_bin_is_healthy(bin)) continue;
        if (remove_link_or_pack(latest.c_str())) noted = true;
    }
    if (!noted) return 0;
    clear_project_toolchain_stamp();
    g_toolchain_bin[0] = g_cli_toolchain_bin[0] = g_cmake[0] = '\0';
    std::snprintf(g_tc_repair_note, sizeof g_tc_repair_note, "%s",
                  "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the "
                  "latest pack to continue.");
    return 1;
}

int path_is_toolchain_latest_leaf(const char* path)
{
    std::string p(path != nullptr ? path : "");
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    size_t k = p.find_last_of("/\\");
    std::string last = k == std::string::npos ? p : p.substr(k + 1);
    if (last == "latest") return 1;
    if (last != "bin" || k == std::string::npos) return 0;
    std::string rest = p.substr(0, k);
    size_t j = rest.find_last_of("/\\");
    return (j == std::string::npos ? rest : rest.substr(j + 1)) == "latest";
}

int path_is_under_dir(const char* path, const char* dir)
{
    char a[1400], b[1400];
    if (path == nullptr || dir == nullptr || plat_full_path(path, a, sizeof a) == 0 ||
        plat_full_path(dir, b, sizeof b) == 0)
        return 0;
    size_t n = std::strlen(b);
    while (n > 1 && b[n - 1] == '/') b[--n] = '\0';
    if (std::strncmp(a, b, n) != 0) return 0;
    return a[n] == '\0' || a[n] == '/' || n == 1;
}

int discard_unhealthy_active_toolchain(void)
{
    if (g_toolchain_bin[0] == '\0' || toolchain_bin_is_healthy(g_toolchain_bin)) return 0;
    char P[TC_PATH];
    if (!dirname_copy(P, sizeof P, g_toolchain_bin)) return 0;
    if (path_is_toolchain_latest_leaf(P) || path_is_toolchain_latest_leaf(g_toolchain_bin)) {
        remove_link_or_pack(P);
    } else {
        std::string broken = std::string(P) + ".broken";
        remove_link_or_pack(broken.c_str());
        if (std::rename(P, broken.c_str()) != 0 && path_is_dir(P)) remove_link_or_pack(P);
    }
    clear_project_toolchain_stamp();
    g_toolchain_bin[0] = g_cli_toolchain_bin[0] = g_cmake[0] = '\0';
    if (g_tc_repair_note[0] == '\0')
        std::snprintf(g_tc_repair_note, sizeof g_tc_repair_note, "%s",
                      "Portable toolchain is installed but cannot compile/link (path or library error). Redownload "
                      "the latest pack.");
    return 1;
}

//---- Readiness and updates -------------------------------------------------------------------------
int host_toolchain_is_ready(void)
{
    if (g_project_root[0] == '\0') return 0;
    g_tc_repair_note[0] = '\0';
    migrate_legacy_vandrosel_toolchain();
    heal_broken_toolchain_pointers();
    for (int attempt = 0; attempt < 3; attempt++) {
        refresh_active_toolchain();
        if (host_portable_cmake_ready()) return 1;
        if (g_toolchain_bin[0] == '\0') break;
        discard_unhealthy_active_toolchain();
    }
    if (host_system_toolchain_ready()) return 1;
    // No store-managed Python to adopt a pack from on this platform.
    return harvest_store_python_toolchain(0) ? host_portable_cmake_ready() : 0;
}

int host_local_toolchain_version(char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    refresh_active_toolchain();
    char root[TC_PATH];
    if (g_toolchain_bin[0] == '\0' || !dirname_copy(root, sizeof root, g_toolchain_bin)) return 0;
    return read_pack_version(root, buf, size);
}

int host_remote_toolchain_version(char* buf, size_t size)
{
    if (buf == nullptr || size < 2) return 0;
    buf[0] = '\0';
    std::string tag = release_tag(fetch_release_reply(&s_check).text);
    if (tag.empty()) return 0;
    std::snprintf(buf, size, "%s", tag.c_str());
    return 1;
}

int host_toolchain_update_available(char* local, size_t local_size, char* remote, size_t remote_size)
{
    if (local != nullptr && local_size > 0) local[0] = '\0';
    if (remote != nullptr && remote_size > 0) remote[0] = '\0';
    std::string skip = host_getenv("HALVESK_TOOLCHAIN_SKIP_UPDATE");
    if ((!skip.empty() && skip[0] != '0') || g_project_root[0] == '\0') return 0;
    watch_begin(&s_check);   // a cancel meant for an earlier check does not stop this one
    migrate_legacy_vandrosel_toolchain();
    char l[64] = "", r[64] = "";
    host_local_toolchain_version(l, sizeof l);
    // Without a pack there is nothing to update: the release is not asked.
    if (l[0] != '\0') host_remote_toolchain_version(r, sizeof r);
    if (local != nullptr) std::snprintf(local, local_size, "%s", l);
    if (remote != nullptr) std::snprintf(remote, remote_size, "%s", r);
    return l[0] != '\0' && r[0] != '\0' && version_cmp(l, r) == -1;
}

const char* host_toolchain_repair_note(void) { return g_tc_repair_note[0] != '\0' ? g_tc_repair_note : nullptr; }

}  // namespace codegen_host
