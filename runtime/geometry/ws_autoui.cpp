// ws_autoui.cpp - the auto-UI prepass of the GPU ordering table and the UI
// groups.
//
// Games submit a frame as a linked list in guest RAM: an ordering table of
// empty nodes with primitive packets chained between them, sent by DMA
// channel 2 in linked-list mode. Just before such a transfer starts, this
// file walks the whole list once and collects the screen-space rectangles,
// sprites and quads of the last ordering-table slot that receives
// primitives, the front-most layer where games put their HUD. It drops what
// is too large to be UI, adds backing panels and enclosed parts, groups
// nearby items and gives each group an anchor: the left edge, the centre or
// the right edge of the screen, or the group's own centre. While the DMA then
// feeds the packets to the GPU, the HUD placement finds each command's item
// (ws_auto_ui_item) and squeezes it about that anchor.
//
// Design notes
//  (1) Every node the DMA visits is checked against what the prepass read: a
//      header, word count or content that differs discards the whole prepass,
//      so a list the game changes mid-transfer never moves the wrong
//      primitives. Node lookups are bisections over an index sorted once per
//      generation; the generation advances whenever the prepass changes.
//  (2) Every overflow (8192 nodes, 0x40001 nodes walked, 2048 items) and
//      every mismatch truncates or discards silently; the reject and stale
//      counters say why.
//  (3) The tables are static; only grouping allocates (its union-find
//      parents), and a failed allocation falls back to one group per item.
// Sections: state, helpers, reset and discard, classification, walk,
// selection, grouping, lookups, node checks, ranks, JSON, checkpoint.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_internal.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
inline constexpr uint32_t WS_UI_ITEMS = 2048;
// Caps the candidates held while the whole list is walked, before selection drops any, so
// primitives from rear slots use up this space too.
inline constexpr uint32_t WS_UI_NODES = 8192;
inline constexpr uint32_t WS_UI_WALK_LIMIT = 0x40001;
// Marks that no ordering-table slot has been reached. The walk numbers slots by counting empty
// nodes and reads at most 8192 nodes, so a real rank there stays below this value.
inline constexpr uint16_t WS_RANK_NONE = 0xFFFF;
inline constexpr uint64_t WS_EMPTY_HASH = 0x44BD2BD473CCF799ull;
// Largest horizontal gap in pixels that still joins two items which do not overlap horizontally.
inline constexpr int32_t  WS_JOIN_GAP = 24;

// What the prepass read of one node: its packet key, the raw header (word count in the top byte,
// link in the low 24 bits), the count on its own, and a hash of the words behind the header. The
// node checks compare all of this with what the DMA sees.
struct WsUiNode {
    uint32_t key, header, words;
    uint64_t hash;
};
struct WsUiRankDrop {
    int32_t  x, y, w, h;
    uint16_t rank;
    uint8_t  cmd;
};

static WsUiItem ws_ui_prepass[WS_UI_ITEMS];
static uint32_t ws_ui_prepass_count;
static WsUiNode ws_ui_prepass_nodes[WS_UI_NODES];
static uint32_t ws_ui_prepass_node_count;
// Node indices sorted by key. Sixteen bits are enough for 8192 nodes, and sorting indices leaves
// the node table in walk order.
static uint16_t ws_ui_prepass_order[WS_UI_NODES];
static uint32_t ws_ui_prepass_order_count, ws_ui_prepass_order_gen;
// Starts at 1 while the index generation starts at 0, so the first lookup finds the index out of
// date and sorts it.
static uint32_t ws_ui_prepass_gen = 1;
static uint16_t ws_ui_prepass_rank = WS_RANK_NONE;
static int32_t  ws_auto_ui_dense;
static uint64_t ws_auto_ui_candidate_count;

// Reject counters: opcode, not_axis, degenerate, too_big, cap, rank, stale,
// backing_panels, enclosed_parts.
enum { REJ_OPCODE, REJ_NOT_AXIS, REJ_DEGENERATE, REJ_TOO_BIG, REJ_CAP, REJ_RANK, REJ_STALE, REJ_BACKING, REJ_ENCLOSED };
static uint32_t ws_ui_reject[9];
// 1: a command's words differ from its item; 2: a node the prepass did not read; 3: header
// differs; 4: word count differs; 5: contents differ. Entry 0 stays unused.
static uint32_t ws_ui_stale_why[6];   // reasons 1..5
static uint32_t ws_ui_stale_addr;
static WsUiRankDrop ws_ui_rankdrop[8];
static uint32_t ws_ui_rankdrop_count;

// Working arrays reused by every prepass.
static uint8_t s_keep[WS_UI_ITEMS];
// Per-group extents, indexed by group root. ws_ui_group_assign uses them as left and right, then
// anchor_groups refills them as top and bottom, so neither may expect values to survive the other.
static int32_t s_run_y0[WS_UI_ITEMS], s_run_y1[WS_UI_ITEMS];
// Seven integers per item: group key, x, width, top, height, then two outputs, the anchor and the
// group.
static int32_t s_group_records[WS_UI_ITEMS * 7];

uint16_t gp0_ot_rank = WS_RANK_NONE;

//---- helpers -------------------------------------------------------------------------------------
static int32_t sext11(uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; }
static void vertex(uint32_t w, int32_t* x, int32_t* y)
{
    *x = sext11(w & 0x7FF);
    *y = sext11((w >> 16) & 0x7FF);
}

// Equal ratio terms mean there is nothing to squeeze. Otherwise mode 0 always squeezes, and the
// other modes do so only when ws_native_or_43() is false.
static bool squash_active(void) { return ws_xnum != ws_xden && (ws_mode == 0 || !ws_native_or_43()); }

static uint64_t hash_words_at(uint32_t a, uint32_t n)
{
    // Resolves every word's address separately instead of resolving the first and stepping on. The
    // walk and the node check both hash through here, so equal memory gives equal hashes.
    uint32_t buf[256];
    n = n < 256 ? n : 255;   // a header carries at most 255 words
    for (uint32_t i = 0; i < n; i++) buf[i] = ws_packet_word(psx_mod_gpu_dma_resolve_address(a + 4 * i));
    return ws_content_hash(buf, n);
}

