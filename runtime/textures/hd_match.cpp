// hd_match.cpp - which replacement of a CRC-keyed pack a draw shows: the
// one tracked upload whose fragments hold every VRAM word the draw samples,
// keyed by its texture CRC and the CRC of the draw's palette.
//
// Design notes
//  (1) The draw's texel box may wrap in the texture window (u_max below
//      u_min): it is then two ranges, each split at the VRAM edges.
//  (2) The exact key wins over the "index" key (any palette); direct-colour
//      draws never use "index" keys.
//  (3) One upload must cover the whole draw on its own; two that each hold
//      half of it match nothing, and two that both cover it are ambiguous.
#include "textures/hd_crc32.h"
#include "textures/hd_pack_internal.h"
#include "textures/hd_texture_query.h"

using namespace hdpack;

namespace {

constexpr uint64_t VRAM_WORDS = 1024u * 512u;

struct Range {
    uint32_t lo, hi;
};

int ranges(uint32_t lo, uint32_t hi, Range out[2])
{
    if (hi < lo) {
        out[0] = Range{lo, 255};
        out[1] = Range{0, hi};
        return 2;
    }
    out[0] = Range{lo, hi};
    return 1;
}

// Whether the upload's fragments hold every pixel of the rectangles.
bool covers(const Upload& u, const std::vector<Rect>& rects)
{
    if (u.fragments.empty()) return false;
    for (const Rect& r : rects) {
        std::vector<Fragment> pieces = {Fragment{r.x, r.y, r.w, r.h, 0, 0}};
        for (const Fragment& f : u.fragments) {
            std::vector<Fragment> next;
            for (const Fragment& p : pieces) {
                const std::vector<Fragment> rest = subtract_fragment(p, Rect{f.x, f.y, f.w, f.h});
                next.insert(next.end(), rest.begin(), rest.end());
            }
            pieces.swap(next);
            if (pieces.empty()) break;
        }
        if (!pieces.empty()) return false;
    }
    return true;
}

}  // namespace

uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count)
{
    if (words == nullptr || count == 0) return 0;
    return ~hd_crc32_words_update(0xFFFFFFFFu, words, count);
}

uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t format)
{
    if (format >= 2 || vram == nullptr || vram_words < VRAM_WORDS) return 0;
    const uint32_t n = format == 0 ? 16 : 256;
    uint16_t words[256];
    const uint16_t* row = vram + (uint32_t{clut_y} & 0x1FFu) * 1024u;
    for (uint32_t i = 0; i < n; ++i) words[i] = row[(clut_x + i) & 0x3FFu];
    return hd_texture_crc32_words_le(words, n);
}

int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTexturePackMatch* out)
{
    if (out != nullptr) *out = HdTexturePackMatch{};
    if (pack == nullptr || query == nullptr || query->format > 2 || query->vram == nullptr ||
        query->vram_words < VRAM_WORDS)
        return -1;
    const HdTextureDrawQuery& q = *query;
    const uint32_t t = q.format == 0 ? 4 : q.format == 1 ? 2 : 1;
    Range us[2], vs[2];
    const int nu = ranges(q.u_min, q.u_max, us), nv = ranges(q.v_min, q.v_max, vs);
    std::vector<Rect> rects;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const uint32_t x = q.page_x + us[i].lo / t, y = q.page_y + vs[j].lo;
            const uint32_t w = us[i].hi / t - us[i].lo / t + 1, h = vs[j].hi - vs[j].lo + 1;
            const std::vector<Rect> phys = physical_rects(x, y, w, h);
            rects.insert(rects.end(), phys.begin(), phys.end());
        }
    if (rects.empty()) return -1;
    const uint32_t clut = q.format < 2 ? hd_texture_hash_clut(q.vram, q.vram_words, q.clut_x, q.clut_y, q.format) : 0;
    std::vector<uint64_t> serials;
    upload_index_collect(pack, rects, &serials);
    const EntryRecord* hit = nullptr;
    const Upload* hit_upload = nullptr;
    for (const uint64_t serial : serials) {
        const auto found = pack->upload_by_serial.find(serial);
        if (found == pack->upload_by_serial.end()) continue;
        const Upload& u = *found->second;
        auto e = pack->entries.find(make_key(u.hash, clut));
        if (e == pack->entries.end() && q.format != 2) e = pack->entries.find(make_key(u.hash, 0xFFFFFFFFu));
        if (e == pack->entries.end() || !covers(u, rects)) continue;
        if (e->second.ambiguous || hit != nullptr) return 2;
        hit = &e->second;
        hit_upload = &u;
    }
    if (hit == nullptr) return 0;
    if (out != nullptr) {
        out->texture_hash = hit->texture_hash;
        out->clut_hash = hit->clut_hash;
        out->path = hit->path.c_str();
        out->label = hit->label.c_str();
        out->upload_serial = hit_upload->serial;
        out->upload_width = hit_upload->width;
        out->upload_height = hit_upload->height;
        const uint32_t x0 = (q.page_x + q.u_min / t) & 0x3FFu, y0 = (q.page_y + uint32_t{q.v_min}) & 0x1FFu;
        for (const Fragment& f : hit_upload->fragments)
            if (f.x <= x0 && x0 < f.x + f.w && f.y <= y0 && y0 < f.y + f.h) {
                out->offset_x = static_cast<uint16_t>(static_cast<int32_t>(x0 - f.x) + f.src_x);
                out->offset_y = static_cast<uint16_t>(static_cast<int32_t>(y0 - f.y) + f.src_y);
                break;
            }
    }
    return 1;
}

int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTexturePackMatch* out)
{
    if (out != nullptr) *out = HdTexturePackMatch{};
    HdTextureDrawQuery q{};
    q.page_x = static_cast<uint16_t>((texpage & 0xFu) * 64u);
    q.page_y = static_cast<uint16_t>((texpage & 0x10u) * 16u);
    q.format = static_cast<uint8_t>((texpage >> 7) & 3u);
    if (q.format == 3) return -1;
    q.u_min = u_min;
    q.u_max = u_max;
    q.v_min = v_min;
    q.v_max = v_max;
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = vram;
    q.vram_words = vram_words;
    return hd_texture_pack_match(pack, &q, out);
}
