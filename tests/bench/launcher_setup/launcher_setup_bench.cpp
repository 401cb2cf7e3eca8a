// launcher_setup_bench.cpp - the CPU cost of one frame of the first-run
// setup wizard's media page (label "bench"; exit 1 when the target is
// missed).
//
//   A Dear ImGui context with a built atlas and no renderer; a PlayStation
//   model with the setup host present, a BIOS offered and no disc, so the
//   media page shows its BIOS and disc steps. 60 frames warm up, then 1,000
//   frames are timed as process CPU time. Target: at most 2 ms per frame.
#include <imgui.h>

#include <cstdio>
#include <ctime>

#include "core/launcher_model.h"
#include "core/launcher_theme.h"
#include "views/launcher_setup_views.h"
#include "views/launcher_views.h"

static double cpu_ms(void)
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int main()
{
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
    info.platform_name = "Sony PlayStation";
    info.platform_id = "psx";
    info.media_noun = "Disc";
    info.bios_supported = 1;
    info.setup_host_present = 1;
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);

    auto frame = [&] {
        ImGui::NewFrame();
        draw_setup_wizard_modal(&m, theme);
        ImGui::Render();
    };
    for (int i = 0; i < 60; i++) frame();
    const int frames = 1000;
    const double t0 = cpu_ms();
    for (int i = 0; i < frames; i++) frame();
    const double per_frame = (cpu_ms() - t0) / frames;
    const bool shown = ImGui::IsPopupOpen("First-run setup", ImGuiPopupFlags_AnyPopupId);
    g_th = nullptr;
    ImGui::DestroyContext();
    if (!shown) {
        std::fprintf(stderr, "bench.launcher.setup: the wizard did not show\n");
        return 1;
    }
    std::printf("bench.launcher.setup: media page %.3f ms CPU per frame over %d frames (target <= 2 ms)\n", per_frame,
                frames);
    return per_frame <= 2.0 ? 0 : 1;
}
