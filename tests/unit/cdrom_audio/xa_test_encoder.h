// xa_test_encoder.h - a small XA-ADPCM encoder for the tests: it turns PCM
// into sound groups by trying every filter and range per sound unit and
// keeping the one with the least error, tracking the decoder's history as a
// decoder would. Slow and simple; only tests use it.
#pragma once
#include <cstdint>
#include <vector>

struct XaEncodeState {
    int32_t l[2] = {0, 0};   // [0] newest, [1] older
    int32_t r[2] = {0, 0};
};

// One raw 2,352-byte Mode 2 sector at lba: sync, BCD header, the subheader
// (file, channel, submode, coding) twice, then 18 sound groups encoded from
// pcm (interleaved left/right: 2,016 frames when coding bit 0 is set, else
// 4,032 mono samples read from the left channel).
std::vector<uint8_t> xa_encode_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                                      const int16_t* pcm, XaEncodeState* st);

// A raw sector with the XA subheader and the given sound groups copied in
// as they are (for hand-built groups).
std::vector<uint8_t> xa_raw_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                                   const uint8_t* groups = nullptr);

// Interleaved stereo sine frames: left at hz, right at 2 * hz.
std::vector<int16_t> xa_sine(int32_t frames, int32_t rate, double hz, double amplitude, int32_t offset = 0);
