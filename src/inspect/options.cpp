#include "inspect/options.h"

#include <ostream>
#include <vector>

#include "base/flags.h"
#include "base/time.h"
#include "inspect/reference_time.h"

namespace inspect {
namespace {

constexpr const char* kStartUsage =
    "a date and time (UTC unless an offset is given) near the recording, which fixes the\n"
    "GPS week of the epochs (`TIME`: 2024-03-05 06:07:08, 2024-03-05T06:07+08:00, ...);\n"
    "empty: the file's modification time, as a recording ends near it";
constexpr const char* kJsonUsage = "report: print the report as one JSON document";
constexpr const char* kHtmlUsage =
    "report: also write the report with its charts as one self-contained HTML page to `OUT`";
constexpr const char* kVersionUsage =
    "print the version and the git commit the program was built from";

void DefineStart(base::FlagSet& fs, std::string* p) {
  fs.StringVar(p, "rtcm-start", "", kStartUsage);
}
void DefineJson(base::FlagSet& fs, bool* p) {
  fs.BoolVar(p, "json", false, kJsonUsage);
}
void DefineHtml(base::FlagSet& fs, std::string* p) {
  fs.StringVar(p, "html", "", kHtmlUsage);
}
void DefineVersion(base::FlagSet& fs, bool* p) {
  fs.BoolVar(p, "version", false, kVersionUsage);
}

int UsageError(std::ostream& err, const std::string& msg) {
  err << "rtcm-inspect: " << msg << '\n';
  PrintInspectUsage(err);
  return 2;
}

}  // namespace

void PrintInspectUsage(std::ostream& out) {
  out << "Usage: rtcm-inspect COMMAND FILE [options]\n"
         "\n"
         "Shows what an RTCM 3 recording holds.\n"
         "\n"
         "Commands:\n"
         "  frames FILE\n"
         "        one line per frame: byte offset, payload length, message number, CRC good\n"
         "        or bad; then the counts and the bytes outside frames\n"
         "  epochs FILE [-rtcm-start TIME]\n"
         "        every epoch: time, station id, satellites per system, then one line per\n"
         "        observed cell (satellite, signal, pseudorange, phase, Doppler, CNR)\n"
         "  report FILE [-rtcm-start TIME] [-json] [-html OUT.html]\n"
         "        message types and their schedule; per system, signal and satellite what\n"
         "        was tracked, CNR and cycle slips; epoch interval, completeness,\n"
         "        duplicated epochs, steps back, gaps; stations, receiver and antenna\n"
         "        (1033), CRC failures, undecodable messages and bytes outside frames;\n"
         "        -html also writes a page with charts over time\n"
         "\n"
         "Options (one or two dashes; a value after = or as the next argument):\n";
  base::FlagSet all("rtcm-inspect");
  all.SetOutput(out);
  std::string start;
  bool json = false;
  std::string html;
  bool version = false;
  DefineStart(all, &start);
  DefineJson(all, &json);
  DefineHtml(all, &html);
  DefineVersion(all, &version);
  all.PrintDefaults();
}

ParsedArgs ParseInspectArgs(std::span<const std::string> args, std::ostream& err) {
  ParsedArgs p;
  // Before the command only a help or version request is an option.
  base::FlagSet top("rtcm-inspect");
  top.SetOutput(err);
  top.Usage = [&err] { PrintInspectUsage(err); };
  DefineVersion(top, &p.version);
  if (const base::Error e = top.Parse(args)) {
    p.exit_code = e == base::FlagSet::ErrHelp() ? 0 : 2;
    return p;
  }
  if (p.version) return p;
  std::vector<std::string> rest = top.Args();
  if (rest.empty()) {
    p.exit_code = UsageError(err, "no command given");
    return p;
  }
  InspectOptions& o = p.opts;
  o.command = rest.front();
  if (o.command != "frames" && o.command != "epochs" && o.command != "report") {
    p.exit_code = UsageError(err, "unknown command \"" + o.command + "\"");
    return p;
  }

  base::FlagSet fs("rtcm-inspect " + o.command);
  fs.SetOutput(err);
  fs.Usage = [&err] { PrintInspectUsage(err); };
  if (o.command != "frames") DefineStart(fs, &o.rtcm_start);
  if (o.command == "report") {
    DefineJson(fs, &o.json);
    DefineHtml(fs, &o.html);
  }

  // The flag set stops at the first argument that is not an option: take it as the file
  // and go on, so options may follow the file. After "--" everything is positional.
  std::vector<std::string> positional;
  std::vector<std::string> remaining(rest.begin() + 1, rest.end());
  while (!remaining.empty()) {
    if (const base::Error e = fs.Parse(remaining)) {
      p.exit_code = e == base::FlagSet::ErrHelp() ? 0 : 2;
      return p;
    }
    const std::vector<std::string> left = fs.Args();
    const size_t consumed = remaining.size() - left.size();
    if (consumed > 0 && remaining[consumed - 1] == "--") {
      positional.insert(positional.end(), left.begin(), left.end());
      break;
    }
    if (left.empty()) break;
    positional.push_back(left.front());
    remaining.assign(left.begin() + 1, left.end());
  }
  if (positional.empty()) {
    p.exit_code = UsageError(err, o.command + ": no FILE given");
    return p;
  }
  if (positional.size() > 1) {
    p.exit_code =
        UsageError(err, o.command + ": one FILE only, unexpected \"" + positional[1] + "\"");
    return p;
  }
  o.file = positional.front();
  if (Reference ref; !ParseReferenceTime(o.rtcm_start, base::Time(), base::Time::Now(), ref)) {
    p.exit_code = UsageError(err, o.command + ": -rtcm-start: cannot read \"" + o.rtcm_start +
                                      "\"; the forms are\n" + std::string(kReferenceForms));
    return p;
  }
  return p;
}

}  // namespace inspect
