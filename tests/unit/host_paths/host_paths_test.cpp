// Executable-relative path rules and the atomic file write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "startup/host_paths.h"

namespace fs = std::filesystem;
using VandroselV4::host_path_is_absolute;
using VandroselV4::host_resolve;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/vandrosel-paths-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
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

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

}  // namespace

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
  EXPECT_EQ(host_resolve("/base", "C:\\x"), fs::path("C:\\x"));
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
  EXPECT_EQ(anchor_on_exe_dir(nullptr, ""), fs::path());
  EXPECT_EQ(anchor_on_exe_dir(nullptr, "game.toml"), self.parent_path() / "game.toml");
}

TEST(HostPaths, FindUpwardReturnsTheFolder) {
  TempDir t;
  fs::create_directories(t.path / "a/b/c");
  touch(t.path / "a/marker.txt");
  touch(t.path / "a/b/c/file.bin");
  EXPECT_EQ(find_upward(t.path / "a/b/c", "marker.txt"), t.path / "a");
  // Started at a file: the search begins in its folder.
  EXPECT_EQ(find_upward(t.path / "a/b/c/file.bin", "marker.txt"), t.path / "a");
  EXPECT_EQ(find_upward(t.path / "a/b/c", "no-such-file-anywhere.vandrosel"), fs::path());
}

TEST(HostPaths, ResolveExistingNeverSearchesTheCurrentDirectory) {
  TempDir t;
  fs::path old = fs::current_path();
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
  fs::path found = resolve_existing_runtime_path("CMakeCache.txt", nullptr);
  if (!found.empty()) {
    EXPECT_TRUE(fs::exists(found));
    EXPECT_TRUE(host_path_is_absolute(found));
    EXPECT_EQ(exe_dir.string().rfind(found.parent_path().string(), 0), 0u);
  }
}

TEST(HostPaths, PickRuntimeFileHeadlessPrintsHowToSupplyIt) {
  g_headless = true;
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

  EXPECT_FALSE(psx::atomic_write_file(t.path.string() + "/", "x", &err));
  EXPECT_EQ(err, "destination has no filename");
  EXPECT_FALSE(psx::atomic_write_file("", "x", &err));
  EXPECT_EQ(err, "destination has no filename");
  EXPECT_FALSE(psx::atomic_write_file(t.path / "missing-dir" / "f", "x", &err));
  EXPECT_EQ(err, "temporary write failed");
  EXPECT_FALSE(psx::atomic_write_file(t.path / "missing-dir" / "f", "x", nullptr));

  // A destination that is a non-empty directory cannot be replaced: the move
  // fails, the temporary is removed and the directory is intact.
  fs::create_directory(t.path / "taken");
  touch(t.path / "taken" / "keep");
  EXPECT_FALSE(psx::atomic_write_file(t.path / "taken", "x", &err));
  EXPECT_EQ(err, "atomic replace failed");
  EXPECT_TRUE(fs::exists(t.path / "taken" / "keep"));

  for (const auto& e : fs::directory_iterator(t.path))
    EXPECT_NE(e.path().extension(), ".tmp") << "temporary left behind: " << e.path();
}
