// duck_preload.cpp - preloading an XXH3-named pack: as many replacement
// images as fit a byte budget, decoded on a few threads and pinned in the
// pack's decode table (never evicted, not counted in the decode budget).
//
// The same procedure as the CRC-keyed pack's preload (hd_preload.cpp):
// candidates listed and results merged under the worker mutex, files read
// and decoded without it, the budget reserved before each decode. Entries
// the worker has queued or is decoding at merge time are left alone.
#include <atomic>
#include <new>

#include "textures/duck_internal.h"
#include "textures/texture_image_decode.h"
#include "textures/texture_preload.h"

using namespace duckpack;

namespace {

// One status byte per candidate. The merge pins only DECODED results and counts OVER_BUDGET apart;
// the other two values end up in the failed count.
enum : uint8_t { NOT_STARTED = 0, DECODED = 1, NOT_DECODED = 2, OVER_BUDGET = 3 };

// Claims need bytes of the shared budget in one atomic step, so threads working at once cannot
// together pass left. With left 100 and 60 reserved, a need of 30 passes (100 - 30 = 70, not below
// 60) and makes 90; a need of 50 is refused.
bool reserve(std::atomic<uint64_t>* reserved, uint64_t left, uint64_t need)
{
    uint64_t now = reserved->load();
    do {
        // Testing left < need first keeps the subtraction from wrapping, and subtracting avoids a
        // sum now + need that could overflow. A failed exchange reloads now, so the test runs
        // again on the fresh value.
        if (left < need || left - need < now) return false;
    } while (!reserved->compare_exchange_weak(now, now + need));
    return true;
}

// Decodes one candidate; a failure leaves its reason in why.
void preload_job(const std::string& path, uint64_t cap, uint64_t left, std::atomic<uint64_t>* reserved,
                 uint8_t* status, ImagePtr* result, std::string* why)
{
    *status = NOT_DECODED;
    std::vector<uint8_t> bytes;
    if (!utf8_ok(path)) {
        *why = "its path is not UTF-8";
        return;
    }
    if (!texture_image_read_file(path, &bytes)) {
        *why = TEXTURE_IMAGE_UNREADABLE;
        return;
    }
    TextureImageProbe probe;
    if (!texture_image_probe(bytes.data(), bytes.size(), cap, probe, *why)) return;
    // Four bytes per RGBA8 pixel, widened to 64 bits before multiplying: 512 x 256 gives 524,288.
    const uint64_t need = uint64_t(probe.width) * probe.height * 4;
    if (!reserve(reserved, left, need)) {
        *status = OVER_BUDGET;
        return;
    }
    try {
        DecodedTextureImage decoded;
        // The size must equal need exactly, because need is what was reserved while the merge adds
        // up rgba.size().
        if (!texture_image_decode(bytes.data(), bytes.size(), need, decoded, *why) || decoded.rgba.size() != need) {
            if (why->empty()) *why = "its pixels are not the size its header gives";
            reserved->fetch_sub(need);
            return;
        }
        auto img = std::make_shared<Image>();
        img->width = static_cast<uint32_t>(decoded.width);
        img->height = decoded.height;
        img->rgba = std::move(decoded.rgba);
        *result = std::move(img);
        *status = DECODED;
    } catch (...) {
        // Gives the reservation back before passing the exception on; status is still NOT_DECODED,
        // as DECODED is set last.
        reserved->fetch_sub(need);
        throw;
    }
}

// Reads the decode table, so the caller must hold the worker mutex.
uint64_t pinned_bytes(const Worker& w)
{
    uint64_t sum = 0;
    for (const auto& it : w.decodes)
        if (it.second.preloaded && it.second.image) sum += it.second.image->rgba.size();
    return sum;
}

}  // namespace

