#include "base/flags.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace base {
namespace {

constexpr char kProgram[] = "/opt/rtcm/rtcm-analyzer";
// The two text options, empty usage and default: value name "string", then the tab rule.
constexpr char kAnalyzerUsage[] =
    "Usage of /opt/rtcm/rtcm-analyzer:\n"
    "  -rtcm-start string\n"
    "    \t\n"
    "  -rtcmfile string\n"
    "    \t\n";

// The analyzer's flag set, with output captured.
class AnalyzerFlagsTest : public testing::Test {
 protected:
  AnalyzerFlagsTest() : flags_(kProgram) {
    flags_.SetOutput(out_);
    file_ = flags_.String("rtcmfile", "", "");
    start_ = flags_.String("rtcm-start", "", "");
  }

  Error Parse(std::vector<std::string> args) {
    args_ = std::move(args);
    return flags_.Parse(args_);
  }

  FlagSet flags_;
  std::ostringstream out_;
  std::string* file_;
  std::string* start_;
  std::vector<std::string> args_;
};

TEST_F(AnalyzerFlagsTest, UsageListsBothOptionsSortedByName) {
  flags_.PrintUsage();
  EXPECT_EQ(out_.str(), kAnalyzerUsage);
}

TEST_F(AnalyzerFlagsTest, TakesValuesInEveryAcceptedSpelling) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string start;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{}, "", "", {}},
      {{"-rtcmfile", "a.rtcm"}, "a.rtcm", "", {}},
      {{"--rtcmfile=x"}, "x", "", {}},
      {{"-rtcmfile=a=b"}, "a=b", "", {}},
      {{"-rtcmfile="}, "", "", {}},
      {{"--rtcm-start", "2024-03-05 06:07:08", "-rtcmfile=f"}, "f", "2024-03-05 06:07:08", {}},
      {{"-rtcmfile", "-rtcm-start"}, "-rtcm-start", "", {}},  // the next argument, whatever it is
      {{"-rtcmfile", "a", "-rtcmfile", "b"}, "b", "", {}},    // the last one wins
      // Parsing stops at the first argument that is not an option ...
      {{"a.rtcm", "-rtcmfile", "x"}, "", "", {"a.rtcm", "-rtcmfile", "x"}},
      {{"-rtcmfile", "x", "rest", "-rtcm-start", "y"}, "x", "", {"rest", "-rtcm-start", "y"}},
      {{"-", "-rtcmfile", "x"}, "", "", {"-", "-rtcmfile", "x"}},
      // ... and after a lone double dash, which is dropped.
      {{"--", "-rtcmfile", "x"}, "", "", {"-rtcmfile", "x"}},
      {{"-rtcmfile", "x", "--", "--"}, "x", "", {"--"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    *file_ = "";
    *start_ = "";
    out_.str("");
    const Error err = Parse(c.args);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(*file_, c.file);
    EXPECT_EQ(*start_, c.start);
    EXPECT_EQ(flags_.Args(), c.rest);
    EXPECT_EQ(out_.str(), "");
    EXPECT_TRUE(flags_.Parsed());
  }
}

TEST_F(AnalyzerFlagsTest, ErrorsPrintTheirLineThenTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-rtcmfile=a", "-nope", "v"}, "flag provided but not defined: -nope"},
      {{"-rtcmfile"}, "flag needs an argument: -rtcmfile"},
      {{"--rtcm-start"}, "flag needs an argument: -rtcm-start"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    out_.str("");
    const Error err = Parse(c.args);
    EXPECT_EQ(err.Message(), c.line);
    EXPECT_NE(err, FlagSet::ErrHelp());
    EXPECT_EQ(out_.str(), std::string(c.line) + "\n" + kAnalyzerUsage);
  }
}

TEST_F(AnalyzerFlagsTest, HelpPrintsOnlyTheUsage) {
  for (const char* arg : {"-h", "-help", "--h", "--help", "-help=1"}) {
    SCOPED_TRACE(arg);
    out_.str("");
    EXPECT_EQ(Parse({arg, "-rtcmfile", "x"}), FlagSet::ErrHelp());
    EXPECT_EQ(out_.str(), kAnalyzerUsage);
    EXPECT_EQ(*file_, "");
  }
}

