// config_hash.cpp - the overlay code-generation configuration hash.
//
// Design notes
//  (1) The parts are fed in one fixed order. Some are fed always (their label
//      and a zero count even when the list is empty), others only when their
//      list is non-empty; which is which is part of the value and must not be
//      "tidied" without changing the tag.
//  (2) Plain address lists go through ConfigHash::words (sorted, each distinct
//      value once). Record lists are fed as blocks: label, record count, then
//      the records sorted by the block's key. The loaders reject duplicate
//      sites, so the key is unique in every loaded list; the remaining fields
//      break ties only so that a hand-built list still hashes the same
//      whatever its order.
//  (3) The packed-x, masked-reject, mod-immediate and instruction-patch blocks
//      hash physical addresses (so a KSEG0 and a KUSEG spelling of one site
//      give one value); every other kind hashes addresses as written.
//  (4) The load-charge list is sorted but keeps duplicates.
#include "config_hash.h"

#include <algorithm>
#include <tuple>

namespace VandroselV4 {

void ConfigHash::text(std::string_view s)
{
    for (char c : s) byte(static_cast<uint8_t>(c));
    byte(0);
}

void ConfigHash::u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
}

void ConfigHash::words(std::string_view label, std::vector<uint32_t> list)
{
    text(label);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    u32(static_cast<uint32_t>(list.size()));
    for (uint32_t v : list) u32(v);
}

namespace {

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
uint32_t u(bool v) { return v ? 1u : 0u; }
uint32_t masked(uint32_t address) { return address & 0x1FFFFFFFu; }

// A record block: label, count, then the records ordered by `key` (a tuple of
// unsigned words), each fed by `feed`.
template <typename T, typename Key, typename Feed>
void block(ConfigHash& h, std::string_view label, const std::vector<T>& records, Key key, Feed feed)
{
    std::vector<const T*> sorted;
    sorted.reserve(records.size());
    for (const T& r : records) sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), [&](const T* a, const T* b) { return key(*a) < key(*b); });
    h.text(label);
    h.u32(static_cast<uint32_t>(sorted.size()));
    for (const T* r : sorted) feed(*r);
}

