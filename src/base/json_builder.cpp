#include "base/json_builder.h"

#include <cstdint>

#include "base/error.h"
#include "base/sprintf.h"
#include "base/time.h"
#include "base/utf8.h"

namespace base {
namespace {}  // namespace

JSONBuilder& JSONBuilder::Add(std::string_view key, const Value& value) {
  std::string text;
  text.reserve(key.size() + 3);
  text += '"';
  text += key;
  text += "\":";
  text += ToJSONValString(value);
  AppendStr(text);
  return *this;
}

void JSONBuilder::AddValues(std::span<const Value> kvs) {
  if (kvs.size() % 2 != 0) throw FatalError(std::string(kOddKvPairsError));
  bool first = true;
  for (size_t i = 0; i < kvs.size(); i += 2) {
    if (!kvs[i].IsString()) continue;
    if (!first) Spliter();
    first = false;
    Add(kvs[i].AsString(), kvs[i + 1]);
  }
}

std::string ToJSONValString(const Value& value) {
  switch (value.kind()) {
    case Kind::kEmpty:
      return "null";
    case Kind::kBool:
      return value.AsBool() ? "true" : "false";
    case Kind::kFloat32:
    case Kind::kFloat64:
      return Sprintf("%f", value);
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
      return Sprintf("%d", value);
    case Kind::kTime: {
      const Time t = value.AsTime();
      if (t.IsZero()) return "\"\"";
      const CivilTime c = t.Civil();
      return Sprintf("\"%04d-%02d-%02d %02d:%02d:%02d\"", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
    }
    case Kind::kString:
      return Sprintf("\"%s\"", EscapeJsonStrSimple(value.AsString()));
    case Kind::kObject:
      if (value.HasStringMethod()) return Sprintf("\"%s\"", value.String());
      return Sprintf("\"%v\"", value);
    case Kind::kPointer:
    case Kind::kError:
      return Sprintf("\"%v\"", value);
  }
  return Sprintf("\"%v\"", value);
}

std::string EscapeJsonStrSimple(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    uint32_t rune = 0;
    const size_t n = DecodeRune(text, &rune);
    if (n == 0) {
      AppendRune(out, 0xFFFD);
      text.remove_prefix(1);
      continue;
    }
    if (n == 1) {
      switch (text[0]) {
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        default:
          out += text[0];
      }
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace base
