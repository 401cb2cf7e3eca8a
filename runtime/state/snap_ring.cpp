// snap_ring.cpp - the tick-keyed snapshot ring (see snap_ring.h).
//
// A flat array of slots searched linearly: at most 512 slots, and every
// operation is rare next to the snapshot it moves, so no index is kept.
#include "state/snap_ring.h"

#include <cstdlib>

// Keeps owned snapshot buffers in a fixed array of slots, each looked up by scanning for its tick.
// Storing replaces the tick's own slot, takes a free one, or evicts the smallest tick when all are
// taken; saving and loading wrap this with the user's callbacks. The count of used slots has to
// match the occupied flags, because storing relies on it to know that a free slot exists. The next
// index only says where that search begins, so dropping leaves it alone.
struct RbeSnapSlot {
    uint32_t occupied;
    uint32_t tick;
    uint8_t* data;   // owned
    uint64_t size;
};

struct RbeSnapRing {
    RbeSnapSlot* slots;   // owned, capacity entries
    uint32_t     capacity;
    uint32_t     used;
    uint32_t     next;    // where the search for a free slot starts
};

// Zeroing the slot after the free makes a repeated call harmless, so clearing can run it over
// empty slots too.
static void slot_free(RbeSnapSlot* s)
{
    std::free(s->data);
    *s = RbeSnapSlot{};
}

// Returns the slot's index or -1. The occupied test is needed because an empty slot reads as tick
// 0 and would otherwise match a lookup of tick 0.
static int find(const RbeSnapRing* ring, uint32_t tick)
{
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].occupied && ring->slots[i].tick == tick) return static_cast<int>(i);
    return -1;
}

RbeSnapRing* rbe_snap_ring_create(uint32_t capacity)
{
    if (capacity == 0) capacity = RBE_SNAP_RING_DEFAULT;
    if (capacity > RBE_SNAP_RING_MAX) capacity = RBE_SNAP_RING_MAX;
    RbeSnapRing* ring = static_cast<RbeSnapRing*>(std::calloc(1, sizeof *ring));
    if (ring == nullptr) return nullptr;
    // Zeroed slots start unoccupied with null data, so the first store into one frees nothing.
    ring->slots = static_cast<RbeSnapSlot*>(std::calloc(capacity, sizeof *ring->slots));
    if (ring->slots == nullptr) {
        std::free(ring);
        return nullptr;
    }
    ring->capacity = capacity;
    return ring;
}

void rbe_snap_ring_clear(RbeSnapRing* ring)
{
    if (ring == nullptr) return;
    for (uint32_t i = 0; i < ring->capacity; i++) slot_free(&ring->slots[i]);
    ring->used = 0;
    ring->next = 0;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring)
{
    if (ring == nullptr) return;
    rbe_snap_ring_clear(ring);
    std::free(ring->slots);
    std::free(ring);
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) { return ring != nullptr ? ring->capacity : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) { return ring != nullptr ? ring->used : 0; }
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) { return ring != nullptr && find(ring, tick) >= 0; }

int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, size_t size)
{
    if (ring == nullptr || data == nullptr || size == 0 || ring->capacity == 0) return 0;
    int at = find(ring, tick);
    // A free slot is certain here, so the loop leaves at valid. With capacity 4, next 3 and slot 3
    // occupied, k = 1 gives (3 + 1) % 4 = 0; if slot 0 is free it is taken and next becomes 1.
    if (at < 0 && ring->used < ring->capacity) {
        for (uint32_t k = 0; k < ring->capacity && at < 0; k++) {
            const uint32_t i = (ring->next + k) % ring->capacity;
            if (!ring->slots[i].occupied) at = static_cast<int>(i);
        }
        ring->used++;
        ring->next = (static_cast<uint32_t>(at) + 1) % ring->capacity;
    } else if (at < 0) {
        // Full: the oldest tick makes room.
        at = 0;
        // Every slot is occupied in this branch, so ticks are compared without testing the flag.
        // The new tick is not compared: with 10, 11 and 12 in a full ring, storing 5 evicts 10.
        for (uint32_t i = 1; i < ring->capacity; i++)
            if (ring->slots[i].tick < ring->slots[at].tick) at = static_cast<int>(i);
        ring->next = (static_cast<uint32_t>(at) + 1) % ring->capacity;
    }
    RbeSnapSlot* s = &ring->slots[at];
    // Releases the replaced or evicted buffer. The caller must not pass the buffer this slot
    // already holds, since it would be freed here and then kept.
    std::free(s->data);
    s->occupied = 1;
    s->tick = tick;
    s->data = data;
    s->size = size;
    return 1;
}

// The pointer is good until the tick is replaced, evicted, dropped or cleared.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, size_t* out_size)
{
    const int at = ring != nullptr ? find(ring, tick) : -1;
    if (out_size != nullptr) *out_size = at >= 0 ? static_cast<size_t>(ring->slots[at].size) : 0;
    return at >= 0 ? ring->slots[at].data : nullptr;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb)
{
    if (ring == nullptr || cb == nullptr || cb->save == nullptr) return 0;
    // Starting from null lets a callback that fails without setting it go through the free below.
    uint8_t* data = nullptr;
    size_t size = 0;
    const int ok = cb->save(cb->user, tick, &data, &size);
    // Whatever the callback handed over and the ring did not take is freed here.
    if (ok == 0 || data == nullptr || size == 0 || !rbe_snap_ring_store(ring, tick, data, size)) {
        std::free(data);
        return 0;
    }
    return 1;
}

// A 0 can mean an absent tick or the callback's own result; callers that must tell them apart can
// ask rbe_snap_ring_has first.
int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* cb)
{
    if (ring == nullptr || cb == nullptr || cb->load == nullptr || ring->used == 0) return 0;
    const int at = find(ring, tick);
    if (at < 0 || ring->slots[at].data == nullptr || ring->slots[at].size == 0) return 0;
    return cb->load(cb->user, tick, ring->slots[at].data, static_cast<size_t>(ring->slots[at].size));
}

static void drop_slot(RbeSnapRing* ring, uint32_t i)
{
    slot_free(&ring->slots[i]);
    if (ring->used > 0) ring->used--;
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick)
{
    const int at = ring != nullptr ? find(ring, tick) : -1;
    if (at < 0) return 0;
    drop_slot(ring, static_cast<uint32_t>(at));
    return 1;
}

// The given tick itself stays: with 5, 6 and 7 stored, dropping after 5 frees 6 and 7 and returns
// 2.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick)
{
    if (ring == nullptr) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < ring->capacity; i++)
        if (ring->slots[i].occupied && ring->slots[i].tick > tick) {
            drop_slot(ring, i);
            n++;
        }
    return n;
}

static uint32_t extreme_tick(const RbeSnapRing* ring, bool newest)
{
    if (ring == nullptr) return 0;
    // Marks that a first tick was taken, so the initial 0 does not win the search for the
    // smallest. A returned 0 may also be a stored tick 0; the count tells the two apart.
    bool any = false;
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->capacity; i++) {
        const RbeSnapSlot& s = ring->slots[i];
        if (!s.occupied) continue;
        if (!any || (newest ? s.tick > t : s.tick < t)) t = s.tick;
        any = true;
    }
    return t;
}
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) { return extreme_tick(ring, false); }
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) { return extreme_tick(ring, true); }
