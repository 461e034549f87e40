// The logging contract: levels, records, writers, the logger interface and the
// process-wide logger handle.
//
// Code that logs calls an operation on `GlobalLogger()`; until the application logger is
// installed with `SetLogger`, that is a `DefaultLogger` printing to standard error.
//
//   logging::GlobalLogger().InfoTypef("Quorvex", "epochs: %d", n);
//   logging::GlobalLogger().Err("decode failed: ", err);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/source_location.h"
#include "base/sprintf.h"
#include "base/time.h"
#include "base/value.h"

namespace logging {

using LogLevel = int64_t;
inline constexpr LogLevel LevelFinest = 0;
inline constexpr LogLevel LevelFine = 1;
inline constexpr LogLevel LevelDebug = 2;
inline constexpr LogLevel LevelTrace = 3;
inline constexpr LogLevel LevelInfo = 4;
inline constexpr LogLevel LevelWarning = 5;
inline constexpr LogLevel LevelError = 6;
inline constexpr LogLevel Level7 = 7;

// Name printed for a level ("DEBG", "INFO", "EROR", ...); throws base::FatalError for a
// level outside 0..7.
std::string_view LevelName(LogLevel level);

// How a writer compares a record's level with its filter level.
using LogOp = uint8_t;
inline constexpr LogOp LogOpAll = 0;    // always passes
inline constexpr LogOp LogOpEqual = 1;  // "EQ"
inline constexpr LogOp LogOpAtLeast = 2;
inline constexpr LogOp LogOpAtMost = 3;  // "LT": the filter level itself passes too

// One record; created once by a logger, then shared read-only by every writer.
struct LogRecord {
  LogLevel Level = 0;
  base::Time Created;  // local time of the logging call
  std::string Source;  // "module/qualified::function:line", empty when unknown
  std::string Typestr;
  std::string Msg;
  std::vector<uint8_t> Buf;  // raw payload slot, unused
};

// True when a writer with this filter writes the record.
bool IsFilter(LogLevel filter_level, LogOp op, const LogRecord& rec);
// The same for a record of `level`.
bool IsFilterLevel(LogLevel filter_level, LogOp op, LogLevel level);

// A destination of records. Its operations are called by one thread at a time.
class ILogWriter {
 public:
  virtual ~ILogWriter() = default;
  virtual void Close() = 0;
  virtual void LogWrite(const std::shared_ptr<const LogRecord>& rec) = 0;
  // Writes out what the writer holds back; the logger calls it whenever its queue runs
  // empty, so a writer may buffer while records keep coming.
  virtual void Flush() {}
  // False when the writer drops every record of this level: a caller may then skip
  // making a costly message. Any thread may ask once the writer is configured.
  virtual bool Writes(LogLevel /*level*/) const { return true; }
  // True once the writer lost a record it took to a write error; meaningful after the
  // logger is closed. The console counts lines at INFO and above only.
  virtual bool LostRecords() const { return false; }
};

// A format text together with the position of the call that passed it.
struct FormatArg {
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> FormatArg(
      const S& fmt,  // NOLINT(runtime/explicit)
      base::SourceLocation loc = base::SourceLocation::current())
      : format(fmt), location(loc) {}
  std::string_view format;
  base::SourceLocation location;
};

// The first value of a plain call together with the position of the call.
struct FirstArg {
  template <class T>
  FirstArg(const T& v,  // NOLINT(runtime/explicit)
           base::SourceLocation loc = base::SourceLocation::current())
      : value(v), location(loc) {}
  base::Value value;
  base::SourceLocation location;
};

// The logger interface. Every operation funnels into `LogMsgf` with its format (empty
// for the plain operations) and its arguments; none reports a failure to its caller.
// Implementations must be thread-safe.
class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual void Close() = 0;
  virtual void LogMsgf(std::string_view typestr, LogLevel level, const base::SourceLocation& loc,
                       std::string_view format, std::span<const base::Value> args) = 0;
  // False when no record of this level would be written anywhere, so a message that is
  // costly to make (a frame in hex) may be left unmade.
  virtual bool Writes(LogLevel /*level*/) const { return true; }
  // True when records of this level were lost everywhere: each writer that takes them
  // lost a record (asked after Close, so what a writer held back is counted too).
  virtual bool LostEverywhere(LogLevel /*level*/) const { return false; }

