/*
** iso_reader.cpp -- a disc image served as a CD: sectors, tracks, files, Q.
**
** Design notes
**  (1) Open works in a fixed order: close, path status, CHD / cue sheet /
**      single file by extension, open and size every data file, decide each
**      file's sector size, lay the disc out, then the volume descriptor
**      (whose absence is no failure) and the SBI companion (whose damage is).
**      Every failure after the first step closes the reader again, so a
**      failed Open always leaves it closed and empty.
**  (2) The layout is a list of spans ordered by LBA, from LBA 0 and without
**      holes; each is a piece of one data file or a gap (PREGAP, POSTGAP)
**      that reads as zeros.  All sums are made in 64 bits: an image whose
**      layout would pass LBA 0xFFFFFFFF is refused instead of wrapping.
**  (3) A raw sector's user data sits at offset 24 in Mode 2 Form 1 (12 sync
**      bytes, 4 header bytes, 8 subheader bytes) and at offset 16 in Mode 1
**      (no subheader).  A raw file is read as Mode 2 unless the sector says
**      it is Mode 1 (the sync pattern, then mode byte 1): a MODE1/2352 image
**      read at offset 24 would lose its first 8 bytes of every sector, its
**      volume descriptor among them.  CHD images know their tracks' modes
**      from the metadata (8).
**  (4) Streams are cleared before and after every read, so one short read or
**      failed seek never disables a data file for the reads that follow.
**  (5) ISO 9660: only the primary volume descriptor at sector 16, the root
**      and the directories directly in it.  What the disc says is bounded
**      before it is used: a directory is read only when it fits the image and
**      ISO_DIR_MAX_BYTES, and an identifier never reaches past its record.
**  (6) Subchannel Q is computed from the track table with its CRC inverted;
**      SBI replacements are stored with their CRC as computed, so that it
**      does not check, and are handed out with valid = false.
**  (7) On this host an ifstream opens a folder (and blocks on a FIFO), so a
**      data file, CHD image or SBI file must be a regular file, or a link to
**      one.
**  (8) A CHD image is read through libchdr: its CD track metadata (CHT2, or
**      the older CHTR) lays the disc out as spans of 2,448-byte frames, of
**      which the first 2,352 bytes are the raw sector; a pregap whose type
**      starts with V is stored in the image, any other is not and reads as
**      zeros; each track's frames are padded to a multiple of 4.  One hunk
**      is decoded at a time and kept until a read needs another; audio is
**      stored with its sample bytes swapped and is swapped back.
**  (9) libchdr trusts the header and the metadata chain: it allocates what
**      the header's sizes imply (a map of one entry per hunk, a hunk buffer,
**      the codecs' buffers) and walks the chain until a link of 0, so a
**      link back to itself never ends.  The file is therefore checked here
**      first, through the one stream libchdr then reads: a version with CD
**      metadata (3 to 5), a hunk of whole frames no larger than
**      CHD_MAX_HUNK_FRAMES and no larger than the image needs, a logical
**      size no larger than any CD, a map that lies inside the file, and a
**      chain of at most CHD_MAX_META_ENTRIES entries, every one inside the
**      file.  Refusing a file for a bound names the file and the bound on
**      the standard error stream; a file that is no CD image in CHD form is
**      refused without a word, like every other failed open.
**
** Sections: helpers, open and close, layout, reads, track queries,
** FirstFileIsRaw, CHD images, ISO 9660, subchannel Q and SBI.
*/
#include "disc/iso_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "disc/cue_sheet.h"
#include "platform/plat_fs.h"
#include "psx_diag.h"
#include "libchdr/chd.h"

namespace PS1 {

namespace fs = std::filesystem;

namespace {

//---- helpers ----------------------------------------------------------------

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr uint32_t RAW_USER_DATA_OFFSET = 24;   // Mode 2 Form 1, see (3)
constexpr uint32_t RAW_MODE1_DATA_OFFSET = 16;   // Mode 1
constexpr uint32_t ISO_PVD_LBA = 16;
constexpr uint64_t ISO_DIR_MAX_BYTES = 4u << 20;  // 2,048 sectors; no real directory comes near

/* Opens path for binary reading when it is a regular file (7); the stream's
** size in bytes goes to *size. */
bool open_data_file(const std::string& path, std::ifstream* in, uint64_t* size) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(path), ec)) return false;
  in->open(path, std::ios::binary);
  if (!in->is_open()) return false;
  in->seekg(0, std::ios::end);
  const std::streamoff end = in->tellg();
  in->clear();
  in->seekg(0, std::ios::beg);
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

/* The sector-size rule's hint: the one non-zero size the sheet gives for
** the tracks of file `file` (0 when none); false for two different sizes. */
bool sheet_sector_hint(const VandroselV4::CueSheet* sheet, uint64_t file, uint32_t* hint) {
  *hint = 0;
  if (sheet == nullptr) return true;
  for (const VandroselV4::CueTrack& t : sheet->tracks) {
    if (t.file_index != file || t.sector_size == 0) continue;
    if (*hint != 0 && *hint != t.sector_size) return false;
    *hint = t.sector_size;
  }
  return true;
}

/* The rest of the sector-size rule.  False refuses the file. */
bool stored_file_is_raw(std::ifstream& in, uint64_t size, uint32_t hint, bool* raw) {
  if (hint == 2336) return false;  // 2,336-byte Mode 2 images are not supported
  if (hint == CD_RAW_SECTOR_BYTES) {
    *raw = true;
    return true;
  }
  if (hint == CD_USER_SECTOR_BYTES) {
    *raw = false;
    return true;
  }
  uint8_t head[sizeof kSync];
  in.clear();
  in.seekg(0, std::ios::beg);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const bool full = in.gcount() == static_cast<std::streamsize>(sizeof head);
  in.clear();
  in.seekg(0, std::ios::beg);
  *raw = full ? std::memcmp(head, kSync, sizeof kSync) == 0 : size % CD_RAW_SECTOR_BYTES == 0;
  return true;
}

