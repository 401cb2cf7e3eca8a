// ws_backdrop_recog.cpp - backdrop recognition and backdrop x values: the
// strip of a scrolling 2D backdrop that the guest computes from the camera
// is moved outward so that a native-wide frame shows no unfilled margin.
//
// Two ways in. Explicit backdrop x sites (halfword stores named by the
// title) map a 4:3 x to the wide picture (psx_ws_backdrop_x). Automatic
// recognition finds the title's backdrop-strip arithmetic by pattern in the
// code the interpreter runs (psx_ws_backdrop_kind_at, cached per PC by the
// interpreter) and widens the strip's left and right x values
// (psx_ws_backdrop_value). Every automatic decision goes to a 512-entry ring
// for the debug server. Emulation thread only.
//
// Design notes
//  (1) The recognised routine divides the camera x by ten (a MULT by
//      0x66666667, MFHI, SRA by 5 of the high word) and derives the strip's
//      two edges from the quotient: two ADDI/ADDIU (or a move for an edge of
//      0) off the quotient register with different immediates. The larger
//      immediate is the right edge, and their difference the strip width.
//  (2) Operands are traced backwards through the window: the constant walk
//      resolves a register to a value through LUI, ADDIU, ORI and moves; the
//      camera walk follows it back to a halfword load of the camera word at
//      0x1F800176. A walk that reaches the instruction after a J continues
//      from the delay slot of the one branch in the window that targets it;
//      a walk is bounded in steps, so a loop in the code cannot keep it going.
//  (3) The ring is allocated at its first entry and keeps the last 512; its
//      sequence count counts every entry ever written.
// Sections: state, window and instruction fields, backward walks, recogniser,
// backdrop values, debug ring.
#include <cstdio>
#include <cstdlib>

#include "geometry/ws_internal.h"
#include "psx_diag.h"

//---- state ---------------------------------------------------------------------------------------
namespace {

struct WsBdRingEntry {
    uint32_t frame;          // host frame, low 32 bits
    uint32_t pc;             // 0 for an overlay shard's call
    int32_t  input, final_x;
    uint32_t layer_base, display_list;
    int32_t  kind;           // 1 left edge, 2 right edge
    int32_t  width, extra, camera, count;
};

struct WsBdResult {
    uint32_t address;
    uint32_t kind;
    int16_t  width;
};

constexpr uint32_t WS_BD_RING = 512;
constexpr int32_t WS_BD_RESULTS = 32;
constexpr int32_t WS_BD_CONSTANT_DEPTH = 3;
constexpr int32_t WS_BD_CAMERA_DEPTH = 8;
constexpr int32_t WS_BD_LOOKBACK = 48;          // words a candidate's operands are traced back
constexpr int32_t WS_BD_WALK_STEPS = 2 * PSX_WS_BD_WINDOW_WORDS;
constexpr uint32_t WS_BD_DIVIDE_BY_TEN = 0x66666667;
constexpr uint32_t WS_BD_CAMERA_ADDR = 0x1F800176;
constexpr int32_t WS_BD_ADAPTIVE = -2;

}  // namespace

int32_t g_ws_bd_margin = 0;
int32_t g_ws_bd_from_interp = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;

static const uint32_t* s_bd_words = g_interp_ws_bd_window;   // the window the walks read
static int32_t s_bd_count;
static WsBdRingEntry* s_bd_ring;   // WS_BD_RING entries once allocated, see (3)
static uint32_t s_bd_ring_seq;

//---- window and instruction fields ---------------------------------------------------------------
void ws_bd_window_set(const uint32_t* words, uint32_t count)
{
    s_bd_words = words;
    s_bd_count = static_cast<int32_t>(count < PSX_WS_BD_WINDOW_WORDS ? count : PSX_WS_BD_WINDOW_WORDS);
}

