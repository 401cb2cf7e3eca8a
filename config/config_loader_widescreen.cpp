// config_loader_widescreen.cpp - the [widescreen] tables of game.toml: the
// sprite tags, presentation switches and signed screen-edge sites of
// [widescreen], the cull sites of [widescreen.cull], and [widescreen.bg2d],
// [widescreen.backdrop] and [widescreen.dome].
//
// The configuration only reads, checks and stores these values; the widescreen
// machinery gives them effect. Every structured site is checked against the
// MIPS instruction it claims to be (the expected word is decoded), because a
// site that names the wrong kind of instruction would be intercepted wrongly
// at run time rather than fail here.
//
// Design notes
//  (1) Keys are read in a fixed order (the [widescreen] keys, then cull, bg2d,
//      backdrop, dome; within each, the order of the reads below), and the
//      first failure ends the load, so the order decides the reported error.
//  (2) Addresses are stored as written. Duplicate tests compare physical
//      addresses (address & 0x1FFFFFFF) in one ordered set per array, so two
//      aliases of one site collide; the set lives only while its array is
//      read, so the same address may appear in several kinds. The sxy set is
//      shared by every entry of [[widescreen.cull.sxy]].
//  (3) The masked-reject and packed-x texts carry no path or table name; the
//      bg2d texts carry no path; all others begin with the file's path.
//  (4) Limits (256 masked-reject and packed-x sites, 64 sxy sites) are tested
//      after an entry was decoded and its duplicate test made, so a 257th bad
//      entry reports its own fault first.
#include <algorithm>
#include <set>

#include "config_loader.h"
#include "config_readers.h"

