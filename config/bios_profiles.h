// bios_profiles.h - BIOS profiles: the TOML file that describes one BIOS
// image for its ahead-of-time translation and for the runtime's BIOS gating.
//
// A profile names the image file, where it loads and starts, its text size,
// its SHA-256 digest and whether it may be redistributed, where the
// recompiler's seeds are and where its output goes, the image's
// table-dispatch vectors, aliases, address model and install slots, and the
// two addresses the runtime's high-level BIOS tiers rest on. A profile
// describes an image, not a preference: one that carries a [runtime] table
// is refused. load_bios_config keeps no state and runs on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_host_startup.h"   // bios_model_token, resolve_bios_rom

namespace VandroselV4 {

/// One [[recompiler.bios_vectors]] entry: a table-dispatch vector of the image.
struct BiosVector {
    uint32_t ram_addr = 0;
    uint32_t index_reg = 0;          ///< low 32 bits of the TOML integer
    uint32_t table_rom_addr = 0;
    uint32_t table_count = 0;        ///< low 32 bits of the TOML integer
    uint32_t table_ram_addr = 0;     ///< 0 when absent
    friend bool operator==(const BiosVector&, const BiosVector&) = default;
};

/// One [[recompiler.bios_aliases]] entry.
struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
    friend bool operator==(const BiosAlias&, const BiosAlias&) = default;
};

/// One [[recompiler.address_model.copy]] entry: a ROM range copied to RAM.
struct AddressCopyRange {
    std::string name;
    uint32_t    rom_lo = 0;
    uint32_t    rom_hi = 0;
    uint32_t    ram_lo = 0;
    uint32_t    runtime_base = 0;
    bool        dispatch_ram = false;   ///< dispatch_key "ram" (true) or "rom" (false)
    bool        kernel_bless = false;
    friend bool operator==(const AddressCopyRange&, const AddressCopyRange&) = default;
};

/// How execution resumes after an install slot.
enum : uint32_t { BIOS_RESUME_JALR = 0, BIOS_RESUME_FALLTHROUGH = 1, BIOS_RESUME_NONE = 2 };

/// One [[recompiler.install_slots]] entry.
struct InstallSlot {
    uint32_t ram_addr = 0;
    uint32_t len = 16;
    uint32_t resume = BIOS_RESUME_JALR;
    friend bool operator==(const InstallSlot&, const InstallSlot&) = default;
};

/// A BIOS profile as read; lists keep the order of the file.
struct BiosProfile {
    std::filesystem::path config_path;     ///< the profile's own path, absolute
    std::filesystem::path project_root;    ///< find_project_root(config_path)
    std::string           name;
    std::string           id;
    std::filesystem::path rom_path;        ///< rom (else exe), resolved and searched, see load_bios_config
    uint32_t              load_address = 0;
    uint32_t              entry_pc = 0;    ///< load_address when absent
    uint32_t              text_size = 0;
    std::string           sha256;          ///< [program.image] sha256, empty when absent
    bool                  redistributable = false;
    std::filesystem::path seeds;           ///< resolved against project_root
    std::filesystem::path out_dir;         ///< resolved against project_root; "generated" when absent
    bool                  strict = true;
    std::string           out_stem;        ///< derived from the rom (exe) file name when absent
    std::vector<BiosVector>       bios_vectors;
    std::vector<BiosAlias>        bios_aliases;
    std::vector<AddressCopyRange> copy_ranges;
    std::vector<InstallSlot>      install_slots;
    uint32_t              shell_entry_phys = 0;    ///< enables the boot-skip
    uint32_t              deliver_event_ret = 0;   ///< enables the kernel-call tier of the high-level BIOS
    friend bool operator==(const BiosProfile&, const BiosProfile&) = default;
};

/// Reads the profile at `path` (made absolute against the current directory
/// when relative). Throws std::runtime_error whose text names the profile
/// (not found, syntax error, a refused table or value), or the TOML library's
/// error for a missing required key or a wrong type, or the file-system
/// library's error for a status query that fails.
BiosProfile load_bios_config(const std::filesystem::path& path);

}  // namespace VandroselV4
