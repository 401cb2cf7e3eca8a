// ws_answers.cpp - the test's definitions of every widescreen service the
// interpreter asks (see ws_answers.h for why all of them).
#include "ws_answers.h"

#include "psx_interp.h"
#include "psx_ws_sites.h"

// The shared globals (g_ws_bd_from_interp, g_ws_backdrop_lo/hi,
// g_psx_ws_sxy_cull_n) are the widescreen module's own: a second definition
// here would be a second object of one name. The test sets them in SetUp.

namespace ws_fake {

// Holds both directions of the exchange: the answers a test sets beforehand (sites, margins, fixed
// results) and the record of what was asked (calls, last, window). The services below note their
// arguments first, then answer from here or from a small formula helper.
Answers g_ws;

// Replaces the whole object, so configured sites and answers vanish along with the counts; set
// answers up after this call, not before. Shared globals such as g_ws_bd_from_interp are not
// touched.
void reset() { g_ws = Answers{}; }

int total_calls()
{
    // Two cull_bltz calls and one x_margin call give 3. psx_ws_may_be_site is never noted, so it
    // does not add to the sum.
    int n = 0;
    for (const auto& [name, count] : g_ws.calls) n += count;
    return n;
}

int calls(const char* name)
{
    const auto it = g_ws.calls.find(name);
    // A name that was never noted gives 0, and using find leaves the map without a new entry.
    return it == g_ws.calls.end() ? 0 : it->second;
}

// A name never noted yields an empty vector, just like a service noted without arguments; calls()
// tells the two apart. The reference is to the live record, so the next note of that name changes
// its contents.
const std::vector<uint32_t>& last(const char* name) { return g_ws.last[name]; }

static void note(const char* name, std::vector<uint32_t> args = {})
{
    ++g_ws.calls[name];
    // Only the newest arguments survive, while the count keeps growing. The keys drop the psx_ws_
    // prefix, but ws_cull_site keeps its full name.
    g_ws.last[name] = std::move(args);
}

static bool site(uint32_t pc, uint32_t kind)
{
    const auto it = g_ws.sites.find(pc);
    // Kinds are tested as bits, so one PC can be several kinds of site at once. The PC must match
    // exactly: 0x80010000 and 0x00010000 are different entries.
    return it != g_ws.sites.end() && (it->second & kind) != 0;
}

static int ask(const char* name, uint32_t pc, uint32_t kind)
{
    // Noted before the lookup, so a question answered with no is counted too.
    note(name, {pc});
    return site(pc, kind);
}

}  // namespace ws_fake

using namespace ws_fake;

int psx_ws_is_cull_bltz_site(uint32_t pc) { return ask("is_cull_bltz_site", pc, CULL_BLTZ); }
int psx_ws_is_cull_screen_x_site(uint32_t pc) { return ask("is_cull_screen_x_site", pc, SCREEN_X); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return ask("is_cull_bgez_site", pc, CULL_BGEZ); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return ask("is_cull_branch_keep_site", pc, BRANCH_KEEP); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return ask("is_cull_depth_site", pc, DEPTH); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return ask("is_cull_slti_lower_site", pc, SLTI_LOWER); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return ask("is_cull_slti_site", pc, SLTI); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return ask("is_cull_vxrange_site", pc, VXRANGE); }
int psx_ws_is_cull_range_site(uint32_t pc) { return ask("is_cull_range_site", pc, RANGE); }
int psx_ws_is_cull_bias_site(uint32_t pc) { return ask("is_cull_bias_site", pc, BIAS); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return ask("is_cull_bias_lower_site", pc, BIAS_LOWER); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return ask("is_cull_negsub_site", pc, NEGSUB); }
int psx_ws_is_local_viewport_width_site(uint32_t pc) { return ask("is_local_viewport_width_site", pc, LOCAL_VP_WIDTH); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return ask("is_cull_plane_nx_site", pc, PLANE_NX); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return ask("is_cull_xclip_load_site", pc, XCLIP_LOAD); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return ask("is_cull_clip_edge_x_load_site", pc, CLIP_EDGE_X_LOAD); }
int psx_ws_is_backdrop_site(uint32_t pc) { return ask("is_backdrop_site", pc, BACKDROP); }
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word)
{
    // The instruction word is recorded for the test to check but has no influence on the answer,
    // which depends on the PC alone.
    note("is_signed_x_bound_site", {pc, word});
    return site(pc, SIGNED_X_BOUND);
}
int psx_ws_is_cull_w_imm(uint32_t imm)
{
    note("is_cull_w_imm", {imm});
    return imm == g_ws.cull_w_imm;
}
// Every PC may be a site here, so the decoded blocks leave each widescreen
// operation to the widescreen path (not noted: block building asks it).
int psx_ws_may_be_site(uint32_t) { return 1; }
int ws_cull_site(uint32_t pc)
{
    note("ws_cull_site", {pc});
    // One answer for every PC, unlike the queries that look in g_ws.sites.
    return g_ws.cull_site;
}

