#include "qc/reference_date.h"

#include <cctype>

#include "base/sprintf.h"
#include "gnss/bits.h"
#include "gnss/gnss_time.h"

namespace qc {
namespace {

constexpr int64_t kMjdOfUnixEpoch = 40587;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kGalileoWeekOffset = 1024;  // GST week 0 is GPS week 1024
constexpr int64_t kBeidouWeekOffset = 1356;   // BDT week 0 is GPS week 1356
constexpr int64_t kBeidouSeconds = 14;        // BDT runs 14 s behind GPS time
constexpr int64_t kGpsRollover = 1024;
// Messages per kind that vote; later ones only cost time.
constexpr int kVoters = 16;
// Ephemerides of a date-giving kind (or 1019s) after which the date is settled.
constexpr int kSettledEphemerides = 8;
constexpr int kSettledGpsEphemerides = 16;

base::Time FromUnixDays(int64_t days, int64_t seconds) {
  return base::Time::FromUnix(days * kDaySeconds + seconds, 0);
}

base::Time GpsWeekTime(int64_t week, int64_t seconds) {
  return gnss::GpsT0().Add((week * gnss::kGpsWeekSeconds + seconds) * base::kSecond);
}

std::string TimeText(base::Time t) {
  const base::CivilTime c = t.UTC().Civil();
  return base::Sprintf("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                       c.second);
}

std::string DayText(base::Time t) {
  const base::CivilTime c = t.UTC().Civil();
  return base::Sprintf("%04d-%02d-%02d", c.year, c.month, c.day);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

int ToInt(std::string_view s) {
  int v = 0;
  for (const char c : s) v = v * 10 + (c - '0');
  return v;
}

// A civil date that exists and is plausible for a GNSS recording.
std::optional<base::Time> CivilDate(int year, int month, int day, int hour = 12, int minute = 0) {
  if (year < 1990 || year > 2099 || month < 1 || month > 12 || day < 1 ||
      day > base::DaysInMonth(year, month) || hour > 23 || minute > 59) {
    return std::nullopt;
  }
  return base::Time::Date(year, month, day, hour, minute, 0, 0, base::Zone::kUTC);
}

std::optional<base::Time> YearDay(int year, int doy, int hour = 12, int minute = 0) {
  const int days = base::IsLeapYear(year) ? 366 : 365;
  if (year < 1990 || year > 2099 || doy < 1 || doy > days || hour > 23 || minute > 59) {
    return std::nullopt;
  }
  return FromUnixDays(base::DaysFromCivil(year, 1, 1) + doy - 1, hour * 3600 + minute * 60);
}

// RINEX 3/4 long name: NNNNMRCCC_S_YYYYDDDHHMM_... (the start time).
std::optional<base::Time> RinexLongName(std::string_view name) {
  for (size_t p = name.find('_'); p != std::string_view::npos; p = name.find('_', p + 1)) {
    // "_R_" or "_S_" or "_U_" then eleven digits.
    if (p + 15 > name.size() || name[p + 2] != '_') continue;
    const std::string_view d = name.substr(p + 3, 11);
    if (!AllDigits(d) || (p + 14 < name.size() && name[p + 14] != '_')) continue;
    if (auto t = YearDay(ToInt(d.substr(0, 4)), ToInt(d.substr(4, 3)), ToInt(d.substr(7, 2)),
                         ToInt(d.substr(9, 2)))) {
      return t;
    }
  }
  return std::nullopt;
}

// RINEX 2 short name: ssssDDDf.YYt (f a session letter or digit, t a type letter).
std::optional<base::Time> RinexShortName(std::string_view name) {
  if (name.size() != 12 || name[8] != '.') return std::nullopt;
  const std::string_view doy = name.substr(4, 3);
  const std::string_view yy = name.substr(9, 2);
  if (!AllDigits(doy) || !AllDigits(yy) || !std::isalpha(static_cast<unsigned char>(name[11]))) {
    return std::nullopt;
  }
  const int y = ToInt(yy);
  return YearDay(y < 80 ? 2000 + y : 1900 + y, ToInt(doy));
}

// YYYY-MM-DD or YYYYMMDD, not inside a longer run of digits.
std::optional<base::Time> CalendarDate(std::string_view name) {
  for (size_t i = 0; i + 8 <= name.size(); ++i) {
    if (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) continue;
    const std::string_view y = name.substr(i, 4);
    if (!AllDigits(y)) continue;
    std::string_view m, d;
    size_t end = 0;
    if (i + 10 <= name.size() && name[i + 4] == '-' && name[i + 7] == '-') {
      m = name.substr(i + 5, 2);
      d = name.substr(i + 8, 2);
      end = i + 10;
    } else {
      m = name.substr(i + 4, 2);
      d = name.substr(i + 6, 2);
      end = i + 8;
    }
    if (!AllDigits(m) || !AllDigits(d)) continue;
    if (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) continue;
    if (auto t = CivilDate(ToInt(y), ToInt(m), ToInt(d))) return t;
  }
  return std::nullopt;
}

}  // namespace

std::string_view ReferenceSourceName(ReferenceSource s) {
  switch (s) {
    case ReferenceSource::kGiven:
      return "given";
    case ReferenceSource::kStream:
      return "stream";
    case ReferenceSource::kFileName:
      return "file name";
    case ReferenceSource::kFileTime:
      return "file time";
    case ReferenceSource::kClock:
      return "clock";
  }
  return "clock";
}

StreamDateScanner::StreamDateScanner() {
  frames_.OutputWarning = false;
  frames_.OnRtcmBuf = [this](std::span<const uint8_t> frame) { onFrame(frame); };
}

void StreamDateScanner::vote(Kind k, int64_t value, base::Time t, uint16_t msg_id) {
  Votes& v = votes_[k];
  if (v.messages >= kVoters) return;
  ++v.messages;
  auto [it, fresh] = v.by_value.try_emplace(value, 0, t);
  ++it->second.first;
  const std::string id = std::to_string(msg_id);
  if (v.first_msgs.find(id) == std::string::npos) {
    v.first_msgs += v.first_msgs.empty() ? id : "/" + id;
  }
}

void StreamDateScanner::onFrame(std::span<const uint8_t> frame) {
  const size_t payload_bytes = frame.size() - 6;
  const gnss::Bytes p = frame.subspan(3, payload_bytes);
  if (payload_bytes < 2) return;
  const auto msg = static_cast<uint16_t>(gnss::GetBitU(p, 0, 12));
  switch (msg) {
    case 1013: {
      if (payload_bytes < 9) return;
      const int64_t mjd = gnss::GetBitU(p, 24, 16);
      const int64_t sod = gnss::GetBitU(p, 40, 17);
      if (mjd == 0 || sod >= kDaySeconds) return;
      vote(k1013, mjd, FromUnixDays(mjd - kMjdOfUnixEpoch, sod), msg);
      return;
    }
    case 1045:
    case 1046: {
      if (payload_bytes < 10) return;
      const int64_t week = gnss::GetBitU(p, 18, 12);
      const int64_t toc = gnss::GetBitU(p, 62, 14) * 60;
      vote(kGalileo, week, GpsWeekTime(week + kGalileoWeekOffset, toc), msg);
      return;
    }
    case 1042: {
      if (payload_bytes < 10) return;
      const int64_t week = gnss::GetBitU(p, 18, 13);
      const int64_t toc = gnss::GetBitU(p, 54, 17) * 8;
      vote(kBeidou, week, GpsWeekTime(week + kBeidouWeekOffset, toc + kBeidouSeconds), msg);
      return;
    }
    case 1020: {
      if (payload_bytes < 42) return;
      const int64_t tb = gnss::GetBitU(p, 41, 7);  // 15-minute slot of the Moscow day
      const int64_t nt = gnss::GetBitU(p, 268, 11);
      const int64_t n4 = gnss::GetBitU(p, 325, 5);
      // Day 1 of the four-year interval N4 is 1 January of 1996 + 4 (N4 - 1); 0 means the
      // satellite does not say.
      if (n4 == 0 || nt == 0 || nt > 1461 || tb == 0 || tb > 96) return;
      const int64_t day = base::DaysFromCivil(1996 + 4 * (n4 - 1), 1, 1) + nt - 1;
      vote(kGlonass, day, FromUnixDays(day, tb * 900 - 3 * 3600), msg);
      return;
    }
    case 1019: {
      if (payload_bytes < 9) return;
      const int64_t week = gnss::GetBitU(p, 18, 10);
      const int64_t toc = gnss::GetBitU(p, 56, 16) * 16;
      vote(kGps, week, GpsWeekTime(week, toc), msg);
      return;
    }
    default:
      return;
  }
}

bool StreamDateScanner::Settled() const {
  if (votes_[k1013].messages > 0) return true;
  const int dated =
      votes_[kGalileo].messages + votes_[kBeidou].messages + votes_[kGlonass].messages;
  return dated >= kSettledEphemerides || votes_[kGps].messages >= kSettledGpsEphemerides;
}

std::optional<DatedReference> StreamDateScanner::Result(base::Time not_after) const {
  for (int k = 0; k < kKinds; ++k) {
    const Votes& v = votes_[k];
    if (v.by_value.empty()) continue;
    auto best = v.by_value.begin();
    for (auto it = v.by_value.begin(); it != v.by_value.end(); ++it) {
      if (it->second.first > best->second.first) best = it;
    }
    const int64_t value = best->first;
    base::Time t = best->second.second;
    std::string detail;
    switch (static_cast<Kind>(k)) {
      case k1013:
        detail = base::Sprintf("%s from 1013 (MJD %d)", DayText(t), value);
        break;
      case kGalileo:
        detail = base::Sprintf("%s from Galileo week %d (%s)", DayText(t), value, v.first_msgs);
        break;
      case kBeidou:
        detail = base::Sprintf("%s from BeiDou week %d (%s)", DayText(t), value, v.first_msgs);
        break;
      case kGlonass:
        detail = base::Sprintf("%s from the GLONASS day (%s)", DayText(t), v.first_msgs);
        break;
      case kGps: {
        // The latest candidate not after the file's time or the clock: never the future.
        const base::Duration rollover = kGpsRollover * gnss::kGpsWeekSeconds * base::kSecond;
        if (t.Sub(not_after) > 0) return std::nullopt;
        while (not_after.Sub(t.Add(rollover)) >= 0) t = t.Add(rollover);
        const int64_t week = t.Sub(gnss::GpsT0()) / base::kSecond / gnss::kGpsWeekSeconds;
        detail =
            base::Sprintf("%s from GPS week %d (1019, 10-bit week %d)", DayText(t), week, value);
        break;
      }
      case kKinds:
        break;
    }
    return DatedReference{t, detail};
  }
  return std::nullopt;
}

std::optional<DatedReference> DateFromFileName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::optional<base::Time> t = RinexLongName(name);
  if (!t) t = RinexShortName(name);
  if (!t) t = CalendarDate(name);
  if (!t) return std::nullopt;
  return DatedReference{*t, DayText(*t) + " from the name " + std::string(name)};
}

Reference ChooseReference(std::optional<base::Time> given,
                          const std::optional<DatedReference>& stream,
                          const std::optional<DatedReference>& name, base::Time file_time,
                          base::Time now) {
  Reference r;
  struct Dated {
    std::string_view what;
    base::Time t;
    std::string detail;
  };
  std::vector<Dated> dated;
  if (given) dated.push_back({"-rtcm-start", *given, TimeText(*given)});
  if (stream) dated.push_back({"the stream", stream->t, stream->detail});
  if (name) dated.push_back({"the file name", name->t, name->detail});
  if (!dated.empty()) {
    r.t = dated[0].t;
    r.source = given ? ReferenceSource::kGiven
                     : (stream ? ReferenceSource::kStream : ReferenceSource::kFileName);
    r.detail = dated[0].detail;
  } else if (!file_time.IsZero()) {
    r.t = file_time;
    r.source = ReferenceSource::kFileTime;
    r.detail = "no date in the stream or the name";
    r.findings.push_back(
        {"date-from-mtime", Severity::kWarn,
         "Neither the stream nor the file name carries a date: the epochs were dated by the "
         "file's modification time, which a copy or a download changes.",
         "file time " + TimeText(file_time)});
  } else {
    r.t = now;
    r.source = ReferenceSource::kClock;
    r.detail = "no date in the stream or the name, and no file time";
    r.findings.push_back({"date-from-mtime", Severity::kWarn,
                          "Neither the stream nor the file name carries a date, nor could the "
                          "file's time be read: the epochs were dated by the clock.",
                          "clock " + TimeText(now)});
  }
  // Half a week: beyond it the same time of week resolves into another week.
  for (size_t i = 1; i < dated.size(); ++i) {
    const base::Duration d = dated[i].t.Sub(dated[0].t);
    if (d > kHalfWeek || d < -kHalfWeek) {
      r.findings.push_back(
          {"date-sources-disagree", Severity::kWarn,
           base::Sprintf("The date of %s and that of %s are more than half a week apart; %s "
                         "was used.",
                         dated[0].what, dated[i].what, dated[0].what),
           dated[0].detail + "; " + dated[i].detail});
    }
  }
  return r;
}

}  // namespace qc
