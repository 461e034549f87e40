// The report command's figures, gathered in one pass over the recording in constant
// memory: the lists grow only with what they record (gaps, irregular steps, station and
// descriptor changes, kinds of decode errors).
//
//   inspect::ReportAccumulator acc(start_t);
//   acc.Input(bytes);  // any number of times
//   inspect::Report r = acc.Finish();
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/time.h"
#include "gis/geodetic.h"
#include "gnss/receiver_descriptor.h"
#include "gnss/yobs_rtcm_decoder.h"

namespace inspect {

struct SystemStats {
  uint64_t sats = 0;       // bit n - 1: satellite n seen
  uint32_t sigs = 0;       // bit i: signal id i + 1 seen
  int64_t epochs = 0;      // epochs that hold the system
  int64_t sat_epochs = 0;  // satellites, summed over the epochs

  // Satellites per epoch over all epochs of the recording, `total_epochs` of them.
  double MeanSats(int64_t total_epochs) const {
    return total_epochs > 0 ? static_cast<double>(sat_epochs) / static_cast<double>(total_epochs)
                            : 0;
  }
};

// Epochs missing between two epochs: the step is about missing + 1 intervals.
struct Gap {
  base::Time start;  // the epoch before the gap
  base::Time end;    // the epoch after it
  int64_t missing = 0;
};

// A step between epochs that is neither the interval nor a gap: shorter, not a whole
// number of intervals, a repeated time or a step back.
struct IrregularStep {
  base::Time from;
  base::Time to;
  base::Duration step = 0;
};

// Where a message was seen: its frame number (counting every frame, good or bad, from 1,
// as the frames command lists them) and the latest epoch completed before it (zero:
// none yet).
struct SeenAt {
  int64_t frame = 0;
  base::Time after_epoch;
};

// A station as 1005/1006 messages give it; a new entry begins where the id or the
// position (to 0.1 mm) changes, as the analyzer counts changes.
struct StationEntry {
  uint16_t msg_id = 0;  // of the first message
  uint16_t sta_id = 0;
  double x = 0, y = 0, z = 0;  // ECEF, m
  gis::GeodeticPos blh;        // degrees, degrees, m
  int64_t messages = 0;
  SeenAt first;
};

// A 1033 content; a new entry begins where any field changes.
struct DescriptorEntry {
  gnss::RtcmRawReceiverDescriptor d;
  int64_t messages = 0;
  SeenAt first;
};

struct DecodeErrors {
  int64_t count = 0;
  std::string first_error;
};

struct Report {
  base::Time start_t;  // the reference time epochs were resolved against (zero: the clock)

  // Frames and bytes.
  std::array<int64_t, 4096> msg_counts{};  // frames with a good CRC, by message number
  int64_t good_frames = 0;
  int64_t bad_frames = 0;
  int64_t good_bytes = 0;
  int64_t bad_bytes = 0;
  int64_t total_bytes = 0;
  int64_t OutsideBytes() const { return total_bytes - good_bytes - bad_bytes; }

  // Observations, indexed by navigation-system code - 1.
  std::array<SystemStats, 6> systems{};
  std::map<uint16_t, DecodeErrors> msm_errors;  // undecodable MSMs by message number
  int64_t MsmErrorCount() const;

  // Epochs.
  int64_t epochs = 0;
  base::Time first, last;
  base::Duration interval = 0;  // the most common positive step; 0: none
  int64_t expected = 0;         // epochs from first to last at the interval
  int64_t missing = 0;          // epochs in gaps
  double completeness_pct = 0;  // (expected - missing) / expected
  std::vector<Gap> gaps;
  std::vector<IrregularStep> irregular;
  bool open_at_end = false;  // an epoch was still open when the input ended
  base::Time open_epoch;

  // Station and receiver.
  std::vector<StationEntry> stations;
  int64_t station_undecodable = 0;  // 1005/1006 too short to read
  std::vector<DescriptorEntry> descriptors;
  int64_t descriptor_messages = 0;
  int64_t descriptor_undecodable = 0;
};

// Not thread-safe.
class ReportAccumulator {
 public:
  // `start_t` as the analyzer takes it: zero resolves each epoch against the clock.
  explicit ReportAccumulator(base::Time start_t);
  ReportAccumulator(const ReportAccumulator&) = delete;
  ReportAccumulator& operator=(const ReportAccumulator&) = delete;

  void Input(std::span<const uint8_t> bytes) {
    r_.total_bytes += static_cast<int64_t>(bytes.size());
    decoder_.InputBuf(bytes);
  }
  // Works out interval, gaps and completeness; call once, after the last Input.
  Report Finish();

 private:
  bool onMessage(uint16_t msg_id, std::span<const uint8_t> frame);
  void onEpoch(const gnss::GnssYObsEpoch& epoch);
  void onStation(std::span<const uint8_t> frame);
  void onDescriptor(std::span<const uint8_t> frame);

  // `count` equal steps of `step`, the first one from the epoch at `from`: the epoch
  // times, kept only where the step changes.
  struct StepRun {
    base::Time from;
    base::Duration step = 0;
    int64_t count = 0;
  };

  Report r_;
  gnss::YObsEpochRtcmDecoder decoder_;
  std::vector<StepRun> runs_;
  std::string last_posi_;  // position text of the current station entry
  std::string posi_buf_;
};

}  // namespace inspect
