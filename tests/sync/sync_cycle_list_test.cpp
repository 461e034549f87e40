#include "sync/sync_cycle_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace syncx {
namespace {

using Trace = SyncCycleList<int, std::string>;

std::vector<int> Ids(const Trace& l) {
  std::vector<int> ids;
  l.Range([&](int id, const std::string&) {
    ids.push_back(id);
    return true;
  });
  return ids;
}

TEST(SyncCycleListTest, DropsTheOldestEntriesPastItsLimit) {
  struct Case {
    const char* name;
    int32_t max_size;
    int pushes;
    int first_kept;
    std::vector<int> removed;
  };
  const Case cases[] = {
      {"one over the limit", 20, 21, 1, {0}},    {"three over the limit", 20, 23, 3, {0, 1, 2}},
      {"at the limit", 20, 20, 0, {}},           {"no limit", 0, 1500, 0, {}},
      {"negative is no limit", -1, 1500, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trace l;
    l.ConfigMaxSize(c.max_size);
    std::vector<int> removed;
    l.OnRemoveEvent = [&](int id, const std::string& text) {
      EXPECT_EQ(text, "push " + std::to_string(id)) << "the entry's own arguments";
      removed.push_back(id);
    };
    for (int i = 0; i < c.pushes; ++i) l.Push(i, "push " + std::to_string(i));
    EXPECT_EQ(removed, c.removed);
    std::vector<int> want;
    for (int i = c.first_kept; i < c.pushes; ++i) want.push_back(i);
    EXPECT_EQ(Ids(l), want);
  }
}

TEST(SyncCycleListTest, DefaultLimitIs1024) {
  SyncCycleList<int> l;
  for (int i = 0; i < 1030; ++i) l.Push(i);
  EXPECT_EQ(l.Count(), 1024);
}

TEST(SyncCycleListTest, RangeCountsCallsUpToTheFirstFalse) {
  struct Case {
    const char* name;
    int entries;
    int false_at;  // 1-based call that returns false; 0 = never
    int want;
  };
  const Case cases[] = {
      {"empty list", 0, 0, 0},
      {"false on the third", 5, 3, 3},
      {"false on the first", 5, 1, 1},
      {"never false", 5, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncCycleList<int> l;
    for (int i = 0; i < c.entries; ++i) l.Push(i);
    int calls = 0;
    const int got = l.Range([&](int v) {
      EXPECT_EQ(v, calls) << "oldest first";
      ++calls;
      return calls != c.false_at;
    });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(calls, c.want);
  }
}

TEST(SyncCycleListTest, RemoveFirstHandsBackTheOldestEntry) {
  Trace l;
  EXPECT_FALSE(l.RemoveFirst().has_value());
  l.Push(1, "a");
  l.Push(2, "b");
  auto e = l.RemoveFirst();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, std::make_tuple(1, std::string("a")));
  EXPECT_EQ(Ids(l), std::vector<int>{2});
}

TEST(SyncCycleListTest, CallbacksMayUseTheSameList) {
  SyncCycleList<int> l;
  l.ConfigMaxSize(2);
  std::vector<int> seen_in_callback;
  l.OnRemoveEvent = [&](int) {
    l.Range([&](int v) {
      seen_in_callback.push_back(v);
      return true;
    });
  };
  l.Push(1);
  l.Push(2);
  l.Push(3);  // drops 1; the callback walks what is left
  EXPECT_EQ(seen_in_callback, (std::vector<int>{2, 3}));

  l.ConfigMaxSize(0);
  const int calls = l.Range([&](int v) {
    if (v == 2) l.Push(4);
    return true;
  });
  EXPECT_EQ(calls, 2) << "a push from Range is not seen by that Range";
  EXPECT_EQ(l.Count(), 3);
}

}  // namespace
}  // namespace syncx