// Overlap and gaps of [x, x + w) x [y, y + h) boxes; touching counts as gap 0.
static bool h_overlap(int32_t ax, int32_t aw, int32_t bx, int32_t bw) { return ax < bx + bw && bx < ax + aw; }
static int32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1)
{
    // The later start minus the earlier end. Spans 0..8 and 12..20 give 12 - 8 = 4; overlapping or
    // touching spans give 0.
    const int32_t lo = a0 > b0 ? a0 : b0, hi = a1 < b1 ? a1 : b1;
    return lo > hi ? lo - hi : 0;
}
static bool contains(const WsUiItem& o, const WsUiItem& i)
{
    // Shared edges count as contained, so a panel exactly the size of its content still qualifies.
    return o.x <= i.x && o.x + o.w >= i.x + i.w && o.fy <= i.fy && o.fy + o.fh >= i.fy + i.fh;
}

//---- reset and discard ---------------------------------------------------------------------------
static void prepass_clear(void)
{
    // Only the counts are reset; old items and nodes stay in the arrays but can no longer be
    // reached. Advancing the generation makes the sorted index out of date as well.
    ++ws_ui_prepass_gen;
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = WS_RANK_NONE;
    ws_auto_ui_dense = 0;
}

void ws_ui_prepass_reset(void)
{
    // Clears the per-list reject counters and recorded drops. The stale reasons, the stale address
    // and the candidate count carry on across lists until ws_ui_stale_counters_clear.
    prepass_clear();
    std::memset(ws_ui_reject, 0, sizeof ws_ui_reject);
    ws_ui_rankdrop_count = 0;
}

static void prepass_discard(uint32_t reason, uint32_t key)
{
    // Emptying the item table also switches off the remaining checks for this list, because the
    // lookups and both validators return at once when the count is 0.
    prepass_clear();
    if (reason >= 1 && reason <= 5) ++ws_ui_stale_why[reason];
    ++ws_ui_reject[REJ_STALE];
    ws_ui_stale_addr = key;
}

//---- classification ------------------------------------------------------------------------------
struct WalkState {
    // Horizontal clip limits, first taken from the GPU and then updated by the walk as it meets
    // drawing-area commands, so each item is judged by the clip in force at its place in the list.
    int32_t draw_left, draw_right;
    int32_t disp_w, disp_h;   // display information at the start of the walk
    int32_t X, W, H;          // working area
};

static uint32_t band_of(int32_t y, int32_t h)
{
    // Bands are 24 pixels high, numbered by the box's vertical centre and scaled by 8. A box at y
    // = 50 with height 16 has its centre at 58, giving band 2 and the value 16. The mask wraps
    // after 32 bands, and centres above the screen share band 0.
    const int32_t centre = y + h / 2;
    if (centre < 0) return 0;
    return ((static_cast<uint32_t>(centre) / 24) * 8) & 0xFF;
}

static uint32_t group_key(uint32_t c, const uint32_t* w, int32_t y, int32_t h)
{
    // Items with equal keys are taken as parts of one element: same band and, for textured
    // primitives, the same palette (upper half of w[2]) and, for polygons, the same texture page.
    // The final XOR or increment differs per kind, which sets rectangles, untextured polygons and
    // textured polygons apart.
    const uint32_t band = band_of(y, h);
    uint32_t k;
    if (c >= 0x60) {
        k = (band ^ ((w[2] >> 16) * 0x9E3779B1u)) ^ 2;
    } else if ((c & 0x04) == 0) {
        k = band + 1;
    } else {
        // The texture page sits in the upper half of the second vertex's texture word: word 4 for
        // flat polygons, word 5 for Gouraud ones, where an extra colour word comes first.
        const uint32_t tpage = ((c & 0x10) ? w[5] : w[4]) >> 16;
        k = (band ^ ((tpage << 11) & 0xFF800) ^ ((w[2] >> 16) * 0x9E3779B1u)) ^ 1;
    }
    // Zero is replaced by 1, so a stored key is never 0.
    return k != 0 ? k : 1;
}

