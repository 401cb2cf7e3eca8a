// mod_media.cpp - donor media loading: a disc's data track through the disc
// image reader, an N64 ROM normalised to big-endian order, or a plain file;
// each accepted only with the manifest's exact size and SHA-256.
//
// Design notes
//  (1) The checks run in a fixed order (texts, then the medium, then the
//      digest) and the first failure ends the load, so each refusal has one
//      message; the output is released before anything else and set only on
//      success.
//  (2) A file is read in one pass of exactly `size` bytes, then one byte
//      more is asked for: a file that grew after the size query is refused
//      rather than hashed short.
#include <cstdio>
#include <new>

#include "disc/iso_reader.h"
#include "mods/mod_media.h"
#include "mods/mod_resolution.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

namespace {
using Buffer = std::vector<uint8_t>;

bool lower_hex_digest(const std::string& text)
{
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return p[3] | p[2] << 8 | p[1] << 16 | static_cast<uint32_t>(p[0]) << 24; }

std::string utf8(const fs::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The data track of a disc image; null on success, else the message.
const char* load_disc(const fs::path& path, uint64_t size, Buffer& buf)
{
    PS1::ISOReader reader;
    if (!reader.Open(utf8(path))) return "cannot open donor disc";
    uint8_t pvd[2048];
    if (const char* e = read_disc_sector(reader, 16, pvd)) return e;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1 || pvd[128] != 0x00 ||
        pvd[129] != 0x08 || pvd[130] != 0x08 || pvd[131] != 0x00)
        return "donor disc is not a 2048-byte ISO9660 volume";
    const uint32_t volume = le32(pvd + 80);
    const uint32_t track = reader.TrackCount() >= 2 ? reader.TrackPregapLBA(2) : reader.GetSectorCount();
    if (reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0 || be32(pvd + 84) != volume || volume < track ||
        track < 17 || size != static_cast<uint64_t>(track) * 2048)
        return "donor data-track size does not match";
    buf.resize(size);
    for (uint32_t lba = 0; lba < track; lba++)
        if (const char* e = read_disc_sector(reader, lba, buf.data() + static_cast<size_t>(lba) * 2048)) return e;
    return nullptr;
}

// A file of exactly `size` bytes; null on success, else the message in *fs_error or the return.
const char* load_file(const fs::path& path, uint64_t size, bool n64, Buffer& buf, std::string& fs_error)
{
    std::error_code ec;
    const uintmax_t on_disk = fs::file_size(path, ec);
    if (ec) {
        fs_error = ec.message();
        return "";
    }
    if (on_disk != size) return "donor file size does not match";
    if (n64 && (size < 64 || size > 0x4000000u || size % 4 != 0)) return "invalid N64 ROM size";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "cannot read complete donor file";
    buf.resize(size);
    const size_t got = std::fread(buf.data(), 1, buf.size(), f);
    uint8_t extra = 0;
    const size_t more = std::fread(&extra, 1, 1, f);
    std::fclose(f);
    if (got != size || more != 0) return "cannot read complete donor file";
    if (!n64) return nullptr;
    const uint8_t* b = buf.data();
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) return nullptr;
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
        for (size_t i = 0; i < buf.size(); i += 2) std::swap(buf[i], buf[i + 1]);
        return nullptr;
    }
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
        for (size_t i = 0; i < buf.size(); i += 4) {
            std::swap(buf[i], buf[i + 3]);
            std::swap(buf[i + 1], buf[i + 2]);
        }
        return nullptr;
    }
    return "unrecognized N64 ROM byte order";
}
}  // namespace

bool load_mod_media(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha256,
                    std::shared_ptr<const std::vector<uint8_t>>& out, std::string* error)
{
    out.reset();
    if (error) error->clear();
    const auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    if (size < 1 || size > kModMediaMaxBytes || !lower_hex_digest(sha256)) return fail("invalid donor size or SHA-256");
    auto buf = std::make_shared<Buffer>();
    try {
        if (format == "psx-disc") {
            if (const char* e = load_disc(path, size, *buf)) return fail(e);
        } else if (format == "file" || format == "n64-rom") {
            std::string fs_error;
            if (const char* e = load_file(path, size, format == "n64-rom", *buf, fs_error))
                return fail(fs_error.empty() ? std::string(e) : fs_error);
        } else {
            return fail("unsupported donor media format");
        }
    } catch (const std::bad_alloc&) {
        return fail("cannot read complete donor file");   // no room for the medium
    }
    if (fingerprint_text(buf->data(), buf->size()) != sha256) return fail("donor SHA-256 does not match");
    out = std::move(buf);
    return true;
}

}  // namespace VandroselV4
