// A small tagged value: the "any" of the library's containers, task arguments, group
// ids and printf-style arguments.
//
// Two values are equal when their kinds are the same and their data compare equal
// (objects compare by identity). `String()` gives the default text form used by `%v`.
//
//   base::Value v = int64_t{42};
//   std::string s = v.String();  // "42"
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <variant>

#include "base/error.h"
#include "base/time.h"

namespace base {

enum class Kind : uint8_t {
  kEmpty,
  kBool,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kFloat32,
  kFloat64,
  kString,
  kTime,
  kPointer,
  kError,
  kObject,
};

namespace internal {

template <class T>
concept HasStringMethod = requires(const T& t) {
  { t.String() } -> std::convertible_to<std::string>;
};

// A shared object carried inside a Value, with its type and, when the type has one, its
// text form.
struct ObjectRef {
  std::shared_ptr<const void> ptr;
  std::type_index type = typeid(void);
  const char* type_name = "";
  std::string (*to_string)(const void*) = nullptr;

  friend bool operator==(const ObjectRef& a, const ObjectRef& b) {
    return a.type == b.type && a.ptr.get() == b.ptr.get();
  }
};

}  // namespace internal

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}  // NOLINT: the empty value

  Value(bool v) : kind_(Kind::kBool), data_(v) {}  // NOLINT(runtime/explicit)

  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Value(T v) : kind_(IntKind<T>()) {  // NOLINT(runtime/explicit)
    if constexpr (std::is_signed_v<T>) {
      data_ = static_cast<int64_t>(v);
    } else {
      data_ = static_cast<uint64_t>(v);
    }
  }

  Value(float v) : kind_(Kind::kFloat32), data_(static_cast<double>(v)) {}  // NOLINT
  Value(double v) : kind_(Kind::kFloat64), data_(v) {}                      // NOLINT
  Value(std::string v) : kind_(Kind::kString), data_(std::move(v)) {}       // NOLINT
  Value(std::string_view v) : kind_(Kind::kString), data_(std::string(v)) {}  // NOLINT
  Value(const char* v) : kind_(Kind::kString), data_(std::string(v ? v : "")) {}  // NOLINT
  Value(Time v) : kind_(Kind::kTime), data_(v) {}                                 // NOLINT
  Value(const Error& v)  // NOLINT: an empty error is the empty value, as "no error"
      : kind_(v ? Kind::kError : Kind::kEmpty) {
    if (v) data_ = v.Message();
  }
  Value(const void* p) : kind_(Kind::kPointer), data_(reinterpret_cast<uint64_t>(p)) {}  // NOLINT

  // A shared object; `String()` of the value uses the object's own `String()` if it has one.
  template <class T>
  static Value Object(std::shared_ptr<T> obj) {
    Value v;
    v.kind_ = Kind::kObject;
    internal::ObjectRef ref;
    ref.ptr = std::const_pointer_cast<const void>(
        std::static_pointer_cast<const void>(std::const_pointer_cast<const T>(obj)));
    ref.type = typeid(T);
    ref.type_name = typeid(T).name();
    if constexpr (internal::HasStringMethod<T>) {
      ref.to_string = [](const void* p) -> std::string {
        return static_cast<const T*>(p)->String();
      };
    }
    v.data_ = std::move(ref);
    return v;
  }

  Kind kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == Kind::kEmpty; }
  bool IsSigned() const { return kind_ >= Kind::kInt8 && kind_ <= Kind::kInt64; }
  bool IsUnsigned() const { return kind_ >= Kind::kUint8 && kind_ <= Kind::kUint64; }
  bool IsInteger() const { return IsSigned() || IsUnsigned(); }
  bool IsFloat() const { return kind_ == Kind::kFloat32 || kind_ == Kind::kFloat64; }
  bool IsString() const { return kind_ == Kind::kString; }

  bool AsBool() const { return std::get<bool>(data_); }
  int64_t AsInt() const { return std::get<int64_t>(data_); }
  uint64_t AsUint() const { return std::get<uint64_t>(data_); }
  double AsFloat() const { return std::get<double>(data_); }
  // Text of a string value, or the message of an error value.
  const std::string& AsString() const { return std::get<std::string>(data_); }
  Time AsTime() const { return std::get<Time>(data_); }
  uint64_t AsPointer() const { return std::get<uint64_t>(data_); }

  // The shared object if this holds one of type T, else null.
  template <class T>
  std::shared_ptr<const T> ObjectAs() const {
    if (kind_ != Kind::kObject) return nullptr;
    const auto& ref = std::get<internal::ObjectRef>(data_);
    if (ref.type != typeid(T)) return nullptr;
    return std::static_pointer_cast<const T>(ref.ptr);
  }
  bool HasStringMethod() const {
    return kind_ == Kind::kObject && std::get<internal::ObjectRef>(data_).to_string != nullptr;
  }

  // Name of the value's kind as printed in bad-verb texts ("int64", "string", "<nil>").
  std::string TypeName() const;
  // Default text form (`%v`).
  std::string String() const;

  friend bool operator==(const Value& a, const Value& b) {
    return a.kind_ == b.kind_ && a.data_ == b.data_;
  }

 private:
  template <class T>
  static constexpr Kind IntKind() {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1) return Kind::kInt8;
      if constexpr (sizeof(T) == 2) return Kind::kInt16;
      if constexpr (sizeof(T) == 4) return Kind::kInt32;
      if constexpr (sizeof(T) == 8) return Kind::kInt64;
    } else {
      if constexpr (sizeof(T) == 1) return Kind::kUint8;
      if constexpr (sizeof(T) == 2) return Kind::kUint16;
      if constexpr (sizeof(T) == 4) return Kind::kUint32;
      if constexpr (sizeof(T) == 8) return Kind::kUint64;
    }
  }

  Kind kind_ = Kind::kEmpty;
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Time,
               internal::ObjectRef>
      data_;
};

}  // namespace base