namespace {
inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t sa_of(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t fn_of(uint32_t w) { return w & 63; }
inline int32_t simm_of(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

inline bool is_special(uint32_t w, uint32_t fn) { return op_of(w) == 0 && fn_of(w) == fn; }
inline bool is_j(uint32_t w) { return op_of(w) == 2; }
inline bool is_call(uint32_t w) { return op_of(w) == 3 || is_special(w, 0x09); }
inline bool is_cond_branch(uint32_t w) { return op_of(w) == 1 || (op_of(w) >= 4 && op_of(w) <= 7); }

// The register an instruction writes, or -1: rd of the shifts, MFHI, MFLO,
// the three-register ALU forms and JALR; rt of the immediate ALU forms, the
// loads and the COP0/COP2 moves to a general register.
int32_t writer_reg(uint32_t w)
{
    const uint32_t op = op_of(w);
    if (op == 0) {
        const uint32_t f = fn_of(w);
        if (f <= 7 || f == 0x09 || f == 0x10 || f == 0x12 || (f >= 0x20 && f <= 0x2B)) return static_cast<int32_t>(rd_of(w));
        return -1;
    }
    if ((op >= 8 && op <= 15) || (op >= 32 && op <= 38)) return static_cast<int32_t>(rt_of(w));
    if ((op == 16 || op == 18) && rs_of(w) <= 2) return static_cast<int32_t>(rt_of(w));
    return -1;
}

// The destination of an ALU instruction (immediate or register form), or -1.
int32_t alu_dest(uint32_t w)
{
    const uint32_t op = op_of(w);
    if (op >= 8 && op <= 15) return static_cast<int32_t>(rt_of(w));
    if (op != 0) return -1;
    const uint32_t f = fn_of(w);
    if (f <= 7 || f == 0x10 || f == 0x12 || (f >= 0x20 && f <= 0x2B)) return static_cast<int32_t>(rd_of(w));
    return -1;
}

// ADDU or OR with exactly one $zero operand: the other one, else -1.
int32_t move_source(uint32_t w)
{
    if (!is_special(w, 0x21) && !is_special(w, 0x25)) return -1;
    const uint32_t rs = rs_of(w), rt = rt_of(w);
    if ((rs == 0) == (rt == 0)) return -1;
    return static_cast<int32_t>(rs == 0 ? rt : rs);
}
}  // namespace

//---- backward walks ------------------------------------------------------------------------------
// The one conditional branch of the window whose target is word t, or -1.
static int32_t ws_bd_branch_to(int32_t t)
{
    int32_t found = -1;
    for (int32_t b = 0; b < s_bd_count; b++) {
        if (!is_cond_branch(s_bd_words[b]) || b + 1 + simm_of(s_bd_words[b]) != t) continue;
        if (found >= 0) return -1;   // two ways in: nothing is known about the register
        found = b;
    }
    return found;
}

// The last instruction before index (not below lower) that writes reg, or -1, see (2).
static int32_t ws_bd_writer(int32_t index, int32_t lower, uint32_t reg)
{
    int32_t i = index - 1;
    for (int32_t steps = 0; i >= lower && i >= 0 && i < s_bd_count; steps++) {
        if (steps > WS_BD_WALK_STEPS) return -1;
        if (i >= 1 && is_j(s_bd_words[i - 1])) {
            // w[i] is a J's delay slot: the code from i + 1 on is reached by a branch only.
            const int32_t b = ws_bd_branch_to(i + 1);
            if (b < 0) return -1;
            i = b + 1;   // the branch's delay slot runs before its target
            continue;
        }
        const uint32_t w = s_bd_words[i];
        if (writer_reg(w) == static_cast<int32_t>(reg)) return i;
        if (is_call(w) && (reg < 16 || reg > 23)) return -1;   // a call keeps only $s0..$s7
        --i;
    }
    return -1;
}

int psx_ws_bd_constant(int32_t index, int32_t lower, uint32_t reg, int32_t depth, uint32_t* value_out)
{
    if (reg == 0) {
        *value_out = 0;
        return 1;
    }
    if (depth <= 0) return 0;
    const int32_t p = ws_bd_writer(index, lower, reg);
    if (p < 0) return 0;
    const uint32_t w = s_bd_words[p];
    uint32_t base = 0;
    switch (op_of(w)) {
    case 15: *value_out = (w & 0xFFFF) << 16; return 1;   // LUI
    case 9:                                              // ADDIU
        if (!psx_ws_bd_constant(p, lower, rs_of(w), depth - 1, &base)) return 0;
        *value_out = base + static_cast<uint32_t>(simm_of(w));
        return 1;
    case 13:                                             // ORI
        if (!psx_ws_bd_constant(p, lower, rs_of(w), depth - 1, &base)) return 0;
        *value_out = base | (w & 0xFFFF);
        return 1;
    default: break;
    }
    if (is_special(w, 0x21) || is_special(w, 0x25)) {
        if (rs_of(w) == 0 && rt_of(w) == 0) {
            *value_out = 0;
            return 1;
        }
        const int32_t src = move_source(w);
        return src >= 0 && psx_ws_bd_constant(p, lower, static_cast<uint32_t>(src), depth - 1, value_out);
    }
    return 0;
}

int psx_ws_bd_camera(int32_t index, int32_t lower, uint32_t reg, int32_t depth)
{
    if (depth <= 0 || reg == 0) return 0;
    const int32_t p = ws_bd_writer(index, lower, reg);
    if (p < 0) return 0;
    const uint32_t w = s_bd_words[p];
    const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w);
    if (op == 33 || op == 37) {   // LH, LHU of the camera halfword
        uint32_t base = 0;
        return psx_ws_bd_constant(p, lower, rs, WS_BD_CONSTANT_DEPTH, &base) &&
               base + static_cast<uint32_t>(simm_of(w)) == WS_BD_CAMERA_ADDR;
    }
    if (op == 8 || op == 9) return psx_ws_bd_camera(p, lower, rs, depth - 1);
    const bool addu = is_special(w, 0x21), subu = is_special(w, 0x23);
    const bool or_move = is_special(w, 0x25) && (rs == 0 || rt == 0);
    if (!addu && !subu && !or_move) return 0;
    if (psx_ws_bd_camera(p, lower, rs, depth - 1)) return 1;
    return !subu && psx_ws_bd_camera(p, lower, rt, depth - 1);
}

//---- recogniser ----------------------------------------------------------------------------------
namespace {

struct WsBdEdge {
    int32_t index = -1;
    int32_t reg = -1;
    int32_t value = 0;
};

// SLL T,T,16; BGEZ T,+3; ADDIU T,r,imm; ADDU rd,$zero,$zero; the same ADDIU:
// the five words after a move of T into rd that a first edge may step over.
bool ws_bd_clamp_pattern(int32_t i, uint32_t t, uint32_t rd)
{
    if (i + 5 >= s_bd_count) return false;
    const uint32_t* w = s_bd_words + i + 1;
    return w[0] == ((t << 16) | (t << 11) | (16u << 6)) && w[1] == ((1u << 26) | (t << 21) | (1u << 16) | 3u) &&
           op_of(w[2]) == 9 && rt_of(w[2]) == t && w[3] == ((rd << 11) | 0x21u) && w[4] == w[2];
}

// The edge scan after the SRA at index sra: both edges, or false, see (1).
bool ws_bd_edge_scan(int32_t sra, WsBdEdge* first, WsBdEdge* second)
{
    uint32_t t = rd_of(s_bd_words[sra]);
    int32_t limit = sra + 9 < s_bd_count ? sra + 9 : s_bd_count;
    int32_t i = sra + 1;
    while (i < limit) {
        const uint32_t w = s_bd_words[i];
        const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
        if (is_j(w)) {
            if (i + 2 < limit) limit = i + 2;   // the scan ends after the delay slot
            ++i;
            continue;
        }
        if (op == 1 || (op >= 3 && op <= 7)) return false;
        const bool have_first = first->index >= 0;
        if ((op == 8 || op == 9) && rs == t && (!have_first || static_cast<int32_t>(rt) != first->reg)) {
            if (have_first) {
                *second = WsBdEdge{i, static_cast<int32_t>(rt), simm_of(w)};
                return true;
            }
            if (rt == t) return false;
            *first = WsBdEdge{i, static_cast<int32_t>(rt), simm_of(w)};
            ++i;
            continue;
        }
        if (move_source(w) == static_cast<int32_t>(t)) {
            if (have_first && static_cast<int32_t>(rd) == first->reg) {
                ++i;   // a copy of T into the first edge's register
                continue;
            }
            if (rd == t) return false;
            if (have_first) {
                *second = WsBdEdge{i, static_cast<int32_t>(rd), 0};
                return true;
            }
            *first = WsBdEdge{i, static_cast<int32_t>(rd), 0};
            if (ws_bd_clamp_pattern(i, t, rd)) {
                limit = i + 14 < s_bd_count ? i + 14 : s_bd_count;
                i += 6;
                continue;
            }
            ++i;
            continue;
        }
        const bool addu_t = is_special(w, 0x21) && rs != 0 && rt != 0 && (rs == t || rt == t);
        const bool subu_t = is_special(w, 0x23) && (rs == t || rt == t);
        if (addu_t || subu_t) {
            if (have_first) return false;
            t = rd;
            ++i;
            continue;
        }
        if (is_special(w, 0x08) || is_special(w, 0x09)) return false;   // JR, JALR
        const int32_t dest = alu_dest(w);
        if (dest >= 0 && (dest == static_cast<int32_t>(t) || (have_first && dest == first->reg))) return false;
        ++i;
    }
    return false;
}

// Whether the MULT at k divides a camera-derived value by ten, in either operand order.
bool ws_bd_divides_camera(int32_t k)
{
    const uint32_t w = s_bd_words[k];
    const int32_t lower = k > WS_BD_LOOKBACK ? k - WS_BD_LOOKBACK : 0;
    const uint32_t regs[2] = {rs_of(w), rt_of(w)};
    for (int32_t role = 0; role < 2; role++) {
        uint32_t c = 0;
        if (psx_ws_bd_constant(k, lower, regs[role], WS_BD_CONSTANT_DEPTH, &c) && c == WS_BD_DIVIDE_BY_TEN &&
            psx_ws_bd_camera(k, lower, regs[1 - role], WS_BD_CAMERA_DEPTH))
            return true;
    }
    return false;
}

// The SRA d, Q, 5 of the quotient after the MULT at k, or -1.
int32_t ws_bd_quotient_shift(int32_t k)
{
    const int32_t end = k + 17 < s_bd_count ? k + 17 : s_bd_count;
    int32_t q = -1;
    for (int32_t j = k + 1; j < end; j++) {
        const uint32_t w = s_bd_words[j];
        if (is_special(w, 0x10)) {   // MFHI names the quotient register
            q = static_cast<int32_t>(rd_of(w));
            continue;
        }
        if (q >= 0 && is_special(w, 0x03) && static_cast<int32_t>(rt_of(w)) == q && sa_of(w) == 5) return j;
        if ((op_of(w) >= 1 && op_of(w) <= 7) || is_special(w, 0x08) || is_special(w, 0x09)) return -1;
    }
    return -1;
}

void ws_bd_record(WsBdResult* results, int32_t* n, uint32_t address, uint32_t kind, int32_t width)
{
    for (int32_t i = 0; i < *n; i++)
        if (results[i].address == address) return;
    if (*n >= WS_BD_RESULTS) return;
    results[(*n)++] = WsBdResult{address, kind, static_cast<int16_t>(width)};
}

}  // namespace

uint32_t psx_ws_backdrop_kind_at(uint32_t count, uint32_t window_start, uint32_t phys_pc, int16_t* extra)
{
    ws_bd_window_set(g_interp_ws_bd_window, count);
    WsBdResult results[WS_BD_RESULTS];
    int32_t n = 0;
    for (int32_t k = 0; k < s_bd_count; k++) {
        const uint32_t w = s_bd_words[k];
        if (!is_special(w, 0x18) || rs_of(w) == 0 || rs_of(w) == rt_of(w)) continue;   // MULT rs, rt
        if (!ws_bd_divides_camera(k)) continue;
        const int32_t sra = ws_bd_quotient_shift(k);
        if (sra < 0) continue;
        WsBdEdge first, second;
        if (!ws_bd_edge_scan(sra, &first, &second)) continue;
        if (first.value == second.value) continue;
        const int32_t width = std::abs(second.value - first.value);
        const bool second_right = second.value > first.value;
        ws_bd_record(results, &n, window_start + 4u * static_cast<uint32_t>(first.index), second_right ? 1 : 2, width);
        ws_bd_record(results, &n, window_start + 4u * static_cast<uint32_t>(second.index), second_right ? 2 : 1, width);
    }
    for (int32_t i = 0; i < n; i++) {
        if (results[i].address != phys_pc) continue;
        if (extra) *extra = results[i].width;
        return results[i].kind;
    }
    if (extra) *extra = 0;
    return 0;
}

//---- backdrop values -----------------------------------------------------------------------------
int psx_ws_backdrop_preload(void) { return ws_auto_backdrop_on_cfg && ws_native_wide_active() ? 1 : 0; }

void gpu_ws_set_adaptive_backdrop_preload(int32_t on) { g_ws_bd_margin = on ? WS_BD_ADAPTIVE : 0; }

static int32_t ws_clamp_column(int64_t v) { return v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : static_cast<int32_t>(v)); }