// Turns one command into an item with a bounding box, or counts why not. The rank must be a real
// slot, and w must hold the command's k words with unused entries zeroed. Shapes that are not
// axis-aligned are still stored, flagged, because select_items may take them as enclosed parts.
static void classify(const WalkState& st, uint32_t c, const uint32_t* w, uint32_t k, uint32_t addr, uint16_t rank)
{
    if (ws_ui_prepass_count >= WS_UI_ITEMS) {
        ++ws_ui_reject[REJ_CAP];
        return;
    }
    // Only polygons (0x20-0x3F) and rectangles (0x60-0x7F) can become items; lines, fills, copies
    // and state commands stop here.
    if (c < 0x20 || c > 0x7F || (c >= 0x40 && c < 0x60)) {
        ++ws_ui_reject[REJ_OPCODE];
        return;
    }
    int32_t l, t, r, b;
    bool non_axis = false;
    if (c >= 0x60) {
        vertex(w[1], &l, &t);
        int32_t rw, rh;
        // Bits 3 and 4 of the opcode choose the rectangle size: 0 reads it from the packet, and 1,
        // 2 and 3 mean 1x1, 8x8 and 16x16.
        const uint32_t sz = (c >> 3) & 3;
        if (sz != 0) {
            rw = rh = sz == 1 ? 1 : (sz == 2 ? 8 : 16);
        } else if ((c & 0x04) == 0) {
            rw = static_cast<int32_t>(w[2] & 0xFFFF);
            // Untextured sizes saturate, while the textured branch masks them. A width of 1024
            // becomes 1023 here but 0 there, which is then rejected as degenerate. The height test
            // 0x2000000 is 512 in the upper half-word, giving 511.
            if (rw & 0xFC00) rw = 1023;
            rh = w[2] >= 0x2000000 ? 511 : static_cast<int32_t>(w[2] >> 16);
        } else {
            rw = static_cast<int32_t>(w[3] & 0x3FF);
            rh = static_cast<int32_t>((w[3] >> 16) & 0x1FF);
        }
        if (rw == 0 || rh == 0) {
            ++ws_ui_reject[REJ_DEGENERATE];
            return;
        }
        r = l + rw;
        b = t + rh;
    } else {
        // Word positions of the vertices, by form: flat, flat textured, Gouraud, Gouraud textured.
        // Texture and colour words each widen the step between vertices by one, so the last form
        // reads words 1, 4, 7 and 10.
        static const uint8_t k_quad[4][4] = {{1, 2, 3, 4}, {1, 3, 5, 7}, {1, 3, 5, 7}, {1, 4, 7, 10}};
        const int form = ((c & 0x04) ? 1 : 0) | ((c & 0x10) ? 2 : 0);
        const int nv = (c & 0x08) ? 4 : 3;
        int32_t xs[4], ys[4];
        for (int i = 0; i < nv; i++) vertex(w[k_quad[form][i]], &xs[i], &ys[i]);
        l = r = xs[0], t = b = ys[0];
        for (int i = 1; i < nv; i++) {
            l = xs[i] < l ? xs[i] : l, r = xs[i] > r ? xs[i] : r;
            t = ys[i] < t ? ys[i] : t, b = ys[i] > b ? ys[i] : b;
        }
        if (nv == 4) {
            if (!ws_axis_aligned_quad(xs, ys)) {
                // Counted as a reject although the item is kept with its flag.
                ++ws_ui_reject[REJ_NOT_AXIS];
                non_axis = true;
            }
        } else {
            // A triangle can never be an axis-aligned box, so it is flagged without touching the
            // counter.
            non_axis = true;
        }
    }
    const int32_t X = st.X, W = st.W, H = st.H;
    // Two ways to be too large: reaching both side edges within W/64, or being wider than half the
    // area and also taller than a quarter of it. With W = 320 and H = 240 that means covering
    // 5..315, or exceeding 160 by 60. A wide but low bar that stops short of the edges passes.
    if ((l <= X + W / 64 && r >= X + W - W / 64) || (r - l > W / 2 && b - t > H / 4)) {
        ++ws_ui_reject[REJ_TOO_BIG];
        return;
    }
    WsUiItem& it = ws_ui_prepass[ws_ui_prepass_count];
    it.group_key = group_key(c, w, t, b - t);
    // Horizontal positions are stored relative to the working area's left edge, and anchor_groups
    // adds X back to the anchors. Vertical positions stay as drawn.
    it.x = l - X;
    it.w = r - l;
    it.y = t;
    it.h = b - t;
    it.anchor = 0;
    it.group = ws_ui_prepass_count;
    // Key of the command word itself, not of its node, since one node can carry several commands.
    // ws_auto_ui_item looks the item up by it.
    it.packet_key = psx_gpu_packet_key(addr);
    it.rank = rank;
    it.fy = t;
    it.fh = b - t;
    it.cmd = static_cast<uint8_t>(c);
    // The clip limits are inclusive: 0..319 is 320 pixels and counts as full on a 320-pixel
    // display.
    it.full_width = st.draw_right - st.draw_left + 1 >= st.disp_w ? 1 : 0;
    it.centred = 0;
    it.non_axis = non_axis ? 1 : 0;
    it.vanchor = 0;
    // Length and hash of the command as read now; ws_auto_ui_item demands the same of the command
    // that reaches the GPU.
    it.words = k;
    it.hash = ws_content_hash(w, k);
    ++ws_ui_prepass_count;
}

//---- selection -----------------------------------------------------------------------------------
static bool untextured_panel(uint8_t c)
{
    // Untextured flat quads, Gouraud quads and variable-size rectangles, the shapes that can serve
    // as a plain backdrop.
    return (c >= 0x28 && c <= 0x2B) || (c >= 0x38 && c <= 0x3B) || (c >= 0x60 && c <= 0x63);
}

