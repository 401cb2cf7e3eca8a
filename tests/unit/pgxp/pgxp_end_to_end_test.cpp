// End to end: a guest snippet run by the interpreter projects three vertices
// with RTPS, stores each SXY2 with SWC2, copies the words into a GPU packet
// with LW and SW, and channel 2 draws the packet as a linked list. The GPU's
// precise triangle set-up (on the recording backend) receives the sub-pixel
// 16.16 vertices the GTE computed, not the integer ones.
#include "devices/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gp0.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_render_recorder.h"
#include "pgxp_support.h"

using namespace interp_test;
using namespace pgxp_test;

namespace {

constexpr uint32_t T0 = 8, T2 = 10, T3 = 11, T4 = 12, T5 = 13;
constexpr uint32_t CODE = 0x80100000, SXY_AT = 0x80110000, PACKET = 0x80111000;
constexpr int32_t k_slot_precise = 10;

constexpr uint32_t MTC2(uint32_t rt, uint32_t rd) { return (18u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t SWC2(uint32_t rt, uint32_t base, uint32_t off) { return I(58, base, rt, off); }
constexpr uint32_t SW(uint32_t rt, uint32_t base, uint32_t off) { return I(43, base, rt, off); }
constexpr uint32_t RTPS = 0x4A180001;   // sf = 1
constexpr uint32_t LUI_ORI_HI(uint32_t v) { return I(15, 0, T3, v >> 16); }   // lui t3, hi
constexpr uint32_t ORI_LO(uint32_t v) { return I(13, T3, T3, v & 0xFFFF); }    // ori t3, t3, lo

class PgxpEndToEnd : public PgxpTest {
protected:
    void SetUp() override
    {
        PgxpTest::SetUp();
        gr_install_backend(&GR_RECORDING_BACKEND, GR_KIND_SOFTWARE);
        gpu_init();
        dma_install_device_ops(nullptr);
        dma_init();
        gte_geometry_correction_set(1);   // and with it the precision layer
        ASSERT_EQ(pgxp_active(), 1);
        // Identity rotation, no translation, H 1000, the screen centre at (160, 120).
        gte_write_ctrl(&ctx, 0, 0x1000);
        gte_write_ctrl(&ctx, 2, 0x1000);
        gte_write_ctrl(&ctx, 4, 0x1000);
        gte_write_ctrl(&ctx, 24, 160u << 16);
        gte_write_ctrl(&ctx, 25, 120u << 16);
        gte_write_ctrl(&ctx, 26, 1000);
    }
    void TearDown() override
    {
        gte_geometry_correction_set(0);
        PgxpTest::TearDown();
    }
};

TEST_F(PgxpEndToEnd, ProjectedVerticesReachThePreciseTriangleSetUp)
{
    // Vertices at depth 2000 project to (x / 2 + 160, y / 2 + 120): odd
    // coordinates land half a pixel off the integer grid.
    const int16_t v[3][2] = {{11, 21}, {61, 23}, {13, 81}};
    std::vector<uint32_t> prog;
    for (int i = 0; i < 3; i++) {
        const uint32_t xy = (static_cast<uint32_t>(static_cast<uint16_t>(v[i][1])) << 16) | static_cast<uint16_t>(v[i][0]);
        prog.push_back(LUI_ORI_HI(xy));
        prog.push_back(ORI_LO(xy));
        prog.push_back(ADDIU(T4, 0, 2000));
        prog.push_back(MTC2(T3, 0));
        prog.push_back(MTC2(T4, 1));
        prog.push_back(NOP);
        prog.push_back(RTPS);
        prog.push_back(NOP);
        prog.push_back(SWC2(14, T2, 4 * i));
    }
    for (int i = 0; i < 3; i++) {   // copy the words into the packet after its header and command
        prog.push_back(LW(T0, T2, 4 * i));
        prog.push_back(NOP);
        prog.push_back(SW(T0, T5, 8 + 4 * i));
    }
    core_poke(PACKET & 0x1FFFFFFF, 0x04FFFFFF);       // four words, the end of the list
    core_poke((PACKET & 0x1FFFFFFF) + 4, 0x20FFFFFF);  // flat triangle
    for (size_t i = 0; i < prog.size(); i++) core_poke((CODE & 0x1FFFFFFF) + 4 * i, prog[i]);
    ctx.gpr[T2] = SXY_AT;
    ctx.gpr[T5] = PACKET;
    uint32_t pc = CODE;
    for (size_t i = 0; i < prog.size(); i++) {
        uint32_t next = 0;
        ASSERT_EQ(exec_one_fetched(&ctx, pc, fetch_word(pc), &next), 0) << i;
        pc = next;
    }
    EXPECT_EQ(core_peek((PACKET & 0x1FFFFFFF) + 8), (130u << 16) | 165u);

    gpu_write_gp0(0xE3000000);                            // draw area (0, 0) ..
    gpu_write_gp0(0xE4000000 | (511u << 10) | 1023u);     // .. (1023, 511)
    gr_rec_reset();
    dma_write(DMA_REG_DPCR, 0x0FFFFFFF);
    dma_write(DMA_REG_BASE + 0x20, PACKET);
    dma_write(DMA_REG_BASE + 0x24, 0);
    dma_write(DMA_REG_BASE + 0x28, DMA_CHCR_FROM_RAM | (2u << 9) | DMA_CHCR_START);
    for (int i = 0; i < 1000 && (dma_read(DMA_REG_BASE + 0x28) & DMA_CHCR_START); i++) psx_devices_service_to_now();
    const GrRecordedCall* p = gr_rec_last_slot(k_slot_precise);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->a[0], 1);
    EXPECT_EQ(p->a[1], fx(165.5));
    EXPECT_EQ(p->a[2], fx(130.5));
    EXPECT_EQ(p->a[3], fx(190.5));
    EXPECT_EQ(p->a[4], fx(131.5));
    EXPECT_EQ(p->a[5], fx(166.5));
    EXPECT_EQ(p->a[6], fx(160.5));
}

}  // namespace
