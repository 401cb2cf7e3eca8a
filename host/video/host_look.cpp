// host_look.cpp - the look in force, the display aspect setters and the
// widescreen projection.
//
// Design notes
//  (1) The look in force is always derived afresh: the title's look, then
//      each plug-in request that names a value (-1 keeps the title's).
//      Nothing of an earlier live apply leaks into the next one.
//  (2) The projection is recomputed only when its mode or aspect changed
//      since it was last configured; g_ws_projection_mode = -1 forces the
//      next refresh to configure. Mode 1 (stretch) squeezes the GTE's x by
//      the aspect; modes 0 and 2 keep the GTE at 4:3 (native wide draws a
//      wider view instead of squeezing it).
//  (3) Back at boot (the guest returned to the BIOS) the projection
//      disengages and everything returns to 4:3 until the game starts again.
//  (4) A title whose game.toml gives the wide-or-4:3 decision nothing to go
//      by (no gameplay gate, full_2d, gte_game_mode or sprite tag functions)
//      has every frame shown 4:3 whatever aspect is asked for; the first
//      projection that asks for a wider one says so, once.
// Sections: state, the look, aspects, the projection.
#include "video/host_look.h"

#include <SDL3/SDL_render.h>

#include <cstdio>
#include <cstdlib>

#include "frame/host_frame.h"
#include "gpu/gpu_color.h"
#include "gpu/gpu_render.h"
#include "psx_fntrace.h"
#include "psx_gl.h"
#include "psx_gl_renderer.h"
#include "psx_gte.h"
#include "psx_host_frame.h"
#include "psx_mods.h"
#include "psx_vk.h"
#include "psx_widescreen.h"
#include "startup/host_state.h"

//---- state ----------------------------------------------------------------------------------------------
int32_t  g_video_screen;
bool     g_video_scanlines;
float    g_video_scanline_strength = 0.5f;
int32_t  g_video_texfilter;
// -1 means no plug-in has chosen a filter. A value of 0 or more keeps host_look_apply_live from
// sending the title's filter to the renderer.
int32_t  g_mod_texfilter = -1;
int32_t  g_video_fmv_filter;
bool     g_audio_spu_hq;
bool     g_rewind_enabled;
int32_t  g_rewind_depth = 50, g_rewind_interval = 15;

bool     g_ws_adaptive_view;
// The widest aspect the adaptive view may reach; 0:0 stands for no upper limit.
int32_t  g_ws_adaptive_max_num = 16, g_ws_adaptive_max_den = 9;
bool     g_ws_native_wide;
bool     g_ws_engaged;
int32_t  g_ws_projection_mode = -1;
// The aspect last configured, compared with the wanted one to skip needless work.
int32_t  g_ws_projection_num, g_ws_projection_den;
uint32_t g_ws_anchor_addr;
int32_t  g_ws_hud_sprt;
// Values of 0 or less are treated like 1.0 when the projection is refreshed.
double   g_fov_scale = 1.0;
int32_t  g_mod_aspect_num, g_mod_aspect_den;
static bool s_ws_stays_43_said;   // see (4)

// Puts back the starting values of the state above, including the once-only message flag, so the
// message can appear again. It only writes variables; nothing is sent to a renderer or the GTE.
void host_look_reset(void)
{
    s_ws_stays_43_said = false;
    g_video_screen = 0;
    g_video_scanlines = false;
    g_video_scanline_strength = 0.5f;
    g_video_texfilter = 0;
    g_mod_texfilter = -1;
    g_video_fmv_filter = 0;
    g_audio_spu_hq = false;
    g_rewind_enabled = false;
    g_rewind_depth = 50;
    g_rewind_interval = 15;
    g_ws_adaptive_view = false;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    g_ws_native_wide = false;
    g_ws_engaged = false;
    g_ws_projection_mode = -1;
    g_ws_projection_num = g_ws_projection_den = 0;
    g_ws_anchor_addr = 0;
    g_ws_hud_sprt = 0;
    g_fov_scale = 1.0;
    g_mod_aspect_num = g_mod_aspect_den = 0;
}

//---- the look, see (1) ----------------------------------------------------------------------------------
struct LookInForce {
    int32_t screen;
    bool    scanlines;
    int32_t scanline_percent;
    bool    smoothing;
    int32_t texfilter, fmv_filter;
};

// Each group counts only if its requested flag is set, and within it each value only if it is not
// -1. With title scanlines on at 40 percent, a request with scanlines 0 gives off and still 40.
static LookInForce look_in_force(const PsxHostEnhRequests& rq)
{
    const HostTitleLook& t = g_title_look;
    LookInForce l{t.screen_model, t.scanlines, t.scanline_percent, t.antialiasing, t.texture_filter, t.fmv_filter};
    if (rq.crt_requested != 0) {
        if (rq.screen_kind != -1) l.screen = rq.screen_kind;
        if (rq.scanlines != -1) {
            l.scanlines = rq.scanlines != 0;
            if (l.scanlines) l.scanline_percent = rq.scanline_percent;   // off keeps the title strength
        }
    }
    if (rq.image_requested != 0) {
        if (rq.smoothing != -1) l.smoothing = rq.smoothing != 0;
        if (rq.texture_filter != -1) l.texfilter = rq.texture_filter;
        if (rq.fmv_filter != -1) l.fmv_filter = rq.fmv_filter;
    }
    return l;
}

