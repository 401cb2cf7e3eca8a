// standin_gp0.cpp - the GP0 port until the GP0 command path exists: the
// source address of the next word is remembered as the command path will
// need it, and the words themselves are counted and dropped (no command is
// collected or executed). The GP0 command path replaces this file.
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"

uint64_t g_gpu_gp0_words_dropped;   // diagnostics of the stand-in only

void gpu_set_gp0_source(uint32_t source) { g_gpu.gp0_next_source_addr = source; }

void gpu_write_gp0(uint32_t) { ++g_gpu_gp0_words_dropped; }
