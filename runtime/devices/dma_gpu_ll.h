// dma_gpu_ll.h - the walker that delivers a GPU command list (DMA channel 2,
// linked-list mode) on guest time.
//
// A command list is a chain of nodes in guest memory: a header word (bits
// 24-31 the number of command words that follow, bits 0-23 the address of the
// next node, 0x00FFFFFF ending the chain) followed by its command words. An
// ordering table is a chain of empty nodes. The walker is a small state
// machine that spends a budget of guest cycles, one cycle per step: a node of
// n command words costs n + 1 cycles, an empty node 1, and the first step of a
// walk waits one cycle. It knows nothing of the GPU or of memory: a table of
// callbacks resolves addresses, reads words, feeds the words on and signals
// the end. The node limit bounds a circular or runaway chain. Emulation thread
// only; nothing here allocates.
#pragma once
#include <cstdint>

inline constexpr uint32_t DMA_GPU_LL_END = 0x00FFFFFF;          // next-node value that ends a chain
inline constexpr uint32_t DMA_GPU_LL_NODE_LIMIT = 0x40000;      // headers one walk may read
inline constexpr uint32_t DMA_GPU_LL_NO_EVENT = 0xFFFFFFFF;

// Walker states.
enum : uint8_t {
    DMA_GPU_LL_IDLE = 0,
    DMA_GPU_LL_READ_HEADER = 1,
    DMA_GPU_LL_BEGIN_NODE = 2,
    DMA_GPU_LL_EMIT_WORDS = 3,
};

struct DmaGpuLinkedList {
    uint8_t  active;       // 1 while a walk is in progress
    uint8_t  state;        // DMA_GPU_LL_*; 0 when idle
    uint8_t  emit;         // 1 when the current node's words go to the emit callback
    uint8_t  halted;       // 1 when the walk stopped early (node limit or bad state)
    uint32_t start;        // resolved start address of the walk
    uint32_t node;         // address of the current node (resolved)
    uint32_t next;         // next-node field of the current header (bits 0-23)
    uint32_t node_words;   // command words of the current node (header bits 24-31)
    uint32_t word_index;   // words of the current node already emitted
    uint32_t wait;         // cycles still to be paid before the next step
    uint32_t nodes;        // headers read in this walk
    uint32_t node_limit;   // headers allowed in this walk
    uint32_t words;        // headers plus command words visited in this walk
    int32_t  rank;         // ordering-table rank: -1 at the start, 0 at the first empty node, +1 per empty node
};

// Callbacks, each given the caller's opaque value first. Any may be null
// except read_word: an absent resolve passes addresses unchanged, an absent
// begin_node answers "emit", the others are skipped.
struct DmaGpuLinkedListOps {
    uint32_t (*resolve_address)(void* user, uint32_t address);
    uint32_t (*read_word)(void* user, uint32_t address);
    void     (*observe_header)(void* user, uint32_t address, uint32_t header);
    bool     (*begin_node)(void* user, uint32_t address, uint32_t word_count);
    void     (*emit_word)(void* user, uint32_t address, uint32_t word);
    void     (*complete)(void* user, uint8_t halted);
};

// Clears the record and starts a walk at start (already resolved) that may
// read at most node_limit headers; the first step waits one cycle.
void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t start, uint32_t node_limit);

// Spends up to budget cycles on steps; an unpaid part of a step's wait stays
// in the record. When the walk ends, the record goes idle before complete runs.
// Does nothing when the record is idle, the budget is 0, or ops or its
// read_word callback is absent.
void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t budget, const DmaGpuLinkedListOps* ops, void* user);

// Cycles until the next step: DMA_GPU_LL_NO_EVENT when idle, else the wait
// (1 when it is 0).
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* ll);

// Cycles until the walk ends, as dma_gpu_ll_advance would spend them: the
// pending wait plus one per paid step before the step that ends it. Headers
// ahead are read through peek, which must not change anything (no other
// callback runs; resolve must be a pure mapping); where peek cannot read one,
// or past cap cycles, the answer is the cycles counted so far (at least 1),
// a bound the end cannot come before. DMA_GPU_LL_NO_EVENT when idle. Exact
// only while nothing writes the chain ahead of the walker.
uint32_t dma_gpu_ll_cycles_to_end(const DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops,
                                  bool (*peek)(void* user, uint32_t address, uint32_t* word), void* user,
                                  uint32_t cap);

// Stops a walk without running any callback: the record is zeroed.
void dma_gpu_ll_cancel(DmaGpuLinkedList* ll);
