// A doubly linked list between two fixed sentinel nodes, with an iteration cursor, and the
// process-wide node pool behind it.
//
// `DLinklist` has no lock: SyncQueue and SyncCycleList wrap it with their own. Data nodes
// come from `NewDlinknodeFromPool` and go back with `release2Pool`, which returns a node at
// most once however often, and from however many threads, it is called.
//
//   syncx::DLinklist<int> l;
//   l.Append(syncx::NewDlinknodeFromPool(7));
//   syncx::release2Pool(l.RemoveFirst());
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sync/object_pool.h"

namespace syncx {

inline constexpr uint8_t kHeadSentinelTag = 255;
inline constexpr uint8_t kTailSentinelTag = 254;

// Values of `DLinkNode::poolflag`.
inline constexpr int32_t kNodePlain = 0;   // not from the pool (sentinels, hand-made nodes)
inline constexpr int32_t kNodeInUse = 1;   // taken from the pool
inline constexpr int32_t kNodeInPool = 2;  // given back, or freshly made by the pool

template <class T>
class DLinklist;

template <class T>
struct DLinkNode {
  uint8_t tag = 0;                // kHeadSentinelTag / kTailSentinelTag on sentinels
  DLinklist<T>* owner = nullptr;  // list it was last appended to; kept after removal
  DLinkNode* pre = nullptr;       // null when unlinked, always null on the head sentinel
  DLinkNode* next = nullptr;      // null when unlinked, always null on the tail sentinel
  T Value{};
  std::atomic<int32_t> poolflag{kNodePlain};
};

// The process-wide pool of nodes of one value type; never destroyed, so nodes released by
// threads that outlive main's statics stay valid.
template <class T>
ObjectPool<DLinkNode<T>>& NodePool() {
  static auto* pool = new ObjectPool<DLinkNode<T>>([] {
    auto node = std::make_unique<DLinkNode<T>>();
    node->poolflag.store(kNodeInPool, std::memory_order_relaxed);
    return node;
  });
  return *pool;
}

// A node from the pool carrying `value`.
template <class T>
DLinkNode<T>* NewDlinknodeFromPool(T value) {
  DLinkNode<T>* node = NodePool<T>().Get();
  node->poolflag.store(kNodeInUse, std::memory_order_relaxed);
  node->Value = std::move(value);
  return node;
}

// Gives a pool node back, only on its in-use -> in-pool transition, so a node is returned
// at most once and plain nodes never enter the pool. The node must be unlinked.
template <class T>
void release2Pool(DLinkNode<T>* node) {
  if (node == nullptr) return;
  int32_t expected = kNodeInUse;
  if (node->poolflag.compare_exchange_strong(expected, kNodeInPool, std::memory_order_acq_rel)) {
    NodePool<T>().Put(node);
  }
}

// Not thread-safe; see the wrappers. Does not own its data nodes, except that nodes from
// the pool still linked when the list dies are emptied and given back.
template <class T>
class DLinklist {
 public:
  using Node = DLinkNode<T>;

  DLinklist() {
    head_.tag = kHeadSentinelTag;
    tail_.tag = kTailSentinelTag;
    head_.next = &tail_;
    tail_.pre = &head_;
    cursor_ = &head_;
  }
  DLinklist(const DLinklist&) = delete;
  DLinklist& operator=(const DLinklist&) = delete;

  ~DLinklist() {
    while (Node* node = RemoveFirst()) {
      if (node->poolflag.load(std::memory_order_relaxed) == kNodeInUse) {
        node->Value = T{};
        release2Pool(node);
      }
    }
  }

  // Links `node` just before the tail sentinel.
  void Append(Node* node) {
    node->pre = tail_.pre;
    node->next = &tail_;
    tail_.pre->next = node;
    tail_.pre = node;
    node->owner = this;
    cnt_.fetch_add(1, std::memory_order_relaxed);
  }

  // Unlinks and returns the first data node; null on an empty list.
  Node* RemoveFirst() {
    if (Count() == 0) return nullptr;
    Node* node = head_.next;
    Remove(node);
    return node;
  }

  // False, changing nothing, for a sentinel, an unlinked node, a node of another list, or
  // on an empty list. A removed node under the cursor moves the cursor to its successor.
  bool Remove(Node* node) {
    if (Count() == 0 || node == nullptr || node->next == nullptr || node->pre == nullptr ||
        node->owner != this) {
      return false;
    }
    if (cursor_ == node) cursor_ = node->next;
    node->pre->next = node->next;
    node->next->pre = node->pre;
    node->pre = nullptr;
    node->next = nullptr;
    cnt_.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }

  // Number of data nodes. Atomic, so it may be read without the wrapper's lock.
  int32_t Count() const { return cnt_.load(std::memory_order_relaxed); }

  // The data nodes' values, first to last.
  std::vector<T> List() const {
    std::vector<T> out;
    out.reserve(static_cast<size_t>(Count()));
    for (const Node* n = head_.next; n != &tail_; n = n->next) out.push_back(n->Value);
    return out;
  }

  // Cursor: starts on the head sentinel; `MoveNext` steps one node and stops on the tail.
  Node* Cursor() const { return cursor_; }
  Node* MoveNext() {
    if (cursor_ != &tail_) cursor_ = cursor_->next;
    return cursor_;
  }
  void ResetCursor() { cursor_ = &head_; }

  Node* fixedHead() { return &head_; }
  Node* fixedTail() { return &tail_; }

 private:
  Node head_;
  Node tail_;
  Node* cursor_ = nullptr;
  std::atomic<int32_t> cnt_{0};
};

}  // namespace syncx
