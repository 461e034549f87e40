#include "qc/thresholds.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/sprintf.h"
#include "gnss/msm_header.h"

namespace qc {
namespace {

constexpr std::string_view kMissingPrefix = "missing:";

// Longest first, so "<=" is not read as "<" followed by "=1".
constexpr std::array<std::pair<std::string_view, CompareOp>, 7> kOps = {{
    {"<=", CompareOp::kLessEqual},
    {">=", CompareOp::kGreaterEqual},
    {"==", CompareOp::kEqual},
    {"!=", CompareOp::kNotEqual},
    {"<", CompareOp::kLess},
    {">", CompareOp::kGreater},
    {"=", CompareOp::kEqual},
}};

std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

bool IsDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string FigureNames() {
  std::string names;
  for (const FigureInfo& i : kFigureInfo) {
    if (!names.empty()) names += ", ";
    names += i.name;
  }
  return names;
}

base::Error Bad(std::string_view part, std::string_view why) {
  std::string msg = "\"";
  msg.append(part).append("\": ").append(why);
  return base::Error::New(std::move(msg));
}

// A whole decimal number, nothing after it; finite.
std::optional<double> ParseNumber(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A message number, or alternatives joined by "|" ("1005|1006": either will do).
base::Error AddMessage(std::string_view part, std::string_view numbers, Condition& c) {
  Alternatives alt;
  size_t pos = 0;
  while (pos <= numbers.size()) {
    const size_t bar = std::min(numbers.find('|', pos), numbers.size());
    const std::string_view number = numbers.substr(pos, bar - pos);
    pos = bar + 1;
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (!IsDigits(number) || ec != std::errc() || end != number.data() + number.size() ||
        v > 4095) {
      return Bad(part, "a message number (0 to 4095) expected after \"missing:\"");
    }
    alt.push_back(static_cast<uint16_t>(v));
  }
  c.missing.push_back(std::move(alt));
  return {};
}

bool IsMessageGroup(std::string_view part) {
  if (part.empty() || part.front() == '|' || part.back() == '|') return false;
  for (const char ch : part) {
    if (ch != '|' && (ch < '0' || ch > '9')) return false;
  }
  return true;
}

base::Result<Condition> ParseComparison(const std::string& part) {
  const size_t at = part.find_first_of("<>=!");
  if (at == std::string::npos) {
    return {{}, Bad(part, "expected NAME<NUMBER (or <=, >, >=, =, !=) or missing:N[,N...]")};
  }
  const std::string_view name = std::string_view(part).substr(0, at);
  const std::optional<Figure> fig = FigureByName(name);
  if (!fig) {
    return {{},
            Bad(part, name.empty() ? "no figure name before the comparison"
                                   : "unknown figure \"" + std::string(name) +
                                         "\"; the figures are " + FigureNames())};
  }
  Condition c;
  c.figure = *fig;
  c.text = part;
  const std::string_view rest = std::string_view(part).substr(at);
  for (const auto& [op_text, op] : kOps) {
    if (!rest.starts_with(op_text)) continue;
    const std::optional<double> v = ParseNumber(rest.substr(op_text.size()));
    if (!v) return {{}, Bad(part, "a number expected after \"" + std::string(op_text) + "\"")};
    c.op = op;
    c.value = *v;
    return {c, {}};
  }
  return {{}, Bad(part, "unknown comparison; use <, <=, >, >=, =, !=")};
}

bool Compare(double a, CompareOp op, double b) {
  switch (op) {
    case CompareOp::kLess:
      return a < b;
    case CompareOp::kLessEqual:
      return a <= b;
    case CompareOp::kGreater:
      return a > b;
    case CompareOp::kGreaterEqual:
      return a >= b;
    case CompareOp::kEqual:
      return a == b;
    case CompareOp::kNotEqual:
      return a != b;
  }
  return false;
}

// Numbers as a person writes them: no trailing zeros, at most four decimals.
std::string NumberText(double v) {
  std::string s = base::Sprintf("%.4f", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::string_view FigureName(Figure f) {
  return kFigureInfo[static_cast<size_t>(f)].name;
}

std::optional<Figure> FigureByName(std::string_view name) {
  for (const FigureInfo& i : kFigureInfo) {
    if (i.name == name) return i.figure;
  }
  return std::nullopt;
}

std::optional<Figure> CnrFigureOf(uint8_t navi_sys) {
  switch (navi_sys) {
    case gnss::NaviSysGPS:
      return Figure::kCnrGps;
    case gnss::NaviSysGLO:
      return Figure::kCnrGlonass;
    case gnss::NaviSysGAL:
      return Figure::kCnrGalileo;
    case gnss::NaviSysBDS:
      return Figure::kCnrBeidou;
    case gnss::NaviSysQZS:
      return Figure::kCnrQzss;
    case gnss::NaviSysSBS:
      return Figure::kCnrSbas;
    default:
      return std::nullopt;
  }
}

Figures FiguresOf(const Report& r) {
  Figures f;
  const EpochSeries& e = r.epochs;
  f.Set(Figure::kBytes, static_cast<double>(r.total_bytes));
  f.Set(Figure::kEpochs, static_cast<double>(e.count));
  f.Set(Figure::kInterval, static_cast<double>(e.interval) / 1e9);
  f.Set(Figure::kSpan, static_cast<double>(e.latest.Sub(e.earliest)) / 1e9);
  f.Set(Figure::kCompleteness, e.completeness_pct);
  f.Set(Figure::kMissingEpochs, static_cast<double>(e.missing));
  f.Set(Figure::kGaps, static_cast<double>(e.gaps.size()));
  f.Set(Figure::kDuplicates, static_cast<double>(e.duplicates.count));
  f.Set(Figure::kBackwardSteps, static_cast<double>(e.backward.count));
  f.Set(Figure::kIrregularSteps, static_cast<double>(e.irregular.size()));
  f.Set(Figure::kOffGrid, static_cast<double>(e.off_grid));
  f.Set(Figure::kStations, static_cast<double>(r.stations.size()));
  f.Set(Figure::kStationChanges, static_cast<double>(r.station_changes));
  f.Set(Figure::kCrcFailures, static_cast<double>(r.bad_frames));
  f.Set(Figure::kUndecodable, static_cast<double>(r.MsmErrorCount()));
  f.Set(Figure::kOutsideBytes, static_cast<double>(r.OutsideBytes()));

  int64_t sats = 0, slips = 0, cnr_cells = 0;
  double tracked_s = 0, cnr_sum = 0;
  for (const SystemStats& s : r.systems) {
    sats += std::popcount(s.sats);
    int64_t sys_cnr_cells = 0;
    double sys_cnr_sum = 0;
    for (const SystemSignalStats& g : s.signals) {
      slips += g.stats.slips;
      tracked_s += g.stats.tracked_s;
      sys_cnr_cells += g.stats.cnr_cells;
      sys_cnr_sum += g.stats.cnr_mean * static_cast<double>(g.stats.cnr_cells);
    }
    if (const auto fig = CnrFigureOf(s.navi_sys); fig && sys_cnr_cells > 0) {
      f.Set(*fig, sys_cnr_sum / static_cast<double>(sys_cnr_cells));
    }
    cnr_cells += sys_cnr_cells;
    cnr_sum += sys_cnr_sum;
  }
  f.Set(Figure::kSatellites, static_cast<double>(sats));
  f.Set(Figure::kSlips, static_cast<double>(slips));
  f.Set(Figure::kSlipsPerHour,
        tracked_s > 0 ? static_cast<double>(slips) * 3600.0 / tracked_s : 0.0);
  if (cnr_cells > 0) f.Set(Figure::kCnrMean, cnr_sum / static_cast<double>(cnr_cells));
  for (const MessageStats& m : r.messages) f.SetMessageSeen(m.msg_id);
  return f;
}

base::Result<std::vector<Condition>> ParseConditions(std::string_view text) {
  std::vector<Condition> conds;
  const std::string all = WithoutBlanks(text);
  if (all.empty()) return {{}, base::Error::New("no condition given")};
  bool in_missing = false;  // the numbers that follow belong to the last missing:
  size_t pos = 0;
  while (pos <= all.size()) {
    const size_t comma = std::min(all.find(',', pos), all.size());
    const std::string part = all.substr(pos, comma - pos);
    pos = comma + 1;
    if (part.empty()) return {{}, Bad(all, "an empty condition between commas")};
    if (in_missing && IsMessageGroup(part)) {
      Condition& c = conds.back();
      if (const base::Error e = AddMessage(part, part, c)) return {{}, e};
      c.text += "," + part;
      continue;
    }
    in_missing = part.starts_with(kMissingPrefix);
    if (in_missing) {
      Condition c;
      c.text = part;
      if (const base::Error e = AddMessage(part, part.substr(kMissingPrefix.size()), c)) {
        return {{}, e};
      }
      conds.push_back(std::move(c));
      continue;
    }
    auto [c, e] = ParseComparison(part);
    if (e) return {{}, e};
    conds.push_back(std::move(c));
  }
  return {conds, {}};
}

std::string AlternativesText(const Alternatives& alt) {
  std::string s;
  for (const uint16_t id : alt) {
    if (!s.empty()) s += '|';
    s += std::to_string(id);
  }
  return s;
}

std::string Met::Text() const {
  if (condition->missing.empty()) {
    return base::Sprintf("%s (%s %s)", condition->text, FigureName(condition->figure),
                         NumberText(value));
  }
  std::string numbers;
  for (const Alternatives& alt : missing) {
    if (!numbers.empty()) numbers += ", ";
    numbers += AlternativesText(alt);
  }
  return base::Sprintf("%s (%s not seen)", condition->text, numbers);
}

std::string MetText(const std::vector<Met>& met, std::string_view sep) {
  std::string s;
  for (const Met& m : met) {
    if (!s.empty()) s += sep;
    s += m.Text();
  }
  return s;
}

std::vector<Met> MetConditions(const std::vector<Condition>& conds, const Figures& f) {
  std::vector<Met> met;
  for (const Condition& c : conds) {
    if (!c.missing.empty()) {
      Met m{&c, 0, {}};
      for (const Alternatives& alt : c.missing) {
        if (std::none_of(alt.begin(), alt.end(), [&](uint16_t id) { return f.MessageSeen(id); })) {
          m.missing.push_back(alt);
        }
      }
      if (!m.missing.empty()) met.push_back(std::move(m));
      continue;
    }
    const std::optional<double> v = f.Get(c.figure);
    if (v && Compare(*v, c.op, c.value)) met.push_back({&c, *v, {}});
  }
  return met;
}

ExitStatus ReportExitStatus(bool condition_met, bool failed) {
  if (condition_met) return kExitConditionMet;
  return failed ? kExitFailed : kExitOk;
}

ExitStatus WatchExitStatus(bool condition_met, bool failed) {
  if (failed) return kExitFailed;
  return condition_met ? kExitConditionMet : kExitOk;
}

const std::string_view kExitStatusText =
    "Exit status: 0 every file checked and no -fail-if condition met; 1 a file could\n"
    "not be read or the output not written (and no condition met); 2 usage error;\n"
    "3 a file met a -fail-if condition.\n"
    "watch, when it ends by itself: 0; 1 nothing could be read (with -once: within the\n"
    "interval), or a recording or the output could not be written; 2 usage error; 3 an\n"
    "interval met a -fail-if condition.\n";

}  // namespace qc