/* *l += n, refused when the sum passes 32 bits (2). */
bool advance(uint32_t* l, uint64_t n) {
  const uint64_t sum = uint64_t{*l} + n;
  if (sum > std::numeric_limits<uint32_t>::max()) return false;
  *l = static_cast<uint32_t>(sum);
  return true;
}

/* Where a track's file part begins: INDEX 00 when it has one, else INDEX 01. */
uint32_t track_begin(const VandroselV4::CueTrack& t) { return t.has_index0 ? t.index0 : t.index1; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_upper(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

//---- layout (2) -------------------------------------------------------------

struct Layout {
  std::vector<BinSpan> spans;
  std::vector<CDTrack> tracks;
  uint32_t sector_count = 0;
};

bool add_span(Layout* out, uint32_t* l, uint64_t count, int32_t segment, uint32_t file_sector) {
  BinSpan s;
  s.first_lba = *l;
  s.sector_count = static_cast<uint32_t>(count);
  s.segment = segment;
  s.file_sector = file_sector;
  if (!advance(l, count)) return false;
  out->spans.push_back(s);
  return true;
}

/* Lays out the data files in order, each followed by the gaps its tracks
** ask for; sheet may be null (one single file, no tracks).  False when the
** layout does not fit in 32-bit LBAs. */
bool build_layout(std::vector<BinSegment>& segments, const VandroselV4::CueSheet* sheet, Layout* out) {
  static const std::vector<VandroselV4::CueTrack> kNoTracks;
  const std::vector<VandroselV4::CueTrack>& tracks = sheet ? sheet->tracks : kNoTracks;
  uint32_t l = 0;
  for (size_t i = 0; i < segments.size(); i++) {
    const uint32_t n = segments[i].sector_count;
    const int32_t seg = static_cast<int32_t>(i);
    segments[i].first_lba = l;
    uint32_t p = 0;
    for (size_t k = 0; k < tracks.size(); k++) {
      const VandroselV4::CueTrack& t = tracks[k];
      if (t.file_index != i) continue;
      const uint32_t c = std::min(n, std::max(track_begin(t), p));
      if (p < c && !add_span(out, &l, c - p, seg, p)) return false;  // rest of the previous track
      const uint32_t pregap_lba = l;
      if (t.pregap > 0 && !add_span(out, &l, t.pregap, -1, 0)) return false;
      uint64_t start = l;
      if (c < t.index1) start += t.index1 - c;
      if (start > std::numeric_limits<uint32_t>::max()) return false;
      CDTrack ct;
      ct.number = t.number;
      ct.audio = t.audio;
      ct.start_lba = static_cast<uint32_t>(start);
      ct.pregap_lba = pregap_lba;
      out->tracks.push_back(ct);
      if (t.postgap > 0) {
        uint32_t e = n;
        for (size_t m = k + 1; m < tracks.size(); m++) {
          if (tracks[m].file_index != i) continue;
          e = std::min(n, std::max(c, track_begin(tracks[m])));
          break;
        }
        if (c < e && !add_span(out, &l, e - c, seg, c)) return false;
        if (!add_span(out, &l, t.postgap, -1, 0)) return false;
        p = e;
      } else {
        p = c;
      }
    }
    if (p < n && !add_span(out, &l, n - p, seg, p)) return false;
  }
  out->sector_count = l;
  return true;
}

}  // namespace

uint32_t raw_user_data_offset(const uint8_t* raw) {
  return std::memcmp(raw, kSync, sizeof kSync) == 0 && raw[15] == 1 ? RAW_MODE1_DATA_OFFSET : RAW_USER_DATA_OFFSET;
}

//---- open and close (1) -----------------------------------------------------

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

bool ISOReader::Open(const std::string& path) {
  Close();
  open_error_.clear();

  std::error_code ec;
  const fs::path p(path);
  if (!fs::exists(fs::status(p, ec))) return false;  // missing, or status unknown

  if (VandroselV4::path_has_extension_ci(p, ".chd")) return OpenCHD(path);

  std::optional<VandroselV4::CueSheet> sheet;
  std::vector<std::string> files;
  if (VandroselV4::path_has_extension_ci(p, ".cue")) {
    sheet = VandroselV4::parse_cue_sheet(p);
    if (!sheet->refusal.empty())
      std::fprintf(stderr, "vandrosel runtime: cue sheet \"%s\" refused: %s\n", path.c_str(), sheet->refusal.c_str());
    if (!sheet->opened || sheet->files.empty() || sheet->has_non_binary_file()) return false;
    for (const VandroselV4::CueFileRef& f : sheet->files) files.push_back(f.path.string());
  } else {
    files.push_back(path);
  }

  for (size_t i = 0; i < files.size(); i++) {
    BinSegment seg;
    seg.path = files[i];
    uint64_t size = 0;
    uint32_t hint = 0;
    const bool opened = open_data_file(seg.path, &seg.stream, &size);
    if (opened && size < 1)
      open_error_ = "\"" + seg.path + "\" is an empty file (0 bytes): it holds no data track.";
    if (!opened || size < 1 ||
        !sheet_sector_hint(sheet ? &*sheet : nullptr, i, &hint) ||
        !stored_file_is_raw(seg.stream, size, hint, &seg.raw)) {
      Close();
      return false;
    }
    const uint64_t count = size / (seg.raw ? CD_RAW_SECTOR_BYTES : CD_USER_SECTOR_BYTES);
    if (count > std::numeric_limits<uint32_t>::max()) {
      Close();
      return false;
    }
    seg.sector_count = static_cast<uint32_t>(count);
    segments_.push_back(std::move(seg));
  }

  Layout layout;
  if (!build_layout(segments_, sheet ? &*sheet : nullptr, &layout)) {
    Close();
    return false;
  }
  spans_ = std::move(layout.spans);
  tracks_ = std::move(layout.tracks);
  sector_count_ = layout.sector_count;
  if (tracks_.empty()) tracks_.push_back(CDTrack{1, false, 0, 0});

  bin_path_ = files.front();
  open_ = true;

  return FinishOpen(path);
}

void ISOReader::Close() {
  chd_.reset();
  segments_.clear();  // closes every stream
  spans_.clear();
  tracks_.clear();
  track_slot_.fill(-1);
  subq_.clear();
  sector_count_ = 0;
  volume_id_.clear();
  bin_path_.clear();
  root_lba_ = 0;
  root_size_ = 0;
  open_ = false;
}

//---- reads (3) (4) ----------------------------------------------------------

const BinSpan* ISOReader::FindSpan(uint32_t lba) const {
  for (const BinSpan& s : spans_)
    if (s.first_lba <= lba && lba - s.first_lba < s.sector_count) return &s;
  return nullptr;
}

const BinSpan* ISOReader::SpanForLBA(uint32_t lba) const { return FindSpan(lba); }

bool ISOReader::ReadSector(uint32_t lba, uint8_t* buffer) {
  const uint64_t span = host_span_begin();
  const bool ok = ReadUserSector(lba, buffer);
  host_span_end(PSX_SPAN_DISC_READ, span, static_cast<int>(lba));
  return ok;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* buffer) {
  const uint64_t span = host_span_begin();
  const bool ok = ReadRawSectorUntimed(lba, buffer);
  host_span_end(PSX_SPAN_DISC_READ, span, static_cast<int>(lba));
  return ok;
}

bool ISOReader::ReadUserSector(uint32_t lba, uint8_t* buffer) {
  if (!open_ || buffer == nullptr) return false;
  if (chd_) {
    uint8_t raw[CD_RAW_SECTOR_BYTES];
    uint32_t mode = CHD_MODE2;
    if (!read_chd_raw(*chd_, lba, raw, &mode)) return false;
    const bool mode1 = mode == CHD_MODE1 || mode == CHD_MODE1_RAW;
    std::memcpy(buffer, raw + (mode1 ? RAW_MODE1_DATA_OFFSET : RAW_USER_DATA_OFFSET), CD_USER_SECTOR_BYTES);
    return true;
  }
  const BinSpan* span = FindSpan(lba);
  if (span == nullptr) return false;
  if (span->segment < 0) {
    std::memset(buffer, 0, CD_USER_SECTOR_BYTES);
    return true;
  }
  BinSegment& seg = segments_[static_cast<size_t>(span->segment)];
  if (seg.raw) {   // the whole sector, so its header can say where the data is (3)
    uint8_t raw[CD_RAW_SECTOR_BYTES];
    if (!ReadRawSectorUntimed(lba, raw)) return false;
    std::memcpy(buffer, raw + raw_user_data_offset(raw), CD_USER_SECTOR_BYTES);
    return true;
  }
  const uint64_t s = uint64_t{span->file_sector} + (lba - span->first_lba);
  seg.stream.clear();
  if (!seg.stream.seekg(static_cast<std::streamoff>(s * CD_USER_SECTOR_BYTES))) {
    seg.stream.clear();
    return false;
  }
  seg.stream.read(reinterpret_cast<char*>(buffer), CD_USER_SECTOR_BYTES);
  const bool ok = seg.stream.gcount() == CD_USER_SECTOR_BYTES;
  seg.stream.clear();
  return ok;
}

bool ISOReader::ReadRawSectorUntimed(uint32_t lba, uint8_t* buffer) {
  if (!open_ || buffer == nullptr) return false;
  if (chd_) return read_chd_raw(*chd_, lba, buffer, nullptr);
  const BinSpan* span = FindSpan(lba);
  if (span == nullptr) return false;
  if (span->segment < 0) {
    std::memset(buffer, 0, CD_RAW_SECTOR_BYTES);
    return true;
  }
  BinSegment& seg = segments_[static_cast<size_t>(span->segment)];
  if (!seg.raw) return false;  // a cooked file holds no raw data
  const uint64_t s = uint64_t{span->file_sector} + (lba - span->first_lba);
  seg.stream.clear();
  if (!seg.stream.seekg(static_cast<std::streamoff>(s * CD_RAW_SECTOR_BYTES))) {
    seg.stream.clear();
    return false;
  }
  seg.stream.read(reinterpret_cast<char*>(buffer), CD_RAW_SECTOR_BYTES);
  const bool ok = seg.stream.gcount() == CD_RAW_SECTOR_BYTES;
  seg.stream.clear();
  return ok;
}

//---- track queries ----------------------------------------------------------

// Tracks are found by number through a table: a query per track (the TOC's
// text walks every track) would otherwise search the whole list each time.
void ISOReader::IndexTracks() {
  track_slot_.fill(-1);
  for (size_t i = 0; i < tracks_.size() && i < 0x7FFF; i++) {
    const int32_t n = tracks_[i].number;
    if (n >= 1 && n <= static_cast<int32_t>(CD_MAX_TRACKS) && track_slot_[n] < 0)
      track_slot_[n] = static_cast<int16_t>(i);   // the first of a number, as a search from the start finds it
  }
}

const CDTrack* ISOReader::FindTrack(int32_t number) const {
  if (number < 1 || number > static_cast<int32_t>(CD_MAX_TRACKS) || track_slot_[number] < 0) return nullptr;
  return &tracks_[static_cast<size_t>(track_slot_[number])];
}

uint32_t ISOReader::TrackStartLBA(int32_t track) const {
  const CDTrack* t = FindTrack(track);
  return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t track) const {
  const CDTrack* t = FindTrack(track);
  return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int32_t track) const {
  const CDTrack* t = FindTrack(track);
  return t ? t->audio : false;
}

//---- FirstFileIsRaw ---------------------------------------------------------

bool ISOReader::FirstFileIsRaw(const std::string& path, bool* raw) {
  if (raw == nullptr) return false;
  const fs::path p(path);
  // A CHD image is not a file of sectors: its frames are raw, but no user-data
  // offset of the file maps onto them, so there is no answer to give.
  if (VandroselV4::path_has_extension_ci(p, ".chd")) return false;

  std::string file = path;
  uint32_t hint = 0;
  if (VandroselV4::path_has_extension_ci(p, ".cue")) {
    const VandroselV4::CueSheet sheet = VandroselV4::parse_cue_sheet(p);
    if (!sheet.opened || sheet.files.empty()) return false;
    if (!sheet_sector_hint(&sheet, 0, &hint)) return false;
    file = sheet.files.front().path.string();
  }

  std::ifstream in;
  uint64_t size = 0;
  if (!open_data_file(file, &in, &size) || size == 0) return false;
  bool is_raw = false;
  if (!stored_file_is_raw(in, size, hint, &is_raw)) return false;
  *raw = is_raw;
  return true;
}

//---- CHD images (8) ---------------------------------------------------------

namespace {

constexpr uint32_t CHD_FRAME_BYTES = 2448;  // a raw sector and 96 bytes of subcode
constexpr uint32_t CHD_TRACK_PAD = 4;       // tracks are padded to 4 frames in the image
constexpr uint32_t CHD_MAX_TRACKS = 99;
constexpr uint32_t CHD_TAG_CHT2 = 0x43485432;  // 'CHT2'
constexpr uint32_t CHD_TAG_CHTR = 0x43485452;  // 'CHTR'

// The bounds of (9).
constexpr uint32_t CHD_DEFAULT_HUNK_FRAMES = 8;    // what chdman uses for CD images
constexpr uint32_t CHD_MAX_HUNK_FRAMES = 256;      // 32 times that: no CD image comes near
constexpr uint64_t CHD_MAX_DISC_FRAMES = 460000;   // 99:59:74 is 449,999 sectors; tracks pad to 4 frames
constexpr uint32_t CHD_MAX_META_ENTRIES = CHD_MAX_TRACKS + 16;   // one per track, and room for other tags
constexpr uint32_t CHD_META_HEADER_BYTES = 16;     // tag, flags and length, next link
constexpr uint32_t CHD_V34_MAP_ENTRY_BYTES = 16;   // versions 3 and 4 keep one per hunk, and an end marker

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint64_t be64(const uint8_t* p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

/* Reads n bytes at offset of f; false for a short read. */
bool read_at(std::FILE* f, uint64_t offset, void* dst, size_t n) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<long>::max())) return false;
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(dst, 1, n, f) == n;
}

