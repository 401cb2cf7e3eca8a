// irq_machine.h - a machine whose RAM exception vector leads to a handler the
// test writes in C++: the interrupt and exception tests share it.
//
// The vector at 0x80000080 holds LUI $k0,0x8004 / ADDIU $k0,$k0,0x0100, so the
// handler runs at 0x80040100 (a BIOS-table entry of the test backend). What the
// handler does is chosen per test through g_irq_handler.
#pragma once
#include "../core_support/core_machine.h"
#include "psx_icache.h"
#include "psx_timing.h"

namespace irqtest {

inline CPUState g_ctx;
inline void (*g_irq_handler)(CPUState*) = nullptr;
inline uint32_t g_handler_runs;
inline uint32_t g_handler_sr, g_handler_epc, g_handler_cause, g_handler_k0;

inline constexpr uint32_t kHandler = 0x80040100;

// The handler as generated code would run it: note what it sees, run the
// test's body, leave pc as the body set it.
inline void fn_handler(CPUState* c)
{
    ++g_handler_runs;
    g_handler_sr = c->cop0[PSX_COP0_SR];
    g_handler_epc = c->cop0[PSX_COP0_EPC];
    g_handler_cause = c->cop0[PSX_COP0_CAUSE];
    g_handler_k0 = c->gpr[PSX_REG_K0];
    c->pc = 0;
    if (g_irq_handler) g_irq_handler(c);
}

// RFE then JR $k0-style return to EPC, as the BIOS's RFE sites do.
inline void rfe_and_return(CPUState* c)
{
    uint32_t& sr = c->cop0[PSX_COP0_SR];
    sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0F);
    psx_rfe_mark_escape();
    c->pc = c->cop0[PSX_COP0_EPC];
}

inline void fn_nop(CPUState* c) { c->pc = 0; }

inline const PsxBiosDispatchEntry k_entries[] = {
    {0x00012340, 0, fn_nop},
    {0x00040100, 0, fn_handler},
    {0x1FC00180, 0, fn_handler},   // the ROM vector (SR.BEV set)
};
inline const PsxBiosDispatchTable k_table = {k_entries, 3, 0, 0, 0};
inline const PsxBiosImage k_image = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "TEST", 0};
inline void test_dispatch(CPUState* c, uint32_t a) { psx_dispatch_impl(c, a, 0); }
inline void test_dispatch_call(CPUState* c, uint32_t a, uint32_t r) { psx_dispatch_impl(c, a, r); }
inline const PsxBiosBackend k_backend = {&k_image, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0,
                                         "", "TEST", &k_table};

class IrqMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        psx_bios_activate(&k_backend);
        g_psx_icache_active = 0;   // timing of these paths is tested elsewhere
        g_psx_load_delay = 0;
        core_poke(0x80, 0x3C1A8004);   // lui   $k0, 0x8004
        core_poke(0x84, 0x275A0100);   // addiu $k0, $k0, 0x0100
        g_irq_handler = nullptr;
        g_handler_runs = 0;
        g_ctx.gpr[PSX_REG_SP] = 0x801FFF00;
    }
    void TearDown() override
    {
        g_psx_icache_active = -1;
        g_psx_load_delay = -1;
        psx_set_midframe_audio_pump(nullptr);
    }
};

}  // namespace irqtest
