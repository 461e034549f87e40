#include "sync/sync_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace syncx {
namespace {

TEST(SyncQueueTest, PopOnAnEmptyQueueGivesNothingAndTheQueueStaysUsable) {
  SyncQueue<int> q;
  EXPECT_FALSE(q.Pop().has_value());
  q.Push(5);
  EXPECT_EQ(q.Count(), 1);
  EXPECT_EQ(q.Pop(), 5);
  EXPECT_FALSE(q.Pop().has_value());
  EXPECT_EQ(q.Count(), 0);
}

TEST(SyncQueueTest, ValuesComeOutInPushOrder) {
  SyncQueue<int> q;
  for (int i = 0; i < 100; ++i) q.Push(i);
  EXPECT_EQ(q.Count(), 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q.Pop(), i);
}

TEST(SyncQueueTest, PopAndResetLetGoOfTheValues) {
  SyncQueue<std::shared_ptr<int>> q;
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  q.Push(a);
  q.Push(b);
  EXPECT_EQ(a.use_count(), 2);
  {
    auto popped = q.Pop();
    ASSERT_TRUE(popped.has_value());
    EXPECT_EQ(*popped, a);
  }
  EXPECT_EQ(a.use_count(), 1) << "the pooled node must not keep the value alive";
  q.Reset();
  EXPECT_EQ(b.use_count(), 1);
  EXPECT_EQ(q.Count(), 0);
  q.Push(a);
  EXPECT_EQ(q.Pop(), a) << "usable after Reset";
}

TEST(SyncQueueTest, EveryPushingThreadsOrderIsKept) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  SyncQueue<std::pair<int, int>> q;
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&q, t] {
      for (int i = 0; i < kPerThread; ++i) q.Push({t, i});
    });
  }
  for (auto& th : pushers) th.join();
  ASSERT_EQ(q.Count(), kThreads * kPerThread);
  std::vector<int> next(kThreads, 0);
  while (auto v = q.Pop()) {
    ASSERT_EQ(v->second, next[static_cast<size_t>(v->first)]) << "thread " << v->first;
    ++next[static_cast<size_t>(v->first)];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[static_cast<size_t>(t)], kPerThread);
}

TEST(SyncQueueTest, ConcurrentPushAndPopDeliverEachValueOnce) {
  constexpr int kValues = 20000;
  SyncQueue<int> q;
  std::vector<int> seen;
  seen.reserve(kValues);
  std::thread consumer([&] {
    while (static_cast<int>(seen.size()) < kValues) {
      if (auto v = q.Pop()) seen.push_back(*v);
    }
  });
  std::thread producer([&] {
    for (int i = 0; i < kValues; ++i) q.Push(i);
  });
  producer.join();
  consumer.join();
  for (int i = 0; i < kValues; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace syncx
