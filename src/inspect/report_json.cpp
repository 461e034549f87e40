#include "inspect/report_json.h"

#include <bit>
#include <nlohmann/json.hpp>

#include "gnss/signal_tables.h"
#include "inspect/report_text.h"
#include "inspect/systems.h"

namespace inspect {
namespace {

// Keys stay in the order written, which reads like the text report.
using Json = nlohmann::ordered_json;

Json TimeJson(base::Time t) {
  return t.IsZero() ? Json(nullptr) : Json(TimeText(t));
}

double Seconds(base::Duration d) {
  return static_cast<double>(d) / 1e9;
}

Json SeenJson(const SeenAt& at) {
  return {{"frame", at.frame}, {"after_epoch", TimeJson(at.after_epoch)}};
}

Json MessagesJson(const Report& r) {
  Json list = Json::array();
  for (size_t id = 0; id < r.msg_counts.size(); ++id) {
    if (r.msg_counts[id] == 0) continue;
    const auto msg_id = static_cast<uint16_t>(id);
    list.push_back({{"message", msg_id},
                    {"count", r.msg_counts[id]},
                    {"name", MessageName(msg_id)},
                    {"observations_decoded", IsDecodedMsm(msg_id)}});
  }
  return list;
}

Json SystemsJson(const Report& r) {
  Json list = Json::array();
  for (const uint8_t sys : kSystemOrder) {
    const SystemStats& s = r.systems[sys - 1u];
    if (s.epochs == 0) continue;
    Json sats = Json::array();
    for (uint64_t m = s.sats; m != 0; m &= m - 1) {
      sats.push_back(gnss::GetPrnStrCode(static_cast<uint8_t>(std::countr_zero(m) + 1), sys));
    }
    Json sigs = Json::array();
    for (uint32_t m = s.sigs; m != 0; m &= m - 1) {
      sigs.push_back(SignalText(sys, static_cast<uint8_t>(std::countr_zero(m) + 1)));
    }
    list.push_back({{"system", SystemName(sys)},
                    {"satellites", sats},
                    {"signals", sigs},
                    {"epochs", s.epochs},
                    {"mean_satellites_per_epoch", s.MeanSats(r.epochs)}});
  }
  return list;
}

Json EpochsJson(const Report& r) {
  Json gaps = Json::array();
  for (const Gap& g : r.gaps) {
    gaps.push_back(
        {{"start", TimeJson(g.start)}, {"end", TimeJson(g.end)}, {"missing", g.missing}});
  }
  Json steps = Json::array();
  for (const IrregularStep& s : r.irregular) {
    steps.push_back(
        {{"from", TimeJson(s.from)}, {"to", TimeJson(s.to)}, {"step_s", Seconds(s.step)}});
  }
  const bool any = r.epochs > 0;
  return {{"count", r.epochs},
          {"first", TimeJson(r.first)},
          {"last", TimeJson(r.last)},
          {"span_s", any ? Json(Seconds(r.last.Sub(r.first))) : Json(nullptr)},
          {"interval_s", r.interval > 0 ? Json(Seconds(r.interval)) : Json(nullptr)},
          {"expected", r.expected},
          {"received", r.epochs},
          {"missing", r.missing},
          {"completeness_pct", any ? Json(r.completeness_pct) : Json(nullptr)},
          {"gaps", gaps},
          {"irregular_steps", steps},
          {"open_at_end", r.open_at_end ? TimeJson(r.open_epoch) : Json(nullptr)}};
}

Json StationsJson(const Report& r) {
  Json list = Json::array();
  for (const StationEntry& s : r.stations) {
    list.push_back({{"station_id", s.sta_id},
                    {"message", s.msg_id},
                    {"x", s.x},
                    {"y", s.y},
                    {"z", s.z},
                    {"lat", s.blh.lat},
                    {"lon", s.blh.lon},
                    {"height", s.blh.h},
                    {"messages", s.messages},
                    {"first_seen", SeenJson(s.first)}});
  }
  return list;
}

Json DescriptorsJson(const Report& r) {
  Json list = Json::array();
  for (const DescriptorEntry& e : r.descriptors) {
    const gnss::RtcmRawReceiverDescriptor& d = e.d;
    list.push_back({{"station_id", d.StaID},
                    {"antenna", d.AntennaDescriptor},
                    {"antenna_setup_id", d.AntennaSetupID},
                    {"antenna_serial", d.AntennaSerial},
                    {"receiver", d.ReceiverType},
                    {"firmware", d.FirmwareVersion},
                    {"receiver_serial", d.ReceiverSerial},
                    {"messages", e.messages},
                    {"first_seen", SeenJson(e.first)}});
  }
  return {{"messages", r.descriptor_messages},
          {"undecodable", r.descriptor_undecodable},
          {"descriptors", list}};
}

Json ErrorsJson(const Report& r) {
  Json msm = Json::array();
  for (const auto& [id, e] : r.msm_errors) {
    msm.push_back({{"message", id}, {"count", e.count}, {"first_error", e.first_error}});
  }
  return {{"crc_failures", r.bad_frames},
          {"crc_failure_bytes", r.bad_bytes},
          {"undecodable_msm", r.MsmErrorCount()},
          {"undecodable_msm_by_message", msm}};
}

}  // namespace

std::string ReportJson(const Report& r, std::string_view file) {
  Json doc = {
      {"file", file},
      {"reference_time", TimeJson(r.start_t)},
      {"bytes",
       {{"total", r.total_bytes},
        {"in_good_frames", r.good_bytes},
        {"in_bad_frames", r.bad_bytes},
        {"outside_frames", r.OutsideBytes()}}},
      {"frames", {{"good", r.good_frames}, {"bad_crc", r.bad_frames}}},
      {"messages", MessagesJson(r)},
      {"systems", SystemsJson(r)},
      {"epochs", EpochsJson(r)},
      {"stations", StationsJson(r)},
      {"station_changes", r.stations.empty() ? 0 : static_cast<int64_t>(r.stations.size()) - 1},
      {"station_undecodable", r.station_undecodable},
      {"receiver_descriptors", DescriptorsJson(r)},
      {"errors", ErrorsJson(r)},
  };
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace inspect
