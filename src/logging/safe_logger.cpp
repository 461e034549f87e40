#include "logging/safe_logger.h"

#include <algorithm>
#include <boost/core/demangle.hpp>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <typeinfo>
#include <utility>

#include "base/crash.h"
#include "base/sprintf.h"
#include "base/time_text.h"

namespace logging {
namespace {

// How long a record below INFO may wait for room in a full queue.
constexpr std::chrono::milliseconds kLowLevelPatience{500};

// The logger whose writer thread this is, if any.
thread_local const SafeLogger* t_writer_of = nullptr;

int64_t UnixNanos(base::Time t) {
  return t.UnixSeconds() * base::kSecond + t.Nanosecond();
}

// How the notice names the writer that is holding the queue up.
std::string WriterText(const ILogWriter* w) {
  if (w == nullptr) return "<nil>";
  return base::Sprintf("%s(%p)", boost::core::demangle(typeid(*w).name()),
                       static_cast<const void*>(w));
}

}  // namespace

bool OverloadNoticeDue(base::Time last, base::Time now) {
  if (last.IsZero()) return true;
  return static_cast<double>(now.Sub(last)) / static_cast<double>(base::kSecond) > 120.0;
}

std::shared_ptr<SafeLogger> NewSafeLogger(int64_t maxcachenum) {
  std::shared_ptr<SafeLogger> logger(new SafeLogger(maxcachenum));
  logger->innerStart();
  return logger;
}

void SafeLogger::innerStart() {
  // Counted before the thread exists, so a Close racing the start still waits for it.
  closeW_.Add(1);
  writer_running_.store(true);
  // The thread keeps the logger alive. Its count is given back when the thread's function
  // is destroyed, which crash capture does only after writing its dump.
  std::shared_ptr<SafeLogger> self = shared_from_this();
  std::shared_ptr<void> done(nullptr, [self](void*) {
    self->writerEnded();
    self->closeW_.Done();
  });
  writer_ = base::StartGuardedThread([self, done] { self->writerLoop(); });
}

SafeLogger::~SafeLogger() {
  // Only the writer thread itself can drop the last reference while it is joinable (the
  // logger was never closed, or a writer failed): it cannot join itself.
  if (writer_.joinable()) writer_.detach();
}

void SafeLogger::AddWriter(std::shared_ptr<ILogWriter> writer) {
  if (writer) listener_.Add(std::move(writer));
}

void SafeLogger::Close() {
  cachelist_.Push(nullptr);  // the marker ignores the bound
  wakeWriter();
  closeW_.Wait();
  // The thread has done its work; wait for its end too, so none outlives its closer.
  std::lock_guard<std::mutex> lock(join_mu_);
  if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
}

void SafeLogger::logRecord(LogLevel level, std::string_view typestr, std::string msg,
                           const base::SourceLocation& loc) {
  auto rec = std::make_shared<LogRecord>();
  rec->Level = level;
  rec->Created = base::Time::Now();
  if (loc.line() != 0) rec->Source = SourceText(loc);
  rec->Typestr = typestr;
  rec->Msg = std::move(msg);
  innerPushCache(std::move(rec));
}

void SafeLogger::LogMsgf(std::string_view typestr, LogLevel level, const base::SourceLocation& loc,
                         std::string_view format, std::span<const base::Value> args) {
  logRecord(level, typestr, MessageOf(format, args), loc);
}

bool SafeLogger::Writes(LogLevel level) const {
  bool any = false;
  listener_.ForEach([&](const std::shared_ptr<ILogWriter>& w) { any = any || w->Writes(level); });
  return any;
}

bool SafeLogger::LostEverywhere(LogLevel level) const {
  bool taken = false;
  bool written = false;
  listener_.ForEach([&](const std::shared_ptr<ILogWriter>& w) {
    if (!w->Writes(level)) return;
    taken = true;
    written = written || !w->LostRecords();
  });
  return taken && !written;
}

void SafeLogger::innerPushCache(std::shared_ptr<const LogRecord> rec) {
  const int32_t queued = cachelist_.Count();
  // Check and append are two steps: concurrent callers may overshoot the bound a little.
  if (maxcachenum_ <= 0 || queued < maxcachenum_) {
    cachelist_.Push(std::move(rec));
    wakeWriter();
    return;
  }
  if (rec->Level >= LevelInfo) {
    // What the program reports is never dropped: wait for the writer.
    noteOverload(queued);
    if (!waitForRoom(std::chrono::steady_clock::time_point::max())) return;
  } else {
    // Debug output may be thinned. A short wait covers a writer that is only slow to get
    // the processor; once such a wait runs out, lower records are dropped at once until
    // the writer has worked the queue down again.
    if (shedding_.load() || !waitForRoom(std::chrono::steady_clock::now() + kLowLevelPatience)) {
      shedding_.store(true);
      noteOverload(queued);
      return;
    }
  }
  cachelist_.Push(std::move(rec));
  wakeWriter();
}

void SafeLogger::noteOverload(int32_t queued) {
  int32_t expected = 0;
  if (!check_flag_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
  printOverloadNotice(queued);
  check_flag_.store(0, std::memory_order_release);
}

bool SafeLogger::waitForRoom(std::chrono::steady_clock::time_point deadline) {
  // The writer thread itself (a writer that logs) would wait for itself.
  if (t_writer_of == this) return false;
  room_waiters_.fetch_add(1);
  bool room = false;
  {
    std::unique_lock<std::mutex> lock(room_mu_);
    for (;;) {
      room = writer_running_.load() && cachelist_.Count() < maxcachenum_;
      if (room || !writer_running_.load()) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      // The 100 ms step only bounds a missed wake-up.
      room_cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                  deadline - now, std::chrono::milliseconds(100)));
    }
  }
  room_waiters_.fetch_sub(1);
  return room;
}

