#include "tasks/multi_group_task_channel.h"

#include <cstdio>
#include <utility>

#include "base/crash.h"
#include "base/json_builder.h"
#include "base/process.h"
#include "base/sprintf.h"

namespace tasks {
namespace {

uint64_t ThreadIdForTrace() {
  return base::TaskThreadId().value;
}

void WriteStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The first `n` characters (code points, so a character is never cut in half).
std::string FirstChars(const std::string& s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

}  // namespace

std::string ChannelTraceStep::String() const {
  switch (kind) {
    case kBegin:
      return base::Sprintf("+[%d]tryBeginWork :%d (%d)", thread_id, a, b);
    case kBeginFail:
      return base::Sprintf("-[%d]tryBeginWork fail :%d (%d)", thread_id, a, b);
    case kEnd:
      return base::Sprintf("-[%d]endWork : %d -> %d (%d)", thread_id, a, b, c);
  }
  return std::string();
}

multi_group_task_channel::multi_group_task_channel(int32_t max_queue, bool with_trace)
    : max_queue_size(max_queue) {
  if (with_trace) {
    entryInfo = std::make_unique<syncx::SyncCycleList<ChannelTraceStep>>();
    entryInfo->ConfigMaxSize(kTraceSize);
  }
}

base::Time multi_group_task_channel::LoadTime(const std::atomic<int64_t>& ns) {
  const int64_t v = ns.load(std::memory_order_relaxed);
  if (v == kUnset) return base::Time();
  return base::Time::FromUnix(v / base::kSecond, v % base::kSecond, base::Zone::kLocal);
}

void multi_group_task_channel::StoreTime(std::atomic<int64_t>& ns, base::Time t) {
  ns.store(t.IsZero() ? kUnset : t.UnixSeconds() * base::kSecond + t.Nanosecond(),
           std::memory_order_relaxed);
}

TaskRecPtr multi_group_task_channel::last_push_task() const {
  std::lock_guard<std::mutex> lock(diag_mu_);
  return last_push_task_;
}

TaskRecPtr multi_group_task_channel::last_push_fail_task() const {
  std::lock_guard<std::mutex> lock(diag_mu_);
  return last_push_fail_task_;
}

void multi_group_task_channel::trace(ChannelTraceStep step) {
  if (base::DebugMode() == 1 && entryInfo) entryInfo->Push(step);
}

void multi_group_task_channel::prepare(const base::Value& group, int32_t work_max) {
  const uint32_t gen = (generation() + 1) & kGenMask;
  word_.store(static_cast<uint64_t>(gen) << kGenShift);
  work_max_cnt.store(work_max);
  push_cnt.store(0);
  push_err_n.store(0);
  id = group;
  set_last_activity(base::Time::Now());
}

base::Error multi_group_task_channel::pushFor(TaskRecPtr rec, const base::Value& group,
                                              const uint32_t* gen, bool* stale) {
  uint64_t w = word_.load();
  for (;;) {
    if ((w & kStateBit) != 0 || (gen != nullptr && GenOf(w) != *gen)) {
      push_err_n.fetch_add(1);
      if (stale != nullptr) *stale = true;
      return base::Error::New(base::Sprintf("队列[%v]被标记为不可用,请重新进行压入！", group));
    }
    const int32_t max = max_queue_size.load();
    if (QueueOf(w) + 1 > max) {
      push_err_n.fetch_add(1);
      if (base::DebugMode() == 1 && rec->CallStack.empty()) {
        rec->CallStack = CapturedStack::Capture(false);
      }
      std::string text = base::Sprintf("队列[%v]超过堆积数量[%d]！", group, max);
      {
        std::lock_guard<std::mutex> lock(diag_mu_);
        last_push_fail_task_.swap(rec);
      }
      return base::Error::New(std::move(text));  // the swapped-out record dies unlocked
    }
    // Counted before it is queued, so the clean-up never marks a channel being filled.
    if (word_.compare_exchange_weak(w, w + 1)) break;
  }
  push_cnt.fetch_add(1);
  dataQueue.Push(rec);
  StoreTime(last_push_ns_, base::Time::Now());
  {
    std::lock_guard<std::mutex> lock(diag_mu_);
    last_push_task_.swap(rec);
  }
  return base::Error();
}

TaskRecPtr multi_group_task_channel::Pop() {
  std::optional<TaskRecPtr> rec = dataQueue.Pop();
  if (!rec) return nullptr;
  word_.fetch_sub(1);
  StoreTime(last_pop_ns_, base::Time::Now());
  return std::move(*rec);
}

bool multi_group_task_channel::tryBeginWork() {
  uint64_t w = word_.load();
  bool saw_room = false;
  for (;;) {
    if (QueueOf(w) == 0) return false;
    const int32_t max = work_max_cnt.load();
    const int32_t work = WorkOf(w);
    if ((max != 0 && work >= max) || (w & kWorkMask) == kWorkMask) {
      // Room seen and lost to another worker: the race the trace should show.
      if (saw_room) trace({ChannelTraceStep::kBeginFail, ThreadIdForTrace(), work + 1, work, 0});
      return false;
    }
    saw_room = true;
    if (word_.compare_exchange_weak(w, w + kWorkOne)) {
      if (base::DebugMode() == 1) {
        trace({ChannelTraceStep::kBegin, ThreadIdForTrace(), work + 1, task_current_work_cnt(), 0});
      }
      return true;
    }
  }
}

bool multi_group_task_channel::endWork() {
  uint64_t w = word_.load();
  int32_t before;
  for (;;) {
    before = WorkOf(w);
    if (before == 0) {
      // Never below zero: the count shares its word with the queue length.
      if (base::DebugMode() == 1) trace({ChannelTraceStep::kEnd, ThreadIdForTrace(), 0, -1, 0});
      reportOverRelease(-1, 0);
      return true;
    }
    if (word_.compare_exchange_weak(w, w - kWorkOne)) break;
  }
  const int32_t after = before - 1;
  if (base::DebugMode() == 1) {
    trace({ChannelTraceStep::kEnd, ThreadIdForTrace(), before, after, task_current_work_cnt()});
  }
  if (after == 0) set_last_activity(base::Time::Now());
  return true;
}

void multi_group_task_channel::reportOverRelease(int32_t after, int32_t now) {
  if (base::DebugMode() == 1) {
    WriteStderr(base::Sprintf("[BUG][%v]endWork cnt err:%d, (%d), debuginfo \n %s\r\n", id, after,
                              now, TraceText()));
  } else {
    WriteStderr(base::Sprintf("[BUG][%v]endWork cnt err:%d, (%d)\r\n", id, after, now));
  }
}

bool multi_group_task_channel::needWorker() const {
  const uint64_t w = word_.load();
  return WorkOf(w) < work_max_cnt.load() && QueueOf(w) != 0;
}

bool multi_group_task_channel::hasRoomForWorker() const {
  const int32_t max = work_max_cnt.load();
  return max == 0 || task_current_work_cnt() < max;
}

bool multi_group_task_channel::tryMarkCleanup(double timeout_secs) {
  const uint64_t w = word_.load();
  if (QueueOf(w) > 0 || WorkOf(w) >= 1) return false;
  const int64_t last = last_activity_ns_.load();
  if (last == kUnset) return false;
  const base::Time now = base::Time::Now();
  const double idle_secs =
      static_cast<double>(now.UnixSeconds() * base::kSecond + now.Nanosecond() - last) /
      static_cast<double>(base::kSecond);
  if (!(idle_secs > timeout_secs)) return false;
  // Unmarked, empty and unheld at the very moment of the mark.
  uint64_t idle = static_cast<uint64_t>(GenOf(w)) << kGenShift;
  return word_.compare_exchange_strong(idle, idle | kStateBit);
}

std::string multi_group_task_channel::IDText() const {
  switch (id.kind()) {
    case base::Kind::kEmpty:
      return "NIL";
    case base::Kind::kFloat32:
    case base::Kind::kFloat64:
      return base::Sprintf("%v", id);
    // int, int8, int32, int64, uint, uint8, uint32 (uint and uint64 are one kind here).
    case base::Kind::kInt8:
    case base::Kind::kInt32:
    case base::Kind::kInt64:
    case base::Kind::kUint8:
    case base::Kind::kUint32:
    case base::Kind::kUint64:
      return base::Sprintf("%d", id);
    case base::Kind::kString:
      return FirstChars(id.AsString(), 64);
    default:
      return FirstChars(id.TypeName() + ":" + base::Sprintf("%v", id), 64);
  }
}

std::string multi_group_task_channel::String() const {
  base::JSONBuilder b;
  b.ObjectBegin();
  const std::string id_text = FirstChars(base::Sprintf("%v", id), 32);
  if (!id_text.empty()) {
    b.Add("id", id_text);
    b.Spliter();
  }
  const uint64_t w = word_.load();
  b.AddValues({"current-work-n", WorkOf(w), "max-allow-work-n", work_max_cnt.load(), "remain",
               QueueOf(w), "push-err-n", push_err_n.load()});
  b.ObjectEnd();
  return b.String();
}

std::string multi_group_task_channel::TraceText() const {
  std::string out;
  if (!entryInfo) return out;
  entryInfo->Range([&out](const ChannelTraceStep& step) {
    out += step.String();
    out += "\r\n";
    return true;
  });
  return out;
}

}  // namespace tasks
