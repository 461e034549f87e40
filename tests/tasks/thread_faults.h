// Thread starters for tests: one that refuses chosen starts as the system does when it is
// out of memory or thread slots, and the Stop-versus-posts race that the task and stress
// suites run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/crash.h"
#include "base/error.h"
#include "tasks/multi_group_task.h"
#include "tasks/thread_starter.h"

namespace tasks::test {

// Starts threads as usual, except that the starts `refuse` picks (numbered from 1) throw
// what std::thread throws when no thread can be had. `starts` counts every attempt.
inline ThreadStartFn RefusingStarter(
    std::function<bool(int)> refuse,
    std::shared_ptr<std::atomic<int>> starts = std::make_shared<std::atomic<int>>(0)) {
  return [refuse = std::move(refuse), starts](std::function<void()> body) {
    if (refuse(starts->fetch_add(1) + 1)) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "thread start refused by the test");
    }
    base::StartGuarded(std::move(body));
  };
}

struct StopRaceTally {
  int rounds = 0;
  int rounds_losing = 0;  // rounds with an accepted task not run when Stop returned
  int64_t accepted = 0;
  int64_t lost = 0;         // accepted tasks not run when Stop returned
  int64_t never_ran = 0;    // of those, still not run at the end
  int64_t late_starts = 0;  // executor threads started after Stop returned
  int64_t other_refusals = 0;
};

// Rounds of: Start, `posters` threads posting to a few groups until refused, Stop after a
// short random delay. The same executor is restarted every round. Ends after
// `max_rounds` or `budget`, whichever comes first.
inline StopRaceTally RaceStopWithPosts(MultiGroupTask& ex, int max_rounds,
                                       std::chrono::milliseconds budget, int posters) {
  constexpr int kGroups = 3;
  struct Starts {
    std::atomic<bool> stopped{true};
    std::atomic<int64_t> late{0};
  };
  auto starts = std::make_shared<Starts>();
  ex.ConfigThreadStart([starts](std::function<void()> body) {
    if (starts->stopped.load()) starts->late.fetch_add(1);
    base::StartGuarded(std::move(body));
  });
  ex.ConfigChannelMaxQueueSize(1 << 20);  // no refusal for a full queue

  struct Round {
    int64_t accepted = 0;
    std::shared_ptr<std::atomic<int64_t>> ran = std::make_shared<std::atomic<int64_t>>(0);
  };
  std::vector<Round> rounds;
  StopRaceTally tally;
  std::mt19937 rng(12345);
  const auto until = std::chrono::steady_clock::now() + budget;
  while (tally.rounds < max_rounds && std::chrono::steady_clock::now() < until) {
    ++tally.rounds;
    Round round;
    starts->stopped.store(false);
    ex.Start();
    std::atomic<int64_t> accepted{0}, other{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
      threads.emplace_back([&, p] {
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        for (int i = 0;; ++i) {
          const base::Error err = ex.PostTaskArgs(
              (p + i) % kGroups, [ran = round.ran](MultiGroupTaskRec&) { ran->fetch_add(1); });
          if (!err.Ok()) {
            if (err.Message() != kErrStoppedPush) other.fetch_add(1);
            return;
          }
          accepted.fetch_add(1);
        }
      });
    }
    while (ready.load() < posters) std::this_thread::yield();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    ex.Stop();
    const int64_t ran_at_stop = round.ran->load();
    starts->stopped.store(true);
    for (std::thread& t : threads) t.join();
    round.accepted = accepted.load();
    tally.accepted += round.accepted;
    tally.other_refusals += other.load();
    if (ran_at_stop < round.accepted) {
      ++tally.rounds_losing;
      tally.lost += round.accepted - ran_at_stop;
    }
    rounds.push_back(std::move(round));
  }
  // Whatever runs late has had its chance by now, and a late start has shown.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const Round& r : rounds) tally.never_ran += r.accepted - r.ran->load();
  tally.late_starts = starts->late.load();
  ex.ConfigThreadStart(DefaultThreadStart());
  return tally;
}

}  // namespace tasks::test
