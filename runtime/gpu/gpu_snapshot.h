// gpu_snapshot.h - the GPU register file in its one serial form (288 bytes,
// little-endian, packed: machine-snapshot section 7), a text form of the
// same fields for co-simulation comparisons, and the render-pass checkpoint
// and state hash built on those bytes. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t GPU_SNAPSHOT_BYTES = 288;

uint32_t gpu_snapshot_bytes(void);                         // 288, measured from the field list
int32_t  gpu_snapshot_write(uint8_t* buffer);              // buffer of gpu_snapshot_bytes(); 1 on success
// 1 on success; 0 (nothing changed) when size is not 288, buffer is null or a
// value lies outside what the GP0/GP1 ports can produce.
int32_t  gpu_snapshot_read(const uint8_t* buffer, uint32_t size);
// The reader's checks only; on a refusal why (when given) says which rule broke.
int32_t  gpu_snapshot_validate(const uint8_t* buffer, uint32_t size, char* why = nullptr, size_t why_cap = 0);

uint32_t gpu_cosim_snapshot_bytes(void);
int32_t  gpu_cosim_snapshot_write(uint8_t* buffer);        // null buffer: only measures
// " name value" for each field (hex), then a newline; truncated, always terminated.
void     gpu_cosim_dump(char* text, uint32_t size);

// One in-memory checkpoint of the register file and the widescreen layer's
// per-frame state, restored at most once.
int32_t  gpu_pass_checkpoint_save(void);
void     gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);
void     gpu_pass_scene_transfer(void);
