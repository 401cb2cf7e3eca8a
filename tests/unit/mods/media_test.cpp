// media_test.cpp - donor media: the texts checked before any file is
// opened, plain files, N64 ROMs in their three byte orders, and disc images
// built in the test (single track, data plus audio, bad volume sizes, a
// reader whose raw reads fail).
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixture.h"
#include "mods/mod_media.h"
#include "mods/mod_resolution.h"

using namespace VandroselV4;
namespace df = disc_fixture;

namespace {

using Bytes = std::vector<uint8_t>;
using Media = std::shared_ptr<const std::vector<uint8_t>>;

// Yields the hash text in the form load_mod_media compares against, so a test can state the
// expected digest of any buffer it built.
std::string digest(const Bytes& b) { return fingerprint_text(b.data(), b.size()); }

// Folds the bool result and the error text into one string: empty means success, anything else is
// the reason. Each failing call also checks that out is null, so passing an out that still holds
// an earlier success tests that it gets cleared.
std::string load(const std::filesystem::path& p, const std::string& format, uint64_t size, const std::string& sha,
                 Media& out)
{
    std::string err;
    if (!load_mod_media(p, format, size, sha, out, &err)) {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function returning a string.
        EXPECT_EQ(out, nullptr);
        return err;
    }
    return "";
}

// A cooked volume of `sectors` sectors whose descriptor says 2048-byte
// blocks and `volume` sectors (big-endian copy `volume_be`).
Bytes volume(uint32_t sectors, uint32_t volume, uint32_t volume_be)
{
    Bytes img = df::iso_tiny_volume({}, 2048, "DONOR", sectors);
    // The primary volume descriptor of ISO9660 sits in sector 16, byte 32768, so sectors must be
    // above 16 for the writes below to stay inside the image.
    uint8_t* pvd = img.data() + 16 * 2048;
    // The volume size is stored twice, little-endian at 80..83 and big-endian at 84..87. For 24
    // the low byte 0x18 lands at 80 and at 87; passing a different volume_be makes the two copies
    // disagree.
    for (int i = 0; i < 4; i++) {
        pvd[80 + i] = static_cast<uint8_t>(volume >> (8 * i));
        pvd[87 - i] = static_cast<uint8_t>(volume_be >> (8 * i));
    }
    // 2048 is 0x0800, again in both orders: 00 08 little-endian, then 08 00 big-endian.
    const uint8_t block[4] = {0x00, 0x08, 0x08, 0x00};
    std::memcpy(pvd + 128, block, 4);
    // Stamps each sector from 19 on with its own number, so a skipped, repeated or reordered
    // sector changes the digest.
    for (uint32_t s = 19; s < sectors; s++) img[size_t{s} * 2048 + 5] = static_cast<uint8_t>(s);
    return img;
}

}  // namespace

TEST(DonorMedia, TextsAreCheckedBeforeTheFile)
{
    df::TempDir dir;
    const auto missing = dir / "missing.bin";
    Media out;
    EXPECT_EQ(load(missing, "file", 0, std::string(64, 'a'), out), "invalid donor size or SHA-256");
    // 0x20000001 is one byte more than 512 MiB; the digest is well formed, so the size alone
    // causes the refusal.
    EXPECT_EQ(load(missing, "file", 0x20000001u, std::string(64, 'a'), out), "invalid donor size or SHA-256");
    // 64 characters long with a capital at the end: the letter case is refused here, the length on
    // the next line.
    EXPECT_EQ(load(missing, "file", 4, std::string(63, 'a') + "A", out), "invalid donor size or SHA-256");
    EXPECT_EQ(load(missing, "file", 4, std::string(63, 'a'), out), "invalid donor size or SHA-256");
    EXPECT_EQ(load(missing, "tape", 4, std::string(64, 'a'), out), "unsupported donor media format");
}

