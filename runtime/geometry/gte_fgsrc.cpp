// gte_fgsrc.cpp - frame-generation projection sources: while recording, each
// vertex RTPS or RTPT projects is noted in a ring of source records (camera
// position, H', an identity hash of call site and model vertex) and indexed
// by its integer screen position, so that the GPU's triangle set-up can tell
// frame generation where a drawn vertex came from.
//
// A cell keeps per frame at most two distinct sources; of near-identical
// ones (camera positions within 2) the smaller hash wins whatever the drawing
// order, and a third distinct source makes the cell ambiguous for the rest of
// the frame. Ring slots are reused by later ids; the id check detects that,
// so nothing is ever cleaned up.
#include <cstdlib>
#include <cstring>

#include "geometry/gte_internal.h"
#include "psx_diag.h"
#include "psx_gte_services.h"
#include "psx_pgxp.h"
#include "psx_precision.h"

namespace {

struct GteFgSource {
    uint32_t id, hash, site;
    int32_t  cx, cy, cz;
    uint32_t h;
};
struct GteFgCell {
    uint32_t primary, secondary, stamp;
};

constexpr uint32_t k_ring = 131072;
constexpr uint32_t k_cells = 2048u * 2048u;

GteFgCell*   s_fgsrc;
GteFgSource* s_fgsrc_ring;
uint32_t     s_fgsrc_seq;

inline uint32_t frame_number(void) { return static_cast<uint32_t>(s_frame_count + 1) & 0x7FFFFFFFu; }

inline uint32_t fnv1a_word(uint32_t h, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x01000193u;
    }
    return h;
}

inline bool similar(const GteFgSource& r, uint32_t id, const GteFgSource& n)
{
    auto near = [](int32_t a, int32_t b) { return int64_t{a} - b >= -2 && int64_t{a} - b <= 2; };
    return r.id == id && near(r.cx, n.cx) && near(r.cy, n.cy) && near(r.cz, n.cz);
}

bool cell_of(uint32_t sxy, uint32_t* index)
{
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFF), sy = static_cast<int16_t>(sxy >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return false;
    *index = static_cast<uint32_t>(sy + 1024) * 2048u + static_cast<uint32_t>(sx + 1024);
    return true;
}

} // namespace

void gte_fg_source_set(int32_t on)
{
    if (on) {
        if (s_fgsrc) return;
        s_fgsrc = static_cast<GteFgCell*>(geometry_alloc_zeroed(sizeof(GteFgCell) * k_cells));
        s_fgsrc_ring = static_cast<GteFgSource*>(geometry_alloc_zeroed(sizeof(GteFgSource) * k_ring));
        if (s_fgsrc && s_fgsrc_ring) return;
    }
    std::free(s_fgsrc);
    std::free(s_fgsrc_ring);
    s_fgsrc = nullptr;
    s_fgsrc_ring = nullptr;
}

int32_t gte_fg_source_enabled(void) { return s_fgsrc != nullptr; }

void fgsrc_note(const Vandrosel::GTE::GTEState* st, uint32_t sxy, uint32_t site, const int16_t* v)
{
    uint32_t index;
    if (!s_fgsrc || !st || !v || !cell_of(sxy, &index)) return;
    uint32_t id = s_fgsrc_seq + 1;
    if (id == 0) id = 1;
    s_fgsrc_seq = id;

    GteFgSource n;
    n.id = id;
    n.site = site;
    uint32_t h = 0x811C9DC5u;
    h = fnv1a_word(h, site);
    for (int i = 0; i < 3; i++) h = fnv1a_word(h, static_cast<uint16_t>(v[i]));
    n.hash = h ? h : 1;
    int32_t cam[3];
    for (int r = 0; r < 3; r++) {
        const int64_t sum = int64_t{st->TR[r]} * 0x1000 + int64_t{st->RT[r][0]} * v[0] + int64_t{st->RT[r][1]} * v[1] +
                            int64_t{st->RT[r][2]} * v[2];
        cam[r] = static_cast<int32_t>(sum >> 12);
    }
    n.cx = cam[0];
    n.cy = cam[1];
    n.cz = cam[2];
    n.h = gte_h_scaled(st->H);
    s_fgsrc_ring[id & (k_ring - 1)] = n;

    GteFgCell& c = s_fgsrc[index];
    const uint32_t frame = frame_number();
    if ((c.stamp >> 1) != frame) {
        c = GteFgCell{id, 0, frame << 1};
        return;
    }
    if (c.stamp & 1) return;   // already ambiguous this frame
    const GteFgSource& p = s_fgsrc_ring[c.primary & (k_ring - 1)];
    if (similar(p, c.primary, n)) {
        if (n.hash < p.hash) c.primary = id;
        return;
    }
    if (c.secondary == 0) {
        c.secondary = id;
        return;
    }
    const GteFgSource& q = s_fgsrc_ring[c.secondary & (k_ring - 1)];
    if (similar(q, c.secondary, n)) {
        if (n.hash < q.hash) c.secondary = id;
        return;
    }
    c.stamp |= 1;
}

int32_t gte_fg_source_lookup(uint32_t sxy, uint32_t records[2][6])
{
    uint32_t index;
    if (!s_fgsrc || !records || !cell_of(sxy, &index)) return 0;
    const GteFgCell& c = s_fgsrc[index];
    if (c.primary == 0 || (c.stamp & 1) || ((frame_number() - (c.stamp >> 1)) & 0x7FFFFFFFu) > 4) return 0;
    int32_t n = 0;
    for (const uint32_t id : {c.primary, c.secondary}) {
        if (id == 0) continue;
        const GteFgSource& r = s_fgsrc_ring[id & (k_ring - 1)];
        if (r.id != id) continue;
        const uint32_t out[6] = {r.hash, r.site, static_cast<uint32_t>(r.cx), static_cast<uint32_t>(r.cy),
                                 static_cast<uint32_t>(r.cz), r.h};
        std::memcpy(records[n++], out, sizeof out);
    }
    return n;
}
