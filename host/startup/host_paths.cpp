/*
** host_paths.cpp -- the host's path rules and the atomic file write.
*/
#include "startup/host_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/plat_fs.h"

namespace fs = std::filesystem;

bool g_headless = false;
bool g_hidden_window = false;

// Stays null until a front end installs a prompt; pick_runtime_file treats null like a run without
// a window.
static HostFilePromptFn s_file_prompt = nullptr;

static bool is_sep(char c) { return c == '/' || c == '\\'; }

static bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

namespace VandroselV4 {

bool host_path_is_absolute(const fs::path& p) {
  // Binding to std::string relies on the POSIX path type, whose native form is a narrow string.
  const std::string& s = p.native();
  /* A UNC-style server prefix: two separators, then a name. */
  if (s.size() >= 3 && is_sep(s[0]) && is_sep(s[1]) && !is_sep(s[2])) return true;
  /* A drive with a root directory; a drive-relative "C:name" is relative. */
  if (s.size() >= 3 && is_drive_letter(s[0]) && s[1] == ':' && is_sep(s[2])) return true;
  /* The POSIX root. */
  return !s.empty() && s[0] == '/';
}

fs::path host_absolute(const fs::path& p, std::error_code& ec) {
  // The host rule goes first because std::filesystem on POSIX takes "C:\data" for a relative name
  // and would put the current directory in front of it.
  if (host_path_is_absolute(p)) {
    // The caller may pass an ec that still holds an earlier failure.
    ec.clear();
    return p;
  }
  fs::path r = fs::absolute(p, ec);
  if (ec) return fs::path();
  return r;
}

fs::path host_resolve(const fs::path& base, const fs::path& p) {
  fs::path candidate = host_path_is_absolute(p) ? p : base / p;
  // A base such as "C:\game" is absolute by the host rule only, so the joined path must return
  // here before fs::absolute prefixes the current directory. That call, the throwing form, is
  // reached only with a relative base.
  if (host_path_is_absolute(candidate)) return candidate;
  return fs::absolute(candidate);
}

}  // namespace VandroselV4

fs::path exe_dir_from_argv(const char* argv0) {
  char buf[4096];
  if (plat_executable_path(buf, sizeof buf) > 0) {
    // A path without a folder part gives an empty parent, and the search then falls through to the
    // next source.
    fs::path dir = fs::path(buf).parent_path();
    if (!dir.empty()) return dir;
  }
  std::error_code ec;
  const char* appimage = std::getenv("APPIMAGE");
  if (appimage != nullptr && *appimage != '\0') {
    fs::path abs = VandroselV4::host_absolute(fs::path(appimage), ec);
    if (!ec && !abs.parent_path().empty()) return abs.parent_path();
  }
  if (argv0 != nullptr && *argv0 != '\0') {
    // A bare program name resolves against the current directory, so that directory becomes the
    // answer; PATH is not searched.
    fs::path abs = VandroselV4::host_absolute(fs::path(argv0), ec);
    if (!ec && !abs.parent_path().empty()) return abs.parent_path();
  }
  return fs::path(".");
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& p) {
  // Joining an empty p would yield the executable's folder itself, and "no path" could no longer
  // be told from it.
  if (p.empty()) return fs::path();
  return VandroselV4::host_resolve(exe_dir_from_argv(argv0), p);
}

