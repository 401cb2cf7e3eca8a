// config_loader_recompiler.cpp - the code-generation tables of game.toml:
// [recompiler] with its instruction patches and code-site lists, the [video]
// offer_vulkan switch, [data_shards] and [load_accel.vsync_query].
//
// Patch and site addresses are kept as written; two addresses that differ
// only in their segment bits are one site, so duplicate tests compare
// physical addresses.
#include <set>

#include "config_loader.h"
#include "config_readers.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace VandroselV4::cfg {

namespace {

// The file-name part of a path as written: the text after the last '\' or '/'.
std::string file_name_part(const std::string& text)
{
    // Splitting by hand accepts both separators on every host. "disc\GAME.EXE" and "disc/GAME.EXE"
    // both give "GAME.EXE", text with no separator comes back whole, and text ending in one gives
    // an empty name.
    const size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// Reads the optional patch list in file order. All keys of an entry are read before its rules are
// tested, so a missing key or bad hex word is reported ahead of an alignment or duplicate error in
// the same entry.
void read_patches(const LoadContext& ctx, const toml::value& rec, GameConfig& cfg)
{
    if (!has(rec, "patch")) return;
    std::set<std::string> ids;
    std::set<uint32_t> addresses;
    for (const toml::value& e : at(rec, "patch").as_array()) {
        RecompilerPatch p;
        p.id = get_string(e, "id");
        p.address = hex_value(at(e, "address"), "recompiler.patch.address");
        p.expected = hex_value(at(e, "expected"), "recompiler.patch.expected");
        p.replacement = hex_value(at(e, "replacement"), "recompiler.patch.replacement");
        opt_string(e, "note", p.note);

        // Tested first because the messages below name the patch by its id.
        if (p.id.empty()) fail(msg::patch_empty_id);
        // MIPS instructions are four-byte words, so the two low address bits must be zero:
        // 0x80010006 & 3 is 2 and is refused.
        if ((p.address & 3) != 0) fail(msg::patch_unaligned, ctx.path_text, p.id, p.address);
        if (!ids.insert(p.id).second) fail(msg::patch_dup_id, ctx.path_text, p.id);
        // 0x80010000 and 0xA0010000 both reduce to 0x10000, so the second entry is refused
        // although the two texts differ.
        if (!addresses.insert(phys(p.address)).second) fail(msg::patch_dup_phys, ctx.path_text, phys(p.address));
        cfg.patches.push_back(std::move(p));
    }
}

}  // namespace

// The table itself and its seeds key are required; the other keys have fallbacks. The executable's
// text serves only to derive the output stem.
void read_recompiler_table(const LoadContext& ctx, const std::string& exe_text, GameConfig& cfg)
{
    if (!has(ctx.doc, "recompiler")) fail(msg::missing_recompiler, ctx.path_text);
    const toml::value& rec = at(ctx.doc, "recompiler");

    if (!has(rec, "seeds")) fail(msg::missing_seeds, ctx.path_text);
    cfg.seeds = resolve_named_file(ctx, get_string(rec, "seeds"));
    std::string text;
    if (opt_string(rec, "bios_thunks", text)) cfg.bios_thunks = host_resolve(ctx.project_root, fs::path(text));
    if (opt_string(rec, "bios_config", text)) cfg.bios_config = host_resolve(ctx.project_root, fs::path(text));
    // The variable still holds whichever BIOS path was read last, so it must be reset here or that
    // path would become the default output folder.
    text = "generated";
    opt_string(rec, "out_dir", text);
    cfg.out_dir = host_resolve(ctx.project_root, fs::path(text));
    opt_bool(rec, "strict", cfg.strict);
    // The words are compared only when the key is written, so an absent key keeps the initial
    // mode. Case counts: "Reachable" is refused.
    if (opt_string(rec, "discovery", cfg.discovery) && cfg.discovery != "whole-image" &&
        cfg.discovery != "reachable")
        fail(msg::discovery, ctx.path_text);
    if (!opt_string(rec, "out_stem", cfg.out_stem)) cfg.out_stem = derive_out_stem(file_name_part(exe_text));
    read_patches(ctx, rec, cfg);
}

// The same key is also read into RuntimeConfig by read_video_table; this copy goes into
// GameConfig.
void read_video_offer(const LoadContext& ctx, GameConfig& cfg)
{
    if (has(ctx.doc, "video")) opt_bool(at(ctx.doc, "video"), "offer_vulkan", cfg.offer_vulkan);
}

void read_data_shards(const LoadContext& ctx, GameConfig& cfg)
{
    if (has(ctx.doc, "data_shards"))
        opt_hex_list(at(ctx.doc, "data_shards"), "funcs", "data_shards.funcs", cfg.data_shard_funcs);
}

// Looks up [recompiler] without testing for it, so it relies on read_recompiler_table having
// already refused a document that lacks the table.
void read_code_site_lists(const LoadContext& ctx, GameConfig& cfg)
{
    const toml::value& rec = at(ctx.doc, "recompiler");
    if (has(rec, "mod_instruction_sites")) {
        for (const toml::value& v : at(rec, "mod_instruction_sites").as_array()) {
            const uint32_t address = hex_value(v, "recompiler.mod_instruction_sites");
            // The bound refuses the segment from 0xC0000000 up, and the mask refuses addresses
            // outside main RAM or off a word boundary. Repeated sites are not refused.
            if (address > 0xBFFFFFFFu || (address & (MAIN_RAM_TEST | 3)) != 0) fail(msg::mod_site);
            cfg.mod_instruction_sites.push_back(address);
        }
    }
    opt_hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                 cfg.mod_function_entry_funcs);
    opt_hex_list(rec, "hot_funcs", "recompiler.hot_funcs", cfg.hot_funcs);
    opt_bool(rec, "load_charge_batch", cfg.load_charge_batch);
    opt_hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs", cfg.load_charge_batch_funcs);
    // Must follow both list reads. With batching on and no list of its own, the hot functions are
    // copied; an explicit list wins, and with batching off nothing is copied.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

void read_vsync_query(const LoadContext& ctx, GameConfig& cfg)
{
    if (!has(ctx.doc, "load_accel")) return;
    const toml::value& accel = at(ctx.doc, "load_accel");
    if (!has(accel, "vsync_query")) return;
    const toml::value& q = at(accel, "vsync_query");

    // Entry i here belongs to entry i of the field table below, so both must be reordered together
    // or an address lands in the wrong field.
    static const char* const keys[5] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                        "timer1_cache_addr"};
    int present = 0;
    for (const char* key : keys) present += has(q, key) ? 1 : 0;
    // The five addresses come as a set. With none written the function leaves here, and the
    // event_horizon keys are not read either; with one to four written it is an error.
    if (present == 0) return;
    if (present != 5) fail(msg::vsync_together, ctx.path_text);

    uint32_t* const fields[5] = {&cfg.vsync_query_func, &cfg.vsync_query_counter_addr,
                                 &cfg.vsync_query_gpustat_ptr_addr, &cfg.vsync_query_timer1_ptr_addr,
                                 &cfg.vsync_query_timer1_cache_addr};
    for (int i = 0; i < 5; ++i)
        *fields[i] = hex_value(at(q, keys[i]), fmt::format("load_accel.vsync_query.{}", keys[i]));
    opt_hex_list(q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites", cfg.event_horizon_sites);
    opt_hex_list(q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                 cfg.event_horizon_extra_sites);
    opt_bool(q, "event_horizon_any", cfg.event_horizon_any);
}

}  // namespace VandroselV4::cfg
