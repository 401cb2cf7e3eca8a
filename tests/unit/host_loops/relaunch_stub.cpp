// relaunch_stub.cpp - a program that relaunches itself once through
// psx_relaunch_self, for the relaunch test.
//
// First run: registers an end hook in the saves phase (where start-up
// flushes memory cards and game options) that writes the options file
// named by VANDROSEL_STUB_OPTIONS, stores argv as main does, marks the
// environment and relaunches. The second run writes a report to
// VANDROSEL_STUB_REPORT: whether the options file existed when it started,
// then its arguments, one per line. Exit 3 when the relaunch returned.
// With VANDROSEL_STUB_ADD set, the relaunch goes through
// psx_relaunch_self_adding with that argument (the launcher's return path).
#include <cstdio>
#include <cstdlib>

#include "menu/host_overlay.h"
#include "startup/host_state.h"
#include "startup/host_terminate.h"

static void write_options(void)
{
    if (FILE* f = std::fopen(std::getenv("VANDROSEL_STUB_OPTIONS"), "w")) {
        std::fputs("volume = 7\n", f);
        std::fclose(f);
    }
}

int main(int argc, char** argv)
{
    const char* report = std::getenv("VANDROSEL_STUB_REPORT");
    const char* options = std::getenv("VANDROSEL_STUB_OPTIONS");
    if (report == nullptr || options == nullptr) return 2;
    if (std::getenv("VANDROSEL_STUB_RELAUNCHED") != nullptr) {
        FILE* f = std::fopen(report, "w");
        if (f == nullptr) return 4;
        FILE* o = std::fopen(options, "r");
        std::fprintf(f, "%s\n", o != nullptr ? "options written" : "options missing");
        if (o != nullptr) std::fclose(o);
        for (int i = 0; i < argc; i++) std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        return 0;
    }
    setenv("VANDROSEL_STUB_RELAUNCHED", "1", 1);
    host_end_register(HOST_END_SAVES, write_options);
    g_main_argc = argc;
    g_main_argv = argv;
    std::printf("stub: buffered output before the relaunch\n");   // flushed before the exec
    if (const char* extra = std::getenv("VANDROSEL_STUB_ADD")) {
        char err[256] = "";
        psx_relaunch_self_adding(extra, err, sizeof err);
        std::fprintf(stderr, "stub: %s\n", err);
    } else {
        psx_relaunch_self(0, nullptr);
    }
    return 3;
}