uint32_t psx_ws_backdrop_value(uint32_t source, int kind_is_2, int16_t width)
{
    const int32_t from_interp = g_ws_bd_from_interp;
    g_ws_bd_from_interp = 0;
    if (!psx_ws_backdrop_preload()) return source;
    const int64_t x = static_cast<int32_t>(source);
    const bool right = kind_is_2 != 0;
    const int32_t mode = g_ws_bd_margin;
    int64_t r = x;
    if (mode == WS_BD_ADAPTIVE) {
        // Widen by the strip's share of the margin: |width| x M / D columns, rounded up.
        int64_t h = 0;
        const int64_t m = psx_ws_x_margin(), d = ws_disp_w(), wd = width < 0 ? -width : width;
        if (m > 0 && wd != 0 && d > 0) {
            h = (wd * m + d - 1) / d;
            if (h > 0x3FFF) h = 0x3FFF;
        }
        r = ws_clamp_column(right ? x + h : x - h);
    } else if (mode < 0) {
        r = right ? 0x7FFF : 0;   // the whole row
    } else if (mode > 0) {
        r = right ? x + mode : x - mode;
    }
    const uint32_t result = static_cast<uint32_t>(static_cast<uint64_t>(r));
    if (!from_interp)
        psx_ws_backdrop_ring_note(0, right ? 2 : 1, static_cast<int16_t>(width < 0 ? -width : width), source, result,
                                  0, 0, 0, 0, 0);
    return result;
}

