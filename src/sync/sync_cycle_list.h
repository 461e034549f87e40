// A bounded, locked list of argument tuples that drops its oldest entries past its limit.
//
// Used for short traces: each `Push(args...)` is one entry; when the list holds more than
// `max_size` entries the oldest go, and `OnRemoveEvent` hears about each, outside the lock.
//
//   syncx::SyncCycleList<std::string> trace;
//   trace.ConfigMaxSize(20);
//   trace.Push("claimed");
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "sync/dlinklist.h"

namespace syncx {

// Safe for use from any thread; set `OnRemoveEvent` before the list is shared.
template <class... Args>
class SyncCycleList {
 public:
  using Entry = std::tuple<Args...>;

  // Told about each dropped entry, with its arguments; may be empty.
  std::function<void(const Args&...)> OnRemoveEvent;

  SyncCycleList() = default;
  SyncCycleList(const SyncCycleList&) = delete;
  SyncCycleList& operator=(const SyncCycleList&) = delete;

  // The most entries kept; 0 or less keeps everything.
  void ConfigMaxSize(int32_t n) { max_size_.store(n, std::memory_order_relaxed); }

  void Push(Args... args) {
    DLinkNode<Entry>* node = NewDlinknodeFromPool(Entry(std::move(args)...));
    {
      std::unique_lock<std::shared_mutex> lock(lock_);
      dlist_.Append(node);
    }
    checkTrim();
  }

  // Drops the oldest entry and returns it; nothing on an empty list.
  std::optional<Entry> RemoveFirst() {
    DLinkNode<Entry>* node;
    {
      std::unique_lock<std::shared_mutex> lock(lock_);
      node = dlist_.RemoveFirst();
    }
    if (node == nullptr) return std::nullopt;
    // Moved out before the node goes back: once in the pool another thread may reuse it.
    std::optional<Entry> entry(std::move(node->Value));
    release2Pool(node);
    if (OnRemoveEvent) std::apply(OnRemoveEvent, *entry);
    return entry;
  }

  // Calls fn(const Args&...) -> bool on a copy of the entries, oldest first, stopping after
  // the first false. Returns the number of calls made.
  template <class Fn>
  int Range(Fn&& fn) const {
    std::vector<Entry> copy;
    {
      std::shared_lock<std::shared_mutex> lock(lock_);
      copy = dlist_.List();
    }
    int calls = 0;
    for (const Entry& e : copy) {
      ++calls;
      if (!std::apply(fn, e)) break;
    }
    return calls;
  }

  int32_t Count() const { return dlist_.Count(); }

 private:
  void checkTrim() {
    const int32_t max = max_size_.load(std::memory_order_relaxed);
    if (max <= 0) return;
    // The count is read without the lock; each removal takes it on its own.
    while (max < dlist_.Count()) {
      if (!RemoveFirst()) return;
    }
  }

  mutable std::shared_mutex lock_;
  DLinklist<Entry> dlist_;  // guarded by lock_
  std::atomic<int32_t> max_size_{1024};
};

}  // namespace syncx
