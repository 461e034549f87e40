#include "sync/sync_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace syncx {

// Looks inside a map, so tests can tell which path (snapshot, dirty map, promotion) ran.
class SyncMapTestPeer {
 public:
  static bool Amended(SyncMap& m) { return m.loadReadOnly()->amended; }
  static bool HasDirty(SyncMap& m) {
    std::lock_guard<std::mutex> lock(m.mu_);
    return m.dirty_ != nullptr;
  }
  static size_t DirtyLen(SyncMap& m) {
    std::lock_guard<std::mutex> lock(m.mu_);
    return m.dirty_ == nullptr ? 0 : m.dirty_->size();
  }
  static bool InSnapshot(SyncMap& m, const base::Value& key) {
    return SyncMap::Find(*m.loadReadOnly()->m, key) != nullptr;
  }
  static bool IsExpunged(SyncMap& m, const base::Value& key) {
    SyncMap::EntryPtr e = SyncMap::Find(*m.loadReadOnly()->m, key);
    return e != nullptr && e->p.load() == SyncMap::Expunged();
  }
  static SyncMap& Groups(GSyncMap& g) { return g.groups_; }
};

namespace {

using Peer = SyncMapTestPeer;

// Promotes the dirty map through misses: loads of an absent key each count one.
void PromoteByMisses(SyncMap& m) {
  for (int i = 0; i < 1000 && Peer::Amended(m); ++i) (void)m.Load("no such key");
}

TEST(SyncMapTest, LoadAndDeleteReturnsTheValueOnce) {
  SyncMap m;
  EXPECT_EQ(m.LoadAndDelete("a"), std::make_pair(base::Value(), false)) << "absent key";
  m.Store("a", 1);
  EXPECT_EQ(m.LoadAndDelete("a"), std::make_pair(base::Value(1), true));
  EXPECT_EQ(m.LoadAndDelete("a"), std::make_pair(base::Value(), false)) << "second call";
  EXPECT_FALSE(m.Load("a").second);
}

TEST(SyncMapTest, StoredEmptyValueIsPresentUnlikeADeletedOne) {
  SyncMap m;
  m.Store("k", base::Value());
  EXPECT_EQ(m.Load("k"), std::make_pair(base::Value(), true));
  EXPECT_EQ(SyncMapLength(m), 1);
  m.Remove("k");
  EXPECT_EQ(m.Load("k"), std::make_pair(base::Value(), false));
  EXPECT_EQ(SyncMapLength(m), 0);
}

TEST(SyncMapTest, KeysOfDifferentKindsAreDifferentKeys) {
  SyncMap m;
  m.Store(int32_t{1}, "int32");
  m.Store(int64_t{1}, "int64");
  m.Store("1", "text");
  EXPECT_EQ(m.Load(int32_t{1}).first, base::Value("int32"));
  EXPECT_EQ(m.Load(int64_t{1}).first, base::Value("int64"));
  EXPECT_EQ(m.Load("1").first, base::Value("text"));
  EXPECT_FALSE(m.Load(uint32_t{1}).second);
}

// Scripts of operations, each checking what a reader sees and, where it matters, which
// part of the map holds the key.
TEST(SyncMapTest, StoreDeleteAndStoreAgainAcrossPromotions) {
  enum Op { kStore, kDelete, kLoad, kRange, kMisses, kExpectExpunged, kExpectInSnapshot };
  struct Step {
    Op op;
    const char* key = "k";
    int value = 0;  // kStore: stored; kLoad / kDelete: expected, when `present`
    bool present = true;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"deleted from the dirty map, stored again",
       {{kStore, "k", 1},
        {kDelete, "k", 1},
        {kLoad, "k", 0, false},
        {kStore, "k", 2},
        {kLoad, "k", 2}}},
      {"deleted from the dirty map, promoted, stored again",
       {{kStore, "k", 1},
        {kDelete, "k", 1},
        {kMisses},
        {kLoad, "k", 0, false},
        {kStore, "k", 2},
        {kMisses},
        {kExpectInSnapshot},
        {kLoad, "k", 2}}},
      {"deleted in the snapshot, overwritten without the lock",
       {{kStore, "k", 1},
        {kMisses},
        {kExpectInSnapshot},
        {kDelete, "k", 1},
        {kLoad, "k", 0, false},
        {kStore, "k", 2},
        {kLoad, "k", 2}}},
      {"expunged by a new key, then stored again",
       {{kStore, "k", 1},
        {kMisses},
        {kDelete, "k", 1},
        {kStore, "other", 9},
        {kExpectExpunged},
        {kLoad, "k", 0, false},
        {kStore, "k", 3},
        {kLoad, "k", 3},
        {kMisses},
        {kExpectInSnapshot},
        {kLoad, "k", 3},
        {kLoad, "other", 9}}},
      {"expunged, promoted away, stored again",
       {{kStore, "k", 1},
        {kMisses},
        {kDelete, "k", 1},
        {kStore, "other", 9},
        {kExpectExpunged},
        {kRange},
        {kExpectInSnapshot, "k", 0, false},
        {kLoad, "k", 0, false},
        {kStore, "k", 4},
        {kRange},
        {kLoad, "k", 4}}},
      {"overwrite of a snapshot key",
       {{kStore, "k", 1}, {kRange}, {kStore, "k", 2}, {kLoad, "k", 2}, {kDelete, "k", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncMap m;
    int n = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      switch (s.op) {
        case kStore:
          m.Store(s.key, s.value);
          break;
        case kDelete:
          EXPECT_EQ(m.LoadAndDelete(s.key), s.present ? std::make_pair(base::Value(s.value), true)
                                                      : std::make_pair(base::Value(), false));
          break;
        case kLoad:
          EXPECT_EQ(m.Load(s.key), s.present ? std::make_pair(base::Value(s.value), true)
                                             : std::make_pair(base::Value(), false));
          break;
        case kRange:
          (void)SyncMapLength(m);
          EXPECT_FALSE(Peer::Amended(m)) << "a walk promotes the dirty map";
          break;
        case kMisses:
          PromoteByMisses(m);
          ASSERT_FALSE(Peer::Amended(m));
          EXPECT_FALSE(Peer::HasDirty(m));
          break;
        case kExpectExpunged:
          EXPECT_TRUE(Peer::IsExpunged(m, s.key));
          break;
        case kExpectInSnapshot:
          EXPECT_EQ(Peer::InSnapshot(m, s.key), s.present);
          break;
      }
    }
  }
}

TEST(SyncMapTest, NewKeysGoToTheDirtyMapAndArePromotedAfterAsManyMisses) {
  SyncMap m;
  m.Store("a", 1);
  PromoteByMisses(m);
  ASSERT_TRUE(Peer::InSnapshot(m, "a"));

  m.Store("b", 2);
  m.Store("c", 3);
  EXPECT_TRUE(Peer::Amended(m));
  EXPECT_FALSE(Peer::InSnapshot(m, "b"));
  // The dirty map copies the snapshot's live entries: a, b, c.
  ASSERT_EQ(Peer::DirtyLen(m), 3u);

  EXPECT_EQ(m.Load("a").first, base::Value(1)) << "a snapshot hit is no miss";
  EXPECT_EQ(m.Load("b").first, base::Value(2));
  EXPECT_EQ(m.Load("c").first, base::Value(3));
  EXPECT_TRUE(Peer::Amended(m)) << "two misses, three keys";
  EXPECT_FALSE(m.Load("d").second);
  EXPECT_FALSE(Peer::Amended(m)) << "the third miss promotes";
  EXPECT_FALSE(Peer::HasDirty(m));
  for (const char* k : {"a", "b", "c"}) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(Peer::InSnapshot(m, k));
  }
}

TEST(SyncMapTest, LoadOrStoreKeepsTheFirstValue) {
  struct Case {
    const char* name;
    bool promote_first;  // key settled in the snapshot before the second call
    bool delete_between;
    base::Value want_second;
    bool want_loaded;
  };
  const Case cases[] = {
      {"in the dirty map", false, false, 1, true},
      {"in the snapshot", true, false, 1, true},
      {"deleted in the dirty map", false, true, 2, false},
      {"deleted in the snapshot", true, true, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncMap m;
    EXPECT_EQ(m.LoadOrStore("k", 1), std::make_pair(base::Value(1), false));
    if (c.promote_first) PromoteByMisses(m);
    if (c.delete_between) m.Remove("k");
    EXPECT_EQ(m.LoadOrStore("k", 2), std::make_pair(c.want_second, c.want_loaded));
    EXPECT_EQ(m.Load("k").first, c.want_second);
  }
}

TEST(SyncMapTest, LoadOrStoreRevivesAnExpungedKey) {
  SyncMap m;
  m.Store("k", 1);
  PromoteByMisses(m);
  m.Remove("k");
  m.Store("other", 0);
  ASSERT_TRUE(Peer::IsExpunged(m, "k"));
  EXPECT_EQ(m.LoadOrStore("k", 5), std::make_pair(base::Value(5), false));
  PromoteByMisses(m);
  EXPECT_EQ(m.Load("k").first, base::Value(5)) << "it went into the dirty map too";
}

TEST(SyncMapTest, RangeVisitsEveryLiveEntryOnceAndStopsOnFalse) {
  SyncMap m;
  for (int i = 0; i < 5; ++i) m.Store(i, i * 10);
  PromoteByMisses(m);
  m.Store(5, 50);  // only in the dirty map
  m.Remove(2);
  std::map<int64_t, int64_t> seen;
  m.Range([&](const base::Value& k, const base::Value& v) {
    EXPECT_TRUE(seen.emplace(k.AsInt(), v.AsInt()).second) << "visited twice: " << k.String();
    return true;
  });
  EXPECT_EQ(seen, (std::map<int64_t, int64_t>{{0, 0}, {1, 10}, {3, 30}, {4, 40}, {5, 50}}));

  int calls = 0;
  m.Range([&](const base::Value&, const base::Value&) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

TEST(SyncMapTest, RangeFunctionMayUseTheMap) {
  SyncMap m;
  m.Store("a", 1);
  m.Store("b", 2);
  m.Range([&](const base::Value& k, const base::Value&) {
    m.Remove(k);
    m.Store(k.AsString() + "2", 0);
    return true;
  });
  EXPECT_FALSE(m.Load("a").second);
  EXPECT_FALSE(m.Load("b").second);
  EXPECT_TRUE(m.Load("a2").second);
  EXPECT_TRUE(m.Load("b2").second);
}

TEST(SyncMapTest, LengthCountsLiveEntries) {
  SyncMap m;
  EXPECT_EQ(SyncMapLength(m), 0);
  for (int i = 0; i < 10; ++i) m.Store(i, i);
  EXPECT_EQ(SyncMapLength(m), 10);
  m.Remove(3);
  m.Remove(3);
  m.Remove(42);
  EXPECT_EQ(SyncMapLength(m), 9);
  m.Store(3, 3);
  EXPECT_EQ(SyncMapLength(m), 10);
}

// Each writer owns its keys and stores rising values; readers must never see a value go
// back, and in the end every key holds its writer's last value. Deleters race with
// LoadAndDelete on a key set of their own: each stored value is taken exactly once.
TEST(SyncMapTest, ConcurrentReadersWritersAndDeleters) {
  constexpr int kWriters = 3;
  constexpr int kKeysPerWriter = 8;
  constexpr int kRounds = 300;
  constexpr int kReaders = 3;
  constexpr int kTakers = 3;
  SyncMap m;
  std::atomic<bool> done{false};
  std::atomic<int> taken{0};
  std::atomic<int> stored_for_taking{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&m, &stored_for_taking, w] {
      for (int r = 1; r <= kRounds; ++r) {
        for (int k = 0; k < kKeysPerWriter; ++k) m.Store(w * 100 + k, r);
        // A fresh key every round for the takers: forces dirty maps and promotions.
        m.Store("take-" + std::to_string(w) + "-" + std::to_string(r), r);
        stored_for_taking.fetch_add(1);
      }
    });
  }
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&m, &done] {
      std::map<int, int64_t> last;
      while (!done.load()) {
        for (int w = 0; w < kWriters; ++w) {
          for (int k = 0; k < kKeysPerWriter; ++k) {
            auto [v, ok] = m.Load(w * 100 + k);
            if (!ok) continue;
            int64_t& prev = last[w * 100 + k];
            EXPECT_GE(v.AsInt(), prev);
            prev = v.AsInt();
          }
        }
        (void)SyncMapLength(m);
      }
    });
  }
  std::vector<std::thread> takers;
  for (int i = 0; i < kTakers; ++i) {
    takers.emplace_back([&m, &done, &taken] {
      auto sweep = [&] {
        for (int w = 0; w < kWriters; ++w) {
          for (int r = 1; r <= kRounds; ++r) {
            if (m.LoadAndDelete("take-" + std::to_string(w) + "-" + std::to_string(r)).second) {
              taken.fetch_add(1);
            }
          }
        }
      };
      while (!done.load()) sweep();
      sweep();
    });
  }
  for (auto& t : threads) t.join();
  done.store(true);
  for (auto& t : readers) t.join();
  for (auto& t : takers) t.join();

  EXPECT_EQ(taken.load(), stored_for_taking.load()) << "each stored value taken exactly once";
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeysPerWriter; ++k) {
      EXPECT_EQ(m.Load(w * 100 + k), std::make_pair(base::Value(kRounds), true));
    }
  }
  EXPECT_EQ(SyncMapLength(m), kWriters * kKeysPerWriter);
}

