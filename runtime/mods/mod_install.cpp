// mod_install.cpp - installing a package from a ZIP archive through a
// private staging folder that is published with one rename.
//
// Design notes
//  (1) Nothing is written before the whole archive has been read and its
//      directory checked, and the manifest is known to be at its root.
//  (2) The staging folder is named after the CRC-32 of the archive, so the
//      same archive always stages into the same folder. The installer holds
//      the advisory lock install-<CRC-32>.lock beside it (plat_lock_take,
//      flock: the lock goes when its program ends, however it ends) from
//      before it looks at the folder until the folder is published or
//      removed. So a staging folder found while holding the lock belongs to
//      an installer that is gone (killed mid-install) and is removed; while
//      another program holds the lock its folder is kept and the install is
//      refused. The lock files stay, one small file per archive: removing
//      one could let two installers lock two different files of one name.
//      A start sweeps the staging root by the same rule: every
//      install-<CRC-32> folder whose lock it can take is one a killed
//      installer left, and goes (a link as a link, nothing behind one).
//  (3) From the creation of the staging folder on, every failure removes it
//      with everything in it: a failed install leaves nothing of its own.
//  (4) Messages name what the archive holds, never the staging folder (a
//      temporary name that means nothing to the player): the manifest as
//      "manifest.toml", a package already there by id, version and name.
//      The caller names the archive itself.
//  (5) The package folder is built from the manifest's id and version. The
//      version's pre-release text may be any text to the version reader, so
//      both are checked to be one plain folder name, and the result to lie
//      under the installed root, before anything is renamed there.
#include <cstdio>
#include <system_error>

#include "disc/crc32.h"
#include "mods/mod_manifest_internal.h"
#include "mods/mod_packages.h"
#include "mods/mod_zip.h"
#include "platform/plat_fs.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {

// The staging lock, held until the install ends, see (2).
struct StagingLock {
    PlatLock* lock = nullptr;
    ~StagingLock() { plat_lock_release(lock); }
};

