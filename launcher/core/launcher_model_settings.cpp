// launcher_model_settings.cpp - the settings operations of the launcher
// model: offers, cycle orders, clamps and labels.
//
// Design notes
//  (1) An operation whose host offer is missing changes nothing; labels read
//      a null model as their default.
//  (2) Renderers come in one of three descriptions, in this precedence: an
//      identifier list (authoritative, labels by the same index), a label
//      list alone, or neither (two renderers named by the profile or
//      "Software" and "OpenGL").
//  (3) Label buffers are static per operation and valid until its next call;
//      the cycle-label walk runs on a process-wide scratch copy of the model.
// Sections: helpers, window and view, audio, renderer, vsync, resolution and
// effects, rewind and the rest, cycle labels.
#include "core/launcher_model_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/launcher_model.h"
#include "core/launcher_text.h"

//---- helpers --------------------------------------------------------------------------------------------------
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Any nonzero value counts as on, so a stored 5 becomes 0 and the flag afterwards holds exactly 0
// or 1.
static void flip(int32_t& v) { v = v != 0 ? 0 : 1; }
// Callers rely on a true result meaning count is at least 1. Their clamps to count - 1 and their
// modulo by count need that.
static bool list_present(const char* const* list, int count) { return list != nullptr && count > 0; }

//---- window and view ------------------------------------------------------------------------------------------
void launcher_model_cycle_scale(LauncherModel* m)
{
    if (m == nullptr) return;
    // Steps 1 to 6 and then wraps, so 5 gives 6 and 6 gives 1. This is the same range that
    // launcher_model_set_scale clamps to.
    m->settings.window_scale = m->settings.window_scale <= 5 ? m->settings.window_scale + 1 : 1;
}

void launcher_model_set_scale(LauncherModel* m, int scale)
{
    if (m != nullptr) m->settings.window_scale = clampi(scale, 1, 6);
}

void launcher_model_toggle_filter(LauncherModel* m)
{
    if (m == nullptr) return;
    flip(m->settings.linear_filtering);
    // Linear filtering and the sharp scaling filter exclude each other. The label tests
    // scaling_filter first, so leaving it set here would keep showing "Sharp fractional" after
    // linear was switched on.
    if (m->settings.linear_filtering != 0 && m->info.scaling_filter_supported != 0) m->settings.scaling_filter = 0;
}

