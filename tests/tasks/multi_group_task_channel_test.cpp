#include "tasks/multi_group_task_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/crash.h"
#include "base/process.h"
#include "base/sprintf.h"
#include "base/time.h"
#include "base/value.h"
#include "tasks/test_support.h"

namespace tasks {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using Channel = multi_group_task_channel;

TaskRecPtr Rec(int n) {
  auto rec = std::make_shared<MultiGroupTaskRec>();
  rec->Args = {n};
  return rec;
}

// A channel as the executor hands it out: fresh from the pool and prepared for `group`.
std::unique_ptr<Channel> Prepared(const base::Value& group, int32_t max_queue = 4096,
                                  int32_t work_max = 1) {
  auto ch = std::make_unique<Channel>(max_queue, base::DebugMode() == 1);
  ch->prepare(group, work_max);
  return ch;
}

TEST(ChannelTest, TasksComeOutInPushOrderAndAreCounted) {
  auto ch = Prepared("A");
  const base::Time before = base::Time::Now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ch->Push(Rec(i)).Ok());
  EXPECT_EQ(ch->queue_size(), 3);
  EXPECT_EQ(ch->push_cnt.load(), 3u);
  EXPECT_EQ(ch->last_push_task()->Args, std::vector<base::Value>{2});
  EXPECT_FALSE(ch->last_push_T().Before(before));
  for (int i = 0; i < 3; ++i) {
    TaskRecPtr rec = ch->Pop();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Args, std::vector<base::Value>{i});
  }
  EXPECT_EQ(ch->Pop(), nullptr);
  EXPECT_EQ(ch->queue_size(), 0);
  EXPECT_FALSE(ch->last_pop_T().IsZero());
}

TEST(ChannelTest, APushPastTheBoundIsRefusedAndRemembered) {
  for (int debug : {0, 1}) {
    SCOPED_TRACE(debug);
    test::ScopedDebugMode mode(debug);
    auto ch = Prepared("A", 2);
    ASSERT_TRUE(ch->Push(Rec(0)).Ok());
    ASSERT_TRUE(ch->Push(Rec(1)).Ok());
    TaskRecPtr third = Rec(2);
    const base::Error err = ch->Push(third);
    EXPECT_EQ(err.Message(), "队列[A]超过堆积数量[2]！");
    EXPECT_EQ(ch->queue_size(), 2);
    EXPECT_EQ(ch->push_err_n.load(), 1);
    EXPECT_EQ(ch->push_cnt.load(), 2u);
    EXPECT_EQ(ch->last_push_fail_task(), third);
    EXPECT_EQ(third->CallStack.empty(), debug == 0) << "debug mode records where it came from";
    ch->Pop();
    EXPECT_TRUE(ch->Push(Rec(3)).Ok()) << "room again once a task was taken";
  }
}

