// psx_devices.h - the device entry points the execution core calls: stepping
// and next-event queries for the guest clock, register access for the memory
// bus, and the DMA context the store path reads.
//
// The core reaches every device through one table, PsxDeviceOps, filled by
// default with the device modules' own functions (declared below). Tests swap
// the table to observe the stepping order and the I/O routing; nothing else
// changes it. Next-event queries take an I_MASK value (all ones asks for any
// event) and return guest cycles, all ones when nothing is scheduled.
// Emulation thread only.
#pragma once
#include <cstdint>

// Read stability, for loops that poll a register (psx_io_stable.h): each
// *_read_stable_until(address, synced) answers, from the device's state as
// stepped to cycle `synced`, the first cycle at which a read of the register
// may return another value or leave another trace than a read now, as long as
// nothing but the clock moves (no guest store, no host request); 0 when a
// read now already may (a read with an effect, a register that changes by
// itself). UINT64_MAX: not before a guest store. *_reads_skipped(address, n)
// counts what n such reads count.

//---- serial port ---------------------------------------------------------------------------------
void     sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t imask);
uint32_t sio_read(uint32_t address);
void     sio_write(uint32_t address, uint32_t value);
void     sio_tick(int32_t cycles);
void     sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
uint32_t sio_get_seq(void);
bool     sio_card_protocol_active(void);
bool     sio_tick_is_idle(void);   // a tick of 0 cycles (an I_STAT read's) would change nothing
uint64_t sio_read_stable_until(uint32_t address, uint64_t synced);
void     sio_reads_skipped(uint32_t address, uint64_t n);

//---- CD-ROM drive --------------------------------------------------------------------------------
void     cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t imask);
uint32_t cdrom_read(uint32_t address);                 // low byte significant
void     cdrom_write(uint32_t address, uint32_t value);
uint64_t cdrom_read_stable_until(uint32_t address, uint64_t synced);
void     cdrom_reads_skipped(uint32_t address, uint64_t synced, uint64_t first, uint32_t step,
                             uint64_t n);   // at first + i x step

//---- DMA controller ------------------------------------------------------------------------------
void     dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event(void);           // clock deadline horizon
uint32_t dma_cycles_to_deliverable_irq(uint32_t imask);
uint32_t dma_cycles_to_irq(uint32_t imask);
uint32_t dma_read(uint32_t address);
void     dma_write(uint32_t address, uint32_t value);
void     dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);  // lanes pre-shifted
uint64_t dma_read_stable_until(uint32_t address, uint64_t synced);
void     dma_reads_skipped(uint32_t address, uint64_t n);

// Context published while a DMA transfer moves words.
extern "C" int32_t g_dma_exec_depth;   // C linkage: the inline byte load reads it
extern uint32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

//---- root counters -------------------------------------------------------------------------------
void     timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t imask);
uint32_t timers_read(uint32_t address);
void     timers_write(uint32_t address, uint32_t value);
uint64_t timers_read_stable_until(uint32_t address, uint64_t synced);

//---- GPU -----------------------------------------------------------------------------------------
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void     gpu_set_gp0_source(uint32_t source);
void     gpu_write_gp0(uint32_t word);
void     gpu_write_gp1(uint32_t word);
uint64_t gpu_gpustat_stable_until(uint64_t synced);
void     gpu_gpustat_reads_skipped(uint64_t n);

//---- MDEC and SPU --------------------------------------------------------------------------------
uint32_t mdec_read(uint32_t address);
void     mdec_write(uint32_t address, uint32_t value);
uint32_t spu_read(uint32_t address);                   // u16 widened
void     spu_write(uint32_t address, uint32_t value);
uint32_t spu_ctrl_read(void);

//---- interrupt counter and the runtime's own events ----------------------------------------------
void     interrupts_advance_cycles(uint32_t cycles);
uint32_t interrupts_cycles_to_vblank(void);
void     interrupts_service_scheduled_events(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void     psx_spu_sample_event_service(void);

//---- the table -----------------------------------------------------------------------------------
// Stepping entries are called in this order: serial port, CD-ROM, DMA, root
// counters, interrupt counter, then the SPU sample event; the scheduled events
// (vblank) after each step.
struct PsxDeviceOps {
    void     (*sio_advance)(uint32_t);
    uint32_t (*sio_cycles_to_irq)(uint32_t);
    void     (*cdrom_advance)(uint32_t);
    uint32_t (*cdrom_cycles_to_irq)(uint32_t);
    void     (*dma_advance)(uint32_t);
    uint32_t (*dma_cycles_to_internal_event)(void);
    uint32_t (*dma_cycles_to_deliverable_irq)(uint32_t);
    void     (*timers_advance)(uint32_t);
    uint32_t (*timers_cycles_to_irq)(uint32_t);
    void     (*interrupts_advance_cycles)(uint32_t);
    uint32_t (*interrupts_cycles_to_vblank)(void);
    void     (*spu_sample_event_service)(void);
    uint32_t (*spu_sample_event_cycles_to_next)(void);
    void     (*service_scheduled_events)(void);

    uint32_t (*sio_read)(uint32_t);
    void     (*sio_write)(uint32_t, uint32_t);
    void     (*sio_tick)(int32_t);
    void     (*sio_card_handoff_on_imask)(uint32_t, uint32_t);
    uint32_t (*cdrom_read)(uint32_t);
    void     (*cdrom_write)(uint32_t, uint32_t);
    uint32_t (*dma_read)(uint32_t);
    void     (*dma_write)(uint32_t, uint32_t);
    void     (*dma_write_masked)(uint32_t, uint32_t, uint32_t);
    uint32_t (*timers_read)(uint32_t);
    void     (*timers_write)(uint32_t, uint32_t);
    uint32_t (*gpu_read_gpuread)(void);
    uint32_t (*gpu_read_gpustat)(void);
    void     (*gpu_set_gp0_source)(uint32_t);
    void     (*gpu_write_gp0)(uint32_t);
    void     (*gpu_write_gp1)(uint32_t);
    uint32_t (*mdec_read)(uint32_t);
    void     (*mdec_write)(uint32_t, uint32_t);
    uint32_t (*spu_read)(uint32_t);
    void     (*spu_write)(uint32_t, uint32_t);

    bool     (*sio_tick_is_idle)(void);
    uint64_t (*cdrom_read_stable_until)(uint32_t, uint64_t);
    void     (*cdrom_reads_skipped)(uint32_t, uint64_t, uint64_t, uint32_t, uint64_t);
    uint64_t (*dma_read_stable_until)(uint32_t, uint64_t);
    void     (*dma_reads_skipped)(uint32_t, uint64_t);
    uint64_t (*timers_read_stable_until)(uint32_t, uint64_t);
    uint64_t (*gpu_gpustat_stable_until)(uint64_t);
    void     (*gpu_gpustat_reads_skipped)(uint64_t);
    uint64_t (*sio_read_stable_until)(uint32_t, uint64_t);
    void     (*sio_reads_skipped)(uint32_t, uint64_t);
};

extern const PsxDeviceOps k_psx_device_ops_default;  // the device modules' functions
extern const PsxDeviceOps* g_psx_devices;            // the table in use; never null

// Installs ops (null restores the default). Returns the table that was in use.
const PsxDeviceOps* psx_devices_install(const PsxDeviceOps* ops);
