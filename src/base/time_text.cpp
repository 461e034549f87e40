#include "base/time_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/sprintf.h"

namespace base {
namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |INT64_MIN|

bool IsDigitAt(std::string_view s, size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

Error InvalidDuration(std::string_view text) {
  return Error::New("time: invalid duration " + Quote(text));
}

// Leading decimal digits as an integer; fails past 2^63.
bool LeadingInt(std::string_view& s, uint64_t* out) {
  uint64_t x = 0;
  size_t i = 0;
  for (; i < s.size() && IsDigitAt(s, i); ++i) {
    if (x > kMaxMagnitude / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > kMaxMagnitude) return false;
  }
  s.remove_prefix(i);
  *out = x;
  return true;
}

// Leading fraction digits as an integer and its scale; digits past what fits are dropped.
void LeadingFraction(std::string_view& s, uint64_t* x, double* scale) {
  *x = 0;
  *scale = 1;
  bool overflow = false;
  size_t i = 0;
  for (; i < s.size() && IsDigitAt(s, i); ++i) {
    if (overflow) continue;
    if (*x > (kMaxMagnitude - 1) / 10) {
      overflow = true;
      continue;
    }
    const uint64_t y = *x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kMaxMagnitude) {
      overflow = true;
      continue;
    }
    *x = y;
    *scale *= 10;
  }
  s.remove_prefix(i);
}

uint64_t UnitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ull * 1000000000;
  if (u == "h") return 3600ull * 1000000000;
  return 0;
}

// Calendar fields read from a text; date fields stay -1 when the layout has none.
struct Fields {
  int64_t year = 0;
  int month = -1;
  int day = -1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int64_t nanosecond = 0;
};

// One or two digits; exactly two when `fixed`.
bool GetNum(std::string_view& v, bool fixed, int* out) {
  if (!IsDigitAt(v, 0)) return false;
  if (!IsDigitAt(v, 1)) {
    if (fixed) return false;
    *out = v[0] - '0';
    v.remove_prefix(1);
    return true;
  }
  *out = (v[0] - '0') * 10 + (v[1] - '0');
  v.remove_prefix(2);
  return true;
}

// A fraction token of the layout at its start: "." or "," and a run of 0s or 9s that is
// not followed by another digit. Returns its length (0 when there is none).
size_t FracToken(std::string_view layout, bool* optional) {
  if (layout.size() < 2 || (layout[0] != '.' && layout[0] != ',')) return 0;
  const char ch = layout[1];
  if (ch != '0' && ch != '9') return 0;
  size_t j = 1;
  while (j < layout.size() && layout[j] == ch) ++j;
  if (IsDigitAt(layout, j)) return 0;
  *optional = ch == '9';
  return j;
}

// "." or "," and n - 1 digits at the start of v as nanoseconds; digits past nine are cut.
bool Nanoseconds(std::string_view v, size_t n, int64_t* out) {
  if (v[0] != '.' && v[0] != ',') return false;
  if (n > 10) n = 10;
  int64_t ns = 0;
  for (size_t i = 1; i < n; ++i) {
    if (!IsDigitAt(v, i)) return false;
    ns = ns * 10 + (v[i] - '0');
  }
  for (size_t i = n; i < 10; ++i) ns *= 10;
  *out = ns;
  return true;
}

void CutBlanks(std::string_view& s) {
  while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
}

