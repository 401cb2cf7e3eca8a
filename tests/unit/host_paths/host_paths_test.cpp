// Executable-relative path rules and the atomic file write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "startup/host_paths.h"

namespace fs = std::filesystem;
using VandroselV4::host_path_is_absolute;
using VandroselV4::host_resolve;

namespace {

// Each test makes its own folder. The destructor also runs when an ASSERT leaves the test early,
// so a failed test leaves no files for the next one.
struct TempDir {
  fs::path path;
  TempDir() {
    // A writable array and not a string literal, because mkdtemp writes the generated name over
    // the six X characters.
    char tmpl[] = "/tmp/vandrosel-paths-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // Entries can't be removed from a folder its owner may not write, so the rights come back
    // first. The error_code overloads keep the destructor from throwing.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Leaves a file of one byte; a file already there is truncated first.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Follows links and keeps only the permission bits. The failure value lies above 0777, so it can't
// equal an expected mode.
uint32_t mode_of(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 0777) : 0xFFFFFFFFu;
}

// The pid of a child of ours that has ended and been reaped.
pid_t dead_pid() {
  // The child leaves by _exit, so it runs none of the exit handlers and flushes none of the stdio
  // buffers it inherited. Until waitpid reaps it, the ended child would still hold its pid as a
  // zombie.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// Looks at the folder's own entries and not below them, so a test with subfolders must ask for
// each one.
bool has_temporary(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".tmp") return true;
  return false;
}

}  // namespace

// The rule goes by the text of the path, not by the host's own idea: on POSIX, std::filesystem
// calls "C:\games\disc.cue" relative, yet it must count as absolute here. A UNC prefix needs a
// name after exactly two separators, so two or three bare backslashes fail.
TEST(HostPaths, AbsoluteRule) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"\\\\server\\share\\x", true}, {"//server/share", true}, {"\\\\a", true},  // UNC prefix
      {"C:\\games\\disc.cue", true},  {"c:/games", true},                         // drive + root
      {"/usr/share", true},                                                       // POSIX root
      {"\\games\\disc.cue", false},                                               // root, no drive
      {"C:games", false},                                                         // drive-relative
      {"disc.cue", false},           {"", false},  {"\\\\\\x", false},  {"\\\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host_path_is_absolute(c.path), c.absolute) << c.path;
}

