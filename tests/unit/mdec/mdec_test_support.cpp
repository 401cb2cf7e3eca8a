// mdec_test_support.cpp - the two execution-core symbols the MDEC reads: the
// guest clock, which the tests set directly, and the fatal stop, which writes
// its message and exits with code 1 as the core's does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "psx_diag.h"

uint64_t psx_cycle_count;

void psx_fatal_halt(const char* message)
{
    std::fprintf(stderr, "vandrosel runtime: FATAL: %s\n", message ? message : "(no message)");
    std::fflush(stderr);
    std::exit(1);
}
