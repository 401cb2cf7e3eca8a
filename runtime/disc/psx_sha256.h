/*
** psx_sha256.h -- SHA-256 (FIPS 180-4) and whole-file hashing.
**
** All state lives in the caller's PsxSha256Ctx, so every function may run on
** any thread.  psx_sha256_final does not reset the context.
*/
#ifndef RUNTIME_DISC_PSX_SHA256_H
#define RUNTIME_DISC_PSX_SHA256_H

#include <cstdint>
#include <filesystem>
#include <string>

struct PsxSha256Ctx {
  uint32_t state[8];
  uint64_t total;      /* bytes hashed so far */
  uint8_t block[64];   /* pending partial block */
  uint64_t pending;    /* bytes pending in block, 0..63 */
};

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, uint64_t len);
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t digest[32]);
void psx_sha256_compute(const void* data, uint64_t len, uint8_t digest[32]);
/* The digest as 64 lower-case hexadecimal digits. */
std::string psx_sha256_hex(const uint8_t digest[32]);

enum PsxFileHashResult {
  PSX_FILE_HASH_OK = 0,          /* the digest was written */
  PSX_FILE_HASH_OPEN_FAILED = 1, /* the file cannot be opened */
  PSX_FILE_HASH_READ_FAILED = 2, /* a read or hash failure */
};

/* Hashes the whole file at path, which must be a regular file (or a link to
** one): anything else fails at once, a FIFO never waits for a writer.  The
** digest is written only on PSX_FILE_HASH_OK; otherwise *why (when given)
** says what failed ("is a FIFO, not a regular file", "cannot be opened:
** <system text>", "a read failed"). */
PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, uint8_t digest[32],
                                  std::string* why = nullptr);

#endif
