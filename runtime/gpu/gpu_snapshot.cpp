// gpu_snapshot.cpp - the GPU register snapshot (section 7), its co-simulation
// text form, the render-pass checkpoint and the GPU state hash.
//
// One field table drives the writer, the reader and the text dump, so the
// three cannot drift apart. The reader checks the size and decodes the whole
// payload into a copy of the register file and checks every value against
// what the GP0/GP1 paths can produce before anything live changes; only then
// does it commit and re-apply what the backend and the video timing derive
// from the registers. The hash is FNV-1a-style over the serialised
// bytes with a start value of its own, followed by the GPUSTAT poll count, so
// two render passes that polled GPUSTAT differently do not compare equal.
#include "gpu/gpu_snapshot.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "devices/psx_video_timing.h"
#include "gpu/gpu.h"
#include "gpu/gpu_gp0_internal.h"
#include "gpu/gpu_gp0_services.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_services.h"
#include "pst_bytes.h"

//---- field table ------------------------------------------------------------------------------

struct SnapField {
    const char* name;
    uint16_t offset;        // in GpuRegs
    uint8_t  member_size;   // 2 or 4
    uint8_t  wire_size;     // 2 or 4
};

#define F(m, wire) {#m, static_cast<uint16_t>(offsetof(GpuRegs, m)), sizeof(GpuRegs::m), wire}
static const SnapField k_head[] = {
    F(texpage_x, 4), F(texpage_y, 4), F(semi_transparency, 4), F(texpage_colors, 4), F(dither_enabled, 4),
    F(draw_to_display, 4), F(texture_disable, 4), F(texture_window_value, 4), F(set_mask_bit, 4),
    F(check_mask_bit, 4), F(interlace_field, 4), F(reverse_flag, 4), F(draw_area_left, 4), F(draw_area_top, 4),
    F(draw_area_right, 4), F(draw_area_bottom, 4), F(draw_offset_x, 4), F(draw_offset_y, 4), F(hres1, 4),
    F(hres2, 4), F(vres, 4), F(video_mode, 4), F(display_depth, 4), F(vertical_interlace, 4),
    F(display_disabled, 4), F(irq1_flag, 4), F(dma_direction, 4), F(lcf, 4), F(display_area_x, 4),
    F(display_area_y, 4), F(h_display_x1, 4), F(h_display_x2, 4), F(v_display_y1, 4), F(v_display_y2, 4),
    F(gpuread_latch, 4), F(gp0_state, 4),
};
// gp0_cmd_buf (16 words) sits between the head and the tail.
static const SnapField k_tail[] = {
    F(gp0_words_collected, 4), F(gp0_words_needed, 4), F(gp0_next_source_addr, 4), F(gp0_cmd_source_addr, 4),
    F(polyline_color, 2), F(polyline_prev_x, 4), F(polyline_prev_y, 4), F(polyline_prev_c, 2),
    F(polyline_semi_trans, 4), F(polyline_has_prev, 4), F(vram_write_x, 2), F(vram_write_y, 2), F(vram_write_w, 2),
    F(vram_write_h, 2), F(vram_write_col, 2), F(vram_write_row, 2), F(vram_write_remaining, 4),
    F(vram_read_active, 4), F(vram_read_x, 2), F(vram_read_y, 2), F(vram_read_w, 2), F(vram_read_h, 2),
    F(vram_read_col, 2), F(vram_read_row, 2),
};
#undef F

