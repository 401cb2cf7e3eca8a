// host_paths.cpp - the setup host's project, interpreter and paths: the
// child-environment overlay, the shared file and process helpers, the
// discovery of the project root, the recompiler's tool, the build folder and
// the built executable, Python, the player's BIOS and disc choice in bios.cfg
// and disc.cfg, the disc roster of game.toml and the project preflight.
//
// Paths are narrow UTF-8 text; '/' and '\' both count as separators when a
// path is taken apart, and joins insert '/'.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "codegen/setup/codegen_setup_host.h"
#include "platform/plat_fs.h"
#include "platform/plat_process.h"

// Only read here: host_child_environment copies its entries into a map and lays the overlay over
// the copy, so host_env_set changes what children get and what host_getenv returns without
// touching this process's own environment.
extern char** environ;

namespace codegen_host {

// Copies as much of src as fits and ends it with a zero byte: with size 4, "abcdef" becomes "abc".
// A null src gives an empty string; a null out or a zero size does nothing.
void copy_cut(char* out, size_t size, const char* src)
{
    if (out == nullptr || size == 0) return;
    size_t n = src != nullptr ? std::strlen(src) : 0;
    if (n >= size) n = size - 1;
    if (n > 0) std::memmove(out, src, n);   // src may lie inside out
    out[n] = '\0';
}

// An empty setting counts as unset, so callers can pass a g_cfg field straight in and get the
// default for both null and "".
const char* cfg_or(const char* v, const char* def) { return v != nullptr && *v ? v : def; }

void report_progress(HostProgressFn progress, void* user, float fraction, const char* text)
{
    if (progress != nullptr) progress(user, fraction, text);
}

//---- Child-environment overlay ---------------------------------------------------------------------
static std::mutex s_env_lock;                          // guards s_env
// Ordered map, so a name occurs once and a later host_env_set for it replaces the earlier value.
static std::map<std::string, std::string> s_env;       // name -> value the children get

// A null value is stored as an empty string, not as a removal. The entry then hides a variable of
// the same name in the process environment, and host_getenv reports it as found.
void host_env_set(const char* name, const char* value)
{
    if (name == nullptr || *name == '\0') return;
    std::lock_guard<std::mutex> hold(s_env_lock);
    s_env[name] = value != nullptr ? value : "";
}

// Looks in the overlay first and in the process environment second, so the host sees the same
// value its children would get. The result is empty both for an unset variable and for one set to
// nothing; found tells the two apart and may be null. name must not be null.
std::string host_getenv(const char* name, bool* found)
{
    {
        std::lock_guard<std::mutex> hold(s_env_lock);
        auto it = s_env.find(name);
        if (it != s_env.end()) {
            if (found != nullptr) *found = true;
            return it->second;
        }
    }
    const char* v = std::getenv(name);
    if (found != nullptr) *found = v != nullptr;
    return v != nullptr ? v : "";
}

void host_env_clear(void)
{
    std::lock_guard<std::mutex> hold(s_env_lock);
    s_env.clear();
}

// Builds the complete "NAME=value" list for a child in three layers, each overwriting the one
// before: the process environment, the overlay, then extra. With A=1 in the process, A=2 in the
// overlay and A=3 in extra, the child gets the single entry A=3.
std::vector<std::string> host_child_environment(const std::vector<std::string>& extra)
{
    std::map<std::string, std::string> merged;
    for (char** e = environ; e != nullptr && *e != nullptr; e++) {
        const char* eq = std::strchr(*e, '=');
        // An entry without '=' has no name to merge under and is dropped; the same holds for the
        // strings of extra.
        if (eq == nullptr) continue;
        merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    {
        std::lock_guard<std::mutex> hold(s_env_lock);
        for (const auto& kv : s_env) merged[kv.first] = kv.second;
    }
    for (const std::string& kv : extra) {
        size_t eq = kv.find('=');
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    std::vector<std::string> out;
    out.reserve(merged.size());
    for (const auto& kv : merged) out.push_back(kv.first + "=" + kv.second);
    return out;
}

// The result points into the strings of env and owns nothing, so env must stay alive and unchanged
// until the spawn has used the array. That is why callers keep both vectors in named locals. The
// final null ends the array for the spawn call.
std::vector<const char*> host_envp(const std::vector<std::string>& env)
{
    std::vector<const char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& e : env) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    return envp;
}

//---- Shared helpers ---------------------------------------------------------------------------------
static bool is_sep(char c) { return c == '/' || c == '\\'; }

// Writes the folder that holds path: trailing separators go first, then the last component, then
// the separators before it. "/a//b/" gives "/a", and a bare "game" gives ".". Returns 0 without
// writing when the result does not fit. out may be the same buffer as path, as the move allows
// overlap.
int dirname_copy(char* out, size_t size, const char* path)
{
    if (out == nullptr || size == 0) return 0;
    size_t n = path != nullptr ? std::strlen(path) : 0;
    while (n > 0 && is_sep(path[n - 1])) n--;
    while (n > 0 && !is_sep(path[n - 1])) n--;
    size_t k = n;
    while (k > 0 && is_sep(path[k - 1])) k--;
    if (k == 0 && n > 0) k = 1;   // the parent of "/x" is "/"
    if (k == 0) {
        if (size < 2) return 0;
        std::memcpy(out, ".", 2);
        return 1;
    }
    if (k >= size) return 0;
    std::memmove(out, path, k);
    out[k] = '\0';
    return 1;
}

// Returns 0 and leaves out as it was when the result with its zero byte would not fit. One '/' is
// added only if left is non-empty and does not already end in a separator: "a" and "b" give "a/b",
// while "" and "b" give "b".
int join_path_n(char* out, size_t size, const char* left, const char* right)
{
    if (left == nullptr) left = "";
    if (right == nullptr) right = "";
    size_t ln = std::strlen(left), rn = std::strlen(right);
    bool sep = ln > 0 && !is_sep(left[ln - 1]);
    size_t total = ln + (sep ? 1 : 0) + rn;
    if (total >= size) return 0;
    // Assembled in a separate string, so out may be the same buffer as left or right.
    std::string joined(left);
    if (sep) joined += '/';
    joined += right;
    std::memcpy(out, joined.c_str(), total + 1);
    return 1;
}

// The limit is fixed at 1200 bytes and not taken from the caller, so out must be a buffer of at
// least that size.
int join_path(char* out, const char* left, const char* right) { return join_path_n(out, 1200, left, right); }

// Anything that exists and is not a folder counts, devices and pipes included. stat follows
// symbolic links, so a link is judged by its target and a dangling one gives 0.
int path_is_file(const char* path)
{
    struct stat st;
    return path != nullptr && *path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int path_is_dir(const char* path)
{
    struct stat st;
    return path != nullptr && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int path_is_symlink(const char* path)
{
    struct stat st;
    return path != nullptr && *path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// lstat looks at the entry itself, so a dangling symbolic link exists here although path_is_file
// and path_is_dir both give 0 for it.
int path_exists_nofollow(const char* path)
{
    struct stat st;
    return path != nullptr && *path && lstat(path, &st) == 0;
}

int mkdir_p(const char* path)
{
    if (path == nullptr || *path == '\0' || std::strlen(path) >= 1400) return 0;
    std::string p(path);
    size_t i = 0;
    while (i < p.size() && is_sep(p[i])) i++;
    int last = 0;
    // Runs one step past the last character so that the final component is created too. For "a/b"
    // it makes "a" at i = 1 and "a/b" at i = 3.
    for (; i <= p.size(); i++) {
        if (i < p.size() && !is_sep(p[i])) continue;
        std::string part = p.substr(0, i);
        if (part.empty()) continue;
        // Overwritten for each prefix, so a failure on an ancestor does not end the loop; the
        // result for the full path is what counts.
        last = ::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST;
    }
    // mkdir can fail with an error other than EEXIST on a folder that is already there, for
    // instance on a read-only file system, so the path is checked once more.
    return last || path_is_dir(path);
}

// Reads the first line with trailing blanks and '\r' removed. An unreadable file and a blank first
// line both return 0 with buf empty, so callers need not tell them apart.
int read_line_file(const char* path, char* buf, size_t size)
{
    if (buf == nullptr || size == 0) return 0;
    buf[0] = '\0';
    std::FILE* f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) return 0;
    size_t n = 0;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        // Characters beyond size - 1 are read and dropped, which cuts a long line to fit.
        if (n + 1 < size) buf[n++] = static_cast<char>(c);
    }
    std::fclose(f);
    while (n > 0 && (buf[n - 1] == ' ' || buf[n - 1] == '\t' || buf[n - 1] == '\r' || buf[n - 1] == '\n')) n--;
    buf[n] = '\0';
    return n > 0;
}

struct LineText {
    const char* text;
};

static bool fill_line(std::FILE* f, void* user)
{
    const char* t = static_cast<LineText*>(user)->text;
    return std::fputs(t, f) >= 0 && std::fputc('\n', f) != EOF;
}

// Empty text means "no setting": the file is removed, and the call reports success even if there
// was none. Other text goes through plat_replace_file, which calls fill_line to write the text and
// its newline.
int write_line_file(const char* path, const char* text)
{
    if (path == nullptr || *path == '\0') return 0;
    if (text == nullptr || *text == '\0') {
        // A folder of that name is left alone.
        if (!path_is_dir(path)) ::unlink(path);
        return 1;
    }
    LineText t{text};
    return plat_replace_file(path, PLAT_TEMP_PATTERN, 0666, fill_line, &t, nullptr) ? 1 : 0;
}

int write_sidecar_near_exe(const char* exe, const char* name, const char* text)
{
    char dir[1100], path[1200];
    if (exe == nullptr || *exe == '\0' || !dirname_copy(dir, sizeof dir, exe)) return 0;
    if (!join_path(path, dir, name)) return 0;
    return write_line_file(path, text);
}

// Plain text search, not a JSON parser: the key, the colon and the opening quote must follow each
// other without spaces, and the first match in the line wins. Returns 1 for a key with an empty
// value and also when the value was cut to fit out.
int json_get_string(const char* line, const char* key, char* out, size_t size)
{
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (line == nullptr || key == nullptr) return 0;
    std::string needle = std::string("\"") + key + "\":\"";
    const char* p = std::strstr(line, needle.c_str());
    if (p == nullptr) return 0;
    p += needle.size();
    size_t n = 0;
    while (*p != '\0' && *p != '"') {
        // Skips the backslash and takes the next character as it is, so an escaped quote does not
        // end the value.
        if (*p == '\\' && p[1] != '\0') p++;
        if (n + 1 < size) out[n++] = *p;
        p++;
    }
    out[n] = '\0';
    return 1;
}

// Returns 1 only if the child was started and waited for; its own result is in exit_code, so a
// caller has to look at both. A null output_path lets the child write to the host's own output.
int run_cmdline_wait(const char* const* argv, int* exit_code, const char* output_path,
                     const std::vector<std::string>& extra_env)
{
    // Set to failure up front, so a caller that reads only the code does not take a failed start
    // for a success.
    if (exit_code != nullptr) *exit_code = 1;
    if (argv == nullptr || argv[0] == nullptr) return 0;
    const std::vector<std::string> env = host_child_environment(extra_env);
    const std::vector<const char*> envp = host_envp(env);
    PlatSpawnOptions opt{};
    opt.argv = argv;
    opt.envp = envp.data();
    opt.output = output_path != nullptr ? PLAT_OUTPUT_FILE : PLAT_OUTPUT_INHERIT;
    opt.output_path = output_path;
    PlatProcess* p = plat_process_spawn(&opt, nullptr, 0);
    if (p == nullptr) return 0;
    int code = 1;
    int r = plat_process_wait(p, -1, &code);
    plat_process_close(p);
    if (r != 1) return 0;
    if (exit_code != nullptr) *exit_code = code;
    return 1;
}

// Returns 1 if the first line of output holds at least one character. The child's exit code is not
// considered, so callers check the text itself, as find_python does with path_is_file.
int capture_cmd_first_line(const char* const* argv, char* out, size_t size)
{
    if (out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (argv == nullptr || argv[0] == nullptr) return 0;
    const std::vector<std::string> env = host_child_environment();
    const std::vector<const char*> envp = host_envp(env);
    PlatSpawnOptions opt{};
    opt.argv = argv;
    opt.envp = envp.data();
    opt.output = PLAT_OUTPUT_PIPE;
    PlatProcess* p = plat_process_spawn(&opt, nullptr, 0);
    if (p == nullptr) return 0;
    // A waiter bounds the whole run: a child still running after 8,000 ms
    // is killed with its group, which also ends a read that would block.
    std::thread waiter([p] {
        int code = 0;
        if (plat_process_wait(p, 8000, &code) != 1) {
            plat_process_kill(p);
            // Collects the killed child, so that the thread ends only once the process is finished
            // with.
            plat_process_wait(p, -1, &code);
        }
    });
    size_t n = 0;
    bool line_done = false;
    char buf[256];
    long got;
    // Stops at the first newline or when the pipe ends. Output after that line stays unread, and
    // the join below still waits for the child to exit or reach its time limit.
    while (!line_done && (got = plat_process_read(p, buf, sizeof buf)) > 0) {
        for (long i = 0; i < got; i++) {
            if (buf[i] == '\n') {
                line_done = true;
                break;
            }
            if (buf[i] == '\r') continue;
            if (n + 1 < size && n < 1099) out[n++] = buf[i];
        }
    }
    out[n] = '\0';
    // Must come before the close: the thread still uses p until it returns.
    waiter.join();
    plat_process_close(p);
    return n > 0;
}

std::string host_temp_folder(void)
{
    std::string t = host_getenv("TMPDIR");
    // Trailing separators are then stripped, but a lone "/" is kept. host_preflight_project_root
    // relies on this when it looks at the character right after the prefix.
    if (t.empty()) t = "/tmp";
    while (t.size() > 1 && is_sep(t.back())) t.pop_back();
    return t;
}

//---- Project root -----------------------------------------------------------------------------------
int resolve_cli_path(const char* root, char* out)
{
    char p[1200];
    // The configured location is tried first and the standard one second. The result must be
    // shorter than 1100 bytes because callers pass a buffer of that size, smaller than the joined
    // path may be.
    if (join_path(p, root, cfg_or(g_cfg->cli_relpath, "vandrosel/vandrosel_cli.py")) && path_is_file(p) &&
        std::strlen(p) < 1100) {
        std::strcpy(out, p);
        return 1;
    }
    if (join_path(p, root, "vandrosel/vandrosel_cli.py") && path_is_file(p) && std::strlen(p) < 1100) {
        std::strcpy(out, p);
        return 1;
    }
    return 0;
}

// A root needs both the marker file and the tool's script. The marker alone is not enough, so a
// folder with just a game.toml is passed over and the search goes on.
int looks_like_project_root(const char* dir)
{
    char marker[1200], cli[1100];
    if (dir == nullptr || *dir == '\0') return 0;
    if (!join_path(marker, dir, cfg_or(g_cfg->root_marker, "game.toml")) || !path_is_file(marker)) return 0;
    return resolve_cli_path(dir, cli);
}

static int set_root(const char* dir)
{
    size_t n = std::strlen(dir);
    if (n >= sizeof g_project_root) n = sizeof g_project_root - 1;
    std::memcpy(g_project_root, dir, n);
    g_project_root[n] = '\0';
    return 1;
}

// Tests start itself and then its parents, ten folders at most, and stores the first match in
// g_project_root. It ends early when a folder is its own parent, as "." is.
int walk_up_for_project_root(const char* start)
{
    char cur[1100], parent[1100];
    if (start == nullptr || std::strlen(start) >= sizeof cur) return 0;
    std::strcpy(cur, start);
    for (int i = 0; i < 10; i++) {
        if (looks_like_project_root(cur)) return set_root(cur);
        if (!dirname_copy(parent, sizeof parent, cur) || std::strcmp(parent, cur) == 0) break;
        std::strcpy(cur, parent);
    }
    return 0;
}

static std::string last_component(const char* path)
{
    std::string p(path);
    while (!p.empty() && is_sep(p.back())) p.pop_back();
    size_t k = p.size();
    while (k > 0 && !is_sep(p[k - 1])) k--;
    return p.substr(k);
}

static bool iequals(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Handles a program started from a release folder whose sources lie beside it. From
// "/g/releases/v1" the parent is named "releases", so "/g/src/current" is tried; starting in
// "/g/releases" itself leads to the same candidate. Climbs at most eight levels, and the candidate
// must still pass looks_like_project_root.
int try_halvesk_src_current(const char* start)
{
    char d[1100], p[1100], pp[1100], cand[1200];
    if (start == nullptr || std::strlen(start) >= sizeof d) return 0;
    std::strcpy(d, start);
    for (int i = 0; i < 8; i++) {
        if (!dirname_copy(p, sizeof p, d) || std::strcmp(p, d) == 0) break;
        if (iequals(last_component(d), "releases") && join_path(cand, p, "src/current") &&
            looks_like_project_root(cand))
            return set_root(cand);
        if (iequals(last_component(p), "releases") && dirname_copy(pp, sizeof pp, p) &&
            join_path(cand, pp, "src/current") && looks_like_project_root(cand))
            return set_root(cand);
        std::strcpy(d, p);
    }
    return 0;
}

static std::string s_discovery_exe;   // empty: the running program

void host_set_discovery_executable(const char* path) { s_discovery_exe = path != nullptr ? path : ""; }

// Tries the environment variable, then the current folder, then the folder of the executable; the
// first hit wins. It clears g_project_root first, so a failed search leaves it empty. Run it
// before resolve_build_paths, which joins its folders to that global.
int discover_project_root(void)
{
    g_project_root[0] = '\0';
    std::string env = host_getenv(cfg_or(g_cfg->env_project_root, "VANDROSEL_PROJECT_ROOT"));
    // The variable has to name the root itself, as no parents are searched from it. A value that
    // is not a root is passed over, and the search continues from the current folder.
    if (!env.empty() && env.size() < sizeof g_project_root && looks_like_project_root(env.c_str()))
        return set_root(env.c_str());
    char cwd[1100];
    if (getcwd(cwd, sizeof cwd) != nullptr &&
        (walk_up_for_project_root(cwd) || try_halvesk_src_current(cwd)))
        return 1;
    char exe[1100], exe_dir[1100];
    const bool have_exe = s_discovery_exe.empty() ? plat_executable_path(exe, sizeof exe) > 0
                                                  : (copy_cut(exe, sizeof exe, s_discovery_exe.c_str()), true);
    if (have_exe && dirname_copy(exe_dir, sizeof exe_dir, exe) &&
        (walk_up_for_project_root(exe_dir) || try_halvesk_src_current(exe_dir)))
        return 1;
    return 0;
}

//---- Build folder and executable ------------------------------------------------------------------------
int resolve_build_paths(void)
{
    g_build_dir[0] = g_exe_path[0] = '\0';
    std::string env = host_getenv(cfg_or(g_cfg->env_build_dir, "VANDROSEL_BUILD_DIR"));
    char p[1200];
    if (!env.empty()) {
        // An override that does not fit fails the call instead of falling back to a folder the
        // user did not ask for. One that fits is taken without checking that it exists.
        if (env.size() >= sizeof g_build_dir) return 0;
        std::strcpy(g_build_dir, env.c_str());
    } else {
        const char* named = g_cfg->build_dir_name;
        // The first existing folder wins, the configured name ahead of the usual ones. Without a
        // configured name the order is in effect build, build-release, build-ci.
        const char* probes[] = {cfg_or(named, "build"), "build-release", "build", "build-ci"};
        for (const char* probe : probes) {
            if (join_path(p, g_project_root, probe) && path_is_dir(p) && std::strlen(p) < sizeof g_build_dir) {
                std::strcpy(g_build_dir, p);
                break;
            }
        }
        // Nothing has been built yet: the configured name, or build-release, becomes the folder to
        // create. So g_build_dir may name a folder that does not exist.
        if (g_build_dir[0] == '\0') {
            if (!join_path(p, g_project_root, cfg_or(named, "build-release")) || std::strlen(p) >= sizeof g_build_dir)
                return 0;
            std::strcpy(g_build_dir, p);
        }
    }
    char name[256];
    std::snprintf(name, sizeof name, "%s", g_exe_basename);
    if (g_cmake_target[0] != '\0') {
        char file[300], sidecar[1200], line[256];
        std::snprintf(file, sizeof file, "vandrosel_exe_name-%s.txt", g_cmake_target);
        // The published name becomes a path the relaunch starts: one plain
        // file-name component only, else the configured executable stays.
        if (join_path(sidecar, g_build_dir, file) && read_line_file(sidecar, line, sizeof line) &&
            published_name_ok(line))
            std::strcpy(name, line);
    }
    if (name[0] == '\0') return 0;
    char bin[1200];
    if (!join_path(bin, g_build_dir, "bin") || !join_path_n(g_exe_path, sizeof g_exe_path, bin, name)) {
        g_exe_path[0] = '\0';
        return 0;
    }
    return 1;
}

//---- Python ------------------------------------------------------------------------------------------
static int set_python(const char* path)
{
    // Refuses a path that is too long instead of cutting it, since a cut path would name another
    // file.
    if (std::strlen(path) >= sizeof g_python) return 0;
    std::strcpy(g_python, path);
    return 1;
}

// Prefers python3 over python. size is the capacity of out, and a path that does not fit is
// skipped like a missing one.
int python_exe_under_py_root(const char* dir, char* out, size_t size)
{
    const char* names[] = {"bin/python3", "bin/python"};
    char p[1200];
    for (const char* n : names) {
        if (join_path(p, dir, n) && path_is_file(p) && std::strlen(p) < size) {
            std::strcpy(out, p);
            return 1;
        }
    }
    return 0;
}

// Returns the first executable file called name in the PATH folders, or an empty string.
// absolute_only skips empty and relative entries, whose meaning depends on the current folder.
std::string host_search_path(const char* name, bool absolute_only)
{
    std::string path = host_getenv("PATH");
    size_t at = 0;
    // The comparison includes the end so that a trailing ':' yields its empty entry. By shell
    // custom an empty entry is the current folder: with PATH ":/usr/bin", "./python3" is tried
    // before "/usr/bin/python3".
    while (at <= path.size()) {
        size_t end = path.find(':', at);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(at, end - at);
        at = end + 1;
        if (absolute_only && (dir.empty() || dir[0] != '/')) continue;
        std::string cand = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (path_is_file(cand.c_str()) && ::access(cand.c_str(), X_OK) == 0) return cand;
    }
    return std::string();
}

// The order is the two environment variables, the Python packed beside the toolchain's bin folder,
// then whatever runs from PATH. g_python is empty when all of them fail.
int find_python(void)
{
    g_python[0] = '\0';
    const char* vars[] = {"HALVESK_PYTHON", "PYTHON"};
    for (const char* v : vars) {
        std::string val = host_getenv(v);
        if (!val.empty() && path_is_file(val.c_str()) && set_python(val.c_str())) return 1;
    }
    char bin[TC_PATH], pack[TC_PATH], py_root[1200], exe[1200];
    if (resolve_toolchain_bin(bin, sizeof bin) && dirname_copy(pack, sizeof pack, bin) &&
        join_path(py_root, pack, "python") && python_exe_under_py_root(py_root, exe, sizeof exe))
        return set_python(exe);
    const char* progs[] = {"python3", "python"};
    for (const char* prog : progs) {
        // Asks the interpreter for its own path, which proves that it starts and gives the real
        // program. The answer counts only if it names an existing file, so an error message
        // printed instead is rejected.
        const char* argv[] = {prog, "-c", "import sys; print(sys.executable)", nullptr};
        char line[1100];
        if (capture_cmd_first_line(argv, line, sizeof line) && path_is_file(line) && set_python(line)) return 1;
    }
    // Last resort: g_python then holds a bare name, not a path, so code that uses it must not
    // expect a file at that location.
    if (!host_search_path("python3", false).empty()) return set_python("python3");
    return 0;
}

// Finds path as given, then, if it is relative, under the project root and beside the built
// executable, and writes the absolute form of the first that exists. out needs 1100 bytes and must
// not be path itself, because it is cleared before path is read.
int absolutize_existing_file(char* out, const char* path)
{
    if (out == nullptr) return 0;
    out[0] = '\0';
    if (path == nullptr || *path == '\0') return 0;
    std::vector<std::string> cands{path};
    // A second character ':' marks a drive letter, so "C:\x" is not joined to other folders.
    bool relative = !is_sep(path[0]) && !(path[0] != '\0' && path[1] == ':');
    char p[1200], exe_dir[1100];
    if (relative) {
        if (g_project_root[0] != '\0' && join_path(p, g_project_root, path)) cands.emplace_back(p);
        if (g_exe_path[0] != '\0' && dirname_copy(exe_dir, sizeof exe_dir, g_exe_path) && join_path(p, exe_dir, path))
            cands.emplace_back(p);
    }
    for (const std::string& c : cands) {
        if (!path_is_file(c.c_str())) continue;
        if (plat_full_path(c.c_str(), out, 1100) > 0) return 1;
        if (c.size() >= 1100) return 0;
        std::strcpy(out, c.c_str());
        return 1;
    }
    return 0;
}

//---- bios.cfg and disc.cfg ------------------------------------------------------------------------------
// Writes (or, for an empty text, removes) name in the project root, the
// current folder and the build folder, and beside the built executable,
// whose folder (bin/) is not the build folder here and is where the
// rebuilt program reads it.
static void write_in_three_places(const char* name, const char* text)
{
    char p[1200];
    if (g_project_root[0] != '\0' && join_path(p, g_project_root, name)) write_line_file(p, text);
    // A bare name, so this one lands in the current folder. The results of all these writes are
    // ignored: one folder that cannot be written does not keep the others from getting the file.
    write_line_file(name, text);
    if (g_build_dir[0] != '\0' && join_path(p, g_build_dir, name)) write_line_file(p, text);
    if (g_exe_path[0] != '\0') write_sidecar_near_exe(g_exe_path, name, text);
}

// For bios, null means no change, while "" or a file that cannot be found clears the choice and
// removes bios.cfg. For disc, null and "" both leave disc.cfg alone.
int host_persist_setup(void* user, const char* disc, const char* bios)
{
    (void)user;
    if (bios != nullptr) {
        g_wizard_bios_explicit = 1;
        char abs[1100];
        if (*bios != '\0' && absolutize_existing_file(abs, bios))
            std::strcpy(g_wizard_bios, abs);
        else
            g_wizard_bios[0] = '\0';
        write_in_three_places("bios.cfg", g_wizard_bios);
    }
    if (disc != nullptr && *disc != '\0') {
        // Remembered absolute: the files are read from other folders.
        char abs[1024];
        write_in_three_places("disc.cfg", plat_full_path(disc, abs, sizeof abs) > 0 ? abs : disc);
    }
    return 0;
}

// Stores one line per disc, with the line number as the slot. {"/a", "", "/c"} is written as "/a",
// an empty line and "/c", so the third disc keeps its place. Entries from HOST_MAX_DISCS on are
// ignored.
int host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios)
{
    // The disc is passed as null so that only the BIOS is handled here; the list is written below.
    host_persist_setup(user, nullptr, bios);
    if (discs == nullptr || count <= 0) return 0;
    int n = count < HOST_MAX_DISCS ? count : HOST_MAX_DISCS;
    int last = -1;
    std::string joined;
    for (int i = 0; i < n; i++) {
        const char* d = discs[i] != nullptr ? discs[i] : "";
        char abs[1024];
        if (*d != '\0' && plat_full_path(d, abs, sizeof abs) > 0) d = abs;   // remembered absolute
        std::snprintf(g_wizard_discs[i], sizeof g_wizard_discs[i], "%s", d);
        if (*d != '\0') last = i;
        if (i > 0) joined += '\n';
        joined += d;
    }
    // Counts up to the last filled slot, gaps included: {"/a", "", "/c", ""} gives 3.
    g_wizard_disc_count = last + 1;
    if (last < 0 || joined.size() + 1 > 8240) return 0;
    const char* first = discs[0] != nullptr ? discs[0] : "";
    // An empty first slot removes disc.cfg, even if later slots are filled.
    write_in_three_places("disc.cfg", *first == '\0' ? "" : joined.c_str());
    return 0;
}

//---- The disc roster of game.toml ---------------------------------------------------------------------
int load_game_toml_disc_roster(void)
{
    g_num_discs = 0;
    std::FILE* f = g_game_toml[0] != '\0' ? std::fopen(g_game_toml, "rb") : nullptr;
    if (f == nullptr) return 0;
    char slots[HOST_MAX_DISCS][1024];
    int stored = 0;
    // Both flags carry over from line to line, which lets the array span several lines. While
    // in_array is set, a line starting with '[' is not taken for a new table.
    bool in_game = false, in_array = false;
    char line[1600];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        size_t len = std::strlen(line);
        // A line longer than the buffer is read on as if it were several.
        const char* s = line;
        while (*s == ' ' || *s == '\t') s++;
        if (!in_array) {
            if (*s == '\0' || *s == '\n' || *s == '\r' || *s == '#') continue;
            if (*s == '[') {
                in_game = std::strncmp(s, "[game]", 6) == 0;
                continue;
            }
            if (!in_game || std::strncmp(s, "discs", 5) != 0) continue;
            const char* t = s + 5;
            while (*t == ' ' || *t == '\t') t++;
            // Rejects longer keys that merely start with "discs", since the next character after
            // blanks must be '='.
            if (*t != '=') continue;
            s = t + 1;
            in_array = true;
        }
        // Collects the strings of the array up to ']' or a comment.
        for (const char* c = s; *c != '\0'; c++) {
            if (*c == '#') break;
            if (*c == ']') {
                in_array = false;
                break;
            }
            if (*c != '"') continue;
            const char* end = std::strchr(c + 1, '"');
            if (end == nullptr) break;
            size_t n = static_cast<size_t>(end - (c + 1));
            // A string that is too long, or beyond the last slot, is skipped, and the scan goes on
            // behind its closing quote.
            if (stored < HOST_MAX_DISCS && n < 1024) {
                std::memcpy(slots[stored], c + 1, n);
                slots[stored][n] = '\0';
                stored++;
            }
            c = end;
        }
        (void)len;
    }
    std::fclose(f);
    for (int i = 0; i < stored; i++) {
        char p[1200];
        // Relative entries are taken from the project root, not the current folder. One whose
        // joined path would reach 1024 bytes is kept as written.
        if (!is_sep(slots[i][0]) && g_project_root[0] != '\0' && join_path(p, g_project_root, slots[i]) &&
            std::strlen(p) < 1024)
            std::strcpy(g_disc_paths[i], p);
        else
            std::strcpy(g_disc_paths[i], slots[i]);
    }
    // A single disc is not a roster: g_num_discs stays 0 although g_disc_paths[0] has been filled
    // by now.
    if (stored < 2) return 0;
    // Disc numbers start at 1, so slot 0 is disc 1.
    for (int i = 0; i < stored; i++) g_disc_roster[i] = DiscRosterEntry{i + 1, nullptr, g_disc_paths[i]};
    g_num_discs = stored;
    return 1;
}

//---- Preflight ------------------------------------------------------------------------------------------
int host_preflight_project_root(char* err, size_t err_size)
{
    if (err != nullptr && err_size > 0) err[0] = '\0';
    std::string tmp = host_temp_folder();
    size_t tn = tmp.size();
    // The temporary folder holds the root when it is the root or one of its
    // ancestors (compared whole component by whole component). A download
    // lands there when an archive manager opens it without extracting it,
    // and the system may clear the folder; a git checkout (a .git entry in
    // the root) was put there on purpose and is not a download.
    char git[1200];
    // .git may also be a plain file, as in linked worktrees and submodules, so both kinds count.
    const bool checkout = join_path(git, g_project_root, ".git") && (path_is_dir(git) || path_is_file(git));
    // The character after the prefix has to end a component. With "/tmp", "/tmp/game" matches at
    // index 4, while "/tmpfiles/game" has an 'f' there and does not. "/" is tested apart because
    // its separator is already part of the prefix.
    if (!checkout && tn > 0 && std::strncmp(g_project_root, tmp.c_str(), tn) == 0 &&
        (g_project_root[tn] == '\0' || is_sep(g_project_root[tn]) || tmp == "/")) {
        std::snprintf(err, err_size,
                      "This game is running from a temporary folder (%s), where an archive opened without "
                      "extracting it lands and whose files the system may delete. Extract the whole archive to a "
                      "normal folder, then run the game from there.",
                      g_project_root);
        return 0;
    }
    char probe[1200];
    std::FILE* f = nullptr;
    // Creates a real file, since permission bits alone do not show a read-only mount. The probe is
    // deleted again once it has been opened.
    if (join_path(probe, g_project_root, ".vandrosel_write_probe")) f = std::fopen(probe, "wb");
    if (f == nullptr) {
        std::snprintf(err, err_size,
                      "The install folder is not writable: %s. Move the game folder somewhere writable (e.g. your "
                      "user folder) or fix its permissions, then retry.",
                      g_project_root);
        return 0;
    }
    std::fclose(f);
    ::unlink(probe);
    return 1;
}

}  // namespace codegen_host
