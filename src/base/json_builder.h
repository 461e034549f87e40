// One-line JSON status texts written into a BytesBuilder.
//
// A simple writer, not a full encoder: keys go out unchanged and only text values are
// escaped. Build an object with ObjectBegin, Add / AddValues (Spliter between groups) and
// ObjectEnd, then read it with String().
//
//   base::JSONBuilder b;
//   b.ObjectBegin(); b.AddValues({"remain", 3, "id", "A"}); b.ObjectEnd();
//   std::string s = b.String();  // {"remain":3,"id":"A"}
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes_builder.h"
#include "base/value.h"

namespace base {

inline constexpr std::string_view kOddKvPairsError = "kv Pairs 长度必须是双数";

// Belongs to one thread at a time; carries BytesBuilder's copy guard.
class JSONBuilder : public BytesBuilder {
 public:
  void ObjectBegin() { AppendStr("{"); }
  void ObjectEnd() { AppendStr("}"); }
  void Spliter() { AppendStr(","); }

  // "key": then the value's JSON text; the key is written as it is.
  JSONBuilder& Add(std::string_view key, const Value& value);

  // key, value, key, value, ...: the pairs separated by commas, no braces. A pair whose key
  // is not text is skipped. An odd number of elements is a programming error: FatalError
  // with kOddKvPairsError, nothing appended.
  void AddValues(std::span<const Value> kvs);
  void AddValues(std::initializer_list<Value> kvs) {
    AddValues(std::span<const Value>(kvs.begin(), kvs.size()));
  }
};

// JSON text of one value: null, true/false, numbers ("%f" for floats, "%d" for integers),
// a quoted "2006-01-02 15:04:05" for times ("" for the zero time), escaped quoted text, and
// the unescaped quoted default form for anything else.
std::string ToJSONValString(const Value& value);

// Escapes b, t, n, f, r, the double quote and the backslash; every other character is kept
// as its UTF-8 bytes. A byte that does not start a valid UTF-8 sequence becomes U+FFFD.
std::string EscapeJsonStrSimple(std::string_view text);

}  // namespace base
