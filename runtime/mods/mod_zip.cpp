// mod_zip.cpp - ZIP archive reading and DEFLATE decoding for package
// installation.
//
// Design notes
//  (1) Every offset and length read from the archive is tested against the
//      image before it is used, in 64-bit arithmetic, so no field can make a
//      read leave the image or an addition wrap.
//  (2) The directory checks run in a fixed order and the first failure
//      decides the message. Sizes and CRC-32 always come from the central
//      directory; the local header is read only for its name and extra
//      lengths, so entries written with a trailing data descriptor need
//      nothing extra.
//  (3) Entry names must be UTF-8 without control bytes and pass
//      safe_archive_name (a directory's one trailing '/' aside) before
//      anything is written: a name is later joined to the staging folder.
//      No two entries may share a name (a directory's trailing '/' aside;
//      a folder listed twice is harmless): ZIP tools differ on which of two
//      same-named entries they extract, so an archive could look like one
//      package and install as another. Names are compared in the normal
//      form the safety check judged ("./a", "x/../a" and "a" are one path,
//      as are "d//a" and "d/a"), since that is where an entry lands.
//  (4) The decoder never writes past expected_size: the output is sized once
//      to the size the directory declares, every literal and match is
//      checked against it, and the stream must end exactly there.
//  (5) Symbols are decoded canonically, one bit per step, from the counts
//      per code length; a code needs no table beyond its sorted symbols.
// Sections: little-endian fields, directory, entry data, Huffman codes, inflate.
#include "mods/mod_zip.h"

#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "config_document.h"
#include "disc/crc32.h"
#include "mods/mod_packages.h"

namespace VandroselV4 {

//---- little-endian fields -------------------------------------------------------------------------

static constexpr uint32_t kEndRecordSig = 0x06054b50;
static constexpr uint32_t kCentralSig = 0x02014b50;
static constexpr uint32_t kLocalSig = 0x04034b50;
static constexpr size_t kEndRecordBytes = 22;
static constexpr size_t kLongestComment = 65535;
static constexpr uint32_t kMostEntries = 4096;

static uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
static uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

static bool fail(std::string* err, std::string message)
{
    if (err != nullptr) *err = std::move(message);
    return false;
}

//---- directory ------------------------------------------------------------------------------------

// The offset of the end record: the last 22 bytes, else the highest match
// of a backward search over the largest comment's reach.
static bool find_end_record(const std::vector<uint8_t>& image, size_t& at)
{
    const size_t n = image.size();
    if (le32(&image[n - kEndRecordBytes]) == kEndRecordSig) {
        at = n - kEndRecordBytes;
        return true;
    }
    if (n < kEndRecordBytes + 1) return false;
    const size_t reach = kEndRecordBytes + kLongestComment;
    const size_t lowest = n > reach ? n - reach : 0;
    for (size_t p = n - kEndRecordBytes - 1;; p--) {
        if (le32(&image[p]) == kEndRecordSig) {
            at = p;
            return true;
        }
        if (p == lowest) return false;
    }
}

std::string zip_normal_name(const std::string& name)
{
    const bool folder = !name.empty() && name.back() == '/';
    const std::string tested = folder ? name.substr(0, name.size() - 1) : name;
    return std::filesystem::path(tested).lexically_normal().generic_string();
}

bool read_zip_directory(const std::vector<uint8_t>& image, std::vector<ZipEntry>& entries, std::string* err)
{
    const uint64_t n = image.size();
    if (n < kEndRecordBytes) return fail(err, "not a ZIP archive");
    size_t end = 0;
    if (!find_end_record(image, end)) return fail(err, "ZIP end record is missing");
    const uint32_t count = le16(&image[end + 10]);
    const uint64_t dir_size = le32(&image[end + 12]);
    const uint64_t dir_offset = le32(&image[end + 16]);
    if (count > kMostEntries) return fail(err, "ZIP central directory is invalid: more than 4,096 entries");
    if (dir_offset + dir_size > n) return fail(err, "ZIP central directory is invalid");

    std::vector<ZipEntry> list;
    list.reserve(count);
    // Normal forms of the names so far (without a directory's trailing '/')
    // with the first spelling of each, for the message, see (3).
    std::unordered_map<std::string, std::string> files, folders;
    uint64_t at = dir_offset, expanded = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (at > n || n - at < 46 || le32(&image[at]) != kCentralSig) return fail(err, "ZIP entry record is invalid");
        const uint8_t* h = &image[at];
        if (le16(h + 8) & 1) return fail(err, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = le16(h + 10);
        if (e.method != 0 && e.method != 8) return fail(err, "ZIP compression method is not supported");
        const uint64_t name_len = le16(h + 28);
        const uint64_t record = 46 + name_len + le16(h + 30) + le16(h + 32);
        if (record > n - at) return fail(err, "ZIP entry name is truncated");
        e.crc32 = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.uncompressed_size = le32(h + 24);
        e.local_header_offset = le32(h + 42);
        e.name.assign(reinterpret_cast<const char*>(h + 46), name_len);
        for (char& c : e.name)
            if (c == '\\') c = '/';
        e.is_directory = !e.name.empty() && e.name.back() == '/';
        const std::string tested = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!cfg::is_valid_utf8(e.name) || !safe_archive_name(tested)) return fail(err, "unsafe ZIP path: " + e.name);
        const std::string normal = zip_normal_name(e.name);
        const std::string* first = nullptr;   // the earlier entry of this path; a folder twice is fine
        if (const auto f = files.find(normal); f != files.end()) first = &f->second;
        else if (const auto d = folders.find(normal); d != folders.end() && !e.is_directory) first = &d->second;
        if (first != nullptr) {
            const bool spelt_alike = *first == e.name || *first + "/" == e.name || *first == e.name + "/";
            return fail(err, "duplicate ZIP entry name: " + e.name +
                                 (spelt_alike ? "" : " (the same path as " + *first + ")"));
        }
        (e.is_directory ? folders : files).emplace(normal, e.name);
        expanded += e.uncompressed_size;
        if (expanded > kModFileCapBytes) return fail(err, "expanded archive exceeds the size limit");
        list.push_back(std::move(e));
        at += record;
    }
    entries = std::move(list);
    return true;
}

