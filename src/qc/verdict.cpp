#include "qc/verdict.h"

#include <cmath>
#include <string>

#include "base/sprintf.h"
#include "base/time_text.h"
#include "gnss/msm_header.h"
#include "gnss/signal_tables.h"

namespace qc {
namespace {

std::string At(base::Time t) {
  return base::DateTimeString3(t.UTC());
}

double Fraction(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0;
}

std::string Pct(int64_t part, int64_t whole) {
  return base::Sprintf("%.2f %%", 100 * Fraction(part, whole));
}

Severity Over(double fraction, double fail_fraction) {
  return fraction > fail_fraction ? Severity::kFail : Severity::kWarn;
}

// The first few: evidence, not a listing.
std::string FirstSteps(const Occurrences& o) {
  constexpr size_t kShown = 3;
  std::string s;
  for (size_t i = 0; i < o.first.size() && i < kShown; ++i) {
    const EpochStep& st = o.first[i];
    if (!s.empty()) s += ", ";
    s += At(st.from) + " -> " + At(st.to);
  }
  return s.empty() ? s : "first: " + s;
}

class Judge {
 public:
  explicit Judge(const Report& r) : r_(r) {}

  std::vector<Finding> Run() {
    if (r_.good_frames == 0) {
      add("not-rtcm", Severity::kFail, "No RTCM 3 frame with a good CRC: this is not a recording.",
          base::Sprintf("%d bytes, %d frames with a bad CRC", r_.total_bytes, r_.bad_frames));
      return std::move(out_);
    }
    if (r_.epochs.count == 0) {
      add("no-observations", Severity::kFail, "The frames hold no observation epoch.",
          base::Sprintf("%d good frames", r_.good_frames));
    } else {
      station();
      epochs();
      timeTags();
      signals();
    }
    if (r_.antenna_messages == 0) {
      add("no-antenna-descriptor", Severity::kWarn,
          "No 1007, 1008 or 1033 describes the antenna and receiver.",
          base::Sprintf("%d good frames", r_.good_frames));
    }
    frames();
    return std::move(out_);
  }

 private:
  void add(std::string_view code, Severity s, std::string sentence, std::string evidence) {
    out_.push_back({std::string(code), s, std::move(sentence), std::move(evidence)});
  }

  void station() {
    const SourcesSummary& src = r_.sources;
    if (r_.stations.empty()) {
      add("no-station-position", Severity::kFail,
          "Observations came but no 1005/1006 gave the station's position.",
          base::Sprintf("%d epochs", r_.epochs.count));
    }
    if (src.stations.size() >= 2 && src.Interleaved()) {
      std::string ev;
      for (const StationIdStats& s : src.stations) {
        if (!ev.empty()) ev += "; ";
        ev += base::Sprintf("station %d: %d epochs, %d messages", s.sta_id, s.epochs, s.messages);
      }
      add("mixed-stations", Severity::kFail,
          base::Sprintf("Observations of %d station ids are interleaved in one stream.",
                        src.stations.size()),
          ev + base::Sprintf("; %d runs", src.runs));
    }
    double moved = 0;
    int changes = 0;
    for (size_t i = 1; i < r_.stations.size(); ++i) {
      const StationEntry& a = r_.stations[i - 1];
      const StationEntry& b = r_.stations[i];
      const double d = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
      if (d == 0) continue;
      ++changes;
      moved = std::max(moved, d);
    }
    if (changes > 0) {
      add("station-moved", moved > kFailMovedMetres ? Severity::kFail : Severity::kWarn,
          base::Sprintf("The announced station position changed %d times.", changes),
          base::Sprintf("largest change %.4f m", moved));
    }
  }

  void epochs() {
    const EpochSeries& e = r_.epochs;
    const int64_t irregular = static_cast<int64_t>(e.irregular.size());
    const double irr = Fraction(irregular, e.count);
    if (e.off_grid > 0 || irr > kWarnIrregularFraction) {
      std::string ev = base::Sprintf("%d irregular steps (%s of epochs), %d epochs off the grid",
                                     irregular, Pct(irregular, e.count), e.off_grid);
      if (!e.irregular.empty()) {
        ev += base::Sprintf("; first %s -> %s", At(e.irregular[0].from), At(e.irregular[0].to));
      }
      add("irregular-interval", irr > kFailIrregularFraction ? Severity::kFail : Severity::kWarn,
          base::Sprintf("The epochs do not keep the %s s interval.",
                        base::Sprintf("%g", static_cast<double>(e.interval) / base::kSecond)),
          ev);
    }
    if (!e.gaps.empty()) {
      add("gaps", e.completeness_pct < kFailCompletenessPct ? Severity::kFail : Severity::kWarn,
          base::Sprintf("%d gaps miss %d of %d expected epochs (completeness %.2f %%).",
                        e.gaps.size(), e.missing, e.expected, e.completeness_pct),
          base::Sprintf("first after %s, %d missing", At(e.gaps[0].start), e.gaps[0].missing));
    }
    if (e.duplicates.count > 0) {
      add("duplicates", Over(Fraction(e.duplicates.count, e.count), kFailFraction),
          base::Sprintf("%d epochs repeat a time already seen (%s of epochs).", e.duplicates.count,
                        Pct(e.duplicates.count, e.count)),
          FirstSteps(e.duplicates));
    }
    if (e.backward.count > 0) {
      add("backward-steps", Over(Fraction(e.backward.count, e.count), kFailFraction),
          base::Sprintf("The epoch time steps back %d times (%s of epochs).", e.backward.count,
                        Pct(e.backward.count, e.count)),
          FirstSteps(e.backward));
    }
  }