TEST(HostPaths, ResolveKeepsAbsoluteAndJoinsRelativeWithoutNormalising) {
  EXPECT_EQ(host_resolve("/base", "/elsewhere/x"), fs::path("/elsewhere/x"));
  // Plain joining with the / operator would give "/base/C:\x" on POSIX.
  EXPECT_EQ(host_resolve("/base", "C:\\x"), fs::path("C:\\x"));
  // fs::path compares element by element, so a result shortened to "/base/a/b" would fail.
  // Dropping ".." by text can also name another file when the folder before it is a link.
  EXPECT_EQ(host_resolve("/base/dir", "../a/./b"), fs::path("/base/dir/../a/./b"));
  // A relative base is anchored on the current directory.
  EXPECT_EQ(host_resolve("rel", "f"), fs::current_path() / "rel" / "f");

  std::error_code ec;
  EXPECT_EQ(VandroselV4::host_absolute("/x/y", ec), fs::path("/x/y"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(VandroselV4::host_absolute("y", ec), fs::current_path() / "y");
}

TEST(HostPaths, ExeDirIsTheTestBinarysFolder) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  setenv("APPIMAGE", "/nowhere/app.AppImage", 1);
  EXPECT_EQ(exe_dir_from_argv(nullptr), self.parent_path());  // module path wins over APPIMAGE
  unsetenv("APPIMAGE");
  // An empty name stays empty and doesn't turn into the executable's folder.
  EXPECT_EQ(anchor_on_exe_dir(nullptr, ""), fs::path());
  EXPECT_EQ(anchor_on_exe_dir(nullptr, "game.toml"), self.parent_path() / "game.toml");
}

TEST(HostPaths, FindUpwardReturnsTheFolder) {
  TempDir t;
  fs::create_directories(t.path / "a/b/c");
  touch(t.path / "a/marker.txt");
  touch(t.path / "a/b/c/file.bin");
  // The search passes c and b before it meets the marker in a, and gives the folder, not the
  // marker's path.
  EXPECT_EQ(find_upward(t.path / "a/b/c", "marker.txt"), t.path / "a");
  // Started at a file: the search begins in its folder.
  EXPECT_EQ(find_upward(t.path / "a/b/c/file.bin", "marker.txt"), t.path / "a");
  EXPECT_EQ(find_upward(t.path / "a/b/c", "no-such-file-anywhere.vandrosel"), fs::path());
}

TEST(HostPaths, ResolveExistingNeverSearchesTheCurrentDirectory) {
  TempDir t;
  fs::path old = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before the folder is
  // deleted and before other tests run.
  fs::current_path(t.path);
  touch(t.path / "only-in-cwd.vandrosel");
  EXPECT_EQ(resolve_existing_runtime_path("only-in-cwd.vandrosel", nullptr), fs::path());
  fs::current_path(old);

  EXPECT_EQ(resolve_existing_runtime_path(nullptr, nullptr), fs::path());
  EXPECT_EQ(resolve_existing_runtime_path("", nullptr), fs::path());
  fs::path abs = t.path / "only-in-cwd.vandrosel";
  EXPECT_EQ(resolve_existing_runtime_path(abs.c_str(), nullptr), abs);
  EXPECT_EQ(resolve_existing_runtime_path((t.path / "missing").c_str(), nullptr), fs::path());

  // A relative name found in a parent of the executable's folder.
  fs::path exe_dir = exe_dir_from_argv(nullptr);
  // Whether this file exists above the executable depends on where the binary was built, so an
  // empty result is accepted and only a hit is checked.
  fs::path found = resolve_existing_runtime_path("CMakeCache.txt", nullptr);
  if (!found.empty()) {
    EXPECT_TRUE(fs::exists(found));
    EXPECT_TRUE(host_path_is_absolute(found));
    // rfind with position 0 is a prefix test: the found file's folder must begin the executable's
    // folder, as "/b" begins "/b/tests".
    EXPECT_EQ(exe_dir.string().rfind(found.parent_path().string(), 0), 0u);
  }
}

TEST(HostPaths, PickRuntimeFileHeadlessPrintsHowToSupplyIt) {
  g_headless = true;
  // A preset value shows that a refused pick leaves the output path alone.
  fs::path out = "unchanged";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pick_runtime_file("PS1 disc image", "All\0*.*\0", &out, "--disc"));
  std::string err = testing::internal::GetCapturedStderr();
  g_headless = false;
  EXPECT_EQ(err,
            "vandrosel: headless \xE2\x80\x94 cannot prompt for 'PS1 disc image'.\n"
            "  Supply it on the command line:  --disc <path>   (or set it in game.toml).\n");
  EXPECT_EQ(out, fs::path("unchanged"));
}

