// A thread-safe pool of reusable objects, so that things made often (list nodes, channels,
// file records) are not allocated again in the steady state.
//
// The pool owns the objects it holds; `Get` hands one out (the caller owns it until it is
// given back with `Put`). Objects come back as they were left: resetting them is the
// caller's job. Guarding against a double `Put` is the caller's job too (an atomic state
// flag in the object, see `release2Pool` in dlinklist.h).
//
//   syncx::ObjectPool<Rec> pool([] { return std::make_unique<Rec>(); });
//   Rec* r = pool.Get(); ...; pool.Put(r);
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace syncx {

// Safe for use from any thread.
template <class T>
class ObjectPool {
 public:
  using Factory = std::function<std::unique_ptr<T>()>;

  // `make` builds a new object when the pool is empty; none means `new T()`.
  explicit ObjectPool(Factory make = nullptr) : make_(std::move(make)) {}
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // A free object, or a new one from the factory.
  T* Get() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!free_.empty()) {
        T* obj = free_.back().release();
        free_.pop_back();
        return obj;
      }
    }
    // Built outside the lock: a factory may be slow or use the pool's neighbours.
    return make_ ? make_().release() : new T();
  }

  // Takes `obj` back; null is ignored.
  void Put(T* obj) {
    if (obj == nullptr) return;
    std::unique_ptr<T> owned(obj);
    std::lock_guard<std::mutex> lock(mu_);
    free_.push_back(std::move(owned));
  }

  // Objects waiting in the pool.
  size_t FreeCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return free_.size();
  }

 private:
  const Factory make_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<T>> free_;  // guarded by mu_
};

}  // namespace syncx