  void timeTags() {
    for (const TimeTagOffset& o : r_.sources.offsets) {
      const double s = static_cast<double>(o.offset) / base::kSecond;
      add("time-tag-offset", Severity::kFail,
          base::Sprintf("%s epochs are timed %+.3f s from %s: its time tags are in another time "
                        "scale, or the date is wrong.",
                        gnss::NaviSysName(o.navi_sys), s, gnss::NaviSysName(o.reference_sys)),
          base::Sprintf("%d of %d shared epochs at %+.3f s", o.offset_epochs, o.epochs, s));
    }
  }

  void signals() {
    std::string weak;
    bool fail = false;
    double slips = 0, tracked_s = 0;
    std::string slip_worst;
    double slip_worst_rate = 0;
    for (const SystemStats& sys : r_.systems) {
      const SystemSignalStats* best = nullptr;
      for (const SystemSignalStats& sig : sys.signals) {
        slips += static_cast<double>(sig.stats.slips);
        tracked_s += sig.stats.tracked_s;
        if (sig.stats.cnr_cells > 0 && (!best || sig.stats.cnr_mean > best->stats.cnr_mean)) {
          best = &sig;
        }
        if (sig.stats.slips_per_hour > slip_worst_rate) {
          slip_worst_rate = sig.stats.slips_per_hour;
          slip_worst = base::Sprintf("%s %s %.1f per hour", gnss::NaviSysName(sys.navi_sys),
                                     gnss::SignalText(sys.navi_sys, sig.sig_id), slip_worst_rate);
        }
      }
      if (best && best->stats.cnr_mean < kWarnCnr) {
        fail = fail || best->stats.cnr_mean < kFailCnr;
        if (!weak.empty()) weak += ", ";
        weak += base::Sprintf("%s %s %.1f dB-Hz", gnss::NaviSysName(sys.navi_sys),
                              gnss::SignalText(sys.navi_sys, best->sig_id), best->stats.cnr_mean);
      }
    }
    if (!weak.empty()) {
      add("low-cnr", fail ? Severity::kFail : Severity::kWarn,
          "The strongest signal of a system is weak on average: a poor antenna, cable or sky "
          "view.",
          "strongest signal mean: " + weak);
    }
    if (tracked_s >= kLeastSignalSecondsForSlips) {
      const double rate = slips * 3600 / tracked_s;
      if (rate > kWarnSlipsPerHour) {
        add("high-slip-rate", rate > kFailSlipsPerHour ? Severity::kFail : Severity::kWarn,
            base::Sprintf("Carrier phase slips %.1f times per signal-hour.", rate),
            base::Sprintf("%.0f slips in %.1f signal-hours; worst %s", slips, tracked_s / 3600,
                          slip_worst));
      }
    }
  }

  void frames() {
    const int64_t frames = r_.good_frames + r_.bad_frames;
    if (r_.bad_frames > 0) {
      add("crc-failures", Over(Fraction(r_.bad_frames, frames), kFailFraction),
          base::Sprintf("%d frames failed their CRC (%s of frames).", r_.bad_frames,
                        Pct(r_.bad_frames, frames)),
          base::Sprintf("%d bad bytes", r_.bad_bytes));
    }
    const int64_t undecodable = r_.MsmErrorCount();
    if (undecodable > 0) {
      int64_t msms = 0;
      for (const MessageStats& m : r_.messages) {
        if (r_.msm_errors.contains(m.msg_id) || gnss::MsgID2NaviSys(m.msg_id) != 0) {
          msms += m.count;
        }
      }
      const auto& [id, first] = *r_.msm_errors.begin();
      add("undecodable", Over(Fraction(undecodable, msms), kFailFraction),
          base::Sprintf("%d observation messages could not be decoded (%s of them).", undecodable,
                        Pct(undecodable, msms)),
          base::Sprintf("first: %d: %s", id, first.first_error));
    }
  }

  const Report& r_;
  std::vector<Finding> out_;
};

}  // namespace

Verdict JudgeReport(const Report& r, const std::vector<Finding>& date_findings) {
  std::vector<Finding> all = date_findings;
  std::vector<Finding> rest = Judge(r).Run();
  all.insert(all.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return MakeVerdict(std::move(all));
}

}  // namespace qc