// Stores the look without sending it to the renderers, and also settles audio and rewind, which
// the live apply leaves alone.
void session_host_look(void)
{
    PsxHostEnhRequests rq{};
    psx_host_enh_requests(&rq);
    const LookInForce l = look_in_force(rq);
    g_video_screen = l.screen;
    g_video_scanlines = l.scanlines;
    g_video_scanline_strength = static_cast<float>(l.scanline_percent) / 100.0f;
    g_video_aa = l.smoothing;
    g_video_texfilter = l.texfilter;
    g_video_fmv_filter = l.fmv_filter;
    // A plug-in can add the high-quality SPU but cannot take away the title's own choice.
    g_audio_spu_hq = g_title_look.spu_hq || rq.audio_requested != 0;
    if (rq.rewind_requested != 0) {
        g_rewind_enabled = true;
        g_rewind_depth = rq.rewind_depth;
        g_rewind_interval = rq.rewind_interval;
    } else {
        // Without a request the defaults are written again, so depth and interval from an earlier
        // session do not linger.
        g_rewind_enabled = false;
        g_rewind_depth = 50;
        g_rewind_interval = 15;
    }
    if (rq.crt_requested != 0 || rq.image_requested != 0 || rq.audio_requested != 0 || rq.rewind_requested != 0)
        std::printf("vandrosel: host enhancements:%s%s%s%s\n", rq.crt_requested != 0 ? " CRT Filter" : "",
                    rq.image_requested != 0 ? " Image Filtering" : "", rq.audio_requested != 0 ? " Enhanced Audio" : "",
                    rq.rewind_requested != 0 ? " Rewind" : "");
}

// Derives the same look as session_host_look, but passes each part on to the running renderers as
// well.
void host_look_apply_live(void)
{
    PsxHostEnhRequests rq{};
    psx_host_enh_requests(&rq);
    const LookInForce l = look_in_force(rq);
    g_video_scanlines = l.scanlines;
    const float strength = static_cast<float>(l.scanline_percent) / 100.0f;
    // A strength outside 0 to 1 is ignored and the previous one stays: 40 percent gives 0.4, while
    // 150 percent would give 1.5 and changes nothing.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
    g_video_screen = l.screen;
    gpu_set_screen_kind(static_cast<uint32_t>(l.screen));
    g_video_texfilter = l.texfilter;
    g_video_aa = l.smoothing;
    // The title's filter is recorded in any case but sent only when no plug-in filter is set,
    // otherwise a live apply would undo the plug-in's choice.
    if (g_mod_texfilter < 0) gr_set_texture_filter(g_video_texfilter);
    g_video_fmv_filter = l.fmv_filter;
    if (g_gl_active) gl_renderer_set_fmv_filter(static_cast<uint32_t>(g_video_fmv_filter));
}

// The switch takes effect even if the strength is out of range; the old strength is then sent
// along with it.
void psx_video_set_scanlines(int on, float strength)
{
    g_video_scanlines = on != 0;
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* strength)
{
    if (strength != nullptr) *strength = g_video_scanline_strength;
    return g_video_scanlines ? 1 : 0;
}

void psx_mod_set_texture_filter(int32_t code)
{
    // Other codes are dropped silently, and both the stored choice and the renderer keep what they
    // had.
    if (code < 0 || code > 2) return;
    g_mod_texfilter = code;
    gr_set_texture_filter(code);
}

int psx_mod_set_widescreen_hud_size(int32_t size)
{
    if (size != 0 && size != 1) return 0;
    gpu_ws_set_auto_ui_proportional(size);
    return 1;
}

