// views_input_xvfb_test.cpp - the input screens in a real window on a
// virtual X server, driven by pushed mouse and key events and an SDL virtual
// gamepad: a key bound from the controller page is the one the game reads,
// and Map All over the pad fills the 24 rows one release at a time.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "binds/launcher_binds.h"
#include "binds/psx_pad_binds.h"
#include "core/launcher_model.h"
#include "core/launcher_model_input.h"
#include "core/launcher_platform.h"
#include "core/launcher_shell.h"
#include "core/launcher_theme.h"
#include "core/launcher_debug.h"
#include "gl_test_support.h"
#include "host_test_support.h"
#include "core/launcher_gl.h"
#include "shot_check.h"
#include "input/host_keymap.h"
#include "input/psx_keybinds.h"
#include "startup/launcher_handoff.h"
#include "views/launcher_input_views.h"
#include "views/launcher_view_loop.h"
#include "views/launcher_views.h"

using host_test::ScopedEnv;
using host_test::TempDir;

namespace {

class InputWindow : public GlHarness {
protected:
    void SetUp() override
    {
        GlHarness::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launcher_platform_set_quit_sdl(false);
        ScopedEnv bounds("DOD_FORCE_USABLE_BOUNDS", "1920x1080");
        ASSERT_EQ(launcher_platform_open(&p_, "input views test", 1100, 880), 1);
        launcher_profile_apply(&info_, "psx");
        info_.title = "Input Views Test";
        launcher_model_init(&m_, nullptr, &info_, nullptr);
        config_ = (dir_ / "config.ini").string();
        keybinds_ = (dir_ / "keybinds.ini").string();
        launcher_binds_load(&m_, config_.c_str(), keybinds_.c_str());
        theme_ = launcher_theme_for("psx");
        launcher_debug_reset();
    }
    void TearDown() override
    {
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        launcher_asset_set_base(nullptr);
        if (p_.window != nullptr) launcher_platform_close(&p_);
        launcher_platform_set_quit_sdl(true);
        launcher_binds_record_paths(nullptr, nullptr);
        GlHarness::TearDown();
    }
    // Runs the loop; each frame's function sees that frame's probe and ends the run by returning false.
    int run(std::function<bool(int frame, const InputViewProbe& probe)> each)
    {
        struct Ctx {
            std::function<bool(int, const InputViewProbe&)> fn;
            int                                             frame = 0;
        } ctx{std::move(each)};
        m_.exit_action = LAUNCHER_EXIT_STAY;
        input_view_probe_start();
        launcher_view_loop_set_frame_hook(
            [](LauncherPlatform*, LauncherModel* m, void* user) {
                auto* c = static_cast<Ctx*>(user);
                const InputViewProbe probe = *input_view_probe();
                input_view_probe_start();
                if (!c->fn(c->frame++, probe)) m->exit_action = LAUNCHER_EXIT_CLOSE;
            },
            &ctx);
        const int r = launcher_backend_run(&p_, &m_, &theme_);
        launcher_view_loop_set_frame_hook(nullptr, nullptr);
        return r;
    }
    // A left click at the item's centre: motion and press now, the release on the next call.
    void press_at(const InputViewProbeItem& it)
    {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.windowID = SDL_GetWindowID(p_.window);
        e.motion.x = it.x + it.w * 0.5f;
        e.motion.y = it.y + it.h * 0.5f;
        SDL_PushEvent(&e);
        SDL_Event b{};
        b.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        b.button.windowID = e.motion.windowID;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.down = true;
        b.button.x = e.motion.x;
        b.button.y = e.motion.y;
        SDL_PushEvent(&b);
        b.type = SDL_EVENT_MOUSE_BUTTON_UP;
        b.button.down = false;
        pending_up_ = b;
        up_pending_ = true;
    }
    void release_mouse()
    {
        if (!up_pending_) return;
        SDL_PushEvent(&pending_up_);
        up_pending_ = false;
    }
    // Runs the loop until a shot was written to path; returns the GL renderer's name.
    std::string shoot(const std::string& path)
    {
        ScopedEnv script("DOD_SCRIPT", ("wait:3;shot:" + path).c_str());
        launcher_debug_reset();
        std::string renderer;
        run([&](int, const InputViewProbe&) {
            ImGui::GetIO().ConfigInputTextCursorBlink = false;
            using GetString = const unsigned char* (*)(unsigned);
            auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            const unsigned char* r = get != nullptr ? get(0x1F01 /* GL_RENDERER */) : nullptr;
            renderer = r != nullptr ? reinterpret_cast<const char*>(r) : "";
            return true;
        });
        launcher_debug_reset();
        return renderer;
    }
    void golden(const std::string& name, const std::string& shot, const std::string& renderer)
    {
        uint32_t crc = 0;
        int w = 0, h = 0;
        ASSERT_TRUE(shot_check::rgb_crc(shot, &crc, &w, &h));
        std::string why;
        if (!shot_check::goldens_apply(renderer, &why)) {
            std::fprintf(stderr, "golden not compared: %s\n", why.c_str());
            return;
        }
        EXPECT_EQ(shot_check::compare(name, crc), "");
    }
    // Pixels of the shot within 16 of colour c in the box (x0, y0)-(x1, y1).
    static int count_colour(const std::string& shot, const LauncherRgba& c, int x0, int y0, int x1, int y1)
    {
        int w = 0, h = 0, n = 0;
        uint8_t* px = launcher_image_load_rgba(shot.c_str(), &w, &h);
        if (px == nullptr) return -1;
        const int r = static_cast<int>(c.x * 255), g = static_cast<int>(c.y * 255), b = static_cast<int>(c.z * 255);
        for (int y = y0; y < y1 && y < h; y++)
            for (int x = x0; x < x1 && x < w; x++) {
                const uint8_t* p = px + (static_cast<size_t>(y) * w + x) * 4;
                n += std::abs(p[0] - r) < 16 && std::abs(p[1] - g) < 16 && std::abs(p[2] - b) < 16;
            }
        launcher_image_free(px);
        return n;
    }
    TempDir                 dir_;
    std::string             config_, keybinds_;
    LauncherPlatform        p_;
    MorvexLauncherCGameInfo info_{};
    LauncherModel           m_;
    LauncherTheme           theme_;
    SDL_Event               pending_up_{};
    bool                    up_pending_ = false;
};

const InputViewProbeItem* find_item(const InputViewProbe& p, const char* label, const char* tag = nullptr)
{
    for (int i = 0; i < p.item_count; i++) {
        if (tag != nullptr ? std::strcmp(p.items[i].tag, tag) == 0 : std::strcmp(p.items[i].label, label) == 0)
            return &p.items[i];
    }
    return nullptr;
}

void push_key(SDL_Keycode key, SDL_Scancode code)
{
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.key = key;
        e.key.scancode = code;
        e.key.down = down;
        SDL_PushEvent(&e);
    }
}