// x about the centre of the working width: c + (x - c) x num / den, rounded half away from zero.
static int32_t ws_scale_about_centre(int32_t x, int32_t c, int64_t num, int64_t den)
{
    return c + ws_round_div((static_cast<int64_t>(x) - c) * num, den);
}

uint16_t psx_ws_backdrop_x(int16_t value)
{
    const int32_t x = value;
    const bool native_43 = ws_native_or_43();
    if (ws_mode == 2 && !native_43) {
        const int32_t w = ws_disp_w(), c = ws_disp_x() + w / 2;
        return static_cast<uint16_t>(ws_scale_about_centre(x, c, w + 2 * static_cast<int64_t>(ws_nw_configured_offset()), w));
    }
    if (ws_xnum == ws_xden || (ws_mode != 0 && native_43)) return static_cast<uint16_t>(value);
    const int32_t c = ws_disp_x() + ws_disp_w() / 2;
    return static_cast<uint16_t>(ws_scale_about_centre(x, c, ws_xnum, ws_xden));
}

//---- debug ring ----------------------------------------------------------------------------------
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, int16_t extra, uint32_t source, uint32_t result,
                               int16_t s7, uint32_t scratch_hi, uint32_t count_byte, uint32_t s4, uint32_t s0)
{
    if (s_bd_ring == nullptr) {
        s_bd_ring = static_cast<WsBdRingEntry*>(std::calloc(WS_BD_RING, sizeof(WsBdRingEntry)));
        if (s_bd_ring == nullptr) return;   // the decision stands; only its note is lost
    }
    WsBdRingEntry& e = s_bd_ring[s_bd_ring_seq & (WS_BD_RING - 1)];
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.pc = pc;
    e.input = static_cast<int32_t>(source);
    e.final_x = static_cast<int32_t>(result);
    e.layer_base = s4;
    e.display_list = s0;
    e.kind = static_cast<int32_t>(kind);
    e.width = extra;
    e.extra = s7;
    e.camera = static_cast<int16_t>(scratch_hi & 0xFFFF);
    e.count = static_cast<int32_t>(count_byte);
    ++s_bd_ring_seq;
}

