// The console writer: prints every record its level filter passes on standard output,
// one line per record, formatted by its line template. Lines are buffered while records
// keep coming and written out as soon as the logger has nothing more to hand out.
//
//   auto w = logging::NewLoggerConsoleWriter();
//   w->SetMsgFormat("[%D %T] [%L] %M (%s)\r\n");
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "logging/logger.h"

namespace logging {

// Configure before records flow; afterwards only the logger's writer thread calls it.
class LoggerConsoleWriter final : public ILogWriter {
 public:
  LoggerConsoleWriter() = default;

  void SetMsgFormat(std::string format) { format_ = std::move(format); }
  void SetLvlFilter(LogLevel level, LogOp op) {
    logLvl_ = level;
    logLvlOp_ = op;
  }

  // Lines are collected and written out in one go when the buffer is full, on Flush
  // (the logger's queue ran empty) and on Close. A write that loses a record at INFO or
  // above is reported on standard error, the first time only; other output errors are
  // ignored.
  void LogWrite(const std::shared_ptr<const LogRecord>& rec) override;
  void Flush() override;
  void Close() override { Flush(); }
  bool Writes(LogLevel level) const override { return IsFilterLevel(logLvl_, logLvlOp_, level); }
  bool LostRecords() const override { return lost_info_.load(); }

  const std::string& format() const { return format_; }
  LogLevel logLvl() const { return logLvl_; }
  LogOp logLvlOp() const { return logLvlOp_; }

 private:
  void reportLost(int err);

  std::string format_ = "[%d %t] [%L] %M (%s)\r\n";
  LogLevel logLvl_ = 0;
  LogOp logLvlOp_ = LogOpAll;
  std::string pending_;        // formatted lines not yet written
  bool pending_info_ = false;  // a line at INFO or above among them
  bool lost_reported_ = false;
  std::atomic<bool> lost_info_{false};  // a line at INFO or above could not be written
};

std::shared_ptr<LoggerConsoleWriter> NewLoggerConsoleWriter();

}  // namespace logging