//---- entry data -----------------------------------------------------------------------------------

bool read_zip_entry_data(const std::vector<uint8_t>& image, const ZipEntry& entry, ZipEntryData& out,
                         std::string* err)
{
    const uint64_t n = image.size(), local = entry.local_header_offset;
    if (local > n || n - local < 30 || le32(&image[local]) != kLocalSig) return fail(err, "ZIP local entry is invalid");
    const uint64_t start = local + 30 + le16(&image[local + 26]) + le16(&image[local + 28]);
    if (start > n || n - start < entry.compressed_size) return fail(err, "ZIP entry payload is invalid");
    const uint8_t* payload = image.data() + start;
    ZipEntryData data;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size) return fail(err, "stored ZIP entry has inconsistent size");
        data.data = payload;   // the archive's own bytes serve, no copy
        data.size = entry.compressed_size;
    } else if (entry.method == 8) {
        if (!inflate_deflate(payload, entry.compressed_size, entry.uncompressed_size, data.inflated))
            return fail(err, "cannot inflate ZIP entry: " + entry.name);
        data.data = data.inflated.data();
        data.size = data.inflated.size();
    } else {
        return fail(err, "ZIP compression method is not supported");
    }
    if (crc32_compute(data.data, data.size) != entry.crc32) return fail(err, "ZIP entry checksum failed: " + entry.name);
    out = std::move(data);
    return true;
}

//---- Huffman codes --------------------------------------------------------------------------------

bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table)
{
    table = DeflateHuffman{};
    for (const uint8_t len : lengths) {
        if (len > 15) return false;
        table.count[len]++;
    }
    if (table.count[0] == lengths.size()) return false;   // no code at all
    int left = 1;                                           // codes still unused at the current length
    for (int len = 1; len <= 15; len++) {
        left = (left << 1) - table.count[len];
        if (left < 0) return false;                         // over-subscribed
    }
    uint16_t offset[16] = {};
    for (int len = 1; len < 15; len++) offset[len + 1] = static_cast<uint16_t>(offset[len] + table.count[len]);
    table.symbol.resize(lengths.size() - table.count[0]);
    for (size_t sym = 0; sym < lengths.size(); sym++)
        if (lengths[sym] != 0) table.symbol[offset[lengths[sym]]++] = static_cast<uint16_t>(sym);
    return true;
}

bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol)
{
    // code: the bits read so far; first: the first code of this length;
    // index: where this length's symbols start in table.symbol.
    uint32_t code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; len++) {
        if (bits.count == 0) {
            if (bits.cur == bits.end) return false;
            bits.buffer = *bits.cur++;
            bits.count = 8;
        }
        code |= static_cast<uint32_t>(bits.buffer & 1);
        bits.buffer >>= 1;
        bits.count--;
        const uint32_t n = table.count[len];
        if (code - first < n) {
            const uint32_t at = index + (code - first);
            if (at >= table.symbol.size()) return false;
            symbol = table.symbol[at];
            return true;
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return false;   // 15 bits and no code: possible with an incomplete code
}

//---- inflate --------------------------------------------------------------------------------------

static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
static constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                               33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

namespace {

// One stream being expanded into out[0, expected).
struct Inflater {
    DeflateBits bits;
    uint8_t* out;
    size_t pos = 0;
    size_t expected;

    // n bits (0..16), least significant first.
    bool take(uint32_t n, uint32_t& value)
    {
        while (bits.count < n) {
            if (bits.cur == bits.end) return false;
            bits.buffer |= static_cast<uint64_t>(*bits.cur++) << bits.count;
            bits.count += 8;
        }
        value = static_cast<uint32_t>(bits.buffer & ((uint64_t{1} << n) - 1));
        bits.buffer >>= n;
        bits.count -= n;
        return true;
    }

    bool stored_block()
    {
        // The block starts at the next byte boundary; whole bytes still in
        // the bit buffer go back to the input.
        bits.buffer >>= bits.count % 8;
        bits.count -= bits.count % 8;
        uint32_t len = 0, nlen = 0;
        if (!take(16, len) || !take(16, nlen) || nlen != (~len & 0xFFFF)) return false;
        bits.cur -= bits.count / 8;
        bits.buffer = 0;
        bits.count = 0;
        if (len > expected - pos || static_cast<size_t>(bits.end - bits.cur) < len) return false;
        if (len != 0) std::memcpy(out + pos, bits.cur, len);
        bits.cur += len;
        pos += len;
        return true;
    }

    bool codes(const DeflateHuffman& lit, const DeflateHuffman& dist)
    {
        for (;;) {
            uint16_t sym = 0;
            if (!decode_symbol(bits, lit, sym)) return false;
            if (sym < 256) {
                if (pos >= expected) return false;
                out[pos++] = static_cast<uint8_t>(sym);
                continue;
            }
            if (sym == 256) return true;
            sym -= 257;
            if (sym >= 29) return false;   // 286 and 287 are never lengths
            uint32_t extra = 0;
            if (!take(kLengthExtra[sym], extra)) return false;
            const size_t len = kLengthBase[sym] + extra;
            uint16_t dsym = 0;
            if (!decode_symbol(bits, dist, dsym) || dsym > 29) return false;
            if (!take(kDistanceExtra[dsym], extra)) return false;
            const size_t distance = kDistanceBase[dsym] + extra;
            if (distance > pos || len > expected - pos) return false;
            // Byte by byte, so that an overlapping match repeats its start.
            const uint8_t* from = out + pos - distance;
            uint8_t* to = out + pos;
            if (distance >= len) std::memcpy(to, from, len);
            else
                for (size_t i = 0; i < len; i++) to[i] = from[i];
            pos += len;
        }
    }

    bool dynamic_block()
    {
        uint32_t hlit = 0, hdist = 0, hclen = 0;
        if (!take(5, hlit) || !take(5, hdist) || !take(4, hclen)) return false;
        std::vector<uint8_t> cl(19, 0);
        for (uint32_t i = 0; i < hclen + 4; i++) {
            uint32_t v = 0;
            if (!take(3, v)) return false;
            cl[kOrder[i]] = static_cast<uint8_t>(v);
        }
        DeflateHuffman clcode;
        if (!build_huffman(cl, clcode)) return false;
        // Literal/length and distance lengths are one sequence: a repeat
        // may run from one into the other.
        const size_t nlit = hlit + 257, total = nlit + hdist + 1;
        std::vector<uint8_t> lengths(total, 0);
        for (size_t i = 0; i < total;) {
            uint16_t sym = 0;
            if (!decode_symbol(bits, clcode, sym)) return false;
            if (sym < 16) {
                lengths[i++] = static_cast<uint8_t>(sym);
                continue;
            }
            uint32_t rep = 0;
            uint8_t value = 0;
            if (sym == 16) {
                if (i == 0 || !take(2, rep)) return false;
                value = lengths[i - 1];
                rep += 3;
            } else if (sym == 17) {
                if (!take(3, rep)) return false;
                rep += 3;
            } else if (sym == 18) {
                if (!take(7, rep)) return false;
                rep += 11;
            } else {
                return false;
            }
            if (rep > total - i) return false;
            std::memset(&lengths[i], value, rep);
            i += rep;
        }
        DeflateHuffman lit, dist;
        if (!build_huffman(std::vector<uint8_t>(lengths.begin(), lengths.begin() + nlit), lit) ||
            !build_huffman(std::vector<uint8_t>(lengths.begin() + nlit, lengths.end()), dist))
            return false;
        return codes(lit, dist);
    }
};

// The fixed codes: literal/length lengths 8, 9, 7, 8 by range; 32 distance codes of 5.
struct FixedCodes {
    DeflateHuffman lit, dist;
    FixedCodes()
    {
        std::vector<uint8_t> l(288);
        for (size_t i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build_huffman(l, lit);
        build_huffman(std::vector<uint8_t>(32, 5), dist);
    }
};

}  // namespace

bool inflate_deflate(const uint8_t* data, size_t size, size_t expected_size, std::vector<uint8_t>& out)
{
    static const FixedCodes kFixed;   // built once, read-only afterwards
    out.clear();
    if (expected_size > kModFileCapBytes) return false;
    std::vector<uint8_t> buffer(expected_size);
    Inflater z;
    z.bits.cur = data;
    z.bits.end = data + size;
    z.out = buffer.data();
    z.expected = expected_size;
    for (uint32_t final = 0; final == 0;) {
        uint32_t type = 0;
        if (!z.take(1, final) || !z.take(2, type)) return false;
        bool ok = false;
        if (type == 0) ok = z.stored_block();
        else if (type == 1) ok = z.codes(kFixed.lit, kFixed.dist);
        else if (type == 2) ok = z.dynamic_block();
        if (!ok) return false;   // type 3 among them
    }
    if (z.pos != expected_size) return false;   // bytes after the final block are ignored
    out = std::move(buffer);
    return true;
}

}  // namespace VandroselV4
