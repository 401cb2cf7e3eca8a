// launcher_settings_ops_test.cpp - the settings operations of the model:
// cycles, clamps, offers and labels, the renderer precedence, the cycle
// label walk and the vsync override by a mod.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/launcher_model.h"
#include "core/launcher_model_settings.h"
#include "launcher_test_support.h"

using launcher_test::ModelWorld;

namespace {

// Gives each test a PlayStation model that is already initialised. A test that changes info_ or
// settings_ has to call init() again to bring the change into m_, while one that changes m_
// directly does not.
class LauncherSettingsOps : public ModelWorld {
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        psx_profile();
        init();
    }
};

// An operation of the model as a step of a row.
std::function<void(LauncherModel&)> op(void (*fn)(LauncherModel*))
{
    // The function pointer is captured by value, so the step stays usable after op() has returned.
    return [fn](LauncherModel& m) { fn(&m); };
}

// One case of the table: setup puts the model into a state, act runs the operation and check looks
// at the result. check gets a const model, so an operation that changes it has to go into act, or
// work on a copy. why names the case in a failure message.
struct Row {
    const char* why;
    std::function<void(LauncherModel&)> setup;
    std::function<void(LauncherModel&)> act;
    std::function<void(const LauncherModel&)> check;
};

}  // namespace