// The "key = value" lines of one section of an INI text.
std::map<std::string, std::string> section(const std::string& text, const std::string& name)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + name + "]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string::npos || line[0] == ';' || line[0] == '#') continue;
        auto trim = [](std::string s) {
            const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        out[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return out;
}

// A virtual gamepad at rest (triggers released) for the walking tests.
SDL_Joystick* attach_walker_pad(const char* name)
{
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) return nullptr;
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.name = name;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    SDL_Joystick* joy = id != 0 ? SDL_OpenJoystick(id) : nullptr;
    if (joy == nullptr) return nullptr;
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    return joy;
}

void detach_walker_pad(SDL_Joystick* joy)
{
    const SDL_JoystickID id = SDL_GetJoystickID(joy);
    SDL_CloseJoystick(joy);
    SDL_DetachVirtualJoystick(id);
}

}  // namespace

TEST_F(InputWindow, AKeyBoundFromTheControllerPageIsTheOneTheGameReads)
{
    int phase = 0;   // 0 Configure, 1 the Cross primary, 2 the key, 3 done
    run([&](int frame, const InputViewProbe& probe) {
        release_mouse();
        if (frame > 90) return false;
        if (phase == 0 && m_.view == 2) phase = 1;
        if (phase == 1 && m_.capture_active && m_.capture_button == 6 && m_.capture_slot == 0) {
            phase = 2;
            push_key(SDLK_K, SDL_SCANCODE_K);
            return true;
        }
        if (phase == 2 && !m_.capture_active) phase = 3;
        if (phase == 3) return false;
        if (frame % 3 != 0) return true;   // one click at a time, each after a drawn frame
        const InputViewProbeItem* target = phase == 0 ? find_item(probe, "Configure") : find_item(probe, nullptr, "k6_0");
        if (target != nullptr && phase < 2) press_at(*target);
        return true;
    });
    ASSERT_EQ(phase, 3) << "the controller page, the Cross cell or the key was not reached";
    const std::string kb = host_test::slurp(launcher_binds_psx_keybinds_path());
    EXPECT_EQ(section(kb, "player1")["cross"], "K") << kb;
    EXPECT_NE(kb.find("cross     = K\n"), std::string::npos) << kb;

    psx_keybinds_init(launcher_binds_psx_keybinds_path());
    bool state[512] = {};
    state[SDL_SCANCODE_K] = true;
    EXPECT_EQ(psx_keybinds_pad_word(state, 1) & (1u << 14), 0u);   // player 1's Cross is held
    state[SDL_SCANCODE_K] = false;
    EXPECT_NE(psx_keybinds_pad_word(state, 1) & (1u << 14), 0u);
}

