#include "logging/format_log_record.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace logging {
namespace {

// printf's "%0<width>d": the sign counts towards the width, longer numbers print whole.
void AppendPadded(std::string& out, int64_t v, int width) {
  char digits[24];
  const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const auto res = std::to_chars(digits, digits + sizeof(digits), mag);
  const int len = static_cast<int>(res.ptr - digits);
  if (v < 0) {
    out += '-';
    --width;
  }
  for (int i = len; i < width; ++i) out += '0';
  out.append(digits, res.ptr);
}

void AppendLongDate(std::string& out, const base::CivilTime& c) {
  AppendPadded(out, c.year, 4);
  out += '-';
  AppendPadded(out, c.month, 2);
  out += '-';
  AppendPadded(out, c.day, 2);
}

void AppendShortDate(std::string& out, const base::CivilTime& c) {
  AppendPadded(out, c.year % 100, 2);
  out += '-';
  AppendPadded(out, c.month, 2);
  out += '-';
  AppendPadded(out, c.day, 2);
}

void AppendELongDate(std::string& out, const base::CivilTime& c) {
  AppendPadded(out, c.year, 4);
  AppendPadded(out, c.month, 2);
  AppendPadded(out, c.day, 2);
}

// The "short" form keeps the full year, so %e and %E name the same files.
void AppendEShortDate(std::string& out, const base::CivilTime& c) {
  AppendPadded(out, c.year, 2);
  AppendPadded(out, c.month, 2);
  AppendPadded(out, c.day, 2);
}

void AppendShortTime(std::string& out, const base::CivilTime& c) {
  AppendPadded(out, c.hour, 2);
  out += ':';
  AppendPadded(out, c.minute, 2);
}

void AppendLongTime(std::string& out, const base::CivilTime& c, const std::string& zone) {
  AppendShortTime(out, c);
  out += ':';
  AppendPadded(out, c.second, 2);
  out += ' ';
  out += zone;
}

std::string_view AfterLastSlash(std::string_view s) {
  const size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// Calendar fields of the record's time, worked out at most once per call.
class CreatedFields {
 public:
  explicit CreatedFields(base::Time t) : t_(t) {}
  const base::CivilTime& Civil() {
    if (!civil_) civil_ = t_.Civil();
    return *civil_;
  }
  const std::string& Zone() {
    if (!zone_) zone_ = t_.ZoneAbbrev();
    return *zone_;
  }

 private:
  base::Time t_;
  std::optional<base::CivilTime> civil_;
  std::optional<std::string> zone_;
};

void AppendToken(std::string& out, char token, const LogRecord& rec, CreatedFields& created) {
  switch (token) {
    case 'D':
      AppendLongDate(out, created.Civil());
      break;
    case 'E':
      AppendELongDate(out, created.Civil());
      break;
    case 'L':
      out += LevelName(rec.Level);
      break;
    case 'M':
      out += rec.Msg;
      break;
    case 'P':
      out += rec.Typestr;
      break;
    case 'S':
      out += rec.Source;
      break;
    case 'T':
      AppendLongTime(out, created.Civil(), created.Zone());
      break;
    case 'd':
      AppendShortDate(out, created.Civil());
      break;
    case 'e':
      AppendEShortDate(out, created.Civil());
      break;
    case 's':
      out += AfterLastSlash(rec.Source);
      break;
    case 't':
      AppendShortTime(out, created.Civil());
      break;
    default:
      break;  // not a token: the byte is swallowed with its percent sign
  }
}

}  // namespace

std::string FormatLogRecord(std::string_view format, const LogRecord* rec) {
  std::string out;
  if (rec == nullptr || format.empty()) return out;
  out.reserve(64);
  CreatedFields created(rec->Created);
  // Pieces between percent signs: the first is copied, every later one starts with its
  // token byte; an empty piece (two signs in a row, a sign at the end) writes nothing.
  size_t pct = format.find('%');
  out.append(format.substr(0, pct));
  while (pct != std::string_view::npos) {
    const size_t start = pct + 1;
    pct = format.find('%', start);
    const std::string_view piece = format.substr(start, pct - start);
    if (piece.empty()) continue;
    AppendToken(out, piece[0], *rec, created);
    out.append(piece.substr(1));
  }
  return out;
}

std::string FmtLongDate(base::Time t) {
  std::string out;
  AppendLongDate(out, t.Civil());
  return out;
}

std::string FmtShortDate(base::Time t) {
  std::string out;
  AppendShortDate(out, t.Civil());
  return out;
}

std::string FmtELongDate(base::Time t) {
  std::string out;
  AppendELongDate(out, t.Civil());
  return out;
}

std::string FmtEShortDate(base::Time t) {
  std::string out;
  AppendEShortDate(out, t.Civil());
  return out;
}

std::string FmtLongTime(base::Time t) {
  std::string out;
  AppendLongTime(out, t.Civil(), t.ZoneAbbrev());
  return out;
}

std::string FmtShortTime(base::Time t) {
  std::string out;
  AppendShortTime(out, t.Civil());
  return out;
}

}  // namespace logging
