// hd_preload.cpp - preloading a CRC-keyed pack: as many of its images as
// fit a byte budget, decoded on a few threads and pinned in its decode
// cache (never evicted, outside the cache's own budget).
//
// Design notes
//  (1) The cache lock is held while the candidates are listed and while the
//      results are merged, never while files are read or decoded; the
//      background worker may run in between, and the merge leaves alone any
//      item it queued or is decoding.
//  (2) The budget is reserved before a decode (compare-and-swap) and given
//      back when the decode fails, so a failed large image keeps no later
//      one out.
//  (3) Images are probed first (PNG or JPEG only, within the cache's own
//      byte budget), as the background decodes are.
#include <atomic>
#include <new>

#include "textures/hd_pack_internal.h"
#include "textures/texture_image_decode.h"
#include "textures/texture_preload.h"

using namespace hdpack;

namespace {

enum : uint8_t { NOT_STARTED = 0, DECODED = 1, NOT_DECODED = 2, OVER_BUDGET = 3 };

struct Candidate {
    uint64_t key;
    std::string path;
};

// Reserves need of left bytes; false when it does not fit beside what is reserved.
bool reserve(std::atomic<uint64_t>* reserved, uint64_t left, uint64_t need)
{
    uint64_t now = reserved->load();
    do {
        if (left < need || left - need < now) return false;
    } while (!reserved->compare_exchange_weak(now, now + need));
    return true;
}

// Decodes one candidate; a failure leaves its reason in why.
void preload_job(const Candidate& c, uint64_t cap, uint64_t left, std::atomic<uint64_t>* reserved, uint8_t* status,
                 ImagePtr* result, std::string* why)
{
    *status = NOT_DECODED;
    std::vector<uint8_t> bytes;
    if (!texture_image_read_file(c.path, &bytes)) {
        *why = TEXTURE_IMAGE_UNREADABLE;
        return;
    }
    TextureImageProbe probe;
    if (!texture_image_probe(bytes.data(), bytes.size(), cap, probe, *why)) return;
    if (probe.format == TEXTURE_IMAGE_WEBP) {
        *why = "it is a WebP image; this pack layout reads PNG and JPEG images";
        return;
    }
    if (uint64_t(probe.width) * probe.height > cap / 4) {
        *why = "its pixels are larger than the decode budget";
        return;
    }
    const uint64_t need = uint64_t(probe.width) * probe.height * 4;
    if (!reserve(reserved, left, need)) {
        *status = OVER_BUDGET;
        return;
    }
    try {
        DecodedTextureImage decoded;
        if (!texture_image_decode(bytes.data(), bytes.size(), need, decoded, *why)) {
            reserved->fetch_sub(need);
            return;
        }
        auto img = std::make_shared<DecodedImage>();
        img->width = static_cast<uint32_t>(decoded.width);
        img->height = decoded.height;
        img->pixels = std::move(decoded.rgba);
        *result = std::move(img);
        *status = DECODED;
    } catch (...) {
        reserved->fetch_sub(need);
        throw;
    }
}

uint64_t preloaded_bytes(const DecodeCache& c)
{
    uint64_t sum = 0;
    for (const auto& it : c.items)
        if (it.second.preloaded) sum += it.second.bytes;
    return sum;
}

}  // namespace

int hd_texture_pack_preload(HdTexturePack* pack, uint64_t budget, uint32_t threads, HdTexturePreloadStats* stats)
{
    HdTexturePreloadStats st{};
    if (stats != nullptr) *stats = st;
    if (pack == nullptr) return -1;
    DecodeCache& c = pack->decode;
    std::unique_lock<std::mutex> lock(c.mutex, std::defer_lock);
    uint64_t pinned = 0;
    try {
        lock.lock();
        const uint64_t cap = c.budget_bytes;
        pinned = preloaded_bytes(c);
        std::vector<Candidate> candidates;
        for (const auto& [key, e] : pack->entries) {
            if (e.ambiguous) continue;
            st.total++;
            const auto it = c.items.find(key);
            if (it != c.items.end() && it->second.preloaded)
                st.preloaded++;
            else
                candidates.push_back(Candidate{key, e.path});
        }
        if (budget < pinned) {
            st.failed = st.total - st.preloaded;
            st.bytes = pinned;
            if (stats != nullptr) *stats = st;
            return -1;
        }
        lock.unlock();
        const uint64_t left = budget - pinned;
        std::atomic<uint64_t> reserved{0};
        std::vector<uint8_t> status(candidates.size(), NOT_STARTED);
        std::vector<ImagePtr> results(candidates.size());
        std::vector<std::string> paths(candidates.size()), why(candidates.size());
        for (size_t i = 0; i < candidates.size(); ++i) paths[i] = candidates[i].path;
        st.worker_errors = static_cast<uint32_t>(psx_texpreload::run(candidates.size(), threads, [&](uint64_t i) {
            preload_job(candidates[i], cap, left, &reserved, &status[i], &results[i], &why[i]);
        }));
        psx_texpreload::report_failures(paths, why);
        lock.lock();
        for (size_t i = 0; i < candidates.size(); ++i) {
            if (status[i] == OVER_BUDGET) {
                st.over_cap++;
                continue;
            }
            if (status[i] != DECODED) continue;
            const auto found = c.items.find(candidates[i].key);
            if (found != c.items.end() && (found->second.preloaded || found->second.state == ITEM_QUEUED ||
                                           found->second.state == ITEM_DECODING))
                continue;   // the background worker's, or pinned meanwhile
            DecodeItem& item = found != c.items.end() ? found->second : c.items[candidates[i].key];
            if (found != c.items.end() && item.state == ITEM_READY) c.used_bytes -= item.bytes;
            item.state = ITEM_READY;
            item.path = candidates[i].path;
            item.image = std::move(results[i]);
            item.bytes = item.image->pixels.size();
            item.last_use = ++c.use_clock;
            item.preloaded = true;
            pinned += item.bytes;
            st.preloaded++;
        }
        st.failed = st.total - st.preloaded - st.over_cap;
        st.bytes = pinned;
        lock.unlock();
        if (stats != nullptr) *stats = st;
        return st.preloaded == st.total ? 1 : 0;
    } catch (...) {
        if (lock.owns_lock()) lock.unlock();
        st.failed = st.total - st.preloaded - st.over_cap;
        st.bytes = pinned;
        if (stats != nullptr) *stats = st;
        return -1;
    }
}
