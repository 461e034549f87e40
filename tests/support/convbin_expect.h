// The expectations both cross-checks hold a comparison to: no mismatch, every kind of
// value compared, and each known difference counted exactly as the recording's row says.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/time.h"

#include "support/convbin_crosscheck.h"

namespace support {

inline void ExpectTallyMatchesRecording(const Tally& t, const ConvbinRecording& r) {
  std::string examples;
  for (size_t i = 0; i < t.mismatches.size() && i < 10; ++i) examples += t.mismatches[i] + "\n";
  EXPECT_TRUE(t.mismatches.empty()) << t.mismatches.size() << " mismatches, first:\n" << examples;
  for (char kind : std::string(r.msm7 ? "CLDS" : "CLS")) {
    EXPECT_GT(t.compared.count(kind) ? t.compared.at(kind) : 0, 0) << kind;
  }
  EXPECT_EQ(t.missing_in_ours, 0);
  EXPECT_EQ(t.legacy_lines, r.legacy_lines);
  EXPECT_EQ(t.doppler_not_ours, r.doppler_not_ours);
  EXPECT_EQ(t.glo_channel_differs, r.glo_channel_differs);
  EXPECT_EQ(t.sat_not_in_ref, r.sat_not_in_ref);
  EXPECT_EQ(t.not_in_ref_types, r.not_in_ref_types);
  // Where the reference leaves out a value we have, the message marked it invalid, or
  // it is a GLONASS satellite whose channel the reference does not know.
  EXPECT_EQ(t.ref_blank_other, 0);
}

// Our epochs (times in report order) against the reference's: the counts, first and last
// of the recording's facts, every time the reference writes among ours, and ours beyond
// them exactly as many as the facts say.
inline void ExpectEpochsMatchRecording(const std::vector<base::Time>& ours, const RinexObs& ref,
                                       const ConvbinEpochFacts& f) {
  ASSERT_EQ(ours.size(), static_cast<size_t>(f.epochs));
  EXPECT_EQ(ours.front(), f.first) << ours.front().String();
  EXPECT_EQ(ours.back(), f.last) << ours.back().String();
  std::set<int64_t> mine;
  for (const base::Time& t : ours) mine.insert(Key(t));
  EXPECT_EQ(mine.size(), static_cast<size_t>(f.distinct));
  const std::vector<int64_t> theirs = DistinctTimes(ref);
  int missing = 0;
  for (const int64_t k : theirs) missing += mine.count(k) == 0;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(mine.size() - (theirs.size() - static_cast<size_t>(missing)),
            static_cast<size_t>(f.not_in_ref));
}

}  // namespace support
