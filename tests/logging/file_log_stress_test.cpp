// Many threads log through one SafeLogger into a per-type file writer that rotates by size
// while the log types change from record to record. Afterwards every record the logger
// handed out must be found exactly once, in its type's files, in the order handed out.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/sprintf.h"
#include "logging/safe_logger.h"
#include "logging/type_file_writer.h"
#include "support/temp_dir.h"

namespace logging {
namespace {

using support::Lines;
using support::ReadFile;
using support::TempDir;

constexpr int kThreads = 8;
constexpr int kPerThread = 2000;
constexpr int kTypes = 4;

// Notes the order in which the logger hands records out, per type. It sits before the
// file writer, so it sees exactly the records the file writer is given, in that order.
class OrderWriter final : public ILogWriter {
 public:
  void LogWrite(const std::shared_ptr<const LogRecord>& rec) override {
    std::lock_guard<std::mutex> lock(mu_);
    order_[rec->Typestr].push_back(rec->Msg);
  }
  void Close() override {}
  std::map<std::string, std::vector<std::string>> Order() {
    std::lock_guard<std::mutex> lock(mu_);
    return order_;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<std::string>> order_;
};

// The type's lines from the oldest rotated file to the current one.
std::vector<std::string> TypeLines(const TempDir& dir, const std::string& type) {
  const std::string base = dir / ("s-" + type + ".log");
  std::vector<std::string> out;
  for (int n = 100; n >= 1; --n) {
    const std::string name = base + "." + std::to_string(n);
    if (!std::filesystem::exists(name)) continue;
    for (std::string& l : Lines(ReadFile(name))) out.push_back(std::move(l));
  }
  for (std::string& l : Lines(ReadFile(base))) out.push_back(std::move(l));
  return out;
}

class FileLogStressTest : public testing::TestWithParam<int64_t> {};

TEST_P(FileLogStressTest, EveryRecordOnceAndInOrderAcrossRotations) {
  TempDir dir;
  std::shared_ptr<SafeLogger> logger = NewSafeLogger(0);  // unbounded: nothing dropped there
  auto order = std::make_shared<OrderWriter>();
  auto files = NewLoggerTypeFileWriter(dir / "s.log");
  files->SetMsgFormat("%M\r\n");
  files->ConfigMaxFileSize(1024);  // about 55 files per type, below the 100 kept
  files->ConfigFileCacheSize(GetParam());
  logger->AddWriter(order);
  logger->AddWriter(files);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string type = base::Sprintf("T%d", (i + t) % kTypes);
        logger->InfoTypef(type, "t%d %05d", t, i);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  logger->Close();

  // At most 4000 records per type were ever queued, below the 4096 a group takes.
  EXPECT_EQ(files->DroppedCount(), 0);
  const auto want = order->Order();
  ASSERT_EQ(want.size(), static_cast<size_t>(kTypes));
  size_t total = 0;
  for (const auto& [type, msgs] : want) {
    total += msgs.size();
    EXPECT_EQ(TypeLines(dir, type), msgs) << type;
  }
  EXPECT_EQ(total, static_cast<size_t>(kThreads * kPerThread));
}

INSTANTIATE_TEST_SUITE_P(CacheSizes, FileLogStressTest, testing::Values(0, 700));

}  // namespace
}  // namespace logging
