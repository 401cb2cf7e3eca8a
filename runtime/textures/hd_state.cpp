// hd_state.cpp - the "HDT1" tracking state of a CRC-keyed pack: its uploads
// and next serial as a byte string that save states and pack reloads carry.
//
// Layout (little-endian): "HDT1", version 1 (u32), next serial (u64), upload
// count (u32), reserved 0 (u32); per upload: serial (u64), hash (u32),
// width and height (u16 each), fragment count (u32); per fragment: x, y, w,
// h, source x, source y (u16 each). Nothing follows the last fragment.
//
// Design notes
//  (1) The writer produces every field as 16-bit units, low unit first; the
//      reader takes 32-bit and 64-bit fields whole. The two agree byte for
//      byte.
//  (2) The reader checks every count, range, overlap and serial before it
//      hands anything out; a load builds the new list aside and swaps it in
//      whole, so a refused state leaves the pack as it was.
//  (3) Limits: 8192 uploads, 262,144 fragments, 8 MiB in all.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <unordered_set>

#include "textures/hd_pack_internal.h"

using namespace hdpack;

namespace {

bool take_u16(const uint8_t** p, const uint8_t* end, uint16_t* v)
{
    if (end - *p < 2) return false;
    *v = static_cast<uint16_t>((*p)[0] | (*p)[1] << 8);
    *p += 2;
    return true;
}

bool take_u64(const uint8_t** p, const uint8_t* end, uint64_t* v)
{
    uint32_t lo, hi;
    if (!take_u32_le(p, end, &lo) || !take_u32_le(p, end, &hi)) return false;
    *v = uint64_t{hi} << 32 | lo;
    return true;
}

void append_u32(std::vector<uint8_t>* b, uint32_t v)
{
    append_u16_le(b, static_cast<uint16_t>(v));
    append_u16_le(b, static_cast<uint16_t>(v >> 16));
}

void append_u64(std::vector<uint8_t>* b, uint64_t v)
{
    append_u32(b, static_cast<uint32_t>(v));
    append_u32(b, static_cast<uint32_t>(v >> 32));
}

// Whether any two of the rectangles overlap (half-open), in O(n log n): a
// sweep over x keeps the rows of the rectangles open at that x, which are
// disjoint while nothing overlaps, so a new one need only be tested against
// its neighbours there. Rectangles that end at an x close before those that
// start at it. A state may hold a quarter of a million fragments, so a test
// of every pair is not an option.
bool any_overlap(const std::vector<Fragment>& fs)
{
    if (fs.size() < 2) return false;
    struct Event {
        uint32_t x;
        bool open;
        uint32_t y0, y1;
    };
    std::vector<Event> ev;
    ev.reserve(2 * fs.size());
    for (const Fragment& f : fs) {
        ev.push_back(Event{f.x, true, f.y, f.y + f.h});
        ev.push_back(Event{f.x + f.w, false, f.y, f.y + f.h});
    }
    std::sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
        return a.x != b.x ? a.x < b.x : (!a.open && b.open);
    });
    std::map<uint32_t, uint32_t> rows;   // open rows: first row to end row, disjoint
    for (const Event& e : ev) {
        if (!e.open) {
            rows.erase(e.y0);
            continue;
        }
        auto next = rows.lower_bound(e.y0);
        if (next != rows.end() && next->first < e.y1) return true;
        if (next != rows.begin() && std::prev(next)->second > e.y0) return true;
        rows.emplace(e.y0, e.y1);
    }
    return false;
}

bool fragment_fits(const Fragment& f, uint16_t width, uint16_t height)
{
    return f.w != 0 && f.h != 0 && f.x <= 1023 && f.y <= 511 && f.x + f.w <= 1024 && f.y + f.h <= 512 &&
           f.src_x >= 0 && f.src_y >= 0 && f.src_x < width && f.src_y < height &&
           static_cast<uint32_t>(width - f.src_x) >= f.w && static_cast<uint32_t>(height - f.src_y) >= f.h;
}

}  // namespace

