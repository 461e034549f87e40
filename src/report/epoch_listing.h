// The epochs command: every epoch the analyzer's assembler completes, with its full time
// (resolved as the analyzer resolves it), station id and satellites per system, then one
// line per observed cell in the library's text form of a cell, followed by its lock time
// and half-cycle ambiguity flag. Every observation kind the library decodes is assembled. An epoch
// still open at the end of the input is shown last, marked as such: the analyzer does not count it.
//
//   report::EpochLister lister(start_t, std::cout);
//   lister.Input(bytes);  // any number of times
//   lister.Finish();
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

#include "base/time.h"
#include "gnss/yobs_epoch.h"
#include "gnss/yobs_rtcm_decoder.h"

namespace report {

// The header line of an epoch, "> TIME station ID: N satellites, GPS n, ...", without a
// line break.
std::string EpochHeaderText(const gnss::GnssYObsEpoch& epoch, base::Time t);

// Appends one line per observed cell of the epoch: systems in display order, satellites
// and signal ids ascending; the values (Doppler signed as in RINEX), then "lock N ms
// half-cycle H".
void AppendEpochCells(const gnss::GnssYObsEpoch& epoch, std::string& out);

// Not thread-safe.
class EpochLister {
 public:
  EpochLister(base::Time start_t, std::ostream& out);
  EpochLister(const EpochLister&) = delete;
  EpochLister& operator=(const EpochLister&) = delete;

  void Input(std::span<const uint8_t> bytes) { decoder_.InputBuf(bytes); }
  // Writes the open epoch, if any, and the count; returns the number of epochs.
  int64_t Finish();

 private:
  void write(const gnss::GnssYObsEpoch& epoch, std::string_view note);

  const base::Time startT_;
  std::ostream& out_;
  gnss::YObsEpochRtcmDecoder decoder_;
  int64_t epochs_ = 0;
  std::string buf_;
};

}  // namespace report
