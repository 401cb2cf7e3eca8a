// config_loader_video.cpp - the [video] table of the runtime block
// (resolution, output, frame pacing, image quality, precision geometry and
// movie skipping), the internal-resolution values and the aspect-ratio reader.
//
// Design notes
//  (1) The keys are read in one fixed order in which the image-quality keys are
//      interleaved with the resolution and output keys; the order decides which
//      error a table with several bad values reports (window_width comes before
//      renderer). Do not regroup the reads by theme.
//  (2) Every value is refused rather than clamped, except scanline_strength,
//      which is clamped to 0..1. Enumerated strings match exactly, case
//      included; the resolution presets alone ignore ASCII letter case.
//  (3) Integer keys compare the unsigned reading of the 64-bit TOML integer, so
//      negative values are out of range; anisotropic_filtering,
//      frame_interpolation_fps and fmv_skip_no_xa_hold look only at the low 32
//      bits, taken as a signed number.
#include <algorithm>

#include "config_loader.h"
#include "config_readers.h"
#include "startup/host_paths.h"

namespace fs = std::filesystem;

namespace VandroselV4 {

using namespace cfg;

//---- aspect ratio ------------------------------------------------------------------
namespace {

constexpr int32_t ASPECT_PART_MAX = 99;

// A whole decimal int32 in the manner of std::stoi, that must use up `text`:
// leading C blanks, an optional sign, at least one digit, nothing after.
bool whole_int(std::string_view text, int64_t& out)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT32_MAX} + 1) return false;          // out of the 32-bit range
    }
    value = negative ? -value : value;
    if (value > INT32_MAX) return false;
    out = value;
    return true;
}

}  // namespace

bool parse_aspect_ratio(std::string_view text, int32_t& width, int32_t& height)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    int64_t w = 0, h = 0;
    if (!whole_int(text.substr(0, colon), w) || !whole_int(text.substr(colon + 1), h)) return false;
    if (w < 1 || w > ASPECT_PART_MAX || h < 1 || h > ASPECT_PART_MAX) return false;
    if (w * 3 < h * 4 || h * 32 < w * 9) return false;             // narrower than 4:3, wider than 32:9
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