void SafeLogger::writerEnded() {
  writer_running_.store(false);
  std::lock_guard<std::mutex> lock(room_mu_);
  room_cv_.notify_all();
}

void SafeLogger::printOverloadNotice(int32_t queued) {
  const base::Time now = base::Time::Now();
  if (!OverloadNoticeDue(check_overload_output_t_, now)) return;
  const int64_t start_ns = cur_write_start_ns_.load(std::memory_order_relaxed);
  const int64_t busy_ms = start_ns == 0 ? 0 : (UnixNanos(now) - start_ns) / base::kMillisecond;
  const std::string notice = base::Sprintf(
      "[%s]日志堆积[%d]已经满了, 最大缓存数量[%d], 压入日志将被忽略, 当前日志执行:%v, 耗时:%d "
      "ms\n",
      base::NowString(), queued, maxcachenum_,
      WriterText(cur_write_.load(std::memory_order_relaxed)), busy_ms);
  std::fwrite(notice.data(), 1, notice.size(), stderr);
  std::fflush(stderr);
  check_overload_output_t_ = now;
}

void SafeLogger::wakeWriter() {
  // Pairs with the fence in waitForRecords: either the writer sees the new entry before
  // it sleeps, or we see it waiting and wake it. The first pusher to see it waiting clears
  // the flag, so a burst of records costs one wake-up, not one each.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!writer_waiting_.load(std::memory_order_relaxed)) return;
  if (!writer_waiting_.exchange(false, std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(wake_mu_);
  wake_cv_.notify_one();
}

void SafeLogger::waitForRecords() {
  std::unique_lock<std::mutex> lock(wake_mu_);
  writer_waiting_.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // The timeout only bounds a missed wake-up; normally a push ends the wait.
  wake_cv_.wait_for(lock, std::chrono::milliseconds(100),
                    [this] { return cachelist_.Count() > 0; });
  writer_waiting_.store(false, std::memory_order_relaxed);
}

void SafeLogger::writerLoop() {
  t_writer_of = this;
  bool written = false;  // records handed out since the writers last flushed
  for (;;) {
    std::optional<Entry> entry = cachelist_.Pop();
    if (!entry) {
      if (written) {
        listener_.ForEach([](const std::shared_ptr<ILogWriter>& w) { w->Flush(); });
        written = false;
      }
      waitForRecords();
      continue;
    }
    if (room_waiters_.load() > 0) {
      std::lock_guard<std::mutex> lock(room_mu_);
      room_cv_.notify_all();
    }
    if (shedding_.load() && cachelist_.Count() <= maxcachenum_ / 2) shedding_.store(false);
    if (*entry == nullptr) break;  // the close marker: everything before it is written
    listener_.ForEach([&](const std::shared_ptr<ILogWriter>& w) {
      cur_write_.store(w.get(), std::memory_order_relaxed);
      cur_write_start_ns_.store(UnixNanos(base::Time::Now()), std::memory_order_relaxed);
      w->LogWrite(*entry);
    });
    written = true;
  }
  listener_.ForEach([](const std::shared_ptr<ILogWriter>& w) { w->Close(); });
}

}  // namespace logging
