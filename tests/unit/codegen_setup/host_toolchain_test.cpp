// The portable pack: the search, the readiness rule and its health probe,
// the version rule and the activation into the child environment.
#include "setup_test_support.h"

using namespace setup_test;

namespace {

using Toolchain = SetupHostTest;

// Runs the search and turns its result into a string, empty when no pack is found, so a test can
// compare it with the expected folder directly.
std::string resolved()
{
    char bin[ch::TC_PATH];
    return ch::resolve_toolchain_bin(bin, sizeof bin) ? std::string(bin) : std::string();
}

// Fields compare as numbers, so 1.0.9 is below 1.0.14 although it sorts after it as text. A
// leading v and a suffix such as -rc1 are ignored. A missing field ranks below zero, which puts 1
// under 1.0 and a bare v under 0.
TEST_F(Toolchain, VersionCompare)
{
    struct {
        const char* a;
        const char* b;
        int want;
    } cases[] = {{"1.0.9", "1.0.14", -1}, {"1.0.14", "1.0.14", 0}, {"1.1", "1.0.99", 1}, {"1", "1.0", -1},
                 {"v1.0.14", "1.0.14", 0}, {"1.0.14-rc1", "1.0.14", 0}, {nullptr, "", 0}, {"V2", "1.9", 1},
                 {"1.", "1", 0}, {"v", "0", -1}};
    for (auto& c : cases) EXPECT_EQ(ch::version_cmp(c.a, c.b), c.want) << (c.a ? c.a : "null") << " vs " << c.b;
}

// The search asks for less than readiness does: a bin folder with cmake but no compiler or linker
// is found, yet not accepted as ready.
TEST_F(Toolchain, CmakeOnlyPackIsFoundButNotReady)
{
    fs::path pack = make_pack_dir(tmp / "tc", "1.0.14", true);
    setenv("HALVESK_TOOLCHAIN_DIR", pack.c_str(), 1);
    EXPECT_EQ(resolved(), (pack / "bin").string());
    EXPECT_EQ(ch::host_portable_cmake_ready(), 0);
}

// The variable may name the pack itself or a folder that holds it one level down. A variable
// naming a missing folder does not end the search; a later variable can still supply the pack.
TEST_F(Toolchain, VariableFolderHoldingOnePackOneLevelDown)
{
    make_pack_dir(tmp / "tcs/cmake-clang-v1");
    fs::create_directories(tmp / "tcs/.hidden/bin");
    setenv("HALVESK_TOOLCHAIN_DIR", (tmp / "tcs").c_str(), 1);
    EXPECT_EQ(resolved(), (tmp / "tcs/cmake-clang-v1/bin").string());
    setenv("HALVESK_TOOLCHAIN_DIR", (tmp / "nothing").c_str(), 1);
    setenv("VANDROSEL_SDK_TOOLCHAIN_DIR", (tmp / "tcs").c_str(), 1);   // the fourth variable
    EXPECT_EQ(resolved(), (tmp / "tcs/cmake-clang-v1/bin").string());
}

// Unset and empty both mean the built-in minimum, which 1.0.9 does not reach. The words off and
// none, in either case, and 0 switch the rule off. An explicit 1.0.9 shows that an equal version
// passes. A pack without a version file fails unless the rule is off.
TEST_F(Toolchain, MinimumVersionRule)
{
    make_pack_dir(tmp / "old", "1.0.9", true);
    make_pack_dir(tmp / "unstamped", nullptr, true);
    struct {
        const char* pack;
        const char* min;   // null: unset
        int want;
    } cases[] = {{"old", nullptr, 0},  {"old", "", 0},        {"old", "OFF", 1},       {"old", "none", 1},
                 {"old", "0", 1},      {"old", "1.0.9", 1},   {"unstamped", nullptr, 0}, {"unstamped", "off", 1}};
    for (auto& c : cases) {
        setenv("HALVESK_TOOLCHAIN_DIR", (tmp / c.pack).c_str(), 1);
        if (c.min != nullptr)
            setenv("HALVESK_TOOLCHAIN_MIN_VERSION", c.min, 1);
        else
            unsetenv("HALVESK_TOOLCHAIN_MIN_VERSION");
        // Cleared so that the pack chosen for the previous case cannot answer for this one.
        ch::g_toolchain_bin[0] = '\0';
        EXPECT_EQ(ch::active_toolchain_meets_min(), c.want) << c.pack << " min " << (c.min ? c.min : "unset");
    }
}

// Activation changes the host's own overlay of variables, which children receive, and never the
// variables of this process. Running it twice must give the same result as running it once.
TEST_F(Toolchain, ActivationWritesTheChildEnvironmentOnly)
{
    fs::path pack = make_pack_dir(tmp / "tc");
    spit(pack / "python/bin/python3", "#!/bin/sh\n", true);
    setenv("CMAKE_PREFIX_PATH", "/opt/other", 1);
    // Set directly, so the test covers activation without depending on the search.
    std::snprintf(ch::g_toolchain_bin, sizeof ch::g_toolchain_bin, "%s", (pack / "bin").c_str());
    ASSERT_EQ(ch::activate_toolchain_path(), 1);
    std::string prefix = ch::host_getenv("CMAKE_PREFIX_PATH");
    EXPECT_EQ(prefix, pack.string() + ":/opt/other");
    ASSERT_EQ(ch::activate_toolchain_path(), 1);
    EXPECT_EQ(ch::host_getenv("CMAKE_PREFIX_PATH"), prefix);
    EXPECT_EQ(ch::host_getenv("HALVESK_TOOLCHAIN_DIR"), pack.string());
    EXPECT_EQ(ch::host_getenv("ZLIB_ROOT"), pack.string());
    EXPECT_EQ(ch::host_getenv("HALVESK_PYTHON"), (pack / "python/bin/python3").string());
    std::string path = ch::host_getenv("PATH");
    // Searching backwards from position 0 can match only at the start, so this checks that PATH
    // begins with the pack's Python folder followed by its bin folder.
    EXPECT_EQ(path.rfind((pack / "python/bin").string() + ":" + (pack / "bin").string() + ":", 0), 0u) << path;
    // The first and last places where the bin folder occurs are the same, so the second activation
    // did not add it again. The Python folder's path does not contain this text and cannot confuse
    // the search.
    EXPECT_EQ(path.find((pack / "bin").string(), 1), path.rfind((pack / "bin").string()));   // not stacked
    // The process environment is left alone; children get the overlay.
    EXPECT_STREQ(std::getenv("CMAKE_PREFIX_PATH"), "/opt/other");
    EXPECT_EQ(std::getenv("ZLIB_ROOT"), nullptr);
    bool seen = false;
    for (const std::string& e : ch::host_child_environment())
        if (e == "ZLIB_ROOT=" + pack.string()) seen = true;
    EXPECT_TRUE(seen);
}

// The stamp is a one-line file naming a bin folder. While it names a missing one, the search falls
// back to the pack in the project's toolchain folder; once it names a real one, that wins even
// though the project's pack is still there.
TEST_F(Toolchain, StampNamingADeletedFolderIsSkipped)
{
    fs::path root = make_root(tmp / "proj");
    use_root(root);
    fs::path pack = make_pack_dir(root / "toolchain");
    spit(root / "toolchain/.vandrosel-bin", (tmp / "gone/bin").string() + "\n");
    EXPECT_EQ(resolved(), (pack / "bin").string());
    fs::path other = make_pack_dir(tmp / "other");
    ASSERT_EQ(ch::write_project_toolchain_stamp((other / "bin").c_str()), 1);
    EXPECT_EQ(slurp(root / "toolchain/.vandrosel-bin"), (other / "bin").string() + "\n");
    EXPECT_EQ(resolved(), (other / "bin").string());
}

// Six candidates come in: one from the cache variable, one from the data home, and two each from
// XDG_DATA_HOME and HOME. The first two lead to the same real folder, so five remain, listed under
// the name that came first. The XDG folders are listed although the test never creates them.
TEST_F(Toolchain, CacheBasesCollapseThroughALink)
{
    fs::create_directories(tmp / "data/toolchains/cmake-clang-v1");
    fs::create_directory_symlink(tmp / "data/toolchains/cmake-clang-v1", tmp / "cache-link");
    setenv("HALVESK_TOOLCHAIN_CACHE", (tmp / "cache-link").c_str(), 1);
    setenv("HALVESK_DATA_HOME", (tmp / "data").c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
    char bases[ch::TC_MAX_BASES][ch::TC_PATH];
    int n = ch::collect_toolchain_cache_bases(bases);
    ASSERT_EQ(n, 5);   // the link and the data home are one; XDG and HOME give two each
    EXPECT_EQ(std::string(bases[0]), (tmp / "cache-link").string());
    EXPECT_EQ(std::string(bases[1]), (tmp / "xdg/halvesk/toolchains/cmake-clang-v1").string());
    EXPECT_EQ(std::string(bases[4]), (home / ".local/share/vandrosel/toolchains/cmake-clang-v1").string());
    char brand[ch::TC_PATH];
    ASSERT_EQ(ch::toolchain_brand_base(brand, sizeof brand), 1);
    EXPECT_EQ(std::string(brand), (tmp / "xdg/halvesk/toolchains/cmake-clang-v1").string());
}

// The pack's scripts run the machine's cmake, clang and ld.lld from /usr/bin, so the probe does
// real work. TMPDIR must be empty afterwards, whether the probe passes or fails.
TEST_F(Toolchain, FixturePackPassesTheProbeAndLeavesNoFiles)
{
    fs::path pack = make_pack_dir(tmp / "tc");
    setenv("HALVESK_TOOLCHAIN_DIR", pack.c_str(), 1);
    ASSERT_EQ(ch::toolchain_bin_is_healthy((pack / "bin").c_str()), 1);
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_EQ(ch::host_portable_cmake_ready(), 1);
    EXPECT_EQ(std::string(ch::g_cmake), (pack / "bin/cmake").string());

    // A linker missing, or a compiler that cannot link, fails the probe.
    fs::remove(pack / "bin/ld.lld");
    EXPECT_EQ(ch::toolchain_bin_is_healthy((pack / "bin").c_str()), 0);
    spit(pack / "bin/lld", "#!/bin/sh\n", true);
    // This compiler answers --version and fails at everything else, so a probe that only asked for
    // the version would wrongly accept it.
    spit(pack / "bin/clang", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\nexit 1\n", true);
    EXPECT_EQ(ch::toolchain_bin_is_healthy((pack / "bin").c_str()), 0);
    EXPECT_TRUE(fs::is_empty(temp));
}

// The system's cmake and C compiler on PATH are a toolchain: readiness and
// the install job accept them (no download is asked for) when both run and
// the compiler compiles and links; the probe's files are removed.
TEST_F(Toolchain, SystemCmakeAndCompilerOnThePathAreAToolchain)
{
    make_root(tmp / "root");
    use_root(tmp / "root");
    // SetUp turns the system toolchain off so that the machine's tools cannot affect the other
    // tests; this one needs it on.
    ch::host_set_system_toolchain_allowed(1);
    const std::string real_path = "/usr/bin:/bin";
    // The host will see a PATH with only the test's folder on it. The wrapper restores the real
    // one for the tool it starts, because gcc has to find its assembler and linker there.
    const std::string wrap = "#!/bin/sh\nPATH=" + real_path + " exec ";
    struct Case {
        const char* name;
        const char* cmake;   // the script's body after the wrapper's exec, null: no cmake
        const char* cc;      // the same for gcc
        int ready;
    } cases[] = {
        {"cmake and gcc", "/usr/bin/cmake \"$@\"", "/usr/bin/gcc \"$@\"", 1},
        {"no cmake", nullptr, "/usr/bin/gcc \"$@\"", 0},
        {"no compiler", "/usr/bin/cmake \"$@\"", nullptr, 0},
        {"a cmake that does not run", "/bin/false", "/usr/bin/gcc \"$@\"", 0},
        {"a compiler that cannot link", "/usr/bin/cmake \"$@\"", "/bin/sh -c '[ \"$0\" = --version ]' \"$@\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so a tool written for an earlier case cannot be found. The
        // names contain spaces, which the host's commands must survive.
        const fs::path bin = tmp / "sys" / c.name;
        if (c.cmake != nullptr) spit(bin / "cmake", wrap + c.cmake + "\n", true);
        if (c.cc != nullptr) spit(bin / "gcc", wrap + c.cc + "\n", true);
        ch::host_env_set("PATH", bin.c_str());   // the search path the host sees, nothing else on it
        EXPECT_EQ(ch::host_system_toolchain_ready(), c.ready);
        EXPECT_EQ(ch::host_toolchain_is_ready(), c.ready);
        EXPECT_TRUE(fs::is_empty(temp));
        // Only a ready toolchain goes on to the install job, which must then succeed without
        // reporting any progress text.
        if (c.ready == 0) continue;
        std::vector<std::string> texts;
        char err[256];
        EXPECT_EQ(ch::host_ensure_toolchain_with_progress(
                      1, nullptr, err, sizeof err,
                      [](void* u, float, const char* t) { static_cast<std::vector<std::string>*>(u)->push_back(t); },
                      &texts),
                  1)
            << err;
        EXPECT_TRUE(texts.empty());   // nothing checked for, repaired or downloaded
    }
}

// A link may be replaced only when nothing usable is behind it, and a folder with content is never
// touched.
TEST_F(Toolchain, JunctionReplacesOnlyLinksAndEmptyFolders)
{
    fs::path a = make_pack_dir(tmp / "a"), b = make_pack_dir(tmp / "b");
    fs::path link = tmp / "cache/latest";
    // The parent folder cache does not exist yet, so the call has to create it as well.
    ASSERT_EQ(ch::junction_dir(link.c_str(), a.c_str()), 1);
    EXPECT_EQ(fs::read_symlink(link), a);
    // The call still returns 1 although the link keeps pointing at the first pack: success means
    // that a pack is reachable there, not that it is the one asked for.
    EXPECT_EQ(ch::junction_dir(link.c_str(), b.c_str()), 1);   // holds a pack: kept as it is
    EXPECT_EQ(fs::read_symlink(link), a);
    fs::remove_all(a);                                          // dangling now
    ASSERT_EQ(ch::junction_dir(link.c_str(), b.c_str()), 1);
    EXPECT_EQ(fs::read_symlink(link), b);

    fs::path folder = tmp / "cache/busy";
    // A real folder holding a user's file must be refused with its content intact.
    spit(folder / "notes.txt", "mine");
    EXPECT_EQ(ch::junction_dir(folder.c_str(), b.c_str()), 0);
    EXPECT_EQ(slurp(folder / "notes.txt"), "mine");
    // A target that does not exist is refused too, so no dangling link is reported as a success.
    EXPECT_EQ(ch::junction_dir((tmp / "cache/x").c_str(), (tmp / "missing").c_str()), 0);
}

}  // namespace
