// process_test.cpp - child processes: argv passing, output capture, exit
// codes, time-outs and killing the whole process group.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_fs.h"
#include "platform/plat_process.h"
#include "platform/plat_time.h"
#include "process_test_support.h"

namespace fs = std::filesystem;
using process_test::process_ended;

namespace {

PlatProcess* spawn(std::vector<const char*> argv, PlatOutput out = PLAT_OUTPUT_PIPE,
                   const char* out_path = nullptr, const char* const* envp = nullptr,
                   const char* cwd = nullptr, std::string* err = nullptr) {
  argv.push_back(nullptr);
  PlatSpawnOptions opt{};
  opt.argv = argv.data();
  opt.envp = envp;
  opt.cwd = cwd;
  opt.output = out;
  opt.output_path = out_path;
  char buf[512];
  PlatProcess* p = plat_process_spawn(&opt, buf, sizeof(buf));
  if (err != nullptr) *err = buf;
  return p;
}

std::string read_all(PlatProcess* p) {
  std::string out;
  char buf[256];
  long n;
  while ((n = plat_process_read(p, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(n, 0) << "read error";
  return out;
}

// Reads one line of the child's output (without the line feed).
std::string read_line(PlatProcess* p) {
  std::string line;
  char c;
  while (plat_process_read(p, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "plat-proc-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Process, CapturesStdoutAndStderrAndTheExitCode) {
  PlatProcess* p = spawn({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(read_all(p), "out\nerr\n");
  int code = -1;
  EXPECT_EQ(plat_process_wait(p, 5000, &code), 1);
  EXPECT_EQ(code, 3);
  code = -1;
  EXPECT_EQ(plat_process_wait(p, 0, &code), 1);  // asking again gives the same
  EXPECT_EQ(code, 3);
  plat_process_close(p);
}

TEST_F(Process, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  // Found along PATH; none of these characters means anything to it.
  std::vector<const char*> args = {"printf", "[%s]\\n", "two words", "$HOME", "a;b|c", "*", "'q\"", ""};
  PlatProcess* p = spawn(args);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(read_all(p), "[two words]\n[$HOME]\n[a;b|c]\n[*]\n['q\"]\n[]\n");
  int code = -1;
  EXPECT_EQ(plat_process_wait(p, -1, &code), 1);
  EXPECT_EQ(code, 0);
  plat_process_close(p);
}

TEST_F(Process, StartFailuresNameTheProgramOrTheDirectory) {
  std::string err;
  EXPECT_EQ(spawn({"vandrosel-no-such-program"}, PLAT_OUTPUT_PIPE, nullptr, nullptr, nullptr, &err), nullptr);
  EXPECT_NE(err.find("vandrosel-no-such-program"), std::string::npos) << err;

  std::string missing = (dir_ / "missing").string();
  EXPECT_EQ(spawn({"/bin/true"}, PLAT_OUTPUT_PIPE, nullptr, nullptr, missing.c_str(), &err), nullptr);
  EXPECT_NE(err.find(missing), std::string::npos) << err;

  std::string bad_out = (dir_ / "missing" / "out.txt").string();
  EXPECT_EQ(spawn({"/bin/true"}, PLAT_OUTPUT_FILE, bad_out.c_str(), nullptr, nullptr, &err), nullptr);
  EXPECT_NE(err.find(bad_out), std::string::npos) << err;

  PlatSpawnOptions none{};
  char buf[128];
  EXPECT_EQ(plat_process_spawn(&none, buf, sizeof(buf)), nullptr);
  EXPECT_NE(buf[0], '\0');
}

TEST_F(Process, OutputToAFileWithWorkingDirectoryAndEnvironment) {
  std::string out = (dir_ / "out.txt").string();
  std::ofstream(out) << "stale text that must be truncated away\n";
  const char* env[] = {"PLAT_PROBE=from-env", "PATH=/usr/bin:/bin", nullptr};
  PlatProcess* p = spawn({"/bin/sh", "-c", "pwd; echo \"$PLAT_PROBE\" >&2; cat"}, PLAT_OUTPUT_FILE,
                         out.c_str(), env, dir_.c_str());
  ASSERT_NE(p, nullptr);
  char c;
  EXPECT_EQ(plat_process_read(p, &c, 1), -1);  // nothing to read in file mode
  int code = -1;
  EXPECT_EQ(plat_process_wait(p, 5000, &code), 1);  // cat sees end of input at once
  EXPECT_EQ(code, 0);
  plat_process_close(p);
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), fs::canonical(dir_).string() + "\nfrom-env\n");
}

TEST_F(Process, TimeoutThenKillEndsTheWholeGroup) {
  // The shell starts a grandchild in its group and reports its pid.
  PlatProcess* p = spawn({"/bin/sh", "-c", "sleep 30 & echo $!; wait"});
  ASSERT_NE(p, nullptr);
  pid_t grandchild = static_cast<pid_t>(std::atoi(read_line(p).c_str()));
  ASSERT_GT(grandchild, 0);

  int code = -1;
  uint64_t t0 = plat_tick_ms();
  EXPECT_EQ(plat_process_wait(p, 100, &code), 0);
  EXPECT_GE(plat_tick_ms() - t0, 100u);
  EXPECT_EQ(code, -1);  // untouched on time-out

  EXPECT_TRUE(plat_process_kill(p));
  EXPECT_EQ(plat_process_wait(p, 10000, &code), 1);
  EXPECT_EQ(code, 128 + SIGKILL);
  EXPECT_TRUE(process_ended(grandchild));
  EXPECT_EQ(read_all(p), "");  // every writer of the pipe is gone
  plat_process_close(p);
}

TEST_F(Process, ClosingARunningChildKillsAndReapsIt) {
  PlatProcess* p = spawn({"/bin/sh", "-c", "echo $$; exec sleep 30"});
  ASSERT_NE(p, nullptr);
  pid_t child = static_cast<pid_t>(std::atoi(read_line(p).c_str()));
  ASSERT_GT(child, 0);
  plat_process_close(p);
  // Reaped by the close, so the pid no longer exists at all.
  EXPECT_NE(kill(child, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(Process, ChildGetsNoCallerDescriptorsAndDefaultSignals) {
  int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);  // not close-on-exec
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETFD, 0);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  // The shell's own descriptors are 0-2 plus whatever it opens to list them.
  PlatProcess* p = spawn({"/bin/sh", "-c", "ls /proc/self/fd | wc -l; grep SigBlk /proc/self/status"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_NE(p, nullptr);
  std::string out = read_all(p);
  plat_process_close(p);
  close(fd);
  // ls sees 0, 1, 2 and its own directory handle.
  EXPECT_EQ(out.substr(0, out.find('\n')), "4") << out;
  EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
}

// A lock shared with a child is its descriptor 3, and what the child starts
// holds it too: it stays held after the caller has let its own descriptor go
// and the child has ended, and goes with the last holder. It is no other
// descriptor of the caller's; a bounded child and a detached program cannot
// take it.
TEST_F(Process, ASharedLockStaysWithTheChildAndWhatItStarts) {
  const std::string lock_path = (dir_ / "job.lock").string();
  const std::string go = (dir_ / "go").string(), out = (dir_ / "out.txt").string();
  PlatLock* lock = nullptr;
  ASSERT_EQ(plat_lock_take(lock_path.c_str(), &lock), PLAT_LOCK_TAKEN);
  const std::string script = "ls /proc/self/fd | wc -l; [ -e /proc/$$/fd/3 ] || exit 7; "
                             "(while [ ! -e '" + go + "' ]; do sleep 0.05; done) & exit 0";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  PlatSpawnOptions opt{};
  opt.argv = argv;
  opt.output = PLAT_OUTPUT_FILE;
  opt.output_path = out.c_str();
  opt.shared_lock = lock;
  opt.max_file_bytes = 1 << 20;
  char err[256];
  EXPECT_EQ(plat_process_spawn(&opt, err, sizeof err), nullptr);
  opt.max_file_bytes = 0;
  EXPECT_FALSE(plat_process_start_detached(&opt, err, sizeof err));
  EXPECT_NE(std::string(err).find("not with a detached program"), std::string::npos) << err;
  PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  plat_lock_release(lock);
  int code = -1;
  EXPECT_EQ(plat_process_wait(p, 10000, &code), 1);
  EXPECT_EQ(code, 0);
  plat_process_close(p);
  std::ifstream in(out);
  std::string listed;
  std::getline(in, listed);
  EXPECT_EQ(listed, "5");  // 0 to 2, the lock's 3 and ls's own directory handle
  PlatLock* again = nullptr;
  EXPECT_EQ(plat_lock_take(lock_path.c_str(), &again), PLAT_LOCK_HELD_ELSEWHERE);
  std::ofstream(go).close();
  PlatLockResult r = PLAT_LOCK_HELD_ELSEWHERE;
  for (int i = 0; i < 1000 && r == PLAT_LOCK_HELD_ELSEWHERE; ++i) {
    r = plat_lock_take(lock_path.c_str(), &again);
    if (r == PLAT_LOCK_HELD_ELSEWHERE) plat_sleep_ms(10);
  }
  EXPECT_EQ(r, PLAT_LOCK_TAKEN);
  if (r == PLAT_LOCK_TAKEN) plat_lock_release(again);
}

// A child with a file-size bound: no file it writes grows past the bound (the
// write fails, the program goes on), and it is started like any other child:
// its own process group, output captured, no caller descriptors, nothing
// blocked. The caller's own limit stays as it was.
TEST_F(Process, ABoundedChildCannotGrowAFilePastTheBound) {
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const std::string big = (dir_ / "big").string();
  const std::string script = "head -c 100000 /dev/zero 2>/dev/null > '" + big +
                             "'; echo $?; echo $$ $(cut -d' ' -f5 /proc/$$/stat);"
                             " ls /proc/self/fd | wc -l; grep SigBlk /proc/self/status";
  std::vector<const char*> argv = {"sh", "-c", script.c_str(), nullptr};
  PlatSpawnOptions opt{};
  opt.argv = argv.data();
  opt.output = PLAT_OUTPUT_PIPE;
  opt.max_file_bytes = 4096;
  char err[256] = "";
  PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  std::istringstream out(read_all(p));
  int code = -1;
  EXPECT_EQ(plat_process_wait(p, 10000, &code), 1);
  plat_process_close(p);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fs::file_size(big), 4096u);
  std::string head_status, ids, fds, blocked;
  std::getline(out, head_status);
  std::getline(out, ids);
  std::getline(out, fds);
  std::getline(out, blocked);
  EXPECT_NE(head_status, "0") << "the write past the bound failed";
  const std::string shell = ids.substr(0, ids.find(' '));
  EXPECT_EQ(ids, shell + " " + shell) << "the child leads its own group";
  EXPECT_EQ(fds, "4");
  EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
  struct rlimit after {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);

  // A start that fails is said as for any child, and leaves nothing to reap.
  const fs::path plain = dir_ / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  for (const char* prog : {"vandrosel-no-such-program", plain.c_str()}) {
    SCOPED_TRACE(prog);
    const char* bad[] = {prog, nullptr};
    opt.argv = bad;
    EXPECT_EQ(plat_process_spawn(&opt, err, sizeof err), nullptr);
    EXPECT_NE(std::string(err).find(prog), std::string::npos) << err;
  }
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Waits up to 10 s for a file to appear; its text, or empty.
std::string wait_for_file(const fs::path& p) {
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    if (fs::exists(p, ec)) {
      std::ifstream in(p);
      std::stringstream got;
      got << in.rdbuf();
      return got.str();
    }
    plat_sleep_ms(10);
  }
  return {};
}

// A bounded child is a long job for its caller: when the caller is killed
// (no handler runs, nothing closes the handle), the child ends too instead
// of writing on for nobody.
TEST_F(Process, ABoundedChildEndsWhenItsCallerIsKilled) {
  const std::string pid_file = (dir_ / "pid").string();
  const std::string script = "echo $$ > '" + pid_file + ".tmp' && mv '" + pid_file + ".tmp' '" + pid_file +
                             "' && exec sleep 600";
  const pid_t caller = fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    PlatSpawnOptions opt{};
    opt.argv = argv;
    opt.output = PLAT_OUTPUT_INHERIT;
    opt.max_file_bytes = 4096;
    if (plat_process_spawn(&opt, nullptr, 0) == nullptr) _exit(1);
    for (;;) pause();
  }
  const std::string text = wait_for_file(pid_file);
  const pid_t child = static_cast<pid_t>(std::atoi(text.c_str()));
  kill(caller, SIGKILL);
  ASSERT_EQ(waitpid(caller, nullptr, 0), caller);
  ASSERT_GT(child, 0) << "the caller's child did not start";
  const bool ended = process_ended(child);
  EXPECT_TRUE(ended) << "the bounded child outlived its caller";
  if (!ended) kill(child, SIGKILL);
}

bool start_detached(std::vector<const char*> argv, std::string* err = nullptr,
                    PlatOutput out = PLAT_OUTPUT_INHERIT, const char* cwd = nullptr) {
  argv.push_back(nullptr);
  PlatSpawnOptions opt{};
  opt.argv = argv.data();
  opt.cwd = cwd;
  opt.output = out;
  char buf[512];
  const bool ok = plat_process_start_detached(&opt, buf, sizeof(buf));
  if (err != nullptr) *err = buf;
  return ok;
}

TEST_F(Process, ADetachedProgramIsNoChildAndRunsInAnotherSession) {
  // The program reports its pid and session, then waits for a go the test
  // gives only after checking that nothing of the program is its child.
  const std::string go = (dir_ / "go").string(), out = (dir_ / "out").string();
  const std::string script = "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat)\" > " + out + ".tmp; mv " + out + ".tmp " +
                             out + "; while [ ! -e " + go + " ]; do sleep 0.01; done; echo done >> " + out;
  ASSERT_TRUE(start_detached({"/bin/sh", "-c", script.c_str()}, nullptr, PLAT_OUTPUT_INHERIT, dir_.c_str()));
  const std::string first = wait_for_file(out);
  ASSERT_FALSE(first.empty());
  const pid_t pid = static_cast<pid_t>(std::atol(first.c_str()));
  const long session = std::atol(first.substr(first.find(' ') + 1).c_str());
  EXPECT_GT(pid, 0);
  EXPECT_NE(session, static_cast<long>(getsid(0)));   // a session of its own, away from this one's terminal
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);       // and this process has no child to wait for
  EXPECT_EQ(errno, ECHILD);
  std::ofstream(go) << "";
  for (int i = 0; i < 1000 && wait_for_file(out).find("done") == std::string::npos; ++i) plat_sleep_ms(10);
  EXPECT_NE(wait_for_file(out).find("done"), std::string::npos);
}

TEST_F(Process, ADetachedStartReportsWhatKeptTheProgramFromRunning) {
  const fs::path plain = dir_ / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  const std::string plain_text = plain.string(), missing = (dir_ / "missing").string();
  const struct {
    const char* why;
    std::vector<const char*> argv;
    PlatOutput out;
    const char* cwd;
    const char* text;
  } cases[] = {
      {"not found along PATH", {"vandrosel-no-such-program"}, PLAT_OUTPUT_INHERIT, nullptr, "No such file"},
      {"the exec itself fails", {plain_text.c_str()}, PLAT_OUTPUT_INHERIT, nullptr, "Permission denied"},
      {"a missing working directory", {"/bin/true"}, PLAT_OUTPUT_INHERIT, missing.c_str(), missing.c_str()},
      {"output to a pipe nobody reads", {"/bin/true"}, PLAT_OUTPUT_PIPE, nullptr, "pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string err;
    EXPECT_FALSE(start_detached(c.argv, &err, c.out, c.cwd));
    EXPECT_NE(err.find(c.argv[0]), std::string::npos) << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
  }
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);   // the failed starts left no zombie behind
}

}  // namespace

namespace {

// A lower-priority child and what it starts run nicer than the caller, who
// keeps its own priority.
TEST(PlatProcessPriority, LowerPriorityReachesTheChildsOwnChildren) {
  errno = 0;
  const int mine = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const char* argv[] = {"sh", "-c", "sleep 0.2; nice", nullptr};
  for (const bool lower : {false, true}) {
    SCOPED_TRACE(lower ? "lower_priority" : "default");
    PlatSpawnOptions opt{};
    opt.argv = argv;
    opt.lower_priority = lower;
    char err[256] = "";
    PlatProcess* p = plat_process_spawn(&opt, err, sizeof err);
    ASSERT_NE(p, nullptr) << err;
    std::string out = read_all(p);
    int code = -1;
    EXPECT_EQ(plat_process_wait(p, 10000, &code), 1);
    plat_process_close(p);
    const int want = lower ? std::min(mine + 10, 19) : mine;
    EXPECT_EQ(std::atoi(out.c_str()), want) << out;
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), mine);
}

}  // namespace
