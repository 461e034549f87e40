#include "inspect/report_text.h"

#include <bit>
#include <ostream>

#include "base/sprintf.h"
#include "base/time_text.h"
#include "gnss/signal_tables.h"
#include "inspect/systems.h"

namespace inspect {
namespace {

std::string SatelliteList(uint8_t sys, uint64_t sats) {
  std::string s;
  for (uint64_t m = sats; m != 0; m &= m - 1) {
    if (!s.empty()) s += ' ';
    s += gnss::GetPrnStrCode(static_cast<uint8_t>(std::countr_zero(m) + 1), sys);
  }
  return s;
}

std::string SignalList(uint8_t sys, uint32_t sigs) {
  std::string s;
  for (uint32_t m = sigs; m != 0; m &= m - 1) {
    if (!s.empty()) s += ' ';
    s += SignalText(sys, static_cast<uint8_t>(std::countr_zero(m) + 1));
  }
  return s;
}

std::string SeenText(const SeenAt& at) {
  if (at.after_epoch.IsZero())
    return base::Sprintf("from frame %d, before the first epoch", at.frame);
  return base::Sprintf("from frame %d, after the epoch %s", at.frame, TimeText(at.after_epoch));
}

void WriteMessages(const Report& r, std::ostream& out) {
  out << base::Sprintf("messages: %s with a good CRC\n", CountText(r.good_frames, "frame"));
  for (size_t id = 0; id < r.msg_counts.size(); ++id) {
    if (r.msg_counts[id] == 0) continue;
    const auto msg_id = static_cast<uint16_t>(id);
    std::string name = MessageName(msg_id);
    if (IsMsmNumber(msg_id) && !IsDecodedMsm(msg_id)) name += " (not decoded)";
    out << base::Sprintf("  %4d %8d  %s\n", msg_id, r.msg_counts[id], name);
  }
}

void WriteSystems(const Report& r, std::ostream& out) {
  out << "systems:\n";
  bool any = false;
  for (const uint8_t sys : kSystemOrder) {
    const SystemStats& s = r.systems[sys - 1u];
    if (s.epochs == 0) continue;
    any = true;
    out << base::Sprintf("  %-8s %d satellites, %.2f per epoch, in %d of %d epochs\n",
                         SystemName(sys), std::popcount(s.sats), s.MeanSats(r.epochs), s.epochs,
                         r.epochs);
    out << "           satellites: " << SatelliteList(sys, s.sats) << '\n';
    out << "           signals: " << SignalList(sys, s.sigs) << '\n';
  }
  if (!any) out << "  none\n";
}

void WriteEpochs(const Report& r, std::ostream& out) {
  out << base::Sprintf("epochs: %d\n", r.epochs);
  if (r.epochs > 0) {
    out << base::Sprintf("  first %s, last %s, span %s s\n", TimeText(r.first), TimeText(r.last),
                         SecondsText(r.last.Sub(r.first)));
    out << "  interval " << (r.interval > 0 ? SecondsText(r.interval) + " s" : "unknown") << '\n';
    out << base::Sprintf("  expected %d, received %d, missing %d, completeness %.2f %%\n",
                         r.expected, r.epochs, r.missing, r.completeness_pct);
    out << base::Sprintf("  gaps: %d\n", static_cast<int64_t>(r.gaps.size()));
    for (const Gap& g : r.gaps) {
      out << base::Sprintf("    %s -> %s: %d missing\n", TimeText(g.start), TimeText(g.end),
                           g.missing);
    }
    out << base::Sprintf("  irregular steps: %d\n", static_cast<int64_t>(r.irregular.size()));
    for (const IrregularStep& s : r.irregular) {
      out << base::Sprintf("    %s -> %s: %s s\n", TimeText(s.from), TimeText(s.to),
                           SecondsText(s.step));
    }
  }
  if (r.open_at_end) {
    out << "  still open at the end of the input (not counted): " << TimeText(r.open_epoch) << '\n';
  }
}

void WriteStations(const Report& r, std::ostream& out) {
  const auto changes = static_cast<int64_t>(r.stations.empty() ? 0 : r.stations.size() - 1);
  out << base::Sprintf("stations: %d, changes: %d\n", static_cast<int64_t>(r.stations.size()),
                       changes);
  for (const StationEntry& s : r.stations) {
    out << base::Sprintf(
        "  %d (%d): X %.4f Y %.4f Z %.4f, lat %.9f lon %.9f h %.3f\n      %s, %s\n", s.sta_id,
        s.msg_id, s.x, s.y, s.z, s.blh.lat, s.blh.lon, s.blh.h, CountText(s.messages, "message"),
        SeenText(s.first));
  }
  if (r.station_undecodable > 0) {
    out << base::Sprintf("  too short to read: %d\n", r.station_undecodable);
  }
}

void WriteDescriptors(const Report& r, std::ostream& out) {
  out << base::Sprintf("receiver and antenna (1033): %s\n",
                       CountText(r.descriptor_messages, "message"));
  for (const DescriptorEntry& e : r.descriptors) {
    const gnss::RtcmRawReceiverDescriptor& d = e.d;
    out << base::Sprintf(
        "  station %d: antenna %q, setup id %d, antenna serial %q\n"
        "      receiver %q, firmware %q, receiver serial %q\n      %s, %s\n",
        d.StaID, d.AntennaDescriptor, d.AntennaSetupID, d.AntennaSerial, d.ReceiverType,
        d.FirmwareVersion, d.ReceiverSerial, CountText(e.messages, "message"), SeenText(e.first));
  }
  if (r.descriptor_undecodable > 0) {
    out << base::Sprintf("  too short to read: %d\n", r.descriptor_undecodable);
  }
}

void WriteErrors(const Report& r, std::ostream& out) {
  out << "errors:\n";
  out << base::Sprintf("  CRC failures: %s, %s\n", CountText(r.bad_frames, "frame"),
                       CountText(r.bad_bytes, "byte"));
  out << base::Sprintf("  undecodable MSMs: %d\n", r.MsmErrorCount());
  for (const auto& [id, e] : r.msm_errors) {
    out << base::Sprintf("    %d: %d, first: %s\n", id, e.count, e.first_error);
  }
  out << base::Sprintf(
      "bytes: %d, %d in good frames, %d in frames with a bad CRC, %d outside frames\n",
      r.total_bytes, r.good_bytes, r.bad_bytes, r.OutsideBytes());
}

}  // namespace

std::string SecondsText(base::Duration d) {
  const bool neg = d < 0;
  const uint64_t abs = neg ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  std::string s = base::Sprintf("%s%d", neg ? "-" : "", abs / 1000000000);
  const uint64_t frac = abs % 1000000000;
  if (frac != 0) {
    std::string digits = base::Sprintf("%.9d", frac);
    digits.erase(digits.find_last_not_of('0') + 1);
    s.append(".").append(digits);
  }
  return s;
}

std::string TimeText(base::Time t) {
  return t.IsZero() ? "-" : base::DateTimeString3(t);
}

void WriteReportText(const Report& r, std::string_view file, std::ostream& out) {
  out << "file: " << file << '\n';
  out << "reference time: "
      << (r.start_t.IsZero() ? std::string("the clock at each epoch") : TimeText(r.start_t))
      << '\n';
  WriteMessages(r, out);
  WriteSystems(r, out);
  WriteEpochs(r, out);
  WriteStations(r, out);
  WriteDescriptors(r, out);
  WriteErrors(r, out);
}

}  // namespace inspect