/* bytes at offset lie inside a file of file_bytes. */
bool inside(uint64_t offset, uint64_t bytes, uint64_t file_bytes) {
  return offset <= file_bytes && bytes <= file_bytes - offset;
}

/* The checks of (9) on the CHD image held by f; false with the bound broken
** in *why, or with *why empty for a file that is no CD image in CHD form. */
bool chd_within_bounds(std::FILE* f, uint64_t file_bytes, std::string* why) {
  // What is no CHD image of a CD at all is refused quietly, as libchdr (or
  // the missing track metadata) would refuse it: *why stays empty.
  why->clear();
  uint8_t h[124] = {};
  if (file_bytes < 16 || !read_at(f, 0, h, 16) || std::memcmp(h, "MComprHD", 8) != 0) return false;
  const uint32_t length = be32(h + 8);
  const uint32_t version = be32(h + 12);
  const uint32_t want = version == 3 ? 120 : version == 4 ? 108 : version == 5 ? 124 : 0;
  if (want == 0) return false;   // versions 1 and 2 are hard-disk images
  if (length != want || !inside(0, want, file_bytes) || !read_at(f, 0, h, want)) return false;
  const uint32_t hunk_bytes = be32(h + (version == 5 ? 56 : version == 4 ? 44 : 76));
  const uint64_t logical = be64(h + (version == 5 ? 32 : 28));
  const uint64_t meta = be64(h + (version == 5 ? 48 : 36));

  const uint64_t max_hunk = uint64_t{CHD_MAX_HUNK_FRAMES} * CHD_FRAME_BYTES;
  const uint64_t granule = uint64_t{CHD_DEFAULT_HUNK_FRAMES} * CHD_FRAME_BYTES;
  const uint64_t max_logical = CHD_MAX_DISC_FRAMES * CHD_FRAME_BYTES;
  if (hunk_bytes == 0 || hunk_bytes % CHD_FRAME_BYTES != 0) return false;   // no CD frames: not a CD image
  if (hunk_bytes > max_hunk) {
    *why = "its hunk size " + std::to_string(hunk_bytes) + " is larger than the " + std::to_string(max_hunk) +
           " bytes a CD image may use";
    return false;
  }
  if (logical > max_logical) {
    *why = "its logical size " + std::to_string(logical) + " is larger than any CD (" + std::to_string(max_logical) +
           " bytes)";
    return false;
  }
  const uint64_t needed = std::max(granule, (logical + granule - 1) / granule * granule);
  if (hunk_bytes > needed) {
    *why = "its hunk size " + std::to_string(hunk_bytes) + " is larger than its " + std::to_string(logical) +
           " bytes of data need";
    return false;
  }

  // libchdr keeps one decoder state per codec kind, so a compressor named
  // twice in a version 5 header is set up twice over the same state and
  // freed twice when the image is closed. No image the tools write does so.
  if (version == 5) {
    for (int i = 0; i < 4; i++) {
      const uint32_t ci = be32(h + 16 + 4 * i);
      for (int j = i + 1; j < 4 && ci != 0; j++) {
        if (be32(h + 16 + 4 * j) != ci) continue;
        const char name[5] = {static_cast<char>(h[16 + 4 * i]), static_cast<char>(h[17 + 4 * i]),
                              static_cast<char>(h[18 + 4 * i]), static_cast<char>(h[19 + 4 * i]), '\0'};
        bool printable = true;
        for (int k = 0; k < 4; k++) printable = printable && name[k] >= 0x20 && name[k] < 0x7F;
        *why = std::string("its compressor list names ") + (printable ? "\"" + std::string(name) + "\"" : "a codec") +
               " twice";
        return false;
      }
    }
  }

  // The map libchdr allocates and reads must lie in the file.
  bool map_ok;
  if (version == 5) {
    const uint64_t map = be64(h + 40);
    const uint64_t hunks = (logical + hunk_bytes - 1) / hunk_bytes;
    const bool compressed = be32(h + 16) != 0;
    uint8_t head[4];
    map_ok = compressed ? inside(map, 16, file_bytes) && read_at(f, map, head, 4) &&
                              inside(map + 16, be32(head), file_bytes)
                        : inside(map, hunks * 4, file_bytes);
  } else {
    const uint32_t total = be32(h + 24);
    map_ok = total <= CHD_MAX_DISC_FRAMES && inside(want, (uint64_t{total} + 1) * CHD_V34_MAP_ENTRY_BYTES, file_bytes);
  }
  if (!map_ok) {
    *why = "its hunk map does not fit in the file";
    return false;
  }

  // The metadata chain: every link inside the file, and an end within bounds.
  uint64_t at = meta;
  for (uint32_t n = 0; at != 0; n++) {
    if (n == CHD_MAX_META_ENTRIES) {
      *why = "its metadata chain goes on past " + std::to_string(CHD_MAX_META_ENTRIES) +
             " entries (a link that loops back)";
      return false;
    }
    uint8_t entry[CHD_META_HEADER_BYTES];
    if (!inside(at, CHD_META_HEADER_BYTES, file_bytes) || !read_at(f, at, entry, sizeof entry)) {
      *why = "its metadata chain leads to offset " + std::to_string(at) + ", outside the file";
      return false;
    }
    at = be64(entry + 8);
  }
  return true;
}