static bool exists_quiet(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  // status follows symbolic links, so a dangling link counts as absent, as does a path the system
  // refuses to look at.
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

fs::path find_upward(const fs::path& start, const fs::path& rel) {
  std::error_code ec;
  fs::path cur = VandroselV4::host_absolute(start, ec);
  if (ec) {
    cur = fs::current_path(ec);
    if (ec) return fs::path();
  }
  if (!fs::is_directory(cur, ec)) cur = cur.parent_path();
  for (;;) {
    // From /a/b with rel "x/y" this tests /a/b/x/y, /a/x/y and /x/y; a hit on the second returns
    // /a.
    if (exists_quiet(cur / rel)) return cur;
    if (!cur.has_parent_path()) return fs::path();
    fs::path parent = cur.parent_path();
    // The parent of "/" is "/" itself, so without this test the climb would never end at the root.
    if (parent == cur) return fs::path();
    cur = parent;
  }
}

fs::path resolve_existing_runtime_path(const char* text, const char* argv0) {
  if (text == nullptr || *text == '\0') return fs::path();
  fs::path p(text);
  std::error_code ec;
  // An absolute path is taken or refused as it stands; the climb through parent folders is for
  // relative ones.
  if (VandroselV4::host_path_is_absolute(p)) {
    if (!exists_quiet(p)) return fs::path();
    fs::path r = VandroselV4::host_absolute(p, ec);
    return ec ? fs::path() : r;
  }
  fs::path dir = exe_dir_from_argv(argv0);
  fs::path found;
  if (exists_quiet(dir / p)) {
    found = dir / p;
  } else {
    fs::path up = find_upward(dir, p);
    if (up.empty()) return fs::path();
    found = up / p;
  }
  // The executable's folder can be the fallback ".", which leaves found relative until this step.
  fs::path r = VandroselV4::host_absolute(found, ec);
  return ec ? fs::path() : r;
}

void host_set_file_prompt(HostFilePromptFn fn) { s_file_prompt = fn; }

bool pick_runtime_file(const char* title, const char* filters, fs::path* out, const char* option) {
  if (g_headless || g_hidden_window || s_file_prompt == nullptr) {
    std::fprintf(stderr,
                 "vandrosel: headless \xE2\x80\x94 cannot prompt for '%s'.\n"
                 "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                 title ? title : "", option ? option : "");
    return false;
  }
  // The prompt fills a local path, so a cancelled or refused choice cannot disturb *out.
  fs::path chosen;
  if (!s_file_prompt(title, filters, &chosen)) return false;
  std::error_code ec;
  // The prompt's answer is checked again: a folder, or a file that has since gone, is refused
  // without a message.
  if (!fs::is_regular_file(chosen, ec)) return false;
  *out = chosen;
  return true;
}

namespace psx {

static void set_err(std::string* err, const char* text) {
  if (err != nullptr) *err = text;
}

// The step's text and the system's reason for it, "(Read-only file system)".
static void set_err_because(std::string* err, const char* text, int err_no) {
  if (err == nullptr) return;
  *err = text;
  // An err_no of 0 means the system gave no reason, and the text then stays without brackets.
  if (err_no != 0) *err += " (" + std::generic_category().message(err_no) + ")";
}

bool atomic_write_file(const fs::path& dest, std::string_view bytes, std::string* err) {
  const std::string& text = dest.native();
  // is_sep also counts '\', so "saves\" is refused here although POSIX would take it for a file
  // name.
  if (text.empty() || is_sep(text.back()) || !dest.has_filename()) {
    set_err(err, "destination has no filename");
    return false;
  }
  PlatReplaceResult r;
  // The length goes along with the data because a string_view need not end in NUL and may contain
  // one.
  if (plat_replace_file_bytes(text.c_str(), bytes.data(), bytes.size(), &r)) return true;
  switch (r.step) {
    case PLAT_REPLACE_NO_NAME: set_err(err, "destination has no filename"); break;
    case PLAT_REPLACE_LINK:
      // A loop of links sets no errno; any other failure is the system's
      // refusal to look at the path (a regular file where a folder should be).
      if (r.err_no == 0 || r.err_no == ELOOP) set_err(err, "destination's symbolic link could not be followed");
      else set_err_because(err, "destination could not be inspected", r.err_no);
      break;
    case PLAT_REPLACE_NOT_REGULAR: set_err(err, "destination is not a regular file"); break;
    case PLAT_REPLACE_MOVE: set_err_because(err, "atomic replace failed", r.err_no); break;
    // Every step not named above is reported as a failure to write the temporary.
    default: set_err_because(err, "temporary write failed", r.err_no); break;
  }
  return false;
}

}  // namespace psx