TEST(SyncMapTest, ConcurrentLoadOrStoreAgreesOnOneValue) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    SyncMap m;
    m.Store("settled", 0);  // some rounds meet a snapshot, some a dirty map
    if (round % 2 == 0) PromoteByMisses(m);
    std::atomic<int> go{0};
    std::vector<base::Value> got(kThreads);
    std::vector<int> loaded(kThreads);  // not vector<bool>: its bits share words
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        go.fetch_add(1);
        while (go.load() < kThreads) std::this_thread::yield();
        auto [v, l] = m.LoadOrStore("k", i);
        got[i] = v;
        loaded[i] = l ? 1 : 0;
      });
    }
    for (auto& t : threads) t.join();
    int stores = 0;
    for (int i = 0; i < kThreads; ++i) {
      EXPECT_EQ(got[i], got[0]);
      if (!loaded[i]) ++stores;
    }
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(m.Load("k").first, got[0]);
  }
}

TEST(GSyncMapTest, CheckGetGroupMakesAGroupOnceAndReturnsItAfterwards) {
  GSyncMap g;
  std::shared_ptr<GSyncMapGroup> a = g.CheckGetGroup("plugs");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(g.CheckGetGroup("plugs"), a);
  EXPECT_NE(g.CheckGetGroup("other"), a);
  a->storeMap.Store("x", 1);
  EXPECT_EQ(g.CheckGetGroup("plugs")->Get("x"), base::Value(1));
  EXPECT_EQ(a->Get("absent"), base::Value());
}

