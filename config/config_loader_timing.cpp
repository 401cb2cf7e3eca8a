// config_loader_timing.cpp - the small tables of the runtime block:
// [quillomb_timing] (one title's early and late timing windows), [timing]
// (the guest cycle scale and the RAM predicates that gate it), [launcher]
// and [audio].
//
// Out-of-range values are errors, never clamped; mode names and switches
// whose meaning belongs to their consumers are stored unchecked.
#include "config_readers.h"

namespace VandroselV4::cfg {

namespace {

constexpr size_t GATE_MAX_PREDICATES = 8;

// One word of a gate predicate: 0..0xFFFFFFFF, else the message naming `key`.
uint32_t gate_word(const toml::value& predicate, const char* key)
{
    const int64_t v = get_int(predicate, key);
    if (!fits(v, 0, 0xFFFFFFFFu)) fail(msg::gate_word, key);
    return static_cast<uint32_t>(v);
}

RuntimeConfig::CycleScaleGate read_gate(const toml::value& p)
{
    RuntimeConfig::CycleScaleGate g;
    g.addr = gate_word(p, "addr");
    g.value = gate_word(p, "value");
    if (has(p, "size")) g.size = gate_word(p, "size");
    if (has(p, "mask")) g.mask = gate_word(p, "mask");
    const uint32_t offset = g.addr & PHYS_MASK;          // the segment prefix is ignored
    const bool size_ok = g.size == 1 || g.size == 2 || g.size == 4;
    if (!size_ok || offset % g.size != 0 || offset >= 0x800000) fail(msg::gate_addr);
    return g;
}

}  // namespace

void read_quillomb_timing_table(const toml::value& t, RuntimeConfig& rt)
{
    rt.has_quillomb_timing = true;
    if (opt_string(t, "mode", rt.quillomb_mode)) rt.quillomb_mode = lower_ascii(rt.quillomb_mode);
    const char* const keys[2] = {"extra_early", "extra_late"};
    int32_t* const fields[2] = {&rt.quillomb_extra_early, &rt.quillomb_extra_late};
    for (int i = 0; i < 2; ++i) {
        int64_t v = 0;
        if (!opt_int(t, keys[i], v)) continue;
        if (!fits(v, 0, 60)) fail(msg::quillomb_range, keys[i], v);
        *fields[i] = static_cast<int32_t>(v);
    }
}

void read_timing_table(const toml::value& t, RuntimeConfig& rt)
{
    int64_t scale = 0;
    if (opt_int(t, "guest_cycle_scale", scale)) {
        if (!fits(scale, 1, 64)) fail(msg::cycle_scale);
        rt.guest_cycle_scale = static_cast<int32_t>(scale);
    }
    opt_bool(t, "guest_cycle_scale_gated", rt.guest_cycle_scale_gated);
    opt_bool(t, "guest_cycle_scale_batch", rt.guest_cycle_scale_batch);
    if (!has(t, "guest_cycle_scale_gate")) return;

    const toml::value& gate = at(t, "guest_cycle_scale_gate");
    std::vector<const toml::value*> predicates;
    if (gate.is_array())
        for (const toml::value& p : gate.as_array()) predicates.push_back(&p);
    else
        predicates.push_back(&gate);
    if (predicates.size() > GATE_MAX_PREDICATES) fail(msg::gate_count);
    for (const toml::value* p : predicates) rt.guest_cycle_scale_gates.push_back(read_gate(*p));
}

void read_launcher_table(const toml::value& t, RuntimeConfig& rt)
{
    opt_bool(t, "quick_controls", rt.quick_controls);
}

void read_audio_table(const toml::value& t, RuntimeConfig& rt)
{
    opt_int_in(t, "buffer_ms", 30, 500, msg::audio_buffer, rt.buffer_ms);
    opt_bool(t, "spu_hq", rt.spu_hq);
}

}  // namespace VandroselV4::cfg