//---- aspects -----------------------------------------------------------------------------------------------
bool host_display_aspect_valid(int32_t num, int32_t den)
{
    // Cross-multiplied to stay in integers: the aspect must be at least 4:3. 16:9 passes with 48
    // >= 36, 5:4 fails with 15 < 16. The limit of 99 is tested first and keeps the products small.
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

// Checks before it writes, so a rejected aspect changes nothing. On success it ends the adaptive
// view, but the renderers learn of the new aspect only through host_display_aspect_commit.
static int set_fixed(int32_t num, int32_t den)
{
    if (!host_display_aspect_valid(num, den)) {
        std::fprintf(stderr, "vandrosel: mod rejected invalid display aspect %u:%u\n", static_cast<unsigned>(num),
                     static_cast<unsigned>(den));
        return 0;
    }
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    g_ws_adaptive_view = false;
    std::printf("vandrosel: mod selected fixed display aspect %u:%u\n", static_cast<unsigned>(num),
                static_cast<unsigned>(den));
    return 1;
}

// Plug-ins are activated before the session's video options are applied:
// the aspect is kept for them, so the settings' 4:3 does not replace it.
int psx_mod_set_fixed_display_aspect(int32_t num, int32_t den)
{
    if (!set_fixed(num, den)) return 0;
    g_mod_aspect_num = num;
    g_mod_aspect_den = den;
    return 1;
}

int psx_mod_set_adaptive_display_aspect(int32_t num, int32_t den)
{
    // Only 0:0 together lifts the limit; a single zero fails the check below and is rejected. The
    // current aspect stays as the starting point in both accepted cases.
    if (num == 0 && den == 0) {
        g_ws_adaptive_view = true;
        g_ws_adaptive_max_num = g_ws_adaptive_max_den = 0;
        std::printf("vandrosel: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n", g_video_aspect_num, g_video_aspect_den);
        return 1;
    }
    if (!host_display_aspect_valid(num, den)) {
        std::fprintf(stderr, "vandrosel: mod rejected invalid adaptive display aspect %u:%u\n",
                     static_cast<unsigned>(num), static_cast<unsigned>(den));
        return 0;
    }
    g_ws_adaptive_view = true;
    g_ws_adaptive_max_num = num;
    g_ws_adaptive_max_den = den;
    std::printf("vandrosel: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                g_video_aspect_num, g_video_aspect_den, static_cast<unsigned>(num), static_cast<unsigned>(den));
    return 1;
}

// The variables are written first because refresh_widescreen_projection reads the aspect from
// them. The values are not checked here, so callers pass an aspect they have already checked.
void host_display_aspect_commit(int32_t num, int32_t den)
{
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    if (sdl_renderer != nullptr) host_sw_set_logical_presentation(g_video_scale);
    refresh_widescreen_projection();
}

int psx_debug_display_aspect(int32_t num, int32_t den, int adaptive)
{
    // The adaptive choice returns without a commit, so the aspect in force is not changed at this
    // point.
    if (adaptive != 0) return psx_mod_set_adaptive_display_aspect(num, den);
    if (!set_fixed(num, den)) return 0;
    // Makes the commit configure the projection even when the same aspect is set again.
    g_ws_projection_mode = -1;
    host_display_aspect_commit(num, den);
    return 1;
}

void psx_ws_set_native_wide(int on)
{
    // The mode is reset before the refresh so that the change is configured at once, if the
    // projection is engaged.
    g_ws_native_wide = on != 0;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide ? 1 : 0; }

//---- the projection, see (2), (3) and (4) ---------------------------------------------------------------
static void say_when_title_stays_43(int32_t num, int32_t den)
{
    const char* force = std::getenv("PSX_WS_FORCE_2D");
    // The flag is set only when the text is printed, so a call turned away for another reason does
    // not use up the one message.
    if (s_ws_stays_43_said || g_host_settings.ws_title_widens || (force != nullptr && force[0] == '1')) return;
    s_ws_stays_43_said = true;
    std::printf("vandrosel: widescreen %d:%d asked for, but the title's game.toml has no [widescreen] gameplay gate, "
                "full_2d, gte_game_mode or sprite_tag_funcs to tell its gameplay frames by: the picture stays 4:3\n",
                num, den);
}

void refresh_widescreen_projection(void)
{
    // Leaving the game is noticed here and not in the frame step. Once g_ws_engaged is false, the
    // later return keeps the 4:3 state from being overwritten.
    if (g_ws_engaged && fntrace_is_game_started() == 0) {
        g_ws_engaged = false;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, g_ws_anchor_addr, 0, 0);
    }
    // Handled before the engaged check, so the field-of-view scale applies at 4:3 as well.
    if (g_fov_scale <= 0.0 || g_fov_scale == 1.0) {
        gte_set_fov_scale(1, 1);
    } else {
        // The scale goes in as the ratio 1000 to d, rounded to thousandths: 1.25 gives 1000:1250.
        // The lower limit of 1 keeps a tiny scale such as 0.0001 from producing a zero.
        int32_t d = static_cast<int32_t>(g_fov_scale * 1000.0 + 0.5);
        gte_set_fov_scale(1000, d < 1 ? 1 : d);
    }
    if (!g_ws_engaged) return;
    const int32_t num = g_video_aspect_num, den = g_video_aspect_den;
    int32_t mode;
    // Any form of 4:3 counts, so 8:6 gives 24 == 24 and mode 0. The 64-bit products cannot
    // overflow for any 32-bit aspect.
    if (static_cast<int64_t>(num) * 3 == static_cast<int64_t>(den) * 4) mode = 0;
    else if (g_ws_native_wide) mode = 2;
    else if (gpu_ws_local_view_only() != 0) mode = 0;
    else mode = 1;
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
    if (mode != 0) say_when_title_stays_43(num, den);
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    if (mode == 1) gte_set_display_aspect(num, den);
    else gte_set_display_aspect(4, 3);
    // Receives the real aspect in every mode, even where the GTE was just set to 4:3.
    gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

// Engages the projection on the first frame after the game has started and refreshes it on each
// later one. Before that it returns early, so the refresh is not reached from here.
void host_widescreen_frame_step(void)
{
    if (!g_ws_engaged) {
        if (fntrace_is_game_started() == 0) return;
        g_ws_engaged = true;
        g_ws_projection_mode = -1;
    }
    refresh_widescreen_projection();
}
