#include "base/bytes_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace base {
namespace {

TEST(BytesBuilderTest, AppendsEveryKindOfWriteInOrder) {
  BytesBuilder b;
  const std::vector<uint8_t> raw = {'a', 0, 'b'};
  EXPECT_EQ(b.Write(raw), 3u);
  EXPECT_EQ(b.WriteString("历元"), 6u);
  b.AppendStr(",");
  b.Appendf("%d|%s|%v|%.2X", 7, "x", 1.5, 10);
  b.Appendf("100%%");
  EXPECT_EQ(b.String(), std::string("a\0b", 3) + "历元,7|x|1.5|0A100%");
  EXPECT_EQ(b.Len(), b.String().size());
  EXPECT_EQ(b.View(), b.String());
}

TEST(BytesBuilderTest, FreshBuilderIsEmpty) {
  const BytesBuilder b;
  EXPECT_EQ(b.Len(), 0u);
  EXPECT_EQ(b.String(), "");
}

TEST(BytesBuilderTest, CopyMadeBeforeTheFirstWriteIsAnIndependentBuilder) {
  BytesBuilder a;
  BytesBuilder b = a;
  b.WriteString("copy");
  a.WriteString("orig");
  EXPECT_EQ(a.String(), "orig");
  EXPECT_EQ(b.String(), "copy");
}

// Every write operation runs the guard.
TEST(BytesBuilderTest, WriteThroughACopyMadeAfterAWriteIsFatal) {
  const std::vector<uint8_t> one = {'z'};
  struct Case {
    const char* name;
    std::function<void(BytesBuilder&)> write;
  };
  const Case cases[] = {
      {"Write", [&](BytesBuilder& b) { (void)b.Write(one); }},
      {"WriteString", [](BytesBuilder& b) { (void)b.WriteString("z"); }},
      {"AppendStr", [](BytesBuilder& b) { b.AppendStr("z"); }},
      {"Appendf", [](BytesBuilder& b) { b.Appendf("%d", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BytesBuilder orig;
    orig.AppendStr("abc");
    BytesBuilder copy = orig;
    try {
      c.write(copy);
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), "utils: illegal use of non-zero BytesBuilder copied by value");
    }
    // Reading the copy is fine, and the original goes on working.
    EXPECT_EQ(copy.String(), "abc");
    EXPECT_EQ(copy.Len(), 3u);
    orig.AppendStr("d");
    EXPECT_EQ(orig.String(), "abcd");
  }
}

TEST(BytesBuilderTest, CopyAssignmentAfterAWriteIsCaughtToo) {
  BytesBuilder a;
  a.AppendStr("x");
  BytesBuilder b;
  b = a;
  EXPECT_THROW(b.AppendStr("y"), FatalError);
}

TEST(BytesBuilderTest, ResetEmptiesAndAllowsCopyingAgain) {
  BytesBuilder a;
  a.AppendStr("abc");
  a.Reset();
  EXPECT_EQ(a.Len(), 0u);
  EXPECT_EQ(a.String(), "");
  BytesBuilder b = a;
  b.AppendStr("new");
  EXPECT_EQ(b.String(), "new");
  a.AppendStr("again");
  EXPECT_EQ(a.String(), "again");

  // A copy that failed can be rescued by a reset as well.
  BytesBuilder c = a;
  EXPECT_THROW(c.AppendStr("!"), FatalError);
  c.Reset();
  c.AppendStr("ok");
  EXPECT_EQ(c.String(), "ok");
}

}  // namespace
}  // namespace base