namespace cfg {

//---- value readers ---------------------------------------------------------------------
namespace {

constexpr int64_t LINES_MIN = 2;
constexpr int64_t LINES_MAX = 8640;

// A resolution value: a preset name (ASCII case ignored), a decimal line count
// as a string, or an integer 2..8640; "auto" only when `allow_auto`. False for
// anything else.
bool read_resolution(const toml::value& v, bool allow_auto, int32_t& out)
{
    if (v.is_integer()) {
        const int64_t n = v.as_integer();
        if (n < LINES_MIN || n > LINES_MAX) return false;
        out = static_cast<int32_t>(n);
        return true;
    }
    if (!v.is_string()) return false;
    const std::string& s = v.as_string().str;
    const std::string lower = lower_ascii(s);
    for (const PsxIrPreset& preset : k_psx_ir_presets) {
        if (lower != preset.name) continue;
        if (preset.value == -2 && !allow_auto) return false;
        out = preset.value;
        return true;
    }
    if (s.empty()) return false;
    int64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        if (n > LINES_MAX) return false;
    }
    if (n < LINES_MIN) return false;
    out = static_cast<int32_t>(n);
    return true;
}

// An optional integer that is 0 or lies in lo..hi (unsigned reading).
void opt_zero_or(const toml::value& t, const char* key, uint64_t lo, uint64_t hi,
                 fmt::format_string<int64_t&> text, int32_t& out)
{
    int64_t v = 0;
    if (!opt_int(t, key, v)) return;
    if (v != 0 && !fits(v, lo, hi)) fail(text, v);
    out = static_cast<int32_t>(v);
}

// An optional number (integer or float) that must lie in lo..hi; NaN fails.
bool opt_number_in(const toml::value& t, const char* key, double lo, double hi,
                   fmt::format_string<double&> text, double& out)
{
    if (!has(t, key)) return false;
    double v = toml_number(t, key);
    if (!(v >= lo && v <= hi)) fail(text, v);
    out = v;
    return true;
}

// One word of a fixed vocabulary.
struct Code {
    const char* word;
    int32_t     value;
};

// An optional string that must be one of `codes` (exact match), else `text`
// with the string as written.
template <size_t N>
void opt_code(const toml::value& t, const char* key, const Code (&codes)[N],
              fmt::format_string<const std::string&> text, int32_t& out)
{
    if (!has(t, key)) return;
    const std::string& s = get_string(t, key);
    for (const Code& c : codes)
        if (s == c.word) {
            out = c.value;
            return;
        }
    fail(text, s);
}

// The low 32 bits of an optional integer key, as a signed number.
bool opt_low32(const toml::value& t, const char* key, int32_t& out)
{
    int64_t v = 0;
    if (!opt_int(t, key, v)) return false;
    out = low32(v);
    return true;
}

void opt_low32_unsigned(const toml::value& t, const char* key, uint32_t& out)
{
    int64_t v = 0;
    if (opt_int(t, key, v)) out = static_cast<uint32_t>(v);
}

constexpr Code AA_MODES[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
constexpr Code TEXTURE_FILTERS[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
constexpr Code FMV_FILTERS[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
constexpr Code RENDERERS[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
constexpr Code TEXTURE_LODS[] = {{"off", 0}, {"mipmap", 1}};
constexpr Code DITHERING[] = {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}};
constexpr Code CRT_FILTERS[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
constexpr Code FRAMEGEN_METHODS[] = {{"redraw", 0}, {"reprojection", 1}};
constexpr Code VSYNC_MODES[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}};

constexpr int32_t SUPERSAMPLE_MILLI = 1000;

}  // namespace

void read_video_table(const toml::value& t, const fs::path& project_root, RuntimeConfig& rt)
{
    // The order of the reads below is the table's read order, see (1).
    opt_int_in(t, "supersampling", 1, 32, msg::vid_supersampling, rt.supersampling);
    opt_int_in(t, "depth24_trailing_margin", 0, 64, msg::vid_depth24_margin, rt.depth24_trailing_margin);
    if (has(t, "internal_resolution") && !read_resolution(at(t, "internal_resolution"), true, rt.internal_resolution))
        fail(msg::vid_internal_res);
    opt_bool(t, "dynamic_resolution", rt.dynamic_resolution);
    if (has(t, "dynamic_resolution_min") &&
        !read_resolution(at(t, "dynamic_resolution_min"), false, rt.dynamic_resolution_min))
        fail(msg::vid_dynamic_min);
    opt_int_in(t, "resolution_reference_lines", 120, 1024, msg::vid_reference_lines, rt.resolution_reference_lines);
    opt_zero_or(t, "match_display_max_lines", 240, 8640, msg::vid_match_max, rt.match_display_max_lines);
    opt_zero_or(t, "supersample_disable_at_lines", 240, 8640, msg::vid_ss_disable, rt.supersample_disable_at_lines);
    opt_int_in(t, "window_width", 640, 7680, msg::vid_window_width, rt.window_width);
    opt_bool(t, "antialiasing", rt.antialiasing);
    opt_code(t, "antialiasing_mode", AA_MODES, msg::vid_aa_mode, rt.antialiasing_mode);
    double number = 0.0;
    if (opt_number_in(t, "bloom", 0.0, 2.0, msg::vid_bloom, number)) rt.bloom = static_cast<float>(number);
    std::string text;
    if (opt_string(t, "post_shader", text) && !text.empty()) rt.post_shader = host_resolve(project_root, fs::path(text));
    if (opt_number_in(t, "supersample", 1.0, 4.0, msg::vid_supersample, number))
        rt.supersample_milli = static_cast<int32_t>(number * SUPERSAMPLE_MILLI + 0.5);
    opt_code(t, "texture_filtering", TEXTURE_FILTERS, msg::vid_texture_filter, rt.texture_filtering);
    opt_code(t, "fmv_filter", FMV_FILTERS, msg::vid_fmv_filter, rt.fmv_filter);
    opt_code(t, "renderer", RENDERERS, msg::vid_renderer, rt.renderer);
    opt_bool(t, "offer_vulkan", rt.offer_vulkan);
    opt_bool(t, "geometry_correction", rt.geometry_correction);
    opt_bool(t, "perspective_texturing", rt.perspective_texturing);
    opt_bool(t, "pgxp_cpu_mode", rt.pgxp_cpu_mode);
    if (has(t, "pgxp_tolerance")) {
        rt.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rt.has_pgxp_tolerance = true;
    }
    rt.has_pgxp_position_fallback = opt_bool(t, "pgxp_position_fallback", rt.pgxp_position_fallback);
    opt_bool(t, "pgxp_preserve_projection", rt.pgxp_preserve_projection);
    opt_bool(t, "fmv_chroma_smoothing", rt.fmv_chroma_smoothing);
    opt_code(t, "texture_lod", TEXTURE_LODS, msg::vid_texture_lod, rt.texture_lod);
    int32_t low = 0;
    if (opt_low32(t, "anisotropic_filtering", low)) {
        if (low < 1 || low > 16) fail(msg::vid_anisotropic, low);
        rt.anisotropic_filtering = low;
    }
    opt_bool(t, "accurate_blending", rt.accurate_blending);
    opt_code(t, "dithering", DITHERING, msg::vid_dithering, rt.dithering);
    opt_bool(t, "pgxp_depth_buffer", rt.pgxp_depth_buffer);
    opt_bool(t, "pgxp_color_correction", rt.pgxp_color_correction);
    if (has(t, "pgxp_depth_threshold")) rt.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    if (opt_string(t, "pgxp_seam", text)) {
        if (text == "off") rt.pgxp_seam = 0;
        else if (text == "fine") rt.pgxp_seam = 1;
        else if (text == "wide") rt.pgxp_seam = 2;
        else fail(msg::vid_pgxp_seam);
    }
    opt_bool(t, "pgxp_mod_only", rt.pgxp_mod_only);
    opt_code(t, "crt_filter", CRT_FILTERS, msg::vid_crt_filter, rt.crt_filter);
    opt_bool(t, "scanlines", rt.scanlines);
    if (has(t, "scanline_strength"))
        rt.scanline_strength = std::clamp(toml_number(t, "scanline_strength"), 0.0, 1.0);
    opt_bool(t, "auto_skip_fmv", rt.auto_skip_fmv);
    opt_bool(t, "offer_skip_fmv", rt.offer_skip_fmv);
    opt_low32_unsigned(t, "fmv_skip_total_table", rt.fmv_skip_total_table);
    opt_low32_unsigned(t, "fmv_skip_movie_id", rt.fmv_skip_movie_id);
    opt_low32_unsigned(t, "fmv_skip_end_total", rt.fmv_skip_end_total);
    opt_bool(t, "fmv_skip_no_xa", rt.fmv_skip_no_xa);
    if (opt_low32(t, "fmv_skip_no_xa_hold", low)) {
        if (low < 4 || low > 3600) fail(msg::vid_no_xa_hold);
        rt.fmv_skip_no_xa_hold = low;
    }
    opt_bool(t, "low_latency_input", rt.low_latency_input);
    opt_bool(t, "texture_window_batching", rt.texture_window_batching);
    opt_bool(t, "render_thread", rt.render_thread);
    opt_bool(t, "offer_render_pipeline", rt.offer_render_pipeline);
    opt_bool(t, "present_thread", rt.present_thread);
    opt_bool(t, "frame_generation", rt.frame_generation);
    opt_code(t, "frame_generation_method", FRAMEGEN_METHODS, msg::vid_framegen_method, rt.frame_generation_method);
    opt_code(t, "vsync", VSYNC_MODES, msg::vid_vsync, rt.vsync);
    opt_bool(t, "frame_interpolation", rt.frame_interpolation);
    if (opt_low32(t, "frame_interpolation_fps", low)) {
        if (low != 0 && low < 90) fail(msg::vid_interp_fps);
        rt.frame_interpolation_fps = low;
    }
    opt_bool(t, "offer_frame_interpolation", rt.offer_frame_interpolation);
    if (opt_string(t, "aspect_ratio", text) && !parse_aspect_ratio(text, rt.aspect_width, rt.aspect_height))
        fail(msg::vid_aspect, text);
}

}  // namespace cfg
}  // namespace VandroselV4
