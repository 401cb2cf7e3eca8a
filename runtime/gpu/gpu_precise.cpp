// gpu_precise.cpp - precise and projective triangles, texture correction and
// the shaded-quad capture.
//
// A GP0 vertex is an integer clamped to 11 bits. When precision geometry is
// on, the GTE keeps a sub-pixel value and a depth for each vertex it produced,
// found by the packet word's guest address and checked against the word. Just
// before each triangle this file swaps the triangle's integer vertices for
// those values (moved by the same draw offset and widescreen shift as the
// integer ones), gives the backend perspective weights from the depths, and
// restores native-wide vertices that the 11-bit clamp cut off. Whatever it
// hands the backend applies to exactly the next triangle, so every call
// starts by clearing the previous values.
#include "gpu/gpu_precise.h"

#include <algorithm>
#include <cstring>

#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_gp0_services.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_services.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_cycles.h"
#include "psx_diag.h"
#include "psx_memory.h"
#include "psx_pgxp.h"

static uint32_t s_texture_correction_enabled;
static uint32_t s_native_wide_projection_correction;
static uint64_t s_native_wide_projection_vertices;
static uint32_t s_render_projective;
// Becomes 1 when a begin has opened the PGXP scope and 0 again when the end closes it. The end
// tests this flag and not the switch, so a scope still closes when the switch is turned off in
// between.
static uint32_t s_render_scope;
static PgxpProjectiveScope s_render_pgxp_scope;

// Each run of prepare_texture_triangle adds one to calls and one to exactly one of the other four,
// so set + off + no_source + failed equals calls. A new way out of that function has to keep this
// sum.
static struct {
    uint64_t calls, set, off, no_source, failed;
} s_texcorr;

static uint32_t sq_cap_armed;
// Both the next free slot and the number of valid records in sq_cap_buf; it stays within
// 0..GPU_SHADED_QUAD_CAPTURE_MAX.
static int32_t  sq_cap_count;
static GpuShadedQuadRecord sq_cap_buf[GPU_SHADED_QUAD_CAPTURE_MAX];

// Marks a packet whose guest address is unknown. It has to be tested before a word offset is
// added: 0xFFFFFFFF + 4 wraps to 3 and would pass for an ordinary address.
static constexpr uint32_t k_no_source = 0xFFFFFFFFu;

//---- frame-generation source geometry (OpenGL) ---------------------------------------------------

// Picks one source record per vertex: a lone candidate directly; of two, the
// one sharing its group (word 1) with a candidate of another vertex, else the
// one whose position word 4 lies nearer that of another vertex's first
// candidate (the first on a tie). Other vertices are consulted in index order.
static void fg_source_note(const uint32_t words[3], const int32_t xs[3], const int32_t ys[3])
{
    // Up to two records of six words for each vertex: word 0 is the id, word 1 the group, words 2
    // to 4 the position and word 5 the bits of a float weight.
    uint32_t cand[3][2][6];
    int32_t n[3];
    for (int i = 0; i < 3; i++) {
        std::memset(cand[i], 0, sizeof cand[i]);
        n[i] = gte_fg_source_lookup(words[i], cand[i]);
        // The count bounds the loops over cand below, which has room for two records, so it is
        // held to 0..2.
        if (n[i] < 0) n[i] = 0;
        if (n[i] > 2) n[i] = 2;
    }
    uint32_t chosen[3][6];
    for (int i = 0; i < 3; i++) {
        // A vertex without a candidate keeps this zeroed record and reaches the renderer with id
        // 0, position 0 and weight 0. The triangle is still reported.
        std::memset(chosen[i], 0, sizeof chosen[i]);
        if (n[i] == 0) continue;
        int pick = 0;
        if (n[i] == 2) {
            int found = -1;
            for (int j = 0; j < 3 && found < 0; j++) {
                if (j == i) continue;
                for (int k = 0; k < n[j] && found < 0; k++)
                    for (int c = 0; c < 2 && found < 0; c++)
                        if (cand[i][c][1] == cand[j][k][1]) found = c;
            }
            if (found < 0) {
                for (int j = 0; j < 3; j++) {
                    if (j == i || n[j] == 0) continue;
                    // Widened to 64 bits because the difference of two 32-bit values can overflow.
                    // With a reference of 500 and candidates at 900 and 480, d0 is 400 and d1 is
                    // -20, so the second one is taken.
                    const int64_t ref = static_cast<int32_t>(cand[j][0][4]);
                    const int64_t d0 = static_cast<int32_t>(cand[i][0][4]) - ref;
                    const int64_t d1 = static_cast<int32_t>(cand[i][1][4]) - ref;
                    found = (d1 < 0 ? -d1 : d1) < (d0 < 0 ? -d0 : d0) ? 1 : 0;
                    // Only the first other vertex that has a candidate serves as the reference; a
                    // later one is not weighed against it.
                    break;
                }
            }
            pick = found < 0 ? 0 : found;
        }
        std::memcpy(chosen[i], cand[i][pick], sizeof chosen[i]);
    }
    uint32_t ids[3], pos[3][3];
    float weights[3];
    for (int i = 0; i < 3; i++) {
        ids[i] = chosen[i][0];
        pos[i][0] = chosen[i][2], pos[i][1] = chosen[i][3], pos[i][2] = chosen[i][4];
        std::memcpy(&weights[i], &chosen[i][5], sizeof(float));
    }
    gl_renderer_fg_source(ids, pos, weights, xs, ys);
}

