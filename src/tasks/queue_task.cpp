#include "tasks/queue_task.h"

#include "base/json_builder.h"
#include "base/sprintf.h"

namespace tasks {

std::string QueueTask::String() const {
  base::JSONBuilder b;
  b.ObjectBegin();
  b.AddValues(
      {"max_size", max_queue_size, "remain", dataQueue.Count(), "worknum", worker_num.load()});
  if (const int32_t fails = push_fail_cnt.load(); fails > 0) {
    b.Spliter();
    b.Add("push_fail_cnt", fails);
  }
  auto add_speed = [&b](const char* key, const std::shared_ptr<MonitorSpeedNTimeRec>& m) {
    if (m == nullptr) return;
    b.Spliter();
    b.Add(key, base::Sprintf("%d(s) %d", m->LastSpeed.load(), m->CurrN.load()));
  };
  add_speed("pop", monitor_pop);
  add_speed("push", monitor_push);
  b.ObjectEnd();
  return b.String();
}

std::shared_ptr<QueueTask> NewQueueTaskFunc() {
  auto q = std::make_shared<QueueTask>();
  q->max_queue_size = 1024;
  q->grow_worker_if_task_num.store(1);
  q->interval_idle_sleep = 100 * base::kMillisecond;
  return q;
}

}  // namespace tasks
