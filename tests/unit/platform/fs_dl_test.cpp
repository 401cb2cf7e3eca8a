// fs_dl_test.cpp - executable path, atomic replace, dynamic libraries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_crash.h"
#include "platform/plat_dl.h"
#include "platform/plat_fs.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(PlatFs, ExecutablePathIsAbsoluteAndNamesThisBinary) {
  char buf[4096];
  size_t n = plat_executable_path(buf, sizeof(buf));
  ASSERT_GT(n, 0u);
  EXPECT_EQ(n, strlen(buf));
  EXPECT_EQ(buf[0], '/');
  EXPECT_TRUE(fs::equivalent(buf, "/proc/self/exe"));

  // Too small a buffer gives 0 and an empty string, never a cut path.
  char small[8] = "xxxxxxx";
  EXPECT_EQ(plat_executable_path(small, sizeof(small)), 0u);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(plat_executable_path(buf, n), 0u);  // no room for the NUL
  EXPECT_EQ(plat_executable_path(nullptr, 16), 0u);

  EXPECT_EQ(plat_process_id(), static_cast<uint32_t>(getpid()));
}

// Paths longer than the launcher's old 259-character limit resolve whole;
// a missing file still gets an absolute, normalised path.
TEST(PlatFs, FullPathResolvesExistingAndMissingFiles) {
  std::string tmpl = (fs::temp_directory_path() / "plat-full-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path root = fs::canonical(tmpl);
  fs::path deep = root;
  for (int i = 0; i < 6; i++) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  spit(deep / "f.bin", "x");
  const fs::path old = fs::current_path();
  fs::current_path(deep);
  char buf[4096];
  ASSERT_GT(plat_full_path("f.bin", buf, sizeof buf), 300u);
  EXPECT_EQ(fs::path(buf), deep / "f.bin");
  ASSERT_GT(plat_full_path("missing/../gone.bin", buf, sizeof buf), 0u);
  EXPECT_EQ(fs::path(buf), deep / "gone.bin");
  EXPECT_EQ(plat_full_path("f.bin", buf, 16), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(plat_full_path("", buf, sizeof buf), 0u);
  fs::current_path(old);
  fs::remove_all(root);

  char set[64];
  EXPECT_GT(plat_locale_codeset(set, sizeof set), 0u);  // "ANSI_X3.4-1968" under the C locale
}

class AtomicReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "plat-fs-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  size_t entries() const {
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir_); it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
  fs::path dir_;
};

// The one whole-file replacement: what each temporary pattern leaves, and
// that a failed fill keeps the previous file with no temporary behind.
TEST_F(AtomicReplace, ReplaceFileKeepsTheOldFileOnFailureAndHonoursEachPattern) {
  const fs::path dst = dir_ / "file.bin";
  spit(dst, "old");
  PlatReplaceResult r{};
  auto fail = [](std::FILE* f, void*) { return std::fputs("partial", f) >= 0 && false; };
  EXPECT_FALSE(plat_replace_file(dst.c_str(), PLAT_TEMP_PATTERN, 0666, fail, nullptr, &r));
  EXPECT_EQ(r.step, PLAT_REPLACE_WRITE);
  EXPECT_EQ(slurp(dst), "old");
  EXPECT_EQ(entries(), 1u);

  // A pattern without a process id has one temporary per file: a leftover
  // file there is removed, a folder with contents blocks the write.
  spit(dir_ / "file.bin.tmp", "leftover");
  ASSERT_TRUE(plat_replace_file_bytes(dst.c_str(), "new", 3, &r));
  ASSERT_TRUE(plat_replace_file(dst.c_str(), "%n.tmp", 0666,
                                [](std::FILE* f, void*) { return std::fputs("newer", f) >= 0; }, nullptr, &r));
  EXPECT_EQ(slurp(dst), "newer");
  EXPECT_EQ(entries(), 1u);
  fs::create_directory(dir_ / "file.bin.tmp");
  spit(dir_ / "file.bin.tmp" / "keep", "k");
  EXPECT_FALSE(plat_replace_file(dst.c_str(), "%n.tmp", 0666,
                                 [](std::FILE* f, void*) { return std::fputs("lost", f) >= 0; }, nullptr, &r));
  EXPECT_EQ(r.step, PLAT_REPLACE_CREATE);
  EXPECT_EQ(slurp(dst), "newer");
  EXPECT_EQ(slurp(dir_ / "file.bin.tmp" / "keep"), "k");

  // A link stays a link, its target receives the bytes; a name with no file fails first.
  const fs::path link = dir_ / "link.bin";
  fs::create_symlink("file.bin", link);
  ASSERT_TRUE(plat_replace_file_bytes(link.c_str(), "via link", 8, &r));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(dst), "via link");
  EXPECT_FALSE(plat_replace_file_bytes((dir_.string() + "/").c_str(), "x", 1, &r));
  EXPECT_EQ(r.step, PLAT_REPLACE_NO_NAME);
}

