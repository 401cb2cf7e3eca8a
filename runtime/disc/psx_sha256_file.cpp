/*
** psx_sha256_file.cpp -- SHA-256 of a whole file, read 1 MiB at a time so
** that hashing a disc image takes a few hundred reads.
**
** This host has no system hash provider worth a dependency, so the file is
** hashed with the own implementation from the start; the digest and the
** result codes are the same either way.
*/
#include "disc/psx_sha256.h"

#include <cstdio>
#include <memory>

#include "platform/plat_fs.h"

namespace {

constexpr size_t kPiece = 1u << 20;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

PsxFileHashResult psx_sha256_file(const std::filesystem::path& path, uint8_t digest[32], std::string* why) {
  /* The stream buffer is declared first so that it outlives the stream. */
  std::unique_ptr<char[]> stream_buf(new (std::nothrow) char[kPiece]);
  std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kPiece]);
  /* A folder, a FIFO or a device is no file to hash, and a FIFO must not
  ** keep the caller waiting for a writer: opened without waiting, checked. */
  char reason[160];
  std::unique_ptr<FILE, FileCloser> f(plat_open_regular_read(path.c_str(), reason, sizeof reason));
  if (!f) {
    if (why != nullptr) *why = reason;
    return PSX_FILE_HASH_OPEN_FAILED;
  }
  if (!stream_buf || !piece) {
    if (why != nullptr) *why = "out of memory";
    return PSX_FILE_HASH_READ_FAILED;
  }
  std::setvbuf(f.get(), stream_buf.get(), _IOFBF, kPiece);

  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  for (;;) {
    size_t n = std::fread(piece.get(), 1, kPiece, f.get());
    if (n > 0) psx_sha256_update(&ctx, piece.get(), n);
    if (n < kPiece) break;
  }
  if (std::ferror(f.get())) {
    if (why != nullptr) *why = "a read failed";
    return PSX_FILE_HASH_READ_FAILED;
  }
  psx_sha256_final(&ctx, digest);
  return PSX_FILE_HASH_OK;
}
