/*
** iso_reader.h -- a disc image served as a CD: sectors, tracks, files, Q.
**
** PS1::ISOReader mounts one image -- a cue sheet naming BINARY data files, a
** single file of sectors back to back (.bin, .img, .iso, .car and anything
** else), or a CHD image -- and serves it as one run of sectors addressed by
** LBA (LBA 0 is the first sector of track 1, absolute time 00:02:00) with a
** track table, raw 2,352-byte and cooked 2,048-byte reads, the ISO 9660 files
** of its data track, and the subchannel Q of every sector, computed from the
** track table or taken from an SBI file beside the image.
**
** Failures are results (false, 0, an empty list), never a stop: a failed
** Open leaves the reader closed and empty.  A reader has no lock; reads move
** its file positions, so one reader serves one thread at a time.
*/
#ifndef RUNTIME_DISC_ISO_READER_H
#define RUNTIME_DISC_ISO_READER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace PS1 {

enum : uint32_t {
  CD_RAW_SECTOR_BYTES = 2352,   // sync, header, subheader, user data, EDC/ECC
  CD_USER_SECTOR_BYTES = 2048,  // Mode 2 Form 1 (and Mode 1) user data
  CD_SUBQ_BYTES = 12,           // one subchannel Q frame with its CRC
  CD_LBA_TO_ABS_SECTORS = 150,  // LBA 0 sits at absolute 00:02:00
  CD_MAX_TRACKS = 99,           // track numbers run 1..99
};

/// One entry of the track table.
struct CDTrack {
  int32_t number = 0;       ///< as the image numbers it, from 1
  bool audio = false;
  uint32_t start_lba = 0;   ///< the track's INDEX 01
  uint32_t pregap_lba = 0;  ///< where its pregap begins; start_lba when it has none
};

/// One data file of a file-backed image, open while the image is mounted.
struct BinSegment {
  std::string path;           ///< UTF-8
  std::ifstream stream;       ///< binary
  uint32_t first_lba = 0;     ///< disc position where the file's part of the layout begins
  uint32_t sector_count = 0;  ///< whole sectors in the file; a partial tail is ignored
  bool raw = false;           ///< 2,352-byte sectors; otherwise 2,048-byte user data
};

/// A run of disc sectors: a piece of one file, or a gap that reads as zeros.
struct BinSpan {
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;
  int32_t segment = -1;       ///< index into the segments; -1 = gap, no file behind it
  uint32_t file_sector = 0;   ///< first sector of the span within its file
};

/// One ISO 9660 directory entry.
struct ISOFileEntry {
  std::string name;        ///< identifier up to the first ';'
  uint32_t lba = 0;        ///< first sector of the extent
  uint32_t size = 0;       ///< data length in bytes
  bool directory = false;
};

/// Track modes of a CHD image, from its track metadata's TYPE field.
enum CHDTrackMode : uint32_t {
  CHD_MODE1 = 0,
  CHD_MODE1_RAW = 1,
  CHD_MODE2 = 2,
  CHD_MODE2_FORM1 = 3,
  CHD_MODE2_FORM2 = 4,
  CHD_MODE2_FORM_MIX = 5,
  CHD_MODE2_RAW = 6,
  CHD_AUDIO = 7,
};

/// A run of disc sectors of a CHD image: frames of the image, or zeros.
struct CHDSpan {
  uint32_t first_lba = 0;
  uint32_t sector_count = 0;
  uint64_t first_frame = 0;     ///< frame index over the whole image
  uint32_t mode = CHD_MODE1;    ///< CHDTrackMode of the track
  bool has_data = false;        ///< false: the span reads as zeros (an unstored pregap)
};

/* Where the user data of a raw 2,352-byte sector starts: 16 for a Mode 1
** sector (the sync pattern, then mode byte 1 at offset 15), 24 for every
** other (Mode 2 Form 1: an 8-byte subheader sits between the header and the
** data). */
uint32_t raw_user_data_offset(const uint8_t* raw);

/* State of a mounted CHD image (libchdr handle, one-hunk cache, layout);
** defined beside the CHD reader. */
struct CHDState;

/* One 2,352-byte frame of a mounted CHD image; stores the frame's track mode
** in *mode when mode is not null.  Audio frames come back little-endian.
** False for an LBA outside the image or a hunk that cannot be decoded; the
** next read tries the hunk again. */
bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* dst, uint32_t* mode);

class ISOReader {
 public:
  ISOReader();
  ~ISOReader();
  ISOReader(const ISOReader&) = delete;
  ISOReader& operator=(const ISOReader&) = delete;

  /* Functions used to mount and release an image. */

  /// Closes what was mounted, then mounts the image at path (UTF-8).
  bool Open(const std::string& path);
  /// Releases the image; harmless on a closed reader.
  void Close();
  bool IsOpen() const { return open_; }
  /// Why the last Open failed, for the player, when the reason is a file the
  /// player can mend (an empty data file, a damaged SBI file); empty otherwise.
  const std::string& OpenError() const { return open_error_; }