TEST_F(InputWindow, MapAllOverTheVirtualPadFillsEveryRowOneReleaseAtATime)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    d.vendor_id = 0x1234;
    d.product_id = 0x9116;
    d.name = "Map All Pad";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u) << SDL_GetError();
    SDL_Joystick* joy = SDL_OpenJoystick(id);
    ASSERT_NE(joy, nullptr);
    // A released trigger reads its lowest raw value, a released stick the centre.
    auto rest = [](int axis) -> int16_t {
        return axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER ? -32768 : 0;
    };
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, rest(SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, rest(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));

    // The input pressed for each button of the PS1 table: Cross and Circle swapped,
    // and the left stick's up on the right stick, so the file shows the map was made here.
    struct Input {
        int  button;   // -1: an axis
        int  axis;
        int  sign;
    };
    std::map<int, Input> inputs = {
        {0, {SDL_GAMEPAD_BUTTON_DPAD_UP, 0, 0}},     {1, {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0, 0}},
        {2, {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0, 0}},   {3, {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0, 0}},
        {4, {SDL_GAMEPAD_BUTTON_NORTH, 0, 0}},       {5, {SDL_GAMEPAD_BUTTON_SOUTH, 0, 0}},
        {6, {SDL_GAMEPAD_BUTTON_EAST, 0, 0}},        {7, {SDL_GAMEPAD_BUTTON_WEST, 0, 0}},
        {8, {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0, 0}}, {9, {-1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1}},
        {10, {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0, 0}}, {11, {-1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1}},
        {12, {SDL_GAMEPAD_BUTTON_LEFT_STICK, 0, 0}}, {13, {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0, 0}},
        {14, {SDL_GAMEPAD_BUTTON_START, 0, 0}},      {15, {SDL_GAMEPAD_BUTTON_BACK, 0, 0}},
        {16, {-1, SDL_GAMEPAD_AXIS_RIGHTY, -1}},     {17, {-1, SDL_GAMEPAD_AXIS_LEFTY, 1}},
        {18, {-1, SDL_GAMEPAD_AXIS_LEFTX, -1}},      {19, {-1, SDL_GAMEPAD_AXIS_LEFTX, 1}},
        {20, {-1, SDL_GAMEPAD_AXIS_LEFTY, -1}},      {21, {-1, SDL_GAMEPAD_AXIS_RIGHTY, 1}},
        {22, {-1, SDL_GAMEPAD_AXIS_RIGHTX, -1}},     {23, {-1, SDL_GAMEPAD_AXIS_RIGHTX, 1}},
    };
    auto set = [&](const Input& in, bool on) {
        if (in.button >= 0) SDL_SetJoystickVirtualButton(joy, in.button, on);
        else SDL_SetJoystickVirtualAxis(joy, in.axis, on ? static_cast<int16_t>(in.sign > 0 ? 32767 : -32768) : rest(in.axis));
    };

    std::string guid;
    int steps = 0, held_frames = -1, phase = 0;   // 0 source, 1 Map All, 2 mapping, 3 done
    bool doubled = false, waited_every_time = true;
    int pressed_row = -1;
    run([&](int frame, const InputViewProbe& probe) {
        release_mouse();
        if (frame > 900) return false;
        if (phase == 0) {
            for (int i = 0; i < g_pad_count; i++)
                if (g_pads[i].instance_id == id) {
                    launcher_model_set_source(&m_, 0, 2, g_pads[i].instance_id, g_pads[i].name, g_pads[i].guid);
                    guid = g_pads[i].guid;
                    launcher_model_open_config(&m_, 0);
                    phase = 1;
                }
            return true;
        }
        if (phase == 1) {
            if (m_.map_all_active) {
                phase = 2;
                return true;
            }
            const InputViewProbeItem* all = find_item(probe, "Map All Bindings");
            if (all != nullptr && frame % 3 == 0) press_at(*all);
            return true;
        }
        if (phase == 3) return false;
        if (held_frames >= 0) {   // the input stays held for six frames: it must fill one row only
            if (m_.map_all_active && m_.map_all_step > steps) doubled = true;
            if (m_.map_all_active && m_.map_all_step == steps && !m_.map_all_wait_rest) waited_every_time = false;
            if (++held_frames < 6) return true;
            set(inputs[pressed_row], false);
            held_frames = -1;
            if (!m_.map_all_active) phase = 3;
            return true;
        }
        if (!m_.capture_active || !m_.capture_pad || m_.map_all_wait_rest) return true;
        pressed_row = m_.capture_button;
        EXPECT_EQ(pressed_row, kPsxGamepadBindOrder[steps]);
        set(inputs[pressed_row], true);
        held_frames = 0;
        steps++;
        return true;
    });
    SDL_CloseJoystick(joy);
    SDL_DetachVirtualJoystick(id);
    EXPECT_EQ(phase, 3) << "map-all stopped after " << steps << " rows";
    EXPECT_EQ(steps, 24);
    EXPECT_FALSE(doubled) << "a held input filled more than one row";
    EXPECT_TRUE(waited_every_time) << "a step did not wait for the release";

    const auto map = section(host_test::slurp(launcher_binds_psx_pad_path()), "mapping." + guid);
    EXPECT_EQ(map.at("cross"), "b");
    EXPECT_EQ(map.at("circle"), "a");
    EXPECT_EQ(map.at("ls_up"), "righty-");
    EXPECT_EQ(map.at("rs_up"), "lefty-");
    EXPECT_EQ(map.at("up"), "dpup");
    EXPECT_EQ(map.at("l2"), "lefttrigger+");
    EXPECT_EQ(map.at("select"), "back");
    for (int b = 0; b < 24; b++) EXPECT_NE(map.count(kPsxPadKeyName[b]), 0u) << kPsxPadKeyName[b];
}

