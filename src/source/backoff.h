// When to try a lost network source again: 1 s after the first failure, doubling up to
// 60 s, and back to 1 s once a connection has delivered data for a minute, so a caster
// that drops us every few seconds is not hammered while a single blip costs one second.
//
//   source::Backoff backoff;
//   base::Duration wait = backoff.NextDelay();  // 1 s, 2 s, 4 s ... 60 s
#pragma once

#include "base/time.h"

namespace source {

struct BackoffPolicy {
  base::Duration first = base::kSecond;
  base::Duration max = base::kMinute;
  base::Duration reset_after = base::kMinute;  // of data on one connection
};

// Used by the thread that reads the source.
class Backoff {
 public:
  Backoff() = default;
  explicit Backoff(BackoffPolicy policy) : policy_(policy), next_(policy.first) {}

  // The wait before the next attempt; each call doubles the one after, up to the maximum.
  base::Duration NextDelay();
  // A connection is up at `now` (monotonic).
  void Connected(base::Duration now);
  // Data arrived at `now`; after `reset_after` of data on this connection the delays
  // start over.
  void GoodData(base::Duration now);
  const BackoffPolicy& policy() const { return policy_; }

 private:
  BackoffPolicy policy_;
  base::Duration next_ = policy_.first;
  base::Duration connected_at_ = -1;  // -1: no connection up
};

}  // namespace source
