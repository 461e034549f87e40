// Directories of small recordings for the tests of report over many files: clean ones,
// one with a gap, one cut in the middle of a frame, and names with blanks, quotes, a
// comma and a byte that is not UTF-8.
//
//   support::TempDir dir("batch");
//   inspect::WriteRecording(dir / "a.rtcm3", inspect::CleanRecording());
#pragma once

#include <fstream>
#include <string>

#include "inspect/fixture.h"

namespace inspect {

// A name that needs quoting in CSV and escaping in JSON: 0xE9 is Latin-1 for U+00E9.
inline const std::string kOddName = "st 1 \"q\",caf\xe9.rtcm3";

inline void WriteRecording(const std::string& path, const support::ByteVec& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A station with its 1005 and 1033 and `epochs` epochs at 1 s from 08:00:00; `skip` epochs
// left out after the third, which makes one gap.
inline support::ByteVec CleanRecording(int epochs = 10, int skip = 0) {
  Stream s;
  support::DescriptorFields d;
  d.station_id = 100;
  d.antenna = "ANT";
  d.receiver = "RX";
  s.Station(1005, 100, 10000, 20000, 30000).Descriptor(d);
  for (int i = 0; i < epochs; ++i) s.Epoch(Tow(i < 3 ? i : i + skip));
  return s.Bytes();
}

// The clean recording cut in the middle of its last frame.
inline support::ByteVec TruncatedRecording() {
  support::ByteVec b = CleanRecording();
  b.resize(b.size() - 5);
  return b;
}

}  // namespace inspect
