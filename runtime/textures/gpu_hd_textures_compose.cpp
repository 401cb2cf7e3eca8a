// gpu_hd_textures_compose.cpp - replacement images for the OpenGL
// renderer's textured draws: the draw's query is dumped and, with
// replacements on, matched; a CRC-keyed session hands out the one matched
// image, an XXH3-named session one covering part directly or a composition
// of its parts over the draw's native texels, cached by the session.
//
// Design notes
//  (1) Every failure is silent and leaves the draw without a replacement:
//      the record is clear and nothing is held.
//  (2) A composition is keyed by what it was made of (the page and box, the
//      VRAM words under the box, the palette, the filter, every part) and by
//      which parts had decoded pixels: a composition built while some parts
//      were still decoding is kept under its smaller mask, and a later draw
//      with every part ready builds the complete one.
//  (3) The cache holds at most 256 compositions and 64 MiB of pixels, least
//      recently used first out; an image handed out keeps its composition
//      alive until it is released.
//  (4) compose_pixels is a pure function of the query, the palette copy, the
//      parts and their pixel views, so the pictures can be checked without GL.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "textures/duck_texture_pack.h"
#include "textures/gpu_hd_compose.h"
#include "textures/gpu_hd_internal.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_query.h"

namespace {

// Rows are 1024 words apart, which is the stride every VRAM index below multiplies by.
constexpr uint64_t VRAM_WORDS = 1024u * 512u;
// Must not exceed 64: compose keeps one bit per part in a 64-bit ready mask.
constexpr size_t MAX_PARTS = 64;
constexpr size_t CACHE_ENTRIES = 256;
// Also bounds a single composition in hd_compose_size, so emptying the cache is enough to make any
// accepted one fit.
constexpr uint64_t CACHE_BYTES = 64ull << 20;
constexpr uint32_t MAX_SIDE = 8192;

// What GpuHdTextureImage::holder points to. It owns whatever keeps img->pixels valid: one of the
// two decoded views or a share of a composition. All stay empty when the renderer already had the
// image.
struct ImageHolder {
    HdTexturePixels beetle_pixels{};
    DuckTexturePixels duck_pixels{};
    std::shared_ptr<HdComposition> composition;
};

// Formats 0 and 1 are palette indices of 4 and 8 bits; any other format is one direct 16-bit
// colour per word.
uint32_t texels_per_word(uint32_t format) { return format == 0 ? 4u : format == 1 ? 2u : 1u; }

// The alpha class of a replacement texel, see compose_pixels: 0 transparent, 128 or 255.
int alpha_class(const uint8_t* p, bool semi_key)
{
    const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
    // Here black stands apart from other colours: (0,0,0) is transparent at alpha 0 and again from
    // 243 up, but 128 in between. A non-black texel is never transparent, so (10,0,0) with alpha 0
    // still gives 128.
    if (semi_key) {
        if (black && p[3] == 0) return 0;
        if (p[3] < 243) return 128;
        return black ? 0 : 255;
    }
    return p[3] >= 128 ? 255 : 0;
}

// Scales 0..31 to 0..255 rounded to nearest: 16 gives (4080 + 15) / 31 = 132, and 31 gives exactly
// 255.
uint8_t widen5(uint32_t v) { return static_cast<uint8_t>((v * 255 + 15) / 31); }

}  // namespace