/* The size of the file behind f. */
uint64_t stream_bytes(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(f);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

struct ChdModeName {
  const char* name;
  uint32_t mode;
};
constexpr ChdModeName kChdModes[] = {
    {"MODE1", CHD_MODE1},           {"MODE1_RAW", CHD_MODE1_RAW},
    {"MODE2", CHD_MODE2},           {"MODE2_FORM1", CHD_MODE2_FORM1},
    {"MODE2_FORM2", CHD_MODE2_FORM2}, {"MODE2_FORM_MIX", CHD_MODE2_FORM_MIX},
    {"MODE2_RAW", CHD_MODE2_RAW},   {"AUDIO", CHD_AUDIO},
};

bool chd_mode_from_name(const char* name, uint32_t* mode) {
  for (const ChdModeName& m : kChdModes) {
    if (std::strcmp(name, m.name) == 0) {
      *mode = m.mode;
      return true;
    }
  }
  return false;
}

/* One track's metadata, CHT2 or CHTR. */
struct ChdTrackMeta {
  int track = 0;
  char type[64] = {};
  char subtype[64] = {};
  int frames = 0;
  int pregap = 0;
  char pgtype[64] = {};
  char pgsub[64] = {};
  int postgap = 0;
};

enum class MetaResult { Found, End, Bad };

/* Reads the metadata of track index i: CHT2 first, CHTR in its place. */
MetaResult read_chd_track_meta(chd_file* chd, uint32_t i, ChdTrackMeta* m) {
  *m = ChdTrackMeta{};
  char text[256];
  std::memset(text, 0, sizeof text);
  chd_error err = chd_get_metadata(chd, CHD_TAG_CHT2, i, text, sizeof text - 1, nullptr, nullptr, nullptr);
  if (err == CHDERR_NONE) {
    const int n = std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                              &m->track, m->type, m->subtype, &m->frames, &m->pregap, m->pgtype, m->pgsub,
                              &m->postgap);
    return n == 8 ? MetaResult::Found : MetaResult::Bad;
  }
  if (err != CHDERR_METADATA_NOT_FOUND) return MetaResult::Bad;
  std::memset(text, 0, sizeof text);
  err = chd_get_metadata(chd, CHD_TAG_CHTR, i, text, sizeof text - 1, nullptr, nullptr, nullptr);
  if (err == CHDERR_METADATA_NOT_FOUND) return MetaResult::End;
  if (err != CHDERR_NONE) return MetaResult::Bad;
  const int n = std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &m->track, m->type, m->subtype,
                            &m->frames);
  return n == 4 ? MetaResult::Found : MetaResult::Bad;
}

}  // namespace

