// mdec.h - the MDEC motion decoder: run-length coded DCT blocks in, pixels out.
//
// Owns the two ports (0x1F801820 command/parameter and data, 0x1F801824
// status/control), the quantisation and IDCT scale tables, the input and
// output buffers, and the word interfaces DMA channel 0 (input) and 1
// (output) use. A decode runs completely in the call that delivers its last
// parameter word; its output then waits until it has been read, and all
// pacing is the DMA controller's. Emulation thread only. Times are guest
// CPU cycles.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    MDEC_PORT_DATA   = 0x1F801820,   // writes: command/parameters; reads: decoded output
    MDEC_PORT_STATUS = 0x1F801824,   // writes: control; reads: status
};

// Status word bits (0x1F801824 reads).
enum : uint32_t {
    MDEC_STAT_OUT_EMPTY = 1u << 31,  // no decoded output waiting
    MDEC_STAT_IN_FULL   = 1u << 30,  // input refused while output waits
    MDEC_STAT_BUSY      = 1u << 29,  // a command collects parameters, or output is large
    MDEC_STAT_IN_REQ    = 1u << 28,  // DMA input wanted
    MDEC_STAT_OUT_REQ   = 1u << 27,  // DMA output wanted
};

//---- lifecycle and ports ---------------------------------------------------------
// Power-on state: buffers released, tables cleared (quantisation all 1, scale
// matrix zero), 15-bit unsigned output; runs the vector/scalar self-test,
// which stops the process through psx_fatal_halt on any difference.
void     mdec_init();
void     mdec_write(uint32_t address, uint32_t value);
uint32_t mdec_read(uint32_t address);

//---- DMA channel words ---------------------------------------------------------------
void     mdec_dma_write_word(uint32_t word);                           // channel 0, one word
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);  // returns words accepted
uint32_t mdec_dma_read_word();                                         // channel 1; 0 when empty
uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t count);           // returns words delivered
int      mdec_dma_write_ready();   // 1 when input would be taken now
int      mdec_dma_read_ready();    // 1 while decoded output waits

//---- activity, for the host's movie detection -------------------------------------------
extern uint32_t g_mdec_decode_count;           // decode commands executed; written here only
uint32_t mdec_get_decode_count();
int      mdec_recently_active(uint32_t n);     // colour decode within n x 10 ms + 5 ms of guest time
int64_t  mdec_color_age_cycles();              // cycles since the last colour decode, -1 when none

//---- snapshot (section 15) ------------------------------------------------------------------
// _bytes measures (0 when the state would not fit 32 bits), _write fills
// exactly that many bytes, _validate checks a payload, _read checks it fully
// before it changes anything (1 = restored).
inline constexpr uint32_t MDEC_SNAPSHOT_VERSION    = 2;
inline constexpr uint32_t MDEC_SNAPSHOT_HEAD_BYTES = 340;   // everything but the buffers
uint64_t mdec_snapshot_bytes();
int      mdec_snapshot_write(uint8_t* dst);
int      mdec_snapshot_validate(const uint8_t* src, uint32_t size, char* why = nullptr, size_t why_cap = 0);
int      mdec_snapshot_read(const uint8_t* src, uint32_t size);

//---- diagnostics --------------------------------------------------------------------------
struct PsxMdecDebugState {
    uint32_t command, expected_halfwords, input_count, output_size, output_pos;
    uint32_t output_depth, output_signed, output_bit15, busy, input_full;
    uint32_t enable_dma_in, enable_dma_out, last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason;
    uint32_t decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
};
static_assert(sizeof(PsxMdecDebugState) == 21 * 4, "the debug server prints 21 words");

struct PsxMdecTraceEvent {
    uint64_t seq;
    uint32_t frame, kind, value, command;
    uint32_t input_count, expected_halfwords, output_size, output_pos;
    uint32_t macroblocks, blocks, stop_reason, underruns;
};
static_assert(sizeof(PsxMdecTraceEvent) == 56, "trace events are 56 bytes");
inline constexpr uint32_t MDEC_TRACE_EVENTS = 4096;

void     mdec_debug_get_state(PsxMdecDebugState* out);   // null ignored
uint64_t mdec_debug_get_event_total();
// Copies events with sequence numbers in [max(from, total - 4096), min(to, total)),
// at most max, oldest first; returns how many.
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, PsxMdecTraceEvent* dst, uint32_t max);
void     mdec_debug_clear();

// DMA controller notifications around channel 0/1 transfers.
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);
