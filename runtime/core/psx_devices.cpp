// psx_devices.cpp - the device table through which the clock and the bus reach
// the device models.
#include "psx_devices.h"

// Entries are matched to the members of PsxDeviceOps by position alone, so a new or moved member
// needs the same change here; swapping two neighbours of the same signature would still compile.
const PsxDeviceOps k_psx_device_ops_default = {
    sio_advance, sio_cycles_to_irq,
    cdrom_advance, cdrom_cycles_to_irq,
    dma_advance, dma_cycles_to_internal_event, dma_cycles_to_deliverable_irq,
    timers_advance, timers_cycles_to_irq,
    interrupts_advance_cycles, interrupts_cycles_to_vblank,
    psx_spu_sample_event_service, psx_spu_sample_event_cycles_to_next,
    interrupts_service_scheduled_events,
    sio_read, sio_write, sio_tick, sio_card_handoff_on_imask,
    cdrom_read, cdrom_write,
    dma_read, dma_write, dma_write_masked,
    timers_read, timers_write,
    gpu_read_gpuread, gpu_read_gpustat, gpu_set_gp0_source, gpu_write_gp0, gpu_write_gp1,
    mdec_read, mdec_write,
    spu_read, spu_write,
    sio_tick_is_idle,
    cdrom_read_stable_until, cdrom_reads_skipped,
    dma_read_stable_until, dma_reads_skipped,
    timers_read_stable_until,
    gpu_gpustat_stable_until, gpu_gpustat_reads_skipped,
    sio_read_stable_until, sio_reads_skipped,
};

// Constant-initialized, so it already points at the default table before any dynamic initializer
// runs.
const PsxDeviceOps* g_psx_devices = &k_psx_device_ops_default;

// Keeps the pointer, not a copy, so ops must outlive its installation. Passing the returned table
// back later undoes the swap.
const PsxDeviceOps* psx_devices_install(const PsxDeviceOps* ops)
{
    const PsxDeviceOps* old = g_psx_devices;
    // Null selects the default table, so this never leaves the pointer null.
    g_psx_devices = ops ? ops : &k_psx_device_ops_default;
    return old;
}
