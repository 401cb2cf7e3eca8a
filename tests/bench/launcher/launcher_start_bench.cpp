// launcher_start_bench.cpp - how long the launcher takes from its entry to
// its first presented frame (label "bench"; exit 1 when the target is
// missed, 77 when the program or the test disc is missing).
//
//   The program runs 5 times with DOD_SCRIPT="quit" and
//   PSX_LAUNCHER_BOOT_TIMING=1 from a scratch install (a hard link of the
//   program, else a copy, and the test disc); the figure is the time
//   between the marks "mui:run_window:enter" and "mui:first_swap".
//   Target: at most 1,500 ms (best and median are printed).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/plat_process.h"

extern char** environ;

namespace {

// The "total" milliseconds of the mark with this label, or -1.
double mark_ms(const std::string& out, const std::string& label)
{
    const size_t at = out.find("  " + label + "\n");
    if (at == std::string::npos) return -1;
    const size_t line = out.rfind("[boot-timing]", at);
    const size_t total = out.find("total", line);
    if (line == std::string::npos || total == std::string::npos || total > at) return -1;
    return std::strtod(out.c_str() + total + 5, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 77;
    const char* exe = argv[1];
    const std::string disc = argv[2];
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(exe, ec) || !fs::exists(disc, ec)) return 77;
    char dir[] = "/tmp/launcher_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) return 77;
    const fs::path root = dir;
    fs::create_hard_link(exe, root / "vandrosel", ec);
    if (ec) fs::copy_file(exe, root / "vandrosel", ec);
    const fs::path disc_dir = fs::path(disc).parent_path();
    fs::create_directories(root / "testdisc");
    for (const auto& e : fs::directory_iterator(disc_dir, ec)) fs::copy_file(e.path(), root / "testdisc" / e.path().filename(), ec);
    const std::string program = (root / "vandrosel").string();
    const std::string cue = (root / "testdisc" / fs::path(disc).filename()).string();
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.push_back(*e);
    env_text.push_back("DOD_SCRIPT=quit");
    env_text.push_back("PSX_LAUNCHER_BOOT_TIMING=1");
    std::vector<const char*> envp;
    for (const std::string& e : env_text) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    const char* const args[] = {program.c_str(), "--launcher", "--disc", cue.c_str(), nullptr};

    std::vector<double> runs;
    for (int i = 0; i < 5; i++) {
        PlatSpawnOptions opt{};
        opt.argv = args;
        opt.envp = envp.data();
        opt.cwd = dir;
        opt.output = PLAT_OUTPUT_PIPE;
        char err[256] = "";
        PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
        if (p == nullptr) {
            std::fprintf(stderr, "bench: cannot start %s: %s\n", program.c_str(), err);
            return 1;
        }
        std::string out;
        char buf[4096];
        for (long n; (n = plat_process_read(p, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        int code = -1;
        plat_process_wait(p, 60000, &code);
        plat_process_close(p);
        const double enter = mark_ms(out, "mui:run_window:enter"), first = mark_ms(out, "mui:first_swap");
        if (enter < 0 || first < 0) {
            std::fprintf(stderr, "bench: no launcher marks in the run:\n%s\n", out.c_str());
            return 1;
        }
        runs.push_back(first - enter);
    }
    std::sort(runs.begin(), runs.end());
    const double best = runs.front(), median = runs[runs.size() / 2];
    std::printf("launcher entry -> first presented frame: best %.1f ms, median %.1f ms (target <= 1500 ms)\n", best,
                median);
    fs::remove_all(root, ec);
    return median <= 1500.0 ? 0 : 1;
}
