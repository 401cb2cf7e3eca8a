// widescreen.cpp - the built-in plug-in "quillfern.widescreen": the title's
// side HUD elements at the edges of a 16:9 picture.
//
// At activation it fixes the display aspect at 16:9. While the widescreen
// view has a margin and the display is 512 wide, it watches the title's two
// HUD element draw routines (0x80010258 and 0x80010204): a call from the HUD
// site (return address 0x80039BA0) for an element far enough left or right
// opens a capture at the routine's packet pointer (a1); the next call of
// either routine, or the vblank once the game's primitive-buffer pointer
// (0x80076188) moved past it, closes it. The GP0 polygon packets written in
// between are shifted a few pixels when native-wide
// presentation is on, anchored to their screen edge, and remembered.
//
// Design notes
//  (1) The packets stay in guest memory, so for 60 vblanks after capture
//      each is checked again: a packet whose words changed (FNV-1a over the
//      words after its tag) was rewritten by the game and is forgotten;
//      otherwise its shift follows native-wide presentation being switched
//      on or off, and it is anchored again.
//  (2) Nothing fails visibly: a capture that does not fit its rules ends
//      where it stops and the reason shows only in the named counters.
//  (3) Only the two filters, the vblank and the session-reset and state-load
//      callbacks ever run this code, and the mod runtime calls them only
//      while a committed plan activated the plug-in.
// Emulation thread only.
#include <cstdint>

#include "psx_cpu.h"
#include "psx_host_frame.h"
#include "psx_mod_api.h"
#include "psx_mods.h"
#include "psx_widescreen.h"

//---- the title's code and data ----------------------------------------------------------------------------
static constexpr uint32_t WS_HUD_DRAW_A = 0x80010258u;      // HUD element draw routine
static constexpr uint32_t WS_HUD_DRAW_B = 0x80010204u;      // its sibling
static constexpr uint32_t WS_HUD_CALL_RA = 0x80039BA0u;     // return address of the HUD site's call
static constexpr uint32_t WS_PRIM_POINTER = 0x80076188u;    // the game's current primitive-buffer pointer
static constexpr uint32_t WS_ELEMENT_X = 168;               // element word: x in its high half
static constexpr uint32_t WS_ELEMENT_SIDE = 172;            // element word: negative for a left-edge element

//---- the plug-in's rules ------------------------------------------------------------------------------------
static constexpr int32_t WS_DISPLAY_WIDTH = 512;
static constexpr int32_t WS_EDGE_X = 128;                   // |x| from which an element is a side element
static constexpr uint32_t WS_CAPTURE_BYTES = 8192;          // most bytes between start and end of a capture
static constexpr int32_t WS_SIDE_X = 96;                    // every vertex beyond this on the element's side
static constexpr int32_t WS_SHIFT_LEFT = 8, WS_SHIFT_RIGHT = -2;   // pixels while native wide is on
static constexpr uint32_t WS_LIST_CAP = 1024;
static constexpr uint32_t WS_RECHECK_VBLANKS = 60;

// Polygon packets by bits 2..4 of the command (textured, four corners,
// Gouraud): words after the tag, vertices, vertex word indices from the tag.
struct WsShape {
    uint32_t words, vertices;
    uint8_t vertex_word[4];
};
static constexpr WsShape k_ws_shapes[8] = {
    {4, 3, {2, 3, 4, 0}},  {7, 3, {2, 4, 6, 0}},  {5, 4, {2, 3, 4, 5}},  {9, 4, {2, 4, 6, 8}},
    {6, 3, {2, 4, 6, 0}},  {9, 3, {2, 5, 8, 0}},  {8, 4, {2, 4, 6, 8}},  {12, 4, {2, 5, 8, 11}},
};

//---- state ---------------------------------------------------------------------------------------------------
struct WsHudEntry {
    uint32_t address;    // the packet's tag word
    uint32_t hash;       // FNV-1a of the words after the tag, as shifted
    uint32_t vblank;     // hud_vblanks at capture
    int32_t edge;        // -1 left, 1 right
    int32_t shift;       // x shift applied
};
static uint32_t hud_start;          // guest address where the open capture began; 0 when none
static int32_t hud_edge;            // -1 left, 1 right
static uint32_t hud_vblanks;
static WsHudEntry hud_list[WS_LIST_CAP];
static uint32_t hud_count;

//---- packets ---------------------------------------------------------------------------------------------------
static uint32_t packet_words(uint32_t address) { return psx_mod_read_word(address) >> 24; }
static uint32_t packet_command(uint32_t address) { return psx_mod_read_word(address + 4) >> 24; }
static bool is_polygon(uint32_t command) { return (command & 0xE0u) == 0x20u; }
static const WsShape& shape_of(uint32_t command) { return k_ws_shapes[(command >> 2) & 7u]; }
static int32_t vertex_x(uint32_t address, uint32_t word) { return static_cast<int16_t>(psx_mod_read_half(address + 4 * word)); }

static uint32_t packet_hash(uint32_t address, uint32_t words)
{
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 1; i <= words; i++) {
        h ^= psx_mod_read_word(address + 4 * i);
        h *= 16777619u;
    }
    return h;
}

static int32_t shift_now(int32_t edge)
{
    if (ws_native_wide_active() == 0) return 0;
    return edge < 0 ? WS_SHIFT_LEFT : WS_SHIFT_RIGHT;
}

