// card_recorders.cpp - the memory-card recorders: the summary of the first
// 32 completed card reads, and the data-write watch that finds where the
// guest stores the bytes it reads from a card.
//
// The watch is one-shot and keyed by value: each card data byte the guest
// reads arms it (replacing an arming that has not matched), and the next
// guest store whose low byte equals that byte is recorded and disarms it.
// Its disarmed path on the store hook is one flag test. Both tables are
// static (1.5 KiB and 160 KiB); emulation thread only.
#include <cstring>

#include "psx_cpu.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
static PsxCardReadSummary s_summary[PSX_CARD_READ_SUMMARY];
static uint32_t s_summary_count;
static uint64_t s_summary_seq;

struct CardWatch {
    int32_t  armed;
    uint8_t  value, idx, slot;
    uint16_t state;
};
static CardWatch s_watch;
static PsxCardDataWrite s_writes[PSX_CARD_DATA_WRITES];
static uint32_t s_writes_head;   // next slot, 0..4,095
static uint64_t s_writes_seq;

//---- read summary --------------------------------------------------------------------------------
void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t data_idx,
                              const uint8_t* data)
{
    if (s_summary_count >= PSX_CARD_READ_SUMMARY) return;
    PsxCardReadSummary& r = s_summary[s_summary_count];
    r = PsxCardReadSummary{};
    r.seq = s_summary_seq++;
    r.cyc = psx_get_cycle_count();
    r.current_func = g_debug_current_func_addr;
    r.last_store_pc = g_debug_last_store_pc;
    r.slot = static_cast<uint8_t>(slot);
    r.cmd = command;
    r.sector = sector;
    r.checksum = checksum;
    r.data_idx = static_cast<uint8_t>(data_idx);
    if (data != nullptr) std::memcpy(r.data_peek, data, sizeof r.data_peek);
    ++s_summary_count;
}

void card_read_summary_set_dest(uint32_t address)
{
    if (s_summary_count != 0) s_summary[s_summary_count - 1].dest_ram = address;
}

uint32_t card_read_summary_get(const PsxCardReadSummary** table)
{
    if (table != nullptr) *table = s_summary;
    return s_summary_count;
}

void card_read_summary_reset(void)
{
    std::memset(s_summary, 0, sizeof s_summary);
    s_summary_count = 0;
    s_summary_seq = 0;
}

//---- data-write watch ----------------------------------------------------------------------------
void card_data_writes_arm(uint8_t byte, int32_t card_state, int32_t data_index, uint32_t slot)
{
    s_watch = {1, byte, static_cast<uint8_t>(data_index), static_cast<uint8_t>(slot),
               static_cast<uint16_t>(card_state)};
    psx_store_watch_publish(PSX_STORE_WATCH_CARD, 1);
}

int card_data_writes_check(uint32_t phys, uint32_t value, uint32_t width)
{
    if (!s_watch.armed || static_cast<uint8_t>(value) != s_watch.value) return 0;
    PsxCardDataWrite& w = s_writes[s_writes_head];
    w.seq = s_writes_seq++;
    w.cyc = psx_get_cycle_count();
    w.addr = phys;
    w.store_pc = g_debug_last_store_pc;
    w.func = g_debug_current_func_addr;
    w.value = value;
    w.mc_state = s_watch.state;
    w.mc_idx = s_watch.idx;
    w.width = static_cast<uint8_t>(width);
    w.slot = s_watch.slot;
    s_watch.armed = 0;
    psx_store_watch_publish(PSX_STORE_WATCH_CARD, 0);
    s_writes_head = (s_writes_head + 1) % PSX_CARD_DATA_WRITES;
    return 1;
}

uint32_t card_data_writes_get(const PsxCardDataWrite** ring, uint64_t* total, uint32_t* head)
{
    if (ring != nullptr) *ring = s_writes;
    if (total != nullptr) *total = s_writes_seq;
    if (head != nullptr) *head = s_writes_head;
    return s_writes_seq < PSX_CARD_DATA_WRITES ? static_cast<uint32_t>(s_writes_seq) : PSX_CARD_DATA_WRITES;
}

void card_data_writes_reset(void)
{
    std::memset(s_writes, 0, sizeof s_writes);
    s_writes_seq = 0;
    s_writes_head = 0;
    s_watch = CardWatch{};
    psx_store_watch_publish(PSX_STORE_WATCH_CARD, 0);
}