TEST(GSyncMapTest, RacingCallersGetTheSameGroup) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    GSyncMap g;
    std::atomic<int> go{0};
    std::vector<std::shared_ptr<GSyncMapGroup>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        go.fetch_add(1);
        while (go.load() < kThreads) std::this_thread::yield();
        got[i] = g.CheckGetGroup("new-group");
      });
    }
    for (auto& t : threads) t.join();
    std::set<GSyncMapGroup*> distinct;
    for (const auto& p : got) distinct.insert(p.get());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_NE(*distinct.begin(), nullptr);
    EXPECT_EQ(g.CheckGetGroup("new-group"), got[0]);
  }
}

TEST(GSyncMapTest, AValueOfAnotherKindUnderTheKeyIsFatal) {
  GSyncMap g;
  Peer::Groups(g).Store("bad", 42);
  EXPECT_THROW((void)g.CheckGetGroup("bad"), base::FatalError);
}

TEST(GSyncMapTest, TheProcessWideGroupMapIsOne) {
  EXPECT_EQ(&GlobalGroupMap(), &GlobalGroupMap());
  EXPECT_EQ(GlobalGroupMap().CheckGetGroup("sync-map-test"),
            GlobalGroupMap().CheckGetGroup("sync-map-test"));
}

TEST(FindObjPojoByGroupTest, FindsRecordsByIdAndRejectsOtherValues) {
  GSyncMapGroup group;
  auto obj = std::make_shared<int>(7);
  auto pojo = std::make_shared<ObjPojo>();
  pojo->id = "tcp-1";
  pojo->objtype = "net.tcpsvr";
  pojo->obj = base::Value::Object(obj);
  pojo->Tag = 3;
  group.storeMap.Store("tcp-1", base::Value::Object(pojo));
  group.storeMap.Store("not-a-pojo", "text");

  EXPECT_EQ(FindObjPojoByGroup(group, "absent"), nullptr);
  std::shared_ptr<ObjPojo> found = FindObjPojoByGroup(group, "tcp-1");
  ASSERT_EQ(found, pojo);
  EXPECT_EQ(found->GetObject(), base::Value::Object(obj));
  EXPECT_THROW((void)FindObjPojoByGroup(group, "not-a-pojo"), base::FatalError);
}

}  // namespace
}  // namespace syncx
