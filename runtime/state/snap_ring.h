// snap_ring.h - a fixed-capacity store of opaque snapshot buffers keyed by a
// 32-bit tick (a frame counter its user chooses). Rewind keeps its history
// in one; the lookup by callback, single-tick drop and the oldest and
// newest tick serve a rollback engine.
//
// Ownership: the ring owns a buffer from the moment rbe_snap_ring_store
// returns 1 and frees it when it is replaced, dropped or cleared. When store
// returns 0 the caller still owns the buffer and frees it. Buffers are
// std::malloc'd. At most one slot holds a given tick. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t RBE_SNAP_RING_MAX = 512;
inline constexpr uint32_t RBE_SNAP_RING_DEFAULT = 40;   // a requested capacity of 0

struct RbeSnapRing;

// Save: hands over a newly allocated buffer (non-zero on success). Load:
// receives the stored buffer (still the ring's) and returns its own result.
struct RbeSnapCallbacks {
    void* user;
    int (*save)(void* user, uint32_t tick, uint8_t** out, size_t* out_size);
    int (*load)(void* user, uint32_t tick, const uint8_t* data, size_t size);
};

RbeSnapRing* rbe_snap_ring_create(uint32_t capacity);   // null when out of memory
void rbe_snap_ring_destroy(RbeSnapRing* ring);           // null is ignored
void rbe_snap_ring_clear(RbeSnapRing* ring);

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);   // capacity, 0 for null
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);   // occupied slots, 0 for null
int      rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);

// 1: the ring owns data now (replacing the tick's old buffer or evicting the
// smallest tick when full). 0 (null ring or buffer, size 0): data stays the caller's.
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, size_t size);
// The stored buffer (still the ring's) and its size; null and 0 when absent.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, size_t* out_size);

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb);
int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb);

int      rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);    // 1 when it was there
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);   // how many ticks > tick were freed
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);           // 0 when empty
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);           // 0 when empty