// A writer moving several files in together: its last word before the move
// runs once the temporary is complete, and a refusal keeps the old file.
TEST_F(AtomicReplace, ReplaceWithAsksBeforeTheMoveAndARefusalKeepsTheOldFile) {
  const fs::path dst = dir_ / "slot.pst";
  spit(dst, "old");
  struct Ask {
    fs::path dir;
    size_t seen;  // entries at the question: the old file and the complete temporary
    bool go;
  };
  Ask ask{dir_, 0, false};
  auto before = [](void* user) {
    Ask* a = static_cast<Ask*>(user);
    for (auto it = fs::directory_iterator(a->dir); it != fs::directory_iterator(); ++it)
      if (it->path().filename() != "slot.pst") a->seen = slurp(it->path()) == "new" ? a->seen + 1 : 100;
    return a->go;
  };
  auto fill = [](std::FILE* f, void*) { return std::fputs("new", f) >= 0; };
  const PlatReplaceOptions opt{false, before, &ask};
  PlatReplaceResult r{};
  EXPECT_FALSE(plat_replace_file_with(dst.c_str(), PLAT_TEMP_PATTERN, 0666, fill, nullptr, &opt, &r));
  EXPECT_EQ(r.step, PLAT_REPLACE_MOVE);
  EXPECT_EQ(r.err_no, ECANCELED);
  EXPECT_EQ(ask.seen, 1u);
  EXPECT_EQ(slurp(dst), "old");
  EXPECT_EQ(entries(), 1u);

  // The old file's second name outlives the move; a taken name is refused.
  const fs::path kept = dir_ / "slot.pst.tmp";
  ASSERT_TRUE(plat_link_file(dst.c_str(), kept.c_str()));
  EXPECT_FALSE(plat_link_file(dst.c_str(), kept.c_str()));
  EXPECT_FALSE(plat_link_file((dir_ / "missing").c_str(), (dir_ / "other").c_str()));
  ask = Ask{dir_, 0, true};
  ASSERT_TRUE(plat_replace_file_with(dst.c_str(), PLAT_TEMP_PATTERN, 0666, fill, nullptr, &opt, &r));
  plat_sync_folder_of(dst.c_str());
  EXPECT_EQ(slurp(dst), "new");
  EXPECT_EQ(slurp(kept), "old");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(AtomicReplace, ReplacesAnExistingFileAndLeavesNothingBehind) {
  fs::path src = dir_ / "save.tmp", dst = dir_ / "save.bin";
  spit(dst, "old contents");
  spit(src, "new");
  ASSERT_TRUE(plat_atomic_replace(src.c_str(), dst.c_str()));
  EXPECT_EQ(slurp(dst), "new");
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(entries(), 1u);

  // A destination that did not exist yet is created the same way.
  fs::path fresh = dir_ / "fresh.bin";
  spit(src, "first");
  ASSERT_TRUE(plat_atomic_replace(src.c_str(), fresh.c_str()));
  EXPECT_EQ(slurp(fresh), "first");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(AtomicReplace, FailureLeavesSourceInPlaceAndDestinationUntouched) {
  fs::path src = dir_ / "card.tmp";
  fs::path existing_dir = dir_ / "occupied";
  fs::create_directory(existing_dir);
  spit(existing_dir / "inside", "keep");
  struct Case {
    const char* what;
    fs::path dst;
  } cases[] = {
      {"destination in a missing directory", dir_ / "missing" / "card.mcd"},
      {"destination is a directory", existing_dir},
  };
  for (const Case& c : cases) {
    spit(src, "payload");
    EXPECT_FALSE(plat_atomic_replace(src.c_str(), c.dst.c_str())) << c.what;
    EXPECT_EQ(slurp(src), "payload") << c.what;
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(slurp(existing_dir / "inside"), "keep");
  EXPECT_EQ(entries(), 2u);  // the source and the directory, nothing else

  // A missing source changes nothing either.
  fs::path dst = dir_ / "kept.bin";
  spit(dst, "kept");
  EXPECT_FALSE(plat_atomic_replace((dir_ / "absent.tmp").c_str(), dst.c_str()));
  EXPECT_EQ(slurp(dst), "kept");
  EXPECT_FALSE(plat_atomic_replace("", dst.c_str()));
  EXPECT_FALSE(plat_atomic_replace(src.c_str(), nullptr));
  EXPECT_EQ(slurp(src), "payload");
}

// Threads of one program replacing one file at once: a pattern with a
// sequence number gives each call a temporary of its own, so every call
// succeeds; with one temporary per process a call may be refused while
// another holds it, but none ever moves another's half-written temporary
// in. The file always ends as one whole write, with no temporary behind.
TEST_F(AtomicReplace, ThreadsReplacingOneFileLeaveOneWholeWrite) {
  const struct {
    const char* pattern;
    bool every_call_succeeds;
  } cases[] = {{"%n.%p.%s.tmp", true}, {PLAT_TEMP_PATTERN, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const fs::path dst = dir_ / "shared.bin";
    constexpr int kThreads = 4, kRounds = 150;
    struct Writer {
      std::string text;   // 64 KiB of one letter: a mixed or cut file is never one of these
      int failed = 0, refused = 0;
    };
    std::vector<Writer> writers(kThreads);
    for (int t = 0; t < kThreads; t++) writers[t].text.assign(64 * 1024, static_cast<char>('a' + t));
    auto fill = [](std::FILE* f, void* user) {
      const std::string* text = static_cast<const std::string*>(user);
      return std::fwrite(text->data(), 1, text->size(), f) == text->size();
    };
    auto is_whole = [&](const std::string& got) {
      for (const Writer& w : writers)
        if (got == w.text) return true;
      return false;
    };
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; round++) {
          PlatReplaceResult r{};
          if (plat_replace_file(dst.c_str(), c.pattern, 0666, fill, &writers[t].text, &r)) continue;
          if (r.step == PLAT_REPLACE_CREATE && r.err_no == EEXIST) writers[t].refused++;
          else writers[t].failed++;
        }
        running--;
      });
    }
    int torn = 0;   // reads while the writers run that found no whole write
    while (running > 0) {
      std::error_code ec;
      if (fs::exists(dst, ec) && !is_whole(slurp(dst))) torn++;
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(torn, 0);
    for (const Writer& w : writers) {
      EXPECT_EQ(w.failed, 0);
      if (c.every_call_succeeds) {
        EXPECT_EQ(w.refused, 0);
      }
    }
    EXPECT_TRUE(is_whole(slurp(dst)));
    EXPECT_EQ(entries(), 1u);
    fs::remove(dst);
  }
}

// A lock is one holder's at a time (a second take, in this program too, is
// refused without waiting), free again once released, and a name that cannot
// be a lock file is unavailable rather than followed.
TEST_F(AtomicReplace, AdvisoryLocksAreExclusiveAndNeverWait) {
  const std::string path = (dir_ / "card1.mcd.lock").string();
  PlatLock* a = nullptr;
  PlatLock* b = nullptr;
  ASSERT_EQ(plat_lock_take(path.c_str(), &a), PLAT_LOCK_TAKEN);
  EXPECT_EQ(plat_lock_take(path.c_str(), &b), PLAT_LOCK_HELD_ELSEWHERE);
  EXPECT_EQ(b, nullptr);
  plat_lock_release(a);
  ASSERT_EQ(plat_lock_take(path.c_str(), &b), PLAT_LOCK_TAKEN);
  plat_lock_release(b);
  const std::string link = (dir_ / "link.lock").string();
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(plat_lock_take(link.c_str(), &b), PLAT_LOCK_UNAVAILABLE);
  EXPECT_EQ(plat_lock_take((dir_ / "missing" / "x.lock").c_str(), &b), PLAT_LOCK_UNAVAILABLE);
  plat_lock_release(nullptr);
}

// A mark is there exactly while it is held. One a program that ended left
// (it never released it: it was killed) is found once by the next taker and
// removed; one a running program holds is not, however often it is tried.
TEST_F(AtomicReplace, MarksTellALeftMarkFromAHeldOne) {
  const std::string path = (dir_ / "lib.loading").string();
  PlatMark* a = nullptr;
  PlatMark* b = nullptr;
  ASSERT_EQ(plat_mark_take(path.c_str(), &a), PLAT_MARK_TAKEN);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(plat_mark_take(path.c_str(), &b), PLAT_MARK_HELD_ELSEWHERE);   // this program's own, held
  plat_mark_release(a);
  EXPECT_FALSE(fs::exists(path));

  // A child that takes the mark and waits on a pipe holds it; killed, it leaves it.
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PlatMark* m = nullptr;
    const char ok = plat_mark_take(path.c_str(), &m) == PLAT_MARK_TAKEN ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(2);
    char c;
    (void)!read(go[0], &c, 1);   // never answered: the parent kills the child
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  for (int i = 0; i < 3; i++) EXPECT_EQ(plat_mark_take(path.c_str(), &b), PLAT_MARK_HELD_ELSEWHERE);
  EXPECT_TRUE(fs::exists(path));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(plat_mark_take(path.c_str(), &b), PLAT_MARK_LEFT);
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(fs::exists(path));
  ASSERT_EQ(plat_mark_take(path.c_str(), &b), PLAT_MARK_TAKEN);
  plat_mark_release(b);
  for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);

  // Nothing but a regular file is a mark, and no temporary stays behind.
  const std::string link = (dir_ / "link.loading").string();
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(plat_mark_take(link.c_str(), &b), PLAT_MARK_UNAVAILABLE);
  EXPECT_EQ(plat_mark_take((dir_ / "missing" / "x.loading").c_str(), &b), PLAT_MARK_UNAVAILABLE);
  EXPECT_EQ(entries(), 1u);   // the link alone
  plat_mark_release(nullptr);
}