// Reading a setting counts as a call, so total_calls() rises even when only a margin is fetched.
int psx_ws_auto_cull_on(void) { note("auto_cull_on"); return g_ws.auto_cull; }
int psx_ws_backdrop_preload(void) { note("backdrop_preload"); return g_ws.backdrop_preload; }
int psx_ws_x_margin(void) { note("x_margin"); return g_ws.x_margin; }
int psx_ws_activation_margin(void) { note("activation_margin"); return g_ws.activation_margin; }
int psx_ws_clip_edge_width(void) { note("clip_edge_width"); return g_ws.clip_edge_width; }

// The result is preset and ignores v; a wrong operand shows up only in last("cull_bltz").
int psx_ws_cull_bltz(uint32_t v) { note("cull_bltz", {v}); return g_ws.cull_bltz; }
int psx_ws_cull_bltz_hi(uint32_t v) { note("cull_bltz_hi", {v}); return g_ws.cull_bltz_hi; }
int psx_ws_cull_bgez(uint32_t v) { note("cull_bgez", {v}); return g_ws.cull_bgez; }
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t v, int taken)
{
    note("masked_reject_site", {pc, word, v, static_cast<uint32_t>(taken)});
    // A listed site inverts the branch (1 becomes 0, 0 becomes 1), so the hook's effect is visible
    // whichever way the branch would have gone. Elsewhere taken passes through unchanged.
    return site(pc, MASKED_REJECT) ? !taken : taken;
}
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t v, int taken)
{
    note("nclip_branch", {pc, word, v, static_cast<uint32_t>(taken)});
    return site(pc, NCLIP) ? !taken : taken;
}

int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out)
{
    note("angle_site", {pc, word});
    // On 0, *out stays unwritten, so the caller may use it only after a 1. The four services that
    // follow keep the same contract.
    if (!site(pc, ANGLE)) return 0;
    *out = ANGLE_OUT;
    return 1;
}
int psx_ws_aspect_cone_site(CPUState*, uint32_t pc, uint32_t word, uint32_t plain, uint32_t* out)
{
    note("aspect_cone_site", {pc, word, plain});
    // The answer is computed from plain, so passing the wrong ordinary result also changes *out.
    // The CPU state is not recorded.
    if (!site(pc, ASPECT_CONE)) return 0;
    *out = cone(plain);
    return 1;
}
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t plain, uint32_t* out)
{
    note("cull_keep_site", {pc, word, plain});
    if (!site(pc, CULL_KEEP)) return 0;
    *out = keep(plain);
    return 1;
}
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out)
{
    note("cull_scale_site", {pc, word, a, b});
    // The result is a constant, so swapped or wrong operands can be seen only in the noted a and
    // b.
    if (!site(pc, CULL_SCALE)) return 0;
    *out = SCALE_OUT;
    return 1;
}
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t a, uint32_t b, uint32_t* out)
{
    note("cull_packed_x_site", {pc, word, a, b});
    if (!site(pc, PACKED_X)) return 0;
    *out = PACKED_X_OUT;
    return 1;
}

