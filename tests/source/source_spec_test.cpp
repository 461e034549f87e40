#include "source/source_spec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace source {
namespace {

TEST(SourceSpecTest, ParsesEveryKind) {
  struct Case {
    std::string text;
    SourceKind kind;
    std::string host;
    uint16_t port;
    std::string user;
    std::string password;
    std::string mountpoint;
    std::string path;
  };
  const Case cases[] = {
      {"-", SourceKind::kStdin, "", 0, "", "", "", ""},
      {"data/live.rtcm3", SourceKind::kFile, "", 0, "", "", "", "data/live.rtcm3"},
      {"tcp://127.0.0.1:5000", SourceKind::kTcp, "127.0.0.1", 5000, "", "", "", ""},
      {"tcp://[::1]:5000", SourceKind::kTcp, "::1", 5000, "", "", "", ""},
      {"ntrip://caster.example:2102/VRS3", SourceKind::kNtrip, "caster.example", 2102, "", "",
       "VRS3", ""},
      {"ntrip://caster.example/VRS3", SourceKind::kNtrip, "caster.example", 2101, "", "", "VRS3",
       ""},
      {"ntrip://bob:s3cret@caster.example/M", SourceKind::kNtrip, "caster.example", 2101, "bob",
       "s3cret", "M", ""},
      // The last '@' ends the user part; escapes are decoded.
      {"ntrip://bob:p@ss@h:1/M", SourceKind::kNtrip, "h", 1, "bob", "p@ss", "M", ""},
      {"ntrip://b%40x:a%3Ab@h/M", SourceKind::kNtrip, "h", 2101, "b@x", "a:b", "M", ""},
      {"ntrip://h:2101/", SourceKind::kNtrip, "h", 2101, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const base::Result<SourceSpec> r = ParseSource(c.text, std::nullopt);
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.value.kind, c.kind);
    EXPECT_EQ(r.value.host, c.host);
    EXPECT_EQ(r.value.port, c.port);
    EXPECT_EQ(r.value.user, c.user);
    EXPECT_EQ(r.value.password, c.password);
    EXPECT_EQ(r.value.mountpoint, c.mountpoint);
    EXPECT_EQ(r.value.path, c.path);
  }
}

TEST(SourceSpecTest, RejectsMalformedTextsWithTheReason) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"", "empty source"},
      {"tcp://host", "missing port"},
      {"tcp://:5000", "missing host"},
      {"tcp://host:", "empty port"},
      {"tcp://host:0", "bad port \"0\""},
      {"tcp://host:65536", "bad port \"65536\""},
      {"tcp://host:50x", "bad port \"50x\""},
      {"tcp://host:5000/x", "a path is not allowed"},
      {"tcp://[::1:5000", "missing ']'"},
      {"ntrip://host:2101", "missing '/' after the host"},
      {"ntrip://host/a/b", "a mountpoint has no '/'"},
      {"ntrip://:pw@host/M", "empty user"},
      {"ntrip://u:p%4@host/M", "bad percent escape in the password"},
      {"http://host/x", "unknown scheme \"http\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const base::Result<SourceSpec> r = ParseSource(c.text, std::nullopt);
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err.Message().find(c.reason), std::string::npos) << r.err.Message();
  }
}

TEST(SourceSpecTest, NeverShowsThePassword) {
  const base::Result<SourceSpec> ok = ParseSource("ntrip://bob:s3cret@h:2101/M", std::nullopt);
  ASSERT_FALSE(ok.err);
  EXPECT_EQ(ok.value.Display(), "ntrip://bob:***@h:2101/M");

  // Nor when the text does not parse.
  const base::Result<SourceSpec> bad = ParseSource("ntrip://bob:s3cret@h:99999/M", std::nullopt);
  ASSERT_TRUE(bad.err);
  EXPECT_EQ(bad.err.Message().find("s3cret"), std::string::npos) << bad.err.Message();
  EXPECT_NE(bad.err.Message().find("ntrip://bob:***@h:99999/M"), std::string::npos);

  EXPECT_EQ(ParseSource("ntrip://bob@h/M", std::nullopt).value.Display(), "ntrip://bob@h:2101/M");
  EXPECT_EQ(ParseSource("tcp://[::1]:7", std::nullopt).value.Display(), "tcp://[::1]:7");
}

TEST(SourceSpecTest, PasswordFromTheEnvironmentOnlyWhenTheTextHasNone) {
  const std::optional<std::string> env = "fromenv";
  EXPECT_EQ(ParseSource("ntrip://bob@h/M", env).value.password, "fromenv");
  EXPECT_EQ(ParseSource("ntrip://bob:given@h/M", env).value.password, "given");
  // No user, no authorization: the variable is not used.
  EXPECT_EQ(ParseSource("ntrip://h/M", env).value.password, "");
  EXPECT_EQ(ParseSource("ntrip://bob@h/M", env).value.Display(), "ntrip://bob:***@h:2101/M");
}

TEST(SourceSpecTest, MountpointlessNtripAsksForTheSourceTable) {
  EXPECT_TRUE(ParseSource("ntrip://h:2101/", std::nullopt).value.WantsSourceTable());
  EXPECT_FALSE(ParseSource("ntrip://h:2101/M", std::nullopt).value.WantsSourceTable());
}

}  // namespace
}  // namespace source
