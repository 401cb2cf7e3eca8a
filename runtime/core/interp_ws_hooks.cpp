// interp_ws_hooks.cpp - the interpreter's widescreen and backdrop hooks: the
// site questions asked at branches, ALU results, loads and a stored halfword,
// the automatic screen-cull recogniser of BLTZ and the backdrop step of
// ADDI, ADDIU, ADDU and OR.
//
// Design notes
//  (1) Reached only while g_psx_ws_interp_sites is set: the instruction
//      words a site may change then decode to the widescreen path.
//      The widescreen module answers every question; this file only asks, in
//      each instruction's fixed order, and substitutes the first answer that
//      applies. Questions after the one that applied are not asked.
//  (2) The two recognisers read a window of guest code around the PC through
//      the interpreter's RAM pointer, bounded by 0 and g_psx_ram_size (code
//      outside RAM gets an empty window), and cache their verdict per PC in a
//      direct-mapped table. An entry is used only while its PC, the code
//      generation g_dirty_ram_code_gen and the word now at the PC all match
//      those it was made with. Nothing flushes the tables: rewritten code or a
//      generation bump simply makes the entry miss, and a filled flag keeps a
//      zero entry from matching a zero word at PC 0.
//  (3) The backdrop step replaces the instruction whole: the destination is
//      written first, and the registers $s0, $s4 and $s7 of the title's
//      backdrop routine are read after it, as the guest would see them.
// Sections: state, code windows and caches, branches, ALU results, backdrop
// step, loads and stores.
#include "core/interp_ws_hooks.h"

#include <cstring>

#include "core/dirty_ram_interp_internal.h"
#include "core/interp_decode_cache.h"
#include "psx_code_guards.h"
#include "psx_cpu.h"
#include "psx_insn.h"
#include "psx_interp.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
namespace {

// One recogniser verdict, see (2).
struct InterpWsVerdict {
    uint32_t pc;        // guest PC as executed
    uint32_t gen;       // g_dirty_ram_code_gen when it was made
    uint32_t word;      // the word at pc then
    uint8_t  filled;
    uint8_t  verdict;   // auto-cull: 0 or 1; backdrop: the kind
    int16_t  extra;     // backdrop: the recogniser's extra value
};

constexpr uint32_t WS_CACHE_ENTRIES = 8192;
constexpr uint32_t WS_CULL_WINDOW_WORDS = 257;
constexpr uint32_t WS_SCRATCH_ADDR = 0x1F800174;   // scratchpad word whose upper half the backdrop note takes
constexpr uint32_t REG_S0 = 16, REG_S4 = 20, REG_S7 = 23;

}  // namespace

static InterpWsVerdict s_ws_cull_cache[WS_CACHE_ENTRIES];   // automatic BLTZ screen cull
static InterpWsVerdict s_ws_bd_cache[WS_CACHE_ENTRIES];     // backdrop classification
static uint32_t s_ws_cull_window[WS_CULL_WINDOW_WORDS];
uint32_t g_interp_ws_bd_window[PSX_WS_BD_WINDOW_WORDS];
uint32_t g_psx_ws_interp_sites;

void psx_ws_interp_sites_set(uint32_t on)
{
    const uint32_t v = on != 0;
    if (v == g_psx_ws_interp_sites) return;
    g_psx_ws_interp_sites = v;
    interp_decode_cache_flush();   // decoded records depend on the gate
}

//---- code windows and caches ---------------------------------------------------------------------
// Copies the RAM words from phys start on that lie wholly below end (and
// below g_psx_ram_size), at most cap of them; returns the count.
static uint32_t ws_read_window(uint32_t start, uint32_t end, uint32_t* out, uint32_t cap)
{
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    if (start >= end) return 0;
    uint32_t n = (end - start) / 4;
    if (n > cap) n = cap;
    std::memcpy(out, interp_ram_ptr() + start, static_cast<size_t>(n) * 4);
    return n;
}

// The cache entry of pc, and whether it still holds for the code there now.
static InterpWsVerdict& ws_entry(InterpWsVerdict* cache, uint32_t pc, uint32_t word, bool* hit)
{
    InterpWsVerdict& e = cache[(pc >> 2) & (WS_CACHE_ENTRIES - 1)];
    *hit = e.filled && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word;
    return e;
}

