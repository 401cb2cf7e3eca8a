/*
** plat_usage.h -- what this process has cost the system so far: its page
** faults and the bytes it has read, for the host's per-frame stamps.
**
** Both counters only grow.  Either reads 0 when the system will not tell.
** Any thread may call them; neither allocates or blocks on a lock.
*/
#ifndef PLATFORM_PLAT_USAGE_H
#define PLATFORM_PLAT_USAGE_H

#include <cstdint>

/* Page faults of the whole process, minor and major together. */
uint64_t plat_usage_page_faults(void);

/* Bytes the process has read through system calls (files, pipes, sockets),
** cached or not. */
uint64_t plat_usage_read_bytes(void);

#endif
