// GPU linked-list DMA: the walker on its own (costs, ranks, budgets, the node
// limit, cancel) over a small word memory, then channel 2 driving it with the
// CPU hold on the real clock: an ordering table cleared by channel 6 and drawn
// by channel 2, a self-referencing node stopped by the node limit, a render
// pass, and a cancel mid-walk.
#include "dma_test_util.h"

#include <map>

using namespace dmatest;

namespace {

//---- the walker alone ----------------------------------------------------------------------------------

struct Walk {
    std::map<uint32_t, uint32_t> mem;
    std::vector<std::pair<uint32_t, uint32_t>> emitted;
    std::vector<uint32_t> begun;
    int completions = 0;
    uint8_t halted = 0xFF;
};

const DmaGpuLinkedListOps k_walk_ops = {
    nullptr,
    [](void* u, uint32_t a) { return static_cast<Walk*>(u)->mem[a]; },
    nullptr,
    [](void* u, uint32_t, uint32_t n) {
        static_cast<Walk*>(u)->begun.push_back(n);
        return true;
    },
    [](void* u, uint32_t a, uint32_t w) { static_cast<Walk*>(u)->emitted.push_back({a, w}); },
    [](void* u, uint8_t halted) {
        static_cast<Walk*>(u)->completions++;
        static_cast<Walk*>(u)->halted = halted;
    },
};

// Advances one cycle at a time until the walk completes; returns the cycles.
uint32_t run_to_end(DmaGpuLinkedList* ll, Walk* w, uint32_t max = 1000)
{
    uint32_t cycles = 0;
    while (w->completions == 0 && cycles < max) {
        dma_gpu_ll_advance(ll, 1, &k_walk_ops, w);
        ++cycles;
    }
    return cycles;
}

TEST(DmaGpuLlWalker, EmptyOrderingTableCostsOneCyclePerSlot)
{
    Walk w;
    w.mem = {{0x100, 0x0000FC}, {0xFC, 0x0000F8}, {0xF8, 0x00FFFFFF}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 1u);
    EXPECT_EQ(run_to_end(&ll, &w), 3u);
    EXPECT_EQ(w.halted, 0);
    EXPECT_EQ(ll.rank, 2);
    EXPECT_EQ(ll.nodes, 3u);
    EXPECT_EQ(ll.active, 0);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), DMA_GPU_LL_NO_EVENT);
    EXPECT_EQ(w.begun, (std::vector<uint32_t>{0, 0, 0}));
}