// Whether the BLTZ at pc is the cull branch of a recognised screen-cull
// function: the window from 512 bytes below the PC up to 512 bytes above it.
static bool ws_auto_cull_bltz(uint32_t pc)
{
    const uint32_t word = interp_fetch(pc);
    bool hit;
    InterpWsVerdict& e = ws_entry(s_ws_cull_cache, pc, word, &hit);
    if (hit) return e.verdict != 0;
    const uint32_t phys = pc & 0x1FFFFFFF;
    const uint32_t start = (phys < 512 ? 512 : phys) - 512;
    const uint32_t n = ws_read_window(start, phys + 512, s_ws_cull_window, WS_CULL_WINDOW_WORDS);
    uint8_t verdict = 0;
    if (psx_ws_func_has_screen_cull(s_ws_cull_window, n))
        verdict = psx_ws_cull_bltz_at(s_ws_cull_window, n, (phys - start) >> 2) != 0;
    e = InterpWsVerdict{pc, g_dirty_ram_code_gen, word, 1, verdict, 0};
    return verdict != 0;
}

// Backdrop kind of the instruction at pc (0 none) and its extra value: the
// window from 512 bytes below the PC up to 516 bytes above it.
static uint32_t ws_backdrop_kind(uint32_t pc, int16_t* extra)
{
    const uint32_t word = interp_fetch(pc);
    bool hit;
    InterpWsVerdict& e = ws_entry(s_ws_bd_cache, pc, word, &hit);
    if (!hit) {
        const uint32_t phys = pc & 0x1FFFFFFF;
        const uint32_t start = phys < 512 ? 0 : phys - 512;
        const uint32_t n = ws_read_window(start, phys + 516, g_interp_ws_bd_window, PSX_WS_BD_WINDOW_WORDS);
        int16_t x = 0;
        const uint32_t kind = psx_ws_backdrop_kind_at(n, start, phys, &x);
        e = InterpWsVerdict{pc, g_dirty_ram_code_gen, word, 1, static_cast<uint8_t>(kind), x};
    }
    *extra = e.extra;
    return e.verdict;
}

//---- branches ------------------------------------------------------------------------------------
int interp_ws_regimm(uint32_t pc, uint32_t w, uint32_t v, int taken)
{
    const uint32_t rt = psx_insn_rt(w);
    if (rt == 0) {   // BLTZ
        if (psx_ws_is_cull_bltz_site(pc)) taken = psx_ws_cull_bltz(v) != 0;
        else if (psx_ws_is_cull_screen_x_site(pc)) taken = psx_ws_cull_bltz_hi(v) != 0;
        else if (psx_ws_auto_cull_on() && ws_auto_cull_bltz(pc)) taken = psx_ws_cull_bltz(v) != 0;
    } else if (rt == 1) {   // BGEZ
        if (psx_ws_is_cull_bgez_site(pc)) taken = psx_ws_cull_bgez(v) != 0;
    }
    if (taken && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() >= 1) taken = 0;
    taken = psx_ws_masked_reject_site(pc, w, v, taken) != 0;
    return psx_ws_nclip_branch(pc, w, v, taken) != 0;
}

int interp_ws_beq(uint32_t pc, uint32_t a, uint32_t b)
{
    if (a != b) return 0;
    return !(psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0);
}

int interp_ws_bne(uint32_t pc, uint32_t w, uint32_t a, uint32_t b)
{
    int taken = a != b;
    if (taken && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() >= 1) taken = 0;
    return psx_ws_masked_reject_site(pc, w, a, taken) != 0;
}

int interp_ws_blez_bgtz(uint32_t pc, uint32_t w, uint32_t v, int condition)
{
    int taken = 0;
    if (condition) taken = psx_ws_is_cull_branch_keep_site(pc) ? psx_ws_x_margin() < 1 : 1;
    return psx_ws_nclip_branch(pc, w, v, taken) != 0;
}

//---- backdrop step -------------------------------------------------------------------------------
// ADDI, ADDIU (imm_form) and ADDU, OR: true when the instruction was replaced
// by a backdrop value (its destination written), see (3).
static bool ws_backdrop_step(CPUState* ctx, uint32_t pc, uint32_t w, bool imm_form)
{
    if (!psx_ws_backdrop_preload()) return false;
    int16_t extra = 0;
    const uint32_t kind = ws_backdrop_kind(pc, &extra);
    if (kind == 0) return false;
    uint32_t* const r = ctx->gpr;
    const uint32_t rs = psx_insn_rs(w), rt = psx_insn_rt(w);
    const uint32_t source = imm_form ? r[rs] + psx_insn_simm(w) : (rt != 0 ? r[rt] : r[rs]);
    g_ws_bd_from_interp = 1;
    const uint32_t result = psx_ws_backdrop_value(source, kind == 2, extra);
    psx_insn_set(ctx, imm_form ? rt : psx_insn_rd(w), result);

    const uint32_t scratch = ctx->read32(WS_SCRATCH_ADDR);
    const uint32_t s0 = r[REG_S0], s4 = r[REG_S4];
    const int16_t s7 = static_cast<int16_t>(r[REG_S7]);
    const uint32_t count_at = s0 + 3;
    const uint32_t count_byte = (ctx->read32(count_at & ~3u) >> ((count_at & 3) * 8)) & 0xFF;
    psx_ws_backdrop_ring_note(pc, kind, extra, source, result, s7, scratch >> 16, count_byte, s4, s0);
    if (s7 >= 1 && s7 <= 256) {
        g_ws_backdrop_lo = s4;
        g_ws_backdrop_hi = s4 + ctx->read32((s4 + static_cast<uint32_t>(s7) * 4) & ~3u) + 1024;
    }
    return true;
}

