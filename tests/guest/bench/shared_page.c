/*
 * shared_page.c - the CPU-bound benchmark with its array on its code's page
 * (see main.c).
 */
#define BENCH_SHARED_PAGE 1
#include "main.c"
