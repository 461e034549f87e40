#include "logging/console_writer.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/sprintf.h"
#include "base/time_text.h"
#include "logging/format_log_record.h"

namespace logging {

void LoggerConsoleWriter::LogWrite(const std::shared_ptr<const LogRecord>& rec) {
  if (!rec || !IsFilter(logLvl_, logLvlOp_, *rec)) return;
  const std::string line = FormatLogRecord(format_, rec.get());
  // One write per record, flushed at once: a console reader sees each line as it comes.
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  const int write_err = errno;
  const bool flushed = std::fflush(stdout) == 0;
  if (!written || !flushed) reportLost(*rec, written ? errno : write_err);
}

// A closed or full standard output loses the summary without a trace otherwise. Lost
// DEBUG lines are not worth a word.
void LoggerConsoleWriter::reportLost(const LogRecord& rec, int err) {
  if (rec.Level < LevelInfo || lost_reported_) return;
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