//---- the pure composition ----------------------------------------------------------------------------------
bool hd_compose_size(const HdTextureDrawQuery& q, const DuckTextureMatch* parts, const DuckTexturePixels* views,
                     size_t n, uint32_t* width, uint32_t* height)
{
    // Starting at 1 keeps the result at least as fine as the native texels. The densest ready part
    // sets each axis: a 256-pixel image over 64 texels gives 4, so a 100-texel box becomes 400
    // pixels wide.
    double sx = 1.0, sy = 1.0;
    for (size_t i = 0; i < n; ++i) {
        if (views[i].pixels == nullptr) continue;
        sx = std::max(sx, static_cast<double>(views[i].width) / parts[i].width);
        sy = std::max(sy, static_cast<double>(views[i].height) / parts[i].height);
    }
    // Both box ends are inclusive, hence the + 1; widening first lets a full 0..255 span come out
    // as 256.
    const uint32_t span_u = uint32_t{q.u_max} - q.u_min + 1, span_v = uint32_t{q.v_max} - q.v_min + 1;
    const double w = std::ceil(sx * span_u), h = std::ceil(sy * span_v);
    // Tested while still in double, so nothing can overflow before the casts. The byte limit bites
    // before the side limit on square pictures: 4096 x 4096 is exactly 64 MiB and passes, anything
    // larger fails. On failure the outputs are left untouched.
    if (w > MAX_SIDE || h > MAX_SIDE || w * h * 4 > static_cast<double>(CACHE_BYTES)) return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

// Fills all of out, which must hold W * H * 4 bytes. The native layer is written everywhere first,
// then each ready part overwrites its own area, so a part without pixels shows native texels and a
// later part wins where two overlap.
void hd_compose_pixels(const HdTextureDrawQuery& q, const uint16_t* palette, const DuckTextureMatch* parts,
                       const DuckTexturePixels* views, size_t n, bool linear, uint32_t W, uint32_t H, uint8_t* out)
{
    const uint32_t t = texels_per_word(q.format);
    const uint32_t span_u = uint32_t{q.u_max} - q.u_min + 1, span_v = uint32_t{q.v_max} - q.v_min + 1;
    // The native layer: the texel under each pixel's centre.
    for (uint32_t y = 0; y < H; ++y) {
        // Integer form of (y + 0.5) * span / H. With a span of 4 and H = 8, row 3 gives 28 / 16 =
        // 1 and row 4 gives 36 / 16 = 2. The last row stays below the span, so v never passes
        // v_max.
        const uint32_t v = q.v_min + static_cast<uint32_t>((uint64_t{span_v} * (2 * y + 1)) / (2ull * H));
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t u = q.u_min + static_cast<uint32_t>((uint64_t{span_u} * (2 * x + 1)) / (2ull * W));
            // There is no wrapping here: the caller must make sure that the box stays inside the
            // 1024 x 512 words, as compose does before it calls.
            const uint16_t word = q.vram[(q.page_y + v) * 1024u + q.page_x + u / t];
            // The low bits of u pick the index inside the word, lowest bits first: at 4 bits, u =
            // 5 reads word 1 shifted right by 4.
            const uint16_t c = q.format == 0   ? palette[(word >> ((u & 3) * 4)) & 15]
                               : q.format == 1 ? palette[(word >> ((u & 1) * 8)) & 255]
                                               : word;
            uint8_t* p = out + (static_cast<size_t>(y) * W + x) * 4;
            p[0] = widen5(c & 31u);
            p[1] = widen5((c >> 5) & 31u);
            p[2] = widen5((c >> 10) & 31u);
            // Only the all-zero word is transparent; otherwise the top bit selects 128. These are
            // the same three values alpha_class yields, so both layers share one alpha scale.
            p[3] = c == 0 ? 0 : (c & 0x8000u) != 0 ? 128 : 255;
        }
    }
    // The replacement layer, part by part.
    for (size_t i = 0; i < n; ++i) {
        const DuckTexturePixels& view = views[i];
        if (view.pixels == nullptr) continue;
        const DuckTextureMatch& m = parts[i];
        const bool semi_key = m.key.semi_transparent != 0;
        const int64_t vw = view.width, vh = view.height;
        // Clamps before the cast to an integer, which keeps the pixel loops inside the output even
        // for a part reaching past the box.
        const auto clampi = [](double v, int64_t hi) { return static_cast<int64_t>(std::min<double>(std::max(v, 0.0), static_cast<double>(hi))); };
        // The pixel box is rounded outwards and may take in a pixel too many at each edge; the
        // centre tests in the loops decide which pixels really belong to the part.
        const int64_t x0 = clampi(std::floor(double(m.part_u - q.u_min) * W / span_u), W);
        const int64_t x1 = clampi(std::ceil(double(m.part_u + m.part_width - q.u_min) * W / span_u), W);
        const int64_t y0 = clampi(std::floor(double(m.part_v - q.v_min) * H / span_v), H);
        const int64_t y1 = clampi(std::ceil(double(m.part_v + m.part_height - q.v_min) * H / span_v), H);
        // Clamping to the image's edge lets the filter ask for neighbours one step outside. The
        // pitch is in bytes.
        const auto texel = [&](int64_t tx, int64_t ty) {
            tx = std::min(std::max<int64_t>(tx, 0), vw - 1);
            ty = std::min(std::max<int64_t>(ty, 0), vh - 1);
            return view.pixels + static_cast<size_t>(ty) * view.pitch + static_cast<size_t>(tx) * 4;
        };
        for (int64_t y = y0; y < y1; ++y) {
            const double tv = q.v_min + (y + 0.5) * span_v / H;
            if (tv < m.part_v || tv >= m.part_v + m.part_height) continue;
            for (int64_t x = x0; x < x1; ++x) {
                const double tu = q.u_min + (x + 0.5) * span_u / W;
                if (tu < m.part_u || tu >= m.part_u + m.part_width) continue;
                // Maps through the whole texture's origin and size, not the part's, because the
                // image covers the whole texture. With origin 16, width 32 and a 128-pixel image,
                // tu = 20.5 lands at 4.5 * 128 / 32 = 18.
                const double sxp = (tu - m.origin_u) * vw / m.width, syp = (tv - m.origin_v) * vh / m.height;
                const uint8_t* near = texel(static_cast<int64_t>(std::floor(sxp)), static_cast<int64_t>(std::floor(syp)));
                uint8_t* p = out + (static_cast<size_t>(y) * W + static_cast<size_t>(x)) * 4;
                // The nearest texel alone decides the class, even when filtering, so alpha is
                // never blended into values between 0, 128 and 255.
                const int cls = alpha_class(near, semi_key);
                // A transparent replacement texel erases the native one beneath it; skipping the
                // write instead would let the old picture show through.
                if (cls == 0) {
                    p[0] = p[1] = p[2] = p[3] = 0;
                    continue;
                }
                p[3] = static_cast<uint8_t>(cls);
                if (!linear) {
                    p[0] = near[0];
                    p[1] = near[1];
                    p[2] = near[2];
                    continue;
                }
                // Texel centres lie at half positions, so the filter works from a point shifted by
                // 0.5: sxp = 18.25 gives bx = 17.75, which weights column 17 by 0.25 and column 18
                // by 0.75.
                const double bx = sxp - 0.5, by = syp - 0.5, fx = bx - std::floor(bx), fy = by - std::floor(by);
                const int64_t cx = static_cast<int64_t>(std::floor(bx)), cy = static_cast<int64_t>(std::floor(by));
                double sum[3] = {0, 0, 0}, weight = 0;
                for (int k = 0; k < 4; ++k) {
                    const uint8_t* s = texel(cx + (k & 1), cy + (k >> 1));
                    // Neighbours of another class are left out so that, for example, the colour
                    // stored in transparent texels does not bleed into visible edges.
                    if (alpha_class(s, semi_key) != cls) continue;
                    const double wgt = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += wgt * s[ch];
                    weight += wgt;
                }
                // Dividing by the weight actually used makes up for skipped neighbours. Values 100
                // and 200 with weights 0.25 and 0.5 give 125 / 0.75 = 166.7, stored as 167;
                // without the division the edge would darken.
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = weight > 0 ? static_cast<uint8_t>(std::min(std::max(sum[ch] / weight + 0.5, 0.0), 255.0))
                                       : near[ch];
            }
        }
    }
}

