// Every hook and getter the other subsystems call in the diagnostics links
// to the diagnostics module's own definition: the address of each is taken,
// so a hook missing from the module fails the build of this test.
#include <gtest/gtest.h>

#include "psx_diag.h"

namespace {

// The real check happens at build time: a name missing from the header stops the compiler, and one
// that is declared but defined nowhere stops the linker. No hook is called, so the test needs no
// set-up and changes no state. It covers only what the array lists, so a new hook has to be added
// there to be checked.
TEST(DiagHooks, EveryHookTheRuntimeCallsLinks)
{
    // The casts bring functions and variables to one pointer type, so that both fit in a single
    // array. They also drop the signatures, so the test says nothing about whether callers pass
    // the right arguments. Each name has to stand for one function: the address of an overloaded
    // name cannot be cast this way without first choosing an overload. The groups only help the
    // reader; the order has no effect on the result.
    const void* const hooks[] = {
        // run report, handlers, fatal halt
        reinterpret_cast<const void*>(&psx_crash_trace_install_handlers),
        reinterpret_cast<const void*>(&psx_crash_trace_set_exit_origin),
        reinterpret_cast<const void*>(&psx_crash_trace_dump), reinterpret_cast<const void*>(&psx_fatal_halt),
        reinterpret_cast<const void*>(&crash_peek_guest), reinterpret_cast<const void*>(&g_psx_fatal_reason),
        // debug server and trace hooks
        reinterpret_cast<const void*>(&debug_server_poll), reinterpret_cast<const void*>(&debug_server_shutdown),
        reinterpret_cast<const void*>(&debug_server_get_status),
        reinterpret_cast<const void*>(&debug_server_wait_if_paused),
        reinterpret_cast<const void*>(&debug_server_set_cpu), reinterpret_cast<const void*>(&debug_cpu_ptr),
        reinterpret_cast<const void*>(&s_frame_count), reinterpret_cast<const void*>(&g_ram_read_watch_active),
        reinterpret_cast<const void*>(&debug_server_log_thread_event),
        reinterpret_cast<const void*>(&debug_server_log_restore_event),
        reinterpret_cast<const void*>(&debug_server_trace_dispatch),
        reinterpret_cast<const void*>(&debug_server_log_sio_write),
        reinterpret_cast<const void*>(&debug_server_trace_mmio_read),
        reinterpret_cast<const void*>(&debug_server_trace_mmio_write),
        reinterpret_cast<const void*>(&debug_server_set_mmio_write_observer),
        reinterpret_cast<const void*>(&debug_server_log_call_entry_fn),
        reinterpret_cast<const void*>(&debug_server_log_call_entry_cpu),
        reinterpret_cast<const void*>(&g_debug_fn_entry_hook),
        // dispatch rings
        reinterpret_cast<const void*>(&psx_unknown_dispatch_record),
        reinterpret_cast<const void*>(&crash_trace_dispatch_seq_get),
        reinterpret_cast<const void*>(&crash_trace_dispatch_ring_get),
        reinterpret_cast<const void*>(&psx_bioscall_record),
        // event ring, GPU timeline, device and parity traces, card recorders
        reinterpret_cast<const void*>(&event_ring_record), reinterpret_cast<const void*>(&event_ring_record_aux),
        reinterpret_cast<const void*>(&gpu_timeline_note), reinterpret_cast<const void*>(&device_trace_note),
        reinterpret_cast<const void*>(&parity_trace_is_armed), reinterpret_cast<const void*>(&parity_trace_record),
        reinterpret_cast<const void*>(&parity_trace_note_write), reinterpret_cast<const void*>(&parity_trace_config),
        reinterpret_cast<const void*>(&parity_trace_arm), reinterpret_cast<const void*>(&device_trace_arm),
        reinterpret_cast<const void*>(&parity_trace_arm_from_env),
        reinterpret_cast<const void*>(&card_data_writes_check), reinterpret_cast<const void*>(&card_data_writes_arm),
        reinterpret_cast<const void*>(&card_read_summary_record),
        // segment misses, cycle profile, starvation ring
        reinterpret_cast<const void*>(&psx_segment_miss_note),
        reinterpret_cast<const void*>(&psx_segment_miss_record_kind),
        reinterpret_cast<const void*>(&guest_cycle_profile_install), reinterpret_cast<const void*>(&gcp_record),
        reinterpret_cast<const void*>(&starvation_ring_record),
        reinterpret_cast<const void*>(&starvation_watchdog_check),
        reinterpret_cast<const void*>(&starvation_watchdog_heartbeat),
        reinterpret_cast<const void*>(&starvation_ring_reset),
        reinterpret_cast<const void*>(&starvation_ring_pc_sample),
    };
    // The loop puts the addresses to use. In an array that nothing reads, the compiler could drop
    // the entries together with their references, and the linker would then have nothing to
    // resolve. An ordinary definition never has a null address, so a null here would point to a
    // symbol that was allowed to stay undefined, such as a weak one.
    for (const void* h : hooks) EXPECT_NE(h, nullptr);
}

}  // namespace