std::optional<Fields> ParseFields(std::string_view layout, std::string_view v) {
  Fields f;
  while (!layout.empty()) {
    bool optional_frac = false;
    if (layout.starts_with("2006")) {
      layout.remove_prefix(4);
      if (v.size() < 4) return std::nullopt;
      int64_t y = 0;
      for (size_t i = 0; i < 4; ++i) {
        if (!IsDigitAt(v, i)) return std::nullopt;
        y = y * 10 + (v[i] - '0');
      }
      f.year = y;
      v.remove_prefix(4);
    } else if (layout.starts_with("01")) {
      layout.remove_prefix(2);
      if (!GetNum(v, true, &f.month) || f.month < 1 || f.month > 12) return std::nullopt;
    } else if (layout.starts_with("02")) {
      layout.remove_prefix(2);
      if (!GetNum(v, true, &f.day)) return std::nullopt;
    } else if (layout.starts_with("15")) {
      layout.remove_prefix(2);
      if (!GetNum(v, false, &f.hour) || f.hour > 23) return std::nullopt;
    } else if (layout.starts_with("04")) {
      layout.remove_prefix(2);
      if (!GetNum(v, true, &f.minute) || f.minute > 59) return std::nullopt;
    } else if (layout.starts_with("05")) {
      layout.remove_prefix(2);
      if (!GetNum(v, true, &f.second) || f.second > 59) return std::nullopt;
      // A fraction right after the seconds is welcome even when the layout has none.
      bool unused = false;
      if (FracToken(layout, &unused) == 0 && v.size() >= 2 && (v[0] == '.' || v[0] == ',') &&
          IsDigitAt(v, 1)) {
        size_t n = 2;
        while (IsDigitAt(v, n)) ++n;
        if (!Nanoseconds(v, n, &f.nanosecond)) return std::nullopt;
        v.remove_prefix(n);
      }
    } else if (const size_t len = FracToken(layout, &optional_frac); len != 0) {
      layout.remove_prefix(len);
      if (optional_frac) {
        if (v.size() < 2 || (v[0] != '.' && v[0] != ',') || !IsDigitAt(v, 1)) continue;
        size_t n = 1;
        while (IsDigitAt(v, n)) ++n;
        if (!Nanoseconds(v, n, &f.nanosecond)) return std::nullopt;
        v.remove_prefix(n);
      } else {
        if (v.size() < len || !Nanoseconds(v, len, &f.nanosecond)) return std::nullopt;
        v.remove_prefix(len);
      }
    } else if (layout[0] == ' ') {
      if (!v.empty() && v[0] != ' ') return std::nullopt;
      CutBlanks(layout);
      CutBlanks(v);
    } else {
      if (v.empty() || v[0] != layout[0]) return std::nullopt;
      layout.remove_prefix(1);
      v.remove_prefix(1);
    }
  }
  if (!v.empty()) return std::nullopt;
  if (f.month < 0) f.month = 1;
  if (f.day < 0) f.day = 1;
  if (f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return std::nullopt;
  return f;
}

// Digits of the calendar fields; the buffer needs room for 32 bytes.
int FormatCivil(char* buf, size_t size, const CivilTime& c) {
  return std::snprintf(buf, size, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(c.year),
                       c.month, c.day, c.hour, c.minute, c.second);
}

}  // namespace

Result<Duration> ParseDurationText(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return {0, Error()};
  if (s.empty()) return {0, InvalidDuration(text)};
  uint64_t d = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigitAt(s, 0))) return {0, InvalidDuration(text)};
    const size_t before_int = s.size();
    uint64_t v = 0;
    if (!LeadingInt(s, &v)) return {0, InvalidDuration(text)};
    const bool pre = before_int != s.size();
    bool post = false;
    uint64_t frac = 0;
    double scale = 1;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const size_t before_frac = s.size();
      LeadingFraction(s, &frac, &scale);
      post = before_frac != s.size();
    }
    if (!pre && !post) return {0, InvalidDuration(text)};
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !IsDigitAt(s, i)) ++i;
    if (i == 0) return {0, Error::New("time: missing unit in duration " + Quote(text))};
    const std::string_view unit_text = s.substr(0, i);
    s.remove_prefix(i);
    const uint64_t unit = UnitNanos(unit_text);
    if (unit == 0) {
      return {0,
              Error::New("time: unknown unit " + Quote(unit_text) + " in duration " + Quote(text))};
    }
    if (v > kMaxMagnitude / unit) return {0, InvalidDuration(text)};
    v *= unit;
    if (frac > 0) {
      // A double keeps fractions of an hour exact to the nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) return {0, InvalidDuration(text)};
    }
    d += v;
    if (d > kMaxMagnitude) return {0, InvalidDuration(text)};
  }
  if (neg) return {static_cast<Duration>(0 - d), Error()};
  if (d > kMaxMagnitude - 1) return {0, InvalidDuration(text)};
  return {static_cast<Duration>(d), Error()};
}