static void select_items(uint16_t R, const WalkState& st)
{
    const uint32_t n = ws_ui_prepass_count;
    int32_t B = -1;
    for (uint32_t i = 0; i < n; i++) {
        const WsUiItem& it = ws_ui_prepass[i];
        // Seeds the selection with the axis-aligned items of the front slot R. B becomes the
        // nearest slot below it that holds an axis-aligned item, which need not be R - 1. If R
        // holds no such item nothing is seeded, and every item is dropped.
        s_keep[i] = it.rank == R && !it.non_axis ? 1 : 0;
        if (!it.non_axis && it.rank < R && static_cast<int32_t>(it.rank) > B) B = it.rank;
    }
    // Backing panels one slot below, until a pass adds nothing.
    for (bool added = B >= 0; added;) {
        // Each pass may add panels that touch only panels added earlier, hence the repetition. It
        // ends because every further pass needs at least one new item.
        added = false;
        for (uint32_t i = 0; i < n; i++) {
            const WsUiItem& p = ws_ui_prepass[i];
            if (s_keep[i] || p.non_axis || p.rank != B) continue;
            const bool plain = untextured_panel(p.cmd);
            // A wide panel can qualify only by containing a selected item, and only untextured
            // shapes get that test, so a wide textured one is skipped at once.
            if (p.w > st.W / 4 && !plain) continue;
            bool take = false;
            for (uint32_t j = 0; j < n && !take; j++) {
                if (!s_keep[j] || j == i) continue;
                const WsUiItem& s = ws_ui_prepass[j];
                // Either an untextured panel fully encloses a selected item, or a small one (at
                // most a quarter of the area each way, 80 by 60 at 320 by 240) overlaps it
                // horizontally with less than 5 pixels between them vertically.
                if (plain && contains(p, s)) take = true;
                else if (p.w <= st.W / 4 && p.fh <= st.H / 4 && h_overlap(p.x, p.w, s.x, s.w) &&
                         gap(p.fy, p.fy + p.fh, s.fy, s.fy + s.fh) < 5)
                    take = true;
            }
            if (take) {
                s_keep[i] = 1;
                ++ws_ui_reject[REJ_BACKING];
                added = true;
            }
        }
    }
    // Enclosed parts: a non-axis item inside the union of the selected boxes it overlaps.
    for (uint32_t i = 0; i < n; i++) {
        // The union is the bounding box of the overlapped items, including any space between them:
        // boxes at 0..40 and 60..100 together enclose a part at 30..70. Enclosed parts never
        // extend the union themselves, so one pass is enough and order does not matter.
        const WsUiItem& e = ws_ui_prepass[i];
        if (!e.non_axis || e.rank != R) continue;
        bool any = false;
        int32_t l = 0, r = 0, t = 0, b = 0;
        for (uint32_t j = 0; j < n; j++) {
            const WsUiItem& s = ws_ui_prepass[j];
            if (!s_keep[j] || s.non_axis) continue;
            if (!h_overlap(e.x, e.w, s.x, s.w) || !(e.fy < s.fy + s.fh && s.fy < e.fy + e.fh)) continue;
            if (!any) l = s.x, r = s.x + s.w, t = s.fy, b = s.fy + s.fh, any = true;
            l = s.x < l ? s.x : l, r = s.x + s.w > r ? s.x + s.w : r;
            t = s.fy < t ? s.fy : t, b = s.fy + s.fh > b ? s.fy + s.fh : b;
        }
        if (any && l <= e.x && r >= e.x + e.w && t <= e.fy && b >= e.fy + e.fh) {
            s_keep[i] = 1;
            ++ws_ui_reject[REJ_ENCLOSED];
        }
    }
    // Compact; the first 8 drops are recorded.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        const WsUiItem& it = ws_ui_prepass[i];
        if (s_keep[i]) {
            // kept never runs ahead of i, so compacting in place overwrites only entries already
            // examined.
            if (kept != i) ws_ui_prepass[kept] = it;
            ++kept;
            continue;
        }
        ++ws_ui_reject[REJ_RANK];
        if (ws_ui_rankdrop_count < 8)
            ws_ui_rankdrop[ws_ui_rankdrop_count++] = WsUiRankDrop{it.x, it.fy, it.w, it.fh, it.rank, it.cmd};
    }
    ws_ui_prepass_count = kept;
}

// Both halves of a split screen must have been seen recently, each with an age of at most 8.
static bool split_ages_recent(void) { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }

static int32_t dense_of(uint32_t n)
{
    // From 32 items on, the layer counts as dense and every item is squeezed about the screen
    // centre on its own, without grouping. A configured game mode prevents this, as does a recent
    // native split screen whose state gate passes.
    if (n < 32) return 0;
    if (ws_gte_game_mode_cfg) return 0;
    if (ws_local_viewport_cfg && ws_local_viewport_native && split_ages_recent())
        return ws_state_gate_passes(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                                    ws_local_viewport_state_values)
                   ? 0
                   : 1;
    return 1;
}

static void anchor_groups(const WalkState& st)
{
    const uint32_t n = ws_ui_prepass_count;
    for (uint32_t i = 0; i < n; i++) {
        const WsUiItem& it = ws_ui_prepass[i];
        int32_t* r = &s_group_records[7 * i];
        r[0] = static_cast<int32_t>(it.group_key), r[1] = it.x, r[2] = it.w, r[3] = it.fy, r[4] = it.fh;
        r[5] = 0, r[6] = static_cast<int32_t>(i);
    }
    // Fills fields 5 and 6 of each record. This must come before the vertical extents are
    // gathered, since it overwrites s_run_y0 and s_run_y1.
    ws_ui_group_assign(s_group_records, n, st.W, ws_auto_ui_dense, ws_auto_ui_in_place);
    for (uint32_t i = 0; i < n; i++) {
        ws_ui_prepass[i].anchor = st.X + s_group_records[7 * i + 5];
        ws_ui_prepass[i].group = static_cast<uint32_t>(s_group_records[7 * i + 6]);
    }
    // Vertical anchors: the group's top above the middle of the screen, else its bottom.
    for (uint32_t i = 0; i < n; i++) s_run_y0[i] = INT32_MAX, s_run_y1[i] = INT32_MIN;
    for (uint32_t i = 0; i < n; i++) {
        const WsUiItem& it = ws_ui_prepass[i];
        // A group number is the index of one of its members, so it can index the extent arrays
        // directly.
        const uint32_t g = it.group < n ? it.group : i;
        s_run_y0[g] = it.fy < s_run_y0[g] ? it.fy : s_run_y0[g];
        s_run_y1[g] = it.fy + it.fh > s_run_y1[g] ? it.fy + it.fh : s_run_y1[g];
    }
    const int32_t H = st.disp_h != 0 ? st.disp_h : 240;
    for (uint32_t i = 0; i < n; i++) {
        WsUiItem& it = ws_ui_prepass[i];
        const uint32_t g = it.group < n ? it.group : i;
        // With H = 240, a group spanning 10..30 has its middle at 20 and is anchored at its top,
        // 10; one spanning 200..224 has its middle at 212 and is anchored at its bottom, 224.
        it.vanchor = (s_run_y0[g] + s_run_y1[g]) / 2 < H / 2 ? s_run_y0[g] : s_run_y1[g];
    }
    // Split-screen centring of a shared, full-width UI in stretch mode.
    if (!ws_local_viewport_cfg || ws_mode == 2 || !split_ages_recent() ||
        !ws_state_gate_passes(ws_local_viewport_state_addr, ws_local_viewport_state_value_count,
                              ws_local_viewport_state_values))
        return;
    const int32_t W = st.W, Hq = st.disp_h != 0 ? st.disp_h / 4 : 60;
    // Tries every index as a group number; those that are no group's root find no members and are
    // skipped.
    for (uint32_t g = 0; g < n; g++) {
        bool any = false, full = true;
        int32_t l = 0, r = 0, t = 0, b = 0;
        for (uint32_t i = 0; i < n; i++) {
            const WsUiItem& it = ws_ui_prepass[i];
            if (it.group != g) continue;
            if (!any) l = it.x, r = it.x + it.w, t = it.fy, b = it.fy + it.fh, any = true;
            l = it.x < l ? it.x : l, r = it.x + it.w > r ? it.x + it.w : r;
            t = it.fy < t ? it.fy : t, b = it.fy + it.fh > b ? it.fy + it.fh : b;
            full = full && it.full_width;
        }
        // The group must straddle the middle, be at most half the width and a quarter of the
        // display height, and have been drawn entirely under a full-width clip. At 320 by 240, a
        // box over 120..200 that is 50 high qualifies; one ending exactly at 160 does not.
        if (!any || !full || !(l < W / 2 && W / 2 < r) || r - l > W / 2 || b - t > Hq) continue;
        for (uint32_t i = 0; i < n; i++) {
            WsUiItem& it = ws_ui_prepass[i];
            if (it.group != g) continue;
            it.centred = 1;
            it.anchor = st.X + W / 2;
        }
    }
}

