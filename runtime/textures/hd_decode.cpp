// hd_decode.cpp - the decode cache of a CRC-keyed pack: replacement images
// decoded by one background worker a pack and shared with the renderer.
//
// Design notes
//  (1) The draw path never decodes: a request queues the key (at most 32
//      waiting) and answers "not yet"; the worker stores the image later.
//  (2) Ready images that are not preloaded share a byte budget; the least
//      recently used go first. Views hold a reference, so an image outlives
//      eviction and the pack until its last view is released.
//  (3) A file is probed before it is decoded: a small file that declares an
//      enormous image is refused by its header (size against the budget)
//      instead of being decoded into a huge allocation. WebP and anything
//      else that is not PNG or JPEG is refused too.
//  (4) An item that failed stays failed for the pack's life, and its file is
//      named once on standard error with the reason.
//  (5) A worker that cannot be started (the system refuses a thread) makes
//      the request answer -1 with nothing queued; no exception leaves here.
#include <cstdio>
#include <new>
#include <system_error>

#include "platform/plat_thread.h"
#include "textures/hd_pack_internal.h"
#include "textures/texture_image_decode.h"

using namespace hdpack;

namespace {

constexpr size_t QUEUE_MAX = 32;

// The file decoded within budget bytes, or null with the reason in why, see (3).
ImagePtr decode_file(const std::string& path, uint64_t budget, std::string& why)
{
    try {
        std::vector<uint8_t> bytes;
        TextureImageProbe probe;
        DecodedTextureImage decoded;
        if (!texture_image_read_file(path, &bytes)) {
            why = TEXTURE_IMAGE_UNREADABLE;
            return nullptr;
        }
        if (!texture_image_probe(bytes.data(), bytes.size(), budget, probe, why)) return nullptr;
        if (probe.format == TEXTURE_IMAGE_WEBP) {
            why = "it is a WebP image; this pack layout reads PNG and JPEG images";
            return nullptr;
        }
        if (!texture_image_decode(bytes.data(), bytes.size(), budget, decoded, why)) return nullptr;
        auto image = std::make_shared<DecodedImage>();
        image->width = static_cast<uint32_t>(decoded.width);
        image->height = decoded.height;
        image->pixels = std::move(decoded.rgba);
        return image;
    } catch (...) {
        why = "no memory for its pixels";
        return nullptr;
    }
}

void decode_worker(DecodeCache* c)
{
    plat_thread_lower_priority();
    std::unique_lock<std::mutex> lock(c->mutex);
    for (;;) {
        c->wake.wait(lock, [c] { return c->stop || !c->queue.empty(); });
        if (c->stop) return;
        const uint64_t key = c->queue.front();
        c->queue.pop_front();
        auto it = c->items.find(key);
        if (it == c->items.end()) continue;
        it->second.state = ITEM_DECODING;
        const std::string path = it->second.path;
        const uint64_t budget = c->budget_bytes;
        lock.unlock();
        std::string why;
        ImagePtr image = decode_file(path, budget, why);
        lock.lock();
        it = c->items.find(key);
        if (it == c->items.end()) continue;
        const uint64_t b = image ? image->pixels.size() : 0;
        if (image && b <= c->budget_bytes) {
            evict_decode_cache(c, b);
            if (c->used_bytes + b <= c->budget_bytes) {
                it = c->items.find(key);
                it->second.image = std::move(image);
                it->second.bytes = b;
                it->second.last_use = ++c->use_clock;
                it->second.state = ITEM_READY;
                c->used_bytes += b;
                continue;
            }
            it = c->items.find(key);
        }
        it->second.state = ITEM_FAILED;
        if (image) why = "its pixels do not fit the decode budget beside the preloaded images";
        lock.unlock();
        texture_image_report_failure(path, why);   // said once: the item stays failed, see (4)
        lock.lock();
    }
}

}  // namespace

namespace hdpack {

void evict_decode_cache(DecodeCache* c, uint64_t incoming)
{
    while (c->budget_bytes < c->used_bytes + incoming) {
        auto victim = c->items.end();
        for (auto it = c->items.begin(); it != c->items.end(); ++it)
            if (it->second.state == ITEM_READY && !it->second.preloaded &&
                (victim == c->items.end() || it->second.last_use < victim->second.last_use))
                victim = it;
        if (victim == c->items.end()) return;
        c->used_bytes -= victim->second.bytes;
        c->items.erase(victim);
    }
}

void decode_cache_stop(DecodeCache* c)
{
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->stop = true;
    }
    c->wake.notify_all();
    if (c->worker.joinable()) c->worker.join();
}

}  // namespace hdpack

int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash)
{
    if (pack == nullptr) return -1;
    const uint64_t key = make_key(texture_hash, clut_hash);
    const auto e = pack->entries.find(key);
    if (e == pack->entries.end() || e->second.ambiguous) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (const auto it = c.items.find(key); it != c.items.end()) {
        if (it->second.state == ITEM_READY) {
            it->second.last_use = ++c.use_clock;
            return 1;
        }
        return it->second.state == ITEM_FAILED ? -1 : 0;
    }
    if (c.budget_bytes == 0) return -1;
    if (c.queue.size() >= QUEUE_MAX) return 0;
    try {
        if (!c.worker_started) {
            c.worker = std::thread(decode_worker, &c);
            c.worker_started = true;
        }
        DecodeItem item;
        item.path = e->second.path;
        c.items.emplace(key, std::move(item));
        c.queue.push_back(key);
    } catch (...) {
        // No worker (the system refused a thread) or no memory: nothing is queued.
        c.items.erase(key);
        if (!c.queue.empty() && c.queue.back() == key) c.queue.pop_back();
        return -1;
    }
    c.wake.notify_one();
    return 0;
}

int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                                    HdTexturePixels* out)
{
    if (out == nullptr) return -1;
    *out = HdTexturePixels{};
    if (pack == nullptr) return -1;
    DecodeCache& c = pack->decode;
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.items.find(make_key(texture_hash, clut_hash));
    if (it == c.items.end()) return 0;
    if (it->second.state == ITEM_FAILED) return -1;
    if (it->second.state != ITEM_READY || !it->second.image) return 0;
    auto* holder = new (std::nothrow) ImagePtr(it->second.image);
    if (holder == nullptr) return -1;
    it->second.last_use = ++c.use_clock;
    const DecodedImage& img = **holder;
    *out = HdTexturePixels{img.pixels.data(), img.width, img.height, img.width * 4, holder};
    return 1;
}

void hd_texture_pixels_release(HdTexturePixels* view)
{
    if (view == nullptr) return;
    delete static_cast<ImagePtr*>(view->holder);
    *view = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes)
{
    if (pack == nullptr) return;
    std::lock_guard<std::mutex> lock(pack->decode.mutex);
    pack->decode.budget_bytes = bytes;
    evict_decode_cache(&pack->decode, 0);
}
