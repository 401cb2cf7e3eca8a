// hd_tracking.cpp - upload tracking of a CRC-keyed pack: which guest upload
// each VRAM pixel still holds texels of, and where in the uploaded image.
//
// Design notes
//  (1) An upload is a list of fragments, rectangles of VRAM that still hold
//      its texels, each with the texel position it starts at. A write cuts
//      the written area out of every fragment (top band, bottom band, left
//      and right of the middle band); an upload left without fragments goes.
//  (2) A 32 x 16 grid of 32 x 32-pixel cells lists the serials whose bounds
//      touch each cell, so a write or a draw looks only at nearby uploads;
//      tracked_bounds lets a write far from everything return at once. It
//      is conservative: it grows with every upload, and only a reset or a
//      loaded state (a rebuild) makes it smaller; dropping uploads leaves
//      it, so that a write never walks every upload to shrink it.
//  (3) Upload records live behind unique_ptr in the list `uploads`, so the
//      index's pointers stay valid while the list changes, and each knows
//      its place there, so dropping one costs nothing of the others; a new
//      upload is added to the index alone, and only a loaded state rebuilds
//      it whole.
//  (4) Tracking stays within the limits of its saved state (8192 uploads,
//      262,144 fragments): before a new upload would pass either, and after
//      a write whose cuts pass the fragment limit, the oldest uploads (the
//      lowest serials) are dropped. A save of the tracking then always fits.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "textures/hd_crc32.h"
#include "textures/hd_pack_internal.h"

using namespace hdpack;