static uint32_t field_get(const GpuRegs& g, const SnapField& f)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&g) + f.offset;
    if (f.member_size == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

static void field_set(GpuRegs& g, const SnapField& f, uint32_t v)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(&g) + f.offset;
    if (f.member_size == 2) {
        const uint16_t h = static_cast<uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

static int write_field(PstWriter* w, const GpuRegs& g, const SnapField& f)
{
    const uint32_t v = field_get(g, f);
    return f.wire_size == 2 ? pst_w_u16(w, static_cast<uint16_t>(v)) : pst_w_u32(w, v);
}

static int read_field(PstReader* r, GpuRegs& g, const SnapField& f)
{
    uint32_t v;
    if (f.wire_size == 2) {
        uint16_t h;
        if (!pst_r_u16(r, &h)) return 0;
        v = h;
    } else if (!pst_r_u32(r, &v)) {
        return 0;
    }
    field_set(g, f, v);
    return 1;
}

// The 24-bit hold word: hold in bits 0-7, skip in bit 8, bit 9 marks this layout.
static uint32_t hold_word(const GpuRegs& g) { return (g.d24_present_hold & 0xFF) | (g.d24_present_skip & 1) << 8 | 1u << 9; }

static void apply_hold_word(GpuRegs& g, uint32_t w)
{
    g.d24_present_hold = w & 0xFF;
    // A word without the layout bit held only a count: any hold meant skipping.
    g.d24_present_skip = (w & 0x200) ? (w >> 8) & 1 : ((w & 0x1FF) != 0 ? 1 : 0);
}

static int serialise(PstWriter* w, const GpuRegs& g)
{
    for (const SnapField& f : k_head)
        if (!write_field(w, g, f)) return 0;
    for (uint32_t word : g.gp0_cmd_buf)
        if (!pst_w_u32(w, word)) return 0;
    for (const SnapField& f : k_tail)
        if (!write_field(w, g, f)) return 0;
    return pst_w_u32(w, g.d24_upload_x1) && pst_w_u32(w, hold_word(g)) && pst_w_u32(w, g.d24_prev_disp_h);
}

// Decodes into g; on a short payload the fields read so far are in g and 0 is
// returned. *hold_raw (optional) receives the 24-bit hold word as stored.
static int parse(PstReader* r, GpuRegs& g, uint32_t* hold_raw = nullptr)
{
    for (const SnapField& f : k_head)
        if (!read_field(r, g, f)) return 0;
    for (uint32_t& word : g.gp0_cmd_buf)
        if (!pst_r_u32(r, &word)) return 0;
    for (const SnapField& f : k_tail)
        if (!read_field(r, g, f)) return 0;
    uint32_t x1, hold, prev_h;
    if (!pst_r_u32(r, &x1) || !pst_r_u32(r, &hold) || !pst_r_u32(r, &prev_h)) return 0;
    g.d24_upload_x1 = x1;
    if (hold_raw) *hold_raw = hold;
    apply_hold_word(g, hold);
    g.d24_prev_disp_h = prev_h;
    return 1;
}

static uint32_t measure(void)
{
    PstWriter w = pst_writer(nullptr, 0);
    serialise(&w, g_gpu);
    return static_cast<uint32_t>(w.count);
}

//---- section 7 ------------------------------------------------------------------------------------

uint32_t gpu_snapshot_bytes(void) { return measure(); }

int32_t gpu_snapshot_write(uint8_t* buffer)
{
    if (!buffer) return 0;
    PstWriter w = pst_writer(buffer, measure());
    return serialise(&w, g_gpu);
}

//---- validation -----------------------------------------------------------------------------------

// Every value of the register file stays inside what the GP0 and GP1 paths
// can leave there: each field masked to its width as the port stores it, the
// transfers inside VRAM with their counters inside their rectangles, and the
// command collector's counts matching its command. The stream and scan-out
// code index VRAM, the upload staging buffer and the command buffer from
// these values without re-checking them, so a value outside is refused here.
static bool at_most(uint32_t v, uint32_t max) { return v <= max; }
static bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

static bool environment_valid(const GpuRegs& g)
{
    return at_most(g.texpage_x, 15) && at_most(g.texpage_y, 1) && at_most(g.semi_transparency, 3) &&
           at_most(g.texpage_colors, 3) && at_most(g.dither_enabled, 1) && at_most(g.draw_to_display, 1) &&
           at_most(g.texture_disable, 1) && at_most(g.texture_window_value, 0xFFFFF) &&
           at_most(g.set_mask_bit, 1) && at_most(g.check_mask_bit, 1) && at_most(g.draw_area_left, 1023) &&
           at_most(g.draw_area_top, 1023) && at_most(g.draw_area_right, 1023) && at_most(g.draw_area_bottom, 1023) &&
           within(g.draw_offset_x, -1024, 1023) && within(g.draw_offset_y, -1024, 1023);
}

static bool display_valid(const GpuRegs& g)
{
    return at_most(g.display_area_x, 1023) && at_most(g.display_area_y, 511) && at_most(g.h_display_x1, 0xFFF) &&
           at_most(g.h_display_x2, 0xFFF) && at_most(g.v_display_y1, 0x3FF) && at_most(g.v_display_y2, 0x3FF) &&
           at_most(g.hres1, 3) && at_most(g.hres2, 1) && at_most(g.vres, 1) && at_most(g.video_mode, 1) &&
           at_most(g.display_depth, 1) && at_most(g.vertical_interlace, 1) && at_most(g.reverse_flag, 1) &&
           at_most(g.display_disabled, 1) && at_most(g.dma_direction, 3) && at_most(g.irq1_flag, 1) &&
           at_most(g.lcf, 1) && at_most(g.interlace_field, 1) &&
           // 24-bit bookkeeping: an upload edge inside VRAM's width, a 10-bit height, a three-vblank hold.
           at_most(g.d24_upload_x1, 1024) && at_most(g.d24_prev_disp_h, 0x3FF) && at_most(g.d24_present_hold, 3);
}

// A transfer rectangle starts inside VRAM and is 1..1024 x 1..512 once a
// command has set it (0 x 0 before the first); its column and row never pass
// its size, and while it runs they point inside it.
static bool rect_valid(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t col, uint32_t row, bool running)
{
    if (x > 1023 || y > 511 || w > 1024 || h > 512 || (w == 0) != (h == 0)) return false;
    if (running) return w != 0 && col < w && row < h;
    return (col < w || col == 0) && row <= h;
}

static bool port_valid(const GpuRegs& g)
{
    if (g.gp0_state > 4) return false;
    // Collecting: the count belongs to the command in word 0 and is not reached
    // yet. Otherwise the last command's count stands complete (0 after a reset).
    if (g.gp0_state == 1) {
        const int32_t need = gp0_command_word_count(g.gp0_cmd_buf[0] >> 24);
        if (need < 2 || g.gp0_words_needed != static_cast<uint32_t>(need) || g.gp0_words_collected < 1 ||
            g.gp0_words_collected >= g.gp0_words_needed)
            return false;
    } else if (g.gp0_words_needed > 12 || g.gp0_words_collected != g.gp0_words_needed) {
        return false;
    }

    // CPU-to-VRAM: every word streams two pixels, so the pixels already placed
    // are twice the words taken; the last word (the one that completes the
    // rectangle) is still to come.
    const bool streaming = g.gp0_state == 2;
    if (!rect_valid(g.vram_write_x, g.vram_write_y, g.vram_write_w, g.vram_write_h, g.vram_write_col,
                    g.vram_write_row, streaming))
        return false;
    if (streaming) {
        const uint32_t words = (g.vram_write_w * g.vram_write_h + 1) / 2;
        const uint32_t placed = g.vram_write_row * g.vram_write_w + g.vram_write_col;
        if (g.vram_write_remaining < 1 || g.vram_write_remaining > words ||
            placed != 2 * (words - g.vram_write_remaining))
            return false;
    } else if (g.vram_write_remaining != 0) {
        return false;
    }

    if (g.vram_read_active > 1 || !rect_valid(g.vram_read_x, g.vram_read_y, g.vram_read_w, g.vram_read_h,
                                              g.vram_read_col, g.vram_read_row, g.vram_read_active != 0))
        return false;

    // Polylines: a pen inside the offset vertex range, 15-bit colours, and the
    // vertex/colour phase of the mono (0..2) or shaded (0..3) walk.
    return at_most(g.polyline_has_prev, g.gp0_state == 3 ? 2 : 3) && at_most(g.polyline_color, 0x7FFF) &&
           at_most(g.polyline_prev_c, 0x7FFF) && at_most(g.polyline_semi_trans, 1) &&
           within(g.polyline_prev_x, -2048, 2046) && within(g.polyline_prev_y, -2048, 2046);
}

static bool regs_valid(const GpuRegs& g) { return environment_valid(g) && display_valid(g) && port_valid(g); }

// What the backend and the widescreen layer derive from the drawing
// environment, re-applied after the registers change under them.
static void reapply_environment(const GpuRegs& g)
{
    gr_set_texture_window(g.texture_window_value);
    gr_set_draw_area(static_cast<int32_t>(g.draw_area_left), static_cast<int32_t>(g.draw_area_top),
                     static_cast<int32_t>(g.draw_area_right), static_cast<int32_t>(g.draw_area_bottom));
    gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
    gr_set_mask_bits(static_cast<int32_t>(g.set_mask_bit), static_cast<int32_t>(g.check_mask_bit));
    gr_set_dither(static_cast<int32_t>(g.dither_enabled));
}

// Decodes the whole payload into next and checks it; nothing live changes.
static bool parse_checked(const uint8_t* buffer, uint32_t size, GpuRegs& next)
{
    if (!buffer || size != measure()) return false;
    next = g_gpu;
    PstReader r = pst_reader(buffer, size);
    uint32_t hold_raw = 0;
    // Bits above the layout bit are never set, whichever layout wrote the word.
    return parse(&r, next, &hold_raw) && (hold_raw >> 10) == 0 && regs_valid(next);
}

int32_t gpu_snapshot_validate(const uint8_t* buffer, uint32_t size, char* why, size_t why_cap)
{
    GpuRegs next;
    if (parse_checked(buffer, size, next)) return 1;
    if (why == nullptr || why_cap == 0) return 0;
    // The same steps again, to say which group of registers broke its rule.
    const char* what;
    uint32_t hold_raw = 0;
    next = g_gpu;
    PstReader r = buffer != nullptr ? pst_reader(buffer, size) : PstReader{};
    if (buffer == nullptr || size != measure()) what = "a register file of another length";
    else if (!parse(&r, next, &hold_raw)) what = "cut short";
    else if ((hold_raw >> 10) != 0) what = "24-bit hold word with bits above the layout bit";
    else if (!environment_valid(next)) what = "drawing environment (texture page, window, area or offset) out of range";
    else if (!display_valid(next)) what = "display registers (area, ranges, modes or 24-bit hold) out of range";
    else what = "GP0 port state (command collector, VRAM transfer or polyline) the ports never leave";
    std::snprintf(why, why_cap, "%s", what);
    return 0;
}

int32_t gpu_snapshot_read(const uint8_t* buffer, uint32_t size)
{
    GpuRegs next;
    if (!parse_checked(buffer, size, next)) return 0;

    g_gpu = next;
    const GpuRegs& g = g_gpu;
    psx_video_timing_set_pal(static_cast<int32_t>(g.video_mode));
    gpu_ws_reset_frame_state();
    gpu_ws_reset_scene_hold();
    gpu_ws_clear_background_tags_used();
    reapply_environment(g);
    gr_vram_upload_set_open(g.gp0_state == 2 ? 1 : 0);
    ws_nw_sync_target();
    return 1;
}

//---- co-simulation -----------------------------------------------------------------------------------

uint32_t gpu_cosim_snapshot_bytes(void) { return measure(); }

int32_t gpu_cosim_snapshot_write(uint8_t* buffer)
{
    PstWriter w = pst_writer(buffer, buffer ? measure() : 0);
    return serialise(&w, g_gpu);
}

// Appends formatted text; false once the buffer is full (the text stays terminated).
static bool append(char* text, uint32_t size, uint32_t* used, bool* failed, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

static bool append(char* text, uint32_t size, uint32_t* used, bool* failed, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text + *used, size - *used, fmt, ap);
    va_end(ap);
    if (n < 0) {
        *failed = true;
        return false;
    }
    if (static_cast<uint32_t>(n) >= size - *used) {
        *used = size - 1;
        return false;
    }
    *used += static_cast<uint32_t>(n);
    return true;
}

void gpu_cosim_dump(char* text, uint32_t size)
{
    if (!text || size == 0) return;
    text[0] = '\0';
    uint32_t used = 0;
    bool failed = false;
    const GpuRegs& g = g_gpu;
    bool room = true;
    for (const SnapField& f : k_head) {
        room = append(text, size, &used, &failed, " %s %llx", f.name,
                      static_cast<unsigned long long>(field_get(g, f)));
        if (!room) break;
    }
    for (int i = 0; room && i < 16; i++)
        room = append(text, size, &used, &failed, " gp0_cmd_buf%d %08x", i, g.gp0_cmd_buf[i]);
    for (const SnapField& f : k_tail) {
        if (!room) break;
        room = append(text, size, &used, &failed, " %s %llx", f.name,
                      static_cast<unsigned long long>(field_get(g, f)));
    }
    if (room) append(text, size, &used, &failed, "%s", "\n");
    if (failed) text[0] = '\0';
}

//---- render-pass checkpoint ----------------------------------------------------------------------------

// The widescreen layer's per-frame state that a speculative pass may change.
// The tag tables, the roles, the last sprite tag and the UI prepass are held
// by the layer's own checkpoint functions.
struct PassPresentation {
    // background state
    int32_t s_bg_phase_frame, s_bg_phase_over;
    // scene state
    uint8_t ws_scene_latch[16];
    int32_t ws_ovh_prev, ws_ovh_count, ws_ovh_frame, ws_gte_prev_verts, ws_gte_count, ws_gte_frame;
    int32_t ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp, ws_last_ovh_stamp, ws_sust_ovh_stamp;
    uint8_t s_ws_scene_hold[16];
    int32_t s_ws_fmv_frame_cache, s_ws_fmv_cached;
};

static uint8_t  s_pass_regs[512];
static uint32_t s_pass_regs_len;   // 0 = no checkpoint held
static uint32_t s_pass_poll_count;
static uint32_t s_pass_doff_cnt;
static int32_t  s_pass_doff_min, s_pass_doff_max;
static GpuSplitTrace s_pass_split_this;
static PassPresentation s_pass_presentation;

int32_t gpu_pass_checkpoint_save(void)
{
    const uint32_t n = measure();
    if (n > sizeof s_pass_regs) return 0;
    PstWriter w = pst_writer(s_pass_regs, n);
    if (!serialise(&w, g_gpu)) return 0;
    if (!ws_tags_checkpoint_save() || !ws_autoui_checkpoint_save()) return 0;
    s_pass_regs_len = n;
    s_pass_poll_count = g_gpu.gpustat_poll_count;
    s_pass_doff_cnt = g_gpu.draw_offset_stat_count;
    s_pass_doff_min = g_gpu.draw_offset_stat_min;
    s_pass_doff_max = g_gpu.draw_offset_stat_max;
    s_pass_split_this = gpu_split_trace_this;

    PassPresentation& p = s_pass_presentation;
    p.s_bg_phase_frame = s_bg_phase_frame;
    p.s_bg_phase_over = s_bg_phase_over;
    std::memcpy(p.ws_scene_latch, ws_scene_latch, sizeof p.ws_scene_latch);
    p.ws_ovh_prev = ws_ovh_prev, p.ws_ovh_count = ws_ovh_count, p.ws_ovh_frame = ws_ovh_frame;
    p.ws_gte_prev_verts = ws_gte_prev_verts, p.ws_gte_count = ws_gte_count, p.ws_gte_frame = ws_gte_frame;
    p.ws_last_gte_stamp = ws_last_gte_stamp;
    p.ws_last_world3d_stamp = ws_last_world3d_stamp, p.ws_sust_world3d_stamp = ws_sust_world3d_stamp;
    p.ws_last_ovh_stamp = ws_last_ovh_stamp, p.ws_sust_ovh_stamp = ws_sust_ovh_stamp;
    std::memcpy(p.s_ws_scene_hold, s_ws_scene_hold, sizeof p.s_ws_scene_hold);
    p.s_ws_fmv_frame_cache = s_ws_fmv_frame_cache;
    p.s_ws_fmv_cached = s_ws_fmv_cached;
    return 1;
}

void gpu_pass_scene_transfer(void)
{
    const PassPresentation& p = s_pass_presentation;
    std::memcpy(ws_scene_latch, p.ws_scene_latch, sizeof ws_scene_latch);
    ws_ovh_prev = p.ws_ovh_prev, ws_ovh_count = p.ws_ovh_count, ws_ovh_frame = p.ws_ovh_frame;
    ws_gte_prev_verts = p.ws_gte_prev_verts, ws_gte_count = p.ws_gte_count, ws_gte_frame = p.ws_gte_frame;
    ws_last_gte_stamp = p.ws_last_gte_stamp;
    ws_last_world3d_stamp = p.ws_last_world3d_stamp, ws_sust_world3d_stamp = p.ws_sust_world3d_stamp;
    ws_last_ovh_stamp = p.ws_last_ovh_stamp, ws_sust_ovh_stamp = p.ws_sust_ovh_stamp;
    std::memcpy(s_ws_scene_hold, p.s_ws_scene_hold, sizeof s_ws_scene_hold);
    s_ws_fmv_frame_cache = p.s_ws_fmv_frame_cache;
    s_ws_fmv_cached = p.s_ws_fmv_cached;
}

void gpu_pass_checkpoint_restore(void)
{
    if (s_pass_regs_len == 0) return;
    PstReader r = pst_reader(s_pass_regs, s_pass_regs_len);
    parse(&r, g_gpu);   // written by the save: cannot be short
    g_gpu.gpustat_poll_count = s_pass_poll_count;
    g_gpu.draw_offset_stat_count = s_pass_doff_cnt;
    g_gpu.draw_offset_stat_min = s_pass_doff_min;
    g_gpu.draw_offset_stat_max = s_pass_doff_max;
    gpu_split_trace_this = s_pass_split_this;
    const PassPresentation& p = s_pass_presentation;
    ws_tags_checkpoint_restore();
    ws_autoui_checkpoint_restore();
    s_bg_phase_frame = p.s_bg_phase_frame;
    s_bg_phase_over = p.s_bg_phase_over;
    gpu_pass_scene_transfer();
    reapply_environment(g_gpu);
    ws_nw_sync_target();
    gpu_pass_scene_transfer();   // the sync may have moved the scene state on
    s_pass_regs_len = 0;
}

uint64_t gpu_pass_state_hash(void)
{
    uint8_t buf[512];
    const uint32_t n = measure();
    if (n > sizeof buf) return 0;
    PstWriter w = pst_writer(buf, n);
    if (!serialise(&w, g_gpu)) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < n; i++) h = (h ^ buf[i]) * 0x100000001B3ull;
    return (h ^ g_gpu.gpustat_poll_count) * 0x100000001B3ull;
}
