// mod_zip.h - the project's ZIP archive reader and DEFLATE decoder.
//
// An archive is read whole into memory (read_file, at most 256 MiB); its
// central directory is listed and every entry checked before anything is
// written anywhere, then each file entry's bytes are expanded on demand,
// stored or DEFLATE-compressed, and checked against their CRC-32. Only
// what package installation needs is supported (no ZIP64, no encryption,
// methods 0 and 8); everything else is refused with a fixed message.
// Nothing throws on bad archive content, nothing keeps state: any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VandroselV4 {

/// One central-directory entry, in central-directory order.
struct ZipEntry {
    std::string name;                  ///< as stored, backslashes turned into '/', a trailing '/' kept
    uint16_t method = 0;               ///< 0 stored, 8 deflate
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;         ///< name ends with '/'
};

/// The expanded bytes of one file entry: a view into the archive image for
/// a stored entry (no copy), else the inflated buffer it owns.
struct ZipEntryData {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> inflated;
};

/// The path an entry's name stands for, as the safety check and the
/// duplicate test see it: without a directory's trailing '/', in lexical
/// normal form ("./a" and "x/../a" are "a", "d//a" is "d/a").
std::string zip_normal_name(const std::string& name);
/// Lists and checks the entries of an archive image (an archive without
/// entries lists nothing). False with one message in *err (when given);
/// entries is then untouched.
bool read_zip_directory(const std::vector<uint8_t>& image, std::vector<ZipEntry>& entries, std::string* err);
/// The bytes of one file entry of that image (never called for folders).
/// The view in out points into image.
bool read_zip_entry_data(const std::vector<uint8_t>& image, const ZipEntry& entry, ZipEntryData& out,
                         std::string* err);

//---- DEFLATE --------------------------------------------------------------------------------------
/// Bits of one compressed stream, least significant first, refilled a byte
/// at a time; needing a byte at end is a failure.
struct DeflateBits {
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
    uint64_t buffer = 0;
    uint32_t count = 0;   ///< bits held in buffer
};

/// A canonical Huffman code: the number of codes of each length 0..15 and
/// the coded symbols ordered by length, then by value.
struct DeflateHuffman {
    uint16_t count[16] = {};
    std::vector<uint16_t> symbol;
};

/// Builds the code for lengths indexed by symbol: false for a length above
/// 15, all lengths zero, or an over-subscribed code (an incomplete one is
/// accepted).
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table);
/// Decodes one symbol a bit at a time.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol);
/// Expands one raw DEFLATE stream (no zlib or gzip wrapper) into out, which
/// must come to exactly expected_size bytes (at most 256 MiB; reserved
/// once, never grown). False on any fault of the stream.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out);

}  // namespace VandroselV4