//---- walk ----------------------------------------------------------------------------------------
void gpu_ws_prepass_linked_list(uint32_t start)
{
    // Resets before testing whether the feature applies, so items from the previous list cannot
    // linger when this one is skipped.
    ws_ui_prepass_reset();
    if (!ws_auto_ui_squash || ws_xnum == ws_xden || gpu_ws_present_native_43()) return;

    WalkState st;
    int32_t area[6];
    gpu_get_draw_area(area);
    st.draw_left = area[0];
    st.draw_right = area[2];
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    st.disp_w = static_cast<int32_t>(d.width);
    st.disp_h = static_cast<int32_t>(d.height);
    st.X = ws_disp_x();
    st.W = ws_disp_w();
    st.H = d.height != 0 ? static_cast<int32_t>(d.height) : 240;

    // rank counts the empty nodes passed so far, and R remembers the last slot that held a
    // command. Both stay at -1 until the first empty node, and primitives before it belong to no
    // slot and are not classified.
    int32_t rank = -1, R = -1;
    uint32_t a = psx_mod_gpu_dma_resolve_address(start);
    for (uint32_t walked = 0;; walked++) {
        if (walked >= WS_UI_WALK_LIMIT) {
            prepass_clear();
            return;
        }
        // Running out of nodes drops the whole prepass rather than keeping part of it, because the
        // node checks need an entry for every node the DMA visits. It also ends the walk of a list
        // that links back to itself.
        if (ws_ui_prepass_node_count >= WS_UI_NODES) {
            ++ws_ui_reject[REJ_CAP];
            prepass_clear();
            return;
        }
        const uint32_t h = ws_packet_word(a);
        const uint32_t n = h >> 24;
        WsUiNode& node = ws_ui_prepass_nodes[ws_ui_prepass_node_count++];
        node.key = psx_gpu_packet_key(a);
        node.header = h;
        node.words = n;
        // Empty nodes get a fixed hash without a memory read; the node check uses the same
        // constant, so they compare equal.
        node.hash = n == 0 ? WS_EMPTY_HASH : hash_words_at(a + 4, n);
        ++ws_ui_prepass_gen;

        if (n == 0) {
            rank = rank < 0 ? 0 : rank + 1;
        } else {
            for (uint32_t g = 0; g < n;) {
                const uint32_t ca = a + 4 + 4 * g;
                const uint32_t first = ws_packet_word(psx_mod_gpu_dma_resolve_address(ca));
                const uint32_t c = first >> 24;
                const int32_t k = gp0_command_word_count(c);
                // Stops decoding this node at a command of unknown length, one that runs past the
                // node's end, or an image upload, whose data words must not be read as commands.
                // The node's hash still covers all its words.
                if (k < 1 || g + static_cast<uint32_t>(k) > n || (c >= 0xA0 && c <= 0xBF)) break;
                // Set even when classify later rejects the command, so R can name a slot that
                // contributes no items.
                if (c >= 0x20 && rank >= 0) R = rank;
                // Entries beyond the command's length stay zero, which group_key relies on when it
                // reads w[2] of a fixed-size untextured rectangle. Twelve words hold the longest
                // polygon, a Gouraud textured quad.
                uint32_t w[12] = {first};
                const uint32_t kk = k < 12 ? static_cast<uint32_t>(k) : 12;
                for (uint32_t i = 1; i < kk; i++) w[i] = ws_packet_word(psx_mod_gpu_dma_resolve_address(ca + 4 * i));
                if (rank >= 0) classify(st, c, w, kk, ca, static_cast<uint16_t>(rank));
                // Applied after classify, so a new clip limit affects only the commands that
                // follow it.
                if (c == 0xE3) st.draw_left = static_cast<int32_t>(first & 0x3FF);
                if (c == 0xE4) st.draw_right = static_cast<int32_t>(first & 0x3FF);
                g += static_cast<uint32_t>(k);
            }
        }
        const uint32_t next = h & 0xFFFFFF;
        if (next == 0xFFFFFF) break;
        a = psx_mod_gpu_dma_resolve_address(next);
    }

    if (ws_ui_prepass_count == 0) return;
    if (R < 0) {
        ws_ui_reject[REJ_RANK] += ws_ui_prepass_count;
        ws_ui_prepass_count = 0;
        return;
    }
    ws_ui_prepass_rank = static_cast<uint16_t>(R);
    // The order matters: selection shrinks the table, the dense test counts what is left, and
    // grouping depends on both.
    select_items(static_cast<uint16_t>(R), st);
    ws_auto_ui_dense = dense_of(ws_ui_prepass_count);
    anchor_groups(st);
    ++ws_ui_prepass_gen;
}