namespace VandroselV4 {

using namespace cfg;

namespace {

// Opcodes and functs of the instructions the sites name.
constexpr uint32_t OP_SPECIAL = 0, OP_BEQ = 4, OP_BNE = 5, OP_ADDI = 8, OP_ADDIU = 9,
                   OP_SLTI = 10, OP_SLTIU = 11, OP_ORI = 13, OP_LUI = 15;
// Funct values mean something only under opcode 0, so the checks below pair them with OP_SPECIAL.
// For example, 0x00430824 has opcode 0 and funct 0x24, which is AND.
constexpr uint32_t FUNCT_AND = 0x24, FUNCT_SLT = 0x2A, FUNCT_SLTU = 0x2B;
// Comparing these eleven bits with a bare funct also demands a zero shift amount. For 0x00430824
// the low bits give 0x024, which equals FUNCT_AND; the rd field starts just above them and does
// not disturb the test.
constexpr uint32_t LOW11_MASK = 0x7FF;          // shamt and funct together

// The readers compare these limits after the push, with a greater-than test, so exactly 256
// entries load and the 257th ends the load.
constexpr size_t MASKED_REJECT_MAX = 256;
constexpr size_t PACKED_X_MAX = 256;
constexpr size_t SXY_MAX = 64;

constexpr uint32_t SXY_FOLD_SPAN_MAX = 60;      // 16 instructions from the first AND to the last
constexpr uint32_t SXY_CONSUMER_GAP_MAX = 16;   // the branch within 4 instructions of the last AND

// A hex key of one entry, label "<prefix>.<key>".
uint32_t entry_hex(const toml::value& entry, const char* prefix, const char* key)
{
    return hex_value(at(entry, key), fmt::format("{}.{}", prefix, key));
}

}  // namespace

//---- [[widescreen.cull.sxy]] -----------------------------------------------------------
namespace {

// Wraps a detail text in the common sxy message, which puts the path first. The noreturn promise
// holds only while fail itself does not return, and the parser relies on it: its checks go
// straight on to code that assumes they passed.
template <typename... T>
[[noreturn]] void sxy_fail(const std::string& path_text, fmt::format_string<T...> text, T&&... args)
{
    fail(msg::sxy_frame, path_text, fmt::format(text, std::forward<T>(args)...));
}

}  // namespace

// Reads one whole entry first, then checks counts, addresses and instruction words in that order,
// because each stage indexes or subtracts values the previous one vouched for. A triangle with
// vertices in registers 2, 3, 4 and a mask in 5 could be 0x00450824, 0x00610824, 0x00810824 and a
// branch 0x1420xxxx: each AND writes register 1 and the BNE tests it against $zero. The caller
// owns used_addresses and must pass the same set for every entry that may not share a site.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path_text,
                                          std::set<uint32_t>& used_addresses)
{
    static constexpr char prefix[] = "widescreen.cull.sxy";
    WidescreenSxyCullSite site;

    const std::string& kind = get_string(entry, "kind");
    if (kind == "tri") site.kind = 3;
    else if (kind == "quad") site.kind = 4;
    else sxy_fail(path_text, msg::sxy_kind);
    // The kind doubles as the vertex count, so n is 3 or 4 from here on and index 0 exists once
    // the counts have been checked.
    const size_t n = site.kind;

    for (const toml::value& v : at(entry, "vertex_regs").as_array()) {
        const int64_t reg = v.as_integer();
        // Register 0 is refused because it reads as zero on MIPS: ANDing it in would clear the
        // fold whatever the other vertices hold.
        if (!fits(reg, 1, 31)) sxy_fail(path_text, msg::sxy_vertex_reg, reg);
        site.vertex_regs.push_back(static_cast<uint32_t>(reg));
    }
    append_hex_list(at(entry, "fold_addresses"), "widescreen.cull.sxy.fold_addresses", site.fold_addresses);
    append_hex_list(at(entry, "fold_expected"), "widescreen.cull.sxy.fold_expected", site.fold_expected);
    site.consumer_address = entry_hex(entry, prefix, "consumer_address");
    site.consumer_expected = entry_hex(entry, prefix, "consumer_expected");

    // The three lists are parallel: element j of each describes the same AND. This test must come
    // before the loops below, which index all of them up to n.
    if (site.vertex_regs.size() != n || site.fold_addresses.size() != n || site.fold_expected.size() != n)
        sxy_fail(path_text, msg::sxy_counts, kind, n);
    // Compares each pair once. A register named twice would mean that one vertex is folded in two
    // times and another one is left out.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (site.vertex_regs[i] == site.vertex_regs[j]) sxy_fail(path_text, msg::sxy_distinct);

    // The address chain: the ANDs, then the consumer, rising within one segment.
    std::vector<uint32_t> chain = site.fold_addresses;
    // With the consumer appended, chain[n - 1] is the last AND and chain[n] is the branch, which
    // the distance tests below depend on.
    chain.push_back(site.consumer_address);
    for (size_t i = 0; i < chain.size(); ++i) {
        const uint32_t a = chain[i];
        // The top three bits pick the MIPS segment: 0x80012340 gives 4 and 0xA0012344 gives 5, so
        // that pair fails although the physical addresses are neighbours. The low two bits must be
        // clear, as instructions are word aligned.
        if ((a & 3) != 0 || (a >> 29) != (chain[0] >> 29)) sxy_fail(path_text, msg::sxy_segment, a);
        // Strict rising order also rejects an address repeated within the entry, and it keeps the
        // unsigned subtractions after the loop from wrapping.
        if (i > 0 && a <= chain[i - 1]) sxy_fail(path_text, msg::sxy_follow, a, chain[i - 1]);
        // Addresses enter the shared set one by one, the consumer included, so an AND of one entry
        // cannot serve as the branch of another.
        if (!used_addresses.insert(phys(a)).second) sxy_fail(path_text, msg::sxy_used, a);
    }
    // The distance is in bytes between the first and last AND. From 0x80010000, a last AND at
    // 0x8001003C is 60 away and passes, while 0x80010040 fails.
    if (chain[n - 1] - chain[0] > SXY_FOLD_SPAN_MAX) sxy_fail(path_text, msg::sxy_span);
    // A branch 16 bytes after the last AND passes and one 20 bytes after it fails. Other
    // instructions may stand in between, as the ANDs need not be adjacent either.
    if (chain[n] - chain[n - 1] > SXY_CONSUMER_GAP_MAX) sxy_fail(path_text, msg::sxy_consumer_near);

    // The fold: rd = F for every AND; the first ANDs a vertex with a mask
    // register, each later one a vertex with F.
    const uint32_t fold = rd_of(site.fold_expected[0]);
    // Writes to register 0 are discarded, so a fold into it would carry nothing on to the next AND
    // or to the branch.
    if (fold == 0) sxy_fail(path_text, msg::sxy_fold_zero);
    for (size_t j = 0; j < n; ++j) {
        const uint32_t k = site.fold_expected[j];
        const uint32_t v = site.vertex_regs[j];
        // One test covers opcode, shift amount, funct and destination. If a later AND wrote
        // another register, the running result would stop there and the consumer would test an
        // incomplete fold.
        if (op_of(k) != OP_SPECIAL || (k & LOW11_MASK) != FUNCT_AND || rd_of(k) != fold)
            sxy_fail(path_text, msg::sxy_fold_form, k);
        // A vertex held in F would be lost when the first AND writes its result there, before or
        // while that vertex is being read.
        if (v == fold) sxy_fail(path_text, msg::sxy_vertex_is_fold, fold);
        uint32_t other = 0;
        // AND is commutative, so the vertex may sit in rs or rt, and the remaining operand is kept
        // for the chain test. If both fields name the vertex, other equals v and is refused below,
        // as a vertex in the first word and as not being F in a later one.
        if (rs_of(k) == v) other = rt_of(k);
        else if (rt_of(k) == v) other = rs_of(k);
        else sxy_fail(path_text, msg::sxy_reads, k, v);
        // Nothing has been folded yet at the first AND, so its second operand has to be a separate
        // mask register. $zero would clear the result, F would bring in a stale value, and another
        // vertex would leave the chain without a mask.
        if (j == 0) {
            const bool is_vertex =
                std::find(site.vertex_regs.begin(), site.vertex_regs.end(), other) != site.vertex_regs.end();
            if (other == 0 || other == fold || is_vertex) sxy_fail(path_text, msg::sxy_mask, k, v);
        } else if (other != fold) {
            // Each later AND must read F, because that is how the earlier vertices reach the end.
            // A word such as 0x00650824 after a fold into register 1 combines registers 3 and 5
            // and would drop the first vertex.
            sxy_fail(path_text, msg::sxy_chain, k, v, fold);
        }
    }

    const uint32_t b = site.consumer_expected;
    // Both polarities are accepted. The stored word keeps the difference, so whatever uses the
    // site can still tell BEQ from BNE.
    const bool branch = op_of(b) == OP_BEQ || op_of(b) == OP_BNE;
    // The operands may come in either order, but one must be F and the other $zero. Since fold is
    // known to be nonzero, a branch comparing $zero with itself cannot match.
    const bool against_zero = (rs_of(b) == fold && rt_of(b) == 0) || (rs_of(b) == 0 && rt_of(b) == fold);
    if (!branch || !against_zero) sxy_fail(path_text, msg::sxy_consumer, b, fold);
    return site;
}

