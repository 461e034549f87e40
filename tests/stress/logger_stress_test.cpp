// The asynchronous logger overloaded: many threads log into a slow writer through a
// small queue for a fixed time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/safe_logger.h"

namespace logging {
namespace {

using ::testing::HasSubstr;

constexpr auto kRunFor = std::chrono::milliseconds(1500);
constexpr auto kSafetyNet = std::chrono::seconds(30);
constexpr int kThreads = 8;
constexpr int64_t kBound = 256;

// Keeps the (thread, sequence) of each record, slowly, and now and then stalls for longer
// than a DEBUG record waits for room (as a disk does), so the queue overflows. While
// `hold` is set it stops at the next record, before writing it, until released.
class SlowWriter final : public ILogWriter {
 public:
  void LogWrite(const std::shared_ptr<const LogRecord>& rec) override {
    if (hold.load()) {
      std::unique_lock<std::mutex> lock(mu_);
      held_ = true;
      cv_.notify_all();
      cv_.wait_for(lock, kSafetyNet, [this] { return released_; });
    }
    const bool stall = ++written_ % 2000 == 0;
    std::this_thread::sleep_for(stall ? std::chrono::microseconds(1000000)
                                      : std::chrono::microseconds(20));
    std::lock_guard<std::mutex> lock(mu_);
    records_.push_back(rec);
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++closes_;
  }

  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(1), [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<std::shared_ptr<const LogRecord>> Records() {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
  }
  int Closes() {
    std::lock_guard<std::mutex> lock(mu_);
    return closes_;
  }

  std::atomic<bool> hold{false};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
  std::vector<std::shared_ptr<const LogRecord>> records_;
  int closes_ = 0;
  int64_t written_ = 0;  // the writer thread's own count
};

TEST(LoggerStressTest, OverloadDropsWithOneNoticeAndLosesNothingItQueued) {
  auto w = std::make_shared<SlowWriter>();
  auto logger = NewSafeLogger(kBound);
  logger->AddWriter(w);

  testing::internal::CaptureStderr();
  std::vector<int> logged(kThreads, 0);
  const auto until = std::chrono::steady_clock::now() + kRunFor;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      int i = 0;
      // DEBUG: the level that may be dropped under overload (INFO and above wait).
      for (; std::chrono::steady_clock::now() < until; ++i) {
        logger->DebugTypef("stress", "%d %d", t, i);
      }
      logged[static_cast<size_t>(t)] = i;
    });
  }
  for (auto& th : threads) th.join();

  // Stop the writer at its next record (logging markers until it takes one), so what was
  // written and what is queued can be counted while nothing moves.
  w->hold.store(true);
  int markers = 0;
  const auto deadline = std::chrono::steady_clock::now() + kSafetyNet;
  while (!w->WaitHeld() && std::chrono::steady_clock::now() < deadline) {
    logger->InfoTypef("marker", "%d", markers++);
  }
  const size_t written_before = w->Records().size();
  const auto queued = static_cast<size_t>(logger->QueuedCount());
  w->Release();
  logger->Close();
  const std::string err = testing::internal::GetCapturedStderr();

  const auto recs = w->Records();
  EXPECT_EQ(recs.size(), written_before + 1 + queued) << "Close writes every queued record";
  EXPECT_EQ(w->Closes(), 1);

  // Each thread's records arrive once each, in the order they were logged.
  std::vector<int> last(kThreads, -1);
  int64_t stress_written = 0;
  int64_t total_logged = 0;
  for (int n : logged) total_logged += n;
  for (const auto& r : recs) {
    if (r->Typestr != "stress") continue;
    int t = 0, i = 0;
    ASSERT_EQ(std::sscanf(r->Msg.c_str(), "%d %d", &t, &i), 2) << r->Msg;
    ASSERT_TRUE(t >= 0 && t < kThreads) << r->Msg;
    ASSERT_LT(i, logged[static_cast<size_t>(t)]) << r->Msg;
    EXPECT_GT(i, last[static_cast<size_t>(t)]) << "duplicated or out of order: " << r->Msg;
    last[static_cast<size_t>(t)] = i;
    ++stress_written;
  }
  const int64_t dropped = total_logged - stress_written;
  EXPECT_GT(dropped, 0) << "the writer is slow enough for the queue to overflow";
  // One notice per logger within 120 seconds.
  size_t notices = 0;
  for (size_t pos = err.find("日志堆积"); pos != std::string::npos;
       pos = err.find("日志堆积", pos + 1)) {
    ++notices;
  }
  EXPECT_EQ(notices, 1u) << err;
  EXPECT_THAT(err, HasSubstr("最大缓存数量[256]"));
  RecordProperty("logged", std::to_string(total_logged));
  RecordProperty("dropped", std::to_string(dropped));
}

}  // namespace
}  // namespace logging
