// The grouped task executor: tasks posted with a group id run in posting order, one at a
// time within a group, while different groups run in parallel on a limited set of threads.
//
// Work types: 0 worker mode (long-lived workers each scan the channels; grows on demand
// through the patrol thread and retires idle workers down to the minimum), 1 scan mode (one
// dispatcher starts a thread per claimed channel), 2 pool mode (a dispatcher hands
// announced channels to a TaskPool). Channels idle longer than free_channel_timeout_secs are
// cleaned up.
//
//   auto ex = tasks::NewMultiGroupTask();
//   ex->Start();
//   base::Error err = ex->PostTaskArgs("Quorvex", [](tasks::MultiGroupTaskRec& r) {...}, {line});
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "base/value.h"
#include "sync/bounded_queue.h"
#include "sync/object_pool.h"
#include "sync/wait_group.h"
#include "tasks/monitor_speed_rec.h"
#include "tasks/multi_group_task_channel.h"
#include "tasks/multi_group_task_rec.h"
#include "tasks/task_pool.h"
#include "tasks/thread_starter.h"
#include "tasks/value_map.h"

namespace tasks {

inline constexpr std::string_view kErrStoppedPush = "[停止工作]不能压入任务";
inline constexpr std::string_view kDefaultWorkersError = "DefaultWorkers创建失败!!!";
// NaN equals nothing, itself included: it cannot name a group.
inline constexpr std::string_view kErrNaNGroup = "[分组无效]NaN不能作为分组ID";

inline constexpr uint8_t kWorkTypeWorker = 0;
inline constexpr uint8_t kWorkTypeScan = 1;
inline constexpr uint8_t kWorkTypePool = 2;

// Shared between threads: posters, its worker / dispatcher / channel threads, the patrol
// thread and the closer. Made by NewMultiGroupTask only; its threads keep it alive.
class MultiGroupTask final : public std::enable_shared_from_this<MultiGroupTask> {
 public:
  using FatalCallBack = std::function<void(MultiGroupTask&, const TaskRecPtr&, const base::Error&)>;

  // --- settings: single words, written before Start ---
  std::atomic<uint8_t> workType{kWorkTypeWorker};
  // Non-zero: worker mode neither adds workers on demand nor retires idle ones.
  std::atomic<uint8_t> FixedWorker{0};
  std::string Id;
  std::shared_ptr<MonitorSpeedNTimeRec> Monitor_push = NewMonitorSpeedNTimeRec();
  std::atomic<int64_t> config_remove_flag{1};
  std::atomic<int32_t> config_grow_work_if_task_num{5};
  std::atomic<int32_t> config_max_work_num{128};
  std::atomic<int32_t> config_min_work_num{10};
  std::atomic<int32_t> channel_max_queue_size{4096};
  // 0 or less disables the clean-up.
  std::atomic<double> free_channel_timeout_secs{120.0};
  // Receives the tasks a cleaned-up channel still held. Unset: they are posted again to
  // their group. Set before Start.
  FatalCallBack OnFatalCallBack;

  void ConfigMaxWork(int32_t n) { config_max_work_num.store(n); }
  void ConfigMinWork(int32_t n) { config_min_work_num.store(n); }
  void ConfigChannelMaxQueueSize(int32_t n) { channel_max_queue_size.store(n); }
  // Per-group override of how many workers may hold the group's channel (0 = no limit; a
  // negative value means 1). Takes effect for channels made afterwards.
  void ConfigChannelMaxWork(const base::Value& groupID, int32_t n) {
    config_channel_max_work_num_.Store(groupID, n);
  }
  // Longest idle wait of a worker or dispatcher before it looks again (100 ms); ten idle
  // waits make a retirement / clean-up check. Short values are for tests.
  void ConfigIdleWait(std::chrono::nanoseconds d) { idle_wait_ns_.store(d.count()); }
  // How the executor's threads (and its pool's, in pool mode) are started; for tests. Set
  // before Start.
  void ConfigThreadStart(ThreadStartFn fn) { threads_.Set(std::move(fn)); }

  // --- posting ---
  // Empty on success, else the refusal; a refused record stays the caller's. Refused only
  // when the executor is stopped, the group's queue is full or the group id is NaN; a
  // channel being cleaned up meanwhile is replaced by a fresh one.
  base::Error PostTask(const base::Value& groupID, TaskRecPtr rec);
  base::Error PostTaskArgs(const base::Value& groupID, std::function<void(MultiGroupTaskRec&)> cb,
                           std::vector<base::Value> args = {});

  // --- running ---
  void Start();
  // Marks the executor stopped and waits until all of its threads have ended. In worker and
  // pool mode every task accepted before runs first, each with err set to kErrWorkStopped
  // (those no thread of ours took run on the caller's thread). No thread of the executor
  // starts after Stop returned.
  void Stop();

  // --- state, read atomically ---
  int32_t isTerminated() const { return isTerminated_.load(); }
  int32_t worker_num() const { return worker_num_.load(); }
  int32_t taskcnt() const { return taskcnt_.load(); }
  int32_t popcnt() const { return popcnt_.load(); }
  int32_t pushfailcnt() const { return pushfailcnt_.load(); }
  int32_t channel_size() const { return channel_size_.load(); }
  int32_t started() const { return started_.load(); }
  int32_t channelPool_newN() const { return channelPool_newN_.load(); }
  int32_t free_channel_flag() const { return free_channel_flag_.load(); }
  // Executor threads running now (workers, dispatcher, channel and pool-task threads).
  int64_t running_threads() const { return closeWg_.Count(); }
  // Thread starts the system refused; the executor goes on with the threads it has.
  int64_t thread_start_failures() const { return threads_.failures(); }
  std::string latestcleanupmsg() const;
  std::string warnmsg() const;
  base::Time last_free_channel_t() const;
  std::shared_ptr<TaskPool> taskPool() const;