namespace cfg {

//---- [widescreen] ------------------------------------------------------------------------
namespace {

// Accepts instructions that load a constant: ADDIU or ORI from $zero, or LUI. For example
// 0x24020140 decodes to opcode 9, rs 0, rt 2 and immediate 320, and is stored.
void read_signed_x_bounds(const LoadContext& ctx, const toml::value& w, GameConfig& cfg)
{
    if (!has(w, "signed_x_bound")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : at(w, "signed_x_bound").as_array()) {
        WidescreenSignedBoundSite site;
        site.address = entry_hex(e, "widescreen.signed_x_bound", "address");
        site.expected = entry_hex(e, "widescreen.signed_x_bound", "expected");
        const uint32_t op = op_of(site.expected);
        // The three field tests apply to ADDIU and ORI alone. With rs nonzero the word would add
        // to or combine with a register instead of loading a constant, with rt 0 the result would
        // be discarded, and a zero immediate gives no bound. An LUI passes on its opcode.
        if (op == OP_ADDIU || op == OP_ORI) {
            if (rs_of(site.expected) != 0) fail(msg::ws_bound_rs, ctx.path_text);
            if (rt_of(site.expected) == 0) fail(msg::ws_bound_rt, ctx.path_text);
            if (imm_of(site.expected) == 0) fail(msg::ws_bound_imm, ctx.path_text);
        } else if (op != OP_LUI) {
            fail(msg::ws_bound_opcode, ctx.path_text);
        }
        if (!seen.insert(phys(site.address)).second) fail(msg::ws_bound_dup, ctx.path_text, site.address);
        cfg.widescreen_signed_x_bound_sites.push_back(site);
    }
}

void read_widescreen_keys(const LoadContext& ctx, const toml::value& w, GameConfig& cfg)
{
    const std::string& path = ctx.path_text;
    opt_hex_list(w, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", cfg.widescreen_sprite_tag_funcs);
    opt_hex(w, "sprite_anchor_addr", "widescreen.sprite_anchor_addr", cfg.widescreen_sprite_anchor_addr);
    // The test looks at the stored value and not at the presence of the key, so an anchor written
    // as 0 fails like a missing one unless no tag functions are listed.
    if (!cfg.widescreen_sprite_tag_funcs.empty() && cfg.widescreen_sprite_anchor_addr == 0)
        fail(msg::ws_anchor_needed, path);
    opt_bool(w, "hud_sprt_squash", cfg.widescreen_hud_sprt_squash);
    opt_bool(w, "auto_ui_squash", cfg.widescreen_auto_ui_squash);
    std::string text;
    // The string is reduced to a flag after it is checked, so a misspelt word ends the load
    // instead of quietly selecting "edges". If the key is absent the flag keeps its earlier value.
    if (opt_string(w, "auto_ui_anchor", text)) {
        if (text != "edges" && text != "in_place") fail(msg::ws_ui_anchor, path, text);
        cfg.widescreen_auto_ui_in_place = text == "in_place";
    }
    if (opt_string(w, "auto_ui_size", text)) {
        if (text != "original" && text != "proportional") fail(msg::ws_ui_size, path, text);
        cfg.widescreen_auto_ui_proportional = text == "proportional";
    }
    opt_bool(w, "full_2d", cfg.widescreen_full_2d);
    opt_bool(w, "gte_game_mode", cfg.widescreen_gte_game_mode);
    opt_bool(w, "precise_nclip", cfg.widescreen_precise_nclip);

    const bool has_state_addr = has(w, "gameplay_state_addr");
    // Address and values are meaningful only together, so exactly one of them being present is an
    // error. Comparing the two presence flags catches both cases, and has_state_addr alone can
    // then stand for the pair.
    if (has_state_addr != has(w, "gameplay_state_values")) fail(msg::ws_state_pair, path);
    if (has_state_addr) {
        cfg.widescreen_gameplay_state_addr = hex_value(at(w, "gameplay_state_addr"), "widescreen.gameplay_state_addr");
        append_hex_list(at(w, "gameplay_state_values"), "widescreen.gameplay_state_values",
                        cfg.widescreen_gameplay_state_values);
        // An empty list passes the pair test, since the key is there, but would leave the address
        // with no value to compare against.
        if (cfg.widescreen_gameplay_state_values.empty()) fail(msg::ws_state_empty, path);
    }

    opt_bool(w, "native_wide", cfg.widescreen_native_wide);
    opt_bool(w, "nw_hud_corners", cfg.widescreen_nw_hud_corners);
    const bool has_hud_lo = has(w, "nw_left_hud_packet_lo");
    if (has_hud_lo != has(w, "nw_left_hud_packet_hi")) fail(msg::ws_hud_pair, path);
    if (has_hud_lo) {
        cfg.widescreen_nw_left_hud_packet_lo =
            hex_value(at(w, "nw_left_hud_packet_lo"), "widescreen.nw_left_hud_packet_lo");
        cfg.widescreen_nw_left_hud_packet_hi =
            hex_value(at(w, "nw_left_hud_packet_hi"), "widescreen.nw_left_hud_packet_hi");
        // The range must hold something: lo equal to hi is refused just like lo above hi.
        if (cfg.widescreen_nw_left_hud_packet_lo >= cfg.widescreen_nw_left_hud_packet_hi) fail(msg::ws_hud_range, path);
    }
    opt_bool(w, "nw_backdrop", cfg.widescreen_nw_backdrop);
    opt_bool(w, "clear_reveal", cfg.widescreen_clear_reveal);
    opt_bool(w, "nw_flat_backdrop", cfg.widescreen_nw_flat_backdrop);
    opt_bool(w, "nw_phase_backdrop", cfg.widescreen_nw_phase_backdrop);
    opt_bool(w, "nw_textured_edges", cfg.widescreen_nw_textured_edges);
    int64_t scale = 0;
    if (opt_int(w, "nw_textured_edge_scale", scale)) {
        const int32_t percent = low32(scale);
        // Zero is accepted beside the range 100 to 400, so 0, 100 and 400 pass while 50 and 401
        // fail.
        if (percent != 0 && (percent < 100 || percent > 400)) fail(msg::ws_edge_scale, path);
        cfg.widescreen_nw_textured_edge_scale = percent;
    }
    opt_bool(w, "nw_full_mirror", cfg.widescreen_nw_full_mirror);
    read_signed_x_bounds(ctx, w, cfg);
    opt_bool(w, "offer", cfg.widescreen_offer);
    opt_bool(w, "offer_ultrawide", cfg.widescreen_offer_ultrawide);
    opt_bool(w, "adaptive_view", cfg.widescreen_adaptive_view);
}

//---- [widescreen.cull] -------------------------------------------------------------------

void read_masked_reject(const toml::value& cull, GameConfig& cfg)
{
    if (!has(cull, "masked_reject")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : at(cull, "masked_reject").as_array()) {
        WidescreenMaskedRejectSite site;
        site.address = entry_hex(e, "widescreen.cull.masked_reject", "address");
        site.expected = entry_hex(e, "widescreen.cull.masked_reject", "expected");
        site.reject_mask = entry_hex(e, "widescreen.cull.masked_reject", "reject_mask");
        // Opcode 1 with rt 0 is BLTZ; opcode 5 with rt 0 is BNE against $zero.
        const bool form = (site.expected & 0xEC000000u) == 0x04000000u && rt_of(site.expected) == 0 &&
                          (site.address & 3) == 0 && rs_of(site.expected) != 0 && site.reject_mask != 0;
        if (!form) fail(msg::cull_masked_form);
        if (!seen.insert(phys(site.address)).second) fail(msg::cull_masked_dup);
        cfg.cull_masked_reject_sites.push_back(site);
        if (cfg.cull_masked_reject_sites.size() > MASKED_REJECT_MAX) fail(msg::cull_masked_count);
    }
}

void read_packed_x(const toml::value& cull, GameConfig& cfg)
{
    if (!has(cull, "packed_x")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : at(cull, "packed_x").as_array()) {
        WidescreenPackedXSite site;
        site.address = entry_hex(e, "widescreen.cull.packed_x", "address");
        site.expected = entry_hex(e, "widescreen.cull.packed_x", "expected");
        const uint32_t k = site.expected;
        // Accepts SLTU with a zero shift amount and three real registers. An rd of 0 would throw
        // the comparison result away, and $zero as an operand would leave no comparison of two
        // register values.
        const bool form = op_of(k) == OP_SPECIAL && (site.address & 3) == 0 && (k & LOW11_MASK) == FUNCT_SLTU &&
                          rs_of(k) != 0 && rt_of(k) != 0 && rd_of(k) != 0;
        if (!form) fail(msg::cull_packed_form);
        if (!seen.insert(phys(site.address)).second) fail(msg::cull_packed_dup);
        cfg.cull_packed_x_sites.push_back(site);
        if (cfg.cull_packed_x_sites.size() > PACKED_X_MAX) fail(msg::cull_packed_count);
    }
}

void read_keep(const std::string& path, const toml::value& cull, GameConfig& cfg)
{
    if (!has(cull, "keep")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : at(cull, "keep").as_array()) {
        WidescreenCullKeepSite site;
        site.address = entry_hex(e, "widescreen.cull.keep", "address");
        site.expected = entry_hex(e, "widescreen.cull.keep", "expected");
        const int64_t result = get_int(e, "result");
        const uint32_t op = op_of(site.expected), funct = funct_of(site.expected);
        // The four set-on-less-than forms yield 0 or 1, which is why the result given for the site
        // is limited to those two values.
        const bool form = op == OP_SLTI || op == OP_SLTIU ||
                          (op == OP_SPECIAL && (funct == FUNCT_SLT || funct == FUNCT_SLTU));
        if (!form) fail(msg::cull_keep_form, path);
        if (!fits(result, 0, 1)) fail(msg::cull_keep_result, path);
        site.result = static_cast<int32_t>(result);
        if (!seen.insert(phys(site.address)).second) fail(msg::cull_keep_dup, path, site.address);
        cfg.cull_keep_sites.push_back(site);
    }
}

void read_sxy(const std::string& path, const toml::value& cull, GameConfig& cfg)
{
    if (!has(cull, "sxy")) return;
    std::set<uint32_t> used;
    for (const toml::value& e : at(cull, "sxy").as_array()) {
        // The entry is parsed and all its addresses are recorded before the limit is looked at,
        // and the vector takes it only if parsing did not fail.
        cfg.cull_sxy_sites.push_back(parse_sxy_cull_site(e, path, used));
        if (cfg.cull_sxy_sites.size() > SXY_MAX) fail(msg::cull_sxy_count, path);
    }
}

void read_scale(const std::string& path, const toml::value& cull, GameConfig& cfg)
{
    if (!has(cull, "scale")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : at(cull, "scale").as_array()) {
        WidescreenCullScaleSite site;
        site.address = entry_hex(e, "widescreen.cull.scale", "address");
        site.expected = entry_hex(e, "widescreen.cull.scale", "expected");
        // Both settings are read before either is judged, so an unreadable half_extent is reported
        // ahead of an unknown operand.
        const std::string& operand = get_string(e, "operand");
        const int64_t half_extent = get_int(e, "half_extent");
        // The operand is stored as an index, 0 for rs and 1 for rt, telling which side of the
        // comparison the entry means.
        if (operand == "rs") site.operand = 0;
        else if (operand == "rt") site.operand = 1;
        else fail(msg::cull_scale_operand, path);
        if (!fits(half_extent, 1, 1024)) fail(msg::cull_scale_extent, path);
        site.half_extent = static_cast<int32_t>(half_extent);
        const uint32_t funct = funct_of(site.expected);
        // Only the register forms pass. SLTI and SLTIU are accepted by the keep sites but not
        // here, because they have no second source register for "rt" to name.
        if (op_of(site.expected) != OP_SPECIAL || (funct != FUNCT_SLT && funct != FUNCT_SLTU))
            fail(msg::cull_scale_form, path);
        if (!seen.insert(phys(site.address)).second) fail(msg::cull_scale_dup, path, site.address);
        cfg.cull_scale_sites.push_back(site);
    }
}

void read_angle(const std::string& path, const toml::value& cull, GameConfig& cfg)
{
    if (!has(cull, "angle")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : at(cull, "angle").as_array()) {
        WidescreenAngleSite site;
        site.address = entry_hex(e, "widescreen.cull.angle", "address");
        site.expected = entry_hex(e, "widescreen.cull.angle", "expected");
        const uint32_t op = op_of(site.expected), imm = imm_of(site.expected);
        // The word must load a constant from $zero, with the immediate in 1 to 1023. 0x24020100
        // passes with 256; 0x24020400 fails because its immediate is 1024.
        if ((op != OP_ADDI && op != OP_ADDIU) || rs_of(site.expected) != 0 || imm < 1 || imm > 1023)
            fail(msg::cull_angle_form, path);
        if ((site.address & 3) != 0) fail(msg::cull_angle_align, path, site.address);
        if (!seen.insert(phys(site.address)).second) fail(msg::cull_angle_dup, path, site.address);
        cfg.cull_angle_sites.push_back(site);
    }
}

// An optional integer of the aspect-cone table; a value of another type counts as absent.
int64_t loose_int(const toml::value& table, const char* key, int64_t fallback)
{
    // Unlike get_int, this falls back without an error, so a quoted number such as "8" is treated
    // as if the key were not there.
    if (!has(table, key)) return fallback;
    const toml::value& v = at(table, key);
    return v.is_integer() ? v.as_integer() : fallback;
}

// Must run after the table's four registers are stored in cfg, since they are the defaults for
// each site. At least one site is required; a missing list and an empty one give the same error.
void read_aspect_cone_sites(const std::string& path, const toml::value& cone, GameConfig& cfg)
{
    if (!has(cone, "sites") || at(cone, "sites").as_array().empty()) fail(msg::cone_no_sites, path);
    std::set<uint32_t> seen;
    for (const toml::value& e : at(cone, "sites").as_array()) {
        WidescreenAspectConeSite site;
        site.address = entry_hex(e, "widescreen.cull.aspect_cone.sites", "address");
        site.expected = entry_hex(e, "widescreen.cull.aspect_cone.sites", "expected");
        int64_t threshold = 0;                              // SLT: no default, so required
        // The mask keeps the opcode and the low eleven bits, so it matches SLT with any registers.
        // Anything else has to be SLTI, whose immediate becomes the default threshold: 0x28420200
        // gives 512.
        if ((site.expected & 0xFC0007FFu) != FUNCT_SLT) {
            if (op_of(site.expected) != OP_SLTI) fail(msg::cone_site_form, path);
            threshold = imm_of(site.expected);
        }
        // An integer in the entry overrides the immediate. Without one, an SLT site still has 0
        // here and is stopped by the range test on the next line.
        threshold = loose_int(e, "cosine_threshold", threshold);
        if (!fits(threshold, 1, 1023)) fail(msg::cone_site_cosine, path);
        site.cosine_threshold = static_cast<int32_t>(threshold);
        site.object_reg = read_aspect_cone_register(e, "object_reg", cfg.aspect_cone_object_reg, path);
        site.x_reg = read_aspect_cone_register(e, "x_reg", cfg.aspect_cone_x_reg, path);
        site.z_reg = read_aspect_cone_register(e, "z_reg", cfg.aspect_cone_z_reg, path);
        site.y_reg = read_aspect_cone_register(e, "y_reg", cfg.aspect_cone_y_reg, path);
        // A value that is not a boolean is passed over, and the site keeps the default of its
        // type.
        if (has(e, "queue_guard") && at(e, "queue_guard").is_boolean()) site.queue_guard = get_bool(e, "queue_guard");
        if ((site.address & 3) != 0) fail(msg::cone_site_align, path, site.address);
        if (!seen.insert(phys(site.address)).second) fail(msg::cone_site_dup, path, site.address);
        cfg.aspect_cone_sites.push_back(site);
    }
}

// Works on local values and copies them to cfg only after every check of the table has passed; the
// sites come last. The table is optional, but once present its scalars and queue triples are read
// unconditionally.
void read_aspect_cone(const std::string& path, const toml::value& cull, GameConfig& cfg)
{
    if (!has(cull, "aspect_cone")) return;
    const toml::value& cone = at(cull, "aspect_cone");
    const uint32_t forward = entry_hex(cone, "widescreen.cull.aspect_cone", "forward_addr");
    const int64_t type_offset = get_int(cone, "object_type_offset");
    const int64_t regs[4] = {get_int(cone, "object_reg"), get_int(cone, "x_reg"), get_int(cone, "z_reg"),
                             get_int(cone, "y_reg")};
    const int64_t hysteresis = loose_int(cone, "hysteresis_pixels", 0);
    const int64_t reserve = loose_int(cone, "queue_reserve", 0);

    if (!fits(type_offset, 0, 65535)) fail(msg::cone_type_offset, path);
    for (int64_t r : regs)
        if (!fits(r, 0, 31)) fail(msg::cone_registers, path);
    // These limits also make the cast of reserve to unsigned in the loop below harmless, because a
    // negative reserve has ended the load by then.
    if (!fits(hysteresis, 0, 256) || !fits(reserve, 0, 256)) fail(msg::cone_hysteresis, path);
    // The address and the offsets 0, 2 and 4 are all even, so each sum is aligned for a halfword
    // access.
    if ((forward & 1) != 0) fail(msg::cone_forward_align, path);

    std::array<uint32_t, 3> offsets{0, 2, 4};
    if (has(cone, "forward_offsets")) {
        offsets = read_aspect_cone_count_triple(cone, "forward_offsets", path);
        // Sorting a copy tests for a permutation while offsets keeps the order as written. {4, 0,
        // 2} is accepted and stored as such; {0, 2, 2} is not.
        std::array<uint32_t, 3> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != std::array<uint32_t, 3>{0, 2, 4}) fail(msg::cone_forward_perm, path);
    }
    const std::array<uint32_t, 3> counts = read_aspect_cone_hex_triple(cone, "queue_count_addrs", path);
    const std::array<uint32_t, 3> capacities = read_aspect_cone_count_triple(cone, "queue_capacities", path);
    const std::array<uint32_t, 3> masks = read_aspect_cone_hex_triple(cone, "queue_type_masks", path);
    for (size_t i = 0; i < 3; ++i) {
        if ((counts[i] & 1) != 0) fail(msg::cone_count_align, path);
        if (capacities[i] < 1 || capacities[i] > 32767) fail(msg::cone_capacity, path);
        // The reserve must be smaller than each queue's capacity, so at least one slot is left
        // over: a reserve of 16 fails with a capacity of 16 and passes with 17.
        if (static_cast<uint64_t>(reserve) >= capacities[i]) fail(msg::cone_reserve, path);
        // Tests the masks pairwise for shared bits, each against those before it. Masks 1, 2 and 3
        // get past i == 1 but fail at i == 2, since 3 & (1 | 2) is 3. No type bit can therefore
        // select two queues.
        if ((i == 1 && (masks[0] & masks[1]) != 0) || (i == 2 && (masks[2] & (masks[0] | masks[1])) != 0))
            fail(msg::cone_masks, path);
    }

    cfg.aspect_cone_forward_addr = forward;
    cfg.aspect_cone_forward_offsets = offsets;
    cfg.aspect_cone_object_type_offset = static_cast<int32_t>(type_offset);
    cfg.aspect_cone_object_reg = static_cast<int32_t>(regs[0]);
    cfg.aspect_cone_x_reg = static_cast<int32_t>(regs[1]);
    cfg.aspect_cone_z_reg = static_cast<int32_t>(regs[2]);
    cfg.aspect_cone_y_reg = static_cast<int32_t>(regs[3]);
    cfg.aspect_cone_hysteresis_pixels = static_cast<int32_t>(hysteresis);
    cfg.aspect_cone_queue_reserve = static_cast<int32_t>(reserve);
    cfg.aspect_cone_queue_count_addrs = counts;
    cfg.aspect_cone_queue_capacities = capacities;
    cfg.aspect_cone_queue_type_masks = masks;
    read_aspect_cone_sites(path, cone, cfg);   // the sites inherit the registers just stored
}

void read_cull_table(const std::string& path, const toml::value& cull, GameConfig& cfg)
{
    // Pairs each key with the list it fills. The loop below walks the rows in order, so moving a
    // row changes which error is reported first, and a new plain list needs one more row here.
    const struct { const char* key; std::vector<uint32_t>* list; } plain[] = {
        {"bias_sites", &cfg.cull_bias_sites},
        {"bias_lower_sites", &cfg.cull_bias_lower_sites},
        {"range_sites", &cfg.cull_range_sites},
        {"a1_sites", &cfg.cull_a1_sites},
        {"screen_x_sites", &cfg.cull_screen_x_sites},
        {"slti_sites", &cfg.cull_slti_sites},
        {"slti_lower_sites", &cfg.cull_slti_lower_sites},
        {"bltz_sites", &cfg.cull_bltz_sites},
        {"negsub_sites", &cfg.cull_negsub_sites},
        {"vxrange_sites", &cfg.cull_vxrange_sites},
        {"depth_sites", &cfg.cull_depth_sites},
        {"plane_nx_sites", &cfg.cull_plane_nx_sites},
        {"xclip_load_sites", &cfg.cull_xclip_load_sites},
        {"nclip_keep_sites", &cfg.cull_nclip_keep_sites},
        {"nclip_exact_sites", &cfg.cull_nclip_exact_sites},
        {"branch_keep_sites", &cfg.cull_branch_keep_sites},
        {"bgez_sites", &cfg.cull_bgez_sites},
        {"clip_edge_x_load_sites", &cfg.cull_clip_edge_x_load_sites},
    };
    for (const auto& p : plain) read_cull_site_list(cull, p.key, *p.list);

    int64_t width = 0;
    // The range test comes before the cast to unsigned, so a negative width is reported instead of
    // turning into a huge one.
    if (opt_int(cull, "clip_edge_width", width)) {
        if (!fits(width, 1, 1024)) fail(msg::cull_clip_width, path);
        cfg.cull_clip_edge_width = static_cast<uint32_t>(width);
    }
    read_masked_reject(cull, cfg);
    read_packed_x(cull, cfg);
    read_keep(path, cull, cfg);
    read_sxy(path, cull, cfg);
    read_scale(path, cull, cfg);
    read_angle(path, cull, cfg);
    read_aspect_cone(path, cull, cfg);

    int64_t guard = 0;
    if (opt_int(cull, "guard_pixels", guard)) {
        if (!fits(guard, 0, 256)) fail(msg::cull_guard, path);
        cfg.cull_guard_pixels = static_cast<int32_t>(guard);
    }
    // The variable is shared with guard_pixels, but each use sits behind its own opt_int, so the
    // first value is not carried over when this key is absent.
    if (opt_int(cull, "activation_guard_pixels", guard)) {
        if (!fits(guard, 0, 256)) fail(msg::cull_activation, path);
        cfg.cull_activation_guard_pixels = static_cast<int32_t>(guard);
    }
    // A present immediate list replaces the default one, even when empty.
    if (has(cull, "screen_w_imms")) {
        // Clearing happens only when the key is present; otherwise the defaults already in cfg
        // stay in force.
        cfg.cull_screen_w_imms.clear();
        read_cull_site_list(cull, "screen_w_imms", cfg.cull_screen_w_imms);
    }
    if (has(cull, "screen_h_imms")) {
        cfg.cull_screen_h_imms.clear();
        read_cull_site_list(cull, "screen_h_imms", cfg.cull_screen_h_imms);
    }
    opt_bool(cull, "auto_screen_x", cfg.cull_auto_screen_x);
    opt_bool(cull, "auto_backdrop", cfg.cull_auto_backdrop);
}

//---- [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome] ----------------------------

void read_bg2d_table(const toml::value& b, GameConfig& cfg)
{
    // The seven site words are read without a presence test, unlike the four addresses further
    // down, and the reading helper alone decides how a missing one is handled.
    cfg.bg2d_count_site = read_bg2d_word(b, "count_site");
    cfg.bg2d_startcol_site = read_bg2d_word(b, "startcol_site");
    cfg.bg2d_startx_site = read_bg2d_word(b, "startx_site");
    cfg.bg2d_stream_left_site = read_bg2d_word(b, "stream_left_site");
    cfg.bg2d_stream_right_site = read_bg2d_word(b, "stream_right_site");
    cfg.bg2d_bufbase_site = read_bg2d_word(b, "bufbase_site");
    cfg.bg2d_cap_site = read_bg2d_word(b, "cap_site");
    // The four guest addresses keep their defaults when absent.
    if (has(b, "layer_base")) cfg.bg2d_layer_base = read_bg2d_word(b, "layer_base");
    if (has(b, "ring_base")) cfg.bg2d_ring_base = read_bg2d_word(b, "ring_base");
    if (has(b, "map_size_addr")) cfg.bg2d_map_size_addr = read_bg2d_word(b, "map_size_addr");
    if (has(b, "layer_stride_addr")) cfg.bg2d_layer_stride_addr = read_bg2d_word(b, "layer_stride_addr");
    // The current value of each count is handed in as the fallback, so the defaults in cfg must be
    // set before this table is read.
    cfg.bg2d_ring_cols = read_bg2d_count(b, "ring_cols", cfg.bg2d_ring_cols);
    cfg.bg2d_layer_count = read_bg2d_count(b, "layer_count", cfg.bg2d_layer_count);
    cfg.bg2d_layer_struct_stride = read_bg2d_count(b, "layer_struct_stride", cfg.bg2d_layer_struct_stride);
    cfg.bg2d_packet_cap = read_bg2d_count(b, "packet_cap", cfg.bg2d_packet_cap);
    // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 48 & 47 is 32 and
    // fails. The check uses the stored value, so it covers a default as well as a value from the
    // file.
    if ((cfg.bg2d_ring_cols & (cfg.bg2d_ring_cols - 1)) != 0) fail(msg::bg2d_ring_pow2);
    cfg.bg2d_init_func = read_bg2d_word(b, "init_func");
}

}  // namespace

// Fills cfg in place, so values read before a failure remain in it and a cfg whose load failed
// should not be used. Without a [widescreen] table nothing is touched, and each subtable is
// likewise optional.
void read_widescreen_tables(const LoadContext& ctx, GameConfig& cfg)
{
    if (!has(ctx.doc, "widescreen")) return;
    const toml::value& w = at(ctx.doc, "widescreen");
    read_widescreen_keys(ctx, w, cfg);
    if (has(w, "cull")) read_cull_table(ctx.path_text, at(w, "cull"), cfg);
    if (has(w, "bg2d")) read_bg2d_table(at(w, "bg2d"), cfg);
    if (has(w, "backdrop")) {
        const toml::value& b = at(w, "backdrop");
        opt_hex_list(b, "x_sites", "widescreen.backdrop.x_sites", cfg.backdrop_x_sites);
        opt_hex_list(b, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs", cfg.backdrop_unsquash_funcs);
    }
    if (has(w, "dome")) opt_hex_list(at(w, "dome"), "call_sites", "widescreen.dome.call_sites", cfg.dome_call_sites);
}

}  // namespace cfg
}  // namespace VandroselV4
