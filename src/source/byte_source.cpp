#include "source/byte_source.h"

namespace source {

bool OutageTracker::Data(base::Duration now, base::Duration* outage_length) {
  const bool ended = in_outage_;
  if (ended && outage_length != nullptr) *outage_length = now - last_data_;
  in_outage_ = false;
  last_data_ = now;
  return ended;
}

bool OutageTracker::Silence(base::Duration now) {
  if (in_outage_ || timeout_ <= 0 || now - last_data_ < timeout_) return false;
  in_outage_ = true;
  return true;
}

bool OutageTracker::Lost() {
  if (in_outage_) return false;
  in_outage_ = true;
  return true;
}

}  // namespace source