//---- the session's cache -------------------------------------------------------------------------------------
namespace {

// Five words for the draw and ten for each part, compared in full by find_composition. Anything
// that changes the output of hd_compose_pixels has to be represented here, or an outdated picture
// would be reused; the ready mask is kept beside the key.
std::vector<uint64_t> composition_key(const HdTextureDrawQuery& q, const uint16_t* palette, uint32_t palette_n,
                                      const DuckTextureMatch* parts, size_t n, bool linear)
{
    const uint32_t t = texels_per_word(q.format);
    std::vector<uint64_t> key;
    key.reserve(5 + 10 * n);
    key.push_back(uint64_t{q.page_x} | uint64_t{q.page_y} << 16 | uint64_t{q.format} << 32);
    key.push_back(uint64_t{q.u_min} | uint64_t{q.v_min} << 8 | uint64_t{q.u_max} << 16 | uint64_t{q.v_max} << 24);
    // The box is converted from texels to whole words: at 4 texels per word, u 5..10 touches words
    // 1 and 2, so w is 2.
    const auto x = static_cast<uint16_t>(q.page_x + q.u_min / t);
    const auto w = static_cast<uint16_t>(q.u_max / t - q.u_min / t + 1);
    key.push_back(duck_texture_hash_rect(q.vram, VRAM_WORDS, x, static_cast<uint16_t>(q.page_y + q.v_min), w,
                                         static_cast<uint16_t>(q.v_max - q.v_min + 1)));
    key.push_back(duck_texture_hash_words_le(palette, palette_n));
    key.push_back(linear ? 1 : 0);
    // Parts go in as they were matched, because their order decides which one ends up on top.
    for (size_t i = 0; i < n; ++i) {
        const DuckTextureMatch& m = parts[i];
        for (const uint64_t v :
             {m.id, uint64_t(uint32_t(m.origin_u)), uint64_t(uint32_t(m.origin_v)), uint64_t{m.width}, uint64_t{m.height},
              uint64_t(uint32_t(m.part_u)), uint64_t(uint32_t(m.part_v)), uint64_t{m.part_width}, uint64_t{m.part_height},
              uint64_t{m.key.semi_transparent}})
            key.push_back(v);
    }
    return key;
}

// A hit is stamped with the next clock value, which makes it the last candidate for eviction.
std::shared_ptr<HdComposition> find_composition(HdTextureSession* s, const std::vector<uint64_t>& key, uint64_t mask)
{
    for (const auto& c : s->compositions)
        if (c->ready_mask == mask && c->key == key) {
            s->counters.composition_hits++;
            c->last_use = ++s->composition_clock;
            return c;
        }
    return nullptr;
}

}  // namespace

