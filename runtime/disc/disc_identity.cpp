/*
** disc_identity.cpp -- what disc image the player picked.
**
** Design notes
**  (1) Order: resolve the picked path; mount the image to read its table of
**      contents (and SYSTEM.CNF); then either the CHD path, which reads
**      everything through a second reader, or the file path, which reads the
**      data track's file as plain bytes, whatever its sector layout.
**  (2) The file path finds the primary volume descriptor where sector 16
**      sits in a raw image (16 * 2,352 + 24: sync, header and subheader of
**      a Mode 2 Form 1 sector) and then where it sits in a cooked one
**      (16 * 2,048), so raw and cooked forms of one disc identify alike.
**  (3) The serial search reads at most 16 MiB (the file's first bytes, or
**      8,192 cooked sectors of a CHD); the CRC-32 pass is the only step that
**      reads the whole image, through one 1 MiB (or one sector) buffer.
**  (4) A CRC-32 is reported as computed only when the whole image was read:
**      a read error is told from the end of the file, and the CHD path
**      stops at the first sector that cannot be decoded.
**  (5) The netplay expectation is applied on every way out of the file path
**      and of the CHD path alike, so a CHD is held to the same TOC
**      requirements as any other image.
**  (6) The TOC text is the canonical "vandrosel-toc-v1" form: ASCII lines,
**      each ended by one line feed, decimal numbers; its SHA-256 is the
**      disc fingerprint that netplay compares.
*/
#include "disc/disc_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "disc/crc32.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "disc/psx_sha256.h"

namespace VandroselV4 {

namespace {

constexpr uint64_t RAW_PVD_OFFSET = 16 * 2352 + 24;  // 37,656 (2)
constexpr uint64_t COOKED_PVD_OFFSET = 16 * 2048;    // 32,768
constexpr uint64_t SCAN_BYTES = 16u << 20;           // (3)
constexpr uint32_t SCAN_SECTORS = 8192;
constexpr size_t CRC_BLOCK_BYTES = 1u << 20;
constexpr size_t SYSTEM_CNF_BYTES = 4096;

const char* const kTocMountError =
    "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

/* A primary volume descriptor: type 1, "CD001", version 1. */
bool is_pvd(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

std::string pvd_volume_id(const uint8_t* s) {
  std::string id(reinterpret_cast<const char*>(s + 40), 32);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
  return id;
}

}  // namespace

std::string serial_of_text(const std::string& text) {
  std::string alnum;
  for (char c : text)
    if (ascii_alpha(c) || ascii_digit(c)) alnum.push_back(ascii_upper(c));
  if (alnum.size() < 9) return {};
  bool ok = true;
  for (size_t k = 0; k < 4; k++) ok = ok && ascii_alpha(alnum[k]);
  for (size_t k = 4; k < 9; k++) ok = ok && ascii_digit(alnum[k]);
  return ok ? alnum.substr(0, 4) + "-" + alnum.substr(4, 5) : std::string();
}

namespace {

/* The boot serial named by the first usable "cdrom:" token of data (the
** SYSTEM.CNF grammar, applied to any bytes); empty when none is. */
std::string scan_boot_serial(const uint8_t* data, size_t n) {
  if (n < 6) return {};
  static const char kPrefix[] = "cdrom:";
  for (size_t p = 0; p + 7 <= n; p++) {
    bool hit = true;
    for (size_t k = 0; k < 6 && hit; k++) hit = ascii_upper(static_cast<char>(data[p + k])) == ascii_upper(kPrefix[k]);
    if (!hit) continue;
    size_t q = p + 6;
    while (q < n && (data[q] == '\\' || data[q] == '/')) q++;
    std::string token;
    while (q < n && token.size() <= 32) {
      const char c = static_cast<char>(data[q]);
      if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
      token.push_back(c);
      q++;
    }
    const size_t slash = token.find_last_of("\\/");
    if (slash != std::string::npos) token.erase(0, slash + 1);
    const std::string serial = serial_of_text(token);
    if (!serial.empty()) return serial;
  }
  return {};
}

std::string region_from_serial(const std::string& serial) {
  if (serial.size() < 4) return {};
  std::string p = serial.substr(0, 4);
  for (char& c : p) c = ascii_upper(c);
  static const struct {
    const char* prefix;
    const char* region;
  } kRegions[] = {
      {"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"}, {"SCES", "PAL"},    {"SLES", "PAL"},
      {"SCED", "PAL"},    {"SLED", "PAL"},    {"SCPS", "NTSC-J"}, {"SLPS", "NTSC-J"}, {"SLPM", "NTSC-J"},
      {"SCPM", "NTSC-J"}, {"ESPM", "NTSC-J"},
  };
  for (const auto& r : kRegions)
    if (p == r.prefix) return r.region;
  return {};
}

bool contains(const std::vector<uint8_t>& hay, const std::string& needle) {
  if (needle.empty()) return false;
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

/* Sets serial_matches: the expected serial (upper-cased), or its file-name
** form ABCD_123.45, occurs in the scanned bytes, or equals the boot serial. */
void match_serial(DiscIdentity& id, const std::string& expected, const std::vector<uint8_t>& scanned) {
  std::string e = expected;
  for (char& c : e) c = ascii_upper(c);
  std::string file_form;
  if (e.size() == 10 && e[4] == '-') file_form = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
  id.serial_matches = contains(scanned, e) || (!file_form.empty() && contains(scanned, file_form)) ||
                      (!id.boot_serial.empty() && id.boot_serial == e);
}

std::string toc_text(PS1::ISOReader& reader, int32_t tracks, uint32_t leadout) {
  std::string t = "vandrosel-toc-v1\ntracks=" + std::to_string(tracks) + "\nleadout=" + std::to_string(leadout) + "\n";
  for (int32_t i = 1; i <= tracks; i++) {
    t += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
         ",start=" + std::to_string(reader.TrackStartLBA(i)) + ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) +
         "\n";
  }
  return t;
}

std::string hex_lower(const uint8_t* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    out.push_back(kHex[p[i] >> 4]);
    out.push_back(kHex[p[i] & 0x0F]);
  }
  return out;
}

/* The copied resolution flags, the TOC fields and, through SYSTEM.CNF, the
** boot serial, from a reader of its own. */
void fill_toc_from_mount(DiscIdentity& id, const DiscPathResolution& res) {
  id.uses_cue = res.uses_cue;
  id.cue_fallback = res.cue_fallback;
  id.switched_to_cue = res.switched_to_cue;
  auto reader = std::make_unique<PS1::ISOReader>();
  if (!reader->Open(res.mount_path.string())) {
    id.toc_available = false;
    if (id.error.empty()) id.error = kTocMountError;
    return;
  }
  id.toc_available = true;
  uint8_t s[PS1::CD_USER_SECTOR_BYTES];
  if (reader->ReadSector(16, s) && is_pvd(s)) {
    std::vector<uint8_t> cnf(SYSTEM_CNF_BYTES, 0);
    const uint64_t got = reader->ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    id.boot_serial = scan_boot_serial(cnf.data(), static_cast<size_t>(std::min<uint64_t>(got, cnf.size())));
  }
  const size_t count = reader->TrackCount();
  id.tracks = count > 0 ? static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)) : 1;
  id.leadout_lba = reader->GetSectorCount();
  const std::string text = toc_text(*reader, id.tracks, id.leadout_lba);
  uint8_t digest[32];
  psx_sha256_compute(text.data(), text.size(), digest);
  id.toc_fingerprint = hex_lower(digest, sizeof digest);
}

