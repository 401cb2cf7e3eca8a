// ws_tags.cpp - packet tags, primitive roles and the GTE's screen-position
// recorders.
//
// Plug-ins, native overlay shards and the title's configuration know which
// of the guest's GPU packets are HUD, world geometry, masks or backdrop
// strips; they say so by tagging a packet's guest address every frame they
// build it. When the GP0 path later executes a command whose words came from
// a tagged packet, the HUD placement and the backdrop code find the tag here.
// Two smaller recorders help the wide-or-4:3 decision recognise 3D scenes:
// the map of recently projected screen positions and the per-frame count of
// projected vertices.
//
// Design notes
//  (1) Every table is a fixed array probed from bucket (key >> 2) mod N over
//      8 slots (4 for the role table). Insertion reuses the key's slot or the
//      first empty one; a full window evicts the last replaceable slot in
//      probe order, or the bucket's own slot when every entry is fresh. A full
//      window therefore never refuses a tag.
//  (2) An entry is live while now - stamp <= 2 in unsigned 32-bit frames, so
//      a tag survives the two frames after its last renewal and a stamp from
//      the future (after a state load) never matches.
//  (3) A screen packet remembers the FNV-1a-64 hash and the word count of its
//      command words: it matches only while the executed command still has
//      those words, since the game may reuse the address for another packet.
//      A plain sprite tag matches on the address alone.
//  (4) Lookups are bounded (8 probes, at most 12 words hashed) and allocate
//      nothing: they run for every executed GPU command.
// Sections: state, helpers, packet words, ws_tags, explicit HUD anchors,
// roles, other tables, statistics, GTE recorders, checkpoint.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "geometry/ws_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_internal.h"
#include "psx_cpu.h"
#include "psx_diag.h"
#include "psx_memory.h"

//---- state ---------------------------------------------------------------------------------------
inline constexpr uint32_t WS_TAG_N = 4096;
inline constexpr uint32_t WS_SMALL_N = 256;
inline constexpr int32_t  WS_PROBES = 8;
inline constexpr int32_t  WS_ROLE_PROBES = 4;

struct WsTagEntry {
    uint32_t key, stamp;
    int32_t  anchor, value;
    uint32_t param, screen, words;
    uint64_t hash;
    int32_t  x0, x1, left, right;
};
struct WsHudAnchorTag {
    uint32_t key, stamp;
    uint8_t  code, in_use, projected;
    uint32_t words;
    uint64_t hash;
};
struct WsPlainTag {      // background, black reveal and screen mask tables
    uint32_t key, stamp;
    uint8_t  zero0, in_use, zero1;
    uint32_t words;
    uint64_t hash;
};
struct WsRadialTag {
    uint32_t key, stamp;
    uint8_t  zero0, in_use, zero1;
    uint32_t words;
    uint64_t hash;
    float    scale;      // 1..64
};
struct WsRepeatTag {
    uint32_t key, stamp, period;
    uint8_t  in_use;
    uint32_t words;
    uint64_t hash;
};
struct WsFeedbackTag {
    uint32_t key, stamp;
    uint8_t  in_use;
    uint32_t words;
    uint64_t hash;
};
struct WsRole {
    uint32_t key, stamp;
    uint8_t  hud, world;   // hud: 255 left, 0 none, 1 right
};

static WsTagEntry     ws_tags[WS_TAG_N];
static WsHudAnchorTag ws_hud_anchor_tags[WS_TAG_N];
static WsPlainTag     ws_background_tags[WS_TAG_N];
static WsPlainTag     ws_reveal_clear_tags[WS_TAG_N];
static WsPlainTag     ws_screen_mask_tags[WS_TAG_N];
static WsRadialTag    ws_radial_screen_mask_tags[WS_TAG_N];
static WsRepeatTag    ws_repeat_rect_tags[WS_SMALL_N];
static WsFeedbackTag  ws_feedback_rect_tags[WS_SMALL_N];
static WsRole         ws_primitive_roles[WS_TAG_N];

int32_t  ws_background_tags_used;
uint32_t ws_background_tag_frame;
static WsTagStats ws_hud_tag_stats, ws_background_tag_stats;

// Screen positions: (frame | 0x8000) per 1 x 1 cell of a 1024 x 512 plane; 0 = never.
static int32_t  ws_gte_sxy_tracking;
static uint16_t ws_gte_sxy[512 * 1024];

