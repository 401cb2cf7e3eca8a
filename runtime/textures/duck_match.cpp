// duck_match.cpp - which replacements of an XXH3-named pack cover a draw.
//
// Two searches: upload replacements ("texupload" names) through the
// uploads the tracker follows, and texture-page replacements ("texpage"
// names) by hashing page rectangles of live VRAM. Every hit is clipped to
// the draw's texel box (and, for uploads, to what of the upload is still
// intact), duplicates are merged, and the parts are ordered.
//
// Design notes
//  (1) Work per question is bounded: 4096 candidate visits, 4096 page
//      rectangles, 4 MiB of VRAM hashed for page rectangles not found in
//      rect_hash_cache, 256 raw parts. A cut answers -1, noted once a pack.
//  (2) Every answer (also 0, 2 and -1) goes into match_cache, so a repeated
//      question is a linear scan without hashing. The tracker removes the
//      answers whose page or palette VRAM writes touch.
//  (3) Page records are visited in page_index's order (an ordered map), so
//      a budget cut always leaves out the same candidates.
//  (4) Palette hashes are recomputed for each candidate, over the span
//      palette_span gives for the candidate's range.
#include <algorithm>
#include <new>

#include "textures/duck_internal.h"
#include "textures/hd_texture_query.h"

using namespace duckpack;