TEST(DmaGpuLlWalker, NodeOfFourWordsEmitsThemInFiveCycles)
{
    Walk w;
    w.mem = {{0x200, 0x04FFFFFF}, {0x204, 0xA0}, {0x208, 0xA1}, {0x20C, 0xA2}, {0x210, 0xA3}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x200, DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(run_to_end(&ll, &w), 5u);
    ASSERT_EQ(w.emitted.size(), 4u);
    EXPECT_EQ(w.emitted[0], (std::pair<uint32_t, uint32_t>{0x204, 0xA0}));
    EXPECT_EQ(w.emitted[3], (std::pair<uint32_t, uint32_t>{0x210, 0xA3}));
    EXPECT_EQ(ll.words, 5u) << "the header and four command words";
    EXPECT_EQ(w.begun, (std::vector<uint32_t>{4}));
}

TEST(DmaGpuLlWalker, BudgetOfOneRunsOnePaidStep)
{
    Walk w;
    w.mem = {{0x200, 0x02FFFFFF}, {0x204, 1}, {0x208, 2}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x200, DMA_GPU_LL_NODE_LIMIT);
    dma_gpu_ll_advance(&ll, 1, &k_walk_ops, &w);
    EXPECT_EQ(ll.state, DMA_GPU_LL_EMIT_WORDS) << "header read and begin count as one step";
    EXPECT_EQ(ll.wait, 1u);
    EXPECT_EQ(ll.nodes, 1u);
    EXPECT_TRUE(w.emitted.empty());

    // A budget that runs out in the middle of a wait keeps the rest.
    DmaGpuLinkedList ll2;
    dma_gpu_ll_start(&ll2, 0x200, DMA_GPU_LL_NODE_LIMIT);
    ll2.wait = 5;
    dma_gpu_ll_advance(&ll2, 3, &k_walk_ops, &w);
    EXPECT_EQ(ll2.wait, 2u);
    EXPECT_EQ(ll2.nodes, 0u);
    dma_gpu_ll_advance(&ll2, 0, &k_walk_ops, &w);
    EXPECT_EQ(ll2.wait, 2u) << "a zero budget does nothing";
}

TEST(DmaGpuLlWalker, NodeLimitHaltsACircularChainAndCancelRunsNoCallback)
{
    Walk w;
    w.mem = {{0x300, 0x000300}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x300, 10);
    dma_gpu_ll_advance(&ll, 1000, &k_walk_ops, &w);
    EXPECT_EQ(w.completions, 1);
    EXPECT_EQ(w.halted, 1);
    EXPECT_EQ(ll.nodes, 10u);
    EXPECT_EQ(ll.node, 0x300u);

    Walk w2;
    w2.mem = {{0x300, 0x000300}};
    dma_gpu_ll_start(&ll, 0x300, 10);
    dma_gpu_ll_advance(&ll, 3, &k_walk_ops, &w2);
    dma_gpu_ll_cancel(&ll);
    dma_gpu_ll_advance(&ll, 1000, &k_walk_ops, &w2);
    EXPECT_EQ(w2.completions, 0);
    EXPECT_EQ(ll.active, 0);

    // A bad state ends the walk halted; no read-word callback means no step.
    dma_gpu_ll_start(&ll, 0x300, 10);
    ll.state = 7;
    dma_gpu_ll_advance(&ll, 5, &k_walk_ops, &w2);
    EXPECT_EQ(w2.completions, 1);
    EXPECT_EQ(w2.halted, 1);
    DmaGpuLinkedListOps no_read = k_walk_ops;
    no_read.read_word = nullptr;
    dma_gpu_ll_start(&ll, 0x300, 10);
    dma_gpu_ll_advance(&ll, 5, &no_read, &w2);
    EXPECT_EQ(ll.wait, 1u);
}

// The end as looked for in the chain equals the cycles the walk still takes,
// from every point a budget can leave it at: chains of empty slots and nodes
// of 1-12 words, walks cut by a small node limit, a chain ended by a node
// with words and one ended by an empty slot. A header that cannot be peeked
// gives a bound the end does not come before, and so does the cap.
TEST(DmaGpuLlWalker, CyclesToEndAreTheCyclesTheWalkStillTakes)
{
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto peek = [](void* u, uint32_t a, uint32_t* word) {
        Walk* w = static_cast<Walk*>(u);
        if (a == 0xBAD0) return false;
        *word = w->mem[a];
        return true;
    };
    for (int chain = 0; chain < 30; chain++) {
        Walk w;
        const uint32_t nodes = 1 + rnd(20);
        uint32_t a = 0x1000;
        for (uint32_t i = 0; i < nodes; i++) {
            const uint32_t words = rnd(3) == 0 ? 0 : 1 + rnd(12);
            const uint32_t next = i + 1 == nodes ? DMA_GPU_LL_END : a + 0x40;
            w.mem[a] = (words << 24) | next;
            for (uint32_t k = 0; k < words; k++) w.mem[a + 4 + 4 * k] = 0xE1000000u | k;
            a = next;
        }
        const uint32_t limit = chain % 5 == 4 ? 1 + rnd(nodes) : DMA_GPU_LL_NODE_LIMIT;
        DmaGpuLinkedList ll;
        dma_gpu_ll_start(&ll, 0x1000, limit);
        while (ll.active) {
            DmaGpuLinkedList copy = ll;
            Walk probe = w;
            const uint32_t left = run_to_end(&copy, &probe, 100000);
            ASSERT_EQ(probe.completions, 1);
            EXPECT_EQ(dma_gpu_ll_cycles_to_end(&ll, &k_walk_ops, peek, &w, 100000), left)
                << "chain " << chain << " at node " << ll.nodes << " word " << ll.word_index;
            EXPECT_EQ(dma_gpu_ll_cycles_to_end(&ll, &k_walk_ops, peek, &w, 3), left < 3 ? left : 3u);
            Walk cut = w;
            cut.mem[0xBAD0] = 0;
            if (ll.next != DMA_GPU_LL_END && ll.next != 0) {
                // The next node moved where peek cannot read it.
                DmaGpuLinkedList moved = ll;
                moved.next = 0xBAD0;
                const uint32_t bound = dma_gpu_ll_cycles_to_end(&moved, &k_walk_ops, peek, &cut, 100000);
                DmaGpuLinkedList moved_copy = moved;
                Walk moved_probe = cut;
                EXPECT_GE(bound, 1u);
                EXPECT_LE(bound, run_to_end(&moved_copy, &moved_probe, 100000));
            }
            dma_gpu_ll_advance(&ll, 1 + rnd(7), &k_walk_ops, &w);
        }
        EXPECT_EQ(dma_gpu_ll_cycles_to_end(&ll, &k_walk_ops, peek, &w, 100), DMA_GPU_LL_NO_EVENT);
    }
}

//---- channel 2 --------------------------------------------------------------------------------------------

class DmaLinkedListTest : public DmaTest {};

TEST_F(DmaLinkedListTest, OrderingTableClearedByOtcAndDrawnByLinkedList)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00C40000);
    start(6, 0x1000, 4, 0);   // 0x1000 -> 0xFFC -> 0xFF8 -> 0xFF4 (end)
    // One primitive of three words hung into slot 0xFF8.
    core_poke(0x2000, 0x03000000 | core_peek(0xFF8));
    core_poke(0x2004, 0x28FFFFFF);
    core_poke(0x2008, 0x00100010);
    core_poke(0x200C, 0x00200020);
    core_poke(0xFF8, 0x002000);
    dma_write(DMA_REG_DICR, 0x40C40000);   // acknowledge the clear's flag
    i_stat = 0;
    g_debug_last_store_pc = 0x80045678;

    const uint64_t before = psx_cycle_count;
    start(2, 0x80001000, 0, kFromRam | kList);
    EXPECT_FALSE(dma_gpu_linked_list_active()) << "the CPU hold ran the walk to its end";
    EXPECT_EQ(psx_cycle_count - before, 8u) << "first wait, 3 empty slots, begin + 3 words";
    ASSERT_EQ(fakes().gp0.size(), 3u);
    EXPECT_EQ(fakes().gp0[0], (std::pair<uint32_t, uint32_t>{0x2004, 0x28FFFFFF}));
    EXPECT_EQ(fakes().gp0[2], (std::pair<uint32_t, uint32_t>{0x200C, 0x00200020}));
    EXPECT_EQ(fakes().ll_nodes, (std::vector<uint32_t>{0, 0, 0, 3, 0}));
    EXPECT_EQ(dma_read(MADR(2)), 0x00FFFFFFu);
    EXPECT_EQ(chcr(2) & kStart, 0u);
    EXPECT_TRUE(irq3());
    EXPECT_NE(dma_get_dicr() & (1u << 26), 0u);
    EXPECT_EQ(fakes().ws_begin, 1);
    EXPECT_EQ(fakes().ws_end, 1);
    EXPECT_EQ(fakes().ws_prepass, (std::vector<uint32_t>{0x1000}));

    PsxDmaGpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.last_nodes, 5u);
    EXPECT_EQ(st.last_words, 8u);
    EXPECT_EQ(st.last_cycles, 8u);
    EXPECT_EQ(st.initiator_pc, 0x80045678u);
    PsxDmaHoldStats hs;
    const PsxDmaHoldRecord* ring = nullptr;
    const uint64_t hseq = dma_debug_get_gpu_hold(&hs, &ring);
    ASSERT_NE(ring, nullptr);
    const PsxDmaHoldRecord& h = ring[(hseq - 1) % DMA_HOLD_ENTRIES];
    EXPECT_EQ(h.cycles, 8u);
    EXPECT_EQ(h.words, 8u);
    EXPECT_EQ(h.polls, 1u) << "the hold moves the clock to the walk's end in one service";
    EXPECT_EQ(h.walk_active, 0);
    EXPECT_EQ(h.madr, 0x00FFFFFFu);
}

