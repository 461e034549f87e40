#include "source/internal/source_base.h"

#include "base/sprintf.h"

namespace source::internal {

std::string Secs(base::Duration d) {
  return base::Sprintf("%.3g s", static_cast<double>(d) / static_cast<double>(base::kSecond));
}

SourceBase::SourceBase(std::string name, Clock* clock, base::Duration stall_timeout,
                       EventFunc on_event)
    : name_(std::move(name)),
      clock_(clock != nullptr ? *clock : RealClock()),
      outage_(stall_timeout, clock_.Now()),
      on_event_(std::move(on_event)) {}

void SourceBase::Emit(EventKind kind, std::string text, base::Duration duration) {
  if (on_event_) on_event_(SourceEvent{kind, std::move(text), duration});
}

void SourceBase::NoteData(size_t n, base::Duration now) {
  counters_.bytes += static_cast<int64_t>(n);
  base::Duration length = 0;
  if (outage_.Data(now, &length)) {
    Emit(EventKind::kOutageEnd, base::Sprintf("%s: outage end after %s", name_, Secs(length)),
         length);
  }
}

bool SourceBase::NoteSilence(base::Duration now) {
  if (!outage_.Silence(now)) return false;
  ++counters_.outages;
  Emit(EventKind::kOutageStart,
       base::Sprintf("%s: outage start: no data for %s", name_, Secs(outage_.timeout())));
  return true;
}

void SourceBase::NoteLost(const std::string& why) {
  if (!outage_.Lost()) return;
  ++counters_.outages;
  Emit(EventKind::kOutageStart, base::Sprintf("%s: outage start: %s", name_, why));
}

}  // namespace source::internal
