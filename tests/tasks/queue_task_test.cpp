#include "tasks/queue_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tasks/monitor_speed_rec.h"
#include "tasks/monitor_speed_size_rec.h"

namespace tasks {
namespace {

TEST(QueueTaskTest, StringShowsOptionalPartsOnlyWhenPresent) {
  struct Case {
    const char* name;
    int remain;
    int workers;
    int fails;
    bool pop;
    bool push;
    const char* want;
  };
  const Case cases[] = {
      {"fresh", 0, 0, 0, false, false, R"({"max_size":1024,"remain":0,"worknum":0})"},
      {"queued and working", 3, 2, 0, false, false, R"({"max_size":1024,"remain":3,"worknum":2})"},
      {"with failures", 0, 0, 5, false, false,
       R"({"max_size":1024,"remain":0,"worknum":0,"push_fail_cnt":5})"},
      {"with both counters", 0, 0, 0, true, true,
       R"({"max_size":1024,"remain":0,"worknum":0,"pop":"4(s) 7","push":"4(s) 7"})"},
      {"everything", 1, 1, 2, false, true,
       R"({"max_size":1024,"remain":1,"worknum":1,"push_fail_cnt":2,"push":"4(s) 7"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<QueueTask> q = NewQueueTaskFunc();
    for (int i = 0; i < c.remain; ++i) q->dataQueue.Push(i);
    q->worker_num.store(c.workers);
    q->push_fail_cnt.store(c.fails);
    auto counter = NewMonitorSpeedNTimeRec();
    counter->LastSpeed.store(4);
    counter->CurrN.store(7);
    if (c.pop) q->monitor_pop = counter;
    if (c.push) q->monitor_push = counter;
    EXPECT_EQ(q->String(), c.want);
  }
}

TEST(MonitorResetTest, CountersGoBackToZero) {
  MonitorSpeedSizeRec s;
  s.CurrSize = 1;
  s.LastSize = 2;
  s.LastSpeedSize = 3;
  s.CurrN = 4;
  s.LastN = 5;
  s.LastSpeedN = 6;
  s.Id = "recv";
  s.LastSpeedCalcuInfo = "info";
  s.Reset();
  for (int64_t v : {s.CurrSize.load(), s.LastSize.load(), s.LastSpeedSize.load(), s.CurrN.load(),
                    s.LastN.load(), s.LastSpeedN.load()}) {
    EXPECT_EQ(v, 0);
  }
  EXPECT_EQ(s.Id, "recv") << "texts stay";

  auto n = NewMonitorSpeedNTimeRec();
  n->Delta(9);
  n->LastN = 3;
  n->LastSpeed = 2;
  n->Id = "push";
  ResetMonitor(*n);
  EXPECT_EQ(n->CurrN.load(), 0);
  EXPECT_EQ(n->LastN.load(), 0);
  EXPECT_EQ(n->LastSpeed.load(), 0);
  EXPECT_EQ(n->Id, "push");
}

TEST(WorkersTest, CloseSetsTheCloseFlag) {
  Workers w;
  EXPECT_EQ(w.closeflag.load(), 0);
  w.Close();
  EXPECT_EQ(w.closeflag.load(), 1);
  w.Close();
  EXPECT_EQ(w.closeflag.load(), 1);
}

}  // namespace
}  // namespace tasks
