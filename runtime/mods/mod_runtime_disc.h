// mod_runtime_disc.h - the virtual disc: the player's image as the committed
// plan changes it (guarded disc writes and overlays at every sector read),
// the data extents and CD-DA tracks plug-ins append, the files of that
// effective disc, the image digests and the derived disc image.
//
// The drive reaches this through the flat entry points of psx_mods.h and
// plug-ins through psx_mod_api.h; what is declared here serves the rest of
// the mod runtime (commit, installation, resident packs) and the tests.
// Everything runs on the emulation thread but for the digests and the
// derived disc, which run on the thread that commits a plan.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"

namespace PS1 {
class ISOReader;
}

namespace VandroselV4 {

//---- sector patching (mod_runtime_disc.cpp) ---------------------------------------------------------
/// Applies the committed plan's writes and overlays to one sector just read:
/// `raw` for a raw sector (up to 2352 bytes of it in the buffer; a Mode 2
/// Form 1 sector of at least 2072 bytes also gets its user-data pass), else
/// 2048 bytes of user data. Runs whether or not the drive's patching is
/// enabled. Every guard of every pass is checked before any byte changes: a
/// guard that fails rejects the plan for the rest of the session and leaves
/// the buffer as read. Returns true when the buffer received the plan.
bool patch_committed_disc_sector(uint32_t lba, bool raw, uint8_t* buffer, size_t length);
/// Rebuilds the four sector indexes from the record's committed plan.
void rebuild_disc_indexes(RuntimeMods& mods);

//---- the effective file system (mod_runtime_files.cpp) ----------------------------------------------
/// 2048 bytes of user data at lba with the plan applied; false for a
/// Form 2 or unknown sector, a failed read, or a plan rejected meanwhile.
bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* buffer);
/// Looks path up ('/' or '\\' separated, any letter case, version suffixes
/// ignored) in the ISO 9660 tree of the effective disc.
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba, uint32_t& size,
                         bool& is_directory);
/// The disc the drive holds: the host's answer (the derived image in place
/// of the player's), else the effective or the player's image.
std::filesystem::path mounted_disc_path(const RuntimeMods& mods);
/// Reads a file of the mounted disc as whole sectors; false with
/// "<path>: <reason>" in *error (when given).
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_size, std::vector<uint8_t>& bytes,
                                        uint32_t& lba, uint32_t& size, std::string* error);

/// Forgets the disc-request provider, and with `resolver_too` the host's
/// mounted-disc callbacks (initialisation clears both, activation the first).
void mod_runtime_clear_disc_services(bool resolver_too);

//---- digests and the derived disc (mod_runtime_digest.cpp) ------------------------------------------
/// Identity digest (64 lower-case hex digits) of a disc or executable image:
/// a CHD over its decoded raw sectors, anything else over its data file. An
/// empty path gives true and an empty digest.
bool sha256_file(const std::filesystem::path& path, std::string& digest, std::string* error);
/// sha256_file timed as the launch stage "disc_hash".
bool measured_disc_digest(const std::filesystem::path& path, std::string& digest, std::string* error);
/// The file holding a cue sheet's sectors; any other path as it is. Empty on failure.
std::filesystem::path raw_image_path(const std::filesystem::path& path, std::string* error);
/// Digest of `size` bytes at `offset` of the stock image in the target's address space.
bool sha256_disc_range(const std::filesystem::path& image, ModPatchTarget target, uint64_t offset, uint64_t size,
                       std::string& digest, std::string* error);
/// Builds, or finds in the cache folder of the catalog root, the image the
/// plan's derived disc describes; `output` is emptied first and names the
/// image on success (it stays empty for a plan without one).
bool materialize_derived_disc(const ModPackageManager& mods, const ModResolution& plan,
                              std::filesystem::path& output, std::string* error);
/// How long the decoder may run before it is killed (600,000 ms; tests shorten it).
void mod_runtime_set_decoder_timeout_ms(int64_t timeout_ms);
/// Removes from the cache folder of `mods_root` the temporaries (and their
/// marks) of derived-disc builds that no running program is doing: those
/// of programs killed or ended mid-build. Says each on standard output;
/// returns how many temporaries went. Mod runtime start-up calls it.
int mod_runtime_sweep_derived_cache(const std::filesystem::path& mods_root);

}  // namespace VandroselV4
