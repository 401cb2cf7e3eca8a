// psx_mods.h - the hooks of the mod runtime that the dispatcher consults:
// guest-function replacements, function overrides and the function-entry
// context the scheduler clears at every escape.
//
// With nothing armed every hook is a null pointer or a zero count and the
// dispatcher runs the guest's own code. Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

// Non-zero when an override ran the called function (the dispatcher then
// continues at $ra).
extern int (*g_psx_func_override_hook)(CPUState* ctx, uint32_t phys);
extern uint32_t g_psx_mod_guest_functions;   // armed replacements; 0 skips the lookup
// True when a plug-in's host replacement ran for the address (it set pc).
bool psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t address);

// The mod runtime's function-entry context (32 bytes).
struct PsxModFunctionEntryContext {
    uint8_t bytes[32];
};
void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext* out);
void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext* in);
