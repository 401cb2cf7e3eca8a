// cdrom_xa.h - the CD-ROM XA-ADPCM decoder and the drive's output stages as
// pure functions: no state of their own, no allocation, no I/O.
//
// An XA audio sector carries 18 sound groups of 128 bytes from raw byte 24:
// bytes 0-15 of a group are parameters (bytes 4-11 belong to the eight sound
// units: low nibble range, bits 4-5 filter), bytes 16-127 are 28 words whose
// byte k holds a sample of unit 2k (low nibble) and of unit 2k+1 (high
// nibble). Stereo sectors pair even units (left) with odd units (right),
// 2,016 frames a sector; mono sectors run the units in order, 4,032 frames.
// The caller keeps the decoder history between sectors of one stream.
#pragma once
#include <cstdint>

inline constexpr int32_t CD_XA_MAX_SOURCE_FRAMES = 4032;   // mono sector
inline constexpr int32_t CD_XA_MAX_OUTPUT_FRAMES = 9408;   // one 18,900 Hz mono sector at 44,100 Hz
inline constexpr int32_t CD_XA_GROUP_OFFSET = 24;          // first sound group in a raw sector
inline constexpr int32_t CD_XA_GROUPS = 18;

// Decoder history of one channel: [0] newest sample, [1] the one before.
struct CdXaHistory {
    int32_t newest, older;
};

// Decodes the 28 samples of sound unit `unit` (0..7) of the 128-byte sound
// group at `group`, writing sample i to out[i * stride] and carrying `hist`.
void cdrom_xa_decode_unit(const uint8_t* group, int unit, CdXaHistory* hist, int16_t* out, int stride);

// Decodes the 18 groups of the raw 2,352-byte sector into interleaved stereo
// frames (mono samples go to both channels; mono carries one history, kept
// in *left and copied to *right). Returns the frame count: 2,016 or 4,032.
int32_t cdrom_xa_decode_sector(const uint8_t* raw, bool stereo, CdXaHistory* left, CdXaHistory* right,
                               int16_t* out);

// Resamples interleaved stereo frames at `rate` Hz to 44,100 Hz by linear
// interpolation, starting afresh at the first frame; at most max_out frames.
int32_t cdrom_xa_resample(const int16_t* src, int32_t src_frames, int32_t rate, int16_t* out, int32_t max_out);

// The CD volume matrix: vol = left-to-left, left-to-right, right-to-left,
// right-to-right (0x80 is unity). Does nothing at 0x80, 0, 0, 0x80.
void cdrom_cd_volume_apply(int16_t* frames, int32_t count, const uint8_t vol[4]);
