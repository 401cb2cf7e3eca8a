// config_loader_netplay.cpp - the [netplay] table of game.toml: what netplay
// of this title requires of the disc and how a shared screen is split.
//
// Every key is optional. The words are stored lower-cased and each check runs
// as soon as the keys it needs are read (the width sites after the renderer),
// so the first bad value decides the message. None of these texts carries the
// file's path.
#include <set>

#include "config_readers.h"

namespace VandroselV4::cfg {

void read_netplay_table(const LoadContext& ctx, GameConfig& cfg)
{
    if (!has(ctx.doc, "netplay")) return;
    const toml::value& t = at(ctx.doc, "netplay");

    opt_bool(t, "content_negotiation", cfg.content_negotiation);
    opt_bool(t, "require_cue", cfg.require_cue);
    int64_t v = 0;
    if (opt_int(t, "required_tracks", v)) cfg.required_tracks = low32(v);
    if (opt_int(t, "required_leadout_lba", v)) {
        cfg.has_required_leadout_lba = true;
        cfg.required_leadout_lba = low32(v);
    }
    if (opt_string(t, "required_disc_fp", cfg.required_disc_fp))
        cfg.required_disc_fp = lower_ascii(cfg.required_disc_fp);
    if (has(t, "required_disc_fps"))
        for (const toml::value& fp : at(t, "required_disc_fps").as_array())
            cfg.required_disc_fps.push_back(lower_ascii(fp.as_string().str));

    if (opt_string(t, "local_viewport", cfg.local_viewport)) {
        cfg.local_viewport = lower_ascii(cfg.local_viewport);
        if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split")
            fail(msg::np_viewport, cfg.local_viewport);
    }
    if (opt_string(t, "local_viewport_aspect", cfg.local_viewport_aspect)) {
        const std::string& a = cfg.local_viewport_aspect = lower_ascii(cfg.local_viewport_aspect);
        if (!a.empty() && a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive") fail(msg::np_aspect, a);
        if (!a.empty() && cfg.local_viewport.empty()) fail(msg::np_aspect_needs);
    }
    opt_hex_list(t, "local_viewport_width_sites", "netplay.local_viewport_width_sites",
                 cfg.local_viewport_width_sites);
    if (opt_string(t, "local_viewport_renderer", cfg.local_viewport_renderer)) {
        const std::string& r = cfg.local_viewport_renderer = lower_ascii(cfg.local_viewport_renderer);
        if (r != "native_wide" && r != "projection") fail(msg::np_renderer, r);
        if (cfg.local_viewport.empty()) fail(msg::np_renderer_needs);
    }

    const std::vector<uint32_t>& sites = cfg.local_viewport_width_sites;
    if (!sites.empty()) {
        if (cfg.local_viewport_renderer != "projection") fail(msg::np_width_renderer);
        if (sites.size() > 16) fail(msg::np_width_count);
        std::set<uint32_t> seen;
        for (uint32_t address : sites) {
            if ((address & (MAIN_RAM_TEST | 3)) != 0) fail(msg::np_width_ram);
            if (!seen.insert(phys(address)).second) fail(msg::np_width_dup);
        }
    }

    const bool has_addr = has(t, "local_viewport_state_addr");
    const bool has_values = has(t, "local_viewport_state_values");
    if (has_addr != has_values) fail(msg::np_state_pair);
    if (has_addr) {
        if (cfg.local_viewport.empty()) fail(msg::np_state_needs);
        cfg.local_viewport_state_addr =
            hex_value(at(t, "local_viewport_state_addr"), "netplay.local_viewport_state_addr");
        append_hex_list(at(t, "local_viewport_state_values"), "netplay.local_viewport_state_values",
                        cfg.local_viewport_state_values);
        if (cfg.local_viewport_state_values.empty()) fail(msg::np_state_empty);
    }
}

}  // namespace VandroselV4::cfg
