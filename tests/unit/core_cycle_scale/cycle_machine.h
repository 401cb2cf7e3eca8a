// A clock test machine: the device table answers with one programmable
// vblank and counts how often the devices were stepped.
#pragma once
#include "../core_support/core_machine.h"

namespace cyctest {

inline CPUState g_ctx;
// All ones means no vblank is scheduled; dev_vblank tests for it before doing any subtraction.
inline uint64_t g_vblank_at = ~0ull;   // absolute cycle of the next vblank
inline uint64_t g_steps;               // device advances

inline void dev_advance(uint32_t) { ++g_steps; }
inline void dev_none(uint32_t) {}
inline void dev_void(void) {}
inline uint32_t dev_never(uint32_t) { return 0xFFFFFFFF; }
inline uint32_t dev_never0(void) { return 0xFFFFFFFF; }
inline uint32_t dev_vblank(void)
{
    if (g_vblank_at == ~0ull) return 0xFFFFFFFF;
    // Gives the distance from the current count, so a vblank at 1005 seen from 1000 is 5 cycles
    // away. Once the count reaches 1005 the answer stays 0 until a test moves g_vblank_at. The
    // cast keeps 32 bits, so the distance must fit in them.
    return g_vblank_at > psx_cycle_count ? static_cast<uint32_t>(g_vblank_at - psx_cycle_count) : 0;
}

inline const PsxDeviceOps& test_ops()
{
    // Built once on first use and static, so the pointer SetUp installs stays valid across tests.
    // Entries not replaced here keep their defaults.
    static const PsxDeviceOps ops = [] {
        PsxDeviceOps o = k_psx_device_ops_default;
        o.sio_advance = dev_none;
        o.sio_cycles_to_irq = dev_never;
        o.cdrom_advance = dev_none;
        o.cdrom_cycles_to_irq = dev_never;
        o.dma_advance = dev_none;
        o.dma_cycles_to_internal_event = dev_never0;
        o.dma_cycles_to_deliverable_irq = dev_never;
        // Only the timer slot counts, so g_steps rises once per timer advance, not once per
        // device.
        o.timers_advance = dev_advance;
        o.timers_cycles_to_irq = dev_never;
        o.interrupts_advance_cycles = dev_none;
        o.interrupts_cycles_to_vblank = dev_vblank;
        o.spu_sample_event_service = dev_void;
        o.spu_sample_event_cycles_to_next = dev_never0;
        o.service_scheduled_events = dev_void;
        return o;
    }();
    return ops;
}

class CycleMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&g_ctx);
        psx_devices_install(&test_ops());
        psx_guest_cycle_scale_reset();
        g_vblank_at = ~0ull;
        g_steps = 0;
    }
    void TearDown() override
    {
        psx_guest_cycle_scale_reset();
        psx_devices_install(nullptr);
        // A count left above zero would hold later charges in the open batch.
        g_psx_cyc_bb_defer = 0;
        g_ls_replay_active = 0;
    }
};

}  // namespace cyctest