//---- grouping ------------------------------------------------------------------------------------
static uint32_t find_root(uint32_t* parent, uint32_t i)
{
    // The first loop finds the root, the second points every entry on the path straight at it,
    // which keeps later searches short.
    uint32_t r = i;
    while (parent[r] != r) r = parent[r];
    while (parent[i] != r) {
        const uint32_t next = parent[i];
        parent[i] = r;
        i = next;
    }
    return r;
}

static int32_t anchor_of_extent(int32_t left, int32_t right, int32_t W, int32_t in_place)
{
    // Compares the extent's centre with the thirds of the width, in integers: 3 * (left + right) <
    // 2W means the centre is left of W/3. With W = 320, 8..72 gives 240 < 640 and anchors at 0,
    // while 100..220 gives 960 and anchors at 160. A centre exactly on a third counts as the
    // middle.
    if (in_place) return left + (right - left) / 2;
    const int64_t t = 3 * static_cast<int64_t>(left) + 3 * static_cast<int64_t>(right);
    if (t < 2 * static_cast<int64_t>(W)) return 0;
    if (t > 4 * static_cast<int64_t>(W)) return W;
    return W / 2;
}

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t W)
{
    // The same thirds as anchor_of_extent, for a position and width: 6x + 3w equals 3 * (left +
    // right).
    const int64_t t = 6 * static_cast<int64_t>(x) + 3 * static_cast<int64_t>(w);
    if (t < 2 * static_cast<int64_t>(W)) return 0;
    if (t > 4 * static_cast<int64_t>(W)) return W;
    return W / 2;
}

// Compares every pair of items and merges those that belong together, so membership is transitive:
// two distant items share a group when a chain of neighbours links them. Writes each record's
// anchor and group and leaves the five inputs alone. Returns without writing when n is 0, W is not
// positive or items is null.
void ws_ui_group_assign(int32_t* items, uint32_t n, int32_t W, int32_t dense, int32_t in_place)
{
    if (n == 0 || W <= 0 || items == nullptr) return;
    if (dense) {
        for (uint32_t i = 0; i < n; i++) items[7 * i + 5] = W / 2, items[7 * i + 6] = static_cast<int32_t>(i);
        return;
    }
    uint32_t* parent = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * n));
    if (parent == nullptr) {
        for (uint32_t i = 0; i < n; i++) {
            const int32_t* r = &items[7 * i];
            items[7 * i + 5] = anchor_of_extent(r[1], r[1] + r[2], W, in_place);
            items[7 * i + 6] = static_cast<int32_t>(i);
        }
        return;
    }
    for (uint32_t i = 0; i < n; i++) parent[i] = i;
    for (uint32_t i = 0; i < n; i++) {
        const int32_t* a = &items[7 * i];
        for (uint32_t j = i + 1; j < n; j++) {
            const int32_t* b = &items[7 * j];
            const bool hov = h_overlap(a[1], a[2], b[1], b[2]);
            const int32_t v = gap(a[3], a[3] + a[4], b[3], b[3] + b[4]);
            const int32_t g = gap(a[1], a[1] + a[2], b[1], b[1] + b[2]);
            const bool same = a[0] == b[0];
            bool join;
            // Horizontally overlapping items join when at most 4 pixels apart vertically, or at
            // any distance with equal keys. Items side by side need a gap of at most 24:
            // neighbours in list order join on an equal key or a small vertical gap, others only
            // on an equal key. Two 8-pixel glyphs at x = 10 and x = 30 on one line are 12 apart
            // and join if consecutive.
            if (hov) join = v <= 4 || same;
            else if (j == i + 1) join = g <= WS_JOIN_GAP && (same || v <= 4);
            else join = same && g <= WS_JOIN_GAP;
            if (!join) continue;
            const uint32_t ri = find_root(parent, i), rj = find_root(parent, j);
            // The root is not always the lowest index: if 0 joins 2 and then 1 joins 2, the root
            // becomes 1. Callers may rely only on members sharing the number.
            if (ri != rj) parent[rj] = ri;
        }
    }
    // Each group's horizontal extent, gathered at its root.
    int32_t* lo = s_run_y0;   // reused as left and right per root
    int32_t* hi = s_run_y1;
    // The static arrays hold WS_UI_ITEMS entries; larger inputs get one heap block, the left edges
    // in its first half and the right edges in its second.
    const bool scratch = n <= WS_UI_ITEMS;
    int32_t* lo_heap = nullptr;
    if (!scratch) {
        lo_heap = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 2 * n));
        if (lo_heap == nullptr) {
            std::free(parent);
            // Without room for extents, every item becomes its own group, as when the parent
            // allocation fails.
            for (uint32_t i = 0; i < n; i++) {
                const int32_t* r = &items[7 * i];
                items[7 * i + 5] = anchor_of_extent(r[1], r[1] + r[2], W, in_place);
                items[7 * i + 6] = static_cast<int32_t>(i);
            }
            return;
        }
        lo = lo_heap;
        hi = lo_heap + n;
    }
    for (uint32_t i = 0; i < n; i++) lo[i] = INT32_MAX, hi[i] = INT32_MIN;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t r = find_root(parent, i);
        const int32_t* it = &items[7 * i];
        lo[r] = it[1] < lo[r] ? it[1] : lo[r];
        hi[r] = it[1] + it[2] > hi[r] ? it[1] + it[2] : hi[r];
    }
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t r = find_root(parent, i);
        items[7 * i + 5] = anchor_of_extent(lo[r], hi[r], W, in_place);
        items[7 * i + 6] = static_cast<int32_t>(r);
    }
    // lo_heap is null when the static arrays were used, and freeing null does nothing.
    std::free(lo_heap);
    std::free(parent);
}