// Per-frame projection count and the stamps the decision reads (initially -1000).
int32_t ws_gte_frame = -1;
int32_t ws_gte_count, ws_gte_prev_verts;
int32_t ws_last_gte_stamp = -1000, ws_last_world3d_stamp = -1000, ws_sust_world3d_stamp = -1000;
int32_t ws_last_tag_stamp = -1000;

//---- helpers -------------------------------------------------------------------------------------
static uint32_t now_frame(void) { return static_cast<uint32_t>(s_frame_count); }
static bool is_live(uint32_t stamp) { return now_frame() - stamp <= 2; }
static bool is_replaceable(uint32_t stamp) { return now_frame() - stamp >= 3; }
static uint32_t bucket_of(uint32_t key, uint32_t n) { return (key >> 2) % n; }
static uint8_t anchor_code(int32_t anchor) { return anchor < 0 ? 255 : (anchor > 0 ? 1 : 0); }

uint64_t ws_content_hash(const uint32_t* words, uint32_t count)
{
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t w = words[i];
        for (int b = 0; b < 4; b++) h = (h ^ ((w >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    }
    return (h ^ count) * 0x100000001B3ull;
}

// The slot an insertion takes, see (1). used(e) tells a taken slot from an empty one.
template <class E, class Used>
static E* probe_claim(E* table, uint32_t n, uint32_t key, int32_t probes, Used used)
{
    const uint32_t b = bucket_of(key, n);
    for (int32_t i = 0; i < probes; i++) {
        E* e = &table[(b + static_cast<uint32_t>(i)) % n];
        if (e->key == key || !used(*e)) return e;
    }
    for (int32_t i = probes - 1; i >= 1; i--) {
        E* e = &table[(b + static_cast<uint32_t>(i)) % n];
        if (is_replaceable(e->stamp)) return e;
    }
    return &table[b];
}

// The first probed slot holding key (and in use); null when none.
template <class E, class Used>
static E* probe_find(E* table, uint32_t n, uint32_t key, int32_t probes, Used used)
{
    const uint32_t b = bucket_of(key, n);
    for (int32_t i = 0; i < probes; i++) {
        E* e = &table[(b + static_cast<uint32_t>(i)) % n];
        if (e->key == key && used(*e)) return e;
    }
    return nullptr;
}

static bool key_used(const WsTagEntry& e) { return e.key != 0; }
static bool role_used(const WsRole& e) { return e.key != 0; }
template <class E> static bool in_use(const E& e) { return e.in_use != 0; }

//---- packet words --------------------------------------------------------------------------------
// Whether [a, a + bytes) of a 29-bit address is readable packet memory: main
// RAM (with its mirrors) or the used part of the mod GPU-DMA arena.
static bool packet_range_ok(uint32_t a, uint32_t bytes)
{
    if (static_cast<uint64_t>(a) + bytes <= 0x800000) return true;
    return psx_mod_gpu_dma_memory_contains(a, bytes) != 0;
}

uint32_t ws_packet_word(uint32_t a)
{
    a &= 0x1FFFFFFC;
    uint32_t v = 0;
    if (a < 0x800000) {
        std::memcpy(&v, g_psx_ram + (a & g_psx_ram_mask & 0x7FFFFC), 4);
    } else if (psx_mod_gpu_dma_memory_contains(a, 4)) {
        std::memcpy(&v, mod_gpu_dma_memory + (a - 0x800000), 4);
    }
    return v;
}

int32_t ws_hud_command_words(uint32_t address, uint32_t words[12], uint32_t* count)
{
    const uint32_t a = address & 0x1FFFFFFF;
    if (!packet_range_ok(a, 4)) return 0;
    const uint32_t first = ws_packet_word(a);
    const uint32_t command = first >> 24;
    if (command < 0x20) return 0;
    const int32_t n = gp0_command_word_count(command);
    if (n < 1 || n > 12) return 0;
    if (!packet_range_ok(a, 4 * static_cast<uint32_t>(n))) return 0;
    words[0] = first;
    for (int32_t i = 1; i < n; i++) words[i] = ws_packet_word(a + 4 * static_cast<uint32_t>(i));
    *count = static_cast<uint32_t>(n);
    return 1;
}

// The command words of the packet whose header word is at addr: refused when
// the header is not word-aligned, is 0xFFFFFFFC, or the words cannot be read.
static bool header_words(uint32_t addr, uint32_t words[12], uint32_t* count)
{
    if ((addr & 3) != 0 || addr == 0xFFFFFFFCu) return false;
    return ws_hud_command_words(addr + 4, words, count) != 0;
}

// The command being executed: its source address (-1 none), word count and hash.
static uint32_t cmd_source(void) { return g_gpu.gp0_cmd_source_addr; }
static uint32_t cmd_words(void) { return g_gpu.gp0_words_needed; }
static uint64_t cmd_hash(void)
{
    const uint32_t n = g_gpu.gp0_words_needed <= 16 ? g_gpu.gp0_words_needed : 16;
    return ws_content_hash(g_gpu.gp0_cmd_buf, n);
}

static bool squeezing(void) { return ws_xnum != ws_xden; }

//---- ws_tags -------------------------------------------------------------------------------------
static WsTagEntry* tag_claim(uint32_t key)
{
    WsTagEntry* e = probe_claim(ws_tags, WS_TAG_N, key, WS_PROBES, key_used);
    e->key = key;
    e->stamp = now_frame();
    return e;
}

void* ws_tag_screen_packet(uint32_t addr, int32_t anchor, int32_t value, uint32_t param)
{
    if (ws_mode == 0) return nullptr;
    uint32_t words[12], n = 0;
    if ((addr & 3) != 0 || addr == 0xFFFFFFFCu || !ws_hud_command_words(addr + 4, words, &n)) return nullptr;
    const uint32_t key = psx_gpu_packet_key(addr);
    if (key == 0) return nullptr;
    WsTagEntry* e = tag_claim(key);
    e->anchor = anchor;
    e->value = value;
    e->param = param;
    e->screen = 1;
    e->words = n;
    e->hash = ws_content_hash(words, n);
    e->x0 = e->x1 = e->left = e->right = 0;
    return e;
}

void gpu_ws_tag_screen_prim(uint32_t addr, int32_t anchor) { ws_tag_screen_packet(addr, anchor, 0, 0); }

void gpu_ws_tag_tiled_strip(uint32_t addr, int32_t anchor, uint32_t width, uint32_t tile)
{
    if (tile < 1 || tile > 256 || width < tile || width > 4096) return;
    ws_tag_screen_packet(addr, anchor, static_cast<int32_t>(width), tile);
}

void gpu_ws_tag_stretched_prim(uint32_t addr, int32_t x0, int32_t x1, int32_t left, int32_t right)
{
    if (x0 >= x1) return;
    WsTagEntry* e = static_cast<WsTagEntry*>(ws_tag_screen_packet(addr, left, 0, 0));
    if (e == nullptr) return;
    e->x0 = x0;
    e->x1 = x1;
    e->left = left;
    e->right = right;
}

void psx_ws_sprite_tag(CPUState* cpu)
{
    if (cpu == nullptr || ws_mode == 0 || ws_anchor_addr == 0) return;
    const uint32_t key = psx_gpu_packet_key(cpu->gpr[4]);
    if (key == 0) return;
    const uint32_t word = cpu->read32 != nullptr ? cpu->read32(ws_anchor_addr) : psx_read_word(ws_anchor_addr);
    WsTagEntry* e = tag_claim(key);
    e->anchor = static_cast<int16_t>(word & 0xFFFF);
    e->value = 0;
    e->param = 0;
    e->screen = 0;
    ws_last_tag_stamp = static_cast<int32_t>(now_frame());
}

// The live ws_tags entry of the current command, see (3): a plain tag on
// the header or the first word, or (stretch mode, header key only) a screen
// packet whose words are unchanged.
static const WsTagEntry* tag_of_command(void)
{
    if (ws_mode == 0) return nullptr;
    const uint32_t src = cmd_source();
    if (src == 0xFFFFFFFFu) return nullptr;
    bool hashed = false;
    uint64_t hash = 0;
    for (int pass = 0; pass < 2; pass++) {
        const uint32_t key = psx_gpu_packet_key(pass == 0 ? src - 4 : src);
        if (key == 0) continue;
        const uint32_t b = bucket_of(key, WS_TAG_N);
        for (int32_t i = 0; i < WS_PROBES; i++) {
            const WsTagEntry& e = ws_tags[(b + static_cast<uint32_t>(i)) % WS_TAG_N];
            if (e.key != key || !is_live(e.stamp)) continue;
            if (e.screen == 0) return &e;
            if (pass != 0 || ws_mode != 1 || e.words != cmd_words()) continue;
            if (!hashed) {
                hash = cmd_hash();
                hashed = true;
            }
            if (e.hash == hash) return &e;
        }
    }
    return nullptr;
}

int32_t psx_ws_prim_is_tagged(void)
{
    if (ws_mode == 0 || cmd_source() == 0xFFFFFFFFu) return 0;
    return tag_of_command() != nullptr ? 1 : 0;
}

int32_t ws_tagged_anchor(int32_t* anchor_x)
{
    if (!squeezing() || ws_native_or_43()) return 0;
    const WsTagEntry* e = tag_of_command();
    if (e == nullptr) return 0;
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;   // the explicit anchor wins
    if (anchor_x != nullptr) *anchor_x = e->anchor;
    return 1;
}

static const WsTagEntry* screen_tag_of_command(void)
{
    if (ws_mode != 1 || !squeezing() || ws_native_or_43()) return nullptr;
    const uint32_t src = cmd_source();
    if (src == 0xFFFFFFFFu) return nullptr;
    const uint32_t key = psx_gpu_packet_key(src - 4);
    if (key == 0) return nullptr;
    const uint32_t b = bucket_of(key, WS_TAG_N);
    bool hashed = false;
    uint64_t hash = 0;
    for (int32_t i = 0; i < WS_PROBES; i++) {
        const WsTagEntry& e = ws_tags[(b + static_cast<uint32_t>(i)) % WS_TAG_N];
        if (e.key != key || !is_live(e.stamp) || e.screen == 0 || e.words != cmd_words()) continue;
        if (!hashed) {
            hash = cmd_hash();
            hashed = true;
        }
        if (e.hash == hash) return &e;
    }
    return nullptr;
}

int32_t ws_screen_tag(int32_t* anchor_x, int32_t* period, int32_t* width)
{
    const WsTagEntry* e = screen_tag_of_command();
    if (e == nullptr) return 0;
    if (anchor_x != nullptr) *anchor_x = e->anchor;
    if (period != nullptr) *period = static_cast<int32_t>(e->param);
    if (width != nullptr) *width = e->value;
    return 1;
}

int32_t ws_screen_tag_span(int32_t* anchor, int32_t* x0, int32_t* x1, int32_t* left, int32_t* right)
{
    const WsTagEntry* e = screen_tag_of_command();
    if (e == nullptr) return 0;
    *anchor = e->anchor;
    *x0 = e->x0;
    *x1 = e->x1;
    *left = e->left;
    *right = e->right;
    return 1;
}

//---- explicit HUD anchors ------------------------------------------------------------------------
static void ws_tag_hud_prim(uint32_t addr, int32_t anchor, int32_t projected)
{
    WsTagStats& st = ws_hud_tag_stats;
    ++st.calls;
    const bool allowed = (ws_native_wide_active() && ws_aspect_wider()) || squeezing();
    uint32_t words[12], n = 0;
    if (!allowed || !header_words(addr, words, &n)) {
        ++st.rejected;
        return;
    }
    const uint32_t key = psx_gpu_packet_key(addr + 4);
    WsHudAnchorTag* e = probe_claim(ws_hud_anchor_tags, WS_TAG_N, key, WS_PROBES, in_use<WsHudAnchorTag>);
    e->key = key;
    e->stamp = now_frame();
    e->code = anchor_code(anchor);
    e->in_use = 1;
    e->projected = projected != 0 ? 1 : 0;
    e->words = n;
    e->hash = ws_content_hash(words, n);
    st.last_tag_frame = now_frame();
}

void gpu_ws_tag_hud_prim(uint32_t addr, int32_t anchor) { ws_tag_hud_prim(addr, anchor, 0); }
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int32_t anchor) { ws_tag_hud_prim(addr, anchor, 1); }

int32_t ws_explicit_hud_anchor_ex(int32_t* anchor, int32_t* projected)
{
    const uint32_t src = cmd_source();
    const uint32_t n = cmd_words();
    if (src == 0xFFFFFFFFu || n < 1 || n > 12 || (src & 3) != 0) return 0;
    const uint32_t a = src & 0x1FFFFFFF;
    if (a > 0x7FFFFC && !psx_mod_gpu_dma_memory_contains(a, 4)) return 0;
    const WsHudAnchorTag* e =
        probe_find(ws_hud_anchor_tags, WS_TAG_N, psx_gpu_packet_key(a), WS_PROBES, in_use<WsHudAnchorTag>);
    if (e == nullptr) return 0;
    WsTagStats& st = ws_hud_tag_stats;
    if (!is_live(e->stamp)) {
        ++st.stale;
        return 0;
    }
    if (e->words != n || e->hash != cmd_hash()) {
        ++st.mismatch;
        return 0;
    }
    ++st.hits;
    st.last_hit_frame = now_frame();
    if (anchor != nullptr) *anchor = e->code == 255 ? -1 : static_cast<int32_t>(e->code);
    if (projected != nullptr) *projected = e->projected;
    return 1;
}

//---- roles ---------------------------------------------------------------------------------------
static WsRole* role_claim(uint32_t key, bool* fresh)
{
    WsRole* e = probe_claim(ws_primitive_roles, WS_TAG_N, key, WS_ROLE_PROBES, role_used);
    *fresh = e->key != key || e->stamp != now_frame();
    return e;
}

void gpu_ws_tag_hud_primitive(uint32_t addr, int32_t anchor)
{
    const uint32_t key = psx_gpu_packet_key(addr);
    if (key == 0) return;
    bool fresh;
    WsRole* e = role_claim(key, &fresh);
    if (fresh) e->world = 0;
    e->key = key;
    e->stamp = now_frame();
    e->hud = anchor_code(anchor);
}

void gpu_ws_tag_world_primitive(uint32_t addr, int32_t world)
{
    const uint32_t key = psx_gpu_packet_key(addr);
    if (key == 0) return;
    bool fresh;
    WsRole* e = role_claim(key, &fresh);
    if (fresh) e->hud = 0;
    e->key = key;
    e->stamp = now_frame();
    e->world = world != 0 ? 1 : 0;
}

int32_t ws_command_role(int32_t* hud_code, int32_t* world)
{
    const uint32_t src = cmd_source();
    if (src == 0xFFFFFFFFu) return 0;
    const uint32_t key = psx_gpu_packet_key(src - 4);
    if (key == 0) return 0;
    const WsRole* e = probe_find(ws_primitive_roles, WS_TAG_N, key, WS_ROLE_PROBES, role_used);
    if (e == nullptr || !is_live(e->stamp)) return 0;
    if (hud_code != nullptr) *hud_code = e->hud == 255 ? -1 : static_cast<int32_t>(e->hud);
    if (world != nullptr) *world = e->world;
    return 1;
}

//---- other tables --------------------------------------------------------------------------------
// The common gate of the native-wide tables: mode 2, a wide aspect and readable words.
static bool nw_table_words(uint32_t addr, uint32_t words[12], uint32_t* n)
{
    return ws_mode == 2 && ws_aspect_wider() && header_words(addr, words, n);
}

template <class E>
static E* plain_claim(E* table, uint32_t n_table, uint32_t addr, const uint32_t* words, uint32_t n)
{
    const uint32_t key = psx_gpu_packet_key(addr + 4);
    E* e = probe_claim(table, n_table, key, WS_PROBES, in_use<E>);
    e->key = key;
    e->stamp = now_frame();
    e->in_use = 1;
    e->words = n;
    e->hash = ws_content_hash(words, n);
    return e;
}

void gpu_ws_tag_background_prim(uint32_t addr)
{
    WsTagStats& st = ws_background_tag_stats;
    ++st.calls;
    uint32_t words[12], n = 0;
    if (!nw_table_words(addr, words, &n)) {
        ++st.rejected;
        return;
    }
    const uint32_t c = words[0] >> 24;
    const bool polygon = c >= 0x20 && c <= 0x3F && (c & 0x02) == 0;
    if (!polygon && c != 0x64 && c != 0x65) {
        ++st.rejected;
        return;
    }
    plain_claim(ws_background_tags, WS_TAG_N, addr, words, n);
    ws_background_tags_used = 1;
    ws_background_tag_frame = now_frame();
    st.last_tag_frame = now_frame();
}

int32_t ws_background_tag_lookup(uint32_t src, const uint32_t* words, uint32_t count)
{
    const uint32_t key = src & 0x1FFFFFFF;
    const WsPlainTag* e = probe_find(ws_background_tags, WS_TAG_N, key, WS_PROBES, in_use<WsPlainTag>);
    if (e == nullptr) return 0;
    WsTagStats& st = ws_background_tag_stats;
    if (!is_live(e->stamp)) {
        ++st.stale;
        return 0;
    }
    if (e->words != count || e->hash != ws_content_hash(words, count)) {
        ++st.mismatch;
        return 0;
    }
    ++st.hits;
    st.last_hit_frame = now_frame();
    return 1;
}

void gpu_ws_tag_black_reveal_rect(uint32_t addr)
{
    uint32_t words[12], n = 0;
    if (!nw_table_words(addr, words, &n)) return;
    const uint32_t c = words[0] >> 24;
    if (c != 0x64 && c != 0x65) return;
    plain_claim(ws_reveal_clear_tags, WS_TAG_N, addr, words, n);
}

void gpu_ws_tag_screen_mask_quad(uint32_t addr)
{
    uint32_t words[12], n = 0;
    if (!nw_table_words(addr, words, &n)) return;
    const uint32_t c = words[0] >> 24;
    if (n != 5 || (c != 0x28 && c != 0x2A)) return;
    plain_claim(ws_screen_mask_tags, WS_TAG_N, addr, words, n);
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float scale)
{
    if (!std::isfinite(scale) || scale < 1.0f || scale > 64.0f) return;
    uint32_t words[12], n = 0;
    if (!nw_table_words(addr, words, &n)) return;
    const uint32_t c = words[0] >> 24;
    const bool mono = n == 5 && (c == 0x28 || c == 0x2A);
    const bool shaded = n == 8 && (c == 0x38 || c == 0x3A);
    if (!mono && !shaded) return;
    plain_claim(ws_radial_screen_mask_tags, WS_TAG_N, addr, words, n)->scale = scale;
}

void gpu_ws_tag_repeat_rect(uint32_t addr, uint32_t period)
{
    if (period < 1 || period > 4096) return;
    uint32_t words[12], n = 0;
    if (!nw_table_words(addr, words, &n)) return;
    const uint32_t c = words[0] >> 24;
    if ((c != 0x64 && c != 0x65) || n < 4) return;
    const uint32_t size = words[3];
    const uint32_t w = size & 0xFFFF, u = words[2] & 0xFF;
    if (w < 1 || w > 256 || u + w > 256 || size < 0x10000 || size > 0x1FFFFFF) return;
    plain_claim(ws_repeat_rect_tags, WS_SMALL_N, addr, words, n)->period = period;
}

void gpu_ws_tag_feedback_rect(uint32_t addr)
{
    uint32_t words[12], n = 0;
    if (!nw_table_words(addr, words, &n)) return;
    const uint32_t c = words[0] >> 24;
    if (c < 0x64 || c > 0x67) return;
    plain_claim(ws_feedback_rect_tags, WS_SMALL_N, addr, words, n);
}

int32_t ws_radial_mask_scale(float* scale)
{
    const uint32_t src = cmd_source();
    if (src == 0xFFFFFFFFu) return 0;
    const WsRadialTag* e = probe_find(ws_radial_screen_mask_tags, WS_TAG_N, psx_gpu_packet_key(src), WS_PROBES,
                                      in_use<WsRadialTag>);
    if (e == nullptr || !is_live(e->stamp) || e->words != cmd_words() || e->hash != cmd_hash()) return 0;
    *scale = e->scale;
    return 1;
}

int32_t ws_repeat_rect_period(uint32_t addr, uint32_t* period)
{
    const WsRepeatTag* e =
        probe_find(ws_repeat_rect_tags, WS_SMALL_N, psx_gpu_packet_key(addr), WS_PROBES, in_use<WsRepeatTag>);
    if (e == nullptr || !is_live(e->stamp)) return 0;
    if (e->words != cmd_words() || e->hash != cmd_hash()) return 0;   // the packet was rewritten since its tag
    if (period != nullptr) *period = e->period;
    return 1;
}

int32_t gpu_ws_background_requires_full_composite(void)
{
    // The phase and flat backdrops of the backdrop membership join this test with it.
    return ws_mode == 2 && ws_aspect_wider() && ws_background_tags_used ? 1 : 0;
}

int32_t gpu_ws_background_stretch_active(void)
{
    if (!ws_background_tags_used || ws_mode != 2 || ws_native_or_43()) return 0;
    const uint32_t now = now_frame();
    return now >= ws_background_tag_frame && now - ws_background_tag_frame <= 2 ? 1 : 0;
}

void gpu_ws_clear_background_tags_used(void) { ws_background_tags_used = 0; }

//---- statistics ----------------------------------------------------------------------------------
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background)
{
    if (hud != nullptr) *hud = ws_hud_tag_stats;
    if (background != nullptr) *background = ws_background_tag_stats;
}

