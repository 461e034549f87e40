// An append-only list behind a read-write lock, walked over a snapshot without the lock.
//
// `ForEach` sees the entries present when it starts and calls its function outside any
// lock, so the function may `Add` to the same list; such additions are not seen by the
// walk in progress. Growing copies the storage, and a walk keeps the old storage alive.
//
//   syncx::SafeList<std::shared_ptr<Writer>> writers;
//   writers.Add(w);
//   writers.ForEach([&](const auto& w) { w->LogWrite(rec); });
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace syncx {

// Safe for use from any thread.
template <class T>
class SafeList {
 public:
  explicit SafeList(size_t capacity = 1024) : items_(std::make_shared<std::vector<T>>()) {
    items_->reserve(capacity > 0 ? capacity : 1);
  }
  SafeList(const SafeList&) = delete;
  SafeList& operator=(const SafeList&) = delete;

  void Add(T value) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    if (items_->size() == items_->capacity()) {
      // A walker may still read the old storage through its snapshot: grow into a copy.
      auto grown = std::make_shared<std::vector<T>>();
      grown->reserve(items_->capacity() * 2);
      grown->insert(grown->end(), items_->begin(), items_->end());
      items_ = std::move(grown);
    }
    // Within capacity push_back moves no element, so snapshots stay valid.
    items_->push_back(std::move(value));
  }

  // Calls fn(const T&) for each entry present at the start, first to last.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    std::shared_ptr<const std::vector<T>> snapshot;
    size_t n;
    {
      std::shared_lock<std::shared_mutex> lock(lock_);
      snapshot = items_;
      n = items_->size();
    }
    const T* data = snapshot->data();
    for (size_t i = 0; i < n; ++i) fn(data[i]);
  }

  size_t Count() const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    return items_->size();
  }

 private:
  mutable std::shared_mutex lock_;
  std::shared_ptr<std::vector<T>> items_;  // guarded by lock_ (the pointer and the size)
};

}  // namespace syncx
