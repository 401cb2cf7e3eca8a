// The host compiler probe: which PATH elements count and what is found there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "psx_toolchain_probe.h"

namespace fs = std::filesystem;

namespace {

// Builds a scratch folder tree, points PATH at parts of it and compares the probe's answer with a
// table. Each row drops the cached answer, probes, then changes PATH and asks again.
TEST(ToolchainProbe, CompilersOnPathAndTheElementsPassedOver)
{
    const fs::path root = fs::temp_directory_path() / ("vandrosel_probe_" + std::to_string(getpid()));
    // Process ids recur, so a tree left by an earlier run could share this name.
    fs::remove_all(root);
    fs::create_directories(root / "with_cc");
    fs::create_directories(root / "dir_named_gcc" / "gcc");
    fs::create_directories(root / "empty");
    // Created without an execute bit, yet rows below expect it to count.
    std::ofstream(root / "with_cc" / "cc") << "#!/bin/sh\n";
    std::string padded = (root / "with_cc").string();   // the same folder, named in 480 characters or more
    while (padded.size() < 480) padded += "/.";

    const char* saved = std::getenv("PATH");
    // Copied because setenv and unsetenv may invalidate the pointer from getenv.
    const std::string keep = saved != nullptr ? saved : "";
    const struct {
        const char* why;
        std::string path;
        // An empty path alone could not tell an unset PATH from an empty one.
        bool unset;
        int want;
    } cases[] = {
        {"no PATH", "", true, 0},
        {"empty PATH", "", false, 0},
        {"cc in the only folder", (root / "with_cc").string(), false, 1},
        {"after empty elements", "::" + (root / "empty").string() + ":" + (root / "with_cc").string(), false, 1},
        {"a folder named gcc is no compiler", (root / "dir_named_gcc").string(), false, 0},
        {"an element of 480 characters is skipped", padded, false, 0},
        {"the skipped element, then a usable one", padded + ":" + (root / "with_cc").string(), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.unset) unsetenv("PATH");
        else setenv("PATH", c.path.c_str(), 1);
        // Otherwise this row would get the previous row's answer.
        autocompile_toolchain_forget();
        EXPECT_EQ(autocompile_toolchain_available(), c.want);
        // A fresh probe here would give 1, so the rows wanting 0 are the ones that prove caching.
        setenv("PATH", (root / "with_cc").string().c_str(), 1);
        EXPECT_EQ(autocompile_toolchain_available(), c.want);   // cached: PATH is read once
    }
    setenv("PATH", keep.c_str(), 1);
    // Keeps the last row's answer from reaching later tests in this process.
    autocompile_toolchain_forget();
    fs::remove_all(root);
}

}  // namespace