void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world)
{
    if (hud != nullptr) *hud = WsTagStats{};
    if (world != nullptr) *world = WsTagStats{};
}

//---- GTE recorders -------------------------------------------------------------------------------
int32_t gpu_ws_set_gte_sxy_tracking(int32_t flag) { return ws_gte_sxy_tracking = flag != 0 ? 1 : 0; }

static uint32_t sxy_cell(int32_t x, int32_t y)
{
    return (((static_cast<uint32_t>(y) + 256u) & 511u) << 10) | ((static_cast<uint32_t>(x) + 512u) & 1023u);
}

void gpu_ws_note_gte_sxy(int32_t x, int32_t y)
{
    if (!ws_gte_sxy_tracking || !squeezing()) return;
    if (ws_mode != 0 && ws_native_or_43()) return;
    ws_gte_sxy[sxy_cell(x, y)] = static_cast<uint16_t>(now_frame() | 0x8000);
}

int32_t gpu_ws_gte_sxy_recent(int32_t x, int32_t y)
{
    if (!ws_gte_sxy_tracking) return 0;
    const uint16_t cell = ws_gte_sxy[sxy_cell(x, y)];
    return cell != 0 && ((now_frame() - cell) & 0x7FFF) <= 8 ? 1 : 0;
}

void psx_ws_note_gte_project(uint32_t n)
{
    const int32_t now = static_cast<int32_t>(now_frame());
    if (ws_gte_frame != now) {
        ws_gte_prev_verts = ws_gte_frame == now - 1 ? ws_gte_count : 0;
        ws_gte_count = 0;
        ws_gte_frame = now;
    }
    ws_gte_count += static_cast<int32_t>(n);
    if (ws_gte_game_mode_cfg && ws_gte_count >= 3) ws_last_gte_stamp = now;
    if (ws_gte_count >= 48 && ws_last_world3d_stamp != now) {
        if (ws_last_world3d_stamp == now - 1) ws_sust_world3d_stamp = now;
        ws_last_world3d_stamp = now;
    }
}

