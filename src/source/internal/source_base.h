// What every source shares: its shown name, the clock, the silence watch with its outage
// events, the cancel flag and the counters.
#pragma once

#include <string>

#include "source/byte_source.h"
#include "source/clock.h"

namespace source::internal {

std::string Secs(base::Duration d);

// Used by the reading thread, except cancel_, which any thread may raise.
class SourceBase : public ByteSource {
 public:
  const std::string& Name() const override { return name_; }
  SourceCounters Counters() const override { return counters_; }

 protected:
  SourceBase(std::string name, Clock* clock, base::Duration stall_timeout, EventFunc on_event);

  void Emit(EventKind kind, std::string text, base::Duration duration = 0);
  // Bytes arrived: counted, and the end of an outage told.
  void NoteData(size_t n, base::Duration now);
  // Nothing arrived yet: the start of an outage told once the silence is long enough;
  // true then.
  bool NoteSilence(base::Duration now);
  // The input is gone: the start of an outage told unless one is under way.
  void NoteLost(const std::string& why);

  const std::string name_;
  Clock& clock_;
  OutageTracker outage_;
  EventFunc on_event_;
  Canceller cancel_;
  SourceCounters counters_;
};

}  // namespace source::internal