TEST(FlagSetTest, HelpIsAnOrdinaryFlagWhenDefined) {
  FlagSet flags("prog");
  std::ostringstream out;
  flags.SetOutput(out);
  bool* h = flags.Bool("h", false, "");
  const std::vector<std::string> args = {"-h"};
  EXPECT_FALSE(flags.Parse(args));
  EXPECT_TRUE(*h);
  EXPECT_EQ(out.str(), "");
}

TEST(FlagSetTest, ParseOrExitEndsTheProcessWithStatusZeroOrTwo) {
  const auto run = [](std::vector<std::string> args) {
    FlagSet flags(kProgram);
    flags.String("rtcmfile", "", "");
    flags.String("rtcm-start", "", "");
    flags.ParseOrExit(args);
    std::exit(5);  // got through
  };
  EXPECT_EXIT(run({"-h"}), testing::ExitedWithCode(0), "Usage of /opt/rtcm/rtcm-analyzer:");
  EXPECT_EXIT(run({"-x"}), testing::ExitedWithCode(2),
              "flag provided but not defined: -x\nUsage of /opt/rtcm/rtcm-analyzer:");
  EXPECT_EXIT(run({"-rtcmfile"}), testing::ExitedWithCode(2), "flag needs an argument");
  EXPECT_EXIT(run({"-rtcmfile", "a"}), testing::ExitedWithCode(5), "");
}

// A flag set with one flag of every kind.
class TypedFlagsTest : public testing::Test {
 protected:
  TypedFlagsTest() : flags_("prog") {
    flags_.SetOutput(out_);
    v_ = flags_.Bool("v", false, "verbose");
    n_ = flags_.Int("n", 0, "");
    u_ = flags_.Uint("u", 0, "");
    f_ = flags_.Float64("f", 0, "");
    d_ = flags_.DurationFlag("d", 0, "");
  }

  Error Parse(std::vector<std::string> args) {
    args_ = std::move(args);
    return flags_.Parse(args_);
  }

  FlagSet flags_;
  std::ostringstream out_;
  bool* v_;
  int64_t* n_;
  uint64_t* u_;
  double* f_;
  Duration* d_;
  std::vector<std::string> args_;
};

TEST_F(TypedFlagsTest, ParsesEachKind) {
  EXPECT_FALSE(Parse({"-v", "-n", "-5", "--u=0x1F", "-f", "1.5e3", "-d=1m30s", "file"}));
  EXPECT_TRUE(*v_);
  EXPECT_EQ(*n_, -5);
  EXPECT_EQ(*u_, 31u);
  EXPECT_EQ(*f_, 1500.0);
  EXPECT_EQ(*d_, 90 * kSecond);
  EXPECT_EQ(flags_.Args(), std::vector<std::string>{"file"});

  // A boolean flag takes no next argument, only "=value".
  EXPECT_FALSE(Parse({"-v=false", "true"}));
  EXPECT_FALSE(*v_);
  EXPECT_EQ(flags_.Args(), std::vector<std::string>{"true"});

  struct IntCase {
    const char* text;
    int64_t want;
  };
  const IntCase ints[] = {{"017", 15},
                          {"0o17", 15},
                          {"0b101", 5},
                          {"1_000", 1000},
                          {"0x_1F", 31},
                          {"+7", 7},
                          {"-9223372036854775808", INT64_MIN},
                          {"0", 0}};
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(Parse({std::string("-n=") + c.text}));
    EXPECT_EQ(*n_, c.want);
  }
}

