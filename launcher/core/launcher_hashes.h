// launcher_hashes.h - the launcher's CRC-32, SHA-256 and SHA-1, each
// over one buffer in one call, and the SHA-1 hex form.
//
// The published algorithms exactly (CRC-32 of zlib: reflected polynomial
// 0xEDB88320; FIPS 180-4 SHA-256 and SHA-1). Any thread.
#pragma once

#include <cstdint>

/// CRC-32 of n bytes; 0 for an empty buffer.
uint32_t morvexui_crc32_compute(const void* data, uint64_t n);
/// The 32-byte SHA-256 digest of n bytes.
void morvexui_sha256_compute(const void* data, uint64_t n, uint8_t out[32]);
/// The 20-byte SHA-1 digest of n bytes.
void morvexui_sha1_compute(const void* data, uint64_t n, uint8_t out[20]);
/// 40 lower-case hex digits and a terminating NUL.
void morvexui_sha1_hex(const uint8_t digest[20], char out[41]);
