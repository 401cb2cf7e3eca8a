// ws_cull.cpp - the widening margin and the cull-site evaluators: how far
// the visible picture reaches past each 4:3 edge (M, in guest pixels), the
// activation margin, M in 320-pixel units, and one evaluator per site kind
// that turns the guest's operands into the widened result.
//
// The interpreter calls the evaluators at the sites of ws_sites.cpp; native
// overlay shards call some of them directly; the plug-in widescreen service
// reads M. Emulation thread only, inside guest execution.
//
// Design notes
//  (1) M is computed afresh at every call, from the mode, the aspect, the
//      squeeze ratio, the display range and the view window: a change takes
//      effect at the next guest instruction. Only the stretch path and the
//      narrow-aspect native-wide path ask the scene predicate and the 4:3
//      decision, which may cost more.
//  (2) M is negative for aspects narrower than 4:3. Evaluators that compare
//      against an edge apply M whatever its sign; those that replace a bound
//      or force a decision act only while M > 0 and otherwise return the
//      guest's own result.
//  (3) Arithmetic that could leave 32 bits (M x 65536, products with the
//      half extent) is done in 64 bits.
// Sections: margins, compares and branches, value evaluators, record rows
// and filters, native-wide NCLIP branch.
#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_precise.h"
#include "psx_gte.h"
#include "psx_precision.h"

//---- margins -------------------------------------------------------------------------------------
namespace {
constexpr int32_t k_width[4] = {256, 320, 512, 640};
constexpr int32_t k_divider[4] = {10, 8, 5, 4};

inline int32_t sext16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
}  // namespace

int32_t ws_cull_half_width(void)
{
    int32_t w;
    if (ws_local_viewport_applies(&w)) {
        int32_t half, wide;
        ws_local_viewport_widths(w, &half, &wide);
        return half <= 63 ? 160 : half / 2;   // the guest draws into one split half
    }
    int32_t x1, x2, hres1, hres2;
    gpu_get_crtc_debug(&x1, &x2, nullptr, nullptr, &hres1, &hres2);
    const int32_t width = hres2 ? 368 : k_width[hres1 & 3];
    const int32_t divider = hres2 ? 7 : k_divider[hres1 & 3];
    if (x1 >= x2) return width / 2;
    uint32_t visible = (static_cast<uint32_t>((x2 - x1) / divider) + 2) & ~3u;
    if (visible == 0) return 160;
    if (visible > 640) visible = 640;
    if (visible <= 63) return 160;
    return static_cast<int32_t>(visible / 2);
}

int psx_ws_x_margin(void)
{
    if (ws_local_view_only && !ws_local_view_scope) return 0;   // only a local view is widened
    if (ws_margin_override >= 0) return ws_margin_override;
    if (ws_mode == 2 && ws_aspect_wider()) {
        const int32_t offset = ws_nw_configured_offset();
        const bool view_window = ws_view_manual != 0 || ws_view_camera_addr != 0;   // the view scrolls: both sides
        return (view_window ? 2 * offset : offset) + ws_cull_guard_pixels;
    }
    if (ws_xnum == ws_xden) return 0;
    if ((ws_mode == 1 || ws_mode == 2) && ws_native_or_43()) return 0;
    // Stretch: the part of the half width that the squeeze brings into view.
    const int32_t h = ws_cull_half_width();
    return ((ws_xden - ws_xnum) * h + ws_xnum / 2) / ws_xnum + ws_cull_guard_pixels;
}

int32_t ws_margin_160(int32_t m)
{
    const int32_t h = ws_cull_half_width();
    if (h == 160) return m;
    return static_cast<int32_t>((static_cast<int64_t>(m) * 160 + h / 2) / h);
}

// The display-state form of the conversion gives the same value as ws_margin_160.
int psx_ws_x_margin_320(void) { return ws_margin_160(psx_ws_x_margin()); }

void gpu_ws_set_precise_nclip(int32_t flag)
{
    ws_precise_nclip_cfg = flag != 0 ? 1 : 0;
    gpu_pgxp_rederive_enable();   // precision geometry runs when any of its users is on
}

// Precise NCLIP decisions are wanted exactly while they are configured and
// the picture reaches past the 4:3 edges: the margin's own rules.
int32_t gpu_ws_precise_nclip_enabled(void) { return ws_precise_nclip_cfg && psx_ws_x_margin() > 0 ? 1 : 0; }

int psx_ws_activation_margin(void)
{
    const int32_t m = psx_ws_x_margin();
    return m <= 0 ? 0 : m + ws_activation_guard_pixels;
}

//---- compares and branches -----------------------------------------------------------------------
int psx_ws_cull_bltz(uint32_t value) { return static_cast<int32_t>(value) < -static_cast<int64_t>(psx_ws_x_margin()); }
int psx_ws_cull_bgez(uint32_t value) { return static_cast<int32_t>(value) >= -static_cast<int64_t>(psx_ws_x_margin()); }

