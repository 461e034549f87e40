// A counter record: `CurrN` counts events (for the executor, post attempts that reached a
// channel); LastN and LastSpeed are for whoever samples it.
//
//   auto m = tasks::NewMonitorSpeedNTimeRec();
//   m->Delta(1);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tasks {

// Shared between threads: the counters are atomics; set Id before sharing.
struct MonitorSpeedNTimeRec {
  std::atomic<int64_t> CurrN{0};
  std::atomic<int64_t> LastN{0};
  std::atomic<int64_t> LastSpeed{0};
  std::string Id;

  void Delta(int64_t n) { CurrN.fetch_add(n, std::memory_order_relaxed); }
};

inline std::shared_ptr<MonitorSpeedNTimeRec> NewMonitorSpeedNTimeRec() {
  return std::make_shared<MonitorSpeedNTimeRec>();
}

}  // namespace tasks
