/*
** plat_memory.h -- large zero-filled areas that cost memory only where they
** are written.
**
** An area is reserved without committing swap or RAM up front: pages become
** resident as they are first touched, so a ring of hundreds of megabytes
** that a run fills only partly costs only what it filled.  Any thread.
*/
#ifndef PLATFORM_PLAT_MEMORY_H
#define PLATFORM_PLAT_MEMORY_H

#include <cstddef>

/* A zero-filled area of bytes, or null when the address space refuses it. */
void* plat_reserve_zeroed(size_t bytes);

/* Makes the pages of an area resident ahead of their first write, leaving
** what they hold as it is, so a recorder's first pass over a large ring does
** not pay one page fault per page on its own thread.  Safe while other
** threads read and write the area.  Does nothing where the system cannot. */
void plat_prefault(void* area, size_t bytes);

/* Sets bytes at area to zero.  The whole pages inside a large area are
** swapped for fresh ones that arrive zeroed on their next touch, so clearing
** memory that was never written (a machine's RAM at start-up) faults in no
** page now, and a page the caller never uses again costs nothing at all.
** The area must be private memory of this process (static storage, the heap
** or an area reserved here) that no other thread uses meanwhile. */
void plat_zero_fill(void* area, size_t bytes);

/* Gives an area back (null is ignored); bytes as reserved. */
void plat_release(void* area, size_t bytes);

#endif
