#include "sync/object_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace syncx {
namespace {

struct Rec {
  int made_by = 0;
  int uses = 0;
  std::atomic<int> holder{0};
};

TEST(ObjectPoolTest, MakesWithTheFactoryOnlyWhenEmpty) {
  int made = 0;
  ObjectPool<Rec> pool([&] {
    auto r = std::make_unique<Rec>();
    r->made_by = ++made;
    return r;
  });
  Rec* a = pool.Get();
  EXPECT_EQ(a->made_by, 1);
  a->uses = 5;
  pool.Put(a);
  EXPECT_EQ(pool.FreeCount(), 1u);
  Rec* b = pool.Get();
  EXPECT_EQ(b, a) << "reused";
  EXPECT_EQ(b->uses, 5) << "handed back as it was left";
  EXPECT_EQ(made, 1);
  Rec* c = pool.Get();
  EXPECT_EQ(c->made_by, 2);
  pool.Put(b);
  pool.Put(c);
  pool.Put(nullptr);
  EXPECT_EQ(pool.FreeCount(), 2u);
}

TEST(ObjectPoolTest, WithoutAFactoryMakesDefaultObjects) {
  ObjectPool<Rec> pool;
  Rec* r = pool.Get();
  EXPECT_EQ(r->made_by, 0);
  pool.Put(r);
}

TEST(ObjectPoolTest, ConcurrentUsersNeverShareAnObject) {
  ObjectPool<Rec> pool;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 1; t <= kThreads; ++t) {
    threads.emplace_back([&pool, t] {
      for (int i = 0; i < 2000; ++i) {
        Rec* r = pool.Get();
        ASSERT_EQ(r->holder.exchange(t), 0) << "handed out while another thread holds it";
        ++r->uses;
        ASSERT_EQ(r->holder.exchange(0), t);
        pool.Put(r);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(pool.FreeCount(), static_cast<size_t>(kThreads));
  EXPECT_GE(pool.FreeCount(), 1u);
}

}  // namespace
}  // namespace syncx