// Removes the staging folder when the install ends without publishing it.
struct StagingGuard {
    fs::path folder;
    bool armed = false;
    ~StagingGuard()
    {
        if (!armed) return;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

bool refuse(std::string* err, std::string message)
{
    if (err != nullptr) *err = std::move(message);
    return false;
}

// One plain folder name: no separator, NUL or control byte, not "." or "..",
// and a pre-release part of SemVer's characters only.
bool plain_version_folder(const std::string& version)
{
    if (version.empty() || version == "." || version == "..") return false;
    const size_t dash = version.find('-');
    for (size_t i = 0; i < version.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(version[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
        if (dash != std::string::npos && i > dash) {
            const bool semver = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                c == '.' || c == '+' || c == '-';
            if (!semver) return false;
        }
    }
    return true;
}

// Writes one file entry's bytes with a single write.
bool write_entry(const fs::path& path, const ZipEntryData& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = data.size == 0 || std::fwrite(data.data, 1, data.size, f) == data.size;
    return std::fclose(f) == 0 && written;
}

bool extract(const std::vector<uint8_t>& image, const std::vector<ZipEntry>& entries, const fs::path& staging,
             std::string* err)
{
    for (const ZipEntry& e : entries) {
        const fs::path target = staging / e.name;   // the name as listed, see the directory checks
        std::error_code ec;
        if (e.is_directory) {
            fs::create_directories(target, ec);
            if (ec) return refuse(err, "cannot create archive directory: " + ec.message());
            continue;
        }
        ZipEntryData data;
        if (!read_zip_entry_data(image, e, data, err)) return false;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return refuse(err, "cannot create archive parent directory: " + ec.message());
        if (!write_entry(target, data)) return refuse(err, "cannot extract archive entry: " + e.name);
    }
    return true;
}

// The CRC-32 part of a staging folder's name "install-<decimal>"; false
// for any other name (the lock files included).
bool staging_folder_name(const std::string& name)
{
    if (name.size() <= 8 || name.compare(0, 8, "install-") != 0 || name.size() > 8 + 10) return false;
    for (size_t i = 8; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

int collect_staging(const char* name, bool, void* user)
{
    if (staging_folder_name(name)) static_cast<std::vector<std::string>*>(user)->push_back(name);
    return 1;
}

}  // namespace

int ModPackageManager::sweep_install_staging() const
{
    const fs::path staging_root = root / ".staging";
    std::vector<std::string> names;
    if (root.empty() || plat_list_folder(staging_root.c_str(), collect_staging, &names) <= 0) return 0;
    int removed = 0;
    for (const std::string& name : names) {
        const fs::path lock_path = staging_root / (name + ".lock");
        StagingLock lock;
        if (plat_lock_take(lock_path.c_str(), &lock.lock) != PLAT_LOCK_TAKEN) continue;   // a live install, see (2)
        std::error_code ec;
        const fs::path folder = staging_root / name;
        if (fs::remove_all(folder, ec) == 0 || ec) continue;
        std::printf("vandrosel: removed %s, left by an install that did not finish\n", folder.string().c_str());
        ++removed;
    }
    std::fflush(stdout);
    return removed;
}

bool ModPackageManager::install_archive(const fs::path& archive, std::string* id, std::string* version,
                                        std::string* err)
{
    std::vector<uint8_t> image;
    std::vector<ZipEntry> entries;
    if (!read_file(archive, image, err) || !read_zip_directory(image, entries, err)) return false;
    bool has_manifest = false;
    for (const ZipEntry& e : entries)
        has_manifest = has_manifest || (!e.is_directory && zip_normal_name(e.name) == "manifest.toml");
    if (!has_manifest) return refuse(err, "archive root does not contain manifest.toml");

    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) return refuse(err, "cannot create install staging root: " + ec.message());
    const std::string stem = "install-" + std::to_string(crc32_compute(image.data(), image.size()));
    const fs::path lock_path = staging_root / (stem + ".lock");
    StagingLock lock;   // released after the staging guard below has run
    const PlatLockResult taken = plat_lock_take(lock_path.c_str(), &lock.lock);
    StagingGuard staging;
    staging.folder = staging_root / stem;
    if (taken == PLAT_LOCK_HELD_ELSEWHERE)
        return refuse(err, "this archive is being installed by another program (staging folder " +
                               staging.folder.string() + ")");
    if (taken != PLAT_LOCK_TAKEN) return refuse(err, "cannot lock install staging: " + lock_path.string());
    fs::file_status st = fs::symlink_status(staging.folder, ec);
    if (fs::exists(st)) {   // left by an installer that is gone, see (2)
        fs::remove_all(staging.folder, ec);
        st = fs::symlink_status(staging.folder, ec);
    }
    if (fs::exists(st)) return refuse(err, "install staging path already exists; remove " + staging.folder.string());
    if (ec && ec != std::errc::no_such_file_or_directory)
        return refuse(err, "cannot create staging directory: " + ec.message());
    if (!fs::create_directory(staging.folder, ec) || ec)
        return refuse(err, "cannot create staging directory: " + (ec ? ec.message() : std::string("already exists")));
    staging.armed = true;

    if (!extract(image, entries, staging.folder, err)) return false;
    image = {};   // the archive is no longer needed; the package may be large
    ModPackage package;
    // The staging folder is no name for the player: the manifest is named as
    // the archive holds it.
    if (!mod_manifest::read_manifest_as(staging.folder / "manifest.toml", "manifest.toml", package, err)) return false;
    if (!strip_developer_features(package))
        return refuse(err, "this package contains only developer-channel features, which are not available in this build");

    const fs::path installed = installed_root();
    const fs::path folder = installed / package.id / package.version;
    const fs::path inside = folder.lexically_normal().lexically_relative(installed.lexically_normal());
    if (!valid_id(package.id) || !plain_version_folder(package.version) ||
        std::distance(inside.begin(), inside.end()) != 2 || *inside.begin() == "..")
        return refuse(err, "package version is not a safe folder name");
    if (fs::exists(fs::symlink_status(folder, ec)))
        return refuse(err, "package version is already installed: " + package.id + " " + package.version + " (" +
                               mod_manifest::quoted_text(package.name) + ")");
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return refuse(err, "cannot create package directory: " + ec.message());
    fs::rename(staging.folder, folder, ec);
    if (ec) return refuse(err, "cannot publish installed package: " + ec.message());
    staging.armed = false;

    package.directory = folder;
    package.origin = ModPackageOrigin::installed;
    if (id != nullptr) *id = package.id;
    if (version != nullptr) *version = package.version;
    const std::string key_id = package.id, key_version = package.version;
    catalog[key_id][key_version] = std::move(package);
    return true;
}

}  // namespace VandroselV4
