// Guest code through the interpreter: a screen-edge SLTI configured as a cull
// site answers for the widened picture (ws_slti.S), and an automatically
// recognised BLTZ low in RAM, whose detection window starts at address 0.
#include <string>

#include "psx_code_guards.h"
#include "psx_memory.h"
#include "ws_guest_machine.h"
#include "ws_test_support.h"

using namespace ws_test;

namespace {

class WsGuest : public WsTest {};

#ifdef WS_SLTI_EXE
// visible(x) for x = 212, 213, 159, 160, as the program stored them.
static void run_slti(WsGuestProgram* p, uint32_t out[4])
{
    uint32_t done = 0;
    ASSERT_TRUE(ws_guest_run(machine(), *p, &done)) << "the program did not reach its mailbox store";
    std::memcpy(out, g_psx_ram + (p->result & 0x1FFFFF), 16);
}

TEST_F(WsGuest, SltiSiteAtSixteenByNineStretch)
{
    WsGuestProgram p;
    std::string err;
    ASSERT_TRUE(ws_guest_load(WS_SLTI_EXE, &p, &err)) << err;
    uint32_t r[4];

    // Widescreen off: the guest's own edge at 160.
    run_slti(&p, r);
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], 0u);
    EXPECT_EQ(r[2], 1u);
    EXPECT_EQ(r[3], 0u);

    const uint32_t sites[] = {p.site};
    gpu_ws_set_explicit_cull_sites(nullptr, 0, sites, 1, nullptr, 0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(g_psx_ws_interp_sites, 1u);
    run_slti(&p, r);
    EXPECT_EQ(r[0], 1u);   // 212 < 160 + 53
    EXPECT_EQ(r[1], 0u);   // 213
    EXPECT_EQ(r[2], 1u);
    EXPECT_EQ(r[3], 1u);

    // The same site at 4:3: the margin is 0 again.
    gpu_ws_configure(4, 3, 0, 0, 1);
    run_slti(&p, r);
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[3], 0u);
}
#endif

TEST_F(WsGuest, DetectedBltzLowInRam)
{
    // At 0x100: v0 = 1 unless BLTZ t0 is taken; a width compare in its delay
    // slot and a height compare after it make this a screen cull.
    const uint32_t base = 0x80000100, result = 0x80010000;
    const uint32_t code[] = {
        ADDIU(2, 0, 0),                 // v0 = 0
        ADDIU(8, 0, 0xFFE2),            // t0 = -30
        BLTZ(8, 2),                     // to base + 0x14
        SLTI(9, 10, 320),               // delay slot: the width compare
        ADDIU(2, 0, 1),                 // v0 = 1: not culled
        SLTIU(9, 10, 240),              // the height compare
        I(15, 0, 11, result >> 16),     // LUI t3, 0x8001
        I(43, 11, 2, 0),                // SW v0, 0(t3)
        I(15, 0, 11, 0x1F80),           // LUI t3, 0x1F80
        I(43, 11, 2, 0x2080),           // SW v0, 0x2080(t3): the mailbox ends the run
        I(4, 0, 0, 0xFFFF),             // B . (BEQ $0, $0, -1)
        0,
    };
    for (uint32_t i = 0; i < sizeof code / 4; i++) poke32(base + 4 * i, code[i]);
    dirty_ram_mark_executable_range(base & 0x1FFFFF, sizeof code);
    WsGuestProgram p;
    p.entry = base;
    p.result = result;
    const uint32_t w[] = {320}, h[] = {240};
    gpu_ws_set_cull_imms(w, 1, h, 1);
    gpu_ws_configure(16, 9, 0, 0, 1);

    uint32_t v = 0;
    ASSERT_TRUE(ws_guest_run(machine(), p, &v));
    EXPECT_EQ(v, 0u);   // no detection: -30 < 0 branches (culled)

    gpu_ws_set_auto_hooks(1, 0);
    ++g_dirty_ram_code_gen;
    ASSERT_TRUE(ws_guest_run(machine(), p, &v));
    EXPECT_EQ(v, 1u);   // detected: -30 is within the 53-pixel margin
}

}  // namespace
