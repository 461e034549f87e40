// Writes a sample RTCM 3 recording: 300 one-second epochs of a reference station near
// Wuhan, with GPS, Galileo and QZSS as MSM7 and GLONASS, BeiDou and SBAS as MSM4, a 1005
// every 10 s and a 1033 every 30 s. Ranges, rates and signal strengths follow smooth
// made-up orbits; the output is the same on every run and every platform (integer noise,
// no library randomness, no trigonometry).
//
//   make_sample [out-file]   (default examples/sample.rtcm3)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "gnss/msm_header.h"
#include "gnss/signal_tables.h"
#include "support/rtcm_encoder.h"

namespace {

constexpr uint16_t kStationId = 2024;
// 2024-03-13 08:00:00 GPS time, a Wednesday.
constexpr uint32_t kStartTowMs = (3 * 86400 + 8 * 3600) * 1000u;
constexpr int kEpochs = 300;

// Station at 30.528614 N, 114.357243 E, 26.41 m, in units of 0.0001 m.
constexpr int64_t kStationX = -22678185300;
constexpr int64_t kStationY = 50093113806;
constexpr int64_t kStationZ = 32210008043;

// A small deterministic generator (64-bit LCG), so the file never changes.
class Noise {
 public:
  explicit Noise(uint64_t seed) : s_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  // Uniform in [-1, 1).
  double Next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s_ >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  uint64_t s_;
};

struct Satellite {
  uint8_t sat;
  double range0_m;  // geometric range at the first epoch
  double rate_mps;  // range rate at the first epoch
  double accel_mps2;
  double iono_l1_m;
  double cnr_dbhz;
  std::vector<int64_t> ambiguity;  // whole cycles per signal
};

struct System {
  uint8_t navi_sys;
  int kind;  // 4 or 7
  std::vector<uint8_t> sigs;
  std::vector<Satellite> sats;
};

System MakeSystem(uint8_t navi_sys, int kind, std::vector<uint8_t> sigs,
                  const std::vector<uint8_t>& sat_ids, double min_range_m, double max_range_m,
                  double max_rate_mps) {
  System sys{navi_sys, kind, std::move(sigs), {}};
  for (uint8_t id : sat_ids) {
    Noise n(uint64_t{navi_sys} * 1000 + id);
    Satellite s;
    s.sat = id;
    s.range0_m = min_range_m + (max_range_m - min_range_m) * (n.Next() + 1) / 2;
    s.rate_mps = max_rate_mps * n.Next();
    s.accel_mps2 = 0.15 * n.Next();
    s.iono_l1_m = 4 + 3 * n.Next();
    s.cnr_dbhz = 43 + 6 * n.Next();
    for (size_t k = 0; k < sys.sigs.size(); ++k) {
      s.ambiguity.push_back(static_cast<int64_t>(1500 * n.Next()));
    }
    sys.sats.push_back(std::move(s));
  }
  return sys;
}

support::ByteVec EpochMessage(const System& sys, int epoch, bool last_of_epoch) {
  const double t = epoch;  // seconds since the first epoch
  const uint32_t tow = kStartTowMs + static_cast<uint32_t>(epoch) * 1000u;
  support::MsmHeaderFields h;
  h.msg_id = support::MsmMsgId(sys.navi_sys, sys.kind);
  h.station_id = kStationId;
  h.epoch_time = support::EpochTimeField(sys.navi_sys, tow);
  h.multiple_message = !last_of_epoch;
  h.clk_steering = 1;

  std::vector<support::SatObservation> obs;
  for (const Satellite& s : sys.sats) {
    Noise n(uint64_t{sys.navi_sys} << 40 | uint64_t{s.sat} << 20 | static_cast<uint64_t>(epoch));
    const double range = s.range0_m + s.rate_mps * t + 0.5 * s.accel_mps2 * t * t;
    const double rate = s.rate_mps + s.accel_mps2 * t;
    support::SatObservation o;
    o.sat = s.sat;
    o.rough_range_m = range;
    o.rough_rate_mps = rate;
    const double l1 = gnss::SigWaveLen(sys.navi_sys, sys.sigs[0], s.sat);
    for (size_t k = 0; k < sys.sigs.size(); ++k) {
      const double w = gnss::SigWaveLen(sys.navi_sys, sys.sigs[k], s.sat);
      const double iono = s.iono_l1_m * (w / l1) * (w / l1);
      support::SignalObservation g;
      g.sig = sys.sigs[k];
      g.pseudorange_m = range + iono + 0.3 * n.Next();
      g.phase_range_m = range - iono + static_cast<double>(s.ambiguity[k]) * w + 0.002 * n.Next();
      g.rate_mps = rate + 0.01 * n.Next();
      g.cnr_dbhz = s.cnr_dbhz - 3.0 * static_cast<double>(k) + 0.5 * n.Next();
      // Lock time grows with the epochs: DF402 (4 bits) or DF407 (10 bits).
      g.lock = sys.kind == 4 ? static_cast<uint16_t>(epoch < 270 ? 6 + epoch / 30 : 15)
                             : static_cast<uint16_t>(64 + epoch);
      o.signals.push_back(g);
    }
    obs.push_back(std::move(o));
  }
  if (sys.kind == 4) return support::EncodeMsm4(support::Msm4FromObservations(h, obs));
  return support::EncodeMsm7(support::Msm7FromObservations(h, obs));
}

void Append(support::ByteVec& out, const support::ByteVec& payload) {
  const support::ByteVec frame = support::Frame(payload);
  out.insert(out.end(), frame.begin(), frame.end());
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "examples/sample.rtcm3";

  const std::vector<System> systems = {
      MakeSystem(gnss::NaviSysGPS, 7, {2, 15, 22}, {2, 5, 10, 12, 15, 18, 23, 24, 25, 29}, 20.2e6,
                 25.6e6, 780),
      MakeSystem(gnss::NaviSysGLO, 4, {2, 8}, {1, 2, 8, 9, 10, 17, 18, 24}, 19.2e6, 24.8e6, 750),
      MakeSystem(gnss::NaviSysGAL, 7, {2, 14, 22}, {3, 5, 8, 13, 15, 21, 26, 31}, 23.3e6, 28.8e6,
                 650),
      MakeSystem(gnss::NaviSysBDS, 4, {2, 14}, {1, 2, 3, 4, 6, 9, 16, 23, 25, 32, 37, 40}, 21.6e6,
                 38.4e6, 500),
      MakeSystem(gnss::NaviSysQZS, 7, {2, 15, 22}, {2, 3, 7}, 32.0e6, 38.0e6, 300),
      MakeSystem(gnss::NaviSysSBS, 4, {2}, {27, 29}, 36.5e6, 38.5e6, 2),
  };

  support::StationFields station;
  station.station_id = kStationId;
  station.itrf_year = 20;
  station.indicators = 0b1111;
  station.x = kStationX;
  station.y = kStationY;
  station.z = kStationZ;

  support::DescriptorFields descriptor;
  descriptor.station_id = kStationId;
  descriptor.antenna = "SAMPLE_ANT1     NONE";
  descriptor.antenna_serial = "2101-0417";
  descriptor.receiver = "SAMPLE REF RX";
  descriptor.firmware = "3.2.1";
  descriptor.receiver_serial = "SR2024000123";

  support::ByteVec out;
  for (int epoch = 0; epoch < kEpochs; ++epoch) {
    if (epoch % 10 == 0) Append(out, support::EncodeStation(station));
    if (epoch % 30 == 0) Append(out, support::Encode1033(descriptor));
    for (size_t i = 0; i < systems.size(); ++i) {
      Append(out, EpochMessage(systems[i], epoch, i + 1 == systems.size()));
    }
  }

  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  std::printf("%s: %zu bytes, %d epochs\n", path, out.size(), kEpochs);
  return 0;
}
