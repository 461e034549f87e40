// QueueTask, a queue with workers that the network and database services make at
// start-up: here only its construction and its status text. Beside it the Workers record,
// of which only Close belongs to this program.
//
//   auto q = tasks::NewQueueTaskFunc();
//   std::string status = q->String();  // {"max_size":1024,"remain":0,"worknum":0}
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/time.h"
#include "base/value.h"
#include "sync/sync_queue.h"
#include "sync/wait_group.h"
#include "tasks/monitor_speed_rec.h"

namespace tasks {

// Shared between threads: the counters are atomics, dataQueue is locked; set the callbacks
// and the settings before sharing.
struct QueueTask {
  std::atomic<int32_t> worker_num{0};
  std::atomic<int32_t> min_work_cnt{0};
  std::atomic<int32_t> max_work_cnt{0};
  std::atomic<int32_t> push_fail_cnt{0};
  std::atomic<int32_t> grow_worker_if_task_num{0};
  std::atomic<uint8_t> isTerminated{0};
  std::function<void(const base::Value& task)> ontaskcb;
  std::function<void(const base::Value& task)> on_work_task_cb;
  std::function<void()> on_idle_cb;
  base::Duration interval_idle_sleep = 0;
  std::function<void()> onIntervalCb;
  syncx::SyncQueue<base::Value> dataQueue;
  syncx::WaitGroup closeWg;
  int64_t max_queue_size = 0;
  std::string Id;
  std::shared_ptr<MonitorSpeedNTimeRec> monitor_pop;
  std::shared_ptr<MonitorSpeedNTimeRec> monitor_push;

  // One JSON line: max_size, remain, worknum, then push_fail_cnt when above 0, then pop
  // and push ("<speed>(s) <count>") for the counters that exist.
  std::string String() const;
};

// A queue of 1024 tasks at most, growing a worker per queued task, idle sleeps of 100 ms;
// no thread is started.
std::shared_ptr<QueueTask> NewQueueTaskFunc();

// Shared between threads: the flags and counts are atomics; set OnWork before sharing.
struct Workers {
  std::atomic<int32_t> closeflag{0};
  std::atomic<int32_t> configflag{0};
  std::atomic<int32_t> worker_n{0};
  int64_t worker_max = 0;
  int64_t worker_min = 0;
  base::Time lastIdleT;
  std::function<bool()> OnWork;

  void Close() { closeflag.store(1); }
};

}  // namespace tasks
