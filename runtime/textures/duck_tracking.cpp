// duck_tracking.cpp - VRAM source tracking of an XXH3-named pack: private
// snapshots of what the guest uploaded (and of texture pages the dumper
// captured), followed through every later VRAM write so that a draw's
// texels can be traced back to the upload they came from.
//
// Design notes
//  (1) Sources are shared: the FIFO `sources` holds every snapshot in
//      capture order; uploads and page sources reference them. A source's
//      rectangle, pixels and hash never change after capture; a split only
//      shrinks the rectangles of the upload entries that point at it.
//  (2) Bounds: at most DuckLimits::sources sources and ::uploads uploads,
//      and snapshot_budget bytes of snapshots. A capture that needs room
//      evicts the oldest source, referenced or not, with its uploads and
//      page sources.
//  (3) Invalidation runs for every VRAM write the session reports: it first
//      scans the lists for anything the area touches and returns without a
//      change (revision included) and without allocating when nothing is.
//  (4) revision grows at every invalidation that touched something and at
//      every reset; coalescing, retiring and capturing leave it alone.
//  (5) No lock: the session calls tracking, matching and dumping of a pack
//      from one thread at a time.
#include <algorithm>
#include <new>
#include <unordered_set>

#include "textures/duck_internal.h"
#include "textures/hd_texture_query.h"

using namespace duckpack;

namespace duckpack {

namespace {

constexpr uint64_t VRAM_WORDS = 1024u * 512u;

uint64_t snapshot_size(const Rect& r) { return 2ull * r.w * r.h; }

// Drops every upload and page source of f (the rest keep their order).
void drop_references(DuckTexturePack* pack, const Source* f)
{
    pack->uploads.erase(std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                       [f](const Upload& u) { return u.source.get() == f; }),
                        pack->uploads.end());
    pack->page_sources.erase(std::remove_if(pack->page_sources.begin(), pack->page_sources.end(),
                                            [f](const PageSource& p) { return p.source.get() == f; }),
                             pack->page_sources.end());
}

// The palette row a record of depth 0 or 1 reads; false for direct colour.
bool palette_row(const PaletteRecord& r, Rect* row)
{
    if (r.mode > 1) return false;
    *row = Rect{r.palette_x, r.palette_y, r.palette_count, 1};
    return true;
}

// A page source the area touches: its snapshot or one of its palette rows.
bool page_source_touched(const PageSource& p, const Rect& area)
{
    if (intersects(p.source->rect, area)) return true;
    Rect row;
    for (const PaletteRecord& r : p.source->palette_records)
        if (palette_row(r, &row) && intersects(row, area)) return true;
    return false;
}

// The texture page area and the palette row of an answered question.
bool match_touched(const MatchCache& m, const Rect& area)
{
    const uint32_t page_w = m.format == 0 ? 64 : m.format == 1 ? 128 : 256;
    if (intersects(Rect{m.page_x, m.page_y, page_w, 256}, area)) return true;
    if (m.format > 1) return false;
    const uint32_t want = m.format == 0 ? 16u : 256u;
    const uint32_t left = m.clut_x < 1024 ? 1024u - m.clut_x : 0u;
    return intersects(Rect{m.clut_x, m.clut_y, want < left ? want : left, 1}, area);
}

bool anything_touched(const DuckTexturePack* pack, const Rect* parts, int n)
{
    for (int i = 0; i < n; ++i) {
        const Rect& r = parts[i];
        if (r.w == 0 || r.h == 0) continue;
        for (const Upload& u : pack->uploads)
            if (intersects(u.rect, r)) return true;
        for (const PageSource& p : pack->page_sources)
            if (page_source_touched(p, r)) return true;
        for (const RectHash& h : pack->rect_hash_cache)
            if (intersects(Rect{h.x, h.y, h.w, h.h}, r)) return true;
        for (const MatchCache& m : pack->match_cache)
            if (match_touched(m, r)) return true;
    }
    return false;
}

// An invalidation of one piece R, first part: splits or drops the uploads
// it touches. True when the list changed.
bool cut_uploads(DuckTexturePack* pack, const Rect& R)
{
    const auto hit = [&R](const Upload& u) { return intersects(u.rect, R); };
    if (std::none_of(pack->uploads.begin(), pack->uploads.end(), hit)) return false;
    const uint64_t cap = g_duck_limits.uploads;
    const uint32_t max_splits = pack->config.max_vram_write_splits;
    std::vector<Upload> next;
    next.reserve(pack->uploads.size() + 3);
    bool changed = false;
    for (Upload& u : pack->uploads) {
        if (!intersects(u.rect, R)) {
            if (next.size() < cap)
                next.push_back(std::move(u));
            else
                changed = true;
            continue;
        }
        changed = true;
        if (u.splits >= max_splits || covers(R, u.rect) || next.size() + 4 > cap) continue;
        const Rect& U = u.rect;
        const uint32_t ix0 = std::max(U.x, R.x), ix1 = std::min(U.x + U.w, R.x + R.w);
        const uint32_t iy0 = std::max(U.y, R.y), iy1 = std::min(U.y + U.h, R.y + R.h);
        const Rect pieces[4] = {
            {U.x, U.y, U.w, iy0 - U.y},                // top
            {U.x, iy1, U.w, U.y + U.h - iy1},          // bottom
            {U.x, iy0, ix0 - U.x, iy1 - iy0},          // left
            {ix1, iy0, U.x + U.w - ix1, iy1 - iy0},    // right
        };
        for (const Rect& p : pieces)
            if (p.w != 0 && p.h != 0) next.push_back(Upload{u.source, p, u.splits + 1});
    }
    pack->uploads.swap(next);
    return changed;
}

void invalidate_piece(DuckTexturePack* pack, const Rect& R, bool* changed)
{
    if (cut_uploads(pack, R)) *changed = true;
    const size_t pages = pack->page_sources.size();
    pack->page_sources.erase(std::remove_if(pack->page_sources.begin(), pack->page_sources.end(),
                                            [&R](const PageSource& p) { return page_source_touched(p, R); }),
                             pack->page_sources.end());
    if (pack->page_sources.size() != pages) *changed = true;
    rect_hash_forget(pack, R);
    pack->match_cache.erase(std::remove_if(pack->match_cache.begin(), pack->match_cache.end(),
                                           [&R](const MatchCache& m) { return match_touched(m, R); }),
                            pack->match_cache.end());
}

}  // namespace