//---- checkpoint ----------------------------------------------------------------------------------
// What a render pass may change of the tags: every table, the roles, the
// background flag and frame and the last sprite-tag frame. The copy is
// allocated at the first save and kept for the process.
struct WsTagCheckpoint {
    WsTagEntry     tags[WS_TAG_N];
    WsHudAnchorTag hud[WS_TAG_N];
    WsPlainTag     background[WS_TAG_N], reveal[WS_TAG_N], mask[WS_TAG_N];
    WsRadialTag    radial[WS_TAG_N];
    WsRepeatTag    repeat[WS_SMALL_N];
    WsFeedbackTag  feedback[WS_SMALL_N];
    WsRole         roles[WS_TAG_N];
    int32_t        background_used;
    uint32_t       background_frame;
    int32_t        last_tag_stamp;
};
static WsTagCheckpoint* s_tag_checkpoint;
static int32_t s_tag_checkpoint_held;

int32_t ws_tags_checkpoint_save(void)
{
    if (s_tag_checkpoint == nullptr) {
        s_tag_checkpoint = static_cast<WsTagCheckpoint*>(std::malloc(sizeof(WsTagCheckpoint)));
        if (s_tag_checkpoint == nullptr) return 0;
    }
    WsTagCheckpoint& c = *s_tag_checkpoint;
    std::memcpy(c.tags, ws_tags, sizeof ws_tags);
    std::memcpy(c.hud, ws_hud_anchor_tags, sizeof ws_hud_anchor_tags);
    std::memcpy(c.background, ws_background_tags, sizeof ws_background_tags);
    std::memcpy(c.reveal, ws_reveal_clear_tags, sizeof ws_reveal_clear_tags);
    std::memcpy(c.mask, ws_screen_mask_tags, sizeof ws_screen_mask_tags);
    std::memcpy(c.radial, ws_radial_screen_mask_tags, sizeof ws_radial_screen_mask_tags);
    std::memcpy(c.repeat, ws_repeat_rect_tags, sizeof ws_repeat_rect_tags);
    std::memcpy(c.feedback, ws_feedback_rect_tags, sizeof ws_feedback_rect_tags);
    std::memcpy(c.roles, ws_primitive_roles, sizeof ws_primitive_roles);
    c.background_used = ws_background_tags_used;
    c.background_frame = ws_background_tag_frame;
    c.last_tag_stamp = ws_last_tag_stamp;
    s_tag_checkpoint_held = 1;
    return 1;
}

