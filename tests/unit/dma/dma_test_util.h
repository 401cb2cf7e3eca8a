// dma_test_util.h - a machine for the DMA tests: the execution core's memory,
// clock and interrupt controller, quiet neighbouring devices, and a device
// table of fakes that feed and record every channel (GP0 words with their
// source addresses, MDEC readiness and output, a CD-ROM FIFO, SPU words).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "../core_support/core_machine.h"
#include "devices/dma.h"
#include "devices/dma_gpu_ll.h"

namespace dmatest {

struct Fakes {
    std::vector<std::pair<uint32_t, uint32_t>> gp0;   // {source, word}
    uint32_t pending_source = 0xFFFFFFFF;
    uint32_t gpuread_next = 0x1000;                 // GPUREAD answers 0x1000, 0x1001, ...
    std::vector<uint32_t> ll_nodes;                 // word counts handed to the GPU's node hook
    int ws_begin = 0, ws_end = 0;
    std::vector<uint32_t> ws_prepass;
    std::vector<int32_t> ws_rank;

    bool mdec_in_ready = true;
    std::vector<uint32_t> mdec_in;                  // words taken by the MDEC
    uint32_t mdec_in_max_run = 0xFFFFFFFF;          // words the MDEC takes per call
    std::deque<uint32_t> mdec_out;                  // decoded words waiting
    std::vector<std::pair<uint32_t, uint32_t>> mdec_starts, mdec_ends;   // {channel, address}

    bool cd_ready = false;
    uint32_t cd_next = 0xCD000000;                  // FIFO words 0xCD000000, 0xCD000001, ...
    int32_t cd_sector_words = 512;
    int32_t cd_lba = -1;
    std::vector<std::pair<uint32_t, uint32_t>> overlay_on;   // {address, length}

