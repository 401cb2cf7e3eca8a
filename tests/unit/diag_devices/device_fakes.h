// device_fakes.h - the device rings the device command tests fill in place
// of the devices' own (linked before the runtime with -z muldefs), a guest
// memory image for the event-control-block walk, a scanline filter behind
// a host services table, and the request runner with a small JSON check.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "devices/dma.h"
#include "devices/sio.h"
#include "disc/cdrom.h"
#include "psx_memory.h"

struct DeviceFakes {
    std::vector<PsxCdromTraceEntry> cd_trace;            // CDROM_TRACE_ENTRIES slots once filled
    uint64_t cd_trace_total;
    std::vector<PsxCdromCommandEntry> cd_commands;
    uint64_t cd_command_total;
    std::vector<PsxCdromSectorEntry> cd_sectors;
    uint64_t cd_sector_total;
    std::vector<PsxCdromDmaHistoryEntry> dma_cd;
    uint64_t dma_cd_total;

    std::vector<SioByteTraceRecord> sio_trace;           // SIO_TRACE_RING slots once filled
    uint32_t sio_trace_total;
    std::vector<SioIrqRecord> sio_irq;
    uint32_t sio_irq_total;
    std::vector<SioCardTxnRecord> txns;                  // SIO_CARD_TXN_RING slots once filled
    uint32_t txn_closed;
    bool txn_open;
    SioCardTxnRecord txn_live;
    SioCardHandoffEvent handoff[256];
    uint32_t handoff_total;

    uint8_t card[2][131072];
    bool card_present[2];
    std::string card_path[2];

    std::vector<PsxImaskTraceEntry> imask;               // PSX_IMASK_TRACE_ENTRIES slots once filled
    uint32_t imask_total;

    uint8_t ram[0x200000];                               // guest RAM as psx_read_byte sees it

    int scan_on;
    float scan_strength;
    int scan_sets;
};
extern DeviceFakes* g_dev;
void device_fakes_reset(void);   // everything empty, the fake host services registered

// Helpers that fill the rings the way the devices do (record s in slot s mod size).
void fake_cd_trace(uint64_t total, uint32_t frame_of_seq_divisor);
void fake_sio_trace(uint32_t total);
void fake_sio_irq(uint32_t total, uint8_t src_of_odd, uint8_t src_of_even, uint32_t byte_seq_step);
void fake_put_word(uint32_t address, uint32_t value);   // into the guest RAM image

// Runs one request line; the reply lines joined (line feeds removed).
std::string dev_run(const std::string& line);
// True when text is one JSON value (objects, arrays, strings, numbers, literals).
bool json_parses(const std::string& text);