void ws_tags_checkpoint_restore(void)
{
    if (!s_tag_checkpoint_held || s_tag_checkpoint == nullptr) return;
    const WsTagCheckpoint& c = *s_tag_checkpoint;
    std::memcpy(ws_tags, c.tags, sizeof ws_tags);
    std::memcpy(ws_hud_anchor_tags, c.hud, sizeof ws_hud_anchor_tags);
    std::memcpy(ws_background_tags, c.background, sizeof ws_background_tags);
    std::memcpy(ws_reveal_clear_tags, c.reveal, sizeof ws_reveal_clear_tags);
    std::memcpy(ws_screen_mask_tags, c.mask, sizeof ws_screen_mask_tags);
    std::memcpy(ws_radial_screen_mask_tags, c.radial, sizeof ws_radial_screen_mask_tags);
    std::memcpy(ws_repeat_rect_tags, c.repeat, sizeof ws_repeat_rect_tags);
    std::memcpy(ws_feedback_rect_tags, c.feedback, sizeof ws_feedback_rect_tags);
    std::memcpy(ws_primitive_roles, c.roles, sizeof ws_primitive_roles);
    ws_background_tags_used = c.background_used;
    ws_background_tag_frame = c.background_frame;
    ws_last_tag_stamp = c.last_tag_stamp;
    s_tag_checkpoint_held = 0;
}

