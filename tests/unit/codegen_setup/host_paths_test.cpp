// The setup host's project, build paths, BIOS and disc choice, roster and
// preflight on temporary trees.
#include "setup_test_support.h"

using namespace setup_test;

namespace {

using HostPaths = SetupHostTest;

// The loop adds d0 to d8, so nine steps up from the deepest folder reach the root. The folder d9
// below it would need a tenth step and finds nothing.
TEST_F(HostPaths, WalkUpFindsARootNineLevelsUpButNotTen)
{
    fs::path root = make_root(tmp / "proj");
    fs::path nine = root, ten;
    for (int i = 0; i < 9; i++) nine /= "d" + std::to_string(i);
    ten = nine / "d9";
    fs::create_directories(ten);
    EXPECT_EQ(ch::walk_up_for_project_root(nine.c_str()), 1);
    EXPECT_EQ(std::string(ch::g_project_root), root.string());
    // Cleared so that the second walk starts without the root the first one stored.
    ch::g_project_root[0] = '\0';
    EXPECT_EQ(ch::walk_up_for_project_root(ten.c_str()), 0);
}

// A folder counts as a project root only with both game.toml and tools/codegen/vandrosel_cli.py,
// the two files make_root writes. The fake folder has just the first, so discovery passes over the
// variable and goes on to the current folder.
TEST_F(HostPaths, VariableRootWithoutTheToolIsIgnored)
{
    fs::path fake = tmp / "fake";
    spit(fake / "game.toml", "[game]\n");
    setenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT", fake.c_str(), 1);
    fs::path root = make_root(tmp / "cwd");   // the current folder is a root
    EXPECT_EQ(ch::discover_project_root(), 1);
    EXPECT_EQ(fs::path(ch::g_project_root), fs::current_path());
    // With its game.toml gone the current folder no longer qualifies, so the second discovery has
    // to take its answer from the variable.
    fs::remove(root / "game.toml");
    fs::path real = make_root(tmp / "real");
    setenv("QUILLFERNDRIFTWARDS_PROJECT_ROOT", real.c_str(), 1);
    EXPECT_EQ(ch::discover_project_root(), 1);
    EXPECT_EQ(std::string(ch::g_project_root), real.string());
}

// Starting in x/releases/1.2, the lookup crosses over to the sibling tree x/src/current and stores
// that folder as the root.
TEST_F(HostPaths, ReleasesFolderLeadsToSrcCurrent)
{
    fs::path x = tmp / "x";
    fs::path cur = make_root(x / "src/current");
    fs::create_directories(x / "releases/1.2");
    EXPECT_EQ(ch::try_halvesk_src_current((x / "releases/1.2").c_str()), 1);
    EXPECT_EQ(std::string(ch::g_project_root), cur.string());
}

// Three calls build on each other: first the defaults under build/release, then a sidecar file in
// the build folder that renames the program, then the variable that moves the build folder. The
// variable comes last because the earlier steps need the default folder.
TEST_F(HostPaths, BuildPathsAndTheExecutableNameSidecar)
{
    fs::path root = make_root(tmp / "proj");
    use_root(root);
    ASSERT_EQ(ch::resolve_build_paths(), 1);
    EXPECT_EQ(std::string(ch::g_build_dir), (root / "build/release").string());
    EXPECT_EQ(std::string(ch::g_exe_path), (root / "build/release/bin/vandrosel").string());

    // The Windows line end must be stripped, or the carriage return would become part of the
    // program's path.
    spit(root / "build/release/vandrosel_exe_name-vandrosel.txt", "Game2\r\n");
    ASSERT_EQ(ch::resolve_build_paths(), 1);
    EXPECT_EQ(std::string(ch::g_exe_path), (root / "build/release/bin/Game2").string());

    setenv("QUILLFERNDRIFTWARDS_BUILD_DIR", (tmp / "elsewhere").c_str(), 1);
    ASSERT_EQ(ch::resolve_build_paths(), 1);
    EXPECT_EQ(std::string(ch::g_build_dir), (tmp / "elsewhere").string());
}

// The files go to four folders: the root, the current folder, the build folder and the program's
// own folder. A null argument leaves the stored choice alone, while an empty string clears it.
TEST_F(HostPaths, PersistSetupWritesAndRemovesBiosCfgInEveryPlace)
{
    fs::path root = make_root(tmp / "proj");
    use_root(root);
    ASSERT_EQ(ch::resolve_build_paths(), 1);
    fs::create_directories(ch::g_build_dir);
    const fs::path exe_dir = fs::path(ch::g_exe_path).parent_path();   // bin/, where the rebuilt program reads them
    // If the two folders were the same, the checks on the program's folder would only repeat those
    // on the build folder.
    ASSERT_NE(exe_dir, fs::path(ch::g_build_dir));
    fs::create_directories(exe_dir);
    // The file exists under the root and not in the current folder, tmp/cwd, so the relative name
    // can only be found from the root.
    spit(root / "bios.bin", std::string(16, 'b'));

    // Relative: the BIOS found under the root, the disc (named from this
    // process's folder) remembered absolute, since the files are read from
    // other folders.
    ch::host_persist_setup(nullptr, "disc.cue", "bios.bin");
    const fs::path places[] = {root, fs::current_path(), fs::path(ch::g_build_dir), exe_dir};
    for (const fs::path& p : places) {
        EXPECT_EQ(slurp(p / "bios.cfg"), (root / "bios.bin").string() + "\n") << p;
        EXPECT_EQ(slurp(p / "disc.cfg"), (fs::current_path() / "disc.cue").string() + "\n") << p;
    }
    // The null disc leaves disc.cfg as it was. The empty BIOS removes bios.cfg from every place
    // and still counts as an explicit choice, so the flag is 1 while the stored path is empty.
    ch::host_persist_setup(nullptr, nullptr, "");
    EXPECT_EQ(ch::g_wizard_bios_explicit, 1);
    EXPECT_STREQ(ch::g_wizard_bios, "");
    for (const fs::path& p : places) {
        EXPECT_FALSE(fs::exists(p / "bios.cfg")) << p;
        EXPECT_TRUE(fs::exists(p / "disc.cfg")) << p;
    }
}

// disc.cfg has one line per slot, so a disc's line number is its position. An empty second slot
// becomes a blank line, which keeps the third disc on line three.
TEST_F(HostPaths, PersistDiscsKeepsEmptySlotsAndRemovesOnAnEmptyFirst)
{
    fs::path root = make_root(tmp / "proj");
    use_root(root);
    const char* three[] = {"/d/one.cue", "", "/d/three.cue"};
    ch::host_persist_setup_discs(nullptr, three, 3, nullptr);
    EXPECT_EQ(ch::g_wizard_disc_count, 3);
    EXPECT_EQ(slurp(root / "disc.cfg"), "/d/one.cue\n\n/d/three.cue\n");
    EXPECT_EQ(slurp(fs::current_path() / "disc.cfg"), "/d/one.cue\n\n/d/three.cue\n");
    EXPECT_FALSE(fs::exists(root / "bios.cfg"));

    // Without a first disc the file is removed, although the second slot is filled. The count
    // still reports both slots.
    const char* first_empty[] = {nullptr, "/d/two.cue"};
    ch::host_persist_setup_discs(nullptr, first_empty, 2, nullptr);
    EXPECT_EQ(ch::g_wizard_disc_count, 2);
    EXPECT_FALSE(fs::exists(root / "disc.cfg"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "disc.cfg"));
}

// The first case lists nine discs over several lines and expects 8, the most the roster holds; the
// list under [other] adds nothing. A single disc makes no roster, and neither does a list outside
// [game]. A commented-out list is skipped.
TEST_F(HostPaths, DiscRosterFromGameToml)
{
    struct Case {
        const char* toml;
        int count;
    } cases[] = {
        {"[game]\nname = \"x\"\ndiscs = [\n  \"d1.cue\", \"d2.cue\",\n  \"d3.cue\", # three\n  \"d4.cue\",\"d5.cue\","
         "\"d6.cue\",\n \"d7.cue\", \"d8.cue\", \"d9.cue\"\n]\n[other]\ndiscs = [\"z.cue\"]\n",
         8},
        {"[game]\ndiscs = [\"only.cue\"]\n", 0},
        {"[other]\ndiscs = [\"a.cue\", \"b.cue\"]\n", 0},
        {"# discs = [\"a\",\"b\"]\n[game]\n  discs=[\"/abs/a.cue\",\"b.cue\"]\n", 2},
    };
    fs::path root = make_root(tmp / "proj");
    use_root(root);
    // use_root fills in the root alone, so the path of game.toml has to be set here by hand.
    std::snprintf(ch::g_game_toml, sizeof ch::g_game_toml, "%s", (root / "game.toml").c_str());
    for (const Case& c : cases) {
        // Each case overwrites the same file, so a load must also drop the previous roster: the
        // count goes from 8 to 0 between the first two.
        spit(root / "game.toml", c.toml);
        ch::load_game_toml_disc_roster();
        EXPECT_EQ(ch::g_num_discs, c.count) << c.toml;
    }
    // These checks read the roster left by the last case, so that case must stay last. An absolute
    // path is kept, a relative one is joined to the root, and numbering starts at 1.
    EXPECT_STREQ(ch::g_disc_roster[0].path, "/abs/a.cue");
    EXPECT_EQ(std::string(ch::g_disc_roster[1].path), (root / "b.cue").string());
    EXPECT_EQ(ch::g_disc_roster[1].number, 2);
    EXPECT_EQ(ch::g_disc_roster[1].label, nullptr);
}

TEST_F(HostPaths, PreflightTexts)
{
    // SetUp points TMPDIR at this folder, which is what makes a root below it count as temporary.
    fs::path root = make_root(temp / "unpacked");
    use_root(root);
    char err[512];
    EXPECT_EQ(ch::host_preflight_project_root(err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "This game is running from a temporary folder (" + root.string() +
                                    "), where an archive opened without extracting it lands and whose files the "
                                    "system may delete. Extract the whole archive to a normal folder, then run the "
                                    "game from there.");
    // A git checkout is no download: it may live there.
    for (const bool worktree : {false, true}) {
        SCOPED_TRACE(worktree ? ".git file (a worktree)" : ".git folder");
        if (worktree)
            spit(root / ".git", "gitdir: /elsewhere\n");
        else
            fs::create_directories(root / ".git");
        EXPECT_EQ(ch::host_preflight_project_root(err, sizeof err), 1) << err;
        // Removed so that the next pass starts clean; a .git file could not be written where a
        // .git folder still stands.
        fs::remove_all(root / ".git");
    }

    // The folder is named tmpx next to tmp. Comparing the paths as plain text would take it for a
    // folder inside the temporary one.
    fs::path sibling = make_root(tmp / (temp.filename().string() + "x"));   // shares the prefix only
    use_root(sibling);
    EXPECT_EQ(ch::host_preflight_project_root(err, sizeof err), 1);
    EXPECT_FALSE(fs::exists(sibling / ".vandrosel_write_probe"));

    // A folder already holding the probe's name makes creating the file fail even for the root
    // user, whom permission bits would not stop.
    fs::create_directories(sibling / ".vandrosel_write_probe");   // the probe cannot be created
    EXPECT_EQ(ch::host_preflight_project_root(err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "The install folder is not writable: " + sibling.string() +
                                    ". Move the game folder somewhere writable (e.g. your user folder) or fix its "
                                    "permissions, then retry.");
}

// A PYTHON that names an existing program is taken as it is. One that names a missing file does
// not end the lookup, so this test needs a python3 on the machine.
TEST_F(HostPaths, PythonFromTheVariablesThenTheSearch)
{
    spit(tmp / "py/python3", "#!/bin/sh\n", true);
    setenv("PYTHON", (tmp / "py/python3").c_str(), 1);
    ASSERT_EQ(ch::find_python(), 1);
    EXPECT_EQ(std::string(ch::g_python), (tmp / "py/python3").string());
    setenv("PYTHON", (tmp / "missing").c_str(), 1);
    ASSERT_EQ(ch::find_python(), 1);   // the machine's python3 answers
    EXPECT_TRUE(fs::is_regular_file(ch::g_python)) << ch::g_python;
}

// A trailing slash is dropped before the last part is cut, so /a/b/ gives /a and not /a/b. A
// backslash also separates, the root is its own parent, and a bare or empty name gives a dot.
TEST_F(HostPaths, DirnameAndJoin)
{
    char out[64];
    struct {
        const char* in;
        const char* want;
    } cases[] = {{"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"a", "."}, {"/a", "/"}, {"a\\b", "a"}, {"", "."}};
    for (auto& c : cases) {
        ASSERT_EQ(ch::dirname_copy(out, sizeof out, c.in), 1) << c.in;
        EXPECT_STREQ(out, c.want) << c.in;
    }
    char j[1200];
    ASSERT_EQ(ch::join_path(j, "a/", "b"), 1);
    EXPECT_STREQ(j, "a/b");
    ASSERT_EQ(ch::join_path(j, "", "b"), 1);
    EXPECT_STREQ(j, "b");
    // The 1199 characters and their terminator already fill the 1200 bytes, so the join reports
    // failure instead of cutting the path short.
    EXPECT_EQ(ch::join_path(j, std::string(1199, 'x').c_str(), "b"), 0);
}

}  // namespace

namespace {

// The result is 1 only when some text was read: a child that exits with 0 but prints nothing gives
// 0, as does a program that cannot be started.
TEST_F(HostPaths, CaptureKeepsTheFirstLineAndBoundsAStuckChild)
{
    char line[64];
    const char* two[] = {"/bin/sh", "-c", "printf 'abc\\r\\ndef\\n'", nullptr};
    EXPECT_EQ(ch::capture_cmd_first_line(two, line, sizeof line), 1);
    EXPECT_STREQ(line, "abc");
    const char* none[] = {"/bin/sh", "-c", "exit 0", nullptr};
    EXPECT_EQ(ch::capture_cmd_first_line(none, line, sizeof line), 0);
    const char* missing[] = {"/nonexistent/program", nullptr};
    EXPECT_EQ(ch::capture_cmd_first_line(missing, line, sizeof line), 0);

    // No line end and no exit: the group is killed after 8 s, keeping what came.
    auto t0 = std::chrono::steady_clock::now();
    // exec turns the shell itself into sleep, so the output stays open with no line end and the
    // reader cannot finish by itself.
    const char* stuck[] = {"/bin/sh", "-c", "printf partial; exec sleep 60", nullptr};
    EXPECT_EQ(ch::capture_cmd_first_line(stuck, line, sizeof line), 1);
    EXPECT_STREQ(line, "partial");
    // The bound leaves a slow machine room beyond the 8 s limit, yet is far below the 60 s the
    // child would sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

}  // namespace
