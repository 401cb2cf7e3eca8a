/*
** disc_identity.h -- what disc image the player picked, before the machine
** is built.
**
** identify_disc resolves the picked file, mounts it with a reader of its
** own, and reports in one record whether it opens and carries an ISO 9660
** file system, its volume identifier, boot serial and region, optionally a
** CRC-32 over its data, whether serial and CRC-32 are the expected ones,
** the table of contents with a SHA-256 fingerprint of its canonical text,
** and whether the disc satisfies what netplay requires.  Every problem
** becomes a text in the record; nothing is thrown for a bad image and
** nothing is kept between calls, so calls on different threads do not
** interfere as long as they do not share a record.
*/
#ifndef RUNTIME_DISC_DISC_IDENTITY_H
#define RUNTIME_DISC_DISC_IDENTITY_H

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>

namespace VandroselV4 {

/// The identity of one disc image; see identify_disc.
struct DiscIdentity {
  bool readable = false;          ///< the image (its data file, or the CHD) could be opened
  bool iso9660_found = false;     ///< a primary volume descriptor was found at sector 16
  std::string volume_id;          ///< its identifier, trailing blanks and tabs removed
  std::string boot_serial;        ///< "ABCD-12345", or empty
  std::string region;             ///< "NTSC-U", "PAL", "NTSC-J" or empty
  bool serial_expected = false;   ///< an expected serial was given
  bool serial_matches = false;    ///< ... and was found on the disc
  bool crc_computed = false;      ///< the CRC-32 pass read the whole image
  uint32_t crc32 = 0;             ///< standard CRC-32 of the image data
  bool crc_expected = false;      ///< an expected CRC-32 was given
  bool crc_matches = false;       ///< crc32 equals it
  bool uses_cue = false;          ///< mounted through a usable cue sheet
  bool cue_fallback = false;      ///< a picked unusable cue sheet was replaced by an image
  bool switched_to_cue = false;   ///< a picked single image was replaced by its cue sheet
  bool toc_available = false;     ///< the disc reader mounted the image; the next three are valid
  int32_t tracks = 0;             ///< track count, at least 1
  uint32_t leadout_lba = 0;       ///< sector count of the mounted image
  std::string toc_fingerprint;    ///< 64 lower-case hex digits: SHA-256 of the TOC text
  bool netplay_ok = true;         ///< the disc satisfies the netplay expectation
  std::string netplay_error;      ///< why not
  std::string error;              ///< the last problem met (other steps may still have succeeded)
};

/// What netplay requires of the disc.
struct NetplayDiscExpect {
  bool require_cue = false;            ///< mounted through a complete cue sheet
  int32_t required_tracks = 0;         ///< 0 or less: not compared
  bool check_leadout = false;          ///< compare leadout_lba with required_leadout_lba
  uint32_t required_leadout_lba = 0;
  std::string required_disc_fp;        ///< empty: not compared
};

/* Identifies the disc image at path (any of .cue, .bin, .img, .iso, .car,
** .chd).  expected_serial may be empty; expected_crc counts only when
** crc_expected; the CRC-32 pass runs only when compute_crc; netplay_expect
** may be null for no netplay check. */
DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool crc_expected, bool compute_crc,
                           const NetplayDiscExpect* netplay_expect);

/* The ABCD-12345 form of a serial text: its letters and digits, upper-cased,
** must begin with four letters and five digits (SLUS_012.34, slus-01234 and
** SLUS_012.34;1 all give SLUS-01234); empty when they do not. */
std::string serial_of_text(const std::string& text);

/// Sets netplay_ok and netplay_error of identity from expect.
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

/* The CRC-32 of everything in `in` from where it stands, read in 1 MiB
** blocks.  True only when the stream was read to its end; a read error
** returns false and leaves *crc untouched. */
bool crc32_of_stream(std::istream& in, uint32_t* crc);

}  // namespace VandroselV4

#endif