//---- lookups -------------------------------------------------------------------------------------
static int ws_ui_prepass_order_cmp(const void* a, const void* b)
{
    const uint16_t i = *static_cast<const uint16_t*>(a), j = *static_cast<const uint16_t*>(b);
    const uint32_t ki = ws_ui_prepass_nodes[i].key, kj = ws_ui_prepass_nodes[j].key;
    if (ki != kj) return ki < kj ? -1 : 1;
    // qsort does not keep equal elements in order, so ties are broken by index. The lookup then
    // returns the earliest-read node among duplicates of a key.
    return i < j ? -1 : (i > j ? 1 : 0);
}

static const WsUiNode* ws_ui_prepass_find_node(uint32_t key)
{
    // Sorts only when the prepass has changed since the last sort, so checking a whole list costs
    // one sort plus a bisection per node.
    if (ws_ui_prepass_order_gen != ws_ui_prepass_gen || ws_ui_prepass_order_count != ws_ui_prepass_node_count) {
        for (uint32_t i = 0; i < ws_ui_prepass_node_count; i++) ws_ui_prepass_order[i] = static_cast<uint16_t>(i);
        std::qsort(ws_ui_prepass_order, ws_ui_prepass_node_count, sizeof ws_ui_prepass_order[0],
                   ws_ui_prepass_order_cmp);
        ws_ui_prepass_order_gen = ws_ui_prepass_gen;
        ws_ui_prepass_order_count = ws_ui_prepass_node_count;
    }
    // Finds the first entry whose key is not below the wanted one; the test after the loop tells a
    // match from a mere insertion point.
    uint32_t lo = 0, hi = ws_ui_prepass_order_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ws_ui_prepass_nodes[ws_ui_prepass_order[mid]].key < key) lo = mid + 1;
        else hi = mid;
    }
    if (lo < ws_ui_prepass_order_count && ws_ui_prepass_nodes[ws_ui_prepass_order[lo]].key == key)
        return &ws_ui_prepass_nodes[ws_ui_prepass_order[lo]];
    return nullptr;
}

const WsUiItem* ws_auto_ui_item(void)
{
    // The returned pointer refers into the prepass table, so the next prepass, discard or restore
    // makes it out of date.
    if (!ws_auto_ui_squash || !squash_active()) return nullptr;
    const uint32_t src = g_gpu.gp0_cmd_source_addr;
    if (src == 0xFFFFFFFFu || ws_ui_prepass_count == 0) return nullptr;
    const uint32_t key = psx_gpu_packet_key(src);
    for (uint32_t i = 0; i < ws_ui_prepass_count; i++) {
        const WsUiItem& it = ws_ui_prepass[i];
        if (it.packet_key != key) continue;
        // Limited to 12 words like the hash taken by the walk, so both cover the same span.
        const uint32_t n = g_gpu.gp0_words_needed <= 12 ? g_gpu.gp0_words_needed : 12;
        if (it.words == g_gpu.gp0_words_needed && it.hash == ws_content_hash(g_gpu.gp0_cmd_buf, n)) {
            ++ws_auto_ui_candidate_count;
            return &it;
        }
        // Same address but different words: the packet was rewritten after the walk, so the other
        // items are no longer relied on either.
        prepass_discard(1, key);
        return nullptr;
    }
    return nullptr;
}

//---- node checks ---------------------------------------------------------------------------------
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header)
{
    if (ws_ui_prepass_count == 0) return;
    // The header holds the link and the word count, so a node relinked since the walk is caught
    // here before its contents are compared.
    const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const WsUiNode* node = ws_ui_prepass_find_node(key);
    if (node == nullptr) prepass_discard(2, key);
    else if (node->header != header) prepass_discard(3, key);
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t words)
{
    if (ws_ui_prepass_count == 0) return;
    const uint32_t a = psx_mod_gpu_dma_resolve_address(address);
    const uint32_t key = psx_gpu_packet_key(a);
    const WsUiNode* node = ws_ui_prepass_find_node(key);
    if (node == nullptr) {
        prepass_discard(2, key);
        return;
    }
    // Tested before hashing, since a changed length already settles the matter and saves reading
    // the packet.
    if (node->words != words) {
        prepass_discard(4, key);
        return;
    }
    const uint64_t hash = words == 0 ? WS_EMPTY_HASH : hash_words_at(a + 4, words);
    if (hash != node->hash) prepass_discard(5, key);
}

//---- ranks ---------------------------------------------------------------------------------------
void gpu_ws_begin_linked_list(void) { gp0_ot_rank = WS_RANK_NONE; }
void gpu_ws_end_linked_list(void) { gp0_ot_rank = WS_RANK_NONE; }
// A rank of -1 converts to 0xFFFF, which is WS_RANK_NONE, so a state saved before the first slot
// restores correctly.
void gpu_ws_restore_linked_list_rank(int32_t rank) { gp0_ot_rank = static_cast<uint16_t>(rank); }

void gpu_set_gp0_linked_list_node(uint32_t, uint32_t words)
{
    // Mirrors the walk's numbering: only empty nodes advance the rank, and the first one gives 0,
    // so live ranks agree with the ranks stored in the items.
    if (words != 0) return;
    gp0_ot_rank = gp0_ot_rank == WS_RANK_NONE ? 0 : static_cast<uint16_t>(gp0_ot_rank + 1);
}

//---- diagnostics ---------------------------------------------------------------------------------
void ws_ui_prepass_stats(WsUiPrepassStats* out)
{
    out->items = ws_ui_prepass_count;
    out->nodes = ws_ui_prepass_node_count;
    out->rank = ws_ui_prepass_rank == WS_RANK_NONE ? -1 : ws_ui_prepass_rank;
    out->dense = ws_auto_ui_dense;
    std::memcpy(out->reject, ws_ui_reject, sizeof out->reject);
    std::memcpy(out->stale_why, ws_ui_stale_why, sizeof out->stale_why);
    out->stale_addr = ws_ui_stale_addr;
    out->rankdrop_count = ws_ui_rankdrop_count;
    out->candidates = ws_auto_ui_candidate_count;
}

const WsUiItem* ws_ui_prepass_item(uint32_t i) { return i < ws_ui_prepass_count ? &ws_ui_prepass[i] : nullptr; }