struct CHDState {
  std::FILE* file = nullptr;  // the stream libchdr reads, owned here (9)
  chd_file* chd = nullptr;
  uint32_t hunk_bytes = 0;
  uint32_t frames_per_hunk = 0;
  int32_t cached_hunk = -1;
  uint32_t sector_count = 0;
  std::vector<uint8_t> hunk;
  std::vector<CHDSpan> spans;

  CHDState() = default;
  CHDState(const CHDState&) = delete;
  CHDState& operator=(const CHDState&) = delete;
  ~CHDState() {
    if (chd != nullptr) chd_close(chd);
    if (file != nullptr) std::fclose(file);
  }
};

bool read_chd_raw(CHDState& state, uint32_t lba, uint8_t* dst, uint32_t* mode) {
  if (dst == nullptr || state.chd == nullptr || state.frames_per_hunk == 0) return false;
  const CHDSpan* span = nullptr;
  for (const CHDSpan& s : state.spans) {
    if (s.first_lba <= lba && lba - s.first_lba < s.sector_count) {
      span = &s;
      break;
    }
  }
  if (span == nullptr) return false;
  if (mode != nullptr) *mode = span->mode;
  if (!span->has_data) {
    std::memset(dst, 0, CD_RAW_SECTOR_BYTES);
    return true;
  }
  const uint64_t f = span->first_frame + (lba - span->first_lba);
  const uint64_t hunk = f / state.frames_per_hunk;
  const uint64_t index = f % state.frames_per_hunk;
  // The cache index is an i32 with -1 for "none", so a hunk must fit in it.
  if (hunk > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  if (state.hunk.size() < index * CHD_FRAME_BYTES + CD_RAW_SECTOR_BYTES) return false;
  if (static_cast<int32_t>(hunk) != state.cached_hunk) {
    if (chd_read(state.chd, static_cast<uint32_t>(hunk), state.hunk.data()) != CHDERR_NONE) {
      state.cached_hunk = -1;
      return false;
    }
    state.cached_hunk = static_cast<int32_t>(hunk);
  }
  std::memcpy(dst, state.hunk.data() + index * CHD_FRAME_BYTES, CD_RAW_SECTOR_BYTES);
  if (span->mode == CHD_AUDIO) {
    for (uint32_t k = 0; k + 1 < CD_RAW_SECTOR_BYTES; k += 2) std::swap(dst[k], dst[k + 1]);
  }
  return true;
}

bool ISOReader::OpenCHD(const std::string& path) {
  // The reader is closed and empty here (Open began with Close); every
  // failure below leaves it so: the new state is freed (closing its handle)
  // and no track has reached the table.
  auto state = std::make_unique<CHDState>();
  // (7), checked on the file opened: one swapped for a FIFO after a check
  // by name would keep the open waiting for a writer.
  state->file = plat_open_regular_read(path.c_str(), nullptr, 0);
  if (state->file == nullptr) return false;
  std::string why;
  if (!chd_within_bounds(state->file, stream_bytes(state->file), &why)) {  // (9)
    if (!why.empty())
      std::fprintf(stderr, "vandrosel runtime: CHD image \"%s\" refused: %s\n", path.c_str(), why.c_str());
    return false;
  }
  if (chd_open_file(state->file, CHD_OPEN_READ, nullptr, &state->chd) != CHDERR_NONE) {
    state->chd = nullptr;
    return false;
  }
  const chd_header* header = chd_get_header(state->chd);
  if (header == nullptr || header->hunkbytes == 0 || header->hunkbytes % CHD_FRAME_BYTES != 0) return false;
  state->hunk_bytes = header->hunkbytes;
  state->frames_per_hunk = header->hunkbytes / CHD_FRAME_BYTES;
  state->hunk.assign(state->hunk_bytes, 0);

  std::vector<CDTrack> tracks;
  uint32_t t = 0;  // running LBA
  uint64_t u = 0;  // running CHD frame
  for (uint32_t i = 0; i < CHD_MAX_TRACKS; i++) {
    ChdTrackMeta m;
    const MetaResult r = read_chd_track_meta(state->chd, i, &m);
    if (r == MetaResult::End) break;
    if (r == MetaResult::Bad) return false;
    uint32_t mode = 0;
    if (m.track != static_cast<int>(i) + 1 || m.frames < 1 || !chd_mode_from_name(m.type, &mode)) return false;
    const uint32_t frames = static_cast<uint32_t>(m.frames);
    const uint32_t pregap = m.pregap > 0 ? static_cast<uint32_t>(m.pregap) : 0;
    uint32_t w = t;
    uint64_t start = t;
    if (pregap > 0 && (m.pgtype[0] == 'V' || m.pgtype[0] == 'v')) {
      start = uint64_t{t} + std::min(pregap, frames);  // the pregap frames are stored
    } else if (pregap > 0) {
      state->spans.push_back(CHDSpan{t, pregap, 0, mode, false});  // not stored: zeros
      if (!advance(&w, pregap)) return false;
      start = w;
    }
    // Sums are made in 64 bits: a layout past LBA 0xFFFFFFFF is refused (2).
    uint32_t next = w;
    if (!advance(&next, frames)) return false;
    state->spans.push_back(CHDSpan{w, frames, u, mode, true});
    tracks.push_back(CDTrack{m.track, mode == CHD_AUDIO, static_cast<uint32_t>(start), t});
    t = next;
    u += (uint64_t{frames} + CHD_TRACK_PAD - 1) / CHD_TRACK_PAD * CHD_TRACK_PAD;
  }
  if (tracks.empty()) return false;

  state->sector_count = t;
  chd_ = std::move(state);
  tracks_ = std::move(tracks);
  bin_path_ = path;
  open_ = true;

  return FinishOpen(path);
}

uint32_t ISOReader::GetSectorCount() const {
  if (!open_) return 0;
  if (chd_) return chd_->sector_count;
  return sector_count_;
}

//---- ISO 9660 (5) -----------------------------------------------------------

uint32_t ISOReader::Read733(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ISOReader::ParseVolumeDescriptor() {
  uint8_t s[CD_USER_SECTOR_BYTES];
  if (!ReadSector(ISO_PVD_LBA, s)) return false;
  if (s[0] != 1 || std::memcmp(s + 1, "CD001", 5) != 0) return false;
  std::string id;
  for (size_t k = 40; k < 72; k++)
    if (s[k] != 0x00 && s[k] != 0x20) id.push_back(static_cast<char>(s[k]));
  volume_id_ = id;
  root_lba_ = Read733(s + 158);
  root_size_ = Read733(s + 166);
  return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* rec, size_t avail, ISOFileEntry& entry) {
  if (rec == nullptr || avail < 33) return false;
  const size_t r = rec[0];
  if (r <= 32) return false;
  entry.lba = Read733(rec + 2);
  entry.size = Read733(rec + 10);
  entry.directory = (rec[25] & 0x02) != 0;
  const size_t id_len = rec[32];
  if (id_len == 0) return false;
  // The identifier may claim more bytes than its record (or the buffer)
  // holds; only what lies inside both is read.
  const size_t n = std::min(id_len, std::min(r, avail) - 33);
  if (n == 0) return false;
  const char* id = reinterpret_cast<const char*>(rec + 33);
  if (id_len == 1 && id[0] == '\0') {
    entry.name = ".";
  } else if (id_len == 1 && id[0] == '\x01') {
    entry.name = "..";
  } else {
    size_t end = 0;
    while (end < n && id[end] != ';') end++;
    entry.name.assign(id, end);
  }
  return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t length) {
  std::vector<ISOFileEntry> out;
  if (!open_ || lba == 0 || length == 0) return out;
  const uint64_t sectors = (uint64_t{length} + CD_USER_SECTOR_BYTES - 1) / CD_USER_SECTOR_BYTES;
  const uint64_t bytes = sectors * CD_USER_SECTOR_BYTES;
  // A directory that cannot fit the image would fail a read below anyway;
  // refusing it first keeps a damaged length from asking for a huge buffer.
  if (bytes > ISO_DIR_MAX_BYTES || uint64_t{lba} + sectors > GetSectorCount()) return out;
  std::vector<uint8_t> buf(static_cast<size_t>(bytes), 0);
  for (uint64_t i = 0; i < sectors; i++)
    if (!ReadSector(static_cast<uint32_t>(lba + i), buf.data() + i * CD_USER_SECTOR_BYTES)) return out;

  size_t d = 0;
  while (d < length) {
    size_t r = buf[d];
    if (r == 0) {
      // Records never straddle a sector: the rest of this one is padding.
      if (d % CD_USER_SECTOR_BYTES == 0) break;
      d = (d / CD_USER_SECTOR_BYTES + 1) * CD_USER_SECTOR_BYTES;
      if (d >= length) break;
      r = buf[d];
      if (r == 0) break;
    }
    if (d + r > buf.size()) break;
    ISOFileEntry e;
    if (r >= 33 && ParseDirectoryRecord(buf.data() + d, buf.size() - d, e) && e.name != "." &&
        e.name != "..")
      out.push_back(std::move(e));
    d += r;
  }
  return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
  if (!open_) return {};
  std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba_, root_size_);
  if (directory.empty()) return root;
  for (const ISOFileEntry& e : root)
    if (e.directory && equal_upper(e.name, directory))
      return ListFilesByLBA(e.lba, e.size != 0 ? e.size : CD_USER_SECTOR_BYTES);
  return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& entry) {
  if (!open_) return false;
  size_t k = path.find('/');
  if (k == std::string::npos) k = path.find('\\');
  std::string name = path;
  std::vector<ISOFileEntry> list;
  if (k == std::string::npos) {
    list = ListFiles("");
  } else {
    name = path.substr(k + 1);
    // Only one directory level is reached; a deeper path matches nothing.
    if (name.find_first_of("/\\") != std::string::npos) return false;
    list = ListFiles(path.substr(0, k));
  }
  for (const ISOFileEntry& e : list) {
    if (equal_upper(e.name, name)) {
      entry = e;
      return true;
    }
  }
  return false;
}

std::string ISOReader::BootFileName() {
  static constexpr size_t k_cnf_max = 2047, k_name_max = 64;
  char cnf[k_cnf_max + 1] = {};
  const uint64_t got = ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t*>(cnf), k_cnf_max);
  const std::string text(cnf, static_cast<size_t>(got));
  size_t at = std::string::npos;
  for (size_t i = 0; i + 6 <= text.size(); i++) {
    size_t k = 0;
    while (k < 6 && std::tolower(static_cast<unsigned char>(text[i + k])) == "cdrom:"[k]) k++;
    if (k == 6) {
      at = i + 6;
      break;
    }
  }
  if (at == std::string::npos) return {};
  while (at < text.size() && (text[at] == '\\' || text[at] == '/')) at++;
  std::string path;
  for (; at < text.size() && path.size() <= k_name_max; at++) {
    const char c = text[at];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    path += c;
  }
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* dst, uint64_t capacity) {
  ISOFileEntry e;
  if (dst == nullptr || !FindFile(path, e)) return 0;
  const uint64_t n = std::min<uint64_t>(capacity, e.size);
  uint64_t done = 0;
  uint8_t sector[CD_USER_SECTOR_BYTES];
  for (uint64_t lba = e.lba; done < n && open_; lba++) {
    if (lba > std::numeric_limits<uint32_t>::max()) break;
    const uint64_t take = std::min<uint64_t>(CD_USER_SECTOR_BYTES, n - done);
    uint8_t* to = take == CD_USER_SECTOR_BYTES ? dst + done : sector;
    if (!ReadSector(static_cast<uint32_t>(lba), to)) break;
    if (to == sector) std::memcpy(dst + done, sector, static_cast<size_t>(take));
    done += take;
  }
  return done;
}