    std::vector<uint32_t> spu_in;
    uint32_t spu_next = 0x5A000000;
};

inline Fakes& fakes()
{
    static Fakes f;
    return f;
}

inline DmaDeviceOps fake_ops()
{
    DmaDeviceOps o{};
    o.mdec_write_ready = [] { return fakes().mdec_in_ready ? 1 : 0; };
    o.mdec_read_ready = [] { return fakes().mdec_out.empty() ? 0 : 1; };
    o.mdec_write_words = [](const uint32_t* w, uint32_t n) {
        const uint32_t take = n < fakes().mdec_in_max_run ? n : fakes().mdec_in_max_run;
        for (uint32_t i = 0; i < take; ++i) fakes().mdec_in.push_back(w[i]);
        return take;
    };
    o.mdec_write_word = [](uint32_t w) { fakes().mdec_in.push_back(w); };
    o.mdec_read_word = [] {
        if (fakes().mdec_out.empty()) return 0u;
        const uint32_t w = fakes().mdec_out.front();
        fakes().mdec_out.pop_front();
        return w;
    };
    o.mdec_in_start = [](uint32_t a) { fakes().mdec_starts.push_back({0, a}); };
    o.mdec_in_end = [](uint32_t a, uint32_t) { fakes().mdec_ends.push_back({0, a}); };
    o.mdec_out_start = [](uint32_t a) { fakes().mdec_starts.push_back({1, a}); };
    o.mdec_out_end = [](uint32_t a, uint32_t) { fakes().mdec_ends.push_back({1, a}); };
    o.gpu_set_gp0_source = [](uint32_t a) { fakes().pending_source = a; };
    o.gpu_write_gp0 = [](uint32_t w) {
        fakes().gp0.push_back({fakes().pending_source, w});
        fakes().pending_source = 0xFFFFFFFF;
    };
    o.gpu_read_gpuread = [] { return fakes().gpuread_next++; };
    o.gpu_linked_list_node = [](uint32_t, uint32_t words) { fakes().ll_nodes.push_back(words); };
    o.ws_begin_linked_list = [] { ++fakes().ws_begin; };
    o.ws_end_linked_list = [] { ++fakes().ws_end; };
    o.ws_prepass_linked_list = [](uint32_t a) { fakes().ws_prepass.push_back(a); };
    o.ws_restore_linked_list_rank = [](int32_t r) { fakes().ws_rank.push_back(r); };
    o.ws_validate_linked_list_header = [](uint32_t, uint32_t) {};
    o.ws_validate_linked_list_node = [](uint32_t, uint32_t) {};
    o.cdrom_dma_ready = [] { return fakes().cd_ready; };
    o.cdrom_dma_read = [] { return fakes().cd_next++; };
    o.cdrom_sector_word_count = [] { return fakes().cd_sector_words; };
    o.cdrom_setloc_lba = [] { return fakes().cd_lba; };
    o.cdrom_debug = [](DmaCdromDebugInfo* out) { *out = DmaCdromDebugInfo{}; };
    o.spu_dma_write = [](uint32_t w) { fakes().spu_in.push_back(w); };
    o.spu_dma_read = [] { return fakes().spu_next++; };
    o.mark_executable_range = [](uint32_t, uint32_t) {};
    o.overlay_before_dma = [](uint32_t, uint32_t) {};
    o.overlay_on_dma = [](uint32_t a, uint32_t n, const uint8_t*) { fakes().overlay_on.push_back({a, n}); };
    return o;
}

// The core's device table with only the DMA controller live: the other
// devices neither advance nor schedule anything.
inline PsxDeviceOps quiet_devices()
{
    PsxDeviceOps ops = k_psx_device_ops_default;
    ops.sio_advance = [](uint32_t) {};
    ops.sio_cycles_to_irq = [](uint32_t) { return 0xFFFFFFFFu; };
    ops.cdrom_advance = [](uint32_t) {};
    ops.cdrom_cycles_to_irq = [](uint32_t) { return 0xFFFFFFFFu; };
    ops.timers_advance = [](uint32_t) {};
    ops.timers_cycles_to_irq = [](uint32_t) { return 0xFFFFFFFFu; };
    ops.interrupts_advance_cycles = [](uint32_t) {};
    ops.interrupts_cycles_to_vblank = [] { return 0xFFFFFFFFu; };
    ops.spu_sample_event_service = [] {};
    ops.spu_sample_event_cycles_to_next = [] { return 0xFFFFFFFFu; };
    ops.service_scheduled_events = [] {};
    return ops;
}

inline const DmaDeviceOps k_fake_ops = fake_ops();
inline const PsxDeviceOps k_quiet_devices = quiet_devices();

inline constexpr uint32_t MADR(uint32_t ch) { return DMA_REG_BASE + 0x10 * ch; }
inline constexpr uint32_t BCR(uint32_t ch) { return DMA_REG_BASE + 0x10 * ch + 4; }
inline constexpr uint32_t CHCR(uint32_t ch) { return DMA_REG_BASE + 0x10 * ch + 8; }

inline constexpr uint32_t kStart = DMA_CHCR_START;
inline constexpr uint32_t kFromRam = DMA_CHCR_FROM_RAM;
inline constexpr uint32_t kBlock = 1u << 9;
inline constexpr uint32_t kList = 2u << 9;

// The interrupt controller keeps a pointer to the context's Cause word across
// tests, so the context lives as long as the process.
inline CPUState& machine_ctx()
{
    static CPUState ctx{};
    return ctx;
}

class DmaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_machine_reset(&machine_ctx());
        psx_devices_install(&k_quiet_devices);
        fakes() = Fakes{};
        dma_install_device_ops(&k_fake_ops);
        dma_init();
        i_stat = 0;
        i_mask = 0;
    }
    void TearDown() override
    {
        dma_install_device_ops(nullptr);
        psx_devices_install(nullptr);
        g_psx_render_pass_active = 0;
        g_psx_guest_time_frozen = 0;
    }

    // Starts channel ch with the given registers (DPCR enables every channel
    // unless the test changed it).
    static void start(uint32_t ch, uint32_t madr, uint32_t bcr, uint32_t chcr)
    {
        dma_write(MADR(ch), madr);
        dma_write(BCR(ch), bcr);
        dma_write(CHCR(ch), chcr | kStart);
    }
    static void enable_all() { dma_write(DMA_REG_DPCR, 0x0FFFFFFF); }
    static uint32_t chcr(uint32_t ch) { return dma_read(CHCR(ch)); }
    static bool irq3() { return (i_stat & 8) != 0; }
};

}  // namespace dmatest