static void hud_shift(uint32_t address, uint32_t words, int32_t dx)
{
    const uint32_t command = packet_command(address);
    if (!is_polygon(command) || shape_of(command).words != words) return;
    const WsShape& s = shape_of(command);
    for (uint32_t v = 0; v < s.vertices; v++) {
        const uint32_t at = address + 4 * s.vertex_word[v];
        psx_mod_write_half(at, static_cast<uint32_t>(vertex_x(address, s.vertex_word[v]) + dx) & 0xFFFFu);
    }
}

static void hud_record(uint32_t address, uint32_t words, int32_t shift)
{
    const WsHudEntry e{address, packet_hash(address, words), hud_vblanks, hud_edge, shift};
    for (uint32_t i = 0; i < hud_count; i++)
        if (hud_list[i].address == address) {
            hud_list[i] = e;
            return;
        }
    if (hud_count >= WS_LIST_CAP) {
        psx_mod_counter_add("quillfern.widescreen.hud.list_full", 1);
        return;
    }
    hud_list[hud_count++] = e;
}

// Whether every vertex of the packet lies on the capture's side.
static bool wholly_on_side(uint32_t address, const WsShape& s)
{
    for (uint32_t v = 0; v < s.vertices; v++) {
        const int32_t x = vertex_x(address, s.vertex_word[v]);
        if (hud_edge < 0 ? x >= -WS_SIDE_X : x <= WS_SIDE_X) return false;
    }
    return true;
}

static void hud_close(uint32_t end)
{
    const uint32_t start = hud_start;
    hud_start = 0;
    if (end < start || end - start > WS_CAPTURE_BYTES) {
        psx_mod_counter_add("quillfern.widescreen.hud.stale", 1);
        return;
    }
    if (hud_edge == 0) return;
    const int32_t dx = shift_now(hud_edge);
    for (uint32_t at = start; at < end;) {
        const uint32_t words = packet_words(at), command = packet_command(at);
        const uint32_t bytes = 4 * (1 + words);
        if (!is_polygon(command) || shape_of(command).words != words || bytes > end - at) {
            psx_mod_counter_add("quillfern.widescreen.hud.stop", 1);
            return;
        }
        if (!wholly_on_side(at, shape_of(command))) {
            psx_mod_counter_add("quillfern.widescreen.hud.side_stop", 1);
            return;
        }
        hud_shift(at, words, dx);
        psx_mod_anchor_hud_primitive(at, hud_edge);
        hud_record(at, words, dx);
        psx_mod_counter_add("quillfern.widescreen.hud.prims", 1);
        at += bytes;
    }
}

//---- callbacks -------------------------------------------------------------------------------------------------
static void widescreen_activate(void) { psx_mod_set_fixed_display_aspect(16, 9); }

static int32_t widescreen_hud_filter(CPUState* cpu, uint32_t)
{
    if (hud_start != 0) hud_close(cpu->gpr[PSX_REG_A1]);
    if (cpu->gpr[PSX_REG_RA] != WS_HUD_CALL_RA || psx_mod_widescreen_view_x_margin() <= 0 ||
        psx_mod_display_width() != WS_DISPLAY_WIDTH)
        return 0;
    const uint32_t element = cpu->gpr[PSX_REG_A0];
    const int32_t x = static_cast<int16_t>(psx_mod_read_word(element + WS_ELEMENT_X) >> 16);
    const int32_t side = static_cast<int32_t>(psx_mod_read_word(element + WS_ELEMENT_SIDE));
    if (side < 0 && x <= -WS_EDGE_X) hud_edge = -1;
    else if (x >= WS_EDGE_X) hud_edge = 1;
    else return 0;
    hud_start = cpu->gpr[PSX_REG_A1];
    return 0;
}

static void widescreen_hud_vblank(void)
{
    hud_vblanks++;
    if (hud_start != 0) {
        const uint32_t p = psx_mod_read_word(WS_PRIM_POINTER);
        if (p > hud_start && p - hud_start <= WS_CAPTURE_BYTES) hud_close(p);
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < hud_count; i++) {   // see (1)
        WsHudEntry e = hud_list[i];
        if (hud_vblanks - e.vblank > WS_RECHECK_VBLANKS) continue;
        const uint32_t words = packet_words(e.address);
        if (packet_hash(e.address, words) != e.hash) {
            psx_mod_counter_add("quillfern.widescreen.hud.changed", 1);
            continue;
        }
        const int32_t dx = shift_now(e.edge);
        if (dx != e.shift) {
            hud_shift(e.address, words, dx - e.shift);
            e.hash = packet_hash(e.address, words);
            e.shift = dx;
            psx_mod_counter_add("quillfern.widescreen.hud.recorrected", 1);
        }
        psx_mod_anchor_hud_primitive(e.address, e.edge);
        hud_list[kept++] = e;
    }
    hud_count = kept;
}

static void widescreen_hud_reset(void)
{
    hud_start = 0;
    hud_count = 0;
}

__attribute__((constructor)) static void register_widescreen(void)
{
    static const char* const kId = "quillfern.widescreen";
    psx_mod_register_activation_plugin(kId, widescreen_activate);
    psx_mod_register_function_filter_plugin(kId, WS_HUD_DRAW_A, widescreen_hud_filter);
    psx_mod_register_function_filter_plugin(kId, WS_HUD_DRAW_B, widescreen_hud_filter);
    psx_mod_register_vblank_plugin(kId, widescreen_hud_vblank);
    psx_mod_register_session_reset_plugin(kId, widescreen_hud_reset);
    psx_mod_register_savestate_plugin(kId, widescreen_hud_reset);
}