uint32_t ISOReader::GetFileSize(const std::string& path) {
  ISOFileEntry e;
  return FindFile(path, e) ? e.size : 0;
}

//---- subchannel Q and SBI (6) -----------------------------------------------

namespace {

/* CRC-16/XMODEM: polynomial 0x1021, initial 0, most significant bit first. */
uint16_t subq_crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; i++) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; b++)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

uint8_t to_bcd(uint64_t k) { return static_cast<uint8_t>((k / 10) * 16 + k % 10); }

/* Minutes, seconds and frames of a sector count, BCD; minutes not clamped. */
void put_msf(uint8_t* out, uint64_t v) {
  out[0] = to_bcd(v / 4500);
  out[1] = to_bcd((v / 75) % 60);
  out[2] = to_bcd(v % 75);
}

bool bcd_valid(uint8_t b) { return (b & 0x0F) <= 9 && b <= 0x9F; }

uint32_t from_bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0Fu); }

}  // namespace

// The last steps of every open: the volume descriptor (a disc without one
// still mounts, with no ISO9660 files) and the SBI file beside the image (a
// bad one fails the open).
bool ISOReader::FinishOpen(const std::string& image_path) {
  IndexTracks();
  if (!ParseVolumeDescriptor()) {
    volume_id_.clear();
    root_lba_ = 0;
    root_size_ = 0;
  }
  if (!LoadSBICompanion(image_path)) {
    Close();
    return false;
  }
  return true;
}