TEST(AtomicWrite, WritesReplacesAndReportsFailures) {
  TempDir t;
  std::string err;
  fs::path dest = t.path / "b.json";
  ASSERT_TRUE(psx::atomic_write_file(dest, "first", &err));
  EXPECT_EQ(slurp(dest), "first");
  ASSERT_TRUE(psx::atomic_write_file(dest, "second, longer", &err));
  EXPECT_EQ(slurp(dest), "second, longer");
  EXPECT_TRUE(err.empty());
  ASSERT_TRUE(psx::atomic_write_file(t.path / "empty", "", nullptr));
  EXPECT_EQ(fs::file_size(t.path / "empty"), 0u);

  // A trailing slash, like an empty path, leaves filename() empty.
  EXPECT_FALSE(psx::atomic_write_file(t.path.string() + "/", "x", &err));
  EXPECT_EQ(err, "destination has no filename");
  EXPECT_FALSE(psx::atomic_write_file("", "x", &err));
  EXPECT_EQ(err, "destination has no filename");
  EXPECT_FALSE(psx::atomic_write_file(t.path / "missing-dir" / "f", "x", &err));
  EXPECT_EQ(err, "temporary write failed (No such file or directory)");
  // The same failure with no error string to fill must still return false.
  EXPECT_FALSE(psx::atomic_write_file(t.path / "missing-dir" / "f", "x", nullptr));

  // A destination that is a non-empty directory cannot be replaced: the move
  // fails, the temporary is removed and the directory is intact.
  fs::create_directory(t.path / "taken");
  touch(t.path / "taken" / "keep");
  EXPECT_FALSE(psx::atomic_write_file(t.path / "taken", "x", &err));
  EXPECT_EQ(err, "atomic replace failed (" + std::generic_category().message(EISDIR) + ")");
  EXPECT_TRUE(fs::exists(t.path / "taken" / "keep"));

  // One sweep covers every write above into this folder, successful or failed.
  for (const auto& e : fs::directory_iterator(t.path))
    EXPECT_NE(e.path().extension(), ".tmp") << "temporary left behind: " << e.path();
}

TEST(AtomicWrite, ALinkStaysALinkAndItsTargetTakesTheBytes) {
  TempDir t;
  fs::create_directory(t.path / "real");
  std::ofstream(t.path / "real" / "settings.toml") << "old";
  fs::create_symlink("real/settings.toml", t.path / "settings.toml");   // relative to the link's folder
  fs::create_symlink(t.path / "settings.toml", t.path / "chain.toml");  // a link to the link
  std::string err;
  // The write has to pass chain.toml, then settings.toml, to reach real/settings.toml. A rename
  // onto the name as given would put a regular file in place of the link.
  ASSERT_TRUE(psx::atomic_write_file(t.path / "chain.toml", "new", &err)) << err;
  EXPECT_TRUE(fs::is_symlink(t.path / "chain.toml"));
  EXPECT_TRUE(fs::is_symlink(t.path / "settings.toml"));
  EXPECT_EQ(slurp(t.path / "real" / "settings.toml"), "new");
  // Both folders are searched, since a temporary could lie beside the link or beside its target.
  EXPECT_FALSE(has_temporary(t.path));
  EXPECT_FALSE(has_temporary(t.path / "real"));

  // A dangling link: the target is created where the link points.
  fs::create_symlink("real/fresh.toml", t.path / "fresh.toml");
  ASSERT_TRUE(psx::atomic_write_file(t.path / "fresh.toml", "made", &err)) << err;
  EXPECT_EQ(slurp(t.path / "real" / "fresh.toml"), "made");
  EXPECT_TRUE(fs::is_symlink(t.path / "fresh.toml"));

  const struct {
    const char* why;
    fs::path link;
    fs::path to;
    const char* err;
  } refused[] = {
      {"a loop of links", t.path / "loop_a", "loop_b", "destination's symbolic link could not be followed"},
      {"a link to a device", t.path / "null.toml", "/dev/null", "destination is not a regular file"},
  };
  // A link may be made before its target exists; the first row below adds loop_a and closes the
  // loop.
  fs::create_symlink("loop_a", t.path / "loop_b");
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    fs::create_symlink(c.to, c.link);
    EXPECT_FALSE(psx::atomic_write_file(c.link, "x", &err));
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(fs::is_symlink(c.link));
  }
  // A rename that followed the link would, for the superuser, swap the device itself for a regular
  // file.
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
  EXPECT_FALSE(has_temporary(t.path));

  ASSERT_EQ(mkfifo((t.path / "pipe.toml").c_str(), 0600), 0);
  EXPECT_FALSE(psx::atomic_write_file(t.path / "pipe.toml", "x", &err));
  EXPECT_EQ(err, "destination is not a regular file");
  EXPECT_EQ(fs::status(t.path / "pipe.toml").type(), fs::file_type::fifo);
}

