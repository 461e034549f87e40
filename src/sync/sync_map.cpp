/*
 * Lookups start in an immutable snapshot of the keys and go to the mutex and the dirty map only
 * when the snapshot is marked as amended. Both maps share the same entry objects, so a value
 * swapped through one is seen through the other. Building a new dirty map leaves deleted keys out
 * and marks their entries expunged; such an entry can be revived only under the mutex. Enough
 * misses, or a Range over an amended snapshot, turn the dirty map into the next snapshot.
 */
#include "sync/sync_map.h"

#include "base/error.h"
#include "base/sprintf.h"

namespace syncx {

// --- entry ---

std::pair<base::Value, bool> SyncMap::entry::load() const {
  const ValuePtr v = p.load();
  if (v == nullptr || v == Expunged()) return {base::Value(), false};
  return {*v, true};
}

bool SyncMap::entry::tryStore(const ValuePtr& v) {
  ValuePtr cur = p.load();
  for (;;) {
    // An expunged entry is absent from the dirty map: only the locked path may revive it.
    if (cur == Expunged()) return false;
    // A failed exchange loads the current pointer into cur, so each retry checks again for the
    // marker.
    if (p.compare_exchange(cur, v)) return true;
  }
}

// Turns the marker into null and returns true just when the entry was expunged. The caller must
// then put the entry back into the dirty map, or the next promotion would lose the key.
bool SyncMap::entry::unexpungeLocked() {
  ValuePtr expected = Expunged();
  return p.compare_exchange(expected, nullptr);
}

// Null becomes the marker, which makes later lock-free stores fail. If such a store gets in first,
// the exchange fails, cur turns non-null and the result is false: the entry is live and belongs in
// the new dirty map.
bool SyncMap::entry::tryExpungeLocked() {
  ValuePtr cur = p.load();
  while (cur == nullptr) {
    if (p.compare_exchange(cur, Expunged())) return true;
  }
  return cur == Expunged();
}

bool SyncMap::entry::tryLoadOrStore(const ValuePtr& v, std::pair<base::Value, bool>& out) {
  ValuePtr cur = p.load();
  for (;;) {
    if (cur == Expunged()) return false;
    if (cur != nullptr) {
      out = {*cur, true};
      return true;
    }
    if (p.compare_exchange(cur, v)) {
      out = {*v, false};
      return true;
    }
  }
}

// Empties the slot but does not touch the maps: an entry still in the snapshot can be refilled by
// a later store without the lock, until it is expunged.
std::pair<base::Value, bool> SyncMap::entry::loadAndDelete() {
  ValuePtr cur = p.load();
  for (;;) {
    if (cur == nullptr || cur == Expunged()) return {base::Value(), false};
    if (p.compare_exchange(cur, nullptr)) return {*cur, true};
  }
}

// --- SyncMap ---

namespace {

template <class R, class M>
std::shared_ptr<const R> NewReadOnly(std::shared_ptr<const M> m, bool amended) {
  auto ro = std::make_shared<R>();
  ro->m = std::move(m);
  ro->amended = amended;
  return ro;
}

}  // namespace

SyncMap::SyncMap() : read_(NewReadOnly<readOnlyValue>(std::make_shared<const Map>(), false)) {}

SyncMap::~SyncMap() = default;

// A stored empty value is a separate object, so it never compares equal to the marker and still
// counts as present.
const SyncMap::ValuePtr& SyncMap::Expunged() {
  // One marker for the process, never destroyed: entries compare against its address.
  static const ValuePtr* marker = new ValuePtr(std::make_shared<const base::Value>());
  return *marker;
}

SyncMap::EntryPtr SyncMap::Find(const Map& m, const base::Value& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second;
}

std::pair<base::Value, bool> SyncMap::Load(const base::Value& key) {
  ReadPtr read = loadReadOnly();
  EntryPtr e = Find(*read->m, key);
  if (e == nullptr && read->amended) {
    std::lock_guard<std::mutex> lock(mu_);
    // Again under the lock: a promotion may have happened meanwhile.
    read = loadReadOnly();
    e = Find(*read->m, key);
    if (e == nullptr && read->amended) {
      // amended implies that dirty_ exists. The miss counts whether or not the key is found, since
      // either way the lookup took the lock.
      e = Find(*dirty_, key);
      missLocked();
    }
  }
  if (e == nullptr) return {base::Value(), false};
  return e->load();
}

void SyncMap::Store(const base::Value& key, base::Value value) {
  const ValuePtr v = std::make_shared<const base::Value>(std::move(value));
  ReadPtr read = loadReadOnly();
  if (EntryPtr e = Find(*read->m, key); e != nullptr && e->tryStore(v)) return;

  std::lock_guard<std::mutex> lock(mu_);
  read = loadReadOnly();
  if (EntryPtr e = Find(*read->m, key); e != nullptr) {
    // An expunged entry exists only while the dirty map does, and the dirty map lacks it.
    if (e->unexpungeLocked()) (*dirty_)[key] = e;
    e->p.store(v);
  } else if (EntryPtr d = dirty_ ? Find(*dirty_, key) : nullptr; d != nullptr) {
    d->p.store(v);
  } else {
    // The first new key since a promotion: dirtyLocked copies the live entries, then a record with
    // the same map but amended set sends later snapshot misses to the dirty map.
    if (!read->amended) {
      dirtyLocked();
      read_.store(NewReadOnly<readOnlyValue>(read->m, true));
    }
    (*dirty_)[key] = std::make_shared<entry>(v);
  }
}

std::pair<base::Value, bool> SyncMap::LoadOrStore(const base::Value& key, base::Value value) {
  const ValuePtr v = std::make_shared<const base::Value>(std::move(value));
  std::pair<base::Value, bool> out;
  ReadPtr read = loadReadOnly();
  if (EntryPtr e = Find(*read->m, key); e != nullptr && e->tryLoadOrStore(v, out)) return out;

  std::lock_guard<std::mutex> lock(mu_);
  read = loadReadOnly();
  if (EntryPtr e = Find(*read->m, key); e != nullptr) {
    // Expunging needs mu_, held here, so the entry stays unexpunged after this and the result of
    // tryLoadOrStore needs no check.
    if (e->unexpungeLocked()) (*dirty_)[key] = e;
    (void)e->tryLoadOrStore(v, out);
  } else if (EntryPtr d = dirty_ ? Find(*dirty_, key) : nullptr; d != nullptr) {
    (void)d->tryLoadOrStore(v, out);
    missLocked();
  } else {
    if (!read->amended) {
      dirtyLocked();
      read_.store(NewReadOnly<readOnlyValue>(read->m, true));
    }
    (*dirty_)[key] = std::make_shared<entry>(v);
    out = {*v, false};
  }
  return out;
}

std::pair<base::Value, bool> SyncMap::LoadAndDelete(const base::Value& key) {
  ReadPtr read = loadReadOnly();
  EntryPtr e = Find(*read->m, key);
  if (e == nullptr && read->amended) {
    std::lock_guard<std::mutex> lock(mu_);
    read = loadReadOnly();
    e = Find(*read->m, key);
    if (e == nullptr && read->amended) {
      auto it = dirty_->find(key);
      if (it != dirty_->end()) {
        // The key is in the dirty map only, so it can be erased outright; a key in the snapshot
        // just has its slot emptied below.
        e = it->second;
        dirty_->erase(it);
      }
      missLocked();
    }
  }
  if (e == nullptr) return {base::Value(), false};
  return e->loadAndDelete();
}

void SyncMap::Range(const std::function<bool(const base::Value&, const base::Value&)>& fn) {
  ReadPtr read = loadReadOnly();
  if (read->amended) {
    // The dirty map has keys the snapshot lacks: promote it so the walk sees them all
    // without holding the lock.
    std::lock_guard<std::mutex> lock(mu_);
    read = loadReadOnly();
    if (read->amended) {
      promoteLocked();
      read = loadReadOnly();
    }
  }
  for (const auto& [key, e] : *read->m) {
    auto [value, ok] = e->load();
    if (!ok) continue;
    if (!fn(key, value)) break;
  }
}

// Walks the whole snapshot, so the first new key after a promotion costs time in proportion to its
// size. Entries expunged here are the ones the next promotion drops for good, unless revived
// before.
void SyncMap::dirtyLocked() {
  if (dirty_ != nullptr) return;
  const ReadPtr read = loadReadOnly();
  dirty_ = std::make_unique<Map>();
  dirty_->reserve(read->m->size());
  for (const auto& [key, e] : *read->m) {
    if (!e->tryExpungeLocked()) dirty_->emplace(key, e);
  }
}

// With 3 keys in the dirty map, the first two misses return and the third promotes, so lookups
// help to pay for the copy made by dirtyLocked.
void SyncMap::missLocked() {
  ++misses_;
  // A miss happens only while the snapshot is amended, that is while the dirty map exists.
  if (dirty_ == nullptr || misses_ < dirty_->size()) return;
  promoteLocked();
}

void SyncMap::promoteLocked() {
  read_.store(NewReadOnly<readOnlyValue>(std::shared_ptr<const Map>(std::move(dirty_)), false));
  dirty_.reset();
  misses_ = 0;
}

int64_t SyncMapLength(SyncMap& m) {
  int64_t n = 0;
  m.Range([&n](const base::Value&, const base::Value&) {
    ++n;
    return true;
  });
  return n;
}

// --- groups ---

std::shared_ptr<GSyncMapGroup> GSyncMap::CheckGetGroup(const base::Value& key) {
  auto as_group = [&key](const base::Value& v) {
    std::shared_ptr<GSyncMapGroup> g = MapObject<GSyncMapGroup>(v);
    if (g == nullptr) {
      throw base::FatalError(
          base::Sprintf("GSyncMap: the value under %v is a %s, not a group", key, v.TypeName()));
    }
    return g;
  };
  if (auto [v, ok] = groups_.Load(key); ok) return as_group(v);
  // Load-or-store: when two callers race, the loser takes the winner's group.
  auto [v, loaded] =
      groups_.LoadOrStore(key, base::Value::Object(std::make_shared<GSyncMapGroup>()));
  (void)loaded;
  return as_group(v);
}

GSyncMap& GlobalGroupMap() {
  static GSyncMap* map = new GSyncMap();
  return *map;
}

std::shared_ptr<ObjPojo> FindObjPojoByGroup(GSyncMapGroup& group, const std::string& id) {
  // Get drops the found flag, so an empty value stored under the id is treated as absent and gives
  // null, not an exception.
  const base::Value v = group.Get(id);
  if (v.IsEmpty()) return nullptr;
  std::shared_ptr<ObjPojo> pojo = MapObject<ObjPojo>(v);
  if (pojo == nullptr) {
    throw base::FatalError(base::Sprintf(
        "FindObjPojoByGroup: the value under %q is a %s, not an ObjPojo", id, v.TypeName()));
  }
  return pojo;
}

}  // namespace syncx
