// CRC-32 and SHA-256: published check values, chaining, padding boundaries
// and whole-file hashing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "disc/psx_sha256.h"

namespace fs = std::filesystem;

namespace {

// Reference CRC-32, one bit at a time, for checking crc32_compute. Each byte is xored into the low
// end of the register; eight right shifts follow, and the reflected polynomial is folded in
// whenever the bit shifted out is 1. With n = 0 the loop never runs and inverting the all-ones
// start gives 0.
uint32_t crc_bytewise(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  while (n--) {
    c ^= *p++;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
  }
  return ~c;
}

// The high nibble goes first and letters are lowercase, so 0xAB becomes "ab" and a 32-byte digest
// becomes 64 characters, the form sha256sum prints.
std::string hex(const uint8_t* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

std::string sha_hex(const std::string& msg) {
  uint8_t d[32];
  psx_sha256_compute(msg.data(), msg.size(), d);
  return hex(d, 32);
}

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the X's in place, so the template must be a writable array; path keeps
    // its own copy of the result.
    char tmpl[] = "/tmp/vandrosel-hash-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(Crc32, CheckValueEmptyAndChaining) {
  EXPECT_EQ(crc32_compute("", 0), 0u);
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  // crc32_update works on the raw register: the caller supplies the all-ones start and does the
  // final inversion, both of which crc32_compute does itself.
  uint32_t reg = crc32_update(0xFFFFFFFFu, "12345", 5);
  reg = crc32_update(reg, "6789", 4);
  EXPECT_EQ(~reg, 0xCBF43926u);
}

TEST(Crc32, SlicedMatchesBytewiseAtEveryLengthAndAlignment) {
  // The furthest read ends at 7 + 291 = 298, inside the 300 bytes.
  std::vector<uint8_t> buf(300);
  std::mt19937 rng(7);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  // Lengths around the 8-byte blocks, at odd starting offsets.
  for (size_t off = 0; off < 8; off++)
    for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 255u, 291u})
      EXPECT_EQ(crc32_compute(buf.data() + off, len), crc_bytewise(buf.data() + off, len))
          << "offset " << off << " length " << len;
}

TEST(Sha256, FipsVectors) {
  EXPECT_EQ(sha_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first padding block.
  EXPECT_EQ(sha_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Multi-block message of 112 bytes.
  EXPECT_EQ(sha_hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
                    "lmnopqrsmnopqrstnopqrstu"),
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
  // One million 'a'.
  EXPECT_EQ(sha_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PaddingBoundaries55And56Bytes) {
  // 55 bytes, the 0x80 marker and the 8-byte length make exactly one 64-byte block.
  EXPECT_EQ(sha_hex(std::string(55, 'a')),
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  // One byte more makes 65, so the padding spills into a second block.
  EXPECT_EQ(sha_hex(std::string(56, 'a')),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
}

TEST(Sha256, IncrementalUpdateAtOddSplitsMatchesOneShot) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 31 + 7);
  uint8_t whole[32];
  psx_sha256_compute(data.data(), data.size(), whole);

  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  size_t pos = 0;
  // 1 leaves a partial block, 63 completes it, 64 is one whole block on a boundary, and 872 is 13
  // blocks plus a tail of 40 bytes.
  for (size_t piece : {1u, 63u, 64u, 872u}) {
    psx_sha256_update(&ctx, data.data() + pos, piece);
    pos += piece;
  }
  ASSERT_EQ(pos, data.size());
  uint8_t inc[32];
  psx_sha256_final(&ctx, inc);
  EXPECT_EQ(hex(inc, 32), hex(whole, 32));
  // Final does not reset the context: finishing again gives the same digest.
  uint8_t again[32];
  psx_sha256_final(&ctx, again);
  EXPECT_EQ(hex(again, 32), hex(whole, 32));
}

TEST(Sha256File, MissingEmptyDirectoryAndLargeFile) {
  TempDir dir;
  uint8_t d[32];
  // A known fill pattern, so that a write to the digest by a failing call shows up. Both checks
  // below rely on no successful hash coming in between.
  std::fill(std::begin(d), std::end(d), 0xAB);
  EXPECT_EQ(psx_sha256_file(dir.path / "missing.bin", d), PSX_FILE_HASH_OPEN_FAILED);
  for (uint8_t b : d) ASSERT_EQ(b, 0xAB) << "digest touched on failure";
  std::string why;
  EXPECT_EQ(psx_sha256_file(dir.path, d, &why), PSX_FILE_HASH_OPEN_FAILED);
  EXPECT_EQ(why, "is a folder, not a regular file");
  // A FIFO with no writer is refused at once rather than waited on.
  ASSERT_EQ(mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(psx_sha256_file(dir.path / "pipe", d, &why), PSX_FILE_HASH_OPEN_FAILED);
  EXPECT_EQ(why, "is a FIFO, not a regular file");
  for (uint8_t b : d) ASSERT_EQ(b, 0xAB) << "digest touched on failure";

  { std::ofstream(dir.path / "empty.bin", std::ios::binary); }
  ASSERT_EQ(psx_sha256_file(dir.path / "empty.bin", d), PSX_FILE_HASH_OK);
  EXPECT_EQ(hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // 3 MiB plus a tail, so the 1 MiB pieces end mid-file; compared with sha256sum.
  fs::path big = dir.path / "big.bin";
  {
    // The stream lives in its own scope so that it is flushed and closed before the file is
    // hashed.
    std::ofstream out(big, std::ios::binary);
    std::mt19937 rng(11);
    std::vector<char> chunk(4096);
    // 768 chunks of 4,096 bytes are 3 MiB; the last pass writes only 123 bytes, 3,145,851 in all.
    for (int i = 0; i < 768 + 1; i++) {
      for (auto& c : chunk) c = static_cast<char>(rng());
      out.write(chunk.data(), i == 768 ? 123 : static_cast<std::streamsize>(chunk.size()));
    }
  }
  ASSERT_EQ(psx_sha256_file(big, d), PSX_FILE_HASH_OK);
  std::string cmd = "sha256sum '" + big.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  pclose(p);
  // The digest is the first 64 characters of the line; the file name after it is ignored.
  EXPECT_EQ(hex(d, 32), std::string(line, 64));
}
