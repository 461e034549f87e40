#include "base/crash.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/process.h"
#include "base/sprintf.h"
#include "base/time.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Opened by the destructor of a guarded function's state, which crash capture destroys
// only after it is done: the test's way to know the guarded thread has finished.
class DoneSignal {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // Generous: only keeps a broken build from hanging the run.
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

std::shared_ptr<void> OpensOnDestroy(DoneSignal* s) {
  return std::shared_ptr<void>(nullptr, [s](void*) { s->Open(); });
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Today() {
  const CivilTime c = Time::Now().Civil();
  return Sprintf("%04d%02d%02d", c.year, c.month, c.day);
}

// Each test runs in a fresh working directory: dumps land in log/ below it.
class CrashTest : public testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / Sprintf("crash-test-%d", std::random_device()());
    fs::create_directories(dir_);
    fs::current_path(dir_);
    const char* argv[] = {"C:\\tools\\app.exe"};
    SetProcessArgs(1, argv);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  std::vector<std::string> DumpNames() const {
    std::vector<std::string> out;
    if (!fs::is_directory(dir_ / "log")) return out;
    for (const auto& e : fs::directory_iterator(dir_ / "log")) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path old_cwd_;
  fs::path dir_;
};

TEST_F(CrashTest, AGuardedFunctionThatReturnsLeavesNoTrace) {
  DoneSignal done;
  bool ran = false;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  StartGuarded([&ran, guard = OpensOnDestroy(&done)] { ran = true; });
  const bool finished = done.Wait();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(finished);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(fs::exists(dir_ / "log"));
}

TEST_F(CrashTest, DumpsAreNamedAfterProgramProcessCounterAndDay) {
  testing::internal::CaptureStdout();
  PanicHandler(std::make_exception_ptr(FatalError("index out of range")));
  PanicHandler(std::make_exception_ptr(FatalError("second")));
  const std::string out = testing::internal::GetCapturedStdout();

  const std::vector<std::string> names = DumpNames();
  ASSERT_EQ(names.size(), 2u);
  const std::string prefix = Sprintf("app-%d-", static_cast<int>(::getpid()));
  const std::string suffix = "-" + Today() + "-dump.log";
  int counters[2] = {};
  for (int i = 0; i < 2; ++i) {
    const std::string& n = names[static_cast<size_t>(i)];
    ASSERT_THAT(n, MatchesRegex(prefix + "[0-9]+" + suffix));
    counters[i] = std::stoi(n.substr(prefix.size()));
  }
  std::sort(std::begin(counters), std::end(counters));
  EXPECT_GE(counters[0], 1);
  EXPECT_EQ(counters[1], counters[0] + 1) << "one counter step per dump";

  const std::string first = prefix + std::to_string(counters[0]) + suffix;
  const std::string dump = ReadFile(dir_ / "log" / first);
  EXPECT_THAT(dump, StartsWith("index out of range\r\n========\r\n"));
  EXPECT_THAT(out, StartsWith("存储异常到文件:  log/" + first +
                              "\nhas error\nindex out of "
                              "range\ndebug stack output:\n"));
}

// Calls after a call keep each frame on the stack (no tail calls).
volatile int g_after_call = 0;

[[gnu::noinline]] void ThrowsAtTheBottom() {
  throw FatalError("three calls deep");
}
[[gnu::noinline]] void CallsTheBottom() {
  ThrowsAtTheBottom();
  g_after_call = g_after_call + 1;
}
[[gnu::noinline]] void CallsTheMiddle() {
  CallsTheBottom();
  g_after_call = g_after_call + 1;
}
const int kThrowLine = __LINE__ - 10;

TEST_F(CrashTest, TheDumpShowsWhereTheFatalErrorWasMadeOutwards) {
  DoneSignal done;
  testing::internal::CaptureStdout();
  StartGuarded([guard = OpensOnDestroy(&done)] { CallsTheMiddle(); });
  const bool finished = done.Wait();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(finished);
  const std::vector<std::string> names = DumpNames();
  ASSERT_EQ(names.size(), 1u);
  const std::string dump = ReadFile(dir_ / "log" / names[0]);
  EXPECT_THAT(dump, StartsWith("three calls deep\r\n========\r\n"));
  // Innermost first, each frame with its function, file and line.
  const std::string frame = "[^\n]*crash_test\\.cpp:[0-9]+\n";
  EXPECT_THAT(dump,
              ::testing::ContainsRegex(
                  "ThrowsAtTheBottom[^\n]*crash_test\\.cpp:" + std::to_string(kThrowLine) +
                  "\n(.*\n)?[^\n]*CallsTheBottom" + frame + "(.*\n)?[^\n]*CallsTheMiddle" + frame));
  EXPECT_THAT(out, HasSubstr(dump.substr(dump.find("========\r\n") + 10)));
}

TEST_F(CrashTest, ACrashSignalWritesADumpThenEndsTheProcessAsTheSignalDoes) {
  struct Case {
    int sig;
    const char* name;
    void (*crash)();
  };
  const Case cases[] = {
      // Raised rather than caused: the sanitizer builds would report a real fault first.
      {SIGSEGV, "SIGSEGV", [] { std::raise(SIGSEGV); }},
      {SIGFPE, "SIGFPE", [] { std::raise(SIGFPE); }},
      {SIGABRT, "SIGABRT", [] { std::abort(); }},
      {SIGBUS, "SIGBUS", [] { std::raise(SIGBUS); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "log");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      InstallCrashSignalDumps();
      c.crash();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    const std::vector<std::string> names = DumpNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_THAT(names[0], MatchesRegex(Sprintf("app-%d-[0-9]+-", static_cast<int>(pid)) + Today() +
                                       "-dump\\.log"));
    const std::string dump = ReadFile(dir_ / "log" / names[0]);
    EXPECT_THAT(dump, StartsWith(Sprintf("signal %d (%s)\r\n========\r\n", c.sig, c.name)));
    EXPECT_THAT(dump, ::testing::ContainsRegex("\\[0x[0-9a-f]+\\]\n")) << "frames follow";
    const std::string err = ReadFile(dir_ / "err.txt");
    EXPECT_THAT(err, StartsWith("存储异常到文件:  log/" + names[0] + "\n" + dump));
  }
}

TEST_F(CrashTest, AnEscapingExceptionIsDumpedBeforeTheFunctionIsReleased) {
  DoneSignal done;
  testing::internal::CaptureStdout();
  StartGuarded([guard = OpensOnDestroy(&done)] { throw FatalError("worker failed"); });
  const bool finished = done.Wait();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(finished);
  const std::vector<std::string> names = DumpNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_THAT(ReadFile(dir_ / "log" / names[0]), StartsWith("worker failed\r\n"));
  EXPECT_THAT(out, HasSubstr("has error\nworker failed\n"));
}

TEST_F(CrashTest, ADumpDirectoryThatCannotBeMadeGivesThreeLinesOnStandardError) {
  std::ofstream(dir_ / "log") << "a file where the directory should be";
  DoneSignal done;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  StartGuarded([guard = OpensOnDestroy(&done)] { throw FatalError("no room"); });
  const bool finished = done.Wait();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(finished) << "the thread still ends normally";

  EXPECT_THAT(err, StartsWith("存储异常文件失败: open log/app-"));
  EXPECT_THAT(err, HasSubstr("-dump.log: Not a directory\n捕捉到的异常: no room\n异常堆栈信息: "));
  EXPECT_THAT(err, ::testing::ContainsRegex(
                       "FatalError[^\n]*\n[^\n]*ThreeLinesOnStandardError_Test::TestBody"))
      << "the trace from where the error was made";
  EXPECT_TRUE(fs::is_regular_file(dir_ / "log"));
}

TEST_F(CrashTest, NothingCaughtMeansNothingDone) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  PanicHandler(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(dir_ / "log"));
}

TEST_F(CrashTest, RunGuardedCapturesOnTheCallingThread) {
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(RunGuarded([] { throw std::runtime_error("inline failure"); }));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("has error\ninline failure\n"));
  ASSERT_EQ(DumpNames().size(), 1u);
}

// Its destructor, run as its thread ends, takes a while and then says so.
struct SlowGoodbye {
  int fd = -1;
  ~SlowGoodbye() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (fd >= 0) (void)!::write(fd, "gone", 4);
  }
};

