// media_support.h - what the disc, BIOS and regional tests share: small disc
// images built in memory, files with a chosen CRC-32, the real program
// placed in a folder of a test's own, and a capture of the warnings
// start-up shows (headless, they go to the standard error stream).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/crc32.h"
#include "disc_fixture.h"
#include "host_test_support.h"
#include "startup/sbi_check.h"

namespace media_test {

namespace fs = std::filesystem;
using disc_fixture::Bytes;

/// A cooked ISO 9660 volume of `sectors` sectors whose root holds SYSTEM.CNF
/// (text cnf, at LBA 20) and, when exe_bytes is not 0, the file exe_name
/// at LBA 24 claiming exe_bytes bytes (its sectors are filled with the byte
/// (lba & 0xFF) as far as the volume reaches).
inline Bytes tiny_disc(const std::string& cnf, const std::string& exe_name = "", uint32_t exe_bytes = 0,
                       uint32_t sectors = 32)
{
    Bytes records = disc_fixture::iso_dir_record("SYSTEM.CNF;1", 20, static_cast<uint32_t>(cnf.size()), false);
    if (exe_bytes != 0) {
        const Bytes exe = disc_fixture::iso_dir_record(exe_name + ";1", 24, exe_bytes, false);
        records.insert(records.end(), exe.begin(), exe.end());
    }
    Bytes img = disc_fixture::iso_tiny_volume(records, 2048, "GLIMMER", sectors);
    std::memcpy(img.data() + 20 * 2048, cnf.data(), cnf.size());
    for (uint32_t lba = 24; exe_bytes != 0 && lba < sectors; lba++) std::memset(img.data() + lba * 2048, lba & 0xFF, 2048);
    return img;
}

/// The boot configuration of a disc whose serial is `serial` ("SLUS-12345").
inline std::string cnf_for(const std::string& serial)
{
    return "BOOT = cdrom:\\" + serial.substr(0, 4) + "_" + serial.substr(5, 3) + "." + serial.substr(8, 2) +
           ";1\r\nTCB = 4\r\n";
}

/// A raw Mode 2 disc of `serial` as dir/<bin> with the cue sheet dir/<cue> naming it.
inline void write_cue_disc(const fs::path& dir, const std::string& cue, const std::string& bin,
                           const std::string& serial = "SLUS-12345")
{
    disc_fixture::write_file(dir / bin, disc_fixture::raw_from_cooked(tiny_disc(cnf_for(serial))));
    disc_fixture::write_text(dir / cue, "FILE \"" + bin + "\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
}

/// An SBI file with one record (its bytes differ by `tag`).
inline Bytes sbi_file(uint8_t tag = 1)
{
    Bytes sbi = disc_fixture::sbi_header();
    const uint8_t q[10] = {0x41, 0x01, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, tag};
    disc_fixture::sbi_add(sbi, 0x00, 0x02, 0x10, 0x01, q);
    return sbi;
}

/// A requirement row over fixture files; owns the texts it points to.
struct Row {
    std::string data_sha, sbi_sha;
    VandroselV4::SbiRequirement row{};
    Row(const fs::path& data_file, const fs::path& sbi)
        : data_sha(VandroselV4::sbi_setup_hash(data_file)), sbi_sha(VandroselV4::sbi_setup_hash(sbi))
    {
        row = {"Test Title", "TEST-00001", static_cast<uint64_t>(fs::file_size(data_file)), data_sha.c_str(),
               sbi_sha.c_str()};
    }
};

/// Sets the last four bytes of bytes so that its CRC-32 becomes target
/// (CRC-32 is affine in its input bits: solve for the 32 bits).
inline void forge_crc32(Bytes& bytes, uint32_t target)
{
    const size_t n = bytes.size() - 4;
    const uint32_t reg = crc32_update(0xFFFFFFFFu, bytes.data(), n);
    auto crc_with = [&](uint32_t tail) {
        uint8_t t[4] = {static_cast<uint8_t>(tail), static_cast<uint8_t>(tail >> 8), static_cast<uint8_t>(tail >> 16),
                        static_cast<uint8_t>(tail >> 24)};
        return ~crc32_update(reg, t, 4);
    };
    const uint32_t base = crc_with(0);
    uint32_t col[32];
    for (int b = 0; b < 32; b++) col[b] = crc_with(1u << b) ^ base;
    // Gaussian elimination over GF(2): find tail with sum(col[b] for set bits) = target ^ base.
    uint32_t rows[32], pick[32];
    for (int b = 0; b < 32; b++) {
        rows[b] = col[b];
        pick[b] = 1u << b;
    }
    uint32_t want = target ^ base, tail = 0;
    for (int bit = 31, r = 0; bit >= 0; bit--) {
        int p = -1;
        for (int i = r; i < 32 && p < 0; i++)
            if (rows[i] >> bit & 1) p = i;
        if (p < 0) continue;
        std::swap(rows[p], rows[r]);
        std::swap(pick[p], pick[r]);
        for (int i = 0; i < 32; i++)
            if (i != r && (rows[i] >> bit & 1)) {
                rows[i] ^= rows[r];
                pick[i] ^= pick[r];
            }
        if (want >> bit & 1) {
            want ^= rows[r];
            tail ^= pick[r];
        }
        r++;
    }
    for (int k = 0; k < 4; k++) bytes[n + k] = static_cast<uint8_t>(tail >> (8 * k));
}

/// A 512 KiB file at path whose CRC-32 is crc.
inline void write_bios_with_crc(const fs::path& path, uint32_t crc, uint8_t fill = 0x5A)
{
    Bytes b(0x80000, fill);
    forge_crc32(b, crc);
    disc_fixture::write_file(path, b);
}

/// The real program linked (or copied) into dir, so its executable folder is dir.
inline fs::path place_program(const fs::path& dir)
{
    const fs::path exe = dir / "vandrosel";
    std::error_code ec;
    fs::create_hard_link(host_test::program_path(), exe, ec);
    if (ec) fs::copy_file(host_test::program_path(), exe);
    return exe;
}

/// Standard error of one call, with the run headless so that warnings are
/// only written, never shown.
template <typename F>
std::string stderr_of(F&& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

}  // namespace media_test
