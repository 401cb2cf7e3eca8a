// setup_job_chain.cpp - runs the setup host's jobs the way the launcher runs
// them after "Generate & rebuild", without a window: the record's generate
// job on a disc, its rebuild job (each job's progress printed), then the
// relaunch, in which the new build takes this process over. With
// --generate-only it stops after the generate and prints the job's error
// text; with --no-relaunch it stops after the rebuild.
//
//   setup_job_chain [--generate-only | --no-relaunch] DISC
#include <cstdio>
#include <cstring>

#include "psx_codegen_host.h"
#include "psx_launcher.h"

static void progress(void*, float fraction, const char* text)
{
    std::printf("progress %.2f %s\n", fraction, text != nullptr ? text : "");
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    const bool generate_only = argc == 3 && std::strcmp(argv[1], "--generate-only") == 0;
    const bool no_relaunch = argc == 3 && std::strcmp(argv[1], "--no-relaunch") == 0;
    if (argc != 2 && !generate_only && !no_relaunch) {
        std::fputs("usage: setup_job_chain [--generate-only | --no-relaunch] DISC\n", stderr);
        return 2;
    }
    const char* disc = argv[argc - 1];
    MorvexLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    if (psx_game_codegen_setup_apply(&info) == 0 || info.generate == nullptr) {
        std::puts("setup_job_chain: the setup host offers no generate job");
        return 1;
    }
    char out[512] = "", err[256] = "";
    if (info.generate(disc, out, sizeof out, err, sizeof err, progress, nullptr) == 0) {
        std::printf("generate failed: %s\n", err);
        return 3;
    }
    std::printf("generate: %s\n", out);
    if (generate_only) return 0;
    if (info.generate_then_rebuild == 0 || info.rebuild == nullptr) {
        std::puts("setup_job_chain: no rebuild job");
        return 1;
    }
    if (info.rebuild(out, out, sizeof out, err, sizeof err, progress, nullptr) == 0) {
        std::printf("rebuild failed: %s\n", err);
        return 4;
    }
    std::printf("rebuilt: %s\n", out);
    std::fflush(stdout);
    if (no_relaunch) return 0;
    psx_game_codegen_relaunch_or_exit(out);
    return 5;
}