void apply_expect(DiscIdentity& id, const NetplayDiscExpect* expect) {
  if (expect != nullptr) apply_netplay_disc_expect(id, *expect);
}

void identify_chd(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_serial,
                  uint32_t expected_crc, bool compute_crc) {
  auto reader = std::make_unique<PS1::ISOReader>();
  if (!reader->Open(res.mount_path.string())) {
    id.error = "Could not open or decode the CHD disc image.";
    return;
  }
  id.readable = true;
  uint8_t s[PS1::CD_USER_SECTOR_BYTES];
  if (!reader->ReadSector(16, s) || !is_pvd(s)) {
    id.error = "No ISO9660 CD001 header was found in the CHD data track.";
    id.region = region_from_serial(expected_serial);
    return;
  }
  id.iso9660_found = true;
  id.volume_id = pvd_volume_id(s);

  const uint32_t sectors = reader->GetSectorCount();
  const uint32_t n = std::min(sectors, SCAN_SECTORS);
  std::vector<uint8_t> scanned(size_t{n} * PS1::CD_USER_SECTOR_BYTES);
  bool scan_ok = true;
  for (uint32_t lba = 0; lba < n && scan_ok; lba++)
    scan_ok = reader->ReadSector(lba, scanned.data() + size_t{lba} * PS1::CD_USER_SECTOR_BYTES);
  if (!scan_ok) {
    id.error = "The CHD header is present, but its data track could not be scanned.";
  } else {
    if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(scanned.data(), scanned.size());
    if (id.serial_expected) match_serial(id, expected_serial, scanned);
  }
  std::vector<uint8_t>().swap(scanned);
  id.region = region_from_serial(id.boot_serial.empty() ? expected_serial : id.boot_serial);

  if (!compute_crc) return;
  uint32_t reg = 0xFFFFFFFFu;
  uint8_t raw[PS1::CD_RAW_SECTOR_BYTES];
  for (uint32_t lba = 0; lba < sectors; lba++) {
    if (!reader->ReadRawSector(lba, raw)) {
      id.crc_computed = false;
      id.error = "The CHD opened, but a raw sector could not be decoded.";
      return;
    }
    reg = crc32_update(reg, raw, sizeof raw);
  }
  id.crc32 = ~reg;  // 0 for an image of no sectors
  id.crc_computed = true;
  if (id.crc_expected) id.crc_matches = expected_crc == id.crc32;
}