int psx_ws_cull_bltz_hi(uint32_t value)
{
    const int32_t m = psx_ws_x_margin();
    return static_cast<int32_t>(value) < -(static_cast<int64_t>(m > 0 ? m : 0) * 65536);
}

uint32_t psx_ws_cull_slti(uint32_t value, uint32_t imm)
{
    return static_cast<int32_t>(value) < static_cast<int64_t>(static_cast<int32_t>(imm)) + psx_ws_x_margin();
}

uint32_t psx_ws_cull_slti_lower(uint32_t value, uint32_t word)
{
    return static_cast<int32_t>(value) < static_cast<int64_t>(sext16(word)) - psx_ws_x_margin();
}

// Both compare only the low halfword of the register, whatever M is.
uint32_t psx_ws_cull_sltiu(uint32_t value, uint32_t imm)
{
    const uint32_t m = static_cast<uint32_t>(psx_ws_x_margin());
    return static_cast<uint32_t>(sext16(value)) + m < (imm & 0xFFFF) + 2 * m;
}

uint32_t psx_ws_cull_vxrange(uint32_t value, uint32_t imm)
{
    const uint32_t m = static_cast<uint32_t>(psx_ws_x_margin());
    return ((value + m) & 0xFFFF) < static_cast<uint32_t>(sext16(imm)) + 2 * m;
}

uint32_t psx_ws_cull_sltu_band(uint32_t rs_value, uint32_t rt_value)
{
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return rs_value < rt_value;
    const int64_t x = sext16(rs_value);
    return -4 * static_cast<int64_t>(m) <= x && x < static_cast<int32_t>(rt_value);
}

//---- value evaluators ----------------------------------------------------------------------------
uint32_t psx_ws_cull_lui_hi(uint32_t imm, uint32_t, uint32_t imm_hi)
{
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return imm_hi;
    const int32_t s = sext16(imm);
    if (s == 0) return 0;
    return static_cast<uint32_t>(s > 0 ? s + m : s - m) << 16;
}

uint32_t psx_ws_screen_x_bound(uint32_t imm)
{
    const int32_t v = static_cast<int32_t>(imm);
    const uint32_t m = static_cast<uint32_t>(psx_ws_x_margin());
    if (v == 0) return 0;
    return v < 0 ? imm - m : imm + m;
}

uint32_t psx_ws_xclip_bound(uint32_t loaded) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFFu : loaded; }

uint32_t psx_ws_clip_edge_x(uint32_t loaded, uint32_t clip_edge_width)
{
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return loaded;
    if (loaded == 0) return static_cast<uint32_t>(-m);
    if (loaded == clip_edge_width) return clip_edge_width + static_cast<uint32_t>(m);
    return loaded;
}

// A depth bound grows with the width the aspect shows: v x 3num / 4den.
uint32_t psx_ws_depth_bound(uint32_t imm)
{
    const int64_t d = 4 * static_cast<int64_t>(ws_cfg_den);
    if (psx_ws_x_margin() <= 0 || d <= 0) return imm;
    return static_cast<uint32_t>(ws_round_div(static_cast<int64_t>(static_cast<int32_t>(imm)) * 3 * ws_cfg_num, d));
}

// A plane normal's x shrinks by the inverse: v x 4den / 3num, or in a split
// viewport by the half over its widened target.
uint32_t psx_ws_plane_nx(uint32_t loaded)
{
    if (psx_ws_x_margin() <= 0) return loaded;
    const int64_t v = static_cast<int32_t>(loaded);
    int32_t w;
    if (ws_local_viewport_applies(&w)) {
        int32_t half, wide;
        ws_local_viewport_widths(w, &half, &wide);
        const int64_t target = half + 2 * static_cast<int64_t>((wide - half) / 2);
        if (target > half && wide - half > 1) return static_cast<uint32_t>(ws_round_div(v * half, target));
        return loaded;
    }
    const int64_t d = 3 * static_cast<int64_t>(ws_cfg_num);
    if (d <= 0) return loaded;
    return static_cast<uint32_t>(ws_round_div(v * 4 * ws_cfg_den, d));
}

uint32_t psx_ws_player_x_bound(uint32_t imm_hi)
{
    const int32_t m = psx_ws_x_margin_320();
    if (m <= 0) return imm_hi;
    const int64_t v = static_cast<int32_t>(imm_hi);
    return static_cast<uint32_t>(static_cast<uint64_t>((2 * static_cast<int64_t>(m) + 320) * v / 320));
}

static int32_t ws_scale_saturate(int64_t v, int64_t factor_num, int64_t factor_den)
{
    const int64_t r = v * factor_num / factor_den;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}

int32_t psx_ws_cull_scale(int32_t value, int32_t half_extent)
{
    const int32_t m = psx_ws_x_margin_320();
    if (m <= 0 || half_extent <= 0) return value;
    return ws_scale_saturate(value, static_cast<int64_t>(half_extent) + m, half_extent);
}