// Entry j of an sxy list; the loader guarantees `kind` entries, a hand-built
// record that has fewer hashes the missing ones as 0 rather than reading past
// the list.
uint32_t entry(const std::vector<uint32_t>& list, size_t j) { return j < list.size() ? list[j] : 0; }

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c)
{
    ConfigHash h;
    h.text("vandrosel-overlay-config-v1");
    h.words("sprite_tag_funcs", c.widescreen_sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);

    if (!c.cull_packed_x_sites.empty())
        block(h, "cull_packed_x", c.cull_packed_x_sites,
              [](const WidescreenPackedXSite& s) { return std::tuple(masked(s.address), s.expected, s.address); },
              [&](const WidescreenPackedXSite& s) {
                  h.phys(s.address);
                  h.u32(s.expected);
              });
    if (!c.cull_masked_reject_sites.empty())
        block(h, "cull_masked_reject", c.cull_masked_reject_sites,
              [](const WidescreenMaskedRejectSite& s) {
                  return std::tuple(masked(s.address), s.expected, s.reject_mask, s.address);
              },
              [&](const WidescreenMaskedRejectSite& s) {
                  h.phys(s.address);
                  h.u32(s.expected);
                  h.u32(s.reject_mask);
              });
    if (!c.mod_instruction_sites.empty()) h.words("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty())
        block(h, "mod_immediate_sites", c.mod_immediate_sites,
              [](const ModImmediateSite& s) {
                  return std::tuple(masked(s.address), s.expected, u(s.group), s.values, s.address);
              },
              [&](const ModImmediateSite& s) {
                  h.phys(s.address);
                  h.u32(s.expected);
                  h.u32(u(s.group));
                  h.u32(static_cast<uint32_t>(s.values.size()));
                  for (uint16_t v : s.values) h.u32(v);
              });

    h.words("cull_bias", c.cull_bias_sites);
    if (!c.cull_bias_lower_sites.empty()) h.words("cull_bias_lower", c.cull_bias_lower_sites);
    h.words("cull_range", c.cull_range_sites);
    h.words("cull_a1", c.cull_a1_sites);
    h.words("cull_screen_x", c.cull_screen_x_sites);
    h.words("cull_slti", c.cull_slti_sites);
    h.words("cull_slti_lower", c.cull_slti_lower_sites);
    h.words("cull_bltz", c.cull_bltz_sites);
    h.words("cull_negsub", c.cull_negsub_sites);
    h.words("cull_vxrange", c.cull_vxrange_sites);
    h.words("cull_depth", c.cull_depth_sites);
    h.words("cull_plane_nx", c.cull_plane_nx_sites);
    h.words("cull_xclip_load", c.cull_xclip_load_sites);
    h.words("cull_nclip_keep", c.cull_nclip_keep_sites);
    h.words("cull_nclip_exact", c.cull_nclip_exact_sites);
    h.words("cull_branch_keep", c.cull_branch_keep_sites);
    h.words("cull_w_imms", c.cull_screen_w_imms);
    h.words("cull_h_imms", c.cull_screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);
    if (!c.cull_bgez_sites.empty()) h.words("cull_bgez", c.cull_bgez_sites);
    if (!c.cull_clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.cull_clip_edge_x_load_sites);
        // The width the sites clip to: the configured one, else the first
        // screen-width immediate as written, else the native 320.
        uint32_t width = c.cull_clip_edge_width;
        if (width == 0) width = c.cull_screen_w_imms.empty() ? 320u : c.cull_screen_w_imms.front();
        h.u32(width);
    }
    if (!c.local_viewport_width_sites.empty()) h.words("local_viewport_width", c.local_viewport_width_sites);

    h.text("flags");
    h.u32(u(c.cull_auto_screen_x));
    h.u32(u(c.cull_auto_backdrop));
    h.u32(c.bg2d_init_func);
    h.u32(u(c.cull_guard_pixels));
    h.u32(u(c.cull_activation_guard_pixels));

    block(h, "signed_x_bounds", c.widescreen_signed_x_bound_sites,
          [](const WidescreenSignedBoundSite& s) { return std::tuple(s.address, s.expected); },
          [&](const WidescreenSignedBoundSite& s) {
              h.u32(s.address);
              h.u32(s.expected);
          });
    block(h, "cull_keep", c.cull_keep_sites,
          [](const WidescreenCullKeepSite& s) { return std::tuple(s.address, s.expected, u(s.result)); },
          [&](const WidescreenCullKeepSite& s) {
              h.u32(s.address);
              h.u32(s.expected);
              h.u32(u(s.result));
          });
    if (!c.cull_sxy_sites.empty())
        block(h, "cull_sxy", c.cull_sxy_sites,
              [](const WidescreenSxyCullSite& s) {
                  return std::tuple(entry(s.fold_addresses, 0), s.kind, s.fold_addresses, s.fold_expected,
                                    s.vertex_regs, s.consumer_address, s.consumer_expected);
              },
              [&](const WidescreenSxyCullSite& s) {
                  h.u32(s.kind);
                  for (size_t j = 0; j < s.kind; ++j) {
                      h.u32(entry(s.fold_addresses, j));
                      h.u32(entry(s.fold_expected, j));
                      h.u32(entry(s.vertex_regs, j));
                  }
                  h.u32(s.consumer_address);
                  h.u32(s.consumer_expected);
              });
    if (!c.cull_scale_sites.empty())
        block(h, "cull_scale", c.cull_scale_sites,
              [](const WidescreenCullScaleSite& s) {
                  return std::tuple(s.address, s.expected, u(s.operand), u(s.half_extent));
              },
              [&](const WidescreenCullScaleSite& s) {
                  h.u32(s.address);
                  h.u32(s.expected);
                  h.u32(u(s.operand));
                  h.u32(u(s.half_extent));
              });
    block(h, "cull_angle", c.cull_angle_sites,
          [](const WidescreenAngleSite& s) { return std::tuple(s.address, s.expected); },
          [&](const WidescreenAngleSite& s) {
              h.u32(s.address);
              h.u32(s.expected);
          });
    block(h, "aspect_cone", c.aspect_cone_sites,
          [](const WidescreenAspectConeSite& s) {
              return std::tuple(s.address, s.expected, u(s.cosine_threshold), u(s.object_reg), u(s.x_reg),
                                u(s.z_reg), u(s.y_reg), u(s.queue_guard));
          },
          [&](const WidescreenAspectConeSite& s) {
              h.u32(s.address);
              h.u32(s.expected);
              h.u32(u(s.cosine_threshold));
              h.u32(u(s.object_reg));
              h.u32(u(s.x_reg));
              h.u32(u(s.z_reg));
              h.u32(u(s.y_reg));
              h.u32(u(s.queue_guard));
          });

    h.u32(c.aspect_cone_forward_addr);
    if (c.aspect_cone_forward_offsets != std::array<uint32_t, 3>{0, 2, 4}) {
        for (uint8_t marker : {0x53, 0x49, 0x58, 0x41}) h.byte(marker);   // "SIXA"
        for (uint32_t offset : c.aspect_cone_forward_offsets) h.u32(offset);
    }
    h.u32(u(c.aspect_cone_object_type_offset));
    h.u32(u(c.aspect_cone_object_reg));
    h.u32(u(c.aspect_cone_x_reg));
    h.u32(u(c.aspect_cone_z_reg));
    h.u32(u(c.aspect_cone_y_reg));
    h.u32(u(c.aspect_cone_hysteresis_pixels));
    h.u32(u(c.aspect_cone_queue_reserve));
    for (uint32_t v : c.aspect_cone_queue_count_addrs) h.u32(v);
    for (uint32_t v : c.aspect_cone_queue_capacities) h.u32(v);
    for (uint32_t v : c.aspect_cone_queue_type_masks) h.u32(v);

    block(h, "instruction_patches", c.patches,
          [](const RecompilerPatch& p) { return std::tuple(masked(p.address), p.expected, p.replacement, p.address); },
          [&](const RecompilerPatch& p) {
              h.phys(p.address);
              h.u32(p.expected);
              h.u32(p.replacement);
          });

    h.text("load_charge_batch");
    h.u32(u(c.load_charge_batch));
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.u32(static_cast<uint32_t>(batch.size()));
    for (uint32_t v : batch) h.u32(v);
    return h.value();
}

}  // namespace VandroselV4