//---- ALU results ---------------------------------------------------------------------------------
// Each result function gives the value of the destination register.
static uint32_t ws_addi_result(CPUState* ctx, uint32_t pc, uint32_t w, bool is_addiu)
{
    const uint32_t rs = psx_insn_rs(w), rt = psx_insn_rt(w), imm = psx_insn_simm(w);
    uint32_t out;
    if (psx_ws_angle_site(pc, w, &out)) return out;
    if (is_addiu && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, w)) return psx_ws_screen_x_bound(imm);
    const uint32_t v = ctx->gpr[rs] + imm;
    if (psx_ws_is_cull_bias_lower_site(pc)) return v - static_cast<uint32_t>(psx_ws_activation_margin());
    if (psx_ws_is_cull_bias_site(pc)) return v + static_cast<uint32_t>(psx_ws_activation_margin());
    return v;
}

void interp_ws_addi(CPUState* ctx, uint32_t pc, uint32_t w, int is_addiu)
{
    if (ws_backdrop_step(ctx, pc, w, true)) return;
    psx_insn_set(ctx, psx_insn_rt(w), ws_addi_result(ctx, pc, w, is_addiu != 0));
}

void interp_ws_addu_or(CPUState* ctx, uint32_t pc, uint32_t w, int is_or)
{
    if (ws_backdrop_step(ctx, pc, w, false)) return;
    const uint32_t a = ctx->gpr[psx_insn_rs(w)], b = ctx->gpr[psx_insn_rt(w)];
    psx_insn_set(ctx, psx_insn_rd(w), is_or ? a | b : a + b);
}

static uint32_t ws_slti_result(CPUState* ctx, uint32_t pc, uint32_t w)
{
    const uint32_t v = ctx->gpr[psx_insn_rs(w)], simm = psx_insn_simm(w), uimm = psx_insn_uimm(w);
    const uint32_t plain = psx_insn_slt(v, simm);
    uint32_t out;
    if (psx_ws_aspect_cone_site(ctx, pc, w, plain, &out)) return out;
    if (psx_ws_cull_keep_site(pc, w, plain, &out)) return out;
    if (psx_ws_is_cull_depth_site(pc)) return psx_insn_slt(v, psx_ws_depth_bound(simm));
    if (uimm == 0 && psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_bltz_hi(v) != 0;
    if (psx_ws_is_cull_slti_lower_site(pc)) return psx_ws_cull_slti_lower(v, w);
    if (psx_ws_is_cull_slti_site(pc)) return psx_ws_cull_slti(v, simm);
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc)) return psx_ws_cull_slti(v, simm);
    return plain;
}

void interp_ws_slti(CPUState* ctx, uint32_t pc, uint32_t w) { psx_insn_set(ctx, psx_insn_rt(w), ws_slti_result(ctx, pc, w)); }

static uint32_t ws_sltiu_result(CPUState* ctx, uint32_t pc, uint32_t w)
{
    const uint32_t v = ctx->gpr[psx_insn_rs(w)], simm = psx_insn_simm(w), uimm = psx_insn_uimm(w);
    const uint32_t plain = psx_insn_sltu(v, simm);
    uint32_t out;
    if (psx_ws_cull_keep_site(pc, w, plain, &out)) return out;
    if (psx_ws_is_cull_depth_site(pc)) return psx_insn_sltu(v, psx_ws_depth_bound(simm));
    if (psx_ws_is_cull_vxrange_site(pc)) return psx_ws_cull_vxrange(v, uimm);
    if (psx_ws_is_cull_range_site(pc))
        return psx_insn_sltu(v, simm + 2 * static_cast<uint32_t>(psx_ws_activation_margin()));
    if (psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_sltiu(v, uimm);
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc)) return psx_ws_cull_sltiu(v, uimm);
    return plain;
}

void interp_ws_sltiu(CPUState* ctx, uint32_t pc, uint32_t w) { psx_insn_set(ctx, psx_insn_rt(w), ws_sltiu_result(ctx, pc, w)); }

void interp_ws_ori(CPUState* ctx, uint32_t pc, uint32_t w)
{
    const uint32_t rs = psx_insn_rs(w), rt = psx_insn_rt(w), uimm = psx_insn_uimm(w);
    if (rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, w)) psx_insn_set(ctx, rt, psx_ws_screen_x_bound(uimm));
    else psx_insn_set(ctx, rt, ctx->gpr[rs] | uimm);
}

