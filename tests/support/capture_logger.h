// An ILogger that keeps every record it is given, for tests that assert what was logged.
//
//   auto log = support::CaptureLogger::Install();
//   ...;
//   EXPECT_EQ(log->Records().at(0).msg, "...");
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/source_location.h"
#include "logging/logger.h"

namespace support {

class CaptureLogger final : public logging::ILogger {
 public:
  struct Record {
    logging::LogLevel level;
    std::string type;
    std::string msg;
  };

  // Installs a fresh capture logger as the global logger.
  static std::shared_ptr<CaptureLogger> Install() {
    auto log = std::make_shared<CaptureLogger>();
    logging::SetLogger(log);
    return log;
  }

  void Close() override {}
  void LogMsgf(std::string_view typestr, logging::LogLevel level, const base::SourceLocation&,
               std::string_view format, std::span<const base::Value> args) override {
    std::string msg = logging::MessageOf(format, args);
    std::lock_guard<std::mutex> lock(mu_);
    records_.push_back({level, std::string(typestr), std::move(msg)});
  }

  // Records below `level` are said not to be written (they are still captured if logged).
  void WriteFrom(logging::LogLevel level) { lowest_written_ = level; }
  bool Writes(logging::LogLevel level) const override { return level >= lowest_written_; }

  std::vector<Record> Records() const {
    std::lock_guard<std::mutex> lock(mu_);
    return records_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Record> records_;  // guarded by mu_
  std::atomic<logging::LogLevel> lowest_written_{0};
};

}  // namespace support