void ws_tags_clear_all(void)
{
    std::memset(ws_tags, 0, sizeof ws_tags);
    std::memset(ws_hud_anchor_tags, 0, sizeof ws_hud_anchor_tags);
    std::memset(ws_background_tags, 0, sizeof ws_background_tags);
    std::memset(ws_reveal_clear_tags, 0, sizeof ws_reveal_clear_tags);
    std::memset(ws_screen_mask_tags, 0, sizeof ws_screen_mask_tags);
    std::memset(ws_radial_screen_mask_tags, 0, sizeof ws_radial_screen_mask_tags);
    std::memset(ws_repeat_rect_tags, 0, sizeof ws_repeat_rect_tags);
    std::memset(ws_feedback_rect_tags, 0, sizeof ws_feedback_rect_tags);
    std::memset(ws_primitive_roles, 0, sizeof ws_primitive_roles);
    std::memset(ws_gte_sxy, 0, sizeof ws_gte_sxy);
    ws_hud_tag_stats = WsTagStats{};
    ws_background_tag_stats = WsTagStats{};
    ws_background_tags_used = 0;
    ws_background_tag_frame = 0;
    ws_gte_sxy_tracking = 0;
}

// Test-visible probes of the stored tables, by key.
int32_t ws_tag_table_has(int32_t table, uint32_t key)
{
    switch (table) {
    case 0: return probe_find(ws_background_tags, WS_TAG_N, key, WS_PROBES, in_use<WsPlainTag>) != nullptr;
    case 1: return probe_find(ws_reveal_clear_tags, WS_TAG_N, key, WS_PROBES, in_use<WsPlainTag>) != nullptr;
    case 2: return probe_find(ws_screen_mask_tags, WS_TAG_N, key, WS_PROBES, in_use<WsPlainTag>) != nullptr;
    case 3: return probe_find(ws_radial_screen_mask_tags, WS_TAG_N, key, WS_PROBES, in_use<WsRadialTag>) != nullptr;
    case 4: return probe_find(ws_repeat_rect_tags, WS_SMALL_N, key, WS_PROBES, in_use<WsRepeatTag>) != nullptr;
    case 5: return probe_find(ws_feedback_rect_tags, WS_SMALL_N, key, WS_PROBES, in_use<WsFeedbackTag>) != nullptr;
    default: return 0;
    }
}

// The ws_tags slot of key (or -1): where the eviction rule put it.
int32_t ws_tag_slot_of(uint32_t key)
{
    for (uint32_t i = 0; i < WS_TAG_N; i++)
        if (ws_tags[i].key == key) return static_cast<int32_t>(i);
    return -1;
}