void interp_ws_lui(CPUState* ctx, uint32_t pc, uint32_t w)
{
    const uint32_t rt = psx_insn_rt(w), uimm = psx_insn_uimm(w), hi = psx_insn_lui(uimm);
    if (psx_ws_is_signed_x_bound_site(pc, w)) psx_insn_set(ctx, rt, psx_ws_player_x_bound(hi));
    else if (psx_ws_is_cull_screen_x_site(pc)) psx_insn_set(ctx, rt, psx_ws_cull_lui_hi(uimm, 0, hi));
    else psx_insn_set(ctx, rt, hi);
}

void interp_ws_sub(CPUState* ctx, uint32_t pc, uint32_t w)
{
    const uint32_t rs = psx_insn_rs(w), b = ctx->gpr[psx_insn_rt(w)];
    if (rs == 0 && psx_ws_is_cull_negsub_site(pc))
        psx_insn_set(ctx, psx_insn_rd(w), 0u - static_cast<uint32_t>(psx_ws_x_margin()) - b);
    else psx_insn_set(ctx, psx_insn_rd(w), ctx->gpr[rs] - b);
}

// A vertex register outside 1..31 is no register: the plain AND stands.
void interp_ws_and(CPUState* ctx, uint32_t pc, uint32_t w)
{
    const uint32_t* const r = ctx->gpr;
    const uint32_t rs = psx_insn_rs(w), rt = psx_insn_rt(w);
    uint32_t v = r[rs] & r[rt];
    if (g_psx_ws_sxy_cull_n > 0) {
        const uint32_t reg = psx_ws_sxy_cull_vertex_reg(pc, w, sxy_fold_word);
        if (reg != 0 && reg < 32) v = psx_ws_cull_sxy_and(rs == reg ? r[rt] : r[rs], r[reg]);
    }
    psx_insn_set(ctx, psx_insn_rd(w), v);
}

static uint32_t ws_slt_result(CPUState* ctx, uint32_t pc, uint32_t w)
{
    const uint32_t a = ctx->gpr[psx_insn_rs(w)], b = ctx->gpr[psx_insn_rt(w)];
    const uint32_t plain = psx_insn_slt(a, b);
    uint32_t out;
    if (psx_ws_cull_scale_site(pc, w, a, b, &out)) return out;
    if (psx_ws_aspect_cone_site(ctx, pc, w, plain, &out)) return out;
    if (psx_ws_cull_keep_site(pc, w, plain, &out)) return out;
    return plain;
}

void interp_ws_slt(CPUState* ctx, uint32_t pc, uint32_t w) { psx_insn_set(ctx, psx_insn_rd(w), ws_slt_result(ctx, pc, w)); }

static uint32_t ws_sltu_result(CPUState* ctx, uint32_t pc, uint32_t w)
{
    const uint32_t a = ctx->gpr[psx_insn_rs(w)], b = ctx->gpr[psx_insn_rt(w)];
    const uint32_t plain = psx_insn_sltu(a, b);
    uint32_t out;
    if (psx_ws_cull_packed_x_site(pc, w, a, b, &out)) return out;
    if (psx_ws_cull_scale_site(pc, w, a, b, &out)) return out;
    if (psx_ws_cull_keep_site(pc, w, plain, &out)) return out;
    if (psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_sltu_band(a, b);
    return plain;
}

void interp_ws_sltu(CPUState* ctx, uint32_t pc, uint32_t w) { psx_insn_set(ctx, psx_insn_rd(w), ws_sltu_result(ctx, pc, w)); }

//---- loads and stores ----------------------------------------------------------------------------
static uint32_t ws_clip_edge(uint32_t pc, uint32_t v)
{
    if (psx_ws_is_cull_clip_edge_x_load_site(pc))
        return psx_ws_clip_edge_x(v, static_cast<uint32_t>(psx_ws_clip_edge_width()));
    return v;
}

uint32_t interp_ws_lw(uint32_t pc, uint32_t v)
{
    if (psx_ws_is_local_viewport_width_site(pc)) return psx_ws_local_viewport_width(v);
    if (psx_ws_is_cull_plane_nx_site(pc)) return psx_ws_plane_nx(v);
    if (psx_ws_is_cull_xclip_load_site(pc)) return psx_ws_xclip_bound(v);
    return ws_clip_edge(pc, v);
}

uint32_t interp_ws_lh(uint32_t pc, uint32_t v) { return ws_clip_edge(pc, v); }

uint32_t interp_ws_sh(uint32_t pc, uint32_t v)
{
    if (psx_ws_is_backdrop_site(pc)) return psx_ws_backdrop_x(static_cast<int16_t>(v));
    return v;
}
