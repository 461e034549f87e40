// Concurrent maps from any value to any value: SyncMap, a read-mostly map whose lookups and
// overwrites of settled keys take no lock, and GSyncMap, a map of named groups, each a
// SyncMap of its own, with the ObjPojo records kept in them.
//
// SyncMap keeps an immutable snapshot, read without the map's lock, and a locked "dirty" map
// for keys the snapshot lacks; after as many lookups missed the snapshot as the dirty map has
// keys, the dirty map becomes the new snapshot. Suited to keys written once and read many
// times.
//
//   syncx::SyncMap m;
//   m.Store("startup.cmd-addr", fn);
//   auto [v, ok] = m.Load("startup.cmd-addr");
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/value.h"
#include "base/value_hash.h"

namespace syncx {

// Safe for use from any thread.
class SyncMap {
 public:
  SyncMap();
  ~SyncMap();
  SyncMap(const SyncMap&) = delete;
  SyncMap& operator=(const SyncMap&) = delete;

  // The value stored under key and true, or (empty, false).
  [[nodiscard]] std::pair<base::Value, bool> Load(const base::Value& key);
  void Store(const base::Value& key, base::Value value);
  // The value already stored and true, or stores `value` and returns it with false.
  [[nodiscard]] std::pair<base::Value, bool> LoadOrStore(const base::Value& key, base::Value value);
  // The value that was stored and true, or (empty, false); the key is gone afterwards.
  [[nodiscard]] std::pair<base::Value, bool> LoadAndDelete(const base::Value& key);
  void Remove(const base::Value& key) { (void)LoadAndDelete(key); }
  // Calls fn(key, value) for each entry, in no particular order, stopping after the first
  // false. No lock is held during the calls: fn may use the map. Each key is visited at
  // most once; an entry stored or deleted meanwhile may or may not be seen.
  void Range(const std::function<bool(const base::Value&, const base::Value&)>& fn);

 private:
  friend class SyncMapTestPeer;

  // A shared pointer replaced atomically: the pointer is copied or swapped under a one-word
  // spin flag held for a few instructions, never across a call. (GCC 12's
  // atomic<shared_ptr> works the same way but releases its flag after a load with relaxed
  // order, a data race that ThreadSanitizer rightly reports.)
  template <class T>
  class AtomicShared {
   public:
    explicit AtomicShared(std::shared_ptr<T> v) : v_(std::move(v)) {}
    AtomicShared(const AtomicShared&) = delete;
    AtomicShared& operator=(const AtomicShared&) = delete;

    std::shared_ptr<T> load() const {
      Hold hold(flag_);
      return v_;
    }
    void store(std::shared_ptr<T> v) {
      {
        Hold hold(flag_);
        v_.swap(v);
      }
      // The old value, now in v, is let go of outside the flag.
    }
    // Replaces the pointer when it still is `expected` (the same object); otherwise loads it
    // into `expected` and returns false.
    bool compare_exchange(std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
      std::shared_ptr<T> seen;
      {
        Hold hold(flag_);
        if (v_ == expected) {
          v_.swap(desired);
          return true;
        }
        seen = v_;
      }
      expected.swap(seen);
      return false;
    }

   private:
    struct Hold {
      explicit Hold(std::atomic_flag& f) : flag(f) {
        while (flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
      }
      ~Hold() { flag.clear(std::memory_order_release); }
      std::atomic_flag& flag;
    };

    mutable std::atomic_flag flag_;  // clear when made (C++20)
    std::shared_ptr<T> v_;           // guarded by flag_
  };

  // An entry's value: null once deleted, Expunged() once deleted and left out of the dirty
  // map. Values are immutable once published, so a reader holds either the old or the new.
  using ValuePtr = std::shared_ptr<const base::Value>;

  struct entry {
    explicit entry(ValuePtr v) : p(std::move(v)) {}
    AtomicShared<const base::Value> p;

    std::pair<base::Value, bool> load() const;
    bool tryStore(const ValuePtr& v);
    bool unexpungeLocked();
    bool tryExpungeLocked();
    // Fills `out` with (actual, loaded); false, with `out` untouched, for an expunged entry.
    bool tryLoadOrStore(const ValuePtr& v, std::pair<base::Value, bool>& out);
    std::pair<base::Value, bool> loadAndDelete();
  };
  using EntryPtr = std::shared_ptr<entry>;
  using Map = std::unordered_map<base::Value, EntryPtr, base::ValueHash>;

  struct readOnlyValue {
    std::shared_ptr<const Map> m;
    bool amended = false;  // the dirty map holds keys that m lacks
  };
  using ReadPtr = std::shared_ptr<const readOnlyValue>;

  static const ValuePtr& Expunged();
  static EntryPtr Find(const Map& m, const base::Value& key);

  ReadPtr loadReadOnly() const { return read_.load(); }
  void dirtyLocked();
  void missLocked();
  // Makes the dirty map (which must exist) the snapshot.
  void promoteLocked();

  std::mutex mu_;
  AtomicShared<const readOnlyValue> read_;
  std::unique_ptr<Map> dirty_;  // guarded by mu_; null when absent
  size_t misses_ = 0;           // guarded by mu_
};

// The number of entries, counted by visiting each (there is no cached count).
int64_t SyncMapLength(SyncMap& m);

// The shared object of type T held in `v`, or null. Objects kept in our maps are shared
// for use, not frozen: Value only stores them type-neutral, as const.
template <class T>
std::shared_ptr<T> MapObject(const base::Value& v) {
  return std::const_pointer_cast<T>(v.ObjectAs<T>());
}

// A record kept in a group: an object with its id and type name.
struct ObjPojo {
  std::string id;
  std::string objtype;
  base::Value obj;
  int64_t Tag = 0;

  const base::Value& GetObject() const { return obj; }
};

// One named group of the group map. Safe for use from any thread.
class GSyncMapGroup {
 public:
  // The group's entries.
  SyncMap storeMap;

  // The value under key, or empty.
  base::Value Get(const base::Value& key) { return storeMap.Load(key).first; }
};

// A map of named groups. Safe for use from any thread.
class GSyncMap {
 public:
  // The group stored under key, made empty when there is none; concurrent callers all get
  // the same group. A value of another kind under the key throws base::FatalError.
  std::shared_ptr<GSyncMapGroup> CheckGetGroup(const base::Value& key);

 private:
  friend class SyncMapTestPeer;
  SyncMap groups_;
};

// The process-wide group map; created on first use and never destroyed.
GSyncMap& GlobalGroupMap();

// The ObjPojo stored under the text id, or null when the group lacks it. Another kind of
// value under the id throws base::FatalError.
std::shared_ptr<ObjPojo> FindObjPojoByGroup(GSyncMapGroup& group, const std::string& id);

}  // namespace syncx