namespace {

constexpr uint64_t VRAM_WORDS = 1024u * 512u;
// RAW_PARTS limits what the two searches collect before merging, MAX_PARTS what is left after it.
// MAX_PARTS also sizes the array in duck_texture_pack_match_draw, so a stored answer fits there.
constexpr uint32_t CANDIDATE_BUDGET = 4096, PAGE_RECT_BUDGET = 4096, RAW_PARTS = 256, MAX_PARTS = 64;
constexpr uint64_t PAGE_HASH_BUDGET = 4u << 20;
constexpr size_t MATCH_CACHE_RECORDS = 256;

// Tells whether the palette the draw uses has the colours the candidate was named for. Only the
// candidate's own index range is hashed, so colours outside its span do not spoil a match. Format
// 2 has no palette and asks for a zero hash instead.
bool palette_ok(const HdTextureDrawQuery& q, const DuckTextureKey& k)
{
    if (q.format == 2) return k.palette_hash == 0;
    if (k.palette_min > k.palette_max || (q.format == 0 && k.palette_max > 15)) return false;
    if (q.clut_x > 1023 || (q.clut_x & 15) != 0 || q.clut_y >= 512) return false;
    const uint32_t span = palette_span(q.format, q.clut_x, k.palette_min, k.palette_max);
    if (span == 0) return false;
    // VRAM is addressed as rows of 1024 words, so palette row 2 at clut_x 16 starts at word 2064.
    // The read relies on query_rect having checked the size of VRAM.
    return duck_texture_hash_words_le(q.vram + uint32_t{q.clut_y} * 1024u + q.clut_x, span) == k.palette_hash;
}

// Clips [origin, origin + size) of a candidate to the box and the limits;
// false when nothing is left.
struct Span {
    int64_t lo, hi;   // [lo, hi)
};

bool collect(const DuckTexturePack* pack, uint32_t index, int64_t origin_u, int64_t origin_v, Span u, Span v,
             std::vector<DuckTextureMatch>* parts)
{
    if (u.lo >= u.hi || v.lo >= v.hi) return false;
    const DuckTextureEntry& e = pack->entries[index];
    DuckTextureMatch m{};
    m.key = e.key;
    // Ids are the entry index plus one, which leaves 0 for an empty match. The ambiguity check
    // subtracts the one again.
    m.id = uint64_t{index} + 1;
    // The path is borrowed from the pack's entry, not copied. Matches, those in match_cache
    // included, are good only while that entry's string stays in place.
    m.path = e.path.c_str();
    m.origin_u = static_cast<int32_t>(origin_u);
    m.origin_v = static_cast<int32_t>(origin_v);
    m.width = e.key.width;
    m.height = e.key.height;
    m.part_u = static_cast<int32_t>(u.lo);
    m.part_v = static_cast<int32_t>(v.lo);
    // The narrowing loses nothing: both spans were clipped to the draw's box, which query_rect
    // keeps inside VRAM, so a width is at most 4096.
    m.part_width = static_cast<uint16_t>(u.hi - u.lo);
    m.part_height = static_cast<uint16_t>(v.hi - v.lo);
    parts->push_back(m);
    return true;
}

// The running costs of one question. Both searches add to the same object, so uploads and pages
// share the candidate budget, and once over is set the whole answer becomes -1.
struct Search {
    uint32_t candidates = 0, page_rects = 0;
    uint64_t hashed_bytes = 0;
    bool over = false;
};

void search_uploads(DuckTexturePack* pack, const HdTextureDrawQuery& q, const Rect& qr, Search* st,
                    std::vector<DuckTextureMatch>* parts)
{
    const int64_t t = texels_per_word(q.format);
    const auto& index = pack->upload_index[q.format];
    // up.rect is the piece that is still intact, while s.rect is the whole area that was hashed.
    // Names are matched against the whole, and parts are clipped to the piece.
    for (const Upload& up : pack->uploads) {
        if (!intersects(up.rect, qr)) continue;
        const Source& s = *up.source;
        // Set before the index lookup, so a source overlapped by a draw is marked even when the
        // pack has no entry for its hash.
        up.source->used = true;
        const auto it = index.find(s.hash);
        if (it == index.end()) continue;
        for (const uint32_t i : it->second) {
            if (++st->candidates > CANDIDATE_BUDGET) {
                st->over = true;
                return;
            }
            const DuckTextureKey& k = pack->entries[i].key;
            // The hash alone does not settle a match; the candidate must also name the same width
            // and height in words and rows.
            if (k.source_width != s.rect.w || k.source_height != s.rect.h) continue;
            // Offsets and widths in keys are texels, rectangles are VRAM words. In format 1, with
            // two texels to a word, offset 32 and width 64 become 16 words in and 32 words wide.
            const Rect er{s.rect.x + k.offset_x / static_cast<uint32_t>(t), s.rect.y + k.offset_y,
                          k.width / static_cast<uint32_t>(t), k.height};
            if (!intersects(er, qr)) continue;
            if (parts->size() >= RAW_PARTS) {
                st->over = true;
                return;
            }
            if (!palette_ok(q, k)) continue;
            // The candidate's origin in texels relative to the draw's page. It is negative when
            // the upload starts left of the page: x 320 seen from page 384 in format 0 gives (320
            // - 384) * 4 = -256, hence the signed 64-bit arithmetic.
            const int64_t ou = (int64_t{s.rect.x} - q.page_x) * t + k.offset_x;
            const int64_t ov = int64_t{s.rect.y} + k.offset_y - q.page_y;
            // Intersects the draw's box, the candidate and the intact piece. u_max is inclusive,
            // so one is added for the half-open end. With u 0 to 63, origin -256, width 512 and an
            // intact upload, the span is [0, 64).
            const Span u{std::max({int64_t{q.u_min}, ou, (int64_t{up.rect.x} - q.page_x) * t}),
                         std::min({ou + k.width, (int64_t{up.rect.x} + up.rect.w - q.page_x) * t, int64_t{q.u_max} + 1})};
            const Span v{std::max({int64_t{q.v_min}, ov, int64_t{up.rect.y} - q.page_y}),
                         std::min({ov + k.height, int64_t{up.rect.y} + up.rect.h - q.page_y, int64_t{q.v_max} + 1})};
            collect(pack, i, ou, ov, u, v, parts);
        }
    }
}

// The hash of a page rectangle through rect_hash_cache.
uint64_t page_rect_hash(DuckTexturePack* pack, const HdTextureDrawQuery& q, const Rect& r, Search* st, bool* over)
{
    // The key holds position, size and the VRAM pointer, but nothing of the contents. A hit is
    // therefore right only while those words are unchanged since they were hashed.
    const RectHashKey key = rect_hash_key(r.x, r.y, r.w, r.h, q.vram);
    if (const auto it = pack->rect_hash_index.find(key); it != pack->rect_hash_index.end()) {
        *over = st->page_rects > PAGE_RECT_BUDGET;
        return it->second;
    }
    // Charged before hashing, so a rectangle that would pass the budget is not read. A full format
    // 0 page is 64 words by 256 rows, 32768 bytes: 128 uncached ones reach exactly 4 MiB and pass,
    // the next is cut.
    st->hashed_bytes += 2ull * r.w * r.h;
    *over = st->page_rects > PAGE_RECT_BUDGET || st->hashed_bytes > PAGE_HASH_BUDGET;
    if (*over) return 0;
    const uint64_t hash = duck_texture_hash_rect(q.vram, q.vram_words, static_cast<uint16_t>(r.x),
                                                 static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.w),
                                                 static_cast<uint16_t>(r.h));
    // A limit of 0 turns storing off. Otherwise the oldest insertion leaves first, as hits do not
    // move entries.
    if (pack->hash_cache_entries_limit != 0) {
        if (pack->rect_hash_cache.size() >= pack->hash_cache_entries_limit) {
            const RectHash& old = pack->rect_hash_cache.front();
            // old refers into the deque, so its index key has to be built and erased before
            // pop_front destroys the element.
            pack->rect_hash_index.erase(rect_hash_key(old.x, old.y, old.w, old.h, old.vram));
            pack->rect_hash_cache.pop_front();
        }
        pack->rect_hash_cache.push_back(RectHash{r.x, r.y, r.w, r.h, hash, q.vram});
        pack->rect_hash_index.emplace(key, hash);
    }
    return hash;
}