// Bad values are treated differently from one operation to the next, which the rows keep apart: a
// vsync of 4 is ignored and the old mode stays, whereas a fullscreen value of 7 is clamped to the
// last mode. Turning on scanlines replaces a strength of 0 with 50 but keeps a strength of 30.
TEST_F(LauncherSettingsOps, EveryRowCyclesClampsAndLabels)
{
    // A cycle steps to the next listed value and wraps after the last, as supersampling 4 goes to
    // 1. Values off the list must also land on it: 32040 goes to 32000, supersampling 7 to 1, and
    // 0 to 2 because it counts as 1. Window labels derive the height from the width and round
    // down: 1600 at 21:9 is 1600 * 9 / 21 = 685.7, shown as 685. Width 0 is shown as 960, which
    // gives 720 at 4:3.
    const Row rows[] = {
        {"audio 22050", [](auto& m) { m.settings.audio_frequency = 22050; }, op(launcher_model_cycle_freq),
         [](auto& m) { EXPECT_EQ(m.settings.audio_frequency, 32000); }},
        {"audio 32040", [](auto& m) { m.settings.audio_frequency = 32040; }, op(launcher_model_cycle_freq),
         [](auto& m) { EXPECT_EQ(m.settings.audio_frequency, 32000); }},
        {"supersampling 4", [](auto& m) { m.settings.supersampling = 4; }, op(launcher_model_cycle_supersampling),
         [](auto& m) { EXPECT_EQ(m.settings.supersampling, 1); }},
        {"supersampling 7", [](auto& m) { m.settings.supersampling = 7; }, op(launcher_model_cycle_supersampling),
         [](auto& m) { EXPECT_EQ(m.settings.supersampling, 1); }},
        {"supersampling 0", [](auto& m) { m.settings.supersampling = 0; }, op(launcher_model_cycle_supersampling),
         [](auto& m) { EXPECT_EQ(m.settings.supersampling, 2); }},
        {"supersampling labels", [](auto& m) { m.settings.supersampling = 9; }, [](auto&) {},
         [](auto& m) {
             // A value above the range is labelled like the highest step. The second check needs a
             // changed setting, so it works on a copy of the const model.
             EXPECT_STREQ(launcher_model_supersampling_label(&m), "4x");
             LauncherModel z = m;
             z.settings.supersampling = 0;
             EXPECT_STREQ(launcher_model_supersampling_label(&z), "1x");
         }},
        {"rewind interval 30", [](auto& m) { m.info.rewind_supported = 1; m.settings.rewind_interval = 30; },
         op(launcher_model_cycle_rewind_interval), [](auto& m) { EXPECT_EQ(m.settings.rewind_interval, 1); }},
        {"rewind interval 20", [](auto& m) { m.info.rewind_supported = 1; m.settings.rewind_interval = 20; },
         [](auto& m) {
             // 20 lies between the steps 15 and 30. The label shows the step below it, and the
             // cycle goes on from that step to 30, so label and cycle agree on the position.
             EXPECT_STREQ(launcher_model_rewind_interval_label(&m), "15");
             launcher_model_cycle_rewind_interval(&m);
         },
         [](auto& m) { EXPECT_EQ(m.settings.rewind_interval, 30); }},
        {"rewind depth 75", [](auto& m) { m.info.rewind_supported = 1; m.settings.rewind_depth = 75; },
         [](auto& m) {
             // The same rule for the depth: 75 reads as 50 and moves on to 100. The row after this
             // one leaves the rewind flag unset, and there the cycle must not change anything.
             EXPECT_STREQ(launcher_model_rewind_depth_label(&m), "50");
             launcher_model_cycle_rewind_depth(&m);
         },
         [](auto& m) { EXPECT_EQ(m.settings.rewind_depth, 100); }},
        {"rewind not offered", [](auto& m) { m.settings.rewind_depth = 50; }, op(launcher_model_cycle_rewind_depth),
         [](auto& m) { EXPECT_EQ(m.settings.rewind_depth, 50); }},
        {"interpolation 240", [](auto& m) { m.settings.interp_fps = 240; }, op(launcher_model_cycle_interp_fps),
         [](auto& m) {
             // 240 is the last rate and wraps to 0, which has a label of its own instead of "0
             // fps".
             EXPECT_EQ(m.settings.interp_fps, 0);
             EXPECT_STREQ(launcher_model_interp_fps_label(&m), "Display refresh");
         }},
        {"interpolation 60", [](auto& m) { m.settings.interp_fps = 60; }, op(launcher_model_cycle_interp_fps),
         [](auto& m) {
             EXPECT_EQ(m.settings.interp_fps, 90);
             EXPECT_STREQ(launcher_model_interp_fps_label(&m), "90 fps");
         }},
        {"window label 1600 at 21:9", [](auto& m) { m.settings.window_width = 1600; m.settings.display_aspect = 2; },
         [](auto&) {}, [](auto& m) { EXPECT_STREQ(launcher_model_window_size_label(&m), "1600 \xC3\x97 685"); }},
        {"window label 0 at 4:3", [](auto& m) { m.settings.window_width = 0; m.settings.display_aspect = 0; },
         [](auto&) {}, [](auto& m) { EXPECT_STREQ(launcher_model_window_size_label(&m), "960 \xC3\x97 720"); }},
        {"aspect with only bit 2", [](auto& m) { m.info.aspect_modes = 4; m.settings.display_aspect = 0; },
         [](auto& m) {
             // Bit n of aspect_modes offers aspect n, and 4 is bit 2 alone. The cycle from 0 must
             // therefore skip aspect 1, reach 2 and then return to 0, which is available without a
             // bit.
             launcher_model_cycle_aspect(&m);
             EXPECT_EQ(m.settings.display_aspect, 2);
             launcher_model_cycle_aspect(&m);
         },
         [](auto& m) { EXPECT_EQ(m.settings.display_aspect, 0); }},
        {"adaptive and fullscreen", [](auto& m) {
             // 6 sets bits 1 and 2, so both wide aspects are offered. With the adaptive view in
             // fullscreen the cycle still ends at aspect 0.
             m.info.aspect_modes = 6;
             m.info.adaptive_view_supported = 1;
             m.settings.adaptive_view = 1;
             m.settings.fullscreen = 1;
         },
         op(launcher_model_cycle_aspect), [](auto& m) { EXPECT_EQ(m.settings.display_aspect, 0); }},
        {"adaptive in a window", [](auto& m) {
             // The same setup except for fullscreen. Now the cycle reaches aspect 1, and the
             // adaptive view must stay switched on.
             m.info.aspect_modes = 6;
             m.info.adaptive_view_supported = 1;
             m.settings.adaptive_view = 1;
             m.settings.fullscreen = 0;
         },
         op(launcher_model_cycle_aspect),
         [](auto& m) {
             EXPECT_EQ(m.settings.display_aspect, 1);
             EXPECT_EQ(m.settings.adaptive_view, 1);
         }},
        {"simple view mode", [](auto& m) {
             // Without any aspect bits the view mode is made up from the widescreen and adaptive
             // flags alone. Both are offered and both start switched off.
             m.info.aspect_modes = 0;
             m.info.widescreen_supported = m.info.adaptive_view_supported = 1;
             m.settings.widescreen = m.settings.adaptive_view = 0;
         },
         [](auto& m) {
             // Joining the labels checks the order in a single comparison. Three steps visit all
             // three modes and end at the native one, where the row began.
             std::string seen;
             for (int i = 0; i < 3; i++) {
                 launcher_model_cycle_view_mode(&m);
                 seen += std::string(launcher_model_view_mode_label(&m)) + ";";
             }
             EXPECT_EQ(seen, "16:9 fixed;Adaptive;Native;");
         },
         [](auto&) {}},
        {"a 600-character shader", [](auto& m) { m.info.shader_supported = 1; m.info.renderer_supported = 0; },
         [](auto& m) { launcher_model_set_shader_path(&m, std::string(600, 's').c_str()); },
         [](auto& m) {
             // The path is cut to 511 characters. Setting a shader also changes the renderer index
             // and the output method, even though the renderer choice itself is not offered here.
             EXPECT_EQ(std::strlen(m.settings.shader_path), 511u);
             EXPECT_EQ(m.settings.renderer_index, 1);
             EXPECT_EQ(m.settings.output_method, 2);
         }},
        {"scanlines on at 0", [](auto& m) { m.info.scanlines_supported = 1; m.settings.scanline_strength = 0; },
         op(launcher_model_toggle_scanlines), [](auto& m) { EXPECT_EQ(m.settings.scanline_strength, 50); }},
        {"scanlines on at 30", [](auto& m) { m.info.scanlines_supported = 1; m.settings.scanline_strength = 30; },
         op(launcher_model_toggle_scanlines), [](auto& m) { EXPECT_EQ(m.settings.scanline_strength, 30); }},
        {"deadzone 47", [](auto& m) { m.settings.deadzone[0] = 47; }, op(launcher_model_cycle_deadzone_pct),
         [](auto& m) {
             // 47 moves up to the next step, 50. The row sets only the first entry, but the result
             // is written to both, so the two pads get the same deadzone.
             EXPECT_EQ(m.settings.deadzone[0], 50);
             EXPECT_EQ(m.settings.deadzone[1], 50);
         }},
        {"deadzone 50", [](auto& m) { m.settings.deadzone[0] = 50; }, op(launcher_model_cycle_deadzone_pct),
         [](auto& m) {
             // 50 is the highest step and wraps to 0, again for both entries.
             EXPECT_EQ(m.settings.deadzone[0], 0);
             EXPECT_EQ(m.settings.deadzone[1], 0);
         }},
        {"vsync outside 1..3 is not set", [](auto& m) { m.settings.vsync = 1; },
         [](auto& m) { launcher_model_set_vsync(&m, 4); }, [](auto& m) { EXPECT_STREQ(launcher_model_vsync_label(&m), "On"); }},
        {"vsync toggle", [](auto& m) { m.settings.vsync = 3; }, op(launcher_model_toggle_vsync),
         [](auto& m) { EXPECT_STREQ(launcher_model_vsync_label(&m), "Off"); }},
        {"fullscreen set clamps", [](auto&) {}, [](auto& m) { launcher_model_set_fullscreen(&m, 7); },
         [](auto& m) { EXPECT_STREQ(launcher_model_fullscreen_label(&m), "Exclusive"); }},
        {"anti-aliasing 3", [](auto& m) { m.settings.antialiasing = 3; }, op(launcher_model_cycle_aa),
         [](auto& m) { EXPECT_STREQ(launcher_model_aa_label(&m), "Off"); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Rows change m_.info as well as the settings. Initialising again before each row drops
        // both, so no row depends on the ones before it.
        init();
        r.setup(m_);
        r.act(m_);
        r.check(m_);
    }
}

TEST_F(LauncherSettingsOps, WideCellsNeedTheProfile)
{
    // A changed copy, because kSystemProfilePsx is shared and is needed unchanged further down.
    // The model keeps only a pointer to its profile, hence the static storage.
    static LauncherSystemProfile wide = kSystemProfilePsx;
    wide.ws_cells_supported = 1;
    m_.profile = &wide;
    m_.settings.ws_cells = 0;
    // One step up from 0 gives 9 and not 1, so 0 is not taken as a literal number of cells.
    EXPECT_EQ(launcher_model_ws_cells_delta(&m_, 1), 9);
    m_.settings.ws_cells = 16;
    // 16 is the upper limit: another step up leaves it there.
    EXPECT_EQ(launcher_model_ws_cells_delta(&m_, 1), 16);
    m_.profile = &kSystemProfilePsx;
    // With a profile that does not support wide cells the call returns 0 and leaves the stored 16
    // alone.
    EXPECT_EQ(launcher_model_ws_cells_delta(&m_, 1), 0);
    EXPECT_EQ(m_.settings.ws_cells, 16);
}

TEST_F(LauncherSettingsOps, RendererPrecedence)
{
    // info_ takes only pointers to these lists; static storage keeps them valid for as long as the
    // model refers to them.
    static const char* const ids[] = {"sw", "gl", "vk"};
    static const char* const labels[] = {"Software", "", "Vulkan"};
    info_.renderer_supported = 1;
    info_.renderer_ids = ids;
    info_.renderer_labels = labels;
    info_.renderer_count = 3;
    // The identifier has to be in settings_ before init(), which is where it is turned into an
    // index: "vk" is the third entry, index 2.
    std::snprintf(settings_.renderer_id, sizeof settings_.renderer_id, "vk");
    init();
    EXPECT_EQ(m_.settings.renderer_index, 2);   // the stored identifier selects
    EXPECT_STREQ(launcher_model_renderer_label_at(&m_, 1), "gl");   // an empty label falls back to the id
    launcher_model_set_renderer_id(&m_, "dx");   // not listed: nothing changes
    EXPECT_EQ(m_.settings.renderer_index, 2);
    EXPECT_STREQ(m_.settings.renderer_id, "vk");
    // Writing the field directly gets past the setter's check. Applying the settings must then
    // repair the unknown identifier by going back to the first entry, with index and identifier
    // changed together.
    std::snprintf(m_.settings.renderer_id, sizeof m_.settings.renderer_id, "dx");
    launcher_model_apply_renderer_settings(&m_);
    EXPECT_EQ(m_.settings.renderer_index, 0);
    EXPECT_STREQ(m_.settings.renderer_id, "sw");

    // A label list alone: a stored index outside it goes to the first label with "OpenGL".
    static const char* const host[] = {"Software", "OpenGL (Recommended)"};
    info_.renderer_ids = nullptr;
    info_.renderer_labels = host;
    info_.renderer_count = 2;
    // Only 0 and 1 are valid with two labels. init() replaces the 7 with 1, the position of the
    // label that contains "OpenGL", and not with 0.
    settings_.renderer_index = 7;
    init();
    EXPECT_EQ(m_.settings.renderer_index, 1);
    EXPECT_STREQ(launcher_model_renderer_label(&m_), "OpenGL (Recommended)");
    launcher_model_set_renderer(&m_, 9);
    EXPECT_EQ(m_.settings.renderer_index, 1);
    // settings_ still contains "vk" from above, but without an identifier list the model must end
    // up with an empty one.
    EXPECT_STREQ(m_.settings.renderer_id, "");
    info_.renderer_supported = 0;
    init();
    launcher_model_set_renderer(&m_, 0);   // not offered
    // With the renderer choice not offered, init() leaves the stored 7 uncorrected and the setter
    // does nothing, so the value passes through as it was.
    EXPECT_EQ(m_.settings.renderer_index, 7);
}

TEST_F(LauncherSettingsOps, CycleLabelsWalkACopy)
{
    m_.info.rewind_supported = 1;
    std::vector<std::string> seen;
    // The lambda captures nothing, so it can serve as a plain callback, and the list reaches it
    // through the user pointer. push_back copies the text, so the list does not depend on how long
    // the label pointer stays valid.
    auto emit = [](const char* label, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(label); };
    m_.settings.rewind_depth = 50;
    // The walk starts at the current value, emits one label for each step until it is back at the
    // start, and returns the number emitted.
    EXPECT_EQ(launcher_model_each_cycle_label(&m_, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label,
                                              emit, &seen),
              4);
    EXPECT_EQ(seen, (std::vector<std::string>{"50", "100", "150", "200"}));
    seen.clear();
    // Starting from 100 gives the same four labels in rotated order, with 50 last after the wrap.
    m_.settings.rewind_depth = 100;
    launcher_model_each_cycle_label(&m_, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label, emit, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"100", "150", "200", "50"}));
    EXPECT_EQ(m_.settings.rewind_depth, 100);   // the model is untouched

    // Seventy layouts with one shared label. The walk ends as soon as a label repeats, so it emits
    // a single entry however many layouts there are.
    static const char* same[70];
    for (const char*& s : same) s = "Same";
    m_.info.display_layouts = same;
    m_.info.display_layout_count = 70;
    seen.clear();
    EXPECT_EQ(launcher_model_each_cycle_label(&m_, launcher_model_cycle_display_layout,
                                              launcher_model_display_layout_label, emit, &seen),
              1);
    // Without a cycle function there is nothing to walk, and the count is 0.
    EXPECT_EQ(launcher_model_each_cycle_label(&m_, nullptr, launcher_model_display_layout_label, emit, &seen), 0);
}

namespace {
int feature_count(void*) { return 2; }
// Fills in one of the two features by index and returns 1 for success. Both ask for vsync off, so
// only the enabled flag tells them apart.
int feature_get(void*, int index, MorvexLauncherCModFeature* out)
{
    std::snprintf(out->id, sizeof out->id, index == 0 ? "off_one" : "no_vsync");
    out->enabled = index == 1;   // the first forces vsync off but is not enabled
    out->vsync_off = 1;
    return 1;
}
}  // namespace

TEST_F(LauncherSettingsOps, AModFeatureForcingVsyncOffNamesItself)
{
    // Without a mod provider nothing can force vsync off, and the answer is null and not an empty
    // name.
    EXPECT_EQ(launcher_model_vsync_forced_off_by(&m_), nullptr);
    MorvexLauncherCModProvider provider{};
    provider.feature_count = feature_count;
    provider.feature_get = feature_get;
    m_.info.mod_provider = &provider;
    // The search must pass over the disabled feature at index 0 and return the id of the enabled
    // one at index 1.
    EXPECT_STREQ(launcher_model_vsync_forced_off_by(&m_), "no_vsync");
}
