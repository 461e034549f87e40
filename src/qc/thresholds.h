// Conditions on a recording's figures, for scripts that want an exit status: a text such
// as "completeness<99.5,gaps>0,missing:1005,1033" becomes a list of conditions, and the
// conditions a set of figures meets are listed. The figures are a plain table by name that
// any producer fills (a finished report, or the figures of an interval of a live stream);
// a condition on a figure that was not filled is never met.
//
//   auto [conds, err] = qc::ParseConditions("completeness<99.5,gaps>0");
//   for (const qc::Met& m : qc::MetConditions(conds, qc::FiguresOf(report))) ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "qc/report.h"

namespace qc {

// The figures conditions can name. kFigureInfo below gives each its name and meaning.
enum class Figure : uint8_t {
  kBytes,
  kEpochs,
  kInterval,
  kSpan,
  kCompleteness,
  kMissingEpochs,
  kGaps,
  kDuplicates,
  kBackwardSteps,
  kIrregularSteps,
  kOffGrid,
  kStations,
  kStationChanges,
  kCrcFailures,
  kUndecodable,
  kOutsideBytes,
  kSatellites,
  kSlips,
  kSlipsPerHour,
  kCnrMean,
  kCnrGps,
  kCnrGlonass,
  kCnrGalileo,
  kCnrBeidou,
  kCnrQzss,
  kCnrSbas,
};
inline constexpr size_t kFigureCount = static_cast<size_t>(Figure::kCnrSbas) + 1;

struct FigureInfo {
  Figure figure;
  std::string_view name;     // as conditions write it
  std::string_view meaning;  // for the usage text and doc/inspect.md
};

// The one list of figure names, in the order of the enum.
inline constexpr std::array<FigureInfo, kFigureCount> kFigureInfo = {{
    {Figure::kBytes, "bytes", "bytes read"},
    {Figure::kEpochs, "epochs", "observation epochs"},
    {Figure::kInterval, "interval", "epoch interval, s (the most common step)"},
    {Figure::kSpan, "span", "earliest to latest epoch, s"},
    {Figure::kCompleteness, "completeness", "received / expected epochs, %"},
    {Figure::kMissingEpochs, "missing-epochs", "expected epochs not received"},
    {Figure::kGaps, "gaps", "forward steps of two intervals or more"},
    {Figure::kDuplicates, "duplicates", "epochs in a slot that already held one"},
    {Figure::kBackwardSteps, "backward-steps", "steps back in time"},
    {Figure::kIrregularSteps, "irregular-steps", "other steps that are not the interval"},
    {Figure::kOffGrid, "off-grid", "epochs off the grid of the interval"},
    {Figure::kStations, "stations", "station entries (1005/1006)"},
    {Figure::kStationChanges, "station-changes", "changes of station id or position"},
    {Figure::kCrcFailures, "crc-failures", "frames with a bad CRC"},
    {Figure::kUndecodable, "undecodable", "observation messages that could not be decoded"},
    {Figure::kOutsideBytes, "outside-bytes", "bytes outside frames"},
    {Figure::kSatellites, "satellites", "satellites seen, all systems"},
    {Figure::kSlips, "slips", "cycle slips, all signals"},
    {Figure::kSlipsPerHour, "slips-per-hour", "cycle slips per hour tracked, all signals"},
    {Figure::kCnrMean, "cnr-mean", "mean CNR, dB-Hz, all cells with one"},
    {Figure::kCnrGps, "cnr-gps", "mean CNR of GPS, dB-Hz"},
    {Figure::kCnrGlonass, "cnr-glonass", "mean CNR of GLONASS, dB-Hz"},
    {Figure::kCnrGalileo, "cnr-galileo", "mean CNR of Galileo, dB-Hz"},
    {Figure::kCnrBeidou, "cnr-beidou", "mean CNR of BeiDou, dB-Hz"},
    {Figure::kCnrQzss, "cnr-qzss", "mean CNR of QZSS, dB-Hz"},
    {Figure::kCnrSbas, "cnr-sbas", "mean CNR of SBAS, dB-Hz"},
}};

std::string_view FigureName(Figure f);
std::optional<Figure> FigureByName(std::string_view name);

// The mean-CNR figure of a navigation system (gnss::NaviSys* code).
std::optional<Figure> CnrFigureOf(uint8_t navi_sys);

// Named figures and the message numbers seen. Plain data: fill what you have.
class Figures {
 public:
  void Set(Figure f, double v) { values_[static_cast<size_t>(f)] = v; }
  std::optional<double> Get(Figure f) const { return values_[static_cast<size_t>(f)]; }
  void SetMessageSeen(uint16_t msg_id) { messages_.insert(msg_id); }
  bool MessageSeen(uint16_t msg_id) const { return messages_.contains(msg_id); }

 private:
  std::array<std::optional<double>, kFigureCount> values_{};
  std::set<uint16_t> messages_;
};

// The figures of a finished report. Every figure is set except the mean CNRs of systems
// (and of all) without a measured CNR.
Figures FiguresOf(const Report& r);

// Message numbers of which any one will do: {1005, 1006} is met by either.
using Alternatives = std::vector<uint16_t>;

// "1005|1006".
std::string AlternativesText(const Alternatives& alt);

enum class CompareOp : uint8_t { kLess, kLessEqual, kGreater, kGreaterEqual, kEqual, kNotEqual };

struct Condition {
  // A comparison of `figure` with `value`, or (when `missing` is not empty) met when any
  // group of alternatives had none of its message numbers seen.
  Figure figure = Figure::kBytes;
  CompareOp op = CompareOp::kGreater;
  double value = 0;
  std::vector<Alternatives> missing;
  std::string text;  // as written, without blanks
};

// One or more conditions separated by commas: NAME OP NUMBER with OP one of < <= > >= =
// == != (blanks allowed around the parts), or missing:N[,N...] with message numbers,
// where the numbers after it run to the next condition; N|M|... is a group of which any
// one seen will do ("missing:1005|1006,1033": no 1005 nor 1006, or no 1033). The error names the
// part that is wrong and what was expected (the caller adds which option it came from).
base::Result<std::vector<Condition>> ParseConditions(std::string_view text);

// A condition that was met, with what made it so: the figure's value, or the groups of
// message numbers none of which was seen.
struct Met {
  const Condition* condition = nullptr;
  double value = 0;
  std::vector<Alternatives> missing;
  // "completeness<99.5 (completeness 98.33)", "missing:1005|1006,1033 (1033 not seen)".
  std::string Text() const;
};

// The texts of `met` joined by `sep`: "gaps>0 (gaps 3), missing:1033 (1033 not seen)".
std::string MetText(const std::vector<Met>& met, std::string_view sep);

// The conditions `f` meets, in the order given.
std::vector<Met> MetConditions(const std::vector<Condition>& conds, const Figures& f);

// rtcm-inspect's exit statuses, which scripts read.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,        // a file or stream could not be read, or an output not written
  kExitUsage = 2,         // an unknown command or option, or a value that cannot be read
  kExitConditionMet = 3,  // a -fail-if condition was met
};
// A report over files: a condition met wins over a failure, which a script would otherwise
// take for the lesser news.
ExitStatus ReportExitStatus(bool condition_met, bool failed);
// watch: a failure wins, since the intervals it did not see may have met a condition too.
ExitStatus WatchExitStatus(bool condition_met, bool failed);
// The rules above in words, for the usage text.
extern const std::string_view kExitStatusText;

}  // namespace qc
