// harness_calls.h - psx-harness --record-calls: the renderer calls of a run,
// with the pixels of every upload, kept as a file that replays into any
// backend table.
//
// The recording table sits in front of another table (the software
// renderer's in the harness): every slot forwards to it, and the slots that
// change VRAM or the drawing state append one record first. Queries and
// read-backs (scale, filter, display, VRAM reads, draw area) are not kept,
// nor the wide-surface and HD-note slots, which a replay could not give a
// meaning. A recording is held in memory and written whole at the end
// through the tree's file replacement. Emulation thread only.
//
// File format, little-endian: the 8 bytes "GRCALLS1", then records up to
// the end of the file, each
//   u8 slot (1..44, the table's order; 0 marks the end of a guest frame),
//   u8 n, n x i32 arguments in order;
//   slots 11 and 41: then 3 x f32 (bit patterns);
//   slot 28: then w x h u16 pixels, rows top to bottom.
// Each kept slot has one fixed argument count; a reader refuses any other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/gpu_render.h"

inline constexpr uint64_t HARNESS_CALLS_CAP_BYTES = 512ull << 20;   // a longer run stops recording

// Starts a recording in front of inner (copied: its null optional slots
// stay null) and returns the table to install. A second call starts over.
const GpuRenderBackend* harness_calls_begin(const GpuRenderBackend* inner);
void     harness_calls_note_frame(void);  // a guest frame ended (the harness's vblank)
uint64_t harness_calls_count(void);     // records kept since the start
bool     harness_calls_overflowed(void);  // the recording passed HARNESS_CALLS_CAP_BYTES and stopped
// Writes the recording to path; false with one sentence in err when it
// overflowed or the file could not be written.
bool harness_calls_write(const char* path, char* err, size_t err_cap);

// One parsed record; a transfer's pixels are pixels[px_first ..] (w * h of them).
struct HarnessCall {
    int32_t  slot;
    int32_t  argc;
    int32_t  a[19];
    float    f[3];
    uint32_t px_first;
};

// Parses a whole recording. Every record is checked (slot kept, argument
// count, a transfer's size 1..1024 x 1..512 and its pixels present) before
// anything is returned; on failure calls and pixels are untouched and err
// names the record and what was wrong.
bool harness_calls_parse(const uint8_t* bytes, size_t n, std::vector<HarnessCall>* calls,
                         std::vector<uint16_t>* pixels, char* err, size_t err_cap);
// Applies parsed records to a table in order (optional slots it lacks are
// skipped); on_frame (may be null) is called at every frame mark.
void harness_calls_replay(const std::vector<HarnessCall>& calls, const std::vector<uint16_t>& pixels,
                          const GpuRenderBackend& b, void (*on_frame)(void* user) = nullptr, void* user = nullptr);
