/*
** iso_reader_c.cpp -- the drive's flat disc interface over PS1::ISOReader,
** with the mod runtime's appended sectors, sector patches and replacement
** CD-DA tracks merged in.
**
** Every read that succeeds, from the image or from appended sectors, passes
** through the mod runtime's sector patches before the drive sees it; CD-DA
** sectors of replacement tracks do not (they are audio the mod supplied).
** The appended sectors form one more data track numbered one above the
** image's tracks, with a synthesized subchannel Q.
*/
#include "disc/iso_reader_c.h"

#include <new>
#include <string>

#include "disc/iso_reader.h"

namespace {

PS1::ISOReader* reader_of(void* handle) { return static_cast<PS1::ISOReader*>(handle); }

uint8_t to_bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); }

void put_msf(uint8_t* p, uint32_t v) {
  p[0] = to_bcd(v / 4500);
  p[1] = to_bcd((v / 75) % 60);
  p[2] = to_bcd(v % 75);
}

/* The subchannel Q check word: CRC-16 with polynomial 0x1021, initial 0,
** most significant bit first, stored inverted. */
uint16_t subq_crc16(const uint8_t* p, int n) {
  uint16_t crc = 0;
  for (int i = 0; i < n; i++) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; b++)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

/* The appended sectors' track number when they exist, else 0. */
int extent_track(PS1::ISOReader* r) {
  if (mod_runtime_disc_extent_start() == 0) return 0;
  return static_cast<int>(r->TrackCount()) + 1;
}

/* One cooked or raw read: appended sectors first, the image otherwise, then
** the mod runtime's patches over whatever was read. */
int read_patched(void* handle, uint32_t lba, uint8_t* dst, uint32_t len, int raw) {
  const uint32_t need = raw ? PS1::CD_RAW_SECTOR_BYTES : PS1::CD_USER_SECTOR_BYTES;
  PS1::ISOReader* r = reader_of(handle);
  if (dst == nullptr || len < need || r == nullptr) return 0;
  bool ok = mod_runtime_read_disc_extent(lba, raw, dst, len) != 0;
  if (!ok) ok = raw ? r->ReadRawSector(lba, dst) : r->ReadSector(lba, dst);
  if (!ok) return 0;
  mod_runtime_patch_disc_sector(static_cast<int>(lba), raw, dst, static_cast<int>(need));
  return 1;
}

}  // namespace

//---- opening ----------------------------------------------------------------

void* iso_open(const char* path) {
  if (path == nullptr) return nullptr;
  PS1::ISOReader* r = new (std::nothrow) PS1::ISOReader();
  if (r == nullptr) return nullptr;
  if (!r->Open(std::string(path))) {
    delete r;
    return nullptr;
  }
  return r;
}

void iso_close(void* handle) {
  PS1::ISOReader* r = reader_of(handle);
  if (r == nullptr) return;
  r->Close();
  delete r;
}

//---- sectors and Q ----------------------------------------------------------

int iso_read_sector(void* handle, uint32_t lba, uint8_t* dst, uint32_t len) {
  return read_patched(handle, lba, dst, len, 0);
}

int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* dst, uint32_t len) {
  return read_patched(handle, lba, dst, len, 1);
}

uint32_t iso_raw_user_data_offset(const uint8_t* raw) { return PS1::raw_user_data_offset(raw); }