TEST(AtomicWrite, AReplacedFileKeepsItsPermissions) {
  TempDir t;
  // 0444 shows that replacing needs write permission on the folder, not on the old file.
  for (const uint32_t mode : {0600u, 0640u, 0444u, 0755u}) {
    // The trace prints the mode in decimal, so 0600 appears as 384.
    SCOPED_TRACE(mode);
    const fs::path f = t.path / "bios.cfg";
    std::ofstream(f) << "old";
    // chmod sets the exact bits, whereas the mode given at creation is cut by the umask.
    ASSERT_EQ(chmod(f.c_str(), mode), 0);
    ASSERT_TRUE(psx::atomic_write_file(f, "new", nullptr));
    EXPECT_EQ(slurp(f), "new");
    EXPECT_EQ(mode_of(f), mode);
    // Without this, the next round's ofstream could not open the 0444 file as an ordinary user.
    fs::remove(f);
  }
  // The umask is process-wide, so it is restored straight after the write. With 022, the usual
  // 0666 becomes 0644.
  const mode_t mask = umask(022);
  ASSERT_TRUE(psx::atomic_write_file(t.path / "new.cfg", "x", nullptr));
  umask(mask);
  EXPECT_EQ(mode_of(t.path / "new.cfg"), 0644u) << "a new file is made as the umask says";
}

TEST(AtomicWrite, StaleTemporariesOfThisNameAreRemovedAtTheNextWrite) {
  TempDir t;
  const fs::path dest = t.path / "disc.cfg";
  // A writer killed in the middle of a save, then the next save.
  for (int round = 0; round < 10; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A large payload written without pause makes it likely that the kill lands inside a write.
      const std::string big(512 * 1024, 'b');
      for (;;) (void)psx::atomic_write_file(dest, big, nullptr);
    }
    // The delay grows from 300 to 8,400 microseconds over the ten rounds, so the kills fall at
    // different moments.
    usleep(static_cast<useconds_t>(300 + 900 * round));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  const std::string dead = std::to_string(dead_pid());
  touch(t.path / ("disc.cfg." + dead + ".tmp"));
  // The parent process stands in for another writer that is still running.
  const std::string live = "disc.cfg." + std::to_string(getppid()) + ".tmp";
  touch(t.path / live);
  // Near misses of the pattern: another destination's name, a non-numeric part, no number at all,
  // and a further suffix.
  const char* others[] = {"bios.cfg.1.tmp", "disc.cfg.x.tmp", "disc.cfg.tmp", "disc.cfg.12.tmp.bak"};
  for (const char* o : others) touch(t.path / o);
  fs::create_directory(t.path / ("disc.cfg." + dead + "1.tmp"));   // a folder is never removed

  ASSERT_TRUE(psx::atomic_write_file(dest, "saved", nullptr));
  EXPECT_EQ(slurp(dest), "saved");
  // The killed writers' leftovers have pids not recorded here, so the folder is listed and
  // whatever matches the name must be one of the four allowed entries. "disc.cfg.12.tmp.bak" is
  // passed over because its extension is ".bak".
  for (const auto& e : fs::directory_iterator(t.path)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("disc.cfg.", 0) != 0 || e.path().extension() != ".tmp") continue;
    const bool kept = name == live || name == "disc.cfg.x.tmp" || name == "disc.cfg.tmp" ||
                      name == "disc.cfg." + dead + "1.tmp";
    EXPECT_TRUE(kept) << "left behind: " << name;
  }
  EXPECT_TRUE(fs::exists(t.path / live)) << "a running writer's temporary stays";
  for (const char* o : others) EXPECT_TRUE(fs::exists(t.path / o)) << o;
}
