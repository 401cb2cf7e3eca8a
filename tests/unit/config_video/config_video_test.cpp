// config_video_test.cpp - the [video] table of game.toml: resolution values
// and presets, output and pacing codes, image-quality and movie-skipping keys,
// the aspect-ratio reader and the table's read order.
#include <gtest/gtest.h>

#include <cmath>

#include "config_rows.h"

namespace {

using namespace config_test;
using VandroselV4::RuntimeConfig;

// Puts raw TOML lines under a [video] header, so callers supply their own quotes and the newline
// after each key. The text after the header runs to the end of the document, which is why a row
// can hold several keys but no second table of its own unless it writes the header itself.
std::string video(const std::string& keys) { return kBase + "[video]\n" + keys; }

// One [video] key that loads and stores `expected` in the field `member`.
template <typename T, typename V>
Row stores(const char* why, const std::string& keys, T RuntimeConfig::*member, V expected)
{
    // The lambda captures the member pointer and the expected value by copy because the row is
    // checked after this function has returned. The cast brings a plain literal to the field's own
    // type before comparing, so the int 1 or the literal 0xFFFFFFFFu can be checked against a
    // field of another width or signedness.
    return fields(why, video(keys), [member, expected](const GameConfig& c) {
        EXPECT_EQ(c.runtime.*member, static_cast<T>(expected));
    });
}

// One message serves both spellings of the key, string and integer, so a wrong type, an
// out-of-range number and an unknown word are expected to read the same.
const char kInternalRes[] =
    "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number of lines";
// The same list without auto: the lower limit of dynamic resolution takes display but not auto,
// and the two texts must stay apart to show which rule was applied.
const char kDynamicMin[] =
    "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines";

TEST(ConfigVideo, EmptyTableKeepsTheInitialValues)
{
    // Equality with a fresh RuntimeConfig shows that an empty table changes nothing, but it would
    // still hold if a default itself were edited. The single values below pin some defaults for
    // that reason. Two of them sit on the lower edge of their permitted range: 1000 thousandths is
    // supersample 1.0, and a hold of 4 is the smallest one IntegerRanges accepts.
    run_rows({fields("an empty [video]", video(""), [](const GameConfig& c) {
        EXPECT_TRUE(c.runtime == RuntimeConfig{});
        EXPECT_EQ(c.runtime.supersample_milli, 1000);
        EXPECT_EQ(c.runtime.renderer, 1);
        EXPECT_EQ(c.runtime.aspect_width, 4);
        EXPECT_EQ(c.runtime.aspect_height, 3);
        EXPECT_EQ(c.runtime.fmv_skip_no_xa_hold, 4);
    })});
}

TEST(ConfigVideo, ResolutionValues)
{
    // The field mixes line counts with codes: native is stored as 1, display as -1 and auto as -2.
    // A number given by the user therefore has to lie in 2..8640, and both 1 and -720 are refused
    // although 1 is what native stores.
    const auto ir = &RuntimeConfig::internal_resolution;
    const auto min = &RuntimeConfig::dynamic_resolution_min;
    // Preset names match in any letter case, so 4K gives 2160 and Display gives -1. A string that
    // is no preset must consist of digits alone: 08640 gives 8640, while a sign, a trailing blank
    // or a suffix as in 4kk is refused. The long digit string does not fit in 64 bits; it has to
    // end in the ordinary message, not in a wrapped value or a conversion error. Floats and
    // booleans get that message too, where other keys report a type error.
    run_rows({
        stores("4K, upper case", "internal_resolution = \"4K\"\n", ir, 2160),
        stores("Display", "internal_resolution = \"Display\"\n", ir, -1),
        stores("auto", "internal_resolution = \"auto\"\n", ir, -2),
        stores("native", "internal_resolution = \"native\"\n", ir, 1),
        stores("5k and 8k", "internal_resolution = \"5K\"\n", ir, 2880),
        stores("the string 1080", "internal_resolution = \"1080\"\n", ir, 1080),
        stores("leading zeros", "internal_resolution = \"08640\"\n", ir, 8640),
        stores("the integer 2", "internal_resolution = 2\n", ir, 2),
        stores("the integer 8640", "internal_resolution = 8640\n", ir, 8640),
        fails("the integer 1", video("internal_resolution = 1\n"), kInternalRes),
        fails("the integer 8641", video("internal_resolution = 8641\n"), kInternalRes),
        fails("a negative integer", video("internal_resolution = -720\n"), kInternalRes),
        fails("the string 8641", video("internal_resolution = \"8641\"\n"), kInternalRes),
        fails("the string 1", video("internal_resolution = \"1\"\n"), kInternalRes),
        fails("a sign", video("internal_resolution = \"+720\"\n"), kInternalRes),
        fails("a trailing blank", video("internal_resolution = \"720 \"\n"), kInternalRes),
        fails("a float", video("internal_resolution = 720.0\n"), kInternalRes),
        fails("a boolean", video("internal_resolution = true\n"), kInternalRes),
        fails("an empty string", video("internal_resolution = \"\"\n"), kInternalRes),
        fails("a long number", video("internal_resolution = \"000000000000000000000000099999999999999999999\"\n"),
              kInternalRes),
        fails("a preset with a suffix", video("internal_resolution = \"4kk\"\n"), kInternalRes),
        stores("dynamic minimum display", "dynamic_resolution_min = \"display\"\n", min, -1),
        stores("dynamic minimum 1440p", "dynamic_resolution_min = \"1440P\"\n", min, 1440),
        fails("dynamic minimum auto", video("dynamic_resolution_min = \"auto\"\n"), kDynamicMin),
        fails("dynamic minimum 1", video("dynamic_resolution_min = 1\n"), kDynamicMin),
    });
}

TEST(ConfigVideo, IntegerRanges)
{
    // These two keys have a range with a hole: 0 is a special value and anything else must lie in
    // 240..8640. So 0 and 240 load, while 239, 100 and -1 fail, and a plain minimum and maximum
    // check could not express that.
    const auto lines = &RuntimeConfig::match_display_max_lines;
    const auto off = &RuntimeConfig::supersample_disable_at_lines;
    // Most rows probe a limit from both sides, such as 32 and 33 for supersampling. The large
    // numbers pin what happens beyond 32 bits: 4294967298 is 2^32 + 2 and is stored as 2, and
    // 4294967386 is 2^32 + 90 and is stored as 90. Messages that quote the value print the number
    // the user wrote. In the row with both a bad renderer and a bad window_width, the window error
    // must win although renderer comes first in the text: the reader's order decides, not the
    // file's.
    run_rows({
        stores("supersampling 32", "supersampling = 32\n", &RuntimeConfig::supersampling, 32),
        fails("supersampling 0", video("supersampling = 0\n"), "[video] supersampling out of range (1..32): 0"),
        fails("supersampling 33", video("supersampling = 33\n"), "[video] supersampling out of range (1..32): 33"),
        stores("margin 0", "depth24_trailing_margin = 0\n", &RuntimeConfig::depth24_trailing_margin, 0),
        fails("margin 65", video("depth24_trailing_margin = 65\n"),
              "[video] depth24_trailing_margin out of range (0..64): 65"),
        stores("reference 120", "resolution_reference_lines = 120\n", &RuntimeConfig::resolution_reference_lines, 120),
        fails("reference 1025", video("resolution_reference_lines = 1025\n"),
              "[video] resolution_reference_lines out of range (120..1024): 1025"),
        stores("no cap", "match_display_max_lines = 0\n", lines, 0),
        stores("cap 240", "match_display_max_lines = 240\n", lines, 240),
        fails("cap 239", video("match_display_max_lines = 239\n"),
              "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"),
        fails("cap 8641", video("match_display_max_lines = 8641\n"),
              "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 8641"),
        fails("a negative cap", video("match_display_max_lines = -1\n"),
              "[video] match_display_max_lines must be 0 (no cap) or 240..8640: -1"),
        stores("switch-off 8640", "supersample_disable_at_lines = 8640\n", off, 8640),
        fails("switch-off 100", video("supersample_disable_at_lines = 100\n"),
              "[video] supersample_disable_at_lines must be 0 or 240..8640: 100"),
        stores("window 640", "window_width = 640\n", &RuntimeConfig::window_width, 640),
        stores("window 7680", "window_width = 7680\n", &RuntimeConfig::window_width, 7680),
        fails("window 7681", video("window_width = 7681\n"), "[video] window_width out of range (640..7680): 7681"),
        fails("window_width is read before renderer", video("renderer = \"metal\"\nwindow_width = 100\n"),
              "[video] window_width out of range (640..7680): 100"),
        stores("anisotropy 16", "anisotropic_filtering = 16\n", &RuntimeConfig::anisotropic_filtering, 16),
        fails("anisotropy 0", video("anisotropic_filtering = 0\n"), "[video] anisotropic_filtering must be 1..16: 0"),
        fails("anisotropy 17", video("anisotropic_filtering = 17\n"), "[video] anisotropic_filtering must be 1..16: 17"),
        stores("anisotropy on the low 32 bits", "anisotropic_filtering = 4294967298\n",
               &RuntimeConfig::anisotropic_filtering, 2),
        stores("interpolation at the display rate", "frame_interpolation_fps = 0\n",
               &RuntimeConfig::frame_interpolation_fps, 0),
        stores("interpolation at 90", "frame_interpolation_fps = 90\n", &RuntimeConfig::frame_interpolation_fps, 90),
        stores("interpolation on the low 32 bits", "frame_interpolation_fps = 4294967386\n",
               &RuntimeConfig::frame_interpolation_fps, 90),
        fails("interpolation at 60", video("frame_interpolation_fps = 60\n"),
              "[video] frame_interpolation_fps must be 0 (display) or >= 90"),
        fails("interpolation at -1", video("frame_interpolation_fps = -1\n"),
              "[video] frame_interpolation_fps must be 0 (display) or >= 90"),
        stores("hold 4", "fmv_skip_no_xa_hold = 4\n", &RuntimeConfig::fmv_skip_no_xa_hold, 4),
        stores("hold 3600", "fmv_skip_no_xa_hold = 3600\n", &RuntimeConfig::fmv_skip_no_xa_hold, 3600),
        fails("hold 3", video("fmv_skip_no_xa_hold = 3\n"), "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"),
        fails("hold 3601", video("fmv_skip_no_xa_hold = 3601\n"),
              "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"),
        stores("skip table -1 is kept as 32 bits", "fmv_skip_total_table = -1\n", &RuntimeConfig::fmv_skip_total_table,
               0xFFFFFFFFu),
        fields("movie ids keep their low 32 bits", video("fmv_skip_movie_id = 4294967303\nfmv_skip_end_total = 12\n"),
               [](const GameConfig& c) {
                   // 4294967303 is 2^32 + 7, so 7 remains after the cut to 32 bits. The table
                   // address of -1 above follows the same rule and becomes 0xFFFFFFFF.
                   EXPECT_EQ(c.runtime.fmv_skip_movie_id, 7u);
                   EXPECT_EQ(c.runtime.fmv_skip_end_total, 12u);
               }),
        type_error("an integer key written as a string", video("window_width = \"800\"\n")),
    });
}

TEST(ConfigVideo, Numbers)
{
    // The factor is kept as an integer count of thousandths, so 2.5 is stored as 2500 and 2.0005
    // goes up to 2001.
    const auto milli = &RuntimeConfig::supersample_milli;
    // The range is tested on the number as written, before rounding: 4.0001 would round to a legal
    // 4000 and is still refused. nan needs its row because its ordered comparisons are false, so a
    // test for below 1 or above 4 alone would let it pass. bloom rejects values outside 0..2,
    // whereas scanline_strength pulls them to the nearest end, -3 to 0 and 7 to 1. Integers are
    // accepted for these floating-point keys, but text is a type error. 0.25 and 2.5 are exact in
    // binary, which permits comparing for equality.
    run_rows({
        stores("supersample 1 (integer)", "supersample = 1\n", milli, 1000),
        stores("supersample 2.5", "supersample = 2.5\n", milli, 2500),
        stores("supersample 2.0005 rounds up", "supersample = 2.0005\n", milli, 2001),
        stores("supersample 4.0", "supersample = 4.0\n", milli, 4000),
        fails("supersample 4.0001", video("supersample = 4.0001\n"), "[video] supersample out of range (1.0..4.0): 4.0001"),
        fails("supersample 0.5", video("supersample = 0.5\n"), "[video] supersample out of range (1.0..4.0): 0.5"),
        fails("supersample nan", video("supersample = nan\n"), "[video] supersample out of range (1.0..4.0): nan"),
        type_error("supersample as text", video("supersample = \"2\"\n")),
        stores("bloom 2 (integer)", "bloom = 2\n", &RuntimeConfig::bloom, 2.0f),
        stores("bloom 0.25", "bloom = 0.25\n", &RuntimeConfig::bloom, 0.25f),
        fails("bloom 2.01", video("bloom = 2.01\n"), "[video] bloom out of range (0.0..2.0): 2.01"),
        fails("bloom -0.5", video("bloom = -0.5\n"), "[video] bloom out of range (0.0..2.0): -0.5"),
        type_error("bloom as text", video("bloom = \"soft\"\n")),
        stores("strength -3 clamps to 0", "scanline_strength = -3\n", &RuntimeConfig::scanline_strength, 0.0),
        stores("strength 7 clamps to 1", "scanline_strength = 7\n", &RuntimeConfig::scanline_strength, 1.0),
        stores("strength 0.25", "scanline_strength = 0.25\n", &RuntimeConfig::scanline_strength, 0.25),
        fields("free precision-geometry numbers", video("pgxp_tolerance = 3\npgxp_depth_threshold = -12.5\n"),
               [](const GameConfig& c) {
                   // The flag records that the key was present, separately from its value. The row
                   // with the flipped switches leaves this key out and checks that the flag stays
                   // false.
                   EXPECT_TRUE(c.runtime.has_pgxp_tolerance);
                   EXPECT_EQ(c.runtime.pgxp_tolerance, 3.0);
                   // A negative threshold is kept as it is; neither of these two numbers has a
                   // range row.
                   EXPECT_EQ(c.runtime.pgxp_depth_threshold, -12.5);
               }),
        type_error("a tolerance as text", video("pgxp_tolerance = \"1\"\n")),
    });
}

TEST(ConfigVideo, EnumeratedStrings)
{
    // Unlike the resolution presets, these words are matched with exact case: bilinear gives 1,
    // Bilinear is an error that quotes the word as written.
    const auto tf = &RuntimeConfig::texture_filtering;
    // The codes are not one per word. off and immediate both give 0, and adaptive is the negative
    // code -1, so a reader of this field must not treat it as a plain on or off flag.
    const auto vs = &RuntimeConfig::vsync;
    // on and scaled are two spellings of code 1, although the error text lists only on, fine and
    // off.
    const auto di = &RuntimeConfig::dithering;
    // The numbers expected here are the codes that the rest of the program receives, so
    // renumbering one breaks its readers as well as this row. Most messages end with the rejected
    // word; the one for pgxp_seam stops after the list of choices, and its row pins that
    // difference. A renderer given as the number 1 is a type error, even though the field itself
    // holds a number.
    run_rows({
        stores("software", "renderer = \"software\"\n", &RuntimeConfig::renderer, 0),
        stores("vulkan", "renderer = \"vulkan\"\n", &RuntimeConfig::renderer, 2),
        fails("metal", video("renderer = \"metal\"\n"),
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": metal"),
        fails("OpenGL in capitals", video("renderer = \"OpenGL\"\n"),
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"),
        stores("reprojection", "frame_generation_method = \"reprojection\"\n", &RuntimeConfig::frame_generation_method, 1),
        fails("a method in capitals", video("frame_generation_method = \"Redraw\"\n"),
              "[video] frame_generation_method must be \"redraw\"|\"reprojection\": Redraw"),
        stores("vsync vsync", "vsync = \"vsync\"\n", vs, 1),
        stores("vsync off", "vsync = \"off\"\n", vs, 0),
        stores("vsync immediate", "vsync = \"immediate\"\n", vs, 0),
        stores("vsync adaptive", "vsync = \"adaptive\"\n", vs, -1),
        stores("vsync vrr", "vsync = \"vrr\"\n", vs, 2),
        fails("vsync On", video("vsync = \"On\"\n"), "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": On"),
        stores("fxaa_hq", "antialiasing_mode = \"fxaa_hq\"\n", &RuntimeConfig::antialiasing_mode, 2),
        fails("smaa", video("antialiasing_mode = \"smaa\"\n"),
              "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": smaa"),
        stores("xbr", "texture_filtering = \"xbr\"\n", tf, 3),
        stores("bilinear", "texture_filtering = \"bilinear\"\n", tf, 1),
        fails("Bilinear", video("texture_filtering = \"Bilinear\"\n"),
              "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": Bilinear"),
        stores("bicubic movies", "fmv_filter = \"bicubic\"\n", &RuntimeConfig::fmv_filter, 3),
        stores("sharp movies", "fmv_filter = \"sharp\"\n", &RuntimeConfig::fmv_filter, 2),
        fails("lanczos movies", video("fmv_filter = \"lanczos\"\n"),
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"),
        stores("mipmaps", "texture_lod = \"mipmap\"\n", &RuntimeConfig::texture_lod, 1),
        fails("mipmaps, plural", video("texture_lod = \"mipmaps\"\n"),
              "[video] texture_lod must be \"off\" or \"mipmap\": mipmaps"),
        stores("dithering scaled", "dithering = \"scaled\"\n", di, 1),
        stores("dithering on", "dithering = \"on\"\n", di, 1),
        stores("dithering fine", "dithering = \"fine\"\n", di, 2),
        stores("dithering off", "dithering = \"off\"\n", di, 0),
        fails("dithering coarse", video("dithering = \"coarse\"\n"),
              "[video] dithering must be \"on\", \"fine\" or \"off\": coarse"),
        stores("wide seams", "pgxp_seam = \"wide\"\n", &RuntimeConfig::pgxp_seam, 2),
        fails("medium seams, no value shown", video("pgxp_seam = \"medium\"\n"),
              "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""),
        stores("trinitron", "crt_filter = \"trinitron\"\n", &RuntimeConfig::crt_filter, 3),
        stores("composite", "crt_filter = \"composite\"\n", &RuntimeConfig::crt_filter, 2),
        fails("pvm", video("crt_filter = \"pvm\"\n"),
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"),
        type_error("a renderer written as a number", video("renderer = 1\n")),
    });
}

TEST(ConfigVideo, SwitchesAndPaths)
{
    // All the switches stand in one table, with true and false mixed, so a key that writes its
    // neighbour's field is likely to show. The string pieces are joined by the compiler, and each
    // has to end in \n to keep the last key of one piece apart from the first key of the next. For
    // post_shader, an empty name must stay empty instead of becoming the project directory, a
    // relative path is joined to project_root, and an absolute path is kept as written.
    run_rows({
        fields("every switch flipped",
               video("dynamic_resolution = true\nantialiasing = false\noffer_vulkan = true\n"
                     "geometry_correction = true\nperspective_texturing = true\npgxp_cpu_mode = true\n"
                     "pgxp_position_fallback = false\npgxp_preserve_projection = true\nfmv_chroma_smoothing = true\n"
                     "accurate_blending = false\npgxp_depth_buffer = true\npgxp_color_correction = true\n"
                     "pgxp_mod_only = true\nscanlines = true\nauto_skip_fmv = true\noffer_skip_fmv = false\n"
                     "fmv_skip_no_xa = true\nlow_latency_input = false\ntexture_window_batching = true\n"
                     "render_thread = true\noffer_render_pipeline = false\npresent_thread = true\n"
                     "frame_generation = true\nframe_interpolation = true\noffer_frame_interpolation = false\n"),
               [](const GameConfig& c) {
                   const RuntimeConfig& r = c.runtime;
                   // This switch is held in two places, on the GameConfig and on its
                   // RuntimeConfig, and both have to follow the key.
                   EXPECT_TRUE(c.offer_vulkan && r.offer_vulkan);
                   EXPECT_TRUE(r.dynamic_resolution && !r.antialiasing && r.geometry_correction);
                   EXPECT_TRUE(r.perspective_texturing && r.pgxp_cpu_mode && !r.pgxp_position_fallback);
                   // The has_ flag must be true even though the key was set to false: it tells an
                   // explicit false from a key that was left out.
                   EXPECT_TRUE(r.has_pgxp_position_fallback && r.pgxp_preserve_projection && r.fmv_chroma_smoothing);
                   EXPECT_TRUE(!r.accurate_blending && r.pgxp_depth_buffer && r.pgxp_color_correction);
                   EXPECT_TRUE(r.pgxp_mod_only && r.scanlines && r.auto_skip_fmv && !r.offer_skip_fmv);
                   EXPECT_TRUE(r.fmv_skip_no_xa && !r.low_latency_input && r.texture_window_batching);
                   EXPECT_TRUE(r.render_thread && !r.offer_render_pipeline && r.present_thread);
                   EXPECT_TRUE(r.frame_generation && r.frame_interpolation && !r.offer_frame_interpolation);
                   // No pgxp_tolerance key is in the table above, so its presence flag must not be
                   // raised by the other pgxp keys.
                   EXPECT_FALSE(r.has_pgxp_tolerance);
               }),
        fields("an empty shader name", video("post_shader = \"\"\n"),
               [](const GameConfig& c) { EXPECT_TRUE(c.runtime.post_shader.empty()); }),
        fields("a relative shader", video("post_shader = \"shaders/crt.glsl\"\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.runtime.post_shader, c.project_root / "shaders/crt.glsl"); }),
        fields("an absolute shader", video("post_shader = \"/opt/shaders/crt.glsl\"\n"),
               [](const GameConfig& c) { EXPECT_EQ(c.runtime.post_shader, "/opt/shaders/crt.glsl"); }),
        fields("an aspect ratio", video("aspect_ratio = \"32:18\"\n"),
               [](const GameConfig& c) {
                   // The pair is stored as written and not reduced: 32:18 stays 32 and 18 although
                   // it has the same shape as 16:9.
                   EXPECT_EQ(c.runtime.aspect_width, 32);
                   EXPECT_EQ(c.runtime.aspect_height, 18);
               }),
        fails("a square aspect ratio", video("aspect_ratio = \"5:4\"\n"),
              "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
              "\"16:9\"): 5:4"),
        type_error("a string key written as a boolean", video("vsync = true\n")),
    });
}

TEST(ConfigVideo, AspectRatioReader)
{
    // The shape must lie between 4:3 (about 1.33) and 32:9 (about 3.56), both included: 5:4 is
    // 1.25 and 33:9 is about 3.67, so both fail. 100:50 has a ratio of 2, well inside those
    // limits, so its refusal pins a bound on the numbers themselves. Blanks and a plus sign may
    // come before either number, but nothing may stand between the first number and the colon or
    // after the second number. The entry with twenty nines overflows 64 bits and must fail
    // cleanly.
    const struct { const char* text; bool ok; int32_t w, h; } cases[] = {
        {"4:3", true, 4, 3},     {"16:9", true, 16, 9},   {"21:9", true, 21, 9},   {"32:9", true, 32, 9},
        {"32:18", true, 32, 18}, {" 16:9", true, 16, 9},  {"16: 9", true, 16, 9},  {"+16:+9", true, 16, 9},
        {"99:99", false, 0, 0},  {"5:4", false, 0, 0},    {"33:9", false, 0, 0},   {"0:1", false, 0, 0},
        {"100:50", false, 0, 0}, {"16/9", false, 0, 0},   {"16:9 ", false, 0, 0},  {"16 :9", false, 0, 0},
        {"16:9:1", false, 0, 0}, {":9", false, 0, 0},     {"16:", false, 0, 0},    {"", false, 0, 0},
        {"-16:9", false, 0, 0},  {"a:b", false, 0, 0},    {"16:-9", false, 0, 0},
        {"99999999999999999999:9", false, 0, 0},
    };
    for (const auto& k : cases) {
        // -7 is a marker that no accepted ratio can produce. It shows that a refused text leaves
        // both outputs untouched, so a caller may pass variables that already hold a default.
        int32_t w = -7, h = -7;
        EXPECT_EQ(VandroselV4::parse_aspect_ratio(k.text, w, h), k.ok) << k.text;
        EXPECT_EQ(w, k.ok ? k.w : -7) << k.text;
        EXPECT_EQ(h, k.ok ? k.h : -7) << k.text;
    }
}

TEST(ConfigVideo, PresetTable)
{
    // The order is part of what is checked, since entries are compared by index. Positive values
    // above 1 are line counts; 1, -1 and -2 are the codes that ResolutionValues expects for
    // native, display and auto.
    const struct { const char* name; const char* label; int32_t value; } want[] = {
        {"native", "Native", 1}, {"720p", "720p", 720},   {"1080p", "1080p", 1080},
        {"1440p", "1440p", 1440}, {"4k", "4K", 2160},     {"5k", "5K", 2880},
        {"8k", "8K", 4320},      {"display", "Match display", -1}, {"auto", "Auto", -2},
    };
    // This has to be an ASSERT: the loop below runs to the size of want, and a shorter preset
    // table would otherwise be read past its end.
    ASSERT_EQ(std::size(VandroselV4::k_psx_ir_presets), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        // Both sides are C strings, so STREQ compares their characters; EXPECT_EQ would compare
        // the pointers.
        EXPECT_STREQ(VandroselV4::k_psx_ir_presets[i].name, want[i].name);
        EXPECT_STREQ(VandroselV4::k_psx_ir_presets[i].label, want[i].label);
        EXPECT_EQ(VandroselV4::k_psx_ir_presets[i].value, want[i].value);
    }
}

}  // namespace