bool ISOReader::LoadSBICompanion(const std::string& image_path) {
  fs::path companion(image_path);
  companion.replace_extension(".sbi");
  companion = VandroselV4::find_path_case_insensitive(companion);
  const std::string shown = "The SBI file \"" + companion.string() + "\" ";
  const auto refuse = [&](const std::string& why) {
    open_error_ = shown + why;
    return false;
  };

  std::error_code ec;
  const fs::file_status st = fs::status(companion, ec);
  if (st.type() == fs::file_type::not_found) return true;  // no replacements
  if (ec) return refuse("cannot be examined: " + ec.message() + ".");
  if (!fs::is_regular_file(st)) return refuse("is not a regular file.");  // (7)

  std::ifstream in(companion, std::ios::binary);
  if (!in.is_open()) return refuse("cannot be opened for reading.");
  char head[4];
  in.read(head, sizeof head);
  if (in.gcount() != 4 || std::memcmp(head, "SBI\0", 4) != 0)
    return refuse("does not start with the SBI header (the bytes S, B, I and 0).");

  // Built aside and committed only when the whole file checks out.
  std::unordered_map<uint32_t, std::array<uint8_t, CD_SUBQ_BYTES>> map;
  for (size_t n = 1;; n++) {
    const auto rec_no = [n] { return "record " + std::to_string(n) + " "; };
    uint8_t rec[14];
    in.read(reinterpret_cast<char*>(rec), sizeof rec);
    const std::streamsize got = in.gcount();
    if (got == 0) {
      if (!in.eof()) return refuse("could not be read to its end.");
      if (map.empty()) return refuse("holds its header alone and no sector record.");
      break;
    }
    if (got < static_cast<std::streamsize>(sizeof rec))
      return refuse(rec_no() + "is cut short (" + std::to_string(got) + " of 14 bytes).");
    if (rec[3] != 1) return refuse(rec_no() + "is not of type 1 (a whole Q record).");
    if (!bcd_valid(rec[0]) || !bcd_valid(rec[1]) || !bcd_valid(rec[2]))
      return refuse(rec_no() + "has a position that is not a BCD minute, second and frame.");
    const uint32_t pos = from_bcd(rec[0]) * 4500 + from_bcd(rec[1]) * 75 + from_bcd(rec[2]);
    if (pos < CD_LBA_TO_ABS_SECTORS) return refuse(rec_no() + "names a sector before the disc's first (00:02:00).");
    std::array<uint8_t, CD_SUBQ_BYTES> q{};
    std::memcpy(q.data(), rec + 4, 10);
    const uint16_t crc = subq_crc16(q.data(), 10);
    q[10] = static_cast<uint8_t>(crc & 0xFF);
    q[11] = static_cast<uint8_t>(crc >> 8);
    if (!map.emplace(pos - CD_LBA_TO_ABS_SECTORS, q).second)
      return refuse(rec_no() + "lists a sector an earlier record lists already.");
  }
  subq_ = std::move(map);
  return true;
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* q, bool* valid) const {
  if (q == nullptr || valid == nullptr || !open_) return false;
  const auto hit = subq_.find(lba);
  if (hit != subq_.end()) {
    std::memcpy(q, hit->second.data(), CD_SUBQ_BYTES);
    *valid = false;
    return true;
  }
  // The last track starting at or before lba; a pregap sector therefore
  // reports the track before it, at index 1.
  int32_t number = 1;
  for (const CDTrack& t : tracks_) {
    if (lba < t.start_lba) break;
    number = t.number;
  }
  const CDTrack* t = FindTrack(number);
  const uint64_t rel = t ? (lba >= t->start_lba ? lba - t->start_lba : 0) : lba;
  q[0] = (t && t->audio) ? 0x01 : 0x41;
  q[1] = to_bcd(static_cast<uint32_t>(number));
  q[2] = 0x01;
  put_msf(q + 3, rel);
  put_msf(q + 6, uint64_t{lba} + CD_LBA_TO_ABS_SECTORS);
  q[9] = 0;
  const uint16_t crc = static_cast<uint16_t>(~subq_crc16(q, 10));
  q[10] = static_cast<uint8_t>(crc & 0xFF);
  q[11] = static_cast<uint8_t>(crc >> 8);
  *valid = true;
  return true;
}

}  // namespace PS1
