// sio_test_support.cpp - the execution-core symbols the serial port reads: the
// guest clock, the interrupt controller's raise (recorded for the tests), the
// exception flag, COP0 SR, guest RAM and the current-function and store-pc
// words, and the diagnostics it reports to. The tests set them directly.
#include <cstdint>

#include "psx_interrupts.h"
#include "psx_memory.h"
#include "sio_test_util.h"

uint64_t psx_cycle_count;
extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count; }   // no batch in these tests
uint32_t i_stat;
uint32_t i_mask;
uint8_t* g_psx_ram;
uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;

SioTestIrqLog g_test_irqs;

void psx_irq_raise(uint32_t line, uint32_t detail)
{
    i_stat |= 1u << line;
    ++g_test_irqs.count;
    g_test_irqs.last_line = line;
    g_test_irqs.last_detail = detail;
}

uint32_t psx_get_in_exception(void) { return 0; }
uint32_t memory_get_sr(void) { return 0; }

// The diagnostics the serial port reports to: nothing recorded, no debug server.
void debug_server_poll(void) {}
int  debug_server_listening(void) { return 0; }
void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}
void card_data_writes_arm(uint8_t, int32_t, int32_t, uint32_t) {}
void card_read_summary_record(uint32_t, uint8_t, uint16_t, uint8_t, uint32_t, const uint8_t*) {}
