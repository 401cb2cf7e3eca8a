#!/usr/bin/env python3
"""Independent reference for the overlay code-generation configuration hash.

Recomputes the hash from the description of its byte encoding alone (32-bit
FNV-1a over tagged, sorted parts), without sharing code with the runtime, so
the unit tests can check the C++ implementation against it.

Usage:
  config_hash_reference.py              print the hash of an empty configuration
  config_hash_reference.py FILE.json    print the hash of the configuration in
                                        FILE.json (fields named as in GameConfig;
                                        absent fields take their defaults)

The output is one line, 0x followed by eight upper-case hex digits.
"""
import json
import sys

OFFSET_BASIS = 0x811C9DC5
PRIME = 0x01000193
MASK32 = 0xFFFFFFFF
PHYS = 0x1FFFFFFF

DEFAULTS = {
    "widescreen_sprite_tag_funcs": [],
    "mod_function_entry_funcs": [],
    "cull_packed_x_sites": [],          # {"address", "expected"}
    "cull_masked_reject_sites": [],     # {"address", "expected", "reject_mask"}
    "mod_instruction_sites": [],
    "mod_immediate_sites": [],          # {"address", "expected", "group", "values"}
    "cull_bias_sites": [],
    "cull_bias_lower_sites": [],
    "cull_range_sites": [],
    "cull_a1_sites": [],
    "cull_screen_x_sites": [],
    "cull_slti_sites": [],
    "cull_slti_lower_sites": [],
    "cull_bltz_sites": [],
    "cull_negsub_sites": [],
    "cull_vxrange_sites": [],
    "cull_depth_sites": [],
    "cull_plane_nx_sites": [],
    "cull_xclip_load_sites": [],
    "cull_nclip_keep_sites": [],
    "cull_nclip_exact_sites": [],
    "cull_branch_keep_sites": [],
    "cull_screen_w_imms": [0x140, 0x141],
    "cull_screen_h_imms": [0xE0, 0xF1],
    "backdrop_x_sites": [],
    "backdrop_unsquash_funcs": [],
    "cull_bgez_sites": [],
    "cull_clip_edge_x_load_sites": [],
    "cull_clip_edge_width": 0,
    "local_viewport_width_sites": [],
    "cull_auto_screen_x": False,
    "cull_auto_backdrop": False,
    "bg2d_init_func": 0,
    "cull_guard_pixels": 0,
    "cull_activation_guard_pixels": 0,
    "widescreen_signed_x_bound_sites": [],   # {"address", "expected"}
    "cull_keep_sites": [],                   # {"address", "expected", "result"}
    "cull_sxy_sites": [],                    # {"kind", "fold_addresses", "fold_expected", "vertex_regs",
                                             #  "consumer_address", "consumer_expected"}
    "cull_scale_sites": [],                  # {"address", "expected", "operand", "half_extent"}
    "cull_angle_sites": [],                  # {"address", "expected"}
    "aspect_cone_sites": [],                 # {"address", "expected", "cosine_threshold", "object_reg",
                                             #  "x_reg", "z_reg", "y_reg", "queue_guard"}
    "aspect_cone_forward_addr": 0,
    "aspect_cone_forward_offsets": [0, 2, 4],
    "aspect_cone_object_type_offset": 0,
    "aspect_cone_object_reg": 0,
    "aspect_cone_x_reg": 0,
    "aspect_cone_z_reg": 0,
    "aspect_cone_y_reg": 0,
    "aspect_cone_hysteresis_pixels": 0,
    "aspect_cone_queue_reserve": 0,
    "aspect_cone_queue_count_addrs": [0, 0, 0],
    "aspect_cone_queue_capacities": [0, 0, 0],
    "aspect_cone_queue_type_masks": [0, 0, 0],
    "patches": [],                           # {"address", "expected", "replacement"}
    "load_charge_batch": False,
    "load_charge_batch_funcs": [],
}


class Fnv:
    def __init__(self):
        self.state = OFFSET_BASIS

    def feed(self, data):
        for b in data:
            self.state = ((self.state ^ b) * PRIME) & MASK32

    def text(self, s):
        self.feed(s.encode("ascii") + b"\0")

    def u32(self, v):
        self.feed((int(v) & MASK32).to_bytes(4, "little"))

    def words(self, label, values):
        self.text(label)
        distinct = sorted(set(int(v) & MASK32 for v in values))
        self.u32(len(distinct))
        for v in distinct:
            self.u32(v)

    def records(self, label, records, key, fields):
        self.text(label)
        self.u32(len(records))
        for r in sorted(records, key=key):
            for v in fields(r):
                self.u32(v)


