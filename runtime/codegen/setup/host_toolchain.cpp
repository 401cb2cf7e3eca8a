// host_toolchain.cpp - the portable cmake/clang pack: its layout, the shared
// cache bases, the search for the active pack, the health probe that compiles
// and links a tiny program, the version rule, and the activation that hands
// the pack to every child process through the child-environment overlay.
//
// A pack root is any folder holding bin/cmake; the probe also needs
// bin/clang and bin/ld.lld (or bin/lld); python/ may hold a CPython and
// halvesk-toolchain.json names the version.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/setup/codegen_setup_host.h"
#include "platform/plat_fs.h"

namespace codegen_host {

// Name of the packaged archive. The "cmake-clang-v1" part also appears in the cache folder paths
// built by collect_toolchain_cache_bases.
const char* const kToolchainAsset = "cmake-clang-v1-linux-x64.zip";
// Floor applied by active_toolchain_meets_min when HALVESK_TOOLCHAIN_MIN_VERSION is empty or
// unset.
const char* const kToolchainMinVersion = "1.0.14";

// Copies all or nothing: a string that does not fit together with its terminating zero leaves out
// untouched and gives 0, so a caller never gets a shortened path.
static int copy_to(char* out, size_t size, const std::string& s)
{
    if (out == nullptr || s.size() >= size) return 0;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 1;
}

// An empty result means the join failed, for instance because the path did not fit, so callers
// test for empty before using it.
static std::string joined(const char* a, const char* b)
{
    char p[1200];
    return join_path(p, a, b) ? std::string(p) : std::string();
}

int pack_root_has_cmake_direct(const char* dir)
{
    std::string p = joined(dir, "bin/cmake");
    return !p.empty() && path_is_file(p.c_str());
}

// Stricter than unwrap_toolchain_pack_root: the folder itself must be the pack, must not be a
// symbolic link and must carry the json stamp, whereas unwrapping is content with bin/cmake alone.
int path_is_real_pack_folder(const char* dir)
{
    if (dir == nullptr || !path_is_dir(dir) || path_is_symlink(dir)) return 0;
    std::string stamp = joined(dir, "halvesk-toolchain.json");
    return pack_root_has_cmake_direct(dir) && !stamp.empty() && path_is_file(stamp.c_str());
}

// The names of the subfolders of dir that do not start with '.', in
// bytewise order (the listing order of the platform is not stable).
static std::vector<std::string> visible_subfolders(const char* dir)
{
    std::vector<std::string> names;
    plat_list_folder(
        dir,
        [](const char* name, bool is_folder, void* user) -> int {
            // The lambda captures nothing; the vector reaches it through the user pointer.
            if (is_folder && name[0] != '.') static_cast<std::vector<std::string>*>(user)->emplace_back(name);
            return 1;
        },
        &names);
    std::sort(names.begin(), names.end());
    return names;
}

// Accepts either the pack root itself or a folder with the pack one level down, as an unpacked
// archive may leave it. The direct check comes first, so dir wins over its subfolders; among
// several packs below, the first in sorted order is taken. Nothing deeper is searched.
int unwrap_toolchain_pack_root(const char* dir, char* out, size_t size)
{
    if (dir == nullptr || !path_is_dir(dir)) return 0;
    if (pack_root_has_cmake_direct(dir)) return copy_to(out, size, dir);
    for (const std::string& sub : visible_subfolders(dir)) {
        std::string p = joined(dir, sub.c_str());
        if (!p.empty() && pack_root_has_cmake_direct(p.c_str())) return copy_to(out, size, p);
    }
    return 0;
}

int resolve_toolchain_bin_under(const char* dir, char* out, size_t size)
{
    char root[TC_PATH];
    if (!unwrap_toolchain_pack_root(dir, root, sizeof root)) return 0;
    std::string bin = joined(root, "bin");
    return !bin.empty() && copy_to(out, size, bin);
}

//---- Cache bases ----------------------------------------------------------------------------------
int collect_toolchain_cache_bases(char bases[TC_MAX_BASES][TC_PATH])
{
    std::vector<std::string> list;
    auto add = [&list](const std::string& base, const char* rel) {
        if (base.empty()) return;
        std::string p = rel != nullptr ? joined(base.c_str(), rel) : base;
        // Paths of TC_PATH bytes or more are dropped here, which is what lets the strcpy at the
        // end of this function fit its slot.
        if (!p.empty() && p.size() < TC_PATH) list.push_back(p);
    };
    add(host_getenv("HALVESK_TOOLCHAIN_CACHE"), nullptr);
    add(host_getenv("HALVESK_DATA_HOME"), "toolchains/cmake-clang-v1");
    std::string local = host_getenv("LOCALAPPDATA");
    add(local, "halvesk/toolchains/cmake-clang-v1");
    add(local, "vandrosel/toolchains/cmake-clang-v1");
    std::string xdg = host_getenv("XDG_DATA_HOME");
    add(xdg, "halvesk/toolchains/cmake-clang-v1");
    add(xdg, "vandrosel/toolchains/cmake-clang-v1");
    std::string home = host_getenv("HOME");
    add(home, ".local/share/halvesk/toolchains/cmake-clang-v1");
    add(home, ".local/share/vandrosel/toolchains/cmake-clang-v1");

    // Two bases are one when they name the same folder: compared by their
    // canonical form (links resolved where the folder exists).
    std::vector<std::string> canon;
    int n = 0;
    for (const std::string& b : list) {
        char full[PLAT_PATH_BYTES];
        // When no canonical form can be had, the path as written serves as the key.
        std::string key = plat_full_path(b.c_str(), full, sizeof full) > 0 ? std::string(full) : b;
        while (key.size() > 1 && key.back() == '/') key.pop_back();
        // The first spelling keeps its place, so a duplicate never lowers a priority. With
        // HOME=/home/u and XDG_DATA_HOME=/home/u/.local/share, the two HOME entries repeat the two
        // XDG ones and are skipped.
        if (std::find(canon.begin(), canon.end(), key) != canon.end()) continue;
        if (n >= TC_MAX_BASES) break;
        canon.push_back(key);
        // The path is stored as it was given; the canonical form is used for comparing only.
        std::strcpy(bases[n++], b.c_str());
    }
    return n;
}

int toolchain_brand_base(char* out, size_t size)
{
    char bases[TC_MAX_BASES][TC_PATH];
    int n = collect_toolchain_cache_bases(bases);
    if (n == 0) return 0;
    // A base with "halvesk" anywhere in its path is preferred over earlier ones without it; the
    // highest-priority base is the fallback.
    for (int i = 0; i < n; i++)
        if (std::strstr(bases[i], "halvesk") != nullptr) return copy_to(out, size, bases[i]);
    return copy_to(out, size, bases[0]);
}

//---- The active pack ----------------------------------------------------------------------------------
int resolve_toolchain_bin(char* out, size_t size)
{
    if (g_cli_toolchain_bin[0] != '\0') {
        std::string cm = joined(g_cli_toolchain_bin, "cmake");
        if (path_is_dir(g_cli_toolchain_bin) && path_is_file(cm.c_str())) return copy_to(out, size, g_cli_toolchain_bin);
    }
    const char* vars[] = {"HALVESK_TOOLCHAIN_DIR", "VANDROSEL_TOOLCHAIN_DIR", "TOOLCHAIN_DIR",
                          "VANDROSEL_SDK_TOOLCHAIN_DIR"};
    for (const char* v : vars) {
        std::string val = host_getenv(v);
        if (!val.empty() && resolve_toolchain_bin_under(val.c_str(), out, size)) return 1;
    }
    if (g_project_root[0] != '\0') {
        std::string stamp = joined(g_project_root, "toolchain/.vandrosel-bin");
        char line[TC_PATH];
        // The stamp names a bin folder, not a pack root, so cmake is looked for directly inside
        // it. A stamp whose folder has gone is passed over and the project's own toolchain folder
        // is tried instead.
        if (read_line_file(stamp.c_str(), line, sizeof line) && path_is_dir(line)) {
            std::string cm = joined(line, "cmake");
            if (path_is_file(cm.c_str())) return copy_to(out, size, line);
        }
        std::string tc = joined(g_project_root, "toolchain");
        if (resolve_toolchain_bin_under(tc.c_str(), out, size)) return 1;
    }
    char bases[TC_MAX_BASES][TC_PATH];
    int n = collect_toolchain_cache_bases(bases);
    for (int i = 0; i < n; i++) {
        // The null entry stands for the base itself, tried after the two named folders. Since
        // unwrapping looks one level down, that last try also finds a pack in any other visible
        // subfolder. All three are tried on one base before the next base is considered.
        const char* leaves[] = {"latest", "offline", nullptr};
        for (const char* leaf : leaves) {
            std::string d = leaf != nullptr ? joined(bases[i], leaf) : std::string(bases[i]);
            if (!d.empty() && resolve_toolchain_bin_under(d.c_str(), out, size)) return 1;
        }
    }
    return 0;
}

void refresh_active_toolchain(void)
{
    // Cleared first so that a failed search leaves no stale pack behind; find_cmake and the
    // readiness checks read an empty value as no active pack.
    g_toolchain_bin[0] = '\0';
    if (resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) activate_toolchain_path();
}

// argv run with its output discarded; true when it started and exited 0.
static int runs_quietly(const char* const* argv, const std::vector<std::string>& extra_env = {})
{
    // Starts as a failure, so the result is true only if the run really reported exit code 0.
    int code = 1;
    return run_cmdline_wait(argv, &code, "/dev/null", extra_env) && code == 0;
}

// Runs the program rather than just finding it, which catches a file that exists but cannot
// execute here, such as one built for another architecture.
int cmake_path_runs(const char* exe)
{
    const char* argv[] = {exe, "--version", nullptr};
    return exe != nullptr && *exe != '\0' && runs_quietly(argv);
}

// Sets g_cmake from the CMAKE variable, then the active pack, then the search path.
// g_toolchain_bin must therefore be resolved beforehand for the pack to be considered.
int find_cmake(void)
{
    g_cmake[0] = '\0';
    std::string env = host_getenv("CMAKE");
    if (!env.empty() && path_is_file(env.c_str())) return copy_to(g_cmake, sizeof g_cmake, env);
    if (g_toolchain_bin[0] != '\0') {
        std::string cm = joined(g_toolchain_bin, "cmake");
        if (path_is_file(cm.c_str())) return copy_to(g_cmake, sizeof g_cmake, cm);
    }
    // Only the bare name is stored for a search-path hit. host_portable_cmake_ready relies on
    // this: a g_cmake without a slash tells it that cmake did not come from an explicit path.
    if (!host_search_path("cmake", false).empty()) return copy_to(g_cmake, sizeof g_cmake, "cmake");
    return 0;
}

// Compiles and links a program that does nothing with cc, in the temporary
// folder, with path_prefix (when not empty) first on the search path; both
// files are removed whatever happened.
static int probe_compiles_and_links(const char* cc, const std::string& path_prefix)
{
    std::string tmp = host_temp_folder();
    char src[1200], out[1200];
    // The process id in both names keeps two processes probing at the same time from overwriting
    // each other's files.
    std::snprintf(src, sizeof src, "%s/vandrosel-tc-probe-%lu.c", tmp.c_str(),
                  static_cast<unsigned long>(plat_process_id()));
    std::snprintf(out, sizeof out, "%s/vandrosel-tc-probe-%lu", tmp.c_str(),
                  static_cast<unsigned long>(plat_process_id()));
    int ok = 0;
    std::FILE* f = std::fopen(src, "wb");
    if (f != nullptr) {
        bool written = std::fputs("int main(void){return 0;}\n", f) >= 0;
        // Buffered data may fail to reach the disk only at close, so the close result counts too.
        // fclose stands first in the expression so that the file is closed even when the write
        // failed.
        written = std::fclose(f) == 0 && written;
        if (written) {
            const char* argv[] = {cc, src, "-o", out, nullptr};
            // With a prefix, tools the compiler looks up by name are found in that folder before
            // the rest of the search path; without one, the environment is left as it is.
            if (path_prefix.empty())
                ok = runs_quietly(argv);
            else
                ok = runs_quietly(argv, {"PATH=" + path_prefix + ":" + host_getenv("PATH")});
        }
    }
    ::unlink(src);
    ::unlink(out);
    return ok;
}

// Goes from cheap to costly: missing files are reported before the compiler is started, and the
// compile-and-link probe comes last. A pack can pass both version runs and still fail to link,
// which only the probe reveals.
int toolchain_bin_is_healthy(const char* bin)
{
    if (bin == nullptr || *bin == '\0') return 0;
    std::string cmake = joined(bin, "cmake"), clang = joined(bin, "clang");
    std::string lld = joined(bin, "ld.lld"), lld2 = joined(bin, "lld");
    if (!path_is_file(cmake.c_str()) || !cmake_path_runs(cmake.c_str())) return 0;
    if (!path_is_file(clang.c_str())) return 0;
    if (!path_is_file(lld.c_str()) && !path_is_file(lld2.c_str())) return 0;
    const char* clang_version[] = {clang.c_str(), "--version", nullptr};
    if (!runs_quietly(clang_version)) return 0;
    return probe_compiles_and_links(clang.c_str(), bin);
}

//---- The system's toolchain -------------------------------------------------------------------------
int find_system_toolchain(char* cmake, size_t cmake_size, char* cc, size_t cc_size)
{
    // Both outputs are emptied up front. If cmake is found but no compiler is, cmake stays filled
    // while the result is 0, so callers must go by the return value.
    if (cmake != nullptr && cmake_size > 0) cmake[0] = '\0';
    if (cc != nullptr && cc_size > 0) cc[0] = '\0';
    std::string cm = host_search_path("cmake", true);   // not one relative to the current folder
    if (cm.empty() || !copy_to(cmake, cmake_size, cm)) return 0;
    // The first name found settles the choice: with gcc and clang both installed, gcc is returned.
    for (const char* name : {"gcc", "cc", "clang"}) {
        std::string c = host_search_path(name, true);
        if (!c.empty()) return copy_to(cc, cc_size, c);
    }
    return 0;
}

// Process-wide switch, on by default. When off, host_system_toolchain_ready answers 0 without
// searching or running anything.
static int s_system_allowed = 1;

void host_set_system_toolchain_allowed(int allowed) { s_system_allowed = allowed != 0; }

int host_system_toolchain_ready(void)
{
    if (!s_system_allowed) return 0;
    char cmake[TC_PATH], cc[TC_PATH];
    if (!find_system_toolchain(cmake, sizeof cmake, cc, sizeof cc) || !cmake_path_runs(cmake)) return 0;
    const char* cc_version[] = {cc, "--version", nullptr};
    if (!runs_quietly(cc_version)) return 0;
    return probe_compiles_and_links(cc, std::string());
}

// Picks the version out of the json by plain text search, not by parsing, and looks only at the
// first 4095 bytes. Out is emptied first, and a missing or empty version gives 0.
int read_pack_version(const char* root, char* out, size_t size)
{
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    std::string stamp = joined(root, "halvesk-toolchain.json");
    std::FILE* f = stamp.empty() ? nullptr : std::fopen(stamp.c_str(), "rb");
    if (f == nullptr) return 0;
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* k = std::strstr(buf, "\"version\"");
    if (k == nullptr) return 0;
    // The 9 skips the quoted key itself. In "version": "1.0.14" the next quote found is then the
    // one opening the value, and the one after it closes it.
    const char* q = std::strchr(k + 9, '"');
    if (q == nullptr) return 0;
    const char* e = std::strchr(q + 1, '"');
    if (e == nullptr) return 0;
    size_t len = static_cast<size_t>(e - (q + 1));
    // At most 63 characters are kept, which fits the 64-byte buffer of active_toolchain_meets_min
    // with its terminating zero.
    if (len > 63) len = 63;
    if (len >= size) len = size - 1;
    std::memcpy(out, q + 1, len);
    out[len] = '\0';
    return len > 0;
}

// Compares dotted numbers by value, not as text: 1.0.14 is above 1.0.9 because 14 > 9. If all
// shared numbers are equal, the longer version is greater, so 1.0 is below 1.0.0. Reading stops at
// the first thing that is not a dot and a digit, so 1.0.14-rc1 equals 1.0.14. Null counts as
// empty, which is below any number.
int version_cmp(const char* a, const char* b)
{
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    auto skip_v = [](const char* s) {
        // A leading v is dropped only before a digit, so v1.2 reads as 1.2.
        return (s[0] == 'v' || s[0] == 'V') && std::isdigit(static_cast<unsigned char>(s[1])) ? s + 1 : s;
    };
    a = skip_v(a);
    b = skip_v(b);
    // Reads the next number, past the dot that joins it to the one before.
    auto next = [](const char*& s, bool first, unsigned long long& v) -> bool {
        if (!first) {
            if (*s != '.' || !std::isdigit(static_cast<unsigned char>(s[1]))) return false;
            s++;
        }
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
        v = 0;
        while (std::isdigit(static_cast<unsigned char>(*s))) {
            // Once the value reaches 1000000000000, further digits are consumed but not added, so
            // a very long number cannot overflow.
            if (v < 1000000000000ULL) v = v * 10 + static_cast<unsigned>(*s - '0');
            s++;
        }
        return true;
    };
    for (bool first = true;; first = false) {
        unsigned long long va = 0, vb = 0;
        bool ha = next(a, first, va), hb = next(b, first, vb);
        if (!ha && !hb) return 0;
        if (ha && !hb) return 1;
        if (!ha) return -1;
        if (va != vb) return va > vb ? 1 : -1;
    }
}

int toolchain_min_version_off(void)
{
    std::string v = host_getenv("HALVESK_TOOLCHAIN_MIN_VERSION");
    std::string low;
    for (char c : v) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low == "0" || low == "off" || low == "none";
}

// Resolves the pack if none is set yet, but does not activate it. A pack whose version cannot be
// read fails the check unless the rule is switched off.
int active_toolchain_meets_min(void)
{
    if (g_toolchain_bin[0] == '\0' && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
    if (toolchain_min_version_off()) return 1;
    std::string min = host_getenv("HALVESK_TOOLCHAIN_MIN_VERSION");
    if (min.empty()) min = kToolchainMinVersion;
    char root[TC_PATH], ver[64];
    // The stamp lies in the pack root, the parent of bin: /p/bin leads to
    // /p/halvesk-toolchain.json.
    if (!dirname_copy(root, sizeof root, g_toolchain_bin) || !read_pack_version(root, ver, sizeof ver)) return 0;
    return version_cmp(ver, min.c_str()) >= 0;
}

int host_portable_cmake_ready(void)
{
    // Must precede find_cmake, which looks in the active pack only when g_toolchain_bin is set.
    if (g_toolchain_bin[0] == '\0') resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin);
    if (!find_cmake()) return 0;
    if (std::strchr(g_cmake, '/') == nullptr || !path_is_file(g_cmake) || !cmake_path_runs(g_cmake)) return 0;
    if (!active_toolchain_meets_min()) return 0;
    if (g_toolchain_bin[0] == '\0' && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
    return toolchain_bin_is_healthy(g_toolchain_bin);
}

int activate_toolchain_path(void)
{
    if (g_toolchain_bin[0] == '\0') return 0;
    char pack[TC_PATH], python[1200];
    if (!dirname_copy(pack, sizeof pack, g_toolchain_bin)) pack[0] = '\0';
    std::string py_dir;
    python[0] = '\0';
    std::string py_root = joined(pack, "python");
    if (pack[0] != '\0' && path_is_dir(py_root.c_str()) && python_exe_under_py_root(py_root.c_str(), python, sizeof python)) {
        char d[1200];
        if (dirname_copy(d, sizeof d, python)) py_dir = d;
    }
    // PATH is built on the process's own search path, so activating again
    // (another pack, or the same) does not stack entries.
    const char* base = std::getenv("PATH");
    // Python's folder goes ahead of the pack's bin, and both ahead of the inherited entries, for
    // example /p/python/bin:/p/bin:/usr/bin.
    std::string path = py_dir.empty() ? std::string(g_toolchain_bin) : py_dir + ":" + g_toolchain_bin;
    if (base != nullptr && *base != '\0') path += std::string(":") + base;
    // Checked before the first variable is set, so an overlong path leaves the environment
    // unchanged.
    if (path.size() > 8191) return 0;
    host_env_set("PATH", path.c_str());
    if (python[0] != '\0') host_env_set("HALVESK_PYTHON", python);
    if (pack[0] != '\0') {
        host_env_set("HALVESK_TOOLCHAIN_DIR", pack);
        // CMake's zlib search takes ZLIB_ROOT as a hint, which points it at the pack.
        host_env_set("ZLIB_ROOT", pack);
        std::string old = host_getenv("CMAKE_PREFIX_PATH");
        if (old.empty())
            host_env_set("CMAKE_PREFIX_PATH", pack);
        else if (old.find(pack) == std::string::npos)
            host_env_set("CMAKE_PREFIX_PATH", (std::string(pack) + ":" + old).c_str());
    }
    return 1;
}

// Records the bin folder that resolve_toolchain_bin reads back on later runs. Without a project
// root there is nowhere to write it, and the result is 0.
int write_project_toolchain_stamp(const char* bin)
{
    if (g_project_root[0] == '\0' || bin == nullptr) return 0;
    std::string dir = joined(g_project_root, "toolchain");
    if (dir.empty() || !mkdir_p(dir.c_str())) return 0;
    std::string stamp = joined(dir.c_str(), ".vandrosel-bin");
    return write_line_file(stamp.c_str(), bin);
}

// A stamp that does not exist counts as cleared; 0 means only that there is no project root.
int clear_project_toolchain_stamp(void)
{
    if (g_project_root[0] == '\0') return 0;
    std::string stamp = joined(g_project_root, "toolchain/.vandrosel-bin");
    if (!stamp.empty()) ::unlink(stamp.c_str());
    return 1;
}

int activate_installed_pack_root(const char* root)
{
    char pack[TC_PATH];
    if (!unwrap_toolchain_pack_root(root, pack, sizeof pack)) return 0;
    std::string bin = joined(pack, "bin");
    // The command-line slot is the first place resolve_toolchain_bin looks, so it must be set
    // before refresh_active_toolchain for the new pack to win over the environment, the project
    // and the caches.
    if (!copy_to(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, bin)) return 0;
    host_env_set("HALVESK_TOOLCHAIN_DIR", pack);
    host_env_set("VANDROSEL_TOOLCHAIN_DIR", pack);
    if (g_project_root[0] != '\0') write_project_toolchain_stamp(bin.c_str());
    refresh_active_toolchain();
    if (!find_cmake() || !path_is_file(g_cmake) || !cmake_path_runs(g_cmake)) return 0;
    return toolchain_bin_is_healthy(bin.c_str());
}

// A folder that holds a pack directly, or one level below.
static int holds_pack(const char* dir)
{
    char root[TC_PATH];
    return unwrap_toolchain_pack_root(dir, root, sizeof root);
}

// Makes link a symbolic link to target, creating the parent folder if needed. Anything already at
// link that holds a pack is kept and counts as success, whichever pack it is.
int junction_dir(const char* link, const char* target)
{
    if (link == nullptr || target == nullptr || !path_is_dir(target)) return 0;
    // The link itself is examined, not what it points to, so a dangling link is noticed here and
    // replaced; otherwise symlink would fail because the name is taken.
    if (path_exists_nofollow(link)) {
        if (holds_pack(link)) return 1;
        // Tested before path_is_dir because a link to a folder needs unlink; rmdir refuses a
        // symbolic link.
        if (path_is_symlink(link)) {
            if (::unlink(link) != 0) return 0;
        } else if (path_is_dir(link)) {
            // A real folder in the way is removed only when it is empty:
            // whatever it holds is not a pack and not ours to delete.
            if (::rmdir(link) != 0) return 0;
        } else {
            return 0;
        }
    }
    char parent[TC_PATH];
    if (dirname_copy(parent, sizeof parent, link)) mkdir_p(parent);
    if (::symlink(target, link) != 0) return 0;
    // Looks through the new link. A relative target is resolved from the link's own folder, not
    // from the current one, so it can pass the check at the top and still lead nowhere.
    return path_is_dir(link);
}

}  // namespace codegen_host
