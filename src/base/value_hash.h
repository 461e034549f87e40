// A hash for base::Value, so values can key unordered containers (group ids, map keys).
//
// Consistent with Value's equality: equal values hash alike. Shared objects compare by
// identity, but the value does not expose the object's address, so they hash by their
// type only; keys of that kind work, they just share a bucket chain per type.
//
//   std::unordered_map<base::Value, int, base::ValueHash> m;
//   m[base::Value("A")] = 1;
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/value.h"

namespace base {

struct ValueHash {
  size_t operator()(const Value& v) const noexcept {
    const size_t kind = static_cast<size_t>(v.kind());
    switch (v.kind()) {
      case Kind::kEmpty:
        return kind;
      case Kind::kBool:
        return Mix(kind, v.AsBool() ? 1u : 0u);
      case Kind::kInt8:
      case Kind::kInt16:
      case Kind::kInt32:
      case Kind::kInt64:
        return Mix(kind, std::hash<int64_t>()(v.AsInt()));
      case Kind::kUint8:
      case Kind::kUint16:
      case Kind::kUint32:
      case Kind::kUint64:
        return Mix(kind, std::hash<uint64_t>()(v.AsUint()));
      case Kind::kFloat32:
      case Kind::kFloat64: {
        // +0.0 and -0.0 are equal, so they must hash alike.
        const double d = v.AsFloat();
        return Mix(kind, std::hash<double>()(d == 0.0 ? 0.0 : d));
      }
      case Kind::kString:
      case Kind::kError:
        return Mix(kind, std::hash<std::string_view>()(v.AsString()));
      case Kind::kTime: {
        const Time t = v.AsTime();
        size_t h = Mix(kind, std::hash<int64_t>()(t.UnixSeconds()));
        h = Mix(h, std::hash<int32_t>()(t.Nanosecond()));
        return Mix(h, static_cast<size_t>(t.zone()));
      }
      case Kind::kPointer:
        return Mix(kind, std::hash<uint64_t>()(v.AsPointer()));
      case Kind::kObject:
        return Mix(kind, std::hash<std::string_view>()(v.TypeName()));
    }
    return kind;
  }

 private:
  static size_t Mix(size_t a, size_t b) {
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

}  // namespace base
