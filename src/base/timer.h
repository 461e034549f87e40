// A timer record: what a periodic callback needs (interval, callback, names) and a
// generation counter that Close bumps, so an interval loop started for an older
// generation knows it has been cancelled and ends at its next wake-up.
//
//   base::Timer t;
//   t.Close();  // a loop holding the old intervalDNA stops
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/time.h"
#include "base/value.h"

namespace base {

// Close may be called from any thread; the other fields are set before the timer is
// shared.
struct Timer {
  uint32_t object_dna = 0;
  int intervaltype = 0;
  // Generation of the interval loop; a loop runs only while it still sees its own.
  std::atomic<int32_t> intervalDNA{0};
  Duration interval = 0;
  int8_t SkipFirstTime = 0;
  std::string Name;
  Value Tag;
  std::function<void(const Value&)> OnTimer;
  Value TrigID;
  Time LastExecT;

  // Cancels the running interval loop, if any. Lock-free.
  void Close() { intervalDNA.fetch_add(1); }
};

}  // namespace base
