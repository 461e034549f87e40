#include "base/sprintf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace base {
namespace {

struct SprintfCase {
  const char* name;
  std::string got;
  const char* want;
};

TEST(SprintfTest, FormatsVerbsLikePrintf) {
  const SprintfCase cases[] = {
      {"decimal", Sprintf("%d", 42), "42"},
      {"negative decimal", Sprintf("%d", -42), "-42"},
      {"min width zero pad", Sprintf("%.4d", 7), "0007"},
      {"long number not cut", Sprintf("%.4d", 12345), "12345"},
      {"zero flag", Sprintf("%05d", -42), "-0042"},
      {"width right", Sprintf("%5d|", 42), "   42|"},
      {"width left", Sprintf("%-5d|", 42), "42   |"},
      {"plus", Sprintf("%+d", 5), "+5"},
      {"text", Sprintf("%s and %s", "a", std::string("b")), "a and b"},
      {"text width", Sprintf("[%4s]", "ab"), "[  ab]"},
      {"text width counts runes", Sprintf("[%3s]", "历元"), "[ 历元]"},
      {"text precision", Sprintf("%.2s", "abcdef"), "ab"},
      {"fixed", Sprintf("%f", 1.5), "1.500000"},
      {"fixed 0 decimals rounds", Sprintf("%.0f", 2.5), "2"},
      {"fixed 0 decimals rounds up", Sprintf("%.0f", 256.6), "257"},
      {"fixed 9 decimals", Sprintf("%.9f", 0.1), "0.100000000"},
      {"hex upper 2", Sprintf("%.2X", 10), "0A"},
      {"hex upper 8", Sprintf("%.8X", 0xCDE703u), "00CDE703"},
      {"hex lower", Sprintf("%x", 255), "ff"},
      {"hex of text", Sprintf("%X", "\x0a\xff"), "0AFF"},
      {"percent", Sprintf("100%%"), "100%"},
      {"quote", Sprintf("%q", "a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {"quote keeps chinese", Sprintf("%q", "基站"), "\"基站\""},
      {"quote escapes bad byte", Sprintf("%q", "\xff"), "\"\\xff\""},
      {"bool", Sprintf("%v %t", true, false), "true false"},
      {"uint64 max", Sprintf("%d", std::numeric_limits<uint64_t>::max()),
       "18446744073709551615"},
      {"int64 min", Sprintf("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"star width", Sprintf("%*d", 4, 7), "   7"},
      {"exp", Sprintf("%e", 123456.0), "1.234560e+05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(SprintfTest, DefaultFormsOfValues) {
  const SprintfCase cases[] = {
      {"int", Sprintf("%v", -3), "-3"},
      {"float shortest", Sprintf("%v", 0.1), "0.1"},
      {"float whole", Sprintf("%v", 3.0), "3"},
      {"float large uses exponent", Sprintf("%v", 1e6), "1e+06"},
      {"float below 1e6", Sprintf("%v", 123456.5), "123456.5"},
      {"float small uses exponent", Sprintf("%v", 0.00001), "1e-05"},
      {"float32 own precision", Sprintf("%v", 0.1f), "0.1"},
      {"nil", Sprintf("%v", Value()), "<nil>"},
      {"error", Sprintf("%v", Error::New("boom")), "boom"},
      {"no error is nil", Sprintf("%v", Error()), "<nil>"},
      {"utc time", Sprintf("%v", Time::Date(2024, 3, 5, 6, 7, 8, 5000000, Zone::kUTC)),
       "2024-03-05 06:07:08.005 +0000 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(SprintfTest, ReportsMisuseInline) {
  const SprintfCase cases[] = {
      {"wrong verb", Sprintf("%d", "abc"), "%!d(string=abc)"},
      {"missing", Sprintf("%d %s", 1), "1 %!s(MISSING)"},
      {"extra", Sprintf("x", 1, "a"), "x%!(EXTRA int32=1, string=a)"},
      {"no verb", Sprintf("abc%"), "abc%!(NOVERB)"},
      {"nil with d", Sprintf("%d", Value()), "%!d(<nil>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(SprintTest, PutsBlankOnlyBetweenTwoNonTexts) {
  EXPECT_EQ(Sprint("a", "b"), "ab");
  EXPECT_EQ(Sprint(1, 2), "1 2");
  EXPECT_EQ(Sprint("a", 1, 2, "b"), "a1 2b");
  EXPECT_EQ(Sprint("解码rtcm,msm出现了异常:", Error::New("index 7 out of range")),
            "解码rtcm,msm出现了异常:index 7 out of range");
  EXPECT_EQ(Sprint(), "");
}

struct Named {
  std::string String() const { return "named"; }
};

TEST(ValueTest, EqualityNeedsSameKindAndData) {
  EXPECT_EQ(Value(int32_t{1}), Value(int32_t{1}));
  EXPECT_NE(Value(int32_t{1}), Value(int64_t{1}));
  EXPECT_NE(Value(1), Value("1"));
  EXPECT_EQ(Value("x"), Value(std::string("x")));
  EXPECT_EQ(Value(), Value(nullptr));
  auto obj = std::make_shared<Named>();
  EXPECT_EQ(Value::Object(obj), Value::Object(obj));
  EXPECT_NE(Value::Object(obj), Value::Object(std::make_shared<Named>()));
  EXPECT_EQ(Value::Object(obj).String(), "named");
  EXPECT_EQ(Value::Object(obj).ObjectAs<Named>().get(), obj.get());
  EXPECT_EQ(Value::Object(obj).ObjectAs<int>(), nullptr);
}

}  // namespace
}  // namespace base