SourcePtr capture_source(DuckTexturePack* pack, const Rect& rect, const uint16_t* vram, uint8_t kind)
{
    const uint64_t need = snapshot_size(rect);
    if (pack->snapshot_budget < need) {
        pack->last_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    const uint64_t max_sources = g_duck_limits.sources, max_uploads = g_duck_limits.uploads;
    while (!(pack->snapshot_bytes + need <= pack->snapshot_budget && pack->uploads.size() < max_uploads &&
             pack->sources.size() < max_sources)) {
        if (pack->sources.empty()) return nullptr;
        const SourcePtr f = pack->sources.front();
        if (!finalize_source(pack, f, false)) return nullptr;
        drop_references(pack, f.get());
        pack->snapshot_bytes -= snapshot_size(f->rect);
        pack->sources.pop_front();
        pack->match_cache.clear();
    }
    auto s = std::make_shared<Source>();
    s->rect = rect;
    s->pixels.resize(static_cast<size_t>(rect.w) * rect.h);
    for (uint32_t r = 0; r < rect.h; ++r)
        std::copy_n(vram + (rect.y + r) * 1024u + rect.x, rect.w, s->pixels.data() + static_cast<size_t>(r) * rect.w);
    s->hash = duck_texture_hash_words_le(s->pixels.data(), s->pixels.size());
    s->owner = pack;
    s->kind = kind;
    pack->snapshot_bytes += need;
    pack->sources.push_back(s);
    return s;
}

void retire_unused(DuckTexturePack* pack)
{
    std::unordered_set<const Source*> live;
    live.reserve(pack->uploads.size() + pack->page_sources.size());
    for (const Upload& u : pack->uploads) live.insert(u.source.get());
    for (const PageSource& p : pack->page_sources) live.insert(p.source.get());
    for (auto it = pack->sources.begin(); it != pack->sources.end();) {
        if (live.count(it->get()) != 0) {
            ++it;
            continue;
        }
        if (finalize_source(pack, *it, false)) {
            pack->snapshot_bytes -= snapshot_size((*it)->rect);
            it = pack->sources.erase(it);
        } else {
            if (pack->last_error.empty()) pack->last_error = "texture dump could not be finalized";
            ++it;
        }
    }
}

}  // namespace duckpack

