#include "logging/console_writer.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/sprintf.h"
#include "base/time_text.h"
#include "logging/format_log_record.h"

namespace logging {

namespace {

// Large enough that a burst costs few writes, small enough to stay in cache.
constexpr size_t kConsoleBuffer = 64 * 1024;

}  // namespace

void LoggerConsoleWriter::LogWrite(const std::shared_ptr<const LogRecord>& rec) {
  if (!rec || !IsFilter(logLvl_, logLvlOp_, *rec)) return;
  pending_ += FormatLogRecord(format_, rec.get());
  if (rec->Level >= LevelInfo) pending_info_ = true;
  if (pending_.size() >= kConsoleBuffer) Flush();
}

void LoggerConsoleWriter::Flush() {
  if (pending_.empty()) return;
  errno = 0;
  const bool written = std::fwrite(pending_.data(), 1, pending_.size(), stdout) == pending_.size();
  const int write_err = errno;
  const bool flushed = std::fflush(stdout) == 0;
  if (!written || !flushed) reportLost(written ? errno : write_err);
  pending_.clear();
  pending_info_ = false;
}

// A closed or full standard output loses the summary without a trace otherwise. Lost
// DEBUG lines are not worth a word.
void LoggerConsoleWriter::reportLost(int err) {
  if (!pending_info_) return;
  lost_info_.store(true);
  if (lost_reported_) return;
  lost_reported_ = true;
  const std::string reason =
      err != 0 ? std::error_code(err, std::generic_category()).message() : "write error";
  const std::string notice =
      base::Sprintf("[%s]ConsoleLogWriter: cannot write a record to standard output: %s\n",
                    base::NowString(), reason);
  std::fwrite(notice.data(), 1, notice.size(), stderr);
  std::fflush(stderr);
}

std::shared_ptr<LoggerConsoleWriter> NewLoggerConsoleWriter() {
  return std::make_shared<LoggerConsoleWriter>();
}

}  // namespace logging