void search_pages(DuckTexturePack* pack, const HdTextureDrawQuery& q, const Rect& qr, Search* st,
                  std::vector<DuckTextureMatch>* parts)
{
    const bool after_cut = st->over;   // then only the first overlapping page record is searched
    const uint32_t t = texels_per_word(q.format);
    // One record stands for one rectangle within the page, shared by the candidates filed under
    // it. The rectangle is hashed once, and by_hash then gives the entries that match.
    for (const auto& [packed, page] : pack->page_index[q.format]) {
        (void)packed;
        const Rect r{q.page_x + page.offset_x / t, q.page_y + page.offset_y, page.width / t, page.height};
        if (!intersects(r, qr)) continue;
        st->page_rects++;
        bool over = false;
        const uint64_t hash = page_rect_hash(pack, q, r, st, &over);
        if (over) {
            st->over = true;
            return;
        }
        if (const auto it = page.by_hash.find(hash); it != page.by_hash.end()) {
            for (const uint32_t i : it->second) {
                if (++st->candidates > CANDIDATE_BUDGET) {
                    st->over = true;
                    return;
                }
                // A full list already makes the answer -1, so the remaining candidates are only
                // counted and their palettes are not hashed.
                if (parts->size() >= RAW_PARTS) {
                    st->over = true;
                    continue;
                }
                const DuckTextureKey& k = pack->entries[i].key;
                if (!palette_ok(q, k)) continue;
                // Page offsets are already relative to the page, so unlike uploads they need no
                // shift by page_x and page_y.
                const int64_t ou = page.offset_x, ov = page.offset_y;
                const Span u{std::max(int64_t{q.u_min}, ou), std::min(ou + k.width, int64_t{q.u_max} + 1)};
                const Span v{std::max(int64_t{q.v_min}, ov), std::min(ov + k.height, int64_t{q.v_max} + 1)};
                collect(pack, i, ou, ov, u, v, parts);
            }
        }
        if (st->over || after_cut) return;
    }
}

// Compares what is drawn and where. Id, path and the semi-transparent flag are left out, so files
// that differ only in that flag count as one part and merge can choose between them.
bool same_part(const DuckTextureMatch& a, const DuckTextureMatch& b)
{
    return a.key.kind == b.key.kind && a.key.mode == b.key.mode && a.key.texture_hash == b.key.texture_hash &&
           a.key.palette_hash == b.key.palette_hash && a.key.palette_min == b.key.palette_min &&
           a.key.palette_max == b.key.palette_max && a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.width == b.width && a.height == b.height && a.part_u == b.part_u && a.part_v == b.part_v &&
           a.part_width == b.part_width && a.part_height == b.part_height;
}