def config_hash(cfg):
    c = dict(DEFAULTS)
    c.update(cfg)
    h = Fnv()
    h.text("vandrosel-overlay-config-v1")
    h.words("sprite_tag_funcs", c["widescreen_sprite_tag_funcs"])
    h.words("mod_function_entry_funcs", c["mod_function_entry_funcs"])
    if c["cull_packed_x_sites"]:
        h.records("cull_packed_x", c["cull_packed_x_sites"],
                  lambda r: r["address"] & PHYS,
                  lambda r: [r["address"] & PHYS, r["expected"]])
    if c["cull_masked_reject_sites"]:
        h.records("cull_masked_reject", c["cull_masked_reject_sites"],
                  lambda r: r["address"] & PHYS,
                  lambda r: [r["address"] & PHYS, r["expected"], r["reject_mask"]])
    if c["mod_instruction_sites"]:
        h.words("mod_instruction_sites", c["mod_instruction_sites"])
    if c["mod_immediate_sites"]:
        h.records("mod_immediate_sites", c["mod_immediate_sites"],
                  lambda r: (r["address"] & PHYS, r["expected"]),
                  lambda r: [r["address"] & PHYS, r["expected"], r["group"], len(r["values"])]
                  + [v & 0xFFFF for v in r["values"]])
    h.words("cull_bias", c["cull_bias_sites"])
    if c["cull_bias_lower_sites"]:
        h.words("cull_bias_lower", c["cull_bias_lower_sites"])
    for label, field in [
        ("cull_range", "cull_range_sites"), ("cull_a1", "cull_a1_sites"),
        ("cull_screen_x", "cull_screen_x_sites"), ("cull_slti", "cull_slti_sites"),
        ("cull_slti_lower", "cull_slti_lower_sites"), ("cull_bltz", "cull_bltz_sites"),
        ("cull_negsub", "cull_negsub_sites"), ("cull_vxrange", "cull_vxrange_sites"),
        ("cull_depth", "cull_depth_sites"), ("cull_plane_nx", "cull_plane_nx_sites"),
        ("cull_xclip_load", "cull_xclip_load_sites"), ("cull_nclip_keep", "cull_nclip_keep_sites"),
        ("cull_nclip_exact", "cull_nclip_exact_sites"), ("cull_branch_keep", "cull_branch_keep_sites"),
        ("cull_w_imms", "cull_screen_w_imms"), ("cull_h_imms", "cull_screen_h_imms"),
        ("backdrop_x", "backdrop_x_sites"), ("backdrop_unsquash", "backdrop_unsquash_funcs"),
    ]:
        h.words(label, c[field])
    if c["cull_bgez_sites"]:
        h.words("cull_bgez", c["cull_bgez_sites"])
    if c["cull_clip_edge_x_load_sites"]:
        h.words("cull_clip_edge_x_load", c["cull_clip_edge_x_load_sites"])
        width = c["cull_clip_edge_width"]
        if width == 0:
            width = c["cull_screen_w_imms"][0] if c["cull_screen_w_imms"] else 320
        h.u32(width)
    if c["local_viewport_width_sites"]:
        h.words("local_viewport_width", c["local_viewport_width_sites"])
    h.text("flags")
    for field in ["cull_auto_screen_x", "cull_auto_backdrop", "bg2d_init_func",
                  "cull_guard_pixels", "cull_activation_guard_pixels"]:
        h.u32(int(c[field]))
    h.records("signed_x_bounds", c["widescreen_signed_x_bound_sites"],
              lambda r: (r["address"], r["expected"]),
              lambda r: [r["address"], r["expected"]])
    h.records("cull_keep", c["cull_keep_sites"],
              lambda r: (r["address"], r["expected"], r["result"]),
              lambda r: [r["address"], r["expected"], r["result"]])
    if c["cull_sxy_sites"]:
        def sxy_fields(r):
            out = [r["kind"]]
            for j in range(r["kind"]):
                out += [r["fold_addresses"][j], r["fold_expected"][j], r["vertex_regs"][j]]
            return out + [r["consumer_address"], r["consumer_expected"]]
        h.records("cull_sxy", c["cull_sxy_sites"], lambda r: r["fold_addresses"][0], sxy_fields)
    if c["cull_scale_sites"]:
        h.records("cull_scale", c["cull_scale_sites"], lambda r: r["address"],
                  lambda r: [r["address"], r["expected"], r["operand"], r["half_extent"]])
    h.records("cull_angle", c["cull_angle_sites"],
              lambda r: (r["address"], r["expected"]),
              lambda r: [r["address"], r["expected"]])
    h.records("aspect_cone", c["aspect_cone_sites"],
              lambda r: (r["address"], r["expected"]),
              lambda r: [r["address"], r["expected"], r["cosine_threshold"], r["object_reg"],
                         r["x_reg"], r["z_reg"], r["y_reg"], int(r["queue_guard"])])
    h.u32(c["aspect_cone_forward_addr"])
    if list(c["aspect_cone_forward_offsets"]) != [0, 2, 4]:
        h.feed(bytes([0x53, 0x49, 0x58, 0x41]))
        for v in c["aspect_cone_forward_offsets"]:
            h.u32(v)
    for field in ["aspect_cone_object_type_offset", "aspect_cone_object_reg", "aspect_cone_x_reg",
                  "aspect_cone_z_reg", "aspect_cone_y_reg", "aspect_cone_hysteresis_pixels",
                  "aspect_cone_queue_reserve"]:
        h.u32(c[field])
    for field in ["aspect_cone_queue_count_addrs", "aspect_cone_queue_capacities",
                  "aspect_cone_queue_type_masks"]:
        for v in c[field]:
            h.u32(v)
    h.records("instruction_patches", c["patches"],
              lambda r: (r["address"] & PHYS, r["expected"], r["replacement"]),
              lambda r: [r["address"] & PHYS, r["expected"], r["replacement"]])
    h.text("load_charge_batch")
    h.u32(int(c["load_charge_batch"]))
    batch = sorted(c["load_charge_batch_funcs"])
    h.u32(len(batch))
    for v in batch:
        h.u32(v)
    return h.state


def main(argv):
    cfg = {}
    if len(argv) > 1:
        with open(argv[1], "r", encoding="utf-8") as f:
            cfg = json.load(f)
        unknown = sorted(set(cfg) - set(DEFAULTS))
        if unknown:
            sys.stderr.write("config_hash_reference: unknown fields: %s\n" % ", ".join(unknown))
            return 2
    print("0x%08X" % config_hash(cfg))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
