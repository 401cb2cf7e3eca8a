// psx_counter.h - counters the emulation thread advances while other threads
// (the freeze watchdog) read them: each advance is a relaxed atomic store of
// the new value, so a reader's relaxed atomic load sees a whole word, never
// a torn one, and neither side is a data race. The owner is the only writer,
// so its own plain read of the old value needs no atomic.
#pragma once
#include <atomic>

template <class T> inline void psx_counter_add(T& counter, T n)
{
    std::atomic_ref<T>(counter).store(counter + n, std::memory_order_relaxed);
}

template <class T> inline void psx_counter_set(T& counter, T value)
{
    std::atomic_ref<T>(counter).store(value, std::memory_order_relaxed);
}

template <class T> inline T psx_counter_read(T& counter)
{
    return std::atomic_ref<T>(counter).load(std::memory_order_relaxed);
}
