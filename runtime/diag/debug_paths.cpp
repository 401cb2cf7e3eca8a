// debug_paths.cpp - where the debug commands that write files may write:
// only a relative name under the working directory, so a client cannot
// point a write at any other file of the machine; and what the commands that
// read a file may read: a relative path of the same components, any depth,
// whose real path (links resolved) stays under the working directory.
//
// A path is one or two components ("name" or "folder/name") of
// [A-Za-z0-9._-], none of them "." or "..", at most 255 bytes; the folder
// is created when missing. The file is written under a temporary name and
// renamed, and neither the folder nor the file is followed when it is a
// symbolic link (plat_write_under_cwd). A command that writes many files
// names one folder, which is checked when the command is given (created
// when missing, refused when it is a link or no folder) and then written
// into the same way. A file written later by another thread (the
// presenter's shot) goes into the folder held open since the check
// (dbg_open_output_folder), so swapping the folder for a link meanwhile
// moves nothing elsewhere. A link met at any of these steps is refused with
// the one text that says so. Emulation thread only.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "diag/debug_server.h"
#include "platform/plat_fs.h"

static const char REFUSED[] = "path refused (relative file name under the working directory)";
static const char NOT_A_FOLDER[] = "path refused (a folder under the working directory, not a link)";

static bool component_ok(const char* s, size_t n)
{
    if (n == 0 || (n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.')) return false;
    for (size_t i = 0; i < n; i++) {
        const char c = s[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

const char* dbg_open_output(const char* path, const char* default_name, char* out, size_t cap)
{
    const char* p = (path != nullptr && path[0] != '\0') ? path : default_name;
    if (p == nullptr) return REFUSED;
    const size_t n = std::strlen(p);
    if (n == 0 || n > 255 || n + 1 > cap) return REFUSED;
    const char* slash = std::strchr(p, '/');
    if (slash == nullptr) {
        if (!component_ok(p, n)) return REFUSED;
    } else {
        const size_t first = static_cast<size_t>(slash - p);
        if (std::strchr(slash + 1, '/') != nullptr || !component_ok(p, first) ||
            !component_ok(slash + 1, n - first - 1))
            return REFUSED;
    }
    std::memcpy(out, p, n + 1);
    return nullptr;
}

const char* dbg_output_folder(const char* path, char* out, size_t cap)
{
    const size_t n = path != nullptr ? std::strlen(path) : 0;
    if (n == 0 || n > 255 || n + 1 > cap || !component_ok(path, n)) return REFUSED;
    if (!plat_folder_under_cwd(path, nullptr, 0)) return NOT_A_FOLDER;
    std::memcpy(out, path, n + 1);
    return nullptr;
}

const char* dbg_input_path(const char* path)
{
    static const char INPUT_REFUSED[] = "path refused (relative path under the working directory)";
    const size_t n = path != nullptr ? std::strlen(path) : 0;
    if (n == 0 || n > 255) return INPUT_REFUSED;
    for (const char* p = path; *p != '\0';) {
        const char* slash = std::strchr(p, '/');
        const size_t len = slash != nullptr ? static_cast<size_t>(slash - p) : std::strlen(p);
        if (!component_ok(p, len)) return INPUT_REFUSED;
        p += len + (slash != nullptr ? 1 : 0);
        if (slash != nullptr && *p == '\0') return INPUT_REFUSED;   // a trailing slash
    }
    char cwd[4096], real[4096];
    const size_t c = plat_full_path(".", cwd, sizeof cwd);
    if (c == 0 || plat_full_path(path, real, sizeof real) == 0) return INPUT_REFUSED;
    const bool under = std::strncmp(real, cwd, c) == 0 && (real[c] == '/' || (c == 1 && cwd[0] == '/'));
    return under ? nullptr : INPUT_REFUSED;
}

const char* dbg_open_output_folder(const char* folder, PlatFolder** out)
{
    *out = nullptr;
    const char* name = folder != nullptr && folder[0] != '\0' ? folder : ".";
    const size_t n = std::strlen(name);
    if (n > 255 || (std::strcmp(name, ".") != 0 && !component_ok(name, n))) return REFUSED;
    *out = plat_folder_open_under_cwd(name, nullptr, 0);
    return *out != nullptr ? nullptr : NOT_A_FOLDER;
}

const char* dbg_write_output(const char* path, const char* default_name, const void* data, size_t len, char* err,
                             size_t err_cap)
{
    char rel[256];
    if (const char* refused = dbg_open_output(path, default_name, rel, sizeof rel)) return refused;
    if (!plat_write_under_cwd(rel, data, len, err, err_cap)) {
        if (errno == ELOOP) return NOT_A_FOLDER;   // a link where the folder must be: refused, and said so
        return err != nullptr && err_cap > 0 ? err : "write failed";
    }
    return nullptr;
}

const char* dbg_write_failure(const char* failed, const char* otherwise)
{
    return failed == REFUSED || failed == NOT_A_FOLDER ? failed : otherwise;
}