bool fs_is_regular(const std::filesystem::path& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

/* Reads exactly n bytes at offset; false for a failed seek or a short read. */
bool read_at(std::ifstream& in, uint64_t offset, uint8_t* dst, size_t n) {
  in.clear();
  if (!in.seekg(static_cast<std::streamoff>(offset))) {
    in.clear();
    return false;
  }
  in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
  const bool ok = in.gcount() == static_cast<std::streamsize>(n);
  in.clear();
  return ok;
}

void identify_file(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_serial,
                   uint32_t expected_crc, bool compute_crc, const NetplayDiscExpect* expect) {
  std::ifstream in;
  // A folder opens as a stream here and a FIFO would block: only a regular
  // file (or a link to one) counts as openable.
  if (fs_is_regular(res.data_path)) in.open(res.data_path, std::ios::binary);
  if (!in.is_open()) {
    id.error = !res.message.empty() ? res.message : "Could not open the disc image or its CUE-referenced BIN file.";
    if (expect != nullptr)
      apply_netplay_disc_expect(id, *expect);
    else if (!id.toc_available)
      id.netplay_ok = false;
    return;
  }
  id.readable = true;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.clear();
  const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;

  uint8_t s[PS1::CD_USER_SECTOR_BYTES];
  bool found = size >= RAW_PVD_OFFSET + sizeof s && read_at(in, RAW_PVD_OFFSET, s, sizeof s) && is_pvd(s);
  if (!found)
    found = size >= COOKED_PVD_OFFSET + sizeof s && read_at(in, COOKED_PVD_OFFSET, s, sizeof s) && is_pvd(s);
  if (!found) {
    id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
    id.region = region_from_serial(expected_serial);
    apply_expect(id, expect);
    return;
  }
  id.iso9660_found = true;
  id.volume_id = pvd_volume_id(s);

  {
    std::vector<uint8_t> scanned(static_cast<size_t>(std::min(size, SCAN_BYTES)));
    if (!read_at(in, 0, scanned.data(), scanned.size())) {
      id.error = "The ISO header is present, but the image could not be scanned.";
    } else {
      if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(scanned.data(), scanned.size());
      if (id.serial_expected) match_serial(id, expected_serial, scanned);
    }
  }
  id.region = region_from_serial(id.boot_serial.empty() ? expected_serial : id.boot_serial);

  if (compute_crc) {
    in.clear();
    in.seekg(0, std::ios::beg);
    uint32_t crc = 0;
    if (in && crc32_of_stream(in, &crc)) {
      id.crc32 = crc;
      id.crc_computed = true;
      if (id.crc_expected) id.crc_matches = expected_crc == id.crc32;
    } else {
      // (4): what was read before the error is no CRC-32 of the image.
      id.error = "The disc image opened, but it could not be read to the end for its CRC-32.";
    }
  }
  apply_expect(id, expect);
}

}  // namespace

bool crc32_of_stream(std::istream& in, uint32_t* crc) {
  if (crc == nullptr) return false;
  std::vector<char> block(CRC_BLOCK_BYTES);
  uint32_t reg = 0xFFFFFFFFu;
  for (;;) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    if (in.bad()) return false;
    if (got > 0) reg = crc32_update(reg, block.data(), static_cast<uint64_t>(got));
    if (in.eof()) break;
    if (in.fail()) return false;  // a failure that is not the end of the data
  }
  *crc = ~reg;
  return true;
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
  id.netplay_ok = true;
  id.netplay_error.clear();
  char msg[160];
  if (!id.toc_available) {
    id.netplay_ok = false;
    id.netplay_error = "Disc TOC could not be opened for netplay.";
  } else if (expect.require_cue && (id.cue_fallback || !id.uses_cue)) {
    id.netplay_ok = false;
    id.netplay_error = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
  } else if (expect.required_tracks > 0 && id.tracks != expect.required_tracks) {
    std::snprintf(msg, sizeof msg, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                  id.tracks, expect.required_tracks);
    id.netplay_ok = false;
    id.netplay_error = msg;
  } else if (expect.check_leadout && id.leadout_lba != expect.required_leadout_lba) {
    std::snprintf(msg, sizeof msg, "Disc lead-out LBA %u != required %u.", id.leadout_lba, expect.required_leadout_lba);
    id.netplay_ok = false;
    id.netplay_error = msg;
  } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
    id.netplay_ok = false;
    id.netplay_error = "Disc TOC fingerprint does not match this build's required dump.";
  }
}

DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool crc_expected, bool compute_crc,
                           const NetplayDiscExpect* netplay_expect) {
  DiscIdentity id;
  id.serial_expected = !expected_serial.empty();
  id.crc_expected = crc_expected;
  const DiscPathResolution res = resolve_disc_path(path);
  fill_toc_from_mount(id, res);

  std::string ext = res.mount_path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == ".chd") {
    identify_chd(id, res, expected_serial, expected_crc, compute_crc);
    apply_expect(id, netplay_expect);  // (5)
  } else {
    identify_file(id, res, expected_serial, expected_crc, compute_crc, netplay_expect);
  }
  return id;
}

}  // namespace VandroselV4
