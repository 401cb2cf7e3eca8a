// gl_rt_exec.cpp - the render thread's side of the recorded commands: the
// executor that runs each ring record through the "opengl" table, the stale
// present drop, the context callback, what a guest frame cost the render
// thread, and the emulation thread's frame boundary that hands the context
// over or takes it back.
//
// Design notes
//  (1) The executor is one table dispatch per record; it never allocates.
//  (2) A lagging render thread shows at most every second present and never
//      drops two in a row; drawing commands and frame boundaries are never
//      dropped, so VRAM stays exact however far behind it is.
//  (3) A frame's cost is the render thread's busy time between two frame
//      boundaries (opcode 37) minus swaps, waiting for records and paused
//      time; with GPU time queries the larger of CPU and GPU time counts.
//      Queries are collected up to 8 frames later, so nothing stalls. A
//      frame during which the context left the render thread is dropped
//      with every pending query.
// Sections: state, the executor, presents, measurement,
// context callback, eligibility and the frame boundary.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_thread.h>

#include "gl_internal.h"
#include "gl_rt.h"
#include "gl_wide.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_sw_renderer.h"
#include "psx_hd_textures.h"
#include "psx_netplay.h"
#include "psx_openxr.h"
#include "psx_render_thread.h"

//---- state ---------------------------------------------------------------------------------------------
std::atomic<uint64_t> s_rth_presents_stale;
int32_t s_rth_skipped_last;                     // render thread: the previous present was dropped
int32_t s_dyn_rth_disp[5];                      // display disabled, x, y, w, h recorded with opcode 36
// Raised just before the dyn_apply call of a scale step and lowered right after it, so the
// recorded display values count for that one call.
int32_t s_dyn_rth_disp_valid;

std::atomic<int32_t> s_rthf_want;               // a measurement was asked for
int32_t  s_rthf_qok = -1;                       // GPU timer: -1 undecided, 0 none, 1 available
static GLuint   s_rthf_q[32];                   // 8 slots of 4 segment queries
// Segments begun in each slot, 1 to 4. A frame starts with one, and a pause followed by a resume
// adds another.
static int32_t  s_rthf_nseg[8];
// A frame's CPU time waits here until its GPU result arrives, so both can be added to the totals
// together.
static uint64_t s_rthf_slot_cpu[8];
// Free-running counters: head & 7 is the slot of the frame being measured, and head - tail is the
// number of closed frames whose GPU result is still pending. Unsigned subtraction keeps that right
// when the counters wrap.
static uint32_t s_rthf_head, s_rthf_tail;
int32_t  s_rthf_open;
// Taint marks the open frame's time as unusable, and rthf_close then drops it. has_q says that the
// open frame owns a query slot, so its query has to be ended.
static int32_t  s_rthf_taint, s_rthf_has_q;
// Readings of the clock, the idle total and the swap total at the frame's start; the cost is
// worked out from the differences at its end.
static uint64_t s_rthf_t0, s_rthf_idle0, s_rthf_swap0;
static int32_t  s_rthf_paused;                  // a generated frame is being drawn
static uint64_t s_rthf_pause_t, s_rthf_pause_swap;
uint64_t s_rthf_excl;
// A running total that is not reset per frame; the code here uses differences between two readings
// of it.
std::atomic<uint64_t> s_rthf_swap_ns;
static std::atomic<uint64_t> s_rthf_frames, s_rthf_cost_ns, s_rthf_cpu_ns, s_rthf_gpu_ns, s_rthf_gpu_frames,
    s_rthf_dropped;

//---- the executor --------------------------------------------------------------------------------------