  /* Functions used to read sectors.  The buffers belong to the caller; a null
  ** buffer, a closed reader, an LBA outside the image or a failed read gives
  ** false (the buffer's contents are then unspecified). */

  /// 2,048 bytes of user data (Mode 2 Form 1 at offset 24 of a raw sector,
  /// Mode 1 at offset 16).
  bool ReadSector(uint32_t lba, uint8_t* buffer);
  /// 2,352 raw bytes; false for an image that stores user data only.
  bool ReadRawSector(uint32_t lba, uint8_t* buffer);
  /// The span holding lba, or null.
  const BinSpan* SpanForLBA(uint32_t lba) const;

  /* Functions used to query the layout.  Track numbers, not table indexes. */

  uint32_t GetSectorCount() const;
  size_t TrackCount() const { return tracks_.size(); }
  uint32_t TrackStartLBA(int32_t track) const;   ///< 0 when there is no such track
  uint32_t TrackPregapLBA(int32_t track) const;  ///< 0 when there is no such track
  bool TrackIsAudio(int32_t track) const;        ///< false when there is no such track
  std::string GetBinPath() const { return bin_path_; }

  /* Whether the first data file of the image at path stores 2,352-byte
  ** sectors, without mounting it.  False (raw untouched) when raw is null,
  ** the image cannot be read, its sector size is refused, or it is a CHD
  ** image (whose frames are always raw but are not a file of sectors). */
  static bool FirstFileIsRaw(const std::string& path, bool* raw);

  /* Functions used to reach the ISO 9660 file system of the data track.  Only
  ** the root and the directories directly below it are reached. */

  std::string GetVolumeID() const { return volume_id_; }
  /// Root directory extent: LBA in the low 32 bits, length in the high 32.
  uint64_t GetRootDirectory() const {
    return static_cast<uint64_t>(root_lba_) | (static_cast<uint64_t>(root_size_) << 32);
  }
  /// Little-endian half of a both-byte-order 32-bit field.
  static uint32_t Read733(const uint8_t* p);
  /// Fills entry from the record at rec, of which avail bytes may be read.
  static bool ParseDirectoryRecord(const uint8_t* rec, size_t avail, ISOFileEntry& entry);
  std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t length);
  /// "" lists the root; any other name, a directory of the root (letter case ignored).
  std::vector<ISOFileEntry> ListFiles(const std::string& directory);
  /// "NAME" or "DIR/NAME" (or "DIR\NAME"), letter case ignored, no ";1".
  bool FindFile(const std::string& path, ISOFileEntry& entry);
  /// Copies at most capacity bytes of the file; returns the bytes copied.
  uint64_t ReadFile(const std::string& path, uint8_t* dst, uint64_t capacity);
  uint32_t GetFileSize(const std::string& path);  ///< 0 when not found
  /// The boot executable SYSTEM.CNF names after "cdrom:" (its last path
  /// part, up to ";", a blank or the line's end); empty when the disc has no
  /// SYSTEM.CNF or it names none.
  std::string BootFileName();

  /* Functions used to read subchannel Q. */

  /* The 12 Q bytes of lba: from the SBI file when it lists the sector (valid
  ** = false, CRC not inverted), else computed (valid = true). */
  bool ReadSubChannelQ(uint32_t lba, uint8_t* q, bool* valid) const;
  bool HasSubQReplacements() const { return !subq_.empty(); }

 private:
  bool OpenCHD(const std::string& path);
  bool ParseVolumeDescriptor();
  bool LoadSBICompanion(const std::string& image_path);
  bool FinishOpen(const std::string& image_path);
  const BinSpan* FindSpan(uint32_t lba) const;
  const CDTrack* FindTrack(int32_t number) const;
  void IndexTracks();  ///< fills track_slot_ from tracks_
  // The reads behind ReadSector and ReadRawSector, which time each call as
  // one host span.
  bool ReadUserSector(uint32_t lba, uint8_t* buffer);
  bool ReadRawSectorUntimed(uint32_t lba, uint8_t* buffer);

  bool open_ = false;
  std::string open_error_;  ///< see OpenError; kept by Close
  std::string volume_id_;
  std::string bin_path_;
  uint32_t root_lba_ = 0;
  uint32_t root_size_ = 0;
  std::vector<CDTrack> tracks_;
  /// Index into tracks_ of the first track of each number 1..CD_MAX_TRACKS; -1 none.
  std::array<int16_t, 100> track_slot_{};
  std::vector<BinSegment> segments_;
  std::vector<BinSpan> spans_;
  uint32_t sector_count_ = 0;
  std::unique_ptr<CHDState> chd_;
  std::unordered_map<uint32_t, std::array<uint8_t, CD_SUBQ_BYTES>> subq_;
};

}  // namespace PS1

#endif