// Bit 15 of the folded screen x marks "left of the screen"; inside the margin it is dropped.
uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t vertex)
{
    const uint32_t r = mask & vertex;
    const int32_t m = psx_ws_x_margin();
    if (m > 0 && (r & 0x8000) && sext16(vertex) >= -m) return r & ~0x8000u;
    return r;
}

//---- record rows and filters ---------------------------------------------------------------------
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, uint32_t* out)
{
    const uint32_t site = pc & WS_SITE_MASK;
    if (!ws_filter_has(site) || ws_packed_x_row(site, word) == nullptr) return 0;
    if (out == nullptr) return 1;
    const int32_t m = psx_ws_x_margin();
    const uint32_t a = rs_value, b = rt_value;
    if (m > 0 && (a & 0xFFFF) == 0 && (b & 0xFFFF) == 0) {
        if (b == 0) {
            *out = 0;
            return 1;
        }
        if (b <= 0x0400FFFFu) {
            // The packed x halves, widened: compared unsigned in 64 bits.
            const uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(sext16(a >> 16)) + m);
            const uint64_t edge = static_cast<uint64_t>((b >> 16) + 2 * static_cast<int64_t>(m));
            *out = x < edge;
            return 1;
        }
    }
    *out = a < b;
    return 1;
}

int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t plain, uint32_t* out)
{
    const uint32_t site = pc & WS_SITE_MASK;
    if (!ws_filter_has(site)) return 0;
    const WsKeepRow* row = ws_keep_row(site, word);
    if (row == nullptr) return 0;
    if (out != nullptr) *out = psx_ws_x_margin() > 0 ? row->result : plain;
    return 1;
}

int32_t psx_ws_cull_keep_result(int32_t plain, int32_t forced)
{
    return psx_ws_x_margin() > 0 ? (forced != 0 ? 1 : 0) : plain;
}

int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs_value, uint32_t rt_value, uint32_t* out)
{
    const uint32_t site = pc & WS_SITE_MASK;
    if (!ws_filter_has(site)) return 0;
    const WsScaleRow* row = ws_scale_row(site, word);
    if (row == nullptr) return 0;
    if (out == nullptr) return 1;
    int32_t lhs = static_cast<int32_t>(rs_value), rhs = static_cast<int32_t>(rt_value);
    const int32_t m = ws_margin_160(psx_ws_x_margin()), e = row->half_extent;
    if (m > 0 && e > 0) {
        int32_t& v = row->operand == 0 ? lhs : rhs;
        v = ws_scale_saturate(v, static_cast<int64_t>(m) + e, e);
    }
    const bool is_slt = (word & 63) == 0x2A;
    *out = is_slt ? lhs < rhs : static_cast<uint32_t>(lhs) < static_cast<uint32_t>(rhs);
    return 1;
}

int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int taken)
{
    const uint32_t site = pc & WS_SITE_MASK;
    if (!ws_filter_has(site)) return taken;
    const WsMaskedRejectRow* row = ws_masked_reject_row(site, word);
    if (row == nullptr || psx_ws_x_margin() <= 0) return taken;
    return (value & row->mask) != 0;
}

int32_t psx_ws_masked_reject(uint32_t value, uint32_t mask)
{
    return psx_ws_x_margin() > 0 ? (value & mask) != 0 : value != 0;
}

//---- native-wide NCLIP branch --------------------------------------------------------------------
uint64_t gpu_ws_native_wide_nclip_rescues(void) { return ws_nclip_rescues; }

// The branch decision for the wide view's NCLIP sign s: BLEZ s <= 0, BGTZ
// s > 0, BLTZ s < 0, BGEZ s >= 0 (bit 0 of a REGIMM rt inverts the test).
static int ws_branch_on_sign(uint32_t word, int32_t s)
{
    switch (word >> 26) {
    case 6: return s <= 0;
    case 7: return s > 0;
    default: return (word >> 16) & 1 ? s >= 0 : s < 0;
    }
}

int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int taken)
{
    if (!ws_precise_nclip_cfg || (ws_nclip_site_count == 0 && ws_nclip_zero_site_count == 0)) return taken;
    const uint32_t site = pc & WS_SITE_MASK;
    if (!ws_filter_has(site) || psx_ws_x_margin() <= 0) return taken;
    if (ws_nclip_zero_row(site, word)) {
        if (value != 0 || gte_nclip_zero_positive(0, pc) != 1) return taken;
        ++ws_nclip_rescues;   // a zero area is front-facing in the wide view
        return 0;
    }
    int32_t previous = 0;
    if (!ws_nclip_row(site, word, &previous)) return taken;
    int32_t s = 0;
    const int32_t v = static_cast<int32_t>(value);
    if (!(previous ? gte_nclip_native_wide_previous_sign(v, &s) : gte_nclip_native_wide_sign(v, &s))) return taken;
    const int decision = ws_branch_on_sign(word, s);
    if (decision != (taken != 0)) ++ws_nclip_rescues;
    return decision;
}
