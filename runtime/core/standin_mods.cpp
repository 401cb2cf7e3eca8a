// standin_mods.cpp - neutral stand-in for the mod runtime as the dispatcher
// sees it: nothing armed (no replacements, no overrides) and an empty
// function-entry context. The mod runtime replaces this file.
#include <cstring>

#include "psx_mods.h"

int (*g_psx_func_override_hook)(CPUState*, uint32_t);
uint32_t g_psx_mod_guest_functions;

bool psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return false; }

static PsxModFunctionEntryContext s_entry_ctx;

void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext* out)
{
    if (out) *out = s_entry_ctx;
}

void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext* in)
{
    if (in) s_entry_ctx = *in;
    else std::memset(&s_entry_ctx, 0, sizeof s_entry_ctx);
}
