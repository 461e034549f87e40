// Resetting the library's counter records: MonitorSpeedSizeRec, which counts bytes beside
// events, and the event counter MonitorSpeedNTimeRec.
//
//   auto m = std::make_shared<tasks::MonitorSpeedSizeRec>();
//   m->Reset();
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tasks/monitor_speed_rec.h"

namespace tasks {

// Shared between threads: the counters are atomics; set the texts before sharing.
struct MonitorSpeedSizeRec {
  std::atomic<int64_t> CurrSize{0};
  std::atomic<int64_t> LastSize{0};
  std::atomic<int64_t> LastSpeedSize{0};
  std::atomic<int64_t> CurrN{0};
  std::atomic<int64_t> LastN{0};
  std::atomic<int64_t> LastSpeedN{0};
  std::string LastSpeedCalcuInfo;
  std::string Id;

  // All six counters become 0.
  void Reset() {
    CurrSize.store(0);
    LastSize.store(0);
    LastSpeedSize.store(0);
    CurrN.store(0);
    LastN.store(0);
    LastSpeedN.store(0);
  }
};

// CurrN, LastN and LastSpeed become 0 (MonitorSpeedNTimeRec's Reset).
inline void ResetMonitor(MonitorSpeedNTimeRec& m) {
  m.CurrN.store(0);
  m.LastN.store(0);
  m.LastSpeed.store(0);
}

}  // namespace tasks