// Treats two flags as one three-way choice: Nearest (both 0), Linear (linear_filtering 1), Sharp
// fractional (scaling_filter 1), then Nearest again. Each branch leaves at most one of the two
// flags set.
void launcher_model_cycle_scaling_filter(LauncherModel* m)
{
    if (m == nullptr || m->info.scaling_filter_supported == 0) return;
    MorvexLauncherCSettings& s = m->settings;
    if (s.scaling_filter != 0) {
        s.scaling_filter = s.linear_filtering = 0;
    } else if (s.linear_filtering != 0) {
        s.scaling_filter = 1;
        s.linear_filtering = 0;
    } else {
        s.linear_filtering = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m)
{
    if (m == nullptr) return "Nearest";
    if (m->settings.scaling_filter != 0) return "Sharp fractional";
    return m->settings.linear_filtering != 0 ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m)
{
    if (m != nullptr && m->info.affine_filter_supported != 0) flip(m->settings.affine_filter);
}
void launcher_model_toggle_frame_blend(LauncherModel* m)
{
    if (m != nullptr && m->info.frame_blend_supported != 0) flip(m->settings.frame_blend);
}
void launcher_model_set_run_ahead(LauncherModel* m, int frames)
{
    // Frames are held to 0 through 4, so a request for 9 stores 4 and a negative one stores 0.
    if (m != nullptr && m->info.run_ahead_supported != 0) m->settings.run_ahead = clampi(frames, 0, 4);
}
void launcher_model_toggle_widescreen(LauncherModel* m)
{
    if (m != nullptr && m->info.widescreen_supported != 0) flip(m->settings.widescreen);
}
void launcher_model_toggle_adaptive_view(LauncherModel* m)
{
    if (m != nullptr && m->info.adaptive_view_supported != 0) flip(m->settings.adaptive_view);
}

static const char* const kAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

static bool aspect_list(const LauncherModel* m) { return list_present(m->info.aspect_choices, m->info.aspect_choice_count); }

// Answers for the built-in aspect kinds, which index kAspectLabels. Kind 0 is offered without any
// bit, kind 1 needs the bit of value 2 in aspect_modes and kind 2 the bit of value 4. With
// aspect_modes 4, kinds 0 and 2 are offered and kind 1 is not.
int launcher_model_aspect_offered(const LauncherModel* m, int kind)
{
    if (m == nullptr) return kind == 0 ? 1 : 0;
    if (kind == 0) return 1;
    if (kind == 1) return (m->info.aspect_modes & 2) != 0 ? 1 : 0;
    if (kind == 2) return (m->info.aspect_modes & 4) != 0 ? 1 : 0;
    return 0;
}

// Walks the aspects and then the adaptive view as a single cycle. The host's own aspect list takes
// precedence, then the widescreen flag when aspect_modes is 0, then the built-in aspects. In all
// three, adaptive comes last, if supported, and is followed by the first entry.
void launcher_model_cycle_view_mode(LauncherModel* m)
{
    if (m == nullptr) return;
    MorvexLauncherCSettings& s = m->settings;
    const bool adaptive = m->info.adaptive_view_supported != 0, fixed = m->info.widescreen_supported != 0;
    if (aspect_list(m)) {
        // Switching adaptive on leaves display_aspect at the last entry, so leaving adaptive has
        // to reset it to 0. Otherwise the cycle would resume at the end of the list instead of its
        // start.
        if (s.adaptive_view != 0 && adaptive) {
            s.adaptive_view = 0;
            s.display_aspect = 0;
            return;
        }
        // With three choices, 0 goes to 1 and 1 to 2; at 2 the next index is out of range and
        // control falls through to adaptive or back to 0. A stored -1 moves to 0.
        if (s.display_aspect + 1 >= 0 && s.display_aspect + 1 < m->info.aspect_choice_count) {
            s.display_aspect++;
            return;
        }
        if (adaptive) s.adaptive_view = 1;
        else s.display_aspect = 0;
        return;
    }
    if (m->info.aspect_modes == 0) {   // the simple mode: Native -> 16:9 fixed -> Adaptive
        // With both features supported the states run widescreen 0, widescreen 1, adaptive with
        // widescreen cleared, and back to widescreen 0.
        if (s.adaptive_view != 0 && adaptive) {
            s.adaptive_view = 0;
            s.widescreen = 0;
        } else if (s.adaptive_view != 0) {
            // Reached when adaptive_view is set but the host does not support it. The label
            // ignores the flag in that case, so the step works on widescreen alone, and
            // adaptive_view keeps its value.
            if (fixed) flip(s.widescreen);
            else s.widescreen = 0;
        } else if (fixed && s.widescreen == 0) {
            s.widescreen = 1;
        } else {
            s.widescreen = 0;
            if (adaptive) s.adaptive_view = 1;
        }
        return;
    }
    if (s.adaptive_view != 0 && adaptive) {
        s.adaptive_view = 0;
        s.display_aspect = 0;
        return;
    }
    // Looks for the next offered kind above the current one and skips those the host lacks. With
    // aspect_modes 4, a stored 0 passes over 1 and lands on 2; from 2 the loop has nothing left to
    // try and adaptive or 0 follows. A negative value starts the search at 0.
    for (int k = s.display_aspect < 0 ? 0 : s.display_aspect + 1; k <= 2; k++)
        if (launcher_model_aspect_offered(m, k) != 0) {
            s.display_aspect = k;
            return;
        }
    if (adaptive) s.adaptive_view = 1;
    else s.display_aspect = 0;
}

const char* launcher_model_view_mode_label(const LauncherModel* m)
{
    if (m == nullptr) return "Native";
    const MorvexLauncherCSettings& s = m->settings;
    // Support is tested together with the flag, so a leftover adaptive_view on a host without the
    // feature does not hide the aspect label.
    if (m->info.adaptive_view_supported != 0 && s.adaptive_view != 0) return "Adaptive";
    if (aspect_list(m)) {
        // The clamp keeps a stored index usable when it lies outside the host's list: with three
        // choices, 7 reads entry 2 and -1 reads entry 0.
        const char* l = m->info.aspect_choices[clampi(s.display_aspect, 0, m->info.aspect_choice_count - 1)];
        return l != nullptr ? l : "";
    }
    if (m->info.aspect_modes == 0) return s.widescreen != 0 ? "16:9 fixed" : "Native";
    return kAspectLabels[clampi(s.display_aspect, 0, 2)];
}

// Cycles the aspect alone and never enters or leaves the adaptive view. While adaptive is active
// in a fullscreen mode the call changes nothing.
void launcher_model_cycle_aspect(LauncherModel* m)
{
    if (m == nullptr) return;
    MorvexLauncherCSettings& s = m->settings;
    if (m->info.adaptive_view_supported != 0 && s.adaptive_view != 0 && s.fullscreen != 0) return;
    if (aspect_list(m)) {
        const int n = m->info.aspect_choice_count;
        // Out-of-range values step from the entry the label shows for them. With three choices, -1
        // is shown as entry 0 and moves to 1, while 7 is shown as entry 2 and wraps to 0. The
        // modulo on 1 keeps a one-entry list at 0.
        s.display_aspect = s.display_aspect < 0 ? 1 % n : (std::min(s.display_aspect, n - 1) + 1) % n;
        return;
    }
    if (m->info.aspect_modes == 0) return;
    int k = (clampi(s.display_aspect, 0, 2) + 1) % 3;
    // Skips kinds that are not offered. With aspect_modes 4, stepping from 0 proposes 1, which is
    // missing, and takes 2. With aspect_modes 2, stepping from 1 proposes 2, which is missing, and
    // returns to 0.
    if (k == 1 && launcher_model_aspect_offered(m, 1) == 0) k = launcher_model_aspect_offered(m, 2) != 0 ? 2 : 0;
    else if (k == 2 && launcher_model_aspect_offered(m, 2) == 0) k = 0;
    s.display_aspect = k;
}

const char* launcher_model_aspect_label(const LauncherModel* m)
{
    if (m == nullptr) return kAspectLabels[0];
    if (aspect_list(m)) {
        const char* l = m->info.aspect_choices[clampi(m->settings.display_aspect, 0, m->info.aspect_choice_count - 1)];
        return l != nullptr ? l : "";
    }
    return kAspectLabels[clampi(m->settings.display_aspect, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel* m)
{
    if (m == nullptr || !list_present(m->info.display_layouts, m->info.display_layout_count)) return;
    const int n = m->info.display_layout_count;
    int32_t& i = m->settings.display_layout;
    // A negative index is shown as layout 0, so the next step is layout 1, or 0 again if the list
    // has a single entry.
    i = i < 0 ? 1 % n : (i + 1) % n;
}

const char* launcher_model_display_layout_label(const LauncherModel* m)
{
    if (m == nullptr || !list_present(m->info.display_layouts, m->info.display_layout_count)) return "Default";
    const char* l = m->info.display_layouts[clampi(m->settings.display_layout, 0, m->info.display_layout_count - 1)];
    return l != nullptr ? l : "";
}

// Returns the new cell count, or 0 when the profile does not support the setting and nothing was
// changed. Since the result is clamped to at least 1, a 0 cannot be mistaken for a stored count.
int launcher_model_ws_cells_delta(LauncherModel* m, int delta)
{
    if (m == nullptr || m->profile == nullptr || m->profile->ws_cells_supported == 0) return 0;
    // A stored 0 means the default of 8, which must be substituted before adding: delta 1 on an
    // unset value gives 9, not 1. The clamp also means that this function never writes the unset
    // value 0 back.
    const int cur = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
    m->settings.ws_cells = clampi(cur + delta, 1, 16);
    return m->settings.ws_cells;
}

const char* launcher_model_ws_cells_label(const LauncherModel* m)
{
    static char s_label[16];
    const int v = m == nullptr || m->settings.ws_cells == 0 ? 8 : clampi(m->settings.ws_cells, 1, 16);
    std::snprintf(s_label, sizeof s_label, "%d cells", v);
    return s_label;
}

void launcher_model_cycle_window_size(LauncherModel* m)
{
    if (m == nullptr) return;
    int32_t& w = m->settings.window_width;
    // Runs 960, 1280, 1600, 1920 and back to 960. Other values go to 1280, which suits an unset
    // width because the size label shows that as 960, the entry before it.
    w = w == 960 ? 1280 : w == 1280 ? 1600 : w == 1600 ? 1920 : w == 1920 ? 960 : 1280;
}

const char* launcher_model_window_size_label(const LauncherModel* m)
{
    static char s_label[32];
    const int w = m == nullptr || m->settings.window_width <= 0 ? 960 : m->settings.window_width;
    const int i = m != nullptr ? m->settings.display_aspect : 0;
    // The height is derived from the width by integer division for aspect index 0 or below, 1, and
    // anything higher. A width of 1280 gives 960, 720 and 548 in turn. The height is not stored;
    // only the label uses it.
    const int h = i <= 0 ? w * 3 / 4 : i == 1 ? w * 9 / 16 : w * 9 / 21;
    // The escaped bytes are the UTF-8 form of the multiplication sign, kept as escapes so that the
    // text does not depend on the source file's encoding.
    std::snprintf(s_label, sizeof s_label, "%d \xC3\x97 %d", w, h);
    return s_label;
}

static const char* const kFullscreenLabels[3] = {"Off", "Borderless", "Exclusive"};

void launcher_model_set_fullscreen(LauncherModel* m, int mode)
{
    if (m != nullptr) m->settings.fullscreen = clampi(mode, 0, 2);
}
const char* launcher_model_fullscreen_label(const LauncherModel* m)
{
    return kFullscreenLabels[m != nullptr ? clampi(m->settings.fullscreen, 0, 2) : 0];
}
void launcher_model_cycle_fullscreen(LauncherModel* m)
{
    if (m != nullptr) m->settings.fullscreen = (clampi(m->settings.fullscreen, 0, 2) + 1) % 3;
}
void launcher_model_toggle_fullscreen(LauncherModel* m)
{
    // Switches between off and borderless. Exclusive mode (2) also goes to 0, and the next toggle
    // gives 1, so exclusive is not remembered.
    if (m != nullptr) m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}
void launcher_model_toggle_integer_scale(LauncherModel* m)
{
    if (m != nullptr && m->info.integer_scale_supported != 0) flip(m->settings.integer_scale);
}

//---- audio ----------------------------------------------------------------------------------------------------
void launcher_model_cycle_freq(LauncherModel* m)
{
    if (m == nullptr) return;
    int32_t& f = m->settings.audio_frequency;
    // Order is 32000, 44100, 48000, 32040 and back to 32000. The last step has no case of its own:
    // 32040 takes the final branch together with every unlisted value.
    f = f == 32000 ? 44100 : f == 44100 ? 48000 : f == 48000 ? 32040 : 32000;
}
void launcher_model_volume_delta(LauncherModel* m, int delta)
{
    if (m != nullptr) m->settings.volume = clampi(m->settings.volume + delta, 0, 100);
}
void launcher_model_toggle_spu_hq(LauncherModel* m)
{
    if (m != nullptr) flip(m->settings.spu_hq);
}

//---- renderer, see (2) ------------------------------------------------------------------------------------------
enum RendererList { RENDERERS_IDS, RENDERERS_LABELS, RENDERERS_NONE };

// Picks the description that the renderer operations below act on. A non-null identifier list wins
// even when its count is 0; the host then offers no renderer, and the labels are not consulted
// instead. Requires a non-null model.
static RendererList renderer_list(const LauncherModel* m)
{
    if (m->info.renderer_ids != nullptr) return RENDERERS_IDS;
    if (list_present(m->info.renderer_labels, m->info.renderer_count)) return RENDERERS_LABELS;
    return RENDERERS_NONE;
}

int launcher_model_renderer_count(const LauncherModel* m)
{
    if (m == nullptr) return 0;
    switch (renderer_list(m)) {
    case RENDERERS_IDS: return m->info.renderer_count > 0 ? m->info.renderer_count : 0;
    case RENDERERS_LABELS: return m->info.renderer_count > 0 ? m->info.renderer_count : 2;
    case RENDERERS_NONE: return 2;
    }
    return 2;
}

int launcher_model_renderer_offered(const LauncherModel* m)
{
    if (m == nullptr || m->info.renderer_supported == 0) return 0;
    // The two-renderer fallback always has something to offer, and a label list is recognised only
    // with a positive count, so only the identifier list needs its count checked here.
    return renderer_list(m) != RENDERERS_IDS || m->info.renderer_count > 0 ? 1 : 0;
}

const char* launcher_model_renderer_id(const LauncherModel* m) { return m != nullptr ? m->settings.renderer_id : ""; }
const char* launcher_model_renderer_note(const LauncherModel* m) { return m != nullptr ? m->info.renderer_note : nullptr; }

// Any nonzero index means the second renderer. A profile that supplies renderer_labels must
// provide two entries, since both positions are read without a count.
static const char* profile_renderer_name(const LauncherModel* m, int index)
{
    const char* const* own = m->profile != nullptr ? m->profile->renderer_labels : nullptr;
    if (own != nullptr) return index != 0 ? own[1] : own[0];
    return index != 0 ? "OpenGL" : "Software";
}

const char* launcher_model_renderer_label_at(const LauncherModel* m, int index)
{
    if (m == nullptr) return "";
    const MorvexLauncherCGameInfo& g = m->info;
    switch (renderer_list(m)) {
    case RENDERERS_IDS: {
        if (index < 0 || index >= g.renderer_count) return "";
        const char* label = g.renderer_labels != nullptr ? g.renderer_labels[index] : nullptr;
        // The identifier stands in as display text when its label is missing or empty, so a host
        // may pass identifiers without labels.
        if (!launcher_empty(label)) return label;
        return g.renderer_ids[index] != nullptr ? g.renderer_ids[index] : "";
    }
    case RENDERERS_LABELS:
        if (index < 0 || index >= g.renderer_count) return "";
        return g.renderer_labels[index] != nullptr ? g.renderer_labels[index] : "";
    case RENDERERS_NONE: return profile_renderer_name(m, index);
    }
    return "";
}

const char* launcher_model_renderer_label(const LauncherModel* m)
{
    if (m == nullptr) return "";
    int i = m->settings.renderer_index;
    // Only the label list clamps the stored index. With identifiers an out-of-range index yields
    // an empty label, and the two-renderer case accepts any index.
    if (renderer_list(m) == RENDERERS_LABELS) i = clampi(i, 0, m->info.renderer_count - 1);
    return launcher_model_renderer_label_at(m, i);
}

// Copies the identifier at index into the settings, cut to 63 characters, and stores an empty
// string for a bad index or a null entry. It reads renderer_ids directly, so call it only when
// renderer_list gives RENDERERS_IDS.
static void store_renderer_id(LauncherModel* m, int index)
{
    const char* id = index >= 0 && index < m->info.renderer_count ? m->info.renderer_ids[index] : nullptr;
    std::snprintf(m->settings.renderer_id, sizeof m->settings.renderer_id, "%.63s", id != nullptr ? id : "");
}

// Keeps renderer_index and renderer_id in step. With identifiers the id is stored beside the
// index, because launcher_model_apply_renderer_settings later finds the renderer by id; in the
// other two descriptions the id is emptied.
void launcher_model_set_renderer(LauncherModel* m, int index)
{
    // This check also covers a null model and an empty identifier list, so the upper bound
    // computed below is at least 0.
    if (launcher_model_renderer_offered(m) == 0) return;
    MorvexLauncherCSettings& s = m->settings;
    const RendererList list = renderer_list(m);
    const int last = list == RENDERERS_NONE ? 1 : m->info.renderer_count - 1;
    // Clamps to the last renderer: with three entries, 5 becomes 2 and -1 becomes 0.
    s.renderer_index = index < 0 ? 0 : std::min(index, last);
    if (list == RENDERERS_IDS) store_renderer_id(m, s.renderer_index);
    else s.renderer_id[0] = '\0';
}

// Selects by exact, case-sensitive identifier. An id that is not in the list leaves the current
// selection as it was, and the first match wins if an id is listed twice.
void launcher_model_set_renderer_id(LauncherModel* m, const char* id)
{
    if (launcher_model_renderer_offered(m) == 0 || renderer_list(m) != RENDERERS_IDS || launcher_empty(id)) return;
    for (int i = 0; i < m->info.renderer_count; i++)
        if (m->info.renderer_ids[i] != nullptr && std::strcmp(m->info.renderer_ids[i], id) == 0) {
            m->settings.renderer_index = i;
            store_renderer_id(m, i);
            return;
        }
}

void launcher_model_toggle_renderer(LauncherModel* m)
{
    if (m == nullptr) return;
    MorvexLauncherCSettings& s = m->settings;
    switch (renderer_list(m)) {
    case RENDERERS_IDS:
        // The modulo below would divide by zero on an empty identifier list, which renderer_list
        // still reports as RENDERERS_IDS.
        if (m->info.renderer_count <= 0) return;
        s.renderer_index = (s.renderer_index + 1) % m->info.renderer_count;
        store_renderer_id(m, s.renderer_index);
        return;
    case RENDERERS_LABELS: s.renderer_index = (s.renderer_index + 1) % m->info.renderer_count; return;
    case RENDERERS_NONE: s.renderer_index = s.renderer_index != 0 ? 0 : 1; return;
    }
}

// Brings the stored renderer choice in line with what the host describes now. With identifiers the
// id decides and the index is recomputed from it, so a host may reorder its list without changing
// the user's choice.
void launcher_model_apply_renderer_settings(LauncherModel* m)
{
    if (launcher_model_renderer_offered(m) == 0) return;
    MorvexLauncherCSettings& s = m->settings;
    const MorvexLauncherCGameInfo& g = m->info;
    switch (renderer_list(m)) {
    case RENDERERS_IDS:
        // An empty stored id skips the search entirely, and entry 0 is selected below. The same
        // happens for an id the host no longer lists.
        for (int i = 0; s.renderer_id[0] != '\0' && i < g.renderer_count; i++)
            if (g.renderer_ids[i] != nullptr && std::strcmp(g.renderer_ids[i], s.renderer_id) == 0) {
                s.renderer_index = i;
                return;
            }
        s.renderer_index = 0;
        store_renderer_id(m, 0);
        return;
    case RENDERERS_LABELS:
        // An index within the list is kept. Otherwise the first label containing "OpenGL" is
        // chosen, and entry 0 if there is none; for labels "Software" and "OpenGL 3", a stored 9
        // becomes 1.
        if (s.renderer_index >= 0 && s.renderer_index < g.renderer_count) return;
        s.renderer_index = 0;
        for (int i = 0; i < g.renderer_count; i++)
            if (g.renderer_labels[i] != nullptr && std::strstr(g.renderer_labels[i], "OpenGL") != nullptr) {
                s.renderer_index = i;
                return;
            }
        return;
    case RENDERERS_NONE: s.renderer_index = s.renderer_index != 0 ? 1 : 0; return;
    }
}

// The pipeline options belong to the renderer at index 1, whichever of the three descriptions is
// in use, so changing the renderer can withdraw them.
int launcher_model_render_pipeline_offered(const LauncherModel* m)
{
    return m != nullptr && m->info.render_pipeline_supported != 0 && m->settings.renderer_index == 1 ? 1 : 0;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel* m)
{
    // The offered test must come first: it rejects a null model before the settings are read.
    // Entry 0 of render_pipeline acts as the switch for the others.
    return launcher_model_render_pipeline_offered(m) != 0 && m->settings.render_pipeline[0] != 0 ? 1 : 0;
}

//---- vsync ------------------------------------------------------------------------------------------------------
void launcher_model_set_vsync(LauncherModel* m, int mode)
{
    // Unlike the clamping setters, this one ignores a mode outside 1 to 3 and keeps the stored
    // value. The modes are 1 on, 2 off and 3 adaptive.
    if (m != nullptr && m->info.vsync_supported != 0 && mode >= 1 && mode <= 3) m->settings.vsync = mode;
}
void launcher_model_cycle_vsync(LauncherModel* m)
{
    if (m == nullptr || m->info.vsync_supported == 0) return;
    int32_t& v = m->settings.vsync;
    // Unlisted values go to 2 (off) because the label shows them as "On", so the step is the same
    // one that 1 takes.
    v = v == 1 ? 2 : v == 2 ? 3 : v == 3 ? 1 : 2;
}
void launcher_model_toggle_vsync(LauncherModel* m)
{
    // Adaptive (3) is treated as on and goes to off. The next toggle gives plain on, not adaptive.
    if (m != nullptr && m->info.vsync_supported != 0) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}
const char* launcher_model_vsync_label(const LauncherModel* m)
{
    const int v = m != nullptr ? m->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

// Returns the name of the first enabled mod feature that turns vsync off, or null if there is
// none. The setting itself is not touched. Both provider callbacks are needed, one for the count
// and one to fill in each entry.
const char* launcher_model_vsync_forced_off_by(const LauncherModel* m)
{
    static char s_name[128];
    const MorvexLauncherCModProvider* p = m != nullptr ? m->info.mod_provider : nullptr;
    if (p == nullptr || p->feature_count == nullptr || p->feature_get == nullptr) return nullptr;
    const int n = p->feature_count(p->user);
    static MorvexLauncherCModFeature f;   // 4 KiB: kept off the stack
    for (int i = 0; i < n; i++) {
        // The same static record serves every feature, so it is cleared before each query to keep
        // fields of the previous one from being read as this one's.
        std::memset(&f, 0, sizeof f);
        if (p->feature_get(p->user, i, &f) == 0 || f.enabled == 0 || f.vsync_off == 0) continue;
        // Terminates both texts before they are read as strings, whatever the provider wrote into
        // them. The id is the fallback when a feature has no name.
        f.name[sizeof f.name - 1] = f.id[sizeof f.id - 1] = '\0';
        std::snprintf(s_name, sizeof s_name, "%.127s", f.name[0] != '\0' ? f.name : f.id);
        return s_name;
    }
    return nullptr;
}

//---- resolution and effects -------------------------------------------------------------------------------------
void launcher_model_cycle_supersampling(LauncherModel* m)
{
    if (m == nullptr) return;
    int32_t& v = m->settings.supersampling;
    // Runs 1, 2, 3, 4 and back to 1. Zero or less is shown as 1x, so it moves on to 2 just as 1
    // does.
    v = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}
const char* launcher_model_supersampling_label(const LauncherModel* m)
{
    static char s_label[24];
    const int v = m != nullptr ? m->settings.supersampling : 1;
    std::snprintf(s_label, sizeof s_label, "%dx", v > 1 ? (v > 4 ? 4 : v) : 1);
    return s_label;
}

// The internal resolution operations all depend on this test. It requires support, both parallel
// arrays and a positive count, and it rejects a null model, so code behind it can index either
// array below the count.
static bool ires_present(const LauncherModel* m)
{
    return m != nullptr && m->info.internal_resolution_supported != 0 && m->info.internal_resolution_labels != nullptr &&
           m->info.internal_resolution_values != nullptr && m->info.internal_resolution_count > 0;
}
int launcher_model_internal_resolution_offered(const LauncherModel* m) { return ires_present(m) ? 1 : 0; }
int launcher_model_internal_resolution_count(const LauncherModel* m)
{
    return ires_present(m) ? m->info.internal_resolution_count : 0;
}
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int index)
{
    if (!ires_present(m) || index < 0 || index >= m->info.internal_resolution_count) return "";
    const char* l = m->info.internal_resolution_labels[index];
    return l != nullptr ? l : "";
}
// The setting stores the resolution value, not its position, so the index is found by search. It
// is -1 when the value is not among the host's, and the label function turns that into an empty
// string.
int launcher_model_internal_resolution_index(const LauncherModel* m)
{
    if (!ires_present(m)) return -1;
    for (int i = 0; i < m->info.internal_resolution_count; i++)
        if (m->info.internal_resolution_values[i] == m->settings.internal_resolution) return i;
    return -1;
}
const char* launcher_model_internal_resolution_label(const LauncherModel* m)
{
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}
const char* launcher_model_internal_resolution_note(const LauncherModel* m)
{
    return ires_present(m) ? m->info.internal_resolution_note : nullptr;
}
void launcher_model_set_internal_resolution(LauncherModel* m, int index)
{
    if (ires_present(m) && index >= 0 && index < m->info.internal_resolution_count)
        m->settings.internal_resolution = m->info.internal_resolution_values[index];
}
void launcher_model_apply_internal_resolution_settings(LauncherModel* m)
{
    // A value the host does not list is replaced by its first one; a listed value stays as it is.
    if (ires_present(m) && launcher_model_internal_resolution_index(m) < 0)
        m->settings.internal_resolution = m->info.internal_resolution_values[0];
}

void launcher_model_cycle_aa(LauncherModel* m)
{
    if (m == nullptr) return;
    int32_t& a = m->settings.antialiasing;
    // Runs 0, 2, 4, 8 and back to 0. An unlisted value such as 3 is labelled "On" and resets to 0.
    a = a == 0 ? 2 : a == 2 ? 4 : a == 4 ? 8 : 0;
}
const char* launcher_model_aa_label(const LauncherModel* m)
{
    const int a = m != nullptr ? m->settings.antialiasing : 0;
    return a == 0 ? "Off" : a == 2 ? "2x" : a == 4 ? "4x" : a == 8 ? "8x" : "On";
}

// Finds a stored filter value in the host's list, or gives -1. The model must be non-null, and a
// positive texture_filter_count requires texture_filter_values to hold that many entries.
static int tfilter_position(const LauncherModel* m, int value)
{
    for (int i = 0; i < m->info.texture_filter_count; i++)
        if (m->info.texture_filter_values[i] == value) return i;
    return -1;
}
void launcher_model_toggle_texture_filter(LauncherModel* m)
{
    if (m == nullptr) return;
    int32_t& v = m->settings.texture_filter;
    if (m->info.texture_filter_count <= 0) {
        v = v != 0 ? 0 : 1;
        return;
    }
    const int i = tfilter_position(m, v);
    // The setting holds the host's value, not its index. With values 0, 4 and 7, a stored 4
    // becomes 7, 7 wraps to 0, and an unlisted 5 takes the first value.
    v = m->info.texture_filter_values[i < 0 ? 0 : (i + 1) % m->info.texture_filter_count];
}
const char* launcher_model_texture_filter_label(const LauncherModel* m)
{
    if (m == nullptr || m->info.texture_filter_count <= 0 || m->info.texture_filter_labels == nullptr)
        return m != nullptr && m->settings.texture_filter != 0 ? "Bilinear" : "Nearest";
    const int i = tfilter_position(m, m->settings.texture_filter);
    const char* l = m->info.texture_filter_labels[i < 0 ? 0 : i];
    return l != nullptr ? l : "";
}
// Returns the value to use and leaves the model unchanged, so the caller has to store the result.
// Without a host list it reduces to 0 or 1; with one, an unlisted value becomes the first entry.
int launcher_model_normalize_texture_filter(const LauncherModel* m, int value)
{
    if (m == nullptr || m->info.texture_filter_count <= 0) return value != 0 ? 1 : 0;
    return tfilter_position(m, value) >= 0 ? value : m->info.texture_filter_values[0];
}

void launcher_model_cycle_fmv_filter(LauncherModel* m)
{
    if (m == nullptr || m->info.fmv_filter_supported == 0) return;
    int32_t& f = m->settings.fmv_filter;
    // Runs 1 to 4 and wraps. Every value outside 1 to 3 goes to 1, since the label shows them all
    // as "Bicubic", the last entry.
    f = f >= 1 && f <= 3 ? f + 1 : 1;
}
const char* launcher_model_fmv_filter_label(const LauncherModel* m)
{
    const int f = m != nullptr ? m->settings.fmv_filter : 4;
    return f == 1 ? "Nearest" : f == 2 ? "Bilinear" : f == 3 ? "Sharp" : "Bicubic";
}

// Choosing a shader also selects what goes with it: output_method 2 and the renderer at index 1,
// with that renderer's identifier if the host lists one. An empty path stops before those changes,
// and clearing the path later does not undo them.
void launcher_model_set_shader_path(LauncherModel* m, const char* path)
{
    if (m == nullptr || m->info.shader_supported == 0) return;
    MorvexLauncherCSettings& s = m->settings;
    launcher_copy(s.shader_path, path);
    if (s.shader_path[0] == '\0') return;
    s.output_method = 2;
    s.renderer_index = 1;
    // The count must exceed 1 before entry 1 is read. Without an identifier there the stored id is
    // emptied, so an id belonging to another renderer does not remain beside index 1.
    const bool ids = m->info.renderer_ids != nullptr && m->info.renderer_count > 1 && m->info.renderer_ids[1] != nullptr;
    std::snprintf(s.renderer_id, sizeof s.renderer_id, "%.63s", ids ? m->info.renderer_ids[1] : "");
}
void launcher_model_clear_shader_path(LauncherModel* m)
{
    if (m != nullptr && m->info.shader_supported != 0) m->settings.shader_path[0] = '\0';
}

static const char* const kScreenKinds[4] = {"Raw", "CRT", "Composite", "Trinitron"};
// The count is at least 1 on both paths, which the clamps and the modulo in the functions below
// depend on. It must apply the same test as launcher_model_screen_kind_name, or an index could be
// bounded by one list and read from the other.
int launcher_model_screen_kind_count(const LauncherModel* m)
{
    if (m != nullptr && m->profile != nullptr && list_present(m->profile->screen_kinds, m->profile->screen_kind_count))
        return m->profile->screen_kind_count;
    return 4;
}
const char* launcher_model_screen_kind_name(const LauncherModel* m, int index)
{
    const int i = clampi(index, 0, launcher_model_screen_kind_count(m) - 1);
    if (m != nullptr && m->profile != nullptr && list_present(m->profile->screen_kinds, m->profile->screen_kind_count))
        return m->profile->screen_kinds[i];
    return kScreenKinds[i];
}
void launcher_model_cycle_screen_kind(LauncherModel* m)
{
    if (m == nullptr) return;
    const int n = launcher_model_screen_kind_count(m);
    int32_t& k = m->settings.screen_kind;
    // With the four built-in kinds, 3 wraps to 0. A negative value is displayed as kind 0 and
    // therefore steps to 1.
    k = k < 0 ? 1 % n : (k + 1) % n;
}
void launcher_model_set_screen_kind(LauncherModel* m, int index)
{
    if (m != nullptr && m->info.screen_kind_supported != 0)
        m->settings.screen_kind = clampi(index, 0, launcher_model_screen_kind_count(m) - 1);
}
const char* launcher_model_screen_kind_label(const LauncherModel* m)
{
    return launcher_model_screen_kind_name(m, m != nullptr ? m->settings.screen_kind : 0);
}

void launcher_model_toggle_scanlines(LauncherModel* m)
{
    if (m == nullptr || m->info.scanlines_supported == 0) return;
    flip(m->settings.scanlines);
    // A strength of 0 would mean scanlines that are on without an amount, so switching them on
    // fills in 50. A strength already set is kept across toggles.
    if (m->settings.scanlines != 0 && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int pct)
{
    if (m != nullptr && m->info.scanlines_supported != 0) m->settings.scanline_strength = clampi(pct, 1, 100);
}
int launcher_model_scanline_strength_pct(const LauncherModel* m)
{
    const int v = m != nullptr ? m->settings.scanline_strength : 0;
    // Anything outside 1 to 100, including an unset 0, reads as 50, the same default that
    // switching scanlines on stores.
    return v >= 1 && v <= 100 ? v : 50;
}

void launcher_model_toggle_frame_interp(LauncherModel* m)
{
    if (m != nullptr) flip(m->settings.frame_interpolation);
}
void launcher_model_cycle_interp_fps(LauncherModel* m)
{
    if (m == nullptr) return;
    int32_t& f = m->settings.interp_fps;
    // Runs 0, 90, 120, 144, 165, 240 and back to 0, where 0 means following the display. Unlisted
    // rates join the cycle at 90.
    f = f == 0 ? 90 : f == 90 ? 120 : f == 120 ? 144 : f == 144 ? 165 : f == 165 ? 240 : f == 240 ? 0 : 90;
}
const char* launcher_model_interp_fps_label(const LauncherModel* m)
{
    static char s_label[24];
    const int f = m != nullptr ? m->settings.interp_fps : 0;
    if (f == 0) return "Display refresh";
    std::snprintf(s_label, sizeof s_label, "%d fps", f);
    return s_label;
}

void launcher_model_toggle_hdpack(LauncherModel* m)
{
    if (m != nullptr && m->info.hdpack_supported != 0) flip(m->settings.hdpack_enabled);
}
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir)
{
    if (m != nullptr) launcher_copy(m->settings.hdpack_dir, dir);
}

//---- rewind and the rest ------------------------------------------------------------------------------------
void launcher_model_toggle_rewind_enabled(LauncherModel* m)
{
    if (m != nullptr && m->info.rewind_supported != 0) flip(m->settings.rewind_enabled);
}
void launcher_model_cycle_rewind_depth(LauncherModel* m)
{
    if (m == nullptr || m->info.rewind_supported == 0) return;
    int32_t& d = m->settings.rewind_depth;
    // Unlisted depths go to 100 because the label shows them as 50, so the user sees the ordinary
    // next step.
    d = d == 50 ? 100 : d == 100 ? 150 : d == 150 ? 200 : d == 200 ? 50 : 100;
}
const char* launcher_model_rewind_depth_label(const LauncherModel* m)
{
    static char s_label[16];
    const int d = m != nullptr ? m->settings.rewind_depth : 50;
    std::snprintf(s_label, sizeof s_label, "%d", d == 50 || d == 100 || d == 150 || d == 200 ? d : 50);
    return s_label;
}
void launcher_model_cycle_rewind_interval(LauncherModel* m)
{
    if (m == nullptr || m->info.rewind_supported == 0) return;
    int32_t& i = m->settings.rewind_interval;
    // Runs 1, 4, 8, 12, 15, 30 and back to 1. An unlisted interval is labelled 15, so its next
    // step is 30.
    i = i == 1 ? 4 : i == 4 ? 8 : i == 8 ? 12 : i == 12 ? 15 : i == 15 ? 30 : i == 30 ? 1 : 30;
}
const char* launcher_model_rewind_interval_label(const LauncherModel* m)
{
    static char s_label[16];
    const int i = m != nullptr ? m->settings.rewind_interval : 15;
    const bool known = i == 1 || i == 4 || i == 8 || i == 12 || i == 15 || i == 30;
    std::snprintf(s_label, sizeof s_label, "%d", known ? i : 15);
    return s_label;
}
void launcher_model_toggle_skip_fmv(LauncherModel* m)
{
    if (m != nullptr) flip(m->settings.skip_fmv);
}
void launcher_model_toggle_turbo_loads(LauncherModel* m)
{
    if (m != nullptr) flip(m->settings.turbo_loads);
}
void launcher_model_cycle_language(LauncherModel* m)
{
    if (m == nullptr || !list_present(m->info.languages, m->info.language_count)) return;
    // Clamping first makes the step start from the language the label shows: with three languages,
    // a stored 9 is shown as entry 2 and moves to 0.
    m->settings.language = (clampi(m->settings.language, 0, m->info.language_count - 1) + 1) % m->info.language_count;
}
const char* launcher_model_language_label(const LauncherModel* m)
{
    if (m == nullptr || !list_present(m->info.languages, m->info.language_count)) return "";
    const char* l = m->info.languages[clampi(m->settings.language, 0, m->info.language_count - 1)];
    return l != nullptr ? l : "";
}
void launcher_model_cycle_deadzone_pct(LauncherModel* m)
{
    if (m == nullptr) return;
    // Rounds down to a multiple of 5 before adding 5, so 12 goes to 15 and 50 gives 55, which
    // wraps to 0. Both deadzone entries receive the result, though only the first is read.
    int v = clampi(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
    if (v > 50) v = 0;
    m->settings.deadzone[0] = m->settings.deadzone[1] = v;
}
const char* launcher_model_deadzone_pct_label(const LauncherModel* m)
{
    static char s_label[8];
    std::snprintf(s_label, sizeof s_label, "%d%%", m != nullptr ? clampi(m->settings.deadzone[0], 0, 50) : 0);
    return s_label;
}

//---- cycle labels, see (3) ----------------------------------------------------------------------------------
static LauncherModel s_cycle_probe;   // the scratch copy the walk cycles

// Emits each distinct label that repeated calls of cycle produce, starting with the current one,
// and returns how many there were. The steps change only the scratch settings, not those of m. The
// scratch copy and the text table are shared by all calls, so emit must not start another walk,
// nor may two threads run one at once.
int launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    void (*emit)(const char* label, void* user), void* user)
{
    if (m == nullptr || cycle == nullptr || label == nullptr || emit == nullptr) return 0;
    static char seen[64][64];
    s_cycle_probe = *m;
    int count = 0;
    while (count < 64) {
        const char* text = label(&s_cycle_probe);
        // The text is copied at once because the next label call may reuse its static buffer.
        // Emitted pointers refer to this table and hold until the next walk overwrites it.
        std::snprintf(seen[count], sizeof seen[count], "%.63s", text != nullptr ? text : "");
        emit(seen[count], user);
        count++;
        if (count == 64) break;
        cycle(&s_cycle_probe);
        const char* next = label(&s_cycle_probe);
        char probe[64];
        std::snprintf(probe, sizeof probe, "%.63s", next != nullptr ? next : "");
        bool repeated = false;
        // Compares with every earlier label, not just the first, because the start may lie outside
        // the loop. From an interp_fps of 100 the walk gives "100 fps", 90 through 240 and
        // "Display refresh", then meets "90 fps" again and returns 7. Two states with the same
        // text would end the walk early, and a cycle that changes nothing yields one label.
        for (int i = 0; i < count && !repeated; i++) repeated = std::strcmp(seen[i], probe) == 0;
        if (repeated) break;
    }
    return count;
}
