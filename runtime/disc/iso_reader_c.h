/*
** iso_reader_c.h -- the disc as the CD-ROM drive sees it, behind one opaque
** handle and plain functions.
**
** The drive never touches PS1::ISOReader itself.  It holds the handle that
** iso_open hands out and asks these functions for sectors, subchannel Q and
** the track table.  On the way they merge in what the mod runtime adds to the
** disc: sectors appended after the image's last one (seen as one more data
** track), writes and overlays applied to every sector read, and a replacement
** CD-DA track table that stands in for the image's audio.  Nothing is cached
** here: every answer follows the mod runtime's committed state at the call.
**
** A null handle is accepted everywhere.  Results are 1 for success and 0 for
** failure (or the value named); nothing is logged.  A destination shorter
** than the sector it must hold is refused before anything is read.  One
** handle serves one thread at a time, as the reader does.
*/
#ifndef RUNTIME_DISC_ISO_READER_C_H
#define RUNTIME_DISC_ISO_READER_C_H

#include <cstdint>

/* Functions used to open and release a disc. */

/// A reader mounted on the image at path (UTF-8), or null when it cannot be mounted.
void* iso_open(const char* path);
/// Unmounts and frees the reader; null does nothing.
void iso_close(void* handle);

/* Functions used to read sectors.  len is the destination's size in bytes. */

/// The 2,048 user bytes of lba (len >= 2,048), patched by the mod runtime.
int iso_read_sector(void* handle, uint32_t lba, uint8_t* dst, uint32_t len);
/// The 2,352 raw bytes of lba (len >= 2,352), patched by the mod runtime.
int iso_read_raw_sector(void* handle, uint32_t lba, uint8_t* dst, uint32_t len);
/// The 12 Q bytes of lba (len >= 12); *valid is 1 for a genuine record, 0
/// for a replacement from the SBI file.
int iso_read_subq(void* handle, uint32_t lba, uint8_t* dst, uint32_t len, int* valid);
/// 1 when the image has an SBI file with at least one replacement.
int iso_has_subq_replacements(void* handle);
/// A raw sector for CD-DA playback, from a replacement track when the mod
/// runtime has one; image sectors of replacement tracks are not patched.
int iso_read_cdda_sector(void* handle, uint32_t lba, uint8_t* dst, uint32_t len);

/// Where the user data of the raw sector raw starts: 16 for a Mode 1
/// sector, 24 for every other.
uint32_t iso_raw_user_data_offset(const uint8_t* raw);

/* Functions used to query the track table.  Track numbers run from 1; a
** number not on the disc gives an LBA of 0.  The drive asks the CD-DA
** forms, which follow the replacement table when the mod runtime has one. */

uint32_t iso_sector_count(void* handle);   ///< 0 for null
int      iso_track_count(void* handle);    ///< 1 for null
uint32_t iso_track_start_lba(void* handle, int track);
uint32_t iso_track_pregap_lba(void* handle, int track);
int      iso_track_is_audio(void* handle, int track);
int      iso_cdda_track_count(void* handle);
uint32_t iso_cdda_track_start_lba(void* handle, int track);
uint32_t iso_cdda_track_pregap_lba(void* handle, int track);
int      iso_cdda_track_is_audio(void* handle, int track);
uint32_t iso_cdda_sector_count(void* handle);   ///< the lead-out LBA

/* What the mod runtime adds to the disc is declared with the rest of the
** mod runtime's services. */
#include "psx_mods.h"

#endif
