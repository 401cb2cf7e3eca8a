// dma_gpu_ll.cpp - the GPU linked-list walker: one state machine step per
// guest cycle over a chain of nodes, through the caller's callbacks.
//
// Steps and their costs: reading a non-empty header leads straight into
// beginning its node (no cycle between them); beginning a node, emitting one
// command word and reading an empty header each cost one cycle; the step that
// ends the walk costs nothing after it. The budget pays the pending wait
// first, so a walk resumed with a budget of one cycle runs exactly one paid
// step.
#include "devices/dma_gpu_ll.h"

namespace {

enum class Step { Free, Paid, End };

}  // namespace

static uint32_t resolve(const DmaGpuLinkedListOps* ops, void* user, uint32_t address)
{
    return ops->resolve_address ? ops->resolve_address(user, address) : address;
}

static bool begin_node(const DmaGpuLinkedListOps* ops, void* user, uint32_t address, uint32_t words)
{
    return ops->begin_node ? ops->begin_node(user, address, words) : true;
}

// Runs one step of the state machine. Step::End leaves halted set when the
// walk stopped early.
static Step walk_step(DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops, void* user)
{
    switch (ll->state) {
    case DMA_GPU_LL_READ_HEADER: {
        if (ll->nodes >= ll->node_limit) {
            ll->halted = 1;
            return Step::End;
        }
        ll->node = resolve(ops, user, ll->node);
        const uint32_t header = ops->read_word(user, ll->node);
        if (ops->observe_header) ops->observe_header(user, ll->node, header);
        ++ll->nodes;
        ++ll->words;
        ll->node_words = header >> 24;
        ll->word_index = 0;
        ll->next = header & DMA_GPU_LL_END;
        if (ll->node_words > 0) {
            ll->state = DMA_GPU_LL_BEGIN_NODE;
            ll->emit = 1;
            return Step::Free;
        }
        // An empty node: an ordering-table slot.
        ll->rank = ll->rank < 0 ? 0 : ll->rank + 1;
        ll->emit = begin_node(ops, user, ll->node, 0) ? 1 : 0;
        if (ll->next == DMA_GPU_LL_END) return Step::End;
        ll->node = resolve(ops, user, ll->next);
        return Step::Paid;
    }
    case DMA_GPU_LL_BEGIN_NODE:
        ll->emit = begin_node(ops, user, ll->node, ll->node_words) ? 1 : 0;
        ll->state = DMA_GPU_LL_EMIT_WORDS;
        return Step::Paid;
    case DMA_GPU_LL_EMIT_WORDS: {
        const uint32_t address = resolve(ops, user, ll->node + 4 + 4 * ll->word_index);
        if (ll->emit) {
            const uint32_t word = ops->read_word(user, address);
            if (ops->emit_word) ops->emit_word(user, address, word);
        }
        ++ll->words;
        ++ll->word_index;
        if (ll->word_index >= ll->node_words) {
            if (ll->next == DMA_GPU_LL_END) return Step::End;
            ll->state = DMA_GPU_LL_READ_HEADER;
            ll->node = resolve(ops, user, ll->next);
        }
        return Step::Paid;
    }
    default:
        ll->halted = 1;
        return Step::End;
    }
}

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t start, uint32_t node_limit)
{
    *ll = DmaGpuLinkedList{};
    ll->active = 1;
    ll->state = DMA_GPU_LL_READ_HEADER;
    ll->emit = 0;
    ll->start = start;
    ll->node = start;
    ll->wait = 1;
    ll->node_limit = node_limit;
    ll->rank = -1;
}

void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t budget, const DmaGpuLinkedListOps* ops, void* user)
{
    if (!ll || !ll->active || budget == 0 || !ops || !ops->read_word) return;
    if (ll->wait > budget) {
        ll->wait -= budget;
        return;
    }
    budget -= ll->wait;
    ll->wait = 0;
    for (;;) {
        const Step s = walk_step(ll, ops, user);
        if (s == Step::End) break;
        if (s == Step::Free) continue;
        // The paid step's cycle comes before the next step.
        if (budget == 0) {
            ll->wait = 1;
            return;
        }
        --budget;
    }
    const uint8_t halted = ll->halted;
    ll->wait = 0;
    ll->active = 0;
    ll->state = DMA_GPU_LL_IDLE;
    if (ops->complete) ops->complete(user, halted);
}

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* ll)
{
    if (!ll || !ll->active) return DMA_GPU_LL_NO_EVENT;
    return ll->wait ? ll->wait : 1;
}

// The walk of walk_step and dma_gpu_ll_advance without its callbacks: a
// node's command words are counted together, a header is peeked.
uint32_t dma_gpu_ll_cycles_to_end(const DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops,
                                  bool (*peek)(void* user, uint32_t address, uint32_t* word), void* user,
                                  uint32_t cap)
{
    if (!ll || !ll->active) return DMA_GPU_LL_NO_EVENT;
    uint64_t c = ll->wait;
    uint32_t state = ll->state, node = ll->node, next = ll->next, words = ll->node_words, index = ll->word_index;
    uint32_t nodes = ll->nodes;
    while (c < cap && peek && ops) {
        if (state == DMA_GPU_LL_READ_HEADER) {
            if (nodes >= ll->node_limit) break;   // the step ends the walk
            node = resolve(ops, user, node);
            uint32_t header;
            if (!peek(user, node, &header)) break;
            ++nodes;
            words = header >> 24;
            index = 0;
            next = header & DMA_GPU_LL_END;
            if (words > 0) {
                state = DMA_GPU_LL_BEGIN_NODE;   // free: straight into the node
                continue;
            }
            if (next == DMA_GPU_LL_END) break;
            node = resolve(ops, user, next);
            ++c;
        } else if (state == DMA_GPU_LL_BEGIN_NODE) {
            state = DMA_GPU_LL_EMIT_WORDS;
            ++c;
        } else if (state == DMA_GPU_LL_EMIT_WORDS) {
            const uint32_t left = index < words ? words - index : 1;
            if (next == DMA_GPU_LL_END) {   // the last word's step ends the walk
                c += left - 1;
                break;
            }
            c += left;
            index = words;
            state = DMA_GPU_LL_READ_HEADER;
            node = resolve(ops, user, next);
        } else {
            break;   // a bad state ends the walk at its next step
        }
    }
    if (c > cap) c = cap;
    return c == 0 ? 1 : static_cast<uint32_t>(c);
}

void dma_gpu_ll_cancel(DmaGpuLinkedList* ll)
{
    if (ll) *ll = DmaGpuLinkedList{};
}