int32_t psx_ws_backdrop_ring_json(char* buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0) return 0;
    const uint32_t seq = s_bd_ring_seq;
    const uint32_t n = s_bd_ring == nullptr ? 0 : (seq < WS_BD_RING ? seq : WS_BD_RING);
    int32_t len = std::snprintf(buffer, static_cast<size_t>(size), "\"seq\":%u,\"n\":%d,\"ents\":[", seq,
                                static_cast<int32_t>(n));
    if (len < 0 || len >= size) {
        buffer[0] = '\0';
        return 0;
    }
    for (uint32_t k = 0; k < n && size - len >= 200; k++) {
        const WsBdRingEntry& e = s_bd_ring[(seq - n + k) & (WS_BD_RING - 1)];
        const int32_t w = std::snprintf(
            buffer + len, static_cast<size_t>(size - len),
            "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
            "\"base\":\"%08x\",\"dl\":\"%08x\"}",
            k == 0 ? "" : ",", e.frame, e.pc, e.kind, e.width, static_cast<int16_t>(e.input),
            static_cast<int16_t>(e.final_x), static_cast<int16_t>(e.extra), e.camera, e.count, e.layer_base,
            e.display_list);
        if (w < 0 || w >= size - len) break;   // cannot happen with 200 bytes left; keeps the buffer whole
        len += w;
    }
    if (size - len >= 2) {
        buffer[len++] = ']';
        buffer[len] = '\0';
    }
    return len;
}