TEST(ChannelTest, TryBeginWorkNeedsAQueuedTaskAndRoomUnderTheLimit) {
  struct Case {
    const char* name;
    int32_t work_max;
    int queued;
    std::vector<bool> claims;  // results of successive tryBeginWork calls
  };
  const Case cases[] = {
      {"nothing queued, nobody holding", 1, 0, {false}},
      {"limit 1", 1, 2, {true, false, false}},
      {"limit 2", 2, 2, {true, true, false}},
      {"no limit", 0, 1, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ch = Prepared("A", 4096, c.work_max);
    for (int i = 0; i < c.queued; ++i) ASSERT_TRUE(ch->Push(Rec(i)).Ok());
    int held = 0;
    for (bool want : c.claims) {
      EXPECT_EQ(ch->tryBeginWork(), want);
      held += want ? 1 : 0;
    }
    EXPECT_EQ(ch->task_current_work_cnt(), held);
  }
}

TEST(ChannelTest, NeedWorkerMeansQueuedAndBelowTheLimit) {
  auto ch = Prepared("A");
  EXPECT_FALSE(ch->needWorker()) << "nothing queued";
  ASSERT_TRUE(ch->Push(Rec(0)).Ok());
  EXPECT_TRUE(ch->needWorker());
  ASSERT_TRUE(ch->tryBeginWork());
  EXPECT_FALSE(ch->needWorker()) << "held up to its limit";
  ch->endWork();
  EXPECT_TRUE(ch->needWorker());
}

TEST(ChannelTest, EndWorkReleasesAndStampsTheLastActivity) {
  auto ch = Prepared("A", 4096, 2);
  ASSERT_TRUE(ch->Push(Rec(0)).Ok());
  ASSERT_TRUE(ch->tryBeginWork());
  ASSERT_TRUE(ch->tryBeginWork());
  ch->set_last_activity(base::Time());
  EXPECT_TRUE(ch->endWork());
  EXPECT_EQ(ch->task_current_work_cnt(), 1);
  EXPECT_TRUE(ch->last_activity().IsZero()) << "still held";
  EXPECT_TRUE(ch->endWork());
  EXPECT_EQ(ch->task_current_work_cnt(), 0);
  EXPECT_FALSE(ch->last_activity().IsZero());
}

TEST(ChannelTest, ReleasingMoreOftenThanClaimingIsReported) {
  {
    test::ScopedDebugMode mode(0);
    auto ch = Prepared("A");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ch->endWork());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[BUG][A]endWork cnt err:-1, (0)\r\n");
    EXPECT_EQ(ch->task_current_work_cnt(), 0);
  }
  {
    test::ScopedDebugMode mode(1);
    auto ch = Prepared("B");
    ASSERT_TRUE(ch->Push(Rec(0)).Ok());
    ASSERT_TRUE(ch->tryBeginWork());
    ch->endWork();
    const uint64_t me = base::TaskThreadId().value;
    testing::internal::CaptureStderr();
    ch->endWork();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string trace = base::Sprintf(
        "+[%d]tryBeginWork :1 (1)\r\n-[%d]endWork : 1 -> 0 (0)\r\n-[%d]endWork : 0 -> -1 (0)\r\n",
        me, me, me);
    EXPECT_EQ(err, "[BUG][B]endWork cnt err:-1, (0), debuginfo \n " + trace + "\r\n");
  }
}

TEST(ChannelTest, TheTraceKeepsTheLastTwentySteps) {
  test::ScopedDebugMode mode(1);
  auto ch = Prepared("A");
  ASSERT_TRUE(ch->Push(Rec(0)).Ok());
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(ch->tryBeginWork());
    ch->endWork();
  }
  ASSERT_NE(ch->entryInfo, nullptr);
  EXPECT_EQ(ch->entryInfo->Count(), 20);
  const uint64_t me = base::TaskThreadId().value;
  EXPECT_THAT(ch->TraceText(), StartsWith(base::Sprintf("+[%d]tryBeginWork :1 (1)\r\n", me)));

  test::ScopedDebugMode off(0);
  EXPECT_EQ(Channel(16, false).TraceText(), "") << "no trace outside debug mode";
}

