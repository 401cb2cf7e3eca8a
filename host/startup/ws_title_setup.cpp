// ws_title_setup.cpp - see ws_title_setup.h.
//
// The configuration reader has already refused out-of-range values (with
// messages naming the key); the setters still cap and clamp on their own, so
// nothing here checks again. Lists go to the setters as parallel arrays of
// plain integers, built in locals and dropped once the setter has copied them.
#include "startup/ws_title_setup.h"

#include <vector>

#include "psx_widescreen.h"
#include "psx_ws_sites.h"

using VandroselV4::GameConfig;

namespace {

// Counts go to the setters as int32_t, so a size above 0x7FFFFFFF is held at that value; a bare
// cast of 0x80000000 would come out negative. A list of 3 gives 3.
int32_t count_of(size_t n) { return static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); }
// An empty list becomes a null pointer, which goes with the count 0 from count_of, because data()
// of an empty vector may be null or not. The pointer is borrowed: it holds only until the vector
// is changed or destroyed.
const uint32_t* ptr(const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); }
const int32_t* ptr(const std::vector<int32_t>& v) { return v.empty() ? nullptr : v.data(); }

// Converts value by value, keeping the 32-bit pattern, so 0xFFFFFFFF becomes -1. The result is a
// new vector, and the caller has to keep it alive for as long as a pointer from ptr is in use.
std::vector<int32_t> as_i32(const std::vector<uint32_t>& v)
{
    std::vector<int32_t> out;
    out.reserve(v.size());
    for (uint32_t x : v) out.push_back(static_cast<int32_t>(x));
    return out;
}

// These lists hold bare values with no second column, so the configuration's own vectors are
// passed without a copy. They go over in the configuration's order; nothing is sorted here.
void sorted_site_lists(const GameConfig& cfg)
{
    gpu_ws_set_explicit_cull_sites(ptr(cfg.cull_bias_sites), count_of(cfg.cull_bias_sites.size()),
                                   ptr(cfg.cull_slti_sites), count_of(cfg.cull_slti_sites.size()),
                                   ptr(cfg.cull_range_sites), count_of(cfg.cull_range_sites.size()));
    gpu_ws_set_slti_lower_cull_sites(ptr(cfg.cull_slti_lower_sites), count_of(cfg.cull_slti_lower_sites.size()));
    gpu_ws_set_bias_lower_cull_sites(ptr(cfg.cull_bias_lower_sites), count_of(cfg.cull_bias_lower_sites.size()));
    gpu_ws_set_negsub_cull_sites(ptr(cfg.cull_negsub_sites), count_of(cfg.cull_negsub_sites.size()));
    gpu_ws_set_vxrange_cull_sites(ptr(cfg.cull_vxrange_sites), count_of(cfg.cull_vxrange_sites.size()));
    gpu_ws_set_depth_cull_sites(ptr(cfg.cull_depth_sites), count_of(cfg.cull_depth_sites.size()));
    gpu_ws_set_plane_nx_sites(ptr(cfg.cull_plane_nx_sites), count_of(cfg.cull_plane_nx_sites.size()));
    gpu_ws_set_xclip_load_sites(ptr(cfg.cull_xclip_load_sites), count_of(cfg.cull_xclip_load_sites.size()));
    // Three independent lists, each with its own count, so their lengths may differ.
    gpu_ws_set_branch_cull_sites(ptr(cfg.cull_bltz_sites), count_of(cfg.cull_bltz_sites.size()),
                                 ptr(cfg.cull_bgez_sites), count_of(cfg.cull_bgez_sites.size()),
                                 ptr(cfg.cull_branch_keep_sites), count_of(cfg.cull_branch_keep_sites.size()));
    gpu_ws_set_clip_edge_x_load_sites(ptr(cfg.cull_clip_edge_x_load_sites),
                                      count_of(cfg.cull_clip_edge_x_load_sites.size()), cfg.cull_clip_edge_width);
    gpu_ws_set_cull_screen_x_sites(ptr(cfg.cull_screen_x_sites), count_of(cfg.cull_screen_x_sites.size()));
}