// Returns 1 when every unambiguous entry is pinned (also when there are none), 0 when some are
// not, and -1 for a null pack, a budget below what is already pinned, or an exception.
int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t budget, uint32_t threads, HdTexturePreloadStats* stats)
{
    HdTexturePreloadStats st{};
    if (stats != nullptr) *stats = st;
    if (pack == nullptr) return -1;
    Worker& w = pack->worker;
    // Declared outside the try block so that the handler can still see whether the mutex is held.
    std::unique_lock<std::mutex> lock(w.mutex, std::defer_lock);
    uint64_t pinned = 0;
    try {
        lock.lock();
        const uint64_t cap = w.replacement_cache_bytes_limit;
        pinned = pinned_bytes(w);
        std::vector<uint64_t> candidates;
        for (size_t i = 0; i < pack->entries.size(); ++i) {
            if (pack->entries[i].ambiguous) continue;
            st.total++;
            // Table ids are entry positions plus 1, hence the - 1 wherever an id leads back to
            // entries.
            const auto it = w.decodes.find(i + 1);
            if (it != w.decodes.end() && it->second.preloaded)
                st.preloaded++;
            else
                candidates.push_back(i + 1);
        }
        // The budget covers images pinned by earlier calls too: with 40 MiB pinned, a budget of 64
        // MiB leaves 24 MiB for new ones.
        if (budget < pinned) {
            st.failed = st.total - st.preloaded;
            st.bytes = pinned;
            if (stats != nullptr) *stats = st;
            return -1;
        }
        lock.unlock();
        const uint64_t left = budget - pinned;
        std::atomic<uint64_t> reserved{0};
        // These vectors get their full size before the threads start, so each job writes only its
        // own elements and needs no lock.
        std::vector<uint8_t> status(candidates.size(), NOT_STARTED);
        std::vector<ImagePtr> results(candidates.size());
        std::vector<std::string> paths(candidates.size()), why(candidates.size());
        for (size_t k = 0; k < candidates.size(); ++k) paths[k] = pack->entries[candidates[k] - 1].path;
        st.worker_errors = static_cast<uint32_t>(psx_texpreload::run(candidates.size(), threads, [&](uint64_t k) {
            preload_job(paths[k], cap, left, &reserved, &status[k], &results[k], &why[k]);
        }));
        psx_texpreload::report_failures(paths, why);
        lock.lock();
        for (size_t k = 0; k < candidates.size(); ++k) {
            if (status[k] == OVER_BUDGET) {
                st.over_cap++;
                continue;
            }
            if (status[k] != DECODED) continue;
            const uint64_t id = candidates[k];
            const auto found = w.decodes.find(id);
            // The table may have changed while the mutex was free, so each id is looked up again.
            if (found != w.decodes.end() && (found->second.preloaded || found->second.state == DECODE_QUEUED ||
                                             found->second.state == DECODE_DECODING))
                continue;
            Decode& d = found != w.decodes.end() ? found->second : w.decodes[id];
            // An evictable image being replaced leaves the decode budget's count here; its pinned
            // successor is not added to it.
            if (found != w.decodes.end() && d.image) w.decoded_bytes -= d.image->rgba.size();
            d.state = DECODE_READY;
            d.path = pack->entries[id - 1].path;
            d.image = std::move(results[k]);
            d.last_use = ++w.use_clock;
            d.preloaded = 1;
            pinned += d.image->rgba.size();
            st.preloaded++;
            w.preloaded_count++;
            w.decoded_images++;
        }
        // Whatever is neither pinned nor over budget counts as failed, including candidates
        // skipped in the merge: 10 in total, 6 pinned and 3 over budget give 1.
        st.failed = st.total - st.preloaded - st.over_cap;
        st.bytes = pinned;
        lock.unlock();
        if (stats != nullptr) *stats = st;
        return st.preloaded == st.total ? 1 : 0;
    } catch (...) {
        // Images pinned before the exception stay pinned, and the figures below include them.
        if (lock.owns_lock()) lock.unlock();
        st.failed = st.total - st.preloaded - st.over_cap;
        st.bytes = pinned;
        if (stats != nullptr) *stats = st;
        return -1;
    }
}
