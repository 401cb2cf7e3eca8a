// A BIOS table of small test functions shared by the scheduler and trap tests.
#pragma once
#include "../core_support/core_machine.h"

extern CPUState g_ctx;
extern uint32_t g_order[16];   // keys of the test functions in the order they ran
extern int g_norder;

void sched_reset();
// Lays out a kernel process block and a TCB array of four entries in RAM and
// returns the address of TCB i.
uint32_t sched_tcb(uint32_t i);
void sched_set_tcb(uint32_t tcb, uint32_t status, uint32_t pc);