// Keeps the first of equal parts, unless a later one has the draw's semi-transparent flag and the
// kept one has not; that one then takes over the slot. With flags 0 and 1 in raw, semi 1 keeps the
// second and semi 0 the first.
std::vector<DuckTextureMatch> merge(const std::vector<DuckTextureMatch>& raw, uint8_t semi)
{
    std::vector<DuckTextureMatch> kept;
    for (const DuckTextureMatch& p : raw) {
        auto it = std::find_if(kept.begin(), kept.end(), [&p](const DuckTextureMatch& k) { return same_part(k, p); });
        if (it == kept.end())
            kept.push_back(p);
        else if (p.key.semi_transparent == semi && it->key.semi_transparent != semi)
            *it = p;
    }
    return kept;
}

// Larger replacements come before smaller ones of the same kind: 256x256 before 64x64. Id and then
// position break ties, so the order does not depend on the order of the uploads.
bool part_before(const DuckTextureMatch& a, const DuckTextureMatch& b)
{
    if (a.key.kind != b.key.kind) return a.key.kind > b.key.kind;   // page parts first
    const uint32_t area_a = uint32_t{a.width} * a.height, area_b = uint32_t{b.width} * b.height;
    if (area_a != area_b) return area_a > area_b;
    if (a.id != b.id) return a.id < b.id;
    if (a.part_v != b.part_v) return a.part_v < b.part_v;
    return a.part_u < b.part_u;
}

bool cache_hit(const MatchCache& m, const HdTextureDrawQuery& q, uint32_t semi)
{
    return m.page_x == q.page_x && m.page_y == q.page_y && m.format == q.format && m.u_min == q.u_min &&
           m.u_max == q.u_max && m.v_min == q.v_min && m.v_max == q.v_max && m.clut_x == q.clut_x &&
           m.clut_y == q.clut_y && m.vram == q.vram && m.semi_transparent == semi;
}

// Too little room gives -1 with nothing copied and the count left at 0. The record stays cached,
// so asking again with a larger buffer needs no new search. Results other than 1 carry no parts
// and fit a capacity of 0.
int answer(const MatchCache& m, DuckTextureMatch* out, size_t capacity, size_t* out_count)
{
    if (capacity < m.parts.size()) return -1;
    std::copy(m.parts.begin(), m.parts.end(), out);
    *out_count = m.parts.size();
    return m.result;
}

}  // namespace

namespace duckpack {

void rect_hash_forget(DuckTexturePack* pack, const Rect& area)
{
    auto& list = pack->rect_hash_cache;
    const auto keep_end = std::remove_if(list.begin(), list.end(), [&area](const RectHash& h) {
        return intersects(Rect{h.x, h.y, h.w, h.h}, area);
    });
    for (auto it = keep_end; it != list.end(); ++it)
        pack->rect_hash_index.erase(rect_hash_key(it->x, it->y, it->w, it->h, it->vram));
    list.erase(keep_end, list.end());
}

void rect_hash_clear(DuckTexturePack* pack)
{
    pack->rect_hash_cache.clear();
    pack->rect_hash_index.clear();
}

// Checks the question and turns its texel box into VRAM words. rect is written only on success.
// The searches and palette_ok index VRAM on the strength of these checks.
bool query_rect(const HdTextureDrawQuery* q, Rect* rect)
{
    if (q == nullptr || q->vram == nullptr || q->vram_words < VRAM_WORDS || q->format > 2 || q->u_max < q->u_min ||
        q->v_max < q->v_min)
        return false;
    // The mask admits multiples of 64 from 0 to 960: 704 passes, 100 does not.
    if ((q->page_x & ~0x3C0u) != 0 || (q->page_y != 0 && q->page_y != 256)) return false;
    // Wider formats need more words for a page, so the last page_x is 896 for format 1 and 768 for
    // format 2.
    if ((q->format == 1 && q->page_x + 128u > 1024) || (q->format == 2 && q->page_x + 256u > 1024)) return false;
    const uint32_t t = texels_per_word(q->format);
    // Both ends are inclusive and round outwards to whole words. In format 0, u 3 to 4 touches
    // words 0 and 1: 4 / 4 + 1 - 3 / 4 = 2.
    const Rect r{q->page_x + q->u_min / t, q->page_y + uint32_t{q->v_min}, q->u_max / t + 1 - q->u_min / t,
                 uint32_t{q->v_max} - q->v_min + 1};
    if (q->page_x + q->u_max / t + 1 > 1024 || r.y + r.h > 512) return false;
    *rect = r;
    return true;
}

}  // namespace duckpack