//---- precise triangles ---------------------------------------------------------------------------

static bool native_wide_active(void)
{
    return s_native_wide_projection_correction && ws_mode == 2 && !gpu_ws_present_native_43();
}

// A vertex the 11-bit clamp cut off at the wide frame's edge gets its x back
// from the GTE's value when that value really lies beyond the clamp.
static bool recover_wide_x(uint32_t address, uint32_t word, int32_t rx, int32_t ry, int32_t* px)
{
    // Only the two ends of the 11-bit range can come from clamping, so any other x is left alone
    // without a lookup.
    if (!native_wide_active() || ws_nw_configured_offset() <= 0 || (rx != -1024 && rx != 1023) ||
        address == k_no_source)
        return false;
    int32_t x16 = 0, y16 = 0;
    uint16_t depth16 = 0;
    if (!gte_precision_load_word(address, word, &x16, &y16, &depth16) || depth16 == 0) return false;
    // The looked-up y must floor to the packet's y, or the value is not taken for this vertex. The
    // x limits, about 4096 pixels either way in 16.16, leave headroom for the offset added later.
    if ((y16 >> 16) != ry || x16 < -0x0FFFFFFF || x16 > 0x0FFFFFFE) return false;
    // In 16.16, -0x4000000 is -1024.0 and 0x3FFFFFF lies just below 1024.0. A vertex at 1023 whose
    // GTE value is 1023.5 was not cut off and is refused, while 1100.0 is accepted.
    if (rx == -1024 ? x16 >= -0x4000000 : x16 <= 0x3FFFFFF) return false;
    *px = x16;
    ++s_native_wide_projection_vertices;
    return true;
}