// Where no mark can be made, a mark already there is still told: on a
// read-only mount one a crashed program left is found left (and stays, the
// folder taking no removal), one held is found held; on a full file system a
// mark is still made (its text is for a reader only). Needs a mount of
// its own (a private mount namespace: root), else skipped.
TEST_F(AtomicReplace, MarksAreToldWhereNoneCanBeMade) {
  const std::string dir = (dir_ / "mnt").string(), ro = (dir_ / "ro").string();
  fs::create_directories(dir);
  fs::create_directories(ro);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's exit code: 0 all held, 77 no mount of its own, else the failed step.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(77);
    const std::string left = dir + "/left.running", held = dir + "/held.running", fresh = dir + "/fresh.loading";
    PlatMark* h = nullptr;
    PlatMark* m = nullptr;
    if (!plat_mark_leave(left.c_str()) || plat_mark_take(held.c_str(), &h) != PLAT_MARK_TAKEN) _exit(1);
    std::ofstream(dir + "/fill", std::ios::binary) << std::string(128 * 1024, 'x');   // cut short: the disk is full
    if (plat_mark_take(fresh.c_str(), &m) != PLAT_MARK_TAKEN) _exit(2);
    plat_mark_release(m);
    m = nullptr;
    if (!plat_mark_leave(left.c_str())) _exit(3);   // there already
    // The same files through a read-only view (the held mark stays open for writing).
    if (mount(dir.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      _exit(77);
    const std::string ro_left = ro + "/left.running", ro_held = ro + "/held.running", ro_fresh = ro + "/fresh.loading";
    if (plat_mark_take(ro_left.c_str(), &m) != PLAT_MARK_LEFT || m != nullptr) _exit(4);
    if (!fs::exists(ro_left)) _exit(5);   // nothing removes it here: it is found left at every start
    if (plat_mark_take(ro_left.c_str(), &m) != PLAT_MARK_LEFT) _exit(6);
    if (plat_mark_take(ro_held.c_str(), &m) != PLAT_MARK_HELD_ELSEWHERE) _exit(7);
    if (plat_mark_take(ro_fresh.c_str(), &m) != PLAT_MARK_UNAVAILABLE) _exit(8);
    if (plat_mark_leave(ro_fresh.c_str())) _exit(9);   // none can be left there
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

TEST(PlatDl, MissingLibraryAndSymbolGiveErrorText) {
  char err[512];
  EXPECT_EQ(plat_dl_open("/nonexistent/libvandrosel_missing.so", err, sizeof(err)), nullptr);
  EXPECT_NE(std::string(err).find("libvandrosel_missing.so"), std::string::npos) << err;
  EXPECT_EQ(plat_dl_open("", err, sizeof(err)), nullptr);
  EXPECT_NE(err[0], '\0');

  char tiny[8];
  EXPECT_EQ(plat_dl_open("libvandrosel_missing.so", tiny, sizeof(tiny)), nullptr);
  EXPECT_EQ(strlen(tiny), sizeof(tiny) - 1);  // cut to fit, terminated

  PlatLibrary* lib = plat_dl_open("libm.so.6", err, sizeof(err));
  ASSERT_NE(lib, nullptr) << err;
  auto cosine = reinterpret_cast<double (*)(double)>(plat_dl_symbol(lib, "cos", err, sizeof(err)));
  ASSERT_NE(cosine, nullptr) << err;
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(plat_dl_symbol(lib, "vandrosel_no_such_symbol", err, sizeof(err)), nullptr);
  EXPECT_NE(std::string(err).find("vandrosel_no_such_symbol"), std::string::npos) << err;
  plat_dl_close(lib);
  plat_dl_close(nullptr);
}

// A library loaded through a descriptor ("/proc/self/fd/N") is named by its
// own file, and the addresses of its code lie in its extent.
TEST(PlatDl, ALibraryLoadedThroughItsDescriptorIsNamedByItsFile) {
  char err[512], path[4096];
  PlatLibrary* libm = plat_dl_open("libm.so.6", err, sizeof(err));
  ASSERT_NE(libm, nullptr) << err;
  uint64_t base = 0;
  ASSERT_TRUE(plat_module_of(reinterpret_cast<uint64_t>(plat_dl_symbol(libm, "cos", nullptr, 0)), path, sizeof path,
                             &base));
  char tmpl[] = "/tmp/plat_dl_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path copy = fs::path(tmpl) / "libcopy.so";
  fs::copy_file(path, copy);
  const int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string by_fd = "/proc/self/fd/" + std::to_string(fd);
  PlatLibrary* lib = plat_dl_open(by_fd.c_str(), err, sizeof(err));
  close(fd);
  ASSERT_NE(lib, nullptr) << err;
  const uint64_t fn = reinterpret_cast<uint64_t>(plat_dl_symbol(lib, "cos", nullptr, 0));
  uint64_t lo = 0, hi = 0;
  ASSERT_TRUE(plat_dl_extent(lib, &lo, &hi));
  EXPECT_TRUE(lo <= fn && fn < hi);
  ASSERT_TRUE(plat_module_of(fn, path, sizeof path, &base));
  EXPECT_EQ(std::string(path), fs::canonical(copy).string());
  EXPECT_EQ(base, lo);
  EXPECT_FALSE(plat_dl_extent(nullptr, &lo, &hi));
  plat_dl_close(lib);
  plat_dl_close(libm);
  fs::remove_all(tmpl);
}

}  // namespace