int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  DuckTextureMatch* out, size_t capacity, size_t* out_count)
{
    if (out_count == nullptr) return -1;
    *out_count = 0;
    if (pack == nullptr || query == nullptr || (out == nullptr && capacity != 0)) return -1;
    Rect qr;
    // A question that cannot be placed in VRAM answers 0, not -1, and is not cached.
    if (!query_rect(query, &qr)) return 0;
    const HdTextureDrawQuery& q = *query;
    const uint32_t semi = semi_transparent != 0 ? 1u : 0u;
    for (const MatchCache& m : pack->match_cache)
        if (cache_hit(m, q, semi)) return answer(m, out, capacity, out_count);
    try {
        Search st;
        std::vector<DuckTextureMatch> raw;
        search_uploads(pack, q, qr, &st, &raw);
        search_pages(pack, q, qr, &st, &raw);
        MatchCache rec{q.page_x, q.page_y, q.format, q.u_min, q.u_max, q.v_min, q.v_max, q.clut_x, q.clut_y,
                       q.vram, q.vram_words, semi, 0, {}};
        // A cut search discards the parts it had found, since others may be missing, and the -1 is
        // cached like any other answer.
        if (st.over) {
            if (!pack->budget_noted) {
                note(pack, "page candidate geometry/hash budget exceeded");
                pack->budget_noted = true;
            }
            rec.result = -1;
        } else if (!raw.empty()) {
            std::vector<DuckTextureMatch> kept = merge(raw, static_cast<uint8_t>(semi));
            if (kept.size() > MAX_PARTS) {
                rec.result = -1;
            } else if (std::any_of(kept.begin(), kept.end(),
                                   [pack](const DuckTextureMatch& p) { return pack->entries[p.id - 1].ambiguous; })) {
                rec.result = 2;
            } else {
                std::stable_sort(kept.begin(), kept.end(), part_before);
                rec.parts = std::move(kept);
                rec.result = 1;
            }
        }
        if (pack->match_cache.size() >= MATCH_CACHE_RECORDS) pack->match_cache.pop_front();
        pack->match_cache.push_back(std::move(rec));
        return answer(pack->match_cache.back(), out, capacity, out_count);
    } catch (const std::bad_alloc&) {
        *out_count = 0;
        // An answer lost to failed allocation is not cached, so the same question is searched
        // again next time.
        return -1;
    }
}

// Reduces the parts to a single replacement that covers the whole box. Parts that cover only some
// of it are passed over, so a draw with parts can still answer 0 here.
int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 DuckTextureMatch* out)
{
    if (out == nullptr) return -1;
    *out = DuckTextureMatch{};
    if (pack == nullptr || query == nullptr) return -1;
    DuckTextureMatch parts[MAX_PARTS];
    size_t n = 0;
    const int r = duck_texture_pack_match_parts(pack, query, semi_transparent, parts, MAX_PARTS, &n);
    if (r != 1) return r;
    int found = 0;
    for (size_t i = 0; i < n; ++i) {
        const DuckTextureMatch& p = parts[i];
        // part_u + part_width is the exclusive end, so it must be greater than the inclusive
        // u_max: a part at 0 of width 64 covers u 0 to 63.
        if (p.part_u <= query->u_min && p.part_v <= query->v_min && p.part_u + p.part_width > query->u_max &&
            p.part_v + p.part_height > query->v_max) {
            if (++found == 1) *out = p;
        }
    }
    // With several full covers none is preferred: out is emptied again and the answer is 2.
    if (found > 1) *out = DuckTextureMatch{};
    return found == 0 ? 0 : found == 1 ? 1 : 2;
}

int duck_texture_pack_match(DuckTexturePack* pack, const HdTextureDrawQuery* query, DuckTextureMatch* out)
{
    return duck_texture_pack_match_draw(pack, query, 0, out);
}