  // With no arguments: an empty message.
  void Debug(base::SourceLocation loc = base::SourceLocation::current()) {
    LogMsgf({}, LevelDebug, loc, {}, {});
  }
  template <class... A>
  void Debug(FirstArg first, const A&... rest) {
    const base::Value values[] = {first.value, base::Value(rest)...};
    LogMsgf({}, LevelDebug, first.location, {}, values);
  }
  template <class... A>
  void DebugTypef(std::string_view type, FormatArg fmt, const A&... args) {
    logf(type, LevelDebug, fmt, args...);
  }
  template <class... A>
  void Debugf(FormatArg fmt, const A&... args) {
    logf({}, LevelDebug, fmt, args...);
  }

  // With no arguments: an empty message.
  void Err(base::SourceLocation loc = base::SourceLocation::current()) {
    LogMsgf({}, LevelError, loc, {}, {});
  }
  template <class... A>
  void Err(FirstArg first, const A&... rest) {
    const base::Value values[] = {first.value, base::Value(rest)...};
    LogMsgf({}, LevelError, first.location, {}, values);
  }
  template <class... A>
  void ErrTypef(std::string_view type, FormatArg fmt, const A&... args) {
    logf(type, LevelError, fmt, args...);
  }
  template <class... A>
  void Errf(FormatArg fmt, const A&... args) {
    logf({}, LevelError, fmt, args...);
  }

  // With no arguments: an empty message.
  void Info(base::SourceLocation loc = base::SourceLocation::current()) {
    LogMsgf({}, LevelInfo, loc, {}, {});
  }
  template <class... A>
  void Info(FirstArg first, const A&... rest) {
    const base::Value values[] = {first.value, base::Value(rest)...};
    LogMsgf({}, LevelInfo, first.location, {}, values);
  }
  template <class... A>
  void InfoTypef(std::string_view type, FormatArg fmt, const A&... args) {
    logf(type, LevelInfo, fmt, args...);
  }
  template <class... A>
  void Infof(FormatArg fmt, const A&... args) {
    logf({}, LevelInfo, fmt, args...);
  }

  // With no arguments: an empty message.
  void Warn(base::SourceLocation loc = base::SourceLocation::current()) {
    LogMsgf({}, LevelWarning, loc, {}, {});
  }
  template <class... A>
  void Warn(FirstArg first, const A&... rest) {
    const base::Value values[] = {first.value, base::Value(rest)...};
    LogMsgf({}, LevelWarning, first.location, {}, values);
  }
  template <class... A>
  void WarnTypef(std::string_view type, FormatArg fmt, const A&... args) {
    logf(type, LevelWarning, fmt, args...);
  }
  template <class... A>
  void Warnf(FormatArg fmt, const A&... args) {
    logf({}, LevelWarning, fmt, args...);
  }

 private:
  template <class... A>
  void logf(std::string_view type, LogLevel level, const FormatArg& fmt, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
      LogMsgf(type, level, fmt.location, fmt.format, {});
    } else {
      const base::Value values[] = {base::Value(args)...};
      LogMsgf(type, level, fmt.location, fmt.format, values);
    }
  }
};

// The message of a call as the asynchronous logger builds it: an empty format joins the
// arguments plainly; a format without arguments is taken as it is, percent signs and
// all; otherwise the arguments are substituted printf-style.
std::string MessageOf(std::string_view format, std::span<const base::Value> args);

// Prints each message at once on standard error:
// "2024/03/05 17:05:09 [file.cpp:0007][info]message". Stateless and thread-safe.
class DefaultLogger final : public ILogger {
 public:
  void Close() override {}
  // The format is always applied, arguments or not; the type is not printed.
  void LogMsgf(std::string_view typestr, LogLevel level, const base::SourceLocation& loc,
               std::string_view format, std::span<const base::Value> args) override;
};

// The process-wide logger. Reading it is lock-free; a logger once installed is kept
// alive for the rest of the process, so a reference obtained here never dangles.
ILogger& GlobalLogger();
void SetLogger(std::shared_ptr<ILogger> logger);

// "module/qualified::function:line" of a call position; the module is the folder of the
// source file below src/ (or the test folder).
std::string SourceText(const base::SourceLocation& loc);
// The same from the parts of a position; `file` and `function` must be static texts (they
// key a cache by address).
std::string SourceTextOf(const char* file, const char* function, uint32_t line);

}  // namespace logging
