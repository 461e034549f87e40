#include "source/backoff.h"

#include <algorithm>

namespace source {

base::Duration Backoff::NextDelay() {
  const base::Duration d = std::min(next_, policy_.max);
  next_ = std::min(next_ * 2, policy_.max);
  connected_at_ = -1;
  return d;
}

void Backoff::Connected(base::Duration now) {
  connected_at_ = now;
}

void Backoff::GoodData(base::Duration now) {
  if (connected_at_ >= 0 && now - connected_at_ >= policy_.reset_after) next_ = policy_.first;
}

}  // namespace source
