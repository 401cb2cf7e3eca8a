// deps_test.cpp -- smoke test of the three libraries scripts/build_deps.sh
// builds from Debian's sources: libchdr reports a missing file, SDL3 carries
// every back end it was configured with and opens a window on its offscreen
// driver, and Dear ImGui runs frames both without a back end and through its
// SDL3 back end as adapted to SDL 3.2 (text input started, gamepads opened on
// connection).  Needs no display, sound server or real gamepad.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <libchdr/chd.h>

#include "imgui.h"
#include "imgui_impl_sdl3.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(Chdr, OpenMissingFileFails)
{
  chd_file* chd = nullptr;
  const chd_error err =
      chd_open("/nonexistent-vandrosel-dir/missing.chd", CHD_OPEN_READ, nullptr, &chd);
  EXPECT_EQ(err, CHDERR_FILE_NOT_FOUND);
  EXPECT_EQ(chd, nullptr);
  EXPECT_STRNE(chd_error_string(err), "");
}

// A build whose configure step missed a -dev package silently loses the back
// end; the build script refuses that, and this catches a prefix built some
// other way.
TEST(Sdl3, BackEndsAreCompiledIn)
{
  auto names = [](int count, const char* (*get)(int)) {
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) out.emplace_back(get(i));
    return out;
  };
  const auto video = names(SDL_GetNumVideoDrivers(), SDL_GetVideoDriver);
  const auto audio = names(SDL_GetNumAudioDrivers(), SDL_GetAudioDriver);
  for (const char* want : {"x11", "wayland", "offscreen", "dummy"})
    EXPECT_NE(std::find(video.begin(), video.end(), want), video.end()) << "video driver " << want;
  for (const char* want : {"pulseaudio", "pipewire", "alsa", "dummy", "disk"})
    EXPECT_NE(std::find(audio.begin(), audio.end(), want), audio.end()) << "audio driver " << want;
}

// SDL video on the offscreen driver, whatever the environment says.
class OffscreenVideo : public ::testing::Test {
 protected:
  void SetUp() override
  {
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
    // The hidden window never has keyboard focus, and SDL drops gamepad input
    // for unfocused programs unless told otherwise.
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1", SDL_HINT_OVERRIDE);
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
    window_ = SDL_CreateWindow("deps test", 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override
  {
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  SDL_Window* window_ = nullptr;
};

TEST_F(OffscreenVideo, CreatesAndDestroysAWindow)
{
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
  int w = 0, h = 0;
  ASSERT_TRUE(SDL_GetWindowSize(window_, &w, &h)) << SDL_GetError();
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
}

// A context that writes no imgui.ini and has its font atlas built.
ImGuiContext* new_imgui_context()
{
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  return ctx;
}

TEST(Imgui, RendersAFrameWithoutBackEnd)
{
  static_assert(sizeof(ImWchar) == 4, "IMGUI_USE_WCHAR32 must reach users of the library");
  ImGuiContext* ctx = new_imgui_context();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(320, 240);
  io.DeltaTime = 1.0f / 60.0f;
  // A new window sizes itself on its first frame and draws from the second.
  for (int i = 0; i < 2; i++) {
    ImGui::NewFrame();
    ImGui::Begin("deps");
    ImGui::TextUnformatted("hello");
    ImGui::End();
    ImGui::Render();
  }
  const ImDrawData* draw = ImGui::GetDrawData();
  ASSERT_NE(draw, nullptr);
  EXPECT_TRUE(draw->Valid);
  EXPECT_GT(draw->TotalVtxCount, 0);
  ImGui::DestroyContext(ctx);
}

// Dear ImGui driven through its SDL3 back end on an offscreen window.
class ImguiOnSdl : public OffscreenVideo {
 protected:
  void SetUp() override
  {
    OffscreenVideo::SetUp();
    if (HasFatalFailure()) return;
    ctx_ = new_imgui_context();
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    ASSERT_TRUE(ImGui_ImplSDL3_InitForOpenGL(window_, nullptr));
    backend_ = true;
  }
  void TearDown() override
  {
    if (backend_) ImGui_ImplSDL3_Shutdown();
    if (ctx_) ImGui::DestroyContext(ctx_);
    OffscreenVideo::TearDown();
  }
  void pump()
  {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) ImGui_ImplSDL3_ProcessEvent(&ev);
  }
  void frame()
  {
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
  }
  void end_frame() { ImGui::Render(); }
  ImGuiContext* ctx_ = nullptr;
  bool backend_ = false;
};

TEST_F(ImguiOnSdl, TextInputReachesTheUiWithAstralCharacters)
{
  EXPECT_TRUE(SDL_TextInputActive(window_));
  SDL_Event ev{};
  ev.type = SDL_EVENT_TEXT_INPUT;
  ev.text.windowID = SDL_GetWindowID(window_);
  ev.text.text = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, e-acute, U+1F600
  EXPECT_TRUE(ImGui_ImplSDL3_ProcessEvent(&ev));
  frame();
  const ImVector<ImWchar>& chars = ImGui::GetIO().InputQueueCharacters;
  ASSERT_EQ(chars.Size, 3);
  EXPECT_EQ(chars[0], ImWchar('a'));
  EXPECT_EQ(chars[1], ImWchar(0xE9));
  EXPECT_EQ(chars[2], ImWchar(0x1F600));
  end_frame();
  ImGui_ImplSDL3_Shutdown();
  backend_ = false;
  EXPECT_FALSE(SDL_TextInputActive(window_));
}

TEST_F(ImguiOnSdl, GamepadIsOpenedOnConnectionAndDroppedOnRemoval)
{
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.name = "deps test pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick* joy = SDL_OpenJoystick(id);
  ASSERT_NE(joy, nullptr) << SDL_GetError();
  pump();  // delivers SDL_EVENT_GAMEPAD_ADDED to the back end

  ASSERT_TRUE(SDL_SetJoystickVirtualButton(joy, SDL_GAMEPAD_BUTTON_SOUTH, true));
  SDL_UpdateJoysticks();
  frame();
  EXPECT_TRUE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_GamepadFaceDown));
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_GamepadFaceRight));
  end_frame();

  SDL_CloseJoystick(joy);
  ASSERT_TRUE(SDL_DetachVirtualJoystick(id));
  pump();  // SDL_EVENT_GAMEPAD_REMOVED
  frame();
  EXPECT_FALSE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
  end_frame();
}

}  // namespace