// Runs before an insertion, so it stops at 255 entries to leave a slot for the new one. Dropping
// an entry only gives up the cache's share: pixels still held by an image stay in memory but no
// longer count in composition_bytes.
void hd_compositions_make_room(HdTextureSession* s, uint64_t bytes)
{
    while (!s->compositions.empty() &&
           (s->compositions.size() > CACHE_ENTRIES - 1 || s->composition_bytes + bytes > CACHE_BYTES)) {
        auto victim = s->compositions.begin();
        for (auto it = s->compositions.begin(); it != s->compositions.end(); ++it)
            if ((*it)->last_use < (*victim)->last_use) victim = it;
        s->composition_bytes -= (*victim)->pixels.size();
        s->compositions.erase(victim);
    }
}

namespace {

// The picture covers exactly the query's box, so that box is the source rectangle. The pointer
// into c->pixels stays valid after the move, since only the shared pointer changes hands and not
// the buffer.
void fill_from_composition(GpuHdTextureImage* img, ImageHolder* h, const HdTextureDrawQuery& q,
                           std::shared_ptr<HdComposition> c)
{
    img->pixels = c->pixels.data();
    img->width = c->width;
    img->height = c->height;
    img->stride_bytes = c->width * 4;
    img->src_x = q.u_min;
    img->src_y = q.v_min;
    img->src_w = uint32_t{q.u_max} - q.u_min + 1;
    img->src_h = uint32_t{q.v_max} - q.v_min + 1;
    img->id_a = c->identity;
    img->mode = 4;
    h->composition = std::move(c);
}

// The composition of n parts, see (2); false when there is no image.
bool compose(HdTextureSession* s, const HdTextureDrawQuery& q, const DuckTextureMatch* parts, size_t n,
             GpuHdTextureImage* img, ImageHolder* h)
{
    const uint32_t t = texels_per_word(q.format);
    uint16_t palette[256] = {};
    const uint32_t palette_n = q.format == 0 ? 16 : q.format == 1 ? 256 : 0;
    // Palette reads wrap within their row: from clut_x 1020, sixteen entries come from columns
    // 1020..1023 and then 0..11.
    for (uint32_t i = 0; i < palette_n; ++i) palette[i] = q.vram[(q.clut_y & 511u) * 1024u + ((q.clut_x + i) & 1023u)];
    const bool linear = duck_texture_pack_linear_filter(s->duck);
    const std::vector<uint64_t> key = composition_key(q, palette, palette_n, parts, n, linear);
    // Shifting a 64-bit value by 64 is undefined, so a full set of 64 parts gets its mask
    // directly.
    const uint64_t all = n >= 64 ? ~0ull : (1ull << n) - 1;
    // The complete picture is looked up first; a hit needs no decoded part images at all.
    if (auto hit = find_composition(s, key, all)) {
        fill_from_composition(img, h, q, std::move(hit));
        return true;
    }
    DuckTexturePixels views[MAX_PARTS] = {};
    uint64_t mask = 0;
    for (size_t i = 0; i < n; ++i) {
        // Each part is requested and then tried at once without waiting for the rest: this draw
        // uses what is ready, and the requests serve later draws.
        duck_texture_pack_request_decode(s->duck, parts[i].id);
        if (duck_texture_pack_acquire_decoded(s->duck, parts[i].id, &views[i]) == 1) mask |= 1ull << i;
    }
    const auto release_views = [&] {
        for (size_t i = 0; i < n; ++i) duck_texture_pixels_release(&views[i]);
    };
    bool made = false;
    try {
        uint32_t W = 0, H = 0;
        // With no part ready there is nothing to replace, and a box running past the right or
        // bottom edge of VRAM is refused because hd_compose_pixels does not wrap.
        if (mask != 0 && q.u_max / t + q.page_x <= 1023 && q.v_max + q.page_y <= 511) {
            if (auto hit = find_composition(s, key, mask)) {
                fill_from_composition(img, h, q, std::move(hit));
                made = true;
            } else if (hd_compose_size(q, parts, views, n, &W, &H)) {
                const uint64_t bytes = uint64_t{W} * H * 4;
                hd_compositions_make_room(s, bytes);
                auto c = std::make_shared<HdComposition>();
                c->key = key;
                c->ready_mask = mask;
                c->width = W;
                c->height = H;
                c->pixels.assign(bytes, 0);
                s->counters.composition_builds++;
                s->counters.composition_pixels += uint64_t{W} * H;
                hd_compose_pixels(q, palette, parts, views, n, linear, W, H, c->pixels.data());
                // The serial gives every build its own identity, so a picture rebuilt with more
                // parts is not mistaken for the smaller one. The top bit marks the value as a
                // composition's.
                c->identity = ++g_hd_composition_serial | (1ull << 63);
                c->last_use = ++s->composition_clock;
                // The entry joins the cache only once its pixels are finished, and the byte count
                // follows the insertion, so an exception on the way leaves neither a half-made
                // entry nor a wrong total.
                s->compositions.push_back(c);
                s->composition_bytes += bytes;
                fill_from_composition(img, h, q, std::move(c));
                made = true;
            }
        }
    } catch (...) {
        made = false;
    }
    // Reached after success and after an exception alike. The composition has its own pixels by
    // now, so the decoded part images need not outlive this call.
    release_views();
    return made;
}

bool acquire_beetle(HdTextureSession* s, const HdTextureDrawQuery& q, GpuHdTextureImage* img, ImageHolder* h)
{
    HdTexturePackMatch m;
    if (hd_texture_pack_match(s->beetle, &q, &m) != 1) return false;
    // Counted before the pixels are known to be ready, so matched_draws can run ahead of
    // ready_draws while images decode.
    s->counters.matched_draws++;
    hd_texture_pack_request_decode(s->beetle, m.texture_hash, m.clut_hash);
    if (hd_texture_pack_acquire_decoded(s->beetle, m.texture_hash, m.clut_hash, &h->beetle_pixels) != 1) return false;
    const int32_t t = static_cast<int32_t>(texels_per_word(q.format));
    img->pixels = h->beetle_pixels.pixels;
    img->width = h->beetle_pixels.width;
    img->height = h->beetle_pixels.height;
    img->stride_bytes = h->beetle_pixels.pitch;
    // The upload's width is in VRAM words, so it is scaled to texels; its height needs no scaling.
    img->src_w = static_cast<uint32_t>(t) * m.upload_width;
    img->src_h = m.upload_height;
    // Steps back from u_min to the upload's left edge. With t = 4, u_min = 10 and offset_x = 1 the
    // distance is 4 + 2, so the edge lies at texel 4.
    img->src_x = q.u_min - (t * m.offset_x + q.u_min % t);
    img->src_y = q.v_min - m.offset_y;
    img->id_a = uint64_t{m.texture_hash} << 32 | m.clut_hash;
    img->mode = m.clut_hash == 0xFFFFFFFFu ? 5 : 1;
    return true;
}

bool acquire_duck(HdTextureSession* s, const HdTextureDrawQuery& q, int32_t semi, bool probe, GpuHdTextureImage* img,
                  ImageHolder* h)
{
    DuckTextureMatch parts[MAX_PARTS] = {};
    size_t n = 0;
    if (duck_texture_pack_match_parts(s->duck, &q, semi, parts, MAX_PARTS, &n) != 1 || n == 0) return false;
    s->counters.matched_draws++;
    const DuckTextureMatch& p = parts[0];
    // One part over the whole box needs no composing and its image is handed out directly. The
    // far-edge comparisons are strict because u_max and v_max are inclusive.
    if (n == 1 && p.part_u <= q.u_min && p.part_v <= q.v_min && p.part_u + p.part_width > q.u_max &&
        p.part_v + p.part_height > q.v_max) {
        int32_t w = 0, hh = 0;
        // If the renderer already holds this image for the current generation, only its size is
        // returned, and pixels stays null with no decode requested.
        if (probe && hd_renderer_calls()->hd_texture_cached(p.id, g_hd_generation, &w, &hh) == 1) {
            img->pixels = nullptr;
            img->width = static_cast<uint32_t>(w);
            img->height = static_cast<uint32_t>(hh);
            img->stride_bytes = static_cast<uint32_t>(w) * 4;
        } else {
            duck_texture_pack_request_decode(s->duck, p.id);
            if (duck_texture_pack_acquire_decoded(s->duck, p.id, &h->duck_pixels) != 1) return false;
            img->pixels = h->duck_pixels.pixels;
            img->width = h->duck_pixels.width;
            img->height = h->duck_pixels.height;
            img->stride_bytes = h->duck_pixels.pitch;
        }
        // The source rectangle is that of the whole texture, which may reach beyond the drawn box.
        img->src_x = p.origin_u;
        img->src_y = p.origin_v;
        img->src_w = p.width;
        img->src_h = p.height;
        img->id_a = p.id;
        img->mode = p.key.semi_transparent != 0 ? 3 : 2;
        return true;
    }
    return compose(s, q, parts, n, img, h);
}

// Both views are released whichever source was used, and the delete drops the composition's share.
void release_holder(ImageHolder* h)
{
    hd_texture_pixels_release(&h->beetle_pixels);
    duck_texture_pixels_release(&h->duck_pixels);
    delete h;
}

// Shared body of both entry points. The record is cleared before any check, so each early return
// leaves it empty.
int32_t acquire(uint32_t texpage, int32_t clut_x, int32_t clut_y, int32_t u_min, int32_t v_min, int32_t u_max,
                int32_t v_max, uint32_t texture_window, int32_t semi, GpuHdTextureImage* out, bool probe)
{
    if (out == nullptr) return 0;
    *out = GpuHdTextureImage{};
    HdTextureSession* s = g_hd_session;
    if (s == nullptr) return 0;
    hd_session_owner_check();
    s->counters.draw_queries++;
    const int32_t rect[4] = {u_min, v_min, u_max, v_max};
    HdTextureDrawQuery q;
    if (!hd_texture_build_query(texpage & 0xFFFFu, static_cast<int32_t>(clut_x & 0xFFFF),
                                static_cast<int32_t>(clut_y & 0xFFFF), rect, texture_window, g_hd_native_vram, &q))
        return 0;
    // Comes before the replacements test so that dumping works with replacements switched off.
    hd_session_dump_query(s, &q, semi);
    if (!s->replacements_enabled) return 0;
    auto* h = new (std::nothrow) ImageHolder();
    if (h == nullptr) return 0;
    bool ok = false;
    try {
        // When the session has a CRC-keyed pack, only that one is asked; a miss there does not
        // fall through to the other.
        ok = s->beetle != nullptr ? acquire_beetle(s, q, out, h) : acquire_duck(s, q, semi, probe, out, h);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        release_holder(h);
        *out = GpuHdTextureImage{};
        return 0;
    }
    // The generation is raised whenever a session is installed or shut down, which tells equal ids
    // from different sessions apart.
    out->id_b = g_hd_generation;
    // Ownership passes to the caller, who must give the record back through
    // gpu_hd_textures_release_image.
    out->holder = h;
    s->counters.ready_draws++;
    return 1;
}

}  // namespace

