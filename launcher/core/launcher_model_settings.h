// launcher_model_settings.h - the settings operations of the launcher
// model: every video, display, audio, rewind, vsync, fullscreen, language
// and dead-zone choice with its offer, its cycle order, its clamp and its
// label.
//
// Operations take the model first and change nothing when the host does not
// offer the setting; labels tolerate a null model and live in a static
// buffer of each operation until its next call. Launcher thread only.
#pragma once

#include <cstdint>

// Lets launcher code read and change the settings held in a LauncherModel. The model is only
// forward-declared, so a caller needs nothing but a pointer, while code that touches its fields
// must include the full definition. Calls that change a setting take a mutable pointer, and
// queries such as labels, counts and notes take a const one. A setting with a one-argument cycle
// call and a matching label call fits LauncherCycleFn and LauncherLabelFn, so
// launcher_model_each_cycle_label can walk its choices from those two pointers alone.
struct LauncherModel;

//---- window, filters and view ---------------------------------------------------------------------------
void        launcher_model_cycle_scale(LauncherModel* m);
void        launcher_model_set_scale(LauncherModel* m, int scale);
void        launcher_model_toggle_filter(LauncherModel* m);
void        launcher_model_cycle_scaling_filter(LauncherModel* m);
// A caller that compares this text before and after a cycle must copy the first result, because
// the second call may overwrite it. Labels from two different operations can be held side by side,
// since each operation has its own buffer.
const char* launcher_model_scaling_filter_label(const LauncherModel* m);
void        launcher_model_toggle_affine_filter(LauncherModel* m);
void        launcher_model_toggle_frame_blend(LauncherModel* m);
void        launcher_model_set_run_ahead(LauncherModel* m, int frames);
void        launcher_model_toggle_widescreen(LauncherModel* m);
void        launcher_model_toggle_adaptive_view(LauncherModel* m);
void        launcher_model_cycle_view_mode(LauncherModel* m);
const char* launcher_model_view_mode_label(const LauncherModel* m);
void        launcher_model_cycle_display_layout(LauncherModel* m);
const char* launcher_model_display_layout_label(const LauncherModel* m);
// Takes a signed step rather than a new value. The extra argument and the int result keep it from
// being passed as a LauncherCycleFn.
int         launcher_model_ws_cells_delta(LauncherModel* m, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* m);
void        launcher_model_cycle_aspect(LauncherModel* m);
const char* launcher_model_aspect_label(const LauncherModel* m);
int         launcher_model_aspect_offered(const LauncherModel* m, int kind);
void        launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
// Takes the wanted mode itself, so repeating the call asks for the same state again; the cycle and
// toggle calls move on from whatever the model holds.
void        launcher_model_set_fullscreen(LauncherModel* m, int mode);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void        launcher_model_cycle_fullscreen(LauncherModel* m);
void        launcher_model_toggle_fullscreen(LauncherModel* m);
void        launcher_model_toggle_integer_scale(LauncherModel* m);

//---- audio ----------------------------------------------------------------------------------------------------
void launcher_model_cycle_freq(LauncherModel* m);
// The step is relative, so an input event handled twice moves the volume twice.
void launcher_model_volume_delta(LauncherModel* m, int delta);
void launcher_model_toggle_spu_hq(LauncherModel* m);

//---- renderer -------------------------------------------------------------------------------------------------
int         launcher_model_renderer_count(const LauncherModel* m);
// The renderer setters return nothing and leave the model alone when the setting is not offered,
// so a caller has to ask here to tell whether a change can take effect.
int         launcher_model_renderer_offered(const LauncherModel* m);
const char* launcher_model_renderer_id(const LauncherModel* m);
const char* launcher_model_renderer_note(const LauncherModel* m);
// A loop that gathers several labels must copy each one before asking for the next, or its entries
// may all end up pointing at the last text.
const char* launcher_model_renderer_label_at(const LauncherModel* m, int index);
const char* launcher_model_renderer_label(const LauncherModel* m);
void        launcher_model_set_renderer(LauncherModel* m, int index);
// Selects by text id instead of list position, so the caller's choice does not depend on the order
// of the list.
void        launcher_model_set_renderer_id(LauncherModel* m, const char* id);
void        launcher_model_toggle_renderer(LauncherModel* m);
void        launcher_model_apply_renderer_settings(LauncherModel* m);
int         launcher_model_render_pipeline_offered(const LauncherModel* m);
int         launcher_model_render_pipeline_children_enabled(const LauncherModel* m);