TEST_F(TypedFlagsTest, BadValuesNameTheValueAndTheReason) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{"-v=maybe"}, "invalid value \"maybe\" for flag -v: parse error"},
      {{"-n=abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -n: value out of range"},
      {{"-n=1__0"}, "invalid value \"1__0\" for flag -n: parse error"},
      {{"-n=_1"}, "invalid value \"_1\" for flag -n: parse error"},
      {{"-n=08"}, "invalid value \"08\" for flag -n: parse error"},
      {{"-u=-1"}, "invalid value \"-1\" for flag -u: parse error"},
      {{"-u=18446744073709551616"},
       "invalid value \"18446744073709551616\" for flag -u: value out of range"},
      {{"-f=1e999"}, "invalid value \"1e999\" for flag -f: value out of range"},
      {{"-f=x"}, "invalid value \"x\" for flag -f: parse error"},
      {{"-d=5"}, "invalid value \"5\" for flag -d: parse error"},
      {{"-n", "a\"b\n"}, "invalid value \"a\\\"b\\n\" for flag -n: parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    out_.str("");
    const Error err = Parse(c.args);
    EXPECT_EQ(err.Message(), c.line);
    EXPECT_EQ(out_.str().rfind(std::string(c.line) + "\nUsage of prog:\n", 0), 0u) << out_.str();
  }
}

// A kind of its own: shows as "value" in the usage.
class ListValue final : public FlagValue {
 public:
  Error Set(std::string_view text) override {
    items_.emplace_back(text);
    return Error();
  }
  std::string String() const override { return std::to_string(items_.size()); }
  std::string ZeroString() const override { return "0"; }

 private:
  std::vector<std::string> items_;
};

TEST(FlagSetTest, UsageShowsValueNamesUsageLinesAndDefaults) {
  FlagSet flags("prog");
  std::ostringstream out;
  flags.SetOutput(out);
  flags.Bool("b", true, "enable b");
  flags.Bool("v", false, "verbose");
  flags.Int("n", 0, "a `count` of things");
  flags.Int("level", 3, "how `loud` and `how` often");
  flags.DurationFlag("d", 1500 * kMillisecond, "wait");
  flags.String("s", "a\"b", "line1\nline2");
  flags.Float64("f", 0.5, "");
  flags.Uint("u", 7, "only one ` quote");
  flags.String("empty", "", "");
  flags.Var(std::make_unique<ListValue>(), "list", "items");
  flags.PrintUsage();
  EXPECT_EQ(out.str(),
            "Usage of prog:\n"
            "  -b\tenable b (default true)\n"
            "  -d duration\n    \twait (default 1.5s)\n"
            "  -empty string\n    \t\n"
            "  -f float\n    \t (default 0.5)\n"
            "  -level loud\n    \thow loud and `how` often (default 3)\n"
            "  -list value\n    \titems\n"
            "  -n count\n    \ta count of things\n"
            "  -s string\n    \tline1\n    \tline2 (default \"a\\\"b\")\n"
            "  -u uint\n    \tonly one ` quote (default 7)\n"
            "  -v\tverbose\n");
}

TEST(FlagSetTest, CustomUsageReplacesTheDefaultOne) {
  FlagSet flags("prog");
  std::ostringstream out;
  flags.SetOutput(out);
  int calls = 0;
  flags.Usage = [&] { ++calls; };
  const std::vector<std::string> args = {"-zz"};
  EXPECT_EQ(flags.Parse(args).Message(), "flag provided but not defined: -zz");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(out.str(), "flag provided but not defined: -zz\n");
}

TEST(FlagSetTest, VarFormsWriteToTheCallersVariablesAndRedefinitionIsFatal) {
  FlagSet flags("prog");
  std::string file = "unset";
  int64_t n = 1;
  flags.StringVar(&file, "file", "def", "");
  flags.IntVar(&n, "n", 9, "");
  EXPECT_EQ(file, "def");
  EXPECT_EQ(n, 9);
  const std::vector<std::string> args = {"-file", "x", "-n", "3"};
  EXPECT_FALSE(flags.Parse(args));
  EXPECT_EQ(file, "x");
  EXPECT_EQ(n, 3);
  ASSERT_NE(flags.Lookup("file"), nullptr);
  EXPECT_EQ(flags.Lookup("file")->def_value, "def");
  EXPECT_EQ(flags.Lookup("nope"), nullptr);
  EXPECT_THROW(flags.String("file", "", ""), FatalError);
}

}  // namespace
}  // namespace base
