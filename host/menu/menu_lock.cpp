// menu_lock.cpp - ranked mutexes for the in-game menu's lock order.
#include "menu/menu_lock.h"

#include <cstdio>
#include <cstdlib>

#ifndef NDEBUG
// Bit r set: the thread holds a lock of rank r.
static thread_local unsigned t_held_ranks;
#endif

void MenuLock::lock()
{
#ifndef NDEBUG
    if ((t_held_ranks >> rank) != 0) {
        std::fprintf(stderr, "vandrosel: menu lock of rank %d taken while holding rank %d (order: provider, "
                             "mailbox, video resolution)\n", rank, menu_lock_held_rank());
        std::abort();
    }
#endif
    mu.lock();
#ifndef NDEBUG
    t_held_ranks |= 1u << rank;
#endif
}

void MenuLock::unlock()
{
#ifndef NDEBUG
    t_held_ranks &= ~(1u << rank);
#endif
    mu.unlock();
}

int menu_lock_held_rank(void)
{
#ifndef NDEBUG
    for (int r = 31; r > 0; r--)
        if ((t_held_ranks >> r) & 1u) return r;
#endif
    return 0;
}