TEST(ChannelTest, TheCleanUpMarksOnlyAChannelIdleForLongerThanTheTimeout) {
  struct Case {
    const char* name;
    bool queued;
    bool held;
    bool never_active;
    double timeout;
    bool want;
  };
  const Case cases[] = {
      {"idle past the timeout", false, false, false, 1e-9, true},
      {"idle within the timeout", false, false, false, 3600, false},
      {"a task queued", true, false, false, 1e-9, false},
      {"held by a worker", true, true, false, 1e-9, false},
      {"no activity recorded", false, false, true, 1e-9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ch = Prepared("A");
    if (c.queued) {
      ASSERT_TRUE(ch->Push(Rec(0)).Ok());
    }
    if (c.held) {
      ASSERT_TRUE(ch->tryBeginWork());
    }
    if (c.never_active) ch->set_last_activity(base::Time());
    EXPECT_EQ(ch->tryMarkCleanup(c.timeout), c.want);
    EXPECT_EQ(ch->state(), c.want ? 1 : 0);
  }
}

TEST(ChannelTest, AMarkedChannelRefusesPushes) {
  auto ch = Prepared("A");
  ASSERT_TRUE(ch->tryMarkCleanup(1e-9));
  const base::Error err = ch->Push(Rec(0));
  EXPECT_EQ(err.Message(), "队列[A]被标记为不可用,请重新进行压入！");
  EXPECT_EQ(ch->push_err_n.load(), 1);
  EXPECT_EQ(ch->queue_size(), 0);
  EXPECT_FALSE(ch->tryMarkCleanup(1e-9)) << "marked once";
}

TEST(ChannelTest, APushForAnEarlierUseOfTheChannelIsRefused) {
  auto ch = Prepared("A");
  const uint32_t gen_a = ch->generation();
  ASSERT_TRUE(ch->tryMarkCleanup(1e-9));
  ch->prepare("B", 1);  // cleaned up, back from the pool for another group
  EXPECT_NE(ch->generation(), gen_a);
  bool stale = false;
  const base::Error err = ch->pushFor(Rec(0), "A", &gen_a, &stale);
  EXPECT_EQ(err.Message(), "队列[A]被标记为不可用,请重新进行压入！");
  EXPECT_TRUE(stale);
  EXPECT_EQ(ch->queue_size(), 0);
  const uint32_t gen_b = ch->generation();
  EXPECT_TRUE(ch->pushFor(Rec(1), "B", &gen_b, nullptr).Ok());
}

TEST(ChannelTest, AtMostOneWorkerHoldsAChannelWithTheDefaultLimit) {
  auto ch = Prepared("A");
  ASSERT_TRUE(ch->Push(Rec(0)).Ok());
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> claims{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        if (!ch->tryBeginWork()) continue;
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        claims.fetch_add(1);
        inside.fetch_sub(1);
        ch->endWork();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(claims.load(), 0);
  EXPECT_EQ(ch->task_current_work_cnt(), 0);
}

TEST(ChannelTest, IDTextByKindOfId) {
  struct Case {
    const char* name;
    base::Value id;
    std::string want;
  };
  const Case cases[] = {
      {"text", "abc", "abc"},
      {"int", 7, "7"},
      {"int8", int8_t{-8}, "-8"},
      {"int64", int64_t{1} << 40, "1099511627776"},
      {"uint8", uint8_t{8}, "8"},
      {"uint32", uint32_t{32}, "32"},
      {"uint64", uint64_t{64}, "64"},
      {"empty", base::Value(), "NIL"},
      {"float64", 1.5, "1.5"},
      {"float32", 0.25f, "0.25"},
      {"uint16", uint16_t{7}, "uint16:7"},
      {"int16", int16_t{-7}, "int16:-7"},
      {"bool", true, "bool:true"},
      {"long text", std::string(70, 'x'), std::string(64, 'x')},
      {"long text of wide characters", std::string("历") + std::string(70, 'y'),
       std::string("历") + std::string(63, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ch = Prepared(c.id);
    EXPECT_EQ(ch->IDText(), c.want);
  }
}

TEST(ChannelTest, StringIsAOneLineJsonStatus) {
  auto ch = Prepared("Quorvex");
  ASSERT_TRUE(ch->Push(Rec(0)).Ok());
  ASSERT_TRUE(ch->Push(Rec(1)).Ok());
  ASSERT_TRUE(ch->tryBeginWork());
  EXPECT_EQ(
      ch->String(),
      R"({"id":"Quorvex","current-work-n":1,"max-allow-work-n":1,"remain":2,"push-err-n":0})");
  auto long_id = Prepared(std::string(40, 'z'));
  EXPECT_THAT(long_id->String(), StartsWith("{\"id\":\"" + std::string(32, 'z') + "\",\"current"));
  EXPECT_THAT(Prepared(base::Value())->String(), StartsWith(R"({"id":"<nil>",)"));
  EXPECT_THAT(Prepared("")->String(), StartsWith(R"({"current-work-n":0,)")) << "empty id text";
}

}  // namespace
}  // namespace tasks
