// gpu_gp0.h - the GP0 command path as diagnostics and the GPUREAD port see
// it: the command word-count table, the word and command counters, the
// histories of CPU-to-VRAM uploads (the first 128 since start-up) and of
// VRAM-to-CPU reads (a ring of the last 256), and the GP0 ring interface of a
// command recorder that this build does not include.
//
// The GP0 port itself (gpu_set_gp0_source, gpu_write_gp0) is declared in
// psx_devices.h. Nothing here is reset by a GPU reset or saved in snapshots,
// and nothing in the emulation depends on it. Emulation thread only.
#pragma once
#include <cstdint>

// Words of the command whose first word has this command byte: 1..12, -1 for
// the open-ended polylines, 0 for the unknown bytes F0-FE.
int32_t gpu_gp0_command_word_count(uint32_t command_byte);

//---- counters ------------------------------------------------------------------------------
uint64_t gpu_get_gp0_count(void);   // every word written to GP0
// Commands by class: 00-01, 02, 20-7F and polyline starts, E1-E6, 80-DF.
void     gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);
uint32_t gpu_get_opcode_count(uint32_t command_byte);

//---- CPU-to-VRAM upload history (first 128 uploads) -------------------------------------------
// Index rule for the three getters: 0 <= index < gpu_get_a0_count(), else 0
// and nothing written.
int32_t gpu_get_a0_count(void);
int32_t gpu_get_a0_history(int32_t index, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* first_word,
                           uint32_t* second_word, int32_t* words);
int32_t gpu_get_a0_extra(int32_t index, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                         uint32_t stack_out[10]);
int32_t gpu_get_a0_src(int32_t index, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);

//---- VRAM-to-CPU read history (ring of 256) ------------------------------------------------------
uint64_t gpu_get_c0_total(void);
int32_t  gpu_get_c0_count(void);   // records held: min(total, 256)
// Index 0 is the oldest record held.
int32_t  gpu_get_c0_history(int32_t index, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* func,
                            uint32_t* sp, uint32_t* s1, uint32_t* first_word, uint32_t* second_word,
                            int32_t* words_read);
uint32_t gpu_get_c0_frame(int32_t index);
// GPUREAD calls this for every word it returns from a VRAM-to-CPU transfer;
// ended is non-zero for the transfer's last word (the capture then closes).
void     gpu_gp0_c0_note_read(uint32_t word, int32_t ended);

//---- GP0 ring interface (no recorder in this build: everything answers empty) ---------------------
struct GpuGp0RingRecord {
    uint32_t frame;
    uint32_t source;
    uint32_t word_count;
    uint32_t words[12];
};
void     gpu_gp0_ring_set_frozen(int32_t frozen);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);   // 12
uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, uint32_t capacity);
void     gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);
