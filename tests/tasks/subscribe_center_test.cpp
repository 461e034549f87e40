#include "tasks/subscribe_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/sprintf.h"
#include "sync/sync_map.h"
#include "tasks/multi_group_task.h"

namespace tasks {
namespace {

struct Subscriber {};

base::Value NewSubscriber() {
  return base::Value::Object(std::make_shared<Subscriber>());
}

// A center whose "t" topic holds `subscribers`, with the OnUnSubChannel calls recorded.
struct Fixture {
  std::shared_ptr<SubscribeCenter> center = NewSubscribeCenter();
  std::vector<std::pair<std::string, int>> calls;

  explicit Fixture(const std::vector<base::Value>& subscribers) {
    center->OnUnSubChannel = [this](const std::string& topic, int n) {
      calls.emplace_back(topic, n);
    };
    if (subscribers.empty()) return;
    auto ch = center->checkGetChannel("t", true);
    for (const auto& s : subscribers) ch->listMap.Store(s, "subscription");
  }
};

TEST(SubscribeCenterTest, NewCenterRunsOnTheDefaultExecutor) {
  std::shared_ptr<SubscribeCenter> a = NewSubscribeCenter();
  std::shared_ptr<SubscribeCenter> b = NewSubscribeCenter();
  ASSERT_NE(a->task, nullptr);
  EXPECT_EQ(a->task, &DefaultWorkers());
  EXPECT_EQ(b->task, a->task) << "two centers share one executor";
  EXPECT_EQ(a->task->workType.load(), kWorkTypeScan);
  EXPECT_EQ(a->task->started(), 1);

  EXPECT_FALSE(a->asynExec);
  EXPECT_EQ(a->DispMode.load(), 0);
  EXPECT_EQ(a->AllTopicDispFlag, 1);
  ASSERT_NE(a->allTopic, nullptr);
  EXPECT_EQ(a->allTopic->id, "allTopic");
  EXPECT_EQ(a->allTopic->owner, a.get());
  EXPECT_NE(a->allTopic->popMonitor, nullptr);
  EXPECT_NE(a->allTopic->pushMonitor, nullptr);
  EXPECT_NE(a->allTopic->popMonitor, a->allTopic->pushMonitor);
  EXPECT_NE(a->Monitor_Exec, nullptr);
  EXPECT_NE(a->Monitor_Push, nullptr);
  EXPECT_EQ(syncx::SyncMapLength(a->listMap), 0) << "the catch-all topic is not in the map";

  a->ConfigDispMode(1);
  EXPECT_EQ(a->DispMode.load(), 1);
}

TEST(SubscribeCenterTest, CheckGetChannelCreatesOnlyWhenAsked) {
  Fixture f({});
  EXPECT_EQ(f.center->checkGetChannel("t", false), nullptr);
  EXPECT_EQ(syncx::SyncMapLength(f.center->listMap), 0);

  std::shared_ptr<subscribeChannel> ch = f.center->checkGetChannel("t", true);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->id, "t");
  EXPECT_EQ(ch->owner, f.center.get());
  EXPECT_NE(ch->popMonitor, nullptr);
  EXPECT_NE(ch->pushMonitor, nullptr);
  EXPECT_EQ(f.center->checkGetChannel("t", false), ch);
  EXPECT_EQ(f.center->checkGetChannel("t", true), ch);
  EXPECT_EQ(syncx::SyncMapLength(f.center->listMap), 1);
}

TEST(SubscribeCenterTest, RacingCreatorsShareOneTopic) {
  constexpr int kThreads = 8;
  auto center = NewSubscribeCenter();
  std::atomic<int> go{0};
  std::vector<std::shared_ptr<subscribeChannel>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      go.fetch_add(1);
      while (go.load() < kThreads) std::this_thread::yield();
      got[i] = center->checkGetChannel("race", true);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& ch : got) EXPECT_EQ(ch, got[0]);
  EXPECT_EQ(center->checkGetChannel("race", false), got[0]);
}

TEST(SubscribeCenterTest, AnotherKindOfValueUnderATopicIsFatal) {
  auto center = NewSubscribeCenter();
  center->listMap.Store("bad", 42);
  EXPECT_THROW((void)center->checkGetChannel("bad", false), base::FatalError);
}

TEST(SubscribeCenterTest, UnsubscribeChannel) {
  const base::Value s1 = NewSubscriber();
  const base::Value s2 = NewSubscriber();
  const base::Value s3 = NewSubscriber();
  struct Case {
    const char* name;
    std::vector<base::Value> subscribers;  // of topic "t"; none: the topic is never made
    std::string topic;
    base::Value leaving;
    bool want;
    std::vector<std::pair<std::string, int>> want_calls;
  };
  const Case cases[] = {
      {"topic never made", {}, "t", s1, false, {}},
      {"other topic", {s1}, "u", s1, false, {}},
      {"not a subscriber", {s1}, "t", s2, false, {}},
      {"only subscriber", {s1}, "t", s1, true, {{"t", 0}}},
      {"one of three", {s1, s2, s3}, "t", s2, true, {{"t", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.subscribers);
    EXPECT_EQ(f.center->UnsubscribeChannel(c.topic, c.leaving), c.want);
    EXPECT_EQ(f.calls, c.want_calls);
    EXPECT_EQ(syncx::SyncMapLength(f.center->listMap), c.subscribers.empty() ? 0 : 1)
        << "no topic is made by leaving one";
  }
}

TEST(SubscribeCenterTest, LeavingTwiceSucceedsOnce) {
  const base::Value s = NewSubscriber();
  Fixture f({s});
  EXPECT_TRUE(f.center->UnsubscribeChannel("t", s));
  EXPECT_FALSE(f.center->UnsubscribeChannel("t", s));
  EXPECT_EQ(f.calls, (std::vector<std::pair<std::string, int>>{{"t", 0}}));
}

TEST(SubscribeCenterTest, LeavingWithoutAHookStillRemoves) {
  const base::Value s = NewSubscriber();
  auto center = NewSubscribeCenter();
  center->checkGetChannel("t", true)->listMap.Store(s, 1);
  EXPECT_TRUE(center->UnsubscribeChannel("t", s));
  EXPECT_EQ(syncx::SyncMapLength(center->checkGetChannel("t", false)->listMap), 0);
}

TEST(SubscribeCenterTest, ConcurrentLeavesOfOneSubscriberSucceedOnce) {
  constexpr int kThreads = 8;
  const base::Value s = NewSubscriber();
  auto center = NewSubscribeCenter();
  std::atomic<int> hook_calls{0};
  center->OnUnSubChannel = [&](const std::string&, int) { hook_calls.fetch_add(1); };
  center->checkGetChannel("t", true)->listMap.Store(s, 1);
  std::atomic<int> go{0};
  std::atomic<int> removed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      go.fetch_add(1);
      while (go.load() < kThreads) std::this_thread::yield();
      if (center->UnsubscribeChannel("t", s)) removed.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(removed.load(), 1);
  EXPECT_EQ(hook_calls.load(), 1);
}

TEST(SubscribeCenterTest, StringNamesTheCenterByAddress) {
  auto center = NewSubscribeCenter();
  const std::string want =
      base::Sprintf("SubscribeCenter-%p", static_cast<const void*>(center.get()));
  EXPECT_EQ(center->String(), want);
  EXPECT_EQ(want.rfind("SubscribeCenter-0x", 0), 0u) << want;
}

}  // namespace
}  // namespace tasks
