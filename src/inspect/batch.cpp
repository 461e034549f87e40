#include "inspect/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/sprintf.h"
#include "inspect/input.h"
#include "inspect/ordered_run.h"
#include "inspect/output.h"
#include "inspect/reference_time.h"
#include "qc/report.h"
#include "qc/thresholds.h"
#include "report/csv.h"
#include "report/json.h"
#include "report/text.h"

namespace inspect {
namespace {

namespace fs = std::filesystem;

enum class Form { kText, kJson, kCsv };

// What one file gave, ready to print.
struct FileResult {
  std::string out;  // for standard output
  std::string err;  // for standard error
  bool unreadable = false;
  bool failed = false;  // met a condition
  int64_t bytes = 0;
};

std::string NotRegular(const fs::file_status& st) {
  switch (st.type()) {
    case fs::file_type::fifo:
      return "a FIFO, not a regular file";
    case fs::file_type::socket:
      return "a socket, not a regular file";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device, not a regular file";
    default:
      return "not a regular file";
  }
}

void Walk(const fs::path& dir, std::vector<BatchEntry>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) {
    out.push_back({dir.string(), "cannot read " + dir.string() + ": " + ec.message()});
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& e : entries) {
    const std::string path = e.path().string();
    const fs::file_status link = e.symlink_status(ec);
    const fs::file_status st = e.status(ec);
    if (fs::is_directory(st)) {
      if (!fs::is_symlink(link)) Walk(e.path(), out);
    } else if (fs::is_regular_file(st)) {
      out.push_back({path, ""});
    } else if (fs::exists(st)) {
      out.push_back({path, "cannot read " + path + ": " + NotRegular(st)});
    } else {
      // Gone already, or a link to nothing: the check says which.
      out.push_back({path, ""});
    }
  }
}

FileResult Unreadable(const std::string& path, const std::string& error, Form form) {
  FileResult res;
  res.unreadable = true;
  res.err = "rtcm-inspect: " + error + '\n';
  if (form == Form::kJson) res.out = report::ErrorJsonLine(path, error) + '\n';
  if (form == Form::kCsv) res.out = report::ErrorCsvRow(path, error);
  return res;
}

FileResult Check(const BatchEntry& entry, const InspectOptions& o, Form form, bool single) {
  const std::string& path = entry.path;
  if (!entry.error.empty()) return Unreadable(path, entry.error, form);
  // Many files: only regular files, as a FIFO without a writer would hold up the rest.
  if (!single) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) {
      return Unreadable(path, "cannot read " + path + ": " + NotRegular(st), form);
    }
  }
  // The options were checked: the text is readable.
  Reference ref;
  (void)ParseReferenceTime(o.rtcm_start, RecordingModTime(path), base::Time::Now(), ref);
  qc::ReportAccumulator acc(ref.t, ref.source);
  const base::Error e = ReadRecording(
      path,
      [&](std::span<const uint8_t> b) {
        acc.Input(b);
        return true;
      },
      single);
  if (e) return Unreadable(path, e.Message(), form);

  FileResult res;
  const qc::Report r = acc.Finish();
  res.bytes = r.total_bytes;
  const qc::Figures figures = qc::FiguresOf(r);
  const std::vector<qc::Met> met = qc::MetConditions(o.fail_if, figures);
  res.failed = !met.empty();
  if (res.failed) {
    std::string list;
    for (const qc::Met& m : met) list += (list.empty() ? "" : ", ") + m.Text();
    res.err = "rtcm-inspect: " + path + ": -fail-if met: " + list + '\n';
  }
  switch (form) {
    case Form::kText: {
      std::ostringstream text;
      report::WriteReportText(r, path, text);
      res.out = text.str();
      break;
    }
    case Form::kJson:
      res.out = (single ? report::ReportJson(r, path, o.fail_if.empty() ? nullptr : &met)
                        : report::ReportJsonLine(r, path, met)) +
                '\n';
      break;
    case Form::kCsv:
      res.out = report::ReportCsvRow(r, figures, path, met);
      break;
  }
  return res;
}

// A file's check, with a fault in it kept to that file.
FileResult CheckGuarded(const BatchEntry& entry, const InspectOptions& o, Form form, bool single) {
  try {
    return Check(entry, o, form, single);
  } catch (const std::exception& ex) {
    return Unreadable(entry.path, "cannot check " + entry.path + ": " + ex.what(), form);
  }
}

size_t Jobs(int64_t asked) {
  if (asked > 0) return static_cast<size_t>(asked);
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::vector<BatchEntry> ExpandPaths(std::span<const std::string> paths) {
  std::vector<BatchEntry> entries;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      entries.push_back({p, ""});
      continue;
    }
    const size_t before = entries.size();
    Walk(p, entries);
    if (entries.size() == before) entries.push_back({p, "no files to check in " + p});
  }
  return entries;
}

int RunReports(const InspectOptions& o, std::ostream& out, std::ostream& err) {
  const auto started = std::chrono::steady_clock::now();
  const Form form = o.json ? Form::kJson : o.csv ? Form::kCsv : Form::kText;
  const std::vector<BatchEntry> entries = ExpandPaths(o.files);
  // One file named as such reads as before: one JSON document, progress on a terminal,
  // no summary.
  const bool single = o.files.size() == 1 && entries.size() == 1 &&
                      entries.front().path == o.files.front() && entries.front().error.empty();

  if (form == Form::kCsv) {
    errno = 0;
    out << report::CsvHeader();
    if (!Flushed(out)) return WriteError(err);
  }
  int64_t unreadable = 0, failed = 0, bytes = 0;
  bool write_failed = false;
  bool any_out = false;
  RunOrdered<FileResult>(
      entries.size(), Jobs(o.jobs),
      [&](size_t i) { return CheckGuarded(entries[i], o, form, single); },
      [&](size_t, FileResult& res) {
        unreadable += res.unreadable ? 1 : 0;
        failed += res.failed ? 1 : 0;
        bytes += res.bytes;
        errno = 0;
        // Text reports are blocks: a blank line between two.
        if (form == Form::kText && any_out && !res.out.empty()) out << '\n';
        out << res.out;
        any_out = any_out || !res.out.empty();
        if (!Flushed(out)) {
          write_failed = true;
          return false;
        }
        err << res.err << std::flush;
        return true;
      });
  if (write_failed) return WriteError(err);

  if (entries.size() > 1) {
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto files = static_cast<int64_t>(entries.size());
    err << base::Sprintf(
        "rtcm-inspect: %d files, %d checked, %d failed, %d unreadable; %d bytes in %.3f s, "
        "%.1f MB/s\n",
        files, files - unreadable, failed, unreadable, bytes, secs,
        secs > 0 ? static_cast<double>(bytes) / 1e6 / secs : 0.0);
  }
  if (failed > 0) return 3;
  return unreadable > 0 ? 1 : 0;
}

}  // namespace inspect
