// ips_patch.h - the ROM patch engine: IPS, IPS32 and BPS patches applied in
// memory.
//
// Every function takes the source (bytes, length), the patch (bytes,
// length) and two out-parameters that receive a newly allocated output
// (free() it) and its length. Results are 1 for success, 0 for failure; on
// failure nothing is allocated and the out-parameters are left alone. An
// output above ROM_PATCH_MAX_OUTPUT bytes fails like any invalid patch. Any
// thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>

/// The largest output a patch may ask for: 1 GiB, far beyond any cartridge ROM.
inline constexpr uint64_t ROM_PATCH_MAX_OUTPUT = 1ull << 30;

/// 1 IPS ("PATCH"), 2 IPS32 ("IPS32"), 3 BPS ("BPS1"), 0 unknown or fewer
/// than 4 bytes; the IPS kinds need at least 5 bytes.
int ips_detect_format(const uint8_t* patch, size_t patch_len);
/// An IPS or IPS32 patch.
int ips_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out, size_t* out_len);
/// A BPS patch, its three checksums checked.
int bps_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out, size_t* out_len);
/// Whichever of the two the patch's header names.
int rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                    size_t* out_len);