void record_tables(const GameConfig& cfg)
{
    // Index i of each array describes the same site, so every loop must push once to each array it
    // uses; the count is taken from a alone.
    std::vector<uint32_t> a, e, m;
    for (const auto& s : cfg.cull_masked_reject_sites) {
        a.push_back(s.address);
        e.push_back(s.expected);
        m.push_back(s.reject_mask);
    }
    gpu_ws_set_masked_reject_sites(ptr(a), ptr(e), ptr(m), count_of(a.size()));
    // The vectors are reused, so they are emptied before the next table. Without this, 2 masked
    // sites followed by 1 packed site would be sent as 3 packed sites. m can wait, since the
    // packed table does not pass it; it is cleared before the keep sites.
    a.clear();
    e.clear();
    for (const auto& s : cfg.cull_packed_x_sites) {
        a.push_back(s.address);
        e.push_back(s.expected);
    }
    gpu_ws_set_packed_x_sites(ptr(a), ptr(e), count_of(a.size()));
    a.clear();
    e.clear();
    m.clear();
    for (const auto& s : cfg.cull_keep_sites) {
        a.push_back(s.address);
        e.push_back(s.expected);
        // Any nonzero result is sent as 1, so 5 and 1 mean the same to the setter.
        m.push_back(s.result != 0 ? 1u : 0u);
    }
    gpu_ws_set_cull_keep_sites(ptr(a), ptr(e), ptr(m), count_of(a.size()));
}

void sxy_sites(const GameConfig& cfg)
{
    // Two strides are in use: kinds, cons_a and cons_e hold one entry per site, while fold_a,
    // fold_e and regs hold four, with entry j of site i at 4 * i + j. Three sites give 3 kinds and
    // 12 fold addresses.
    std::vector<uint32_t> kinds, fold_a, fold_e, regs, cons_a, cons_e;
    for (const auto& s : cfg.cull_sxy_sites) {
        kinds.push_back(s.kind);
        for (size_t j = 0; j < 4; j++) {   // four entries per site; a triangle leaves the fourth 0
            // Each list is checked against its own length, and the zero padding keeps the next
            // site on a multiple of four. If site 0 has three addresses, they fill 0 to 2, index 3
            // is 0 and site 1 starts at 4. Entries past the fourth are not passed on.
            fold_a.push_back(j < s.fold_addresses.size() ? s.fold_addresses[j] : 0);
            fold_e.push_back(j < s.fold_expected.size() ? s.fold_expected[j] : 0);
            regs.push_back(j < s.vertex_regs.size() ? s.vertex_regs[j] : 0);
        }
        cons_a.push_back(s.consumer_address);
        cons_e.push_back(s.consumer_expected);
    }
    // The count is the number of sites, taken from kinds; the size of fold_a would be four times
    // too large.
    gpu_ws_set_sxy_cull_sites(ptr(kinds), ptr(fold_a), ptr(fold_e), ptr(regs), ptr(cons_a), ptr(cons_e),
                              count_of(kinds.size()));
}

void scale_and_angle_sites(const GameConfig& cfg)
{
    std::vector<uint32_t> a, e, op;
    std::vector<int32_t> half;
    for (const auto& s : cfg.cull_scale_sites) {
        a.push_back(s.address);
        e.push_back(s.expected);
        op.push_back(s.operand != 0 ? 1u : 0u);
        half.push_back(s.half_extent);
    }
    gpu_ws_set_cull_scale_sites(ptr(a), ptr(e), ptr(op), ptr(half), count_of(a.size()));
    // Only a and e are emptied, because the angle table passes neither op nor half.
    a.clear();
    e.clear();
    for (const auto& s : cfg.cull_angle_sites) {
        a.push_back(s.address);
        e.push_back(s.expected);
    }
    gpu_ws_set_angle_sites(ptr(a), ptr(e), count_of(a.size()));
}

