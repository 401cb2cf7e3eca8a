// mod_file_access.cpp - whole-file reads under the package size cap, and the
// rule for relative names placed inside a package folder.
//
// Both serve the manifest reader (overlay payloads, resource defaults), the
// ZIP reader (archives, entry names) and the installer. Neither throws.
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "mods/mod_packages.h"
#include "platform/plat_fs.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

bool read_file(const fs::path& path, std::vector<uint8_t>& bytes, std::string* err)
{
    auto fail = [&](std::string message) {
        if (err != nullptr) *err = std::move(message);
        return false;
    };
    // Only a regular file is read: the open never waits (a FIFO would hold
    // the caller, the launcher's install picker among them, until a writer
    // came), and a folder, a FIFO or a device is refused with its kind.
    char why[160];
    std::FILE* f = plat_open_regular_read(path.c_str(), why, sizeof why);
    if (f == nullptr) {
        const bool kind = std::strncmp(why, "is ", 3) == 0;
        return fail("cannot open " + path.string() + (kind ? std::string(": ") + why : std::string()));
    }
    long long size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || static_cast<unsigned long long>(size) > kModFileCapBytes) {
        std::fclose(f);
        // The limit and, when it could be had, the size: the player can act on both.
        const std::string held = size < 0 ? std::string("its size cannot be read") : std::to_string(size) + " bytes";
        static_assert(kModFileCapBytes == 268435456, "the message below names the limit");
        return fail("archive is too large (" + held + "; a package file may hold at most 268,435,456 bytes, 256 MiB)");
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    bool ok = fseeko(f, 0, SEEK_SET) == 0;
    if (ok && size > 0) ok = std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    if (!ok) return fail("cannot read " + path.string());
    bytes = std::move(data);
    return true;
}

bool safe_archive_name(const std::string& name)
{
    // A bounded length and no control byte: a NUL would end the name the
    // system sees before the text that was tested here.
    if (name.empty() || name.size() > 512) return false;
    for (const char c : name) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    // Not rooted, and no drive letter.
    if (name[0] == '/' || name[0] == '\\') return false;
    const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
    if (name.size() >= 2 && letter && name[1] == ':') return false;
    // The normal form keeps no "..", "." or empty element (a trailing
    // separator shows as an empty last element).
    for (const fs::path& element : fs::path(name).lexically_normal()) {
        const std::string& e = element.native();
        if (e.empty() || e == "." || e == "..") return false;
    }
    return true;
}

}  // namespace VandroselV4
