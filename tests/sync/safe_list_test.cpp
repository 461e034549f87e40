#include "sync/safe_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace syncx {
namespace {

std::vector<int> Walk(const SafeList<int>& l) {
  std::vector<int> out;
  l.ForEach([&](int v) { out.push_back(v); });
  return out;
}

TEST(SafeListTest, ForEachVisitsEntriesInAddOrder) {
  SafeList<int> l;
  EXPECT_TRUE(Walk(l).empty());
  for (int i = 0; i < 5; ++i) l.Add(i);
  EXPECT_EQ(Walk(l), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(l.Count(), 5u);
}

TEST(SafeListTest, AddsFromInsideForEachAreNotSeenByThatWalk) {
  struct Case {
    const char* name;
    size_t capacity;
  };
  // A small capacity makes the adds grow the storage under the running walk.
  const Case cases[] = {{"within capacity", 1024}, {"growing", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SafeList<int> l(c.capacity);
    l.Add(1);
    l.Add(2);
    std::vector<int> seen;
    l.ForEach([&](int v) {
      seen.push_back(v);
      for (int k = 0; k < 5; ++k) l.Add(100 + v);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(l.Count(), 12u);
  }
}

TEST(SafeListTest, WalksDuringConcurrentAddsSeeAConsistentPrefix) {
  constexpr int kValues = 5000;
  SafeList<int> l(4);
  std::atomic<bool> done{false};
  std::thread adder([&] {
    for (int i = 0; i < kValues; ++i) l.Add(i);
    done = true;
  });
  while (!done) {
    const std::vector<int> seen = Walk(l);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int>(i));
  }
  adder.join();
  EXPECT_EQ(Walk(l).size(), static_cast<size_t>(kValues));
}

}  // namespace
}  // namespace syncx