template <typename T>
static T arg(const void* payload)
{
    // Copying the bytes avoids alignment and aliasing trouble with the raw payload. Nothing is
    // checked here, so the caller must know that the payload holds at least sizeof(T) bytes.
    T v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

static void rth_present(int op, const void* payload, uint32_t bytes);
static void rthf_open(void);
static void rthf_close(void);

// Gets no byte count: gl_rth_exec has already compared the payload with k_min_bytes before it
// calls this.
static void exec_draw(int op, const void* p)
{
    const GpuRenderBackend& b = GL_BACKEND;
    switch (op) {
    case GL_RTH_FLAT_TRI: {
        const auto a = arg<GlRthFlatTri>(p);
        b.draw_flat_triangle(a.x0, a.y0, a.x1, a.y1, a.x2, a.y2, static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_GOURAUD_TRI: {
        const auto a = arg<GlRthGouraudTri>(p);
        b.draw_gouraud_triangle(a.x0, a.y0, static_cast<uint16_t>(a.c0), a.x1, a.y1, static_cast<uint16_t>(a.c1),
                                a.x2, a.y2, static_cast<uint16_t>(a.c2));
        break;
    }
    case GL_RTH_TEX_TRI: {
        const auto a = arg<GlRthTexTri>(p);
        b.draw_textured_triangle(a.x0, a.y0, a.u0, a.v0, a.x1, a.y1, a.u1, a.v1, a.x2, a.y2, a.u2, a.v2,
                                 static_cast<int32_t>(a.clut_x), static_cast<int32_t>(a.clut_y), a.tpage);
        break;
    }
    case GL_RTH_SHADED_TEX_TRI: {
        const auto a = arg<GlRthShadedTexTri>(p);
        b.draw_shaded_textured_triangle(a.x0, a.y0, a.u0, a.v0, a.c0, a.x1, a.y1, a.u1, a.v1, a.c1, a.x2, a.y2, a.u2,
                                        a.v2, a.c2, static_cast<int32_t>(a.clut_x), static_cast<int32_t>(a.clut_y),
                                        a.tpage, a.raw);
        break;
    }
    case GL_RTH_FLAT_RECT: {
        const auto a = arg<GlRthFlatRect>(p);
        b.draw_flat_rect(a.x, a.y, a.w, a.h, static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_TEX_RECT: {
        const auto a = arg<GlRthTexRect>(p);
        b.draw_textured_rect(a.x, a.y, a.w, a.h, a.u, a.v, static_cast<int32_t>(a.clut_x),
                             static_cast<int32_t>(a.clut_y), a.tpage);
        break;
    }
    case GL_RTH_TEX_RECT_SCALED: {
        const auto a = arg<GlRthTexRectScaled>(p);
        b.draw_textured_rect_scaled(a.x, a.y, a.w, a.h, a.u0, a.v0, a.u1, a.v1, static_cast<int32_t>(a.clut_x),
                                    static_cast<int32_t>(a.clut_y), a.tpage);
        break;
    }
    case GL_RTH_LINE: {
        const auto a = arg<GlRthLine>(p);
        b.draw_line(a.x0, a.y0, a.x1, a.y1, static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_SHADED_LINE: {
        const auto a = arg<GlRthShadedLine>(p);
        b.draw_shaded_line(a.x0, a.y0, static_cast<uint16_t>(a.c0), a.x1, a.y1, static_cast<uint16_t>(a.c1));
        break;
    }
    case GL_RTH_PROJECTED_TRI: {
        const auto a = arg<GlRthProjectedTri>(p);
        // Goes straight to the renderer function instead of through the GL_BACKEND table. It still
        // counts as a drawing command for gl_rth_exec and fg_step, although its opcode lies
        // outside the flat-triangle to shaded-line range.
        gl_renderer_draw_projected_triangle(a.v[0], a.v[1], a.v[2], a.page, static_cast<int32_t>(a.pal_x),
                                            static_cast<int32_t>(a.pal_y), a.raw, a.semi_mode, a.correct);
        break;
    }
    default: break;
    }
}

static void exec_state(int op, const void* p, uint32_t bytes)
{
    const GpuRenderBackend& b = GL_BACKEND;
    switch (op) {
    case GL_RTH_SEMI: { const auto a = arg<GlRthSemi>(p); b.set_semi_transparency(a.enable, a.mode); break; }
    case GL_RTH_MASK: { const auto a = arg<GlRthMask>(p); b.set_mask_bits(a.set_bit, a.check_bit); break; }
    case GL_RTH_TEXWIN: b.set_texture_window(arg<GlRthTexWin>(p).word); break;
    case GL_RTH_MODULATION: {
        const auto a = arg<GlRthModulation>(p);
        b.set_color_modulation(a.r, a.g, a.b, a.raw);
        break;
    }
    case GL_RTH_PRECISE: {
        const auto a = arg<GlRthPrecise>(p);
        b.set_precise_triangle(a.enable, a.x0, a.y0, a.x1, a.y1, a.x2, a.y2);
        break;
    }
    case GL_RTH_PERSPECTIVE: {
        const auto a = arg<GlRthPerspective>(p);
        b.set_perspective_triangle(a.enable, a.q0, a.q1, a.q2);
        break;
    }
    case GL_RTH_FILL: {
        const auto a = arg<GlRthFill>(p);
        b.fill_rect(a.x, a.y, a.w, a.h, static_cast<uint16_t>(a.colour));   // refused writes are skipped inside
        break;
    }
    case GL_RTH_COPY: { const auto a = arg<GlRthCopy>(p); b.copy_rect(a.sx, a.sy, a.dx, a.dy, a.w, a.h); break; }
    case GL_RTH_VRAM_WRITE: {
        const auto a = arg<GlRthVramWrite>(p);
        b.vram_write(a.x, a.y, static_cast<uint16_t>(a.value));
        break;
    }
    case GL_RTH_VRAM_IN: {
        const auto a = arg<GlRthVramIn>(p);
        // The sizes are widened to 64 bits before multiplying, so a large rectangle cannot wrap to
        // a small byte count. A 64 x 32 upload needs the 16-byte head plus 2 * 64 * 32 = 4096
        // bytes, 4112 in total.
        const bool px = a.w > 0 && a.h > 0 &&
                        bytes >= sizeof a + 2ull * static_cast<uint64_t>(a.w) * static_cast<uint64_t>(a.h);
        // A zero or negative size is not skipped here; it reaches vram_transfer_in with a null
        // pixel pointer.
        if (a.w > 0 && a.h > 0 && !px) break;   // a record that does not hold its pixels is not trusted
        // The record is 16-byte aligned and its head 16 bytes, so the pixels are 2-byte aligned.
        b.vram_transfer_in(a.x, a.y, a.w, a.h,
                           px ? reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(p) + sizeof a) : nullptr);
        break;
    }
    case GL_RTH_DRAW_AREA: { const auto a = arg<GlRthDrawArea>(p); b.set_draw_area(a.x1, a.y1, a.x2, a.y2); break; }
    case GL_RTH_DRAW_OFFSET: { const auto a = arg<GlRthDrawOffset>(p); b.set_draw_offset(a.x, a.y); break; }
    case GL_RTH_WIDE_CONFIGURE: {
        const auto a = arg<GlRthWideConfigure>(p);
        if (s_raster_ok) b.wide_configure(a.width, a.offset);
        break;
    }
    case GL_RTH_WIDE_VIEW: {
        const auto a = arg<GlRthWideView>(p);
        b.wide_set_view(a.enabled, a.shift, a.pad_left, a.pad_right);
        break;
    }
    case GL_RTH_WIDE_TARGET:
        // Without a working raster path the target is not bound; the current wide target is set to
        // 0 instead, so the one from an earlier record does not stay selected.
        if (s_raster_ok) b.wide_set_target(arg<GlRthWideTarget>(p).base);
        else g_wide_cur = 0;
        break;
    case GL_RTH_WIDE_DISABLE: b.wide_disable_target(); break;
    case GL_RTH_WIDE_CLEAR: {
        const auto a = arg<GlRthWideClear>(p);
        b.wide_clear(a.base, a.y, a.height, static_cast<uint16_t>(a.colour));
        break;
    }
    case GL_RTH_WIDE_MARGINS: {
        const auto a = arg<GlRthWideMargins>(p);
        b.wide_clear_margins(a.base, a.y, a.height, static_cast<uint16_t>(a.colour), a.sides);
        break;
    }
    case GL_RTH_WIDE_RECOVERY: gl_renderer_note_wide_triangle_recovery(arg<GlRthWord>(p).value); break;
    case GL_RTH_INTERP_SUSPENDED: gl_renderer_set_interpolation_suspended(arg<GlRthWord>(p).value); break;
    case GL_RTH_WS_MODE: {
        const auto a = arg<GlRthWsMode>(p);
        // These are plain variables on the render thread's side, changed in record order, so draws
        // recorded before this command still run with the old values.
        s_rths_flat_bd = a.flat_bd;
        s_rths_vp_w = a.vp_w;
        s_rths_bg_full = a.bg_full;
        break;
    }
    case GL_RTH_FBO_PEEK: {
        const auto a = arg<GlRthFboPeek>(p);
        // The record carries the destination as an integer holding a pointer. The pixels are
        // written when the record runs, not when it was recorded, so that buffer must still exist
        // then.
        gl_renderer_fbo_peek(a.x, a.y, a.w, a.h, reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(a.dst)));
        break;
    }
    case GL_RTH_SCALE_STEP: {
        const auto a = arg<GlRthScaleStep>(p);
        // The display values are stored before dyn_apply runs, because they belong to the moment
        // of recording and the emulation thread may have moved on since.
        s_dyn_rth_disp[0] = a.disabled;
        s_dyn_rth_disp[1] = a.disp_x;
        s_dyn_rth_disp[2] = a.disp_y;
        s_dyn_rth_disp[3] = a.disp_w;
        s_dyn_rth_disp[4] = a.disp_h;
        s_dyn_rth_disp_valid = 1;
        dyn_apply(a.scale);
        s_dyn_rth_disp_valid = 0;
        break;
    }
    case GL_RTH_DEPTH_TRI: { const auto a = arg<GlRthDepth>(p); b.set_depth_triangle(a.enable, a.z0, a.z1, a.z2); break; }
    case GL_RTH_HD_NOTE: {
        const auto a = arg<GlRthHdNote>(p);
        rth_hd_note_apply(a.kind, a.a, a.b, a.c, a.d, a.e, a.f);
        break;
    }
    case GL_RTH_DITHER: b.set_dither(arg<GlRthWord>(p).value != 0); break;
    case GL_RTH_WIDE_FEEDBACK: {
        const auto a = arg<GlRthWideFeedback>(p);
        b.wide_feedback_rect(a.src_base, a.sx, a.sy, a.dx, a.dy, a.w, a.h, a.r, a.g, a.b, a.raw, a.blend);
        break;
    }
    default: break;
    }
}

// Bytes each opcode's payload must at least hold; 0 = no such opcode here.
static const uint16_t k_min_bytes[GL_RTH_OP_MAX + 1] = {
    0,  sizeof(GlRthSemi), sizeof(GlRthMask), sizeof(GlRthTexWin), sizeof(GlRthModulation), sizeof(GlRthPrecise),
    sizeof(GlRthPerspective), sizeof(GlRthFill), sizeof(GlRthCopy), sizeof(GlRthFlatTri), sizeof(GlRthGouraudTri),
    sizeof(GlRthTexTri), sizeof(GlRthShadedTexTri), sizeof(GlRthFlatRect), sizeof(GlRthTexRect),
    sizeof(GlRthTexRectScaled), sizeof(GlRthLine), sizeof(GlRthShadedLine), sizeof(GlRthVramWrite),
    sizeof(GlRthVramIn), sizeof(GlRthDrawArea), sizeof(GlRthDrawOffset), sizeof(GlRthWideConfigure),
    sizeof(GlRthWideView), sizeof(GlRthWideTarget), sizeof(GlRthWideDisable), sizeof(GlRthWideClear),
    sizeof(GlRthWideMargins), sizeof(GlRthProjectedTri), sizeof(GlRthWord), sizeof(GlRthWord),
    sizeof(GlRthPresent), sizeof(GlRthPresent), sizeof(GlRthWsMode), sizeof(GlRthFboPeek), 0,
    sizeof(GlRthScaleStep), sizeof(GlRthWord), 0, sizeof(GlRthDepth), sizeof(GlRthHdNote), sizeof(GlRthWord),
    sizeof(GlRthWideFeedback),
};

//---- frame generation's recording step -----------------------------------------------------------------

static uint32_t uv_word(int32_t u, int32_t v) { return (static_cast<uint32_t>(u) & 0xFFFFu) | static_cast<uint32_t>(v) << 16; }

// Hands one command to the primitive lists before it runs: the command, the
// point that selects its display buffer (a fill's own corner, a draw's
// drawing-area corner), the precise positions and depths the next triangle
// takes, and for each triangle its vertices, appearance hash and area.
static void fg_step(int op, int16_t flags, const void* p, uint32_t size)
{
    // -1, -1 stands for a command that has no point to select a display buffer by.
    int32_t px = -1, py = -1;
    if (op == GL_RTH_FILL) {
        const auto a = arg<GlRthFill>(p);
        px = a.x;
        py = a.y;
    } else if ((op >= GL_RTH_FLAT_TRI && op <= GL_RTH_SHADED_LINE) || op == GL_RTH_PROJECTED_TRI) {
        // The drawing area is read as it stands now. That is the right one because fg_step runs in
        // record order, after earlier area commands were executed and before this draw is.
        px = s_area_x1;
        py = s_area_y1;
    }
    // The command is recorded before its triangle is worked out; the returned value ties the
    // triangle to it in fg_record_triangle below.
    const int32_t cmd = fg_record(op, static_cast<uint16_t>(flags), p, size, px, py);
    if (op == GL_RTH_PRECISE) {
        const auto a = arg<GlRthPrecise>(p);
        const int32_t xy[6] = {a.x0, a.y0, a.x1, a.y1, a.x2, a.y2};
        // Precise positions and depths arrive in records of their own, ahead of the triangle that
        // uses them, so they are noted here and no triangle is recorded.
        fg_note_precise(a.enable, xy);
        return;
    }
    if (op == GL_RTH_DEPTH_TRI) {
        const auto a = arg<GlRthDepth>(p);
        const float z[3] = {a.z0, a.z1, a.z2};
        fg_note_depths(a.enable, z);
        return;
    }
    float x[3], y[3];
    // Words that describe the appearance. Eight is the exact maximum, reached by shaded textured
    // and projected triangles; a longer description needs a larger array.
    uint32_t w[8];
    int n = 0;
    switch (op) {
    case GL_RTH_FLAT_TRI: {
        const auto a = arg<GlRthFlatTri>(p);
        const float xs[3] = {float(a.x0), float(a.x1), float(a.x2)}, ys[3] = {float(a.y0), float(a.y1), float(a.y2)};
        std::memcpy(x, xs, sizeof x), std::memcpy(y, ys, sizeof y);
        w[n++] = static_cast<uint32_t>(op);
        w[n++] = a.colour;
        break;
    }
    case GL_RTH_GOURAUD_TRI: {
        const auto a = arg<GlRthGouraudTri>(p);
        const float xs[3] = {float(a.x0), float(a.x1), float(a.x2)}, ys[3] = {float(a.y0), float(a.y1), float(a.y2)};
        std::memcpy(x, xs, sizeof x), std::memcpy(y, ys, sizeof y);
        // The hash covers the opcode alone: the corner colours are left out, so two gouraud
        // triangles with different shading get the same hash.
        w[n++] = static_cast<uint32_t>(op);
        break;
    }
    case GL_RTH_TEX_TRI: {
        const auto a = arg<GlRthTexTri>(p);
        const float xs[3] = {float(a.x0), float(a.x1), float(a.x2)}, ys[3] = {float(a.y0), float(a.y1), float(a.y2)};
        std::memcpy(x, xs, sizeof x), std::memcpy(y, ys, sizeof y);
        // Texture coordinates, opcode, palette position and page go into the hash but vertex
        // positions do not, so a triangle that moves between frames keeps its hash.
        const uint32_t t[7] = {uv_word(a.u0, a.v0), uv_word(a.u1, a.v1), uv_word(a.u2, a.v2), static_cast<uint32_t>(op),
                               a.clut_x, a.clut_y, a.tpage};
        std::memcpy(w, t, sizeof t);
        n = 7;
        break;
    }
    case GL_RTH_SHADED_TEX_TRI: {
        const auto a = arg<GlRthShadedTexTri>(p);
        const float xs[3] = {float(a.x0), float(a.x1), float(a.x2)}, ys[3] = {float(a.y0), float(a.y1), float(a.y2)};
        std::memcpy(x, xs, sizeof x), std::memcpy(y, ys, sizeof y);
        const uint32_t t[8] = {uv_word(a.u0, a.v0), uv_word(a.u1, a.v1), uv_word(a.u2, a.v2), static_cast<uint32_t>(op),
                               a.clut_x, a.clut_y, a.tpage, static_cast<uint32_t>(a.raw)};
        std::memcpy(w, t, sizeof t);
        n = 8;
        break;
    }
    case GL_RTH_PROJECTED_TRI: {   // vertices x, y, z, u, v, r, g, b
        const auto a = arg<GlRthProjectedTri>(p);
        for (int v = 0; v < 3; v++) {
            x[v] = static_cast<float>(a.v[v][0]);
            y[v] = static_cast<float>(a.v[v][1]);
            // Texture coordinates are fractional here, so they are hashed in sixteenths, rounded
            // down: u = 10.3 gives 164.8 and is stored as 164. Differences within one sixteenth
            // step do not change the hash.
            w[v] = uv_word(static_cast<int32_t>(std::floor(16.0 * a.v[v][3])),
                           static_cast<int32_t>(std::floor(16.0 * a.v[v][4])));
        }
        const uint32_t t[5] = {static_cast<uint32_t>(op), a.page, a.pal_x, a.pal_y, static_cast<uint32_t>(a.raw)};
        // The three coordinate words were filled by the loop, so these five follow at index 3 and
        // fill the array.
        std::memcpy(w + 3, t, sizeof t);
        n = 8;
        break;
    }
    // Rectangles, lines, fills and state changes are in the command list by now but add no
    // triangle.
    default: return;
    }
    const int32_t area[4] = {s_area_x1, s_area_y1, s_area_x2, s_area_y2};
    fg_record_triangle(cmd, fg_hash(2166136261u, w, n), x, y, area);
}

// Runs one record: it sets the classification for the draw, opens or closes the cost measurement,
// offers the command to frame generation, then executes it. An unknown opcode or a payload that is
// too short is skipped without an error.
void gl_rth_exec(void*, const RtRecordHeader* h, const void* payload)
{
    GL_OWNER_CHECK();
    const int op = h->op;
    s_rthx_prim = h->flags & GL_RTH_F_CLASSIFIED;
    // The tag and the two backdrop bits count only together with the classified flag; without it
    // both are forced to 0, whatever the other flag bits hold.
    s_rthx_tagged = s_rthx_prim && (h->flags & GL_RTH_F_TAGGED) ? 1 : 0;
    s_rthx_backdrop = s_rthx_prim ? (h->flags >> GL_RTH_F_BACKDROP_SHIFT) & 3 : 0;
    // The boundary returns before the opening test below, so it does not start the next frame
    // itself. The first record after it does, and the wait between the two is outside the
    // measurement.
    if (op == GL_RTH_FRAME_BOUNDARY) {
        if (s_rthf_open) rthf_close();
        s_rthx_prim = 0;
        return;
    }
    const bool fg = s_fg_on != 0;   // the lists record while frame generation is on
    if (!s_rthf_open && (s_rthf_want.load(std::memory_order_relaxed) || fg)) rthf_open();
    // The opcode range is tested before the table is indexed. GL_RTH_FG_SOURCE has its own size
    // test because it is meant for the lists and not for the executor.
    if (fg && op > 0 && op <= GL_RTH_OP_MAX &&
        (op == GL_RTH_FG_SOURCE ? h->payload_size >= sizeof(GlRthFgSource)
                                : k_min_bytes[op] != 0 && h->payload_size >= k_min_bytes[op]))
        fg_step(op, h->flags, payload, h->payload_size);
    // Same bounds again, now without the exception for GL_RTH_FG_SOURCE. Passing this test is what
    // lets exec_draw and exec_state read their structures without checks of their own.
    if (op > 0 && op <= GL_RTH_OP_MAX && k_min_bytes[op] != 0 && h->payload_size >= k_min_bytes[op]) {
        if (op == GL_RTH_PRESENT_VRAM || op == GL_RTH_PRESENT_WIDE) rth_present(op, payload, h->payload_size);
        else if ((op >= GL_RTH_FLAT_TRI && op <= GL_RTH_SHADED_LINE) || op == GL_RTH_PROJECTED_TRI)
            exec_draw(op, payload);
        else exec_state(op, payload, h->payload_size);
    }
    // The classification ends with its record, so it cannot carry over to GL work done between
    // records.
    s_rthx_prim = 0;
}

//---- presents ------------------------------------------------------------------------------------------

void rth_overlays_set(const void* payload)
{
    // Points s_rth_ov at the overlay pixels inside the record without copying them, so the
    // pointers last no longer than the payload. Sizes are not checked here; rth_present does that
    // before it passes a payload on.
    const GlRthPresent head = arg<GlRthPresent>(payload);
    // Starting from an empty value leaves overlays whose mask bit is clear with a null pointer and
    // zero size.
    s_rth_ov = GlRthOverlays{};
    s_rth_ov.active = 1;
    s_rth_ov.first_word = head.osd_needs_present;
    s_rth_ov.slide = head.rewind_slide;
    const uint8_t* at = static_cast<const uint8_t*>(payload) + sizeof head;
    for (int32_t i = 0; i < 4; i++) {
        // An absent overlay takes no space in the record. With mask 5 and overlay 0 at 100 x 20,
        // overlay 2 starts 4 * 100 * 20 = 8000 bytes after the head, and overlay 1 is skipped.
        if (!(head.overlay_mask & (1 << i))) continue;
        s_rth_ov.px[i] = reinterpret_cast<const uint32_t*>(at);
        s_rth_ov.w[i] = head.ov_w[i];
        s_rth_ov.h[i] = head.ov_h[i];
        at += 4u * static_cast<size_t>(head.ov_w[i]) * static_cast<size_t>(head.ov_h[i]);
    }
}

// Shows one present whatever the lag; the stale test is the caller's job. The overlays are set up
// first because the present functions run while they are active.
void rth_present_payload(int op, const void* payload)
{
    const GlRthPresent head = arg<GlRthPresent>(payload);
    rth_overlays_set(payload);
    const auto a = [&head](int32_t i) { return static_cast<int32_t>(head.args[i]); };
    if (op == GL_RTH_PRESENT_VRAM)
        present_vram_impl(a(0), a(1), a(2), a(3), a(4), a(5));
    else if (op == GL_RTH_PRESENT_WIDE)
        present_wide_fbo_impl(a(0), a(1), a(2), a(3));
    // A pending scale change is applied after the picture has been presented, so the present still
    // works at the old scale.
    dyn_apply_pending();
    // The overlay pointers lead into this record, so they are switched off before it is left.
    s_rth_ov.active = 0;
}

// With the render thread two or more frames behind, every second present is
// dropped, see (2).
int32_t rth_present_is_stale(int64_t frames_ahead)
{
    // With a steady lead of 2 the results run 1, 0, 1, 0: a dropped present sets the flag, which
    // forces the next one through and is then cleared. A lead of 0 or 1 shows each present.
    if (frames_ahead >= 2 && !s_rth_skipped_last) {
        s_rth_presents_stale.fetch_add(1, std::memory_order_relaxed);
        s_rth_skipped_last = 1;
        return 1;
    }
    s_rth_skipped_last = 0;
    return 0;
}

// A present whose overlays do not fit in its record is not trusted.
static void rth_present(int op, const void* payload, uint32_t bytes)
{
    const GlRthPresent head = arg<GlRthPresent>(payload);
    uint64_t need = sizeof head;
    for (int32_t i = 0; i < 4; i++) {
        if (!(head.overlay_mask & (1 << i))) continue;
        // One overlay with an empty or negative size discards the whole present. This also keeps
        // negative sizes from turning into huge values in the casts below.
        if (head.ov_w[i] < 1 || head.ov_h[i] < 1) return;
        need += 4ull * static_cast<uint64_t>(head.ov_w[i]) * static_cast<uint64_t>(head.ov_h[i]);
    }
    // Returning here leaves the stale counter and s_rth_skipped_last as they were, so a malformed
    // present does not affect which later one is dropped.
    if (need > bytes) return;
    if (s_fg_on) fg_present_step(op, payload, bytes);   // frame generation decides, and drops stale ones itself
    else if (!rth_present_is_stale(rt_frames_ahead())) rth_present_payload(op, payload);
}

//---- measurement ---------------------------------------------------------------------------------------

uint64_t rthf_cpu_ns(uint64_t t0, uint64_t now, uint64_t excl, uint64_t swap0, uint64_t swap, uint64_t idle0,
                     uint64_t idle)
{
    // Wall time less paused, swap and idle time. A frame from 1000 to 11000 with 2000 paused, 1000
    // of swaps and 3000 idle costs 10000 - 6000 = 4000.
    const uint64_t wall = now > t0 ? now - t0 : 0;
    const uint64_t off = excl + (swap > swap0 ? swap - swap0 : 0) + (idle > idle0 ? idle - idle0 : 0);
    // The parts are read at slightly different moments and may add up to more than the wall time,
    // so the result stops at 0 instead of wrapping to a huge unsigned value.
    return wall > off ? wall - off : 0;
}

// The timer is on by default: an unset variable or "1" keeps it, and a value that begins with 0
// turns it off.
int32_t rthf_gpu_timer_wanted(const char* env) { return env == nullptr || env[0] != '0' ? 1 : 0; }

// Moving average with a tenth of the weight on the new sample; the first sample is taken whole. An
// average of 0.010 followed by a sample of 0.020 gives 0.002 + 0.009 = 0.011.
static void ema(double* v, double sample) { *v = *v > 0.0 ? 0.1 * sample + 0.9 * *v : sample; }
// Smoothed CPU and GPU time of real frames, in seconds, while the totals above are in nanoseconds.
double s_fg_real_ema, s_fg_real_gpu_ema;

static void rthf_open(void)
{
    // Decided once per context, at the first measurement, because generating the queries needs a
    // current context. rthf_release sets it back to undecided.
    if (s_rthf_qok < 0) {
        s_rthf_qok = p_glGenQueries != nullptr && p_glBeginQuery != nullptr && p_glEndQuery != nullptr &&
                             p_glGetQueryObjectui64v != nullptr && rthf_gpu_timer_wanted(std::getenv("PSX_DYNRES_GPU_TIMER"))
                         ? 1
                         : 0;
        if (s_rthf_qok) p_glGenQueries(32, s_rthf_q);
    }
    s_rthf_open = 1;
    s_rthf_taint = 0;
    s_rthf_excl = 0;
    s_rthf_t0 = rt_now_ns();
    s_rthf_idle0 = rt_render_idle_ns();
    s_rthf_swap0 = s_rthf_swap_ns.load(std::memory_order_relaxed);
    s_rthf_has_q = 0;
    // With 8 frames still pending there is no free slot. This frame then goes without a query and
    // is measured by CPU time alone, so no unread result is overwritten.
    if (s_rthf_qok == 1 && s_rthf_head - s_rthf_tail <= 7) {
        s_rthf_has_q = 1;
        s_rthf_nseg[s_rthf_head & 7] = 1;
        p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[(s_rthf_head & 7) * 4]);
    }
}

static void rthf_collect(void)
{
    // Takes finished frames from the oldest on and stops at the first that is not ready; the rest
    // are tried again at a later frame's end.
    while (s_rthf_tail != s_rthf_head) {
        const uint32_t slot = s_rthf_tail & 7;
        GLuint64 avail = 0;
        // Asking about the last segment is enough, since it was issued after the others. Reading a
        // result that is not yet available would make the render thread wait for the GPU.
        p_glGetQueryObjectui64v(s_rthf_q[slot * 4 + s_rthf_nseg[slot] - 1], GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) break;
        uint64_t gpu = 0;
        for (int32_t i = 0; i < s_rthf_nseg[slot]; i++) {
            GLuint64 ns = 0;
            p_glGetQueryObjectui64v(s_rthf_q[slot * 4 + i], GL_QUERY_RESULT, &ns);
            gpu += ns;
        }
        const uint64_t cpu = s_rthf_slot_cpu[slot];
        s_rthf_cpu_ns += cpu;
        s_rthf_gpu_ns += gpu;
        s_rthf_gpu_frames += 1;
        // CPU and GPU work side by side, so the slower one sets the frame's cost: 4 ms of CPU and
        // 7 ms of GPU count as 7 ms, not 11.
        s_rthf_cost_ns += cpu > gpu ? cpu : gpu;
        s_rthf_frames += 1;
        ema(&s_fg_real_ema, static_cast<double>(cpu) * 1e-9);
        ema(&s_fg_real_gpu_ema, static_cast<double>(gpu) * 1e-9);
        // The slot is given back only after its results and CPU time have been read, because
        // rthf_open may reuse it from then on.
        s_rthf_tail++;
    }
}

static void rthf_close(void)
{
    s_rthf_open = 0;
    // Tainted by a context that left the render thread, or by too many pauses in one frame.
    if (s_rthf_taint) {
        if (s_rthf_has_q) {
            // The query is ended even though its result is unwanted: GL allows one active
            // GL_TIME_ELAPSED query at a time, so the next begin would fail.
            p_glEndQuery(GL_TIME_ELAPSED);
            s_rthf_head++;
            // Pulling the tail up to the head discards this frame and the earlier ones still
            // waiting for a result.
            s_rthf_tail = s_rthf_head;
        }
        s_rthf_dropped += 1;
        return;
    }
    const uint64_t cpu = rthf_cpu_ns(s_rthf_t0, rt_now_ns(), s_rthf_excl, s_rthf_swap0,
                                     s_rthf_swap_ns.load(std::memory_order_relaxed), s_rthf_idle0,
                                     rt_render_idle_ns());
    if (s_rthf_has_q) {
        p_glEndQuery(GL_TIME_ELAPSED);
        // Nothing is added to the totals yet; rthf_collect does that once the GPU time is known.
        s_rthf_slot_cpu[s_rthf_head & 7] = cpu;
        s_rthf_head++;
    } else {
        // Without a GPU time the CPU time stands as the cost. s_rthf_gpu_frames stays as it is, so
        // a GPU average must divide by that count and not by s_rthf_frames.
        s_rthf_cpu_ns += cpu;
        s_rthf_cost_ns += cpu;
        s_rthf_frames += 1;
        ema(&s_fg_real_ema, static_cast<double>(cpu) * 1e-9);
    }
    // Runs even when this frame had no query; otherwise, once all 8 slots were pending, none would
    // be freed again.
    if (s_rthf_qok == 1) rthf_collect();
}

// A generated frame's time is not the real frame's: the measurement pauses
// around it, and its GPU time continues in a new query segment.
void rthf_pause(void)
{
    // Does nothing without an open measurement or when already paused, so a second pause does not
    // move the start of the first.
    if (!s_rthf_open || s_rthf_paused) return;
    s_rthf_paused = 1;
    s_rthf_pause_t = rt_now_ns();
    s_rthf_pause_swap = s_rthf_swap_ns.load(std::memory_order_relaxed);
    // Elapsed-time queries cannot be suspended, so the segment ends here and rthf_resume begins
    // another.
    if (s_rthf_has_q) p_glEndQuery(GL_TIME_ELAPSED);
}

void rthf_resume(void)
{
    if (!s_rthf_paused) return;
    s_rthf_paused = 0;
    s_rthf_excl += rt_now_ns() - s_rthf_pause_t;
    // Swaps made during the pause already lie inside the excluded time. Moving the start reading
    // forward by them avoids subtracting them twice: a 5 ms pause with a 2 ms swap adds 5 to excl
    // and 2 to swap0.
    s_rthf_swap0 += s_rthf_swap_ns.load(std::memory_order_relaxed) - s_rthf_pause_swap;
    if (!s_rthf_has_q) return;
    const uint32_t slot = s_rthf_head & 7;
    // Four segments allow three pauses in a frame; the fourth resume ends up here.
    if (s_rthf_nseg[slot] >= 4) {   // out of segments: the last one is reused, the frame's time is lost
        s_rthf_taint = 1;
        // A query is begun all the same, so that the end call in rthf_pause or rthf_close has an
        // active one to match.
        p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot * 4 + 3]);
        return;
    }
    p_glBeginQuery(GL_TIME_ELAPSED, s_rthf_q[slot * 4 + s_rthf_nseg[slot]]);
    s_rthf_nseg[slot]++;
}

// Renderer shutdown: the time queries die with their context, so the next
// context's first measurement generates its own.
void rthf_release(void)
{
    // Only state tied to the context is reset; the running totals and smoothed times survive.
    std::memset(s_rthf_q, 0, sizeof s_rthf_q);
    std::memset(s_rthf_nseg, 0, sizeof s_rthf_nseg);
    s_rthf_qok = -1;
    s_rthf_head = s_rthf_tail = 0;
    s_rthf_open = 0;
    s_rthf_paused = 0;
}

// Takes effect with the next record the render thread runs. The totals are not cleared, so the
// cost over a span is the difference between two readings.
void gl_renderer_render_thread_measure(int32_t on) { s_rthf_want.exchange(on != 0 ? 1 : 0); }

// The counters are loaded one after another, not as one snapshot, so a frame that finishes
// meanwhile may show in some fields and not in others.
void gl_renderer_render_thread_costs(GlRenderThreadCosts* out)
{
    if (out == nullptr) return;
    out->frames = s_rthf_frames.load();
    out->cost_ns = s_rthf_cost_ns.load();
    out->cpu_ns = s_rthf_cpu_ns.load();
    out->gpu_ns = s_rthf_gpu_ns.load();
    out->gpu_frames = s_rthf_gpu_frames.load();
    out->dropped = s_rthf_dropped.load();
}

//---- context callback ----------------------------------------------------------------------------------

void gl_rth_ctx(void*, int32_t on)
{
    if (on) {
        SDL_GL_MakeCurrent(s_win, s_ctx);
        return;
    }
    // Must come before the release below, while the context is still current on this thread.
    if (rt_on_render_thread()) fg_context_leaving();   // a pending plan ends with its real frame
    if (p_glFlush != nullptr && s_ctx != nullptr) p_glFlush();
    SDL_GL_MakeCurrent(s_win, nullptr);
    if (rt_on_render_thread()) {
        // The time measured so far no longer describes one whole frame on this thread; rthf_close
        // throws it away at the next boundary.
        if (s_rthf_open) s_rthf_taint = 1;
        // The render thread is not one of SDL's: what SDL keeps for it per
        // thread (the current context, the error text) is freed here, each
        // time it lets the context go, so its last release leaves nothing.
        SDL_CleanupTLS();
    }
}

//---- eligibility and the frame boundary ----------------------------------------------------------------

int32_t gl_rth_eligible(void)
{
    // One failing condition is enough to keep the context on the emulation thread.
    // s_hd_native_authority and s_rth_a0_open block only when both are set. The frame boundary
    // asks again each time, so a change takes effect there.
    return s_raster_ok && s_ctx != nullptr && !s_cpu_auth_dual && !s_depth24_skip_up &&
                   !(s_hd_native_authority && s_rth_a0_open) && !gpu_display_is_depth24() && !s_interp_enabled &&
                   !s_pass_active && !psx_netplay_active() && !psx_openxr_session_active(nullptr, 0) &&
                   gr_backend() == 1
               ? 1
               : 0;
}

void gl_renderer_render_thread_frame_boundary(void)
{
    if (!s_rth_on) return;
    fg_pace_boundary(static_cast<double>(rt_now_ns()) * 1e-9);
    // Here rt_held means the emulation thread has the context. If holding and eligibility already
    // disagree, nothing changes hands; the two branches cover the cases where they do not.
    if (rt_held() && gl_rth_eligible()) {
        if (s_rth_vram_pub != nullptr && s_rth_vram_priv != nullptr) {
            // The render side continues on its private VRAM copy. It is filled and selected before
            // rt_release, while the render thread cannot yet be executing records against it.
            std::memcpy(s_rth_vram_priv, s_rth_vram_pub, static_cast<size_t>(GL_VRAM_W) * GL_VRAM_H * sizeof(uint16_t));
            rth_vram_point(s_rth_vram_priv);
        }
        rth_mirrors_seed(0);
        rt_release();
    } else if (!rt_held() && !gl_rth_eligible()) {
        gl_context_take("ineligible");
    }
    // Checked after the hand-over, so a context released just now gets its boundary record in this
    // same call, and one just taken back gets none.
    if (!rt_held() && s_rthf_want.load(std::memory_order_relaxed)) {
        const GlRthWord p = {0};
        rth_record(GL_RTH_FRAME_BOUNDARY, 0, &p, sizeof p);
    }
    // Reached whichever thread holds the context, so a frame spent entirely on the emulation
    // thread is ended too.
    rt_frame_end();
}