// The D-pad direction (or South) that moves the navigation cursor one step
// towards the target: South on it, or on a window that holds it, to enter.
static int walk_button(const InputViewProbeItem* target)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (target == nullptr || g.NavWindow == nullptr) return SDL_GAMEPAD_BUTTON_DPAD_DOWN;
    const ImRect nav = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
    const float tx = target->x + target->w * 0.5f, ty = target->y + target->h * 0.5f;
    const float nx = (nav.Min.x + nav.Max.x) * 0.5f, ny = (nav.Min.y + nav.Max.y) * 0.5f;
    const bool on_child = nav.Contains(ImVec2(tx, ty)) && g.NavId != target->id;
    if (g.NavId == target->id || on_child) return SDL_GAMEPAD_BUTTON_SOUTH;
    if (std::abs(ty - ny) > 4.0f) return ty > ny ? SDL_GAMEPAD_BUTTON_DPAD_DOWN : SDL_GAMEPAD_BUTTON_DPAD_UP;
    return tx > nx ? SDL_GAMEPAD_BUTTON_DPAD_RIGHT : SDL_GAMEPAD_BUTTON_DPAD_LEFT;
}

TEST_F(InputWindow, AHotkeyBoundFromTheSettingsPageIsTheOneTheHostReads)
{
    // The pad walks from the dashboard to the header's Settings button, then
    // on the Settings page to the Fullscreen hotkey; the key comes from the keyboard.
    SDL_Joystick* joy = attach_walker_pad("Hotkey Walker Pad");
    ASSERT_NE(joy, nullptr);
    int phase = 0, held = -1, steps = 0;   // 0 Settings, 1 "Fullscreen", 2 the key, 3 done
    run([&](int frame, const InputViewProbe& probe) {
        if (held >= 0) {   // a press lasts one frame
            SDL_SetJoystickVirtualButton(joy, held, false);
            held = -1;
            return true;
        }
        if (phase == 0 && m_.view == 1) phase = 1;
        if (phase == 1 && m_.hotkey_capture_active && m_.hotkey_capture_index == 0) {
            phase = 2;
            push_key(SDLK_F11, SDL_SCANCODE_F11);
            return true;
        }
        if (phase == 2 && !m_.hotkey_capture_active) phase = 3;
        if (phase == 3 || ++steps > 240) return false;
        if (phase == 2) return true;
        int button = SDL_GAMEPAD_BUTTON_DPAD_DOWN;   // the first press arms the pad's navigation
        if (frame >= 2 && phase == 0) {
            ImGuiWindow* root = ImGui::FindWindowByName("##launcher");
            const bool on = root != nullptr && ImGui::GetCurrentContext()->NavId == root->GetID("Settings");
            button = on ? SDL_GAMEPAD_BUTTON_SOUTH : SDL_GAMEPAD_BUTTON_DPAD_UP;
        } else if (frame >= 2) {
            button = walk_button(find_item(probe, "Fullscreen"));
        }
        SDL_SetJoystickVirtualButton(joy, held = button, true);
        return true;
    });
    detach_walker_pad(joy);
    ASSERT_EQ(phase, 3) << "the settings page, the hotkey or the key was not reached in " << steps << " steps";
    const std::string cfg = host_test::slurp(config_);
    EXPECT_NE(cfg.find("[KeyMap]\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("Fullscreen = F11\n"), std::string::npos) << cfg;
    testing::internal::CaptureStderr();
    host_keymap_load(config_.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("unknown key"), std::string::npos) << err;
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F11, 0), 1);
}