Duration ParseDuration(std::string_view text) {
  const Result<Duration> strict = ParseDurationText(text);
  if (!strict.err) return strict.value;
  std::string_view layout;
  switch (text.size()) {
    case 5:
      layout = "15:04";
      break;
    case 8:
      layout = "15:04:05";
      break;
    case 4:
      layout = "1504";
      break;
    case 2:
      layout = "15";
      break;
    default:
      return 0;
  }
  const std::optional<Fields> f = ParseFields(layout, text);
  if (!f) return 0;
  return f->hour * kHour + f->minute * kMinute + f->second * kSecond + f->nanosecond;
}

std::string FormatDuration(Duration d) {
  char buf[32];
  size_t w = sizeof buf;
  const bool neg = d < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  // Writes the fraction u / 10^prec without trailing zeros (and without the dot when it
  // is zero) at the tail; leaves the integer part in u.
  auto frac = [&](int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      const auto digit = static_cast<char>(u % 10);
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>('0' + digit);
      u /= 10;
    }
    if (print) buf[--w] = '.';
  };
  auto integer = [&](uint64_t v) {
    if (v == 0) {
      buf[--w] = '0';
      return;
    }
    while (v > 0) {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  if (u < static_cast<uint64_t>(kSecond)) {
    // Below a second the unit shrinks, as in 1.2ms.
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < static_cast<uint64_t>(kMicrosecond)) {
      buf[--w] = 'n';
    } else if (u < static_cast<uint64_t>(kMillisecond)) {
      prec = 3;
      buf[--w] = '\xb5';  // U+00B5 micro sign
      buf[--w] = '\xc2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    frac(prec);
    integer(u);
  } else {
    buf[--w] = 's';
    frac(9);
    integer(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      integer(u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        integer(u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

void AppendNowString(std::string& out) {
  char buf[48];
  const int n = FormatCivil(buf, sizeof buf, Time::Now().Civil());
  out.append(buf, static_cast<size_t>(n));
}

std::string NowString() {
  std::string out;
  AppendNowString(out);
  return out;
}

void AppendDateTimeString3(std::string& out, Time t) {
  if (t.IsZero()) return;
  const CivilTime c = t.Civil();
  char buf[48];
  int n = FormatCivil(buf, sizeof buf, c);
  int ms = c.nanosecond / 1000000;
  if (ms != 0) {
    int digits = 3;
    while (ms % 10 == 0) {
      ms /= 10;
      --digits;
    }
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%0*d", digits, ms);
  }
  out.append(buf, static_cast<size_t>(n));
}

std::string DateTimeString3(Time t) {
  std::string out;
  AppendDateTimeString3(out, t);
  return out;
}

Time StrToTimeDef(std::string_view text, std::string_view layout, Zone loc, Time def) {
  if (text.empty()) return def;
  const std::optional<Fields> f = ParseFields(layout, text);
  if (!f) return def;
  return Time::Date(f->year, f->month, f->day, f->hour, f->minute, f->second, f->nanosecond, loc);
}

Time TryStrToTime(std::string_view text, Zone loc, Time def) {
  static constexpr std::string_view kLayouts[] = {
      "2006-01-02 15:04:05",
      "2006-01-02 15:04:05.999999999",
      "2006/01/02 15:04:05",
      "2006-01-02/15:04:05",
      "2006-01-02T15:04:05Z",
      "20060102150405",
      "2006/01/02",
      "2006-01-02",
      "20060102",
      "15:04:05",
      "15:04",
  };
  if (text.empty()) return def;
  for (std::string_view layout : kLayouts) {
    if (const std::optional<Fields> f = ParseFields(layout, text)) {
      return Time::Date(f->year, f->month, f->day, f->hour, f->minute, f->second, f->nanosecond,
                        loc);
    }
  }
  return def;
}

}  // namespace base