int iso_read_subq(void* handle, uint32_t lba, uint8_t* dst, uint32_t len, int* valid) {
  PS1::ISOReader* r = reader_of(handle);
  if (r == nullptr || dst == nullptr || valid == nullptr || len < PS1::CD_SUBQ_BYTES) return 0;
  const uint32_t x = mod_runtime_disc_extent_start();
  if (x != 0 && lba >= x && lba < mod_runtime_disc_sector_count(x)) {
    dst[0] = 0x41;  // data track, ADR 1
    dst[1] = to_bcd(static_cast<uint32_t>(r->TrackCount()) + 1);
    dst[2] = 0x01;
    put_msf(dst + 3, lba - x);
    put_msf(dst + 6, lba + PS1::CD_LBA_TO_ABS_SECTORS);
    dst[9] = 0;
    const uint16_t crc = static_cast<uint16_t>(~subq_crc16(dst, 10));
    dst[10] = static_cast<uint8_t>(crc & 0xFF);
    dst[11] = static_cast<uint8_t>(crc >> 8);
    *valid = 1;
    return 1;
  }
  bool genuine = false;
  if (!r->ReadSubChannelQ(lba, dst, &genuine)) return 0;
  *valid = genuine ? 1 : 0;
  return 1;
}

int iso_has_subq_replacements(void* handle) {
  PS1::ISOReader* r = reader_of(handle);
  return (r != nullptr && r->HasSubQReplacements()) ? 1 : 0;
}

int iso_read_cdda_sector(void* handle, uint32_t lba, uint8_t* dst, uint32_t len) {
  PS1::ISOReader* r = reader_of(handle);
  if (dst == nullptr || len < PS1::CD_RAW_SECTOR_BYTES || r == nullptr) return 0;
  if (mod_runtime_cdda_track_count() == 0) return iso_read_raw_sector(handle, lba, dst, len);
  uint32_t src = 0;
  switch (mod_runtime_read_cdda_sector(lba, dst, len, &src)) {
    case 1: return 1;
    case 2: return r->ReadRawSector(src, dst) ? 1 : 0;
    default: return 0;
  }
}

//---- track table ------------------------------------------------------------

uint32_t iso_sector_count(void* handle) {
  PS1::ISOReader* r = reader_of(handle);
  return r == nullptr ? 0 : mod_runtime_disc_sector_count(r->GetSectorCount());
}

int iso_track_count(void* handle) {
  PS1::ISOReader* r = reader_of(handle);
  if (r == nullptr) return 1;
  return static_cast<int>(r->TrackCount()) + (mod_runtime_disc_extent_start() != 0 ? 1 : 0);
}

uint32_t iso_track_start_lba(void* handle, int track) {
  PS1::ISOReader* r = reader_of(handle);
  if (r == nullptr) return 0;
  const int ext = extent_track(r);
  if (ext != 0 && track == ext) return mod_runtime_disc_extent_start();
  return r->TrackStartLBA(track);
}

uint32_t iso_track_pregap_lba(void* handle, int track) {
  PS1::ISOReader* r = reader_of(handle);
  if (r == nullptr) return 0;
  const int ext = extent_track(r);
  if (ext != 0 && track == ext) return mod_runtime_disc_extent_start();
  return r->TrackPregapLBA(track);
}

int iso_track_is_audio(void* handle, int track) {
  PS1::ISOReader* r = reader_of(handle);
  return (r != nullptr && r->TrackIsAudio(track)) ? 1 : 0;
}

int iso_cdda_track_count(void* handle) {
  const int m = mod_runtime_cdda_track_count();
  return m != 0 ? m : iso_track_count(handle);
}

uint32_t iso_cdda_track_start_lba(void* handle, int track) {
  if (mod_runtime_cdda_track_count() != 0) return mod_runtime_cdda_track_start(track);
  return iso_track_start_lba(handle, track);
}

uint32_t iso_cdda_track_pregap_lba(void* handle, int track) {
  if (mod_runtime_cdda_track_count() != 0) return mod_runtime_cdda_track_start(track);
  return iso_track_pregap_lba(handle, track);
}

int iso_cdda_track_is_audio(void* handle, int track) {
  const int m = mod_runtime_cdda_track_count();
  if (m != 0) return (track > 1 && track <= m) ? 1 : 0;
  return iso_track_is_audio(handle, track);
}

uint32_t iso_cdda_sector_count(void* handle) {
  if (mod_runtime_cdda_track_count() != 0) return mod_runtime_cdda_track_start(0);
  return iso_sector_count(handle);
}