TEST_F(InputWindow, TheVirtualPadAloneReachesConfigureAndTheCrossCell)
{
    SDL_Joystick* joy = attach_walker_pad("Walker Pad");
    ASSERT_NE(joy, nullptr);

    // Each step presses one D-pad direction towards the target, or South on it (or on a window to enter it).
    int phase = 0, held = -1, steps = 0;   // 0 Configure, 1 the Cross primary, 2 done
    run([&](int frame, const InputViewProbe& probe) {
        if (held >= 0) {   // a press lasts one frame
            SDL_SetJoystickVirtualButton(joy, held, false);
            held = -1;
            return true;
        }
        if (phase == 0 && m_.view == 2) {
            phase = 1;
            return true;   // the new view's first frame puts the cursor on "< Back"
        }
        if (phase == 1 && m_.capture_active && !m_.capture_pad && m_.capture_button == 6 && m_.capture_slot == 0) phase = 2;
        if (phase == 2 || ++steps > 240) return false;
        if (frame < 2) {   // a first press arms the pad's navigation
            SDL_SetJoystickVirtualButton(joy, held = SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
            return true;
        }
        const InputViewProbeItem* target = phase == 0 ? find_item(probe, "Configure") : find_item(probe, nullptr, "k6_0");
        SDL_SetJoystickVirtualButton(joy, held = walk_button(target), true);
        return true;
    });
    detach_walker_pad(joy);
    EXPECT_EQ(phase, 2) << "the pad's walk did not reach " << (phase == 0 ? "Configure" : "the Cross cell") << " in "
                        << steps << " steps";
}

//---- pictures ---------------------------------------------------------------------------------------------------
TEST_F(InputWindow, TheControllerPanelWithFourPlayersOnTheMultitap)
{
    m_.player_count = 4;
    m_.settings.multitap = 1;
    launcher_asset_set_base((std::string(VANDROSEL_BINARY_DIR) + "/bin/").c_str());   // the staged fonts and pictures
    const std::string shot = (dir_ / "four.png").string();
    const std::string renderer = shoot(shot);
    // Pixel rules: the selected tab's accent in the panel's top strip, right of the game card; the pad's
    // picture (its body's colour) in player 1's panel.
    EXPECT_GT(count_colour(shot, theme_.accent, 440, 110, 1080, 160), 200);
    static const uint8_t kPadBody[3] = {206, 212, 226};
    EXPECT_GT(shot_check::near_count(shot, kPadBody, 12, 440, 170, 1060, 330), 1000) << "no pad picture";
    golden("controller_panel_four_players", shot, renderer);
}

TEST_F(InputWindow, ThePlayStationKeyboardGrid)
{
    launcher_model_open_config(&m_, 0);
    launcher_asset_set_base((std::string(VANDROSEL_BINARY_DIR) + "/bin/").c_str());   // the staged fonts and pictures
    const std::string shot = (dir_ / "keys.png").string();
    const std::string renderer = shoot(shot);
    // Pixel rule: the default layout drives the D-pad and the left stick from
    // the same arrows by design, so no key is painted in the warning colour.
    EXPECT_EQ(count_colour(shot, theme_.warn, 24, 300, 400, 640), 0);
    golden("psx_keyboard_grid", shot, renderer);
}

TEST_F(InputWindow, TheGamepadGridWhileACaptureWaitsForAButton)
{
    launcher_model_set_source(&m_, 0, 2, 0, "Grid Pad", "03000000grid");
    launcher_model_open_config(&m_, 0);
    launcher_model_begin_pad_capture(&m_, 6);
    const std::string shot = (dir_ / "pad.png").string();
    const std::string renderer = shoot(shot);
    EXPECT_TRUE(m_.capture_active);
    // Pixel rule: the captured cell's accent face in the grid's middle column.
    EXPECT_GT(count_colour(shot, theme_.accent, 380, 300, 760, 420), 500);
    golden("psx_gamepad_grid_capture", shot, renderer);
}

//---- the product, with a real keyboard ---------------------------------------------------------------------------
#include "launcher_test_support.h"

// A new player rebinds Start to J in the launcher, plays, and holds J down on
// the X server's keyboard from when the game's window has the focus until the
// game ends: the test disc stops at Start, long before its 300 frames. The
// game reads the pad once a frame, and on a loaded machine one frame can
// outlast a short press. The run has no network (unshare -n) and its own
// virtual X server.
TEST(InputProduct, StartRemappedInTheLauncherReachesTheRunningGame)
{
    if (!launcher_test::have_test_media()) GTEST_SKIP() << "no bundled BIOS or test disc in this build";
    for (const char* tool : {"/usr/bin/unshare", "/usr/bin/xvfb-run", "/usr/bin/xdotool"})
        ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is missing: run scripts/setup.sh";
    launcher_test::TempInstall install;
    host_test::write_file(install / "play.sh",
                          "cd \"$1\" || exit 2\n"
                          "DOD_SCRIPT='player:0;capbtn:14;key:J;wait:1;play' ./vandrosel --launcher "
                          "--disc testdisc/vandrosel-test.cue > run.log 2>&1 &\n"
                          "pid=$!\n"
                          "timeout 300 xdotool search --sync --onlyvisible --name '^QuillfernDriftwards$' windowfocus --sync\n"
                          "sleep 1\n"
                          "xdotool keydown j\n"
                          "wait $pid\n"
                          "echo \"game exit $?\"\n"
                          "xdotool keyup j\n");
    const host_test::RunResult r = host_test::run_exe(
        "/usr/bin/unshare", {"-rn", "/usr/bin/xvfb-run", "-a", "sh", (install / "play.sh").string(), install.path().string()},
        install.path(),
        {"SDL_AUDIO_DRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe", "LP_NUM_THREADS=2",
         "DBUS_SESSION_BUS_ADDRESS=disabled:", "DOD_FORCE_USABLE_BOUNDS=1920x1080"});
    const std::string log = host_test::slurp(install / "run.log");
    EXPECT_NE(r.output.find("game exit 0"), std::string::npos) << r.output << log;
    EXPECT_NE(host_test::slurp(install / "keybinds.ini").find("start     = J\n"), std::string::npos);
    EXPECT_NE(log.find("vandrosel runtime: execution completed"), std::string::npos) << log;
    // The disc's frame count, as the run report records it.
    const std::string report = host_test::slurp(install / "psx_last_run_report.json");
    const size_t at = report.find("\"frame\":");
    ASSERT_NE(at, std::string::npos) << report.substr(0, 400);
    const int frames = std::atoi(report.c_str() + at + 8);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 300) << "J did not reach the game";
}
