// A concurrent map keyed by base::Value: a mutex-guarded hash map behind the few
// operations the executor needs, so a lock-free map can replace it without touching the
// callers.
//
//   tasks::ValueMap<Channel*> m;
//   auto [ch, loaded] = m.LoadOrStore(base::Value("A"), fresh);
//   m.Snapshot(scratch);  // the values, for a walk without the lock
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/value.h"
#include "base/value_hash.h"

namespace tasks {

// Safe for use from any thread. V should be cheap to copy (a pointer, a small struct).
template <class V>
class ValueMap {
 public:
  ValueMap() = default;
  ValueMap(const ValueMap&) = delete;
  ValueMap& operator=(const ValueMap&) = delete;

  std::optional<V> Load(const base::Value& key) const {
    std::shared_lock<std::shared_mutex> lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

  void Store(const base::Value& key, V value) {
    std::unique_lock<std::shared_mutex> lock(mu_);
    map_.insert_or_assign(key, std::move(value));
  }

  // The existing value and true, or stores `value` and returns it with false.
  std::pair<V, bool> LoadOrStore(const base::Value& key, V value) {
    std::unique_lock<std::shared_mutex> lock(mu_);
    auto [it, inserted] = map_.try_emplace(key, std::move(value));
    return {it->second, !inserted};
  }

  // True when the key was there.
  bool Delete(const base::Value& key) {
    std::unique_lock<std::shared_mutex> lock(mu_);
    return map_.erase(key) > 0;
  }

  // Deletes the key only while it still maps to `expected`; true when it did.
  bool CompareAndDelete(const base::Value& key, const V& expected) {
    std::unique_lock<std::shared_mutex> lock(mu_);
    auto it = map_.find(key);
    if (it == map_.end() || !(it->second == expected)) return false;
    map_.erase(it);
    return true;
  }

  // Replaces `out` with the values present now, in the map's iteration order. Walkers use a
  // snapshot so that no lock is held while they work on the values.
  void Snapshot(std::vector<V>& out) const {
    out.clear();
    std::shared_lock<std::shared_mutex> lock(mu_);
    out.reserve(map_.size());
    for (const auto& kv : map_) out.push_back(kv.second);
  }

  size_t Len() const {
    std::shared_lock<std::shared_mutex> lock(mu_);
    return map_.size();
  }

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<base::Value, V, base::ValueHash> map_;  // guarded by mu_
};

}  // namespace tasks