TEST(DonorMedia, FilesAndRoms)
{
    df::TempDir dir;
    Bytes rom(64);
    // An odd multiplier gives 64 different byte values, so outside the header a misplaced byte
    // cannot go unnoticed.
    for (size_t i = 0; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 7);
    const uint8_t be[4] = {0x80, 0x37, 0x12, 0x40};
    std::memcpy(rom.data(), be, 4);
    Bytes swapped = rom, little = rom;
    // The header 80 37 12 40 becomes 37 80 40 12 here and 40 12 37 80 in the loop below.
    for (size_t i = 0; i < rom.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    for (size_t i = 0; i < rom.size(); i += 4) {
        std::swap(little[i], little[i + 3]);
        std::swap(little[i + 1], little[i + 2]);
    }
    const std::string sha = digest(rom);
    // All three dumps must load as the same big-endian bytes under one digest. The order of the
    // list matters: little is written last and stays on disk for the plain-file loads further
    // down.
    for (const Bytes* b : {&rom, &swapped, &little}) {
        df::write_file(dir / "rom.z64", *b);
        Media out;
        EXPECT_EQ(load(dir / "rom.z64", "n64-rom", 64, sha, out), "");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(*out, rom);
    }
    // As a plain file the swapped dump is hashed as stored.
    Media out;
    EXPECT_EQ(load(dir / "rom.z64", "file", 64, sha, out), "donor SHA-256 does not match");
    EXPECT_EQ(load(dir / "rom.z64", "file", 64, digest(little), out), "");

    // 60 is a multiple of 4 but shorter than 64, and 65 is long enough but no multiple of 4. The
    // expected size equals the file size, so the ROM rule is what refuses them.
    for (size_t n : {60u, 65u}) {
        df::write_file(dir / "odd.z64", Bytes(n, 0x80));
        EXPECT_EQ(load(dir / "odd.z64", "n64-rom", n, sha, out), "invalid N64 ROM size");
    }
    Bytes junk = rom;
    // 00 37 12 40 matches none of the three known headers, while the size stays valid.
    junk[0] = 0;
    df::write_file(dir / "junk.z64", junk);
    EXPECT_EQ(load(dir / "junk.z64", "n64-rom", 64, sha, out), "unrecognized N64 ROM byte order");

    df::write_file(dir / "long.bin", Bytes(65, 1));
    EXPECT_EQ(load(dir / "long.bin", "file", 64, sha, out), "donor file size does not match");
    EXPECT_NE(load(dir / "absent.bin", "file", 64, sha, out), "");   // the file system's message

    // A failure after a success leaves the output empty.
    ASSERT_EQ(load(dir / "rom.z64", "file", 64, digest(little), out), "");
    ASSERT_NE(out, nullptr);
    EXPECT_NE(load(dir / "long.bin", "file", 64, sha, out), "");
    EXPECT_EQ(out, nullptr);
}

TEST(DonorMedia, DiscImages)
{
    df::TempDir dir;
    const Bytes cooked = volume(24, 24, 24);
    df::write_file(dir / "single.bin", df::raw_from_cooked(cooked));
    df::write_text(dir / "single.cue", "FILE \"single.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    Media out;
    EXPECT_EQ(load(dir / "single.cue", "psx-disc", cooked.size(), digest(cooked), out), "");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out, cooked);
    // One sector less than the image, 47104 instead of 49152 bytes, with the digest still correct.
    EXPECT_EQ(load(dir / "single.cue", "psx-disc", cooked.size() - 2048, digest(cooked), out),
              "donor data-track size does not match");

    // A data track then an audio track: only track 1, size = its length x 2048.
    const Bytes data = volume(20, 24, 24);   // the volume claims more than the track holds
    df::write_file(dir / "data.bin", df::raw_from_cooked(data));
    df::write_file(dir / "audio.bin", df::pcm_audio(30, 1));
    df::write_text(dir / "two.cue",
                   "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(load(dir / "two.cue", "psx-disc", data.size(), digest(data), out), "");
    ASSERT_NE(out, nullptr);
    // The 30 audio sectors add nothing, and the descriptor's claim of 24 sectors does not stretch
    // the result past the 20 in the track.
    EXPECT_EQ(out->size(), 20u * 2048);

    // A 16-sector volume would end at sector 15, before its own descriptor. In both rows the
    // expected size and digest fit the file, which leaves the descriptor as the only fault.
    const struct {
        const char* why;
        Bytes image;
    } bad[] = {
        {"a 16-sector volume", volume(24, 16, 16)},
        {"big-endian size disagrees", volume(24, 24, 25)},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.why);
        df::write_file(dir / "bad.iso", b.image);
        EXPECT_EQ(load(dir / "bad.iso", "psx-disc", b.image.size(), digest(b.image), out),
                  "donor data-track size does not match");
    }
    Bytes not_iso = cooked;
    // Byte 129 is the high byte of the little-endian block size, so 0x0800 turns into 0x0900, or
    // 2304.
    not_iso[16 * 2048 + 129] = 0x09;
    df::write_file(dir / "block.iso", not_iso);
    EXPECT_EQ(load(dir / "block.iso", "psx-disc", not_iso.size(), digest(not_iso), out),
              "donor disc is not a 2048-byte ISO9660 volume");
    EXPECT_EQ(load(dir / "nothing.cue", "psx-disc", 2048 * 24, digest(cooked), out), "cannot open donor disc");
}

TEST(DonorMedia, SectorReadFallsBackToCookedData)
{
    // read_disc_sector accepts this local type, so a reader needs only these two methods. Each
    // data position gets its own marker byte, and out[0] then tells where the copy started.
    struct Fake {
        bool raw_ok;
        uint8_t mode;
        bool ReadRawSector(uint32_t, uint8_t* b)
        {
            if (!raw_ok) return false;
            std::memset(b, 0, 2352);
            // A raw sector opens with 12 sync bytes and a 3-byte address, which puts the mode at
            // 15. Mode 1 data follows at 16; Mode 2 has an 8-byte subheader first, so its data
            // starts at 24.
            b[15] = mode;
            b[16] = 0x11;   // Mode 1 data
            b[24] = 0x22;   // Mode 2 data after the subheader
            return true;
        }
        bool ReadSector(uint32_t, uint8_t* b)
        {
            std::memset(b, 0x33, 2048);
            return true;
        }
    };
    uint8_t out[2048];
    Fake cooked{false, 0};
    // A null return means success; otherwise the result is the error text.
    EXPECT_EQ(read_disc_sector(cooked, 16, out), nullptr);
    EXPECT_EQ(out[0], 0x33);
    Fake mode1{true, 1}, mode2{true, 2}, audio{true, 0};
    EXPECT_EQ(read_disc_sector(mode1, 0, out), nullptr);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(read_disc_sector(mode2, 0, out), nullptr);
    EXPECT_EQ(out[0], 0x22);
    // The raw read succeeds with mode 0, so the error stands even though ReadSector would have
    // delivered data: the fallback is for failed raw reads, not for wrong modes.
    EXPECT_STREQ(read_disc_sector(audio, 0, out), "donor volume contains a non-data sector");
}
