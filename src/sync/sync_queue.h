// A first-in first-out queue behind a read-write lock, without a bound of its own.
//
// Nodes come from the process-wide node pool, so pushing and popping do not allocate once
// the pool holds nodes. The lock covers only the list splice.
//
//   syncx::SyncQueue<int> q;
//   q.Push(1);
//   if (auto v = q.Pop()) Use(*v);
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "sync/dlinklist.h"

namespace syncx {

// Safe for use from any thread.
template <class T>
class SyncQueue {
 public:
  SyncQueue() = default;
  SyncQueue(const SyncQueue&) = delete;
  SyncQueue& operator=(const SyncQueue&) = delete;
  ~SyncQueue() { Reset(); }

  void Push(T value) {
    // The pool has a lock of its own; take the node before ours so no two are held.
    DLinkNode<T>* node = NewDlinknodeFromPool(std::move(value));
    std::unique_lock<std::shared_mutex> lock(lock_);
    dlist_.Append(node);
  }

  // The oldest value, or nothing on an empty queue.
  std::optional<T> Pop() {
    DLinkNode<T>* node;
    {
      std::unique_lock<std::shared_mutex> lock(lock_);
      node = dlist_.RemoveFirst();
    }
    if (node == nullptr) return std::nullopt;
    std::optional<T> value(std::move(node->Value));
    node->Value = T{};
    release2Pool(node);
    return value;
  }

  // The list keeps its count in an atomic, so this needs no lock: it is on every logging
  // call's path.
  int32_t Count() const { return dlist_.Count(); }

  // Drops every queued value, in order.
  void Reset() {
    for (;;) {
      DLinkNode<T>* node;
      {
        std::unique_lock<std::shared_mutex> lock(lock_);
        node = dlist_.RemoveFirst();
      }
      if (node == nullptr) return;
      node->Value = T{};
      release2Pool(node);
    }
  }

 private:
  mutable std::shared_mutex lock_;
  DLinklist<T> dlist_;  // guarded by lock_
};

}  // namespace syncx
