// One group's queue in the grouped executor, and the claim that lets one worker at a time
// run it.
//
// Queue length, holder count, the clean-up mark and a reuse generation share one atomic
// word, so that every decision that needs two of them (a push must not land in a channel
// being cleaned up; the clean-up must not take a channel somebody holds or fills) is one
// compare-and-swap.
//
//   if (ch.tryBeginWork()) { while (auto rec = ch.Pop()) rec->CallBack(); ch.endWork(); }
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "base/value.h"
#include "sync/sync_cycle_list.h"
#include "sync/sync_queue.h"
#include "tasks/multi_group_task_rec.h"

namespace tasks {

// One claim or release step, kept raw and printed only when the trace is read.
struct ChannelTraceStep {
  enum Kind : uint8_t { kBegin, kBeginFail, kEnd };
  Kind kind = kBegin;
  uint64_t thread_id = 0;
  int32_t a = 0, b = 0, c = 0;

  std::string String() const;
};

// Shared between threads: posters push, the holding worker pops, the clean-up marks.
class multi_group_task_channel {
 public:
  static constexpr int kTraceSize = 20;

  explicit multi_group_task_channel(int32_t max_queue = 4096, bool with_trace = false);
  multi_group_task_channel(const multi_group_task_channel&) = delete;
  multi_group_task_channel& operator=(const multi_group_task_channel&) = delete;

  // 0 usable, 1 marked for removal by the clean-up.
  int32_t state() const { return (word_.load() & kStateBit) ? 1 : 0; }
  // Workers holding the channel (between tryBeginWork and endWork).
  int32_t task_current_work_cnt() const { return WorkOf(word_.load()); }
  // Tasks queued.
  int32_t queue_size() const { return QueueOf(word_.load()); }

  std::atomic<int32_t> task_current_busy_cnt{0};
  std::atomic<int32_t> work_max_cnt{1};  // 0 = no limit
  std::atomic<uint32_t> push_cnt{0};
  std::atomic<int32_t> max_queue_size;
  std::atomic<int32_t> push_err_n{0};
  // The group id. Written only while the channel is out of the map and unheld (prepare).
  base::Value id;
  syncx::SyncQueue<TaskRecPtr> dataQueue;
  std::atomic<uint64_t> last_thread_id{0};
  // Present only when DebugMode was 1 when the channel was made.
  std::unique_ptr<syncx::SyncCycleList<ChannelTraceStep>> entryInfo;

  base::Time last_activity() const { return LoadTime(last_activity_ns_); }
  base::Time last_push_T() const { return LoadTime(last_push_ns_); }
  base::Time last_pop_T() const { return LoadTime(last_pop_ns_); }
  base::Time last_exec_start_T() const { return LoadTime(last_exec_start_ns_); }
  void set_last_exec_start_T(base::Time t) { StoreTime(last_exec_start_ns_, t); }
  void set_last_activity(base::Time t) { StoreTime(last_activity_ns_, t); }
  TaskRecPtr last_push_task() const;
  TaskRecPtr last_push_fail_task() const;

  // Queues `rec`; refused when the channel is marked or holds max_queue_size tasks.
  base::Error Push(TaskRecPtr rec) { return pushFor(std::move(rec), id, nullptr, nullptr); }
  // The oldest task, or null.
  TaskRecPtr Pop();
  // Claims the channel for the calling worker: needs a queued task and room under
  // work_max_cnt.
  bool tryBeginWork();
  // Releases a claim; always true. Releasing more often than claiming is reported on
  // standard error.
  bool endWork();
  bool needWorker() const;
  // True when the channel is idle (nothing queued, nobody holding) for more than
  // `timeout_secs` since its last activity, and is now marked so that pushes are refused.
  bool tryMarkCleanup(double timeout_secs);

  // The group id for messages.
  std::string IDText() const;
  // Status as one JSON line: id, current-work-n, max-allow-work-n, remain, push-err-n.
  std::string String() const;
  // Every trace step, oldest first, each followed by CR LF; empty without a trace.
  std::string TraceText() const;

  // --- for the executor ---
  // Resets a channel fresh from the pool for `group`; the caller owns it exclusively.
  void prepare(const base::Value& group, int32_t work_max);
  // Changes on every prepare: a poster that looked the channel up for one group can tell
  // it was since cleaned up and reused.
  uint32_t generation() const { return GenOf(word_.load()); }
  // Push that is refused, as for a marked channel, unless the channel still has generation
  // `*gen`. `group` names the group in the error texts. `*stale` (when given) tells a
  // refusal for a marked or reused channel, which a fresh channel would take, from one for
  // a full queue.
  base::Error pushFor(TaskRecPtr rec, const base::Value& group, const uint32_t* gen, bool* stale);
  // Room for one more holder: a post to such a channel must wake an idle worker.
  bool hasRoomForWorker() const;
  // One growth request in flight per channel is enough to bring it a worker.
  std::atomic<bool> grow_pending{false};
  // Guards against giving the channel back to the pool twice.
  std::atomic<bool> in_pool{false};

 private:
  // Word layout: queue length (bits 0-31), holders (32-47), mark (48), generation (49-63).
  static constexpr uint64_t kQueueMask = 0xFFFF'FFFFull;
  static constexpr int kWorkShift = 32;
  static constexpr uint64_t kWorkOne = 1ull << kWorkShift;
  static constexpr uint64_t kWorkMask = 0xFFFFull << kWorkShift;
  static constexpr uint64_t kStateBit = 1ull << 48;
  static constexpr int kGenShift = 49;
  static constexpr uint32_t kGenMask = 0x7FFF;

  static int32_t QueueOf(uint64_t w) { return static_cast<int32_t>(w & kQueueMask); }
  static int32_t WorkOf(uint64_t w) { return static_cast<int32_t>((w & kWorkMask) >> kWorkShift); }
  static uint32_t GenOf(uint64_t w) { return static_cast<uint32_t>(w >> kGenShift) & kGenMask; }

  static constexpr int64_t kUnset = INT64_MIN;
  static base::Time LoadTime(const std::atomic<int64_t>& ns);
  static void StoreTime(std::atomic<int64_t>& ns, base::Time t);
  void trace(ChannelTraceStep step);
  void reportOverRelease(int32_t after, int32_t now);

  std::atomic<uint64_t> word_{0};
  std::atomic<int64_t> last_activity_ns_{kUnset};
  std::atomic<int64_t> last_push_ns_{kUnset};
  std::atomic<int64_t> last_pop_ns_{kUnset};
  std::atomic<int64_t> last_exec_start_ns_{kUnset};
  mutable std::mutex diag_mu_;
  TaskRecPtr last_push_task_;       // guarded by diag_mu_
  TaskRecPtr last_push_fail_task_;  // guarded by diag_mu_
};

}  // namespace tasks