namespace hdpack {

bool take_u32_le(const uint8_t** cursor, const uint8_t* end, uint32_t* value)
{
    if (end - *cursor < 4) return false;
    const uint8_t* p = *cursor;
    *value = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    *cursor += 4;
    return true;
}

void append_u16_le(std::vector<uint8_t>* bytes, uint16_t value)
{
    bytes->push_back(static_cast<uint8_t>(value));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}

bool parse_tracking_state(const void* data, size_t size, uint64_t* next_serial,
                          UploadList* uploads)
{
    if (data == nullptr || size < 24 || size > STATE_MAX_BYTES) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    const uint8_t* end = p + size;
    if (std::memcmp(p, "HDT1", 4) != 0) return false;
    p += 4;
    uint32_t version, count, reserved;
    uint64_t next;
    if (!take_u32_le(&p, end, &version) || version != 1 || !take_u64(&p, end, &next) || next == 0 ||
        !take_u32_le(&p, end, &count) || count > STATE_MAX_UPLOADS || !take_u32_le(&p, end, &reserved) ||
        reserved != 0)
        return false;
    UploadList list;
    std::unordered_set<uint64_t> serials;
    size_t fragments = 0;
    uint64_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto u = std::make_unique<Upload>();
        uint32_t n;
        if (!take_u64(&p, end, &u->serial) || !take_u32_le(&p, end, &u->hash) || !take_u16(&p, end, &u->width) ||
            !take_u16(&p, end, &u->height) || !take_u32_le(&p, end, &n))
            return false;
        if (u->serial == 0 || u->width < 1 || u->width > 1024 || u->height < 1 || u->height > 512 || n == 0 ||
            n > STATE_MAX_FRAGMENTS - fragments)
            return false;
        fragments += n;
        u->fragments.reserve(n);
        for (uint32_t k = 0; k < n; ++k) {
            uint16_t v[6];
            for (uint16_t& x : v)
                if (!take_u16(&p, end, &x)) return false;
            const Fragment f{v[0], v[1], v[2], v[3], v[4], v[5]};
            if (!fragment_fits(f, u->width, u->height)) return false;
            u->fragments.push_back(f);
        }
        if (any_overlap(u->fragments)) return false;
        u->bounds = fragment_bounds(u->fragments);
        if (!serials.insert(u->serial).second) return false;
        largest = std::max(largest, u->serial);
        if (uploads != nullptr) {
            list.push_back(std::move(u));
            list.back()->self = std::prev(list.end());
        }
    }
    if (p != end || largest >= next) return false;
    *next_serial = next;
    if (uploads != nullptr) uploads->swap(list);
    return true;
}

}  // namespace hdpack

int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, void** buffer, size_t* size)
{
    if (buffer == nullptr || size == nullptr) return 0;
    *buffer = nullptr;
    *size = 0;
    try {
        const uint64_t next = pack != nullptr ? pack->next_serial : 1;
        size_t fragments = 0;
        if (pack != nullptr) {
            if (next == 0 || pack->uploads.size() > STATE_MAX_UPLOADS) return 0;
            for (const auto& u : pack->uploads) {
                if (u->serial == 0 || u->serial >= next || u->width < 1 || u->width > 1024 || u->height < 1 ||
                    u->height > 512 || u->fragments.empty())
                    return 0;
                fragments += u->fragments.size();
                if (fragments > STATE_MAX_FRAGMENTS) return 0;
                for (const Fragment& f : u->fragments)
                    if (!fragment_fits(f, u->width, u->height)) return 0;
            }
        }
        const size_t uploads = pack != nullptr ? pack->uploads.size() : 0;
        const size_t want = 24 + 20 * uploads + 12 * fragments;
        if (want > STATE_MAX_BYTES) return 0;
        std::vector<uint8_t> b;
        b.reserve(want);
        for (const char c : {'H', 'D', 'T', '1'}) b.push_back(static_cast<uint8_t>(c));
        append_u32(&b, 1);
        append_u64(&b, next);
        append_u32(&b, static_cast<uint32_t>(uploads));
        append_u32(&b, 0);
        if (pack != nullptr)
            for (const auto& u : pack->uploads) {
                append_u64(&b, u->serial);
                append_u32(&b, u->hash);
                append_u16_le(&b, u->width);
                append_u16_le(&b, u->height);
                append_u32(&b, static_cast<uint32_t>(u->fragments.size()));
                for (const Fragment& f : u->fragments)
                    for (const uint32_t v : {f.x, f.y, f.w, f.h, static_cast<uint32_t>(f.src_x),
                                             static_cast<uint32_t>(f.src_y)})
                        append_u16_le(&b, static_cast<uint16_t>(v));
            }
        if (b.size() != want) return 0;
        void* out = std::malloc(want);
        if (out == nullptr) return 0;
        std::memcpy(out, b.data(), want);
        *buffer = out;
        *size = want;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_check(const void* data, size_t size)
{
    try {
        uint64_t next;
        return parse_tracking_state(data, size, &next, nullptr) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* data, size_t size)
{
    try {
        uint64_t next;
        UploadList list;
        if (!parse_tracking_state(data, size, &next, pack != nullptr ? &list : nullptr)) return 0;
        if (pack == nullptr) return 1;
        upload_index_clear(pack);
        pack->uploads.swap(list);
        pack->next_serial = next;
        upload_index_rebuild(pack);
        return 1;
    } catch (...) {
        return 0;
    }
}