// Takes the command-buffer indices of the three vertex words and their final integer positions. It
// clears the perspective weights, so for a textured triangle prepare_texture_triangle has to run
// after it; in the other order its weights would be lost.
void prepare_precise_triangle(int32_t a, int32_t b, int32_t c, const int32_t xs[3], const int32_t ys[3])
{
    const GpuRegs& g = g_gpu;
    const int32_t idx[3] = {a, b, c};
    const uint32_t words[3] = {g.gp0_cmd_buf[a & 15], g.gp0_cmd_buf[b & 15], g.gp0_cmd_buf[c & 15]};
    int32_t rx[3], ry[3];
    // These are the vertices as the packet holds them, before the draw offset. The lookups compare
    // against them, and the difference to xs and ys later gives the shift to apply.
    for (int i = 0; i < 3; i++) parse_vertex(words[i], &rx[i], &ry[i]);

    if (gr_backend() == GR_KIND_OPENGL) {
        int32_t flag = 0;
        if (native_wide_active()) {
            const int32_t xmin = std::min({rx[0], rx[1], rx[2]}), xmax = std::max({rx[0], rx[1], rx[2]});
            const int32_t ymin = std::min({ry[0], ry[1], ry[2]}), ymax = std::max({ry[0], ry[1], ry[2]});
            // The PlayStation GPU does not draw a triangle spanning more than 1023 pixels across
            // or 511 down. The flag tells the renderer that this one exceeds that, for example
            // with x from -200 to 900, a span of 1100.
            flag = (xmax - xmin > 1023 || ymax - ymin > 511) ? 1 : 0;
        }
        gl_renderer_note_wide_triangle_recovery(flag);
        // Keeps the GTE's source recording in step with the renderer's frame-generation setting,
        // which is checked again at each triangle.
        if (gl_renderer_frame_generation() != gte_fg_source_enabled())
            gte_fg_source_set(gl_renderer_frame_generation());
        if (gte_fg_source_enabled()) fg_source_note(words, xs, ys);
    }

    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    const bool depth_wanted = gl_renderer_pgxp_render_wanted() != 0;
    if (depth_wanted) gr_set_depth_triangle(0, 0.0f, 0.0f, 0.0f);

    const bool geometry = gte_geometry_correction_enabled() != 0;
    // Without either feature there is nothing to look up, yet the precise vertices must still be
    // cleared, or those of an earlier triangle could apply to this one.
    if (!geometry && !s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }

    int32_t px[3], py[3];
    float depth[3];
    int32_t found = 0;
    bool precise = false;
    uint32_t took[3] = {0, 0, 0}, took_flags[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        const uint32_t address = g.gp0_cmd_source_addr == k_no_source
                                     ? k_no_source
                                     : g.gp0_cmd_source_addr + 4u * static_cast<uint32_t>(idx[i]);
        // The integer position in 16.16 is the fallback, so a vertex without a precise value can
        // share a triangle with vertices that have one.
        int32_t x16 = rx[i] * 65536, y16 = ry[i] * 65536;
        uint16_t depth16 = 0;
        depth[i] = 0.0f;
        bool hit = false;
        if (geometry && pgxp_get_precise_vertex(address, words[i], rx[i], ry[i], &x16, &y16, &depth16)) {
            hit = true;
            ++found;
            depth[i] = static_cast<float>(depth16);
            // 0xFFFF is the largest depth 16 bits can hold, so the real one may be greater. The
            // unclamped depth replaces it when one is known, which keeps far vertices apart.
            if (depth16 == 0xFFFF) {
                const float unclamped = pgxp_get_unclamped_depth(address, words[i]);
                if (unclamped > 0.0f) depth[i] = unclamped;
            }
        }
        if (hit) took_flags[i] = PGXP_X | PGXP_Y | (depth16 != 0 ? PGXP_DEPTH : 0);
        // Runs after the geometry lookup and may overwrite its x. It never supplies a depth, so a
        // vertex restored by this alone leaves depth[i] at 0.
        if (recover_wide_x(address, words[i], rx[i], ry[i], &x16)) {
            hit = true;
            took_flags[i] |= PGXP_X;
        }
        took[i] = hit ? 1 : 0;
        // One precise vertex is enough to send the whole triangle as precise; the others go along
        // with their integer positions.
        if (hit) precise = true;
        // The precise vertex moves with its integer one (draw offset, widescreen shifts).
        px[i] = x16 + static_cast<int32_t>(static_cast<uint32_t>(xs[i] - rx[i]) << 16);
        // The shift is done unsigned because the difference may be negative. For y 100 moved to
        // 120 with a precise value of 100.5, 20 << 16 is added and the result is 120.5.
        py[i] = y16 + static_cast<int32_t>(static_cast<uint32_t>(ys[i] - ry[i]) << 16);
    }

    if (geometry) {
        // This count holds geometry hits only, whereas the found marks in the detail record also
        // include vertices restored by recover_wide_x.
        pgxp_note_triangle(found);
        PgxpTriangleDetail d{};
        d.frame = static_cast<uint32_t>(s_frame_count);
        d.source = g.gp0_cmd_source_addr;
        d.command = g.gp0_cmd_buf[0] >> 24;
        for (int i = 0; i < 3; i++) {
            // The record keeps the packet's own integer position beside the precise one, and the
            // precise one already contains the draw offset and widescreen shift.
            d.rx[i] = rx[i], d.ry[i] = ry[i];
            d.x16[i] = px[i], d.y16[i] = py[i];
            d.depth[i] = depth[i];
            d.slot[i] = static_cast<uint32_t>(idx[i]);
            d.word[i] = words[i];
            d.found[i] = took[i];
            d.flags[i] = took_flags[i];
        }
        pgxp_note_triangle_detail(&d);
    }

    // Depth is all or nothing: a single vertex with depth 0 leaves the triangle without depths,
    // though it may still go out with precise positions.
    if (depth_wanted && depth[0] != 0.0f && depth[1] != 0.0f && depth[2] != 0.0f) {
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
        gr_set_depth_triangle(1, depth[0], depth[1], depth[2]);
    } else if (precise) {
        gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

//---- perspective-correct texturing ---------------------------------------------------------------

void prepare_texture_triangle(int32_t a, int32_t b, int32_t c)
{
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    ++s_texcorr.calls;
    if (!s_texture_correction_enabled) {
        ++s_texcorr.off;
        return;
    }
    const GpuRegs& g = g_gpu;
    const uint32_t source = g.gp0_cmd_source_addr;
    if (source == k_no_source) {
        ++s_texcorr.no_source;
        return;
    }
    const int32_t idx[3] = {a, b, c};
    float inv[3];
    for (int i = 0; i < 3; i++) {
        const uint32_t word = g.gp0_cmd_buf[idx[i] & 15];
        const uint32_t key = psx_gpu_packet_key(source + 4u * static_cast<uint32_t>(idx[i]));
        int32_t x16 = 0, y16 = 0;
        uint16_t depth16 = 0;
        // A single failed lookup gives up the whole triangle. The weights were cleared on entry,
        // so it is then textured without perspective correction.
        if (!gte_precision_load_word(key, word, &x16, &y16, &depth16) || depth16 == 0) {
            ++s_texcorr.failed;
            return;
        }
        float d = static_cast<float>(depth16);
        if (depth16 == 0xFFFF) {
            const float unclamped = pgxp_get_unclamped_depth(key, word);
            if (unclamped > 0.0f) d = unclamped;
        }
        inv[i] = 1.0f / d;
    }
    const float m = std::max({inv[0], inv[1], inv[2]});
    if (!(m > 0.0f)) {
        ++s_texcorr.failed;
        return;
    }
    ++s_texcorr.set;
    // Dividing by the largest inverse keeps the ratios and brings the weights into 0..1. Depths
    // 1000, 2000 and 4000 give inverses 0.001, 0.0005 and 0.00025, hence weights 1, 0.5 and 0.25.
    gr_set_perspective_triangle(1, inv[0] / m, inv[1] / m, inv[2] / m);   // the nearest vertex weighs 1
}

void gpu_texture_correction_set(int32_t on)
{
    // Must be stored before the rederive call, which reads it.
    s_texture_correction_enabled = on != 0 ? 1 : 0;
    gpu_pgxp_rederive_enable();
}

int32_t gpu_texture_correction_enabled(void) { return static_cast<int32_t>(s_texture_correction_enabled); }

int32_t gpu_texture_correction_hits(void) { return static_cast<int32_t>(sw_perspective_triangle_count()); }

void gpu_texture_correction_stats(uint64_t* calls, uint64_t* set, uint64_t* off, uint64_t* no_source, uint64_t* failed)
{
    if (calls) *calls = s_texcorr.calls;
    if (set) *set = s_texcorr.set;
    if (off) *off = s_texcorr.off;
    if (no_source) *no_source = s_texcorr.no_source;
    if (failed) *failed = s_texcorr.failed;
}

// PGXP tracking is shared by four features and stays on while at least one needs it. The switches
// are read only at the time of the call, so it has to be called again after one changes.
void gpu_pgxp_rederive_enable(void)
{
    if (s_texture_correction_enabled) {
        pgxp_set_enabled(1);
        return;
    }
    const bool any = ws_precise_nclip_cfg != 0 || s_native_wide_projection_correction != 0 ||
                     gte_geometry_correction_enabled() != 0;
    pgxp_set_enabled(any ? 1 : 0);
}

void psx_mod_set_native_wide_projection_correction(int32_t on)
{
    s_native_wide_projection_correction = on != 0 ? 1 : 0;
    s_native_wide_projection_vertices = 0;
    // Projection tracking serves two switches, so turning this one off must not stop it while
    // projective rendering still wants it.
    pgxp_set_projection_tracking((s_render_projective || s_native_wide_projection_correction) ? 1 : 0);
    gpu_pgxp_rederive_enable();
}

uint64_t gpu_native_wide_projection_vertices(void) { return s_native_wide_projection_vertices; }
int32_t gpu_native_wide_projection_correction(void)
{
    return static_cast<int32_t>(s_native_wide_projection_correction);
}

//---- projective render scope --------------------------------------------------------------------

void psx_mod_set_render_projective(int32_t on)
{
    s_render_projective = on != 0 ? 1 : 0;
    pgxp_set_projection_tracking((s_render_projective || s_native_wide_projection_correction) ? 1 : 0);
}

int32_t gpu_render_projective_enabled(void)
{
    // Needs the switch, an open scope and an active render pass together; the switch alone does
    // not turn projective rendering on.
    return (s_render_projective && s_render_scope && g_psx_render_pass_active) ? 1 : 0;
}

int32_t gpu_render_projective_begin(void)
{
    // Returns 1 when there is nothing to open, so 0 means only that PGXP refused the scope. Begins
    // do not nest: a second one does nothing, and the first end closes the scope.
    if (!s_render_projective || s_render_scope) return 1;
    if (!pgxp_projective_scope_begin(&s_render_pgxp_scope)) return 0;
    s_render_scope = 1;
    return 1;
}

void gpu_render_projective_end(void)
{
    if (!s_render_scope) return;
    pgxp_projective_scope_end(&s_render_pgxp_scope);
    s_render_scope = 0;
}

//---- shaded-quad capture ------------------------------------------------------------------------

void gpu_arm_shaded_quad_capture(void)
{
    sq_cap_armed = 1;
    sq_cap_count = 0;
}

int32_t gpu_get_shaded_quad_capture(const GpuShadedQuadRecord** out)
{
    // Reading ends the capture but keeps the records. The pointer leads into the static buffer,
    // which notes overwrite after the next arming, so a caller must copy what it wants to keep.
    sq_cap_armed = 0;
    if (out) *out = sq_cap_buf;
    return sq_cap_count;
}

void gpu_shaded_quad_capture_note(const int32_t xs[4], const int32_t ys[4], const uint32_t* words)
{
    // Once the buffer is full further quads are dropped, so the capture holds the first 32 after
    // arming.
    if (!sq_cap_armed || sq_cap_count >= GPU_SHADED_QUAD_CAPTURE_MAX) return;
    GpuShadedQuadRecord& r = sq_cap_buf[sq_cap_count++];
    for (int i = 0; i < 4; i++) {
        r.x[i] = xs[i];
        r.y[i] = ys[i];
        // Colours sit in every second word with the vertices between them, so words must reach at
        // least index 6. The mask drops the top byte, which in word 0 is the command: 0x38FF8040
        // becomes 0xFF8040.
        r.colour[i] = words[2 * i] & 0xFFFFFF;
    }
}

int32_t psx_mod_texture_banks_supported(void)
{
    return (gr_backend() == GR_KIND_OPENGL && gl_renderer_texture_banks_supported()) ? 1 : 0;
}