uint32_t psx_ws_screen_x_bound(uint32_t imm) { note("screen_x_bound", {imm}); return screen_x_bound(imm); }
uint32_t psx_ws_player_x_bound(uint32_t hi) { note("player_x_bound", {hi}); return player_x_bound(hi); }
uint32_t psx_ws_cull_lui_hi(uint32_t imm, uint32_t zero, uint32_t hi)
{
    note("cull_lui_hi", {imm, zero, hi});
    // Only hi shapes the result; imm and zero are merely recorded.
    return lui_hi(hi);
}
uint32_t psx_ws_depth_bound(uint32_t imm) { note("depth_bound", {imm}); return depth_bound(imm); }
// The result depends on imm alone, so v has to be checked through last().
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm) { note("cull_slti", {v, imm}); return cull_slti(imm); }
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm) { note("cull_sltiu", {v, imm}); return cull_sltiu(imm); }
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t imm) { note("cull_vxrange", {v, imm}); return vxrange(imm); }
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word)
{
    note("cull_slti_lower", {v, word});
    return slti_lower(word);
}
uint32_t psx_ws_cull_sltu_band(uint32_t a, uint32_t b) { note("cull_sltu_band", {a, b}); return sltu_band(b); }
uint32_t psx_ws_cull_sxy_and(uint32_t mask, uint32_t vertex)
{
    note("cull_sxy_and", {mask, vertex});
    return sxy_and(mask, vertex);
}
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t))
{
    // The callback is never called here; it is recorded as 1 if it is sxy_fold_word and 0
    // otherwise, since a pointer may not fit in 32 bits.
    note("sxy_cull_vertex_reg", {pc, word, read_word == &sxy_fold_word ? 1u : 0u});
    // With sxy_reg set to 0, a listed site answers just like an unlisted one.
    return site(pc, SXY) ? g_ws.sxy_reg : 0;
}
uint32_t psx_ws_local_viewport_width(uint32_t v) { note("local_viewport_width", {v}); return viewport_width(v); }
uint32_t psx_ws_plane_nx(uint32_t v) { note("plane_nx", {v}); return plane_nx(v); }
uint32_t psx_ws_xclip_bound(uint32_t v) { note("xclip_bound", {v}); return xclip(v); }
uint32_t psx_ws_clip_edge_x(uint32_t v, uint32_t width) { note("clip_edge_x", {v, width}); return clip_edge(v, width); }
uint16_t psx_ws_backdrop_x(int16_t v)
{
    // Sign-extended when recorded: -2 is noted as 0xFFFFFFFE, not 0x0000FFFE.
    note("backdrop_x", {static_cast<uint32_t>(static_cast<int32_t>(v))});
    return backdrop_x(v);
}

int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count)
{
    note("func_has_screen_cull", {count});
    // Copies the words, so the test can inspect them after the caller's buffer is gone.
    // psx_ws_backdrop_kind_at overwrites the same window.
    g_ws.window.assign(words, words + count);
    return g_ws.has_screen_cull;
}
int psx_ws_cull_bltz_at(const uint32_t* words, uint32_t count, uint32_t index)
{
    // An index at or past count is noted with word 0 instead of reading beyond the buffer.
    note("cull_bltz_at", {count, index, index < count ? words[index] : 0u});
    return g_ws.bltz_at;
}
uint32_t psx_ws_backdrop_kind_at(uint32_t count, uint32_t window_start, uint32_t phys_pc, int16_t* extra)
{
    // Byte distance to word index: start 0x1000 and PC 0x1010 give 4. A PC below the start wraps
    // to a huge index, which the count check then turns into word 0.
    const uint32_t index = (phys_pc - window_start) / 4;
    note("backdrop_kind_at", {count, window_start, phys_pc, index < count ? g_interp_ws_bd_window[index] : 0u});
    // The words come from the global window, not a parameter, so the caller must fill it first,
    // and count must not exceed its length.
    g_ws.window.assign(g_interp_ws_bd_window, g_interp_ws_bd_window + count);
    *extra = g_ws.bd_extra;
    return g_ws.bd_kind;
}
uint32_t psx_ws_backdrop_value(uint32_t source, int kind_is_2, int16_t extra)
{
    // The flag is captured as it stands during the call. extra is not noted, though it does feed
    // the result.
    note("backdrop_value", {source, static_cast<uint32_t>(kind_is_2), static_cast<uint32_t>(g_ws_bd_from_interp)});
    return backdrop_value(source, kind_is_2, extra);
}
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, int16_t extra, uint32_t source, uint32_t result,
                               int16_t s7, uint32_t scratch_hi, uint32_t count_byte, uint32_t s4, uint32_t s0)
{
    // Nothing is returned, so this record is the only trace. Values keep parameter order, with
    // result at index 4; extra and s7 are sign-extended.
    note("backdrop_ring_note",
         {pc, kind, static_cast<uint32_t>(static_cast<int32_t>(extra)), source, result,
          static_cast<uint32_t>(static_cast<int32_t>(s7)), scratch_hi, count_byte, s4, s0});
}