TEST_F(CrashTest, AGuardedThreadWhoseWorkIsDoneHasEndedBeforeTheProcessDoes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    const int fd = fds[1];
    DoneSignal done;
    StartGuarded([fd, guard = OpensOnDestroy(&done)] {
      thread_local SlowGoodbye goodbye;
      goodbye.fd = fd;
    });
    done.Wait();
    std::exit(0);  // the thread is still on its way out
  }
  ::close(fds[1]);
  std::string heard;
  char buf[16];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) heard.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(heard, "gone") << "the thread ended before the process";
}

TEST(CaughtTextTest, IsTheMessageOfTheException) {
  EXPECT_EQ(CaughtText(std::make_exception_ptr(OutOfRangeError("past the end"))), "past the end");
  EXPECT_EQ(CaughtText(std::make_exception_ptr(42)), "unknown exception");
}

TEST(TaskThreadIdTest, IsPositiveStablePerThreadAndNeverReused) {
  const uint64_t mine = TaskThreadId().value;
  EXPECT_GT(mine, 0u);
  EXPECT_EQ(TaskThreadId().value, mine);
  EXPECT_TRUE(TaskThreadId().err.Ok());
  std::set<uint64_t> ids{mine};
  for (int i = 0; i < 8; ++i) {
    uint64_t id = 0;
    std::thread([&id] { id = TaskThreadId().value; }).join();  // one after another
    EXPECT_GT(id, 0u);
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " reused";
  }
}

}  // namespace
}  // namespace base
