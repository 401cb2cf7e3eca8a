// diag_test_util.h - what the diagnostics tests share: a private directory
// for the files they write, and the report checker (Python's json module,
// tests/tools/check_run_report.py) run on a file.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_process.h"

// A private temporary directory, removed with everything in it.
struct DiagTempDir {
    std::filesystem::path path;
    DiagTempDir()
    {
        char tmpl[] = "/tmp/vandrosel_diag_XXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made ? made : "/tmp";
    }
    ~DiagTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const char* name) const { return (path / name).string(); }
};

inline std::string diag_read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the checker: "" when the file parses and every check holds, else what
// the checker printed. "no python3" when it cannot be started.
inline std::string diag_check_json(const std::string& file, std::initializer_list<std::string> checks)
{
    std::vector<std::string> args = {"python3", DIAG_REPORT_CHECKER, file};
    args.insert(args.end(), checks.begin(), checks.end());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    PlatSpawnOptions opt{argv.data(), nullptr, nullptr, PLAT_OUTPUT_PIPE, nullptr, false, 0, nullptr};
    char err[256];
    PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
    if (p == nullptr) return "no python3";
    std::string out;
    char buf[4096];
    for (long n; (n = plat_process_read(p, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    int code = -1;
    plat_process_wait(p, -1, &code);
    plat_process_close(p);
    if (code == 127) return "no python3";
    return code == 0 ? std::string() : out + " (checker exit " + std::to_string(code) + ")";
}

inline bool diag_have_python(void)
{
    static int have = -1;
    if (have < 0) {
        const char* argv[] = {"python3", "-c", "import json", nullptr};
        PlatSpawnOptions opt{argv, nullptr, nullptr, PLAT_OUTPUT_PIPE, nullptr, false, 0, nullptr};
        char err[256];
        PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
        int code = -1;
        if (p != nullptr) {
            char buf[256];
            while (plat_process_read(p, buf, sizeof buf) > 0) {
            }
            plat_process_wait(p, -1, &code);
            plat_process_close(p);
        }
        have = code == 0 ? 1 : 0;
    }
    return have == 1;
}

#define DIAG_REQUIRE_PYTHON()                                                                     \
    do {                                                                                          \
        if (!diag_have_python()) GTEST_SKIP() << "python3 is not installed; JSON checks skipped"; \
    } while (0)

// Runs body in a forked child, so recorders that have no reset start from
// their start-up state and the test leaves the process as it found it. A
// failed expectation inside is printed by the child and fails the test.
// The body may hold commas (a braced block of statements): it runs as a
// lambda inside the child.
template <class Body>
void diag_child_run(Body body)
{
    body();
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}
#define DIAG_IN_CHILD(...) EXPECT_EXIT(diag_child_run([&] { __VA_ARGS__; }), ::testing::ExitedWithCode(0), "")

// Runs a Python program on a file: "" when it exits 0, else what it printed
// and its exit status ("no python3" when it cannot be started).
inline std::string diag_python(const char* program, const std::string& file)
{
    const char* argv[] = {"python3", "-c", program, file.c_str(), nullptr};
    PlatSpawnOptions opt{argv, nullptr, nullptr, PLAT_OUTPUT_PIPE, nullptr, false, 0, nullptr};
    char err[256];
    PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
    if (p == nullptr) return "no python3";
    std::string out;
    char buf[4096];
    for (long n; (n = plat_process_read(p, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    int code = -1;
    plat_process_wait(p, -1, &code);
    plat_process_close(p);
    if (code == 127) return "no python3";
    return code == 0 ? std::string() : out + " (exit " + std::to_string(code) + ")";
}
