// debug_server_core.cpp - the side of the debug server that exists in every
// build: the registered CPU context, the host frame counter, the poll the
// runtime calls at its safe points and the status the fatal halt asks for.
//
// Nothing in this build starts the server, so it never listens: the poll
// only gives the starvation heartbeat and takes a pending exit request of the
// signal thread (one relaxed load when there is none), the status reports
// "not listening" on the default port with no error, and shutdown has nothing
// to stop. Emulation thread only.
#include "diag/diag_internal.h"
#include "psx_cpu.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
static constexpr int DEBUG_SERVER_PORT = 4370;   // the listener's default port
static CPUState* s_cpu;                           // the context start-up registered
CPUState* debug_cpu_ptr;
uint64_t s_frame_count;
uint32_t g_ram_read_watch_active;

void debug_server_poll(void)
{
    starvation_watchdog_heartbeat();
    diag_exit_poll();
}

void debug_server_shutdown(void) {}

void debug_server_get_status(int* listening, int* port, int* error)
{
    if (listening) *listening = 0;
    if (port) *port = DEBUG_SERVER_PORT;
    if (error) *error = 0;
}

int debug_server_is_connected(void) { return 0; }
uint64_t debug_server_get_tcp_stall_ms(void) { return 0; }
uint32_t debug_server_get_tcp_drops(void) { return 0; }

void debug_server_wait_if_paused(void) {}

int debug_server_set_cpu(CPUState* ctx)
{
    s_cpu = ctx;
    debug_cpu_ptr = ctx;
    diag_note_emulation_thread();
    return static_cast<int>(guest_cycle_profile_install());
}

uint32_t debug_guest_ra(void) { return s_cpu ? s_cpu->gpr[PSX_REG_RA] : 0; }
uint32_t debug_guest_sp(void) { return s_cpu ? s_cpu->gpr[PSX_REG_SP] : 0; }
