#include "sync/dlinklist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace syncx {
namespace {

using List = DLinklist<std::string>;
using Node = DLinkNode<std::string>;

// A node made by hand, not from the pool.
struct Plain : Node {
  explicit Plain(std::string v) { Value = std::move(v); }
};

TEST(DLinklistTest, StartsWithLinkedSentinelsAndCursorOnHead) {
  List l;
  EXPECT_EQ(l.Count(), 0);
  EXPECT_TRUE(l.List().empty());
  EXPECT_EQ(l.fixedHead()->tag, kHeadSentinelTag);
  EXPECT_EQ(l.fixedTail()->tag, kTailSentinelTag);
  EXPECT_EQ(l.fixedHead()->next, l.fixedTail());
  EXPECT_EQ(l.fixedTail()->pre, l.fixedHead());
  EXPECT_EQ(l.fixedHead()->pre, nullptr);
  EXPECT_EQ(l.fixedTail()->next, nullptr);
  EXPECT_EQ(l.Cursor(), l.fixedHead());
}

TEST(DLinklistTest, AppendKeepsInsertionOrderAndRemoveFirstTakesTheOldest) {
  List l;
  Plain a("a"), b("b"), c("c");
  l.Append(&a);
  l.Append(&b);
  l.Append(&c);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.List(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(a.owner, &l);

  EXPECT_EQ(l.RemoveFirst(), &a);
  EXPECT_EQ(a.pre, nullptr);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(a.owner, &l) << "removal keeps the owner";
  EXPECT_TRUE(l.Remove(&c));
  EXPECT_EQ(l.List(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(l.RemoveFirst(), &b);
  EXPECT_EQ(l.RemoveFirst(), nullptr);
  EXPECT_EQ(l.Count(), 0);
}

TEST(DLinklistTest, RemoveRefusesWhatIsNotOneOfItsDataNodes) {
  // The nodes outlive the lists: a list's destructor unlinks the nodes it still holds.
  Plain kept("kept");
  Plain unlinked("unlinked");
  Plain foreign("foreign");
  List l;
  List other;
  l.Append(&kept);
  other.Append(&foreign);

  struct Case {
    const char* name;
    Node* node;
  };
  const Case cases[] = {
      {"head sentinel", l.fixedHead()},
      {"tail sentinel", l.fixedTail()},
      {"unlinked node", &unlinked},
      {"node of another list", &foreign},
      {"null", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(l.Remove(c.node));
    EXPECT_EQ(l.Count(), 1);
    EXPECT_EQ(l.List(), std::vector<std::string>{"kept"});
    EXPECT_EQ(l.fixedHead()->next, &kept);
    EXPECT_EQ(l.fixedTail()->pre, &kept);
  }
  EXPECT_EQ(other.Count(), 1);

  List empty;
  Plain n("n");
  n.owner = &empty;
  n.pre = n.next = &n;  // looks linked, but the list has no data nodes
  EXPECT_FALSE(empty.Remove(&n));
  EXPECT_EQ(empty.fixedHead()->next, empty.fixedTail());
  n.pre = n.next = nullptr;
}

TEST(DLinklistTest, RemovingTheNodeUnderTheCursorMovesTheCursorOn) {
  List l;
  Plain a("a"), b("b");
  l.Append(&a);
  l.Append(&b);
  EXPECT_EQ(l.MoveNext(), &a);
  ASSERT_TRUE(l.Remove(&a));
  EXPECT_EQ(l.Cursor(), &b);
  ASSERT_TRUE(l.Remove(&b));
  EXPECT_EQ(l.Cursor(), l.fixedTail()) << "last data node under the cursor";
  EXPECT_EQ(l.MoveNext(), l.fixedTail()) << "the cursor stops on the tail";
  l.ResetCursor();
  EXPECT_EQ(l.Cursor(), l.fixedHead());
}

// A value type of its own, so this file alone uses its pool and counts are exact.
struct Probe {
  int v = 0;
};

TEST(NodePoolTest, ReleasingTheSameNodeTwiceReturnsItOnce) {
  auto& pool = NodePool<Probe>();
  DLinkNode<Probe>* n = NewDlinknodeFromPool(Probe{7});
  EXPECT_EQ(n->poolflag.load(), kNodeInUse);
  EXPECT_EQ(n->Value.v, 7);
  const size_t before = pool.FreeCount();
  release2Pool(n);
  release2Pool(n);
  EXPECT_EQ(pool.FreeCount(), before + 1);
  EXPECT_EQ(n->poolflag.load(), kNodeInPool);

  DLinkNode<Probe>* again = NewDlinknodeFromPool(Probe{8});
  EXPECT_EQ(again, n) << "a released node is reused";
  EXPECT_EQ(again->poolflag.load(), kNodeInUse);
  release2Pool(again);
}

TEST(NodePoolTest, ConcurrentReleasesOfOneNodeReturnItOnce) {
  auto& pool = NodePool<Probe>();
  for (int round = 0; round < 200; ++round) {
    DLinkNode<Probe>* n = NewDlinknodeFromPool(Probe{round});
    const size_t before = pool.FreeCount();
    std::thread t1([n] { release2Pool(n); });
    std::thread t2([n] { release2Pool(n); });
    t1.join();
    t2.join();
    ASSERT_EQ(pool.FreeCount(), before + 1) << "round " << round;
  }
}

TEST(NodePoolTest, PlainNodesNeverEnterThePool) {
  auto& pool = NodePool<Probe>();
  // On the heap: the pool would own (and later free) a plain node it wrongly took.
  auto plain = std::make_unique<DLinkNode<Probe>>();
  const size_t before = pool.FreeCount();
  release2Pool(plain.get());
  EXPECT_EQ(pool.FreeCount(), before);
  EXPECT_EQ(plain->poolflag.load(), kNodePlain);
}

TEST(NodePoolTest, AListGivesBackItsPoolNodesWhenItDies) {
  auto& pool = NodePool<Probe>();
  DLinkNode<Probe> plain;
  size_t while_linked = 0;
  {
    DLinklist<Probe> l;
    l.Append(NewDlinknodeFromPool(Probe{1}));
    l.Append(&plain);
    l.Append(NewDlinknodeFromPool(Probe{2}));
    while_linked = pool.FreeCount();
  }
  EXPECT_EQ(pool.FreeCount(), while_linked + 2);
  EXPECT_EQ(plain.next, nullptr) << "plain nodes are unlinked, not pooled";
  DLinkNode<Probe>* a = pool.Get();
  DLinkNode<Probe>* b = pool.Get();
  EXPECT_EQ(a->Value.v, 0) << "values are emptied before release";
  EXPECT_EQ(b->Value.v, 0);
  pool.Put(a);
  pool.Put(b);
}

}  // namespace
}  // namespace syncx
