// launcher_settings_bench.cpp - the CPU cost of one frame of the Settings
// page while its shader row walks a folder of 200 presets (label "bench";
// exit 1 when the target is missed).
//
//   A Dear ImGui context with a built atlas and no renderer; a PlayStation
//   model offering the shader, VSync and rewind rows, so the video panel is
//   in its full layout and lists the presets every frame. The shader root is
//   a scratch folder of 200 files in 10 subfolders. 60 frames warm up, then
//   500 frames are timed as process CPU time. Target: at most 3 ms per frame.
#include <imgui.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/launcher_model.h"
#include "core/launcher_theme.h"
#include "views/launcher_settings_views.h"
#include "views/launcher_views.h"

namespace fs = std::filesystem;

static double cpu_ms(void)
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int main()
{
    std::string tmpl = (fs::temp_directory_path() / "vandrosel_shader_bench_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return 1;
    const fs::path root = tmpl;
    for (int d = 0; d < 10; d++) {
        fs::create_directories(root / ("pack" + std::to_string(d)));
        for (int f = 0; f < 20; f++)
            std::ofstream(root / ("pack" + std::to_string(d)) / ("crt-look_" + std::to_string(f) + ".glslp")) << "x\n";
    }
    shader_root_set(root.c_str());

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    const LauncherTheme theme = launcher_theme_for("psx");
    g_th = &theme;

    MorvexLauncherCGameInfo info{};
    info.title = "Bench";
    info.platform_name = "PLAYSTATION";
    info.media_noun = "Disc";
    info.bios_supported = 1;
    info.shader_supported = 1;
    info.vsync_supported = 1;
    info.rewind_supported = 1;
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);

    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_settings(&m, theme);
        ImGui::End();
        ImGui::Render();
    };
    for (int i = 0; i < 60; i++) frame();
    const int frames = 500;
    const double t0 = cpu_ms();
    for (int i = 0; i < frames; i++) frame();
    const double per_frame = (cpu_ms() - t0) / frames;
    const size_t presets = g_shader_presets.size();
    g_th = nullptr;
    ImGui::DestroyContext();
    std::error_code ec;
    fs::remove_all(root, ec);
    if (presets != 200) {
        std::fprintf(stderr, "bench.launcher.settings: %zu presets listed, expected 200\n", presets);
        return 1;
    }
    std::printf("bench.launcher.settings: Settings page %.3f ms CPU per frame with 200 shader presets over %d frames "
                "(target <= 3 ms)\n", per_frame, frames);
    return per_frame <= 3.0 ? 0 : 1;
}
