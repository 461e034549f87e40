#include "base/crash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
  EXPECT_THAT(dump, HasSubstr("PanicHandler")) << "the stack trace follows";
  EXPECT_THAT(out, StartsWith("存储异常到文件:  log/" + first +
                              "\nhas error\nindex out of "
                              "range\ndebug stack output:\n"));
  EXPECT_THAT(out, HasSubstr("PanicHandler"));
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
  EXPECT_THAT(err, HasSubstr("PanicHandler"));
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
