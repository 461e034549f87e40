// Where a recording's date comes from. Epochs carry only a time of week (GLONASS a day of
// week), so a reference time fixes their week. The stream often carries its own date
// (1013's MJD, ephemeris weeks) and archive names usually hold one; the file's
// modification time is the last resort, since a copied archive gets the copy's date.
//
//   qc::StreamDateScanner scan;
//   scan.Input(bytes);  // until scan.Settled() or the bytes run out
//   std::optional<qc::DatedReference> d = scan.Result(not_after);
//   std::optional<qc::DatedReference> n = qc::DateFromFileName("gmsd7_20121014.rtcm3");
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "gnss/gnss_time.h"
#include "gnss/rawbuf_decoder.h"
#include "qc/findings.h"

namespace qc {

// Where the reference time that fixes the GPS week of the epochs came from.
enum class ReferenceSource {
  kGiven,     // given by the caller (-rtcm-start)
  kStream,    // the stream's own date messages
  kFileName,  // a date in the file's name
  kFileTime,  // the recording's modification time: a recording ends near it
  kClock,     // the clock, as no other was at hand
};

// "given", "stream", "file name", "file time", "clock".
std::string_view ReferenceSourceName(ReferenceSource s);

struct DatedReference {
  base::Time t;        // GPS time on the UTC calendar, as epochs are resolved
  std::string detail;  // what gave it: "1013 MJD 60382", "Galileo week 1046 (1045)"
};

// How far into a stream date messages are looked for: they come early, and a stream
// without them is not read twice or scanned for ever.
inline constexpr int64_t kDateScanBytes = 16 << 20;
// Dates further apart than this are of different weeks: a time of week alone cannot be
// placed by the other.
inline constexpr base::Duration kHalfWeek = gnss::kGpsWeekSeconds / 2 * base::kSecond;

// Reads the date messages of a stream: 1013, Galileo 1045/1046, BeiDou 1042, GLONASS 1020
// (with its four-year interval) and GPS 1019 (10-bit week). Each kind votes with its
// first messages, so a stray old ephemeris does not move the date.
class StreamDateScanner {
 public:
  StreamDateScanner();
  StreamDateScanner(const StreamDateScanner&) = delete;
  StreamDateScanner& operator=(const StreamDateScanner&) = delete;

  void Input(std::span<const uint8_t> bytes) { frames_.InputBuf(bytes); }
  // Enough was seen: more bytes would not change the result.
  bool Settled() const;
  // The date, from the most trusted kind seen; a GPS week resolves to the latest
  // 1024-week candidate not after `not_after` (the file's time or the clock).
  std::optional<DatedReference> Result(base::Time not_after) const;

 private:
  void onFrame(std::span<const uint8_t> frame);

  // Kinds in order of trust; a 10-bit GPS week is the least.
  enum Kind { k1013, kGalileo, kBeidou, kGlonass, kGps, kKinds };
  struct Votes {
    int messages = 0;
    // A candidate value (a day, or a week) and its votes, with the first time seen of it.
    std::map<int64_t, std::pair<int, base::Time>> by_value;
    std::string first_msgs;
  };
  void vote(Kind k, int64_t value, base::Time t, uint16_t msg_id);

  gnss::Rtcm3RawBufDecoder frames_;
  std::array<Votes, kKinds> votes_{};
};

// A date written in a file name (the last path component): a RINEX 3/4 long name
// (..._R_YYYYDDDHHMM_...), a RINEX 2 short name (ssssDDDs.YY?), YYYY-MM-DD or YYYYMMDD.
// The date's noon, so a day's epochs resolve to it whatever their time of day.
std::optional<DatedReference> DateFromFileName(std::string_view path);

// The reference a recording's epochs are resolved against, where it came from, and the
// findings on how it was found (date-from-mtime, date-sources-disagree).
struct Reference {
  base::Time t;  // zero: each epoch against the clock
  ReferenceSource source = ReferenceSource::kGiven;
  std::string detail;  // what gave the date, for people
  std::vector<Finding> findings;
};

// The first at hand of: `given`, the stream's date, the name's date, `file_time` (zero:
// unknown), `now`. Given, stream and name dates more than half a week apart are a finding.
Reference ChooseReference(std::optional<base::Time> given,
                          const std::optional<DatedReference>& stream,
                          const std::optional<DatedReference>& name, base::Time file_time,
                          base::Time now);

}  // namespace qc
