// duck_copies.cpp - VRAM-to-VRAM copies and carrying tracking over into a
// reloaded XXH3-named pack.
//
// Design notes
//  (1) A copy never moves tracking from its source area (that is only
//      read); its destination is written like any other. With
//      "ConvertCopiesToWrites" a copy whose destination lies wholly inside
//      tracked uploads makes those uploads fresh writes: after the copy the
//      whole source rectangle of each is captured again from VRAM.
//  (2) Carry-over clones every referenced source into the new pack (split
//      pieces keep sharing one clone), in order of first use; unreferenced
//      sources stay behind. On the same root the new pack shares the old
//      one's dump history, so nothing is dumped twice; on another root the
//      clones with records are marked for dumping again there.
//  (3) Nothing of dst changes unless the whole carry-over succeeds.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "textures/duck_internal.h"

using namespace duckpack;

namespace {
constexpr uint64_t VRAM_WORDS = 1024u * 512u;
}

int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x,
                                 uint32_t dst_y, uint32_t w, uint32_t h, const uint16_t* vram, uint64_t vram_words)
{
    if (vram == nullptr || vram_words < VRAM_WORDS || pack == nullptr) return 0;
    src_x &= 0xFFFFu;
    src_y &= 0xFFFFu;
    dst_x &= 0xFFFFu;
    dst_y &= 0xFFFFu;
    w &= 0xFFFFu;
    h &= 0xFFFFu;
    pack->pending_copies.clear();
    pack->copy_pending = false;
    const Rect D{dst_x, dst_y, w, h};
    if (w == 0 || h == 0 || src_x + w > 1024 || src_y + h > 512 || dst_x + w > 1024 || dst_y + h > 512) {
        duck_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
        return 0;
    }
    try {
        if (pack->config.convert_copies_to_writes) {
            for (const Upload& u : pack->uploads) {
                if (!intersects(u.rect, D)) continue;
                if (!finalize_source(pack, u.source, false)) return 0;
                if (covers(u.rect, D)) pack->pending_copies.push_back(PendingCopy{u.source->rect, u.rect, u.splits});
            }
            pack->uploads.erase(std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                               [&D](const Upload& u) { return covers(u.rect, D); }),
                                pack->uploads.end());
        }
        duck_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
    } catch (const std::bad_alloc&) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->copy_pending = true;
    return 1;
}

int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, uint64_t vram_words)
{
    if (pack == nullptr || !pack->copy_pending || vram == nullptr || vram_words < VRAM_WORDS) return 0;
    pack->copy_pending = false;
    try {
        for (const PendingCopy& p : pack->pending_copies) {
            SourcePtr s = capture_source(pack, p.source_rect, vram, 0);
            if (!s) {
                pack->pending_copies.clear();
                return 0;
            }
            pack->uploads.push_back(Upload{std::move(s), p.upload_rect, p.splits});
        }
    } catch (const std::bad_alloc&) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->pending_copies.clear();
    pack->match_cache.clear();
    pack->revision++;
    return 1;
}

int duck_texture_pack_copy_tracking(DuckTexturePack* dst, DuckTexturePack* src)
{
    if (dst == nullptr || src == nullptr) return 0;
    if (dst == src) return 1;
    try {
        std::vector<Upload> uploads = src->uploads;
        std::vector<PageSource> pages = src->page_sources;
        std::deque<SourcePtr> fifo;
        std::unordered_map<const Source*, SourcePtr> clones;
        uint64_t bytes = 0, records = 0;
        const bool same_root = dst->root == src->root;
        auto clone_of = [&](const SourcePtr& old) {
            auto [it, fresh] = clones.try_emplace(old.get());
            if (fresh) {
                it->second = std::make_shared<Source>(*old);
                it->second->owner = dst;
                if (!same_root && !it->second->palette_records.empty()) it->second->dump_pending = true;
                fifo.push_back(it->second);
                bytes += 2ull * old->rect.w * old->rect.h;
                records += old->palette_records.size();
            }
            return it->second;
        };
        for (Upload& u : uploads) u.source = clone_of(u.source);
        for (PageSource& p : pages) p.source = clone_of(p.source);
        if (dst->snapshot_budget < bytes) return 0;
        if (duck_texture_pack_flush_dumps(dst, nullptr, 0) == -1) return 0;
        dst->uploads.swap(uploads);
        dst->page_sources.swap(pages);
        dst->sources.swap(fifo);
        dst->snapshot_bytes = bytes;
        dst->palette_record_count = records;
        if (same_root) dst->dump_history = src->dump_history;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    dst->pending_copies.clear();
    dst->copy_pending = false;
    rect_hash_clear(dst);
    dst->match_cache.clear();
    dst->revision++;
    return 1;
}
