// The asynchronous logger. A logging call only builds a record and appends it to a bounded
// queue; one writer thread per logger hands each record to every writer, in the order the
// writers were added, and lets them flush whenever the queue runs empty. When the queue is
// full a record at INFO or above waits for room (while the writer thread runs); one below
// INFO waits briefly, then is dropped, with a notice on standard error at most once every
// 120 s (also printed when a record has to wait).
//
//   std::shared_ptr<logging::SafeLogger> logger = logging::NewSafeLogger(1024);
//   logger->AddWriter(logging::NewLoggerConsoleWriter());
//   logger->InfoTypef("Quorvex", "epochs %d", n);
//   logger->Close();  // hands out what is queued, closes the writers, ends the thread
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/time.h"
#include "base/value.h"
#include "logging/logger.h"
#include "sync/safe_list.h"
#include "sync/sync_queue.h"
#include "sync/wait_group.h"

namespace logging {

// Shared by every thread that logs; writers are called on the logger's own thread only.
// The writer thread holds the logger, so a logger that is never closed lives until exit.
class SafeLogger final : public ILogger, public std::enable_shared_from_this<SafeLogger> {
 public:
  SafeLogger(const SafeLogger&) = delete;
  SafeLogger& operator=(const SafeLogger&) = delete;
  ~SafeLogger() override;

  // Writers are never removed. Add them before records flow: a record already being
  // handed out does not reach a writer added meanwhile.
  void AddWriter(std::shared_ptr<ILogWriter> writer);

  // Queues a close marker and waits until the writer thread has handed every record
  // queued before it to the writers, closed the writers and ended (it is joined). Records logged
  // afterwards are never written. Returns at once when the writer thread has already
  // ended (a writer raised a fatal error, or a second Close).
  void Close() override;

  // Builds the message from a format and its arguments, then logs it: an empty format
  // joins the arguments plainly; a format without arguments is taken as it is, percent
  // signs and all; otherwise the arguments are substituted printf-style.
  void LogMsgf(std::string_view typestr, LogLevel level, const base::SourceLocation& loc,
               std::string_view format, std::span<const base::Value> args) override;
  // True when one of its writers writes records of this level.
  bool Writes(LogLevel level) const override;
  // True when at least one writer takes this level and every one that does lost a record.
  bool LostEverywhere(LogLevel level) const override;

  // The bounded append. With `maxcachenum` entries already queued, a record at INFO or
  // above waits until the writer thread makes room; it is dropped only when that thread
  // has ended, or when the caller is that thread. A lower record waits 500 ms at most, and
  // not at all while records are being dropped, until the writer has halved the queue.
  void innerPushCache(std::shared_ptr<const LogRecord> rec);

  int64_t maxcachenum() const { return maxcachenum_; }
  // Entries waiting for the writer thread, close markers included.
  int32_t QueuedCount() const { return cachelist_.Count(); }

 private:
  friend std::shared_ptr<SafeLogger> NewSafeLogger(int64_t maxcachenum);
  // A null entry is the close marker.
  using Entry = std::shared_ptr<const LogRecord>;

  explicit SafeLogger(int64_t maxcachenum) : maxcachenum_(maxcachenum) {}

  void logRecord(LogLevel level, std::string_view typestr, std::string msg,
                 const base::SourceLocation& loc);
  void innerStart();
  void writerLoop();
  void waitForRecords();
  void wakeWriter();
  void noteOverload(int32_t queued);
  void printOverloadNotice(int32_t queued);
  // Waits until the queue has room or `deadline`; false without room (the writer thread
  // has ended, the caller is that thread, or the deadline passed).
  bool waitForRoom(std::chrono::steady_clock::time_point deadline);
  void writerEnded();

  const int64_t maxcachenum_;  // 0 or less: no bound
  syncx::SyncQueue<Entry> cachelist_;
  syncx::SafeList<std::shared_ptr<ILogWriter>> listener_{1024};
  syncx::WaitGroup closeW_;  // 1 while the writer thread runs
  std::thread writer_;       // joined by the first Close
  std::mutex join_mu_;

  // Overload notice: check_flag_ lets one dropping thread at a time decide.
  std::atomic<int32_t> check_flag_{0};
  base::Time check_overload_output_t_;  // guarded by check_flag_
  // Set by the writer thread, read only for the notice.
  std::atomic<const ILogWriter*> cur_write_{nullptr};
  std::atomic<int64_t> cur_write_start_ns_{0};  // Unix nanoseconds; 0 = never

  // The idle writer thread waits here; a pusher wakes it only when it is waiting.
  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
  std::atomic<bool> writer_waiting_{false};

  // Callers waiting for room in a full queue wait here; the writer wakes them after each
  // entry it takes, and when it ends.
  std::mutex room_mu_;
  std::condition_variable room_cv_;
  std::atomic<int32_t> room_waiters_{0};
  std::atomic<bool> writer_running_{false};
  // Set when a record below INFO was dropped; such records are then dropped without
  // waiting until the writer has halved the queue.
  std::atomic<bool> shedding_{false};
};

// Creates the logger and starts its writer thread. `maxcachenum` 0 or less: no bound.
std::shared_ptr<SafeLogger> NewSafeLogger(int64_t maxcachenum);

// True when an overload notice may be printed at `now`: never printed before (`last` is
// zero), or more than 120 seconds ago.
bool OverloadNoticeDue(base::Time last, base::Time now);

}  // namespace logging