  MultiGroupTask();  // use NewMultiGroupTask
  ~MultiGroupTask();
  MultiGroupTask(const MultiGroupTask&) = delete;
  MultiGroupTask& operator=(const MultiGroupTask&) = delete;

 private:
  friend class MultiGroupTaskTestPeer;
  using Channel = multi_group_task_channel;

  // What the map holds: the channel and the generation it had when stored.
  struct ChannelRef {
    Channel* ch = nullptr;
    uint32_t gen = 0;
    friend bool operator==(const ChannelRef&, const ChannelRef&) = default;
  };
  using ChannelQueue = syncx::BoundedQueue<Channel*>;
  // A walker's copy of the map, taken again only when the map has changed.
  struct ChannelSnapshot {
    const MultiGroupTask* owner = nullptr;
    uint64_t version = 0;
    std::vector<ChannelRef> refs;
    size_t next_start = 0;
  };

  base::Error postTask(const base::Value& groupID, TaskRecPtr rec, bool capture_stack);
  // The group's live channel, stored fresh from the pool when there is none.
  ChannelRef channelFor(const base::Value& groupID);
  Channel* onNewChannel();
  void releaseChannel(Channel& ch);
  void refreshSnapshot(ChannelSnapshot& snap) const;
  // Deletes the key while it still holds `ref`; false when it does not.
  bool removeChannel(const base::Value& key, const ChannelRef& ref);
  void requestGrow(Channel& ch);

  // worker mode
  bool checkGrowWork();
  void doWorker();
  bool tryRetireWorker();
  Channel* PickChannel();
  // scan mode
  void startScan();
  void scanDispatcher();
  void innerDoWork(Channel& ch);
  // pool mode
  void startPool();
  void poolDispatcher(const std::shared_ptr<ChannelQueue>& q,
                      const std::shared_ptr<TaskPool>& pool);
  void poolRun(const TaskWorker& worker, Channel& ch);
  // The dispatcher's way out: closes the pool and lets posts still in flight announce.
  void endPool(ChannelQueue& q, TaskPool& pool);
  // Stop: runs what is still queued once every thread has ended.
  void drainAfterStop();
  // After a release: claims and drains the channel again while tasks are queued.
  void recheckAfterRelease(Channel& ch);

  void doChannelWork(Channel& ch);
  void doIdle();
  void cleanup(double timeout_secs);
  void doFatalCb(Channel& ch, const base::Error& err);

  // Idle waits that end early on new work.
  void wakeOne();
  void wakeAll();
  void waitWork(uint64_t seen);
  void passWakeOn(const Channel& claimed);
  std::chrono::nanoseconds idleWait() const {
    return std::chrono::nanoseconds(idle_wait_ns_.load());
  }

  std::atomic<int32_t> isTerminated_{0};
  std::atomic<int32_t> worker_num_{0};
  std::atomic<int32_t> taskcnt_{0};
  std::atomic<int32_t> popcnt_{0};
  std::atomic<int32_t> pushfailcnt_{0};
  std::atomic<int32_t> free_channel_flag_{0};
  std::atomic<int32_t> channel_size_{0};
  std::atomic<int32_t> started_{0};
  std::atomic<int32_t> channelPool_newN_{0};
  std::atomic<int32_t> posting_{0};  // posts past their stop check and not yet queued
  std::atomic<int64_t> idle_wait_ns_{100'000'000};
  std::atomic<int64_t> last_free_channel_ns_{INT64_MIN};  // written under free_channel_flag_
  std::atomic<uint64_t> map_version_{1};                  // bumped by every map change

  syncx::WaitGroup closeWg_;
  ValueMap<ChannelRef> channelMap_;
  ValueMap<int32_t> config_channel_max_work_num_;
  syncx::ObjectPool<Channel> channelPool_;

  mutable std::mutex pool_mu_;
  std::shared_ptr<ChannelQueue> postTaskChan_;  // guarded by pool_mu_
  std::shared_ptr<TaskPool> taskPool_;          // guarded by pool_mu_

  mutable std::mutex msg_mu_;
  std::string latestcleanupmsg_;  // guarded by msg_mu_
  std::string warnmsg_;           // guarded by msg_mu_

  std::atomic<uint64_t> work_seq_{0};  // bumped by every wake
  std::atomic<int32_t> sleepers_{0};
  std::atomic<bool> wake_pending_{false};
  std::mutex idle_mu_;
  std::condition_variable idle_cv_;

  ThreadStarter threads_{"MultiGroupTask"};
};

// With the defaults: worker mode, 10 to 128 workers, 4096 tasks per group, clean-up after
// 120 s idle. Nothing runs until Start.
std::shared_ptr<MultiGroupTask> NewMultiGroupTask();

// The process-wide executor (scan mode, at most 128 threads, 8192 tasks per group), created
// and started on first use and never stopped. Throws base::FatalError with
// kDefaultWorkersError when it cannot be had.
MultiGroupTask& DefaultWorkers();
// True when the process-wide executor exists; the first caller creates it, a caller that
// loses the race waits for it 100 ms at most.
bool checkDefaultWorkers();

}  // namespace tasks