int32_t gpu_hd_textures_acquire_gl_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, int32_t u_min,
                                        int32_t v_min, int32_t u_max, int32_t v_max, uint32_t texture_window,
                                        int32_t semi, GpuHdTextureImage* out)
{
    // Probing is on, so success can come with null pixels; the caller must then use the texture
    // the renderer already holds.
    return acquire(texpage, clut_x, clut_y, u_min, v_min, u_max, v_max, texture_window, semi, out, true);
}

int32_t gpu_hd_textures_acquire_draw(uint32_t texpage, int32_t clut_x, int32_t clut_y, int32_t u_min, int32_t v_min,
                                     int32_t u_max, int32_t v_max, uint32_t texture_window, int32_t semi,
                                     GpuHdTextureImage* out)
{
    // Without probing, a successful return does not take the renderer-cache shortcut and refers to
    // decoded or composed pixels.
    return acquire(texpage, clut_x, clut_y, u_min, v_min, u_max, v_max, texture_window, semi, out, false);
}

void gpu_hd_textures_release_image(GpuHdTextureImage* image)
{
    if (image == nullptr) return;
    // Clearing the record afterwards makes a second release of it harmless, but a copy of the
    // record would still carry the old holder, so only one copy may be released.
    if (image->holder != nullptr) release_holder(static_cast<ImageHolder*>(image->holder));
    *image = GpuHdTextureImage{};
}
