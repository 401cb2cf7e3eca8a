// sbi_check.h - whether a chosen disc needs an SBI file and whether the right
// one is in place, and the whole-file SHA-256 the check and the SBI import
// share.
//
// Some disc revisions need subchannel data a plain image does not hold; the
// player supplies it as an SBI file beside the image the disc reader mounts,
// under that image's base name. A revision is known by the exact size and
// the SHA-256 of its data file (a row of the requirement table). Nothing
// here keeps state or throws; every call asks the file system again. Main
// thread (start-up and the launcher).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace VandroselV4 {

/// One disc revision that needs an SBI file.
struct SbiRequirement {
    const char* title;         ///< the game's title as the player knows it
    const char* serial;        ///< the disc's serial as the player knows it
    uint64_t    data_size;     ///< exact size of the data file (the file holding the data track), bytes
    const char* data_sha256;   ///< SHA-256 of the whole data file, 64 lower-case hex digits
    const char* sbi_sha256;    ///< SHA-256 of the whole SBI file the revision needs
};

/// The built-in requirement table.
extern const SbiRequirement k_sbi_requirements[];
extern const size_t         k_sbi_requirement_count;

}  // namespace VandroselV4

/// The verdict: not required (required false, ok true), satisfied (both
/// true) or not satisfied (required true, ok false, message set).
struct SbiSetupCheck {
    bool        required = false;   ///< the data file is a revision of the table
    bool        ok = true;          ///< play may go on
    std::string message;            ///< UTF-8; empty unless required and not ok
};

namespace VandroselV4 {

/// Checks the disc whose data track is in data_file and which is mounted
/// from mount_path against the table: the expected SBI file is mount_path
/// with its last extension replaced by ".sbi". Only a data file of a row's
/// exact size is hashed. An unreadable data file is not required.
SbiSetupCheck check_sbi_setup(const std::filesystem::path& data_file, const std::filesystem::path& mount_path,
                              const SbiRequirement* table, size_t count);

/// The SHA-256 of the whole regular file at path as 64 lower-case hex
/// digits; empty when it is not a regular file or cannot be read to its end.
std::string sbi_setup_hash(const std::filesystem::path& path);

/// The row of the table whose size and data digest match data_file; null
/// when none does (only files of a row's size are hashed).
const SbiRequirement* sbi_requirement_for(const std::filesystem::path& data_file, const SbiRequirement* table,
                                          size_t count);

}  // namespace VandroselV4
