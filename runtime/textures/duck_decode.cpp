// duck_decode.cpp - the decode cache of an XXH3-named pack: replacement
// images decoded by the pack's worker and held for the session, keyed by
// the replacement's id.
//
// Design notes
//  (1) A request never waits for a decode: it queues the id (at most 32
//      waiting) and answers "not yet"; the worker (duck_worker.cpp) decodes
//      and marks the entry ready or failed; later requests see that.
//  (2) Views share the image (std::shared_ptr, whose count is atomic), so
//      a view stays valid after eviction and after the pack is gone, and may
//      be released on any thread.
//  (3) Two eviction rules: by count, when 512 entries that are not
//      preloaded pile up (a request evicts the least recently used ready or
//      failed one), and by bytes (the worker and a budget change evict
//      ready images until decoded_bytes fits). Preloaded entries are never
//      evicted. Ties go to the first entry in the table's (id) order.
//  (4) Every access to the worker block takes its mutex; the pack's entries
//      are read without it, since they never change after opening.
#include <new>

#include "textures/duck_internal.h"

using namespace duckpack;

namespace {

constexpr size_t DECODE_QUEUE_MAX = 32;
constexpr uint64_t DECODE_TABLE_TRIM = 512;

// The least recently used entry that pred allows, or end.
template <typename Pred>
std::map<uint64_t, Decode>::iterator least_recent(std::map<uint64_t, Decode>& table, Pred pred)
{
    auto best = table.end();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (pred(it->second) && (best == table.end() || it->second.last_use < best->second.last_use)) best = it;
    return best;
}

}  // namespace

namespace duckpack {

// Evicts ready images that are not preloaded, least recently used first,
// while decoded_bytes + incoming exceeds the budget; the caller holds the
// mutex. Each eviction counts.
void evict_for(Worker& w, uint64_t incoming, uint64_t limit)
{
    while (w.decoded_bytes + incoming > limit) {
        const auto victim = least_recent(w.decodes, [](const Decode& d) { return d.state == DECODE_READY && !d.preloaded; });
        if (victim == w.decodes.end()) return;
        w.decoded_bytes -= victim->second.image ? victim->second.image->rgba.size() : 0;
        w.decode_evictions++;
        w.decodes.erase(victim);
    }
}

}  // namespace duckpack

int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t id)
{
    if (id == 0 || pack == nullptr || id > pack->entries.size() || pack->entries[id - 1].ambiguous) return -1;
    try {
        Worker& w = pack->worker;
        std::lock_guard<std::mutex> lock(w.mutex);
        if (const auto it = w.decodes.find(id); it != w.decodes.end()) {
            it->second.last_use = ++w.use_clock;
            return it->second.state == DECODE_READY ? 1 : it->second.state == DECODE_FAILED ? -1 : 0;
        }
        if (w.replacement_cache_bytes_limit == 0) return -1;
        if (w.decode_queue.size() >= DECODE_QUEUE_MAX) return 0;
        if (w.decodes.size() - w.preloaded_count >= DECODE_TABLE_TRIM) {
            const auto victim = least_recent(w.decodes, [](const Decode& d) {
                return (d.state == DECODE_READY || d.state == DECODE_FAILED) && !d.preloaded;
            });
            if (victim == w.decodes.end()) return 0;
            w.decoded_bytes -= victim->second.image ? victim->second.image->rgba.size() : 0;
            w.decodes.erase(victim);
        }
        start_worker(pack);
        Decode d;
        d.path = pack->entries[id - 1].path;
        w.decodes.emplace(id, std::move(d));
        w.decode_queue.push_back(id);
        w.cv.notify_one();
        return 0;
    } catch (...) {
        return -1;
    }
}

int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t id, DuckTexturePixels* pixels)
{
    if (pixels == nullptr) return -1;
    *pixels = DuckTexturePixels{};
    if (pack == nullptr) return -1;
    try {
        Worker& w = pack->worker;
        std::lock_guard<std::mutex> lock(w.mutex);
        const auto it = w.decodes.find(id);
        if (it == w.decodes.end()) return 0;
        Decode& d = it->second;
        if (d.state == DECODE_FAILED) return -1;
        if (d.state != DECODE_READY || !d.image) return 0;
        auto* holder = new ImagePtr(d.image);
        d.last_use = ++w.use_clock;
        pixels->pixels = d.image->rgba.data();
        pixels->width = d.image->width;
        pixels->height = d.image->height;
        pixels->pitch = d.image->width * 4;
        pixels->holder = holder;
        return 1;
    } catch (...) {
        return -1;
    }
}

void duck_texture_pixels_release(DuckTexturePixels* pixels)
{
    if (pixels == nullptr) return;
    delete static_cast<ImagePtr*>(pixels->holder);
    *pixels = DuckTexturePixels{};
}

void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes)
{
    if (pack == nullptr) return;
    Worker& w = pack->worker;
    std::lock_guard<std::mutex> lock(w.mutex);
    w.replacement_cache_bytes_limit = bytes;
    evict_for(w, 0, bytes);
}
