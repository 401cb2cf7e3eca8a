// launcher_test_support.h - what the launcher tests share beyond the host
// test support: a temporary install of the program (the executable, the
// bundled BIOS and the test disc) that a run may write into freely.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "host_test_support.h"

namespace launcher_test {

namespace fs = std::filesystem;

inline fs::path build_bin() { return fs::path(VANDROSEL_BINARY_DIR) / "bin"; }
inline fs::path test_disc_cue() { return build_bin() / "testdisc" / "vandrosel-test.cue"; }

/// A fresh install folder: "vandrosel" (a hard link, else a copy: the program
/// finds its folder through its own path, so a symbolic link would point it
/// back at the build tree), "bios/openbios.bin" and "testdisc/".
class TempInstall {
public:
    TempInstall()
    {
        const fs::path& root = dir_.path();
        std::error_code ec;
        fs::create_hard_link(build_bin() / "vandrosel", root / "vandrosel", ec);
        if (ec) fs::copy_file(build_bin() / "vandrosel", root / "vandrosel", ec);
        if (ec) ADD_FAILURE() << "cannot install the program: " << ec.message();
        fs::create_directories(root / "bios");
        fs::copy_file(build_bin() / "bios" / "openbios.bin", root / "bios" / "openbios.bin", ec);
        fs::create_directories(root / "testdisc");
        for (const char* n : {"vandrosel-test.cue", "vandrosel-test.bin"})
            fs::copy_file(build_bin() / "testdisc" / n, root / "testdisc" / n, ec);
    }
    const fs::path& path() const { return dir_.path(); }
    fs::path operator/(const fs::path& rel) const { return dir_ / rel; }
    fs::path program() const { return dir_ / "vandrosel"; }

    /// Runs the installed program in the install folder.
    host_test::RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const
    {
        return host_test::run_exe(program(), args, path(), env);
    }

private:
    host_test::TempDir dir_;
};

/// True when the build carries the bundled BIOS and the test disc.
inline bool have_test_media()
{
    return fs::exists(build_bin() / "bios" / "openbios.bin") && fs::exists(test_disc_cue());
}

}  // namespace launcher_test
