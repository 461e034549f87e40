#include "base/value.h"

#include "base/sprintf.h"

namespace base {

std::string Value::TypeName() const {
  switch (kind_) {
    case Kind::kEmpty:
      return "<nil>";
    case Kind::kBool:
      return "bool";
    case Kind::kInt8:
      return "int8";
    case Kind::kInt16:
      return "int16";
    case Kind::kInt32:
      return "int32";
    case Kind::kInt64:
      return "int64";
    case Kind::kUint8:
      return "uint8";
    case Kind::kUint16:
      return "uint16";
    case Kind::kUint32:
      return "uint32";
    case Kind::kUint64:
      return "uint64";
    case Kind::kFloat32:
      return "float32";
    case Kind::kFloat64:
      return "float64";
    case Kind::kString:
      return "string";
    case Kind::kTime:
      return "time";
    case Kind::kPointer:
      return "pointer";
    case Kind::kError:
      return "error";
    case Kind::kObject:
      return std::get<internal::ObjectRef>(data_).type_name;
  }
  return "?";
}

std::string Value::String() const {
  switch (kind_) {
    case Kind::kEmpty:
      return "<nil>";
    case Kind::kBool:
      return AsBool() ? "true" : "false";
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      return std::to_string(AsInt());
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
      return std::to_string(AsUint());
    case Kind::kFloat32:
    case Kind::kFloat64:
      return FormatFloatDefault(AsFloat(), kind_ == Kind::kFloat32);
    case Kind::kString:
    case Kind::kError:
      return AsString();
    case Kind::kTime:
      return AsTime().String();
    case Kind::kPointer:
      return Sprintf("%p", reinterpret_cast<const void*>(AsPointer()));
    case Kind::kObject: {
      const auto& ref = std::get<internal::ObjectRef>(data_);
      if (ref.to_string != nullptr) return ref.to_string(ref.ptr.get());
      return Sprintf("&%s@%p", ref.type_name, ref.ptr.get());
    }
  }
  return "";
}

}  // namespace base
