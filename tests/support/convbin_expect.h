// The expectations both cross-checks hold a comparison to: no mismatch, every kind of
// value compared, and each known difference counted exactly as the recording's row says.
#pragma once

#include <gtest/gtest.h>

#include <string>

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

}  // namespace support
