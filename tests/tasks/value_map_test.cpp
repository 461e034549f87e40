#include "tasks/value_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/time.h"
#include "base/value.h"
#include "base/value_hash.h"

namespace tasks {
namespace {

struct Tag {};

TEST(ValueHashTest, EqualValuesHashAlike) {
  const auto obj = std::make_shared<Tag>();
  const base::Time t = base::Time::Date(2024, 3, 5, 6, 7, 8, 9, base::Zone::kUTC);
  const std::vector<std::pair<base::Value, base::Value>> pairs = {
      {base::Value(), base::Value()},
      {true, true},
      {int32_t{7}, int32_t{7}},
      {uint16_t{7}, uint16_t{7}},
      {"A", std::string("A")},
      {0.0, -0.0},
      {t, t},
      {base::Value::Object(obj), base::Value::Object(obj)},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a.String());
    ASSERT_EQ(a, b);
    EXPECT_EQ(base::ValueHash()(a), base::ValueHash()(b));
  }
}

TEST(ValueMapTest, KeysOfDifferentKindsAreDifferentKeys) {
  ValueMap<int> m;
  EXPECT_FALSE(m.LoadOrStore(int32_t{1}, 10).second);
  EXPECT_FALSE(m.LoadOrStore(int64_t{1}, 20).second);
  EXPECT_FALSE(m.LoadOrStore("1", 30).second);
  EXPECT_EQ(m.Len(), 3u);
  EXPECT_EQ(m.Load(int64_t{1}), 20);
  EXPECT_FALSE(m.Load(uint8_t{1}).has_value());
}

TEST(ValueMapTest, LoadOrStoreKeepsTheFirstValue) {
  ValueMap<int> m;
  auto [v1, loaded1] = m.LoadOrStore("g", 1);
  auto [v2, loaded2] = m.LoadOrStore("g", 2);
  EXPECT_EQ(v1, 1);
  EXPECT_FALSE(loaded1);
  EXPECT_EQ(v2, 1);
  EXPECT_TRUE(loaded2);
  m.Store("g", 3);
  EXPECT_EQ(m.Load("g"), 3);
}

TEST(ValueMapTest, CompareAndDeleteOnlyRemovesTheExpectedValue) {
  ValueMap<int> m;
  m.Store("g", 1);
  EXPECT_FALSE(m.CompareAndDelete("g", 2));
  EXPECT_FALSE(m.CompareAndDelete("h", 1));
  EXPECT_EQ(m.Len(), 1u);
  EXPECT_TRUE(m.CompareAndDelete("g", 1));
  EXPECT_FALSE(m.Delete("g"));
  EXPECT_EQ(m.Len(), 0u);
}

TEST(ValueMapTest, ConcurrentLoadOrStoreAgreesOnOneValuePerKey) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 500;
  ValueMap<int> m;
  std::vector<std::vector<int>> got(kThreads, std::vector<int>(kKeys));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        got[static_cast<size_t>(t)][static_cast<size_t>(k)] = m.LoadOrStore(k, t).first;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(m.Len(), static_cast<size_t>(kKeys));
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[static_cast<size_t>(t)], got[0]);
  std::vector<int> snap;
  m.Snapshot(snap);
  EXPECT_EQ(snap.size(), static_cast<size_t>(kKeys));
}

}  // namespace
}  // namespace tasks