void ws_ui_stale_counters_clear(void)
{
    std::memset(ws_ui_stale_why, 0, sizeof ws_ui_stale_why);
    ws_ui_stale_addr = 0;
    ws_auto_ui_candidate_count = 0;
}

//---- JSON ----------------------------------------------------------------------------------------
// Appends with snprintf semantics: the length grows by what would have been
// written, the buffer receives what fits.
static void put(char* buf, size_t size, size_t* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
static void put(char* buf, size_t size, size_t* len, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Once the text has outgrown the buffer nothing more is written, but the length keeps
    // counting. Passing null and size 0 to vsnprintf only measures.
    char* at = buf != nullptr && *len < size ? buf + *len : nullptr;
    const int n = std::vsnprintf(at, at != nullptr ? size - *len : 0, fmt, ap);
    va_end(ap);
    if (n > 0) *len += static_cast<size_t>(n);
}

size_t psx_ws_ui_groups_json(char* buffer, size_t size)
{
    // Writes a run of JSON members without outer braces, which the caller must supply. A result of
    // at least size means the text was cut.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    size_t len = 0;
    const uint32_t* r = ws_ui_reject;
    put(buffer, size, &len,
        "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
        "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
        "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
        "\"enclosed_parts\":%u,\"n\":%u,",
        squash_active() ? 1 : 0, ws_auto_ui_squash, ws_auto_ui_dense,
        ws_ui_prepass_rank == WS_RANK_NONE ? -1 : static_cast<int>(ws_ui_prepass_rank), ws_disp_x(), ws_disp_w(),
        WS_JOIN_GAP, r[REJ_OPCODE], r[REJ_NOT_AXIS], r[REJ_DEGENERATE], r[REJ_TOO_BIG], r[REJ_CAP], r[REJ_RANK],
        r[REJ_STALE], ws_ui_stale_why[1], ws_ui_stale_why[2], ws_ui_stale_why[3], ws_ui_stale_why[4],
        ws_ui_stale_why[5], ws_ui_stale_addr, r[REJ_BACKING], r[REJ_ENCLOSED], ws_ui_prepass_count);
    put(buffer, size, &len, "\"rank_dropped\":[");
    for (uint32_t i = 0; i < ws_ui_rankdrop_count; i++) {
        // Stops while there is still space for an entry, so the closing brackets normally fit and
        // the JSON stays well formed. Adding to len avoids the unsigned wrap that size - len could
        // produce. With size 0 both arrays are reported empty.
        if (size < len + 120) break;
        const WsUiRankDrop& d = ws_ui_rankdrop[i];
        put(buffer, size, &len, "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "",
            d.cmd, d.rank, d.x, d.w, d.y, d.h);
    }
    put(buffer, size, &len, "],\"items\":[");
    for (uint32_t i = 0; i < ws_ui_prepass_count; i++) {
        if (size < len + 220) break;
        const WsUiItem& it = ws_ui_prepass[i];
        const int32_t centre = it.fy + it.fh / 2;
        // The band number as band_of computes it, but without the scaling by 8.
        const uint32_t band = centre < 0 ? 0 : (static_cast<uint32_t>(centre) / 24) & 31;
        put(buffer, size, &len,
            "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
            "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
            i ? "," : "", i, it.cmd, it.group_key, it.group, it.x, it.w, it.fy, it.fh, band, it.cmd < 0x60 ? 1u : 2u,
            it.anchor, it.packet_key);
    }
    put(buffer, size, &len, "]");
    return len;
}

//---- checkpoint ----------------------------------------------------------------------------------
// The whole prepass, allocated at the first save and kept for the process.
struct WsUiCheckpoint {
    WsUiItem items[WS_UI_ITEMS];
    WsUiNode nodes[WS_UI_NODES];
    uint32_t count, node_count;
    uint16_t rank;
    int32_t  dense;
};
static WsUiCheckpoint* s_ui_checkpoint;
static int32_t s_ui_checkpoint_held;

int32_t ws_autoui_checkpoint_save(void)
{
    // A failed allocation returns 0 and leaves nothing held, so a later restore does nothing.
    if (s_ui_checkpoint == nullptr) {
        s_ui_checkpoint = static_cast<WsUiCheckpoint*>(std::malloc(sizeof(WsUiCheckpoint)));
        if (s_ui_checkpoint == nullptr) return 0;
    }
    WsUiCheckpoint& c = *s_ui_checkpoint;
    // Copies only the entries in use. Reject and stale counters are not part of the checkpoint and
    // keep running across a restore.
    std::memcpy(c.items, ws_ui_prepass, sizeof(WsUiItem) * ws_ui_prepass_count);
    std::memcpy(c.nodes, ws_ui_prepass_nodes, sizeof(WsUiNode) * ws_ui_prepass_node_count);
    c.count = ws_ui_prepass_count;
    c.node_count = ws_ui_prepass_node_count;
    c.rank = ws_ui_prepass_rank;
    c.dense = ws_auto_ui_dense;
    s_ui_checkpoint_held = 1;
    return 1;
}

void ws_autoui_checkpoint_restore(void)
{
    if (!s_ui_checkpoint_held || s_ui_checkpoint == nullptr) return;
    const WsUiCheckpoint& c = *s_ui_checkpoint;
    std::memcpy(ws_ui_prepass, c.items, sizeof(WsUiItem) * c.count);
    std::memcpy(ws_ui_prepass_nodes, c.nodes, sizeof(WsUiNode) * c.node_count);
    ws_ui_prepass_count = c.count;
    ws_ui_prepass_node_count = c.node_count;
    ws_ui_prepass_rank = c.rank;
    ws_auto_ui_dense = c.dense;
    ++ws_ui_prepass_gen;   // the node index is rebuilt for the restored nodes
    // Each save can be restored once; a second restore without a new save leaves the prepass
    // alone. The memory stays allocated for the next save.
    s_ui_checkpoint_held = 0;
}
