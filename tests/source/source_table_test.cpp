#include "source/source_table.h"

#include <gtest/gtest.h>

#include <string>

namespace source {
namespace {

const std::string kTable =
    "CAS;caster.example;2101;X;Op;0;DEU;50.1;8.7;0.0.0.0;0;http://x\r\n"
    "STR;MOUNT;MOUNT;RTCM 3.3;;2;GPS;NET;DEU;50.1;8.7;0;0;x;none;B;N;9600;\r\n"
    "ENDSOURCETABLE\r\n";

// Adds `wire` in pieces of `step` bytes, as reads would deliver it.
SourceTableText AddInSteps(const std::string& wire, size_t step, size_t limit) {
  SourceTableText t(limit);
  for (size_t i = 0; i < wire.size(); i += step) t.Add(std::string_view(wire).substr(i, step));
  return t;
}

TEST(SourceTableTextTest, EndsAtTheEndLineOrTheLimitWhateverThePieces) {
  struct Case {
    std::string name;
    std::string wire;
    size_t limit;
    SourceTableText::State state;
    std::string text;
  };
  const Case cases[] = {
      {"whole", kTable, kMaxSourceTable, SourceTableText::kComplete, kTable},
      {"what follows the end is dropped", kTable + "HTTP/1.1 junk\r\n", kMaxSourceTable,
       SourceTableText::kComplete, kTable},
      {"lone line feeds", "STR;A;\nENDSOURCETABLE\nmore\n", kMaxSourceTable,
       SourceTableText::kComplete, "STR;A;\nENDSOURCETABLE\n"},
      {"the end's name inside a line is no end", "STR;ENDSOURCETABLE;\nSTR;B;\n", kMaxSourceTable,
       SourceTableText::kMore, "STR;ENDSOURCETABLE;\nSTR;B;\n"},
      {"no line end after the end's name yet", "STR;A;\r\nENDSOURCETABLE", kMaxSourceTable,
       SourceTableText::kMore, "STR;A;\r\nENDSOURCETABLE"},
      {"a complete table exactly at the limit", kTable, kTable.size(), SourceTableText::kComplete,
       kTable},
      {"one byte over the limit", kTable, kTable.size() - 1, SourceTableText::kTooLarge,
       kTable.substr(0, kTable.size() - 1)},
      {"no end within the limit", std::string(100, 'x') + "\n", 40, SourceTableText::kTooLarge,
       std::string(40, 'x')},
  };
  for (const Case& c : cases) {
    for (const size_t step : {size_t{1}, size_t{7}, c.wire.size()}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(step));
      const SourceTableText t = AddInSteps(c.wire, step, c.limit);
      EXPECT_EQ(t.state(), c.state);
      EXPECT_EQ(t.text(), c.text);
    }
  }
}

TEST(SourceTableTextTest, TakesNothingOnceFinished) {
  for (const size_t limit : {kMaxSourceTable, size_t{10}}) {
    SCOPED_TRACE(limit);
    SourceTableText t(limit);
    const SourceTableText::State first = t.Add(kTable);
    const std::string text = t.text();
    EXPECT_EQ(t.Add("STR;LATE;\r\n"), first);
    EXPECT_EQ(t.text(), text);
  }
}

}  // namespace
}  // namespace source