TEST_F(DmaLinkedListTest, SelfLoopStopsAtTheNodeLimitAndStillRaisesItsFlag)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00840000);
    core_poke(0x3000, 0x00003000);
    start(2, 0x3000, 0, kFromRam | kList);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(fakes().ll_nodes.size(), size_t{DMA_GPU_LL_NODE_LIMIT});
    EXPECT_EQ(dma_read(MADR(2)), 0x3000u) << "MADR at the node where the walk stopped";
    EXPECT_EQ(chcr(2) & kStart, 0u);
    EXPECT_TRUE(irq3());
    EXPECT_NE(dma_get_dicr() & (1u << 26), 0u);
}

TEST_F(DmaLinkedListTest, RenderPassWalksToTheEndWithoutMovingTheClock)
{
    enable_all();
    core_poke(0x200, 0x02FFFFFF);
    core_poke(0x204, 0xE1000000);
    core_poke(0x208, 0xE2000000);
    g_psx_render_pass_active = 1;
    g_psx_guest_time_frozen = 1;
    const uint64_t before = psx_cycle_count;
    start(2, 0x200, 0, kFromRam | kList);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(fakes().gp0.size(), 2u);
    EXPECT_EQ(psx_cycle_count, before);
}

TEST_F(DmaLinkedListTest, CancelMidWalkRunsNoCompletionAndKeepsChcr)
{
    enable_all();
    dma_write(DMA_REG_DICR, 0x00840000);
    core_poke(0x200, 0x04FFFFFF);
    g_psx_guest_time_frozen = 1;   // no CPU hold: the walk waits for dma_advance
    start(2, 0x200, 0, kFromRam | kList);
    ASSERT_TRUE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 1u);
    dma_advance(2);
    (void)dma_read(CHCR(2));   // a guest poll during the walk
    dma_write(CHCR(2), kFromRam | kList);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(chcr(2), kFromRam | kList);
    EXPECT_FALSE(irq3());
    EXPECT_EQ(dma_get_dicr() & 0x7F000000, 0u);
    EXPECT_EQ(fakes().ws_end, 1);
    PsxDmaGpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_GE(st.walks_cancelled, 1u);
    const PsxDmaOtCancel& c = st.cancels[(st.cancel_count - 1) % DMA_OT_CANCEL_RECORDS];
    EXPECT_EQ(c.nodes, 1u);
    EXPECT_EQ(c.polls, 1u);
    dma_advance(100);
    EXPECT_FALSE(irq3());
}

TEST_F(DmaLinkedListTest, DisablingChannelTwoPausesTheWalk)
{
    enable_all();
    core_poke(0x200, 0x02FFFFFF);
    g_psx_guest_time_frozen = 1;
    start(2, 0x200, 0, kFromRam | kList);
    dma_write(DMA_REG_DPCR, 0x0FFFF0FF);   // channel 2 off
    dma_advance(100);
    EXPECT_TRUE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_cycles_to_internal_event(), DMA_NO_EVENT);
    dma_write(DMA_REG_DPCR, 0x0FFFFFFF);
    dma_advance(100);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(fakes().gp0.size(), 2u);
}

}  // namespace