void aspect_cone(const GameConfig& cfg)
{
    std::vector<uint32_t> a, e;
    std::vector<int32_t> cos, obj, x, z, y, guard;
    for (const auto& s : cfg.aspect_cone_sites) {
        a.push_back(s.address);
        e.push_back(s.expected);
        cos.push_back(s.cosine_threshold);
        obj.push_back(s.object_reg);
        x.push_back(s.x_reg);
        z.push_back(s.z_reg);
        y.push_back(s.y_reg);
        guard.push_back(s.queue_guard ? 1 : 0);
    }
    // The count covers the eight per-site arrays only. The four arguments passed with data() carry
    // no length, so the sizes of those configuration arrays must agree with what the setter reads.
    gpu_ws_set_aspect_cone(ptr(a), ptr(e), ptr(cos), ptr(obj), ptr(x), ptr(z), ptr(y), ptr(guard), count_of(a.size()),
                           cfg.aspect_cone_forward_addr, cfg.aspect_cone_forward_offsets.data(),
                           cfg.aspect_cone_object_type_offset, cfg.aspect_cone_hysteresis_pixels,
                           cfg.aspect_cone_queue_reserve, cfg.aspect_cone_queue_count_addrs.data(),
                           cfg.aspect_cone_queue_capacities.data(), cfg.aspect_cone_queue_type_masks.data());
}

void signed_x_bound_sites(const GameConfig& cfg)
{
    std::vector<uint32_t> a, e;
    for (const auto& s : cfg.widescreen_signed_x_bound_sites) {
        a.push_back(s.address);
        e.push_back(s.expected);
    }
    gpu_ws_set_signed_x_bound_sites(ptr(a), ptr(e), count_of(a.size()));
}

}  // namespace

// Every setter is called whatever the configuration holds: an absent list arrives as null with
// count 0, and a switch that is off arrives as 0. The configuration is only read.
void ws_title_setup(const GameConfig& cfg)
{
    gpu_ws_set_cull_guard_pixels(cfg.cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(cfg.cull_activation_guard_pixels);
    sorted_site_lists(cfg);
    record_tables(cfg);
    sxy_sites(cfg);
    scale_and_angle_sites(cfg);
    aspect_cone(cfg);
    signed_x_bound_sites(cfg);
    gpu_ws_set_cull_imms(ptr(cfg.cull_screen_w_imms), count_of(cfg.cull_screen_w_imms.size()),
                         ptr(cfg.cull_screen_h_imms), count_of(cfg.cull_screen_h_imms.size()));
    gpu_ws_set_auto_hooks(cfg.cull_auto_screen_x ? 1 : 0, cfg.cull_auto_backdrop ? 1 : 0);
    psx_ws_set_backdrop_sites(ptr(cfg.backdrop_x_sites), count_of(cfg.backdrop_x_sites.size()));
    gpu_ws_set_nw_backdrop(cfg.widescreen_nw_backdrop ? 1 : 0);
    gpu_ws_set_nw_flat_backdrop(cfg.widescreen_nw_flat_backdrop ? 1 : 0);
    gpu_ws_set_nw_phase_backdrop(cfg.widescreen_nw_phase_backdrop ? 1 : 0);
    gpu_ws_set_nw_textured_edges(cfg.widescreen_nw_textured_edges ? 1 : 0, cfg.widescreen_nw_textured_edge_scale);
    gpu_ws_bg2d_configure(cfg.bg2d_layer_base, cfg.bg2d_ring_base, cfg.bg2d_map_size_addr, cfg.bg2d_layer_stride_addr,
                          cfg.bg2d_ring_cols, cfg.bg2d_layer_count, cfg.bg2d_layer_struct_stride, cfg.bg2d_packet_cap);
    // A named local, because both the pointer and the count in the next call are taken from this
    // one converted copy.
    const std::vector<int32_t> gameplay = as_i32(cfg.widescreen_gameplay_state_values);
    gpu_ws_set_gameplay_state_gate(cfg.widescreen_gameplay_state_addr, ptr(gameplay), count_of(gameplay.size()));
    gpu_ws_set_local_viewport_width_sites(ptr(cfg.local_viewport_width_sites),
                                          count_of(cfg.local_viewport_width_sites.size()));
    const std::vector<int32_t> local = as_i32(cfg.local_viewport_state_values);
    gpu_ws_set_local_viewport_state_gate(cfg.local_viewport_state_addr, ptr(local), count_of(local.size()));
}
