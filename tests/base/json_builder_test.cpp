#include "base/json_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "base/value.h"

namespace base {
namespace {

struct LevelWithText {
  std::string String() const { return "Warn"; }
};
struct PlainLevel {
  int v = 5;
};

TEST(JSONBuilderTest, BuildsAnObjectFromPairs) {
  JSONBuilder b;
  b.ObjectBegin();
  b.AddValues({"a", 1, "b", "x\"y"});
  b.ObjectEnd();
  EXPECT_EQ(b.String(), R"({"a":1,"b":"x\"y"})");
}

TEST(JSONBuilderTest, GroupsAreJoinedWithSpliterAndAddChains) {
  JSONBuilder b;
  b.ObjectBegin();
  b.Add("id", "A");
  b.Spliter();
  b.Add("n", int32_t{2}).Spliter();
  b.AddValues({"ok", true});
  b.ObjectEnd();
  EXPECT_EQ(b.String(), R"({"id":"A","n":2,"ok":true})");
}

TEST(JSONBuilderTest, PairsWithoutATextKeyAreSkippedWithoutStrayCommas) {
  struct Case {
    const char* name;
    std::vector<Value> kvs;
    std::string want;
  };
  const Case cases[] = {
      {"leading non-text key", {5, 1, "k", true}, R"("k":true)"},
      {"trailing non-text key", {"k", true, 2.5, "x"}, R"("k":true)"},
      {"middle non-text key", {"a", 1, nullptr, 2, "b", 3}, R"("a":1,"b":3)"},
      {"only non-text keys", {1, 2}, ""},
      {"empty list", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JSONBuilder b;
    b.AddValues(c.kvs);
    EXPECT_EQ(b.String(), c.want);
  }
}

TEST(JSONBuilderTest, AnOddListIsFatalAndAppendsNothing) {
  JSONBuilder b;
  b.ObjectBegin();
  try {
    b.AddValues({"a", 1, "b"});
    FAIL() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), kOddKvPairsError);
  }
  EXPECT_EQ(b.String(), "{");
}

TEST(JSONBuilderTest, KeysAreWrittenUnescaped) {
  JSONBuilder b;
  b.Add("a\"b", 1);
  EXPECT_EQ(b.String(), "\"a\"b\":1");
}

TEST(JSONBuilderTest, WritingThroughACopyIsFatal) {
  JSONBuilder b;
  b.ObjectBegin();
  JSONBuilder copy = b;
  EXPECT_THROW(copy.Add("k", 1), FatalError);
  EXPECT_THROW(copy.ObjectEnd(), FatalError);
  b.ObjectEnd();
  EXPECT_EQ(b.String(), "{}");
}

TEST(ToJSONValStringTest, WritesEachValueKind) {
  const Time local = Time::Date(2024, 3, 5, 6, 7, 8, 900000000, Zone::kLocal);
  const Time utc = Time::Date(2024, 12, 31, 23, 59, 59, 0, Zone::kUTC);
  struct Case {
    const char* name;
    Value v;
    std::string want;
  };
  const Case cases[] = {
      {"no value", Value(), "null"},
      {"true", true, "true"},
      {"false", false, "false"},
      {"float64", 1.5, "1.500000"},
      {"float32 at its own precision", 0.1f, "0.100000"},
      {"negative float", -2.25, "-2.250000"},
      {"int8", int8_t{-8}, "-8"},
      {"int16", int16_t{16}, "16"},
      {"int32", int32_t{-32}, "-32"},
      {"int64", int64_t{1} << 40, "1099511627776"},
      {"uint8", uint8_t{255}, "255"},
      {"uint16", uint16_t{7}, "7"},
      {"uint32", uint32_t{4000000000u}, "4000000000"},
      {"uint64", uint64_t{18446744073709551615ull}, "18446744073709551615"},
      {"zero time", Time(), "\"\""},
      {"local time without fraction", local, "\"2024-03-05 06:07:08\""},
      {"time in its own zone", utc, "\"2024-12-31 23:59:59\""},
      {"text is escaped", "a\tb", "\"a\\tb\""},
      {"value with a text form", Value::Object(std::make_shared<LevelWithText>()), "\"Warn\""},
      {"error value", Error::New("bad \"x\""), "\"bad \"x\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToJSONValString(c.v), c.want);
  }
}

TEST(ToJSONValStringTest, AnyOtherValueIsItsDefaultFormQuoted) {
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "\"" + s.
  const auto quoted = [](const Value& v) { return std::string(1, '"').append(v.String()) + '"'; };
  const Value v = Value::Object(std::make_shared<PlainLevel>());
  EXPECT_EQ(ToJSONValString(v), quoted(v));
  const int x = 0;
  const Value p(static_cast<const void*>(&x));
  EXPECT_EQ(ToJSONValString(p), quoted(p));
}

TEST(EscapeJsonStrSimpleTest, EscapesOnlyTheNamedCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"empty", "", ""},
      {"named controls", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"quote and backslash", "\"\\", "\\\"\\\\"},
      {"other controls and slash kept raw", std::string("a\x01/\x7F", 4),
       std::string("a\x01/\x7F", 4)},
      {"tab, line feed and 0x01", std::string("\t\n\x01", 3), std::string("\\t\\n\x01", 5)},
      {"two-, three- and four-byte characters", "é历元😀", "é历元😀"},
      {"invalid byte",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"stray continuation byte", "\x80", "\xEF\xBF\xBD"},
      {"cut-short sequence then ASCII",
       "\xE5\x8E"
       "a",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "a"},
      {"overlong two-byte form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong three-byte form", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate half", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"largest code point kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"escaped quote after an invalid byte", "\xFF\"", "\xEF\xBF\xBD\\\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeJsonStrSimple(c.in), c.want);
  }
}

}  // namespace
}  // namespace base