namespace {

bool overlaps(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

Rect unite(const Rect& a, const Rect& b)
{
    if (a.w == 0 || a.h == 0) return b;
    if (b.w == 0 || b.h == 0) return a;
    const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return Rect{x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

// The cells of a rectangle, rows then columns ascending.
template <typename Fn>
void for_each_cell(const Rect& r, Fn fn)
{
    if (r.w == 0 || r.h == 0 || (r.x >> 5) > 31 || (r.y >> 5) > 15) return;
    const uint32_t c1 = r.x + r.w - 1 > 1023 ? 31 : (r.x + r.w - 1) >> 5;
    const uint32_t r1 = r.y + r.h - 1 > 511 ? 15 : (r.y + r.h - 1) >> 5;
    for (uint32_t row = r.y >> 5; row <= r1; ++row)
        for (uint32_t col = r.x >> 5; col <= c1; ++col) fn(upload_index_cell(col, row));
}

// Drops the upload with the lowest serial (index and counts with it), see (4).
void drop_oldest(HdTexturePack* pack)
{
    auto oldest = pack->uploads.begin();
    for (auto it = pack->uploads.begin(); it != pack->uploads.end(); ++it)
        if ((*it)->serial < (*oldest)->serial) oldest = it;
    Upload* u = oldest->get();
    upload_index_remove(pack, u);
    pack->fragment_count -= u->fragments.size();
    pack->uploads.erase(oldest);
}

}  // namespace

namespace hdpack {

std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    std::vector<Fragment> out;
    if (w < 1 || w > 1024 || h < 1 || h > 512) return out;
    const uint32_t x0 = x & 1023, y0 = y & 511, w0 = std::min(w, 1024 - x0), h0 = std::min(h, 512 - y0);
    out.push_back(Fragment{x0, y0, w0, h0, 0, 0});
    if (w > w0) out.push_back(Fragment{0, y0, w - w0, h0, static_cast<int32_t>(w0), 0});
    if (h > h0) out.push_back(Fragment{x0, 0, w0, h - h0, 0, static_cast<int32_t>(h0)});
    if (w > w0 && h > h0)
        out.push_back(Fragment{0, 0, w - w0, h - h0, static_cast<int32_t>(w0), static_cast<int32_t>(h0)});
    return out;
}

std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    std::vector<Rect> out;
    for (const Fragment& f : physical_fragments(x, y, w, h)) out.push_back(Rect{f.x, f.y, f.w, f.h});
    return out;
}

std::vector<Fragment> subtract_fragment(const Fragment& f, const Rect& r)
{
    if (!overlaps(Rect{f.x, f.y, f.w, f.h}, r)) return {f};
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    const auto dy = [&f](uint32_t y) { return f.src_y + static_cast<int32_t>(y - f.y); };
    const auto dx = [&f](uint32_t x) { return f.src_x + static_cast<int32_t>(x - f.x); };
    std::vector<Fragment> out;
    if (top > f.y) out.push_back(Fragment{f.x, f.y, f.w, top - f.y, f.src_x, f.src_y});
    if (f.y + f.h > bottom) out.push_back(Fragment{f.x, bottom, f.w, f.y + f.h - bottom, f.src_x, dy(bottom)});
    if (left > f.x) out.push_back(Fragment{f.x, top, left - f.x, bottom - top, f.src_x, dy(top)});
    if (f.x + f.w > right) out.push_back(Fragment{right, top, f.x + f.w - right, bottom - top, dx(right), dy(top)});
    return out;
}

Rect fragment_bounds(const std::vector<Fragment>& fragments)
{
    Rect b{0, 0, 0, 0};
    for (const Fragment& f : fragments) b = unite(b, Rect{f.x, f.y, f.w, f.h});
    return b;
}

void upload_index_add(HdTexturePack* pack, Upload* u)
{
    if (u->fragments.empty() || u->bounds.w == 0 || u->bounds.h == 0) return;
    pack->upload_by_serial[u->serial] = u;
    for_each_cell(u->bounds, [&](uint16_t cell) {
        pack->upload_cells[cell].push_back(u->serial);
        u->cells.push_back(cell);
    });
}

void upload_index_remove(HdTexturePack* pack, Upload* u)
{
    for (const uint16_t cell : u->cells) {
        auto& list = pack->upload_cells[cell];
        list.erase(std::remove(list.begin(), list.end(), u->serial), list.end());
    }
    u->cells.clear();
    pack->upload_by_serial.erase(u->serial);
}

void upload_index_clear(HdTexturePack* pack)
{
    for (auto& list : pack->upload_cells) list.clear();
    pack->upload_by_serial.clear();
    for (auto& u : pack->uploads) u->cells.clear();
}

void upload_index_rebuild(HdTexturePack* pack)
{
    upload_index_clear(pack);
    pack->tracked_bounds = Rect{0, 0, 0, 0};
    pack->fragment_count = 0;
    for (auto& u : pack->uploads) {
        upload_index_add(pack, u.get());
        pack->tracked_bounds = unite(pack->tracked_bounds, u->bounds);
        pack->fragment_count += u->fragments.size();
    }
}

void upload_index_collect(const HdTexturePack* pack, const std::vector<Rect>& rects, std::vector<uint64_t>* out)
{
    out->clear();
    for (const Rect& r : rects)
        for_each_cell(r, [&](uint16_t cell) {
            out->insert(out->end(), pack->upload_cells[cell].begin(), pack->upload_cells[cell].end());
        });
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

}  // namespace hdpack

int hd_texture_pack_track_upload(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                 const uint16_t* texels, size_t texel_count, uint32_t* hash_out)
{
    if (hash_out != nullptr) *hash_out = 0;
    if (pack == nullptr || texels == nullptr || h < 1 || h > 512 || w < 1 || w > 1024 ||
        texel_count < size_t{w} * h)
        return 0;
    const uint32_t hash = hd_texture_crc32_words_le(texels, size_t{w} * h);
    hd_texture_pack_invalidate(pack, x, y, w, h);
    auto u = std::make_unique<Upload>();
    u->serial = pack->next_serial++;
    u->hash = hash;
    u->width = w;
    u->height = h;
    u->fragments = physical_fragments(x, y, w, h);
    u->bounds = fragment_bounds(u->fragments);
    while (!pack->uploads.empty() && (pack->uploads.size() + 1 > STATE_MAX_UPLOADS ||
                                      pack->fragment_count + u->fragments.size() > STATE_MAX_FRAGMENTS))
        drop_oldest(pack);
    pack->fragment_count += u->fragments.size();
    pack->tracked_bounds = unite(pack->tracked_bounds, u->bounds);
    upload_index_add(pack, u.get());
    pack->uploads.push_back(std::move(u));
    pack->uploads.back()->self = std::prev(pack->uploads.end());
    if (hash_out != nullptr) *hash_out = hash;
    return 1;
}

void hd_texture_pack_invalidate(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    if (pack == nullptr || w < 1 || w > 1024 || h < 1 || h > 512) return;
    const Rect& tb = pack->tracked_bounds;
    if (tb.w == 0 || tb.h == 0) return;
    if (uint32_t{x} + w <= 1024 && uint32_t{y} + h <= 512 && !overlaps(Rect{x, y, w, h}, tb)) return;
    const std::vector<Rect> rects = physical_rects(x, y, w, h);
    std::vector<uint64_t> serials;
    upload_index_collect(pack, rects, &serials);
    std::vector<Upload*> emptied;
    for (const uint64_t serial : serials) {
        const auto it = pack->upload_by_serial.find(serial);
        if (it == pack->upload_by_serial.end()) continue;
        Upload* u = it->second;
        for (const Rect& r : rects) {
            if (u->fragments.empty() || !overlaps(r, u->bounds)) continue;
            std::vector<Fragment> next;
            next.reserve(u->fragments.size() + 4);
            for (const Fragment& f : u->fragments) {
                if (!overlaps(Rect{f.x, f.y, f.w, f.h}, r)) {
                    next.push_back(f);
                    continue;
                }
                const std::vector<Fragment> rest = subtract_fragment(f, r);
                next.insert(next.end(), rest.begin(), rest.end());
            }
            pack->fragment_count += next.size();
            pack->fragment_count -= u->fragments.size();
            u->fragments.swap(next);
            upload_index_remove(pack, u);
            if (u->fragments.empty()) {
                u->bounds = Rect{0, 0, 0, 0};
                emptied.push_back(u);
            } else {
                u->bounds = fragment_bounds(u->fragments);
                upload_index_add(pack, u);
            }
        }
    }
    // Their index entries went above; tracked_bounds stays a conservative bound, see (2).
    for (Upload* u : emptied) pack->uploads.erase(u->self);
    while (pack->fragment_count > STATE_MAX_FRAGMENTS && !pack->uploads.empty()) drop_oldest(pack);
}

void hd_texture_pack_reset_tracking(HdTexturePack* pack)
{
    if (pack == nullptr) return;
    pack->uploads.clear();
    upload_index_clear(pack);
    pack->tracked_bounds = Rect{0, 0, 0, 0};
    pack->fragment_count = 0;
}

size_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack)
{
    return pack != nullptr ? pack->uploads.size() : 0;
}

int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* text, size_t capacity)
{
    if (text == nullptr || capacity == 0) return 0;
    text[0] = '\0';
    if (pack == nullptr) return 0;
    size_t len = 0;
    int records = 0;
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        const Upload& u = **it;
        for (const Fragment& f : u.fragments) {
            if (x < f.x || x >= f.x + f.w || y < f.y || y >= f.y + f.h) continue;
            char rec[256];
            const int n = std::snprintf(rec, sizeof rec,
                                        "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],"
                                        "\"src\":[%u,%u],\"in_pack\":%d}",
                                        records != 0 ? "," : "", static_cast<unsigned long long>(u.serial), u.hash,
                                        unsigned{u.width}, unsigned{u.height}, f.x, f.y, f.w, f.h,
                                        static_cast<unsigned>(f.src_x), static_cast<unsigned>(f.src_y),
                                        hd_texture_pack_has_texture(pack, u.hash));
            if (n <= 0 || len + static_cast<size_t>(n) >= capacity) return records;
            std::memcpy(text + len, rec, static_cast<size_t>(n) + 1);
            len += static_cast<size_t>(n);
            ++records;
            break;
        }
    }
    return records;
}