int duck_texture_pack_track_upload(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   const uint16_t* vram, uint64_t vram_words)
{
    if (pack == nullptr) return 0;
    x &= 0xFFFFu;
    y &= 0xFFFFu;
    w &= 0xFFFFu;
    h &= 0xFFFFu;
    duck_texture_pack_invalidate(pack, x, y, w, h);
    if (vram == nullptr || vram_words < VRAM_WORDS || w == 0 || h == 0 || x + w > 1024 || y + h > 512) return 0;
    try {
        Rect area{x, y, w, h};
        if (!pack->uploads.empty()) {
            const Upload& last = pack->uploads.back();
            const Rect& s = last.source->rect;
            const DuckTexturePackConfig& c = pack->config;
            const bool side = w <= c.max_vram_write_coalesce_width && y == s.y && h == s.h && x == s.x + s.w;
            const bool below = h <= c.max_vram_write_coalesce_height && x == s.x && w == s.w && y == s.y + s.h;
            const bool fresh = last.splits == 0 && !last.source->used;
            if ((side || below) && fresh) {
                const uint32_t x0 = std::min(s.x, x), y0 = std::min(s.y, y);
                area = Rect{x0, y0, std::max(s.x + s.w, x + w) - x0, std::max(s.y + s.h, y + h) - y0};
                pack->uploads.pop_back();
                retire_unused(pack);
            }
        }
        SourcePtr src = capture_source(pack, area, vram, 0);
        if (!src) return 0;
        pack->uploads.push_back(Upload{std::move(src), area, 0});
        pack->match_cache.clear();
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void duck_texture_pack_invalidate(DuckTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    w &= 0xFFFFu;
    h &= 0xFFFFu;
    if (pack == nullptr || w == 0 || h == 0) return;
    if (w > 1024 || h > 512) {
        duck_texture_pack_reset_tracking(pack);
        return;
    }
    x %= 1024;
    y %= 512;
    const uint32_t w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    const Rect parts[4] = {{x, y, w0, h0}, {0, y, w - w0, h0}, {x, 0, w0, h - h0}, {0, 0, w - w0, h - h0}};
    if (!anything_touched(pack, parts, 4)) return;
    pack->revision++;
    bool changed = false;
    try {
        for (const Rect& r : parts)
            if (r.w != 0 && r.h != 0) invalidate_piece(pack, r, &changed);
    } catch (const std::bad_alloc&) {
        // What could not be followed is forgotten; the sources are retired later.
        pack->uploads.clear();
        pack->page_sources.clear();
        rect_hash_clear(pack);
        pack->match_cache.clear();
        return;
    }
    if (changed) retire_unused(pack);
}

void duck_texture_pack_reset_tracking(DuckTexturePack* pack)
{
    if (pack == nullptr) return;
    const int r = duck_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->pending_copies.clear();
    pack->copy_pending = false;
    if (r != -1) {
        pack->sources.clear();
        pack->snapshot_bytes = 0;
        pack->palette_record_count = 0;
    }
    rect_hash_clear(pack);
    pack->match_cache.clear();
    pack->revision++;
}