//---- vsync ----------------------------------------------------------------------------------------------------
void        launcher_model_set_vsync(LauncherModel* m, int mode);
void        launcher_model_cycle_vsync(LauncherModel* m);
void        launcher_model_toggle_vsync(LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
/// The name of an enabled mod feature that forces vsync off, or null.
const char* launcher_model_vsync_forced_off_by(const LauncherModel* m);

//---- resolution, filters, effects -----------------------------------------------------------------------------
void        launcher_model_cycle_supersampling(LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
int         launcher_model_internal_resolution_offered(const LauncherModel* m);
int         launcher_model_internal_resolution_count(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int index);
int         launcher_model_internal_resolution_index(const LauncherModel* m);
const char* launcher_model_internal_resolution_label(const LauncherModel* m);
const char* launcher_model_internal_resolution_note(const LauncherModel* m);
void        launcher_model_set_internal_resolution(LauncherModel* m, int index);
void        launcher_model_apply_internal_resolution_settings(LauncherModel* m);
void        launcher_model_cycle_aa(LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
void        launcher_model_toggle_texture_filter(LauncherModel* m);
const char* launcher_model_texture_filter_label(const LauncherModel* m);
// The model is const and the result comes back by value, so nothing is stored here: the caller has
// to use the returned value in place of the one it passed.
int         launcher_model_normalize_texture_filter(const LauncherModel* m, int value);
void        launcher_model_cycle_fmv_filter(LauncherModel* m);
const char* launcher_model_fmv_filter_label(const LauncherModel* m);
void        launcher_model_set_shader_path(LauncherModel* m, const char* path);
void        launcher_model_clear_shader_path(LauncherModel* m);
void        launcher_model_cycle_screen_kind(LauncherModel* m);
int         launcher_model_screen_kind_count(const LauncherModel* m);
const char* launcher_model_screen_kind_name(const LauncherModel* m, int index);
void        launcher_model_set_screen_kind(LauncherModel* m, int index);
const char* launcher_model_screen_kind_label(const LauncherModel* m);
void        launcher_model_toggle_scanlines(LauncherModel* m);
// Gives no sign that a request was clamped or ignored, so read
// launcher_model_scanline_strength_pct back before showing the value.
void        launcher_model_set_scanline_strength_pct(LauncherModel* m, int pct);
int         launcher_model_scanline_strength_pct(const LauncherModel* m);
void        launcher_model_toggle_frame_interp(LauncherModel* m);
void        launcher_model_cycle_interp_fps(LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
void        launcher_model_toggle_hdpack(LauncherModel* m);
void        launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir);

//---- rewind, loading, language, dead zone -------------------------------------------------------------------
void        launcher_model_toggle_rewind_enabled(LauncherModel* m);
void        launcher_model_cycle_rewind_depth(LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
void        launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
void        launcher_model_toggle_skip_fmv(LauncherModel* m);
void        launcher_model_toggle_turbo_loads(LauncherModel* m);
void        launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
// With its label call this forms a pair for launcher_model_each_cycle_label: pass
// launcher_model_cycle_deadzone_pct as cycle and launcher_model_deadzone_pct_label as label to
// list the choices.
void        launcher_model_cycle_deadzone_pct(LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);

/// Emits every label a cycled setting goes through, starting with the
/// current one, without changing the model (at most 64); returns how many.
typedef void (*LauncherCycleFn)(LauncherModel* m);
// Must describe the same setting that the paired cycle function steps; with a mismatched pair the
// text would not follow the steps.
typedef const char* (*LauncherLabelFn)(const LauncherModel* m);
// For a setting that cycles A, B, C and now stands at B, emit receives B, C, A and the result is
// 3. The text handed to emit may sit in the label operation's static buffer, which the next step
// reuses, so emit must copy what it wants to keep. For the same reason, a pointer obtained earlier
// from that label function may show other text afterwards. An array of 64 entries holds any
// result.
int launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    void (*emit)(const char* label, void* user), void* user);
