// sbi_check.cpp - the SBI requirement check and the whole-file SHA-256.
//
// Design notes
//  (1) The size test comes first: only a data file of exactly a row's size
//      is hashed (a disc image is hundreds of megabytes), so any other disc
//      costs one size query.
//  (2) The SBI file is looked for beside the image that is mounted, under
//      its base name (for a cue sheet: beside the sheet, not beside its
//      track), which is where the disc reader loads it from.
//  (3) Only a regular file is hashed: a FIFO chosen by mistake would block
//      the open, a folder has no content to hash.
#include "startup/sbi_check.h"

#include <system_error>

#include "disc/psx_sha256.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

// FIXME: the size and the two digests of the revision's data file and SBI
// file are placeholders until the revision's real identity is filled in;
// no disc of this build's own title can match them, so its check always
// ends in "not required".
const SbiRequirement k_sbi_requirements[] = {
    {"Cinderwatch 3: Hollowfall", "TKRE-06210", 618500736u,
     "a468db7314503c2a6df83b6d7e3c1f4206bd5a2762b8a61502c0aa866d167b07",
     "93ed464dc389290378a7ecb745475d0347cb2a70759ccc96d612d36e66f4dd40"},
};
const size_t k_sbi_requirement_count = sizeof k_sbi_requirements / sizeof k_sbi_requirements[0];

std::string sbi_setup_hash(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};   // see (3)
    uint8_t digest[32];
    if (psx_sha256_file(path, digest) != PSX_FILE_HASH_OK) return {};
    return psx_sha256_hex(digest);
}

const SbiRequirement* sbi_requirement_for(const fs::path& data_file, const SbiRequirement* table, size_t count)
{
    if (table == nullptr) return nullptr;
    std::error_code ec;
    const uintmax_t size = fs::file_size(data_file, ec);
    if (ec) return nullptr;
    std::string digest;   // computed once, for the first row of this size; see (1)
    for (size_t i = 0; i < count; i++) {
        if (table[i].data_size != size) continue;
        if (digest.empty()) digest = sbi_setup_hash(data_file);
        if (digest.size() != 64) return nullptr;
        if (digest == table[i].data_sha256) return &table[i];
    }
    return nullptr;
}

SbiSetupCheck check_sbi_setup(const fs::path& data_file, const fs::path& mount_path, const SbiRequirement* table,
                              size_t count)
{
    SbiSetupCheck check;
    const SbiRequirement* row = sbi_requirement_for(data_file, table, count);
    if (row == nullptr) return check;
    check.required = true;
    fs::path sbi = mount_path;   // see (2)
    sbi.replace_extension(".sbi");
    std::error_code ec;
    const bool present = fs::is_regular_file(sbi, ec);
    if (present && sbi_setup_hash(sbi) == row->sbi_sha256) return check;
    check.ok = false;
    check.message = std::string(row->title) + " (" + row->serial + ") needs a matching SBI file.\n\n";
    check.message += present ? "The selected disc's SBI file does not match this supported revision.\n\n"
                             : "The SBI file is missing. It contains disc subchannel data required by this revision.\n\n";
    check.message += "Place your lawfully obtained matching SBI file here:\n";
    check.message += sbi.string();
    check.message += "\n\nThen select the disc again. Play remains blocked until the file matches.\n"
                     "Setup does not supply or download SBI files.";
    return check;
}

}  // namespace VandroselV4
